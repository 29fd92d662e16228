/*
 * Checks that a message attached to another one opens in a frame of its own. The outer message is
 * parsed and loaded into a frame widget, the tab of its attached message is chosen, and the
 * viewer's main control is then examined as a nested frame widget.
 */
#include "viewer/frame/ui/nested_frame_panel.h"

#include <gtest/gtest.h>

#include "foundation/ui/xvfb_test_support.h"
#include "platform/utf.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

const std::string kInner =
    "From: Carol <carol@example.org>\r\nSubject: inner\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"I\"\r\n\r\n"
    "--I\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nInner text\r\n"
    "--I\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Disposition: attachment; filename=\"b.txt\"\r\n\r\n"
    "Second inner part\r\n--I--\r\n";

// Strings of one source file are initialised in the order of their definitions, so kInner must
// stay above kOuter, which copies it.
const std::string kOuter =
    "From: Alice <alice@example.org>\r\nSubject: outer\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"O\"\r\n\r\n"
    "--O\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nOuter text\r\n"
    "--O\r\nContent-Type: message/rfc822\r\n\r\n" + kInner + "\r\n--O--\r\n";

}  // namespace

// The attached message's tab shows a nested frame widget in the view panel
// with the inner message's own tabs.
TEST(NestedFramePanel, AttachedMessageShowsInANestedFrameWidget) {
  SetMainThread();
  TParsedMessage M(kOuter);
  TMsgContent *C = M.Msg.release();
  // The test holds its own use of the content, given back by DecUse after the inner block has
  // destroyed the widget.
  C->IncUse();
  {
    TMsgViewFrameWidget W;
    W.resize(600, 400);
    W.show();
    W.LoadMessage(C);
    PumpQtEvents(20);
    int Tab = -1;
    for (std::size_t i = 0; i < W.Frame().ViewableParts().size(); ++i)
      if (W.Frame().ViewableParts()[i].Part->GetAStr(8) == "MESSAGE") Tab = static_cast<int>(i);
    ASSERT_GE(Tab, 0);
    W.TabStrip().Core().SetTabIndex(Tab);
    PumpQtEvents(20);
    ASSERT_NE(W.Frame().CurrentViewer(), nullptr);
    EXPECT_STREQ(W.Frame().CurrentViewer()->ClassName(), "TMsgInViewer");
    auto *Nested = dynamic_cast<TNestedFrameWidget *>(W.Frame().CurrentViewer()->MainControl());
    ASSERT_NE(Nested, nullptr);
    EXPECT_EQ(Nested->parentWidget(), &W.ViewPanelWidget());
    EXPECT_TRUE(Nested->isVisible());
    // The inner message has two text parts, the body and b.txt, hence 2.
    EXPECT_EQ(Nested->Frame().ViewableParts().size(), 2u);
    EXPECT_TRUE(Nested->TabStrip().isVisible());
    EXPECT_NE(Nested->Frame().TextW(false).find(u"Inner text"), std::u16string::npos);
    W.Clear();
  }
  C->DecUse();
}
