/*
 * Exercises folder operations on a real message base in a temporary directory: marking read,
 * emptying, purging, removing duplicates, and the actions that run in a worker thread. StoreAll
 * writes records in list order, so a record's place in the list is its base index, and Flags reads
 * the index back in that order for comparison. The action tests bracket their work with
 * InitializeFldActions and FinalizeFldActions, because handlers are looked up by name in a shared
 * registry. Results a worker writes are read only after the run has ended or its run object has
 * expired. Hooks and command-line parameters are global to the process, so a test that replaces
 * one puts it back before it returns.
 */
#include "msgbase/folder_helpers.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "foundation/params.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "msgbase/base_test_support.h"
#include "msgbase/dupe_finder.h"
#include "msgbase/folder_actions.h"
#include "msgbase/scan_actions.h"
#include "msgbase/unix_msg_base.h"

namespace {

constexpr std::int32_t kDirValue = 209;  // a folder's custom directory

class TVirtualFolder : public TMailFolder {
public:
  // A single bit is set at position fmtVirtual; ActionListsCoverSubFoldersThatHaveBases relies on
  // it to get a folder that action lists leave out.
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtVirtual; }
};

// Gives each test a fresh folder whose custom directory is the test directory, so every
// TUnixMsgBase opened on fFolder reaches the same files. The base class sets up first because fDir
// is read here, and the folder is freed before the base class tears down.
class FolderHelpersTest : public MsgBaseFolderTest {
protected:
  void SetUp() override {
    MsgBaseFolderTest::SetUp();
    fFolder = std::make_unique<TMailFolder>();
    fFolder->AfterConstruction();
    // The qualified call picks the container's own setter, whatever TMailFolder may declare under
    // the same name.
    fFolder->TDataContainer::SetWStr(kDirValue, Utf8ToUtf16(fDir));
  }
  void TearDown() override {
    fFolder.reset();
    MsgBaseFolderTest::TearDown();
  }
  // Filled by position in the tests, so the order of the fields matters. Entries that stop after
  // Subj are unread and received at 1700000000.
  struct M {
    std::string Id, From, To, Date, Subj;
    std::uint32_t Flags = 0;
    std::uint32_t Rcv = 1700000000;
  };
  // Stores the whole list in one write session. It returns void because the ASSERT macros can only
  // be used in such functions.
  void StoreAll(const std::vector<M> &L) {
    TUnixMsgBase mb(fFolder.get());
    ASSERT_TRUE(mb.BeginWrite());
    for (const M &m : L) {
      std::string t = "From: " + m.From + "\r\nTo: " + m.To + "\r\nSubject: " + m.Subj + "\r\nDate: " + m.Date + "\r\n";
      // An empty Id leaves the header out altogether, which is how the duplicates test gets
      // messages without an ID. With an Id the message has five header lines, the number the scan
      // test expects to read back.
      if (!m.Id.empty()) t += "Message-ID: <" + m.Id + ">\r\n";
      t += "\r\nbody\r\n";
      TMemoryStream s(t);
      s.Seek(0, soBeginning);
      ASSERT_GE(mb.StoreMsgExMemo(&s, "", m.Flags, 0, u"", nullptr, {}, m.Rcv), 0);
    }
    mb.EndWrite();
  }
  // Opens a session of its own, so the values come from the stored index and not from the folder's
  // counters. Deleted records are included until the base is compressed, which keeps positions
  // stable between calls. EXPECT stands here because a function with a result cannot use ASSERT.
  std::vector<std::uint32_t> Flags() {
    TUnixMsgBase mb(fFolder.get());
    EXPECT_TRUE(mb.BeginRead());
    std::vector<std::uint32_t> f;
    for (int i = 0; i < mb.Count(); ++i) f.push_back(mb.fIndex->GetFlags(i));
    mb.EndRead();
    return f;
  }
  std::unique_ptr<TMailFolder> fFolder;
};

const char *kDate = "Mon, 1 Jan 2024 10:00:00 +0000";
const char *kDate2 = "Tue, 2 Jan 2024 10:00:00 +0000";
constexpr std::uint32_t R = mmflag::Read, P = mmflag::Parked, D = mmflag::Deleted;

