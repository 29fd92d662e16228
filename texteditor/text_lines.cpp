/*
 * Keeps the text of an editor as line records and works out the rest on demand. Storing a line
 * empties its runs; GetTextStyle rebuilds them when asked, and GetLineInfo has fOnCalcStyles
 * measure them. The widest width and the number of lines having it are kept up to date as lines
 * change, so that a full scan is seldom needed. Edits also shift the misspelled words and queue
 * the line for a background checker, which is created on first need. Typed lines wait in
 * fLineToCheck until the caret moves or another line is typed in.
 */
#include "texteditor/text_lines.h"

#include <algorithm>

#include "foundation/hook_tables.h"
#include "foundation/text_utils.h"
#include "texteditor/char_classes.h"

// One shared factory, made on the first call and empty until someone assigns it; while it is
// empty, spell checking finds no checker and does nothing.
TWMEStringCheckerFactory &StringCheckerFactory() {
  static TWMEStringCheckerFactory factory;
  return factory;
}

PL_HOOK_TABLE(TSpellLanguageServices, SpellLanguageServices)

namespace {

constexpr int kInitialCapacity = 16;

// Unmeasured runs carry -1 and count as 0, so widths of 30, -1 and 12 give 42.
int SumRunWidths(const TWTextStyleArray &Runs) {
  int sum = 0;
  for (const auto &r : Runs) sum += std::max(r.Width, 0);
  return sum;
}

// The first run speaks for the whole line: runs are built with width -1 throughout and then
// measured together.
bool RunsMeasured(const TWTextStyleArray &Runs) { return !Runs.empty() && Runs.front().Width >= 0; }

// A text longer than two characters of "--" and blanks only.
bool IsDashesAndBlanks(const std::u16string &S) {
  return S.size() > 2 && S.compare(0, 2, u"--") == 0 &&
         S.find_first_not_of(u' ', 2) == std::u16string::npos;
}

// A text of blanks only becomes empty. Tabs are not blanks here.
std::u16string WithoutTrailingBlanks(const std::u16string &S) {
  const auto end = S.find_last_not_of(u' ');
  return end == std::u16string::npos ? std::u16string() : S.substr(0, end + 1);
}

}  // namespace

// The size of fLines is the capacity and fLineCount the number of lines in use; slots from
// fLineCount on hold empty spare lines.
TWTextStrings::TWTextStrings() { fLines.resize(kInitialCapacity); }

TWTextStrings::~TWTextStrings() = default;

std::u16string TWTextStrings::Get(int Index) const { return ValidIndex(Index) ? fLines[Index].S : std::u16string(); }

void TWTextStrings::Put(int Index, const std::u16string &Str) {
  if (ValidIndex(Index)) StoreLine(Index, Str, 0);
}

// With 16 slots and 5 lines, a Value of 20 gives 32 slots, while a Value of 3 is first raised to 5
// and gives 8, since 4 would drop a line.
void TWTextStrings::SetCapacity(int Value) {
  Value = std::max(Value, fLineCount);
  int cap = std::max(static_cast<int>(fLines.size()), 1);
  while (cap < Value) cap *= 2;
  while (cap / 2 >= Value && cap / 2 >= 1 && cap / 2 >= fLineCount) cap /= 2;
  fLines.resize(cap);
}

// Leaves at least one spare slot past the last line, which InsertObject then moves into place.
void TWTextStrings::Grow() {
  if (fLineCount >= static_cast<int>(fLines.size())) fLines.resize(std::max<std::size_t>(fLines.size() * 2, 1));
}

void TWTextStrings::Clear() {
  fLines.clear();
  fLines.resize(kInitialCapacity);
  fLineCount = 0;
  fLockedSpaceCheck = -1;
  fLineToCheck = -1;
  // Runs after fLineCount is 0, so the widest width falls to 0 and listeners hear of it if it was
  // not 0 already.
  RecheckMaxWidth();
}

