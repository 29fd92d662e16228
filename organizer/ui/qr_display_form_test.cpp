/*
 * Drives the QR window through its public requests and checks what the user would see: source
 * text, prefilled fields, check mark, size indicator and picture. The fixture records message
 * boxes in place of showing them and deletes the window after a test, so that the next one starts
 * with none open. Pictures are checked by saving them and having zbarimg read the payload back.
 * The last two tests work as a pair: one, disabled in ordinary runs, grabs the window from the
 * screen, and the other launches it by name and examines the grab.
 */
#include "organizer/ui/qr_display_form.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "addrbook/address_item.h"
#include "addrbook/book_vcard.h"
#include "dialogs/ui/vista_pro_bar.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/ui/xvfb_test_support.h"
#include "model/model_services.h"
#include "tests/support/peer_tool.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Utf8(const QString &S) { return S.toStdString(); }

// What zbarimg reads from a picture file ("" when it finds no code).
std::string Decode(const std::string &File) {
  // Starts at -1 so that a run which reports no exit code counts as "no code found".
  int exit = -1;
  // --raw drops the symbology prefix and -Sbinary leaves the bytes unconverted, so the result can
  // be compared with a payload directly.
  const std::string out = peer_tool::RunTool({"zbarimg", "--quiet", "--raw", "-Sbinary", File}, "", &exit);
  return exit == 0 ? out : std::string();
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test body itself. Checks placed before it still run on a machine without the tool.
#define NEED_ZBAR()                                                                  \
  do {                                                                               \
    if (!peer_tool::HaveTool("zbarimg")) GTEST_SKIP() << "zbarimg is not installed"; \
  } while (0)

class QrWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    fBoxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(fBoxes);
  }
  void TearDown() override {
    // Deleting nullptr does nothing, so tests that end without a window need no special case. A
    // window left open would keep its typed fields and spoil the prefill checks of the next test.
    delete QrDisplayForm();
    SetMessageBoxPresenter(nullptr);
  }
  // Call it after ASSERT_NE on QrDisplayForm(): ASSERT macros cannot be used in a function that
  // returns a value, so the check here reports a missing window but does not end the test.
  TQRDisplayForm &Form() {
    TQRDisplayForm *F = QrDisplayForm();
    EXPECT_NE(F, nullptr);
    return *F;
  }
  // The source text as Apply reads it, its lines ending in CR LF.
  std::u16string Source() {
    // toPlainText separates lines with a bare LF whatever was put in, so a payload of several
    // lines, such as a contact's card, would not compare equal without this step.
    return Form().QRDizezAdW->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdU16String();
  }
  // Shared with the presenter, so that a test can read the texts of the boxes that were requested.
  std::shared_ptr<TRecordingBoxes> fBoxes;
};

TEST_F(QrWindowTest, APhoneRequestOpensTheWindowWithOnlyThePlusAndTheDigits) {
  ShowQrPhone(u"+1 (234) 567-89");
  ASSERT_NE(QrDisplayForm(), nullptr);
  EXPECT_TRUE(Form().isVisible());
  EXPECT_EQ(Source(), u"TEL:+123456789");
  EXPECT_EQ(Form().QRPageControl->currentIndex(), 0) << "the code's page comes first";
  // The phone pages are prefilled with the trimmed number as given.
  EXPECT_EQ(Form().PhoneNumberText->text(), QStringLiteral("+1 (234) 567-89"));
  EXPECT_EQ(Form().pbQRMax->Position(), Form().DisplayQR()->getTypeNumber());
  // Only the Phone page's tab carries the check mark.
  for (int I = 0; I < Form().QRPageControl->count(); ++I)
    EXPECT_EQ(Form().QRPageControl->tabIcon(I).isNull(), Form().QRPageControl->tabText(I) != QStringLiteral("Phone"))
        << Utf8(Form().QRPageControl->tabText(I));
  EXPECT_TRUE(fBoxes->Texts.empty());
}

