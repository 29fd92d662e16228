/*
 * Runs the HTML and plain-text viewers on real widgets inside a TQtViewPanel and checks what
 * appears. TShownMessage prepares a message with two pictures and a generated smiley; a test calls
 * Load, shows the panel, lets Qt handle its events and then looks for the expected colours in a
 * grab. The screenshot check works as a pair: one test starts the disabled one on a display of its
 * own and examines the file it leaves behind.
 */
#include "viewer/parts/ui/part_view_controls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

#include <filesystem>
#include <optional>

#include "foundation/ui/qt_test_main.h"
#include "foundation/ui/xvfb_test_support.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "viewer/parts/html_viewer.h"
#include "viewer/parts/smileys.h"
#include "viewer/parts/text_viewers.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

// Nothing comes from the network here.
class TNoRemote : public TRemoteImageSource {
public:
  bool DownLoadUrl(const std::u16string &, const std::u16string &, const std::u16string &, TStorageType, HWND,
                   std::uint32_t, std::uintptr_t, TBackinfotype, std::unique_ptr<TMemoryStream> &, bool) override {
    // Every download fails, so the pictures a test sees must come from the message itself or from
    // the smiley file.
    return false;
  }
  void ClearBlocked() override {}
};

// The related message of two pictures with a smiley, shown in a panel.
struct TShownMessage {
  // The order matters: the program folder is set and the smiley file written before the list gets
  // its entry and is prepared, and the frame has its panel, message and preprocessor before Load
  // shows the viewer.
  TShownMessage() : Message(ViewerFixture("related-pictures.eml")) {
    SetMainThread();
    Program = Utf8ToUtf16(Temp.Path()) + u"/";
    SetSmileyProgramDirForTest(Program);
    std::filesystem::create_directories(Temp.Path() + "/images");
    QImage Smile(14, 14, QImage::Format_ARGB32);
    Smile.fill(Qt::transparent);
    QPainter P(&Smile);
    P.setBrush(QColor(255, 204, 0));
    P.setPen(Qt::NoPen);
    P.drawEllipse(0, 0, 14, 14);
    // Ends the painting so that the image is complete and free of its painter when it is saved.
    P.end();
    const std::u16string SmilePath = Program + u"images/smile.png";
    Smile.save(QString::fromStdU16String(SmilePath), "PNG");
    SmileyList().Add(u":-)", SmilePath, 0);
    SmileyList().Prepare();
    Frame.Panel = &Panel;
    Frame.Msg = Message.Msg.get();
    Frame.Preprocessor = &GlobalSmilePreproc();
    Viewer.RemoteImages = &Remote;
    Panel.resize(420, 200);
  }
  // Runs before the members are destroyed, so the global setting stops naming the temporary folder
  // before Temp goes.
  ~TShownMessage() { SetSmileyProgramDirForTest(u""); }
  bool Load() {
    Viewer.Show();
    std::int64_t Size = 0;
    TAttach *Html = Message.Part("TEXT/HTML");
    // A message without an HTML part makes this false, which stops the test at its ASSERT_TRUE.
    return Html && Viewer.LoadContent(*Html, Size);
  }
  // The cast relies on the viewer's control having come from TQtViewPanel, whose MakeHtmlControl
  // makes a TMsgHtmlView. Call it only after Load has succeeded.
  TMsgHtmlView &View() { return *static_cast<TMsgHtmlView *>(Viewer.Control()); }
  // Whether the picture holds a pixel near the colour.
  static bool HasColour(const QImage &I, QColor C) {
    for (int y = 0; y < I.height(); ++y)
      for (int x = 0; x < I.width(); ++x) {
        const QColor P = I.pixelColor(x, y);
        if (std::abs(P.red() - C.red()) < 20 && std::abs(P.green() - C.green()) < 20 &&
            std::abs(P.blue() - C.blue()) < 20)
          return true;
      }
    return false;
  }

  TTempDir Temp{"partviews"};
  std::u16string Program;
  TParsedMessage Message;
  TQtViewPanel Panel;
  TRecordingFrame Frame;
  TNoRemote Remote;
  // Declared last so that it is destroyed first, while the panel, frame and image source it uses
  // still exist.
  TMsgHTMLViewer Viewer{&Frame};
};

