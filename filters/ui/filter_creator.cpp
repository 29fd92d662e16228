/*
 * Builds the dialog that makes a mail filter from one message. The constructor lays out the
 * controls and wires them to UpdateStates, SetData then fills them from the message and sets the
 * account, and OK or Edit runs Finish, which calls CreateFilter. That method turns the controls
 * into a TQuickFilter and hands it to StoreQuickFilter. Without a successful SetData there is no
 * account, and no filter is made.
 */
#include "filters/ui/filter_creator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "filters/rules/filter_storage.h"
#include "filters/rules/message_filters.h"
#include "filters/rules/filter_actions.h"
#include "filters/rules/quick_filters.h"
#include "filters/ui/sorting_office.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/message_record.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Adds the trimmed text unless it is blank or already listed. The search is exact and minds case,
// so Bob and bob would both be kept.
void AddChoice(QComboBox *Box, const std::u16string &S) {
  const QString t = Q(S).trimmed();
  if (!t.isEmpty() && Box->findText(t) < 0) Box->addItem(t);
}

}  // namespace

TFilterCreator::TFilterCreator(QWidget *Parent) : QDialog(Parent) {
  setWindowTitle(tr("Create Mail Filter"));
  // The sorting office opens on the account and selects the new filter.
  OpenEditor = [](TUser *AUser, TMessageFilter *AFilter) {
    if (TActionEditor *e = OpenSortingOffice(AUser); e && AFilter) e->SelectFilter(AFilter->GetUID());
  };
  auto *top = new QVBoxLayout(this);
  auto *nameRow = new QHBoxLayout();
  nameRow->addWidget(new QLabel(tr("&Name:"), this));
  cbName = new QComboBox(this);
  cbName->setEditable(true);
  nameRow->addWidget(cbName, 1);
  top->addLayout(nameRow);

  auto *use = new QGroupBox(tr("&Use for"), this);
  auto *useLayout = new QHBoxLayout(use);
  // The order matters: CreateFilter takes the position plus one as the filter set number, so
  // incoming mail is 1 and replied messages are 4.
  const char *uses[4] = {"Incoming mail", "Outgoing mail", "Read messages", "Replied messages"};
  for (int i = 0; i < 4; ++i) {
    fUseFor[i] = new QRadioButton(tr(uses[i]), use);
    useLayout->addWidget(fUseFor[i]);
  }
  // Radio buttons with the same parent exclude each other, so one use is chosen from here on.
  fUseFor[0]->setChecked(true);
  top->addWidget(use);

  auto *detect = new QGroupBox(tr("Detect by"), this);
  auto *d = new QGridLayout(detect);
  cbSender = new QCheckBox(tr("&Sender:"), detect);
  cbSender->setChecked(true);
  eSender = new QComboBox(detect);
  eSender->setEditable(true);
  cbSubject = new QCheckBox(tr("Su&bject:"), detect);
  eSubject = new QLineEdit(detect);
  cbRecipient = new QCheckBox(tr("&Recipient:"), detect);
  eRecipient = new QComboBox(detect);
  eRecipient->setEditable(true);
  d->addWidget(cbSender, 0, 0);
  d->addWidget(eSender, 0, 1);
  d->addWidget(cbSubject, 1, 0);
  d->addWidget(eSubject, 1, 1);
  d->addWidget(cbRecipient, 2, 0);
  d->addWidget(eRecipient, 2, 1);
  d->setColumnStretch(1, 1);
  top->addWidget(detect);
  cbOverride = new QCheckBox(tr("O&verride existing filters"), this);
  cbCommon = new QCheckBox(tr("Create &Common Filter"), this);
  top->addWidget(cbOverride);
  top->addWidget(cbCommon);

  auto *actions = new QGroupBox(tr("Actions"), this);
  auto *a = new QGridLayout(actions);
  cbMove = new QCheckBox(tr("&Move to"), actions);
  cbMove->setChecked(true);
  eFolder = new QLineEdit(actions);
  bBrowse = new QPushButton(tr("Bro&wse..."), actions);
  a->addWidget(cbMove, 0, 0);
  a->addWidget(eFolder, 0, 1);
  a->addWidget(bBrowse, 0, 2);
  cbFlag = new QCheckBox(tr("&Flag"), actions);
  cbUnflag = new QCheckBox(tr("&Unflag"), actions);
  cbPark = new QCheckBox(tr("&Park"), actions);
  cbUnpark = new QCheckBox(tr("Unpar&k"), actions);
  a->addWidget(cbFlag, 1, 0);
  a->addWidget(cbUnflag, 1, 1);
  a->addWidget(cbPark, 2, 0);
  a->addWidget(cbUnpark, 2, 1);
  cbColour = new QCheckBox(tr("Assign &Colour group to"), actions);
  cbColourGroup = new QComboBox(actions);
  a->addWidget(cbColour, 3, 0);
  a->addWidget(cbColourGroup, 3, 1, 1, 2);
  a->addWidget(new QLabel(tr("(for more options click the Edit button)"), actions), 4, 0, 1, 3);
  a->setColumnStretch(1, 1);
  top->addWidget(actions);
  // Groups are offered once a message fills the dialog.
  cbColour->setEnabled(false);

  auto *buttons = new QHBoxLayout();
  buttons->addStretch(1);
  bOK = new QPushButton(tr("&OK"), this);
  bEdit = new QPushButton(tr("&Edit"), this);
  bCancel = new QPushButton(tr("Cancel"), this);
  bHelp = new QPushButton(tr("Help"), this);
  for (auto *b : {bOK, bEdit, bCancel, bHelp}) buttons->addWidget(b);
  top->addLayout(buttons);

  for (QCheckBox *b : {cbSender, cbSubject, cbRecipient, cbMove, cbColour})
    connect(b, &QCheckBox::toggled, this, [this] { UpdateStates(); });
  // Flag and unflag, park and unpark exclude each other.
  auto exclusive = [this](QCheckBox *A, QCheckBox *B) {
    // Reacts to switching on only. Clearing B fires its own toggled signal with false, which does
    // nothing here, so the paired connections cannot loop, and both boxes may be off.
    connect(A, &QCheckBox::toggled, this, [B](bool On) {
      if (On) B->setChecked(false);
    });
  };
  exclusive(cbFlag, cbUnflag);
  exclusive(cbUnflag, cbFlag);
  exclusive(cbPark, cbUnpark);
  exclusive(cbUnpark, cbPark);
  // Text set by code fires this too, so the folder that SetData or Browse fills in also updates
  // the buttons.
  connect(eFolder, &QLineEdit::textChanged, this, [this] { UpdateStates(); });
  connect(bBrowse, &QPushButton::clicked, this, [this] {
    // CurUser is set by SetData, so until then the button does nothing, just as when no chooser is
    // given.
    if (!ChooseFolder || !CurUser) return;
    if (TMailFolder *f = ChooseFolder(CurUser)) {
      // Without the account part when the folder is the account's own.
      eFolder->setText(Q(f->User == CurUser ? f->FullNameSearchable() : f->FullUserNameSearchable()));
    }
  });
  connect(bOK, &QPushButton::clicked, this, [this] { Finish(false); });
  connect(bEdit, &QPushButton::clicked, this, [this] { Finish(true); });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Comes last because it touches controls from every part of the dialog, the buttons included.
  UpdateStates();
}

