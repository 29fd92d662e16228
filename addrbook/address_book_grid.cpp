/*
 * Keeps contact pointers in display order and refers to rows by their index in that list: the
 * current row, the last visited row, the Shift range and the selection set hold such indexes. Code
 * that removes or reorders rows therefore has to renumber or reset them together with the list.
 * User input arrives through SelectCell, KeyDown, HeaderClick and the click methods; edits go to
 * the contact and are then reported to the book that owns it, which need not be the grid's book.
 * Grid column 0 is fixed, and grid column i shows fColumns[i - 1]. OnChanged can fire several
 * times during one action.
 */
#include "addrbook/address_book_grid.h"

#include <algorithm>
#include <mutex>
#include <numeric>

#include "foundation/date_time.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// Returns a reference to the pointer so that FinalizeGridSortLock can empty it. The static is
// initialised once, so the mutex is not made again after that and callers must test for null.
std::unique_ptr<std::mutex> &SortLock() {
  static std::unique_ptr<std::mutex> L = std::make_unique<std::mutex>();
  return L;
}

// Shared by the grids of the program and not reset, so one unreadable birthday silences later date
// errors in other grids too.
bool gDateErrorLogged = false;

// The text of a contact's field as a cell shows it (name and main address by their own rules).
std::u16string FieldText(TAddressItem &Item, int Key) {
  switch (Key) {
    case afield::Name: return Item.Name();
    case afield::MainEmail: return Item.MainEmail();
    default: return Item.GetIdxAttr(Key);
  }
}

// The comparison is exact, so both texts must already be upper-cased by the caller.
bool Contains(const std::u16string &Upper, const std::u16string &What) {
  return Upper.find(What) != std::u16string::npos;
}

}  // namespace

// Must not run while another thread is inside the sort, since that would destroy a locked mutex.
// Later sorts find a null pointer and run without the lock.
void FinalizeGridSortLock() { SortLock().reset(); }

// Puts the name column at index 0. InsertColumn inserts at 1 or later and DeleteColumn refuses
// index 0, so it keeps that place.
TAddressBookGrid::TAddressBookGrid() {
  auto name = std::make_unique<TAddressAttr>();
  name->Index = afield::Name;
  name->Width = 200;
  name->XType = taaName;
  fColumns.push_back(std::move(name));
}

TAddressBookGrid::~TAddressBookGrid() = default;

// ---- columns

void TAddressBookGrid::InsertColumn(int Pos, int Key, int Width) {
  for (const auto &c : fColumns)
    if (c->Index == Key) return;
  auto col = std::make_unique<TAddressAttr>();
  col->Index = Key;
  col->Width = Width;
  col->XType = TAddressAttr::TypeOfField(Key);
  // The name column stays first.
  if (Pos <= 0) Pos = 1;
  // With 3 columns a position of 10 becomes 3, which appends; inserting past the end of the vector
  // would be undefined.
  if (Pos > ColumnCount()) Pos = ColumnCount();
  fColumns.insert(fColumns.begin() + Pos, std::move(col));
  Changed();
}

void TAddressBookGrid::DeleteColumn(int Idx) {
  if (Idx <= 0 || Idx >= ColumnCount()) return;
  fColumns.erase(fColumns.begin() + Idx);
  // Keeps the current column on an existing one: with 3 contact columns and fCol 3, deleting one
  // leaves grid columns 0 to 2, so fCol becomes 2.
  if (fCol > GridColumnCount() - 1) fCol = GridColumnCount() - 1;
  Changed();
}

TAddressAttr *TAddressBookGrid::GetColumn(int Idx) const {
  return Idx >= 0 && Idx < ColumnCount() ? fColumns[static_cast<std::size_t>(Idx)].get() : nullptr;
}

int TAddressBookGrid::GetWidth(int Idx) const {
  const TAddressAttr *c = GetColumn(Idx);
  return c ? c->Width : -1;
}

void TAddressBookGrid::SetWidth(int Idx, int Width) {
  if (TAddressAttr *c = GetColumn(Idx)) c->Width = Width;
}

