/*
 * Checks both query types over four small raw messages: which of them a query finds, which message
 * parts it asks for and what IMAP criteria it gives. Finds turns a query into the set of indexes
 * it matches, so a table row pairs a query with the indexes or values expected for it. The last
 * two tests build a message for each row instead, to drive the body search through its block,
 * single-character and whole-text paths.
 */
#include "filters/engine/search_params.h"

#include <gtest/gtest.h>

#include <set>

#include "filters/engine/msg_source.h"
#include "platform/utf.h"

namespace {

// The Expected sets name these messages by index, so their order matters, and a further message
// also changes the rows that negate. Message 2 has "invoice-free", where the hyphen ends a word,
// so it holds "invoice" even as a whole word. Message 3 is the one with an attachment.
const char *const kMessages[] = {
    "From: Ann Lee <ann@example.org>\r\nTo: bob@example.com\r\nSubject: Invoice 42\r\n\r\nPlease pay the invoice.\r\n",
    "From: carl@example.net\r\nTo: dan@example.org\r\nSubject: Lunch plans\r\n\r\nMeet at noon for lunch.\r\n",
    "From: eve@example.com\r\nTo: bob@example.com\r\nSubject: Holiday\r\n\r\nPictures of the invoice-free holiday.\r\n",
    "From: gus@example.org\r\nTo: hal@example.org\r\nSubject: Report\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nSee attached.\r\n"
    "--b1\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"report.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n--b1--\r\n",
};

// A template because the two query types share no base class. One query is run over all messages,
// so anything it wrongly kept from one would show in the next.
template <class Q> std::set<int> Finds(Q &Query) {
  std::set<int> r;
  int i = 0;
  for (const char *raw : kMessages) {
    TMemContentMsgSource src;
    src.SetData(raw);
    if (Query.Test(src)) r.insert(i);
    ++i;
  }
  return r;
}

// Sets are compared as text so that a failure prints the indexes; std::set keeps them in rising
// order, so equal sets give equal texts.
std::string Show(const std::set<int> &S) {
  std::string r;
  for (int i : S) r += std::to_string(i) + " ";
  return r;
}

std::uint8_t Bits(TFilterMessageParts P) { return P.Bits(); }

}  // namespace

TEST(WebLikeSearch, QueriesMatchTheMessagesTheySay) {
  struct Case {
    const char16_t *Query;
    bool IgnoreCase, WholeWords;
    std::set<int> Expected;
  } cases[] = {
      {u"-invoice lunch", true, false, {1}},
      {u"-INVOICE Lunch", true, false, {1}},
      {u"holiday|lunch", true, false, {1, 2}},
      {u"holiday OR lunch", true, false, {1, 2}},
      {u"holiday or lunch", true, false, {}},  // only the capital word separates
      {u"|", true, false, {}},
      {u"| |", true, false, {}},
      {u"", true, false, {}},
      {u"hol*day", true, false, {2}},
      {u"*lunch", true, false, {1}},    // a leading star is dropped
      {u"pl*se pay", true, false, {0}},
      {u"lunc", true, false, {1}},
      {u"lunc", true, true, {}},       // whole words only
      {u"lunch", true, true, {1}},
      {u"a.b", true, true, {}},        // pattern characters are escaped for whole words
      {u"2:ann", true, false, {0}},    // sender only
      {u"2:bob", true, false, {}},
      {u"bob", true, false, {0, 2}},
      {u"\"pay the\"", true, false, {0}},
      {u"-\"pay the\" invoice", true, false, {2}},
      {u"pay\"the invoice\"", true, false, {0}},  // a quote inside a word starts a phrase
      {u"invoice", false, false, {0, 2}},
      {u"INVOICE", false, false, {}},
      {u"INVOICE", true, false, {0, 2}},
      {u"+noon+lunch", true, false, {1}},
      {u"x:lunch", true, false, {1}},  // a scope that is no number searches everything
  };
  for (const auto &c : cases) {
    // For "pl*se pay" the terms are the pattern pl.*se and the plain PAY; both must hold, and
    // message 0 alone has "Please pay". "2:bob" has scope bit 1, the sender, so the two messages
    // sent to bob are not found.
    TAdvWebLikeParams q(c.Query, c.IgnoreCase, false, c.WholeWords);
    EXPECT_EQ(Show(Finds(q)), Show(c.Expected)) << Utf16ToUtf8(c.Query);
  }
}

