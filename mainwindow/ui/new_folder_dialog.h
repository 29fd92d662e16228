#pragma once
// The new-folder dialog of the "FolderNew" command: the name of a plain
// folder under a parent folder (or an account's top level), checked as it
// is typed; OK creates the folder through the account's folder maker.

#include "widgets/ui/basic_form.h"

#include <functional>
#include <string>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class TMailFolder;
class TUser;

class TNewFolderDlg : public TBasicForm {
  Q_OBJECT
public:
  // Parent: a folder of Account, or its top level.
  TNewFolderDlg(TUser *Account, TMailFolder *Parent, QWidget *Owner = nullptr);
  QLineEdit *edName = nullptr;
  QLabel *lParent = nullptr;
  QLabel *lError = nullptr;  // why the typed name cannot be taken (empty while it can)
  QDialogButtonBox *Buttons = nullptr;
  // The folder OK created (nullptr before, or when the account made none).
  TMailFolder *Created() const { return fCreated; }
  // OK: the folder is made when its name passes; otherwise the dialog stays with the reason.
  void accept() override;

private:
  void NameChanged();
  TUser *fAccount;
  TMailFolder *fParent;
  TMailFolder *fCreated = nullptr;
};

// Asks for the name and creates the folder (main thread); the new folder, or
// nullptr when cancelled.
TMailFolder *RunNewFolderDialog(TUser *Account, TMailFolder *Parent, QWidget *Owner);
// Tests answer the dialog here instead of a user: the hook fills the dialog
// and answers true for OK (the dialog then takes OK as a click would).
std::function<bool(TNewFolderDlg &Dialog)> &NewFolderDialogAnswerHook();
