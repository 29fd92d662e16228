/*
 * Runs message actions the way folders hand them out and checks what they left behind: lookup by
 * keyword, the run on the executor, the finish and release steps, and the replacement of an
 * account's folders under queued work. The probe classes write into logs and structs owned by the
 * test body, so the findings stay readable after a run has freed its action. The fixture sets up
 * the registry and the main thread target before each test and takes them down with the executor
 * pool afterwards. Where work runs on other threads, the test first waits for its end, by emaWait,
 * an event or the hooker's Finished flag, and then reads the results.
 */
#include "filters/msgactions/message_actions.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "filters/msgactions/filter_actions.h"
#include "filters/msgactions/msg_action_registry.h"
#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/std_msg_actions.h"
#include "filters/msgactions/msglist_holders.h"
#include "model/folder.h"
#include "model/model_test_support.h"
#include "net/tasks/task_executor.h"
#include "foundation/report_except.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// The class id decides which registrations GetMessageAction can find for the folder, so a test
// picks a folder kind by number without building a real one.
class TKindFolder : public TMailFolder {
public:
  explicit TKindFolder(std::int32_t Id) : fId(Id) {}
  std::int32_t FolderClassID() const override { return fId; }

private:
  std::int32_t fId;
};

// What the content actions saw of their run.
struct TContentRun {
  // Tells which registration made the action that ran, for example "all" for "reply.all" and
  // "plain" for "reply".
  std::u16string ClassTag;
  TMailFolder *Folder = nullptr;
  std::int32_t Index = -1;
  std::uint32_t UID = 0;
  int Runs = 0;
  std::thread::id Thread;
};


// The struct behind R must outlive the action, which its single-message action or the run may free
// before the test looks. Runs adds up, while the other fields keep the values of the latest run
// only.
class TRecordingContentAction : public TMsgContentAction {
public:
  TRecordingContentAction(TContentRun *AR, std::u16string ATag) : R(AR), Tag(std::move(ATag)) {}
  void MainAction() override {
    R->Thread = std::this_thread::get_id();
    R->ClassTag = Tag;
    R->Folder = fFolder;
    R->Index = fBaseIndex;
    R->UID = fBaseUID;
    ++R->Runs;
  }
  TContentRun *R;
  std::u16string Tag;
};

// A content action whose class must run on the main thread.
class TGuiContentAction : public TRecordingContentAction {
public:
  using TRecordingContentAction::TRecordingContentAction;
  bool NeedsGUIThread() const override { return true; }
};

// Records what the message lists were told.
class TRecordingHolders : public IMsgListHolders {
public:
  // The content getter is ignored, so nothing is loaded through it; the folder and UID are enough
  // to show who was told about which message.
  void ContentAvailable(TMailFolder *F, std::uint32_t UID,
                        const std::function<std::unique_ptr<TMsgContent>(TMsgLoadOptions)> &) override {
    Available.push_back({F, UID});
  }
  TMsgTextSelection *ViewSelection(void *) override { return nullptr; }
  void AddPreviewText(const std::u16string &, std::uint64_t) override {}
  std::vector<std::pair<TMailFolder *, std::uint32_t>> Available;
};

// A base that logs its write sessions and the records worked on.
class TLogBase : public TFakeFolderBase {
public:
  TLogBase(TMailFolder *F, std::vector<std::string> *ALog) : TFakeFolderBase(F, {}), Log(ALog) {}
  // Answers true so that the run goes on to its records; the plain fake base refuses, which the
  // test of the unwritable base relies on.
  bool BeginWrite() override {
    Log->push_back("begin");
    return true;
  }
  void EndWrite() override { Log->push_back("end"); }
  std::vector<std::string> *Log;
};

// Shares its log with TLogBase, so sessions and records appear in one sequence. It logs the
// message index and not the position AIdx, which would read 0, 1, 2 whether or not the records
// were sorted.
class TLoggingMultiAction : public TMultiMsgAction {
public:
  TLoggingMultiAction(std::vector<std::string> *ALog) : TMultiMsgAction(u"flag"), Log(ALog) {}
  void ProcessMsg(std::size_t AIdx, TFolderBase *) override {
    Log->push_back(std::to_string(fMsgs[AIdx].MsgIndex));
  }
  std::vector<std::string> *Log;
};

