/*
 * Keeps the caret, the selections, the search hits and remembered points in step with the text of
 * an editor. Selections join the editor's notification chain when made, and each edit notification
 * moves their ends before it is passed to the base class. Caret commands go through MoveTo, which
 * corrects the target, applies the select mode and sets the position last. Search hits are stream
 * selections owned by fHits, while fShown holds plain pointers to those on display, so fShown has
 * to be emptied before fHits. GetLineSelections combines selections and shown hits into the pieces
 * of one line.
 */
#include "texteditor/text_caret.h"

#include <algorithm>

#include "foundation/charsets.h"
#include "foundation/text_utils.h"
#include "texteditor/char_classes.h"
#include "texteditor/editor_control.h"

namespace {

// Writes the bare UTF-16 units in memory order, without a length or terminator; three units make
// six bytes.
void WriteUtf16(TStream &S, std::u16string_view Text) {
  if (!Text.empty()) S.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size() * sizeof(char16_t)));
}

void Write8(TStream &S, const std::string &Text) {
  if (!Text.empty()) S.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
}

}  // namespace

// ------------------------------------------------------------------ selections

TMETextSelection::TMETextSelection(TDizezAdW &Editor) : fEdit(Editor) {
  // Being in the chain is what makes the ends follow edits. Without a head the selection works but
  // is not told of changes.
  if (TEditTextNotificator *head = Editor.Notificators()) head->AddNotificator(this);
}

// Leaves the chain so that no notification reaches a destroyed selection; the editor must
// therefore still be alive here.
TMETextSelection::~TMETextSelection() {
  if (TEditTextNotificator *head = fEdit.Notificators()) head->DeleteNotificator(this);
}

namespace {

// The characters of words for word-wise selection: letters, katakana, digits
// and connectors of the word-break classes.
bool IsSelectionWordChar(char16_t C) {
  const int c = texteditor::GetWordCharClass(C);
  return c == texteditor::wcKatakana || c == texteditor::wcALetter || c == texteditor::wcNumeric ||
         c == texteditor::wcExtendNumLet;
}

}  // namespace

// Gives the lesser end whichever way the selection was made. With word selection on it moves left
// to the start of the word: in "foo bar" a start at 5 becomes 4. A start on a blank or at the line
// end stays put.
TEditPoint TMETextSelection::NormalStart() {
  const TEditPoint s = fEnd < fStart ? fEnd : fStart;
  if (!fAutoWord) return s;
  TEditPoint w = s;
  const std::u16string line = fEdit.Processor().GetLine(s.Y);
  if (s.X < static_cast<int>(line.size()))
    while (w.X > 0 && IsSelectionWordChar(line[static_cast<std::size_t>(w.X - 1)]) &&
           IsSelectionWordChar(line[static_cast<std::size_t>(s.X)]))
      --w.X;
  return w;
}

// The word test looks at the character before the end, as the end is exclusive. In "foo bar" an
// end at 5 grows to 7, while an end at 4 has the blank before it and stays.
TEditPoint TMETextSelection::NormalEnding() {
  const TEditPoint e = fEnd < fStart ? fStart : fEnd;
  if (!fAutoWord) return e;
  TEditPoint w = e;
  const std::u16string line = fEdit.Processor().GetLine(e.Y);
  const int len = static_cast<int>(line.size());
  if (e.X > 0 && e.X <= len && IsSelectionWordChar(line[static_cast<std::size_t>(e.X - 1)]))
    while (w.X < len && IsSelectionWordChar(line[static_cast<std::size_t>(w.X)])) ++w.X;
  return w;
}

// Turns the word-wise extent into the real ends and keeps the direction, so the moving end remains
// the moving end.
void TMETextSelection::FinishWordSelection() {
  if (!fAutoWord) return;
  // Read before the word mode is switched off, since both calls return the raw ends afterwards.
  const TEditPoint s = NormalStart(), e = NormalEnding();
  const bool forward = !(fEnd < fStart);
  SetAutoWordSelection(false);
  fStart = forward ? s : e;
  fEnd = forward ? e : s;
}

// Takes the two lines in either order and repaints both of them and all between.
void TMETextSelection::Changed(int A, int B) {
  if (A > B) std::swap(A, B);
  fEdit.InvalidateLines(A, B - A + 1);
  fEdit.SelectionChanged();
}

void TMETextSelection::SetStart(TEditPoint P) {
  const TEditPoint old = fStart;
  fStart = P;
  // The second condition covers a selection that has just become empty: GetVisible is already
  // false, yet the old highlight still has to be painted over.
  if (GetVisible() || (fVisible && old != P)) Changed(old.Y, P.Y);
}

void TMETextSelection::SetEnding(TEditPoint P) {
  const TEditPoint old = fEnd;
  fEnd = P;
  if (GetVisible() || (fVisible && old != P)) Changed(old.Y, P.Y);
}

// A selection whose ends coincide counts as invisible even with the flag set.
bool TMETextSelection::GetVisible() { return fVisible && fStart != fEnd; }

void TMETextSelection::SetVisible(bool V) {
  if (fVisible == V) return;
  // The effective visibility is compared, so switching the flag of an empty selection causes no
  // repaint.
  const bool was = GetVisible();
  fVisible = V;
  if (was != GetVisible()) Changed(NormalStart().Y, NormalEnding().Y);
}

bool TMETextSelection::GetLineInfo(int Line, int &Start, int &Length) {
  const TEditPoint s = NormalStart(), e = NormalEnding();
  if (Line < s.Y || Line > e.Y) return false;
  if (s.Y == e.Y) {
    Start = s.X;
    Length = e.X - s.X;
    return Length > 0;
  }
  if (Line == s.Y) {
    Start = s.X;
    Length = -1;
    return true;
  }
  if (Line == e.Y) {
    Start = 0;
    Length = e.X;
    return e.X > 0;
  }
  Start = 0;
  Length = -1;
  return true;
}

std::u16string TMETextSelection::GetText() {
  const TEditPoint s = NormalStart(), e = NormalEnding();
  IEditTextProcessor &p = fEdit.Processor();
  return p.GetTextChunk(s.Y, s.X, p.GetCharCount(s.Y, s.X, e.Y, e.X, 1));
}

// The ends are assigned after the insertion, because the insertion's own notifications may shift
// them. The pixel argument matters only to column selections.
void TMETextSelection::RestoreText(const std::u16string &AText, TEditPoint AStart, TEditPoint, TEditPoint AEnd) {
  const TEditPoint at = AEnd < AStart ? AEnd : AStart;
  fEdit.Processor().InsertText(at.Y, at.X, AText);
  fStart = AStart;
  fEnd = AEnd;
  fVisible = true;
  Changed(NormalStart().Y, NormalEnding().Y);
}

// Does not set the ends itself; bringing them together is left to the deletion notifications.
void TMETextSelection::Clear() {
  const TEditPoint s = NormalStart(), e = NormalEnding();
  IEditTextProcessor &p = fEdit.Processor();
  p.DeleteText(s.Y, s.X, p.GetCharCount(s.Y, s.X, e.Y, e.X, 1));
}

std::unique_ptr<TMEditCommand> TMETextSelection::GetClearCommand() {
  return std::make_unique<TMEDeleteBlockSimple>(this);
}

