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
  if (Basic()) {
    // No APPENDUID: the folder is selected and searched by Message-ID.
    EXPECT_EQ(Sent("SELECT").size(), 1u) << Trace();
    EXPECT_EQ(Sent("UID SEARCH"), (std::vector<std::string>{"UID SEARCH 1:* HEADER \"Message-Id\" \"<m2@pellam.test>\""}));
    EXPECT_TRUE(Sent("UID FETCH").empty());
    // The literal waited for the server's "+".
    EXPECT_NE(Trace().find(" S: + "), std::string::npos);
  } else {
    EXPECT_TRUE(Sent("SELECT").empty()) << Trace();
    EXPECT_TRUE(Sent("UID").empty());
    EXPECT_EQ(Trace().find(" S: + "), std::string::npos);
  }
}

TEST_F(ImapChangeDovecot, TwoSearchMatchesAreDecidedByTheEnvelopeTheFirstWinning) {
  StartAccount({"basic"});
  TMailFolder *Inbox = Folder(u"INBOX");
  // The same message is on the server already.
  const std::uint32_t first = SaveOnServer("INBOX", Message(5));
  TMemoryStream S(Message(5));
  TImapMsgStoreAction A;
  A.SetPtr(stdv::Folder, Inbox);
  A.SetPtr(stdv::Stream, &S);
  A.SetAStr(kStoreMsgIdValue, "<m5@pellam.test>");
  A.SetDword(stdv::RcvTime, 1764583200);
  RunAction(&A);
  EXPECT_EQ(Sent("UID FETCH"), (std::vector<std::string>{"UID FETCH 1:* (UID ENVELOPE)"})) << Trace();
  TUnixMsgBase MB(Inbox);
  ASSERT_TRUE(MB.BeginRead());
  ASSERT_EQ(MB.Count(), 1);
  EXPECT_EQ(MB.fIndex->GetServerUID(0), first);
  MB.EndRead();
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

TEST_F(ImapChangeDovecot, WithoutMessageIdNoSearchIsMade) {
  StartAccount({"basic"});
  TMailFolder *Inbox = Folder(u"INBOX");
  TMemoryStream S(Message(3));
  TImapMsgStoreAction A;
  A.SetPtr(stdv::Folder, Inbox);
  A.SetPtr(stdv::Stream, &S);
  A.SetDword(stdv::RcvTime, 1764583200);
  RunAction(&A);
  EXPECT_EQ(Sent("APPEND").size(), 1u) << Trace();
  EXPECT_TRUE(Sent("UID SEARCH").empty());
  EXPECT_TRUE(Payloads(Inbox).empty());
  EXPECT_EQ(ServerTexts("INBOX").size(), 1u);
}

}  // namespace
