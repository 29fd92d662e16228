// The HTML text window offscreen: Tab on a page without links goes on to
// OK, and Ctrl+A then Ctrl+C put the page's text on the clipboard.

#include "dialogs/ui/html_text_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "config/config_db_services.h"
#include "foundation/clipboard.h"
#include "foundation/main_requests.h"
#include "foundation/posted_objects.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "render/ui/css_viewer_view.h"

namespace {

// Gives each test a fresh form that is shown and active, with the focus in the viewer, where the
// key tests send their keys.
class HtmlTextFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    Form.AfterConstruction();
    Form.show();
    QApplication::setActiveWindow(&Form);
    // Activation is only requested above, so the test waits for it; focusWidget() tells nothing
    // useful before the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    Form.Viewer->setFocus(Qt::OtherFocusReason);
  }
  THTVForm Form;
};

TEST_F(HtmlTextFormTest, TabOnAPageWithoutLinksMovesTheFocusToOK) {
  Form.LoadText(std::u16string(u"No links here."), false);
  ASSERT_EQ(QApplication::focusWidget(), Form.Viewer);
  QTest::keyClick(Form.Viewer, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Form.bOK);
}

TEST_F(HtmlTextFormTest, CtrlCCopiesTheSelectionOfAUnicodeTextWithItsLetters) {
  // Emptied first, so that the text read below can only come from this Ctrl+C.
  Clipboard().SetFormats({});
  Form.LoadText(std::u16string(u"Version 2.1 \u00e9t\u00e9\r\nby  the team"), false);
  QTest::keyClick(Form.Viewer, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(Form.Viewer, Qt::Key_C, Qt::ControlModifier);
  std::string Text;
  ASSERT_TRUE(Clipboard().GetFormat(kClipboardText, Text));
  const QString Copied = QString::fromStdString(Text);
  EXPECT_TRUE(Copied.contains(QString::fromUtf8("Version 2.1 \u00e9t\u00e9"))) << Copied.toStdString();
  // The two spaces in "by  the team" and the line break before it are left unchecked; only the
  // words count.
  EXPECT_TRUE(Copied.contains(QStringLiteral("the team"))) << Copied.toStdString();
}


TEST_F(HtmlTextFormTest, ALinkGoesToTheMainWindowAndAnAnchorStaysInTheViewer) {
  std::vector<std::pair<WPARAM, std::u16string>> Requests;
  const HWND Main = AllocateMessageTarget([&](TWindowMessage &M) {
    const auto *S = dynamic_cast<const TSentStringW *>(M.Object.get());
    if (M.Msg == WM_MAIN_REQUEST) Requests.push_back({M.WParam, S ? S->SW : u"(none)"});
    return LRESULT(0);
  });
  const auto Saved = ConfigDBNeighbours().MainWindowHandle;
  ConfigDBNeighbours().MainWindowHandle = [Main] { return reinterpret_cast<std::uintptr_t>(Main); };
  const struct {
    std::u16string Target;
    bool Handled;
  } kCases[] = {{u"https://example.test/plugin", true}, {u"#notes", false}};
  for (const auto &C : kCases) {
    // Starts as the opposite of the expected value, so the handler has to set it: for "#notes" it
    // goes in true and must come out false.
    bool Handled = !C.Handled;
    Form.Viewer->Viewer().OnHotSpotClick(nullptr, C.Target, Handled);
    EXPECT_EQ(Handled, C.Handled) << Utf16ToUtf8(C.Target);
  }
  // The request arrives through the message loop, so the loop runs for up to 20 waits of 10 ms and
  // stops once it is there.
  for (int i = 0; i < 20 && Requests.empty(); ++i) QTest::qWait(10);
  // Put back before the assertions, since a failing ASSERT leaves the test at once and the hook
  // would keep naming a destroyed target.
  ConfigDBNeighbours().MainWindowHandle = Saved;
  DeallocateMessageTarget(Main);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].first, WPARAM(25));
  EXPECT_EQ(Requests[0].second, u"https://example.test/plugin");
}

}  // namespace
