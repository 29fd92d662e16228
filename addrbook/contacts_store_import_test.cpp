/*
 * Feeds recorded store properties to the import and reads the resulting contacts back by field
 * number. One rich contact goes through ImportStoreContacts into a recording book, where a second
 * run of the same data adds nothing; a smaller one goes straight through StorePropertiesToContact,
 * with no book in play. The labels on the array nodes steer where addresses, phone numbers and
 * dates end up, and the data gives them in mixed orders.
 */
#include "addrbook/contacts_store_import.h"

#include <gtest/gtest.h>

#include "addrbook/address_item.h"
#include "addrbook/addrbook_test_support.h"
#include "platform/utf.h"

namespace {

// An array node carries labels and no value; the properties below it share its name as their
// prefix.
TStoreProperty Node(const std::string &Name, std::vector<std::u16string> Labels) {
  return {TStoreProperty::spNode, Name, u"", 0, std::move(Labels)};
}
TStoreProperty Text(const std::string &Name, const std::u16string &V) { return {TStoreProperty::spText, Name, V, 0, {}}; }

// A day of December 2012 as a file time.
constexpr TFileTime kBirthday = 130000000000000000LL;

TEST(ContactsStoreImport, TheStoresCollectionsFillTheirFields) {
  TSystemTime day;
  // An ASSERT, since the last comparison of the test means nothing if day was not filled.
  ASSERT_TRUE(FileTimeToSystemTime(kBirthday, day));
  const TStoreContact anna = {
      Node("NameCollection/Name[1]", {}),
      Text("NameCollection/Name[1]/FormattedName", u"Anna Berg"),
      Text("NameCollection/Name[1]/GivenName", u"Anna"),
      Node("EmailAddressCollection/EmailAddress[1]", {}),
      Text("EmailAddressCollection/EmailAddress[1]/Address", u"anna@example.test"),
      Node("EmailAddressCollection/EmailAddress[2]", {u"Preferred"}),
      Text("EmailAddressCollection/EmailAddress[2]/Address", u"berg@example.test"),
      Text("EmailAddressCollection/EmailAddress[2]/Type", u"smtp"),
      Node("EmailAddressCollection/EmailAddress[3]", {}),
      Text("EmailAddressCollection/EmailAddress[3]/Address", u"/o=Acme/cn=anna"),
      Text("EmailAddressCollection/EmailAddress[3]/Type", u"X400"),
      Node("PhysicalAddressCollection/PhysicalAddress[1]", {u"Business"}),
      Text("PhysicalAddressCollection/PhysicalAddress[1]/Street", u"Work Road 2"),
      Node("PhysicalAddressCollection/PhysicalAddress[2]", {u"Personal"}),
      Text("PhysicalAddressCollection/PhysicalAddress[2]/Street", u"Home Street 1"),
      Text("PhysicalAddressCollection/PhysicalAddress[2]/Locality", u"Hometown"),
      Node("PhoneNumberCollection/PhoneNumber[1]", {u"Voice", u"Cellular"}),
      Text("PhoneNumberCollection/PhoneNumber[1]/Number", u"555 0100"),
      Node("PhoneNumberCollection/PhoneNumber[2]", {u"Cellular"}),
      Text("PhoneNumberCollection/PhoneNumber[2]/Number", u"555 0101"),
      Node("DateCollection/Date[1]", {u"wab:Anniversary"}),
      {TStoreProperty::spDate, "DateCollection/Date[1]/Value", u"", kBirthday, {}},
      Text("Notes", u"Met at the fair"),
      Text("Gender", u"Female"),
  };
  TRecordedBook rb;
  EXPECT_EQ(ImportStoreContacts({anna}, rb.Book), 1);
  ASSERT_EQ(rb.Book.Count(), 1);
  TAddressItem *a = rb.Book.GetItem(0);
  EXPECT_EQ(Utf16ToUtf8(a->Name()), "Anna Berg");
  EXPECT_EQ(a->Emails().size(), 2u);  // the X400 address is not one
  // The second address wins over the first through its Preferred label, not its place.
  EXPECT_EQ(Utf16ToUtf8(a->MainEmail()), "berg@example.test");
  // The Personal address is second in the data and still fills fields 0 and 1; the label decides,
  // and Business goes to field 10.
  EXPECT_EQ(Utf16ToUtf8(a->GetIdxAttr(0)), "Home Street 1");
  EXPECT_EQ(Utf16ToUtf8(a->GetIdxAttr(1)), "Hometown");
  EXPECT_EQ(Utf16ToUtf8(a->GetIdxAttr(10)), "Work Road 2");
  // Voice is tested before Cellular.
  EXPECT_EQ(Utf16ToUtf8(a->GetIdxAttr(18)), "555 0100");
  // Labelled Cellular alone, so this number reaches field 7, while the first, labelled both, went
  // to 18.
  EXPECT_EQ(Utf16ToUtf8(a->GetIdxAttr(7)), "555 0101");
  EXPECT_EQ(Utf16ToUtf8(a->GetIdxAttr(22)), "Met at the fair");
  EXPECT_EQ(a->Sex(), sexFemale);
  TSystemTime b;
  EXPECT_FALSE(a->GetBirthday(b)) << "a date without the birthday label";
  // The same store again adds nothing.
  EXPECT_EQ(ImportStoreContacts({anna}, rb.Book), 0);
  EXPECT_EQ(rb.Book.Count(), 1);

  TAddressItem born;
  StorePropertiesToContact({Node("DateCollection/Date[1]", {u"wab:Birthday"}),
                            {TStoreProperty::spDate, "DateCollection/Date[1]/Value", u"", kBirthday, {}}},
                           born);
  ASSERT_TRUE(born.GetBirthday(b));
  // Year, month and day packed into one number, as 1999, 3 and 7 give 19990307, so that the time
  // of day plays no part.
  EXPECT_EQ(b.wYear * 10000 + b.wMonth * 100 + b.wDay, day.wYear * 10000 + day.wMonth * 100 + day.wDay);
}

}  // namespace
