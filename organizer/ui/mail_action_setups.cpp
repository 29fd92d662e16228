#include "organizer/ui/mail_action_setups.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

#include "config/ui/pref_program_services.h"
#include "dialogs/ui/small_controls.h"
#include "foundation/ansi_strings.h"
#include "foundation/messages.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "msglist/ui/folder_selector.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/model_startup.h"
#include "model/template_stores.h"
#include "search/colours/colour_group_services.h"
#include "search/colours/colour_groups.h"
#include "organizer/check_mail_action.h"
#include "organizer/new_msg_action.h"
#include "organizer/open_link_action.h"
#include "organizer/reply_msg_action.h"
#include "organizer/send_file_action.h"
#include "platform/utf.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }

template <class T>
T *Named(T *W, const char *Name) {
  W->setObjectName(QString::fromLatin1(Name));
  return W;
}

std::vector<TUser *> Accounts() {
  std::lock_guard<TPellamCriticalSection> g(UsersListLock());
  return UsersList();
}

QComboBox *ActionBox(QWidget *Parent) {
  auto *c = Named(new QComboBox(Parent), "cbAction");
  c->addItems({QStringLiteral("Send immediately"), QStringLiteral("Queue in the Outbox"),
               QStringLiteral("Open in the Message Editor"), QStringLiteral("Save as draft in the Outbox")});
  return c;
}

void LoadAction(QComboBox *Box, TTimeAction &A) {
  const int v = A.GetInt(nmav::Action);
  Box->setCurrentIndex(v >= 0 && v < Box->count() ? v : 0);
}

// The dialog runs modally over the active window and is freed when it closes.
template <class TDialog, class TAction>
bool RunSetup(TAction &A) {
  TDialog d(QApplication::activeWindow());
  d.Load(A);
  if (d.exec() != QDialog::Accepted) return false;
  d.Store(A);
  return true;
}

}  // namespace

// ---- Check/Send Mail

TCheckSendActSetup::TCheckSendActSetup(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Check/Send Mail"));
  auto *v = new QVBoxLayout(this);
  auto *mode = Named(new QGroupBox(QStringLiteral("Action to perform"), this), "rgMode");
  auto *mv = new QVBoxLayout(mode);
  rbCheck = Named(new QRadioButton(QStringLiteral("&Check for new mail only"), mode), "rbCheck");
  rbSend = Named(new QRadioButton(QStringLiteral("Send &Queued messages only"), mode), "rbSend");
  rbBoth = Named(new QRadioButton(QStringLiteral("C&heck and send simultaneously"), mode), "rbBoth");
  for (QRadioButton *b : {rbCheck, rbSend, rbBoth}) mv->addWidget(b);
  rbCheck->setChecked(true);
  v->addWidget(mode);
  auto *accounts = new QGroupBox(QStringLiteral("Accounts"), this);
  auto *ah = new QHBoxLayout(accounts);
  lUsers = Named(new QListWidget(accounts), "lUsers");
  auto *buttons = new QVBoxLayout;
  bSelectAll = Named(new QPushButton(QStringLiteral("&Select All"), accounts), "bSelectAll");
  bUnselectAll = Named(new QPushButton(QStringLiteral("&Deselect All"), accounts), "bUnselectAll");
  buttons->addWidget(bSelectAll);
  buttons->addWidget(bUnselectAll);
  buttons->addStretch();
  ah->addWidget(lUsers);
  ah->addLayout(buttons);
  v->addWidget(accounts);
  cbConnect = Named(new QCheckBox(QStringLiteral("Connect to the &Internet if needed"), this), "cbConnect");
  cbDisconnect = Named(new QCheckBox(QStringLiteral("&Disconnect when all sessions finished"), this), "cbDisconnect");
  v->addWidget(cbConnect);
  v->addWidget(cbDisconnect);
  AddDialogButtons(this, v, bOK, bCancel);
  auto checkAll = [this](Qt::CheckState S) {
    for (int i = 0; i < lUsers->count(); ++i) lUsers->item(i)->setCheckState(S);
  };
  connect(bSelectAll, &QPushButton::clicked, this, [checkAll] { checkAll(Qt::Checked); });
  connect(bUnselectAll, &QPushButton::clicked, this, [checkAll] { checkAll(Qt::Unchecked); });
}

void TCheckSendActSetup::SetUsers(const std::u16string &Text) {
  lUsers->clear();
  fAccounts.clear();
  for (TUser *A : Accounts()) {
    // An account locked by another instance or busy with a backup cannot be checked now.
    if (!A || A->IsLocked() || !A->OKCheck()) continue;
    auto *item = new QListWidgetItem(Q(A->Name()), lUsers);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    fAccounts.push_back(A);
  }
  const std::vector<TUser *> chosen = AccountsOfListText(Text);
  for (std::size_t i = 0; i < fAccounts.size(); ++i)
    if (std::find(chosen.begin(), chosen.end(), fAccounts[i]) != chosen.end())
      lUsers->item(static_cast<int>(i))->setCheckState(Qt::Checked);
}