// True means the point lies outside. Both ends count as inside here, and Line and Char are left as
// they are.
bool TMETextSelection::AdjustInsertPoint(int &Line, int &Char) {
  const TEditPoint p{Char, Line};
  return p < NormalStart() || NormalEnding() < p;
}

void TMETextSelection::SaveToStream(TStream &S) {
  const TEditPoint s = NormalStart(), e = NormalEnding();
  fEdit.Processor().SaveToStream(S, s.Y, s.X, e.Y, e.X);
}

void TMETextSelection::SaveToTextStream(TStream &S, int CodePage) {
  const TEditPoint s = NormalStart(), e = NormalEnding();
  fEdit.Processor().SaveToTextStream(S, s.Y, s.X, e.Y, e.X, CodePage);
}

// Map changes the raw ends in place; nothing is swapped or repainted here.
void TMETextSelection::MapEnds(const std::function<void(int &Line, int &Char)> &Map) {
  Map(fStart.Y, fStart.X);
  Map(fEnd.Y, fEnd.X);
}

// Moves an end on account of an edit. It repaints the lines between the old and new place and
// bumps the change counter, but does not call SelectionChanged as SetStart and SetEnding can.
void TMETextSelection::Moved(TEditPoint &End, TEditPoint To) {
  if (End == To) return;
  const int from = End.Y;
  End = To;
  if (fVisible) fEdit.InvalidateLines(std::min(from, To.Y), std::abs(from - To.Y) + 1);
  ++fEdit.SelectionChangeCount;
}

void TMETextSelection::TextInserted(int Line, int CharPos, int TextLen) {
  // The comparison is strict, so text inserted right at the end stays out of the selection and
  // text inserted right at the start joins it. With ends 2 and 5, three characters at 5 leave 2 to
  // 5, while at 2 they give 2 to 8.
  for (TEditPoint *e : {&fStart, &fEnd})
    if (e->Y == Line && e->X > CharPos) Moved(*e, {e->X + TextLen, e->Y});
  TEditTextNotificator::TextInserted(Line, CharPos, TextLen);
}

// An end inside the deleted range falls back to its start: with four characters deleted at 3,
// column 6 becomes 3 and column 10 becomes 6.
void TMETextSelection::TextDeleted(int Line, int CharPos, int TextLen) {
  for (TEditPoint *e : {&fStart, &fEnd})
    if (e->Y == Line && e->X > CharPos) Moved(*e, {std::max(e->X - TextLen, CharPos), e->Y});
  TEditTextNotificator::TextDeleted(Line, CharPos, TextLen);
}

// An end below the new last line goes to the end of that line. A count of zero is treated as one
// line.
void TMETextSelection::LineCountChanged(int NewLineCount) {
  const int last = std::max(NewLineCount - 1, 0);
  for (TEditPoint *e : {&fStart, &fEnd})
    if (e->Y > last) Moved(*e, {fEdit.Processor().GetLineLength(last), last});
  TEditTextNotificator::LineCountChanged(NewLineCount);
}

void TMETextSelection::LinesInserted(int Line, int Count) {
  for (TEditPoint *e : {&fStart, &fEnd})
    if (e->Y >= Line) Moved(*e, {e->X, e->Y + Count});
  TEditTextNotificator::LinesInserted(Line, Count);
}

void TMETextSelection::LinesDeleted(int Line, int Count) {
  for (TEditPoint *e : {&fStart, &fEnd}) {
    if (e->Y >= Line + Count)
      Moved(*e, {e->X, e->Y - Count});
    else if (e->Y >= Line)
      Moved(*e, {0, Line});
  }
  TEditTextNotificator::LinesDeleted(Line, Count);
}

// The second line's text now follows the first's: with FirstLen 4, column 2 of the second line
// becomes column 6 of the joined one. Ends further down move up by one line.
void TMETextSelection::LinesJoined(int Line, int FirstLen, int SecondLen) {
  for (TEditPoint *e : {&fStart, &fEnd}) {
    if (e->Y == Line + 1)
      Moved(*e, {e->X + FirstLen, Line});
    else if (e->Y == Line && e->X > FirstLen)
      Moved(*e, {FirstLen, Line});
    else if (e->Y > Line + 1)
      Moved(*e, {e->X, e->Y - 1});
  }
  TEditTextNotificator::LinesJoined(Line, FirstLen, SecondLen);
}

// An end exactly at the split goes along to column 0 of the new line.
void TMETextSelection::LineSplit(int Line, int FirstLen, int SecondLen) {
  for (TEditPoint *e : {&fStart, &fEnd}) {
    if (e->Y == Line && e->X >= FirstLen)
      Moved(*e, {e->X - FirstLen, Line + 1});
    else if (e->Y > Line)
      Moved(*e, {e->X, e->Y + 1});
  }
  TEditTextNotificator::LineSplit(Line, FirstLen, SecondLen);
}

// Sets the ends directly, so unlike Moved it neither repaints nor counts a change.
void TMETextSelection::TextCleared() {
  fStart = fEnd = {};
  TEditTextNotificator::TextCleared();
}

// ---- line selections

TEditPoint TMELineSelection::NormalStart() { return {0, TMETextSelection::NormalStart().Y}; }

TEditPoint TMELineSelection::NormalEnding() {
  const TEditPoint e = TMETextSelection::NormalEnding();
  return e.X > 0 ? TEditPoint{0, e.Y + 1} : e;
}

// Whole lines go back in at column 0 of the upper line, whatever columns the saved ends have. The
// ends follow after the insertion, as in the base class.
void TMELineSelection::RestoreText(const std::u16string &AText, TEditPoint AStart, TEditPoint, TEditPoint AEnd) {
  fEdit.Processor().InsertText(std::min(AStart.Y, AEnd.Y), 0, AText);
  fStart = AStart;
  fEnd = AEnd;
  fVisible = true;
  Changed(NormalStart().Y, NormalEnding().Y);
}

// Moves the insert point to the line start in every case, then tests the line alone. The ending
// line is exclusive and so counts as outside.
bool TMELineSelection::AdjustInsertPoint(int &Line, int &Char) {
  Char = 0;
  return Line < NormalStart().Y || Line >= NormalEnding().Y;
}

// ---- column selections

void TMEColumnSelection::ResetCache() {
  // Drops the marks but keeps the storage for the next round.
  for (auto &r : fCache) r.Valid = false;
}

// The returned point is a pair of pixel positions, X the left edge and Y the right edge, not a
// column and a line. Working in pixels cuts lines with different character widths at the same
// place on screen.
TEditPoint TMEColumnSelection::Pixels() {
  IEditTextDisplayProcessor &d = fEdit.Display();
  const int a = d.GetTextWidth(fStart.Y, 0, fStart.X), b = d.GetTextWidth(fEnd.Y, 0, fEnd.X);
  return {std::min(a, b), std::max(a, b)};
}

// Needs a width above zero, so ends on different lines at the same pixel position show nothing.
bool TMEColumnSelection::GetVisible() {
  if (!fVisible) return false;
  const TEditPoint px = Pixels();
  return px.X < px.Y;
}

void TMEColumnSelection::SetStart(TEditPoint P) {
  if (P == fStart) return;
  // Has to come before the base call, which can notify the editor and so lead to a request for
  // segments of the new rectangle.
  ResetCache();
  TMETextSelection::SetStart(P);
}

