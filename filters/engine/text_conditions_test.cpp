/*
 * Checks the text conditions against sources held in memory, with no server or message store.
 * Tables of search type, pattern and text cover the comparisons, and further tests cover the
 * results, the stored text form and the IMAP criteria. Engine trouble is provoked in two ways: by
 * an expression that runs into the engine's limits, and by a subclass whose RunMatch throws. Those
 * tests send the log to a temporary folder and read it back, so the folder must be set before the
 * condition runs.
 */
#include "filters/engine/text_conditions.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "filters/engine/msg_source_ops.h"
#include "foundation/ansi_strings.h"
#include "foundation/charsets.h"
#include "foundation/report_except.h"
#include "foundation/regexp.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// A source whose texts are given by field id.
class TTextSource : public TMemContentMsgSource {
public:
  // A field that was not given reads as empty text, so a test fills in only the fields it
  // compares.
  std::u16string GetTextW(TMsgSrcFieldID AID) override {
    auto it = Texts.find(AID);
    return it == Texts.end() ? std::u16string() : it->second;
  }
  std::map<TMsgSrcFieldID, std::u16string> Texts;
};

template <class T> std::unique_ptr<T> MakeText(TMsgTextFilterSearch S, const std::u16string &Pattern) {
  auto f = std::make_unique<T>();
  f->SetSearchType(S);
  f->SetMatchTextW(Pattern);
  return f;
}

std::string Imap(TBasicMsgFilter &F, std::vector<std::string> *Pieces = nullptr, bool *Multi = nullptr) {
  // Starts as false because GetIMAPText raises the flag but does not lower it.
  bool m = false;
  std::vector<std::string> p;
  std::string r = F.GetIMAPText(m, p);
  if (Pieces) *Pieces = p;
  if (Multi) *Multi = m;
  return r;
}

}  // namespace

// The rows pin the places where a pair of types is not a plain opposite or a list is empty. For
// ABC against two lines starting with ABC, both tfsIs and tfsNotIs are false; an empty list fails
// tfsContainAll but satisfies tfsContainNone.
TEST(TextConditions, ComparisonTable) {
  struct Case {
    TMsgTextFilterSearch Search;
    std::u16string Pattern, Subject;
    bool Expected;
  } cases[] = {
      {tfsContain, u"", u"anything", true},
      {tfsContain, u"", u"", true},
      {tfsNotContain, u"", u"anything", false},
      {tfsContain, u"hello", u"Say HELLO there", true},
      {tfsNotContain, u"hello", u"Say HELLO there", false},
      {tfsNotContain, u"bye", u"Say HELLO there", true},
      {tfsIs, u"abc", u"ABC", true},
      {tfsIs, u"ABC", u"ABC\r\nDEF", false},
      {tfsNotIs, u"ABC", u"ABC\r\nDEF", false},  // the pattern followed by CR LF occurs
      {tfsNotIs, u"ABC", u"ABCD", true},
      {tfsStart, u"", u"x", true},
      {tfsStart, u"re:", u"Re: hi", true},
      {tfsNotStart, u"re:", u"Fwd: hi", true},
      {tfsEnd, u"end", u"the END  \t", true},  // the target is trimmed
      {tfsEnd, u"end ", u"the END  ", false},   // the pattern is not
      {tfsEnd, u"longer than it", u"it", false},
      {tfsNotEnd, u"longer than it", u"it", true},
      {tfsNotEnd, u"end", u"the end", false},
      {tfsContainAny, u"one\r\ntwo", u"has TWO", true},
      {tfsContainAny, u"one\r\ntwo", u"has three", false},
      {tfsContainAll, u"one\r\ntwo", u"one and two", true},
      {tfsContainAll, u"one\r\ntwo", u"one only", false},
      {tfsContainAll, u"", u"anything", false},  // an empty list
      {tfsContainNone, u"", u"anything", true},
      {tfsContainNone, u"one\r\ntwo", u"three", true},
      {tfsContainNone, u"one\r\ntwo", u"two", false},
      {tfsOneNot, u"one\r\ntwo", u"one two", false},  // every word occurs
      {tfsOneNot, u"one\r\ntwo", u"one", true},
      {tfsMatch, u"^h.l+o$", u"first\r\nHello\r\nlast", true},  // multi-line, caseless
      {tfsMatch, u"x{2}", u"x", false},
      {tfsNotMatch, u"x{2}", u"x", true},
      {tfsNotMatch, u"\u00e9t\u00e9", u"\u00c9T\u00c9", false},  // UTF-8, caseless
      {tfsAnyRE, u"^a+$\r\nb\\d", u"zzz b7", true},
      {tfsAnyRE, u"", u"zzz", false},
      {tfsAllRE, u"^a\r\nz$", u"abc\r\nxyz", true},
      {tfsAllRE, u"^a\r\nq", u"abc", false},
      {tfsAllRE, u"", u"abc", false},
  };
  for (const auto &c : cases) {
    // Source and condition are new for each row, so no result, compiled expression or word list
    // carries over.
    TTextSource src;
    src.Texts[sfiSubject] = c.Subject;
    auto f = MakeText<TMsgSubjectFilter>(c.Search, c.Pattern);
    EXPECT_EQ(f->Test(src), c.Expected) << int(c.Search) << " " << Utf16ToUtf8(c.Pattern) << " / "
                                        << Utf16ToUtf8(c.Subject);
  }
}