// Works out the states from the current checks and texts alone, so it can be called after any
// change and in any order.
void TFilterCreator::UpdateStates() {
  eSender->setEnabled(cbSender->isChecked());
  eSubject->setEnabled(cbSubject->isChecked());
  eRecipient->setEnabled(cbRecipient->isChecked());
  eFolder->setEnabled(cbMove->isChecked());
  bBrowse->setEnabled(cbMove->isChecked());
  cbColourGroup->setEnabled(cbColour->isChecked());
  const bool folder = !eFolder->text().trimmed().isEmpty();
  bOK->setEnabled(folder);
  bEdit->setEnabled(folder);
}

// Leaves the dialog as it was when there is no message or the message has no folder, since the
// account is taken from that folder.
void TFilterCreator::SetData(TMailMessage *M, const std::u16string &AFromList, const std::u16string &AToList) {
  if (!M || !M->Folder) return;
  CurFolder = M->Folder;
  CurUser = CurFolder->User;
  const std::u16string fromName = M->FromName(), fromAddr = M->FromAddrW();
  const std::u16string toName = M->ToNameW(), toAddr = M->ToAddrW();
  AddChoice(cbName, fromName);
  AddChoice(cbName, M->SubjW());
  AddChoice(cbName, toName);
  cbName->setEditText(Q(fromName));
  if (!fromName.empty()) AddChoice(eSender, fromName);
  AddChoice(eSender, AFromList);
  AddChoice(eSender, fromAddr);
  // The lists offer names as well, but the text starts as the address. setEditText changes the
  // shown text without adding or choosing an item.
  eSender->setEditText(Q(fromAddr));
  eSubject->setText(Q(M->CutResSubj()));
  // Suggests a folder named after the sender. CreateFilter makes that folder if it does not exist
  // and moving stays checked.
  eFolder->setText(Q(fromName));
  AddChoice(eRecipient, toName);
  AddChoice(eRecipient, AToList);
  AddChoice(eRecipient, toAddr);
  eRecipient->setEditText(Q(toAddr));
  // The colour groups, the default one first (a blank when it has no name).
  cbColourGroup->clear();
  std::vector<TColourGroupEntry> groups;
  // With no hook set the list stays empty, and the colour check box is then disabled below.
  if (ColourGroupListHook()) groups = ColourGroupListHook()();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const std::u16string &name = groups[i].Name;
    // The id travels as the item's data, so CreateFilter can read it without going back to the
    // list.
    cbColourGroup->addItem(Q(i == 0 && name.empty() ? u" " : name), static_cast<qulonglong>(groups[i].Id));
  }
  if (!groups.empty()) cbColourGroup->setCurrentIndex(0);
  cbColour->setEnabled(!groups.empty());
  UpdateStates();
}

