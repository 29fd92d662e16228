/*
 * Runs the editor's text commands: formatting paragraphs, wrapping while typing, indenting,
 * changing case, replacing, sorting and calculating. Execute finds the text concerned, changes it
 * through the editor's processor and returns null when there is nothing to do. What it needs to go
 * back is kept in numbered slots and members, from which Undo restores the text. Execute on a
 * command that has already run is a redo and works from that stored data, so Undo and redo both
 * rely on the text being just as the previous step left it.
 */
#include "texteditor/format_commands.h"

#include <algorithm>

#include "foundation/message_boxes.h"
#include "foundation/text_utils.h"
#include "templates/expr_calc.h"
#include "templates/quoting.h"
#include "texteditor/char_classes.h"
#include "texteditor/editor_control.h"

namespace {

// 160 is the no-break space.
bool IsBlankChar(char16_t c) { return c == u' ' || c == u'\t' || c == 160; }

// Empty text counts as blank too.
bool IsBlankText(std::u16string_view S) { return std::all_of(S.begin(), S.end(), IsBlankChar); }

int LeadingSpaces(std::u16string_view S) {
  // Only plain spaces count; a tab ends the indent.
  int n = 0;
  while (n < static_cast<int>(S.size()) && S[static_cast<std::size_t>(n)] == u' ') ++n;
  return n;
}

int Len(const std::u16string &S) { return static_cast<int>(S.size()); }

// The lines First..Last of the first (or last) visible selection, the end
// line left out when the selection ends at column 0; false without one.
bool SelectedLines(TMETextSelection *Sel, int &First, int &Last) {
  if (!Sel || !Sel->GetVisible()) return false;
  First = Sel->NormalStart().Y;
  const TEditPoint e = Sel->NormalEnding();
  Last = e.Y;
  if (e.X <= 0 && Last > First) --Last;
  return true;
}

}  // namespace

// One value for all editors, handed out by reference so that callers can set it.
int &EditorFirstLineOffset() {
  static int offset = 0;
  return offset;
}

int &EditorLeftOffset() {
  static int offset = 0;
  return offset;
}

// ------------------------------------------------------------------ paragraph formatting

bool TMEFormatBlock::FindRange(int &First, int &Last) {
  TMETextCaret &caret = fEdit->Caret();
  IEditTextProcessor &p = fEdit->Processor();
  const int n = caret.SelectionCount();
  // A visible last selection decides the range; otherwise the paragraph around the caret's line is
  // looked for.
  if (n > 0 && SelectedLines(caret.GetSelection(n - 1), First, Last)) return First <= Last;
  const int l = fLineIndex;
  if (l >= p.GetLineCount()) return false;
  const std::u16string t = p.GetLine(l);
  // A blank line belongs to no paragraph, so there is nothing to format from it.
  if (IsBlankText(t)) return false;
  const std::u16string prefix = fEdit->GetOption(meoTraceQuotes) ? GetQuotePrefix(t) : u"";
  // A neighbour belongs when it has the same quote prefix and some text after it. A change of
  // quote depth, an empty line or a line with only the prefix ends the paragraph.
  auto belongs = [&](int k) {
    const std::u16string s = p.GetLine(k);
    if (IsBlankText(s)) return false;
    const std::u16string q = GetQuotePrefix(s);
    return q == prefix && !IsBlankText(std::u16string_view(s).substr(q.size()));
  };
  First = Last = l;
  while (First > 0 && belongs(First - 1)) --First;
  while (Last + 1 < p.GetLineCount() && belongs(Last + 1)) ++Last;
  return true;
}

std::unique_ptr<TEmailWrapper> TMEFormatBlock::CreateWrapper() {
  auto w = std::make_unique<TEmailWrapper>();
  w->SetMaxChars(EditorWrapWidth());
  // With auto-indent on, both offsets are passed as -1 and the two global offsets play no part.
  const bool fromText = fEdit->GetOption(meoAutoIndent);
  w->SetFirstLineOffset(fromText ? -1 : EditorFirstLineOffset());
  w->SetLeftOffset(fromText ? -1 : EditorLeftOffset());
  return w;
}

// The variants differ from the plain command only in the alignment of the wrapper; range, undo and
// redo are shared.
std::unique_ptr<TEmailWrapper> TMEFormatBlockRight::CreateWrapper() {
  auto w = TMEFormatBlock::CreateWrapper();
  w->SetAlign(waRight);
  return w;
}

std::unique_ptr<TEmailWrapper> TMEJustifyBlock::CreateWrapper() {
  auto w = TMEFormatBlock::CreateWrapper();
  w->SetAlign(waJustify);
  return w;
}

std::unique_ptr<TEmailWrapper> TMEFormatBlockCentre::CreateWrapper() {
  auto w = TMEFormatBlock::CreateWrapper();
  w->SetAlign(waCentre);
  return w;
}

// Replaces OldCount lines from First on by Lines, for the first run, redo and undo alike. Lines
// present on both sides are rewritten only where they differ, then the surplus is deleted or the
// rest inserted: going from 3 lines to 5 compares three and inserts at First + 3 and First + 4.
void TMEFormatBlock::PutLines(int First, int OldCount, const std::vector<std::u16string> &Lines) {
  IEditTextProcessor &p = fEdit->Processor();
  TMETextCaret &caret = fEdit->Caret();
  caret.BeginUpdate();
  const int n = static_cast<int>(Lines.size());
  const int common = std::min(n, OldCount);
  for (int i = 0; i < common; ++i)
    if (p.GetLine(First + i) != Lines[static_cast<std::size_t>(i)])
      fEdit->SetLine(First + i, Lines[static_cast<std::size_t>(i)]);
  if (OldCount > n) p.DeleteLine(First + n, OldCount - n);
  for (int i = common; i < n; ++i) p.InsertLine(First + i, Lines[static_cast<std::size_t>(i)]);
  caret.EndUpdate();
  fEdit->Invalidate();
}

