/*
 * Checks the vCard reader, writer, book import and link services by feeding them small cards and
 * comparing contact fields. Read tests build text with Card, pass it to ReadVCards and look fields
 * up by number through GetIdxAttr. Write tests search VCardText or SaveVCards output for whole
 * lines, or read it back and compare with the source contact. The import and link tests go through
 * an address book. The BookVCardVobject tests trade cards with a Python process, so an error
 * shared by our reader and writer can still show.
 */
#include "addrbook/book_vcard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "addrbook/addrbook_test_support.h"
#include "addrbook/carddav_vcard.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "model/url_containers.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"
#include "tests/support/ex_log.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {


// Body must end each property with its own CRLF, since END:VCARD is appended directly:
// Card("FN:A\r\n") gives four lines, BEGIN, VERSION:2.1, FN and END. Version changes only the
// VERSION line, so a caller must write the body in that version's syntax.
std::string Card(const std::string &Body, const char *Version = "2.1") {
  return "BEGIN:VCARD\r\nVERSION:" + std::string(Version) + "\r\n" + Body + "END:VCARD\r\n";
}

std::string Emails(TAddressItem &I) {
  std::string s;
  for (const std::u16string &e : I.Emails()) s += (s.empty() ? "" : ",") + Utf16ToUtf8(e);
  return s;
}

// Copies the bytes unchanged, so that decoding each value's charset is left to ReadVCards.
std::string ReadFixture(const std::string &Name) {
  const std::vector<std::uint8_t> b = ReadAddrbookFixture(Name);
  return std::string(b.begin(), b.end());
}

// ---- reading

struct TReadCase {
  // Shown by SCOPED_TRACE, so a failure names its case.
  const char *What;
  std::string Text;
  // Expected values of the first contact, keyed by GetIdxAttr field number. An expected empty
  // string demands that the field stayed empty; a field not listed is not checked.
  std::map<int, std::u16string> Fields;
  // Null leaves the addresses unchecked.
  const char *Emails = nullptr;  // comma-separated, main address first when checked
  // Contacts expected at the top level, not counting cards nested in another. It must be at least
  // 1, because the check goes on to read the first contact.
  std::size_t Cards = 1;
};

