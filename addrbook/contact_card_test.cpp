/*
 * Builds contacts in memory, turns them into card HTML and checks pieces of that text. RowValue
 * picks the value cell behind a label and Rows counts the value rows, so most checks do not depend
 * on the rest of the table. The last test covers the address entries, which need no contact.
 */
#include "addrbook/contact_card.h"

#include <gtest/gtest.h>

#include "addrbook/address_item.h"

namespace {

// The value cell of the row with the label, empty when there is none.
std::string RowValue(const std::string &Html, const std::string &Label) {
  const std::size_t at = Html.find("<B>" + Label + "</B>");
  if (at == std::string::npos) return {};
  const std::string open = "<TD align=left>";
  // The search starts at the label, so the first value cell found belongs to the same row. The
  // cell can be cut at the next "</TD>" because a "<" in a value is escaped; the result is still
  // escaped text.
  const std::size_t from = Html.find(open, at) + open.size();
  return Html.substr(from, Html.find("</TD>", from) - from);
}

int Rows(const std::string &Html) {
  int n = 0;
  // The heading row is aligned to the center and does not match, so only the rows with a label and
  // a value count.
  for (std::size_t at = Html.find("<TR VAlign=top>"); at != std::string::npos; at = Html.find("<TR VAlign=top>", at + 1)) ++n;
  return n;
}

TEST(ContactCard, ThePhotoStandsBesideTheNameOrTheNameSpansBothColumns) {
  TAddressItem e;
  e.SetName(u"Ann Lee");
  e.AddEmail(u"ann@example.org");
  const std::string with = ContactCardHtml(e, true), without = ContactCardHtml(e, false);
  EXPECT_NE(with.find("<TD><H3>Ann Lee</H3></TD><TD>&nbsp;</TD>\r\n<TD><IMG SRC=\"0.JPG\"></TD>"), std::string::npos) << with;
  EXPECT_EQ(without.find("<IMG"), std::string::npos);
  EXPECT_NE(without.find("<TD COLSPAN=2><H3>Ann Lee</H3></TD>"), std::string::npos) << without;
}

TEST(ContactCard, TextsStayTextAndLineBreaksFollowTheirField) {
  TAddressItem e;
  e.SetName(u"<b>&\"Bold\"");
  e.AddEmail(u"b@example.org");
  e.AddEmail(u"second@example.org");
  e.SetIdxAttr(0, u"1 High Street\r\nFlat 2");
  e.SetIdxAttr(1, u"Leeds");
  // Field 2, the state, is left unset, so the postcode must appear without a space in front of it.
  e.SetIdxAttr(3, u"LS1");
  e.SetIdxAttr(4, u"England");
  e.SetIdxAttr(22, u"first line\r\nsecond line");
  e.SetIdxAttr(7, u"+44 \u00e9");
  const std::string h = ContactCardHtml(e, false);
  EXPECT_NE(h.find("<H3>&lt;b&gt;&amp;&quot;Bold&quot;</H3>"), std::string::npos) << h;
  // The search is case-sensitive: the card's own "<B>" around labels does not match, only an
  // unescaped name would.
  EXPECT_EQ(h.find("<b>&"), std::string::npos);
  EXPECT_EQ(RowValue(h, "Address"), "1 High Street<br>Flat 2<br>Leeds<br>LS1<br>England");
  // The notes' breaks are no <br>: the page shows them as spaces, on one line.
  EXPECT_EQ(RowValue(h, "Memo").find("<br>"), std::string::npos);
  EXPECT_NE(RowValue(h, "Memo").find("first line"), std::string::npos);
  EXPECT_EQ(RowValue(h, "E-mail"), "b@example.org, second@example.org");
  // A character outside ASCII is written as a numeric reference with four hex digits.
  EXPECT_EQ(RowValue(h, "Mobile"), "+44 &#x00E9;");
}

TEST(ContactCard, AnAddressWithoutContactShowsItsNameAndOnlyTheEmailRow) {
  TAddressItem e;
  e.SetName(u"Stranger");
  e.AddEmail(u"s@example.org");
  const std::string h = ContactCardHtml(e, false);
  // SetName also fills the full name, which gives the first row; the e-mail address gives the
  // second.
  EXPECT_EQ(Rows(h), 2) << h;  // the full name the name filled in, and the address
  EXPECT_EQ(RowValue(h, "E-mail"), "s@example.org");
  TAddressItem bare;
  // The option has to be set before SetName: it stops the name from filling the full name, so only
  // the e-mail row is left.
  bare.SetOption(aioNoName, true);
  bare.SetName(u"Stranger");
  bare.AddEmail(u"s@example.org");
  const std::string only = ContactCardHtml(bare, false);
  EXPECT_EQ(Rows(only), 1) << only;
}

TEST(ContactCard, TheBirthdayComesFromTheGivenFormat) {
  TAddressItem e;
  e.SetName(u"Ann");
  TSystemTime b{};
  b.wYear = 1990;
  b.wMonth = 4;
  b.wDay = 2;
  e.SetBirthday(b);
  // A format of the test's own keeps the expected text independent of the interface language.
  // Adding the day to '0' works for the days 1 to 9; here 2 gives "day 2".
  const std::string h = ContactCardHtml(e, false, [](const TSystemTime &T) {
    return u"day " + std::u16string(1, static_cast<char16_t>(u'0' + T.wDay));
  });
  EXPECT_EQ(RowValue(h, "Birthday"), "day 2");
}

TEST(ContactCard, EntriesOfAnAddressListKeepNamesAndAddresses) {
  // One entry of each kind: a quoted name that loses its quotes, an address alone, and an encoded
  // name in which the bytes C3 A9 become one letter.
  EXPECT_EQ(AddressViewerEntries(u"\"Ann Lee\" <ann@example.org>, bob@example.org, =?UTF-8?Q?Ren=C3=A9e?= <r@example.org>"),
            (std::vector<std::u16string>{u"Ann Lee <ann@example.org>", u"bob@example.org", u"Ren\u00e9e <r@example.org>"}));
  EXPECT_TRUE(AddressViewerEntries(u"").empty());
  EXPECT_TRUE(AddressViewerEntries(u" , ,").empty());
}

}  // namespace