void TAddressBookGrid::FillDefaultColumns(bool WithFavourite) {
  if (WithFavourite) AddColumn(afield::Favourite, 30);
  AddColumn(afield::MainEmail, 160);
  // Keys 1, 4 and 9 are City, Country and Company in the title table of GetColumnTitle.
  AddColumn(1, 100);
  AddColumn(4, 100);
  AddColumn(9, 100);
}

void TAddressBookGrid::AssignColumns(const TAddressBookGrid &Other) {
  fColumns.clear();
  // Each column object is copied, so a later SetWidth in one grid leaves the other grid's widths
  // alone.
  for (const auto &c : Other.fColumns) fColumns.push_back(c->Copy());
  if (fCol > GridColumnCount() - 1) fCol = GridColumnCount() - 1;
  Changed();
}

int TAddressBookGrid::GetColType(int ACol) const {
  if (ACol == 0) return kGridSexColumn;
  if (!fAddressBook) return kGridNoColumn;
  const TAddressAttr *c = GetColumn(ACol - 1);
  return c ? c->Index : kGridNoColumn;
}

std::u16string TAddressBookGrid::GetColumnTitle(int Key) {
  // Indexed directly by the field key, from 0 (Address) to 28 (Name Suffix), so the order of the
  // entries must not change. Keys beyond it without a case of their own get the E-mail title.
  static const char16_t *const kAttrTitles[] = {
      u"Address",  u"City",   u"State",     u"ZIP",        u"Country",     u"Phone",      u"Fax",
      u"Mobile",   u"Homepage", u"Company", u"B/Address",  u"B/City",      u"B/State",    u"B/ZIP",
      u"B/Country", u"Job title", u"Department", u"Office", u"B/Phone",    u"B/Fax",      u"Pager",
      u"B/Homepage", u"Memo", u"Template",  u"Reply",      u"Forward",     u"Birthday",   u"Name Prefix",
      u"Name Suffix"};
  switch (Key) {
    case afield::Name: return u"Name";
    case afield::Groups: return u"Group";
    case afield::Favourite: return u"Favourite";
    case afield::Handle: return u"Handle";
    case afield::PhotoPos: return u"Photo";
    case afield::CertPos: return u"Cert";
    case afield::HasTemplate: return u"Pers.Templ.";
    case 35: return u"Template";
    case 36: return u"Reply";
    case 37: return u"Forward";
    default:
      if (Key >= 0 && Key < static_cast<int>(std::size(kAttrTitles))) return kAttrTitles[Key];
      return u"E-mail";
  }
}

// ---- rows

void TAddressBookGrid::SetAddressBook(TAddressBook *Book) {
  // The rows go with the old binding, while the columns and the sort code stay, so the next
  // SetItems sorts the new rows the same way.
  fAddressBook = Book;
  fItems.clear();
  fSelection.clear();
  f_SSFirst = f_SSLast = -1;
  fRow = fLastRow = -1;
  fCol = 1;
  Changed();
}

void TAddressBookGrid::SetItems(const std::vector<TAddressItem *> &List) {
  fSelection.clear();
  f_SSFirst = f_SSLast = -1;
  fItems = List;
  // The first row is current, and a click on it still selects it.
  fRow = fItems.empty() ? -1 : 0;
  fLastRow = -1;
  // Passing no contact to stay on makes row 0 current after the sort, whichever contact lands
  // there.
  if (fSort != 0 && !fItems.empty()) ResortItems(nullptr);
  Changed();
}

void TAddressBookGrid::AddItem(TAddressItem *Item) {
  if (!Item) return;
  // The row goes to the end even when a sort is set; the caller has to call ResortItems to put it
  // in order.
  fItems.push_back(Item);
  if (fRow < 0) fRow = 0;
  Changed();
}

