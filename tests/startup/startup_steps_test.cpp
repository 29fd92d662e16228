// Compares every start-up step that the linked program registers with the
// table of steps. The binary links every folder and the windows whole, as the
// program does, and reads the registrations before any stage runs. Rows of
// units not built yet are printed by subsystem and do not fail; a step at
// another stage or priority than its row, a step registered once too often
// and a name in neither the table nor the list of the program's own steps do.

#include <gtest/gtest.h>

#include <iostream>

#include "foundation/startup_mgr.h"
#include "foundation/startup_step_table.h"

TEST(StartupSteps, TheLinkedProgramRegistersItsStepsAsTheTableSays) {
  TStartupManager *manager = StartupManager();
  ASSERT_NE(manager, nullptr);
  ASSERT_EQ(manager->CurrentMode(), slmNone);
  const TStartupStepReport report =
      CompareStartupSteps(manager->PendingSteps(), StartupStepTable(), ExtraStartupSteps());
  std::cout << "Steps pending, by subsystem:\n";
  for (const std::string &line : PendingBySubsystem(report)) std::cout << "  " << line << "\n";
  for (const TStartupStepInfo &s : report.Misplaced)
    ADD_FAILURE() << "at another stage or priority: " << DescribeStartupStep(s);
  for (const TStartupStepInfo &s : report.Repeated)
    ADD_FAILURE() << "registered once too often: " << DescribeStartupStep(s);
  for (const TStartupStepInfo &s : report.Unknown) ADD_FAILURE() << "in no table: " << DescribeStartupStep(s);
}
