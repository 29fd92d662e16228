#include "connectors/mapi/mapi_task.h"

#include "connectors/mapi/mapi_receive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "connectors/mapi/mapi_account_kind.h"
#include "connectors/mapi/mapi_send.h"
#include "foundation/date_time.h"
#include "foundation/event_waiter.h"
#include "foundation/messages.h"
#include "foundation/log_events.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mail_text_helpers.h"
#include "net/tasks/base_cc_mail_task.h"
#include "platform/utf.h"

using namespace mapi;

namespace {

constexpr int kEvtReceiving = 34, kEvtSending = 53, kEvtReceived = 15, kEvtSent = 63, kEvtNotAllSent = 52;
constexpr int kEvtFailure = 70, kEvtConnectedAs = 101, kEvtNetworkError = 104, kEvtServiceRefused = 105,
              kEvtLogonFailed = 106, kEvtStoreRefused = 107, kEvtLibraryMissing = 109,
              kEvtProfileStoreRefused = 125, kEvtConnectedProfile = 126;
constexpr int kMsgCreatingProfile = 2196, kMsgLoggingIn = 2199, kMsgOpeningStore = 2202, kMsgInitialising = 2205,
              kMsgLoggingOff = 94, kMsgWaiting = 3287, kMsgTotal = 1255, kMsgElapsed = 1256,
              kMsgElapsedEstimated = 1257;
// The profile administration's failures; the profile name goes in the placeholder.
constexpr const char16_t *kProfileFailureText = u"Cannot connect to the server. Error creating profile \"%s\"";
constexpr int kArgText = 9, kArgCount = 8;
constexpr std::uint32_t WM_MAPI_JOB = WM_USER;

// The process-wide root binding: made on the main thread by the first
// session (or the profile list) and kept, so that MAPI stays initialised on
// the main thread while sessions come and go.
std::atomic<int> gRootCounter{-1};
TMapiInterface *gRootMapi = nullptr;

std::u16string ReplacePlaceholder(std::u16string T, const std::u16string &V) {
  const auto at = T.find(u"%s");
  if (at != std::u16string::npos) T.replace(at, 2, V);
  return T;
}

std::u16string Hex8(std::uint32_t V) {
  static const char16_t d[] = u"0123456789ABCDEF";
  std::u16string R(8, u'0');
  for (int i = 7; i >= 0; --i, V >>= 4) R[static_cast<std::size_t>(i)] = d[V & 15];
  return R;
}

// The text of a MAPI result code, as the system would give it.
std::u16string MapiErrorText(HRESULT R) {
  switch (R) {
    case E_FAIL: return u"Unspecified error";
    case E_NOINTERFACE: return u"No such interface supported";
    case E_INVALIDARG: return u"The parameter is incorrect";
    case E_OUTOFMEMORY: return u"Not enough memory";
    case MAPI_E_NO_SUPPORT: return u"The operation is not supported";
    case MAPI_E_NOT_FOUND: return u"The object could not be found";
    case MAPI_E_LOGON_FAILED: return u"The logon failed";
    case MAPI_E_NETWORK_ERROR: return u"A network error occurred";
    case MAPI_E_USER_CANCEL: return u"The operation was cancelled";
    case MAPI_E_NO_ACCESS: return u"Access is denied";
    case MAPI_E_UNCONFIGURED: return u"The service is not configured";
    case MAPI_E_NOT_INITIALIZED: return u"MAPI is not initialised";
    default: return u"Unknown error";
  }
}

template <class I> void ReleaseIf(I *&P) {
  if (P) P->Release();
  P = nullptr;
}

// Brings the root binding up on the main thread; false when it could not.
bool InitRootMapi(const std::u16string &DllName) {
  if (gRootMapi) throw Exception(u"RootMAPI is already initialized!");
  auto B = std::make_unique<TMapiInterface>(DllName);
  if (!B->LoadMapi() || !B->MAPIInitialize || Failed(B->MAPIInitialize(nullptr))) return false;
  gRootMapi = B.release();
  return true;
}

void EnsureRootMapi(const std::u16string &DllName) {
  if (gRootCounter.fetch_add(1) + 1 != 0) return;
  try {
    InitRootMapi(DllName);
  } catch (const std::exception &E) {
    WriteExLog(u"MapiTask", u"InitRootMapi", &E);
  }
}

}  // namespace

// ---- the MAPI thread --------------------------------------------------------

class TMapiThread {
public:
  explicit TMapiThread(TMapiConnectionCentreTask *ATask) : FTask(ATask) {}
  ~TMapiThread() { WaitFor(); }
  TMapiThread(const TMapiThread &) = delete;
  TMapiThread &operator=(const TMapiThread &) = delete;

  void Start() { fThread = std::thread([this] { Execute(); }); }
  void Terminate() { fTerminated.store(true); }
  bool Terminated() const { return fTerminated.load(); }
  void WaitFor() {
    if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id()) fThread.join();
  }

  TUser *FUser = nullptr;
  bool FMakeTransportLog = false;
  std::u16string FTransportLogFNameW, FServerNameW, FMailboxNameW, FProfileNameW, FDllNameW;
  bool FSending = false;
  // The Outbox positions of a sending session.
  std::vector<std::int32_t> FSendQueue;
  HWND FJobWindow = 0;
  std::uint32_t FJobDeadlineMs = 30000;