void TWTextStrings::InsertObject(int Index, const std::u16string &Str, TObject *) {
  // Comes first because trimming the line the caret leaves needs its index from before the move.
  // It happens even when Index is then refused.
  LockSpaceCheck(-1);
  if (Index < 0 || Index > fLineCount) return;
  Grow();
  // The spare slot just past the end is rotated to Index, which pushes the lines from Index on
  // down by one.
  fLines.MoveLine(fLineCount, Index);
  fLines[Index] = TWTextLine{};
  fLines[Index].S = Str;
  ++fLineCount;
  // Lines below an inserted one move down: the marks of waiting lines follow.
  if (fLineToCheck >= Index) ++fLineToCheck;
  // The checkers learn of the shift before the new line is queued, so that the index queued below
  // already fits the new numbering.
  if (fAutoSpell) {
    if (fAllChecker) fAllChecker->LineInserted(Index);
    if (fOnlineChecker) fOnlineChecker->LineInserted(Index);
  }
  CheckSpelling(Index, false, false);
}

void TWTextStrings::Delete(int Index) {
  LockSpaceCheck(-1);
  if (!ValidIndex(Index)) return;
  // Taken before the move, as the slot at Index holds another line afterwards.
  const int width = WidthOf(fLines[Index]);
  fLines.MoveLine(Index, fLineCount - 1);
  --fLineCount;
  fLines[fLineCount] = TWTextLine{};
  if (fLineToCheck == Index)
    fLineToCheck = -1;
  else if (fLineToCheck > Index)
    --fLineToCheck;
  // A full scan runs only when the last of the widest lines went, or when the line was wider than
  // the recorded maximum, as a line not measured yet can be by its estimate.
  if (width > fMaxWidth || (width == fMaxWidth && --fWidestLines <= 0)) RecheckMaxWidth();
  if (fAutoSpell) {
    if (fAllChecker) fAllChecker->LineDeleted(Index);
    if (fOnlineChecker) fOnlineChecker->LineDeleted(Index);
  }
}

void TWTextStrings::Exchange(int Index1, int Index2) {
  if (!ValidIndex(Index1) || !ValidIndex(Index2)) return;
  std::swap(fLines[Index1], fLines[Index2]);
}

void TWTextStrings::SetTextStr(const std::u16string &Value) {
  SetText(Value);
  for (int i = 0; i < fLineCount; ++i)
    if (fLines[i].S.find(u'\t') != std::u16string::npos) fLines[i].S = ExpandTabsW(fLines[i].S, kTextTabWidth);
}

void TWTextStrings::EnsureLine(int Index) {
  if (Index == 0 && fLineCount == 0) Add(u"");
}

// Empty runs mean the line is not analysed yet, so clearing Styles is enough to have them rebuilt
// here. The height is set to -1 along with that, because the old one belonged to the former runs.
// An empty line still gets one run of length 0, so a valid line has a first run to look at.
const TWTextStyleArray &TWTextStrings::GetTextStyle(int Index) {
  static const TWTextStyleArray kNone;
  EnsureLine(Index);
  if (!ValidIndex(Index)) return kNone;
  TWTextLine &line = fLines[Index];
  if (line.Styles.empty()) {
    line.Height = -1;
    if (line.S.empty())
      line.Styles.push_back({EmptyLineStyleID(), 0, 0, -1, 0, 0});
    else
      CalculateLineStyles(Index, line.S, line.Styles);
  }
  return line.Styles;
}

void TWTextStrings::SetTextStyle(int Index, const TWTextStyleArray &Styles) {
  if (!ValidIndex(Index)) return;
  fLines[Index].Styles = Styles;
  CheckWidth(Index);
}

int TWTextStrings::GetStyleCount(int Index) { return static_cast<int>(GetTextStyle(Index).size()); }

// Analyses the line if needed but does not measure it: a run not measured yet gives -1, a run
// outside the line gives 0.
int TWTextStrings::GetStyleWidth(int Line, int Run) {
  const TWTextStyleArray &runs = GetTextStyle(Line);
  return Run >= 0 && Run < static_cast<int>(runs.size()) ? runs[Run].Width : 0;
}

// Changes the run alone; the line's own width follows when CheckWidth sums the runs again.
void TWTextStrings::SetStyleWidth(int Line, int Run, int Width) {
  if (!ValidIndex(Line)) return;
  auto &runs = fLines[Line].Styles;
  if (Run >= 0 && Run < static_cast<int>(runs.size())) runs[Run].Width = Width;
}

int TWTextStrings::GetLineHeight(int Index) const { return ValidIndex(Index) ? fLines[Index].Height : 0; }

