// Typed value conversions of TDataContainer (how every getter reads every
// stored type and how every setter converts into the type a value already
// has), raw-byte and array access, copying, comparison, insert and delete with
// renumbering, the text dump, list-cell drawing and the object IDs of data
// providers.

#include "foundation/container_ops.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "foundation/data_container.h"
#include "foundation/exceptions.h"
#include "foundation/hash_tables.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"

namespace {

// ------------------------------------------------------------ text helpers

struct TConverterCloser {
  // As the deleter of a unique_ptr, this closes the ICU handle when the owning thread ends.
  void operator()(UConverter *C) const { ucnv_close(C); }
};
struct TCollatorCloser {
  void operator()(UCollator *C) const { ucol_close(C); }
};

// The converter of the ANSI code page (1252), one per thread.
UConverter *AnsiConverter() {
  // An ICU converter keeps state between calls and must not be used by two threads at once, hence
  // one per thread. It is opened on the first call; if that fails, the null is kept for the life
  // of the thread and the conversion functions use their own fallbacks.
  thread_local std::unique_ptr<UConverter, TConverterCloser> cnv = [] {
    UErrorCode err = U_ZERO_ERROR;
    UConverter *c = ucnv_open("windows-1252", &err);
    if (U_FAILURE(err)) c = nullptr;
    if (c != nullptr) {
      err = U_ZERO_ERROR;
      // A character that has no byte in code page 1252 becomes a question mark, the same result as
      // the fallback in ContainerWideToAnsi.
      ucnv_setSubstChars(c, "?", 1, &err);
    }
    return std::unique_ptr<UConverter, TConverterCloser>(c);
  }();
  return cnv.get();
}

UCollator *Collator() {
  thread_local std::unique_ptr<UCollator, TCollatorCloser> coll = [] {
    UErrorCode err = U_ZERO_ERROR;
    // The POSIX locale's collation orders ASCII by code point; the root
    // collation serves in its place.
    const char *locale = uloc_getDefault();
    if (std::strncmp(locale, "en_US_POSIX", 11) == 0) locale = "";
    UCollator *c = ucol_open(locale, &err);
    if (U_FAILURE(err)) c = nullptr;
    // Secondary strength ignores case but keeps accents apart: abc equals ABC, while e and é
    // differ. A failed open leaves null, on which ContainerCompareText compares by code unit.
    if (c != nullptr) ucol_setStrength(c, UCOL_SECONDARY);
    return std::unique_ptr<UCollator, TCollatorCloser>(c);
  }();
  return coll.get();
}

std::u16string Widen(std::string_view S) {
  std::u16string out;
  out.reserve(S.size());
  // Read as unsigned char, so that byte 0xE9 becomes U+00E9; a signed char would be extended to
  // 0xFFE9.
  for (unsigned char c : S) out.push_back(c);
  return out;
}

// Changes just a to z and leaves the rest alone, independent of the locale.
char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

std::string DecimalA(std::int64_t V) { return std::to_string(V); }
std::u16string DecimalW(std::int64_t V) { return Widen(std::to_string(V)); }

// Truncation toward zero; false when the value lies outside the 64-bit range.
bool TruncToInt64(double D, std::int64_t &Out) {
  // Written as a negated range so that NaN, for which every comparison is false, is refused too.
  // The upper bound is excluded: 2^63 is an exact double but one more than the largest 64-bit
  // integer, and casting it would be undefined.
  if (!(D >= -9223372036854775808.0 && D < 9223372036854775808.0)) {
    Out = 0;
    return false;
  }
  Out = static_cast<std::int64_t>(std::trunc(D));
  return true;
}

// As TruncToInt64; an out-of-range value is logged under Place and gives 0.
std::int64_t TruncLogged(double D, const char16_t *Place) {
  std::int64_t v;
  if (!TruncToInt64(D, v)) {
    // The exception object serves to carry the text into the log and is not thrown; the caller
    // goes on with the 0 that TruncToInt64 has stored.
    Exception e("Invalid floating point operation");
    WriteExLog(u"HUtils", Place, &e);
  }
  return v;
}

// Reads up to eight bytes, lowest first, and fills missing high bytes with zero: 01 02 gives
// 0x0201, which is 513. Bytes after the eighth are ignored, and there is no sign extension, so a
// single FF is 255.
std::uint64_t LeNumber(const void *Buf, std::int32_t ASize) {
  std::uint64_t v = 0;
  if (Buf == nullptr || ASize < 1) return 0;
  const auto *p = static_cast<const std::uint8_t *>(Buf);
  for (int i = 0; i < std::min<std::int32_t>(ASize, 8); ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

std::uint64_t DoubleBits(double D) {
  std::uint64_t v;
  std::memcpy(&v, &D, 8);
  return v;
}

double BitsDouble(std::uint64_t V) {
  double d;
  std::memcpy(&d, &V, 8);
  return d;
}

// The words an ANSI text may use for true, compared without regard to ASCII case. The list for
// wide text below also takes + and TRUE, so the setter used decides how these two are read.
bool AnsiBoolWord(const std::string &V) {
  std::string up;
  for (char c : V) up.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  return up == "1" || up == "YES" || up == "ON" || up == "OK";
}

bool WideBoolWord(const std::u16string &V) {
  std::u16string up;
  for (char16_t c : V) up.push_back(UpperAscii(c));
  return up == u"1" || up == u"YES" || up == u"ON" || up == u"OK" || up == u"+" || up == u"TRUE";
}

// Val parse of an integer with a width limit; see ValInt32.
bool ValInteger(std::u16string_view S, int Bits, std::int64_t &V) {
  // Reads leading blanks, one sign, an optional hex prefix and digits up to the end of the text.
  // On a bad character the result is false, but V still gets the number read so far: 12ab gives
  // 12. The getters rely on this, as they use V without looking at the result.
  V = 0;
  std::size_t i = 0;
  while (i < S.size() && S[i] == u' ') ++i;
  bool neg = false;
  if (i < S.size() && (S[i] == u'+' || S[i] == u'-')) {
    neg = S[i] == u'-';
    ++i;
  }
  bool hex = false;
  if (i < S.size() && (S[i] == u'$' || S[i] == u'x' || S[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < S.size() && S[i] == u'0' && (S[i + 1] == u'x' || S[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  // Hex digits may fill the whole width, so $FFFFFFFF is accepted in 32 bits and comes out as -1,
  // while the same number in decimal is too large.
  const std::uint64_t hexLimit = Bits == 32 ? 0xFFFFFFFFULL : ~0ULL;
  // The negative side reaches one further: -2147483648 is valid in 32 bits but 2147483648 is not.
  const std::uint64_t decLimit = neg ? (Bits == 32 ? 0x80000000ULL : 0x8000000000000000ULL)
                                     : (Bits == 32 ? 0x7FFFFFFFULL : 0x7FFFFFFFFFFFFFFFULL);
  std::uint64_t acc = 0;
  bool digits = false;
  auto finish = [&](bool ok) {
    // Negates in unsigned arithmetic, where 0x80000000 is its own negative; as a signed number
    // this step would overflow. The cast in the next line then sets the sign for the chosen width.
    std::uint64_t u = neg ? (~acc + 1) : acc;
    V = Bits == 32 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(u)) : static_cast<std::int64_t>(u);
    return ok;
  };
  for (; i < S.size(); ++i) {
    char16_t c = S[i];
    unsigned d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (hex && c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (hex && c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      return finish(false);
    const std::uint64_t base = hex ? 16 : 10;
    const std::uint64_t limit = hex ? hexLimit : decLimit;
    // Tests before multiplying, so that acc cannot wrap. With the limit 2147483647 and acc at
    // 214748364, a 7 still fits because (limit - 7) / 10 is 214748364; for an 8 the quotient is
    // 214748363 and parsing stops with acc as it was.
    if (acc > (limit - d) / base) return finish(false);
    acc = acc * base + d;
    digits = true;
  }
  // A sign or a hex prefix without any digit after it is a failure with the value 0.
  return finish(digits);
}

}  // namespace

// --------------------------------------------------------- public helpers

bool ValInt32(std::u16string_view S, std::int32_t &V) {
  std::int64_t v;
  bool ok = ValInteger(S, 32, v);
  V = static_cast<std::int32_t>(v);
  return ok;
}

bool ValInt64(std::u16string_view S, std::int64_t &V) { return ValInteger(S, 64, V); }

// Follows the same contract as the integer parse: false for text that is not wholly a number, with
// the leading number kept in V. The decimal separator is a point whatever the locale.
bool ValReal(std::u16string_view S, double &V) {
  V = 0.0;
  std::size_t i = 0;
  while (i < S.size() && S[i] == u' ') ++i;
  bool neg = false;
  if (i < S.size() && (S[i] == u'+' || S[i] == u'-')) {
    neg = S[i] == u'-';
    ++i;
  }
  // Blanks, the sign and anything not accepted stay out of this copy, so from_chars sees a bare
  // number and the sign is applied at the end.
  std::string text;  // the accepted number, rebuilt for from_chars
  bool digits = false;
  bool ok = true;
  while (i < S.size() && S[i] >= u'0' && S[i] <= u'9') {
    text.push_back(static_cast<char>(S[i++]));
    digits = true;
  }
  if (i < S.size() && S[i] == u'.') {
    ++i;
    text.push_back('.');
    while (i < S.size() && S[i] >= u'0' && S[i] <= u'9') {
      text.push_back(static_cast<char>(S[i++]));
      digits = true;
    }
  }
  if (!digits) return false;
  // The exponent counts only when it has digits. For 5e the e is not consumed, V becomes 5 and the
  // result is false.
  if (i < S.size() && (S[i] == u'e' || S[i] == u'E')) {
    std::size_t j = i + 1;
    std::string exp = "e";
    if (j < S.size() && (S[j] == u'+' || S[j] == u'-')) exp.push_back(static_cast<char>(S[j++]));
    bool expDigits = false;
    while (j < S.size() && S[j] >= u'0' && S[j] <= u'9') {
      exp.push_back(static_cast<char>(S[j++]));
      expDigits = true;
    }
    if (expDigits) {
      text += exp;
      i = j;
    } else {
      ok = false;
    }
  }
  if (i != S.size()) ok = false;
  // These three steps put a digit on each side of the point: .5 becomes 0.5, 5. becomes 5.0 and
  // 5.e3 becomes 5.0e3. The text is not empty here, since at least one digit was required above.
  if (text.front() == '.') text.insert(text.begin(), '0');
  if (text.back() == '.') text.push_back('0');
  if (auto pos = text.find(".e"); pos != std::string::npos) text = text.substr(0, pos + 1) + "0" + text.substr(pos + 1);
  double d = 0.0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), d);
  // A number beyond the range of double, such as 1e999, ends here with V still 0, unlike the other
  // failures, which keep what was read.
  if (res.ec != std::errc()) return false;
  V = neg ? -d : d;
  return ok;
}

// Gives 15 significant digits and at least four exponent digits, with a blank in the place of a
// plus sign: 1.5 becomes " 1.50000000000000E+0000". ValReal skips the blank and reads the form
// back, which SetType depends on when it moves a float through text.
std::string FloatToScientificText(double V) {
  if (std::isnan(V)) return "NAN";
  if (std::isinf(V)) return V < 0 ? "-INF" : "INF";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(V), std::chars_format::scientific, 14);
  std::string s(buf, res.ptr);
  std::size_t e = s.find('e');
  int exp = std::stoi(s.substr(e + 1));
  std::string out = V < 0 ? "-" : " ";
  out += s.substr(0, e);
  out += 'E';
  out += exp < 0 ? '-' : '+';
  std::string digits = std::to_string(std::abs(exp));
  out += std::string(4 - std::min<std::size_t>(4, digits.size()), '0') + digits;
  return out;
}

std::u16string FloatToGeneralText(double V) {
  if (std::isnan(V)) return u"NAN";
  if (std::isinf(V)) return V < 0 ? u"-INF" : u"INF";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, V, std::chars_format::general, 15);
  std::string s(buf, res.ptr);
  std::string out;
  std::size_t e = s.find('e');
  std::string mant = s.substr(0, e);
  // The wide form follows the decimal point of the C locale, so 1.5 may come out as 1,5, whereas
  // the scientific form above keeps the point.
  const char *point = std::localeconv()->decimal_point;
  for (char c : mant) {
    if (c == '.')
      out += (point != nullptr && *point != '\0') ? point : ".";
    else
      out.push_back(c);
  }
  if (e != std::string::npos) {
    // Parsing the exponent as a number drops its plus sign and leading zeros: 1e+20 is written as
    // 1E20.
    int exp = std::stoi(s.substr(e + 1));
    out += 'E';
    out += std::to_string(exp);
  }
  return Widen(out);
}

std::u16string ContainerAnsiToWide(std::string_view S) {
  if (S.empty()) return {};
  UConverter *cnv = AnsiConverter();
  if (cnv == nullptr) return Widen(S);
  // Each byte of code page 1252 gives one UTF-16 unit, so the byte count plus one for the
  // terminator is enough; the resize below then cuts to the real length.
  std::u16string out(S.size() + 1, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()), S.data(),
                            static_cast<int32_t>(S.size()), &err);
  if (U_FAILURE(err)) return Widen(S);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string ContainerWideToAnsi(std::u16string_view S) {
  if (S.empty()) return {};
  UConverter *cnv = AnsiConverter();
  std::string out(S.size() * 2 + 1, '\0');
  if (cnv == nullptr) {
    out.clear();
    // Without a converter, units below 256 keep their low byte and the others become question
    // marks. For text in the range 80 to 9F this differs from what code page 1252 would give.
    for (char16_t c : S) out.push_back(c < 256 ? static_cast<char>(c) : '?');
    return out;
  }
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()), S.data(),
                              static_cast<int32_t>(S.size()), &err);
  if (U_FAILURE(err)) return std::string(S.size(), '?');
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Gives exactly -1, 0 or 1 by the collation of the default locale, ignoring case, so an equal
// result does not mean identical text.
int ContainerCompareText(std::u16string_view A, std::u16string_view B) {
  UCollator *coll = Collator();
  if (coll == nullptr) {
    int c = A.compare(B);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  UCollationResult r = ucol_strcoll(coll, A.data(), static_cast<int32_t>(A.size()), B.data(),
                                    static_cast<int32_t>(B.size()));
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

// ----------------------------------------------------------------- getters

namespace {

// Text at a pointer stored from text; other pointers (object addresses,
// numbers, pointers read from a stream) are never read through.
std::string PointerAnsiText(const TDCDataRec &R) {
  if (R.LivePtr == nullptr) return {};
  // The slot holds an address and not a copy, so the text behind it must still exist and end in a
  // zero when it is read here.
  if (R.PtrKind == TDCDataRec::pkAnsiText) return std::string(static_cast<const char *>(R.LivePtr));
  if (R.PtrKind == TDCDataRec::pkWideText) {
    // The bytes of the UTF-16 text up to the first zero byte.
    std::string out;
    // Walks the units low byte first and stops at the first zero byte. For the wide text AB the
    // bytes are 41 00 42 00, so the result is just A.
    for (const char16_t *p = static_cast<const char16_t *>(R.LivePtr);; ++p) {
      auto lo = static_cast<char>(*p & 0xFF);
      if (lo == 0) break;
      out.push_back(lo);
      auto hi = static_cast<char>(*p >> 8);
      if (hi == 0) break;
      out.push_back(hi);
    }
    return out;
  }
  return {};
}

std::u16string PointerWideText(const TDCDataRec &R) {
  if (R.LivePtr == nullptr) return {};
  if (R.PtrKind == TDCDataRec::pkWideText) return std::u16string(static_cast<const char16_t *>(R.LivePtr));
  if (R.PtrKind == TDCDataRec::pkAnsiText) {
    // The 8-bit text's bytes taken in pairs, ending with the text.
    std::string_view bytes(static_cast<const char *>(R.LivePtr));
    std::u16string out;
    // Two bytes make one unit, the first as its low half: ABC gives 0x4241 and then 0x0043. An odd
    // last byte is paired with zero, and that zero ends the loop.
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      auto lo = static_cast<unsigned char>(bytes[i]);
      unsigned hi = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
      out.push_back(static_cast<char16_t>(lo | (hi << 8)));
      if (hi == 0) break;
    }
    return out;
  }
  return {};
}

}  // namespace

// Converts whatever type the slot holds to ANSI text; a missing ID and a binary value give an
// empty string. The guard is held for the whole call because r refers into the slot table. GetWStr
// takes it again from inside, so it has to nest on one thread.
std::string TDataContainer::GetAStr(std::int32_t Idx) {
  const TDCShareGuard shareGuard(*this);
  int i = FindIdx(Idx);
  if (i < 0) return {};
  const TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  switch (r.T) {
    case dvtAnsiString:
      return std::string(reinterpret_cast<const char *>(HeapAt(r.Pos())), r.Len());
    case dvtInteger:
      // Small values live in the slot itself: Pos reads four of its bytes as the integer and
      // Value64 reads eight. For text and binary the same Pos is an offset into the heap.
      return DecimalA(static_cast<std::int32_t>(r.Pos()));
    case dvtInt64:
      return DecimalA(static_cast<std::int64_t>(r.Value64()));
    case dvtWideString:
      // Passes through code page 1252, so characters outside it arrive as question marks; GetWStr
      // returns the stored text in full.
      return ContainerWideToAnsi(GetWStr(Idx));
    case dvtBoolean:
      return r.V[0] != 0 ? "1" : "0";
    case dvtFloat:
      return FloatToScientificText(BitsDouble(r.Value64()));
    case dvtPointer:
      return PointerAnsiText(r);
    default:
      return {};
  }
}

std::u16string TDataContainer::GetWStr(std::int32_t Idx) {
  const TDCShareGuard shareGuard(*this);
  int i = FindIdx(Idx);
  if (i < 0) return {};
  const TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  switch (r.T) {
    case dvtAnsiString:
      return ContainerAnsiToWide(std::string_view(reinterpret_cast<const char *>(HeapAt(r.Pos())), r.Len()));
    case dvtInteger:
      return DecimalW(static_cast<std::int32_t>(r.Pos()));
    case dvtInt64:
      return DecimalW(static_cast<std::int64_t>(r.Value64()));
    case dvtWideString: {
      // Len counts characters for a wide text, not bytes, so the block is twice as long.
      std::u16string out(r.Len(), u'\0');
      const std::uint8_t *p = HeapAt(r.Pos());
      // Stored little-endian: on such a machine the bytes are the characters.
      if constexpr (std::endian::native == std::endian::little) {
        if (!out.empty()) std::memcpy(out.data(), p, out.size() * sizeof(char16_t));
      } else {
        for (std::size_t k = 0; k < out.size(); ++k) out[k] = static_cast<char16_t>(p[2 * k] | (p[2 * k + 1] << 8));
      }
      return out;
    }
    case dvtBoolean:
      return r.V[0] != 0 ? u"1" : u"0";
    case dvtFloat:
      return FloatToGeneralText(BitsDouble(r.Value64()));
    case dvtPointer:
      return PointerWideText(r);
    default:
      return {};
  }
}

std::int32_t TDataContainer::GetInt(std::int32_t Idx) {
  const TDCShareGuard shareGuard(*this);
  int i = FindIdx(Idx);
  if (i < 0) return 0;
  const TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  switch (r.T) {
    case dvtAnsiString:
    case dvtWideString: {
      std::int32_t v;
      // The result of the parse is ignored on purpose of the contract in ValInteger: 12ab reads as
      // 12 and a text without digits as 0.
      ValInt32(GetWStr(Idx), v);
      return v;
    }
    case dvtInteger:
      return static_cast<std::int32_t>(r.Pos());
    case dvtInt64:
      // Refuses instead of cutting, so a caller that reads a 64-bit slot must use GetInt64 or
      // GetInt64Array style access by type.
      throw Exception("TDataContainer.GetInt from Int64");
    case dvtBoolean:
      return r.V[0] != 0 ? 1 : 0;
    case dvtBinary:
      return static_cast<std::int32_t>(LeNumber(HeapAt(r.Pos()), std::min<std::uint32_t>(r.Len(), 4)));
    case dvtFloat: {
      std::int64_t v;
      // A float outside the 64-bit range gives 0 without a log entry. One inside it is cut to its
      // low 32 bits next: 4294967297.0 reads as 1.
      TruncToInt64(BitsDouble(r.Value64()), v);
      return static_cast<std::int32_t>(v);
    }
    case dvtPointer:
      throw Exception("TDataContainer.GetInt from pointer");
    default:
      return 0;
  }
}

std::uint32_t TDataContainer::GetDword(std::int32_t Idx) { return static_cast<std::uint32_t>(GetInt(Idx)); }

std::int64_t TDataContainer::GetInt64(std::int32_t Idx) {
  const TDCShareGuard shareGuard(*this);
  int i = FindIdx(Idx);
  if (i < 0) return 0;
  const TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  switch (r.T) {
    case dvtAnsiString:
    case dvtWideString: {
      std::int64_t v;
      ValInt64(GetWStr(Idx), v);
      return v;
    }
    case dvtInteger:
      // The cast to a signed 32-bit number comes first, so that a stored -1 widens to -1 and not
      // to 4294967295.
      return static_cast<std::int32_t>(r.Pos());
    case dvtInt64:
      return static_cast<std::int64_t>(r.Value64());
    case dvtBoolean:
      return r.V[0] != 0 ? 1 : 0;
    case dvtBinary:
      return static_cast<std::int64_t>(LeNumber(HeapAt(r.Pos()), std::min<std::uint32_t>(r.Len(), 8)));
    case dvtFloat: {
      std::int64_t v;
      TruncToInt64(BitsDouble(r.Value64()), v);
      return v;
    }
    case dvtPointer:
      throw Exception("TDataContainer.GetInt64 from Pointer");
    default:
      return 0;
  }
}

double TDataContainer::GetFloat(std::int32_t Idx) {
  const TDCShareGuard shareGuard(*this);
  int i = FindIdx(Idx);
  if (i < 0) return 0.0;
  const TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  switch (r.T) {
    case dvtAnsiString:
    case dvtWideString: {
      double v;
      ValReal(GetWStr(Idx), v);
      return v;
    }
    case dvtInteger:
      return static_cast<std::int32_t>(r.Pos());
    case dvtInt64:
      return static_cast<double>(static_cast<std::int64_t>(r.Value64()));
    case dvtBoolean:
      return r.V[0] != 0 ? 1.0 : 0.0;
    case dvtBinary:
      // Takes a binary as a little-endian signed integer and not as the bit pattern of a double:
      // the bytes 02 00 give 2.0.
      return static_cast<double>(
          static_cast<std::int64_t>(LeNumber(HeapAt(r.Pos()), std::min<std::uint32_t>(r.Len(), 8))));
    case dvtFloat:
      return BitsDouble(r.Value64());
    case dvtPointer:
      throw Exception("TDataContainer.GetFloat from Ptr");
    default:
      return 0.0;
  }
}

bool TDataContainer::GetBool(std::int32_t Idx) {
  const TDCShareGuard shareGuard(*this);
  int i = FindIdx(Idx);
  if (i < 0) return false;
  const TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  switch (r.T) {
    case dvtAnsiString:
    case dvtWideString: {
      // Text is false just when it is empty or exactly 0. Anything else is true, NO and 00
      // included; the word lists apply when text is stored into a Boolean slot, not here.
      if (r.Len() == 0) return false;
      if (r.Len() != 1) return true;
      const std::uint8_t *p = HeapAt(r.Pos());
      // A wide character needs its high byte checked as well: U+0130 has the low byte 0x30, the
      // code of 0, but is another letter.
      return !(p[0] == '0' && (r.T == dvtAnsiString || p[1] == 0));
    }
    case dvtInteger:
      return r.Pos() != 0;
    case dvtInt64:
      return r.Value64() != 0;
    case dvtBoolean:
      return r.V[0] != 0;
    case dvtBinary:
      return r.Len() > 0 && HeapAt(r.Pos())[0] != 0;
    case dvtFloat:
      return BitsDouble(r.Value64()) != 0.0;
    case dvtPointer:
      // A pointer stored as a plain number has no live address, so its number decides whether it
      // counts as set.
      return r.LivePtr != nullptr || r.Pos() != 0;
    default:
      return false;
  }
}

void *TDataContainer::GetPtr(std::int32_t Idx) {
  const TDCShareGuard shareGuard(*this);
  int i = FindIdx(Idx);
  if (i < 0) return nullptr;
  const TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  switch (r.T) {
    case dvtAnsiString:
    case dvtWideString:
    case dvtBinary:
      // Gives an address inside the container's heap. It holds until the heap is resized or the
      // value changes, so callers must not keep it across a setter.
      return r.Len() == 0 ? nullptr : fData.data() + r.Pos();
    case dvtInteger:
      throw Exception("DataContainer.GetPtr from Integer");
    case dvtInt64:
      throw Exception("DataContainer.GetPtr from Int64");
    case dvtBoolean:
      // True has no address of its own; the container stands for it as some non-null pointer, the
      // counterpart of what SetBool stores in a pointer slot.
      return r.V[0] != 0 ? this : nullptr;
    case dvtFloat:
      throw Exception("DataContainer.GetPtr from Float");
    case dvtPointer:
      return r.LivePtr;
    default:
      return nullptr;
  }
}

// ----------------------------------------------------------------- setters

namespace {
const std::uint8_t *Bytes(const std::string &S) { return reinterpret_cast<const std::uint8_t *>(S.data()); }

// Writes the low byte first on any machine, which is the order in which GetWStr reads the heap
// back.
std::vector<std::uint8_t> WideBytes(const std::u16string &S) {
  std::vector<std::uint8_t> out(S.size() * 2);
  for (std::size_t i = 0; i < S.size(); ++i) {
    out[2 * i] = static_cast<std::uint8_t>(S[i]);
    out[2 * i + 1] = static_cast<std::uint8_t>(S[i] >> 8);
  }
  return out;
}
}  // namespace

void TDataContainer::SetAStr(std::int32_t Idx, const std::string &V) {
  const TDCShareGuard shareGuard(*this);
  // An empty text resets an existing slot and does not create a missing one.
  if (V.empty()) {
    int i = FindIdx(Idx);
    if (i >= 0) ResetSlot(i);
    return;
  }
  // The type given here applies to a new slot. An existing slot keeps its type, and the switch
  // converts the text into that type; the other setters work in the same way.
  int i = FindOrAddSlot(Idx, dvtAnsiString);
  switch (fDataTypes[static_cast<std::size_t>(i)].T) {
    case dvtAnsiString:
      StoreSlotData(i, Bytes(V), static_cast<std::uint32_t>(V.size()));
      break;
    case dvtInteger:
    case dvtInt64: {
      const bool wide = fDataTypes[static_cast<std::size_t>(i)].T == dvtInt64;
      std::u16string w = ContainerAnsiToWide(V);
      std::int64_t v;
      // Whole numbers go first so that large ones keep all digits. Otherwise the text is read as a
      // real and cut toward zero: 3.9 stores 3. A text that neither parse fully accepts, such as
      // 12ab, stores 0.
      if (!ValInt64(w, v)) {
        double d;
        if (!ValReal(w, d)) d = 0.0;
        v = TruncLogged(d, wide ? u"5" : u"4");
      }
      if (wide)
        SetInt64(Idx, v);
      else
        SetInt(Idx, static_cast<std::int32_t>(v));
      break;
    }
    case dvtWideString:
      SetWStr(Idx, ContainerAnsiToWide(V));
      break;
    case dvtBoolean:
      StoreInline(i, AnsiBoolWord(V) ? 1 : 0, 1);
      break;
    case dvtBinary:
      StoreSlotData(i, Bytes(V), static_cast<std::uint32_t>(V.size()));
      break;
    case dvtFloat: {
      double d;
      if (!ValReal(ContainerAnsiToWide(V), d)) d = 0.0;
      StoreInline(i, DoubleBits(d), 8);
      break;
    }
    case dvtPointer: {
      TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
      void *p = const_cast<char *>(V.c_str());
      // The inline bytes hold just four bytes of the address, and two different addresses can
      // agree in these. The change is therefore detected on the full pointer and its kind.
      if (r.LivePtr != p || r.PtrKind != TDCDataRec::pkAnsiText) fModified = true;
      r.LivePtr = p;
      r.PtrKind = TDCDataRec::pkAnsiText;
      StoreInline(i, reinterpret_cast<std::uintptr_t>(p), 4);
      break;
    }
    default:
      break;
  }
}

void TDataContainer::SetWStr(std::int32_t Idx, const std::u16string &V) {
  const TDCShareGuard shareGuard(*this);
  if (V.empty()) {
    int i = FindIdx(Idx);
    if (i >= 0) ResetSlot(i);
    return;
  }
  int i = FindOrAddSlot(Idx, dvtWideString);
  switch (fDataTypes[static_cast<std::size_t>(i)].T) {
    case dvtAnsiString: {
      // An ANSI slot turns into a wide one when it receives wide text. The old block is released
      // while the type is still ANSI, because the type decides how many bytes a block of that
      // length has.
      ClearSlotData(i);
      fDataTypes[static_cast<std::size_t>(i)].T = dvtWideString;
      std::vector<std::uint8_t> b = WideBytes(V);
      // The length is passed in characters, which is what Len holds for a wide slot, although the
      // buffer has two bytes for each.
      StoreSlotData(i, b.data(), static_cast<std::uint32_t>(V.size()));
      break;
    }
    case dvtWideString: {
      std::vector<std::uint8_t> b = WideBytes(V);
      StoreSlotData(i, b.data(), static_cast<std::uint32_t>(V.size()));
      break;
    }
    case dvtInteger: {
      std::int32_t v;
      // Unlike SetAStr there is no second try as a real number, so the wide text 3.9 stores 0 in
      // an integer slot.
      if (!ValInt32(V, v)) v = 0;
      SetInt(Idx, v);
      break;
    }
    case dvtInt64: {
      std::int64_t v;
      if (!ValInt64(V, v)) v = 0;
      SetInt64(Idx, v);
      break;
    }
    case dvtBoolean:
      StoreInline(i, WideBoolWord(V) ? 1 : 0, 1);
      break;
    case dvtBinary: {
      std::vector<std::uint8_t> b = WideBytes(V);
      SetBinaryData(Idx, b.data(), static_cast<std::int32_t>(b.size()));
      break;
    }
    case dvtFloat: {
      double d;
      if (!ValReal(V, d)) d = 0.0;
      StoreInline(i, DoubleBits(d), 8);
      break;
    }
    case dvtPointer: {
      TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
      void *p = const_cast<char16_t *>(V.c_str());
      if (r.LivePtr != p || r.PtrKind != TDCDataRec::pkWideText) fModified = true;
      r.LivePtr = p;
      r.PtrKind = TDCDataRec::pkWideText;
      StoreInline(i, reinterpret_cast<std::uintptr_t>(p), 4);
      break;
    }
    default:
      break;
  }
}

namespace {
// A number taken as an address: kept as an opaque value, never dereferenced.
void StoreOpaquePointer(TDCDataRec &R, std::uint32_t V, bool &Modified) {
  // Sets the live pointer to null, so that GetPtr returns null and the text getters return empty
  // text, while GetBool still sees a number other than 0.
  if (R.LivePtr != nullptr || R.Pos() != V) Modified = true;
  R.LivePtr = nullptr;
  R.PtrKind = TDCDataRec::pkOpaque;
  R.SetPos(V);
}
}  // namespace

void TDataContainer::SetInt(std::int32_t Idx, std::int32_t V) {
  const TDCShareGuard shareGuard(*this);
  int i = FindOrAddSlot(Idx, dvtInteger);
  TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  switch (r.T) {
    case dvtAnsiString:
    case dvtWideString:
      // The decimal text goes through SetAStr, which writes it into an ANSI slot directly and
      // hands it to SetWStr for a wide one; the slot's type stays.
      SetAStr(Idx, DecimalA(V));
      break;
    case dvtInteger:
      StoreInline(i, static_cast<std::uint32_t>(V), 4);
      break;
    case dvtInt64:
      StoreInline(i, static_cast<std::uint64_t>(static_cast<std::int64_t>(V)), 8);
      break;
    case dvtBoolean:
      StoreInline(i, V != 0 ? 1 : 0, 1);
      break;
    case dvtBinary: {
      std::uint8_t b[4];
      // Lowest byte first, the order LeNumber expects, so GetInt returns the same number from a
      // binary slot.
      for (int k = 0; k < 4; ++k) b[k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(V) >> (8 * k));
      StoreSlotData(i, b, 4);
      break;
    }
    case dvtFloat:
      StoreInline(i, DoubleBits(V), 8);
      break;
    case dvtPointer:
      StoreOpaquePointer(r, static_cast<std::uint32_t>(V), fModified);
      break;
    default:
      break;
  }
}

// Shares the signed path, which shows when the slot is not an integer: 4294967295 is written as -1
// into a text, 64-bit or float slot.
void TDataContainer::SetDword(std::int32_t Idx, std::uint32_t V) { SetInt(Idx, static_cast<std::int32_t>(V)); }

void TDataContainer::SetInt64(std::int32_t Idx, std::int64_t V) {
  const TDCShareGuard shareGuard(*this);
  int i = FindOrAddSlot(Idx, dvtInt64);
  switch (fDataTypes[static_cast<std::size_t>(i)].T) {
    case dvtAnsiString:
    case dvtWideString:
      SetAStr(Idx, DecimalA(V));
      break;
    case dvtInteger:
      // Keeps the low 32 bits without a log entry or an error: 4294967297 is stored as 1.
      SetInt(Idx, static_cast<std::int32_t>(V));
      break;
    case dvtInt64:
      StoreInline(i, static_cast<std::uint64_t>(V), 8);
      break;
    case dvtBoolean:
      StoreInline(i, V != 0 ? 1 : 0, 1);
      break;
    case dvtBinary: {
      std::uint8_t b[8];
      for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(V) >> (8 * k));
      StoreSlotData(i, b, 8);
      break;
    }
    case dvtFloat:
      // A double holds 53 significant bits, so larger numbers may be rounded.
      StoreInline(i, DoubleBits(static_cast<double>(V)), 8);
      break;
    case dvtPointer:
      throw Exception("TDataContainer.SetInt64 to Pointer");
    default:
      break;
  }
}

void TDataContainer::SetBool(std::int32_t Idx, bool V) {
  const TDCShareGuard shareGuard(*this);
  int i = FindOrAddSlot(Idx, dvtBoolean);
  TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  switch (r.T) {
    case dvtAnsiString:
    case dvtWideString:
      SetAStr(Idx, V ? "1" : "0");
      break;
    case dvtInteger:
      SetInt(Idx, V ? 1 : 0);
      break;
    case dvtInt64:
      SetInt64(Idx, V ? 1 : 0);
      break;
    case dvtBoolean:
      StoreInline(i, V ? 1 : 0, 1);
      break;
    case dvtBinary: {
      std::uint8_t b = V ? 1 : 0;
      StoreSlotData(i, &b, 1);
      break;
    }
    case dvtFloat:
      StoreInline(i, DoubleBits(V ? 1.0 : 0.0), 8);
      break;
    case dvtPointer:
      if (V) {
        // True in a pointer slot is the container's own address, marked with a kind of its own so
        // that the text getters do not read the object as characters.
        if (r.LivePtr != this) fModified = true;
        r.LivePtr = this;
        r.PtrKind = TDCDataRec::pkSelf;
        r.SetPos(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this)));
      } else {
        r.LivePtr = nullptr;
        r.PtrKind = TDCDataRec::pkOpaque;
        r.SetPos(0);
      }
      break;
    default:
      break;
  }
}

void TDataContainer::SetFloat(std::int32_t Idx, double V) {
  const TDCShareGuard shareGuard(*this);
  int i = FindOrAddSlot(Idx, dvtFloat);
  TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  switch (r.T) {
    case dvtAnsiString:
    case dvtWideString:
      SetAStr(Idx, FloatToScientificText(V));
      break;
    case dvtInteger:
      // Cut toward zero, with a log entry when the value does not fit 64 bits; the cast then keeps
      // the low 32 bits.
      SetInt(Idx, static_cast<std::int32_t>(TruncLogged(V, u"10")));
      break;
    case dvtInt64:
      SetInt64(Idx, TruncLogged(V, u"9"));
      break;
    case dvtBoolean:
      StoreInline(i, V != 0.0 ? 1 : 0, 1);
      break;
    case dvtBinary: {
      std::uint8_t b[8];
      std::uint64_t bits = DoubleBits(V);
      for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(bits >> (8 * k));
      StoreSlotData(i, b, 8);
      break;
    }
    case dvtFloat:
      // Compares as numbers and not as bits. NaN differs from itself, so storing it marks the
      // container modified each time, while -0.0 over 0.0 counts as no change.
      if (BitsDouble(r.Value64()) != V) {
        r.SetValue64(DoubleBits(V));
        fModified = true;
      }
      break;
    case dvtPointer:
      StoreOpaquePointer(r, static_cast<std::uint32_t>(TruncLogged(V, u"10")), fModified);
      break;
    default:
      break;
  }
}

void TDataContainer::SetPtr(std::int32_t Idx, void *V) {
  const TDCShareGuard shareGuard(*this);
  int i = FindOrAddSlot(Idx, dvtPointer);
  TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  switch (r.T) {
    case dvtAnsiString:
      // Into a text slot the pointer is read as zero-terminated text, in the slot's own character
      // width. The caller must know the slot's type, as the pointer itself does not tell whether
      // it leads to 8-bit or 16-bit text.
      SetAStr(Idx, V == nullptr ? std::string() : std::string(static_cast<const char *>(V)));
      break;
    case dvtWideString:
      SetWStr(Idx, V == nullptr ? std::u16string() : std::u16string(static_cast<const char16_t *>(V)));
      break;
    case dvtInteger:
      throw Exception("TDataContainer.SetPtr to Integer");
    case dvtInt64:
      throw Exception("TDataContainer.SetPtr to Int64");
    case dvtFloat:
      throw Exception("TDataContainer.SetPtr to Float");
    case dvtBoolean:
      StoreInline(i, V != nullptr ? 1 : 0, 1);
      break;
    case dvtBinary: {
      auto a = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(V));
      std::uint8_t b[4];
      for (int k = 0; k < 4; ++k) b[k] = static_cast<std::uint8_t>(a >> (8 * k));
      StoreSlotData(i, b, 4);
      break;
    }
    case dvtPointer:
      if (r.LivePtr != V || (V == nullptr && r.Pos() != 0)) fModified = true;
      r.LivePtr = V;
      r.PtrKind = V == nullptr ? TDCDataRec::pkOpaque : TDCDataRec::pkAddress;
      r.SetPos(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(V)));
      break;
    default:
      break;
  }
}

