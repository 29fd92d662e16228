// The address viewer offscreen over a real book: the people of a message in
// the box with the first one's card, a stranger's card from its own address,
// the photo handed to the page, the look-up half a second after the last key
// (on a fake clock), the card printed to a PDF file, and the
// window with a photo on a real display.

#include "addrbook/ui/address_viewer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QPrinter>
#include <iterator>
#include <sstream>
#include <QScreen>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_item.h"
#include "addrbook/contact_photos.h"
#include "addrbook/ui/book_test_support.h"
#include "foundation/canvas.h"
#include "foundation/ui/xvfb_test_support.h"
#include "render/ui/css_viewer_view.h"
#include "render/view/print_test_support.h"
#include "tests/support/peer_tool.h"
#include "addrbook/sample_contacts_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

class AddressViewerTest : public ::testing::Test {
protected:
  void SetUp() override {
    fBook = OpenBookFile(fData, fTemp.Path(), "Home", [](TAddressBook &B) {
      TAddressItem *ann = B.AddAddress(u"Ann Lee", u"ann@example.org");
      ann->SetIdxAttr(0, u"1 High Street\r\nFlat 2");
      ann->SetIdxAttr(1, u"Leeds");
      ann->SetIdxAttr(7, u"+44 113 000");
      ann->SetLargeValue(TAddressItem::lvPhoto, SamplePhotoJpeg());
      B.AddAddress(u"Bob Hill", u"bob@example.org");
    });
    fViewer = std::make_unique<TAddressViewer>(fData);
    fViewer->Clock = [this] { return fNow; };
  }
  std::string Html() const { return fViewer->CurrentHtml(); }
  // The pictures "pdfimages -list" names: the rows under its two heading lines.
  static int ImageRows(const std::string &List) {
    int lines = 0;
    for (char c : List) lines += c == '\n';
    return lines < 2 ? 0 : lines - 2;
  }

  TTempDir fTemp{"addr-viewer"};
  TBookTestStore fStore{fTemp.Path()};
  TAddrWindowData fData;
  TAddressBook *fBook = nullptr;
  std::unique_ptr<TAddressViewer> fViewer;
  std::uint64_t fNow = 1000;
};

TEST_F(AddressViewerTest, AMessageFromOneToTwoFillsThreeEntriesAndShowsTheFirst) {
  fViewer->SetData(nullptr, u"\"Bob Hill\" <bob@example.org>, ann@example.org, \"Cy\" <cy@example.org>");
  ASSERT_EQ(fViewer->cbAddr->count(), 3);
  EXPECT_EQ(fViewer->cbAddr->itemText(0).toStdString(), "Bob Hill <bob@example.org>");
  EXPECT_EQ(fViewer->cbAddr->itemText(1).toStdString(), "ann@example.org");
  EXPECT_EQ(fViewer->cbAddr->currentIndex(), 0);
  EXPECT_EQ(fViewer->Lookups(), 1);
  EXPECT_NE(Html().find("<H3>Bob Hill</H3>"), std::string::npos) << Html();
  EXPECT_FALSE(fViewer->ShowsPhoto());
}

TEST_F(AddressViewerTest, TheContactsPhotoStandsBesideItsCardAndAStrangerShowsItsOwnAddress) {
  fViewer->FindAddress(u"Ann <ANN@example.org>", false);
  EXPECT_TRUE(fViewer->ShowsPhoto());
  EXPECT_NE(Html().find("<IMG SRC=\"0.JPG\">"), std::string::npos) << Html();
  EXPECT_NE(Html().find("1 High Street<br>Flat 2<br>Leeds"), std::string::npos) << Html();
  // The page took the photo it asked for.
  EXPECT_NE(fViewer->HTML->Viewer().Picture(u"0.JPG"), nullptr);

  fViewer->FindAddress(u"Cy Stranger <cy@example.org>", false);
  EXPECT_FALSE(fViewer->ShowsPhoto());
  EXPECT_NE(Html().find("<TD COLSPAN=2><H3>Cy Stranger</H3>"), std::string::npos) << Html();
  EXPECT_NE(Html().find("cy@example.org"), std::string::npos);
  EXPECT_EQ(Html().find("Phone"), std::string::npos);
}

