/*
 * Checks address handling in both directions: header text read into items, and items written back
 * as header text. Most tests fill a TRFCAddressList through AddFromString, apply one operation and
 * compare the raw texts that the Forms helpers collect. The first group of tests works mainly on
 * 8-bit text, the second on names, comments and domains outside ASCII. Encoded words are checked
 * by their prefix or by decoding them back, so their exact spelling stays free. The shared empty
 * item is the one list object that outlives a test, and it must stay empty.
 */
#include "msgformat/address_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text_utils.h"
#include "msgformat/charset_registry.h"
#include "msgformat/encoded_words.h"
#include "platform/utf.h"

namespace {

std::string Repeat(const std::string &unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// Uses the raw form, so quotes and encoded words stay visible in the expected texts. An entry
// without a name shows as its bare address, without angle brackets.
std::vector<std::string> Forms(TRFCAddressList &l) {
  std::vector<std::string> r;
  for (int i = 0; i < l.Count(); ++i) r.push_back(l.GetNameWithAddr(i));
  return r;
}

// AddFromString appends, so a fresh list for each text keeps one case from leaking into the next.
std::vector<std::string> Forms(const std::string &s) {
  TRFCAddressList l;
  l.AddFromString(s);
  return Forms(l);
}

// An unquoted comma always separates: "Doe, John <jd@host>" gives a bare mailbox "Doe" and then
// John's address, while the quoted name stays whole. Empty pieces between separators give no
// entry, and neither does a comment alone, but "<>" does give one.
TEST(AddressLists, ParsesHeaderValues) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  } cases[] = {
      {"Doe, John <jd@host>", {"Doe", "John <jd@host>"}},
      {"\"Doe, John\" <jd@host>", {"\"Doe, John\" <jd@host>"}},
      {"jd@host (John Doe)", {"jd@host (John Doe)"}},
      {"<@relay:jd@host>", {"@relay:jd@host"}},
      {"<>", {"Postmaster"}},
      {"(nobody)", {}},
      {"a@b, , ;c@d", {"a@b", "c@d"}},
      {"", {}},
      // Groups: the name is no address, the members are; the ';' ends the group.
      {"Friends: a@host1, b@host2;", {"a@host1", "b@host2"}},
      {"undisclosed-recipients:;", {}},
      {"Team: x@y.z, c@z.z;", {"x@y.z", "c@z.z"}},
      {"\"The Team\" (ours): Ann <a@h>, b@h; c@h", {"Ann <a@h>", "b@h", "c@h"}},
      {"John Q. Public: jqp@h;, Empty:;, x@h", {"jqp@h", "x@h"}},
      {"a@h, Group: <g@h>;", {"a@h", "g@h"}},
      // Not groups: a ':' after '<' or '@' (a route, a stray colon).
      {"Ann <@r:a@h>", {"Ann <@r:a@h>"}},
      {"a@h:x", {"a@h:x"}},
  };
  for (const auto &c : cases) EXPECT_EQ(Forms(c.in), c.want) << c.in;

  TRFCAddressList l;
  l.AddFromString("<>");
  ASSERT_EQ(l.Count(), 1);
  // The stored mailbox stays empty. "Postmaster" is supplied only when Addr builds the text, so
  // code that looks for an empty address must test the mailbox, not Addr.
  EXPECT_EQ(l.GetMailbox(0), "");
  EXPECT_EQ(l.GetAddr(0), "Postmaster");
}

TEST(AddressLists, ItemForms) {
  TRFCAddressItem a;
  // The setters take raw parts, so the quotes of the name and the parentheses of the comment
  // belong to the values passed in.
  a.SetName("\"J. Doe\"");
  a.SetMailbox("jd");
  a.SetDomain("host");
  a.SetComment("(home)");
  EXPECT_EQ(a.Addr(), "jd@host");
  EXPECT_EQ(a.NameWithAddr(), "\"J. Doe\" <jd@host> (home)");
  EXPECT_EQ(a.NameWithAddrW(), u"\"J. Doe\" <jd@host> (home)");
  a.SetPath("@r1");
  // The path is stored without its colon; Addr puts it between route and mailbox.
  EXPECT_EQ(a.Addr(), "@r1:jd@host");
  EXPECT_EQ(a.CommentW(), u"");
  a.SetCommentW(u"x");
  // SetCommentW discards its argument, so the raw comment set earlier must survive the call.
  EXPECT_EQ(a.Comment(), "(home)");

  // With a domain but no mailbox, "Postmaster" takes the place before the '@'. Without name and
  // comment, NameWithAddr is the same text as Addr.
  TRFCAddressItem b;
  b.SetDomain("host");
  EXPECT_EQ(b.Addr(), "Postmaster@host");
  EXPECT_EQ(b.NameWithAddr(), "Postmaster@host");
}

