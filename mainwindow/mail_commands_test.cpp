/*
 * Drives the mail commands against fake accounts and checks which messages reach a sending task,
 * which accounts are fetched and what the user is told. The fixture replaces the services around
 * the commands: tasks meant for the Connection Centre land in Tasks, a counting protocol handler
 * fills gFetches, and hooks record the information and error texts. Tasks also feeds the
 * QueuedTasks hook, so a task that a test puts there, or that an earlier command left there,
 * counts as running and holds its messages back. The fixture does not execute the tasks; the tests
 * look at their lists.
 */
#include "mainwindow/mail_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "filters/msgactions/msgactions_test_support.h"
#include "filters/msgactions/window_fakes_test_support.h"
#include "foundation/messages.h"
#include "foundation/running_jobs.h"
#include "foundation/text_format.h"
#include "mainwindow/mail_requests.h"
#include "mainwindow/main_form.h"
#include "mainwindow/window_requests.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "net/smtp/smtp_task.h"
#include "net/tasks/connection_centre.h"
#include "platform/utf.h"

namespace {

// Counts the fetches of each account.
std::map<TUser *, int> gFetches;

// Stands in for the accounts' protocol: a fetch only raises the account's counter, so no
// connection is opened and a test can tell one fetch from two.
class TCountingHandler : public TProtocolHandler {
public:
  using TProtocolHandler::TProtocolHandler;
  TUserProtocolType ProtocolID() const override { return uptSocialNetwork; }
  void Fetch(bool) override { ++gFetches[fUser]; }
  void DispatchMail(bool) override {}
};

// An Outbox that lives on an IMAP server.
class TImapOutbox : public TMailFolder {
public:
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtIMAP; }
};

// What SetUp puts into process-wide services has to be taken out again in TearDown, because the
// installed lambdas capture this fixture and must not outlive it.
class MailCommandsTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    // The counters are keyed by account address, and an account of a later test may get an address
    // used before, so old counts must go.
    gFetches.clear();
    fSavedAdd = NetworkTaskServices().AddTaskToConnectionCentre;
    NetworkTaskServices().AddTaskToConnectionCentre = [this](TMailConnectionCentreTask *T) {
      // The raw pointer is owned by Tasks from here on; clearing Tasks frees the task and ends its
      // hold on its messages.
      Tasks.emplace_back(T);
    };
    // Goes to the front because TearDown removes the class again by erasing the first entry.
    ProtocolHandlerClasses().insert(ProtocolHandlerClasses().begin(),
                                    {uptSocialNetwork, [](TUser *U) { return std::make_unique<TCountingHandler>(U); }});
    TMailCommandHooks &h = MailCommandHooks();
    // The list is built anew on each call, so the commands also see tasks added since SetUp.
    h.QueuedTasks = [this] {
      std::vector<TMailConnectionCentreTask *> r;
      for (auto &T : Tasks) r.push_back(T.get());
      return r;
    };
    h.ShowInfo = [this](const std::u16string &T) { Infos.push_back(T); };
    h.ShowError = [this](const std::u16string &T) { Errors.push_back(T); };
    // Current and Shift are read when a command asks, so a test can change them between two
    // commands.
    h.CurrentAccount = [this] { return Current; };
    h.ShiftHeld = [this] { return Shift; };
    Desk.Install();
  }
  void TearDown() override {
    // The tasks point to accounts, so they are freed before the base fixture tears down.
    Tasks.clear();
    MailCommandHooks() = TMailCommandHooks();
    ProtocolHandlerClasses().erase(ProtocolHandlerClasses().begin());
    NetworkTaskServices().AddTaskToConnectionCentre = fSavedAdd;
    MsgActionsBaseTest::TearDown();
  }
  // An open account of the list with an Outbox (queued: messages stored in
  // it) that sends through Host when one is given.
  TUser *Account(const std::u16string &Name, const std::u16string &Host, int Queued = 0) {
    TUser *U = NewUser(Name);
    U->SetProtocolType(uptSocialNetwork);
    U->SetOKPassword(true);
    TMailFolder *box = NewTreeFolder(U, u"Outbox");
    fFiles[box] = Utf8ToUtf16(fDir + Utf16ToUtf8(Name) + "-outbox.PLB");
    // Sets U->Outbox from the folder tree; the Fill below works through that pointer, so this has
    // to come first.
    U->UpdateFolderRefs();
    if (!Host.empty()) TAccountSettings(*U).SetSmtp(Host);
    // With Queued = 2 the Outbox gets messages 100 and 101 at positions 0 and 1.
    for (int i = 0; i < Queued; ++i) Fill(U->Outbox, {static_cast<std::uint32_t>(100 + i)});
    UsersList().push_back(U);
    return U;
  }
  TSMTPConnectionCentreTask *SmtpTask(std::size_t I) {
    // Gives null both for a position past the end and for a task of another kind, so tests assert
    // on it before reading the lists.
    return I < Tasks.size() ? dynamic_cast<TSMTPConnectionCentreTask *>(Tasks[I].get()) : nullptr;
  }
  int SendTasksOf(TUser *U) {
    int n = 0;
    // The comparison yields 0 or 1, so the sum counts the sending tasks of this account only.
    for (auto &T : Tasks) n += T->FUser == U && T->IsForMailSend();
    return n;
  }

  std::vector<std::unique_ptr<TMailConnectionCentreTask>> Tasks;
  std::vector<std::u16string> Infos, Errors;
  TUser *Current = nullptr;
  bool Shift = false;
  TEditorDesk Desk;
  std::function<void(TMailConnectionCentreTask *)> fSavedAdd;
};

