#include "connectors/mapi/mapi_receive.h"

#include <algorithm>
#include <atomic>
#include <set>

#include "connectors/mapi/mapi_task.h"
#include "connectors/mapi/mapi_to_rfc.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "config/store_files.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/folder_files.h"
#include "model/model_services.h"
#include "model/model_startup.h"
#include "platform/utf.h"

using namespace mapi;

namespace {

constexpr int kEvtProcessingFolders = 102, kEvtNoOutputFile = 67;
constexpr int kMsgReadingHierarchy = 2203, kMsgProcessingFolder = 2207;
constexpr int kArgText = 9, kArgCount = 8;
constexpr LONG kHierarchyRows = 128, kContentRows = 0x8000;
// Deeper folder trees than this are not walked further.
constexpr int kMaxFolderDepth = 64;
// The hierarchy tables' column count (the five values of a folder).
constexpr ULONG kTagSubfolders = PR_SUBFOLDERS;
constexpr ULONG PR_CONTAINER_CLASS_W = 0x3613001F;
constexpr ULONG PR_SEARCH_KEY = 0x300B0102, PR_RECORD_KEY = 0x0FF90102;

std::u16string Num(std::int64_t V) { return Utf8ToUtf16(std::to_string(V)); }
std::u16string Quoted(const std::u16string &S) { return u"\"" + S + u"\""; }

template <class I> void ReleaseIf(I *&P) {
  if (P) P->Release();
  P = nullptr;
}

std::string Bin(const SPropValue &V) {
  if (PropType(V.ulPropTag) != PT_BINARY || !V.Value.bin.lpb) return std::string();
  return std::string(reinterpret_cast<const char *>(V.Value.bin.lpb), V.Value.bin.cb);
}

std::string Base64(const std::string &In) {
  static const char *kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string R;
  std::size_t i = 0;
  for (; i + 2 < In.size(); i += 3) {
    const std::uint32_t v = (static_cast<std::uint8_t>(In[i]) << 16) | (static_cast<std::uint8_t>(In[i + 1]) << 8) |
                            static_cast<std::uint8_t>(In[i + 2]);
    for (int k = 3; k >= 0; --k) R += kAlphabet[(v >> (6 * k)) & 63];
  }
  if (i < In.size()) {
    std::uint32_t v = static_cast<std::uint8_t>(In[i]) << 16;
    if (i + 1 < In.size()) v |= static_cast<std::uint8_t>(In[i + 1]) << 8;
    R += kAlphabet[(v >> 18) & 63];
    R += kAlphabet[(v >> 12) & 63];
    R += i + 1 < In.size() ? kAlphabet[(v >> 6) & 63] : '=';
    R += '=';
  }
  return R;
}

// The text with its "%s" and "%d" placeholders filled in order.
std::u16string Fill(std::u16string T, const std::vector<std::u16string> &Values) {
  std::size_t From = 0;
  for (const std::u16string &V : Values) {
    std::size_t At = From;
    while ((At = T.find(u'%', At)) != std::u16string::npos && At + 1 < T.size() && T[At + 1] != u's' &&
           T[At + 1] != u'd')
      ++At;
    if (At == std::u16string::npos || At + 1 >= T.size()) break;
    T.replace(At, 2, V);
    From = At + V.size();
  }
  return T;
}

bool HasAllKeys(const TAnsiStringList *L, const std::string &K) { return L && L->IndexOf(K) >= 0; }

// The local name of an Exchange folder: one name, never a path.
std::u16string LocalFolderName(std::u16string S) {
  for (char16_t &c : S)
    if (c == u'\\' || c == u'/' || c < 0x20) c = u'_';
  return S.empty() ? std::u16string(u"_") : S;
}

}  // namespace

// ---- folder items -----------------------------------------------------------

std::int64_t TMapiFolderInfo::NestedMessageCount() const {
  std::int64_t N = IsMailFolder ? ContentCount : 0;
  for (const auto &S : Subfolders) N += S->NestedMessageCount();
  return N;
}

std::u16string MapiHexW(const std::string &Bytes) {
  static const char16_t d[] = u"0123456789ABCDEF";
  std::u16string R;
  R.reserve(Bytes.size() * 2);
  for (unsigned char c : Bytes) {
    R += d[c >> 4];
    R += d[c & 15];
  }
  return R;
}

bool DecideMailFolder(const TMapiFolderInfo &Item, const TMapiSpecialFolders &Ids,
                      const std::function<bool(const std::string &, const std::string &)> &Same,
                      std::u16string &Line) {
  const std::u16string Details = u" (Class: \"" + Item.ContainerClass + u"\", Items: " + Num(Item.ContentCount) +
                                 u", SubFolders: " +
                                 (Item.SubfoldersFlag > 0 ? u"yes" : Item.SubfoldersFlag == 0 ? u"no" : u"n/a") + u")";
  const std::u16string Name = Quoted(Item.FullDisplayName);
  const struct {
    const std::string *Id;
    const char16_t *What;
  } Special[] = {{&Ids.Calendar, u"appointments folder"},
                 {&Ids.Contacts, u"contacts folder"},
                 {&Ids.Journal, u"journal folder"},
                 {&Ids.Notes, u"notes folder"},
                 {&Ids.Tasks, u"tasks folder"}};
  for (const auto &S : Special)
    if (!S.Id->empty() && !Item.EntryId.empty() && Same(Item.EntryId, *S.Id)) {
      Line = u"Folder " + Name + u" is not an e-mail folder because it is " + S.What + Details;
      return false;
    }
  if (!Item.ContainerClass.empty()) {
    static const char16_t *kNotMail[] = {u"IPF.JOURNAL",      u"IPF.TASK",
                                         u"IPF.STICKYNOTE",   u"IPF.APPOINTMENT",
                                         u"IPF.CONTACT",      u"IPF.CONFIGURATION",
                                         u"IPF.NOTE.SOCIALCONNECTOR", u"IPF.NOTE.OUTLOOKHOMEPAGE",
                                         u"IPF.Contact",      u"IPF.ShortcutFolder",
                                         u"Outlook.Reminder"};
    const std::u16string Upper = UpperCaseW(Item.ContainerClass);
    for (const char16_t *C : kNotMail) {
      const std::u16string L = UpperCaseW(C);
      if (Upper == L || (Upper.size() > L.size() && Upper.compare(0, L.size(), L) == 0 && Upper[L.size()] == u'.')) {
        Line = u"Folder " + Name + u" is not an e-mail folder because of its container class" + Details;
        return false;
      }
    }
    if (Upper != u"IPF.NOTE") {
      Line = u"Warning: " + Name + u" has unknown container class " + Upper + u", please report to Mendrix" + Details;
      return true;
    }
  }
  Line = u"Found mail folder " + Name + Details;
  return true;
}