TEST(TextConditions, SenderWithNameAndAddressHasThreeTargets) {
  TTextSource src;
  src.Texts[sfiSender] = u"Ann Lee <ann@example.org>";
  TMsgSenderFilter f;
  // The indexes used below are valid only for a count of three, so the test stops here on any
  // other.
  ASSERT_EQ(f.GetCount(src), 3);
  EXPECT_EQ(f.GetTargetTextW(src, 0), u"Ann Lee <ann@example.org>");
  EXPECT_EQ(f.GetTargetTextW(src, 1), u"ann@example.org");
  EXPECT_EQ(f.GetTargetTextW(src, 2), u"Ann Lee");
  EXPECT_THROW(f.GetTargetTextW(src, 3), Exception);

  struct Case {
    TMsgTextFilterSearch Search;
    std::u16string Pattern;
    bool Expected;
  } cases[] = {
      {tfsNotContain, u"example", false},  // the whole text and the address contain it
      {tfsIs, u"ann@example.org", true},   // the address alone
      {tfsIs, u"ann lee", true},           // the name alone
      {tfsNotIs, u"ann lee", false},
      {tfsStart, u"ann@", true},
  };
  // A negative type needs all three targets to pass. For tfsNotIs with "ann lee" the whole text
  // and the address differ from it, but the name is equal, so the condition fails. A positive type
  // needs only one of them.
  for (const auto &c : cases) EXPECT_EQ(MakeText<TMsgSenderFilter>(c.Search, c.Pattern)->Test(src), c.Expected);

  // A bare address, and a list with a comma, are one target.
  src.Texts[sfiSender] = u"ann@example.org";
  // Splitting a bare address gives the same text as name and as address, which GetCount takes as a
  // single target.
  EXPECT_EQ(f.GetCount(src), 1);
  src.Texts[sfiSender] = u"a@x.org, b@y.org";
  EXPECT_EQ(f.GetCount(src), 1);
}

TEST(TextConditions, ResultsOfASuccessfulTest) {
  TTextSource src;
  src.Texts[sfiSubject] = u"Order 1234 shipped";
  auto plain = MakeText<TMsgSubjectFilter>(tfsContain, u"Order");
  ASSERT_TRUE(plain->Test(src));
  // For a plain comparison result 0 is the pattern, not a piece of the subject.
  EXPECT_EQ(src.GetResult(0), u"Order");

  auto re = MakeText<TMsgSubjectFilter>(tfsMatch, u"order (\\d+) (\\w+)");
  ASSERT_TRUE(re->Test(src));
  // The pattern says "order" but the result says "Order": expressions run on the original text,
  // not on the upper-case copy, so groups keep the case of the message.
  EXPECT_EQ(src.GetResult(0), u"Order 1234 shipped");
  EXPECT_EQ(src.GetResult(1), u"1234");
  EXPECT_EQ(src.GetResult(2), u"shipped");

  TTextSource other;
  other.Texts[sfiSubject] = u"nothing here";
  EXPECT_FALSE(MakeText<TMsgSubjectFilter>(tfsContain, u"Order")->Test(other));
  EXPECT_EQ(other.GetResult(0), u"");
}

