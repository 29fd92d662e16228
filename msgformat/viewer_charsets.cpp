/*
 * Converts text between document charsets, Windows code pages and UTF-16, and changes its letter
 * case. A lookup by name or code ends in one locked cache, which picks a table class from the
 * static charset rows and builds the table when it is first wanted. Native tables work on the code
 * page itself, recode tables swap bytes and then hand over to a parent native table, and the UTF-8
 * table goes through UTF-16. Callers usually convert twice: once with no output room to learn the
 * size, then again with a buffer of that size.
 */
#include "msgformat/viewer_charsets.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <numeric>

#include "foundation/charsets.h"
#include "foundation/text_utils.h"
#include "msgformat/viewer_charsets_data.h"
#include "platform/utf.h"

namespace {

// Picks the class that TableForLocked builds: tcNative gives TXLatTableNative, tcRecode gives
// TXLatTableConvert, tcUtf8 gives TXLatTableUtf8, and tcNone yields a null table.
enum TTableClass { tcNone, tcNative, tcRecode, tcUtf8 };

// The rows carry no code of their own, so their order must follow TCharSetsCode exactly; a code
// added in the middle of the enum needs its row at the same place.
struct TCharSetInfo {
  const char *Name;
  // A recode row holds the parent's code page, not its own: KOI8R says 1251, because its bytes are
  // 1251 bytes once recoded.
  int CodePage;
  int FontCharSet;
  TTableClass Class;
  // Must name a row that has a table itself, since TXLatTableConvert calls its parent without a
  // null test. Other rows fill it with csidautodetect, which is not read.
  TCharSetsCode Parent;            // recode class only
  // Holds 256 entries, indexed by the document byte and giving the parent's byte.
  const std::uint8_t *RecodeTable;  // recode class only
};

// Indexed by TCharSetsCode.
const TCharSetInfo kCharSets[kCharSetsCodeCount] = {
    {"", 0, 1, tcNone, csidautodetect, nullptr},
    {"ERROR", 0, 1, tcNone, csidautodetect, nullptr},
    {"DEFAULT", 0, 1, tcNative, csidautodetect, nullptr},
    {"WINDOWS-1250", 1250, 238, tcNative, csidautodetect, nullptr},
    {"WINDOWS-1251", 1251, 204, tcNative, csidautodetect, nullptr},
    {"GB2312", 936, 134, tcNative, csidautodetect, nullptr},
    {"WINDOWS-1253", 1253, 161, tcNative, csidautodetect, nullptr},
    {"ISO-8859-1", 1252, 0, tcNative, csidautodetect, nullptr},
    {"WINDOWS-1254", 1254, 162, tcNative, csidautodetect, nullptr},
    {"WINDOWS-1257", 1257, 186, tcNative, csidautodetect, nullptr},
    {"THAI", 874, 222, tcNative, csidautodetect, nullptr},
    {"CHINESEBIG5", 950, 136, tcNative, csidautodetect, nullptr},
    {"KOI8R", 1251, 204, tcRecode, csidWin1251, kRecodeKoi8r},
    {"KOI8U", 1251, 204, tcRecode, csidWin1251, kRecodeKoi8u},
    {"ISO-8859-5", 1251, 204, tcRecode, csidWin1251, kRecodeIso8859_5},
    {"IBM866", 1251, 204, tcRecode, csidWin1251, kRecodeIbm866},
    {"ISO-8859-4", 1257, 186, tcRecode, csidWin1257, kRecodeIso8859_4},
    {"ISO-2022-JP", 932, 128, tcNone, csidautodetect, nullptr},
    {"ISO-8859-7", 1253, 161, tcRecode, csidWin1253, kRecodeIso8859_7},
    {"ISO-8859-2", 1250, 238, tcRecode, csidWin1250, kRecodeIso8859_2},
    {"ISO-8859-15", 28605, 238, tcNative, csidautodetect, nullptr},
    {"WINDOWS-1252", 1252, 0, tcNative, csidautodetect, nullptr},
    {"WINDOWS-1255", 1255, 177, tcNative, csidautodetect, nullptr},
    {"WINDOWS-1256", 1256, 178, tcNative, csidautodetect, nullptr},
    {"WINDOWS-1258", 1258, 163, tcNative, csidautodetect, nullptr},
    {"UTF8", 1250, 1, tcUtf8, csidautodetect, nullptr},
    {"ISO-2022-KR", 949, 129, tcNative, csidautodetect, nullptr},
};

// Spellings accepted from documents. Name must be in upper case, because the lookup upper-cases
// its argument and then compares whole strings. Several spellings may share a code, as LATIN-9 and
// LATIN9 do.
struct TNameEntry {
  const char *Name;
  TCharSetsCode Code;
};

// "LATIN-1" is ISO-8859-1: reading it as Windows-1250 would show Latin-1
// letters such as a-ring or a-tilde as Central European ones.
const TNameEntry kNames[] = {
    {"BIG5", csidChinBig5},          {"ISO-8859-2", csidiso_8859_2},  {"WINDOWS-1251", csidWin1251},
    {"KOI8-R", csidkoi8r},           {"MAC", csidibm866},             {"IBM-866", csidibm866},
    {"DEFAULT", csiddefault},        {"ISO-8859-1", csidiso_8859_1},  {"LATIN-1", csidiso_8859_1},
    {"GB2312", csidChin2312},        {"ISO-8859-5", csidiso_8859_5},  {"ISO-2022-JP", csidISO_2022_JP},
    {"KOI8R", csidkoi8r},            {"WINDOWS-1252", csidWin1252},   {"WINDOWS-1253", csidWin1253},
    {"WIN1251", csidWin1251},        {"CHINBIG5", csidChinBig5},      {"GREEK", csidWin1253},
    {"WINDOWS-1257", csidWin1257},   {"BALTIC", csidWin1257},         {"WINDOWS1257", csidWin1257},
    {"ISO-8859-7", csidiso_8859_7},  {"ISO-8859-9", csidWin1254},     {"WINOWS-1254", csidWin1254},
    {"ISO-8859-4", csidiso_8859_4},  {"IBM866", csidibm866},          {"ISO-8859-15", csidiso_8859_15},
    {"WINDOWS-1250", csidWin1250},   {"WINDOWS1250", csidWin1250},    {"WIN1250", csidWin1250},
    {"WINDOWS-1254", csidWin1254},   {"WINDOWS-1255", csidWin1255},   {"WINDOWS-1256", csidWin1256},
    {"WINDOWS-1258", csidWin1258},   {"UTF8", csidUTF8},              {"UTF-8", csidUTF8},
    {"ISO-2022-KR", csidiso_2022_kr}, {"KOI8U", csidkoi8u},           {"KOI8-U", csidkoi8u},
    {"LATIN-9", csidiso_8859_15},    {"LATIN9", csidiso_8859_15},     {"WINDOWS-874", csidTHAI},
};

// Tells a size query from a real conversion. A negative OutSize counts as a query too, so the
// copying code after this test works with a positive room.
bool QueryOnly(int OutSize, const void *OutBuf) { return OutSize <= 0 || OutBuf == nullptr; }

// The conversions answer an int, so a larger size is capped at the highest int rather than
// wrapping to a negative one.
int ClampCount(std::size_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n); }

