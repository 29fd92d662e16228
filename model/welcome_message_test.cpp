#include "model/welcome_message.h"

#include <gtest/gtest.h>

#include "foundation/date_time.h"
#include "foundation/neighbour_services.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "model/auto_makers.h"
#include "model/folder.h"
#include "model/msg_actions.h"
#include "msgformat/mail_services.h"

namespace {

struct TStored {
  std::string Text;
  std::uint32_t Flags = 99;
  bool Value464 = false;
  std::int64_t Time = 0;
  TObject *Folder = nullptr;
};

// An Inbox whose "store" action keeps what it is given.
class TStoreAction : public TMailMessageAction {
public:
  explicit TStoreAction(std::vector<TStored> *S) : TMailMessageAction(u"store"), Stored(S) {}
  void MainAction() override {
    TStored s;
    if (auto *m = static_cast<TStream *>(GetPtr(stdv::Stream))) {
      TMemoryStream copy;
      copy.CopyFrom(*m, 0);
      s.Text = copy.DataString();
      if (GetBool(stdv::FreeStream)) delete m;  // handed over to the action
    }
    s.Flags = GetDword(stdv::Flags);
    s.Value464 = GetBool(stdv::FreeStream);
    s.Time = GetDword(stdv::RcvTime);
    s.Folder = static_cast<TObject *>(GetPtr(stdv::Folder));
    Stored->push_back(std::move(s));
  }
  std::vector<TStored> *Stored;
};
class TStoreFolder : public TMailFolder {
public:
  std::unique_ptr<TMailMessageAction> GetMessageAction(const std::u16string &K) override {
    return K == u"store" ? std::make_unique<TStoreAction>(&Stored) : nullptr;
  }
  std::vector<TStored> Stored;
};

class WelcomeMessage : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    ResetWelcomeMessageForTest();
    fOldTemplates = TemplateServices();
    fUser = Add(u"ann@example.org");
    TAccountSettings s(*fUser);
    s.SetFromName(u"Ann Example");
    s.SetFromAddr(u"ann@example.org");
    fInbox.User = fUser;
    fOldInbox = fUser->Inbox;
    fUser->Inbox = &fInbox;
  }
  void TearDown() override {
    fUser->Inbox = fOldInbox;
    TemplateServices() = fOldTemplates;
    ResetWelcomeMessageForTest();
    AccountFixture::TearDown();
  }
  TTemplateServices fOldTemplates;
  TUser *fUser = nullptr;
  TMailFolder *fOldInbox = nullptr;
  TStoreFolder fInbox;
};

}  // namespace

TEST_F(WelcomeMessage, TheInboxGetsOneUnreadPlainMessageAddressedToTheAccount) {
  const std::int64_t before = UnixTimeNow();
  EXPECT_TRUE(CreateWelcomeMessage(fUser));
  ASSERT_EQ(fInbox.Stored.size(), 1u);
  const TStored &s = fInbox.Stored[0];
  EXPECT_EQ(s.Flags, 0u);
  EXPECT_TRUE(s.Value464);
  EXPECT_EQ(s.Folder, &fInbox);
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
  std::size_t at = 0;
  for (const std::string &l : lines) {
    const std::size_t found = t.find(l, at);
    ASSERT_NE(found, std::string::npos) << l << "\n" << t;
    at = found + l.size();
  }
  EXPECT_EQ(t.rfind("Date: ", 0), 0u);
  EXPECT_EQ(t.find("MIME-Version"), std::string::npos);

  // A second call in the same process makes no second message.
  EXPECT_FALSE(CreateWelcomeMessage(fUser));
  EXPECT_EQ(fInbox.Stored.size(), 1u);
}

TEST_F(WelcomeMessage, TheLanguageTemplatesGiveSubjectAndBody) {
  TemplateServices().ProcessLngTemplate = [](const std::u16string &Name) -> std::u16string {
    if (Name == u"dlWelcomeMessageSubject") return u"Willkommen";
    if (Name == u"dlWelcomeMessageBody") return u"Gr\u00fc\u00dfe";
    return u"";
  };
  ASSERT_TRUE(CreateWelcomeMessage(fUser));
  ASSERT_EQ(fInbox.Stored.size(), 1u);
  const std::string &t = fInbox.Stored[0].Text;
  EXPECT_NE(t.find("\r\nSubject: Willkommen\r\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("us-ascii"), std::string::npos) << t;
  EXPECT_EQ(t.substr(t.size() - 9), "\r\n\r\nGr\xfc\xdf" "e");
}

TEST_F(WelcomeMessage, NoInboxMeansNoMessageAndTheNextAccountMayStillGetOne) {
  fUser->Inbox = nullptr;
  EXPECT_FALSE(CreateWelcomeMessage(fUser));
  EXPECT_FALSE(CreateWelcomeMessage(nullptr));
  fUser->Inbox = &fInbox;
  EXPECT_TRUE(CreateWelcomeMessage(fUser));
  EXPECT_EQ(fInbox.Stored.size(), 1u);
}