// ---- the store thread -------------------------------------------------------

TExchangeStoreThread::TExchangeStoreThread(TUser *AUser, IStoreThreadFeeder *AFeeder)
    : TStoreThread(AUser, AFeeder), fAccount(AUser) {}

TExchangeStoreThread::~TExchangeStoreThread() { Finish(); }

void TExchangeStoreThread::Finish() {
  RequestExit();
  while (!WaitForEnd(1000)) {
  }
}

void TExchangeStoreThread::MsgStoredEx(TPOPQueueMessage &Q) {
  TStoreThread::MsgStoredEx(Q);
  if (Q.ExchangeRK.empty()) return;
  TUser *U = fAccount;
  auto *Item = dynamic_cast<TMapiFolderInfo *>(Q.ExchangeFolder);
  fBatch.push_back({Item && !Q.ExchangeEI.empty() ? Item : nullptr, Q.ExchangeEI, Q.ExchangeRK});
  if (!U) return;
  std::lock_guard<TPellamCriticalSection> L(U->DeleteMessageCS);
  TAccountFiles &A = AccountFiles(*U);
  if (A.ExchangeRecordKeys) A.ExchangeRecordKeys->Add(Q.ExchangeRK);
  A.NewExchangeIds = true;
}

void TExchangeStoreThread::BatchCommitted(bool Durable) {
  if (fBatch.empty()) return;
  TUser *U = fAccount;
  if (U) {
    std::lock_guard<TPellamCriticalSection> L(U->DeleteMessageCS);
    TAccountFiles &A = AccountFiles(*U);
    for (const TStored &S : fBatch) {
      if (Durable) {
        if (S.Folder) S.Folder->DeletedMessages.push_back({S.EntryId, S.RecordKey});
      } else if (A.ExchangeRecordKeys) {
        // Not on the disk: the next session fetches it again, and nothing of it is deleted.
        if (const int I = A.ExchangeRecordKeys->IndexOf(S.RecordKey); I >= 0) A.ExchangeRecordKeys->Delete(I);
        A.NewExchangeIds = true;
      }
    }
  }
  fBatch.clear();
}

void AddSubmittedExchangeKeys(TUser &U, const std::string &RecordKey, const std::string &SearchKey) {
  TAccountFiles &A = AccountFiles(U);
  A.LoadExchangeIds();
  std::lock_guard<TPellamCriticalSection> L(U.DeleteMessageCS);
  if (!RecordKey.empty()) A.ExchangeRecordKeys->Add(RecordKey);
  if (!SearchKey.empty()) A.ExchangeSearchKeys->Add(SearchKey);
  A.NewExchangeIds = true;
}

// ---- the receiving session --------------------------------------------------

namespace {

// Tells the task of messages its store thread could not store.
class TExchangeFeeder : public IStoreThreadFeeder {
public:
  explicit TExchangeFeeder(const void *ATask) : fTask(ATask) {}
  void QueueDelete(const std::string &, const std::string &) override {}
  void StoreFailed() override { ++Failed; }
  void MessageStored() override {}
  void MessageDropped() override {}
  const void *LogTask() override { return fTask; }
  std::atomic<int> Failed{0};

private:
  const void *fTask;
};

// Matches the Exchange folders onto the account's local folders.
class TSyncFoldersJob : public TMapiJob {
public:
  TSyncFoldersJob(TMapiConnectionCentreTask *T, TUser *U, TMapiFolderInfo *Root, TMapiSessionLink &Link)
      : TMapiJob(T), fUser(U), fRoot(Root), fLink(Link) {}
  void Execute() override {
    try {
      if (fUser->Folders) MatchLocalFolders(fUser->Folders, fRoot->Subfolders);
    } catch (const std::exception &E) {
      WriteExLog(u"MapiTask", u"TSyncFoldersJob.Execute", &E);
    }
    std::int64_t N;
    {
      std::lock_guard<TPellamCriticalSection> g(FTask->FLock);
      N = FTask->FProcessedFolders;
    }
    fLink.Event(4, LogArgInt(kArgCount, nullptr, N), kEvtProcessingFolders);
    if (fCreated) {
      fUser->StoreFolders();
      MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_TREE_CHANGED, 0, 0);
    }
  }

private:
  void MatchLocalFolders(TMailFolder *Parent, std::vector<std::unique_ptr<TMapiFolderInfo>> &Items) {
    for (auto &P : Items) {
      TMapiFolderInfo &I = *P;
      if (I.NestedMessageCount() == 0) continue;
      if (I.IsMailFolder && I.ContentCount > 0) {
        std::lock_guard<TPellamCriticalSection> g(FTask->FLock);
        ++FTask->FProcessedFolders;
      }
      TMailFolder *F = nullptr;
      switch (I.FolderRole) {
        case mfrInbox: F = fUser->Inbox; break;
        case mfrOutbox: F = fUser->Outbox; break;
        case mfrDeleted: F = fUser->Trash; break;
        case mfrSent: F = fUser->SentBox; break;
        default: break;
      }
      const std::u16string Name = LocalFolderName(I.DisplayName);
      if (!F && Parent) F = Parent->FindSubfolder(std::u16string_view(Name));
      if (!F && Parent) {
        TMailFolder *N = fUser->NewFolderObject();
        try {
          AssignWrapDirForCreatedFolder(N, fUser);
        } catch (...) {
          delete N;
          throw;
        }
        N->SetData(fUser, Parent, Name);
        N->SetModified(true);
        Parent->SetModified(true);
        Parent->AddSubFolder(N);
        fCreated = true;
        F = N;
      }
      if (!F) continue;
      I.NeedSync = true;
      I.LocalFolder = F;
      MatchLocalFolders(F, I.Subfolders);
    }
  }

