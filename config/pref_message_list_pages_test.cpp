#include "config/pref_message_list_pages.h"

#include <gtest/gtest.h>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/config_items_test_support.h"
#include "foundation/name_hashes.h"

namespace {

TEST(PrefMessageListNames, NewViewModesAndTabsGetTheNextFreeName) {
  EXPECT_EQ(NewViewModeName(4), u"ViewMode5");
  EXPECT_EQ(NewViewModeName(0), u"ViewMode1");
  struct {
    std::vector<std::u16string> Lines;
    const char16_t *Name;
  } cases[] = {{{}, u"Tab 1"},
               {{u"< Information >", u"Tab 1"}, u"Tab 2"},
               {{u"Tab 2"}, u"Tab 1"},
               {{u"Tab 1", u"Tab 2", u"Tab 4"}, u"Tab 3"},
               {{u"tab 1"}, u"Tab 1"}};
  for (const auto &c : cases) EXPECT_EQ(NewTabName(c.Lines), c.Name);
}

TEST(PrefColourGroups, HandlesThatAreEmptyZeroOrTakenAreRefused) {
  std::uint32_t id = 0;
  const std::uint32_t work = Crc32OfAnsi("WORK");
  struct {
    const char16_t *Handle;
    std::vector<std::uint32_t> Others;
    int Message;
  } cases[] = {{u"", {}, 915},          {u"  \t", {}, 915},           {u"work", {work}, 913},
               {u" Work ", {work}, 913}, {u"work", {1, 2}, 0},        {u"Home", {work}, 0}};
  for (const auto &c : cases) EXPECT_EQ(CheckColourGroupHandle(c.Handle, c.Others, id), c.Message);
  ASSERT_EQ(CheckColourGroupHandle(u"work", {}, id), 0);
  EXPECT_EQ(id, work);
  EXPECT_FALSE(CanDeleteColourGroup(0));
  EXPECT_TRUE(CanDeleteColourGroup(1));
}

using PrefViewModesTest = ConfigItemsTest;

TEST_F(PrefViewModesTest, ARenamedViewModeIsInTheStoreAtOnce) {
  TConfigDB *db = GetConfigDB();
  std::unique_ptr<TViewMode> vm = db->GetNewViewMode();
  vm->SetName(u"Reading");
  TViewMode *stored = static_cast<TViewMode *>(db->UpdateItem(vm.get()));
  ASSERT_NE(stored, nullptr);
  ASSERT_TRUE(RenameViewModeInPlace(*db, *stored, u"Reading closely"));
  bool found = false;
  std::unique_ptr<TConfigDB> disk = Reopen();
  std::vector<TViewMode *> modes;
  disk->GetViewModeList(modes, false);
  for (TViewMode *m : modes) found |= m->Name() == u"Reading closely";
  EXPECT_TRUE(found);

  TViewMode generic;
  generic.SetAStr(TViewMode::vmUniqueID, "-1");
  generic.SetName(u"Generic");
  EXPECT_FALSE(RenameViewModeInPlace(*db, generic, u"Other"));
  EXPECT_EQ(generic.Name(), u"Generic");
}

using PrefTagsTest = ConfigItemsTest;

TEST_F(PrefTagsTest, IgnoredMarkSurvivesARestart) {
  TConfigDB *db = GetConfigDB();
  EXPECT_FALSE(TagIgnored(*db, u"Music"));
  SetTagIgnored(*db, u"Music", true);
  EXPECT_TRUE(TagIgnored(*db, u"Music"));
  {
    std::unique_ptr<TConfigDB> disk = Reopen();
    EXPECT_TRUE(TagIgnored(*disk, u"music"));
    EXPECT_FALSE(TagIgnored(*disk, u"Friends"));
    ASSERT_NE(disk->GetTagLabel(u"Music"), nullptr);
    EXPECT_EQ(disk->GetTagLabel(u"Music")->Name(), u"Music");
  }
  SetTagIgnored(*db, u"Music", false);
  EXPECT_FALSE(TagIgnored(*Reopen(), u"Music"));
}

}  // namespace
