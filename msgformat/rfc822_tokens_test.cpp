#include "msgformat/rfc822_tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/name_hashes.h"

namespace {

struct Tok {
  TRFC822TokenType type;
  std::string text;
};

std::vector<Tok> Tokens(const std::string &s, bool *complete = nullptr) {
  TRFCTokenList l;
  bool c = true;
  TokenizeRFC822(s, l, c);
  if (complete) *complete = c;
  std::vector<Tok> r;
  for (int i = 0; i < l.Count(); ++i) r.push_back({l.GetItemType(i), std::string(l.GetItemText(i))});
  return r;
}

std::string Show(const std::vector<Tok> &v) {
  static const char *names[] = {"ws", "atom", "sp", "q", "c", "d"};
  std::string r;
  for (const auto &t : v) r += std::string(names[t.type]) + "[" + t.text + "]";
  return r;
}

TEST(RFC822Tokens, TokenKindsTextsAndEscapes) {
  struct Case {
    std::string in, want;
    bool complete;
  } cases[] = {
      {"a\\,b", "atom[a]atom[b]", true},
      {"(a (b) c)", "c[a (b) c]", true},
      {"\"unterminated", "q[unterminated]", false},
      {"x\by", "atom[y]", true},
      {"\bx", "atom[x]", true},
      {"utf-8 +0100 name=value =?utf-8?q?a?=", "atom[utf-8]atom[+0100]atom[name=value]atom[=?utf-8?q?a?=]", true},
      {"a.b@[1.2.3.4]", "atom[a]sp[.]atom[b]sp[@]d[1.2.3.4]", true},
      {"[a[b]", "d[ab]", true},
      {"\"q\\\"x\" (c\\)d)", "q[q\"x]c[c)d]", true},
      {"\"ends in\\", "q[ends in\\]", false},
      {"(open (nested)", "c[open (nested)]", false},
      {"[unclosed", "d[unclosed]", false},
      {"a\x01<b>", "atom[a]sp[\x01]sp[<]atom[b]sp[>]", true},
      {"\"a\x02\bb\"", "q[ab]", true},
      {"  \t\r\n ", "", true},
      {"caf\xC3\xA9", "atom[caf\xC3\xA9]", true},
  };
  for (const auto &c : cases) {
    bool complete = true;
    EXPECT_EQ(Show(Tokens(c.in, &complete)), c.want) << c.in;
    EXPECT_EQ(complete, c.complete) << c.in;
  }
}

TEST(RFC822Tokens, PositionsWhiteSpaceAndDerivedFields) {
  TRFCTokenList l;
  bool c = true;
  TokenizeRFC822(" a  \"b\" (c)\t-0500 May", l, c);
  ASSERT_EQ(l.Count(), 5);
  EXPECT_EQ(l.GetToken(0).fPos, 1);
  EXPECT_EQ(l.GetToken(0).fWSLen, 2);
  EXPECT_EQ(l.GetToken(1).fPos, 4);
  EXPECT_EQ(l.GetToken(2).fPos, 8);
  EXPECT_EQ(l.GetToken(2).fWSLen, 1);
  EXPECT_EQ(l.GetItemValue(3), -500);
  EXPECT_EQ(l.GetItemValue(4), -1);
  EXPECT_EQ(l.GetItemCRC(4), Crc32OfAnsiCI("MAY"));
  EXPECT_EQ(l.GetItemChar(1), 'b');
  // Out of range: the default token.
  for (int i : {-1, 5, 1000}) {
    EXPECT_EQ(l.GetItemType(i), rttWhiteSpace);
    EXPECT_EQ(l.GetItemText(i), " ");
    EXPECT_EQ(l.GetItemValue(i), -1);
  }
}

TEST(RFC822Tokens, NumericValues) {
  struct Case {
    const char *text;
    int value;
  } cases[] = {{"+0100", 100}, {"-0500", -500}, {"17", 17}, {"May", -1}, {"", -1}, {"+", -1},
               {"2147483647", 2147483647}, {"2147483648", -1}, {"-2147483647", -2147483647},
               {"1234567890123456789", -1}, {"12a", -1}, {"--1", -1}};
  for (const auto &c : cases) EXPECT_EQ(RFCTokenValue(c.text), c.value) << c.text;
  // An empty quoted string: the hash of no text, no first character.
  TRFCTokenList l;
  bool c = true;
  TokenizeRFC822("\"\"", l, c);
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l.GetToken(0).fCRC, 0xFFFFFFFFu);
  EXPECT_EQ(l.GetToken(0).fChar, '\0');
}

