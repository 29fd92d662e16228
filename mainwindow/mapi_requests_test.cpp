// Simple MAPI requests as the service hands them over, over real accounts;
// the account choice and the message editor are recording fakes.

#include "mainwindow/mapi_requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/streams.h"
#include "model/account.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "platform/utf.h"

namespace {

namespace fs = std::filesystem;

// What one call of the editor hook received, copied so that it can be looked at after the handler
// has returned and its attachment list is gone.
struct TOpened {
  TUser *User;
  TMailFolder *Folder;
  std::string Message;
  std::vector<TMapiAttachment> Attachments;
};

// An account with an Inbox, the request under test and its event. The hooks are a program-wide
// table, so they go back to their defaults before and after each test.
class MapiRequestsTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    User = Add(u"Work");
    User->CreateFolders();
    User->Inbox = Sub(User, User->Folders, u"Inbox");
    TMapiRequestUi &ui = MapiRequestUi();
    ui = TMapiRequestUi();
    ui.CurrentAccount = [this] { return User; };
    // Takes the request as an editor would that is still open: Result keeps the success set before
    // the call, and the event stays unset.
    ui.OpenEditor = [this](TUser *U, TMailFolder *F, const std::string &M, std::vector<TMapiAttachment> &A,
                           TMapiAutoMsg &) { Opened.push_back({U, F, M, A}); };
    R.hEvent = Event.GetHandle();
  }
  void TearDown() override {
    MapiRequestUi() = TMapiRequestUi();
    AccountFixture::TearDown();
  }
  // A wait of 0 returns at once, so this also serves to show that the event is not set.
  bool Signalled() { return Event.WaitFor(0); }

  TUser *User = nullptr;
  TPellamEvent Event{true, false};
  TMapiAutoMsg R;
  std::vector<TOpened> Opened;
};

TEST_F(MapiRequestsTest, ASendWithAMissingAttachmentAnswers12AndOpensNoEditor) {
  const std::string present = fDir + "/present.txt";
  std::ofstream(present) << "data";
  R.Files = {Utf8ToUtf16(present), Utf8ToUtf16(fDir + "/missing.pdf")};
  R.FileNames = {u"present.txt", u"missing.pdf"};
  MAPICmdHandler(5, &R);
  EXPECT_EQ(R.Result, kMapiAttachmentNotFound);
  EXPECT_TRUE(Opened.empty());
  EXPECT_TRUE(Signalled());
}

TEST_F(MapiRequestsTest, ACancelledAccountChoiceAnswers1WithNoAccount) {
  // A pointer that is neither null nor an account shows that the hook was really called; it is
  // only compared, never followed.
  TUser *asked = reinterpret_cast<TUser *>(1);
  MapiRequestUi().SelectAccount = [&](TUser *Pre) {
    asked = Pre;
    return static_cast<TUser *>(nullptr);
  };
  R.UserNameW = u"WORK";
  // Filled beforehand, so the null checked below must come from the handler.
  R.ResultPtr = &R;
  MAPICmdHandler(4, &R);
  EXPECT_EQ(asked, User);  // preselected without case
  EXPECT_EQ(R.Result, kMapiUserAbort);
  EXPECT_EQ(R.ResultPtr, nullptr);
  EXPECT_TRUE(Signalled());
}

TEST_F(MapiRequestsTest, CodesWithoutWorkOnlySetTheEvent) {
  // 0 and 7 lie just outside the codes 1 to 6.
  for (WPARAM code : {WPARAM(0), WPARAM(7)}) {
    Event.ResetEvent();
    // 42 is none of the handler's results, so a write to Result would show.
    R.Result = 42;
    MAPICmdHandler(code, &R);
    EXPECT_TRUE(Signalled()) << code;
    EXPECT_EQ(R.Result, 42);
  }
  EXPECT_TRUE(Opened.empty());
}

TEST_F(MapiRequestsTest, ASendWithAMessageStreamOpensAnEditorOnTheInboxWithTheMessage) {
  const std::string file = fDir + "/report.pdf";
  std::ofstream(file, std::ios::binary) << "%PDF-1.4 bytes";
  const std::string message = "From: a@example.org\r\nSubject: hello\r\n\r\nbody\r\n";
  TMemoryStream stream(message);
  R.TmpStream = &stream;
  R.Files = {Utf8ToUtf16(file)};
  R.FileNames = {u"Report.pdf"};
  MAPICmdHandler(5, &R);
  EXPECT_EQ(R.Result, kMapiSuccess);
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Opened[0].User, User);
  EXPECT_EQ(Opened[0].Folder, User->Inbox);
  EXPECT_EQ(Opened[0].Message, message);
  ASSERT_EQ(Opened[0].Attachments.size(), 1u);
  // The name comes from FileNames, not from the path, whose report.pdf has a small r.
  EXPECT_EQ(Opened[0].Attachments[0].Name, u"Report.pdf");
  EXPECT_EQ(Opened[0].Attachments[0].ContentType, u"application/pdf");
  EXPECT_EQ(Opened[0].Attachments[0].Data, "%PDF-1.4 bytes");
  // The editor answers the service later.
  EXPECT_FALSE(Signalled());
}

}  // namespace
