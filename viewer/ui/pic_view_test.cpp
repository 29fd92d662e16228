// The picture viewer window: zoom steps and typed zoom, fit modes, the
// background grey levels, stepping through the pictures, full screen and
// printing through the picture printing service.

#include "viewer/ui/pic_view.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>

#include <cstdlib>
#include <set>

#include "composer/editor_viewers.h"
#include "config/store_files.h"
#include "config/window_layout.h"
#include "config/window_sizes.h"
#include "config/workplace_settings.h"
#include "foundation/streams.h"
#include "model/attachment_storage.h"
#include "foundation/ui/xvfb_test_support.h"

namespace {

// Returns the PNG bytes of a W by H picture in the colour C with a white diagonal across it. The
// picture thus holds just two colours, which the filter test relies on when it counts them.
std::string Png(int W, int H, QColor C) {
  QImage I(W, H, QImage::Format_RGB32);
  I.fill(C);
  QPainter P(&I);
  P.setPen(Qt::white);
  P.drawLine(0, 0, W - 1, H - 1);
  // The painter has to finish before the image is saved; until then the image is still being
  // painted on.
  P.end();
  QByteArray B;
  QBuffer Buf(&B);
  Buf.open(QIODevice::WriteOnly);
  I.save(&Buf, "PNG");
  // The length is passed explicitly because PNG data contains zero bytes, at which a plain C
  // string would end.
  return std::string(B.constData(), static_cast<std::size_t>(B.size()));
}

class TListContent : public TContentAccess {
public:
  std::vector<std::pair<std::u16string, std::string>> Items;
  int Index = 0;
  int GetItemIndex() override { return Index; }
  void SetItemIndex(int V) override { Index = V; }
  int Count() override { return static_cast<int>(Items.size()); }
  // Without a target it makes a new memory stream, which then belongs to the caller. The bytes go
  // in at the stream's current position, and nothing is rewound afterwards.
  TStream *GetCurrentStream(TStream *S) override {
    if (!S) S = new TMemoryStream();
    const std::string &D = Items[static_cast<std::size_t>(Index)].second;
    S->Write(D.data(), static_cast<std::int64_t>(D.size()));
    return S;
  }
  std::u16string GetItemName(int I) override { return Items[static_cast<std::size_t>(I < 0 ? Index : I)].first; }
};

// The pictures differ in size so that a test can tell them apart. The index starts at 0, so a
// window opens on the 40x30 red one, whose size several tests calculate with.
std::unique_ptr<TListContent> Three() {
  auto C = std::make_unique<TListContent>();
  C->Items = {{u"red.png", Png(40, 30, Qt::red)}, {u"green.png", Png(60, 20, Qt::green)},
              {u"blue.png", Png(800, 600, Qt::blue)}};
  return C;
}

class PicViewTest : public ::testing::Test {
protected:
  // The window sizes and the background setting of the test's own working folder.
  void SetUp() override {
    ASSERT_TRUE(fWork.isValid());
    const std::u16string Work = fWork.path().toStdU16String() + u"/";
    // The path is captured by value, since the hook is called long after SetUp has returned.
    WorkplaceSectionHooks().WorkingDirectory = [Work] { return Work; };
    // The store is encrypted, with a key of the test's own.
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    // CmdBkgGray writes through to this global setting, so the old value is kept for TearDown to
    // put back.
    fSavedColor = ViewSections().ImageViewerColor;
  }
  void TearDown() override {
    // The window goes first, while the key and the working folder still hold, so whatever it
    // stores on its way out lands in the test's own folder.
    fWin.reset();
    ViewSections().ImageViewerColor = fSavedColor;
    ClearStoreKey();
    WorkplaceSectionHooks().WorkingDirectory = nullptr;
  }
  QTemporaryDir fWork;
  std::int32_t fSavedColor = 0;
  TfrmPicView4 *Open() {
    auto *W = new TfrmPicView4(false);
    // fWin owns the window. Were it also deleted on close, the unique_ptr would delete it a second
    // time.
    W->setAttribute(Qt::WA_DeleteOnClose, false);
    W->resize(500, 400);
    W->show();
    W->SetContent(Three());
    fWin.reset(W);
    return W;
  }
  std::unique_ptr<TfrmPicView4> fWin;
};

TEST_F(PicViewTest, StepZoomAndTypedZoom) {
  TfrmPicView4 *W = Open();
  // Negative values choose a fit mode, positive ones are percentages.
  W->CmdZoom(-1);
  EXPECT_EQ(W->ZoomMode(), zmFitImage);
  W->CmdZoom(10);
  // The steps stop at the ends of the range: down from 10 stays at 10, and up from 1600 stays at
  // 1600.
  W->CmdStepZoom(-1);
  EXPECT_EQ(W->ZoomValue(), 10);
  W->CmdZoom(1600);
  W->CmdStepZoom(1);
  EXPECT_EQ(W->ZoomValue(), 1600);
  // The typed text may have a blank before the percent sign. 250 gives a scale of 250 / 100 = 2.5,
  // and the box shows the text again without the blank.
  EXPECT_TRUE(W->CmdZoomText(QStringLiteral("250 %")));
  EXPECT_EQ(W->ZoomValue(), 250);
  EXPECT_DOUBLE_EQ(W->Scale(), 2.5);
  EXPECT_EQ(W->ZoomBox()->currentText(), QStringLiteral("250%"));
  // Values outside the range are refused, and the zoom stays at the 250 set before.
  EXPECT_FALSE(W->CmdZoomText(QStringLiteral("0")));
  EXPECT_FALSE(W->CmdZoomText(QStringLiteral("2000")));
  EXPECT_EQ(W->ZoomValue(), 250);
}

TEST_F(PicViewTest, FitImageEnlargesASmallPictureAndStepsFromItsScale) {
  TfrmPicView4 *W = Open();
  W->CmdZoom(-1);
  QSize C = W->ViewSize();
  // The smaller ratio wins, so that the whole picture fits. A view of 480x330 would give 480 / 40
  // = 12 and 330 / 30 = 11, hence a scale of 11.
  EXPECT_DOUBLE_EQ(W->Scale(), std::min(C.width() / 40.0, C.height() / 30.0));
  EXPECT_GT(W->Scale(), 1.0);
  // Taken before the step, which replaces the fitted scale.
  double S = W->Scale();
  W->CmdStepZoom(1);
  // The step starts from the fitted scale rounded to a multiple of ten percent. A scale of 11.03
  // gives 110.3, rounded to 110, so 1100%, and one step up makes 1110%.
  EXPECT_EQ(W->ZoomValue(), static_cast<int>(std::nearbyint(S * 10)) * 10 + 10);
}

TEST_F(PicViewTest, GreyLevelsOfTheBackground) {
  TfrmPicView4 *W = Open();
  // Equal channels count as grey, but the answer is a grey level and not the raw byte: 0x78 is 120
  // and reads as 128. One channel that differs, as in 0x787978, makes it -1.
  W->CmdBkgColor(0x787878);
  EXPECT_EQ(W->BkgGray(), 128);
  W->CmdBkgColor(0x787978);
  EXPECT_EQ(W->BkgGray(), -1);
  // 51 is 0x33, so it fills all three channels with 0x33 and reads back unchanged.
  W->CmdBkgGray(51);
  EXPECT_EQ(W->BkgColor(), 0x333333u);
  EXPECT_EQ(W->BkgGray(), 51);
}

TEST_F(PicViewTest, NextImageWrapsBothWaysAndRotates) {
  TfrmPicView4 *W = Open();
  EXPECT_EQ(W->StatusText(1)->text(), QStringLiteral("1 of 3"));
  EXPECT_EQ(W->StatusText(2)->text(), QStringLiteral("40x30"));
  // Back from index 0 wraps to the last picture, index 2, and the step forward from there returns
  // to 0.
  W->CmdNextImage(-1);
  EXPECT_EQ(W->Content()->GetItemIndex(), 2);
  EXPECT_EQ(W->windowTitle(), QStringLiteral("blue.png"));
  W->CmdNextImage(1);
  EXPECT_EQ(W->Content()->GetItemIndex(), 0);
  W->CmdNextImage(2);
  EXPECT_EQ(W->Content()->GetItemIndex(), 2);
  // -2 is the value that the FirstImage item of the definitions carries.
  W->CmdNextImage(-2);
  EXPECT_EQ(W->Content()->GetItemIndex(), 0);
  // A quarter turn swaps width and height, 40x30 to 30x40; the turn the other way restores them.
  W->CmdRotate(1);
  EXPECT_EQ(W->Bitmap().size(), QSize(30, 40));
  W->CmdRotate(-1);
  EXPECT_EQ(W->Bitmap().size(), QSize(40, 30));
}

TEST_F(PicViewTest, EscLeavesFullScreenWithoutClosing) {
  TfrmPicView4 *W = Open();
  W->CmdFullScreen(true);
  EXPECT_TRUE(W->IsFullScreen());
  QKeyEvent Esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers the key before it returns, so the result can be checked at once.
  QCoreApplication::sendEvent(W, &Esc);
  EXPECT_FALSE(W->IsFullScreen());
  EXPECT_TRUE(W->isVisible());
}

TEST_F(PicViewTest, PrintAndPreviewGoToThePrintingServiceAsBmp) {
  TfrmPicView4 *W = Open();
  std::vector<std::pair<std::string, bool>> Calls;
  // This is a copy of the handler, while the assignment below goes through the returned reference.
  // It is put back before the ASSERT, which may leave the test, because the replacement refers to
  // the local Calls.
  auto Prev = TfrmPicView4::PrintImageStream();
  TfrmPicView4::PrintImageStream() = [&](QWidget *, TMemoryStream &S, bool Preview) {
    // A BMP file starts with the two letters "BM".
    Calls.push_back({S.DataString().substr(0, 2), Preview});
  };
  W->CmdPrint(false);
  W->CmdPrint(true);
  TfrmPicView4::PrintImageStream() = Prev;
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0], std::make_pair(std::string("BM"), false));
  EXPECT_EQ(Calls[1], std::make_pair(std::string("BM"), true));
}

