/*
 * Runs the flag, delete and colour actions against a Dovecot server and compares the commands
 * sent, the flags the server then holds and the flags in the local base. A fixture test starts the
 * account, calls Prepare to put messages on both sides, then runs an action. The fixture puts a
 * recorder in place of the process-wide replied-filter runner, so a test must wait for the filter
 * threads before it reads the record. The last two tests use no server: one checks which queued
 * tasks join, the other the order of shutdown steps.
 */
#include "imap/imap_flag_tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>

#include "imap/imap_msg_change_test_support.h"
#include "foundation/startup_mgr.h"
#include "model/message_record.h"
#include "platform/utf.h"
#include "tests/support/saved_state.h"

namespace {

using namespace imap_change_test;

// Bits of the local base, not of IMAP. Read and flagged together are 0x02 | 0x40 = 0x42, also used
// as a mask so that other bits do not disturb a comparison.
constexpr std::uint32_t kRead = 0x02, kReplied = 0x04, kFlagged = 0x40, kDeleted = 0x01;

class ImapFlagTasksDovecot : public ImapChangeDovecot {
public:
  void SetUp() override {
    ImapChangeDovecot::SetUp();
    fPrevRun = RepliedFilterRunner();
    // The recorder runs on the filter threads and writes into this fixture, so it takes the lock,
    // and no such thread may outlive the fixture.
    RepliedFilterRunner() = [this](TFolderBase *, TMailFolder *F, std::int32_t &Pos) {
      std::lock_guard<std::mutex> l(fRunLock);
      Filtered.emplace_back(F, Pos);
    };
  }
  void TearDown() override {
    // Waiting comes first: a filter thread still running could otherwise meet the runner while it
    // is being replaced, or append to Filtered after the fixture is gone.
    WaitForRepliedFilterThreads();
    RepliedFilterRunner() = fPrevRun;
    ImapChangeDovecot::TearDown();
  }
  // Three messages on the server and in the local INBOX, and one local message without server UID.
  void Prepare(std::uint32_t LocalFlags = 0) {
    // Needs a started account. UIDs and Idx run in parallel for positions 0 to 2; Idx[3] belongs
    // to the message stored with UID 0, so there is no UIDs[3]. The command texts expected below,
    // such as 1:3, count on the new mailbox giving out UIDs 1, 2 and 3.
    Inbox = Folder(u"INBOX");
    ASSERT_NE(Inbox, nullptr);
    for (int i = 1; i <= 3; ++i) UIDs.push_back(SaveOnServer("INBOX", Message(i)));
    Idx = StoreLocal(Inbox, {{UIDs[0], Message(1)}, {UIDs[1], Message(2)}, {UIDs[2], Message(3)}, {0, Message(4)}},
                     LocalFlags);
  }
  void Flag(std::uint32_t On, std::uint32_t Off, const std::vector<int> &Which, bool RunReplied = false,
            TImapMsgSetFlagsAction *A = nullptr) {
    std::unique_ptr<TImapMsgSetFlagsAction> own(A ? nullptr : new TImapMsgSetFlagsAction());
    if (!A) A = own.get();
    for (int w : Which) A->AddFolderIdx(Inbox, Idx[static_cast<std::size_t>(w)], 0, 0);
    A->SetDword(stdv::FlagsOn, On);
    A->SetDword(stdv::FlagsOff, Off);
    A->SetBool(stdv::RunReplied, RunReplied);
    RunAction(A);
  }

