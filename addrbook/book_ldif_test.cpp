/*
 * Tests the LDIF export and import of an address book, and how a directory search result becomes a
 * contact. Many tests build a source book, turn it into text with Export, read that into a fresh
 * target with Import, and compare the two field by field; others feed hand-written LDIF or check
 * exact output lines. The fixture sends the exception log to a temporary folder, so a test can
 * also check what a skipped line left there. The last three tests put the same text before
 * independent programs, Python's ldif module and the OpenLDAP tools, so that a mistake shared by
 * exporter and importer would still show.
 */
#include "addrbook/book_ldif.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "addrbook/addrbook_test_support.h"
#include "addrbook/ldap_messages.h"
#include "foundation/charsets.h"
#include "foundation/report_except.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"
#include "tests/support/ex_log.h"
#include "tests/support/peer_server.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

// Passes the contacts in book order, which lets tests compare source and target by index. Only
// contacts are listed here; groups reach the exporter through Book itself, and the group tests
// find them in the text.
std::string Export(TAddressBook &Book, bool Ansi = false) {
  std::vector<TAddressItem *> all;
  for (int i = 0; i < Book.Count(); ++i) all.push_back(Book.GetItem(i));
  TMemoryStream out;
  ExportLDIF(out, all, Book, true, nullptr, Ansi);
  return out.DataString();
}

// Items and Groups may stay null when a test only looks at the book. Otherwise they receive
// pointers that the tests read while Book is still alive.
void Import(TAddressBook &Book, const std::string &Ldif, std::vector<TAddressItem *> *Items = nullptr,
            std::vector<TAddressGroup *> *Groups = nullptr, const TLdifImportOptions &Options = {}) {
  TMemoryStream in(Ldif);
  ImportLDIF(in, Book, Items, Groups, Options);
}


std::string B64(const std::string &Bytes) { return Base64Coder().EncodeStr(Bytes); }


class BookLdifTest : public ::testing::Test {
protected:
  // The temporary folder is a member, so it exists before SetUp runs and is removed only after
  // TearDown. TearDown therefore gets to move the log away while the folder is still there.
  void SetUp() override { SetExLogFolderForTest(Utf8ToUtf16(fTemp.Path())); }
  void TearDown() override { SetExLogFolderForTest(u""); }
  TTempDir fTemp{"ldif"};
};

// One contact per case; Case names it in failure messages. Photo holds raw bytes, which may
// include NUL, and an empty Photo means that none is set.
struct TAwkwardContact {
  const char *Case;
  std::u16string Name;
  std::vector<std::u16string> Emails;
  std::u16string Comment;
  std::string Photo;
};

// Repeatable binary data: the bytes start 11, 48, 85, 122, 159, so values above 127 appear from
// the fifth on. As 37 is odd, the first 256 bytes are all different, and a lost or swapped piece
// cannot go unnoticed. Tests call it again with the same N to get the expected value.
std::string SomeBytes(std::size_t N) {
  std::string b;
  for (std::size_t i = 0; i < N; ++i) b += static_cast<char>((i * 37 + 11) & 0xFF);
  return b;
}

TEST_F(BookLdifTest, AwkwardContactsComeBackAsTheyWent) {
  // The position in this table is also the contact's index in both books, so a new case needs no
  // other change. The last photo is built with an explicit length of 3, because its first byte is
  // NUL and a plain C string would end there.
  const TAwkwardContact cases[] = {
      {"comma in the name", u"Smith, John", {u"john@example.test"}, u"", ""},
      {"UTF-8 name and comment", u"Zo\u00eb \u00c5ngstr\u00f6m", {u"zoe@example.test"}, u"Gr\u00fc\u00dfe \u2603", ""},
      {"DN specials", u"A+B <\"Q\"> =;\\", {u"ab=c@example.test"}, u"", ""},
      {"blanks at both ends", u"Leading", {u"lead@example.test"}, u"  two blanks before, one after ", ""},
      {"value that starts with a colon", u"Colon", {}, u":-) and <not a URL>", ""},
      {"multi-line comment", u"Lines", {u"lines@example.test"}, u"first\r\nsecond\r\n", ""},
      {"secondary addresses", u"Many", {u"one@example.test", u"two@example.test", u"three@example.test"}, u"", ""},
      {"binary photo", u"Pictured", {u"pic@example.test"}, u"", SomeBytes(200)},
      {"photo of one piece", u"Tiny", {u"tiny@example.test"}, u"", std::string("\0\x01\xff", 3)},
  };
  TRecordedBook source;
  for (const TAwkwardContact &c : cases) {
    TAddressItem t;
    t.SetName(c.Name);
    for (const std::u16string &e : c.Emails) t.AddEmail(e);
    t.SetIdxAttr(22, c.Comment);
    t.SetSex(sexFemale);
    t.fTimeStamp = 45100.25;  // 2023-06-20 06:00, far from a change of summer time
    // Add returns the contact inside the book; the photo is set on that one, not on the local t.
    TAddressItem *added = source.Book.Add(&t);
    ASSERT_NE(added, nullptr) << c.Case;
    if (!c.Photo.empty()) added->SetLargeValue(TAddressItem::lvPhoto, c.Photo);
  }
  const std::string ldif = Export(source.Book);

  TRecordedBook target;
  Import(target.Book, ldif);
  // Must stop the test on a mismatch, because the loop below indexes both books and the case table
  // with the same i.
  ASSERT_EQ(target.Book.Count(), source.Book.Count()) << ldif;
  for (int i = 0; i < source.Book.Count(); ++i) {
    TAddressItem &a = *source.Book.GetItem(i);
    TAddressItem &b = *target.Book.GetItem(i);
    SCOPED_TRACE(cases[i].Case);
    // Equal gives one answer for the whole contact; the separate checks after it say which field
    // was lost.
    EXPECT_TRUE(a.Equal(b)) << Utf16ToUtf8(b.Name()) << " / " << Utf16ToUtf8(b.GetIdxAttr(22));
    EXPECT_EQ(b.Name(), a.Name());
    EXPECT_EQ(b.Emails(), a.Emails());
    EXPECT_EQ(b.MainEmail(), a.MainEmail());
    // Compared with the table and not with the source contact, so that a value already damaged in
    // the source book would show too. The blanks at both ends and the final line break have to
    // survive.
    EXPECT_EQ(b.GetIdxAttr(22), cases[i].Comment);
    EXPECT_EQ(b.Sex(), sexFemale);
    // Times are counted in days, so 1/86400 is one second. LDIF carries no fraction of a second,
    // and the day count is a floating-point number, hence no exact comparison.
    EXPECT_NEAR(b.fTimeStamp, a.fTimeStamp, 1.0 / 86400);  // whole seconds
    EXPECT_EQ(b.Photo().value_or(""), cases[i].Photo);
  }
}

