/*
 * Checks that the page tables agree with each other and that removal and keyboard switching follow
 * their rules. Names from the start codes and from the removal list are looked up in the page
 * table, so a misspelt or dropped page shows up here.
 */
#include "config/pref_pages.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool Has(const std::vector<std::u16string> &list, const char16_t *name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

TEST(PrefPages, EveryParentIsAnEarlierTopLevelPage) {
  const auto &table = PrefPageTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].Parent < 0) continue;
    // A parent before its children lets a tree be built in one pass, and a top-level parent keeps
    // it to two levels.
    EXPECT_LT(table[i].Parent, static_cast<int>(i));
    EXPECT_EQ(table[static_cast<std::size_t>(table[i].Parent)].Parent, -1);
  }
}

TEST(PrefPages, StartCodesNameRealPages) {
  // Runs past the last code, 27, and over the gaps at 11 and 23, all of which must give an empty
  // name.
  for (int code = 0; code <= 30; ++code) {
    const std::u16string name = PrefStartPageName(code);
    if (code == 11 || code == 23 || code > 27) EXPECT_TRUE(name.empty()) << code;
    else EXPECT_GE(PrefPageIndex(name), 0) << code;
  }
  EXPECT_EQ(PrefStartPageName(8), u"tsXLAT");
}

TEST(PrefPages, RemovalFollowsTheRestrictions) {
  const auto plain = PrefPagesToRemove({});
  EXPECT_EQ(plain, (std::vector<std::u16string>{u"tbApps", u"tsUpdates"}));
  // Restriction 68 alone (no slave account) removes nothing more.
  EXPECT_EQ(PrefPagesToRemove({68}), plain);

  const auto slave = PrefPagesToRemove({30});
  EXPECT_TRUE(Has(slave, u"tsAdvanced"));
  EXPECT_TRUE(Has(slave, u"tsCardfiles"));
  EXPECT_FALSE(Has(slave, u"tsMsgList"));

  const auto r68 = PrefPagesToRemove({30, 68});
  for (const char16_t *gone : {u"tsMsgList", u"tsMsgDateTime", u"tsTags", u"tsHeaders", u"tsHeaderLook"})
    EXPECT_TRUE(Has(r68, gone));
  for (const char16_t *kept : {u"tsEditorViewer", u"tsEditor", u"tsProfiles", u"tsSrcView", u"tsXLAT"})
    EXPECT_FALSE(Has(r68, kept));

  // Holding every restriction the table uses selects all its entries, so repeated pages such as
  // tsHeaders must be merged and every name must be a real page.
  const auto all = PrefPagesToRemove({30, 68, 69, 70, 71});
  for (const auto &name : all) EXPECT_EQ(std::count(all.begin(), all.end(), name), 1);
  EXPECT_TRUE(Has(all, u"tsXLAT"));
  EXPECT_TRUE(Has(all, u"tsHotkeys"));
  for (const auto &name : all) EXPECT_GE(PrefPageIndex(name), 0);
}

TEST(PrefPages, KeyboardSwitchWrapsAtTheLastReachablePage) {
  struct TCase {
    int Current, Hi;
    bool Back;
    // The last case starts at page 7, beyond the reachable 5, and must still land on 0.
    int Next;
  } cases[] = {{0, 5, false, 1}, {5, 5, false, 0}, {0, 5, true, 5}, {3, 5, true, 2}, {7, 5, false, 0}};
  for (const auto &c : cases) EXPECT_EQ(PrefNextPage(c.Current, c.Hi, c.Back), c.Next);
}

}  // namespace