void TDataContainer::SetBinaryData(std::int32_t Idx, const void *Buf, std::int32_t ASize) {
  const TDCShareGuard shareGuard(*this);
  int i = FindOrAddSlot(Idx, dvtBinary);
  // Computed before the switch because every slot type but binary takes the bytes as a number. The
  // single byte 0A stores the text 10 in a text slot and 10.0 in a float slot; bytes after the
  // eighth are lost there.
  const std::int64_t number = static_cast<std::int64_t>(LeNumber(Buf, ASize));
  switch (fDataTypes[static_cast<std::size_t>(i)].T) {
    case dvtAnsiString:
    case dvtWideString:
      SetAStr(Idx, DecimalA(number));
      break;
    case dvtInteger:
    case dvtPointer:
      SetInt(Idx, static_cast<std::int32_t>(number));
      break;
    case dvtInt64:
      SetInt64(Idx, number);
      break;
    case dvtBoolean:
      StoreInline(i, number != 0 ? 1 : 0, 1);
      break;
    case dvtBinary:
      if (ASize < 1 || Buf == nullptr)
        ClearSlotData(i);
      else
        StoreSlotData(i, static_cast<const std::uint8_t *>(Buf), static_cast<std::uint32_t>(ASize));
      break;
    case dvtFloat:
      StoreInline(i, DoubleBits(static_cast<double>(number)), 8);
      break;
    default:
      break;
  }
}

