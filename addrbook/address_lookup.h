#pragma once
// Looking addresses up in the open books for the rest of the program: the
// entries that hold an address, in the books whose identifiers a list names.

#include <functional>
#include <string>
#include <vector>

class TAddressBook;
class TAddressGroup;
class TAddressItem;
class TAddrWindowData;

// The windows the look-ups open, given by the address book window: the
// chooser among several entries (the chosen one, nullptr when cancelled) and
// the contact's details (ReadOnly: without OK).
struct TLookupDialogs {
  std::function<TAddressItem *(const std::vector<TAddressItem *> &Entries, bool ReadOnly)> ChooseEntry;
  std::function<void(TAddressItem &Entry, bool ReadOnly)> ShowEntry;
};

// The entry whose name, handle, addresses or company holds S (every entry
// for an empty S). MR: 1 OK, 2 cancelled in the chooser, 7 several without it.
TAddressItem *ResolveName(TAddrWindowData &Data, const std::u16string &S, bool ReadOnly, bool DoDialog, int &MR,
                          const TLookupDialogs &Dialogs);
// Shows the entry of "BOOK\id", else the one of the address (by name first); 0, or 14 when none.
int ShowDetails(TAddrWindowData &Data, const std::u16string &AID, const std::u16string &AName,
                const std::u16string &AEmail, bool ReadOnly, const TLookupDialogs &Dialogs);
// The first book of the UID; with "uid@handle" also its group of that handle (none: no book).
TAddressBook *FindBook(TAddrWindowData &Data, const std::u16string &AID, TAddressGroup **Group);

// The entries of every book (or, with a list, of the books whose UID occurs
// in BookUIDList) that hold the address of Addr; the first one, or none.
// The entries found go to Found when it is given.
TAddressItem *FindAddressEx(TAddrWindowData &Data, const std::u16string &Addr, std::vector<TAddressItem *> *Found,
                            const std::u16string &BookUIDList);
