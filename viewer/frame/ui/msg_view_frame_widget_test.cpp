#include "viewer/frame/ui/msg_view_frame_widget.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstdlib>

#include "config/ui/pref_program_services.h"
#include "config/workplace_settings.h"
#include "model/content_loader.h"
#include "foundation/ui/qt_test_main.h"
#include "foundation/ui/xvfb_test_support.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "platform/utf.h"
#include "viewer/frame/ui/header_block_widget.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

// Serves Qt's events until Done holds or MaxMs passed.
template <class F> bool WaitForQt(F Done, int MaxMs) {
  QElapsedTimer T;
  T.start();
  while (!Done() && T.elapsed() < MaxMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return Done();
}

// A frame whose boxes are answered by the test.
class TTestFrameWidget : public TMsgViewFrameWidget {
public:
  QStringList Errors, Questions;

protected:
  void ShowError(const QString &T) override { Errors << T; }
  bool AskYesNo(const QString &T) override {
    Questions << T;
    return false;
  }
};

// The related HTML message of the fixtures, as the loader gives it, with
// one use held by the holder.
struct TShownMessage {
  TShownMessage() : Message(ViewerFixture("related-pictures.eml")) {
    SetMainThread();
    C = Message.Msg.release();
    C->IncUse();
    W.resize(480, 260);
  }
  ~TShownMessage() {
    W.Clear();
    C->DecUse();
  }
  // The preferences show an HTML message with the text made of it.
  struct TModeScope {
    int Old = WorkplaceSettings().HTMLViewMode;
    TModeScope() { WorkplaceSettings().HTMLViewMode = hvmHtmlAndText; }
    ~TModeScope() { WorkplaceSettings().HTMLViewMode = Old; }
  } Mode;
  TParsedMessage Message;
  TMsgContent *C = nullptr;
  TTestFrameWidget W;
};

TEST(MsgViewFrameWidget, AnHtmlMessageShowsInTheViewWithItsTabsAtTheBottom) {
  TShownMessage S;
  S.W.show();
  EXPECT_TRUE(S.W.Banner().isVisible());
  EXPECT_FALSE(S.W.TabStrip().isVisible());
  S.W.LoadMessage(S.C);
  // The HTML view loads in timed pieces: wait for the text, not for a fixed time.
  EXPECT_TRUE(WaitForQt([&] { return S.W.Frame().TextW(false).find(u"Glad to see you") != std::u16string::npos; }, 10000));
  EXPECT_EQ(S.W.Content(), S.C);
  EXPECT_TRUE(S.W.ViewPanelWidget().isVisible());
  EXPECT_FALSE(S.W.Banner().isVisible());
  ASSERT_NE(S.W.Frame().CurrentViewer(), nullptr);
  EXPECT_STREQ(S.W.Frame().CurrentViewer()->ClassName(), "TMsgHTMLViewer");
  const std::u16string Text = S.W.Frame().TextW(false);
  EXPECT_NE(Text.find(u"The red one"), std::u16string::npos) << Utf16ToUtf8(Text);
  EXPECT_NE(Text.find(u"Glad to see you"), std::u16string::npos);
  // HTML and the text made of it: two tabs, the strip below the view.
  ASSERT_GE(S.W.Frame().ViewableParts().size(), 2u);
  EXPECT_TRUE(S.W.TabStrip().isVisible());
  EXPECT_GE(S.W.TabStrip().geometry().top(), S.W.ViewPanelWidget().geometry().bottom());
  EXPECT_TRUE(S.W.Errors.isEmpty());

  S.W.Frame().NextTab(false);
  PumpQtEvents(10);
  EXPECT_EQ(S.W.Frame().ActivePart(), 1);
  EXPECT_NE(S.W.Frame().TextW(false).find(u"The red one"), std::u16string::npos);
}

// The header grid takes the program's header font and stays out of the tab
// order; the tab strip has a font of its own.
TEST(MsgViewFrameWidget, TheHeaderGridTakesTheHeaderFontAndTheTabsTheirOwn) {
  SetMainThread();
  TWorkplaceSettings &Settings = WorkplaceSettings();
  const std::u16string Face = Settings.FontHeader;
  const std::int32_t Size = Settings.FontHeaderSize;
  Settings.FontHeader = u"DejaVu Serif";
  Settings.FontHeaderSize = 13;
  {
    TTestFrameWidget W;
    const QFont Grid = W.HeaderBlock().Grid().font();
    EXPECT_EQ(Grid.family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(Grid.pointSize(), 13);
    EXPECT_FALSE(W.HeaderBlock().Grid().focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(W.focusPolicy() & Qt::TabFocus);
    const QFont Tabs = W.TabStrip().font();
    EXPECT_EQ(Tabs.family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(Tabs.pointSize(), 8);
  }
  Settings.FontHeader = Face;
  Settings.FontHeaderSize = Size;
}

TEST(MsgViewFrameWidget, TheBannerComesBackASecondAfterClear) {
  TShownMessage S;
  S.W.show();
  S.W.LoadMessage(S.C);
  S.W.Clear();
  EXPECT_FALSE(S.W.ViewPanelWidget().isVisible());
  EXPECT_TRUE(WaitForQt([&] { return S.W.Banner().text() == QStringLiteral("No message loaded"); }, 3000));
  EXPECT_TRUE(S.W.Banner().isVisible());
  EXPECT_EQ(S.C->UseCount(), 1);
}

TEST(MsgViewFrameWidget, AJavascriptLinkAsksAndOpensNothing) {
  TShownMessage S;
  S.W.Frame().OpenURL(u"javascript:alert(1)");
  ASSERT_EQ(S.W.Questions.size(), 1);
  EXPECT_TRUE(S.W.Questions[0].contains(QStringLiteral("javascript:alert(1)")));
}

// A change of the kind of viewer in the preferences reaches every shown
// frame: it shows its message again with viewers made anew.
TEST(MsgViewFrameWidget, AChangedViewerKindInThePreferencesShowsTheMessageAgain) {
  TShownMessage S;
  int made = 0;
  auto make = S.W.Frame().CreateViewer;
  S.W.Frame().CreateViewer = [&](const TMsgPartViewerClass &C, TPartViewerFrame *F) {
    ++made;
    return make(C, F);
  };
  S.W.show();
  S.W.LoadMessage(S.C);
  ASSERT_GT(made, 0);
  const int first = made;
  ProgramPrefPageServices().NotifyViewFrames(1u << vfnViewerChanged);
  EXPECT_GT(made, first) << "the viewers are made anew";
  EXPECT_EQ(S.W.Content(), S.C);
  EXPECT_NE(S.W.Frame().CurrentViewer(), nullptr);
}

// The frame on a real X display, for a person to look at.
TEST(MsgViewFrameScreenshot, DISABLED_ShowAndGrab) {
  const char *Dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(Dir, nullptr);
  TShownMessage S;
  S.W.move(0, 0);
  S.W.show();
  S.W.LoadMessage(S.C);
  S.W.activateWindow();
  PumpQtEvents(500);
  ASSERT_TRUE(S.W.grab().toImage().save(QString::fromLocal8Bit(Dir) + QStringLiteral("/shot.png"), "PNG"));
}

}  // namespace
