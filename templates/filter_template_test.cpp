/*
 * Parses small templates against a fake message source and compares the UTF-8 output. Each table
 * row gives the clean-up flag, the template and the expected text.
 */
#include "templates/filter_template.h"

#include <gtest/gtest.h>

#include <map>

#include "foundation/charsets.h"

namespace {

std::string U8(const std::u16string &S) { return UnicodeToCodePage(S, CP_UTF8); }

class TFakeSource : public ITemplateFilterSource {
public:
  std::u16string FilterName() override { return u"Work: invoices"; }
  std::u16string FilterTag() override { return u"tag1"; }
  // Two results exist; from index 2 on the text is empty, which lets a row ask for more than there
  // are.
  std::u16string FilterResult(int N) override { return N < 2 ? (N == 0 ? u"r0" : u"r1") : u""; }
  std::u16string UserParam(const std::u16string &Name) override { return Params[Name]; }
  void SetUserParam(const std::u16string &Name, const std::u16string &Value) override { Params[Name] = Value; }
  std::u16string HeaderField(const std::u16string &Name) override {
    return Name == u"X-SPAM" ? u"yes" : std::u16string();
  }
  std::map<std::u16string, std::u16string> Params;
};

TEST(FilterTemplate, FilterMacrosAndNormalisedResults) {
  struct TCase {
    bool Normalize;
    const char16_t *Template;
    const char *Expected;
  };
  // Three parameters ask for r0, r1 and an empty third, hence r0r1. SETUSERPARAM(q) has one
  // parameter, so it stores nothing and q reads as empty.
  const TCase cases[] = {
      {false, u"%FILTERNAME|%FILTERTAG", "Work: invoices|tag1"},
      {true, u"%FILTERNAME", "Work_ invoices"},
      {false, u"%FILTERRESULTS|%FILTERRESULTS(a,b)|%FILTERRESULTS(a,b,c)", "r0|r0r1|r0r1"},
      {false, u"%SETUSERPARAM(p,'v:1')%USERPARAMS(p,p)|%SETUSERPARAM(q)%USERPARAMS(q)", "v:1v:1|"},
      {true, u"%SETUSERPARAM(p,'v:1')%USERPARAMS(p)", "v_1"},
      {false, u"%HEADERFIELD('x-spam')|%UPPER('a:b')", "yes|A:B"},
      {true, u"%UPPER('a:b')", "A_B"},
  };
  for (const auto &c : cases) {
    // A new source per row keeps a parameter set by one row out of the next.
    TFakeSource source;
    TFilterTemplate t(&source, c.Normalize);
    EXPECT_EQ(U8(t.Parse(c.Template)), c.Expected) << U8(c.Template);
  }
}

}  // namespace
