// The display surface on Qt: a scene of boxes, borders, text runs, markers and
// a picture painted offscreen into the back buffer equals its reference
// image, scrolling moves the buffer's pixels to what a full repaint gives, the
// measurer answers QFontMetricsF's widths, and fontconfig's families fill the
// font-family list. Under Xvfb the window shows the same scene.

#include "render/ui/screen_view.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <cctype>
#include <cstdlib>
#include <fstream>

#include <fontconfig/fontconfig.h>

#include "foundation/ui/qt_test_main.h"
#include "foundation/ui/xvfb_test_support.h"
#include "platform/utf.h"
#include "render/paint/visual_objects.h"
#include "render/view/view_test_support.h"
#include "tests/support/temp_dir.h"

namespace render {
namespace {

class TSceneFormat : public TFormatObjBase {};

// A document of a bordered box with text, list markers, a picture and a long tail to scroll.
struct TScene {
  TScreenView view;
  TDtdScreen screen{&view};
  TSceneFormat fmt;
  std::u16string text = u"Pellam paints text runs";
  TTextStyleInfo style{nullptr, false}, bold{nullptr, false};
  std::string picture;

  TScene() {
    view.SetScreen(&screen);
    view.resize(240, 160);
    TDtdFontCreate req;
    req.FontName = u"DejaVu Sans";
    req.Height = 13;
    style.PDtdFont = screen.FontManager->CreateFontInderect(&req);
    style.color = 0x202020;
    req.weight = 700;
    req.Underline = true;
    req.LetSpacing = 1;
    bold.PDtdFont = screen.FontManager->CreateFontInderect(&req);
    bold.color = 0xA00000;
    bold.ColorBkg = 0xE0F0FF;
    TBitmap32 pic(16, 12);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) pic.Pixel(x, y) = (x + y) % 4 < 2 ? 0xFF2060C0u : 0x00000000u;
    screen.FOnImageRequest = [pic](TObject *, const std::u16string &, TStream *&Stream, std::u16string &, void *&,
                                   int, int) {
      // A 32-bit picture with transparent stripes, handed over as PNG data.
      QImage image = Bitmap32ToQImage(pic);
      QByteArray data;
      QBuffer buffer(&data);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "PNG");
      Stream = new TMemoryStream(data.toStdString());
    };
  }

  void Build() {
    TDtdBoxScreen &root = *screen.ScreenBox;
    root.ObjParent = &fmt;
    TBoxStyleInfo st(screen.Styles.get(), false);
    st.border = {3, 2, 3, 4};
    st.brderCol = {0x0000C0, 0x00C000, 0xC00000, 0x808080};
    st.BkData()->Color = 0xF4F4F4;
    auto *box = new TDtdBox(&fmt);
    box->BoxStyle = static_cast<TBoxStyleInfo *>(screen.Styles->AddStyle(&st));
    box->left = 8;
    box->top = 6;
    box->width = box->BoxWidth = 200;
    box->height = box->BoxHeight = 90;
    box->AddToBox(&root);
    auto run = [&](TTextStyleInfo *s, int b, int l, int x, int y) {
      auto *t = new TDtdText(&fmt);
      t->SetWideString(&text, b, l);
      t->TxtStyle = s;
      t->left = x;
      t->top = y;
      t->width = 190;
      t->height = 16;
      t->AddToBox(box);
      return t;
    };
    run(&style, 0, 6, 10, 8);
    TDtdText *sel = run(&bold, 7, 16, 10, 28);
    sel->AddSelect(0, 5, 1);
    sel->AddSelect(6, 9, 2);
    auto marker = [&](TDtdVObj *m, int x, int y) {
      m->left = x;
      m->top = y;
      m->width = m->height = 7;
      m->AddToBox(box);
    };
    marker(new TDtdArc(0x202020, 0x202020, 1), 12, 52);
    marker(new TDtdArc(0x202020, kTransparent, 1), 24, 52);
    marker(new TDtdSqure(0x202020, 0x202020), 36, 52);
    auto *img = new TDtdImage(&fmt, u"stripes.png");
    img->left = 60;
    img->top = 50;
    img->width = 32;
    img->height = 24;  // scaled twice
    img->AddToBox(box);
    img->grwidth();
    root.BoxChangeSize(root.width, 600, -1, -1);
  }
};

