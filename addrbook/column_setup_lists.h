#pragma once
// The two lists of the column setup dialog without a display: the columns
// available and the columns chosen, in their order, with their widths. The
// dialog (addrbook/ui/column_setup.h) shows them and feeds them the user's
// buttons, keys and drops; the address book window offers its columns and
// takes the chosen ones back into its grid.

#include <string>
#include <vector>

class TAddressBookGrid;

struct TColumnItem {
  std::u16string Title;
  int Tag = 0;  // the column key
  int Width = 100;
  bool operator==(const TColumnItem &) const = default;
};

class TColumnLists {
public:
  // Items: every column offered; SelectedTags: the keys chosen, in order
  // (keys without an item are skipped). The rest is available, by title.
  void SetData(const std::vector<TColumnItem> &Items, const std::vector<int> &SelectedTags, int AMaxColumns);
  const std::vector<TColumnItem> &Available() const { return fAvailable; }
  const std::vector<TColumnItem> &Selected() const { return fSelected; }
  // ">" and ">>" only while fewer than the most columns are chosen.
  bool CanAdd() const { return static_cast<int>(fSelected.size()) < fMaxColumns; }

  // The available entries at Rows (any order) appended to the chosen ones
  // while there is room; those without room stay available. Answers the
  // row that is current in the available list afterwards (-1 for none).
  int Add(std::vector<int> Rows);
  void AddAll();
  // The chosen entry at Row back among the available ones.
  void Remove(int Row);
  void RemoveAll();
  // Moves the chosen entry at Row by Delta within the list; answers its row
  // afterwards (Row itself when the new place is outside the list).
  int Move(int Row, int Delta);
  // A chosen entry dragged from Row onto Target (the list's size: below the
  // last entry); answers the moved entry's row.
  int DropWithin(int Row, int Target);
  // Available entries at Rows dropped on the chosen list at Target, in their
  // order, while there is room; answers the row of the last one inserted (-1 for none).
  int DropFromAvailable(std::vector<int> Rows, int Target);
  // A width typed for the chosen entry at Row: only a whole number of 0 or
  // more changes it; answers whether it did.
  bool SetWidthText(int Row, const std::u16string &Text);

private:
  void AddAvailable(TColumnItem Item);

  std::vector<TColumnItem> fAvailable, fSelected;
  int fMaxColumns = 100;
};

// The column keys the address book window offers, in their order.
const std::vector<int> &OfferedColumnKeys();
// The offered columns of Grid with their titles and widths (100 for a
// column the grid does not show), and the keys it shows after the name column.
std::vector<TColumnItem> OfferedColumns(const TAddressBookGrid &Grid);
std::vector<int> ShownColumnKeys(const TAddressBookGrid &Grid);
// Replaces every column of Grid but the name column by Chosen, in order.
void ApplyChosenColumns(TAddressBookGrid &Grid, const std::vector<TColumnItem> &Chosen);
