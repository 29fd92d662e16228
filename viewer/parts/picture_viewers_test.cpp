/*
 * Runs the picture viewers against a scroll box that records what is done to it, in a frame whose
 * mode the test sets. Load makes a viewer, activates it in the frame's panel and loads the given
 * bytes as a part; Box() then tells what happened in the newest box. Several of the pictures are
 * built in memory, byte by byte. The log goes to a temporary folder, where the presence of its
 * file tells whether a failed decode was reported.
 */
#include "viewer/parts/picture_viewers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/report_except.h"
#include "render/images/bmp_reader.h"
#include "render/images/jpeg_glue.h"
#include "model/attachment_storage.h"
#include "platform/utf.h"
#include "render/images/images_test_support.h"
#include "tests/support/temp_dir.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

// A scroll box that keeps what the viewer does to it.
class TTestPictureBox : public TPictureViewControl {
public:
  bool Visible() const override { return fVisible; }
  void SetVisible(bool V) override { fVisible = V; }
  int ClientWidth() const override { return W; }
  int ClientHeight() const override { return H; }
  int HorzScrollPos() const override { return HPos; }
  void SetHorzScrollPos(int P) override { HPos = P; }
  int VertScrollPos() const override { return VPos; }
  void SetVertScrollPos(int P) override { VPos = P; }
  // Keeps the pointer and not the pixels, so Shown may be read only while the viewer still holds
  // that bitmap.
  void ShowPicture(const TBitmap32 *P) override {
    Shown = P;
    HasPicture = P != nullptr;
    Notice.clear();
  }
  void ShowNotice(const std::u16string &T) override { Notice = T; }
  void ClearImage() override {
    Shown = nullptr;
    HasPicture = false;
    Notice.clear();
  }
  void PlaceImage(int L, int T, int Wd, int Ht) override { Place = {L, T, Wd, Ht}; }
  void SetPopup(TViewPopup *P) override { Popup = P; }
  // Takes a copy, so the clipboard keeps its picture when the viewer moves on; the count lets a
  // test prove that nothing was copied.
  void CopyPicture(const TBitmap32 &P) override {
    Clipboard = P;
    ++Copies;
  }
  bool DecodePicture(const std::string &Data, const char *Format, TBitmap32 &Out) override {
    // The window side's icon reader: here a BMP stands in for the icon's picture.
    if (std::string(Format) != "ICO" || Data.compare(0, 4, std::string("\0\0\1\0", 4)) != 0) return false;
    TBmpError E;
    // The four marker bytes are cut off and the rest is read as a BMP, so a test icon is that
    // marker followed by a BMP file.
    return ReadBmpImage(Data.substr(4), Out, E);
  }
  void SetAnimationTimer(int Ms) override { TimerMs = Ms; }

  int W = 800, H = 600, HPos = 0, VPos = 0;
  // The viewer's picture, as the control draws it.
  const TBitmap32 *Shown = nullptr;
  TBitmap32 Clipboard;
  bool HasPicture = false;
  std::u16string Notice;
  TImagePlace Place;
  TViewPopup *Popup = nullptr;
  int Copies = 0, TimerMs = 0;

private:
  bool fVisible = false;
};

// The viewers find these abilities by dynamic_cast: the frame must be a TPictureViewerFrame to
// give the mode and popup, and its panel a TPictureControlHost, or no box is made.
class TPictureFrame : public TRecordingFrame, public TPictureViewerFrame {
public:
  TPictureFrame() { Panel = &PictureHost; }
  std::u16string PictureViewerFitImage() override { return Mode; }
  TViewPopup *PictureViewerPopup() override { return &PicturePopup; }

  struct THost : TViewControlHost, TPictureControlHost {
    std::unique_ptr<THtmlViewControl> MakeHtmlControl() override { return nullptr; }
    std::unique_ptr<TTextViewControl> MakeTextControl() override { return nullptr; }
    std::unique_ptr<TPictureViewControl> MakePictureControl() override {
      auto B = std::make_unique<TTestPictureBox>();
      // The viewer owns the box, so Last is valid only while that viewer lives, and it moves on
      // when another viewer makes its box.
      Last = B.get();
      return B;
    }
    TTestPictureBox *Last = nullptr;
  } PictureHost;
  std::u16string Mode = u"view";
  TViewPopup PicturePopup;
};