// The dot in "^Subject. (" stands for the colon, which would otherwise end a scope. The anchor can
// hold at a header line further down because patterns are compiled multiline.
TEST(WebLikeSearch, RegularExpressionQueryIsOneTerm) {
  struct Case {
    const char16_t *Query;
    bool IgnoreCase, WholeWords;
    std::set<int> Expected;
  } cases[] = {
      {u"^subject. (lunch|holiday)", true, false, {1, 2}},
      {u"^Subject. (lunch|holiday)", false, false, {}},
      {u"^Subject. (Lunch|Holiday)", false, false, {1, 2}},
      // The colon ends a scope: the expression is " (lunch|holiday)", not anchored.
      {u"^Subject: (lunch|holiday)", true, false, {1, 2}},
      {u"8:^(lunch|holiday)", true, false, {1, 2}},
      {u"lunc", true, true, {}},
      {u"lunch", true, true, {1}},
  };
  for (const auto &c : cases) {
    TAdvWebLikeParams q(c.Query, c.IgnoreCase, true, c.WholeWords);
    // There is one set although the expression holds "|". ASSERT leaves the test before Sets[0] is
    // read from an empty list.
    ASSERT_EQ(q.Sets.size(), 1u);
    EXPECT_TRUE(q.Sets[0].HasRegExp());
    EXPECT_EQ(Show(Finds(q)), Show(c.Expected)) << Utf16ToUtf8(c.Query);
  }
}

TEST(WebLikeSearch, ScopeDecidesTheMessagePartsNeeded) {
  // Scopes are hexadecimal: 10 is bit 4, the header, and 80 is bit 7, the tags. In 11 the body bit
  // takes precedence over the header's. "2:|" leaves no set, so nothing is needed even with case
  // respected.
  struct Case {
    const char16_t *Query;
    bool IgnoreCase;
    TFilterMessageParts Expected;
  } cases[] = {
      {u"x", true, {fmpNoImap, fmpBody}},  // the default scope
      {u"1:x", true, {fmpBody}},
      {u"1:x", false, {fmpNoImap, fmpBody}},
      {u"10:x", true, {fmpNoImap, fmpRfcHeader}},
      {u"11:x", true, {fmpBody}},
      {u"80:x", true, {fmpNoImap, fmpRfcHeader}},
      {u"20:x", true, {fmpNoImap}},
      {u"40:x", true, {fmpNoImap}},
      {u"2:x", true, {}},
      {u"2:a*b", true, {fmpNoImap}},
      {u"2:|", false, {}},
  };
  for (const auto &c : cases) {
    TAdvWebLikeParams q(c.Query, c.IgnoreCase, false, false);
    EXPECT_EQ(Bits(q.MsgPartsRequired()), Bits(c.Expected)) << Utf16ToUtf8(c.Query);
  }
}

