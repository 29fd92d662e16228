/*
 * Moves column entries between a list of available columns, kept sorted by title, and a list of
 * chosen ones, kept in the user's order. Moving an entry takes it out of one list and puts it into
 * the other, so none is lost or doubled; the ways into the chosen list ask CanAdd before each
 * entry. Row numbers come from the caller and are checked or cleaned before use. The free
 * functions at the end connect the lists to a grid: offered and shown columns are read from it,
 * and the chosen ones replace all its columns but the first.
 */
#include "addrbook/column_setup_lists.h"

#include <algorithm>

#include "addrbook/address_book_grid.h"
#include "addrbook/address_item.h"

namespace {

// The largest width accepted, itself included.
constexpr int kMaxWidth = 10000;

bool ValidRow(const std::vector<TColumnItem> &L, int Row) { return Row >= 0 && Row < static_cast<int>(L.size()); }

// The rows in ascending order without repeats or rows outside the list.
std::vector<int> CleanRows(std::vector<int> Rows, std::size_t Size) {
  // Sorting has to come first, since std::unique only removes equal neighbours. With four entries,
  // {2, 0, 2, 9} becomes {0, 2}. Callers rely on the ascending order when they erase from the
  // back.
  std::sort(Rows.begin(), Rows.end());
  Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
  std::erase_if(Rows, [Size](int R) { return R < 0 || static_cast<std::size_t>(R) >= Size; });
  return Rows;
}

}  // namespace

void TColumnLists::SetData(const std::vector<TColumnItem> &Items, const std::vector<int> &SelectedTags,
                           int AMaxColumns) {
  fMaxColumns = AMaxColumns;
  fAvailable.clear();
  fSelected.clear();
  for (const TColumnItem &I : Items)
    if (std::find(SelectedTags.begin(), SelectedTags.end(), I.Tag) == SelectedTags.end()) AddAvailable(I);
  // The order of SelectedTags decides the order of the chosen list. A key without an item and a
  // key already taken are skipped, so {7, 99, 3, 7} gives 7 and 3 when there is no item 99.
  for (int tag : SelectedTags) {
    auto it = std::find_if(Items.begin(), Items.end(), [tag](const TColumnItem &I) { return I.Tag == tag; });
    const bool chosen = std::any_of(fSelected.begin(), fSelected.end(), [tag](const TColumnItem &I) { return I.Tag == tag; });
    if (it != Items.end() && !chosen) fSelected.push_back(*it);
  }
}

void TColumnLists::AddAvailable(TColumnItem Item) {
  // upper_bound puts an entry behind those with the same title and needs the list sorted already.
  // That holds because this is the only place that inserts into it. Titles compare by their UTF-16
  // code units, not by the rules of a language.
  auto at = std::upper_bound(fAvailable.begin(), fAvailable.end(), Item,
                             [](const TColumnItem &A, const TColumnItem &B) { return A.Title < B.Title; });
  fAvailable.insert(at, std::move(Item));
}

int TColumnLists::Add(std::vector<int> Rows) {
  Rows = CleanRows(std::move(Rows), fAvailable.size());
  // With nothing valid to add, the first row becomes the current one, or none in an empty list.
  if (Rows.empty()) return fAvailable.empty() ? -1 : 0;
  std::vector<TColumnItem> taken;
  // Going from the highest row down keeps the lower row numbers valid while entries are erased.
  // Inserting at the front of taken restores the ascending order.
  for (auto it = Rows.rbegin(); it != Rows.rend(); ++it) {
    taken.insert(taken.begin(), fAvailable[static_cast<std::size_t>(*it)]);
    fAvailable.erase(fAvailable.begin() + *it);
  }
  // Entries that find no room return through AddAvailable, which puts them back in their sorted
  // place.
  for (TColumnItem &I : taken) {
    if (CanAdd())
      fSelected.push_back(std::move(I));
    else
      AddAvailable(std::move(I));
  }
  if (fAvailable.empty()) return -1;
  // The lowest row taken stays current, limited to the last row left: taking rows 4 and 5 of six
  // leaves four entries and answers 3.
  return std::min(Rows.front(), static_cast<int>(fAvailable.size()) - 1);
}

void TColumnLists::AddAll() {
  while (!fAvailable.empty() && CanAdd()) {
    // Taking the first entry each time appends the columns in title order.
    fSelected.push_back(fAvailable.front());
    fAvailable.erase(fAvailable.begin());
  }
}

void TColumnLists::Remove(int Row) {
  if (!ValidRow(fSelected, Row)) return;
  // A copy, because erasing the row would invalidate a reference to it.
  TColumnItem I = fSelected[static_cast<std::size_t>(Row)];
  fSelected.erase(fSelected.begin() + Row);
  AddAvailable(std::move(I));
}

