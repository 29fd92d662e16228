#pragma once
// Books whose records live in an outside database and are fetched row by
// row: the provider base TDBAddrBook with its bounded cache of recently read
// records, and the rows of the grid that shows one (TADBGridRows): copies of
// the visible rows' records that shift with the view, the selection as one
// bit per row, sorting by a header and the search. The program defines no
// provider; addrbook/ui paints the grid.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/string_container.h"

class TAddressItem;

// One record: its texts by item number (contact field + 101; 100 the display
// name, 99 to 97 first, last and middle name, 92 the gender, 1 the main
// address), with the row it holds.
class TCachedContainer : public TWStringContainer {
public:
  std::int32_t Index = -1;
  bool IsDeleted = false;
  // The texts, and the row of another cached record (-1 from any other source).
  void Assign(const TObject *O) override;
};

// A grid column of contact field T shows item T + 101.
constexpr int DBItemOfField(int Field) { return Field + 101; }

class TDBAddrBook {
public:
  TDBAddrBook() = default;
  // Closes an open source.
  virtual ~TDBAddrBook();
  TDBAddrBook(const TDBAddrBook &) = delete;
  TDBAddrBook &operator=(const TDBAddrBook &) = delete;

  // ---- what a provider gives
  // A new record of the row, or nullptr.
  virtual std::unique_ptr<TCachedContainer> LoadRecord(std::int32_t Row) = 0;
  virtual void ApplySort(std::int32_t SortCode) = 0;
  virtual bool IsOpen() = 0;
  virtual void OpenSource() = 0;
  virtual void CloseSource() = 0;
  virtual std::int32_t RecordCount() = 0;
  virtual bool IsReadOnlySource() = 0;
  // The row of the next match from Start in steps of Step (+1 or -1); negative for none.
  virtual std::int32_t FindText(std::int32_t Start, int Step, const std::u16string &Text) = 0;

  virtual void SetBookUID(const std::u16string &) {}
  virtual void SetName(const std::u16string &Value) { Name = Value; }
  // Frees the cached records.
  virtual void Refresh() { Cache.clear(); }
  // -1: the row cannot be edited.
  virtual std::int32_t EditItem(std::int32_t) { return -1; }
  virtual std::int32_t EditItemSpecial(std::int32_t) { return -1; }
  virtual bool DeleteItem(std::int32_t) { return false; }
  // Frees the cached records, then the provider sorts.
  virtual void Sort(std::int32_t SortCode);
  // A new contact without book (the caller owns it) from the row's record.
  virtual std::unique_ptr<TAddressItem> GetAddressItem(std::int32_t Row);
  virtual std::u16string GetString(std::int32_t Row, std::int32_t Item);
  // -1: the source takes no texts.
  virtual std::int32_t SetString(std::int32_t, std::int32_t, const std::u16string &) { return -1; }

  // The cached record of the row, read through LoadRecord on a miss (the
  // oldest records freed first, so that the cache stays within
  // MaxCacheSize); Advance makes a hit the newest. nullptr without record.
  TCachedContainer *GetCached(std::int32_t Row, bool Advance);

  // Raised by the provider when its data changed: the grid drops its copies.
  std::function<void()> OnClearCache;
  std::u16string ProfileName;
  std::u16string Name;
  std::vector<std::u16string> Fields;
  // The most recently used records, oldest first.
  std::vector<std::unique_ptr<TCachedContainer>> Cache;
  std::int32_t MaxCacheSize = 100;
};

// The grid's side of a database book: row count, the copies of the visible
// rows, selection, sort and search, without a display.
class TADBGridRows {
public:
  // The provider (not owned; nullptr for none): opened or refreshed, its
  // cache-clearing event pointed here; the selection emptied.
  void SetBook(TDBAddrBook *Book);
  TDBAddrBook *Book() const { return fBook; }
  void Clear() { SetBook(nullptr); }
  bool ReadOnly() const { return fReadOnly; }

  // The rows: the provider's records, 1 (an empty row) without one.
  std::int32_t RowCount() const;
  // Recounts the rows; a changed count frees the row copies.
  void RecalcCounts();
  // The view's top row changed: a move by one row shifts the copies, any
  // other move frees them.
  void TopRowChanged(std::int32_t Top);
  std::int32_t TopRow() const { return fLastTopRow; }
  // The record shown for a visible row (a copy kept in the row's slot); nullptr without one.
  TCachedContainer *RowRecord(std::int32_t Row);
  // The copies of the visible rows, slot i for row top + i (nullptr: none yet).
  const std::vector<std::unique_ptr<TCachedContainer>> &RowCache() const { return fCache; }
  // Frees every copy and keeps the slots.
  void ClearRowCache();
  // The text of a column's field in a row ("" without record).
  std::u16string CellText(std::int32_t Row, int Field);

  // ---- selection, one bit per row
  bool IsSelected(std::int32_t Row) const;
  void SetSelected(std::int32_t Row, bool Value);
  std::int32_t SelCount() const { return fSelCount; }
  // The rows From..To (either order, clamped) selected or not; Changed is
  // told of each row that changed.
  void SetSelection(std::int32_t From, std::int32_t To, bool Select,
                    const std::function<void(std::int32_t)> &Changed = {});
  // With exactly one row selected and it LastRow, only it is deselected; else all.
  void DeselectAll(std::int32_t LastRow);
  // New contacts of the selected rows, from the last row to the first.
  std::vector<std::unique_ptr<TAddressItem>> GetSelectedList();

  // ---- sorting and search
  // The code a click on the header of a column of field T sorts by: the
  // order reversed for the column sorted by already, else ascending.
  std::int32_t HeaderClickCode(int Field) const;
  void SetSortBy(std::int32_t Code);
  std::int32_t SortBy() const { return fSort; }
  // The next row holding Text from Current in steps of Step; false without provider or match.
  bool QuickSearch(std::int32_t Current, const std::u16string &Text, int Step, std::int32_t &Found);

private:
  TDBAddrBook *fBook = nullptr;
  std::vector<std::unique_ptr<TCachedContainer>> fCache;
  std::vector<bool> fSelection;
  std::int32_t fSelCount = 0;
  std::int32_t fRowCount = 1;
  std::int32_t fLastTopRow = -1;
  std::int32_t fSort = 0;
  bool fReadOnly = false;
};