void TMEColumnSelection::SetEnding(TEditPoint P) {
  if (P == fEnd) return;
  ResetCache();
  TMETextSelection::SetEnding(P);
}

// Gives the characters of one line that lie in the pixel rectangle, cached by distance from the
// top line. Line must be between the top and bottom lines.
TMEColumnSelection::TStartEndRecord TMEColumnSelection::Segment(int Line) {
  const int top = std::min(fStart.Y, fEnd.Y), bottom = std::max(fStart.Y, fEnd.Y);
  const std::size_t need = static_cast<std::size_t>(bottom - top + 1);
  // Growing throws away all cached entries. The doubling needs a cache that already holds at least
  // one entry.
  if (fCache.size() < need) {
    std::size_t n = fCache.size();
    while (n < need) n *= 2;
    fCache.assign(n, {});
  }
  TStartEndRecord &r = fCache[static_cast<std::size_t>(Line - top)];
  if (r.Valid) return r;
  IEditTextDisplayProcessor &d = fEdit.Display();
  const int len = fEdit.Processor().GetLineLength(Line);
  const TEditPoint px = Pixels();
  int past = 0;
  const int s = d.GetCharFromPos(Line, px.X, past, nullptr);
  // The line ends left of the rectangle, so the piece is empty and sits at the line end; a line of
  // three characters gives 3 to 3.
  if (past > 0 || s >= len) {
    r.Start = r.End = len;
  } else {
    r.Start = s;
    const int e = d.GetCharFromPos(Line, px.Y, past, nullptr);
    r.End = past > 0 ? len : std::min(e, len);
  }
  r.Valid = true;
  return r;
}

// Unlike the base class it also answers true for a line with an empty piece, so callers have to
// expect Length 0.
bool TMEColumnSelection::GetLineInfo(int Line, int &Start, int &Length) {
  const int top = std::min(fStart.Y, fEnd.Y), bottom = std::max(fStart.Y, fEnd.Y);
  if (Line < top || Line > bottom || !GetVisible()) return false;
  const TStartEndRecord r = Segment(Line);
  Start = r.Start;
  Length = r.End - r.Start;
  return true;
}

// The result combines the top line with the left edge there, which need not be either of the raw
// ends.
TEditPoint TMEColumnSelection::NormalStart() {
  const int top = std::min(fStart.Y, fEnd.Y);
  return {Segment(top).Start, top};
}

TEditPoint TMEColumnSelection::NormalEnding() {
  const int bottom = std::max(fStart.Y, fEnd.Y);
  return {Segment(bottom).End, bottom};
}

// CR LF stands between the rows and not after the last; a line too short for the rectangle adds an
// empty row, so the row count is kept.
std::u16string TMEColumnSelection::GetText() {
  const int top = std::min(fStart.Y, fEnd.Y), bottom = std::max(fStart.Y, fEnd.Y);
  std::u16string out;
  for (int l = top; l <= bottom; ++l) {
    const TStartEndRecord r = Segment(l);
    if (l > top) out += u"\r\n";
    out += fEdit.Processor().GetTextChunk(l, r.Start, r.End - r.Start);
  }
  return out;
}

void TMEColumnSelection::Clear() {
  const int top = std::min(fStart.Y, fEnd.Y), bottom = std::max(fStart.Y, fEnd.Y);
  std::vector<TStartEndRecord> segs;
  // All pieces are worked out before the first deletion, since deleting on the lines of the two
  // ends changes the pixel edges from which every piece is derived.
  for (int l = top; l <= bottom; ++l) segs.push_back(Segment(l));
  for (int l = top; l <= bottom; ++l) {
    const TStartEndRecord &r = segs[static_cast<std::size_t>(l - top)];
    fEdit.Processor().DeleteText(l, r.Start, r.End - r.Start);
  }
}

void TMEColumnSelection::RestoreText(const std::u16string &AText, TEditPoint AStart, TEditPoint APixels,
                                     TEditPoint AEnd) {
  const int top = std::min(AStart.Y, AEnd.Y);
  std::size_t from = 0;
  for (int i = 0;; ++i) {
    std::size_t to = AText.find(u"\r\n", from);
    const std::u16string line = AText.substr(from, to == std::u16string::npos ? std::u16string::npos : to - from);
    int past = 0;
    const int at = fEdit.Display().GetCharFromPos(top + i, APixels.X, past, nullptr);
    // Limited to the line length, so a row for a short line is added at its end.
    fEdit.Processor().InsertText(top + i, std::min(at, fEdit.Processor().GetLineLength(top + i)), line);
    if (to == std::u16string::npos) break;
    from = to + 2;
  }
  fStart = AStart;
  fEnd = AEnd;
  fVisible = true;
  ResetCache();
  Changed(top, std::max(AStart.Y, AEnd.Y));
}

std::unique_ptr<TMEditCommand> TMEColumnSelection::GetClearCommand() {
  return std::make_unique<TMEDeleteColumnBlock>(this);
}

// False only strictly between the piece's edges; both edges count as outside, unlike in a stream
// selection.
bool TMEColumnSelection::AdjustInsertPoint(int &Line, int &Char) {
  const int top = std::min(fStart.Y, fEnd.Y), bottom = std::max(fStart.Y, fEnd.Y);
  if (Line < top || Line > bottom) return true;
  const TStartEndRecord r = Segment(Line);
  return !(Char > r.Start && Char < r.End);
}

// Every row gets a CR LF, the last one too, which differs from GetText.
void TMEColumnSelection::SaveToStream(TStream &S) {
  const int top = std::min(fStart.Y, fEnd.Y), bottom = std::max(fStart.Y, fEnd.Y);
  for (int l = top; l <= bottom; ++l) {
    const TStartEndRecord r = Segment(l);
    WriteUtf16(S, fEdit.Processor().GetTextChunk(l, r.Start, r.End - r.Start));
    WriteUtf16(S, u"\r\n");
  }
}

void TMEColumnSelection::SaveToTextStream(TStream &S, int CodePage) {
  const int top = std::min(fStart.Y, fEnd.Y), bottom = std::max(fStart.Y, fEnd.Y);
  for (int l = top; l <= bottom; ++l) {
    const TStartEndRecord r = Segment(l);
    Write8(S, UnicodeToCodePage(fEdit.Processor().GetTextChunk(l, r.Start, r.End - r.Start), CodePage));
    Write8(S, "\r\n");
  }
}

void TMEColumnSelection::MapEnds(const std::function<void(int &Line, int &Char)> &Map) {
  TMETextSelection::MapEnds(Map);
  // The cached pieces belong to the old ends and lines.
  ResetCache();
}

// Moves ends from line From downwards by By lines but not above Floor, and leaves their columns
// alone. The cache is indexed from the top line, so it goes each time.
void TMEColumnSelection::ShiftLines(int From, int By, int Floor) {
  for (TEditPoint *e : {&fStart, &fEnd})
    if (e->Y >= From) Moved(*e, {e->X, std::max(e->Y + By, Floor)});
  ResetCache();
}

void TMEColumnSelection::LinesInserted(int Line, int Count) {
  ShiftLines(Line, Count, 0);
  TEditTextNotificator::LinesInserted(Line, Count);
}

void TMEColumnSelection::LinesDeleted(int Line, int Count) {
  ShiftLines(Line + Count, -Count, Line);
  TEditTextNotificator::LinesDeleted(Line, Count);
}

