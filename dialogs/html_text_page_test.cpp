#include "dialogs/html_text_page.h"

#include <gtest/gtest.h>

#include "config/config_db_items.h"

namespace {

// The page's body between the opening BODY tag and the closing HTML tag.
std::string Body(std::string_view Text) {
  TFontDesc F{u"Sans", 10};
  const std::string Page = PlainTextPage(Text, F);
  const std::size_t Start = Page.find("\">") + 2;
  return Page.substr(Start, Page.size() - Start - 7);
}

TEST(HtmlTextPage, BlanksLineEndsAndMarkupComeOutAsTheTextShowsThem) {
  const struct {
    const char *Text, *Html;
  } kCases[] = {
      {"a b", "a b"},
      {"a  b", "a &nbsp;b"},
      {"a   b", "a &nbsp; b"},
      {"a    b", "a &nbsp; &nbsp;b"},
      {"one\r\ntwo\r\n", "one<BR>\r\ntwo<BR>\r\n"},
      {"one\ntwo", "onetwo"},
      // A line feed between two blanks ends the run.
      {"a \n b", "a  b"},
      {"<b>\"x\" & y</b>", "&lt;b&gt;&quot;x&quot; &amp; y&lt;/b&gt;"},
  };
  for (const auto &C : kCases) EXPECT_EQ(Body(C.Text), C.Html) << C.Text;
}

TEST(HtmlTextPage, TheBodyIsStyledWithTheFontAndEndsWithoutABodyTag) {
  TFontDesc F{u"DejaVu Sans", 11};
  EXPECT_EQ(PlainTextPage("x", F),
            "<HTML><BODY STYLE=\"{ font-family:'DejaVu Sans'; font-size:11pt;}\">x</HTML>");
}

TEST(HtmlTextPage, AFontFaceWithQuotesOrMarkupLeavesTheStyleAttributeWhole) {
  const struct {
    std::u16string Face;
    const char *Css;
  } kCases[] = {
      {u"Evil\" onmouseover=\"x", "'Evil\\22  onmouseover\\3D \\22 x'"},
      {u"It's", "'It\\27 s'"},
      {u"a;}</style><script>", "'a\\3B \\7D \\3C \\2F style\\3E \\3C script\\3E '"},
      {u"back\\slash", "'back\\5C slash'"},
      {u"\u00C9cole \U0001F600", "'\\C9 cole \\1F600 '"},
  };
  for (const auto &C : kCases) {
    EXPECT_EQ(CssQuotedFontFamily(C.Face), C.Css);
    const std::string Page = PlainTextPage("t", TFontDesc{C.Face, 9});
    // The attribute's value runs from its opening quote to the one before ">", with no quote or markup inside.
    const std::size_t Open = Page.find("STYLE=\"") + 7, Close = Page.find("\">");
    ASSERT_NE(Close, std::string::npos);
    const std::string Value = Page.substr(Open, Close - Open);
    EXPECT_EQ(Value.find_first_of("\"<>&"), std::string::npos) << Value;
    EXPECT_EQ(Page.substr(Close), "\">t</HTML>");
  }
}

}  // namespace
