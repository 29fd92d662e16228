#pragma once
// What the group properties dialog stores: the checks of a group's handle
// before OK, and the values it writes into a new or an edited group.

#include <cstdint>
#include <string>
#include <vector>

class TAddressBook;
class TAddressGroup;

// The values of the dialog's fields.
struct TGroupEditValues {
  std::u16string Name, Handle, Memo;
  // The templates for new messages, replies and forwards.
  std::u16string Templates[3];
  // The character set's name; empty for none (the option is then dropped).
  std::string Charset;
  // The options of the dialog's boxes (TAGroupOption bits); the others are kept.
  std::uint8_t Options = 0;
};

// The options the dialog shows: the menu, hiding, the three templates and the character set.
std::uint8_t GroupDialogOptions();

// The handle as OK stores it: trimmed, blanks made "_".
std::u16string GroupHandleOf(const std::u16string &Text);
// The message number that refuses the handle for Group of Book (nullptr
// for a new group): 492 empty, 3428 a character a handle cannot hold, 494
// another group of the book has it; 0 when it may be stored.
int CheckGroupHandle(TAddressBook &Book, const TAddressGroup *Group, const std::u16string &Handle);
// The first of Books other than Book with a group of that handle, unless
// Group already had it (ignoring case); nullptr when none need be asked about.
TAddressBook *BookSharingHandle(const std::vector<TAddressBook *> &Books, const TAddressBook &Book,
                                const TAddressGroup *Group, const std::u16string &Handle);
// Writes the values into Group, or into a new group of Book when Group is
// nullptr; answers the group (nullptr when the book takes no group).
TAddressGroup *StoreGroupEdit(TAddressBook &Book, TAddressGroup *Group, const TGroupEditValues &V);
