/*
 * Converts bytes to and from 64-character alphabets and quoted-printable text, in memory or from
 * stream to stream. The TMimeCoder constructor picks alphabet, pad and line length, and InitTable
 * derives from them the table that Decode and DecodeStream read. The stream functions gather
 * output in a TOutBlock, which throws on a short write and must be flushed before they return;
 * they turn the exception into False. The four shared coders are built on first use and deleted by
 * a registered routine. Quoted-printable encoding builds its lines in TQPLineWriter, while both
 * decoders split input into lines for DecodeQPLine.
 */
#include "msgformat/mime_coders.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/startup_mgr.h"

namespace {

constexpr const char *kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr const char *kImapAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
// Digit 0 is '+', which is also the pad of this kind, so padding decodes as zero bits instead of
// ending the data.
constexpr const char *kXXAlphabet = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Value 0 is the backquote (96) and every other value v is the character 32 + v, so 1 gives '!'
// (33) and 63 gives '_' (95): 64 characters in all.
std::string UUAlphabet() {
  std::string t(1, static_cast<char>(96));
  for (int c = 33; c <= 95; ++c) t.push_back(static_cast<char>(c));
  return t;
}

// Takes both letter cases; -1 marks a non-digit, which the callers test with "< 0" to spot a
// broken escape.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

const char kHexDigits[] = "0123456789ABCDEF";

// Writes 3 input bytes as 4 characters of Lookup.
inline void EncodeGroup(const std::uint8_t *in, const char *Lookup, char *out) {
  // "Man" (77, 97, 110) splits into the digits 19, 22, 5 and 46, which base64 writes as "TWFu".
  // The masks with 63 drop the bits that went into the previous character.
  out[0] = Lookup[in[0] >> 2];
  out[1] = Lookup[((in[0] << 4) & 63) | (in[1] >> 4)];
  out[2] = Lookup[((in[1] << 2) & 63) | (in[2] >> 6)];
  out[3] = Lookup[in[2] & 63];
}

// The characters of every 12-bit value, two by two, from the 64 of Lookup.
void MakePairTable(const char *Lookup, char *Pairs) {
  // Pairs needs 8192 bytes. Entry 0x4D6 (1238) holds digits 19 and 22, "TW" in base64.
  for (unsigned v = 0; v < 4096; ++v) {
    Pairs[2 * v] = Lookup[v >> 6];
    Pairs[2 * v + 1] = Lookup[v & 63];
  }
}

// Writes 3 input bytes as 4 characters, two at a time from a pair table.
inline void EncodeGroupByPairs(const std::uint8_t *in, const char *Pairs, char *out) {
  // The 24 bits split into two 12-bit indexes: "Man" is 0x4D616E, so 0x4D6 fetches "TW" and 0x16E
  // fetches "Fu". The result equals EncodeGroup with half the lookups.
  const unsigned v = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
  std::memcpy(out, Pairs + 2 * (v >> 12), 2);
  std::memcpy(out + 2, Pairs + 2 * (v & 0xFFF), 2);
}

// The output block of the stream coders, written to the stream when full.
class TOutBlock {
public:
  // Encoders report a short write as ECoderWriteError, decoders as EWriteError.
  enum TSide { Encoding, Decoding };
  // Size is fixed for the block's life. There is no flush on destruction, so bytes still held are
  // lost unless the owner calls Flush.
  TOutBlock(TStream &Out, std::size_t Size, TSide Side) : fOut(Out), fSide(Side) {
    fBuf.resize(Size);
  }
  // Callers write here directly and then call Advance. Neither checks bounds, so the caller must
  // first make sure that Size() - Len() covers what it will write, and flush if not.
  char *Tail() { return fBuf.data() + fLen; }
  std::size_t Len() const { return fLen; }
  std::size_t Size() const { return fBuf.size(); }
  void Advance(std::size_t N) { fLen += N; }
  void Put(char c) {
    if (fLen == fBuf.size()) Flush();
    fBuf[fLen++] = c;
  }
  void Put(const char *p, std::size_t n) {
    // Flushing before the direct write below keeps the bytes in order. A piece larger than the
    // whole block skips the buffer; any other piece fits after the flush.
    if (fLen + n > fBuf.size()) Flush();
    if (n > fBuf.size()) {
      WriteAll(p, n);
      return;
    }
    std::memcpy(fBuf.data() + fLen, p, n);
    fLen += n;
  }
  void Flush() {
    if (fLen == 0) return;
    WriteAll(fBuf.data(), fLen);
    fLen = 0;
  }

private:
  void WriteAll(const char *p, std::size_t n);
  TStream &fOut;
  TSide fSide;
  std::vector<char> fBuf;
  std::size_t fLen = 0;
};

}  // namespace

