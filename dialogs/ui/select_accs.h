#pragma once
// "Select accounts": a check list of the accounts whose password has been
// given, with "Select all" and "Deselect all"; the chosen accounts are named
// one a line, or "*" for every one. It answers the model's account choice
// of several accounts (the analysis accounts of the preferences).

#include "widgets/ui/basic_form.h"

#include <string>
#include <vector>

class QListWidget;
class QPushButton;
class TUser;

class TSelectAccs : public TBasicForm {
  Q_OBJECT
public:
  // AccsWstr: "*" for all, or names one a line; NoSelAccsWstr: names to
  // leave unticked when AccsWstr is empty.
  TSelectAccs(const std::u16string &AccsWstr, const std::u16string &NoSelAccsWstr, QWidget *Owner = nullptr);
  QListWidget *lAccounts = nullptr;
  QPushButton *bSelectAll = nullptr, *bUnselectAll = nullptr;
  // The ticked accounts' names separated by CR LF, or "*" when every one is
  // ticked and AllowStar is set.
  std::u16string GetSelectedAccs(bool AllowStar) const;
  std::u16string GetNotSelAccs() const;
  // The answer OK leaves ("*" allowed).
  std::u16string AccsWstr;
  void accept() override;

private:
  std::vector<bool> Ticks() const;
  void TickAll(bool Tick);
  std::vector<TUser *> fAccounts;
};

// Shows the account dialogs' choice of several accounts in this window (start-up step).
void InstallSelectAccs();