std::u16string TCheckSendActSetup::GetUsers() const {
  std::vector<std::u16string> names;
  for (int i = 0; i < lUsers->count(); ++i)
    if (lUsers->item(i)->checkState() == Qt::Checked) names.push_back(fAccounts[static_cast<std::size_t>(i)]->Name());
  return AccountListText(names);
}

void TCheckSendActSetup::Load(TCheckMailAction &A) {
  const bool send = A.GetBool(cmav::Send), check = A.GetBool(cmav::Check);
  (send ? (check ? rbBoth : rbSend) : rbCheck)->setChecked(true);
  SetUsers(A.GetWStr(cmav::Users));
  cbConnect->setChecked(A.GetBool(cmav::AutoConnect));
  cbDisconnect->setChecked(A.GetBool(cmav::AutoDisconnect));
}

void TCheckSendActSetup::Store(TCheckMailAction &A) {
  A.SetBool(cmav::Check, rbCheck->isChecked() || rbBoth->isChecked());
  A.SetBool(cmav::Send, rbSend->isChecked() || rbBoth->isChecked());
  A.SetWStr(cmav::Users, GetUsers());
  A.SetBool(cmav::AutoConnect, cbConnect->isChecked());
  A.SetBool(cmav::AutoDisconnect, cbDisconnect->isChecked());
}

// ---- the template source