TEST(PartViewControls, TheHtmlViewPaintsTheMessagesPicturesAndItsSmiley) {
  TShownMessage S;
  ASSERT_TRUE(S.Load());
  S.Panel.show();
  PumpQtEvents(50);
  EXPECT_TRUE(S.Viewer.GetVisible());
  EXPECT_EQ(S.View().size(), S.Panel.size()) << "the control fills the panel";
  const QImage Shot = S.View().viewport()->grab().toImage();
  EXPECT_TRUE(TShownMessage::HasColour(Shot, QColor(200, 40, 40))) << "the red picture";
  EXPECT_TRUE(TShownMessage::HasColour(Shot, QColor(40, 120, 200))) << "the blue picture";
  EXPECT_TRUE(TShownMessage::HasColour(Shot, QColor(255, 204, 0))) << "the smiley";
  // A smiley's hint is its text.
  S.Viewer.HtmlHotSpotChangeEx(&S.View().Viewer(), u"#internal_img#", true, u":-)");
  EXPECT_EQ(S.View().toolTip(), QStringLiteral(":-)"));
}

TEST(PartViewControls, TabGoesToTheViewersHandler) {
  TShownMessage S;
  ASSERT_TRUE(S.Load());
  S.Panel.show();
  // Without a link to move to, the Tab below would prove nothing.
  ASSERT_GE(S.View().Viewer().FocusCount(), 1);
  QKeyEvent Tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  // Sent directly to the view, so the test does not depend on which window has the keyboard focus.
  QApplication::sendEvent(&S.View(), &Tab);
  EXPECT_EQ(S.View().Viewer().PerimObj, 0) << "the first link has the focus";
  EXPECT_TRUE(Tab.isAccepted());
}

TEST(PartViewControls, ThePlainTextViewerShowsItsTextInTheEditorWidget) {
  SetMainThread();
  TQtViewPanel Panel;
  Panel.resize(300, 120);
  TRecordingFrame Frame;
  Frame.Panel = &Panel;
  TParsedMessage M("Content-Type: text/plain; charset=utf-8\r\n\r\nHello there\r\n> quoted\r\n");
  Frame.Msg = M.Msg.get();
  TWMEPlainTextViewer V(&Frame);
  V.Show();
  std::int64_t Size = 0;
  ASSERT_TRUE(V.LoadContent(*M.Part("TEXT/PLAIN"), Size));
  Panel.show();
  PumpQtEvents(30);
  auto *W = dynamic_cast<TPlainTextView *>(V.MainControl());
  ASSERT_NE(W, nullptr);
  EXPECT_TRUE(W->isVisible());
  EXPECT_EQ(W->size(), Panel.size());
  EXPECT_TRUE(W->Editor().ReadOnly());
  // The line ends and the quote mark must come through unchanged.
  EXPECT_EQ(W->Editor().Text(), u"Hello there\r\n> quoted\r\n");
  // The viewer's control goes before the panel.
  V.DestroyCtl();
  EXPECT_EQ(V.MainControl(), nullptr);
}

// The viewer on a real X display, for a person to look at.
TEST(PartViewScreenshot, DISABLED_ShowAndGrab) {
  // The DISABLED_ prefix keeps this test out of normal runs; the next test starts it by its full
  // name. The file name shot.png must agree with the one read there.
  const char *Dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(Dir, nullptr);
  TShownMessage S;
  ASSERT_TRUE(S.Load());
  S.Panel.move(0, 0);
  S.Panel.show();
  S.Panel.activateWindow();
  PumpQtEvents(500);
  ASSERT_TRUE(S.Panel.grab().toImage().save(QString::fromLocal8Bit(Dir) + QStringLiteral("/shot.png"), "PNG"));
}

TEST(PartViewScreenshot, AnHtmlMessageWithItsPicturesAndASmiley) {
  PELLAM_NEED_XVFB();
  TTempDir Dir("partview-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("PartViewScreenshot.DISABLED_ShowAndGrab", Dir.Path(), 640, 480));
  const QImage Shot(QString::fromStdString(Dir / "shot.png"));
  // The grab has the size that TShownMessage gives its panel.
  ASSERT_EQ(Shot.size(), QSize(420, 200));
  // Setting the variable also stores the grab as the reference picture. The checks below do not
  // read that file; they go by colour.
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/html_part_viewer.png"), "PNG");
  EXPECT_TRUE(TShownMessage::HasColour(Shot, QColor(200, 40, 40)));
  EXPECT_TRUE(TShownMessage::HasColour(Shot, QColor(40, 120, 200)));
  EXPECT_TRUE(TShownMessage::HasColour(Shot, QColor(255, 204, 0)));
}

}  // namespace