// A short count is a failure and is not retried. The exception leaves Flush before it resets the
// length.
void TOutBlock::WriteAll(const char *p, std::size_t n) {
  if (fOut.Write(p, static_cast<std::int64_t>(n)) != static_cast<std::int64_t>(n)) {
    if (fSide == Encoding) throw ECoderWriteError("Cannot write to output stream");
    throw EWriteError("Could not write the output stream");
  }
}

// ---------------------------------------------------------------- TMimeCoder

TMimeCoder::TMimeCoder(TBase64Table AType) : fType(AType) {
  // Each fMaxChars is a multiple of 3, so full lines consist of whole groups and padding can occur
  // just at the end of the data. 54 bytes give 72 characters, 45 give 60.
  switch (AType) {
    case bsBase64:
      fTable = kBase64Alphabet;
      fPad = '=';
      fMaxChars = 54;
      break;
    case bsUUE:
      fTable = UUAlphabet();
      fPad = '`';
      fMaxChars = 45;
      break;
    case bsXXE:
      fTable = kXXAlphabet;
      fPad = '+';
      fMaxChars = 45;
      break;
    case bsImapBase64:
      fTable = kImapAlphabet;
      fPad = '=';
      fMaxChars = 54;
      break;
  }
  InitTable();
}

void TMimeCoder::InitTable() {
  // Every byte starts as "ignored", which lets line ends and stray characters pass through the
  // decoders without effect.
  std::memset(fXChars, kCoderSkip, sizeof fXChars);
  for (std::size_t i = 0; i < fTable.size(); ++i) fXChars[static_cast<std::uint8_t>(fTable[i])] = static_cast<std::uint8_t>(i);
  // Must follow the loop above. Where the pad is also digit 0 (uuencode, xxencode) it has to stay
  // a digit, since it occurs inside ordinary data; '=' is in neither base64 alphabet and can end
  // the data.
  fXChars[static_cast<std::uint8_t>(fPad)] = (fPad == fTable[0]) ? 0 : kCoderStop;
  fXChars[0] = kCoderStop;
  // Uuencoded text may write zero as a blank instead of a backquote, so both decode to 0.
  if (fPad == '`') fXChars[static_cast<std::uint8_t>(' ')] = 0;
}

std::string TMimeCoder::Encode(const void *Buf, std::size_t N) const {
  // Each call works on its own result string: the shared coders are used by
  // many threads at once.
  std::string Result;
  if (N == 0) return Result;
  const auto *in = static_cast<const std::uint8_t *>(Buf);
  // Rounds up to whole groups: 4 bytes give 4 * (6 / 3) = 8 characters.
  Result.resize(4 * ((N + 2) / 3));
  char *out = Result.data();
  const char *T = fTable.data();
  std::size_t full = N / 3 * 3, i = 0;
  for (; i < full; i += 3, out += 4) EncodeGroup(in + i, T, out);
  if (i < N) {
    // The tail is copied into a zero-filled group so that nothing past Buf is read and the unused
    // bits are zero.
    std::uint8_t last[3] = {in[i], 0, 0};
    if (i + 1 < N) last[1] = in[i + 1];
    EncodeGroup(last, T, out);
    out[3] = fPad;
    // One leftover byte fills two characters and takes two pads, two bytes fill three and take
    // one: "A" becomes "QQ==" in base64.
    if (i + 1 >= N) out[2] = fPad;
  }
  return Result;
}