class MsgActionsRegistryTest : public ModelTest {
protected:
  void SetUp() override {
    SetExLogFolderForTest(Utf8ToUtf16(fLogDir.Path()));
    // The thread that runs the test becomes the main thread; the tests compare thread ids with it.
    SetMainThread();
    InstallTaskExecMainThreadTarget();
    InitMsgActions();
    RegisterMsgActions();
  }
  void TearDown() override {
    // Drops the holders a test may have installed, so that the next test does not report to them.
    SetMsgListHolders(nullptr);
    FinalizeStdMsgActions();
    FreeMsgActionRegistry();
    FreeMsgActionAliases();
    // The pool goes down before the target through which its workers reach the main thread.
    ShutdownTaskExecPool();
    RemoveTaskExecMainThreadTarget();
    SetExLogFolderForTest(u"");
    ModelTest::TearDown();
  }
  TTempDir fLogDir{"msgactions"};
};

TEST_F(MsgActionsRegistryTest, AReplyAllOfALocalFolderLoadsAndRunsItsContentAction) {
  TContentRun run;
  // Both keywords are registered with different tags, so the tag shows that the full "reply.all"
  // was matched and not its first part "reply".
  RegisterMsgContentAction(u"reply.all", [&] { return std::make_unique<TRecordingContentAction>(&run, u"all"); });
  RegisterMsgContentAction(u"reply", [&] { return std::make_unique<TRecordingContentAction>(&run, u"plain"); });
  auto holders = std::make_shared<TRecordingHolders>();
  SetMsgListHolders(holders);
  TKindFolder local(fcidStandard);
  // The lookup ignores case, while the action keeps the keyword as it was asked for: the
  // upper-case name finds the lower-case registration, and Keyword() still answers "REPLY.ALL".
  std::unique_ptr<TMailMessageAction> A = local.GetMessageAction(u"REPLY.ALL");
  ASSERT_NE(dynamic_cast<TStdMessageActionLoad *>(A.get()), nullptr);
  EXPECT_EQ(A->Keyword(), u"REPLY.ALL");
  ASSERT_TRUE(A->AddFolderIdx(&local, 5, 77, 0));
  // The refused message must also leave the first one in place: the run below still reports index
  // 5 and UID 77, not 6 and 78.
  EXPECT_FALSE(A->AddFolderIdx(&local, 6, 78, 0));  // one message only
  // The run takes over the released pointer and frees the action, so the test must not touch it
  // again. With emaWait the call returns after the run, and run can be read without a lock.
  ExecMailAction(A.release(), emaWait);
  EXPECT_EQ(run.Runs, 1);
  EXPECT_EQ(run.ClassTag, u"all");
  EXPECT_EQ(run.Folder, &local);
  EXPECT_EQ(run.Index, 5);
  EXPECT_EQ(run.UID, 77u);
  ASSERT_EQ(holders->Available.size(), 1u);
  EXPECT_EQ(holders->Available[0].first, &local);
  EXPECT_EQ(holders->Available[0].second, 77u);
}

TEST_F(MsgActionsRegistryTest, ContentActionsAskingForTheMainThreadRunThere) {
  // 461 set: sent to the main thread while the action runs on a worker.
  TContentRun sent;
  RegisterMsgContentAction(u"reply", [&] {
    auto C = std::make_unique<TRecordingContentAction>(&sent, u"sent");
    // Set by the factory on the instance. The class itself does not ask for the GUI thread, so
    // this covers the flag alone.
    C->SetBool(mactv::ContentInMainThread, true);
    return C;
  });
  TKindFolder local(fcidStandard);
  std::unique_ptr<TMailMessageAction> A = local.GetMessageAction(u"reply");
  A->AddFolderIdx(&local, 1, 1, 0);
  // The waiting thread is the main thread itself, so the wait has to deliver the content action
  // sent to it; a wait that delivered nothing would never end.
  ExecMailAction(A.release(), emaWait);
  EXPECT_EQ(sent.Runs, 1);
  EXPECT_EQ(sent.Thread, std::this_thread::get_id());

  // A class that needs the GUI thread waits on a worker and runs when the content comes on the main thread.
  TContentRun gui;
  RegisterMsgContentAction(u"edit", [&] { return std::make_unique<TGuiContentAction>(&gui, u"gui"); });
  std::unique_ptr<TMailMessageAction> E = local.GetMessageAction(u"edit");
  E->AddFolderIdx(&local, 2, 2, 0);
  auto *single = static_cast<TSingleMsgAction *>(E.get());
  // emaKeep leaves the action with E. Without it the run would free the action, GotContent would
  // work on a dead object, and E would free it a second time.
  ExecMailAction(E.get(), emaWait | emaKeep);
  // The run is over but the content action is still parked in the single-message action, so the
  // count is 0 here and 2 after GotContent.
  EXPECT_EQ(gui.Runs, 0);
  single->GotContent(true);  // a new content action of the name, then the one that waited
  EXPECT_EQ(gui.Runs, 2);
  EXPECT_EQ(gui.Thread, std::this_thread::get_id());
}

