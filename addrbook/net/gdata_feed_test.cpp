#include "addrbook/net/gdata_feed.h"

#include <gtest/gtest.h>

#include <string>

#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "addrbook/addrbook_test_support.h"
#include "addrbook/net/dav_xml.h"
#include "platform/utf.h"

namespace {

constexpr TDateTime kNowUtc = 46000.25;

const char *const kFeedHead =
    "<?xml version='1.0' encoding='UTF-8'?>"
    "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005'"
    " xmlns:gContact='http://schemas.google.com/contact/2008'>";

std::string Feed(const std::string &Entries) { return kFeedHead + Entries + "</feed>"; }

std::string GroupEntry(const std::string &Id, const std::string &Title, const std::string &Updated) {
  return "<entry><id>" + Id + "</id><updated>" + Updated + "</updated><title>" + Title +
         "</title><content>About " + Title + "</content></entry>";
}

std::string U8(const std::u16string &S) { return Utf16ToUtf8(S); }

TAddressItem *ById(TAddressBook &B, const std::u16string &Id) {
  for (auto &[id, item] : B.GetCloudContacts(kGDataCloudHandle))
    if (id == Id) return item;
  return nullptr;
}

TEST(GDataFeedTest, TimesWithAZoneReadAsUtc) {
  struct TCase {
    const char *Text;
    bool Reads;
    double HoursFromNoon;  // of 2027-01-02 12:00 UTC
  };
  const TCase cases[] = {
      {"2027-01-02T12:00:00Z", true, 0},
      {"2027-01-02T12:00:00.500Z", true, 0.5 / 3600},
      {"2027-01-02T14:30:00+02:30", true, 0},
      {"2027-01-02T07:00:00-05:00", true, 0},
      {"2027-01-02T12:00:00", false, 0},
      {"2027-01-02 12:00:00Z", false, 0},
      {"2027-13-02T12:00:00Z", false, 0},
      {"2027-01-02T12:00:00+0200", false, 0},
      {"", false, 0},
  };
  TDateTime noon = 0;
  ASSERT_TRUE(ReadGDataTime("2027-01-02T12:00:00Z", noon));
  for (const TCase &c : cases) {
    TDateTime t = 0;
    EXPECT_EQ(ReadGDataTime(c.Text, t), c.Reads) << c.Text;
    if (c.Reads) {
      EXPECT_NEAR((t - noon) * 24, c.HoursFromNoon, 1e-6) << c.Text;
    }
  }
}

TEST(GDataFeedTest, GroupsAndAContactAreReadIntoTheBook) {
  TRecordedBook rb;
  ASSERT_TRUE(GDataParseGroups(Feed(GroupEntry("g1", "Friends", "2027-01-01T10:00:00Z")), rb.Book, kNowUtc));
  ASSERT_EQ(rb.Book.GroupCount(), 1);
  TAddressGroup *friends = rb.Book.GroupByHandle(u"g1", true);
  ASSERT_NE(friends, nullptr);
  EXPECT_EQ(U8(friends->fName), "Friends");
  EXPECT_EQ(U8(friends->GetIdxAttr(5)), "About Friends");

  const std::string entry =
      "<entry><id>c1</id><updated>2027-01-01T10:00:00.000Z</updated>"
      "<title>Anna &amp; Bert</title><content>Met at the fair</content>"
      "<gd:name><gd:givenName>Anna</gd:givenName><gd:familyName>Berg</gd:familyName>"
      "<gd:namePrefix>Dr</gd:namePrefix><gd:yomi>x</gd:yomi></gd:name>"
      "<gd:email rel='http://schemas.google.com/g/2005#home' address='anna@example.test'/>"
      "<gd:email rel='http://schemas.google.com/g/2005#work' address='berg@example.test' primary='true'/>"
      "<gd:phoneNumber rel='http://schemas.google.com/g/2005#home'>555 0100</gd:phoneNumber>"
      "<gd:phoneNumber rel='http://schemas.google.com/g/2005#mobile'>555 0101</gd:phoneNumber>"
      "<gd:phoneNumber rel='http://schemas.google.com/g/2005#car'>555 0102</gd:phoneNumber>"
      "<gd:structuredPostalAddress rel='http://schemas.google.com/g/2005#home'>"
      "<gd:street>Home Street 1</gd:street><gd:city>Hometown</gd:city></gd:structuredPostalAddress>"
      "<gd:structuredPostalAddress rel='http://schemas.google.com/g/2005#other'>"
      "<gd:street>Other Street 9</gd:street></gd:structuredPostalAddress>"
      "<gd:structuredPostalAddress><gd:formattedAddress>Work Road 2</gd:formattedAddress>"
      "<gd:postcode>12345</gd:postcode></gd:structuredPostalAddress>"
      "<gd:organization rel='http://schemas.google.com/g/2005#work'><gd:orgName>Acme</gd:orgName>"
      "<gd:orgTitle>Chief</gd:orgTitle></gd:organization>"
      "<gContact:birthday when='1980-02-29'/>"
      "<gContact:website rel='home' href='http://anna.example.test/'/>"
      "<gContact:groupMembershipInfo href='g1'/>"
      "<link rel='http://schemas.google.com/contacts/2008/rel#photo' type='image/*'"
      " href='https://contacts.example.test/photo/c1' gd:etag='\"x\"'/>"
      "<gContact:hobby>Chess</gContact:hobby></entry>";
  ASSERT_TRUE(GDataParseContacts(Feed(entry), rb.Book, kNowUtc));
  ASSERT_EQ(rb.Book.Count(), 1);
  TAddressItem *a = ById(rb.Book, u"c1");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(U8(a->GetIdxAttr(afield::CloudHandle)), "google");
  EXPECT_EQ(U8(a->Name()), "Anna & Bert");
  EXPECT_EQ(U8(a->fFirstName), "Anna");
  EXPECT_EQ(U8(a->fLastName), "Berg");
  EXPECT_EQ(U8(a->GetIdxAttr(27)), "Dr");
  EXPECT_EQ(U8(a->GetIdxAttr(22)), "Met at the fair");
  EXPECT_EQ(U8(a->MainEmail()), "berg@example.test");
  EXPECT_EQ(a->Emails().size(), 2u);
  EXPECT_EQ(U8(a->GetIdxAttr(5)), "555 0100");
  EXPECT_EQ(U8(a->GetIdxAttr(7)), "555 0101");
  // Home fields from the home address; the address without a kind is the
  // work address; the "other" address is dropped.
  EXPECT_EQ(U8(a->GetIdxAttr(0)), "Home Street 1");
  EXPECT_EQ(U8(a->GetIdxAttr(1)), "Hometown");
  EXPECT_EQ(U8(a->GetIdxAttr(10)), "Work Road 2");
  EXPECT_EQ(U8(a->GetIdxAttr(13)), "12345");
  EXPECT_EQ(U8(a->GetIdxAttr(9)), "Acme");
  EXPECT_EQ(U8(a->GetIdxAttr(15)), "Chief");
  EXPECT_EQ(U8(a->GetIdxAttr(8)), "http://anna.example.test/");
  EXPECT_EQ(U8(a->GetIdxAttr(38)), "https://contacts.example.test/photo/c1");
  TSystemTime birthday;
  ASSERT_TRUE(a->GetBirthday(birthday));
  EXPECT_EQ(birthday.wYear * 10000 + birthday.wMonth * 100 + birthday.wDay, 19800229);
  EXPECT_TRUE(friends->HasMember(a->fBookID));
  // What has no field is kept as XML: the car phone, the unknown name part,
  // the hobby; the dropped address is not.
  const std::string kept = U8(a->GetIdxAttr(49));
  EXPECT_NE(kept.find("555 0102"), std::string::npos) << kept;
  EXPECT_NE(kept.find("<gd:yomi>x</gd:yomi>"), std::string::npos) << kept;
  EXPECT_NE(kept.find("<gContact:hobby>Chess</gContact:hobby>"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("Other Street"), std::string::npos) << kept;
}

TEST(GDataFeedTest, GenderWordsReadInAnyCase) {
  struct TCase {
    const char *Value;
    TSex Sex;
    const char *Other;
  };
  const TCase cases[] = {
      {"male", sexMale, ""},      {"FEMALE", sexFemale, ""}, {"N/A", sexNone, ""},
      {"none", sexNone, ""},      {"?", sexUnknown, ""},     {"Unknown", sexUnknown, ""},
      {"Robot", sexOther, "Robot"},
  };
  for (const TCase &c : cases) {
    TRecordedBook rb;
    const std::string entry = std::string("<entry><id>c</id><title>X</title><gContact:gender value='") + c.Value +
                              "'/></entry>";
    ASSERT_TRUE(GDataParseContacts(Feed(entry), rb.Book, kNowUtc));
    TAddressItem *x = ById(rb.Book, u"c");
    ASSERT_NE(x, nullptr) << c.Value;
    EXPECT_EQ(x->Sex(), c.Sex) << c.Value;
    EXPECT_EQ(U8(x->GetIdxAttr(46)), c.Other) << c.Value;
  }
}

// A stored contact takes an entry only when the entry is newer, and only
// then joins the entry's groups; reading the same feed twice adds nothing.
TEST(GDataFeedTest, AnEntryNotUpdatedLaterLeavesTheStoredContactAndItsGroups) {
  TRecordedBook rb;
  ASSERT_TRUE(GDataParseGroups(Feed(GroupEntry("g1", "Friends", "2027-01-01T10:00:00Z")), rb.Book, kNowUtc));
  TAddressGroup *friends = rb.Book.GroupByHandle(u"g1", true);
  ASSERT_NE(friends, nullptr);
  auto contact = [](const std::string &Updated, const std::string &Title, bool InGroup) {
    return Feed("<entry><id>c1</id><updated>" + Updated + "</updated><title>" + Title + "</title>" +
                (InGroup ? "<gContact:groupMembershipInfo href='g1'/>" : "") + "</entry>");
  };
  ASSERT_TRUE(GDataParseContacts(contact("2027-01-01T10:00:00Z", "Anna", false), rb.Book, kNowUtc));
  ASSERT_TRUE(GDataParseContacts(contact("2027-01-01T10:00:00Z", "Anna", false), rb.Book, kNowUtc));
  ASSERT_EQ(rb.Book.Count(), 1);
  TAddressItem *a = ById(rb.Book, u"c1");
  ASSERT_NE(a, nullptr);

  struct TCase {
    const char *Updated;
    const char *Name;  // the stored name afterwards
    bool Member;
  };
  const TCase cases[] = {
      {"2027-01-01T12:00:00+02:00", "Anna", false},  // the same moment in another zone
      {"2026-12-31T10:00:00Z", "Anna", false},
      {"2027-01-01T10:00:01Z", "Anna Berg", true},
  };
  for (const TCase &c : cases) {
    ASSERT_TRUE(GDataParseContacts(contact(c.Updated, "Anna Berg", true), rb.Book, kNowUtc));
    EXPECT_EQ(rb.Book.Count(), 1) << c.Updated;
    EXPECT_EQ(U8(a->Name()), c.Name) << c.Updated;
    EXPECT_EQ(friends->HasMember(a->fBookID), c.Member) << c.Updated;
  }
  // The group read again is not a second group.
  ASSERT_TRUE(GDataParseGroups(Feed(GroupEntry("g1", "Friends", "2027-01-01T10:00:00Z")), rb.Book, kNowUtc));
  EXPECT_EQ(rb.Book.GroupCount(), 1);
}

TEST(GDataFeedTest, TextThatIsNotAFeedReadsNothing) {
  const char *const texts[] = {
      "<entry><id>c1</id><title>Anna</title></entry>",
      "Error=BadAuthentication",
      "<?xml version='1.0'?><!DOCTYPE feed [<!ENTITY a 'aaaa'>]><feed><entry><id>c1</id><title>&a;</title></entry></feed>",
  };
  for (const char *t : texts) {
    TRecordedBook rb;
    EXPECT_FALSE(GDataParseContacts(t, rb.Book, kNowUtc)) << t;
    EXPECT_FALSE(GDataParseGroups(t, rb.Book, kNowUtc)) << t;
    EXPECT_EQ(rb.Book.Count(), 0) << t;
    EXPECT_EQ(rb.Book.GroupCount(), 0) << t;
  }
}

// Markup characters in a value stay character data: the batch reads back as
// well-formed XML with the value as it was.
TEST(GDataFeedTest, ABatchOfAContactWithMarkupInItsNameIsWellFormed) {
  TRecordedBook rb;
  TAddressGroup *team = rb.Book.AddGroup(u"Team", u"team");
  ASSERT_NE(team, nullptr);
  team->SetIdxAttr(12, u"g&1");
  TAddressItem *a = rb.AddContact(u"Anna & <Bert>", u"anna@example.test");
  a->SetIdxAttr(9, u"Smith \"&\" Sons");
  a->SetIdxAttr(21, u"http://example.test/?a=1&b=2");
  team->AddItem(a);
  const std::string feed = GDataContactFeed(GDataContactEntry(*a, 7));
  const TDavDocument doc = ReadDavXml(feed);
  ASSERT_TRUE(doc.Complete) << doc.Error << "\n" << feed;
  const TDavElement *entry = doc.Root->Child("", "entry");
  ASSERT_NE(entry, nullptr);
  // An insert carries neither the entry id nor the title.
  EXPECT_EQ(entry->Child("http://www.w3.org/2005/Atom", "id"), nullptr);
  EXPECT_EQ(entry->Child("", "title"), nullptr);
  EXPECT_EQ(entry->Child("http://schemas.google.com/gdata/batch", "id")->TrimmedText(), "7");
  EXPECT_EQ(entry->Child("", "name")->Child("", "fullName")->TrimmedText(), "Anna & <Bert>");
  EXPECT_EQ(entry->Child("", "organization")->Child("", "orgName")->TrimmedText(), "Smith \"&\" Sons");
  EXPECT_EQ(entry->Child("", "website")->Attr("href"), "http://example.test/?a=1&b=2");
  EXPECT_EQ(entry->Child("", "groupMembershipInfo")->Attr("href"), "g&1");
  EXPECT_EQ(entry->Child("", "email")->Attr("primary"), "true");
  // Nothing empty is written: no address, no phone.
  EXPECT_EQ(entry->Child("", "structuredPostalAddress"), nullptr);
  EXPECT_EQ(entry->Child("", "phoneNumber"), nullptr);
}

TEST(GDataFeedTest, ANestedGroupIsExportedWithThePathOfItsAncestors) {
  TRecordedBook rb;
  TAddressGroup *a = rb.Book.AddGroup(u"a", u"ga");
  TAddressGroup *b = rb.Book.AddGroup(u"b", u"gb");
  TAddressGroup *c = rb.Book.AddGroup(u"c & d", u"gc");
  ASSERT_TRUE(a && b && c);
  b->fParentBookID = a->fBookID;
  c->fParentBookID = b->fBookID;
  EXPECT_EQ(U8(GDataGroupPath(*a)), "a");
  EXPECT_EQ(U8(GDataGroupPath(*c)), "a/b/c & d");
  const TDavDocument doc = ReadDavXml(GDataGroupFeed(GDataGroupEntry(*c, 2) + GDataGroupEntry(*a, 0)));
  ASSERT_TRUE(doc.Complete) << doc.Error;
  ASSERT_EQ(doc.Root->Children.size(), 4u);  // category, operation, two entries
  EXPECT_EQ(doc.Root->Children[2]->Child("", "title")->TrimmedText(), "a/b/c & d");
  EXPECT_EQ(doc.Root->Child("http://schemas.google.com/gdata/batch", "operation")->Attr("type"), "insert");
}

}  // namespace
