#include "imap/imap_counter_search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "config/store_files.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "imap/imap_account_task.h"
#include "imap/imap_folder_counters.h"
#include "imap/imap_flag_tasks.h"
#include "imap/imap_folder_responses.h"
#include "imap/imap_login.h"
#include "imap/imap_status_tasks.h"
#include "imap/imap_selected_test_support.h"
#include "imap/imap_thread_test_support.h"
#include "imap/imap_watcher.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/imap_folders.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "msgbase/unix_msg_base.h"

namespace {

using namespace imap_test;
using namespace imap_selected_test;

using ImapSelectDovecot = TSelectedDovecotTest;

// What a selecting test task saw; the connection frees the task itself.
struct TSelectSeen {
  std::mutex Lock;
  std::vector<std::int32_t> Selected;  // the numbers FolderSelected was called with
  bool Finished = false, Failed = false;
  TImapSelectState State = issSelect;
};

// A folder task that only selects its folder and finishes there.
class TProbeSelectTask : public TImapSelectFolderTask {
public:
  TProbeSelectTask(TMailFolder *F, std::shared_ptr<TSelectSeen> ASeen)
      : TImapSelectFolderTask(F), fSeen(std::move(ASeen)) {}
  std::u16string Caption() override { return u"probe"; }
  std::int32_t Priority() override { return 10; }
  bool CanBeAbortedWithoutConsequences() override { return true; }
  void ImapCmdTaskFinished() override {
    {
      std::lock_guard<std::mutex> l(fSeen->Lock);
      fSeen->Finished = true;
      fSeen->Failed = FailedToSelectFolder();
      fSeen->State = SelectState();
    }
    TImapSelectFolderTask::ImapCmdTaskFinished();
  }

protected:
  void FolderSelected(std::int32_t N, TImapStdResponse, TImapTokenList *) override {
    {
      std::lock_guard<std::mutex> l(fSeen->Lock);
      fSeen->Selected.push_back(N);
    }
    ImapCmdTaskFinished();
  }

private:
  std::shared_ptr<TSelectSeen> fSeen;
};

// ---- The selection, against a server that answers exactly as scripted

TEST(ImapSelectScripted, RefusedSelectIsCheckedWithListAndEndsAsTheListSays) {
  struct TCase {
    const char *Name;
    bool StartsNoSelect;  // the folder is known as not selectable before
    const char *Script;   // after the login
    bool Selected, Failed, Logged, NoSelectAfter, NoSelectPosted;
  } cases[] = {
      {"missing: SELECT NO, LIST names nothing: quietly over", false,
       "C \\d+ SELECT \"Box\"\nS $T NO [NONEXISTENT] Mailbox doesn't exist\n"
       "C \\d+ LIST \"\" \"Box\"\nS $T OK List completed\nHOLD\n",
       false, true, false, false, false},
      {"a \\Noselect parent: quietly over, the main window told", false,
       "C \\d+ SELECT \"Box\"\nS $T NO Mailbox isn't selectable\n"
       "C \\d+ LIST \"\" \"Box\"\nS * LIST (\\\\NoSelect \\\\HasChildren) \".\" Box\nS $T OK List completed\nHOLD\n",
       false, true, false, true, true},
      {"listed and selectable: SELECT once more, and it works", false,
       "C \\d+ SELECT \"Box\"\nS $T NO [INUSE] try again\n"
       "C \\d+ LIST \"\" \"Box\"\nS * LIST (\\\\HasNoChildren) \".\" Box\nS $T OK List completed\n"
       "C \\d+ SELECT \"Box\"\nS * 2 EXISTS\nS $T OK [READ-WRITE] Select completed\nHOLD\n",
       true, false, false, false, false},
      {"a second NO: the server's text in the log", false,
       "C \\d+ SELECT \"Box\"\nS $T NO [INUSE] busy\n"
       "C \\d+ LIST \"\" \"Box\"\nS * LIST () \".\" Box\nS $T OK List completed\n"
       "C \\d+ SELECT \"Box\"\nS $T NO [INUSE] still busy\nHOLD\n",
       false, true, true, false, false},
      {"the LIST refused: the server's text in the log", false,
       "C \\d+ SELECT \"Box\"\nS $T NO no\nC \\d+ LIST \"\" \"Box\"\nS $T NO still busy\nHOLD\n",
       false, true, true, false, false},
      {"known as \\Noselect: LIST at once, and a folder selectable now is selected", true,
       "C \\d+ LIST \"\" \"Box\"\nS * LIST (\\\\Marked) \".\" Box\nS $T OK List completed\n"
       "C \\d+ SELECT \"Box\"\nS $T OK Select completed\nHOLD\n",
       true, false, false, false, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptPeer peer(std::string(kPreauth) + c.Script);
    ASSERT_NE(peer.Port, 0);
    TPostedMessages posted;
    auto F = ServerFolder("Box");
    F->NoSelect = c.StartsNoSelect;
    auto seen = std::make_shared<TSelectSeen>();
    {
      TConnection conn(peer.Port);
      ASSERT_TRUE(conn.Run(new TProbeSelectTask(F.get(), seen))) << conn.Trace();
      EXPECT_EQ(conn.Thread->SelectedFolder() == F.get(), c.Selected) << conn.Trace();
      EXPECT_EQ(conn.Thread->SelectingFolder(), nullptr);
      EXPECT_EQ(conn.Queue.HasLog(2, 70), c.Logged) << conn.Trace();
      if (c.Logged) {
        EXPECT_EQ(conn.Queue.LogText(70), u"still busy");
      }
      EXPECT_FALSE(Has(conn.Trace(), " EXAMINE "));
    }
    EXPECT_EQ(peer.Wait(), 0);
    std::lock_guard<std::mutex> l(seen->Lock);
    EXPECT_EQ(seen->Selected.size(), c.Selected ? 1u : 0u);
    EXPECT_EQ(seen->Failed, c.Failed);
    EXPECT_EQ(F->NoSelect, c.NoSelectAfter);
    EXPECT_EQ(posted.Count(3179, F.get()), c.NoSelectPosted ? 1 : 0);
  }
}

// SELECT answered BAD cannot be understood: the connection ends, with the
// folder and the server's words in the log.
TEST(ImapSelectScripted, SelectAnsweredBadEndsTheConnection) {
  TScriptPeer peer(std::string(kPreauth) + "C \\d+ SELECT \"Box\"\nS $T BAD [CLIENTBUG] Strange arguments\nHOLD\n");
  ASSERT_NE(peer.Port, 0);
  auto F = ServerFolder("Box");
  auto seen = std::make_shared<TSelectSeen>();
  TConnection conn(peer.Port);
  EXPECT_FALSE(conn.Run(new TProbeSelectTask(F.get(), seen)));
  ASSERT_TRUE(WaitUntil([&] { return conn.Thread->Terminated(); }));
  conn.Thread->WaitForEnd();
  EXPECT_EQ(conn.Thread->CompletionStatus(), itcsUnexpectedImapIrrecoverableError);
  EXPECT_EQ(conn.Queue.LogText(70), FormatW(GetLngString(3249), {u"Box", u"Strange arguments"}));
  EXPECT_EQ(conn.Thread->SelectingFolder(), nullptr);
  std::lock_guard<std::mutex> l(seen->Lock);
  EXPECT_TRUE(seen->Selected.empty());
}

// ---- The selection against Dovecot

TEST_F(ImapSelectDovecot, MissingAndNoselectFoldersEndQuietlyAndASelectedOneIsNotSelectedAgain) {
  Start();
  ASSERT_TRUE(Doveadm({"mailbox", "create", "INBOX.parent.child"}));
  ASSERT_TRUE(Doveadm({"mailbox", "create", "INBOX.here"}));
  TPostedMessages posted;
  auto missing = ServerFolder("INBOX.gone"), parent = ServerFolder("INBOX.parent"), here = ServerFolder("INBOX.here");
  std::map<TMailFolder *, std::shared_ptr<TSelectSeen>> seen;
  for (TMailFolder *F : {missing.get(), parent.get(), here.get()}) seen[F] = std::make_shared<TSelectSeen>();
  auto again = std::make_shared<TSelectSeen>();
  TConnection conn(Dovecot->Port);
  for (TMailFolder *F : {missing.get(), parent.get(), here.get()})
    ASSERT_TRUE(conn.Run(new TProbeSelectTask(F, seen[F]))) << conn.Trace();
  ASSERT_TRUE(conn.Run(new TProbeSelectTask(here.get(), again))) << conn.Trace();
  const std::string trace = conn.Trace();
  EXPECT_FALSE(conn.Queue.HasLog(2, 70)) << trace;
  for (TMailFolder *F : {missing.get(), parent.get()}) {
    std::lock_guard<std::mutex> l(seen[F]->Lock);
    EXPECT_TRUE(seen[F]->Failed) << F->GetImapNameEncodedA();
    EXPECT_TRUE(seen[F]->Selected.empty()) << F->GetImapNameEncodedA();
  }
  // Dovecot's parent of a folder that was never created itself cannot be selected.
  EXPECT_TRUE(parent->NoSelect) << trace;
  EXPECT_EQ(posted.Count(3179, parent.get()), 1);
  EXPECT_FALSE(missing->NoSelect);
  EXPECT_EQ(Occurrences(trace, " SELECT \"INBOX.gone\""), 1u) << trace;
  EXPECT_EQ(Occurrences(trace, " LIST \"\" \"INBOX.gone\""), 1u) << trace;
  EXPECT_EQ(Occurrences(trace, " SELECT \"INBOX.here\""), 1u) << trace;
  EXPECT_EQ(conn.Thread->SelectedFolder(), here.get());
  std::lock_guard<std::mutex> l(again->Lock);
  EXPECT_EQ(again->Selected, std::vector<std::int32_t>{0});
}

// ---- Exact counts

// Server flags of the eight messages of the mixed folders, by UID, and the
// same as local flags.
const std::vector<std::pair<std::string, std::uint32_t>> kMixed = {
    {"\\Seen", mmflag::Read},
    {"\\Deleted", mmflag::Deleted},
    {"\\Deleted \\Seen", mmflag::Deleted | mmflag::Read},
    {"", 0},
    {"\\Draft", mmflag::Parked},
    {"\\Draft \\Deleted", mmflag::Parked | mmflag::Deleted},
    {"\\Seen \\Draft", mmflag::Read | mmflag::Parked},
    {"\\Deleted \\Draft \\Seen", mmflag::Deleted | mmflag::Parked | mmflag::Read},
};

TEST_F(ImapSelectDovecot, CountersOfMixedFlagsAgreeWithDoveadmSearchAndTheOutboxCountsItsDrafts) {
  Start();
  TTempDir dir("imapcounts");
  for (const char *box : {"INBOX.mixed", "INBOX.out"}) {
    ASSERT_TRUE(Doveadm({"mailbox", "create", box}));
    ASSERT_TRUE(Save(box, static_cast<int>(kMixed.size())));
    for (std::size_t i = 0; i < kMixed.size(); ++i) {
      if (!kMixed[i].first.empty()) {
        ASSERT_TRUE(Doveadm({"flags", "add", kMixed[i].first, "mailbox", box, "uid", std::to_string(i + 1)}));
      }
    }
  }
  auto mixed = ServerFolder("INBOX.mixed", u"mixed");
  auto out = ServerFolder("INBOX.out", u"Outbox");
  ASSERT_EQ(out->GetFolderType(), fldtOutbox);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> local;
  for (std::size_t i = 0; i < kMixed.size(); ++i) local.push_back({static_cast<std::uint32_t>(i + 1), kMixed[i].second});
  TLocalBase mixedBase(mixed.get(), dir.Path(), local), outBase(out.get(), dir.Path(), local);
  TPostedMessages posted;
  {
    TConnection conn(Dovecot->Port);
    ASSERT_TRUE(conn.Run(new TImapFolderCounterSearchTask(nullptr, mixed.get()))) << conn.Trace();
    ASSERT_TRUE(conn.Run(new TImapFolderCounterSearchTask(nullptr, out.get()))) << conn.Trace();
    const std::string trace = conn.Trace();
    for (const char *cmd : {" UID SEARCH 1:* DELETED\r\n", " UID SEARCH 1:* UNSEEN\r\n"})
      EXPECT_EQ(Occurrences(trace, cmd), 2u) << cmd << trace;
    EXPECT_EQ(Occurrences(trace, " UID SEARCH 1:* DRAFT\r\n"), 1u) << trace;
    // The local flags agree: no flag listing.
    EXPECT_FALSE(Has(trace, " UID FETCH 1:* (UID FLAGS)")) << trace;
  }
  for (auto [F, box] : {std::pair{mixed.get(), "INBOX.mixed"}, std::pair{out.get(), "INBOX.out"}}) {
    SCOPED_TRACE(box);
    const int unseen = SearchCount(box, {"unseen"}), unreadLive = SearchCount(box, {"unseen", "undeleted"}),
              live = SearchCount(box, {"undeleted"}), deleted = SearchCount(box, {"deleted"});
    ASSERT_EQ(unseen, 4);  // the oracle itself, before it judges us
    std::lock_guard<TPellamCriticalSection> g(FolderLock());
    EXPECT_TRUE(F->GetBool(imtv::SearchUnseenValid));
    EXPECT_EQ(F->GetInt(imtv::SearchUnseenAll), unseen);
    EXPECT_EQ(F->GetInt(imtv::SearchDeletedAll), deleted);
    EXPECT_EQ(F->GetInt(imtv::SearchDeletedUnseen), unseen - unreadLive);
    EXPECT_EQ(F->Unread(), unreadLive);
    // The EXISTS of the SELECT is the base of the total.
    EXPECT_EQ(F->Total(), live);
    EXPECT_TRUE(F->Scanned());
    EXPECT_EQ(posted.Count(WM_IMAP_FOLDER_COUNTERS_CHANGED, F), 1);
  }
  EXPECT_EQ(out->_Parked(), SearchCount("INBOX.out", {"draft", "undeleted"}));
  EXPECT_EQ(out->_Parked(), 2);
  EXPECT_EQ(mixed->_Parked(), 0);
}

// Local flags that disagree with the server make the task fetch every flag:
// the local copy then follows the server, a local UID the server does not
// know is marked deleted and gone, and of a UID held twice the first record
// stays while the second is marked deleted and gone.
TEST_F(ImapSelectDovecot, DisagreeingFlagsAreFetchedAndUnknownOrDuplicateUidsMarkedGone) {
  Start();
  TTempDir dir("imapcounts");
  ASSERT_TRUE(Doveadm({"mailbox", "create", "INBOX.f"}));
  ASSERT_TRUE(Save("INBOX.f", 3));
  ASSERT_TRUE(Doveadm({"flags", "add", "\\Seen", "mailbox", "INBOX.f", "uid", "1"}));
  ASSERT_TRUE(Doveadm({"flags", "add", "\\Deleted", "mailbox", "INBOX.f", "uid", "3"}));
  auto F = ServerFolder("INBOX.f");
  // Records: 1 (thinks unread), 2, 2 again, 3 (thinks not deleted), 99 (not on the server).
  TLocalBase base(F.get(), dir.Path(), {{1, 0}, {2, 0}, {2, 0}, {3, 0}, {99, 0}});
  {
    TConnection conn(Dovecot->Port);
    ASSERT_TRUE(conn.Run(new TImapFolderCounterSearchTask(nullptr, F.get()))) << conn.Trace();
    const std::string trace = conn.Trace();
    EXPECT_EQ(Occurrences(trace, " UID FETCH 1:* (UID FLAGS)\r\n"), 1u) << trace;
    EXPECT_LT(trace.find(" UID SEARCH 1:* UNSEEN"), trace.find(" UID FETCH 1:* (UID FLAGS)")) << trace;
  }
  EXPECT_EQ(base.Flags(0) & (mmflag::Read | kImapGoneMark), mmflag::Read);
  EXPECT_EQ(base.Flags(1) & kImapGoneMark, 0u);
  EXPECT_EQ(base.Flags(2) & kImapGoneMark, kImapGoneMark);
  EXPECT_EQ(base.Flags(3) & (mmflag::Deleted | kImapGoneFlag), mmflag::Deleted);
  EXPECT_EQ(base.Flags(4) & kImapGoneMark, kImapGoneMark);
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  EXPECT_EQ(F->Unread(), 1);
  EXPECT_EQ(F->Total(), 2);
}

// ---- The counter search within the account's queue

const std::string kSearchFinished = "------ TImapFolderCounterSearchTask finished";

// A STATUS task for three folders, one of them selected on its connection
// (the server has no UNSELECT, so it stays selected there): two STATUS go
// out, and the account's queue runs a precise count of the selected one.
TEST_F(ImapSelectDovecot, AStatusTaskHandsTheSelectedFolderToACounterSearch) {
  Start({"basic"});
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(Doveadm({"mailbox", "create", "INBOX.f" + std::to_string(i)}));
  ASSERT_TRUE(Save("INBOX.f1", 2));
  ASSERT_TRUE(Doveadm({"flags", "add", "\\Seen", "mailbox", "INBOX.f1", "uid", "2"}));
  TQueueAccount acc(Dovecot->Port);
  acc.User.IsTestUser = true;  // no timed refresh of every folder
  TMailFolder *f[3];
  for (int i = 0; i < 3; ++i) f[i] = acc.AddFolder("INBOX.f" + std::to_string(i + 1), u"f" + Utf8ToUtf16(std::to_string(i + 1)));
  auto *status = new TImapFoldersCounterStatusTaskNormal(nullptr, f[0]);
  for (int i = 1; i < 3; ++i) {
    auto *other = new TImapFoldersCounterStatusTaskNormal(nullptr, f[i]);
    ASSERT_TRUE(status->JoinFolders(*other, 5));
    other->FinishAndRelease();
  }
  auto task = acc.MakeTask();
  auto seen = std::make_shared<TSelectSeen>();
  Add(*task, new TProbeSelectTask(f[0], seen));
  Add(*task, status);
  task->GetOnline();
  const std::string statusDone = "------ TImapFoldersCounterStatusTaskNormal finished";
  ASSERT_TRUE(WaitUntil([&] {
    const std::string t = acc.Trace();
    return Has(t, statusDone) && t.find(kSearchFinished, t.find(statusDone)) != std::string::npos;
  }, 30000)) << acc.Trace();
  const std::string trace = acc.Trace();
  const std::string statusBegin = "------ TImapFoldersCounterStatusTaskNormal started";
  const std::size_t b = trace.find(statusBegin), e = trace.find(statusDone);
  ASSERT_LT(b, e) << trace;
  const std::string mine = trace.substr(b, e - b);
  EXPECT_FALSE(Has(mine, "STATUS \"INBOX.f1\"")) << mine;
  EXPECT_TRUE(Has(mine, "STATUS \"INBOX.f2\"")) << mine;
  EXPECT_TRUE(Has(mine, "STATUS \"INBOX.f3\"")) << mine;
  // The count runs on the folder as it is selected: no second SELECT.
  EXPECT_EQ(Occurrences(trace, " SELECT \"INBOX.f1\""), 1u) << trace;
  EXPECT_NE(trace.find(" UID SEARCH 1:* DELETED", e), std::string::npos) << trace;
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  EXPECT_EQ(f[0]->Unread(), 1);
  EXPECT_EQ(f[0]->Total(), 2);
}

// The selected folder under IDLE: three messages saved by another client
// raise EXISTS, which queues a counter search and asks for an idle rescan
// (not the first count of the folder, so expunged messages are not checked).
TEST_F(ImapSelectDovecot, NewMessagesDuringIdleQueueACounterSearchAndARescan) {
  Start();
  ASSERT_TRUE(Doveadm({"mailbox", "create", "INBOX.f"}));
  ASSERT_TRUE(Save("INBOX.f", 2));
  TQueueAccount acc(Dovecot->Port);
  acc.User.IsTestUser = true;  // no timed refresh of every folder
  TMailFolder *F = acc.AddFolder("INBOX.f", u"f");
  std::mutex lock;
  std::vector<std::pair<TMailFolder *, bool>> rescans;
  auto prevHook = ImapFolderResponseHooks().CreateIdleRescanTask;
  ImapFolderResponseHooks().CreateIdleRescanTask = [&](TMailFolder *AF, bool ADont) -> TImapCmdTask * {
    std::lock_guard<std::mutex> l(lock);
    rescans.emplace_back(AF, ADont);
    return nullptr;
  };
  {
    auto task = acc.MakeTask(200);
    Add(*task, new TImapFolderCounterSearchTask(nullptr, F));
    task->GetOnline();
    ASSERT_TRUE(WaitUntil([&] { return Has(acc.Trace(), " S: + "); }, 30000)) << acc.Trace();
    {
      std::lock_guard<TPellamCriticalSection> g(FolderLock());
      EXPECT_EQ(F->Total(), 2);
    }
    {
      std::lock_guard<std::mutex> l(lock);
      rescans.clear();
    }
    ASSERT_TRUE(Save("INBOX.f", 3));
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard<TPellamCriticalSection> g(FolderLock());
      return F->Total() == 5;
    }, 20000)) << acc.Trace();
    const std::string trace = acc.Trace();
    EXPECT_TRUE(Has(trace, " S: * 5 EXISTS")) << trace;
    EXPECT_GT(trace.rfind(" UID SEARCH 1:* DELETED"), trace.find(" S: * 5 EXISTS")) << trace;
    EXPECT_EQ(Occurrences(trace, " SELECT \"INBOX.f\""), 1u) << trace;
  }
  ImapFolderResponseHooks().CreateIdleRescanTask = prevHook;
  ASSERT_FALSE(rescans.empty());
  for (auto &[AF, dont] : rescans) {
    EXPECT_EQ(AF, F);
    EXPECT_TRUE(dont);
  }
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  EXPECT_EQ(F->Unread(), 5);
}

