// The list tabs and display filters of a pane over a real base, with a
// configuration database in the test's folder and a recording tab strip.

#include "msglist/pane/list_tabs.h"

#include <functional>

#include <gtest/gtest.h>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/window_layout.h"
#include "msglist/holders/holders_test_support.h"
#include "msglist/holders/ml_quick_filters.h"
#include "msglist/holders/multi_holders.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_pane.h"
#include "platform/utf.h"

namespace {

// Records captions and closable flags and reports a change at once from within SetActiveTab, which
// lets the tests follow the whole path from strip to filter.
class TFakeStrip : public IMLTabStrip {
public:
  explicit TFakeStrip(TMsgListTabs &T) : Tabs(T) {}
  void Clear() override {
    Captions.clear();
    Closable.clear();
    Active = -1;
  }
  int AddTab(const std::u16string &Caption, std::optional<std::uint32_t>, bool C) override {
    Captions.push_back(Caption);
    Closable.push_back(C);
    // The first tab added becomes active without a report, so after a rebuild the strip stands on
    // "All" until UpdateTabs selects another.
    if (Active < 0) Active = 0;
    return static_cast<int>(Captions.size()) - 1;
  }
  int ActiveTab() override { return Active; }
  void SetActiveTab(int I) override {
    // Selecting the active tab again reports nothing; QSearchFilter has its own call for that
    // case.
    if (I == Active) return;
    // Set before the report, because code run from MLVTabsChange may ask for the active tab.
    Active = I;
    Tabs.MLVTabsChange(I);
  }
  void SetVisible(bool V) override { Visible = V; }

  TMsgListTabs &Tabs;
  std::vector<std::u16string> Captions;
  std::vector<bool> Closable;
  int Active = -1;
  bool Visible = true;
};

// Gives each test a main-window pane on an inbox with two messages, and a TMsgListTabs of its own
// beside the one the pane has. The strip is attached only to the test's object.
class ListTabsTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    DropStoredTabs();
    ViewSections().Log.InfoTab = 0;
    User = NewUser(u"Acc");
    Inbox = NewFolder(User, "inbox");
    Fill(Inbox, {1, 2});
    // View tag 0 means that visibility value 230 and InfoTab bit 1 apply in these tests.
    Pane = std::make_unique<TMsgListPane>(0);
    // Empty timer functions keep the pane from starting real timers.
    Pane->StartTimer = [](WPARAM, std::uint32_t) {};
    Pane->StopTimer = [](WPARAM) {};
    Pane->SetCurFolder(Inbox);
    Tabs = std::make_unique<TMsgListTabs>(*Pane);
    Strip = std::make_unique<TFakeStrip>(*Tabs);
    Tabs->SetStrip(Strip.get());
    // Stands in for the dialog: accepts the tab unchanged and records the name proposed for it.
    Tabs->EditMessageListTab = [this](TMessageListTab &T) {
      Edited.push_back(T.NameW());
      return true;
    };
    Tabs->UpdateTabs();
  }
  void TearDown() override {
    // Goes before the pane, since it holds a reference to it.
    Tabs.reset();
    Pane.reset();
    DropStoredTabs();
    HoldersTest::TearDown();
  }
  // The process's configuration database keeps no list tabs of another test.
  static void DropStoredTabs() {
    TConfigDB *DB = GetConfigDB();
    std::vector<TMessageListTab *> All;
    for (int i = 0; i < DB->MsgListTabCount(); ++i) All.push_back(DB->GetMLTab(i));
    // Tabs in the second list are removed from the database, whereas those in the first are
    // stored.
    if (!All.empty()) DB->UpdateMLTabs({}, All);
  }
  // Sorted, so the tests compare which layers are present and not their order in the chain. A
  // layer with two filters appears twice.
  std::vector<TFilterLayer> Layers() {
    std::vector<TFilterLayer> r;
    for (TXTMLFilter *F = Pane->Messages().GetFilter(); F; F = F->Next) r.push_back(F->Layer);
    std::sort(r.begin(), r.end());
    return r;
  }
  // Stores a tab by way of the dialog callback, filling the values StoredTabClick reads: 235 for
  // the folders, 245 for replacing or adding, 240 and 241 for the filter condition. NewStoredTab
  // also makes the tab active, but under the lock, so its filter is not applied yet.
  TMessageListTab *StoreTab(const std::u16string &Name, std::int32_t Source, std::int32_t Mode,
                            const std::u16string &Filter) {
    TMessageListTab *T = nullptr;
    Tabs->EditMessageListTab = [&](TMessageListTab &E) {
      E.SetNameW(Name);
      E.SetInt(235, Source);
      E.SetInt(245, Mode);
      E.SetBool(240, !Filter.empty());
      E.SetWStr(241, Filter);
      return true;
    };
    T = Tabs->NewStoredTab(u"");
    return T;
  }

  TUser *User = nullptr;
  TMailFolder *Inbox = nullptr;
  std::unique_ptr<TMsgListPane> Pane;
  std::unique_ptr<TMsgListTabs> Tabs;
  std::unique_ptr<TFakeStrip> Strip;
  std::vector<std::u16string> Edited;
};