TEST(TextConditions, ContextStringsJoinTheWordList) {
  TTextSource src;
  src.Texts[sfiSubject] = u"about Zebras";
  TStringList ctx;
  ctx.Add(u"zebra");
  auto f = MakeText<TMsgSubjectFilter>(tfsContainAny, u"lion\r\ntiger");
  EXPECT_FALSE(f->Test(src));
  // A second condition is needed because the first has built its word list without the context and
  // would reuse it. The new list holds LION, TIGER and ZEBRA, and the last occurs in ABOUT ZEBRAS.
  auto g = MakeText<TMsgSubjectFilter>(tfsContainAny, u"lion\r\ntiger");
  src.fContext = &ctx;
  EXPECT_TRUE(g->Test(src));
}

TEST(TextConditions, CatastrophicPatternEndsAsNoMatchAndIsLoggedOnce) {
  const TTempDir dir("text-conditions");
  SetExLogFolderForTest(Utf8ToUtf16(dir.Path()));
  TBaseMsgSource src;
  src.CurFilterName = u"Runaway";
  TTextSource text;
  // The b at the end keeps $ from matching after the run of a's, so the engine has to try every
  // way of dividing the 30 letters between the nested repeats.
  text.Texts[sfiSubject] = std::u16string(30, u'a') + u"b";
  auto f = MakeText<TMsgSubjectFilter>(tfsMatch, u"(a+)+$");
  // The engine's limits end the search of 2^30 paths: no match, no hang.
  EXPECT_FALSE(f->Test(text));
  // The second run fails in the same way but must add no line to the log, as the condition
  // remembers that it has reported the limit.
  EXPECT_FALSE(f->Test(text));
  src.Fields[sfiSubject] = text.Texts[sfiSubject];
  // A new condition has its own flag and therefore logs once more, this time with a source that
  // carries a filter name.
  auto g = MakeText<TMsgSubjectFilter>(tfsMatch, u"(a+)+$");
  EXPECT_FALSE(g->Test(src));
  EXPECT_FALSE(g->Test(src));
  // The file name has to be asked for while the log folder still points to the temporary one, so
  // before the next call.
  std::ifstream in(Utf16ToUtf8(GetExLogFileName()), std::ios::binary);
  SetExLogFolderForTest(u"");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::u16string log = BytesAsWide(bytes);
  auto count = [&](const std::u16string &What) {
    int n = 0;
    // The search resumes one character after each hit, so it ends at the last one.
    for (std::size_t p = log.find(What); p != std::u16string::npos; p = log.find(What, p + 1)) ++n;
    return n;
  };
  // One line per condition, the second naming its filter.
  EXPECT_EQ(count(u"RegExp limit"), 2) << Utf16ToUtf8(log);
  EXPECT_EQ(count(u"\"Runaway\""), 1);
}

// A subject condition whose Fail-th match raises, as the engine may when it
// runs out of memory.
class TFailingMatchFilter : public TMsgSubjectFilter {
public:
  // Counts from 1; the default 0 never fires, because the counter is raised before it is compared.
  int Fail = 0;

protected:
  bool RunMatch(TMsgSource &AMsg, TPcre &R, const std::string &Subject) override {
    if (++fCalls == Fail) throw std::runtime_error("match failed");
    return TMsgSubjectFilter::RunMatch(AMsg, R, Subject);
  }

private:
  int fCalls = 0;
};

TEST(TextConditions, AFailedMatchInAWordListCountsAsNoMatchAndIsLogged) {
  struct Case {
    TMsgTextFilterSearch Search;
    std::u16string Pattern;
    int Fail;
  } cases[] = {
      {tfsAllRE, u"^a\r\nb\r\nc", 2},  // the words before and after it match
      {tfsAllRE, u"^a\r\nb", 2},         // the last word fails
      {tfsAnyRE, u"^a\r\nb", 1},         // the joined list fails
  };
  // The words run in sorted order, which here is the order given. tfsAllRE calls RunMatch once for
  // each word, so Fail 2 hits b; tfsAnyRE joins the words into one expression and calls it once,
  // so only Fail 1 can hit.
  for (const Case &c : cases) {
    // Each case gets its own folder, so a line logged by an earlier case cannot satisfy the check.
    const TTempDir dir("text-conditions");
    SetExLogFolderForTest(Utf8ToUtf16(dir.Path()));
    TTextSource text;
    text.Texts[sfiSubject] = u"abc";
    auto f = std::make_unique<TFailingMatchFilter>();
    f->SetSearchType(c.Search);
    const std::u16string &pattern = c.Pattern;  // one word a line
    f->SetMatchTextW(pattern);
    f->Fail = c.Fail;
    EXPECT_FALSE(f->Test(text)) << Utf16ToUtf8(pattern);
    std::ifstream in(Utf16ToUtf8(GetExLogFileName()), std::ios::binary);
    SetExLogFolderForTest(u"");
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(BytesAsWide(bytes).find(u"RegExp checking std::exception match failed"), std::u16string::npos)
        << Utf16ToUtf8(BytesAsWide(bytes));
    // The same list without the failure holds.
    f = MakeText<TFailingMatchFilter>(c.Search, pattern);
    // This shows that the false result above came from the thrown match and not from the words,
    // which all match abc.
    EXPECT_TRUE(f->Test(text)) << Utf16ToUtf8(pattern);
  }
}