// A null buffer or a size below 1 gives an empty view; the test comes before the cast, which would
// turn a negative size into a huge one.
std::string_view Bytes(const char *Buf, int BufSize) {
  return Buf && BufSize > 0 ? std::string_view(Buf, static_cast<std::size_t>(BufSize)) : std::string_view();
}

// Writes at most OutSize units of S, sets OutSize and answers the count.
template <typename S, typename C>
int PutOut(const S &s, int &OutSize, C *OutBuf) {
  // OutSize must be above 0 here, which callers ensure with QueryOnly. The count is in units, not
  // characters: 2 units of text with room for 1 leave the first unit and set OutSize to 1.
  std::size_t n = std::min<std::size_t>(s.size(), static_cast<std::size_t>(OutSize));
  std::copy_n(s.data(), n, OutBuf);
  OutSize = static_cast<int>(n);
  return OutSize;
}

// The letter-case table of the ANSI code page, byte to byte: a byte changes
// only when its character's simple case mapping is again one byte of the code
// page. Lead bytes of double-byte code pages are left alone.
const std::uint8_t *SystemCaseTable(bool Upper) {
  struct TTables {
    // No code page has this number, so the first call builds the tables.
    int CodePage = -1;
    std::uint8_t Upper[256], Lower[256];
  };
  static std::mutex lock;
  static TTables tables;
  std::lock_guard<std::mutex> guard(lock);
  int cp = LegacyAnsiCodePage();
  // Rebuilds only when the ANSI code page differs from the one the tables were made for.
  if (tables.CodePage != cp) {
    for (int b = 0; b < 256; ++b) {
      // Each byte starts as its own mapping, so every early continue below leaves it unchanged.
      tables.Upper[b] = tables.Lower[b] = static_cast<std::uint8_t>(b);
      if (IsDBCSLeadByteEx(CP_ACP, static_cast<unsigned char>(b))) continue;
      bool invalid = false;
      std::u16string w = CodePageToUnicodeChecked(std::string(1, static_cast<char>(b)), CP_ACP, invalid);
      if (invalid || w.size() != 1) continue;
      for (int k = 0; k < 2; ++k) {
        UChar32 m = k == 0 ? u_toupper(w[0]) : u_tolower(w[0]);
        // Skips characters without a case partner, and partners that do not fit in one UTF-16
        // unit.
        if (m == w[0] || m > 0xFFFF) continue;
        std::u16string mw(1, static_cast<char16_t>(m));
        std::string back = UnicodeToCodePage(mw, CP_ACP);
        // The way back must give the same character, which rejects replacement characters and
        // look-alikes. In 1252, FF (y-diaeresis) has its capital at 9F and is mapped; B5 (micro
        // sign) has a Greek capital that 1252 lacks, so it stays B5.
        if (back.size() != 1 || CodePageToUnicode(back, CP_ACP) != mw) continue;
        (k == 0 ? tables.Upper : tables.Lower)[b] = static_cast<std::uint8_t>(back[0]);
      }
    }
    tables.CodePage = cp;
  }
  // The tables change only with the ANSI code page, which is set at start-up.
  return Upper ? tables.Upper : tables.Lower;
}