// Does its work once: Closed is set on the first call, and later calls return the stored result
// without making a second filter or folder.
TMessageFilter *TFilterCreator::CreateFilter() {
  if (Closed) return fCreated;
  Closed = true;
  if (!CurUser) return nullptr;
  bool existed = false;
  const std::u16string path = eFolder->text().trimmed().toStdU16String();
  if (cbMove->isChecked() && !path.empty()) {
    // Looks for an existing folder first, with the path as typed. If there is none, it makes one
    // in the current account, adding the leading backslash when it is missing: Bob becomes \Bob.
    fTarget = FindFolderByPath(path, CurUser);
    if (!fTarget) {
      std::u16string own = path;
      if (own.front() != u'\\') own = u"\\" + own;
      fTarget = FindOrMakeFolderPath(*CurUser, own, existed);
    }
  }
  // A common filter belongs to the root user, or to the current account when there is no root
  // user. The folder was still looked up from the current account.
  TUser *owner = cbCommon->isChecked() && RootUser() ? RootUser() : CurUser;
  TQuickFilter q;
  q.Name = cbName->currentText().trimmed().toStdU16String();
  if (cbSender->isChecked()) q.Conditions.push_back({qcfSender, eSender->currentText().toStdU16String()});
  if (cbSubject->isChecked()) q.Conditions.push_back({qcfSubject, eSubject->text().toStdU16String()});
  if (cbRecipient->isChecked()) q.Conditions.push_back({qcfRecipient, eRecipient->currentText().toStdU16String()});
  // The name includes the account, because a common filter is not stored under the account that
  // owns the folder.
  if (fTarget) q.MoveFolder = fTarget->FullUserNameSearchable();
  q.Flag = cbFlag->isChecked();
  q.Unflag = cbUnflag->isChecked();
  q.Park = cbPark->isChecked();
  q.Unpark = cbUnpark->isChecked();
  // An empty group list has the index -1 and no id to read.
  if (cbColour->isChecked() && cbColourGroup->currentIndex() >= 0) {
    q.SetColour = true;
    q.ColourGroup = static_cast<std::uint32_t>(cbColourGroup->currentData().toULongLong());
  }
  int set = 1;
  for (int i = 0; i < 4; ++i)
    if (fUseFor[i]->isChecked()) set = i + 1;
  fCreated = StoreQuickFilter(*owner, q, set, cbOverride->isChecked());
  // Sets 3 and 4 are read and replied messages. The source is added after the filter has been
  // stored, so the store is told of the change through UpdateItem, and it is the owner's store,
  // where the filter was put.
  if (fCreated && set >= 3 && CurUser->Folders) {
    // Read and replied messages are looked for in the whole folder tree.
    fCreated->SetSourceFolders(1, {CurUser->Folders});
    if (TFilterStorage *store = AccountFilterStore(*owner)) store->UpdateItem(fCreated);
  }
  return fCreated;
}

// The editor opens on the same owner that CreateFilter chose, so the two expressions must stay
// alike. The dialog is accepted even when no filter was made.
void TFilterCreator::Finish(bool Edit) {
  TMessageFilter *f = CreateFilter();
  if (Edit && f && OpenEditor) OpenEditor(cbCommon->isChecked() && RootUser() ? RootUser() : CurUser, f);
  accept();
}
