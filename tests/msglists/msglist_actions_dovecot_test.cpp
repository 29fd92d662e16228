// The list pane's message actions over an IMAP account of a private Dovecot:
// the pane turns its messages into the folders' keyword actions, which the
// account's connection carries out; doveadm is the oracle of the server's
// mailboxes and flags.

#include <gtest/gtest.h>

#include "filters/msgactions/msg_action_registry.h"
#include "filters/msgactions/std_msg_actions.h"
#include "imap/imap_flag_tasks.h"
#include "imap/imap_msg_actions.h"
#include "imap/imap_msg_change_test_support.h"
#include "model/message_record.h"
#include "msglist/holders/holder_registry.h"
#include "msglist/pane/msglist_actions.h"
#include "msglist/pane/msglist_pane.h"
#include "platform/message_loop.h"

namespace {

using namespace imap_change_test;

// Carries out the pane's actions synchronously, so a test can ask the server for the result as
// soon as the pane function returns. Two process-wide hooks make this work: the runner executes
// each action on the connection and notes its keyword in Ran, and the confirmation hook notes the
// question's kind in Asked and agrees. A test starts the account, then calls Prepare, which fills
// both sides with the same messages and builds the pane, and only then acts.
class MsgListActionsDovecot : public ImapChangeDovecot {
public:
  void SetUp() override {
    ImapChangeDovecot::SetUp();
    if (IsSkipped()) return;
    SetMainThread();
    InitMsgActions();
    InitImapMsgActions();
    RegisterMsgActions();
    InitializeMsgListHolders();
    CreateMLHolders();
    // The delete mode is a process-wide function that a test may replace, so the present one is
    // kept for TearDown.
    fPrevDeleteMode = FolderDeleteMode();
    // The pane's actions run on the account's connection, one after the other.
    MsgListActionRunner() = [this](TMsgListPane &, TMsgActionVector A) {
      for (auto &X : A) {
        RunAction(X.get());
        Ran.push_back(X->Keyword());
      }
    };
    MsgListConfirmation() = [this](TMsgListPane &, std::int32_t Kind, const std::vector<TFormatArg> &) {
      Asked.push_back(Kind);
      // Kinds 5 and 9 are agreed to with IDYES, the others with IDOK, so no question stops an
      // action.
      return Kind == 5 || Kind == 9 ? IDYES : IDOK;
    };
  }
  void TearDown() override {
    // After a skip nothing below was set up, and fPrevDeleteMode is still empty; restoring it
    // would wipe the real function.
    if (!IsSkipped()) {
      Pane.reset();
      // Gives back the reference Prepare took on each message.
      for (TMailMessage *M : Records) M->DecUse();
      Records.clear();
      // Both hooks capture this fixture, so they must not outlive it.
      MsgListActionRunner() = nullptr;
      MsgListConfirmation() = nullptr;
      FolderDeleteMode() = fPrevDeleteMode;
      FreeMLHolders();
      ProcessMessages();
      FinalizeStdMsgActions();
    }
    ImapChangeDovecot::TearDown();
  }
  // Count messages on the server's INBOX and in the local base, as the list holds them.
  std::vector<TMailMessage *> Prepare(int Count, std::uint32_t LocalFlags = 0) {
    Inbox = Folder(u"INBOX");
    EXPECT_NE(Inbox, nullptr);
    std::vector<std::pair<std::uint32_t, std::string>> Local;
    // The UID the server gave is paired with the same text for the local base, which ties each
    // local message to its twin on the server.
    for (int i = 1; i <= Count; ++i) Local.push_back({SaveOnServer("INBOX", Message(i)), Message(i)});
    std::vector<std::int32_t> Idx = StoreLocal(Inbox, Local, LocalFlags);
    std::vector<TMailMessage *> R;
    TUnixMsgBase MB(Inbox);
    EXPECT_TRUE(MB.BeginRead());
    for (std::int32_t I : Idx)
      if (TMailMessage *M = MB.GetMsgHeader(I, Inbox)) {
        // This reference keeps the message alive after the base is closed. A header that can't be
        // read is left out, which is why the tests check the size of the result.
        M->IncUse();
        R.push_back(M);
      }
    MB.EndRead();
    // TearDown releases only what Records holds, so Prepare is meant to be called once per test.
    Records = R;
    Pane = std::make_unique<TMsgListPane>(0);
    return R;
  }
  // Takes the number after the last space of each line, so "3f2a 12" gives 12; lines without a
  // space are passed over, and an empty mailbox gives an empty result.
  std::vector<std::uint32_t> ServerUids(const std::string &Mailbox) {
    std::vector<std::uint32_t> r;
    std::string out;
    EXPECT_TRUE(Doveadm2({"search", "mailbox", Mailbox, "all"}, &out));
    for (const std::string &l : peer_tool::SplitLines(out)) {
      const auto sp = l.rfind(' ');
      if (sp != std::string::npos) r.push_back(static_cast<std::uint32_t>(std::stoul(l.substr(sp + 1))));
    }
    return r;
  }

