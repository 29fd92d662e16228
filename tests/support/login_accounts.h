// A login account for tests that records what the start-up login did to it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "foundation/startup_login.h"

// Answers the login from values that the test sets, and keeps what the login passes in or triggers
// in public fields for the test to read afterwards.
class TFakeAccount : public ILoginAccount {
public:
  TFakeAccount(std::u16string AName, std::u16string APassword, bool ASlave)
      : fName(std::move(AName)), fPassword(std::move(APassword)), fSlave(ASlave) {}
  std::u16string Name() override { return fName; }
  std::u16string GuiPassword() override { return fPassword; }
  bool Slave() override { return fSlave; }
  // An option is on when its id is in Options, whatever the id; with the set empty, all are off.
  bool BoolValue(std::int32_t Id) override { return Options.count(Id) > 0; }
  void SetCurGuiPsw(const std::u16string &P) override { OpenedWith = P; }
  void ExpandFolders() override { Expanded = true; }
  // A refused lock returns before the count, so Locks holds successful calls only.
  bool Lock() override {
    if (LockFails) return false;
    Locks++;
    return true;
  }
  std::u16string LockErrorText() override { return u"locked: /home/" + fName + u"/ACCOUNT.LCK"; }
  void SetIsLocked(bool L) override { Hidden = L; }

  std::set<std::int32_t> Options;
  bool LockFails = false;
  int Locks = 0;
  // Differs from an empty password, so opening with u"" still shows.
  std::u16string OpenedWith = u"<closed>";
  bool Expanded = false;
  // Has no value until SetIsLocked runs, which tells a passed false from no call.
  std::optional<bool> Hidden;

private:
  std::u16string fName, fPassword;
  bool fSlave;
};