TEST_F(PicViewTest, TheOpenersShowTheirPicturesHere) {
  // The window list is shared by the whole program, so the test compares with the count it found.
  size_t Before = TfrmPicView4::Windows().size();
  AttachOpenerHooks().ShowPictureViewer(Three(), false);
  ASSERT_EQ(TfrmPicView4::Windows().size(), Before + 1);
  TfrmPicView4 *W = TfrmPicView4::Windows().back();
  EXPECT_EQ(W->Content()->Count(), 3);
  // This window was opened by the hook and is not held by fWin, so the test deletes it, which also
  // takes it off the list.
  delete W;
  EXPECT_EQ(TfrmPicView4::Windows().size(), Before);
}

TEST_F(PicViewTest, AMessageEditorsPictureAttachmentOpensHereFromACopy) {
  size_t Before = TfrmPicView4::Windows().size();
  const std::string Bytes = Png(20, 10, Qt::red);
  auto A = std::make_unique<TAttachRawStream>(new TMemoryStream(Bytes), true);
  A->SetBasicsW(u"photo.png", u"image/png", dteBase64);
  ASSERT_TRUE(EditorViewerHooks().ShowPicture);
  EXPECT_TRUE(EditorViewerHooks().ShowPicture(*A, 0));
  ASSERT_EQ(TfrmPicView4::Windows().size(), Before + 1);
  TfrmPicView4 *W = TfrmPicView4::Windows().back();
  // The editor may drop its attachment while the viewer is open.
  A.reset();
  ASSERT_EQ(W->Content()->Count(), 1);
  // Called without a stream, the content returns one that the caller must free. Its bytes still
  // match although the attachment is gone, so the viewer works from its own copy.
  std::unique_ptr<TStream> S(W->Content()->GetCurrentStream(nullptr));
  EXPECT_EQ(static_cast<TMemoryStream &>(*S).DataString(), Bytes);
  delete W;
  // What the viewer cannot show goes back to the editor (its associated program).
  TAttachRawStream Text(new TMemoryStream(std::string("plain")), true);
  Text.SetBasicsW(u"notes.txt", u"text/plain", dteBase64);
  EXPECT_FALSE(EditorViewerHooks().ShowPicture(Text, 0));
  EXPECT_EQ(TfrmPicView4::Windows().size(), Before);
}

