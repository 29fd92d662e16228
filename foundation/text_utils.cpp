/*
 * Supplies text routines for byte strings and UTF-16: replacing, searching, comparing, cutting
 * tokens, changing case, converting numbers, escaping and folding long lines. Many public
 * functions are thin pairs that hand both string kinds to one template in the unnamed namespace,
 * so a change there shows in both. Positions taken or returned by the Pos, Copy and NextToken
 * routines count from 1, with 0 for not found, while the templates mostly work from 0. Linguistic
 * comparison and general case mapping go through ICU under the default locale, with shortcuts for
 * ASCII text. The state that outlasts a call is a pair of collators and a random generator per
 * thread, plus one constant byte set.
 */
#include "foundation/text_utils.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/charsets.h"
#include "foundation/exceptions.h"
#include "platform/utf.h"

namespace {

// Indexed by a value of 0 to 15, so callers mask or shift before the lookup. The digits are upper
// case, while HexValue reads both cases back.
const char kHexDigits[] = "0123456789ABCDEF";

// High and low halves have separate ranges, so a pair can be recognised from its two units alone.
// Callers check both before combining them, because either half can stand alone in a damaged text.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Gives -1 for anything but an ASCII hex digit. Callers must test for it before shifting the
// result into a number.
int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

// ASCII digits only: digits of other scripts are refused, which lets callers subtract '0' from
// whatever passes.
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Cuts every code up to 32 from both ends, thus tabs and line ends as well as spaces. The second
// loop stops at b, so a text of nothing but blanks gives an empty result.
template <class Str>
Str TrimControls(const Str &s) {
  // A byte from 0x80 up is kept even where char is signed: the cast turns its negative value into
  // a very large one, not one below 32.
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<std::uint32_t>(s[b]) <= 32) ++b;
  while (e > b && static_cast<std::uint32_t>(s[e - 1]) <= 32) --e;
  return Str(s.substr(b, e - b));
}

// Unlike TrimControls this removes spaces alone; a tab or line end at the edge stays and also
// shields the spaces behind it.
template <class Str, class View>
Str TrimChar32(View s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == 32) ++b;
  while (e > b && s[e - 1] == 32) --e;
  return Str(s.substr(b, e - b));
}

// Position (0-based) of sub in s at or after from; npos when absent. An
// empty sub is never found.
template <class View>
std::size_t FindFrom(View sub, View s, std::size_t from) {
  // Refusing an empty sub matters to the replace loops: a hit of length zero would leave them at
  // the same place for ever.
  if (sub.empty() || from >= s.size()) return View::npos;
  return s.find(sub, from);
}

// Replaces from left to right without looking again at what it inserted: "aa" replaced by "a" in
// "aaaa" gives "aa", not "a". Returns false and leaves s alone when nothing matches.
template <class Str, class View>
bool ReplaceAllImpl(View oldText, View newText, Str &s) {
  if (oldText.empty() || s.empty()) return false;
  // A view into s itself, so s must stay unchanged until the last piece has been copied to out.
  View src(s);
  std::size_t hit = FindFrom(oldText, src, 0);
  if (hit == View::npos) return false;
  Str out;
  // Only an estimate to save reallocations; out still grows when many short hits become long ones.
  out.reserve(newText.size() > oldText.size() ? 2 * s.size() : s.size());
  std::size_t done = 0;
  while (hit != View::npos) {
    out.append(src.substr(done, hit - done));
    out.append(newText);
    done = hit + oldText.size();
    hit = FindFrom(oldText, src, done);
  }
  out.append(src.substr(done));
  s = std::move(out);
  return true;
}

// Simple (one to one) lower case of every code point; where a mapping would
// change the length the character is kept, so positions stay aligned.
std::u16string LowerCaseAligned(std::u16string_view s) {
  // Works on a copy of the same length and only overwrites units in place. ReplaceAllTextW relies
  // on this when it uses offsets from the lowered text in the original.
  std::u16string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    char16_t c = out[i];
    if (IsHighSurrogate(c) && i + 1 < out.size() && IsLowSurrogate(out[i + 1])) {
      // Joins the pair to a code point and later splits it again. D801 DC00 gives 0x10000 + (1 <<
      // 10) + 0 = 0x10400, whose lower case 0x10428 goes back as D801 DC28.
      UChar32 cp = 0x10000 + ((c - 0xD800) << 10) + (out[i + 1] - 0xDC00);
      UChar32 lower = u_tolower(cp);
      if (lower >= 0x10000) {
        lower -= 0x10000;
        out[i] = static_cast<char16_t>(0xD800 + (lower >> 10));
        out[i + 1] = static_cast<char16_t>(0xDC00 + (lower & 0x3FF));
      }
      // Steps over the low half, which has been handled together with its high half.
      ++i;
      continue;
    }
    UChar32 lower = u_tolower(c);
    if (lower < 0x10000) out[i] = static_cast<char16_t>(lower);
  }
  return out;
}

// Selects the direction in MapCase and MapAsciiCase, so both share one path for upper and lower
// case.
enum class TCaseMap { Upper, Lower };

// Whether ICU's case mapping of plain ASCII letters in the default locale is
// the ASCII one: not so in Turkish and Azeri, where "i" upper-cases to a
// dotted capital I and "I" lower-cases to a dotless i.
bool AsciiCaseIsPlain() {
  const char *loc = uloc_getDefault();
  // The character after the two letters must end the language part of the name. Otherwise a longer
  // language code that merely begins with the same letters would count as one of these two.
  return !(loc && (std::strncmp(loc, "tr", 2) == 0 || std::strncmp(loc, "az", 2) == 0) &&
           (loc[2] == '\0' || loc[2] == '_' || loc[2] == '-' || loc[2] == '@'));
}

// A search maps the text of every message it reads: both routines take
// eight characters at a time where the processor has SSE2, else four in a
// 64-bit word (unaligned loads through memcpy).
bool IsAsciiW(std::u16string_view s) {
  // ORs all characters together and tests the sum of their bits once at the end, so there is no
  // branch per character. An empty text counts as ASCII.
  std::size_t i = 0;
  std::uint64_t all = 0;
#if defined(__SSE2__)
  __m128i any = _mm_setzero_si128();
  for (; i + 8 <= s.size(); i += 8)
    any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.data() + i)));
  // Bit 7 or a bit of the high byte of any character.
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                        _mm_setzero_si128())) != 0xFFFF)
    return false;
#else
  for (; i + 4 <= s.size(); i += 4) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, sizeof w);
    all |= w;
  }
#endif
  for (; i < s.size(); ++i) all |= s[i];
  // The mask looks at bits 7 to 15 of each 16-bit lane. Characters of the tail are ORed into the
  // lowest lane, which the same mask covers.
  return (all & 0xFF80FF80FF80FF80ull) == 0;
}

// The case of the ASCII letters of s, which holds ASCII alone.
void MapAsciiCase(std::u16string &s, TCaseMap mode) {
  // The first letter of the range to change, thus the opposite case of the one wanted. The range
  // is the 26 letters from here.
  const char16_t first = mode == TCaseMap::Upper ? u'a' : u'A';
  std::size_t i = 0;
#if defined(__SSE2__)
  // Characters below 0x80 compare alike signed or not.
  const __m128i below = _mm_set1_epi16(static_cast<short>(first - 1));
  // Both bounds are exclusive. For Upper they are 0x60 and 0x7B, so exactly 0x61 to 0x7A match,
  // and flipping 0x20 turns 0x61 into 0x41.
  const __m128i above = _mm_set1_epi16(static_cast<short>(first + 26));
  const __m128i flip = _mm_set1_epi16(0x20);
  for (; i + 8 <= s.size(); i += 8) {
    auto *p = reinterpret_cast<__m128i *>(s.data() + i);
    const __m128i v = _mm_loadu_si128(p);
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi16(v, below), _mm_cmplt_epi16(v, above));
    _mm_storeu_si128(p, _mm_xor_si128(v, _mm_and_si128(letters, flip)));
  }
