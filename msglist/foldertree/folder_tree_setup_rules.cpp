/*
 * Works out what the folder tree's setup dialogs show and what their OK applies, with no window
 * involved. The column and folder-set parts follow one pattern: lines are built from the current
 * state, the caller reorders, ticks or removes them, and a last step turns the lines back into
 * settings. The folder-set model holds pointers to the sets of its collection and changes that
 * collection only in Apply. Sorting runs from SortFoldersAndAccounts down to SortEntries, which
 * orders one list with CompareSortEntries; the callers then store the new order.
 */
#include "msglist/foldertree/folder_tree_setup_rules.h"

#include <algorithm>

#include "foundation/hook_tables.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder.h"
#include "msglist/foldertree/folder_sets.h"

// ---- "Configure columns"

std::int32_t FldColumnDefaultWidth(std::int32_t Id) {
  // Ids without a case of their own take 100, so an unknown id still gets a usable width.
  switch (Id) {
    case 1:
    case 10:
    case 24: return 120;
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 20:
    case 21: return 80;
    case 25:
    case 50: return 160;
    case 31: return 50;
    default: return 100;
  }
}

std::u16string FldColumnName(std::int32_t Id, const std::u16string &SetHeader) {
  switch (Id) {
    case 26: return GetLngStringDef(2856, u"Home folder path");
    case 29: return GetLngStringDef(2850, u"Unread (without subfolders)");
    case 30: return GetLngStringDef(2851, u"Total (without subfolders)");
    case 31: return GetLngStringDef(2858, u"Order number");
    default: break;
  }
  if (!SetHeader.empty()) return SetHeader;
  static const std::pair<std::int32_t, const char16_t *> kWords[] = {
      {1, u"Name"},         {2, u"Unread"},         {3, u"Total"},           {4, u"Ticker"},
      {6, u"Weight"},       {7, u"Infected"},       {8, u"Deleted"},         {9, u"SizeUsed"},
      {10, u"ViewMode"},    {20, u"InMessageCount"}, {21, u"OutMessageCount"}, {22, u"LastInMsgTime"},
      {23, u"LastOutMsgTime"}, {24, u"Email"},      {25, u"FullName"},       {27, u"Parking"},
      {50, u"Path"},        {60, u"Check"},         {61, u"FltCheck"},       {62, u"Account"}};
  for (const auto &[K, W] : kWords)
    if (K == Id) return W;
  return u"< ??? >";
}

std::vector<TFldColumn> FldColumnLines(const std::vector<std::pair<std::int32_t, std::int32_t>> &Current,
                                       const std::vector<std::int32_t> &Possible) {
  std::vector<TFldColumn> R;
  std::vector<bool> Used(Possible.size(), false);
  // Marks every entry of Possible that equals Id, duplicates included, and answers whether one was
  // still free. A second request for the same id therefore fails, which keeps a column from
  // getting two lines.
  auto UseUp = [&](std::int32_t Id) {
    bool Any = false;
    for (std::size_t i = 0; i < Possible.size(); ++i)
      if (Possible[i] == Id && !Used[i]) Used[i] = Any = true;
    return Any;
  };
  for (const auto &[Id, Width] : Current)
    if (UseUp(Id)) R.push_back({Id, Width, true});
  for (std::size_t i = 0; i < Possible.size(); ++i) {
    if (Used[i] || Possible[i] <= 0) continue;
    // Uses up later duplicates too: with {2, 2} the first 2 makes a line and the second is skipped
    // as used.
    UseUp(Possible[i]);
    R.push_back({Possible[i], FldColumnDefaultWidth(Possible[i]), false});
  }
  return R;
}

std::vector<std::pair<std::int32_t, std::int32_t>> FldColumnsAfterOK(const std::vector<TFldColumn> &Lines) {
  std::vector<std::pair<std::int32_t, std::int32_t>> R;
  for (const TFldColumn &L : Lines)
    if (L.OK) R.push_back({L.Idx, L.Width});
  // The result is never empty, so the tree keeps at least one column. Whatever width the name
  // column had before is not consulted here.
  if (R.empty()) R.push_back({1, 200});
  return R;
}

// Swaps the two lines, which equals a move only for a step of one. A step past either end, or a
// bad index, changes nothing and answers Line, so the caller can select the returned index in both
// cases.
int MoveFldLine(std::vector<TFldColumn> &Lines, int Line, int Delta) {
  const int To = Line + Delta;
  if (Line < 0 || To < 0 || Line >= static_cast<int>(Lines.size()) || To >= static_cast<int>(Lines.size())) return Line;
  std::swap(Lines[static_cast<std::size_t>(Line)], Lines[static_cast<std::size_t>(To)]);
  return To;
}

// ---- "Configure Folder Sets"

