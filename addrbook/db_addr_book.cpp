/*
 * Fetches the records of a database book row by row and serves them to a grid through two caches.
 * The grid asks RowRecord for a visible row; on a miss this goes to the provider's GetCached,
 * which loads through LoadRecord, and the grid keeps its own copy because the provider may free
 * its record at a later load. Row numbers are the keys in both caches, so they must be emptied
 * when the order or the data changes. While set, the provider's OnClearCache points back at the
 * grid object.
 */
#include "addrbook/db_addr_book.h"

#include <algorithm>
#include <cstdlib>

#include "addrbook/address_item.h"

void TCachedContainer::Assign(const TObject *O) {
  TWStringContainer::Assign(O);
  const auto *other = dynamic_cast<const TCachedContainer *>(O);
  Index = other ? other->Index : -1;
}

// ---- the provider

TDBAddrBook::~TDBAddrBook() = default;

void TDBAddrBook::Sort(std::int32_t SortCode) {
  // Row numbers mean other records once the order changes, so nothing cached under the old order
  // may stay.
  Cache.clear();
  ApplySort(SortCode);
}

TCachedContainer *TDBAddrBook::GetCached(std::int32_t Row, bool Advance) {
  for (auto it = Cache.rbegin(); it != Cache.rend(); ++it)
    if ((*it)->Index == Row) {
      if (!Advance) return it->get();
      // The hit becomes the newest.
      auto at = std::next(it).base();
      // Taken out before the erase, so the record itself survives the move to the end and pointers
      // to it stay valid.
      std::unique_ptr<TCachedContainer> hit = std::move(*at);
      Cache.erase(at);
      Cache.push_back(std::move(hit));
      return Cache.back().get();
    }
  // Room is made before loading: with 100 allowed, at most 99 stay. A limit of 0 or less still
  // keeps the one record just read, since the caller gets a pointer into the cache.
  const std::size_t room = MaxCacheSize > 0 ? static_cast<std::size_t>(MaxCacheSize - 1) : 0;
  if (Cache.size() > room) Cache.erase(Cache.begin(), Cache.begin() + static_cast<std::ptrdiff_t>(Cache.size() - room));
  std::unique_ptr<TCachedContainer> record = LoadRecord(Row);
  if (!record) return nullptr;
  record->Index = Row;
  Cache.push_back(std::move(record));
  return Cache.back().get();
}

std::u16string TDBAddrBook::GetString(std::int32_t Row, std::int32_t Item) {
  TCachedContainer *record = GetCached(Row, true);
  return record ? record->GetItem(Item) : std::u16string();
}

std::unique_ptr<TAddressItem> TDBAddrBook::GetAddressItem(std::int32_t Row) {
  TCachedContainer *record = GetCached(Row, false);
  if (!record) return nullptr;
  auto item = std::make_unique<TAddressItem>();
  auto take = [&](int Field) { item->SetIdxAttr(Field, record->GetItem(DBItemOfField(Field))); };
  for (int f = 0; f <= 65; ++f) take(f);
  // Names, main address and gender have negative field numbers outside the loop's range: -1 reads
  // item 100, -100 item 1 and -9 item 92.
  for (int f : {-1, -2, -3, -4, -100, 33, -9}) take(f);
  return item;
}

// ---- the grid's rows

void TADBGridRows::SetBook(TDBAddrBook *Book) {
  // The old provider would otherwise keep calling into this grid.
  if (fBook && fBook != Book) fBook->OnClearCache = nullptr;
  fBook = Book;
  if (fBook) {
    fReadOnly = fBook->IsReadOnlySource();
    if (fBook->IsOpen())
      fBook->Refresh();
    else
      fBook->OpenSource();
    // Both steps are needed: RecalcCounts frees the copies only when the count changed, and data
    // can change with the count the same.
    fBook->OnClearCache = [this] {
      RecalcCounts();
      ClearRowCache();
    };
  }
  fSelection.assign(fSelection.size(), false);
  fSelCount = 0;
  fCache.clear();
  RecalcCounts();
}

std::int32_t TADBGridRows::RowCount() const { return fRowCount; }

void TADBGridRows::RecalcCounts() {
  // No provider gives one empty row, a provider without records none; a negative count is taken as
  // 0.
  const std::int32_t rows = fBook ? std::max<std::int32_t>(fBook->RecordCount(), 0) : 1;
  if (fSelection.size() < static_cast<std::size_t>(rows)) fSelection.resize(static_cast<std::size_t>(rows), false);
  if (rows != fRowCount) {
    ClearRowCache();
    fRowCount = rows;
  }
}

void TADBGridRows::ClearRowCache() {
  for (auto &slot : fCache) slot.reset();
}

