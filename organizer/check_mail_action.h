#pragma once
// The scheduler action "Send/Check mail": when its event fires it asks the
// main window to check for new mail, send the queued messages, or both, for
// the accounts it names.

#include <functional>
#include <string>
#include <vector>

#include "organizer/time_actions.h"

class TUser;

// The action's values.
namespace cmav {
constexpr std::int32_t Users = 3;  // the account list text
constexpr std::int32_t Check = 4;
constexpr std::int32_t Send = 5;
constexpr std::int32_t AutoConnect = 6;
constexpr std::int32_t AutoDisconnect = 7;
}  // namespace cmav

class TCheckMailAction : public TTimeAction {
public:
  const char *ClassName() const override { return "TCheckMailAction"; }
  std::u16string GetNameW() const override;
  int ID() const override { return 2; }
  void Init() override;
  // The setup dialog (EditHook); false when it is not there or was cancelled.
  bool Edit(TObject *AOwner) override;
  // Posts the request for the accounts that still exist; nothing when none does.
  void Execute(bool &Stop) override;
  TTPropertyArray PropertyIndex() override;

  // The setup dialog over the action; organizer/ui fills it.
  static std::function<bool(TObject *Owner, TCheckMailAction &Action)> &EditHook();
};

// The account list text: names joined by "|", a "\" before every "\" and "|"
// inside a name. Reading it, a "\" makes the next character literal; names
// are trimmed and empty ones skipped.
std::u16string AccountListText(const std::vector<std::u16string> &Names);
std::vector<std::u16string> ParseAccountListText(const std::u16string &Text);
// The accounts of the list that exist, in the text's order (under the accounts list's lock).
std::vector<TUser *> AccountsOfListText(const std::u16string &Text);