void TAddressBookGrid::DeleteItem(const TAddressItem *Item) {
  const int row = RowOf(Item);
  if (row < 0) return;
  fItems.erase(fItems.begin() + row);
  // Rows below the removed one move up by one: with rows 1, 3 and 4 selected, removing row 3
  // leaves 1 and 3 selected.
  std::set<int> sel;
  for (int r : fSelection)
    if (r != row) sel.insert(r > row ? r - 1 : r);
  fSelection = std::move(sel);
  // When the current row itself is removed, the number stays and the next contact becomes current.
  // If it was the last row, the number steps back, and from a single row it reaches -1, meaning
  // none.
  if (fRow > row || fRow >= GetCount()) --fRow;
  if (fLastRow > row || fLastRow >= GetCount()) --fLastRow;
  Changed();
}

TAddressItem *TAddressBookGrid::GetItem(int Row) const {
  return Row >= 0 && Row < GetCount() ? fItems[static_cast<std::size_t>(Row)] : nullptr;
}

int TAddressBookGrid::RowOf(const TAddressItem *Item) const {
  auto it = std::find(fItems.begin(), fItems.end(), Item);
  return it == fItems.end() ? -1 : static_cast<int>(it - fItems.begin());
}

// ---- current cell and selection

void TAddressBookGrid::SetCurrent(int Row) {
  fRow = Row;
  fLastRow = Row;
}

// Row is not checked against the list here; -1 leaves no row current and none selected.
void TAddressBookGrid::SelectOnly(int Row) {
  DeselectAll();
  SetCurrent(Row);
  if (Row >= 0) fSelection.insert(Row);
}

bool TAddressBookGrid::SetActiveItemEx(TAddressItem *Item) {
  const int row = RowOf(Item);
  if (row < 0) return false;
  SelectOnly(row);
  Changed();
  return true;
}

void TAddressBookGrid::SelectCell(int ACol, int ARow, bool Shift, bool Ctrl, bool Focused) {
  if (ARow < 0 || ARow >= GetCount()) return;
  if (ACol >= 1 && ACol < GridColumnCount()) fCol = ACol;
  // The selection changes only when the row differs from the last visited one, so moving sideways
  // within a row keeps a multiple selection.
  if (ARow != fLastRow) {
    if (Shift && Focused) {
      if (f_SSFirst < 0) {
        if (!Ctrl) DeselectAll();
        // The anchor is set after DeselectAll, which resets it to -1. Coming from row 2 with Shift
        // to row 5 gives anchor 2 and selects 2 to 5.
        f_SSFirst = fLastRow >= 0 ? fLastRow : ARow;
      } else if (!Ctrl && f_SSLast >= 0) {
        // Takes back the previous range before the new one is drawn, so a Shift range can shrink:
        // after 2 to 5, moving to row 3 leaves 2 and 3. With Ctrl held the earlier range stays
        // selected.
        SetSelection(f_SSFirst, f_SSLast, false);
      }
      SetSelection(f_SSFirst, ARow, true);
      f_SSLast = ARow;
    } else if (Ctrl && Focused) {
      f_SSFirst = f_SSLast = -1;
      SetSelection(ARow, ARow, !IsSelected(ARow));
    } else {
      DeselectAll();
      SetSelection(ARow, ARow, true);
    }
    fLastRow = ARow;
  }
  fRow = ARow;
  Changed();
}

// Appends to List without emptying it first. The set is ordered, which gives the row order.
void TAddressBookGrid::GetSelectedList(std::vector<TAddressItem *> &List) const {
  if (fSelection.empty()) {
    if (TAddressItem *a = ActiveItem()) List.push_back(a);
    return;
  }
  for (int r : fSelection)
    if (TAddressItem *i = GetItem(r)) List.push_back(i);
}

void TAddressBookGrid::SetSelection(int From, int To, bool Select) {
  if (From == -1) {
    From = 0;
    To = GetCount() - 1;
  }
  // The ends may come in either order, as a Shift range can run upwards. In an empty grid the
  // limits leave To at -1, so the loop does not run.
  if (From > To) std::swap(From, To);
  From = std::max(From, 0);
  To = std::min(To, GetCount() - 1);
  for (int r = From; r <= To; ++r) {
    if (Select)
      fSelection.insert(r);
    else
      fSelection.erase(r);
  }
  Changed();
}

