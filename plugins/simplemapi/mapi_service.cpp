/*
 * Serves Simple MAPI calls that arrive over a local socket. The listener's callback queues a call
 * with the event waiter, the handler takes it over, HandleMapiCall picks the session, and
 * PerformCommand runs the command and replaces the request bytes with the answer. Commands that
 * need the user post a TMapiAutoMsg to the main window through SendMapiRequest and block until it
 * is answered or the wait ends. The sessions, open and closed, and the unanswered requests live in
 * one state under a recursive lock, from StartSimpleMapiService until FinalizeMAPIAuto empties it.
 */
#include "plugins/simplemapi/mapi_service.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <list>
#include <mutex>
#include <unistd.h>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "foundation/container_ops.h"
#include "foundation/event_waiter.h"
#include "foundation/locks.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "mainwindow/main_form.h"
#include "mainwindow/window_requests.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "msgformat/address_lists.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"
#include "plugins/simplemapi/mapi_listener.h"
#include "plugins/simplemapi/mapi_mail_commands.h"

namespace {

// Identifiers at or below this one name the default session.
constexpr std::int64_t kDefaultSessionLimit = 100;

struct TMapiState {
  // Recursive because FindMapiSession holds it while calling MapiDefaultSession, which takes it
  // again.
  std::recursive_mutex Lock;  // the sessions lock
  std::unique_ptr<TMAPISession> Default;
  std::vector<std::unique_ptr<TMAPISession>> Sessions;
  // Sessions that logged off are kept here, not destroyed, since LogOff runs inside the very
  // object it closes.
  std::vector<std::unique_ptr<TMAPISession>> Closed;
  // The next new session's identifier. Starting at 200 keeps new sessions above
  // kDefaultSessionLimit, so they can't be mistaken for the default one.
  std::int64_t Counter = 200;
  // Requests that were not answered in time: kept for a late answer.
  std::list<std::shared_ptr<TMapiAutoMsg>> Late;
};
TMapiState &State() {
  static TMapiState s;
  return s;
}

std::u16string Wide(const std::string &A) { return ContainerAnsiToWide(A); }
std::string Ansi(const std::u16string &W) { return ContainerWideToAnsi(W); }

class TMapiHandler : public ISimpleMapiHandler {
public:
  void HandleMapiRequest(WPARAM, LPARAM L) override {
    // Takes back the ownership that the listener's callback released into the LPARAM, so the call
    // is freed on return.
    std::unique_ptr<TMapiCall> call(reinterpret_cast<TMapiCall *>(L));
    if (!call) return;
    call->Answer(HandleMapiCall(call->Request));
  }
};
TMapiHandler gHandler;
std::unique_ptr<TMapiListener> gListener;

// The service starts once the main form exists, because the default hooks post to its window.
TStartupRegistration gSteps[] = {
    {StartSimpleMapiService, slmMainFormCreated, 5100, u"StartSimpleMapiService"},
    {FinalizeMAPIAuto, slmShutdown, 19900, u"FinalizeMAPIAuto"},
};

// One recipient of a reply.
struct TMRD {
  std::uint32_t ID;  // the recipient class
  std::string Nm, Ad, EID;
};

// The descriptors only borrow the strings of L, so L must outlive the write. Empty texts are
// passed as null pointers, and the entry identifier's size leaves out the terminating zero.
void WriteRecipients(TMapiStream &Reply, const std::vector<TMRD> &L) {
  std::vector<MapiRecipDesc> list(L.size());
  for (std::size_t i = 0; i < L.size(); ++i) {
    list[i].ulRecipClass = L[i].ID;
    list[i].lpszName = L[i].Nm.empty() ? nullptr : const_cast<char *>(L[i].Nm.c_str());
    list[i].lpszAddress = L[i].Ad.empty() ? nullptr : const_cast<char *>(L[i].Ad.c_str());
    list[i].ulEIDSize = static_cast<std::uint32_t>(L[i].EID.size());
    list[i].lpEntryID = L[i].EID.empty() ? nullptr : const_cast<char *>(L[i].EID.c_str());
  }
  Reply.WriteMapiRecip(list.data(), static_cast<std::int64_t>(list.size()));
}

// The address with everything up to and including its first ":" removed (as in "SMTP:").
std::string WithoutAddressType(const char *A) {
  std::string s = A ? A : "";
  const std::size_t colon = s.find(':');
  return colon == std::string::npos ? s : s.substr(colon + 1);
}

}  // namespace

