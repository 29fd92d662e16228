#include "plugins/plx_events.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filters/rules/filter_plugin_events.h"
#include "foundation/exceptions.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "plugins/pellam_plugin.h"
#include "plugins/plx_objects.h"

namespace {

constexpr std::int32_t kFirstEvent = 1, kLastEvent = 9;

// One registration: the notificator and the plug-in whose code it is,
// which goes after the notificator's last reference.
struct TRegistration {
  std::shared_ptr<TPellamPlugin> Owner;
  TPLXRef<IPLXEventNotificator> Notificator;
};
using TNotificatorList = std::vector<TRegistration>;

// The lists by code (index 0 unused); null until the first registration.
std::mutex gListsMutex;
std::array<std::shared_ptr<const TNotificatorList>, kLastEvent + 1> gLists;

bool ValidCode(std::int32_t EventID) { return EventID >= kFirstEvent && EventID <= kLastEvent; }

std::shared_ptr<const TNotificatorList> ListOf(std::int32_t EventID) {
  std::lock_guard guard(gListsMutex);
  return gLists[static_cast<std::size_t>(EventID)];
}

// Takes the list of a code out; the references go with the last walk that holds it.
void FreeList(std::int32_t EventID) {
  std::shared_ptr<const TNotificatorList> old;
  std::lock_guard guard(gListsMutex);
  old = std::exchange(gLists[static_cast<std::size_t>(EventID)], nullptr);
}

// Walks the list of EventID from its last notificator to its first, and
// answers whether none answered 1. The guard block lies in this frame
// around the calls: a notificator that writes past its own frame changes it.
bool Walk(std::int32_t EventID, IPLXDataProvider *InData, IPLXDataProvider *OutData) {
  volatile unsigned char guard[32];
  for (auto &b : guard) b = 0xEE;
  bool result = true;
  if (ValidCode(EventID)) {
    std::shared_ptr<const TNotificatorList> list = ListOf(EventID);
    std::int64_t i = list ? static_cast<std::int64_t>(list->size()) - 1 : -1;
    while (i >= 0) {
      // The list as it stands now: a notificator may have unregistered
      // itself or another one during its call.
      list = ListOf(EventID);
      if (!list) break;
      if (i >= static_cast<std::int64_t>(list->size())) i = static_cast<std::int64_t>(list->size()) - 1;
      if (i < 0) break;
      IPLXEventNotificator *n = (*list)[static_cast<std::size_t>(i)].Notificator.Get();
      try {
        if (n->lpVtbl->ProcessEvent(n, EventID, InData, OutData) == 1) result = false;
      } catch (...) {
        // A plug-in's failure ends here.
      }
      --i;
    }
  }
  for (const auto &b : guard)
    if (b != 0xEE) throw Exception(u"A plugin has damaged the stack");
  return result;
}

template <class F>
void Raise(const char16_t *Name, F Act) {
  try {
    Act();
  } catch (const std::exception &e) {
    WriteExLog(u"PLXEvents", u"Unexpected exception in " + std::u16string(Name), &e);
  }
}

// Codes 1 to 4 that were raised: a run delivers each of them once (until
// the lists are freed at its end).
std::atomic<bool> gFired[5];

// Codes 1 to 4: logged before and after, then the list goes; a list made by
// a later registration is never called.
void RaiseOnce(std::int32_t EventID, const char16_t *Name) {
  if (gFired[EventID].exchange(true)) return;
  const std::u16string name(Name);
  StartupTimingLog(u"Before " + name);
  Raise(Name, [&] {
    if (ListOf(EventID)) PLXNotify(EventID, nullptr, nullptr);
    FreeList(EventID);
  });
  StartupTimingLog(u"After " + name);
}

void RaiseEach(std::int32_t EventID, const char16_t *Name) {
  Raise(Name, [&] {
    if (ListOf(EventID)) PLXNotify(EventID, nullptr, nullptr);
  });
}

// A filter run's event: its values as a read-only provider, with the
// message's plug-in interface under ID 2 in place of the record's pointer.
bool ForwardFilterEvent(int EventID, TDataContainer &Values) {
  if (!PLXEventHasNotificators(EventID)) return true;
  try {
    auto *copy = new TDataContainer;
    auto *adaptor = new TPLXDataProviderAdaptor(copy, true, false);
    TPLXRef<IPLXDataProvider> ref(adaptor->Intf());
    copy->Assign(&Values);
    IPLXUnknown *message = nullptr;
    if (auto *m = dynamic_cast<TPLXMessageIntf *>(static_cast<IPLXMessage *>(Values.GetPtr(PLX_FILTER_MESSAGE))))
      message = m->PluginInterface();
    adaptor->StoreInterface(PLX_FILTER_MESSAGE, message);
    adaptor->SetReadOnly(true);
    return PLXNotifyFlt(EventID, ref.Get(), nullptr);
  } catch (const std::exception &e) {
    // The message is filtered as if no plug-in listened.
    WriteExLog(u"PLXEvents", u"Unexpected exception in NotifyPluginFilterEvent", &e);
    return true;
  }
}

struct THooks {
  THooks() {
    PluginServices().NotifyEvent = [](int EventID) {
      switch (EventID) {
        case PLX_EVENT_MAINFORM_AFTER_CREATE: PLXNotifyMainFormAfterCreate(); break;
        case PLX_EVENT_MAINFORM_BEFORE_SHOW: PLXNotifyMainFormBeforeShow(); break;
        case PLX_EVENT_MAINFORM_AFTER_SHOW: PLXNotifyMainFormAfterShow(); break;
        case PLX_EVENT_MAINFORM_BEFORE_CLOSE: PLXNotifyMainFormBeforeClose(); break;
        case PLX_EVENT_CUR_ACCOUNT_CHANGED: PLXNotifyCurAccountChanged(); break;
        case PLX_EVENT_CUR_FOLDER_CHANGED: PLXNotifyCurFolderChanged(); break;
        case PLX_EVENT_CUR_MESSAGE_CHANGED: PLXNotifyCurMessageChanged(); break;
        default: break;
      }
    };
    // The forwarders stand in the filters' lists from the start, before any
    // filtering thread runs; registrations change the lists here only.
    TFilterPluginEvents &f = FilterPluginEvents();
    f.Before.push_back(ForwardFilterEvent);
    f.After.push_back(ForwardFilterEvent);
    f.Listening = [](int EventID) { return PLXEventHasNotificators(EventID); };
    f.MessageState = [](IPLXMessage &Msg, std::uint32_t &State) {
      auto *m = dynamic_cast<TPLXMessageIntf *>(&Msg);
      return m && m->MessageState(State);
    };
  }
} gHooks;

}  // namespace

