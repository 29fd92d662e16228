#pragma once
// Commands on blocks of text: copying or moving the visible selections to
// another place ("CopySelection", "MoveSelection") and inserting a text as a
// stream or as a column block (paste, drop, quoted insertion).

#include <string>
#include <vector>

#include "texteditor/edit_commands.h"

// Value identifiers of the block commands.
enum : std::int32_t {
  cvDeselect = 1211,
  cvInsertLine = 1215,
  cvInsertChar = 1216,
  cvInsertColumn = 1217,
};

// "CopySelection": the visible selections' text inserted at the caret (or at
// the line and column of the first two parameters).
class TMECopyBlock : public TMEditCommand {
public:
  std::u16string ID() const override { return u"CopySelection"; }
  void SetData(TDizezAdW &AEditor, const TStringList *Params) override;
  TMEditCommand *Execute() override;
  void Undo() override;
  std::u16string UndoName() const override { return u"Undo copy selection"; }
  std::u16string RedoName() const override { return u"Redo copy selection"; }

protected:
  // Work before inserting (a move deletes the selections here).
  virtual void PrepareInsert() {}
  void InsertStream(const std::u16string &Text);
  void InsertColumns(const std::vector<std::u16string> &Lines);
  // Inserts what was stored at the first run again (redo).
  void Replay();

  struct TColumnLineData {
    int Column = 0, Length = 0, Fill = 0;
  };
  std::vector<TColumnLineData> fColumnData;
  std::u16string fStream;
  std::vector<std::u16string> fLines;
  bool fDone = false;
};

// "MoveSelection": a copy that first deletes the selections, the insertion
// point following the deletion.
class TMEMoveBlock : public TMECopyBlock {
public:
  std::u16string ID() const override { return u"MoveSelection"; }
  std::u16string UndoName() const override { return u"Undo move selection"; }
  std::u16string RedoName() const override { return u"Redo move selection"; }

protected:
  void PrepareInsert() override;
};

// A text inserted at the caret as a stream or, split into lines, as a column block.
class TMEInsertTextStream : public TMECopyBlock {
public:
  TMEInsertTextStream() = default;
  TMEInsertTextStream(std::u16string Text, bool IsColumn) : fText(std::move(Text)), fIsColumn(IsColumn) {}
  std::u16string ID() const override { return u"InsertText"; }
  TMEditCommand *Execute() override;
  std::u16string UndoName() const override { return u"Undo text insertion"; }
  std::u16string RedoName() const override { return u"Redo text insertion"; }
  bool HasText() const { return !fText.empty(); }

protected:
  std::u16string fText;
  bool fIsColumn = false;
};
