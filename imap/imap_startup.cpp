#include "imap/imap_startup.h"

#include <mutex>
#include <vector>

#include "foundation/neighbour_services.h"
#include "foundation/startup_mgr.h"
#include "imap/imap_account_task.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "net/tasks/task_executor.h"

// The ends of a connection that these classes stand for are ordinary events,
// not faults of the program: they never go into a crash report.
void InitializeImap() {
  for (const char *name : {"EImapSocketTerminatedByUser", "EImapGracefulLogout",
                           "EImapUnexpectedSocketErrorWithStatus", "EImapUnexpectedSocketTimeout",
                           "EImapSocketClosedDuringIdle"})
    FoundationServices().AddReportItem(name);
}

// Every account's session ends before the program looks for mail actions
// left over: a message still being downloaded at the end has its action
// (held on the main thread until its download ends) freed here, before the
// accounts themselves go.
void FinalizeImap() {
  std::vector<TUser *> users;
  {
    std::lock_guard<TPellamCriticalSection> l(UsersListLock());
    users = UsersList();
  }
  users.push_back(RootUser());
  for (TUser *U : users)
    if (auto *T = U ? dynamic_cast<TImapConnectionCentreMailTask *>(U->OnlineTask.get()) : nullptr) T->EndSession();
  FreeFinishedSmallTasks();
}

namespace {

TStartupRegistration gSteps[] = {
    {InitializeImap, slmStartImmediately, 220, u"InitializeImap"},
    {FinalizeImap, slmShutdown, 19685, u"FinalizeImap"},
};

}  // namespace