// The selected folder under IDLE: its unread and total counts follow at
// once a message read here, flags another client sets or clears, and an
// arrival, each time as the server counts them.
TEST_F(ImapSelectDovecot, CountsFollowReadsPushedFlagsAndArrivalsAtOnce) {
  Start();
  ASSERT_TRUE(Doveadm({"mailbox", "create", "INBOX.f"}));
  ASSERT_TRUE(Save("INBOX.f", 4));
  TQueueAccount acc(Dovecot->Port);
  acc.User.IsTestUser = true;  // no timed refresh of every folder
  TMailFolder *F = acc.AddFolder("INBOX.f", u"f");
  TLocalBase base(F, acc.Dir.Path(), {{1, 0}, {2, 0}, {3, 0}, {4, 0}});
  auto counts = [&] {
    std::lock_guard<TPellamCriticalSection> g(FolderLock());
    return std::make_pair(F->Unread(), F->Total());
  };
  auto task = acc.MakeTask(200);
  Add(*task, new TImapFolderCounterSearchTask(nullptr, F));
  task->GetOnline();
  ASSERT_TRUE(WaitUntil([&] { return counts() == std::make_pair(4, 4); }, 30000)) << acc.Trace();
  struct TStep {
    const char *Name;
    std::function<void()> Act;
    std::int32_t Unread, Total;
  };
  const TStep steps[] = {
      {"two read by another client",
       [&] { ASSERT_TRUE(Doveadm({"flags", "add", "\\Seen", "mailbox", "INBOX.f", "uid", "1:2"})); }, 2, 4},
      {"one read here",
       [&] {
         auto t = TImapSetFlagsTask::CreateImapSetFlagsTask(nullptr, 0, 0, 0, mmflag::Read, F);
         t->AddMsg(base.Idx[2], 3);
         ASSERT_TRUE(Add(*task, t.release()));
       },
       1, 4},
      {"one made unread again by another client",
       [&] { ASSERT_TRUE(Doveadm({"flags", "remove", "\\Seen", "mailbox", "INBOX.f", "uid", "1"})); }, 2, 4},
      {"one deleted by another client",
       [&] { ASSERT_TRUE(Doveadm({"flags", "add", "\\Deleted", "mailbox", "INBOX.f", "uid", "4"})); }, 1, 3},
      {"one arrival", [&] { ASSERT_TRUE(Save("INBOX.f", 1)); }, 2, 4},
  };
  for (const TStep &s : steps) {
    SCOPED_TRACE(s.Name);
    s.Act();
    EXPECT_TRUE(WaitUntil([&] { return counts() == std::make_pair(s.Unread, s.Total); }, 30000))
        << counts().first << " unread of " << counts().second << "\n" << acc.Trace();
  }
  EXPECT_EQ(base.Flags(2) & mmflag::Read, mmflag::Read);
  EXPECT_EQ(base.Flags(0) & mmflag::Read, 0u);
}

