/*
 * Checks how a filter set keeps a flat list of filters as a tree, where an entry's level tells how
 * deep it stands under the entries before it. The fixture makes filters by name, fills the set and
 * turns it back into text, so a test can compare whole trees after deleting, changing levels,
 * dropping or adding sub-filters. The filters belong to the fixture's map; the set only points to
 * them. A last test, without the fixture, covers the names of the set kinds.
 */
#include "filters/rules/filter_sets.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filters/rules/message_filters.h"
#include "foundation/messages.h"
#include "platform/utf.h"

namespace {

// A set of named filters built from "name:level" entries; the tree reads
// back in the same form.
class FilterSetTree : public ::testing::Test {
protected:
  // Makes the filter on the first use of a name and returns the same pointer afterwards, so that
  // Index("B") finds the entry Build added. After fFilters.clear() the name gives a new filter.
  TMessageFilter *F(const std::string &Name) {
    auto &f = fFilters[Name];
    if (!f) {
      f = std::make_unique<TMessageFilter>();
      f->SetName(Utf8ToUtf16(Name));
    }
    return f.get();
  }
  // Returns void because ASSERT_EQ can only stand in a void function. The entries must form a
  // legal tree, none more than one level deeper than the entry before it, or the closing
  // comparison fails.
  void Build(const std::vector<std::pair<std::string, int>> &Entries) {
    for (const auto &[name, level] : Entries) {
      const int at = fSet.AddFilter(F(name));
      fSet.SetLevel(at, level);
    }
    ASSERT_EQ(Tree(), Form(Entries));
  }
  static std::string Form(const std::vector<std::pair<std::string, int>> &Entries) {
    std::string s;
    for (const auto &[name, level] : Entries) s += name + ":" + std::to_string(level) + " ";
    return s;
  }
  std::string Tree() {
    std::string s;
    for (int i = 0; i < fSet.Count(); ++i)
      s += Utf16ToUtf8(fSet.GetFilter(i)->Name()) + ":" + std::to_string(fSet.GetLevel(i)) + " ";
    return s;
  }
  int Index(const std::string &Name) { return fSet.IndexOfFilter(F(Name)); }

  // Declared before fSet and therefore destroyed after it, so the listed filters outlive the set
  // when a test ends.
  std::map<std::string, std::unique_ptr<TMessageFilter>> fFilters;
  TMsgFilterList fSet;
};

TEST_F(FilterSetTree, DeletingAParentWithoutChildrenMovesItsDescendantsUpInOrder) {
  Build({{"A", 0}, {"B", 1}, {"C", 2}, {"D", 1}, {"E", 0}});
  // Only A goes: B:1 C:2 D:1 each lose one level and become B:0 C:1 D:0.
  fSet.DeleteFilterAt(Index("A"), false);
  EXPECT_EQ(Tree(), "B:0 C:1 D:0 E:0 ");
  // With true the whole subtree goes, so C leaves together with B.
  fSet.DeleteFilter(F("B"), true);
  EXPECT_EQ(Tree(), "D:0 E:0 ");
  // The filters stay alive: the set never owned them.
  EXPECT_EQ(F("A")->Name(), u"A");
}

TEST_F(FilterSetTree, LevelChangesMoveOneStepAndOnlyWhereTheTreeAllowsIt) {
  struct TCase {
    const char *Name;
    std::string Entry;
    int Level;
    const char *Tree;
  };
  const TCase cases[] = {
      // Outdenting by two steps at once moves one level only, behind the old parent's subtree.
      {"outdent 2 to 0", "C", 0, "A:0 B:1 D:2 C:1 E:0 "},
      {"outdent takes the subtree along", "B", 0, "A:0 B:0 C:1 D:1 E:0 "},
      {"indent the first entry", "A", 1, "A:0 B:1 C:2 D:2 E:0 "},
      {"indent beyond the previous entry plus one", "E", 4, "A:0 B:1 C:2 D:2 E:0 "},
      {"indent to the previous entry plus one", "E", 3, "A:0 B:1 C:2 D:2 E:3 "},
      {"indent under a sibling", "D", 3, "A:0 B:1 C:2 D:3 E:0 "},
      {"same level", "B", 1, "A:0 B:1 C:2 D:2 E:0 "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    fFilters.clear();
    fSet.Clear();
    Build({{"A", 0}, {"B", 1}, {"C", 2}, {"D", 2}, {"E", 0}});
    fSet.SetLevel(Index(c.Entry), c.Level);
    EXPECT_EQ(Tree(), c.Tree);
  }
}

TEST_F(FilterSetTree, DroppingMovesSubtreesBesideTheDestinationButNeverIntoThemselves) {
  struct TCase {
    const char *Name;
    std::string Source, Dest;
    const char *Tree;
  };
  const TCase cases[] = {
      {"into the own subtree", "A", "C", "A:0 B:1 C:2 D:0 E:1 F:0 "},
      {"onto itself", "A", "A", "A:0 B:1 C:2 D:0 E:1 F:0 "},
      {"before an earlier entry", "D", "A", "D:0 E:1 A:0 B:1 C:2 F:0 "},
      {"after a later entry's subtree", "A", "D", "D:0 E:1 A:0 B:1 C:2 F:0 "},
      {"beside a deeper entry", "F", "B", "A:0 F:1 B:1 C:2 D:0 E:1 "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    fFilters.clear();
    fSet.Clear();
    Build({{"A", 0}, {"B", 1}, {"C", 2}, {"D", 0}, {"E", 1}, {"F", 0}});
    // A source dragged upwards lands before the destination, one dragged downwards lands behind
    // the destination's subtree. It takes the destination's level: F:0 dropped on B:1 becomes F:1.
    fSet.DropOn(F(c.Source), F(c.Dest));
    EXPECT_EQ(Tree(), c.Tree);
  }
}

TEST_F(FilterSetTree, SubFiltersJoinAsFirstOrLastChildAndMoveWithTheirSubtree) {
  Build({{"A", 0}, {"B", 1}, {"C", 0}, {"D", 1}});
  fSet.AddSubFilter(F("A"), F("N"), true);
  EXPECT_EQ(Tree(), "A:0 N:1 B:1 C:0 D:1 ");
  fSet.AddSubFilter(F("A"), F("C"), false);
  EXPECT_EQ(Tree(), "A:0 N:1 B:1 C:1 D:2 ");
  EXPECT_EQ(fSet.AddFilter(F("B")), 2);  // already listed: its index
  // C and D stand at levels 1 and 2 in the set, but the copied subtree counts from its own root,
  // hence 0 and 1 below.
  const TFltTreeArray sub = fSet.GetSubTree(Index("C"));
  ASSERT_EQ(sub.size(), 2u);
  EXPECT_EQ(sub[0].Level, 0);
  EXPECT_EQ(sub[1].Level, 1);
  EXPECT_TRUE(fSet.GetSubTree(99).empty());
  EXPECT_EQ(fSet.GetFilter(-1), nullptr);
  EXPECT_EQ(F("N")->Owner(), &fSet);
}

TEST(FilterSetKinds, ASetReadsTheNameOfItsKind) {
  TMsgFilterList set;
  set.SetGenre(3);
  EXPECT_EQ(set.GetWStr(fsetv::Name), GetLngString(161));
  EXPECT_EQ(FilterSetKindName(0), GetLngString(3031));
  EXPECT_EQ(FilterSetKindName(6), GetLngString(3030));
  set.SetGenre(9);
  EXPECT_EQ(set.GetWStr(fsetv::Name), u"");
}

}  // namespace
