#include "net/tasks/mail_checkers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "model/account_dialogs.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "net/tasks/mail_checker_hooks.h"
#include "net/tasks/pop3_task_hooks.h"
#include "platform/message_loop.h"
#include "tests/support/saved_state.h"

namespace {

// What a check asked of the POP3 task maker.
struct TMadeTask {
  std::int32_t Dispatch = 99;
  bool DispatchNew = false, AuthorizeOnly = false, NeedSound = false;
  std::u16string Url;
  std::string Kind;
};

class TRecordedTask : public TMailConnectionCentreTask {
public:
  TRecordedTask(TUser *U, TMadeTask M) : TMailConnectionCentreTask(U), Made(std::move(M)) {}
  void Execute() override {}
  bool Disconnect(TMailTaskDisconnectKind) override { return true; }
  bool Changed() override { return false; }
  std::u16string GetParamW(std::int32_t) override { return {}; }
  bool GetProgress(std::int64_t &, std::int64_t &, std::int64_t &, std::int64_t &) override { return false; }
  void GetStatusW(std::u16string &, std::u16string &, std::u16string &, std::u16string &,
                  std::u16string &) override {}
  TMadeTask Made;
};

// An online task that records what the IMAP checker asks of it.
class TFakeOnlineTask : public TRecordedTask {
public:
  explicit TFakeOnlineTask(TUser *U) : TRecordedTask(U, {}) {}
  void GetOnline() override { ++Onlines; }
  bool AddRequest(TProtocolCmdTask *&R) override {
    Requests.push_back(R);
    R = nullptr;
    return true;
  }
  int Onlines = 0;
  std::vector<TProtocolCmdTask *> Requests;
};

// The IMAP kind as the IMAP client derives it, its command tasks made by
// the test's makers.
std::function<TProtocolCmdTask *(bool IsManual)> gDownloadAllMaker;
std::function<TProtocolCmdTask *(const std::u16string &Path)> gFolderBranchMaker;
class TTestImapKind : public TUserIMAPMailChecker {
public:
  using TUserIMAPMailChecker::TUserIMAPMailChecker;
  TProtocolCmdTask *CreateDownloadAllFoldersTask(bool IsManual) override {
    return gDownloadAllMaker ? gDownloadAllMaker(IsManual) : nullptr;
  }
  TProtocolCmdTask *CreateFolderBranchTask(const std::u16string &Path) override {
    return gFolderBranchMaker ? gFolderBranchMaker(Path) : nullptr;
  }
};

class MailCheckersTest : public AccountFixture {
protected:
  // The tables the tests fill, given back as the program's units filled them.
  TSavedState<TMailCheckerHooks> fCheckerHooks{MailCheckerHooks()};
  TSavedState<TPop3TaskHooks> fPop3Hooks{Pop3TaskHooks()};
  void SetUp() override {
    SetMainThread();  // the test's thread owns the windows
    AccountFixture::SetUp();
    fAddHook = NetworkTaskServices().AddTaskToConnectionCentre;
    NetworkTaskServices().AddTaskToConnectionCentre = [this](TMailConnectionCentreTask *T) {
      Added.push_back(dynamic_cast<TRecordedTask *>(T)->Made);
      delete T;
    };
    Pop3TaskHooks().CreatePopMailTask = [](TUser *U, std::int32_t D, bool New, bool Auth, bool Sound) {
      return std::make_unique<TRecordedTask>(U, TMadeTask{D, New, Auth, Sound, {}, "pop"});
    };
    Pop3TaskHooks().CreatePopMailUrlTask = [](TUser *U, std::int32_t D, const std::u16string &Url) {
      return std::make_unique<TRecordedTask>(U, TMadeTask{D, false, false, false, Url, "url"});
    };
    ResetAccountDialogServices();
    AccountDialogServices().QueryPassword = [this](const std::u16string &, const std::u16string &,
                                                   std::u16string &Buffer, int, std::uint32_t, HWND) {
      ++Prompts;
      if (Typed.empty()) return false;
      Buffer = Typed.front();
      Typed.erase(Typed.begin());
      return true;
    };
    RegisterMailCheckers();
  }
  void TearDown() override {
    gDownloadAllMaker = nullptr;
    gFolderBranchMaker = nullptr;
    for (TProtocolCmdTask *R : fCmdTasks) R->Destroy();
    fPop3Hooks.Restore();
    fCheckerHooks.Restore();
    ResetAccountDialogServices();
    AccountFixture::TearDown();
    NetworkTaskServices().AddTaskToConnectionCentre = fAddHook;
  }
  // A POP3 account with a server and the access password "secret", locked when asked.
  TUser *PopAccount(bool Locked) {
    TUser *U = Add(u"Home", uptPop);
    TAccountSettings S(*U);
    S.SetReceiveHost(u"127.0.0.1");
    S.SetGuiPassword(u"secret");
    S.Set_CheckLocked(false);
    U->SetOKPassword(!Locked);
    return U;
  }