TEST_F(PicViewTest, SizeZoomAndFilterAreKeptForTheNextWindow) {
  TfrmPicView4 *W = Open();
  W->resize(520, 410);
  W->CmdZoom(150);
  W->CmdStretchFilter(3);
  // The zoom and filter are written half a second after the change.
  PumpQtEvents(800);
  {
    // The block ends the store object's life before the window saves again.
    TIntegerSaverIniFile Store;
    Store.SetSection(u"\\PicViewer4");
    EXPECT_EQ(Store.ReadIntegerDef(u"Zoom", -100), 150);
    EXPECT_EQ(Store.ReadIntegerDef(u"Filter", -100), 3);
  }
  // SaveSettings writes at once, so no wait is needed here as it was for the delayed write above.
  W->CmdZoom(-2);
  W->SaveSettings(true);
  const QSize Size = W->size();
  fWin.reset();
  {
    TIntegerSaverIniFile Store;
    Store.SetSection(u"\\PicViewer4");
    EXPECT_EQ(Store.ReadIntegerDef(u"Zoom", -100), -2);
    EXPECT_EQ(Store.ReadIntegerDef(u"Width", -1), Size.width());
    EXPECT_EQ(Store.ReadIntegerDef(u"Height", -1), Size.height());
  }
  // Neither content nor show is needed: the constructor alone restores the size and the zoom, and
  // the stored -2 comes back as the fit width mode.
  auto *Next = new TfrmPicView4(false);
  std::unique_ptr<TfrmPicView4> Own(Next);
  EXPECT_EQ(Next->size(), Size);
  EXPECT_EQ(Next->ZoomMode(), zmFitWidth);
  EXPECT_EQ(TfrmPicView4::LastFilter(), 3);
}