TTemplateSourceBox::TTemplateSourceBox(QWidget *Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("gbTpl"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *box = new QGroupBox(QStringLiteral("Source"), this);
  outer->addWidget(box);
  auto *g = new QGridLayout(box);
  cbSpecTpl = Named(new QRadioButton(QStringLiteral("Specific &template"), box), "cbSpecTpl");
  bEditTpl = Named(new QPushButton(QStringLiteral("Edit"), box), "bEditTpl");
  cbQTpl = Named(new QRadioButton(QStringLiteral("Use &Quick Template"), box), "cbQTpl");
  cbQT = Named(new QComboBox(box), "cbQT");
  g->addWidget(cbSpecTpl, 0, 0);
  g->addWidget(bEditTpl, 0, 1);
  g->addWidget(cbQTpl, 1, 0);
  g->addWidget(cbQT, 1, 1);
  cbSpecTpl->setChecked(true);
  connect(cbSpecTpl, &QRadioButton::toggled, this, [this] { UpdateStates(); });
  connect(bEditTpl, &QPushButton::clicked, this, [this] {
    const auto &edit = PrefPageHooks().EditTemplateText;
    if (!edit) return;
    const std::u16string edited = edit(Text);
    if (!edited.empty()) Text = edited;
  });
  UpdateStates();
}

void TTemplateSourceBox::UpdateStates() {
  // The editor is there once the template windows are wired in.
  bEditTpl->setEnabled(cbSpecTpl->isChecked() && PrefPageHooks().EditTemplateText != nullptr);
  cbQT->setEnabled(cbQTpl->isChecked());
}

void TTemplateSourceBox::Load(TTimeAction &A, const std::u16string &Template) {
  Text = Template;
  (A.GetInt(nmav::Source) == 1 ? cbQTpl : cbSpecTpl)->setChecked(true);
  UpdateStates();
}

void TTemplateSourceBox::Store(TTimeAction &A) {
  A.SetInt(nmav::Source, cbQTpl->isChecked() ? 1 : 0);
  if (cbQT->currentIndex() >= 0) A.SetWStr(nmav::QTName, SelectedHandle());
}

void TTemplateSourceBox::SetQuickTemplates(const std::vector<std::pair<std::u16string, std::u16string>> &Rows,
                                           const std::u16string &Select) {
  const QString before = cbQT->currentData().toString();
  cbQT->clear();
  for (const auto &[text, handle] : Rows) cbQT->addItem(Q(text), Q(handle));
  int row = -1;
  for (int i = 0; i < cbQT->count(); ++i)
    if (!Select.empty() && CompareTextW(U(cbQT->itemData(i).toString()), Select) == 0) row = i;
  if (row < 0 && Select.empty()) row = cbQT->findData(before);
  cbQT->setCurrentIndex(row >= 0 ? row : (cbQT->count() ? 0 : -1));
}

std::u16string TTemplateSourceBox::SelectedHandle() const { return U(cbQT->currentData().toString()); }

std::vector<std::pair<std::u16string, std::u16string>> QuickTemplateRows(TUser &A, bool ForReply, bool CommonOnly) {
  std::vector<std::pair<std::u16string, std::u16string>> rows;
  TStringList *list = AccountFiles(A).QTemplates.get();
  if (!list) return rows;
  for (int i = 0; i < list->Count(); ++i) {
    auto *t = dynamic_cast<TQTemplate *>(list->GetObject(i));
    if (!t || !(ForReply ? t->ForReply() : t->ForNew()) || (CommonOnly && !t->Common())) continue;
    rows.emplace_back(t->Name() + u" (" + t->Handle() + u")", t->Handle());
  }
  return rows;
}

// ---- the mailing settings

TMailingBox::TMailingBox(QWidget *Parent) : QWidget(Parent) {
  auto *v = new QVBoxLayout(this);
  auto *user = new QHBoxLayout;
  cbUser = Named(new QComboBox(this), "cbUser");
  auto *userLabel = new QLabel(QStringLiteral("Use account:"), this);
  userLabel->setBuddy(cbUser);
  user->addWidget(userLabel);
  user->addWidget(cbUser, 1);
  v->addLayout(user);
  auto *addr = Named(new QGroupBox(QStringLiteral("Create message for"), this), "gbAddr");
  auto *ag = new QGridLayout(addr);
  cbAddrLink = Named(new QRadioButton(QStringLiteral("&Linked persons/addresses"), addr), "cbAddrLink");
  cbAddrTo = Named(new QRadioButton(QStringLiteral("Specific &addresses:"), addr), "cbAddrTo");
  eAddrTo = Named(new QLineEdit(addr), "eAddrTo");
  bBrowseAddr = Named(new QPushButton(QStringLiteral("Browse"), addr), "bBrowseAddr");
  ag->addWidget(cbAddrLink, 0, 0, 1, 3);
  ag->addWidget(cbAddrTo, 1, 0);
  ag->addWidget(eAddrTo, 1, 1);
  ag->addWidget(bBrowseAddr, 1, 2);
  cbAddrLink->setChecked(true);
  v->addWidget(addr);
  gbTpl = new TTemplateSourceBox(this);
  v->addWidget(gbTpl);
  cbAttachLinks = Named(new QCheckBox(QStringLiteral("Attach linked documents"), this), "cbAttachLinks");
  v->addWidget(cbAttachLinks);
  auto *action = new QHBoxLayout;
  cbAction = ActionBox(this);
  action->addWidget(new QLabel(QStringLiteral("Action"), this));
  action->addWidget(cbAction, 1);
  v->addLayout(action);
  cbSeparate = Named(new QCheckBox(QStringLiteral("Create separate message for each addressee"), this), "cbSeparate");
  v->addWidget(cbSeparate);
  connect(cbAddrTo, &QRadioButton::toggled, this, [this] { UpdateStates(); });
  connect(bBrowseAddr, &QPushButton::clicked, this, [this] {
    std::u16string addresses = U(eAddrTo->text());
    TUser *account = FindUserByName(U(cbUser->currentText()));
    if (!MailActionAddressPicker() || !MailActionAddressPicker()(account, addresses, window())) return;
    eAddrTo->setText(Q(addresses));
    eAddrTo->selectAll();
  });
  // A change of account lists its quick templates, keeping the chosen one.
  connect(cbUser, &QComboBox::currentIndexChanged, this,
          [this] { FillQTs(FindUserByName(U(cbUser->currentText())), u""); });
  UpdateStates();
}

void TMailingBox::UpdateStates() {
  eAddrTo->setEnabled(cbAddrTo->isChecked());
  bBrowseAddr->setEnabled(cbAddrTo->isChecked() && MailActionAddressPicker() != nullptr);
}

std::function<bool(TUser *, std::u16string &, QWidget *)> &MailActionAddressPicker() {
  static std::function<bool(TUser *, std::u16string &, QWidget *)> picker;
  return picker;
}

void TMailingBox::FillQTs(TUser *A, const std::u16string &Handle) {
  if (!A) A = RootUser();
  std::vector<std::pair<std::u16string, std::u16string>> rows;
  if (A) rows = QuickTemplateRows(*A, false, false);
  TUser *root = RootUser();
  if (root && A != root) {
    const auto more = QuickTemplateRows(*root, false, false);
    rows.insert(rows.end(), more.begin(), more.end());
  }
  for (TUser *other : Accounts()) {
    if (!other || other == A || other == root || other->IsLocked()) continue;
    const auto more = QuickTemplateRows(*other, false, true);
    rows.insert(rows.end(), more.begin(), more.end());
  }
  gbTpl->SetQuickTemplates(rows, Handle);
}

void TMailingBox::Load(TNewMsgAction &A) {
  {
    QSignalBlocker block(cbUser);
    cbUser->clear();
    for (TUser *account : Accounts())
      if (account && account->OKPassword()) cbUser->addItem(Q(account->Name()));
    const int row = cbUser->findText(Q(A.GetWStr(nmav::User)), Qt::MatchFixedString);
    cbUser->setCurrentIndex(row >= 0 ? row : (cbUser->count() ? 0 : -1));
  }
  (A.GetBool(nmav::UseAddr) ? cbAddrTo : cbAddrLink)->setChecked(true);
  eAddrTo->setText(Q(A.GetWStr(nmav::To)));
  gbTpl->Load(A, A.TemplateText());
  FillQTs(FindUserByName(U(cbUser->currentText())), A.GetWStr(nmav::QTName));
  cbAttachLinks->setChecked(A.GetBool(nmav::AttachLinks));
  LoadAction(cbAction, A);
  cbSeparate->setChecked(A.GetBool(nmav::Separate));
  UpdateStates();
}

void TMailingBox::Store(TNewMsgAction &A) {
  A.SetWStr(nmav::User, U(cbUser->currentText()));
  A.SetBool(nmav::UseAddr, cbAddrTo->isChecked());
  A.SetWStr(nmav::To, U(eAddrTo->text()));
  gbTpl->Store(A);
  A.SetTemplateText(gbTpl->Text);
  A.SetBool(nmav::AttachLinks, cbAttachLinks->isChecked());
  A.SetInt(nmav::Action, cbAction->currentIndex());
  A.SetBool(nmav::Separate, cbSeparate->isChecked());
}

// ---- Create a New Message

TMsgCreateActSetup::TMsgCreateActSetup(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Create a New Message"));
  auto *v = new QVBoxLayout(this);
  Mailing = new TMailingBox(this);
  v->addWidget(Mailing);
  AddDialogButtons(this, v, bOK, bCancel);
}

// ---- Watch and Send files

namespace {

QLineEdit *Edit(QWidget *Parent, const char *Name) { return Named(new QLineEdit(Parent), Name); }
QCheckBox *Check(QWidget *Parent, const char *Text, const char *Name) {
  return Named(new QCheckBox(QString::fromUtf8(Text), Parent), Name);
}

// A folder chooser over the edit: a chosen folder replaces its text.
void BrowseFolderInto(QWidget *Parent, QLineEdit *E) {
  const QString dir = QFileDialog::getExistingDirectory(Parent, Q(GetLngString(222)), E->text());
  if (!dir.trimmed().isEmpty()) E->setText(dir);
}

}  // namespace

TSendFileActSetup::TSendFileActSetup(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Watch and Send files"));
  auto *v = new QVBoxLayout(this);
  Pages = Named(new QTabWidget(this), "Pages");
  v->addWidget(Pages);

  auto *general = Named(new QWidget, "tsGeneral");
  auto *g = new QGridLayout(general);
  eDir = Edit(general, "eDir");
  btBrowsOut = Named(new QPushButton(QStringLiteral("Browse..."), general), "btBrowsOut");
  g->addWidget(new QLabel(QStringLiteral("Watch for files in:"), general), 0, 0);
  g->addWidget(eDir, 0, 1);
  g->addWidget(btBrowsOut, 0, 2);
  cb_filemask = Check(general, "File mask", "cb_filemask");
  eFileMask = Edit(general, "eFileMask");
  cb_nofilemask = Check(general, "Exclude file mask", "cb_nofilemask");
  eNoFileMask = Edit(general, "eNoFileMask");
  g->addWidget(cb_filemask, 1, 0);
  g->addWidget(eFileMask, 1, 1, 1, 2);
  g->addWidget(cb_nofilemask, 2, 0);
  g->addWidget(eNoFileMask, 2, 1, 1, 2);
  cbSubdir = Check(general, "Include sub-folders", "cbSubdir");
  cbSubdir->setChecked(true);
  cbCheckExclusive = Check(general, "Invoke exclusive access check", "cbCheckExclusive");
  g->addWidget(cbSubdir, 3, 0, 1, 3);
  g->addWidget(cbCheckExclusive, 4, 0, 1, 3);
  cbSendFiles = Named(new QRadioButton(QStringLiteral("Send files by e-mail"), general), "cbSendFiles");
  cbImportMsgs = Named(new QRadioButton(QStringLiteral("Import messages into folder:"), general), "cbImportMsgs");
  eImportFolder = Edit(general, "eImportFolder");
  eImportFolder->setReadOnly(true);
  bBrowseImportFolder = Named(new QPushButton(QStringLiteral("Browse..."), general), "bBrowseImportFolder");
  rbDoNothing = Named(new QRadioButton(QStringLiteral("Do nothing  (check the \"skip\" options below)"), general),
                      "rbDoNothing");
  cbSendFiles->setChecked(true);
  g->addWidget(cbSendFiles, 5, 0, 1, 3);
  g->addWidget(cbImportMsgs, 6, 0);
  g->addWidget(eImportFolder, 6, 1);
  g->addWidget(bBrowseImportFolder, 6, 2);
  g->addWidget(rbDoNothing, 7, 0, 1, 3);
  cbSeparatePerFile = Check(general, "Send each file in a separate message", "cbSeparatePerFile");
  cb_StopNotFound = Check(general, "Skip subsequent actions when no file was found", "cb_StopNotFound");
  cb_StopIfFound = Check(general, "Skip subsequent actions when a file was found", "cb_StopIfFound");
  g->addWidget(cbSeparatePerFile, 8, 0, 1, 3);
  g->addWidget(cb_StopNotFound, 9, 0, 1, 3);
  g->addWidget(cb_StopIfFound, 10, 0, 1, 3);
  Pages->addTab(general, QStringLiteral("General"));

  auto *mailing = Named(new QWidget, "tsMailing");
  auto *mv = new QVBoxLayout(mailing);
  Mailing = new TMailingBox(mailing);
  mv->addWidget(Mailing);
  cbConnect = Check(mailing, "Connect to the &Internet if needed", "cbConnect");
  cbDisconnect = Check(mailing, "&Disconnect when all sessions finished", "cbDisconnect");
  mv->addWidget(cbConnect);
  mv->addWidget(cbDisconnect);
  Pages->addTab(mailing, QStringLiteral("Mailing"));

  auto *post = Named(new QWidget, "tsPostProcess");
  auto *p = new QGridLayout(post);
  cb_rename = Check(post, "Add extension", "cb_rename");
  eRename = Edit(post, "eRename");
  cb_move = Check(post, "Move to", "cb_move");
  cb_move->setChecked(true);
  eMoveDir = Edit(post, "eMoveDir");
  btBrowsSend = Named(new QPushButton(QStringLiteral("Browse..."), post), "btBrowsSend");
  cb_autocreate = Check(post, "Create directory automatically", "cb_autocreate");
  cb_autocreate->setChecked(true);
  cb_kill = Check(post, "Delete the file", "cb_kill");
  bt_recommended = Named(new QPushButton(QStringLiteral("Default"), post), "bt_recommended");
  p->addWidget(cb_rename, 0, 0);
  p->addWidget(eRename, 0, 1, 1, 2);
  p->addWidget(cb_move, 1, 0);
  p->addWidget(eMoveDir, 1, 1);
  p->addWidget(btBrowsSend, 1, 2);
  p->addWidget(cb_autocreate, 2, 0, 1, 3);
  p->addWidget(cb_kill, 3, 0, 1, 3);
  p->addWidget(bt_recommended, 4, 0);
  p->setRowStretch(5, 1);
  Pages->addTab(post, QStringLiteral("Post-processing"));
  AddDialogButtons(this, v, bOK, bCancel);

  connect(btBrowsOut, &QPushButton::clicked, this, [this] { BrowseFolderInto(this, eDir); });
  connect(btBrowsSend, &QPushButton::clicked, this, [this] { BrowseFolderInto(this, eMoveDir); });
  connect(bBrowseImportFolder, &QPushButton::clicked, this, [this] {
    TMailFolder *F = SelectFolder(RootUser(), this, fImportFolder, GetLngString(3185));
    if (F && F != fImportFolder) ShowImportFolder(F);
  });
  for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{cb_filemask, cb_nofilemask, cbSendFiles,
                                                                     cbImportMsgs, rbDoNothing, cb_rename, cb_move})
    connect(b, &QAbstractButton::toggled, this, [this] { UpdateStates(); });
  // The two skip options exclude each other.
  connect(cb_StopNotFound, &QCheckBox::toggled, this, [this](bool On) {
    if (On) cb_StopIfFound->setChecked(false);
  });
  connect(cb_StopIfFound, &QCheckBox::toggled, this, [this](bool On) {
    if (On) cb_StopNotFound->setChecked(false);
  });
  // Deleting goes with neither an extension nor a move.
  for (QCheckBox *b : {cb_rename, cb_move})
    connect(b, &QCheckBox::toggled, this, [this](bool On) {
      if (On) cb_kill->setChecked(false);
    });
  connect(cb_kill, &QCheckBox::toggled, this, [this](bool On) {
    if (On && (cb_rename->isChecked() || cb_move->isChecked())) cb_kill->setChecked(false);
  });
  connect(bt_recommended, &QPushButton::clicked, this, [this] {
    cb_rename->setChecked(true);
    cb_move->setChecked(true);
    cb_autocreate->setChecked(true);
    eRename->setText(QStringLiteral("sent"));
    eMoveDir->setText(QStringLiteral("\\sent"));
  });
  UpdateStates();
}

