/*
 * Builds rows by hand and imports them into a fresh recorded book, then looks at the contacts,
 * groups and count that result. Contact and List make the usual rows, and Named finds a contact in
 * the book again by its name. The tests cover lists and repeated imports, the choice of the main
 * address with the joining of fields, and cancelling.
 */
#include "addrbook/wab_import.h"

#include <gtest/gtest.h>

#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "addrbook/addrbook_test_support.h"
#include "platform/utf.h"

namespace {

// Repeated here because the importer keeps its own tags in an unnamed namespace.
constexpr std::uint32_t kType = 0x0FFE0003, kName = 0x3001001F, kEmail = 0x3003001F, kEmails = 0x3A56101F,
                        kIndex = 0x3A550003, kHome = 0x3A09001F, kHome2 = 0x3A2F001F;

// The type stands both in the row and in its properties, as the importer reads both.
TWabRow Contact(const std::u16string &Name, const std::u16string &Email) {
  return TWabRow{6, {{kType, std::int32_t{6}}, {kName, Name}, {kEmail, Email}}, {}};
}

TWabRow List(const std::u16string &Name, std::vector<TWabRow> Members) {
  return TWabRow{8, {{kType, std::int32_t{8}}, {kName, Name}}, std::move(Members)};
}

// The first contact of that name, or nullptr, which the tests also use to show that a contact was
// not imported.
TAddressItem *Named(TAddressBook &B, const std::string &Name) {
  for (int i = 0; i < B.Count(); ++i)
    if (Utf16ToUtf8(B.GetItem(i)->Name()) == Name) return B.GetItem(i);
  return nullptr;
}

// A named list is a group of its members; a member the book holds already
// joins without a copy; a list without a name is skipped with its members.
TEST(WabImport, ListsBecomeGroupsAndHeldContactsJoinWithoutACopy) {
  TRecordedBook rb;
  const std::vector<TWabRow> rows = {
      Contact(u"Anna", u"anna@example.test"),
      List(u"Team", {Contact(u"Anna", u"anna@example.test"), Contact(u"Bert", u"bert@example.test"),
                     Contact(u"Cleo", u"cleo@example.test")}),
      List(u"", {Contact(u"Dora", u"dora@example.test")}),
      TWabRow{3, {{kName, std::u16string(u"A folder")}}, {}},
  };
  // Anna, Bert and Cleo count once each: Anna's second row, inside the list, finds the contact
  // added by the first. Dora goes with her nameless list, and the row of type 3 is neither contact
  // nor list.
  EXPECT_EQ(ImportWabRows(rows, rb.Book), 3);
  ASSERT_EQ(rb.Book.Count(), 3);
  EXPECT_EQ(Named(rb.Book, "Dora"), nullptr);
  ASSERT_EQ(rb.Book.GroupCount(), 1);
  TAddressGroup *team = rb.Book.GroupByHandle(u"Team");
  ASSERT_NE(team, nullptr);
  EXPECT_EQ(Utf16ToUtf8(team->fName), "Team");
  for (const char *name : {"Anna", "Bert", "Cleo"}) {
    ASSERT_NE(Named(rb.Book, name), nullptr) << name;
    // Anna must be a member too, although the list's row for her added no contact.
    EXPECT_TRUE(team->HasMember(Named(rb.Book, name)->fBookID)) << name;
  }
  // Importing the same rows again adds nothing.
  EXPECT_EQ(ImportWabRows(rows, rb.Book), 0);
  EXPECT_EQ(rb.Book.Count(), 3);
  EXPECT_EQ(rb.Book.GroupCount(), 1);
}

TEST(WabImport, TheDefaultIndexChoosesTheMainAddressAndPhonesOfOneFieldJoin) {
  TRecordedBook rb;
  // Index 2 counts from 0 and so picks a3. Both phone tags lead to field 5, where the second
  // number is put after the first with ", ".
  TWabRow row{6,
              {{kType, std::int32_t{6}},
               {kName, std::u16string(u"Anna")},
               {kEmails, std::vector<std::u16string>{u"a1@example.test", u"a2@example.test", u"a3@example.test"}},
               {kIndex, std::int32_t{2}},
               {kHome, std::u16string(u"555 0100")},
               {kHome2, std::u16string(u"555 0101")}},
              {}};
  // One text property holding two addresses: the comma splits it, so Bert has two addresses and
  // index 5 is out of range.
  TWabRow outside = Contact(u"Bert", u"b1@example.test, b2@example.test");
  outside.Props.emplace_back(kIndex, std::int32_t{5});  // beyond the list: the first stays main
  ASSERT_EQ(ImportWabRows({row, outside}, rb.Book), 2);
  TAddressItem *anna = Named(rb.Book, "Anna");
  ASSERT_NE(anna, nullptr);
  EXPECT_EQ(Utf16ToUtf8(anna->MainEmail()), "a3@example.test");
  EXPECT_EQ(Utf16ToUtf8(anna->GetIdxAttr(5)), "555 0100, 555 0101");
  TAddressItem *bert = Named(rb.Book, "Bert");
  ASSERT_NE(bert, nullptr);
  EXPECT_EQ(bert->Emails().size(), 2u);
  EXPECT_EQ(Utf16ToUtf8(bert->MainEmail()), "b1@example.test");
}

TEST(WabImport, ACancelledImportKeepsWhatItReadAndReadsNoMore) {
  TRecordedBook rb;
  int asked = 0;
  // Cancelled is asked once before each row: the first two answers are false and the third is
  // true, so Cleo's row is never read while Anna and Bert stay.
  const int added = ImportWabRows({Contact(u"Anna", u"a@example.test"), Contact(u"Bert", u"b@example.test"),
                                   Contact(u"Cleo", u"c@example.test")},
                                  rb.Book, [&] { return ++asked > 2; });
  EXPECT_EQ(added, 2);
  EXPECT_EQ(rb.Book.Count(), 2);
  EXPECT_EQ(Named(rb.Book, "Cleo"), nullptr);
}

}  // namespace