// Which Outbox messages can go now: each reason to hold one back, and the
// rest in Outbox order with their three lists side by side.
TEST_F(MailCommandsTest, TheOutboxScanSkipsHeldMessagesAndKeepsOutboxOrder) {
  TUser *U = Account(u"Work", u"localhost");
  Fill(U->Outbox, {1});                   // 0: goes
  Fill(U->Outbox, {2}, mmflag::Parked);   // 1: parked
  Fill(U->Outbox, {3});                   // 2: being sent by a running task
  Fill(U->Outbox, {4});                   // 3: open in an editor
  Fill(U->Outbox, {5}, mmflag::Deleted);  // 4: deleted
  Fill(U->Outbox, {6, 7});                // 5, 6: go
  // The three lists are position, message-base identifier and server identifier. Position 2 is the
  // third message, the one filled in with 3.
  Tasks.emplace_back(new TSMTPConnectionCentreTask(U, {2}, {3}, {0}, nullptr));
  Desk.Editors.push_back(std::make_unique<TRecordingEditor>());
  Desk.Editors.back()->Setup = "edit";
  Desk.Editors.back()->Folder = U->Outbox;
  Desk.Editors.back()->Index = 3;

  const TSendableOutbox s = SendableOutboxMessages(U, -1);
  // Of the positions 0 to 6, 1 is parked, 2 is in the task, 3 is in the editor and 4 is deleted,
  // which leaves 0, 5 and 6.
  EXPECT_EQ(s.Indexes, (std::vector<std::int32_t>{0, 5, 6}));
  ASSERT_EQ(s.BaseUIDs.size(), 3u);
  EXPECT_EQ(s.ServerUIDs.size(), 3u);
  EXPECT_LT(s.BaseUIDs[0], s.BaseUIDs[1]);
  // One message only; a held one gives nothing.
  EXPECT_EQ(SendableOutboxMessages(U, 5).Indexes, (std::vector<std::int32_t>{5}));
  EXPECT_TRUE(SendableOutboxMessages(U, 3).Indexes.empty());
  // A position past the end and a null account give empty lists, not an error; -1 asks for the
  // whole Outbox.
  EXPECT_TRUE(SendableOutboxMessages(U, 99).Indexes.empty());
  EXPECT_TRUE(SendableOutboxMessages(nullptr, -1).Indexes.empty());

  // A task of another account holding the same position holds nothing back here.
  TUser *Other = Account(u"Other", u"localhost");
  Tasks.emplace_back(new TSMTPConnectionCentreTask(Other, {0}, {1}, {0}, nullptr));
  // Positions are only meaningful within one Outbox, so the hold has to be matched by account as
  // well: position 0 is held for Other and still free for U.
  EXPECT_EQ(SendableOutboxMessages(U, 0).Indexes, (std::vector<std::int32_t>{0}));
}

