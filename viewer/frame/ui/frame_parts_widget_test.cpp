/*
 * Runs a whole message frame on a mail with two attachments and checks its header block,
 * attachment pane, find bar and saved layout. The tests drive the frame through its commands and
 * key events, let Qt lay the widgets out, then compare geometry and visibility. The fixture keeps
 * its own use of the message for as long as the frame lives. The last two tests work as a pair:
 * one grabs pictures of the frame, the other starts it on a separate display and examines the
 * files.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>

#include <cstdlib>
#include <set>

#include "composer/header_columns.h"
#include "composer/header_fields.h"
#include "config/other_config_items.h"
#include "config/config_items_test_support.h"
#include "config/window_layout.h"
#include "foundation/ui/xvfb_test_support.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "viewer/frame/ui/attachments_pane_widget.h"
#include "viewer/frame/ui/find_bar_widget.h"
#include "viewer/frame/ui/header_block_widget.h"
#include "viewer/frame/ui/msg_view_frame_widget.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

// Body has to be base64 already, as it is inserted unchanged under that transfer encoding. Each
// part opens with the boundary "--B" that kWithAttachments declares; the closing "--B--" is added
// there, after the last part.
std::string Attachment(const std::string &Name, const std::string &Body) {
  return "--B\r\nContent-Type: application/octet-stream; name=\"" + Name +
         "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + Name +
         "\"\r\n\r\n" + Body + "\r\n";
}

const std::string kWithAttachments =
    "From: Alice Example <alice@example.org>\r\nTo: bob@example.org\r\nCC: carol@example.org\r\n"
    "Subject: Quarterly figures\r\nOrganization: Example Ltd\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
    "--B\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello Bob,\r\nthe figures are attached.\r\n" +
    Attachment("figures.csv", "YSxiLGMK") + Attachment("report.pdf", "JVBERi0xLjQK") + "--B--\r\n";

// A frame whose boxes the test answers, on a test configuration store.
class TAnsweredFrame : public TMsgViewFrameWidget {
public:
  QStringList Errors;

protected:
  // Errors are collected instead of shown, so no box waits for a user and a test can assert that
  // none came up.
  void ShowError(const QString &T) override { Errors << T; }
  bool AskYesNo(const QString &) override { return false; }
  bool AskWarning(const QString &) override { return false; }
};

class FramePartsWidget : public ConfigItemsTest {
protected:
  void SetUp() override {
    ConfigItemsTest::SetUp();
    SetMainThread();
    // The layout is reset before the frame is made and again in TearDown, so a pane side or size
    // kept by one test does not reach the next.
    ResetWindowLayout();
    Msg = std::make_unique<TParsedMessage>(kWithAttachments);
    // The message is taken out of its holder and given a use of the fixture's own, which TearDown
    // gives back.
    C = Msg->Msg.release();
    C->IncUse();
    W = std::make_unique<TAnsweredFrame>();
    W->resize(640, 420);
  }
  void TearDown() override {
    // The frame goes first: it may still show C, which must not lose the fixture's use before
    // that.
    W.reset();
    C->DecUse();
    ResetWindowLayout();
    ConfigItemsTest::TearDown();
  }
  // Kept apart from SetUp so that a test can change colours or window flags before the message is
  // loaded. The events are processed so that geometry and visibility are settled when a test reads
  // them.
  void Show() {
    W->show();
    W->LoadMessage(C);
    QApplication::processEvents();
  }
  // The event goes straight to the widget and is handled before sendEvent returns, so neither
  // keyboard focus nor an event loop is needed.
  static void Key(QWidget *To, int K, Qt::KeyboardModifiers M) {
    QKeyEvent E(QEvent::KeyPress, K, M);
    QApplication::sendEvent(To, &E);
  }

  std::unique_ptr<TParsedMessage> Msg;
  TMsgContent *C = nullptr;
  std::unique_ptr<TAnsweredFrame> W;
};

TEST_F(FramePartsWidget, TheHeaderBlockShowsItsRowsAndKeepsAStripForTheAttachmentButton) {
  Show();
  TVFHeaderBlockWidget &H = W->HeaderBlock();
  EXPECT_TRUE(H.isVisible());
  std::vector<std::u16string> Names;
  for (int i = 0; i < H.Items().FieldCount(); ++i) Names.push_back(H.Items().GetFObject(i)->RfcID());
  // Organization gets no row of its own; its text is appended to the From row in brackets.
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"From", u"To", u"CC", u"Subject"}));
  EXPECT_EQ(H.Items().GetFObject(0)->Text(), u"Alice Example <alice@example.org>  (Example Ltd)");
  EXPECT_GT(H.height(), THeaderBlock::kStripHeight);
  EXPECT_TRUE(W->AttachList().isVisible());
  EXPECT_EQ(W->AttachList().count(), static_cast<int>(W->Frame().Attachments().size()));
  EXPECT_GE(W->AttachList().count(), 2);
  EXPECT_FALSE(H.AttachButton().isVisible());

  // With the header rows off, the block survives only as a strip holding the attachment button.
  W->Frame().AttachPane().HandleCommand(u"AttachViewMode", u"button");
  W->Frame().SetHeaderVisible(false);
  QApplication::processEvents();
  EXPECT_FALSE(W->AttachList().isVisible());
  EXPECT_TRUE(H.isVisible());
  EXPECT_TRUE(H.AttachButton().isVisible());
  EXPECT_FALSE(H.HdrLeft().isVisible());
  EXPECT_EQ(H.height(), 40);

  W->Frame().AttachPane().HandleCommand(u"AttachViewMode", u"pane");
  QApplication::processEvents();
  EXPECT_FALSE(H.isVisible()) << "the header off and no button: no block";
}

TEST_F(FramePartsWidget, TheGridTakesTheProgramsHeaderPaneColours) {
  InitializeMHColors();
  // Entry 3 counted from the viewer's base is set before the frame loads its message, and has to
  // come back as column colour 3.
  HeaderPaneColors()->SetDword(kViewerHeaderColorBase + 3, 0x00AA00);
  Show();
  auto &Columns = static_cast<TXTHeaderViewerColumns &>(W->HeaderBlock().Grid().Columns());
  EXPECT_EQ(Columns.GetXColor(3), 0x00AA00u);
  FinalizeMHColors();
}

TEST_F(FramePartsWidget, ThePaneStandsOnEachSideAndTheSplitterSizeIsKept) {
  Show();
  TVFAttachPane &P = W->Frame().AttachPane();
  const QWidget &L = W->AttachList();
  const QWidget &V = W->PartView();
  // The side is read back from AttachAlign rather than assumed from the number, and the geometry
  // must agree with it.
  for (const char16_t *Place : {u"0", u"1", u"2", u"3"}) {
    P.HandleCommand(u"AttachPaneViewPlace", Place);
    QApplication::processEvents();
    const QRect Lr = L.geometry(), Vr = V.geometry();
    switch (P.AttachAlign()) {
      case vfaLeft: EXPECT_LT(Lr.right(), Vr.left()); break;
      case vfaRight: EXPECT_GT(Lr.left(), Vr.right()); break;
      case vfaTop: EXPECT_LT(Lr.bottom(), Vr.top()); break;
      case vfaBottom: EXPECT_GT(Lr.top(), Vr.bottom()); break;
    }
    // AttachWidth is the pane's thickness: its width when it stands left or right, its height when
    // it stands at the top or bottom.
    EXPECT_EQ(P.AttachAlign() == vfaLeft || P.AttachAlign() == vfaRight ? Lr.width() : Lr.height(), P.AttachWidth());
  }
  // The user drags the splitter: the pane's height (it stands at the top now) is kept.
  QSplitter &S = W->AttachSplitter();
  // setSizes does not emit splitterMoved, so the signal a drag would send is emitted by hand. The
  // sizes fill the splitter: at height 400 with a handle of 5, the pane gets 90 and the view 305.
  S.setSizes({90, S.height() - 90 - S.handleWidth()});
  emit S.splitterMoved(90, 1);
  EXPECT_EQ(P.AttachWidth(), 90);
  W->Frame().SaveHdrData(0);
  // A second frame that loads only the saved data shows that the size and side come from the
  // store, not from W.
  TAnsweredFrame Other;
  Other.Frame().LoadHdrData(0);
  EXPECT_EQ(Other.Frame().AttachPane().AttachWidth(), 90);
  EXPECT_EQ(Other.Frame().AttachPane().AttachAlign(), vfaTop);
}

TEST_F(FramePartsWidget, TheFindBarsKeysAndColours) {
  Show();
  TVFFindBarWidget &F = W->FindBarWidget();
  EXPECT_FALSE(F.isVisible());
  W->Frame().FindBar().MessageFind();
  ASSERT_TRUE(F.isVisible());
  EXPECT_EQ(F.height(), 48);
  EXPECT_GE(F.geometry().top(), W->HeaderBlock().geometry().bottom()) << "under the header block";
  QLineEdit *Box = F.eSearch().lineEdit();
  Box->setText(QStringLiteral("nowhere to be found"));
  // The search timer's handler is called directly, so the test need not wait for the delay after
  // typing.
  W->Frame().OnTimer(vf_timer::Search);
  EXPECT_TRUE(F.NotFoundColours());
  Box->setText(QStringLiteral("figures"));
  // Return searches at once: the colours change back without another timer call.
  Key(Box, Qt::Key_Return, Qt::NoModifier);
  EXPECT_FALSE(F.NotFoundColours());
  EXPECT_TRUE(W->Frame().FindBar().LastSearchOK());
  // Alt with an arrow key is only required to raise no error, which the last line checks; Ctrl+F
  // in the box then hides the bar.
  Key(Box, Qt::Key_Right, Qt::AltModifier);
  Key(Box, Qt::Key_Left, Qt::AltModifier);
  Key(Box, Qt::Key_F, Qt::ControlModifier);
  EXPECT_FALSE(F.isVisible());
  EXPECT_TRUE(W->Errors.isEmpty());
}

// The header block with the attachments as a pane, then as a button, on a
// real X display for a person to look at.
TEST_F(FramePartsWidget, DISABLED_ShowAndGrab) {
  const char *Dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(Dir, nullptr);
  // Without a border and at the screen's origin, the window fills exactly the 620 by 360 pixels
  // grabbed below.
  W->setWindowFlag(Qt::FramelessWindowHint);
  W->resize(620, 360);
  W->move(0, 0);
  Show();
  W->Frame().SetShowSize(true);
  PumpQtEvents(400);
  ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 620, 360).toImage().save(
      QString::fromLocal8Bit(Dir) + QStringLiteral("/pane.png"), "PNG"));
  W->Frame().AttachPane().HandleCommand(u"AttachViewMode", u"button");
  PumpQtEvents(300);
  ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 620, 360).toImage().save(
      QString::fromLocal8Bit(Dir) + QStringLiteral("/button.png"), "PNG"));
}

TEST(FramePartsScreenshot, HeaderBlockWithAttachmentsAsPaneAndAsButton) {
  PELLAM_NEED_XVFB();
  TTempDir Dir("frame-parts-shot");
  // The disabled test is named here as a string, so renaming it means changing this too. The
  // display of 800 by 500 leaves room for the whole window.
  ASSERT_TRUE(RunShotOnOwnDisplay("FramePartsWidget.DISABLED_ShowAndGrab", Dir.Path(), 800, 500));
  for (const char *Name : {"pane.png", "button.png"}) {
    const QImage Shot(QString::fromStdString(Dir / Name));
    // A picture that is absent or unreadable loads as a null image and fails here on its size.
    ASSERT_EQ(Shot.size(), QSize(620, 360)) << Name;
    if (std::getenv("PELLAM_WRITE_REFERENCE"))
      Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/view_frame_attachments_") +
                    QString::fromLatin1(Name),
                "PNG");
    // Every second pixel in both directions is sampled, 310 by 180 points; more than three colours
    // rules out a blank or barely painted window. The picture is not compared with a reference.
    std::set<QRgb> Colours;
    for (int y = 0; y < Shot.height(); y += 2)
      for (int x = 0; x < Shot.width(); x += 2) Colours.insert(Shot.pixel(x, y));
    EXPECT_GT(Colours.size(), 3u) << Name;
  }
}

}  // namespace
