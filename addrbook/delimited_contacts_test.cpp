/*
 * Checks contact text both ways: header captions become grid rows, rows go into a book, and books
 * are written out and read back. Imports run through one helper, which takes the header off the
 * reader and passes the same reader on for the data rows. The contact pointers that come back
 * belong to the test's book and are used while it lives. Python's csv output and hand-written
 * literals test reading without the writer, while the round trips show that the two agree.
 */
#include "addrbook/delimited_contacts.h"

#include <gtest/gtest.h>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/addrbook_test_support.h"
#include "platform/utf.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"

namespace {

// The captions as the field list's messages give them.
const std::vector<std::u16string> &Captions() { return ImportFieldCaptions(); }

// Imports Text as a comma-separated file with the header's own mapping.
std::vector<TAddressItem *> Import(TAddressBook &Book, const std::string &Text, char Sep = ',') {
  TDelimitedReader reader(Text, Sep);
  TDelimitedRecord header;
  // Judged over the whole text: one line whose first backslash lacks two hexadecimal digits after
  // it makes this false for the entire import.
  const bool hex = HasHexEscapes(Text);
  std::vector<TAddressItem *> imported;
  // Next moves the reader past the header, so the import below starts at the first data row.
  if (!reader.Next(header)) return imported;
  ImportDelimitedRows(reader, ColumnFieldsOfRows(ImportFieldRows(header, hex, Captions())), hex, Book, imported);
  return imported;
}

// Marks positions 1 to 33 for writing, since the default rows leave out fields such as First Name.
// Row 0 is empty and has no mark to overwrite, hence the start at 1.
std::vector<std::u16string> AllFieldRows() {
  std::vector<std::u16string> rows = ExportFieldRows(Captions());
  for (std::size_t r = 1; r < rows.size(); ++r) rows[r][0] = u'0';
  return rows;
}

// A row's second character is '0' plus the position: "Business Phone" is position 13, and 48 + 13
// = 61 is '='. "Shoe size" is unknown and "(none)" is position 0, so both are marked "1" and end
// as kNoField.
TEST(DelimitedContacts, HeaderCaptionsAndOtherProgramsTitlesMapToTheirFields) {
  TDelimitedRecord header;
  for (const char *t : {"Name", "e-mail", "Company", "Business Phone", "Shoe size", "(none)"})
    header.push_back({t, false});
  const std::vector<std::u16string> rows = ImportFieldRows(header, false, Captions());
  const std::vector<std::u16string> want = {u"",       u"01Name",         u"05e-mail",   u"08Company",
                                            u"0=Business Phone", u"10Shoe size", u"10(none)"};
  EXPECT_EQ(rows, want);
  const std::vector<int> cols = ColumnFieldsOfRows(rows);
  EXPECT_EQ(cols, (std::vector<int>{afield::Name, afield::MainEmail, 9, 18, kNoField, kNoField}));
}

// Of five lines after the header two contacts remain: the comment and the blank line give no
// record, and the repeated row equals a contact already there. The last row differs in company and
// phone.
TEST(DelimitedContacts, RowsJoinDropEqualContactsAndBuildTheDisplayName) {
  TRecordedBook b;
  const std::string text =
      "Name,E-mail,Company,Phone,Phone,First Name\r\n"
      "Ann Smith,ann@example.org,Acme,1,2,\r\n"
      "# a comment row,x@example.org\r\n"
      "\r\n"
      "Ann Smith,ann@example.org,Acme,1,2,\r\n"
      "Ann Smith,ann@example.org,\"Acme, Inc.\",3,3,\r\n";
  const std::vector<TAddressItem *> got = Import(b.Book, text);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(b.Book.Count(), 2);
  TAddressItem &a = *got[0];
  EXPECT_EQ(a.GetIdxAttr(afield::FirstName), u"Ann Smith");
  EXPECT_EQ(a.Name(), u"Ann Smith");
  EXPECT_EQ(a.GetIdxAttr(afield::LastName), u"");
  // Two columns of one field are joined, 1 and 2 to "1, 2", but the last row's 3 and 3 give a
  // single "3".
  EXPECT_EQ(a.GetIdxAttr(5), u"1, 2");
  EXPECT_EQ(a.MainEmail(), u"ann@example.org");
  EXPECT_EQ(got[1]->GetIdxAttr(9), u"Acme, Inc.");
  EXPECT_EQ(got[1]->GetIdxAttr(5), u"3");
}

// Inner quotes are doubled on the way, so x""y travels as "x""""y" and must come back with two.
// Line breaks inside quotes must neither end the record nor change from CR LF to LF.
TEST(DelimitedContacts, RecordsAreReadFieldForFieldAsPythonsCsvModuleWritesThem) {
  if (!peer_tool::HaveTool("python3")) {
    if (fixtures::InCI()) FAIL() << "python3 is missing";
    GTEST_SKIP() << "python3 is missing";
  }
  const std::string script =
      "import csv, sys\n"
      "rows = [['Name', 'Notes', 'Company'],\n"
      "        ['He said \"hi\"', 'line one\\r\\nline two', 'A, B and C'],\n"
      "        ['two words', '', 'x\"\"y'],\n"
      "        ['plain', 'a\\nb', '\\u00e9t\\u00e9']]\n"
      "w = csv.writer(sys.stdout, lineterminator='\\r\\n')\n"
      "w.writerows(rows)\n";
  int rc = -1;
  const std::string csv = peer_tool::RunTool({"python3", "-c", script}, "", &rc);
  ASSERT_EQ(rc, 0);
  const std::vector<TDelimitedRecord> recs = ReadDelimitedRecords(csv, ',');
  const std::vector<std::vector<std::string>> want = {{"Name", "Notes", "Company"},
                                                      {"He said \"hi\"", "line one\r\nline two", "A, B and C"},
                                                      {"two words", "", "x\"\"y"},
                                                      {"plain", "a\nb", "\xC3\xA9t\xC3\xA9"}};
  ASSERT_EQ(recs.size(), want.size());
  for (std::size_t r = 0; r < want.size(); ++r) {
    ASSERT_EQ(recs[r].size(), want[r].size()) << r;
    for (std::size_t f = 0; f < want[r].size(); ++f) EXPECT_EQ(recs[r][f].Text, want[r][f]) << r << "/" << f;
  }
}

// With Excel set, the writer shortens a note's CR LF to LF, and the contact must still compare
// equal. In the quoted forms the blank after the company's backslash keeps HasHexEscapes false.
TEST(DelimitedContacts, AnExportedBookReadsBackToEqualContacts) {
  struct TCase {
    const char *Name;
    char Sep;
    bool Excel;
  };
  for (const TCase &c : {TCase{"comma", ',', false}, TCase{"excel", ',', true}, TCase{"semicolon", ';', true},
                         TCase{"tab", '\t', false}}) {
    SCOPED_TRACE(c.Name);
    TRecordedBook from, to;
    std::vector<TAddressItem *> items;
    // The number in name, address and phone keeps the contacts distinct; equal ones would be
    // dropped on import and break the size check. Contact 0 has the backslash and semicolon,
    // contact 1 the quote, comma, line break and tab.
    for (int i = 0; i < 1000; ++i) {
      TAddressItem t;
      const std::u16string n = Utf8ToUtf16(std::to_string(i));
      t.SetIdxAttr(afield::FirstName, u"First" + n);
      t.SetIdxAttr(afield::LastName, i % 3 ? u"O\"Hara" : u"Smith");
      t.SetIdxAttr(afield::Name, u"First" + n + (i % 3 ? u" O\"Hara" : u" Smith"));
      t.AddEmail(u"user" + n + u"@example.org");
      t.SetIdxAttr(9, i % 2 ? u"Acme, Inc." : u"Caf\u00e9 \\ Bar;");
      t.SetIdxAttr(22, i % 5 ? u"line one\r\nline two\twith a tab" : u"");
      t.SetIdxAttr(18, u"+1 555 " + n);
      items.push_back(from.Book.Add(&t));
    }
    const std::string text = DelimitedText(items, AllFieldRows(), c.Sep, c.Excel);
    const std::vector<TAddressItem *> back = Import(to.Book, text, c.Sep);
    ASSERT_EQ(back.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) ASSERT_TRUE(back[i]->Equal(*items[i])) << i;
  }
}

// The export writes the further addresses as "E-mail N Address" columns
// beside the address column, and the import reads them back: in the
// program's own files, comma-separated and tab-delimited, as in another
// program's file with such columns.
TEST(DelimitedContacts, FurtherAddressColumnsReadBackWhole) {
  for (const char sep : {',', '\t'}) {
    SCOPED_TRACE(sep == ',' ? "comma" : "tab");
    TRecordedBook from, to;
    std::vector<TAddressItem *> items;
    for (int i = 0; i < 200; ++i) {
      TAddressItem t;
      const std::u16string n = Utf8ToUtf16(std::to_string(i));
      t.SetName(u"Person " + n);
      // Two to six addresses, so the widest contact calls for columns up to "E-mail 6 Address".
      // The others leave the last cells empty, which must not turn into addresses.
      for (int k = 0; k < 2 + i % 5; ++k) t.AddEmail(u"p" + n + u"." + Utf8ToUtf16(std::to_string(k)) + u"@example.org");
      // Some with a main address that is not the first: it goes first.
      if (i % 7 == 0) t.SetMainEmailIndex(1);
      items.push_back(from.Book.Add(&t));
    }
    for (const std::vector<std::u16string> &rows : {ExportFieldRows(Captions()), AllFieldRows()}) {
      TRecordedBook back;
      const std::string text = DelimitedText(items, rows, sep, false);
      const std::vector<TAddressItem *> got = Import(back.Book, text, sep);
      ASSERT_EQ(got.size(), items.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        // Contact 7 has p7.0 to p7.3 with p7.1 as main, so p7.1, p7.0, p7.2, p7.3 is expected.
        std::vector<std::u16string> want = {items[i]->MainEmail()};
        for (int k = 0; k < static_cast<int>(items[i]->Emails().size()); ++k)
          if (k != items[i]->MainEmailIndex()) want.push_back(items[i]->Emails()[static_cast<std::size_t>(k)]);
        EXPECT_EQ(got[i]->Emails(), want) << i;
        EXPECT_EQ(got[i]->MainEmail(), items[i]->MainEmail()) << i;
      }
    }
  }
  TRecordedBook other;
  const std::vector<TAddressItem *> got =
      Import(other.Book, "Name,E-mail Address,E-mail 2 Address,E-mail 3 Address,E-mail 4 Address\r\n"
                         "Ann,ann@example.org,ann2@example.org,ann3@example.org,ann4@example.org\r\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->Emails(), (std::vector<std::u16string>{u"ann@example.org", u"ann2@example.org",
                                                           u"ann3@example.org", u"ann4@example.org"}));
}