// The cast to unsigned matters where char is signed: byte C1 would otherwise index the table at a
// negative place.
std::string MapBytes(std::string_view S, const std::uint8_t *Table) {
  std::string out(S);
  for (char &c : out) c = static_cast<char>(Table[static_cast<std::uint8_t>(c)]);
  return out;
}

std::string SystemCase(std::string_view S, bool Upper) {
  const std::uint8_t *table = SystemCaseTable(Upper);
  std::string out(S);
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(out[i]);
    if (IsDBCSLeadByteEx(CP_ACP, b)) {
      // A trail byte can have the value of an ASCII letter, and changing it would make another
      // character. When the lead byte is the last one, the index just passes the end and the loop
      // stops.
      ++i;  // the trail byte belongs to the character
      continue;
    }
    out[i] = static_cast<char>(table[b]);
  }
  return out;
}

}  // namespace

// ---- TXLatTable

int TXLatTable::GetCharSet() { return kCharSets[FInterCharSet].FontCharSet; }
int TXLatTable::GetCodePage() { return kCharSets[FInterCharSet].CodePage; }
bool TXLatTable::NeedRecode() { return false; }
// The base conversions produce nothing and answer 0, so a class that does not override one reports
// an empty result.
int TXLatTable::ConverToWin(const char *, int, int &, char *) { return 0; }
int TXLatTable::ConverToWinW(const char *, int, int &, char16_t *) { return 0; }
int TXLatTable::ConverFromWin(const char *, int, int &, char *) { return 0; }
int TXLatTable::ConverFromWinW(const char16_t *, int, int &, char *) { return 0; }
std::string TXLatTable::UpperCase(std::string_view S) { return SystemCase(S, true); }
std::string TXLatTable::LowerCase(std::string_view S) { return SystemCase(S, false); }

// Gives the name in the charset row, not the spelling used for the lookup: a table found as "MAC"
// answers "IBM866".
std::string TXLatTable::NameA() const { return kCharSets[FInterCharSet].Name; }

// GetCodePage is virtual, so on a recode table S must already be in the parent's code page. For
// KOI8R that means 1251 bytes; raw document bytes go through ConverToWinStrW.
std::u16string TXLatTable::WinStrToWidestr(std::string_view S) { return CodePageToUnicode(S, GetCodePage()); }

std::string TXLatTable::WinWidestrToStr(std::u16string_view S) { return UnicodeToCodePage(S, GetCodePage()); }