TEST_F(BookLdifTest, ExportWritesTheSpecialFormsOfValues) {
  TRecordedBook book;
  book.AddContact(u"Smith, John", u"john@example.test");
  TAddressItem *accented = book.AddContact(u"Ren\u00e9e", u"renee@example.test");
  accented->SetLargeValue(TAddressItem::lvPhoto, SomeBytes(100));

  const std::string utf8 = Export(book.Book);
  // The comma inside the name gets a backslash, since a bare comma would end the cn part of the
  // DN. The one before "mail=" is the real separator and stays bare.
  EXPECT_TRUE(HasCrLfLine(utf8, "dn: cn=Smith\\, John,mail=john@example.test")) << utf8;
  // The literal is split before the final "e" because a hex escape takes every hex digit that
  // follows, and "e" is one: "\xa9e" would be read as a single character.
  EXPECT_TRUE(HasCrLfLine(utf8, "cn:: " + B64("Ren\xc3\xa9" "e"))) << utf8;
  // One character outside ASCII makes the whole DN base64, its mail part included; the line is
  // marked with two colons.
  EXPECT_TRUE(HasCrLfLine(utf8, "dn:: " + B64("cn=Ren\xc3\xa9" "e,mail=renee@example.test"))) << utf8;
  // The photo: 48 bytes to a line, the last piece shorter.
  const std::string photo = SomeBytes(100);
  // 100 bytes go out as 48 + 48 + 4. Since 48 is a multiple of 3, the full pieces encode to 64
  // characters without padding, and the joined lines form one valid base64 text with padding only
  // at its end.
  EXPECT_NE(utf8.find("jpegPhoto::\r\n " + B64(photo.substr(0, 48)) + "\r\n " + B64(photo.substr(48, 48)) +
                      "\r\n " + B64(photo.substr(96)) + "\r\n"),
            std::string::npos)
      << utf8;

  const std::string ansi = Export(book.Book, true);
  EXPECT_TRUE(HasCrLfLine(ansi, "cn:: " + B64(UnicodeToCodePage(u"Ren\u00e9e", LegacyAnsiCodePage())))) << ansi;
  EXPECT_TRUE(HasCrLfLine(ansi, "cn:: " + B64("Ren\xe9" "e"))) << ansi;
}

// Name, MainEmail and Comment are what the single imported contact must hold; an empty one means
// that the field must stay empty.
struct TImportCase {
  const char *Case;
  std::string Ldif;
  std::u16string Name, MainEmail, Comment;
};

TEST_F(BookLdifTest, ImportReadsTheFormsOfLines) {
  // Unfolding drops the line break and the one blank after it: "exa" and " mple.test" join to
  // "example.test". A tagged value beats a plain one even when the plain one comes later, and
  // display-name beats cn. "comment:  kept blank" has two blanks after the colon; one belongs to
  // the separator, the other to the value. The blanks and the tab behind "E" are cut. A ":<" value
  // names a URL, and its comment must stay empty, neither fetched nor taken as text.
  const TImportCase cases[] = {
      {"a folded mail line", "dn: cn=Ann\r\ncn: Ann\r\nmail: ann.very.long.name@exa\r\n mple.test\r\n\r\n", u"Ann",
       u"ann.very.long.name@example.test", u""},
      {"a folded base64 value", "dn: cn=B\r\ncn: B\r\ncomment:: " + B64("\xc3\xa9t\xc3\xa9").substr(0, 4) +
           "\r\n " + B64("\xc3\xa9t\xc3\xa9").substr(4) + "\r\n",
       u"B", u"", u"\u00e9t\u00e9"},
      {"a tagged base64 value before a plain one", "dn: cn=C\r\ncn:: " + B64("Ch\xc3\xa9") + "\r\ncomment;lang-de:: " +
           B64("Gr\xc3\xbc\xc3\x9f" "e") + "\r\ncomment: plain\r\n",
       u"Ch\u00e9", u"", u"Gr\u00fc\u00dfe"},
      {"LF line ends, comments, a version line and a URL value",
       "version: 1\n\n# a comment\n# folded\n  on\ndn: cn=D\ncn: D\nmail: d@example.test\njpegPhoto:< file:///etc/passwd\n"
       "comment:< file:///etc/passwd\n\n",
       u"D", u"d@example.test", u""},
      {"trailing blanks and tabs of a plain value", "dn: cn=E\r\ncn: E  \t\r\ncomment:  kept blank\r\n", u"E", u"",
       u" kept blank"},
      {"display-name before cn", "dn: cn=F\r\ncn: Common\r\ndisplay-name: Shown\r\n", u"Shown", u"", u""},
      {"a mail line and secondary addresses", "dn: cn=G\r\ncn: G\r\notherMailbox: g2@example.test\r\nmail: g@example.test\r\n",
       u"G", u"g@example.test", u""},
  };
  for (const TImportCase &c : cases) {
    SCOPED_TRACE(c.Case);
    // A new book for each case, so that the count of 1 speaks of this text alone.
    TRecordedBook book;
    Import(book.Book, c.Ldif);
    ASSERT_EQ(book.Book.Count(), 1);
    TAddressItem &got = *book.Book.GetItem(0);
    EXPECT_EQ(got.Name(), c.Name);
    EXPECT_EQ(got.MainEmail(), c.MainEmail);
    EXPECT_EQ(got.GetIdxAttr(22), c.Comment);
  }
}

