#include "foundation/watchers.h"

#include "foundation/hash_tables.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace {

// All watcher lists share one process-wide lock. Re-entrant: a watcher may
// use the list it is called from.
TPellamCriticalSection &SharedTableLock() { return HashTablesLock(); }

using TGuard = std::lock_guard<TPellamCriticalSection>;

// Index of the first of the Count items (ascending by ID) whose ID is above ID.
template <typename TItem>
std::int32_t FirstAbove(const std::vector<TItem> &Items, std::int32_t Count, std::int32_t ID) {
  auto End = Items.begin() + Count;
  auto It = std::upper_bound(Items.begin(), End, ID, [](std::int32_t V, const TItem &Item) { return V < Item.ID; });
  return static_cast<std::int32_t>(It - Items.begin());
}

// Makes room for one more item: 4 entries at first, doubling when full.
template <typename TItem>
void GrowIfFull(std::vector<TItem> &Items, std::int32_t Count) {
  if (static_cast<std::size_t>(Count) < Items.size()) return;
  Items.resize(Items.empty() ? 4 : Items.size() * 2);
}

// Removes item I, keeping the order of the rest.
template <typename TItem>
void RemoveItem(std::vector<TItem> &Items, std::int32_t &Count, std::int32_t I) {
  std::move(Items.begin() + I + 1, Items.begin() + Count, Items.begin() + I);
  --Count;
  Items[static_cast<std::size_t>(Count)] = TItem{};
}

}  // namespace

// --- TWatcherList ---

TWatcherList::TWatcherList() { fItems.resize(4); }

TWatcherList::~TWatcherList() = default;

std::int32_t TWatcherList::Register(TWatchNotifyEvent AEvent) {
  TGuard Guard(SharedTableLock());
  GrowIfFull(fItems, fCount);
  const std::int32_t ID = fNextID++;
  fItems[static_cast<std::size_t>(fCount)] = TWatchItem{std::make_shared<const TWatchNotifyEvent>(std::move(AEvent)), ID};
  ++fCount;
  return ID;
}

void TWatcherList::Unregister(std::int32_t ID) {
  TGuard Guard(SharedTableLock());
  for (std::int32_t I = fCount - 1; I >= 0; --I) {
    if (fItems[static_cast<std::size_t>(I)].ID == ID) {
      RemoveAt(I);
      return;
    }
  }
}

void TWatcherList::RemoveAt(std::int32_t I) { RemoveItem(fItems, fCount, I); }

void TWatcherList::Notify(TObject *Sender, std::int32_t ChangeID, std::int32_t Value, std::int32_t OldValue) {
  TGuard Guard(SharedTableLock());
  // Items stand in ascending ID order, the order of registration. The walk
  // goes by ID, not by position, so that watchers may change the list while
  // they are called.
  std::int32_t Below = std::numeric_limits<std::int32_t>::max();
  for (;;) {
    const std::int32_t I = FirstAbove(fItems, fCount, Below - 1) - 1;
    if (I < 0) break;
    const TWatchItem Item = fItems[static_cast<std::size_t>(I)];
    Below = Item.ID;
    try {
      if (*Item.Event) (*Item.Event)(Sender, ChangeID, Value, OldValue);
    } catch (...) {
      // A failing watcher is dropped without a word; the others still hear of the change.
      Unregister(Item.ID);
    }
  }
}

std::int32_t TWatcherList::Count() const {
  TGuard Guard(SharedTableLock());
  return fCount;
}

std::int32_t TWatcherList::Capacity() const {
  TGuard Guard(SharedTableLock());
  return static_cast<std::int32_t>(fItems.size());
}

// --- TNotificatorList ---

TNotificatorList::TNotificatorList() : CS(u"TNotificatorList") { fItems.resize(4); }

TNotificatorList::~TNotificatorList() = default;

std::int32_t TNotificatorList::Register(TNotifyEvent AEvent) {
  TGuard Guard(CS);
  GrowIfFull(fItems, fCount);
  const std::int32_t ID = fNextID++;
  fItems[static_cast<std::size_t>(fCount)] = TNotificatorItem{ID, std::make_shared<const TNotifyEvent>(std::move(AEvent))};
  ++fCount;
  return ID;
}

void TNotificatorList::Unregister(std::int32_t ID) {
  TGuard Guard(CS);
  for (std::int32_t I = 0; I < fCount; ++I) {
    if (fItems[static_cast<std::size_t>(I)].ID == ID) {
      RemoveItem(fItems, fCount, I);
      return;
    }
  }
}

void TNotificatorList::Notify(TObject *Sender) {
  TGuard Guard(CS);
  // By ascending ID, the order of registration, so that callbacks may change
  // the list; callbacks registered meanwhile wait for the next notification.
  const std::int32_t EndID = fNextID;
  std::int32_t Above = 0;
  for (;;) {
    const std::int32_t I = FirstAbove(fItems, fCount, Above);
    if (I >= fCount || fItems[static_cast<std::size_t>(I)].ID >= EndID) break;
    const TNotificatorItem Item = fItems[static_cast<std::size_t>(I)];
    Above = Item.ID;
    if (*Item.E) (*Item.E)(Sender);
  }
}

std::int32_t TNotificatorList::Count() const {
  TGuard Guard(CS);
  return fCount;
}

std::int32_t TNotificatorList::Capacity() const {
  TGuard Guard(CS);
  return static_cast<std::int32_t>(fItems.size());
}