// Awkward cards, each read to the fields of its one contact.
TEST(BookVCard, ReadsAwkwardCards) {
  // Fields without an afield name are given by number: NOTE fills 22, a cell phone 7, a work phone
  // 18, the home street 0. Two traces: with TEL;CELL:1, TEL;CELL:2 and TEL;CELL;PREF:3, the first
  // fills field 7, the second finds it taken, the third replaces it, and TEL;CAR:4 leaves it
  // alone, so 3 remains. In ADR:;Room 4;Main St;Town the first part is empty, and the next three
  // go to 17, 10 and 11.
  const std::vector<TReadCase> cases = {
      {"2.1 folded plain value keeps the break and the blank", Card("FN:A\r\nNOTE:ab\r\n cd\r\n"),
       {{22, u"ab\r\n cd"}}},
      {"3.0 folded value loses the break and one blank", Card("FN:A\r\nNOTE:ab\r\n  cd\r\n", "3.0"),
       {{22, u"ab cd"}}},
      {"quoted-printable soft breaks over three lines",
       Card("FN:A\r\nNOTE;ENCODING=QUOTED-PRINTABLE:one =\r\ntwo =\r\nthree\r\n"), {{22, u"one two three"}}},
      {"quoted-printable line break and bare encoding word",
       Card("FN:A\r\nNOTE;QUOTED-PRINTABLE:line=0D=0Aline=3D2\r\n"), {{22, u"line\r\nline=2"}}},
      {"a lone = at the end is dropped", Card("FN;ENCODING=QUOTED-PRINTABLE:Anna=\r\n"), {{afield::Name, u"Anna"}}},
      {"windows-1251 in quoted-printable",
       Card("FN;CHARSET=windows-1251;ENCODING=QUOTED-PRINTABLE:=C8=E2=E0=ED\r\n"),
       {{afield::Name, u"\u0418\u0432\u0430\u043d"}}},
      {"UTF-7 charset", Card("FN:A\r\nNOTE;CHARSET=UTF-7:Hi +AOk-\r\n"), {{22, u"Hi \u00e9"}}},
      {"UTF-8 by default", Card("FN:J\xc3\xbcrgen\r\n"), {{afield::Name, u"J\u00fcrgen"}}},
      {"grouped properties", Card("FN:A\r\nitem1.EMAIL;TYPE=INTERNET:g@x.test\r\nitem2.TEL;TYPE=CELL:55\r\n", "3.0"),
       {{7, u"55"}}, "g@x.test"},
      {"3.0 escaped commas, semicolons, backslashes and line breaks",
       Card("FN:A\r\nNOTE:a\\,b\\;c\\\\d\\nnext\\Nlast\r\nADR;TYPE=HOME:;;1\\, Main St\\; Apt 2;Town;;;\r\n"
            "N:O\\;Brien;Pat;;;\r\n",
            "3.0"),
       {{22, u"a,b;c\\d\r\nnext\r\nlast"}, {0, u"1, Main St; Apt 2"}, {1, u"Town"}, {afield::LastName, u"O;Brien"},
        {afield::FirstName, u"Pat"}}},
      {"TEL: HOME;FAX, WORK and a plain number",
       Card("FN:A\r\nTEL;HOME;FAX:1\r\nTEL;WORK:2\r\nTEL:3\r\n"), {{6, u"1"}, {18, u"2"}, {5, u""}, {7, u""}}},
      {"TEL: CELL;PREF overwrites, CELL does not",
       Card("FN:A\r\nTEL;CELL:1\r\nTEL;CELL:2\r\nTEL;CELL;PREF:3\r\nTEL;CAR:4\r\n"), {{7, u"3"}}},
      {"e-mail types: AOL is not added, PREF is the main one",
       Card("FN:A\r\nEMAIL;AOL:aol\r\nEMAIL;INTERNET:a@x.test\r\nEMAIL;PREF;INTERNET:b@x.test\r\n"),
       {{afield::MainEmail, u"b@x.test"}}, "a@x.test,b@x.test"},
      {"ADR without HOME is the work address; with HOME only the street and on",
       Card("FN:A\r\nADR:;Room 4;Main St;Town\r\nADR;HOME:Box 1;;Home St\r\n"),
       {{17, u"Room 4"}, {10, u"Main St"}, {11, u"Town"}, {0, u"Home St"}}},
      {"N, ORG, TITLE, URLs, UID, BDAY", Card("N:Last;First;Mid;Dr.;Jr.\r\nORG:Acme;Sales\r\nTITLE:Boss\r\n"
                                              "URL:http://h.test\r\nURL:http://w.test\r\nUID:pat\r\nBDAY:1970-02-03\r\n"),
       {{afield::Name, u"First Mid Last"}, {afield::MiddleName, u"Mid"}, {27, u"Dr."}, {28, u"Jr."},
        {9, u"Acme"}, {16, u"Sales"}, {15, u"Boss"}, {8, u"http://h.test"}, {21, u"http://w.test"},
        {afield::Handle, u"pat"}, {26, u"19700203"}}},
      {"X-GENDER in any letter case", Card("FN:A\r\nx-gender:female\r\n"), {{afield::Sex, u"2"}}},
      {"LF line ends", "begin:vcard\nversion:2.1\nfn:A\nnote;encoding=quoted-printable:x=\ny\nend:vcard\n",
       {{afield::Name, u"A"}, {22, u"xy"}}},
      {"LF CR line ends", "BEGIN:VCARD\n\rFN:A\n\rTEL;WORK:9\n\rEND:VCARD\n\r", {{18, u"9"}}},
      {"a card exported with its group reads as one contact; members are skipped",
       Card("FN:Team\r\nBEGIN:VCARD\r\nFN:Member\r\nTEL;WORK:1\r\nEND:VCARD\r\nNOTE:group note\r\n") + Card("FN:Next\r\n"),
       {{afield::Name, u"Team"}, {22, u"group note"}, {18, u""}}, nullptr, 2},
      {"an AGENT's card inside is skipped", Card("FN:A\r\nAGENT:\r\nBEGIN:VCARD\r\nFN:Agent\r\nEND:VCARD\r\nTEL;WORK:5\r\n"),
       {{afield::Name, u"A"}, {18, u"5"}}},
      {"several cards, the last without END", Card("FN:One\r\n") + Card("FN:Two\r\n") + "BEGIN:VCARD\r\nFN:Three\r\n",
       {{afield::Name, u"One"}}, nullptr, 2},
      {"templates of a file are kept", Card("FN:A\r\nX-TEMPLATE:%Cc('x')\r\nX-REPLY-TEMPLATE-UTF7:+AOk-\r\n"),
       {{23, u"%Cc('x')"}, {24, u"\u00e9"}}},
  };
  for (const TReadCase &c : cases) {
    SCOPED_TRACE(c.What);
    auto items = ReadVCards(c.Text);
    // A wrong count ends the whole test here, so the index below stays in range; the cases after
    // it do not run.
    ASSERT_EQ(items.size(), c.Cards);
    TAddressItem &I = *items[0];
    // Both sides are turned into UTF-8 so that a mismatch prints as readable text.
    for (const auto &[field, value] : c.Fields) EXPECT_EQ(Utf16ToUtf8(I.GetIdxAttr(field)), Utf16ToUtf8(value)) << field;
    if (c.Emails) {
      EXPECT_EQ(Emails(I), c.Emails);
    }
  }
}

// The same card with each kind of line end gives the same contact, and a
// second card is the second contact.
TEST(BookVCard, LineEndsGiveTheSameCards) {
  // The note holds a quoted-printable soft break, so the line end is also tested inside a value:
  // "a=" and "b" must join to "ab" whichever end stands between them.
  const std::string crlf = Card("FN:A\r\nNOTE;ENCODING=QUOTED-PRINTABLE:a=\r\nb\r\nTEL;WORK:1\r\n") + Card("FN:B\r\n");
  for (const char *end : {"\n", "\n\r", "\r"}) {
    std::string text;
    // The split lines carry no line end of their own, so the runs differ in nothing but the end
    // added here.
    for (const std::string &l : CrLfLines(crlf)) text += l + end;
    auto items = ReadVCards(text);
    ASSERT_EQ(items.size(), 2u) << end;
    EXPECT_EQ(items[0]->GetIdxAttr(22), u"ab");
    EXPECT_EQ(items[0]->GetIdxAttr(18), u"1");
    EXPECT_EQ(items[1]->Name(), u"B");
  }
}