void TSendFileActSetup::UpdateStates() {
  eFileMask->setEnabled(cb_filemask->isChecked());
  eNoFileMask->setEnabled(cb_nofilemask->isChecked());
  const bool mail = cbSendFiles->isChecked();
  cbSeparatePerFile->setEnabled(mail);
  Pages->setTabEnabled(1, mail);
  eImportFolder->setEnabled(cbImportMsgs->isChecked());
  bBrowseImportFolder->setEnabled(cbImportMsgs->isChecked());
  eRename->setEnabled(cb_rename->isChecked());
  bt_recommended->setEnabled(cb_rename->isChecked());
  for (QWidget *w : std::initializer_list<QWidget *>{eMoveDir, btBrowsSend, cb_autocreate})
    w->setEnabled(cb_move->isChecked());
}

void TSendFileActSetup::ShowImportFolder(TMailFolder *F) {
  fImportFolder = F;
  eImportFolder->setText(F ? Q(F->FullUserNameSearchable()) : QString());
}

void TSendFileActSetup::Load(TSendFileAction &A) {
  eDir->setText(Q(A.BackedText(sfav::SearchDirW, sfav::SearchDir)));
  cb_filemask->setChecked(A.GetBool(sfav::UseFileMask));
  eFileMask->setText(Q(A.BackedText(sfav::FileMaskW, sfav::FileMask)));
  cb_nofilemask->setChecked(A.GetBool(sfav::UseExcludeFileMask));
  eNoFileMask->setText(Q(A.BackedText(sfav::ExcludeFileMaskW, sfav::ExcludeFileMask)));
  // A new action has none of its values yet: the dialog's own defaults stand.
  const bool stored = A.HasIndex(sfav::SubDir);
  if (stored) cbSubdir->setChecked(A.GetBool(sfav::SubDir));
  cbCheckExclusive->setChecked(A.GetBool(sfav::CheckExclusive));
  (A.GetBool(sfav::DoNothing) ? rbDoNothing : A.GetBool(sfav::Import) ? cbImportMsgs : cbSendFiles)->setChecked(true);
  TUser *root = RootUser();
  ShowImportFolder(root ? root->FindUniqueFolder(A.GetWStr(sfav::ImportFolder)) : nullptr);
  cbSeparatePerFile->setChecked(A.GetBool(sfav::SeparateSendFile));
  cb_StopNotFound->setChecked(A.GetBool(sfav::NotFoundStopNextAction));
  cb_StopIfFound->setChecked(A.GetBool(sfav::FoundStopNextAction));
  Mailing->Load(A);
  cbConnect->setChecked(A.GetBool(sfav::ConnectIfNeed));
  cbDisconnect->setChecked(A.GetBool(sfav::DisconnectAfter));
  cb_rename->setChecked(A.GetBool(sfav::RenameFile));
  eRename->setText(Q(A.BackedText(sfav::NameRenameFileW, sfav::NameRenameFile)));
  if (stored) {
    cb_move->setChecked(A.GetBool(sfav::MoveFile));
    cb_autocreate->setChecked(A.GetBool(sfav::AutoCreateDir));
  }
  eMoveDir->setText(Q(A.BackedText(sfav::DirMoveFileW, sfav::DirMoveFile)));
  cb_kill->setChecked(A.GetBool(sfav::KillFile));
  Pages->setCurrentIndex(0);
  UpdateStates();
}

