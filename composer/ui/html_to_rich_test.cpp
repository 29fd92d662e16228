/*
 * Loads small HTML strings into a rich-text document and checks the runs, lists, tables, pictures
 * and paragraph formats that come out. A fixture does the load in its constructor, so a test can
 * query the finished document at once. Several tests write the document back to HTML and load it
 * again, to show that repeated cycles reach a fixed result and lose no words.
 */
#include "composer/ui/html_to_rich.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextList>
#include <QTextTable>

#include <chrono>

#include "composer/ui/html_writer.h"
#include "composer/ui/rich_text_doc.h"
#include "msgformat/html_to_text.h"

namespace {

// Owns the document and its wrapper and keeps the load's return value. The members are initialised
// before the constructor's body runs, so the load finds them ready although they are declared
// further down.
struct TLoaded {
  explicit TLoaded(const std::string &Html, THtmlToRichOptions O = {}) {
    QTextCursor c(&Q);
    Result = LoadHtmlIntoRich(Html, D, c, O);
  }
  // The style of the run holding the first occurrence of Text.
  TRVTextStyle StyleOfText(const QString &Text) {
    const QTextCursor f = Q.find(Text);
    EXPECT_FALSE(f.isNull()) << Text.toStdString();
    QTextCursor c(&Q);
    // A cursor's character format is that of the character before it, so the position is one past
    // the first character of the match.
    c.setPosition(f.selectionStart() + 1);
    return D.StyleFromFormat(c.charFormat());
  }
  int Tables() {
    int n = 0;
    // Looks at the direct children of the root frame, so a table inside a cell is not counted.
    for (QTextFrame *f : Q.rootFrame()->childFrames()) n += qobject_cast<QTextTable *>(f) != nullptr;
    return n;
  }
  int Pictures() {
    int n = 0;
    // The chain of blocks runs through table cells too, so pictures in cells are found.
    for (QTextBlock b = Q.begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it) n += it.fragment().charFormat().isImageFormat();
    return n;
  }
  TRVDocument Q;
  // Must stay below Q, whose address it takes: members are initialised in the order they are
  // declared.
  TRichTextDoc D{&Q};
  int Result = 0;
};

}  // namespace

TEST(HtmlToRich, RunsKeepTheirLook) {
  TLoaded l("<html><body><b>Bold</b> <i>it</i> <u>un</u> <span style='font-size:12px'>small</span> "
            "x<sub>2</sub> y<sup>3</sup> <a href='http://a.org/'>site</a></body></html>");
  ASSERT_EQ(l.Result, 1);
  EXPECT_TRUE(l.StyleOfText("Bold").Bold);
  EXPECT_TRUE(l.StyleOfText("it").Italic);
  EXPECT_TRUE(l.StyleOfText("un").Underline);
  // 12 pixels are 9 points at 96 pixels per inch, since 12 * 72 / 96 = 9.
  EXPECT_EQ(l.StyleOfText("small").Size, 9);
  EXPECT_EQ(l.StyleOfText("2").VShift, -50);
  EXPECT_EQ(l.StyleOfText("3").VShift, 50);
  const QTextCursor f = l.Q.find(QStringLiteral("site"));
  QTextCursor c(&l.Q);
  c.setPosition(f.selectionStart() + 1);
  EXPECT_EQ(TRichTextDoc::LinkOf(c.charFormat()), QStringLiteral("http://a.org/"));
  EXPECT_EQ(PixelsToPoints(12, 96), 9);
}

