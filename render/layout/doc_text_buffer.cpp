/*
 * Appends converted text to one growing UTF-16 buffer, interns link targets as joined strings, and
 * picks the charset and conversion table for a language. Appended text passes through StrToWStr,
 * then AddUnits, which gets its space from EnsureRoom and moves wcindex, the end of the used part.
 * ResizeRun works on ranges handed out by those calls and depends on wcindex to tell the last run
 * from earlier ones. The LangTo functions all go through LangToCharset and differ only in what
 * they take from the table found.
 */
#include "render/layout/doc_text_buffer.h"

#include <algorithm>

#include "foundation/text_utils.h"
#include "msgformat/html_text_utils.h"

namespace render {

// ---- The text buffer

void TDocTextBuffer::PreResizeBuffers(int Size) {
  // Sets the capacity to exactly Size, without the kGrowth reserve, and never lowers it. wcindex
  // stays as it is, so the units in use are kept.
  if (Size > wclen) {
    wclen = Size;
    mainpwc.resize(static_cast<std::size_t>(wclen));
  }
}

void TDocTextBuffer::EnsureRoom(int N) {
  // With wcindex 0 and N 12 in a new buffer the capacity becomes 1000012, and later small appends
  // return here without resizing.
  if (wcindex + N <= wclen) return;
  wclen = wcindex + N + kGrowth;
  // The resize may move the units in memory, so a pointer taken earlier from At or Data must be
  // fetched again, while Buffer stays valid.
  mainpwc.resize(static_cast<std::size_t>(wclen));
}

std::u16string TDocTextBuffer::StrToWStr(const std::string &Text, TXLatTable *Table, bool Decode) {
  // Without a table each byte becomes one unit of its own.
  std::u16string out = Table != nullptr ? Table->ConverToWinStrW(Text) : std::u16string(Text.begin(), Text.end());
  if (Decode) DecodeHtmlEntitiesInPlace(out, false);
  return out;
}

int TDocTextBuffer::AddUnits(const std::u16string &Units) {
  EnsureRoom(static_cast<int>(Units.size()));
  const int start = wcindex;
  std::copy(Units.begin(), Units.end(), mainpwc.begin() + start);
  wcindex += static_cast<int>(Units.size());
  return start;
}

int TDocTextBuffer::AddWString(const std::string &Text, TXLatTable *Table, int &Len) {
  const std::u16string units = StrToWStr(Text, Table, true);
  // The length is counted after conversion and decoding: "Hello &amp; more" has 16 bytes but gives
  // 12 units.
  Len = static_cast<int>(units.size());
  return AddUnits(units);
}

void TDocTextBuffer::ResizeRun(int &Beg, int OldLen, int NewLen) {
  if (NewLen == OldLen) return;
  // A run that ends at wcindex is the last one, so only the end mark has to move. Units gained
  // this way are not filled here; the caller writes them.
  if (Beg + OldLen == wcindex) {
    if (NewLen > OldLen) EnsureRoom(NewLen - OldLen);
    wcindex = Beg + NewLen;
    return;
  }
  // Lowering wcindex here would cut off the runs behind this one, so the surplus units simply stay
  // unused.
  if (NewLen < OldLen) return;
  // The whole run gets a new place, so room is needed for NewLen and not just the difference. The
  // room must be made before the iterators below are taken, since a resize can invalidate them.
  // The old range ends before wcindex, so source and target do not overlap.
  EnsureRoom(NewLen);
  std::copy_n(mainpwc.begin() + Beg, OldLen, mainpwc.begin() + wcindex);
  Beg = wcindex;
  wcindex += NewLen;
}

// ---- Link targets

namespace {

bool IsIntegerNumber(const std::u16string &S) {
  // A leading sign is skipped; an empty string or a lone sign then has no digit left and is not a
  // number.
  std::size_t i = (!S.empty() && (S[0] == u'-' || S[0] == u'+')) ? 1 : 0;
  if (i >= S.size()) return false;
  for (; i < S.size(); ++i)
    if (S[i] < u'0' || S[i] > u'9') return false;
  return true;
}

}  // namespace

int TUrlList::GetUrlId(const std::u16string &Url, const std::u16string &Title, const std::u16string &Anchor) {
  // All three parts take part in the comparison, so the same URL with another title or anchor gets
  // its own entry.
  const std::u16string entry = Url + u'\n' + Title + u'\n' + Anchor;
  // The search is linear, and a match keeps the spelling that was stored first.
  for (std::size_t i = 0; i < fUrlList.size(); ++i)
    if (CompareTextW(fUrlList[i], entry) == 0) return static_cast<int>(i);
  if (IsIntegerNumber(Url)) return -1;
  fUrlList.push_back(entry);
  return static_cast<int>(fUrlList.size()) - 1;
}

void TUrlList::GetUrlStr(int Id, std::u16string &Url, std::u16string &Anchor, std::u16string &Title) const {
  Url.clear();
  Anchor.clear();
  Title.clear();
  if (Id < 0 || Id >= Count()) return;
  const std::u16string &e = fUrlList[static_cast<std::size_t>(Id)];
  const std::size_t a = e.find(u'\n'), b = e.find(u'\n', a + 1);
  Url = e.substr(0, a);
  Title = e.substr(a + 1, b - a - 1);
  Anchor = e.substr(b + 1);
}

// ---- Charsets of languages

TCharSetsCode LanguageCharset(TLangsCode Lang) {
  // This mapping and CharsetLanguage are not inverses: lnidUkraine gives csidWin1251, which leads
  // back to lnidRusian.
  switch (Lang) {
    case lnidError: return csiderror;
    case lnidDefault: return csiddefault;
    case lnidEnglish:
    case lnidFrance:
    case lnidGerman:
    case lnidItalian:
    case lnidGolland: return csidiso_8859_1;
    case lnidRusian:
    case lnidUkraine: return csidWin1251;
    case lnidChinese: return csidChin2312;
    case lnidGreek: return csidWin1253;
    case lnidArabic: return csidWin1256;
    case lnidPortugal:
    case lnidCzech: return csidWin1250;
    case lnidEvreisk: return csidWin1255;
    case lnidJapan: return csidISO_2022_JP;
    case lnidThai: return csidTHAI;
    case lnidTurkish: return csidWin1254;
    case lnidBaltic: return csidWin1257;
    case lnidVietnamese: return csidWin1258;
    case lnidkarea: return csidiso_2022_kr;
  }
  return csiderror;
}

TLangsCode CharsetLanguage(TCharSetsCode Charset) {
  switch (Charset) {
    case csiderror: return lnidError;
    case csidWin1250:
    case csidiso_8859_2: return lnidCzech;
    case csidWin1251:
    case csidkoi8r:
    case csidiso_8859_5:
    case csidibm866: return lnidRusian;
    case csidkoi8u: return lnidUkraine;
    case csidChin2312:
    case csidChinBig5: return lnidChinese;
    case csidWin1253:
    case csidiso_8859_7: return lnidGreek;
    case csidiso_8859_1:
    case csidiso_8859_15: return lnidEnglish;
    case csidWin1252: return lnidGerman;
    case csidWin1254: return lnidTurkish;
    case csidWin1257:
    case csidiso_8859_4: return lnidBaltic;
    case csidTHAI: return lnidThai;
    case csidWin1255: return lnidEvreisk;
    case csidWin1256: return lnidArabic;
    case csidWin1258: return lnidVietnamese;
    case csidISO_2022_JP: return lnidJapan;
    default: return lnidDefault;  // autodetect, default, UTF-8, ISO-2022-KR
  }
}

TCharSetsCode LangToCharset(TLangsCode Lang, const TDocCharsets &C) {
  auto real = [](TCharSetsCode Code) { return Code != csiderror && Code != csiddefault; };
  // A real user charset outranks both others, and CharSetPriority then has no effect.
  TCharSetsCode effective = C.User;
  if (!real(effective)) {
    const TCharSetsCode first = C.CharSetPriority == 1 ? C.Default : C.Document;
    const TCharSetsCode second = C.CharSetPriority == 1 ? C.Document : C.Default;
    effective = real(first) ? first : real(second) ? second : csiddefault;
  }
  const TCharSetsCode own = LanguageCharset(Lang);
  // The language's own charset replaces one that belongs to another language. With csidWin1252 in
  // effect, lnidRusian gets csidWin1251, but csidkoi8r is kept because it already maps to
  // lnidRusian. UTF-8 is not tied to a language, so it is always kept.
  if (real(own) && effective != csidUTF8 && CharsetLanguage(effective) != Lang) return own;
  return effective;
}

int LangToWinCharset(TLangsCode Lang, const TDocCharsets &C) {
  TXLatTable *t = GetXLatTableFor(LangToCharset(Lang, C));
  return t ? t->GetCharSet() : 0;
}

int LangToInterCharset(TLangsCode Lang, const TDocCharsets &C) {
  TXLatTable *t = GetXLatTableFor(LangToCharset(Lang, C));
  return t ? static_cast<int>(t->InterCharSet()) : 1;
}

TXLatTable *LangToXlat(TLangsCode Lang, const TDocCharsets &C) {
  TXLatTable *t = GetXLatTableFor(LangToCharset(Lang, C));
  return t ? t : GetXLatTableFor(csiddefault);
}

int LangToWinCodPage(TLangsCode Lang, const TDocCharsets &C) {
  TXLatTable *t = GetXLatTableFor(LangToCharset(Lang, C));
  return t ? t->GetCodePage() : 0;
}

}  // namespace render