// The default PostRequest passes a raw pointer in the LPARAM, so the sender has to keep the
// request alive until it is answered.
TMapiServiceHooks &MapiServiceHooks() {
  static TMapiServiceHooks h = hook_tables::RegisteredTableOver<TMapiServiceHooks>(
      "MapiServiceHooks", &MapiServiceHooks, TMapiServiceHooks{[](WPARAM Code, TMapiAutoMsg *R) {
                               return PostMessageSafe(MainWindowHandle(), WM_MAPI_REQUEST, Code,
                                                      reinterpret_cast<LPARAM>(R)) != 0;
                             },
                             [] { PostMessage(MainWindowHandle(), WM_MAIN_MAPI_WINDOW, mapiLogOn, 0); }});
  return h;
}
PL_REGISTER_HOOK_TABLE(MapiServiceHooks)

bool SendMapiRequest(WPARAM Code, std::shared_ptr<TMapiAutoMsg> Request) {
  // Returns true only when the answer arrived, and only then may the caller read Result and
  // ResultPtr. False covers both a request that could not be posted and one that ran out of time.
  TPellamEvent done(true, false);
  Request->hEvent = done.GetHandle();
  if (!MapiServiceHooks().PostRequest || !MapiServiceHooks().PostRequest(Code, Request.get())) return false;
  if (done.WaitFor(MapiServiceHooks().WaitMs)) return true;
  TMapiState &s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  // The window may still hold the raw pointer from the post, so the request is kept until
  // FinalizeMAPIAuto clears the list. A request that was never posted needs no such care and
  // returns earlier.
  s.Late.push_back(std::move(Request));
  return false;
}

TMAPISession &MapiDefaultSession() {
  TMapiState &s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  // The default session is made on first use with identifier 0; LogOn reports it to clients as
  // 100.
  if (!s.Default) s.Default = std::make_unique<TMAPISession>(0);
  return *s.Default;
}

TMAPISession *FindMapiSession(std::int64_t Id) {
  TMapiState &s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  TMAPISession &def = MapiDefaultSession();
  // Identifiers up to 100 all mean the default session, so both 0 and the reported 100 lead there.
  if (Id <= kDefaultSessionLimit) return &def;
  for (auto &S : s.Sessions)
    if (S->ID64 == Id) return S.get();
  // An identifier that has logged off is no longer in Sessions and ends here; HandleMapiCall then
  // falls back to the default session.
  return nullptr;
}

// Picks an account in three steps: the only non-root one, else the first with DefMailTo set, else
// the user's choice through request 4. The last step needs MAPI_LOGON_UI; without it the result is
// null.
TUser *GetSessionUser(std::uint32_t Flags) {
  std::vector<TUser *> users;
  for (TUser *U : UsersList())
    if (U && !U->IsRoot()) users.push_back(U);
  if (users.size() == 1) return users.front();
  for (TUser *U : users)
    if (TAccountSettings(*U).Get_DefMailTo()) return U;
  if (!(Flags & MAPI_LOGON_UI)) return nullptr;
  auto R = std::make_shared<TMapiAutoMsg>();
  R->FLAGS = Flags;
  if (!SendMapiRequest(4, R) || R->Result != kMapiSuccess) return nullptr;
  return static_cast<TUser *>(R->ResultPtr);
}

std::string HandleMapiCall(const std::string &Request) {
  // The first 8 bytes are skipped as a header, so a request no longer than that holds no command
  // and gets an empty answer.
  if (Request.size() <= 8) return std::string();
  TMapiStream M(Request);
  M.Seek(8);
  const std::int32_t cmd = M.ReadInt32();
  // The session identifier follows the command only for some commands; reading it for the others
  // would eat into their arguments.
  const std::int64_t id = MapiCommandHasSession(cmd) ? M.ReadInt64() : 0;
  TMAPISession *S = nullptr;
  try {
    S = FindMapiSession(id);
  } catch (const std::exception &e) {
    WriteExLog(u"MAPIAuto", u"1", &e);
  }
  // Reached for an unknown identifier and after an exception in the lookup, so the command still
  // runs and the client gets a result code.
  if (!S) S = &MapiDefaultSession();
  // Back to the command code, because PerformCommand reads it and the identifier again.
  M.Seek(8);
  S->PerformCommand(M);
  return M.Bytes();
}

TMAPISession::~TMAPISession() { DeleteTmpFiles(); }

void TMAPISession::AddTmpFile(const std::string &Path) { fTmpFiles.push_back(Path); }

