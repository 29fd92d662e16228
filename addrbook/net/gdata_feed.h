#pragma once
// The Atom feeds of the contacts service's older GData interface: the group
// and contact feeds read into a book, with what the book does not map kept as
// XML text. The feed is read without a DTD and without entities.

#include <functional>
#include <string>

#include "foundation/date_time.h"

class TAddressBook;
class TAddressGroup;
class TAddressItem;

// The cloud handle of contacts read from this service.
inline constexpr const char16_t *kGDataCloudHandle = u"google";

// "2027-01-02T03:04:05.000Z" or with "+hh:mm"/"-hh:mm": the UTC time; false
// for anything else.
bool ReadGDataTime(const std::string &Text, TDateTime &Utc);

// Reads a contact feed into Book: a contact the book does not hold (by the
// entry id among the book's contacts of this service) is added; a held one
// takes the entry's data only when the entry was updated later. Either way
// a changed contact joins the entry's groups. A time stamp that does not
// read takes NowUtc. False when the text is not a feed.
bool GDataParseContacts(const std::string &Feed, TAddressBook &Book, TDateTime NowUtc);

// Reads a group feed into Book: each entry's title, content and id.
bool GDataParseGroups(const std::string &Feed, TAddressBook &Book, TDateTime NowUtc);

// The batch inserts the export posts. Every value is written as escaped
// character data, so that any text keeps the batch well-formed; a wrapper
// with nothing inside is left out.
//
// The group's title in a batch: the names of its ancestors from the top and
// its own, joined by "/".
std::u16string GDataGroupPath(TAddressGroup &Group);
std::string GDataGroupEntry(TAddressGroup &Group, int BatchId);
// The contact's fields and the ids of its groups that came from the service;
// its entry id, title and kept XML are not written.
std::string GDataContactEntry(TAddressItem &Item, int BatchId);
// The batch feeds holding the entries, every one an insert.
std::string GDataGroupFeed(const std::string &Entries);
std::string GDataContactFeed(const std::string &Entries);

// One status entry of a batch reply: the entry's new id, the batch id it
// answers, the status code and the photo link.
struct TGDataStatus {
  std::string Id, BatchId, Code, PhotoLink;
};
// Calls Each for every status entry of the reply until it answers false;
// false when the text is not a feed.
bool GDataParseStatus(const std::string &Reply, const std::function<bool(const TGDataStatus &)> &Each);