// Two characters of an unfinished group still yield one byte and three yield two; a single one
// yields none. Where the pad is digit 0, padding decodes as data, so one uuencoded byte comes back
// as three, the last two zero.
int TMimeCoder::Decode(std::string_view S, void *Buf) const {
  auto *out = static_cast<std::uint8_t *>(Buf);
  int n = 0, phase = 0;
  unsigned prev = 0;
  const auto *p = reinterpret_cast<const unsigned char *>(S.data()), *end = p + S.size();
  while (p < end) {
    // Whole groups of four digits at once while they come undisturbed.
    if (phase == 0) {
      while (end - p >= 4) {
        unsigned a = fXChars[p[0]], b = fXChars[p[1]], c = fXChars[p[2]], d = fXChars[p[3]];
        // Digits 0..63 leave the top two bits clear, while kCoderSkip and kCoderStop set both, so
        // one test covers all four. On a hit nothing has been consumed and the code below takes
        // the characters singly.
        if ((a | b | c | d) & 0xC0) break;
        out[n] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
        out[n + 1] = static_cast<std::uint8_t>((b << 4) | (c >> 2));
        out[n + 2] = static_cast<std::uint8_t>((c << 6) | d);
        n += 3;
        p += 4;
      }
      if (p == end) break;
    }
    unsigned v = fXChars[*p++];
    // A skipped character leaves phase and prev alone, so a group may span a line end: "QU\r\nJD"
    // decodes to "ABC" in base64.
    if (v == kCoderSkip) continue;
    if (v == kCoderStop) break;
    switch (phase) {
      case 0: break;
      // Phase counts the digits already taken from the group. The cast to 8 bits drops those bits
      // of prev that went into the byte before.
      case 1: out[n++] = static_cast<std::uint8_t>((prev << 2) | (v >> 4)); break;
      case 2: out[n++] = static_cast<std::uint8_t>((prev << 4) | (v >> 2)); break;
      case 3: out[n++] = static_cast<std::uint8_t>((prev << 6) | v); break;
    }
    prev = v;
    phase = (phase + 1) & 3;
  }
  return n;
}

std::string TMimeCoder::DecodeStr(std::string_view S) const {
  std::string Result(S.size(), '\0');
  // Decode never writes more bytes than it reads characters, so S.size() is room enough; the
  // string is then cut to the real length.
  Result.resize(static_cast<std::size_t>(Decode(S, Result.data())));
  return Result;
}

std::string TMimeCoder::DecodeQP(std::string_view S) const {
  // Without '=' or '_' there is nothing to convert and the text is returned as is.
  if (S.find_first_of("=_") == std::string_view::npos) return std::string(S);
  std::string Result;
  Result.reserve(S.size());
  std::size_t i = 0, n = S.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(S[i]);
    if (c == '_') {
      Result.push_back(' ');
      ++i;
    } else if (c != '=') {
      Result.push_back(static_cast<char>(c));
      ++i;
    } else {
      if (i + 1 >= n) break;  // a final "=" is dropped
      int h1 = HexValue(static_cast<unsigned char>(S[i + 1]));
      if (h1 < 0) {
        ++i;  // drop the "=", handle the next character normally
        continue;
      }
      if (i + 2 >= n) break;  // "=" and one digit at the end are dropped
      int h2 = HexValue(static_cast<unsigned char>(S[i + 2]));
      if (h2 < 0) {
        // A single digit counts as a whole value: "=4G" gives byte 4 and then "G". DecodeQPLine
        // differs here and keeps such an "=" as text.
        Result.push_back(static_cast<char>(h1));
        i += 2;
      } else {
        Result.push_back(static_cast<char>(h1 * 16 + h2));
        i += 3;
      }
    }
  }
  return Result;
}

