#include "templates/builtin_macros.h"

#include <gtest/gtest.h>

#include "config/config_db.h"
#include "foundation/charsets.h"
#include "foundation/date_time.h"
#include "foundation/neighbour_services.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

// Points the configuration database at a file in a temporary folder for the whole run, so the
// tests neither read nor change a user's settings.
class TConfigInTempDir : public ::testing::Environment {
public:
  void SetUp() override {
    SetConfigDBFileNameForTest(CodePageToUnicode(ProcessTempDir("builtin-macros-config") + "/config.dat", CP_UTF8));
  }
  void TearDown() override { FreeConfigDB(); }
};
// The variable exists for its initializer: it registers the environment during static
// initialization, before the tests start. GoogleTest takes ownership of the object, so it must not
// be deleted here.
const auto *const kConfigEnv = ::testing::AddGlobalTestEnvironment(new TConfigInTempDir);

// Converts to UTF-8 so that a failed comparison prints readable text.
std::string U8(const std::u16string &S) { return UnicodeToCodePage(S, CP_UTF8); }

// A message being answered: one To, an original with two From parts and a
// reply-counted subject, a two-line text and a user variable.
void FillFixture(TTemplateProcessor &P) {
  P.SetWStr(tvTo, u"John Smith <js@example.org>");
  P.SetWStr(tvFrom, u"Me Myself <me@example.org>");
  P.SetWStr(tvOrigFrom, u"Ann Marie Other <ann@example.org>");
  // The first address has no name and the second has one, so index 1 can be told from the fallback
  // to the first address.
  P.SetWStr(tvOrigTo, u"x@example.org, Second Person <second@example.org>");
  P.SetWStr(tvOrigSubject, u"Re[2]: Budget");
  // Lines two and four hold a web and a mail address. The limits ending in L keep such lines
  // besides the counted ones: '-2L' gives the last two lines plus line two, '0L' just lines two
  // and four.
  P.SetWStr(tvOrigText, u"first line\r\nsee www.example.org\r\nthird\r\nmail bob@example.org\r\nlast\r\n");
  P.SetWStr(tvOrigHeaderName, u"Keywords");
  P.SetWStr(tvOrigHeaderValue, u"somewhere");
  // The count goes with the single name and value above. The header is expected under both
  // "Keywords" and "keywords", so its name is matched without regard to case.
  P.SetInt(tvOrigHeaderCount, 1);
}

struct TCase {
  const char16_t *Template;
  const char16_t *Expected;
};