void TMAPISession::DeleteTmpFiles() {
  // Goes backwards so that files go before the directory added ahead of them. With "/tmp/a/" and
  // then "/tmp/a/x" recorded, x is unlinked first and rmdir then finds the directory empty. A
  // trailing slash is what marks an entry as a directory.
  for (auto it = fTmpFiles.rbegin(); it != fTmpFiles.rend(); ++it) {
    if (!it->empty() && it->back() == '/')
      rmdir(it->substr(0, it->size() - 1).c_str());
    else
      unlink(it->c_str());
  }
  fTmpFiles.clear();
}

// Expects M to stand at the command code. On return M holds the answer, rewound to its start: a
// 4-byte result and, on success only, the command's reply data.
void TMAPISession::PerformCommand(TMapiStream &M) {
  const std::int32_t cmd = M.ReadInt32();
  // The session identifier is the handlers' to read (some check it).
  const std::int64_t requestId = MapiCommandHasSession(cmd) ? M.ReadInt64() : 0;
  TMapiStream reply;
  // Stays in force for a command code the switch does not know.
  std::uint32_t result = MAPI_E_NOT_SUPPORTED;
  try {
    switch (cmd) {
      case mapiResolveName: result = ResolveName(M, reply); break;
      case mapiDetails: result = Details(M); break;
      case mapiAddress: result = Address(M, reply); break;
      case mapiFreeBuffer: result = SUCCESS_SUCCESS; break;
      case mapiDeleteMail: result = MapiDeleteMail(*this, requestId, M); break;
      case mapiSaveMail: result = MapiSaveMail(*this, requestId, M, reply); break;
      case mapiReadMail: result = MapiReadMail(*this, requestId, M, reply); break;
      case mapiFindNext: result = MapiFindNext(*this, requestId, M, reply); break;
      case mapiSendDocuments: result = MapiSendDocuments(M); break;
      case mapiSendMail: result = MapiSendMail(*this, requestId, M); break;
      case mapiLogOff: result = LogOff(); break;
      case mapiLogOn: result = LogOn(M, reply); break;
      default: break;
    }
  } catch (const std::exception &e) {
    WriteExLog(u"MAPIAuto", u"4", &e);
    // An exception from a command becomes a failure code, so the client still gets an answer.
    result = MAPI_E_FAILURE;
  }
  // Only now may the request be wiped, since the commands read their arguments from the same
  // stream.
  M.Clear();
  M.WriteInt32(static_cast<std::int32_t>(result));
  if (result == SUCCESS_SUCCESS && reply.Size()) {
    const std::string bytes = reply.Bytes();
    // The result has to come first, so the stream is rebuilt from the 4 result bytes followed by
    // the reply.
    M = TMapiStream(M.Bytes() + bytes);
  }
  M.Seek(0);
}

std::uint32_t TMAPISession::LogOn(TMapiStream &M, TMapiStream &Reply) {
  M.ReadInt64();  // the parent window
  if (MapiServiceHooks().ActivateMain) MapiServiceHooks().ActivateMain();
  const std::u16string profile = Wide(M.ReadStr());
  // It must be read all the same, because the flags come after it in the stream.
  M.ReadStr();  // the password is not used
  const std::uint32_t flags = static_cast<std::uint32_t>(M.ReadInt32());
  TUser *account = nullptr;
  std::uint32_t result = SUCCESS_SUCCESS;
  // A named profile has to match an account by name. An empty one takes the first non-root account
  // with DefMailTo set; unlike in GetSessionUser, being the only account is not enough here.
  if (!profile.empty()) {
    account = FindUserByName(profile);
  } else {
    for (TUser *U : UsersList())
      if (U && !U->IsRoot() && TAccountSettings(*U).Get_DefMailTo()) {
        account = U;
        break;
      }
  }
  if (!account) {
    // Only this flag allows asking the user. Without it a missing account is answered with
    // MAPI_E_LOGIN_FAILURE, while a question left unanswered gives MAPI_E_FAILURE.
    if (flags & MAPI_LOGON_UI) {
      auto R = std::make_shared<TMapiAutoMsg>();
      R->UserNameW = profile;
      R->FLAGS = flags;
      if (SendMapiRequest(4, R)) {
        result = static_cast<std::uint32_t>(R->Result);
        account = static_cast<TUser *>(R->ResultPtr);
      } else {
        result = MAPI_E_FAILURE;
      }
    } else {
      result = MAPI_E_LOGIN_FAILURE;
    }
  }
  if (account) U = account;
  if (result != SUCCESS_SUCCESS) return result;
  TMAPISession *session = this;
  if (flags & MAPI_NEW_SESSION) {
    TMapiState &s = State();
    std::lock_guard<std::recursive_mutex> guard(s.Lock);
    s.Sessions.push_back(std::make_unique<TMAPISession>(s.Counter++));
    // The vector owns the session through a unique_ptr, so this pointer stays valid when the
    // vector grows.
    session = s.Sessions.back().get();
  }
  session->U = account;
  // The default session's 0 is sent as 100, which gives the client a nonzero identifier that
  // FindMapiSession still maps to the default session. A new session's 200 goes out as it is.
  const std::int64_t id = session->ID64 < kDefaultSessionLimit ? kDefaultSessionLimit : session->ID64;
  Reply.WriteInt32(static_cast<std::int32_t>(id & 0xFFFFFFFF));
  return SUCCESS_SUCCESS;
}

