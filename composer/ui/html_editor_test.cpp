/*
 * Drives the HTML editor through its public calls: text is loaded, typed or inserted, and the
 * result is read back as text, caret position, character formats or saved HTML. The fixture holds
 * one editor with a fake host, and its helpers send key events and look up the link at a
 * character. Positions in the assertions count document characters from 0. The list test builds
 * its own editors and compares rendered pixels, because the numbers of a list are not part of its
 * text.
 */
#include "composer/ui/html_editor.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextList>
#include <QTextEdit>

#include "composer/edit_content.h"

namespace {

class TFakeHost : public TEditCtlHost {
public:
  std::u16string HeaderGridText() override { return u"To: a@example.org"; }
  TAbstractXLAT *ChosenCharset() override { return nullptr; }
  std::u16string NowText(bool) override { return u"now"; }
};

class HtmlEditorTest : public ::testing::Test {
protected:
  // Only the blank has a key code of its own here. Other characters go out as Key_A and carry the
  // real character in the event's text, which is what the text edit inserts. sendEvent delivers at
  // once, so the caller may check the document right after.
  void Type(const QString &Text) {
    for (QChar c : Text) {
      const int key = c == u' ' ? Qt::Key_Space : Qt::Key_A;
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
      QApplication::sendEvent(E.Editor(), &press);
    }
  }
  // The link target of the character at Pos, empty outside links.
  QString LinkAt(int Pos) {
    QTextCursor c(E.Doc().Document());
    // A cursor's charFormat describes the character before it, so the character at Pos is read
    // from Pos + 1: LinkAt(0) puts the cursor at 1.
    c.setPosition(Pos + 1);
    return TRichTextDoc::LinkOf(c.charFormat());
  }
  std::string Html() { return E.SaveAsHTML(); }
  TFakeHost H;
  QWidget Panel;
  THTMLEditCtl E{&H, &Panel};
};

}  // namespace

TEST_F(HtmlEditorTest, SetTextPutsTheCaretAtTheMark) {
  E.SetTextW(u"ab\u0001cd", false);
  EXPECT_EQ(E.GetCarretPos(), 2);
  EXPECT_EQ(E.GetTextW(false), u"abcd");
  // Two line ends before the mark: the caret is two places before the mark's index.
  E.SetTextW(u"a\r\nb\r\n\u0001c", false);
  // a, CR, LF, b, CR, LF fill indexes 0 to 5 and the mark is at 6. Each CR LF pair is one position
  // in the document, hence 4.
  EXPECT_EQ(E.GetCarretPos(), 6 - 2);
  EXPECT_FALSE(E.IsModified());
  EXPECT_FALSE(E.GetTempModify());
}

TEST_F(HtmlEditorTest, SetTextKeepsRunsOfBlanksWrappable) {
  E.SetTextW(u"a  b c", false);
  const std::string h = Html();
  EXPECT_NE(h.find("a &nbsp;b c"), std::string::npos) << h;
}

TEST_F(HtmlEditorTest, TypedUrlBecomesALinkAndTypingAfterItIsNot) {
  E.SetTextW(u"", false);
  Type(QStringLiteral("https://x.org"));
  // No link yet: the address is complete, but it is the blank typed after it that triggers the
  // detection.
  EXPECT_TRUE(LinkAt(0).isEmpty());
  Type(QStringLiteral(" "));
  EXPECT_EQ(LinkAt(0), QStringLiteral("https://x.org"));
  // The address fills positions 0 to 12, so 13 is the blank and 14 the letter typed next. Neither
  // may inherit the link's format.
  EXPECT_TRUE(LinkAt(13).isEmpty());
  Type(QStringLiteral("a"));
  EXPECT_TRUE(LinkAt(14).isEmpty());
  EXPECT_TRUE(E.GetTempModify());
}