void TDataContainer::SetType(std::int32_t Idx, int V) {
  const TDCShareGuard shareGuard(*this);
  const auto type = static_cast<std::uint8_t>(V);
  int i = FindIdx(Idx);
  if (i < 0) {
    FindOrAddSlot(Idx, type);
    return;
  }
  if (fDataTypes[static_cast<std::size_t>(i)].T == type) return;
  // The value changes type by way of its ANSI text, which has to be taken before the slot is
  // reset. A float 1.5 becomes an integer 1, since SetAStr reads the text as a real and cuts it. A
  // binary has no text form and arrives empty, and wide text is limited to code page 1252.
  std::string text = GetAStr(Idx);
  // Releases the old block while the old type still describes it; the type may not be changed
  // before this.
  SetWStr(Idx, std::u16string());
  TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  // The old value is gone: the new type starts from zero value bytes.
  std::memset(r.V, 0, sizeof r.V);
  r.LivePtr = nullptr;
  r.PtrKind = TDCDataRec::pkOpaque;
  r.T = type;
  SetAStr(Idx, text);
}

// --------------------------------------------------------------- raw bytes

const void *TDataContainer::GetCoreDataPtr(std::int32_t Idx, std::int32_t &Size) {
  const TDCShareGuard shareGuard(*this);
  Size = 0;
  int i = FindIdx(Idx);
  if (i < 0) return nullptr;
  const TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  switch (r.T) {
    case dvtAnsiString:
    case dvtBinary:
      Size = static_cast<std::int32_t>(r.Len());
      return r.Len() == 0 ? nullptr : HeapAt(r.Pos());
    case dvtWideString:
      // The size is in bytes, twice the character count held in Len.
      Size = static_cast<std::int32_t>(2 * static_cast<std::int64_t>(r.Len()));
      return r.Len() == 0 ? nullptr : HeapAt(r.Pos());
    case dvtInteger:
    case dvtPointer:
      Size = 4;
      // Points at the value bytes inside the slot, so it holds until slots are moved or the value
      // changes. For a pointer these are the four stored bytes and not the live address.
      return r.V;
    case dvtInt64:
    case dvtFloat:
      Size = 8;
      return r.V;
    case dvtBoolean:
      Size = 1;
      return r.V;
    default:
      return nullptr;
  }
}

