#pragma once
// Fakes shared by the model tests: a protocol handler that counts its calls,
// an online task and a kind that makes it, a folder store, message boxes that keep what they showed,
// and a fixture that empties the accounts
// list and gives the hook tables back as they were afterwards.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/account_list.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "foundation/streams.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_filters.h"
#include "model/accounts_list.h"
#include "model/attachment_storage.h"
#include "model/content_loader.h"
#include "model/folder_settings.h"
#include "model/folder_store.h"
#include "model/model_services.h"
#include "model/model_startup.h"
#include "tests/support/saved_state.h"

struct TFakeHandlerLog {
  int Fetches = 0, Dispatches = 0, Urls = 0, Branches = 0;
};

class TFakeHandler : public TProtocolHandler {
public:
  TFakeHandler(TUser *U, TUserProtocolType T, TFakeHandlerLog *L) : TProtocolHandler(U), fType(T), fLog(L) {}
  TUserProtocolType ProtocolID() const override { return fType; }
  void Fetch(bool) override { ++fLog->Fetches; }
  void DispatchMail(bool) override { ++fLog->Dispatches; }
  void OpenURL(const std::u16string &) override { ++fLog->Urls; }
  TMailFolder *CreateFolderBranch(std::uint32_t, const std::u16string &, std::int32_t, TMailFolder *Parent,
                                  std::int32_t) override {
    ++fLog->Branches;
    return Parent;
  }

private:
  TUserProtocolType fType;
  TFakeHandlerLog *fLog;
};

// Keeps the text, caption and style of every box shown and answers OK.
class TModelBoxLog : public THeadlessMessageBoxes {
public:
  TModelBoxLog() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    Captions.push_back(R.Caption);
    Styles.push_back(R.Style);
    return IDOK;
  }
  std::vector<std::u16string> Texts, Captions;
  std::vector<std::uint32_t> Styles;
};

// A Connection Centre task that only records what it is asked.
class TFakeTask : public TMailConnectionCentreTask {
public:
  explicit TFakeTask(TUser *AUser = nullptr) : TMailConnectionCentreTask(AUser) {}
  void Execute() override {}
  bool Disconnect(TMailTaskDisconnectKind) override { return true; }
  bool Changed() override { return fChanged; }
  std::u16string GetParamW(std::int32_t) override { return {}; }
  bool GetProgress(std::int64_t &, std::int64_t &, std::int64_t &, std::int64_t &) override { return false; }
  void GetStatusW(std::u16string &, std::u16string &, std::u16string &, std::u16string &,
                  std::u16string &) override {}
  void GetOnline() override { ++OnlineCalls; }
  int OnlineCalls = 0;
};

// An account kind whose online task is the one its maker answers: a test's
// stand-in for the IMAP client's online session.
class TOnlineTaskKind : public TProtocolHandler {
public:
  using TMaker = std::function<std::unique_ptr<TMailConnectionCentreTask>(TUser *)>;
  TOnlineTaskKind(TUser *U, TUserProtocolType T, TMaker M) : TProtocolHandler(U), fType(T), fMake(std::move(M)) {}
  TUserProtocolType ProtocolID() const override { return fType; }
  void Fetch(bool) override {}
  void DispatchMail(bool) override {}
  std::unique_ptr<TMailConnectionCentreTask> CreateOnlineTask() override { return fMake ? fMake(fUser) : nullptr; }

private:
  TUserProtocolType fType;
  TMaker fMake;
};

// The handler class entry of a TOnlineTaskKind for protocol T.
inline TProtocolHandlerClass OnlineTaskKind(TUserProtocolType T, TOnlineTaskKind::TMaker Make) {
  return {T, [T, Make](TUser *U) -> std::unique_ptr<TProtocolHandler> {
            return std::make_unique<TOnlineTaskKind>(U, T, Make);
          }};
}

// Puts a test's class of an account kind in place of the registered one for
// its protocol type until the scope ends, then gives the table back as it was.
class TKindClassScope {
public:
  explicit TKindClassScope(TProtocolHandlerClass C) { RegisterProtocolHandlerClass(std::move(C)); }
  ~TKindClassScope() { ProtocolHandlerClasses() = fSaved; }
  TKindClassScope(const TKindClassScope &) = delete;
  TKindClassScope &operator=(const TKindClassScope &) = delete;

private:
  std::vector<TProtocolHandlerClass> fSaved = ProtocolHandlerClasses();
};

