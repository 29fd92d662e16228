// The frame's choice of the rich-text and picture viewers: each of these
// parts opens its tab in the viewer made for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "config/config_items_test_support.h"
#include "platform/utf.h"
#include "render/images/images_test_support.h"
#include "viewer/frame/frame_parts_test_support.h"
#include "viewer/frame/in_viewer.h"
#include "viewer/parts/picture_viewers.h"

namespace {

// A scroll box that only has a size.
class TSizedPictureBox : public TPictureViewControl {
public:
  bool Visible() const override { return fVisible; }
  void SetVisible(bool V) override { fVisible = V; }
  int ClientWidth() const override { return 800; }
  int ClientHeight() const override { return 600; }
  int HorzScrollPos() const override { return 0; }
  void SetHorzScrollPos(int) override {}
  int VertScrollPos() const override { return 0; }
  void SetVertScrollPos(int) override {}
  void ShowPicture(const TBitmap32 *) override {}
  void ShowNotice(const std::u16string &T) override { Notice = T; }
  void ClearImage() override { Notice.clear(); }
  void PlaceImage(int, int, int, int) override {}
  void SetPopup(TViewPopup *) override {}
  void CopyPicture(const TBitmap32 &) override {}
  void SetAnimationTimer(int) override {}
  std::u16string Notice;

private:
  bool fVisible = false;
};

// Lets one view panel serve both kinds of part: the test host supplies the general view controls,
// and this class adds the scroll box that the picture viewers ask for.
class TAllViewersHost : public TTestViewHost, public TPictureControlHost {
public:
  std::unique_ptr<TPictureViewControl> MakePictureControl() override { return std::make_unique<TSizedPictureBox>(); }
};

// Hands the frame a pointer to its own member as the view panel, so the host lives exactly as long
// as these controls.
class TAllViewersControls : public TRecordedFrameControls {
public:
  TViewParent *ViewPanel() override { return &All; }
  TAllViewersHost All;
};

// Three bytes become four characters of six bits each, and a short last group is filled with "=".
// The single byte "A" (0x41) gives V = 0x410000, the indexes 16 and 16, and so "QQ==".
std::string Base64Lines(const std::string &Data) {
  static const char kA[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out;
  for (std::size_t i = 0; i < Data.size(); i += 3) {
    // The casts matter where char is signed: a byte of 0x80 or more would otherwise be
    // sign-extended, and its high bits would overwrite those of the bytes before it.
    std::uint32_t V = static_cast<std::uint8_t>(Data[i]) << 16;
    if (i + 1 < Data.size()) V |= static_cast<std::uint8_t>(Data[i + 1]) << 8;
    if (i + 2 < Data.size()) V |= static_cast<std::uint8_t>(Data[i + 2]);
    Out += kA[(V >> 18) & 63];
    Out += kA[(V >> 12) & 63];
    Out += i + 1 < Data.size() ? kA[(V >> 6) & 63] : '=';
    Out += i + 2 < Data.size() ? kA[V & 63] : '=';
    // A full line is 76 characters and its break adds 2, so the size modulo 78 is 76 at the end of
    // each line: at 76, then at 154.
    if (Out.size() % 78 == 76) Out += "\r\n";
  }
  return Out;
}

class OtherViewers : public ConfigItemsTest {
protected:
  void SetUp() override {
    ConfigItemsTest::SetUp();
    SetMainThread();
    Frame = std::make_unique<TMsgViewFrame>(Controls);
    Frame->Setup(false, 0, nullptr);
  }
  void TearDown() override {
    // Frame is declared before Controls, so plain member destruction would end the controls first.
    // The reset destroys the frame while its controls and the base fixture's state still exist. It
    // runs after a failed ASSERT too.
    Frame.reset();
    ConfigItemsTest::TearDown();
  }
  std::unique_ptr<TMsgViewFrame> Frame;
  TAllViewersControls Controls;
  TParsedMessages Messages;
};

}  // namespace

TEST_F(OtherViewers, EachPartOpensInItsViewer) {
  const std::string Bmp = images_test::ToBmp24(images_test::Pattern(20, 10));
  // The six bytes of b.wmf are given with their length, because the constructor from a plain
  // literal would stop at the first zero byte and keep four. The c.png part carries text under a
  // picture type, which leads to the invalid-image viewer.
  std::string Src =
      "From: Alice <alice@example.org>\r\nSubject: kinds\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"K\"\r\n\r\n"
      "--K\r\nContent-Type: text/plain\r\n\r\nBody\r\n"
      "--K\r\nContent-Type: text/rtf\r\n\r\n{\\rtf1 Rich {\\b text}.}\r\n"
      "--K\r\nContent-Type: image/bmp; name=\"a.bmp\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      Base64Lines(Bmp) +
      "\r\n--K\r\nContent-Type: image/x-wmf; name=\"b.wmf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      Base64Lines(std::string("\xD7\xCD\xC6\x9A\0\0", 6)) +
      "\r\n--K\r\nContent-Type: image/png; name=\"c.png\"\r\n\r\nnot a picture\r\n"
      "--K\r\nContent-Type: message/rfc822\r\n\r\nFrom: c@example.org\r\nSubject: in\r\n\r\nInner\r\n"
      "--K--\r\n";
  Frame->LoadMessage(Messages.Load(Src));
  const struct {
    const char *Name;
    const char *Viewer;
  } Expected[] = {{"a.bmp", "TMsgBmpViewer"}, {"b.wmf", "TMsgWMFViewer"}, {"c.png", "TMsgInvalidImageViewer"}};
  std::vector<std::string> Seen;
  for (std::size_t i = 0; i < Frame->ViewableParts().size(); ++i) {
    Controls.Tabs().SetTabIndex(static_cast<int>(i));
    if (Frame->ViewableParts()[i].Part->GetAStr(8) == "MESSAGE") {
      // The panel here cannot make a nested frame: the attached message's tab is refused.
      EXPECT_NE(Frame->ActivePart(), static_cast<int>(i));
      continue;
    }
    // Fatal on purpose: if the tab was refused, CurrentViewer below would not be the viewer of
    // this part.
    ASSERT_EQ(Frame->ActivePart(), static_cast<int>(i)) << i;
    const std::string Name = Utf16ToUtf8(Frame->ViewableParts()[i].Part->GetFileNameW());
    Seen.push_back(Frame->CurrentViewer()->ClassName());
    // A part whose name matches no row is just recorded in Seen. The rich-text part has no file
    // name, so its viewer is checked by the search after the loop.
    for (const auto &E : Expected)
      if (Name == E.Name) {
        EXPECT_STREQ(Frame->CurrentViewer()->ClassName(), E.Viewer) << Name;
      }
  }
  // The loop alone would pass if a part were absent from the list, so each expected viewer must
  // also have been seen. Seen holds std::string, so the search compares text and not pointers.
  auto Has = [&](const char *V) { return std::find(Seen.begin(), Seen.end(), V) != Seen.end(); };
  EXPECT_TRUE(Has("TMsgRTFViewer"));
  EXPECT_TRUE(Has("TMsgBmpViewer"));
  EXPECT_TRUE(Has("TMsgWMFViewer"));
  EXPECT_TRUE(Has("TMsgInvalidImageViewer"));
}
