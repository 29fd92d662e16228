// The editor widget driven by Qt's own key, mouse and input-method events,
// and its clipboard read by xclip, a real X client, on a private display.

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>

#include <atomic>
#include <set>
#include <thread>

#include "foundation/clipboard.h"
#include "foundation/ui/clipboard_qt.h"
#include "foundation/ui/xvfb_test_support.h"
#include "tests/support/temp_dir.h"
#include "texteditor/ui/dizezad_widget.h"

namespace {

// Holds a shown widget with the focus and sends it events directly. QApplication::sendEvent
// returns after the event has been handled, so a test can check the editor's state on the next
// line.
class DizezAdInput : public ::testing::Test {
protected:
  void SetUp() override {
    w.resize(400, 200);
    w.show();
    w.activateWindow();
    w.setFocus();
    // The editor reads its time from the fixture, so a test decides how far apart two clicks are
    // without waiting.
    w.Editor().TickCount = [this] { return now; };
    PumpQtEvents(20);
  }
  TDizezAdW &E() { return w.Editor(); }
  void Key(int QtKey, Qt::KeyboardModifiers Mods = Qt::NoModifier, const QString &Text = {}) {
    QKeyEvent press(QEvent::KeyPress, QtKey, Mods, Text);
    QApplication::sendEvent(&w, &press);
  }
  void Type(const QString &Text) {
    // Qt's code for a basic letter key is the upper-case character, so "a" is sent as Key_A, while
    // the event's text keeps the character as typed.
    for (QChar c : Text) Key(c.toUpper().unicode(), Qt::NoModifier, QString(c));
  }
  void Mouse(QEvent::Type Type, QPoint P, Qt::KeyboardModifiers Mods = Qt::NoModifier,
             Qt::MouseButton Button = Qt::LeftButton) {
    // Qt's held buttons describe the state after the event: none after a release, still the button
    // during a move. A move itself names no changed button, so without the held set a drag would
    // look like hovering.
    const Qt::MouseButtons held = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Button);
    QMouseEvent e(Type, P, w.viewport()->mapToGlobal(P), Type == QEvent::MouseMove ? Qt::NoButton : Button, held,
                  Mods);
    QApplication::sendEvent(w.viewport(), &e);
  }
  // The pixel point of a character's left edge, Dx pixels in, at mid-height.
  QPoint At(int Line, int Char, int Dx = 1) {
    // A position the editor can't give is reported as a failure, but the test runs on with the
    // point at zero.
    TCanvasPoint p{};
    EXPECT_TRUE(E().GetCharPos(Line, Char, p));
    return {p.X + Dx, p.Y + E().Display().GetLineHeight(Line) / 2};
  }
  int CharWidth(int Line, int Char) {
    TCanvasPoint a{}, b{};
    E().GetCharPos(Line, Char, a);
    E().GetCharPos(Line, Char + 1, b);
    // The width is the distance between two left edges, so Char + 1 needs a position as well.
    return b.X - a.X;
  }

  // Declared before the widget and so destroyed after it, since the editor reads it through
  // TickCount.
  std::uint64_t now = 1'000'000;
  TDizezAdWidget w;
};