// The document is not touched until Wrap has succeeded, so a false answer leaves nothing to take
// back. The first line and the old text must have been stored before.
bool TMEFormatBlock::ApplyWrap(TEmailWrapper &W) {
  if (!W.Wrap()) return false;
  const int first = GetInt(cvFirstLine);
  fNewText.clear();
  for (int i = 0; i < W.GetCount(); ++i) fNewText.push_back(W.Get(i));
  // Undo must know how many lines now stand in place of the old ones.
  SetInt(cvWrappedCount, static_cast<int>(fNewText.size()));
  PutLines(first, static_cast<int>(fOldText.size()), fNewText);
  TMETextCaret &caret = fEdit->Caret();
  for (const TStoredSelPoint &sp : fPoints) {
    // Ends outside the range were never given to the wrapper and have no point to read back.
    if (!sp.Inside || sp.SelIndex >= caret.SelectionCount()) continue;
    // The wrapper has carried each point along with its text. Its rows count from the start of the
    // paragraph, so first is added.
    const TTextPos np = W.GetPoint(sp.PointIndex);
    TMETextSelection *s = caret.GetSelection(sp.SelIndex);
    if (sp.IsStart)
      s->SetStart({np.X, first + np.Y});
    else
      s->SetEnding({np.X, first + np.Y});
  }
  // The caret was given to the wrapper only if its line was in the range; otherwise it is left
  // where it is.
  if (fCaretPoint >= 0) {
    const TTextPos np = W.GetPoint(fCaretPoint);
    caret.MoveSilent(first + np.Y, np.X);
  }
  return true;
}

TMEditCommand *TMEFormatBlock::Execute() {
  // Redo puts the stored lines back without wrapping again, so a wrap width changed in the
  // meantime does not alter the result.
  if (fDone) {
    PutLines(GetInt(cvFirstLine), static_cast<int>(fOldText.size()), fNewText);
    fEdit->Caret().MoveSilent(fEndLine, fEndChar);
    return this;
  }
  int first = 0, last = 0;
  if (!FindRange(first, last)) return nullptr;
  IEditTextProcessor &p = fEdit->Processor();
  fOldText.clear();
  TStringList lines;
  for (int k = first; k <= last; ++k) {
    fOldText.push_back(p.GetLine(k));
    lines.Add(fOldText.back());
  }
  SetInt(cvFirstLine, first);
  SetInt(cvLastLine, last);
  std::unique_ptr<TEmailWrapper> w = CreateWrapper();
  w->Assign(lines);
  // Points are added before the wrap, in rows relative to first, because wrapping is what moves
  // them.
  if (fLineIndex >= first && fLineIndex <= last) fCaretPoint = w->AddPoint({fCharPos, fLineIndex - first}, true);
  TMETextCaret &caret = fEdit->Caret();
  for (int i = 0; i < caret.SelectionCount(); ++i) {
    TMETextSelection *s = caret.GetSelection(i);
    for (bool start : {true, false}) {
      TStoredSelPoint sp;
      // The ends are taken as they stand and not in text order, so a selection made backwards
      // keeps its direction.
      const TEditPoint e = start ? s->Start() : s->Ending();
      sp.X = e.X;
      sp.Y = e.Y;
      sp.SelIndex = i;
      sp.IsStart = start;
      sp.Inside = e.Y >= first && e.Y <= last;
      if (sp.Inside) sp.PointIndex = w->AddPoint({e.X, e.Y - first}, false);
      fPoints.push_back(sp);
    }
  }
  if (!ApplyWrap(*w)) return nullptr;
  fDone = true;
  return this;
}

void TMEFormatBlock::Undo() {
  // The cvWrappedCount lines now in the text give way to the original ones.
  PutLines(GetInt(cvFirstLine), GetInt(cvWrappedCount), fOldText);
  fEdit->Caret().MoveSilent(fLineIndex, fCharPos);
}

// ------------------------------------------------------------------ automatic wrapping

