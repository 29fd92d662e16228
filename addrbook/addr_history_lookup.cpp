/*
 * Looks up the rows of an order in the address books and hands them on in slices. RunABookScan
 * drives the work: it waits for the book data, then passes each row through LookUpHistoryContact,
 * which holds the data's lock, and TakeContactName, which takes the history's lock after the first
 * is released. Results are stored in the order's own items, and NotifyTo copies them out. Filling
 * comes first, then StartReports, then the scan; without StartReports nothing is reported.
 */
#include "addrbook/addr_history_lookup.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_lookup.h"
#include "addrbook/mail_history.h"
#include "foundation/text_utils.h"

TABookLookup LookUpHistoryContact(TAddrWindowData &Data, const std::u16string &Address) {
  TABookLookup r;
  std::vector<TAddressItem *> found;
  std::lock_guard lock(Data.CS);
  if (!FindAddressEx(Data, Address, &found, u"")) return r;
  r.Contact = found.front();
  for (TAddressItem *c : found)
    if (c->HasPhoto()) {
      r.Photo = c->GivePhotoAway();
      break;
    }
  // For found = {A unknown, B known, C known} the contact moves from A to B to C, while the photo
  // may still be A's. The full name is read after this loop so that it belongs to the final
  // contact.
  for (TAddressItem *c : found)
    if (c->Sex() != sexUnknown) {
      r.Contact = c;
      r.Gender = c->Sex();
    }
  r.FullName = r.Contact->FullName();
  return r;
}

bool TakeContactName(TMailHistoryItem *Entry, const std::u16string &Address, const std::u16string &FullName) {
  if (!Entry || FullName.empty()) return false;
  std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
  TMailHistory *H = MailHistoryIfOpen();
  // Entry may have left the history since the order was made, so it is dereferenced only once this
  // comparison has matched.
  if (!H || H->FindItem(Address, false) != Entry) return false;
  const std::u16string name = Entry->Name();
  if (!name.empty() && CompareTextW(name, Entry->EMail()) != 0) return false;
  Entry->SetName(FullName);
  H->UpdateItem(Entry);
  H->NotifyItemChange();
  return true;
}

TABookScanOrder::TABookScanOrder(const void *Handler, std::size_t Count, TReport Report)
    : fHandler(Handler), fReport(std::move(Report)) {
  fItems.reserve(Count);
  fCapacity = Count;
}

void TABookScanOrder::AddItem(std::int32_t Node, TMailHistoryItem *Item, const std::u16string &EMail) {
  if (fItems.size() >= fCapacity) return;
  fItems.push_back({Node, Item, EMail, {}});
  // Keeps the report position at the end while filling.
  fNextNotify = fItems.size();
}

void TABookScanOrder::NotifyTo(std::size_t N) {
  N = std::min(N, fItems.size());
  if (N <= fNextNotify || !fReport) return;
  std::vector<TABookScanOrderItem> slice(fItems.begin() + static_cast<std::ptrdiff_t>(fNextNotify),
                                         fItems.begin() + static_cast<std::ptrdiff_t>(N));
  fNextNotify = N;
  fReport(std::move(slice), fHandler);
}

void RunABookScan(TABookScanOrder &Order, const std::atomic<bool> &Stop, const std::function<std::uint64_t()> &Now) {
  auto wait = [&Stop](const std::function<bool()> &Ready) {
    while (!Stop && !Ready()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return !Stop;
  };
  if (!wait([] { return AddrWindow() != nullptr; })) return;
  if (!wait([] {
        TAddrWindowData *d = AddrWindow();
        if (!d) return false;
        std::lock_guard lock(d->CS);
        return !d->AddrBooks().empty();
      }))
    return;
  std::uint64_t last = Now();
  auto &items = Order.Items();
  for (std::size_t i = 0; i < items.size() && !Stop; ++i) {
    if (Now() - last > 1000) {
      // Row i has no result yet, so the slice stops before it.
      Order.NotifyTo(i);
      last = Now();
    }
    TAddrWindowData *d = AddrWindow();
    if (!d) break;
    TABookScanOrderItem &it = items[i];
    it.Found = LookUpHistoryContact(*d, it.EMail);
    if (it.Found.Contact) TakeContactName(it.Item, it.EMail, it.Found.FullName);
  }
  if (!Stop) Order.NotifyTo(items.size());
}
