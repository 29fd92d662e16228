/*
 * Checks how the new messages of an IMAP folder reach the incoming filters and how the folder's
 * mark, the highest UID filtered, moves with them. The first group of tests lists a mailbox on a
 * Dovecot server and installs a filter whose action writes what it was handed into one shared
 * record. The filters run on another thread, so these tests poll the mark and take the record once
 * it has arrived. The second group needs no server: it calls the mark and reservation functions
 * directly, runs a filter thread by hand or counts queued tasks. Reservations outlive a test's
 * folders, so a test that leaves one open drops it at its end.
 */
#include "imap/imap_filter_tasks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "filters/engine/msg_source_ops.h"
#include "filters/engine/text_conditions.h"
#include "filters/rules/filter_actions.h"
#include "filters/rules/filter_runs.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/filter_storage.h"
#include "foundation/event_waiter.h"
#include "foundation/text_utils.h"
#include "imap/imap_folder_test_support.h"
#include "imap/imap_sync.h"
#include "model/account_filters.h"
#include "model/message_record.h"
#include "msgbase/unix_msg_base.h"

namespace {

using namespace imap_folder_test;
using namespace imap_test;

// What the filters were handed: each message's server UID with its base
// flags at that moment, and whether the run was on the test's own thread.
struct TFiltered {
  // Guards Flags, which the filter thread fills while the test thread may be taking it.
  std::mutex Lock;
  std::map<std::uint32_t, std::uint32_t> Flags;
  bool OnCallerThread = false;
  std::thread::id Caller;
  // Hands over the record and leaves it empty, so a second call shows just what was filtered since
  // the first.
  std::map<std::uint32_t, std::uint32_t> Take() {
    std::lock_guard<std::mutex> l(Lock);
    return std::exchange(Flags, {});
  }
};
TFiltered gFiltered;

// The filter action of these tests: it changes nothing on the message and notes the state in which
// the filters received it.
class TRecordAction : public TFilterAction {
public:
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) override {
    auto *src = dynamic_cast<TBaseMsgSource *>(AMsg);
    if (!src || !src->Msg()) return;
    std::lock_guard<std::mutex> l(gFiltered.Lock);
    // Keyed by UID, so a message filtered twice keeps one entry with its latest flags; the size of
    // the map counts distinct messages, not runs.
    gFiltered.Flags[src->Msg()->ServerDwordUID()] = src->Msg()->BaseFlags();
    if (std::this_thread::get_id() == gFiltered.Caller) gFiltered.OnCallerThread = true;
  }
  std::u16string GetMenuTextW() override { return u"Record"; }
  // The hash must be that of the name used at registration, and the filter texts below name the
  // action by the same word.
  std::uint32_t ID() override { return FilterNameHash(u"TestRecord"); }
  std::u16string IDName() override { return u"TestRecord"; }
};

enum TNeed { NeedNothing, NeedHeader, NeedBody };

// Builds the text of a one-condition group. NeedNothing has no condition of its own and would give
// a body condition here, so the caller leaves the call out for it.
std::u16string ConditionText(TNeed N) {
  TMsgComplexFilter group;
  std::unique_ptr<TMsgTextFilter> c;
  if (N == NeedHeader) c = std::make_unique<TMsgHeaderFilter>();
  else c = std::make_unique<TMsgBodyFilter>();
  c->SetSearchType(tfsContain);
  // Every test message matches: its header names example.org, its body says "Body".
  c->SetMatchTextW(N == NeedHeader ? u"example.org" : u"Body");
  group.Add(std::move(c));
  return group.GetText();
}