#else
  // In each 16-bit lane, adding 0x80 - first and 0x80 - (first + 26) to a
  // character below 0x80 sets bit 7 of the first sum and not of the second
  // just for the letters of the range; that bit shifted to 0x20 flips their case.
  const std::uint64_t lanes = 0x0001000100010001ull;
  // For first 'a' (0x61) the addends are 0x1F and 0x05. 'a' gives 0x80 and 0x66, so it is flipped;
  // '{' (0x7B) gives 0x9A and 0x80, so it is not. With characters below 0x80 no sum reaches 0x100,
  // so no lane carries into the next.
  const std::uint64_t toFirst = (0x80 - first) * lanes, pastLast = (0x80 - first - 26) * lanes;
  for (; i + 4 <= s.size(); i += 4) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, sizeof w);
    w ^= ((w + toFirst) & ~(w + pastLast) & (0x80 * lanes)) >> 2;
    std::memcpy(s.data() + i, &w, sizeof w);
  }
#endif
  // Handles the characters left over after the last full block, and the whole of a text shorter
  // than one block.
  for (; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= first && c < first + 26) s[i] = static_cast<char16_t>(c ^ 0x20);
  }
}

// Maps with ICU's full rules, so the result may differ in length from s. If ICU reports an error
// the text comes back unchanged.
std::u16string MapCase(std::u16string_view s, TCaseMap mode) {
  if (s.empty()) return {};
  // Texts of ASCII alone (most mail that is searched) map without ICU, which
  // gives the same answer for them far faster.
  if (IsAsciiW(s) && AsciiCaseIsPlain()) {
    std::u16string out(s);
    MapAsciiCase(out, mode);
    return out;
  }
  // ICU takes int32_t lengths; larger texts (and their mappings) stay as they are.
  if (s.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2)) return std::u16string(s);
  // Eight spare units let most growing mappings, such as sharp s to SS, succeed at the first
  // attempt.
  std::u16string out(s.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = mode == TCaseMap::Upper
                      ? u_strToUpper(out.data(), static_cast<int32_t>(out.size()), s.data(),
                                     static_cast<int32_t>(s.size()), nullptr, &err)
                      : u_strToLower(out.data(), static_cast<int32_t>(out.size()), s.data(),
                                     static_cast<int32_t>(s.size()), nullptr, &err);
    // On overflow ICU still answers the length it needs, so the second attempt gets a buffer of
    // exactly that size.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(len), u'\0');
      continue;
    }
    // A result that fills the buffer exactly has no room for a terminator; ICU reports this as a
    // warning, which U_FAILURE does not count, so the result is accepted.
    if (U_FAILURE(err)) return std::u16string(s);
    out.resize(static_cast<std::size_t>(len));
    return out;
  }
  return std::u16string(s);
}

// The user's collators, one per strength and thread (collators are not
// thread-safe for use, and expensive to open).
struct TCollatorCloser {
  // Runs when the thread ends and its thread_local slots are destroyed, so callers of UserCollator
  // must not close the collator themselves.
  void operator()(UCollator *c) const { ucol_close(c); }
};
using TCollatorPtr = std::unique_ptr<UCollator, TCollatorCloser>;

// Opens the collator at the first use on this thread and keeps it. A later change of the default
// locale therefore does not reach a slot already filled. The pointer belongs to the slot and must
// stay on this thread; it is null when even the root collator cannot be opened, and the next call
// then tries again.
UCollator *UserCollator(bool ignoreCase) {
  thread_local TCollatorPtr collators[2];
  TCollatorPtr &slot = collators[ignoreCase ? 1 : 0];
  if (!slot) {
    // The POSIX locale ("C") orders by code point and keeps case apart even
    // at secondary strength; it stands for no preference, so the root order serves.
    const char *locale = uloc_getDefault();
    // A variant too long for this buffer makes ICU report an error, and the locale is then used as
    // it is.
    char variant[16] = "";
    UErrorCode err = U_ZERO_ERROR;
    uloc_getVariant(locale, variant, sizeof variant, &err);
    if (U_SUCCESS(err) && std::strcmp(variant, "POSIX") == 0) locale = "";
    err = U_ZERO_ERROR;
    UCollator *c = ucol_open(locale, &err);
    if (U_FAILURE(err)) {
      if (c) ucol_close(c);
      err = U_ZERO_ERROR;
      c = ucol_open("", &err);
    }
    // Secondary strength drops the differences of case but keeps those of accents. The slot for
    // exact comparison stays at the strength its locale sets.
    if (c && ignoreCase) ucol_setStrength(c, UCOL_SECONDARY);
    slot.reset(c);
  }
  return slot.get();
}

