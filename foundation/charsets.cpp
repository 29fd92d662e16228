/*
 * Converts between UTF-16 and 8-bit text, mostly through ICU converters, and classifies bytes and
 * characters. A code-page conversion first has its number resolved against the two process-wide
 * settings, then takes this thread's cached converter, sets its error callbacks and runs the
 * chunked loop in FromUnicode or ToUnicode. The callbacks stay on a cached converter between
 * calls, so each conversion has to set the ones it needs before it starts. DecodeTextByCharset
 * stands apart: it looks for byte-order marks and opens a converter by name for that one call. The
 * marked and guessed forms are built on these conversions and on the UTF-8 check.
 */
#include "foundation/charsets.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/utf.h"

namespace {

// Relaxed access is enough for these two, because each holds a lone number and no other data is
// published through it.
std::atomic<int> gAnsiCodePage{1252};
std::atomic<int> gOemCodePage{850};

// Resolves the code-page numbers with a meaning of their own.
int EffectiveCodePage(int codePage) {
  // The result is not resolved a second time. A setting that itself held 0 would reach
  // OpenConverter as 0 and give no converter, so the settings must hold real code-page numbers.
  switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
    case CP_UTF16:
      return gAnsiCodePage.load(std::memory_order_relaxed);
    case CP_OEMCP:
      return gOemCodePage.load(std::memory_order_relaxed);
    case CP_MACCP:
      return 10000;
    default:
      return codePage;
  }
}

// ICU names of the code pages that ICU knows by another name than
// "windows-N" or "cpN".
const char *ExplicitConverterName(int codePage) {
  switch (codePage) {
    case 20127: return "us-ascii";
    case 20866: return "koi8-r";
    case 21866: return "koi8-u";
    case 20932: return "euc-jp";
    case 51932: return "euc-jp";
    case 51949: return "euc-kr";
    case 20936: return "gb2312";
    case 50220: return "iso-2022-jp";
    case 50221: return "iso-2022-jp";
    case 50222: return "iso-2022-jp";
    case 50225: return "iso-2022-kr";
    case 52936: return "hz-gb-2312";
    case 54936: return "gb18030";
    case 65000: return "utf-7";
    case 65001: return "utf-8";
    case 10000: return "macintosh";
    case 28591: return "iso-8859-1";
    case 28592: return "iso-8859-2";
    case 28593: return "iso-8859-3";
    case 28594: return "iso-8859-4";
    case 28595: return "iso-8859-5";
    case 28596: return "iso-8859-6";
    case 28597: return "iso-8859-7";
    case 28598: return "iso-8859-8";
    case 28599: return "iso-8859-9";
    case 28603: return "iso-8859-13";
    case 28605: return "iso-8859-15";
    default: return nullptr;
  }
}

// The caller owns the converter and must close it; nullptr means that ICU has none for the number.
UConverter *OpenConverter(int codePage) {
  if (codePage <= 0) return nullptr;
  UErrorCode err = U_ZERO_ERROR;
  // A number with an explicit name stands or falls with that name: if ICU cannot open it, the
  // prefixes below are not tried.
  if (const char *name = ExplicitConverterName(codePage)) {
    UConverter *cnv = ucnv_open(name, &err);
    return U_SUCCESS(err) ? cnv : nullptr;
  }
  // "windows-N" first: where ICU holds both a Windows and an IBM table of a
  // number (874, 949, 950), the Windows one is meant.
  for (const char *prefix : {"windows-", "cp", "ibm-"}) {
    std::string name = prefix + std::to_string(codePage);
    // ICU functions return at once when the error code passed in already holds a failure, so
    // without this reset one missing name would make the remaining prefixes fail too.
    err = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(name.c_str(), &err);
    if (U_SUCCESS(err) && cnv) return cnv;
    if (cnv) ucnv_close(cnv);
  }
  return nullptr;
}