TEST(BuiltInMacros, ExpandOverAFixture) {
  // Some rows differ only in how values are compared: as texts '9' sorts after '10', so %IF takes
  // the else branch, while %IFN compares 9 with 10 and takes the other. '!>' means "not greater":
  // 3 !> 2 is false, which gives 'gt'. An unknown operator such as '? ' also ends in the else
  // branch.
  const TCase cases[] = {
      // Address parts; an index past the end falls back to the first address.
      {u"%TONAME|%TOADDR|%TOFNAME|%TOLNAME", u"John Smith|js@example.org|John|Smith"},
      {u"%TONAME(1)", u"John Smith"},
      {u"%OTONAME(1)|%OTOADDR(1)|%OTOADDR", u"Second Person|second@example.org|x@example.org"},
      {u"%OFROMFNAME|%OFROMLNAME|%OFROMNAME", u"Ann|Other|Ann Marie Other"},
      {u"%TOCOUNT %OTO", u"1 x@example.org, Second Person <second@example.org>"},
      // Subjects and reply counters.
      {u"%OSUBJ|%OFULLSUBJ|%REPLYCOUNTER|%OREPLYCOUNTER", u"Budget|Re[2]: Budget|Re[3]: |Re[2]: "},
      // Conditions: texts compare as texts, %IFN as numbers.
      {u"%IF:'9':'<':'10':'yes':'no'", u"no"},
      {u"%IFN:'9':'<':'10':'yes':'no'", u"yes"},
      {u"%IF:'abc':'=':'ABC':'same':'differ'", u"same"},
      {u"%IFCASE:'abc':'=':'ABC':'same':'differ'", u"differ"},
      {u"%IF:'a':'b':'c'", u""},
      {u"%IF:'a':'then':'else'", u"then"},
      {u"%IF:'':'then':'else'", u"else"},
      {u"%IFN:'5':'then':'else'", u"else"},
      {u"%IFN:'3':'>=':'3':'ge':'lt'", u"ge"},
      {u"%IFN:'3':'!>':'2':'le':'gt'", u"gt"},
      {u"%IF:'b':'<>':'a':'ne':'eq'", u"ne"},
      {u"%IF:'b':'? ':'a':'x':'never'", u"never"},
      {u"%IF:'b':'=?':'a'", u"=?"},
      // Text functions.
      {u"%UPPER('ab')%LOWER('CD')%UCFIRST('ef')", u"ABcdEf"},
      {u"%COPY('abcdef',2,3)|%COPY('abc',0)|%COPY('abc',9)", u"bcd|abc|"},
      {u"a%NEWLINE(2)b%NEWLINE(0)c", u"a\r\n\r\nbc"},
      {u"%REM('%TO=x@example.org')done", u"done"},
      {u"%FILENAME('a:b?c.')", u"a_b_c_"},
      {u"%FILENAME('con.txt')", u"#con.txt"},
      {u"%CALC('2+3')", u"5"},
      // Text of the original with a line limit.
      {u"%TEXT(3)", u"first line\r\nsee www.example.org\r\nthird\r\n"},
      {u"%TEXT('-2L')", u"see www.example.org\r\nmail bob@example.org\r\nlast\r\n"},
      {u"%TEXT('0L')", u"see www.example.org\r\nmail bob@example.org\r\n"},
      {u"%TEXT(9)", u"first line\r\nsee www.example.org\r\nthird\r\nmail bob@example.org\r\nlast\r\n"},
      {u"%TEXT(x)", u"first line\r\nsee www.example.org\r\nthird\r\nmail bob@example.org\r\nlast\r\n"},
      // Headers, variables, unknown names.
      {u"%OHDRKeywords|%OHEADER('keywords')|%HDRXNew('  v  ')%HDRXNew|%HDRXNone", u"somewhere|somewhere|v|"},
      {u"%_name('a','b')%VARNAME|%_name", u"ab|ab"},
      {u"%_1|%VARmissing|%NOSUCHMACRO|%BLANK", u"|||"},
      // Attachment list without names falls back to the stored list.
      {u"%ATTACHMENTS|%OATTACHMENTS|%ATTACHCOUNT|%ATTACHNAME(0)", u"<none>|<none>|0|"},
  };
  for (const auto &c : cases) {
    // A new processor per row keeps variables and headers set by one template, such as
    // %_name('a','b'), out of the next.
    TTemplateProcessor p;
    FillFixture(p);
    p.HasOriginal = true;
    EXPECT_EQ(U8(p.Parse(c.Template)), U8(c.Expected)) << U8(c.Template);
  }
}