void TWTextStrings::SetLineHeight(int Index, int Value) {
  if (!ValidIndex(Index)) return;
  if (fLines[Index].Height != Value) {
    if (!fHeightsModified) fHeightChangeFirst = fHeightChangeLast = Index;
    fHeightChangeFirst = std::min(fHeightChangeFirst, Index);
    fHeightChangeLast = std::max(fHeightChangeLast, Index);
    fHeightsModified = true;
  }
  fLines[Index].Height = static_cast<std::int16_t>(Value);
}

int TWTextStrings::GetLineBase(int Index) const { return ValidIndex(Index) ? fLines[Index].BaseLine : 0; }

void TWTextStrings::SetLineBase(int Index, int Value) {
  if (ValidIndex(Index)) fLines[Index].BaseLine = static_cast<std::int16_t>(Value);
}

int TWTextStrings::GetLineLength(int Index) const {
  return ValidIndex(Index) ? static_cast<int>(fLines[Index].S.size()) : 0;
}

int TWTextStrings::GetLineWidth(int Index) const {
  if (!ValidIndex(Index)) return 0;
  const TWTextLine &line = fLines[Index];
  return line.Width != 0 ? line.Width : static_cast<int>(line.S.size()) * fAveCharWidth;
}

// Unlike GetLineWidth, this also sums runs that are measured while the line's own width is still
// 0. Failing both, 10 characters at an average of 8 count as 80.
int TWTextStrings::WidthOf(const TWTextLine &L) const {
  if (L.Width != 0) return L.Width;
  if (RunsMeasured(L.Styles)) return SumRunWidths(L.Styles);
  return static_cast<int>(L.S.size()) * fAveCharWidth;
}

// The first non-empty answer of fOnGetLanguages is kept and the event is not asked again; an empty
// answer is not kept, so the next call asks once more.
bool TWTextStrings::HasLanguages() {
  if (!fLngIDs.empty()) return true;
  if (fOnGetLanguages) {
    std::vector<int> ids = fOnGetLanguages();
    if (!ids.empty()) {
      fLngIDs = std::move(ids);
      return true;
    }
  }
  return false;
}

void TWTextStrings::BuildRuns(std::u16string_view S, int PrefixLen, int PrefixStyle, int TextStyle, int LinkStyle,
                              TWTextStyleArray &Styles) {
  Styles.clear();
  const int len = static_cast<int>(S.size());
  PrefixLen = std::clamp(PrefixLen, 0, len);
  if (PrefixLen > 0) Styles.push_back({PrefixStyle, 0, PrefixLen, -1, 0, 0});
  std::string marks;
  if (!texteditor::FindLinks(S, marks, PrefixLen)) {
    // A line that is all prefix needs no text run after it.
    if (PrefixLen > 0 && PrefixLen == len) return;
    const int rest = len - PrefixLen;
    // Without links the rest is cut into pieces of 200 and a last piece with what remains: 450
    // characters give 200, 200 and 50. An exact 400 gives 200, 200 and an empty run, and an empty
    // rest without a prefix still gives one run.
    for (int start = PrefixLen, n = rest / kStyleRunChars + 1; n > 0; --n) {
      const int piece = n == 1 ? len - start : kStyleRunChars;
      Styles.push_back({TextStyle, start, piece, -1, 0, 0});
      start += piece;
    }
    return;
  }
  // Each run goes on while the marks stay on the same side of link or text, up to 201 characters,
  // so a link of 250 becomes runs of 201 and 49.
  for (int i = PrefixLen; i < len;) {
    const bool link = marks[i] != '\x01';
    int j = i;
    while (j < len && (marks[j] != '\x01') == link && j - i < kStyleRunChars + 1) ++j;
    Styles.push_back({link ? LinkStyle : TextStyle, i, j - i, -1, 0, 0});
    i = j;
  }
}

void TWTextStrings::CalculateLineStyles(int, const std::u16string &S, TWTextStyleArray &Styles) {
  BuildRuns(S, 0, wsiNormal, wsiNormal, wsiLink, Styles);
}

// Rebuilds the maximum and its count from every line, estimating those not measured. The event
// fires only when the maximum itself changes.
void TWTextStrings::RecheckMaxWidth() {
  int widest = 0, count = 0;
  for (int i = fLineCount - 1; i >= 0; --i) {
    const int w = WidthOf(fLines[i]);
    if (w > widest)
      widest = w, count = 1;
    else if (w == widest)
      ++count;
  }
  fWidestLines = count;
  if (widest != fMaxWidth) {
    fMaxWidth = widest;
    if (fMaxWidthChanged) fMaxWidthChanged();
  }
}

