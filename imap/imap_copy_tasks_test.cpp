/*
 * Drives the IMAP copy actions, mostly against a live Dovecot, and checks the commands sent, the
 * server's state and the local bases. The fixture saves messages on the server, stores matching
 * local records and feeds them to an action through AddAll; RunAction then carries out the copy.
 * Hooks and failure switches are set before the action runs and put back after it. The last test
 * needs no server: it covers the choice of the copy class and two conversions to IMAP text.
 */
#include "imap/imap_copy_tasks.h"

#include <gtest/gtest.h>

#include "imap/imap_flag_tasks.h"
#include "imap/imap_msg_change_test_support.h"
#include "model/message_record.h"
#include "tests/support/saved_state.h"

namespace {

using namespace imap_change_test;

// Given to StoreLocal, this makes a record count as lacking its body: the rows that use it expect
// a UID FETCH, the row with 0 expects none.
constexpr std::uint32_t kHeaderOnly = 0x400000;

class ImapCopyDovecot : public ImapChangeDovecot {
public:
  // Three messages in the server's and the local INBOX (LocalFlags on the local copies).
  void Prepare(std::uint32_t LocalFlags = 0) {
    Inbox = Folder(u"INBOX");
    ASSERT_NE(Inbox, nullptr);
    for (int i = 1; i <= 3; ++i) UIDs.push_back(SaveOnServer("INBOX", Message(i)));
    // UIDs, Idx and the message numbers run in step: position k stands for server UID UIDs[k],
    // local record Idx[k] and Message(k + 1).
    Idx = StoreLocal(Inbox, {{UIDs[0], Message(1)}, {UIDs[1], Message(2)}, {UIDs[2], Message(3)}}, LocalFlags);
  }
  void AddAll(TMsgCopyAction &A, TMailFolder *F, const std::vector<std::int32_t> &Which) {
    // Base UIDs and flags are read within one read session. A failed ASSERT ends only this helper,
    // so the caller would go on with an empty action.
    TUnixMsgBase MB(F);
    ASSERT_TRUE(MB.BeginRead());
    for (std::int32_t i : Which)
      A.AddMsgIndirect(i, static_cast<std::int32_t>(MB.fIndex->GetBaseUID(i)), MB.fIndex->GetFlags(i));
    MB.EndRead();
  }
  // The map is ordered by UID, so the texts come out in the order in which the server took them
  // in.
  std::vector<std::string> Texts(const std::map<std::uint32_t, std::string> &M) {
    std::vector<std::string> r;
    for (const auto &[u, t] : M) r.push_back(t);
    return r;
  }