TEST(BuiltInMacros, ToAppendsClearsAndDoesNotRepeat) {
  // Values are appended after ", " to the recipient from the fixture. An empty value clears the
  // list, an address already in it is not added again, and a line break inside a value becomes one
  // space, so the list stays on one line.
  const TCase cases[] = {
      {u"%TO='a@example.org'%TO='b@example.org'", u"John Smith <js@example.org>, a@example.org, b@example.org"},
      {u"%TO=''%TO='only@example.org'", u"only@example.org"},
      {u"%TO='js2@example.org'%TO='js2@example.org'", u"John Smith <js@example.org>, js2@example.org"},
      {u"%TO='John Smith <js@example.org>'", u"John Smith <js@example.org>"},
      {u"%TO='line\r\nbreak@example.org'", u"John Smith <js@example.org>, line break@example.org"},
  };
  for (const auto &c : cases) {
    TTemplateProcessor p;
    FillFixture(p);
    // %TO yields no text of its own; its effect shows only in the stored value checked next.
    EXPECT_EQ(U8(p.Parse(c.Template)), "") << U8(c.Template);
    EXPECT_EQ(U8(p.GetWStr(tvTo)), U8(c.Expected)) << U8(c.Template);
  }
  // No fixture here, so the values come from the template alone. Unlike %TO, a second %FROM
  // replaces the first, and %NOSPLIT is stored as -1, not 0.
  TTemplateProcessor p;
  p.Parse(u"%FROM='a@example.org'%FROM='b@example.org'%SUBJECT='Hello'%PRIORITY=high%READCONFIRM%NOSPLIT");
  EXPECT_EQ(U8(p.GetWStr(tvFrom)), "b@example.org");
  EXPECT_EQ(U8(p.GetWStr(tvSubject)), "Hello");
  EXPECT_EQ(p.GetInt(tvPriority), 10);
  EXPECT_EQ(p.GetInt(tvReadConfirm), 1);
  EXPECT_EQ(p.GetInt(tvSplit), -1);
}

TEST(BuiltInMacros, AttachmentListSeparators) {
  // The separator is the second argument. C++ halves the backslashes first, so '\\N' reaches the
  // macro as \N and becomes CR LF, and '\\\\' arrives as two backslashes and becomes one. An index
  // past the end, as in %ATTACHNAME(2) with two files, gives empty text.
  const TCase cases[] = {
      {u"%ATTACHMENTS", u"a.txt, b.pdf"},
      {u"%ATTACHMENTS(x,'\\N')", u"a.txt\r\nb.pdf"},
      {u"%ATTACHMENTS(x,'\\\\')", u"a.txt\\b.pdf"},
      {u"%ATTACHMENTS(x,'\\L-')", u"a.txt\n-b.pdf"},
      {u"%ATTACHCOUNT %ATTACHNAME(1) %ATTACHSIZE(0) [%ATTACHNAME(2)]", u"2 b.pdf 120 []"},
  };
  for (const auto &c : cases) {
    TTemplateProcessor p;
    p.AttachmentsW = {{u"a.txt", 120}, {u"b.pdf", 5}};
    EXPECT_EQ(U8(p.Parse(c.Template)), U8(c.Expected)) << U8(c.Template);
  }
}

TEST(BuiltInMacros, DatesWithAndWithoutOriginal) {
  TTemplateProcessor none;
  EXPECT_EQ(U8(none.Parse(u"[%ODATE][%ODATEEN][%ORCVDATE]")), "[][][]");
  // Without an original the dates are empty but the time falls back to the present, so only its
  // shape can be checked.
  std::string now = U8(none.Parse(u"%OTIMELONG"));
  ASSERT_EQ(now.size(), 8u) << now;  // the current time, hh:mm:ss
  EXPECT_EQ(now[2], ':');

  TTemplateProcessor p;
  p.HasOriginal = true;
  TDateTime d = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 3, 5, d));
  TDateTime t = 0;
  ASSERT_TRUE(TryEncodeTime(14, 7, 9, 0, t));
  // The date counts whole days and the time is a fraction of a day, so their sum is one moment:
  // 14:07:09 adds about 0.588.
  p.SetFloat(tvOrigDate, d + t);
  // In a format given by the caller mm is the month and nn the minutes, hence "03" and "07" in the
  // fourth row.
  const TCase cases[] = {
      {u"%ODATEEN", u"Tuesday, March 5, 2024"},
      {u"%OTIMELONG", u"14:07:09"},
      {u"%OTIMELONGEN", u"2:07:09 PM"},
      {u"%ODATE('yyyy-mm-dd hh:nn:ss')", u"2024-03-05 14:07:09"},
      {u"%ODATE('d mmm yy')", u"5 Mar 24"},
      {u"%ODOW", u"Tuesday"},
  };
  for (const auto &c : cases) EXPECT_EQ(U8(p.Parse(c.Template)), U8(c.Expected)) << U8(c.Template);
}