// Every way into a sending (the menu's command, the request of the command
// line and of send-on-fetch, a window's request for one message) leaves out
// the message an editor has open and the one a running send task holds.
TEST_F(MailCommandsTest, NoPathSendsAMessageOpenInAnEditorOrAlreadyBeingSent) {
  // Each account has four messages at positions 0 to 3. The editor has 1 open and a task holds 2,
  // so a path that sends the whole queue must take 0 and 3.
  const struct {
    const char *Path;
    std::function<void(TUser *)> Send;
    std::vector<std::int32_t> Sent;
  } cases[] = {
      {"queue command", [](TUser *U) { SendUsersQueue(U, -1, 0, false); }, {0, 3}},
      {"send request", [](TUser *U) { (void)SendMailOfAccounts({U}); }, {0, 3}},
      {"window request", [](TUser *U) { WindowRequestActions().SendQueue(U); }, {0, 3}},
      {"one message: open in the editor", [](TUser *U) { WindowRequestActions().SendOne(U, 1); }, {}},
      {"one message: being sent", [](TUser *U) { WindowRequestActions().SendOne(U, 2); }, {}},
      {"one message: free", [](TUser *U) { WindowRequestActions().SendOne(U, 3); }, {3}},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Path);
    // A new account for each case, Work0, Work1 and so on, keeps the editors and tasks of earlier
    // cases from holding back its messages.
    TUser *U = Account(u"Work" + std::u16string(1, static_cast<char16_t>(u'0' + n++)), u"localhost", 4);
    Desk.Editors.push_back(std::make_unique<TRecordingEditor>());
    Desk.Editors.back()->Setup = "edit";
    Desk.Editors.back()->Folder = U->Outbox;
    Desk.Editors.back()->Index = 1;
    Tasks.emplace_back(new TSMTPConnectionCentreTask(U, {2}, {0}, {0}, nullptr));
    // The position at which a new task would land, as the collector appends.
    const std::size_t before = Tasks.size();
    c.Send(U);
    // With nothing left to send there must be no task at all, not one with empty lists.
    if (c.Sent.empty()) {
      EXPECT_EQ(Tasks.size(), before);
      continue;
    }
    ASSERT_EQ(Tasks.size(), before + 1);
    ASSERT_NE(SmtpTask(before), nullptr);
    EXPECT_EQ(SmtpTask(before)->BaseIdxs, c.Sent);
  }
}

// The folder is built by hand because the test needs one whose class reports the IMAP flag. Noting
// "uid2" as deleted rules out the second message, so positions 0 and 2 remain.
TEST_F(MailCommandsTest, AMessageDeletedOnTheImapServerIsNotSent) {
  TUser *U = NewUser(u"Imap");
  U->SetProtocolType(uptIMAP);
  U->SetOKPassword(true);
  auto *box = new TImapOutbox;
  box->SetData(U, U->Folders, u"Outbox");
  U->Folders->AddSubFolder(box);
  fFiles[box] = Utf8ToUtf16(fDir + "imap-outbox.PLB");
  U->UpdateFolderRefs();
  ASSERT_EQ(U->Outbox, box);
  Fill(box, {1, 2, 3});  // server identifiers "uid1" to "uid3"
  U->AddDelMessage("uid2");
  EXPECT_EQ(SendableOutboxMessages(U, -1).Indexes, (std::vector<std::int32_t>{0, 2}));
}

TEST_F(MailCommandsTest, SendAndCheckAllSendsEveryQueueAndChecksEveryOpenAccount) {
  TUser *Work = Account(u"Work", u"localhost", 2);
  TUser *Home = Account(u"Home", u"localhost", 1);
  TUser *Closed = Account(u"Closed", u"localhost", 1);
  Closed->SetIsLocked(true);  // in use by another instance
  TUser *Skipped = Account(u"Skipped", u"localhost");
  // Leaves the account out of a check of all accounts although it is open; its Outbox is empty, so
  // only its fetch count matters here.
  TAccountSettings(*Skipped).Set_IgnoreAllCheck(true);

  ProcessMailForAll(true, true);
  EXPECT_EQ(SendTasksOf(Work), 1);
  EXPECT_EQ(SendTasksOf(Home), 1);
  EXPECT_EQ(SendTasksOf(Closed), 0);
  ASSERT_NE(SmtpTask(0), nullptr);
  // The two messages of Work and the one of Home make three, whichever account's task came first.
  EXPECT_EQ(SmtpTask(0)->BaseIdxs.size() + SmtpTask(1)->BaseIdxs.size(), 3u);
  EXPECT_EQ(gFetches[Work], 1);
  EXPECT_EQ(gFetches[Home], 1);
  EXPECT_EQ(gFetches[Closed], 0);
  EXPECT_EQ(gFetches[Skipped], 0);
  // The mark that a user's command is running must be gone once the command returns, or later
  // background tasks would count as the user's.
  EXPECT_FALSE(UserInitiated());
  EXPECT_TRUE(Infos.empty());

  // Sent again at once, the held messages stay where they are: nothing to send.
  ProcessMailForAll(true, false);
  // The two tasks are still in Tasks and hold all three messages, so no third task appears and the
  // user is told so once.
  EXPECT_EQ(Tasks.size(), 2u);
  EXPECT_EQ(Infos, (std::vector<std::u16string>{GetLngString(7)}));
}

