#pragma once
// Messages made from an account's quick template for contacts of the address
// book: the templates the window may use, the contacts of a mass mailing
// with duplicate addresses skipped, and the run that makes one message per
// contact into the account's Outbox.

#include <string>
#include <vector>

#include "model/auto_makers.h"

class TAddressItem;
class TQTemplate;
class TUser;

// The quick templates for new messages that the address book window offers:
// every one of Chosen (the account a request of the window goes to), every
// one of Current (the main window's account) when that is another one, and
// the common ones of every other account of the account list.
std::vector<TQTemplate *> CollectNewMessageTemplates(TUser *Chosen, TUser *Current);

// The templates the mass-mailing dialog offers for the account U: its own
// templates for new messages, then the common ones of every other account.
std::vector<TQTemplate *> AccountNewMessageTemplates(TUser *U);

// The key a contact is told apart by in a mass mailing: its main address, trimmed and upper-cased.
std::u16string MassMailingKey(const TAddressItem &Item);

// The contacts of L with one per key, in key order: of two with one key the
// one with the longer display name, the first on equal length. Null entries
// are dropped.
std::vector<TAddressItem *> SkipDuplicateRecipients(const std::vector<TAddressItem *> &L);

// The recipient of a contact's message: its display name and main address,
// with control characters removed; empty when the main address is empty or
// would name more than one mailbox.
std::u16string MassMailingRecipient(TAddressItem &Item);

struct TMassMailingResult {
  int Made = 0;                   // messages stored
  bool Failed = false;            // the run stopped at a contact
  std::u16string FailedRecipient;  // that contact's recipient
};

// One message per contact from Template for account U, each stored in U's
// Outbox: queued for sending (amaQueue), parked as a draft (amaDraft) or
// opened in the editor once stored (amaEdit). A message that cannot be made
// or stored stops the run; the messages made before it stay.
TMassMailingResult MakeMassMailing(TUser &U, const std::u16string &Template, TMsgAutoMakerAction Action,
                                   const std::vector<TAddressItem *> &Recipients);