// ICU converters are not thread-safe: every thread keeps its own, one per
// code page, opened on first use (unknown code pages are remembered too).
class TConverterCache {
public:
  // Runs when the owning thread ends, as the one instance is thread_local. Unknown code pages are
  // stored as null and have nothing to close.
  ~TConverterCache() {
    for (auto &entry : fConverters)
      if (entry.second) ucnv_close(entry.second);
  }
  // The cache keeps ownership, so callers must not close the result. The reset drops shift states
  // and half-read characters that an earlier, possibly failed, conversion left behind; it does not
  // restore the callbacks.
  UConverter *Get(int codePage) {
    auto it = fConverters.find(codePage);
    if (it == fConverters.end()) it = fConverters.emplace(codePage, OpenConverter(codePage)).first;
    if (it->second) ucnv_reset(it->second);
    return it->second;
  }

private:
  std::unordered_map<int, UConverter *> fConverters;
};

// The cache key is the resolved number, so after a change of the ANSI setting from 1252 to 1251
// the next call with CP_ACP picks another converter and nothing needs flushing.
UConverter *ConverterFor(int codePage) {
  thread_local TConverterCache cache;
  return cache.Get(EffectiveCodePage(codePage));
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A lone surrogate is read as U+FFFD before conversion, as a UTF-16 decoder
// does, so that it becomes the code page's mapping of U+FFFD (or its
// substitution byte) rather than an error.
std::u16string_view WithoutLoneSurrogates(std::u16string_view s, std::u16string &storage) {
  std::size_t i = 0, n = s.size();
  // Looks at s and not at the copy, so a replacement cannot change the verdict on its neighbour.
  // D800 D800 DC00 becomes FFFD D800 DC00: the first unit has no low half after it, while the
  // other two form a pair.
  auto isLone = [&](std::size_t k) {
    char16_t c = s[k];
    if (IsHighSurrogate(c)) return !(k + 1 < n && IsLowSurrogate(s[k + 1]));
    if (IsLowSurrogate(c)) return !(k > 0 && IsHighSurrogate(s[k - 1]));
    return false;
  };
  for (; i < n; ++i)
    if (isLone(i)) break;
  if (i == n) return s;
  storage.assign(s);
  for (; i < n; ++i)
    if (isLone(i)) storage[i] = 0xFFFD;
  return storage;
}

// Converts with the converter's current callbacks; false on a conversion error.
bool FromUnicode(UConverter *cnv, std::u16string_view s, std::string &out) {
  out.clear();
  const UChar *src = s.data();
  const UChar *srcEnd = src + s.size();
  char buf[4096];
  for (;;) {
    char *target = buf;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_fromUnicode(cnv, &target, buf + sizeof buf, &src, srcEnd, nullptr, true, &err);
    out.append(buf, static_cast<std::size_t>(target - buf));
    if (err == U_BUFFER_OVERFLOW_ERROR) continue;
    return U_SUCCESS(err);
  }
}

// Works like FromUnicode in the other direction. The flush argument is true, so a character cut
// off at the end of s is handled as an error by the callback instead of being held back for more
// input. With the stop callback, a false result leaves in out only the text before the bad bytes.
bool ToUnicode(UConverter *cnv, std::string_view s, std::u16string &out) {
  out.clear();
  const char *src = s.data();
  const char *srcEnd = src + s.size();
  UChar buf[2048];
  for (;;) {
    UChar *target = buf;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(cnv, &target, buf + sizeof buf / sizeof buf[0], &src, srcEnd, nullptr, true, &err);
    out.append(buf, static_cast<std::size_t>(target - buf));
    if (err == U_BUFFER_OVERFLOW_ERROR) continue;
    return U_SUCCESS(err);
  }
}

// Needed before every lenient conversion, because CodePageToUnicodeChecked may have left the stop
// callback on the same cached converter.
void SetSubstituteCallbacks(UConverter *cnv) {
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
  err = U_ZERO_ERROR;
  ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
}

// Lead bytes of a double-byte code page: a byte after which the converter
// waits for more input. Computed once per code page.
const std::bitset<256> &LeadBytesOf(int codePage) {
  static std::mutex lock;
  static std::map<int, std::bitset<256>> tables;
  std::lock_guard<std::mutex> guard(lock);
  auto it = tables.find(codePage);
  if (it != tables.end()) return it->second;
  // The entry is made before the converter is opened, so an unknown code page is remembered as
  // having no lead bytes and is not tried again.
  std::bitset<256> &bits = tables[codePage];
  UConverter *cnv = OpenConverter(codePage);
  if (!cnv) return bits;
  UConverterType type = ucnv_getType(cnv);
  // UTF-8 has a converter type of its own in ICU and is left out here, so its multi-byte sequences
  // do not count as lead bytes.
  if ((type == UCNV_DBCS || type == UCNV_MBCS) && ucnv_getMaxCharSize(cnv) > 1) {
    // Bytes below 128 are not probed, since IsDBCSLeadByteEx answers for them without the table.
    for (int b = 128; b < 256; ++b) {
      ucnv_reset(cnv);
      char byte = static_cast<char>(b);
      const char *src = &byte;
      UChar buf[4];
      UChar *target = buf;
      UErrorCode err = U_ZERO_ERROR;
      // Flush is false here on purpose: the converter then keeps an incomplete character pending
      // instead of reporting it as cut off. In 932, byte 81 produces no output and stays pending,
      // so its bit is set; B1 gives a half-width katakana at once and is no lead byte.
      ucnv_toUnicode(cnv, &target, buf + 4, &src, src + 1, nullptr, false, &err);
      UErrorCode err2 = U_ZERO_ERROR;
      if (U_SUCCESS(err) && target == buf && ucnv_toUCountPending(cnv, &err2) > 0) bits.set(b);
    }
  }
  ucnv_close(cnv);
  return bits;
}

// Both ends belong to the range; cls is the number GetCharScript returns for it.
struct TScriptRange {
  char16_t lo, hi;
  unsigned char cls;
};

// Sorted by code point, no overlaps.
constexpr TScriptRange kScriptRanges[] = {
    {0x0030, 0x0039, 1},
    {0x0041, 0x005A, 2},
    {0x0061, 0x007A, 2},
    {0x00C0, 0x00D6, 3},
    {0x00D8, 0x00F6, 3},
    {0x00F8, 0x01F5, 3},
    {0x01FA, 0x0217, 3},
    {0x0250, 0x02A8, 3},
    {0x0384, 0x0384, 4},
    {0x0388, 0x038A, 4},
    {0x038C, 0x038C, 4},
    {0x038E, 0x03A1, 4},
    {0x03A3, 0x03CE, 4},
    {0x03D0, 0x03D6, 4},
    {0x03DA, 0x03DA, 4},
    {0x03DC, 0x03DC, 4},
    {0x03DE, 0x03DE, 4},
    {0x03E0, 0x03E0, 4},
    {0x03E2, 0x03F3, 4},
    {0x0401, 0x040D, 5},
    {0x040F, 0x044F, 5},
    {0x0451, 0x045C, 5},
    {0x045E, 0x0481, 5},
    {0x0490, 0x04C4, 5},
    {0x04C7, 0x04C8, 5},
    {0x04CB, 0x04CC, 5},
    {0x04D0, 0x04EB, 5},
    {0x04EE, 0x04F5, 5},
    {0x04F8, 0x04F9, 5},
    {0x0531, 0x0556, 6},
    {0x0561, 0x0587, 6},
    {0x05D0, 0x05EA, 8},
    {0x05F0, 0x05F4, 8},
    {0x0621, 0x063A, 9},
    {0x0640, 0x0652, 9},
    {0x0670, 0x06B7, 9},
    {0x06BA, 0x06BE, 9},
    {0x06C0, 0x06CE, 9},
    {0x06E5, 0x06E7, 9},
    {0x0905, 0x0939, 10},
    {0x0958, 0x0962, 10},
    {0x0985, 0x098C, 11},
    {0x098F, 0x0990, 11},
    {0x0993, 0x09A8, 11},
    {0x09AA, 0x09B0, 11},
    {0x09B2, 0x09B2, 11},
    {0x09B6, 0x09B9, 11},
    {0x09DC, 0x09DD, 11},
    {0x09DF, 0x09E1, 11},
    {0x09F0, 0x09F1, 11},
    {0x0A05, 0x0A0A, 12},
    {0x0A0F, 0x0A10, 12},
    {0x0A13, 0x0A28, 12},
    {0x0A2A, 0x0A30, 12},
    {0x0A32, 0x0A33, 12},
    {0x0A35, 0x0A36, 12},
    {0x0A38, 0x0A39, 12},
    {0x0A59, 0x0A5C, 12},
    {0x0A5E, 0x0A5E, 12},
    {0x0A85, 0x0A8B, 13},
    {0x0A8D, 0x0A8D, 13},
    {0x0A8F, 0x0A91, 13},
    {0x0A93, 0x0AA8, 13},
    {0x0AAA, 0x0AB0, 13},
    {0x0AB2, 0x0AB3, 13},
    {0x0AB5, 0x0AB9, 13},
    {0x0AE0, 0x0AE0, 13},
    {0x0B05, 0x0B0C, 14},
    {0x0B0F, 0x0B10, 14},
    {0x0B13, 0x0B28, 14},
    {0x0B2A, 0x0B30, 14},
    {0x0B32, 0x0B33, 14},
    {0x0B36, 0x0B39, 14},
    {0x0B5C, 0x0B5D, 14},
    {0x0B5F, 0x0B61, 14},
    {0x0B85, 0x0B8A, 15},
    {0x0B8E, 0x0B90, 15},
    {0x0B92, 0x0B95, 15},
    {0x0B99, 0x0B9A, 15},
    {0x0B9C, 0x0B9C, 15},
    {0x0B9E, 0x0B9F, 15},
    {0x0BA3, 0x0BA4, 15},
    {0x0BA8, 0x0BAA, 15},
    {0x0BAE, 0x0BB5, 15},
    {0x0BB7, 0x0BB9, 15},
    {0x0C05, 0x0C0C, 16},
    {0x0C0E, 0x0C10, 16},
    {0x0C12, 0x0C28, 16},
    {0x0C2A, 0x0C33, 16},
    {0x0C35, 0x0C39, 16},
    {0x0C60, 0x0C61, 16},
    {0x0C85, 0x0C8C, 17},
    {0x0C8E, 0x0C90, 17},
    {0x0C92, 0x0CA8, 17},
    {0x0CAA, 0x0CB3, 17},
    {0x0CB5, 0x0CB9, 17},
    {0x0CE0, 0x0CE1, 17},
    {0x0D05, 0x0D0C, 18},
    {0x0D0E, 0x0D10, 18},
    {0x0D12, 0x0D28, 18},
    {0x0D2A, 0x0D39, 18},
    {0x0D60, 0x0D61, 18},
    {0x0E01, 0x0E30, 19},
    {0x0E32, 0x0E33, 19},
    {0x0E40, 0x0E46, 19},
    {0x0E4F, 0x0E5B, 19},
    {0x0E81, 0x0E82, 20},
    {0x0E84, 0x0E84, 20},
    {0x0E87, 0x0E88, 20},
    {0x0E8A, 0x0E8A, 20},
    {0x0E94, 0x0E97, 20},
    {0x0E99, 0x0E9F, 20},
    {0x0EA1, 0x0EA3, 20},
    {0x0EA5, 0x0EA5, 20},
    {0x0EA7, 0x0EA7, 20},
    {0x0EAA, 0x0EAB, 20},
    {0x0EAD, 0x0EB0, 20},
    {0x0EB2, 0x0EB3, 20},
    {0x0EBD, 0x0EBD, 20},
    {0x0EC0, 0x0EC4, 20},
    {0x0EC6, 0x0EC6, 20},
    {0x10A0, 0x10C5, 7},
    {0x10D0, 0x10F6, 7},
    {0x1100, 0x1159, 24},
    {0x1161, 0x11A2, 24},
    {0x11A8, 0x11F9, 24},
    {0x1E00, 0x1E9A, 3},
    {0x1EA0, 0x1EF9, 3},
    {0x1F00, 0x1F15, 4},
    {0x1F18, 0x1F1D, 4},
    {0x1F20, 0x1F45, 4},
    {0x1F48, 0x1F4D, 4},
    {0x1F50, 0x1F57, 4},
    {0x1F59, 0x1F59, 4},
    {0x1F5B, 0x1F5B, 4},
    {0x1F5D, 0x1F5D, 4},
    {0x1F5F, 0x1F7D, 4},
    {0x1F80, 0x1FB4, 4},
    {0x1FB6, 0x1FBC, 4},
    {0x1FC2, 0x1FC4, 4},
    {0x1FC6, 0x1FCC, 4},
    {0x1FD0, 0x1FD3, 4},
    {0x1FD6, 0x1FDB, 4},
    {0x1FE0, 0x1FEC, 4},
    {0x1FF2, 0x1FF4, 4},
    {0x1FF6, 0x1FFC, 4},
    {0x3041, 0x3094, 21},
    {0x309B, 0x309E, 21},
    {0x30A1, 0x30FE, 22},
    {0x3105, 0x312C, 23},
    {0x4E00, 0x9FA5, 25},
    {0xF900, 0xFA2D, 25},
    {0xFB1F, 0xFB36, 25},
    {0xFB38, 0xFB3C, 25},
    {0xFB3E, 0xFB3E, 25},
    {0xFB40, 0xFB44, 25},
    {0xFB46, 0xFBB1, 25},
    {0xFBD3, 0xFD3F, 25},
    {0xFD50, 0xFD8F, 25},
    {0xFD92, 0xFDC7, 25},
    {0xFDF0, 0xFDFB, 25},
    {0xFE70, 0xFE72, 25},
    {0xFE74, 0xFE74, 25},
    {0xFE76, 0xFEFC, 25},
    {0xFF21, 0xFF3A, 25},
    {0xFF41, 0xFF5A, 25},
    {0xFF66, 0xFFBE, 25},
    {0xFFC2, 0xFFC7, 25},
    {0xFFCA, 0xFFCF, 25},
    {0xFFD2, 0xFFD7, 25},
    {0xFFDA, 0xFFDC, 25},
};

}  // namespace

