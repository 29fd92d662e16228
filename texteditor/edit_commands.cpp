/*
 * Carries out the editor's changes to the text as commands that can be undone, and turns keys and
 * macro names into them. SetData notes the caret and the visible selections, Execute changes the
 * text through the processor and stores what Undo and a redo need, and StoreEndData notes the
 * caret afterwards. Execute returns null if there is nothing to record, or another command that
 * takes its place in the undo chain. CombineWith merges a newer command into an older one. The
 * commander at the end looks up a key's macro name and either acts at once or creates a command by
 * the hash of its name.
 */
#include "texteditor/edit_commands.h"

#include <algorithm>
#include <functional>
#include <map>

#include "templates/quoting.h"
#include "texteditor/block_commands.h"
#include "texteditor/char_classes.h"
#include "texteditor/editor_control.h"
#include "texteditor/format_commands.h"

namespace {

// Just the space character counts, so a line with a tab is not blank. An empty text is blank.
bool IsBlank(std::u16string_view S) {
  return std::all_of(S.begin(), S.end(), [](char16_t c) { return c == u' '; });
}

int LeadingBlanks(std::u16string_view S) {
  int n = 0;
  while (n < static_cast<int>(S.size()) && S[static_cast<std::size_t>(n)] == u' ') ++n;
  return n;
}

// Y goes into the upper 32 bits and X into the lower. The casts through unsigned keep a negative X
// from spilling into Y: {X -1, Y 2} becomes 0x00000002FFFFFFFF and unpacks to the same point.
std::int64_t PackPoint(TEditPoint P) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(P.Y)) << 32 |
                                   static_cast<std::uint32_t>(P.X));
}

TEditPoint UnpackPoint(std::int64_t V) {
  const auto u = static_cast<std::uint64_t>(V);
  return {static_cast<int>(static_cast<std::uint32_t>(u)), static_cast<int>(static_cast<std::uint32_t>(u >> 32))};
}

// Default is returned for a missing or empty parameter, a lone "-", a character that is not a
// digit, and a magnitude above INT32_MAX. The limit is tested after each digit, so v can't
// overflow.
int ParseInt(const TStringList *Params, int Index, int Default) {
  if (!Params || Index >= Params->GetCount()) return Default;
  const std::u16string s = Params->Get(Index);
  if (s.empty()) return Default;
  long long v = 0;
  std::size_t i = 0;
  const bool neg = s[0] == u'-';
  if (neg) ++i;
  if (i >= s.size()) return Default;
  for (; i < s.size(); ++i) {
    if (s[i] < u'0' || s[i] > u'9') return Default;
    v = v * 10 + (s[i] - u'0');
    if (v > INT32_MAX) return Default;
  }
  return static_cast<int>(neg ? -v : v);
}

// Where the caret stands after Text was inserted at (Line, Char).
TEditPoint EndOfInsert(int Line, int Char, std::u16string_view Text) {
  const std::size_t cr = Text.rfind(u'\r');
  if (cr == std::u16string_view::npos) return {Char + static_cast<int>(Text.size()), Line};
  return {static_cast<int>(Text.size() - cr - 1),
          Line + static_cast<int>(std::count(Text.begin(), Text.end(), u'\r'))};
}

}  // namespace

