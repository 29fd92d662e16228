/*
 * Sends mail commands through the service as request streams and checks the result code, the
 * Outbox and what the editor was given. The fixture replaces the editor with a hook that keeps the
 * message and its attachments and answers with EditorAnswer. Codes, inherited from the base
 * fixture, tells whether a request for the user interface went out, and OutboxCount tells whether
 * a message was stored. Together they separate a refused call from one that reached the editor or
 * the Outbox.
 */
#include "plugins/simplemapi/mapi_mail_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/locks.h"
#include "model/folder_store.h"
#include "platform/utf.h"
#include "plugins/simplemapi/mapi_test_support.h"
#include "tests/support/folder_store_env.h"

namespace {

// Starts with one account that has DefMailTo set, so the default session finds an account without
// logging on first.
class MapiMailTest : public MapiServiceTest {
protected:
  void SetUp() override {
    MapiServiceTest::SetUp();
    U = AddWithStdFolders(u"Work");
    TAccountSettings(*U).Set_DefMailTo(true);
    // The editor takes the message and answers as told.
    MapiRequestUi().OpenEditor = [this](TUser *, TMailFolder *, const std::string &Message,
                                        std::vector<TMapiAttachment> &Attachments, TMapiAutoMsg &R) {
      EditorMessage = Message;
      EditorFiles = Attachments;
      R.Result = EditorAnswer;
      // The command waits on this event; without the signal it would run into the wait limit and
      // lose the answer set above.
      TPellamEvent::SetEventByHandle(R.hEvent);
    };
  }
  // The temporary stream closes at the end of its statement, so the data is on disk before the
  // path is used.
  std::string File(const std::string &Name, const std::string &Data) {
    const std::string path = Home(Name);
    std::ofstream(path, std::ios::binary) << Data;
    return path;
  }
  // SendMail on the default session.
  std::int32_t Send(MapiMessage &M, std::uint32_t Flags) {
    // The order is fixed by the command: parent window, message, flags.
    TMapiStream req = Request(mapiSendMail, 0);
    req.WriteInt64(0);
    req.WriteMapiMessage(M);
    req.WriteInt32(static_cast<std::int32_t>(Flags));
    return Perform(req);
  }
  // The Outbox's messages; its base is made by the first message stored.
  std::int32_t OutboxCount() {
    TFolderSession s(U->Outbox, TSessionKind::Read);
    if (!s) return 0;
    std::int32_t total = 0, deleted = 0, parked = 0, unread = 0;
    s->ScanMessagesEx(total, deleted, parked, unread);
    // Deleted messages still count in the total, so they are taken off; parked and unread ones
    // stay in.
    return total - deleted;
  }
  TUser *U = nullptr;
  int EditorAnswer = 0;
  std::string EditorMessage;
  std::vector<TMapiAttachment> EditorFiles;
};

TEST_F(MapiMailTest, AMissingAttachmentAnswers11AndStoresNothing) {
  MapiRecipDesc to{0, MAPI_TO, nullptr, const_cast<char *>("SMTP:bob@example.org"), 0, nullptr};
  const std::string there = File("there.txt", "here");
  const std::string missing = Home("missing.txt");
  // The readable file comes first, so the failure appears only at the second one and must still
  // leave nothing stored.
  MapiFileDesc files[2] = {{0, 0, 0, const_cast<char *>(there.c_str()), nullptr, nullptr},
                           {0, 0, 0, const_cast<char *>(missing.c_str()), nullptr, nullptr}};
  MapiMessage m{};
  m.lpszSubject = const_cast<char *>("files");
  m.nRecipCount = 1;
  m.lpRecips = &to;
  m.nFileCount = 2;
  m.lpFiles = files;
  // 11 is MAPI_E_ATTACHMENT_NOT_FOUND.
  EXPECT_EQ(Send(m, 0), 11);
  EXPECT_EQ(OutboxCount(), 0);
  EXPECT_EQ(Send(m, MAPI_DIALOG), 11);
  // With the dialog flag the missing file is noticed before any request for the editor is posted.
  EXPECT_TRUE(Codes.empty());
  // Without the missing file the message goes to the Outbox.
  m.nFileCount = 1;
  EXPECT_EQ(Send(m, 0), 0);
  EXPECT_EQ(OutboxCount(), 1);
}

// The caller's texts are values of the message, never template text: a note
// holding "%" keeps it, a subject holding a macro and quotes arrives as it is.
TEST_F(MapiMailTest, TextsArriveLiterallyAndTheEditorAnswers) {
  // The three shapes are a name with an address, an address given only as the name, and an
  // originator, which must not turn up in the message.
  MapiRecipDesc rcpts[3] = {{0, MAPI_TO, const_cast<char *>("Bob"), const_cast<char *>("bob@example.org"), 0, nullptr},
                            {0, MAPI_CC, const_cast<char *>("carol@example.org"), nullptr, 0, nullptr},
                            {0, MAPI_ORIG, const_cast<char *>("Me"), const_cast<char *>("me@example.org"), 0, nullptr}};
  MapiMessage m{};
  m.lpszSubject = const_cast<char *>("50% off %TO='x' \"quoted\"");
  m.lpszNoteText = const_cast<char *>("Costs 100% %SUBJECT and %TO=''");
  m.nRecipCount = 3;
  m.lpRecips = rcpts;
  // The editor's answer has to come back unchanged, both 0 for success and 1 for a user abort.
  for (int answer : {0, 1}) {
    EditorAnswer = answer;
    EXPECT_EQ(Send(m, MAPI_DIALOG), answer);
    EXPECT_NE(EditorMessage.find("Subject: 50% off %TO='x' \"quoted\""), std::string::npos) << EditorMessage;
    EXPECT_NE(EditorMessage.find("Costs 100% %SUBJECT and %TO=''"), std::string::npos) << EditorMessage;
    EXPECT_NE(EditorMessage.find("bob@example.org"), std::string::npos);
    EXPECT_NE(EditorMessage.find("carol@example.org"), std::string::npos);
    EXPECT_EQ(EditorMessage.find("me@example.org"), std::string::npos);
  }
  EXPECT_EQ(Codes, (std::vector<int>{6, 6}));
  // With the dialog flag the message is handed to the editor, so the Outbox stays empty.
  EXPECT_EQ(OutboxCount(), 0);
}

TEST_F(MapiMailTest, SendDocumentsNamesEachFile) {
  const std::string first = File("first.txt", "one");
  const std::string second = File("second.bin", "two");
  TMapiStream req = Request(mapiSendDocuments);
  req.WriteInt64(0);
  req.WriteByte(';');
  req.WriteStr(first + ";" + second);
  // Names pair with paths by position: the blank first one falls back to first.txt, the second
  // replaces second.bin.
  req.WriteStr(" ;Report.bin");
  EXPECT_EQ(Perform(req), 0);
  ASSERT_EQ(EditorFiles.size(), 2u);
  EXPECT_EQ(EditorFiles[0].Name, u"first.txt");
  EXPECT_EQ(EditorFiles[0].Data, "one");
  EXPECT_EQ(EditorFiles[1].Name, u"Report.bin");
  EXPECT_EQ(EditorFiles[1].Data, "two");
  EXPECT_EQ(Codes, std::vector<int>{5});
  // A missing file, or no delimiter, fails before the editor.
  struct Case {
    char Delimiter;
    std::string Paths;
    std::int32_t Result;
  } const cases[] = {{';', first + ";" + Home("gone"), 12}, {'\0', first, 2}, {';', " ; ", 12}};
  // One unreadable path among two gives 12, a zero delimiter gives 2, and a list holding only
  // blanks gives 12 as well.
  for (const Case &c : cases) {
    TMapiStream bad = Request(mapiSendDocuments);
    bad.WriteInt64(0);
    bad.WriteByte(static_cast<std::uint8_t>(c.Delimiter));
    bad.WriteStr(c.Paths);
    bad.WriteStr("");
    EXPECT_EQ(Perform(bad), c.Result) << c.Paths;
  }
  // The single 5 is from the successful call above; the failing cases added no request.
  EXPECT_EQ(Codes, std::vector<int>{5});
}

TEST_F(MapiMailTest, SessionsWithoutAnAccount) {
  MapiMessage m{};
  m.lpszSubject = const_cast<char *>("x");
  // A closed new session's identifier is served by the default session,
  // which finds the default account.
  TMapiStream req = Request(mapiSendMail, 250);
  req.WriteInt64(0);
  req.WriteMapiMessage(m);
  req.WriteInt32(MAPI_DIALOG);
  EXPECT_EQ(Perform(req), 0);
  // A sole account is taken even without DefMailTo, so a second one is needed before the lookup
  // fails. MAPI_DIALOG alone does not allow asking for an account, hence 3.
  TAccountSettings(*U).Set_DefMailTo(false);
  AddWithStdFolders(u"Other");
  EXPECT_EQ(Send(m, MAPI_DIALOG), 3);
}

}  // namespace