int LegacyAnsiCodePage() { return gAnsiCodePage.load(std::memory_order_relaxed); }
void SetLegacyAnsiCodePage(int codePage) { gAnsiCodePage.store(codePage, std::memory_order_relaxed); }
int LegacyOemCodePage() { return gOemCodePage.load(std::memory_order_relaxed); }
void SetLegacyOemCodePage(int codePage) { gOemCodePage.store(codePage, std::memory_order_relaxed); }

// Opens the converter as a side effect and leaves it in this thread's cache, so a conversion that
// follows on the same thread finds it ready.
bool IsCodePageSupported(int codePage) { return ConverterFor(codePage) != nullptr; }

// The early return answers for ASCII bytes without taking the lock in LeadBytesOf.
bool IsDBCSLeadByteEx(int codePage, unsigned char byte) {
  if (byte < 128) return false;
  return LeadBytesOf(EffectiveCodePage(codePage)).test(byte);
}

bool IsDBCSLeadByte(unsigned char byte) { return IsDBCSLeadByteEx(CP_ACP, byte); }

std::string UnicodeToCodePage(std::u16string_view s, int codePage) {
  std::string out;
  if (s.empty()) return out;
  UConverter *cnv = ConverterFor(codePage);
  if (!cnv) return out;
  SetSubstituteCallbacks(cnv);
  // Declared outside the call because the view passed to FromUnicode may point into it.
  std::u16string storage;
  FromUnicode(cnv, WithoutLoneSurrogates(s, storage), out);
  return out;
}

