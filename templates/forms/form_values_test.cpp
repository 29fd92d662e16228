/*
 * Checks the splitting of pair texts, the reading of XML and text values files from a temporary
 * directory, and the cases that must give no values. Results are compared as ordered pairs, so
 * order and repeated names count as well as content.
 */
#include "templates/forms/form_values.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

using TPairs = std::vector<std::pair<std::u16string, std::u16string>>;

TPairs Pairs(const TFormFileValues &V) {
  TPairs out;
  for (std::size_t i = 0; i < V.Names.size(); ++i) out.emplace_back(V.Names[i], V.Values[i]);
  return out;
}

// Gives a test its own directory and a way to put raw bytes into a file there.
class FormValuesFiles : public ::testing::Test {
protected:
  std::u16string Write(const std::string &Name, const std::string &Data) {
    const std::string path = fTemp.Path() + "/" + Name;
    // The stream is a temporary that closes at the end of this statement, so the data is written
    // out before the path is used. Binary mode keeps the bytes unchanged.
    std::ofstream(path, std::ios::binary) << Data;
    return Utf8ToUtf16(path);
  }
  TTempDir fTemp{"formvalues"};
};

TEST(FormValuesText, PairsAsTheReaderSplitsThem) {
  const std::pair<std::u16string, TPairs> cases[] = {
      {u"a=1&b=2", {{u"a", u"1"}, {u"b", u"2"}}},
      {u"a=x+y%26&b=", {{u"a", u"x+y%26"}, {u"b", u""}}},  // nothing is unescaped
      {u"a=1&2&b=3", {{u"a", u"1"}, {u"a", u"2"}, {u"b", u"3"}}},  // no "=": the last name
      {u"a=1=2", {{u"a", u"1=2"}}},
      {u"", {}},
      {u"a=1&", {{u"a", u"1"}}},
      {u"q&1=3", {{u"", u"q"}, {u"1", u"3"}}},  // "&" ends a pair: table cells need the XML form
  };
  for (const auto &[text, want] : cases) EXPECT_EQ(Pairs(ParseFormValuesText(text)), want) << Utf16ToUtf8(text);
}

TEST_F(FormValuesFiles, XmlRowsReadBackIntoTableCells) {
  // The upper-case extension checks that case is ignored. ROWNUM "x" is no number, so that q keeps
  // its plain name, and the empty element and the indentation add no entry.
  const std::u16string f = Write("v.XML",
                                 "<?xml version=\"1.0\"?>\r\n<form>\r\n"
                                 "  <name>Ann &amp; Bob</name>\r\n"
                                 "  <q ROWNUM=\"1\" >3</q>\r\n  <q ROWNUM=\"2\" >4</q>\r\n"
                                 "  <q ROWNUM=\"x\" >odd</q>\r\n  <empty xsi:nil=\"true\"/>\r\n"
                                 "  <city>K\xc3\xb6ln</city>\r\n</form>\r\n");
  EXPECT_EQ(Pairs(ReadFormValuesFile(f)),
            (TPairs{{u"name", u"Ann & Bob"}, {u"q&1", u"3"}, {u"q&2", u"4"}, {u"q", u"odd"}, {u"city", u"K\u00f6ln"}}));
}

TEST_F(FormValuesFiles, HostileOrBrokenXmlGivesNoValues) {
  const std::pair<const char *, std::string> cases[] = {
      {"doctype", "<!DOCTYPE form [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]><form><x>&b;</x></form>"},
      {"external", "<!DOCTYPE form SYSTEM \"file:///etc/passwd\"><form><x>1</x></form>"},
      {"entity", "<form><x>&ext;</x></form>"},
      {"broken", "<form><x>1</y></form>"},
  };
  for (const auto &[name, xml] : cases) EXPECT_TRUE(ReadFormValuesFile(Write(std::string(name) + ".xml", xml)).Names.empty()) << name;
  // ReadFormValuesFile catches the exception and returns no values, so Scan is called directly to
  // see it thrown.
  TXMLValueNotifier n;
  EXPECT_THROW(n.Scan(cases[0].second), EFormValuesFile);
}

TEST_F(FormValuesFiles, TextFilesByByteOrderMarkOrUtf8) {
  std::string utf16 = "\xFF\xFE";
  // Appends each unit low byte first, as the mark FF FE announces: U+00E9 becomes E9 00.
  for (char16_t c : std::u16string(u"k=\u00e9t\u00e9")) {
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  EXPECT_EQ(Pairs(ReadFormValuesFile(Write("a.txt", utf16))), (TPairs{{u"k", u"\u00e9t\u00e9"}}));
  EXPECT_EQ(Pairs(ReadFormValuesFile(Write("b.txt", "\xEF\xBB\xBFk=\xc3\xa9"))), (TPairs{{u"k", u"\u00e9"}}));
  EXPECT_EQ(Pairs(ReadFormValuesFile(Write("c.dat", "k=\xc3\xa9&m=2"))), (TPairs{{u"k", u"\u00e9"}, {u"m", u"2"}}));
  EXPECT_TRUE(ReadFormValuesFile(Utf8ToUtf16(fTemp.Path() + "/missing.txt")).Names.empty());
  // One byte past the bound is enough to be turned away.
  EXPECT_TRUE(ReadFormValuesFile(Write("big.txt", std::string(kMaxFormValuesFileSize + 1, 'a'))).Names.empty());
}

}  // namespace