void TSendFileActSetup::Store(TSendFileAction &A) {
  A.SetBackedText(sfav::SearchDirW, sfav::SearchDir, U(eDir->text()));
  A.SetBool(sfav::UseFileMask, cb_filemask->isChecked());
  A.SetBackedText(sfav::FileMaskW, sfav::FileMask, U(eFileMask->text()));
  A.SetBool(sfav::UseExcludeFileMask, cb_nofilemask->isChecked());
  A.SetBackedText(sfav::ExcludeFileMaskW, sfav::ExcludeFileMask, U(eNoFileMask->text()));
  A.SetBool(sfav::SubDir, cbSubdir->isChecked());
  A.SetBool(sfav::CheckExclusive, cbCheckExclusive->isChecked());
  A.SetBool(sfav::Import, cbImportMsgs->isChecked());
  A.SetWStr(sfav::ImportFolder, fImportFolder ? fImportFolder->UniqueNameW() : std::u16string());
  A.SetBool(sfav::DoNothing, rbDoNothing->isChecked());
  A.SetBool(sfav::SeparateSendFile, cbSeparatePerFile->isChecked());
  A.SetBool(sfav::NotFoundStopNextAction, cb_StopNotFound->isChecked());
  A.SetBool(sfav::FoundStopNextAction, cb_StopIfFound->isChecked());
  Mailing->Store(A);
  A.SetBool(sfav::ConnectIfNeed, cbConnect->isChecked());
  A.SetBool(sfav::DisconnectAfter, cbDisconnect->isChecked());
  A.SetBool(sfav::RenameFile, cb_rename->isChecked());
  A.SetBackedText(sfav::NameRenameFileW, sfav::NameRenameFile, U(eRename->text()));
  A.SetBool(sfav::MoveFile, cb_move->isChecked());
  A.SetBackedText(sfav::DirMoveFileW, sfav::DirMoveFile, U(eMoveDir->text()));
  A.SetBool(sfav::AutoCreateDir, cb_autocreate->isChecked());
  A.SetBool(sfav::KillFile, cb_kill->isChecked());
}