class TFakeEntry : public ITemplateAddressEntry {
public:
  // Answers just two attributes. The empty text for the others makes the macro return its own
  // argument, as %ABTOCITY('nowhere') does.
  std::u16string GetIdxAttr(int Attribute) override {
    switch (Attribute) {
    case -2: return u"Johnny";
    case 9: return u"Acme";
    default: return std::u16string();
    }
  }
  std::u16string GetIdxEmail(int N) override { return N == 2 ? u"second@example.org" : std::u16string(); }
};

class TFakeBook : public ITemplateAddressBook {
public:
  ITemplateAddressEntry *FindAddress(const std::u16string &Address) override {
    ++Lookups;
    return Address == u"js@example.org" ? &Entry : nullptr;
  }
  bool ExpandAddressHandles(TObject *, std::u16string &) override { return false; }
  TFakeEntry Entry;
  int Lookups = 0;
};

TEST(BuiltInMacros, AddressBookFields) {
  TFakeBook book;
  // The book is a local object, so the registration has to be undone before the test returns. The
  // checks below are EXPECTs, which do not leave early.
  SetTemplateAddressBook(&book);
  const TCase cases[] = {
      {u"%ABTOFNAME", u"Johnny"},
      {u"%ABTOCOMPANY|%ABTOBUSCOMPANY", u"Acme|Acme"},
      {u"%ABTOCITY('nowhere')", u"nowhere"},
      {u"%ABTOEMAIL(2)", u"second@example.org"},
      {u"[%ABTOEMAIL(0,'dflt')][%ABTOEMAIL]", u"[dflt][]"},
      {u"%ABOFROMFNAME('unknown')", u"unknown"},
      {u"%ABTONOFIELD('d')", u"d"},
      {u"%INADDRESSBOOK('John <js@example.org>')%INADDRESSBOOK('z@example.org')%INADDRESSBOOK", u"100"},
  };
  for (const auto &c : cases) {
    TTemplateProcessor p;
    FillFixture(p);
    EXPECT_EQ(U8(p.Parse(c.Template)), U8(c.Expected)) << U8(c.Template);
  }
  TTemplateProcessor p;
  FillFixture(p);
  // The rows above have already raised the counter, so only the difference is compared.
  int before = book.Lookups;
  p.Parse(u"%ABTOFNAME%ABTOCOMPANY");
  EXPECT_EQ(book.Lookups, before + 1);  // the entry looked up last is kept
  SetTemplateAddressBook(nullptr);
}

TEST(BuiltInMacros, QuickTemplateArgumentsReachNumberedVariables) {
  TTemplateProcessor p;
  auto args = std::make_unique<TDataContainer>();
  args->SetWStr(1, u"one");
  args->SetWStr(2, u"two");
  // The processor takes over the container. Its values 1 and 2 answer %_1 and %_2, and %_3, which
  // has no value, expands to nothing.
  p.fParams.push_back(std::move(args));
  EXPECT_EQ(U8(p.Parse(u"%_1-%_2-%_3")), "one-two-");
}

TEST(BuiltInMacros, CalcSecondExpansionIsRestricted) {
  // A received subject that holds a macro: the second expansion of %CALC
  // must not run what the first one produced with trusted rights.
  TTemplateProcessor p;
  // The first expansion of %CALC's argument produces this subject, with its macro still in it. If
  // the second expansion ran that macro, variable x would exist afterwards and its index would not
  // be -1.
  p.SetWStr(tvOrigSubject, u"%_x('set')1+1");
  std::u16string out = p.Parse(u"%CALC(%OSUBJ)");
  EXPECT_EQ(p.GetVarIndex(u"x", false), -1);
  EXPECT_EQ(U8(out).find("set"), std::string::npos) << U8(out);
}

}  // namespace

