#pragma once
// When synchronised books (Google contacts, CardDAV server, iCloud contacts)
// run: once at program start, after a mail check of the book's account,
// periodically by their frequency, each through the window data's
// SyncBookNow. Main thread.

#include <string>
#include <vector>

#include "addrbook/address_book.h"

class TAddrWindowData;
class TUser;

enum TAddressBookSyncType { bstStartup, bstMailCheck, bstPeriodical };

// The addresses of the account whose mail check ended.
struct TMailCheckAddresses {
  std::u16string From, ReplyTo;
};

// The books that synchronise now, in the order given. At start-up every book
// that can sync plans its next run from its clock first, so a periodic book
// does not run at start. Account is used by bstMailCheck only (none: nothing
// runs on a mail check).
std::vector<TAddressBook *> BooksDueForSync(const std::vector<TAddressBook *> &Books, TAddressBookSyncType Type,
                                            const TMailCheckAddresses *Account, TDateTime Now);

// Starts the due books of the open books through Data.SyncBookNow.
void CheckBookSync(TAddrWindowData &Data, TAddressBookSyncType Type, TUser *Account, TDateTime Now);