class ImapFilterDovecot : public ImapFolderListDovecot {
public:
  void SetUp() override {
    ImapFolderListDovecot::SetUp();
    // A skipped or failed base setup leaves no server to work with, so nothing further is
    // installed.
    if (IsSkipped() || HasFatalFailure()) return;
    InstallFilterRunHooks();
    RegisterFilterActionClass(FilterNameHash(u"TestRecord"), [] { return std::make_unique<TRecordAction>(); });
    InitEventWaiter();
    StartEventWaiter();
    gFiltered.Caller = std::this_thread::get_id();
    gFiltered.OnCallerThread = false;
    // The record is global and may still hold entries of an earlier test.
    gFiltered.Take();
  }
  void TearDown() override {
    // User is still null when the setup was skipped. The filters are unloaded while the account
    // exists, and the event waiter goes last because it frees the filter threads that have ended.
    if (User) AccountFilters(*User).UnloadSorting();
    ImapFolderListDovecot::TearDown();
    FreeEventWaiter();
  }
  // Puts the messages on the server only; the local base learns of them at the first List. The
  // tests count on the UIDs running from 1 to Messages.
  void StartFilter(int Messages) {
    Start({"slash"});
    UseProgramOnlineTasks();
    Inbox = MakeInbox();
    ASSERT_NE(Inbox, nullptr);
    Task = static_cast<TImapConnectionCentreMailTask *>(User->GetOnlineTask());
    ASSERT_NE(Task, nullptr);
    for (int i = 1; i <= Messages; ++i) {
      const std::string n = std::to_string(i);
      const std::string text = "From: <s" + n + "@example.org>\r\nSubject: Note " + n + "\r\nMessage-ID: <f" + n +
                               "@example.org>\r\n\r\nBody " + n + "\r\n";
      ASSERT_TRUE(Dovecot->Doveadm({"save", "-u", "tester", "-m", "INBOX"}, nullptr, text));
    }
    AccountFilters(*User).CreateFilterDB(Utf8ToUtf16(fDir + "/work-filters.ERB"));
  }
  // An incoming filter whose condition needs ANeed of the message.
  void AddIncomingFilter(TNeed ANeed) {
    TFilterStorage *store = AccountFilterStore(*User);
    ASSERT_NE(store, nullptr);
    std::u16string text = u"beginFilter\r\nName: record\r\n";
    // The condition has a text form of its own, so it is escaped before it becomes the value of
    // one line of the filter's text.
    if (ANeed != NeedNothing) text += u"Filter: " + EscapeSpecialW(ConditionText(ANeed)) + u"\r\n";
    text += u"TestRecord\r\nIsActive\r\nendFilter";
    TMessageFilter f(User);
    int pos = 1;
    f.SetText(text, pos);
    // The set must be given the object the store returns: f is a local carrier of the text and is
    // gone when this function ends.
    auto *own = dynamic_cast<TMessageFilter *>(store->UpdateItem(&f));
    ASSERT_NE(own, nullptr);
    TMsgFilterList *set = store->GetFilterSet(kFilterKindIncoming);
    ASSERT_NE(set, nullptr);
    set->AddFilter(own);
    store->UpdateItem(set);
  }
  // Runs the listing to its end. The filter run it sets off may still be going when this returns,
  // so callers wait for the mark.
  void List() { RunToEnd(*Task, new TImapDownloadFolderContentsUserInterfaceRescan_Task(nullptr, Inbox)); }
  std::uint32_t Mark() { return Inbox->GetDword(kImapLastFilteredUID); }
  std::map<std::uint32_t, std::uint32_t> LocalFlags() {
    std::map<std::uint32_t, std::uint32_t> r;
    TUnixMsgBase MB(Inbox);
    if (!MB.BeginRead()) return r;
    for (const auto &[uid, idx] : MB.GetMsgServerIDHash(0)) r[uid] = MB.GetMsgFlags(idx);
    MB.EndRead();
    return r;
  }
  // Sets the flag in the local base alone. The second argument holds the flags to set, the third
  // those to clear.
  void MarkLocallyDeleted(std::uint32_t AUID) {
    TUnixMsgBase MB(Inbox);
    ASSERT_TRUE(MB.BeginWrite());
    const auto ids = MB.GetMsgServerIDHash(0);
    ASSERT_EQ(ids.count(AUID), 1u);
    MB.SetMsgFlagsLocalBaseEx(ids.at(AUID), mmflag::Deleted, 0);
    MB.EndWrite();
  }

  TMailFolder *Inbox = nullptr;
  TImapConnectionCentreMailTask *Task = nullptr;

private:
};

// The filters need nothing, the header or the body: the task fetches what
// they need of the remote messages, and they run on the filter thread.
void ExpectFilteredWithWhatTheyNeed(ImapFilterDovecot &T, TNeed ANeed) {
  T.StartFilter(6);
  T.AddIncomingFilter(ANeed);
  T.List();
  // UIDs 1 to 6 are new, so a mark of 6 says the run got through the whole range and the record
  // can be taken.
  ASSERT_TRUE(WaitUntil([&] { return T.Mark() == 6; })) << T.Mark();
  const auto filtered = gFiltered.Take();
  ASSERT_EQ(filtered.size(), 6u);
  for (const auto &[uid, flags] : filtered) {
    SCOPED_TRACE(uid);
    // The mask keeps the bits that tell how much of the message is local, so that other flags
    // cannot disturb the comparison.
    switch (ANeed) {
      case NeedNothing: EXPECT_EQ(flags & 0x430000u, mmflag::Remote); break;
      case NeedHeader: EXPECT_EQ(flags & 0x430000u, 0x400000u); break;  // the header alone is local
      case NeedBody: EXPECT_EQ(flags & 0x430000u, 0u); break;          // wholly local
    }
  }
  EXPECT_EQ(T.LocalFlags().size(), 6u);
  EXPECT_FALSE(gFiltered.OnCallerThread);
}

