/*
 * Finds the contacts born on a given day and chooses the text to greet one of them with. The two
 * public functions share no state; a contact found by the first can be handed to the second. That
 * one tries its sources in turn and returns the first that applies.
 */
#include "addrbook/birthdays.h"

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "foundation/date_time.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "foundation/text_utils.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "model/template_stores.h"

std::vector<TAddressItem *> FindBirthdays(const std::vector<TAddressBook *> &Books, int Month, int Day) {
  std::vector<TAddressItem *> found;
  for (TAddressBook *B : Books) {
    if (!B || B->IsLdap() || IsCABook(*B)) continue;
    // The count is taken once per book, so the book must not lose or gain contacts during the
    // walk.
    for (int i = 0, n = B->Count(); i < n; ++i) {
      TAddressItem *I = B->GetItem(i);
      if (!I) continue;
      TSystemTime born;
      try {
        if (!I->GetBirthday(born)) continue;
      } catch (const std::exception &e) {
        // A birthday that does not read is the contact's own; the others are still looked at.
        WriteExLog(u"AddrBook", u"Birthday", &e);
        continue;
      }
      if (born.wMonth == Month && born.wDay == Day) found.push_back(I);
    }
  }
  return found;
}

namespace {

// U's own quick template of that handle (any case); the other accounts' are not looked at.
TQTemplate *OwnTemplate(TUser &U, const std::u16string &Handle) {
  TStringList *L = AccountFiles(U).QTemplates.get();
  if (!L) return nullptr;
  for (int i = 0; i < L->GetCount(); ++i)
    if (auto *T = dynamic_cast<TQTemplate *>(L->GetObject(i)); T && CompareTextW(T->Handle(), Handle) == 0) return T;
  return nullptr;
}

}  // namespace

std::u16string BirthdayGreetingTemplate(TUser &Account, TAddressItem &Contact, const std::u16string &AccountTemplate) {
  if (TQTemplate *T = OwnTemplate(Account, kBirthdayTemplateHandle)) return T->Template();
  // Account may turn up here again, harmlessly: had it the template, the line above would have
  // returned.
  for (TUser *U : UsersList())
    if (U)
      if (TQTemplate *T = OwnTemplate(*U, kBirthdayTemplateHandle); T && T->Common()) return T->Template();
  // Option and text are both needed: a contact with the option set but an empty template falls
  // through to AccountTemplate.
  if (Contact.HasOption(aio_Template) && !Contact.NewTemplateW().empty()) return Contact.NewTemplateW();
  return AccountTemplate;
}
