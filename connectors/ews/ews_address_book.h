#pragma once
// The address book that takes an EWS account's contact cards: the book
// "<account> [EWS]", made beside the address book profile the first time
// the account connects and found again later by the book UID the account
// keeps (value 396).

#include <cstdint>
#include <string>

class TUser;

namespace ews {

// The account's value that holds the UID of its EWS address book.
inline constexpr std::int32_t kEwsAddressBookUID = 396;

// The UID of the account's EWS book: the open book whose UID the account
// keeps, else a new book named BookName in the profile's folder, its file
// FilePattern with "%d" numbered by the first free number from 1 to 999
// (the encrypted book's extension when the store is encrypted). Empty
// without an account, an address book window or a free file name. The work
// runs on the main thread: from any other thread it is handed there with a
// blocking send whose wait is bounded (empty when it was not taken up).
// The paths are made absolute; the current directory is left alone.
std::u16string EnsureEwsAddressBook(TUser *U, const std::u16string &BookName, const std::u16string &FilePattern);

// The file pattern of the account's EWS book: "<account> [EWS]#%d.ABD" with
// the characters that would leave the folder or number the file ("/", "\",
// "%") made "_".
std::u16string EwsAddressBookPattern(const std::u16string &AccountName);

// Imports every vCard of Base64 (the base64 text of a card file) into the
// open book whose UID is BookUID, merging with the contacts it has (the
// cards' template properties are not taken); the address book window hears
// that the book changed. False when the book is not open or the text holds
// no bytes. Any thread.
bool ImportEwsVCards(const std::u16string &BookUID, const std::string &Base64);

}  // namespace ews