// ---- Create automatic reply

TAutoReplyEditor::TAutoReplyEditor(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Create automatic reply"));
  auto *v = new QVBoxLayout(this);
  auto *action = new QHBoxLayout;
  cbAction = ActionBox(this);
  action->addWidget(new QLabel(QStringLiteral("Action"), this));
  action->addWidget(cbAction, 1);
  v->addLayout(action);
  gbTpl = new TTemplateSourceBox(this);
  v->addWidget(gbTpl);
  cbAttachLinks = Named(new QCheckBox(QStringLiteral("&Attach linked documents"), this), "cbAttachLinks");
  cbAttachOriginal =
      Named(new QCheckBox(QStringLiteral("Attach the original &message as well"), this), "cbAttachOriginal");
  v->addWidget(cbAttachLinks);
  v->addWidget(cbAttachOriginal);
  AddDialogButtons(this, v, bOK, bCancel);
  connect(cbAttachLinks, &QCheckBox::toggled, cbAttachOriginal, &QCheckBox::setEnabled);
  cbAttachOriginal->setEnabled(false);
}

void TAutoReplyEditor::FillTemplates() {
  std::vector<std::pair<std::u16string, std::u16string>> rows;
  if (TUser *root = RootUser()) rows = QuickTemplateRows(*root, true, false);
  for (TUser *A : Accounts()) {
    if (!A || A == RootUser()) continue;
    const auto more = QuickTemplateRows(*A, true, true);
    rows.insert(rows.end(), more.begin(), more.end());
  }
  gbTpl->SetQuickTemplates(rows, u"");
  // No row is chosen on opening: OK then keeps the stored handle.
  gbTpl->cbQT->setCurrentIndex(-1);
}