TEST_F(BookLdifTest, EveryMailValueIsKeptTheFirstAsTheMainAddress) {
  // The first address of each list is also the expected main one. In the second case b2 comes
  // first in the text but b1 wins the first place, as it is the "mail" value. In the third, the
  // first tagged value throws out plain@, the second tagged one is added to it, and late@ is
  // ignored because tagged values are already there.
  const struct {
    const char *Case;
    std::string Ldif;
    std::vector<std::u16string> Emails;
  } cases[] = {
      {"three mail values", "dn: cn=A\r\ncn: A\r\nmail: a1@example.test\r\nmail: a2@example.test\r\nmail: a3@example.test\r\n",
       {u"a1@example.test", u"a2@example.test", u"a3@example.test"}},
      {"the older further addresses", "dn: cn=B\r\ncn: B\r\notherMailbox: b2@example.test\r\nmail: b1@example.test\r\n"
       "otherMailbox: b3@example.test\r\n",
       {u"b1@example.test", u"b2@example.test", u"b3@example.test"}},
      {"tagged values set the plain ones before them aside",
       "dn: cn=C\r\ncn: C\r\nmail: plain@example.test\r\nmail;lang-de: c1@example.test\r\nmail;lang-de: c2@example.test\r\n"
       "mail: late@example.test\r\n",
       {u"c1@example.test", u"c2@example.test"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    TRecordedBook book;
    Import(book.Book, c.Ldif);
    ASSERT_EQ(book.Book.Count(), 1);
    TAddressItem &got = *book.Book.GetItem(0);
    EXPECT_EQ(got.Emails(), c.Emails);
    EXPECT_EQ(got.MainEmail(), c.Emails.front());
  }

  // A directory's entry: every value of "mail" and "otherMailbox", the first of "mail" the main one.
  TLdapSearchResultEntry e;
  // Attributes stand in the order a server might send them, with otherMailbox before mail, so that
  // taking simply the first address as the main one would fail.
  for (const auto &[type, values] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"otherMailbox", {"other@example.test"}},
           {"cn", {"Dora", "Dora Second"}},
           {"sn", {"Dora"}},
           {"mail", {"d1@example.test", "d2@example.test", "d3@example.test"}}}) {
    // The entry holds its attributes through unique pointers, so each is filled first and then
    // moved in; a is empty afterwards.
    auto a = std::make_unique<TLdapAttribute>();
    a->AttrType = type;
    a->fVals = values;
    e.fAttrs.push_back(std::move(a));
  }
  TRecordedBook found;
  TAddressItem *got = AddFound(found.Book, e, true);
  ASSERT_NE(got, nullptr);
  // Only the first cn value becomes the name; "Dora Second" is not used.
  EXPECT_EQ(got->Name(), u"Dora");
  // Unlike the LDIF import above, the list keeps the order of the attributes, so other@ stays in
  // front. The main address is therefore not always the first of Emails().
  EXPECT_EQ(got->Emails(), (std::vector<std::u16string>{u"other@example.test", u"d1@example.test", u"d2@example.test",
                                                         u"d3@example.test"}));
  EXPECT_EQ(got->MainEmail(), u"d1@example.test");
  EXPECT_EQ(got->fLastName, u"") << "a surname that is the whole name stood in for none";
}

// The lines of one exported entry, found by its "dn" line.
std::vector<std::string> EntryLines(const std::string &Ldif, const std::string &DnLine) {
  // The match is on the whole "dn" line, which becomes the first line of the result. Collecting
  // ends at the next empty line, the end of the entry. Without a match the result is empty, so a
  // caller that counts lines gets 0 and fails there.
  std::vector<std::string> lines;
  bool in = false;
  for (const std::string &l : CrLfLines(Ldif)) {
    if (l == DnLine) in = true;
    if (in && l.empty()) break;
    if (in) lines.push_back(l);
  }
  return lines;
}

TEST_F(BookLdifTest, ExportWritesGeneralizedTimeAndClassesThatAllowItsAttributes) {
  TRecordedBook book;
  // The contacts differ in what forces the program's own class: the first has only standard
  // attributes, the second a comment and a country name, the third a country code and a name of
  // one word.
  TAddressItem *plain = book.AddContact(u"Plain Person", u"plain@example.test");
  plain->AddEmail(u"plain2@example.test");
  plain->fTimeStamp = 45100.25;
  TAddressItem *own = book.AddContact(u"Own Person", u"own@example.test");
  own->SetIdxAttr(22, u"a comment");
  own->SetIdxAttr(14, u"Germany");
  TAddressItem *coded = book.AddContact(u"Coded", u"coded@example.test");
  coded->SetIdxAttr(14, u"DE");
  TAddressGroup *empty = book.Book.AddGroup(u"Nobody", u"nobody");
  const std::string ldif = Export(book.Book);

  const std::vector<std::string> p = EntryLines(ldif, "dn: cn=Plain Person,mail=plain@example.test");
  ASSERT_FALSE(p.empty()) << ldif;
  std::string stamp;
  for (const std::string &l : p)
    if (l.rfind("modifyTimeStamp: ", 0) == 0) stamp = l.substr(17);
  // Fourteen digits for date and time plus a closing "Z" make 15 characters, the generalized time
  // of LDAP in UTC. Without a stamp line the string is empty and the test stops here, before
  // back() is called on it.
  ASSERT_EQ(stamp.size(), 15u) << ldif;
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), 14u) << stamp;
  EXPECT_EQ(stamp.back(), 'Z');
  const std::vector<std::string> classes = {"objectclass: top", "objectclass: person",
                                            "objectclass: organizationalPerson", "objectclass: inetOrgPerson"};
  std::vector<std::string> got;
  for (const std::string &l : p)
    if (l.rfind("objectclass: ", 0) == 0) got.push_back(l);
  // Compares the full list in order, so an extra class fails as well as a missing one.
  EXPECT_EQ(got, classes) << "no class of the program's own without its attributes";
  EXPECT_TRUE(std::count(p.begin(), p.end(), "mail: plain2@example.test") == 1) << ldif;
  EXPECT_TRUE(std::count(p.begin(), p.end(), "sn: Person") == 1) << ldif;
  // A further address must go out as another "mail" line, as inetOrgPerson knows no otherMailbox.
  // The importer still reads that older name.
  for (const std::string &l : p) EXPECT_EQ(l.find("otherMailbox"), std::string::npos) << l;

  const std::vector<std::string> o = EntryLines(ldif, "dn: cn=Own Person,mail=own@example.test");
  EXPECT_EQ(std::count(o.begin(), o.end(), "objectclass: xpellamContact"), 1) << ldif;
  // The standard attribute "c" takes a two-letter code, so "DE" fits there while "Germany" needs
  // an attribute of the program's own.
  EXPECT_EQ(std::count(o.begin(), o.end(), "xpellamCountry: Germany"), 1) << ldif;
  const std::vector<std::string> c = EntryLines(ldif, "dn: cn=Coded,mail=coded@example.test");
  EXPECT_EQ(std::count(c.begin(), c.end(), "c: DE"), 1) << ldif;
  EXPECT_EQ(std::count(c.begin(), c.end(), "sn: Coded"), 1) << "the person class needs a surname";
  EXPECT_EQ(std::count(c.begin(), c.end(), "objectclass: xpellamContact"), 1) << "inetOrgPerson allows no country";
  const std::vector<std::string> g = EntryLines(ldif, "dn: cn=nobody");
  EXPECT_EQ(std::count(g.begin(), g.end(), "objectclass: xpellamGroup"), 1) << ldif;
  // groupOfNames demands at least one member, so an empty group writes the attribute with an empty
  // value.
  EXPECT_EQ(std::count(g.begin(), g.end(), "member:"), 1) << "a group of names needs a member";
  (void)empty;

  // The time reads back, and so does the form the program wrote before.
  TRecordedBook target;
  Import(target.Book, ldif);
  ASSERT_EQ(target.Book.Count(), 3);
  EXPECT_NEAR(target.Book.GetItem(0)->fTimeStamp, 45100.25, 1.0 / 86400);
  EXPECT_EQ(target.Book.GetItem(0)->Emails(), plain->Emails());
  EXPECT_EQ(target.Book.GetItem(0)->fLastName, u"Person");
  EXPECT_EQ(target.Book.GetItem(1)->GetIdxAttr(14), u"Germany");
  // The export wrote "sn: Coded" only to satisfy the person class. On the way back a surname equal
  // to the whole name is dropped, or the contact would gain a last name it never had.
  EXPECT_EQ(target.Book.GetItem(2)->fLastName, coded->fLastName) << "the surname that stood in for none is not taken";
  EXPECT_EQ(target.Book.GetItem(2)->fFirstName, coded->fFirstName);
  std::string old = ldif;
  // Puts a "T" between date and time, so that 20230620060000Z would become 20230620T060000Z. The
  // first match is replaced, which lies in the first contact, the one checked below.
  old.replace(old.find(stamp), stamp.size(), stamp.substr(0, 8) + "T" + stamp.substr(8));
  TRecordedBook before;
  Import(before.Book, old);
  ASSERT_EQ(before.Book.Count(), 3);
  // Both forms name the same second, so the parsed times must be exactly equal, with no tolerance.
  EXPECT_EQ(before.Book.GetItem(0)->fTimeStamp, target.Book.GetItem(0)->fTimeStamp);
}

