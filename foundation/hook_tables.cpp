#include "foundation/hook_tables.h"

#include <mutex>

#include "foundation/report_except.h"
#include "platform/utf.h"

namespace {

struct TRegistry {
  std::mutex Lock;
  std::vector<std::function<void(std::vector<THookSlotState> &)>> Probes;
};

TRegistry &Registry() {
  static TRegistry *registry = new TRegistry;  // outlives every static that registers into it
  return *registry;
}

}  // namespace

void RegisterHookTable(std::function<void(std::vector<THookSlotState> &)> Probe) {
  TRegistry &r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.Probes.push_back(std::move(Probe));
}

std::vector<THookSlotState> RegisteredHookSlots() {
  std::vector<std::function<void(std::vector<THookSlotState> &)>> probes;
  {
    TRegistry &r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    probes = r.Probes;
  }
  std::vector<THookSlotState> slots;
  for (const auto &probe : probes) probe(slots);
  return slots;
}

void LogUnfilledHookCall(std::string_view Slot) {
  WriteExLog(u"HookTables", u"unfilled hook called: " + Utf8ToUtf16(Slot));
}
