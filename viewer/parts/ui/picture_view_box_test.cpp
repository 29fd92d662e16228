/*
 * Loads encoded pictures through the picture viewers in an 800 x 600 panel and checks the
 * resulting widget's place, size and pixels. TShownPicture owns the panel, the frame and the
 * loaded part, while each test holds the viewer that Show returns, so the viewer is destroyed
 * before what it uses.
 */
#include "viewer/parts/ui/picture_view_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QScrollBar>

#include "foundation/ui/qt_canvas.h"
#include "model/attachment_storage.h"
#include "render/images/images_test_support.h"
#include "viewer/parts/ui/part_view_controls.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

// A picture viewer inside a real view panel of 800 x 600.
struct TShownPicture {
  TShownPicture() {
    Frame.Panel = &Panel;
    Panel.resize(800, 600);
    Panel.show();
  }
  template <class V> std::unique_ptr<V> Show(const std::string &Data) {
    auto Viewer = std::make_unique<V>(&Frame);
    Viewer->Show();
    // Lets the panel's layout give the box its real size before LoadContent places the picture in
    // it.
    QApplication::processEvents();
    // Kept in the fixture so that the part outlives this call. A second Show on the same fixture
    // would replace it.
    Part = std::make_unique<TAttachRawStream>(new TMemoryStream(Data), true);
    Part->SetAStr(8, "IMAGE");
    std::int64_t Size = 0;
    EXPECT_TRUE(Viewer->LoadContent(*Part, Size));
    return Viewer;
  }
  TPictureViewBox *Box(TMsgGraphicViewer &V) { return dynamic_cast<TPictureViewBox *>(V.Box()); }

  TQtViewPanel Panel;
  TRecordingFrame Frame;
  std::unique_ptr<TAttach> Part;
};

std::string Encoded(const QImage &I, const char *Format) {
  QByteArray Bytes;
  QBuffer B(&Bytes);
  B.open(QIODevice::WriteOnly);
  EXPECT_TRUE(I.save(&B, Format));
  // The copy goes by length, so zero bytes in the encoded picture survive.
  return Bytes.toStdString();
}

}  // namespace

// A small picture sits centred in the box; copy puts it on the clipboard.
TEST(PictureViewBox, SmallPictureCentredAndCopied) {
  TShownPicture S;
  auto V = S.Show<TMsgBmpViewer>(images_test::ToBmp24(images_test::Pattern(100, 100)));
  TPictureViewBox *B = S.Box(*V);
  ASSERT_NE(B, nullptr);
  ASSERT_NE(B->ImageWidget(), nullptr);
  // (800 - 100) / 2 = 350 and (600 - 100) / 2 = 250.
  EXPECT_EQ(B->ImageWidget()->geometry(), QRect(350, 250, 100, 100));
  V->CopyToClipboard();
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(100, 100));
}

// The default mode fits a large picture into the box; no scroll bar is needed.
TEST(PictureViewBox, LargePictureFitted) {
  TShownPicture S;
  auto V = S.Show<TMsgPngViewer>(Encoded(QImage(1600, 900, QImage::Format_RGB32), "PNG"));
  TPictureViewBox *B = S.Box(*V);
  ASSERT_NE(B->ImageWidget(), nullptr);
  // Width needs a factor of 0.5 and height 0.67; the smaller one wins, giving 800 x 450.
  EXPECT_EQ(B->ImageWidget()->size(), QSize(800, 450));
  // The canvas is then 800 x 600, exactly the view, which leaves nothing to scroll.
  EXPECT_EQ(B->horizontalScrollBar()->maximum(), 0);
}

// Icons are read by Qt's image plug-ins.
TEST(PictureViewBox, IconsThroughTheImagePlugins) {
  TShownPicture S;
  QImage I(32, 32, QImage::Format_ARGB32);
  I.fill(QColor(10, 200, 30));
  auto V = S.Show<TMsgIconViewer>(Encoded(I, "ICO"));
  EXPECT_EQ(V->RealWidth, 32);
  // The mask drops alpha; 10, 200 and 30 are 0A, C8 and 1E in hex.
  EXPECT_EQ(V->Bitmap().Pixel(5, 5) & 0xFFFFFF, 0x0AC81Eu);
}

// The notice fills the box.
TEST(PictureViewBox, NoticeFillsTheBox) {
  TShownPicture S;
  // Four bytes with no picture after them. Show still expects LoadContent to return true, so a
  // damaged picture counts as loaded and is answered with the notice.
  auto V = S.Show<TMsgWMFViewer>("\xD7\xCD\xC6\x9A");
  auto *L = dynamic_cast<QLabel *>(S.Box(*V)->ImageWidget());
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->text(), QString("Image is damaged or has invalid format."));
  EXPECT_EQ(L->size(), S.Box(*V)->viewport()->size());
}
