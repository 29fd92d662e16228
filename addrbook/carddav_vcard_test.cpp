/*
 * Checks card reading and writing from both ends. Reading tests wrap property lines in a card,
 * parse it with TVParser and compare the contact's numbered fields. Writing tests fill a contact,
 * in some cases with a stored server card, and search the text of CardDAVText for whole lines.
 * Some written cards are parsed again, so that folding and escaping are tested against the reader
 * as well. New UIDs are made predictable by passing a Random function in the write options.
 */
#include "addrbook/carddav_vcard.h"

#include <gtest/gtest.h>

#include <regex>

#include "addrbook/addrbook_test_support.h"
#include "addrbook/address_item.h"
#include "addrbook/vobject.h"
#include "foundation/charsets.h"
#include "platform/utf.h"

namespace {

// The contact of a card's text.
std::unique_ptr<TAddressItem> Read(const std::string &Body) {
  // Body must end each of its properties with CRLF itself, because END:VCARD is appended directly
  // behind it.
  TVParser p;
  p.AddData("BEGIN:VCARD\r\nVERSION:3.0\r\n" + Body + "END:VCARD\r\n");
  auto c = std::make_unique<TAddressItem>();
  // EXPECT_TRUE records a failure but goes on, so the same condition is tested again before the
  // first child is used. A card that does not parse gives back an empty contact, and the caller's
  // field checks then report what is absent.
  EXPECT_TRUE(p.Root() && !p.Root()->Children.empty());
  if (p.Root() && !p.Root()->Children.empty()) ReadCardDAVContact(*p.Root()->Children[0], *c);
  return c;
}

// Each case lists only the fields it cares about; a field that is not listed is not checked.
TEST(CardDAVVCard, ReadsTheCardsFields) {
  struct TCase {
    const char *What;
    std::string Body;
    std::map<int, std::u16string> Fields;
  };
  // The values show the conversions of reading: a preferred EMAIL or LANG moves to the front
  // although it comes second in the card, "\," becomes a plain comma, "\n" becomes CRLF, and
  // GENDER "f;she" is split into "2" and "she". The literal "de\x01" ends before "en" because a
  // hex escape would otherwise take the e as one more digit.
  const std::vector<TCase> cases = {
      {"phones by their types", "TEL;TYPE=CELL:1\r\nTEL;TYPE=HOME:2\r\nTEL;TYPE=WORK:3\r\nTEL;TYPE=HOME,FAX:4\r\n",
       {{7, u"1"}, {5, u"2"}, {18, u""}, {6, u"4"}}},
      {"the preferred address first", "EMAIL:a@x.test\r\nEMAIL;TYPE=INTERNET,PREF:b@x.test\r\n",
       {{afield::MainEmail, u"b@x.test"}, {afield::AllEmails, u"b@x.test\r\na@x.test\r\n"}}},
      {"languages and messaging addresses", "LANG:en\r\nLANG;PREF=1:de\r\nIMPP:xmpp:a@x.test\r\n",
       {{58, u"de\x01" u"en"}, {59, u"xmpp:a@x.test"}}},
      {"names, addresses and organisation",
       "N:Doe;Jane;M;Dr.;PhD\r\nFN:Jane Doe\r\nNICKNAME:jd\r\nADR;TYPE=WORK:Box 1;Floor 2;1\\, Main;City;ST;9;Land\r\n"
       "ADR;TYPE=HOME:;;Home St;Town;;;\r\nORG:Acme;Sales;East\r\nTITLE:Boss\r\nROLE:Lead\r\nUID:u-1\r\n"
       "NOTE:one\\ntwo\r\nGENDER:f;she\r\nTZ:+01:00\r\n",
       {{afield::Name, u"Jane Doe"}, {afield::LastName, u"Doe"}, {afield::FirstName, u"Jane"}, {27, u"Dr."},
        {28, u"PhD"}, {afield::Handle, u"jd"}, {54, u"Box 1"}, {55, u"Floor 2"}, {10, u"1, Main"}, {14, u"Land"},
        {0, u"Home St"}, {1, u"Town"}, {9, u"Acme"}, {16, u"Sales"}, {17, u"East"}, {15, u"Boss"}, {62, u"Lead"},
        {65, u"u-1"}, {22, u"one\r\ntwo"}, {afield::Sex, u"2"}, {46, u"she"}, {56, u"+01:00"}}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    auto I = Read(c.Body);
    // Both sides are turned into UTF-8 so that a failure prints readable text, followed by the
    // field's number.
    for (const auto &[f, v] : c.Fields) EXPECT_EQ(Utf16ToUtf8(I->GetIdxAttr(f)), Utf16ToUtf8(v)) << f;
  }
}

// The contact's fields must win over the stored card, while what the program does not know
// survives. The stored card therefore holds one property of each sort: a different FN, an unknown
// X-CUSTOM, and an ADR and an IMPP for which the contact has no value.
TEST(CardDAVVCard, WritesFromTheStoredCard) {
  TRecordedBook book;
  TAddressItem *c = book.AddContact(u"Jane \U0001F600 Doe", u"jane@x.test");
  c->AddEmail(u"other@x.test");
  c->SetIdxAttr(58, u"en");
  c->SetIdxAttr(7, u"+1 5");
  // 200 characters are more than two full lines hold, so the note has to be folded twice.
  c->SetIdxAttr(22, std::u16string(200, u'n'));
  // The server's last card: an unknown property in a group, a work address and messaging addresses.
  c->SetLargeValue(TAddressItem::lvVCard,
                   std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Old\r\nitem1.X-CUSTOM;X-P=1:kept\\, as is\r\n"
                               "ADR;TYPE=WORK:;;Old Rd;;;;\r\nIMPP:xmpp:old@x.test\r\nEND:VCARD\r\n"));
  const std::string text = CardDAVText(*c);
  EXPECT_TRUE(text.starts_with("BEGIN:VCARD\r\nVERSION:3.0\r\n")) << text;
  // The backslash before the comma has to survive: an unknown value goes back in its escaped form,
  // not decoded and escaped anew.
  EXPECT_TRUE(HasCrLfLine(text, "X-CUSTOM;X-P=1:kept\\, as is")) << text;
  EXPECT_TRUE(HasCrLfLine(text, "FN:Jane \xf0\x9f\x98\x80 Doe")) << text;
  EXPECT_TRUE(HasCrLfLine(text, "TEL;TYPE=CELL:+1 5")) << text;
  EXPECT_TRUE(HasCrLfLine(text, "LANG:en")) << text;
  EXPECT_TRUE(HasCrLfLine(text, "EMAIL;TYPE=INTERNET:jane@x.test")) << text;
  // Properties the contact owns but has no value for are removed. Keeping them from the stored
  // card would bring back addresses that the contact no longer has.
  EXPECT_EQ(text.find("IMPP"), std::string::npos) << text;
  EXPECT_EQ(text.find("ADR"), std::string::npos) << text;
  // The 70 bytes count the value without the property's name: "NOTE:" is followed by 70
  // characters, then come a line of 70 and one of 60, 200 in all. Each continuation line starts
  // with one space that does not belong to the value.
  EXPECT_TRUE(HasCrLfLine(text, "NOTE:" + std::string(70, 'n'))) << text;
  EXPECT_TRUE(HasCrLfLine(text, " " + std::string(70, 'n'))) << text;
  EXPECT_TRUE(HasCrLfLine(text, " " + std::string(60, 'n'))) << text;
  EXPECT_TRUE(text.ends_with("END:VCARD\r\n"));
  // What we write reads back to the same fields.
  TVParser p;
  p.AddData(text);
  TAddressItem back;
  // Reading the text back also proves the unfolding, since the note arrives in three pieces and
  // must again equal the 200 characters.
  ReadCardDAVContact(*p.Root()->Children[0], back);
  EXPECT_EQ(back.Name(), c->Name());
  EXPECT_EQ(back.GetIdxAttr(22), c->GetIdxAttr(22));
  EXPECT_EQ(back.EmailText(), c->EmailText());
}

// Long values fold on whole characters: an emoji is never cut between two lines.
TEST(CardDAVVCard, FoldsOnWholeCharacters) {
  TAddressItem c;
  std::u16string name;
  // Each round adds five bytes of UTF-8, one for the letter and four for the emoji. The name is
  // thus 200 bytes long and cannot stay on one line of 70.
  for (int i = 0; i < 40; ++i) name += u"a\U0001F600";
  c.SetName(name);
  const std::string text = CardDAVText(c);
  // Each line is tested by itself: an emoji cut in two would leave an incomplete sequence at the
  // end of one line and at the start of the next, although the joined text would still be right.
  for (const std::string &l : CrLfLines(text)) EXPECT_TRUE(IsValidUtf8(l)) << l;
  TVParser p;
  p.AddData(text);
  EXPECT_EQ(p.Root()->Children[0]->Find("FN")->Text(), name);
}

TEST(CardDAVVCard, ANewContactGetsAUIDAndAPhotoGoesInBase64) {
  TRecordedBook book;
  TAddressItem *c = book.AddContact(u"New", u"new@x.test");
  c->SetLargeValue(TAddressItem::lvPhoto, std::string(200, '\x01'));
  TCardDAVWriteOptions o;
  // Bound - 1 is the largest number allowed for each part, so the parts show their full width:
  // 2,147,483,646 is 7ffffffe, 65,535 is ffff, and the two decimal parts are all nines.
  o.Random = [](std::uint32_t Bound) { return Bound - 1; };
  const std::string text = CardDAVText(*c, o);
  // The UID is looked up in the contact after writing, because CardDAVText stores the one it made
  // in field 65.
  EXPECT_EQ(c->GetIdxAttr(65), u"7ffffffe-999999-ffff-99999999");
  EXPECT_TRUE(std::regex_match(Utf16ToUtf8(c->GetIdxAttr(65)),
                               std::regex("[0-9a-f]{8}-[0-9]{6}-[0-9a-f]{4}-[0-9]{8}")));
  EXPECT_TRUE(HasCrLfLine(text, "UID:7ffffffe-999999-ffff-99999999")) << text;
  const std::vector<std::string> lines = CrLfLines(text);
  const auto photo = std::find_if(lines.begin(), lines.end(), [](const std::string &l) {
    return l.starts_with("PHOTO;ENCODING=B:");
  });
  ASSERT_NE(photo, lines.end()) << text;
  // "PHOTO;ENCODING=B:" is 17 characters long and 72 characters of Base64 follow it. The 200 photo
  // bytes give 268 characters, so the next line is full too: its leading space and 72 more make
  // 73.
  EXPECT_EQ(photo->size(), 17u + 72u);
  EXPECT_EQ((photo + 1)->size(), 73u);
  // A UID that exists stays.
  EXPECT_NE(CardDAVText(*c, o).find("UID:7ffffffe-999999-ffff-99999999"), std::string::npos);
}

// Every card sent carries the contact's UID, also a changed card whose
// server card is not kept (any more): the server refuses cards without one.
TEST(CardDAVVCard, EveryCardCarriesTheContactsUID) {
  struct TCase {
    const char *What;
    std::u16string Field65;
    std::string StoredCard;
    const char *Uid;
    std::u16string Kept;
  };
  // Uid is what the card must carry and Kept what field 65 holds afterwards. They differ in the
  // third case: the card keeps srv-2 and the contact keeps own-2, so neither overwrites the other.
  const std::vector<TCase> cases = {
      {"the contact's own, without a stored card", u"own-1", "", "own-1", u"own-1"},
      {"the stored card's, which the contact keeps", u"", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:srv-9\r\nFN:Old\r\nEND:VCARD\r\n",
       "srv-9", u"srv-9"},
      {"the stored card's own stays", u"own-2", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:srv-2\r\nEND:VCARD\r\n", "srv-2",
       u"own-2"},
      {"made once for a contact without any", u"", "", "00000001-000001-0001-00000001", u"00000001-000001-0001-00000001"},
  };
  for (const TCase &k : cases) {
    SCOPED_TRACE(k.What);
    TRecordedBook book;
    TAddressItem *c = book.AddContact(u"Jane", u"jane@x.test");
    c->SetIdxAttr(65, k.Field65);
    if (!k.StoredCard.empty()) c->SetLargeValue(TAddressItem::lvVCard, k.StoredCard);
    // The stamp is set after the fields and lies one below kNow, so that a stamp renewed to kNow
    // while writing would show as a difference.
    c->fTimeStamp = TRecordedBook::kNow - 1;
    const TDateTime stamp = c->fTimeStamp;
    TCardDAVWriteOptions o;
    int draws = 0;
    // A UID takes four draws, and these give 1. Any later draw gives 2, so a second UID would
    // differ visibly from the first.
    o.Random = [&draws](std::uint32_t) { return static_cast<std::uint32_t>(++draws > 4 ? 2 : 1); };
    const std::string text = CardDAVText(*c, o);
    EXPECT_TRUE(HasCrLfLine(text, std::string("UID:") + k.Uid)) << text;
    EXPECT_EQ(c->GetIdxAttr(65), k.Kept);
    EXPECT_EQ(c->fTimeStamp, stamp) << "a UID is no change of the user's";
    // The next card, the time after, has the same UID: nothing new is drawn.
    EXPECT_TRUE(HasCrLfLine(CardDAVText(*c, o), std::string("UID:") + k.Uid));
    // An upper bound and not an exact count, because the cases that already have a UID need no
    // draw.
    EXPECT_LE(draws, 4);
  }
}

}  // namespace
