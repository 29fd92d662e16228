/*
 * Asks for the name of a new folder under a given parent and creates the folder.
 * RunNewFolderDialog builds the dialog and blocks in exec; while it runs, each edit of the name is
 * checked again and switches OK on or off. Accepting repeats the check, creates the folder and
 * keeps it in fCreated, which the caller receives only if the dialog ended as accepted.
 */
#include "mainwindow/ui/new_folder_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/messages.h"
#include "mainwindow/new_folder.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/model_services.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Where the folder goes: the parent's full name, or the account's name for its top level.
std::u16string ParentText(TUser *Account, TMailFolder *Parent) {
  if (Parent && Account && Parent != Account->Folders) return Parent->FullDisplayName();
  // For an account named Work the top level reads \\Work; without an account the text is empty.
  return Account ? u"\\\\" + Account->Name() : std::u16string();
}

}  // namespace

TNewFolderDlg::TNewFolderDlg(TUser *Account, TMailFolder *Parent, QWidget *Owner)
    : TBasicForm(Owner), fAccount(Account), fParent(Parent) {
  setObjectName(QStringLiteral("NewFolderDlg"));
  setWindowTitle(Q(NewFolderCaption(Account)));
  auto *outer = new QVBoxLayout(this);
  auto *form = new QFormLayout();
  outer->addLayout(form);
  lParent = new QLabel(Q(ParentText(Account, Parent)), this);
  lParent->setObjectName(QStringLiteral("lParent"));
  form->addRow(lParent);
  edName = new QLineEdit(this);
  edName->setObjectName(QStringLiteral("edName"));
  edName->setMaxLength(255);
  auto *label = new QLabel(Q(GetLngString(1379)), this);
  label->setBuddy(edName);
  form->addRow(label, edName);
  lError = new QLabel(this);
  lError->setObjectName(QStringLiteral("lError"));
  lError->setWordWrap(true);
  outer->addWidget(lError);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  outer->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &TNewFolderDlg::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &TNewFolderDlg::reject);
  connect(edName, &QLineEdit::textChanged, this, [this] { NameChanged(); });
  // textChanged has not fired for the initial empty field, so this first call is what disables OK.
  NameChanged();
  edName->setFocus();
}

void TNewFolderDlg::NameChanged() {
  const std::u16string name = edName->text().toStdU16String();
  const TNewFolderNameError e = CheckNewFolderName(fParent, name);
  // An empty field is where every name starts: OK waits without a reproach.
  lError->setText(e == nfnEmpty ? QString() : Q(NewFolderNameErrorText(e, name)));
  Buttons->button(QDialogButtonBox::Ok)->setEnabled(e == nfnOk);
}

void TNewFolderDlg::accept() {
  const std::u16string name = edName->text().toStdU16String();
  // The disabled OK button does not cover direct calls such as the one from the answer hook, so
  // the name is checked again before anything is created.
  if (const TNewFolderNameError e = CheckNewFolderName(fParent, name); e != nfnOk) {
    lError->setText(Q(NewFolderNameErrorText(e, name)));
    return;
  }
  fCreated = CreateNewFolder(fAccount, fParent, name);
  if (!fCreated) {
    // The server's task reports its own answer; a local account refused a
    // character its storage cannot hold.
    if (fAccount && fAccount->ProtocolType() == uptIMAP) {
      // Ending as rejected makes RunNewFolderDialog return null here, while the local failure
      // below keeps the dialog open for another name.
      reject();
      return;
    }
    lError->setText(Q(GetLngString(2216)));
    return;
  }
  TBasicForm::accept();
}

// Returns a reference so that callers can install a function; while it is empty, the dialog waits
// for the user.
std::function<bool(TNewFolderDlg &Dialog)> &NewFolderDialogAnswerHook() {
  static std::function<bool(TNewFolderDlg &)> hook;
  return hook;
}

TMailFolder *RunNewFolderDialog(TUser *Account, TMailFolder *Parent, QWidget *Owner) {
  if (!Account || !Parent) return nullptr;
  TNewFolderDlg dialog(Account, Parent, Owner);
  dialog.AfterConstruction();
  if (auto &hook = NewFolderDialogAnswerHook()) {
    // exec blocks, so the answer is queued beforehand and runs once the dialog's event loop
    // starts. The hook is captured by reference and must stay set until then.
    QTimer::singleShot(0, &dialog, [&dialog, &hook] {
      if (hook(dialog)) dialog.accept();
      // A name that did not pass keeps the dialog open, as for a user: the answer ends it.
      if (dialog.result() != QDialog::Accepted) dialog.reject();
    });
  }
  return dialog.exec() == QDialog::Accepted ? dialog.Created() : nullptr;
}