// The class is shared but the name is not: a single-message action runs the content action
// registered under its own name, so an alias that answered "load" would run the wrong one.
TEST_F(MsgActionsRegistryTest, EveryAliasOfLoadGivesTheLoadClassUnderItsOwnName) {
  TKindFolder local(fcidStandard);
  std::vector<std::u16string> names(std::begin(kLoadAliases), std::end(kLoadAliases));
  names.push_back(u"load");
  for (const std::u16string &N : names) {
    std::unique_ptr<TMailMessageAction> A = local.GetMessageAction(N);
    ASSERT_NE(dynamic_cast<TStdMessageActionLoad *>(A.get()), nullptr) << std::string(N.begin(), N.end());
    EXPECT_EQ(A->Keyword(), N);
  }
  EXPECT_EQ(local.GetMessageAction(u"no.such.keyword"), nullptr);
}

TEST_F(MsgActionsRegistryTest, FoldersAskForTheirOwnClassAndImapAndEwsFallBackToLocal) {
  // Makes a factory whose actions carry Tag in GroupTag. The class is the same for all
  // registrations, so the tag is what tells them apart.
  auto maker = [](int Tag) {
    return [Tag](const std::u16string &K) -> std::unique_ptr<TMailMessageAction> {
      auto A = std::make_unique<TMultiMsgAction>(K);
      A->GroupTag = Tag;
      return A;
    };
  };
  // "probe.view" exists for the standard class alone, "probe.export" for standard and IMAP. An
  // IMAP folder thus gets 201 for the export, its own entry, but 100 for the view; EWS has no
  // entry and gets 200 and 100. A disk folder does not fall back and gets nothing.
  RegisterMsgAction(u"probe.view", fcidStandard, maker(100));
  RegisterMsgAction(u"probe.export", fcidStandard, maker(200));
  RegisterMsgAction(u"probe.export", fcidImap, maker(201));
  struct {
    std::int32_t FolderClass;
    const char16_t *Keyword;
    int Tag;  // 0: none
  } cases[] = {
      {fcidImap, u"probe.view", 100}, {fcidEws, u"probe.view", 100}, {fcidDisk, u"probe.view", 0},
      {fcidImap, u"probe.export", 201},   {fcidEws, u"probe.export", 200},   {fcidStandard, u"probe.export", 200},
  };
  for (const auto &c : cases) {
    TKindFolder F(c.FolderClass);
    std::unique_ptr<TMailMessageAction> A = F.GetMessageAction(c.Keyword);
    if (c.Tag == 0) {
      EXPECT_EQ(A, nullptr) << c.FolderClass;
      continue;
    }
    ASSERT_NE(A, nullptr) << c.FolderClass;
    EXPECT_EQ(A->GroupTag, c.Tag) << c.FolderClass;
  }
}

// Aliases take effect when an action is registered, not when it is looked up. "store.early" is
// known when "store" is registered and gets the factory too; "store.late" comes after it and stays
// empty. Aliases therefore have to be set up before the actions they stand for.
TEST_F(MsgActionsRegistryTest, AnAliasReceivesOnlyRegistrationsMadeAfterIt) {
  RegisterMsgActionAliases(u"store", {u"store.early"});
  RegisterMsgAction(u"store", fcidStandard, [](const std::u16string &K) { return std::make_unique<TMultiMsgAction>(K); });
  RegisterMsgActionAliases(u"store", {u"store.late"});
  EXPECT_NE(CreateMsgAction(u"store.early", fcidStandard), nullptr);
  EXPECT_EQ(CreateMsgAction(u"store.late", fcidStandard), nullptr);
}