void TWTextStrings::GetLineInfo(int Index, const char16_t *&S, int &Len, const TWTextStyleArray *&Styles,
                                int &Height, int &BaseLine) {
  if (!ValidIndex(Index)) {
    S = nullptr;
    Len = 0;
    Styles = nullptr;
    Height = -1;
    BaseLine = -1;
    return;
  }
  const TWTextStyleArray &runs = GetTextStyle(Index);
  TWTextLine &line = fLines[Index];
  // Runs are measured once, on first use. Without fOnCalcStyles they stay at -1, and so may the
  // height. The pointers handed out lead into the line record itself and hold only until the line
  // is changed.
  if (fOnCalcStyles && !runs.empty() && runs.front().Width < 0) {
    fOnCalcStyles(*this, Index, line.S.data(), static_cast<int>(line.S.size()), line.Styles);
    CheckWidth(Index);
  }
  S = line.S.data();
  Len = static_cast<int>(line.S.size());
  Styles = &line.Styles;
  Height = line.Height;
  BaseLine = line.BaseLine;
}

// Calls GetLineInfo just for its measuring; the values it hands back are not used.
int TWTextStrings::CheckLineHeight(int Index) {
  if (!ValidIndex(Index)) return 0;
  if (!RunsMeasured(fLines[Index].Styles)) {
    const char16_t *s;
    const TWTextStyleArray *runs;
    int len, height, base;
    GetLineInfo(Index, s, len, runs, height, base);
  }
  return fLines[Index].Height;
}

void TWTextStrings::CheckWidth(int Index) {
  if (!ValidIndex(Index)) return;
  // Read before Width is overwritten, since LineWidthReplaced needs the width the line was counted
  // with.
  const int old = WidthOf(fLines[Index]);
  fLines[Index].Width = SumRunWidths(fLines[Index].Styles);
  // A line being stored is counted by StoreLine from its former width.
  if (fLines[Index].Width > fMaxWidth && Index != fStoringLine) LineWidthReplaced(old, fLines[Index].Width);
}

// With two lines at the maximum of 80, narrowing one only lowers the count to 1; narrowing the
// other brings it to 0 and starts the full scan.
void TWTextStrings::LineWidthReplaced(int Old, int Now) {
  if (Now > fMaxWidth) {
    fMaxWidth = Now;
    fWidestLines = 1;
    if (fMaxWidthChanged) fMaxWidthChanged();
  } else if (Now == fMaxWidth) {
    if (Old != fMaxWidth) ++fWidestLines;
  } else if (Old > fMaxWidth || (Old == fMaxWidth && --fWidestLines <= 0)) {
    RecheckMaxWidth();
  }
}

std::u16string TWTextStrings::GetDefaultURLPrefix(int) const { return {}; }

void TWTextStrings::StoreLine(int Index, const std::u16string &S, int Mode) {
  TWTextLine &line = fLines[Index];
  line.Styles.clear();
  // Must come before S is replaced: a line never measured is estimated from its former text.
  const int oldWidth = WidthOf(line);
  line.Width = 0;
  if (Index == fLockedSpaceCheck || fPreserveLineEnds || S.empty() || S.back() != u' ')
    line.S = S;
  else if (IsDashesAndBlanks(S))
    line.S = u"-- ";
  else
    line.S = WithoutTrailingBlanks(S);
  // Measuring is put off unless the line may reach the maximum or was at it. With an average of 8
  // and a maximum of 400, a text of 49 characters (392) waits and one of 50 is measured.
  if (static_cast<int>(line.S.size()) * fAveCharWidth >= fMaxWidth || oldWidth >= fMaxWidth) {
    const char16_t *s;
    const TWTextStyleArray *runs;
    int len, height, base;
    // Keeps CheckWidth from reporting the same change. If a line grew from 40 to 96 past a maximum
    // of 80, both reports together would count it as two widest lines, and the maximum would stay
    // at 96 after it narrowed.
    fStoringLine = Index;
    GetLineInfo(Index, s, len, runs, height, base);
    fStoringLine = -1;
    fLines[Index].Width = SumRunWidths(fLines[Index].Styles);
    LineWidthReplaced(oldWidth, fLines[Index].Width);
  }
  // A line being typed in is only marked, so that half a word is not checked; the line marked
  // before it is queued now. Otherwise an edit (1) keeps the known misspelled words until the
  // checker reports, and a replacement (0) clears them.
  if (Mode == 2) {
    if (fLineToCheck >= 0 && fLineToCheck != Index) CheckSpelling(fLineToCheck, true, false);
    fLineToCheck = Index;
  } else {
    CheckSpelling(Index, Mode == 1, false);
  }
}

