#pragma once
// Contacts as vCard text, versions 2.1 and 3.0. The reader is tolerant of
// 2.1 habits (bare parameter words, quoted-printable and base64 values,
// continuation lines, a CHARSET per value) and of 3.0 escapes; each card
// becomes a contact. The writer makes one card per contact, with the
// program's own X- properties for templates, the preferred character set and
// the gender; 2.1 cards carry 8-bit values as quoted-printable UTF-8, 3.0
// cards write them plain with ",", ";", "\" and line breaks escaped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/streams.h"
#include "model/model_services.h"

class TAddressBook;
class TAddressGroup;
class TAddressItem;

// A value longer than this is not kept: its card is skipped and logged.
inline constexpr std::size_t kVCardMaxValueSize = 16u * 1024u * 1024u;

struct TVCardReadOptions {
  // Cards from a message: the template properties are not taken, since their
  // macros would run with the user's rights when the user writes to the contact.
  bool NoTemplates = false;
  // Stops at the first card without END (the contact editor's file reading);
  // otherwise such a card is skipped and reading goes on.
  bool StopAtInvalid = false;
};

// The contacts of every complete card of Text, in order (the caller owns
// them). Version receives the VERSION text of the last card read.
std::vector<std::unique_ptr<TAddressItem>> ReadVCards(std::string_view Text, const TVCardReadOptions &Options = {},
                                                      std::string *Version = nullptr);

// Reads every card of In (from its position) and merges it into Book: a
// contact with the same main address and display name is updated when the
// card is newer, any other is added. Cards with neither an address nor a
// name are dropped. The contacts added or matched go to Items when given.
void ImportVCards(TStream &In, TAddressBook &Book, std::vector<TAddressItem *> *Items = nullptr,
                  const TVCardReadOptions &Options = {});

// One contact as a card. Budget: the most bytes the card may take; lines
// that do not fit are left out (a photo only whole), "END:VCARD" always ends it.
std::string VCardText(TAddressItem &Item, bool Version30, std::size_t Budget = SIZE_MAX);

// A group as a card: its name (FN), handle (UID), own templates and
// character set, comment (NOTE), the whole card of each member in group
// order, and its time stamp. Readers take it for one contact and skip the
// member cards inside.
std::string GroupVCardText(TAddressGroup &Group, bool Version30);
// Every contact of Items as a card, one after another, then every group of Groups.
void SaveVCards(TStream &Out, const std::vector<TAddressItem *> &Items, bool Version30,
                const std::vector<TAddressGroup *> &Groups = {});

// What the QR code window shows of a contact: its 3.0 card within 1,000
// bytes, its names, the home phone and mobile number (", " between them),
// the company and the home page.
TQrContact QrContactOf(TAddressItem &Item);

// Fills the URL containers' services: "pladdr:" links and e-mail addresses
// open as the 3.0 card of their entry in the open books (a start-up step).
void InstallVCardURLServices();