  TUser *fUser;
  TMapiFolderInfo *fRoot;
  TMapiSessionLink &fLink;
  bool fCreated = false;
};

class TMapiReceiver {
public:
  explicit TMapiReceiver(TMapiSessionLink &L) : fL(L), fM(*L.Mapi), fTask(L.Task), fUser(L.User), fFeeder(L.Task) {
    if (fUser) fDelete = TAccountSettings(*fUser).Get_DelMessages();
  }
  ~TMapiReceiver() { StopStoreThread(); }
  void Run();

private:
  using TItems = std::vector<std::unique_ptr<TMapiFolderInfo>>;
  using TSeen = std::set<std::string>;
  void Log(const std::u16string &S) {
    if (fL.Logging) fL.Log(S);
  }
  bool Check(HRESULT R, const std::u16string &T) { return fL.CheckResult(R, T); }
  bool Terminated() { return fL.Terminated(); }
  void StopStoreThread();
  bool Same(const std::string &A, const std::string &B);
  IMAPIFolder *OpenFolder(const std::string &Id, ULONG Flags, const std::u16string &Text);
  bool ReadFolderHierarchy();
  bool WalkFolderHierarchy(IMAPIFolder *Folder, TMapiFolderInfo &Parent, const std::u16string &Path, int Depth);
  void LogKeyList(const TAnsiStringList *L, const char16_t *Title);
  void SyncFolders(TItems &Items);
  void SyncFolder(TMapiFolderInfo &I);
  void ReadContentsInBatches(IMAPITable *T, TMapiFolderInfo &I, LONG Rows);
  void ReadContentsOneByOne(IMAPIFolder *F, TMapiFolderInfo &I);
  void ReadContentsAllRows(IMAPIFolder *F, TMapiFolderInfo &I);
  void ProcessContentsRows(SRowSet *Rows, TMapiFolderInfo &I);
  // Counts a row once (a fallback reading meets it again); true the first time.
  bool CountMessage(TMapiFolderInfo &I, const std::string &EI);
  void TakeMessage(const std::string &EI, const std::string &SK, const std::string &RK, TMapiFolderInfo &I,
                   bool FirstTime);
  void ProcessMapiMessage(const std::string &EI, const std::string &SK, const std::string &RK, TMapiFolderInfo &I);
  std::u16string DescribeTableStatus(IMAPITable *T);
  std::u16string DescribeSearchCriteria(IMAPIFolder *F);
  void DeleteMarkedMessages(TMapiFolderInfo &I);
  void DeleteMessageBatch(std::size_t Count, IMAPIFolder *F, TMapiFolderInfo &I,
                          std::vector<TMapiDeletedMessageRef> &List, std::size_t Total);

  TMapiSessionLink &fL;
  const TMapiInterface &fM;
  TMapiConnectionCentreTask *fTask;
  TUser *fUser;
  bool fDelete = false;
  std::unique_ptr<TMapiFolderInfo> fRoot;
  TExchangeFeeder fFeeder;
  std::unique_ptr<TExchangeStoreThread> fStoreThread;
  // The current folder's seen, skipped and counted entry identifiers (sets
  // of their bytes: the store answers one identifier for one message), and
  // its running count.
  TSeen fSeen, fSkipped, fCounted;
  std::int64_t fRunning = 0;
};

void TMapiReceiver::StopStoreThread() {
  if (!fStoreThread) return;
  fStoreThread->Finish();
  fStoreThread.reset();
}

bool TMapiReceiver::Same(const std::string &A, const std::string &B) {
  if (A.empty() || B.empty()) return false;
  if (A == B) return true;
  ULONG R = 0;
  return fL.Store &&
         !Failed(fL.Store->CompareEntryIDs(static_cast<ULONG>(A.size()), reinterpret_cast<const ENTRYID *>(A.data()),
                                           static_cast<ULONG>(B.size()), reinterpret_cast<const ENTRYID *>(B.data()),
                                           0, &R)) &&
         R != 0;
}

IMAPIFolder *TMapiReceiver::OpenFolder(const std::string &Id, ULONG Flags, const std::u16string &Text) {
  IMapiUnknown *Obj = nullptr;
  ULONG Type = 0;
  if (!Check(fL.Store->OpenEntry(static_cast<ULONG>(Id.size()),
                                 reinterpret_cast<const ENTRYID *>(Id.data()), IID_IMAPIFolder,
                                 Flags, &Type, &Obj),
             Text) ||
      !Obj)
    return nullptr;
  IMAPIFolder *F = nullptr;
  const HRESULT R = Obj->QueryInterface(IID_IMAPIFolder, reinterpret_cast<void **>(&F));
  ReleaseIf(Obj);
  if (!Check(R, u"QueryInterface(IID_IMAPIFolder)")) return nullptr;
  return F;
}

