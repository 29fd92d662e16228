/*
 * Asks whether an IMAP folder is to be deleted or only unsubscribed, runs the matching server task
 * and, when that answers 0, calls fOnRemoved. The account's folders can change while the window is
 * open, so the folder pointer is looked up in the tree before the task and again after it. The
 * name is copied at construction, since the error text may be needed when the folder is gone.
 */
#include "dialogs/ui/del_imap_folder_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/small_tasks.h"
#include "foundation/text_format.h"
#include "imap/imap_folder_list.h"
#include "imap/imap_folder_ops.h"
#include "imap/ui/imap_banner.h"
#include "model/account.h"
#include "model/folder.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Whether F is still one of the account's folders.
bool HoldsFolder(TMailFolder *Root, TMailFolder *F) {
  // Only addresses are compared and F itself is not read, so F may point to a folder that has
  // already been freed.
  if (!Root) return false;
  if (Root == F) return true;
  for (int i = 0; i < Root->Count(); ++i)
    if (HoldsFolder(Root->GetSubfolder(i), F)) return true;
  return false;
}

// "Cannot delete the IMAP folder", "Cannot unsubscribe from the IMAP folder".
constexpr int kMsgCannotDelete = 1894, kMsgCannotUnsubscribe = 1901;
constexpr int kMsgHowToDelete = 3603;

}  // namespace

// A null Folder leaves the account null and the name empty; OKClick then rejects without starting
// a task.
TDelImapFolderForm::TDelImapFolderForm(TMailFolder *Folder, std::function<void(TMailFolder *)> OnRemoved,
                                       QWidget *Owner)
    : TBasicForm(Owner),
      fUser(Folder ? Folder->User : nullptr),
      fFolder(Folder),
      fName(Folder ? Folder->DisplayName() : std::u16string()),
      fOnRemoved(std::move(OnRemoved)) {
  setObjectName(QStringLiteral("DelImapFolderForm"));
  setWindowTitle(QStringLiteral("Delete a folder"));
  auto *outer = new QVBoxLayout(this);
  lbCaption = new QLabel(Q(FormatW(GetLngString(kMsgHowToDelete), {fName})), this);
  lbCaption->setObjectName(QStringLiteral("lbCaption"));
  lbCaption->setWordWrap(true);
  outer->addWidget(lbCaption);
  rbDelete = new QRadioButton(QStringLiteral("&Delete folder with its data"), this);
  rbDelete->setObjectName(QStringLiteral("rbDelete"));
  rbUnsubscribe = new QRadioButton(QStringLiteral("&Hide and leave data intact (unsubscribe)"), this);
  rbUnsubscribe->setObjectName(QStringLiteral("rbUnsubscribe"));
  rbUnsubscribe->setChecked(true);
  outer->addWidget(rbDelete);
  outer->addWidget(rbUnsubscribe);
  auto *buttons = new QHBoxLayout();
  buttons->addStretch(1);
  bOK = new QPushButton(QStringLiteral("&OK"), this);
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  outer->addLayout(buttons);
  connect(bOK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  RunTask = [this](TUser *U, TProtocolCmdTask *Task) {
    // The banner reports the task's result (522) on to this updater.
    auto *result = new TTaskUpdater();
    // The use taken here keeps the result alive until it has been read below, so DecUse has to
    // come last. The -1 stays if no result is reported, and OKClick treats that as a failure.
    result->IncUse();
    result->SetInt64(listv::Result, -1);
    auto *updater = new TImapBannerUpdater(result);
    TImapBanner banner(this);
    banner.SetTask(U, Task, updater);
    const int answer = static_cast<int>(result->GetInt64(listv::Result));
    result->DecUse();
    return answer;
  };
}

void TDelImapFolderForm::OKClick() {
  TMailFolder *F = fUser && HoldsFolder(fUser->Folders, fFolder) ? fFolder : nullptr;
  if (!F || !F->IsIMAP()) {
    reject();
    return;
  }
  // Keeps a second click from starting another task while this one runs.
  bOK->setEnabled(false);
  bCancel->setEnabled(false);
  const bool deleting = rbDelete->isChecked();
  TProtocolCmdTask *task = deleting ? static_cast<TProtocolCmdTask *>(new TImapDeleteFolderTask(F))
                                    : static_cast<TProtocolCmdTask *>(new TImapUnsubscribeFoldersTask(F));
  const int result = RunTask ? RunTask(fUser, task) : -1;
  // The folder may have gone meanwhile (a refill of the account's folders).
  if (!HoldsFolder(fUser->Folders, F)) F = nullptr;
  // A result of 0 with the folder already gone needs neither the callback nor a message. After a
  // failure the window closes too, so another attempt needs a new window.
  if (result == 0 && F) {
    if (fOnRemoved) fOnRemoved(F);
  } else if (result != 0) {
    ErrorBox(GetLngString(deleting ? kMsgCannotDelete : kMsgCannotUnsubscribe) + u"\r\n" + fName);
  }
  accept();
}

TDelImapFolderForm *ShowDelImapFolderForm(TMailFolder *Folder, std::function<void(TMailFolder *)> OnRemoved,
                                          QWidget *Owner) {
  if (!Folder || !Folder->IsIMAP()) return nullptr;
  auto *form = new TDelImapFolderForm(Folder, std::move(OnRemoved), Owner);
  // The call returns while the form is still open, so the form lives on the heap and the returned
  // pointer is good only until it closes.
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->show();
  return form;
}
