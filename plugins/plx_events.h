#pragma once
// The events plug-ins register notificators for (codes 1 to 9 of the
// interface header) and their raisers.
//
// Each code has a list of notificators in registration order, made by the
// first registration. A list is replaced, never changed in place, so the
// filter runs that raise codes 8 and 9 on their own threads walk a list
// while the main thread registers. A walk goes from the last notificator to
// the first; one that unregisters while it is called lets the walk go on
// with the one before it. Exceptions of a notificator end at the walk.

#include <cstdint>

#include "model/model_services.h"
#include "plugins/pellam_plx.h"

// Adds the notificator to the list of EventID (1 to 9), holding a reference;
// E_INVALIDARG for any other code. One notificator registered twice is called twice.
PLXRESULT PLXRegisterNotification(std::int32_t EventID, IPLXDataProvider *Parameters,
                                  IPLXEventNotificator *EventNotificator);
// Removes its first registration; E_INVALIDARG when the code is outside 1
// to 9 or the notificator is not registered for it.
PLXRESULT PLXUnregisterNotification(std::int32_t EventID, IPLXDataProvider *Parameters,
                                    IPLXEventNotificator *EventNotificator);
// Whether any notificator is registered for EventID now.
bool PLXEventHasNotificators(std::int32_t EventID);

// Calls every notificator of EventID, answers ignored. Raises "A plugin has
// damaged the stack" when memory around the calls changed.
void PLXNotify(std::int32_t EventID, IPLXDataProvider *InData, IPLXDataProvider *OutData);
// As PLXNotify; false when any notificator answered 1 (all are still called).
bool PLXNotifyFlt(std::int32_t EventID, IPLXDataProvider *InData, IPLXDataProvider *OutData);

// Lets go of every list without notifying (the program's end); the
// one-time events may come again after it.
void PLXFreeNotificationLists();
// A notificator whose code lies in a loaded plug-in keeps that plug-in
// loaded while it is registered or a walk calls it; when the plug-in leaves
// the plug-in list its registrations go here.
class TPellamPlugin;
void PLXDropNotificatorsOwnedBy(const TPellamPlugin *Plugin);

// The raisers: codes 1 to 4 are delivered once a run (their list goes after
// the event), 5 to 7 each time. Failures are logged, never raised.
void PLXNotifyMainFormAfterCreate();
void PLXNotifyMainFormBeforeShow();
void PLXNotifyMainFormAfterShow();
void PLXNotifyMainFormBeforeClose();
void PLXNotifyCurAccountChanged();
void PLXNotifyCurFolderChanged();
void PLXNotifyCurMessageChanged();

// What the filter events need of a message record's plug-in object: the
// object that PluginModelServices().CreateMessageIntf makes derives from
// this, and the filter events hand its interface to the plug-ins under ID 2
// and read its state after a plug-in took the message. Without such an
// object the events carry no message under ID 2.
class TPLXMessageIntf : public IPLXMessage {
public:
  // The interface plug-ins see, without a new reference; nullptr for none.
  virtual IPLXUnknown *PluginInterface() = 0;
  // The message's state word (bit 0: deleted); false when it has none.
  virtual bool MessageState(std::uint32_t &State) = 0;
};
