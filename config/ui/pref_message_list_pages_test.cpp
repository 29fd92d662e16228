#include "config/ui/pref_message_list_pages.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include "config/pref_message_list_pages.h"
#include "config/ui/pref_pages_test_support.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/text_format.h"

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

TEST_F(PrefMessageListPagesTest, IgnoredTagsAreStruckOutAndRememberedAfterARestart) {
  fServices.Tags = {u"Music", u"Important", u"Friends"};
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsTags");
    auto *list = Find<QListWidget>(d, "xtTags");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral(" Friends"));
    list->setCurrentRow(2);  // Music
    Find<QPushButton>(d, "bIgnoreTag")->click();
    EXPECT_TRUE(list->item(2)->font().strikeOut());
    EXPECT_FALSE(list->item(1)->font().strikeOut());
    d.bOK->click();
  }
  EXPECT_EQ(fServices.TagChanges, 1);
  std::unique_ptr<TConfigDB> disk = CreateConfigDB(fCdb);
  EXPECT_TRUE(TagIgnored(*disk, u"Music"));
  EXPECT_FALSE(TagIgnored(*disk, u"Friends"));
  // The next opening shows it struck out; Cancel keeps it so.
  fNeighbours.ConfigDB = disk.get();
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsTags");
  auto *list = Find<QListWidget>(d, "xtTags");
  EXPECT_TRUE(list->item(2)->font().strikeOut());
  list->setCurrentRow(2);
  Find<QPushButton>(d, "bIgnoreTag")->click();
  d.bCancel->click();
  EXPECT_TRUE(TagIgnored(*CreateConfigDB(fCdb), u"Music"));
}

TEST_F(PrefMessageListPagesTest, ColourGroupsKeepTheFirstAndRefuseBadHandles) {
  fServices.Groups = {{u"Default", u"", 0, 0, 0xFFFFFF}, {u"Work", u"WORK", Crc32OfAnsi("WORK"), 0xFF, 0xFFFFFF}};
  fServices.HandleInputs = {u"  ", u"work", u"Home"};
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsColGroups");
  auto *list = Find<QListWidget>(d, "lCGList");
  auto *del = Find<QPushButton>(d, "bDeleteCG");
  ASSERT_EQ(list->count(), 2);
  list->setCurrentRow(0);
  EXPECT_FALSE(del->isEnabled());
  del->click();
  EXPECT_EQ(list->count(), 2);
  Find<QPushButton>(d, "bNewCG")->click();
  ASSERT_EQ(fBoxes->Texts.size(), 2u);
  EXPECT_EQ(fBoxes->Texts[0], GetLngString(915));
  EXPECT_EQ(fBoxes->Texts[1], FormatW(GetLngString(913), {u"work"}));
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 2);
  // Deleting the last line selects the new last line.
  EXPECT_TRUE(del->isEnabled());
  del->click();
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(list->currentRow(), 1);
  d.bOK->click();
  ASSERT_EQ(fServices.StoredGroups.size(), 2u);
  EXPECT_EQ(fServices.StoredGroups[1].Handle, u"WORK");
}

}  // namespace
