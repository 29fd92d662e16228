/*
 * Inserts text into the editor as commands that can be undone and repeated, either as a running
 * stream or as rows set under one another. The first Execute settles the text and the insertion
 * point, PrepareInsert may still change that point, and both are then stored. Replay inserts from
 * the stored values, so an Execute after an Undo goes straight to it. Replay also notes the
 * blanks, characters and lines it added, and Undo takes out the same amounts.
 */
#include "texteditor/block_commands.h"

#include <algorithm>

#include "foundation/text_utils.h"
#include "texteditor/editor_control.h"

namespace {

// A row ends at a carriage return, with or without a line feed after it; a line feed on its own
// stays inside its row. "ab\r\ncd\r\n" gives two rows, and an empty text gives one empty row.
std::vector<std::u16string> SplitLines(const std::u16string &Text) {
  std::vector<std::u16string> lines;
  std::size_t pos = 0;
  while (pos <= Text.size()) {
    std::size_t end = Text.find(u'\r', pos);
    if (end == std::u16string::npos) end = Text.size();
    lines.push_back(Text.substr(pos, end - pos));
    pos = end + 1;
    if (pos < Text.size() && Text[pos] == u'\n') ++pos;
  }
  // The line break after the last row ends it and opens no further row.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

void TMECopyBlock::SetData(TDizezAdW &AEditor, const TStringList *Params) {
  TMEditCommand::SetData(AEditor, Params);
  if (Params && Params->Count() >= 2) {
    auto number = [&](int I, int Def) {
      const std::u16string &w = Params->Strings(I);
      return static_cast<int>(StrToInt64DefA(std::string(w.begin(), w.end()), Def));
    };
    fLineIndex = std::max(0, number(0, fLineIndex));
    fCharPos = std::max(0, number(1, fCharPos));
  }
}

TMEditCommand *TMECopyBlock::Execute() {
  // Repeating after an Undo: the earlier deletion, if there was one, must come first, because the
  // stored insertion point counts on it.
  if (fDone) {
    if (fBlockCommand) fBlockCommand->Execute();
    Replay();
    return this;
  }
  TMETextCaret &caret = fEdit->Caret();
  int line = fLineIndex, ch = fCharPos;
  bool stream = false, column = false;
  std::u16string text;
  std::vector<std::u16string> rows;
  for (int i = 0; i < caret.SelectionCount(); ++i) {
    TMETextSelection *s = caret.GetSelection(i);
    if (!s->GetVisible()) continue;
    // Works on the local copies, so a refusal leaves the command's own point and the text
    // unchanged.
    if (!s->AdjustInsertPoint(line, ch)) return nullptr;
    if (s->IsColumnar()) {
      column = true;
      // Rows come from the first visible columnar selection; further ones just have their say on
      // the insertion point.
      if (rows.empty()) {
        const int top = std::min(s->Start().Y, s->Ending().Y), bottom = std::max(s->Start().Y, s->Ending().Y);
        for (int l = top; l <= bottom; ++l) {
          int start = 0, len = 0;
          // A line without a part in the selection still gives an empty row, which keeps the rows
          // below at their height. A negative length stands for the rest of the line: from 4 on a
          // line of 10, that is 6 characters.
          if (!s->GetLineInfo(l, start, len)) len = 0;
          if (len < 0) len = fEdit->Processor().GetLineLength(l) - start;
          rows.push_back(fEdit->Processor().GetTextChunk(l, start, len));
        }
      }
    } else {
      stream = true;
    }
  }
  if (stream == column) return nullptr;  // none, or both kinds mixed
  if (stream) {
    // The texts in text order.
    std::vector<TMETextSelection *> sels;
    for (int i = 0; i < caret.SelectionCount(); ++i)
      if (caret.GetSelection(i)->GetVisible()) sels.push_back(caret.GetSelection(i));
    std::stable_sort(sels.begin(), sels.end(),
                     [](TMETextSelection *a, TMETextSelection *b) { return a->NormalStart() < b->NormalStart(); });
    // Read before PrepareInsert runs, since a move deletes the selections there. The pieces are
    // joined without a separator.
    for (TMETextSelection *s : sels) text += s->GetText();
    if (text.empty()) return nullptr;
  }
  fLineIndex = line;
  fCharPos = ch;
  caret.MoveSilent(line, ch);
  fDone = true;
  if (stream)
    InsertStream(text);
  else
    InsertColumns(rows);
  return this;
}

void TMECopyBlock::InsertStream(const std::u16string &Text) {
  // Must come before the point is stored, as it may change fLineIndex and fCharPos.
  PrepareInsert();
  SetInt(cvInsertLine, fLineIndex);
  SetInt(cvInsertChar, fCharPos);
  SetBool(cvInsertColumn, false);
  fStream = Text;
  Replay();
}

void TMECopyBlock::InsertColumns(const std::vector<std::u16string> &Lines) {
  if (Lines.empty()) return;
  PrepareInsert();
  SetInt(cvInsertLine, fLineIndex);
  SetInt(cvInsertChar, fCharPos);
  SetBool(cvInsertColumn, true);
  fLines = Lines;
  Replay();
}

void TMECopyBlock::Replay() {
  IEditTextProcessor &p = fEdit->Processor();
  TMETextCaret &caret = fEdit->Caret();
  const int line0 = GetInt(cvInsertLine), col0 = GetInt(cvInsertChar);
  caret.BeginUpdate();
  if (!GetBool(cvInsertColumn)) {
    // Counts the empty lines added to reach the target: with 3 lines and line0 at 5, three are
    // appended, and Undo removes that many.
    int appended = 0;
    while (p.GetLineCount() <= line0) p.InsertLine(p.GetLineCount(), u""), ++appended;
    SetInt(cvAppendedLines, appended);
    const int len = p.GetLineLength(line0);
    // Blanks bridge the gap past the line's end: column 10 on a line of 7 takes 3, inserted at 7.
    // They count in cvCharCount, so Undo deletes from 10 - 3.
    const int fill = std::max(0, col0 - len);
    p.InsertText(line0, std::min(col0, len), std::u16string(static_cast<std::size_t>(fill), u' ') + fStream);
    SetInt(cvPrefixBlanks, fill);
    SetInt(cvCharCount, static_cast<int>(fStream.size()) + fill);
    caret.EndUpdate();
    caret.DeselectAll();
    const int at = std::min(col0, len);
    int endLine = line0, endChar = at + fill;
    for (char16_t c : fStream)
      if (c == u'\r') ++endLine, endChar = 0;
      else if (c != u'\n') ++endChar;
    caret.MoveSilent(endLine, endChar);
    return;
  }
  // The column under the first line's caret in pixels for the lines after it.
  TCanvasPoint at{};
  fEdit->GetCharPos(line0, col0, at);
  int appended = 0;
  fColumnData.clear();
  for (std::size_t i = 0; i < fLines.size(); ++i) {
    const int line = line0 + static_cast<int>(i);
    while (p.GetLineCount() <= line) p.InsertLine(p.GetLineCount(), u""), ++appended;
    int col = col0;
    if (i > 0) {
      // Later rows line up by pixel position, so their character column can differ from col0 where
      // the text before it has other widths.
      int past = 0;
      col = fEdit->Display().GetCharFromPos(line, at.X + fEdit->LeftOffset() - fEdit->GetEditRect().Left, past, nullptr);
    }
    const int len = p.GetLineLength(line);
    TColumnLineData d{col, static_cast<int>(fLines[i].size()), std::max(0, col - len)};
    if (!fLines[i].empty()) {
      p.InsertText(line, std::min(col, len), std::u16string(static_cast<std::size_t>(d.Fill), u' ') + fLines[i]);
      // The length is read back in case the line holds less than was given: column 10 with 5
      // characters but a length of 12 leaves 2 for Undo to delete.
      const int now = p.GetLineLength(line);
      if (now < col + d.Length) {
        if (now < col) d.Fill = 0, d.Length = 0;
        else d.Length = now - col;
      }
    } else {
      d.Fill = 0;
      d.Length = 0;
    }
    // Empty rows get an entry too, because Undo finds the line by the entry's index.
    fColumnData.push_back(d);
  }
  SetInt(cvAppendedLines, appended);
  caret.EndUpdate();
  caret.DeselectAll();
  caret.MoveSilent(line0, col0);
}

void TMECopyBlock::Undo() {
  IEditTextProcessor &p = fEdit->Processor();
  TMETextCaret &caret = fEdit->Caret();
  const int line0 = GetInt(cvInsertLine), col0 = GetInt(cvInsertChar);
  caret.BeginUpdate();
  if (GetBool(cvInsertColumn)) {
    for (std::size_t i = 0; i < fColumnData.size(); ++i) {
      const TColumnLineData &d = fColumnData[i];
      if (d.Length != 0) p.DeleteText(line0 + static_cast<int>(i), d.Column - d.Fill, d.Fill + d.Length);
    }
  } else {
    p.DeleteText(line0, col0 - GetInt(cvPrefixBlanks), GetInt(cvCharCount));
  }
  const int appended = GetInt(cvAppendedLines);
  // The appended lines are counted from the end, so the inserted text, with its own line breaks,
  // has to be deleted first.
  if (appended > 0) p.DeleteLine(p.GetLineCount() - appended, appended);
  caret.EndUpdate();
  if (fBlockCommand) fBlockCommand->Undo();
  caret.MoveSilent(fLineIndex, fCharPos);
}

void TMEMoveBlock::PrepareInsert() {
  // The point follows the deletion of the selections it lies after.
  TMEPointNotificator follow;
  follow.AddPoint(fLineIndex, fCharPos);
  fEdit->Notificators()->AddNotificator(&follow);
  ClearSelections();
  // The notificator is a local object, so it must leave the list before this method returns.
  fEdit->Notificators()->DeleteNotificator(&follow);
  const TEditPoint p = follow.GetPoint(0);
  fLineIndex = p.Y;
  fCharPos = p.X;
  fEdit->Caret().MoveSilent(p.Y, p.X);
}

TMEditCommand *TMEInsertTextStream::Execute() {
  if (fDone) {
    if (fBlockCommand) fBlockCommand->Execute();
    Replay();
    return this;
  }
  // The insertion point is taken again from the caret, because removing the overwritten block may
  // have moved it.
  if (CheckBlockOverwrite()) {
    fLineIndex = fEdit->Caret().LineIndex();
    fCharPos = fEdit->Caret().CharPos();
  }
  // Releasing the deletion hands it to the caller in place of this command, so it can still be
  // undone; without one, null says that nothing was done.
  if (fText.empty()) {
    // Nothing to insert: what stands in the chain is the deletion, if any.
    return fBlockCommand ? fBlockCommand.release() : nullptr;
  }
  fDone = true;
  fEdit->Caret().MoveSilent(fLineIndex, fCharPos);
  if (fIsColumn)
    InsertColumns(SplitLines(fText));
  else
    InsertStream(fText);
  return this;
}