void TMapiReceiver::Run() {
  try {
    Log(u"Receiving mail...");
    if (!ReadFolderHierarchy()) {
      StopStoreThread();
      return;
    }
    {
      std::lock_guard<TPellamCriticalSection> g(fTask->FLock);
      fTask->FKnowTotalMsg = true;
    }
    fTask->MarkCountersChanged();
    if (!fL.SendJob(std::make_unique<TSyncFoldersJob>(fTask, fUser, fRoot.get(), fL))) {
      StopStoreThread();
      return;
    }
    TAccountFiles &A = AccountFiles(*fUser);
    A.LoadExchangeIds();
    if (fL.Logging) {
      std::lock_guard<TPellamCriticalSection> g(fUser->DeleteMessageCS);
      Log(u"There are " + Num(A.ExchangeRecordKeys->Count()) + u" record keys and " +
          Num(A.ExchangeSearchKeys->Count()) + u" search keys in the list");
      LogKeyList(A.ExchangeRecordKeys.get(), u"Listing the record keys");
      LogKeyList(A.ExchangeSearchKeys.get(), u"Listing the search keys");
    }
    SyncFolders(fRoot->Subfolders);
    StopStoreThread();
    DeleteMarkedMessages(*fRoot);
    A.StoreExchangeIds();
  } catch (...) {
    StopStoreThread();
    throw;
  }
}

void TMapiReceiver::LogKeyList(const TAnsiStringList *L, const char16_t *Title) {
  if (!L || L->Count() == 0) return;
  Log(Title);
  for (int i = 0; i < L->Count(); ++i) Log(Num(i) + u" " + MapiHexW(L->Strings(i)));
}

bool TMapiReceiver::ReadFolderHierarchy() {
  fTask->SetTaskStatus(GetLngString(kMsgReadingHierarchy));
  IMAPIFolder *Root = nullptr;
  if (!fL.Ids.Root.empty()) Root = OpenFolder(fL.Ids.Root, MAPI_DEFERRED_ERRORS, u"Cannot open the root folder");
  if (!Root) Root = OpenFolder(std::string(), MAPI_DEFERRED_ERRORS, u"Cannot open the default folder");
  if (!Root) return false;
  fRoot = std::make_unique<TMapiFolderInfo>();
  const bool Opened = WalkFolderHierarchy(Root, *fRoot, std::u16string(), 0);
  ReleaseIf(Root);
  return Opened;
}

bool TMapiReceiver::WalkFolderHierarchy(IMAPIFolder *Folder, TMapiFolderInfo &Parent, const std::u16string &Path,
                                        int Depth) {
  IMAPITable *T = nullptr;
  if (!Check(Folder->GetHierarchyTable(MAPI_DEFERRED_ERRORS, &T), u"Cannot GetHierarchyTable")) return false;
  const TTagArray Cols{PR_DISPLAY_NAME_W, PR_ENTRYID, kTagSubfolders, PR_CONTENT_COUNT, PR_CONTAINER_CLASS_W};
  if (!Check(T->SetColumns(Cols.Get(), 0), u"Cannot set the columns for the hierarchy table")) {
    ReleaseIf(T);
    return true;
  }
  while (!Terminated()) {
    SRowSet *Rows = nullptr;
    if (!Check(T->QueryRows(kHierarchyRows, 0, &Rows), u"Cannot query table rows for the hierarchy table")) break;
    if (!Rows || Rows->cRows == 0) {
      fM.FreeRows(Rows);
      break;
    }
    for (ULONG r = 0; r < Rows->cRows && !Terminated(); ++r) {
      auto Item = std::make_unique<TMapiFolderInfo>();
      const SRow &Row = Rows->aRow[r];
      for (ULONG k = 0; k < Row.cValues; ++k) {
        const SPropValue &V = Row.lpProps[k];
        switch (V.ulPropTag) {
          case PR_DISPLAY_NAME_W:
            if (V.Value.lpszW) Item->DisplayName = V.Value.lpszW;
            break;
          case PR_ENTRYID: Item->EntryId = Bin(V); break;
          case kTagSubfolders: Item->SubfoldersFlag = V.Value.b ? 1 : 0; break;
          case PR_CONTENT_COUNT: Item->ContentCount = std::max<LONG>(0, V.Value.l); break;
          case PR_CONTAINER_CLASS_W:
            if (V.Value.lpszW) Item->ContainerClass = V.Value.lpszW;
            break;
          default: break;
        }
      }
      Item->FullDisplayName = Path.empty() ? Item->DisplayName : Path + u"\\" + Item->DisplayName;
      std::u16string Line;
      Item->IsMailFolder =
          DecideMailFolder(*Item, fL.Ids, [this](const std::string &A, const std::string &B) { return Same(A, B); },
                           Line);
      Log(Line);
      if (Same(Item->EntryId, fL.Ids.Outbox))
        Item->FolderRole = mfrOutbox;
      else if (Same(Item->EntryId, fL.Ids.Sent))
        Item->FolderRole = mfrSent;
      else if (Same(Item->EntryId, fL.Ids.Deleted))
        Item->FolderRole = mfrDeleted;
      else if (Same(Item->EntryId, fL.Ids.Receive))
        Item->FolderRole = mfrInbox;
      if (Item->IsMailFolder) {
        std::lock_guard<TPellamCriticalSection> g(fTask->FLock);
        fTask->FTotalMsg += Item->ContentCount;
      }
      TMapiFolderInfo &Added = *Item;
      Parent.Subfolders.push_back(std::move(Item));
      if (!Added.HasNoSubfolders() && !Added.EntryId.empty() && Depth + 1 < kMaxFolderDepth) {
        if (IMAPIFolder *Sub = OpenFolder(Added.EntryId, MAPI_DEFERRED_ERRORS, u"MsgStore.OpenEntry as Folder #a")) {
          WalkFolderHierarchy(Sub, Added, Added.FullDisplayName, Depth + 1);
          ReleaseIf(Sub);
        }
      }
    }
    fTask->MarkCountersChanged();
    fM.FreeRows(Rows);
  }
  ReleaseIf(T);
  return true;
}