TEST(AddressLists, OutOfRangeReadsTheSharedEmptyItem) {
  TRFCAddressList l;
  l.AddFromString("a@b");
  EXPECT_EQ(l.GetAddress(5), EmptyAddressItem());
  EXPECT_EQ(l.GetAddress(-1), EmptyAddressItem());
  // Writes out of range must be dropped before they reach the item. GetAddress would answer the
  // shared empty item, and a name stored there would show up in later out-of-range reads of every
  // list.
  l.SetName(5, "x");
  l.SetMailbox(-1, "x");
  EXPECT_EQ(EmptyAddressItem()->Name(), "");
  EXPECT_EQ(EmptyAddressItem()->Mailbox(), "");
  EXPECT_EQ(l.GetAddr(3), "Postmaster");
  l.DeleteAddr(7);
  EXPECT_EQ(l.Count(), 1);
  l.DeleteAddr(0);
  EXPECT_EQ(l.Count(), 0);
}

// Entries count as equal by path, mailbox and domain, with case respected, so jd@host and JD@host
// both stay. The entry that stores more wins wherever it stands; on a tie, as with "A <x@y>, B
// <x@y>", the earlier one is kept.
TEST(AddressLists, RemoveDuplicatesKeepsTheRicherEntry) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  } cases[] = {
      {"jd@host, John <jd@host>", {"John <jd@host>"}},
      {"John <jd@host>, jd@host", {"John <jd@host>"}},
      {"A <x@y>, B <x@y>", {"A <x@y>"}},
      {"a@b, c@d, a@b, Long Name <c@d>, a@b", {"a@b", "Long Name <c@d>"}},
      {"jd@host, JD@host", {"jd@host", "JD@host"}},
      {"a@b, X <a@b>, Longer Name <a@b>, c@d", {"Longer Name <a@b>", "c@d"}},
  };
  for (const auto &c : cases) {
    TRFCAddressList l;
    l.AddFromString(c.in);
    l.RemoveDuplicates();
    EXPECT_EQ(Forms(l), c.want) << c.in;
  }
}

TEST(AddressLists, LongHostileValuesGiveDefinedLists) {
  std::string same, distinct;
  for (int i = 0; i < 20000; ++i) {
    // The text ends in a separator, which must not add an entry: 20000 rounds give exactly 20000
    // addresses.
    same += "a@b, ";
    distinct += "u" + std::to_string(i) + "@h, ";
  }
  TRFCAddressList l;
  l.AddFromString(same);
  EXPECT_EQ(l.Count(), 20000);
  l.RemoveDuplicates();
  EXPECT_EQ(l.Count(), 1);
  TRFCAddressList d;
  d.AddFromString(distinct);
  d.RemoveDuplicates();
  EXPECT_EQ(d.Count(), 20000);
  EXPECT_EQ(d.GetAddr(19999), "u19999@h");

  TRFCAddressList open;
  open.AddFromString("x <" + std::string(100000, '"'));
  open.AddFromString(std::string(100000, '(') + "a@b");
  open.AddFromString("[" + std::string(100000, 'x'));
  open.AddFromString(std::string(50000, '<') + std::string(50000, '>'));
  // An open comment swallows its address, and angles without an '@' in them
  // hold none: only the open domain literal gives an entry.
  ASSERT_EQ(open.Count(), 1);
  EXPECT_EQ(open.GetAddr(0).substr(0, 4), "[xxx");

  // Floods of encoded-word starts in names and mailboxes decode to defined texts.
  TRFCAddressList words;
  // The first entry carries a name of 50000 bare "=?" starts; the second has no '@', so its 5000
  // unfinished encoded words form the address itself. Only non-empty results are required, not a
  // particular decoding.
  words.AddFromString(Repeat("=?", 50000) + " <a@b>, " + Repeat("=?utf-8?q?", 5000));
  ASSERT_EQ(words.Count(), 2);
  EXPECT_FALSE(words.GetNameDecodedW(0).empty());
  EXPECT_FALSE(words.GetAddr(1).empty());
  EXPECT_FALSE(words.GetNameWithAddrW(1).empty());
}

