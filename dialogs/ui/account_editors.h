#pragma once
// The editors the "Account Properties" window opens that other windows own:
// the editor of the account's own card and certificates. The window shows
// their buttons only once the owner has filled the hook.

#include <functional>
#include <string>

class QWidget;
class TUser;

// What the card editor starts from: the account, whether it opens on the
// certificates, and the identity it fills a new card with.
struct TPersonalCardRequest {
  TUser *User = nullptr;
  bool Certificates = false;
  std::u16string FromName, FromAddr, Organization;
  const std::string *Certificate = nullptr;  // a certificate to import at once
};

struct TAccountEditorHooks {
  // Opens the editor of the account's own card (the account's vCard file)
  // modally. It writes the card and the account's certificates itself, so
  // that they stay when the properties window is cancelled.
  std::function<void(QWidget *Owner, const TPersonalCardRequest &Request)> EditPersonalCard;
};
TAccountEditorHooks &AccountEditorHooks();