std::uint32_t TMAPISession::LogOff() {
  // The default session is shared by its clients, so logging off leaves it and its temporary files
  // in place.
  if (ID64 <= kDefaultSessionLimit) return SUCCESS_SUCCESS;
  TMapiState &s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  auto it = std::find_if(s.Sessions.begin(), s.Sessions.end(), [this](const auto &S) { return S.get() == this; });
  if (it != s.Sessions.end()) {
    // Ownership moves out before the erase, which would otherwise destroy the object whose method
    // is running. PerformCommand is still active on it as well, so it ends up in Closed.
    std::unique_ptr<TMAPISession> me = std::move(*it);
    s.Sessions.erase(it);
    me->DeleteTmpFiles();
    s.Closed.push_back(std::move(me));
  }
  return SUCCESS_SUCCESS;
}

std::uint32_t TMAPISession::ResolveName(TMapiStream &M, TMapiStream &Reply) {
  const std::int64_t parent = M.ReadInt64();
  const std::string name = M.ReadStr();
  const std::uint32_t flags = static_cast<std::uint32_t>(M.ReadInt32());
  auto R = std::make_shared<TMapiAutoMsg>();
  R->AddresseeW = Wide(name);
  R->ReadOnly = (flags & MAPI_AB_NOMODIFY) != 0;
  R->Dialog = (flags & MAPI_DIALOG) != 0;
  R->uiParam = static_cast<HWND>(parent);
  R->FLAGS = flags;
  // No answer in time counts as a user abort here, while Details and Address report a failure.
  if (!SendMapiRequest(1, R)) return MAPI_USER_ABORT;
  TMRD rcpt{MAPI_TO, {}, {}, {}};
  if (auto *item = static_cast<TAddressItem *>(R->ResultPtr)) {
    rcpt.Nm = Ansi(item->Name());
    rcpt.Ad = Ansi(item->MainEmail());
    const std::u16string book = item->Owner() ? item->Owner()->BookUID() : std::u16string();
    // The entry identifier joins the upper-cased book identifier and the contact's number with a
    // backslash: book "ab1" and number 7 give "AB1\7".
    rcpt.EID = UpperCaseAsciiA(Ansi(book)) + "\\" + std::to_string(item->fBookID);
  } else if (R->Result == static_cast<int>(MAPI_E_UNKNOWN_RECIPIENT) || R->Result == static_cast<int>(MAPI_E_AMBIGUOUS_RECIPIENT)) {
    // No single contact: the name itself, when it is an address.
    std::u16string display, address;
    SplitAddressW(R->AddresseeW, display, address);
    // A name that merely repeats the address is dropped, and WriteRecipients then sends a null
    // name.
    if (display == address) display.clear();
    // Without an "@" the text can't serve as an address, so unknown and ambiguous names both end
    // with this code.
    if (address.empty() || address.find(u'@') == std::u16string::npos) return MAPI_E_AMBIGUOUS_RECIPIENT;
    rcpt.Nm = Ansi(display);
    rcpt.Ad = Ansi(address);
    rcpt.EID = rcpt.Ad;
  } else {
    return MAPI_USER_ABORT;
  }
  WriteRecipients(Reply, {rcpt});
  return SUCCESS_SUCCESS;
}

std::uint32_t TMAPISession::Details(TMapiStream &M) {
  M.ReadInt64();  // the parent window
  std::uint32_t n = 0;
  MapiRecipDesc *list = M.ReadMapiRecip(n);
  const std::uint32_t flags = static_cast<std::uint32_t>(M.ReadInt32());
  if (!list) return MAPI_E_FAILURE;
  auto R = std::make_shared<TMapiAutoMsg>();
  const char *eid = static_cast<const char *>(list[0].lpEntryID);
  std::string id = eid ? eid : "";
  // The identifier is handled as text, so one with a control character is treated as absent; the
  // name and address below still describe the recipient.
  if (std::any_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 32; })) id.clear();
  DecodeIDNAddress(id, true, R->AddresseeW);
  R->_ABNm = Wide(list[0].lpszName ? list[0].lpszName : "");
  R->_ABAd = Wide(list[0].lpszAddress ? list[0].lpszAddress : "");
  R->ReadOnly = (flags & MAPI_AB_NOMODIFY) != 0;
  // Only after the texts were copied into R, since list[0] owns no strings once the list is
  // disposed of.
  DisposeMapiRecip(list, n);
  if (!SendMapiRequest(2, R)) return MAPI_E_FAILURE;
  return static_cast<std::uint32_t>(R->Result);
}