// A CRC-32 in its reflected form, without the usual final inversion. Small letters are raised
// first, so "Tab" and "TAB" give one hash, and characters outside 32 to 127 are skipped. An empty
// name gives 0xFFFFFFFF.
std::uint32_t CommandNameHash(std::u16string_view Name) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char16_t ch : Name) {
    if (ch < 32 || ch > 127) continue;
    if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
    crc ^= static_cast<std::uint8_t>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

// ------------------------------------------------------------------ the base

TMEditCommand::~TMEditCommand() {
  // A long chain is freed one link at a time rather than by recursion.
  std::unique_ptr<TMEditCommand> next = std::move(Next);
  while (next) next = std::move(next->Next);
}

// Must run before Execute, while the selections still exist. The stored position is where the
// command works and where the caret returns on undo.
void TMEditCommand::SetData(TDizezAdW &AEditor, const TStringList *) {
  fEdit = &AEditor;
  fLineIndex = AEditor.Caret().LineIndex();
  fCharPos = AEditor.Caret().CharPos();
  StoreSelections();
}

// Must be called after Execute, since it reads the caret. The merging rules and the backward
// deletes rely on this position.
void TMEditCommand::StoreEndData() {
  fEndLine = fEdit->Caret().LineIndex();
  fEndChar = fEdit->Caret().CharPos();
}

bool TMEditCommand::CaretAt(int Line, int Char) const {
  return fEdit->Caret().LineIndex() == Line && fEdit->Caret().CharPos() == Char;
}

// False tells the caller that the caret stood elsewhere and was moved to where the command had
// ended.
bool TMEditCommand::CheckUndoPosition() {
  if (CaretAt(fEndLine, fEndChar)) return true;
  fEdit->Caret().MoveSilent(fEndLine, fEndChar);
  return false;
}

bool TMEditCommand::CheckRedoPosition() {
  const bool there = CaretAt(fLineIndex, fCharPos);
  if (!there) fEdit->Caret().MoveSilent(fLineIndex, fCharPos);
  RestoreSelections();
  return there;
}

// Invisible selections are skipped and k counts just the stored ones, so the keys from each base
// value on have no gaps and cvSelCount covers them.
void TMEditCommand::StoreSelections() {
  TMETextCaret &caret = fEdit->Caret();
  int k = 0;
  for (int i = 0; i < caret.SelectionCount(); ++i) {
    TMETextSelection *s = caret.GetSelection(i);
    if (!s->GetVisible()) continue;
    SetInt64(cvSelStart + k, PackPoint(s->Start()));
    SetInt64(cvSelEnd + k, PackPoint(s->Ending()));
    SetInt(cvSelKind + k, s->ID());
    SetInt64(cvSelPixels + k, PackPoint(s->Pixels()));
    ++k;
  }
  SetInt(cvSelCount, k);
}

void TMEditCommand::RestoreSelections() {
  // If a selection was deleted first, that command stored the selections before they went, so it
  // restores them.
  if (fBlockCommand) {
    fBlockCommand->RestoreSelections();
    return;
  }
  TMETextCaret &caret = fEdit->Caret();
  const int n = GetInt(cvSelCount);
  std::vector<TMETextSelection *> visible;
  for (int i = 0; i < caret.SelectionCount(); ++i)
    if (caret.GetSelection(i)->GetVisible()) visible.push_back(caret.GetSelection(i));
  bool same = static_cast<int>(visible.size()) == n;
  for (int k = 0; same && k < n; ++k)
    same = visible[static_cast<std::size_t>(k)]->Start() == UnpackPoint(GetInt64(cvSelStart + k)) &&
           visible[static_cast<std::size_t>(k)]->Ending() == UnpackPoint(GetInt64(cvSelEnd + k));
  // The number and both ends are compared, not the kind. If they agree, the present selection
  // objects stay untouched.
  if (same) return;
  caret.DeselectAll();
  for (int k = n - 1; k >= 0; --k) {
    auto s = caret.CreateSelection(GetInt(cvSelKind + k));
    s->SetStart(UnpackPoint(GetInt64(cvSelStart + k)));
    s->SetEnding(UnpackPoint(GetInt64(cvSelEnd + k)));
    s->SetVisible(true);
    caret.AddSelection(std::move(s));
  }
}

// On the first run this deletes the visible selections if the option is on. On a redo it repeats
// the deletion made then. After true the caret may have moved, so a caller that goes on must read
// its position again.
bool TMEditCommand::CheckBlockOverwrite() {
  if (fBlockCommand) {
    fBlockCommand->Execute();
    return true;
  }
  return fEdit->GetOption(meoOverwriteBlocks) && ClearSelections();
}

// Deletes the visible selections and keeps the command that did it in fBlockCommand, so that the
// owner's Undo can take it back. Returns false if no selection is visible or nothing could be
// deleted.
bool TMEditCommand::ClearSelections() {
  if (fBlockCommand) {
    fBlockCommand->Execute();
    return true;
  }
  TMETextCaret &caret = fEdit->Caret();
  bool any = false;
  for (int i = caret.SelectionCount() - 1; i >= 0 && !any; --i) any = caret.GetSelection(i)->GetVisible();
  if (!any) return false;
  std::unique_ptr<TMEditCommand> block = std::make_unique<TMEDeleteBlock>();
  block->SetData(*fEdit, nullptr);
  TMEditCommand *r = block->Execute();
  if (!r) return false;
  // For a single selection the block hands over that selection's own delete and gives up ownership
  // of it. The reset destroys the emptied block and takes the other command instead.
  if (r != block.get()) block.reset(r);
  fBlockCommand = std::move(block);
  fBlockCommand->StoreEndData();
  return true;
}

// ------------------------------------------------------------------ deleting forwards

int TMECmdDeleteText::CharsToDelete() {
  IEditTextProcessor &p = fEdit->Processor();
  const int l = fLineIndex;
  // At the end of a quoted line the next line's quote marks go along with the break. For the
  // prefix "> " the count is 2, break and ">", which keeps the blank: "> ab" and "> cd" become ">
  // ab cd". For ">" it is also 2.
  if (fEdit->GetOption(meoTraceQuotes) && fCharPos >= p.GetLineLength(l) && l + 1 < p.GetLineCount()) {
    const std::u16string prefix = GetQuotePrefix(p.GetLine(l));
    if (!prefix.empty() && GetQuotePrefix(p.GetLine(l + 1)) == prefix)
      return static_cast<int>(prefix.size()) + (prefix.back() == u' ' ? 0 : 1);
  }
  return 1;
}

TMEditCommand *TMECmdDeleteText::Execute() {
  // The deleted selection replaces this command. release() gives the block command to the caller,
  // who owns it from then on.
  if (!fRedo && CheckBlockOverwrite()) return fBlockCommand.release();
  IEditTextProcessor &p = fEdit->Processor();
  const int l = fLineIndex, c = fCharPos;
  // fRedo is set once text and count are stored. A later run repeats the deletion from them and
  // doesn't look at options or selections again.
  if (!fRedo) {
    if (l < 0 || l >= p.GetLineCount()) return nullptr;
    const int len = p.GetLineLength(l);
    // Nothing follows the end of the last line.
    if (c >= len && l + 1 >= p.GetLineCount()) return nullptr;
    const int n = CharsToDelete();
    if (n <= 0) return nullptr;
    // The caret stands past the end of the line. The gap is kept so that Undo can shorten the line
    // by it again.
    if (c > len) SetInt(cvVirtualBlanks, c - len);
    const std::u16string text = p.GetTextChunk(l, c, n);
    if (text.empty()) return nullptr;
    SetWStr(cvText, text);
    // The count comes from the text that was read, which may be shorter than n, so Undo inserts as
    // much as a redo deletes.
    SetInt(cvCharCount, static_cast<int>(text.size()));
    fRedo = true;
  }
  fEdit->Caret().BeginUpdate();
  p.DeleteText(l, c, GetInt(cvCharCount));
  fEdit->Caret().EndUpdate();
  fEdit->Caret().MoveSilent(l, c);
  return this;
}

void TMECmdDeleteText::Undo() {
  IEditTextProcessor &p = fEdit->Processor();
  fEdit->Caret().BeginUpdate();
  p.InsertText(fLineIndex, fCharPos, GetWStr(cvText));
  if (GetInt(cvVirtualBlanks) > 0) p.SetLineLength(fLineIndex, -GetInt(cvVirtualBlanks));
  fEdit->Caret().EndUpdate();
  fEdit->Caret().MoveSilent(fLineIndex, fCharPos);
}

// Repeated forward deletes leave the caret in place, so the newer text follows the older: "a" and
// then "b" become "ab" with count 2. A delete of a selection, at a place given by parameters or
// past the line end is kept separate.
TMEditCommand *TMECmdDeleteText::CombineWith(TMEditCommand &C) {
  auto *d = dynamic_cast<TMECmdDeleteText *>(&C);
  if (!d || dynamic_cast<TMECmdDeleteAnyText *>(&C) || d->fBlockCommand || d->fLineIndex != fLineIndex ||
      d->fCharPos != fCharPos || d->GetInt(cvVirtualBlanks) != 0)
    return nullptr;
  SetWStr(cvText, GetWStr(cvText) + d->GetWStr(cvText));
  SetInt(cvCharCount, GetInt(cvCharCount) + d->GetInt(cvCharCount));
  fEndLine = d->fEndLine;
  fEndChar = d->fEndChar;
  return this;
}

int TMECmdDeleteWordRight::CharsToDelete() {
  IEditTextProcessor &p = fEdit->Processor();
  const std::u16string s = p.GetLine(fLineIndex);
  const int len = static_cast<int>(s.size());
  if (fCharPos < len) {
    // NextWordBreak takes and returns a 1-based position, and its result is also the 0-based index
    // after the run. In "one two" from column 0 it gives 3, the blank raises it to 4, and "one "
    // is deleted.
    int end = texteditor::NextWordBreak(s, fCharPos + 1);
    while (end < len && s[static_cast<std::size_t>(end)] == u' ') ++end;
    return std::max(std::min(end, len) - fCharPos, 1);
  }
  if (fLineIndex + 1 >= p.GetLineCount()) return 1;
  const std::u16string next = p.GetLine(fLineIndex + 1);
  int n = 0;
  while (n < static_cast<int>(next.size()) && texteditor::IsWordSeparator(next[static_cast<std::size_t>(n)]) &&
         (next[static_cast<std::size_t>(n)] == u' ' || next[static_cast<std::size_t>(n)] == u'\t'))
    ++n;
  // At the line end the break goes together with the next line's leading blanks and tabs: 3
  // characters if that line is "  ab".
  return 1 + n;
}

int TMEDeleteToEOLN::CharsToDelete() {
  // The result is 0 at or past the line end, so the line break stays.
  return std::max(fEdit->Processor().GetLineLength(fLineIndex) - fCharPos, 0);
}

// Three parameters replace line, column and count. With fewer, the caret position stands. A number
// that can't be read leaves the caret's value, or 1 for the count.
void TMECmdDeleteAnyText::SetData(TDizezAdW &AEditor, const TStringList *Params) {
  TMEditCommand::SetData(AEditor, Params);
  if (Params && Params->GetCount() >= 3) {
    fLineIndex = ParseInt(Params, 0, fLineIndex);
    fCharPos = ParseInt(Params, 1, fCharPos);
    fToDelete = ParseInt(Params, 2, 1);
  }
}

// ------------------------------------------------------------------ deleting backwards

TMEditCommand *TMECmdDeleteBack::Execute() {
  // A redo skips the choices of FirstRun. It deletes the stored count at the end position, where a
  // backward delete leaves the caret, and this also fits several merged deletes.
  if (!fDone) return FirstRun();
  if (fBlockCommand) fBlockCommand->Execute();
  fEdit->Caret().BeginUpdate();
  fEdit->Processor().DeleteText(fEndLine, fEndChar, GetInt(cvCharCount));
  fEdit->Caret().EndUpdate();
  fEdit->Caret().MoveSilent(fEndLine, fEndChar);
  return this;
}

// Shared by the backward deletes. The text is read before it is deleted, and the caret goes to the
// start of the gap. A count of 0 or less changes nothing and leaves no undo entry.
TMEditCommand *TMECmdDeleteBack::Remove(int Line, int Char, int Count) {
  if (Count <= 0) return nullptr;
  IEditTextProcessor &p = fEdit->Processor();
  const std::u16string text = p.GetTextChunk(Line, Char, Count);
  SetWStr(cvText, text);
  SetInt(cvCharCount, static_cast<int>(text.size()));
  fEdit->Caret().BeginUpdate();
  p.DeleteText(Line, Char, static_cast<int>(text.size()));
  fEdit->Caret().EndUpdate();
  fEdit->Caret().MoveSilent(Line, Char);
  fDone = true;
  return this;
}

namespace {

// The column of Line at which backspace-unindent lines up with the indent of
// the nearest earlier line that holds text, or -1.
int UnindentColumn(TDizezAdW &Edit, int Line, int Col) {
  IEditTextProcessor &p = Edit.Processor();
  IEditTextDisplayProcessor &d = Edit.Display();
  for (int k = Line - 1; k >= 0; --k) {
    const std::u16string s = p.GetLine(k);
    if (IsBlank(s)) continue;
    // The width covers the indent and one character more, so with equally wide characters the
    // result is the indent + 1. Callers subtract 1. For an indent of 4 it is 5, and c <= Col then
    // accepts just an indent smaller than the caret's column; otherwise the search goes on
    // upwards.
    const int w = d.GetTextWidth(k, 0, LeadingBlanks(s) + 1);
    int past = 0;
    const int c = d.GetCharFromPos(Line, w, past, nullptr);
    if (c <= Col) return c;
  }
  return -1;
}

}  // namespace

TMEditCommand *TMECmdDeleteBack::FirstRun() {
  if (CheckBlockOverwrite()) return fBlockCommand.release();
  IEditTextProcessor &p = fEdit->Processor();
  TMETextCaret &caret = fEdit->Caret();
  const int l = fLineIndex, c = fCharPos;
  const std::u16string t = p.GetLine(l);
  const int len = static_cast<int>(t.size());
  const bool unindent = fEdit->GetOption(meoBackSpaceUnindent);
  // The break is the one character after the previous line's text. On the first line there is none
  // to delete.
  auto joinWithPrevious = [&]() -> TMEditCommand * {
    if (l <= 0) return nullptr;
    return Remove(l - 1, p.GetLineLength(l - 1), 1);
  };
  if (unindent && IsBlank(t)) {
    if (c == 0) return joinWithPrevious();
    const std::u16string prev = l > 0 ? p.GetLine(l - 1) : u"";
    // No indent above to line up with: the first line, a line below the text, or a previous line
    // that is blank or starts at column 0. The line's blanks then go in one step.
    if (l == 0 || l >= p.GetLineCount() || IsBlank(prev) || (!prev.empty() && prev[0] != u' ')) {
      if (len == 0) {
        caret.MoveSilent(l, 0);
        return nullptr;
      }
      return Remove(l, 0, len);
    }
    int start = c - 1;
    const int col = UnindentColumn(*fEdit, l, c);
    if (col >= 1) start = col - 1;
    // The caret would still stand at or past the end of the text, so it just moves and there is
    // nothing to undo.
    if (start >= len) {
      caret.MoveSilent(l, start);
      return nullptr;
    }
    return Remove(l, start, len - start);
  }
  if (c == 0) return joinWithPrevious();
  // Past the line end there is no character to delete, so the caret moves one column left.
  if (c > len) {
    caret.MoveSilent(l, c - 1);
    return nullptr;
  }
  int start = c - 1, count = 1;
  // The caret stands right before the first text of an indented line. With the caret at 8 and an
  // indent of 4 above, col is 5, so 4 characters from column 4 on are deleted.
  if (unindent && l > 0 && c < len && t[static_cast<std::size_t>(c)] != u' ' && IsBlank(std::u16string_view(t).substr(0, c))) {
    const int col = UnindentColumn(*fEdit, l, c);
    if (col >= 1) {
      start = col - 1;
      count = c - col + 1;
    }
  }
  return Remove(l, start, count);
}

void TMECmdDeleteBack::Undo() {
  TMETextCaret &caret = fEdit->Caret();
  const std::u16string text = GetWStr(cvText);
  if (text.empty()) {
    caret.MoveSilent(fEndLine, fEndChar + 1);
    return;
  }
  caret.BeginUpdate();
  fEdit->Processor().InsertText(fEndLine, fEndChar, text);
  caret.EndUpdate();
  // The selection was deleted before the text, so it comes back after it, in reverse order.
  if (fBlockCommand) fBlockCommand->Undo();
  caret.MoveSilent(fLineIndex, fCharPos);
}

// The newer delete must have begun where this one ended. Its text lay to the left, so it goes in
// front: "c" and then "b" become "bc".
TMEditCommand *TMECmdDeleteBack::CombineWith(TMEditCommand &C) {
  auto *d = dynamic_cast<TMECmdDeleteBack *>(&C);
  if (!d || d->fBlockCommand || fBlockCommand || d->fLineIndex != fEndLine || d->fCharPos != fEndChar) return nullptr;
  // If the newer delete began past the line end, the gap is filled with blanks between the two
  // texts. The stored value is negative for a caret inside the line, hence the lower limit of 0.
  const int blanks = std::max(d->GetInt(cvPrefixBlanks), 0);
  const std::u16string text = d->GetWStr(cvText) + std::u16string(static_cast<std::size_t>(blanks), u' ') + GetWStr(cvText);
  SetWStr(cvText, text);
  SetInt(cvCharCount, static_cast<int>(text.size()));
  fEndLine = d->fEndLine;
  fEndChar = d->fEndChar;
  return this;
}

TMEditCommand *TMECmdDeleteWordBack::FirstRun() {
  if (CheckBlockOverwrite()) return fBlockCommand.release();
  IEditTextProcessor &p = fEdit->Processor();
  const int l = fLineIndex, c = fCharPos;
  if (c == 0) return TMECmdDeleteBack::FirstRun();
  const std::u16string t = p.GetLine(l);
  const int len = static_cast<int>(t.size());
  if (len == 0) {
    fEdit->Caret().MoveSilent(l, 0);
    return nullptr;
  }
  SetInt(cvPrefixBlanks, c - len);
  const int at = std::min(len, c);
  // PrevWordStart works with 1-based positions, and its -1 for no word is raised to 1, the line's
  // start. In "one two" at column 7 it gives 5, so start is 4 and "two" is deleted.
  const int start = std::max(texteditor::PrevWordStart(t, at + 1), 1) - 1;
  return Remove(l, start, at - start);
}

// ------------------------------------------------------------------ typing

TMEditCommand *TMEText::Execute() {
  // Unlike the deletes, typing goes on after a selection was removed, so the place is read from
  // the caret again. The block command stays with this one and is undone by it.
  if (CheckBlockOverwrite()) {
    fLineIndex = fEdit->Caret().LineIndex();
    fCharPos = fEdit->Caret().CharPos();
  }
  IEditTextProcessor &p = fEdit->Processor();
  TMETextCaret &caret = fEdit->Caret();
  const bool overwrite = fEdit->OverwriteMode();
  // Undo must know the mode in which the text was typed, since the user may have switched it in
  // the meantime.
  SetBool(cvOverwrite, overwrite);
  std::u16string text = GetWStr(cvText);
  if (text.empty()) return nullptr;
  const int l = fLineIndex;
  int c = fCharPos;
  caret.BeginUpdate();
  TEditPoint end;
  if (overwrite && l < p.GetLineCount() && c < p.GetLineLength(l)) {
    // No more is replaced than the line still holds. Three characters typed before the last one
    // replace 1 and lengthen the line by 2.
    const int n = std::min(static_cast<int>(text.size()), p.GetLineLength(l) - c);
    SetWStr(cvOverwritten, p.GetTextChunk(l, c, n));
    p.ReplaceText(l, c, n, text);
    end = EndOfInsert(l, c, text);
  } else {
    int appended = 0;
    // The caret may stand below the last line. Empty lines are added until its line exists, and
    // their number is kept for Undo.
    while (p.GetLineCount() <= l) {
      p.InsertLine(p.GetLineCount(), u"");
      ++appended;
    }
    SetInt(cvAppendedLines, appended);
    const int len = p.GetLineLength(l);
    int blanks = 0;
    // A caret past the line end needs blanks up to its column. With column 8 and length 5, three
    // blanks and the text go in at column 5. cvText keeps the typed text without them, so a redo
    // works them out afresh.
    if (c > len) {
      blanks = c - len;
      text.insert(0, static_cast<std::size_t>(blanks), u' ');
      c = len;
    }
    SetInt(cvPrefixBlanks, blanks);
    p.InsertText(l, c, text);
    end = EndOfInsert(l, c, text);
  }
  caret.EndUpdate();
  caret.MoveSilent(end.Y, end.X);
  return this;
}

void TMEText::Undo() {
  IEditTextProcessor &p = fEdit->Processor();
  TMETextCaret &caret = fEdit->Caret();
  const std::u16string text = GetWStr(cvText);
  caret.BeginUpdate();
  if (GetBool(cvOverwrite)) {
    const std::u16string old = GetWStr(cvOverwritten);
    if (fCharPos < p.GetLineLength(fLineIndex))
      p.ReplaceText(fLineIndex, fCharPos, static_cast<int>(text.size()), old);
    else
      p.InsertText(fLineIndex, fCharPos, old);
  } else {
    const int blanks = GetInt(cvPrefixBlanks);
    // Undo starts at the first filling blank, not at the caret's column.
    p.DeleteText(fLineIndex, fCharPos - blanks, static_cast<int>(text.size()) + blanks);
    const int appended = GetInt(cvAppendedLines);
    if (appended > 0) p.DeleteLine(fLineIndex - appended + 1, appended);
  }
  caret.EndUpdate();
  if (fBlockCommand) fBlockCommand->Undo();
  caret.MoveSilent(fLineIndex, fCharPos);
}

// Merges keystrokes that follow on directly in the same mode. Undo treats the text as one span
// from this command's start, so a newer command with its own filling blanks, added lines or
// deleted selection must stay separate.
TMEditCommand *TMEText::CombineWith(TMEditCommand &C) {
  auto *t = dynamic_cast<TMEText *>(&C);
  if (!t || t->fBlockCommand || t->fLineIndex != fEndLine || t->fCharPos != fEndChar ||
      t->GetBool(cvOverwrite) != GetBool(cvOverwrite) || t->GetInt(cvPrefixBlanks) != 0 ||
      t->GetInt(cvAppendedLines) != 0)
    return nullptr;
  SetWStr(cvText, GetWStr(cvText) + t->GetWStr(cvText));
  if (GetBool(cvOverwrite)) SetWStr(cvOverwritten, GetWStr(cvOverwritten) + t->GetWStr(cvOverwritten));
  fEndLine = t->fEndLine;
  fEndChar = t->fEndChar;
  return this;
}

TMEditCommand *TMETab::Execute() {
  // The number of blanks is worked out once. A redo finds them in cvText and inserts the same
  // text, even if the tab width has changed since.
  if (GetWStr(cvText).empty()) {
    IEditTextProcessor &p = fEdit->Processor();
    IEditTextDisplayProcessor &d = fEdit->Display();
    const int tab = std::max(fEdit->CharsPerTab, 1);
    // The distance to the next multiple: with a tab of 8, column 5 gives 3 blanks and column 8
    // gives 8.
    int n = tab - fCharPos % tab;
    if (fEdit->GetOption(meoSmartTab)) {
      const int x = d.GetTextWidth(fLineIndex, 0, fCharPos);
      // At least 2, so the division below has no zero divisor.
      const int b = std::max(d.GetSpaceWidth(fLineIndex, fCharPos), 2);
      bool found = false;
      for (int k = std::min(fLineIndex, p.GetLineCount()) - 1; k >= 0 && !found; --k) {
        int past = 0;
        const int ch = d.GetCharFromPos(k, x, past, nullptr);
        const std::u16string s = p.GetLine(k);
        const int len = static_cast<int>(s.size());
        // This line is too short to have text at the caret's x position, so the search goes on
        // with the line above it.
        if (past > 0 || ch >= len) continue;
        int i = ch;
        while (i < len && !found) {
          while (i < len && s[static_cast<std::size_t>(i)] != u' ') ++i;
          while (i < len && s[static_cast<std::size_t>(i)] == u' ') ++i;
          if (i >= len) break;
          const int w = d.GetTextWidth(k, 0, i);
          // The distance to the next word start in blanks, rounded to the nearest. With a blank of
          // 8, x at 16 and the word at 40 it is (40 + 4 - 16) / 8 = 3. A result of 0 means the
          // word is too near, and the next one on the line is tried.
          const int dd = (w + b / 2 - x) / b;
          if (dd > 0) {
            n = dd;
            found = true;
          }
        }
      }
    }
    SetWStr(cvText, std::u16string(static_cast<std::size_t>(n), u' '));
  }
  return TMEText::Execute();
}

// ------------------------------------------------------------------ lines

TMEditCommand *TMEDeleteLine::Execute() {
  IEditTextProcessor &p = fEdit->Processor();
  const int l = fLineIndex;
  if (l < 0 || l >= p.GetLineCount()) return nullptr;
  // The text is stored on the first run alone. After merging, cvLineCount covers several lines,
  // which a redo deletes at once.
  if (!fDone) {
    SetWStr(cvText, p.GetLine(l));
    SetInt(cvLineCount, 1);
    fDone = true;
  }
  p.DeleteLine(l, GetInt(cvLineCount));
  return this;
}

void TMEDeleteLine::Undo() {
  IEditTextProcessor &p = fEdit->Processor();
  if (p.GetLineCount() < fLineIndex) return;
  fEdit->Caret().BeginUpdate();
  // The lines go in at one index, the last first, so that each pushes down the ones after it and
  // the order is right in the end.
  for (int n = GetInt(cvLineCount) - 1; n >= 0; --n) p.InsertLine(fLineIndex, GetWStr(cvText + n));
  fEdit->Caret().EndUpdate();
  fEdit->Caret().MoveSilent(fLineIndex, fCharPos);
}

// After a deletion the following line moves up to the same index, so equal indices mean
// neighbouring lines. The newer texts go behind the older under consecutive keys.
TMEditCommand *TMEDeleteLine::CombineWith(TMEditCommand &C) {
  auto *d = dynamic_cast<TMEDeleteLine *>(&C);
  if (!d || d->fLineIndex != fLineIndex) return nullptr;
  const int mine = GetInt(cvLineCount), theirs = d->GetInt(cvLineCount);
  for (int i = 0; i < theirs; ++i) SetWStr(cvText + mine + i, d->GetWStr(cvText + i));
  SetInt(cvLineCount, mine + theirs);
  fEndLine = d->fEndLine;
  fEndChar = d->fEndChar;
  return this;
}

TMEditCommand *TMELineSplit::Execute() {
  IEditTextProcessor &p = fEdit->Processor();
  TMETextCaret &caret = fEdit->Caret();
  if (fDone) {
    if (fBlockCommand) fBlockCommand->Execute();
  } else {
    if (CheckBlockOverwrite()) {
      fLineIndex = caret.LineIndex();
      fCharPos = caret.CharPos();
    }
    const int l = fLineIndex;
    int c = fCharPos;
    const std::u16string t = p.GetLine(l);
    const int len = static_cast<int>(t.size());
    const bool quotes = fEdit->GetOption(meoTraceQuotes) && c < len;
    std::u16string prefix = quotes ? GetQuotePrefix(t) : u"";
    const int plen = static_cast<int>(prefix.size());
    bool dropped = false;
    // Decides whether the new line repeats the quote marks. It doesn't if the caret stands inside
    // them, or if there are just blanks between them and the caret. In the second case the split
    // moves to column 0: with "> text" and the caret at column 2, the quoted line stays whole and
    // an empty line appears above it.
    if (quotes) {
      if (c < plen) {
        dropped = true;
      } else if (IsBlank(std::u16string_view(t).substr(static_cast<std::size_t>(plen),
                                                        static_cast<std::size_t>(c - plen)))) {
        dropped = true;
        c = 0;
      }
    }
    std::u16string insert = u"\r";
    if (fEdit->GetOption(meoAutoIndent)) {
      // A blank line has no indent worth following, so the nearest earlier line with text supplies
      // it.
      if (l > 0 && IsBlank(t)) {
        for (int k = l - 1; k >= 0; --k) {
          const std::u16string s = p.GetLine(k);
          if (IsBlank(s)) continue;
          insert += s.substr(0, static_cast<std::size_t>(LeadingBlanks(s)));
          break;
        }
      } else if (quotes) {
        int k = dropped ? 0 : plen;
        while (k < len && t[static_cast<std::size_t>(k)] == u' ') ++k;
        if (dropped && plen > 0) k = std::min(k, LeadingBlanks(t));
        insert += t.substr(0, static_cast<std::size_t>(k));
      } else {
        insert += t.substr(0, static_cast<std::size_t>(LeadingBlanks(t)));
      }
    } else if (quotes && !dropped) {
      // Without automatic indenting just the quote marks are repeated: "> one two" split after
      // "one" continues with "> " and the rest.
      insert += prefix;
    }
    // Undo and a redo use this column, which may have been set to 0 above.
    fCharPos = c;
    const int target = static_cast<int>(insert.size()) - 1;
    // In overwrite mode Enter just moves the caret to the next line. No text changes, so nothing
    // is recorded.
    if (fEdit->OverwriteMode() && l + 1 < p.GetLineCount()) {
      SetBool(cvOverwrite, true);
      caret.MoveSilent(l + 1, target);
      return nullptr;
    }
    fInsert = insert;
    fDone = true;
  }
  caret.BeginUpdate();
  p.InsertText(fLineIndex, fCharPos, fInsert);
  caret.EndUpdate();
  int inserted = static_cast<int>(fInsert.size());
  const int newLen = p.GetLineLength(fLineIndex + 1);
  // The new line can be shorter than the indent that was inserted. With a break and 4 blanks but a
  // new line of length 0, the count drops from 5 to 1, so that Undo doesn't delete into the line
  // after it.
  if (newLen < inserted - 1) inserted = newLen + 1;
  SetInt(cvPrefixBlanks, inserted);
  caret.MoveSilent(fLineIndex + 1, static_cast<int>(fInsert.size()) - 1);
  return this;
}

void TMELineSplit::Undo() {
  fEdit->Caret().BeginUpdate();
  fEdit->Processor().DeleteText(fLineIndex, fCharPos, GetInt(cvPrefixBlanks));
  fEdit->Caret().EndUpdate();
  if (fBlockCommand) fBlockCommand->Undo();
  fEdit->Caret().MoveSilent(fLineIndex, fCharPos);
}

// ------------------------------------------------------------------ clearing selections

TMEditCommand *TMEDeleteBlock::Execute() {
  TMETextCaret &caret = fEdit->Caret();
  // A filled list means a redo: the stored deletes run again in their first order, because their
  // positions fit just that order.
  if (!fCmds.empty()) {
    for (auto &c : fCmds) c->Execute();
    caret.DeselectAll();
    caret.MoveSilent(fCmds.back()->fLineIndex, fCmds.back()->fCharPos);
    return this;
  }
  std::vector<TMETextSelection *> sels;
  for (int i = 0; i < caret.SelectionCount(); ++i)
    if (caret.GetSelection(i)->GetVisible()) sels.push_back(caret.GetSelection(i));
  // The last in the text first, so that each deletion leaves the others' text in place.
  std::stable_sort(sels.begin(), sels.end(),
                   [](TMETextSelection *a, TMETextSelection *b) { return b->NormalStart() < a->NormalStart(); });
  for (TMETextSelection *s : sels) {
    std::unique_ptr<TMEditCommand> c = s->GetClearCommand();
    c->SetData(*fEdit, nullptr);
    // A selection without text yields no command and leaves no trace in the list.
    if (c->Execute()) fCmds.push_back(std::move(c));
  }
  if (fCmds.empty()) return nullptr;
  caret.DeselectAll();
  // The last command in the list belongs to the first selection in the text, so the caret goes
  // there.
  caret.MoveSilent(fCmds.back()->fLineIndex, fCmds.back()->fCharPos);
  if (fCmds.size() == 1) {
    // One selection: its own delete stands in the chain.
    fCmds.front()->SetBool(cvDeselect, true);
    return fCmds.front().release();
  }
  return this;
}

void TMEDeleteBlock::Undo() {
  fEdit->Caret().DeselectAll();
  // Undo starts with the first selection in the text. With deletes at 0, 8 and 14, the text
  // returns at 0, then 8, then 14, and each position is right again when its turn comes.
  for (auto it = fCmds.rbegin(); it != fCmds.rend(); ++it) (*it)->Undo();
}

TMEditCommand *TMEDeleteBlockSimple::Execute() {
  IEditTextProcessor &p = fEdit->Processor();
  if (!fDone) {
    if (!fSel) return nullptr;
    const TEditPoint s = fSel->NormalStart(), e = fSel->NormalEnding();
    const int n = p.GetCharCount(s.Y, s.X, e.Y, e.X, 1);
    if (n <= 0) return nullptr;
    SetWStr(cvText, p.GetTextChunk(s.Y, s.X, n));
    SetInt(cvCharCount, n);
    // The command works at the selection's start and not at the caret that SetData noted.
    fLineIndex = s.Y;
    fCharPos = s.X;
    fKind = fSel->ID();
    // The selections are removed after the deletion, so the pointer must not be used again. A redo
    // relies on the stored values alone.
    fSel = nullptr;
    fDone = true;
  }
  fEdit->Caret().BeginUpdate();
  p.DeleteText(fLineIndex, fCharPos, GetInt(cvCharCount));
  fEdit->Caret().EndUpdate();
  return this;
}

void TMEDeleteBlockSimple::Undo() {
  if (GetBool(cvDeselect)) fEdit->Caret().DeselectAll();
  fEdit->Caret().BeginUpdate();
  fEdit->Processor().InsertText(fLineIndex, fCharPos, GetWStr(cvText));
  fEdit->Caret().EndUpdate();
}

TMEditCommand *TMEDeleteColumnBlock::Execute() {
  IEditTextProcessor &p = fEdit->Processor();
  if (!fDone) {
    if (!fSel) return nullptr;
    const int top = std::min(fSel->Start().Y, fSel->Ending().Y), bottom = std::max(fSel->Start().Y, fSel->Ending().Y);
    fStartLine = top;
    bool any = false;
    for (int l = top; l <= bottom; ++l) {
      int start = 0, len = 0;
      if (!fSel->GetLineInfo(l, start, len)) len = 0;
      // A line the block doesn't reach gets an entry with empty text too, because entry i stands
      // for line fStartLine + i.
      fLines.push_back({start, p.GetTextChunk(l, start, len)});
      any = any || len > 0;
    }
    if (!any) return nullptr;
    fLineIndex = top;
    fCharPos = fLines.front().Char;
    fSel = nullptr;
    fDone = true;
  }
  fEdit->Caret().BeginUpdate();
  for (std::size_t i = 0; i < fLines.size(); ++i)
    p.DeleteText(fStartLine + static_cast<int>(i), fLines[i].Char, static_cast<int>(fLines[i].Text.size()));
  fEdit->Caret().EndUpdate();
  return this;
}

void TMEDeleteColumnBlock::Undo() {
  if (GetBool(cvDeselect)) fEdit->Caret().DeselectAll();
  fEdit->Caret().BeginUpdate();
  for (std::size_t i = 0; i < fLines.size(); ++i)
    fEdit->Processor().InsertText(fStartLine + static_cast<int>(i), fLines[i].Char, fLines[i].Text);
  fEdit->Caret().EndUpdate();
}

// ------------------------------------------------------------------ the name table

namespace {

using TCommandFactory = std::function<std::unique_ptr<TMEditCommand>()>;

template <class T> TCommandFactory Make() {
  return [] { return std::make_unique<T>(); };
}

const std::map<std::uint32_t, TCommandFactory> &CommandTable() {
  static const std::map<std::uint32_t, TCommandFactory> table = [] {
    std::map<std::uint32_t, TCommandFactory> t;
    const std::pair<const char16_t *, TCommandFactory> entries[] = {
        {u"Delete", Make<TMECmdDeleteText>()},      {u"DeleteWordRight", Make<TMECmdDeleteWordRight>()},
        {u"DeleteChunk", Make<TMECmdDeleteAnyText>()}, {u"DeleteBack", Make<TMECmdDeleteBack>()},
        {u"DeleteWordLeft", Make<TMECmdDeleteWordBack>()}, {u"DeleteLine", Make<TMEDeleteLine>()},
        {u"DeleteToEoln", Make<TMEDeleteToEOLN>()},  {u"Tab", Make<TMETab>()},
        {u"LineCR", Make<TMELineSplit>()},           {u"ClearSelection", Make<TMEDeleteBlock>()},
        {u"CopySelection", Make<TMECopyBlock>()},    {u"MoveSelection", Make<TMEMoveBlock>()},
        {u"FormatLeft", Make<TMEFormatBlock>()},     {u"FormatRight", Make<TMEFormatBlockRight>()},
        {u"FormatCentre", Make<TMEFormatBlockCentre>()}, {u"FormatCenter", Make<TMEFormatBlockCenter>()},
        {u"FormatJustify", Make<TMEJustifyBlock>()}, {u"PerformAutoWrap", Make<TMEAutoWrap>()},
        {u"Indent", Make<TMEIndentBlock>()},         {u"Unindent", Make<TMEUnIndentBlock>()},
        {u"Uppercase", Make<TMETextUpperCase>()},    {u"Lowercase", Make<TMETextLowerCase>()},
        {u"Capitalize", Make<TMETextCapitalise>()},  {u"InvertCase", Make<TMETextCaseInvert>()},
        {u"Replace", Make<TMETextSearchReplacer>()}, {u"ReplaceAll", Make<TMETextSearchAllReplacer>()},
        {u"Sort", Make<TMESort>()},                  {u"Calculate", Make<TMECalculate>()},
    };
    // Names are matched by hash alone, so case doesn't matter. If two had the same hash, emplace
    // would keep the first.
    for (const auto &[name, make] : entries) t.emplace(CommandNameHash(name), make);
    return t;
  }();
  return table;
}

}  // namespace

std::unique_ptr<TMEditCommand> CreateCommandByID(std::uint32_t Hash) {
  const auto &t = CommandTable();
  const auto it = t.find(Hash);
  return it == t.end() ? nullptr : it->second();
}

// ------------------------------------------------------------------ the standard commander

namespace {

enum : int {
  vkBack = 8, vkTab = 9, vkReturn = 13, vkShift = 16, vkControl = 17, vkMenu = 18, vkPrior = 33, vkNext = 34,
  vkEnd = 35, vkHome = 36, vkLeft = 37, vkUp = 38, vkRight = 39, vkDown = 40, vkInsert = 45, vkDelete = 46,
  vkF3 = 0x72, vkLShift = 0xA0, vkRMenu = 0xA5,
};
constexpr std::uint16_t S = ssShift, A = ssAlt, C = ssCtrl;

// The built-in bindings: first key, its shift, second key, its shift, command.
const TEditKeyMacroRecord kKeys[] = {
    {vkUp, 0, 0, 0, u"MoveUp"}, {vkDown, 0, 0, 0, u"MoveDown"}, {vkLeft, 0, 0, 0, u"MoveLeft"},
    {vkRight, 0, 0, 0, u"MoveRight"}, {vkLeft, C, 0, 0, u"MoveWordLeft"}, {vkRight, C, 0, 0, u"MoveWordRight"},
    {vkHome, 0, 0, 0, u"MoveHome"}, {vkEnd, 0, 0, 0, u"MoveEnd"}, {vkHome, C, 0, 0, u"MoveTextStart"},
    {vkEnd, C, 0, 0, u"MoveTextEnd"}, {vkNext, 0, 0, 0, u"MovePageDown"}, {vkPrior, 0, 0, 0, u"MovePageUp"},
    {vkNext, C, 0, 0, u"MoveTextEnd"}, {vkPrior, C, 0, 0, u"MoveTextStart"},
    {vkDelete, 0, 0, 0, u"Delete"}, {vkBack, 0, 0, 0, u"DeleteBack"}, {vkBack, S, 0, 0, u"DeleteBack"},
    {vkDelete, C, 0, 0, u"DeleteWordRight"}, {'T', C, 0, 0, u"DeleteWordRight"},
    {vkBack, C, 0, 0, u"DeleteWordLeft"}, {'Y', C, 0, 0, u"DeleteLine"}, {vkDelete, C | S, 0, 0, u"DeleteToEOLN"},
    {vkReturn, 0, 0, 0, u"LineCR"}, {vkTab, 0, 0, 0, u"TAB"},
    {vkUp, A, 0, 0, u"ScrollUp"}, {vkDown, A, 0, 0, u"ScrollDown"}, {vkLeft, A, 0, 0, u"ScrollLeft"},
    {vkRight, A, 0, 0, u"ScrollRight"}, {vkNext, A, 0, 0, u"ScrollPageDown"}, {vkPrior, A, 0, 0, u"ScrollPageUp"},
    {vkBack, A, 0, 0, u"Undo"}, {'Z', C, 0, 0, u"Undo"}, {vkBack, S | A, 0, 0, u"Redo"},
    {'Z', C | S, 0, 0, u"Redo"}, {vkInsert, 0, 0, 0, u"Insert"},
    {'O', C, 'C', 0, u"ColumnSelection"}, {'O', C, 'F', 0, u"AutoFormat"}, {'O', C, 'J', 0, u"AutoFormatJustify"},
    {'O', C, 'H', 0, u"AutohideSelection"}, {'O', C, 'K', 0, u"StreamSelection"},
    {'O', C, 'L', 0, u"LineSelection"}, {'O', C, 'P', 0, u"PersistentSelection"},
    {'O', C, 'Q', 0, u"StraightTyping"}, {'O', C, 'S', 0, u"AutoFormatNoJustify"}, {'O', C, 'W', 0, u"AutoWrap"},
    {'L', A, 0, 0, u"FormatLeft"}, {'R', A, 0, 0, u"FormatRight"}, {'C', A, 0, 0, u"FormatCentre"},
    {'J', A, 0, 0, u"FormatJustify"},
    {'K', C, 'Y', 0, u"ClearSelection"}, {'K', C, 'I', 0, u"Indent"}, {'K', C, 'U', 0, u"Unindent"},
    {'K', C, 'T', 0, u"SelectWord"}, {'K', C, 'B', 0, u"MarkSelectionStart"},
    {'K', C, 'K', 0, u"MarkSelectionEnd"}, {'K', C, 'C', 0, u"CopySelection"}, {'K', C, 'V', 0, u"MoveSelection"},
    {'K', C, 'N', 0, u"NewSelection"}, {'K', C, 'H', 0, u"ToggleSelection"}, {'K', C, 'S', 0, u"Sort"},
    {'K', C, 'W', 0, u"BlockWrite"}, {'K', C, 'R', 0, u"BlockRead"}, {'K', C, 'G', 0, u"BlockSum"},
    {0xDB, C, 0, 0, u"Uppercase"}, {0xDD, C, 0, 0, u"Lowercase"}, {0xBF, C, 0, 0, u"Capitalize"},
    {0xDC, C, 0, 0, u"InvertCase"},
    {vkInsert, C, 0, 0, u"Copy"}, {'C', C, 0, 0, u"Copy"}, {vkInsert, S, 0, 0, u"Paste"}, {'V', C, 0, 0, u"Paste"},
    {vkDelete, S, 0, 0, u"Cut"}, {'X', C, 0, 0, u"Cut"},
    {'L', C, 0, 0, u"FindNext"}, {vkF3, 0, 0, 0, u"FindNext"}, {vkF3, S, 0, 0, u"FindPrev"},
    {'L', C | S, 0, 0, u"FindPrev"}, {'F', C, 0, 0, u"StartSearch"}, {'Q', C, 'A', 0, u"StartReplace"},
    {'H', C, 0, 0, u"StartReplace"}, {0xBB, C | S, 0, 0, u"Calculate"},
};

// Orders by first key, its shift, second key and its shift. A binding without a second key has 0
// there and so comes before the sequences that begin with the same key, on which StartsSequence
// relies.
bool KeyLess(const TEditKeyMacroRecord &a, const TEditKeyMacroRecord &b) {
  if (a.Key1 != b.Key1) return a.Key1 < b.Key1;
  if (a.Shift1 != b.Shift1) return a.Shift1 < b.Shift1;
  if (a.Key2 != b.Key2) return a.Key2 < b.Key2;
  return a.Shift2 < b.Shift2;
}

bool IsModifierKey(int Key) {
  return Key == vkShift || Key == vkControl || Key == vkMenu || (Key >= vkLShift && Key <= vkRMenu);
}

// The built-in commands by name.
enum TStdCmd {
  scMoveUp, scMoveDown, scMoveLeft, scMoveRight, scMoveWordLeft, scMoveWordRight, scMovePageUp, scMovePageDown,
  scMoveTextStart, scMoveTextEnd, scMoveHome, scMoveEnd, scScrollUp, scScrollDown, scScrollLeft, scScrollRight,
  scScrollPageUp, scScrollPageDown, scUndo, scRedo, scInsert, scCut, scCopy, scPaste, scPasteQuoted,
  scPasteFormatted, scSelectAll, scSelectWord, scSelectLine, scMarkSelectionStart, scMarkSelectionEnd,
  scToggleSelection, scNewSelection, scStreamSelection, scColumnSelection, scLineSelection, scPersistentSelection,
  scAutohideSelection, scAutoFormat, scAutoFormatJustify, scAutoFormatNoJustify, scAutoWrap, scStraightTyping,
  scFindNext, scFindPrev, scStartSearch, scStartReplace, scBlockRead, scBlockWrite,
};

const std::map<std::uint32_t, TStdCmd> &StdCommands() {
  static const std::map<std::uint32_t, TStdCmd> table = [] {
    const char16_t *names[] = {
        u"MoveUp", u"MoveDown", u"MoveLeft", u"MoveRight", u"MoveWordLeft", u"MoveWordRight", u"MovePageUp",
        u"MovePageDown", u"MoveTextStart", u"MoveTextEnd", u"MoveHome", u"MoveEnd", u"ScrollUp", u"ScrollDown",
        u"ScrollLeft", u"ScrollRight", u"ScrollPageUp", u"ScrollPageDown", u"Undo", u"Redo", u"Insert", u"Cut",
        u"Copy", u"Paste", u"PasteQuoted", u"PasteFormatted", u"SelectAll", u"SelectWord", u"SelectLine",
        u"MarkSelectionStart", u"MarkSelectionEnd", u"ToggleSelection", u"NewSelection", u"StreamSelection",
        u"ColumnSelection", u"LineSelection", u"PersistentSelection", u"AutohideSelection", u"AutoFormat",
        u"AutoFormatJustify", u"AutoFormatNoJustify", u"AutoWrap", u"StraightTyping", u"FindNext", u"FindPrev",
        u"StartSearch", u"StartReplace", u"BlockRead", u"BlockWrite",
    };
    std::map<std::uint32_t, TStdCmd> t;
    // The index of a name is taken as its TStdCmd value, so the list and the enumeration must have
    // the same order. An entry added to one of them alone would shift the commands after it.
    for (std::size_t i = 0; i < std::size(names); ++i) t.emplace(CommandNameHash(names[i]), static_cast<TStdCmd>(i));
    return t;
  }();
  return table;
}

}  // namespace

TStdTextCommander::TStdTextCommander() { InitKeys(); }

void TStdTextCommander::InitKeys() {
  fKeys.clear();
  for (const auto &k : kKeys)
    if (k.Key1 != 0) fKeys.push_back(k);
  // lower_bound needs this order. Equal bindings keep their table order, so Find returns the one
  // listed first.
  std::stable_sort(fKeys.begin(), fKeys.end(), KeyLess);
}

const TEditKeyMacroRecord *TStdTextCommander::Find(int Key1, std::uint16_t Shift1, int Key2,
                                                   std::uint16_t Shift2) const {
  TEditKeyMacroRecord probe{Key1, Shift1, Key2, Shift2, u""};
  auto it = std::lower_bound(fKeys.begin(), fKeys.end(), probe, KeyLess);
  // lower_bound gives the first binding that isn't less than the probe, which is a match just if
  // the probe isn't less than it either. The returned pointer leads into fKeys and is invalid
  // after InitKeys.
  if (it == fKeys.end() || KeyLess(probe, *it)) return nullptr;
  return &*it;
}

bool TStdTextCommander::StartsSequence(int Key1, std::uint16_t Shift1) const {
  // The second key 1 places the probe after a binding of the single key. For Ctrl+K the search
  // lands on the sequence with "B".
  TEditKeyMacroRecord probe{Key1, Shift1, 1, 0, u""};
  auto it = std::lower_bound(fKeys.begin(), fKeys.end(), probe, KeyLess);
  return it != fKeys.end() && it->Key1 == Key1 && it->Shift1 == Shift1 && it->Key2 != 0;
}

void TStdTextCommander::TranslateKeyDown(int &Key, std::uint16_t Shift, TStringList &, std::u16string &Macro) {
  if (fPendingKey != 0) {
    // Pressing Shift, Ctrl or Alt on the way to the second key doesn't end the sequence.
    if (IsModifierKey(Key)) {
      Key = 0;
      return;
    }
    const TEditKeyMacroRecord *b = Find(fPendingKey, fPendingShift, Key, Shift);
    // Ctrl may still be held for the second key: Ctrl+K Ctrl+B is found as Ctrl+K B. An unknown
    // second key ends the sequence and is swallowed without a command.
    if (!b) b = Find(fPendingKey, fPendingShift, Key, static_cast<std::uint16_t>(Shift & ~ssCtrl));
    if (b) Macro = b->Macro;
    fPendingKey = 0;
    fPendingShift = 0;
    Key = 0;
    return;
  }
  std::uint16_t s = Shift;
  // Shift with a movement key extends a selection, so the binding is looked up without it:
  // Ctrl+Shift+Left finds MoveWordLeft. PerformStdCommand reads the shift state from the editor
  // again and selects accordingly.
  if (Key >= vkPrior && Key <= vkDown && (s & ssShift)) s = static_cast<std::uint16_t>(s & ~(ssShift | ssAlt));
  if (const TEditKeyMacroRecord *b = Find(Key, s, 0, 0)) {
    Macro = b->Macro;
    Key = 0;
    return;
  }
  if (StartsSequence(Key, Shift)) {
    fPendingKey = Key;
    fPendingShift = Shift;
  }
}

// Built-in actions come first, then the commands that can be undone. The result says whether the
// name is known: in a read-only editor an edit command returns true but isn't run.
bool TStdTextCommander::ExecuteMacro(const std::u16string &ACommand, const TStringList *InParams, TStringList *) {
  const std::uint32_t hash = CommandNameHash(ACommand);
  if (hash == 0 || !fEdit) return false;
  if (PerformStdCommand(hash, InParams)) return true;
  std::unique_ptr<TMEditCommand> c = CreateCommandByID(hash);
  if (!c) return false;
  if (!fEdit->ReadOnly()) fEdit->ExecuteCommand(std::move(c), InParams);
  return true;
}

bool TStdTextCommander::PerformStdCommand(std::uint32_t ACommandID, const TStringList *) {
  const auto &table = StdCommands();
  const auto it = table.find(ACommandID);
  if (it == table.end() || !fEdit) return false;
  TDizezAdW &e = *fEdit;
  TMETextCaret &caret = e.Caret();
  const std::uint16_t shift = e.KeyboardShift;
  const TMESelectMode mode = (shift & ssShift) ? esmSelect : esmClearSelection;
  auto move = [&](TMEMoveCode Code, bool MayBeColumn) {
    // Shift+Alt with an arrow, word or page movement selects a column block. The mode must be
    // switched before the caret moves.
    if (MayBeColumn && (shift & ssShift) && (shift & ssAlt)) caret.SetColumnBlock(smOn);
    caret.MoveBy(Code, mode);
  };
  const int editHeight = e.GetEditRect().Height();
  switch (it->second) {
    case scMoveUp: move(mmcUp, true); break;
    case scMoveDown: move(mmcDown, true); break;
    case scMoveLeft: move(mmcLeft, true); break;
    case scMoveRight: move(mmcRight, true); break;
    case scMoveWordLeft: move(mmcWordLeft, true); break;
    case scMoveWordRight: move(mmcWordRight, true); break;
    case scMovePageUp: move(mmcPageUp, true); break;
    case scMovePageDown: move(mmcPageDown, true); break;
    case scMoveTextStart: move(mmcTextStart, false); break;
    case scMoveTextEnd: move(mmcTextEnd, false); break;
    case scMoveHome: move(mmcLineStart, false); break;
    case scMoveEnd: move(mmcLineEnd, false); break;
    case scScrollUp: e.SetTopLine(e.TopLine() - 1); break;
    case scScrollDown: e.SetTopLine(e.TopLine() + 1); break;
    case scScrollLeft: e.SetLeftOffset(e.LeftOffset() - 1); break;
    case scScrollRight: e.SetLeftOffset(e.LeftOffset() + 1); break;
    case scScrollPageUp: e.SetTopLine(e.PageBefore(e.TopLine(), editHeight)); break;
    case scScrollPageDown: e.SetTopLine(e.PageAfter(e.TopLine(), editHeight, true)); break;
    case scUndo: e.Undo(); break;
    case scRedo: e.Redo(); break;
    case scInsert: e.SetOverwriteMode(!e.OverwriteMode()); break;
    case scCut: e.CutToClipboard(); break;
    case scCopy: e.CopyToClipboard(); break;
    case scPaste: e.PasteFromClipboard(0); break;
    case scPasteQuoted: e.PasteFromClipboard(1); break;
    case scPasteFormatted: e.PasteFromClipboard(2); break;
    case scSelectAll: caret.SelectAll(false); break;
    case scSelectWord: {
      int start = caret.CharPos(), len = 0;
      e.Processor().GetWordAt(caret.LineIndex(), start, len);
      // GetWordAt changes start and len. If there is no word at the caret, the present selections
      // stay as they are.
      if (len >= 1) {
        caret.DeselectAll();
        auto s = caret.CreateNewSelection();
        s->SetStart({start, caret.LineIndex()});
        s->SetEnding({start + len, caret.LineIndex()});
        s->SetVisible(true);
        caret.AppendSelection(std::move(s));
      }
      break;
    }
    case scSelectLine: {
      caret.DeselectAll();
      auto s = caret.CreateSelection(selLine);
      s->SetStart({0, caret.LineIndex()});
      s->SetEnding({e.Processor().GetLineLength(caret.LineIndex()), caret.LineIndex()});
      s->SetVisible(true);
      caret.AppendSelection(std::move(s));
      caret.StartNewSelection = false;
      break;
    }
    case scMarkSelectionStart:
    case scMarkSelectionEnd: {
      const bool start = it->second == scMarkSelectionStart;
      // Without a selection one is created whose other end comes from the last known selection, so
      // the two marks can be set in either order. An existing selection just has its one end
      // moved.
      if (caret.SelectionCount() == 0) {
        auto s = caret.CreateNewSelection();
        if (start)
          s->SetEnding(caret.LastSelEnd());
        else
          s->SetStart(caret.LastSelStart());
        caret.AppendSelection(std::move(s));
      }
      TMETextSelection *s = caret.GetSelection(0);
      if (start)
        s->SetStart(caret.Pos());
      else
        s->SetEnding(caret.Pos());
      s->SetVisible(true);
      break;
    }
    case scToggleSelection:
      for (int i = 0; i < caret.SelectionCount(); ++i)
        caret.GetSelection(i)->SetVisible(!caret.GetSelection(i)->GetVisible());
      break;
    case scNewSelection: break;
    case scStreamSelection: caret.SetCurrentSelectionType(selStream); break;
    case scColumnSelection: caret.SetCurrentSelectionType(selColumn); break;
    case scLineSelection: caret.SetCurrentSelectionType(selLine); break;
    case scPersistentSelection: caret.PersistentSelection = true; break;
    case scAutohideSelection: caret.PersistentSelection = false; break;
    case scAutoFormat: e.SetOption(meoAutoFormat, true); break;
    case scAutoFormatJustify: e.SetOption(meoFormatJustify, true); break;
    case scAutoFormatNoJustify: e.SetOption(meoFormatJustify, false); break;
    case scAutoWrap: e.SetOption(meoAutoWrap, true); break;
    case scStraightTyping:
      e.SetOption(meoAutoFormat, false);
      e.SetOption(meoAutoWrap, false);
      break;
    case scFindNext: caret.SearchNext(mesoForward); break;
    case scFindPrev: caret.SearchNext(mesoBackwards); break;
    case scStartSearch:
    case scStartReplace:
      if (e.OnStartSearch) e.OnStartSearch(it->second == scStartReplace, e.GetCurrentText(true, false));
      break;
    case scBlockRead:
      // Reading a block changes the text and so needs an editor that can be written to. Writing
      // one out does not. Both give the focus back to the editor window afterwards.
      if (!e.ReadOnly() && e.OnBlockRead) {
        e.OnBlockRead();
        if (e.Window()) e.Window()->SetFocus();
      }
      break;
    case scBlockWrite:
      if (e.OnBlockWrite) {
        e.OnBlockWrite();
        if (e.Window()) e.Window()->SetFocus();
      }
      break;
  }
  return true;
}