void TMapiReceiver::SyncFolders(TItems &Items) {
  for (auto &P : Items) {
    if (Terminated()) return;
    TMapiFolderInfo &I = *P;
    if (!I.NeedSync) {
      Log(u"Folder " + Quoted(I.FullDisplayName) + u" does not need to be synchronized");
      continue;
    }
    if (!I.IsMailFolder)
      Log(u"Skipping " + Quoted(I.FullDisplayName) + u" because it is not an email folder");
    else if (I.ContentCount > 0)
      SyncFolder(I);
    SyncFolders(I.Subfolders);
  }
}

void TMapiReceiver::SyncFolder(TMapiFolderInfo &I) {
  Log(u"Checking folder " + Quoted(I.FullDisplayName) + u", " + Num(I.ContentCount) + u" total message(s)");
  IMAPIFolder *F = OpenFolder(I.EntryId, MAPI_DEFERRED_ERRORS, u"MsgStore.OpenEntry as Folder #a");
  if (!F) return;
  fSeen.clear();
  fSkipped.clear();
  fCounted.clear();
  fRunning = 0;
  IMAPITable *T = nullptr;
  if (Check(F->GetContentsTable(MAPI_DEFERRED_ERRORS, &T), u"Cannot GetContentsTable of a folder")) {
    ReadContentsInBatches(T, I, kContentRows);
    const auto Seen = [this] { return static_cast<std::int64_t>(fSeen.size()); };
    if (Seen() < I.ContentCount && !Terminated()) {
      if (fL.Logging) Log(DescribeSearchCriteria(F));
      fL.LogFailure(0, u"GetContentsTable has returned only " + Num(Seen()) + u" messages while there are " +
                           Num(I.ContentCount) + u" messages in the folder " + Quoted(I.FullDisplayName) +
                           u". Table status in the end of query: " + DescribeTableStatus(T));
      ReleaseIf(T);
      ReadContentsOneByOne(F, I);
      if (Seen() < I.ContentCount && !Terminated()) {
        Log(u"Trying HrQueryAllRows...");
        ReadContentsAllRows(F, I);
        if (Seen() < I.ContentCount)
          fL.LogFailure(0, u"Still incomplete data: after HrQueryAllRows we have only " + Num(Seen()) +
                               u" messages out of " + Num(I.ContentCount));
        else
          Log(u"HrQueryAllRows has returned all the rows");
      }
    }
    ReleaseIf(T);
  }
  if (!fSkipped.empty())
    Log(u"Skipped " + Num(static_cast<std::int64_t>(fSkipped.size())) + u" messages in the folder " +
        Quoted(I.FullDisplayName) + u" because we have retrieved them in previous sessions");
  fSeen.clear();
  fSkipped.clear();
  ReleaseIf(F);
}

void TMapiReceiver::ReadContentsInBatches(IMAPITable *T, TMapiFolderInfo &I, LONG RowCount) {
  const TTagArray Cols{PR_ENTRYID, PR_SEARCH_KEY, PR_RECORD_KEY};
  if (!Check(T->SetColumns(Cols.Get(), 0), u"Cannot SetColumns for GetContentsTable of a folder")) return;
  while (!Terminated()) {
    Log(u"Requesting the next " + Num(RowCount) + u" row(s)");
    SRowSet *Rows = nullptr;
    if (!Check(T->QueryRows(RowCount, 0, &Rows), u"Cannot QueryRows for the folders table")) break;
    const bool Empty = !Rows || Rows->cRows == 0;
    if (!Empty) ProcessContentsRows(Rows, I);
    fM.FreeRows(Rows);
    if (Empty) break;
  }
}

bool TMapiReceiver::CountMessage(TMapiFolderInfo &I, const std::string &EI) {
  // A row without keys is read again by the fallbacks; it counts (and is
  // reported) once, so that the progress never passes the total.
  if (!EI.empty() && !fCounted.insert(EI).second) return false;
  ++fRunning;
  {
    std::lock_guard<TPellamCriticalSection> g(fTask->FLock);
    ++fTask->FCurMsg;
  }
  fTask->MarkCountersChanged();
  fTask->SetTaskStatus(Fill(GetLngString(kMsgProcessingFolder), {I.DisplayName, Num(fRunning), Num(I.ContentCount)}));
  return true;
}

void TMapiReceiver::TakeMessage(const std::string &EI, const std::string &SK, const std::string &RK,
                                TMapiFolderInfo &I, bool FirstTime) {
  if (!EI.empty() && !SK.empty() && !RK.empty()) {
    fSeen.insert(EI);
    ProcessMapiMessage(EI, SK, RK, I);
    return;
  }
  std::u16string Missing;
  const auto Add = [&](const char16_t *W) { Missing += (Missing.empty() ? u"" : u", ") + std::u16string(W); };
  if (!FirstTime) return;
  if (EI.empty()) Add(u"empty ENTRYID");
  if (SK.empty()) Add(u"empty SEARCH_KEY");
  if (RK.empty()) Add(u"empty RECORD_KEY");
  fL.LogFailure(0, u"A message in " + Quoted(I.DisplayName) + u" has " + Missing + u".");
}