  TMailFolder *Inbox = nullptr;
  std::vector<std::uint32_t> UIDs;
  std::vector<std::int32_t> Idx;
  std::mutex fRunLock;
  std::vector<std::pair<TMailFolder *, std::int32_t>> Filtered;

private:
  std::function<void(TFolderBase *, TMailFolder *, std::int32_t &)> fPrevRun;
};

// Runs in both server profiles: everything announced, and IMAP4rev1 basics only.
class ImapFlagTasksProfiles : public ImapFlagTasksDovecot, public ::testing::WithParamInterface<bool> {
public:
  std::vector<std::string> Profile() { return GetParam() ? std::vector<std::string>{"basic"} : std::vector<std::string>{}; }
};
INSTANTIATE_TEST_SUITE_P(Profiles, ImapFlagTasksProfiles, ::testing::Values(false, true),
                         [](const auto &I) { return I.param ? "Basic" : "Full"; });

TEST_P(ImapFlagTasksProfiles, ReadAndFlaggedIsOneStoreAndTheLocalFlagsFollowTheServer) {
  {
    StartAccount(Profile());
    Prepare();
    // Four messages are asked for but the store names only 1:3, since position 3 has no UID to
    // send.
    Flag(kRead | kFlagged, 0, {0, 1, 2, 3});
    EXPECT_EQ(Sent("UID STORE"), (std::vector<std::string>{"UID STORE 1:3 +FLAGS (\\Flagged \\Seen)"})) << Trace();
    const auto server = ServerFlags("INBOX");
    for (std::uint32_t u : UIDs) EXPECT_EQ(server.at(u), "\\Flagged \\Seen") << u;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(LocalFlags(Inbox, Idx[static_cast<std::size_t>(i)]) & (kRead | kFlagged), kRead | kFlagged) << i;
    // The message without server UID keeps its flags in the base alone.
    EXPECT_EQ(LocalFlags(Inbox, Idx[3]) & (kRead | kFlagged), kRead | kFlagged);

    // Read again and unflagged: the adding store, then the removing one.
    Flag(kRead, kFlagged, {0, 1});
    // Sent returns the whole history of the test, so the first store is listed again before the
    // two new ones.
    EXPECT_EQ(Sent("UID STORE"),
              (std::vector<std::string>{"UID STORE 1:3 +FLAGS (\\Flagged \\Seen)", "UID STORE 1:2 +FLAGS (\\Seen)",
                                        "UID STORE 1:2 -FLAGS (\\Flagged)"}));
    const auto after = ServerFlags("INBOX");
    EXPECT_EQ(after.at(UIDs[0]), "\\Seen");
    EXPECT_EQ(after.at(UIDs[2]), "\\Flagged \\Seen");
    EXPECT_EQ(LocalFlags(Inbox, Idx[0]) & (kRead | kFlagged), kRead);
  }
}

TEST_F(ImapFlagTasksDovecot, ARefusedStoreLeavesTheLocalFlagsAsTheyWere) {
  StartAccount({});
  Prepare();
  // Another client removes the message, so the server answers the store without FETCH.
  ASSERT_TRUE(Doveadm2({"expunge", "mailbox", "INBOX", "uid", std::to_string(UIDs[1])}));
  Flag(kFlagged, 0, {1});
  EXPECT_EQ(Sent("UID STORE"), (std::vector<std::string>{"UID STORE 2 +FLAGS (\\Flagged)"}));
  EXPECT_EQ(LocalFlags(Inbox, Idx[1]) & kFlagged, 0u);
}

TEST_F(ImapFlagTasksDovecot, RepliedFiltersRunOnceForMessagesThatBecomeReplied) {
  StartAccount({});
  Prepare();
  // The first message is replied already, locally and on the server.
  ASSERT_TRUE(Doveadm2({"flags", "add", "\\Answered", "mailbox", "INBOX", "uid", std::to_string(UIDs[0])}));
  {
    // The message must be replied on both sides for the next step to change nothing. The inner
    // block ends MB's life before the action works on the same base.
    TUnixMsgBase MB(Inbox);
    ASSERT_TRUE(MB.BeginWrite());
    MB.SetMsgFlagsLocalBaseEx(Idx[0], kReplied, 0);
    MB.EndWrite();
  }
  Flag(kReplied, 0, {0}, true);
  // Without the wait an empty record would prove nothing, as a thread might just not have reached
  // its message yet.
  WaitForRepliedFilterThreads();
  EXPECT_TRUE(Filtered.empty());
  Flag(kReplied, 0, {1}, true);
  WaitForRepliedFilterThreads();
  EXPECT_EQ(Filtered, (std::vector<std::pair<TMailFolder *, std::int32_t>>{{Inbox, Idx[1]}}));
  // Without value 512 nothing runs.
  Flag(kReplied, 0, {2}, false);
  WaitForRepliedFilterThreads();
  EXPECT_EQ(Filtered.size(), 1u);
  EXPECT_EQ(ServerFlags("INBOX").at(UIDs[2]), "\\Answered");
}

// The thread finds its folder when it runs: one the user deleted meanwhile is not filtered.
TEST_F(ImapFlagTasksDovecot, RepliedFiltersSkipAFolderDeletedBeforeTheyRun) {
  StartAccount({});
  Prepare();
  Inbox->SetBool(fldv::IsDeleted, true);
  TRunRepliedFiltersThread::Create(Inbox, {Idx[0]});
  // The flag may be cleared only after this wait, because the thread looks at the folder when it
  // runs, not when it is created.
  WaitForRepliedFilterThreads();
  EXPECT_TRUE(Filtered.empty());
  Inbox->SetBool(fldv::IsDeleted, false);
  TRunRepliedFiltersThread::Create(Inbox, {Idx[0]});
  WaitForRepliedFilterThreads();
  EXPECT_EQ(Filtered, (std::vector<std::pair<TMailFolder *, std::int32_t>>{{Inbox, Idx[0]}}));
}

// With UIDPLUS a UID EXPUNGE of the task's UIDs, so that a message another
// client marked deleted stays; without it a plain EXPUNGE.
TEST_P(ImapFlagTasksProfiles, DeletingExpungesOnlyTheTasksMessagesWhereTheServerCan) {
  struct TCase {
    const char *Expunge;
    bool OtherSurvives;
  };
  const TCase c = GetParam() ? TCase{"EXPUNGE", false} : TCase{"UID EXPUNGE 1:2", true};
  {
    StartAccount(Profile());
    Prepare();
    User->SetBool(kAccExpungeAfterDelete, true);
    // Another client marked the third message deleted.
    ASSERT_TRUE(Doveadm2({"flags", "add", "\\Deleted", "mailbox", "INBOX", "uid", std::to_string(UIDs[2])}));
    TImapMsgDelFromServerAction A;
    for (int w : {0, 1}) A.AddFolderIdx(Inbox, Idx[static_cast<std::size_t>(w)], 0, 0);
    RunAction(&A);
    EXPECT_EQ(Sent("UID STORE"), (std::vector<std::string>{"UID STORE 1:2 +FLAGS (\\Deleted)"}));
    std::vector<std::string> expunges;
    // The two lookups list a command once only if Sent matches from its start; were UID EXPUNGE
    // 1:2 found by both, the list would have two entries and the comparison would fail.
    for (const std::string &l : Sent("EXPUNGE")) expunges.push_back(l);
    for (const std::string &l : Sent("UID EXPUNGE")) expunges.push_back(l);
    EXPECT_EQ(expunges, (std::vector<std::string>{c.Expunge})) << Trace();
    const auto left = ServerFlags("INBOX");
    EXPECT_EQ(left.count(UIDs[0]) + left.count(UIDs[1]), 0u);
    EXPECT_EQ(left.count(UIDs[2]) == 1, c.OtherSurvives);
  }
}

TEST_F(ImapFlagTasksDovecot, AColourGroupReplacesTheOtherGroupsKeywordsOnly) {
  StartAccount({});
  Prepare();
  const std::string u1 = std::to_string(UIDs[0]);
  // Two groups, a lower-case look-alike and a nine-digit one, which are no groups.
  ASSERT_TRUE(Doveadm2({"flags", "add", "CG00000007 CG000000FF cg00000009 CG000000009", "mailbox", "INBOX", "uid", u1}));
  // A group number becomes CG and eight upper-case hex digits: 255 is FF, hence CG000000FF. The
  // second case starts from what the first left on the server. Group 0 has no keyword, so its
  // first store adds an empty list and the second takes CG000000FF off.
  struct TCase {
    std::uint32_t Group;
    std::vector<std::string> Stores;
    std::string Flags;
  } cases[] = {
      {255,
       {"UID STORE 1 +FLAGS (CG000000FF)", "UID STORE 1 -FLAGS.SILENT (CG00000007)"},
       "cg00000009 CG000000009 CG000000FF"},
      {0, {"UID STORE 1 +FLAGS ()", "UID STORE 1 -FLAGS.SILENT (CG000000FF)"}, "cg00000009 CG000000009"},
  };
  std::vector<std::string> all;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Group);
    TImapMsgSetColourAction A;
    A.AddFolderIdx(Inbox, Idx[0], 0, 0);
    A.AddFolderIdx(Inbox, Idx[3], 0, 0);  // no server UID: skipped
    A.SetDword(stdv::Colour, c.Group);
    RunAction(&A);
    all.insert(all.end(), c.Stores.begin(), c.Stores.end());
    EXPECT_EQ(Sent("UID STORE"), all) << Trace();
    std::vector<std::string> want;
    // The order of the keywords does not matter here, so both sides are split into words and
    // sorted. \Recent is dropped because the server sets it itself; no store can.
    std::string flags = ServerFlags("INBOX").at(UIDs[0]);
    std::vector<std::string> words;
    std::istringstream in(flags);
    for (std::string w; in >> w;)
      if (w != "\\Recent") words.push_back(w);
    std::istringstream exp(c.Flags);
    for (std::string w; exp >> w;) want.push_back(w);
    std::sort(words.begin(), words.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(words, want);
  }
}

