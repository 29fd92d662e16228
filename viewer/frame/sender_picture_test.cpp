/*
 * Checks which picture is chosen for a message and what size it gives the panel and the header
 * block. The fixture replaces the global address-book lookup, registers a smiley file and restores
 * the options afterwards. Each source has a picture of its own size, so a width or height tells
 * which one was used: 12 by 30 for Alice, 20 by 10 for Bob and 7 by 64 for the smiley.
 */
#include "viewer/frame/sender_picture.h"

#include <gtest/gtest.h>

#include <fstream>

#include "model/content_loader.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "platform/utf.h"
#include "render/images/images_test_support.h"
#include "tests/support/temp_dir.h"
#include "viewer/frame/header_block.h"
#include "viewer/parts/smileys.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

using images_test::Pattern;
using images_test::ToBmp24;

class SenderPicture : public ::testing::Test {
protected:
  void SetUp() override {
    SetMainThread();
    Saved = SenderPictureOptions();
    // Records each address asked for, so a test can tell whether the book was consulted. Alice's
    // first stream is no picture, which makes the provider move on to her second.
    AddressBookPhotos() = [this](const std::u16string &A) {
      Asked.push_back(A);
      std::vector<std::unique_ptr<TMemoryStream>> R;
      if (A.find(u"alice@example.org") != std::u16string::npos) {
        R.push_back(std::make_unique<TMemoryStream>(std::string("not a picture at all")));
        R.push_back(std::make_unique<TMemoryStream>(ToBmp24(Pattern(12, 30))));
      }
      if (A.find(u"bob@example.org") != std::u16string::npos)
        R.push_back(std::make_unique<TMemoryStream>(ToBmp24(Pattern(20, 10))));
      return R;
    };
    Smiley = Temp.Path() + "/rogue.bmp";
    std::ofstream(Smiley, std::ios::binary) << ToBmp24(Pattern(7, 64));
    // The program's one smiley list keeps a text's first picture: each test names its own.
    static int N = 0;
    Face = "alice-face-" + std::to_string(++N);
    SmileyList().Add(Utf8ToUtf16(Face), Utf8ToUtf16(Smiley), 1);
  }
  void TearDown() override {
    SenderPictureOptions() = Saved;
    // The fixture's lookup captures this, so it must be replaced before the fixture is destroyed.
    AddressBookPhotos() = [](const std::u16string &) { return std::vector<std::unique_ptr<TMemoryStream>>(); };
  }
  TSenderPictureOptions Saved;
  TTempDir Temp{"senderpic"};
  std::string Smiley, Face;
  std::string FromAlice() const {
    return "From: Alice <alice@example.org>\r\nTo: bob@example.org\r\nX-Rogue: " + Face +
           "\r\nSubject: hi\r\n\r\nbody\r\n";
  }
  std::vector<std::u16string> Asked;
  TVFSenderPicture Pic;
};


TEST_F(SenderPicture, AContactsPhotoShowsTheFirstThatDecodes) {
  SenderPictureOptions().PreferPhotoFromAddrBook = true;
  TParsedMessage M(FromAlice());
  Pic.FillImage(M.Msg.get());
  ASSERT_TRUE(Pic.PanelVisible());
  EXPECT_EQ(Pic.Image()->GetWidth(), 12);
  EXPECT_EQ(Pic.Image()->GetHeight(), 30);
  EXPECT_EQ(Pic.PanelWidth(60), 24);
  TBitmap32 B(12, 30);
  EXPECT_EQ(Pic.Image()->DrawAt(B, 0, 0), 0);
  // The alpha byte is set on both sides, so only the colours are compared.
  EXPECT_EQ(B.Pixel(3, 3) | 0xFF000000u, Pattern(12, 30).Pixel(3, 3) | 0xFF000000u);
}

TEST_F(SenderPicture, WithoutPreferringTheBookAnXRogueSmileyWins) {
  SenderPictureOptions().PreferPhotoFromAddrBook = false;
  TParsedMessage M(FromAlice());
  Pic.FillImage(M.Msg.get());
  ASSERT_TRUE(Pic.PanelVisible());
  EXPECT_EQ(Pic.Image()->GetHeight(), 64);
  EXPECT_TRUE(Asked.empty()) << "the header's picture came first";
}

// The message is the same as before and only the folder differs; its name is all that is set on
// it. The lookup then goes to the To address, and the width of 20 is Bob's.
TEST_F(SenderPicture, InSentTheFirstRecipientsPictureShows) {
  TMailFolder Sent;
  Sent.SetWStr(fldv::Name, u"Sent");
  TParsedMessage M(FromAlice(), &Sent);
  SenderPictureOptions().PreferPhotoFromAddrBook = true;
  EXPECT_EQ(TABPhotoProvider::PhotoAddress(M.Msg.get()), u"bob@example.org");
  Pic.FillImage(M.Msg.get());
  ASSERT_TRUE(Pic.PanelVisible());
  EXPECT_EQ(Pic.Image()->GetWidth(), 20);
}

// The smiley is the picture here, as the default order asks the headers first. ImageHeight reads
// the option on every call, so switching it needs no second FillImage.
TEST_F(SenderPicture, FitHeadersToImageRaisesTheHeaderBlock) {
  TParsedMessage M(FromAlice());
  Pic.FillImage(M.Msg.get());
  SenderPictureOptions().FitHeadersToImage = false;
  EXPECT_EQ(Pic.ImageHeight(40), 40);
  SenderPictureOptions().FitHeadersToImage = true;
  EXPECT_EQ(Pic.ImageHeight(40), 64);
  EXPECT_GE(THeaderBlock::WantedHeight(40, Pic.ImageHeight(40), true, false), 64);
}

// Both sources fail in their own way: the smiley's text still leads to a file, but the file now
// holds garbage, and the one contact photo has only four bytes. FillImage must then end without a
// picture instead of keeping a broken one.
TEST_F(SenderPicture, APictureThatDoesNotDecodeLeavesThePanelHidden) {
  std::ofstream(Smiley, std::ios::binary | std::ios::trunc) << "garbage, no picture";
  AddressBookPhotos() = [](const std::u16string &) {
    std::vector<std::unique_ptr<TMemoryStream>> R;
    R.push_back(std::make_unique<TMemoryStream>(std::string("BMxx")));
    return R;
  };
  TParsedMessage M(FromAlice());
  Pic.FillImage(M.Msg.get());
  EXPECT_FALSE(Pic.HasRogue());
  EXPECT_FALSE(Pic.PanelVisible());
  EXPECT_EQ(Pic.ImageHeight(40), 40);
}

}  // namespace
