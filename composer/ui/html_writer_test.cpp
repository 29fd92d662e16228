/*
 * Checks the writer's exact markup on small documents built in memory. Each test fills a fixture,
 * writes it and searches the result for the expected piece, printing the whole HTML on failure.
 * Since tag order and spacing are compared literally, a harmless change in the writer's formatting
 * also shows up here.
 */
#include "composer/ui/html_writer.h"

#include <gtest/gtest.h>

#include <QTextTable>

#include "composer/ui/rich_text_doc.h"

namespace {

// A document whose standard style matches the writer's base, so that only
// the differences a test makes show as markup.
struct TDocFixture {
  TDocFixture() {
    TRVTextStyle s;
    s.FontName = QStringLiteral("ms sans serif");
    s.Size = 8;
    // Style 0 gets the values of the writer's base entry, so text added with style 0 produces no
    // span.
    D.TextStyles.front() = s;
    D.Clear();
  }
  // Starts from style 0 and changes only weight and size, so nothing else can add markup.
  int Style(bool Bold, int Size = 8) {
    TRVTextStyle s = D.TextStyles.front();
    s.Bold = Bold;
    s.Size = Size;
    return D.FindOrAddTextStyle(s);
  }
  std::string Html() { return SaveDocumentAsHtml(D, {}); }
  TRVDocument Q;
  // Built after Q and destroyed before it, as both the document wrapper and the cursor point to Q.
  TRichTextDoc D{&Q};
  QTextCursor C{&Q};
};

}  // namespace

TEST(HtmlWriter, BoldThenNormalUsesTagsWithoutSpan) {
  TDocFixture f;
  f.D.AddText(f.C, "bold", f.Style(true));
  f.D.AddText(f.C, "normal", 0);
  const std::string h = f.Html();
  // The end tag comes before the second run, and no span appears because both runs otherwise match
  // the base.
  EXPECT_NE(h.find("<b>bold</b>normal"), std::string::npos) << h;
  EXPECT_EQ(h.find("<span"), std::string::npos) << h;
  EXPECT_EQ(h.rfind("<html><head></head><body>", 0), 0u) << h;
  EXPECT_NE(h.find("</body></html>"), std::string::npos);
}

TEST(HtmlWriter, SizeChangeInsideBoldNestsASpan) {
  TDocFixture f;
  f.D.AddText(f.C, "bold", f.Style(true));
  f.D.AddText(f.C, "big", f.Style(true, 14));
  const std::string h = f.Html();
  // Bold stays in force, so the new size is nested inside the open tag instead of closing and
  // reopening it.
  EXPECT_NE(h.find("<b>bold<span style=\" font-size: 14pt;\">big</span></b>"), std::string::npos) << h;
}

TEST(HtmlWriter, TableCells) {
  TDocFixture f;
  QTextTable *t = f.D.AddTable(f.C, 1, 3);
  ASSERT_NE(t, nullptr);
  QTextCursor c1 = t->cellAt(0, 1).firstCursorPosition();
  f.D.AddText(c1, "x", 0);
  // The current background is the page's (white): a white cell needs no colour.
  QTextTableCellFormat white, red;
  white.setBackground(QColor(255, 255, 255));
  red.setBackground(QColor(255, 0, 0));
  t->cellAt(0, 1).setFormat(white);
  t->cellAt(0, 2).setFormat(red);
  f.D.AddText(c1, "", 0);
  QTextCursor c2 = t->cellAt(0, 2).firstCursorPosition();
  f.D.AddText(c2, "y", 0);
  const std::string h = f.Html();
  // Covers three cases at once: an empty cell gives only a break, a cell in the page's colour
  // gives no attribute, and a differing one gives its colour.
  EXPECT_NE(h.find("<tr><td><br></td><td><div align=left>x</div></td><td bgcolor= #FF0000><div align=left>y</div></td></tr>"),
            std::string::npos)
      << h;
}

TEST(HtmlWriter, ZeroBytesAndHostileTextAddNoMarkup) {
  TDocFixture f;
  TRVTextStyle evil = f.D.TextStyles.front();
  evil.FontName = QStringLiteral("x'><script>");
  // Brings a zero byte in the middle of a run together with markup characters and a font name that
  // must be refused as a whole.
  f.D.AddText(f.C, QString("a") + QChar(0) + "b<i>&\"", f.D.FindOrAddTextStyle(evil));
  f.D.AddText(f.C, "site", 0, QStringLiteral("http://a.org/\"><script>"));
  const std::string h = f.Html();
  EXPECT_EQ(h.find('\0'), std::string::npos);
  EXPECT_NE(h.find("a b&lt;i&gt;&amp;&quot;"), std::string::npos) << h;
  EXPECT_EQ(h.find("<script"), std::string::npos) << h;
  EXPECT_EQ(h.find("font-family"), std::string::npos) << h;
  EXPECT_NE(h.find("<a href=\"http://a.org/&quot;&gt;&lt;script&gt;\""), std::string::npos) << h;
}

TEST(HtmlWriter, LinkTargetUnderscoreIsTheText) {
  TDocFixture f;
  f.D.AddText(f.C, "www.example.org", 0, QStringLiteral("_"));
  const std::string h = f.Html();
  EXPECT_NE(h.find("<a href=\"www.example.org\""), std::string::npos) << h;
}

TEST(HtmlWriter, BlanksKeepTheirWidthButWrap) {
  TDocFixture f;
  // One leading blank and one pair: the leading one and the second of the pair become entities,
  // while the first of the pair stays ordinary.
  f.D.AddText(f.C, " a  b", 0);
  const std::string h = f.Html();
  EXPECT_NE(h.find("&nbsp;a &nbsp;b"), std::string::npos) << h;
}

TEST(HtmlWriter, BodyBackground) {
  TDocFixture f;
  f.D.Background = 0x102030;
  f.D.AddText(f.C, "x", 0);
  // Without a picture the colour is an attribute; the second half sets a picture and expects the
  // style form.
  EXPECT_NE(f.Html().find("<body bgcolor = #102030>"), std::string::npos);
  f.D.BackgroundPicture = QStringLiteral("bg.png");
  THtmlWriteOptions o;
  o.PictureName = [](const QString &) { return QStringLiteral("cid:bg1"); };
  const std::string h = SaveDocumentAsHtml(f.D, o);
  EXPECT_NE(h.find("background-image: url(cid:bg1); background-position: center center; background-attachment: "
                   "fixed; background-repeat: no-repeat;\""),
            std::string::npos)
      << h;
}

TEST(HtmlWriter, AHorizontalLineIsAnHrBetweenTheParagraphs) {
  TDocFixture f;
  f.D.AddText(f.C, "above", 0);
  f.D.AddParagraph(f.C);
  QTextBlockFormat line = f.C.blockFormat();
  SetHrLineFormat(line);
  f.C.setBlockFormat(line);
  f.D.AddParagraph(f.C);
  QTextBlockFormat plain = f.C.blockFormat();
  // A block that still carries the ruler is written as a line and its text is skipped, so "below"
  // would be missing.
  plain.clearProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
  f.C.setBlockFormat(plain);
  f.D.AddText(f.C, "below", 0);
  const std::string h = f.Html();
  EXPECT_NE(h.find("above</div><hr><div align=left>below"), std::string::npos) << h;
  // The first and the last match coincide, so there is exactly one line.
  EXPECT_EQ(h.find("<hr>"), h.rfind("<hr>")) << h;
}