  std::vector<TMadeTask> Added;
  std::vector<std::u16string> Typed;
  int Prompts = 0;
  std::vector<TProtocolCmdTask *> fCmdTasks;
  std::function<void(TMailConnectionCentreTask *)> fAddHook;
};

TEST_F(MailCheckersTest, TableHoldsTheFiveCheckersInOrder) {
  const TUserProtocolType expected[] = {uptPop, uptIMAP, uptExchange, uptRSS, uptEws};
  ASSERT_EQ(ProtocolHandlerClasses().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(ProtocolHandlerClasses()[i].ProtocolID, expected[i]);
    TUser *U = Add(u"A" + std::u16string(1, static_cast<char16_t>(u'0' + i)), expected[i]);
    ASSERT_TRUE(U->EnsureProtocolHandler());
    EXPECT_EQ(U->ProtocolHandler()->ProtocolID(), expected[i]);
  }
}

TEST_F(MailCheckersTest, PopFetchOfALockedAccountFollowsItsDispatchChoice) {
  struct {
    const char *Name;
    bool AutoDispatch;
    std::int32_t DispatchLocked;
    bool Locked, Manual;
    std::vector<std::u16string> Typed;
    bool Made;
    std::int32_t Dispatch;
    int Prompts;
  } cases[] = {
      {"receive without dispatching", true, 3, true, false, {}, true, -1, 0},
      {"refused", true, 1, true, true, {}, false, 0, 0},
      {"password asked and right", true, 2, true, false, {u"secret"}, true, 0, 1},
      {"password asked and cancelled", true, 2, true, false, {}, false, 0, 1},
      {"dispatch without unlocking", true, 4, true, false, {}, true, 0, 0},
      {"open account dispatches", true, 3, false, false, {}, true, 0, 0},
      {"manual check unlocks", false, 0, true, true, {u"secret"}, true, 0, 1},
      {"automatic check of a locked account does nothing", false, 0, true, false, {}, false, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    FreeAllUsers();
    Added.clear();
    Prompts = 0;
    Typed = c.Typed;
    TUser *U = PopAccount(c.Locked);
    TAccountSettings S(*U);
    S.Set_AutoDispatch(c.AutoDispatch);
    S.Set_DispatchLocked(c.DispatchLocked);
    ASSERT_TRUE(U->EnsureProtocolHandler());
    U->ProtocolHandler()->Fetch(c.Manual);
    ASSERT_EQ(Added.size(), c.Made ? 1u : 0u);
    if (c.Made) {
      EXPECT_EQ(Added[0].Dispatch, c.Dispatch);
      EXPECT_EQ(Added[0].NeedSound, c.Manual);
      EXPECT_FALSE(Added[0].DispatchNew);
      EXPECT_FALSE(Added[0].AuthorizeOnly);
    }
    EXPECT_EQ(Prompts, c.Prompts);
  }
}

TEST_F(MailCheckersTest, LockedDispatchChoiceDialog) {
  struct {
    const char *Name;
    std::vector<std::int32_t> Choices;  // answers of the dialog, in turn
    bool KeepPrompting;
    std::vector<std::u16string> Typed;
    bool Made;
    std::int32_t Dispatch;
    std::int32_t DispatchLockedAfter;
  } cases[] = {
      {"just receive", {1}, true, {}, true, -1, 0},
      {"just receive, never ask again", {1}, false, {}, true, -1, 1},
      {"wrong password, then the dialog again", {0, 0}, true, {u"nope", u"secret"}, true, 0, 0},
      {"cancelled", {-1}, true, {}, false, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    FreeAllUsers();
    Added.clear();
    Typed = c.Typed;
    TUser *U = PopAccount(true);
    TAccountSettings S(*U);
    S.Set_AutoDispatch(true);
    S.Set_DispatchLocked(0);
    std::size_t shown = 0;
    std::u16string caption;
    MailCheckerHooks().ChooseLockedDispatch = [&](TUser *, const std::u16string &Caption, const std::u16string &,
                                                  bool &Always) {
      caption = Caption;
      EXPECT_TRUE(Always) << "the box starts checked";
      Always = c.KeepPrompting;
      return shown < c.Choices.size() ? c.Choices[shown++] : -1;
    };
    ASSERT_TRUE(U->EnsureProtocolHandler());
    U->ProtocolHandler()->Fetch(false);
    EXPECT_EQ(shown, c.Choices.size());
    EXPECT_NE(caption.find(u"Home"), std::u16string::npos);
    ASSERT_EQ(Added.size(), c.Made ? 1u : 0u);
    if (c.Made) {
      EXPECT_EQ(Added[0].Dispatch, c.Dispatch);
    }
    EXPECT_EQ(S.Get_DispatchLocked(), c.DispatchLockedAfter);
  }
}

TEST_F(MailCheckersTest, DispatchMailAndUrlTasks) {
  TUser *U = PopAccount(false);
  ASSERT_TRUE(U->EnsureProtocolHandler());
  U->ProtocolHandler()->DispatchMail(false);
  U->ProtocolHandler()->DispatchMail(true);
  U->ProtocolHandler()->OpenURL(u"pop3://home/1");
  ASSERT_EQ(Added.size(), 3u);
  EXPECT_EQ(Added[0].Dispatch, 1);
  EXPECT_TRUE(Added[0].DispatchNew) << "only new messages";
  EXPECT_FALSE(Added[1].DispatchNew) << "all messages";
  EXPECT_TRUE(Added[0].NeedSound);
  EXPECT_EQ(Added[2].Kind, "url");
  EXPECT_EQ(Added[2].Url, u"pop3://home/1");

  // A locked account whose user does not unlock it dispatches nothing.
  Added.clear();
  U->SetOKPassword(false);
  U->ProtocolHandler()->DispatchMail(true);
  U->ProtocolHandler()->OpenURL(u"x");
  EXPECT_TRUE(Added.empty());
}

TEST_F(MailCheckersTest, CleanHomeDirDeletesOnlyNumberedBaseFiles) {
  struct {
    const char *Name;
    bool Deleted;
  } cases[] = {{"0000001A.PLB", true}, {"0000001a.epn", true}, {"DEADBEEF.PLI", true}, {"MESSAGES.PLB", false},
               {"0000001G.PLB", false}, {"000001A.PLB", false}, {"0000001A.TXT", false}, {"0000001A.PLBX", false}};
  const std::string home = fDir + "/home";
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((home + "/IMAP").c_str(), 0700), 0);
  for (const auto &c : cases)
    for (const std::string &d : {home, home + "/IMAP"}) {
      ::close(::open((d + "/" + c.Name).c_str(), O_CREAT | O_WRONLY, 0600));
    }
  TUser *U = Add(u"Imap", uptIMAP);
  ASSERT_TRUE(U->EnsureProtocolHandler());
  U->ProtocolHandler()->CleanHomeDir(Utf8ToUtf16(home));
  for (const auto &c : cases)
    for (const std::string &d : {home, home + "/IMAP"})
      EXPECT_EQ(::access((d + "/" + c.Name).c_str(), F_OK) != 0, c.Deleted) << d << "/" << c.Name;
}

TEST_F(MailCheckersTest, ImapFetchAsksTheOnlineTaskToDownloadAllFolders) {
  TUser *U = Add(u"Imap", uptIMAP);
  TAccountSettings(*U).SetReceiveHost(u"127.0.0.1");
  auto online = std::make_unique<TFakeOnlineTask>(U);
  TFakeOnlineTask *T = online.get();
  U->OnlineTask = std::move(online);
  bool manualSeen = false;
  RegisterProtocolHandlerClass(ProtocolHandlerEntry<TTestImapKind>(uptIMAP));
  gDownloadAllMaker = [&](bool IsManual) {
    manualSeen = IsManual;
    auto *R = new TProtocolCmdTask();
    fCmdTasks.push_back(R);
    return R;
  };
  ASSERT_TRUE(U->EnsureProtocolHandler());
  U->ProtocolHandler()->Fetch(true);
  EXPECT_EQ(T->Onlines, 1);
  ASSERT_EQ(T->Requests.size(), 1u);
  EXPECT_TRUE(manualSeen);
  U->ProtocolHandler()->DispatchMail(true);
  EXPECT_EQ(T->Onlines, 2);
  EXPECT_EQ(T->Requests.size(), 1u);

  // Locked and checked automatically: nothing is asked of the session.
  U->SetOKPassword(false);
  TAccountSettings(*U).Set_CheckLocked(false);
  U->ProtocolHandler()->Fetch(false);
  EXPECT_EQ(T->Onlines, 2);
  U->OnlineTask.reset();
}

// A connector's class over the checker of its kind: each check makes a
// recorded task named for the kind.
template <class Base>
class TRecordingConnector : public Base {
public:
  using Base::Base;
  std::unique_ptr<TMailConnectionCentreTask> CreateCheckTask() override {
    const TUserProtocolType T = this->ProtocolID();
    const char *Kind = T == uptExchange ? "mapi" : T == uptRSS ? "rss" : "ews";
    return std::make_unique<TRecordedTask>(this->User(), TMadeTask{0, false, false, false, {}, Kind});
  }
};

TEST_F(MailCheckersTest, ConnectorCheckersAddTheirConnectorsTasks) {
  struct {
    TUserProtocolType Type;
    const char *Kind;
  } cases[] = {{uptExchange, "mapi"}, {uptRSS, "rss"}, {uptEws, "ews"}};
  RegisterProtocolHandlerClass(ProtocolHandlerEntry<TRecordingConnector<TUserXChangeMailChecker>>(uptExchange));
  RegisterProtocolHandlerClass(ProtocolHandlerEntry<TRecordingConnector<TUserRssMailChecker>>(uptRSS));
  RegisterProtocolHandlerClass(ProtocolHandlerEntry<TRecordingConnector<TUserEwsMailChecker>>(uptEws));
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Kind);
    Added.clear();
    TUser *U = Add(u"C" + std::u16string(1, static_cast<char16_t>(u'0' + n++)), c.Type);
    ASSERT_TRUE(U->EnsureProtocolHandler());
    U->ProtocolHandler()->DispatchMail(false);
    ASSERT_EQ(Added.size(), 1u);
    EXPECT_EQ(Added[0].Kind, c.Kind);
    // Locked: an automatic check adds nothing.
    TAccountSettings(*U).SetGuiPassword(u"secret");
    TAccountSettings(*U).Set_CheckLocked(false);
    U->SetOKPassword(false);
    U->ProtocolHandler()->Fetch(false);
    EXPECT_EQ(Added.size(), 1u);
  }
}