TEST(WebLikeSearch, ImapCriteriaCombineKeysTermsAndAlternatives) {
  struct Case {
    const char16_t *Query;
    const char *Expected;
    bool Multi;
  } cases[] = {
      {u"8:invoice", "SUBJECT \"invoice\"", false},
      {u"2:-ann", "NOT FROM \"ann\"", false},
      {u"8:-a b", "NOT SUBJECT \"a\" SUBJECT \"b\"", true},
      {u"6:ann", "(OR FROM \"ann\" OR TO \"ann\" OR CC \"ann\" BCC \"ann\")", false},
      {u"9:x -y", "(OR BODY \"x\" SUBJECT \"x\") NOT (OR BODY \"y\" SUBJECT \"y\")", true},
      {u"8:a|b c", "OR SUBJECT \"a\" (SUBJECT \"b\" SUBJECT \"c\")", true},
      {u"8:a OR b OR c", "OR SUBJECT \"a\" OR SUBJECT \"b\" SUBJECT \"c\"", true},
      {u"8:a*b", "", false},  // patterns stay local
      {u"8:a*b c", "SUBJECT \"c\"", false},
      {u"0:x", "TEXT \"x\"", false},
      {u"30:x", "TEXT \"x\"", false},  // header and memo have no keys
      {u"8:\"a b\"", "SUBJECT \"a b\"", false},
  };
  for (const auto &c : cases) {
    // Case is respected here, so the terms reach the criteria as typed and not in upper case.
    TAdvWebLikeParams q(c.Query, false, false, false);
    // Both outputs start with wrong values, so a call that leaves one untouched fails the test.
    bool multi = !c.Multi;
    std::vector<std::string> pieces{"stale"};
    EXPECT_EQ(q.ImapSearchText(multi, pieces), c.Expected) << Utf16ToUtf8(c.Query);
    EXPECT_EQ(multi, c.Multi) << Utf16ToUtf8(c.Query);
    EXPECT_TRUE(pieces.empty());
  }
  // A term that needs a literal gives command pieces instead of a text.
  TAdvWebLikeParams q(u"8:caf\u00e9 x", false, false, false);
  bool multi = false;
  std::vector<std::string> pieces;
  EXPECT_EQ(q.ImapSearchText(multi, pieces), "");
  // The accented letter takes two bytes in UTF-8, so the word is announced as 5 bytes. The cut
  // falls at the CRLF after the announcement; the second piece begins with the literal and goes on
  // with the next key.
  EXPECT_EQ(pieces, (std::vector<std::string>{"SUBJECT {5}", "caf\xc3\xa9 SUBJECT \"x\""}));
  EXPECT_TRUE(multi);
}

TEST(SearchParameter, LineGivesWhereHowAndText) {
  struct Case {
    const char16_t *Line;
    bool WholeWords;
    int Where, How;
    const char16_t *Text;
  } cases[] = {
      {u"21:ann", false, 2, 1, u"ann"},
      {u"3:x", false, 3, 0, u"x"},
      {u"abc", false, 0, 0, u"abc"},
      {u"3:a:b", false, 3, 0, u"a:b"},
      {u"123:x", false, 0, 0, u"x"},  // a colon further on names neither
      {u"3:lunc", true, 3, 2, u"\\blunc\\b"},
      {u"31:a.b", true, 3, 3, u"\\ba\\.b\\b"},
      {u"32:a.b", true, 3, 2, u"a.b"},  // already an expression
      {u"3:", true, 3, 0, u""},
  };
  for (const auto &c : cases) {
    // Whole words rewrite both Text and How: "31:a.b" goes from way 1 to 3 and has its dot
    // escaped, while "32:a.b" is an expression already and is left alone.
    TAdvSearchParam p(c.Line, false, c.WholeWords);
    EXPECT_EQ(p.Where, c.Where) << Utf16ToUtf8(c.Line);
    EXPECT_EQ(p.How, c.How) << Utf16ToUtf8(c.Line);
    EXPECT_EQ(p.Text, c.Text) << Utf16ToUtf8(c.Line);
    EXPECT_EQ(p.RE != nullptr, p.How == 2 || p.How == 3) << Utf16ToUtf8(c.Line);
  }
}

