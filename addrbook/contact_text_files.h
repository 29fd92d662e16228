#pragma once
// Contacts in the plain-text files of the address book window's import and
// export besides delimited text: the INI tree (written and read back), a
// list of addresses, Eudora nickname files and Pegasus tag files. Every
// reader takes the file's bytes, adds to a book and lists the book's copies
// of what it added (a contact may be listed twice); nothing in a file names
// a path that is opened.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TAddressBook;
class TAddressGroup;
class TAddressItem;
struct TMailAddress;

// Lines and values longer than this are cut off; sections nest at most this deep.
inline constexpr std::size_t kTextFileMaxLine = 64u * 1024u;
inline constexpr int kIniMaxDepth = 32;

// The INI file of Items: one "Address Book" section with a sub-section per
// contact, each with its name, nickname, addresses, memo, address and phone
// keys. With Book (the whole book exported), the contacts not hidden and
// then each group with its members as a folder of sub-sections.
std::string IniBookText(const std::vector<TAddressItem *> &Items, TAddressBook *Book);
// The tree of an INI file written that way (the root is the "Address Book" section).
std::unique_ptr<TMailAddress> ReadIniBook(std::string_view Text);

// One line per contact: its name and address in the form of a message header, CR LF after each.
std::string AddressListText(const std::vector<TAddressItem *> &Items);
// Each line an address (with a name or not): a contact of the book with that
// address and name is taken, else one is added; the part before "@" names
// an address given alone.
void ImportAddressList(std::string_view Text, TAddressBook &Book, std::vector<TAddressItem *> &Imported);

// The nicknames of an Eudora file: "alias" lines give the addresses and
// "note" lines the name, phone, fax, address and notes; a nickname without
// an address is left out.
void ImportEudora(std::string_view Text, TAddressBook &Book, std::vector<TAddressItem *> &Imported);

// The records of a Pegasus tag file, each ended by a line "--" (a last
// record without it is left out).
void ImportPegasus(std::string_view Text, TAddressBook &Book, std::vector<TAddressItem *> &Imported);
