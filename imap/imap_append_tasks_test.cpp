#include "imap/imap_append_tasks.h"

#include <gtest/gtest.h>

#include "imap/imap_msg_change_test_support.h"
#include "model/message_record.h"

namespace {

using namespace imap_change_test;

class ImapStoreProfiles : public ImapChangeDovecot, public ::testing::WithParamInterface<bool> {
public:
  bool Basic() { return GetParam(); }
  std::vector<std::string> Profile() { return Basic() ? std::vector<std::string>{"basic"} : std::vector<std::string>{}; }
  // Runs "store" of Text into F; the action's result index.
  std::int32_t Store(TMailFolder *F, const std::string &Text, const std::string &MsgId) {
    TMemoryStream S(Text);
    TImapMsgStoreAction A;
    A.SetPtr(stdv::Folder, F);
    A.SetPtr(stdv::Stream, &S);
    A.SetAStr(kStoreMsgIdValue, MsgId);
    A.SetDword(stdv::Flags, mmflag::Read);
    A.SetDword(stdv::RcvTime, 1764583200);
    RunAction(&A);
    return A.GetInt(stdv::Index);
  }
  // The server UIDs of F's local messages, by index.
  std::vector<std::string> LocalUIDs(TMailFolder *F) {
    std::vector<std::string> r;
    TUnixMsgBase MB(F);
    if (!MB.BeginRead()) return r;
    for (std::int32_t i = 0; i < MB.Count(); ++i) r.push_back(std::to_string(MB.fIndex->GetServerUID(i)));
    MB.EndRead();
    return r;
  }
};
INSTANTIATE_TEST_SUITE_P(Profiles, ImapStoreProfiles, ::testing::Values(false, true),
                         [](const auto &I) { return I.param ? "Basic" : "Full"; });

TEST_P(ImapStoreProfiles, TheStoredMessageGetsTheUidTheServerGaveIt) {
  StartAccount(Profile());
  TMailFolder *Inbox = Folder(u"INBOX");
  SaveOnServer("INBOX", Message(1));
  const std::string text = Message(2);
  const std::int32_t idx = Store(Inbox, text, "<m2@pellam.test>");
  ASSERT_GE(idx, 0) << Trace();
  const auto server = ServerTexts("INBOX");
  ASSERT_EQ(server.size(), 2u);
  const std::uint32_t uid = server.rbegin()->first;
  EXPECT_EQ(server.rbegin()->second, text);
  EXPECT_EQ(ServerFlags("INBOX").at(uid), "\\Seen");
  EXPECT_EQ(LocalUIDs(Inbox), (std::vector<std::string>{std::to_string(uid)}));
  EXPECT_EQ(Payloads(Inbox), (std::vector<std::string>{text}));
  // The server answers with APPENDUID in both profiles: nothing further is sent.
  EXPECT_EQ(Sent("", "TImapStoreTask").size(), 1u) << Trace();
  EXPECT_EQ(Sent("APPEND", "TImapStoreTask").size(), 1u);
  // Without LITERAL+ the literal waits for the server's "+".
  EXPECT_EQ(Trace().find(" S: + ") != std::string::npos, Basic());
}

// A server that sends no APPENDUID: the message is found by its Message-ID,
// and when the search names two messages, by the envelopes, the first winning.
TEST_F(ImapChangeDovecot, WithoutAppendUidTheSearchOrTheEnvelopesFindTheUid) {
  const std::string login =
      "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1\nS $T OK done\n"
      "C \\d+ LOGIN \"tester\" \"secret\"\nS $T OK [CAPABILITY IMAP4rev1] Logged in\n";
  const std::string text = Message(2);
  const std::string append = "C \\d+ APPEND \"INBOX\" \\(\\\\Seen\\) \" 1-Dec-2025 10:00:00 \\+0000\" \\{" +
                             std::to_string(text.size()) + "\\}\nS + go on\nW Body 2\nC \nS $T OK appended\n";
  auto select = [](int From) {
    return std::string("C \\d+ SELECT \"INBOX\"\nS * 3 EXISTS\nS $T OK [READ-WRITE] selected\n") +
           "C \\d+ UID SEARCH " + std::to_string(From) + ":\\* HEADER \"Message-Id\" \"<m2@pellam.test>\"\n";
  };
  auto env = [](int Seq, int Uid, const char *Id) {
    return "S * " + std::to_string(Seq) + " FETCH (UID " + std::to_string(Uid) +
           " ENVELOPE (NIL \"message\" NIL NIL NIL NIL NIL NIL NIL \"" + Id + "\"))\n";
  };
  struct TCase {
    const char *What;
    const char *MsgId;
    std::string Answers;
    bool Fetches;
    std::uint32_t UID;  // 0: not stored locally
    std::uint32_t LocalUID;  // a message the local base holds already (0: none)
  } cases[] = {
      {"one match", "<m2@pellam.test>", select(1) + "S * SEARCH 9\nS $T OK searched\nHOLD\n", false, 9, 0},
      // An empty Message-ID would match every message with the field: no search.
      {"no Message-ID", "", "HOLD\n", false, 0, 0},
      // "6:*" names the last message however old: only UIDs above 5 count.
      {"the search range's old last message", "<m2@pellam.test>", select(6) + "S * SEARCH 5 9\nS $T OK searched\nHOLD\n",
       false, 9, 5},
      {"two matches", "<m2@pellam.test>", select(1) + "S * SEARCH 9 12\nS $T OK searched\nC \\d+ UID FETCH 1:\\* \\(UID ENVELOPE\\)\n" +
                          env(1, 3, "<other@pellam.test>") + env(2, 9, "<m2@pellam.test>") +
                          env(3, 12, "<m2@pellam.test>") + "S $T OK fetched\nHOLD\n",
       true, 9, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TScriptPeer peer(login + append + c.Answers);
    StartAccountOn(peer.Port);
    TMailFolder *Inbox = Folder(u"INBOX");
    std::vector<std::string> before;
    if (c.LocalUID) {
      StoreLocal(Inbox, {{c.LocalUID, Message(1)}});
      before = Payloads(Inbox);
    }
    TMemoryStream S(text);
    TImapMsgStoreAction A;
    A.SetPtr(stdv::Folder, Inbox);
    A.SetPtr(stdv::Stream, &S);
    A.SetAStr(kStoreMsgIdValue, c.MsgId);
    A.SetDword(stdv::Flags, mmflag::Read);
    A.SetDword(stdv::RcvTime, 1764583200);
    RunAction(&A);
    // The counts the server's EXISTS asks for run as tasks of their own: only the store task's commands count.
    EXPECT_EQ(Sent("UID FETCH", "TImapStoreTask").size(), c.Fetches ? 1u : 0u) << Trace();
    EXPECT_EQ(Sent("UID SEARCH", "TImapStoreTask").size(), c.UID ? 1u : 0u);
    EXPECT_EQ(A.GetInt(stdv::Index) >= 0, c.UID != 0);
    if (c.UID) {
      TUnixMsgBase MB(Inbox);
      ASSERT_TRUE(MB.BeginRead());
      ASSERT_EQ(MB.Count(), c.LocalUID ? 2 : 1);
      EXPECT_EQ(MB.fIndex->GetServerUID(MB.Count() - 1), c.UID);
      MB.EndRead();
      before.push_back(text);
      EXPECT_EQ(Payloads(Inbox), before);
    } else {
      EXPECT_EQ(Payloads(Inbox), before);
    }
    User->OnlineTask.reset();
    EXPECT_EQ(peer.Wait(), 0);
    TearDown();
    SetUp();
  }
}

TEST_F(ImapChangeDovecot, ARefusedAppendIsLoggedAndStoredNowhere) {
  StartAccount({});
  TMailFolder *Gone = Folder(u"Gone");  // no such mailbox on the server
  TMemoryStream S(Message(9));
  TImapMsgStoreAction A;
  A.SetPtr(stdv::Folder, Gone);
  A.SetPtr(stdv::Stream, &S);
  A.SetAStr(kStoreMsgIdValue, "<m9@pellam.test>");
  A.SetDword(stdv::RcvTime, 1764583200);
  RunAction(&A);
  EXPECT_EQ(A.GetInt(stdv::Index), -1);
  EXPECT_EQ(Sent("APPEND").size(), 1u) << Trace();
  EXPECT_TRUE(Sent("SELECT").empty());
  EXPECT_TRUE(Payloads(Gone).empty());
  std::string out;
  EXPECT_TRUE(Doveadm2({"search", "mailbox", "INBOX", "all"}, &out));
  EXPECT_TRUE(Lines(out).empty());
}

}  // namespace
