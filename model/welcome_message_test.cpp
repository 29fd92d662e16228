/*
 * Checks the welcome message as the Inbox receives it: header order, language texts, charset, the
 * once-only rule and a failed commit. The fixture gives an account its own Inbox over a fake store
 * that records what is written, so the tests read the message from Stored. Each test starts with
 * the once-only mark cleared.
 */
#include "model/welcome_message.h"

#include <gtest/gtest.h>

#include "foundation/date_time.h"
#include "foundation/neighbour_services.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/model_test_support.h"
#include "msgformat/mail_services.h"

namespace {

class WelcomeMessage : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // A mark left set by an earlier test would make CreateWelcomeMessage return false at once.
    ResetWelcomeMessageForTest();
    fOldTemplates = TemplateServices();
    fUser = Add(u"ann@example.org");
    TAccountSettings s(*fUser);
    s.SetFromName(u"Ann Example");
    s.SetFromAddr(u"ann@example.org");
    fInbox.User = fUser;
    // The sessions report into the fixture's Stored and Commits, and CommitOK lets a test make the
    // commit fail.
    fStore.Create = [this](TMailFolder *F) {
      return std::make_unique<TStoringFolderBase>(F, Stored, Commits, CommitOK);
    };
    fOldInbox = fUser->Inbox;
    fUser->Inbox = &fInbox;
  }
  void TearDown() override {
    // The account must not keep a pointer to fInbox, which goes away with the fixture.
    fUser->Inbox = fOldInbox;
    TemplateServices() = fOldTemplates;
    ResetWelcomeMessageForTest();
    AccountFixture::TearDown();
  }
  TTemplateServices fOldTemplates;
  TUser *fUser = nullptr;
  TMailFolder *fOldInbox = nullptr;
  TMailFolder fInbox;
  TFakeFolderStore fStore;
  std::vector<TStoredByFake> Stored;
  int Commits = 0;
  bool CommitOK = true;
};

}  // namespace

TEST_F(WelcomeMessage, TheInboxGetsOneUnreadPlainMessageAddressedToTheAccount) {
  // The stored time must lie between two clock readings, as an exact value cannot be known.
  const std::int64_t before = UnixTimeNow();
  EXPECT_TRUE(CreateWelcomeMessage(fUser));
  ASSERT_EQ(Stored.size(), 1u);
  const TStoredByFake &s = Stored[0];
  EXPECT_EQ(s.Flags, 0u);
  EXPECT_EQ(s.Folder, &fInbox);
  EXPECT_EQ(Commits, 1) << "the Inbox is committed once the message is stored";
  EXPECT_GE(s.Time, before);
  EXPECT_LE(s.Time, UnixTimeNow());
  // The header lines in their order, each ending in CR LF, then the body.
  const std::string &t = s.Text;
  const std::vector<std::string> lines = {
      "Date: ",
      "\r\nMessage-Id: <",
      "\r\nFrom: Pellam <welcome@pellam.invalid>\r\n",
      "To: Ann Example <ann@example.org>\r\n",
      "Subject: Welcome to Pellam\r\n",
      "Content-Type: text/plain; charset=\"us-ascii\"\r\n\r\nWelcome to Pellam!\r\n"};
  // Each search starts after the previous hit, so the lines are found only in this order.
  std::size_t at = 0;
  for (const std::string &l : lines) {
    const std::size_t found = t.find(l, at);
    ASSERT_NE(found, std::string::npos) << l << "\n" << t;
    at = found + l.size();
  }
  // With position 0, rfind matches only at the very start of the text.
  EXPECT_EQ(t.rfind("Date: ", 0), 0u);
  EXPECT_EQ(t.find("MIME-Version"), std::string::npos);

  // A second call in the same process makes no second message.
  EXPECT_FALSE(CreateWelcomeMessage(fUser));
  EXPECT_EQ(Stored.size(), 1u);
}

TEST_F(WelcomeMessage, TheLanguageTemplatesGiveSubjectAndBody) {
  TemplateServices().ProcessLngTemplate = [](const std::u16string &Name) -> std::u16string {
    if (Name == u"dlWelcomeMessageSubject") return u"Willkommen";
    if (Name == u"dlWelcomeMessageBody") return u"Gr\u00fc\u00dfe";
    // An empty answer makes TemplateText take the default text.
    return u"";
  };
  ASSERT_TRUE(CreateWelcomeMessage(fUser));
  ASSERT_EQ(Stored.size(), 1u);
  const std::string &t = Stored[0].Text;
  EXPECT_NE(t.find("\r\nSubject: Willkommen\r\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("us-ascii"), std::string::npos) << t;
  // Nine bytes: four for the two line ends and five for the body, one per letter. The literal is
  // split because the e after \xdf would be read as another hex digit.
  EXPECT_EQ(t.substr(t.size() - 9), "\r\n\r\nGr\xfc\xdf" "e");
}

TEST_F(WelcomeMessage, NoInboxMeansNoMessageAndTheNextAccountMayStillGetOne) {
  // Both refusals come before the once-only mark is set, so the third call still stores a message.
  fUser->Inbox = nullptr;
  EXPECT_FALSE(CreateWelcomeMessage(fUser));
  EXPECT_FALSE(CreateWelcomeMessage(nullptr));
  fUser->Inbox = &fInbox;
  EXPECT_TRUE(CreateWelcomeMessage(fUser));
  EXPECT_EQ(Stored.size(), 1u);
}

TEST_F(WelcomeMessage, AnInboxThatCannotBeCommittedAnswersThatNoMessageWasStored) {
  CommitOK = false;
  EXPECT_FALSE(CreateWelcomeMessage(fUser));
  EXPECT_EQ(Commits, 1);
}
