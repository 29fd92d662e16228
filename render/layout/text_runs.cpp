// Cutting text runs into the parts lines are filled from.

#include "render/layout/css_driver.h"
#include "render/paint/font_image_managers.h"
#include "render/style/css_values.h"
#include "foundation/charsets.h"
#include "msgformat/html_text_utils.h"

#include <algorithm>
#include <string>

namespace render {

// A run without a style or font still gets a TPixelFont, so the cutting methods can measure it.
TPixelFont TFormatText::Font() const {
  if (TextStyle && TextStyle->PDtdFont) return TextStyle->PDtdFont->FontHDC;
  return TPixelFont{u"", 16};
}

// Under these charsets CalckFragment also ends a part behind each character from 0x80 up.
bool TFormatText::BreakAny() const {
  return Charset == csidChin2312 || Charset == csidChinBig5 || Charset == csidISO_2022_JP;
}

// Continues from where the last call stopped, so text may only have been appended since then. If
// the last part ended in a carriage return, cutting goes on behind it; otherwise that part is
// measured again, because the new text may have lengthened its word. Earlier parts stay as they
// are.
void TFormatText::CalckFragment(TTextMeasurer &Measurer) {
  constexpr int kMaxPart = 150;
  fMeasurer = &Measurer;
  TFormatBox *Box = Parent;
  // Once another run is measured, a lone blank noted in the box is no longer the latest run, so
  // the note is dropped.
  if (Box && Box->NeedRebildSpaceTxt != this) {
    Box->LastFreeSpace = false;
    Box->NeedRebildSpaceTxt = nullptr;
  }
  const bool Any = BreakAny();
  const TPixelFont F = Font();
  const char16_t *T = Buffer->Data() + Beg;  // character k (from 1) is T[k - 1]
  auto Ch = [&](int K) { return T[K - 1]; };
  // For a run that has parts, this ends as the index of the first part changed or added: with
  // three parts it is 2 when the last is measured again, and 3 when a line end closed it.
  DelVisObj = static_cast<int>(Parts.size()) - 1;
  int D = 1;
  bool Remeasure = false;
  if (!Parts.empty()) {
    const TPartInLine &Last = Parts.back();
    if (Last.Br) {
      ++DelVisObj;
      // No part counts its carriage return, so one more is added to step over it.
      D = Last.partfirst + Last.partcount + 1;
    } else {
      D = Last.partfirst;
      Remeasure = true;
    }
  }
  while (D <= Len) {
    int I = D, N = 1;
    // N already counts the character at I, so the blank or far-east character that stops the scan
    // stays in the part it ends.
    while (I <= Len && Ch(I) != u' ' && Ch(I) != u'\r' && (!Any || Ch(I) < 0x80)) {
      ++I;
      ++N;
      if (N == kMaxPart) break;
    }
    // At the end of the text or at a carriage return N is one too high. A carriage return at D
    // itself gives N = 0, an empty part that still carries Br.
    if (I > Len || Ch(I) == u'\r') --N;
    int W = N > 0 ? Measurer.PrefixWidth(F, T + D - 1, N) : 0;
    if (Remeasure) {
      TPartInLine &P = Parts.back();
      P.partDX = W;
      P.partcount = N;
      P.space = (N > 0 && Ch(D + N - 1) == u' ') || N == kMaxPart;
      P.Br = D + N <= Len && Ch(D + N) == u'\r';
      Remeasure = false;
    } else {
      TPartInLine P;
      P.Br = I <= Len && Ch(I) == u'\r';
      if (P.Br && TextStyle && TextStyle->WSpace == twsPre) ++W;
      // The part of a lone blank gets width 0, while its real width waits in LastFreeSpaceLen so
      // that it can be restored when text follows.
      if (Len == 1 && Ch(1) == u' ' && Box) {
        Box->LastFreeSpace = true;
        Box->NeedRebildSpaceTxt = this;
        Box->LastFreeSpaceLen = W;
        W = 0;
      }
      P.partDX = W;
      P.partfirst = D;
      P.partcount = N;
      // The flag does not need a blank: a part cut at the limit has it, and so does a nonempty
      // part under BreakAny, even a final letter.
      P.space = N == kMaxPart || (N > 0 && (Ch(D + N - 1) == u' ' || Any));
      Parts.push_back(P);
    }
    D = I + 1;
  }
}

// F counts from 1. A start outside the run or a count below 1 gives an empty text, and a count
// reaching past the end is cut down.
std::u16string TFormatText::GetTextW(int F, int C) const {
  if (C <= 0 || F < 1 || F > Len) return {};
  C = std::min(C, Len - F + 1);
  std::u16string Out(Buffer->Data() + Beg + F - 1, static_cast<std::size_t>(C));
  if (!Out.empty() && Out.back() == u'\r') Out.pop_back();
  return Out;
}

// Adds up the parts, so the run has to be cut first.
int TFormatInline::CharCount() const {
  const bool Pre = TextStyle && TextStyle->WSpace == twsPre;
  int N = 0;
  for (const TPartInLine &P : Parts) N += P.partcount + (Pre && P.Br ? 1 : 0);
  return N;
}

// Needs Parts sorted by partfirst. With parts starting at 1 and 7, character 3 gives 0 and
// character 20 gives 1. The result is -1 if there are no parts or C lies before the first, which
// is why ReFormatObjects clamps it.
int TFormatInline::CharToPart(int C) const {
  for (std::size_t i = 0; i < Parts.size(); ++i) {
    if (Parts[i].partfirst == C) return static_cast<int>(i);
    if (Parts[i].partfirst > C) return static_cast<int>(i) - 1;
  }
  return static_cast<int>(Parts.size()) - 1;
}

int TFormatInline::DeleteString(int, int Len) {
  // Its style object no longer names it.
  if (CssTag && CssTag->formatObj == this) CssTag->formatObj = nullptr;
  if (TFormatBox *Box = Parent) {
    // Remove destroys this object, so Lined is read first and only locals are used afterwards.
    const bool WasLined = Lined;
    Box->Remove(this);  // frees this object
    if (WasLined) Box->LayOutDocument();
  }
  return Len - 1;
}

void TFormatText::GetTextParams(TTextParams &Tp) const {
  Tp = TTextParams{};
  Tp.FontId = -1;
  Tp.UrlId = UrlId;
  if (!TextStyle) return;
  const TDtdFontWin *Font = TextStyle->PDtdFont;
  if (Font) {
    if (CssTag && CssTag->MyDriver) Tp.FontId = static_cast<const TCssDriver *>(CssTag->MyDriver)->GetFontIndex(Font->FontName);
    Tp.Height = Font->Height;
    Tp.Italic = Font->Italic ? 1 : 0;
    Tp.Bold = Font->weight >= 600 ? 1 : 0;
    Tp.Underline = Font->Underline ? 1 : 0;
    Tp.Overline = Font->Overline ? 1 : 0;
    Tp.Error = Font->ErrorLine ? 1 : 0;
  }
  Tp.Valign = TextStyle->VAlign;
  Tp.Color = TextStyle->color;
  Tp.BGColor = TextStyle->ColorBkg == kTransparent ? 0xFFFFFF : TextStyle->ColorBkg;
}

std::string TFormatText::GetTextA(int F, int C) const {
  const std::u16string W = GetTextW(F, C);
  if (W.empty()) return {};
  TXLatTable *Table = nullptr;
  if (CssTag && CssTag->MyDriver) {
    const auto *Driver = static_cast<const TCssDriver *>(CssTag->MyDriver);
    const TLangsCode Lang = TextStyle ? static_cast<TLangsCode>(TextStyle->lang) : lnidDefault;
    Table = LangToXlat(Lang, Driver->Charsets);
  }
  const int N = static_cast<int>(W.size());
  int Query = 0;
  // The first call passes no output buffer and just asks for the size; the second fills the
  // string. If there is no table, no size or nothing written, the ANSI code page below is used.
  const int Size = Table ? Table->ConverFromWinW(W.data(), N, Query, nullptr) : 0;
  if (Size > 0) {
    std::string Out(static_cast<std::size_t>(Size), '\0');
    int Room = Size;
    const int Written = Table->ConverFromWinW(W.data(), N, Room, Out.data());
    if (Written > 0) {
      Out.resize(static_cast<std::size_t>(Written));
      return Out;
    }
  }
  return UnicodeToCodePage(W, LegacyAnsiCodePage());
}

// AnsiChar counts from 0. Only characters inside this run are deleted, and the number still to be
// deleted is returned for the caller to use on what follows.
int TFormatText::DeleteString(int AnsiChar, int DelLen) {
  const int Count = std::min(DelLen, Len - AnsiChar);
  if (Count <= 0 || AnsiChar < 0) return DelLen;
  // The characters behind the removed ones move down; the range shrinks.
  char16_t *T = Buffer->At(Beg);
  // The tail has to move down before ResizeRun shortens the run. Copying forward suits the
  // overlap, as the target lies below the source.
  std::copy(T + AnsiChar + Count, T + Len, T + AnsiChar);
  int NewBeg = Beg;
  Buffer->ResizeRun(NewBeg, Len, Len - Count);
  const int Rest = DelLen - Count;
  ReFormatObjects(Beg, NewBeg, AnsiChar, -Count);  // may free this run
  return Rest;
}

// Brings Beg, Len and Parts into line with a buffer that is already edited. LenAdd is the number
// of characters gained at offset CharChange, negative for a loss. After a result of false this run
// no longer exists.
bool TFormatText::ReFormatObjects(int OldWcindex, int NewWcindex, int CharChange, int LenAdd) {
  (void)OldWcindex;  // the visual objects of placed parts follow the move with the lines
  if (Len + LenAdd <= 0) {
    TFormatInline::DeleteString(0, 0);  // frees this run
    return false;
  }
  Beg = NewWcindex;
  int C1 = std::max(0, CharToPart(CharChange + 1));
  // Both lookups use the old numbering, so they come before any partfirst is shifted. Deleting 3
  // characters at offset 2 looks up characters 3 and 5.
  int C2 = std::max(0, CharToPart(std::max(CharChange + 1, CharChange - LenAdd)));
  const int First = Parts.empty() ? 1 : Parts[static_cast<std::size_t>(C1)].partfirst;
  Len += LenAdd;
  if (!Parts.empty()) {
    // The next part goes too, since losing a final blank joins two words. Deleting the blank at
    // offset 3 of "one two three" drops parts 0 and 1, moves the third from 9 to 8 and recuts from
    // 1.
    const int Last = std::min(C2 + 1, static_cast<int>(Parts.size()) - 1);
    Parts.erase(Parts.begin() + C1, Parts.begin() + Last + 1);
    for (std::size_t i = static_cast<std::size_t>(C1); i < Parts.size(); ++i) Parts[i].partfirst += LenAdd;
  }
  if (fMeasurer) CalckFragmentAdv(*fMeasurer, First, C1);
  // The lines that held the old parts are filled again.
  if (Lined && Parent) Parent->LayOutDocument();
  return true;
}

// Inserts new parts at IPart until one ends right where a kept part begins. The kept parts must
// already have their shifted partfirst. For "onetwo three" the new part covers 1 to 7, so the old
// part now at 8 is met and kept.
void TFormatText::CalckFragmentAdv(TTextMeasurer &Measurer, int Charb, int IPart) {
  fMeasurer = &Measurer;
  const TPixelFont F = Font();
  const char16_t *T = Buffer->Data() + Beg;
  auto Ch = [&](int K) { return T[K - 1]; };
  int D = std::max(1, Charb);
  while (D <= Len) {
    int I = D, N = 1;
    while (I <= Len && Ch(I) != u' ' && Ch(I) != u'\r') {
      ++I;
      ++N;
    }
    if (I > Len || Ch(I) == u'\r') --N;
    TPartInLine P;
    P.partfirst = D;
    P.partcount = N;
    P.partDX = N > 0 ? Measurer.PrefixWidth(F, T + D - 1, N) : 0;
    P.space = N > 0 && Ch(D + N - 1) == u' ';
    P.Br = D + N <= Len && Ch(D + N) == u'\r';
    const auto At = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, IPart)), Parts.size());
    Parts.insert(Parts.begin() + static_cast<std::ptrdiff_t>(At), P);
    IPart = static_cast<int>(At) + 1;
    const int Next = I + 1;  // behind the part's space or carriage return
    // Old parts that begin inside the text just cut are stale.
    while (static_cast<std::size_t>(IPart) < Parts.size() && Parts[static_cast<std::size_t>(IPart)].partfirst < Next)
      Parts.erase(Parts.begin() + IPart);
    if (static_cast<std::size_t>(IPart) < Parts.size() && Parts[static_cast<std::size_t>(IPart)].partfirst == Next)
      return;
    D = Next;
  }
  // The text ended without meeting a kept part, so the parts left behind the new ones describe
  // nothing.
  Parts.erase(Parts.begin() + std::min<std::ptrdiff_t>(IPart, static_cast<std::ptrdiff_t>(Parts.size())), Parts.end());
}