// Empty input and an unknown code page both give an empty result here; CodePageToUnicodeChecked
// can tell them apart.
std::u16string CodePageToUnicode(std::string_view s, int codePage) {
  std::u16string out;
  if (s.empty()) return out;
  UConverter *cnv = ConverterFor(codePage);
  if (!cnv) return out;
  SetSubstituteCallbacks(cnv);
  ToUnicode(cnv, s, out);
  return out;
}

// Makes a strict pass first and, only if that stops on bad bytes, a second lenient one over the
// whole input, so the caller gets complete text along with the flag. An unknown code page is
// reported even for empty input, because the converter is looked up before the length is tested.
std::u16string CodePageToUnicodeChecked(std::string_view s, int codePage, bool &invalid) {
  invalid = false;
  UConverter *cnv = ConverterFor(codePage);
  if (!cnv) {
    invalid = true;
    return {};
  }
  if (s.empty()) return {};
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  std::u16string out;
  if (ToUnicode(cnv, s, out)) return out;
  invalid = true;
  // This fetches the same cached converter again, which resets it after the stopped pass and swaps
  // the stop callback for the substituting one.
  return CodePageToUnicode(s, codePage);
}

// The results 1 and 2 are the special numbers CP_OEMCP and CP_MACCP, which the converters resolve
// later. The 0 for an unknown charset equals CP_ACP, so a caller that passes it on unchecked gets
// the ANSI code page.
int FontCharsetToCodePage(int charset) {
  switch (charset) {
    case 0: return 1252;
    case 77: return 2;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 1;
    default: return 0;
  }
}

