/*
 * Gathers the quick templates offered for new messages and turns a list of contacts into stored
 * messages. The template lists come from one filter run first over the accounts asked for and then
 * over the others, so an account's own templates precede the common ones. For a mailing,
 * SkipDuplicateRecipients thins a list by main address, and MakeMassMailing makes the messages one
 * by one, with MassMailingRecipient deciding whether a contact can be written to.
 */
#include "addrbook/mass_mailing.h"

#include <algorithm>
#include <map>

#include "addrbook/address_item.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/accounts_list.h"
#include "model/message_maker.h"
#include "model/model_startup.h"
#include "model/template_stores.h"

namespace {

// Appends to Out and leaves alone what is there: a template already listed keeps its place. A null
// account or one without a template list adds nothing, so callers need not check first.
void AddNewMessageTemplates(TUser *U, bool CommonOnly, std::vector<TQTemplate *> &Out) {
  if (!U) return;
  TStringList *list = AccountFiles(*U).QTemplates.get();
  if (!list) return;
  for (int i = 0; i < list->GetCount(); ++i) {
    auto *t = dynamic_cast<TQTemplate *>(list->GetObject(i));
    if (t && t->ForNew() && (!CommonOnly || t->Common()) &&
        std::find(Out.begin(), Out.end(), t) == Out.end())
      Out.push_back(t);
  }
}

}  // namespace

std::vector<TQTemplate *> CollectNewMessageTemplates(TUser *Chosen, TUser *Current) {
  std::vector<TQTemplate *> out;
  AddNewMessageTemplates(Chosen, false, out);
  if (Current != Chosen) AddNewMessageTemplates(Current, false, out);
  for (TUser *U : UsersList())
    if (U != Chosen && U != Current) AddNewMessageTemplates(U, true, out);
  return out;
}

std::vector<TQTemplate *> AccountNewMessageTemplates(TUser *U) {
  std::vector<TQTemplate *> out;
  AddNewMessageTemplates(U, false, out);
  for (TUser *Other : UsersList())
    if (Other != U) AddNewMessageTemplates(Other, true, out);
  return out;
}

std::u16string MassMailingKey(const TAddressItem &Item) { return UpperCaseW(TrimW(Item.MainEmail())); }

std::vector<TAddressItem *> SkipDuplicateRecipients(const std::vector<TAddressItem *> &L) {
  std::map<std::u16string, TAddressItem *> kept;
  for (TAddressItem *I : L) {
    if (!I) continue;
    auto [it, added] = kept.emplace(MassMailingKey(*I), I);
    // Only the contact is swapped, not the key, so the place in the order stays. Contacts without
    // an address share the empty key and shrink to one, which MakeMassMailing skips.
    if (!added && I->Name().size() > it->second->Name().size()) it->second = I;
  }
  std::vector<TAddressItem *> out;
  out.reserve(kept.size());
  for (auto &[key, I] : kept) out.push_back(I);
  return out;
}

std::u16string MassMailingRecipient(TAddressItem &Item) {
  const std::u16string addr = TrimW(Item.MainEmail());
  // One mailbox only: an address that would read as a list or a second
  // address part is not sent to at all.
  if (addr.empty() || addr.find_first_of(u",;<>\" \t") != std::u16string::npos) return {};
  std::u16string r;
  // Line breaks in a display name vanish here, which keeps the recipient on one line.
  for (char16_t c : Item.EmailAddressRFC(-1))
    if (c >= 0x20 && c != 0x7F) r += c;
  return r;
}

TMassMailingResult MakeMassMailing(TUser &U, const std::u16string &Template, TMsgAutoMakerAction Action,
                                   const std::vector<TAddressItem *> &Recipients) {
  TMassMailingResult R;
  for (TAddressItem *I : Recipients) {
    if (!I) continue;
    const std::u16string rcpt = MassMailingRecipient(*I);
    // A skipped contact counts neither as made nor as failed.
    if (rcpt.empty()) continue;
    // Stays false when the maker throws, so an exception and a message that was not stored end the
    // run the same way.
    bool stored = false;
    try {
      TMsgAutoMaker maker(std::make_unique<TMsgMakerEmptySource>(&U, nullptr));
      maker.SetUser(&U);
      maker.SetOutputFolder(U.Outbox);
      maker.SetTemplate(Template);
      maker.SetAfterMake(Action);
      maker.SetRecipient(rcpt);
      maker.MainAction();
      stored = maker.StoreResult().Stored();
    } catch (const std::exception &e) {
      WriteExLog(u"MassMail", u"1", &e);
    }
    if (!stored) {
      R.Failed = true;
      R.FailedRecipient = rcpt;
      return R;
    }
    ++R.Made;
  }
  return R;
}