TEST_F(BookLdifTest, ChangeRecordsAndDirectoryEntriesMakeNoContacts) {
  TRecordedBook book;
  // The first entry describes a change and not a person, although it holds a mail value; the
  // second is a node of the directory tree. Both are passed over, and the contact after them is
  // still read.
  Import(book.Book,
         "dn: cn=X,dc=example\r\nchangetype: modify\r\nreplace: mail\r\nmail: x@example.test\r\n-\r\n\r\n"
         "dn: dc=example\r\nobjectClass: dcObject\r\ndc: example\r\n\r\n"
         "dn: cn=Kept\r\ncn: Kept\r\n");
  ASSERT_EQ(book.Book.Count(), 1);
  EXPECT_EQ(book.Book.GetItem(0)->Name(), u"Kept");
}

TEST_F(BookLdifTest, ABadLineIsLoggedAndTheRestImports) {
  TRecordedBook book;
  Import(book.Book,
         "dn: cn=Ann\r\ncn: Ann\r\ncomment:: not*base64!\r\nmail: ann@example.test\r\n\r\n"
         "dn: cn=Bob\r\ncn: Bob\r\n\r\n");
  // A value that does not decode costs only its own line: the comment stays empty, while the mail
  // line after it and the next entry are read as usual. The log keeps the refused line word for
  // word.
  ASSERT_EQ(book.Book.Count(), 2);
  EXPECT_EQ(book.Book.GetItem(0)->MainEmail(), u"ann@example.test");
  EXPECT_EQ(book.Book.GetItem(0)->GetIdxAttr(22), u"");
  EXPECT_NE(ExLogText().find("ABLdif:Import: comment:: not*base64!"), std::string::npos) << ExLogText();
}

TEST_F(BookLdifTest, AValueAbove16MegabytesIsSkippedAndLogged) {
  // Decodes to three bytes above the limit, one base64 group of four characters, so the value is
  // only just too big.
  const std::string big = B64(std::string(kLdifMaxValueSize + 3, 'x'));
  TRecordedBook book;
  // Once in one line, once folded into pieces, as a photo and as a text.
  std::string folded;
  // Each piece starts with the blank that marks a continuation line; the attribute line before
  // them holds no data at all.
  for (std::size_t at = 0; at < big.size(); at += 76) folded += " " + big.substr(at, 76) + "\r\n";
  // In both entries a mail line follows the skipped value. If the reader lost its place while
  // skipping, that address or the whole second contact would be missing.
  Import(book.Book, "dn: cn=Ann\r\ncn: Ann\r\nphoto;binary::\r\n" + folded + "mail: ann@example.test\r\n\r\n" +
                        "dn: cn=Bob\r\ncn: Bob\r\ncomment:: " + big + "\r\nmail: bob@example.test\r\n");
  ASSERT_EQ(book.Book.Count(), 2);
  EXPECT_FALSE(book.Book.GetItem(0)->HasPhoto());
  EXPECT_EQ(book.Book.GetItem(0)->MainEmail(), u"ann@example.test");
  EXPECT_EQ(book.Book.GetItem(1)->GetIdxAttr(22), u"");
  EXPECT_EQ(book.Book.GetItem(1)->MainEmail(), u"bob@example.test");
  // The log names the attribute in capitals and without its option: "photo;binary" is reported as
  // PHOTO.
  EXPECT_NE(ExLogText().find("ABLdif:Import: a value above 16 MB skipped (PHOTO)"), std::string::npos) << ExLogText();
  EXPECT_NE(ExLogText().find("ABLdif:Import: a value above 16 MB skipped (COMMENT)"), std::string::npos) << ExLogText();
}

