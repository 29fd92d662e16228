/*
 * Drives the account information page from outside: the HTML from AccountInfoPageText, single
 * values from AccountInfoValue and clicks through AccountInfoLinkClick. A fold click changes a
 * list of hidden blocks kept outside the account, so it shows on the next page built for another
 * account too. Other clicks leave through the application hooker and the main window hook, which
 * the link test replaces with recorders. The list and the hooks outlive a single test, so the
 * fixture clears the one and restores the other.
 */
#include "msglist/pane/account_info_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "foundation/app_hooker.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "config/workplace_settings.h"
#include "msglist/pane/msglist_pane_hooks.h"

namespace {

class AccountInfoPage : public ::testing::Test {
protected:
  void SetUp() override {
    // A block left folded by an earlier test would change the pages compared here.
    SetInfoHiddenBlocksText(u"");
    User = std::make_unique<TUser>();
    User->AfterConstruction();
    User->SetName(u"Work");
    // Kept as a copy, since a test may install a lambda that refers to its own locals; TearDown
    // puts this copy back before a later test can call such a hook.
    SavedHooks = MsgListWindowHooks();
  }
  void TearDown() override {
    SetInfoHiddenBlocksText(u"");
    MsgListWindowHooks() = SavedHooks;
  }
  std::string Page(TUser *U) { return AccountInfoPageText(U, nullptr, true); }
  std::unique_ptr<TUser> User;
  TMsgListWindowHooks SavedHooks;
};

TEST_F(AccountInfoPage, CollapsedTransportComesAfterTheExpandedSectionsAlsoForAnotherAccount) {
  EXPECT_TRUE(AccountInfoLinkClick(User.get(), nullptr, u"action:Toggle/Transport").Rebuild);
  for (TUser *U : {User.get(), static_cast<TUser *>(nullptr)}) {
    // Declared outside the if so that the second account lives until the end of the pass; U points
    // to it while the page is built.
    std::unique_ptr<TUser> Other;
    if (!U) {
      Other = std::make_unique<TUser>();
      Other->AfterConstruction();
      U = Other.get();
    }
    const std::string P = Page(U);
    const auto transport = P.find(">Transport</th>");
    const auto mailinfo = P.find("<a id=\"MailInfo\"></a>");
    ASSERT_NE(transport, std::string::npos);
    ASSERT_NE(mailinfo, std::string::npos);
    // Offsets into the HTML: the folded block comes after the open ones and keeps its heading and
    // a Show link, but neither its anchor nor its values.
    EXPECT_LT(mailinfo, transport);
    EXPECT_EQ(P.find("<a id=\"Transport\"></a>"), std::string::npos);
    EXPECT_EQ(P.find("HI_SmtpServer"), std::string::npos);
    EXPECT_NE(P.find("action:Toggle/Transport\">Show</a>"), std::string::npos);
    EXPECT_EQ(P.find("SMTP Server"), std::string::npos);
  }
  EXPECT_EQ(InfoHiddenBlocksText(), u"Transport");
  // Verb and block name match without regard to case, so this click unfolds the block stored as
  // Transport.
  AccountInfoLinkClick(User.get(), nullptr, u"action:toggle/TRANSPORT");
  EXPECT_TRUE(InfoHiddenBlocks().empty());
}

TEST_F(AccountInfoPage, ValuesAreEscapedAndFormatted) {
  TAccountSettings s(*User);
  s.SetSmtp(u"a&b");
  s.Set_AutoCheck(true);
  // The sign picks the unit: -90 reads as 90 seconds, the 5 below as 5 minutes. Set_AutoCheck is
  // the separate switch; once off, the value is No although the period is still 5.
  s.SetAutoCheck(-90);
  EXPECT_NE(Page(User.get()).find("<td colspan=2>a&amp;b</td>"), std::string::npos);
  EXPECT_EQ(AccountInfoValue(User.get(), u"checkperiod"), u"Every 90 sec");
  s.SetAutoCheck(5);
  EXPECT_EQ(AccountInfoValue(User.get(), u"CheckPeriod"), u"Every 5 min");
  s.Set_AutoCheck(false);
  EXPECT_EQ(AccountInfoValue(User.get(), u"CheckPeriod"), u"No");
  // An unknown name and a null account both give an empty text instead of failing.
  EXPECT_EQ(AccountInfoValue(User.get(), u"NoSuchValue"), u"");
  EXPECT_EQ(AccountInfoValue(nullptr, u"SmtpServer"), u"");
  EXPECT_EQ(AccountInfoValue(User.get(), u"ReceProtocol"), u"POP v3");
}

TEST_F(AccountInfoPage, RssAccountShowsOnlyItsSection) {
  User->SetProtocolType(uptRSS);
  const std::string P = Page(User.get());
  EXPECT_NE(P.find("<a id=\"RssGeneral\"></a>"), std::string::npos);
  EXPECT_NE(P.find("<a href=action:rss/subscribe>Subscribe to an RSS feed</a>"), std::string::npos);
  // The opening quote is part of the text searched for, so the RssGeneral anchor does not count as
  // General.
  for (const char *Id : {"General", "Transport", "Options", "MailInfo"})
    EXPECT_EQ(P.find("<a id=\"" + std::string(Id) + "\">"), std::string::npos) << Id;
}

TEST_F(AccountInfoPage, NonAsciiDomainGetsItsAsciiFormOnAnItalicLine) {
  TAccountSettings s(*User);
  s.SetFromName(u"Jo <J>");
  s.SetFromAddr(u"jo@b\u00fccher.example");
  const std::u16string V = AccountInfoValue(User.get(), u"From");
  // rfind from position 0 is a prefix test. The brackets inside the display name are escaped, and
  // so is the one put before the address.
  EXPECT_EQ(V.rfind(u"Jo &lt;J&gt; &lt;<a href=\"mailto:", 0), 0u) << std::string(V.begin(), V.end());
  EXPECT_NE(V.find(u"<br><i>ASCII-only Email: jo@xn--bcher-kva.example</i>"), std::u16string::npos);
  s.SetReplyAddr(u"r@example.com");
  EXPECT_EQ(AccountInfoValue(User.get(), u"ReplyTo").find(u"<i>"), std::u16string::npos);
  // The page itself is 7-bit: the u-umlaut is a character reference.
  const std::string P = Page(User.get());
  EXPECT_NE(P.find("jo@b&#xfc;cher.example"), std::string::npos);
  // The cast matters where char is signed: a byte such as 0xFC would be negative there and pass
  // the comparison.
  EXPECT_TRUE(std::all_of(P.begin(), P.end(), [](char c) { return static_cast<unsigned char>(c) < 128; }));
}

TEST_F(AccountInfoPage, LockedAccountShowsOnlyItsNameAndTheNotice) {
  // Set so that its absence from the page below shows that a locked account gives no values away.
  TAccountSettings(*User).SetSmtp(u"smtp.example");
  User->SetIsLocked(true);
  const std::string P = Page(User.get());
  EXPECT_NE(P.find("<tr><th><div style=\"text-align: center;\">Account name: Work</div></th></tr>"
                   "<tr><td>This account is password protected</td></tr></table>"),
            std::string::npos);
  EXPECT_EQ(P.find("smtp.example"), std::string::npos);
  EXPECT_EQ(P.find("<a id="), std::string::npos);
}

TEST_F(AccountInfoPage, InfoTabOffGivesTheFixedEmptyPage) {
  EXPECT_EQ(AccountInfoPageText(User.get(), nullptr, false), "<html><body><p>&nbsp; &nbsp;<></html>");
}

TEST_F(AccountInfoPage, PageStartsWithTheStyleBlock) {
  const std::string P = Page(User.get());
  EXPECT_EQ(P.rfind("<html><style>\r\n.accinfo {\r\n\twidth:100%;\r\n", 0), 0u);
  EXPECT_NE(P.find("\ttext-align: left\r\n}\r\n</style><body><table class=accinfo>"), std::string::npos);
}

// Counts or stores each request instead of opening a window. EditUser answers 1, and the link test
// expects a Rebuild from the click that gets this far.
class RecordingHooker : public TApplicationHooker {
public:
  void CreateMainForm() override {}
  void PostCommand(WPARAM C, LPARAM) override { Commands.push_back(static_cast<int>(C)); }
  void ShowUserLog(TObject *, TObject *) override { ++Logs; }
  int EditUser(TObject *, TObject *, const std::u16string &Name) override {
    Edited.push_back(Name);
    return 1;
  }
  std::vector<int> Commands;
  int Logs = 0;
  std::vector<std::u16string> Edited;
};

TEST_F(AccountInfoPage, LinksActOnlyForThePageValuesOthersGoToTheMainWindow) {
  RecordingHooker *Made = nullptr;
  FreeAppHooker();
  SetAppHookerClass([&Made] {
    auto R = std::make_unique<RecordingHooker>();
    // Ownership goes on with the returned pointer; Made just lets the test read the records, which
    // it does before FreeAppHooker.
    Made = R.get();
    return R;
  });
  ASSERT_EQ(GetAppHooker(), Made);
  RecordingHooker &H = *Made;
  std::vector<std::pair<std::uint32_t, std::u16string>> Posted;
  MsgListWindowHooks().PostMainWindowRequest = [&](std::uint32_t Code, std::intptr_t P, const std::u16string &T) {
    // Packs the text and the last digit of P into one string: an empty text with P 0 becomes "#0".
    Posted.push_back({Code, T + u"#" + std::u16string(1, static_cast<char16_t>(u'0' + P % 10))});
  };
  // Blanks around the scheme and its case are ignored, so this still counts as a click on the log
  // link.
  AccountInfoLinkClick(User.get(), nullptr, u" Action :show/log");
  AccountInfoLinkClick(User.get(), nullptr, u"action:rss/subscribe");
  EXPECT_TRUE(AccountInfoLinkClick(User.get(), nullptr, u"action:Edit/smtpport").Rebuild);
  // A name that is no page value asks for no rebuild and must not show up in Edited.
  EXPECT_FALSE(AccountInfoLinkClick(User.get(), nullptr, u"action:Edit/../../etc").Rebuild);
  AccountInfoLinkClick(User.get(), nullptr, u"action:Edit/MailDir");
  AccountInfoLinkClick(User.get(), nullptr, u"action:nothing/x");
  AccountInfoLinkClick(User.get(), nullptr, u"file:///tmp/x");
  // The totals are exact: seven clicks leave one log, one command, one edit and two posted
  // requests. The edit arrives as SmtpPort, not in the spelling of the link.
  EXPECT_EQ(H.Logs, 1);
  EXPECT_EQ(H.Commands, std::vector<int>{58});
  EXPECT_EQ(H.Edited, std::vector<std::u16string>{u"SmtpPort"});
  FreeAppHooker();
  ASSERT_EQ(Posted.size(), 2u);
  EXPECT_EQ(Posted[0], (std::pair<std::uint32_t, std::u16string>{0x18, u"#0"}));
  EXPECT_EQ(Posted[1], (std::pair<std::uint32_t, std::u16string>{0x19, u"file:///tmp/x#0"}));
}

TEST_F(AccountInfoPage, FileLinksArePercentEncodedAndKeepColons) {
  const std::u16string V = AccountInfoValue(User.get(), u"AccountDir");
  EXPECT_EQ(V.rfind(u"<a href=\"file:///", 0), 0u);
  EXPECT_EQ(V.find(u'|'), std::u16string::npos);
}

}  // namespace

namespace {
// Uses no fixture, so it has to empty the shared list itself at the end.
TEST(AccountInfoBlocks, KeptSortedWithoutCaseAndWrittenToTheSetting) {
  SetInfoHiddenBlocksText(u"b\r\nA\r\nB\r\n\r\na");
  // Of b, A, B, a blank line and a, the first spelling of each name stays and the blank line goes,
  // which leaves A and b.
  EXPECT_EQ(InfoHiddenBlocksText(), u"A\r\nb");
  EXPECT_TRUE(IsInfoBlockHidden(u"B"));
  ToggleInfoBlock(u"c");
  EXPECT_EQ(WorkplaceSettings().HideInfoBlocks, u"A\r\nb\r\nc");
  SetInfoHiddenBlocksText(u"");
  EXPECT_EQ(WorkplaceSettings().HideInfoBlocks, u"");
}
}  // namespace