TEST_F(HtmlEditorTest, EnclosingParenthesesStayOutOfTheLink) {
  E.SetTextW(u"", false);
  Type(QStringLiteral("(www.example.org)"));
  Type(QStringLiteral(" "));
  // The parentheses sit at 0 and 16 and the address between them at 1 to 15; its target is the
  // text as typed, with no scheme added.
  EXPECT_TRUE(LinkAt(0).isEmpty());
  EXPECT_EQ(LinkAt(1), QStringLiteral("www.example.org"));
  EXPECT_TRUE(LinkAt(16).isEmpty());
  // The caret passed the closing parenthesis: the blank came after it.
  EXPECT_EQ(E.GetTextW(false), u"(www.example.org) ");
}

TEST_F(HtmlEditorTest, AddressesNeedADotAfterTheAt) {
  E.SetTextW(u"", false);
  Type(QStringLiteral("me@home "));
  EXPECT_TRUE(LinkAt(0).isEmpty());
  Type(QStringLiteral("me@home.org "));
  EXPECT_EQ(LinkAt(8), QStringLiteral("mailto:me@home.org"));
}

TEST_F(HtmlEditorTest, ATargetTheCallbackSetsToUnderscoreStays) {
  E.SetTextW(u"see www.a.org", false);
  E.SetCarretPos(13);
  ASSERT_TRUE(DetectLinkAtCaret(*E.Editor(), E.Doc(), true, [](int, int &, QString &T, bool) { T = QStringLiteral("_"); }));
  EXPECT_EQ(LinkAt(4), QStringLiteral("_"));
  // Written, "_" stands for the run's own text.
  EXPECT_NE(Html().find("<a href=\"www.a.org\""), std::string::npos);
}

TEST_F(HtmlEditorTest, PlainQuickTemplateLinksItsAddress) {
  E.SetTextW(u"", false);
  E.InsertQT(u"write to ann@example.org now", false, false);
  EXPECT_EQ(E.GetTextW(false), u"write to ann@example.org now");
  // "write to " is nine characters long, so the address covers 9 to 23, 24 is a blank and 25 is
  // the n of "now".
  EXPECT_EQ(LinkAt(9), QStringLiteral("mailto:ann@example.org"));
  EXPECT_TRUE(LinkAt(8).isEmpty());
  EXPECT_TRUE(LinkAt(25).isEmpty());
  QTextCursor c(E.Doc().Document());
  c.setPosition(10);
  EXPECT_TRUE(c.charFormat().fontUnderline());
}

TEST_F(HtmlEditorTest, BoldCommandAndContentParts) {
  E.SetTextW(u"plain", false);
  E.SetCarretPos(5);
  E.ProcessCommand(ecmFontBold);
  E.InsertTextW(u"bold");
  EXPECT_NE(Html().find("plain<b>bold</b>"), std::string::npos) << Html();
  TEditContent html;
  E.GetContent(html);
  ASSERT_EQ(html.Text.size(), 1u);
  EXPECT_EQ(html.Text[0]->GetWStr(ecpContentType), u"text/html");
  EXPECT_NE(html.Text[0]->fDataStream.DataString().find("<b>bold</b>"), std::string::npos);

  TFakeHost h;
  QWidget panel;
  THTMLPlainEditCtl both(&h, &panel);
  both.SetTextW(u"hello", false);
  TEditContent two;
  both.GetContent(two);
  // This editor adds a plain part and puts it first: in a multipart/alternative the later parts
  // are the richer ones.
  ASSERT_EQ(two.Text.size(), 2u);
  EXPECT_TRUE(two.Text[0]->IsPlain());
  EXPECT_EQ(two.Text[0]->fDataStream.DataString(), "hello");
  EXPECT_EQ(two.Text[1]->GetWStr(ecpContentType), u"text/html");
}

TEST_F(HtmlEditorTest, PastedHtmlAndPicturesReachNoFileOrNetwork) {
  // The document answers no resource it was not given.
  QVariant v = E.Doc().Document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/passwd")));
  // A plain QTextDocument tries to open a file: address itself. The path exists on Unix systems,
  // so an invalid answer there is not just a missing file.
  EXPECT_FALSE(v.isValid());
  v = E.Doc().Document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://127.0.0.1:1/x.png")));
  EXPECT_FALSE(v.isValid());
}