void TAddressBookGrid::DeselectAll() {
  f_SSFirst = f_SSLast = -1;
  fSelection.clear();
  Changed();
}

void TAddressBookGrid::DeleteSelection() {
  if (!fAddressBook || fItems.empty()) return;
  if (fSelection.empty() && fRow >= 0) fSelection.insert(fRow);
  // Looks for the row to stay on, first from the current row downwards, then upwards; -1 remains
  // when every row is selected.
  int keep = -1;
  for (int r = std::max(fRow, 0); r < GetCount(); ++r)
    if (!IsSelected(r)) {
      keep = r;
      break;
    }
  if (keep < 0)
    for (int r = std::min(fRow, GetCount() - 1); r >= 0; --r)
      if (!IsSelected(r)) {
        keep = r;
        break;
      }
  // Erases from the highest index down so that the remaining indexes stay valid. With rows 0 to 5,
  // selection 1, 2 and 4 and current row 2, keep starts at 3 and drops to 1, where the same
  // contact now stands.
  for (auto it = fSelection.rbegin(); it != fSelection.rend(); ++it) {
    fItems.erase(fItems.begin() + *it);
    if (keep > *it) --keep;
  }
  fSelection.clear();
  f_SSFirst = f_SSLast = -1;
  if (keep >= GetCount()) keep = GetCount() - 1;
  SelectOnly(keep);
  Changed();
}

// ---- sorting, search and filter

void TAddressBookGrid::SetSorting(int Key, bool Reverse) {
  // The sign carries the direction and the offset keeps the code away from 0, which means no sort.
  // Key 4 becomes 105, or -105 reversed; the fixed column's key -9 becomes 92.
  fSort = Reverse ? -(Key + 101) : Key + 101;
  ResortItems(ActiveItem());
}

int TAddressBookGrid::GetSorting(bool &Reverse) const {
  Reverse = fSort < 0;
  // With no sort set the result is -101, so callers should test SortCode for 0 first.
  return std::abs(fSort) - 101;
}

void TAddressBookGrid::HeaderClick(int Section) {
  if (!fAddressBook) return;
  int key = kGridSexColumn;
  if (Section > 0) {
    const TAddressAttr *c = GetColumn(Section - 1);
    if (!c) return;
    key = c->Index;
  }
  // A repeated click on the sorted column flips the direction (105 to -105 and back); another
  // column starts ascending.
  if (key + 101 == std::abs(fSort))
    fSort = -fSort;
  else
    fSort = key + 101;
  ResortItems(ActiveItem());
}

void TAddressBookGrid::ResortItems(TAddressItem *StayOn) {
  if (fSort == 0) return;
  const int key = std::abs(fSort) - 101;
  const bool reverse = fSort < 0;
  // Each row's collation keys are made once; ties go by name, then by main address.
  struct TRowKey {
    std::string Primary, Name;
    TAddressItem *Item;
  };
  std::vector<TRowKey> keys;
  keys.reserve(fItems.size());
  for (TAddressItem *I : fItems) {
    std::string primary = CompareTextSortKeyW(FieldText(*I, key));
    // When sorting by name the primary key already is the name, so the second key stays empty,
    // compares equal and lets the main address decide.
    std::string name = key == afield::Name ? std::string() : CompareTextSortKeyW(I->Name());
    keys.push_back({std::move(primary), std::move(name), I});
  }
  // The selection is noted by old row number, so that it can follow the contacts to their new
  // rows.
  std::vector<bool> selected(fItems.size());
  for (int r : fSelection) selected[static_cast<std::size_t>(r)] = true;
  std::vector<std::size_t> order(fItems.size());
  std::iota(order.begin(), order.end(), 0);
  {
    std::unique_lock<std::mutex> lock;
    if (SortLock()) lock = std::unique_lock<std::mutex>(*SortLock());
    // Sorts indexes into keys instead of the keys themselves. Reversing tests r > 0 rather than
    // negating the result, which keeps the ordering strict for equal rows, and they stay in their
    // former order in both directions.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const TRowKey &A = keys[a], &B = keys[b];
      int r = A.Primary.compare(B.Primary);
      if (r == 0) r = A.Name.compare(B.Name);
      if (r == 0) r = CompareTextW(A.Item->MainEmail(), B.Item->MainEmail());
      return reverse ? r > 0 : r < 0;
    });
  }
  std::vector<TAddressItem *> items;
  items.reserve(order.size());
  fSelection.clear();
  for (std::size_t i = 0; i < order.size(); ++i) {
    items.push_back(keys[order[i]].Item);
    // order[i] is the old row now shown at i. If contacts C, A, B become A, B, C, order is 1, 2,
    // 0, and a selection on old row 0 moves to row 2.
    if (selected[order[i]]) fSelection.insert(static_cast<int>(i));
  }
  fItems = std::move(items);
  const int row = StayOn ? RowOf(StayOn) : -1;
  SetCurrent(row >= 0 ? row : (fItems.empty() ? -1 : 0));
  Changed();
}