// Under IDLE, before any FETCH told the sequence numbers: an EXPUNGE by
// another client cannot be placed, so instead of marking a record it asks
// for a counter search; that finds the local flags disagreeing, lists every
// flag, and only then is the expunged message's record marked gone.
TEST_F(ImapSelectDovecot, AnExpungeBeforeAnyFetchIsLeftToACounterSearchThatMarksItGone) {
  Start();
  ASSERT_TRUE(Doveadm({"mailbox", "create", "INBOX.f"}));
  ASSERT_TRUE(Save("INBOX.f", 3));
  TQueueAccount acc(Dovecot->Port);
  acc.User.IsTestUser = true;  // no timed refresh of every folder
  TMailFolder *F = acc.AddFolder("INBOX.f", u"f");
  TLocalBase base(F, acc.Dir.Path(), {{1, 0}, {2, 0}, {3, 0}});
  auto task = acc.MakeTask(200);
  Add(*task, new TImapFolderCounterSearchTask(nullptr, F));
  task->GetOnline();
  ASSERT_TRUE(WaitUntil([&] { return Has(acc.Trace(), " S: + "); }, 30000)) << acc.Trace();
  const std::size_t searches = Occurrences(acc.Trace(), " UID SEARCH 1:* DELETED");
  ASSERT_TRUE(Doveadm({"expunge", "mailbox", "INBOX.f", "uid", "2"}));
  ASSERT_TRUE(WaitUntil([&] { return Has(acc.Trace(), " UID FETCH 1:* (UID FLAGS)"); }, 20000)) << acc.Trace();
  const std::string trace = acc.Trace();
  EXPECT_LT(trace.find(" S: * 2 EXPUNGE"), trace.find(" UID FETCH 1:* (UID FLAGS)")) << trace;
  EXPECT_GT(Occurrences(trace, " UID SEARCH 1:* DELETED"), searches) << trace;
  ASSERT_TRUE(WaitUntil([&] { return (base.Flags(1) & kImapGoneMark) == kImapGoneMark; }, 20000)) << acc.Trace();
  EXPECT_EQ(base.Flags(0) & kImapGoneFlag, 0u);
  EXPECT_EQ(base.Flags(2) & kImapGoneFlag, 0u);
}

