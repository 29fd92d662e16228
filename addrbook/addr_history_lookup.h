#pragma once
// The address-book look-up of address-history entries: which contact stands
// for a correspondent (its photo and gender), the entry's name taken from the
// contact when the entry has none of its own, and the order that a look-up
// thread works through for one tab fill, reporting its results in slices.
// Qt-free; the folder pane's tab (addrbook/ui) applies the slices to its rows.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "addrbook/address_item.h"

class TAddrWindowData;
class TMailHistoryItem;
class TObject;

// What the books hold for one address: the contact that stands for it
// (nullptr for none), its photo as stored (JPEG) and its gender.
struct TABookLookup {
  TAddressItem *Contact = nullptr;
  std::optional<std::string> Photo;
  TSex Gender = sexUnknown;
  std::u16string FullName;
};
// Looks the address up in every open book: the first contact found stands
// for it, the first one with a photo gives its photo, and each contact with a
// gender takes its place in turn (the last one wins).
TABookLookup LookUpHistoryContact(TAddrWindowData &Data, const std::u16string &Address);

// The entry takes the contact's full name when its own name is empty or is
// its address, and the history's item-change subscribers hear of it. Entry
// is only compared: it is renamed only while the program's history still
// holds it under that address, under the history's lock. True when renamed.
bool TakeContactName(TMailHistoryItem *Entry, const std::u16string &Address, const std::u16string &FullName);

// One row of a look-up order: the tree node and the entry it showed when the
// order was made, then what the books gave.
struct TABookScanOrderItem {
  std::int32_t Node = 0;
  TMailHistoryItem *Item = nullptr;
  std::u16string EMail;
  TABookLookup Found;
};

// The rows of one fill of a tab, looked up one after another. Reports go out
// in slices: NotifyTo(n) hands the items not yet reported before n to Report
// with the handler that asked (nothing when there are none or no Report).
class TABookScanOrder {
public:
  using TReport = std::function<void(std::vector<TABookScanOrderItem> Items, const void *Handler)>;
  TABookScanOrder(const void *Handler, std::size_t Count, TReport Report);
  // Stores the node and the entry at the fill position and moves it on; past
  // the count nothing is stored.
  void AddItem(std::int32_t Node, TMailHistoryItem *Item, const std::u16string &EMail);
  // Starts the reports from the first item.
  void StartReports() { fNextNotify = 0; }
  void NotifyTo(std::size_t N);
  std::vector<TABookScanOrderItem> &Items() { return fItems; }
  const void *Handler() const { return fHandler; }

private:
  const void *fHandler;
  std::vector<TABookScanOrderItem> fItems;
  std::size_t fNextNotify = 0;
  std::size_t fCapacity = 0;
  TReport fReport;
};

// The look-up thread's work: waits (100 ms steps) for the address book data
// and its books, then looks every item up, renames entries that have no name
// of their own, and reports at most once a second and at the end. Stop ends
// it early; Now gives milliseconds of a monotonic clock.
void RunABookScan(TABookScanOrder &Order, const std::atomic<bool> &Stop, const std::function<std::uint64_t()> &Now);