void TMapiReceiver::ProcessContentsRows(SRowSet *Rows, TMapiFolderInfo &I) {
  Log(u"Processing actual " + Num(Rows->cRows) + u" row(s)");
  for (ULONG r = 0; r < Rows->cRows && !Terminated(); ++r) {
    const SRow &Row = Rows->aRow[r];
    std::string EI, SK, RK;
    for (ULONG k = 0; k < Row.cValues; ++k) {
      const SPropValue &V = Row.lpProps[k];
      switch (V.ulPropTag) {
        case PR_RECORD_KEY: RK = Bin(V); break;
        case PR_ENTRYID: EI = Bin(V); break;
        case PR_SEARCH_KEY: SK = Bin(V); break;
        default:
          if (PropType(V.ulPropTag) != PT_ERROR)
            fL.LogFailure(0, u"A message in " + Quoted(I.DisplayName) + u" in column " + Num(k) + u" has tag " +
                                 Num(V.ulPropTag));
          break;
      }
    }
    if (fL.Logging) {
      Log(u"Message " + Num(fRunning + 1));
      Log(u"RECORD_KEY " + MapiHexW(RK));
      Log(u"ENTRYID " + MapiHexW(EI));
      Log(u"SEARCH_KEY " + MapiHexW(SK));
    }
    if (!EI.empty() && fSeen.count(EI)) continue;
    const bool First = CountMessage(I, EI);
    TakeMessage(EI, SK, RK, I, First);
  }
  Log(u"Processed!");
}

void TMapiReceiver::ReadContentsOneByOne(IMAPIFolder *F, TMapiFolderInfo &I) {
  IMAPITable *T = nullptr;
  if (!Check(F->GetContentsTable(MAPI_DEFERRED_ERRORS, &T), u"Cannot GetContentsTable of a folder")) return;
  const TTagArray Cols{PR_ENTRYID};
  if (Check(T->SetColumns(Cols.Get(), 0), u"Cannot SetColumns for GetContentsTable of a folder")) {
    if (fL.Logging) Log(u"Table status in the beginning of query: " + DescribeTableStatus(T));
    while (!Terminated()) {
      SRowSet *Rows = nullptr;
      if (!Check(T->QueryRows(1, 0, &Rows), u"Cannot QueryRows for the folders table")) break;
      const bool Empty = !Rows || Rows->cRows == 0;
      std::string EI;
      for (ULONG k = 0; !Empty && k < Rows->aRow[0].cValues; ++k)
        if (Rows->aRow[0].lpProps[k].ulPropTag == PR_ENTRYID) EI = Bin(Rows->aRow[0].lpProps[k]);
      fM.FreeRows(Rows);
      if (Empty) break;
      if (EI.empty() || fSeen.count(EI)) continue;
      const bool First = CountMessage(I, EI);
      Log(u"Opening message with ENTRYID " + MapiHexW(EI) + u" to query its RECORD_KEY and SEARCH_KEY");
      IMapiUnknown *Obj = nullptr;
      ULONG Type = 0;
      if (!Check(fL.Store->OpenEntry(static_cast<ULONG>(EI.size()), reinterpret_cast<const ENTRYID *>(EI.data()),
                                     IID_IMessage, MAPI_DEFERRED_ERRORS, &Type, &Obj),
                 u"Cannot open a MAPI message") ||
          !Obj)
        continue;
      IMessage *M = nullptr;
      const HRESULT QR = Obj->QueryInterface(IID_IMessage, reinterpret_cast<void **>(&M));
      ReleaseIf(Obj);
      if (!Check(QR, u"QueryInterface(IID_IMessage)")) continue;
      const TTagArray Keys{PR_SEARCH_KEY, PR_RECORD_KEY};
      ULONG Count = 0;
      SPropValue *P = nullptr;
      std::string SK, RK;
      if (!Failed(M->GetProps(Keys.Get(), 0, &Count, &P)))
        for (ULONG k = 0; P && k < Count; ++k) {
          if (P[k].ulPropTag == PR_SEARCH_KEY)
            SK = Bin(P[k]);
          else if (P[k].ulPropTag == PR_RECORD_KEY)
            RK = Bin(P[k]);
          else if (PropType(P[k].ulPropTag) != PT_ERROR)
            fL.LogFailure(0, u"Unknown ulPropTag");
        }
      fM.FreeBuffer(P);
      ReleaseIf(M);
      TakeMessage(EI, SK, RK, I, First);
    }
    if (static_cast<std::int64_t>(fSeen.size()) < I.ContentCount)
      fL.LogFailure(0, u"Still incomplete data: we have only " + Num(static_cast<std::int64_t>(fSeen.size())) +
                           u" messages while there are " + Num(I.ContentCount) + u" messages in the folder " +
                           Quoted(I.FullDisplayName) + u". Table status in the end of query: " +
                           DescribeTableStatus(T));
  }
  ReleaseIf(T);
}

void TMapiReceiver::ReadContentsAllRows(IMAPIFolder *F, TMapiFolderInfo &I) {
  IMAPITable *T = nullptr;
  if (!Check(F->GetContentsTable(MAPI_DEFERRED_ERRORS, &T), u"Cannot GetContentsTable of a folder")) return;
  const TTagArray Cols{PR_ENTRYID, PR_SEARCH_KEY, PR_RECORD_KEY};
  SRowSet *Rows = nullptr;
  const HRESULT R =
      fM.HrQueryAllRows ? fM.HrQueryAllRows(T, Cols.Get(), nullptr, nullptr, 0, &Rows) : MAPI_E_NO_SUPPORT;
  if (Check(R, u"Table HrQueryAllRows failed") && Rows) ProcessContentsRows(Rows, I);
  fM.FreeRows(Rows);
  ReleaseIf(T);
}