// An account whose Inbox is the server's INBOX keeps it selected by a
// counter search once the connection has nothing else to do; an account
// made to try settings does not.
TEST_F(ImapSelectDovecot, AnIdleConnectionSelectsTheInboxUnlessTheAccountIsATest) {
  Start();
  ASSERT_TRUE(Save("INBOX", 1));
  for (bool test : {false, true}) {
    SCOPED_TRACE(test ? "test account" : "account");
    TQueueAccount acc(Dovecot->Port);
    acc.User.IsTestUser = test;
    acc.User.Inbox = acc.AddFolder("INBOX", u"Inbox");
    auto task = acc.MakeTask();
    task->GetOnline();
    if (!test) {
      ASSERT_TRUE(WaitUntil([&] { return Has(acc.Trace(), kSearchFinished); }, 30000)) << acc.Trace();
      // The search that selected it: the queue's later work (a refresh that
      // unselects for a STATUS, the next search) may follow at once.
      const std::string trace = acc.Trace();
      EXPECT_EQ(Occurrences(trace.substr(0, trace.find(kSearchFinished)), " SELECT \"INBOX\""), 1u) << trace;
      std::lock_guard<TPellamCriticalSection> g(FolderLock());
      EXPECT_EQ(acc.User.Inbox->Total(), 1);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return Has(acc.Trace(), "------ TImapLoginTask finished"); }, 30000)) << acc.Trace();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_FALSE(Has(acc.Trace(), " SELECT ")) << acc.Trace();
    }
  }
}