TEST(ListTabCaptions, TemplatesWithOneWithoutAndNoPercentSign) {
  // In the last case the doubled sign is kept and only the single one is replaced.
  struct {
    const char16_t *Template, *Want;
  } Cases[] = {{u"{%}", u"{news}"}, {u"Found: ", u"Found: news"}, {u"", u"news"}, {u"%%-%", u"%%-news"}};
  for (auto &c : Cases) EXPECT_EQ(QSTabCaption(c.Template, u"news"), c.Want) << Utf16ToUtf8(c.Template);
}

TEST_F(ListTabsTest, AllComesFirstAndCannotBeClosed) {
  ASSERT_EQ(Strip->Captions.size(), 1u);
  EXPECT_EQ(Strip->Captions[0], u"All");
  EXPECT_FALSE(Strip->Closable[0]);
  EXPECT_EQ(Tabs->GetTabID(0), u"!");
  // An index past the end reads as "All".
  EXPECT_EQ(Tabs->GetTabID(5), u"!");
  EXPECT_FALSE(Tabs->MLVTabsTabClosing(0));
  ViewSections().Log.InfoTab = 1;
  Tabs->UpdateTabs();
  ASSERT_EQ(Tabs->TabCount(), 2);
  EXPECT_EQ(Tabs->GetTabID(1), u"?");
  std::vector<bool> Shown;
  Tabs->OnShowInfoView = [&](bool S) { Shown.push_back(S); };
  // Runs through MLVTabsChange and the handler to InfoTabClick, which shows the page.
  Strip->SetActiveTab(1);
  EXPECT_TRUE(Tabs->FolderInfoView());
  EXPECT_TRUE(Tabs->MLVTabsTabClosing(1));
  Tabs->MLVTabsTabClosed(1);
  EXPECT_FALSE(Tabs->FolderInfoView());
  EXPECT_EQ(ViewSections().Log.InfoTab, 0);
  // One false only: closing the information tab does not click the tab that follows, which would
  // hide the page a second time.
  EXPECT_EQ(Shown, (std::vector<bool>{true, false}));
}

TEST_F(ListTabsTest, SavingTheSameSearchTextTwiceGivesOneTab) {
  Tabs->QSearchFilter(u"news");
  // The rebuild keeps the tab active by its ID, so the strip reports no change afterwards and
  // QSearchFilter applies the text itself. QSTabClick clears its layer first, which is why one
  // flQSearch filter is left below.
  Tabs->QSearchFilter(u"news");
  ASSERT_EQ(Tabs->QSTabs().size(), 1u);
  ASSERT_EQ(Tabs->TabCount(), 2);
  EXPECT_EQ(Strip->Captions[1], u"{news}");
  EXPECT_EQ(Tabs->GetTabID(1)[0], u'+');
  EXPECT_EQ(Strip->Active, 1);
  EXPECT_TRUE(Tabs->SaveQSTabVisible);
  EXPECT_TRUE(Tabs->CloseMLTabEnabled);
  EXPECT_EQ(Layers(), std::vector<TFilterLayer>{flQSearch});
  // Closing the tab forgets the text.
  Tabs->CloseMLTab();
  EXPECT_TRUE(Tabs->QSTabs().empty());
  EXPECT_EQ(Tabs->TabCount(), 1);
}