namespace {

class TFakeClipboard : public ITemplateClipboard {
public:
  std::u16string GetText() override { return Text; }
  void SetText(const std::u16string &T) override { Text = T; }
  std::u16string Text;
};

// A processor whose relative file names are taken from a test folder.
class TInFolder : public TTemplateProcessor {
public:
  TInFolder(TTemplateTrust Trust, std::u16string ADir) : TTemplateProcessor(Trust), Dir(std::move(ADir)) {}
  std::u16string GetDefaultFileDir() override { return Dir; }
  std::u16string Dir;
};

TEST(BuiltInMacros, ReceivedTemplatesReadNoFileAndLeaveTheClipboard) {
  TTempDir dir;
  test_files::WriteFile(dir / "inc.txt", "included %UPPER('x')");
  // The file holds a backslash and an n, not a line break, within its single line. %COOKIE turns
  // the pair into CR LF.
  test_files::WriteFile(dir / "cookies.txt", "fortune\\nline\n");
  test_files::WriteFile(dir / "file.bin", "12345");
  TFakeClipboard clip;
  SetTemplateClipboard(&clip);
  const std::u16string folder = CodePageToUnicode(dir.Path(), CP_UTF8);
  // %INCLUDE expands the macros in the file, while %PUT inserts the file as it is; inc.txt holds a
  // macro to show the difference. %CALC comes after %SETCLIPBOARD, so a clipboard changed by the
  // subject would show as "y".
  const std::u16string tmpl =
      u"[%INCLUDE='inc.txt'][%PUT='inc.txt'][%SETCLIPBOARD='x'][%ATTACH='file.bin'][%COOKIE='cookies.txt']"
      u"[%CALC(%OSUBJ)]";
  struct TCase {
    TTemplateTrust Trust;
    const char *Output;
    const char *Clipboard;
    std::size_t Attached;
  };
  // The sum is 2 under both trust levels: the second expansion is restricted even for ttOwn, so
  // the subject's clipboard macro yields nothing and leaves 1+1. The clipboard therefore keeps "x"
  // in the second row.
  const TCase cases[] = {
      {ttRestricted, "[][][][][][2]", "", 0},
      {ttOwn, "[included X][included %UPPER('x')][][][fortune\r\nline][2]", "x", 1},
  };
  for (const auto &c : cases) {
    // One clipboard serves both rows, so it is emptied before each.
    clip.Text.clear();
    TInFolder p(c.Trust, folder);
    p.SetWStr(tvOrigSubject, u"%SETCLIPBOARD=y 1+1");
    EXPECT_EQ(U8(p.Parse(tmpl)), c.Output) << c.Trust;
    EXPECT_EQ(U8(clip.Text), c.Clipboard) << c.Trust;
    ASSERT_EQ(p.FilesToAttachW.size(), c.Attached) << c.Trust;
    if (c.Attached) {
      EXPECT_EQ(U8(p.AttachmentsW.front().Name), "file.bin");
      EXPECT_EQ(p.AttachmentsW.front().Size, 5);
    }
  }
  SetTemplateClipboard(nullptr);
}

TEST(BuiltInMacros, FilesByPatternAndMissingOnes) {
  TTempDir dir;
  test_files::WriteFile(dir / "a.log", "A");
  test_files::WriteFile(dir / "b.log", "B");
  test_files::WriteFile(dir / "c.txt", "C");
  TInFolder p(ttOwn, CodePageToUnicode(dir.Path(), CP_UTF8));
  // Both patterns may match the same two files; the count must stay 2, with none attached twice
  // and c.txt left out.
  EXPECT_EQ(U8(p.Parse(u"%ATTACH('*.log','*.LOG')%ATTACHCOUNT")), "2");
  EXPECT_EQ(U8(p.Parse(u"%ATTACH('none.txt')")), "Cannot find file none.txt");
  // With a second argument %PUT gives no text here, although c.txt exists and holds "C".
  EXPECT_EQ(U8(p.Parse(u"[%PUT('c.txt','hint')]")), "[]");
  std::string missing = U8(p.Parse(u"%PUT('gone.txt')"));
  EXPECT_EQ(missing.rfind(" < ", 0), 0u) << missing;
  EXPECT_NE(missing.find("gone.txt) >"), std::string::npos) << missing;
}

TEST(BuiltInMacros, RegularExpressions) {
  // A pattern with a group returns the first group, "4711"; one without returns the whole match.
  // Matching ignores case, and a single dot spans the CR LF pair. After %REGEXPBLINDMATCH, which
  // prints nothing, %SUBPATT(0) is the whole match and 2 the second group.
  const struct {
    const char16_t *Template;
    const char *Expected;
  } cases[] = {
      {u"%REGEXPTEXT('order (\\d+)')", "4711"},
      {u"%REGEXPTEXT('ORDER \\d+')", "order 4711"},
      {u"[%REGEXPTEXT('nomatch')]", "[]"},
      {u"%SETPATTREGEXP('(\\w+)@(\\w+)')%REGEXPMATCH('mail bob@host now')", "bob"},
      {u"%SETPATTREGEXP('(\\w+)@(\\w+)')%REGEXPBLINDMATCH('x ann@srv')%SUBPATT(2)|%SUBPATT(0)", "srv|ann@srv"},
      {u"%REGEXPTEXT('line.second')", "line\r\nsecond"},
  };
  for (const auto &c : cases) {
    TTemplateProcessor p;
    p.SetWStr(tvOrigText, u"Your order 4711 is ready\r\nline\r\nsecond\r\n");
    EXPECT_EQ(U8(p.Parse(c.Template)), c.Expected) << U8(c.Template);
  }
  TTemplateProcessor bad;
  // An invalid pattern is reported as text in the output and does not end the expansion with an
  // exception.
  std::string err = U8(bad.Parse(u"%REGEXPTEXT('(unclosed')"));
  EXPECT_EQ(err.rfind(" *** Error: ", 0), 0u) << err;
}

}  // namespace

