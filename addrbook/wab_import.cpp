/*
 * Walks the rows of an address book table and puts its contacts into a TAddressBook, turning named
 * lists into groups. ReadTable handles one table and calls itself for the members of a list, with
 * the list's name as the group to join. Each contact row is first turned into a temporary item by
 * WabPropsToContact, then gets its main address and name, and last goes through
 * PutContactIntoBook, which finds an equal contact or adds one. The count of added contacts is
 * shared by all levels.
 */
#include "addrbook/wab_import.h"

#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"

namespace {

constexpr std::uint32_t kObjectType = 0x0FFE0003, kDisplayName = 0x3001001F, kEmail = 0x3003001F,
                        kEmails = 0x3A56101F, kDefaultIndex = 0x3A550003, kBirthday = 0x3A420040,
                        kGender = 0x3A4D0002;

// Text properties and the field each goes to.
constexpr std::pair<std::uint32_t, int> kTextFields[] = {
    {0x3004001F, 22}, {0x3A05001F, 28}, {0x3A06001F, afield::FirstName}, {0x3A11001F, afield::LastName},
    {0x3A44001F, afield::MiddleName}, {0x3A45001F, 27}, {0x3A08001F, 18}, {0x3A1B001F, 18}, {0x3A2D001F, 18},
    {0x3A2E001F, 18}, {0x3A57001F, 18}, {0x3A09001F, 5}, {0x3A2F001F, 5}, {0x3A16001F, 9}, {0x3A17001F, 15},
    {0x3A18001F, 16}, {0x3A19001F, 17}, {0x3A1C001F, 7}, {0x3A21001F, 20}, {0x3A24001F, 19}, {0x3A25001F, 6},
    {0x3A4C001F, 21}, {0x3A51001F, 21}, {0x3A50001F, 8}, {0x3A59001F, 1}, {0x3A5A001F, 4}, {0x3A5B001F, 3},
    {0x3A5C001F, 2}, {0x3A5D001F, 0},
};

// Answers the first value with that tag, or nullptr. The pointer leads into Props and is good only
// while Props is unchanged.
const TWabValue *Find(const std::vector<std::pair<std::uint32_t, TWabValue>> &Props, std::uint32_t Tag) {
  for (const auto &[tag, value] : Props)
    if (tag == Tag) return &value;
  return nullptr;
}

// A missing property and one of another type both give an empty text, so callers need only one
// test.
std::u16string TextOf(const std::vector<std::pair<std::uint32_t, TWabValue>> &Props, std::uint32_t Tag) {
  const TWabValue *v = Find(Props, Tag);
  return v && std::holds_alternative<std::u16string>(*v) ? std::get<std::u16string>(*v) : std::u16string();
}

// An empty GroupName means the top level, where contacts join no group. Added is only ever
// increased, so nested calls add to the same total.
void ReadTable(const std::vector<TWabRow> &Rows, TAddressBook &Book, const std::u16string &GroupName,
               const std::function<bool()> &Cancelled, int &Added) {
  // Looked up or created at the first member the book takes, so a list without such a member
  // leaves no empty group behind.
  TAddressGroup *group = nullptr;
  for (const TWabRow &row : Rows) {
    // Leaves this table only. The calling level asks again before its next row, so Cancelled must
    // keep answering true once it has done so.
    if (Cancelled && Cancelled()) return;
    if (row.ObjectType != 6 && row.ObjectType != 8) continue;
    const TWabValue *type = Find(row.Props, kObjectType);
    // The row's own type property wins over ObjectType, which counts only when the property is
    // missing or not a number: a row of type 6 whose property says 8 is read as a list.
    const bool list = type && std::holds_alternative<std::int32_t>(*type) ? std::get<std::int32_t>(*type) == 8
                                                                            : row.ObjectType == 8;
    if (list) {
      // A list is a group of its members, never a contact; one without a name is skipped whole.
      const std::u16string name = TextOf(row.Props, kDisplayName);
      // Members of a list inside a list join the inner group only, since the inner name replaces
      // GroupName.
      if (!name.empty()) ReadTable(row.Members, Book, name, Cancelled, Added);
      continue;
    }
    TAddressItem item;
    WabPropsToContact(row.Props, item);
    if (const TWabValue *index = Find(row.Props, kDefaultIndex);
        index && std::holds_alternative<std::int32_t>(*index)) {
      const std::int32_t i = std::get<std::int32_t>(*index);
      // The index counts from 0 over the addresses WabPropsToContact has just added, so it can't
      // be applied earlier. With three addresses 1 and 2 are taken; 0, negative numbers and 3 or
      // more change nothing.
      if (i > 0 && i < item.EmailCount()) item.SetMainEmailIndex(i);
    }
    if (const std::u16string name = TextOf(row.Props, kDisplayName); !name.empty()) item.SetName(name);
    // In a list a contact the book held already joins the group.
    bool isNew = false;
    // The item must be complete by now, because it is compared with the contacts in the book. The
    // group gets the book's contact, not this local item.
    TAddressItem *member = PutContactIntoBook(item, Book, isNew);
    Added += isNew;
    if (!member || GroupName.empty()) continue;
    // The list's name serves as handle and as name, so a second list of that name, or a repeated
    // import, fills the same group.
    if (!group) group = Book.GroupByHandle(GroupName);
    if (!group) group = Book.AddGroup(GroupName, GroupName);
    if (group) group->AddItem(member);
  }
}

}  // namespace