// Marking read changes records 0 and 1, parked or not, and leaves the deleted record 2 alone;
// record 3 is read already, so the count is 2. Emptying then deletes 0 and 3, keeps the parked 1
// and does not count 2 again, which leaves a total of 1.
TEST_F(FolderHelpersTest, EmptyAndMarkAllReadSkipWhatTheyMust) {
  StoreAll({{"1", "a@x", "b@x", kDate, "s"}, {"2", "a@x", "b@x", kDate, "s", P}, {"3", "a@x", "b@x", kDate, "s", D},
            {"4", "a@x", "b@x", kDate, "s", R}});
  EXPECT_EQ(MarkFolderAllRead(fFolder.get()), 2);
  EXPECT_EQ(Flags(), (std::vector<std::uint32_t>{R, P | R, D, R}));
  // No scan runs in between: the operation itself must bring the folder's counters up to date.
  EXPECT_EQ(fFolder->Unread(), 0);
  EXPECT_EQ(EmptyFolderMessages(fFolder.get()), 2);
  EXPECT_EQ(Flags(), (std::vector<std::uint32_t>{R | D, P | R, D, R | D}));
  EXPECT_EQ(fFolder->Total(), 1);
}

TEST_F(FolderHelpersTest, PurgeByAgeThenCountOldestFirst) {
  // The time is passed in, so the ages are fixed and do not depend on the clock: the six records
  // are 50, 40, 40, 5, 3 and 1 days old.
  const std::uint32_t now = 1700000000 + 100 * 86400;
  StoreAll({{"1", "a@x", "b@x", kDate, "s", R, now - 50 * 86400},
            {"2", "a@x", "b@x", kDate, "s", R | P, now - 40 * 86400},
            {"3", "a@x", "b@x", kDate, "s", 0, now - 40 * 86400},
            {"4", "a@x", "b@x", kDate, "s", R, now - 5 * 86400},
            {"5", "a@x", "b@x", kDate, "s", R, now - 3 * 86400},
            {"6", "a@x", "b@x", kDate, "s", R, now - 1 * 86400}});
  TFolderPurgeSettings s;
  s.Enabled = true;
  s.Days = 30;
  EXPECT_EQ(PurgeFolderMessagesWith(fFolder.get(), s, now), 1);  // 1; parked 2 and unread 3 stay
  EXPECT_EQ(Flags()[0], R | D);
  // Five records are live, two more than allowed. The parked and the unread one count towards the
  // five but may not be deleted, so the excess comes from the oldest of the others, at indices 3
  // and 4.
  s.MaxCount = 3;
  EXPECT_EQ(PurgeFolderMessagesWith(fFolder.get(), s, now), 2);  // 5 live: 4 then 5 go (oldest allowed)
  EXPECT_EQ(Flags(), (std::vector<std::uint32_t>{R | D, R | P, 0, R | D, R | D, R}));
  // Three live records now meet MaxCount, so only age can choose: the unread one is 40 days old
  // against a limit of 30. It is deleted without being marked read, hence plain D below.
  s.PurgeUnread = true;
  EXPECT_EQ(PurgeFolderMessagesWith(fFolder.get(), s, now), 1);  // now the unread old one
  EXPECT_EQ(Flags()[2], D);
  const auto saved = GetPurgeSettings();
  // The hook is replaced so that PurgeFolderMessages, which takes no settings, gets default ones;
  // with those nothing is deleted.
  GetPurgeSettings() = [](TMailFolder *) { return TFolderPurgeSettings(); };
  EXPECT_EQ(PurgeFolderMessages(fFolder.get()), 0);
  GetPurgeSettings() = saved;
}

// Records 0 and 1 share a key and 1 is read, so the unread 0 goes although it came first. Of the
// unread pair 3 and 4 the first stays. Among 6, 7 and 8 the parked 7 is the one that survives, and
// both read twins go. That makes four deletions: 0, 4, 6 and 8.
TEST_F(FolderHelpersTest, DuplicatesByKeyKeepFirstOrReadAndNeverParked) {
  StoreAll({
      {"i1", "a@x", "b@x", kDate, "one"},        // 0 unread: a read twin stays in its place
      {"i1", "A@X", "b@x", kDate, "other", R},   // 1 same key (case, subject ignored)
      {"i1", "a@x", "b@x", kDate2, "one"},       // 2 other date
      {"", "c@x", "d@x", kDate, "hello"},        // 3 without ID: subject counts
      {"", "c@x", "d@x", kDate, "HELLO"},        // 4 dupe of 3
      {"", "c@x", "d@x", kDate, "bye"},          // 5 other subject
      {"i9", "e@x", "f@x", kDate, "s", R},       // 6 kept
      {"i9", "e@x", "f@x", kDate, "s", P},       // 7 parked: never a dupe
      {"i9", "e@x", "f@x", kDate, "s", R},       // 8 dupe
  });
  std::vector<std::string> seen;
  // Captures nothing and gets its list through Arg, the pointer given as the last argument of
  // KillFolderDupes. It is told of each message that is deleted, not of the twin that stays.
  auto progress = [](void *Arg, TMailMessage *M) {
    static_cast<std::vector<std::string> *>(Arg)->push_back(Utf16ToUtf8(M->SubjW()));
  };
  EXPECT_EQ(KillFolderDupes(fFolder.get(), nullptr, progress, &seen), 4);
  const auto f = Flags();
  std::vector<int> gone;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (f[i] & D) gone.push_back(static_cast<int>(i));
  EXPECT_EQ(gone, (std::vector<int>{0, 4, 6, 8}));
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "HELLO", "s", "s"}));
  EXPECT_FALSE(f[7] & D);
}