TEST_F(ListTabsTest, TabsWithoutSearchTextAreNamedTabAndTabOne) {
  ASSERT_NE(Tabs->NewStoredTab(u""), nullptr);
  ASSERT_NE(Tabs->NewStoredTab(u""), nullptr);
  // The second proposal gets a number because the first tab has taken the plain name.
  EXPECT_EQ(Edited, (std::vector<std::u16string>{u"Tab", u"Tab 1"}));
  ASSERT_EQ(Tabs->TabCount(), 3);
  EXPECT_EQ(Strip->Captions[1], u"Tab");
  EXPECT_EQ(Strip->Captions[2], u"Tab 1");
  // Names reach the strip as they stand.
  ASSERT_NE(StoreTab(u"R&D", 0, 0, u""), nullptr);
  EXPECT_EQ(Strip->Captions[3], u"R&D");
  EXPECT_EQ(Tabs->GetTabID(Strip->Active)[0], u'@');
  // A cancelled dialog stores nothing.
  Tabs->EditMessageListTab = [](TMessageListTab &) { return false; };
  EXPECT_EQ(Tabs->NewStoredTab(u"x"), nullptr);
  // The three are "Tab", "Tab 1" and "R&D"; the cancelled one is not among them.
  EXPECT_EQ(GetConfigDB()->MsgListTabCount(), 3);
}

TEST_F(ListTabsTest, SavedSearchTabBecomesAStoredTabWithTheTextCondition) {
  Tabs->QSearchFilter(u"news");
  Tabs->SaveQSTab();
  // NewStoredTab dropped the search text once the stored tab was in the database.
  EXPECT_TRUE(Tabs->QSTabs().empty());
  ASSERT_EQ(GetConfigDB()->MsgListTabCount(), 1);
  TMessageListTab *T = GetConfigDB()->GetMLTab(0);
  EXPECT_EQ(T->NameW(), u"news");
  EXPECT_TRUE(T->GetBool(240));
  EXPECT_NE(T->GetWStr(241).find(u"news"), std::u16string::npos);
  // The new tab is active at the end, found by the ID made from its UID.
  EXPECT_EQ(Tabs->GetTabID(Strip->Active), u"@" + Utf8ToUtf16(std::to_string(T->UID())));
}

TEST_F(ListTabsTest, NoDisplayFilterDropsManualSearchAndTabLayersButKeepsTheViewMode) {
  auto Add = [&](TXTMLFilter *F, TFilterLayer L) {
    F->Layer = L;
    Pane->Messages().AddFilter(F, true);
  };
  // Stands for a view mode's own filter, the one that has to survive SetDisplayFilter(0).
  Add(new TXTMLFlagFilter(true), flViewMode);
  Add(new TXTMLParkFilter(true), flTab);
  auto *S = new TXTMLSubWTextFilter();
  S->SetWText(u"X");
  Add(S, flQSearch);
  Tabs->SetDisplayFilter(1);
  Tabs->SetDisplayFilter(99);  // nothing
  EXPECT_EQ(Layers(), (std::vector<TFilterLayer>{flManual, flViewMode, flQSearch, flTab}));
  Tabs->FilterChanged();
  // Four filters are in the chain, so no single display choice describes it.
  EXPECT_EQ(Tabs->ViewMessageFilter, -1);
  EXPECT_TRUE(Tabs->CancelDisplayFilterEnabled);
  Tabs->SetDisplayFilter(0);
  EXPECT_EQ(Layers(), std::vector<TFilterLayer>{flViewMode});
  Tabs->FilterChanged();
  // The flag filter of the view mode is alone now and reports its kind, 3. Its layer is not one
  // the cancel command looks at, hence the false below.
  EXPECT_EQ(Tabs->ViewMessageFilter, 3);
  EXPECT_FALSE(Tabs->CancelDisplayFilterEnabled);
}

// The Show choice is the folder's own: a folder shown for the first time
// lists everything whatever another folder shows, and a folder shown again
// lists what was chosen in it; the account's page and "All Messages" end it.
TEST_F(ListTabsTest, TheDisplayFilterIsEachFoldersOwn) {
  TMailFolder *Work = NewTreeFolder(User, u"Work");
  TMailFolder *Other = NewTreeFolder(User, u"Other");
  Fill(Work, {1, 2});
  Fill(Other, {3, 4, 5});
  Pane->SetCurFolder(Work);
  // The pane's own object is used because the pane tells that one about folder changes; the
  // fixture's Tabs only holds a reference to the pane.
  TMsgListTabs &T = Pane->Tabs();
  // The kinds of the quick filters on the manual layer, empty when there is none.
  auto Shown = [&] {
    std::vector<int> r;
    for (TXTMLFilter *F = Pane->Messages().GetFilter(); F; F = F->Next)
      if (F->Layer == flManual) r.push_back(F->Kind());
    return r;
  };
  struct TStep {
    const char *Name;
    std::function<void()> Do;
    std::vector<int> Kinds;
  };
  // Each step builds on the state the ones before it left, so their order matters. Filter 7 stays
  // filed for Work throughout, while Other has 1 until "All Messages" erases it, and so the last
  // step expects nothing.
  const TStep steps[] = {
      {"With Attachments chosen in Work", [&] { T.SetDisplayFilter(7); }, {7}},
      {"another folder shown", [&] { Pane->SetCurFolder(Other); }, {}},
      {"Unread Messages chosen there", [&] { T.SetDisplayFilter(1); }, {1}},
      {"Work shown again", [&] { Pane->SetCurFolder(Work); }, {7}},
      {"the account's page", [&] { Pane->SetCurUser(User); }, {}},
      {"the other folder shown again", [&] { Pane->SetCurFolder(Other); }, {1}},
      {"All Messages chosen there", [&] { T.SetDisplayFilter(0); }, {}},
      {"Work shown once more", [&] { Pane->SetCurFolder(Work); }, {7}},
      {"and the other folder", [&] { Pane->SetCurFolder(Other); }, {}},
  };
  for (const TStep &s : steps) {
    // Names the step in a failure message, as the check is the same line for all of them.
    SCOPED_TRACE(s.Name);
    s.Do();
    EXPECT_EQ(Shown(), s.Kinds);
  }
}