TEST_F(MsgActionsRegistryTest, TheRegistrarLinkedLastRunsFirst) {
  // The vector and the registrars are static because the registrars are linked by address; one
  // still linked after the test would otherwise point into a dead stack frame.
  static std::vector<int> order;
  // A static vector keeps its entries when the test is repeated in one process.
  order.clear();
  static TMsgActionRegistrar a{[] { order.push_back(1); }, nullptr};
  static TMsgActionRegistrar b{[] { order.push_back(2); }, nullptr};
  // A registrar without functions must be passed over; linked between the two others, it would
  // stop the walk before a if it were not.
  static TMsgActionRegistrar empty{nullptr, nullptr};
  AddMsgActionRegistrar(&a);
  AddMsgActionRegistrar(&empty);
  AddMsgActionRegistrar(&b);
  RunMsgActionRegistrars();
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], 2);
  EXPECT_EQ(order[1], 1);
}

TEST_F(MsgActionsRegistryTest, AMultiMessageActionProcessesInIndexOrderInOneWriteSession) {
  std::vector<std::string> log;
  TFakeFolderStore store;
  // The store is not handed to the action or the folder; it only has to be alive while the run
  // opens the folder's base.
  store.Create = [&](TMailFolder *F) { return std::make_unique<TLogBase>(F, &log); };
  TKindFolder local(fcidStandard), other(fcidStandard);
  auto *A = new TLoggingMultiAction(&log);
  // Added out of order on purpose: 9, 4, 7 must be worked on as 4, 7, 9. The first add settles the
  // folder, so the message of another folder is refused and the count stays 3.
  for (int idx : {9, 4, 7}) ASSERT_TRUE(A->AddFolderIdx(&local, idx, idx + 100, 0));
  EXPECT_FALSE(A->AddFolderIdx(&other, 1, 1, 0));
  EXPECT_EQ(A->MessageCount(), 3);
  auto rec = std::make_shared<TTaskExecRecord>();
  auto ended = std::make_shared<TPellamEvent>(true, false);
  // Signals from its destructor. The run owns the control object, so the event is set when the run
  // lets go of it; the shared pointer keeps the event alive for whichever side finishes last.
  struct TEnd : TObject {
    std::shared_ptr<TPellamEvent> E;
    ~TEnd() override { E->SetEvent(); }
  };
  auto end = std::make_unique<TEnd>();
  end->E = ended;
  TTaskExecStart S;
  S.Record = rec;
  S.ControlObject = std::move(end);
  // The run takes over A and frees it, so there is no delete in this test.
  S.Tasks.push_back(A);
  StartTaskExecRun(std::move(S));
  ASSERT_TRUE(ended->WaitFor(20000));
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "4", "7", "9", "end"}));
  // The record is shared with the executor's threads and read under the progress lock. Completed
  // counts messages, not tasks: one task with three messages gives 3.
  std::lock_guard<TPellamCriticalSection> g(TaskExecProgressLock());
  EXPECT_EQ(rec->Completed, 3);
}

TEST_F(MsgActionsRegistryTest, AMultiMessageActionOnABaseThatCannotBeWrittenFailsAsAWhole) {
  std::vector<std::string> log;
  TFakeFolderStore store;  // its bases refuse write sessions
  TKindFolder local(fcidStandard);
  auto *A = new TLoggingMultiAction(&log);
  A->AddFolderIdx(&local, 3, 0, 0);
  // The action is kept so that CommonError can be read after the run, which leaves the delete to
  // the test. A single message might be served without a session, but the default
  // ProcessOneWithoutSession answers false, so the refused session decides and ProcessMsg is not
  // reached.
  ExecMailAction(A, emaWait | emaKeep);
  EXPECT_TRUE(A->CommonError);
  EXPECT_TRUE(log.empty());
  delete A;
}

