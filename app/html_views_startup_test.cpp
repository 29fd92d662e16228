// The start-up gives the HTML panes the rendering engine's viewer.

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

#include "filters/ui/html_view.h"
#include "render/ui/css_viewer_view.h"

namespace {

TEST(HtmlViewsStartup, PanesShowTheirPagesInTheEngine) {
  QWidget Host;
  IHtmlView *View = CreateHtmlView(&Host);
  ASSERT_NE(View, nullptr);
  // Widget() returns the view object itself, so this cast checks the class behind the interface.
  EXPECT_NE(dynamic_cast<render::TCssViewerView *>(View->Widget()), nullptr);
  View->SetHtml(u"<p>Sender <b>one</b></p><p>&lt;two&gt;</p>");
  EXPECT_EQ(View->Html(), u"<p>Sender <b>one</b></p><p>&lt;two&gt;</p>");
  const std::u16string Shown = View->ShownText();
  // The source has a tag between the two words; the shown text must join them.
  EXPECT_NE(Shown.find(u"Sender one"), std::u16string::npos);
  // The entities &lt; and &gt; must come out as characters, while real tags such as <b> must not
  // appear.
  EXPECT_NE(Shown.find(u"<two>"), std::u16string::npos);
  EXPECT_EQ(Shown.find(u"<b>"), std::u16string::npos);
}

}  // namespace