void TAutoReplyEditor::Load(TReplyMsgAction &A) {
  LoadAction(cbAction, A);
  gbTpl->Load(A, ActionTemplateText(A, nmav::TemplateW));
  FillTemplates();
  cbAttachLinks->setChecked(A.GetBool(nmav::AttachLinks));
  cbAttachOriginal->setChecked(A.GetBool(rmav::AttachOriginal));
  cbAttachOriginal->setEnabled(cbAttachLinks->isChecked());
}

void TAutoReplyEditor::Store(TReplyMsgAction &A) {
  A.SetInt(nmav::Action, cbAction->currentIndex());
  gbTpl->Store(A);
  A.SetWStr(nmav::TemplateW, gbTpl->Text);
  A.SetWStr(nmav::Template, gbTpl->Text);
  A.SetBool(nmav::AttachLinks, cbAttachLinks->isChecked());
  A.SetBool(rmav::AttachOriginal, cbAttachOriginal->isChecked());
}

// ---- Open Links

TOpenLinksActSetup::TOpenLinksActSetup(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Open Links"));
  auto *v = new QVBoxLayout(this);
  cbConfirmNotify = Named(new QCheckBox(QStringLiteral("Start this action only when notification is confirmed"), this),
                          "cbConfirmNotify");
  v->addWidget(cbConfirmNotify);
  auto *folders = new QHBoxLayout;
  cbOtherFolders = Named(
      new QCheckBox(QStringLiteral("Search a message in other folders in case it is moved"), this), "cbOtherFolders");
  bFolders = Named(new QPushButton(QStringLiteral("Folders"), this), "bFolders");
  folders->addWidget(cbOtherFolders, 1);
  folders->addWidget(bFolders);
  v->addLayout(folders);
  cbOpenFilter = Named(
      new QCheckBox(QStringLiteral("Open the message only if it complies with the following conditions"), this),
      "cbOpenFilter");
  v->addWidget(cbOpenFilter);
  gbFilter = Named(new QGroupBox(QStringLiteral("Message is"), this), "gbFilter");
  auto *g = new QGridLayout(gbFilter);
  auto box = [this](const char *Caption, const char *Name) {
    return Named(new QCheckBox(QString::fromUtf8(Caption), gbFilter), Name);
  };
  cbReplied = box("Replied", "cbReplied");
  cbNotReplied = box("Not Replied", "cbNotReplied");
  cbForwarded = box("Forwarded", "cbForwarded");
  cbNotForwarded = box("Not Forwarded", "cbNotForwarded");
  cbFlagged = box("Flagged", "cbFlagged");
  cbNotFlagged = box("Not Flagged", "cbNotFlagged");
  cbRead = box("Read", "cbRead");
  cbUnread = box("Unread", "cbUnread");
  cbOfColor = box("Belonging to any of marked Colour Groups below", "cbOfColor");
  cbNotOfColor = box("Not of any marked Colour Group below", "cbNotOfColor");
  QCheckBox *pairs[5][2] = {{cbReplied, cbNotReplied}, {cbForwarded, cbNotForwarded}, {cbFlagged, cbNotFlagged},
                            {cbRead, cbUnread},         {cbOfColor, cbNotOfColor}};
  for (int i = 0; i < 5; ++i) {
    g->addWidget(pairs[i][0], i, 0);
    g->addWidget(pairs[i][1], i, 1);
    QCheckBox *a = pairs[i][0], *b = pairs[i][1];
    // Checking one box of a pair unchecks the other.
    connect(a, &QCheckBox::toggled, this, [this, b](bool On) {
      if (On) b->setChecked(false);
      UpdateStates();
    });
    connect(b, &QCheckBox::toggled, this, [this, a](bool On) {
      if (On) a->setChecked(false);
      UpdateStates();
    });
  }
  cblColors = Named(new QListWidget(gbFilter), "cblColors");
  g->addWidget(cblColors, 5, 0, 1, 2);
  v->addWidget(gbFilter);
  AddDialogButtons(this, v, bOK, bCancel);
  connect(cbOtherFolders, &QCheckBox::toggled, this, [this] { UpdateStates(); });
  connect(cbOpenFilter, &QCheckBox::toggled, this, [this] { UpdateStates(); });
  connect(bFolders, &QPushButton::clicked, this, [this] { ChooseFolders(); });
  UpdateStates();
}

void TOpenLinksActSetup::UpdateStates() {
  bFolders->setEnabled(cbOtherFolders->isChecked());
  gbFilter->setEnabled(cbOpenFilter->isChecked());
  cblColors->setEnabled(cbOpenFilter->isChecked() && (cbOfColor->isChecked() || cbNotOfColor->isChecked()));
}

