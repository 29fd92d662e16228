#pragma once
// The folder tree's setup dialogs without their windows: the lines of
// "Configure columns" and the columns they give back, the lines of
// "Configure Folder Sets" with the deletions and hidden sets it hands to the
// collection, the name check of "Favourite Folder Set Setup", and the
// comparison and the sorting of "Sort Folders and Accounts".

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class TFavouriteFolderHandler;
class TFldTabHandler;
class TFolderSetCollection;
class TMailFolder;
class TObject;
class TUser;

// ---- "Configure columns"

// One line of the column dialog.
struct TFldColumn {
  std::int32_t Idx = 0;
  std::int32_t Width = 0;
  bool OK = false;  // the column is shown
};
// The width a line made without one takes.
std::int32_t FldColumnDefaultWidth(std::int32_t Id);
// The line's display name: own texts for 26, 29, 30 and 31, else the column
// set's header (SetHeader), else a fixed word.
std::u16string FldColumnName(std::int32_t Id, const std::u16string &SetHeader);
// The lines: the current columns whose ids are possible, ticked with their
// widths (each possible id used once), then the possible ids not used and
// above 0, unticked with their default widths.
std::vector<TFldColumn> FldColumnLines(const std::vector<std::pair<std::int32_t, std::int32_t>> &Current,
                                       const std::vector<std::int32_t> &Possible);
// The columns after OK: the ticked lines in order (id, width); the name
// column alone, 200 wide, when none is ticked.
std::vector<std::pair<std::int32_t, std::int32_t>> FldColumnsAfterOK(const std::vector<TFldColumn> &Lines);
// Moves a line one place (Delta -1 or +1); answers its new index.
int MoveFldLine(std::vector<TFldColumn> &Lines, int Line, int Delta);

// ---- "Configure Folder Sets"

class TFolderSetConfigModel {
public:
  struct TLine {
    TFldTabHandler *Set = nullptr;
    std::u16string Text;
    bool HasCheck = false, Checked = false;
  };
  // One line per set of the collection: ticked when not hidden; a check box
  // only when the set can be hidden.
  explicit TFolderSetConfigModel(TFolderSetCollection &C);
  std::vector<TLine> Lines;
  // "&Edit" and "D&elete" work on favourites sets only.
  bool CanEdit(int Line) const;
  int Move(int Line, int Delta);
  // Remembers the set for deletion on OK and removes its line.
  void Delete(int Line);
  // OK: the remembered sets are deleted, then the collection takes the
  // order of the lines and the unticked sets as hidden. Cancel does nothing.
  void Apply();
  const std::vector<TFldTabHandler *> &DeletedSets() const { return fDeleted; }

private:
  TFolderSetCollection &fC;
  std::vector<TFldTabHandler *> fDeleted;
};

// ---- "Favourite Folder Set Setup"

// The name check of OK: 0 when the trimmed name may be used, else the
// message number of the error (2861: empty; 2860: another set of the
// collection has it, ignoring case in the user's locale).
int FavouriteSetNameError(const std::u16string &Name, TFavouriteFolderHandler *Set, TFolderSetCollection &C);
// The error text for the number.
std::u16string FavouriteSetNameErrorText(int Error, const std::u16string &Name);

// ---- "Sort Folders and Accounts"

// Sort keys: 1 name, 2 total messages, 3 unread messages; negative: descending.
int CompareSortEntries(TObject *A, TObject *B, int Key);
enum TFolderSortTarget {
  fstCurrentLevel,
  fstSubItems,
  fstAccountFolders,
  fstAccountsAndCommon,
  fstAccountsOnly,
  fstCommonOnly,
};
// What a sort needs beyond the model: rebuilding the account-name menus.
struct TFolderSorterServices {
  std::function<void()> RebuildAccountMenus = [] {};
};
TFolderSorterServices &FolderSorterServices();
// Sorts as the dialog's OK does, for the focused folder or account Current.
void SortFoldersAndAccounts(TObject *Current, TFolderSortTarget Target, int Key, bool Recursive);