// Fetching and sending can each set off the other here, so the exact counts of 1 show that neither
// starts a second round.
TEST_F(MailCommandsTest, WithSendOnFetchAUserFetchStartsOneSendAndNoSecondFetch) {
  TUser *U = Account(u"Work", u"localhost", 1);
  TAccountSettings(*U).Set_SendOnFetch(true);
  Current = U;
  FetchCurrent(CommandId(u"AccountFetchMailCurrent"), true);
  EXPECT_EQ(gFetches[U], 1);
  EXPECT_EQ(SendTasksOf(U), 1);

  // The send button the other way round: one send, then one fetch.
  Tasks.clear();
  gFetches.clear();
  Fill(U->Outbox, {9});
  SendCurrent(CommandId(u"AccountSendMailCurrent"), true);
  EXPECT_EQ(SendTasksOf(U), 1);
  EXPECT_EQ(gFetches[U], 1);
}

TEST_F(MailCommandsTest, ShiftWithTheFetchOrSendButtonWorksOnEveryAccount) {
  TUser *Work = Account(u"Work", u"localhost", 1);
  TUser *Home = Account(u"Home", u"localhost", 1);
  Current = Work;
  FetchCurrent(CommandId(u"AccountFetchMailCurrent"), true);
  EXPECT_EQ(gFetches[Work], 1);
  EXPECT_EQ(gFetches[Home], 0);
  Shift = true;
  FetchCurrent(CommandId(u"AccountFetchMailCurrent"), true);
  // Work was fetched by both calls and Home only by the one with Shift, hence 2 and 1. No sending
  // task appears, as send-on-fetch is not set.
  EXPECT_EQ(gFetches[Work], 2);
  EXPECT_EQ(gFetches[Home], 1);
  EXPECT_TRUE(Tasks.empty());
  // Not given by the user (a hot key): Shift does not count.
  FetchCurrent(CommandId(u"AccountFetchMailCurrent"), false);
  // Shift is still held, but the last argument is false, so only the current account is fetched
  // and Home stays at 1.
  EXPECT_EQ(gFetches[Home], 1);
  SendCurrent(CommandId(u"AccountSendMailCurrent"), true);
  EXPECT_EQ(SendTasksOf(Work), 1);
  EXPECT_EQ(SendTasksOf(Home), 1);
}

// The account has a message and a server, so only the backup hook can be what stops these three
// ways of sending. They stay silent too: no task, no information, no error.
TEST_F(MailCommandsTest, WhileABackupRunsNothingIsSentAndNothingReported) {
  TUser *U = Account(u"Work", u"localhost", 1);
  Current = U;
  MailCommandHooks().BackupRunning = [] { return true; };
  SendCurrent(CommandId(u"AccountSendMailCurrent"), true);
  ProcessMailForAll(true, false);
  SendMailForAccount(U);
  EXPECT_TRUE(Tasks.empty());
  EXPECT_TRUE(Infos.empty());
  EXPECT_TRUE(Errors.empty());
}

TEST_F(MailCommandsTest, AnAccountWithoutSmtpServerShowsTheTwoPartErrorOncePerRequest) {
  TUser *U = Account(u"Work", u"", 1);
  // Makes the check reach the sending step as well, so that CheckAll meets the missing server like
  // the two send commands.
  TAccountSettings(*U).Set_SendOnFetch(true);
  Current = U;
  const std::u16string expected = FormatW(GetLngString(2366), {std::u16string(u"SMTP")}) + u"\n\n" +
                                  FormatW(GetLngString(2365), {std::u16string(u"SMTP"), std::u16string(u"Work")});
  // The unary plus turns each lambda into a plain function pointer. Lambdas have distinct types,
  // and the braced list needs one common type.
  for (auto request : {+[] { SendAll(true); }, +[] { CheckAll(); },
                       +[] { SendCurrent(CommandId(u"AccountSendMailCurrent"), true); }}) {
    Errors.clear();
    request();
    // Comparing with a list of one text also catches a second message for the same request.
    EXPECT_EQ(Errors, (std::vector<std::u16string>{expected}));
  }
  EXPECT_TRUE(Tasks.empty());
  EXPECT_TRUE(Infos.empty());
}