// Asks for the size first, then converts into a string of that size. For UTF-8, the 5 bytes F0 9F
// 98 80 21 give size 3: a surrogate pair and the exclamation mark.
std::u16string TXLatTable::ConverToWinStrW(std::string_view S) {
  if (S.empty() || S.size() > 0x7FFFFFFF) return {};
  int n = static_cast<int>(S.size());
  int zero = 0;
  int size = ConverToWinW(S.data(), n, zero, nullptr);
  if (size < 1) return {};
  std::u16string out(static_cast<std::size_t>(size), u'\0');
  int room = size;
  int written = ConverToWinW(S.data(), n, room, out.data());
  // Keeps the resize within what was allocated, whatever count the virtual call answers.
  out.resize(static_cast<std::size_t>(std::clamp(written, 0, size)));
  return out;
}

// ---- TXLatTableNative

TXLatTableNative::TXLatTableNative(TCharSetsCode ACharSet) : TXLatTable(ACharSet) {}

// Sorts the indexes of the high bytes by their UTF-16 value and stores values and bytes in two
// parallel arrays, ready for a binary search. U+0401 belongs to index 28 hex, so its byte is 80 +
// 28 = A8. The once flag lets several threads ask at the same time; the arrays stay fixed
// afterwards.
void TXLatTableNative::BuildReverse() {
  std::call_once(fReverseOnce, [this] {
    std::array<int, 128> order;
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [](int a, int b) { return kWin1251High[a] < kWin1251High[b]; });
    for (int i = 0; i < 128; ++i) {
      pWidecharToChar[i] = kWin1251High[order[i]];
      pWidecharToCharI[i] = static_cast<std::uint8_t>(0x80 + order[i]);
    }
  });
}

// The document bytes already are Windows bytes, so this is a plain copy cut to the room given;
// memmove allows the buffers to overlap.
int TXLatTableNative::ConverToWin(const char *Buf, int BufSize, int &OutSize, char *OutBuf) {
  if (BufSize <= 0) return 0;
  if (QueryOnly(OutSize, OutBuf)) return BufSize;
  int n = std::min(BufSize, OutSize);
  std::memmove(OutBuf, Buf, static_cast<std::size_t>(n));
  OutSize = n;
  return n;
}

int TXLatTableNative::ConverFromWin(const char *Buf, int BufSize, int &OutSize, char *OutBuf) {
  return TXLatTableNative::ConverToWin(Buf, BufSize, OutSize, OutBuf);
}

int TXLatTableNative::ConverToWinW(const char *Buf, int BufSize, int &OutSize, char16_t *OutBuf) {
  if (BufSize <= 0) return 0;
  // One byte gives one unit in the built-in table, so the size is known without converting.
  if (BuiltIn()) {
    if (QueryOnly(OutSize, OutBuf)) return BufSize;
    int n = std::min(BufSize, OutSize);
    for (int i = 0; i < n; ++i) {
      std::uint8_t b = static_cast<std::uint8_t>(Buf[i]);
      // The table starts at byte 80, so C0 reads entry 40 hex and gives U+0410.
      OutBuf[i] = b < 0x80 ? b : kWin1251High[b - 0x80];
    }
    OutSize = n;
    return n;
  }
  // Other code pages may use two bytes for a character, so the whole text is decoded before its
  // size is known: D6 D0 CE C4 in code page 936 gives 2 units.
  std::u16string w = CodePageToUnicode(Bytes(Buf, BufSize), GetCodePage());
  if (QueryOnly(OutSize, OutBuf)) return ClampCount(w.size());
  return PutOut(w, OutSize, OutBuf);
}

int TXLatTableNative::ConverFromWinW(const char16_t *Buf, int BufSize, int &OutSize, char *OutBuf) {
  if (BufSize <= 0) return 0;
  if (BuiltIn()) {
    if (QueryOnly(OutSize, OutBuf)) return BufSize;
    // Must come before the search below, which relies on the sorted arrays; a size query returns
    // earlier and does not need them.
    BuildReverse();
    int n = std::min(BufSize, OutSize);
    for (int i = 0; i < n; ++i) {
      char16_t u = Buf[i];
      if (u <= 127) {
        OutBuf[i] = static_cast<char>(u);
        continue;
      }
      const char16_t *begin = pWidecharToChar, *end = pWidecharToChar + 128;
      const char16_t *p = std::lower_bound(begin, end, u);
      // A unit that 1251 lacks becomes a zero byte, which keeps one byte per unit. The result can
      // thus hold zeros inside, and its length is the answered count, not the first zero.
      OutBuf[i] = p != end && *p == u ? static_cast<char>(pWidecharToCharI[p - begin]) : '\0';
    }
    OutSize = n;
    return n;
  }
  std::string a = UnicodeToCodePage(std::u16string_view(Buf, static_cast<std::size_t>(BufSize)), GetCodePage());
  if (QueryOnly(OutSize, OutBuf)) return ClampCount(a.size());
  return PutOut(a, OutSize, OutBuf);
}