TEST(ScreenView, TheSceneMatchesItsReference) {
  TScene scene;
  scene.view.show();
  PumpQtEvents(50);
  scene.Build();
  ProcessMessages();  // the decoded picture reaches its users
  PumpQtEvents(50);
  const QImage image = scene.view.BackBufferImage().copy(0, 0, 220, 110);
  const QString reference = QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/render_screen_scene.png");
  if (std::getenv("PELLAM_WRITE_REFERENCE")) image.save(reference, "PNG");
  const QImage expected(reference);
  ASSERT_FALSE(expected.isNull()) << reference.toStdString();
  EXPECT_TRUE(ImagesMatch(image, expected.convertToFormat(QImage::Format_RGB32), 0));
  // What it holds: the top border, the box's background, the square marker and
  // the second highlight of the selected run.
  EXPECT_EQ(image.pixelColor(100, 7), QColor(0x00, 0xC0, 0x00));
  EXPECT_EQ(image.pixelColor(200, 90), QColor(0xF4, 0xF4, 0xF4));
  EXPECT_EQ(image.pixelColor(47, 61), QColor(0x20, 0x20, 0x20));
  EXPECT_EQ(image.pixelColor(150, 70), QColor(0xF4, 0xF4, 0xF4));
}

TEST(ScreenView, ScrollingMovesPixelsToWhatARepaintGives) {
  TScene scene;
  scene.view.show();
  PumpQtEvents(50);
  scene.Build();
  ProcessMessages();
  for (int step : {SB_LINEDOWN, SB_LINEDOWN, SB_PAGEDOWN, SB_LINEUP}) {
    scene.screen.WMVScroll(step, 0);
    const QImage scrolled = scene.view.BackBufferImage().copy();
    scene.screen.Repaint();
    EXPECT_TRUE(ImagesMatch(scrolled, scene.view.BackBufferImage(), 0)) << step;
  }
  EXPECT_EQ(scene.screen.ScreenBox->visTop, 10 + 10 + scene.screen.ScreenBox->height - 15 - 10);
}

TEST(ScreenView, MeasurerWidthsAreQFontMetricsFs) {
  TQtTextMeasurer m;
  for (int height : {10, 13, 20})
    for (int weight : {400, 700}) {
      TPixelFont f;
      f.Name = u"DejaVu Sans";
      f.Height = height;
      f.Weight = weight;
      const QFontMetricsF fm(PixelFontToQFont(f));
      for (const std::u16string text : {u"i", u"Message list", u"W\u00e4hrung \u20ac 10"})
        for (int n = 0; n <= static_cast<int>(text.size()); ++n)
          EXPECT_EQ(m.PrefixWidth(f, text.data(), n),
                    std::lround(fm.horizontalAdvance(QString::fromStdU16String(text.substr(0, n)))));
      const TPixelFontMetrics pm = m.PixelMetrics(f);
      EXPECT_EQ(pm.Ascent, std::lround(fm.ascent()));
      EXPECT_EQ(pm.SpaceWidth, std::lround(fm.horizontalAdvance(QChar(u' '))));
      EXPECT_EQ(QFontInfo(PixelFontToQFont(f)).family(), QStringLiteral("DejaVu Sans"));
    }
}

TEST(ScreenView, FontconfigFamiliesFillTheFamilyList) {
  const TInstalledFonts fonts = SystemFontFamilies();
  EXPECT_TRUE(fonts.Has("DejaVu Sans"));
  EXPECT_TRUE(fonts.Has("dejavu sans"));
  EXPECT_FALSE(fonts.ForGeneric("sans-serif").empty());
}