namespace {

TEST(BuiltInMacros, ProgramAndSystem) {
  // The service is global, so the previous function is kept and put back at the end.
  auto saved = InterfaceServices().GetNamedUIString;
  InterfaceServices().GetNamedUIString = [](const std::u16string &Name) -> std::u16string {
    return Name == u"Yes" ? u"Ja" : u"";
  };
  // An empty answer from the service makes %LNG report the name as not found. %LANGRESOURCESTRING
  // trims its argument before the lookup, so ' Yes ' still finds "Ja". The row with "64 64" holds
  // only for a 64-bit build.
  const struct {
    const char16_t *Template;
    const char *Expected;
  } cases[] = {
      {u"%LNG(Yes)|%LNG(Nope)", "Ja|Nope not found in lng pack "},
      {u"[%LANGRESOURCESTRING(' Yes ')][%LANGRESOURCESTRING('')]", "[Ja][]"},
      {u"%SOFTWAREBITS %PELLAMBITS", "64 64"},
      {u"%MSGINDEXEXTENSION('base.epb')|%MSGINDEXEXTENSION('base.plb')", ".EPN|.PLN"},
      {u"%IFN(%WINDOWSMAJORVERSION,'>','0','kernel','none')", "kernel"},
  };
  for (const auto &c : cases) {
    TTemplateProcessor p;
    EXPECT_EQ(U8(p.Parse(c.Template)), c.Expected) << U8(c.Template);
  }
  TTemplateProcessor p;
  std::string bits = U8(p.Parse(u"%SOFTWAREVERSION(WITHBITS)"));
  EXPECT_NE(bits.find("(64-bit)"), std::string::npos) << bits;
  InterfaceServices().GetNamedUIString = saved;
}

}  // namespace