// Removes from the end, where no later entries have to shift; the row is valid each time, so the
// list shrinks until it is empty.
void TColumnLists::RemoveAll() {
  while (!fSelected.empty()) Remove(static_cast<int>(fSelected.size()) - 1);
}

int TColumnLists::Move(int Row, int Delta) {
  const int to = Row + Delta;
  if (!ValidRow(fSelected, Row) || !ValidRow(fSelected, to)) return Row;
  // The two entries change places and those between them stay, so a Delta of 2 is a swap and not a
  // shift.
  std::swap(fSelected[static_cast<std::size_t>(Row)], fSelected[static_cast<std::size_t>(to)]);
  return to;
}

int TColumnLists::DropWithin(int Row, int Target) {
  if (!ValidRow(fSelected, Row)) return Row;
  const int size = static_cast<int>(fSelected.size());
  Target = std::clamp(Target, 0, size);
  if (Target == Row) return Row;
  TColumnItem I = fSelected[static_cast<std::size_t>(Row)];
  fSelected.erase(fSelected.begin() + Row);
  // Downwards it goes after the target entry, upwards before it.
  const int at = Target > Row ? std::min(Target, size - 1) : Target;
  // The position counts in the list already shortened by one. Dragging row 0 of {0, 1, 2, 3} onto
  // 2 leaves {1, 2, 3}, and inserting at 2 gives {1, 2, 0, 3}.
  fSelected.insert(fSelected.begin() + at, std::move(I));
  return at;
}

int TColumnLists::DropFromAvailable(std::vector<int> Rows, int Target) {
  Rows = CleanRows(std::move(Rows), fAvailable.size());
  int at = std::clamp(Target, 0, static_cast<int>(fSelected.size()));
  int last = -1;
  std::vector<int> moved;
  // Entries are only copied here and erased after the loop, so that the rows still to come keep
  // pointing at the right entries. The rows that found room are collected in moved, and the others
  // stay available.
  for (int r : Rows) {
    if (!CanAdd()) break;
    fSelected.insert(fSelected.begin() + at, fAvailable[static_cast<std::size_t>(r)]);
    last = at++;
    moved.push_back(r);
  }
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) fAvailable.erase(fAvailable.begin() + *it);
  return last;
}

bool TColumnLists::SetWidthText(int Row, const std::u16string &Text) {
  // At most five characters keep the number at 99999 or less, so the sum below cannot overflow.
  // Leading zeros count too: "00010" is 10, but "000010" is refused.
  if (!ValidRow(fSelected, Row) || Text.empty() || Text.size() > 5) return false;
  int value = 0;
  for (char16_t c : Text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  if (value > kMaxWidth) return false;
  fSelected[static_cast<std::size_t>(Row)].Width = value;
  return true;
}

const std::vector<int> &OfferedColumnKeys() {
  // Built at the first call and kept, so the reference stays valid. There are 31 keys: three in
  // front, 0 to 21, and six at the end.
  static const std::vector<int> keys = [] {
    std::vector<int> k{afield::Favourite, afield::Handle, afield::MainEmail};
    for (int n = 0; n <= 21; ++n) k.push_back(n);
    k.insert(k.end(), {26, 27, 28, afield::PhotoPos, afield::CertPos, afield::HasTemplate});
    return k;
  }();
  return keys;
}

std::vector<TColumnItem> OfferedColumns(const TAddressBookGrid &Grid) {
  std::vector<TColumnItem> r;
  for (int key : OfferedColumnKeys()) {
    // Stays at 100 unless a column of the grid has this key.
    int width = 100;
    for (int n = 0; n < Grid.ColumnCount(); ++n)
      if (const TAddressAttr *c = Grid.GetColumn(n); c && c->Index == key) width = c->Width;
    r.push_back({TAddressBookGrid::GetColumnTitle(key), key, width});
  }
  return r;
}

std::vector<int> ShownColumnKeys(const TAddressBookGrid &Grid) {
  std::vector<int> r;
  // Starts at 1 because column 0 is the name column, which is not up for choice.
  for (int n = 1; n < Grid.ColumnCount(); ++n)
    if (const TAddressAttr *c = Grid.GetColumn(n)) r.push_back(c->Index);
  return r;
}

void ApplyChosenColumns(TAddressBookGrid &Grid, const std::vector<TColumnItem> &Chosen) {
  while (Grid.ColumnCount() > 1) Grid.DeleteColumn(Grid.ColumnCount() - 1);
  // The name column was left standing, so a chosen entry with its key is skipped; otherwise the
  // grid would show it twice.
  for (const TColumnItem &I : Chosen)
    if (I.Tag != afield::Name) Grid.AddColumn(I.Tag, I.Width);
}
