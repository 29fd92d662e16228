/*
 * Keeps the list behind adding many addresses at once: it makes an entry per address, follows the
 * choice of book and groups, sorts the entries and finally writes them into the address books.
 * Throughout, a null Book in an entry means the default book, which the caller passes in.
 * ForgetClosedBooks has to run after a book closes and before the entries are used again, since
 * they hold plain pointers to books and contacts.
 */
#include "dialogs/mass_add_entries.h"

#include <algorithm>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/address_lookup.h"
#include "foundation/text_utils.h"

std::unique_ptr<TMassAddEntry> MakeMassAddEntry(TAddrWindowData &Data, const std::u16string &Name,
                                                const std::u16string &Address) {
  auto E = std::make_unique<TMassAddEntry>();
  E->Name = Name;
  E->Address = Address;
  if (TAddressItem *Found = FindAddressEx(Data, Address, nullptr, u"")) {
    E->Existing = Found;
    E->ExistingBook = Found->Owner();
    E->Book = E->ExistingBook;
    E->Groups = E->ExistingGroups = Found->GetIdxAttr(afield::Groups);
  }
  return E;
}

void ForgetClosedBooks(TMassAddEntry &E, TAddrWindowData &Data) {
  if (E.Book && !Data.IsOpen(E.Book)) {
    E.Book = nullptr;
    E.Groups.clear();
  }
  if (E.ExistingBook && !Data.IsOpen(E.ExistingBook)) {
    E.ExistingBook = nullptr;
    // The contact belongs to the closed book, so its pointer is dropped together with the book's.
    E.Existing = nullptr;
    E.ExistingGroups.clear();
  }
}

bool ChooseMassAddBook(TMassAddEntry &E, TAddressBook *Chosen, TAddressBook *Default) {
  // The default is stored as null, so the entry follows whichever default is passed later.
  TAddressBook *Target = Chosen == Default ? nullptr : Chosen;
  if (E.Book == Target) return false;
  E.Book = Target;
  const TAddressBook *Effective = Target ? Target : Default;
  // Groups belong to one book. Going back to the contact's own book restores the groups it had
  // there, and another book starts with none.
  E.Groups = E.ExistingBook && E.ExistingBook == Effective ? E.ExistingGroups : std::u16string();
  return true;
}

std::u16string MassAddBookName(const TMassAddEntry &E, TAddressBook *Default) {
  const TAddressBook *B = E.Book ? E.Book : Default;
  return B ? B->fName : std::u16string();
}

namespace {

int CompareColumn(const TMassAddEntry &A, const TMassAddEntry &B, int Column, TAddressBook *Default) {
  switch (Column) {
    case macName: return CompareTextW(A.Name, B.Name);
    case macAddress: return CompareTextW(A.Address, B.Address);
    case macGroups: return CompareTextW(A.Groups, B.Groups);
    case macBook: return CompareTextW(MassAddBookName(A, Default), MassAddBookName(B, Default));
    default: return 0;
  }
}

}  // namespace

void SortMassAddEntries(std::vector<TMassAddEntry *> &L, const std::vector<int> &SortColumns, TAddressBook *Default) {
  // A name column already in the list, in either direction, makes the final comparison by name
  // needless.
  const bool NameSorted = std::any_of(SortColumns.begin(), SortColumns.end(),
                                      [](int C) { return C == macName || C == -macName; });
  std::stable_sort(L.begin(), L.end(), [&](const TMassAddEntry *A, const TMassAddEntry *B) {
    for (int C : SortColumns) {
      const int R = CompareColumn(*A, *B, C < 0 ? -C : C, Default);
      // A negative column sorts downwards: with -macName, "Ann" against "Bob" gives R < 0 and so
      // false, and Bob comes first.
      if (R != 0) return C < 0 ? R > 0 : R < 0;
    }
    return !NameSorted && CompareColumn(*A, *B, macName, Default) < 0;
  });
}

// Answers the first entry that could not be added, or null when none failed. Entries before it
// stay stored, and those after it are not tried. An entry without any target book is passed over
// without calling Done.
TMassAddEntry *AddMassAddEntries(const std::vector<TMassAddEntry *> &Ticked, TAddressBook *Default,
                                 const std::function<void(TMassAddEntry &)> &Done) {
  for (TMassAddEntry *E : Ticked) {
    TAddressBook *Target = E->Book ? E->Book : Default;
    if (!Target) continue;
    if (Target == E->ExistingBook) {
      // The contact is looked up again: it may have changed while the dialog was open.
      std::vector<TAddressItem *> Hits;
      // If the address is no longer in the book, control falls through and the contact is added
      // anew.
      if (Target->FindEmail(E->Address, &Hits) && !Hits.empty()) {
        Hits.front()->SetIdxAttr(afield::Groups, E->Groups);
        Target->ItemModified(Hits.front());
        if (Done) Done(*E);
        continue;
      }
    }
    TAddressItem *Added = Target->AddAddress(E->Name, E->Address);
    if (!Added) return E;
    if (!E->Groups.empty()) {
      Added->SetIdxAttr(afield::Groups, E->Groups);
      Target->ItemModified(Added);
    }
    if (Done) Done(*E);
  }
  return nullptr;
}