void TMapiReceiver::ProcessMapiMessage(const std::string &EI, const std::string &SK, const std::string &RK,
                                       TMapiFolderInfo &I) {
  TAccountFiles &A = AccountFiles(*fUser);
  bool Skip = false;
  {
    std::lock_guard<TPellamCriticalSection> g(fUser->DeleteMessageCS);
    if (HasAllKeys(A.ExchangeRecordKeys.get(), RK)) {
      Log(u"This message has the same RECORD_KEY as a previously received message, skipping. RECORD_KEY " +
          MapiHexW(RK));
      Skip = true;
    } else if (I.FolderRole == mfrOutbox || I.FolderRole == mfrSent) {
      Log(std::u16string(u"For message of this special folder (") +
          (I.FolderRole == mfrOutbox ? u"Outbox" : u"Sent") +
          u") will check the SEARCH_KEY as well amongst the messages already received");
      if (HasAllKeys(A.ExchangeSearchKeys.get(), SK)) {
        Log(u"This message has the same SEARCH_KEY as a previously received message, skipping. SEARCH_KEY " +
            MapiHexW(SK));
        Skip = true;
        if (I.FolderRole == mfrSent && fDelete) {
          I.DeletedMessages.push_back({EI, RK});
          Log(u"Marking this sent message for deletion.");
        }
      }
    }
  }
  if (Skip) {
    fSkipped.insert(EI);
    return;
  }
  IMapiUnknown *Obj = nullptr;
  ULONG Type = 0;
  if (!Check(fL.Store->OpenEntry(static_cast<ULONG>(EI.size()), reinterpret_cast<const ENTRYID *>(EI.data()),
                                 IID_IMessage, MAPI_DEFERRED_ERRORS, &Type, &Obj),
             u"Cannot open a MAPI message") ||
      !Obj)
    return;
  IMessage *M = nullptr;
  const HRESULT QR = Obj->QueryInterface(IID_IMessage, reinterpret_cast<void **>(&M));
  ReleaseIf(Obj);
  if (!Check(QR, u"QueryInterface(IID_IMessage)")) return;
  struct TRelease {
    IMessage *&P;
    ~TRelease() { ReleaseIf(P); }
  } release{M};

  // The temporary file lies in the program's private temporary folder and
  // holds the message through the store's cipher.
  const std::u16string FileName = MakeTempFileName();
  std::unique_ptr<TStream> Out;
  try {
    if (!FileName.empty()) {
      Out = WrapStoreStream(TDosStream::CreateW(FileName, foRead | foWrite | foNew));
    }
  } catch (const std::exception &E) {
    WriteExLog(u"MapiTask", u"ProcessMapiMessage", &E);
    Out.reset();
  }
  if (!Out) {
    if (!FileName.empty()) DeleteTempFile(FileName);
    fL.Event(1, nullptr, kEvtNoOutputFile);
    return;
  }
  TM2R_InternalAttributes Attr;
  std::string Text;
  const bool Converted = MapiMessageToRfc(M, Text, fM, kM2RTryInternetForm | kM2RSkipContacts, fL.AddressBook(), Attr);
  bool Written = false;
  if (Converted && !Text.empty()) {
    try {
      Written = Out->Write(Text.data(), static_cast<std::int32_t>(Text.size())) ==
                static_cast<std::int32_t>(Text.size());
      Out->SetPosition(0);
    } catch (const std::exception &E) {
      WriteExLog(u"MapiTask", u"ProcessMapiMessage", &E);
      Written = false;
    }
    if (!Written) fL.Event(1, nullptr, kEvtNoOutputFile);
  }
  if (Written) {
    if (!fStoreThread) fStoreThread = std::make_unique<TExchangeStoreThread>(fUser, &fFeeder);
    {
      std::lock_guard<TPellamCriticalSection> g(fTask->FLock);
      fTask->FTotalBytes += static_cast<std::int64_t>(Text.size());
      ++fTask->FTransferredMsg;
    }
    fTask->MarkCountersChanged();
    auto Q = TPOPQueueMessage::CreateWithStreamW(std::move(Out), FileName);
    Q->ForceRead = (Attr.Flags & m2rRead) != 0;
    Q->FileSize = static_cast<std::int32_t>(std::min<std::size_t>(Text.size(), INT32_MAX));
    Q->ExchangeRK = RK;
    if (fDelete) {
      Q->ExchangeEI = EI;
      Q->ExchangeFolder = &I;
    }
    Q->Folder = I.LocalFolder;
    Q->DoDelete = true;
    Q->DoOpen = false;
    Q->ID = Base64(SK);
    fStoreThread->AddEntry(std::move(Q));
    return;
  }
  Out.reset();
  DeleteTempFile(FileName);
  if (!Converted || Text.empty()) {
    fL.LogFailure(0, u"A message in " + Quoted(I.DisplayName) + u" has been exported to a zero-sized stream" +
                         u" (Class: " + Quoted(Attr.MsgClass) + u", Subject: " + Quoted(Attr.MsgSubject) + u")");
    std::lock_guard<TPellamCriticalSection> g(fUser->DeleteMessageCS);
    A.ExchangeRecordKeys->Add(RK);
    A.NewExchangeIds = true;
  }
}