TEST_F(DizezAdInput, KeysBecomeCommandsAndCharactersAreTyped) {
  Type(QStringLiteral("abc"));
  EXPECT_EQ(E().Text(), u"abc");
  // Ctrl+K, B marks a selection's start; the B is not typed.
  Key(Qt::Key_Home);
  // A keyboard sends a control character as the text of Ctrl with a letter; it must not end up in
  // the document.
  Key(Qt::Key_K, Qt::ControlModifier, QStringLiteral("\x0b"));
  Key(Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
  EXPECT_EQ(E().Text(), u"abc");
  ASSERT_EQ(E().Caret().SelectionCount(), 1);
  EXPECT_EQ(E().Caret().GetSelection(0)->Start().X, 0);

  E().SetText(u"one\r\ntwo\r\nthree\r\nfour");
  E().Caret().MoveTo(0, 1, false, true, esmClearSelection);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(E().SelText(), u"ne\r\nt");
  EXPECT_EQ(E().BlockType(), btStream);
  // Adding Alt turns the growing selection into a column block.
  Key(Qt::Key_Down, Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_EQ(E().BlockType(), btColumn);
  EXPECT_EQ(E().Caret().LineIndex(), 2);
  const int top = E().TopLine();
  E().Caret().MoveTo(0, 0, false, true, esmClearSelection);
  Key(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(E().Caret().LineIndex(), 0);  // Alt+Down scrolls, the caret stays
  EXPECT_EQ(E().TopLine(), top + 1);
}

TEST_F(DizezAdInput, AnInputMethodCommitIsOneTypingStep) {
  E().SetText(u"x");
  E().Caret().MoveTo(0, 1, false, true, esmClearSelection);
  // The unfinished composition is held by the widget alone; the document changes only with the
  // commit.
  QInputMethodEvent pre(QStringLiteral("にほん"), {});
  QApplication::sendEvent(&w, &pre);
  EXPECT_EQ(w.PreeditText(), QStringLiteral("にほん"));
  EXPECT_EQ(E().Text(), u"x");
  // This event carries no composition text, so it also ends the one shown.
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("日本"));
  QApplication::sendEvent(&w, &commit);
  EXPECT_EQ(E().Text(), u"x日本");
  EXPECT_TRUE(w.PreeditText().isEmpty());
  // One undo takes back both characters, which shows that the commit was a single step.
  E().Undo();
  EXPECT_EQ(E().Text(), u"x");
  // Input methods place their candidate window by this rectangle, so it must have a height.
  EXPECT_TRUE(w.inputMethodQuery(Qt::ImCursorRectangle).toRect().height() > 0);
}

TEST_F(DizezAdInput, ClicksPlaceTheCaretAndSelectWordsThenLines) {
  E().SetText(u"hello world again\r\nsecond");
  PumpQtEvents(10);
  const int cw = CharWidth(0, 1);
  // With a width of 2 both offsets below would be 1 and could not hit different halves.
  ASSERT_GT(cw, 2);
  // The right half of "e" puts the caret after it, the left half before.
  for (auto [dx, expect] : {std::pair{cw - 1, 2}, std::pair{1, 1}}) {
    Mouse(QEvent::MouseButtonPress, At(0, 1, dx));
    Mouse(QEvent::MouseButtonRelease, At(0, 1, dx));
    EXPECT_EQ(E().Caret().CharPos(), expect) << dx;
    // Five seconds on, the next press counts as a new click and not as part of a double click.
    now += 5000;
  }
  // Click, double click, third click within a second: the word, then the line.
  const QPoint p = At(0, 7);
  Mouse(QEvent::MouseButtonPress, p);
  Mouse(QEvent::MouseButtonRelease, p);
  now += 100;
  // Qt reports the second press of a double click as this event, in place of a plain press.
  Mouse(QEvent::MouseButtonDblClick, p);
  Mouse(QEvent::MouseButtonRelease, p);
  EXPECT_EQ(E().SelText(), u"world");
  now += 300;
  // Qt has no triple click: the third press arrives as an ordinary one, and the editor must tell
  // by the clock, here 300 ms after the double click, that it continues the series.
  Mouse(QEvent::MouseButtonPress, p);
  Mouse(QEvent::MouseButtonRelease, p);
  // A line selection includes the line's own CR LF.
  EXPECT_EQ(E().SelText(), u"hello world again\r\n");
  // A later press is a plain click again.
  now += 2000;
  Mouse(QEvent::MouseButtonPress, At(1, 2));
  Mouse(QEvent::MouseButtonRelease, At(1, 2));
  EXPECT_FALSE(E().SelectionVisible());
}

TEST_F(DizezAdInput, DraggingSelectsAndAltDragSelectsAColumn) {
  E().SetText(u"abcdefgh\r\nijklmnop\r\nqrstuvwx");
  PumpQtEvents(10);
  Mouse(QEvent::MouseButtonPress, At(0, 2));
  Mouse(QEvent::MouseMove, At(1, 5));
  Mouse(QEvent::MouseButtonRelease, At(1, 5));
  EXPECT_EQ(E().SelText(), u"cdefgh\r\nijklm");
  EXPECT_EQ(E().BlockType(), btStream);
  now += 5000;
  // Dragged up and to the left, so the block's start lies below and to the right of its end.
  Mouse(QEvent::MouseButtonPress, At(2, 7), Qt::AltModifier);
  Mouse(QEvent::MouseMove, At(0, 1), Qt::AltModifier);
  Mouse(QEvent::MouseButtonRelease, At(0, 1), Qt::AltModifier);
  EXPECT_EQ(E().BlockType(), btColumn);
  EXPECT_TRUE(E().Caret().CurrentSelection().IsColumnar());
  // A press inside the selection released unmoved removes all selections.
  now += 5000;
  Mouse(QEvent::MouseButtonPress, At(1, 3));
  EXPECT_EQ(E().MouseMode(), mtmDragDetect);
  Mouse(QEvent::MouseButtonRelease, At(1, 3));
  EXPECT_FALSE(E().SelectionVisible());
  EXPECT_EQ(E().MouseMode(), mtmHover);
}

TEST_F(DizezAdInput, TheContextMenuFollowsTheEditorsState) {
  E().SetText(u"some text");
  QContextMenuEvent menu(QContextMenuEvent::Mouse, At(0, 2), w.viewport()->mapToGlobal(At(0, 2)));
  QApplication::sendEvent(w.viewport(), &menu);
  ASSERT_NE(w.ContextMenu(), nullptr);
  // Looks the item up afresh on each call, because the menu's contents follow the editor's state
  // and a kept pointer could go stale.
  auto item = [&](const char *Name) { return w.ContextMenu()->findChild<QAction *>(QString::fromLatin1(Name)); };
  ASSERT_NE(item("m_Copy"), nullptr);
  EXPECT_FALSE(item("m_Copy")->isEnabled());
  EXPECT_TRUE(item("m_SelectAll")->isEnabled());
  w.ContextMenu()->hide();
  item("m_SelectAll")->trigger();
  EXPECT_EQ(E().SelText(), u"some text");
  // The menu is asked for again, since Copy's state is to reflect the selection just made.
  QApplication::sendEvent(w.viewport(), &menu);
  EXPECT_TRUE(item("m_Copy")->isEnabled());
  w.ContextMenu()->hide();
  // A read-only viewer has no undo items.
  E().SetReadOnly(true);
  QApplication::sendEvent(w.viewport(), &menu);
  EXPECT_EQ(item("m_Undo"), nullptr);
  EXPECT_FALSE(item("m_Cut")->isEnabled());
  w.ContextMenu()->hide();
}

// Run on the Xvfb display by the test below: typed text copied with Ctrl+C
// is read by xclip, and what xclip offers is pasted with Ctrl+V.
TEST(DizezAdClipboardX11, DISABLED_TypeCopyAndPaste) {
  // Replaces the clipboard of the whole process and doesn't put it back, which does no harm in the
  // child process the test below starts for it.
  SetClipboard(std::make_unique<TClipboardX>(CreateQtClipboardBackend()));
  TDizezAdWidget w;
  w.resize(300, 100);
  w.show();
  w.activateWindow();
  w.setFocus();
  PumpQtEvents(100);
  auto key = [&](int K, Qt::KeyboardModifiers M, const QString &T) {
    QKeyEvent e(QEvent::KeyPress, K, M, T);
    QApplication::sendEvent(&w, &e);
  };
  for (QChar c : QStringLiteral("Grüße")) key(c.toUpper().unicode(), Qt::NoModifier, QString(c));
  // The caret stands after the typed word, so Shift+Home selects all of it.
  key(Qt::Key_Home, Qt::ShiftModifier, {});
  key(Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
  // The time limit ends xclip after 20 seconds if the clipboard's owner doesn't answer.
  const std::vector<std::string> xclip = {"timeout", "20", "xclip", "-selection", "clipboard"};
  auto with = [&](std::vector<std::string> Args) {
    std::vector<std::string> all = xclip;
    all.insert(all.end(), Args.begin(), Args.end());
    return all;
  };
  // An X client's clipboard is served by its owner on request. This process is the owner, so it
  // must keep handling events while xclip runs; a plain wait would block both.
  EXPECT_EQ(RunToolWhileServingQt(with({"-o", "-t", "UTF8_STRING"})), "Grüße");

  // 8-bit text from another client is read in the ANSI code page.
  std::atomic<bool> done{false};
  // With -quiet xclip stays in the foreground for as long as it owns the selection, so it runs on
  // its own thread while this one handles events.
  std::thread t([&] {
    // An exception leaving a thread's function would end the process, so a failing tool shows up
    // only in the checks below.
    try {
      peer_tool::RunTool(with({"-i", "-quiet", "-t", "text/plain"}), "caf\xe9");
    } catch (const std::exception &) {
    }
    done = true;
  });
  std::string got;
  QElapsedTimer timer;
  timer.start();
  // Waits until xclip owns the clipboard, at most 15 seconds and so within its 20. The bytes are
  // compared as sent; they are decoded only by the paste.
  while (timer.elapsed() < 15000 && !(Clipboard().GetFormat(kClipboardText, got) && got == "caf\xe9"))
    PumpQtEvents(50);
  // Drops the selection, so the paste appends to the word and doesn't replace it.
  key(Qt::Key_End, Qt::NoModifier, {});
  key(Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
  EXPECT_EQ(w.Editor().Text(), u"Grüßecafé");
  // Taking the clipboard back ends xclip.
  key(Qt::Key_Home, Qt::ShiftModifier, {});
  key(Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
  while (!done) PumpQtEvents(20);
  // Joined only after the events have been served until xclip ended. A thread still joinable at
  // its destruction would end the process.
  t.join();
}

TEST(DizezAdClipboardX11, TypedTextGoesThroughTheRealClipboard) {
  PELLAM_NEED_XVFB();
  PELLAM_NEED_XCLIP();
  TXvfbServer xvfb(320, 240);
  ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
  std::string output;
  // GoogleTest skips tests with the DISABLED_ prefix in a normal run, so the real test is named
  // here and run in a child process on the private display. Its output is printed if it fails.
  EXPECT_EQ(RunSelfOnDisplay(xvfb.Display(), "DizezAdClipboardX11.DISABLED_TypeCopyAndPaste", {}, output), 0)
      << output;
}

}  // namespace

namespace {

// On a real X display: a selection and the context menu over it, for a person to look at.
TEST(DizezAdMenuScreenshot, DISABLED_ShowAndGrab) {
  // Set by whoever starts this test; it names the directory that gets the picture.
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  TDizezAdWidget w;
  w.Editor().SetText(
      u"Dear Anna,\r\n\r\n"
      u"the printed agenda is on my desk;\r\n"
      u"please take it to the meeting.\r\n\r\n"
      u"Ben");
  w.resize(420, 260);
  // At the screen's origin, so the area grabbed below covers exactly the window.
  w.move(0, 0);
  w.show();
  w.activateWindow();
  w.setFocus();
  PumpQtEvents(300);
  w.Editor().Caret().MoveTo(2, 4, false, true, esmClearSelection);
  w.Editor().Caret().MoveTo(3, 14, false, true, esmSelect);
  TCanvasPoint p{};
  w.Editor().GetCharPos(3, 6, p);
  const QPoint at(p.X, p.Y + 6);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, w.viewport()->mapToGlobal(at));
  QApplication::sendEvent(w.viewport(), &menu);
  // Gives the menu time to be painted before the screen is read.
  PumpQtEvents(500);
  ASSERT_NE(w.ContextMenu(), nullptr);
  ASSERT_TRUE(w.ContextMenu()->isVisible());
  // Window 0 stands for the whole screen. The menu is a window of its own, so a picture of the
  // widget alone would not contain it.
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 420, 260).toImage();
  ASSERT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/shot.png"), "PNG"));
}

TEST(DizezAdMenuScreenshot, TheContextMenuOverASelection) {
  PELLAM_NEED_XVFB();
  TTempDir dir("dizezad-menu-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("DizezAdMenuScreenshot.DISABLED_ShowAndGrab", dir.Path(), 640, 480));
  const QImage shot(QString::fromStdString(dir / "shot.png"));
  ASSERT_EQ(shot.size(), QSize(420, 260));
  // Writes the picture to the source tree on request only; this test doesn't compare against it.
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/dizezad_context_menu.png"), "PNG");
  // Every second pixel in both directions is enough to tell a drawn window from an empty one: 210
  // * 130 = 27,300 samples, which must show at least four colours.
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 3u);
}

}  // namespace