void TADBGridRows::TopRowChanged(std::int32_t Top) {
  if (Top == fLastTopRow) return;
  const bool anyCached = std::any_of(fCache.begin(), fCache.end(), [](const auto &S) { return S != nullptr; });
  if (!anyCached || std::abs(Top - fLastTopRow) > 1) {
    ClearRowCache();
  } else if (Top == fLastTopRow - 1) {
    // Going up from row 5 to 4, the copy of row 5 moves from slot 0 to 1 and row 4 gets the empty
    // slot 0.
    fCache.insert(fCache.begin(), nullptr);
  } else if (!fCache.empty()) {
    fCache.erase(fCache.begin());
  }
  fLastTopRow = Top;
}

TCachedContainer *TADBGridRows::RowRecord(std::int32_t Row) {
  const std::int32_t top = std::max<std::int32_t>(fLastTopRow, 0);
  if (Row < top) return nullptr;
  const std::size_t slot = static_cast<std::size_t>(Row - top);
  if (fCache.size() <= slot) fCache.resize(slot + 1);
  // The index is checked as well as the slot, as a copy can stand in a slot that is not its row's;
  // the search below then swaps it into place instead of reading it again.
  if (fCache[slot] && fCache[slot]->Index == Row) return fCache[slot].get();
  for (std::size_t i = 0; i < fCache.size(); ++i)
    if (i != slot && fCache[i] && fCache[i]->Index == Row) {
      std::swap(fCache[i], fCache[slot]);
      return fCache[slot].get();
    }
  if (!fBook) return nullptr;
  TCachedContainer *record = fBook->GetCached(Row, false);
  if (!record) {
    fCache[slot].reset();
    return nullptr;
  }
  auto copy = std::make_unique<TCachedContainer>();
  copy->Assign(record);
  fCache[slot] = std::move(copy);
  return fCache[slot].get();
}

std::u16string TADBGridRows::CellText(std::int32_t Row, int Field) {
  TCachedContainer *record = RowRecord(Row);
  return record ? record->GetItem(DBItemOfField(Field)) : std::u16string();
}

bool TADBGridRows::IsSelected(std::int32_t Row) const {
  return Row >= 0 && static_cast<std::size_t>(Row) < fSelection.size() && fSelection[static_cast<std::size_t>(Row)];
}

void TADBGridRows::SetSelected(std::int32_t Row, bool Value) {
  if (Row >= 0 && static_cast<std::size_t>(Row) < fSelection.size()) fSelection[static_cast<std::size_t>(Row)] = Value;
}

void TADBGridRows::SetSelection(std::int32_t From, std::int32_t To, bool Select,
                                const std::function<void(std::int32_t)> &Changed) {
  if (From > To) std::swap(From, To);
  const std::int32_t last = static_cast<std::int32_t>(fSelection.size()) - 1;
  From = std::max<std::int32_t>(From, 0);
  To = std::min(To, last);
  for (std::int32_t r = From; r <= To; ++r) {
    // Rows already in the wanted state neither count twice nor reach Changed.
    if (fSelection[static_cast<std::size_t>(r)] == Select) continue;
    fSelection[static_cast<std::size_t>(r)] = Select;
    fSelCount += Select ? 1 : -1;
    if (Changed) Changed(r);
  }
}

void TADBGridRows::DeselectAll(std::int32_t LastRow) {
  if (fSelCount == 1 && IsSelected(LastRow)) {
    SetSelection(LastRow, LastRow, false);
    return;
  }
  if (fSelCount == 0) return;
  fSelection.assign(fSelection.size(), false);
  fSelCount = 0;
}

std::vector<std::unique_ptr<TAddressItem>> TADBGridRows::GetSelectedList() {
  std::vector<std::unique_ptr<TAddressItem>> list;
  if (!fBook) return list;
  for (std::int32_t r = static_cast<std::int32_t>(fSelection.size()) - 1; r >= 0; --r)
    if (fSelection[static_cast<std::size_t>(r)])
      if (std::unique_ptr<TAddressItem> item = fBook->GetAddressItem(r)) list.push_back(std::move(item));
  return list;
}

std::int32_t TADBGridRows::HeaderClickCode(int Field) const {
  const std::int32_t code = DBItemOfField(Field);
  // After field 9 sorted by 110, the next click on it gives -110 and the one after that 110 again.
  return std::abs(code) == std::abs(fSort) ? -fSort : code;
}

void TADBGridRows::SetSortBy(std::int32_t Code) {
  if (!fBook) return;
  ClearRowCache();
  fBook->Sort(Code);
  fSort = Code;
}

bool TADBGridRows::QuickSearch(std::int32_t Current, const std::u16string &Text, int Step, std::int32_t &Found) {
  if (!fBook) return false;
  // Found stays as it was unless a row is found.
  const std::int32_t row = fBook->FindText(Current, Step, Text);
  if (row < 0) return false;
  RecalcCounts();
  ClearRowCache();
  Found = row;
  return true;
}