bool TAddressBookGrid::QuickSearch(const std::u16string &Text, int Step) {
  const int n = GetCount();
  if (n == 0 || Text.empty()) return false;
  const std::u16string upper = UpperCaseW(Text);
  const unsigned options = aqsName | aqsEmails | aqsSourceUpper;
  const int dir = Step < 0 ? -1 : 1;
  int start = (fRow < 0 ? 0 : fRow) + Step;
  // Brings the start into 0 to n - 1 even for a negative step, as % keeps the sign in C++: with 5
  // rows, current row 0 and step -1, it becomes 4.
  start = ((start % n) + n) % n;
  // Visits each row once in the direction of Step, so the row it started from can be found again
  // when no other matches. Step 0 tests the current row first.
  for (int i = 0; i < n; ++i) {
    const int r = ((start + dir * i) % n + n) % n;
    if (fItems[static_cast<std::size_t>(r)]->QuickSearch(upper, options)) {
      SelectOnly(r);
      Changed();
      return true;
    }
  }
  return false;
}

void TAddressBookGrid::Filter(const std::u16string &Text, bool InColumn) {
  if (Text.empty()) return;
  const std::u16string upper = UpperCaseW(Text);
  // Without a book GetColType gives kGridNoColumn for the current column, and a column filter then
  // keeps no row.
  const int key = InColumn ? GetColType(fCol) : kGridNoColumn;
  TAddressItem *active = ActiveItem();
  std::vector<TAddressItem *> kept;
  for (TAddressItem *I : fItems) {
    const bool hit = InColumn ? key != kGridNoColumn && Contains(UpperCaseW(FieldText(*I, key)), upper)
                              : Contains(UpperCaseW(I->Name()), upper) || Contains(UpperCaseW(I->EmailText()), upper);
    if (hit) kept.push_back(I);
  }
  // The other contacts leave the list for good, so filters add up; showing them again takes a new
  // SetItems.
  fItems = std::move(kept);
  const int row = RowOf(active);
  // Also drops the old selection, whose row numbers belonged to the unfiltered list.
  SelectOnly(row >= 0 ? row : (fItems.empty() ? -1 : 0));
  Changed();
}

// ---- cells

std::u16string TAddressBookGrid::GetEditText(int ACol, int ARow) const {
  // A list of contacts from several books (the search's results) has no book
  // set: its cells still show each contact's own values, though nothing in
  // them can be edited or clicked.
  const TAddressAttr *col = ACol > 0 ? GetColumn(ACol - 1) : nullptr;
  // Read from the column itself, since GetColType hides the key while no book is set.
  const int key = col ? col->Index : kGridNoColumn;
  TAddressItem *item = GetItem(ARow);
  if (!item || !col) return {};
  try {
    switch (col->XType) {
      case taaName: return item->Name();
      case taaEmail: return item->MainEmail();
      case taaDate: {
        TSystemTime st{};
        if (!item->GetBirthday(st)) return {};
        return FormatDateSysTime(u"", st, "", DATE_LONGDATE);
      }
      default: return item->GetIdxAttr(key);
    }
  } catch (const Exception &e) {
    // A birthday that does not read is told once per run.
    if (col->XType != taaDate || !gDateErrorLogged) WriteExLog(u"ABCGrid", u"GetEditText", &e);
    if (col->XType == taaDate) gDateErrorLogged = true;
  }
  return {};
}