// The family fontconfig's best match for Family under Config has, lower-cased.
std::string DirectMatch(FcConfig *Config, const char *Family) {
  FcPattern *p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8 *>(Family));
  FcConfigSubstitute(Config, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  std::string out;
  if (FcPattern *match = FcFontMatch(Config, p, &result)) {
    FcChar8 *name = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) out = reinterpret_cast<const char *>(name);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(p);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The face of the run that starts with Word, lower-cased; empty when none.
std::string FaceOfWord(const TCssViewer &V, const std::u16string &Word) {
  for (const auto &R : V.FormatLines())
    for (const auto &P : R.Line->parts)
      if (P.FormatInline && P.FormatInline->TextStyle && P.FormatInline->TextStyle->PDtdFont &&
          P.FormatInline->GetTextW(P.partfirst, P.partcount).rfind(Word, 0) == 0) {
        std::string f = Utf16ToUtf8(P.FormatInline->TextStyle->PDtdFont->FontName);
        for (char &c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return f;
      }
  return {};
}

// Families the document names that are not installed get the face fontconfig
// matches for them, the default face and <font face> too. The configuration
// is the tests' own font set with two substitutes of its own, as a system's
// metric aliases give them.
TEST(ScreenView, FamiliesNotInstalledTakeTheFacesFontconfigMatches) {
  const char *base = std::getenv("FONTCONFIG_FILE");
  ASSERT_NE(base, nullptr);
  TTempDir dir("fc-substitutes");
  const std::string conf = dir.Path() + "/fonts.conf";
  {
    std::ofstream out(conf);
    out << "<?xml version=\"1.0\"?>\n<fontconfig>\n<include ignore_missing=\"no\">" << base << "</include>\n"
        << "<alias binding=\"same\"><family>Arial</family><accept><family>DejaVu Sans Mono</family></accept></alias>\n"
        << "<alias binding=\"same\"><family>Times New Roman</family><accept><family>DejaVu Sans</family></accept>"
           "</alias>\n</fontconfig>\n";
  }
  ASSERT_TRUE(FcInit());
  FcConfig *config = FcConfigCreate();
  ASSERT_TRUE(FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8 *>(conf.c_str()), FcTrue));
  ASSERT_TRUE(FcConfigBuildFonts(config));
  // The engine's families and fontconfig's configuration come back at the end
  // (the other tests of the process keep theirs).
  struct TRestore {
    FcConfig *Previous = FcConfigReference(nullptr);
    std::shared_ptr<const TSystemFontFamilies> Families = EngineFontFamilies();
    FcConfig *Own;
    ~TRestore() {
      SetEngineFontFamilies(*Families);
      FcConfigSetCurrent(Previous);
      FcConfigDestroy(Previous);
      FcConfigDestroy(Own);
    }
  } restore{.Own = config};
  ASSERT_TRUE(FcConfigSetCurrent(config));
  SetEngineFontFamilies(FontconfigFamilies());
  TTestViewer T(600, 200);
  T.Load("<p style=\"font-family:Arial\">arial</p><p style=\"font-family:Helvetica, sans-serif\">helvetica</p>"
         "<p style=\"font-family:'Times New Roman'\">times</p><p><font face=\"Georgia\">georgia</font></p>"
         "<p>plain</p>");
  const struct {
    const char16_t *Word;
    const char *Family;
  } cases[] = {
      {u"arial", "Arial"},      {u"helvetica", "Helvetica"}, {u"times", "Times New Roman"},
      {u"georgia", "Georgia"}, {u"plain", "Times New Roman"},  // the default face
  };
  for (const auto &c : cases) {
    const std::string want = DirectMatch(config, c.Family);
    EXPECT_FALSE(want.empty()) << c.Family;
    EXPECT_EQ(FaceOfWord(T.V, c.Word), want) << c.Family;
  }
  // The configuration's own substitutes are what made the difference.
  EXPECT_EQ(DirectMatch(config, "Arial"), "dejavu sans mono");
  EXPECT_EQ(DirectMatch(config, "Times New Roman"), "dejavu sans");
}

// Runs on the Xvfb display only: shows the scene's window and grabs it.
// A family list goes on past a name whose face fontconfig gives only as the
// fallback of the name's kind, to the next name whose face is really there:
// the name's own face or one the configuration puts in its place. In a
// browser run headless with the machine's fonts, "Verdana, Arial"
// took Arial's face and "Georgia, 'Times New Roman'" that of Times New Roman
// (a word in each as wide as in the second family alone, 120.95 and 111.69
// pixels, not the fallback faces' 131.61 and 134.20). Here the configuration
// is the tests' own font set, with Verdana falling back to sans-serif and
// DejaVu Sans Mono put in Arial's place.
TEST(ScreenView, AFamilyListGoesOnPastNamesThatOnlyFallBack) {
  const char *base = std::getenv("FONTCONFIG_FILE");
  ASSERT_NE(base, nullptr);
  TTempDir dir("fc-fallbacks");
  const std::string conf = dir.Path() + "/fonts.conf";
  {
    std::ofstream out(conf);
    out << "<?xml version=\"1.0\"?>\n<fontconfig>\n<include ignore_missing=\"no\">" << base << "</include>\n"
        << "<alias><family>Verdana</family><default><family>sans-serif</family></default></alias>\n"
        << "<alias binding=\"same\"><family>Arial</family><accept><family>DejaVu Sans Mono</family></accept></alias>\n"
        << "</fontconfig>\n";
  }
  ASSERT_TRUE(FcInit());
  FcConfig *config = FcConfigCreate();
  ASSERT_TRUE(FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8 *>(conf.c_str()), FcTrue));
  ASSERT_TRUE(FcConfigBuildFonts(config));
  struct TRestore {
    FcConfig *Previous = FcConfigReference(nullptr);
    std::shared_ptr<const TSystemFontFamilies> Families = EngineFontFamilies();
    FcConfig *Own;
    ~TRestore() {
      SetEngineFontFamilies(*Families);
      FcConfigSetCurrent(Previous);
      FcConfigDestroy(Previous);
      FcConfigDestroy(Own);
    }
  } restore{.Own = config};
  ASSERT_TRUE(FcConfigSetCurrent(config));
  // What fontconfig alone answers: the fallback faces for Verdana and Georgia.
  ASSERT_EQ(DirectMatch(config, "Verdana"), "dejavu sans");
  ASSERT_EQ(DirectMatch(config, "Georgia"), "dejavu serif");
  SetEngineFontFamilies(FontconfigFamilies());
  const struct {
    const char *List;
    const char *Face;
  } cases[] = {
      {"Verdana, Arial", "dejavu sans mono"},
      {"Georgia, Arial", "dejavu sans mono"},
      {"'Helvetica Neue', Arial", "dejavu sans mono"},
      {"Arial, Georgia", "dejavu sans mono"},
      {"'DejaVu Serif', Arial", "dejavu serif"},
      {"Georgia, serif", "dejavu serif"},
      {"Verdana", "dejavu sans"},  // the last name: its kind's face
  };
  std::string html;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    html += "<p style=\"font-family:" + std::string(cases[i].List) + "\">w" + std::to_string(i) + "</p>";
  TTestViewer T(600, 400);
  T.Load(html);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(FaceOfWord(T.V, Utf8ToUtf16("w" + std::to_string(i))), cases[i].Face) << cases[i].List;
}

