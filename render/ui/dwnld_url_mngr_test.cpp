/*
 * Tests the manager's model against a real download manager and rule file, and then the dialog on
 * top of it. The fixture queues requests that no rule decides, and the tests group them, make
 * rules from them and look at what is still waiting. Results of closing are checked by reading the
 * rule file with a second rule manager and by looking into a recorded settings store. The dialog
 * test replaces the two question functions, so no modal window opens.
 */
#include "render/ui/dwnld_url_mngr.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/message_loop.h"
#include "render/remote/remote_test_support.h"

namespace {

class TRecordedSizes : public TIntegerSaverAbstract {
public:
  void SetSection(const std::u16string &S) override { Section = S; }
  std::int32_t ReadIntegerDef(const std::u16string &N, std::int32_t D) override {
    // Section and name form one key, such as "\ImgUrlMngV1/sorting", and an absent key gives the
    // caller's default.
    auto It = Values.find(Section + u"/" + N);
    return It == Values.end() ? D : It->second;
  }
  void WriteInteger(const std::u16string &N, std::int32_t V) override { Values[Section + u"/" + N] = V; }
  std::u16string Section;
  std::map<std::u16string, std::int32_t> Values;
};

// Gives a test three waiting addresses from four requests: b.png is requested from both Inbox and
// News, which lets the tests see one address with two contexts.
class DwnldUrlMngr : public RemoteTest {
protected:
  void SetUp() override {
    RemoteTest::SetUp();
    SetMainThread();
    fDone = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      // The number must equal the one given to TDLManager below. Mgr is tested because a queued
      // message can still arrive after TearDown has reset it.
      if (M.Msg == 3178 && Mgr) Mgr->NewFileDownloadInfo(M.WParam);
      return 0;
    });
    fWin = AllocateMessageTarget([](TWindowMessage &) -> LRESULT { return 0; });
    Rules = std::make_unique<TImgRulesMngr>(Dir + u"rules.edt", Clock());
    Mgr = std::make_unique<TDLManager>(3178, fDone, Rules.get(), Dir + u"imgfiles/", Clock());
    Mgr->LoadFilesBD();
    // Four waiting addresses of two folders; the port takes no connection.
    Wait(u"http://127.0.0.1:9/a.png", u"Inbox", u"ann@example.org");
    Wait(u"http://127.0.0.1:9/b.png", u"Inbox", u"bob@example.org");
    // Adds a second context to a known address, so the waiting count stays at 3.
    Wait(u"http://127.0.0.1:9/b.png", u"News", u"bob@example.org");
    Wait(u"https://img.example/c.png", u"News", u"cy@example.org");
  }
  void TearDown() override {
    // The download manager holds a pointer to the rules, so it has to go first.
    Mgr.reset();
    Rules.reset();
    // Delivers what is still queued while both message targets exist.
    ProcessMessages();
    DeallocateMessageTarget(fWin);
    DeallocateMessageTarget(fDone);
    RemoteTest::TearDown();
  }
  void Wait(const std::u16string &Url, const std::u16string &Folder, const std::u16string &Sender) {
    std::unique_ptr<TMemoryStream> Out;
    // The subject is the same for each request; only folder and sender tell the contexts apart.
    Mgr->DownLoadUrl(Url, MakeImgRequestContext(Folder, Sender, u"subject"), u"", stDonloadImg, fWin, 1500, 1,
                     bitOnlyFullLoad, Out, false);
  }
  // Reduces the rows to kind and text, so an expected list shows the order and nesting at a
  // glance.
  std::vector<std::pair<bool, std::u16string>> Listed(TDwnldUrlMngrModel &M) {
    std::vector<std::pair<bool, std::u16string>> R;
    for (const auto &Row : M.Rows()) R.push_back({Row.Group, Row.Text});
    return R;
  }
  std::unique_ptr<TImgRulesMngr> Rules;
  std::unique_ptr<TDLManager> Mgr;
  TRecordedSizes Sizes;
  HWND fDone = 0, fWin = 0;
};

