#pragma once
// "Select the Account": one account out of the accounts list, for a new
// folder or message that needs one when none is current. An account whose
// password has not been given in this run is chosen only after its own
// password check. Offered, "Always use this account for handling the mailto
// URLs" shows ticked for the account that handles them now, and OK with it
// ticked makes the chosen account that one.

#include "widgets/ui/basic_form.h"

#include <vector>

class QCheckBox;
class QComboBox;
class TUser;

class TUserSelectDlg : public TBasicForm {
  Q_OBJECT
public:
  // Preselected: the account chosen at first (the first one when it is not listed).
  explicit TUserSelectDlg(TUser *Preselected, QWidget *Owner = nullptr);
  QComboBox *eUser = nullptr;
  QCheckBox *cbDefMailto = nullptr;
  // Shows or hides the mail-to choice.
  void OfferMailTo(bool Offer);
  // The chosen account after OK.
  TUser *U = nullptr;
  // OK: the chosen account, once its password has been given; otherwise the dialog stays.
  void accept() override;

private:
  void AccountChanged();
  std::vector<TUser *> fAccounts;
  bool fOfferMailTo = false;
};

// Fills the account dialogs' choice of one account (start-up step).
void InstallUserSelectDlg();