TEST_F(AddressViewerTest, ThreeQuickKeysGiveOneLookUpHalfASecondAfterTheLast) {
  fViewer->SetData(nullptr, u"bob@example.org");
  const int before = fViewer->Lookups();
  for (const char *typed : {"a", "an", "ann@example.org"}) {
    fViewer->cbAddr->setEditText(QString::fromLatin1(typed));
    fNow += 100;
  }
  // The last key came at 1200: nothing before 1700.
  fNow = 1699;
  fViewer->LookupTimer();
  EXPECT_EQ(fViewer->Lookups(), before);
  fNow = 1700;
  fViewer->LookupTimer();
  EXPECT_EQ(fViewer->Lookups(), before + 1);
  EXPECT_NE(Html().find("<H3>Ann Lee</H3>"), std::string::npos);
  fNow = 5000;
  fViewer->LookupTimer();
  EXPECT_EQ(fViewer->Lookups(), before + 1);
}

TEST_F(AddressViewerTest, PrintPutsTheShownCardOnPaper) {
  PELLAM_NEED_TOOL("pdftotext");
  const std::string pdf = fTemp / "card.pdf";
  fViewer->PreparePrinter = [&](QPrinter &P) {
    P.setOutputFormat(QPrinter::PdfFormat);
    P.setOutputFileName(QString::fromStdString(pdf));
  };
  // Nothing shown yet: nothing is printed.
  fViewer->Print();
  EXPECT_FALSE(std::filesystem::exists(pdf));

  fViewer->SetData(nullptr, u"\"Ann Lee\" <ann@example.org>, bob@example.org");
  ASSERT_TRUE(fViewer->ShowsPhoto());
  fViewer->Print();
  std::string text;
  ASSERT_TRUE(peer_tool::RunToolOk({"pdftotext", "-layout", pdf, "-"}, text)) << text;
  EXPECT_NE(text.find("Ann Lee"), std::string::npos) << text;
  EXPECT_NE(text.find("ann@example.org"), std::string::npos) << text;
  // The street's two lines stay two lines on paper.
  const std::size_t street = text.find("1 High Street");
  ASSERT_NE(street, std::string::npos) << text;
  EXPECT_NE(text.find("Flat 2", text.find('\n', street)), std::string::npos) << text;
  EXPECT_EQ(text.find("Bob Hill"), std::string::npos) << text;
  // The photo beside the name is on paper too, and only the photo.
  PELLAM_NEED_TOOL("pdfimages");
  std::string images;
  ASSERT_TRUE(peer_tool::RunToolOk({"pdfimages", "-list", pdf}, images)) << images;
  EXPECT_EQ(ImageRows(images), 1) << images;
  // At the size it has on the screen (96 dots an inch), not one dot of the
  // printer for each of its pixels.
  std::istringstream row(images.substr(images.rfind("\n", images.size() - 2) + 1));
  std::vector<std::string> columns{std::istream_iterator<std::string>(row), std::istream_iterator<std::string>()};
  ASSERT_GE(columns.size(), 13u) << images;
  EXPECT_LT(std::stoi(columns[12]), 200) << images;

  // A stranger's card has no photo to print.
  fViewer->SetData(nullptr, u"cy@example.org");
  ASSERT_FALSE(fViewer->ShowsPhoto());
  fViewer->Print();
  ASSERT_TRUE(peer_tool::RunToolOk({"pdfimages", "-list", pdf}, images)) << images;
  EXPECT_EQ(ImageRows(images), 0) << images;
}

TEST_F(AddressViewerTest, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  fViewer->setGeometry(0, 0, 420, 360);
  fViewer->show();
  fViewer->SetData(nullptr, u"\"Ann Lee\" <ann@example.org>, bob@example.org");
  PumpQtEvents(300);
  const QRect r = fViewer->frameGeometry();
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
  ASSERT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/address_viewer.png"), "PNG"));
}

TEST(AddressViewerScreenshot, TheCardWithAPhotoOnARealDisplay) {
  PELLAM_NEED_XVFB();
  TTempDir dir("address-viewer-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("AddressViewerTest.DISABLED_ShowAndGrab", dir.Path(), 640, 480));
  const QImage shot(QString::fromStdString(dir / "address_viewer.png"));
  ASSERT_FALSE(shot.isNull());
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/address_viewer.png"), "PNG");
  EXPECT_GT(SampledColours(shot), 4u);
}

}  // namespace