TEST(AddressLists, LongListsReadAddressByAddressAsShortOnes) {
  // A long field is read through a window of tokens; every address, group,
  // route, comment and quoted name must come out as it does alone.
  const std::string units[] = {
      "\"Doe, John\" <jd@host> (home)",
      "Team: x@y.z, (c) c@z.z;",
      "undisclosed-recipients:;",
      "Ann <@relay,@r2:a@h>",
      "\"q\\\"x\" <q@[10.0.0.1]>",
      "=?utf-8?q?J=C3=B6rg?= <j@h>",
      "<>",
      "plain@host",
      "(only a comment)",
      "a b c d e f g <abc@def>",
  };
  std::string all;
  TRFCAddressList alone;
  for (int round = 0; round < 400; ++round) {
    for (const std::string &u : units) {
      all += u + ", ";
      // Each unit is also parsed by itself into one growing list, in the same order, which gives
      // the reference for the long text.
      alone.AddFromString(u);
    }
  }
  TRFCAddressList read;
  read.AddFromString(all);
  ASSERT_EQ(read.Count(), alone.Count());
  // One round yields 9 addresses, since the team gives two and the empty group and the lone
  // comment none; 400 rounds make 3600. The bound keeps two equally truncated lists from passing
  // as equal.
  ASSERT_GT(read.Count(), 3000);
  // The stored forms are the same byte for byte.
  TMemoryStream a, b;
  read.SaveToStream(&a);
  alone.SaveToStream(&b);
  EXPECT_TRUE(a.DataString() == b.DataString());
  EXPECT_EQ(Forms(read), Forms(alone));
}

TEST(AddressLists, AssignAndStreamRoundTrip) {
  TRFCAddressList l;
  l.AddFromString("\"Doe, J\" <jd@host> (c), <@r:x@y>, solo");
  TRFCAddressList copy;
  // The old entry must vanish, which shows that Assign replaces the content instead of appending.
  copy.AddFromString("old@one");
  copy.Assign(&l);
  EXPECT_EQ(Forms(copy), Forms(l));
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Count(), 0);

  TMemoryStream ms;
  l.SaveToStream(&ms);
  // Saving leaves the position behind the written data, so the stream is rewound before the count
  // is read, and again before loading.
  ms.Seek(0, soBeginning);
  std::uint8_t count[4];
  ms.ReadBuffer(count, 4);
  EXPECT_EQ(count[0], 3);
  // Three items give the bytes 3, 0, 0, 0; the OR is zero only when all three upper bytes are.
  EXPECT_EQ(count[1] | count[2] | count[3], 0);
  ms.Seek(0, soBeginning);
  TRFCAddressList back;
  back.AddFromString("x@y");
  back.LoadFromStream(&ms);
  EXPECT_EQ(Forms(back), Forms(l));

  // A short or non-positive count leaves an empty list.
  for (std::string bytes : {std::string("\x02\x00", 2), std::string("\x00\x00\x00\x00", 4),
                            std::string("\xFF\xFF\xFF\xFF", 4)}) {
    TMemoryStream s;
    s.WriteString(bytes);
    s.Seek(0, soBeginning);
    // Refilled in each pass, so an empty list afterwards proves that loading clears before it
    // looks at the count. Four FF bytes read as -1, which is not above 0.
    back.AddFromString("x@y");
    back.LoadFromStream(&s);
    EXPECT_EQ(back.Count(), 0);
  }
  back.LoadFromStream(nullptr);
  l.SaveToStream(nullptr);
}