std::unique_ptr<TAttachRawStream> ImagePart(const std::string &Data, const char *Sub) {
  auto A = std::make_unique<TAttachRawStream>(new TMemoryStream(Data), true);
  A->SetAStr(8, "IMAGE");
  A->SetAStr(9, Sub);
  return A;
}

// A 1-bit BMP of Width x Height pixels: large pictures stay small data.
std::string MonoBmp(int Width, int Height) {
  // Rows are padded to whole 32-bit words: 4000 pixels take 125 words or 500 bytes, so 4000 x 3000
  // needs 1,500,000 bytes of pixels.
  const int Row = ((Width + 31) / 32) * 4;
  // The pixels start at byte 62, after the 14-byte file header, the 40-byte info header and two
  // palette entries of 4 bytes.
  const std::uint32_t Pixels = static_cast<std::uint32_t>(Row) * Height, Off = 14 + 40 + 8;
  std::string B;
  // Both write the low byte first, as BMP wants; U32 is two U16 calls, low half first.
  auto U16 = [&](std::uint32_t V) { B += static_cast<char>(V & 0xFF), B += static_cast<char>((V >> 8) & 0xFF); };
  auto U32 = [&](std::uint32_t V) { U16(V & 0xFFFF), U16(V >> 16); };
  B += "BM";
  // The comma operator runs its operands from left to right, so the fields land in file order.
  U32(Off + Pixels), U32(0), U32(Off);
  U32(40), U32(static_cast<std::uint32_t>(Width)), U32(static_cast<std::uint32_t>(Height)), U16(1), U16(1);
  U32(0), U32(Pixels), U32(2835), U32(2835), U32(2), U32(0);
  U32(0x00000000), U32(0x00FFFFFF);
  B.append(Pixels, '\x55');
  return B;
}

// A GIF of one pixel with two frames: red (the global table), then blue (a local table).
std::string TwoFrameGif() {
  std::string G = "GIF89a";
  // The lengths are spelled out because the data holds zero bytes, where a plain literal would be
  // cut short.
  G += std::string("\x01\x00\x01\x00\x80\x00\x00", 7) + std::string("\xFF\x00\x00\x00\x00\x00", 6);
  const std::string Gce("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);  // 100 ms
  G += Gce + std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
  G += Gce + std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x80", 10) + std::string("\x00\x00\xFF\x00\x00\x00", 6) +
       std::string("\x02\x02\x44\x01\x00", 5);
  G += ';';
  return G;
}

class PictureViewers : public ::testing::Test {
protected:
  void SetUp() override {
    // Set before a test loads anything, as Logged() looks for the file in the folder in force.
    SetExLogFolderForTest(Utf8ToUtf16(fDir.Path()));
  }
  void TearDown() override { SetExLogFolderForTest(u""); }
  bool Logged() const { return std::filesystem::exists(Utf16ToUtf8(GetExLogFileName())); }

  // Loads Data into a fresh viewer of type V in the frame.
  template <class V> std::unique_ptr<V> Load(const std::string &Data, const char *Sub) {
    auto Viewer = std::make_unique<V>(&Frame);
    Viewer->Activate(Frame.ViewPanel());
    // Kept for the whole test, because the viewer's CurAttach goes on pointing to the part after
    // the load.
    Parts.push_back(ImagePart(Data, Sub));
    std::int64_t Size = 0;
    EXPECT_TRUE(Viewer->LoadContent(*Parts.back(), Size));
    return Viewer;
  }
  // The box made last; a test that needs an earlier one must keep its own reference. Call it only
  // after a viewer has been activated.
  TTestPictureBox &Box() { return *Frame.PictureHost.Last; }

  TTempDir fDir;
  TPictureFrame Frame;
  std::vector<std::unique_ptr<TAttach>> Parts;
};

}  // namespace

