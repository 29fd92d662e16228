#pragma once
// Adding the addresses of messages to the books and deleting them again, as
// the filters, the message list and the editor ask it: the books and groups
// an address goes to, the silent add that reuses an entry of the same name
// and address and joins the named groups, and the delete that takes the
// address from every book, the default book or only its groups. They run on
// any thread under the window's lock; the grid hears of its rows through
// posted messages. Names and addresses from messages are stored without
// control characters.

#include <cstdint>
#include <string>
#include <vector>

class TAddressBook;
class TAddressGroup;
class TAddressItem;
class TAddrWindowData;
class TUser;

enum TAddressDelMethod : std::uint8_t { dmFromAll, dmFromDefault, dmFromGroup, dmFromGroupCompletely };

// The text with CR, LF, NUL and every other control character as a blank;
// a "mailto:" text gives only its address (without the query).
std::u16string CleanMessageAddress(const std::u16string &Text);

// The books and groups for an address: the given book, else the books of
// the named groups ("+"-joined handles), else the account's default book,
// else the window's. Name falls back to the part of Mail before the "@".
void FindTargetList(TAddrWindowData &Data, TUser *AUser, const std::u16string &AAddress,
                    const std::u16string &AGroups, TAddressBook *ABook, std::vector<TAddressGroup *> &GroupList,
                    std::vector<TAddressBook *> &BookList, std::u16string &Name, std::u16string &Mail);

// Adds the address to its target books and groups; the entry of the first
// book (found by name and address, else new), or none. Log gets a line per
// new entry and per entry that joined groups.
TAddressItem *AddAddressEx(TAddrWindowData &Data, TUser *AUser, const std::u16string &AAddress,
                           const std::u16string &Groups, TAddressBook *ABook, std::vector<std::u16string> *Log,
                           bool AShowChange = true);

// Takes the address out of its books or groups by the method; the number of entries that held it.
int DeleteAddress(TAddrWindowData &Data, TUser *AUser, const std::u16string &AAddress, const std::u16string &Groups,
                  TAddressBook *ABook, TAddressDelMethod AMethod);
