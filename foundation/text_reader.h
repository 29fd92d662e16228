#pragma once
// The buffered line reader over any stream: 8-bit lines through a 16 KB
// window, with an optional one-byte XOR on the bytes and the byte offset of
// each line. Loaders below read whole files, streams or texts into lists.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"

using TTextReaderBuf = std::array<std::uint8_t, 16384>;

// Reads lines from a stream at its position, never more than FileSz bytes;
// it never seeks the stream. Made by the routines below.
class TTextReader : public TObject {
public:
  TTextReader(TStream *AStream, std::uint8_t XorKey, std::int64_t Count);
  ~TTextReader() override;
  TTextReader(const TTextReader &) = delete;
  TTextReader &operator=(const TTextReader &) = delete;

  // The next line, ending at CR, LF, CR LF or LF CR; empty once Eof is set.
  // A line that reaches the end of the data comes with Eof set.
  void GetStr(std::string &S);
  // The next line ending only at CR LF; a lone CR or LF stays in the line.
  void GetStrStrict(std::string &S);
  // True while unread bytes remain in the window.
  bool StringAvailable() const { return BufPos < BufSz; }

  bool Eof = false;             // no further line can be read
  std::int64_t FileSz = 0;      // bytes the reader may consume
  std::int64_t StartPos = 0;    // the stream position at creation
  std::int64_t SPosition = 0;   // the stream position after the last fill
  std::int64_t FilePos = 0;     // offset from StartPos of the next line's first byte
  std::uint8_t XC = 0;          // XOR key of the bytes (0 none)
  bool OwnsStream = false;      // the reader frees the stream
  TStream *Stream = nullptr;
  std::uint32_t BufSz = 0;      // valid bytes in the window
  std::int64_t BufPos = 0;      // next byte to take
  TTextReaderBuf Buf{};
  bool Skip1 = false;           // the last line ended on the last byte of a fill

  // Fills the window; false (and Eof set) when nothing more can be read.
  bool Fill();

private:
  std::uint8_t fSkipFirst = 0;  // the line-end byte that set Skip1
};

// A reader over Count bytes of Stream from its position (negative: the rest),
// the bytes XOR-ed with XorKey; nullptr for a null stream or when the first
// fill gives no byte. Nothing to read (Count 0) gives a reader with Eof set.
std::unique_ptr<TTextReader> CreateTextReaderRange(TStream *Stream, std::uint8_t XorKey, std::int64_t Count);
std::unique_ptr<TTextReader> NewTextReaderRange(TStream *Stream, std::int64_t Count);
std::unique_ptr<TTextReader> NewTextReaderXor(TStream *Stream, std::uint8_t XorKey);
std::unique_ptr<TTextReader> NewTextReader(TStream *Stream);
// A reader that owns a read-only stream on the file; nullptr when the file
// cannot be opened.
std::unique_ptr<TTextReader> OpenTextReader(const std::u16string &FileName);

// Every line of the reader added to List; a text ending in a line end gives
// no extra empty line. ReadAllLines decodes each line as UTF-8 or ANSI.
bool ReadAllLinesA(TTextReader &Reader, std::vector<std::string> &List);
bool ReadAllLines(TTextReader &Reader, std::vector<std::u16string> &List);
// The lines of a file appended to List (Load... clears it first); false when
// the file cannot be opened.
bool AppendTextFileLinesA(const std::u16string &FileName, std::vector<std::string> &List);
bool AppendTextFileLines(const std::u16string &FileName, std::vector<std::u16string> &List);
bool LoadTextFileLinesA(const std::u16string &FileName, std::vector<std::string> &List);
bool LoadTextFileLines(const std::u16string &FileName, std::vector<std::u16string> &List);
// The lines of Count bytes of Stream (-1: the rest) into the cleared List.
bool ReadStreamRangeLinesA(TStream *Stream, std::vector<std::string> &List, std::int64_t Count);
bool ReadStreamLinesA(TStream *Stream, std::vector<std::string> &List);
bool ReadTextLinesA(const std::string &Text, std::vector<std::string> &List);
