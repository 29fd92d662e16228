/*
 * Converts 8-bit charset text to UTF-16 and back, and between two 8-bit charsets by way of UTF-16.
 * Two codecs, one over ICU and one over iconv, share an interface that hands bad input to a
 * callback, so each caller decides whether to replace, copy or stop. Codecs are looked up by an
 * engine list in a cache per thread, and every conversion starts by resetting the codec it
 * borrows. The code-page converter tries the code-page routines first and falls back to a by-name
 * converter it owns; the user converter adds a byte table before or after a code page.
 */
#include "msgformat/charset_converters.h"

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/charsets.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"

namespace {

// What a codec does with a UTF-16 unit it cannot write: append Raw bytes as
// they are, or write Encoded through the codec (so that a stateful charset
// stays in step); then skip Skip units. Stop ends the conversion at once.
struct TBadUnitAction {
  std::string Raw;
  std::u16string Encoded;
  std::size_t Skip = 1;
  bool Stop = false;
};
// Called with the byte offset of an invalid byte; answers false to stop.
using TBadByteProc = std::function<bool(std::size_t Offset)>;
// Called with the unit index of a character that cannot be written and the
// number of units it takes.
using TBadUnitProc = std::function<TBadUnitAction(std::size_t Index, std::size_t Length)>;

// Bytes of one charset to and from UTF-16. Each invalid byte costs one call
// of the bad-byte routine and is skipped alone, so the text before and after
// it survives; the shift state is reset at the start of every conversion.
class TCodec {
public:
  virtual ~TCodec() = default;
  // Appends the decoded units to Out and, when Offsets is given, the source
  // offset of each (-1 where the library does not tell). True when bad input
  // was met.
  virtual bool Decode(std::string_view In, std::u16string &Out, std::vector<std::int32_t> *Offsets,
                      const TBadByteProc &OnBad) = 0;
  // Appends the encoded bytes to Out. True when a unit could not be written.
  virtual bool Encode(std::u16string_view In, std::string &Out, const TBadUnitProc &OnBad) = 0;
};

class TIcuCodec : public TCodec {
public:
  // Takes ownership of the converter, which the destructor closes. ICU substitutes bad input by
  // default; the STOP callbacks make it return an error at the first bad sequence instead, and
  // that is how the loops in Decode and Encode get the chance to ask OnBad.
  explicit TIcuCodec(UConverter *ACnv) : fCnv(ACnv) {
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(fCnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(fCnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  }
  ~TIcuCodec() override { ucnv_close(fCnv); }

  bool Decode(std::string_view In, std::u16string &Out, std::vector<std::int32_t> *Offsets,
              const TBadByteProc &OnBad) override {
    ucnv_resetToUnicode(fCnv);
    const char *begin = In.data(), *src = begin, *end = begin + In.size();
    bool bad = false;
    std::ptrdiff_t lastBad = -1;
    UChar buf[2048];
    std::int32_t offs[2048];
    // A round ends in one of three ways: the buffer is full and the next round carries on from the
    // advanced src, the input is finished, or a bad sequence stopped the converter. The converter
    // is not reset between rounds, because after an overflow it still holds output that did not
    // fit.
    for (;;) {
      const char *chunk = src;
      UChar *target = buf;
      UErrorCode err = U_ZERO_ERROR;
      ucnv_toUnicode(fCnv, &target, buf + 2048, &src, end, Offsets ? offs : nullptr, true, &err);
      std::size_t n = static_cast<std::size_t>(target - buf);
      Out.append(reinterpret_cast<const char16_t *>(buf), n);
      // ICU counts offsets from where src stood at the start of this call, so the distance of that
      // point from the start of the input is added: offset 5 in a call that began at byte 3000 is
      // stored as 3005.
      if (Offsets)
        for (std::size_t i = 0; i < n; ++i)
          Offsets->push_back(offs[i] < 0 ? -1 : static_cast<std::int32_t>(offs[i] + (chunk - begin)));
      if (err == U_BUFFER_OVERFLOW_ERROR) continue;
      if (U_SUCCESS(err)) break;
      bad = true;
      char invalid[32];
      std::int8_t invalidLen = sizeof invalid;
      UErrorCode err2 = U_ZERO_ERROR;
      // By now src has moved past the bad sequence, so its length is subtracted to find its first
      // byte. With src at 6 after a bad sequence of two bytes, badPos is 4; only byte 4 is
      // reported and decoding resumes at 5, which gives the second byte a chance to be valid text.
      ucnv_getInvalidChars(fCnv, invalid, &invalidLen, &err2);
      if (U_FAILURE(err2)) invalidLen = 1;
      std::ptrdiff_t consumed = src - begin;
      std::ptrdiff_t badPos = consumed >= invalidLen ? consumed - invalidLen : 0;
      // Forces each reported position to lie beyond the last one. Without this, a sequence length
      // that points back to a byte already handled would make the loop run forever: with lastBad
      // 4, a computed 4 becomes 5.
      if (badPos <= lastBad) badPos = lastBad + 1;
      if (badPos >= static_cast<std::ptrdiff_t>(In.size())) break;
      lastBad = badPos;
      if (!OnBad(static_cast<std::size_t>(badPos))) break;
      src = begin + badPos + 1;
    }
    return bad;
  }

  // Works like Decode, with positions in units instead of bytes. The length ICU gives for the
  // failed character goes to OnBad, so a surrogate pair can be skipped as a whole; it is raised to
  // at least 1.
  bool Encode(std::u16string_view In, std::string &Out, const TBadUnitProc &OnBad) override {
    ucnv_resetFromUnicode(fCnv);
    const UChar *begin = reinterpret_cast<const UChar *>(In.data()), *src = begin, *end = begin + In.size();
    bool bad = false;
    std::ptrdiff_t lastBad = -1;
    char buf[4096];
    for (;;) {
      char *target = buf;
      UErrorCode err = U_ZERO_ERROR;
      ucnv_fromUnicode(fCnv, &target, buf + sizeof buf, &src, end, nullptr, true, &err);
      Out.append(buf, static_cast<std::size_t>(target - buf));
      if (err == U_BUFFER_OVERFLOW_ERROR) continue;
      if (U_SUCCESS(err)) break;
      bad = true;
      UChar invalid[8];
      std::int8_t invalidLen = 8;
      UErrorCode err2 = U_ZERO_ERROR;
      ucnv_getInvalidUChars(fCnv, invalid, &invalidLen, &err2);
      if (U_FAILURE(err2) || invalidLen < 1) invalidLen = 1;
      std::ptrdiff_t consumed = src - begin;
      std::ptrdiff_t badPos = consumed >= invalidLen ? consumed - invalidLen : 0;
      if (badPos <= lastBad) badPos = lastBad + 1;
      if (badPos >= static_cast<std::ptrdiff_t>(In.size())) break;
      lastBad = badPos;
      TBadUnitAction action = OnBad(static_cast<std::size_t>(badPos), static_cast<std::size_t>(invalidLen));
      if (action.Stop) break;
      Out += action.Raw;
      if (!action.Encoded.empty()) {
        const UChar *rs = reinterpret_cast<const UChar *>(action.Encoded.data());
        const UChar *re = rs + action.Encoded.size();
        char *t = buf;
        UErrorCode e = U_ZERO_ERROR;
        // The replacement passes through the same converter with flush false, since more text may
        // follow. Flushing here would end the stream in the middle of the text and return a
        // charset with shift states to its initial state.
        ucnv_fromUnicode(fCnv, &t, buf + sizeof buf, &rs, re, nullptr, false, &e);
        Out.append(buf, static_cast<std::size_t>(t - buf));
      }
      // A Skip of 0 counts as 1 so that the loop moves on, and the limit keeps src from passing
      // the end when an action skips more units than are left.
      std::size_t next = static_cast<std::size_t>(badPos) + (action.Skip ? action.Skip : 1);
      src = begin + std::min(next, In.size());
    }
    return bad;
  }

private:
  UConverter *fCnv;
};

class TIconvCodec : public TCodec {
public:
  // Takes ownership of both descriptors. Each direction has its own, so the shift state of
  // decoding does not touch that of encoding.
  TIconvCodec(iconv_t ADecoder, iconv_t AEncoder) : fDecoder(ADecoder), fEncoder(AEncoder) {}
  ~TIconvCodec() override {
    iconv_close(fDecoder);
    iconv_close(fEncoder);
  }

  bool Decode(std::string_view In, std::u16string &Out, std::vector<std::int32_t> *Offsets,
              const TBadByteProc &OnBad) override {
    // A call without buffers puts the descriptor back into its initial shift state. The codec is
    // reused from the cache, so state left by an earlier conversion, perhaps one stopped halfway,
    // would otherwise leak into this text.
    iconv(fDecoder, nullptr, nullptr, nullptr, nullptr);
    char *src = const_cast<char *>(In.data());
    std::size_t left = In.size();
    bool bad = false;
    char buf[4096];
    // Joins byte pairs low byte first, matching the UTF-16LE the decoder was opened for, whatever
    // the byte order of the machine: 1F 04 becomes U+041F. One -1 is stored per unit to keep
    // Offsets as long as the decoded text, because Transcode indexes both together.
    auto take = [&](char *target) {
      std::size_t n = static_cast<std::size_t>(target - buf) / 2;
      for (std::size_t i = 0; i < n; ++i) {
        Out.push_back(static_cast<char16_t>(static_cast<unsigned char>(buf[2 * i]) |
                                            (static_cast<unsigned char>(buf[2 * i + 1]) << 8)));
        if (Offsets) Offsets->push_back(-1);
      }
    };
    for (;;) {
      char *target = buf;
      std::size_t room = sizeof buf;
      std::size_t r = left ? iconv(fDecoder, &src, &left, &target, &room)
                           : iconv(fDecoder, nullptr, nullptr, &target, &room);
      // Saved before take runs, since growing the strings there may allocate memory and change
      // errno.
      int err = errno;
      take(target);
      if (r != static_cast<std::size_t>(-1)) {
        if (!left) break;
        continue;
      }
      if (err == E2BIG) continue;
      // EILSEQ is an invalid sequence and EINVAL one cut off by the end of the input; both are
      // handled as one bad byte. iconv leaves src at the start of the sequence, so its distance
      // from the input's start is the offset to report. A lone lead byte at offset 9 of 10 bytes
      // is reported as 9, and left drops to 0. Other errors end the loop without setting bad.
      if ((err != EILSEQ && err != EINVAL) || !left) break;
      bad = true;
      if (!OnBad(static_cast<std::size_t>(src - In.data()))) break;
      ++src;
      --left;
    }
    return bad;
  }

  bool Encode(std::u16string_view In, std::string &Out, const TBadUnitProc &OnBad) override {
    iconv(fEncoder, nullptr, nullptr, nullptr, nullptr);
    // iconv advances a pointer to non-const bytes, so it gets a private copy of the text, laid out
    // in the byte order the encoder was opened for.
    std::string bytes = ToBytes(In);
    char *src = bytes.data();
    std::size_t left = bytes.size();
    bool bad = false;
    char buf[4096];
    for (;;) {
      char *target = buf;
      std::size_t room = sizeof buf;
      std::size_t r = left ? iconv(fEncoder, &src, &left, &target, &room)
                           : iconv(fEncoder, nullptr, nullptr, &target, &room);
      int err = errno;
      Out.append(buf, static_cast<std::size_t>(target - buf));
      if (r != static_cast<std::size_t>(-1)) {
        if (!left) break;
        continue;
      }
      if (err == E2BIG) continue;
      if ((err != EILSEQ && err != EINVAL) || !left) break;
      bad = true;
      // src counts bytes and OnBad expects units, so byte 6 is unit 3. iconv does not tell how
      // long the failed character is; a high surrogate followed by a low one is therefore
      // recognised here and reported with length 2.
      std::size_t index = static_cast<std::size_t>(src - bytes.data()) / 2;
      std::size_t length = 1;
      if (index + 1 < In.size() && In[index] >= 0xD800 && In[index] <= 0xDBFF && In[index + 1] >= 0xDC00 &&
          In[index + 1] <= 0xDFFF)
        length = 2;
      TBadUnitAction action = OnBad(index, length);
      if (action.Stop) break;
      Out += action.Raw;
      if (!action.Encoded.empty()) {
        std::string rb = ToBytes(action.Encoded);
        char *rs = rb.data();
        std::size_t rl = rb.size();
        char *t = buf;
        std::size_t tr = sizeof buf;
        iconv(fEncoder, &rs, &rl, &t, &tr);
        Out.append(buf, static_cast<std::size_t>(t - buf));
      }
      // Turns units into bytes, so skipping a surrogate pair moves 4 bytes. The limit matters
      // because left is unsigned and would wrap around to a huge count if more were subtracted
      // than remains.
      std::size_t skip = std::min<std::size_t>((action.Skip ? action.Skip : 1) * 2, left);
      src += skip;
      left -= skip;
    }
    return bad;
  }

private:
  // Writes each unit low byte first: U+0416 becomes 16 04.
  static std::string ToBytes(std::u16string_view s) {
    std::string bytes;
    bytes.reserve(s.size() * 2);
    for (char16_t c : s) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
  }
  iconv_t fDecoder;
  iconv_t fEncoder;
};

// Tries the entries of a list separated by '|' from left to right and returns the first that
// opens. For "icu:A|iconv:B", iconv is asked for B only if ICU cannot open A. Entries with another
// prefix are passed over, and null is returned when nothing opens.
std::unique_ptr<TCodec> OpenCodec(std::string_view Engines) {
  std::size_t pos = 0;
  while (pos < Engines.size()) {
    std::size_t end = Engines.find('|', pos);
    if (end == std::string_view::npos) end = Engines.size();
    std::string_view engine = Engines.substr(pos, end - pos);
    pos = end + 1;
    if (engine.substr(0, 4) == "icu:") {
      std::string name(engine.substr(4));
      UErrorCode err = U_ZERO_ERROR;
      UConverter *cnv = ucnv_open(name.c_str(), &err);
      if (U_SUCCESS(err) && cnv) return std::make_unique<TIcuCodec>(cnv);
      if (cnv) ucnv_close(cnv);
    } else if (engine.substr(0, 6) == "iconv:") {
      std::string name(engine.substr(6));
      iconv_t dec = iconv_open("UTF-16LE", name.c_str());
      if (dec == reinterpret_cast<iconv_t>(-1)) continue;
      iconv_t enc = iconv_open(name.c_str(), "UTF-16LE");
      // Both directions are required, so a decoder without a matching encoder is closed again and
      // the next entry is tried. iconv_open signals failure with -1 and not with null.
      if (enc == reinterpret_cast<iconv_t>(-1)) {
        iconv_close(dec);
        continue;
      }
      return std::make_unique<TIconvCodec>(dec, enc);
    }
  }
  return nullptr;
}

// The codecs are not thread-safe: every thread opens its own, once per list
// of engines (a list that opens nothing is remembered as well).
TCodec *CodecFor(const std::string &Engines) {
  // The map owns the codecs until the thread ends, so the returned pointer stays valid while later
  // lists are added. It must not be handed to another thread.
  thread_local std::unordered_map<std::string, std::unique_ptr<TCodec>> cache;
  auto it = cache.find(Engines);
  if (it == cache.end()) it = cache.emplace(Engines, OpenCodec(Engines)).first;
  return it->second.get();
}

// The two names serve only the message of the exception; the codec is chosen by Engines alone.
TCodec &CodecOrRaise(const std::string &Engines, const std::string &FromName, const std::string &ToName) {
  TCodec *codec = CodecFor(Engines);
  if (!codec)
    throw EIConvError(("Could not perform conversion from \"" + FromName + "\" into \"" + ToName + "\"").c_str());
  return *codec;
}

std::u16string Widen(std::string_view s) { return WidenBytes(s); }


// Keeps a zero byte out of the output when a bad byte is copied or recovered.
char ByteOrBlank(char c) { return c == 0 ? ' ' : c; }

// Bytes of one charset to another through UTF-16. An invalid input byte, and
// the first byte of a character the target lacks, are copied as they are.
std::string Transcode(std::string_view S, TCodec &From, TCodec &To) {
  std::u16string units;
  std::vector<std::int32_t> offsets;
  // Marks a unit that is really a copied input byte. It differs from -1, which marks a decoded
  // unit whose source offset is unknown.
  constexpr std::int32_t kRawByte = -2;
  // The codec appends everything decoded so far before it calls this, so the raw byte lands in its
  // proper place. Both vectors grow by one here to stay parallel.
  From.Decode(S, units, &offsets, [&](std::size_t pos) {
    units.push_back(static_cast<unsigned char>(ByteOrBlank(S[pos])));
    offsets.push_back(kRawByte);
    return true;
  });
  std::string out;
  std::size_t i = 0;
  // Raw bytes go straight to the output and the stretches between them are encoded as separate
  // runs. Units A, B, raw, C give the run 0 to 1, one copied byte, then the run at 3.
  while (i < units.size()) {
    if (offsets[i] == kRawByte) {
      out.push_back(static_cast<char>(units[i]));
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < units.size() && offsets[j] != kRawByte) ++j;
    std::u16string_view run(units.data() + i, j - i);
    std::size_t base = i;
    To.Encode(run, out, [&](std::size_t index, std::size_t length) {
      TBadUnitAction action;
      // The index counts from the start of the run, so base is added: index 1 in a run starting at
      // 3 is offsets[4]. The source byte at that offset is written, or '?' if the decoder gave no
      // offset. Skipping the full length yields one byte for a surrogate pair.
      std::int32_t off = offsets[base + index];
      action.Raw.assign(1, off >= 0 ? ByteOrBlank(S[static_cast<std::size_t>(off)]) : '?');
      action.Skip = length;
      return action;
    });
    i = j;
  }
  return out;
}

}  // namespace

std::u16string BuiltinCharsetDisplayText(const std::string &LngID) {
  std::u16string text = InterfaceServices().GetNamedUIString(Widen(LngID));
  if (!text.empty()) return text;
  TCSetDBRecord *rows = BuiltinCharsets();
  for (int i = 0; i < kBuiltinCharsetCount; ++i)
    if (LngID == rows[i].LngID) return Widen(BuiltinCharsetDefaultText(i));
  return std::u16string();
}

// ---- TAbstractXLAT

TAbstractXLAT::TAbstractXLAT(const TCSetDBRecord &Rec)
    : Charset(TrimA(Rec.ID ? Rec.ID : "")),
      WindowsCodePage(Rec.CP),
      RecoverCodepage(Rec.WCP),
      RecoverW(Rec.RecoverW),
      Script(Rec.Script),
      Index(Rec.NameHash),
      IsDBCS(Rec.DBCS),
      LngID(Rec.LngID ? Rec.LngID : "") {}

void TAbstractXLAT::EncodeMStream(TMemoryStream &M) {
  const std::string &data = M.DataString();
  std::u16string text = BytesAsWide(data);
  // The result is complete before SetSize changes the stream whose content data refers to.
  std::string result = FromUnicode(text);
  M.SetSize(static_cast<std::int64_t>(result.size()));
  M.Seek(0, soBeginning);
  M.Write(result.data(), static_cast<std::int64_t>(result.size()));
}

std::u16string TAbstractXLAT::DisplayName() {
  if (!LngID.empty()) {
    std::u16string text = BuiltinCharsetDisplayText(LngID);
    if (!text.empty()) return text;
  }
  return CodePageToUnicode(Charset, CP_ACP);
}

// ---- TWindowsXLAT

TWindowsXLAT::TWindowsXLAT(const TCSetDBRecord &Rec) : TAbstractXLAT(Rec), MappedCP(Rec.WCP) {
  // The record borrows the character buffers of Charset and LngID, which the base constructor has
  // already filled. The borrowing ends with this constructor, as TAbstractXLAT copies both into
  // strings of its own.
  TCSetDBRecord rec{Charset.c_str(), LngID.c_str(), "", Charset.c_str(), IsDBCS, false,
                    MappedCP, WindowsCodePage, false, Script, Index};
  fByName = std::make_shared<TIconvXLAT>(rec);
}

bool TWindowsXLAT::ServedByCodePage() const {
  // 1200 stands for the ANSI code page in the code-page routines; the
  // charset of that number is UTF-16 and is served by its name.
  return MappedCP != CP_UTF16 && IsCodePageSupported(MappedCP);
}

// Goes from MappedCP to UTF-16 and on to WindowsCodePage. An empty result at either step counts as
// failure and gives the input back unchanged, so text is not lost; equal code pages skip the work
// entirely.
std::string TWindowsXLAT::ConvertString(std::string_view S) {
  if (S.empty() || MappedCP == WindowsCodePage) return std::string(S);
  std::u16string u = ToUnicode(S);
  if (u.empty()) return std::string(S);
  std::string r = UnicodeToCodePage(u, WindowsCodePage);
  return r.empty() ? std::string(S) : r;
}

std::string TWindowsXLAT::RevertString(std::string_view S) {
  if (S.empty() || MappedCP == WindowsCodePage) return std::string(S);
  std::u16string u = CodePageToUnicode(S, WindowsCodePage);
  if (u.empty()) return std::string(S);
  std::string r = FromUnicode(u);
  return r.empty() ? std::string(S) : r;
}

// HasErrors is left as the caller set it on every path, so it needs a value beforehand, as
// ToUnicode gives it. An empty result from the code-page routine counts as failure and leads to
// the conversion by name.
std::u16string TWindowsXLAT::ToUnicodeEx(std::string_view S, bool &HasErrors) {
  (void)HasErrors;  // the code-page conversion reports no errors
  if (S.empty()) return std::u16string();
  if (ServedByCodePage()) {
    std::u16string r = CodePageToUnicode(S, MappedCP);
    if (!r.empty()) return r;
  }
  bool ignored = false;
  return fByName->ToUnicodeEx(S, ignored);
}

std::string TWindowsXLAT::FromUnicode(std::u16string_view S) {
  if (S.empty()) return std::string();
  if (ServedByCodePage()) return UnicodeToCodePage(S, MappedCP);
  return fByName->FromUnicode(S);
}

// Tests by a round trip: a unit that was replaced or dropped on the way out does not come back the
// same. If U+4E2D were written as '?', it would return as U+003F and the comparison would fail.
bool TWindowsXLAT::CanEncode(std::u16string_view S, int Len) {
  if (Len < 0) return false;
  if (Len == 0) return true;
  std::u16string_view part = S.substr(0, static_cast<std::size_t>(Len));
  std::string encoded = FromUnicode(part);
  return ToUnicode(encoded) == part;
}

bool TWindowsXLAT::CanDecode(std::string_view S, int Len) {
  if (Len < 0) return false;
  if (Len == 0) return true;
  std::string_view part = S.substr(0, static_cast<std::size_t>(Len));
  if (ServedByCodePage()) {
    bool invalid = false;
    CodePageToUnicodeChecked(part, MappedCP, invalid);
    return !invalid;
  }
  return fByName->CanDecode(part, static_cast<int>(part.size()));
}

// ---- TUsAsciiXLAT

bool TUsAsciiXLAT::CanEncode(std::u16string_view S, int Len) {
  if (Len <= 0) return true;
  std::size_t n = std::min(S.size(), static_cast<std::size_t>(Len));
  for (std::size_t i = 0; i < n; ++i)
    if (S[i] >= 128) return false;
  return true;
}

// ---- TUserXLAT

TUserXLAT::TUserXLAT(const TCSetDBRecord &Rec) : TAbstractXLAT(Rec) {
  for (int i = 0; i < 256; ++i) T[i] = B[i] = static_cast<std::uint8_t>(i);
  T[0] = B[0] = 32;
}

// With T[200] = 225, B[225] becomes 200. Entries that map to themselves are skipped so they cannot
// overwrite such a pair: T[225] = 225 leaves B[225] at 200. If two changed entries share a value,
// the higher index wins. SetTable does not call this, so B keeps its old content until someone
// does.
void TUserXLAT::SyncTables() {
  for (int i = 0; i < 256; ++i) B[i] = static_cast<std::uint8_t>(i);
  B[0] = 32;
  for (int i = 32; i < 256; ++i)
    if (T[i] != i) B[T[i]] = static_cast<std::uint8_t>(i);
}

std::string TUserXLAT::ConvertString(std::string_view S) {
  std::string r(S);
  for (char &c : r) c = static_cast<char>(T[static_cast<unsigned char>(c)]);
  return r;
}

std::string TUserXLAT::RevertString(std::string_view S) {
  std::string r(S);
  for (char &c : r) c = static_cast<char>(B[static_cast<unsigned char>(c)]);
  return r;
}

// Replaces byte for byte within the stream's memory, so the size stays the same.
void TUserXLAT::EncodeMStream(TMemoryStream &M) {
  char *p = M.Memory();
  for (std::int64_t i = 0, n = M.GetSize(); i < n; ++i)
    p[i] = static_cast<char>(B[static_cast<unsigned char>(p[i])]);
}

// The user table is applied first, then the code page; FromUnicode takes the same steps in
// reverse. Empty input reports an error here.
std::u16string TUserXLAT::ToUnicodeEx(std::string_view S, bool &HasErrors) {
  bool invalid = false;
  std::u16string r = CodePageToUnicodeChecked(ConvertString(S), WindowsCodePage, invalid);
  HasErrors = invalid || S.empty();
  return r;
}

std::string TUserXLAT::FromUnicode(std::u16string_view S) {
  return RevertString(UnicodeToCodePage(S, WindowsCodePage));
}

std::u16string TUserXLAT::DisplayName() {
  if (!fDisplayName.empty()) return fDisplayName;
  return CodePageToUnicode(Charset, CP_ACP);
}

// ---- TIconvXLAT

namespace {

// A record found among the built-in rows uses the engines of its row; any other record is looked
// up by charset name.
std::string EnginesOf(const TCSetDBRecord &Rec, const std::string &Charset) {
  int row = BuiltinCharsetRow(&Rec);
  return row >= 0 ? std::string(BuiltinCharsetEngines(row)) : CharsetEnginesForName(Charset);
}

// Used only as a name in the exception message, not to open a codec.
constexpr const char *kUtf16Name = "UTF-16LE";

}  // namespace

TIconvXLAT::TIconvXLAT(const TCSetDBRecord &Rec) : TAbstractXLAT(Rec) {
  if (Rec.CP == CP_UTF16)
    WinCSName = "windows-" + std::to_string(LegacyAnsiCodePage());
  else
    WinCSName = Rec.WCharSet ? Rec.WCharSet : "";
  // A charset without a Windows charset of its own converts to the ANSI code
  // page of its script rather than to nothing.
  if (WinCSName.empty()) WinCSName = "windows-" + std::to_string(Rec.CP > 0 ? Rec.CP : LegacyAnsiCodePage());
  // Both engine lists are fixed here, after WinCSName has its final value. Changing Charset or
  // WinCSName later would alter messages but not the tables in use.
  fEngines = EnginesOf(Rec, Charset);
  fWinEngines = CharsetEnginesForName(WinCSName);
}

// If a codec cannot be opened, the failure is logged and an empty string returned, unlike
// TWindowsXLAT, which gives the input back.
std::string TIconvXLAT::ConvertString(std::string_view S) {
  if (S.empty()) return std::string();
  try {
    TCodec &from = CodecOrRaise(fEngines, Charset, WinCSName);
    TCodec &to = CodecOrRaise(fWinEngines, Charset, WinCSName);
    return Transcode(S, from, to);
  } catch (const Exception &e) {
    WriteExLog(u"ICONV", u"DecodeString", &e);
    return std::string();
  }
}

std::string TIconvXLAT::RevertString(std::string_view S) {
  if (S.empty()) return std::string();
  try {
    TCodec &from = CodecOrRaise(fWinEngines, WinCSName, Charset);
    TCodec &to = CodecOrRaise(fEngines, WinCSName, Charset);
    return Transcode(S, from, to);
  } catch (const Exception &e) {
    WriteExLog(u"ICONV", u"DecodeString", &e);
    return std::string();
  }
}

std::u16string TIconvXLAT::ToUnicodeEx(std::string_view S, bool &HasErrors) {
  // Set first so that empty input and a codec that cannot be opened both count as errors;
  // otherwise the result of Decode replaces it.
  HasErrors = true;
  std::u16string out;
  if (S.empty()) return out;
  try {
    TCodec &codec = CodecOrRaise(fEngines, Charset, kUtf16Name);
    HasErrors = codec.Decode(S, out, nullptr, [&](std::size_t pos) {
      // A bad byte is read alone in RecoverCodepage, and '?' stands in when that gives nothing or
      // a zero unit. The unit is appended to out between the parts Decode writes, which keeps the
      // order of the text.
      std::u16string one = CodePageToUnicode(std::string(1, ByteOrBlank(S[pos])), RecoverCodepage);
      out.push_back(one.empty() || one[0] == 0 ? u'?' : one[0]);
      return true;
    });
    // A single bad byte is enough to discard the mixed result and read the whole of S again in
    // RecoverCodepage. HasErrors stays true even if this succeeds.
    if (HasErrors && RecoverW) {
      std::u16string recovered = CodePageToUnicode(S, RecoverCodepage);
      if (!recovered.empty()) out = std::move(recovered);
    }
  } catch (const Exception &e) {
    WriteExLog(u"ICONV", u"ToUnicode", &e);
  }
  return out;
}

std::string TIconvXLAT::FromUnicode(std::u16string_view S) {
  std::string out;
  if (S.empty()) return out;
  try {
    TCodec &codec = CodecOrRaise(fEngines, kUtf16Name, Charset);
    // The '?' is encoded rather than copied, because the target charset may not write it as the
    // single byte 3F. Skipping the full length gives one '?' for a surrogate pair.
    codec.Encode(S, out, [](std::size_t, std::size_t length) {
      TBadUnitAction action;
      action.Encoded.push_back(u'?');  // not operator= of a literal: GCC 12 warns falsely there
      action.Skip = length;
      return action;
    });
  } catch (const Exception &e) {
    WriteExLog(u"ICONV", u"FromUnicode", &e);
  }
  return out;
}

// A Len of zero or less means the text up to the first zero unit, or all of S if there is none;
// TWindowsXLAT instead refuses a negative Len. Encoding stops at the first unit that cannot be
// written, and the output is thrown away.
bool TIconvXLAT::CanEncode(std::u16string_view S, int Len) {
  std::u16string_view part = Len <= 0 ? S.substr(0, S.find(u'\0')) : S.substr(0, static_cast<std::size_t>(Len));
  if (part.empty()) return true;
  TCodec &codec = CodecOrRaise(fEngines, kUtf16Name, Charset);
  std::string scratch;
  return !codec.Encode(part, scratch, [](std::size_t, std::size_t) {
    TBadUnitAction action;
    action.Stop = true;
    return action;
  });
}

// Reads Len as CanEncode does, and stops at the first invalid byte.
bool TIconvXLAT::CanDecode(std::string_view S, int Len) {
  std::string_view part = Len <= 0 ? S.substr(0, S.find('\0')) : S.substr(0, static_cast<std::size_t>(Len));
  if (part.empty()) return true;
  TCodec &codec = CodecOrRaise(fEngines, Charset, kUtf16Name);
  std::u16string scratch;
  return !codec.Decode(part, scratch, nullptr, [](std::size_t) { return false; });
}

void TIconvXLAT::EncodeMStream(TMemoryStream &M) {
  try {
    std::string data = M.DataString();
    std::string result;
    if (!data.empty()) {
      TCodec &from = CodecOrRaise(fWinEngines, WinCSName, Charset);
      TCodec &to = CodecOrRaise(fEngines, WinCSName, Charset);
      result = Transcode(data, from, to);
    }
    // An empty result, from empty input or otherwise, leaves the content as it was. A failed codec
    // does the same, since the exception comes before the stream is changed. In each case the
    // position ends up at the end of the stream.
    if (!result.empty()) {
      M.SetSize(static_cast<std::int64_t>(result.size()));
      M.Seek(0, soBeginning);
      M.Write(result.data(), static_cast<std::int64_t>(result.size()));
    }
  } catch (const Exception &e) {
    WriteExLog(u"ICONV", u"DecodeStream", &e);
  }
  M.Seek(0, soEnd);
}