TEST_F(ImapFilterDovecot, FiltersNeedingNothingRunOnTheRecordsAsListed) { ExpectFilteredWithWhatTheyNeed(*this, NeedNothing); }
TEST_F(ImapFilterDovecot, HeaderFiltersFetchTheHeadersOfRemoteMessages) { ExpectFilteredWithWhatTheyNeed(*this, NeedHeader); }
TEST_F(ImapFilterDovecot, BodyFiltersFetchWholeMessages) { ExpectFilteredWithWhatTheyNeed(*this, NeedBody); }

TEST_F(ImapFilterDovecot, OnlyUidsAboveTheMarkAreFilteredAndDeletedMessagesAreSkipped) {
  StartFilter(6);
  AddIncomingFilter(NeedNothing);
  // Makes UIDs 1 to 3 count as filtered, which leaves 4 to 6 for the next run.
  Inbox->SetDword(kImapLastFilteredUID, 3);
  // The account's option stops every run.
  TAccountSettings(*User).Set_ImapIgnoreFilters(true);
  List();
  ASSERT_EQ(LocalFlags().size(), 6u);
  // Nothing signals that a run did not take place, so the test allows one some time to show
  // itself. The mark must stay at 3, or 4 to 6 would be passed over once the option is off again.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Mark(), 3u);
  EXPECT_TRUE(gFiltered.Take().empty());

  TAccountSettings(*User).Set_ImapIgnoreFilters(false);
  MarkLocallyDeleted(5);
  List();
  // The mark reaches 6 although 5 is skipped: a deleted message does not hold it back. The record
  // then holds 4 and 6, in ascending order because it is a map.
  ASSERT_TRUE(WaitUntil([&] { return Mark() == 6; })) << Mark();
  const auto filtered = gFiltered.Take();
  std::vector<std::uint32_t> uids;
  for (const auto &[uid, flags] : filtered) uids.push_back(uid);
  EXPECT_EQ(uids, (std::vector<std::uint32_t>{4, 6}));
  // Nothing new: no second run.
  List();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(gFiltered.Take().empty());
}

// The store exists but has no filter. The mark is read without waiting, because the listing itself
// sets it and no thread is involved.
TEST_F(ImapFilterDovecot, WithoutIncomingFiltersTheMarkMovesAtOnce) {
  StartFilter(4);
  List();
  EXPECT_EQ(Mark(), 4u);
  EXPECT_TRUE(gFiltered.Take().empty());
}

class ImapFilterMark : public AccountFixture {
public:
  void SetUp() override {
    AccountFixture::SetUp();
    InstallFilterRunHooks();
    RegisterFilterActionClass(FilterNameHash(u"TestRecord"), [] { return std::make_unique<TRecordAction>(); });
    User = AddWithDir(u"Work", uptIMAP);
    F = FindDBImapFolder(*User, u"INBOX", u"INBOX", true, User->Folders);
    G = FindDBImapFolder(*User, u"Lists", u"Lists", true, User->Folders);
    ASSERT_TRUE(F && G);
  }
  void TearDown() override {
    // A filter thread started here frees itself: it must have ended before
    // its folders and the process's statics go.
    EXPECT_TRUE(WaitForImapFilterThreads(30000));
    AccountFilters(*User).UnloadSorting();
    AccountFixture::TearDown();
  }
  TUser *User = nullptr;
  TMailFolder *F = nullptr, *G = nullptr;
};

// The answer tells a caller where its range begins: it filters from the answer plus 1 up to the
// UID it proposed, and has nothing to do when the two are equal.
TEST_F(ImapFilterMark, ARangeIsReservedUntilItsRunRecordsItsMark) {
  F->SetDword(kImapLastFilteredUID, 100);
  EXPECT_EQ(GetLastFilteredUID(F, 105), 100u);  // 101-105 reserved
  EXPECT_EQ(GetLastFilteredUID(F, 105), 105u);  // a second listing meanwhile finds them taken
  EXPECT_EQ(GetLastFilteredUID(F, 107), 105u);  // 106-107 reserved
  SetLastFilteredUID(F, 105);                   // the first run ends: the later reservation stays
  EXPECT_EQ(F->GetDword(kImapLastFilteredUID), 105u);
  // The mark is 105 now, but the open reservation up to 107 still decides the answer.
  EXPECT_EQ(GetLastFilteredUID(F, 107), 107u);
  SetLastFilteredUID(F, 107);
  EXPECT_EQ(GetLastFilteredUID(F, 107), 107u);
  // The mark never goes down.
  SetLastFilteredUID(F, 50);
  EXPECT_EQ(F->GetDword(kImapLastFilteredUID), 107u);
}