TEST(TextConditions, IsValidReportsBadExpressions) {
  std::u16string err;
  EXPECT_TRUE(MakeText<TMsgSubjectFilter>(tfsMatch, u"a+")->IsValid(err));
  EXPECT_TRUE(err.empty());
  EXPECT_FALSE(MakeText<TMsgSubjectFilter>(tfsMatch, u"a(")->IsValid(err));
  EXPECT_FALSE(err.empty());
  const std::u16string first = err;
  // The first line compiles and the second does not, so exactly one message is added after the one
  // already in err.
  EXPECT_FALSE(MakeText<TMsgSubjectFilter>(tfsAllRE, u"ok\r\n[bad")->IsValid(err));
  EXPECT_EQ(err.substr(0, first.size() + 1), first + u"\r");
  // A group asks every item, also after the first failure.
  TMsgComplexFilter g;
  g.Add(MakeText<TMsgSubjectFilter>(tfsMatch, u"a("));
  g.Add(MakeText<TMsgSubjectFilter>(tfsMatch, u"fine"));
  g.Add(MakeText<TMsgBodyFilter>(tfsNotMatch, u"[z"));
  std::u16string groupErr;
  EXPECT_FALSE(g.IsValid(groupErr));
  // Two of the three items are bad, and their messages are joined by one CR.
  EXPECT_EQ(std::count(groupErr.begin(), groupErr.end(), u'\r'), 1);
  EXPECT_TRUE(g.MsgPartsRequired().Has(fmpNoImap));
  EXPECT_TRUE(g.MsgPartsRequired().Has(fmpBody));
  // A bad expression under "match" reaches the caller; under "does not match" it is no match.
  TTextSource src;
  src.Texts[sfiSubject] = u"x";
  // MatchRegExp rethrows ERegExp for tfsMatch. For tfsNotMatch it logs the failure and returns
  // false, so a broken expression does not make the negated condition hold.
  EXPECT_THROW(MakeText<TMsgSubjectFilter>(tfsMatch, u"a(")->Test(src), ERegExp);
  EXPECT_FALSE(MakeText<TMsgSubjectFilter>(tfsNotMatch, u"a(")->Test(src));
}

TEST(TextConditions, TextFormRoundTrip) {
  auto f = MakeText<TMsgSubjectFilter>(tfsNotContain, u"a`b/c\r\nd");
  // The leading 1 is tfsNotContain. The grave accent, the slash, CR and LF become /60, /2F, /0D
  // and /0A, so the only bare grave accent left is the separator.
  EXPECT_EQ(f->GetText(), u"1`a/60b/2Fc/0D/0Ad");
  TMsgSubjectFilter g;
  g.SetText(f->GetText());
  EXPECT_EQ(g.SearchType(), tfsNotContain);
  EXPECT_EQ(g.MatchTextW(), u"a`b/c\r\nd");
  // A search type that is not a number reads as "contains".
  g.SetText(u"x`y");
  EXPECT_EQ(g.SearchType(), tfsContain);
  EXPECT_EQ(g.MatchTextW(), u"y");
  // The field refuses it.
  EXPECT_FALSE(g.SetFieldText(FieldNameHash(u"presence"), u"-1"));
  EXPECT_FALSE(g.SetFieldText(FieldNameHash(u"presence"), u"x"));
  // Search types count from 0, so 11 is the twelfth, tfsContainAll.
  EXPECT_TRUE(g.SetFieldText(FieldNameHash(u"presence"), u"11"));
  EXPECT_EQ(g.SearchType(), tfsContainAll);

  TMsgHeaderFieldFilter h;
  h.SetHeader(u"X-Odd`Name");
  h.SetSearchType(tfsIs);
  h.SetMatchTextW(u"v");
  // Two escapes meet here: the header name uses a backslash, the pattern the slash form. 4 is
  // tfsIs.
  EXPECT_EQ(h.GetText(), u"X-Odd\\`Name`4`v");
  TMsgHeaderFieldFilter h2;
  h2.SetText(h.GetText());
  EXPECT_EQ(h2.Header(), u"X-Odd`Name");
  EXPECT_EQ(h2.SearchType(), tfsIs);
  EXPECT_EQ(h2.MatchTextW(), u"v");
}