TEST_F(DwnldUrlMngr, GroupingByFolderListsEachFolderOnceWithItsAddresses) {
  ASSERT_EQ(Mgr->GetUnknownUrlsCount(), 3);
  TDwnldUrlMngrModel M(*Mgr, *Rules, &Sizes);
  M.Open();
  M.SetGrouping(wgFolder);
  using R = std::pair<bool, std::u16string>;
  // The address b.png appears twice because it was requested from both folders.
  EXPECT_EQ(Listed(M), (std::vector<R>{{true, u"Inbox"},
                                       {false, u"http://127.0.0.1:9/a.png"},
                                       {false, u"http://127.0.0.1:9/b.png"},
                                       {true, u"News"},
                                       {false, u"http://127.0.0.1:9/b.png"},
                                       {false, u"https://img.example/c.png"}}));
  M.SetGrouping(wgUrl);
  EXPECT_EQ(Listed(M), (std::vector<R>{{true, u"127.0.0.1:9"},
                                       {false, u"http://127.0.0.1:9/a.png"},
                                       {false, u"http://127.0.0.1:9/b.png"},
                                       {true, u"https://img.example"},
                                       {false, u"https://img.example/c.png"}}));
  const TDownloadRuleValues P = M.CreateRulePreset(0);
  EXPECT_EQ(P.Check, uctBegin);
  // The pattern has the scheme that the group's text lacks.
  EXPECT_EQ(P.Pattern, u"http://127.0.0.1:9");
}

TEST_F(DwnldUrlMngr, ARuleFromAFolderGroupDownloadsThatFoldersAddressesAndTakesThemOut) {
  TDwnldUrlMngrModel M(*Mgr, *Rules, &Sizes);
  M.Open();
  M.SetGrouping(wgFolder);
  const TDownloadRuleValues P = M.CreateRulePreset(0);
  EXPECT_EQ(P.Source, stFolder);
  EXPECT_EQ(P.Check, uctEqual);
  EXPECT_EQ(P.Pattern, u"Inbox");
  EXPECT_TRUE(P.Enabled && P.Permit);
  M.RuleAccepted(P, nullptr);
  ASSERT_EQ(Rules->Rules().size(), 1u);
  using R = std::pair<bool, std::u16string>;
  // The Inbox rule permits a.png and b.png. b.png also leaves News, because one permitting context
  // decides the address as a whole.
  EXPECT_EQ(Listed(M), (std::vector<R>{{true, u"News"}, {false, u"https://img.example/c.png"}}));
  EXPECT_EQ(Mgr->GetUnknownUrlsCount(), 1) << "the folder's two addresses left the waiting list";
}

TEST_F(DwnldUrlMngr, FolderAndEmailRulesMarkEveryExampleUndecided) {
  const std::vector<std::u16string> Urls{u"http://a/x.png", u"http://127.0.0.1:9/b.png"};
  for (TSourceType S : {stFolder, stEmail}) {
    TDownloadRuleValues V;
    V.Source = S;
    V.Check = uctSubstr;
    // The letter occurs in the first address, so its U shows that folder and email rules do not
    // look at the address text.
    V.Pattern = u"a";
    EXPECT_EQ(RuleExampleMarks(V, Urls), (std::vector<std::u16string>{u"U", u"U"}));
  }
  TDownloadRuleValues U;
  U.Check = uctBegin;
  U.Pattern = u"http://a/";
  U.Permit = false;
  // With Permit off a match gives F; the second address does not begin with the pattern and stays
  // U.
  EXPECT_EQ(RuleExampleMarks(U, Urls), (std::vector<std::u16string>{u"F", u"U"}));
}

TEST_F(DwnldUrlMngr, ABrokenRegularExpressionIsRefusedAndDecidesNothing) {
  TDownloadRuleValues V;
  V.Check = uctRegulExp;
  // The bracket is never closed, so the pattern cannot compile.
  V.Pattern = u"([a-";
  std::u16string Error;
  EXPECT_FALSE(RulePatternCompiles(V, &Error));
  EXPECT_FALSE(Error.empty());
  EXPECT_EQ(RuleExampleMarks(V, {u"http://a/"}), std::vector<std::u16string>{u"U"});
  V.Pattern = u"^http://a/";
  EXPECT_TRUE(RulePatternCompiles(V));
}