namespace {

// HTML text of a link or a copied run: U+00A0 as a blank, characters above
// 127 and of "<>&" as decimal references.
std::u16string EncodeForHtml(const std::u16string &S) {
  std::u16string Out;
  for (char16_t C : S) {
    if (C == 0xA0) {
      Out += u' ';
    } else if (C > 127 || C == u'<' || C == u'>' || C == u'&') {
      const std::string Code = "&#" + std::to_string(static_cast<unsigned>(C)) + ";";
      Out.append(Code.begin(), Code.end());
    } else {
      Out += C;
    }
  }
  return Out;
}

// Widens byte by byte without decoding, so it suits only ASCII text.
std::u16string Widen(const std::string &S) { return std::u16string(S.begin(), S.end()); }

}  // namespace

// Html must be encoded beforehand, as only Url is encoded here.
void TFormatInline::WrapInLink(std::u16string &Html, const std::u16string &Url) const {
  if (UrlId < 0) return;
  Html = u"<a href=\"" + EncodeForHtml(Url) + u"\">" + Html + u"</a>";
}

std::u16string TFormatText::HtmlTagAttrs() const {
  const TDtdFontWin *Fn = TextStyle ? TextStyle->PDtdFont : nullptr;
  const std::int32_t Color = TextStyle ? TextStyle->color : 0;
  const std::int32_t Back = TextStyle ? TextStyle->ColorBkg : kTransparent;
  std::u16string Out = u" style=\"";
  Out += Widen(CssParamName(paFONTFAMILY)) + u":'" + (Fn ? Fn->FontName : u"") + u"' ; ";
  Out += Widen(CssParamName(paFONTSIZE)) + u":" + Widen(std::to_string(Fn ? Fn->Height : 0)) + u" ; ";
  Out += Widen(CssParamName(paCOLOR)) + u":" + Widen(ColorToHtmlText(Color)) + u" ; ";
  // White is written as transparent too, which matches GetTextParams reporting transparent as
  // 0xFFFFFF.
  Out += Widen(CssParamName(paBGCOLOR)) + u":" +
         (Back == kTransparent || Back == 0xFFFFFF ? u"transparent" : Widen(ColorToHtmlText(Back))) + u" ; ";
  if (Fn && Fn->Italic) Out += Widen(CssParamName(paFONTSTYLE)) + u": Italic; ";
  if (Fn && Fn->weight >= 600) Out += Widen(CssParamName(paFONTWEIGHT)) + u": Bold; ";
  if (Fn && (Fn->Underline || Fn->Overline)) Out += Widen(CssParamName(padecoration)) + u": underline; ";
  Out += u"\"";
  return Out;
}