// A tab or a zero byte counts as not plain. In DecodeUtf8OrAnsi that only costs the extra UTF-8
// check, which accepts both and decodes them to the same characters.
bool HasNonPlainBytes(std::string_view s) {
  for (char ch : s) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b >= 32 && b <= 127) continue;
    if (b == 10 || b == 12 || b == 13 || b == 27) continue;
    return true;
  }
  return false;
}

// Steps from one sequence to the next: C3 A9 41 advances by 2, then by 1, and is valid, while a
// text ending in E2 82 fails because the third byte is missing. Empty input is valid.
bool IsValidUtf8(std::string_view s) {
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = Utf8SequenceLength(p, n, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// The order decides ambiguous text. The bytes C3 A9 are read as one UTF-8 character, U+00E9,
// although they would also be two characters in 1252; a lone E9 is not valid UTF-8 and goes to the
// ANSI code page.
std::u16string DecodeUtf8OrAnsi(std::string_view s) {
  if (s.empty()) return {};
  if (!HasNonPlainBytes(s)) return WidenBytes(s);
  if (IsValidUtf8(s)) return Utf8ToUtf16(s);
  return CodePageToUnicode(s, CP_ACP);
}

// With U+00E9 alone the result is FE FF C3 A9. A lone surrogate is stored as U+FFFD, so reading
// the value back does not restore it.
std::string WideToMarkedUtf8(std::u16string_view s) {
  if (s.empty()) return {};
  if (HasNonAsciiW(s)) return "\xFE\xFF" + UnicodeToCodePage(s, CP_UTF8);
  return UnicodeToCodePage(s, CP_ACP);
}

// The mark counts only when at least one byte follows it; the two bytes FE FF alone are read in
// the ANSI code page. WideToMarkedUtf8 does not write a bare mark, since it returns early for
// empty text.
std::u16string MarkedUtf8ToWide(std::string_view s) {
  if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xFE && static_cast<unsigned char>(s[1]) == 0xFF) {
    std::string_view rest = s.substr(2);
    if (!IsValidUtf8(rest)) return {};
    return Utf8ToUtf16(rest);
  }
  return CodePageToUnicode(s, CP_ACP);
}

bool HasW8Prefix(std::string_view s) { return s.size() >= 4 && s.substr(0, 4) == ":w8:"; }

// Unlike MarkedUtf8ToWide, invalid UTF-8 after the prefix does not empty the result: the bad bytes
// become substitution characters. The prefix alone gives an empty text.
std::u16string W8ToWide(std::string_view s) {
  if (HasW8Prefix(s)) return CodePageToUnicode(s.substr(4), CP_UTF8);
  return CodePageToUnicode(s, CP_ACP);
}

// Five bytes give two characters. The bytes go through unsigned char because a negative char would
// be sign-extended and overwrite the high half of the character.
std::u16string BytesAsWide(std::string_view s) {
  std::u16string out(s.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(s[2 * i]) |
                                   (static_cast<unsigned char>(s[2 * i + 1]) << 8));
  return out;
}

// The bytes 00 41 give U+0041; BytesAsWide would make U+4100 of them.
std::u16string Utf16BeToWide(std::string_view s) {
  std::u16string out(s.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>((static_cast<unsigned char>(s[2 * i]) << 8) |
                                   static_cast<unsigned char>(s[2 * i + 1]));
  return out;
}

std::u16string WidenBytes(std::string_view s) {
  std::u16string out(s.size(), u'\0');
  // The cast keeps E9 as U+00E9; where char is signed, a direct assignment would give U+FFE9.
  for (std::size_t i = 0; i < s.size(); ++i) out[i] = static_cast<unsigned char>(s[i]);
  return out;
}

// Characters above 255 lose their high byte without notice: U+0141 becomes 41, the letter A.
std::string NarrowLowBytes(std::u16string_view s) {
  std::string out(s.size(), '\0');
  for (std::size_t i = 0; i < s.size(); ++i) out[i] = static_cast<char>(s[i] & 0xFF);
  return out;
}

// The result starts out filled with the replacement, and the loop overwrites only what is kept, so
// the length equals that of s. With '?' as the replacement U+00E9 turns into '?'; with a
// replacement of 128 or above it stays as byte E9.
std::string NarrowToAsciiA(std::u16string_view s, char replacement) {
  std::string out(s.size(), replacement);
  char16_t limit = static_cast<unsigned char>(replacement) >= 128 ? 256 : 128;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    // Tested before the limit, so a no-break space becomes a plain space even when characters up
    // to 255 are kept.
    if (c == 0x00A0) out[i] = ' ';
    else if (c < limit) out[i] = static_cast<char>(c);
  }
  return out;
}

// The limit lies inside the Cyrillic block: U+0410 to U+044F pass unchanged, and replacement
// starts at U+0450.
char16_t CharBelowCyrillicOrDef(char16_t ch, char16_t def) { return ch < 0x0450 ? ch : def; }

bool HasNonAsciiW(std::u16string_view s) {
  return std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 127; });
}