// A card taken from a message brings no templates into the book: their
// macros would run with the user's rights.
TEST(BookVCard, CardsFromAMessageBringNoTemplates) {
  // Covers both spellings of a template property, the plain one and the one with the UTF7 suffix.
  const std::string text = Card("FN:A\r\nX-TEMPLATE:%Run\r\nX-REPLY-TEMPLATE:r\r\nX-FORWARD-TEMPLATE-UTF7:f\r\n");
  TVCardReadOptions o;
  o.NoTemplates = true;
  auto items = ReadVCards(text, o);
  // The card itself is still read; the option drops properties, not contacts.
  ASSERT_EQ(items.size(), 1u);
  // Fields 23 and 24 are the ones X-TEMPLATE and X-REPLY-TEMPLATE-UTF7 fill when templates are
  // allowed, as the last of the awkward cards shows.
  for (int f : {23, 24, 25, 35, 36, 37}) EXPECT_EQ(items[0]->GetIdxAttr(f), u"") << f;
}

// A base64 photo over folded lines is the contact's photo; another type is not kept.
TEST(BookVCard, ReadsBase64Photo) {
  std::string jpeg = "\xff\xd8\xff\xe0";
  // The values 0 to 199 bring in zero, CR and LF bytes, so treating the decoded photo as text
  // would change it and fail the comparison.
  for (int i = 0; i < 200; ++i) jpeg += static_cast<char>(i);
  const std::string b64 = Base64Coder().EncodeStr(jpeg);
  std::string folded;
  // The leading blank makes each piece a continuation of the PHOTO line, whose own value is empty.
  // Without it the pieces would stand as lines of their own.
  for (std::size_t at = 0; at < b64.size(); at += 60) folded += " " + b64.substr(at, 60) + "\r\n";
  // An empty line closes the first card's photo data, and the NOTE after it shows that reading
  // goes on at the next property. The second card writes the encoding in its 3.0 form, "b", and is
  // kept as a contact without its GIF.
  auto items = ReadVCards(Card("FN:A\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n" + folded + "\r\nNOTE:after\r\n") +
                          Card("FN:B\r\nPHOTO;ENCODING=b;TYPE=GIF:" + b64 + "\r\n", "3.0"));
  ASSERT_EQ(items.size(), 2u);
  ASSERT_TRUE(items[0]->Photo());
  EXPECT_EQ(*items[0]->Photo(), jpeg);
  EXPECT_EQ(items[0]->GetIdxAttr(22), u"after");
  EXPECT_FALSE(items[1]->HasPhoto());
}

// A value beyond the cap skips its card, which is logged; the next card reads.
TEST(BookVCard, OverlongValueSkipsItsCard) {
  TTempDir temp;
  // Set before the read, so that the entry written for the skipped card lands in the temporary
  // folder, where ExLogText finds it.
  SetExLogFolderForTest(Utf8ToUtf16(temp.Path()));
  std::string text = "BEGIN:VCARD\r\nFN:Big\r\nNOTE:x\r\n";
  const std::string chunk = " " + std::string(1 << 20, 'n') + "\r\n";
  // The cap is 16 chunks of 1 MiB and the loop runs from 0 to 16 inclusive, which adds 17. The
  // value is thus over the cap by a whole chunk, however the folds themselves are counted.
  for (std::size_t i = 0; i <= kVCardMaxValueSize / (1 << 20); ++i) text += chunk;
  // The big card has its END, so its size is the one reason to skip it, and the small card shows
  // that the reader finds the next BEGIN again.
  text += "END:VCARD\r\n" + Card("FN:Small\r\n");
  auto items = ReadVCards(text);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->Name(), u"Small");
  EXPECT_NE(ExLogText().find("ABvCard"), std::string::npos);
}

// ---- writing

