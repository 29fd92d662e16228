/*
 * Asks how several messages are to be forwarded and turns the answer into one flag value. The
 * constructor lays out the mode buttons, the address row and the delivery list, ModeClicked sets
 * the address row's enabled state from cbSingle, and accept computes the flags and stores the
 * address in the history before the dialog closes. AskMultiForward wraps this in a modal call and
 * hands out address and flags after OK.
 */
#include "dialogs/ui/multi_forwarder.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/text_utils.h"
#include "widgets/ui/history_combo.h"

namespace {
constexpr char16_t kHistoryId[] = u"FwdAddr";
}  // namespace

// The function object is allocated once and never freed, so the returned reference stays valid
// even while other static objects are being destroyed.
std::function<bool(TUser *U, std::u16string &Text, QWidget *Owner)> &MultiForwardAddressPicker() {
  static auto *picker = new std::function<bool(TUser *, std::u16string &, QWidget *)>();
  return *picker;
}

TMultiForwarder::TMultiForwarder(TUser *U, TInputHistory *History, QWidget *Owner)
    : QDialog(Owner), fUser(U), fHistory(History) {
  setWindowTitle(tr("Forward of multiple messages"));
  auto *Group = new QGroupBox(tr("Editor Mode"));
  auto *G = new QGridLayout(Group);
  cbSeparate = new QRadioButton(tr("Open &separate editor windows"));
  rbForwardMIME = new QRadioButton(tr("&Forward as attachments (MIME)"));
  cbSingle = new QRadioButton(tr("&Address all messages to the address(es) below:"));
  cbSeparate->setChecked(true);
  eAddr = new QComboBox;
  eAddr->setEditable(true);
  eAddr->setInsertPolicy(QComboBox::NoInsert);
  bBrowse = new QPushButton(tr("&Browse..."));
  lbDelivery = new QLabel(tr("&Delivery method:"));
  cbDelivery = new QComboBox;
  // The row order has to match TMultiFwdDelivery, because accept casts the current index straight
  // to that type.
  cbDelivery->addItems({tr("Send immediately"), tr("Queue in Outbox"), tr("Save as Drafts")});
  lbDelivery->setBuddy(cbDelivery);
  G->addWidget(cbSeparate, 0, 0, 1, 3);
  G->addWidget(rbForwardMIME, 1, 0, 1, 3);
  G->addWidget(cbSingle, 2, 0, 1, 3);
  G->addWidget(eAddr, 3, 0, 1, 2);
  G->addWidget(bBrowse, 3, 2);
  G->addWidget(lbDelivery, 4, 0);
  G->addWidget(cbDelivery, 4, 1, 1, 2);
  G->setColumnStretch(1, 1);
  for (QWidget *W : {static_cast<QWidget *>(eAddr), static_cast<QWidget *>(bBrowse),
                     static_cast<QWidget *>(lbDelivery), static_cast<QWidget *>(cbDelivery)})
    W->setEnabled(false);
  cbDelivery->setCurrentIndex(DefaultMultiFwdDelivery(U));

  bOK = new QPushButton(tr("&OK"));
  bOK->setDefault(true);
  bCancel = new QPushButton(tr("Cancel"));
  auto *Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(bOK);
  Buttons->addWidget(bCancel);
  auto *Main = new QVBoxLayout(this);
  Main->addWidget(Group);
  Main->addLayout(Buttons);

  InputHistoryFill(eAddr, fHistory, kHistoryId);
  // Filling an editable combo box can put its first item into the text, so the text is emptied
  // after the fill and the dialog opens without an address.
  eAddr->setEditText(QString());
  BindInputHistoryKeys(eAddr, fHistory, kHistoryId);
  connect(cbSeparate, &QRadioButton::clicked, this, [this] { ModeClicked(); });
  connect(cbSingle, &QRadioButton::clicked, this, [this] { ModeClicked(); });
  connect(bBrowse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  connect(bOK, &QPushButton::clicked, this, [this] { accept(); });
  connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TMultiForwarder::ModeClicked() {
  const bool Single = cbSingle->isChecked();
  for (QWidget *W : {static_cast<QWidget *>(eAddr), static_cast<QWidget *>(bBrowse),
                     static_cast<QWidget *>(lbDelivery), static_cast<QWidget *>(cbDelivery)})
    W->setEnabled(Single);
  eAddr->setFocus(Qt::OtherFocusReason);
}

std::u16string TMultiForwarder::Address() const { return TrimSpacesW(eAddr->currentText().toStdU16String()); }

void TMultiForwarder::SetAddress(const std::u16string &A) { eAddr->setEditText(QString::fromStdU16String(A)); }

void TMultiForwarder::BrowseClick() {
  // The picker works on a copy, so a cancelled pick leaves the field as it was. An unset picker is
  // tested first, since calling an empty std::function throws.
  std::u16string Text = eAddr->currentText().toStdU16String();
  auto &Picker = MultiForwardAddressPicker();
  if (!Picker || !Picker(fUser, Text, this)) return;
  SetAddress(Text);
  if (eAddr->lineEdit()) eAddr->lineEdit()->selectAll();
}

void TMultiForwarder::accept() {
  const TMultiFwdMode Mode = rbForwardMIME->isChecked() ? mfmMime : cbSeparate->isChecked() ? mfmSeparate : mfmAddress;
  // The delivery index is read in each mode, even while its list is disabled, so the account's
  // default delivery also counts for separate editors and attachments.
  fFlags = MultiForwardFlags(Mode, static_cast<TMultiFwdDelivery>(cbDelivery->currentIndex()));
  // The trimmed text goes back into the field first, because the history takes its entry from the
  // combo box.
  SetAddress(Address());
  InputHistoryStoreResult(eAddr, fHistory, kHistoryId);
  QDialog::accept();
}

int AskMultiForward(TUser *U, std::u16string &Address, TInputHistory *History, QWidget *Owner) {
  TMultiForwarder D(U, History, Owner);
  // On cancel the caller's Address is left untouched.
  if (D.exec() != QDialog::Accepted) return 0;
  Address = D.Address();
  return D.Flags();
}