TEST_F(PicViewTest, TheBackgroundIsTheImageViewerColourSetting) {
  // Read from the low byte up this is red 0x11, green 0x22 and blue 0x33, while BkgColor has red
  // on top, hence 0x112233.
  ViewSections().ImageViewerColor = 0x00332211;  // blue, green, red
  TfrmPicView4 *W = Open();
  EXPECT_EQ(W->BkgColor(), 0x112233u);
  W->CmdBkgGray(204);
  // 204 is 0xCC; a grey reads the same in either byte order.
  EXPECT_EQ(ViewSections().ImageViewerColor, 0xCCCCCC);
}

// The filters draw the enlarged picture differently: nearest keeps the two
// colours of the picture, the kernels blend them at the edges; while the
// window is resized it draws nearest, the chosen filter half a second later.
TEST_F(PicViewTest, TheFiltersResampleThePicture) {
  TfrmPicView4 *W = Open();
  W->CmdZoom(300);
  // Sets a filter, waits until it is really drawn and counts the distinct colours around the
  // centre. At 300% the 40x30 picture covers 120x90 pixels, so the 100x80 sampled here stay inside
  // it and no background is counted.
  auto Colours = [W](int Filter) {
    W->CmdStretchFilter(Filter);
    PumpQtEvents(600);
    EXPECT_FALSE(W->DrawingFast());
    QWidget *Canvas = W->findChild<QScrollArea *>()->widget();
    const QImage Shot = Canvas->grab().toImage();
    std::set<QRgb> Seen;
    const QPoint C = Shot.rect().center();
    for (int X = C.x() - 50; X < C.x() + 50; ++X)
      for (int Y = C.y() - 40; Y < C.y() + 40; ++Y) Seen.insert(Shot.pixel(X, Y));
    return Seen.size();
  };
  EXPECT_LE(Colours(0), 2u);
  // More than four colours can only come from blending, as the picture itself has red and white.
  for (int Filter : {1, 2, 3, 4}) EXPECT_GT(Colours(Filter), 4u) << "filter " << Filter;
  W->resize(W->width() + 40, W->height());
  EXPECT_TRUE(W->DrawingFast());
  PumpQtEvents(700);
  EXPECT_FALSE(W->DrawingFast());
}

// Shown on an X display by hand (xvfb-run): fit, 200% and turned, into PELLAM_SHOT_DIR.
TEST_F(PicViewTest, DISABLED_Screenshot) {
  // The DISABLED_ prefix keeps this out of normal runs; it needs the variable to name an existing
  // folder.
  const char *Dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(Dir, nullptr);
  TfrmPicView4 *W = Open();
  W->move(0, 0);
  // Index 1 is the green 60x20 picture; the later steps go back to the red one and then to the
  // green one again.
  W->CmdNextImage(1);
  W->CmdZoom(-1);
  PumpQtEvents(300);
  EXPECT_TRUE(W->grab().save(QString::fromUtf8(Dir) + "/picture_viewer_fit.png"));
  W->CmdNextImage(-1);
  W->CmdZoom(200);
  PumpQtEvents(200);
  EXPECT_TRUE(W->grab().save(QString::fromUtf8(Dir) + "/picture_viewer_200.png"));
  W->CmdNextImage(1);
  W->CmdZoom(-1);
  W->CmdRotate(1);
  PumpQtEvents(200);
  EXPECT_TRUE(W->grab().save(QString::fromUtf8(Dir) + "/picture_viewer_rotated.png"));
}

}  // namespace
