/*
 * Checks how fonts and pictures are shared, requested and painted, with a fake window and
 * recording canvases in place of a display. The font tests talk to the font manager directly. The
 * image tests go through TDtdImage: adding one to the surface's box gets it a support from the
 * image manager, and the picture's data comes from the stream that FOnImageRequest supplies. On
 * the screen a decoded picture shows only after a queued message is handled, so the tests call
 * ProcessMessages exactly where they want that to happen.
 */
#include "render/paint/font_image_managers.h"

#include <gtest/gtest.h>

#include "render/images/images_test_support.h"
#include "render/paint/paint_test_support.h"
#include "render/paint/visual_objects.h"

namespace render {
namespace {

TEST(FontManager, OneRecordPerRequestWithFaceNamesComparedIgnoringCase) {
  TDtdFontManager m;
  TDtdFontCreate a;
  a.FontName = u"Verdana";
  a.Height = 12;
  TDtdFontCreate b = a;
  b.FontName = u"VERDANA";
  TDtdFontWin *f = m.CreateFontInderect(&a);
  EXPECT_EQ(m.CreateFontInderect(&b), f);
  // Any other field makes a new font.
  TDtdFontCreate c = a;
  c.cErrorLine = 255;
  TDtdFontCreate d = a;
  d.LetSpacing = 1;
  EXPECT_NE(m.CreateFontInderect(&c), f);
  EXPECT_NE(m.CreateFontInderect(&d), f);
  // Four requests were made so far, but the case variant added no record, which leaves those of a,
  // c and d.
  EXPECT_EQ(m.Count(), 3);
  TDtdFontCreate longName = a;
  longName.FontName = std::u16string(40, u'x');
  // The result is followed at once, so a name that is too long must still give a record, with the
  // name cut rather than refused.
  EXPECT_EQ(m.CreateFontInderect(&longName)->FontHDC.Name.size(), kMaxFaceNameLength);
}

TEST(FontManager, MetricsAreMeasuredOnce) {
  TDtdFontManager m;
  TDtdFontCreate a;
  a.Height = 12;
  TDtdFontWin *f = m.CreateFontInderect(&a);
  TFixedTextMeasurer fixed;
  fixed.Height = 16;
  fixed.Ascent = 12;
  TDtdFontManager::CalcAllSize(f, fixed);
  EXPECT_TRUE(f->Calc);
  EXPECT_EQ(f->HeightR, 16);
  EXPECT_EQ(f->BaseLine, 12);
  EXPECT_EQ(f->Xsize, 10);
  EXPECT_EQ(f->SpaceLen, 6);
  // The measurer now answers 30, yet the record keeps 16: once Calc is set, a later call leaves
  // the numbers alone.
  fixed.Height = 30;
  TDtdFontManager::CalcAllSize(f, fixed);
  EXPECT_EQ(f->HeightR, 16);
}

struct TImageFixture : ::testing::Test {
  // w stands before s because s is built with a pointer to it; members are destroyed in reverse
  // order, so the surface goes first.
  TFakeScreenWindow w;
  TTestScreen s{w};
  TTestFormatObj fmt;
  int Requests = 0;
  bool Answer = true;
  std::vector<std::u16string> Asked;
  std::string Data = images_test::ToBmp24(images_test::Pattern(40, 20));
  TImageFixture() {
    // The fake window has no Buffer until the surface asks for a back buffer, so sizing comes
    // before any test touches Buffer->Calls.
    s.WMSize();
    s.FOnImageRequest = [this](TObject *, const std::u16string &Src, TStream *&Stream, std::u16string &, void *&,
                               int aimgid, int amsgid) {
      ++Requests;
      Asked.push_back(Src);
      EXPECT_EQ(aimgid, 1);
      EXPECT_EQ(amsgid, 1037);
      Stream = Answer ? new TMemoryStream(Data) : nullptr;
    };
  }
  // The default size equals that of the bitmap, so TDtdImage::ShowBox paints it unscaled; any
  // other size takes its scaling branch. AddToBox also sets ImageSup, so callers can use it at
  // once.
  TDtdImage *Image(const std::u16string &Src, int Width = 40, int Height = 20) {
    auto *i = new TDtdImage(&fmt, Src);
    i->width = Width;
    i->height = Height;
    i->AddToBox(s.ScreenBox.get());
    return i;
  }
};

TEST_F(TImageFixture, SourcesDifferingInCaseShareOneSupportAndOneRequest) {
  TDtdImage *a = Image(u"cid:Part1");
  TDtdImage *b = Image(u"CID:PART1");
  EXPECT_EQ(a->ImageSup, b->ImageSup);
  EXPECT_EQ(a->grwidth(), 40);
  EXPECT_EQ(b->grheight(), 20);
  EXPECT_EQ(Requests, 1);
  EXPECT_EQ(s.ImageManager->Count(), 1);
}

TEST_F(TImageFixture, NoStreamLeavesSizeZeroUntilTheImageArrivesAndTheDocumentIsRebuilt) {
  Answer = false;
  TDtdImage *a = Image(u"http://example.org/a.png");
  EXPECT_EQ(a->grwidth(), 0);
  // Asking again must not send a second request, although the first one brought nothing.
  EXPECT_EQ(a->grwidth(), 0);
  EXPECT_EQ(Requests, 1);
  // The owner posts 1037 when the download is there; the surface rebuilds one second later.
  Answer = true;
  ASSERT_TRUE(PostMessage(s.Handle(), kMsgImageArrived, 0, 0));
  ProcessMessages();
  ASSERT_EQ(w.Timers.count(kTimerReload), 1u);
  // The fake window only notes its timers, so the test has to fire this one itself.
  s.WMTimer(kTimerReload);
  EXPECT_EQ(s.Reloads, 1);
  // The rebuilt document makes its images anew, and they ask again.
  s.ClearDocument();
  TDtdImage *again = Image(u"http://example.org/a.png");
  EXPECT_EQ(again->grwidth(), 40);
  EXPECT_EQ(Requests, 2);
}

TEST_F(TImageFixture, TheLastUserFreesThePictureAndALaterOneAsksAgain) {
  TDtdImage *a = Image(u"a.bmp");
  TDtdImage *b = Image(u"a.bmp");
  a->grwidth();
  ProcessMessages();
  ASSERT_NE(a->ImageSup->GfxImage, nullptr);
  EXPECT_EQ(s.ImageManager->ImageDecoder->Count(), 1);
  // b still uses the support, so it outlives a; only when b goes too do both counts fall to zero.
  delete a;
  EXPECT_EQ(s.ImageManager->Count(), 1);
  delete b;
  EXPECT_EQ(s.ImageManager->Count(), 0);
  EXPECT_EQ(s.ImageManager->ImageDecoder->Count(), 0);
  Image(u"a.bmp")->grwidth();
  EXPECT_EQ(Requests, 2);
}

TEST_F(TImageFixture, ThePlaceholderIsAskedLikeAnySource) {
  Image(u"htm_noimage.bmp")->grwidth();
  EXPECT_EQ(Asked, (std::vector<std::u16string>{u"htm_noimage.bmp"}));
}

TEST_F(TImageFixture, PicturesPaintOnlyOnceDecodedAndScaleWhileDrawn) {
  TDtdImage *natural = Image(u"a.bmp");
  TDtdImage *scaled = Image(u"a.bmp", 100000, 100000);
  w.Buffer->Calls.clear();
  natural->ShowBox(*w.Buffer, 0, 0, 39, 19, 5, 5, {0, 0, 200, 100});
  EXPECT_TRUE(w.Buffer->CallsStartingWith("Bitmap").empty());  // not yet shown
  ProcessMessages();
  w.Buffer->Calls.clear();
  // Columns 10 to 39 and rows 0 to 19, both ends included, make the 30x20 that is expected at 5,5.
  natural->ShowBox(*w.Buffer, 10, 0, 39, 19, 5, 5, {0, 0, 200, 100});
  EXPECT_EQ(w.Buffer->CallsStartingWith("Bitmap"), (std::vector<std::string>{"Bitmap 5,5 30x20 opacity 255"}));
  // A huge layout size is capped and only the visible part is asked of the canvas.
  w.Buffer->Calls.clear();
  // 100000 is cut to 32767 in both directions. The part's last column 1199 and last row 2099 are
  // included, so the canvas sees 1200 and 2100 as the edges just outside.
  scaled->ShowBox(*w.Buffer, 1000, 2000, 1199, 2099, 0, 0, {0, 0, 200, 100});
  EXPECT_EQ(w.Buffer->CallsStartingWith("BitmapScaled"),
            (std::vector<std::string>{"BitmapScaled 0,0 40x20 to 32767x32767 part 1000,2000,1200,2100"}));
}

TEST_F(TImageFixture, AStreamHandedBackIsKeptByItsSupportWhileTheSurfaceKeepsStreams) {
  s.ReleseImgSelf = false;
  TDtdImage *a = Image(u"a.bmp");
  EXPECT_EQ(a->grwidth(), 40);
  ASSERT_NE(a->ImageSup->fstream, nullptr);  // freed with the support
  delete a;
  EXPECT_EQ(s.ImageManager->Count(), 0);
}

TEST_F(TImageFixture, ASupportThatGoesBeforeItsImageIsShownTakesTheImageWithIt) {
  TDtdImage *a = Image(u"a.bmp");
  a->grwidth();  // decoded; the message that shows it is still queued
  EXPECT_EQ(s.ImageManager->ImageDecoder->Count(), 1);
  delete a;
  EXPECT_EQ(s.ImageManager->ImageDecoder->Count(), 0);
  TDtdImage *b = Image(u"b.bmp");
  ProcessMessages();  // the stale message finds nothing to show
  EXPECT_EQ(b->ImageSup->GfxImage, nullptr);
}

TEST(ImagePrinting, APrintedImageFillsExactlyThePart) {
  TFakeScreenWindow w;
  TTestScreen s(w);
  s.forprint = true;
  // The manager is replaced before any image exists, because an image hands its support back to
  // whichever manager the surface holds at that time.
  s.ImageManager = std::make_unique<TDtdImageManager>(&s);
  s.WMSize();
  const std::string data = images_test::ToBmp24(images_test::Pattern(40, 20));
  s.FOnImageRequest = [&](TObject *, const std::u16string &, TStream *&Stream, std::u16string &, void *&, int, int) {
    Stream = new TMemoryStream(data);
  };
  TTestFormatObj fmt;
  auto *i = new TDtdImage(&fmt, u"a.bmp");
  i->width = 80;
  i->height = 40;
  i->AddToBox(s.ScreenBox.get());
  TRecordingCanvas printer;
  // No ProcessMessages comes before this: when printing, the picture must be drawn within the call
  // itself. The 80x40 layout size doubles the 40x20 bitmap.
  i->ShowBox(printer, 0, 0, 79, 39, 100, 200, {0, 0, 1000, 1000});
  EXPECT_EQ(printer.CallsStartingWith("BitmapScaled"),
            (std::vector<std::string>{"BitmapScaled 100,200 40x20 to 80x40 part 0,0,80,40"}));
}

}  // namespace
}  // namespace render