  TMailFolder *Inbox = nullptr;
  std::vector<std::uint32_t> UIDs;
  std::vector<std::int32_t> Idx;
};

class ImapCopyProfiles : public ImapCopyDovecot, public ::testing::WithParamInterface<bool> {
public:
  bool Basic() { return GetParam(); }
  std::vector<std::string> Profile() { return Basic() ? std::vector<std::string>{"basic"} : std::vector<std::string>{}; }
};
INSTANTIATE_TEST_SUITE_P(Profiles, ImapCopyProfiles, ::testing::Values(false, true),
                         [](const auto &I) { return I.param ? "Basic" : "Full"; });

TEST_P(ImapCopyProfiles, AMoveOnOneAccountIsOneCopyOneStoreAndOneExpunge) {
  StartAccount(Profile());
  Prepare();
  ASSERT_TRUE(Doveadm2({"mailbox", "create", "Archive"}));
  TMailFolder *Archive = Folder(u"Archive");
  User->SetBool(kAccExpungeAfterDelete, true);
  std::vector<TCopyUidResponse> answers;
  TSavedState<TImapCopyTaskHooks> hooks(ImapCopyTaskHooks());
  // The response is copied out because R is destroyed when the hook returns. Returning null
  // supplies no task to fetch the copies, which is why the test expects a STATUS of the
  // destination.
  ImapCopyTaskHooks().CreateGetCopyUidTask = [&](TMailFolder *D, std::unique_ptr<TCopyUidResponse> R) -> TImapCmdTask * {
    EXPECT_EQ(D, Archive);
    answers.push_back(*R);
    return nullptr;
  };
  Hold();
  TImapCopyAction_RemoteToRemoteSameAccount A(Inbox, Archive);
  A.SetBool(copyv::Move, true);
  AddAll(A, Inbox, Idx);
  RunAction(&A);
  hooks.Restore();
  EXPECT_EQ(Sent("UID COPY"), (std::vector<std::string>{"UID COPY 1:3 \"Archive\""})) << Trace();
  EXPECT_EQ(Sent("UID STORE"), (std::vector<std::string>{"UID STORE 1:3 +FLAGS (\\Deleted)"}));
  // Both forms go into one list, so the comparison also proves that the other form was not sent.
  std::vector<std::string> expunges = Sent("EXPUNGE");
  for (const std::string &l : Sent("UID EXPUNGE")) expunges.push_back(l);
  EXPECT_EQ(expunges, (std::vector<std::string>{Basic() ? "EXPUNGE" : "UID EXPUNGE 1:3"}));
  EXPECT_TRUE(ServerFlags("INBOX").empty());
  const auto copied = ServerTexts("Archive");
  EXPECT_EQ(Texts(copied), (std::vector<std::string>{Message(1), Message(2), Message(3)}));
  // Nobody fetched the copies by COPYUID here: the destination's counters are
  // asked for, and the next listing brings the messages.
  EXPECT_FALSE(Sent("STATUS \"Archive\"").empty()) << Trace();
  // The reduced profile hides UIDPLUS, but this server still answers with COPYUID.
  if (!Basic()) {
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].f_SrcServerUIDs, UIDs);
    std::vector<std::uint32_t> dst;
    for (const auto &[u, t] : copied) dst.push_back(u);
    EXPECT_EQ(answers[0].f_DstServerUIDs, dst);
    EXPECT_EQ(answers[0].f_iSrcBaseIdxs, Idx);
    EXPECT_EQ(answers[0].f_CopyOptions & mcoMove, static_cast<TMsgBaseCopyOptions>(mcoMove));
  }
}

// An IMAP COPY normally carries over the flags the source has at that moment, so the silent store
// has to come first for the copies to arrive read. The single comparison takes in the UID commands
// in order and so checks their sequence as well.
TEST_F(ImapCopyDovecot, MarkingTheSourceReadSendsTheSilentSeenBeforeTheCopy) {
  StartAccount({});
  Prepare();
  ASSERT_TRUE(Doveadm2({"mailbox", "create", "Archive"}));
  Hold();
  TImapCopyAction_RemoteToRemoteSameAccount A(Inbox, Folder(u"Archive"));
  A.SetBool(copyv::MarkSourceRead, true);
  AddAll(A, Inbox, Idx);
  RunAction(&A);
  // The second store changes nothing, so the server sends no flags: they are asked for.
  EXPECT_EQ(Sent("UID "), (std::vector<std::string>{"UID STORE 1:3 +FLAGS.SILENT (\\Seen)", "UID COPY 1:3 \"Archive\"",
                                                    "UID STORE 1:3 +FLAGS (\\Seen)", "UID FETCH 1:3 (UID FLAGS)"}))
      << Trace();
  for (const auto &[u, f] : ServerFlags("INBOX")) EXPECT_EQ(f, "\\Seen") << u;
  // The local source follows the server.
  for (std::int32_t i : Idx) EXPECT_EQ(LocalFlags(Inbox, i) & mmflag::Read, mmflag::Read) << i;
}

