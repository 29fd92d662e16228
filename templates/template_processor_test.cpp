/*
 * Checks template expansion, header and variable storage, address parts and the quote cache by
 * running small templates or texts through real processors. The expansion tests take their macros
 * from the LanguageCaseMacros table of the test support; the others call the processor directly. A
 * test usually stores input in numbered values, calls one method, then compares the returned text
 * or the values left behind. Three pieces of state outlive a processor: the configuration
 * database, the registered address book and the quote cache. The first is set up around the whole
 * run; tests that touch the others reset them themselves.
 */
#include "templates/template_processor.h"

#include <gtest/gtest.h>

#include "config/config_db.h"
#include "foundation/charsets.h"
#include "tests/support/temp_dir.h"
#include "templates/template_processor_test_support.h"

namespace {

// The header definitions are looked up in a configuration database of the
// tests' own, never in one beside the program.
class TConfigInTempDir : public ::testing::Environment {
public:
  // GoogleTest runs this before the first test, so the path is in place before any header lookup
  // can open the database.
  void SetUp() override {
    SetConfigDBFileNameForTest(CodePageToUnicode(ProcessTempDir("templates-config") + "/config.dat", CP_UTF8));
  }
  void TearDown() override { FreeConfigDB(); }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it, so it must not be freed
// here.
const auto *const kConfigEnv = ::testing::AddGlobalTestEnvironment(new TConfigInTempDir);

// Comparing as UTF-8 lets a failed expectation print readable text.
std::string U8(const std::u16string &S) { return UnicodeToCodePage(S, CP_UTF8); }

struct TParseCase {
  const char16_t *To;
  const char16_t *Template;
  const char16_t *Expected;
};

// The smallest differences matter here. In "a%-\r\n%-\r\n\r\nb" each mark swallows the one line
// break after it, so the third break survives; in "a%-%-\r\n\r\nb" the two adjacent marks take one
// break each and give "ab".
TEST(TemplateParse, LanguageCases) {
  const TParseCase cases[] = {
      {u"", u"%%", u"%"},
      {u"", u"%%-\r\nx", u"%-\r\nx"},
      {u"", u"100%", u"100"},
      {u"", u"50% off", u"50 off"},
      {u"John Smith <js@example.org>", u"Dear %TONAME,%-\r\nHello", u"Dear John Smith,Hello"},
      {u"John Smith <js@example.org>", u"%TONAME%-\r\nLtd", u"John SmithLtd"},
      {u"John Smith <js@example.org>", u"%TONAME%-\r\n", u"John Smith"},
      {u"", u"a%-\r\n%-\r\n\r\nb", u"a\r\nb"},
      {u"", u"a%-%-\r\n\r\nb", u"ab"},
      {u"", u"a%+\r\nb", u"ab"},
      {u"John Smith <js@example.org>", u"%!%TONAME%!", u"%TONAME"},
      {u"John Smith <js@example.org>", u"%REPARSE('%!%TONAME%!')", u"%TONAME"},
      {u"John Smith <js@example.org>", u"%REPARSE('%TONAME')", u"John Smith"},
      {u"John Smith <js@example.org>", u"%!open", u"!open"},
      {u"John Smith <js@example.org>", u"%IF:'%TONAME':'yes':'no'", u"yes"},
      {u"", u"%IF:'%TONAME':'yes':'no'", u"no"},
      {u"John Smith <js@example.org>", u"%IF:%TONAME:yes:no", u""},
      {u"", u"%TONAME:x", u":x"},
      {u"", u"%WRAPPED(72,'text')", u"text"},
      {u"", u"%NPARAMS(72,'text')", u"2"},
      {u"", u"%WRAPPED(72,'text' rest", u"text rest"},
      {u"", u"%NPARAMS(72, 'text' , 3 )!", u"3!"},
      {u"", u"%NPARAMS('a'='b')", u"3"},
      {u"", u"%NPARAMS=", u"0="},
      {u"", u"%NPARAMS(", u"0("},
      {u"", u"%PLAINTEXT='%TONAME'", u"%TONAME"},
      {u"", u"line1\r\n%ONELINE\r\n  line2\r\n\r\n", u"line1 line2"},
      {u"", u"x%ONELINE='a\r\nb'\r\ny", u"xa b\r\ny"},
      {u"", u"%NPARAMS(%%,%-\r\n[a]]],{b}}})", u"3"},
  };
  for (const auto &c : cases) {
    // A new processor for each case keeps values set by one template from leaking into the next.
    TTemplateProcessor p(ttOwn, &template_test::LanguageCaseMacros());
    p.SetWStr(tvTo, c.To);
    EXPECT_EQ(U8(p.Parse(c.Template)), U8(c.Expected)) << U8(c.Template);
  }
}

// Shows how each quoting style ends: a doubled closing mark stands for one character ('a''b' gives
// a'b), an unquoted value stops at the blank, and an unclosed one runs to the end of the text.
TEST(TemplateParse, QuotedParametersReachTheMacro) {
  struct TCase {
    const char16_t *Template;
    std::int32_t Value;
    const char16_t *Expected;
  };
  const TCase cases[] = {
      {u"%TO='a''b'", tvTo, u"a'b"},
      {u"%SUBJECT=<hello>", tvSubject, u"hello"},
      {u"%SUBJECT=<a>>b>", tvSubject, u"a>b"},
      {u"%TO=plain rest", tvTo, u"plain"},
      {u"%TO='unclosed", tvTo, u"unclosed"},
  };
  for (const auto &c : cases) {
    TTemplateProcessor p(ttOwn, &template_test::LanguageCaseMacros());
    // The returned text is ignored because these macros act by storing their parameter in a
    // numbered value.
    p.Parse(c.Template);
    EXPECT_EQ(U8(p.GetWStr(c.Value)), U8(c.Expected)) << U8(c.Template);
  }
}

TEST(TemplateParse, HtmlTemplateEscapesMacroValuesButNotIncludes) {
  TTemplateProcessor p(ttOwn, &template_test::LanguageCaseMacros());
  p.SetWStr(tvTo, u"\"A<B  C\u00E9\" <ab@example.org>");
  std::u16string r = p.Parse(u"<HTML>%TONAME|%INCLUDE");
  EXPECT_EQ(U8(r), U8(u"<HTML>A&lt;B \u00A0C&#x00E9;|<b>bold</b>"));
  // No mode was passed in: the processor recognised HTML from the text itself and still reports it
  // after Parse returns.
  EXPECT_TRUE(p.IsHtml());
}

// To is left empty, so the condition holds nothing but its tags. In HTML they are removed and the
// condition is empty ("no"); in plain text they count as characters ("yes").
TEST(TemplateParse, HtmlParametersLoseTheirMarkupBeforeExpansion) {
  TTemplateProcessor p(ttOwn, &template_test::LanguageCaseMacros());
  EXPECT_EQ(U8(p.Parse(u"<HTML>%IF:'<b>%TONAME</b>':'yes':'no'")), "<HTML>no");
  TTemplateProcessor q(ttOwn, &template_test::LanguageCaseMacros());
  EXPECT_EQ(U8(q.Parse(u"plain %IF:'<b>%TONAME</b>':'yes':'no'")), "plain yes");
  // Double quotes inside a tag do not end a double-quoted value in HTML mode.
  TTemplateProcessor h(ttOwn, &template_test::LanguageCaseMacros());
  EXPECT_EQ(U8(h.Parse(u"<HTML>%NPARAMS(\"<a href=\"x\">y</a>\",2)")), "<HTML>2");
  TTemplateProcessor t(ttOwn, &template_test::LanguageCaseMacros());
  // In plain text the quote after href= closes the value, so one parameter is counted and the
  // rest, from x onwards, is copied out.
  EXPECT_EQ(U8(t.Parse(u"%NPARAMS(\"<a href=\"x\">y</a>\",2)")), "1x\">y</a>\",2)");
  // Character references of a nested text are decoded before its macros run.
  TTemplateProcessor e(ttOwn, &template_test::LanguageCaseMacros());
  // The reference is decoded to "<" and the result escaped once. Without the decoding, its
  // ampersand would be escaped a second time.
  EXPECT_EQ(U8(e.Parse(u"<HTML>%REPARSE('a&lt;b')")), "<HTML>a&lt;b");
}

class TFakeAddressBook : public ITemplateAddressBook {
public:
  ITemplateAddressEntry *FindAddress(const std::u16string &) override { return nullptr; }
  bool ExpandAddressHandles(TObject *Account, std::u16string &Addresses) override {
    SawAccount = Account;
    if (Addresses != u"nick") return false;
    Addresses = u"Nick Name <nick@example.org>";
    return true;
  }
  // Starts as a non-null marker that is never dereferenced, so finding nullptr later proves that
  // the call arrived and passed no account.
  TObject *SawAccount = reinterpret_cast<TObject *>(1);
};

TEST(TemplateProcessor, AddressHandlesGoThroughTheAddressBook) {
  TFakeAddressBook book;
  // Registration is global and keeps a pointer to a local object, so it has to be undone before
  // the test returns.
  SetTemplateAddressBook(&book);
  TTemplateProcessor p;
  std::u16string list = u"nick";
  EXPECT_TRUE(p.ExpandAddrHandles(list));
  EXPECT_EQ(U8(list), "Nick Name <nick@example.org>");
  EXPECT_EQ(book.SawAccount, nullptr);
  SetTemplateAddressBook(nullptr);
  TTemplateProcessor q;
  list = u"nick";
  EXPECT_FALSE(q.ExpandAddrHandles(list));
  EXPECT_EQ(U8(list), "nick");
}

TEST(TemplateParse, NestingIsBounded) {
  TTemplateProcessor p(ttOwn, &template_test::LanguageCaseMacros());
  std::u16string r = p.Parse(u"%SELF");
  EXPECT_NE(r.find(TTemplateProcessor::kNestingError), std::u16string::npos);
  // A step of zero shows that the nested calls were unwound after the error; the next Parse then
  // confirms that the same processor is still usable.
  EXPECT_EQ(p.MacroStep(), 0);
  EXPECT_EQ(U8(p.Parse(u"again")), "again");

  // Deeply nested parameters in one text neither overflow the stack nor hang.
  std::u16string deep;
  for (int i = 0; i < 200000; ++i) deep += u"%IF(";
  std::u16string r2 = p.Parse(deep);
  EXPECT_EQ(p.MacroStep(), 0);
  std::u16string marks;
  for (int i = 0; i < 200000; ++i) marks += u"%+";
  // The marks stand between "=" and the value and must be skipped without recursion per mark. The
  // output is empty because %TO stores its parameter instead of yielding text.
  EXPECT_EQ(U8(p.Parse(u"%TO=" + marks + u"'x'")), "");
  EXPECT_EQ(U8(p.GetWStr(tvTo)), "x");
}

// The "-- " line marks where the old signature begins; everything from there on gives way to the
// new one, including the final line break. In HTML the blank after the dashes is written as a
// reference.
TEST(TemplateParse, SignatureReplacesTheOneAtTheEnd) {
  TTemplateProcessor p(ttOwn, &template_test::LanguageCaseMacros());
  p.SetBool(tvAppendSignature, true);
  p.SetWStr(tvSignature, u"New Sig");
  EXPECT_EQ(U8(p.Parse(u"Body\r\n-- \r\nOld Sig\r\n")), "Body\r\n-- \r\nNew Sig");
  TTemplateProcessor h(ttOwn, &template_test::LanguageCaseMacros());
  h.SetBool(tvAppendSignature, true);
  h.SetWStr(tvSignature, u"Sig");
  std::u16string r = h.Parse(u"<HTML>Body");
  EXPECT_NE(r.find(u"<p>--&#32;</p>\r\n"), std::u16string::npos) << U8(r);
}

TEST(TemplateProcessor, AddressSplitParts) {
  struct TCase {
    int PartNo, SubPartNo;
    const char16_t *Expected;
  };
  const TCase cases[] = {
      {0, 0, u"a@example.org"}, {0, 1, u"b@example.org"}, {0, 5, u"a@example.org"},
      {1, 1, u"Bea Two"},       {2, 1, u"Bea"},           {3, 0, u"One"},
  };
  for (const auto &c : cases) {
    TTemplateProcessor p;
    p.SetWStr(tvTo, u"Ann One <a@example.org>, Bea Two <b@example.org>");
    EXPECT_EQ(U8(p.GetAddrSplitPart(tvTo, c.PartNo, c.SubPartNo)), U8(c.Expected)) << c.PartNo << " " << c.SubPartNo;
  }
}

class TProtectingProcessor : public TTemplateProcessor {
public:
  // The comparison is exact, so the protected header must be passed as "CC" in capitals.
  bool CantModifyHeader(const std::u16string &AHeader) override { return AHeader == u"CC"; }
  void HeaderModified(const std::u16string &AHeader) override { Modified.push_back(AHeader); }
  std::vector<std::u16string> Modified;
};

TEST(TemplateProcessor, SetHeaderAppendsAddressesOnceAndRespectsProtection) {
  TProtectingProcessor p;
  p.SetHeader(u"To", u"a@example.org", true);
  p.SetHeader(u"To", u"b@example.org", true);
  p.SetHeader(u"to", u"a@example.org", true);
  EXPECT_EQ(U8(p.GetWStr(tvTo)), "a@example.org, b@example.org");
  p.SetHeader(u"To", u"c@example.org", false);
  EXPECT_EQ(U8(p.GetWStr(tvTo)), "c@example.org");

  // Writing the value directly bypasses the protection, which SetHeader then has to honour.
  p.SetWStr(tvCC, u"kept@example.org");
  p.SetHeader(u"CC", u"x@example.org", false);
  EXPECT_EQ(U8(p.GetWStr(tvCC)), "kept@example.org");

  // The line break is folded to a blank, and the text without "Re: " is stored separately under
  // tvSubjectNoPrefix.
  p.SetHeader(u"Subject", u"Re: line\r\nbreak", false);
  EXPECT_EQ(U8(p.GetWStr(tvSubject)), "Re: line break");
  EXPECT_EQ(U8(p.GetWStr(tvSubjectNoPrefix)), "line break");

  p.SetHeader(u"Message-ID", u"<x@y>", false);
  EXPECT_EQ(p.FindType(tvMessageID), -1);

  // A header without a number of its own takes a name and value pair at matching offsets. The
  // second call matches regardless of case, so the count stays 1, the first spelling is kept and
  // the values are joined by a blank.
  p.SetHeader(u"X-Extra", u"one", false);
  p.SetHeader(u"x-extra", u"two", true);
  ASSERT_EQ(p.GetInt(tvHeaderCount), 1);
  EXPECT_EQ(U8(p.GetWStr(tvHeaderName)), "X-Extra");
  EXPECT_EQ(U8(p.GetWStr(tvHeaderValue)), "one two");
  EXPECT_EQ(p.FindHeader(u"X-EXTRA", false), tvHeaderName);
  // A header with a fixed number is found even though no value was stored for it.
  EXPECT_EQ(p.FindHeader(u"Reply-To", true), tvOrigReplyTo);
  EXPECT_EQ(p.FindHeader(u"X-Missing", false), -1);
  EXPECT_EQ(U8(p.Modified.front()), "To");
  // A refused change must not be announced either.
  for (const auto &m : p.Modified) EXPECT_NE(U8(m), "CC");
}

TEST(TemplateProcessor, VariablesAreFoundWithoutRegardToCase) {
  TTemplateProcessor p;
  // A failed lookup without AutoCreate must leave nothing behind, which is why the next call still
  // gets index 0.
  EXPECT_EQ(p.GetVarIndex(u"Name", false), -1);
  EXPECT_EQ(p.GetVarIndex(u"Name", true), 0);
  EXPECT_EQ(p.GetVarIndex(u"Other", true), 1);
  EXPECT_EQ(p.GetVarIndex(u"NAME", false), 0);
  EXPECT_EQ(U8(p.GetWStr(tvVarName + 1)), "Other");
}

TEST(TemplateProcessor, QuotePrefixFollowsTheStyle) {
  struct TCase {
    const char16_t *Style;
    const char16_t *Expected;
  };
  const TCase cases[] = {
      {u"=XY", u"XY"}, {u"=", u""}, {u"F", u"John"}, {u"l", u"Smith"}, {u"IF", u"J"}, {u"iL", u"S"},
      {u"I", u"JS"},   {u"none", u""}, {u"N", u"John Smith"}, {u"?", u"?"},
  };
  for (const auto &c : cases) {
    TTemplateProcessor p;
    p.SetWStr(tvOrigFrom, u"John Smith <js@example.org>");
    p.SetWStr(tvQuoteStyle, c.Style);
    EXPECT_EQ(U8(p.GetQuoteStart()), U8(c.Expected)) << U8(c.Style);
    EXPECT_EQ(U8(p.GetWStr(tvQuotePrefix)), U8(c.Expected));
  }
}

TEST(QuoteCache, QuotesOnceUntilAnOptionChanges) {
  templates::QuoteCacheClear();
  TTemplateProcessor p;
  const std::u16string text = u"first line\r\n\r\nsecond line\r\n-- \r\nsig\r\n";
  // The counter is shared by the whole process, so the test compares differences from this
  // starting point.
  std::uint64_t before = templates::QuoteCacheMisses();
  std::u16string a = p.QuoteText(text);
  std::u16string b = p.QuoteText(text);
  EXPECT_EQ(a, b);
  EXPECT_EQ(templates::QuoteCacheMisses(), before + 1);
  EXPECT_EQ(a.find(u"sig"), std::u16string::npos);
  // Each changed option must lead to a new cache entry; otherwise the text quoted under the old
  // setting would be returned.
  p.SetBool(tvQuoteSignature, true);
  std::u16string withSig = p.QuoteText(text);
  EXPECT_EQ(templates::QuoteCacheMisses(), before + 2);
  EXPECT_NE(withSig.find(u"sig"), std::u16string::npos);
  p.SetBool(tvQuoteEmptyLines, true);
  p.QuoteText(text);
  EXPECT_EQ(templates::QuoteCacheMisses(), before + 3);
  p.SetWStr(tvQuotePrefix, u"JS");
  std::u16string prefixed = p.QuoteText(text);
  EXPECT_EQ(templates::QuoteCacheMisses(), before + 4);
  EXPECT_EQ(prefixed.rfind(u"JS>", 0), 0u) << U8(prefixed);
}

// A text that differs from a cached one in a single unit, in any place of
// the hash's steps (the blocks of four lanes, the words after them, the last
// bytes) or by its length alone, is quoted afresh and not answered from the
// cache.
TEST(QuoteCache, TextsDifferingInOneUnitAnywhereAreQuotedEachOnItsOwn) {
  templates::QuoteCacheClear();
  TTemplateProcessor p;
  std::u16string base;
  for (int i = 0; i < 7; ++i) base += u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u" of the original\r\n";
  base += u"tail";
  std::vector<std::u16string> texts = {base, base.substr(0, base.size() - 1), base + u"x", u"x" + base};
  for (std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{15}, std::size_t{16}, std::size_t{47},
                         base.size() - 5, base.size() - 1}) {
    std::u16string t = base;
    // The second choice covers a unit that is already "#", so the copy differs from the base in
    // any case.
    t[at] = t[at] == u'#' ? u'$' : u'#';
    texts.push_back(t);
  }
  std::vector<std::u16string> first;
  // The cache fills up during this pass, so a false match would return the quotation of an
  // earlier, similar text.
  for (const auto &t : texts) first.push_back(p.QuoteText(t));
  const std::uint64_t misses = templates::QuoteCacheMisses();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Emptying the cache forces a fresh quotation, which serves as the reference for the result
    // obtained with a filled cache.
    templates::QuoteCacheClear();
    const std::u16string alone = p.QuoteText(texts[i]);
    EXPECT_EQ(U8(first[i]), U8(alone)) << "text " << i;
  }
  for (std::size_t i = 0; i < texts.size(); ++i)
    for (std::size_t j = i + 1; j < texts.size(); ++j) EXPECT_NE(first[i], first[j]) << i << " and " << j;
  // Holds only if clearing the cache leaves the miss counter alone.
  EXPECT_GE(templates::QuoteCacheMisses(), misses);
}

TEST(QuoteCache, StaysWithinItsBound) {
  templates::QuoteCacheClear();
  TTemplateProcessor p;
  // The unquoted texts alone come to 4,088,890 units against a bound of 4,194,304. Fewer rounds or
  // a shorter text would keep the cache from getting near its limit.
  for (int i = 0; i < 100000; ++i) {
    std::u16string t = u"a line of text to be quoted, number ";
    for (char c : std::to_string(i)) t += static_cast<char16_t>(c);
    p.QuoteText(t);
  }
  EXPECT_LE(templates::QuoteCacheChars(), templates::kQuoteCacheMaxChars);
  // Rules out a cache that meets the bound by holding nothing.
  EXPECT_GT(templates::QuoteCacheChars(), 0u);
}

}  // namespace