TMEditCommand *TMEAutoWrap::Execute() {
  IEditTextProcessor &p = fEdit->Processor();
  TMETextCaret &caret = fEdit->Caret();
  const int l = fLineIndex;
  if (fDone) {
    // Redo splits at the stored column and puts in the stored texts. Nothing is measured again, so
    // changed options have no effect on it.
    const int b = GetInt(cvStep);
    caret.BeginUpdate();
    p.SplitLines(l, b);
    if (GetBool(cvJustified)) p.SetLine(l, fJustified);
    if (GetInt(cvWrapPrefix) > 0) p.InsertText(l + 1, 0, fLead);
    caret.EndUpdate();
    caret.MoveSilent(fEndLine, fEndChar);
    return this;
  }
  const int width = EditorWrapWidth();
  // While the caret is within the width there is nothing to wrap, and the line need not even be
  // read.
  if (fCharPos <= width || l >= p.GetLineCount()) return nullptr;
  const std::u16string t = p.GetLine(l);
  int indent = EditorLeftOffset();
  if (fEdit->GetOption(meoAutoIndent)) {
    indent = LeadingSpaces(t);
    if (indent >= 1 && l + 1 < p.GetLineCount()) {
      const std::u16string next = p.GetLine(l + 1);
      // The smaller indent wins: a first line indented by 4 above a line without indent gives 0,
      // so only the opening line of a paragraph stays indented.
      if (!next.empty() && LeadingSpaces(next) < indent) indent = LeadingSpaces(next);
    }
  }
  int e = Len(t);
  while (e > 0 && t[static_cast<std::size_t>(e - 1)] == u' ') --e;
  // Trailing spaces do not count: 72 characters and one space are not wrapped at width 72.
  if (e <= 1 || e <= width) return nullptr;
  const std::u16string prefix = fEdit->GetOption(meoTraceQuotes) ? GetQuotePrefix(t) : u"";
  const int q = Len(prefix);
  // 1-based break column: the last blank or ideograph at or before width + 1.
  auto breaksAt = [&](int col) {
    const char16_t c = t[static_cast<std::size_t>(col - 1)];
    return c == u' ' || IsWordCharW(c) == 25;
  };
  // b is also the number of characters that stay on the line. The search starts one past the width
  // because a blank there may end the line without any text sticking out.
  int b = std::min(width + 1, Len(t));
  while (b > q && !breaksAt(b)) --b;
  // Tells whether only the quote prefix and blanks stand before col. A break there would leave a
  // line without text.
  auto blankUpTo = [&](int col) {
    return col <= q || IsBlankText(std::u16string_view(t).substr(static_cast<std::size_t>(q),
                                                                 static_cast<std::size_t>(col - q)));
  };
  if (blankUpTo(b)) {
    // No break inside the width: the first blank after the long word.
    int k = std::max(b, q);
    while (k < Len(t) && t[static_cast<std::size_t>(k)] == u' ') ++k;
    while (k < Len(t) && t[static_cast<std::size_t>(k)] != u' ') ++k;
    // With width 10 and a word of 14 letters followed by " bbb", the first search ends at 0 and k
    // stops at 14, so b is 15: the long word stays whole, with its blank.
    b = std::min(k + 1, Len(t));
  }
  if (blankUpTo(b)) return nullptr;
  // The break column is kept for both Undo and redo.
  SetInt(cvStep, b);
  caret.BeginUpdate();
  p.SplitLines(l, b);
  std::u16string head = t.substr(0, static_cast<std::size_t>(b));
  if (fEdit->GetOption(meoFormatJustify)) {
    std::u16string body = head;
    while (!body.empty() && body.back() == u' ') body.pop_back();
    // Justifying begins after the quote prefix and the indent, so neither of them is stretched.
    const int start = q + LeadingSpaces(std::u16string_view(body).substr(static_cast<std::size_t>(std::min(q, Len(body)))));
    std::vector<int> runs;  // positions of the runs of blanks inside the text
    // The character at start is not a space, so k - 1 is not read for k = 0. Only the first space
    // of each run is noted.
    for (int k = start; k < Len(body); ++k)
      if (body[static_cast<std::size_t>(k)] == u' ' && body[static_cast<std::size_t>(k - 1)] != u' ') runs.push_back(k);
    const int missing = width - Len(body);
    if (!runs.empty() && missing > 0) {
      const int n = static_cast<int>(runs.size());
      std::u16string out = body.substr(0, static_cast<std::size_t>(start));
      int r = 0;
      for (int k = start; k < Len(body); ++k) {
        out += body[static_cast<std::size_t>(k)];
        if (r < n && k == runs[static_cast<std::size_t>(r)]) {
          // The missing spaces are shared out evenly and the first runs take the remainder: 5
          // missing over 3 runs add 2, 2 and 1.
          out.append(static_cast<std::size_t>(missing / n + (r < missing % n ? 1 : 0)), u' ');
          ++r;
        }
      }
      SetBool(cvJustified, true);
      // The first part as it was split off, with its trailing blanks, so Undo can put it back
      // before joining the lines.
      SetWStr(cvUnjustified, head);
      fJustified = out;
      p.SetLine(l, out);
    }
  }
  // The new line repeats the quote prefix and then the indent; a negative offset counts as none.
  const std::u16string lead = prefix + std::u16string(static_cast<std::size_t>(std::max(indent, 0)), u' ');
  if (!lead.empty()) {
    p.InsertText(l + 1, 0, lead);
    // Undo has to delete the lead as well, so its length is stored.
    SetInt(cvWrapPrefix, Len(lead));
    fLead = lead;
  }
  caret.EndUpdate();
  // A caret at or after the break goes along to the new line: column 75 with a break at 70 and a
  // lead of 2 becomes column 7.
  if (fCharPos >= b)
    caret.MoveSilent(l + 1, fCharPos - b + Len(lead));
  else
    caret.MoveSilent(l, fCharPos);
  fEdit->Invalidate();
  fDone = true;
  return this;
}

void TMEAutoWrap::Undo() {
  IEditTextProcessor &p = fEdit->Processor();
  const int l = fLineIndex;
  TMETextCaret &caret = fEdit->Caret();
  caret.BeginUpdate();
  // The steps of Execute are taken back in reverse: first the spacing of the upper line, then the
  // split.
  if (GetBool(cvJustified)) p.SetLine(l, GetWStr(cvUnjustified));
  // Deleting from the end of the line joins it with the next; the line break counts as one
  // character and the lead goes with it.
  p.DeleteText(l, p.GetLineLength(l), GetInt(cvWrapPrefix) + 1);
  const int b = GetInt(cvStep);
  if (b > p.GetLineLength(l)) {
    p.InsertText(l, p.GetLineLength(l), std::u16string(static_cast<std::size_t>(b - p.GetLineLength(l)), u' '));
  }
  caret.EndUpdate();
  caret.MoveSilent(fLineIndex, fCharPos);
  fEdit->Invalidate();
}

// ------------------------------------------------------------------ indent and unindent