TEST_F(MsgActionsRegistryTest, AnActionFreedBeforeItsReleaseIsReportedAndFreed) {
  auto box = std::make_shared<TModelBoxLog>();
  auto before = GetMessageBoxPresenter();
  SetMessageBoxPresenter(box);
  // Taken before the action is made, so that an equal count after the delete proves that the
  // object is gone despite the report.
  const std::size_t live = LiveMailActionCount();
  struct TEarly : TStdMessageActionLoad {
    using TStdMessageActionLoad::TStdMessageActionLoad;
    // Once the base destructor runs, a virtual call no longer reaches this override. The expected
    // text with "TEarly" therefore needs the class name to have been noted while the object was
    // still whole.
    const char *ClassName() const override { return "TEarly"; }
  };
  auto *A = new TEarly(u"load");
  {
    TTaskDoneLock lock;
    A->SetBool(mactv::Started, true);  // as the executor does
  }
  A->SetUpdater(nullptr);
  delete A;
  EXPECT_EQ(LiveMailActionCount(), live);
  ASSERT_EQ(box->Texts.size(), 1u);
  EXPECT_EQ(box->Texts[0], u"Cannot destroy task of TEarly");

  // From another thread nothing is shown.
  auto *B = new TEarly(u"load");
  B->SetBool(mactv::Started, true);
  // The join makes sure the destructor has ended before the boxes are counted; the count stays at
  // the 1 left by the first part.
  std::thread([B] { delete B; }).join();
  EXPECT_EQ(box->Texts.size(), 1u);
  // The presenter is global, so the earlier one is put back for later tests.
  SetMessageBoxPresenter(before);
}

TEST_F(MsgActionsRegistryTest, FinishingSetsTheEventTellsTheWindowAndFreesUnlessKept) {
  int notices = 0;
  const HWND wnd = AllocateMessageTarget([&](TWindowMessage &M) {
    if (M.Msg == WM_TEP_ACTION_FINISHED) ++notices;
    return LRESULT(0);
  });
  struct {
    bool Keep;
  } cases[] = {{true}, {false}};
  for (const auto &c : cases) {
    const std::size_t live = LiveMailActionCount();
    auto *A = new TStdMessageActionLoad(u"load");
    TPellamEvent done(true, false);
    TEventHandle h = done.GetHandle();
    {
      TTaskDoneLock lock;
      // The action keeps a pointer to the local h, which must live until PostFinish has set the
      // event.
      A->SetPtr(mactv::FinishEvent, &h);
      A->SetPtr(mactv::ProgressWindow, reinterpret_cast<void *>(wnd));
      A->SetBool(mactv::KeepAfterRun, c.Keep);
    }
    // PostFinish comes first because ReleaseIfNeeded may free the action. After it, A may be
    // touched in the kept case only.
    A->PostFinish();
    A->ReleaseIfNeeded();
    // A wait of 0 passes only if the event is already set, so the finish step has to set it before
    // it returns.
    EXPECT_TRUE(done.WaitFor(0)) << c.Keep;
    EXPECT_EQ(LiveMailActionCount(), c.Keep ? live + 1 : live) << c.Keep;
    if (c.Keep) {
      EXPECT_TRUE(A->GetBool(mactv::Released));
      // Released is set by now, so this delete is an orderly one and not the fault that the
      // destructor reports.
      delete A;
    }
  }
  // The notices wait in the message queue until they are delivered here, one from the kept action
  // and one from the freed one, hence 2.
  ProcessMessages();
  EXPECT_EQ(notices, 2);
  DeallocateMessageTarget(wnd);
}

// What the actions of a run saw of their folders when they ran.
struct TFolderUse {
  // Guards the maps and flags below, which the main thread and the workers share.
  std::mutex Lock;
  std::condition_variable Changed;
  // Kept holds addresses, to be compared with the folders made anew; Paths holds names read
  // through those pointers, which needs folders that are still alive.
  std::map<std::u16string, std::vector<TMailFolder *>> Kept;
  std::map<std::u16string, std::vector<std::u16string>> Paths;
  bool BlockerStarted = false, BlockerDone = false;
};

// Replaces just the work of a real action class. Adding messages, KeptFolders and RebindFolders
// stay those of TBase, so the real handling of replaced folders is tested while no folder base is
// changed.
template <class TBase>
class TFolderUser : public TBase {
public:
  template <class... A>
  TFolderUser(TFolderUse &Use, std::u16string Tag, A &&...Args)
      : TBase(std::forward<A>(Args)...), fUse(Use), fTag(std::move(Tag)) {}
  void MainAction() override {
    std::lock_guard<std::mutex> g(fUse.Lock);
    // The explicit this is needed because KeptFolders comes from a base class that depends on the
    // template parameter.
    for (TMailFolder *F : this->KeptFolders()) {
      fUse.Kept[fTag].push_back(F);
      fUse.Paths[fTag].push_back(F->FullDisplayName());
    }
  }

private:
  TFolderUse &fUse;
  std::u16string fTag;
};

