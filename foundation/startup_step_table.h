#pragma once
// The complete table of the start-up and shutdown steps that the units of the
// program register with the stage manager, and the comparison of what a
// linked program actually registers with it. A row whose unit is not built
// yet is pending; a registration of the program's own that has no row stands
// in a short list with its reason.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/startup_mgr.h"

// One row: stage, priority, step name, the unit that registers it and the
// subsystem that owns the step's body (0: the platform layer).
struct TStartupStepRow {
  TStartupLoadMode Mode;
  std::int32_t Priority;
  const char16_t *Name;
  const char *Unit;
  int Subsystem;
};
const std::vector<TStartupStepRow> &StartupStepTable();

// A step the program registers beyond the table, and why.
struct TExtraStartupStep {
  const char16_t *Name;
  const char *Reason;
};
const std::vector<TExtraStartupStep> &ExtraStartupSteps();

// The source folder of a subsystem number ("imap" for 9, "platform" for 0).
std::string SubsystemFolder(int Subsystem);

struct TStartupStepReport {
  // Registrations of a table name whose stage or priority matches no row of that name.
  std::vector<TStartupStepInfo> Misplaced;
  // Registrations of a name in neither the table nor the extra list.
  std::vector<TStartupStepInfo> Unknown;
  // Registrations beyond the number of rows with that name, stage and priority.
  std::vector<TStartupStepInfo> Repeated;
  // Rows nobody registers.
  std::vector<const TStartupStepRow *> Pending;
  bool Conforms() const { return Misplaced.empty() && Unknown.empty() && Repeated.empty(); }
};
// Compares the registrations with Table, Extra naming the allowed additions.
TStartupStepReport CompareStartupSteps(const std::vector<TStartupStepInfo> &Registered,
                                       const std::vector<TStartupStepRow> &Table,
                                       const std::vector<TExtraStartupStep> &Extra);
// The pending rows grouped by subsystem, one line per subsystem:
// "imap (9): InitImapFldActions, ...".
std::vector<std::string> PendingBySubsystem(const TStartupStepReport &Report);
// "slmShutdown 19925 DoneAppHooker".
std::string DescribeStartupStep(const TStartupStepInfo &Step);