// The fixture certificate of Alice as PEM text and as DER in base64.
std::string AlicePem() {
  // If the file cannot be opened the result is an empty string, and the certificate checks of the
  // test fail instead.
  std::ifstream in(std::string(PELLAM_TESTDATA_DIR) + "/smime/alice.pem", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
// Drops the BEGIN and END lines and joins the rest without line breaks, which gives the DER bytes
// as one base64 text that fits on a single LDIF line. Any other text in the file would be joined
// in as well.
std::string AliceDerBase64() {
  std::string b64;
  for (const std::string &l : peer_tool::SplitLines(AlicePem()))
    if (l.rfind("-----", 0) != 0) b64 += l;
  return b64;
}

TEST_F(BookLdifTest, CertificatesJoinTheContactAndTravelAsAStoreOfTheirOwn) {
  TRecordedBook book;
  // Three forms of a value: the DER bytes in base64, a whole PEM text wrapped in base64 once more,
  // and bytes that are no certificate.
  Import(book.Book, "dn: cn=Alice\r\ncn: Alice\r\nmail: alice@example.org\r\nuserCertificate;binary:: " +
                        AliceDerBase64() + "\r\n\r\n" +
                        "dn: cn=Pem\r\ncn: Pem\r\nuserSMIMECertificate:: " + B64(AlicePem()) + "\r\n\r\n" +
                        "dn: cn=Junk\r\ncn: Junk\r\nuserCertificate;binary:: " + B64("no certificate") +
                        "\r\nmail: junk@example.org\r\n");
  ASSERT_EQ(book.Book.Count(), 3);
  for (int i = 0; i < 2; ++i) {
    TAddressItem &c = *book.Book.GetItem(i);
    SCOPED_TRACE(Utf16ToUtf8(c.Name()));
    EXPECT_TRUE(c.HasCert());
    EXPECT_EQ(c.GetIdxAttr(30), u"CN = Alice");
    // The second entry has no mail line, so for it this address can only come from the
    // certificate.
    EXPECT_EQ(c.GetIdxAttr(31), u"alice@example.org");
    EXPECT_EQ(c.GetIdxAttr(32), u"CN = Pellam Fixture CA #31");
    EXPECT_EQ(c.GetIdxAttr(34), u"5015A31D41A86BCDE76441C9BA07069A7C91B93D");
  }
  TAddressItem &junk = *book.Book.GetItem(2);
  // A value that is no certificate is logged and left out; the contact and the address after it
  // remain.
  EXPECT_FALSE(junk.HasCert());
  EXPECT_EQ(junk.MainEmail(), u"junk@example.org");
  EXPECT_NE(ExLogText().find("ABLdif:3 \"usercertificate:\""), std::string::npos) << ExLogText();

  // Exported as the contact's store, and imported again with the same texts.
  const std::string ldif = Export(book.Book);
  // The certificate leaves under another attribute than it came in, with its value starting on a
  // continuation line. The second import therefore tests a different path from the first.
  EXPECT_NE(ldif.find("\r\nuserPKCS12::\r\n "), std::string::npos) << ldif;
  TRecordedBook again;
  Import(again.Book, ldif);
  ASSERT_EQ(again.Book.Count(), 3);
  TAddressItem &alice = *again.Book.GetItem(0);
  EXPECT_TRUE(alice.HasCert());
  EXPECT_EQ(alice.GetIdxAttr(32), u"CN = Pellam Fixture CA #31");
  EXPECT_EQ(alice.GetIdxAttr(31), u"alice@example.org");
}

// Records the progress calls together with the test's own time. Now is moved only by the Clock
// function of the options, so OpenedAt and the last part of each step tell when the import made
// the call, without any real waiting.
struct TRecordedProgress : ILdifImportProgress {
  void Open(std::uint32_t AMax) override {
    ++Opens;
    Max = AMax;
    OpenedAt = Now;
  }
  void Update(std::uint32_t Position, int Imported) override { Steps.emplace_back(Position, Imported, Now); }
  void Close() override { ++Closes; }
  int Opens = 0, Closes = 0;
  std::uint32_t Max = 0;
  std::uint64_t Now = 0, OpenedAt = 0;
  std::vector<std::tuple<std::uint32_t, int, std::uint64_t>> Steps;
};

TEST_F(BookLdifTest, ALongImportShowsItsProgressAfterASecondAtMostFiveTimesASecond) {
  std::string ldif;
  for (int i = 0; i < 1500; ++i)
    ldif += "dn: cn=P" + std::to_string(i) + "\r\ncn: P" + std::to_string(i) + "\r\nmail: p" + std::to_string(i) +
            "@example.test\r\n\r\n";
  // The entries add up to 76170 bytes. More than twice 32767 means that the size must be halved at
  // least twice before it fits: 76170, 38085, 19042.
  ASSERT_GT(ldif.size(), 32767u * 2);
  TRecordedProgress progress;
  TLdifImportOptions options;
  options.Progress = &progress;
  // The lambda holds a reference to progress, which has to outlive the import. Time passes only
  // when the import asks for it.
  options.Clock = [&] { return progress.Now += 30; };  // every look at the clock: 30 ms later
  TRecordedBook book;
  std::vector<TAddressItem *> items;
  Import(book.Book, ldif, &items, nullptr, options);
  EXPECT_EQ(items.size(), 1500u);
  EXPECT_EQ(progress.Opens, 1);
  EXPECT_EQ(progress.Closes, 1);
  EXPECT_GT(progress.OpenedAt, 1000u);
  EXPECT_LE(progress.Max, 32767u);
  // Halving once more than needed would leave at most half the limit and make the steps coarser
  // than they have to be.
  EXPECT_GT(progress.Max, 32767u / 2) << "the size shifted no further than it must";
  ASSERT_GT(progress.Steps.size(), 10u);
  for (std::size_t i = 1; i < progress.Steps.size(); ++i) {
    const auto &[pos, n, at] = progress.Steps[i];
    // Compared with the step before, hence the start at 1. With 30 ms for each look at the clock,
    // the smallest gap that passes is seven looks, 210 ms.
    EXPECT_GE(at - std::get<2>(progress.Steps[i - 1]), 200u);
    EXPECT_GE(pos, std::get<0>(progress.Steps[i - 1]));
    EXPECT_GE(n, std::get<1>(progress.Steps[i - 1]));
    EXPECT_LE(pos, progress.Max);
  }

  // A short import opens no window.
  TRecordedProgress quick;
  options.Progress = &quick;
  // Both the receiver and the clock are replaced, as the options still refer to the first run. At
  // 1 ms for each look, this tiny import does not get near a second.
  options.Clock = [&] { return quick.Now += 1; };
  TRecordedBook small;
  Import(small.Book, "dn: cn=A\r\ncn: A\r\n", nullptr, nullptr, options);
  EXPECT_EQ(quick.Opens + quick.Closes, 0);
}

TEST_F(BookLdifTest, ImportingTwiceAddsNoSecondContactAndANewerOneUpdates) {
  TRecordedBook source;
  TAddressItem *ann = source.AddContact(u"Ann", u"ann@example.test");
  // A contact without an address must be recognised the second time too, so an address alone
  // cannot be the key.
  source.AddContact(u"No Address", u"");
  ann->SetIdxAttr(18, u"555-1");
  const std::string first = Export(source.Book);

  TRecordedBook target;
  Import(target.Book, first);
  Import(target.Book, first);
  ASSERT_EQ(target.Book.Count(), 2);

  // The same contact a day later, with another phone.
  ann->SetIdxAttr(18, u"555-2");
  // One day in the unit of the time stamp. This makes the exported contact newer than the one in
  // the target, which is what lets its phone number replace the old one.
  ann->fTimeStamp += 1;
  std::vector<TAddressItem *> got;
  Import(target.Book, Export(source.Book), &got);
  ASSERT_EQ(target.Book.Count(), 2);
  EXPECT_EQ(target.Book.GetItem(0)->GetIdxAttr(18), u"555-2");
  // The list holds every contact the text named, the updated and the unchanged one, although
  // neither was added.
  EXPECT_EQ(got.size(), 2u);
}

TEST_F(BookLdifTest, AGroupKeepsItsCommentTemplatesAndMembers) {
  TRecordedBook source;
  TAddressItem *ann = source.AddContact(u"Ann, Jr.", u"ann@example.test");
  source.AddContact(u"Bob", u"bob@example.test");
  TAddressItem *carl = source.AddContact(u"C\u00e4rl", u"carl@example.test");
  TAddressGroup *g = source.Book.AddGroup(u"Friends \u00e0 Paris", u"friends");
  g->fComment = u"From the club";
  g->SetNewTemplateW(u"%To=\"x\"");
  g->SetReplyTemplateW(u"Re \u00e9");
  g->SetIdxAttr(7, u"utf-8");
  // Bob stays out, so an import that put all contacts into the group would fail. Ann's name brings
  // an escaped comma into the member line, Carl's a base64 value.
  g->AddItems({ann, carl});
  const std::string ldif = Export(source.Book);

  TRecordedBook target;
  std::vector<TAddressGroup *> groups;
  Import(target.Book, ldif, nullptr, &groups);
  ASSERT_EQ(groups.size(), 1u);
  TAddressGroup &got = *groups[0];
  EXPECT_EQ(got.fName, u"Friends \u00e0 Paris");
  EXPECT_EQ(got.Handle(), u"friends");
  EXPECT_EQ(got.fComment, u"From the club");
  EXPECT_EQ(got.NewTemplateW(), u"%To=\"x\"");
  EXPECT_EQ(got.ReplyTemplateW(), u"Re \u00e9");
  EXPECT_EQ(got.GetIdxAttr(7), u"utf-8");
  std::set<std::u16string> members;
  for (int i = 0; i < got.Count(); ++i) members.insert(got.GetItem(i)->Name());
  EXPECT_EQ(members, (std::set<std::u16string>{u"Ann, Jr.", u"C\u00e4rl"}));

  // Again: the group is found by its handle and name, no second one is made.
  groups.clear();
  // The list is cleared first, so it shows only what the second import reports. An existing group
  // is not reported again, unlike a contact that was found.
  Import(target.Book, ldif, nullptr, &groups);
  EXPECT_TRUE(groups.empty());
  EXPECT_EQ(target.Book.GroupCount(), 1);
}

TEST_F(BookLdifTest, UniqueNamesMembersAreFoundByUidAndATakenHandleGetsANumber) {
  TRecordedBook book;
  book.Book.AddGroup(u"Other", u"team");
  // "ANN" finds the uid "ann", so case does not count, and "nobody" is dropped without harm to the
  // group. The last entry is a group with a valid member but neither cn nor uid attribute; it
  // makes no group, which is why the count stays at 2.
  Import(book.Book,
         "dn: uid=ann,ou=people\r\ncn: Ann\r\nuid: ann\r\n\r\n"
         "dn: uid=bob,ou=people\r\ncn: Bob\r\nuid: bob\r\n\r\n"
         "dn: cn=team\r\nobjectClass: groupOfUniqueNames\r\ncn: Team\r\nuid: team\r\nuniqueMember: ANN\r\n"
         "uniqueMember: nobody\r\n\r\n"
         "dn: cn=nohandle\r\nobjectClass: groupOfNames\r\nmember: uid=bob,ou=people\r\n\r\n");
  ASSERT_EQ(book.Book.GroupCount(), 2);
  // The handle "team" already belongs to a group with another name, so the two are not merged and
  // the new one takes the next free handle, "team 1".
  TAddressGroup *team = book.Book.GroupByHandle(u"team 1");
  ASSERT_NE(team, nullptr);
  EXPECT_EQ(team->fName, u"Team");
  ASSERT_EQ(team->Count(), 1);
  EXPECT_EQ(team->GetItem(0)->Name(), u"Ann");
}

TEST_F(BookLdifTest, ATaggedDirectoryValueWinsOverPlainOnesAndTemplatesAreNotTaken) {
  // The first two cases swap the order, to show that the tag decides and not the position. In the
  // third an empty value comes last and must not wipe the name.
  struct TCase {
    const char *Case;
    std::vector<std::pair<std::string, std::string>> Attrs;
    std::u16string Name;
  } cases[] = {
      {"plain then tagged", {{"cn", "Schmidt"}, {"cn;lang-de", "Schmitt"}}, u"Schmitt"},
      {"tagged then plain", {{"cn;lang-de", "Schmitt"}, {"cn", "Schmidt"}}, u"Schmitt"},
      {"an empty value changes nothing", {{"cn", "Schmidt"}, {"cn", ""}}, u"Schmidt"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Case);
    TLdapSearchResultEntry e;
    for (const auto &[type, value] : c.Attrs) {
      auto a = std::make_unique<TLdapAttribute>();
      a->AttrType = type;
      a->fVals.push_back(value);
      e.fAttrs.push_back(std::move(a));
    }
    // A template can hold macros, and a search result may come from any server. LDIF files do
    // restore templates, as the group test shows, so the two ways into the book differ here on
    // purpose.
    auto tmpl = std::make_unique<TLdapAttribute>();
    tmpl->AttrType = "xpellamNewTemplate";
    tmpl->fVals.push_back("%Run");
    e.fAttrs.push_back(std::move(tmpl));
    TRecordedBook book;
    TAddressItem *got = AddFound(book.Book, e, true);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->Name(), c.Name);
    EXPECT_EQ(got->NewTemplateW(), u"");
  }
}

// ---- against real peers

// python3-ldap's LDIF parser reads our export of 200 contacts and 3 groups
// to the values the book holds.
TEST_F(BookLdifTest, PythonLdapReadsTheExport) {
  std::vector<std::string> python;
  // Where the module is missing, the test is skipped on a developer's machine but fails in CI, so
  // that a broken setup there cannot pass unnoticed.
  if (!peer_tool::FindPython("ldif", python)) {
    if (fixtures::InCI()) FAIL() << "python3-ldap is not installed (scripts/install-deps.sh --test)";
    GTEST_SKIP() << "python3-ldap is not installed";
  }
  TRecordedBook book;
  std::vector<TAddressItem *> people;
  for (int i = 0; i < 200; ++i) {
    const std::u16string n = Utf8ToUtf16(std::to_string(i));
    // The remainder by 3 mixes names with a comma, with an accent and plain ones, so the text
    // holds escaped, base64 and simple DNs side by side.
    std::u16string name = i % 3 == 0 ? u"Smith, Person " + n : i % 3 == 1 ? u"P\u00e9rson " + n : u"Person-" + n;
    TAddressItem *c = book.AddContact(name, u"p" + n + u"@example.test");
    c->SetIdxAttr(18, u"+1 555 " + n);
    if (i % 10 == 0) c->SetIdxAttr(22, u"line one\r\nline two " + n);
    people.push_back(c);
  }
  for (int g = 0; g < 3; ++g) {
    TAddressGroup *grp = book.Book.AddGroup(u"Group " + Utf8ToUtf16(std::to_string(g)), u"g" + Utf8ToUtf16(std::to_string(g)));
    grp->fComment = u"Comment \u00e9 " + Utf8ToUtf16(std::to_string(g));
    for (int i = g; i < 200; i += 7) grp->AddItem(people[static_cast<std::size_t>(i)]);
  }
  const std::string file = fTemp.Path() + "/export.ldif";
  {
    // The inner block closes the stream, and so writes out the whole file, before Python opens it.
    std::ofstream f(file, std::ios::binary);
    f << Export(book.Book);
  }
  // One line per attribute value: DN, then name and value as UTF-8, base64-escaped by JSON.
  std::vector<std::string> args = python;
  args.insert(args.end(), {"-c",
                           "import ldif, sys, json\n"
                           "p = ldif.LDIFRecordList(open(sys.argv[1], 'rb'))\n"
                           "p.parse()\n"
                           "for dn, e in p.all_records:\n"
                           "  for k in sorted(e):\n"
                           "    for v in e[k]:\n"
                           "      print(json.dumps([dn, k.lower(), v.decode('utf-8')]))\n",
                           file});
  std::string out;
  ASSERT_TRUE(peer_tool::RunToolOk(args, out)) << out;
  // A multiset keeps repeated lines, so the check for exactly one match below also catches a value
  // that was exported twice.
  std::multiset<std::string> got;
  for (const std::string &l : peer_tool::SplitLines(out)) got.insert(l);

  auto json = [](const std::u16string &S) {
    std::string o = "\"";
    for (char16_t c : S) {
      if (c == u'"' || c == u'\\') {
        o += '\\';
        o += static_cast<char>(c);
      } else if (c == u'\r') {
        o += "\\r";
      } else if (c == u'\n') {
        o += "\\n";
      } else if (c < 128) {
        o += static_cast<char>(c);
      } else {
        char b[8];
        std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned>(c));
        o += b;
      }
    }
    return o + "\"";
  };
  auto has = [&](const std::u16string &Dn, const char *Attr, const std::u16string &Value) {
    // The ", " between the parts is the default separator of json.dumps. Attr has to be in small
    // letters, since the script lowers the names.
    return got.count("[" + json(Dn) + ", \"" + Attr + "\", " + json(Value) + "]") == 1;
  };
  std::size_t records = 0;
  for (TAddressItem *c : people) {
    const std::u16string dn = LdifDistinguishedName(c->Name(), c->MainEmail());
    EXPECT_TRUE(has(dn, "cn", c->Name())) << Utf16ToUtf8(dn) << "\n" << out.substr(0, 2000);
    EXPECT_TRUE(has(dn, "mail", c->MainEmail()));
    EXPECT_TRUE(has(dn, "telephonenumber", c->GetIdxAttr(18)));
    if (!c->GetIdxAttr(22).empty()) {
      EXPECT_TRUE(has(dn, "comment", c->GetIdxAttr(22)));
    }
    ++records;
  }
  for (int g = 0; g < 3; ++g) {
    TAddressGroup &grp = *book.Book.GetGroupIdx(g);
    // A group has no address, so its DN is made from the handle alone.
    const std::u16string dn = LdifDistinguishedName(grp.Handle(), {});
    EXPECT_TRUE(has(dn, "comment", grp.fComment));
    for (int i = 0; i < grp.Count(); ++i)
      EXPECT_TRUE(has(dn, "member", LdifDistinguishedName(grp.GetItem(i)->Name(), grp.GetItem(i)->MainEmail())));
  }
  EXPECT_EQ(records, 200u);
}

