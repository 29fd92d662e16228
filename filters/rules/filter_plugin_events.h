#pragma once
// What plug-ins see of a filter run: a notification before the filters run
// (event 8) and one after (event 9), each with a provider container. Values
// of the provider: 2 the message's plug-in interface (a pointer), 3 to 6
// whether kinds 1 to 4 are among the run's kinds, 7 a plug-in took the
// message, 8 a filter ended the run, 9 the message was deleted (7 to 9 after
// the run only), 10 to 13 the options mpoInvokedManual, mpoHotkeyStarted,
// mpoManualOnly and mpoLogOnly. Booleans are -1 (true) and 0 (false).
//
// Notificators are registered while the program starts and read by runs on
// any thread.

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/data_container.h"

class IPLXMessage;

constexpr int kFilterEventBefore = 8;
constexpr int kFilterEventAfter = 9;

// Answers false to take the message before filtering: the filters then do
// not run. The answer after filtering is not used.
using TFilterEventNotificator = std::function<bool(int EventID, TDataContainer &Provider)>;

struct TFilterPluginEvents {
  std::vector<TFilterEventNotificator> Before;
  std::vector<TFilterEventNotificator> After;
  // Whether anyone listens to the event now, for lists whose entries pass
  // the event on to listeners kept elsewhere: a run builds no provider for
  // an event nobody listens to. Unset, every entry of a list listens.
  std::function<bool(int EventID)> Listening;
  // The state word of a message's plug-in interface (bit 0: deleted); false
  // when the interface reports none.
  std::function<bool(IPLXMessage &Msg, std::uint32_t &State)> MessageState;
};
TFilterPluginEvents &FilterPluginEvents();