TEST_F(ListTabsTest, AdvancedFilterGoesOnTheManualLayer) {
  std::u16string Seen;
  Tabs->SetMsgFilterDlg = [&](std::u16string &Text) {
    Seen = Text;
    return true;
  };
  Tabs->SetupAdvViewFilter();
  // The chain was empty, so the text comes from the blank condition SetupAdvViewFilter adds.
  EXPECT_FALSE(Seen.empty());  // one empty condition to start from
  EXPECT_EQ(Layers(), std::vector<TFilterLayer>{flManual});
}

TEST_F(ListTabsTest, SubfolderTabShowsTheFolderAndItsSubfoldersAndReplacesOrAddsToTheTabLayer) {
  TMailFolder *Sub = NewFolder(User, "sub");
  TMailFolder *SubSub = NewFolder(User, "subsub");
  Inbox->AddSubFolder(Sub);
  Sub->AddSubFolder(SubSub);
  Fill(Sub, {3});
  Fill(SubSub, {4, 5});
  TMessageListTab *Unread = StoreTab(u"Unread here", 0, 0, u"\x01u");
  TMessageListTab *Tree = StoreTab(u"Tree", 2, 0, u"\x01p");
  // The literal is split because f is a hexadecimal digit: written as one, the escape would take
  // it in and give a single character.
  TMessageListTab *Adding = StoreTab(u"Adding", 0, 1, u"\x01" u"f");
  ASSERT_TRUE(Unread && Tree && Adding);

  Tabs->StoredTabClick(Unread);
  Tabs->StoredTabClick(Tree);
  auto *H = dynamic_cast<TMultiHolderMLHolder *>(Pane->Messages().Holder());
  ASSERT_NE(H, nullptr);
  // Two messages in the inbox, one in sub and two in subsub make 5. The test pumps until the
  // holder has them instead of reading the count at once.
  EXPECT_TRUE(PumpUntil([&] { return H->GetCount() == 5; }));
  EXPECT_TRUE(H->IsFolderViewed(SubSub) || H->GetCount() == 5);
  // 245 = 0: the tree tab's filter replaced the first tab's.
  EXPECT_EQ(Layers(), std::vector<TFilterLayer>{flTab});
  // 245 = 1: added to it.
  Tabs->StoredTabClick(Adding);
  EXPECT_EQ(Layers(), (std::vector<TFilterLayer>{flTab, flTab}));
}

TEST_F(ListTabsTest, ClosingAStoredTabStoresItsVisibilityOff) {
  TMessageListTab *T = StoreTab(u"Mine", 0, 0, u"");
  ASSERT_NE(T, nullptr);
  const std::int64_t UID = T->UID();
  ASSERT_EQ(Tabs->TabCount(), 2);
  // The strip's order of events: it asks whether the tab may close, then reports it closed.
  EXPECT_TRUE(Tabs->MLVTabsTabClosing(1));
  Tabs->MLVTabsTabClosed(1);
  EXPECT_EQ(Tabs->TabCount(), 1);
  // A second database opened from the same file shows that the change was written and not only
  // made in memory.
  std::unique_ptr<TConfigDB> Disk = CreateConfigDB(GetConfigDB()->FileName());
  // Closing hides the tab in this view but does not delete it.
  ASSERT_EQ(Disk->MsgListTabCount(), 1);
  EXPECT_EQ(Disk->GetMLTab(0)->UID(), UID);
  EXPECT_FALSE(Disk->GetMLTab(0)->GetBool(230));
}

}  // namespace
