#pragma once
// What the macros ask of the subsystems above the templates: the main
// window's current account, the OpenPGP public keys of the message security,
// and the manager of downloaded images. The default environment answers as
// when none of them is there; the subsystems register their own at start-up
// (SetTemplateEnvironment; nullptr restores the default).

#include <string>

class TUser;

class ITemplateEnvironment {
public:
  virtual ~ITemplateEnvironment() = default;
  // The account the main window works with; nullptr when none.
  virtual TUser *CurrentAccount() { return nullptr; }
  // The ASCII-armoured OpenPGP public key of a key identifier or an
  // address; empty when there is none.
  virtual std::string PgpGetArmoredPubKey(const std::u16string &) { return std::string(); }
  // The image download manager's folder, remote-image mode (1 to 4) and the
  // number of image addresses waiting for a decision; false without a manager.
  virtual bool DownloadImageState(std::u16string &, int &, int &) { return false; }
};
ITemplateEnvironment &TemplateEnvironment();
void SetTemplateEnvironment(ITemplateEnvironment *Environment);