// A move may delete on the server only what reached the local folder. In the last row the store of
// message 2 fails, so 1 and 3 are deleted and 2 stays: one failure does not stop the rest.
TEST_F(ImapCopyDovecot, ServerToLocalFetchesOnlyMissingBodiesAndMovesWhatWasWritten) {
  struct TCase {
    const char *What;
    std::uint32_t LocalFlags;  // of the INBOX copies
    bool Unwritable;           // the destination's base cannot be opened
    int FailStoreAt;           // the store of this fetched message fails (1 the first)
    bool Fetches;
    std::vector<bool> Deleted;  // on the server afterwards, by message
  } cases[] = {
      {"bodies local: no FETCH", 0, false, 0, false, {true, true, true}},
      {"bodies on the server: one FETCH", kHeaderOnly, false, 0, true, {true, true, true}},
      {"an unwritable destination deletes nothing", kHeaderOnly, true, 0, true, {false, false, false}},
      {"the second store fails", kHeaderOnly, false, 2, true, {true, false, true}},
  };
  StartAccount({});
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    const std::string box = "Box" + std::to_string(++n);
    ASSERT_TRUE(Doveadm2({"mailbox", "create", box}));
    TMailFolder *Src = Folder(Utf8ToUtf16(box));
    std::vector<std::uint32_t> uids;
    for (int i = 1; i <= 3; ++i) uids.push_back(SaveOnServer(box, Message(10 * n + i)));
    const auto idx = StoreLocal(Src, {{uids[0], Message(10 * n + 1)}, {uids[1], Message(10 * n + 2)}, {uids[2], Message(10 * n + 3)}},
                                c.LocalFlags);
    TMailFolder *Dst = LocalFolder("local" + std::to_string(n), c.Unwritable);
    // Set after StoreLocal and cleared after RunAction, so that it acts on the copy alone and not
    // on the setup of this or the next case.
    FailStoreAt = c.FailStoreAt;
    fOpens.clear();
    // The trace grows over all cases, so a FETCH of this case shows only as a rise over the count
    // taken here.
    const std::size_t fetchesBefore = Sent("UID FETCH").size();
    Hold();
    TImapCopyAction_RemoteToLocal A(Src, Dst);
    A.SetBool(copyv::Move, true);
    AddAll(A, Src, idx);
    RunAction(&A);
    FailStoreAt = 0;
    EXPECT_EQ(Sent("UID FETCH").size() > fetchesBefore, c.Fetches) << Trace();
    const auto flags = ServerFlags(box);
    std::vector<bool> deleted;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < uids.size(); ++i) {
      deleted.push_back(flags.at(uids[i]).find("\\Deleted") != std::string::npos);
      // The expected payloads follow the server's deletions: in the last row, messages 41 and 43
      // but not 42.
      if (deleted.back()) expected.push_back(ServerTexts(box).at(uids[i]));
    }
    EXPECT_EQ(deleted, c.Deleted);
    // What the server deleted is in the local folder, byte for byte.
    if (!c.Unwritable) {
      EXPECT_EQ(Payloads(Dst), expected);
    }
    for (std::size_t i = 0; i < idx.size(); ++i) {
      const TMsgCopyActionRec &R = A.GetCopyRec(static_cast<std::int32_t>(i));
      EXPECT_EQ(R.DstBaseIdx >= 0, bool(c.Deleted[i])) << i;
    }
  }
}

TEST_P(ImapCopyProfiles, LocalToServerJoinsUpTo128KAndAppendsByteForByte) {
  StartAccount(Profile());
  Inbox = Folder(u"INBOX");
  TMailFolder *Local = LocalFolder("outbox");
  // Pads the text with x in front of its last two characters until it is exactly Size bytes long.
  // Size must not be below the length of Message(N), or the unsigned subtraction wraps.
  auto sized = [](int N, std::size_t Size) {
    std::string m = Message(N);
    m.insert(m.size() - 2, std::string(Size - m.size(), 'x'));
    return m;
  };
  const std::vector<std::string> texts = {sized(1, 100000), sized(2, 40000), sized(3, 10000)};
  const auto idx = StoreLocal(Local, {{0, texts[0]}, {0, texts[1]}, {0, texts[2]}}, mmflag::Read);
  Hold();
  TImapCopyAction_LocalToRemote A(Local, Inbox);
  AddAll(A, Local, idx);
  RunAction(&A);
  const auto appends = Sent("APPEND");
  // With MULTIAPPEND the first two join (100,000 <= 131,072), the third does not (140,000).
  EXPECT_EQ(appends.size(), Basic() ? 3u : 2u) << Trace();
  // A "+ " reply is the server's go-ahead for a literal. The basic profile waits for one in each
  // of its three APPENDs; the full profile sends its literals without waiting, so none appear.
  std::size_t continuations = 0;
  for (const std::string &l : peer_tool::SplitLines(Trace()))
    if (l.find(" S: + ") != std::string::npos) ++continuations;
  EXPECT_EQ(continuations, Basic() ? 3u : 0u);
  EXPECT_EQ(Texts(ServerTexts("INBOX")), texts);
  for (const auto &[u, f] : ServerFlags("INBOX")) EXPECT_EQ(f, "\\Seen") << u;
}