// Going online checks the subscriptions once per program run when the
// account asks for it.
TEST_F(ImapSelectDovecot, GoingOnlineChecksTheSubscriptionsOncePerRun) {
  Start();
  TQueueAccount acc(Dovecot->Port);
  acc.User.SetBool(accv::ImapCheckSubscriptions, true);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto task = acc.MakeTask();
    task->GetOnline();
    ASSERT_TRUE(WaitUntil([&] { return Has(acc.Trace(), "------ TImapLoginTask finished"); }, 30000)) << acc.Trace();
    if (round == 0) {
      ASSERT_TRUE(WaitUntil([&] { return Has(acc.Trace(), " LSUB \"\" \"*\""); }, 20000)) << acc.Trace();
      EXPECT_TRUE(acc.User.fImapAutoSubscriptionCheckedThisSession);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_FALSE(Has(acc.Trace(), " LSUB ")) << acc.Trace();
    }
    task.reset();
    std::filesystem::remove(acc.Dir / "IMAP_1.log");
  }
}

// ---- Without a server

TEST(ImapCounterSearch, CommonUidsOfTwoSortedLists) {
  struct TCase {
    std::vector<std::uint32_t> A, B;
    std::int32_t Common;
  } cases[] = {{{}, {1, 2}, 0}, {{1, 3, 5}, {2, 3, 4, 5}, 2}, {{7}, {7}, 1}, {{1, 2, 3}, {4, 5}, 0}};
  for (const TCase &c : cases) EXPECT_EQ(CountCommonUIDs(c.A, c.B), c.Common);
}