TEST_F(FolderHelpersTest, DupeSwitchesWidenTheKey) {
  StoreAll({{"i1", "a@x", "b@x", kDate, "s"}, {"i2", "a@x", "b@x", kDate, "s"}, {"i3", "a@x", "z@x", kDate, "s"}});
  // Without the ID in the key, records 0 and 1 agree in sender, recipient and date, so 1 is
  // deleted; record 2 has another recipient and stays.
  SetCommandLineParams({u"pellam", u"/DEDUPIGNOREMSGID"});
  EXPECT_EQ(KillFolderDupes(fFolder.get(), nullptr, nullptr, nullptr), 1);
  SetCommandLineParams({u"pellam", u"/DEDUPIGNORETOMSGID"});
  EXPECT_EQ(KillFolderDupes(fFolder.get(), nullptr, nullptr, nullptr), 1);  // 2 was deleted: 0 and 3 match
  // Clears the switches, which would otherwise widen the key in later tests of the same process.
  SetCommandLineParams({u"pellam"});
  EXPECT_EQ(Flags(), (std::vector<std::uint32_t>{0, D, D}));
}

TEST_F(FolderHelpersTest, ScanActionRunsInAWorkerAndSetsCounters) {
  StoreAll({{"1", "a@x", "b@x", kDate, "s"}, {"2", "a@x", "b@x", kDate, "s", R}, {"3", "a@x", "b@x", kDate, "s", D}});
  InitializeFldActions();
  EXPECT_TRUE(FindFolderActionHandler("scan", fFolder.get()));
  EXPECT_FALSE(FindFolderActionHandler("no.such", fFolder.get()));
  TMailFolder noBase;
  // The lookup depends on the folder as well as on the name: a folder with no directory set gets
  // no handler.
  EXPECT_FALSE(FindFolderActionHandler("scan", &noBase));
  // Atomic because the updater adds to it from the worker thread.
  std::atomic<int> told{0};
  auto run = RunFolderAction("scan", nullptr, {fFolder.get(), &noBase}, [&](TMailFolder *) { ++told; });
  ASSERT_TRUE(run);
  run->Wait();
  EXPECT_TRUE(run->Done());
  // The folder without a base is reported to the updater but not counted as processed.
  EXPECT_EQ(run->Processed(), 1);
  EXPECT_EQ(told.load(), 3);  // two folders and the end
  // The deleted record counts neither as a message nor as unread, so three records give a total of
  // 2 and one unread.
  EXPECT_EQ(fFolder->Total(), 2);
  EXPECT_EQ(fFolder->Unread(), 1);
  EXPECT_TRUE(fFolder->Scanned());

  // The model's folder store runs the same action; header lines come from the base.
  fFolder->SetInt(fldv::Total, 0);
  // Total was set to 0 just before, so the 2 expected below can only come from the action.
  // Compressing also drops the deleted record, and the index shrinks from three entries to two.
  FolderStore().RunFolderAction("compress", {fFolder.get()});
  // This call is given no run object to wait on, so the test waits for all folder actions instead.
  WaitFolderActions();
  EXPECT_EQ(fFolder->Total(), 2);
  EXPECT_EQ(Flags().size(), 2u);
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadStoredHeaderLines(fFolder.get(), 1, lines));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "From: a@x");
  // Starts non-empty to show that a successful read of a message without attachments clears the
  // list. Index 5 lies past the two remaining records and gives false.
  std::u16string attach = u"x";
  ASSERT_TRUE(ReadStoredAttachList(fFolder.get(), 1, attach));
  EXPECT_EQ(attach, u"");
  EXPECT_FALSE(ReadStoredAttachList(fFolder.get(), 5, attach));
  FinalizeFldActions();
}