// "view" shrinks a large picture into the box and centres a small one;
// "full" keeps the size and follows the scroll bars; "width" keeps the mode used last.
TEST_F(PictureViewers, FitCentreAndScroll) {
  auto Big = Load<TMsgBmpViewer>(MonoBmp(4000, 3000), "BMP");
  EXPECT_EQ(Big->RealWidth, 4000);
  EXPECT_EQ(Big->RealHeight, 3000);
  EXPECT_TRUE(Big->Scaled);
  const TImagePlace P = Big->ImagePlace();
  // Both ratios are 0.2, so the picture fills the box exactly and no margin is left.
  EXPECT_EQ(std::vector<int>({P.Left, P.Top, P.Width, P.Height}), std::vector<int>({0, 0, 800, 600}));
  EXPECT_EQ(Box().Place.Width, 800);
  EXPECT_EQ(Box().Popup, &Frame.PicturePopup);

  auto Small = Load<TMsgBmpViewer>(images_test::ToBmp24(images_test::Pattern(100, 100)), "BMP");
  const TImagePlace S = Small->ImagePlace();
  // The margins are (800 - 100) / 2 = 350 and (600 - 100) / 2 = 250.
  EXPECT_EQ(std::vector<int>({S.Left, S.Top, S.Width, S.Height}), std::vector<int>({350, 250, 100, 100}));

  // Loading a second viewer must leave the first one's part alone.
  EXPECT_EQ(Big->CurAttach, Parts.front().get());

  // The modes with a picture twice the view's size.
  Frame.Mode = u"full";
  auto Wide = Load<TMsgBmpViewer>(MonoBmp(1600, 1200), "BMP");
  TAttach &WidePart = *Parts.back();
  // Stays valid to the end of the test: Wide loads again below but is not activated again, so it
  // keeps this box.
  TTestPictureBox &B = Box();
  EXPECT_FALSE(Wide->Scaled);
  EXPECT_EQ(Wide->ImagePlace().Width, 1600);
  // The picture is larger than the box both ways, so these positions turn into negative offsets
  // once the resize places it again.
  B.HPos = 120, B.VPos = 45;
  B.OnResize();
  EXPECT_EQ(Wide->ImagePlace().Left, -120);
  EXPECT_EQ(Wide->ImagePlace().Top, -45);
  EXPECT_EQ(B.Place.Left, -120);

  std::int64_t Size = 0;
  // This mode leaves Scaled as it was, here false from the full-size load.
  Frame.Mode = u"width";
  ASSERT_TRUE(Wide->LoadContent(WidePart, Size));
  EXPECT_FALSE(Wide->Scaled);
  EXPECT_EQ(Wide->ImagePlace().Width, 1600);
  // This load only turns Scaled on; the next one, in the width mode, must keep it and halve 1600 x
  // 1200 to 800 x 600.
  Frame.Mode = u"view";
  ASSERT_TRUE(Wide->LoadContent(WidePart, Size));
  Frame.Mode = u"width";
  ASSERT_TRUE(Wide->LoadContent(WidePart, Size));
  EXPECT_TRUE(Wide->Scaled);
  EXPECT_EQ(Wide->ImagePlace().Width, 800);
  EXPECT_EQ(Wide->ImagePlace().Height, 600);
}

