/*
 * Checks the Outlook import against folders and items built in memory, with no object model behind
 * them. Single items go through OutlookItemToContact to test the mapping of fields, dates and
 * pictures. One small folder tree then goes through counting, reading and importing in turn,
 * including a repeated import and a cancelled read.
 */
#include "addrbook/outlook_contacts_import.h"

#include <gtest/gtest.h>

#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "addrbook/addrbook_test_support.h"
#include "addrbook/contact_photos.h"
#include "platform/utf.h"

namespace {

// Kind keeps its default, so the item is a contact; birthday, gender and attachments stay unset.
TOutlookItem Contact(std::map<std::string, std::u16string> Props) {
  TOutlookItem I;
  I.Props = std::move(Props);
  return I;
}

// Converted to UTF-8, so that expected values can be plain string literals.
std::string Attr(TAddressItem &I, int Field) { return Utf16ToUtf8(I.GetIdxAttr(Field)); }

// A real encoded picture of one colour, since the import decodes attachments to learn their size.
std::string JpegOf(int Width, int Height) {
  TBitmap32 b(Width, Height);
  b.Clear(0xFF3060A0u);
  return EncodePhotoJpeg(b);
}

// Table of property sets with the fields and main address expected from each. The short values
// such as "h" and "b" only mark an address as present; the import then reads its parts. An empty
// Email means that no main address may result.
TEST(OutlookContactsImport, AddressesPhonesAndTheExchangeAddressMapAsTheObjectModelGivesThem) {
  struct TCase {
    const char *Name;
    std::map<std::string, std::u16string> Props;
    std::vector<std::pair<int, std::string>> Fields;
    std::string Email;
  };
  const std::vector<TCase> cases = {
      {"the mailing address is dropped beside home and business",
       {{"HomeAddress", u"h"}, {"HomeAddressStreet", u"1 Home Rd"}, {"HomeAddressCity", u"Hometown"},
        {"BusinessAddress", u"b"}, {"BusinessAddressStreet", u"2 Work St"}, {"BusinessAddressCountry", u"Workland"},
        {"MailingAddress", u"m"}, {"MailingAddressStreet", u"3 Mail Ave"}},
       {{0, "1 Home Rd"}, {1, "Hometown"}, {10, "2 Work St"}, {14, "Workland"}},
       ""},
      {"an other address alone fills the work fields",
       {{"OtherAddress", u"o"}, {"OtherAddressStreet", u"4 Other Ln"}, {"OtherAddressPostalCode", u"12345"}},
       {{0, ""}, {10, "4 Other Ln"}, {13, "12345"}},
       ""},
      {"two home phones join",
       {{"HomeTelephoneNumber", u"555 0100"}, {"Home2TelephoneNumber", u"555 0101"}},
       {{5, "555 0100, 555 0101"}},
       ""},
      {"an Exchange address takes the Internet address of its display name",
       {{"Email1AddressType", u"EX"}, {"Email1Address", u"/o=Org/ou=Site/cn=Recipients/cn=ann"},
        {"Email1DisplayName", u"Ann Smith (ann@example.test)"}},
       {},
       "ann@example.test"},
      {"an Exchange display name without a closing parenthesis at its end keeps the address",
       {{"Email1AddressType", u"EX"}, {"Email1Address", u"/cn=ann"}, {"Email1DisplayName", u"Ann (ann@example.test) x"}},
       {},
       "/cn=ann"},
      {"the full name is the display name after its parts",
       {{"FirstName", u"Ann"}, {"LastName", u"Smith"}, {"FullName", u"Dr. Ann Smith"}},
       {{afield::FirstName, "Ann"}, {afield::LastName, "Smith"}},
       ""},
  };
  for (const TCase &c : cases) {
    // A new item for every case, because text properties are appended and would otherwise pile up
    // from case to case.
    TAddressItem item;
    OutlookItemToContact(Contact(c.Props), item);
    for (const auto &[field, value] : c.Fields) EXPECT_EQ(Attr(item, field), value) << c.Name << " " << field;
    EXPECT_EQ(Utf16ToUtf8(item.MainEmail()), c.Email) << c.Name;
  }
  // The table compares fields only, so the display name is checked here: "Dr. Ann Smith" must
  // survive although first and last name were set before it.
  TAddressItem named;
  OutlookItemToContact(Contact({{"FirstName", u"Ann"}, {"LastName", u"Smith"}, {"FullName", u"Dr. Ann Smith"}}),
                       named);
  EXPECT_EQ(Utf16ToUtf8(named.Name()), "Dr. Ann Smith");
}

TEST(OutlookContactsImport, ABirthdayBeyond2200IsNoneAndTheGenderMapsOnlyItsTwoValues) {
  struct TCase {
    std::uint16_t Year;
    int Gender;
    bool Birthday;
    TSex Sex;
  };
  // 2200 is the first year refused, as the import asks for less than 2200, and 4501 lies well
  // beyond it. Gender 3 matches neither known value and leaves sexUnknown.
  const TCase cases[] = {{1980, 1, true, sexFemale}, {4501, 2, false, sexMale}, {2200, 3, false, sexUnknown}};
  for (const TCase &c : cases) {
    TOutlookItem I;
    I.Birthday.wYear = c.Year;
    I.Birthday.wMonth = 5;
    I.Birthday.wDay = 17;
    I.Gender = c.Gender;
    TAddressItem item;
    OutlookItemToContact(I, item);
    TSystemTime t;
    EXPECT_EQ(item.GetBirthday(t), c.Birthday) << c.Year;
    EXPECT_EQ(item.Sex(), c.Sex) << c.Gender;
  }
}

TEST(OutlookContactsImport, APictureOfAnotherSizeIsFittedIntoTheContactPhoto) {
  TOutlookItem I;
  // Twice the photo's size in both directions, so the proportions agree. The mixed-case file name
  // shows that the name is compared without regard to case.
  I.Attachments = {{u"ContactPicture.jpg", JpegOf(240, 288)}};
  TAddressItem item;
  OutlookItemToContact(I, item);
  const std::optional<std::string> photo = item.Photo();
  ASSERT_TRUE(photo.has_value());
  TBitmap32 decoded;
  ASSERT_TRUE(DecodePhoto(*photo, TPhotoFormat::Jpeg, decoded));
  EXPECT_EQ(decoded.Width(), 120);
  EXPECT_EQ(decoded.Height(), 144);
  // One of the exact size is kept as it is; an attachment that is no picture gives none.
  const std::string exact = JpegOf(120, 144);
  I.Attachments = {{u"CONTACTPICTURE.JPG", exact}};
  TAddressItem kept;
  OutlookItemToContact(I, kept);
  // Equal bytes, not merely equal size: a picture that already fits must not be encoded again.
  EXPECT_EQ(kept.Photo(), exact);
  I.Attachments = {{u"notes.txt", "not a picture"}};
  TAddressItem none;
  OutlookItemToContact(I, none);
  EXPECT_FALSE(none.HasPhoto());
}

// Subfolders become groups by path; lists are not imported; a second
// import adds nothing; a cancelled read keeps what it read.
TEST(OutlookContactsImport, FoldersBecomeGroupsListsAreSkippedAndACancelledReadKeepsWhatItRead) {
  // The tree holds Ann and a list in the root, Cleo in Private and Bert in Private/Friends: four
  // items, three of them contacts.
  TOutlookFolder root;
  root.Items = {Contact({{"FullName", u"Ann"}, {"Email1Address", u"ann@example.test"}})};
  TOutlookItem list;
  list.Kind = TOutlookItem::oiDistList;
  list.Props = {{"DLName", u"Everyone"}};
  root.Items.push_back(list);
  TOutlookFolder priv{u"Private", {}, {}};
  TOutlookFolder friends{u"Friends", {}, {Contact({{"FullName", u"Bert"}, {"Email1Address", u"bert@example.test"}})}};
  // Folders are copied by push_back, so friends has to be complete before it goes into priv, and
  // priv before it goes into root.
  priv.Folders.push_back(friends);
  priv.Items = {Contact({{"FullName", u"Cleo"}, {"Email1Address", u"cleo@example.test"}})};
  root.Folders.push_back(priv);
  EXPECT_EQ(CountOutlookItems(root), 4);

  TRecordedBook rb;
  std::vector<int> done;
  // An empty Cancelled is never asked. The numbers run on through the folders: Bert 1, Cleo 2, Ann
  // 3 and the list 4.
  const TOutlookFolder read = ReadOutlookItems(root, {}, [&](int N) { done.push_back(N); });
  EXPECT_EQ(done, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ImportOutlookFolder(read, rb.Book), 3);
  ASSERT_EQ(rb.Book.Count(), 3);
  // Private and Private/Friends; the root's own contact makes no group.
  EXPECT_EQ(rb.Book.GroupCount(), 2);
  TAddressGroup *deep = rb.Book.GroupByHandle(u"Private/Friends");
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(Utf16ToUtf8(deep->fName), "Private/Friends");
  EXPECT_EQ(rb.Book.GroupByHandle(u"Everyone"), nullptr);
  // The same contacts are recognised in the book, so none counts as added.
  EXPECT_EQ(ImportOutlookFolder(read, rb.Book), 0);
  EXPECT_EQ(rb.Book.Count(), 3);

  // Cancelled after the first item (Bert's, in the deepest folder).
  int asked = 0;
  // The first question makes asked 1 and lets Bert through; the second, before Cleo, makes it 2
  // and stops the read.
  const TOutlookFolder part = ReadOutlookItems(root, [&] { return ++asked > 1; });
  EXPECT_EQ(CountOutlookItems(part), 1);
  TRecordedBook other;
  // Ann and Cleo were never read, so the partial tree yields Bert alone.
  EXPECT_EQ(ImportOutlookFolder(part, other.Book), 1);
  ASSERT_EQ(other.Book.Count(), 1);
  EXPECT_EQ(Utf16ToUtf8(other.Book.GetItem(0)->Name()), "Bert");
}

}  // namespace
