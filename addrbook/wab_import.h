#pragma once
// Contacts and distribution lists of another program's address book file,
// read through its property interface, put into a book: every contact
// becomes a contact, every named list a group holding its members. The rows
// come from the platform's store, which this system does not have (its
// import ends at once); tests give recorded rows.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/date_time.h"

class TAddressBook;
class TAddressItem;

// A property value: a text, several texts, a number or a file time.
using TWabValue = std::variant<std::u16string, std::vector<std::u16string>, std::int32_t, TFileTime>;

// One row of a contents table: its object type (6 a contact, 8 a
// distribution list, others skipped), its properties by tag, and for a list
// the rows of its own table.
struct TWabRow {
  std::int32_t ObjectType = 6;
  std::vector<std::pair<std::uint32_t, TWabValue>> Props;
  std::vector<TWabRow> Members;
};

// The contact of a row's properties; the main address is not set here.
void WabPropsToContact(const std::vector<std::pair<std::uint32_t, TWabValue>> &Props, TAddressItem &Item);

// Reads the rows into Book; Cancelled is asked before each row. Answers the
// number of contacts added.
int ImportWabRows(const std::vector<TWabRow> &Rows, TAddressBook &Book, const std::function<bool()> &Cancelled = {});

// The rules the readers of other programs' contacts share: each piece
// between commas and line breaks of Text added as an address; a value put
// into a field, after ", " when the field holds one already (empty: nothing).
void AddAddresses(TAddressItem &Item, const std::u16string &Text);
void AppendToField(TAddressItem &Item, int Field, const std::u16string &Text);

// The rule of every import: a contact the book holds already (an equal one)
// is that contact; otherwise a copy is added (IsNew). nullptr when the book
// takes none.
TAddressItem *PutContactIntoBook(TAddressItem &Item, TAddressBook &Book, bool &IsNew);
