// The photo selector offscreen: the first selection of a loaded picture,
// dragging and placing the selection within the picture, formats told by
// their first bytes, dropped files, turns, and the cut-out photo as a JPEG
// that djpeg reads; and the dialog with a picture on a real display.

#include "addrbook/ui/image_selector.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <set>

#include "addrbook/contact_photos.h"
#include "foundation/ui/xvfb_test_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

// The u prefix on the first, empty literal carries over to its unprefixed neighbours, so the whole
// joined path becomes char16_t. PELLAM_SOURCE_DIR must therefore be a plain string literal.
const std::u16string kPngNamedJpg = u"" PELLAM_SOURCE_DIR "/testdata/addrbook/photos/png_named.jpg";
const std::u16string kNotes = u"" PELLAM_SOURCE_DIR "/testdata/addrbook/photos/notes.txt";

// The four edges as one text, so that a failed comparison prints both rectangles whole.
std::string Rect(const TRect &R) {
  return std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) + "," +
         std::to_string(R.Bottom);
}

// sendEvent delivers before it returns and does not take the event over, so a local one will do
// and the selection can be checked straight afterwards. On a release the pressed-buttons argument
// is empty, because Qt reports the state after the event.
void Mouse(QWidget &W, QEvent::Type Type, int X, int Y) {
  const QPointF at(X, Y);
  QMouseEvent e(Type, at, W.mapToGlobal(at), Qt::LeftButton,
                Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&W, &e);
}

// A control of 400 x 300 showing a 400 x 300 picture, with a 120 x 144 selection at (100, 50).
struct TSelectorOnPicture {
  // Picture and control have the same size, so the scale is 1 and mouse positions, selection edges
  // and picture pixels share the same numbers.
  TCustomImgSelector S;
  TSelectorOnPicture() {
    S.resize(400, 300);
    TBitmap32 b(400, 300);
    b.Clear(0xFF808080u);
    S.SetSource(std::move(b));
    // This also sets the kept size: 220 - 100 = 120 by 194 - 50 = 144. The expected rectangles of
    // the tests below rest on that ratio, a height of 1.2 times the width.
    S.SetSelRect({100, 50, 220, 194});
  }
};

TEST(ImageSelector, ALoadedPictureStartsWithTheKeptSizeCentredAndAThirdDown) {
  TImageSelector D;
  // The dialog is shown and its events handled before loading, so that the layout has given
  // pnImage its real size. The expected values are worked out from the control's size and so do
  // not depend on the layout's margins.
  D.resize(460, 480);
  D.show();
  QApplication::processEvents();
  ASSERT_TRUE(D.LoadFromFile(kPngNamedJpg));
  TCustomImgSelector *S = D.Selector();
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->size(), D.pnImage->size());
  const int w = S->width(), h = S->height();
  const TRect sel = S->GetSelRect();
  // A third of the free height stays above the selection. A control of 400 x 300 would give
  // 140,52,260,196.
  EXPECT_EQ(Rect(sel), Rect({(w - 120) / 2, (h - 144) / 3, (w - 120) / 2 + 120, (h - 144) / 3 + 144}));
  // The picture is fitted into the control with its own ratio (240 x 160).
  const TRect img = S->ImageRect();
  EXPECT_EQ(img.Width(), w);
  EXPECT_NEAR(img.Height(), w * 160 / 240, 1);
  // This says something only because the dialog is showing; a child of a hidden dialog is never
  // visible.
  EXPECT_FALSE(D.lbNoPicture->isVisible());
}

TEST(ImageSelector, AFileNamedJpgThatHoldsAPngDecodesAsPng) {
  TImageSelector D;
  ASSERT_TRUE(D.LoadFromFile(kPngNamedJpg));
  const TBitmap32 &src = D.Selector()->Source();
  ASSERT_EQ(src.Width(), 240);
  ASSERT_EQ(src.Height(), 160);
  // The mask drops the alpha byte. The picture is red on the left, blue on the right and has a
  // green band at the top, so a swapped channel or a flipped axis would show.
  EXPECT_EQ(src.Pixel(10, 100) & 0xFFFFFFu, 0xDC1E1Eu);
  EXPECT_EQ(src.Pixel(200, 100) & 0xFFFFFFu, 0x1E1EDCu);
  EXPECT_EQ(src.Pixel(200, 5) & 0xFFFFFFu, 0x00C800u);
  EXPECT_EQ(PhotoFormatOf("\x89PNG\r\n\x1a\n", u"a.jpg"), TPhotoFormat::Png);
  EXPECT_EQ(PhotoFormatOf("GIF89a", u"a.png"), TPhotoFormat::Gif);
  // With unknown first bytes the extension decides, whatever its case. In "dir.bmp/a" the dot
  // belongs to the folder, so there is no extension and JPEG is the fallback.
  EXPECT_EQ(PhotoFormatOf("unknown!", u"a.Png"), TPhotoFormat::Png);
  EXPECT_EQ(PhotoFormatOf("unknown!", u"dir.bmp/a"), TPhotoFormat::Jpeg);
}

