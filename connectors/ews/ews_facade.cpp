/*
 * Connects one account to the EWS bridge library and keeps the connection usable from library
 * callbacks, jobs and the main thread. The library passes the facade back as a bare context
 * pointer, which each callback that uses it first looks up in a table of live facades. Jobs reach
 * the facade through its protocol handler with AttachFacade or UseFacade and are counted until
 * RemoveJob. Destruction refuses new users, waits for running callbacks and then for counted jobs,
 * and closes the account last. SlotLock guards the handler's slot, TasksCS the jobs and the load,
 * QueueCS what the callbacks collect.
 */
#include "connectors/ews/ews_facade.h"

#include <functional>
#include <unordered_map>

#include "connectors/ews/ews_address_book.h"
#include "connectors/ews/ews_library.h"
#include "foundation/charsets.h"
#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/event_sounds.h"
#include "platform/utf.h"

namespace ews {
namespace {

// The live facades and, for each, how many callbacks run in it now.
struct TLiveTable {
  std::mutex Lock;
  std::condition_variable Idle;
  // Keyed by the bare address, so a context can be looked up without reading the memory it points
  // to.
  std::unordered_map<const void *, int> Running;
};
TLiveTable &Live() {
  static TLiveTable T;
  return T;
}

// A callback's hold on its facade: empty when the context is no live
// facade or the facade is stopped; otherwise the facade cannot go away
// until the hold ends.
class TCallbackHold {
public:
  // The lookup comes before the cast is used, so the address of a destroyed facade is not
  // dereferenced. The stop test and the count share one lock with the destructor's wait: a
  // callback is either counted before that wait looks, or it sees the stop and stays out.
  explicit TCallbackHold(void *Context) {
    TLiveTable &T = Live();
    std::lock_guard<std::mutex> G(T.Lock);
    auto It = T.Running.find(Context);
    if (It == T.Running.end()) return;
    auto *F = static_cast<TEwsFacade *>(Context);
    if (F->Stopped()) return;
    ++It->second;
    fFacade = F;
  }
  ~TCallbackHold() {
    if (!fFacade) return;
    TLiveTable &T = Live();
    std::lock_guard<std::mutex> G(T.Lock);
    // With two callbacks in the facade the count goes 2, 1, 0, and the destructor is woken at 0.
    if (--T.Running[fFacade] == 0) T.Idle.notify_all();
  }
  // A copy would lower the count a second time and let the destructor go on while a callback still
  // runs.
  TCallbackHold(const TCallbackHold &) = delete;
  TCallbackHold &operator=(const TCallbackHold &) = delete;
  TEwsFacade *operator->() const { return fFacade; }
  explicit operator bool() const { return fFacade != nullptr; }

private:
  TEwsFacade *fFacade = nullptr;
};

// The lock of the accounts' external protocol handlers and of the facades'
// dying state, both read and written by jobs and the main thread.
std::mutex &SlotLock() {
  static std::mutex M;
  return M;
}
// Facades whose destruction began (under SlotLock).
std::unordered_map<const TEwsFacade *, bool> &Dying() {
  // Presence of the key is the mark; the stored bool is not read.
  static std::unordered_map<const TEwsFacade *, bool> D;
  return D;
}

std::u16string FromAnsi(const std::string &S) { return CodePageToUnicode(S, LegacyAnsiCodePage()); }

void LogText(TUser *U, int Type, const std::u16string &Text) {
  PostLogEvent(U, nullptr, Type, LogArgStr(9, Text), kEvText, kEwsLogCategory);
}

extern "C" void SerializeExchangeItem(const char16_t *Record, void *Object, void *Context) {
  // Open sets this one function for folders, mails, bodies and attachments, so OnItem has only the
  // object and the record to tell them apart.
  TCallbackHold F(Context);
  if (!F || EwsShuttingDown()) return;
  F->OnItem(Object, Record);
}

extern "C" void SerializeExchangeStatistics(void *, const char *Kind, const char *FolderKey, const char16_t *Record,
                                            void *Context) {
  TCallbackHold F(Context);
  if (!F || EwsShuttingDown()) return;
  F->OnStatistics(Kind, FolderKey, Record);
}

extern "C" std::int64_t GetFolderRawtimeStart(void *, const char *FolderKey, void *Context) {
  TCallbackHold F(Context);
  // With no facade to ask, the answer is 0, the same start a full reload gives.
  if (!F || EwsShuttingDown()) return 0;
  return F->OnGetFolderRawtimeStart(FolderKey);
}

// Whether an item is still needed: the known-id cache of its folder answers.
extern "C" std::int32_t IsLoadElement(void *, const char *FolderKey, const char *ItemId, void *Context) {
  TCallbackHold F(Context);
  // Answers "needed" when the cache cannot be asked. An item that arrives after that is dropped by
  // SerializeExchangeItem, which makes the same test.
  if (!F || EwsShuttingDown()) return 1;
  return F->OnIsLoadElement(FolderKey, ItemId);
}

extern "C" std::int32_t TreatErrors1(void *, void *, const char *Text, void *Context) {
  TCallbackHold F(Context);
  // Shutdown is not asked about here, so an error that arrives while the program ends is still
  // logged as long as the facade is not stopped.
  if (!F) return 0;
  return F->OnTreatError(Text);
}

// Used when Connect is told not to treat errors; it leaves the context alone and therefore needs
// no hold.
extern "C" std::int32_t TreatErrorsQuiet(void *, void *, const char *, void *) { return 2; }

}  // namespace

// Returns a reference, so another function can be put in place of QueueEventSound; Connect calls
// whatever is stored at that moment.
std::function<void(TUser *, const std::u16string &, std::uint32_t)> &EwsLogonSound() {
  static std::function<void(TUser *, const std::u16string &, std::uint32_t)> F = QueueEventSound;
  return F;
}

TEwsFacade::TEwsFacade(TUser *AUser) : fUser(AUser) {
  TLiveTable &T = Live();
  std::lock_guard<std::mutex> G(T.Lock);
  // Entered at construction, before Open can hand the pointer to the library; a callback with an
  // unknown context does nothing.
  T.Running[this] = 0;
}

TEwsFacade::~TEwsFacade() {
  {
    std::lock_guard<std::mutex> G(SlotLock());
    // Comes first: from here UseFacade and TEwsFacadeView no longer give out this facade, so the
    // job count waited for below can only be raised by someone who already has it.
    Dying()[this] = true;
  }
  // Set before the wait, so that new callbacks are turned away and the count can reach 0. A
  // callback must not destroy its own facade: it would wait here for itself.
  fStopIt = true;
  {
    TLiveTable &T = Live();
    std::unique_lock<std::mutex> G(T.Lock);
    T.Idle.wait(G, [&] { return T.Running[this] == 0; });
    T.Running.erase(this);
  }
  {
    std::unique_lock<std::mutex> G(TasksCS);
    fJobsDone.wait(G, [&] { return fJobs == 0; });
    th = nullptr;
  }
  // Only now is the handle given up, when no callback or job can still be using it.
  CloseAccount();
  std::lock_guard<std::mutex> G(SlotLock());
  // A later facade may be created at the same address; a mark left behind would make it look as if
  // it were being destroyed.
  Dying().erase(this);
}

// Returns an empty text on success and the reason otherwise; exceptions from loading or calling
// the library become a reason too. It leaves a handle open after a failed test, which Open then
// closes.
std::string TEwsFacade::Connect(const std::u16string &Endpoint, const std::u16string &Email,
                                const std::u16string &Password, std::int32_t SslFlags, bool TreatErrors) {
  std::string Error;
  try {
    LoadEwsLibrary();
    // A repeated connect gives back the earlier handle and starts with empty counters and queues.
    CloseAccount();
    ClearRunState();
    auto connect = EwsProc<TEwsConnectAccountProc>(eConnectAccount);
    auto addDelegate = EwsProc<TEwsAddTreatErrorDelegateProc>(eAddTreatErrorDelegate);
    auto test = EwsProc<TEwsTestConnectProc>(eTestConnect);
    if (!connect || !addDelegate || !test) throw EDLLLoadError(u"The EWS bridge library is not loaded.");
    void *H = connect(Endpoint.c_str(), Email.c_str(), Password.c_str(), SslFlags, 0);
    // Stored before the connection is tested, so that CloseAccount can release it whatever the
    // test says.
    fHandle = H;
    if (!H) {
      Error = Utf16ToUtf8(GetLngString(3643));
    } else {
      fTreatErrors = TreatErrors;
      // Added before the test call, so errors the library reports during the test already reach
      // the chosen function.
      addDelegate(H, TreatErrors ? TreatErrors1 : TreatErrorsQuiet, this);
      TEwsErrorBuffer B;
      const bool OK = test(H, B.Clear()) != 0;
      fConnected = OK;
      if (OK && fUser) EwsLogonSound()(fUser, u"AccountLogon", 3);
      if (!OK) {
        Error = Utf16ToUtf8(FromAnsi(B.Text()));
        // A failure must not read as success when the library gave no text.
        if (Error.empty()) Error = "The connection test failed.";
      }
    }
  } catch (const std::exception &E) {
    Error = E.what();
  }
  // Gives "endpoint: X; userid: Y; reason". The password is not part of it, as this text goes to
  // the log and the task's error.
  if (!Error.empty()) Error = "endpoint: " + Utf16ToUtf8(Endpoint) + "; userid: " + Utf16ToUtf8(Email) + "; " + Error;
  return Error;
}

namespace {

// True unless the endpoint is plain http:// and the account's choice does
// not allow a logon in clear text.
bool ClearTextLogonAllowed(bool AccountAllows, const std::u16string &Endpoint) {
  static constexpr std::u16string_view kHttp = u"http://";
  // Also covers the empty endpoint, which leaves the address to discovery.
  if (Endpoint.size() < kHttp.size()) return true;
  for (std::size_t I = 0; I < kHttp.size(); ++I) {
    char16_t C = Endpoint[I];
    if (C >= u'A' && C <= u'Z') C = static_cast<char16_t>(C - u'A' + u'a');
    if (C != kHttp[I]) return true;
  }
  return AccountAllows;
}

}  // namespace

bool TEwsFacade::Open(const std::u16string &Endpoint, const std::u16string &Email, const std::u16string &Password,
                      std::int32_t SslFlags, bool TreatErrors) {
  fOpenError.clear();
  if (fUser && SslFlags == 0)
    LogText(fUser, 2, u"The server certificate of \"" + Endpoint + u"\" is not verified (the account says so).");
  std::string Error;
  // A facade without an account takes the choice from its own field, which has to be set before
  // Open.
  const bool AllowsClearText = fUser ? TAccountSettings(*fUser).Get_AllowCleartextLogon() : fAllowCleartextLogon;
  if (!ClearTextLogonAllowed(AllowsClearText, Endpoint)) {
    // The account's own clear-text choice decides, as for its other logons:
    // without it the password never goes to an unencrypted endpoint.
    Error = "endpoint: " + Utf16ToUtf8(Endpoint) + "; userid: " + Utf16ToUtf8(Email) + "; " +
            Utf16ToUtf8(std::u16string(kPasswordHeldBack));
  } else {
    Error = Connect(Endpoint, Email, Password, SslFlags, TreatErrors);
  }
  if (!Error.empty()) {
    // Kept in every failure, because without an account or with TreatErrors off nothing is logged
    // and this is where the caller finds the reason.
    fOpenError = Utf8ToUtf16(Error);
    if (TreatErrors && fUser) {
      // The reason comes last: the window's status line shows the account's
      // last line.
      PostLogEvent(fUser, nullptr, 1, LogArgStr(3, Endpoint, LogArgStr(3, Email)), kEvConnectFailed, kEwsLogCategory);
      LogText(fUser, 1, Utf8ToUtf16(Error));
    }
    // Needed although the connect failed: the library may have given a handle before its test did.
    CloseAccount();
    return false;
  }
  // An account that left the endpoint to discovery keeps the one found.
  if (fUser && Endpoint.empty()) {
    // The parameter hides the method of the same name, so "this->" is what asks the library for
    // the address it found.
    TAccountSettings(*fUser).SetReceiveHost(this->Endpoint());
    fUser->SetChanges(uchSettings, true);
  }
  interfata.serializeExchangeFolder = SerializeExchangeItem;
  interfata.serializeExchangeMail = SerializeExchangeItem;
  interfata.serializeExchangeMailBody = SerializeExchangeItem;
  interfata.serializeExchangeMailAttachments = SerializeExchangeItem;
  interfata.serializeExchangeStatistics = SerializeExchangeStatistics;
  interfata.getFolderRawtimeStart = GetFolderRawtimeStart;
  interfata.isLoadElement = IsLoadElement;
  // Has to be this same TEwsFacade pointer: it is the key in the live table and is cast straight
  // back to TEwsFacade.
  interfata.context = this;
  interfata.retrieveAttachmentsAsBase64 = 1;
  interfata.returnAsap = 1;
  interfata.sortItemsByDate = 0;
  interfata.sortAscending = 1;
  interfata.exportVcfAsContactAttachment = 1;
  interfata.reserved = 0;
  if (auto set = EwsProc<TEwsSetSerializerInfo1Proc>(eSetSerializerInfo1)) set(Handle(), &interfata, fScratch);
  if (fUser) {
    const std::u16string Name = fUser->Name();
    const std::u16string UID = EnsureEwsAddressBook(fUser, Name + u" [EWS]", EwsAddressBookPattern(Name));
    // Taken after the book was found or made, so callbacks that need QueueCS are not held up by
    // that work.
    std::lock_guard<std::recursive_mutex> G(QueueCS);
    fAddressBookUID = UID;
  }
  return true;
}

void TEwsFacade::AddVcf(const std::string &Base64) {
  const std::u16string UID = AddressBookUID();
  if (UID.empty()) return;
  // A card that cannot go into the book leaves its stored message and the
  // rest of the item's storing alone.
  try {
    ImportEwsVCards(UID, Base64);
  } catch (const std::exception &E) {
    if (!EwsShuttingDown()) WriteExLog(u"EWS", u"TEwsFacade.AddVcf", &E);
  }
}

std::u16string TEwsFacade::AddressBookUID() {
  std::lock_guard<std::recursive_mutex> G(QueueCS);
  return fAddressBookUID;
}

void TEwsFacade::CloseAccount() {
  // The exchange hands the handle to one caller, so two threads closing at once disconnect once,
  // and a second call does nothing. Exceptions are caught below because the destructor calls this,
  // and one leaving a destructor ends the program.
  void *H = fHandle.exchange(nullptr);
  fConnected = false;
  if (!H) return;
  try {
    if (auto disconnect = EwsProc<TEwsDisconnectAccountProc>(eDisconnectAccount)) disconnect(H);
  } catch (const std::exception &E) {
    WriteExLog(u"EWS", u"TEwsFacade.CloseAccount", &E);
  }
}

// A text the library copies for the account, taken over and handed back.
std::u16string TEwsFacade::CopiedText(int Entry) {
  void *H = Handle();
  auto get = EwsProc<TEwsGetEndPointCopyProc>(static_cast<TEwsEntry>(Entry));
  auto release = EwsProc<TEwsUnregisterResourceWithAccountProc>(eUnregisterResourceWithAccount);
  if (!H || !get) return {};
  const char16_t *S = get(H);
  // Copied before the release, after which the library's text may be gone. Null gives an empty
  // text, as does an account that is not open.
  std::u16string R = S ? std::u16string(S) : std::u16string();
  if (S && release) release(H, S);
  return R;
}

std::u16string TEwsFacade::DisplayName() { return CopiedText(eGetUserDisplayNameCopy); }

std::u16string TEwsFacade::Endpoint() { return CopiedText(eGetEndPointCopy); }

std::u16string TEwsFacade::DebugDiscover() {
  void *H = Handle();
  auto get = EwsProc<TEwsGetDebugDiscoverCopyProc>(eGetDebugDiscoverCopy);
  if (!H || !get) return {};
  const char *S = get(H);
  return S ? FromAnsi(S) : std::u16string();
}

// Lets one load run at a time: the job that gets false must leave the library alone. The stop flag
// is cleared only on success, so a refused job cannot cancel a stop meant for the running one. Job
// serves only as an identity.
bool TEwsFacade::TakeLoad(const void *Job) {
  std::lock_guard<std::mutex> G(TasksCS);
  if (th) return false;
  th = Job;
  fStopLoad = false;
  return true;
}

void TEwsFacade::ReleaseLoad(const void *Job) {
  std::lock_guard<std::mutex> G(TasksCS);
  // The comparison keeps a job that was refused from ending the load of the one that holds it.
  if (th == Job) th = nullptr;
}

void TEwsFacade::SetStatusSink(std::function<void(const std::u16string &)> Sink) {
  std::lock_guard<std::mutex> G(TasksCS);
  fStatusSink = std::move(Sink);
}

void TEwsFacade::SetStatus(const std::u16string &S) {
  std::lock_guard<std::mutex> G(TasksCS);
  // Called under the lock, so once SetStatusSink has replaced a sink, the old one is no longer
  // running. A sink must therefore not call back into methods that take TasksCS, which would block
  // on itself.
  if (fStatusSink) fStatusSink(S);
}

bool TEwsFacade::LoadRunning() {
  std::lock_guard<std::mutex> G(TasksCS);
  return th != nullptr;
}

void TEwsFacade::AddJob() {
  std::lock_guard<std::mutex> G(TasksCS);
  ++fJobs;
}

void TEwsFacade::RemoveJob() {
  // The notification under the lock: the destructor may free the facade as
  // soon as the lock is let go.
  std::lock_guard<std::mutex> G(TasksCS);
  if (--fJobs == 0) fJobsDone.notify_all();
}

std::vector<std::unique_ptr<TEwsItemInfo>> TEwsFacade::TakeQueuedFolders() {
  std::lock_guard<std::recursive_mutex> G(QueueCS);
  // The caller becomes the owner of the folders, and the queue is empty for those that callbacks
  // add next.
  return std::move(Queue);
}

std::map<std::string, std::vector<std::int64_t>> TEwsFacade::Folders2Threads() {
  std::lock_guard<std::recursive_mutex> G(QueueCS);
  // A copy, so the caller can walk it while callbacks go on changing the original.
  return fFolders2Threads;
}

void TEwsFacade::ClearRunState() {
  // Start times set through SetFolderStartTimes are not touched by this reset.
  NumFolders = NumItems = NumStoredItems = NumTotalItems = NumAttachments = NumSize = 0;
  std::lock_guard<std::recursive_mutex> G(QueueCS);
  fFolders2Threads.clear();
  Queue.clear();
  Orphans.clear();
}

void TEwsFacade::SetFolderStartTimes(std::map<std::string, std::int64_t> Times, bool FullReload) {
  std::lock_guard<std::recursive_mutex> G(QueueCS);
  // Times and flag change under one lock, so a callback holding it cannot see new times with the
  // old flag.
  fStartTimes = std::move(Times);
  fFullReload = FullReload;
}

std::int32_t TEwsFacade::OnTreatError(const char *Text) {
  const std::u16string T = Utf8ToUtf16(Text ? Text : "");
  // An empty search result is reported by the library as an error; it is passed over without a log
  // line.
  if (T.find(u"EwsFacade::ParseSimpleResponse: Error 252 fault:  [No results were found.]") != std::u16string::npos)
    return 0;
  if (fUser) {
    LogText(fUser, 1, u"EWS:TreatErrors1: " + T);
  } else {
    const Exception E(T);
    WriteExLog(u"EWS", u"TreatErrors1", &E);
  }
  return 0;
}

bool EwsWorkStopped(const TEwsFacade *F) { return EwsShuttingDown() || !F || F->Stopped(); }

// The lock stays held as long as the view exists, and the facade's destructor needs it to begin,
// so the facade cannot go away meanwhile. Calling UseFacade, AttachFacade or DetachFailedFacade on
// the same thread while a view is alive would block.
TEwsFacadeView::TEwsFacadeView(TProtocolHandler *Handler) : fLock(SlotLock()) {
  if (!Handler) return;
  auto *F = dynamic_cast<TEwsFacade *>(Handler->ExternalProtocolHandler.get());
  if (F && !Dying().count(F)) fFacade = F;
}

TEwsFacade *UseFacade(TProtocolHandler *Handler) {
  if (!Handler) return nullptr;
  std::lock_guard<std::mutex> G(SlotLock());
  auto *F = dynamic_cast<TEwsFacade *>(Handler->ExternalProtocolHandler.get());
  if (!F || Dying().count(F)) return nullptr;
  // Counted under the lock the destructor takes to mark the facade: either the job is counted
  // first and the destructor waits for it, or the mark is there and nullptr is returned. The
  // caller owes a RemoveJob.
  F->AddJob();
  return F;
}

TEwsFacade *AttachFacade(TProtocolHandler *Handler, std::unique_ptr<TEwsFacade> F) {
  {
    std::lock_guard<std::mutex> G(SlotLock());
    // The first facade attached stays. A later one is destroyed and its caller gets nullptr.
    if (!Handler->ExternalProtocolHandler) {
      F->AddJob();
      Handler->ExternalProtocolHandler = std::move(F);
      return static_cast<TEwsFacade *>(Handler->ExternalProtocolHandler.get());
    }
  }
  // Outside the block, because the destructor takes SlotLock itself and that mutex cannot be
  // locked twice by one thread.
  F.reset();
  return nullptr;
}

void DetachFailedFacade(TProtocolHandler *Handler, TEwsFacade *F) {
  std::unique_ptr<TObject> Owned;
  {
    std::lock_guard<std::mutex> G(SlotLock());
    if (!Dying().count(F) && Handler->ExternalProtocolHandler.get() == F) Owned = std::move(Handler->ExternalProtocolHandler);
    // Gives back the caller's own count before the facade is destroyed; otherwise the destructor
    // would wait for the very job that runs it. F must not be used after this call.
    F->RemoveJob();
  }
  // Destroyed here, after SlotLock is let go, since the destructor locks it again. Owned is empty
  // when the facade is already being destroyed or another one is in the slot.
  Owned.reset();
}

}  // namespace ews