void TWTextStrings::InsertStr(int Index, const std::u16string &X, int XPos) {
  if (X.empty() || !ValidIndex(Index) || XPos < 0) return;
  const std::u16string old = fLines[Index].S;
  const int oldLen = static_cast<int>(old.size());
  const int xLen = static_cast<int>(X.size());
  const int blanks = static_cast<int>(std::min(X.find_first_not_of(u' '), X.size()));
  bool insideWord = false;
  // True for one word character, alone or after blanks, such as "a" or " a": the word it belongs
  // to is probably unfinished, so its check is held back.
  if (xLen == blanks + 1) {
    const int cls = texteditor::GetWordCharClass(X.back());
    insideWord = cls == texteditor::wcKatakana || cls == texteditor::wcALetter || cls == texteditor::wcNumeric ||
                 cls == texteditor::wcExtendNumLet;
  }
  bool check = !insideWord;
  std::u16string text;
  if (XPos > oldLen) {
    // Past the end, the gap is filled with blanks: position 5 in a line of 3 characters adds two
    // before X.
    text = old + std::u16string(XPos - oldLen, u' ') + X;
  } else if (XPos == oldLen) {
    text = old + X;
    int end = 0;
    const int start = texteditor::PrevWordStart(text, static_cast<int>(text.size()) + 1, &end);
    const TWMESpellWords &words = fLines[Index].Spelling;
    if (check) {
      if (start < 0 || end < oldLen) check = false;
    } else if (blanks == 0) {
      // A letter added to a word already marked as misspelled is checked at once, so that the mark
      // follows the word as it grows.
      if (!words.empty() && start > 0) {
        const TWMESpellWord &w = words.back();
        check = (w.Start >= start && w.Start <= end) || w.Start + w.Len >= start;
      }
    } else {
      // The blanks ended a word: the line as it was holds it whole.
      CheckSpelling(Index, true, true);
    }
  } else {
    text = old;
    text.insert(XPos, X);
    // Words are moved before the store, as a silent check leaves them standing. For a word at 4 of
    // length 5, two characters put in at 2 move it to 6, and at 6 they stretch it to 7. A word
    // that merely touches the position is stretched too and checked again.
    for (auto &w : fLines[Index].Spelling) {
      if (w.Start + w.Len < XPos) continue;
      if (w.Start > XPos) {
        w.Start += xLen;
      } else {
        w.Len = static_cast<std::uint16_t>(w.Len + xLen);
        check = true;
      }
    }
  }
  StoreLine(Index, text, 2);
  if (check) CheckSpelling(Index, true, true);
}

void TWTextStrings::DeleteStr(int Index, int XPos, int Count) {
  if (Count <= 0 || !ValidIndex(Index) || XPos < 0) return;
  std::u16string text = fLines[Index].S;
  const int len = static_cast<int>(text.size());
  if (XPos >= len) return;
  Count = std::min(Count, len - XPos);
  const int cut = XPos + Count;
  // For a word at 4 of length 5: cutting 2 characters at 6 leaves length 3, cutting 5 at 6 leaves
  // 2, and cutting 4 at 2 leaves its last 3 characters, now at 2. A word cut whole stays in the
  // list with length 0.
  for (auto &w : fLines[Index].Spelling) {
    const int end = w.Start + w.Len;
    if (w.Start < XPos) {
      if (end > XPos) w.Len = static_cast<std::uint16_t>(end <= cut ? XPos - w.Start : w.Len - Count);
    } else if (w.Start < cut) {
      w.Len = static_cast<std::uint16_t>(std::max(end - cut, 0));
      w.Start = XPos;
    } else {
      w.Start -= Count;
    }
  }
  text.erase(XPos, Count);
  StoreLine(Index, text, 1);
}