int TMEBlockIndenter::IndentStep() {
  // Zero means that no step is stored yet. The first call stores 1, and combining makes it larger.
  if (GetInt(cvStep) > 0) return GetInt(cvStep);
  SetInt(cvStep, 1);
  return 1;
}

TMEditCommand *TMEBlockIndenter::Execute() {
  if (fDone) {
    // After combining, the step is the sum, so one redo repeats the whole series.
    Apply(GetInt(cvFirstLine), GetInt(cvLastLine), IndentStep());
    return this;
  }
  int first = 0, last = 0;
  if (!SelectedLines(fEdit->Caret().GetSelection(0), first, last)) return nullptr;
  // SelectedLines lowers last only if another line comes before it, so an end at column 0 that is
  // still on last means a single line.
  if (fEdit->Caret().GetSelection(0)->NormalEnding().X <= 0 && last == fEdit->Caret().GetSelection(0)->NormalEnding().Y)
    return nullptr;  // a block of one line ending at its start holds no line
  SetInt(cvFirstLine, first);
  SetInt(cvLastLine, last);
  // When no line changed, null is returned and fDone stays false.
  if (!Apply(first, last, IndentStep())) return nullptr;
  fDone = true;
  fEdit->Invalidate();
  return this;
}

// Takes a later command of the same kind on the same lines into this one: three indents by 1
// become one with step 3, undone in one go. The ID check keeps indenting and unindenting apart,
// and null means the two stay separate.
TMEditCommand *TMEBlockIndenter::CombineWith(TMEditCommand &C) {
  auto *o = dynamic_cast<TMEBlockIndenter *>(&C);
  if (!o || o->ID() != ID() || o->GetInt(cvFirstLine) != GetInt(cvFirstLine) ||
      o->GetInt(cvLastLine) != GetInt(cvLastLine))
    return nullptr;
  SetInt(cvStep, GetInt(cvStep) + o->GetInt(cvStep));
  fEndLine = o->fEndLine;
  fEndChar = o->fEndChar;
  return this;
}

bool TMEIndentBlock::Apply(int First, int Last, int Step) {
  IEditTextProcessor &p = fEdit->Processor();
  bool any = false;
  for (int k = First; k <= Last; ++k) {
    // Empty lines get no spaces, so indenting does not leave lines that hold only blanks.
    if (p.GetLineLength(k) == 0) continue;
    p.InsertText(k, 0, std::u16string(static_cast<std::size_t>(Step), u' '));
    any = true;
  }
  return any;
}

void TMEIndentBlock::Undo() {
  IEditTextProcessor &p = fEdit->Processor();
  const int step = IndentStep();
  // An indented line has at least step characters. A shorter one was empty and was passed over, so
  // nothing may be taken from it.
  for (int k = GetInt(cvFirstLine); k <= GetInt(cvLastLine); ++k)
    if (p.GetLineLength(k) >= step) p.DeleteText(k, 0, step);
  fEdit->Invalidate();
}

bool TMEUnIndentBlock::Apply(int First, int Last, int Step) {
  IEditTextProcessor &p = fEdit->Processor();
  bool any = false;
  for (int k = First; k <= Last; ++k) {
    // A line gives up only the spaces it has, so text in front is never cut off.
    const int has = std::min(LeadingSpaces(p.GetLine(k)), Step);
    if (has > 0) {
      p.DeleteText(k, 0, has);
      any = true;
    }
    // One slot per line, from cvUnindentShort up, holds how many spaces were lacking: with 1 space
    // and a step of 3, 1 is removed and 2 are noted. It is written for untouched lines too, as
    // Undo reads it for every line.
    SetInt(cvUnindentShort + (k - First), Step - has);
  }
  return any;
}

void TMEUnIndentBlock::Undo() {
  IEditTextProcessor &p = fEdit->Processor();
  const int step = IndentStep();
  const int first = GetInt(cvFirstLine);
  for (int k = first; k <= GetInt(cvLastLine); ++k) {
    // Step less shortfall is what was really removed from this line.
    const int give = step - GetInt(cvUnindentShort + (k - first));
    if (give > 0) p.InsertText(k, 0, std::u16string(static_cast<std::size_t>(give), u' '));
  }
  fEdit->Invalidate();
}

TMEditCommand *TMEUnIndentBlock::CombineWith(TMEditCommand &C) {
  auto *o = dynamic_cast<TMEUnIndentBlock *>(&C);
  if (!o) return nullptr;
  const int first = GetInt(cvFirstLine);
  std::vector<int> shorts;
  // The later command's shortfalls are copied first; the inherited method then checks that both
  // cover the same lines before anything is added.
  for (int k = first; k <= GetInt(cvLastLine); ++k) shorts.push_back(o->GetInt(cvUnindentShort + (k - first)));
  if (!TMEBlockIndenter::CombineWith(C)) return nullptr;
  // Steps and shortfalls must grow together. A line with 1 space unindented twice by 1 lacks 0,
  // then 1: together step 2 and shortfall 1, so Undo gives back exactly 1.
  for (int k = 0; k < static_cast<int>(shorts.size()); ++k)
    SetInt(cvUnindentShort + k, GetInt(cvUnindentShort + k) + shorts[static_cast<std::size_t>(k)]);
  return this;
}

// ------------------------------------------------------------------ case changes