// Runs on its folder until the main thread delivers messages (and runs OnMain
// there), then reads it.
class TMainThreadBlocker : public TMultiMsgAction {
public:
  TMainThreadBlocker(TFolderUse &Use, std::function<void()> AOnMain = {})
      : TMultiMsgAction(u"flag"), fUse(Use), fOnMain(std::move(AOnMain)) {}
  void MainAction() override {
    {
      // The lock is held for the flag alone. Held across the call to the main thread it would
      // deadlock, because the callback of the replacement and the action started by OnMain take
      // the same lock.
      std::lock_guard<std::mutex> g(fUse.Lock);
      fUse.BlockerStarted = true;
    }
    fUse.Changed.notify_all();
    TSimpleTaskExecutor call(nullptr, nullptr, [this](TObject *) {
      if (fOnMain) fOnMain();
    });
    // Blocks the worker until the main thread delivers messages, which in these tests happens
    // inside ReplaceFoldersUnderTasks. The blocker is thus sure to be running when the replacement
    // begins.
    SendSmallTaskToMainThread(&call);
    // Reads the old folder after the main thread has had its turn; had the replacement not waited
    // for this action, the pointer would be dead here.
    const std::u16string path = fFolder->FullDisplayName();
    std::lock_guard<std::mutex> g(fUse.Lock);
    fUse.Paths[u"blocker"].push_back(path);
    fUse.BlockerDone = true;
  }

private:
  TFolderUse &fUse;
  std::function<void()> fOnMain;
};

class TErrorHooker : public TTaskExecHooker {
public:
  void TaskError(TObject *, std::int32_t ACode, const std::u16string &AError) override {
    std::lock_guard<std::mutex> g(Lock);
    Errors.emplace_back(ACode, AError);
  }
  void ExecFinished() override { Finished = true; }
  std::mutex Lock;
  std::vector<std::pair<std::int32_t, std::u16string>> Errors;
  // Atomic because the main thread polls it without taking Lock.
  std::atomic<bool> Finished{false};
};

// Starts List as a run of its own (a TMainThreadBlocker on Use among its
// tasks) and waits until the blocker runs. Answers the hooker that hears the
// run's errors, the caller's to DecUse; nullptr when the blocker did not start.
TErrorHooker *StartBlockedRun(TTaskList &List, TFolderUse &Use) {
  auto *hooker = new TErrorHooker();
  // Takes a use for the test before the run starts, so that the hooker and its errors outlive the
  // run.
  hooker->IncUse();
  RunTasksInvisible(0, &List, hooker);
  std::unique_lock<std::mutex> g(Use.Lock);
  // The predicate covers a start that came before this wait as well as spurious wakeups. The wait
  // delivers no window messages, so the blocker cannot get past its call to the main thread yet.
  if (Use.Changed.wait_for(g, std::chrono::seconds(60), [&] { return Use.BlockerStarted; })) return hooker;
  ADD_FAILURE() << "the blocking action did not start";
  return nullptr;
}