PLXRESULT PLXRegisterNotification(std::int32_t EventID, IPLXDataProvider *, IPLXEventNotificator *EventNotificator) {
  if (!ValidCode(EventID) || !EventNotificator) return PLX_E_INVALIDARG;
  TRegistration entry{PluginOwningCode(reinterpret_cast<const void *>(EventNotificator->lpVtbl->ProcessEvent)),
                      TPLXRef<IPLXEventNotificator>(EventNotificator)};
  std::shared_ptr<const TNotificatorList> old;
  std::lock_guard guard(gListsMutex);
  auto &slot = gLists[static_cast<std::size_t>(EventID)];
  auto next = std::make_shared<TNotificatorList>(slot ? *slot : TNotificatorList());
  next->push_back(std::move(entry));
  old = std::exchange(slot, std::move(next));
  return PLX_S_OK;
}

PLXRESULT PLXUnregisterNotification(std::int32_t EventID, IPLXDataProvider *, IPLXEventNotificator *EventNotificator) {
  if (!ValidCode(EventID)) return PLX_E_INVALIDARG;
  std::shared_ptr<const TNotificatorList> old;
  std::lock_guard guard(gListsMutex);
  auto &slot = gLists[static_cast<std::size_t>(EventID)];
  if (!slot) return PLX_E_INVALIDARG;
  auto it = std::find_if(slot->begin(), slot->end(),
                         [&](const auto &r) { return r.Notificator.Get() == EventNotificator; });
  if (it == slot->end()) return PLX_E_INVALIDARG;
  auto next = std::make_shared<TNotificatorList>(*slot);
  next->erase(next->begin() + (it - slot->begin()));
  // The old list, and the reference it holds, go once this lock is left and
  // no walk holds it any more.
  old = std::exchange(slot, std::move(next));
  return PLX_S_OK;
}

bool PLXEventHasNotificators(std::int32_t EventID) {
  if (!ValidCode(EventID)) return false;
  auto list = ListOf(EventID);
  return list && !list->empty();
}

void PLXNotify(std::int32_t EventID, IPLXDataProvider *InData, IPLXDataProvider *OutData) {
  Walk(EventID, InData, OutData);
}

bool PLXNotifyFlt(std::int32_t EventID, IPLXDataProvider *InData, IPLXDataProvider *OutData) {
  return Walk(EventID, InData, OutData);
}

void PLXFreeNotificationLists() {
  for (std::int32_t code = kFirstEvent; code <= kLastEvent; ++code) FreeList(code);
  for (auto &fired : gFired) fired = false;
}

void PLXDropNotificatorsOwnedBy(const TPellamPlugin *Plugin) {
  if (!Plugin) return;
  std::vector<std::shared_ptr<const TNotificatorList>> old;
  std::lock_guard guard(gListsMutex);
  for (auto &slot : gLists) {
    if (!slot) continue;
    auto next = std::make_shared<TNotificatorList>();
    for (const auto &r : *slot)
      if (r.Owner.get() != Plugin) next->push_back(r);
    if (next->size() != slot->size()) old.push_back(std::exchange(slot, std::move(next)));
  }
}

void PLXNotifyMainFormAfterCreate() { RaiseOnce(PLX_EVENT_MAINFORM_AFTER_CREATE, u"PLXNotifyMainFormAfterCreate"); }
void PLXNotifyMainFormBeforeShow() { RaiseOnce(PLX_EVENT_MAINFORM_BEFORE_SHOW, u"PLXNotifyMainFormBeforeShow"); }
void PLXNotifyMainFormAfterShow() { RaiseOnce(PLX_EVENT_MAINFORM_AFTER_SHOW, u"PLXNotifyMainFormAfterShow"); }
void PLXNotifyMainFormBeforeClose() { RaiseOnce(PLX_EVENT_MAINFORM_BEFORE_CLOSE, u"PLXNotifyMainFormBeforeClose"); }
void PLXNotifyCurAccountChanged() { RaiseEach(PLX_EVENT_CUR_ACCOUNT_CHANGED, u"PLXNotifyCurAccountChanged"); }
void PLXNotifyCurFolderChanged() { RaiseEach(PLX_EVENT_CUR_FOLDER_CHANGED, u"PLXNotifyCurFolderChanged"); }
void PLXNotifyCurMessageChanged() { RaiseEach(PLX_EVENT_CUR_MESSAGE_CHANGED, u"PLXNotifyCurMessageChanged"); }
