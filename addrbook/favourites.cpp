/*
 * Rebuilds the favourites menu when a change mark is set and answers lookups by menu index.
 * CheckMenu gathers groups and contacts book by book, sorts the two lists separately and stores
 * the groups first. Line turns an index into an entry for both getters, relying on that order and
 * on the fixed layout of a group's sub-list. Entries hold plain pointers to the books' objects,
 * and a rebuild replaces them all.
 */
#include "addrbook/favourites.h"

#include <algorithm>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "foundation/text_utils.h"

namespace {

// Sorted by text ignoring case, each text once.
void SortUnique(std::vector<TFavouritesMenu::TEntry> &L) {
  // Sorting and removal compare the same upper-case text, so equal texts lie side by side. The
  // sort is stable, so the entry added first survives and its Object is the one the menu returns.
  std::stable_sort(L.begin(), L.end(), [](const auto &A, const auto &B) {
    return UpperCaseW(A.Text) < UpperCaseW(B.Text);
  });
  L.erase(std::unique(L.begin(), L.end(),
                      [](const auto &A, const auto &B) { return UpperCaseW(A.Text) == UpperCaseW(B.Text); }),
          L.end());
}

}  // namespace

bool TFavouritesMenu::CheckMenu(const std::vector<TAddressBook *> &Books, bool &BooksModified) {
  bool modified = BooksModified;
  for (TAddressBook *B : Books) modified = B->MenuModified || modified;
  if (!modified) return false;
  BooksModified = false;
  for (TAddressBook *B : Books) B->MenuModified = false;
  fEntries.clear();
  struct TGroupEntry {
    TAddressBook *Book;
    TAddressGroup *Group;
    TEntry Entry;
  };
  std::vector<TGroupEntry> groups;
  std::vector<TEntry> contacts;
  for (TAddressBook *B : Books) {
    std::vector<TAddressItem *> favourites;
    for (int i = 0, n = B->Count(); i < n; ++i)
      if (TAddressItem *I = B->GetItem(i); I && I->HasOption(aioFavourite)) favourites.push_back(I);
    for (int g = 0, n = B->GroupCount(); g < n; ++g) {
      TAddressGroup *G = B->GetGroupIdx(g);
      if (!G || G->Count() == 0 || !G->HasOption(agoMenu)) continue;
      std::vector<TEntry> members;
      for (int m = 0, c = G->Count(); m < c; ++m) {
        TAddressItem *I = G->GetItem(m);
        if (!I || !I->HasOption(aioFavourite)) continue;
        // Removes the contact from this book's main list only, and does so even when its address
        // text is empty and it gets no line here either.
        if (G->HasOption(agoHide)) std::erase(favourites, I);
        if (std::u16string text = TrimW(I->EmailAddressRFC(-1)); !text.empty()) members.push_back({text, I, {}});
      }
      SortUnique(members);
      TEntry e{G->fName, nullptr, {}};
      e.Sub.push_back({G->EmailAddressRFC(-1), G, {}});
      if (!members.empty()) e.Sub.push_back({u"", nullptr, {}});
      e.Sub.insert(e.Sub.end(), members.begin(), members.end());
      groups.push_back({B, G, std::move(e)});
    }
    for (TAddressItem *I : favourites)
      if (std::u16string text = TrimW(I->EmailAddressRFC(-1)); !text.empty()) contacts.push_back({text, I, {}});
  }
  // Never raises: the comparisons stop at a damaged chain of parents.
  std::stable_sort(groups.begin(), groups.end(), [](const TGroupEntry &A, const TGroupEntry &B) {
    if (A.Book != B.Book) return CompareBooks(A.Book, B.Book) < 0;
    return CompareGroups(A.Group, B.Group) < 0;
  });
  SortUnique(contacts);
  for (TGroupEntry &G : groups) fEntries.push_back(std::move(G.Entry));
  fEntries.insert(fEntries.end(), contacts.begin(), contacts.end());
  return true;
}

const TFavouritesMenu::TEntry *TFavouritesMenu::Line(int Idx, bool ForObject) const {
  if (Idx < 0) return nullptr;
  if (Idx >= kFavSubListBase) {
    const std::size_t list = static_cast<std::size_t>(Idx / kFavSubListBase - 1);
    std::size_t pos = static_cast<std::size_t>(Idx % kFavSubListBase);
    if (list >= fEntries.size()) return nullptr;
    const std::vector<TEntry> &sub = fEntries[list].Sub;
    if (ForObject && pos == 1) pos = 0;
    return pos < sub.size() ? &sub[pos] : nullptr;
  }
  if (static_cast<std::size_t>(Idx) >= fEntries.size()) return nullptr;
  const TEntry &e = fEntries[static_cast<std::size_t>(Idx)];
  return e.Sub.empty() ? &e : &e.Sub.front();
}

std::u16string TFavouritesMenu::GetFavText(int Idx) const {
  const TEntry *e = Line(Idx, false);
  return e ? e->Text : std::u16string();
}

TBookEntry *TFavouritesMenu::GetFavObject(int Idx) const {
  const TEntry *e = Line(Idx, true);
  return e ? e->Object : nullptr;
}