TEST(TextConditions, SubjectAndSenderGroupIsWrittenAsGiven) {
  TMsgComplexFilter g;
  g.Add(MakeText<TMsgSubjectFilter>(tfsContain, u"abc"));
  g.Add(MakeText<TMsgSenderFilter>(tfsNotContain, u"x"));
  // The subject line ends in class number 2, search type 0 and the pattern abc; the sender line in
  // class number 0, search type 1 and x. These numbers are the stored format, so renumbering a
  // class or a search type would break this test.
  const std::u16string text = u"{0\r\n0`2`0`abc\r\n0`0`1`x\r\n}";
  EXPECT_EQ(g.GetText(), text);
  TMsgComplexFilter back;
  back.SetText(text);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.GetText(), text);
  // The cast succeeds only if class number 0 has been turned back into the sender kind.
  auto *s = dynamic_cast<TMsgSenderFilter *>(back.GetFilter(1));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->SearchType(), tfsNotContain);
}

TEST(TextConditions, HeaderFieldTargetsEveryOccurrence) {
  TMemContentMsgSource src;
  src.SetData(std::string("X-Tag: alpha\r\nX-Tag: beta\r\nSubject: s\r\n\r\nbody\r\n"));
  struct Case {
    TMsgTextFilterSearch Search;
    std::u16string Pattern;
    bool Expected;
  } cases[] = {
      {tfsIs, u"beta", true},
      {tfsNotIs, u"beta", false},
      {tfsNotContain, u"gamma", true},
      {tfsContain, u"gamma", false},
  };
  // With the values alpha and beta, tfsIs needs one hit and finds it in the second field. tfsNotIs
  // passes alpha but fails on beta, and tfsNotContain holds because neither value has gamma.
  for (const auto &c : cases) {
    auto f = MakeText<TMsgHeaderFieldFilter>(c.Search, c.Pattern);
    // Given in lower case on purpose: the field is looked up regardless of the case of its name.
    f->SetHeader(u"x-tag");
    EXPECT_EQ(f->Test(src), c.Expected) << Utf16ToUtf8(c.Pattern);
  }
}