std::u16string CapitalizeEditorWords(const std::u16string &S) {
  // Everything is made small first, then the word starts are visited from the end backwards:
  // "hELLO wORLD" becomes "Hello World". A capital that takes more than one character then shifts
  // only text already done.
  std::u16string t = LowerCaseW(S);
  int p = Len(t);
  while (p >= 1) {
    const int s = texteditor::PrevWordStart(t, p);  // 1-based
    if (s < 1) break;
    const std::u16string up = UpperCaseW(t.substr(static_cast<std::size_t>(s - 1), 1));
    t.replace(static_cast<std::size_t>(s - 1), 1, up);
    p = s - 1;
  }
  return t;
}

std::u16string TMECaseChanger::GetReplaceText() {
  std::u16string r = ChangeCase(Text);
  // Undo removes ReplacementLen characters, so it must be set whenever the new text is made.
  ReplacementLen = Len(r);
  return r;
}

namespace {

// Makes a replacement part out of any function from string to string, so the case commands need no
// class of their own for it.
template <class F> class TFnCaseChanger : public TMECaseChanger {
public:
  TFnCaseChanger(int Line, int Char, std::u16string Text, F Fn)
      : TMECaseChanger(Line, Char, std::move(Text)), fFn(Fn) {}
  std::u16string ChangeCase(const std::u16string &S) override { return fFn(S); }

private:
  F fFn;
};

template <class F>
std::unique_ptr<TMETextReplacePart> MakeChanger(IEditTextProcessor &P, int Line, int Char, int Len, F Fn) {
  // The part keeps the original text from the moment it is made, which has to be before the first
  // replacement.
  return std::make_unique<TFnCaseChanger<F>>(Line, Char, P.GetTextChunk(Line, Char, Len), Fn);
}

}  // namespace

// Each case command supplies just its own function; collecting, replacing and undoing are those of
// TMETextReplacer.
std::unique_ptr<TMETextReplacePart> TMETextUpperCase::CreatePart(int Line, int Char, int Len) {
  return MakeChanger(fEdit->Processor(), Line, Char, Len, [](const std::u16string &s) { return UpperCaseW(s); });
}

std::unique_ptr<TMETextReplacePart> TMETextLowerCase::CreatePart(int Line, int Char, int Len) {
  return MakeChanger(fEdit->Processor(), Line, Char, Len, [](const std::u16string &s) { return LowerCaseW(s); });
}

std::unique_ptr<TMETextReplacePart> TMETextCapitalise::CreatePart(int Line, int Char, int Len) {
  return MakeChanger(fEdit->Processor(), Line, Char, Len, [](const std::u16string &s) { return CapitalizeEditorWords(s); });
}

std::unique_ptr<TMETextReplacePart> TMETextCaseInvert::CreatePart(int Line, int Char, int Len) {
  return MakeChanger(fEdit->Processor(), Line, Char, Len, [](const std::u16string &s) { return SwapCaseW(s); });
}

void TMETextReplacer::AddPart(int Line, int Char, int Len) {
  // An empty stretch makes no part, so a command without any text ends up with an empty list and
  // reports that nothing was done.
  if (Len > 0) fParts.push_back(CreatePart(Line, Char, Len));
}

bool TMETextReplacer::CollectParts() {
  IEditTextProcessor &p = fEdit->Processor();
  TMETextCaret &caret = fEdit->Caret();
  if (UseSelections()) {
    for (int i = 0; i < caret.SelectionCount(); ++i) {
      TMETextSelection *s = caret.GetSelection(i);
      if (!s->GetVisible()) continue;
      const TEditPoint a = s->NormalStart(), b = s->NormalEnding();
      if (s->IsColumnar()) {
        for (int l = a.Y; l <= b.Y; ++l) {
          int start = 0, len = 0;
          if (!s->GetLineInfo(l, start, len)) continue;
          // A negative length means that the block reaches to the end of the line.
          if (len < 0) len = p.GetLineLength(l) - start;
          int ws = start, wl = 0;
          p.GetWordAt(l, ws, wl);
          const int from = wl > 0 ? std::min(ws, start) : start;
          int es = start + len, el = 0;
          p.GetWordAt(l, es, el);
          const int to = el > 0 ? std::max(es + el, start + len) : start + len;
          // The block is widened to whole words at both edges: columns 2 to 8 of "alpha beta" give
          // the stretch from 0 to 10.
          AddPart(l, from, to - from);
        }
      } else {
        // A stream selection is a single part, even when it runs over several lines.
        AddPart(a.Y, a.X, p.GetCharCount(a.Y, a.X, b.Y, b.X, 1));
      }
    }
  }
  // Without a usable selection, the word at the caret is taken.
  if (fParts.empty()) {
    int ws = fCharPos, wl = 0;
    p.GetWordAt(fLineIndex, ws, wl);
    AddPart(fLineIndex, ws, wl);
  }
  // From the last in the text to the first: a replacement of another length
  // (a sharp s upper-cased) then shifts none of the stretches still to come,
  // and undoing from the first in the text finds each at its old place.
  std::stable_sort(fParts.begin(), fParts.end(), [](const auto &x, const auto &y) {
    return x->LineIndex != y->LineIndex ? x->LineIndex > y->LineIndex : x->CharPos > y->CharPos;
  });
  return !fParts.empty();
}

TMEditCommand *TMETextReplacer::Execute() {
  // The parts are collected once. A redo uses the same ones, because the selections may be
  // different by then.
  if (!fCollected) {
    fCollected = true;
    if (!CollectParts()) return nullptr;
  }
  if (fParts.empty()) return nullptr;
  IEditTextProcessor &p = fEdit->Processor();
  TMETextCaret &caret = fEdit->Caret();
  caret.BeginUpdate();
  // The parts are in order from the last to the first. GetReplaceText also records the new length
  // that Undo depends on.
  for (const auto &part : fParts) p.ReplaceText(part->LineIndex, part->CharPos, Len(part->Text), part->GetReplaceText());
  caret.EndUpdate();
  RestoreSelections();
  caret.MoveSilent(fLineIndex, fCharPos);
  fEdit->Invalidate();
  AfterReplace();
  return this;
}