TEST(HtmlToRich, TablesAndLists) {
  // No cell means no rows or columns, so the conversion inserts no table.
  TLoaded empty("<html><body>a<table></table>b</body></html>");
  EXPECT_EQ(empty.Tables(), 0);
  TLoaded t("<html><body><table><tr><td>x</td><td></td></tr></table></body></html>");
  ASSERT_EQ(t.Tables(), 1);
  const std::string h = SaveDocumentAsHtml(t.D, {});
  // An empty cell is written with a line break inside.
  EXPECT_NE(h.find("<td><br></td>"), std::string::npos) << h;

  const struct {
    const char *Html;
    QTextListFormat::Style Style;
  } cases[] = {{"<ol><li>a</li><li>b</li></ol>", QTextListFormat::ListDecimal},
               {"<ol type=a><li>a</li></ol>", QTextListFormat::ListLowerAlpha},
               {"<ol style='list-style-type: upper-alpha'><li>a</li></ol>", QTextListFormat::ListUpperAlpha},
               {"<ul><li>a</li></ul>", QTextListFormat::ListDisc}};
  for (const auto &k : cases) {
    TLoaded l(std::string("<html><body>") + k.Html + "</body></html>");
    QTextList *list = nullptr;
    // Stops at the first block that belongs to a list; the HTML around each case has no other
    // text.
    for (QTextBlock b = l.Q.begin(); b.isValid() && !list; b = b.next()) list = b.textList();
    ASSERT_NE(list, nullptr) << k.Html;
    EXPECT_EQ(list->format().style(), k.Style) << k.Html;
    if (k.Style != QTextListFormat::ListDisc) {
      EXPECT_EQ(list->format().numberSuffix(), QStringLiteral(".")) << k.Html;
    }
  }
}

TEST(HtmlToRich, QuotedTextGetsItsPrefix) {
  THtmlToRichOptions o;
  o.Quote = true;
  TLoaded l("<html><body>one<br>two</body></html>", o);
  // The line break starts a second paragraph, which gets a prefix of its own; plain text separates
  // paragraphs with a line feed.
  EXPECT_EQ(l.Q.toPlainText(), QStringLiteral("> one\n> two"));
}

TEST(HtmlToRich, LocalAndRemotePicturesAreOnlyAskedOfTheSource) {
  std::vector<QString> asked;
  THtmlToRichOptions o;
  // Records each name and refuses it, so the conversion has no image to insert.
  o.Pictures = [&](const QString &Src, QImage &) {
    asked.push_back(Src);
    return false;
  };
  TLoaded l("<html><body><img src='/etc/hostname'><img src='file:///etc/hostname'>"
            "<img src='http://127.0.0.1:1/x.png'>text</body></html>",
            o);
  EXPECT_EQ(l.Pictures(), 0);
  // One question per picture, whatever the form of its address: a path, a file address and a
  // network address all reach the source unchanged in number.
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_NE(l.Q.toPlainText().indexOf(QStringLiteral("text")), -1);

}

TEST(HtmlToRich, DeepNestingLoadsBounded) {
  // Beyond the conversion's depth limit the content is walked flat; the
  // nesting here is far past that limit and past any call stack's worth.
  std::string deep = "<html><body>";
  // The boxes are never closed in the text, so "inside" sits at the bottom of all 10000 levels,
  // far beyond the limit of 64.
  for (int i = 0; i < 10000; ++i) deep += "<div>";
  deep += "inside</body></html>";
  const auto start = std::chrono::steady_clock::now();
  TLoaded d(deep);
  // The steady clock is not moved by changes of the system time. The bound is generous: it catches
  // a load whose cost explodes with depth, not a slightly slower one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_NE(d.Q.toPlainText().indexOf(QStringLiteral("inside")), -1);
}

TEST(HtmlToRich, WriteLoadWriteIsStable) {
  TLoaded a("<html><body><div align=center><b>Bold</b> and <span style='color:#FF0000'>red</span></div>"
            "<table border=1><tr><td>c1</td><td>c2</td></tr></table><ul><li>item</li></ul></body></html>");
  const std::string first = SaveDocumentAsHtml(a.D, {});
  TLoaded b(first);
  const std::string second = SaveDocumentAsHtml(b.D, {});
  TLoaded c(second);
  const std::string third = SaveDocumentAsHtml(c.D, {});
  // Compares the second and third outputs, because the first load may still normalise foreign
  // markup. Once two outputs in a row agree, further cycles start from the same input.
  EXPECT_EQ(second, third) << second << "\n" << third;
  EXPECT_NE(second.find("<b>Bold</b>"), std::string::npos) << second;
}