TEST_F(QrWindowTest, TheEmptyWindowShowsTheNoImagePictureWithTheIndicatorAtZero) {
  ShowQrWindow();
  ASSERT_NE(QrDisplayForm(), nullptr);
  const QImage &shown = Form().QRImage->Image();
  EXPECT_EQ(shown.size(), QSize(1000, 1000));
  // pixel() returns alpha in the top byte; the mask leaves only the colour. The point near the
  // corner lies on the background.
  EXPECT_EQ(shown.pixel(5, 5) & 0xFFFFFF, 0xEEEEEEu);
  // The words in their colour lie within their rectangle.
  bool lettered = false;
  // Smoothed letters blend into the background at their edges, so one pixel of the exact colour is
  // enough and the scan stops there.
  for (int y = 450; y < 550 && !lettered; ++y)
    for (int x = 320; x < 720 && !lettered; ++x) lettered = (shown.pixel(x, y) & 0xFFFFFF) == 0xA9C4E1u;
  EXPECT_TRUE(lettered);
  EXPECT_EQ(Form().pbQRMax->Position(), 0);
  EXPECT_EQ(Source(), u"");
}

// A request while the window is open replaces the code and the source text
// and leaves what the user typed into the pages alone; a request that made
// no window yet prefills them.
TEST_F(QrWindowTest, ASecondRequestKeepsTheTypedFieldsAndReplacesTheCodeAndSource) {
  ShowQrURL(u"  https://www.example.test/a?b=1  ");
  ASSERT_NE(QrDisplayForm(), nullptr);
  TQRDisplayForm *first = QrDisplayForm();
  EXPECT_EQ(Source(), u"https://www.example.test/a?b=1");
  EXPECT_EQ(Form().UrlText->text(), QStringLiteral("https://www.example.test/a?b=1"));
  EXPECT_EQ(Form().UrlText2->text(), QStringLiteral("https://www.example.test/a?b=1"));
  // Covers two cases: a field the first request left alone and, below, one that it had prefilled.
  Form().FreeText->setPlainText(QStringLiteral("typed by the user"));
  Form().UrlText->setText(QStringLiteral("https://typed.example.test/"));
  // A copy, because Image() returns a reference to the picture that the next request replaces.
  const QImage before = Form().QRImage->Image();

  ShowQrText(std::u16string(200, u'x'));
  EXPECT_EQ(QrDisplayForm(), first) << "one window";
  EXPECT_EQ(Source(), std::u16string(200, u'x'));
  EXPECT_EQ(Form().FreeText->toPlainText(), QStringLiteral("typed by the user"));
  EXPECT_EQ(Form().UrlText->text(), QStringLiteral("https://typed.example.test/"));
  EXPECT_NE(Form().QRImage->Image(), before);
  // Version 1 holds 17 bytes at level L, so 200 letters must have moved the code to a higher
  // version.
  EXPECT_GT(Form().DisplayQR()->getTypeNumber(), 1);
}

TEST_F(QrWindowTest, TheIndicatorGoesFromGreenAtVersionOneToRedAtForty) {
  // The cases fit red = 255 * Version / 40, rounded, with green as the rest up to 255: version 20
  // gives 127.5, hence 128 and 127.
  const struct {
    int Version;
    QColor Colour;
  } cases[] = {{1, QColor(6, 249, 0)}, {20, QColor(128, 127, 0)}, {40, QColor(255, 0, 0)}};
  for (const auto &c : cases) EXPECT_EQ(TQRDisplayForm::SizeColour(c.Version), c.Colour) << c.Version;
}

// A text one byte longer than version 40 holds makes no window and is
// reported with the encoder's text; with a window open it leaves the code.
TEST_F(QrWindowTest, ATextTooLongForAnyVersionIsReportedAndChangesNothing) {
  // Version 40 holds 2953 bytes at level L, and each "a" takes one.
  const std::u16string tooLong(2954, u'a');
  ShowQrText(tooLong);
  // Runs pending events first, so that a window or box made by a queued call would be noticed too.
  PumpQtEvents(50);
  EXPECT_EQ(QrDisplayForm(), nullptr);
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_EQ(fBoxes->Texts[0], GetLngString(3375));

  ShowQrText(u"kept");
  ShowQrText(tooLong);
  PumpQtEvents(50);
  ASSERT_NE(QrDisplayForm(), nullptr);
  EXPECT_EQ(Source(), u"kept");
  // The recorder still holds the first box, so 2 means one more for the second long text and none
  // for "kept".
  EXPECT_EQ(fBoxes->Texts.size(), 2u);
}

