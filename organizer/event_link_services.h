#pragma once
// What the event editor's persons list uses of the address book: the picker
// that chooses contacts and groups, the contact editor on an entry the book
// finds by its link or address, and the vCard editor on a card file. The
// address book windows fill the table; until then nobody is picked and every
// person is edited as a card. EditPersonLink is the editor's Edit of a row.

#include <functional>
#include <string>

struct TEventLinkServices {
  // The chosen contacts' and groups' link URLs, one a line; empty when none.
  std::function<std::u16string()> PickPersons = [] { return std::u16string(); };
  // The address book's entry of an address-book link (found by the link,
  // else by its address) edited in "Edit Address Entry": Found tells whether
  // there was one; the result is its new link, empty when cancelled.
  std::function<std::u16string(const std::u16string &Link, bool &Found)> EditBookEntry =
      [](const std::u16string &, bool &Found) {
        Found = false;
        return std::u16string();
      };
  // The vCard editor on a card file; true when the user confirmed (the file then holds the card).
  std::function<bool(const std::u16string &FileName)> EditVCardFile = [](const std::u16string &) { return false; };
};
TEventLinkServices &EventLinkServices();

// Edits a person's link: the address book's entry when it has one, else the
// link's own card (or one made from its name and address) in a temporary
// file that is deleted whatever happens. The new link, or empty when
// nothing changed.
std::u16string EditPersonLink(const std::u16string &Link);