// Only Windows-1251 has its own case table here; the other native charsets use the one of the ANSI
// code page.
std::string TXLatTableNative::UpperCase(std::string_view S) {
  return BuiltIn() ? MapBytes(S, kWin1251Upper) : TXLatTable::UpperCase(S);
}

std::string TXLatTableNative::LowerCase(std::string_view S) {
  return BuiltIn() ? MapBytes(S, kWin1251Lower) : TXLatTable::LowerCase(S);
}

// ---- TXLatTableConvert

TXLatTableConvert::TXLatTableConvert(TCharSetsCode ACharSet, TXLatTable *AParent)
    : TXLatTable(ACharSet), PReTable(kCharSets[ACharSet].RecodeTable), FParentXLat(AParent) {}

// Code page and font charset come from the parent, since the text is shown in the parent's bytes.
int TXLatTableConvert::GetCharSet() { return FParentXLat->GetCharSet(); }
int TXLatTableConvert::GetCodePage() { return FParentXLat->GetCodePage(); }

void TXLatTableConvert::BuildReverse() {
  std::call_once(fReverseOnce, [this] {
    // Identity first, so that a Windows byte which no document byte recodes to passes through
    // unchanged. KOI8R recodes C1 to E0, so the second loop sets entry E0 to C1.
    for (int i = 0; i < 256; ++i) fReverse[i] = static_cast<std::uint8_t>(i);
    // A later byte wins where two bytes recode to the same one.
    for (int i = 0; i < 256; ++i) fReverse[PReTable[i]] = static_cast<std::uint8_t>(i);
  });
}

int TXLatTableConvert::ConverToWin(const char *Buf, int BufSize, int &OutSize, char *OutBuf) {
  if (BufSize <= 0) return 0;
  if (QueryOnly(OutSize, OutBuf)) return BufSize;
  int n = std::min(BufSize, OutSize);
  for (int i = 0; i < n; ++i) OutBuf[i] = static_cast<char>(PReTable[static_cast<std::uint8_t>(Buf[i])]);
  OutSize = n;
  return n;
}

int TXLatTableConvert::ConverToWinW(const char *Buf, int BufSize, int &OutSize, char16_t *OutBuf) {
  if (BufSize <= 0) return 0;
  // Recodes everything into a scratch buffer, even for a size query, and leaves OutSize and OutBuf
  // to the parent, which then applies the usual size rules.
  std::string scratch(static_cast<std::size_t>(BufSize), '\0');
  int room = BufSize;
  int n = ConverToWin(Buf, BufSize, room, scratch.data());
  return FParentXLat->ConverToWinW(scratch.data(), n, OutSize, OutBuf);
}

int TXLatTableConvert::ConverFromWin(const char *Buf, int BufSize, int &OutSize, char *OutBuf) {
  if (BufSize <= 0) return 0;
  if (QueryOnly(OutSize, OutBuf)) return BufSize;
  BuildReverse();
  int n = std::min(BufSize, OutSize);
  for (int i = 0; i < n; ++i) OutBuf[i] = static_cast<char>(fReverse[static_cast<std::uint8_t>(Buf[i])]);
  OutSize = n;
  return n;
}

int TXLatTableConvert::ConverFromWinW(const char16_t *Buf, int BufSize, int &OutSize, char *OutBuf) {
  int n = FParentXLat->ConverFromWinW(Buf, BufSize, OutSize, OutBuf);
  // The parent has written its own bytes by now. A query ends here with the parent's size, which
  // holds for the document too, as recoding is byte for byte.
  if (QueryOnly(OutSize, OutBuf) || n <= 0) return n;
  int room = n;
  // Recodes in place: each byte is read before its own position is written, so one buffer can
  // serve as input and output.
  return ConverFromWin(OutBuf, n, room, OutBuf);
}

// Recodes before changing case, so the answer is in the parent's code page and must not be recoded
// again. KOI8R A3 D6 becomes B8 E6 in 1251 and then A8 C6.
std::string TXLatTableConvert::UpperCase(std::string_view S) {
  return FParentXLat->UpperCase(MapBytes(S, PReTable));
}

