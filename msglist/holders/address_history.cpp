/*
 * Keeps the set of addresses being scanned and tells the registered history when it changes.
 * Marking and unmarking both pass through Changed, and one mutex guards the set and the history
 * pointer.
 */
#include "msglist/holders/address_history.h"

#include <mutex>
#include <set>

#include "foundation/text_utils.h"

namespace {

struct TLessCI {
  bool operator()(const std::u16string &A, const std::u16string &B) const { return CompareTextW(A, B) < 0; }
};

std::mutex &ScanLock() {
  static std::mutex m;
  return m;
}
std::set<std::u16string, TLessCI> &Scanning() {
  static std::set<std::u16string, TLessCI> s;
  return s;
}
IMailHistory *gHistory = nullptr;

void Changed(const std::u16string &AEmail, bool Add) {
  IMailHistory *H = nullptr;
  {
    std::lock_guard<std::mutex> l(ScanLock());
    // Marks are not counted: after two marks, one unmark removes the address.
    const bool changed = Add ? Scanning().insert(AEmail).second : Scanning().erase(AEmail) > 0;
    if (!changed) return;
    H = gHistory;
  }
  // Called after the lock is released, so InvalidateItem can call IsAddressScanning without
  // deadlocking on the mutex.
  if (H) H->InvalidateItem(AEmail);
}

}  // namespace

void SetMailHistory(IMailHistory *AHistory) {
  std::lock_guard<std::mutex> l(ScanLock());
  gHistory = AHistory;
}

void MarkAddressScanning(const std::u16string &AEmail) { Changed(AEmail, true); }

void UnmarkAddressScanning(const std::u16string &AEmail) { Changed(AEmail, false); }

bool IsAddressScanning(const std::u16string &AEmail) {
  std::lock_guard<std::mutex> l(ScanLock());
  return Scanning().count(AEmail) > 0;
}
