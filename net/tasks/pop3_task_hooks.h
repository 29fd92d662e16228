#pragma once
// The POP3 tasks as the mail checkers make them. The POP3 folder fills these
// when it initialises; until then no POP3 task can be made and a check of a
// POP3 account does nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TMailConnectionCentreTask;
class TUser;

struct TPop3TaskHooks {
  // A session task of the account. aDispatch: 0 fetch, 1 run the server
  // message manager, -1 fetch without it; ADispatchNew: the manager shows
  // only new messages; AAuthorizeOnly: log on and end; aNeedSound: play the
  // new-mail sound.
  std::function<std::unique_ptr<TMailConnectionCentreTask>(TUser *AUser, std::int32_t aDispatch, bool ADispatchNew,
                                                           bool AAuthorizeOnly, bool aNeedSound)>
      CreatePopMailTask = [](TUser *, std::int32_t, bool, bool, bool) {
        return std::unique_ptr<TMailConnectionCentreTask>();
      };
  // A task that opens the one message a mail URL names.
  std::function<std::unique_ptr<TMailConnectionCentreTask>(TUser *AUser, std::int32_t aDispatch,
                                                           const std::u16string &AUrl)>
      CreatePopMailUrlTask = [](TUser *, std::int32_t, const std::u16string &) {
        return std::unique_ptr<TMailConnectionCentreTask>();
      };
};
TPop3TaskHooks &Pop3TaskHooks();
