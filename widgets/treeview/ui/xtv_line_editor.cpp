/*
 * Carries out the tree's in-place editing on a hidden, frameless QLineEdit, turning start and end
 * positions into Qt's start and length.
 */
#include "widgets/treeview/ui/xtv_line_editor.h"

TXTLineEditor::TXTLineEditor(QWidget *Parent) : fEdit(new QLineEdit(Parent)) {
  fEdit->hide();
  fEdit->setFrame(false);
}

// Deleting the child also takes it off its parent, which then will not delete it again.
TXTLineEditor::~TXTLineEditor() { delete fEdit; }

void TXTLineEditor::SetPlacement(const TRect &R) { fEdit->setGeometry(R.Left, R.Top, R.Width(), R.Height()); }

void TXTLineEditor::GetSelectionPos(int &Start, int &End) {
  if (!fEdit->hasSelectedText()) {
    // QLineEdit gives -1 as selection start when nothing is selected.
    Start = End = fEdit->cursorPosition();
    return;
  }
  Start = fEdit->selectionStart();
  End = fEdit->selectionEnd();
}

void TXTLineEditor::SetSelectionPos(int Start, int End) { fEdit->setSelection(Start, End - Start); }

void TXTLineEditor::SetEditText(const std::u16string &Text, bool SelectAll) {
  fEdit->setText(QString::fromStdU16String(Text));
  if (SelectAll) fEdit->selectAll();
}