// An action that works until it is released or cancelled.
class TBlockingAction : public TFolderAction {
public:
  // Keeps a reference to the flag, so the flag must outlive the action, including one whose run
  // the caller has let go.
  TBlockingAction(TMailFolder *F, std::atomic<bool> &Release) : TFolderAction(F), fRelease(Release) {}
  void Execute() override {
    while (!fRelease && !*Cancel) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

private:
  std::atomic<bool> &fRelease;
};

TEST_F(FolderHelpersTest, WaitsForARunEndAtTheirDeadline) {
  std::atomic<bool> release{false};
  std::atomic<int> told{0};
  // Builds a new list for each run, since RunFolderActionList takes over the actions it is given.
  auto list = [&] {
    std::vector<std::unique_ptr<TFolderAction>> L;
    L.push_back(std::make_unique<TBlockingAction>(fFolder.get(), release));
    return L;
  };
  auto run = RunFolderActionList(list(), [&](TMailFolder *) { ++told; });
  // A wait that reaches its deadline reports false and leaves the run working; the later wait
  // without a limit still sees it finish.
  EXPECT_FALSE(run->Wait(50));
  EXPECT_FALSE(run->Done());
  release = true;
  EXPECT_TRUE(run->Wait());
  EXPECT_EQ(run->Processed(), 1);
  // One call for the folder and one for the end of the run.
  EXPECT_EQ(told.load(), 2);

  // A run let go while it works keeps itself alive until its worker ends.
  release = false;
  told = 0;
  // A weak pointer watches the run without keeping it alive, so its expiry shows that the last
  // owner has let go.
  std::weak_ptr<TFolderActionRun> gone;
  {
    auto late = RunFolderActionList(list(), [&](TMailFolder *) { ++told; });
    gone = late;
    EXPECT_FALSE(late->Wait(20));
  }
  // The block above dropped the test's only strong pointer while the action was still blocked, so
  // something on the worker's side must own the run.
  EXPECT_FALSE(gone.expired());
  release = true;
  // No strong pointer is left to wait on, so the test polls, for about five seconds at least. The
  // worker uses the local flag and counter by reference and has to be done with them before the
  // test returns.
  for (int i = 0; i < 5000 && !gone.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(told.load(), 2);
}

// Folder actions that record the folders they ran on; the first to start
// works until it is released.
class TGatedActions : public TFolderActionHandler {
public:
  class TAction : public TFolderAction {
  public:
    TAction(TMailFolder *F, TGatedActions &Owner) : TFolderAction(F), fOwner(Owner) {}
    void Execute() override {
      // Started is set before the gate and the folder is first touched after it. A test can
      // therefore act while the action is known to be running, and reading the name afterwards
      // needs a folder that still exists.
      fOwner.Started = true;
      while (!fOwner.Release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      fOwner.Ran.push_back(Folder);
      fOwner.Names.push_back(Folder->GetSearchableName());
    }

  private:
    TGatedActions &fOwner;
  };
  // Accepts any folder, so the tests can use folders that have no message base.
  int ProcessesFolder(TMailFolder *) override { return 1; }
  std::unique_ptr<TFolderAction> CreateAction(TMailFolder *F) override { return std::make_unique<TAction>(F, *this); }
  // True once an action has started, within a few seconds.
  bool WaitStarted() {
    for (int i = 0; i < 10000 && !Started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Started;
  }
  // These two cross threads while a run is active and are atomic for that reason; the vectors
  // below are not, and rely on the wait for the run's end. Release stays true once set, so later
  // actions of the same run pass straight through.
  std::atomic<bool> Started{false}, Release{false};
  std::vector<TMailFolder *> Ran;  // the worker's, read once the run has ended
  std::vector<std::u16string> Names;
};

std::unique_ptr<TMailFolder> NamedFolder(const std::u16string &Name) {
  auto F = std::make_unique<TMailFolder>();
  F->AfterConstruction();
  F->SetData(nullptr, nullptr, Name);
  return F;
}

// A folder freed while a run works on another one of its list is passed
// over: no action runs on it, and the updater is not told of it.
TEST_F(FolderHelpersTest, AFolderFreedBeforeTheRunReachesItIsPassedOver) {
  InitializeFldActions();
  auto gated = std::make_shared<TGatedActions>();
  RegisterFolderAction("test.gated", gated);
  using TStart = std::function<std::shared_ptr<TFolderActionRun>(std::vector<TMailFolder *>, TFolderActionUpdater)>;
  // Both ways of starting a run must pass over the freed folder: in the first the handler is
  // looked up by name, in the second the actions already exist, each with its folder, before the
  // run starts.
  const std::pair<const char *, TStart> starts[] = {
      {"RunFolderAction",
       [](std::vector<TMailFolder *> L, TFolderActionUpdater U) {
         return RunFolderAction("test.gated", nullptr, L, std::move(U));
       }},
      {"RunFolderActionList",
       [&](std::vector<TMailFolder *> L, TFolderActionUpdater U) {
         std::vector<std::unique_ptr<TFolderAction>> actions;
         for (TMailFolder *F : L) actions.push_back(gated->CreateAction(F));
         return RunFolderActionList(std::move(actions), std::move(U));
       }},
  };
  for (const auto &[name, start] : starts) {
    SCOPED_TRACE(name);
    // One handler serves both cases, so the gate is closed and the records are cleared before each
    // run.
    gated->Started = gated->Release = false;
    gated->Ran.clear();
    gated->Names.clear();
    auto first = NamedFolder(u"First"), second = NamedFolder(u"Second");
    std::vector<TMailFolder *> told;  // the worker's, read once the run has ended
    auto run = start({first.get(), second.get()}, [&](TMailFolder *F) { told.push_back(F); });
    ASSERT_TRUE(run);
    // The second folder may be freed only once the worker is busy with the first; sooner, the test
    // would not show a folder vanishing in mid-run.
    ASSERT_TRUE(gated->WaitStarted());
    second.reset();
    gated->Release = true;
    ASSERT_TRUE(run->Wait());
    EXPECT_EQ(gated->Ran, std::vector<TMailFolder *>{first.get()});
    EXPECT_EQ(gated->Names, std::vector<std::u16string>{u"First"});
    EXPECT_EQ(run->Processed(), 1);
    // The null entry is the call that marks the end of the run; the freed folder has no entry at
    // all.
    EXPECT_EQ(told, (std::vector<TMailFolder *>{first.get(), nullptr}));
  }
  FinalizeFldActions();
}

// Freeing the folder an action works on waits until the action has ended.
TEST_F(FolderHelpersTest, FreeingTheFolderAnActionWorksOnWaitsForTheAction) {
  InitializeFldActions();
  auto gated = std::make_shared<TGatedActions>();
  RegisterFolderAction("test.gated", gated);
  auto folder = NamedFolder(u"Busy");
  // Keeps the address for the comparison at the end, where it is compared but no longer
  // dereferenced.
  TMailFolder *at = folder.get();
  auto run = RunFolderAction("test.gated", nullptr, {at});
  ASSERT_TRUE(run);
  ASSERT_TRUE(gated->WaitStarted());
  std::atomic<bool> freed{false};
  // Freeing blocks until the action ends, so it needs a thread of its own; on the test's thread
  // the gate would never be opened.
  std::thread freer([&] {
    folder.reset();
    freed = true;
  });
  // Time enough for the freeing to end, were it not waiting.
  for (int i = 0; i < 200 && !freed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(freed.load());
  // Must come before the join, because the freeing thread waits for the action and the action
  // waits for this flag.
  gated->Release = true;
  freer.join();
  EXPECT_TRUE(freed.load());
  ASSERT_TRUE(run->Wait());
  EXPECT_EQ(gated->Ran, std::vector<TMailFolder *>{at});
  // The action read the name after the gate opened, so the folder was still whole at that moment.
  EXPECT_EQ(gated->Names, std::vector<std::u16string>{u"Busy"});
  FinalizeFldActions();
}

TEST_F(FolderHelpersTest, ActionListsCoverSubFoldersThatHaveBases) {
  StoreAll({{"1", "a@x", "b@x", kDate, "s"}});
  InitializeFldActions();
  auto *sub = new TMailFolder();  // owned by the parent's list
  sub->AfterConstruction();
  fFolder->AddSubFolder(sub);
  auto *view = new TVirtualFolder();  // keeps no base of its own
  view->AfterConstruction();
  fFolder->AddSubFolder(view);
  std::vector<std::unique_ptr<TFolderAction>> list;
  CreateFolderActionList("scan", nullptr, {fFolder.get()}, list, false);
  EXPECT_EQ(list.size(), 1u);
  // Points the subfolder at its parent's directory, so both count the same single unread message.
  // The list now holds the parent first and then this subfolder, while the virtual one stays out.
  sub->TDataContainer::SetWStr(kDirValue, Utf8ToUtf16(fDir));
  list.clear();
  CreateFolderActionList("scan", nullptr, {fFolder.get()}, list, true);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->Folder, sub);
  auto run = RunFolderActionList(std::move(list));
  run->Wait();
  EXPECT_EQ(run->Processed(), 2);
  EXPECT_EQ(sub->Total(), 1);
  EXPECT_EQ(sub->Unread(), 1);
  FinalizeFldActions();
}

}  // namespace

namespace {

// Accepts the messages that are not read.
class TUnreadLoadFilter : public TMBaseDefLoadFilter {
public:
  bool IsMessageOK(TMailMessage *M, TFolderBase *, bool &) override { return !(M->BaseFlags() & mmflag::Read); }
};

// "scan.filter" walks the folder's records through the load filter of value
// 1544, which keeps what it accepts; deleted messages are hidden as the
// filter's mode asks; without a filter the action does nothing.
TEST_F(FolderHelpersTest, ScanFilterWalksTheBaseThroughTheGivenLoadFilter) {
  StoreAll({{"1", "a@x", "b@x", kDate, "s"}, {"2", "a@x", "b@x", kDate, "s", R}, {"3", "a@x", "b@x", kDate, "s", D},
            {"4", "a@x", "b@x", kDate, "s"}});
  InitializeFldActions();
  auto *filter = new TUnreadLoadFilter();
  // The test holds a use of its own, so the filter and the messages it collected can still be read
  // after the run; DecUse gives it up at the end.
  filter->IncUse();
  TDataContainer params;
  params.SetPtr(kScanFilterLoadFilterValue, filter);
  int told = 0;
  // Only calls with a folder are counted, so the closing null call leaves the total at 1.
  auto run = RunFolderAction("scan.filter", &params, {fFolder.get()}, [&](TMailFolder *F) { told += F ? 1 : 0; });
  ASSERT_TRUE(run);
  run->Wait();
  EXPECT_EQ(run->Processed(), 1);
  EXPECT_EQ(told, 1);
  // Record 1 is refused as read and record 2 is hidden as deleted, which leaves 0 and 3.
  ASSERT_EQ(filter->Msgs.size(), 2u);
  EXPECT_EQ(filter->Msgs[0]->BaseIdx, 0);
  EXPECT_EQ(filter->Msgs[1]->BaseIdx, 3);
  filter->DecUse();

  // Without parameters there is no filter to fill, yet a run is still returned and comes to its
  // end.
  auto nothing = RunFolderAction("scan.filter", nullptr, {fFolder.get()});
  ASSERT_TRUE(nothing);
  nothing->Wait();
  FinalizeFldActions();
}

// Stops the walk at the record of the base index it is given.
class TStopAtLoadFilter : public TMBaseDefLoadFilter {
public:
  explicit TStopAtLoadFilter(std::int32_t At) : fAt(At) {}
  // Notes the record before judging it, so Seen also holds the refused ones. Setting Stop does not
  // reject the current record: with a stop at 4 the indices 0, 4, 3 give 0 and 4 as seen and
  // taken, and 3 is not reached.
  bool IsMessageOK(TMailMessage *M, TFolderBase *, bool &Stop) override {
    Seen.push_back(M->BaseIdx);
    Stop = M->BaseIdx == fAt;
    return !(M->BaseFlags() & mmflag::Read);
  }
  std::vector<std::int32_t> Seen;

private:
  std::int32_t fAt;
};

// "scan.filter.partial" hands the filter only the records of the base
// indices of value 1545, in that order, deleted ones too, bad indices passed
// over; Stop ends it; without indices or a filter it does nothing.
TEST_F(FolderHelpersTest, PartialScanLoadsOnlyTheGivenBaseIndices) {
  StoreAll({{"1", "a@x", "b@x", kDate, "s"}, {"2", "a@x", "b@x", kDate, "s", R}, {"3", "a@x", "b@x", kDate, "s", D},
            {"4", "a@x", "b@x", kDate, "s"}, {"5", "a@x", "b@x", kDate, "s"}});
  InitializeFldActions();
  // Seen lists what the filter was shown and Taken what it kept. In the first case 7 and -1 are
  // outside the five records, the read record 1 is seen but refused, and the deleted 2 is taken. A
  // StopAt of -1 matches no record.
  struct TCase {
    std::vector<std::int32_t> Indices;
    std::int32_t StopAt;
    std::vector<std::int32_t> Seen, Taken;
  } cases[] = {
      {{3, 1, 2, 7, -1}, -1, {3, 1, 2}, {3, 2}},
      {{0, 4, 3}, 4, {0, 4}, {0, 4}},
      {{}, -1, {}, {}},
  };
  for (const TCase &c : cases) {
    auto *filter = new TStopAtLoadFilter(c.StopAt);
    filter->IncUse();
    TDataContainer params;
    params.SetPtr(kScanFilterLoadFilterValue, filter);
    params.SetIntArray(kScanFilterIndicesValue, c.Indices);
    auto run = RunFolderAction("scan.filter.partial", &params, {fFolder.get()});
    ASSERT_TRUE(run);
    run->Wait();
    EXPECT_EQ(filter->Seen, c.Seen);
    std::vector<std::int32_t> taken;
    for (TMailMessage *m : filter->Msgs) taken.push_back(m->BaseIdx);
    EXPECT_EQ(taken, c.Taken);
    filter->DecUse();
  }
  FinalizeFldActions();
}

}  // namespace

namespace {

// The purge lister chooses what the purge would delete; a walk with its flag
// masks loads exactly those records, and nothing changes in the base.
TEST_F(FolderHelpersTest, PurgeListerListsWhatThePurgeDeletes) {
  const std::uint32_t now = 1700000000 + 100 * 86400;
  StoreAll({{"1", "a@x", "b@x", kDate, "s", R, now - 50 * 86400},
            {"2", "a@x", "b@x", kDate, "s", R | P, now - 40 * 86400},
            {"3", "a@x", "b@x", kDate, "s", 0, now - 40 * 86400},
            {"4", "a@x", "b@x", kDate, "s", R, now - 5 * 86400},
            {"5", "a@x", "b@x", kDate, "s", R, now - 3 * 86400},
            {"6", "a@x", "b@x", kDate, "s", R, now - 1 * 86400}});
  struct Case {
    const char *Name;
    bool Enabled;
    std::int32_t Days, MaxCount;
    bool PurgeUnread, AltDel;
    std::vector<std::int32_t> Listed;
  };
  // By age only record 0 goes, at 50 days. Adding a limit of 3 leaves five live, two too many, so
  // 3 and 4 follow. With unread ones allowed, age takes 0 and 2, four remain, and the one in
  // excess is 3, the oldest that is not parked.
  const Case cases[] = {
      {"off", false, 30, 0, false, false, {}},
      {"by age", true, 30, 0, false, true, {0}},
      {"by age and count", true, 30, 3, false, false, {0, 3, 4}},
      {"unread too", true, 30, 3, true, false, {0, 2, 3}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TFolderPurgeSettings s;
    s.Enabled = c.Enabled;
    s.Days = c.Days;
    s.MaxCount = c.MaxCount;
    s.PurgeUnread = c.PurgeUnread;
    s.AltDel = c.AltDel;
    auto *lister = new TFolderPurgeLister(fFolder.get(), 6, s, now);
    lister->IncUse();
    EXPECT_EQ(lister->ToDeleteCount, static_cast<std::int32_t>(c.Listed.size()));
    EXPECT_EQ(lister->LiveAfter, 6 - static_cast<std::int32_t>(c.Listed.size()));
    EXPECT_EQ(lister->AltDel, c.AltDel);
    // Read is demanded by mask only while unread messages are protected; deleted and parked
    // records are shut out in every case.
    EXPECT_EQ(lister->FlagsOn, c.PurgeUnread ? 0u : R);
    EXPECT_EQ(lister->FlagsOff & (D | P), D | P);
    TUnixMsgBase mb(fFolder.get());
    ASSERT_TRUE(mb.BeginRead());
    bool partial = false;
    // The masks alone would let records 0, 3, 4 and 5 through when unread ones are protected, so
    // the lister itself has to narrow them to its choice.
    mb.fIndex->GetFilteredMessageHeaders(lister, partial, 0, -1, lister->FlagsOn, lister->FlagsOff, mb.fSeam);
    mb.EndRead();
    std::vector<std::int32_t> got;
    for (TMailMessage *m : lister->Msgs) got.push_back(m->BaseIdx);
    // The check is about which records were loaded, not about the order in which the lister
    // collected them.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.Listed);
    lister->DecUse();
  }
  EXPECT_EQ(Flags(), (std::vector<std::uint32_t>{R, R | P, 0, R, R, R}));
}

}  // namespace

namespace {

// "scan.email" reports the folder's live messages from or to the address
// (in any case) to the holder named in its parameters.
TEST_F(FolderHelpersTest, ScanEmailReportsMessagesFromOrToTheAddress) {
  StoreAll({{"1", "ann@x", "bob@x", kDate, "s"}, {"2", "bob@x", "cy@x, Ann@X", kDate, "s"},
            {"3", "ann@x", "cy@x", kDate, "s", D}, {"4", "cy@x", "dan@x", kDate, "s"}});
  InitializeFldActions();
  std::vector<std::pair<void *, std::vector<std::int32_t>>> reports;
  // The handler owns the report and copies out the base indices before the report and its messages
  // go. Inside it, R is the report and hides the flag constant of that name.
  ScanFolderReportFinished() = [&](void *Holder, std::unique_ptr<TScanFolderReport> R) {
    std::vector<std::int32_t> idx;
    for (TMailMessage *m : R->Messages) idx.push_back(m->BaseIdx);
    EXPECT_EQ(R->Folder, fFolder.get());
    reports.push_back({Holder, idx});
  };
  int holder = 0;
  TDataContainer task;
  task.SetWStr(kScanEmailAddressValue, u"ANN@x");
  // The address of a local serves as the holder; it is only handed back and compared.
  task.SetPtr(kScanEmailHolderValue, &holder);
  std::vector<std::unique_ptr<TFolderAction>> list;
  CreateFolderActionList("scan.email", &task, {fFolder.get()}, list, false);
  ASSERT_EQ(list.size(), 1u);
  // Executed directly on the test's thread, so the report has arrived by the next line and no wait
  // is needed.
  list[0]->Execute();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, &holder);
  // Record 0 matches by sender and 1 by the second of its recipients, both in another case than
  // the address asked for. Record 2 is deleted and 3 names other people.
  EXPECT_EQ(reports[0].second, (std::vector<std::int32_t>{0, 1}));
  // The handler refers to locals of this test and must not outlive them.
  ScanFolderReportFinished() = nullptr;
  FinalizeFldActions();
}

// The filtered loader appends what the message filter accepts to its list.
TEST_F(FolderHelpersTest, FilteredLoaderKeepsWhatTheFilterAccepts) {
  StoreAll({{"1", "a@x", "b@x", kDate, "s"}, {"2", "a@x", "b@x", kDate, "s", R}, {"3", "a@x", "b@x", kDate, "s"}});
  auto *anyFilter = reinterpret_cast<TXTMessageFilter *>(&fDir);  // only passed through to the hook
  XTMessageFilterAccepts() = [&](TXTMessageFilter *F, TMailMessage *M) {
    EXPECT_EQ(F, anyFilter);
    return !(M->BaseFlags() & mmflag::Read);
  };
  // With a null filter everything is accepted and the hook is not consulted; its check on the
  // filter pointer would fail if it were.
  for (TXTMessageFilter *filter : {anyFilter, static_cast<TXTMessageFilter *>(nullptr)}) {
    std::vector<TMailMessage *> got;
    auto *loader = new TXTFilteredMBLoader(&got, filter);
    loader->IncUse();
    TUnixMsgBase mb(fFolder.get());
    ASSERT_TRUE(mb.BeginRead());
    bool partial = false;
    mb.fIndex->GetFilteredMessageHeaders(loader, partial, 0, -1, 0, 0, mb.fSeam);
    mb.EndRead();
    // Accepted messages go to the caller's list instead of the loader's own.
    EXPECT_TRUE(loader->Msgs.empty());
    loader->DecUse();
    std::vector<std::int32_t> idx;
    for (TMailMessage *m : got) {
      idx.push_back(m->BaseIdx);
      // Each message in the list carries a use that now belongs to the caller, which is why the
      // messages can still be read after the loader has been let go.
      m->DecUse();
    }
    const std::vector<std::int32_t> want = filter ? std::vector<std::int32_t>{0, 2} : std::vector<std::int32_t>{0, 1, 2};
    EXPECT_EQ(idx, want);
  }
  XTMessageFilterAccepts() = nullptr;
}

}  // namespace