TEST(AddressLists, QuotingHelpers) {
  EXPECT_EQ(Unquote("\"a \\\"b\\\\\" c"), "a \"b\\ c");
  EXPECT_EQ(UnquoteW(u"\"x\\y\""), u"xy");
  EXPECT_EQ(QuoteIfNeeded("John Doe"), "John Doe");
  EXPECT_EQ(QuoteIfNeeded("Doe, John"), "\"Doe, John\"");
  EXPECT_EQ(QuoteIfNeeded("a\"b"), "\"a\\\"b\"");
  EXPECT_EQ(QuoteIfNeededW(u"J. \"D\""), u"\"J. \\\"D\\\"\"");
  // U+00FF is 255, just above the last character that can count as a special, so no quotes are
  // added.
  EXPECT_EQ(QuoteIfNeededW(u"\u00FFx"), u"\u00FFx");
  EXPECT_EQ(QuoteIfNeededW(u"a\x01.b"), u"\"a\x01.b\"");
  EXPECT_EQ(UnquoteDisplayName("\"John Doe\""), "John Doe");
  EXPECT_EQ(UnquoteDisplayName("\"Doe, John\""), "\"Doe, John\"");
  EXPECT_EQ(UnquoteDisplayName("\"a <b>\""), "\"a <b>\"");
  // Unquoting would give a,b with the comma in the open, where a later split would cut it, so the
  // text comes back unchanged.
  EXPECT_EQ(UnquoteDisplayName("\"a\\,b\""), "\"a\\,b\"");
  EXPECT_EQ(UnquoteDisplayName("J. Doe"), "J. Doe");
}

TEST(AddressLists, SplittingHelpers) {
  struct Split {
    std::string in, name, addr;
  } splits[] = {
      {"\"Doe, John\" <jd@host>", "Doe, John", "jd@host"},
      {"John <jd@host>", "John", "jd@host"},
      {"jd@host (John Doe)", "John Doe", "jd@host"},
      {"jd@host", "jd@host", "jd@host"},
      {"<@r:jd@host>", "@r:jd@host", "@r:jd@host"},
      {"", "", ""},
  };
  for (const auto &s : splits) {
    std::string n, a;
    // Name falls back to the comment and then to the address: "jd@host" alone gives the same text
    // twice. A source route stays part of the address.
    SplitAddress(s.in, n, a);
    EXPECT_EQ(n, s.name) << s.in;
    EXPECT_EQ(a, s.addr) << s.in;
  }
  std::u16string wn, wa;
  SplitAddressW(u"J\u00F6rg <j@h\u00F6st>", wn, wa);
  EXPECT_EQ(wn, u"J\u00F6rg");
  EXPECT_EQ(ExtractAddressW(u"J <a@b>"), u"a@b");

  auto l = SplitAddressList(" \"Doe, J\" <a@b>; c@d (x, y) ");
  ASSERT_TRUE(l);
  ASSERT_EQ(l->Count(), 2);
  EXPECT_EQ(l->Strings(0), "\"Doe, J\" <a@b>");
  EXPECT_EQ(l->Strings(1), "c@d (x, y)");
  EXPECT_FALSE(SplitAddressList(" , ;; "));
  auto l2 = SplitAddressList("a\\,b, (q \" ,) c");
  ASSERT_TRUE(l2);
  ASSERT_EQ(l2->Count(), 2);
  // An escaped comma does not cut, and the backslash stays in the piece, unlike in
  // SplitQuotedList.
  EXPECT_EQ(l2->Strings(0), "a\\,b");
  EXPECT_EQ(l2->Strings(1), "(q \" ,) c");
  auto w = SplitAddressListW(u"\"\u00C4, B\" <a@b>, c@d");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Count(), 2);
  EXPECT_EQ(w->Strings(0), u"\"\u00C4, B\" <a@b>");

  TAnsiStringList q;
  SplitQuotedList("  \"a, b\" ; c\\;d,,  e", q);
  ASSERT_EQ(q.Count(), 3);
  // Only leading blanks are skipped, so the blank between the closing quote and the ';' stays in
  // the piece.
  EXPECT_EQ(q.Strings(0), "a, b ");
  EXPECT_EQ(q.Strings(1), "c;d");
  EXPECT_EQ(q.Strings(2), "e");

  TAnsiStringList s;
  SplitListSimple("a,,b", s);
  // The empty middle piece counts here, whereas the trailing comma in the next case adds nothing.
  ASSERT_EQ(s.Count(), 3);
  EXPECT_EQ(s.Strings(1), "");
  TAnsiStringList s2;
  SplitListSimple(" a ; b,", s2);
  ASSERT_EQ(s2.Count(), 2);
  EXPECT_EQ(s2.Strings(0), "a");
  EXPECT_EQ(s2.Strings(1), "b");
}