private:
  void Execute();
  void DoInitialize();
  void DoFinalize();
  // The sending branch (connectors/mapi/mapi_send.h).
  void SendMail();
  bool InitMapiLibrary();
  bool LogonMapi(const std::string &Name, bool CreatingAllowed);
  bool MapiProfileExists(IProfAdmin *Admin, const std::string &Name, bool &Ok);
  bool CreateMapiProfile(IProfAdmin *Admin, const std::string &Name, bool &Created);
  bool OpenDefaultMsgStore();
  void ReadSpecialFolders();
  // The receiving branch (connectors/mapi/mapi_receive.h).
  void ReceiveMail();

  // Runs the job on the main thread; false when the main thread did not take
  // it in time or is closing, and then the session ends.
  bool SendJob(std::unique_ptr<TMapiJob> Job);
  void SetState(TMailConnectionCentreTaskState S);
  void Status(int MsgId) { FTask->SetTaskStatus(GetLngString(MsgId)); }
  void Event(int Type, std::unique_ptr<TLogArgument> Args, int Id) {
    PostLogEvent(FUser, FTask, Type, std::move(Args), Id, FTask->LogCategory());
  }
  void SetError(std::unique_ptr<TLogArgument> Args, int Id) {
    SetState(mtsError);
    Event(1, std::move(Args), Id);
  }
  bool CheckResult(HRESULT R, const std::u16string &Text);
  void LogFailure(HRESULT R, std::u16string Text);
  bool CheckProfile(HRESULT R, const std::string &Name, const std::u16string &Operation) {
    return CheckResult(R, ReplacePlaceholder(kProfileFailureText, Utf8ToUtf16(Name)) + u", " + Operation);
  }
  void LogTransportW(const std::u16string &Text);
  void LogTransportA(const std::string &Text);

  TMapiConnectionCentreTask *FTask;
  std::unique_ptr<TMapiInterface> FMapi;
  bool FMapiInitialized = false, FMapiDllErrorLogged = false;
  // Why the session failed, when it knows more than its error events say.
  std::u16string FFailureReason;
  IMAPISession *FSession = nullptr;
  IMsgStore *FMsgStore = nullptr;
  IAddrBook *FAddressBook = nullptr;
  int FTransportLogHandle = 0;
  std::string FCalendarID, FContactsID, FJournalID, FNotesID, FTasksID, FOutboxID, FSentID, FRootID, FDeletedID,
      FReceiveID;
  std::uint32_t FSupportMask = 0;
  bool FSessionEnded = false;
  std::atomic<bool> fTerminated{false};
  std::thread fThread;
};

namespace {

class TFunctionJob : public TMapiJob {
public:
  TFunctionJob(TMapiConnectionCentreTask *T, std::function<void()> F) : TMapiJob(T), fF(std::move(F)) {}
  void Execute() override { fF(); }

private:
  std::function<void()> fF;
};

// Brings up the root binding on the main thread.
class TInitRootMapiJob : public TMapiJob {
public:
  TInitRootMapiJob(TMapiConnectionCentreTask *T, std::u16string Dll) : TMapiJob(T), fDll(std::move(Dll)) {}
  void Execute() override { InitRootMapi(fDll); }

private:
  std::u16string fDll;
};

// The thread's last job: the task lets go of it and is finished.
class TFinishJob : public TMapiJob {
public:
  using TMapiJob::TMapiJob;
  void Execute() override { FTask->ThreadFinished(); }
};

}  // namespace

bool TMapiThread::SendJob(std::unique_ptr<TMapiJob> Job) {
  if (FSessionEnded) return false;
  LRESULT R = 0;
  if (!SendMessageTimeout(FJobWindow, WM_MAPI_JOB, 0, 0, std::move(Job), FJobDeadlineMs, &R)) {
    // The program is closing (or the task is gone): end the session.
    FSessionEnded = true;
    Terminate();
    return false;
  }
  return true;
}

void TMapiThread::SetState(TMailConnectionCentreTaskState S) {
  TMapiConnectionCentreTask *T = FTask;
  SendJob(std::make_unique<TFunctionJob>(T, [T, S] { T->SetState(S); }));
}

void TMapiThread::Execute() {
  try {
    DoInitialize();
  } catch (const std::exception &E) {
    WriteExLog(u"MapiTask", u"TMapiThread.Execute.DoInitialize", &E);
  }
  try {
    DoFinalize();
  } catch (const std::exception &E) {
    WriteExLog(u"MapiTask", u"TMapiThread.Execute.DoFinalize", &E);
  }
  if (FTransportLogHandle > 0) close(FTransportLogHandle);
  FTransportLogHandle = -1;
}

void TMapiThread::DoInitialize() {
  LogTransportA("---");
  LogTransportA("Initializing MAPI library");
  if (!InitMapiLibrary()) return;
  Status(kMsgInitialising);
  std::u16string Name;
  bool Creating;
  if (!FProfileNameW.empty()) {
    Name = FProfileNameW;
    Creating = false;
  } else {
    Name = u"Pellam " + FMailboxNameW;
    if (FMailboxNameW.find(u'@') == std::u16string::npos) Name += u"@" + FServerNameW;
    Creating = true;
  }
  if (!LogonMapi(MakeMapiProfileName(Name), Creating)) return;
  if (Terminated()) return;
  if (!OpenDefaultMsgStore()) return;
  if (FSending) SendMail();
  // Receiving reads the folder hierarchy and the messages, sending works
  // through the Outbox; both build on the open store.
  if (!FSending) ReceiveMail();
}

void TMapiThread::ReceiveMail() {
  TMapiSessionLink L;
  L.Mapi = FMapi.get();
  L.Store = FMsgStore;
  L.User = FUser;
  L.Task = FTask;
  L.Ids = {FCalendarID, FContactsID, FJournalID, FNotesID, FTasksID,
           FOutboxID,   FSentID,     FRootID,    FDeletedID, FReceiveID};
  L.Logging = FMakeTransportLog && FTransportLogHandle >= 0;
  L.Terminated = [this] { return Terminated(); };
  L.CheckResult = [this](HRESULT R, const std::u16string &T) { return CheckResult(R, T); };
  L.LogFailure = [this](HRESULT R, const std::u16string &T) { LogFailure(R, T); };
  L.Log = [this](const std::u16string &T) { LogTransportW(T); };
  L.SendJob = [this](std::unique_ptr<TMapiJob> J) { return SendJob(std::move(J)); };
  L.Event = [this](int Type, std::unique_ptr<TLogArgument> Args, int Id) { Event(Type, std::move(Args), Id); };
  // The address book is opened at most once a session, on first need.
  bool AddressBookTried = false;
  L.AddressBook = [this, &AddressBookTried]() -> IAddrBook * {
    if (!AddressBookTried && FSession) {
      AddressBookTried = true;
      if (!CheckResult(FSession->OpenAddressBook(0, IID_IAddrBook, AB_NO_DIALOG, &FAddressBook), u"OpenAddressBook"))
        FAddressBook = nullptr;
    }
    return FAddressBook;
  };
  MapiReceiveMail(L);
}