void TWTextStrings::LockSpaceCheck(int Index) {
  // Moving the caret within its line trims nothing.
  if (Index == fLockedSpaceCheck) return;
  const int left = fLockedSpaceCheck;
  fLockedSpaceCheck = -1;
  // A line of exactly "-- " keeps its blank. "abc  " is stored again as "abc", and fOnAutoChange
  // tells of it because the user did not make this change.
  if (ValidIndex(left) && !fPreserveLineEnds && fLines[left].S != u"-- ") {
    const std::u16string trimmed = WithoutTrailingBlanks(fLines[left].S);
    if (trimmed != fLines[left].S) {
      Put(left, trimmed);
      if (fOnAutoChange) fOnAutoChange(*this, left);
    }
  }
  fLockedSpaceCheck = Index;
}

// The lock stops the checking of every line, not just of Index. Moving it to another line lifts it
// for a moment, as the line left behind could not be queued otherwise.
void TWTextStrings::LockSpelling(int Index) {
  if (fSpellLocked && fSpellLine != Index) {
    fSpellLocked = false;
    CheckSpelling(fSpellLine, false, false);
  }
  fSpellLocked = true;
  fSpellLine = Index;
}

void TWTextStrings::UnlockSpelling() {
  fSpellLocked = false;
  CheckSpelling(fSpellLine, false, false);
}

void TWTextStrings::CheckSpelling(int Index, bool Silent, bool Immediate) {
  // The waiting mark goes even if checking is off or locked, so the line is not taken up a second
  // time.
  if (Index == fLineToCheck) fLineToCheck = -1;
  // One past the last line is no line either.
  if (!fAutoSpell || fSpellLocked || Index < 0 || Index >= fLineCount) return;
  // Silent leaves the old words marked until the checker reports, which avoids flicker while
  // typing.
  if (!Silent) SetSpelling(Index, {});
  if (!fOnlineChecker) {
    if (StringCheckerFactory()) fOnlineChecker = StringCheckerFactory()(*this, false);
    if (!fOnlineChecker) return;
    fOnlineChecker->Start(Index);
  }
  fOnlineChecker->AddLine(Index);
  if (Immediate) fOnlineChecker->IdleStep();
}

void TWTextStrings::CheckDelayedLine() {
  if (fLineToCheck >= 0) CheckSpelling(fLineToCheck, true, false);
}

void TWTextStrings::RecheckAll() {
  if (!fAutoSpell) return;
  fAllChecker.reset();
  if (StringCheckerFactory()) fAllChecker = StringCheckerFactory()(*this, true);
  if (fAllChecker) fAllChecker->Start(0);
}

void TWTextStrings::SetAutoSpellCheck(bool Value) {
  // Set before RecheckAll, which returns at once while the flag is off.
  fAutoSpell = Value;
  if (Value) {
    RecheckAll();
    return;
  }
  // The checkers go first, then the words; each line that had some reports the change through
  // fOnGotSpelling.
  fAllChecker.reset();
  fOnlineChecker.reset();
  for (int i = 0; i < fLineCount; ++i) SetSpelling(i, {});
}

void TWTextStrings::ResetStyles() {
  for (int i = 0; i < fLineCount; ++i) fLines[i].Styles.clear();
}

TWMESpellWords TWTextStrings::GetSpelling(int Index) {
  EnsureLine(Index);
  return ValidIndex(Index) ? fLines[Index].Spelling : TWMESpellWords();
}

void TWTextStrings::SetSpelling(int Index, const TWMESpellWords &Words) {
  // Unchanged words raise no event, so repeated results cause no needless work in the listener.
  if (!ValidIndex(Index) || fLines[Index].Spelling == Words) return;
  fLines[Index].Spelling = Words;
  if (fOnGotSpelling) fOnGotSpelling(*this, Index);
}

void TWTextStrings::SetLanguages(const std::vector<int> &IDs) {
  if (IDs == fLngIDs) return;
  fLngIDs = IDs;
  // The edited-lines checker is kept and handed the new list, while RecheckAll replaces the
  // whole-text one.
  if (fOnlineChecker) fOnlineChecker->SetLanguages(fLngIDs);
  RecheckAll();
}

std::vector<int> TWTextStrings::SpellerGetLngIDs() {
  // Called for its side effect of filling fLngIDs from the event when the list is empty.
  HasLanguages();
  return fLngIDs;
}
