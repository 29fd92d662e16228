#pragma once
// The card of a contact as the address viewer shows it: an HTML table with
// the display name (beside the photo "0.JPG" when there is one, else across
// both columns) and one row per non-empty value (name, handle, birthday, job,
// addresses, phones, e-mail addresses, web pages, notes). Every text is
// escaped, so nothing of a contact becomes markup; line breaks inside a
// value show as spaces, except the lines of a street, which stay lines.

#include <functional>
#include <string>
#include <vector>

#include "foundation/date_time.h"

class TAddressItem;

// The source of the photo in the card's HTML.
inline constexpr char16_t kCardPhotoSource[] = u"0.JPG";

// The card of the contact; Birthday gives the text of a birthday (the long
// date of the interface language by default).
std::string ContactCardHtml(TAddressItem &E, bool WithPhoto,
                            const std::function<std::u16string(const TSystemTime &)> &Birthday = {});

// The entries the viewer offers for a list of addresses (a header's text):
// "Name <address>", the name alone or the address alone; empty ones skipped.
std::vector<std::u16string> AddressViewerEntries(const std::u16string &Addresses);