TEST(DelimitedContacts, ExportHeaderQuotingAndEscapes) {
  TRecordedBook b;
  TAddressItem t;
  t.SetOption(aioNoName, true);
  t.SetIdxAttr(afield::Name, u" Lead");
  t.SetOption(aioNoName, false);
  t.AddEmail(u"lead@example.org");
  t.SetIdxAttr(9, u"Acme, Inc.");
  t.SetIdxAttr(22, u"one\r\ntwo\tthree");
  TAddressItem *I = b.Book.Add(&t);
  const std::vector<std::u16string> rows = ExportFieldRows(Captions());
  const std::vector<std::string> lines = CrLfLines(DelimitedText({I}, rows, ',', false));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "\xEF\xBB\xBFName,E-mail,Birthday,Company,Job title,Phone,B/Phone,Address,City,State,ZIP,Country,"
            "B/Address,B/City,B/State,B/ZIP,B/Country,Notes,Prefix,Suffix,Gender");
  // CrLfLines cuts at CR LF even within quotes, so this line stops inside the note, after "one".
  EXPECT_EQ(lines[1], "\" Lead\",lead@example.org,,\"Acme, Inc.\",,,,,,,,,,,,,,\"one");
  const std::string excel = DelimitedText({I}, rows, ',', true);
  EXPECT_NE(excel.find("\"one\ntwo\tthree\""), std::string::npos);
  // Escapes replace quoting here: CR, LF and TAB become \0D, \0A and \09, so a note with line
  // breaks stays on one line.
  const std::string tab = DelimitedText({I}, rows, '\t', false);
  EXPECT_NE(tab.find("\tone\\0D\\0Atwo\\09three\t"), std::string::npos);
  EXPECT_NE(tab.find("\tAcme\\2C Inc.\t"), std::string::npos);
}

// 150 times "x," makes 151 fields, the last one empty, of which 100 stay. The unclosed quote runs
// to the end of the text and loses its last ten bytes; kDelimitedMaxRecord is far off, so the
// value limit acts.
TEST(DelimitedContacts, OverlongInputIsBounded) {
  std::string wide;
  for (int c = 0; c < 150; ++c) wide += "x,";
  wide += "\r\n\"" + std::string(kDelimitedMaxValue + 10, 'a');  // a quote that never closes
  const std::vector<TDelimitedRecord> recs = ReadDelimitedRecords(wide, ',');
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].size(), kDelimitedMaxColumns);
  EXPECT_EQ(recs[1][0].Text.size(), kDelimitedMaxValue);
}

}  // namespace