TEST(ImageSelector, DroppedFilesAreTriedInOrderUntilOneLoads) {
  TImageSelector D;
  EXPECT_FALSE(D.LoadDropped({QString::fromStdU16String(kNotes)}));
  // The selector does not exist until a picture has loaded; callers must expect null before that.
  EXPECT_EQ(D.Selector(), nullptr);
  EXPECT_TRUE(D.LoadDropped({QString::fromStdU16String(kNotes), QString::fromStdU16String(kPngNamedJpg)}));
  ASSERT_NE(D.Selector(), nullptr);
  TRect r;
  std::u16string file;
  // The remembered name is that of the file that loaded, not of the first one tried.
  D.GetRecallData(r, file);
  EXPECT_EQ(file, kPngNamedJpg);
}

TEST(ImageSelector, DraggingAnEdgePastThePictureStopsAtItsBorderWithTheRatioKept) {
  struct TCase {
    const char *Name;
    int FromX, FromY, ToX, ToY;
    std::string Expected;
  };
  // The presses lie on the edge to be dragged, or well inside for the move. For "right", x stops
  // at 400; a width of 300 would need a height of 360, but 250 is left below 50, so the width
  // becomes 250 * 120 / 144 = 208 and the left edge 192. For "top", the height 194 gives 161.67,
  // cut to 161.
  const TCase cases[] = {
      // The right edge reaches the border; the bottom then stops at the picture's bottom.
      {"right", 220, 120, 480, 120, "192,50,400,300"},
      {"bottom", 160, 194, 160, 390, "100,50,308,300"},
      {"left", 100, 120, -50, 120, "0,50,208,300"},
      {"top", 160, 50, 160, -40, "100,0,261,194"},
      {"move", 150, 100, 600, 500, "280,156,400,300"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh control for each case, so that no drag starts from the result of the one before.
    TSelectorOnPicture t;
    Mouse(t.S, QEvent::MouseButtonPress, c.FromX, c.FromY);
    Mouse(t.S, QEvent::MouseMove, c.ToX, c.ToY);
    Mouse(t.S, QEvent::MouseButtonRelease, c.ToX, c.ToY);
    const TRect r = t.S.GetSelRect();
    EXPECT_EQ(Rect(r), c.Expected);
    // Cutting the width to whole pixels loses less than one pixel, which is less than 144 in this
    // product. For 161 x 194 the difference is 96.
    EXPECT_LE(std::abs(r.Width() * 144 - r.Height() * 120), 144);
  }
}

TEST(ImageSelector, ARememberedSelectionPartlyOutsideTheNewPictureIsMovedInside) {
  TSelectorOnPicture t;
  // The size already fits, so it is just moved: 400 - 120 = 280 and 300 - 144 = 156.
  t.S.PlaceSelRect({350, 250, 470, 394});
  EXPECT_EQ(Rect(t.S.GetSelRect()), "280,156,400,300");
  // One larger than the picture shrinks to its height with the ratio kept.
  t.S.PlaceSelRect({-20, -20, 580, 700});
  EXPECT_EQ(Rect(t.S.GetSelRect()), "0,0,250,300");
  // A sliver is ignored.
  t.S.PlaceSelRect({10, 10, 13, 14});
  EXPECT_EQ(Rect(t.S.GetSelRect()), "0,0,250,300");
}

TEST(ImageSelector, TheArrowKeysMoveAndShiftResizesWithinThePicture) {
  TSelectorOnPicture t;
  auto key = [&t](int K, Qt::KeyboardModifiers M) {
    QKeyEvent e(QEvent::KeyPress, K, M);
    QApplication::sendEvent(&t.S, &e);
  };
  // Ctrl makes the step 10 pixels instead of 1.
  key(Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(Rect(t.S.GetSelRect()), "90,50,210,194");
  key(Qt::Key_Up, Qt::NoModifier);
  EXPECT_EQ(Rect(t.S.GetSelRect()), "90,49,210,193");
  // Shift moves the right edge from 210 to 220; the width 130 then needs a height of 156, which
  // puts the bottom at 49 + 156 = 205.
  key(Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(Rect(t.S.GetSelRect()), "90,49,220,205");
  // Thirty steps of 10 would go far past the picture; the top stops at 300 - 156 = 144 with the
  // size unchanged.
  for (int i = 0; i < 30; ++i) key(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(Rect(t.S.GetSelRect()), "90,144,220,300");
}

TEST(ImageSelector, TurnsSwapTheSidesAndMoveThePixels) {
  TImageSelector D;
  ASSERT_TRUE(D.LoadFromFile(kPngNamedJpg));
  TCustomImgSelector &S = *D.Selector();
  // Clockwise, the pixel (x, y) of the 240 x 160 picture goes to (159 - y, x). So (155, 100) comes
  // from (100, 4) in the green band, and (60, 10) from (10, 99) in the red half.
  S.Rotate90();
  ASSERT_EQ(S.Source().Width(), 160);
  ASSERT_EQ(S.Source().Height(), 240);
  // The green band at the top is now on the right, the red half at the top.
  EXPECT_EQ(S.Source().Pixel(155, 100) & 0xFFFFFFu, 0x00C800u);
  EXPECT_EQ(S.Source().Pixel(60, 10) & 0xFFFFFFu, 0xDC1E1Eu);
  S.Rotate270();
  EXPECT_EQ(S.Source().Pixel(200, 5) & 0xFFFFFFu, 0x00C800u);
}

TEST(ImageSelector, TheCutOutIsA120By144JpegThatDjpegAndPillowRead) {
  std::vector<std::string> python;
  // FindPython fills in the command that the script is appended to further down. Missing tools
  // fail the test in CI but merely skip it elsewhere.
  if (!peer_tool::HaveTool("djpeg") || !peer_tool::FindPython("PIL", python)) {
    if (fixtures::InCI()) FAIL() << "djpeg or python3 with Pillow is missing (scripts/install-deps.sh --test)";
    GTEST_SKIP() << "djpeg or python3 with Pillow is missing";
  }
  TSelectorOnPicture t;
  TBitmap32 src(400, 300);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) src.Pixel(x, y) = x < 200 ? 0xFFD02020u : 0xFF2020D0u;
  t.S.SetSource(std::move(src));
  t.S.SetSelRect({20, 50, 140, 194});
  TBitmap32 cut;
  ASSERT_TRUE(t.S.GetSelectedBitmap(cut));
  ASSERT_EQ(cut.Width(), 120);
  ASSERT_EQ(cut.Height(), 144);
  const std::string jpeg = EncodePhotoJpeg(cut);
  ASSERT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
  // Starts as a failure, so that a code left unset does not pass for success.
  int code = -1;
  const std::string ppm = peer_tool::RunTool({"djpeg", "-pnm"}, jpeg, &code);
  ASSERT_EQ(code, 0);
  ASSERT_EQ(ppm.rfind("P6\n120 144\n255\n", 0), 0u) << ppm.substr(0, 20);
  // The cut lies in the red half.
  const std::size_t mid = 15 + (72 * 120 + 60) * 3;
  ASSERT_GT(ppm.size(), mid + 2);
  EXPECT_GT(static_cast<unsigned char>(ppm[mid]), 180);
  EXPECT_LT(static_cast<unsigned char>(ppm[mid + 2]), 80);
  python.insert(python.end(), {"-c", "import io,sys\nfrom PIL import Image\n"
                                     "im = Image.open(io.BytesIO(sys.stdin.buffer.read()))\n"
                                     "print(im.format, im.mode, im.size[0], im.size[1], im.getpixel((60, 72))[0] > 180)"});
  EXPECT_EQ(peer_tool::RunTool(python, jpeg, &code), "JPEG RGB 120 144 True\n");
  EXPECT_EQ(code, 0);
}

// The DISABLED_ prefix keeps this out of ordinary runs; the test below starts it by name on a
// display of its own. It needs PELLAM_SHOT_DIR as the folder for the picture.
TEST(ImageSelector, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  TImageSelector D;
  D.setGeometry(0, 0, 480, 440);
  D.show();
  PumpQtEvents(200);
  ASSERT_TRUE(D.LoadFromFile(kPngNamedJpg));
  PumpQtEvents(300);
  // Grabs the screen area rather than rendering the widget, so the shot holds what was really
  // displayed.
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, D.x(), D.y(), D.frameGeometry().width(),
                                                                   D.frameGeometry().height()).toImage();
  ASSERT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/photo_selector.png"), "PNG"));
}

TEST(ImageSelectorScreenshot, APictureLoadedOnARealDisplay) {
  PELLAM_NEED_XVFB();
  TTempDir dir("photo-selector-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("ImageSelector.DISABLED_ShowAndGrab", dir.Path(), 800, 600));
  const QImage shot(QString::fromStdString(dir / "photo_selector.png"));
  ASSERT_FALSE(shot.isNull());
  // Setting this variable renews the reference picture in the source tree; the test itself does
  // not compare against it.
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/photo_selector.png"), "PNG");
  // The red and the blue half show, dimmed outside the selection.
  std::set<QRgb> colours;
  // Every third pixel each way is enough to count colours; a blank window would yield too few.
  for (int y = 0; y < shot.height(); y += 3)
    for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 6u);
}

}  // namespace
