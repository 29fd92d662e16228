#pragma once
// Contacts as the vCard 3.0 cards of CardDAV servers: a parsed card (a
// TVObject block) read into a contact, and a contact written as a card. The
// card the server last sent, kept with the contact, is the start of writing:
// properties the program does not know go back unchanged, and only the
// identity, delivery, communication and organisation properties the program
// owns are replaced, added or removed.

#include <cstdint>
#include <functional>
#include <string>

class TAddressItem;
class TVObject;

// Fills Item from the card: names, handle, photo and gender; addresses, time
// zone and position; phones, e-mail addresses, languages and messaging
// addresses; title, role, company, UID, revision and note.
void ReadCardDAVContact(const TVObject &Card, TAddressItem &Item);

struct TCardDAVWriteOptions {
  // The numbers below the bounds 2,147,483,647, 1,000,000, 65,536 and
  // 100,000,000 of a new UID (the system's random numbers when none is given).
  std::function<std::uint32_t(std::uint32_t Bound)> Random;
};

// The contact's UID (field 65). A contact without one takes the UID of its
// stored card, or gets a new one ("%8.8x-%6.6d-%4.4x-%8.8d"), made once: it
// is kept with the contact, whose time stamp stays as it was.
std::u16string CardDAVContactUID(TAddressItem &Item, const TCardDAVWriteOptions &Options = {});

// Changes the card's properties that the contact's fields own to those
// fields. Every card carries a UID: the card's own, else the contact's.
void StoreCardDAVContact(TVObject &Card, TAddressItem &Item, const TCardDAVWriteOptions &Options = {});

// The contact as a 3.0 card, starting from its stored card when it has one.
// Long lines are folded at 70 bytes, never inside a character.
std::string CardDAVText(TAddressItem &Item, const TCardDAVWriteOptions &Options = {});