TEST(ScreenViewScreenshot, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  TScene scene;
  scene.view.move(0, 0);
  scene.view.show();
  PumpQtEvents(300);
  scene.Build();
  ProcessMessages();
  PumpQtEvents(500);
  const QPoint origin = scene.view.viewport()->mapToGlobal(QPoint(0, 0));
  const QImage shot =
      QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), 220, 110).toImage();
  ASSERT_TRUE(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("shot.png")), "PNG"));
}

TEST(ScreenViewScreenshot, TheWindowShowsTheScene) {
  PELLAM_NEED_XVFB();
  TTempDir dir("screen-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("ScreenViewScreenshot.DISABLED_ShowAndGrab", dir.Path(), 640, 480));
  const QImage shot(QString::fromStdString(dir / "shot.png"));
  ASSERT_EQ(shot.size(), QSize(220, 110));
  const QString reference = QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/render_screen_window.png");
  if (std::getenv("PELLAM_WRITE_REFERENCE")) shot.save(reference, "PNG");
  const QImage expected(reference);
  ASSERT_FALSE(expected.isNull()) << reference.toStdString();
  EXPECT_TRUE(ImagesMatch(shot.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32), 8));
  EXPECT_EQ(shot.pixelColor(100, 7), QColor(0x00, 0xC0, 0x00));
}

}  // namespace
}  // namespace render
