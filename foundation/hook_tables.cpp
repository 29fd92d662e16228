/*
 * Keeps two process-wide stores, each built on first use behind its own mutex: the probes that
 * tables register, and the slot names that wrapped defaults point at.
 */
#include "foundation/hook_tables.h"

#include <mutex>
#include <unordered_set>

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

struct TSlotNames {
  std::mutex Lock;
  std::unordered_set<std::string> Names;  // nodes stay where they are while the set grows
};

}  // namespace

const std::string &HookSlotName(std::string_view Name) {
  static TSlotNames *names = new TSlotNames;  // outlives every table that points into it
  std::lock_guard<std::mutex> guard(names->Lock);
  // A name seen before yields its existing node, so equal names share one address; nothing is
  // erased, so the reference stays valid after unlocking.
  return *names->Names.emplace(Name).first;
}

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
    // Copied so the probes run unlocked: one that reached RegisterHookTable would otherwise block
    // on this non-recursive mutex.
    probes = r.Probes;
  }
  std::vector<THookSlotState> slots;
  for (const auto &probe : probes) probe(slots);
  return slots;
}

// Does no counting itself: the Logged flag in TUnfilledHook limits a wrapped default and its
// copies to one line.
void LogUnfilledHookCall(std::string_view Slot) {
  WriteExLog(u"HookTables", u"unfilled hook called: " + Utf8ToUtf16(Slot));
}
