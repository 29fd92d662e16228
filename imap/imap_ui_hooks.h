#pragma once
// What the IMAP client needs of its windows: the folder manager window that
// an account's online task opens. The windows fill these at start-up; until
// then nothing opens.

#include <functional>

class TUser;

struct TImapUiHooks {
  // Opens the folder manager for AUser and answers the window (opaque to the
  // client), or null when none opened; OnClose runs once when it closes.
  std::function<void *(TUser *AUser, std::function<void()> OnClose)> OpenFolderManager =
      [](TUser *, std::function<void()>) -> void * { return nullptr; };
  // The opener of an open window is gone: the window forgets its close handler.
  std::function<void(void *AWindow)> ForgetFolderManager = [](void *) {};
};
TImapUiHooks &ImapUiHooks();