// Copy on a GIF gives the frame shown now; the animation moves it on.
TEST_F(PictureViewers, GifCopiesItsCurrentFrame) {
  auto V = Load<TMsgGIFViewer>(TwoFrameGif(), "GIF");
  ASSERT_NE(V->Gif(), nullptr);
  // Loading alone starts the timer, since the GIF has more than one frame.
  EXPECT_EQ(Box().TimerMs, 100);
  V->CopyToClipboard();
  ASSERT_EQ(Box().Copies, 1);
  // The mask drops the top byte, so only the colour is compared.
  EXPECT_EQ(Box().Clipboard.Pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  // Plays one timer tick by hand, which makes the blue frame the current one.
  Box().OnAnimate();
  V->CopyToClipboard();
  EXPECT_EQ(Box().Clipboard.Pixel(0, 0) & 0xFFFFFF, 0x0000FFu);
  ASSERT_NE(Box().Shown, nullptr);
  EXPECT_EQ(Box().Shown->Pixel(0, 0) & 0xFFFFFF, 0x0000FFu);
  V->ClearContent();
  // A timer left running would go on ticking for a picture that is gone.
  EXPECT_EQ(Box().TimerMs, 0);
}

// Unreadable pictures and metafiles show the notice; copy does nothing there.
TEST_F(PictureViewers, NoticeForUnreadableAndMetafiles) {
  auto Invalid = Load<TMsgInvalidImageViewer>("not a picture", "X-UNKNOWN");
  EXPECT_EQ(Box().Notice, u"Image is damaged or has invalid format.");
  // The notice counts as a successful load, so the part is current although nothing was decoded.
  EXPECT_EQ(Invalid->CurAttach, Parts.back().get());
  Invalid->CopyToClipboard();
  EXPECT_EQ(Box().Copies, 0);
  auto Wmf = Load<TMsgWMFViewer>(std::string("\xD7\xCD\xC6\x9A\0\0", 6), "WMF");
  EXPECT_EQ(Box().Notice, u"Image is damaged or has invalid format.");
  Wmf->CopyToClipboard();
  EXPECT_EQ(Box().Copies, 0);
  // LoadContent returns before LoadGraphic when it shows a notice, so there is no failure to log.
  EXPECT_FALSE(Logged());
}

// A JPEG the decoder rejects shows nothing and logs nothing; a damaged
// picture of the other readers is logged and shown empty; both tabs open.
TEST_F(PictureViewers, FailedDecodes) {
  auto Jpeg = Load<TMsgJpegViewer>("\xFF\xD8\xFF not really a JPEG", "JPEG");
  // Either no picture or an empty one will do here.
  EXPECT_FALSE(Box().HasPicture && !Box().Shown->Empty());
  EXPECT_TRUE(Jpeg->Bitmap().Empty());
  Jpeg->CopyToClipboard();
  EXPECT_EQ(Box().Copies, 0);
  // Must come before the PNG is loaded, as that failure does write the log.
  EXPECT_FALSE(Logged());

  auto Png = Load<TMsgPngViewer>(std::string("\x89PNG\r\n\x1A\n damaged", 17), "PNG");
  EXPECT_TRUE(Png->Bitmap().Empty());
  // This reader raised, so LoadContent never reached the line that sets CurAttach, and the size
  // stayed 0.
  EXPECT_EQ(Png->CurAttach, nullptr);
  EXPECT_EQ(Png->ImagePlace().Width, 0);
  EXPECT_TRUE(Logged());
}

// Each reader shows its picture at its own size, and copy gives the picture.
TEST_F(PictureViewers, DecodersShowTheirPictures) {
  const TBitmap32 Pic = images_test::Pattern(40, 30);
  const std::string Bmp = images_test::ToBmp24(Pic);
  TMemoryStream BmpStream(Bmp), Jpg;
  // Made from the same BMP, so all three cases can be compared with one source picture.
  ASSERT_TRUE(EncodeBmpToJpeg(BmpStream, Jpg));
  struct TCase {
    const char *Name;
    std::function<std::unique_ptr<TMsgBasicImageViewer>()> Make;
  } Cases[] = {
      {"bmp", [&] { return std::unique_ptr<TMsgBasicImageViewer>(Load<TMsgBmpViewer>(Bmp, "BMP")); }},
      {"ico", [&] { return std::unique_ptr<TMsgBasicImageViewer>(Load<TMsgIconViewer>(std::string("\0\0\1\0", 4) + Bmp, "ICON")); }},
      {"jpeg", [&] { return std::unique_ptr<TMsgBasicImageViewer>(Load<TMsgJpegViewer>(Jpg.DataString(), "JPEG")); }},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Made inside the loop, so Box() below is the box of the case being checked.
    auto V = C.Make();
    EXPECT_EQ(V->RealWidth, 40);
    EXPECT_EQ(V->RealHeight, 30);
    // (800 - 40) / 2 = 380.
    EXPECT_EQ(V->ImagePlace().Left, 380);
    V->CopyToClipboard();
    EXPECT_EQ(Box().Clipboard.Width(), 40);
    // JPEG is lossy, so the copy has to be close to the source and not equal to it pixel by pixel.
    EXPECT_GT(images_test::Psnr(Box().Clipboard, Pic), 30.0);
  }
  EXPECT_FALSE(Logged());
}