void TAddressBookGrid::UpdateCell(int ACol, int ARow, const std::u16string &Value) {
  TAddressItem *item = GetItem(ARow);
  const int key = GetColType(ACol);
  if (!item || key == kGridNoColumn || key == kGridSexColumn || !CanEdit(ACol)) return;
  // Not null here: a key that passed the test above came from an existing column.
  const TAddressAttr *col = GetColumn(ACol - 1);
  try {
    switch (col->XType) {
      case taaName: item->SetName(Value); break;
      case taaEmail: item->SetMainEmail(Value); break;
      case taaDate: {
        // Typed dates are read in the ISO forms only; any other text keeps the birthday.
        TSystemTime st{};
        if (!TryParseIsoDateA(Utf16ToUtf8(TrimW(Value)), st)) return;
        item->SetBirthday(st);
        break;
      }
      default: item->SetIdxAttr(key, Value); break;
    }
  } catch (const Exception &e) {
    WriteExLog(u"ABCGrid", u"10", &e);
    // A failed write is logged and ends here, so the book is not told of a change.
    return;
  }
  // Uses the contact's own book, as the rows may come from several books.
  if (TAddressBook *b = item->Owner()) b->ItemModified(item);
  Changed();
}

bool TAddressBookGrid::CanEdit(int ACol) const {
  // The excluded columns have no text to type; the favourite flag changes through ToggleFavourite
  // instead.
  if (fReadOnly) return false;
  const int key = GetColType(ACol);
  return key != afield::CertPos && key != afield::PhotoPos && key != kGridNoColumn && key != afield::Favourite &&
         key != kGridSexColumn;
}

void TAddressBookGrid::ToggleFavourite(int ACol, int ARow, int Mode) {
  TAddressItem *item = GetItem(ARow);
  if (!item || GetColType(ACol) != afield::Favourite) return;
  const bool was = item->HasOption(aioFavourite);
  const bool now = Mode == 0 ? !was : Mode > 0;
  Changed();
  // Setting a flag that is already set, or clearing one that is not, does not mark the contact as
  // modified.
  if (was == now) return;
  item->SetOption(aioFavourite, now);
  if (TAddressBook *b = item->Owner()) {
    b->MenuModified = true;
    b->ItemModified(item);
  }
}

bool TAddressBookGrid::KeyDown(TGridKey Key) {
  if (Key == gkOther || GetColType(fCol) != afield::Favourite || !GetItem(fRow)) return false;
  // Any key left over here is Delete, which clears the flag. The key counts as taken even when the
  // flag already had that value.
  ToggleFavourite(fCol, fRow, Key == gkSpace ? 0 : Key == gkEnter ? 1 : -1);
  return true;
}

void TAddressBookGrid::LeftClick(int ACol, int ARow) {
  TAddressItem *item = GetItem(ARow);
  if (!item) return;
  const int key = GetColType(ACol);
  if (key == afield::HasTemplate || key == afield::CertPos || key == afield::PhotoPos) {
    if (OnEditClick) OnEditClick(*item, key);
  } else if (key == afield::Favourite) {
    ToggleFavourite(ACol, ARow, 0);
  }
}

void TAddressBookGrid::RightClick(int ACol, int ARow) {
  if (ARow < 0 || ARow >= GetCount() || IsSelected(ARow)) return;
  // Keeps a click on the fixed column or beyond the last one on a real data column. The name
  // column cannot be deleted, so the upper limit is not below 1.
  SelectCell(std::clamp(ACol, 1, GridColumnCount() - 1), ARow, false, false, true);
}