TEST(ImapFlagTasks, FlagTasksJoinOnlyOnOneFolderWithTheSameFlags) {
  TSavedState<TNetworkTaskServices> services(NetworkTaskServices());
  // Doing nothing here keeps the tasks in the queue, where their joining can be looked at. The
  // saved services come back when the test ends.
  NetworkTaskServices().AddTaskToConnectionCentre = [](TMailConnectionCentreTask *) {};
  TUser user;
  user.AfterConstruction();
  TMailFolder a, b;
  TImapConnectionCentreMailTask online(&user);
  std::vector<TImapCmdTask *> none;
  TImapQueueThread q(online, none);
  auto make = [](TMailFolder *F, std::uint32_t On, std::uint32_t Off, std::vector<std::uint32_t> UIDs) {
    // The factory takes the flags to clear before those to set, the reverse of make's own order.
    // The base index is the UID plus 100, so UID 8 must be found as 108.
    auto T = TImapSetFlagsTask::CreateImapSetFlagsTask(nullptr, 0, 0, Off, On, F);
    for (std::uint32_t u : UIDs) T->AddMsg(static_cast<std::int32_t>(u) + 100, u);
    return T.release();
  };
  q.AddTask(make(&a, kRead, 0, {1, 2}));
  q.AddTask(make(&b, kRead, 0, {3}));           // another folder
  q.AddTask(make(&a, kFlagged, 0, {4}));        // other flags
  q.AddTask(make(&a, kRead, 0, {5, 6, 7}));     // more messages than the queued one
  // Matches {1, 2} in folder and flags and is no larger, which gives {1, 2, 8}; the three-message
  // task before it was larger than the two waiting and stayed apart.
  q.AddTask(make(&a, kRead, 0, {8}));           // joins the first
  std::vector<std::vector<std::uint32_t>> got;
  for (TImapCmdTask *t : q.QueuedTasks()) got.push_back(static_cast<TImapSetFlagsTask *>(t)->ServerUIDs());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::vector<std::uint32_t>>{{1, 2, 8}, {3}, {4}, {5, 6, 7}}));
  auto *first = static_cast<TImapSetFlagsTask *>(q.QueuedTasks()[0]);
  for (TImapCmdTask *t : q.QueuedTasks())
    if (static_cast<TImapSetFlagsTask *>(t)->ServerUIDs().front() == 1) first = static_cast<TImapSetFlagsTask *>(t);
  // A joined task must answer for the messages it took over, or a FETCH answer for UID 8 would
  // find no local message.
  EXPECT_EQ(first->FindBaseIndexByServerUID(8), 108);
  EXPECT_EQ(first->FindBaseIndexByServerUID(9), -1);
}

}  // namespace

// Shutdown waits for the replied-filter threads before the steps that store
// and free what they use (folders, accounts, the message base).
TEST(RepliedFilterThreads, ShutdownWaitsForThemBeforeFoldersAndTheMessageBaseGo) {
  std::map<std::u16string, std::int32_t> shutdownSteps;
  for (const TStartupStepInfo &s : StartupManager()->PendingSteps())
    if (s.Mode == slmShutdown) shutdownSteps[s.Name] = s.Priority;
  // Asserted before the lookup because operator[] would insert a missing step with priority 0, and
  // the comparisons below could then pass with no waiting step at all.
  ASSERT_TRUE(shutdownSteps.count(u"WaitForRepliedFilterThreads"));
  const std::int32_t wait = shutdownSteps[u"WaitForRepliedFilterThreads"];
  for (const char16_t *later : {u"StoreBeforeFinalize", u"FinalizeMBase", u"FinalizeRecords"}) {
    ASSERT_TRUE(shutdownSteps.count(later)) << Utf16ToUtf8(later);
    EXPECT_LT(wait, shutdownSteps[later]) << Utf16ToUtf8(later);
  }
}