// In the queue (a server that never greets keeps every task there): the
// INBOX's count comes first, and a second request for a queued folder is
// absorbed by the queued one.
TEST(ImapCounterSearch, TheInboxFirstAndOneQueuedSearchPerFolder) {
  TScriptPeer peer("SLEEP 5\n");
  ASSERT_NE(peer.Port, 0);
  TQueueAccount acc(peer.Port);
  TMailFolder *inbox = acc.AddFolder("INBOX", u"Inbox"), *other = acc.AddFolder("INBOX.x", u"x");
  auto task = acc.MakeTask();
  task->GetOnline();
  for (TMailFolder *F : {other, inbox, other, inbox}) Add(*task, new TImapFolderCounterSearchTask(nullptr, F));
  std::vector<std::pair<TMailFolder *, std::int32_t>> queued;
  for (TImapCmdTask *t : task->QueueThread()->QueuedTasks()) {
    auto *s = dynamic_cast<TImapFolderCounterSearchTask *>(t);
    ASSERT_NE(s, nullptr);
    queued.emplace_back(s->Folder(), s->Priority());
    EXPECT_EQ(s->Caption(), GetLngString(3363));
    EXPECT_TRUE(s->IsFolderInfoCommand());
  }
  EXPECT_EQ(queued, (std::vector<std::pair<TMailFolder *, std::int32_t>>{{inbox, 38}, {other, 9}}));
}

}  // namespace