// ---------------------------------------------------------- TStreamMimeCoder

bool TStreamMimeCoder::EncodeStream(TStream &InStream, TStream &OutStream, bool AddCRLF) const {
  try {
    char Lookup[256];
    // Indexes stay within 0..63, which the alphabet fills; the rest of the array just holds the
    // pad.
    std::memset(Lookup, fPad, sizeof Lookup);
    std::memcpy(Lookup, fTable.data(), 64);
    char Pairs[8192];
    MakePairTable(Lookup, Pairs);

    std::int64_t Remaining = InStream.GetSize() - InStream.GetPosition();
    if (Remaining <= 0) return true;
    const std::int64_t M = fMaxChars;
    // A full window is 512 whole lines, so a partial line can arise in the last window alone. For
    // short input the window exceeds what remains and a single read takes it all.
    const std::size_t InSize = static_cast<std::size_t>(std::min<std::int64_t>(Remaining + M, 512 * M));
    const std::size_t OutSize = std::max<std::size_t>(4 * static_cast<std::size_t>(M), 8192);
    // The spare bytes take the two zeros stored behind a partial last group.
    std::vector<std::uint8_t> In(InSize + 3);
    TOutBlock Out(OutStream, OutSize, TOutBlock::Encoding);
    const std::size_t FlushAt = OutSize - static_cast<std::size_t>(M) - 200;
    // The longest line: a length character, the encoded digits and CR LF, which is 1 + 72 + 2 = 75
    // for 54 input bytes.
    const std::size_t LineMax = 1 + 4 * static_cast<std::size_t>(M) / 3 + 2;

    while (Remaining > 0) {
      std::int64_t want = std::min<std::int64_t>(static_cast<std::int64_t>(InSize), Remaining);
      if (InStream.Read(In.data(), want) != want) throw ECoderReadError("Could not read input stream");
      Remaining -= want;
      std::size_t len = static_cast<std::size_t>(want), pos = 0;
      while (len - pos >= static_cast<std::size_t>(M)) {
        // The line is written through a raw pointer, so the room for all of it has to be there
        // beforehand.
        if (Out.Size() - Out.Len() < LineMax) Out.Flush();
        char *o = Out.Tail();
        // The uuencode length character counts input bytes, not characters: 45 gives 32 + 45 = 77,
        // 'M'.
        if (fType == bsUUE) *o++ = static_cast<char>(32 + M);
        for (std::size_t k = 0; k < static_cast<std::size_t>(M); k += 3, o += 4) EncodeGroupByPairs(&In[pos + k], Pairs, o);
        pos += static_cast<std::size_t>(M);
        // True for a full line that ends the input, the one place where the CR LF depends on
        // AddCRLF.
        bool last = Remaining == 0 && pos == len;
        if (!last || AddCRLF) {
          *o++ = '\r';
          *o++ = '\n';
        }
        Out.Advance(static_cast<std::size_t>(o - Out.Tail()));
        if (Out.Len() > FlushAt) Out.Flush();
      }
      std::size_t r = len - pos;
      if (r > 0) {
        if (Out.Size() - Out.Len() < LineMax) Out.Flush();
        // EncodeGroup reads three bytes even when one or two are left. Zeroing clears leftovers of
        // an earlier window, which would otherwise leak into the last digit.
        In[pos + r] = 0;
        In[pos + r + 1] = 0;
        char *o = Out.Tail();
        if (fType == bsUUE) *o++ = static_cast<char>(32 + r);
        for (std::size_t k = 0; k < r; k += 3, o += 4) EncodeGroup(&In[pos + k], Lookup, o);
        // Here o stands just past the last group, so the pads replace its final characters. For
        // uuencode and xxencode this changes nothing, as the pad equals digit 0.
        if (r % 3 == 2) o[-1] = fPad;
        if (r % 3 == 1) o[-1] = o[-2] = fPad;
        if (AddCRLF || Remaining > 0) {
          *o++ = '\r';
          *o++ = '\n';
        }
        Out.Advance(static_cast<std::size_t>(o - Out.Tail()));
      }
    }
    Out.Flush();
    return true;
  } catch (const Exception &) {
    return false;
  }
}

