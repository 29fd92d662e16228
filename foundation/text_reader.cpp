/*
 * Splits a byte stream into lines through a buffer and loads files, streams or texts as lists of
 * lines. A creator makes a reader for a range of the stream and fills the buffer once; GetStr or
 * GetStrStrict then hand out lines and call Fill whenever the buffer runs out, until Fill sets
 * Eof. Fill also undoes the one-byte XOR, so the line code sees plain bytes. The loaders loop over
 * GetStr, and those for UTF-16 lists decode each line by itself.
 */
#include "foundation/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/ucnv.h>

#include <algorithm>
#include <cerrno>

#include "platform/utf.h"

namespace {

constexpr std::uint8_t CR = 13, LF = 10;

// XOR of a block with a one-byte key.
void XorBytes(std::uint8_t *P, std::size_t N, std::uint8_t Key) {
  for (std::size_t i = 0; i < N; ++i) P[i] ^= Key;
}

// A read-only stream on a file, enough for the line reader's own opens.
class TReadOnlyFileStream : public TStream {
public:
  // Takes over the descriptor; the destructor closes it.
  explicit TReadOnlyFileStream(int Fd) : fFd(Fd) {}
  ~TReadOnlyFileStream() override { close(fFd); }
  std::int64_t Read(void *Buffer, std::int64_t Count) override {
    if (Count <= 0) return 0;
    for (;;) {
      ssize_t n = ::read(fFd, Buffer, static_cast<std::size_t>(Count));
      if (n >= 0) return n;
      // A read interrupted by a signal is tried again; other errors are thrown, so a result of 0
      // means the end of the file.
      if (errno != EINTR) throw EReadError("Stream read error");
    }
  }
  std::int64_t Write(const void *, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fFd, static_cast<off_t>(Offset), whence);
    return r < 0 ? -1 : static_cast<std::int64_t>(r);
  }

private:
  int fFd;
};

bool IsPlain7Bit(const std::string &S) {
  // A tab or another control byte fails here, but the UTF-8 check that follows accepts it, so such
  // text is still decoded.
  for (unsigned char c : S)
    if (!(c == 10 || c == 12 || c == 13 || c == 27 || (c >= 32 && c <= 127))) return false;
  return true;
}

bool IsValidUtf8(const std::string &S) {
  std::size_t i = 0, n = S.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(S[i]);
    // The top bits of the lead byte give the length; 0 marks a byte that cannot start a character.
    // A Windows-1252 é (E9) claims three bytes, so a space after it fails the check below and the
    // line is read as ANSI.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + static_cast<std::size_t>(len) > n) return false;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(S[i + static_cast<std::size_t>(k)]);
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses values written with more bytes than they need (C0 80 would give 0), values above
    // 10FFFF and surrogates.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

// 8-bit text as UTF-16: plain 7-bit text widened, valid UTF-8 decoded, any
// other text read in the ANSI code page (Windows-1252).
std::u16string DecodeUtf8OrAnsiLine(const std::string &S) {
  if (IsPlain7Bit(S)) return std::u16string(S.begin(), S.end());
  if (IsValidUtf8(S)) return Utf8ToUtf16(S);
  UErrorCode err = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open("windows-1252", &err);
  std::u16string out;
  if (U_SUCCESS(err)) {
    // Windows-1252 gives one UTF-16 unit for each byte, so this is more than enough, with room for
    // the terminator.
    out.resize(S.size() * 2 + 1);
    int32_t len = ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()), S.data(),
                                static_cast<int32_t>(S.size()), &err);
    ucnv_close(cnv);
    if (U_SUCCESS(err)) {
      out.resize(static_cast<std::size_t>(len));
      return out;
    }
  }
  return std::u16string(S.begin(), S.end());
}

}  // namespace

// ---------------------------------------------------------------- TTextReader

TTextReader::TTextReader(TStream *AStream, std::uint8_t XorKey, std::int64_t Count)
    : FileSz(Count), XC(XorKey), Stream(AStream) {
  // The range counts from where the stream stands now, so a reader can begin in the middle of a
  // stream.
  StartPos = Stream->GetPosition();
  SPosition = StartPos;
}

TTextReader::~TTextReader() {
  if (OwnsStream) delete Stream;
}