void TMEColumnSelection::LinesJoined(int Line, int FirstLen, int SecondLen) {
  // The lower line's end moves up with its column unchanged; a stream selection would add FirstLen
  // to it.
  ShiftLines(Line + 1, -1, Line);
  TEditTextNotificator::LinesJoined(Line, FirstLen, SecondLen);
}

void TMEColumnSelection::LineSplit(int Line, int FirstLen, int SecondLen) {
  ShiftLines(Line + 1, 1, 0);
  TEditTextNotificator::LineSplit(Line, FirstLen, SecondLen);
}

void TMEColumnSelection::LineChanged(int Line) {
  const int top = std::min(fStart.Y, fEnd.Y), bottom = std::max(fStart.Y, fEnd.Y);
  if (Line >= top && Line <= bottom) {
    // The whole cache goes, not just this line's entry, because a change on a line with an end can
    // move the edges for all rows.
    ResetCache();
    fEdit.InvalidateLines(Line, 1);
    ++fEdit.SelectionChangeCount;
  }
  TEditTextNotificator::LineChanged(Line);
}

void TMEColumnSelection::LineCountChanged(int NewLineCount) {
  ResetCache();
  TMETextSelection::LineCountChanged(NewLineCount);
}

// ------------------------------------------------------------------ points

int TMEPointNotificator::AddPoint(TEditPoint P) {
  if (fPoints.capacity() < 4) fPoints.reserve(4);
  fPoints.push_back(P);
  return static_cast<int>(fPoints.size()) - 1;
}

// An index outside the list yields a default point instead of failing.
TEditPoint TMEPointNotificator::GetPoint(int Idx) const {
  return Idx >= 0 && Idx < static_cast<int>(fPoints.size()) ? fPoints[static_cast<std::size_t>(Idx)] : TEditPoint{};
}

// A point right at the insertion moves along, unlike a selection end: two characters inserted at 5
// take a point from 5 to 7.
void TMEPointNotificator::TextInserted(int Line, int CharPos, int TextLen) {
  for (auto &p : fPoints)
    if (p.Y == Line && p.X >= CharPos) p.X += TextLen;
  TEditTextNotificator::TextInserted(Line, CharPos, TextLen);
}

void TMEPointNotificator::TextDeleted(int Line, int CharPos, int TextLen) {
  for (auto &p : fPoints)
    if (p.Y == Line && p.X >= CharPos) p.X = p.X < CharPos + TextLen ? CharPos : p.X - TextLen;
  TEditTextNotificator::TextDeleted(Line, CharPos, TextLen);
}

// Only the line is limited; the column keeps its value.
void TMEPointNotificator::LineCountChanged(int NewLineCount) {
  for (auto &p : fPoints)
    if (p.Y >= NewLineCount) p.Y = NewLineCount < 1 ? 0 : NewLineCount - 1;
  TEditTextNotificator::LineCountChanged(NewLineCount);
}

void TMEPointNotificator::LinesInserted(int Line, int Count) {
  for (auto &p : fPoints)
    if (p.Y >= Line) p.Y += Count;
  TEditTextNotificator::LinesInserted(Line, Count);
}

// Points within the deleted lines gather at the start of the line that takes their place.
void TMEPointNotificator::LinesDeleted(int Line, int Count) {
  for (auto &p : fPoints) {
    if (p.Y >= Line + Count)
      p.Y -= Count;
    else if (p.Y >= Line)
      p = {0, Line};
  }
  TEditTextNotificator::LinesDeleted(Line, Count);
}

void TMEPointNotificator::LinesJoined(int Line, int FirstLen, int SecondLen) {
  for (auto &p : fPoints) {
    if (p.Y == Line + 1)
      p = {p.X + FirstLen, Line};
    else if (p.Y > Line + 1)
      --p.Y;
  }
  TEditTextNotificator::LinesJoined(Line, FirstLen, SecondLen);
}

// A point right at the split moves to column 0 of the new line.
void TMEPointNotificator::LineSplit(int Line, int FirstLen, int SecondLen) {
  for (auto &p : fPoints) {
    if (p.Y == Line && p.X >= FirstLen)
      p = {p.X - FirstLen, Line + 1};
    else if (p.Y > Line)
      ++p.Y;
  }
  TEditTextNotificator::LineSplit(Line, FirstLen, SecondLen);
}

void TMEPointNotificator::TextCleared() {
  for (auto &p : fPoints) p = {};
  TEditTextNotificator::TextCleared();
}

// ------------------------------------------------------------------ caret

TMETextCaret::TMETextCaret(TDizezAdW &Editor) : fEdit(Editor) {
  PersistentSelection = Editor.GetOption(meoPersistentBlocks);
}

TMETextCaret::~TMETextCaret() {
  // The shown pointers refer to objects owned by fHits and go first. The selections leave the
  // notification chain as they are destroyed, so fEdit must outlive the caret.
  fShown.clear();
  fHits.clear();
  fSelections.clear();
}

bool TMETextCaret::AllowMultiSelect() { return fEdit.GetOption(meoMultipleSelections); }

void TMETextCaret::SetIgnoreEOL(bool V) {
  fIgnoreEOL = V;
  fEdit.SetOption(meoPreserveLineEnds, fEdit.GetOption(meoPreserveLineEnds));
}

// Does no range check; MoveTo and MoveSilent correct the position beforehand.
void TMETextCaret::SetPos(TEditPoint P) {
  if (P.Y != fPos.Y) fEdit.Processor().LockSpaceCheck(-1);
  fPos = P;
  fEdit.CaretMoved(fPos.Y, fPos.X);
}

void TMETextCaret::ClearSelectionsUnlessPersistent() {
  if (!PersistentSelection) DeselectAll();
  // Set even when the selections are kept, so that the next extending move starts a new selection
  // at the caret instead of stretching the old one.
  StartNewSelection = true;
}

// A negative Char means the column is to be found from PixelPos. The target is first brought into
// the text, then the select mode is applied, and the caret moves last.
void TMETextCaret::MoveTo(int Line, int Char, bool KeepColumn, bool Forward, TMESelectMode SelectMode,
                          int PixelPos) {
  if (!KeepColumn) fColumnKept = false;
  IEditTextProcessor &p = fEdit.Processor();
  // A move that leads nowhere still has to drop the selection in esmClearSelection mode, as when a
  // plain arrow key is pressed at the end of the text.
  auto endEarly = [&] {
    if (SelectMode == esmClearSelection) ClearSelectionsUnlessPersistent();
  };
  const int count = p.GetLineCount();
  if (!IgnoreEOF && Line >= count && !(count == 0 && Line == 0)) return endEarly();
  int past = 0;
  if (Char < 0) Char = fEdit.Display().GetCharFromPos(Line, PixelPos, past, nullptr);
  if (!fIgnoreEOL) {
    if (Char < 0) {
      if (Line <= 0) return endEarly();
      --Line;
      Char = p.GetLineLength(Line);
    } else if (Char > p.GetLineLength(Line)) {
      // On a line of length 5, column 6 becomes the start of the next line when moving forward and
      // column 5 otherwise.
      if (Forward && (Line + 1 < count || IgnoreEOF)) {
        ++Line;
        Char = 0;
      } else {
        Char = p.GetLineLength(Line);
      }
    }
  } else if (Char < 0) {
    Char = 0;
  }
  Line = std::max(Line, 0);
  const TEditPoint target{Char, Line};
  if (target == fPos) return endEarly();
  switch (SelectMode) {
    case esmSelect: {
      // Persistent selections stay behind when the caret moves away, so the first extending move
      // restarts the current one at the caret. One of another type is dropped first, or it would
      // be reused with the wrong shape.
      if (PersistentSelection && StartNewSelection) {
        if (!fSelections.empty() && fSelections.back()->ID() != fSelType) DeselectAll();
        CurrentSelection().SetStart(fPos);
      }
      // When there is none yet, this makes one that starts at fPos, so the caret must not have
      // moved before this point.
      TMETextSelection &sel = CurrentSelection();
      sel.SetEnding(target);
      sel.SetVisible(true);
      StartNewSelection = false;
      break;
    }
    case esmClearSelection:
      ClearSelectionsUnlessPersistent();
      break;
    case esmNewSelection: {
      // Without multiple selections the current one is reused and collapsed at the target; it
      // shows once its ending moves away.
      if (AllowMultiSelect()) AppendSelection(CreateNewSelection());
      TMETextSelection &sel = CurrentSelection();
      sel.SetStart(target);
      sel.SetEnding(target);
      sel.SetVisible(true);
      break;
    }
    case esmNone:
      break;
  }
  SetPos(target);
}

