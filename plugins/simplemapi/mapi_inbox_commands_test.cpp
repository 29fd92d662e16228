// The mail commands over a real Inbox: finding, reading, deleting and saving.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "filters/msgactions/msg_action_registry.h"
#include "filters/msgactions/std_msg_actions.h"
#include "foundation/streams.h"
#include "model/after_store.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "msgformat/mail_services.h"
#include "plugins/simplemapi/mapi_mail_commands.h"
#include "plugins/simplemapi/mapi_test_support.h"
#include "tests/support/folder_store_env.h"

namespace {

// One text part and one attachment. The base64 text holds the four bytes 0, 1, 2 and 3, and the
// file name contains slashes, so that the name on disk must differ from the name reported.
const char kWithFile[] =
    "From: Alice <alice@example.org>\r\nTo: Bob <bob@example.org>\r\nCC: carol@example.org\r\n"
    "Subject: the report\r\nMessage-ID: <r1@example.org>\r\nDate: Mon, 1 Jun 2026 10:00:00 +0000\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/plain\r\n\r\nThe figures are attached.\r\n"
    "--b\r\nContent-Type: application/octet-stream; name=\"../up/figures.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"../up/figures.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "AAECAw==\r\n--b--\r\n";

// The subject also makes the Message-ID and the text, so a different subject gives a different
// message. It should be one word, since it stands inside the identifier.
std::string Plain(const std::string &Subject) {
  return "From: dave@example.org\r\nTo: bob@example.org\r\nSubject: " + Subject + "\r\nMessage-ID: <" + Subject +
         "@example.org>\r\nDate: Mon, 1 Jun 2026 11:00:00 +0000\r\n\r\nText of " + Subject + ".\r\n";
}

// Sends requests straight to the service without a socket. Each helper writes the fields in the
// order in which the matching command reads them.
class MapiInboxTest : public MapiServiceTest {
protected:
  void SetUp() override {
    MapiServiceTest::SetUp();
    InitMsgActions();
    RegisterMsgActions();
    U = AddWithStdFolders(u"Work");
    // The tests count on this order: 0 is read and has the attachment, 1 is unread, 2 is read. The
    // session's table is sorted by identifier, and the identifiers rise with each store.
    Uids.push_back(Store(kWithFile, kStoredMsgReadFlag));
    Uids.push_back(Store(Plain("unread"), 0));
    Uids.push_back(Store(Plain("read"), kStoredMsgReadFlag));
  }
  void TearDown() override {
    FinalizeStdMsgActions();
    FreeMsgActionRegistry();
    FreeMsgActionAliases();
    MapiServiceTest::TearDown();
  }
  std::string Store(const std::string &Message, std::uint32_t Flags) {
    TMemoryStream S;
    S.Write(Message.data(), static_cast<std::int64_t>(Message.size()));
    // Writing left the position at the end, so it is set back to let the store read the whole
    // message.
    S.SetPosition(0);
    const TStoreResult r = SaveMessageInFolder(U->Inbox, S, Flags);
    EXPECT_TRUE(r.IsDurable());
    return std::to_string(r.BaseUID);
  }
  // FindNext: the result and the identifier found.
  std::int32_t FindNext(std::int64_t Session, const std::string &Seed, std::uint32_t Flags, std::string *Found = nullptr) {
    // The fields are the parent window, the message type, the seed and the flags.
    TMapiStream req = Request(mapiFindNext, Session);
    req.WriteInt64(0);
    req.WriteStr("");
    req.WriteStr(Seed);
    req.WriteInt32(static_cast<std::int32_t>(Flags));
    TMapiStream reply;
    const std::int32_t code = Perform(req, &reply);
    // The reply holds an identifier only after success, so a failure gives an empty text instead
    // of reading on.
    if (Found) *Found = code == 0 ? reply.ReadStr() : "";
    return code;
  }
  // ReadMail: the result and the message (disposed by the caller's holder).
  std::int32_t Read(std::int64_t Session, const std::string &Id, std::uint32_t Flags,
                    std::unique_ptr<MapiMessage, void (*)(MapiMessage *)> &Out) {
    TMapiStream req = Request(mapiReadMail, Session);
    req.WriteInt64(0);
    req.WriteStr(Id);
    req.WriteInt32(static_cast<std::int32_t>(Flags));
    TMapiStream reply;
    const std::int32_t code = Perform(req, &reply);
    // The message of an earlier read is disposed here, and a failure leaves the holder empty.
    Out.reset(code == 0 ? reply.ReadMapiMessage() : nullptr);
    return code;
  }
  // Reads the flags from the folder itself, not from a session's table. 0xFFFFFFFF means that the
  // folder or the message was not found.
  std::uint32_t BaseFlagsOf(const std::string &Uid) {
    TFolderSession s(U->Inbox, TSessionKind::Read);
    if (!s) return 0xFFFFFFFF;
    const std::int32_t idx = s->FindBaseUID(static_cast<std::uint32_t>(std::stoul(Uid)));
    TMailMessage *m = idx >= 0 ? s->GetMsgHeader(idx) : nullptr;
    if (!m) return 0xFFFFFFFF;
    // The record is held while its flags are read.
    m->IncUse();
    const std::uint32_t f = m->BaseFlags();
    m->DecUse();
    return f;
  }
  using TMsg = std::unique_ptr<MapiMessage, void (*)(MapiMessage *)>;
  TUser *U = nullptr;
  std::vector<std::string> Uids;
};

// Walks with and without the unread filter, each time starting after the seed. 16 means that
// nothing more fits, 17 that the seed is unknown and 19 that the session check failed.
TEST_F(MapiInboxTest, FindNextWalksTheInbox) {
  // Before a logon the default session has no account.
  EXPECT_EQ(FindNext(0, "", 0), 19);
  ASSERT_EQ(LogOn("Work", 0), 0);
  // 100, what the logon reported, names the default session, whose own
  // identifier is 0: the session check fails.
  EXPECT_EQ(FindNext(100, "", 0), 19);
  std::string found;
  EXPECT_EQ(FindNext(0, "", 0, &found), 0);
  EXPECT_EQ(found, Uids[0]);
  EXPECT_EQ(FindNext(0, "", MAPI_UNREAD_ONLY, &found), 0);
  EXPECT_EQ(found, Uids[1]);
  // The seed itself is never answered, and the one message after it is read, so the filter leaves
  // nothing.
  EXPECT_EQ(FindNext(0, Uids[1], MAPI_UNREAD_ONLY), 16);
  EXPECT_EQ(FindNext(0, Uids[1], 0, &found), 0);
  EXPECT_EQ(found, Uids[2]);
  EXPECT_EQ(FindNext(0, Uids[2], 0), 16);
  EXPECT_EQ(FindNext(0, "99999", 0), 17);
  // A new session has a table of its own.
  std::int32_t id = 0;
  ASSERT_EQ(LogOn("Work", MAPI_NEW_SESSION, &id), 0);
  EXPECT_EQ(FindNext(id, "", 0, &found), 0);
  EXPECT_EQ(found, Uids[0]);
}

// Reads the same message under different flags, each time into the same holder, and then looks at
// the files that were written.
TEST_F(MapiInboxTest, ReadMailByFlags) {
  std::int32_t id = 0;
  ASSERT_EQ(LogOn("Work", MAPI_NEW_SESSION, &id), 0);
  TMsg m(nullptr, DisposeMapiMessage);
  ASSERT_EQ(Read(id, Uids[0], 0, m), 0);
  ASSERT_TRUE(m);
  EXPECT_STREQ(m->lpszSubject, "the report");
  ASSERT_NE(m->lpszNoteText, nullptr);
  EXPECT_NE(std::string(m->lpszNoteText).find("The figures are attached."), std::string::npos);
  EXPECT_STREQ(m->lpszDateReceived == nullptr ? "" : "set", "set");
  EXPECT_EQ(m->flFlags & MAPI_UNREAD, 0u);
  ASSERT_NE(m->lpOriginator, nullptr);
  EXPECT_STREQ(m->lpOriginator->lpszAddress, "alice@example.org");
  EXPECT_STREQ(m->lpOriginator->lpszName, "Alice");
  ASSERT_EQ(m->nRecipCount, 2u);
  EXPECT_EQ(m->lpRecips[0].ulRecipClass, MAPI_TO);
  EXPECT_EQ(m->lpRecips[1].ulRecipClass, MAPI_CC);
  EXPECT_STREQ(m->lpRecips[1].lpszAddress, "carol@example.org");
  // The attachment is written under a safe name inside the private folder.
  ASSERT_EQ(m->nFileCount, 1u);
  const std::string file = m->lpFiles[0].lpszPathName;
  const std::string folder = file.substr(0, file.rfind('/'));
  EXPECT_STREQ(m->lpFiles[0].lpszFileName, "../up/figures.bin");
  // Both slashes became underscores, so the file lies directly in the folder, while lpszFileName
  // above keeps the name as the message has it.
  EXPECT_EQ(file.substr(folder.size()), "/.._up_figures.bin");
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ifstream in(file, std::ios::binary);
  // The length 4 is given because the data starts with a zero byte, which would otherwise end the
  // text at once.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\x00\x01\x02\x03", 4));

  ASSERT_EQ(Read(id, Uids[0], MAPI_ENVELOPE_ONLY, m), 0);
  EXPECT_EQ(m->lpszNoteText, nullptr);
  EXPECT_STREQ(m->lpszSubject, "the report");
  ASSERT_EQ(Read(id, Uids[0], MAPI_SUPPRESS_ATTACH, m), 0);
  EXPECT_EQ(m->nFileCount, 0u);
  ASSERT_EQ(Read(id, Uids[0], MAPI_BODY_AS_FILE, m), 0);
  // The body's file comes first, before the attachment.
  ASSERT_EQ(m->nFileCount, 2u);
  std::ifstream body(m->lpFiles[0].lpszPathName, std::ios::binary);
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(body), {}).find("The figures"), std::string::npos);
  // This request made a folder of its own, so the paths are compared with the parent of the first
  // folder; rfind from position 0 tests for a beginning.
  for (std::uint32_t i = 0; i < m->nFileCount; ++i)
    EXPECT_EQ(std::string(m->lpFiles[i].lpszPathName).rfind(folder.substr(0, folder.rfind('/')), 0), 0u);
  ASSERT_EQ(Read(id, Uids[1], 0, m), 0);
  EXPECT_EQ(m->flFlags & MAPI_UNREAD, MAPI_UNREAD);

  // A message stored after the session's table was made is not in it.
  const std::string late = Store(Plain("late"), 0);
  // The table was made at the first read above, so the message is unknown to this session although
  // the Inbox has it.
  EXPECT_EQ(Read(id, late, 0, m), 17);
  // The private folders go with the session.
  ASSERT_EQ(Perform(Request(mapiLogOff, id)), 0);
  // Logging off removed the folder of the first read together with its file.
  EXPECT_NE(stat(folder.c_str(), &st), 0);
  EXPECT_NE(access(file.c_str(), F_OK), 0);
}

