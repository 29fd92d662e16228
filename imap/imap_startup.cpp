#include "imap/imap_startup.h"

#include "foundation/neighbour_services.h"
#include "foundation/startup_mgr.h"

// The ends of a connection that these classes stand for are ordinary events,
// not faults of the program: they never go into a crash report.
void InitializeImap() {
  for (const char *name : {"EImapSocketTerminatedByUser", "EImapGracefulLogout",
                           "EImapUnexpectedSocketErrorWithStatus", "EImapUnexpectedSocketTimeout",
                           "EImapSocketClosedDuringIdle"})
    FoundationServices().AddReportItem(name);
}

void FinalizeImap() {}

namespace {

TStartupRegistration gSteps[] = {
    {InitializeImap, slmStartImmediately, 220, u"InitializeImap"},
    {FinalizeImap, slmShutdown, 19685, u"FinalizeImap"},
};

}  // namespace