// Places the caret without touching the selections. Out-of-range values are limited, not carried
// over to a neighbouring line.
void TMETextCaret::MoveSilent(int Line, int Char) {
  IEditTextProcessor &p = fEdit.Processor();
  if (!IgnoreEOF) Line = std::min(Line, p.GetLineCount() - 1);
  // Comes after the upper limit, because a text without lines yields -1 there.
  Line = std::max(Line, 0);
  if (!fIgnoreEOL) Char = std::min(Char, p.GetLineLength(Line));
  Char = std::max(Char, 0);
  fColumnKept = false;
  if (TEditPoint{Char, Line} != fPos) SetPos({Char, Line});
}

int TMETextCaret::PixelHPos() { return fEdit.Display().GetTextWidth(fPos.Y, 0, fPos.X); }

// Column -1 asks MoveTo to derive the column from X; the direction is forward when X lies to the
// right of the caret.
void TMETextCaret::SetPixelHPos(int X) { MoveTo(fPos.Y, -1, false, PixelHPos() < X, esmClearSelection, X); }

void TMETextCaret::MoveBy(TMEMoveCode Code, TMESelectMode SelectMode) {
  IEditTextProcessor &p = fEdit.Processor();
  IEditTextDisplayProcessor &d = fEdit.Display();
  p.LockSpaceCheck(-1);
  p.CaretTouched();
  const int line = fPos.Y, ch = fPos.X, count = p.GetLineCount();
  // Keeps the wanted pixel column over a run of vertical moves: starting at pixel 80 and passing a
  // line only 30 wide, the caret returns to 80 on the next long line. Moves made with KeepColumn
  // false end the run.
  auto vertical = [&](int Target) {
    const int column = fColumnKept && fColumn > 0 ? fColumn : PixelHPos();
    fColumn = column;
    int past = 0;
    int c = d.GetCharFromPos(Target, column, past, nullptr);
    if (!fIgnoreEOL) c = std::min(c, p.GetLineLength(Target));
    MoveTo(Target, c, true, false, SelectMode);
    // Set after MoveTo, so a first vertical move starts a run as well.
    fColumnKept = true;
  };
  switch (Code) {
    case mmcUp:
      if (line > 0) vertical(line - 1);
      break;
    case mmcDown:
      if (line + 1 < count || IgnoreEOF) vertical(line + 1);
      break;
    case mmcLeft:
      // At column 0 the caret goes to the end of the previous line only with LeftMovesToEOL;
      // otherwise the key just clears the selection.
      if (ch >= 1)
        MoveTo(line, ch - 1, false, false, SelectMode);
      else if (LeftMovesToEOL && line > 0)
        MoveTo(line - 1, p.GetLineLength(line - 1), false, false, SelectMode);
      else if (SelectMode == esmClearSelection)
        ClearSelectionsUnlessPersistent();
      break;
    case mmcRight:
      // From the line end it asks for the next line; on the last one MoveTo refuses unless
      // IgnoreEOF is set.
      if (!fIgnoreEOL && ch >= p.GetLineLength(line))
        MoveTo(line + 1, 0, false, true, SelectMode);
      else
        MoveTo(line, ch + 1, false, true, SelectMode);
      break;
    case mmcWordLeft:
    case mmcWordRight: {
      int fl = 0, fc = 0;
      if (p.FindWord(line, ch, Code == mmcWordLeft, false, fl, fc)) MoveTo(fl, fc, false, Code == mmcWordRight, SelectMode);
      break;
    }
    case mmcPageUp:
    case mmcPageDown: {
      const int page = fEdit.GetEditRect().Height();
      const int top = fEdit.TopLine();
      int target;
      // The view and the caret are paged separately, both from values read before scrolling, so
      // the caret still advances when the view cannot scroll further.
      if (Code == mmcPageUp) {
        fEdit.SetTopLine(fEdit.PageBefore(top, page));
        target = fEdit.PageBefore(line, page);
      } else {
        fEdit.SetTopLine(fEdit.PageAfter(top, page, IgnoreEOF));
        target = fEdit.PageAfter(line, page, IgnoreEOF);
      }
      if (!IgnoreEOF) target = std::min(target, count - 1);
      if (target != line) vertical(std::max(target, 0));
      break;
    }
    case mmcTextStart:
      MoveTo(0, 0, false, false, SelectMode);
      break;
    case mmcTextEnd:
      MoveTo(std::max(count - 1, 0), p.GetLineLength(count - 1), false, false, SelectMode);
      break;
    case mmcLineStart:
      MoveTo(line, 0, false, false, SelectMode);
      fColumn = 0;
      break;
    case mmcLineEnd:
      MoveTo(line, p.GetLineLength(line), false, false, SelectMode);
      break;
    default:
      break;
  }
}

// ---- selections

std::unique_ptr<TMETextSelection> TMETextCaret::CreateSelection(int ID) {
  // An ID other than column or line gives a stream selection.
  if (ID == selColumn) return std::make_unique<TMEColumnSelection>(fEdit);
  if (ID == selLine) return std::make_unique<TMELineSelection>(fEdit);
  return std::make_unique<TMEStreamSelection>(fEdit);
}

// The new selection is collapsed at the caret and belongs to the caller until it is added.
std::unique_ptr<TMETextSelection> TMETextCaret::CreateNewSelection() {
  auto s = CreateSelection(fSelType);
  s->SetStart(fPos);
  s->SetEnding(fPos);
  return s;
}

// The last selection in the list is the current one. The call never fails, as it makes one when
// the list is empty.
TMETextSelection &TMETextCaret::CurrentSelection() {
  if (fSelections.empty()) AppendSelection(CreateNewSelection());
  return *fSelections.back();
}

TMETextSelection *TMETextCaret::GetSelection(int Index) const {
  return Index >= 0 && Index < SelectionCount() ? fSelections[static_cast<std::size_t>(Index)].get() : nullptr;
}