// Saves a new message, then one that replaces another, then tries two identifiers that are not in
// the table.
TEST_F(MapiInboxTest, SaveMailStoresAndReplaces) {
  ASSERT_EQ(LogOn("Work", 0), 0);
  MapiRecipDesc to{0, MAPI_TO, nullptr, const_cast<char *>("bob@example.org"), 0, nullptr};
  MapiMessage m{};
  m.lpszSubject = const_cast<char *>("saved");
  m.lpszNoteText = const_cast<char *>("A draft.");
  m.flFlags = MAPI_UNREAD;
  m.nRecipCount = 1;
  m.lpRecips = &to;
  // The fields are the parent window, the message, the flags, a reserved number and the identifier
  // to replace. The new identifier is read only after success.
  const auto save = [&](const std::string &Id, std::string &NewId) {
    TMapiStream req = Request(mapiSaveMail, 0);
    req.WriteInt64(0);
    req.WriteMapiMessage(m);
    req.WriteInt32(0);
    req.WriteInt32(0);
    req.WriteStr(Id);
    TMapiStream reply;
    const std::int32_t code = Perform(req, &reply);
    NewId = code == 0 ? reply.ReadStr() : "";
    return code;
  };
  std::string saved;
  ASSERT_EQ(save("", saved), 0);
  // MAPI_UNREAD in the record must leave the read flag of the stored message clear.
  EXPECT_EQ(BaseFlagsOf(saved) & mmflag::Read, 0u);
  std::string again;
  ASSERT_EQ(save(Uids[2], again), 0);
  EXPECT_NE(again, Uids[2]);
  // Replacing does not overwrite: the new message has its own identifier, and the earlier one
  // stays and gets base flag 8.
  EXPECT_EQ(BaseFlagsOf(Uids[2]) & 8u, 8u);
  // A negative number is refused before the table is searched, 424242 because the search finds
  // nothing; both give 17.
  EXPECT_EQ(save("-5", again), 17);
  EXPECT_EQ(save("424242", again), 17);
}

TEST_F(MapiInboxTest, DeleteMailRemovesTheMessage) {
  ASSERT_EQ(LogOn("Work", 0), 0);
  TMapiStream req = Request(mapiDeleteMail, 0);
  req.WriteInt64(0);
  req.WriteStr(Uids[1]);
  req.WriteInt32(0);
  EXPECT_EQ(Perform(req), 0);
  const std::uint32_t flags = BaseFlagsOf(Uids[1]);
  // The action may take the record out of the folder or only mark it, and either counts as
  // deleted.
  EXPECT_TRUE(flags == 0xFFFFFFFF || (flags & mmflag::Deleted)) << flags;
  TMapiStream unknown = Request(mapiDeleteMail, 0);
  unknown.WriteInt64(0);
  unknown.WriteStr("77777");
  unknown.WriteInt32(0);
  EXPECT_EQ(Perform(unknown), 17);
}

}  // namespace
