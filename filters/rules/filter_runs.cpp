#include "filters/rules/filter_runs.h"

TMailFolder *RunMsgFilters(TUnixMsgBase *, TMailFolder *, std::int32_t &, TMsgProcessOptions,
                           std::vector<std::u16string> *, bool &WasDeleted, const std::vector<std::int32_t> &,
                           TFilterContext *, TMailMessage *) {
  // Filter sets are read from the account's filter store; an account
  // without one has no filters to apply.
  WasDeleted = false;
  return nullptr;
}
