// The viewer's text behaviour: the position under a point, selections by
// characters, words and lines, the edit-control messages, text extraction,
// plain and regular-expression search, the caret and copying.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/clipboard.h"
#include "foundation/regexp_unicode.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "render/view/css_viewer.h"

namespace render {

namespace {

// The longest time after a double click in which another press still counts as the third click and
// selects lines.
constexpr unsigned kTripleClickMs = 400;

// Bounds words for double clicks and for Ctrl with the arrow keys. U+0001 is the marker that ends
// a line, so a word never runs over it. The underscore and hyphen divide words, the quotes do not:
// "snake_case" is two words and "don't" is one.
bool IsSelWordDelimiter(char16_t C) {
  static const std::u16string_view D = u" \u0001\u00A0,.:;()~`!@#$%^&*-=_+[]/\\?|";
  return D.find(C) != std::u16string_view::npos;
}

// Bounds whole words in the search, by a different set than the selection's: the apostrophe
// divides here and the underscore does not. A whole-word search for "snake" therefore passes over
// "snake_case", although a double click there selects "snake" alone.
bool IsSearchWordDelimiter(char16_t C) {
  static const std::u16string_view D = u" .,;/[](){}-=+?'\"\u0001";
  return D.find(C) != std::u16string_view::npos;
}

// The search's case folding: one to one (hits map back to the text's
// positions) and the same whatever the process's locale.
std::u16string Upper(const std::u16string &S) { return UpperCaseOneToOneW(S); }

}  // namespace

// Builds the header that precedes HTML on the clipboard. The offsets count bytes from the header's
// start, so HtmlBytes must be the UTF-8 size. Padding each number to ten digits fixes the header
// at 13 + 22 + 20 + 26 + 24 = 105 bytes, which is why its length can be a constant; a changed
// format string needs a new sum. For 20 bytes of HTML the start is 105 and the end 125.
std::string HtmlClipboardHeader(std::size_t HtmlBytes) {
  constexpr std::size_t kHeaderLength = 105;
  char Buf[160];
  std::snprintf(Buf, sizeof Buf,
                "Version:1.0\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\nEndFragment:%010zu\r\n",
                kHeaderLength, kHeaderLength + HtmlBytes, kHeaderLength, kHeaderLength + HtmlBytes);
  return Buf;
}

// The scroll distance grows with the root of the pointer's distance from the window: 30 pixels
// give 10, 100 give 20. The sign of D is dropped, so the caller chooses the direction.
int AutoScrollStep(int D) { return 2 * static_cast<int>(std::lround(std::sqrt(static_cast<double>(std::abs(D))))); }

// Takes document coordinates, so callers add fTop to a window's Y. The result names a character
// and the side of it that was hit: First true puts the boundary before the character, false after
// it. An empty document or a point above the first line gives the start of the text.
TSelectPoint TCssViewer::PointAt(int X, int Y) const {
  if (fLines.empty()) return {0, true};
  if (Y < fLines.front().Y) return {0, true};
  const TLineRef *Above = nullptr;
  for (const auto &R : fLines) {
    const TFormatLine &L = *R.Line;
    const int Count = L.GetCountChars();
    if (Y >= R.Y && Y <= R.Y + L.Height && X >= R.X && X <= R.X + L.CurWidth()) {
      bool Second = false;
      const int C = std::clamp(L.GetCharOnX(X - R.X, Second), 0, std::max(0, Count - 1));
      return {R.FirstChar + C, !Second};
    }
    // A line with fewer than two characters counts only when hit directly; it does not attract
    // points beside or below it.
    if (Count < 2) continue;
    if (Y >= R.Y && Y <= R.Y + L.Height) {
      if (X < R.X) return {R.FirstChar, true};
      return {R.FirstChar + Count - 1, false};
    }
    if (Y < R.Y) break;
    Above = &R;
  }
  // Between two lines or below the last one, the point belongs to the end of the last line passed
  // that has text.
  if (Above) return {Above->FirstChar + Above->Line->GetCountChars() - 1, false};
  return {std::max(0, CurCharSum - 1), false};
}

// Keeps the two raw points, so that a later drag or Shift click can extend from SelPoint1, and
// derives from them the inclusive range OldLineCharSel1 to OldLineCharSel2 that the other methods
// read. A negative position in either point means no range, yet the points are still stored: that
// is how a press leaves an anchor without selecting anything. With FNoSelect nothing changes, not
// even the caret.
void TCssViewer::SetSelect(const TSelectPoint &P1, const TSelectPoint &P2) {
  if (FNoSelect) return;
  SelPoint1 = P1;
  SelPoint2 = P2;
  if (P1.CharPos < 0 || P2.CharPos < 0) {
    OldLineCharSel1 = OldLineCharSel2 = -1;
  } else {
    const bool Same = P1.CharPos == P2.CharPos;
    // A boundary after the first character leaves that character out, as does one before the last:
    // from {3, false} to {7, true} the range is 4 to 6. Two points on the same character select it
    // whichever halves were hit.
    int A = (Same || P1.First) ? P1.CharPos : P1.CharPos + 1;
    int B = (!Same && P2.First) ? P2.CharPos - 1 : P2.CharPos;
    if (A > B && !Same) {
      // A drag backwards: the anchor's boundary and the end's swap roles.
      A = P1.First ? P1.CharPos - 1 : P1.CharPos;
      B = P2.First ? P2.CharPos : P2.CharPos + 1;
    }
    if (A > B) std::swap(A, B);
    if (SelectType == StWord) {
      // The text has one character for each position, so A and B index it directly. Both ends
      // first step inward off delimiters, then outward to the edges of their words: in "red fox",
      // 4 to 5 becomes 4 to 6.
      const std::u16string All = GetAllTextLinear();
      while (A > 0 && A < static_cast<int>(All.size()) && IsSelWordDelimiter(All[A]) && A < B) ++A;
      while (A > 0 && !IsSelWordDelimiter(All[A - 1])) --A;
      while (B >= 0 && B < static_cast<int>(All.size()) && IsSelWordDelimiter(All[B]) && B > A) --B;
      while (B + 1 < static_cast<int>(All.size()) && !IsSelWordDelimiter(All[B + 1])) ++B;
    } else if (SelectType == StString) {
      // Lines here are those of the layout, so a wrapped paragraph is selected by the row.
      const int LA = LineOfChar(A), LB = LineOfChar(B);
      if (LA >= 0) A = fLines[LA].FirstChar;
      if (LB >= 0) B = fLines[LB].FirstChar + fLines[LB].Line->GetCountChars() - 1;
    }
    // Callers such as SetSel may pass positions beyond the text; an empty document gives 0 to 0.
    A = std::clamp(A, 0, std::max(0, CurCharSum - 1));
    B = std::clamp(B, 0, std::max(0, CurCharSum - 1));
    OldLineCharSel1 = A;
    OldLineCharSel2 = B;
  }
  MarkSelection();
  if (OnSelectionChange) OnSelectionChange(this);
  // The caret follows the moving end, or the anchor when there is no second point. {7, false} puts
  // it at 8, behind character 7.
  const TSelectPoint &End = P2.CharPos >= 0 ? P2 : P1;
  if (End.CharPos >= 0) fCaretChar = End.First ? End.CharPos : End.CharPos + 1;
  if (fFocused) RestartCaretBlink();
}

// Turns the global range into a range within each inline. All inlines are reset before any is
// marked, because one inline can have parts on several lines and a reset in between would lose
// what an earlier line had set.
void TCssViewer::MarkSelection() {
  for (const auto &R : fLines)
    for (const auto &P : R.Line->parts)
      if (P.FormatInline) P.FormatInline->ResetSelect();
  if (OldLineCharSel1 < 0) return;
  for (const auto &R : fLines) {
    int G = R.FirstChar;
    for (const auto &P : R.Line->parts) {
      const int From = std::max(G, OldLineCharSel1), To = std::min(G + P.partcount - 1, OldLineCharSel2);
      if (P.FormatInline && From <= To) {
        TFormatInline &I = *P.FormatInline;
        // partfirst counts from 1 within the inline. With partfirst 11, partcount 5, G at 40 and a
        // selection of 42 to 60, this part gets 12 to 14.
        const int B = P.partfirst - 1 + From - G, E = P.partfirst - 1 + To - G;
        // Joins the parts of one inline into a single range; a negative beginselect means that no
        // part has been marked yet.
        I.beginselect = I.beginselect < 0 ? B : std::min(I.beginselect, B);
        I.endselect = std::max(I.endselect, E);
      }
      G += P.partcount;
    }
  }
  Window().Invalidate({0, 0, Window().ClientWidth(), Window().ClientHeight()});
}

// Both ends are inclusive: SetSel(3, 7) selects five characters. A of -1 removes the selection but
// keeps its anchor, and 0 with -1 selects everything. The lines are updated first because the
// positions refer to the current layout.
void TCssViewer::SetSel(int A, int B) {
  UpdateLines();
  if (A == -1) {
    SetSelect(SelPoint1, {-1, true});
    return;
  }
  if (A == 0 && B == -1) {
    SetSelect({0, true}, {std::max(0, CurCharSum - 1), false});
    return;
  }
  if (A > B) std::swap(A, B);
  SetSelect({A, true}, {B, false});
}

void TCssViewer::GetSelectPoint(int &First, int &Last) const {
  First = OldLineCharSel1;
  Last = OldLineCharSel1 < 0 ? -1 : OldLineCharSel2;
}

// Extracts the inclusive range From to To as plain text, or nothing when either end lies on no
// line. List markers are added only when the range covers more than one line, so a piece of a
// single item comes without its bullet.
std::u16string TCssViewer::GetTextW(int From, int To, bool Alt) const {
  std::u16string Out;
  const int L1 = LineOfChar(From), L2 = LineOfChar(To);
  if (L1 < 0 || L2 < 0) return Out;
  // Each extraction is a new pass: a list item gives its marker once in it.
  static int Pass = 0;
  // The counter is shared by all viewers and runs from 1 to 1073741822, then starts again at 1, so
  // a pass is never 0.
  Pass = Pass % 1073741822 + 1;
  TMarkerHolders Holders;
  auto Marker = [&](const TLineRef &R) {
    return L1 != L2 && R.Line->Parent ? R.Line->Parent->GetBolletTextW(Pass, false, &Holders) : std::u16string();
  };
  for (int i = L1; i <= L2; ++i) {
    const TLineRef &R = fLines[i];
    if (i == L1) Out += Marker(R);
    // A line that was merely wrapped has TelNotEnd and joins the next without a break; a real line
    // end becomes CR LF.
    if (i > L1 && fLines[i - 1].Line->EndKind() != TEndLine::TelNotEnd) Out += u"\r\n" + Marker(R);
    std::u16string T = R.Line->GetTextW(i == L1 ? From - R.FirstChar : 0, i == L2 ? To - R.FirstChar : -1, Alt);
    if (!T.empty() && T.back() == u'\u0001') T.pop_back();
    Out += T;
  }
  std::replace(Out.begin(), Out.end(), u'\u00A0', u' ');
  Out.erase(std::remove(Out.begin(), Out.end(), u'\u0001'), Out.end());
  return Out;
}

// Index i of the result is the character at global position i. Word selection and caret movement
// rely on this, so each line is brought to exactly its character count.
std::u16string TCssViewer::GetAllTextLinear() const {
  std::u16string Out;
  for (const auto &R : fLines) {
    // Hidden content stays out of the search as blanks that keep the positions.
    std::u16string T = R.Line->GetTextW(0, -1, false, true);
    T.resize(static_cast<std::size_t>(R.Line->GetCountChars()), u' ');
    Out += T;
  }
  return Out;
}

std::u16string TCssViewer::GetSelectTextW(bool Alt) const {
  return OldLineCharSel1 < 0 ? std::u16string() : GetTextW(OldLineCharSel1, OldLineCharSel2, Alt);
}

std::u16string TCssViewer::SaveToHtmlAdv(bool Selected) {
  TFormatBox *Body = fDriver->Body();
  return Body ? BoxToHtml(*Body, Selected, fDriver->Urls()) : std::u16string();
}

// An empty selection leaves the clipboard as it was. The HTML is converted to UTF-8 before its
// header is made, since the header needs the size in bytes.
void TCssViewer::CopyToClipboard() {
  const std::u16string Text = GetSelectTextW();
  if (Text.empty()) return;
  const std::string Html = Utf16ToUtf8(SaveToHtmlAdv(true));
  Clipboard().SetFormats({{kClipboardText, Utf16ToUtf8(Text)}, {"text/html", HtmlClipboardHeader(Html.size()) + Html}});
}

// Shift extends from the existing anchor. A press soon after a double click selects lines; because
// it also sets StString, the press after that starts over by characters. Any other press only sets
// the anchor and waits in SelWait for the pointer to move.
void TCssViewer::MouseDown(int X, int Y, bool Shift) {
  UpdateLines();
  fDownX = X;
  fDownY = Y;
  fButtonDown = true;
  if (fCaretChar < 0) fCaretChar = 0;
  const TSelectPoint P = PointAt(X, Y + fTop);
  const std::uint64_t Now = Window().TickCount();
  if (Shift && SelPoint1.CharPos >= 0) {
    SetSelect(SelPoint1, P);
  } else if (SelectType == StWord && TimerDoubleClick && Now - TimerDoubleClick <= kTripleClickMs) {
    SelectType = StString;
    SetSelect(P, P);
  } else {
    SelectType = StChar;
    SetSelect(P, {-1, true});
    SelWait = true;
  }
}

// Both points are the same character, which SetSelect widens to its word. The time is kept for
// MouseDown to recognise a third click.
void TCssViewer::DoubleClick(int X, int Y, bool Shift) {
  UpdateLines();
  SelectType = StWord;
  TimerDoubleClick = Window().TickCount();
  const TSelectPoint P = PointAt(X, Y + fTop);
  if (Shift && SelPoint1.CharPos >= 0)
    SetSelect(SelPoint1, P);
  else
    SetSelect(P, P);
}

void TCssViewer::MouseMove(int X, int Y) {
  if (!fButtonDown) return;
  // A shake of less than 3 pixels in both directions does not start a selection.
  if (SelWait && std::abs(X - fDownX) < 3 && std::abs(Y - fDownY) < 3) return;
  SelWait = false;
  const int H = Window().ClientHeight();
  // The signed distance outside the window: -25 for a pointer 25 pixels above it, 30 for one 30
  // pixels below, 0 inside.
  const int D = Y < 0 ? Y : (Y > H ? Y - H : 0);
  fLastMouseX = X;
  fLastMouseY = Y;
  // Outside the window the timer replays this move until the pointer comes back or the button goes up.
  if (D != 0 && !MouseSelTimerHandle) {
    MouseSelTimerHandle = true;
    Window().SetTimer(kTimerMouseSel, kMouseSelTickMs);
  } else if (D == 0) {
    StopMouseSelTimer();
  }
  const std::uint64_t Now = Window().TickCount();
  // Real moves and the timer's replays both arrive here, so the scrolling is held to one step in
  // 50 ms.
  if (D != 0 && Now - fLastScrolltime >= 50) {
    fLastScrolltime = Now;
    ScrollBy(D < 0 ? -AutoScrollStep(D) : AutoScrollStep(D));
  }
  // The point is pulled to the window's edge and read after the scrolling, so the selection
  // reaches the text that has just come into view.
  const int CX = std::clamp(X, 0, Window().ClientWidth()), CY = std::clamp(Y, 0, H);
  SetSelect(SelPoint1, PointAt(CX, CY + fTop));
}

void TCssViewer::MouseUp(int X, int Y) {
  const bool WasDown = fButtonDown;
  fButtonDown = false;
  StopMouseSelTimer();
  SelWait = false;
  // Released within 2 pixels of the press, this is a click. If no range was begun, the anchor is
  // dropped too, while the caret stays where the press put it. Only character mode passes the
  // click on, so the release of a double or triple click does not activate what lies under it.
  if (WasDown && std::abs(X - fDownX) <= 2 && std::abs(Y - fDownY) <= 2) {
    if (SelPoint2.CharPos < 0) SetSelect({-1, true}, {-1, true});
    if (SelectType == StChar) ClickAt(X, Y);
  }
}

void TCssViewer::ClearFind() {
  fmSelectBeg.clear();
  fmSelectLen.clear();
  if (fShowHits) Window().Invalidate({0, 0, Window().ClientWidth(), Window().ClientHeight()});
  fShowHits = false;
}

void TCssViewer::ReShowMultSelect() {
  fShowHits = !fmSelectBeg.empty();
  Window().Invalidate({0, 0, Window().ClientWidth(), Window().ClientHeight()});
}

// Fills fmSelectBeg and fmSelectLen, which run in parallel, with the hits in document order. MCase
// true means that case is ignored: both the key and the text are folded. An empty key returns true
// with no hits. ASelect decides whether the hits are shown.
bool TCssViewer::FindAndSelect(const std::u16string &What, bool MCase, bool ASelect, bool WholeWords) {
  UpdateLines();
  ClearFind();
  fShowHits = ASelect;
  if (What.empty()) return true;
  const std::u16string Key = MCase ? Upper(What) : What;
  // The running buffer and the global position of each of its characters; a
  // line's trailing break marker is left out, so that a hit spans line ends.
  std::u16string Buf;
  std::vector<int> Pos;
  for (const auto &R : fLines) {
    std::u16string T = R.Line->GetTextW(0, -1, false, true);  // hidden content as blanks
    if (!T.empty() && T.back() == u'\u0001') T.pop_back();
    for (std::size_t i = 0; i < T.size(); ++i) Pos.push_back(R.FirstChar + static_cast<int>(i));
    Buf += MCase ? Upper(T) : T;
    // Compares addresses, so R has to stay a reference into fLines.
    const bool LastLine = &R == &fLines.back();
    std::size_t At;
    while ((At = Buf.find(Key)) != std::u16string::npos) {
      const std::size_t End = At + Key.size();
      if (WholeWords && End == Buf.size() && !LastLine) break;  // the next line decides
      const bool Free = !WholeWords || ((At == 0 || IsSearchWordDelimiter(Buf[At - 1])) &&
                                        (End == Buf.size() || IsSearchWordDelimiter(Buf[End])));
      if (Free) {
        fmSelectBeg.push_back(Pos[At]);
        // The length is measured in document positions, so a hit over a line end counts the marker
        // left out of Buf: "a" at 9 and "b" at 11 give 3 for the key "ab".
        fmSelectLen.push_back(Pos[End - 1] - Pos[At] + 1);
      }
      // The search goes on behind the hit, so hits do not overlap: "aa" in "aaaa" is found at 0
      // and 2.
      Buf.erase(0, End);
      Pos.erase(Pos.begin(), Pos.begin() + static_cast<std::ptrdiff_t>(End));
    }
    // Keep one character more than the key: whole words look at the one before a hit.
    if (Buf.size() > Key.size() + 1) {
      const std::size_t Cut = Buf.size() - Key.size() - 1;
      Buf.erase(0, Cut);
      Pos.erase(Pos.begin(), Pos.begin() + static_cast<std::ptrdiff_t>(Cut));
    }
  }
  return !fmSelectBeg.empty();
}

// Each line is added under its first global position in place of a line number, so a hit's line
// plus its offset is a document position: offset 4 in the line starting at 120 is 124. The end
// offset is exclusive, hence no + 1 in the length. As in FindAndSelect, MCase true ignores case.
bool TCssViewer::FindAndSelectRegExp(const std::u16string &What, bool MCase, bool ASelect) {
  UpdateLines();
  ClearFind();
  fShowHits = ASelect;
  if (What.empty()) return true;
  TRegExpUnicodeHelper RE;
  for (const auto &R : fLines) {
    std::u16string T = R.Line->GetTextW(0, -1, false, true);  // hidden content as blanks
    RE.AddLine(T, R.FirstChar, R.Line->EndKind() != TEndLine::TelNotEnd);
  }
  TURESearchOptions Opt{ureGreed};
  if (!MCase) Opt.Include(ureCaseSensitive);
  RE.ApplyRegExp(What, Opt);
  for (int i = 0; i < RE.ResultCount(); ++i) {
    TREResult Hit;
    RE.GetResult(i, Hit);
    const int Beg = Hit.StartLine + Hit.StartCharPos;
    fmSelectBeg.push_back(Beg);
    fmSelectLen.push_back(Hit.EndLine + Hit.EndCharPos - Beg);
  }
  return !fmSelectBeg.empty();
}

// Selects a hit relative to the start of the current selection and wraps round. With hits at 10,
// 50 and 90 and the selection at 50, forward goes to 90 and then to 10. Last takes precedence over
// First. The loops rely on the hits being in ascending order.
bool TCssViewer::FindNextSel(bool Forward, bool First, bool Last) {
  if (fmSelectBeg.empty()) return false;
  std::size_t I = 0;
  const std::size_t N = fmSelectBeg.size();
  if (Last) {
    I = N - 1;
  } else if (!First) {
    const int S = OldLineCharSel1;
    if (Forward) {
      I = 0;
      for (std::size_t k = 0; k < N; ++k)
        if (fmSelectBeg[k] >= S + 2) {
          I = k;
          break;
        }
    } else {
      I = N - 1;
      for (std::size_t k = N; k-- > 0;)
        if (fmSelectBeg[k] <= S - 2) {
          I = k;
          break;
        }
    }
  }
  SetSel(fmSelectBeg[I], fmSelectBeg[I] + fmSelectLen[I] - 1);
  const int L = LineOfChar(fmSelectBeg[I]);
  // Scrolls only when the hit's line is not wholly in view, so stepping through hits on one screen
  // does not move the text.
  if (L >= 0 && (fLines[L].Y < fTop || fLines[L].Y + fLines[L].Line->Height > fTop + Window().ClientHeight()))
    SetTextUpPos(fLines[L].Y);
  return true;
}

// Gives the caret in document coordinates. The caret is a boundary and may stand one behind the
// last character, where no line can be looked up, so the line is taken from the last character
// instead.
bool TCssViewer::CaretRect(TRect &Out) const {
  if (fCaretChar < 0 || fLines.empty()) return false;
  const int Last = std::max(0, CurCharSum - 1);
  const int C = std::clamp(fCaretChar, 0, Last + 1);
  const int Li = LineOfChar(std::min(C, Last));
  if (Li < 0) return false;
  const TLineRef &R = fLines[static_cast<std::size_t>(Li)];
  int InLine = C - R.FirstChar;
  int X = R.Line->PointFromChar(InLine);
  if (X < 0) X = R.Line->BegX + R.Line->PartsLen;  // past the line's last character
  // As high as the text part holding the character (the line's last part at its end).
  int P = std::min(InLine, std::max(0, R.Line->GetCountChars() - 1));
  const TPartLineInLine *Part = R.Line->GetPartOnChar(P);
  int Top = R.Y, H = R.Line->Height;
  if (Part && Part->FormatInline && Part->FormatInline->Height > 0) {
    H = Part->FormatInline->Height;
    // Aligns the caret with the text's baseline on a line made taller by something else: with the
    // line's baseline at 40 and the part's at 12, it starts 28 below the line's top.
    Top = R.Y + std::max(0, R.Line->BasLine - Part->FormatInline->Baseline);
  }
  const int Left = R.BoxX(X);
  Out = {Left, Top, Left + GetCursorWidth(), Top + H};
  return true;
}

// The result tells whether the key was used; combinations with Alt are left to the caller.
bool TCssViewer::CaretKeyDown(int Key, bool Shift, bool Ctrl, bool Alt) {
  if (Alt) return false;
  // Shift starting from a word or line selection goes on by characters.
  if (Shift && SelectType != StChar) SelectType = StChar;
  switch (Key) {
    case VK_PRIOR: Movecaret(tmcPages, -1, Shift); return true;
    case VK_NEXT: Movecaret(tmcPages, 1, Shift); return true;
    case VK_HOME: Movecaret(Ctrl ? tmcDocum : tmcLine, -1, Shift); return true;
    case VK_END: Movecaret(Ctrl ? tmcDocum : tmcLine, 1, Shift); return true;
    case VK_LEFT: Movecaret(Ctrl ? tmcWords : tmcChars, -1, Shift); return true;
    case VK_RIGHT: Movecaret(Ctrl ? tmcWords : tmcChars, 1, Shift); return true;
    case VK_UP: Movecaret(tmcLines, -1, Shift); return true;
    case VK_DOWN: Movecaret(tmcLines, 1, Shift); return true;
    default: return false;
  }
}

void TCssViewer::LocateChar(int C) {
  if (C == fCaretChar) return;
  fCaretChar = C;
  CaretIntoView();
}

// Scrolls just enough to show the caret's line. When it lies below the window, two more line
// heights are left under it: at Y 1000 with height 20 and a window of 400 the new top is 660. A
// window lower than two lines shows the line at its top.
void TCssViewer::CaretIntoView() {
  fCaretChar = std::clamp(fCaretChar, 0, std::max(0, CurCharSum - 1) + 1);
  const int L = LineOfChar(std::min(fCaretChar, std::max(0, CurCharSum - 1)));
  if (L < 0) return;
  const TLineRef &R = fLines[L];
  const int H = R.Line->Height, Page = Window().ClientHeight();
  if (R.Y + H > fTop + Page)
    SetTextUpPos(Page < 2 * H ? R.Y : R.Y + 3 * H - Page);
  else if (R.Y < fTop)
    SetTextUpPos(R.Y);
  if (fFocused) RestartCaretBlink();
}

// Works out the new boundary C, clamps and scrolls, then sets the selection. C runs from 0 to one
// behind the last character, so line lookups use at most Last.
void TCssViewer::Movecaret(TTypeMoveCaret Move, int Count, bool Select) {
  UpdateLines();
  if (fCaretChar < 0) fCaretChar = 0;
  const int Last = std::max(0, CurCharSum - 1);
  int C = fCaretChar;
  const int L = LineOfChar(std::min(C, Last));
  const std::u16string All = GetAllTextLinear();
  auto XOf = [&](int Pos) {
    const int Li = LineOfChar(std::min(Pos, Last));
    return Li < 0 ? 0 : fLines[Li].BoxX(std::max(0, fLines[Li].Line->PointFromChar(Pos - fLines[Li].FirstChar)));
  };
  // Together with XOf this keeps the caret's horizontal place when it changes lines; an X beyond
  // the line's end gives its last character.
  auto AtX = [&](int Li, int X) {
    bool Second = false;
    const TLineRef &R = fLines[Li];
    const int N = R.Line->GetCountChars();
    int Ch = R.Line->GetCharOnX(X - R.X, Second);
    if (Ch >= N) Ch = N - 1;
    return R.FirstChar + std::max(0, Ch);
  };
  switch (Move) {
    case tmcChars: C += Count; break;
    case tmcWords:
      // Forward goes to the start of the next word, backward to the start of this or the previous
      // one: in "one two" 1 goes to 4, 5 back to 4, and 4 back to 0.
      if (Count > 0) {
        while (C < CurCharSum && !IsSelWordDelimiter(All[C])) ++C;
        while (C < CurCharSum && IsSelWordDelimiter(All[C])) ++C;
      } else {
        while (C > 0 && IsSelWordDelimiter(All[C - 1])) --C;
        while (C > 0 && !IsSelWordDelimiter(All[C - 1])) --C;
      }
      break;
    case tmcLines: {
      if (L < 0) break;
      int Li = L;
      // Lines with fewer than two characters are passed over. If no other line is left in that
      // direction, the caret stays.
      do Li += Count > 0 ? 1 : -1;
      while (Li >= 0 && Li < static_cast<int>(fLines.size()) && fLines[Li].Line->GetCountChars() < 2);
      if (Li >= 0 && Li < static_cast<int>(fLines.size())) C = AtX(Li, XOf(C));
      break;
    }
    case tmcPages: {
      if (L < 0) break;
      const int Page = Window().ClientHeight();
      // Paging up goes 20 pixels less than the window's height, so part of the old view remains.
      const int Y = fLines[L].Y + (Count > 0 ? Page : -(Page - 20));
      if (Count < 0 && Y < fLines.front().Y + fLines.front().Line->Height) {
        C = 0;
        SetTextUpPos(0);
        break;
      }
      if (Count > 0 && L == static_cast<int>(fLines.size()) - 1) {
        C = CurCharSum;
        SetTextUpPos(DocHeight());
        break;
      }
      // Going down takes at least one line, even if the next one already lies beyond the target,
      // so a very tall line cannot hold the caret.
      int Li = L;
      while (Count > 0 && Li + 1 < static_cast<int>(fLines.size()) && (Li == L || fLines[Li].Y < Y)) ++Li;
      while (Count < 0 && Li > 0 && fLines[Li].Y > Y) --Li;
      C = AtX(Li, XOf(C));
      // The text moves as far as the caret did, which keeps the caret at the same height in the
      // window.
      ScrollBy(fLines[Li].Y - fLines[L].Y);
      break;
    }
    case tmcLine:
      if (L >= 0) C = Count > 0 ? fLines[L].FirstChar + fLines[L].Line->GetCountChars() - 1 : fLines[L].FirstChar;
      break;
    case tmcDocum:
      C = Count > 0 ? Last : 0;
      SetTextUpPos(Count > 0 ? DocHeight() : 0);
      break;
    default: break;
  }
  fCaretChar = std::clamp(C, 0, Last + 1);
  CaretIntoView();
  const int Caret = fCaretChar;
  if (Select) {
    if (SelectType != StChar) SelectType = StChar;
    const TSelectPoint Anchor = SelPoint1.CharPos >= 0 ? SelPoint1 : TSelectPoint{Caret, true};
    SetSelect(Anchor, {Caret, true});
  } else {
    // A plain move leaves its position as the anchor without a range, and a following move with
    // Shift selects from there.
    SetSelect({Caret, true}, {-1, true});
  }
  fCaretChar = Caret;
}

}  // namespace render