TEST(AddressLists, ListsToStrings) {
  // With a null list the function creates one that the caller must free, hence the unique_ptr; a
  // list passed in is filled in place and still belongs to the caller.
  std::unique_ptr<TStrings> l(AddressListToStrings(u"A <X@Host>, b@c", GetAddrLowerW, nullptr));
  ASSERT_EQ(l->Count(), 2);
  EXPECT_EQ(l->Strings(0), u"x@host");
  EXPECT_EQ(l->Strings(1), u"b@c");
  TStringList own;
  AddressListToStrings(u"A <a@b>", GetNameWithAddrAnsiW, &own);
  ASSERT_EQ(own.Count(), 1);
  EXPECT_EQ(own.Strings(0), u"A <a@b>");
}

TEST(AddressLists, NeedsHeaderEncodingBounds) {
  // Both borders pass: 31 is not below 31, and 127 is still ASCII. A tab, being 9, does call for
  // encoding.
  EXPECT_FALSE(NeedsHeaderEncoding("plain \x1F text\x7F"));
  EXPECT_TRUE(NeedsHeaderEncoding("a\x1E"));
  EXPECT_TRUE(NeedsHeaderEncoding("caf\xC3\xA9"));
  EXPECT_FALSE(NeedsHeaderEncodingW(u"plain\x1F\x7F"));
  EXPECT_TRUE(NeedsHeaderEncodingW(u"\u0080"));
  EXPECT_TRUE(NeedsHeaderEncodingW(u"\t"));
}

}  // namespace