void TMETextReplacer::Undo() {
  IEditTextProcessor &p = fEdit->Processor();
  TMETextCaret &caret = fEdit->Caret();
  caret.BeginUpdate();
  // Goes from the first part in the text to the last, taking out the new text by its own length,
  // which may differ from that of the old one.
  for (auto it = fParts.rbegin(); it != fParts.rend(); ++it)
    p.ReplaceText((*it)->LineIndex, (*it)->CharPos, (*it)->ReplacementLen, (*it)->Text);
  caret.EndUpdate();
  caret.MoveSilent(fLineIndex, fCharPos);
  fEdit->Invalidate();
}

// ------------------------------------------------------------------ replacing matches

namespace {

// Gives Default for empty text, a sign alone or anything that is not a digit, so "12a" is not read
// as 12.
int ParamInt(const std::u16string &S, int Default) {
  if (S.empty()) return Default;
  std::size_t i = S[0] == u'-' || S[0] == u'+' ? 1 : 0;
  if (i == S.size()) return Default;
  long long v = 0;
  for (; i < S.size(); ++i) {
    if (S[i] < u'0' || S[i] > u'9') return Default;
    // Held at 2 to the 30th after each digit, so even a very long number cannot overflow.
    v = std::min<long long>(v * 10 + (S[i] - u'0'), 1 << 30);
  }
  return static_cast<int>(S[0] == u'-' ? -v : v);
}

std::u16string Format(std::u16string Fmt, std::initializer_list<int> Values) {
  // Each value fills the first %d still left, from left to right. Surplus values are dropped and
  // surplus marks stay.
  for (int v : Values) {
    const std::size_t at = Fmt.find(u"%d");
    if (at == std::u16string::npos) break;
    const std::string d = std::to_string(v);
    Fmt.replace(at, 2, std::u16string(d.begin(), d.end()));
  }
  return Fmt;
}

class TMERepaceReplacementPart : public TMETextReplacePart {
public:
  TMERepaceReplacementPart(int Line, int Char, std::u16string Text, std::u16string To)
      : TMETextReplacePart(Line, Char, std::move(Text)), fReplaceTo(std::move(To)) {}
  std::u16string GetReplaceText() override {
    ReplacementLen = Len(fReplaceTo);
    return fReplaceTo;
  }

private:
  std::u16string fReplaceTo;
};

// A regular-expression match gets its groups substituted as "Replace" does.
class TMERepaceAllReplacementPart : public TMETextReplacePart {
public:
  TMERepaceAllReplacementPart(int Line, int Char, std::u16string Text, TMETextSearchAllReplacer &Owner,
                              const TStringList *Groups)
      : TMETextReplacePart(Line, Char, std::move(Text)), fOwner(Owner) {
    // The groups are copied because CollectParts drops the search matches that own them before the
    // replacement text is asked for.
    if (Groups) {
      fGroups = std::make_unique<TStringList>();
      for (int i = 0; i < Groups->GetCount(); ++i) fGroups->Add(Groups->Get(i));
    }
  }
  std::u16string GetReplaceText() override {
    // Built from the owner's replacement text on each run. The owner holds the parts, so the
    // reference lasts as long as they do.
    std::u16string r = SubstituteGroups(fOwner.fReplacement, fGroups.get());
    ReplacementLen = Len(r);
    return r;
  }

private:
  TMETextSearchAllReplacer &fOwner;
  std::unique_ptr<TStringList> fGroups;
};

}  // namespace

void TMETextSearchReplacer::SetData(TDizezAdW &AEditor, const TStringList *Params) {
  TMETextReplacer::SetData(AEditor, Params);
  // With fewer than two parameters fHasInput is not set here, and CollectParts then refuses to
  // run.
  if (Params && Params->GetCount() >= 2) {
    fHasInput = true;
    fLength = ParamInt(Params->Get(0), 1);
    fReplaceTo = Params->Get(1);
  }
}

std::unique_ptr<TMETextReplacePart> TMETextSearchReplacer::CreatePart(int Line, int Char, int Len) {
  return std::make_unique<TMERepaceReplacementPart>(Line, Char, fEdit->Processor().GetTextChunk(Line, Char, Len),
                                                    fReplaceTo);
}

bool TMETextSearchReplacer::CollectParts() {
  // A length of zero or less has no match behind it.
  if (!fHasInput || fLength <= 0) return false;
  fParts.push_back(CreatePart(fLineIndex, fCharPos, fLength));
  return true;
}

void TMETextSearchAllReplacer::SetData(TDizezAdW &AEditor, const TStringList *Params) {
  TMETextReplacer::SetData(AEditor, Params);
  if (Params && Params->GetCount() >= 1) {
    fHasInput = true;
    fReplacement = Params->Get(0);
    // Zero replaces all matches without a question, a positive number goes forwards from the caret
    // and a negative one backwards.
    fDirection = Params->GetCount() >= 2 ? ParamInt(Params->Get(1), 0) : 0;
  }
}

std::u16string TMETextSearchAllReplacer::UndoName() const {
  return Format(u"Undo %d replaces", {static_cast<int>(fParts.size())});
}

std::u16string TMETextSearchAllReplacer::RedoName() const {
  // The parts are not there until the first run, so before that no number can be named.
  return fParts.empty() ? u"Redo Replace" : Format(u"Redo %d replaces", {static_cast<int>(fParts.size())});
}