TEST_F(ImapCopyDovecot, BetweenTwoAccountsTheCopyArrivesWholeAndTheSourceGetsItsFlags) {
  StartAccount({});
  Prepare();
  TMailFolder *Other = SecondAccountInbox();
  ASSERT_NE(Other, nullptr);
  {
    Hold();
    TImapCopyAction_RemoteToRemoteDifferentAccounts A(Inbox, Other);
    A.SetBool(copyv::Move, true);
    AddAll(A, Inbox, {Idx[0]});
    RunAction(&A);
  }
  std::string out;
  ASSERT_TRUE(Doveadm2({"fetch", "text", "mailbox", "INBOX"}, &out, {}, "tester2"));
  // The first output line is a heading, not message text, and is cut off; line ends are brought to
  // CRLF before the comparison.
  EXPECT_EQ(WithCrLf(out.substr(out.find('\n') + 1)), Message(1));
  EXPECT_EQ(ServerFlags("INBOX").at(UIDs[0]).find("\\Deleted") != std::string::npos, true);
  // The source stays: no expunge in this direction.
  EXPECT_TRUE(Sent("EXPUNGE").empty());

  // A local index whose size does not match the server's text: nothing is appended.
  const std::uint32_t uid = SaveOnServer("INBOX", Message(7));
  // This record is six bytes longer than the message on the server, a mismatch that must keep the
  // copy from being sent.
  const auto idx = StoreLocal(Inbox, {{uid, Message(7) + "longer"}});
  {
    Hold();
    TImapCopyAction_RemoteToRemoteDifferentAccounts A(Inbox, Other);
    AddAll(A, Inbox, idx);
    RunAction(&A);
  }
  ASSERT_TRUE(Doveadm2({"search", "mailbox", "INBOX", "all"}, &out, {}, "tester2"));
  EXPECT_EQ(Lines(out).size(), 1u) << out;
}

TEST(ImapCopyTasks, CopyClassesAndConversions) {
  // The folder's class tells remote from local, and the User pointer tells one account from two:
  // imapA and imapA2 share u1, imapB has u2.
  TImapMailFolder imapA, imapB;
  TMailFolder local;
  TUser u1, u2;
  imapA.User = &u1;
  imapB.User = &u2;
  local.User = &u1;
  TImapMailFolder imapA2;
  imapA2.User = &u1;
  struct TCase {
    TMailFolder *S, *D;
    const char *Class;  // null: none of the four
  } cases[] = {
      {&imapA, &local, "TImapCopyAction_RemoteToLocal"},
      {&local, &imapA, "TImapCopyAction_LocalToRemote"},
      {&imapA, &imapA2, "TImapCopyAction_RemoteToRemoteSameAccount"},
      {&imapA, &imapB, "TImapCopyAction_RemoteToRemoteDifferentAccounts"},
      {&local, &local, nullptr},
  };
  const auto classes = ImapMsgCopyActionClasses();
  ASSERT_EQ(classes.size(), 4u);
  for (const TCase &c : cases) {
    const char *got = nullptr;
    for (const auto &k : classes) {
      EXPECT_EQ(k.Priority(), 1);
      // The loop runs on after a match, so got holds the last class that accepts the pair and
      // stays null for local to local.
      if (k.CanCopy(c.S, c.D)) got = k.CreateWithData(c.S, c.D)->ClassName();
    }
    EXPECT_STREQ(got, c.Class);
  }
  // A one-digit day is padded with a space, not a zero, to fill the two columns of an IMAP
  // date-time.
  EXPECT_EQ(UnixUtcTimeToImapDateTime(1764583200), "\" 1-Dec-2025 10:00:00 +0000\"");
  EXPECT_EQ(UnixUtcTimeToImapDateTime(1765540800), "\"12-Dec-2025 12:00:00 +0000\"");
  EXPECT_THROW(UnixUtcTimeToImapDateTime(0), Exception);
  // Six bits go in and five names come out: a bit that adds no IMAP name is left out, not refused.
  EXPECT_EQ(ImapFlagListOfMsgFlags(0x02 | 0x04 | 0x08 | 0x40 | 0x01 | 0x100), "(\\Answered \\Flagged \\Deleted \\Seen \\Draft)");
  EXPECT_EQ(ImapFlagListOfMsgFlags(0), "()");
}

}  // namespace
