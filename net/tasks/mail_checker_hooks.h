#pragma once
// What the mail checkers need of the subsystems above the network tasks:
// the IMAP client's banner and the main window's choice dialog for a
// locked account (the tasks of the kinds come from their own protocol
// handler classes). Each owner fills its hooks when it initialises; until
// then no banner runs and the dialog answers as cancelled.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TMailConnectionCentreTask;
class TProtocolCmdTask;
class TTaskUpdater;
class TUser;

struct TMailCheckerHooks {
  // IMAP: on the main thread, a banner owned by the form runs the task on
  // the account's online task with the updater and returns when it is done.
  // The banner owns the task.
  std::function<void(TUser *AUser, std::int32_t Form, TProtocolCmdTask *ATask, TTaskUpdater *AUpdater)>
      RunImapBanner = [](TUser *, std::int32_t, TProtocolCmdTask *, TTaskUpdater *) {};
  // Main window: the choice dialog for checking a locked account that uses
  // the server message manager at each check. Answers 0 "enter the
  // password", 1 "just receive new mail", -1 cancelled; AlwaysPrompt comes
  // in checked and tells whether the box stayed checked.
  std::function<std::int32_t(TUser *AUser, const std::u16string &Caption, const std::u16string &Text,
                             bool &AlwaysPrompt)>
      ChooseLockedDispatch = [](TUser *, const std::u16string &, const std::u16string &, bool &) { return -1; };
};
TMailCheckerHooks &MailCheckerHooks();
