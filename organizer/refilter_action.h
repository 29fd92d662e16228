#pragma once
// The scheduler action that runs the filters again over chosen folders of
// one account (8). It collects the folders and, when they hold any
// message, hands a TRefilterTask to the main thread, which opens the
// re-filter window preset for an automatic run.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/small_tasks.h"
#include "model/account_filters.h"
#include "organizer/time_actions.h"

class TMailFolder;
class TUser;

// Values of the refilter action.
namespace rfav {
constexpr std::int32_t User = 10, FilterSet = 11, Folders = 12, Filters = 13, LogType = 14;
}  // namespace rfav

// Bits of the re-filter window's option word.
namespace refilteropt {
constexpr std::uint16_t Incoming = 0x01, Outgoing = 0x02, Read = 0x04, Replied = 0x08, Custom = 0x10,
                        Hide = 0x40, NoLog = 0x80, AutoClose = 0x100;
}  // namespace refilteropt

// The folders of the account's tree, each before its sub-folders, whose full
// searchable path stands between two ";" in the folder text.
std::vector<TMailFolder *> CollectRefilterFolders(TUser &U, const std::u16string &Folders);
// The filters whose unique ids the text lists (";" separated), in the
// text's order, from the account's filters and then the root account's;
// ids of no filter are left out.
std::vector<TFilterRef> ResolveRefilterFilters(TUser &U, const std::u16string &Filters);
// The option word of a filter set (1 to 5, others: custom) and a log type
// (0 hide, 1 progress bar, 2 extended details).
std::uint16_t RefilterOptions(std::int32_t FilterSet, std::int32_t LogType);

// The main thread's part: opens the re-filter window over the folders.
class TRefilterTask : public TSmallTask {
public:
  const char *ClassName() const override { return "TRefilterTask"; }
  void MainAction() override;
  bool NeedsGUIThread() const override { return true; }

  std::vector<TMailFolder *> Folders;
  std::uint16_t Options = 0;
  std::vector<TFilterRef> Filters;

  // The re-filter window's run; the main window fills it.
  static std::function<void(TRefilterTask &Task)> &RunHook();
};

class TRefilterAction : public TTimeAction {
public:
  const char *ClassName() const override { return "TRefilterAction"; }
  std::u16string GetNameW() const override;
  int ID() const override { return 8; }
  void Init() override;
  // The setup dialog (EditHook); true on OK.
  bool Edit(TObject *AOwner) override;
  // Posts the run to the main window when the folders hold any message.
  void Execute(bool &Stop) override;
  TTPropertyArray PropertyIndex() override;

  // The task that Execute posts; none when the account or every message is missing.
  std::unique_ptr<TRefilterTask> MakeTask();

  // The setup dialog of organizer/ui; unset: Edit answers false.
  static std::function<bool(TObject *Owner, TRefilterAction &Action)> &EditHook();
};
