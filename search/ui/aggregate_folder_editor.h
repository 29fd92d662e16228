#pragma once
// The "Aggregate Folder" name dialog: the name of a new aggregate folder
// (a group of feed folders) under a parent folder, or the new name of one.
// OK refuses an empty name and a name a sibling has, each with its warning.

#include <string>

#include "widgets/ui/basic_form.h"

class QDialogButtonBox;
class QLineEdit;
class TAggregateFolder;
class TMailFolder;

class TAggregateFolderEditor : public TBasicForm {
  Q_OBJECT
public:
  // AFolder: the folder renamed, or nullptr for a new one under AParentFolder.
  TAggregateFolderEditor(TMailFolder *AParentFolder, TMailFolder *AFolder, QWidget *Owner = nullptr);
  QLineEdit *edName = nullptr;
  QDialogButtonBox *Buttons = nullptr;
  // OK: closes when the name passes; otherwise warns and stays.
  void accept() override;

protected:
  void showEvent(QShowEvent *Event) override;

private:
  TMailFolder *FParentFolder;
  TMailFolder *FFolder;
};

// Asks the name and makes the aggregate folder under AParent; nullptr when cancelled.
TAggregateFolder *RunNewAggregateFolder(TMailFolder *AParent, QWidget *Owner);
// Asks the new name of F; whether the name changed.
bool RunRenameAggregateFolder(TMailFolder *F, QWidget *Owner);