std::int32_t TDataContainer::GetBinaryDataSize(std::int32_t Idx) {
  const TDCShareGuard shareGuard(*this);
  std::int32_t size;
  GetCoreDataPtr(Idx, size);
  return size;
}

std::int32_t TDataContainer::GetBinaryData(std::int32_t Idx, void *Buf, std::int32_t ASize) {
  const TDCShareGuard shareGuard(*this);
  std::int32_t size;
  const void *p = GetCoreDataPtr(Idx, size);
  // Without a buffer the full size is returned, so a caller can ask first and allocate then. With
  // a buffer the return value is the number of bytes copied, which is smaller than the value when
  // the buffer is short.
  if (ASize < 1 || Buf == nullptr) return size;
  std::int32_t n = std::min(size, ASize);
  if (n > 0) std::memcpy(Buf, p, static_cast<std::size_t>(n));
  return n;
}

std::int32_t TDataContainer::WriteDataToStream(std::int32_t Idx, TStream &S) {
  const TDCShareGuard shareGuard(*this);
  std::int32_t size;
  const void *p = GetCoreDataPtr(Idx, size);
  if (size <= 0) return 0;
  return static_cast<std::int32_t>(S.Write(p, size));
}

std::int32_t TDataContainer::ReadDataFromStream(std::int32_t Idx, TStream &S, std::int32_t Size) {
  const TDCShareGuard shareGuard(*this);
  if (Size < 0) Size = 0;
  // Never more than the stream still holds.
  const std::int64_t total = S.GetSize();
  const std::int64_t pos = S.GetPosition();
  // A stream that reports a negative size or position cannot be measured, so the requested size
  // stands and the read result decides. A position past the end gives 0.
  if (total >= 0 && pos >= 0) Size = static_cast<std::int32_t>(std::min<std::int64_t>(Size, std::max<std::int64_t>(total - pos, 0)));
  int i = FindOrAddSlot(Idx, dvtBinary);
  TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  // These types keep their value in the slot's own bytes, which would otherwise be taken for an
  // offset and a length. Cleared, the slot shows a length of 0 and so owns no block.
  if (r.T != dvtAnsiString && r.T != dvtWideString && r.T != dvtBinary) {
    std::memset(r.V, 0, sizeof r.V);
    r.LivePtr = nullptr;
    r.PtrKind = TDCDataRec::pkOpaque;
  }
  std::int64_t block = 0;  // bytes the current block holds, terminator included
  // A block has room for its text and one terminator in the character width: five wide characters
  // take 12 bytes. An empty value owns no block.
  if (r.Len() > 0) block = (r.T == dvtWideString ? 2 : 1) * (static_cast<std::int64_t>(r.Len()) + 1);
  r.T = dvtBinary;
  // A block that is large enough is used again in place. If not, it is left as a hole counted in
  // fDataFree, and a new block is taken at the top of the heap.
  if (block < static_cast<std::int64_t>(Size) + 1) {
    fDataFree += static_cast<std::int32_t>(block);
    const std::int64_t newTop = static_cast<std::int64_t>(fDataTop) + Size + 1;
    if (newTop > INT32_MAX) throw std::bad_alloc();
    if (fDataSize < newTop) ResizeHeap(newTop + 16);
    r.SetPos(static_cast<std::uint32_t>(fDataTop));
    fDataTop = static_cast<std::int32_t>(newTop);
    block = Size + 1;
  }
  // The address is formed after ResizeHeap, as that may move the heap.
  std::int64_t got = Size > 0 ? S.Read(fData.data() + r.Pos(), Size) : 0;
  if (got < 0) got = 0;
  // Gives back what the data and its terminator do not use. When 4 bytes are read into the 12-byte
  // block of a wide text, 5 stay in use and 7 are added to the free count.
  fDataFree += static_cast<std::int32_t>(block - (got + 1));
  fData[r.Pos() + static_cast<std::size_t>(got)] = 0;
  r.SetLen(static_cast<std::uint32_t>(got));
  // An empty value owns no block, so the terminator byte counted as used just above is given back
  // too.
  if (got == 0) fDataFree += 1;
  return static_cast<std::int32_t>(got);
}