TEST(TextConditions, ImapCriteriaOfTextKinds) {
  struct Case {
    std::unique_ptr<TMsgTextFilter> Filter;
    std::string Expected;
  };
  std::vector<Case> cases;
  cases.push_back({MakeText<TMsgSubjectFilter>(tfsContain, u"x"), "SUBJECT x"});
  cases.push_back({MakeText<TMsgSubjectFilter>(tfsNotContain, u"two words"), "NOT SUBJECT \"two words\""});
  cases.push_back({MakeText<TMsgSubjectFilter>(tfsContain, u""), "SUBJECT \"\""});
  cases.push_back({MakeText<TMsgSenderFilter>(tfsContain, u"a\"b"), "FROM \"a\\\"b\""});
  // OR takes two keys, so three places to search need two of them, and the parentheses make the
  // whole a single key.
  cases.push_back({MakeText<TMsgRecipientFilter>(tfsContain, u"bob"), "(OR TO bob OR CC bob BCC bob)"});
  cases.push_back({MakeText<TMsgCommentFilter>(tfsContain, u"c"), "HEADER \"COMMENTS\" c"});
  cases.push_back({MakeText<TMsgBodyFilter>(tfsContain, u"b"), "BODY b"});
  cases.push_back({MakeText<TMsgMemoFilter>(tfsContain, u"m"), "BODY m"});
  cases.push_back({MakeText<TMsgEntireMessageFilter>(tfsContain, u"t"), ""});  // the source, not decoded text
  cases.push_back({MakeText<TMsgHeaderFilter>(tfsContain, u"h"), ""});
  cases.push_back({MakeText<TMsgSubjectFilter>(tfsIs, u"x"), ""});
  cases.push_back({MakeText<TMsgSubjectFilter>(tfsMatch, u"x"), ""});
  // Read from the left, the inner OR takes a and b, and the outer one takes that result and c.
  cases.push_back({MakeText<TMsgSubjectFilter>(tfsContainAny, u"a\r\nb\r\nc"), "OR OR SUBJECT a SUBJECT b SUBJECT c"});
  cases.push_back({MakeText<TMsgSubjectFilter>(tfsContainAll, u"a\r\n\r\nb"), "SUBJECT a SUBJECT b"});
  // Without the parentheses of a group, the next row's NOT would cover only the first of its two
  // keys.
  cases.push_back({MakeText<TMsgSubjectFilter>(tfsContainNone, u"a\r\nb"), "NOT (OR SUBJECT a SUBJECT b)"});
  cases.push_back({MakeText<TMsgSubjectFilter>(tfsOneNot, u"a\r\nb"), "NOT (SUBJECT a SUBJECT b)"});
  // The pattern has a line break but only one word, so neither OR nor parentheses are written. The
  // next row has no line break and reaches the same form through the single-key branch.
  cases.push_back({MakeText<TMsgSubjectFilter>(tfsOneNot, u"a\r\n"), "NOT SUBJECT a"});
  cases.push_back({MakeText<TMsgSubjectFilter>(tfsContainNone, u"a"), "NOT SUBJECT a"});
  auto h = MakeText<TMsgHeaderFieldFilter>(tfsContain, u"v");
  h->SetHeader(u"X-Mailer");
  cases.push_back({std::move(h), "HEADER \"X-Mailer\" v"});
  for (auto &c : cases) {
    std::vector<std::string> pieces;
    EXPECT_EQ(Imap(*c.Filter, &pieces), c.Expected) << c.Filter->Class().ClassName;
    EXPECT_TRUE(pieces.empty());
  }
}

TEST(TextConditions, NonAsciiPatternGivesLiteralPieces) {
  std::vector<std::string> pieces;
  auto f = MakeText<TMsgSubjectFilter>(tfsContain, u"caf\u00e9");
  EXPECT_EQ(Imap(*f, &pieces), "");
  // The number in braces counts UTF-8 bytes, not characters: the accented letter takes two, so the
  // four letters make 5. A new piece begins where the literal's bytes begin, as IMAP announces a
  // literal before sending it.
  EXPECT_EQ(pieces, (std::vector<std::string>{"SUBJECT {5}", "caf\xc3\xa9"}));

  f->SetSearchType(tfsNotContain);
  Imap(*f, &pieces);
  EXPECT_EQ(pieces, (std::vector<std::string>{"NOT SUBJECT {5}", "caf\xc3\xa9"}));

  auto r = MakeText<TMsgRecipientFilter>(tfsContain, u"\u00e9");
  Imap(*r, &pieces);
  // Each of the three places repeats the two-byte literal, and a piece carries the literal
  // together with the text up to the next announcement. The last one therefore ends with the
  // closing parenthesis.
  EXPECT_EQ(pieces, (std::vector<std::string>{"(OR TO {2}", "\xc3\xa9 OR CC {2}", "\xc3\xa9 BCC {2}", "\xc3\xa9)"}));

  // In a group the pieces carry the keys before and after them: x OR (é AND y).
  TMsgComplexFilter g;
  g.Add(MakeText<TMsgSenderFilter>(tfsContain, u"x"));
  auto s = MakeText<TMsgSubjectFilter>(tfsContain, u"\u00e9");
  s->Logic = floOR1;
  g.Add(std::move(s));
  auto b = MakeText<TMsgBodyFilter>(tfsContain, u"y");
  g.Add(std::move(b));
  bool multi = false;
  EXPECT_EQ(Imap(g, &pieces, &multi), "");
  EXPECT_EQ(pieces, (std::vector<std::string>{"OR FROM x (SUBJECT {2}", "\xc3\xa9 BODY y)"}));
  // The outer OR makes the whole group one key, so it does not count as several arguments.
  EXPECT_FALSE(multi);
}