TEST(BookVCard, WritesLongAndEightBitValues) {
  TAddressItem I;
  I.SetName(u"J\u00fcrgen");
  I.SetIdxAttr(22, std::u16string(300, u'n'));
  const std::string v21 = VCardText(I, false);
  // The 2.1 name has an 8-bit letter, so its line names the charset, and the two UTF-8 bytes of
  // the letter appear as =c3=bc with lower-case digits.
  EXPECT_TRUE(HasCrLfLine(v21, "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=c3=bcrgen")) << v21;
  // A plain ASCII value gets no CHARSET, and its 300 characters stay on one line without soft
  // breaks, since the whole line must match.
  EXPECT_TRUE(HasCrLfLine(v21, "NOTE;ENCODING=QUOTED-PRINTABLE:" + std::string(300, 'n'))) << v21;
  const std::string v30 = VCardText(I, true);
  EXPECT_TRUE(HasCrLfLine(v30, "FN:J\xc3\xbcrgen")) << v30;
  EXPECT_TRUE(HasCrLfLine(v30, "NOTE:" + std::string(300, 'n'))) << v30;
  EXPECT_TRUE(v30.starts_with("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
}

// 3.0 escapes line breaks, commas, semicolons and backslashes, so that a
// value cannot break the card's lines.
TEST(BookVCard, Writes30EscapesAndNoControlBytes) {
  TAddressItem I;
  I.SetName(u"A, B; C");
  // Holds the three kinds of line break, CRLF, LF and CR, each of which must become a single \n
  // escape, and a control byte that must vanish from the output.
  I.SetIdxAttr(22, u"one\r\ntwo\nthree\rfour\\five\x01");
  I.SetIdxAttr(0, u"1, Main St");
  const std::string v30 = VCardText(I, true);
  EXPECT_TRUE(HasCrLfLine(v30, "FN:A\\, B\\; C")) << v30;
  EXPECT_TRUE(HasCrLfLine(v30, "NOTE:one\\ntwo\\nthree\\nfour\\\\five")) << v30;
  // The two empty parts before the street keep their semicolons, as the place of a part tells its
  // meaning; the empty parts after it are not written.
  EXPECT_TRUE(HasCrLfLine(v30, "ADR;TYPE=HOME:;;1\\, Main St")) << v30;
  EXPECT_TRUE(HasCrLfLine(v30, "LABEL;TYPE=HOME:1\\, Main St")) << v30;
  // Goes over the whole card, not just the note: the bytes below 32 that may occur are those of
  // line ends.
  for (unsigned char c : v30) EXPECT_TRUE(c >= 32 || c == '\r' || c == '\n') << static_cast<int>(c);
  // With the text split at CRLF, a CR left within a line would be a stray one.
  for (const std::string &l : CrLfLines(v30)) EXPECT_EQ(l.find('\r'), std::string::npos);
}

// With a budget of 1,000 bytes a large photo is left out whole and the card still ends.
TEST(BookVCard, BudgetDropsThePhotoAndKeepsEnd) {
  TAddressItem I;
  I.SetName(u"Pat");
  I.AddEmail(u"pat@x.test");
  // In base64 4,000 bytes grow to more than 5,300 characters, so the photo cannot fit in the
  // 1,000-byte budget.
  I.SetLargeValue(TAddressItem::lvPhoto, std::string(4000, 'p'));
  I.SetIdxAttr(22, u"short note");
  const std::string text = VCardText(I, true, 1000);
  EXPECT_LE(text.size(), 1000u);
  EXPECT_EQ(text.find("PHOTO"), std::string::npos);
  // Dropping the photo must not cost the card its short lines.
  EXPECT_TRUE(HasCrLfLine(text, "NOTE:short note"));
  EXPECT_TRUE(text.ends_with("END:VCARD\r\n"));
  // The same contact without a budget does carry its photo, which shows that the budget, not the
  // contact, kept it out above.
  EXPECT_NE(VCardText(I, true).find("PHOTO;ENCODING=b;TYPE=JPEG:"), std::string::npos);
}

// A contact with every field the card carries reads back equal in both versions.
TEST(BookVCard, RoundTripThroughOurWriter) {
  TAddressItem I;
  // The display name is not the joined name parts: it has an emoji and "Jr.", while the last name
  // has a semicolon and a backslash. The option is on just while these are set, and the comparison
  // below expects FN and N to come back each as given.
  I.SetOption(aioNoName, true);
  I.SetName(u"Zo\u00eb \U0001F600 \u00c5ngstr\u00f6m, Jr.");
  I.SetIdxAttr(afield::FirstName, u"Zo\u00eb");
  I.SetIdxAttr(afield::LastName, u"\u00c5ngstr\u00f6m; of \\ Uppsala");
  I.SetIdxAttr(afield::MiddleName, u"M");
  I.SetOption(aioNoName, false);
  I.AddEmail(u"zoe@x.test");
  I.AddEmail(u"other@x.test");
  I.SetMainEmailIndex(1);
  // One map both fills the contact and checks the copy. The note joins the hard cases for both
  // versions: comma, semicolon, equals sign, backslash, Cyrillic letters and an empty line.
  const std::map<int, std::u16string> fields = {
      {0, u"Home St 1"}, {1, u"H\u00e4mtown"}, {2, u"Region"}, {3, u"12345"}, {4, u"Sweden"},
      {5, u"+46 1"}, {6, u"+46 2"}, {7, u"+46 3"}, {8, u"http://home.test"}, {9, u"Acme; Inc."},
      {10, u"Work Rd 2"}, {11, u"City"}, {12, u"ST"}, {13, u"999"}, {14, u"Land"}, {15, u"Boss"},
      {16, u"Sales, North"}, {17, u"Room 5"}, {18, u"+1 4"}, {19, u"+1 5"}, {20, u"+1 6"},
      {21, u"http://work.test"}, {22, u"Line 1,\r\nLine 2; \u0442\u0435\u043a\u0441\u0442 = x\\y\r\n\r\nend"},
      {27, u"Dr."}, {28, u"PhD"}, {26, u"19811231"}, {39, u"12345678"},
  };
  for (const auto &[f, v] : fields) I.SetIdxAttr(f, v);
  I.SetIdxAttr(afield::Handle, u"zoe");
  I.SetSex(sexFemale);
  // The length is given because a plain C string would stop at the zero byte after 17 bytes. The
  // 20 takes in the 19 bytes written and the literal's closing zero; a larger number would read
  // past the array.
  I.SetLargeValue(TAddressItem::lvPhoto, std::string("\xff\xd8\xff\xe0 photo bytes \x00\x01", 20));
  for (bool v30 : {false, true}) {
    SCOPED_TRACE(v30 ? "3.0" : "2.1");
    const std::string text = VCardText(I, v30);
    auto back = ReadVCards(text);
    ASSERT_EQ(back.size(), 1u) << text;
    TAddressItem &B = *back[0];
    EXPECT_EQ(Utf16ToUtf8(B.Name()), Utf16ToUtf8(I.Name())) << text;
    EXPECT_EQ(Utf16ToUtf8(B.fLastName), Utf16ToUtf8(I.fLastName)) << text;
    EXPECT_EQ(B.fFirstName, I.fFirstName);
    EXPECT_EQ(B.fMiddleName, I.fMiddleName);
    EXPECT_EQ(B.MainEmail(), u"other@x.test");
    // Still two: marking the main address must not add it a second time.
    EXPECT_EQ(B.Emails().size(), 2u);
    EXPECT_EQ(B.Handle(), u"zoe");
    EXPECT_EQ(B.Sex(), sexFemale);
    for (const auto &[f, v] : fields) EXPECT_EQ(Utf16ToUtf8(B.GetIdxAttr(f)), Utf16ToUtf8(v)) << f << "\n" << text;
    ASSERT_TRUE(B.Photo());
    EXPECT_EQ(*B.Photo(), *I.Photo());
  }
}

// A book's group is written after the contacts as a card of its own that
// holds its members' cards; read back it is one contact more, its members
// not counted twice.
TEST(BookVCard, AGroupIsACardWithItsMembersCardsInside) {
  TRecordedBook b;
  TAddressItem *ann = b.AddContact(u"Ann Lee", u"ann@x.test");
  TAddressItem *bob = b.AddContact(u"Bob", u"bob@x.test");
  TAddressGroup *team = b.Book.AddGroup(u"Team", u"team");
  ASSERT_NE(team, nullptr);
  team->SetOptions(AgoBit(ago_New));
  team->SetNewTemplateW(u"Hello team");
  // Groups number their fields apart from contacts: 5 is the group's comment, written as NOTE, and
  // it reads back as field 22 of a contact.
  team->SetIdxAttr(5, u"The whole team; all of it");
  team->AddItems({ann, bob});
  team->fTimeStamp = TRecordedBook::kNow;
  for (bool v30 : {false, true}) {
    SCOPED_TRACE(v30 ? "3.0" : "2.1");
    TMemoryStream out;
    SaveVCards(out, {ann, bob}, v30, {team});
    const std::string text = out.DataString();
    // The group's card follows the two contacts' and nests theirs, in group order.
    const std::size_t at = text.find("FN:Team\r\n");
    ASSERT_NE(at, std::string::npos) << text;
    // Searching backwards from the name finds the nearest BEGIN before it, the group's own. The
    // group is the last card written, so the rest of the text belongs to it.
    const std::string group = text.substr(text.rfind("BEGIN:VCARD\r\n", at));
    // A search limited to position 0 is a test for a prefix. The expected head is the same for
    // both versions apart from the VERSION value, and the semicolon in the note is escaped in 2.1
    // as well.
    EXPECT_EQ(group.rfind(std::string("BEGIN:VCARD\r\nVERSION:") + (v30 ? "3.0" : "2.1") + "\r\nFN:Team\r\nUID:team\r\n"
                          "X-TEMPLATE:Hello team\r\nX-TEMPLATE-UTF7:Hello team\r\n"
                          "NOTE:The whole team\\; all of it\r\nBEGIN:VCARD\r\n",
                          0),
              0u)
        << group;
    ASSERT_EQ(team->Count(), 2);
    // Built from the group's own order rather than the order in which the members were passed to
    // AddItems.
    const std::string members = VCardText(*team->GetItem(0), v30) + VCardText(*team->GetItem(1), v30);
    // Starts at 1 to step over the group's own BEGIN at 0, so this is the first nested card.
    const std::size_t first = group.find("BEGIN:VCARD\r\n", 1);
    // The members' cards must stand right there, byte for byte as VCardText writes them alone.
    EXPECT_EQ(group.find(members), first) << group;
    // Then the group's own time stamp and its end.
    const std::string tail = group.substr(first + members.size());
    EXPECT_EQ(tail.rfind("REV:", 0), 0u) << tail;
    // The time stamp's value is not compared; what counts is that a single REV line is followed by
    // END and nothing more.
    EXPECT_EQ(tail.substr(tail.find("\r\n")), "\r\nEND:VCARD\r\n") << tail;

    auto back = ReadVCards(text);
    // The text has five cards, two contacts and a group with two inside, and gives three contacts.
    ASSERT_EQ(back.size(), 3u) << text;
    EXPECT_EQ(back[0]->Name(), u"Ann Lee");
    EXPECT_EQ(back[1]->Name(), u"Bob");
    EXPECT_EQ(back[2]->Name(), u"Team");
    EXPECT_EQ(back[2]->Handle(), u"team");
    EXPECT_EQ(back[2]->GetIdxAttr(22), u"The whole team; all of it");
    // A member's address would show up here if the nested cards leaked into the group's contact.
    EXPECT_TRUE(back[2]->MainEmail().empty());
  }
}

// ---- the import into a book

TEST(BookVCard, ImportMergesByAddressAndName) {
  TRecordedBook book;
  TAddressItem *old = book.AddContact(u"Pat", u"pat@x.test");
  // Far older than the first card's REV, so that card counts as newer and updates the contact.
  old->fTimeStamp = 1000;
  // One card for each outcome: same address and name updates, same address with another name is
  // added, and neither address nor name is dropped.
  const std::string text = Card("FN:Pat\r\nEMAIL;INTERNET:pat@x.test\r\nTEL;WORK:7\r\nREV:20250101T000000Z\r\n") +
                           Card("FN:Other\r\nEMAIL;INTERNET:pat@x.test\r\n") + Card("TEL;WORK:nameless\r\n");
  TMemoryStream in(text);
  std::vector<TAddressItem *> items;
  ImportVCards(in, book.Book, &items);
  ASSERT_EQ(items.size(), 2u);
  // The same pointer shows that the contact was updated in place, not replaced by a new one.
  EXPECT_EQ(items[0], old);
  EXPECT_EQ(old->GetIdxAttr(18), u"7");
  EXPECT_EQ(items[1]->Name(), u"Other");
  EXPECT_EQ(book.Book.Count(), 2);
}

// An address-book link, and an address, open as the card of the entry in the open books.
TEST(BookVCard, AddressBookLinksOpenAsTheEntrysCard) {
  // The containers opened below get the contact cards through these services, so they must be
  // filled first.
  InstallVCardURLServices();
  TAddrWindowData &data = CreateAddrWindow();
  auto made = std::make_unique<TAddressBook>([] { return 46000.5; });
  made->SetBookUID(u"book-vcard");
  // The window data takes the book over; the raw pointer is for use until DeleteAddressBook below.
  TAddressBook *book = data.AddAddressBook(std::move(made));
  TAddressItem t;
  t.SetName(u"Ann; Lee");
  t.AddEmail(u"ann@x.test");
  t.SetIdxAttr(22, u"two\r\nlines");
  // Links must be asked for with the pointer returned here, the book's entry, and not with the
  // local contact.
  TAddressItem *ann = book->Add(&t);
  ASSERT_NE(ann, nullptr);
  // Reads the whole stream by its reported size and parses it, so the link tests compare contacts
  // rather than card text.
  auto read = [](const std::u16string &URL) {
    auto S = CreateURLContainer(URL)->OpenStream(false);
    std::string bytes(static_cast<std::size_t>(S->GetSize()), '\0');
    S->Read(bytes.data(), S->GetSize());
    return ReadVCards(bytes);
  };
  auto byLink = read(book->ItemURL(ann));
  ASSERT_EQ(byLink.size(), 1u);
  EXPECT_EQ(byLink[0]->Name(), u"Ann; Lee");
  EXPECT_EQ(byLink[0]->GetIdxAttr(22), u"two\r\nlines");
  // A link of another book's entry ID finds the entry by its address.
  auto byAddress = read(u"pladdr:ann@x.test?id=999&addrbook=other");
  ASSERT_EQ(byAddress.size(), 1u);
  EXPECT_EQ(byAddress[0]->MainEmail(), u"ann@x.test");
  // The id has twenty digits, more than 64 bits can hold, and must give no entry instead of
  // wrapping round to some other number. The address is in no book either, so the fallback by
  // address finds nothing.
  EXPECT_EQ(URLContainerServices().FindItemByURL(u"pladdr:x@y?id=99999999999999999999&addrbook=book-vcard"),
            std::nullopt);
  EXPECT_EQ(URLContainerServices().FindAddress(u"nobody@x.test"), std::nullopt);
  data.DeleteAddressBook(book);
}

// ---- an independent implementation

// python3-vobject reads the cards we write (2.1, 3.0 and CardDAV) to the same values, and the cards
// it writes read into the same fields here.
class BookVCardVobject : public ::testing::Test {
protected:
  // Runs before each test of the class. Under CI a missing vobject is a failure, so that these
  // checks cannot drop out unnoticed; elsewhere the test is skipped. FAIL returns from the
  // function, so the skip is not reached after it.
  void SetUp() override {
    if (!peer_tool::FindPython("vobject", fPython)) {
      if (fixtures::InCI()) FAIL() << "python3-vobject is not installed (scripts/install-deps.sh --test)";
      GTEST_SKIP() << "python3-vobject is not installed";
    }
  }
  // Script goes on the command line and Input to the tool's standard input. A failed run is
  // reported but still returns its output, so callers check the number of lines or cards before
  // they index.
  std::string Run(const std::string &Script, const std::string &Input) {
    std::vector<std::string> args = fPython;
    args.insert(args.end(), {"-c", Script});
    std::string out;
    EXPECT_TRUE(peer_tool::RunToolOk(args, out, {}, Input)) << out;
    return out;
  }
  // The command words that start a Python with vobject, filled by SetUp; Run copies them and adds
  // its own arguments.
  std::vector<std::string> fPython;
};

// Test values that can be made again from the contact's number I, which must not be negative. What
// picks the given name, last name, note, phone or, for any other value, the street. Names repeat
// every six contacts, so I = 7 takes the second name and gives "Last7" and "+1 555 7". Notes and
// streets carry the characters that need escaping.
std::u16string Generated(int I, int What) {
  static const std::u16string names[] = {u"Anna", u"\u0418\u0432\u0430\u043d", u"\u674e\u96f7", u"J\u00f6rg",
                                         u"\u0646\u0648\u0631", u"\u03a3\u03bf\u03c6\u03af\u03b1"};
  const std::u16string n = Utf8ToUtf16(std::to_string(I));
  const std::u16string &base = names[static_cast<std::size_t>(I) % std::size(names)];
  switch (What) {
    case 0: return base;
    case 1: return u"Last" + n;
    case 2: return u"Note " + n + u",\r\nwith; " + base + u"\r\nand \\ end";
    case 3: return u"+1 555 " + n;
    default: return u"Street " + n + u", Apt; " + base;
  }
}

TEST_F(BookVCardVobject, ReadsWhatWeWrite) {
  std::string all30, all21, allDav;
  std::vector<std::unique_ptr<TAddressItem>> people;
  for (int i = 0; i < 500; ++i) {
    auto c = std::make_unique<TAddressItem>();
    c->SetIdxAttr(afield::FirstName, Generated(i, 0));
    c->SetIdxAttr(afield::LastName, Generated(i, 1));
    c->SetOption(aioNoName, true);
    c->SetName(Generated(i, 0) + u" " + Generated(i, 1));
    c->AddEmail(u"p" + Utf8ToUtf16(std::to_string(i)) + u"@x.test");
    c->SetIdxAttr(22, Generated(i, 2));
    c->SetIdxAttr(18, Generated(i, 3));
    c->SetIdxAttr(0, Generated(i, 4));
    // Ten of the 500 contacts get a photo, numbers 0, 50 and so on to 450, so both answers of the
    // script's photo column occur.
    if (i % 50 == 0) c->SetLargeValue(TAddressItem::lvPhoto, std::string("\xff\xd8 photo ") + std::to_string(i));
    all30 += VCardText(*c, true);
    all21 += VCardText(*c, false);
    allDav += CardDAVText(*c);
    people.push_back(std::move(c));
  }
  // One line per card: the name, the N parts, e-mail, work phone, home
  // street and note as hexadecimal UTF-8 (line breaks as LF), and whether it has a photo.
  const std::string script =
      "import sys, vobject\n"
      "h = lambda s: s.replace('\\r\\n', '\\n').encode('utf-8').hex()\n"
      "for c in vobject.readComponents(sys.stdin.read()):\n"
      "  tel = [t.value for t in c.contents.get('tel', [])]\n"
      "  adr = [a.value.street for a in c.contents.get('adr', [])]\n"
      "  print(' '.join([h(c.fn.value), h(c.n.value.given), h(c.n.value.family), h(c.email.value),\n"
      "                  h(tel[0]), h(adr[0]), h(c.note.value), str('photo' in c.contents)]))\n";
  // Mirrors the script's h: line breaks become LF and the bytes two lower-case hex digits each.
  // Hex has no blanks or line ends, so every contact stays one line of blank-separated columns.
  // The unsigned loop variable matters: a negative char would print as more than two digits.
  auto hex = [](const std::u16string &S) {
    std::string u = Utf16ToUtf8(S), o;
    for (std::size_t at; (at = u.find("\r\n")) != std::string::npos;) u.replace(at, 2, "\n");
    char b[4];
    for (unsigned char c : u) {
      std::snprintf(b, sizeof b, "%02x", c);
      o += b;
    }
    return o;
  };
  // One expected line serves all three formats, so they must carry the same values, not just be
  // readable.
  for (const std::string *text : {&all30, &all21, &allDav}) {
    SCOPED_TRACE(text == &all30 ? "3.0" : text == &all21 ? "2.1" : "CardDAV");
    const std::vector<std::string> got = peer_tool::SplitLines(Run(script, *text));
    // Must hold before the loop, which indexes both lists alike.
    ASSERT_EQ(got.size(), people.size());
    for (std::size_t i = 0; i < people.size(); ++i) {
      TAddressItem &p = *people[i];
      const std::string expected = hex(p.Name()) + " " + hex(p.fFirstName) + " " + hex(p.fLastName) + " " +
                                   hex(p.MainEmail()) + " " + hex(p.GetIdxAttr(18)) + " " + hex(p.GetIdxAttr(0)) +
                                   " " + hex(p.GetIdxAttr(22)) + " " + (p.HasPhoto() ? "True" : "False");
      // Stops at the first contact that differs instead of reporting hundreds that fail for the
      // same reason.
      ASSERT_EQ(got[i], expected) << i;
    }
  }
}

TEST_F(BookVCardVobject, ReadsAGroupCardWithItsMembersInside) {
  TRecordedBook b;
  TAddressItem *ann = b.AddContact(u"Ann L\u00e9e", u"ann@x.test");
  TAddressItem *bob = b.AddContact(u"Bob", u"bob@x.test");
  TAddressGroup *team = b.Book.AddGroup(u"Team, North", u"team");
  ASSERT_NE(team, nullptr);
  team->SetIdxAttr(5, u"First line\r\nsecond; line");
  team->AddItems({ann, bob});
  // Each top-level card: its name, the names of the cards inside it, its note.
  const std::string script =
      "import sys, vobject\n"
      "for c in vobject.readComponents(sys.stdin.read()):\n"
      "  inner = [x.fn.value for x in c.getChildren() if x.name == 'VCARD']\n"
      "  note = c.note.value.replace('\\r\\n', '\\n') if 'note' in c.contents else ''\n"
      "  print(repr((c.fn.value, inner, note)))\n";
  TMemoryStream out;
  SaveVCards(out, {ann, bob}, true, {team});
  const std::vector<std::string> got = peer_tool::SplitLines(Run(script, out.DataString()));
  // The nested names are expected in the group's order, which is asked from the group rather than
  // assumed.
  const std::string first = Utf16ToUtf8(team->GetItem(0)->Name()), second = Utf16ToUtf8(team->GetItem(1)->Name());
  // Python's repr puts strings in single quotes and shows a line break as a backslash and an n,
  // hence the doubled backslash. The two contacts come first with no inner cards and an empty
  // note.
  EXPECT_EQ(got, (std::vector<std::string>{"('Ann L\u00e9e', [], '')", "('Bob', [], '')",
                                           "('Team, North', ['" + first + "', '" + second +
                                               "'], 'First line\\nsecond; line')"}))
      << out.DataString();
}

TEST_F(BookVCardVobject, WeReadWhatItWrites) {
  // The sixty " x" added to each note make it long enough to be folded by vobject, with blanks all
  // along the places where a fold can fall. The street and note also hold characters that must be
  // escaped.
  const std::string script =
      "import vobject, sys\n"
      "out = []\n"
      "for i in range(50):\n"
      "  c = vobject.vCard()\n"
      "  c.add('n').value = vobject.vcard.Name(family='Fam%d' % i, given='G\\u00e9 %d' % i)\n"
      "  c.add('fn').value = 'G\\u00e9 %d, Fam%d' % (i, i)\n"
      "  e = c.add('email'); e.value = 'v%d@x.test' % i; e.type_param = 'INTERNET'\n"
      "  t = c.add('tel'); t.value = '+49 %d' % i; t.type_param = 'WORK'\n"
      "  a = c.add('adr'); a.value = vobject.vcard.Address(street='Road %d; B, C' % i, city='T\\u00f6wn'); a.type_param = 'HOME'\n"
      "  c.add('note').value = 'first, line\\nsecond; line \\u20ac %d' % i + ' x' * 60\n"
      "  c.add('org').value = ['Org %d' % i, 'Dept']\n"
      "  out.append(c.serialize())\n"
      "sys.stdout.write(''.join(out))\n";
  const std::string text = Run(script, "");
  auto items = ReadVCards(text);
  // On a wrong count the start of the text is printed, enough to see the form of the cards without
  // all fifty.
  ASSERT_EQ(items.size(), 50u) << text.substr(0, 2000);
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    TAddressItem &c = *items[static_cast<std::size_t>(i)];
    const std::u16string n = Utf8ToUtf16(std::to_string(i));
    EXPECT_EQ(c.Name(), u"G\u00e9 " + n + u", Fam" + n);
    EXPECT_EQ(c.fFirstName, u"G\u00e9 " + n);
    EXPECT_EQ(c.fLastName, u"Fam" + n);
    EXPECT_EQ(c.MainEmail(), u"v" + n + u"@x.test");
    EXPECT_EQ(c.GetIdxAttr(18), u"+49 " + n);
    EXPECT_EQ(c.GetIdxAttr(0), u"Road " + n + u"; B, C");
    EXPECT_EQ(c.GetIdxAttr(1), u"T\u00f6wn");
    // Python wrote a single LF into the note; the reader gives line breaks back as CRLF.
    std::u16string note = u"first, line\r\nsecond; line \u20ac " + n;
    // A blank lost or doubled at a fold would show up in this run.
    for (int k = 0; k < 60; ++k) note += u" x";
    EXPECT_EQ(Utf16ToUtf8(c.GetIdxAttr(22)), Utf16ToUtf8(note));
    EXPECT_EQ(c.GetIdxAttr(9), u"Org " + n);
    EXPECT_EQ(c.GetIdxAttr(16), u"Dept");
  }
}

// A file of several cards in one of the charsets older programs wrote.
TEST(BookVCard, ReadsFixtureFile) {
  const std::string text = ReadFixture("cards-mixed.vcf");
  // An empty fixture is told apart here from cards that could not be read.
  ASSERT_FALSE(text.empty());
  auto items = ReadVCards(text);
  ASSERT_EQ(items.size(), 3u);
  // Expected values are Unicode text, so the comparison covers the charset decoding as well as the
  // parsing.
  EXPECT_EQ(items[0]->Name(), u"\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432");
  EXPECT_EQ(items[0]->GetIdxAttr(22), u"\u041f\u0440\u0438\u0432\u0435\u0442\r\n\u043c\u0438\u0440");
  EXPECT_EQ(items[1]->GetIdxAttr(22), u"caf\u00e9 and t\u00e9");
  EXPECT_EQ(items[2]->MainEmail(), u"grouped@x.test");
  EXPECT_EQ(items[2]->GetIdxAttr(7), u"+1 2");
}

}  // namespace