std::unique_ptr<TMETextReplacePart> TMETextSearchAllReplacer::CreatePart(int Line, int Char, int Len) {
  // fGroups is set by CollectParts just for this call and holds the groups of the match in hand.
  return std::make_unique<TMERepaceAllReplacementPart>(Line, Char, fEdit->Processor().GetTextChunk(Line, Char, Len),
                                                       *this, fGroups);
}

bool TMETextSearchAllReplacer::CollectParts() {
  if (!fHasInput) return false;
  TMETextCaret &caret = fEdit->Caret();
  IEditTextProcessor &p = fEdit->Processor();
  std::vector<TMETextSelection *> hits = caret.GetAllSearchSelections();
  // The matches must be in text order, because one index is to divide them into those before the
  // caret and those after.
  std::sort(hits.begin(), hits.end(), [](TMETextSelection *a, TMETextSelection *b) {
    return a->NormalStart() < b->NormalStart();
  });
  const int total = static_cast<int>(hits.size());
  if (total == 0) return false;
  int from = 0, to = total;  // the matches kept: [from, to)
  if (fDirection != 0) {
    const TEditPoint at{fCharPos, fLineIndex};
    int c = 0;
    while (c < total && hits[static_cast<std::size_t>(c)]->NormalStart() < at) ++c;
    const bool before = c == total;  // no match at or after the caret
    if (before) c = 0;
    // Counts the matches on the far side of the caret. With 10 matches and 3 before the caret,
    // going forwards leaves out 3 and going backwards 7; with the caret behind them all, going
    // forwards leaves out 10.
    int opposite = 0;
    if (fDirection > 0)
      opposite = before ? total : c;
    else
      opposite = before ? 0 : total - c;
    if (opposite > 0) {
      const int answer =
          opposite == total
              ? AskYesNoCancel(Format(u"There are no matches found in given direction, would you like to replace\r"
                                      u"%d of matches found while searching in the opposite direction?",
                                      {opposite}))
              : AskYesNoCancel(Format(u"You are about to make %d replaces, would you like to also replace\r"
                                      u"%d of matches found while searching in the opposite direction?",
                                      {total - opposite, opposite}));
      // Cancelling collects no parts, so Execute returns null and the text stays as it is.
      if (answer == IDCANCEL) return false;
      // No keeps the asked direction only: with 3 of 10 before the caret, [3, 10) forwards or [0,
      // 3) backwards. Going forwards from behind the last match, the range is empty. Yes keeps
      // them all.
      if (answer == IDNO) {
        if (fDirection > 0)
          from = before ? total : c;
        else
          to = before ? total : c;
      }
    }
  }
  // Collected from the last to the first, the order in which Execute must replace them so that
  // earlier positions stay right.
  for (int i = to - 1; i >= from; --i) {
    const TEditPoint a = hits[static_cast<std::size_t>(i)]->NormalStart();
    const TEditPoint b = hits[static_cast<std::size_t>(i)]->NormalEnding();
    fGroups = hits[static_cast<std::size_t>(i)]->Matches.get();
    fParts.push_back(CreatePart(a.Y, a.X, p.GetCharCount(a.Y, a.X, b.Y, b.X, 1)));
  }
  // Cleared before the matches go, as it would point at groups that no longer exist.
  fGroups = nullptr;
  // The matches are used up: dropping them now spares every edit below the
  // work of moving each of them, which would make a large replace quadratic.
  caret.ResetSearch();
  fNeedNotify = true;
  return !fParts.empty();
}

void TMETextSearchAllReplacer::AfterReplace() {
  // Set when the matches are collected and cleared on the first report, so a redo does not show
  // the message again.
  if (!fNeedNotify) return;
  fNeedNotify = false;
  InfoBox(Format(u"%d replaces were made", {static_cast<int>(fParts.size())}));
}

// ------------------------------------------------------------------ sorting lines

namespace {

// Hoare's quicksort of the indices by their keys, the middle element as pivot.
void QuickSort(std::vector<int> &Idx, const std::vector<std::u16string> &Keys, int L, int R) {
  while (L < R) {
    const std::u16string pivot = Keys[static_cast<std::size_t>(Idx[static_cast<std::size_t>((L + R) / 2)])];
    int i = L, j = R;
    while (i <= j) {
      while (CompareTextW(Keys[static_cast<std::size_t>(Idx[static_cast<std::size_t>(i)])], pivot) < 0) ++i;
      while (CompareTextW(Keys[static_cast<std::size_t>(Idx[static_cast<std::size_t>(j)])], pivot) > 0) --j;
      // Equal keys are swapped as well, so lines that compare equal may change their order.
      if (i <= j) std::swap(Idx[static_cast<std::size_t>(i++)], Idx[static_cast<std::size_t>(j--)]);
    }
    // The smaller side recursively, the larger in the loop.
    if (j - L < R - i) {
      // Recursing only into the smaller side at least halves the range each time, so 1000 lines
      // need no more than about ten levels.
      QuickSort(Idx, Keys, L, j);
      L = i;
    } else {
      QuickSort(Idx, Keys, i, R);
      R = j;
    }
  }
}

}  // namespace