// ------------------------------------------------------------------ arrays

namespace {
template <typename T>
std::vector<T> HeapArray(TDataContainer &C, std::int32_t Index) {
  // A missing ID or a value that lives in the slot itself gives an empty array, not an array of
  // one element.
  int i = C.FindIdx(Index);
  if (i < 0) return {};
  const TDCDataRec &r = C.SlotAt(i);
  if (r.T != dvtAnsiString && r.T != dvtWideString && r.T != dvtBinary) return {};
  std::int32_t size;
  const auto *p = static_cast<const std::uint8_t *>(C.GetCoreDataPtr(Index, size));
  // Rounds down, so an incomplete last element is left out: a binary of 10 bytes gives two 32-bit
  // numbers. The elements are built byte by byte, which needs no alignment and does not depend on
  // the byte order of the machine.
  std::vector<T> out(r.Len() / sizeof(T));
  for (std::size_t k = 0; k < out.size(); ++k) {
    std::uint64_t v = 0;
    for (std::size_t b = 0; b < sizeof(T); ++b) v |= static_cast<std::uint64_t>(p[k * sizeof(T) + b]) << (8 * b);
    out[k] = static_cast<T>(v);
  }
  return out;
}

template <typename T>
void StoreArray(TDataContainer &C, std::int32_t Index, const std::vector<T> &A) {
  std::vector<std::uint8_t> bytes(A.size() * sizeof(T));
  for (std::size_t k = 0; k < A.size(); ++k)
    for (std::size_t b = 0; b < sizeof(T); ++b)
      bytes[k * sizeof(T) + b] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(A[k]) >> (8 * b));
  // The slot's type rules apply here as well: a new or binary slot takes the whole array, but an
  // existing integer slot keeps just the first four bytes as a number. An empty array clears a
  // binary slot.
  C.SetBinaryData(Index, bytes.data(), static_cast<std::int32_t>(bytes.size()));
}
}  // namespace

