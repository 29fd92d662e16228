// The tag cloud frame offscreen: the key narrows the tags shown, a tag's
// link raises OnTagClick with its name and other links do nothing, and the
// chosen tags are marked.

#include "search/ui/tag_list_frame.h"

#include <gtest/gtest.h>

#include <QTextBrowser>
#include <QUrl>

#include <string>
#include <vector>

namespace {

bool Shows(const TTagListFrame &F, const std::u16string &Tag) {
  return F.Html().find(u"xtag:" + Tag + u"\"") != std::u16string::npos;
}

TEST(TagListFrame, TheKeyNarrowsTheCloudAndALinkRaisesItsTag) {
  TTagListFrame F;
  F.SetKnownTags({{u"Homework"}, {u"Play"}, {u"Work"}, {u"to do"}});
  std::vector<std::u16string> clicked;
  F.OnTagClick = [&](TTagListFrame &, const std::u16string &Tag) { clicked.push_back(Tag); };
  F.OnCheckTagPresent = [](const std::u16string &Tag) { return Tag == u"Work"; };
  F.SetTags(u"wo");
  EXPECT_TRUE(Shows(F, u"Work") && Shows(F, u"Homework"));
  EXPECT_FALSE(Shows(F, u"Play"));
  EXPECT_NE(F.Html().find(u"<b>Work</b>"), std::u16string::npos);
  EXPECT_EQ(F.Html().find(u"<b>Homework</b>"), std::u16string::npos);
  F.SetTags(u"");
  for (const char16_t *t : {u"Homework", u"Play", u"Work", u"to do"}) EXPECT_TRUE(Shows(F, t));
  EXPECT_TRUE(F.View()->toPlainText().contains(QStringLiteral("Play")));

  emit F.View()->anchorClicked(QUrl(QStringLiteral("xtag:to do")));
  emit F.View()->anchorClicked(QUrl(QStringLiteral("http://example.test/")));
  emit F.View()->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
  EXPECT_EQ(clicked, std::vector<std::u16string>{u"to do"});
}

}  // namespace