TMEditCommand *TMESort::Execute() {
  IEditTextProcessor &p = fEdit->Processor();
  // An empty order means the first run; a redo applies the stored order without comparing again.
  if (fLines.empty()) {
    TMETextSelection *s = fEdit->Caret().GetSelection(0);
    int first = 0, last = 0;
    if (!s || !s->GetVisible()) return nullptr;
    std::vector<std::u16string> keys;
    if (s->IsColumnar()) {
      first = s->NormalStart().Y;
      last = s->NormalEnding().Y;
      for (int l = first; l <= last; ++l) {
        int start = 0, len = 0;
        std::u16string line = p.GetLine(l);
        if (!s->GetLineInfo(l, start, len) || start >= Len(line)) {
          // A line that the block does not reach gets an empty key and sorts to the front. It
          // still needs one, since the keys are indexed by line.
          keys.emplace_back();
          continue;
        }
        // Only the part inside the block is compared, though whole lines are moved. If the block
        // runs past the end of the line, substr takes what is there.
        keys.push_back(len < 0 ? line.substr(static_cast<std::size_t>(start))
                               : line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(len)));
      }
    } else {
      SelectedLines(s, first, last);
      for (int l = first; l <= last; ++l) keys.push_back(p.GetLine(l));
    }
    if (last - first + 1 < 2) return nullptr;
    std::vector<int> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    QuickSort(order, keys, 0, static_cast<int>(order.size()) - 1);
    fStartLine = first;
    // Entry i is the old place of the line that belongs at place i: the keys c, a, b give 1, 2, 0.
    fLines = order;
  }
  p.SortLines(fStartLine, fLines);
  fEdit->Invalidate();
  return this;
}

void TMESort::Undo() {
  std::vector<int> inverse(fLines.size());
  // Turning the order round brings each line home: 1, 2, 0 becomes 2, 0, 1.
  for (std::size_t i = 0; i < fLines.size(); ++i) inverse[static_cast<std::size_t>(fLines[i])] = static_cast<int>(i);
  fEdit->Processor().SortLines(fStartLine, inverse);
  fEdit->Invalidate();
}

// ------------------------------------------------------------------ calculating

TMEditCommand *TMECalculate::Execute() {
  TMETextCaret &caret = fEdit->Caret();
  if (fDone) {
    // The block command, if there is one, runs first, because the result's position counts from
    // the text after that change.
    if (fBlockCommand) fBlockCommand->Execute();
    caret.MoveSilent(InsT->fLineIndex, InsT->fCharPos);
    InsT->Execute();
    return this;
  }
  std::u16string expr;
  TMETextSelection *sel = nullptr;
  for (int i = 0; i < caret.SelectionCount() && !sel; ++i)
    if (caret.GetSelection(i)->GetVisible()) sel = caret.GetSelection(i);
  if (sel) {
    expr = sel->GetText();
  } else {
    // Without a selection, the run of characters without blanks around the caret is selected, so
    // that both cases go on in the same way.
    caret.DeselectAll();
    int start = 0, len = 0;
    expr = fEdit->Processor().GetNoSpaceChunk(fLineIndex, fCharPos, start, len);
    if (len > 0) {
      auto s = caret.CreateSelection(selStream);
      s->SetStart({start, fLineIndex});
      s->SetEnding({start + len, fLineIndex});
      s->SetVisible(true);
      caret.AppendSelection(std::move(s));
      // Fetched from the caret again, since s has been moved away.
      sel = caret.GetSelection(caret.SelectionCount() - 1);
    }
  }
  if (expr.empty() || !sel) return nullptr;
  // Read now, because the selections are dropped in both branches below.
  const TEditPoint end = sel->NormalEnding();
  // A closing equals sign keeps the expression and puts the result behind it, so "2+3=" becomes
  // "2+3=5". Without it the result takes the place of the expression.
  if (expr.back() == u'=') {
    expr.pop_back();
    caret.DeselectAll();
    caret.MoveSilent(end.Y, end.X);
  } else {
    const TEditPoint start = sel->NormalStart();
    ClearSelections();
    caret.MoveSilent(start.Y, start.X);
  }
  const std::u16string value = CalcExpression(expr, {}, {});
  InsT = std::make_unique<TMEText>(value);
  InsT->SetData(*fEdit, nullptr);
  if (!InsT->Execute()) {
    InsT.reset();
    return nullptr;
  }
  InsT->StoreEndData();
  fDone = true;
  return this;
}

void TMECalculate::Undo() {
  // In reverse order: the result goes first, then the expression comes back, and only then do the
  // selections fit the text again.
  if (InsT) InsT->Undo();
  if (fBlockCommand) fBlockCommand->Undo();
  RestoreSelections();
}

std::u16string SubstituteGroups(const std::u16string &Rep, const TStringList *Groups) {
  // Without groups the text is used as it stands, so a "$$" is not shortened in that case.
  if (!Groups || Rep.find(u'$') == std::u16string::npos) return Rep;
  const int n = Groups->GetCount();
  std::u16string out;
  for (std::size_t i = 0; i < Rep.size(); ++i) {
    // A dollar sign at the very end has nothing to refer to and stays.
    if (Rep[i] != u'$' || i + 1 == Rep.size()) {
      out += Rep[i];
      continue;
    }
    if (Rep[i + 1] == u'$') {
      out += u'$';
      ++i;
      continue;
    }
    // Reads as many digits as follow: "$12" is group 12 and not group 1 followed by a 2.
    std::size_t k = i + 1;
    long long g = 0;
    while (k < Rep.size() && Rep[k] >= u'0' && Rep[k] <= u'9') g = std::min<long long>(g * 10 + (Rep[k++] - u'0'), 1 << 30);
    // A dollar sign without a number stays, and the next round deals with the character after it.
    if (k == i + 1) {
      out += u'$';
      continue;
    }
    // Groups count from 1 and the list from 0. Zero or a number above the last group puts in
    // nothing.
    if (g >= 1 && g <= n) out += Groups->Get(static_cast<int>(g - 1));
    // Set to the last digit, as the loop itself steps on to the next character.
    i = k - 1;
  }
  return out;
}
