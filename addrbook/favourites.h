#pragma once
// The favourites menu of the address books: first one entry per group
// marked for the menu (its own address, a separator and its favourite
// members), then the favourite contacts that no hiding menu group already
// lists, each by its address. Menu indexes of 1,000,000 and more name an
// entry of a group's sub-list: (index / 1,000,000 - 1) the group's entry,
// index % 1,000,000 the line in it.

#include <string>
#include <vector>

// Menu indexes of a group's sub-list start at (its entry's index + 1) times this.
inline constexpr int kFavSubListBase = 1000000;

class TAddressBook;
class TBookEntry;

class TFavouritesMenu {
public:
  struct TEntry {
    std::u16string Text;
    TBookEntry *Object = nullptr;
    // A group's lines: its own address, the separator (when it has favourite members), the members.
    std::vector<TEntry> Sub;
  };

  // Builds the menu anew when the list of books changed (BooksModified) or
  // a book's menu did; both marks are cleared. True when it was built.
  bool CheckMenu(const std::vector<TAddressBook *> &Books, bool &BooksModified);
  const std::vector<TEntry> &Entries() const { return fEntries; }
  // The text and the object of a menu index; empty and nullptr when it names nothing.
  std::u16string GetFavText(int Idx) const;
  TBookEntry *GetFavObject(int Idx) const;

private:
  const TEntry *Line(int Idx, bool ForObject) const;
  std::vector<TEntry> fEntries;
};
