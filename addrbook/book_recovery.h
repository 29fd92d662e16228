#pragma once
// Recovery of contacts from a book file: every contact record the file still
// holds, deleted or not, copied into a book (the window's Deleted items), so
// that the user can pick the ones to keep.

#include <string>

class TAddressBook;

// Reads FileName (through the store's cipher when it is enciphered, else as
// it is), walks it record by record as the rebuild of a damaged book does and
// adds a copy of every contact found to Into. Answers the number of contacts
// added, or -1 when the file cannot be read or is not a book file.
int RecoverBookEntries(const std::u16string &FileName, TAddressBook &Into);
