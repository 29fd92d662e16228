// The address book window's daily birthday check and its greeting editors.

#include <mutex>

#include "addrbook/address_item.h"
#include "addrbook/birthdays.h"
#include "addrbook/ui/addr_window.h"
#include "foundation/date_time.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/event_sounds.h"
#include "model/folder.h"
#include "model/message_helpers.h"
#include "model/model_services.h"

// Looks through the open books for contacts whose birthday is today and asks about them one at a
// time; a Yes opens an editor through ComposeBirthdayGreeting. The result says whether the day is
// settled. It is true when nobody was found or the questions ended, and false when the time cannot
// be converted, no account was chosen or the start-up question was refused, so that a later call
// may ask again.
bool TAddrWindow::CheckBirthdays(bool Startup) {
  StartupTimingLog(std::u16string(u"[TAddrWindow.CheckBirthdays] Startup=") + (Startup ? u"True" : u"False"));
  const TFileTime now = LocalNow ? LocalNow() : UtcFileTimeToLocalFileTime(NowUtcFileTime());
  TSystemTime today;
  if (!FileTimeToSystemTime(now, today)) return false;
  std::vector<TAddressItem *> found;
  {
    std::lock_guard lock(fData.CS);
    found = FindBirthdays(fData.AddrBooks(), today.wMonth, today.wDay);
  }
  StartupTimingLog(u"[TAddrWindow.CheckBirthdays] L.Count=" + IntToStrW(static_cast<int>(found.size())));
  if (found.empty()) return true;
  TMailFolder *F = MainWindowServices().CurrentFolder();
  TUser *U = ChooseAccount(F ? F->User : nullptr, kChooseOpen | kChooseNoRoot);
  if (!U) return false;
  PlayEventSound(U, u"ConfirmBirthday");
  if (Startup && !AskYesNo(GetLngString(6512), 0)) return false;
  for (TAddressItem *I : found) {
    const int answer = AskYesNoCancel(FormatW(GetLngString(6513), {I->FullName(), I->MainEmail()}), 0);
    // Cancel breaks instead of returning false: the remaining contacts are skipped, but the day
    // counts as done.
    if (answer == IDCANCEL) break;
    if (answer == IDYES) ComposeBirthdayGreeting(*I, *U);
  }
  return true;
}

void TAddrWindow::ComposeBirthdayGreeting(TAddressItem &Contact, TUser &Account) {
  TNewMessageData D;
  D.Address = Contact.EmailAddressRFC(-1);
  D.Template = BirthdayGreetingTemplate(Account, Contact, AccountNewTemplate(Account));
  OpenNewMessage(Account, cemBirthday, D);
}
