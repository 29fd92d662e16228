#pragma once
// The lines of "Add multiple addresses to Address Book": one per distinct
// address of the messages, with the book it is to go into and the groups it
// is to join; where the address is already in a book, that book and its
// groups. The rules of choosing a book, of the list's sort and of adding
// the ticked lines on OK live here, apart from the window.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TAddressBook;
class TAddressItem;
class TAddrWindowData;
class TMailFolder;

struct TMassAddEntry {
  std::u16string Name, Address;
  // The book to add to; nullptr stands for the dialog's default book.
  TAddressBook *Book = nullptr;
  // The group handles to join, "+"-joined.
  std::u16string Groups;
  // The contact that holds the address already, its book and its groups.
  TAddressItem *Existing = nullptr;
  TAddressBook *ExistingBook = nullptr;
  std::u16string ExistingGroups;
  // The first signed message that carries the address (senders only).
  bool Signed = false;
  std::int32_t SignedIdx = 0;
  std::uint32_t SignedUID = 0;
  TMailFolder *SignedFolder = nullptr;
  // The line's tick is off (kept while the list is refilled).
  bool Unticked = false;
};

// A line for the address, looked up in every open book: a contact found
// makes its book the target and its groups the groups to join.
std::unique_ptr<TMassAddEntry> MakeMassAddEntry(TAddrWindowData &Data, const std::u16string &Name,
                                                const std::u16string &Address);

// A book closed while the window was open is forgotten: the line goes to
// the default book, and an address held only there counts as new.
void ForgetClosedBooks(TMassAddEntry &E, TAddrWindowData &Data);

// The line goes to Chosen (nullptr or Default: the default book). The book
// that holds the address already brings its groups back; another clears them.
// Answers whether the line changed.
bool ChooseMassAddBook(TMassAddEntry &E, TAddressBook *Chosen, TAddressBook *Default);

// The list's columns, numbered from 1; a negative number in a sort sorts descending.
enum TMassAddColumn : int { macName = 1, macAddress = 2, macGroups = 3, macBook = 4 };
// The book's name of a line (the default book's for none).
std::u16string MassAddBookName(const TMassAddEntry &E, TAddressBook *Default);
// Sorts by the columns in order (texts without regard to case, the book
// column by the books' names); the name decides a tie when no column did.
void SortMassAddEntries(std::vector<TMassAddEntry *> &L, const std::vector<int> &SortColumns, TAddressBook *Default);

// Adds the ticked lines in order to their books (or gives the contact that
// already holds the address in its target book the line's groups). Lines
// without a target are passed over; Done hears of each line that was
// handled. At the first contact that cannot be added the run stops: the
// answer is that line, the ones before it stay added; nullptr after a
// complete run.
TMassAddEntry *AddMassAddEntries(const std::vector<TMassAddEntry *> &Ticked, TAddressBook *Default,
                                 const std::function<void(TMassAddEntry &)> &Done);