// A folder base whose messages a test's function reads; it counts its open
// read sessions and lists no records.
// A filter list of the fake sorting office, holding filters of type F.
template <class F>
class TFakeFilterList : public TAbstractMsgFilterList {
public:
  int Count() override { return static_cast<int>(Items.size()); }
  TFilterRef GetFilter(int Idx) override { return Items.at(static_cast<std::size_t>(Idx)); }
  int IndexOfFilter(const TAbstractMessageFilter *Filter) override {
    for (std::size_t i = 0; i < Items.size(); ++i)
      if (Items[i].get() == Filter) return static_cast<int>(i);
    return -1;
  }
  int Genre() override { return Set; }
  int Set = 0;
  std::vector<std::shared_ptr<F>> Items;
};

// A filter of the fake sorting office known by its id alone.
class TFakeUIDFilterList;
class TFakeUIDFilter : public TAbstractMessageFilter {
public:
  TFakeUIDFilter(std::u16string AUID, TFakeUIDFilterList *AList) : fUID(std::move(AUID)), fList(AList) {}
  std::u16string UID() override { return fUID; }
  TAbstractMsgFilterList *List() override;

private:
  std::u16string fUID;
  TFakeUIDFilterList *fList;
};
class TFakeUIDFilterList : public TFakeFilterList<TFakeUIDFilter> {};
inline TAbstractMsgFilterList *TFakeUIDFilter::List() { return fList; }

// A filter store whose sets hold filters of the ids the test lists per set.
class TFakeFilterStore : public TAbstractFilterStorage {
public:
  TFakeFilterStore(const std::map<int, std::vector<std::u16string>> &Sets, std::u16string AFileName)
      : FileName(std::move(AFileName)) {
    for (int s = 1; s <= 6; ++s) {
      fSets[s - 1].Set = s;
      auto it = Sets.find(s);
      if (it == Sets.end()) continue;
      for (const auto &uid : it->second)
        fSets[s - 1].Items.push_back(std::make_shared<TFakeUIDFilter>(uid, &fSets[s - 1]));
    }
  }
  TAbstractMsgFilterList *GetFilterSet(int Set) override { return Set >= 1 && Set <= 6 ? &fSets[Set - 1] : nullptr; }
  void Update() override { ++Updates; }
  void SetFileName(const std::u16string &F) override { FileName = F; }
  std::u16string FileName;
  int Updates = 0;

private:
  TFakeUIDFilterList fSets[6];
};

class TFakeFolderBase : public TFolderBase {
public:
  using TReader = std::function<bool(TMailFolder *, std::int32_t, TStoredMessageRead &)>;
  TFakeFolderBase(TMailFolder *F, TReader R, int *Open = nullptr) : fF(F), fRead(std::move(R)), fOpen(Open) {}
  TMailFolder *Folder() override { return fF; }
  std::u16string FileName() override { return Name; }
  bool BeginRead() override {
    if (fOpen) ++*fOpen;
    return true;
  }
  void EndRead() override {
    if (fOpen) --*fOpen;
  }
  bool ReadMessage(std::int32_t Idx, TStoredMessageRead &Out) override { return fRead && fRead(fF, Idx, Out); }
  void ScanMessagesEx(std::int32_t &T, std::int32_t &D, std::int32_t &P, std::int32_t &U) override {
    T = D = P = U = 0;
  }
  void GetMsgHeaders(std::vector<TMailMessage *> &) override {}
  void ScanMessageArea(std::vector<TMailMessage *> &, std::int32_t) override {}
  void GetFilteredMsgHeaders(const std::function<bool(TMailMessage *, bool &)> &) override {}
  TMailMessage *GetMsgHeader(std::int32_t) override { return nullptr; }
  std::int32_t FindMsgID(const std::string &) override { return -1; }
  std::int32_t FindBaseUID(std::uint32_t) override { return -1; }
  std::u16string Name;  // the base file it names

private:
  TMailFolder *fF;
  TReader fRead;
  int *fOpen;
};

// What a TStoringFolderBase was given to store.
struct TStoredByFake {
  std::string Text;
  std::uint32_t Flags = 99;
  std::int64_t Time = 0;
  TObject *Folder = nullptr;
};

