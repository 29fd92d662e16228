// The twelve functions of the client library, each through the real socket
// to the service (the library's own code, linked here), against an account
// with a real Inbox; the main window's side is played by the fakes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "filters/msgactions/msg_action_registry.h"
#include "filters/msgactions/std_msg_actions.h"
#include "foundation/locks.h"
#include "foundation/streams.h"
#include "model/after_store.h"
#include "msgformat/mail_services.h"
#include "plugins/simplemapi/client/pellam_mapi.h"
#include "plugins/simplemapi/mapi_listener.h"
#include "plugins/simplemapi/mapi_test_support.h"
#include "tests/support/folder_store_env.h"

namespace {

// Runs the library and the service in one process. The test's thread makes the C calls, while the
// listener's thread carries them out and runs the fakes of the main window.
class MapiClientTest : public MapiServiceTest {
protected:
  void SetUp() override {
    MapiServiceTest::SetUp();
    // Deleting a message runs a message action, so the actions must be registered before the first
    // call.
    InitMsgActions();
    RegisterMsgActions();
    U = AddWithStdFolders(u"Work");
    // The account of requests that name none (documents handed over).
    TAccountSettings(*U).Set_DefMailTo(true);
    const std::string message = "From: alice@example.org\r\nTo: bob@example.org\r\nSubject: hello\r\n"
                                "Message-ID: <h@example.org>\r\n\r\nHi.\r\n";
    TMemoryStream S;
    S.Write(message.data(), static_cast<std::int64_t>(message.size()));
    S.SetPosition(0);
    // The flags are 0, so the message is stored unread and MAPI_UNREAD_ONLY can find it.
    const TStoreResult r = SaveMessageInFolder(U->Inbox, S, 0);
    ASSERT_TRUE(r.IsDurable());
    Uid = std::to_string(r.BaseUID);
    // The runtime folder the library looks in, with the program's socket.
    const char *old = std::getenv("XDG_RUNTIME_DIR");
    // Keeps an unset variable apart from one set to an empty text, so that TearDown can restore
    // either.
    fOldRuntime = old ? std::optional<std::string>(old) : std::nullopt;
    const std::string runtime = Home("runtime");
    mkdir(runtime.c_str(), 0700);
    mkdir((runtime + "/pellam").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The call is answered right on the listener's thread. The fakes run there too, before the
    // reply is sent, so the test may read what they recorded once its call has returned.
    fListener = std::make_unique<TMapiListener>(runtime + "/pellam/simplemapi", [](std::unique_ptr<TMapiCall> Call) {
      Call->Answer(HandleMapiCall(Call->Request));
    });
    // Start fails with ENAMETOOLONG if the test's home folder makes the path too long for a socket
    // address.
    ASSERT_TRUE(fListener->Start());
    MapiRequestUi().OpenEditor = [this](TUser *, TMailFolder *, const std::string &Message,
                                        std::vector<TMapiAttachment> &Files, TMapiAutoMsg &R) {
      // Records what the editor would show. Result is set before the event is signalled, so that
      // whoever waits for the event finds the answer in place.
      EditorMessage = Message;
      EditorFiles = Files.size();
      R.Result = 0;
      TPellamEvent::SetEventByHandle(R.hEvent);
    };
  }
  void TearDown() override {
    // The listener goes first: its thread is joined here, so no call can still use the account or
    // the actions freed below.
    fListener.reset();
    FinalizeStdMsgActions();
    FreeMsgActionRegistry();
    FreeMsgActionAliases();
    if (fOldRuntime)
      setenv("XDG_RUNTIME_DIR", fOldRuntime->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    MapiServiceTest::TearDown();
  }
  TUser *U = nullptr;
  std::string Uid, EditorMessage;
  std::size_t EditorFiles = 0;
  std::unique_ptr<TMapiListener> fListener;

private:
  std::optional<std::string> fOldRuntime;
};

// Goes through one client's life in order: log on twice, resolve and pick addresses, use the
// Inbox, send, log off. The steps build on each other through the two handles and the stored Uid.
TEST_F(MapiClientTest, EveryFunctionReachesTheService) {
  LHANDLE def = 0, own = 0;
  ASSERT_EQ(MAPILogon(0, "Work", "secret", 0, 0, &def), SUCCESS_SUCCESS);
  EXPECT_EQ(def, 100u);
  ASSERT_EQ(MAPILogon(0, "Work", nullptr, MAPI_NEW_SESSION, 0, &own), SUCCESS_SUCCESS);
  EXPECT_EQ(own, 200u);

  // Addresses: resolved from the name, shown, picked.
  MapiRequestUi().ResolveName = [](TMapiAutoMsg &R) { R.Result = 14; };
  MapiRecipDesc *recip = nullptr;
  // The fake always answers 14, so this success comes from the address written in the name itself.
  // The bare "Jane" further down has none and ends as ambiguous.
  ASSERT_EQ(MAPIResolveName(def, 0, "Jane <jane@example.org>", 0, 0, &recip), SUCCESS_SUCCESS);
  ASSERT_NE(recip, nullptr);
  EXPECT_STREQ(recip->lpszName, "Jane");
  EXPECT_STREQ(recip->lpszAddress, "jane@example.org");
  EXPECT_STREQ(static_cast<char *>(recip->lpEntryID), "jane@example.org");
  MapiRequestUi().ShowDetails = [](TMapiAutoMsg &R) { R.Result = R.AddresseeW == u"jane@example.org" ? 0 : 14; };
  EXPECT_EQ(MAPIDetails(def, 0, recip, 0, 0), SUCCESS_SUCCESS);
  EXPECT_EQ(MAPIFreeBuffer(recip), SUCCESS_SUCCESS);
  // A second free of the same pointer is refused with a result code.
  EXPECT_EQ(MAPIFreeBuffer(recip), MAPI_E_FAILURE);
  EXPECT_EQ(MAPIResolveName(def, 0, "Jane", 0, 0, &recip), MAPI_E_AMBIGUOUS_RECIPIENT);
  // The pointer still held the freed record before the failed call, so this shows that the call
  // cleared it.
  EXPECT_EQ(recip, nullptr);
  MapiRequestUi().PickAddresses = [](TUser *, std::u16string &To, std::u16string &, std::u16string &BCC) {
    To = u"Bob <bob@example.org>";
    BCC = u"eve@example.org";
    return true;
  };
  MapiRecipDesc mine{0, MAPI_ORIG, const_cast<char *>("Me"), const_cast<char *>("SMTP:me@example.org"), 0, nullptr};
  std::uint32_t picked = 0;
  MapiRecipDesc *list = nullptr;
  ASSERT_EQ(MAPIAddress(def, 0, "Pick", 2, "To;BCC", 1, &mine, 0, 0, &picked, &list), SUCCESS_SUCCESS);
  // The caller's own entry comes first and loses its "SMTP:" prefix, then follow Bob from To and
  // eve from BCC: 1 + 1 + 1 = 3.
  ASSERT_EQ(picked, 3u);
  EXPECT_EQ(list[0].ulRecipClass, MAPI_ORIG);
  EXPECT_STREQ(list[0].lpszAddress, "me@example.org");
  EXPECT_EQ(list[1].ulRecipClass, MAPI_TO);
  EXPECT_STREQ(list[1].lpszName, "Bob");
  EXPECT_EQ(list[2].ulRecipClass, MAPI_BCC);
  EXPECT_EQ(MAPIFreeBuffer(list), SUCCESS_SUCCESS);

  // The Inbox of the new session.
  char id[PELLAM_MAPI_MESSAGE_ID_SIZE];
  ASSERT_EQ(MAPIFindNext(own, 0, nullptr, nullptr, MAPI_UNREAD_ONLY, 0, id), SUCCESS_SUCCESS);
  EXPECT_EQ(std::string(id), Uid);
  // The same buffer is the seed and the place for the answer. The only message is the seed, so
  // none follows.
  EXPECT_EQ(MAPIFindNext(own, 0, nullptr, id, 0, 0, id), MAPI_E_NO_MESSAGES);
  // The default session is known to the service as 0, while its handle here is 100, so the Inbox
  // calls refuse it.
  EXPECT_EQ(MAPIFindNext(def, 0, nullptr, nullptr, 0, 0, id), MAPI_E_INVALID_SESSION);
  MapiMessage *read = nullptr;
  ASSERT_EQ(MAPIReadMail(own, 0, Uid.c_str(), 0, 0, &read), SUCCESS_SUCCESS);
  ASSERT_NE(read, nullptr);
  EXPECT_STREQ(read->lpszSubject, "hello");
  EXPECT_EQ(read->flFlags & MAPI_UNREAD, MAPI_UNREAD);
  ASSERT_NE(read->lpOriginator, nullptr);
  EXPECT_STREQ(read->lpOriginator->lpszAddress, "alice@example.org");
  EXPECT_EQ(MAPIFreeBuffer(read), SUCCESS_SUCCESS);

  MapiRecipDesc to{0, MAPI_TO, nullptr, const_cast<char *>("bob@example.org"), 0, nullptr};
  MapiMessage m{};
  m.lpszSubject = const_cast<char *>("draft");
  m.lpszNoteText = const_cast<char *>("Body.");
  m.nRecipCount = 1;
  m.lpRecips = &to;
  // An empty identifier saves a new message; one that is filled in would name the message to
  // replace.
  char saved[PELLAM_MAPI_MESSAGE_ID_SIZE] = "";
  ASSERT_EQ(MAPISaveMail(own, 0, &m, 0, 0, saved), SUCCESS_SUCCESS);
  EXPECT_NE(std::string(saved), "");
  EXPECT_NE(std::string(saved), Uid);
  EXPECT_EQ(MAPIDeleteMail(own, 0, Uid.c_str(), 0, 0), SUCCESS_SUCCESS);
  EXPECT_EQ(MAPIDeleteMail(own, 0, "12345678", 0, 0), MAPI_E_INVALID_MESSAGE);

  // Sending through the editor, and documents.
  ASSERT_EQ(MAPISendMail(def, 0, &m, MAPI_DIALOG, 0), SUCCESS_SUCCESS);
  EXPECT_NE(EditorMessage.find("Subject: draft"), std::string::npos);
  const std::string doc = Home("doc.txt");
  std::ofstream(doc) << "document";
  // No names are given, so the file is shown under the last part of its path.
  EXPECT_EQ(MAPISendDocuments(0, ";", doc.c_str(), "", 0), SUCCESS_SUCCESS);
  EXPECT_EQ(EditorFiles, 1u);

  EXPECT_EQ(MAPILogoff(own, 0, 0, 0), SUCCESS_SUCCESS);
  EXPECT_EQ(MAPILogoff(def, 0, 0, 0), SUCCESS_SUCCESS);
  // Without the program every call fails.
  fListener.reset();
  // Ending the listener removed its socket, so the library has nothing to connect to.
  EXPECT_EQ(MAPILogon(0, "Work", nullptr, 0, 0, &def), MAPI_E_FAILURE);
}

}  // namespace