bool TMapiThread::InitMapiLibrary() {
  if (FMapi || FMapiInitialized) throw Exception(u"MAPI InitLibrary: already initialized");
  Status(kMsgInitialising);
  if (gRootCounter.fetch_add(1) + 1 == 0) SendJob(std::make_unique<TInitRootMapiJob>(FTask, FDllNameW));
  FMapi = std::make_unique<TMapiInterface>(FDllNameW);
  if (!FMapi->LoadMapi()) {
    SetError(nullptr, kEvtLibraryMissing);
    // The check ends as failed with the loader's reason and the setting that
    // names the library, for the status line and the command line.
    const std::u16string Why =
        FDllNameW.empty()
            ? std::u16string(u"No MAPI provider library is named: the setting \"MapiProviderLibrary\" (global.ini, "
                             u"section General) names it.")
            : u"The MAPI provider library \"" + FDllNameW + u"\" could not be loaded: " + FMapi->LoadError() +
                  u". The setting \"MapiProviderLibrary\" (global.ini, section General) names the library.";
    LogTransportW(Why);
    Event(1, LogArgStr(kArgText, Why), kEvtFailure);
    FTask->FailWith(Why);
    FFailureReason = Why;
  } else {
    HRESULT R = E_FAIL;
    try {
      R = FMapi->MAPIInitialize ? FMapi->MAPIInitialize(nullptr) : E_FAIL;
    } catch (const std::exception &E) {
      WriteExLog(u"MapiTask", u"InitMapi", &E);
      R = E_FAIL;
    }
    if (CheckResult(R, u"MAPI.MapiInitialize")) FMapiInitialized = true;
  }
  if (!FMapiInitialized) {
    FMapi->UnloadMapi();
    FMapi.reset();
  }
  return FMapiInitialized;
}

bool TMapiThread::LogonMapi(const std::string &Name, bool CreatingAllowed) {
  if (CreatingAllowed) {
    IProfAdmin *Admin = nullptr;
    HRESULT R = FMapi->MAPIAdminProfiles ? FMapi->MAPIAdminProfiles(0, &Admin) : MAPI_E_NO_SUPPORT;
    if (!CheckProfile(R, Name, u"Mapi.MAPIAdminProfiles")) return false;
    bool Ok = true;
    const bool Exists = MapiProfileExists(Admin, Name, Ok);
    if (!Ok) {
      ReleaseIf(Admin);
      return false;
    }
    if (!Exists) {
      bool Created = false;
      if (!CreateMapiProfile(Admin, Name, Created)) {
        if (Created) Admin->DeleteProfile(Name.c_str(), 0);
        ReleaseIf(Admin);
        return false;
      }
    }
    ReleaseIf(Admin);
  }
  Status(kMsgLoggingIn);
  SetState(mtsLogon);
  HRESULT R = MAPI_E_LOGON_FAILED;
  try {
    R = FMapi->MAPILogonEx ? FMapi->MAPILogonEx(0, Name.c_str(), nullptr, kMapiSessionLogonFlags, &FSession)
                           : MAPI_E_NO_SUPPORT;
  } catch (const std::exception &E) {
    WriteExLog(u"MapiTask", u"Mapi.MapiLogonEx", &E);
    R = MAPI_E_LOGON_FAILED;
  }
  if (!CheckResult(R, u"MAPI.MAPILogonEx")) {
    FSession = nullptr;
    SetError(nullptr, kEvtLogonFailed);
    return false;
  }
  LogTransportW(u"Logged on with profile \"" + Utf8ToUtf16(Name) + u"\"");
  return true;
}

bool TMapiThread::MapiProfileExists(IProfAdmin *Admin, const std::string &Name, bool &Ok) {
  IMAPITable *Table = nullptr;
  Ok = CheckProfile(Admin->GetProfileTable(0, &Table), Name, u"ProfAdmin.GetProfileTable");
  if (!Ok) return false;
  SRowSet *Rows = nullptr;
  const TTagArray Cols{PR_DISPLAY_NAME_A};
  const HRESULT R = FMapi->HrQueryAllRows ? FMapi->HrQueryAllRows(Table, Cols.Get(), nullptr, nullptr, 0, &Rows)
                                          : MAPI_E_NO_SUPPORT;
  ReleaseIf(Table);
  Ok = CheckProfile(R, Name, u"Mapi.HrQueryAllRows");
  bool Found = false;
  if (Ok && Rows)
    for (ULONG i = 0; i < Rows->cRows; ++i)
      for (ULONG k = 0; k < Rows->aRow[i].cValues; ++k) {
        const SPropValue &V = Rows->aRow[i].lpProps[k];
        if (V.ulPropTag == PR_DISPLAY_NAME_A && V.Value.lpszA && Name == V.Value.lpszA) Found = true;
      }
  FMapi->FreeRows(Rows);
  return Found;
}

