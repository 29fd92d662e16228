/*
 * Renders small info tables to text and checks the markup. Each test builds its items with
 * HInfoItems and passes the table through TextOf, which installs Texts as the text lookup before
 * asking for the output. Data cells take their content from OnGetDataInfo, which a test sets
 * beforehand when it wants values in them.
 */
#include "msglist/pane/info_table.h"

#include <gtest/gtest.h>

namespace {

// Cap holds characters that need escaping. An unlisted name comes back marked, so HI_MailFolder
// gives HI_MailFolder! and shows that a lookup took place.
std::u16string Texts(const std::u16string &Name) {
  if (Name == u"Cap") return u"a<b&c";
  if (Name == u"HI_EditLink") return u"Edit";
  if (Name == u"Hide") return u"Hide";
  return Name + u"!";
}

// The editable info line puts its data name, V plus Id, into its edit link, so VA in the output
// would mean that the second line of section A was written.
std::unique_ptr<THInfoTableSection> Section(bool Visible, const std::u16string &Id) {
  return std::make_unique<THInfoTableSection>(
      Visible,
      HInfoItems(std::make_unique<THInfoTableLine>(HInfoItems(std::make_unique<THInfoTableHeaderCell>(Id, 2))),
                 std::make_unique<THInfoTableInfoLine>(u"Cap", true, u"V" + Id)),
      u"accinfo", Id);
}

std::u16string TextOf(THInfoTable &T) {
  T.UIText = Texts;
  return T.Text();
}

TEST(InfoTable, CollapsedSectionsGiveTheirFirstRowsInOrderAfterTheVisibleOnes) {
  THInfoTable All(HInfoItems(Section(false, u"A"), Section(false, u"B")));
  EXPECT_EQ(TextOf(All), u"<tr><th colspan=2>A</th>\r\n</tr>\r\n\r\n<tr><th colspan=2>B</th>\r\n</tr>\r\n\r\n");

  THInfoTable Mixed(HInfoItems(Section(false, u"A"), Section(true, u"B")));
  const std::u16string t = TextOf(Mixed);
  const auto b = t.find(u"<a id=\"B\"></a>"), a = t.find(u"<th colspan=2>A</th>");
  ASSERT_NE(b, std::u16string::npos);
  ASSERT_NE(a, std::u16string::npos);
  // B is second in the list yet comes first in the text, because it is the visible one.
  EXPECT_LT(b, a);
  EXPECT_EQ(t.find(u"VA"), std::u16string::npos);  // the collapsed section's lines are not written
}

TEST(InfoTable, ColspanOnlyFromTwoColumns) {
  struct Case {
    int Span;
    std::u16string Want;
  } Cases[] = {{0, u"<td>x</td>\r\n"}, {1, u"<td>x</td>\r\n"}, {2, u"<td colspan=2>x</td>\r\n"},
               {3, u"<td colspan=3>x</td>\r\n"}};
  for (auto &c : Cases) {
    THInfoTable T(HInfoItems(std::make_unique<THInfoTableCell>(u"x", c.Span)));
    EXPECT_EQ(TextOf(T), c.Want) << c.Span;
  }
}

TEST(InfoTable, CaptionsAndButtonsAreEscapedPlainCellsAreNot) {
  THInfoTable T(HInfoItems(std::make_unique<THInfoTableInfoLine>(u"Cap", false, u"V"),
                           std::make_unique<THInfoTableHeaderButtonCell>(u"Cap", 3, u"Toggle/X"),
                           std::make_unique<THInfoTableHeaderButtonCell>(u"Cap", 1, u""),
                           std::make_unique<THInfoTableCell>(u"<b>&</b>", 1)));
  // A line that is not editable widens its value cell to two columns in place of the edit link,
  // and an empty action leaves a button cell as bare text.
  EXPECT_EQ(TextOf(T),
            u"<tr><td>a&lt;b&amp;c</td>\r\n<td colspan=2></td>\r\n</tr>\r\n"
            u"<th><a href=\"action:Toggle/X\">a&lt;b&amp;c</a></th>\r\n"
            u"<th>a&lt;b&amp;c</th>\r\n"
            u"<td><b>&</b></td>\r\n");
}

TEST(InfoTable, DataCellsAskTheTableEmptyWithoutHandler) {
  THInfoTable T(HInfoItems(std::make_unique<THInfoTableDataCell>(nullptr, 1, u"Name")));
  EXPECT_EQ(TextOf(T), u"<td></td>\r\n");
  int Marker = 0;
  // The handler only tests this pointer for null, so the address of a local will do.
  T.SetDefaultData(reinterpret_cast<TObject *>(&Marker));
  T.OnGetDataInfo = [&](THInfoTableItem *, TObject *, const std::u16string &Name, std::u16string &R) {
    R = u"value of " + Name + (T.DefaultData() ? u"+" : u"-");
  };
  // The same table is rendered again: cells ask when the text is made, not when they are built.
  EXPECT_EQ(TextOf(T), u"<td>value of Name+</td>\r\n");
}

TEST(InfoTable, SectionIdIsEscapedInItsAnchor) {
  THInfoTable T(HInfoItems(Section(true, u"a\"b")));
  // rfind with position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(TextOf(T).rfind(u"<a id=\"a&quot;b\"></a><tr>", 0), 0u);
}

TEST(InfoTable, ExampleSection) {
  THInfoTable T(HInfoItems(std::make_unique<THInfoTableSection>(
      true,
      HInfoItems(std::make_unique<THInfoTableLine>(
                     HInfoItems(std::make_unique<THInfoTableHeaderCell>(u"General", 2),
                                std::make_unique<THInfoTableHeaderButtonCell>(u"Hide", 1, u"Toggle/General"))),
                 std::make_unique<THInfoTableInfoLine>(u"HI_MailFolder", true, u"MailDir")),
      u"accinfo", u"General")));
  T.OnGetDataInfo = [](THInfoTableItem *, TObject *, const std::u16string &, std::u16string &R) { R = u"/m"; };
  EXPECT_EQ(TextOf(T),
            u"<a id=\"General\"></a><tr><th colspan=2>General</th>\r\n"
            u"<th><a href=\"action:Toggle/General\">Hide</a></th>\r\n"
            u"</tr>\r\n"
            u"<tr><td>HI_MailFolder!</td>\r\n"
            u"<td>/m</td>\r\n"
            u"<td><a href=\"action:Edit/MailDir\">Edit</a></td>\r\n"
            u"</tr>\r\n"
            u"\r\n");
}

}  // namespace
