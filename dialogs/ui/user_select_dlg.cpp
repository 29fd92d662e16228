/*
 * Lets the user pick one account from a list and gives it back through the account dialogs'
 * services. The start-up step puts a function there that builds the dialog, sets the mailto offer
 * and runs it. The entries of fAccounts match the rows of the combo box, so a row number leads
 * straight to its account. U stays null until accept has got past the password check.
 */
#include "dialogs/ui/user_select_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/startup_mgr.h"
#include "dialogs/account_choice.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/account_dialogs.h"

TUserSelectDlg::TUserSelectDlg(TUser *Preselected, QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("UserSelectDlg"));
  setWindowTitle(QStringLiteral("Select the Account"));
  auto *outer = new QVBoxLayout(this);
  auto *form = new QFormLayout();
  outer->addLayout(form);
  eUser = new QComboBox(this);
  eUser->setObjectName(QStringLiteral("eUser"));
  for (TUser *A : UsersList())
    if (A) {
      fAccounts.push_back(A);
      eUser->addItem(QString::fromStdU16String(A->Name()));
      // The row just added is the last one, hence count minus 1. With no match the combo box keeps
      // its first row.
      if (A == Preselected) eUser->setCurrentIndex(eUser->count() - 1);
    }
  auto *label = new QLabel(QStringLiteral("&Account:"), this);
  label->setBuddy(eUser);
  form->addRow(label, eUser);
  cbDefMailto = new QCheckBox(QStringLiteral("Always use this account for handling the mailto URLs"), this);
  cbDefMailto->setObjectName(QStringLiteral("cbDefMailto"));
  cbDefMailto->hide();
  outer->addWidget(cbDefMailto);
  // Connected after the list is filled, so filling it does not call AccountChanged; OfferMailTo
  // calls it for the row shown at first.
  connect(eUser, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { AccountChanged(); });
  auto *buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  outer->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TUserSelectDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TUserSelectDlg::reject);
}

void TUserSelectDlg::OfferMailTo(bool Offer) {
  fOfferMailTo = Offer;
  cbDefMailto->setVisible(Offer);
  AccountChanged();
  adjustSize();
}

void TUserSelectDlg::AccountChanged() {
  // The box tells whether the account chosen handles "mailto" links now.
  const int i = eUser->currentIndex();
  if (!fOfferMailTo || i < 0 || i >= static_cast<int>(fAccounts.size())) return;
  cbDefMailto->setChecked(TAccountSettings(*fAccounts[static_cast<std::size_t>(i)]).Get_DefMailTo());
}

void TUserSelectDlg::accept() {
  const int i = eUser->currentIndex();
  // With an empty list the index is -1, and OK leaves the dialog open.
  if (i < 0 || i >= static_cast<int>(fAccounts.size())) return;
  TUser *chosen = fAccounts[static_cast<std::size_t>(i)];
  // The store is always encrypted, so the dialog has no password field of
  // its own: an account closed in this run asks for its password itself.
  if (!chosen->OKPassword()) {
    if (!chosen->CheckSinglePassword(0, false)) {
      WarningBox(GetLngString(272));
      // U is not set yet, so a wrong password leaves no account chosen and the user can try again.
      return;
    }
    chosen->SetOKPassword(true);
  }
  U = chosen;
  // An unticked box changes nothing: it does not take the mailto links away from an account that
  // has them.
  if (fOfferMailTo && cbDefMailto->isChecked()) MakeMailtoAccount(*chosen);
  TBasicForm::accept();
}

void InstallUserSelectDlg() {
  // U goes in as the preselected account and comes out as the chosen one; after Cancel it keeps
  // its value.
  AccountDialogServices().UserSelectDlg = [](TUser *&U, bool OfferMailTo) {
    TUserSelectDlg dialog(U, QApplication::activeWindow());
    dialog.AfterConstruction();
    dialog.OfferMailTo(OfferMailTo);
    if (dialog.exec() != QDialog::Accepted || !dialog.U) return false;
    U = dialog.U;
    return true;
  };
}

namespace {
TStartupRegistration gInstallUserSelectDlg(InstallUserSelectDlg, slmAppCreated, 3, u"InstallUserSelectDlg");
}  // namespace
