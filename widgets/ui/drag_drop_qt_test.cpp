// Drag and drop over Qt: a source's data rendered only when asked, the drag
// loop offscreen, drops on a bound widget with the keys held, the auto-scroll
// of a list, and files copied to the X clipboard as xclip reads them.

#include <gtest/gtest.h>

#include <thread>

#include <QDragEnterEvent>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QUrl>

#include "foundation/ui/clipboard_qt.h"
#include "foundation/ui/xvfb_test_support.h"
#include "widgets/ui/drag_drop_qt.h"

namespace {

// Tests both directions of a drag. Sources are checked through their MIME data, through
// FinishQtDrag and through an offscreen Execute; targets are fed hand-made Qt events sent to the
// viewport of a bound list. The X11 tests come in pairs: an ordinary test starts an Xvfb server
// and runs this program again on it with the matching DISABLED_ test, which talks to xclip or
// xdotool. The drag loop and the clipboard are global, so a test that installs one resets it at
// its end.
TEST(QtDragSource, FormatsRenderOnlyWhenATargetAsksAndNotAfterTheDrag) {
  TDropFileSource source;
  TObject component;
  source.SetDataComponent(&component);
  int fills = 0;
  source.OnFillFiles = [&](TDropFileSource *S) {
    ++fills;
    S->files = {u"/tmp/x y.eml"};
  };
  TSourceMimeData data(&source);
  EXPECT_EQ(data.formats(), (QStringList{u"text/uri-list"_qs, u"x-special/gnome-copied-files"_qs,
                                         u"application/x-pellam-process-component"_qs}));
  EXPECT_EQ(fills, 0);
  ASSERT_EQ(data.urls().size(), 1);
  EXPECT_EQ(data.urls()[0].toLocalFile(), u"/tmp/x y.eml"_qs);
  // urls() has been called twice by now, yet the source filled its list once.
  EXPECT_EQ(fills, 1);

  // A target inside the program finds the source's component through Qt's data.
  TQtDragData dropped(&data);
  std::uint32_t pid = 0;
  // The component comes back as the same pointer, which means something only inside one process.
  EXPECT_EQ(GetDataComponent(dropped, pid), &component);

  data.Detach();
  EXPECT_TRUE(data.formats().isEmpty());
  EXPECT_FALSE(data.hasFormat(u"text/uri-list"_qs));
}

TEST(QtDragSource, TheLoopsAnswerGoesThroughTheReleaseQuestion) {
  TDropFileSource source;
  source.files = {u"/tmp/a"};
  // Only copy is allowed, so the source itself turns the move below into a cancel.
  source.Dragtypes = DragTypeBit(dtCopy);
  EXPECT_EQ(FinishQtDrag(source, Qt::MoveAction).Status, TDragLoopResult::Cancelled);  // not allowed
  EXPECT_EQ(FinishQtDrag(source, Qt::IgnoreAction).Status, TDragLoopResult::Cancelled);
  TDragLoopResult r = FinishQtDrag(source, Qt::CopyAction);
  EXPECT_EQ(r.Status, TDragLoopResult::Dropped);
  EXPECT_EQ(r.Effect, DROPEFFECT_COPY);
  // Clearing Continue vetoes a drop that succeeded a moment ago with the same action.
  source.OnDrop = [](TDropSource *, TDragType, bool &Continue) { Continue = false; };
  EXPECT_EQ(FinishQtDrag(source, Qt::CopyAction).Status, TDragLoopResult::Cancelled);

  // The offscreen platform ends every drag at once, unanswered.
  SetDragLoop(QtDragLoop);
  // Removes the veto, so that the cancel below can only come from the platform.
  source.OnDrop = nullptr;
  EXPECT_EQ(source.Execute(), drCancel);
  SetDragLoop(nullptr);
}

TEST(QtDragSource, TheDragImageMakesTheMaskColourTransparent) {
  TSystemImageList list;
  TBitmap32 bmp(2, 1);
  bmp.Pixel(0, 0) = 0xFFFF0000;  // red: the mask
  bmp.Pixel(1, 0) = 0xFF00FF00;
  // The same red as pixel 0, written as a TColor: 0x0000FF here against 0xFFFF0000 in the bitmap.
  list.AddMasked(bmp, 0x0000FF);
  TDropSource source;
  // Without an image list there is nothing to draw, and the loop then sets no pixmap.
  EXPECT_TRUE(DragPixmap(source).isNull());
  source.SetImages(&list);
  const QImage image = DragPixmap(source).toImage();
  ASSERT_EQ(image.size(), QSize(2, 1));
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  EXPECT_EQ(image.pixel(1, 0), 0xFF00FF00u);
}

// A list tall enough to scroll, bound to a file target.
struct TBoundList {
  QListWidget List;
  // Owned by List as its QObject child, so it is not deleted here. Target is declared after List
  // and therefore destroyed first, while the binding still exists.
  TQtDropTargetBinding *Binding;
  TDropFileTarget Target;
  std::vector<std::u16string> Dropped;
  std::uint32_t DropEffect = 0;
  TBoundList() {
    List.resize(200, 120);
    // A hundred rows in a height of 120 give the vertical bar a range to scroll.
    for (int i = 0; i < 100; ++i) List.addItem(QString::number(i));
    List.show();
    Binding = new TQtDropTargetBinding(&List);
    Target.Dragtypes = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    Target.OnDrop = [this](TDropTarget *, unsigned, TDragPoint, std::uint32_t &E) {
      // Copied during the drop, so the checks do not depend on what the target keeps afterwards.
      Dropped = Target.fFiles;
      DropEffect = E;
    };
    Target.Register(Binding);
  }
  QWidget *Viewport() { return List.viewport(); }
};

// The caller owns the result. The accented name shows that the URL is decoded back into the
// original characters.
QMimeData *FileData() {
  auto *data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(u"/tmp/\u00e9t\u00e9.txt"_qs)});
  return data;
}