std::vector<std::uint32_t> TDataContainer::GetDwordArray(std::int32_t Index) {
  const TDCShareGuard shareGuard(*this);
  return HeapArray<std::uint32_t>(*this, Index);
}
std::vector<std::int64_t> TDataContainer::GetInt64Array(std::int32_t Index) {
  const TDCShareGuard shareGuard(*this);
  return HeapArray<std::int64_t>(*this, Index);
}
std::vector<std::int32_t> TDataContainer::GetIntArray(std::int32_t Index) {
  const TDCShareGuard shareGuard(*this);
  return HeapArray<std::int32_t>(*this, Index);
}
void TDataContainer::SetDwordArray(std::int32_t Index, const std::vector<std::uint32_t> &A) {
  const TDCShareGuard shareGuard(*this);
  StoreArray(*this, Index, A);
}
void TDataContainer::SetInt64Array(std::int32_t Index, const std::vector<std::int64_t> &A) {
  const TDCShareGuard shareGuard(*this);
  StoreArray(*this, Index, A);
}
void TDataContainer::SetIntArray(std::int32_t Index, const std::vector<std::int32_t> &A) {
  const TDCShareGuard shareGuard(*this);
  StoreArray(*this, Index, A);
}

// ------------------------------------------------------- provider contract

std::int32_t TDataContainer::GetDataByID(std::int32_t ID, void *B, std::int32_t BSize) {
  const TDCShareGuard shareGuard(*this);
  try {
    std::vector<std::uint8_t> bytes;
    // Appends the lowest Width bytes, low byte first, so the layout handed out is the same on
    // every machine.
    auto put = [&](std::uint64_t V, int Width) {
      for (int k = 0; k < Width; ++k) bytes.push_back(static_cast<std::uint8_t>(V >> (8 * k)));
    };
    switch (GetType(ID)) {
      case dvtInteger:
        put(static_cast<std::uint32_t>(GetInt(ID)), 4);
        break;
      case dvtInt64:
        put(static_cast<std::uint64_t>(GetInt64(ID)), 8);
        break;
      case dvtWideString:
        bytes = WideBytes(GetWStr(ID));
        break;
      case dvtBoolean:
        // A Boolean takes four bytes here although it is stored in one; SetDataByID reads the same
        // width.
        put(GetBool(ID) ? 1 : 0, 4);
        break;
      case dvtBinary: {
        bytes.resize(static_cast<std::size_t>(GetBinaryDataSize(ID)));
        if (!bytes.empty()) GetBinaryData(ID, bytes.data(), static_cast<std::int32_t>(bytes.size()));
        break;
      }
      case dvtFloat:
        put(DoubleBits(GetFloat(ID)), 8);
        break;
      case dvtPointer: {
        int i = FindIdx(ID);
        put(fDataTypes[static_cast<std::size_t>(i)].Pos(), 4);
        break;
      }
      default: {
        std::string s = GetAStr(ID);
        bytes.assign(s.begin(), s.end());
        break;
      }
    }
    // A null buffer asks for the size. Otherwise the value is cut to the buffer, and a negative
    // buffer size counts as 0.
    if (B == nullptr) return static_cast<std::int32_t>(bytes.size());
    std::int32_t n = std::min(static_cast<std::int32_t>(bytes.size()), std::max(BSize, 0));
    if (n > 0) std::memcpy(B, bytes.data(), static_cast<std::size_t>(n));
    return n;
  } catch (const std::exception &e) {
    // Conversion errors end here as -1 plus a log entry, so the caller gets a number and no
    // exception.
    WriteExLog(u"HUtils", u"2", &e);
    return -1;
  }
}

std::int32_t TDataContainer::SetDataByID(std::int32_t ID, const void *B, std::int32_t BSize) {
  const TDCShareGuard shareGuard(*this);
  try {
    if (BSize < 0 || B == nullptr) BSize = 0;
    const auto *p = static_cast<const std::uint8_t *>(B);
    // Short input is filled up with zero bytes and long input is cut at the width: one byte FF for
    // an integer stores 255 and returns 1, the number of bytes taken.
    auto number = [&](int Width) { return LeNumber(B, std::min(BSize, Width)); };
    switch (GetType(ID)) {
      case dvtInteger:
        SetInt(ID, static_cast<std::int32_t>(number(4)));
        return std::min(BSize, 4);
      case dvtInt64:
        SetInt64(ID, static_cast<std::int64_t>(number(8)));
        return std::min(BSize, 8);
      case dvtWideString: {
        // Two bytes make a character, so an odd last byte has no place in the text.
        std::u16string w(static_cast<std::size_t>(BSize / 2), u'\0');
        for (std::size_t k = 0; k < w.size(); ++k) w[k] = static_cast<char16_t>(p[2 * k] | (p[2 * k + 1] << 8));
        SetWStr(ID, w);
        return BSize;
      }
      case dvtBoolean:
        SetBool(ID, number(4) != 0);
        return std::min(BSize, 4);
      case dvtBinary:
        SetBinaryData(ID, B, BSize);
        return BSize;
      case dvtFloat:
        SetFloat(ID, BitsDouble(number(8)));
        return std::min(BSize, 8);
      case dvtPointer: {
        // Four bytes from outside are a number, never an address to read through.
        int i = FindIdx(ID);
        StoreOpaquePointer(fDataTypes[static_cast<std::size_t>(i)], static_cast<std::uint32_t>(number(4)), fModified);
        return std::min(BSize, 4);
      }
      default:
        SetAStr(ID, std::string(reinterpret_cast<const char *>(p), static_cast<std::size_t>(BSize)));
        return BSize;
    }
  } catch (const std::exception &e) {
    WriteExLog(u"HUtils", u"3", &e);
    return -1;
  }
}

// ------------------------------------------------------ container operations

void TDataContainer::Delete(std::int32_t Idx) {
  const TDCShareGuard shareGuard(*this);
  int i = FindIdx(Idx);
  if (i < 0) return;
  // Closes the gap by moving the later slots down one place, which keeps their order. The freed
  // last slot is then reset so that no old value remains behind the top.
  std::move(fDataTypes.begin() + i + 1, fDataTypes.begin() + fDataTypesTop, fDataTypes.begin() + i);
  --fDataTypesTop;
  fDataTypes[static_cast<std::size_t>(fDataTypesTop)] = TDCDataRec{};
  // The IDs above the deleted one move down as in a list: deleting 2 from the IDs 1, 2, 5 leaves 1
  // and 4. Callers must not use IDs they remembered from before.
  for (int k = 0; k < fDataTypesTop; ++k)
    if (fDataTypes[static_cast<std::size_t>(k)].Index >= Idx) --fDataTypes[static_cast<std::size_t>(k)].Index;
}

namespace {
// Makes room for an ID by raising it and those above it: with From at 1, the IDs 0, 1, 2 become 0,
// 2, 3. Slots behind Top are unused and stay untouched.
void RaiseIds(std::vector<TDCDataRec> &Slots, int Top, std::int32_t From) {
  for (int k = 0; k < Top; ++k)
    if (Slots[static_cast<std::size_t>(k)].Index >= From) ++Slots[static_cast<std::size_t>(k)].Index;
}
}  // namespace

void TDataContainer::Insert(std::int32_t Idx, std::uint32_t V) {
  const TDCShareGuard shareGuard(*this);
  FindIdx(Idx);
  // Has to run before the slot is added; otherwise the existing value under this ID would be found
  // and overwritten instead of moved up.
  RaiseIds(fDataTypes, fDataTypesTop, Idx);
  FindOrAddSlot(Idx, dvtInteger);
  SetDword(Idx, V);
}

void TDataContainer::Insert(std::int32_t Idx, const std::u16string &V) {
  const TDCShareGuard shareGuard(*this);
  FindIdx(Idx);
  RaiseIds(fDataTypes, fDataTypesTop, Idx);
  // Adds the slot explicitly because SetWStr with an empty text would not create one, and the IDs
  // already raised would leave a gap at Idx.
  FindOrAddSlot(Idx, dvtWideString);
  SetWStr(Idx, V);
}

