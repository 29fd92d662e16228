// The viewer's Qt window offscreen: a 1 MB message loads, scrolls by keys and
// the wheel, a drag of mouse events selects and Ctrl+C copies text and HTML; a laid-out
// message equals its reference picture, and under Xvfb the window shows it.

#include "render/ui/css_viewer_view.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGestureEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <vector>
#include <string>

#include "foundation/clipboard.h"
#include "foundation/ui/xvfb_test_support.h"
#include "render/ui/html_pane_view.h"
#include "tests/support/temp_dir.h"

namespace render {
namespace {

const char *const kMessage =
    "<html><head><title>Hello</title></head><body><p>Dear reader,</p>"
    "<p>this message is <b>laid out</b> by the viewer, with a <a href=\"http://example.org/\">link</a>.</p>"
    "<p>Kind regards</p></body></html>";

void Key(QWidget *W, int K, Qt::KeyboardModifiers M = Qt::NoModifier) {
  QKeyEvent Press(QEvent::KeyPress, K, M);
  QCoreApplication::sendEvent(W, &Press);
  QKeyEvent Release(QEvent::KeyRelease, K, M);
  QCoreApplication::sendEvent(W, &Release);
  // The application keeps the modifiers of the last key event it saw: a key
  // without any puts them back for the tests that follow.
  QKeyEvent Clear(QEvent::KeyPress, Qt::Key_F24, Qt::NoModifier);
  QCoreApplication::sendEvent(W, &Clear);
}

void Mouse(QWidget *W, QEvent::Type Type, QPoint P, Qt::MouseButtons Buttons) {
  QMouseEvent E(Type, QPointF(P), W->mapToGlobal(QPointF(P)),
                Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(W, &E);
}

TEST(CssViewerView, ALargeMessageScrollsSelectsAndCopies) {
  // The window stays hidden: its events are sent to it directly.
  TCssViewerView View;
  View.resize(320, 200);
  std::string Html = "<html><body>";
  for (int i = 0; Html.size() < 1024 * 1024; ++i)
    Html += "<p>Paragraph " + std::to_string(i) + " of a long message that the viewer shows.</p>\n";
  Html += "</body></html>";
  View.LoadHtml(Html);
  TViewerCss &V = View.Viewer();
  ASSERT_GT(V.TextLines(), 10000);
  QWidget *Port = View.viewport();

  Key(&View, Qt::Key_PageDown);
  const int AfterPage = V.TextUpPos();
  EXPECT_GT(AfterPage, 0);
  QWheelEvent Wheel(QPointF(50, 50), Port->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(Port, &Wheel);
  EXPECT_GT(V.TextUpPos(), AfterPage);
  Key(&View, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(V.TextUpPos(), 0);

  // A drag over the first line's first word, then Ctrl+C.
  const auto &First = V.FormatLines().front();
  const int Y = First.Y + First.Line->Height / 2;
  const int WordEnd = First.X + First.Line->PointFromChar(9);  // "Paragraph"
  Mouse(Port, QEvent::MouseButtonPress, QPoint(First.X + 1, Y), Qt::LeftButton);
  Mouse(Port, QEvent::MouseMove, QPoint(First.X + 20, Y), Qt::LeftButton);
  Mouse(Port, QEvent::MouseMove, QPoint(WordEnd - 1, Y), Qt::LeftButton);
  Mouse(Port, QEvent::MouseButtonRelease, QPoint(WordEnd - 1, Y), Qt::NoButton);
  EXPECT_EQ(V.GetSelectTextW(), u"Paragraph");
  Clipboard().SetFormats({});
  V.SelfCopyToKbd = false;
  Key(&View, Qt::Key_C, Qt::ControlModifier);
  std::string Text, Got;
  EXPECT_FALSE(Clipboard().GetFormat(kClipboardText, Text));
  V.SelfCopyToKbd = true;
  Key(&View, Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(Clipboard().GetFormat(kClipboardText, Text));
  EXPECT_EQ(Text, "Paragraph");
  ASSERT_TRUE(Clipboard().GetFormat("text/html", Got));
  EXPECT_EQ(Got.rfind("Version:1.0\r\n", 0), 0u);
  EXPECT_NE(Got.find("Paragraph"), std::string::npos);
}

// A pane scrolled down shows a new page: resetting the scroll bar while the
// old layout goes must not reach the old document's lines.
TEST(CssViewerView, APaneScrolledDownShowsANewPage) {
  THtmlPaneView View;
  View.resize(320, 120);
  std::u16string Html = u"<p><input name=a></p>";
  for (int i = 0; i < 200; ++i) Html += u"<p>line " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"</p>";
  View.ShowHtml(Html);
  View.Viewer().SetTextUpPos(600);
  ASSERT_GT(View.Viewer().TextUpPos(), 0);
  View.ShowHtml(Html + u"<p>again</p>");
  EXPECT_EQ(View.Viewer().TextUpPos(), 0);
  EXPECT_NE(View.ShownText().find(u"again"), std::u16string::npos);
}

// The vertical bar shows only while the document is taller than the window,
// and the document is laid out for the width the bar leaves, at once and
// after the window's resize has settled; a short one has the whole width.
TEST(CssViewerView, TheScrollBarShowsForATallDocumentOnlyAndTheLayoutFitsBesideIt) {
  TCssViewerView View;
  View.resize(320, 200);
  View.show();
  PumpQtEvents(30);
  const int Whole = View.viewport()->width();
  const std::string Short = "<body style=\"margin:0\"><div>a short note</div></body>";
  std::string Tall = "<body style=\"margin:0\">";
  for (int i = 0; i < 60; ++i) Tall += "<div>line " + std::to_string(i) + "</div>";
  Tall += "</body>";
  const struct {
    const std::string *Html;
    bool Bar;
  } kLoads[] = {{&Short, false}, {&Tall, true}, {&Tall, true}, {&Short, false}, {&Tall, true}};
  for (const auto &L : kLoads) {
    View.LoadHtml(*L.Html);
    for (const bool Settled : {false, true}) {
      if (Settled) PumpQtEvents(400);
      const int Port = View.viewport()->width();
      EXPECT_EQ(View.verticalScrollBar()->isVisible(), L.Bar) << L.Bar << Settled;
      EXPECT_EQ(Port < Whole, L.Bar) << Port << " of " << Whole;
      EXPECT_EQ(View.Viewer().Driver()->Body()->VisWidth, Port) << L.Bar << Settled;
      EXPECT_EQ(View.Viewer().FormatLines().front().Line->Parent->VisWidth, Port) << L.Bar << Settled;
    }
  }
  // The bar scrolls the tall document.
  View.verticalScrollBar()->setValue(View.verticalScrollBar()->maximum());
  EXPECT_GT(View.Viewer().TextUpPos(), 0);
  EXPECT_EQ(View.Viewer().TextUpPos(), View.Viewer().DocHeight() - View.viewport()->height());
}

TEST(CssViewerView, TabFramesTheLinkAndTheImageButtonAndKeysScrollWithoutACaret) {
  TCssViewerView View;
  View.resize(320, 120);
  View.show();
  PumpQtEvents(30);
  std::string Html = "<p><a href=\"a\">one</a> <input type=image name=b src=\"x:y\"></p>";
  for (int i = 0; i < 40; ++i) Html += "<p>filler " + std::to_string(i) + "</p>";
  View.LoadHtml(Html);
  TViewerCss &V = View.Viewer();
  ASSERT_EQ(V.FocusCount(), 2);
  QFocusEvent In(QEvent::FocusIn, Qt::OtherFocusReason);
  QCoreApplication::sendEvent(&View, &In);
  ASSERT_TRUE(V.ViewerFocused());
  Key(&View, Qt::Key_Tab);
  EXPECT_EQ(V.PerimObj, 0);
  View.viewport()->repaint();
  // The frame's dots stand 2 pixels outside the link's text.
  const auto Link = V.FocusFrameRects();
  ASSERT_EQ(Link.size(), 1u);
  const QImage &Image = View.BackBufferImage();
  int Dark = 0;
  for (int X = Link[0].Left - 2; X <= Link[0].Right + 1; ++X)
    if (qGray(Image.pixel(X, Link[0].Top - 2)) < 128) ++Dark;
  EXPECT_GE(Dark, (Link[0].Right - Link[0].Left) / 2);
  Key(&View, Qt::Key_Tab);
  EXPECT_EQ(V.PerimObj, 1);  // the image button
  EXPECT_EQ(V.FocusFrameRects().size(), 1u);
  QFocusEvent Out(QEvent::FocusOut, Qt::OtherFocusReason);
  QCoreApplication::sendEvent(&View, &Out);
  EXPECT_TRUE(V.FocusFrameRects().empty());

  V.Caret_on = false;
  Key(&View, Qt::Key_PageDown);
  EXPECT_EQ(V.TextUpPos(), View.viewport()->height() - 15);
  QKeyEvent Letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QCoreApplication::sendEvent(&View, &Letter);
  EXPECT_FALSE(Letter.isAccepted());  // passes on to the window around the view
}

TEST(CssViewerView, APinchZoomsInStepsAndAPanScrolls) {
  TCssViewerView View;
  View.resize(320, 120);
  std::string Html;
  for (int i = 0; i < 40; ++i) Html += "<p>line " + std::to_string(i) + "</p>";
  View.LoadHtml(Html);
  TViewerCss &V = View.Viewer();
  QPinchGesture Pinch;
  auto Send = [&](QGesture *G) {
    QGestureEvent E(QList<QGesture *>{G});
    QCoreApplication::sendEvent(&View, &E);
  };
  Pinch.setTotalScaleFactor(1.05);
  Send(&Pinch);
  EXPECT_EQ(V.GetDeltaSize(), 100);  // less than a step
  Pinch.setTotalScaleFactor(1.15);
  Send(&Pinch);
  EXPECT_EQ(V.GetDeltaSize(), 110);
  Pinch.setTotalScaleFactor(1.3);
  Send(&Pinch);
  EXPECT_EQ(V.GetDeltaSize(), 121);
  Pinch.setTotalScaleFactor(1.1);
  Send(&Pinch);
  EXPECT_EQ(V.GetDeltaSize(), 110);
  QPanGesture Pan;
  Pan.setLastOffset(QPointF(0, 0));
  Pan.setOffset(QPointF(0, -30));
  Send(&Pan);
  EXPECT_EQ(V.TextUpPos(), 30);
}

// The runs of pixels of one colour along row Y of the image: their lengths,
// and the gaps between them.
struct TRuns {
  std::vector<int> Lengths, Gaps;
};
TRuns RunsOnRow(const QImage &Image, int Y, const std::function<bool(QRgb)> &Is) {
  TRuns R;
  int Run = 0, Gap = -1;
  for (int X = 0; X < Image.width(); ++X) {
    if (Is(Image.pixel(X, Y))) {
      if (Run == 0 && Gap > 0) R.Gaps.push_back(Gap);
      ++Run;
      Gap = 0;
    } else {
      if (Run > 0) R.Lengths.push_back(Run);
      Run = 0;
      if (Gap >= 0) ++Gap;
    }
  }
  if (Run > 0) R.Lengths.push_back(Run);
  return R;
}

// The first row holding a pixel of the colour, -1 when none.
int FirstRowOf(const QImage &Image, const std::function<bool(QRgb)> &Is) {
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X)
      if (Is(Image.pixel(X, Y))) return Y;
  return -1;
}

// Borders as the cascade gives them: the container table's 1-pixel border
// whole and once (its cells take none of it), a rule between cells, and
// dashed and dotted lines drawn as dashes and dots.
TEST(CssViewerView, BordersAreDrawnWithTheirStyles) {
  TCssViewerView View;
  View.resize(320, 200);
  View.show();
  PumpQtEvents(30);
  View.LoadHtml("<body style=\"margin:10px\"><table width=\"200\" cellspacing=\"0\" cellpadding=\"4\" "
                "style=\"border:1px solid #ff0000\"><tr><td>one</td>"
                "<td style=\"border-left:1px solid #0000ff\">two</td></tr></table>"
                "<div style=\"margin-top:10px;width:120px;border-top:2px dashed #00c000\">dashed</div>"
                "<div style=\"margin-top:10px;width:120px;border-top:2px dotted #c000c0\">dotted</div></body>");
  View.viewport()->repaint();
  const QImage Image = View.BackBufferImage();
  const auto Red = [](QRgb C) { return qRed(C) > 200 && qGreen(C) < 60 && qBlue(C) < 60; };
  const auto Blue = [](QRgb C) { return qBlue(C) > 200 && qRed(C) < 60 && qGreen(C) < 60; };
  const auto Green = [](QRgb C) { return qGreen(C) > 150 && qRed(C) < 60 && qBlue(C) < 60; };
  const auto Purple = [](QRgb C) { return qRed(C) > 150 && qBlue(C) > 150 && qGreen(C) < 60; };

  // The table's top edge: one unbroken line 200 pixels long, and no second
  // red line just inside it.
  const int Top = FirstRowOf(Image, Red);
  ASSERT_GE(Top, 0);
  const TRuns Edge = RunsOnRow(Image, Top, Red);
  ASSERT_EQ(Edge.Lengths.size(), 1u);
  EXPECT_EQ(Edge.Lengths[0], 200);
  const TRuns Inside = RunsOnRow(Image, Top + 1, Red);
  EXPECT_EQ(Inside.Lengths.size(), 2u) << "the left and right edges only";
  for (int L : Inside.Lengths) EXPECT_EQ(L, 1);
  // The rule between the cells crosses the row from top to bottom.
  const int RuleTop = FirstRowOf(Image, Blue);
  ASSERT_GE(RuleTop, 0);
  EXPECT_LE(RuleTop, Top + 1);
  const TRuns Rule = RunsOnRow(Image, RuleTop + 8, Blue);
  EXPECT_EQ(Rule.Lengths, std::vector<int>{1});

  // A dashed line: dashes of three widths with gaps between them.
  const int Dashed = FirstRowOf(Image, Green);
  ASSERT_GT(Dashed, Top);
  const TRuns Dashes = RunsOnRow(Image, Dashed, Green);
  EXPECT_GE(Dashes.Lengths.size(), 10u);
  for (int L : Dashes.Lengths) EXPECT_EQ(L, 6);
  for (int G : Dashes.Gaps) EXPECT_GE(G, 4);
  // A dotted line: square dots a width long.
  const int Dotted = FirstRowOf(Image, Purple);
  ASSERT_GT(Dotted, Dashed);
  const TRuns Dots = RunsOnRow(Image, Dotted, Purple);
  EXPECT_GE(Dots.Lengths.size(), 25u);
  for (int L : Dots.Lengths) EXPECT_EQ(L, 2);
  for (int G : Dots.Gaps) EXPECT_GE(G, 1);
  EXPECT_EQ(RunsOnRow(Image, Dotted + 1, Purple).Lengths.size(), Dots.Lengths.size()) << "2 pixels high";
}

// Background pictures as the cascade gives them, painted over the box's
// colour from its top left corner: once, along a row, down a column, over
// the whole box with white text on it, in a cell's BACKGROUND; a picture
// the host does not give (a blocked remote one) leaves the colour alone.
TEST(CssViewerView, BackgroundPicturesRepeatAsTheyAreToldUnderTheirText) {
  TCssViewerView View;
  View.resize(320, 280);
  View.show();
  PumpQtEvents(30);
  std::vector<std::u16string> Asked;
  View.Viewer().FOnImageRequest = [&Asked](TObject *, const std::u16string &Src, TStream *&Stream, std::u16string &,
                                          void *&, int, int) {
    Asked.push_back(Src);
    if (Src != u"cid:tile.png") return;
    std::ifstream In(PELLAM_SOURCE_DIR "/testdata/render/tile_blue.png", std::ios::binary);
    Stream = new TMemoryStream(std::string(std::istreambuf_iterator<char>(In), {}));
  };
  const char *const kBox = "width:100px;height:40px;background-color:#ffff00;";
  View.LoadHtml(std::string("<body>") +  //
                "<div style=\"" + kBox + "background-image:url(cid:tile.png);background-repeat:no-repeat\"></div>" +
                "<div style=\"" + kBox + "background:url('cid:tile.png') repeat-x\"></div>" +
                "<div style=\"" + kBox + "background:repeat-y url(cid:tile.png)\"></div>" +
                "<div style=\"" + kBox + "background-image:url(cid:tile.png);color:#ffffff;font-weight:bold\">"
                "WWWW WWWW</div>" +
                "<table cellspacing=0 cellpadding=0><tr><td background=\"cid:tile.png\" width=60 height=40>"
                "&nbsp;</td></tr></table>" +
                "<div style=\"" + kBox + "background-image:url(http://pictures.example/tile.png)\"></div></body>");
  View.viewport()->repaint();
  const QImage Image = View.BackBufferImage();
  const QColor Blue(0x10, 0x40, 0xA0), Yellow(0xFF, 0xFF, 0x00);
  // The boxes stand one below the other from the body's content corner, the
  // first blue pixel.
  const int Y0 = FirstRowOf(Image, [&](QRgb C) { return QColor(C) == Blue; });
  ASSERT_GE(Y0, 0);
  int X0 = 0;
  while (X0 < Image.width() && Image.pixelColor(X0, Y0) != Blue) ++X0;
  const struct {
    int X, Y;
    QColor Want;
  } kPixels[] = {
      {2, 2, Blue},    {9, 9, Blue},     {12, 2, Yellow},  {2, 12, Yellow},  {95, 35, Yellow},  // once
      {2, 42, Blue},   {97, 49, Blue},   {50, 52, Yellow},                                     // along the row
      {2, 82, Blue},   {9, 117, Blue},   {12, 82, Yellow},                                     // down the column
      {1, 121, Blue},  {98, 158, Blue},                                                        // everywhere
      {2, 162, Blue},  {57, 197, Blue},                                                        // the cell's
      {2, 202, Yellow}, {50, 220, Yellow},                                                     // not given
  };
  for (const auto &P : kPixels)
    EXPECT_EQ(Image.pixelColor(X0 + P.X, Y0 + P.Y), P.Want) << P.X << "," << P.Y;
  // The white text stands over the tiled picture.
  int White = 0;
  for (int Y = 120; Y < 160; ++Y)
    for (int X = 0; X < 100; ++X)
      if (Image.pixelColor(X0 + X, Y0 + Y) == QColor(0xFF, 0xFF, 0xFF)) ++White;
  EXPECT_GT(White, 20);
  EXPECT_NE(std::find(Asked.begin(), Asked.end(), u"http://pictures.example/tile.png"), Asked.end())
      << "asked of the host, as an image's picture is";
}

// background-position places the picture's tile in its box: keywords in
// either order, percentages (that point of the picture on that point of the
// box), lengths from the top left corner; a repeated axis tiles through it.
TEST(CssViewerView, BackgroundPositionPlacesThePictureInItsBox) {
  TCssViewerView View;
  View.resize(320, 280);
  View.show();
  PumpQtEvents(30);
  View.Viewer().FOnImageRequest = [](TObject *, const std::u16string &Src, TStream *&Stream, std::u16string &, void *&,
                                     int, int) {
    if (Src != u"cid:tile.png") return;
    std::ifstream In(PELLAM_SOURCE_DIR "/testdata/render/tile_blue.png", std::ios::binary);
    Stream = new TMemoryStream(std::string(std::istreambuf_iterator<char>(In), {}));
  };
  const struct {
    const char *Position;  // of a 10 x 10 tile in a box of 100 x 40
    QPoint In, Out;
  } kCases[] = {
      {"no-repeat right bottom", {95, 35}, {2, 2}},   {"no-repeat 50% 50%", {50, 20}, {2, 2}},
      {"no-repeat 10px 5px", {12, 7}, {5, 2}},        {"no-repeat top right", {95, 5}, {95, 35}},
      {"repeat-x 0 20px", {50, 25}, {50, 5}},         {"no-repeat", {2, 2}, {12, 2}},
  };
  std::string Html = "<body style=\"margin:0\">";
  for (const auto &C : kCases)
    Html += std::string("<div style=\"width:100px;height:40px;background:#ffff00 url(cid:tile.png) ") + C.Position +
            "\"></div>";
  View.LoadHtml(Html + "</body>");
  View.viewport()->repaint();
  const QImage Image = View.BackBufferImage();
  const QColor Blue(0x10, 0x40, 0xA0), Yellow(0xFF, 0xFF, 0x00);
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const QPoint Top(0, 40 * static_cast<int>(i));
    EXPECT_EQ(Image.pixelColor(Top + kCases[i].In), Blue) << kCases[i].Position;
    EXPECT_EQ(Image.pixelColor(Top + kCases[i].Out), Yellow) << kCases[i].Position;
  }
}

TEST(CssViewerView, AMessageMatchesItsReference) {
  TCssViewerView View;
  View.resize(260, 120);
  View.show();
  PumpQtEvents(30);
  View.LoadHtml(kMessage);
  EXPECT_EQ(View.Viewer().TitleW(), u"Hello");
  View.viewport()->repaint();
  const QImage Image = View.BackBufferImage().copy(0, 0, 240, 110);
  const QString Reference = QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/render_viewer_message.png");
  if (std::getenv("PELLAM_WRITE_REFERENCE")) Image.save(Reference, "PNG");
  const QImage Expected(Reference);
  ASSERT_FALSE(Expected.isNull()) << Reference.toStdString();
  EXPECT_TRUE(ImagesMatch(Image, Expected.convertToFormat(QImage::Format_RGB32), 0));
}

// Runs on the Xvfb display only: shows the message's window and grabs it.
TEST(CssViewerViewScreenshot, DISABLED_ShowAndGrab) {
  const char *Dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(Dir, nullptr);
  TCssViewerView View;
  View.resize(260, 120);
  View.move(0, 0);
  View.show();
  PumpQtEvents(300);
  View.LoadHtml(kMessage);
  PumpQtEvents(300);
  const QPoint Origin = View.viewport()->mapToGlobal(QPoint(0, 0));
  const QImage Shot = QGuiApplication::primaryScreen()->grabWindow(0, Origin.x(), Origin.y(), 240, 110).toImage();
  ASSERT_TRUE(Shot.save(QDir(QString::fromLocal8Bit(Dir)).filePath(QStringLiteral("shot.png")), "PNG"));
}

TEST(CssViewerViewScreenshot, TheWindowShowsTheMessage) {
  PELLAM_NEED_XVFB();
  TTempDir Dir("viewer-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("CssViewerViewScreenshot.DISABLED_ShowAndGrab", Dir.Path(), 640, 480));
  const QImage Shot(QString::fromStdString(Dir / "shot.png"));
  ASSERT_EQ(Shot.size(), QSize(240, 110));
  const QString Reference = QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/render_viewer_window.png");
  if (std::getenv("PELLAM_WRITE_REFERENCE")) Shot.save(Reference, "PNG");
  const QImage Expected(Reference);
  ASSERT_FALSE(Expected.isNull()) << Reference.toStdString();
  EXPECT_TRUE(ImagesMatch(Shot.convertToFormat(QImage::Format_RGB32), Expected.convertToFormat(QImage::Format_RGB32), 8));
}

}  // namespace
}  // namespace render
