/*
 * Turns the stored values of the re-filter action into a TRefilterTask and passes it to the main
 * window. Execute calls MakeTask, which finds the account, collects its listed folders, adds up
 * their message totals and fills in the options and filters. The posted task later gives itself to
 * RunHook in MainAction. Both hooks are function-local statics that start empty, so until they are
 * set a run does nothing and Edit answers false.
 */
#include "organizer/refilter_action.h"

#include <functional>

#include "foundation/log_window_services.h"
#include "foundation/main_requests.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "net/tasks/task_executor.h"
#include "organizer/recurrence.h"

std::vector<TMailFolder *> CollectRefilterFolders(TUser &U, const std::u16string &Folders) {
  std::vector<TMailFolder *> taken;
  const std::u16string &wanted = Folders;
  std::function<void(TMailFolder *)> walk = [&](TMailFolder *F) {
    if (!F) return;
    // The ";" on both sides makes only whole paths match: a folder "Arch" looks for ";Arch;",
    // which ";Archive;" does not hold.
    const std::u16string path = F->FullNameSearchable();
    if (!path.empty() && wanted.find(u";" + path + u";") != std::u16string::npos) taken.push_back(F);
    // The walk goes on below a folder that was not taken, so a listed sub-folder counts even when
    // its parent is not listed.
    for (int i = 0; i < F->Count(); ++i) walk(F->GetSubfolder(i));
  };
  walk(U.Folders);
  return taken;
}

std::vector<TFilterRef> ResolveRefilterFilters(TUser &U, const std::u16string &Filters) {
  std::vector<std::u16string> ids;
  for (const std::u16string &id : SplitListText(Filters, u';'))
    if (!TrimW(id).empty()) ids.push_back(TrimW(id));
  // One slot per id keeps the text's order although the owners are searched one after the other.
  // An id listed twice gets two slots.
  std::vector<TFilterRef> found(ids.size());
  std::size_t missing = ids.size();
  for (TUser *owner : {&U, RootUser()}) {
    if (!owner || missing == 0) continue;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // A filter already found in the account is not replaced by one of the root account.
      if (found[i]) continue;
      if (TFilterRef f = AccountFilters(*owner).GetFilterByUID(ids[i])) {
        found[i] = std::move(f);
        --missing;
      }
    }
  }
  std::vector<TFilterRef> result;
  for (TFilterRef &f : found)
    if (f) result.push_back(std::move(f));
  return result;
}

std::uint16_t RefilterOptions(std::int32_t FilterSet, std::int32_t LogType) {
  // Filter set 4 with log type 0 gives 0x100 | 0x40 | 0x08 = 0x148.
  std::uint16_t o = refilteropt::AutoClose;
  // "Extended details" shows the window with its whole log.
  if (LogType == 0) o |= refilteropt::Hide;
  else if (LogType == 1) o |= refilteropt::NoLog;
  switch (FilterSet) {
    case 1: o |= refilteropt::Incoming; break;
    case 2: o |= refilteropt::Outgoing; break;
    case 3: o |= refilteropt::Read; break;
    case 4: o |= refilteropt::Replied; break;
    default: o |= refilteropt::Custom; break;
  }
  return o;
}

// ---- The task

std::function<void(TRefilterTask &)> &TRefilterTask::RunHook() {
  static std::function<void(TRefilterTask &)> f;
  return f;
}

void TRefilterTask::MainAction() {
  if (RunHook() && !Folders.empty()) RunHook()(*this);
}

// ---- The action

std::u16string TRefilterAction::GetNameW() const { return GetLngString(2503); }

void TRefilterAction::Init() {
  SetInt(rfav::FilterSet, 1);
  SetInt(rfav::LogType, 1);
}

std::function<bool(TObject *, TRefilterAction &)> &TRefilterAction::EditHook() {
  static std::function<bool(TObject *, TRefilterAction &)> f;
  return f;
}

bool TRefilterAction::Edit(TObject *AOwner) { return EditHook() && EditHook()(AOwner, *this); }

TTPropertyArray TRefilterAction::PropertyIndex() {
  return {PropertyRecord(u"User", rfav::User, 0), PropertyRecord(u"FilterSet", rfav::FilterSet, dvtInteger),
          PropertyRecord(u"Folders", rfav::Folders, dvtWideString),
          PropertyRecord(u"Filters", rfav::Filters, dvtWideString),
          PropertyRecord(u"LogType", rfav::LogType, dvtInteger)};
}

std::unique_ptr<TRefilterTask> TRefilterAction::MakeTask() {
  TUser *U = FindUserByName(GetWStr(rfav::User));
  if (!U) return nullptr;
  std::vector<TMailFolder *> folders = CollectRefilterFolders(*U, GetWStr(rfav::Folders));
  // The sum decides for the whole list: an empty folder stays in the task as long as another one
  // holds messages.
  std::int64_t total = 0;
  for (TMailFolder *F : folders) total += F->Total();
  if (total <= 0) return nullptr;
  auto task = std::make_unique<TRefilterTask>();
  task->Folders = std::move(folders);
  task->Options = RefilterOptions(GetInt(rfav::FilterSet), GetInt(rfav::LogType));
  // For the other filter sets the task's list stays empty, even when the action still stores
  // filter ids.
  if (task->Options & refilteropt::Custom) task->Filters = ResolveRefilterFilters(*U, GetWStr(rfav::Filters));
  return task;
}

void TRefilterAction::Execute(bool &) {
  try {
    // The task moves into the message, so nothing here may use it after the post.
    if (std::unique_ptr<TRefilterTask> task = MakeTask())
      PostMessageEx(LogWindowServices().MainWindow(), WM_MAIN_REQUEST, kMainRequestRunSmallTask, 0, std::move(task));
  } catch (const std::exception &E) {
    WriteExLog(u"RefilterAction", u"Execute", &E);
  }
}