void TDataContainer::Insert(std::int32_t Idx, void *V) {
  const TDCShareGuard shareGuard(*this);
  FindIdx(Idx);
  RaiseIds(fDataTypes, fDataTypesTop, Idx);
  FindOrAddSlot(Idx, dvtPointer);
  SetPtr(Idx, V);
}

std::int32_t TDataContainer::Add(std::uint32_t V) {
  const TDCShareGuard shareGuard(*this);
  // The next ID is the number of slots, which appends as long as the IDs run from 0 without gaps.
  // With the IDs 0 and 5 the new value gets 2, and the old 5 becomes 6.
  std::int32_t id = fDataTypesTop;
  Insert(id, V);
  return id;
}

std::int32_t TDataContainer::Add(const std::u16string &V) {
  const TDCShareGuard shareGuard(*this);
  std::int32_t id = fDataTypesTop;
  Insert(id, V);
  return id;
}

std::int32_t TDataContainer::Add(void *V) {
  const TDCShareGuard shareGuard(*this);
  std::int32_t id = fDataTypesTop;
  Insert(id, V);
  return id;
}

bool TDataContainer::QuickIsStringEqual(const std::u16string &AString, std::int32_t AKey) {
  const TDCShareGuard shareGuard(*this);
  int i = FindIdx(AKey);
  if (i < 0) return false;
  if (fDataTypes[static_cast<std::size_t>(i)].T == dvtWideString) {
    std::u16string v = GetWStr(AKey);
    // For wide text the length settles most cases, and then ASCII letters alone are compared
    // without case: é and É differ here. Other types go through the collation below, which treats
    // these two as equal. A missing ID equals nothing, not even an empty text.
    if (v.size() != AString.size()) return false;
    for (std::size_t k = 0; k < v.size(); ++k)
      if (UpperAscii(v[k]) != UpperAscii(AString[k])) return false;
    return true;
  }
  return ContainerCompareText(GetWStr(AKey), AString) == 0;
}

std::u16string TDataContainer::GetBackedWStr(std::int32_t AIdx, std::int32_t ABackIdx) {
  std::u16string s = GetWStr(AIdx);
  return s.empty() ? GetWStr(ABackIdx) : s;
}

// Keeps the full text in one slot and its ANSI form in the other, where characters outside code
// page 1252 are question marks. GetBackedWStr reads the second just when the first is empty. An
// empty text resets both.
void TDataContainer::SetBackedWStr(std::int32_t AIdx, std::int32_t ABackIdx, const std::u16string &WS) {
  SetWStr(AIdx, WS);
  SetAStr(ABackIdx, ContainerWideToAnsi(WS));
}

std::u16string TDataContainer::ToStringW() {
  const TDCShareGuard shareGuard(*this);
  std::u16string out;
  bool first = true;
  for (int k = 0; k < fDataTypesTop; ++k) {
    const TDCDataRec &r = fDataTypes[static_cast<std::size_t>(k)];
    if (r.T == dvtBinary) continue;
    // A flag and not k > 0, because skipped binary values may come first. The result looks like
    // 1=abc&4=7, in slot order; the values are written as they are, so an & inside one cannot be
    // told from a separator.
    if (!first) out += u'&';
    first = false;
    out += DecimalW(r.Index);
    out += u'=';
    out += GetWStr(r.Index);
  }
  return out;
}

void TDataContainer::DrawSection(std::int32_t Idx, TCellCanvas *AHandle, const TCellRect &R) {
  const TDCShareGuard shareGuard(*this);
  if (AHandle == nullptr) return;
  TCellRect cell = R;
  cell.Left += 2;
  cell.Right -= 1;
  AHandle->DrawText8(GetAStr(Idx), cell, ctfEndEllipsis | ctfNoPrefix | ctfSingleLine | ctfVCenter);
}

// ------------------------------------------------------------------ copying

void TDataContainer::Assign(const TObject *O) {
  if (O == nullptr) {
    Clear();
    return;
  }
  const auto *src = dynamic_cast<const TDataContainer *>(O);
  // Assigning an object of another kind or the container itself changes nothing, whereas null,
  // handled above, clears.
  if (src == nullptr || src == this) return;
  const TDCShareGuard shareGuard(*this, src);
  src->FindIdx(0);
  // Copies the used part of the heap as it is. The slots hold offsets, so they stay right without
  // adjustment, and since the holes are copied along, fDataFree is taken over too.
  fData.assign(src->fData.begin(), src->fData.begin() + src->fDataTop);
  fDataTop = src->fDataTop;
  fDataFree = src->fDataFree;
  fDataSize = fDataTop;
  fDataTypesTop = src->fDataTypesTop;
  fDataTypes.assign(src->fDataTypes.begin(), src->fDataTypes.begin() + src->fDataTypesTop);
  // Keeps at least two slots allocated, also after copying an empty container.
  if (fDataTypes.size() < 2) fDataTypes.resize(2);
  fModified = false;
}

std::unique_ptr<TDataContainer> TDataContainer::Clone() const {
  std::unique_ptr<TDataContainer> copy = NewInstance();
  copy->Assign(this);
  return copy;
}

namespace {
void CopyValue(TDataContainer *Src, std::int32_t Id, TDataContainer *Dst, std::int32_t DstId) {
  // Picks the setter by the source's type, but a slot that exists in the target keeps its own type
  // and converts the value. CopyAsType further down forces the type instead.
  switch (Src->FindType(Id)) {
    case dvtInteger:
      Dst->SetInt(DstId, Src->GetInt(Id));
      break;
    case dvtInt64:
      Dst->SetInt64(DstId, Src->GetInt64(Id));
      break;
    case dvtBoolean:
      Dst->SetBool(DstId, Src->GetBool(Id));
      break;
    case dvtFloat:
      Dst->SetFloat(DstId, Src->GetFloat(Id));
      break;
    case dvtPointer:
      Dst->SetPtr(DstId, Src->GetPtr(Id));
      break;
    case dvtBinary: {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(Src->GetBinaryDataSize(Id)));
      if (!bytes.empty()) Src->GetBinaryData(Id, bytes.data(), static_cast<std::int32_t>(bytes.size()));
      Dst->SetBinaryData(DstId, bytes.data(), static_cast<std::int32_t>(bytes.size()));
      break;
    }
    case -1:
      break;
    // Both kinds of text travel as wide text, so an ANSI value arrives as a wide one in a new
    // slot.
    default:
      Dst->SetWStr(DstId, Src->GetWStr(Id));
      break;
  }
}
}  // namespace

