#pragma once
// The rows of the contact grid (TAddressBookGrid) without a display: its
// columns of contact fields, the rows in display order with their selection,
// the current cell, sorting by a column, type-ahead search, filtering, the
// cell texts and their editing, and the favourite cells. The grid never owns
// contacts: rows point to contacts of the books. The window's widget
// (addrbook/ui) paints it and feeds it the user's input.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "addrbook/address_book.h"

// Column keys that are no contact field: the fixed first column, and a data
// column of a grid without a book.
constexpr int kGridSexColumn = -9, kGridNoColumn = -13;

class TAddressBookGrid {
public:
  TAddressBookGrid();
  virtual ~TAddressBookGrid();
  TAddressBookGrid(const TAddressBookGrid &) = delete;
  TAddressBookGrid &operator=(const TAddressBookGrid &) = delete;

  // ---- columns (contact column i is grid column i + 1; the first is the name)
  void AddColumn(int Key, int Width) { InsertColumn(ColumnCount(), Key, Width); }
  // Nothing when a column of the key exists; a position of 0 or below goes after the name column.
  void InsertColumn(int Pos, int Key, int Width);
  void DeleteColumn(int Idx);
  int ColumnCount() const { return static_cast<int>(fColumns.size()); }
  TAddressAttr *GetColumn(int Idx) const;
  int GetWidth(int Idx) const;
  void SetWidth(int Idx, int Width);
  // The columns the address book window starts with (the favourite column optional).
  void FillDefaultColumns(bool WithFavourite);
  // Takes the columns of another grid.
  void AssignColumns(const TAddressBookGrid &Other);
  // The key of a grid column: -9 for the fixed one, -13 for a data column while no book is set.
  int GetColType(int ACol) const;
  static std::u16string GetColumnTitle(int Key);
  int GridColumnCount() const { return ColumnCount() + 1; }

  // ---- rows
  // Binds the book and empties the rows.
  void SetAddressBook(TAddressBook *Book);
  TAddressBook *AddressBook() const { return fAddressBook; }
  // Replaces the rows by the contacts of List in order, re-sorted when a sort is set.
  void SetItems(const std::vector<TAddressItem *> &List);
  void Clear() { SetItems({}); }
  void AddItem(TAddressItem *Item);
  // Removes the contact's row.
  void DeleteItem(const TAddressItem *Item);
  int GetCount() const { return static_cast<int>(fItems.size()); }
  TAddressItem *GetItem(int Row) const;
  int RowOf(const TAddressItem *Item) const;

  // ---- current cell and selection
  int Row() const { return fRow; }
  int Col() const { return fCol; }
  TAddressItem *ActiveItem() const { return GetItem(fRow); }
  // Makes the contact's row current (and the only selected one); false when it has no row.
  bool SetActiveItemEx(TAddressItem *Item);
  // The user moved to a cell (Shift and Ctrl as held, Focused: the grid has the focus).
  void SelectCell(int ACol, int ARow, bool Shift, bool Ctrl, bool Focused);
  bool IsSelected(int Row) const { return fSelection.count(Row) != 0; }
  int SelCount() const { return static_cast<int>(fSelection.size()); }
  // The selected contacts in row order; the active one when none is selected.
  void GetSelectedList(std::vector<TAddressItem *> &List) const;
  // From -1: every row.
  void SetSelection(int From, int To, bool Select);
  void DeselectAll();
  // Removes the selected rows (not the contacts); the next unselected row stays current.
  void DeleteSelection();

  // ---- sorting, search and filter
  // Column: a column key; the order is by that field's text.
  void SetSorting(int Key, bool Reverse);
  int GetSorting(bool &Reverse) const;
  int SortCode() const { return fSort; }
  // A click on a header section (0: the fixed one).
  void HeaderClick(int Section);
  void ResortItems(TAddressItem *StayOn);
  // Finds the text from the current row + Step onwards, wrapping; the hit becomes current.
  bool QuickSearch(const std::u16string &Text, int Step);
  // Keeps the rows whose name or addresses (InColumn: the current column's field) hold the text.
  void Filter(const std::u16string &Text, bool InColumn);

  // ---- cells
  std::u16string GetEditText(int ACol, int ARow) const;
  // Writes Value into the contact's field of the column (one change of the contact).
  void UpdateCell(int ACol, int ARow, const std::u16string &Value);
  bool CanEdit(int ACol) const;
  bool ReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool Value) { fReadOnly = Value; }
  // Mode 0 toggles, above 0 sets, below 0 clears the contact's favourite flag.
  void ToggleFavourite(int ACol, int ARow, int Mode);
  // A key on the current cell: Space, Enter and Delete on a favourite cell
  // toggle, set and clear it; true when the key was taken.
  enum TGridKey { gkSpace, gkEnter, gkDelete, gkOther };
  bool KeyDown(TGridKey Key);
  // A left click on a cell: the picture cells report an edit click, the favourite cell toggles.
  void LeftClick(int ACol, int ARow);
  // A right click: an unselected row becomes current, a selected row keeps the selection.
  void RightClick(int ACol, int ARow);

  // The default row height for a font of this text height.
  static int RowHeightFor(int TextHeight) { return TextHeight >= 16 ? TextHeight + 2 : 18; }

  // Told after every change that the picture must follow.
  std::function<void()> OnChanged;
  // A left click on a photo, certificate or personal-template cell.
  std::function<void(TAddressItem &Item, int Key)> OnEditClick;

protected:
  void Changed() {
    if (OnChanged) OnChanged();
  }

private:
  void SetCurrent(int Row);
  void Renumber();
  void SelectOnly(int Row);

  std::vector<std::unique_ptr<TAddressAttr>> fColumns;
  std::vector<TAddressItem *> fItems;
  std::set<int> fSelection;
  TAddressBook *fAddressBook = nullptr;
  int fSort = 0;
  int fRow = -1, fCol = 1, fLastRow = -1;
  int f_SSFirst = -1, f_SSLast = -1;
  bool fReadOnly = false;
};

// The program-wide lock the grids sort under; freed at the end of the program.
void FinalizeGridSortLock();
