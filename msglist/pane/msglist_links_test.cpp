/*
 * Tests where a link goes, by its scheme: to a listed message, the main window, the desktop's
 * opener, or first to a question. The fixture replaces the opener, the viewer and the message box
 * by recorders, so a test follows a link and then compares Opened, Viewed and the box's texts. One
 * test removes the opener hook again to run a real script in its place. The hook tables outlive a
 * test, so the fixture resets what it changed at the end.
 */
#include "msglist/pane/msglist_links.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "foundation/shell_exec.h"
#include "model/account_dialogs.h"
#include "model/account_settings.h"
#include "msglist/pane/navigation_test_support.h"

namespace {

class LinksTest : public PaneNavigationTest {
protected:
  void SetUp() override {
    PaneNavigationTest::SetUp();
    Box = std::make_shared<TCountingBoxes>();
    SetMessageBoxPresenter(Box);
    MsgListLinkHooks().ShellOpen = [this](HWND, const std::u16string &U) {
      Opened.push_back(U);
      return true;
    };
    // Only the identifier is kept, not the message pointer, so the checks do not depend on how
    // long the message lives.
    MsgListWindowHooks().OpenListViewerForMessage = [this](TMailMessage *M) { Viewed.push_back(M->ID()); };
  }
  void TearDown() override {
    // The hooks capture this fixture, so they are replaced before it goes away.
    MsgListLinkHooks() = TMsgListLinkHooks();
    ResetAccountDialogServices();
    SetShellOpenProgram("xdg-open");
    PaneNavigationTest::TearDown();
  }
  // Puts a content with one header field into the view, from which MailListCmdAction reads it. The
  // use taken here spans the load and is then given back.
  void ShowContent(std::int32_t Field, const std::string &Value) {
    TMsgContent *C = new TMsgContent();
    C->IncUse();
    C->SetAStr(Field, Value);
    View.LoadMessage(C);
    C->DecUse();
  }
  std::shared_ptr<TCountingBoxes> Box;
  std::vector<std::u16string> Opened;
  std::vector<std::string> Viewed;
};

TEST_F(LinksTest, AMidLinkOpensTheListedMessageAndIgnoresThePartAfterTheSlash) {
  Fill(Inbox, {1, 2, 3});
  TMsgListPane &P = OpenPaging(Inbox, 3);
  DoOpenLinkW(P, u"mid:M2@Example.ORG/part1@example.org");
  EXPECT_EQ(Viewed, std::vector<std::string>{"<m2@example.org>"});
  DoOpenLinkW(P, u"mid:m9@example.org");
  EXPECT_EQ(Viewed.size(), 1u);
  EXPECT_TRUE(Opened.empty());
}

TEST_F(LinksTest, AListUnsubscribeHeaderWithAMailAndAWebLinkOpensTheWebLink) {
  Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  // Field 65 is the one that ListUnsub reads. Of the two links the last is taken, so the web link
  // opens and no mail is composed.
  ShowContent(65, " <mailto:leave@lists.example.org?subject=unsubscribe>, <https://lists.example.org/leave?u=7> ");
  MailListCmdAction(P, ListUnsub);
  EXPECT_EQ(Opened, std::vector<std::u16string>{u"https://lists.example.org/leave?u=7"});
  EXPECT_TRUE(Box->Texts.empty());
  // Another command's header is empty: nothing.
  MailListCmdAction(P, ListHelp);
  EXPECT_EQ(Opened.size(), 1u);
  // The last entry counts here too, so the empty brackets before it do no harm. A value of blanks
  // gives an empty link.
  EXPECT_EQ(MailListLink("<>, <https://x.example.org/a>"), u"https://x.example.org/a");
  EXPECT_EQ(MailListLink("   "), u"");
}

TEST_F(LinksTest, AFileLinkAsksFirstAndOpensNothingOnCancel) {
  Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  Box->Answer = IDCANCEL;
  DoOpenLinkW(P, u"file:///home/someone/run.sh");
  ASSERT_EQ(Box->Texts.size(), 1u);
  EXPECT_NE(Box->Texts[0].find(u"this URL probably starts a local file"), std::u16string::npos);
  EXPECT_NE(Box->Texts[0].find(u"file:///home/someone/run.sh"), std::u16string::npos) << "the link is shown";
  EXPECT_TRUE(Opened.empty());
  Box->Answer = IDOK;
  // The scheme is recognised in capitals as well, while the opener receives the link exactly as
  // written.
  DoOpenLinkW(P, u"FILE:///home/someone/notes.txt");
  EXPECT_EQ(Opened, std::vector<std::u16string>{u"FILE:///home/someone/notes.txt"});
}

TEST_F(LinksTest, ALinkOfAnotherSchemeAsksNamingTheScheme) {
  Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  Box->Answer = IDCANCEL;
  DoOpenLinkW(P, u"foo:bar?x=1");
  ASSERT_EQ(Box->Texts.size(), 1u);
  // The question quotes the scheme as it stands in the link, "foo", and not the upper-case form
  // used for comparing.
  EXPECT_NE(Box->Texts[0].find(u"\"foo\""), std::u16string::npos);
  EXPECT_TRUE(Opened.empty());
  // Web and FTP links open without a question; pop and mail links go to the main window.
  Box->Texts.clear();
  std::vector<std::uint32_t> Requests;
  MsgListWindowHooks().PostMainWindowRequest = [&](std::uint32_t C, std::intptr_t, const std::u16string &) {
    Requests.push_back(C);
  };
  std::vector<std::u16string> Mailto;
  MsgListLinkHooks().MailtoToMainWindow = [&](const std::u16string &U) { Mailto.push_back(U); };
  DoOpenLinkW(P, u"http://www.example.org/");
  DoOpenLinkW(P, u"ftp://ftp.example.org/pub");
  DoOpenLinkW(P, u"www.example.org");
  DoOpenLinkW(P, u"pops://me@pop.example.org");
  DoOpenLinkW(P, u"someone@example.org");
  EXPECT_TRUE(Box->Texts.empty());
  EXPECT_EQ(Opened, (std::vector<std::u16string>{u"http://www.example.org/", u"ftp://ftp.example.org/pub",
                                                 u"http://www.example.org"}));
  // The pops link leaves one request and nothing in Opened, so it did not reach the desktop's
  // opener.
  EXPECT_EQ(Requests, std::vector<std::uint32_t>{kReqOpenPopLink});
  EXPECT_EQ(Mailto, std::vector<std::u16string>{u"mailto:someone@example.org"});
}

TEST_F(LinksTest, AnHttpsLinkReachesTheOpenerAsOneArgument) {
  Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  // With no hook set, ShellOpenLink falls back to ShellOpenW, which starts the program chosen
  // below.
  MsgListLinkHooks().ShellOpen = nullptr;
  // The opener records its arguments, one a line, then their count.
  const std::string Script = fDir + "opener.sh", Out = fDir + "opener.out";
  {
    // The inner block closes the script file before it is made executable and run.
    std::ofstream S(Script);
    S << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << Out << "'\necho \"$#\" >> '" << Out
      << "'\n";
  }
  ASSERT_EQ(chmod(Script.c_str(), 0700), 0);
  SetShellOpenProgram(Script);
  DoOpenLinkW(P, u"https://example.org/a b;echo x?q=$(id)&r=`id`");
  std::ifstream In(Out);
  std::stringstream Got;
  Got << In.rdbuf();
  // The blank, semicolon, "$(id)" and backticks arrive unchanged and the count is 1, so no shell
  // has split or expanded the link.
  EXPECT_EQ(Got.str(), "https://example.org/a b;echo x?q=$(id)&r=`id`\n1\n");
}

TEST_F(LinksTest, AMessageLinkToALockedAccountAsksForThePasswordUntilItMatchesOrIsCancelled) {
  TUser *Locked = NewUser(u"Locked");
  TAccountSettings(*Locked).SetGuiPassword(u"right");
  TMailFolder *F = NewFolder(Locked, "locked");
  Fill(F, {5});
  TMsgListPane &P = OpenPaging(F, 1);
  // Locked only after the pane has opened the folder, so the prompts counted below belong to the
  // links. These name no folder, so the pane's current one, and with it this account, is used.
  Locked->SetIsLocked(true);
  std::vector<std::u16string> Answers;
  int Prompts = 0;
  AccountDialogServices().QueryPassword = [&](const std::u16string &, const std::u16string &Prompt,
                                              std::u16string &Buffer, int, std::uint32_t, HWND) {
    ++Prompts;
    EXPECT_NE(Prompt.find(u"Locked"), std::u16string::npos);
    // Running out of answers stands for the user cancelling the prompt.
    if (Answers.empty()) return false;
    Buffer = Answers.front();
    Answers.erase(Answers.begin());
    return true;
  };
  Answers = {u"wrong", u"also wrong"};
  DoOpenLinkW(P, u"msgid:m5@example.org");
  // Two wrong answers are each asked again and the third prompt is cancelled, which makes 3 and
  // opens nothing. With "wrong" and then "right" it stops after 2 and the message opens.
  EXPECT_EQ(Prompts, 3);
  EXPECT_TRUE(Viewed.empty());
  Prompts = 0;
  Answers = {u"wrong", u"right"};
  DoOpenLinkW(P, u"msgid:m5@example.org");
  EXPECT_EQ(Prompts, 2);
  EXPECT_EQ(Viewed, std::vector<std::string>{"<m5@example.org>"});
  // An open account asks nothing.
  Locked->SetIsLocked(false);
  Prompts = 0;
  DoOpenLinkW(P, u"msgid:m5@example.org");
  EXPECT_EQ(Prompts, 0);
  EXPECT_EQ(Viewed.size(), 2u);
}

TEST_F(LinksTest, OpenUrlTakesTheViewersLinkWhenGivenNone) {
  Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  // No viewer link is available yet, so an empty address does nothing; once ViewerUrl is set, the
  // same call opens its link.
  OpenURL(P, u"");
  EXPECT_TRUE(Opened.empty());
  P.ViewerUrl = [] { return std::u16string(u"https://example.org/x"); };
  OpenURL(P, u"");
  EXPECT_EQ(Opened, std::vector<std::u16string>{u"https://example.org/x"});
}

}  // namespace
