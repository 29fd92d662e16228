/*
 * Turns a stored mail check action into one request to the main window, and converts between
 * account names and the single text that holds them. Init sets the starting values, PropertyIndex
 * ties property names to value indexes, and Execute reads the same values, resolves the list text
 * to accounts and posts the result. AccountListText and ParseAccountListText are inverses for
 * non-empty names without outer blanks, so a change to the escaping in one needs the matching
 * change in the other.
 */
#include "organizer/check_mail_action.h"

#include <memory>
#include <mutex>

#include "foundation/log_window_services.h"
#include "foundation/main_requests.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/check_send_request.h"
#include "platform/message_loop.h"

static_assert(kRequestCheckSendAccounts == 21);

std::u16string TCheckMailAction::GetNameW() const { return GetLngString(2084); }

// Send and Users stay unset, so a new action names no account and Execute posts nothing until a
// list is stored.
void TCheckMailAction::Init() {
  SetBool(cmav::Check, true);
  SetBool(cmav::AutoConnect, true);
  SetBool(cmav::AutoDisconnect, true);
}

std::function<bool(TObject *, TCheckMailAction &)> &TCheckMailAction::EditHook() {
  // Being a function-local static, the hook exists from the first call on, whatever the order of
  // start-up.
  static std::function<bool(TObject *, TCheckMailAction &)> f;
  return f;
}

bool TCheckMailAction::Edit(TObject *AOwner) { return EditHook() && EditHook()(AOwner, *this); }

TTPropertyArray TCheckMailAction::PropertyIndex() {
  return {PropertyRecord(u"Check", cmav::Check, dvtBoolean), PropertyRecord(u"Send", cmav::Send, dvtBoolean),
          PropertyRecord(u"Users", cmav::Users, 0), PropertyRecord(u"AutoConnect", cmav::AutoConnect, dvtBoolean),
          PropertyRecord(u"AutoDisconnect", cmav::AutoDisconnect, dvtBoolean)};
}

void TCheckMailAction::Execute(bool &) {
  auto request = std::make_unique<TCheckSendActionMsg>();
  request->Users = AccountsOfListText(GetWStr(cmav::Users));
  if (request->Users.empty()) return;
  request->Send = GetBool(cmav::Send);
  request->Check = GetBool(cmav::Check);
  request->Connect = GetBool(cmav::AutoConnect);
  request->Disconnect = GetBool(cmav::AutoDisconnect);
  PostMessage(LogWindowServices().MainWindow(), WM_MAIN_REQUEST, kRequestCheckSendAccounts, 0, std::move(request));
}

std::u16string AccountListText(const std::vector<std::u16string> &Names) {
  std::u16string out;
  for (const std::u16string &name : Names) {
    if (!out.empty()) out += u'|';
    for (char16_t c : name) {
      if (c == u'\\' || c == u'|') out += u'\\';
      out += c;
    }
  }
  return out;
}

std::vector<std::u16string> ParseAccountListText(const std::u16string &Text) {
  std::vector<std::u16string> names;
  std::u16string name;
  auto flush = [&] {
    std::u16string trimmed = TrimW(name);
    if (!trimmed.empty()) names.push_back(std::move(trimmed));
    name.clear();
  };
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    // An escaped character goes in as it is, so the text a\|b gives the one name a|b instead of
    // two.
    if (c == u'\\' && i + 1 < Text.size()) {
      name += Text[++i];
    } else if (c == u'|') {
      flush();
    } else if (c != u'\\') {
      name += c;
    }
  }
  flush();
  return names;
}

std::vector<TUser *> AccountsOfListText(const std::u16string &Text) {
  std::vector<TUser *> accounts;
  // The text is parsed before the lock is taken, so the lock covers the lookups alone.
  const std::vector<std::u16string> names = ParseAccountListText(Text);
  std::lock_guard<TPellamCriticalSection> g(UsersListLock());
  for (const std::u16string &name : names)
    if (TUser *U = FindUserByName(name)) accounts.push_back(U);
  return accounts;
}