bool TMapiThread::CreateMapiProfile(IProfAdmin *Admin, const std::string &Name, bool &Created) {
  Status(kMsgCreatingProfile);
  if (!CheckProfile(Admin->CreateProfile(Name.c_str(), nullptr, 0, 0), Name, u"ProfAdmin.CreateProfile"))
    return false;
  Created = true;
  IMsgServiceAdmin *Svc = nullptr;
  if (!CheckProfile(Admin->AdminServices(Name.c_str(), nullptr, 0, 0, &Svc), Name, u"ProfAdmin.AdminServices"))
    return false;
  struct TRelease {
    IMsgServiceAdmin *&S;
    ~TRelease() { ReleaseIf(S); }
  } release{Svc};
  if (!CheckProfile(Svc->CreateMsgService("MSEMS", nullptr, 0, 0), Name, u"ServiceAdmin.CreateMsgService"))
    return false;
  IMAPITable *Table = nullptr;
  if (!CheckProfile(Svc->GetMsgServiceTable(0, &Table), Name, u"ServiceAdmin.GetMsgServiceTable")) return false;
  SRowSet *Rows = nullptr;
  const TTagArray Cols{PR_SERVICE_UID};
  const HRESULT QR = FMapi->HrQueryAllRows ? FMapi->HrQueryAllRows(Table, Cols.Get(), nullptr, nullptr, 0, &Rows)
                                           : MAPI_E_NO_SUPPORT;
  ReleaseIf(Table);
  if (!CheckProfile(QR, Name, u"Mapi.HrQueryAllRows")) return false;
  MAPIUID Uid{};
  bool HaveUid = false;
  for (ULONG i = 0; Rows && i < Rows->cRows && !HaveUid; ++i)
    for (ULONG k = 0; k < Rows->aRow[i].cValues && !HaveUid; ++k) {
      const SPropValue &V = Rows->aRow[i].lpProps[k];
      if (V.ulPropTag == PR_SERVICE_UID && V.Value.bin.cb >= sizeof Uid.ab) {
        std::memcpy(Uid.ab, V.Value.bin.lpb, sizeof Uid.ab);
        HaveUid = true;
      }
    }
  FMapi->FreeRows(Rows);
  if (!HaveUid) {
    LogFailure(0, ReplacePlaceholder(kProfileFailureText, Utf8ToUtf16(Name)) + u", no message service");
    SetState(mtsError);
    return false;
  }
  if (!FMapi->MAPIAllocateBuffer || !FMapi->MAPIAllocateMore)
    return CheckProfile(MAPI_E_NO_SUPPORT, Name, u"Mapi.MAPIAllocateBuffer");
  SPropValue *Props = nullptr;
  if (!CheckProfile(FMapi->MAPIAllocateBuffer(sizeof(SPropValue) * 2, reinterpret_cast<void **>(&Props)), Name,
                    u"Mapi.MAPIAllocateBuffer"))
    return false;
  std::string Mailbox, Server;
  EncodeIDNAddress(FMailboxNameW, true, Mailbox);
  EncodeIDNAddress(FServerNameW, false, Server);
  char *A = nullptr, *B = nullptr;
  bool Ok = CheckProfile(FMapi->MAPIAllocateMore(static_cast<ULONG>(Mailbox.size() + 1), Props,
                                                 reinterpret_cast<void **>(&A)),
                         Name, u"MAPIAllocateMore#a") &&
            CheckProfile(FMapi->MAPIAllocateMore(static_cast<ULONG>(Server.size() + 1), Props,
                                                 reinterpret_cast<void **>(&B)),
                         Name, u"MAPIAllocateMore#b");
  if (Ok) {
    std::memcpy(A, Mailbox.c_str(), Mailbox.size() + 1);
    std::memcpy(B, Server.c_str(), Server.size() + 1);
    Props[0].ulPropTag = PR_PROFILE_UNRESOLVED_NAME;
    Props[0].Value.lpszA = A;
    Props[1].ulPropTag = PR_PROFILE_UNRESOLVED_SERVER;
    Props[1].Value.lpszA = B;
    const HRESULT R = Svc->ConfigureMsgService(&Uid, 0, 0, 2, Props);
    if (Failed(R)) {
      MAPIERROR *E = nullptr;
      if (!Failed(Svc->GetLastError(R, 0, &E))) FMapi->FreeBuffer(E);
      CheckProfile(R, Name, u"ServiceAdmin.ConfigureMsgService");
      if (R == MAPI_E_NETWORK_ERROR)
        Event(1, LogArgStr(kArgText, FServerNameW), kEvtNetworkError);
      else
        Event(1, LogArgStr(kArgText, FServerNameW, LogArgStr(kArgText, FMailboxNameW)), kEvtServiceRefused);
      Ok = false;
    }
  }
  FMapi->FreeBuffer(Props);
  return Ok;
}

bool TMapiThread::OpenDefaultMsgStore() {
  Status(kMsgOpeningStore);
  const auto StoreError = [this] {
    if (!FProfileNameW.empty())
      SetError(LogArgStr(kArgText, FProfileNameW), kEvtProfileStoreRefused);
    else
      SetError(LogArgStr(kArgText, FServerNameW, LogArgStr(kArgText, FMailboxNameW)), kEvtStoreRefused);
  };
  IMAPITable *Table = nullptr;
  if (!CheckResult(FSession->GetMsgStoresTable(0, &Table), u"Cannot open the messages stores table")) return false;
  SRowSet *Rows = nullptr;
  const TTagArray Cols{PR_DEFAULT_STORE, PR_ENTRYID};
  const HRESULT QR = FMapi->HrQueryAllRows ? FMapi->HrQueryAllRows(Table, Cols.Get(), nullptr, nullptr, 0, &Rows)
                                           : MAPI_E_NO_SUPPORT;
  ReleaseIf(Table);
  if (!CheckResult(QR, u"Cannot HrQueryAllRows for MsgStoresTable")) return false;
  std::string EntryID;
  bool Found = false;
  for (ULONG i = 0; Rows && i < Rows->cRows && !Found; ++i) {
    const SRow &Row = Rows->aRow[i];
    if (Row.cValues >= 2 && Row.lpProps[0].ulPropTag == PR_DEFAULT_STORE && Row.lpProps[0].Value.b &&
        Row.lpProps[1].ulPropTag == PR_ENTRYID) {
      EntryID.assign(reinterpret_cast<const char *>(Row.lpProps[1].Value.bin.lpb), Row.lpProps[1].Value.bin.cb);
      Found = true;
    }
  }
  FMapi->FreeRows(Rows);
  if (!Found) return false;
  HRESULT R = E_FAIL;
  try {
    R = FSession->OpenMsgStore(0, static_cast<ULONG>(EntryID.size()),
                               reinterpret_cast<const ENTRYID *>(EntryID.data()), IID_IMsgStore,
                               MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS, &FMsgStore);
  } catch (const std::exception &E) {
    WriteExLog(u"MapiTask", u"Session.OpenMsgStore", &E);
    R = E_FAIL;
  }
  if (!CheckResult(R, u"Session.OpenMsgStore")) {
    FMsgStore = nullptr;
    StoreError();
    return false;
  }
  const TTagArray Tags{PR_STORE_SUPPORT_MASK,   PR_IPM_OUTBOX_ENTRYID,      PR_IPM_SENTMAIL_ENTRYID,
                       PR_IPM_SUBTREE_ENTRYID,  PR_IPM_WASTEBASKET_ENTRYID, PR_SENTMAIL_ENTRYID};
  ULONG Count = 0;
  SPropValue *P = nullptr;
  R = FMsgStore->GetProps(Tags.Get(), 0, &Count, &P);
  if (Failed(R)) {
    CheckResult(R, u"MsgStore.GetProps");
    StoreError();
    return false;
  }
  const TMapiStoreIds Ids = ReadStoreIds(P, Count);
  FSupportMask = Ids.SupportMask;
  FOutboxID = Ids.Outbox;
  FSentID = Ids.Sent;
  FRootID = Ids.Root;
  FDeletedID = Ids.Deleted;
  FMapi->FreeBuffer(P);
  LogTransportA("Store support mask: " + StoreSupportMaskText(FSupportMask) + ".");
  if (!FProfileNameW.empty())
    Event(4, LogArgStr(kArgText, FProfileNameW), kEvtConnectedProfile);
  else
    Event(4, LogArgStr(kArgText, FServerNameW, LogArgStr(kArgText, FMailboxNameW)), kEvtConnectedAs);
  SetState(mtsLogged);
  ReadSpecialFolders();
  return true;
}