TEST_F(MsgActionsRegistryTest, ActionsOnAnAccountsFoldersMadeAnewEndFirstOrMoveToTheNewFoldersOrAreReported) {
  std::unique_ptr<TUser> U = NewUser(u"Home"), V = NewUser(u"Away");
  UsersList() = {U.get(), V.get()};
  // A folder tree of owned objects; Keep leaves out a folder when it is made anew.
  std::vector<std::unique_ptr<TMailFolder>> owned, away;
  struct TIds {
    std::int64_t U1, U2;
  };
  // Each build gives a name the same pair of ids, so a folder made anew can be matched with the
  // old one although its address differs.
  std::map<std::u16string, TIds> ids{{u"Inbox", {11, 12}}, {u"Archive", {21, 22}}, {u"Old", {31, 32}}};
  auto make = [](TUser *A, TMailFolder *Parent, const std::u16string &Name, std::vector<std::unique_ptr<TMailFolder>> &Own) {
    Own.push_back(std::make_unique<TMailFolder>());
    TMailFolder *F = Own.back().get();
    F->AfterConstruction();
    F->SetData(A, Parent, Name);
    if (Parent) Parent->AddSubFolder(F);
    return F;
  };
  std::map<std::u16string, TMailFolder *> byName;
  auto build = [&](bool WithOld) {
    U->Folders = make(U.get(), nullptr, u"Home", owned);
    for (const auto &[name, id] : ids) {
      // Left out of the second build, so an action that refers to this folder has nothing to move
      // to.
      if (name == u"Old" && !WithOld) continue;
      TMailFolder *F = make(U.get(), U->Folders, name, owned);
      F->SetInt64(fldv::UID1, id.U1);
      F->SetInt64(fldv::UID2, id.U2);
      byName[name] = F;
    }
  };
  build(true);
  V->Folders = make(V.get(), nullptr, u"Away", away);
  // Same name as the replaced Inbox, but another account and other ids; an action on it must keep
  // this very folder.
  TMailFolder *elsewhere = make(V.get(), V->Folders, u"Inbox", away);
  elsewhere->SetInt64(fldv::UID1, 41);
  elsewhere->SetInt64(fldv::UID2, 42);
  TMailFolder *inbox = byName[u"Inbox"], *archive = byName[u"Archive"], *oldF = byName[u"Old"];
  // Copied now because the old folders are freed in the replacement, while their paths are still
  // needed to check the blocker and the error text.
  const std::map<std::u16string, std::u16string> pathOf{{u"Inbox", inbox->FullDisplayName()},
                                                        {u"Archive", archive->FullDisplayName()},
                                                        {u"Old", oldF->FullDisplayName()}};

  TFolderUse use;
  // The queued actions: their tag, the action, the folders it must run on
  // afterwards (by name; empty: it must not run, its folder went).
  struct TRow {
    std::u16string Tag;
    TMailMessageAction *Action;
    std::vector<std::u16string> RunsOn;
  };
  auto *flag = new TFolderUser<TMBaseSetMessagePropertiesAction>(use, u"flag", u"flag");
  flag->AddFolderIdx(inbox, 0, 1, 0);
  auto *refilter = new TFolderUser<TStdMsgRefilterAction>(use, u"refilter", u"filter.manual");
  refilter->AddFolderIdx(inbox, 0, 1, 0);
  // Copy actions keep two folders, source and target. The move finds both again; the delete finds
  // Inbox but not Old, and one missing folder is enough to stop it.
  auto *move = new TFolderUser<TMsgCopyAction>(use, u"move", inbox, archive);
  auto *del = new TFolderUser<TMsgCopyAction>(use, u"delete", inbox, oldF);
  auto *other = new TFolderUser<TMBaseSetMessagePropertiesAction>(use, u"other account", u"flag");
  other->AddFolderIdx(elsewhere, 0, 1, 0);
  const std::vector<TRow> rows{{u"flag", flag, {u"Inbox"}},
                               {u"refilter", refilter, {u"Inbox"}},
                               {u"move", move, {u"Inbox", u"Archive"}},
                               {u"delete", del, {}},
                               {u"other account", other, {u"Away"}}};
  // Put first in the list, so the other actions are still queued behind it when the folders are
  // replaced.
  auto *blocker = new TMainThreadBlocker(use);
  blocker->AddFolderIdx(inbox, 0, 1, 0);
  TTaskList list{blocker};
  for (const TRow &R : rows) list.push_back(R.Action);
  TErrorHooker *hooker = StartBlockedRun(list, use);
  ASSERT_NE(hooker, nullptr);

  bool ranAfterBlocker = false;
  // The callback may free the old tree because the running action has ended by then; the flag read
  // inside it records that order at the moment it matters.
  ReplaceFoldersUnderTasks(*U, [&] {
    {
      std::lock_guard<std::mutex> g(use.Lock);
      ranAfterBlocker = use.BlockerDone;
    }
    // The root pointer and the name map are cleared before the folders they refer to are freed,
    // then filled again by build.
    U->Folders = nullptr;
    byName.clear();
    owned.clear();
    build(false);
  });
  EXPECT_TRUE(ranAfterBlocker);
  // Waits while delivering messages, since the remaining actions of the run may still need the
  // main thread.
  ASSERT_TRUE(DispatchingWait([&] { return hooker->Finished.load(); }, 60000));

  std::lock_guard<std::mutex> g(use.Lock);
  EXPECT_EQ(use.Paths[u"blocker"], std::vector<std::u16string>{pathOf.at(u"Inbox")});
  for (const TRow &R : rows) {
    SCOPED_TRACE(Utf16ToUtf8(R.Tag));
    std::vector<TMailFolder *> want;
    // "Away" stands for the untouched folder of the other account; the other names are looked up
    // among the new folders. For the delete the list stays empty, which equals the empty entry
    // that Kept creates on access.
    for (const std::u16string &N : R.RunsOn) want.push_back(N == u"Away" ? elsewhere : byName.at(N));
    EXPECT_EQ(use.Kept[R.Tag], want);
  }
  {
    std::lock_guard<std::mutex> e(hooker->Lock);
    // Exactly one error: the delete is reported once, with the path of its lost folder, and the
    // four other actions are not reported at all.
    ASSERT_EQ(hooker->Errors.size(), 1u);
    EXPECT_EQ(hooker->Errors[0].first, kTaskErrFolderGone);
    EXPECT_NE(hooker->Errors[0].second.find(pathOf.at(u"Old")), std::u16string::npos);
    EXPECT_NE(hooker->Errors[0].second.find(u"copy"), std::u16string::npos);
  }
  // The inner scope has given up the hooker's lock before this, as DecUse may free the hooker
  // together with its mutex.
  hooker->DecUse();
  // The folder vectors are destroyed before the users, so the users must let go of their roots
  // first.
  U->Folders = nullptr;
  V->Folders = nullptr;
}