TEST(RFC822Tokens, FullTextWritesDelimitersAndEscapesBack) {
  TRFCTokenList l;
  bool c = true;
  TokenizeRFC822("\"a\\\"b\\\\\" (x\\(y) [10.0.0.1] atom .", l, c);
  EXPECT_EQ(l.GetItemFullText(0), "\"a\\\"b\\\\\"");
  EXPECT_EQ(l.GetItemFullText(1), "(x\\(y)");
  // Dots of a domain literal stay as they are.
  EXPECT_EQ(l.GetItemFullText(2), "[10.0.0.1]");
  EXPECT_EQ(l.GetItemFullText(3), "atom");
  EXPECT_EQ(l.GetItemFullText(4), ".");
}

TEST(RFC822Tokens, EscapeSpecialsModes) {
  EXPECT_EQ(EscapeSpecials("a\"b\\c(d)\t\x01", true, false), "a\\\"b\\\\c(d)\t\\\x01");
  EXPECT_EQ(EscapeSpecials("a\"b\\c(d)\t", false, true), "a\"b\\\\c\\(d\\)\t");
  EXPECT_EQ(EscapeSpecials("a.b@c d", false, false), "a\\.b\\@c d");
  EXPECT_EQ(EscapeSpecialsW(u"\u0100(\"", false, true), u"\u0100\\(\"");
  EXPECT_EQ(EscapeSpecialsW(u"x\"", true, false), u"x\\\"");
}

TEST(RFC822Tokens, NextSpecialSkipsCommentsAndWhiteSpace) {
  TRFCTokenList l;
  bool c = true;
  TokenizeRFC822("a (c) : \"q\"", l, c);
  int np = -1;
  EXPECT_EQ(l.NextSpecial(0, np), ':');
  EXPECT_EQ(np, 2);
  EXPECT_EQ(l.NextSpecial(2, np), ' ');
  EXPECT_EQ(np, 3);
  EXPECT_EQ(l.NextSpecial(3, np), '\0');
}

TEST(RFC822Tokens, MimeParameters) {
  TRFCTokenList l;
  bool c = true;
  TokenizeRFC822("text/plain (x); charset=\"utf-8\" ; name=\"a b.txt\";;", l, c);
  std::string p;
  int i = l.GetMimeParam(0, p);
  EXPECT_EQ(p, "text/plain");
  i = l.GetMimeParam(i, p);
  EXPECT_EQ(p, "charset=utf-8");
  i = l.GetMimeParam(i, p);
  EXPECT_EQ(p, "name=a b.txt");
  i = l.GetMimeParam(i, p);
  EXPECT_EQ(p, "");
  EXPECT_GE(i, l.Count());
}

TEST(RFC822Tokens, AddressInfo) {
  struct Case {
    const char *in;
    std::vector<std::vector<std::string>> want;  // name, path, box, domain, comment
  } cases[] = {
      {"Doe, John <jd@host>", {{"", "", "Doe", "", ""}, {"John", "", "jd", "host", ""}}},
      {"\"Doe, John\" <jd@host>", {{"\"Doe, John\"", "", "jd", "host", ""}}},
      {"jd@host (John Doe)", {{"", "", "jd", "host", "(John Doe)"}}},
      {"<@relay:jd@host>", {{"", "@relay", "jd", "host", ""}}},
      {"Friends: a@host1, b@host2;", {{"", "", "Friends:a", "host1", ""}, {"", "", "b", "host2", ""}}},
      {"John  Q.  Public <a.b@c.d>", {{"John  Q.  Public", "", "a.b", "c.d", ""}}},
      {"a@b@c", {{"", "", "a@b", "c", ""}}},
      {"<>", {{"", "", "", "", ""}}},
      {"x <a@b> (c1) (c2)", {{"x", "", "a", "b", "(c1)(c2)"}}},
      {"jd@[10.0.0.1]", {{"", "", "jd", "[10.0.0.1]", ""}}},
      {"x <a@b", {{"x", "", "a", "b", ""}}},
      {"x a@b>", {{"", "", "xa", "b", ""}}},
  };
  for (const auto &c : cases) {
    TRFCTokenList l;
    bool complete = true;
    TokenizeRFC822(c.in, l, complete);
    std::vector<std::vector<std::string>> got;
    int i = 0;
    while (i < l.Count()) {
      std::string n, p, b, d, cm;
      i = l.GetAddressInfo(i, n, p, b, d, cm);
      got.push_back({n, p, b, d, cm});
    }
    EXPECT_EQ(got, c.want) << c.in;
  }
}

