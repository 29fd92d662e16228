// The list tab strip bound to a pane's list tabs: the tabs keep their
// colours in the strip (a stored tab its own, the quick-search tabs the
// preference's), and the tabs without one keep the theme's look.

#include "msglist/ui/list_tabs_ui.h"

#include <gtest/gtest.h>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "widgets/ui/vista_tab_set.h"
#include "widgets/vista_tabs.h"
#include "msglist/holders/holders_test_support.h"
#include "msglist/holders/ml_quick_filters.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_pane.h"
#include "foundation/charsets.h"
#include "tests/support/temp_dir.h"

namespace {

class ListTabsUiTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    // The stored tabs go to a configuration of the test run's own.
    FreeConfigDB();
    SetConfigDBFileNameForTest(CodePageToUnicode(ProcessTempDir("list-tabs-ui-config") + "/config.dat", CP_UTF8));
    DropStoredTabs();
    ViewSections().Log.InfoTab = 0;
    Inbox = NewFolder(NewUser(u"Acc"), "inbox");
    Fill(Inbox, {1, 2});
    Pane = std::make_unique<TMsgListPane>(0);
    Pane->StartTimer = [](WPARAM, std::uint32_t) {};
    Pane->StopTimer = [](WPARAM) {};
    Pane->SetCurFolder(Inbox);
    Tabs = std::make_unique<TMsgListTabs>(*Pane);
    Ui = std::make_unique<TMLTabStripUi>(Strip, *Tabs);
    Tabs->UpdateTabs();
  }
  void TearDown() override {
    WorkplaceSettings().QuickSearchTabColor = SavedQSColor;
    Ui.reset();
    Tabs.reset();
    Pane.reset();
    DropStoredTabs();
    FreeConfigDB();
    SetConfigDBFileNameForTest(u"");
    HoldersTest::TearDown();
  }
  static void DropStoredTabs() {
    TConfigDB *DB = GetConfigDB();
    std::vector<TMessageListTab *> All;
    for (int i = 0; i < DB->MsgListTabCount(); ++i) All.push_back(DB->GetMLTab(i));
    if (!All.empty()) DB->UpdateMLTabs({}, All);
  }
  // A stored tab named Name; Color is set on it unless empty.
  void StoreTab(const std::u16string &Name, std::optional<std::uint32_t> Color, const std::u16string &Filter = u"") {
    Tabs->EditMessageListTab = [&](TMessageListTab &E) {
      E.SetNameW(Name);
      if (Color) E.SetColor(*Color);
      E.SetBool(240, !Filter.empty());
      E.SetWStr(241, Filter);
      return true;
    };
    ASSERT_NE(Tabs->NewStoredTab(u""), nullptr);
  }
  bool HasTabLayer() {
    for (TXTMLFilter *F = Pane->Messages().GetFilter(); F; F = F->Next)
      if (F->Layer == flTab) return true;
    return false;
  }
  // The colour in the strip of the tab with this caption.
  std::uint32_t ColorOf(const std::u16string &Caption) {
    for (const TMxVistaTab &T : Strip.Core().Tabs)
      if (T.Caption == Caption) return T.Color;
    ADD_FAILURE() << "no tab";
    return 0;
  }

  std::int32_t SavedQSColor = WorkplaceSettings().QuickSearchTabColor;
  TMailFolder *Inbox = nullptr;
  std::unique_ptr<TMsgListPane> Pane;
  std::unique_ptr<TMsgListTabs> Tabs;
  TMxVistaTabSet Strip;
  std::unique_ptr<TMLTabStripUi> Ui;
};

TEST_F(ListTabsUiTest, StoredAndQuickSearchTabsKeepTheirColoursInTheStrip) {
  WorkplaceSettings().QuickSearchStyle = u"Search: %";
  WorkplaceSettings().QuickSearchTabColor = 0x804000;
  StoreTab(u"Invoices", 0x0000C0);
  StoreTab(u"Plain", std::nullopt);
  Tabs->QSearchFilter(u"meeting");
  ASSERT_EQ(Strip.Core().Tabs.size(), 4u);
  EXPECT_EQ(Strip.Core().Tabs[0].Color, clDefault);  // "All"
  EXPECT_EQ(ColorOf(u"Invoices"), 0x0000C0u);
  EXPECT_EQ(ColorOf(u"Plain"), clDefault);
  EXPECT_EQ(ColorOf(u"Search: meeting"), 0x804000u);
  // A rebuild keeps them.
  Tabs->UpdateTabs();
  EXPECT_EQ(ColorOf(u"Invoices"), 0x0000C0u);
  EXPECT_EQ(ColorOf(u"Search: meeting"), 0x804000u);
}

TEST_F(ListTabsUiTest, ClosingATabInTheStripLeavesTheStripAndThePaneTabsAlike) {
  StoreTab(u"First", std::nullopt, u"\x01u");  // unread only
  StoreTab(u"Last", std::nullopt);
  ASSERT_EQ(Strip.Core().Tabs.size(), 3u);
  // Each closes while active: the tab before it becomes active and is shown
  // ("All" drops the closed tab's filter).
  for (const std::u16string Closed : {u"First", u"Last"}) {
    SCOPED_TRACE(std::string(Closed.begin(), Closed.end()));
    int At = -1;
    for (int i = 0; i < static_cast<int>(Strip.Core().Tabs.size()); ++i)
      if (Strip.Core().Tabs[static_cast<std::size_t>(i)].Caption == Closed) At = i;
    ASSERT_GE(At, 0);
    Strip.Core().SetTabIndex(At);
    EXPECT_EQ(HasTabLayer(), Closed == u"First");
    Strip.Core().CloseTab(At);
    EXPECT_FALSE(HasTabLayer());
    ASSERT_EQ(static_cast<int>(Strip.Core().Tabs.size()), Tabs->TabCount());
    for (int i = 0; i < Tabs->TabCount(); ++i) EXPECT_NE(Strip.Core().Tabs[static_cast<std::size_t>(i)].Caption, Closed);
    EXPECT_EQ(Strip.Core().TabIndex(), At - 1);
  }
  EXPECT_EQ(Strip.Core().Tabs.size(), 1u);
}

}  // namespace
