/*
 * Exercises the HTML editor through its embedded-driver interface: registration, pictures saved as
 * links, the paste rule, the Tab option, viewer profiles, assignment and formatting properties.
 * The fixture creates a driver of the kind "html", runs AfterCreate and keeps a second, typed
 * pointer to the same object, so a test can drive the public interface and then look at the rich
 * document behind it. Tests put text or pictures in, run a command or a save, and compare what
 * comes back. Tests that need the configuration database or another working directory make their
 * own host and driver. The paste test goes through the application's clipboard, which is shared by
 * the whole process.
 */
#include "composer/ui/html_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPixmap>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QWidget>

#include <cstdlib>
#include <unistd.h>

#include "composer/ui/html_editor.h"
#include "config/config_db_items.h"
#include "config/config_items_test_support.h"
#include "config/pref_viewer_pages.h"
#include "model/template_makers.h"
#include "templates/ui/tpl_previewer.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "uidef/model/ident_cache.h"

namespace {

namespace ED = EditDrv;

// Encodes a small picture of one colour in memory. Equal colours give equal bytes, which lets a
// test insert two pictures that are the same in content. PNG loses nothing, so a colour shift seen
// later comes from the JPEG step of the save.
std::string PngBytes(QRgb Colour) {
  QImage img(4, 3, QImage::Format_RGB32);
  img.fill(Colour);
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return b.toStdString();
}

class HtmlDriverTest : public ::testing::Test {
protected:
  // A failed ASSERT here keeps the test body from running, so the bodies use driver and html
  // without null checks.
  void SetUp() override {
    driver = CreateEditDriver(u"html", &host, &host, nullptr);
    ASSERT_NE(driver, nullptr);
    driver->AfterCreate();
    html = dynamic_cast<ED::THTMLEditCtl *>(driver.get());
    ASSERT_NE(html, nullptr);
  }
  // With OnlyImgLink set, a save can also write picture files, so calling this is more than
  // reading the document.
  std::string Saved() {
    TMemoryStream s;
    driver->SaveAsHTML(s);
    return s.DataString();
  }
  // Sends the press straight to the editor widget and returns after it was handled, so no focus or
  // visible window is needed. Text is what the key would type.
  void Key(int K, const QString &Text) {
    QKeyEvent press(QEvent::KeyPress, K, Qt::NoModifier, Text);
    QApplication::sendEvent(html->Core().Editor(), &press);
  }
  // Declared before the driver and so destroyed after it: the editor's widget is a child of this
  // one and must not go first.
  QWidget host;
  std::unique_ptr<TEditDriver> driver;
  // The same object as driver, seen as the HTML control; it owns nothing and is valid as long as
  // driver is.
  ED::THTMLEditCtl *html = nullptr;
};

TEST_F(HtmlDriverTest, IsTheRegisteredHtmlDriver) {
  EXPECT_EQ(driver->EditorID(), HtmlDriverIndex());
  const TEditRegister &r = EditDriverRegistry()[HtmlDriverIndex()];
  EXPECT_EQ(r.name, "html");
  EXPECT_EQ(r.EdType, ";html;");
  EXPECT_EQ(r.CEdType, "html");
  const std::vector<std::uint32_t> menu = driver->GetMenuItems();
  // 29 entries: the last command is at index 27, and index 28 holds the closing zero.
  ASSERT_EQ(menu.size(), 29u);
  EXPECT_EQ(menu.front(), UIIdentOf(u"TextStyle"));
  EXPECT_EQ(menu[27], UIIdentOf(u"meHtmlTableProp"));
  EXPECT_EQ(menu.back(), 0u);
  EXPECT_EQ(driver->GetStatusItems(), (std::vector<std::uint32_t>{6}));
  // The bit mask names redo alone, while SupportFeature below says yes to five features. The two
  // calls answer differently, so both are checked.
  EXPECT_EQ(driver->SupportedFeatures(), ED::FeatureBit(ED::sfRedo));
  for (int f : {ED::sfFont, ED::sfHTMLAlign, ED::sfHTMLObjects, ED::sfRedo, ED::sfImage})
    EXPECT_TRUE(driver->SupportFeature(f)) << f;
  // The casts give the list a single element type, int, because 16 is a plain number and not an
  // enumerator.
  for (int f : {int(ED::sfLoadHTML), int(ED::sfWrap), int(ED::sfPasteFormated), 16}) EXPECT_FALSE(driver->SupportFeature(f)) << f;
  EXPECT_EQ(driver->GetEditCtl()->parentWidget(), &host);
}

TEST_F(HtmlDriverTest, OnlyImgLinkSavesPicturesAsLinksToFiles) {
  TTempDir dir("htmldrv");
  const std::u16string file = Utf8ToUtf16(dir.Path() + "/red.png");
  {
    QFile f(QString::fromStdU16String(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const std::string png = PngBytes(qRgb(255, 0, 0));
    f.write(png.data(), static_cast<qint64>(png.size()));
  }
  const std::u16string pictures = Utf8ToUtf16(dir.Path() + "/work/pictures");
  // Keeps the written pictures inside the test's own directory. With an empty PictureFolder they
  // would go to "pictures" below the current directory.
  html->Core().Options.PictureFolder = pictures;
  driver->OnlyImgLink = true;
  driver->InsertPictureF(file);
  // Two pictures without a file, equal in their bytes, and a third one.
  html->Core().InsertPictureBytes(PngBytes(qRgb(0, 0, 255)), u"");
  html->Core().InsertPictureBytes(PngBytes(qRgb(0, 0, 255)), u"");
  const std::string h = Saved();
  EXPECT_NE(h.find("src=\"" + Utf16ToUtf8(file) + "\""), std::string::npos) << h;
  const QStringList written = QDir(QString::fromStdU16String(pictures)).entryList(QDir::Files);
  // Three pictures, one written file: the red one links to the file it came from, and the two blue
  // ones encode to the same JPEG bytes and share one file.
  ASSERT_EQ(written.size(), 1) << h;
  const std::string path = Utf16ToUtf8(pictures) + "/" + written.front().toStdString();
  std::size_t uses = 0;
  // Counts how often the written file is named in the HTML. Each blue picture must point to it,
  // which makes 2.
  for (std::size_t at = h.find(path); at != std::string::npos; at = h.find(path, at + 1)) ++uses;
  EXPECT_EQ(uses, 2u) << h << "\nPATH " << path;
  // A second save links to the same file again.
  EXPECT_NE(Saved().find(path), std::string::npos);
  EXPECT_EQ(QDir(QString::fromStdU16String(pictures)).entryList(QDir::Files).size(), 1);
  // The template makers take both files when the working directory is a root.
  EXPECT_FALSE(ResolveTemplateImageFile(Utf8ToUtf16(path), {Utf8ToUtf16(dir.Path() + "/work")}).empty());
  EXPECT_FALSE(ResolveTemplateImageFile(file, {Utf8ToUtf16(dir.Path())}).empty());
  // Without OnlyImgLink no file is named.
  driver->OnlyImgLink = false;
  EXPECT_EQ(Saved().find(path), std::string::npos);
}

// The template saved by one run of the program shows its pictures in the
// template previewer of the next: a picture from a file and one written into
// the working directory's pictures folder.
TEST(HtmlDriverPictures, TheTemplatePreviewerShowsBothPicturesAfterARestart) {
  TTempDir dir("htmlrestart");
  char *was = getcwd(nullptr, 0);
  ASSERT_NE(was, nullptr);
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  // Goes back to the old directory on each way out, also after a failed ASSERT, which returns from
  // the test body. It frees the buffer that getcwd allocated. Being declared after dir, it runs
  // first, so the process has left the directory before dir is destroyed.
  struct TBack {
    char *Dir;
    ~TBack() {
      if (chdir(Dir) != 0) ADD_FAILURE() << "cannot return to " << Dir;
      std::free(Dir);
    }
  } back{was};
  const std::u16string file = Utf8ToUtf16(dir.Path() + "/red.png");
  {
    QFile f(QString::fromStdU16String(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const std::string png = PngBytes(qRgb(255, 0, 0));
    f.write(png.data(), static_cast<qint64>(png.size()));
  }
  std::u16string saved;
  {
    // The first run: the template frame's driver as the program sets it up.
    QWidget host;
    auto driver = CreateEditDriver(u"html", &host, &host, nullptr);
    driver->AfterCreate();
    // PictureFolder stays empty here, so the save falls back to "pictures" below the working
    // directory, which is the temporary one by now.
    driver->OnlyImgLink = true;
    auto *html = dynamic_cast<ED::THTMLEditCtl *>(driver.get());
    ASSERT_NE(html, nullptr);
    driver->SetTextW(u"two pictures ", false);
    // SetTextW leaves the caret at the start; without this move the pictures would stand before
    // the words.
    html->Core().Editor()->moveCursor(QTextCursor::End);
    driver->InsertPictureF(file);
    html->Core().InsertPictureBytes(PngBytes(qRgb(0, 0, 255)), u"");
    saved = driver->SaveHTMLstr();
  }
  const QStringList written = QDir(QString::fromStdString(dir.Path() + "/pictures")).entryList(QDir::Files);
  ASSERT_EQ(written.size(), 1) << Utf16ToUtf8(saved);
  const QString jpeg = QString::fromStdString(dir.Path() + "/pictures/") + written.front();

  // The next run has only the saved text.
  TTemplatePreviewer preview;
  preview.SetTemplate(saved);
  ASSERT_NE(preview.eHtmlText, nullptr);
  ASSERT_FALSE(preview.eHtmlText->isHidden()) << Utf16ToUtf8(saved);
  struct Case {
    const char *Label;
    QString Src;
    QRgb Colour;
  } cases[] = {{"the inserted file", QString::fromStdU16String(file), qRgb(255, 0, 0)},
               {"the picture without a file", jpeg, qRgb(0, 0, 255)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_NE(saved.find(c.Src.toStdU16String()), std::u16string::npos) << Utf16ToUtf8(saved);
    // The view asks the previewer for its pictures, which finds both again.
    ASSERT_TRUE(preview.eHtmlText->OnPicture);
    const QImage shown = QImage::fromData(preview.eHtmlText->OnPicture(c.Src));
    ASSERT_FALSE(shown.isNull()) << c.Src.toStdString() << "\n" << Utf16ToUtf8(saved);
    // JPEG keeps the colour only nearly.
    const QColor got = shown.pixelColor(1, 1), want(c.Colour);
    // The differences of the three channels are added up: red read back as 254, 0, 0 gives 1 and
    // passes, while a mix-up of the two pictures gives about 510 and fails.
    EXPECT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                  std::abs(got.blue() - want.blue()),
              30);
  }
}

TEST(HtmlDriverDefaultFont, ATenPointFontRemovesTheNineAndTenPointDeclarations) {
  const std::string head =
      "<html><head>\n<style>\nbody, table /* Normal text */\n{\n font-size: 10pt;\n}\np\n{\n font-size: 9pt;\n"
      " font-size: 10pt;\n font-family: 'arial';\n color: red;\n}\n</style>\n</head>\n<body>x</body></html>";
  // The style sheet says 'arial' and the call says Arial, so the font name has to match without
  // regard to case. The colour line in the same rule must survive.
  const std::string out = RemoveDefaultFont(head, u"Arial", 10);
  EXPECT_EQ(out.find("font-size"), std::string::npos) << out;
  EXPECT_EQ(out.find("font-family"), std::string::npos) << out;
  EXPECT_EQ(out.find("Normal text"), std::string::npos) << out;
  EXPECT_NE(out.find(" color: red;"), std::string::npos) << out;
  // A 12-point font leaves the 9- and 10-point lines.
  EXPECT_NE(RemoveDefaultFont(head, u"Arial", 12).find(" font-size: 9pt;"), std::string::npos);
  // Without a head line nothing changes.
  const std::string noHead = "a\n font-size: 10pt;\nb";
  EXPECT_EQ(RemoveDefaultFont(noHead, u"Arial", 10), noHead);
}

TEST_F(HtmlDriverTest, PastingABitmapDoesNothingAndHtmlReplacesTheClipboard) {
  driver->SetTextW(u"start", false);
  // The clipboard takes ownership of the data set on it, so neither of the two objects is deleted
  // in this test.
  auto *picture = new QMimeData;
  picture->setImageData(QImage(5, 5, QImage::Format_RGB32));
  QApplication::clipboard()->setMimeData(picture);
  driver->ProcessCommand(ED::ecmPaste);
  EXPECT_EQ(driver->GetTextW(false), u"start");
  // The picture store must stay empty too: a refused bitmap leaves no entry that a later save
  // could pick up.
  EXPECT_EQ(html->Core().Known.Count(), 0);

  auto *mime = new QMimeData;
  mime->setHtml(QStringLiteral("<html><body><p>pasted <b>bold</b></p><script>x()</script></body></html>"));
  QApplication::clipboard()->setMimeData(mime);
  driver->ProcessCommand(ED::ecmPaste);
  EXPECT_NE(driver->GetTextW(false).find(u"pasted bold"), std::u16string::npos);
  // Asked for anew, because the paste put its own data on the clipboard and mime was deleted with
  // the old content.
  const QMimeData *now = QApplication::clipboard()->mimeData();
  ASSERT_NE(now, nullptr);
  // The clipboard holds our writer's document now, not the pasted source.
  EXPECT_TRUE(now->html().contains(QStringLiteral("<b>bold</b>")));
  EXPECT_FALSE(now->html().contains(QStringLiteral("script")));
  EXPECT_TRUE(now->text().contains(QStringLiteral("pasted bold")));
}

TEST_F(HtmlDriverTest, WantTabDecidesWhetherTabInsertsATab) {
  driver->SetTextW(u"ab", false);
  EXPECT_EQ(driver->GetParameter(ED::ecpWantTab), 0);
  Key(Qt::Key_Tab, QStringLiteral("\t"));
  EXPECT_EQ(driver->GetTextW(false), u"ab");
  // The call returns false although the value changes, as the next line shows; the result is no
  // sign of failure here.
  EXPECT_FALSE(driver->SetParameter(ED::ecpWantTab, 1));
  EXPECT_EQ(driver->GetParameter(ED::ecpWantTab), 1);
  Key(Qt::Key_Tab, QStringLiteral("\t"));
  // The tab lands before the text because SetTextW put the caret at position 0 and the first press
  // inserted nothing.
  EXPECT_EQ(driver->GetTextW(false), u"\tab");
  driver->SetParameter(ED::ecpWantTab, 0);
  Key(Qt::Key_Tab, QStringLiteral("\t"));
  EXPECT_EQ(driver->GetTextW(false), u"\tab");
}

TEST_F(HtmlDriverTest, ProfileChangeReloadsOnlyForAnotherProfile) {
  driver->SetDefProfile(7);
  driver->SetTextW(u"words", false);
  driver->InsertTextW(u"more ");
  // The undo stack serves as the sign of a reload: SetTextW empties it, InsertTextW adds a step,
  // and a reload empties it again. It must survive the same profile and be gone after another one.
  ASSERT_EQ(driver->GetParameter(ED::ecpCanUndo), 1);
  html->ProfileChanged(7);
  EXPECT_EQ(driver->GetParameter(ED::ecpCanUndo), 1);
  html->ProfileChanged(8);
  EXPECT_EQ(driver->DefProfile, 8u);
  EXPECT_EQ(driver->GetParameter(ED::ecpCanUndo), 0);
  EXPECT_EQ(driver->GetTextW(false), u"more words");
  // A profile the configuration does not know is ignored.
  driver->SetParameter(ED::ecpViewerProfile, 12345);
  EXPECT_EQ(driver->DefProfile, 8u);
}

// Builds on the configuration fixture instead of HtmlDriverTest, so its test creates host and
// driver itself.
class HtmlDriverProfileTest : public ConfigItemsTest {};

TEST_F(HtmlDriverProfileTest, AnotherProfileReloadsWithItsFonts) {
  TConfigDB *db = GetConfigDB();
  auto stored = std::make_unique<TMsgViewerProfile>();
  stored->SetNameW(u"Fixed");
  TMsgViewerSettings v = BuiltInViewerSettings();
  v.Fonts[0].Name = u"Courier New";
  v.Fonts[0].Size = 14;
  stored->SetViewSettings(v);
  db->UpdateItem(stored.get());
  TMsgViewerProfile *p = db->GetViewerProfileByDword(stored->StoredID);
  ASSERT_NE(p, nullptr);
  QWidget host;
  auto driver = CreateEditDriver(u"html", &host, &host, nullptr);
  auto *html = dynamic_cast<ED::THTMLEditCtl *>(driver.get());
  driver->SetTextW(u"some words", false);
  driver->SetParameter(ED::ecpViewerProfile, static_cast<int>(p->StoredID));
  EXPECT_EQ(driver->DefProfile, p->StoredID);
  // Style 0 is the normal text's and is rebuilt from Fonts[0] when the content is reloaded, so
  // both name and size must follow the profile.
  EXPECT_EQ(html->Core().Doc().TextStyles[0].FontName, QStringLiteral("Courier New"));
  EXPECT_EQ(html->Core().Doc().TextStyles[0].Size, 14);
  EXPECT_EQ(driver->GetTextW(false), u"some words");
}

TEST_F(HtmlDriverTest, AssignBetweenHtmlDriversKeepsTextAndPictures) {
  driver->SetTextW(u"text", false);
  // Puts the caret behind the four letters. The picture then takes one character, U+FFFC, at
  // position 4, and the caret ends at 5, which the copy must repeat.
  driver->SetCarretPos(4);
  html->Core().InsertPictureBytes(PngBytes(qRgb(0, 255, 0)), u"green.png");
  auto other = CreateEditDriver(u"html", &host, &host, nullptr);
  other->Assign(*driver);
  auto *o = dynamic_cast<ED::THTMLEditCtl *>(other.get());
  EXPECT_EQ(other->GetTextW(false), u"text\uFFFC");
  EXPECT_EQ(other->GetCarretPos(), 5);
  EXPECT_EQ(o->Core().Known.Count(), 1);
}

TEST_F(HtmlDriverTest, PropertiesRunTheirCommands) {
  driver->SetTextW(u"word", false);
  html->Core().Editor()->selectAll();
  driver->PropertyValueChanged(UIIdentOf(u"Bold"), 0);
  EXPECT_NE(Saved().find("<b>word</b>"), std::string::npos) << Saved();
  driver->PropertyValueChanged(UIIdentOf(u"aligncenter"), 0);
  EXPECT_EQ(html->Core().Editor()->alignment(), Qt::AlignHCenter);
  // The alignment command is one for all four directions and reads LastProp to tell them apart, so
  // the property has to be stored before the command runs.
  EXPECT_EQ(html->LastProp, UIIdentOf(u"aligncenter"));
  driver->PropertyValueChanged(UIIdentOf(u"InsertTable"), 0);
  EXPECT_TRUE(driver->IsInTable());
}

}  // namespace
