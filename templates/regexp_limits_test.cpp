// Patterns of templates run over whole message bodies: a pattern that
// backtracks without end must stop at the match limit and yield nothing,
// while ordinary patterns still match over the same large body.

#include <gtest/gtest.h>

#include "foundation/charsets.h"
#include "templates/template_processor.h"

namespace {

std::string U8(const std::u16string &S) { return UnicodeToCodePage(S, CP_UTF8); }

TEST(RegExpMacros, BacktrackingPatternOnALargeBodyStopsAtTheLimit) {
  // No character the patterns require is missing, so only the limit ends them.
  const std::u16string body = std::u16string(1 << 20, u'a') + u"!\r\n";
  struct TCase {
    const char16_t *Template;
    const char *Expected;
  };
  const TCase cases[] = {
      {u"[%REGEXPTEXT('^(a+)+$')]", "[]"},
      {u"[%REGEXPTEXT('^(a|aa)+$')]", "[]"},
      {u"[%REGEXPTEXT('(a{3})!$')]", "[aaa]"},
      {u"[%REGEXPTEXT('^a{5}')]", "[aaaaa]"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(U8(c.Template));
    TTemplateProcessor p;
    p.SetWStr(tvOrigText, body);
    EXPECT_EQ(U8(p.Parse(c.Template)), c.Expected);
  }
}

}  // namespace