// Goes to the front, so a current selection at the back stays current.
void TMETextCaret::AddSelection(std::unique_ptr<TMETextSelection> S) {
  // Taken before the move, which leaves S null.
  TMETextSelection *s = S.get();
  fSelections.insert(fSelections.begin(), std::move(S));
  if (s->GetVisible()) {
    fEdit.InvalidateLines(s->NormalStart().Y, s->NormalEnding().Y - s->NormalStart().Y + 1);
    fEdit.SelectionChanged();
  }
}

void TMETextCaret::AppendSelection(std::unique_ptr<TMETextSelection> S) {
  TMETextSelection *s = S.get();
  fSelections.push_back(std::move(S));
  if (s->GetVisible()) {
    fEdit.InvalidateLines(s->NormalStart().Y, s->NormalEnding().Y - s->NormalStart().Y + 1);
    fEdit.SelectionChanged();
  }
}

void TMETextCaret::ReplaceSelection(int Index, std::unique_ptr<TMETextSelection> S) {
  if (Index < 0 || Index >= SelectionCount()) return;
  // Destroys the old selection, so pointers to it from GetSelection are dead afterwards.
  fSelections[static_cast<std::size_t>(Index)] = std::move(S);
  fEdit.Invalidate();
  fEdit.SelectionChanged();
}

void TMETextCaret::RemoveSelection(TMETextSelection *S) {
  // Compares addresses only; a pointer that is not in the list is ignored.
  auto it = std::find_if(fSelections.begin(), fSelections.end(), [S](const auto &p) { return p.get() == S; });
  if (it == fSelections.end()) return;
  fSelections.erase(it);
  fEdit.Invalidate();
}

bool TMETextCaret::AnySelectionVisible() {
  return std::any_of(fSelections.begin(), fSelections.end(), [](const auto &s) { return s->GetVisible(); });
}

void TMETextCaret::DeselectAll() {
  if (fSelections.empty()) return;
  // The first selection's ends are remembered for LastSelStart and LastSelEnd, which use them
  // while the list is empty. Calling this with nothing selected keeps the earlier ones.
  fLastSelStart = fSelections.front()->Start();
  fLastSelEnd = fSelections.front()->Ending();
  fSelections.clear();
  fEdit.Invalidate();
  fEdit.SelectionChanged();
}

TEditPoint TMETextCaret::LastSelStart() const {
  return fSelections.empty() ? fLastSelStart : fSelections.front()->Start();
}
TEditPoint TMETextCaret::LastSelEnd() const {
  return fSelections.empty() ? fLastSelEnd : fSelections.front()->Ending();
}

void TMETextCaret::SelectAll(bool MoveEnd) {
  fSelections.clear();
  // Column mode is given up for stream mode, and later selections use that too; line mode stays.
  if (fSelType == selColumn) fSelType = selStream;
  IEditTextProcessor &p = fEdit.Processor();
  const int last = std::max(p.GetLineCount() - 1, 0);
  auto s = CreateSelection(fSelType);
  s->SetStart({0, 0});
  s->SetEnding({p.GetLineLength(last), last});
  s->SetVisible(true);
  fSelections.push_back(std::move(s));
  // Uses the silent move, as MoveTo would apply a select mode to the selection just made.
  if (MoveEnd) MoveSilent(last, p.GetLineLength(last));
  fEdit.Invalidate();
  fEdit.SelectionChanged();
}

// Unknown types become stream. With ChangeExisting only the current selection is rebuilt, from the
// same raw ends; the others keep their shape.
void TMETextCaret::SetCurSelTypeEx(int ID, bool ChangeExisting) {
  if (ID != selColumn && ID != selLine) ID = selStream;
  if (ID == fSelType) return;
  fSelType = ID;
  if (ChangeExisting && !fSelections.empty()) {
    // Refers to the object that ReplaceSelection destroys, so everything needed is read from it
    // before that call.
    TMETextSelection &old = *fSelections.back();
    auto s = CreateSelection(ID);
    s->SetStart(old.Start());
    s->SetEnding(old.Ending());
    s->SetVisible(old.GetVisible() || old.Start() != old.Ending() ? old.GetVisible() : false);
    ReplaceSelection(SelectionCount() - 1, std::move(s));
  }
  if (fEdit.OnSelectionTypeChanged) fEdit.OnSelectionTypeChanged();
}

// Switches to column mode for smOn, or for smToggle when another type is set; every other case
// ends in stream mode.
void TMETextCaret::SetColumnBlock(TSetMode Mode) {
  int id = selStream;
  if (Mode == smOn || (Mode == smToggle && fSelType != selColumn)) id = selColumn;
  SetCurSelTypeEx(id, true);
}

// Returns the marked pieces of a line, sorted by start, with 0 as last value for a selection and 1
// for a search hit. Hits cut through selections: a selection of 2 to 10 with a hit at 4 to 7 gives
// (2,2,0), (4,3,1) and (7,3,0).
std::vector<TLinePoint> TMETextCaret::GetLineSelections(int Line, bool VisibleOnly) {
  std::vector<TLinePoint> sel;
  auto segmentOf = [&](TMETextSelection &s) {
    int start = 0, len = 0;
    if (VisibleOnly && !s.GetVisible()) return;
    if (s.GetLineInfo(Line, start, len)) sel.push_back({start, len, 0});
  };
  if (fSelections.size() == 1) {
    segmentOf(*fSelections.front());
  } else if (!fSelections.empty()) {
    for (auto &s : fSelections) segmentOf(*s);
    // The merge below compares each piece with the last merged one only, which works just for
    // pieces sorted by start.
    std::sort(sel.begin(), sel.end(), [](const TLinePoint &a, const TLinePoint &b) { return a.Start < b.Start; });
    std::vector<TLinePoint> merged;
    for (const TLinePoint &s : sel) {
      if (!merged.empty()) {
        TLinePoint &m = merged.back();
        // Touching pieces are joined too: start 2 with length 3 and start 5 with length 4 become
        // start 2, length 7. A piece open to the line end swallows all that follow.
        if (m.Len < 0 || s.Start <= m.Start + m.Len) {
          if (m.Len >= 0) m.Len = s.Len < 0 ? -1 : std::max(m.Start + m.Len, s.Start + s.Len) - m.Start;
          continue;
        }
      }
      merged.push_back(s);
    }
    sel = std::move(merged);
  }
  if (fShown.empty()) return sel;
  // Hits on the line, found by binary search over the shown hits (sorted by start).
  std::vector<TLinePoint> hits;
  auto it = std::lower_bound(fShown.begin(), fShown.end(), Line,
                             [](TMETextSelection *h, int L) { return h->NormalStart().Y < L; });
  for (; it != fShown.end() && (*it)->NormalStart().Y == Line; ++it) {
    int start = 0, len = 0;
    if ((*it)->GetLineInfo(Line, start, len)) hits.push_back({start, len, 1});
  }
  if (hits.empty()) return sel;
  // Selection pieces not covered by a hit, alternating with the hits.
  std::vector<TLinePoint> out;
  std::size_t h = 0;
  for (TLinePoint s : sel) {
    int from = s.Start;
    // A length of -1 is handled as the largest integer here and turned back when the piece is
    // stored.
    const int to = s.Len < 0 ? INT32_MAX : s.Start + s.Len;
    while (from < to) {
      while (h < hits.size() && hits[h].Start + hits[h].Len <= from) out.push_back(hits[h++]);
      if (h < hits.size() && hits[h].Start <= from) {
        from = hits[h].Start + hits[h].Len;
        out.push_back(hits[h++]);
        continue;
      }
      const int pieceEnd = h < hits.size() ? std::min(hits[h].Start, to) : to;
      out.push_back({from, pieceEnd == INT32_MAX ? -1 : pieceEnd - from, 0});
      from = pieceEnd;
    }
  }
  while (h < hits.size()) out.push_back(hits[h++]);
  // Hits left over after the last selection piece are appended above, so the order by start is
  // made sure of here.
  std::stable_sort(out.begin(), out.end(), [](const TLinePoint &a, const TLinePoint &b) { return a.Start < b.Start; });
  return out;
}

