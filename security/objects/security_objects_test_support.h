#pragma once
// Test helpers of the security objects: a frame that records what the
// objects hand it, and a scripted OpenPGP host put at a place of the list.

#include <memory>
#include <string>
#include <vector>

#include "foundation/message_boxes.h"
#include "security/objects/security_frame.h"
#include "security/openpgp/pgp_host.h"
#include "security/openpgp/pgp_scripted_host.h"

class TRecordingSecurityFrame : public TObject, public TSecurityObjectFrame {
public:
  struct TPage {
    std::string Data;
    std::u16string Title;
    TMailSecurityObject *Status;
    bool SaveToBase, IsDecrypted, VerifiedOK, IsVerified;
  };
  void AddDecodedPage(std::unique_ptr<TMemoryStream> &M, const std::u16string &Title, TMailSecurityObject *Status,
                      bool SaveToBase, bool IsDecrypted, bool VerifiedOK, bool IsVerified) override {
    Pages.push_back({M ? M->DataString() : std::string(), Title, Status, SaveToBase, IsDecrypted, VerifiedOK,
                     IsVerified});
    M.reset();
  }
  void RefreshSecurity() override { ++Refreshes; }
  TUser *Account() override { return User; }

  std::vector<TPage> Pages;
  int Refreshes = 0;
  TUser *User = nullptr;
};

class TRecordedBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return IDOK;
  }
  std::vector<std::u16string> Texts;
};

// A scripted host chosen as the active one for the life of the guard.
class TScriptedHostGuard {
public:
  TScriptedHostGuard() {
    FreePgpHosts();
    auto H = std::make_unique<TScriptedPgpHost>();
    Host = H.get();
    SetPgpHost(4, std::move(H));
    PgpModeSource() = [] { return 4; };
    Boxes = std::make_shared<TRecordedBoxes>();
    SetMessageBoxPresenter(Boxes);
  }
  ~TScriptedHostGuard() {
    FreePgpHosts();
    PgpModeSource() = [] { return 0; };
    SetMessageBoxPresenter(nullptr);
  }
  TScriptedPgpHost *Host = nullptr;
  std::shared_ptr<TRecordedBoxes> Boxes;
};
