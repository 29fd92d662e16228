// Wrapping mail text measured by the Qt measurer, which keeps the widths of
// the words it has shaped, gives the rows and row widths that shaping every
// run whole gives.

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>

#include <string>
#include <vector>

#include "foundation/ui/qt_canvas.h"
#include "texteditor/mail_lines.h"
#include "texteditor/wrap_processor.h"

namespace {

// Every run shaped whole, as Qt lays it out.
class TShapingMeasurer : public TQtTextMeasurer {
public:
  int RunWidth(const TCanvasFont &Font, const char16_t *Text, int Count) override {
    if (Count <= 0) return 0;
    return qRound(QFontMetricsF(ToQFont(Font)).horizontalAdvance(QString::fromUtf16(Text, Count)));
  }
};

struct TWrapped {
  std::vector<std::u16string> Rows;
  std::vector<int> Widths;
};

TWrapped Wrap(TTextMeasurer &Measurer, const std::u16string &Text, int Limit) {
  QImage image(16, 16, QImage::Format_ARGB32);
  TQtCanvas canvas(&image, Measurer);
  const TTextStyleServices saved = TextStyleServices();
  TextStyleServices().MeasuringCanvas = [&] { return static_cast<TCanvas *>(&canvas); };
  // The plain view styles, whose text is in the default style font.
  TextStyleServices().ViewerProvider = [] { return static_cast<TStdStyleProvider *>(&SharedViewStyleProvider()); };
  TWrapped out;
  {
    TWrapTextProcessor proc;
    proc.SetLines(std::make_unique<TWEmailTextStrings>());
    proc.SetWrapper(std::make_unique<TWMEPixelWrapper>(proc));
    proc.Wrapper().SetWrapLimit(Limit);
    proc.SetText(Text);
    for (int i = 0; i < proc.GetLineCount(); ++i) {
      out.Rows.push_back(proc.GetLine(i));
      out.Widths.push_back(proc.GetTextWidth(i, 0, -1));
    }
  }
  TextStyleServices() = saved;
  return out;
}

}  // namespace

TEST(WrapMeasureTest, RowsAreThoseOfRunsShapedWhole) {
  // A face that kerns capitals with a blank ("A", "T", "Y"), beside the
  // DejaVu faces of the tests, which kern none.
  const int kerned = QFontDatabase::addApplicationFont(
      QStringLiteral(PELLAM_SOURCE_DIR "/testdata/kerned-font/LiberationSans-Regular.ttf"));
  ASSERT_GE(kerned, 0);
  const std::u16string text =
      u"AVA To Ty. LT Wa Yo A A A T Y V, P. 7/ F AWAY TAYLOR AT YA VA\r\n"
      u"> A quoted line of Yet Another Writer That wraps At every A and T\r\n"
      u">> To A Tee: Ye Olde Village, Wayside and Tavern, Yard and Avenue\r\n"
      u"see https://example.org/archive/AVATAR or mail Ty@host.example A\r\n"
      u"AVeryLongWordWithoutBlanksThatRunsPastTheRowAndOnAndOnAndOnAndOnAndOn A T\r\n"
      u"T\u00e9l\u00e9phone \u00c0 l'\u00e9t\u00e9, Y\u00e4 \u00ff A \u00c5 T\u00f6 "
      u"W\u00e4hrung \u20ac and more\r\n"
      u"  leading blanks and   inner   ones   A   T   Y   \r\n";
  TCanvasFont &font = DefaultStyleFont();
  const TCanvasFont savedFont = font;
  TQtTextMeasurer cached;
  TShapingMeasurer shaping;
  for (const char16_t *face : {u"Liberation Sans", u"DejaVu Sans"}) {
    font.Name = face;
    for (int limit : {37, 90, 151, 233, 600}) {
      const TWrapped got = Wrap(cached, text, limit), want = Wrap(shaping, text, limit);
      EXPECT_EQ(got.Rows, want.Rows) << QString::fromStdU16String(face).toStdString() << " at " << limit;
      EXPECT_EQ(got.Widths, want.Widths) << QString::fromStdU16String(face).toStdString() << " at " << limit;
    }
  }
  font = savedFont;
  QFontDatabase::removeApplicationFont(kerned);
}