TEST(QtDropTarget, ADropOnABoundWidgetReadsTheFilesWithTheKeysEffect) {
  TBoundList bound;
  EXPECT_TRUE(bound.Viewport()->acceptDrops());
  std::unique_ptr<QMimeData> data(FileData());
  const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(QPoint(50, 50), both, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bound.Viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  // Both actions are offered and no key is held: the target settles on a move.
  EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
  QDragMoveEvent move(QPoint(60, 50), both, data.get(), Qt::LeftButton, Qt::ControlModifier);
  QCoreApplication::sendEvent(bound.Viewport(), &move);
  // Ctrl turns the earlier move into a copy, which works because each event offers both actions
  // anew.
  EXPECT_EQ(move.dropAction(), Qt::CopyAction);
  QDropEvent drop(QPointF(60, 50), both, data.get(), Qt::NoButton, Qt::ControlModifier);
  QCoreApplication::sendEvent(bound.Viewport(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  EXPECT_EQ(bound.Dropped, std::vector<std::u16string>{u"/tmp/\u00e9t\u00e9.txt"});
  EXPECT_EQ(bound.DropEffect, DROPEFFECT_COPY);

  // Text alone is refused from the start.
  QMimeData text;
  text.setText(u"x"_qs);
  QDragEnterEvent refused(QPoint(50, 50), both, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bound.Viewport(), &refused);
  EXPECT_FALSE(refused.isAccepted());

  // Unbinding also switches off acceptDrops on the viewport.
  bound.Target.Unregister();
  EXPECT_FALSE(bound.Viewport()->acceptDrops());
}

TEST(QtDropTarget, AWidgetThatGoesFirstIsForgottenByItsTarget) {
  TDropFileTarget target;
  target.Dragtypes = DROPEFFECT_COPY;
  std::unique_ptr<QMimeData> data(FileData());
  {
    QListWidget list;
    // The list is the binding's parent, so leaving the block deletes both while the target lives
    // on.
    target.Register(new TQtDropTargetBinding(&list));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &enter);
    // Makes sure the target holds drag data when the list goes. That data belongs to the binding,
    // so the target has to forget it together with the control.
    ASSERT_NE(target.DataObject(), nullptr);
  }
  EXPECT_FALSE(target.Registered());
  EXPECT_EQ(target.Control(), nullptr);
  EXPECT_EQ(target.DataObject(), nullptr);
  target.Unregister();  // and the target's own end touches nothing
}

TEST(QtDropTarget, RestingInTheBottomMarginScrollsTheList) {
  TBoundList bound;
  std::unique_ptr<QMimeData> data(FileData());
  QScrollBar *bar = bound.List.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  // Two pixels above the lower edge, inside the margin where resting starts the scrolling.
  const int bottom = bound.Viewport()->height() - 2;
  QDragEnterEvent enter(QPoint(50, bottom), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bound.Viewport(), &enter);
  QDragMoveEvent move(QPoint(50, bottom), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bound.Viewport(), &move);
  EXPECT_TRUE(bound.Target.Scrolling());
  QElapsedTimer t;
  // Waits for scrolling driven by time, for at most five seconds; reaching 2 shows that the step
  // repeats.
  t.start();
  while (bar->value() < 2 && t.elapsed() < 5000) PumpQtEvents(20);
  EXPECT_GE(bar->value(), 2);
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(bound.Viewport(), &leave);
  EXPECT_FALSE(bound.Target.Scrolling());
  const int stopped = bar->value();
  // Time enough for a timer left running to move the bar again.
  PumpQtEvents(250);
  EXPECT_EQ(bar->value(), stopped);
}

// Run on the Xvfb display by the test below.
TEST(QtFileClipboardX11, DISABLED_XclipReadsCopiedFiles) {
  SetClipboard(std::make_unique<TClipboardX>(CreateQtClipboardBackend()));
  TDropFileSource source;
  // Brackets and an accented letter have to be percent-encoded: ( becomes %28, ) becomes %29 and
  // the letter its two UTF-8 bytes, %C3%A9.
  source.files = {u"/tmp/S(1).eml", u"/tmp/\u00e9.eml"};
  ASSERT_TRUE(source.CopyToClipboard());
  // The limit of 20 seconds ends an xclip that gets no answer, so the test cannot hang.
  const std::vector<std::string> xclip = {"timeout", "20", "xclip", "-selection", "clipboard", "-o", "-t"};
  auto read = [&](const char *Type) {
    std::vector<std::string> args = xclip;
    args.push_back(Type);
    // Under X11 the owner of the clipboard delivers the data itself, so Qt's events must be served
    // while xclip waits.
    return RunToolWhileServingQt(args);
  };
  // Here every line ends in CR LF; the other format opens with the word copy, separates by LF and
  // has no line end after the last URI.
  EXPECT_EQ(read("text/uri-list"), "file:///tmp/S%281%29.eml\r\nfile:///tmp/%C3%A9.eml\r\n");
  EXPECT_EQ(read("x-special/gnome-copied-files"), "copy\nfile:///tmp/S%281%29.eml\nfile:///tmp/%C3%A9.eml");
  SetClipboard(nullptr);
}

TEST(QtFileClipboardX11, XclipReadsTheURIsOfCopiedFiles) {
  PELLAM_NEED_XVFB();
  PELLAM_NEED_XCLIP();
  TXvfbServer xvfb(320, 240);
  ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
  std::string output;
  // The name must match the disabled test exactly. Its exit code decides the result, and its
  // output is shown on failure.
  EXPECT_EQ(RunSelfOnDisplay(xvfb.Display(), "QtFileClipboardX11.DISABLED_XclipReadsCopiedFiles", {}, output), 0)
      << output;
}

// Run on the Xvfb display by the test below: xdotool presses the button on
// one widget, moves to a list bound to a file target and releases there.
TEST(QtDragX11, DISABLED_ADragOfFilesReachesABoundList) {
  QWidget window;
  window.setGeometry(0, 0, 400, 200);
  QLabel from(u"drag me"_qs, &window);
  from.setGeometry(0, 0, 150, 200);
  TBoundList bound;
  // The window becomes the list's parent, but bound is declared later and destroyed first, so the
  // list leaves the window before the window would delete it.
  bound.List.setParent(&window);
  bound.List.setGeometry(200, 0, 200, 200);
  window.show();
  PumpQtEvents(500);
  TObject component;
  TObject *seen = nullptr;
  // Replaces the handler set by TBoundList. The component has to be read in here, while the drag's
  // data object is still there.
  bound.Target.OnDrop = [&](TDropTarget *T, unsigned, TDragPoint, std::uint32_t &E) {
    bound.Dropped = bound.Target.fFiles;
    bound.DropEffect = E;
    std::uint32_t pid = 0;
    seen = GetDataComponent(*T->DataObject(), pid);
  };
  TDropFileSource source;
  source.files = {u"/tmp/S(1).eml"};
  source.Dragtypes = DragTypeBit(dtCopy) | DragTypeBit(dtMove);
  source.SetDataComponent(&component);
  SetDragLoop(QtDragLoop);
  const QPoint a = from.mapToGlobal(QPoint(75, 100));
  const QPoint b = bound.List.viewport()->mapToGlobal(QPoint(100, 100));
  auto n = [](int v) { return std::to_string(v); };
  peer_tool::RunTool({"xdotool", "mousemove", n(a.x()), n(a.y()), "mousedown", "1"}, "");
  // Delivers the button press to Qt before the drag starts.
  PumpQtEvents(300);
  // Execute blocks this thread until the release, so the pointer has to be moved from another one.
  // The pauses give Qt time to handle each step before the button goes up.
  std::thread mover([&] {
    peer_tool::RunTool({"xdotool", "sleep", "0.3", "mousemove", n(a.x() + 20), n(a.y()), "sleep", "0.3", "mousemove",
                        n(b.x()), n(b.y()), "sleep", "0.3", "mousemove", n(b.x() + 5), n(b.y() + 5), "sleep", "0.5",
                        "mouseup", "1"},
                       "");
  });
  const TDragResult result = source.Execute();
  // The thread uses a, b and n by reference, so it must end before they do.
  mover.join();
  SetDragLoop(nullptr);
  EXPECT_EQ(result, drDropMove);  // the list's default is a move
  EXPECT_EQ(bound.Dropped, std::vector<std::u16string>{u"/tmp/S(1).eml"});
  EXPECT_EQ(seen, &component);  // known as a drag of this process
}

TEST(QtDragX11, ADragOfFilesReachesABoundList) {
  PELLAM_NEED_XVFB();
  if (!peer_tool::HaveTool("xdotool")) {
    // In CI a missing tool is a failure, so the test cannot silently drop out there; elsewhere it
    // is skipped.
    if (fixtures::InCI()) FAIL() << "xdotool is missing (scripts/install-deps.sh --test installs it)";
    GTEST_SKIP() << "xdotool is missing";
  }
  TXvfbServer xvfb(640, 480);
  ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
  std::string output;
  EXPECT_EQ(RunSelfOnDisplay(xvfb.Display(), "QtDragX11.DISABLED_ADragOfFilesReachesABoundList", {}, output), 0)
      << output;
}

}  // namespace