TEST_F(HtmlEditorTest, HtmlTemplateMarkedHashHLoadsAsHtmlWithTheCaretAtTheMark) {
  E.SetTextW(u"", false);
  E.InsertQT(u"#H<HTML><body><b>a\u0001b</b></body></HTML>", false, true);
  EXPECT_EQ(E.GetTextW(false), u"ab");
  EXPECT_EQ(E.GetCarretPos(), 1);
  const std::string h = Html();
  EXPECT_NE(h.find("<b>ab</b>"), std::string::npos) << h;
}

TEST_F(HtmlEditorTest, LoadedHtmlShowsOnlyDataPictures) {
  // A 1x1 PNG as a data: address loads; local paths, file: and http: give nothing.
  const std::u16string png =
      u"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  E.SetTextW(u"<html><body><img src='/etc/hostname'><img src='file:///etc/hostname'>"
             u"<img src='http://127.0.0.1:1/x.png'><img src='" + png + u"'>x</body></html>",
             true);
  int pictures = 0;
  // A picture's name is part of its format, so differently named pictures never share a fragment
  // and each would be counted.
  for (QTextBlock b = E.Doc().Document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) pictures += it.fragment().charFormat().isImageFormat();
  EXPECT_EQ(pictures, 1);
  EXPECT_FALSE(E.IsModified());
}

// A list from 5 shows 5, 6 and 7 where a list from 1 shows its fifth to
// seventh numbers: the pixels left of each item's text are the same.
TEST(HtmlEditorLists, AListFromItsStartValueShowsItsNumbers) {
  TFakeHost h;
  QWidget panel;
  auto markers = [&](const std::u16string &Html, int First) {
    THTMLEditCtl e{&h, &panel};
    e.Editor()->resize(320, 400);
    e.LoadHtml(Html, false);
    QImage shot = e.Editor()->viewport()->grab().toImage();
    QAbstractTextDocumentLayout *layout = e.Doc().Document()->documentLayout();
    std::vector<QImage> out;
    int i = 0;
    for (QTextBlock b = e.Doc().Document()->begin(); b.isValid(); b = b.next()) {
      // i counts list items only, since blocks outside a list are skipped before the increment.
      // With First at 4 the items at 0 to 3 are passed over and the fifth is the first one kept.
      if (!b.textList() || i++ < First) continue;
      const QRectF r = layout->blockBoundingRect(b);
      // Where the first line's text starts; the crop ends there and so holds the marker alone.
      const qreal textX = r.left() + b.layout()->lineAt(0).naturalTextRect().left();
      out.push_back(
          shot.copy(QRect(0, static_cast<int>(r.top()), static_cast<int>(textX), static_cast<int>(r.height()))));
    }
    return std::make_pair(out, e.SaveAsHTML());
  };
  const auto [fromOne, oneHtml] =
      markers(u"<p>x</p><ol><li>a</li><li>a</li><li>a</li><li>a</li><li>a</li><li>b</li><li>c</li></ol>", 4);
  const auto [fromFive, fiveHtml] = markers(u"<p>x</p><ol start=5><li>a</li><li>b</li><li>c</li></ol>", 0);
  ASSERT_EQ(fromOne.size(), 3u);
  ASSERT_EQ(fromFive.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(fromOne[k].size(), fromFive[k].size()) << k;
    EXPECT_TRUE(fromOne[k] == fromFive[k]) << "item " << k + 5;
  }
  // The first item's marker is not blank, so the comparison shows numbers.
  bool dark = false;
  for (int y = 0; y < fromFive[0].height() && !dark; ++y)
    for (int x = 0; x < fromFive[0].width() && !dark; ++x) dark = qGray(fromFive[0].pixel(x, y)) < 128;
  EXPECT_TRUE(dark);
  EXPECT_NE(fiveHtml.find("<ol start=5>"), std::string::npos) << fiveHtml;
  EXPECT_EQ(oneHtml.find("start="), std::string::npos) << oneHtml;
}