// The main thread, delivering messages while the replacement waits for the
// running action, waits itself for another action on the account's folders:
// that action is kept back for the replacement's wait at most, then runs on
// the folders that still live, and the replacement goes on.
TEST_F(MsgActionsRegistryTest, AMainThreadWaitingForAnActionOnTheFoldersWhileTheyAreMadeAnewIsNotKeptForGood) {
  std::unique_ptr<TUser> U = NewUser(u"Home");
  UsersList() = {U.get()};
  std::vector<std::unique_ptr<TMailFolder>> owned;
  auto build = [&] {
    owned.push_back(std::make_unique<TMailFolder>());
    TMailFolder *root = owned.back().get();
    root->AfterConstruction();
    root->SetData(U.get(), nullptr, u"Home");
    owned.push_back(std::make_unique<TMailFolder>());
    TMailFolder *F = owned.back().get();
    F->AfterConstruction();
    F->SetData(U.get(), root, u"Inbox");
    F->SetInt64(fldv::UID1, 11);
    F->SetInt64(fldv::UID2, 12);
    root->AddSubFolder(F);
    U->Folders = root;
    return F;
  };
  TMailFolder *inbox = build();
  const std::u16string inboxPath = inbox->FullDisplayName();
  TFolderUse use;
  bool waitedOnMain = false;
  auto *blocker = new TMainThreadBlocker(use, [&] {
    auto *flag = new TFolderUser<TMBaseSetMessagePropertiesAction>(use, u"flag", u"flag");
    flag->AddFolderIdx(inbox, 0, 1, 0);
    // Closes a circle: the replacement waits for the blocker, the blocker for this call on the
    // main thread, the call for the flag action, and that one is held back by the replacement. The
    // circle opens only because the holding back has a limit.
    ExecMailAction(flag, emaWait);
    waitedOnMain = true;
  });
  blocker->AddFolderIdx(inbox, 0, 1, 0);
  TTaskList list{blocker};
  TErrorHooker *hooker = StartBlockedRun(list, use);
  ASSERT_NE(hooker, nullptr);
  bool ranAfterBlocker = false;
  // The last argument, 2000, is that limit. When it is used up the flag action runs on the old
  // Inbox, the call returns, the blocker ends, and only then does the callback free the folders.
  ReplaceFoldersUnderTasks(
      *U,
      [&] {
        {
          std::lock_guard<std::mutex> g(use.Lock);
          ranAfterBlocker = use.BlockerDone;
        }
        U->Folders = nullptr;
        owned.clear();
        inbox = build();
      },
      2000);
  EXPECT_TRUE(waitedOnMain);
  EXPECT_TRUE(ranAfterBlocker);
  ASSERT_TRUE(DispatchingWait([&] { return hooker->Finished.load(); }, 60000));
  std::lock_guard<std::mutex> g(use.Lock);
  // One entry means that the flag action ran once: it was neither dropped as an action on a lost
  // folder nor run again after the replacement.
  EXPECT_EQ(use.Paths[u"flag"], std::vector<std::u16string>{inboxPath});
  EXPECT_EQ(use.Paths[u"blocker"], std::vector<std::u16string>{inboxPath});
  hooker->DecUse();
  U->Folders = nullptr;
}

}  // namespace
