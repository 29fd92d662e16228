/*
 * Checks how the steps a program registers are compared with the step table. The first two tests
 * run hand-made registrations through CompareStartupSteps with a six-row table, so they do not
 * depend on the real one; the first looks at the sorted lists, the second at the text
 * PendingBySubsystem makes of them. The last test pins the real table's row counts and shared
 * names, then registers each of its rows once and expects full agreement.
 */
#include "foundation/startup_step_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "platform/utf.h"

namespace {

// A small table of the same shape as the real one: a name that two stages
// share and a name that one stage has at two priorities.
const std::vector<TStartupStepRow> kSmallTable = {
    {slmStartImmediately, 0, u"InitA", "UnitA", 9},
    {slmAppCreated, 250, u"InitB", "UnitB", 9},
    {slmBeforeAppDestroy, 15000, u"FinalizeC", "UnitC", 21},
    {slmShutdown, 20061, u"FinalizeC", "UnitC", 21},
    {slmShutdown, 15000, u"FreeD", "UnitD", 1},
    {slmShutdown, 16520, u"FreeD", "UnitD", 1},
};
// A step named here is not reported although it has no row above. The cases register it at
// slmAppCreated with priority 1.
const std::vector<TExtraStartupStep> kSmallExtra = {{u"OwnStep", "the program's own"}};

std::vector<std::string> Described(const std::vector<TStartupStepInfo> &Steps) {
  std::vector<std::string> out;
  for (const auto &s : Steps) out.push_back(DescribeStartupStep(s));
  return out;
}

}  // namespace

TEST(StartupStepTable, ComparisonSortsEachRegistrationIntoItsKind) {
  struct TCase {
    const char *What;
    std::vector<TStartupStepInfo> Registered;
    std::vector<std::string> Misplaced, Unknown, Repeated;
    // Names only: two pending rows with one name count once here, so this set cannot tell whether
    // one or both FreeD rows are left.
    std::set<std::string> Pending;
  };
  // Four names stand for the six rows, as FinalizeC and FreeD name two each.
  const std::set<std::string> kAllRows = {"InitA", "InitB", "FinalizeC", "FreeD"};
  const std::vector<TCase> cases = {
      {"nothing registered: every row pending", {}, {}, {}, {}, kAllRows},
      {"a matching row is no longer pending",
       {{slmAppCreated, 250, u"InitB"}}, {}, {}, {}, {"InitA", "FinalizeC", "FreeD"}},
      {"a priority that differs", {{slmAppCreated, 251, u"InitB"}}, {"slmAppCreated 251 InitB"}, {}, {}, kAllRows},
      {"a stage that differs", {{slmMainFormCreated, 250, u"InitB"}}, {"slmMainFormCreated 250 InitB"}, {}, {},
       kAllRows},
      {"a name in neither list", {{slmStartImmediately, 0, u"Stray"}}, {}, {"slmStartImmediately 0 Stray"}, {},
       kAllRows},
      {"a name of the extra list", {{slmAppCreated, 1, u"OwnStep"}}, {}, {}, {}, kAllRows},
      {"one row registered twice",
       {{slmStartImmediately, 0, u"InitA"}, {slmStartImmediately, 0, u"InitA"}}, {}, {},
       {"slmStartImmediately 0 InitA"},
       {"InitB", "FinalizeC", "FreeD"}},
      {"a name shared by two stages, both registered",
       {{slmShutdown, 20061, u"FinalizeC"}, {slmBeforeAppDestroy, 15000, u"FinalizeC"}}, {}, {}, {},
       {"InitA", "InitB", "FreeD"}},
      {"a name at two priorities, one registered: the other stays pending",
       {{slmShutdown, 16520, u"FreeD"}}, {}, {}, {}, kAllRows},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    const TStartupStepReport r = CompareStartupSteps(c.Registered, kSmallTable, kSmallExtra);
    EXPECT_EQ(Described(r.Misplaced), c.Misplaced);
    EXPECT_EQ(Described(r.Unknown), c.Unknown);
    EXPECT_EQ(Described(r.Repeated), c.Repeated);
    std::set<std::string> pending;
    for (const TStartupStepRow *row : r.Pending) pending.insert(Utf16ToUtf8(row->Name));
    EXPECT_EQ(pending, c.Pending);
    // Pending rows do not count against conforming: with nothing registered all rows are pending
    // and Conforms is still true.
    EXPECT_EQ(r.Conforms(), c.Misplaced.empty() && c.Unknown.empty() && c.Repeated.empty());
  }
}

// Groups come by subsystem number, 1, 9, 21, not in table order, where 9 is first. FreeD at 15000
// is registered, so the one FreeD printed is the row at 16520; both FinalizeC rows are pending, so
// that name is printed twice.
TEST(StartupStepTable, PendingRowsAreGroupedBySubsystem) {
  const TStartupStepReport r = CompareStartupSteps({{slmShutdown, 15000, u"FreeD"}}, kSmallTable, kSmallExtra);
  EXPECT_EQ(PendingBySubsystem(r), (std::vector<std::string>{"foundation (1): FreeD", "imap (9): InitA, InitB",
                                                             "connectors (21): FinalizeC, FinalizeC"}));
}

// The table itself: the steps of each stage, the names that two rows share
// and the owners of the bodies.
TEST(StartupStepTable, TableHoldsEveryStageAndOnlyTheKnownSharedNames) {
  std::map<TStartupLoadMode, int> perStage;
  std::map<std::u16string, int> perName;
  for (const TStartupStepRow &row : StartupStepTable()) {
    ++perStage[row.Mode];
    ++perName[row.Name];
    EXPECT_NE(SubsystemFolder(row.Subsystem), "?") << Utf16ToUtf8(row.Name);
  }
  // The counts add up to 156 rows. A row added, removed or moved to another stage has to be
  // matched here.
  EXPECT_EQ(perStage, (std::map<TStartupLoadMode, int>{{slmStartImmediately, 44}, {slmAppCreated, 22},
                                                        {slmMainFormCreated, 10}, {slmBeforeAppDestroy, 2},
                                                        {slmShutdown, 78}}));
  std::set<std::u16string> shared;
  for (const auto &[name, n] : perName)
    if (n > 1) shared.insert(name);
  EXPECT_EQ(shared, (std::set<std::u16string>{u"FinalizeEwsMailFolders", u"FreePipeThread"}));
  // The whole table conforms to itself, and no extra step shadows a row.
  std::vector<TStartupStepInfo> all;
  // Both rows of a shared name are registered, each with its own stage and priority, so neither is
  // repeated or left pending.
  for (const TStartupStepRow &row : StartupStepTable()) all.push_back({row.Mode, row.Priority, row.Name});
  const TStartupStepReport self = CompareStartupSteps(all, StartupStepTable(), ExtraStartupSteps());
  EXPECT_TRUE(self.Conforms());
  EXPECT_TRUE(self.Pending.empty());
  for (const TExtraStartupStep &e : ExtraStartupSteps()) EXPECT_EQ(perName.count(e.Name), 0u) << Utf16ToUtf8(e.Name);
}