TEST(HtmlToRich, LoadWriteCyclesSettleAndKeepTheWords) {
  const char *fixtures[] = {
      "<html><body><p>Para one</p><p>Para <b>two</b> <i>ends</i></p></body></html>",
      "<html><body>line<br>break<br><br>gap</body></html>",
      "<html><body><div align=right>right</div><div align=center>centre</div></body></html>",
      "<html><body><ol><li>one</li><li>two</li></ol><ul><li>dot</li></ul>after</body></html>",
      "<html><body><table border=2 bgcolor=#EEEEEE><tr><td>a</td><td bgcolor=#FF0000>b</td></tr>"
      "<tr><td colspan=2>wide</td></tr></table>tail</body></html>",
      "<html><body><span style='font-family:Courier;font-size:16px;background-color:#FFFF00'>mark</span> "
      "x<sup>2</sup> <u>under</u> <a href='mailto:a@b.org'>mail</a></body></html>",
      "<html><body>&lt;tag&gt; &amp; &quot;quotes&quot; caf\xC3\xA9</body></html>",
      "<html><body><table><tr><td><table><tr><td>nested</td></tr></table></td></tr></table></body></html>",
  };
  // Reduces HTML to its words in order. Splitting at white space and no-break spaces makes the
  // comparison blind to changes in spacing and line layout, which a cycle may bring.
  auto words = [](const std::string &Html) {
    std::u16string plain;
    HtmlToPlainW(Html, nullptr, true, plain, true);
    QStringList w = QString::fromStdU16String(plain).split(QRegularExpression(QStringLiteral("[\\s\\x{A0}]+")),
                                                           Qt::SkipEmptyParts);
    return w;
  };
  for (const char *f : fixtures) {
    TLoaded a(f);
    const std::string first = SaveDocumentAsHtml(a.D, {});
    TLoaded b(first);
    const std::string second = SaveDocumentAsHtml(b.D, {});
    TLoaded c(second);
    const std::string third = SaveDocumentAsHtml(c.D, {});
    EXPECT_EQ(second, third) << f;
    // The original fixture is compared with the third output, so a word lost, added or moved in
    // any of the three cycles shows up.
    EXPECT_EQ(words(f), words(third)) << f << "\n" << third;
  }
}

TEST(HtmlToRich, ANumberedListKeepsItsFirstNumber) {
  // Two lists start past 1 and one does not, with paragraphs between them that keep them separate.
  TLoaded l("<html><body><ol start=3><li>third</li><li>fourth</li></ol><p>x</p><ol type=a start=2><li>bee</li></ol>"
            "<p>y</p><ol><li>one</li></ol></body></html>");
  auto startOf = [&](const QString &Text) {
    const QTextList *list = l.Q.find(Text).block().textList();
    EXPECT_NE(list, nullptr) << Text.toStdString();
    // A list without the start property counts as starting at 1, so the third list passes whether
    // or not the property is stored.
    return list && list->format().hasProperty(kListStartProperty) ? list->format().intProperty(kListStartProperty) : 1;
  };
  EXPECT_EQ(startOf(QStringLiteral("third")), 3);
  EXPECT_EQ(startOf(QStringLiteral("bee")), 2);
  EXPECT_EQ(startOf(QStringLiteral("one")), 1);
  // The editor draws the numbers of the lists from 3 and from b; the
  // document layout those of the list from 1.
  const std::pair<const char *, const char *> markers[] = {
      {"third", "3."}, {"fourth", "4."}, {"bee", "b."}, {"one", ""}};
  // An empty marker is the expected answer for the list from 1, whose numbers the layout draws.
  // The lettered list from 2 gives "b.", the second letter.
  for (const auto &[text, marker] : markers)
    EXPECT_EQ(OwnListMarker(l.Q.find(QString::fromLatin1(text)).block()), QString::fromLatin1(marker)) << text;
  // With an undefined style the document layout draws no number of its own, which would otherwise
  // appear beside the editor's.
  EXPECT_EQ(l.Q.find(QStringLiteral("third")).block().textList()->format().style(),
            QTextListFormat::ListStyleUndefined);
  EXPECT_EQ(l.Q.find(QStringLiteral("one")).block().textList()->format().style(), QTextListFormat::ListDecimal);
  const std::string h = SaveDocumentAsHtml(l.D, {});
  EXPECT_NE(h.find("<ol start=3>"), std::string::npos) << h;
  EXPECT_NE(h.find("<ol type=a start=2>"), std::string::npos) << h;
  // The list from 1 is written without a start attribute.
  EXPECT_NE(h.find("<ol><li"), std::string::npos) << h;
  TLoaded again(h);
  // Loading the written HTML must give the same HTML again, so the start numbers survive a full
  // cycle.
  EXPECT_EQ(SaveDocumentAsHtml(again.D, {}), h);
}