void AddAddresses(TAddressItem &Item, const std::u16string &Text) {
  std::u16string piece;
  // The added comma closes the last piece. Pieces are handed on untrimmed, empty ones included:
  // "a\r\nb" gives "a", "" and "b".
  for (char16_t c : Text + u",") {
    if (c == u',' || c == u'\r' || c == u'\n') {
      Item.AddEmail(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
}

void AppendToField(TAddressItem &Item, int Field, const std::u16string &Text) {
  // Without this an empty text would leave a dangling ", " behind a value already there.
  if (Text.empty()) return;
  const std::u16string had = Item.GetIdxAttr(Field);
  Item.SetIdxAttr(Field, had.empty() ? Text : had + u", " + Text);
}

TAddressItem *PutContactIntoBook(TAddressItem &Item, TAddressBook &Book, bool &IsNew) {
  IsNew = false;
  // Compares with each contact in turn, so the time grows with the size of the book. A match is
  // answered as it stands; nothing from Item is merged into it.
  for (int i = 0; i < Book.Count(); ++i)
    if (Book.GetItem(i)->Equal(Item)) return Book.GetItem(i);
  TAddressItem *added = Book.Add(&Item);
  IsNew = added != nullptr;
  return added;
}

// Addresses are added in the order of Props, which is the order the default index refers to. The
// display name matches no branch and no table entry, so it is left to ReadTable.
void WabPropsToContact(const std::vector<std::pair<std::uint32_t, TWabValue>> &Props, TAddressItem &Item) {
  for (const auto &[tag, value] : Props) {
    if (tag == kEmail && std::holds_alternative<std::u16string>(value)) {
      AddAddresses(Item, std::get<std::u16string>(value));
    } else if (tag == kEmails && std::holds_alternative<std::vector<std::u16string>>(value)) {
      for (const std::u16string &t : std::get<std::vector<std::u16string>>(value)) AddAddresses(Item, t);
    } else if (tag == kBirthday && std::holds_alternative<TFileTime>(value)) {
      TSystemTime t;
      // A file time that can't be converted leaves the birthday unset.
      if (FileTimeToSystemTime(std::get<TFileTime>(value), t)) Item.SetBirthday(t);
    } else if (tag == kGender && std::holds_alternative<std::int32_t>(value)) {
      const std::int32_t g = std::get<std::int32_t>(value);
      // Other numbers leave the sex as it was.
      if (g == 1) Item.SetSex(sexFemale);
      else if (g == 2) Item.SetSex(sexMale);
    } else if (std::holds_alternative<std::u16string>(value)) {
      const std::u16string &text = std::get<std::u16string>(value);
      // Several properties of one field are joined in the order met.
      for (const auto &[t, field] : kTextFields)
        if (t == tag) AppendToField(Item, field, text);
    }
  }
}

// The count also holds after a cancelled import: contacts added before the stop stay in the book
// and are counted.
int ImportWabRows(const std::vector<TWabRow> &Rows, TAddressBook &Book, const std::function<bool()> &Cancelled) {
  int added = 0;
  ReadTable(Rows, Book, u"", Cancelled, added);
  return added;
}