// A base that keeps what is stored in it and counts its commits, which answer CommitOK.
class TStoringFolderBase : public TFakeFolderBase {
public:
  TStoringFolderBase(TMailFolder *F, std::vector<TStoredByFake> &S, int &Commits, bool &CommitOK)
      : TFakeFolderBase(F, nullptr), fStored(S), fCommits(Commits), fCommitOK(CommitOK) {}
  bool BeginWrite() override { return true; }
  TStoreResult StoreMsg(TStream *S, const std::string &, std::uint32_t Flags, std::uint32_t, const std::u16string &,
                        TMailMessage **NewRecord, const std::string &, std::uint32_t RcvTimeUnixUTC) override {
    if (NewRecord) *NewRecord = nullptr;
    TStoredByFake s;
    TMemoryStream copy;
    copy.CopyFrom(*S, 0);
    s.Text = copy.DataString();
    s.Flags = Flags;
    s.Time = RcvTimeUnixUTC;
    s.Folder = Folder();
    fStored.push_back(std::move(s));
    const auto n = static_cast<std::int32_t>(fStored.size());
    return TStoreResult::StoredAt(n - 1, static_cast<std::uint32_t>(n));
  }
  bool Commit() override {
    ++fCommits;
    return fCommitOK;
  }

private:
  std::vector<TStoredByFake> &fStored;
  int &fCommits;
  bool &fCommitOK;
};

// The folder store while it lives: bases read through Read (or made by
// Create when set), folder actions handed to Action, own message files named
// by OwnFile. Open counts the read sessions open now.
class TFakeFolderStore : public TFolderStore {
public:
  TFakeFolderStore() : fPrev(SetFolderStore(this)) {}
  ~TFakeFolderStore() override { SetFolderStore(fPrev); }
  TFakeFolderStore(const TFakeFolderStore &) = delete;
  TFakeFolderStore &operator=(const TFakeFolderStore &) = delete;
  std::unique_ptr<TFolderBase> CreateBase(TMailFolder *F) override {
    if (Create) return Create(F);
    return std::make_unique<TFakeFolderBase>(F, Read, &Open);
  }
  void RunFolderAction(const std::string &K, const std::vector<TMailFolder *> &Folders) override {
    if (Action) Action(K, Folders);
  }
  std::u16string MsgFileName(TMailFolder *F, std::int32_t Idx) override { return OwnFile ? OwnFile(F, Idx) : u""; }

  TFakeFolderBase::TReader Read;
  std::function<std::unique_ptr<TFolderBase>(TMailFolder *)> Create;
  std::function<void(const std::string &, const std::vector<TMailFolder *> &)> Action;
  std::function<std::u16string(TMailFolder *, std::int32_t)> OwnFile;
  int Open = 0;

private:
  TFolderStore *fPrev;
};

class ModelTest : public ::testing::Test {
protected:
  void TearDown() override {
    UsersList().clear();
    RootUser() = nullptr;
    ProtocolHandlerClasses().clear();
    fMainWindowHooks.Restore();
    fNetworkTaskHooks.Restore();
    fOrganizerHooks.Restore();
    fPluginHooks.Restore();
    fFilesHooks.Restore();
    fStartupHooks.Restore();
    fListModelHooks.Restore();
    fModelHooks.Restore();
    fAccountsListHooks.Restore();
    fLoaderHooks.Restore();
    fAttachStorageHooks.Restore();
    fViewModeHooks.Restore();
  }
  // The hook tables that tests fill, given back as the program's units left them.
  TSavedState<TMainWindowServices> fMainWindowHooks{MainWindowServices()};
  TSavedState<TNetworkTaskServices> fNetworkTaskHooks{NetworkTaskServices()};
  TSavedState<TModelOrganizerServices> fOrganizerHooks{ModelOrganizerServices()};
  TSavedState<TPluginModelServices> fPluginHooks{PluginModelServices()};
  // And those that the model's start-up hooks fill (InstallModelHooks), so
  // that no later test meets this test's working directory through them.
  TSavedState<TAccountFilesServices> fFilesHooks{AccountFilesServices()};
  TSavedState<TModelStartupServices> fStartupHooks{ModelStartupServices()};
  TSavedState<TAccountListModel> fListModelHooks{AccountListModel()};
  TSavedState<TModelServices> fModelHooks{ModelServices()};
  TSavedState<TAccountsListServices> fAccountsListHooks{AccountsListServices()};
  TSavedState<TMsgLoaderServices> fLoaderHooks{MsgLoaderServices()};
  TSavedState<TAttachStorageServices> fAttachStorageHooks{AttachStorageServices()};
  TSavedState<TMLVRecServices> fViewModeHooks{MLVRecServices()};
  // A new account of the protocol, as the account-list loader makes one.
  std::unique_ptr<TUser> NewUser(const std::u16string &Name, TUserProtocolType T = uptPop) {
    auto U = std::make_unique<TUser>();
    U->AfterConstruction();
    U->SetName(Name);
    U->SetProtocolType(T);
    return U;
  }
  // Adds a folder named Name under Parent.
  static TMailFolder *Sub(TUser *U, TMailFolder *Parent, const std::u16string &Name) {
    TMailFolder *F = U->NewFolderObject();
    F->SetData(U, Parent, Name);
    Parent->AddSubFolder(F);
    return F;
  }
};