TEST_F(ImapFilterMark, AThreadThatMissedMessagesRecordsOnlyBelowTheFirstMissedOne) {
  F->SetDword(kImapLastFilteredUID, 100);
  // Reserves 101 to 105 by hand, as the start of a filter run would.
  ASSERT_EQ(GetLastFilteredUID(F, 105), 100u);
  auto *T = new TImapFilterThread({kFilterKindIncoming}, true);
  std::vector<TMailMessage *> msgs;
  // 103 is left out: it plays the message that could not be fetched.
  for (std::uint32_t uid : {101u, 102u, 104u, 105u}) {
    auto *M = new TMailMessage();
    M->Folder = F;
    M->SetServerDwordUID(false, uid);
    msgs.push_back(M);
  }
  T->AddMessages(msgs);  // the thread holds the records from here on
  T->SetFirstMissedUID(F, 103);
  // Without the end marker the thread would go on waiting for more messages.
  T->AddMessage(nullptr);
  T->Start();  // no event waiter here: the thread frees itself
  // 104 and 105 were handed over too, yet the mark stops at 102, just below the missed 103. The
  // test polls the folder and not T, which may already be freed.
  ASSERT_TRUE(WaitUntil([&] { return F->GetDword(kImapLastFilteredUID) == 102; }));
  // The reservation went with the run, so the next listing retries 103 on.
  EXPECT_EQ(GetLastFilteredUID(F, 105), 102u);
  // The table outlives the folder: the reservation just made goes with it.
  SetLastFilteredUID(F, 0, true);
}

TEST_F(ImapFilterMark, ARunIsQueuedOnlyWhenIncomingFiltersProcessTheFolder) {
  auto online = std::make_unique<TImapConnectionCentreMailTask>(User);
  TImapConnectionCentreMailTask *task = online.get();
  // The account owns the task from here on; the plain pointer is kept to count its queued
  // requests.
  User->OnlineTask = std::move(online);
  AccountFilters(*User).CreateFilterDB(Utf8ToUtf16(fDir + "/mark-filters.ERB"));
  TFilterStorage *store = AccountFilterStore(*User);
  ASSERT_NE(store, nullptr);
  TMessageFilter f(User);
  int pos = 1;
  f.SetText(u"beginFilter\r\nName: inbox only\r\nTestRecord\r\nIsActive\r\nendFilter", pos);
  auto *own = dynamic_cast<TMessageFilter *>(store->UpdateItem(&f));
  ASSERT_NE(own, nullptr);
  // Limits the filter to F, so that G is a folder without any filter to run.
  own->SetSourceFolders(1, {F});
  store->GetFilterSet(kFilterKindIncoming)->AddFilter(own);

  F->SetDword(kImapLastFilteredUID, 100);
  G->SetDword(kImapLastFilteredUID, 100);
  StartImapFolderFilterRun(User, F, 105);
  EXPECT_EQ(task->PendingRequestCount(), 1u);  // one filter task for 101-105
  // The reservation already reaches 105, so the second call finds no UID left and queues nothing.
  StartImapFolderFilterRun(User, F, 105);
  EXPECT_EQ(task->PendingRequestCount(), 1u);
  EXPECT_EQ(F->GetDword(kImapLastFilteredUID), 100u);
  // The filters do not process the other folder: its mark moves at once.
  StartImapFolderFilterRun(User, G, 105);
  EXPECT_EQ(task->PendingRequestCount(), 1u);
  EXPECT_EQ(G->GetDword(kImapLastFilteredUID), 105u);
  // The queued task is never run here, so its reservation has to be dropped by hand. UID 0 leaves
  // the mark as it is, and the last argument releases the reservation although it is higher.
  SetLastFilteredUID(F, 0, true);
}

TEST_F(ImapFilterMark, ARaisedMarkMarksTheFolderTreeForSaving) {
  // Setting up the account and its folders may have set the flag already.
  User->fFoldersModified = false;
  SetLastFilteredUID(F, 0);  // no change
  EXPECT_FALSE(User->fFoldersModified);
  SetLastFilteredUID(F, 105);
  EXPECT_TRUE(User->fFoldersModified);
  EXPECT_EQ(F->GetDword(kImapLastFilteredUID), 105u);
}

}  // namespace