void TMapiThread::ReadSpecialFolders() {
  ULONG Cb = 0;
  ENTRYID *E = nullptr;
  char *Explicit = nullptr;
  if (!CheckResult(FMsgStore->GetReceiveFolder(nullptr, 0, &Cb, &E, &Explicit), u"GetReceiveFolder")) return;
  if (E) FReceiveID.assign(reinterpret_cast<const char *>(E), Cb);
  FMapi->FreeBuffer(E);
  FMapi->FreeBuffer(Explicit);
  if (FReceiveID.empty()) return;
  IMapiUnknown *Obj = nullptr;
  ULONG Type = 0;
  if (!CheckResult(FMsgStore->OpenEntry(static_cast<ULONG>(FReceiveID.size()),
                                        reinterpret_cast<const ENTRYID *>(FReceiveID.data()), IID_IUnknown,
                                        MAPI_BEST_ACCESS, &Type, &Obj),
                   u"Cannot open the Inbox folder"))
    return;
  IMAPIFolder *Inbox = nullptr;
  const HRESULT QR = Obj->QueryInterface(IID_IMAPIFolder, reinterpret_cast<void **>(&Inbox));
  ReleaseIf(Obj);
  if (!CheckResult(QR, u"QueryInterface(IID_IMAPIFolder)")) return;
  const TTagArray Tags{PR_IPM_APPOINTMENT_ENTRYID, PR_IPM_CONTACT_ENTRYID, PR_IPM_JOURNAL_ENTRYID,
                       PR_IPM_NOTE_ENTRYID, PR_IPM_TASK_ENTRYID};
  ULONG Count = 0;
  SPropValue *P = nullptr;
  if (CheckResult(Inbox->GetProps(Tags.Get(), 0, &Count, &P), u"Cannot get the properties of the Inbox folder")) {
    std::string *Slots[] = {&FCalendarID, &FContactsID, &FJournalID, &FNotesID, &FTasksID};
    for (ULONG i = 0; P && i < Count && i < 5; ++i)
      if (PropType(P[i].ulPropTag) == PT_BINARY)
        Slots[i]->assign(reinterpret_cast<const char *>(P[i].Value.bin.lpb), P[i].Value.bin.cb);
  }
  FMapi->FreeBuffer(P);
  ReleaseIf(Inbox);
}

void TMapiThread::SendMail() {
  TMapiSendLink L;
  L.Mapi = FMapi.get();
  L.Store = FMsgStore;
  L.User = FUser;
  L.Task = FTask;
  L.Queue = FSendQueue;
  L.OutboxId = FOutboxID;
  L.SentId = FSentID;
  L.SupportMask = FSupportMask;
  L.Terminated = [this] { return Terminated(); };
  L.CheckResult = [this](HRESULT R, const std::u16string &T) { return CheckResult(R, T); };
  L.LogFailure = [this](HRESULT R, const std::u16string &T) { LogFailure(R, T); };
  L.Log = [this](const std::u16string &T) { LogTransportW(T); };
  L.SendJob = [this](std::unique_ptr<TMapiJob> J) { return SendJob(std::move(J)); };
  L.AddressBook = [this]() -> IAddrBook * {
    if (!FAddressBook && FSession &&
        !CheckResult(FSession->OpenAddressBook(0, IID_IAddrBook, AB_NO_DIALOG, &FAddressBook),
                     u"Cannot open the address book"))
      FAddressBook = nullptr;
    return FAddressBook;
  };
  MapiSendMail(L);
}

void TMapiThread::DoFinalize() {
  LogTransportA("Finalizing MAPI Library...");
  if (FMsgStore) {
    Status(kMsgLoggingOff);
    ReleaseIf(FMsgStore);
  }
  ReleaseIf(FAddressBook);
  if (FSession) {
    CheckResult(FSession->Logoff(0, 0, 0), u"Session.Logoff");
    ReleaseIf(FSession);
  }
  LogTransportA("MAPI Uninitialize...");
  if (FMapi) {
    if (FMapiInitialized && FMapi->MAPIUninitialize) FMapi->MAPIUninitialize();
    FMapiInitialized = false;
    FMapi->UnloadMapi();
    FMapi.reset();
  }
  LogTransportA("COM Uninitialize...");
  std::int64_t Transferred, Total;
  {
    std::lock_guard<TPellamCriticalSection> g(FTask->FLock);
    Transferred = FTask->FTransferredMsg;
    Total = FTask->FTotalMsg;
  }
  if (FSending) {
    Event(4, LogArgInt(kArgCount, nullptr, Transferred), kEvtSent);
    if (Transferred < Total) Event(2, nullptr, kEvtNotAllSent);
  } else {
    Event(4, LogArgInt(kArgCount, nullptr, Transferred), kEvtReceived);
  }
  // A failed session's reason follows its summary: the window's status line
  // shows the account's last line.
  if (!FFailureReason.empty()) Event(1, LogArgStr(kArgText, FFailureReason), kEvtFailure);
  // After this job the task may be gone: nothing below touches it.
  const bool Sent = SendJob(std::make_unique<TFinishJob>(FTask));
  (void)Sent;
  LogTransportA("Finalized!");
  LogTransportA("---");
}

