/*
 * Picks the address books due for a synchronisation and starts them. CheckBookSync collects the
 * account's addresses, has BooksDueForSync choose under the Data.CS lock, then calls SyncBookNow
 * once that lock is released. With no SyncBookNow set nothing starts, though a start-up pass has
 * still planned the next runs.
 */
#include "addrbook/book_sync_triggers.h"

#include <mutex>

#include "addrbook/addr_window_data.h"
#include "model/account_settings.h"
#include "foundation/text_utils.h"
#include "model/account.h"

namespace {

bool SameAddress(const std::u16string &A, const std::u16string &B) {
  const std::u16string a = LowerCaseW(TrimW(A));
  // Two blank addresses do not match, so a book without a service account follows no mail check.
  return !a.empty() && a == LowerCaseW(TrimW(B));
}

bool DueOnMailCheck(const TAddressBook &B, const TMailCheckAddresses *Account) {
  // A CardDAV server book has no account of a mail service to follow.
  if (!Account || B.fSyncFrequency != addrbook::sfAsMailArrive) return false;
  if (B.fBookType != abhGoogleContacts && B.fBookType != abhiCloudContacts) return false;
  return SameAddress(Account->From, B.fAuthUserID) || SameAddress(Account->ReplyTo, B.fAuthUserID);
}

}  // namespace

std::vector<TAddressBook *> BooksDueForSync(const std::vector<TAddressBook *> &Books, TAddressBookSyncType Type,
                                            const TMailCheckAddresses *Account, TDateTime Now) {
  std::vector<TAddressBook *> due;
  for (TAddressBook *B : Books) {
    if (!B || !B->CanSync()) continue;
    bool run = false;
    switch (Type) {
      case bstStartup:
        B->CalcNextSync(0);
        run = B->fSyncFrequency == addrbook::sfWhenProgramStarting;
        break;
      case bstMailCheck: run = DueOnMailCheck(*B, Account); break;
      // A next run of 0 counts as no plan; a run planned for exactly Now is due.
      case bstPeriodical: run = B->NextSync() > 0 && B->NextSync() <= Now; break;
    }
    if (run) due.push_back(B);
  }
  return due;
}

void CheckBookSync(TAddrWindowData &Data, TAddressBookSyncType Type, TUser *Account, TDateTime Now) {
  TMailCheckAddresses addresses;
  if (Account) {
    TAccountSettings s(*Account);
    addresses.From = s.GetFromAddr();
    addresses.ReplyTo = s.GetReplyAddr();
  }
  std::vector<TAddressBook *> due;
  {
    std::lock_guard lock(Data.CS);
    due = BooksDueForSync(Data.AddrBooks(), Type, Account ? &addresses : nullptr, Now);
  }
  if (!Data.SyncBookNow) return;
  // The list was made under a lock since released, so a book is started only if it is still open.
  for (TAddressBook *B : due)
    if (Data.IsOpen(B)) Data.SyncBookNow(*B);
}