namespace {

TEST(AddressListsEncoding, WideInputStoresEncodedWordsThatDecodeBack) {
  TRFCAddressList l;
  l.AddFromString(std::u16string_view(u"\"J\u00F6rg, M\" <jm@host> (B\u00FCro), plain@host (x)"));
  ASSERT_EQ(l.Count(), 2);
  const std::string name = l.GetName(0), comment = l.GetComment(0);
  EXPECT_EQ(name.rfind("=?", 0), 0u) << name;
  EXPECT_FALSE(NeedsHeaderEncoding(name));
  // The parentheses stay outside the encoded word, so the stored text is still a comment to a
  // parser.
  EXPECT_EQ(comment.front(), '(');
  EXPECT_EQ(comment.back(), ')');
  EXPECT_NE(comment.find("=?"), std::string::npos) << comment;
  // The decoded name holds a comma and therefore comes back quoted; Unquote removes that before
  // the comparison.
  EXPECT_EQ(Unquote(Utf16ToUtf8(l.GetNameDecodedW(0))), "J\xC3\xB6rg, M");
  EXPECT_EQ(l.GetComment(1), "(x)");
  const std::u16string full = l.GetNameWithAddrW(0);
  EXPECT_NE(full.find(u"J\u00F6rg, M"), std::u16string::npos);
  EXPECT_NE(full.find(u"<jm@host>"), std::u16string::npos);

  TRFCAddressItem item;
  item.SetNameDecodedW(u"\"Plain Name\"");
  // Quotes that protect no special character are not stored.
  EXPECT_EQ(item.Name(), "Plain Name");
  item.SetNameDecodedW(u"Z\u00FCrich");
  EXPECT_EQ(item.Name().rfind("=?", 0), 0u);
  EXPECT_EQ(item.NameDecodedW(), u"Z\u00FCrich");
  item.SetCommentDecodedW(u"(plain)");
  EXPECT_EQ(item.Comment(), "(plain)");
  item.SetCommentDecodedW(u"(n\u00E4he)");
  EXPECT_EQ(item.Comment().rfind("(=?", 0), 0u) << item.Comment();
}

TEST(AddressListsEncoding, InternationalAddressParts) {
  TRFCAddressItem a;
  a.SetMailboxW(u"jd");
  a.SetDomainW(u"b\u00FCcher.example");
  // The domain is stored in its ASCII form and turned back only by the wide getters, so 8-bit
  // readers see the xn-- name.
  EXPECT_EQ(a.Domain(), "xn--bcher-kva.example");
  EXPECT_EQ(a.DomainW(), u"b\u00FCcher.example");
  EXPECT_EQ(a.AddrW(), u"jd@b\u00FCcher.example");
  EXPECT_EQ(a.NameWithAddrW(), u"jd@b\u00FCcher.example");

  TRFCAddressItem w;
  w.SetMailbox("=?ISO-8859-1?Q?caf=E9?=");
  // Addr decodes the encoded word to the plain byte E9 of its own charset, without conversion to
  // UTF-8.
  EXPECT_EQ(w.Addr(), "caf\xE9");
}

TEST(AddressListsEncoding, EncodeTextWritesNamesInTheCharsetAndMode) {
  std::string r;
  EncodeAddressListW(u"J\u00F6rg <jd@host>, bare@host", nullptr, hemAuto, r, false);
  // Everything before this position is the encoded name, which is cut out and decoded by itself
  // below.
  const std::size_t lt = r.find(" <jd@host>, bare@host");
  ASSERT_NE(lt, std::string::npos) << r;
  EXPECT_EQ(r.rfind("=?", 0), 0u) << r;
  std::u16string back;
  DecodeHeaderW(r.substr(0, lt), false, back);
  EXPECT_EQ(back, u"J\u00F6rg");

  TAbstractXLAT *koi = GetXlatByName("koi8-r");
  ASSERT_NE(koi, nullptr);
  EncodeAddressListW(u"\u041F\u0440\u0438\u0432\u0435\u0442 <a@b>", koi, hemQuotedPrintable, r, false);
  // Lower-cased first, because charset names and the encoding letter may be written in either
  // case.
  EXPECT_EQ(LowerCaseAsciiA(r.substr(0, 11)), "=?koi8-r?q?") << r;
  // A name the charset cannot hold goes out in UTF-8.
  EncodeAddressListW(u"\u4E2D\u6587 <a@b>", GetXlatByName("iso-8859-1"), hemBase64, r, false);
  EXPECT_EQ(LowerCaseAsciiA(r.substr(0, 10)), "=?utf-8?b?") << r;
  // Comments and international domains.
  EncodeAddressListW(u"x@b\u00FCcher.example (B\u00FCro)", nullptr, hemAuto, r, false);
  EXPECT_EQ(r.rfind("x@xn--bcher-kva.example (=?", 0), 0u) << r;
  EXPECT_EQ(r.back(), ')');
  EncodeAddressListW(u"(only a comment), <>", nullptr, hemAuto, r, false);
  // The result held text from the call before, so an empty string also shows that the function
  // replaces it.
  EXPECT_EQ(r, "");  // neither a comment alone nor an empty address is written
}

TEST(AddressListsEncoding, EncodeTextFoldsLongLists) {
  std::u16string list;
  // Twelve entries of about 38 characters with their separators make some 450, far more than three
  // lines of 78 can hold.
  for (int i = 0; i < 12; ++i) list += u"Person Number" + std::u16string(1, u'A' + i) + u" <person" +
                                       std::u16string(1, u'a' + i) + u"@example.org>, ";
  std::string r;
  EncodeAddressListW(list, nullptr, hemAuto, r, true);
  std::size_t start = 0, lines = 0;
  while (start <= r.size()) {
    std::size_t end = r.find("\r\n", start);
    std::string line = r.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_LE(line.size(), 78u) << line;
    ++lines;
    // The last line has no CRLF behind it; it is counted and then ends the loop.
    if (end == std::string::npos) break;
    start = end + 2;
  }
  EXPECT_GT(lines, 3u);
  std::string flat;
  EncodeAddressListW(list, nullptr, hemAuto, flat, false);
  EXPECT_EQ(flat.find('\r'), std::string::npos);
  TRFCAddressList back;
  // Folding may add only white space: the wrapped text must read back as 12 entries, the last with
  // its name and address unbroken.
  back.AddFromString(r);
  EXPECT_EQ(back.Count(), 12);
  EXPECT_EQ(back.GetNameWithAddr(11), "Person NumberL <personl@example.org>");
}

}  // namespace