std::uint32_t TMAPISession::Address(TMapiStream &M, TMapiStream &Reply) {
  M.ReadInt64();  // the parent window
  const std::string caption = M.ReadStr();
  M.ReadInt32();  // the number of edit fields is not used
  const std::string labels = M.ReadStr();
  std::uint32_t n = 0;
  MapiRecipDesc *list = M.ReadMapiRecip(n);
  const std::uint32_t flags = static_cast<std::uint32_t>(M.ReadInt32());
  auto R = std::make_shared<TMapiAutoMsg>();
  std::u16string from;
  // Indexed by recipient class: 0 originator, 1 To, 2 CC, 3 BCC. The originators stay in a local
  // string that the request does not carry, so the window never changes them.
  std::u16string *texts[4] = {&from, &R->_To, &R->_CC, &R->_BCC};
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::string address = WithoutAddressType(list[i].lpszAddress);
    // Besides skipping empty addresses, this keeps the class within the four entries of texts.
    if (address.empty() || list[i].ulRecipClass > MAPI_BCC) continue;
    std::u16string &t = *texts[list[i].ulRecipClass];
    if (!t.empty()) t += u", ";
    // Entries are joined with commas into one address list per class, which SplitAddressListW
    // takes apart again after the answer.
    t += FormatNameAddr(Wide(list[i].lpszName ? list[i].lpszName : ""), Wide(address));
  }
  DisposeMapiRecip(list, n);
  R->AddresseeW = Wide(caption);
  R->_ABNm = Wide(labels);
  R->ReadOnly = (flags & MAPI_AB_NOMODIFY) != 0;
  if (!SendMapiRequest(3, R)) return MAPI_E_FAILURE;
  if (R->Result != kMapiSuccess) return static_cast<std::uint32_t>(R->Result);
  std::vector<TMRD> out;
  const std::u16string *answers[4] = {&from, &R->_To, &R->_CC, &R->_BCC};
  // Walks the classes in order, so the reply lists originators first, then To, CC and BCC. Entries
  // without an address are left out, and no entry identifiers are sent.
  for (std::uint32_t cls = 0; cls < 4; ++cls) {
    std::unique_ptr<TStringList> entries = SplitAddressListW(*answers[cls]);
    for (int i = 0; entries && i < entries->Count(); ++i) {
      std::u16string display, address;
      SplitAddressW(entries->Strings(i), display, address);
      if (address.empty()) continue;
      out.push_back({cls, Ansi(display), Ansi(address), {}});
    }
  }
  WriteRecipients(Reply, out);
  return SUCCESS_SUCCESS;
}

void StartSimpleMapiService() {
  // Set before the listener starts, so a handler is in place when the first call arrives.
  SetSimpleMapiHandler(&gHandler);
  if (gListener) return;
  const std::string path = MapiServerSocketPath();
  if (path.empty()) return;
  auto listener = std::make_unique<TMapiListener>(path, [](std::unique_ptr<TMapiCall> Call) {
    // Without the waiter the call goes unanswered (its connection closes).
    if (TEventWaiter *waiter = EventWaiter()) waiter->AddMapiCall(0, reinterpret_cast<LPARAM>(Call.release()));
  });
  if (!listener->Start()) {
    const Exception e(u"The Simple MAPI socket cannot be made: " + Utf8ToUtf16(path));
    WriteExLog(u"MAPIAuto", u"0", &e);
    return;
  }
  // Stored only after a successful start; after a failure gListener stays null and a later call
  // can try again.
  gListener = std::move(listener);
}

void FinalizeMAPIAuto() {
  // The listener goes first, as it is the source of new calls, then the handler, then the sessions
  // they would use.
  gListener.reset();
  SetSimpleMapiHandler(nullptr);
  TMapiState &s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  // Destroying the sessions also removes the temporary files they still have recorded.
  s.Sessions.clear();
  s.Closed.clear();
  s.Default.reset();
  s.Counter = 200;
  s.Late.clear();
}
