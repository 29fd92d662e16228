// The document background dialog, and the editor's background command over it.

#include "composer/ui/html_doc_bk.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

#include "composer/ui/html_editor.h"

namespace {

// A plain filled image of a given size encodes to the same bytes on each call. The tiling test
// relies on that when it compares the bytes handed out with a second call.
std::string PngBytes(int W, int H) {
  QImage img(W, H, QImage::Format_RGB32);
  img.fill(Qt::yellow);
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return b.toStdString();
}

class TFakeHost : public TEditCtlHost {
public:
  std::u16string HeaderGridText() override { return u""; }
  TAbstractXLAT *ChosenCharset() override { return nullptr; }
  std::u16string NowText(bool) override { return u""; }
};

}  // namespace

// The incoming position is 10 and 20, yet ticking the box must show 50 and 50. GetData must then
// leave the stream null although the box is ticked, because there are no bytes to hand out.
TEST(HtmlBackgroundDialog, TickingTheBoxWithoutAPictureCentresAndGivesNoPicture) {
  THtmlBkSetup d;
  TBkgData in;
  in.imPositionX = 10;
  in.imPositionY = 20;
  d.SetData(nullptr, in);
  EXPECT_FALSE(d.cbUseImage->isChecked());
  EXPECT_TRUE(d.gbImage->isHidden());
  d.cbUseImage->click();
  EXPECT_FALSE(d.gbImage->isHidden());
  EXPECT_EQ(d.eHPos->value(), 50);
  EXPECT_EQ(d.eVPos->value(), 50);
  std::unique_ptr<TMemoryStream> s;
  TBkgData out;
  d.GetData(s, out);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(out.imPositionX, 50);
  EXPECT_EQ(out.imPositionY, 50);
}

// The two axes sit on either side of the limit: -101 disables the edit and shows 0, while -100 is
// still an ordinary value that stays editable.
TEST(HtmlBackgroundDialog, APositionBelowMinus100DisablesItsEdit) {
  THtmlBkSetup d;
  TBkgData in;
  in.imPositionX = -101;
  in.imPositionY = -100;
  d.SetData(std::make_unique<TMemoryStream>(PngBytes(4, 4)), in);
  EXPECT_FALSE(d.eHPos->isEnabled());
  EXPECT_EQ(d.eHPos->value(), 0);
  EXPECT_TRUE(d.eVPos->isEnabled());
  EXPECT_EQ(d.eVPos->value(), -100);
  EXPECT_TRUE(d.cbUseImage->isChecked());
  EXPECT_TRUE(d.HasPreview());
}

// List entry 0 appears with both styles and gives 0 for Fixed and 1 for Tiles, so the entry cannot
// be what sets imRepeat.
TEST(HtmlBackgroundDialog, TheStyleGroupAloneDecidesTheTiling) {
  struct TCase {
    int ListEntry;
    bool Fixed;
    int Want;
  } cases[] = {{1, true, 0}, {0, true, 0}, {0, false, 1}, {2, false, 1}};
  for (const TCase &t : cases) {
    // Each case needs its own dialog, since GetData gives the picture's bytes away.
    THtmlBkSetup d;
    TBkgData in;
    in.color = 0x123456;
    in.ImName = u"dir/bk.png";
    d.SetData(std::make_unique<TMemoryStream>(PngBytes(4, 4)), in);
    d.cbRepeat->setCurrentIndex(t.ListEntry);
    (t.Fixed ? d.rbFixed : d.rbTiles)->setChecked(true);
    std::unique_ptr<TMemoryStream> s;
    TBkgData out;
    d.GetData(s, out);
    EXPECT_EQ(out.imRepeat, t.Want);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->DataString(), PngBytes(4, 4));
    // The name went in as "dir/bk.png"; only its last part comes back.
    EXPECT_EQ(out.ImName, u"bk.png");
    EXPECT_EQ(out.color, 0x123456);
  }
  // Tiles shows for a tiled background, Fixed otherwise.
  THtmlBkSetup d;
  TBkgData in;
  in.imRepeat = 1;
  d.SetData(nullptr, in);
  EXPECT_TRUE(d.rbTiles->isChecked());
  // The same dialog is filled a second time, so the earlier Tiles choice must not survive.
  in.imRepeat = 0;
  d.SetData(nullptr, in);
  EXPECT_TRUE(d.rbFixed->isChecked());
}

// Failing to decode affects only the preview: the bytes stay in the dialog and come out unchanged.
TEST(HtmlBackgroundDialog, AnUnrecognisedFileShowsNoImageButHandsItsBytesOut) {
  THtmlBkSetup d;
  d.SetData(std::make_unique<TMemoryStream>(std::string("no picture at all")), TBkgData{});
  EXPECT_FALSE(d.HasPreview());
  EXPECT_EQ(d.pnImage->text(), QStringLiteral("(no image)"));
  std::unique_ptr<TMemoryStream> s;
  TBkgData out;
  d.GetData(s, out);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->DataString(), "no picture at all");
  // Clearing drops the picture.
  d.SetData(std::make_unique<TMemoryStream>(PngBytes(3, 3)), TBkgData{});
  d.bClearClick();
  EXPECT_EQ(d.ImageStream(), nullptr);
  EXPECT_EQ(d.pnImage->text(), QStringLiteral("(no image)"));
}

// The callback takes the place of the modal dialog. The host and the panel are declared before the
// editor, so they outlive it.
TEST(HtmlBackgroundDialog, TheEditorsBackgroundCommandTakesTheChosenPictureAndColour) {
  TFakeHost h;
  QWidget panel;
  THTMLEditCtl e{&h, &panel};
  e.SetTextW(u"text", false);
  TBkgData seen;
  std::string answer = PngBytes(8, 8);
  e.OnBackgroundDialog = [&](std::string &Bytes, TBkgData &D) {
    // The editor's proposal is copied before the answer overwrites it, which lets the checks below
    // see both directions of the exchange.
    seen = D;
    Bytes = answer;
    D.color = 0x00FF00;
    D.ImName = u"bk.png";
    D.imRepeat = 1;
    return true;
  };
  e.ProcessCommand(ecmSetDocBkg);
  EXPECT_EQ(seen.imPositionX, 50);
  EXPECT_EQ(seen.imPositionY, 50);
  EXPECT_FALSE(seen.imFixed);
  EXPECT_EQ(e.Doc().Background, 0x00FF00);
  EXPECT_EQ(e.Doc().BackgroundPicture, QStringLiteral("bk.png"));
  EXPECT_TRUE(e.Doc().BackgroundTiled);
  EXPECT_TRUE(e.GetTempModify());
  EXPECT_TRUE(e.IsModified());
  // Bytes that do not decode leave the picture; no bytes remove it.
  answer = "garbage";
  e.ProcessCommand(ecmSetDocBkg);
  // The name accepted in the first round is offered again in the second, so the dialog starts from
  // the document's current picture.
  EXPECT_EQ(seen.ImName, u"bk.png");
  EXPECT_EQ(e.Doc().BackgroundPicture, QStringLiteral("bk.png"));
  answer.clear();
  e.ProcessCommand(ecmSetDocBkg);
  EXPECT_TRUE(e.Doc().BackgroundPicture.isEmpty());
}