std::string TXLatTableConvert::LowerCase(std::string_view S) {
  return FParentXLat->LowerCase(MapBytes(S, PReTable));
}

// ---- TXLatTableUtf8

int TXLatTableUtf8::ConverToWinW(const char *Buf, int BufSize, int &OutSize, char16_t *OutBuf) {
  if (BufSize <= 0) return 0;
  // A0 behind an ASCII byte cannot continue a UTF-8 sequence: documents that
  // were edited as Latin-1 leave their no-break spaces so; they become blanks.
  std::string s(Buf, static_cast<std::size_t>(BufSize));
  // Starts at 1 because the test looks at the byte before. A replaced byte is itself ASCII, so a
  // run is cleared in one pass: 41 A0 A0 becomes 41 20 20, while C2 A0 stays a real no-break
  // space.
  for (std::size_t i = 1; i < s.size(); ++i)
    if (static_cast<std::uint8_t>(s[i]) == 0xA0 && static_cast<std::uint8_t>(s[i - 1]) < 0x80) s[i] = ' ';
  // Characters beyond the first plane become surrogate pairs.
  std::u16string w = Utf8ToUtf16(s);
  if (QueryOnly(OutSize, OutBuf)) return ClampCount(w.size());
  return PutOut(w, OutSize, OutBuf);
}

int TXLatTableUtf8::ConverToWin(const char *Buf, int BufSize, int &OutSize, char *OutBuf) {
  if (BufSize <= 0) return 0;
  // A size query answers the input size without decoding, so the written count can be smaller: C4
  // 85 7A asks for 3 bytes and yields B9 7A.
  if (QueryOnly(OutSize, OutBuf)) return BufSize;
  int zero = 0;
  // Decodes to UTF-16 by the same two calls a caller would make, so the blank rule of ConverToWinW
  // holds here too.
  int units = ConverToWinW(Buf, BufSize, zero, nullptr);
  std::u16string w(static_cast<std::size_t>(units), u'\0');
  int room = units;
  units = ConverToWinW(Buf, BufSize, room, w.data());
  w.resize(static_cast<std::size_t>(units));
  std::string a = UnicodeToCodePage(w, GetCodePage());
  return PutOut(a, OutSize, OutBuf);
}

// ---- The cache

namespace {

// Lock guards the slots. The cache owns the tables and does not replace a filled slot, so the
// plain pointers given to callers and to recode tables stay valid until process end.
struct TXLatCache {
  std::mutex Lock;
  std::unique_ptr<TXLatTable> Tables[kCharSetsCodeCount];
};

// Constructed on first use, freed with every table at process end.
TXLatCache &XLatCache() {
  static TXLatCache cache;
  return cache;
}

// The caller must hold cache.Lock.
TXLatTable *TableForLocked(TXLatCache &cache, TCharSetsCode Code) {
  auto &slot = cache.Tables[Code];
  if (slot) return slot.get();
  const TCharSetInfo &info = kCharSets[Code];
  switch (info.Class) {
    case tcNone: return nullptr;
    case tcNative: slot = std::make_unique<TXLatTableNative>(Code); break;
    case tcUtf8: slot = std::make_unique<TXLatTableUtf8>(Code); break;
    case tcRecode: {
      // Calls itself rather than GetXLatTableFor, which would lock the same non-recursive mutex
      // again. Asking for KOI8R first thus creates the Windows-1251 table, then the recode table
      // that points to it.
      TXLatTable *parent = TableForLocked(cache, info.Parent);
      slot = std::make_unique<TXLatTableConvert>(Code, parent);
      break;
    }
  }
  return slot.get();
}

}  // namespace

// The range test keeps integers cast to the enum from indexing outside the arrays.
TXLatTable *GetXLatTableFor(TCharSetsCode Code) {
  if (Code < 0 || Code >= kCharSetsCodeCount) return nullptr;
  TXLatCache &cache = XLatCache();
  // The message-format routines ask from worker threads too.
  std::lock_guard<std::mutex> guard(cache.Lock);
  return TableForLocked(cache, Code);
}

// A known name can still give null: ISO-2022-JP is in the name table, but its code has no
// conversion table.
TXLatTable *GetXLatTableByName(std::string_view Name) {
  std::string upper = UpperCaseAsciiA(Name);
  for (const TNameEntry &e : kNames)
    if (upper == e.Name) return GetXLatTableFor(e.Code);
  return nullptr;
}
