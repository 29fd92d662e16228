/*
 * Asks for the name of an aggregate folder in a small modal dialog and passes the accepted text to
 * the folder functions. The two Run functions build the dialog, one with a parent for a new folder
 * and one with the folder to rename, and act after OK. The dialog itself changes no folder: its
 * accept() checks the name and stays open while there is a problem.
 */
#include "search/ui/aggregate_folder_editor.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "foundation/message_boxes.h"
#include "model/folder.h"
#include "search/virtual/virtual_folders.h"

// When a folder is renamed its own Owner is the parent, and AParentFolder is ignored, which is why
// the rename call can pass nullptr there.
TAggregateFolderEditor::TAggregateFolderEditor(TMailFolder *AParentFolder, TMailFolder *AFolder, QWidget *Owner)
    : TBasicForm(Owner), FParentFolder(AFolder ? AFolder->Owner : AParentFolder), FFolder(AFolder) {
  setObjectName(QStringLiteral("AggregateFolderEditor"));
  setWindowTitle(QStringLiteral("Aggregate Folder"));
  auto *outer = new QVBoxLayout(this);
  auto *form = new QFormLayout();
  outer->addLayout(form);
  edName = new QLineEdit(this);
  edName->setObjectName(QStringLiteral("edName"));
  if (FFolder) edName->setText(QString::fromStdU16String(FFolder->GetSearchableName()));
  auto *label = new QLabel(QStringLiteral("Name:"), this);
  label->setBuddy(edName);
  form->addRow(label, edName);
  Buttons = new QDialogButtonBox(this);
  Buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  Buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  outer->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &TAggregateFolderEditor::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &TAggregateFolderEditor::reject);
}

void TAggregateFolderEditor::showEvent(QShowEvent *Event) {
  TBasicForm::showEvent(Event);
  edName->setFocus();
}

// FFolder goes into the check along with the parent so that a renamed folder may keep its own name
// instead of clashing with itself.
void TAggregateFolderEditor::accept() {
  const std::u16string problem = AggregateFolderNameProblem(FParentFolder, FFolder, edName->text().toStdU16String());
  if (!problem.empty()) {
    WarningBox(problem);
    return;
  }
  TBasicForm::accept();
}

TAggregateFolder *RunNewAggregateFolder(TMailFolder *AParent, QWidget *Owner) {
  if (!AParent) return nullptr;
  TAggregateFolderEditor dialog(AParent, nullptr, Owner);
  dialog.AfterConstruction();
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  // The dialog is still in scope, so its edit can be read after it has closed. The text goes on as
  // typed, spaces included.
  return CreateAggregateFolder(AParent, dialog.edName->text().toStdU16String());
}

bool RunRenameAggregateFolder(TMailFolder *F, QWidget *Owner) {
  if (!F) return false;
  TAggregateFolderEditor dialog(nullptr, F, Owner);
  dialog.AfterConstruction();
  if (dialog.exec() != QDialog::Accepted) return false;
  // OK alone does not mean true: the answer is whatever the rename reports.
  return RenameAggregateFolder(F, dialog.edName->text().toStdU16String());
}
