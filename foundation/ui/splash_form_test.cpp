/*
 * Tests the splash from layout parsing to the finished picture. The fixture gives each test its
 * own log, mail and program folders, a chosen command line and the UTC time zone, and puts the
 * global settings back afterwards. Most tests write a skin and a layout file, build a window with
 * MakeSplash, call LoadResources with a fixed screen size and inspect the result; two go through
 * DisplaySplash instead. The colour and region tests need no window and call the parsing functions
 * directly.
 */
#include "foundation/ui/splash_form.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <cstdlib>
#include <ctime>

#include "foundation/date_time.h"
#include "foundation/neighbour_services.h"
#include "foundation/params.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

QString Q(const std::string &s) { return QString::fromStdString(s); }

// A failed ASSERT leaves only this helper; the test that called it goes on, with the failure
// recorded.
void WriteFile(const std::string &path, const QByteArray &bytes) {
  QFile f(Q(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

void WriteSkin(const std::string &path, QSize size, QColor color) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(color);
  ASSERT_TRUE(image.save(Q(path), "PNG"));
}

// The log holds UTF-16, hence two bytes for each character unit. A log that can't be opened reads
// as empty.
QString ReadExLog() {
  QFile f(QString::fromStdU16String(GetExLogFileName()));
  if (!f.open(QIODevice::ReadOnly)) return QString();
  const QByteArray bytes = f.readAll();
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
}

int gHour = 10;
// Reads gHour on each call, so a test moves the clock by changing that variable, without
// installing the function again.
TFileTime ClockAtHour() {
  TSystemTime st;
  st.wYear = 2024;
  st.wMonth = 6;
  st.wDay = 3;
  st.wHour = static_cast<std::uint16_t>(gHour);
  TFileTime t = 0;
  SystemTimeToFileTime(st, t);
  return t;
}

class SplashTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char *tz = std::getenv("TZ");
    fHadTz = tz != nullptr;
    if (tz) fOldTz = tz;
    // With UTC as the local zone, the hour set in the UTC clock is also the local hour that layout
    // times are compared with. tzset makes the C library take up the change.
    setenv("TZ", "UTC", 1);
    tzset();
    SetExLogFolderForTest(Utf8ToUtf16(fLogDir.Path()));
    // The program path lies in fProgram, so a splash made by DisplaySplash, which takes its folder
    // from parameter 0, searches there.
    SetCommandLineParams({Utf8ToUtf16(fProgram / "pellam"), u"/STARTUP_TIMING_LOG"});
    ResetStartupTimingSwitchForTest();
  }
  void TearDown() override {
    // Drops a splash that DisplaySplash left open, so the next test starts with none.
    CloseSplashScreen();
    SetUtcClock(nullptr);
    SetExLogFolderForTest(u"");
    SetCommandLineParams({u"pellam"});
    ResetStartupTimingSwitchForTest();
    // A variable that was unset must be removed again, which is not the same as setting it to an
    // empty text.
    if (fHadTz) setenv("TZ", fOldTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  // A splash that reads its layout from the test's mail folder.
  std::unique_ptr<TfrmSplash3> MakeSplash() {
    // The constructor has already chosen real folders, so they are replaced before the caller runs
    // LoadResources. The unique_ptr owns the window: its destructor clears the live pointer, and
    // CloseSplash must not be called on it.
    auto s = std::make_unique<TfrmSplash3>();
    s->MailDir = Q(fMail.Path());
    s->ProgramDir = Q(fProgram.Path());
    return s;
  }
  TTempDir fLogDir{"splash-log"}, fMail{"splash-mail"}, fProgram{"splash-prog"};
  std::string fOldTz;
  bool fHadTz = false;
};

TEST_F(SplashTest, NoLogoShowsNothingAndStillLogsCompletion) {
  SetCommandLineParams({Utf8ToUtf16(fProgram / "pellam"), u"/NOLOGO", u"/STARTUP_TIMING_LOG"});
  ResetStartupTimingSwitchForTest();
  // With "/NOLOGO" no window is built, yet the final log line is still written.
  DisplaySplash();
  EXPECT_EQ(SplashScreen(), nullptr);
  const QString log = ReadExLog();
  EXPECT_TRUE(log.contains(QLatin1String("SplashComplete"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QLatin1String("TfrmSplash3.Create")));
}

TEST_F(SplashTest, BuiltInLayoutShowsTheSkinPlacedHalfAcrossAndAThirdDown) {
  DisplaySplash();
  TfrmSplash3 *splash = SplashScreen();
  ASSERT_NE(splash, nullptr);
  const QImage skin = BuiltInSplashImage(QStringLiteral("skin.png"));
  ASSERT_TRUE(splash->IsLoaded());
  EXPECT_EQ(splash->size(), skin.size());
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  // The height is divided by 3, not 2: DisplaySplash overrides the centred position that the
  // layout asks for.
  EXPECT_EQ(splash->pos(), QPoint((screen.width() - skin.width()) / 2, (screen.height() - skin.height()) / 3));
  EXPECT_TRUE(ReadExLog().contains(QLatin1String("TfrmSplash3.Create")));
}

TEST_F(SplashTest, TimedLayoutsFollowTheClock) {
  WriteSkin(fProgram / "day.png", QSize(200, 100), Qt::white);
  WriteSkin(fProgram / "night.png", QSize(300, 150), Qt::black);
  WriteFile(fMail / "pellamlogo.xml",
            "<logo><splash time=\"9:00-17:00\"><skin file=\"day.png\"/></splash>"
            "<splash time=\"17:00-9:00\"><skin file=\"night.png\"/></splash></logo>");
  SetUtcClock(ClockAtHour);
  // The hours probe the edges: at 17 the first interval must already have ended, because the first
  // match wins, and 3 checks that "17:00-9:00" runs past midnight. The skins differ in size, so
  // the window size tells which layout was used.
  struct TCase {
    int Hour;
    QSize Size;
  } cases[] = {{10, {200, 100}}, {16, {200, 100}}, {17, {300, 150}}, {20, {300, 150}}, {3, {300, 150}}};
  auto splash = MakeSplash();
  for (const auto &c : cases) {
    gHour = c.Hour;
    // The same window is loaded again for each hour, which also checks that a reload replaces the
    // earlier picture.
    splash->LoadResources(QSize(1024, 768));
    ASSERT_TRUE(splash->IsLoaded()) << c.Hour;
    EXPECT_EQ(splash->size(), c.Size) << c.Hour;
  }
  // One timed layout that does not hold now is still used: it is the last.
  WriteFile(fMail / "pellamlogo.xml", "<logo><splash time=\"9:00-10:00\"><skin file=\"day.png\"/></splash></logo>");
  gHour = 20;
  splash->LoadResources(QSize(1024, 768));
  EXPECT_EQ(splash->size(), QSize(200, 100));
}

// The 1000 x 600 screen differs from the virtual 1024 x 768, so scaling shows: "512;384" lands at
// (500, 300), and "$10;0" is 16 * 1000 / 1024, cut to 15.
TEST_F(SplashTest, PositionCentredOrOnTheVirtualScreen) {
  WriteSkin(fProgram / "s.png", QSize(100, 60), Qt::gray);
  struct TCase {
    const char *Attr;
    QPoint Pos;
  } cases[] = {
      {" position=\"center\"", {(1000 - 100) / 2, (600 - 60) / 2}},
      {"", {(1000 - 100) / 2, (600 - 60) / 2}},
      {" position=\"512;384\"", {1000 * 512 / 1024, 600 * 384 / 768}},
      {" position=\"$10;0\"", {1000 * 16 / 1024, 0}},
  };
  for (const auto &c : cases) {
    // The root element is called "x" because its name does not matter to the parser.
    WriteFile(fMail / "pellamlogo.xml",
              QByteArray("<x><splash") + c.Attr + "><skin file=\"s.png\"/></splash></x>");
    auto splash = MakeSplash();
    splash->LoadResources(QSize(1000, 600));
    EXPECT_EQ(splash->pos(), c.Pos) << c.Attr;
  }
}

TEST_F(SplashTest, LabelsAskTheirNamedTextsAndBadColoursDrawBlack) {
  WriteSkin(fProgram / "s.png", QSize(160, 80), Qt::white);
  WriteFile(fMail / "pellamlogo.xml",
            "<x><splash><skin file=\"s.png\"/>"
            "<textref id=\"NoSuchText\" x=\"0\" y=\"0\" w=\"160\" h=\"80\" size=\"-40\" color=\"#zz\" style=\"b\"/>"
            "</splash></x>");
  auto saved = InterfaceServices().GetNamedUIString;
  std::vector<std::u16string> asked;
  // The lambda refers to the local vector, so the saved function must be back in place before this
  // test returns. It is restored ahead of the ASSERT, which could leave early.
  InterfaceServices().GetNamedUIString = [&](const std::u16string &name) {
    asked.push_back(name);
    return u"MMMM";
  };
  auto splash = MakeSplash();
  splash->LoadResources(QSize(1024, 768));
  InterfaceServices().GetNamedUIString = saved;
  ASSERT_TRUE(splash->IsLoaded());
  // One request in total: the label is looked up once during the load, by its id.
  EXPECT_EQ(asked, std::vector<std::u16string>{u"NoSuchText"});
  // The text went on the picture in black.
  bool black = false;
  // The skin is all white, so a black pixel can only come from the label. The large bold letters
  // have strokes wide enough to hold fully black pixels.
  for (int y = 0; y < splash->Skin.height() && !black; ++y)
    for (int x = 0; x < splash->Skin.width() && !black; ++x)
      black = QColor(splash->Skin.pixel(x, y)) == QColor(Qt::black);
  EXPECT_TRUE(black);
  EXPECT_TRUE(ReadExLog().contains(QLatin1String("#zz")));
}

// "#ff0000" and "$FF0000" have the same digits but give red and blue, which pins down the two byte
// orders. "#12345" fails for having five digits.
TEST(SplashColors, ParsedForms) {
  struct TCase {
    const char *Text;
    bool Ok;
    QColor Color;
  } cases[] = {
      {"#ff0000", true, QColor(255, 0, 0)}, {"#00FF80", true, QColor(0, 255, 128)}, {"#zz", false, {}},
      {"#12345", false, {}},                {"red", true, QColor(255, 0, 0)},       {"clBlue", true, QColor(0, 0, 255)},
      {"255", true, QColor(255, 0, 0)},     {"$FF0000", true, QColor(0, 0, 255)},    {"nocolour", false, {}},
  };
  for (const auto &c : cases) {
    QColor color;
    EXPECT_EQ(ParseSplashColor(QString::fromLatin1(c.Text), color), c.Ok) << c.Text;
    // The colour is checked only on success; after a failure the caller has to supply its own.
    if (c.Ok) {
      EXPECT_EQ(color, c.Color) << c.Text;
    }
  }
}

// Square a spans 0 to 100 and square b 50 to 150, so they overlap from 50 to 100. Region a is
// defined inside an "about" element, to check that unknown elements are read through. The first
// layout names a by attribute and b by child element.
TEST(SplashLayout, RegionsCombineByExclusiveOrAndAMissingIdKeepsTheRectangle) {
  const TSplashDocument doc = ParseSplashLayout(
      "<logo><about><region id=\"a\"><node x=\"0\" y=\"0\"/><node x=\"100\" y=\"0\"/><node x=\"100\" y=\"100\"/>"
      "<node x=\"0\" y=\"100\"/></region></about>"
      "<region id=\"b\"><node x=\"50\" y=\"50\"/><node x=\"150\" y=\"50\"/><node x=\"150\" y=\"150\"/>"
      "<node x=\"50\" y=\"150\"/></region>"
      "<splash region=\"a\"><region id=\"b\"/><skin file=\"s.png\"/><text str=\"one\"/><text str=\"two\"/>"
      "<copyright/><copyright x=\"5\"/></splash>"
      "<splash region=\"a\"><region id=\"c\"/></splash></logo>");
  ASSERT_EQ(doc.Regions.size(), 2u);
  ASSERT_EQ(doc.Layouts.size(), 2u);
  const QRegion shape = SplashWindowRegion(doc, doc.Layouts[0]);
  EXPECT_TRUE(shape.contains(QPoint(10, 10)));
  EXPECT_TRUE(shape.contains(QPoint(140, 140)));
  EXPECT_FALSE(shape.contains(QPoint(75, 75)));  // in both: cut out
  // One undefined id, "c", empties the whole shape, although "a" is defined.
  EXPECT_TRUE(SplashWindowRegion(doc, doc.Layouts[1]).isEmpty());
  ASSERT_EQ(doc.Layouts[0].FTexts.size(), 2u);
  EXPECT_EQ(doc.Layouts[0].FTexts[1].first, QStringLiteral("two"));
  EXPECT_EQ(doc.Layouts[0].FCopyrightLabel.LPos.x(), 5);  // the later one replaced the first
}

}  // namespace

namespace {

TEST_F(SplashTest, BackgroundShowsThroughTheSkinAndIsColorisedOnlyWithTheVisualStyle) {
  // A skin whose left half is transparent, over a grey background.
  QImage skin(100, 50, QImage::Format_ARGB32);
  skin.fill(Qt::transparent);
  for (int y = 0; y < 50; ++y)
    for (int x = 50; x < 100; ++x) skin.setPixelColor(x, y, Qt::white);
  ASSERT_TRUE(skin.save(Q(fProgram / "skin.png"), "PNG"));
  // At 20 x 10 it takes five tiles each way to cover the 100 x 50 skin.
  WriteSkin(fProgram / "back.png", QSize(20, 10), QColor(128, 128, 128));
  WriteFile(fMail / "pellamlogo.xml",
            "<x><splash><skin file=\"skin.png\"/><background><choice file=\"back.png\" mode=\"tile\" "
            "colorize=\"hsl\"/></background></splash></x>");
  for (bool style : {false, true}) {
    auto splash = MakeSplash();
    QPalette pal = splash->palette();
    pal.setColor(QPalette::Highlight, QColor(255, 0, 0));
    // The highlight colour has to be set before LoadResources, which tints the background while
    // composing.
    splash->setPalette(pal);
    splash->VisualStyleActive = style;
    splash->LoadResources(QSize(1024, 768));
    ASSERT_TRUE(splash->IsLoaded());
    // One point in the transparent half, where the background shows, and one in the white half,
    // which must hide it.
    const QColor left = splash->Skin.pixelColor(10, 10), right = splash->Skin.pixelColor(75, 25);
    EXPECT_EQ(right, QColor(Qt::white));
    // The tiled background covers the whole skin, not only its first 20 x 10.
    EXPECT_EQ(splash->Skin.pixelColor(45, 45), left);
    if (style) {
      EXPECT_EQ(left.hslHue(), 0);
      EXPECT_GT(left.hslSaturation(), 200);
      // Colorising keeps the grey's lightness of 128; the margin of 2 allows for rounding in the
      // conversion.
      EXPECT_NEAR(left.lightness(), 128, 2);
    } else {
      EXPECT_EQ(left, QColor(128, 128, 128));
    }
  }
}

}  // namespace