namespace {

// The list is in the order of adding, while saving needs text order. The returned pointers are
// borrowed from All.
std::vector<TMETextSelection *> VisibleInOrder(const std::vector<std::unique_ptr<TMETextSelection>> &All) {
  std::vector<TMETextSelection *> v;
  for (auto &s : All)
    if (s->GetVisible()) v.push_back(s.get());
  std::stable_sort(v.begin(), v.end(),
                   [](TMETextSelection *a, TMETextSelection *b) { return a->NormalStart() < b->NormalStart(); });
  return v;
}

}  // namespace

void TMETextCaret::SaveSelections(TStream &S) {
  const auto v = VisibleInOrder(fSelections);
  for (std::size_t i = 0; i < v.size(); ++i) {
    // The separator stands between selections, not after the last.
    if (i > 0) WriteUtf16(S, fEdit.SelectionSeparator);
    v[i]->SaveToStream(S);
  }
}

void TMETextCaret::SaveSelectionsAsText(TStream &S, int CodePage) {
  const auto v = VisibleInOrder(fSelections);
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) Write8(S, UnicodeToCodePage(fEdit.SelectionSeparator, CodePage));
    v[i]->SaveToTextStream(S, CodePage);
  }
}

// ---- search

void TMETextCaret::SortHits() {
  // Sorting moves the owning pointers and not the objects, so the addresses in fShown stay valid.
  // Both lists need the order: fShown for the binary search, fHits for SearchNext.
  std::stable_sort(fHits.begin(), fHits.end(),
                   [](const auto &a, const auto &b) { return a->NormalStart() < b->NormalStart(); });
  std::stable_sort(fShown.begin(), fShown.end(),
                   [](TMETextSelection *a, TMETextSelection *b) { return a->NormalStart() < b->NormalStart(); });
}

void TMETextCaret::ShowOnly(TMETextSelection *Hit) {
  // When all hits are shown, choosing one must not hide the rest.
  if (fShowAll) return;
  fShown.assign(1, Hit);
}

bool TMETextCaret::IsHitShown(const TMETextSelection *Hit) const {
  return std::find(fShown.begin(), fShown.end(), Hit) != fShown.end();
}

// Collects the hits, picks one, moves the caret to it and remembers text and options for
// SearchNext. The result is true when the list holds any hit, including older ones kept by
// mesoDontClear.
bool TMETextCaret::SearchText(const std::u16string &Text, TMESearchOptions Options) {
  fSearchStale = false;
  fShown.clear();
  if (!(Options & mesoDontClear)) fHits.clear();
  // Hits kept from earlier searches lie before this index and the new ones from it on.
  const int firstNew = static_cast<int>(fHits.size());
  IEditTextProcessor &p = fEdit.Processor();
  auto addHit = [&](TEditPoint S, TEditPoint E) {
    auto h = std::make_unique<TMEStreamSelection>(fEdit);
    h->SetStart(S);
    h->SetEnding(E);
    h->SetVisible(true);
    fHits.push_back(std::move(h));
  };
  if (Options & mesoRegExp) {
    // The helper is reused for further searches until the text changes, when TextChanged resets
    // it.
    if (!fRegExp) fRegExp = fEdit.Driver().GetRegExpHelper();
    if (fRegExp) {
      TURESearchOptions o;
      if (Options & mesoCaseSensitive) o.Include(ureCaseSensitive);
      if (Options & mesoWholeWords) o.Include(ureWholeWords);
      const int n = fRegExp->ApplyRegExp(Text, o);
      for (int i = 0; i < n; ++i) {
        TREResult r;
        fRegExp->GetResult(i, r);
        addHit({r.StartCharPos, r.StartLine}, {r.EndCharPos, r.EndLine});
        fHits.back()->Matches = fRegExp->ReleaseSub(i);
      }
    }
  } else if (!Text.empty()) {
    const bool cs = Options & mesoCaseSensitive;
    // Without case sensitivity both sides are raised to capitals. The offsets found are used for
    // the real line, which relies on UpperCaseW keeping the length.
    const std::u16string what = cs ? Text : UpperCaseW(Text);
    const int n = static_cast<int>(what.size());
    const auto &delims = texteditor::NonWordStartCategories();
    for (int l = 0; l < p.GetLineCount(); ++l) {
      const std::u16string line = cs ? p.GetLine(l) : UpperCaseW(p.GetLine(l));
      // Continues one character after each match, so overlapping hits count: "aa" is found in
      // "aaaa" at 0, 1 and 2.
      for (std::size_t at = line.find(what); at != std::u16string::npos; at = line.find(what, at + 1)) {
        const int a = static_cast<int>(at);
        // Both neighbours must be delimiters; the start and end of the line count as such.
        if (Options & mesoWholeWords) {
          const bool before = a == 0 || texteditor::CharInCategories(line[at - 1], delims);
          const bool after =
              a + n >= static_cast<int>(line.size()) || texteditor::CharInCategories(line[at + what.size()], delims);
          if (!before || !after) continue;
        }
        addHit({a, l}, {a + n, l});
      }
    }
  }
  fShowAll = Options & mesoShowAll;
  if (fShowAll)
    for (auto &h : fHits) fShown.push_back(h.get());
  // Must run before SortHits, which mixes old and new hits so that firstNew no longer separates
  // them.
  if (static_cast<int>(fHits.size()) > firstNew) ChooseHit(firstNew, Options);
  if (firstNew > 0) SortHits();
  fSearchText = Text;
  fSearchOptions = Options;
  fEdit.Invalidate();
  return !fHits.empty();
}

// Needs at least one hit from FirstNew on. By default it takes the first new hit at or after the
// caret, and backwards the last one before it; either way it wraps round when there is none.
void TMETextCaret::ChooseHit(int FirstNew, TMESearchOptions Options) {
  const int n = static_cast<int>(fHits.size());
  TMETextSelection *chosen = nullptr;
  if (Options & mesoFromStart) {
    chosen = fHits[static_cast<std::size_t>(FirstNew)].get();
  } else if (Options & mesoFromEnd) {
    chosen = fHits.back().get();
  } else if (Options & mesoBackwards) {
    for (int i = n - 1; i >= FirstNew && !chosen; --i)
      if (fHits[static_cast<std::size_t>(i)]->NormalStart() < fPos) chosen = fHits[static_cast<std::size_t>(i)].get();
    if (!chosen) chosen = fHits.back().get();
  } else {
    for (int i = FirstNew; i < n && !chosen; ++i)
      if (!(fHits[static_cast<std::size_t>(i)]->NormalStart() < fPos)) chosen = fHits[static_cast<std::size_t>(i)].get();
    if (!chosen) chosen = fHits[static_cast<std::size_t>(FirstNew)].get();
  }
  ShowOnly(chosen);
  const TEditPoint s = chosen->NormalStart();
  // Mode esmNone leaves the user's selections untouched.
  MoveTo(s.Y, s.X, false, true, esmNone);
}