// Reduces every outcome to -1, 0 or 1. Being linguistic, the order is not that of the code units.
int Collate(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  UCollator *c = UserCollator(ignoreCase);
  // Without a collator the order falls back to code units, and then ignoreCase has no effect.
  // CompareTextSortKeyW has a matching fallback, and the two must change together.
  if (!c) return a < b ? -1 : (a == b ? 0 : 1);
  // ICU takes int32_t lengths; texts of 2 GB are compared by their prefixes.
  auto clip = [](std::size_t n) {
    return static_cast<int32_t>(std::min<std::size_t>(n, std::numeric_limits<int32_t>::max()));
  };
  UCollationResult r = ucol_strcoll(c, a.data(), clip(a.size()), b.data(), clip(b.size()));
  return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

// Moves the text before the first delim from s to token and drops the delim. True means that this
// was the last token; false means that a delim was cut, or that s was empty. "a;b" gives "a" with
// false, then "b" with true. "a;" gives "a" with false and leaves s empty, so the next call
// returns false with an empty token. token and s must be different strings, as token is cleared
// first.
template <class Str, class View, class Ch>
bool CutTokenImpl(Str &s, Str &token, Ch delim) {
  token.clear();
  if (s.empty()) return false;
  // With a space as delimiter the rest is trimmed at each call, so a run of spaces counts as one:
  // "a  b" gives "a", then "b". The trim also takes control characters at the ends.
  if (delim == Ch(' ') && s.find(Ch(' ')) != Str::npos) s = TrimControls(s);
  std::size_t p = s.find(delim);
  if (p == Str::npos) {
    token.swap(s);
    s.clear();
    return true;
  }
  token = s.substr(0, p);
  s.erase(0, p + 1);
  return false;
}

// Skips delimiters, then takes characters up to the next one. pos counts from 1 and ends on the
// delimiter after the token: in "a, b" with the set ", " it goes from 1 to 2 and token is "a"; the
// next call skips both delimiters, gives "b" and sets pos to 5. An empty token means that the text
// is used up.
template <class Str, class View>
void NextTokenBySetImpl(View s, std::size_t &pos, View delimSet, Str &token) {
  token.clear();
  if (pos < 1) pos = 1;
  std::size_t i = pos - 1;
  auto isDelim = [&](std::size_t k) { return delimSet.find(s[k]) != View::npos; };
  while (i < s.size() && isDelim(i)) ++i;
  std::size_t start = i;
  while (i < s.size() && !isDelim(i)) ++i;
  // A pos beyond the end leaves start past s.size(), where substr would throw; the clamp turns
  // this into an empty token.
  token = Str(s.substr(std::min(start, s.size()), i - std::min(start, s.size())));
  pos = i + 1;
}

// Removes any run of CR and LF at the end, in whatever order. A space or tab behind them ends the
// run at once, so nothing is removed then.
template <class Str, class View>
Str TrimTrailingLineBreaksImpl(View s) {
  std::size_t e = s.size();
  while (e > 0 && (s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return Str(s.substr(0, e));
}

template <class Str, class View>
Str LineBreaksToSpacesImpl(View s) {
  Str out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = s[i];
    if (c == '\r' || c == '\n') {
      out.push_back(' ');
      // Two different break characters in a row, CR LF or LF CR, become one space, while two equal
      // ones become two. "a\r\n\r\nb" thus gets two spaces, one for each line end.
      if (i + 1 < s.size() && (s[i + 1] == '\r' || s[i + 1] == '\n') && s[i + 1] != c) ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Fills up to the next multiple of tabWidth, counted in output units from the start of the text;
// line breaks do not restart the count. With width 4, "ab\tc" gets 4 - 2 = 2 spaces, and a tab
// already at a multiple of 4 gets four.
template <class Str, class View>
Str ExpandTabsImpl(View s, int tabWidth) {
  if (s.find('\t') == View::npos) return Str(s);
  // A width below 1 becomes 1, which avoids a division by zero and turns each tab into one space.
  std::size_t width = tabWidth < 1 ? 1 : static_cast<std::size_t>(tabWidth);
  Str out;
  out.reserve(s.size() + 16);
  for (auto c : s) {
    if (c == '\t') {
      std::size_t n = width - out.size() % width;
      out.append(n, ' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The result has exactly width characters: "7" at width 3 becomes "007", while "12345" keeps only
// its leading "123". A width of zero or less gives an empty text.
std::string ZeroPad(std::string digits, int width) {
  if (width <= 0) return {};
  std::size_t w = static_cast<std::size_t>(width);
  if (digits.size() < w) digits.insert(0, w - digits.size(), '0');
  digits.resize(w);
  return digits;
}

// Widens but does not cut: a number longer than width is returned whole.
std::string SpacePad(std::string digits, int width) {
  if (width > 0 && digits.size() < static_cast<std::size_t>(width))
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
  return digits;
}

// Writes the lowest digits from right to left and drops higher ones that do not fit; 0x1234 with 3
// digits gives "234". digits must not be negative, as it becomes the size of the string.
std::string HexOf(std::uint64_t n, int digits) {
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kHexDigits[n & 15];
    n >>= 4;
  }
  return out;
}

// Returns a 64-bit value so that the whole unsigned 32-bit range fits beside a def such as -1.
template <class View>
std::int64_t StrToUIntDefImpl(View s, std::int64_t def) {
  // Ten digits cannot overflow the 64-bit sum, so the range is tested once at the end. Leading
  // zeros count towards the ten: eleven characters give def even when the value is small.
  if (s.empty() || s.size() > 10) return def;
  std::uint64_t v = 0;
  for (auto c : s) {
    if (!IsDigit(static_cast<char32_t>(c))) return def;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 4294967295ULL) return def;
  return static_cast<std::int64_t>(v);
}

template <class View>
bool TryHexToIntImpl(View s, std::int32_t &value) {
  // The value on failure. "FFFFFFFF" also gives -1, but with true, so only the return value tells
  // the two apart.
  value = -1;
  if (s.empty()) return false;
  // Leading zeros do not count towards the eight digits, and the loop leaves the last character in
  // place so that "0" is still a number. "0000000012" is read as 0x12.
  std::size_t b = 0;
  while (b + 1 < s.size() && s[b] == '0') ++b;
  if (s.size() - b > 8) return false;
  std::uint32_t v = 0;
  for (std::size_t i = b; i < s.size(); ++i) {
    int d = HexValue(static_cast<char32_t>(s[i]));
    if (d < 0) return false;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  value = static_cast<std::int32_t>(v);
  return true;
}

// The set holds the control characters, the space, both quotes, '=' and the backslash. The
// backslash must be in it: left as it is before two hex digits, UnescapeHexA would take it for an
// escape.
const TByteSet &SpecialBytes() {
  static const TByteSet set = [] {
    TByteSet s;
    for (int b = 0; b <= 32; ++b) s.set(static_cast<std::size_t>(b));
    for (unsigned char b : {'"', '\'', '=', '\\'}) s.set(b);
    return s;
  }();
  return set;
}

// A character reference for the code point at s[i]; a surrogate pair gives
// one reference for its code point (i then moves past the pair), a lone
// surrogate the reference of U+FFFD.
void AppendCharRef(std::string &out, std::u16string_view s, std::size_t &i) {
  char32_t cp = s[i];
  if (IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written with five digits.
    cp = 0x10000 + ((static_cast<char32_t>(s[i]) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    ++i;
  } else if (IsHighSurrogate(s[i]) || IsLowSurrogate(s[i])) {
    cp = 0xFFFD;
  }
  out += "&#x";
  // At least four digits, and five or six only when the code point needs them, so HexOf cuts
  // nothing off.
  out += HexOf(cp, cp > 0xFFFF ? (cp > 0xFFFFF ? 6 : 5) : 4);
  out += ';';
}

bool InSet(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// True when line[from..to] holds a byte outside set.
bool HasOtherThan(std::string_view line, std::size_t from, std::size_t to, std::string_view set) {
  for (std::size_t i = from; i <= to && i < line.size(); ++i)
    if (!InSet(line[i], set)) return true;
  return false;
}

bool IsNameSeparator(char16_t c) { return c == u' ' || c == u',' || c == u'.' || c == u'_'; }
// The separators without the comma. SplitPersonName skips these first, since a comma found after
// them decides the order of the name.
bool IsSoftSeparator(char16_t c) { return c == u' ' || c == u'.' || c == u'_'; }

// One generator per thread, seeded at its first use, so that calls need no lock.
std::mt19937 &Random() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return generator;
}

// Both bounds of the distribution are inclusive, hence limit - 1. limit must be at least 1: for 0
// the subtraction wraps to 4294967295.
std::uint32_t RandomBelow(std::uint32_t limit) {
  return std::uniform_int_distribution<std::uint32_t>(0, limit - 1)(Random());
}

}  // namespace

// ---- Quoting, concatenation and replacement

std::string QuoteBackslashA(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (char c : s) {
    // The backslash is escaped along with the quote; otherwise one at the end of s would swallow
    // the closing quote.
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string AppendIfNotEmptyA(std::string_view s, std::string_view suffix) {
  // An empty s stays empty, so a separator passed as suffix does not appear on its own.
  if (s.empty()) return {};
  std::string out(s);
  out += suffix;
  return out;
}

std::string PrependIfNotEmptyA(std::string_view s, std::string_view prefix) {
  if (s.empty()) return {};
  std::string out(prefix);
  out += s;
  return out;
}

bool ReplaceAllA(std::string_view oldText, std::string_view newText, std::string &s) {
  return ReplaceAllImpl<std::string, std::string_view>(oldText, newText, s);
}

bool ReplaceAllW(std::u16string_view oldText, std::u16string_view newText, std::u16string &s) {
  return ReplaceAllImpl<std::u16string, std::u16string_view>(oldText, newText, s);
}

bool ReplaceAllTextW(std::u16string_view oldText, std::u16string_view newText, std::u16string &s) {
  if (oldText.empty() || s.empty()) return false;
  // The search runs on lowered copies, but the output is cut from s, so untouched text keeps its
  // case. This needs offsets that agree in both, which LowerCaseAligned gives and LowerCaseW does
  // not. Replacing "AB" by "x" in "Cab" gives "Cx".
  std::u16string lowS = LowerCaseAligned(s);
  std::u16string lowOld = LowerCaseAligned(oldText);
  std::u16string_view low(lowS), lowOldView(lowOld);
  std::size_t hit = FindFrom(lowOldView, low, 0);
  if (hit == std::u16string_view::npos) return false;
  std::u16string out;
  out.reserve(s.size());
  std::size_t done = 0;
  while (hit != std::u16string_view::npos) {
    out.append(s, done, hit - done);
    out.append(newText);
    done = hit + lowOld.size();
    hit = FindFrom(lowOldView, low, done);
  }
  out.append(s, done, std::u16string::npos);
  s = std::move(out);
  return true;
}

std::u16string EscapeAmpersands(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char16_t c : s) {
    out.push_back(c);
    if (c == u'&') out.push_back(u'&');
  }
  return out;
}

std::u16string QuoteAmpersands(std::u16string_view s) {
  if (s.find(u'&') == std::u16string_view::npos) return std::u16string(s);
  std::u16string out;
  out.reserve(s.size() + 4);
  for (char16_t c : s) {
    if (c == u'&' || c == u'\x0001') out += u"&&";
    else out.push_back(c);
  }
  return out;
}

// Quotes only where a line break, quote, comma, backslash or a space at either end calls for it,
// and doubles the quotes inside. Line breaks are converted in the quoting path alone, which misses
// none, since a CR or LF already calls for quotes.
std::string CsvQuoteA(std::string_view s, bool convertLineBreaks) {
  bool needs = s.find_first_of("\n\r\",\\") != std::string_view::npos ||
               (!s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!needs) return std::string(s);
  std::string out;
  out.reserve(s.size() + 4);
  out.push_back('"');
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      out += "\"\"";
    } else if (convertLineBreaks && c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// ---- Searching and comparing

std::size_t PosA(std::string_view sub, std::string_view s) {
  std::size_t p = FindFrom(sub, s, 0);
  return p == std::string_view::npos ? 0 : p + 1;
}

std::size_t PosCharA(char ch, std::string_view s) {
  std::size_t p = s.find(ch);
  return p == std::string_view::npos ? 0 : p + 1;
}

std::size_t PosCharW(char16_t ch, std::u16string_view s) {
  std::size_t p = s.find(ch);
  return p == std::u16string_view::npos ? 0 : p + 1;
}

// A start below 1 counts as 1. The result counts from the beginning of s, not from start.
std::size_t PosFromA(std::string_view sub, std::string_view s, std::ptrdiff_t start) {
  std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
  std::size_t p = FindFrom(sub, s, from);
  return p == std::string_view::npos ? 0 : p + 1;
}

std::size_t PosFromW(std::u16string_view sub, std::u16string_view s, std::ptrdiff_t start) {
  std::size_t st = start < 1 ? 1 : static_cast<std::size_t>(start);
  // The first test keeps the subtraction in the second from wrapping below zero.
  if (st - 1 > s.size() || sub.size() > s.size() - (st - 1)) return 0;
  // Unlike PosFromA, an empty sub is found at start itself, up to one past the end: in "abc" a
  // start of 4 gives 4, and 5 gives 0.
  if (sub.empty()) return st;
  std::size_t p = FindFrom(sub, s, st - 1);
  return p == std::u16string_view::npos ? 0 : p + 1;
}

// Compares the collation of the first prefix.size() bytes of s with prefix, so both sides have the
// same number of bytes unless s is shorter.
bool StartsTextA(std::string_view s, std::string_view prefix) {
  return CompareTextA(s.substr(0, prefix.size()), prefix) == 0;
}

bool StartsTextRawA(std::string_view s, std::string_view prefix) { return StartsTextA(s, prefix); }

bool StartsTextW(std::u16string_view s, std::u16string_view prefix) {
  return CompareTextW(s.substr(0, prefix.size()), prefix) == 0;
}

// Takes the prefix first, the reverse of StartsTextA, and compares bytes exactly. An empty prefix
// matches every text.
bool StartsStrA(std::string_view prefix, std::string_view s) { return s.substr(0, prefix.size()) == prefix; }

bool StartsStrW(std::u16string_view prefix, std::u16string_view s) {
  return s.substr(0, prefix.size()) == prefix;
}

bool EndsStrW(std::u16string_view s, std::u16string_view suffix) {
  // An empty suffix gives false, unlike the empty prefix in StartsStrW.
  if (s.empty() || suffix.empty() || suffix.size() > s.size()) return false;
  return s.substr(s.size() - suffix.size()) == suffix;
}

int CompareTextA(std::string_view a, std::string_view b) {
  // Both texts are decoded from the ANSI code page first, so bytes above 127 compare as the
  // characters they stand for there.
  return Collate(CodePageToUnicode(a, CP_ACP), CodePageToUnicode(b, CP_ACP), true);
}

int CompareTextW(std::u16string_view a, std::u16string_view b) { return Collate(a, b, true); }

int CompareStrW(std::u16string_view a, std::u16string_view b) { return Collate(a, b, false); }

// Builds a key whose plain byte comparison orders like CompareTextW, which pays off when a text is
// compared many times. Keys are only comparable with keys from the same collator. Every key ends
// in a 0 byte.
std::string CompareTextSortKeyW(std::u16string_view s) {
  UCollator *c = UserCollator(true);
  const int32_t len = static_cast<int32_t>(std::min<std::size_t>(s.size(), std::numeric_limits<int32_t>::max()));
  std::string key;
  if (!c) {
    // Without a collator CompareTextW orders by code units: big-endian units
    // shifted by one keep that order and stay free of 0 bytes only when
    // written as three bytes each (0x01 prefix for the high byte 0).
    for (char16_t ch : s.substr(0, static_cast<std::size_t>(len))) {
      // Splits the unit into 2, 7 and 7 bits and adds 1 to each part: 'A' (0x0041) becomes 01 01
      // 42. The first byte runs from 1 to 4 and the others from 1 to 128.
      key.push_back(static_cast<char>(1 + (ch >> 14)));
      key.push_back(static_cast<char>(1 + ((ch >> 7) & 0x7F)));
      key.push_back(static_cast<char>(1 + (ch & 0x7F)));
    }
    key.push_back('\0');
    return key;
  }
  key.resize(static_cast<std::size_t>(len) * 4 + 16);
  int32_t need = ucol_getSortKey(c, s.data(), len, reinterpret_cast<uint8_t *>(key.data()),
                                 static_cast<int32_t>(key.size()));
  // ICU answers the full length even when the key did not fit, and the partial key is useless, so
  // it is built again at that size.
  if (need > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(need));
    need = ucol_getSortKey(c, s.data(), len, reinterpret_cast<uint8_t *>(key.data()), need);
  }
  // The length ICU answers counts the terminating 0 byte.
  key.resize(need > 0 ? static_cast<std::size_t>(need) : 0);
  // An empty answer still becomes a key of a single 0 byte, which keeps the rule that every key is
  // terminated.
  if (key.empty() || key.back() != '\0') key.push_back('\0');
  return key;
}

const char16_t *WStrScanChar(const char16_t *p, char16_t ch) {
  if (!p) return nullptr;
  for (;; ++p) {
    // This test comes before the one for the end, so a ch of 0 finds the terminator.
    // WStrScanCharLast stops at the terminator and gives nullptr in that case.
    if (*p == ch) return p;
    if (*p == 0) return nullptr;
  }
}

const char16_t *WStrScanCharLast(const char16_t *p, char16_t ch) {
  if (!p) return nullptr;
  const char16_t *last = nullptr;
  for (; *p; ++p)
    if (*p == ch) last = p;
  return last;
}

// ---- Tokens, trimming and line breaks

bool CutTokenW(std::u16string &s, std::u16string &token, char16_t delim) {
  return CutTokenImpl<std::u16string, std::u16string_view>(s, token, delim);
}

bool CutTokenA(std::string &s, std::string &token, char delim) {
  return CutTokenImpl<std::string, std::string_view>(s, token, delim);
}

void NextTokenBySetA(std::string_view s, std::size_t &pos, std::string_view delimSet, std::string &token) {
  NextTokenBySetImpl<std::string, std::string_view>(s, pos, delimSet, token);
}

void NextTokenBySetW(std::u16string_view s, std::size_t &pos, std::u16string_view delimSet,
                     std::u16string &token) {
  NextTokenBySetImpl<std::u16string, std::u16string_view>(s, pos, delimSet, token);
}

std::string TrimA(std::string_view s) { return TrimControls(std::string(s)); }

// The template works on the view here, so the outer constructor makes the only copy of the
// characters.
std::u16string TrimW(std::u16string_view s) { return std::u16string(TrimControls(s)); }

std::string TrimSpacesA(std::string_view s) { return TrimChar32<std::string>(s); }

std::u16string TrimSpacesW(std::u16string_view s) { return TrimChar32<std::u16string>(s); }

std::string TrimTrailingLineBreaks(std::string_view s) {
  return TrimTrailingLineBreaksImpl<std::string>(s);
}

std::u16string TrimTrailingLineBreaks(std::u16string_view s) {
  return TrimTrailingLineBreaksImpl<std::u16string>(s);
}

std::string LineBreaksToSpacesA(std::string_view s) { return LineBreaksToSpacesImpl<std::string>(s); }

std::u16string LineBreaksToSpacesW(std::u16string_view s) {
  return LineBreaksToSpacesImpl<std::u16string>(s);
}

std::string LineBreaksToSpacesTrimA(std::string_view s) { return TrimA(LineBreaksToSpacesA(s)); }

// Turns CR LF, a lone CR and a lone LF into one kind of line break: CR LF for mode 1, LF for any
// other mode. LF CR counts as two breaks, unlike in LineBreaksToSpacesImpl.
std::string AdjustLineBreaksMbcs(std::string_view s, int mode) {
  const char *lineBreak = mode == 1 ? "\r\n" : "\n";
  std::string out;
  out.reserve(s.size() + s.size() / 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // Tested first so that the byte after a lead byte is copied with it and not examined as a
    // character of its own. A lead byte at the very end is copied alone.
    if (IsDBCSLeadByte(static_cast<unsigned char>(c))) {
      out.push_back(c);
      if (i + 1 < s.size()) out.push_back(s[++i]);
    } else if (c == '\r') {
      out += lineBreak;
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += lineBreak;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Each bracket goes independently, so "<a" gives "a". The second trim takes the blanks inside the
// brackets: "< a >" also gives "a". A single "<" stays, as the text must be longer than one
// character.
std::string StripAngleBracketsA(std::string_view s) {
  std::string t = TrimA(s);
  if (t.size() > 1) {
    if (t.front() == '<') t.erase(0, 1);
    if (!t.empty() && t.back() == '>') t.pop_back();
  }
  return TrimA(t);
}

std::string ExpandTabsA(std::string_view s, int tabWidth) { return ExpandTabsImpl<std::string>(s, tabWidth); }

std::u16string ExpandTabsW(std::u16string_view s, int tabWidth) {
  return ExpandTabsImpl<std::u16string>(s, tabWidth);
}

// ---- Case

std::string UpperCaseAsciiA(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string LowerCaseAsciiA(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

char16_t UpCaseAsciiChar(char16_t ch) { return ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - 32) : ch; }

std::u16string UpperCaseW(std::u16string_view s) { return MapCase(s, TCaseMap::Upper); }

std::u16string LowerCaseW(std::u16string_view s) { return MapCase(s, TCaseMap::Lower); }

// Gives a result of the same length as s, so offsets stay valid in both; UpperCaseW does not
// promise this. Sharp s therefore stays here, where UpperCaseW writes SS.
std::u16string UpperCaseOneToOneW(std::u16string_view s) {
  std::u16string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char16_t c = out[i];
    if (IsHighSurrogate(c) && i + 1 < out.size() && IsLowSurrogate(out[i + 1])) {
      const UChar32 cp = 0x10000 + ((static_cast<UChar32>(c) - 0xD800) << 10) + (out[i + 1] - 0xDC00);
      const UChar32 up = u_toupper(cp);
      if (up >= 0x10000) {  // a character of the same length only
        out[i] = static_cast<char16_t>(0xD800 + ((up - 0x10000) >> 10));
        out[i + 1] = static_cast<char16_t>(0xDC00 + ((up - 0x10000) & 0x3FF));
      }
      ++i;
      continue;
    }
    const UChar32 up = u_toupper(c);
    if (up < 0x10000) out[i] = static_cast<char16_t>(up);
  }
  return out;
}

std::u16string CapitalizeFirstW(std::u16string_view s) {
  if (s.empty()) return {};
  // A surrogate pair counts as one first character; mapping its high half alone would change
  // nothing. The mapping may lengthen the text, and the rest is appended unchanged.
  std::size_t firstLen = IsHighSurrogate(s[0]) && s.size() > 1 && IsLowSurrogate(s[1]) ? 2 : 1;
  std::u16string out = UpperCaseW(s.substr(0, firstLen));
  out.append(s.substr(firstLen));
  return out;
}

char16_t SwapCaseCharW(char16_t ch) {
  // Lower case is tried first: a character that changes was upper case. Otherwise its upper case
  // is taken, which for a character without case is the character itself.
  UChar32 lower = u_tolower(ch);
  if (lower != ch && lower < 0x10000) return static_cast<char16_t>(lower);
  UChar32 upper = u_toupper(ch);
  return upper < 0x10000 ? static_cast<char16_t>(upper) : ch;
}

std::u16string SwapCaseW(std::u16string_view s) {
  std::u16string upper = UpperCaseW(s);
  std::u16string lower = LowerCaseW(s);
  std::u16string out(s);
  // Units can be compared by index only when neither mapping changed the length. For "aB1" the
  // mappings are "AB1" and "ab1": 'a' differs from its upper form and takes it, 'B' equals it and
  // takes the lower one, and '1' is the same in both. Otherwise each unit is swapped on its own.
  if (upper.size() == s.size() && lower.size() == s.size()) {
    for (std::size_t i = 0; i < s.size(); ++i) out[i] = s[i] == upper[i] ? lower[i] : upper[i];
  } else {
    for (char16_t &c : out) c = SwapCaseCharW(c);
  }
  return out;
}

// ---- Copies

std::string CopyFromPosA(std::string_view s, std::ptrdiff_t pos) {
  // Below 1 means the whole text. A position past the end gives an empty text, where substr alone
  // could throw.
  std::size_t from = pos < 1 ? 0 : static_cast<std::size_t>(pos - 1);
  return from >= s.size() ? std::string() : std::string(s.substr(from));
}

std::u16string CopyFromPosW(std::u16string_view s, std::ptrdiff_t pos) {
  std::size_t from = pos < 1 ? 0 : static_cast<std::size_t>(pos - 1);
  return from >= s.size() ? std::u16string() : std::u16string(s.substr(from));
}

// Building from pointer and length gives the copy its own characters and keeps any 0 bytes within
// the text.
std::string UniqueCopyA(const std::string &s) { return std::string(s.data(), s.size()); }

std::u16string UniqueCopyW(const std::u16string &s) { return std::u16string(s.data(), s.size()); }

std::u16string PWideToStr(const char16_t *p, std::ptrdiff_t len) {
  if (!p) return {};
  // A negative len means that p ends in a 0 unit. With any other len exactly that many units are
  // read, zeros included, so p must have them.
  if (len < 0) return std::u16string(p);
  return std::u16string(p, static_cast<std::size_t>(len));
}

std::string StringOfCharA(char ch, std::ptrdiff_t n) {
  return n < 1 ? std::string() : std::string(static_cast<std::size_t>(n), ch);
}

// ---- Numbers to text

std::string IntToStrA(std::int32_t n) { return std::to_string(n); }

std::u16string IntToStrW(std::int32_t n) { return WidenBytes(std::to_string(n)); }

std::string UIntToStrA(std::uint32_t n) { return std::to_string(n); }

std::string Int64ToStrA(std::int64_t n) { return std::to_string(n); }

std::string IntToStrZeroPadA(std::int32_t n, int width) { return ZeroPad(std::to_string(n), width); }

std::u16string IntToStrZeroPadW(std::int32_t n, int width) { return WidenBytes(IntToStrZeroPadA(n, width)); }

std::string IntToStrWidthA(std::int32_t n, int width) { return SpacePad(std::to_string(n), width); }

std::string Int64ToStrWidthA(std::int64_t n, int width) { return SpacePad(std::to_string(n), width); }

std::string ByteToHexA(std::uint8_t b) { return HexOf(b, 2); }

std::u16string ByteToHexW(std::uint8_t b) { return WidenBytes(HexOf(b, 2)); }

std::string Hex3A(std::uint32_t n) { return HexOf(n & 0xFFF, 3); }

std::string WordToHexA(std::uint16_t n) { return HexOf(n, 4); }

std::string IntToHex8A(std::uint32_t n) { return HexOf(n, 8); }

std::u16string IntToHex8W(std::uint32_t n) { return WidenBytes(HexOf(n, 8)); }

std::string Int64ToHex16A(std::uint64_t n) { return HexOf(n, 16); }

std::string IntToHexA(std::uint32_t n, int digits) {
  int needed = 1;
  // Counts the digits n needs: 0x1F0 leaves 0x1F, then 1, which makes three. Raising digits to
  // this count means that no part of n is lost, and 64 caps the padding.
  for (std::uint32_t v = n >> 4; v; v >>= 4) ++needed;
  return HexOf(n, std::clamp(digits, needed, 64));
}

std::string BytesToHexA(std::string_view s) {
  std::string out;
  out.reserve(2 * s.size());
  // The bytes must be unsigned: a negative char would give a negative index into kHexDigits.
  for (unsigned char b : s) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 15]);
  }
  return out;
}

// ---- Text to numbers

bool TryDigitsToInt64A(std::string_view s, std::int64_t &value) {
  value = 0;
  // Eighteen digits stay below the limit of a signed 64-bit number, so the loop needs no overflow
  // test. Leading zeros count, and a sign is refused.
  if (s.empty() || s.size() > 18) return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (!IsDigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

std::int64_t StrToUIntDefA(std::string_view s, std::int64_t def) { return StrToUIntDefImpl(s, def); }

std::int64_t StrToUIntDefW(std::u16string_view s, std::int64_t def) { return StrToUIntDefImpl(s, def); }

std::int64_t StrToInt64DefA(std::string_view s, std::int64_t def) {
  if (s.empty()) return def;
  // A leading '$' marks hex: "$FF" gives 255. It must be the first character, so "-$FF" fails as
  // decimal text.
  if (s[0] == '$') return HexToInt64DefA(s.substr(1), def);
  bool negative = s[0] == '-';
  std::string_view digits = negative ? s.substr(1) : s;
  if (digits.empty()) return def;
  // Accumulate the magnitude unsigned; 9223372036854775808 fits only negated.
  const std::uint64_t limit =
      negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
               : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t v = 0;
  for (char c : digits) {
    if (!IsDigit(static_cast<unsigned char>(c))) return def;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Asks whether v * 10 + d would pass limit without computing it. For the positive limit and v
    // = 922337203685477580, a d of 8 gives (limit - 8) / 10 = 922337203685477579, so the number is
    // refused; with a minus sign limit is one higher and it fits.
    if (v > (limit - d) / 10) return def;
    v = v * 10 + d;
  }
  // The magnitude of the lowest value has no positive counterpart in int64, so that value is
  // returned directly and not made by negation.
  if (negative) return v == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
  return static_cast<std::int64_t>(v);
}

std::int64_t HexToInt64DefA(std::string_view s, std::int64_t def) {
  if (s.empty()) return def;
  std::uint64_t v = 0;
  int significant = 0;
  for (char c : s) {
    int d = HexValue(static_cast<unsigned char>(c));
    if (d < 0) return def;
    // Counting starts at the first digit other than zero, so leading zeros are free and 16 digits
    // fill all 64 bits. Sixteen F therefore give -1.
    if (significant > 0 || d != 0) ++significant;
    if (significant > 16) return def;
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  return static_cast<std::int64_t>(v);
}

bool TryHexToIntA(std::string_view s, std::int32_t &value) { return TryHexToIntImpl(s, value); }

bool TryHexToIntW(std::u16string_view s, std::int32_t &value) { return TryHexToIntImpl(s, value); }

// Returns -1 for bad text as well as for "FFFFFFFF"; a caller that must tell them apart needs
// TryHexToIntA, which sets v in either case.
std::int32_t HexToIntA(std::string_view s) {
  std::int32_t v;
  TryHexToIntA(s, v);
  return v;
}

int HexDigitValueW(char16_t ch) { return HexValue(ch); }

// A character that is no hex digit counts as 0, so 'G' and '5' give 5. The unescape routines check
// both characters before they call this.
std::uint8_t HexCharsToByteA(char hi, char lo) {
  int h = HexValue(static_cast<unsigned char>(hi)), l = HexValue(static_cast<unsigned char>(lo));
  return static_cast<std::uint8_t>((h < 0 ? 0 : h) * 16 + (l < 0 ? 0 : l));
}

std::uint8_t HexCharsToByteW(char16_t hi, char16_t lo) {
  int h = HexValue(hi), l = HexValue(lo);
  return static_cast<std::uint8_t>((h < 0 ? 0 : h) * 16 + (l < 0 ? 0 : l));
}

bool IsDigitsW(std::u16string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char16_t c) { return IsDigit(c); });
}

// Gives 0 for a text that is empty or not all digits, and -1 for digits too long or too large for
// an unsigned 32-bit number.
std::int64_t DigitsToIntW(std::u16string_view s) { return IsDigitsW(s) ? StrToUIntDefW(s, -1) : 0; }

// ---- Escapes

std::string EscapeCharsHexA(std::string_view s, const TByteSet &chars) {
  std::string out;
  out.reserve(s.size());
  // Taken as unsigned so that every byte is an index from 0 to 255 into the set and the digit
  // table.
  for (unsigned char b : s) {
    if (chars.test(b)) {
      out.push_back('\\');
      out.push_back(kHexDigits[b >> 4]);
      out.push_back(kHexDigits[b & 15]);
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

std::string EscapeSpecialA(std::string_view s) { return EscapeCharsHexA(s, SpecialBytes()); }

std::u16string EscapeSpecialW(std::u16string_view s) {
  // Goes through UTF-8 because the escapes are made of bytes. All special bytes are ASCII, so no
  // multi-byte character is split.
  return Utf8ToUtf16(EscapeCharsHexA(Utf16ToUtf8(s), SpecialBytes()));
}

// Turns a backslash and two hex digits into one byte: "a\20b" gives "a b". A backslash without two
// hex digits after it is copied as it stands.
std::string UnescapeHexA(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 2 < s.size() && HexValue(static_cast<unsigned char>(s[i + 1])) >= 0 &&
        HexValue(static_cast<unsigned char>(s[i + 2])) >= 0) {
      out.push_back(static_cast<char>(HexCharsToByteA(s[i + 1], s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::u16string UnescapeSpecialToW(std::string_view s) {
  std::string bytes = UnescapeHexA(s);
  std::u16string text = DecodeUtf8OrAnsi(bytes);
  // Should the decoding give nothing, the bytes are widened one by one so that the text is not
  // lost.
  if (text.empty()) text = WidenBytes(bytes);
  return text;
}

std::u16string UnescapeSpecialW(std::u16string_view s) { return UnescapeSpecialToW(Utf16ToUtf8(s)); }

// Decodes only the form with an x, such as "\x41" to "A"; other backslashes are copied. An x
// without two hex digits after it returns false, and s is then unchanged because the result is
// built in out.
bool UnescapeBackslashHexA(std::string &s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'x') {
      if (i + 3 >= s.size() || HexValue(static_cast<unsigned char>(s[i + 2])) < 0 ||
          HexValue(static_cast<unsigned char>(s[i + 3])) < 0)
        return false;
      out.push_back(static_cast<char>(HexCharsToByteA(s[i + 2], s[i + 3])));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  s = std::move(out);
  return true;
}

// ---- HTML from plain text

std::string HtmlEscapeA(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '"') out += "&quot;";
    else if (c == '&') out += "&amp;";
    else out.push_back(c);
  }
  return out;
}

std::string HtmlEscapeAllA(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  return out;
}

std::string TextToHtmlA(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() + 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    switch (c) {
      case u'<': out += "&lt;"; break;
      case u'>': out += "&gt;"; break;
      case u'"': out += "&quot;"; break;
      case u'&': out += "&amp;"; break;
      case u'\x0003': out += "<br>"; break;
      default:
        // AppendCharRef takes i by reference and moves it onto the low half of a pair, so the loop
        // goes on behind the pair. The output holds nothing but ASCII.
        if (c > 127) AppendCharRef(out, s, i);
        else out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string PlainTextToHtmlA(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() + 16);
  // Keeps runs of spaces visible, since a browser shows several ordinary ones as one. Ordinary and
  // non-breaking spaces alternate, beginning with a non-breaking one at the start of the text:
  // three spaces after a word become ordinary, A0, ordinary.
  bool afterOrdinarySpace = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u' ') {
      if (i == 0 || afterOrdinarySpace) {
        out.push_back('\xA0');
        afterOrdinarySpace = false;
      } else {
        out.push_back(' ');
        afterOrdinarySpace = true;
      }
      continue;
    }
    afterOrdinarySpace = false;
    switch (c) {
      case u'\n': break;
      // The break comes from the CR alone and the LF is dropped, so CR LF gives one break.
      case u'\r': out += "<br>"; break;
      case u'"': out += "&quot;"; break;
      case u'&': out += "&amp;"; break;
      case u'<': out += "&lt;"; break;
      case u'>': out += "&gt;"; break;
      default:
        if (c >= 127) AppendCharRef(out, s, i);
        else out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string WideToNcrA(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only characters from 127 up become references. Markup characters in s pass through
    // unescaped.
    if (s[i] < 127) out.push_back(static_cast<char>(s[i]));
    else AppendCharRef(out, s, i);
  }
  return out;
}

// ---- Other routines

std::string WrapHeaderLineA(std::string_view line, std::string_view breakStr, std::string_view breakChars,
                            int maxCol) {
  // Positions are 0-based here; linePos is the first byte of the current
  // output line, breakPos the last byte before which a fold may go.
  const std::size_t n = line.size();
  const std::ptrdiff_t none = -1;
  std::string out;
  out.reserve(n + n / 16 + 8);
  std::size_t pos = 0, linePos = 0;
  std::ptrdiff_t breakPos = none;
  // One more than the bytes taken for the current output line, so it passes maxCol once maxCol
  // bytes are in.
  long col = 1;
  // The quote character that opened the current quoted part, or 0. Inside it no break is noted and
  // no cut is made; the other kind of quote is plain text there.
  char quote = 0;
  bool existingBreak = false;
  while (pos < n) {
    char c = line[pos];
    if (IsDBCSLeadByte(static_cast<unsigned char>(c)) && pos + 1 < n) {
      // Takes the second byte of a double-byte character too, so that it cannot pass for a quote
      // or a break character.
      ++pos;
      ++col;
    } else if (c == '"' || c == '\'') {
      if (!quote) quote = c;
      else if (quote == c) quote = 0;
    } else if (!quote) {
      if (!breakStr.empty() && line.substr(pos, breakStr.size()) == breakStr) {
        existingBreak = true;
        pos += breakStr.size() - 1;
        // Points at the last byte of the fold found, so that the cut below copies the fold out
        // with the line it ends.
        breakPos = static_cast<std::ptrdiff_t>(pos);
      } else if (InSet(c, breakChars)) {
        breakPos = static_cast<std::ptrdiff_t>(pos);
      }
    }
    ++pos;
    ++col;
    // A piece made only of break characters is never cut off on its own: it
    // would leave a continuation line of nothing but white space.
    if (!quote && (existingBreak || (col > maxCol && breakPos > static_cast<std::ptrdiff_t>(linePos) &&
                                     HasOtherThan(line, linePos, static_cast<std::size_t>(breakPos), breakChars)))) {
      std::size_t bp = static_cast<std::size_t>(breakPos);
      out.append(line.substr(linePos, bp + 1 - linePos));
      col = 1;
      // A fold already in the text is kept as it is and never doubled.
      bool foldPresent = existingBreak;
      std::size_t next = bp + 1;
      // The last byte the scan has taken. After a quote character the look ahead is left out.
      char examined = line[pos - 1];
      if (examined != '"' && examined != '\'') {
        while (next < n) {
          if (InSet(line[next], breakChars)) {
            existingBreak = false;
            ++next;
          } else if (line[next] == '\r' && next + 1 < n && line[next + 1] == '\n') {
            existingBreak = true;
            next += 2;
          } else {
            break;
          }
        }
      }
      // No fold is added when only break characters remain, as it would open a line without
      // content.
      if (next < n && !existingBreak && !foldPresent) out.append(breakStr);
      // Bytes scanned beyond the cut are scanned again, with col starting afresh. quote is right
      // for this: it is 0 now and was 0 when breakPos was noted. breakPos now lies before linePos,
      // which keeps it from being used twice.
      linePos = pos = bp + 1;
      existingBreak = false;
    }
  }
  if (linePos < n) out.append(line.substr(linePos));
  return out;
}

// Splits on spaces, commas, periods and underscores. "John Q. Smith" gives John, Q and Smith, and
// so does "Smith, John Q". A single word becomes first and leaves the other two empty.
void SplitPersonName(std::u16string_view name, std::u16string &first, std::u16string &middle,
                     std::u16string &last) {
  first.clear();
  middle.clear();
  last.clear();
  std::u16string text = TrimControls(std::u16string(name));
  std::size_t at = text.find(u'@');
  // Of an address only the part before the '@' is used, so "john.smith@host" gives john and smith.
  if (at != std::u16string::npos) text = TrimControls(text.substr(0, at));
  std::size_t i = 0;
  while (i < text.size() && !IsNameSeparator(text[i])) ++i;
  std::u16string firstWord = TrimControls(text.substr(0, i));
  while (i < text.size() && IsSoftSeparator(text[i])) ++i;
  // Spaces before the comma have been skipped by now, so "Smith , John" is also read as last name
  // first.
  bool commaOrder = i < text.size() && text[i] == u',';
  while (i < text.size() && IsNameSeparator(text[i])) ++i;
  std::u16string rest = text.substr(i);
  if (commaOrder) {
    last = firstWord;
    std::size_t k = 0;
    while (k < rest.size() && !IsNameSeparator(rest[k])) ++k;
    // A period directly after the first name stays with it: "Smith, J. Paul" gives "J." and
    // "Paul".
    if (k < rest.size() && rest[k] == u'.') ++k;
    first = TrimControls(rest.substr(0, k));
    while (k < rest.size() && IsNameSeparator(rest[k])) ++k;
    middle = rest.substr(k);
    return;
  }
  first = firstWord;
  // Searches back from the end for the last separator, so everything between the first and the
  // last word becomes the middle part.
  std::size_t sep = rest.size();
  while (sep > 0 && !IsNameSeparator(rest[sep - 1])) --sep;
  if (sep == 0) {
    last = rest;
    return;
  }
  last = rest.substr(sep);
  std::size_t end = sep - 1;
  while (end > 0 && IsSoftSeparator(rest[end - 1])) --end;
  middle = rest.substr(0, end);
}

bool IsSigSeparatorLine(std::u16string_view line) {
  // The accepted forms are three to five characters long, so most lines are refused before the
  // comparisons. The line must come without its line end, and "--" without a trailing space does
  // not count.
  if (line.size() < 3 || line.size() > 5 || line[0] != u'-') return false;
  return line == u"-- " || line == u"- --" || line == u"- -- " || line == u"--\u00A0" || line == u"- --\u00A0";
}

int IsWordCharW(char16_t ch) { return GetCharScript(ch); }

// Gives 27 characters: ten hyphens, three groups of three hex digits and one of eight. Each limit
// for Hex3A is below 4096, so its mask removes nothing. The boundary is not compared with any
// message text.
std::string MakeMimeBoundaryA() {
  std::string out = "----------";
  out += Hex3A(RandomBelow(300));
  out += Hex3A(RandomBelow(500));
  out += Hex3A(RandomBelow(600));
  out += IntToHex8A(RandomBelow(1073741823) ^ 10737418u);
  return out;
}

std::u16string GetLocaleLangAbbrev() {
  std::u16string out;
  const char *lang = uloc_getISO3Language(uloc_getDefault());
  // Keeps up to three ASCII letters or digits in lower case; when the locale yields none, the
  // fixed word below is returned instead.
  for (const char *p = lang; p && *p && out.size() < 3; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) out.push_back(static_cast<char16_t>(c));
  }
  return out.empty() ? u"world" : out;
}

std::int64_t MaxInt64(std::int64_t a, std::int64_t b) { return a > b ? a : b; }

std::int64_t MinInt64(std::int64_t a, std::int64_t b) { return a < b ? a : b; }

int CenterOffset(int total, int a, int b) {
  // Half of what is left after a and b: 100, 30 and 20 give 25. It is computed in 64 bits so that
  // extreme values cannot overflow, and a negative result becomes 0.
  std::int64_t v = (static_cast<std::int64_t>(total) - a - b) / 2;
  return v < 0 ? 0 : static_cast<int>(std::min<std::int64_t>(v, std::numeric_limits<int>::max()));
}

// Applying the same key a second time restores the buffer; a key of 0 would change nothing and
// returns at once.
void XorBuffer(void *buffer, std::uint8_t key, std::size_t len) {
  if (!buffer || key == 0 || len == 0) return;
  auto *p = static_cast<std::uint8_t *>(buffer);
  for (std::size_t i = 0; i < len; ++i) p[i] ^= key;
}

void ClearPasswordBuf(std::uint8_t *buffer, std::size_t maxLen) {
  if (!buffer) return;
  // Through a volatile pointer, so that clearing a secret is never optimised away.
  volatile std::uint8_t *p = buffer;
  // Clears maxLen + 1 bytes, because maxLen leaves out the length byte in front. Callers pass the
  // size of the buffer minus one.
  for (std::size_t i = 0; i <= maxLen; ++i) p[i] = 0;
}

void StrToPasswordBuf(std::u16string_view s, TPasswordBuf &buffer) {
  // Cleared before the length is checked, so a password that is too long leaves an empty buffer,
  // not the previous password.
  ClearPasswordBuf(buffer.data(), buffer.size() - 1);
  if (s.size() * 2 > 250) throw Exception("Password is too long");
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Each character is stored low byte first behind the length byte: "A" gives 02 41 00. The
    // limit of 250 bytes also keeps the length within one byte.
    buffer[1 + 2 * i] = static_cast<std::uint8_t>(s[i] & 0xFF);
    buffer[2 + 2 * i] = static_cast<std::uint8_t>(s[i] >> 8);
  }
  buffer[0] = static_cast<std::uint8_t>(s.size() * 2);
}

std::u16string PasswordBufToStr(const TPasswordBuf &buffer) {
  // The first byte counts bytes, not characters, hence the halving; an odd count loses its last
  // byte.
  std::size_t chars = buffer[0] / 2;
  std::u16string out(chars, u'\0');
  for (std::size_t i = 0; i < chars; ++i)
    out[i] = static_cast<char16_t>(buffer[1 + 2 * i] | (buffer[2 + 2 * i] << 8));
  return out;
}

// Merges B into A, keeping the order of both and taking lines they share once where they line up.
// {a, b, c} with {b, x} gives a, b, x, c. A line of B is only sought after the last match, so {a,
// b} with {b, a} gives a, b, a.
std::vector<std::u16string> MergeStringLists(const std::vector<std::u16string> &A,
                                             const std::vector<std::u16string> &B) {
  std::vector<std::u16string> out;
  out.reserve(A.size() + B.size());
  std::size_t next = 0;  // the first line of A not taken yet
  for (const std::u16string &line : B) {
    const auto found = std::find(A.begin() + static_cast<std::ptrdiff_t>(next), A.end(), line);
    if (found == A.end()) {
      out.push_back(line);
      continue;
    }
    const std::size_t at = static_cast<std::size_t>(found - A.begin());
    // Copies the lines of A that were passed over together with the match itself, which therefore
    // is not added from B.
    out.insert(out.end(), A.begin() + static_cast<std::ptrdiff_t>(next), A.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    next = at + 1;
  }
  out.insert(out.end(), A.begin() + static_cast<std::ptrdiff_t>(next), A.end());
  return out;
}

// Only LF ends a line, and one CR before it is dropped; a CR elsewhere stays in the line. An LF at
// the end of the text adds no empty line, but one in the middle does: "a\n\nb" gives three lines.
std::vector<std::string> SplitLfLines(std::string_view Text) {
  std::vector<std::string> lines;
  std::size_t p = 0;
  while (p < Text.size()) {
    std::size_t e = Text.find('\n', p);
    if (e == std::string_view::npos) e = Text.size();
    std::string line(Text.substr(p, e - p));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    p = e + 1;
  }
  return lines;
}

std::vector<std::u16string> SplitLinesW(const std::u16string &Text) {
  std::vector<std::u16string> lines;
  std::u16string line;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c == u'\r' || c == u'\n') {
      lines.push_back(line);
      line.clear();
      // CR LF counts as one line end, whereas LF CR counts as two and gives an empty line between
      // them.
      if (c == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  // Adds an unfinished last line; a text that ends in a line end gets no extra empty one.
  if (!line.empty()) lines.push_back(line);
  return lines;
}