TEST_F(MailCheckersTest, FolderCreationUpdaterTakesTheFolderUnderItsIndex) {
  TUser *U = Add(u"Imap", uptIMAP);
  auto *Up = new TImapTaskCreateUpdater(U);
  Up->IncUse();
  TObject task;
  Up->Task = &task;
  TObject other;
  Up->TaskStarted(&other);
  EXPECT_EQ(Up->State(), stsWait);
  Up->TaskStarted(&task);
  EXPECT_EQ(Up->State(), stsStarted);
  int marker = 0;
  Up->UpdatePtr(&task, 11209, &marker);
  EXPECT_EQ(Up->Folder(), nullptr);
  Up->UpdatePtr(&task, 11210, &marker);
  EXPECT_EQ(Up->Folder(), reinterpret_cast<TMailFolder *>(&marker));
  EXPECT_EQ(Up->State(), stsFinished);
  EXPECT_TRUE(Up->Event.WaitFor(0));
  Up->TaskFinished(&task);
  EXPECT_EQ(Up->State(), stsFinished) << "a finished creation stays finished";
  Up->DecUse();
}

}  // namespace

namespace {

// A folder-creation command task that keeps the updater it is given.
class TCreateBranchTask : public TProtocolCmdTask {
public:
  void SetUpdater(TTaskUpdater *U) override { Updater = U; }
  TTaskUpdater *GetUpdater() override { return Updater; }
  TTaskUpdater *Updater = nullptr;
};

// The online task that "creates" the folder: it reports Made under the index.
class TCreatingOnlineTask : public TFakeOnlineTask {
public:
  using TFakeOnlineTask::TFakeOnlineTask;
  bool AddRequest(TProtocolCmdTask *&R) override {
    if (auto *B = dynamic_cast<TCreateBranchTask *>(R)) B->Updater->UpdatePtr(B, 11210, Made);
    return TFakeOnlineTask::AddRequest(R);
  }
  TMailFolder *Made = nullptr;
};

TEST_F(MailCheckersTest, CreateFolderBranchWaitsForTheServersFolder) {
  TUser *U = Add(u"Imap", uptIMAP);
  U->CreateFolders();
  auto online = std::make_unique<TCreatingOnlineTask>(U);
  TCreatingOnlineTask *T = online.get();
  U->OnlineTask = std::move(online);
  T->Made = Sub(U, U->Folders, u"Made");
  std::vector<std::u16string> paths;
  RegisterProtocolHandlerClass(ProtocolHandlerEntry<TTestImapKind>(uptIMAP));
  gFolderBranchMaker = [&](const std::u16string &APath) {
    paths.push_back(APath);
    auto *R = new TCreateBranchTask();
    fCmdTasks.push_back(R);
    return R;
  };
  int banners = 0;
  MailCheckerHooks().RunImapBanner = [&](TUser *Account, std::int32_t, TProtocolCmdTask *R, TTaskUpdater *Up) {
    // The task is not queued yet: the banner learns the account from the checker.
    EXPECT_EQ(Account, U);
    ++banners;
    Up->UpdatePtr(R, 11210, T->Made);
  };
  ASSERT_TRUE(U->EnsureProtocolHandler());
  TProtocolHandler *H = U->ProtocolHandler();

  // On the main thread the banner runs the task.
  EXPECT_EQ(H->CreateFolderBranch(0, u"A\\B", 0, nullptr, 0), T->Made);
  EXPECT_EQ(banners, 1);
  EXPECT_TRUE(T->Requests.empty());
  // On another thread the task goes to the online session and the caller waits.
  TMailFolder *got = nullptr;
  std::thread worker([&] { got = H->CreateFolderBranch(0, u"C", 0, nullptr, 0); });
  worker.join();
  EXPECT_EQ(got, T->Made);
  EXPECT_EQ(T->Requests.size(), 1u);
  // A folder that exists already needs no server.
  EXPECT_EQ(H->CreateFolderBranch(0, u"Made", 0, nullptr, 0), T->Made);
  EXPECT_EQ(paths, (std::vector<std::u16string>{u"A\\B", u"C"}));
  U->OnlineTask.reset();
}

}  // namespace