std::u16string TFormatText::HtmlTagContent(bool SelectedOnly, const std::u16string &Url) const {
  // Both selection offsets count from 0 and the last is inclusive, hence the + 1 on the start and
  // on the count.
  const std::u16string Text =
      SelectedOnly ? GetTextW(beginselect + 1, endselect - beginselect + 1) : GetTextW(1, Len);
  std::u16string Html = EncodeForHtml(Text);
  WrapInLink(Html, Url);
  return Html;
}

std::u16string TFormatText::SaveToHtmlAdv(bool SelectedOnly, const std::u16string &Url) const {
  if (SelectedOnly && !HaveSelect()) return {};
  std::u16string Out = HtmlTagOpen();
  if (!Out.empty()) Out += HtmlTagAttrs() + u">";
  return Out + HtmlTagContent(SelectedOnly, Url) + HtmlTagClose();
}

// Appends the opening tag and the text, but hands the closing tag back for the caller to append.
std::string TFormatText::SaveToHtml(std::string &Out, const std::string &Params) const {
  Out += "<span " + Params + ">";
  Out += EscapeHtmlText(std::u16string_view(Buffer->Data() + Beg, static_cast<std::size_t>(Len)), 5);
  return "</span>";
}

void TFormatText::SaveToRtf(std::string &Out, TRtfTables &Tables, double PxInInchY) const {
  // Finds V or appends it, so runs of one document must share the same Tables for their numbers to
  // agree.
  auto IndexOf = [](auto &List, const auto &V) {
    const auto It = std::find(List.begin(), List.end(), V);
    if (It != List.end()) return static_cast<int>(It - List.begin());
    List.push_back(V);
    return static_cast<int>(List.size()) - 1;
  };
  const TDtdFontWin *Fn = TextStyle ? TextStyle->PDtdFont : nullptr;
  const std::int32_t Back = TextStyle ? TextStyle->ColorBkg : kTransparent;
  const TVAlignType VA = TextStyle ? TextStyle->VAlign : VATbaseline;
  Out += "{\\f" + std::to_string(IndexOf(Tables.Fonts, Fn ? Fn->FontName : std::u16string()));
  // RTF colour 0 is the default colour, so list entry 0 is written as 1. Fonts need no such shift.
  Out += "\\cf" + std::to_string(IndexOf(Tables.Colors, TextStyle ? TextStyle->color : 0) + 1);
  if (Back != kTransparent) Out += "\\cb" + std::to_string(IndexOf(Tables.Colors, Back) + 1);
  if (Fn && Fn->Italic) Out += "\\i";
  if (Fn && Fn->weight > 699) Out += "\\b";
  if (Fn && Fn->Underline) Out += "\\ul";
  const bool Sub = VA == VATsub || VA == VATbottom || VA == VATtextbottom;
  const bool Super = VA == VATsuper || VA == VATtop || VA == VATtexttop;
  if (Sub) Out += "\\sub";
  if (Super) Out += "\\super";
  const int K = Sub || Super ? 2 : 1;
  const int Height = Fn ? Fn->Height : 0;
  // RTF sizes are half-points: 16 pixels at 96 to the inch give 16 * 2 * 72 / 96 = 24. PxInInchY
  // must be above 0. The blank ends the control word and is not text.
  Out += "\\fs" + std::to_string(static_cast<int>(K * Height * 2 * 72 / PxInInchY)) + " ";
  for (char C : GetTextA(1, Len)) {
    // Unescaped, these three would be read as RTF groups or control words.
    if (C == '\\' || C == '{' || C == '}') Out += '\\';
    Out += C;
  }
  Out += "}";
}

}  // namespace render