// Copy and Save As give a square picture that a reader decodes to the
// payload shown; Apply on the Wi-Fi page escapes the field separators.
TEST_F(QrWindowTest, CopySaveAsAndApplyGiveCodesThatDecodeToTheirPayloads) {
  NEED_ZBAR();
  TTempDir dir("qr-window");
  ShowQrURL(u"https://www.example.test/a?b=1");
  ASSERT_NE(QrDisplayForm(), nullptr);
  // The sides differ, so a square picture cannot come merely from the window's shape. The events
  // pumped next let the layout settle before the code's place is measured.
  Form().resize(520, 480);
  PumpQtEvents(50);

  const QImage square = Form().SquareImage();
  EXPECT_EQ(square.width(), square.height());
  const std::string png = dir / "QRCode.png", bmp = dir / "QRCode.bmp";
  ASSERT_TRUE(Form().SaveImage(QString::fromStdString(png)));
  ASSERT_TRUE(Form().SaveImage(QString::fromStdString(bmp)));
  EXPECT_EQ(Decode(png), "https://www.example.test/a?b=1");
  EXPECT_EQ(QImage(QString::fromStdString(bmp)).size(), square.size());

  Form().CopyToClipboard();
  const QImage copied = QGuiApplication::clipboard()->image();
  ASSERT_FALSE(copied.isNull());
  EXPECT_EQ(copied.width(), copied.height());
  // zbarimg reads files, so the clipboard's picture goes through one.
  const std::string clip = dir / "clipboard.png";
  ASSERT_TRUE(copied.save(QString::fromStdString(clip), "PNG"));
  EXPECT_EQ(Decode(clip), "https://www.example.test/a?b=1");

  // 13 is the Wi-Fi page. Apply works on the active page, so the page has to be chosen before it.
  Form().QRPageControl->setCurrentIndex(13);
  // isVisibleTo asks whether the button would show if the form did, which does not depend on the
  // state of the form on the screen.
  EXPECT_TRUE(Form().btnApply->isVisibleTo(&Form()));
  // ";" and ":" are separators in the Wi-Fi payload, so both values come through only if they are
  // escaped.
  Form().SsidWiFi->setText(QStringLiteral("a;b"));
  Form().PasswordWiFi->setText(QStringLiteral("p:1"));
  Form().Apply();
  // The test does not touch the network type; WPA is what the page offers at first.
  EXPECT_EQ(Source(), qr::WiFiPayload(u"a;b", u"p:1", u"WPA"));
  EXPECT_FALSE(Form().btnApply->isVisibleTo(&Form()));
  ASSERT_TRUE(Form().SaveImage(QString::fromStdString(png)));
  EXPECT_EQ(Decode(png), Utf8(QString::fromStdU16String(qr::WiFiPayload(u"a;b", u"p:1", u"WPA"))));
}

// The requests of the viewer, the editor and the main window reach the window
// through the model's organizer services, which the window's start-up fills.
TEST_F(QrWindowTest, TheModelsServicesReachTheWindow) {
  // Has to come before the calls through ModelOrganizerServices(), which reach the window by the
  // functions installed here.
  InstallQrWindow();
  ModelOrganizerServices().ShowQrForText(qtkEmail, u"a.b@example.test");
  ASSERT_NE(QrDisplayForm(), nullptr);
  EXPECT_EQ(Source(), u"EMAIL:a.b@example.test");
  QGuiApplication::clipboard()->setText(QStringLiteral("from the clipboard"));
  ModelOrganizerServices().ShowQrFromClipboard();
  EXPECT_EQ(Source(), u"from the clipboard");
  ModelOrganizerServices().ShowQrWindow();
  // The empty request also clears a window that is already showing a code.
  EXPECT_EQ(Form().pbQRMax->Position(), 0);
}

