#pragma once
// The request a scheduled check-and-send hands to the main window with its
// request message (3071, code 21): the accounts to check or send for and
// whether to connect first and hang up afterwards. The main window frees it.

#include <vector>

#include "platform/object.h"

class TUser;

inline constexpr unsigned kRequestCheckSendAccounts = 21;

class TCheckSendActionMsg : public TObject {
public:
  std::vector<TUser *> Users;
  bool Send = false;
  bool Check = false;
  bool Connect = false;
  bool Disconnect = false;
};