// What ldapsearch -L writes of the slapd peer's 200 people (its version
// line, comments and result lines included) imports as 200
// contacts with the server's names, addresses and phone numbers.
TEST_F(BookLdifTest, LdapsearchOutputOfARealDirectoryImports) {
  PELLAM_NEED_SERVER("slapd", "slapd", "slapadd", "ldapsearch");
  TPeerServer server("slapd.sh", {});
  // The directory is asked twice. This first answer, with comments and folded lines, is what gets
  // imported; the second is trimmed and unfolded, so that the simple prefix tests below can read
  // the expected values without the importer's help.
  std::string ldif;
  ASSERT_TRUE(peer_tool::RunToolOk({"ldapsearch", "-x", "-L", "-H", "ldap://127.0.0.1:" + server.Value("PORT"), "-b",
                                    server.Value("BASE"), "(objectClass=inetOrgPerson)"},
                                   ldif));
  std::string values;
  ASSERT_TRUE(peer_tool::RunToolOk({"ldapsearch", "-x", "-LLL", "-o", "ldif-wrap=no", "-H",
                                    "ldap://127.0.0.1:" + server.Value("PORT"), "-b", server.Value("BASE"),
                                    "(objectClass=inetOrgPerson)", "cn", "mail", "telephoneNumber"},
                                   values));
  // The server's values, by address.
  std::map<std::string, std::pair<std::string, std::string>> expected;
  std::string cn, mail, phone;
  // The added line break makes sure that the last entry too ends with an empty line, because a
  // person is stored only there. The three values are then cleared, so that nothing carries over
  // into the next entry.
  for (const std::string &l : peer_tool::SplitLines(values + "\n")) {
    if (l.rfind("cn: ", 0) == 0) cn = l.substr(4);
    if (l.rfind("mail: ", 0) == 0) mail = l.substr(6);
    if (l.rfind("telephoneNumber: ", 0) == 0) phone = l.substr(17);
    if (l.empty() && !mail.empty()) {
      expected[mail] = {cn, phone};
      cn = mail = phone = "";
    }
  }
  ASSERT_EQ(expected.size(), 200u) << values.substr(0, 1000);

  TRecordedBook book;
  Import(book.Book, ldif);
  std::size_t matched = 0;
  for (int i = 0; i < book.Book.Count(); ++i) {
    TAddressItem &c = *book.Book.GetItem(i);
    auto it = expected.find(Utf16ToUtf8(c.MainEmail()));
    if (it == expected.end()) continue;
    EXPECT_EQ(Utf16ToUtf8(c.Name()), it->second.first);
    EXPECT_EQ(Utf16ToUtf8(c.GetIdxAttr(18)), it->second.second);
    ++matched;
  }
  // Both counts are needed: the first shows that no person is missing, the second that nothing
  // else became a contact.
  EXPECT_EQ(matched, 200u);
  EXPECT_EQ(book.Book.Count(), 200) << ldif.substr(0, 1500);
}

