#include "config/ui/pref_message_list_pages.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include "config/ui/pref_pages_test_support.h"

namespace {

using PrefMessageListPagesTest = PrefPagesTest;

TViewMode *StoreViewMode(TConfigDB &Db, const char16_t *Name) {
  std::unique_ptr<TViewMode> vm = Db.GetNewViewMode();
  vm->SetName(Name);
  return static_cast<TViewMode *>(Db.UpdateItem(vm.get()));
}

TEST_F(PrefMessageListPagesTest, ViewModeRenamedInPlaceIsWrittenEvenWhenTheDialogIsCancelled) {
  StoreViewMode(*fDb, u"Reading");
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsViewModes");
    auto *list = Find<QListWidget>(d, "lvModes");
    const QList<QListWidgetItem *> found = list->findItems(QStringLiteral("Reading"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0]->flags() & Qt::ItemIsEditable);
    found[0]->setText(QStringLiteral("Reading closely"));
    EXPECT_EQ(fServices.ViewModeChanges, 1);
    d.bCancel->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }
  std::unique_ptr<TConfigDB> disk = CreateConfigDB(fCdb);
  std::vector<TViewMode *> modes;
  disk->GetViewModeList(modes, false);
  bool renamed = false, old = false;
  for (TViewMode *m : modes) {
    renamed |= m->Name() == u"Reading closely";
    old |= m->Name() == u"Reading";
  }
  EXPECT_TRUE(renamed);
  EXPECT_FALSE(old);
}

TEST_F(PrefMessageListPagesTest, NewViewModeIsProposedTheNextNumber) {
  for (const char16_t *n : {u"One", u"Two", u"Three", u"Four"})
    if (fDb->ViewModeCount() < 4) StoreViewMode(*fDb, n);
  ASSERT_EQ(fDb->ViewModeCount(), 4);
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsViewModes");
  auto *list = Find<QListWidget>(d, "lvModes");
  const int rows = list->count();
  Find<QPushButton>(d, "bNewVM")->click();
  EXPECT_EQ(fServices.ViewModeNames, std::vector<std::u16string>{u"ViewMode5"});
  EXPECT_EQ(list->count(), rows);  // cancelled in the set-up dialog: dropped
  fServices.ViewModeAnswer = true;
  Find<QPushButton>(d, "bNewVM")->click();
  EXPECT_EQ(list->count(), rows + 1);
  d.bOK->click();
  EXPECT_EQ(CreateConfigDB(fCdb)->ViewModeCount(), 5);
}

TEST_F(PrefMessageListPagesTest, NewTabIsTabTwoBesideTabOneAndADeletedNewTabLeavesNothing) {
  {
    auto tab = std::make_unique<TMessageListTab>();
    tab->SetNameW(u"Tab 1");
    fDb->UpdateMLTabs({tab.get()}, {});
  }
  ASSERT_EQ(fDb->MsgListTabCount(), 1);
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsTabs");
  auto *list = Find<QListWidget>(d, "clbTabs");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("< Information >"));
  list->setCurrentRow(0);
  EXPECT_FALSE(Find<QPushButton>(d, "bDeleteTab")->isEnabled());
  fServices.TabAnswer = true;
  Find<QPushButton>(d, "bNewTab")->click();
  EXPECT_EQ(fServices.TabNames, std::vector<std::u16string>{u"Tab 2"});
  ASSERT_EQ(list->count(), 3);
  Find<QPushButton>(d, "bDeleteTab")->click();  // the new tab, selected
  EXPECT_EQ(list->count(), 2);
  d.bOK->click();
  std::unique_ptr<TConfigDB> disk = CreateConfigDB(fCdb);
  ASSERT_EQ(disk->MsgListTabCount(), 1);
  EXPECT_EQ(disk->GetMLTab(0)->NameW(), u"Tab 1");
}

}  // namespace