TEST(SearchParameter, TestsTheChosenPlaceTheChosenWay) {
  // In "61:report" the three messages without attachments lack the name, so they are found. A
  // Where of 9 tries field after field, and "91:pictures" finds every message because one field
  // lacking the word is enough.
  struct Case {
    const char16_t *Line;
    bool IgnoreCase, WholeWords;
    std::set<int> Expected;
  } cases[] = {
      {u"3:invoice", true, false, {0}},
      {u"3:invoice", false, false, {}},
      {u"31:invoice", true, false, {1, 2, 3}},
      {u"1:ann", true, false, {0}},
      {u"2:bob", true, false, {0, 2}},
      {u"32:^Lunch", false, false, {1}},
      {u"33:^Lunch", false, false, {0, 2, 3}},
      {u"0:invoice", true, true, {0, 2}},
      {u"0:invoic", true, true, {}},
      {u"9:pictures", true, false, {2}},  // any place
      {u"91:pictures", true, false, {0, 1, 2, 3}},  // any place that lacks it
      {u"39:x", true, false, {}},         // no such way
      {u"62:*.pdf", true, false, {3}},
      {u"62:*.doc", true, false, {}},
      {u"60:report", true, false, {3}},
      {u"61:report", true, false, {0, 1, 2}},
  };
  for (const auto &c : cases) {
    TAdvSearchParam p(c.Line, c.IgnoreCase, c.WholeWords);
    EXPECT_EQ(Show(Finds(p)), Show(c.Expected)) << Utf16ToUtf8(c.Line);
  }
}

TEST(SearchParameter, PartsAndImapCriteria) {
  struct Case {
    const char16_t *Line;
    TFilterMessageParts Parts;
    const char *Imap;
    bool Multi;
  } cases[] = {
      {u"0:x", {fmpBody}, "TEXT \"x\"", false},
      {u"02:x", {fmpNoImap, fmpBody}, "TEXT \"x\"", false},
      {u"1:x", {}, "FROM \"x\"", false},
      {u"12:x", {fmpNoImap}, "FROM \"x\"", false},
      {u"11:x", {}, "NOT FROM \"x\"", false},
      {u"2:bob", {}, "OR TO \"bob\" OR CC \"bob\" BCC \"bob\"", true},
      {u"21:bob", {}, "NOT (OR TO \"bob\" OR CC \"bob\" BCC \"bob\")", true},
      {u"3:x", {}, "SUBJECT \"x\"", false},
      {u"4:x", {fmpRfcHeader}, "", false},
      {u"5:x", {fmpNoImap}, "", false},
      {u"6:x", {fmpStructure}, "", false},
      {u"7:x", {fmpNoImap, fmpRfcHeader}, "OR BODY \"x\" TEXT \"x\"", true},
      {u"9:x", {fmpBody}, "OR BODY \"x\" TEXT \"x\"", true},
      {u"93:x", {fmpNoImap, fmpBody}, "NOT (OR BODY \"x\" TEXT \"x\")", true},
      {u"3:", {}, "", false},
  };
  for (const auto &c : cases) {
    TAdvSearchParam p(c.Line, false, false);
    EXPECT_EQ(Bits(p.MsgPartsRequired()), Bits(c.Parts)) << Utf16ToUtf8(c.Line);
    bool multi = !c.Multi;
    std::vector<std::string> pieces;
    EXPECT_EQ(p.IMAPText(multi, pieces), c.Imap) << Utf16ToUtf8(c.Line);
    if (*c.Imap) { EXPECT_EQ(multi, c.Multi) << Utf16ToUtf8(c.Line); }
  }
  TAdvSearchParam p(u"1:jos\u00e9", false, false);
  bool multi = false;
  std::vector<std::string> pieces;
  EXPECT_EQ(p.IMAPText(multi, pieces), "");
  EXPECT_EQ(pieces, (std::vector<std::string>{"FROM {5}", "jos\xc3\xa9"}));
}

