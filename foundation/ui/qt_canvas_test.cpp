// The Qt canvas paints a small scene offscreen equal to its reference image,
// the Qt measurer answers what QFontMetrics answers, and the recording canvas
// of the tests records the same scene call by call.

#include "foundation/ui/qt_canvas.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>

#include <cstdlib>

#include "foundation/ui/xvfb_test_support.h"
#include "tests/support/recording_canvas.h"

namespace {

// Fill, line, gradient, text cut with an ellipsis inside a clip, a bitmap at half opacity.
void PaintScene(TCanvas &C) {
  C.FillRect(TRect{0, 0, 160, 80}, clWindow);
  C.Line(4, 4, 60, 4, 0x0000FF);
  C.GradientRect(TRect{4, 8, 84, 24}, 0xFF0000, 0x00FF00, false);
  C.SetClipRect(TRect{4, 30, 70, 46});
  TCanvasFont font;
  font.Size = 10;
  font.Color = 0x202020;
  C.SetFont(font);
  C.DrawText(u"A long subject line", TRect{4, 30, 90, 46}, dtSingleLine | dtVCenter | dtEndEllipsis);
  C.ResetClip();
  TBitmap32 square(16, 16);
  square.Fill(0x00A000);
  C.DrawBitmap(100, 10, square, 128);
}

TEST(QtCanvasTest, SceneMatchesItsReference) {
  QImage image(160, 80, QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    TQtCanvas canvas(&image);
    PaintScene(canvas);
  }
  const QString reference = QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/qt_canvas_scene.png");
  if (std::getenv("PELLAM_WRITE_REFERENCE")) image.save(reference, "PNG");
  const QImage expected(reference);
  ASSERT_FALSE(expected.isNull()) << reference.toStdString();
  EXPECT_TRUE(ImagesMatch(image, expected.convertToFormat(QImage::Format_RGB32), 0));
  // What the picture holds: the line, the gradient's ends, the bitmap blended
  // half over white, and nothing of the text right of the clip.
  EXPECT_EQ(image.pixelColor(30, 4), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(5, 16).red(), 0);
  EXPECT_GT(image.pixelColor(5, 16).blue(), 240);
  EXPECT_GT(image.pixelColor(83, 16).green(), 240);
  const QColor half = image.pixelColor(108, 18);
  EXPECT_NEAR(half.red(), 127, 2);
  EXPECT_NEAR(half.green(), 207, 2);
  for (int x = 70; x < 90; ++x)
    for (int y = 30; y < 46; ++y) ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
}

TEST(QtCanvasTest, MeasurerAnswersAsQFontMetrics) {
  TQtTextMeasurer m;
  for (const TCanvasFont &f : {TCanvasFont{}, TCanvasFont{u"DejaVu Sans", 14, cfsBold, 0}}) {
    const QFontMetrics fm(ToQFont(f));
    for (const char16_t *text : {u"", u"i", u"Message list", u"W\u00e4hrung \u20ac"})
      EXPECT_EQ(m.TextWidth(f, text), fm.horizontalAdvance(QString::fromStdU16String(text)));
    EXPECT_EQ(m.Metrics(f).Height, fm.height());
    EXPECT_EQ(m.Metrics(f).Ascent, fm.ascent());
  }
}

// The engine's line of "line-height: normal" is the face's own: the ascent,
// descent and line gap of its hhea table, rounded one by one. The browser's
// heights were read from a browser run headless, from
// getBoundingClientRect() of a one-line DIV in each font, with the faces of
// testdata/fonts/ as the only fonts (FONTCONFIG_FILE); those of the face
// with a line gap from Liberation Sans, whose hhea the tables below copy.
TEST(QtCanvasTest, PixelLineMetricsAreTheFacesOwn) {
  TQtTextMeasurer m;
  const struct {
    const char16_t *Name;
    int Px, Browser;
  } kFaces[] = {
      {u"DejaVu Sans", 13, 15}, {u"DejaVu Sans", 16, 19},      {u"DejaVu Sans", 34, 40},
      {u"DejaVu Serif", 16, 19}, {u"DejaVu Sans Mono", 16, 19},
  };
  for (const auto &C : kFaces) {
    const TPixelFontMetrics M = m.PixelMetrics(TPixelFont{C.Name, C.Px});
    EXPECT_EQ(M.Height, C.Browser) << QString::fromUtf16(C.Name).toStdString() << " " << C.Px;
    EXPECT_EQ(M.Ascent + M.Descent, M.Height);
    EXPECT_GT(M.Ascent, M.Descent);
  }
  // Tables of a face's metrics: hhea's ascender, descender and line gap at
  // 4, 6 and 8; OS/2's fsSelection at 62, its typographic ones at 68-72.
  const auto Table = [](int Size, std::initializer_list<std::pair<int, int>> Fields) {
    QByteArray T(Size, '\0');
    for (const auto &[At, V] : Fields) {
      T[At] = static_cast<char>((V >> 8) & 0xFF);
      T[At + 1] = static_cast<char>(V & 0xFF);
    }
    return T;
  };
  const QByteArray Hhea = Table(36, {{4, 1854}, {6, -434}, {8, 67}});
  const QByteArray Os2 = Table(96, {{62, 0}, {68, 1491}, {70, -431}, {72, 307}});
  const QByteArray Os2Typo = Table(96, {{62, 0x80}, {68, 1491}, {70, -431}, {72, 307}});
  const struct {
    QByteArray Hhea, Os2;
    double Px;
    int Height, Ascent;
  } kTables[] = {
      {Hhea, Os2, 16, 18, 14},  // the browser's 18, 15 and 39
      {Hhea, Os2, 13, 15, 12},
      {Hhea, Os2, 34, 39, 31},
      {Hhea, Os2Typo, 16, 17, 13},  // the typographic metrics asked for: 12 + 3 + 2 (of 2.4)
      {QByteArray(), Os2, 16, 17, 13},  // no hhea: the typographic ones
      {Table(36, {}), Table(96, {}), 16, 0, 0},  // nothing to tell
  };
  for (const auto &C : kTables) {
    const TPixelFontMetrics M = FaceLineMetrics(C.Hhea, C.Os2, 2048, C.Px);
    EXPECT_EQ(M.Height, C.Height) << C.Px;
    EXPECT_EQ(M.Ascent, C.Ascent) << C.Px;
  }
}

TEST(QtCanvasTest, RunsMeasureWithFractionalAdvances) {
  TQtTextMeasurer m;
  const TCanvasFont f{u"DejaVu Sans", 11, cfsItalic, 0};
  const QFontMetricsF fm(ToQFont(f));
  const std::u16string line = u"W\u00e4hrung \u20ac and more";
  for (int count : {0, 1, 7, static_cast<int>(line.size())})
    EXPECT_EQ(m.RunWidth(f, line.data(), count),
              count ? qRound(fm.horizontalAdvance(QString::fromUtf16(line.data(), count))) : 0)
        << count;
  // A run is a piece of a longer text: the characters after it do not count.
  EXPECT_EQ(m.RunWidth(f, line.data(), 1), m.RunWidth(f, u"W", 1));
  EXPECT_EQ(m.Metrics(f).Overhang, 0);
  // Fixed-pitch runs add the cached advances of their characters.
  const TCanvasFont mono{u"DejaVu Sans Mono", 9, 0, 0};
  const QFontMetricsF fmm(ToQFont(mono));
  for (const char16_t *text : {u"plain ASCII text", u"W\u00e4hrung \u20ac", u"e\u0301"})
    EXPECT_EQ(m.RunWidth(mono, text, static_cast<int>(std::u16string(text).size())),
              qRound(fmm.horizontalAdvance(QString::fromStdU16String(text))))
        << std::string(text, text + 3);
}

// Rows are cut where a prefix of a run stops fitting: every piece of a run,
// in every font, is as wide as Qt's own shaping of it, whether the font
// kerns a letter with a blank or not, and however often it was asked before.
// The DejaVu faces kern no letter with a blank; the face beside them in
// kerned-font/ does ("A", "T", "Y" and more).
TEST(QtCanvasTest, RunPiecesMeasureAsTheirShapedText) {
  const int kerned = QFontDatabase::addApplicationFont(
      QStringLiteral(PELLAM_SOURCE_DIR "/testdata/kerned-font/LiberationSans-Regular.ttf"));
  ASSERT_GE(kerned, 0);
  const TCanvasFont kFonts[] = {
      {u"Liberation Sans", 10, 0, 0},
      {u"Liberation Sans", 13, 0, 0},
      {u"DejaVu Sans", 10, 0, 0},
      {u"Liberation Serif", 12, cfsBold | cfsItalic, 0},
      {u"DejaVu Sans", 10, cfsUnderline, 0},
  };
  const char16_t *const kTexts[] = {
      u"AVA To Ty. LT Wa  Yo \"A\" V, P. 7/ F A",
      u"  leading and trailing blanks   ",
      u"office affine fjord fi fl ffi ff",
      u"T\u00e9l\u00e9phone \u00c0 l'\u00e9t\u00e9 \u00ff\u00bf\u00a1 \u00a0nb\u00a0sp",
      u"see https://example.org/archive/abc or mail me@host.example",
      u"W\u00e4hrung \u20ac and more",      // past Latin-1: shaped whole
      u"cafe\u0301 cre\u0300me",            // combining marks
      u"soft\u00adhy\u00adphen and\ttab",  // characters layout treats apart
  };
  TQtTextMeasurer m;
  for (int round = 0; round < 2; ++round)  // the second round answers from what the first kept
    for (const TCanvasFont &f : kFonts) {
      const QFontMetricsF fm(ToQFont(f));
      for (const char16_t *text : kTexts) {
        const std::u16string t(text);
        const int n = static_cast<int>(t.size());
        for (int from = 0; from < n; from += 3)
          for (int count = 1; from + count <= n; ++count)
            ASSERT_EQ(m.RunWidth(f, t.data() + from, count),
                      qRound(fm.horizontalAdvance(QString::fromUtf16(t.data() + from, count))))
                << QString::fromStdU16String(f.Name).toStdString() << " style " << f.Style << " round " << round
                << ": \"" << QString::fromUtf16(t.data() + from, count).toStdString() << "\"";
      }
    }
  // The colour is no part of the extents: a coloured font answers as the plain one.
  const std::u16string t = u"AVA To Ty. Wa";
  EXPECT_EQ(m.RunWidth({u"Liberation Sans", 10, 0, 0x0000FF}, t.data(), static_cast<int>(t.size())),
            m.RunWidth({u"Liberation Sans", 10, 0, 0}, t.data(), static_cast<int>(t.size())));
  QFontDatabase::removeApplicationFont(kerned);
}

TEST(QtCanvasTest, RecordingCanvasRecordsTheSceneInOrder) {
  TRecordingCanvas canvas;
  PaintScene(canvas);
  EXPECT_EQ(canvas.Calls,
            (std::vector<std::string>{
                "FillRect 0,0,160,80 #FF000005",
                "Line 4,4,60,4 #000000FF",
                "Gradient 4,8,84,24 #00FF0000 #0000FF00 horizontal",
                "Clip 4,30,70,46",
                "Font DejaVu Sans 10 style 0 #00202020",
                // 19 characters of 6 pixels do not fit 86: 11 of them and "..." do.
                "Text \"A long subj...\" 4,30,90,46 flags " + std::to_string(dtSingleLine | dtVCenter | dtEndEllipsis) +
                    " #00202020",
                "ResetClip",
                "Bitmap 100,10 16x16 opacity 128",
            }));
}

}  // namespace
