/*
 * Keeps two process-wide lists that shutdown depends on: the texts of running jobs and the forms
 * still to be closed. The job functions all take the lock inside Jobs(), while the form functions
 * take none and so rely on a single thread. Either list may be absent, which every reader treats
 * as empty. The startup registrations create the job record first, close the forms before the
 * application object goes, and drop the job list at shutdown.
 */
#include "foundation/running_jobs.h"

#include <algorithm>
#include <memory>

#include "foundation/locks.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"

namespace {

struct TJobs {
  TPellamCriticalSection Lock{u"FinishTasks.Jobs"};
  std::unique_ptr<std::vector<std::u16string>> List;  // made on first use
};
// Being a function-local static, the record is built on the first call, so static constructors
// elsewhere can add a job before the startup step runs.
TJobs &Jobs() {
  static TJobs J;
  return J;
}

// The forms closed on exit; made on first registration.
std::unique_ptr<std::vector<TFormToClose *>> &Forms() {
  static std::unique_ptr<std::vector<TFormToClose *>> L;
  return L;
}

void InitializeFinishTasks() { Jobs(); }
// Frees only the list. The lock stays usable, and a later AddRunningImport would simply make a new
// list.
void FinalizeFinishTask() {
  auto &j = Jobs();
  std::lock_guard<TPellamCriticalSection> guard(j.Lock);
  j.List.reset();
}

TStartupRegistration gInit(InitializeFinishTasks, slmStartImmediately, 110, u"InitializeFinishTasks");
TStartupRegistration gFinal(FinalizeFinishTask, slmShutdown, 19720, u"FinalizeFinishTask");
TStartupRegistration gClose(CloseFormsOnExit, slmBeforeAppDestroy, 7000, u"CloseFormsOnExit");

}  // namespace

void AddRunningImport(const std::u16string &Job) {
  auto &j = Jobs();
  std::lock_guard<TPellamCriticalSection> guard(j.Lock);
  if (!j.List) j.List = std::make_unique<std::vector<std::u16string>>();
  j.List->push_back(Job);
}

void RemoveRunningImport(const std::u16string &Job) {
  auto &j = Jobs();
  std::lock_guard<TPellamCriticalSection> guard(j.Lock);
  if (!j.List) return;
  auto it = std::find_if(j.List->begin(), j.List->end(),
                         [&](const std::u16string &S) { return CompareTextW(S, Job) == 0; });
  // Erases one entry only: with "Import" added twice, removing "IMPORT" once leaves one, so
  // HasRunningImports still answers true.
  if (it != j.List->end()) j.List->erase(it);
}

bool HasRunningImports() {
  auto &j = Jobs();
  std::lock_guard<TPellamCriticalSection> guard(j.Lock);
  return j.List && !j.List->empty();
}

std::vector<std::u16string> RunningImports() {
  auto &j = Jobs();
  std::lock_guard<TPellamCriticalSection> guard(j.Lock);
  return j.List ? *j.List : std::vector<std::u16string>();
}

void RegisterFormToClose(TFormToClose *Form) {
  auto &l = Forms();
  if (!l) l = std::make_unique<std::vector<TFormToClose *>>();
  if (std::find(l->begin(), l->end(), Form) == l->end()) l->push_back(Form);
}

void UnregisterFormToClose(TFormToClose *Form) {
  auto &l = Forms();
  if (!l) return;
  auto it = std::find(l->begin(), l->end(), Form);
  if (it != l->end()) l->erase(it);
}

bool IsFormToClose(const TFormToClose *Form) {
  auto &l = Forms();
  return l && std::find(l->begin(), l->end(), Form) != l->end();
}

void CloseFormsOnExit() {
  auto &l = Forms();
  if (!l) return;
  // A form unregisters itself while it closes: walk a list of our own.
  std::unique_ptr<std::vector<TFormToClose *>> forms = std::move(l);
  // The move left Forms() null, so UnregisterFormToClose called from CloseForm returns at once and
  // cannot disturb this iteration.
  for (auto it = forms->rbegin(); it != forms->rend(); ++it) {
    TFormToClose *form = *it;
    form->CloseForm();
    form->FreeForm();
  }
}