TEST_F(DwnldUrlMngr, AMovedRuleKeepsItsPlaceInTheFileAfterClosing) {
  Rules->AddRuleN(stUrl, uctBegin, u"http://one/");
  Rules->AddRuleN(stUrl, uctBegin, u"http://two/");
  TDwnldUrlMngrModel M(*Mgr, *Rules, &Sizes);
  M.Open();
  // Rule 0 is already at the top, so the move is refused.
  EXPECT_FALSE(M.MoveRule(0, true));
  EXPECT_TRUE(M.MoveRule(1, true));
  M.ToggleEnabled(1);
  M.SetGrouping(wgSender);
  M.Close(1, 140, 220);
  // A new rule manager reads the file, so the checks below see what was written and not the
  // objects in memory.
  TImgRulesMngr Again(Dir + u"rules.edt", Clock());
  ASSERT_EQ(Again.Rules().size(), 2u);
  EXPECT_EQ(Again.Rules()[0]->fWstr, u"http://two/");
  EXPECT_EQ(Again.Rules()[1]->fWstr, u"http://one/");
  EXPECT_FALSE(Again.Rules()[1]->fEnabled);
  EXPECT_EQ(Again.MainRule(), mrAllEnable);
  // 3 is wgSender, the grouping chosen just before closing.
  EXPECT_EQ(Sizes.Values[u"\\ImgUrlMngV1/sorting"], 3);
  EXPECT_EQ(Sizes.Values[u"\\ImgUrlMngV1/rulesheight"], 140);
  EXPECT_EQ(Sizes.Values[u"\\ImgUrlMngV1/showrules"], 220);
  // A new model on the same store must come up with the grouping the first one left.
  TDwnldUrlMngrModel Reopened(*Mgr, *Rules, &Sizes);
  Reopened.Open();
  EXPECT_EQ(Reopened.Grouping(), wgSender);
}

TEST_F(DwnldUrlMngr, TheDeleteQuestionNamesTheRule) {
  TImgDlRule *R = Rules->AddRuleN(stEmail, uctEqual, u"ann@example.org");
  EXPECT_EQ(DeleteRuleQuestion(*R), u"Delete Email Equal ann@example.org");
  TDwnldUrlMngrModel M(*Mgr, *Rules, &Sizes);
  M.DeleteRule(R);
  EXPECT_TRUE(Rules->Rules().empty());
}

}  // namespace

#include "render/ui/dwnld_url_mngr_dialog.h"

#include <QComboBox>
#include <QTreeWidget>

namespace {

TEST_F(DwnldUrlMngr, TheDialogMakesAFolderRuleFromAGroupMovesRulesAndStoresItsSizes) {
  Rules->AddRuleN(stUrl, uctBegin, u"http://one/");
  {
    Tfm_DwnldUrlMngr D(*Mgr, *Rules, &Sizes);
    // Entry 2 is "Deny unknown", the main rule in force when the test has set none.
    EXPECT_EQ(D.MainRule().currentIndex(), 2);
    D.Grouping().setCurrentIndex(wgFolder);
    ASSERT_EQ(D.WaitingList().topLevelItemCount(), 2);
    EXPECT_EQ(D.WaitingList().topLevelItem(0)->text(0), QStringLiteral("Inbox"));
    EXPECT_EQ(D.WaitingList().topLevelItem(0)->childCount(), 2);
    D.WaitingList().topLevelItem(0)->setSelected(true);
    // Answers in place of the rule dialog and accepts only the preset for the Inbox folder; a
    // wrong preset would add no rule and fail the counts below.
    D.EditValues = [](TDownloadRuleValues &V) { return V.Source == stFolder && V.Pattern == u"Inbox"; };
    D.CreateRule();
    // Inbox is gone and b.png with it, which leaves c.png alone under News.
    ASSERT_EQ(D.WaitingList().topLevelItemCount(), 1);
    EXPECT_EQ(D.WaitingList().topLevelItem(0)->text(0), QStringLiteral("News"));
    ASSERT_EQ(D.RuleList().topLevelItemCount(), 2);
    D.RuleList().setCurrentItem(D.RuleList().topLevelItem(1));
    D.MoveRule(true);
    std::u16string Asked;
    D.ConfirmDelete = [&](const std::u16string &Q) {
      Asked = Q;
      // Declining keeps the rule, so the file must still hold two rules at the end.
      return false;
    };
    D.DeleteRule();
    // No item is chosen again after the move, so this also shows that MoveRule kept the moved rule
    // current.
    EXPECT_EQ(Asked, u"Delete Folder Equal Inbox");
    // Leads to done, which writes the rules and sizes that are checked after the block.
    D.reject();
  }
  TImgRulesMngr Again(Dir + u"rules.edt", Clock());
  ASSERT_EQ(Again.Rules().size(), 2u);
  EXPECT_EQ(Again.Rules()[0]->fWstr, u"Inbox");
  EXPECT_EQ(Sizes.Values[u"\\ImgUrlMngV1/sorting"], wgFolder);
  EXPECT_TRUE(Sizes.Values.count(u"\\ImgUrlMngV1/rulesheight"));
}

}  // namespace
