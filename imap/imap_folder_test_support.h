#pragma once
// The fixture of the folder task tests: an IMAP account against a private
// Dovecot, a recording updater, and the merge tasks posted to the main thread.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "imap/imap_account_task.h"
#include "imap/imap_folder_list.h"
#include "imap/imap_thread_test_support.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "model/imap_folders.h"
#include "model/model_services.h"
#include "net/tasks/task_executor.h"
#include "tests/support/folder_store_env.h"

namespace imap_folder_test {

using namespace imap_test;
using Clock = std::chrono::steady_clock;

inline bool WaitUntil(const std::function<bool()> &Cond, int MaxMs = 20000) {
  auto until = Clock::now() + std::chrono::milliseconds(MaxMs);
  while (!Cond()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Records what a task reports; takes a listing task's tree when it ends.
class TRecUpdater : public TTaskUpdater {
public:
  void UpdateInt(TObject *, std::int32_t AIndex, std::int64_t AValue) override {
    std::lock_guard<std::mutex> l(Lock);
    Ints.emplace_back(AIndex, AValue);
  }
  void UpdatePtr(TObject *, std::int32_t AIndex, void *AValue) override {
    std::lock_guard<std::mutex> l(Lock);
    Ptrs[AIndex] = AValue;
    if (OnPtr) OnPtr(AIndex, AValue);
  }
  void UpdateStr(TObject *, std::int32_t AIndex, const std::u16string &AValue) override {
    std::lock_guard<std::mutex> l(Lock);
    Strs[AIndex] = AValue;
  }
  void PostError(TObject *, std::int32_t ACode, const std::u16string &AText) override {
    std::lock_guard<std::mutex> l(Lock);
    Errors.emplace_back(ACode, AText);
  }
  void TaskFinished(TObject *ATask) override {
    std::lock_guard<std::mutex> l(Lock);
    if (auto *T = dynamic_cast<TImapListFoldersTask *>(ATask)) Tree = T->TakeTree();
    Finished = true;
  }
  bool CheckStop() override { return false; }
  bool IsFinished() {
    std::lock_guard<std::mutex> l(Lock);
    return Finished;
  }
  std::int64_t Last(std::int32_t Index) {
    std::lock_guard<std::mutex> l(Lock);
    std::int64_t v = -12345;
    for (auto &[i, x] : Ints)
      if (i == Index) v = x;
    return v;
  }

  std::mutex Lock;
  std::vector<std::pair<std::int32_t, std::int64_t>> Ints;
  std::map<std::int32_t, void *> Ptrs;
  std::map<std::int32_t, std::u16string> Strs;
  std::function<void(std::int32_t, void *)> OnPtr;  // under Lock
  std::vector<std::pair<std::int32_t, std::u16string>> Errors;
  std::unique_ptr<TImapFolderHRootItem> Tree;
  bool Finished = false;
};

inline std::set<std::string> Lines(const std::string &Out) {
  std::set<std::string> s;
  for (const std::string &l : peer_tool::SplitLines(Out))
    if (!l.empty()) s.insert(l);
  return s;
}

class ImapFolderListDovecot : public AccountFixture {
public:
  void SetUp() override {
    PELLAM_NEED_DOVECOT();
    AccountFixture::SetUp();
    fAddToCentre = NetworkTaskServices().AddTaskToConnectionCentre;
    NetworkTaskServices().AddTaskToConnectionCentre = [](TMailConnectionCentreTask *) {};
    // An account's online task is the IMAP client's session.
    fKind.emplace(OnlineTaskKind(uptIMAP, [](TUser *U) -> std::unique_ptr<TMailConnectionCentreTask> {
      return std::make_unique<TImapConnectionCentreMailTask>(U);
    }));
  }
  void TearDown() override {
    Online.reset();
    fKind.reset();
    if (fAddToCentre) NetworkTaskServices().AddTaskToConnectionCentre = fAddToCentre;
    MainWindowServices().PostToMainWindow = TMainWindowServices().PostToMainWindow;
    for (TObject *O : Posted) delete O;
    Posted.clear();
    AccountFixture::TearDown();
    // The accounts went with the fixture's account list; a test that sets up
    // afresh within its body must not see the old ones.
    User = nullptr;
  }
  // Starts the server (profile "slash" or the "INBOX." one) and the account.
  void Start(const std::vector<std::string> &Profile) {
    Dovecot = std::make_unique<TDovecotPeer>(Profile);
    ASSERT_NE(Dovecot->Port, 0);
    User = AddWithDir(u"Work", uptIMAP);
    TAccountSettings a(*User);
    a.SetReceiveHost(u"127.0.0.1");
    a.SetPort_Imap(Dovecot->Port);
    a.SetTimeout(20);
    a.SetReceiveUser(u"tester");
    a.SetReceivePassword(u"secret");
    // The private Dovecot speaks without TLS on the loopback.
    a.Set_AllowCleartextLogon(true);
    a.SetImapMaxMultiPort(1);
    // The tests ask for the listings they look at; none comes on its own when going online.
    User->SetBool(accv::ImapCheckSubscriptions, false);
    AccountFiles(*User).LoadFolders(false);
    Online = std::make_unique<TImapConnectionCentreMailTask>(User);
    Online->ConnectionTimes.IdleStart = 60000;
    MainWindowServices().PostToMainWindow = [this](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
      if (Msg == WM_MAIN_REQUEST && W == kMainRequestRunSmallTask) {
        std::lock_guard<std::mutex> l(fPostLock);
        Posted.push_back(reinterpret_cast<TObject *>(L));
      }
    };
  }
  // The account's online tasks made as the program makes them (with a
  // minute before they idle), until the test ends.
  void UseProgramOnlineTasks() {
    Online.reset();
    fKind.reset();
    fKind.emplace(OnlineTaskKind(uptIMAP, [](TUser *U) -> std::unique_ptr<TMailConnectionCentreTask> {
      auto t = std::make_unique<TImapConnectionCentreMailTask>(U);
      t->ConnectionTimes.IdleStart = 60000;
      return t;
    }));
    // The account's handler is made from the class now in place.
    ASSERT_TRUE(User->EnsureProtocolHandler());
    ASSERT_NE(dynamic_cast<TOnlineTaskKind *>(User->ProtocolHandler()), nullptr);
  }
  // The account's INBOX (made in the folder tree), with the server's separator.
  TMailFolder *MakeInbox() {
    TMailFolder *F = FindDBImapFolder(*User, u"INBOX", u"INBOX", true, User->Folders);
    if (F) F->SetAStr(imapv::Separator, "/");
    return F;
  }
  bool Doveadm(std::vector<std::string> Args, std::string *Out = nullptr) {
    Args.insert(Args.begin() + 2, {"-u", "tester"});
    return Dovecot->Doveadm(Args, Out);
  }
  // Runs a task with a fresh updater until it finished.
  void Run(TImapUpdaterTask *T, TRecUpdater *Up) {
    T->SetUpdater(Up);
    TProtocolCmdTask *r = T;
    ASSERT_TRUE(Online->AddRequest(r));
    Online->GetOnline();
    ASSERT_TRUE(WaitUntil([&] { return Up->IsFinished(); }));
  }
  // Runs a task on the online task On with an updater of its own until it
  // finished, then lets the updater go.
  void RunToEnd(TImapConnectionCentreMailTask &On, TImapUpdaterTask *T) {
    auto *Up = new TRecUpdater;
    Up->IncUse();
    T->SetUpdater(Up);
    TProtocolCmdTask *r = T;
    ASSERT_TRUE(On.AddRequest(r));
    On.GetOnline();
    EXPECT_TRUE(WaitUntil([&] { return Up->IsFinished(); }));
    Up->DecUse();
  }
  std::vector<TObject *> TakePosted() {
    std::lock_guard<std::mutex> l(fPostLock);
    return std::exchange(Posted, {});
  }

  std::unique_ptr<TDovecotPeer> Dovecot;
  TUser *User = nullptr;
  std::unique_ptr<TImapConnectionCentreMailTask> Online;
  std::vector<TObject *> Posted;

private:
  std::function<void(TMailConnectionCentreTask *)> fAddToCentre;
  // The account kind that makes the account's online tasks (with a minute
  // before they idle after UseProgramOnlineTasks), until the test ends.
  std::optional<TKindClassScope> fKind;
  std::mutex fPostLock;
};

}  // namespace imap_folder_test