bool TStreamMimeCoder::DecodeStream(TStream &InStream, TStream &OutStream) const {
  std::int64_t Remaining = InStream.GetSize() - InStream.GetPosition();
  if (Remaining <= 0) return true;
  const std::size_t Window = static_cast<std::size_t>(std::min<std::int64_t>(Remaining, 18000));
  std::vector<unsigned char> In(Window);
  try {
    // Sized for the most a full window can decode to, plus a margin for a group begun in the
    // previous window. 18000 characters give at most 13500 bytes.
    TOutBlock Out(OutStream, Window * 3 / 4 + 9, TOutBlock::Decoding);
    // phase, prev and skipLine live outside the read loop because a group or a discarded line may
    // run across two windows.
    int phase = 0;
    unsigned prev = 0;
    bool skipLine = false;
    for (;;) {
      std::int64_t got = InStream.Read(In.data(), static_cast<std::int64_t>(Window));
      if (got <= 0) break;
      // Room for every byte this window can give keeps the inner loop free of
      // bounds checks.
      if (Out.Size() - Out.Len() < static_cast<std::size_t>(got) * 3 / 4 + 2) Out.Flush();
      std::uint8_t *o = reinterpret_cast<std::uint8_t *>(Out.Tail());
      std::uint8_t *const o0 = o;
      const unsigned char *p = In.data(), *end = In.data() + got;
      while (p < end) {
        if (skipLine) {
          while (p < end && *p != '\r' && *p != '\n') ++p;
          if (p == end) break;
          skipLine = false;
        }
        // Whole groups of four digits at once while they come undisturbed.
        if (phase == 0) {
          while (end - p >= 4) {
            unsigned a = fXChars[p[0]], b = fXChars[p[1]], c = fXChars[p[2]], d = fXChars[p[3]];
            if ((a | b | c | d) & 0xC0) break;
            o[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
            o[1] = static_cast<std::uint8_t>((b << 4) | (c >> 2));
            o[2] = static_cast<std::uint8_t>((c << 6) | d);
            o += 3;
            p += 4;
          }
          if (p == end) break;
        }
        unsigned v = fXChars[*p++];
        if (v == kCoderSkip) continue;
        if (v == kCoderStop) {
          // Unlike Decode, which ends here, this drops the rest of the line and starts a fresh
          // group: "QQ==\r\nQg==" gives "AB", where Decode would give "A".
          skipLine = true;
          phase = 0;
          continue;
        }
        switch (phase) {
          case 0: break;
          case 1: *o++ = static_cast<std::uint8_t>((prev << 2) | (v >> 4)); break;
          case 2: *o++ = static_cast<std::uint8_t>((prev << 4) | (v >> 2)); break;
          case 3: *o++ = static_cast<std::uint8_t>((prev << 6) | v); break;
        }
        prev = v;
        phase = (phase + 1) & 3;
      }
      // Must come before the next read, since the decoded bytes belong to the block once they are
      // counted.
      Out.Advance(static_cast<std::size_t>(o - o0));
    }
    Out.Flush();
    return true;
  } catch (const EReadError &) {
    return false;
  } catch (const EWriteError &) {
    return false;
  }
}

// ------------------------------------------------------------ shared coders

namespace {

std::mutex gCodersLock;
// Indexed by TBase64Table, so its size has to match the number of kinds. Null means not built yet.
std::atomic<TStreamMimeCoder *> gCoders[4];

TStreamMimeCoder &SharedCoder(TBase64Table Kind) {
  // The acquire load pairs with the release store below: a thread that sees the pointer also sees
  // the finished tables, and no lock is taken once the coder exists.
  TStreamMimeCoder *c = gCoders[Kind].load(std::memory_order_acquire);
  if (c) return *c;
  std::lock_guard<std::mutex> lock(gCodersLock);
  // Another thread may have built the coder while this one waited for the lock; without this
  // second look, two would be made and one leaked.
  c = gCoders[Kind].load(std::memory_order_relaxed);
  if (!c) {
    c = new TStreamMimeCoder(Kind);
    gCoders[Kind].store(c, std::memory_order_release);
  }
  return *c;
}

// References handed out earlier dangle after this, so no coder may be in use when it runs. The
// exchange leaves null behind, and a later request would build a new coder.
void FinalizeStreamMimeCoder() {
  std::lock_guard<std::mutex> lock(gCodersLock);
  for (auto &c : gCoders) delete c.exchange(nullptr);
}

TStartupRegistration gFinalizeCoders(FinalizeStreamMimeCoder, slmShutdown, 19820, u"FinalizeStreamMimeCoder");

}  // namespace

TStreamMimeCoder &Base64Coder() { return SharedCoder(bsBase64); }
TStreamMimeCoder &ImapBase64Coder() { return SharedCoder(bsImapBase64); }
TStreamMimeCoder &UUCoder() { return SharedCoder(bsUUE); }
TStreamMimeCoder &XXCoder() { return SharedCoder(bsXXE); }

// --------------------------------------------------------- quoted-printable

namespace {

// Collects one output line of the quoted-printable encoder.
class TQPLineWriter {
public:
  explicit TQPLineWriter(TOutBlock &Out) : fOut(Out) {}

  // A byte that stands for itself.
  void Literal(char c) {
    // Breaking is put off until a 77th character arrives, so a line of exactly 76 stays whole.
    // Otherwise 75 characters and the "=" go out, and the 76th opens the next line.
    if (fLen == 76) {
      char moved = fLine[75];
      fLen = 75;
      SoftBreak();
      fLine[fLen++] = moved;
    }
    fLine[fLen++] = c;
  }
  void Escape(unsigned char c) {
    if (fLen == 76) {
      // A full line keeps the soft break within 76 characters by moving its
      // last byte (always a literal) to the next line.
      char moved = fLine[75];
      fLen = 75;
      SoftBreak();
      fLine[fLen++] = moved;
    } else if (fLen > 72) {
      // An escape is never split and must leave a column for a later "=". From 72 characters it
      // ends at 75 and fits; from 73 it would end at 76, so the line breaks first.
      SoftBreak();
    }
    fLine[fLen++] = '=';
    fLine[fLen++] = kHexDigits[c >> 4];
    fLine[fLen++] = kHexDigits[c & 15];
  }
  // Ends the line with CR LF (when CRLF) after escaping a trailing blank; a
  // line that the escape would carry past 76 characters is soft-broken first.
  void EndLine(bool CRLF) {
    if (fLen > 0 && fLine[fLen - 1] == ' ') {
      --fLen;
      // With the blank removed, 73 characters still take "=20" and end at 76. With 74 or 75 the
      // line is broken and "=20" stands alone on the next one.
      if (fLen + 3 > 76) SoftBreak();
      fLine[fLen++] = '=';
      fLine[fLen++] = '2';
      fLine[fLen++] = '0';
    }
    // An empty line counts as written once its CR LF goes out; an empty last line without CR LF
    // does not.
    if (fLen || CRLF) fWritten = true;
    fOut.Put(fLine, fLen);
    if (CRLF) fOut.Put("\r\n", 2);
    fLen = 0;
  }
  std::size_t Len() const { return fLen; }
  bool Written() const { return fWritten; }
  // True just when the line so far is exactly "From", so the blank of "From " is escaped at a line
  // start and nowhere else.
  bool StartsWithFrom() const { return fLen == 4 && std::memcmp(fLine, "From", 4) == 0; }

private:
  // Callers arrive with at most 75 characters, which keeps the line within 76 including its "=".
  void SoftBreak() {
    fOut.Put(fLine, fLen);
    fOut.Put("=\r\n", 3);
    fLen = 0;
    fWritten = true;
  }
  TOutBlock &fOut;
  char fLine[80];
  std::size_t fLen = 0;
  bool fWritten = false;
};

// '=' (61) is left out because it starts escapes. Tabs and other control bytes are escaped too, so
// a blank is the one trailing white space EndLine has to deal with.
inline bool QPLiteral(unsigned char c) { return c == ' ' || (c >= 33 && c <= 60) || (c >= 62 && c <= 127); }

}  // namespace

bool EncodeQuotedPrintableStream(TStream &InStream, TStream &OutStream, bool AddCRLF) {
  try {
    std::int64_t Remaining = InStream.GetSize() - InStream.GetPosition();
    TOutBlock Out(OutStream, 65536, TOutBlock::Encoding);
    TQPLineWriter Line(Out);
    std::vector<unsigned char> Block(4096);
    bool pendingCR = false;    // a CR waits for the byte after it
    bool escapeNext = false;   // the byte after a lone CR is escaped whatever it is
    while (Remaining > 0) {
      std::int64_t want = std::min<std::int64_t>(4096, Remaining);
      if (InStream.Read(Block.data(), want) != want) throw ECoderReadError("Could not read input stream");
      Remaining -= want;
      for (std::int64_t k = 0; k < want; ++k) {
        unsigned char c = Block[static_cast<std::size_t>(k)];
        if (pendingCR) {
          pendingCR = false;
          if (c == '\n') {
            // A CR LF that opens the input, with no output yet, becomes "=0D=0A" and the text goes
            // on in the same line. A second one finds six characters there and ends the line
            // normally.
            if (!Line.Written() && Line.Len() == 0) {
              Line.Escape('\r');
              Line.Escape('\n');
            } else {
              Line.EndLine(true);
            }
            continue;
          }
          // A CR without LF is data, not a line end. In CR CR LF the second CR is escaped with the
          // first, and the LF, no longer paired, follows as "=0A".
          Line.Escape('\r');
          escapeNext = true;
        }
        if (escapeNext) {
          escapeNext = false;
          Line.Escape(c);
          continue;
        }
        if (c == '\r') {
          pendingCR = true;
        } else if (c == ' ' && Line.StartsWithFrom()) {
          Line.Escape(' ');
        } else if (QPLiteral(c)) {
          Line.Literal(static_cast<char>(c));
        } else {
          Line.Escape(c);
        }
      }
    }
    // A CR at the very end is kept as its escape so that binary data survive.
    if (pendingCR) Line.Escape('\r');
    // Runs for empty input as well, so AddCRLF then yields a bare CR LF, whereas EncodeStream
    // writes nothing. Input already ending in CR LF gets a second one.
    Line.EndLine(AddCRLF);
    Out.Flush();
    return true;
  } catch (const Exception &) {
    return false;
  }
}

namespace {

// Decodes one quoted-printable line (its line end removed) into Out.
template <class TOut>
void DecodeQPLine(const char *p, std::size_t n, TOut &Out) {
  while (n > 0 && static_cast<unsigned char>(p[n - 1]) < 32) --n;
  // Tested after control bytes are trimmed, so "abc=" plus a tab still continues the line.
  // Trailing blanks are not trimmed: "abc= " is an ordinary line and keeps its "=".
  bool soft = n > 0 && p[n - 1] == '=';
  if (soft) --n;
  std::size_t i = 0;
  while (i < n) {
    const char *eq = static_cast<const char *>(std::memchr(p + i, '=', n - i));
    std::size_t stop = eq ? static_cast<std::size_t>(eq - p) : n;
    Out.Put(p + i, stop - i);
    i = stop;
    if (i >= n) break;
    // p[i] is "=". Without two hexadecimal digits behind it, it is no escape
    // and stays as it is (RFC 2045 6.7), with what follows read normally.
    int h1 = i + 1 < n ? HexValue(static_cast<unsigned char>(p[i + 1])) : -1;
    // The length checks come first, so an escape cut off by the line end is not read past it: "=4"
    // at the end stays "=4".
    int h2 = h1 >= 0 && i + 2 < n ? HexValue(static_cast<unsigned char>(p[i + 2])) : -1;
    if (h2 < 0) {
      Out.Put('=');
      i += 1;
      continue;
    }
    Out.Put(static_cast<char>(h1 * 16 + h2));
    i += 3;
  }
  // Also applies to a last line that had no line end in the input: "abc" and "abc\r\n" both give
  // "abc\r\n".
  if (!soft) Out.Put("\r\n", 2);
}

// Puts decoded bytes at the end of a string.
struct TStringOut {
  std::string &S;
  void Put(const char *P, std::size_t N) { S.append(P, N); }
  void Put(char C) { S.push_back(C); }
};

}  // namespace

void DecodeQuotedPrintable(std::string_view In, std::string &Out) {
  // Clearing comes first, so In must not refer to the contents of Out.
  Out.clear();
  TStringOut out{Out};
  const std::size_t n = In.size();
  std::size_t p = 0;
  while (p < n) {
    // The line ends at its first CR or LF.
    const void *lf = std::memchr(In.data() + p, '\n', n - p);
    std::size_t q = lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - In.data()) : n;
    // Searching for CR just up to the LF found above leaves q at whichever comes first.
    if (const void *cr = std::memchr(In.data() + p, '\r', q - p))
      q = static_cast<std::size_t>(static_cast<const char *>(cr) - In.data());
    DecodeQPLine(In.data() + p, q - p, out);
    if (q == n) break;
    // CR LF counts as one line end; a lone CR or a lone LF counts as one too.
    if (In[q] == '\r' && q + 1 < n && In[q + 1] == '\n') ++q;
    p = q + 1;
  }
}