TFolderSetConfigModel::TFolderSetConfigModel(TFolderSetCollection &C) : fC(C) {
  // Takes a snapshot: later edits to Lines do not reach the collection until Apply.
  for (std::int32_t i = 0; i < C.Count(); ++i) {
    TFldTabHandler *S = C.GetSet(i);
    if (!S) continue;
    TLine L;
    L.Set = S;
    L.Text = S->DisplayName();
    L.HasCheck = S->CanHide();
    L.Checked = !C.IsHidden(S);
    Lines.push_back(std::move(L));
  }
}

// Checks the range before the cast, so -1 for "no line" answers false. Delete relies on this check
// for its own index.
bool TFolderSetConfigModel::CanEdit(int Line) const {
  return Line >= 0 && Line < static_cast<int>(Lines.size()) &&
         dynamic_cast<TFavouriteFolderHandler *>(Lines[static_cast<std::size_t>(Line)].Set) != nullptr;
}

int TFolderSetConfigModel::Move(int Line, int Delta) {
  const int To = Line + Delta;
  if (Line < 0 || To < 0 || Line >= static_cast<int>(Lines.size()) || To >= static_cast<int>(Lines.size())) return Line;
  std::swap(Lines[static_cast<std::size_t>(Line)], Lines[static_cast<std::size_t>(To)]);
  return To;
}

void TFolderSetConfigModel::Delete(int Line) {
  if (!CanEdit(Line)) return;
  fDeleted.push_back(Lines[static_cast<std::size_t>(Line)].Set);
  Lines.erase(Lines.begin() + Line);
}

// Deletes first, so that the order handed over afterwards names only sets that remain; Delete has
// already taken the removed ones out of Lines.
void TFolderSetConfigModel::Apply() {
  if (!fDeleted.empty()) fC.DeleteSets(fDeleted);
  // Emptied so that a second Apply does not ask for the same sets to be deleted again.
  fDeleted.clear();
  std::vector<TFldTabHandler *> Order, Hidden;
  for (const TLine &L : Lines) {
    Order.push_back(L.Set);
    // A set without a check box is never passed as hidden, whatever its Checked says.
    if (L.HasCheck && !L.Checked) Hidden.push_back(L.Set);
  }
  fC.SetupTabList(&Order, Hidden);
}

// ---- "Favourite Folder Set Setup"

int FavouriteSetNameError(const std::u16string &Name, TFavouriteFolderHandler *Set, TFolderSetCollection &C) {
  const std::u16string N = TrimW(Name);
  if (N.empty()) return 2861;
  for (std::int32_t i = 0; i < C.Count(); ++i) {
    TFldTabHandler *S = C.GetSet(i);
    // The set being edited is skipped by its pointer, so it may keep its own name. With a null
    // Set, every set of the collection is compared.
    if (!S || S == Set) continue;
    // A favourites set is named by its list name; its display name decorates it.
    auto *Fav = dynamic_cast<TFavouriteFolderHandler *>(S);
    if (CompareTextW(Fav ? Fav->ListName() : S->DisplayName(), N) == 0) return 2860;
  }
  return 0;
}

std::u16string FavouriteSetNameErrorText(int Error, const std::u16string &Name) {
  if (Error == 2861) return GetLngStringDef(2861, u"Please enter the name of the set");
  if (Error == 2860)
    return u"There is a folder set named \"" + TrimW(Name) + u"\" already.\r\r" +
           GetLngStringDef(2860, u"Please choose another name");
  return {};
}

// ---- "Sort Folders and Accounts"

