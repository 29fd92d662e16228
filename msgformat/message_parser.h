#pragma once
// The message parser: turns a stream of RFC 822 / MIME text into a
// TRFCMessage whose part tree records where each part and its header lie in
// the stream. It is built on TRFCTextReader, a buffered line reader with the
// body decoders (base64, quoted-printable, uuencode) that DecodePart uses.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "msgformat/rfc_message.h"

// A buffered line reader over a stream it does not own.
class TRFCTextReader {
public:
  explicit TRFCTextReader(TStream *aStream);
  virtual ~TRFCTextReader() = default;
  TRFCTextReader(const TRFCTextReader &) = delete;
  TRFCTextReader &operator=(const TRFCTextReader &) = delete;

  // Drops both buffers, seeks to AStart and reads the first block.
  bool Reset(std::int64_t AStart);
  bool ReadNext();
  bool Eof() const { return x_EOF && BPtr >= BCurSize; }
  // The next byte without consuming it; #0 at the end.
  char NextChar();
  // Position of the next unread byte in the stream.
  std::int64_t CurPos() const { return fBlockEnd - BCurSize + BPtr; }
  // Appends the next line with its line end to FBuf and answers the bytes
  // consumed. A line ends at CR LF (also CR CR LF), at a lone CR and, unless
  // CRLF is set, at a lone LF.
  std::int64_t NextString(bool CRLF);

  // True when the current line (FBuf) opens a uuencoded file; FN receives a
  // safe single file name (never a path).
  bool IsUUEStart(std::u16string &FN);
  // True when the current line is a uuencoded data line.
  bool IsUUEStr();
  // Decodes uuencoded lines (from the current one when it is a data line).
  bool UUDecode(TStream *FS);
  // Decodes the whole stream as base64 (from its start).
  bool Decode64(TStream *FS);
  // Decodes the rest of the stream as quoted-printable.
  bool DecodeQP(TStream *FS);

  std::string FBuf;  // the current line, or the lines collected for one field
  void ClearLine() { FBuf.clear(); }

protected:
  TStream *F;
  std::vector<char> Buf;
  std::int64_t BSize = 0;
  std::int64_t BCurSize = 0;
  std::int64_t BPtr = 0;
  bool x_EOF = true;
  std::int64_t F_Size = 0;
  std::int64_t fBlockEnd = 0;  // stream position after the current block
};

// Writes through a 16 KiB buffer.
class TStreamBufWriter {
public:
  explicit TStreamBufWriter(TStream *AFS);
  ~TStreamBufWriter();
  TStreamBufWriter(const TStreamBufWriter &) = delete;
  TStreamBufWriter &operator=(const TStreamBufWriter &) = delete;
  bool Write(const void *B, std::int64_t Sz);
  bool Flush();

private:
  TStream *FS;
  std::vector<char> BB;
  std::int64_t BPs = 0;
};

// The global handler that may find a missing body file (installed by the
// account model); it may change the name.
TRFCFileCheckEvent &GlobalFileCheckHandler();

class TRFCMessageParser : public TRFCTextReader {
public:
  explicit TRFCMessageParser(TStream *aStream);
  ~TRFCMessageParser() override;

  // Parses the whole stream; the result belongs to the parser.
  TRFCMessage *Parse();
  // Hands the result of the last Parse to the caller.
  std::unique_ptr<TRFCMessage> TakeMessage();
  void DecodePart(TRFCMessagePart *P, TStream *FS);
  bool CheckPartFile(std::u16string &FN);
  std::uint32_t GetFBufHeading(std::int64_t ALen) const;
  std::uint32_t GetFBufHeadingEx(std::int64_t ALen, char StopChar) const;

  TRFCFileCheckEvent OnFindLost;
  // Set for messages the program made itself and keeps locally; only then
  // are the private fields that name local files honoured.
  bool LocalOrigin = false;
  // Nesting level of this parse (0 at the top); at kMaxPartNesting nested
  // multiparts and messages are no longer opened.
  int Depth = 0;
  // Parts that may still be made in this message and everything nested in
  // it; nested parsers share their top parser's count. nullptr: own count.
  int *PartBudget = nullptr;

private:
  struct THeaderState;
  // Acts on one header field; Field is emptied (its memory let go).
  void ProcessField(std::string &Field, TRFCMessagePart *Part, bool IsMessageHeader, THeaderState &St);
  void ParseMultipartBody(TRFCMessagePart *Root);
  void ParseNested(TRFCMessagePart *Child);

  std::unique_ptr<TRFCMessage> fMsg;
  int fOwnBudget = kMaxPartsPerMessage;
};

// Parses a stream; the caller owns the result (its fParser is nil).
// Depth and PartBudget are those of the parser of an enclosing message.
std::unique_ptr<TRFCMessage> ParseRFCMessageFromStream(TStream *ASourceStream, bool LocalOrigin = false,
                                                       int Depth = 0, int *PartBudget = nullptr);

// How a line inside a header block reads: the start of a field (a name and
// a colon, a comment may stand between them), the continuation of the field
// before it (a line that starts with a blank, or a run without blanks after
// a line of PrevLength 76 or more, the rest of a value cut without folding),
// or neither: a header ends before such a line, which starts the body.
enum class THeaderLine { Field, Continuation, Other };
THeaderLine ClassifyHeaderLine(const std::string &Line, std::size_t PrevLength);
// The length of Line without its line end.
std::size_t LineLengthWithoutEnd(const std::string &Line);

// True when Line is a delimiter line of the multipart boundary B: "--" and
// the whole boundary at its start, then the line end, "--" (a closing line,
// Closing is set) or a blank, after which any text is ignored. Another
// character after the boundary makes it no delimiter: the line may belong to
// a longer boundary of a nested multipart.
bool IsBoundaryLine(const std::string &Line, const std::string &B, bool &Closing);

// The header-field value as the parser stores it: leading blanks dropped,
// trailing white space removed, each line break with the white space after
// it one blank, TABs blanks.
std::string UnfoldHeaderValue(std::string_view V);
// The normalised priority "1" to "5" of a priority field's value.
int NormalizePriority(std::string_view Value);