// A contact's request shows its 3.0 card, which decodes back to the same
// card, and prefills the pages with its names, phones, company and home page.
TEST_F(QrWindowTest, AContactShowsItsCardAndPrefillsThePages) {
  InstallQrWindow();
  TAddressItem c;
  c.SetOption(aioNoName, true);
  c.SetName(u"J\u00fcrgen Doe");
  c.SetIdxAttr(afield::FirstName, u"J\u00fcrgen");
  c.SetIdxAttr(afield::LastName, u"Doe");
  c.AddEmail(u"j@example.test");
  // Attributes 5 and 7 are expected back as the phones, joined by a comma and a space, 9 as the
  // organisation and 8 as the home page. The comma in 9 and the line break in 22 must survive the
  // card's escaping.
  c.SetIdxAttr(5, u"+49 1");
  c.SetIdxAttr(7, u"+49 2");
  c.SetIdxAttr(9, u"Acme, Inc.");
  c.SetIdxAttr(8, u"https://home.example.test/");
  c.SetIdxAttr(22, u"line one\r\nline two");
  // 3000 bytes exceed what the largest code can hold, so the card has to leave the photo out.
  c.SetLargeValue(TAddressItem::lvPhoto, std::string(3000, 'p'));
  const TQrContact q = QrContactOf(c);
  EXPECT_EQ(q.Phone, u"+49 1, +49 2");
  EXPECT_LE(q.VCard.size(), 1002u);
  EXPECT_EQ(q.VCard.find(u"PHOTO"), std::u16string::npos);
  ModelOrganizerServices().ShowQrForContact(q);
  ASSERT_NE(QrDisplayForm(), nullptr);
  EXPECT_EQ(Source(), q.VCard);
  EXPECT_EQ(Form().FirstName->text(), QString::fromStdU16String(u"J\u00fcrgen"));
  EXPECT_EQ(Form().LastName->text(), QStringLiteral("Doe"));
  EXPECT_EQ(Form().PhoneNumber3->text(), QStringLiteral("+49 1, +49 2"));
  EXPECT_EQ(Form().Organization->text(), QStringLiteral("Acme, Inc."));
  EXPECT_EQ(Form().Site2->text(), QStringLiteral("https://home.example.test/"));
  for (int I = 0; I < Form().QRPageControl->count(); ++I)
    EXPECT_EQ(Form().QRPageControl->tabIcon(I).isNull(), Form().QRPageControl->tabText(I) != QStringLiteral("vCard"));
  // Only the rest needs the tool; the checks of the window above run without it.
  NEED_ZBAR();
  TTempDir dir("qr-contact");
  const std::string png = dir / "contact.png";
  ASSERT_TRUE(Form().SaveImage(QString::fromStdString(png)));
  const std::string decoded = Decode(png);
  auto back = ReadVCards(decoded);
  // Fatal, because the lines below index the first card.
  ASSERT_EQ(back.size(), 1u) << decoded;
  EXPECT_EQ(back[0]->Name(), c.Name());
  EXPECT_EQ(back[0]->GetIdxAttr(22), c.GetIdxAttr(22));
  EXPECT_EQ(back[0]->GetIdxAttr(9), c.GetIdxAttr(9));
}

// Runs when asked for by name, with PELLAM_SHOT_DIR naming the output directory. It is outside the
// fixture, so it sets the recorder and deletes the window itself.
TEST(QrWindowScreenshotRun, DISABLED_ShowAndGrab) {
  ASSERT_NE(std::getenv("PELLAM_SHOT_DIR"), nullptr);
  const QDir out(QString::fromLocal8Bit(std::getenv("PELLAM_SHOT_DIR")));
  auto boxes = std::make_shared<TRecordingBoxes>();
  SetMessageBoxPresenter(boxes);
  ShowQrURL(u"https://www.example.test/a?b=1");
  ASSERT_NE(QrDisplayForm(), nullptr);
  QrDisplayForm()->setGeometry(40, 40, 520, 520);
  PumpQtEvents(600);
  // Grabs the whole screen and cuts out the window's frame, so the picture holds what was really
  // displayed and not a separate rendering of the widget.
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  EXPECT_TRUE(screen.copy(QrDisplayForm()->frameGeometry()).save(out.filePath("qr_window.png"), "PNG"));
  delete QrDisplayForm();
  SetMessageBoxPresenter(nullptr);
}

TEST(QrWindowScreenshot, TheWindowWithALinksCodeIsOnTheScreenAndDecodes) {
  PELLAM_NEED_XVFB();
  TTempDir dir("qr-window-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("QrWindowScreenshotRun.DISABLED_ShowAndGrab", dir.Path(), 800, 600));
  const std::string shot = dir / "qr_window.png";
  // A picture that could not be loaded has width 0, so this also catches a grab that was not
  // saved.
  EXPECT_GE(QImage(QString::fromStdString(shot)).width(), 450);
  // No skip here: without the tool the size check still counts.
  if (peer_tool::HaveTool("zbarimg")) {
    EXPECT_EQ(Decode(shot), "https://www.example.test/a?b=1");
  }
  if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT"))
    QImage(QString::fromStdString(shot)).save(QString::fromLocal8Bit(keep) + "-qr-window.png", "PNG");
}

}  // namespace