// Gives the same answer as HasNonAsciiW but finishes sooner when the character it looks for is
// near the end.
bool HasNonAsciiFromEndW(std::u16string_view s) {
  return std::any_of(s.rbegin(), s.rend(), [](char16_t c) { return c > 127; });
}

bool HasHighBitA(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 128; });
}

// Finds the first range that starts after ch and steps back to the one before it, the only one
// that can hold ch; this relies on the table being sorted and free of overlaps. For U+00D7 the
// step back lands on 00C0-00D6, whose end is below it, so the result is 0.
int GetCharScript(char16_t ch) {
  auto it = std::upper_bound(std::begin(kScriptRanges), std::end(kScriptRanges), ch,
                             [](char16_t c, const TScriptRange &r) { return c < r.lo; });
  if (it == std::begin(kScriptRanges)) return 0;
  --it;
  return ch <= it->hi ? it->cls : 0;
}

// Charset is both input and output: it names the expected charset and is overwritten only when a
// mark is found. The converter opened here is not from the thread's cache, so every path that gets
// one has to close it.
std::u16string DecodeTextByCharset(std::string_view Bytes, std::u16string &Charset, bool &Valid) {
  // substr cuts the length to what is there, so input shorter than a mark compares unequal without
  // reading past the end.
  auto starts = [&](std::string_view mark) { return Bytes.substr(0, mark.size()) == mark; };
  Valid = true;
  if (starts("\xFF\xFE")) {
    Charset = u"unicode";
    return BytesAsWide(Bytes.substr(2));
  }
  if (starts("\xFE\xFF")) {
    Charset = u"unicodeFFFE";
    return Utf16BeToWide(Bytes.substr(2));
  }
  // If the bytes after this mark are not valid UTF-8, the mark is not trusted: decoding goes on
  // with the named charset, and the three mark bytes are still part of the text.
  if (starts("\xEF\xBB\xBF") && IsValidUtf8(Bytes.substr(3))) {
    Charset = u"utf-8";
    return Utf8ToUtf16(Bytes.substr(3));
  }
  const std::string_view gbMark("\x84\x31\x95\x33", 4);
  if (starts(gbMark)) {
    Charset = u"gb-18030";
    return CodePageToUnicode(Bytes.substr(4), 54936);
  }
  // The program's own names of UTF-16 without a mark: ICU would read "unicode" big-endian.
  if (Charset == u"unicode" || Charset == u"unicodeFFFE") {
    // Only an odd byte count clears Valid here; surrogates are not checked. Five bytes give two
    // characters and Valid false.
    Valid = Bytes.size() % 2 == 0;
    return Charset == u"unicode" ? BytesAsWide(Bytes) : Utf16BeToWide(Bytes);
  }
  // Only plain converter names reach ICU: a name with a path separator would
  // make it load a converter file.
  const bool plainName = !Charset.empty() && Charset.size() < 64 &&
                         std::all_of(Charset.begin(), Charset.end(), [](char16_t c) {
                           return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                                  c == u'-' || c == u'_' || c == u'.' || c == u':';
                         });
  UErrorCode err = U_ZERO_ERROR;
  // Narrowing loses nothing at this point, because plainName has already limited the name to ASCII
  // characters.
  UConverter *cnv = plainName ? ucnv_open(NarrowLowBytes(Charset).c_str(), &err) : nullptr;
  if (!cnv || U_FAILURE(err)) {
    if (cnv) ucnv_close(cnv);
    Valid = false;
    return WidenBytes(Bytes);
  }
  err = U_ZERO_ERROR;
  // The first pass stops at the first bad sequence, which is how invalid input is noticed.
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  // Leaves room for two UTF-16 units per byte and two more, so 3 bytes get 8 units. The buffer is
  // cut to the real length at the end.
  std::u16string out(Bytes.size() * 2 + 2, u'\0');
  err = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()), Bytes.data(),
                            static_cast<int32_t>(Bytes.size()), &err);
  if (U_FAILURE(err)) {
    // Invalid for this charset: decode again with the converter's substitutes.
    Valid = false;
    err = U_ZERO_ERROR;
    ucnv_reset(cnv);
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
    err = U_ZERO_ERROR;
    n = ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()), Bytes.data(),
                      static_cast<int32_t>(Bytes.size()), &err);
    // After an overflow ICU returns the length it would have needed, which can exceed what the
    // buffer holds, so a failed second pass gives empty text instead of using that number.
    if (U_FAILURE(err)) n = 0;
  }
  ucnv_close(cnv);
  out.resize(static_cast<std::size_t>(std::max<int32_t>(n, 0)));
  return out;
}