  TMailFolder *Inbox = nullptr;
  std::unique_ptr<TMsgListPane> Pane;
  std::vector<TMailMessage *> Records;
  std::vector<std::u16string> Ran;
  std::vector<std::int32_t> Asked;
  std::function<std::int32_t(TMailFolder *, bool, TMailFolder *&)> fPrevDeleteMode;
};

TEST_F(MsgListActionsDovecot, MovingTenMessagesLeavesThemInTheOtherMailboxOnly) {
  StartAccount({});
  ASSERT_TRUE(Doveadm2({"mailbox", "create", "Archive"}));
  std::vector<TMailMessage *> Ten = Prepare(10);
  ASSERT_EQ(Ten.size(), 10u);
  TMailFolder *Archive = Folder(u"Archive");
  ASSERT_NE(Archive, nullptr);
  // The account expunges what it deleted, so that moved messages leave the source.
  User->SetBool(kAccExpungeAfterDelete, true);
  CopyMessages(*Pane, true, Archive, &Ten);
  // The runner adds one keyword per action, so a single entry means the ten messages travelled in
  // one action.
  ASSERT_EQ(Ran.size(), 1u) << Trace();
  EXPECT_EQ(ServerUids("Archive").size(), 10u) << Trace();
  EXPECT_TRUE(ServerUids("INBOX").empty()) << Trace();
}

TEST_F(MsgListActionsDovecot, MarkingReadAndFlaggedShowsOnTheServer) {
  StartAccount({});
  std::vector<TMailMessage *> Four = Prepare(4);
  ASSERT_EQ(Four.size(), 4u);
  std::vector<TMailMessage *> Three(Four.begin(), Four.begin() + 3), Last{Four[3]};
  FlagMessages(*Pane, mmflag::Read, 0, &Three);
  FlagMessages(*Pane, mmflag::Flagged, 0, &Last);
  const std::map<std::uint32_t, std::string> Flags = ServerFlags("INBOX");
  ASSERT_EQ(Flags.size(), 4u);
  std::vector<std::string> Seen;
  // The map is ordered by UID, and UIDs rise in the order of saving, so the flags come out in the
  // order of Four.
  for (const auto &[Uid, F] : Flags) Seen.push_back(F);
  EXPECT_EQ(Seen, (std::vector<std::string>{"\\Seen", "\\Seen", "\\Seen", "\\Flagged"})) << Trace();
}

TEST_F(MsgListActionsDovecot, DeletingAParkedMessageAsksTheParkedConfirmationFirst) {
  StartAccount({});
  std::vector<TMailMessage *> One = Prepare(1, mmflag::Parked);
  ASSERT_EQ(One.size(), 1u);
  // Parked was given to the local copy only; the text saved on the server knows nothing of it.
  ASSERT_TRUE(One[0]->Parked());
  // The account deletes in place: the message gets its deleted flag on the server.
  FolderDeleteMode() = [](TMailFolder *, bool, TMailFolder *&) { return 1; };
  DeleteMessages(*Pane, &One, false, false);
  // Exactly one question was put, and it was of kind 5.
  EXPECT_EQ(Asked, std::vector<std::int32_t>{5});
  ASSERT_EQ(Ran.size(), 1u);
  const std::map<std::uint32_t, std::string> Flags = ServerFlags("INBOX");
  // The message is still in the mailbox: it was flagged, not expunged. The search below allows for
  // other flags beside the deleted one.
  ASSERT_EQ(Flags.size(), 1u);
  EXPECT_NE(Flags.begin()->second.find("\\Deleted"), std::string::npos) << Trace();
}

}  // namespace