bool DecodeQuotedPrintableStream(TStream &InStream, TStream &OutStream) {
  try {
    TOutBlock Out(OutStream, 65536, TOutBlock::Decoding);
    std::vector<char> Buf(65536);
    std::string Carry;  // a line that runs past the end of a block
    bool skipLF = false;
    for (;;) {
      std::int64_t got = InStream.Read(Buf.data(), static_cast<std::int64_t>(Buf.size()));
      if (got <= 0) break;
      const char *p = Buf.data(), *end = p + got;
      // The previous block ended in CR, so an LF opening this one belongs to the same line end and
      // would otherwise add an empty line.
      if (skipLF && *p == '\n') ++p;
      skipLF = false;
      while (p < end) {
        const char *q = p;
        while (q < end && *q != '\r' && *q != '\n') ++q;
        if (q == end) {
          Carry.append(p, q);
          break;
        }
        // A line lying within one block is decoded in place. One that began earlier is joined
        // first, because an escape may straddle the two blocks.
        if (Carry.empty()) {
          DecodeQPLine(p, static_cast<std::size_t>(q - p), Out);
        } else {
          Carry.append(p, q);
          DecodeQPLine(Carry.data(), Carry.size(), Out);
          Carry.clear();
        }
        if (*q == '\r') {
          if (q + 1 < end) {
            if (q[1] == '\n') ++q;
          } else {
            // The byte after this CR is in the next block, so the check for LF is left to the next
            // read.
            skipLF = true;
          }
        }
        p = q + 1;
      }
    }
    // Decodes a last line that had no line end; input that ended with one leaves Carry empty and
    // adds nothing.
    if (!Carry.empty()) DecodeQPLine(Carry.data(), Carry.size(), Out);
    Out.Flush();
    return true;
  } catch (const EReadError &) {
    return false;
  } catch (const EWriteError &) {
    return false;
  }
}
