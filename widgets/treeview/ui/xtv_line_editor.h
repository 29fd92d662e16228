#pragma once
// A one-line in-place text editor of the tree/list control: a QLineEdit on
// the control's viewport behind the editor's placement, showing and focus.

#include <QLineEdit>

#include <memory>

#include "widgets/treeview/xtv_editors.h"

class TXTLineEditor : public TXTInplaceTextEditor {
public:
  // The line edit is made a child of Parent (the control's viewport), hidden.
  explicit TXTLineEditor(QWidget *Parent);
  ~TXTLineEditor() override;

  QLineEdit *Edit() { return fEdit; }

  void SetPlacement(const TRect &R) override;
  void Show() override { fEdit->show(); }
  void Hide() override { fEdit->hide(); }
  void SetFocus() override { fEdit->setFocus(); }
  bool IsFocused() override { return fEdit->hasFocus(); }
  std::u16string GetCurrentText() override { return GetEditText(); }
  void GetSelectionPos(int &Start, int &End) override;
  void SetSelectionPos(int Start, int End) override;
  std::u16string GetSelectedText() override { return fEdit->selectedText().toStdU16String(); }
  void ReplaceSelection(const std::u16string &NewText) override { fEdit->insert(QString::fromStdU16String(NewText)); }
  void CopyToClipboard() override { fEdit->copy(); }
  void CutToClipboard() override { fEdit->cut(); }
  void PasteFromClipboard() override { fEdit->paste(); }
  void Undo() override { fEdit->undo(); }
  void Redo() override { fEdit->redo(); }
  bool CanUndo() override { return fEdit->isUndoAvailable(); }
  bool CanRedo() override { return fEdit->isRedoAvailable(); }
  std::u16string GetEditText() override { return fEdit->text().toStdU16String(); }
  void SetEditText(const std::u16string &Text, bool SelectAll) override;

private:
  QLineEdit *fEdit;
};