// The export placed under Base as a directory's manager loads it: every
// "dn" and "member" gets ",Base" behind it, and the parent of each contact
// ("mail=..." of its name) comes first as an entry of its own.
std::string UnderBase(const std::string &Ldif, const std::string &Base) {
  // A set, so that a parent shared by several entries is written once; a second entry with the
  // same DN would be refused.
  std::set<std::string> parents;
  std::string body;
  for (const std::string &l : CrLfLines(Ldif)) {
    std::string name, value;
    bool encoded = false;
    for (const char *n : {"dn", "member"}) {
      const std::string plain = std::string(n) + ": ", b64 = std::string(n) + ":: ";
      if (l.rfind(b64, 0) == 0) {
        name = n;
        // The base has to be added to the clear text; the result is encoded again below.
        value = Base64Coder().DecodeStr(l.substr(b64.size()));
        encoded = true;
      } else if (l.rfind(plain, 0) == 0) {
        name = n;
        value = l.substr(plain.size());
      }
    }
    // The line "member:" of an empty group has no value and passes unchanged, so it does not turn
    // into a reference to the base.
    if (name.empty() || value.empty()) {
      body += l + "\n";
      continue;
    }
    if (name == "dn")
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\') ++i;
        else if (value[i] == ',') {
          parents.insert(value.substr(i + 1));
          break;
        }
      }
    value += "," + Base;
    body += encoded ? name + ":: " + Base64Coder().EncodeStr(value) + "\n" : name + ": " + value + "\n";
  }
  std::string head;
  for (const std::string &p : parents) {
    const std::string address = p.substr(p.find('=') + 1);
    // A server takes an entry only when its parent exists, hence the parents in front.
    // organizationalRole asks for a cn but knows no mail; extensibleObject allows it, so the DN
    // can be built on it.
    head += "dn: " + p + "," + Base + "\nobjectClass: organizationalRole\nobjectClass: extensibleObject\ncn: " +
            address + "\nmail: " + address + "\n\n";
  }
  return head + body;
}