namespace {

// An object that is neither an account nor a folder has an empty name here and a count of 0 in
// EntryCount.
std::u16string EntryName(TObject *O) {
  if (auto *U = dynamic_cast<TUser *>(O)) return U->Name();
  if (auto *F = dynamic_cast<TMailFolder *>(O)) return F->DisplayName();
  return {};
}

std::int64_t EntryCount(TObject *O, int Key) {
  if (auto *U = dynamic_cast<TUser *>(O)) return Key == 3 ? U->UnreadMsgs() : U->TotalMsgs();
  if (auto *F = dynamic_cast<TMailFolder *>(O)) return Key == 3 ? F->Unread() : F->Total();
  return 0;
}

// Folders come before accounts whatever the key. Equal counts fall back to the name, as does any
// key other than 2 and 3. The lists sorted in this file hold one type each, so the folder rule
// shows only to direct callers of CompareSortEntries.
int Ascending(TObject *A, TObject *B, int Key) {
  const bool FA = dynamic_cast<TMailFolder *>(A) != nullptr, FB = dynamic_cast<TMailFolder *>(B) != nullptr;
  if (FA != FB) return FA ? -1 : 1;
  if (Key == 2 || Key == 3) {
    const std::int64_t CA = EntryCount(A, Key), CB = EntryCount(B, Key);
    if (CA != CB) return CA < CB ? -1 : 1;
  }
  const int C = CompareTextW(EntryName(A), EntryName(B));
  return C < 0 ? -1 : (C > 0 ? 1 : 0);
}

// Sorts in place and answers whether the order changed, found by comparing with a copy taken
// before. Entries that compare equal keep their relative order.
template <class T>
bool SortEntries(std::vector<T *> &L, int Key) {
  const std::vector<T *> Before = L;
  std::stable_sort(L.begin(), L.end(), [Key](T *A, T *B) { return CompareSortEntries(A, B, Key) < 0; });
  return L != Before;
}

void SortSubfolders(TMailFolder *F, int Key, bool Recursive) {
  if (!F) return;
  // Only a folder whose list was really reordered is marked modified; the caller does the storing,
  // once, after the whole recursion.
  if (SortEntries(F->GetFolderList().Items(), Key)) F->SetModified(true);
  if (Recursive)
    for (TMailFolder *Sub : F->GetFolderList().Items()) SortSubfolders(Sub, Key, true);
}

void SortAccountFolders(TUser *U, int Key, bool Recursive) {
  if (!U || !U->Folders) return;
  SortSubfolders(U->Folders, Key, Recursive);
  U->StoreFolders();
}

// Splits the root's mixed list into accounts, folders and the rest, sorts the wanted groups and
// writes the list back in that group order. A group that is not to be sorted keeps its inner
// order, but a folder standing between two accounts still moves behind them.
void SortTopLevel(bool Accounts, bool Common, int Key, bool Recursive) {
  TUser *Root = RootUser();
  if (!Root || !Root->XList) return;
  std::vector<TUser *> Users;
  std::vector<TMailFolder *> Folders;
  std::vector<TObject *> Others;
  for (TObject *O : *Root->XList) {
    if (auto *U = dynamic_cast<TUser *>(O))
      Users.push_back(U);
    else if (auto *F = dynamic_cast<TMailFolder *>(O))
      Folders.push_back(F);
    else
      Others.push_back(O);
  }
  // Reaches inside both groups, even when only one of them is sorted at the top level.
  if (Recursive) {
    for (TUser *U : Users) SortAccountFolders(U, Key, true);
    for (TMailFolder *F : Folders) SortSubfolders(F, Key, true);
  }
  if (Accounts) SortEntries(Users, Key);
  if (Common) SortEntries(Folders, Key);
  Root->XList->clear();
  Root->XList->insert(Root->XList->end(), Users.begin(), Users.end());
  Root->XList->insert(Root->XList->end(), Folders.begin(), Folders.end());
  Root->XList->insert(Root->XList->end(), Others.begin(), Others.end());
  Root->StoreOrder();
  Root->StoreFolders();
  Root->SortUserList();
  // The hook's default is an empty function, so it can be called without a check.
  FolderSorterServices().RebuildAccountMenus();
}

// True for a folder of the root user directly at the top level, which has no owner or the root's
// own folder as owner. A common folder further down is sorted through its owner instead.
bool IsCommonTopFolder(TMailFolder *F) {
  TUser *Root = RootUser();
  return F && Root && F->User == Root && (F->Owner == nullptr || F->Owner == Root->Folders);
}

}  // namespace

int CompareSortEntries(TObject *A, TObject *B, int Key) {
  if (A == B) return 0;
  const int R = Ascending(A, B, std::abs(Key));
  // Negating the whole result reverses the tie-break by name and the folder rule as well. With key
  // -3, counts of 9, 2 and 2 put the 9 first and then the two equal ones from Z to A.
  return Key < 0 ? -R : R;
}

PL_HOOK_TABLE(TFolderSorterServices, FolderSorterServices)

void SortFoldersAndAccounts(TObject *Current, TFolderSortTarget Target, int Key, bool Recursive) {
  // At most one of these is expected to be set; when both are null, the targets that depend on
  // Current do nothing.
  auto *U = dynamic_cast<TUser *>(Current);
  auto *F = dynamic_cast<TMailFolder *>(Current);
  switch (Target) {
    case fstCurrentLevel:
      if (U || IsCommonTopFolder(F)) {
        SortTopLevel(true, true, Key, Recursive);
      } else if (F && F->Owner) {
        SortSubfolders(F->Owner, Key, Recursive);
        if (F->User) F->User->StoreFolders();
      }
      break;
    case fstSubItems:
      if (U) {
        SortAccountFolders(U, Key, Recursive);
      } else if (F) {
        SortSubfolders(F, Key, Recursive);
        if (F->User) F->User->StoreFolders();
      }
      break;
    case fstAccountFolders:
      // Common folders belong to the root user, so for them this target means the top level rather
      // than one account's folders.
      if (F && F->User == RootUser())
        SortTopLevel(true, true, Key, Recursive);
      else
        SortAccountFolders(U ? U : (F ? F->User : nullptr), Key, Recursive);
      break;
    case fstAccountsAndCommon: SortTopLevel(true, true, Key, Recursive); break;
    case fstAccountsOnly: SortTopLevel(true, false, Key, Recursive); break;
    case fstCommonOnly: SortTopLevel(false, true, Key, Recursive); break;
  }
}