TEST(RFC822Tokens, HostileInputStaysBounded) {
  // Deep nesting, long values and unclosed delimiters end at the end of the text.
  std::string deep(100000, '(');
  bool complete = true;
  TRFCTokenList l;
  TokenizeRFC822(deep, l, complete);
  EXPECT_FALSE(complete);
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l.GetItemText(0).size(), deep.size() - 1);

  std::string balanced = std::string(50000, '(') + std::string(50000, ')') + " x";
  TRFCTokenList l2;
  TokenizeRFC822(balanced, l2, complete);
  EXPECT_TRUE(complete);
  ASSERT_EQ(l2.Count(), 2);

  std::string many;
  for (int i = 0; i < 20000; ++i) many += "a@b, ";
  TRFCTokenList l3;
  TokenizeRFC822(many, l3, complete);
  EXPECT_EQ(l3.Count(), 80000);
  TokenizeRFC822(nullptr, 10, l3, complete);
  EXPECT_TRUE(complete);
}

}  // namespace

TEST(RFC822Tokens, LazyListsCutTheSameTokensAsWholeTexts) {
  const std::string texts[] = {
      "\"Doe, John\" <jd@host> (home), x@y",  "a\\,b \"q\\\"x\" (c (d) e) [1.2\\]3]",
      "x\by  \"unterminated",                 "  lead (open",
      "Mon, 12 Dec 2026 10:00:00 +0100 (CET)", "",
  };
  for (const std::string &t : texts) {
    TRFCTokenList whole, lazy;
    bool c = true;
    TokenizeRFC822(t, whole, c);
    lazy.Attach(t);
    // Read from the front as readers do, keeping the first texts while
    // later tokens are cut.
    std::vector<TRFCToken> seen;
    for (int i = 0; lazy.Has(i); ++i) seen.push_back(lazy.GetToken(i));
    ASSERT_EQ(static_cast<int>(seen.size()), whole.Count()) << t;
    for (int i = 0; i < whole.Count(); ++i) {
      const TRFCToken w = whole.GetToken(i);
      EXPECT_EQ(seen[i].fType, w.fType) << t << " #" << i;
      EXPECT_EQ(seen[i].fText, w.fText) << t << " #" << i;
      EXPECT_EQ(seen[i].fPos, w.fPos) << t << " #" << i;
      EXPECT_EQ(seen[i].fWSLen, w.fWSLen) << t << " #" << i;
      EXPECT_EQ(seen[i].fCRC, w.fCRC) << t << " #" << i;
    }
    EXPECT_FALSE(lazy.Has(whole.Count()));
  }
  // A text may go once it is tokenized whole: the list keeps its own copy.
  TRFCTokenList l;
  bool c = true;
  TokenizeRFC822(std::string("atom \"q\\\"s\""), l, c);
  EXPECT_EQ(l.GetItemText(0), "atom");
  EXPECT_EQ(l.GetItemText(1), "q\"s");
}

TEST(RFC822Tokens, ForgottenTokensLeaveTheLaterOnesAsTheyWere) {
  // Long enough that the records behind the reader are dropped many times.
  std::string t;
  for (int i = 0; i < 3000; ++i) t += "\"N " + std::to_string(i) + "\" <u" + std::to_string(i) + "@h> (c),\t ";
  TRFCTokenList whole, lazy;
  bool c = true;
  TokenizeRFC822(t, whole, c);
  lazy.Attach(t);
  const int n = whole.Count();
  for (int step : {1, 7, 200}) {
    TRFCTokenList l;
    l.Attach(t);
    for (int i = 0; i < n; i += step) {
      // The reader reads a few tokens behind and ahead of its place, then
      // forgets what lies before it.
      for (int j = std::max(0, i - 3); j < std::min(n, i + 5); ++j) {
        ASSERT_TRUE(l.Has(j)) << step << " #" << j;
        const TRFCToken a = l.GetToken(j), w = whole.GetToken(j);
        ASSERT_EQ(a.fType, w.fType) << step << " #" << j;
        ASSERT_EQ(a.fText, w.fText) << step << " #" << j;
        ASSERT_EQ(a.fPos, w.fPos) << step << " #" << j;
        ASSERT_EQ(a.fWSLen, w.fWSLen) << step << " #" << j;
      }
      l.Forget(std::max(0, i - 3));
    }
    EXPECT_EQ(l.Count(), n);
  }
  // A forgotten token reads as the default token; the ones after it do not move.
  lazy.Forget(500);
  EXPECT_FALSE(lazy.Has(499));
  EXPECT_EQ(lazy.GetItemText(499), " ");
  EXPECT_EQ(lazy.GetItemType(499), rttWhiteSpace);
  EXPECT_EQ(lazy.GetItemText(500), whole.GetItemText(500));
  EXPECT_EQ(lazy.JoinTokens(0, 503, true), whole.JoinTokens(500, 503, true));
  int next = -1;
  EXPECT_EQ(lazy.NextSpecial(100, next), '\0');
  lazy.Forget(n + 10);
  EXPECT_EQ(lazy.Count(), n);
  EXPECT_FALSE(lazy.Has(n - 1));
}