bool TTextReader::Fill() {
  // Bytes of the range not yet read; the limit below keeps a read from going past the range into
  // what follows it.
  std::int64_t Remaining = StartPos + FileSz - SPosition;
  std::int64_t got = 0;
  if (Remaining > 0) {
    got = Stream->Read(Buf.data(), std::min<std::int64_t>(Remaining, static_cast<std::int64_t>(Buf.size())));
    if (got > 0) {
      BufSz = static_cast<std::uint32_t>(got);
      SPosition += got;
      if (XC != 0) XorBytes(Buf.data(), BufSz, XC);
    }
  }
  if (Remaining <= 0 || got <= 0) {
    // Set both at the end of the range and when the stream ends before it. BufPos and BufSz keep
    // their old values, so the line methods must test Eof first.
    Eof = true;
    return false;
  }
  BufPos = 0;
  return true;
}

void TTextReader::GetStr(std::string &S) {
  S.clear();
  if (Eof) return;
  std::int64_t Start = BufPos;
  bool Seen = false;
  std::uint8_t First = 0;
  const char *B = reinterpret_cast<const char *>(Buf.data());
  for (;;) {
    if (BufPos >= BufSz) {
      // Saves the part of the line in this buffer before Fill overwrites it, without the line end
      // if that was the last byte.
      S.append(B + Start, static_cast<std::size_t>(BufPos - (Seen ? 1 : 0) - Start));
      // S may hold a last line with no line end although Eof is now set, so callers have to look
      // at both.
      if (!Fill()) return;
      Start = 0;
      // The line end was the last byte of the old buffer. Its partner may be the first byte of the
      // new one, so the next call is told to skip it; returning here also means that Seen never
      // lasts across a fill.
      if (Seen) {
        Skip1 = true;
        fSkipFirst = First;
        return;
      }
    }
    // Plain bytes are passed over in one sweep.
    if (!Seen && !Skip1) {
      // Must stop at the line end without taking it: the code below counts that byte and remembers
      // which one it was.
      const std::uint8_t *p = Buf.data() + BufPos, *end = Buf.data() + BufSz;
      while (p < end && *p != CR && *p != LF) ++p;
      FilePos += (p - Buf.data()) - BufPos;
      BufPos = p - Buf.data();
      if (BufPos >= BufSz) continue;
    }
    std::uint8_t c = Buf[static_cast<std::size_t>(BufPos)];
    ++BufPos;
    ++FilePos;
    if (c == CR || c == LF) {
      if (Skip1) {
        Skip1 = false;
        // Only the byte that completes the pair split by the fill is skipped;
        // a repeat of the first byte begins an empty line.
        if (c != fSkipFirst) {
          // The line starts after the skipped byte: with CR at the end of one buffer and LF at the
          // start of the next, the LF adds no empty line.
          Start = BufPos;
          continue;
        }
      }
      if (Seen) {
        // Two bytes have been taken since the text ended: the first line end byte and c.
        S.append(B + Start, static_cast<std::size_t>(BufPos - 2 - Start));
        // CR LF or LF CR is one line end, but the same byte twice is two. In "a", LF, LF, "b" the
        // second LF is given back and becomes an empty line.
        if (c == First) {
          --BufPos;
          --FilePos;
        }
        return;
      }
      Seen = true;
      First = c;
    } else {
      if (Seen) {
        S.append(B + Start, static_cast<std::size_t>(BufPos - 2 - Start));
        // c already belongs to the next line, so it is given back.
        --BufPos;
        --FilePos;
        return;
      }
      Skip1 = false;
    }
  }
}

void TTextReader::GetStrStrict(std::string &S) {
  S.clear();
  if (Eof) return;
  std::int64_t Start = BufPos;
  // Only CR LF ends a line here; a CR or LF on its own stays in the text. The flag is kept across
  // Fill, so a pair split between two buffers still counts.
  bool PrevCR = false;
  const char *B = reinterpret_cast<const char *>(Buf.data());
  for (;;) {
    if (BufPos >= BufSz) {
      S.append(B + Start, static_cast<std::size_t>(BufPos - Start));
      if (!Fill()) return;
      Start = 0;
    }
    std::uint8_t c = Buf[static_cast<std::size_t>(BufPos)];
    ++BufPos;
    ++FilePos;
    if (c == LF && PrevCR) {
      S.append(B + Start, static_cast<std::size_t>(BufPos - Start));
      // Both bytes are cut from S and not from the buffer, because the CR may have been appended
      // before the last fill: "ab" CR, then LF, gives "ab".
      S.resize(S.size() - 2);
      return;
    }
    PrevCR = c == CR;
  }
}

