/*
 * Checks the selection and colour entries by building real menus, triggering their actions and
 * reading back the property or the reported colours. A selection test hands rows to List, which
 * serves them through a provider registered with the collection, and the item under test reads
 * them from the resulting selection list. Texts flattens a menu into strings, so order, separators
 * and left-out entries show in one comparison. The colour test needs no model and runs without the
 * fixture.
 */
#include "uidef/ui/selection_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "uidef/model/uidef_test_support.h"

namespace {

struct TEntry {
  std::u16string Caption;  // empty: no tag
  std::intptr_t Value = 0;
  int Level = 0;
  TDynamicItemStatus Status = 0;
};

// Entries of a selection list as a window would supply them.
class TTestProvider : public IDynamicItemProvider {
public:
  explicit TTestProvider(std::vector<TEntry> E) : Entries(std::move(E)) {}
  bool Reset(std::uint32_t) override { return true; }
  int GetCount(std::uint32_t) override { return static_cast<int>(Entries.size()); }
  // An empty caption yields no tag, which is the case where the items skip a row.
  std::shared_ptr<TGuiTag> GetGuiTag(std::uint32_t, int I) override {
    if (Entries[static_cast<std::size_t>(I)].Caption.empty()) return nullptr;
    auto tag = std::make_shared<TGuiTag>();
    tag->SetAsString(kMenuCaptionIndex, Entries[static_cast<std::size_t>(I)].Caption);
    return tag;
  }
  std::uint16_t GetShortcut(std::uint32_t, int) override { return 0; }
  TDynamicItemStatus GetItemStatus(std::uint32_t, int I) override { return Entries[static_cast<std::size_t>(I)].Status; }
  std::intptr_t GetValue(std::uint32_t, int I) override { return Entries[static_cast<std::size_t>(I)].Value; }
  int GetNestingLevel(std::uint32_t, int I) override { return Entries[static_cast<std::size_t>(I)].Level; }
  void GetHint(std::uint32_t, int, std::u16string &) override {}
  std::vector<TEntry> Entries;
};

class SelectionItemsTest : public UidefTest {
protected:
  void SetUp() override {
    UidefTest::SetUp();
    fCol = M().CreatePropertyCollection(Id(u"Sel"));
    fProp = fCol->DefineProperty(Id(u"Choice"));
    // With ptSelect a click sets the value; only ptSelectMultiple makes it toggle.
    fProp->SetType(ptSelect);
  }
  std::shared_ptr<TSelectionList> List(std::vector<TEntry> Entries) {
    fProvider = std::make_shared<TTestProvider>(std::move(Entries));
    fCol->RegisterDynamicItemProvider(Id(u"Prov"), fProvider);
    std::shared_ptr<TSelectionList> list = fCol->GetSelectionList(0);
    // The list reaches its rows through this id, so it must match the one the provider was
    // registered under.
    list->AddIntDynItemPair(Id(u"Prov"));
    return list;
  }
  static QStringList Texts(QWidget &Menu) {
    QStringList out;
    for (QAction *a : Menu.actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
  }
  TPropertyCollection *fCol = nullptr;
  TProperty *fProp = nullptr;
  std::shared_ptr<TTestProvider> fProvider;
};

// Levels 0, 1, 1, 0: One has a deeper follower and becomes a submenu header, Two and Three land
// inside it, and Four's drop to level 0 closes it.
TEST_F(SelectionItemsTest, NestingLevelsOpenAndCloseSubmenus) {
  QMenu menu;
  TSelectionGroupItem group(menu);
  group.SetSelectionList(List({{u"&One", 1, 0}, {u"Two", 2, 1}, {u"Three", 3, 1}, {u"Four", 4, 0}}), fProp, false);
  // The first entry opens the submenu its nested followers go into; "&" is dropped.
  ASSERT_EQ(Texts(menu), (QStringList{"One", "Four"}));
  QMenu *sub = menu.actions()[0]->menu();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(Texts(*sub), (QStringList{"Two", "Three"}));
  // A click selects the value and the check marks follow.
  int updates = 0;
  group.OnUpdate = [&] { ++updates; };
  // Index 1 in the submenu is Three, whose stored value 3 must reach the property.
  sub->actions()[1]->trigger();
  EXPECT_EQ(fProp->GetAsInteger(), 3);
  EXPECT_TRUE(sub->actions()[1]->isChecked());
  EXPECT_FALSE(sub->actions()[0]->isChecked());
  EXPECT_EQ(updates, 1);
  // A rebuild replaces the entries instead of adding to them.
  group.Rebuild();
  EXPECT_EQ(Texts(menu), (QStringList{"One", "Four"}));
}

// A's status is exactly the separator bit, so it becomes a line; B carries a second bit and stays
// an ordinary entry. The third row has no tag and is left out, and C gets the compressed prefix.
TEST_F(SelectionItemsTest, OnlyTheSeparatorBitAloneMakesASeparator) {
  QMenu menu;
  TSelectionGroupItem group(menu);
  group.SetSelectionList(List({{u"A", 1, 0, DynStatus(disSeparator)},
                               {u"B", 2, 0, DynStatus(disSeparator) | DynStatus(disChecked)},
                               {u"", 3, 0, 0},
                               {u"C", 4, 0, DynStatus(disCompressed)}}),
                         fProp, true);
  EXPECT_EQ(Texts(menu), (QStringList{"-", "B", ".../C"}));
  EXPECT_FALSE(menu.actions()[1]->isCheckable());  // never-change properties show no checks
}

TEST_F(SelectionItemsTest, ASingleItemShowsItsValueOrNothing) {
  QMenu menu;
  auto list = List({{u"One", 1, 0}, {u"Two", 2, 0}});
  TPropertyLayoutItem item(Id(u"It"));
  // Value 2 picks the second row, and its caption Two is shown because the item sets none of its
  // own.
  item.SetSelectListValue(2);
  TSelectionSingleItem single(menu);
  single.SetSelectionList(list, fProp, false, item);
  ASSERT_EQ(Texts(menu), (QStringList{"Two"}));
  single.Entry()->trigger();
  EXPECT_TRUE(fProp->GetSelection(2));
  EXPECT_TRUE(single.Entry()->isChecked());

  QMenu other;
  TPropertyLayoutItem missing(Id(u"Missing"));
  // No row has the value 7, so Fill adds no action and Entry() stays null.
  missing.SetSelectListValue(7);
  TSelectionSingleItem none(other);
  none.SetSelectionList(list, fProp, false, missing);
  EXPECT_TRUE(other.actions().isEmpty());
  EXPECT_EQ(none.Entry(), nullptr);
}

TEST(ColorSelectorTest, SettingAColourAlwaysReportsItAndChecksTheDefaultForNone) {
  TColorSelectorItem selector;
  std::vector<std::uint32_t> reported;
  selector.OnChange = [&](TColorSelectorItem &, std::uint32_t C) { reported.push_back(C); };
  EXPECT_EQ(selector.Color(), kNoColor);
  selector.SetColor(0x0000FF);
  selector.SetColor(0x0000FF);  // unchanged, reported again
  EXPECT_EQ(reported, (std::vector<std::uint32_t>{0x0000FF, 0x0000FF}));
  EXPECT_FALSE(selector.DefaultColorEntry()->isChecked());
  EXPECT_EQ(ColorOf(0x0000FF), QColor(255, 0, 0));
  // Triggering the action takes the same path as a user's click and ends in SetColor(kNoColor).
  selector.DefaultColorEntry()->trigger();
  EXPECT_EQ(selector.Color(), kNoColor);
  EXPECT_TRUE(selector.DefaultColorEntry()->isChecked());
  // More colours: a confirmed choice is set, a cancelled one changes nothing.
  selector.ChooseColor = [](std::uint32_t) { return std::optional<std::uint32_t>(0x123456); };
  selector.MoreColorsEntry()->trigger();
  EXPECT_EQ(selector.Color(), 0x123456u);
  // An empty result stands for a cancelled dialog, so the colour set in the step before must
  // remain.
  selector.ChooseColor = [](std::uint32_t) { return std::optional<std::uint32_t>(); };
  selector.MoreColorsEntry()->trigger();
  EXPECT_EQ(selector.Color(), 0x123456u);
  // Palette index 2 holds 0x000080, a dark red, since the low byte is red.
  selector.PaletteEntries()[2]->trigger();
  EXPECT_EQ(selector.Color(), 0x000080u);
  EXPECT_TRUE(selector.PaletteEntries()[2]->isChecked());
}

}  // namespace