// Every paragraph's text with its alignment, left margin and style number
// (an absent property shown as "-") after a load of aligned boxes, list
// items and table cells, the paragraphs a load begins and those it merges
// its format into.
TEST(HtmlToRich, ParagraphFormatsOfBoxesListsAndCells) {
  struct TCase {
    const char *Html;
    const char *Blocks;
  };
  // Each entry reads text|alignment|left margin|style number. Alignments are Qt's flags: 1 left, 2
  // right, 4 centre. Style numbers follow first use: in the first case centre becomes 1 and right
  // 2. The third case begins with an empty paragraph, the one ahead of the table, and its "r"
  // stays left because the align attribute of a cell is not carried into its paragraph.
  const TCase cases[] = {
      {"<html><body><div align=center>mid</div>plain<div align=right>end</div></body></html>",
       "mid|4|0|1 plain|-|-|- end|2|0|2"},
      {"<html><body><ul><li>one</li><li><div align=center>two</div></li><li>three</li></ul>after</body></html>",
       "one|1|0|0 two|4|0|1 three|1|0|0 after|1|0|0"},
      {"<html><body><table><tr><td align=right>r</td><td><div align=center>c</div></td><td>l</td></tr></table>"
       "tail</body></html>",
       "|-|-|- r|1|0|0 c|4|0|1 l|1|0|0 tail|1|0|0"},
      {"<html><body><div align=center><ol><li>x</li></ol><table><tr><td>in</td></tr></table>y</div></body></html>",
       "x|4|0|1 in|-|-|- y|4|0|1"},
  };
  auto show = [](const QTextBlockFormat &F, int Property) {
    // Keeps an absent property apart from one stored as 0, which a plain integer read would show
    // alike.
    return F.hasProperty(Property) ? F.property(Property).toString() : QStringLiteral("-");
  };
  for (const TCase &c : cases) {
    TLoaded l(c.Html);
    ASSERT_EQ(l.Result, 1) << c.Html;
    QStringList blocks;
    for (QTextBlock b = l.Q.begin(); b.isValid(); b = b.next()) {
      const QTextBlockFormat f = b.blockFormat();
      // Passing all four values in one call replaces the markers in a single pass, so a percent
      // sign in the text could not be taken for a marker.
      blocks << QStringLiteral("%1|%2|%3|%4")
                    .arg(b.text(), show(f, QTextFormat::BlockAlignment), show(f, QTextFormat::BlockLeftMargin),
                         show(f, kRVStyleNoProperty));
    }
    // Joined into one string, so a missing, extra or misplaced paragraph fails as well as a wrong
    // format, and the message shows the whole sequence.
    EXPECT_EQ(blocks.join(u' ').toStdString(), c.Blocks) << c.Html;
  }
}