// 200 contacts with further addresses, photos, notes, countries, templates
// and groups (one of them empty) go into a real directory with ldapadd, with
// no entry refused, and what the directory gives back imports as the same
// contacts and groups. The directory keeps the time stamps with the relax
// control, as a manager loads entries that carry their own.
TEST_F(BookLdifTest, TheExportLoadsIntoARealDirectoryAndComesBackWhole) {
  PELLAM_NEED_SERVER("slapd", "slapd", "slapadd", "ldapadd", "ldapsearch");
  TPeerServer server("slapd.sh", {"0"});
  TRecordedBook source;
  std::vector<TAddressItem *> people;
  // The different divisors spread the optional fields, so that they meet in many combinations and
  // each is also absent from many contacts.
  for (int i = 0; i < 200; ++i) {
    const std::u16string n = Utf8ToUtf16(std::to_string(i));
    const std::u16string name = i % 3 == 0 ? u"Smith, Person " + n : i % 3 == 1 ? u"P\u00e9rson " + n : u"Solo" + n;
    TAddressItem *c = source.AddContact(name, u"p" + n + u"@example.test");
    c->AddEmail(u"p" + n + u".second@example.test");
    if (i % 4 == 0) c->AddEmail(u"p" + n + u".third@example.test");
    c->SetIdxAttr(18, u"+1 555 " + n);
    if (i % 10 == 0) c->SetIdxAttr(22, u"line one\r\nline two " + n);
    if (i % 5 == 0) c->SetIdxAttr(14, u"Germany");
    if (i % 5 == 1) c->SetIdxAttr(14, u"DE");
    if (i % 7 == 0) c->SetLargeValue(TAddressItem::lvPhoto, SomeBytes(60 + static_cast<std::size_t>(i)));
    if (i % 11 == 0) c->SetIdxAttr(23, u"%To=\"x" + n + u"\"");
    if (i % 13 == 0) c->SetIdxAttr(afield::Favourite, u"+");
    c->SetSex(i % 2 ? sexMale : sexFemale);
    // One minute more for each contact, from 06:00 to 09:19 on the same day, so that mixed-up
    // stamps would show.
    c->fTimeStamp = 45100.25 + i / 1440.0;
    people.push_back(c);
  }
  for (int g = 0; g < 3; ++g) {
    TAddressGroup *grp = source.Book.AddGroup(u"Group " + Utf8ToUtf16(std::to_string(g)), u"g" + Utf8ToUtf16(std::to_string(g)));
    grp->fComment = u"Comment \u00e9 " + Utf8ToUtf16(std::to_string(g));
    // The third group stays empty and tests the empty member value against a real schema.
    if (g < 2)
      for (int i = g; i < 200; i += 7) grp->AddItem(people[static_cast<std::size_t>(i)]);
  }
  const std::string base = server.Value("BASE");
  const std::string url = "ldap://127.0.0.1:" + server.Value("PORT");
  int code = -1;
  // With -c, ldapadd goes on after a refused entry, so the output in a failure message names all
  // of them and not just the first.
  const std::string added =
      peer_tool::RunTool({"ldapadd", "-c", "-e", "relax", "-x", "-H", url, "-D", server.Value("ADMIN_DN"), "-w",
                          server.Value("ADMIN_PW")},
                         UnderBase(Export(source.Book), base), &code, {}, true);
  EXPECT_EQ(code, 0) << added;
  EXPECT_EQ(added.find("ldap_add:"), std::string::npos) << added;

  std::string ldif;
  // "*" covers only the user attributes; modifyTimeStamp is an operational one and comes only when
  // asked for by name. The filter leaves out the parent entries that UnderBase added.
  ASSERT_TRUE(peer_tool::RunToolOk({"ldapsearch", "-x", "-LLL", "-H", url, "-b", base,
                                    "(|(objectClass=inetOrgPerson)(objectClass=groupOfNames))", "*", "modifyTimeStamp"},
                                   ldif));
  TRecordedBook target;
  std::vector<TAddressGroup *> groups;
  Import(target.Book, ldif, nullptr, &groups);
  ASSERT_EQ(target.Book.Count(), 200) << ldif.substr(0, 2000);
  for (TAddressItem *a : people) {
    SCOPED_TRACE(Utf16ToUtf8(a->Name()));
    std::vector<TAddressItem *> same;
    // Looked up by address, because a directory promises no order of its entries. Exactly one hit
    // also rules out doubles.
    target.Book.FindEmail(a->MainEmail(), &same);
    ASSERT_EQ(same.size(), 1u);
    TAddressItem &b = *same[0];
    EXPECT_TRUE(a->Equal(b));
    EXPECT_EQ(b.Name(), a->Name());
    EXPECT_EQ(b.Emails(), a->Emails());
    EXPECT_EQ(b.MainEmail(), a->MainEmail());
    EXPECT_EQ(b.fFirstName, a->fFirstName);
    EXPECT_EQ(b.fLastName, a->fLastName);
    for (int field : {14, 18, 22, 23, static_cast<int>(afield::Favourite)})
      EXPECT_EQ(b.GetIdxAttr(field), a->GetIdxAttr(field)) << field;
    EXPECT_EQ(b.Sex(), a->Sex());
    EXPECT_EQ(b.Photo().value_or(""), a->Photo().value_or(""));
    EXPECT_NEAR(b.fTimeStamp, a->fTimeStamp, 1.0 / 86400);
  }
  ASSERT_EQ(groups.size(), 3u);
  for (int g = 0; g < 3; ++g) {
    TAddressGroup &want = *source.Book.GetGroupIdx(g);
    TAddressGroup *got = target.Book.GroupByHandle(want.Handle());
    ASSERT_NE(got, nullptr) << Utf16ToUtf8(want.Handle());
    EXPECT_EQ(got->fName, want.fName);
    EXPECT_EQ(got->fComment, want.fComment);
    // The members belong to two different books, so their addresses are compared and not the
    // pointers. For the third group both sets have to be empty.
    std::set<std::u16string> a, b;
    for (int i = 0; i < want.Count(); ++i) a.insert(want.GetItem(i)->MainEmail());
    for (int i = 0; i < got->Count(); ++i) b.insert(got->GetItem(i)->MainEmail());
    EXPECT_EQ(b, a);
  }
}

}  // namespace
