/*
 * Drives the plain-text editor against a real Qt widget, with a fake host that supplies the
 * charset. The fixture replaces the font measurement by a constant and restores the global wrap
 * settings after each test, so the tests depend neither on installed fonts nor on each other. They
 * follow text in by SetTextW, paste and Assign, and out again by GetContent.
 */
#include "composer/ui/plain_rtf_edit_ctl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTextBlock>
#include <QTextEdit>

#include "composer/edit_content.h"
#include "composer/ui/html_editor.h"
#include "config/workplace_settings.h"
#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "msgformat/encoded_words.h"
#include "texteditor/editor_control.h"

namespace {

class TFakeHost : public TEditCtlHost {
public:
  // Left null, it makes GetContent fall back to the default table; the charset tests set it before
  // they ask for content.
  TAbstractXLAT *Chosen = nullptr;
  std::u16string HeaderGridText() override { return u""; }
  TAbstractXLAT *ChosenCharset() override { return Chosen; }
  std::u16string NowText(bool) override { return u"now"; }
};

// The number of pictures in the editor's document.
int PictureCount(QTextEdit &Edit) {
  int n = 0;
  // Counts fragments, which are runs of one character format, so text around a picture does not
  // add to the number.
  for (QTextBlock b = Edit.document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat()) ++n;
  return n;
}

class PlainRtfEditTest : public ::testing::Test {
protected:
  void SetUp() override {
    savedWrap = WorkplaceSettings().WrapInWindowsEditor;
    savedColumn = EditorWrapWidth();
    // A fixed 7 pixels makes the expected wrap widths plain arithmetic.
    E.AverageCharWidth = [] { return 7; };
  }
  void TearDown() override {
    WorkplaceSettings().WrapInWindowsEditor = savedWrap;
    EditorWrapWidth() = savedColumn;
  }
  bool savedWrap = false;
  int savedColumn = 72;
  // H and Panel must be declared before E, which is built with their addresses and is destroyed
  // before them.
  TFakeHost H;
  QWidget Panel;
  TPlainRTFEditCtl E{&H, &Panel};
};

TEST_F(PlainRtfEditTest, EditorKindOneIsPlainTextInTheRichTextControl) {
  std::unique_ptr<TEditCtl> e = CreateHtmlBodyEditor(1, &H, &Panel);
  ASSERT_NE(dynamic_cast<TPlainRTFEditCtl *>(e.get()), nullptr);
  EXPECT_FALSE(e->SupportsHTML());
}

TEST_F(PlainRtfEditTest, OnlyExactLowerCaseHtmlHeadIsTakenAsHtml) {
  E.SetTextW(u"<html><head></head><body><p>Hello <b>there</b></p></body></html>", false);
  // Only the first 11 characters are compared, so line ends that the conversion may add after the
  // paragraph do not matter.
  EXPECT_EQ(E.GetTextW(false).substr(0, 11), u"Hello there");
  EXPECT_EQ(E.GetTextW(false).find(u'<'), std::u16string::npos);
  E.SetTextW(u"<HTML><HEAD></HEAD><BODY>Hi</BODY></HTML>", false);
  EXPECT_EQ(E.GetTextW(false), u"<HTML><HEAD></HEAD><BODY>Hi</BODY></HTML>");
  EXPECT_FALSE(E.SupportsHTML());
  EXPECT_TRUE(E.SupportFeature(sfRedo));
  EXPECT_FALSE(E.SupportFeature(sfFont));
  EXPECT_FALSE(E.SupportFeature(sfHTMLObjects));
}

TEST_F(PlainRtfEditTest, WrapsAtTheColumnTimesTheAverageWidth) {
  WorkplaceSettings().WrapInWindowsEditor = true;
  EditorWrapWidth() = 72;
  E.SetTextW(u"text", false);
  EXPECT_EQ(E.Editor()->lineWrapMode(), QTextEdit::FixedPixelWidth);
  // 72 columns times 7 pixels.
  EXPECT_EQ(E.Editor()->lineWrapColumnOrWidth(), 504);
  EditorWrapWidth() = 0;
  // 300 is a marker that differs from 504: if it survives SetTextW, the wrap width was not
  // touched. It is used once for a zero column and once for wrapping switched off.
  E.Editor()->setLineWrapColumnOrWidth(300);
  E.SetTextW(u"text", false);
  EXPECT_EQ(E.Editor()->lineWrapColumnOrWidth(), 300);
  WorkplaceSettings().WrapInWindowsEditor = false;
  EditorWrapWidth() = 72;
  E.Editor()->setLineWrapColumnOrWidth(300);
  E.SetTextW(u"text", false);
  EXPECT_EQ(E.Editor()->lineWrapColumnOrWidth(), 300);
}

TEST_F(PlainRtfEditTest, PastesPlainTextOnly) {
  E.SetTextW(u"", false);
  auto *formatted = new QMimeData;
  formatted->setHtml(QStringLiteral("<b>bold</b> text"));
  formatted->setText(QStringLiteral("bold text"));
  // The clipboard takes ownership of the QMimeData, so the test does not delete it.
  QApplication::clipboard()->setMimeData(formatted);
  E.Editor()->paste();
  EXPECT_EQ(E.GetTextW(false), u"bold text");
  EXPECT_FALSE(E.Editor()->textCursor().charFormat().font().bold());
  // This data has an image and no text, so rvePaste inserts nothing and the earlier text stays.
  auto *picture = new QMimeData;
  QImage img(4, 4, QImage::Format_RGB32);
  img.fill(Qt::red);
  picture->setImageData(img);
  QApplication::clipboard()->setMimeData(picture);
  E.Editor()->paste();
  EXPECT_EQ(E.GetTextW(false), u"bold text");
  EXPECT_EQ(PictureCount(*E.Editor()), 0);
}

TEST_F(PlainRtfEditTest, SwitchingFromTheHtmlEditorKeepsTextAndCaretAndDropsPictures) {
  QWidget panel;
  THTMLEditCtl html(&H, &panel);
  html.SetTextW(
      u"<html><body><p>ab<img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==\">cd</p></body></html>",
      true);
  ASSERT_EQ(PictureCount(*html.Editor()), 1);
  // Position 2 lies between "ab" and the picture, so dropping the picture behind it must not move
  // the caret.
  html.SetCarretPos(2);
  E.Assign(html);
  EXPECT_EQ(PictureCount(*E.Editor()), 0);
  const std::u16string text = E.GetTextW(false);
  // Only both ends are compared, which leaves open what the conversion puts in the picture's
  // place.
  EXPECT_EQ(text.substr(0, 2), u"ab");
  EXPECT_EQ(text.substr(text.size() - 2), u"cd");
  EXPECT_EQ(E.GetCarretPos(), 2);
  EXPECT_TRUE(E.IsModified());
  EXPECT_FALSE(E.GetTempModify());
}

TEST_F(PlainRtfEditTest, ContentIsOnePartInTheChosenCharset) {
  H.Chosen = GetXlatByName("iso-8859-1");
  E.SetTextW(u"gr\u00FC\u00DF", false);
  TEditContent content;
  E.GetContent(content);
  ASSERT_EQ(content.Text.size(), 1u);
  // U+00FC and U+00DF have the same values as single bytes in ISO-8859-1, hence FC and DF.
  EXPECT_EQ(content.Text[0]->fDataStream.DataString(), "gr\xFC\xDF");
  EXPECT_EQ(content.Text[0]->GetAStr(ecpCharset), H.Chosen->Charset);
  EXPECT_TRUE(content.Text[0]->DontXLAT);
  EXPECT_TRUE(content.Text[0]->IsTranslatedByCharset);
  EXPECT_FALSE(E.GetTempModify());
}

TEST_F(PlainRtfEditTest, TextOutsideTheTableNamesTheBestCharset) {
  H.Chosen = GetXlatByName("iso-8859-1");
  const std::u16string text = u"\u041F\u0440\u0438\u0432\u0435\u0442";
  E.SetTextW(text, false);
  std::string best;
  // The expected name comes from the same function that GetContent uses, so the test does not tie
  // itself to one particular charset.
  GetBestCharset(text, best);
  ASSERT_FALSE(best.empty());
  TEditContent content;
  try {
    E.GetContent(content);
    FAIL() << "no exception";
  } catch (const ECannotEncodeEx &e) {
    EXPECT_EQ(e.RecommendedCharset, best);
    EXPECT_NE(e.Message().find(u"Please use \"" + std::u16string(best.begin(), best.end()) + u"\""),
              std::u16string::npos);
    EXPECT_NE(e.Message().find(H.Chosen->DisplayName()), std::u16string::npos);
  }
  // GetContent throws before it appends its part.
  EXPECT_TRUE(content.Text.empty());
}

}  // namespace