TEST_F(MailCommandsTest, HotKeysWaitForModalFormsAndCommandLineRuns) {
  TUser *U = Account(u"Work", u"localhost", 1);
  Current = U;
  bool modal = true;
  int minimised = 0, restored = 0;
  bool shown = true;
  TMailCommandHooks &h = MailCommandHooks();
  h.ModalFormActive = [&] { return modal; };
  h.MainWindowShown = [&] { return shown; };
  h.MinimiseToTray = [&] { ++minimised; };
  h.ActivateMain = [&] { ++restored; };
  // A held-back hot key still answers true: the identifier is known, and only its action is left
  // out.
  for (int id = 1000; id <= 1009; ++id) EXPECT_TRUE(HandleMailHotKey(id));
  modal = false;
  {
    // The command line's running operations are the process's running jobs.
    TRunningImportScope job(u"Processing Send/Check command line parameter");
    // The modal form is gone by now, so here the running job alone holds the keys back; it ends
    // with this block.
    for (int id = 1000; id <= 1009; ++id) EXPECT_TRUE(HandleMailHotKey(id));
  }
  EXPECT_TRUE(Tasks.empty());
  EXPECT_EQ(gFetches[U], 0);
  EXPECT_EQ(minimised + restored, 0);

  // The same key works both ways: it minimises a shown window and brings back a hidden one, so
  // each counter ends at 1.
  EXPECT_TRUE(HandleMailHotKey(1008));
  shown = false;
  EXPECT_TRUE(HandleMailHotKey(1008));
  EXPECT_EQ(minimised, 1);
  EXPECT_EQ(restored, 1);
  EXPECT_TRUE(HandleMailHotKey(1001));
  EXPECT_EQ(gFetches[U], 1);
  // 1010 and 999 lie just outside the range 1000 to 1009 and are left for others to handle.
  EXPECT_FALSE(HandleMailHotKey(1010));
  EXPECT_FALSE(HandleMailHotKey(999));
}

}  // namespace

namespace {

// The Connection Centre counts a task as the user's (and comes forward for
// it) while one of the user's send commands runs, not for a send that a
// timer or a request starts.
TEST_F(MailCommandsTest, ATaskAddedByTheUsersCommandIsTheUsersForTheConnectionCentre) {
  const struct {
    const char *Path;
    std::function<void(TUser *)> Send;
    bool FromUser;
  } cases[] = {
      {"the user's send command", [](TUser *U) { SendMailForAccount(U); }, true},
      {"the current account's send button", [this](TUser *U) {
         Current = U;
         SendCurrent(CommandId(u"AccountSendMailCurrent"), true);
       }, true},
      {"a send request or timer", [](TUser *U) { (void)SendMailOfAccounts({U}); }, false},
      {"the queue of a send on fetch", [](TUser *U) { SendUsersQueue(U, -1, 0, false); }, false},
  };
  std::vector<bool> fromUser;
  // Replaces the fixture's collector to ask for the mark at the moment a task is added, since it
  // only holds while the command runs.
  NetworkTaskServices().AddTaskToConnectionCentre = [&](TMailConnectionCentreTask *T) {
    Tasks.emplace_back(T);
    fromUser.push_back(ConnectionCentreHooks().RequestFromUser());
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Path);
    TUser *U = Account(u"Mine" + std::u16string(1, static_cast<char16_t>(u'0' + n++)), u"localhost", 1);
    fromUser.clear();
    c.Send(U);
    // One message means one task and so one entry; without this check fromUser[0] could read an
    // empty list.
    ASSERT_EQ(fromUser.size(), 1u);
    EXPECT_EQ(fromUser[0], c.FromUser);
    EXPECT_FALSE(ConnectionCentreHooks().RequestFromUser()) << "after the command";
  }
}

}  // namespace