void TOpenLinksActSetup::ChooseFolders() {
  TUser *root = RootUser();
  if (!root) return;
  std::vector<TMailFolder *> checked;
  for (const std::u16string &line : SplitLinesW(Folders))
    if (TMailFolder *F = TrimW(line).empty() ? nullptr : root->FindFolder(TrimW(line))) checked.push_back(F);
  TMailFolder *first = checked.empty() ? nullptr : checked.front();
  std::vector<TMailFolder *> chosen = checked;
  bool accepted = false;
  bool copy = false, subfolders = false;
  ExecFolderSelector(root, this, first, nullptr, copy, subfolders, 0, &chosen, GetLngString(2288), &accepted);
  if (!accepted) return;
  std::u16string text;
  for (TMailFolder *F : chosen)
    if (F) text += F->FullUserNameSearchable() + u"\r\n";
  Folders = text;
}

void TOpenLinksActSetup::Load(TOpenLinkAction &A) {
  cbConfirmNotify->setChecked(A.GetBool(taConfirmNotify));
  cbOtherFolders->setChecked(A.GetBool(olav::SearchFolders));
  Folders = A.GetWStr(olav::OtherFolders);
  cbOpenFilter->setChecked(A.GetBool(olav::Filter));
  const std::pair<std::int32_t, std::pair<QCheckBox *, QCheckBox *>> pairs[] = {
      {olav::Replied, {cbReplied, cbNotReplied}}, {olav::Forwarded, {cbForwarded, cbNotForwarded}},
      {olav::Flagged, {cbFlagged, cbNotFlagged}}, {olav::Read, {cbRead, cbUnread}},
      {olav::Colour, {cbOfColor, cbNotOfColor}}};
  for (const auto &[value, boxes] : pairs) {
    boxes.first->setChecked(A.GetInt(value) == 1);
    boxes.second->setChecked(A.GetInt(value) == 2);
  }
  // Every named group but the default one, once; the listed ones checked.
  std::vector<std::uint32_t> listed;
  for (const std::u16string &line : SplitLinesW(A.GetWStr(olav::ColourGroups))) {
    const std::u16string t = TrimW(line);
    if (t.empty() || t.find_first_not_of(u"0123456789") != std::u16string::npos || t.size() > 10) continue;
    listed.push_back(FindColorGroupOrDefault(static_cast<std::uint32_t>(std::stoul(Utf16ToUtf8(t)))).ID());
  }
  cblColors->clear();
  const TColorGroupList &groups = CurrentColorGroups();
  std::vector<std::u16string> names;
  for (int i = 1; i < groups.Count(); ++i) {
    const std::u16string name = groups.GetName(i);
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(name);
    auto *item = new QListWidgetItem(Q(name), cblColors);
    item->setData(Qt::UserRole, static_cast<qulonglong>(groups.GetID(i)));
    const bool on = std::find(listed.begin(), listed.end(), groups.GetID(i)) != listed.end();
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  UpdateStates();
}

void TOpenLinksActSetup::Store(TOpenLinkAction &A) {
  A.SetBool(taConfirmNotify, cbConfirmNotify->isChecked());
  A.SetBool(olav::SearchFolders, cbOtherFolders->isChecked());
  A.SetWStr(olav::OtherFolders, Folders);
  A.SetBool(olav::Filter, cbOpenFilter->isChecked());
  const std::pair<std::int32_t, std::pair<QCheckBox *, QCheckBox *>> pairs[] = {
      {olav::Replied, {cbReplied, cbNotReplied}}, {olav::Forwarded, {cbForwarded, cbNotForwarded}},
      {olav::Flagged, {cbFlagged, cbNotFlagged}}, {olav::Read, {cbRead, cbUnread}},
      {olav::Colour, {cbOfColor, cbNotOfColor}}};
  for (const auto &[value, boxes] : pairs)
    A.SetInt(value, boxes.first->isChecked() ? 1 : boxes.second->isChecked() ? 2 : 0);
  std::u16string ids;
  for (int i = 0; i < cblColors->count(); ++i)
    if (cblColors->item(i)->checkState() == Qt::Checked)
      ids += Utf8ToUtf16(std::to_string(cblColors->item(i)->data(Qt::UserRole).toULongLong())) + u"\r\n";
  A.SetWStr(olav::ColourGroups, ids);
}

void InstallOpenLinkColourGroups() { TOpenLinkAction::ColourGroupHook() = StoredMessageColourGroup; }

namespace {

TStartupRegistration gInstallOpenLinkColourGroups(InstallOpenLinkColourGroups, slmAppCreated, 434,
                                                  u"InstallOpenLinkColourGroups");

// The actions' Edit opens these dialogs from the program's start on.
const bool gSetupsWired = [] {
  TCheckMailAction::EditHook() = [](TObject *, TCheckMailAction &A) { return RunSetup<TCheckSendActSetup>(A); };
  TNewMsgAction::EditHook() = [](TObject *, TNewMsgAction &A) { return RunSetup<TMsgCreateActSetup>(A); };
  TReplyMsgAction::EditHook() = [](TObject *, TReplyMsgAction &A) { return RunSetup<TAutoReplyEditor>(A); };
  TSendFileAction::EditHook() = [](TObject *, TSendFileAction &A) { return RunSetup<TSendFileActSetup>(A); };
  TOpenLinkAction::EditHook() = [](TObject *, TOpenLinkAction &A) { return RunSetup<TOpenLinksActSetup>(A); };
  return true;
}();

}  // namespace