bool TMETextCaret::SearchNext(TMESearchOptions Dir) {
  // After an edit the remembered search is run again. The direction flags are replaced by the one
  // asked for, and mesoDontClear is removed so that outdated hits go.
  if (fSearchStale && !fSearchText.empty())
    return SearchText(fSearchText, (fSearchOptions & ~(mesoFromStart | mesoFromEnd | mesoBackwards | mesoDontClear)) |
                                       (Dir & mesoBackwards));
  if (fHits.empty()) return false;
  TMETextSelection *target = nullptr;
  if (Dir & mesoFromStart) {
    target = fHits.front().get();
  } else if (Dir & mesoFromEnd) {
    target = fHits.back().get();
  } else if (Dir & mesoBackwards) {
    for (auto it = fHits.rbegin(); it != fHits.rend() && !target; ++it)
      if ((*it)->NormalStart() < fPos) target = it->get();
    if (!target) target = fHits.back().get();
  } else {
    // Only hits strictly after the caret count, or the step would stay on the current one. With
    // hits at columns 2, 8 and 15 and the caret at 8, the next is 15, and from there it wraps to
    // 2.
    for (auto &h : fHits)
      if (fPos < h->NormalStart()) {
        target = h.get();
        break;
      }
    if (!target) target = fHits.front().get();
  }
  ShowOnly(target);
  const TEditPoint s = target->NormalStart();
  MoveTo(s.Y, s.X, false, true, esmNone);
  fEdit.Invalidate();
  return true;
}

// Forgets the hits but not the search text, so SearchNext can still repeat the search once the
// text has changed.
void TMETextCaret::ResetSearch() {
  fShown.clear();
  fHits.clear();
  fEdit.Invalidate();
}

// The pointers belong to fHits and are valid only until the hits are cleared.
std::vector<TMETextSelection *> TMETextCaret::GetAllSearchSelections() {
  std::vector<TMETextSelection *> v;
  for (auto &h : fHits) v.push_back(h.get());
  std::stable_sort(v.begin(), v.end(),
                   [](TMETextSelection *a, TMETextSelection *b) { return a->NormalStart() < b->NormalStart(); });
  return v;
}

TMETextSelection *TMETextCaret::GetASSelection(int Index) const {
  return Index >= 0 && Index < AllSearchSelCount() ? fHits[static_cast<std::size_t>(Index)].get() : nullptr;
}

// Finds the hit that starts exactly at the caret, which is where a search step leaves it; null
// once the caret has moved elsewhere.
TMETextSelection *TMETextCaret::GetCurrentSearchSelection() {
  for (auto &h : fHits)
    if (h->NormalStart() == fPos) return h.get();
  return nullptr;
}

// Runs every stored position through Map: the caret, the selections and the hits, shown or not.
// The kept pixel column belonged to the old place and is given up.
void TMETextCaret::MapPositions(const std::function<void(int &Line, int &Char)> &Map) {
  Map(fPos.Y, fPos.X);
  for (auto &s : fSelections) s->MapEnds(Map);
  for (auto &h : fHits) h->MapEnds(Map);
  fColumnKept = false;
}

// The hits stay on display and go on following the edits; the mark makes the next SearchNext
// search afresh.
void TMETextCaret::TextChanged() {
  fRegExp.reset();
  fSearchStale = true;
}

// ---- following the edits

void TMETextCaret::TextInserted(int Line, int CharPos, int TextLen) {
  // While fUpdateCount is above zero the caret is not moved by edits, though the base class is
  // still told. Text inserted right at the caret pushes it along: three characters at 5 take it
  // from 5 to 8.
  if (fUpdateCount <= 0 && fPos.Y == Line && CharPos <= fPos.X) fPos.X += TextLen;
  TEditTextNotificator::TextInserted(Line, CharPos, TextLen);
}

// A caret within the deleted range lands on its start; one behind it moves left by TextLen.
void TMETextCaret::TextDeleted(int Line, int CharPos, int TextLen) {
  if (fUpdateCount <= 0 && fPos.Y == Line && fPos.X > CharPos)
    fPos.X = fPos.X < CharPos + TextLen ? CharPos : fPos.X - TextLen;
  TEditTextNotificator::TextDeleted(Line, CharPos, TextLen);
}

void TMETextCaret::LinesInserted(int Line, int Count) {
  if (fUpdateCount <= 0 && Line <= fPos.Y) fPos.Y += Count;
  TEditTextNotificator::LinesInserted(Line, Count);
}

// A caret on a deleted line goes to column 0 of the line that moves up into its place.
void TMETextCaret::LinesDeleted(int Line, int Count) {
  if (fUpdateCount <= 0) {
    if (fPos.Y >= Line + Count)
      fPos.Y -= Count;
    else if (fPos.Y >= Line)
      fPos = {0, Line};
  }
  TEditTextNotificator::LinesDeleted(Line, Count);
}

// Column 2 of the second line becomes FirstLen + 2 on the joined line.
void TMETextCaret::LinesJoined(int Line, int FirstLen, int SecondLen) {
  if (fUpdateCount <= 0) {
    if (fPos.Y == Line + 1)
      fPos = {fPos.X + FirstLen, Line};
    else if (fPos.Y > Line + 1)
      --fPos.Y;
  }
  TEditTextNotificator::LinesJoined(Line, FirstLen, SecondLen);
}

// A split right at the caret takes it to the start of the new line.
void TMETextCaret::LineSplit(int Line, int FirstLen, int SecondLen) {
  if (fUpdateCount <= 0) {
    if (fPos.Y == Line && FirstLen <= fPos.X)
      fPos = {fPos.X - FirstLen, Line + 1};
    else if (fPos.Y > Line)
      ++fPos.Y;
  }
  TEditTextNotificator::LineSplit(Line, FirstLen, SecondLen);
}

void TMETextCaret::LineCountChanged(int NewLineCount) {
  // With IgnoreEOF the caret may stand below the last line and is left there.
  if (fUpdateCount <= 0 && !IgnoreEOF && fPos.Y >= NewLineCount) {
    const int last = std::max(NewLineCount - 1, 0);
    fPos = {fEdit.Processor().GetLineLength(last), last};
  }
  TEditTextNotificator::LineCountChanged(NewLineCount);
}

void TMETextCaret::LineChanged(int Line) {
  // With fIgnoreEOL the caret may stand beyond the line end, so a shorter line does not pull it
  // back.
  if (fUpdateCount <= 0 && Line == fPos.Y && !fIgnoreEOL) {
    fPos.X = std::min(fPos.X, fEdit.Processor().GetLineLength(Line));
    fEdit.ShowCaret();
  }
  TEditTextNotificator::LineChanged(Line);
}

// Resets the caret even while fUpdateCount is above zero, because no earlier position is left to
// keep.
void TMETextCaret::TextCleared() {
  fRegExp.reset();
  fShown.clear();
  fHits.clear();
  fSelections.clear();
  fPos = {};
  TEditTextNotificator::TextCleared();
}