bool TMapiThread::CheckResult(HRESULT R, const std::u16string &Text) {
  if (!Failed(R)) return true;
  LogFailure(R, Text);
  return false;
}

void TMapiThread::LogFailure(HRESULT R, std::u16string Text) {
  if (R != 0) {
    if (!FMapiDllErrorLogged && FMapi && !FMapi->DllName().empty()) {
      Text += u" " + FMapi->DllName();
      FMapiDllErrorLogged = true;
    }
    Text += u" HResult=" + Hex8(static_cast<std::uint32_t>(R)) + u" (" + MapiErrorText(R) + u")";
  }
  LogTransportW(Text);
  SetError(LogArgStr(kArgText, Text), kEvtFailure);
}

void TMapiThread::LogTransportA(const std::string &Text) {
  std::u16string W;
  for (unsigned char c : Text) W += static_cast<char16_t>(c);
  LogTransportW(W);
}

void TMapiThread::LogTransportW(const std::u16string &Text) {
  if (!FMakeTransportLog || FTransportLogHandle < 0) return;
  if (FTransportLogHandle == 0) {
    const int H = open(Utf16ToUtf8(FTransportLogFNameW).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (H < 0) {
      FTransportLogHandle = -1;
      return;
    }
    FTransportLogHandle = H;
    struct stat St{};
    if (fstat(H, &St) == 0 && St.st_size == 0) {
      static const unsigned char kBom[] = {0xFF, 0xFE};
      if (write(H, kBom, 2) != 2) {
        close(H);
        FTransportLogHandle = -1;
        return;
      }
    }
  }
  const TSystemTime T = DateTimeToSysTime(NowLocal());
  std::u16string Ms = Utf8ToUtf16(std::to_string(T.wMilliseconds));
  if (Ms.size() < 2) Ms.insert(0, 2 - Ms.size(), u'0');
  const auto Two = [](int V) { return Utf8ToUtf16((V < 10 ? "0" : "") + std::to_string(V)); };
  const std::u16string Line = FormatDateSysTime(std::u16string(), T, std::string(), DATE_SHORTDATE) + u" " +
                              Two(T.wHour) + u":" + Two(T.wMinute) + u":" + Two(T.wSecond) + u"." + Ms.substr(0, 2) +
                              u" " + Text + u"\r\n";
  std::string Bytes;
  Bytes.reserve(Line.size() * 2);
  for (char16_t c : Line) {
    Bytes += static_cast<char>(c & 0xFF);
    Bytes += static_cast<char>(c >> 8);
  }
  const ssize_t N = write(FTransportLogHandle, Bytes.data(), Bytes.size());
  if (N != static_cast<ssize_t>(Bytes.size())) {
    close(FTransportLogHandle);
    FTransportLogHandle = -1;
  }
}

// ---- the task ---------------------------------------------------------------

TMapiConnectionCentreTask::TMapiConnectionCentreTask(TUser *AUser,
                                                     std::unique_ptr<std::vector<std::int32_t>> ASendQueue)
    : TMailConnectionCentreTask(AUser), FSendQueue(std::move(ASendQueue)) {
  FJobWindow = AllocateMessageTarget([this](TWindowMessage &M) { return JobWindowProc(M); });
  if (AUser) {
    TAccountSettings A(*AUser);
    FCaptionW = A.GetReceiveHost() + u" / Exchange";
    TransportLogFileName = TAccountFiles(*AUser).HomeDir() + u"/account_exchange.log";
  }
}

std::unique_ptr<TMapiConnectionCentreTask> TMapiConnectionCentreTask::CreateMapiTask(
    TUser *AUser, std::unique_ptr<std::vector<std::int32_t>> ASendQueue) {
  return std::make_unique<TMapiConnectionCentreTask>(AUser, std::move(ASendQueue));
}

TMapiConnectionCentreTask::~TMapiConnectionCentreTask() {
  // A job the thread is still sending fails at once from here on.
  if (FJobWindow) DeallocateMessageTarget(FJobWindow);
  FJobWindow = 0;
  if (FThread) FThread->Terminate();
  FThread.reset();
  fEndedThread.reset();
}

LRESULT TMapiConnectionCentreTask::JobWindowProc(TWindowMessage &M) {
  if (M.Msg != WM_MAPI_JOB) return 0;
  std::unique_ptr<TObject> O = std::move(M.Object);
  if (auto *J = dynamic_cast<TMapiJob *>(O.get())) J->Execute();
  return 1;
}

void TMapiConnectionCentreTask::ThreadFinished() {
  if (FThread) {
    // The thread waits in its send until this job returns; it ends right
    // after, so whoever frees it joins a thread about to end.
    if (TEventWaiter *W = EventWaiter(); W && W->Started())
      W->AddThreadToFree(new TFinishedThread<TMapiThread>(std::move(FThread), "TMapiThread"));
    else
      fEndedThread = std::move(FThread);
  }
  SetState(mtsFinished);
}

std::int32_t TMapiConnectionCentreTask::IconIndex() {
  if (FIconIndex < 0) FIconIndex = FSendQueue ? 1 : 0;
  return FIconIndex;
}

void TMapiConnectionCentreTask::Execute() {
  SetState(mtsConnect);
  if (FSendQueue) {
    {
      std::lock_guard<TPellamCriticalSection> g(FLock);
      FTotalMsg = static_cast<std::int64_t>(FSendQueue->size());
      FKnowTotalMsg = true;
    }
    PostLogEvent(FUser, this, 4, LogArgInt(kArgCount, nullptr, static_cast<std::int64_t>(FSendQueue->size())),
                 kEvtSending, LogCategory());
  } else {
    PostLogEvent(FUser, this, 4, nullptr, kEvtReceiving, LogCategory());
  }
  {
    std::lock_guard<TPellamCriticalSection> g(FLock);
    FStartTime = NowLocal();
  }
  auto T = std::make_unique<TMapiThread>(this);
  T->FUser = FUser;
  T->FSending = FSendQueue != nullptr;
  if (FSendQueue) T->FSendQueue = *FSendQueue;
  T->FJobWindow = FJobWindow;
  T->FJobDeadlineMs = JobDeadlineMs;
  T->FTransportLogFNameW = TransportLogFileName;
  T->FDllNameW = GetOutlookMapiDll();
  if (FUser) {
    TAccountSettings A(*FUser);
    T->FMakeTransportLog = A.GetExchangeLog();
    T->FServerNameW = A.GetReceiveHost();
    T->FMailboxNameW = A.GetReceiveUser();
    T->FProfileNameW = A.GetExchangeProfile();
  }
  FThread = std::move(T);
  FThread->Start();
}

bool TMapiConnectionCentreTask::Disconnect(TMailTaskDisconnectKind) {
  switch (fState) {
    case mtsWait: SetState(mtsFinished); return true;
    case mtsError:
    case mtsFinished: return true;
    default:
      if (FThread) {
        FThread->Terminate();
        return false;
      }
      SetState(mtsError);
      return true;
  }
}

bool TMapiConnectionCentreTask::Changed() {
  std::lock_guard<TPellamCriticalSection> g(FLock);
  if (FChanged) return true;
  return FStartTime > 0 && (NowLocal() - FStartTime) * 86400.0 >= 1.0;
}

void TMapiConnectionCentreTask::FailWith(const std::u16string &Why) {
  std::lock_guard<TPellamCriticalSection> g(FLock);
  // The reason wins over an error line of the same failure that the
  // connection centre may have taken as the first error already.
  FirstErrorW = Why;
  FStatusW = Why;
  FChanged = true;
}

void TMapiConnectionCentreTask::SetTaskStatus(const std::u16string &S) {
  std::lock_guard<TPellamCriticalSection> g(FLock);
  if (S == FStatusW) return;
  FStatusW = S;
  FChanged = true;
}

std::u16string TMapiConnectionCentreTask::StatusText() {
  std::lock_guard<TPellamCriticalSection> g(FLock);
  return FStatusW;
}

void TMapiConnectionCentreTask::UpdateEstimate() {
  if (FCurMsg > 0 && FEstimateStart == 0) {
    FEstimateStart = NowLocal();
    return;
  }
  const double Days = NowLocal() - FEstimateStart;
  if (FEstimateStart == 0 || Days < 1e-7) return;
  const double Rate = static_cast<double>(FCurMsg) / (Days * 86400.0);
  if (Rate <= 0) return;
  FEstimated = static_cast<std::int64_t>(static_cast<double>(FTotalMsg - FCurMsg) / Rate);
  if (FEstimated > 0)
    FHaveEstimate = true;
  else
    FEstimated = 1;
}

std::u16string TMapiConnectionCentreTask::GetParamW(std::int32_t Idx) {
  std::lock_guard<TPellamCriticalSection> g(FLock);
  const auto Num = [](std::int64_t V) { return Utf8ToUtf16(std::to_string(V)); };
  switch (Idx) {
    case 0: return FCaptionW;
    case 1:
      if (FKnowTotalMsg && FTotalMsg != 0)
        return Num(static_cast<std::int64_t>(std::llround(static_cast<double>(FCurMsg) * 100.0 /
                                                          static_cast<double>(FTotalMsg)))) +
               u"%";
      return u"0%";
    case 2: return FKnowTotalMsg ? Num(FCurMsg) + u"/" + Num(FTotalMsg) : u"?";
    case 3: return FHaveEstimate ? FormatHMS(FEstimated) : std::u16string();
    case 4:
      return FStartTime > 0 ? FormatHMS(static_cast<std::int64_t>((NowLocal() - FStartTime) * 86400.0))
                            : std::u16string();
    case 5: return FTotalBytes ? FormatByteSize(FTotalBytes) : std::u16string();
    case 6: {
      if (!FTotalBytes || FEstimateStart == 0) return std::u16string();
      const double Secs = (NowLocal() - FEstimateStart) * 86400.0;
      if (Secs <= 0) return std::u16string();
      return Num(static_cast<std::int64_t>(static_cast<double>(FTotalBytes) / Secs));
    }
    case 7: return RasEntryNameW;
    default: return std::u16string();
  }
}

TMailConnectionCentreTaskCheckupResult TMapiConnectionCentreTask::CheckupList(
    const std::vector<TMailConnectionCentreTask *> &L, TMailConnectionCentreTask *&CT) {
  TMailConnectionCentreTaskCheckupResult R = mtcrOK;
  for (TMailConnectionCentreTask *T : L) {
    auto *M = dynamic_cast<TMapiConnectionCentreTask *>(T);
    if (!M || M == this || M->FUser != FUser || M->State() == mtsFinished) continue;
    CT = M;
    if (M->IsForMailSend() == IsForMailSend()) return mtcrFail;
    R = mtcrWait;
  }
  if (R == mtcrWait)
    SetTaskStatus(ReplacePlaceholder(GetLngString(kMsgWaiting),
                                     FUser ? TAccountSettings(*FUser).GetReceiveHost() : std::u16string()));
  return R;
}

bool TMapiConnectionCentreTask::GetProgress(std::int64_t &, std::int64_t &, std::int64_t &, std::int64_t &) {
  return false;
}

void TMapiConnectionCentreTask::GetStatusW(std::u16string &aServerW, std::u16string &aStatusW,
                                           std::u16string &aMsgW, std::u16string &aXFerW, std::u16string &aTimeW) {
  std::lock_guard<TPellamCriticalSection> g(FLock);
  FChanged = false;
  aServerW = FUser ? TAccountSettings(*FUser).GetReceiveHost() : std::u16string();
  aStatusW = FStatusW;
  aXFerW.clear();
  const auto Num = [](std::int64_t V) { return Utf8ToUtf16(std::to_string(V)); };
  aMsgW.clear();
  if (FKnowTotalMsg) {
    if (FCurMsg > 0) {
      aMsgW = u"[ " + Num(FCurMsg) + u" / " + Num(FTotalMsg) + u" ]";
    } else {
      aMsgW = GetLngString(kMsgTotal);
      const auto at = aMsgW.find(u"%d");
      if (at != std::u16string::npos) aMsgW.replace(at, 2, Num(FTotalMsg));
    }
  }
  UpdateEstimate();
  const auto Fill = [](std::u16string T, const std::u16string &A, const std::u16string &B) {
    auto at = T.find(u"%s");
    if (at != std::u16string::npos) T.replace(at, 2, A);
    at = T.find(u"%s");
    if (at != std::u16string::npos) T.replace(at, 2, B);
    return T;
  };
  const std::u16string Elapsed =
      FStartTime > 0 ? FormatHMS(static_cast<std::int64_t>((NowLocal() - FStartTime) * 86400.0)) : std::u16string();
  if (FHaveEstimate)
    aTimeW = Fill(GetLngString(kMsgElapsedEstimated), Elapsed, FormatHMS(FEstimated));
  else if (FStartTime > 0)
    aTimeW = Fill(GetLngString(kMsgElapsed), Elapsed, std::u16string());
  else
    aTimeW.clear();
}

// ---- helpers ----------------------------------------------------------------

std::string MakeMapiProfileName(const std::u16string &S) {
  std::string A;
  EncodeIDNAddress(S, true, A);
  const auto b = A.find_first_not_of(" \t\r\n");
  const auto e = A.find_last_not_of(" \t\r\n");
  A = b == std::string::npos ? std::string() : A.substr(b, e - b + 1);
  for (char &c : A) {
    const bool ok = c == ' ' || (c >= '0' && c <= '9') || (c >= '@' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z');
    if (!ok) c = '_';
  }
  if (A.size() > 64) A.resize(64);
  return A;
}

TMapiStoreIds ReadStoreIds(const SPropValue *P, ULONG Count) {
  TMapiStoreIds R;
  const auto Take = [](std::string &Slot, const SPropValue &V) {
    if (Slot.empty() && V.Value.bin.lpb && V.Value.bin.cb)
      Slot.assign(reinterpret_cast<const char *>(V.Value.bin.lpb), V.Value.bin.cb);
  };
  for (ULONG i = 0; P && i < Count; ++i) {
    const SPropValue &V = P[i];
    switch (V.ulPropTag) {
      case PR_STORE_SUPPORT_MASK: R.SupportMask = static_cast<std::uint32_t>(V.Value.l); break;
      case PR_IPM_OUTBOX_ENTRYID: Take(R.Outbox, V); break;
      case PR_IPM_SENTMAIL_ENTRYID:
      case PR_SENTMAIL_ENTRYID: Take(R.Sent, V); break;
      case PR_IPM_SUBTREE_ENTRYID: Take(R.Root, V); break;
      case PR_IPM_WASTEBASKET_ENTRYID: Take(R.Deleted, V); break;
      default: break;
    }
  }
  return R;
}

std::string StoreSupportMaskText(std::uint32_t Mask) {
  static const struct {
    std::uint32_t Bit;
    const char *Name;
  } kBits[] = {{0x20000, "ANSI_OK"},        {0x20, "ATTACH_OK"},     {0x400, "CATEGORIZE_OK"},
               {0x10, "CREATE_OK"},         {0x1, "ENTRYID_UNIQUE"}, {0x10000, "HTML_OK"},
               {0x80000, "LOCALSTORE"},     {0x8, "MODIFY_OK"},      {0x200, "MV_PROPS_OK"},
               {0x100, "NOTIFY_OK"},        {0x40, "OLE_OK"},        {0x4000, "PUBLIC_FOLDERS"},
               {0x2, "READONLY"},           {0x1000, "RESTRICTION_OK"}, {0x800, "RTF_OK"},
               {0x4, "SEARCH_OK"},          {0x2000, "SORT_OK"},     {0x80, "SUBMIT_OK"},
               {0x8000, "UNCOMPRESSED_RTF"}, {0x40000, "UNICODE_OK"}};
  std::string R;
  for (const auto &B : kBits)
    if (Mask & B.Bit) R += (R.empty() ? "" : ", ") + std::string(B.Name);
  return R.empty() ? "none" : R;
}

std::unique_ptr<std::vector<std::string>> GetMapiProfileNames() {
  const std::u16string Dll = GetOutlookMapiDll();
  EnsureRootMapi(Dll);
  TMapiInterface B(Dll);
  std::unique_ptr<std::vector<std::string>> Names;
  if (!B.LoadMapi()) {
    B.UnloadMapi();
    return Names;
  }
  if (B.MAPIInitialize && !Failed(B.MAPIInitialize(nullptr))) {
    IProfAdmin *Admin = nullptr;
    if (B.MAPIAdminProfiles && !Failed(B.MAPIAdminProfiles(0, &Admin))) {
      IMAPITable *Table = nullptr;
      if (!Failed(Admin->GetProfileTable(0, &Table))) {
        SRowSet *Rows = nullptr;
        const TTagArray Cols{PR_DISPLAY_NAME_A};
        if (B.HrQueryAllRows && !Failed(B.HrQueryAllRows(Table, Cols.Get(), nullptr, nullptr, 0, &Rows)) && Rows) {
          for (ULONG i = 0; i < Rows->cRows; ++i)
            if (Rows->aRow[i].cValues && Rows->aRow[i].lpProps[0].ulPropTag == PR_DISPLAY_NAME_A) {
              if (!Names) Names = std::make_unique<std::vector<std::string>>();
              Names->push_back(Rows->aRow[i].lpProps[0].Value.lpszA);
            }
        }
        B.FreeRows(Rows);
        ReleaseIf(Table);
      }
      ReleaseIf(Admin);
    }
    if (B.MAPIUninitialize) B.MAPIUninitialize();
  }
  B.UnloadMapi();
  return Names;
}

void InstallMapiConnector() { RegisterMapiAccountKind(); }

namespace {
TStartupRegistration gStep{InstallMapiConnector, slmAppCreated, 262, u"InstallMapiConnector"};
}  // namespace
