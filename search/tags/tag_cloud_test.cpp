// The tag cloud's document: the key's filter, names escaped in the text and
// the address, the colours' style attribute, and only "xtag:" links taken.

#include "search/tags/tag_cloud.h"

#include <gtest/gtest.h>

#include "platform/utf.h"

namespace {

// Looks for the whole address with its closing quote, so "Work" is not found inside the link of
// "Homework". Name has to be given in its escaped form.
bool Shows(const std::u16string &Html, const std::u16string &Name) {
  return Html.find(u"href=\"xtag:" + Name + u"\"") != std::u16string::npos;
}

TEST(TagCloud, TheKeyChoosesTheTagsByAPartOfTheirName) {
  const std::vector<TCloudTag> tags = {{u"Work"}, {u"Homework"}, {u"Play"}};
  struct TCase {
    const char16_t *Key;
    // The key "wo" matches inside "Homework" as well, and a key of blanks is trimmed to nothing
    // and shows every tag.
    bool Work, Homework, Play;
  } cases[] = {{u"wo", true, true, false}, {u"", true, true, true}, {u"  ", true, true, true}, {u"x", false, false, false}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Key));
    const std::u16string html = TagCloudHtml(tags, c.Key);
    EXPECT_EQ(Shows(html, u"Work"), c.Work);
    EXPECT_EQ(Shows(html, u"Homework"), c.Homework);
    EXPECT_EQ(Shows(html, u"Play"), c.Play);
  }
}

TEST(TagCloud, NamesAreEscapedInTheTextAndTheAddress) {
  const std::u16string html = TagCloudHtml({{u"<b>&\"x"}}, u"");
  // This holds only because the tag is not chosen: a chosen one is wrapped in the cloud's own bold
  // element, whose start followed by an escaped name would match.
  EXPECT_EQ(html.find(u"<b>&"), std::u16string::npos);
  EXPECT_NE(html.find(u"href=\"xtag:&lt;b&gt;&amp;&quot;x\""), std::u16string::npos);
  EXPECT_NE(html.find(u">&lt;b&gt;&amp;&quot;x</span>"), std::u16string::npos);
}

TEST(TagCloud, OnlyOwnColoursMakeAStyleAttribute) {
  // Only the names are given, so each colour starts at the value that keeps the view's own.
  TCloudTag plain{u"plain"}, back{u"back"}, both{u"both"};
  back.Back = 0x00FFFFu;  // yellow, 0x00BBGGRR
  both.Text = 0x0000FFu;
  both.Back = 0xFF0000u;
  // The bracket directly after the address shows that no style attribute was written.
  EXPECT_NE(TagCloudHtml({plain}, u"").find(u"<a href=\"xtag:plain\">"), std::u16string::npos);
  EXPECT_NE(TagCloudHtml({back}, u"").find(u"<a href=\"xtag:back\" style=\"background-color:#FFFF00;\">"),
            std::u16string::npos);
  // The bytes are swapped on the way out: 0x0000FF is red as text, 0xFF0000 blue as background.
  EXPECT_NE(TagCloudHtml({both}, u"").find(u"style=\"color:#FF0000;background-color:#0000FF;\""),
            std::u16string::npos);
}

TEST(TagCloud, LinksNameTheirTagAndOtherAddressesNothing) {
  EXPECT_EQ(TagOfCloudLink(u"xtag:to do"), std::optional<std::u16string>(u"to do"));
  EXPECT_EQ(TagOfCloudLink(u"XTAG:a"), std::optional<std::u16string>(u"a"));
  // The scheme alone, with no name after it, is refused.
  EXPECT_EQ(TagOfCloudLink(u"xtag:"), std::nullopt);
  EXPECT_EQ(TagOfCloudLink(u"http://example.test/"), std::nullopt);
  EXPECT_EQ(TagOfCloudLink(u"javascript:x"), std::nullopt);
}

}  // namespace