// ------------------------------------------------------------------ creators

std::unique_ptr<TTextReader> CreateTextReaderRange(TStream *Stream, std::uint8_t XorKey, std::int64_t Count) {
  if (!Stream) return nullptr;
  std::int64_t start = Stream->GetPosition();
  // A negative Count means up to the end of the stream; a position beyond the end counts as
  // nothing left.
  if (Count < 0) Count = std::max<std::int64_t>(0, Stream->GetSize() - start);
  auto reader = std::make_unique<TTextReader>(Stream, XorKey, Count);
  // An empty range is a valid reader that is already at its end, which keeps an empty file apart
  // from a failed read.
  if (Count == 0) {
    reader->Eof = true;
    return reader;
  }
  // Bytes were expected but none came, so this counts as a failure.
  if (!reader->Fill()) return nullptr;
  return reader;
}

std::unique_ptr<TTextReader> NewTextReaderRange(TStream *Stream, std::int64_t Count) {
  return CreateTextReaderRange(Stream, 0, Count);
}

std::unique_ptr<TTextReader> NewTextReaderXor(TStream *Stream, std::uint8_t XorKey) {
  return CreateTextReaderRange(Stream, XorKey, -1);
}

std::unique_ptr<TTextReader> NewTextReader(TStream *Stream) { return CreateTextReaderRange(Stream, 0, -1); }

std::unique_ptr<TTextReader> OpenTextReader(const std::u16string &FileName) {
  std::string path = Utf16ToUtf8(FileName);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // A directory can be opened for reading, so it has to be turned away here.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // From here the descriptor belongs to the stream, and deleting the stream closes it.
  auto *stream = new TReadOnlyFileStream(fd);
  std::unique_ptr<TTextReader> reader;
  try {
    reader = NewTextReader(stream);
  } catch (...) {
    delete stream;
    throw;
  }
  if (!reader) {
    delete stream;
    return nullptr;
  }
  // The reader takes the stream over only now; the failure paths above delete it themselves, so it
  // is freed once.
  reader->OwnsStream = true;
  return reader;
}

// -------------------------------------------------------------- line loaders

bool ReadAllLinesA(TTextReader &Reader, std::vector<std::string> &List) {
  std::string line;
  while (!Reader.Eof) {
    Reader.GetStr(line);
    // Tells the end of the data from a last line without a line end: after "a", LF, "b" the final
    // call sets Eof but still returns "b". An empty line just before the end is dropped.
    if (Reader.Eof && line.empty()) break;
    List.push_back(line);
  }
  return true;
}

bool ReadAllLines(TTextReader &Reader, std::vector<std::u16string> &List) {
  std::string line;
  while (!Reader.Eof) {
    Reader.GetStr(line);
    if (Reader.Eof && line.empty()) break;
    List.push_back(DecodeUtf8OrAnsiLine(line));
  }
  return true;
}

bool AppendTextFileLinesA(const std::u16string &FileName, std::vector<std::string> &List) {
  auto reader = OpenTextReader(FileName);
  if (!reader) return false;
  return ReadAllLinesA(*reader, List);
}

bool AppendTextFileLines(const std::u16string &FileName, std::vector<std::u16string> &List) {
  auto reader = OpenTextReader(FileName);
  if (!reader) return false;
  return ReadAllLines(*reader, List);
}

bool LoadTextFileLinesA(const std::u16string &FileName, std::vector<std::string> &List) {
  // Cleared before the file is opened, so List is empty when the load fails.
  List.clear();
  return AppendTextFileLinesA(FileName, List);
}

bool LoadTextFileLines(const std::u16string &FileName, std::vector<std::u16string> &List) {
  List.clear();
  return AppendTextFileLines(FileName, List);
}

bool ReadStreamRangeLinesA(TStream *Stream, std::vector<std::string> &List, std::int64_t Count) {
  List.clear();
  // This reader does not own Stream; the caller keeps it, moved forward by what was read.
  auto reader = NewTextReaderRange(Stream, Count);
  if (!reader) return false;
  return ReadAllLinesA(*reader, List);
}

bool ReadStreamLinesA(TStream *Stream, std::vector<std::string> &List) { return ReadStreamRangeLinesA(Stream, List, -1); }

bool ReadTextLinesA(const std::string &Text, std::vector<std::string> &List) {
  TMemoryStream stream(Text);
  return ReadStreamLinesA(&stream, List);
}