void TDataContainer::CopyFrom(TDataContainer *ASource, std::int32_t AStart, std::int32_t AEnd, std::int32_t AOffset) {
  const TDCShareGuard shareGuard(*this, ASource);
  if (ASource == nullptr) return;
  // The IDs the source holds in the range, in ascending order.
  std::vector<std::int32_t> ids;
  // The IDs are collected before anything is copied, since source and target may be the same
  // container and CopyValue can add slots to it.
  for (int k = 0; k < ASource->SlotCount(); ++k) {
    std::int32_t id = ASource->GetIdxByN(k);
    if (id >= AStart && id <= AEnd) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  // Both ends of the range belong to it, and the offset is added to each ID: with an offset of
  // -10, ID 12 lands on 2.
  for (std::int32_t id : ids) CopyValue(ASource, id, this, id + AOffset);
}

void TDataContainer::CopyFrom(TDataContainer *ASource, const std::vector<std::int32_t> &Props) {
  const TDCShareGuard shareGuard(*this, ASource);
  if (ASource == nullptr) return;
  for (std::int32_t id : Props)
    if (ASource->HasIndex(id)) CopyValue(ASource, id, this, id);
}

namespace {
void CopyAsType(TDataContainer *Src, std::int32_t Id, int Type, TDataContainer *Dst, std::int32_t DstId) {
  // Set first, so that the value setter below meets a slot of the source's type and does not
  // convert into whatever the target held before. For binary and pointer values just this type is
  // carried over, without the value.
  Dst->SetType(DstId, Type);
  switch (Type) {
    case dvtAnsiString:
    case dvtWideString:
      Dst->SetWStr(DstId, Src->GetWStr(Id));
      break;
    case dvtInteger:
      Dst->SetInt(DstId, Src->GetInt(Id));
      break;
    case dvtInt64:
      Dst->SetInt64(DstId, Src->GetInt64(Id));
      break;
    case dvtBoolean:
      Dst->SetBool(DstId, Src->GetBool(Id));
      break;
    case dvtFloat:
      Dst->SetFloat(DstId, Src->GetFloat(Id));
      break;
    default:
      break;
  }
}
}  // namespace

void TDataContainer::LoadDC(TDataContainer *dc, std::int32_t StartOffset, std::int32_t EndOffset) {
  const TDCShareGuard shareGuard(*this, dc);
  if (dc == nullptr) return;
  for (int k = 0; k < fDataTypesTop; ++k) {
    const std::int32_t id = fDataTypes[static_cast<std::size_t>(k)].Index;
    if (id < StartOffset || id > EndOffset) continue;
    // Moves the range down to start at 0: with a StartOffset of 100, ID 105 becomes 5 in dc.
    // SaveDC is the way back.
    CopyAsType(this, id, fDataTypes[static_cast<std::size_t>(k)].T, dc, id - StartOffset);
  }
}

void TDataContainer::SaveDC(TDataContainer *dc, std::int32_t StartOffset, std::int32_t EndOffset) {
  const TDCShareGuard shareGuard(*this, dc);
  if (dc == nullptr) return;
  for (int k = 0; k < dc->SlotCount(); ++k) {
    const std::int32_t id = dc->GetIdxByN(k);
    // Added in 64 bits, as the sum of two large 32-bit numbers could overflow. IDs that would land
    // past EndOffset are left out, so they cannot overwrite values outside the range.
    if (static_cast<std::int64_t>(id) + StartOffset > EndOffset) continue;
    CopyAsType(dc, id, dc->SlotAt(k).T, this, id + StartOffset);
  }
}

// ---------------------------------------------------------------- comparing

namespace {
template <typename T>
int Order(T A, T B) {
  // Uses nothing but the less-than operator; values for which neither direction holds, NaN among
  // them, count as equal.
  return A < B ? -1 : (B < A ? 1 : 0);
}
}  // namespace

int TDataContainer::Compare(TDataContainer *AItem, std::int32_t AKey) {
  const TDCShareGuard shareGuard(*this, AItem);
  if (AItem == nullptr) return 1;
  const int own = FindType(AKey);
  const int other = AItem->FindType(AKey);
  // This container's type decides how both sides are read, and the other's type steps in when the
  // ID is missing here. Missing on both sides gives -1, which ends in the default with 0.
  switch (own >= 0 ? own : other) {
    case dvtAnsiString: {
      if (own == dvtAnsiString && other == dvtAnsiString) {
        std::string a = GetAStr(AKey);
        std::string b = AItem->GetAStr(AKey);
        // Compares the common length by collation first and lets the length decide a tie: ab
        // against abc is equal over two characters and then -1. If one side is empty, the length
        // alone decides.
        std::size_t n = std::min(a.size(), b.size());
        int c = n == 0 ? 0
                       : ContainerCompareText(ContainerAnsiToWide(std::string_view(a).substr(0, n)),
                                              ContainerAnsiToWide(std::string_view(b).substr(0, n)));
        return c != 0 ? c : Order(a.size(), b.size());
      }
      return ContainerCompareText(GetWStr(AKey), AItem->GetWStr(AKey));
    }
    case dvtWideString: {
      // Wide text is ordered by code unit, so case counts and B comes before a, unlike the
      // collated order used for ANSI values.
      int c = GetWStr(AKey).compare(AItem->GetWStr(AKey));
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case dvtInteger:
    case dvtInt64:
      return Order(GetInt64(AKey), AItem->GetInt64(AKey));
    case dvtFloat:
      return Order(GetFloat(AKey), AItem->GetFloat(AKey));
    case dvtBoolean:
      return Order(GetBool(AKey), AItem->GetBool(AKey));
    case dvtBinary:
      // Binary values are ordered by size alone; 0 does not mean that their bytes are the same.
      return Order(GetBinaryDataSize(AKey), AItem->GetBinaryDataSize(AKey));
    default:
      return 0;
  }
}

bool TDataContainer::EqualIdxValues(TDataContainer *dc, const std::vector<std::int32_t> &Idxs) {
  const TDCShareGuard shareGuard(*this, dc);
  if (dc == nullptr) return false;
  for (std::int32_t id : Idxs) {
    const int a = FindIdx(id);
    const int b = dc->FindIdx(id);
    // An ID missing on both sides counts as equal, one missing on a single side does not. Types
    // must match as well, so an integer 5 and a 64-bit 5 differ.
    if ((a < 0) != (b < 0)) return false;
    if (a < 0) continue;
    const TDCDataRec &ra = fDataTypes[static_cast<std::size_t>(a)];
    const TDCDataRec &rb = dc->fDataTypes[static_cast<std::size_t>(b)];
    if (ra.T != rb.T) return false;
    switch (ra.T) {
      case dvtAnsiString:
      case dvtWideString:
        if (GetWStr(id) != dc->GetWStr(id)) return false;
        break;
      case dvtInteger:
        if (GetInt(id) != dc->GetInt(id)) return false;
        break;
      case dvtInt64:
        if (GetInt64(id) != dc->GetInt64(id)) return false;
        break;
      case dvtBoolean:
        if (GetBool(id) != dc->GetBool(id)) return false;
        break;
      case dvtPointer:
        // Both the live address and the stored number must agree, since opaque pointers all have a
        // null address and differ just in the number.
        if (ra.LivePtr != rb.LivePtr || ra.Pos() != rb.Pos()) return false;
        break;
      case dvtFloat: {
        double x = GetFloat(id), y = dc->GetFloat(id);
        if (x < y || y < x) return false;
        break;
      }
      // Binary values end here and are reported as different without a look at their bytes, so
      // CompareDC is false for containers that hold one.
      default:
        return false;
    }
  }
  return true;
}

bool TDataContainer::CompareDC(TDataContainer *dc) {
  const TDCShareGuard shareGuard(*this, dc);
  if (dc == nullptr || dc->SlotCount() != SlotCount()) return false;
  std::vector<std::int32_t> ids;
  ids.reserve(static_cast<std::size_t>(fDataTypesTop));
  // With the same number of slots on both sides, and each ID standing once in a container, finding
  // all of these IDs in dc means that it holds no others.
  for (int k = 0; k < fDataTypesTop; ++k) ids.push_back(fDataTypes[static_cast<std::size_t>(k)].Index);
  return EqualIdxValues(dc, ids);
}

// -------------------------------------------------------------- object IDs

namespace {

struct TObjectIDTable {
  // Recursive, because GetDataByObjectID calls the provider while holding it, and that provider
  // may ask for or release an object ID on the same thread.
  std::recursive_mutex Lock;  // the object-ID table's own lock
  THashTable Table;
  std::int32_t Counter = 0;
};

TObjectIDTable &ObjectIDs() {
  // Allocated once and not deleted, so that providers destroyed late, during static destruction,
  // still find a valid lock and table.
  static auto *ids = new TObjectIDTable;
  return *ids;
}

TStartupRegistration gFinalizeHUtils(FinalizeHUtils, slmShutdown, 20040, u"FinalizeHUtils");

}  // namespace

std::int32_t TDataProvider::GetDataByID(std::int32_t, void *, std::int32_t) { return -1; }
std::int32_t TDataProvider::SetDataByID(std::int32_t, const void *, std::int32_t) { return -1; }

TDataProvider::~TDataProvider() {
  // A provider that was not given an ID has no entry to remove and skips the table and its lock.
  if (!fHasObjectID) return;
  // A provider that goes away must not stay reachable for plug-ins.
  TObjectIDTable &ids = ObjectIDs();
  std::lock_guard<std::recursive_mutex> lock(ids.Lock);
  for (int i; (i = ids.Table.IndexOfObject(this)) >= 0;) ids.Table.AtDelete(i, 1);
}

std::int32_t TDataProvider::GetObjectID() {
  TObjectIDTable &ids = ObjectIDs();
  std::lock_guard<std::recursive_mutex> lock(ids.Lock);
  // A provider keeps its ID for as long as it is registered; asking again returns the number under
  // which it stands in the table.
  if (fHasObjectID) {
    int i = ids.Table.IndexOfObject(this);
    if (i >= 0) return static_cast<std::int32_t>(ids.Table._GetHash(i));
  }
  // Added as unsigned so that the step after the largest number wraps to the negative range
  // instead of overflowing a signed value.
  ids.Counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(ids.Counter) + 1);
  // Keeps -999 to 999 out of use as object IDs. The first ID is 1000, and after a wrap the count
  // runs up through the negative numbers to -1000 and then starts at 1000 again.
  if (ids.Counter > -1000 && ids.Counter < 1000) ids.Counter = 1000;
  ids.Table.AddObject(this, static_cast<std::uint32_t>(ids.Counter));
  fHasObjectID = true;
  return ids.Counter;
}

void TDataProvider::ReleaseObjectID(std::int32_t ObjectID) {
  TObjectIDTable &ids = ObjectIDs();
  std::lock_guard<std::recursive_mutex> lock(ids.Lock);
  ids.Table.DeleteObject(this, static_cast<std::uint32_t>(ObjectID));
  // The flag follows the table and not the call: if an entry of this provider is still there, its
  // destructor must still remove it.
  if (ids.Table.IndexOfObject(this) < 0) fHasObjectID = false;
}

std::int32_t GetDataByObjectID(std::int32_t ObjectID, std::int32_t ID, void *B, std::int32_t BSize) {
  TObjectIDTable &ids = ObjectIDs();
  std::lock_guard<std::recursive_mutex> lock(ids.Lock);
  auto *provider = static_cast<TDataProvider *>(ids.Table.ObjectByHash(static_cast<std::uint32_t>(ObjectID)));
  if (provider == nullptr) return -1;
  // Runs with the lock held. A provider being destroyed on another thread waits in its destructor
  // for this lock, so its entry stays until the call has returned.
  return provider->GetDataByID(ID, B, BSize);
}

void FinalizeHUtils() {
  TObjectIDTable &ids = ObjectIDs();
  std::lock_guard<std::recursive_mutex> lock(ids.Lock);
  // The flags are cleared while the table still lists the providers; those that outlive this step
  // then skip the table in their destructors. GetObjectID would register a provider anew
  // afterwards.
  for (int i = 0; i < ids.Table.Count(); ++i)
    static_cast<TDataProvider *>(ids.Table._GetItem(i))->fHasObjectID = false;
  ids.Table.Clear();
}