std::u16string TMapiReceiver::DescribeTableStatus(IMAPITable *T) {
  const auto Name = [](ULONG V, std::initializer_list<std::pair<ULONG, const char16_t *>> L) {
    for (const auto &P : L)
      if (P.first == V) return std::u16string(P.second);
    return u"Unknown (" + Num(V) + u")";
  };
  std::u16string S;
  ULONG St = 0, Ty = 0;
  if (!Failed(T->GetStatus(&St, &Ty)))
    S = u"Status: " +
        Name(St, {{0, u"COMPLETE"}, {7, u"QCHANGED"}, {9, u"SORTING"}, {10, u"SORT_ERROR"}, {11, u"SETTING_COLS"},
                  {13, u"SETCOL_ERROR"}, {14, u"RESTRICTING"}, {15, u"RESTRICT_ERROR"}}) +
        u", Type: " + Name(Ty, {{0, u"SNAPSHOT"}, {1, u"KEYSET"}, {2, u"DYNAMIC"}});
  else
    S = u"Unknown status and type";
  ULONG Count = 0;
  if (!Failed(T->GetRowCount(0, &Count)))
    S += u", row count: " + Num(Count);
  else
    S += u", unknown row count";
  ULONG Row = 0, Nu = 0, De = 0;
  if (!Failed(T->QueryPosition(&Row, &Nu, &De)))
    S += u", position: row=" + Num(Row) + u" numerator=" + Num(Nu) + u" denominator=" + Num(De);
  else
    S += u", unknown position";
  SSortOrderSet *Sort = nullptr;
  if (Failed(T->QuerySortOrder(&Sort))) return S + u", QuerySortOrder error";
  if (!Sort) return S + u", SortCriteria is nil";
  // A sort order set begins with its three counts: sorts, categories, expanded.
  const ULONG *Counts = reinterpret_cast<const ULONG *>(Sort);
  if (Counts[0] == 0)
    S += u", There is no information about how the table is sorted";
  else
    S += u", cSorts=" + Num(Counts[0]) + u" cCategories=" + Num(Counts[1]) + u" cExpanded=" + Num(Counts[2]);
  fM.FreeBuffer(Sort);
  return S;
}

std::u16string TMapiReceiver::DescribeSearchCriteria(IMAPIFolder *F) {
  SRestriction *R = nullptr;
  void *C = nullptr;
  ULONG State = 0;
  const HRESULT H = F->GetSearchCriteria(0, &R, &C, &State);
  if (!Failed(H)) {
    fM.FreeBuffer(R);
    fM.FreeBuffer(C);
    return u"Search criteria is applied for this folder";
  }
  static const char16_t d[] = u"0123456789ABCDEF";
  std::u16string Hex(8, u'0');
  auto V = static_cast<std::uint32_t>(H);
  for (int i = 7; i >= 0; --i, V >>= 4) Hex[static_cast<std::size_t>(i)] = d[V & 15];
  return u"Unknown search criteria for this folder (HResult=" + Hex + u")";
}

void TMapiReceiver::DeleteMarkedMessages(TMapiFolderInfo &I) {
  std::vector<TMapiDeletedMessageRef> List;
  {
    std::lock_guard<TPellamCriticalSection> g(fUser->DeleteMessageCS);
    List.swap(I.DeletedMessages);
  }
  if (!List.empty() && !Terminated()) {
    if (IMAPIFolder *F = OpenFolder(I.EntryId, MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS,
                                    u"MsgStore.OpenEntry as Folder #a")) {
      const std::size_t Total = List.size();
      DeleteMessageBatch(Total, F, I, List, Total);
      ReleaseIf(F);
    }
  }
  for (auto &S : I.Subfolders) DeleteMarkedMessages(*S);
}

void TMapiReceiver::DeleteMessageBatch(std::size_t Count, IMAPIFolder *F, TMapiFolderInfo &I,
                                       std::vector<TMapiDeletedMessageRef> &List, std::size_t Total) {
  Count = std::min(Count, List.size());
  if (Count == 0) return;
  const std::size_t First = Total - List.size() + 1, Last = First + Count - 1;
  if (Count == Total)
    fTask->SetTaskStatus(u"Deleting " + Num(static_cast<std::int64_t>(Count)) + u" messages from folder " +
                         I.DisplayName);
  else if (Count == 1)
    fTask->SetTaskStatus(u"Deleting message " + Num(static_cast<std::int64_t>(First)) + u" of " +
                         Num(static_cast<std::int64_t>(Total)) + u" from folder " + I.DisplayName);
  else
    fTask->SetTaskStatus(u"Deleting messages " + Num(static_cast<std::int64_t>(First)) + u"-" +
                         Num(static_cast<std::int64_t>(Last)) + u" of " + Num(static_cast<std::int64_t>(Total)) +
                         u" from folder " + I.DisplayName);
  std::vector<SBinary> Ids(Count);
  for (std::size_t k = 0; k < Count; ++k) {
    Ids[k].cb = static_cast<ULONG>(List[k].EntryId.size());
    Ids[k].lpb = reinterpret_cast<std::uint8_t *>(List[k].EntryId.data());
  }
  const HRESULT R = F->DeleteMessages(Ids.data(), static_cast<ULONG>(Count), 0);
  Check(R, u"DeleteMessages");
  if (R == S_OK) {
    TAccountFiles &A = AccountFiles(*fUser);
    std::lock_guard<TPellamCriticalSection> g(fUser->DeleteMessageCS);
    for (std::size_t k = 0; k < Count; ++k)
      if (A.ExchangeRecordKeys)
        if (const int At = A.ExchangeRecordKeys->IndexOf(List[k].RecordKey); At >= 0) {
          A.ExchangeRecordKeys->Delete(At);
          A.NewExchangeIds = true;
        }
  } else if (R > 0 && Count > 1) {
    // Part of the batch was deleted: the rest goes again in smaller batches.
    const std::size_t Part = std::max<std::size_t>(1, Count / 4);
    while (!List.empty() && !Terminated()) DeleteMessageBatch(Part, F, I, List, Total);
    return;
  }
  List.erase(List.begin(), List.begin() + static_cast<std::ptrdiff_t>(Count));
}

}  // namespace

void MapiReceiveMail(TMapiSessionLink &Link) {
  if (!Link.Mapi || !Link.Store || !Link.User || !Link.Task) return;
  TMapiReceiver R(Link);
  R.Run();
}