TEST(SearchParameter, ABodyTextIsFoundAtEveryPlaceAndNotFoundCutShort) {
  const std::string head = "From: a@example.org\r\nSubject: s\r\n\r\n";
  struct Case {
    std::string Body;
    bool Found;
  };
  std::vector<Case> cases;
  // Twenty paddings move the start over every place of a block of eight and on into a third block.
  // The padding is the needle's own first letter, so each place is a possible start that the
  // remaining letters must refuse.
  for (std::size_t at = 0; at < 20; ++at) {
    cases.push_back({std::string(at, 'm') + "marmalade" + std::string(at % 3, 'z'), true});
    cases.push_back({std::string(at, 'm') + "marmaladx marmalad", false});  // first letters match, the rest not
    // Letters beyond ASCII beside the start: one that folds one to one, and
    // a Greek one whose capital is looked up in the whole text.
    cases.push_back({std::string(at % 5, 'm') + "\xc3\xa9" + std::string(at / 5, 'x') + "MarMalade", true});
    cases.push_back({"\xc3\xa9" + std::string(at, 'm') + "marmaladx \xc3\xa9marmalad\xc3\xa9", false});
    // The Greek letter has no entry in the table, so FindUpperCased answers -1 before it gets to
    // the word, and the whole text is upper-cased and searched again.
    cases.push_back({std::string(at, 'm') + "\xce\xb1marmalade", true});
    cases.push_back({std::string(at, 'm') + "marmaladx\xce\xb1 marmalad", false});
  }
  cases.push_back({"marmalad", false});                                    // shorter than the text
  // None of the 40 letters can start the needle, so whole blocks are passed over before the match.
  cases.push_back({std::string(40, 'a') + "MARMALADE", true});              // case-blind, at the very end
  for (const Case &c : cases) {
    TAdvSearchParam p(u"0:marmalade", true, false);
    TMemContentMsgSource src;
    src.SetData(head + c.Body + "\r\n");
    EXPECT_EQ(p.Test(src), c.Found) << c.Body;
  }
}

// A case-blind body search finds a text whatever the case of its letters,
// beyond ASCII too, and a letter whose capital is two letters (German sharp
// s) matches both spellings; "lacks" answers the opposite.
TEST(SearchParameter, CaseBlindBodySearchFoldsLettersBeyondAscii) {
  const std::string head = "From: a@example.org\r\nSubject: s\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
  // Sharp s becomes SS, so it meets both spellings through the whole-text path. The long s maps to
  // a single S though it is not ASCII, so the scan must try it as a start. In "ete" with an emoji,
  // a surrogate is reached without a match and forces the second search.
  struct Case {
    const char16_t *Text;
    // Some literals are split after a hex escape, because C++ would read a following letter from A
    // to F as one more digit of it.
    const char *Body;
    bool Found;
  } cases[] = {
      {u"fa\u00e7ade", "THE FA\xc3\x87" "ADE", true},
      {u"FA\u00c7ADE", "la fa\xc3\xa7" "ade neuve", true},
      {u"FA\u00c7ADE", "la facade neuve", false},
      {u"stra\u00dfe", "STRASSE 5", true},
      {u"STRASSE", "Stra\xc3\x9f" "e 5", true},
      {u"strasse", "Stra\xc3\x9f" "e 5", true},
      {u"stra\u00dfe", "Strase 5", false},
      {u"\u043f\u0440\u0438\u0432\u0435\u0442", "\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2 world", true},
      {u"\u03b1\u03b8\u03ae\u03bd\u03b1", "\xce\x91\xce\x98\xce\x89\xce\x9d\xce\x91 ", true},
      {u"\u00e9t\u00e9", "l'\xc3\x89T\xc3\x89 \xf0\x9f\x98\x80", true},
      {u"\u00e9t\u00e9", "ete \xf0\x9f\x98\x80", false},
      {u"sense", "caf\xc3\xa9 \xc5\xbf" "ense is long", true},  // the long s is a capital S
      {u"sense", "caf\xc3\xa9 \xc5\xbf" "enso is long", false},
  };
  for (const Case &c : cases)
    for (bool lacks : {false, true}) {
      // Where is 0 in both forms; "01:" adds way 1, "does not contain". Each row runs both ways,
      // and the check below expects Found turned round for the second.
      TAdvSearchParam p(std::u16string(lacks ? u"01:" : u"0:") + c.Text, true, false);
      TMemContentMsgSource src;
      src.SetData(head + c.Body + "\r\n");
      EXPECT_EQ(p.Test(src), c.Found != lacks) << Utf16ToUtf8(c.Text) << " in " << c.Body << (lacks ? " (lacks)" : "");
    }
}

