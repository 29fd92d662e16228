// The HTML editor's commands and direct input: quoted lines and Enter,
// table keys and splitting, calculation, case change, font commands, paste
// and dropped files.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QClipboard>
#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextTable>
#include <QMenu>
#include <QContextMenuEvent>

#include "composer/ui/html_writer.h"
#include "platform/utf.h"

#include "composer/ui/html_editor.h"

namespace {

// Drives one editor control through key events, commands and direct calls, then checks what it
// left behind. Each test gets a fresh fixture. Input goes in through SetTextW, Key, Select or a
// paste or drop call, and results are read from the plain text, the saved HTML or the underlying
// QTextDocument. The control's hooks are replaced by lambdas that supply values to it or record
// what it asked for, so they must be set before the command that uses them.
class TFakeHost : public TEditCtlHost {
public:
  std::u16string HeaderGridText() override { return u"To: a@example.org"; }
  TAbstractXLAT *ChosenCharset() override { return nullptr; }
  std::u16string NowText(bool) override { return u"now"; }
};

QByteArray PngBytes(int W, int H, QRgb Color) {
  QImage img(W, H, QImage::Format_RGB32);
  img.fill(Color);
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return b;
}

class HtmlEditorInput : public ::testing::Test {
protected:
  void SetUp() override {
    // Posted messages are only recorded here, not carried out. A test can see that an action was
    // asked for, but must run the matching command itself to get the effect.
    E.OnPostMessage = [this](int M) { Posted.push_back(M); };
  }
  // Sends a key press without a release. sendEvent is synchronous, so the document already shows
  // the result when this returns.
  void Key(int K, Qt::KeyboardModifiers M = Qt::NoModifier, const QString &T = {}) {
    QKeyEvent press(QEvent::KeyPress, K, M, T);
    QApplication::sendEvent(E.Editor(), &press);
  }
  void Enter() { Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); }
  // Walks all text blocks in document order, including those inside table cells. Block text has no
  // line separator, and an empty document gives one empty string, not an empty list.
  QStringList Lines() {
    QStringList l;
    for (QTextBlock b = E.Doc().Document()->begin(); b.isValid(); b = b.next()) l << b.text();
    return l;
  }
  void Caret(int Pos) { E.SetCarretPos(Pos); }
  // From becomes the anchor and To the caret, so the selection covers the characters From to To -
  // 1. Select(8, 12) on "see the site now" takes "site".
  void Select(int From, int To) {
    QTextCursor c(E.Doc().Document());
    c.setPosition(From);
    c.setPosition(To, QTextCursor::KeepAnchor);
    E.Editor()->setTextCursor(c);
  }
  // The local QFile closes and flushes on return, so the bytes are on disk before the path is
  // used.
  QString File(const QString &Name, const QByteArray &Bytes) {
    const QString p = Dir.filePath(Name);
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(Bytes);
    return p;
  }
  // Counts fragments with an image format, each adding 0 or 1. A fragment is a run of one format,
  // so two pictures of identical format side by side could count once.
  int Pictures() {
    int n = 0;
    for (QTextBlock b = E.Doc().Document()->begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it) n += it.fragment().charFormat().isImageFormat();
    return n;
  }
  // H and Panel must stay declared before E: E is built with their addresses, and members are
  // destroyed in reverse order, so both outlive it.
  TFakeHost H;
  QWidget Panel;
  THTMLEditCtl E{&H, &Panel};
  std::vector<int> Posted;
  // Deletes the files written by File() when the fixture goes away.
  QTemporaryDir Dir;
};

}  // namespace

TEST_F(HtmlEditorInput, EnterInsideAQuotedLineContinuesTheQuote) {
  E.SetTextW(u"> quoted text", false);
  Caret(8);  // "> quoted| text"
  Enter();
  // The text after the caret is " text" with its own space. The new line puts "> " in front of it,
  // which gives the two spaces.
  EXPECT_EQ(Lines(), (QStringList{QStringLiteral("> quoted"), QStringLiteral(">  text")}));
  // Right after the prefix: the whole text moves to a quoted line of its own.
  E.SetTextW(u">> abc", false);
  Caret(3);
  Enter();
  // The new line gets a single "> " although the line that was split began with ">>".
  EXPECT_EQ(Lines(), (QStringList{QStringLiteral(">> "), QStringLiteral("> abc")}));
}

TEST_F(HtmlEditorInput, EnterAtTheEndOfAQuotedLineStartsAPlainLineInStyleZero) {
  E.SetTextW(u"> quoted", false);
  // The lambda is called at once and yields a style that differs from the default only in colour,
  // so it gets a number other than 0.
  const int quote = E.Doc().FindOrAddTextStyle([] {
    TRVTextStyle s;
    s.Color = 0x0000FF;
    return s;
  }());
  QTextCursor all(E.Doc().Document());
  all.select(QTextCursor::Document);
  // The whole text takes the coloured style first. Otherwise the check for style 0 below would
  // also pass if Enter simply carried the old format on.
  all.setCharFormat(E.Doc().CharFormat(quote));
  Caret(8);
  Enter();
  EXPECT_EQ(Lines(), (QStringList{QStringLiteral("> quoted"), QString()}));
  EXPECT_EQ(TRichTextDoc::StyleOf(E.Editor()->currentCharFormat()), 0);
  // A ">" past the tenth character is no quote prefix.
  E.SetTextW(u"0123456789ab > x", false);
  // The text is 16 characters long, so this is its end; the ">" is at index 13.
  Caret(16);
  Enter();
  EXPECT_EQ(Lines().size(), 2);
  EXPECT_EQ(Lines()[1], QString());
}

TEST_F(HtmlEditorInput, EnterInAQuoteTableCellAndAltEnterAskForTheSplit) {
  QTextCursor c(E.Doc().Document());
  QTextTable *t = E.Doc().AddTable(c, 1, 2);
  TRVTextStyle s;
  // This field is the only thing set on the style that the cell's text and the caret are given
  // before Enter is pressed.
  s.NextParaStyle = 0;
  const int st = E.Doc().FindOrAddTextStyle(s);
  QTextCursor cell = t->cellAt(0, 1).firstCursorPosition();
  E.Doc().AddText(cell, QStringLiteral("inside"), st);
  E.Editor()->setTextCursor(cell);
  // Sets the format at the caret as well, so that the key press sees this style there and not only
  // in the neighbouring text.
  E.Editor()->setCurrentCharFormat(E.Doc().CharFormat(st));
  Enter();
  EXPECT_EQ(Posted, std::vector<int>{3147});
  // The key only posts the request. The cell's paragraph is neither broken nor changed.
  EXPECT_EQ(t->cellAt(0, 1).firstCursorPosition().block().text(), QStringLiteral("inside"));
  // Alt+Enter asks anywhere; Shift+Tab is swallowed.
  E.SetTextW(u"plain", false);
  Key(Qt::Key_Return, Qt::AltModifier, QStringLiteral("\r"));
  // Posted is not cleared in between, so the first request is still in the list.
  EXPECT_EQ(Posted, (std::vector<int>{3147, 3147}));
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(E.GetTextW(false), u"plain");
}

TEST_F(HtmlEditorInput, SplittingATableNestedInACellSplitsBoth) {
  QTextCursor c(E.Doc().Document());
  QTextTable *outer = E.Doc().AddTable(c, 1, 2);
  // Column 0 holds the quote bar and column 1 the content; the inner table below is built the same
  // way.
  QTextCursor bar = outer->cellAt(0, 0).firstCursorPosition();
  bar.insertText(QStringLiteral(">"));
  QTextCursor oc = outer->cellAt(0, 1).firstCursorPosition();
  oc.insertText(QStringLiteral("outer"));
  // Opens a new paragraph after "outer", and the nested table goes in there.
  oc.insertBlock();
  QTextTable *inner = E.Doc().AddTable(oc, 1, 2);
  inner->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral(">"));
  QTextCursor ic = inner->cellAt(0, 1).firstCursorPosition();
  ic.insertText(QStringLiteral("abcdef"));
  // Three characters into "abcdef", between "c" and "d", so each half of the split has text to
  // check.
  ic.setPosition(inner->cellAt(0, 1).firstCursorPosition().position() + 3);
  E.Editor()->setTextCursor(ic);
  E.ProcessCommand(ecmSplitTable);
  // Two outer tables, each with a quote-bar cell; "abc" above the caret, "def" below.
  std::vector<QTextTable *> tops;
  // childFrames() of the root frame gives direct children only, so nested tables are not counted.
  // Before the split this would find one table.
  for (QTextFrame *f : E.Doc().Document()->rootFrame()->childFrames())
    if (auto *t = qobject_cast<QTextTable *>(f)) tops.push_back(t);
  // Must be an ASSERT, since the lines below index both entries.
  ASSERT_EQ(tops.size(), 2u);
  // Selects from the first to the last position of the cell. For a cell with a nested table the
  // result also holds the nested text and separators, which is why the content checks use
  // contains().
  auto cellText = [](QTextTable *T, int R, int C) {
    QTextCursor s = T->cellAt(R, C).firstCursorPosition();
    s.setPosition(T->cellAt(R, C).lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return s.selectedText();
  };
  EXPECT_EQ(cellText(tops[0], 0, 0), QStringLiteral(">"));
  EXPECT_EQ(cellText(tops[1], 0, 0), QStringLiteral(">"));
  EXPECT_TRUE(cellText(tops[0], 0, 1).contains(QStringLiteral("abc")));
  EXPECT_FALSE(cellText(tops[0], 0, 1).contains(QStringLiteral("def")));
  EXPECT_TRUE(cellText(tops[1], 0, 1).contains(QStringLiteral("def")));
  // At a cell position currentFrame() is the table itself, and tables nested in its cells are its
  // child frames. One child on each side shows that the inner table was split too, not moved whole
  // to one half.
  EXPECT_EQ(tops[0]->cellAt(0, 1).firstCursorPosition().currentFrame()->childFrames().size(), 1);
  EXPECT_EQ(tops[1]->cellAt(0, 1).firstCursorPosition().currentFrame()->childFrames().size(), 1);
  // The caret rests on the empty line between the two outer tables.
  const QTextCursor caret = E.Editor()->textCursor();
  EXPECT_EQ(caret.currentTable(), nullptr);
  EXPECT_EQ(caret.block().text(), QString());
  // Together with the next check this puts the caret strictly between the two tables, where typing
  // lands outside both.
  EXPECT_GT(caret.position(), tops[0]->lastPosition());
  EXPECT_LT(caret.position(), tops[1]->firstPosition());
}

TEST_F(HtmlEditorInput, ARowSpanningFromAnEarlierRowIsNotSplit) {
  QTextCursor c(E.Doc().Document());
  QTextTable *t = E.Doc().AddTable(c, 2, 2);
  // The cell in column 0 now covers rows 0 and 1. The caret's row 1 therefore shares a cell with
  // row 0, and a cut between the rows would go through it.
  t->mergeCells(0, 0, 2, 1);
  E.Editor()->setTextCursor(t->cellAt(1, 1).firstCursorPosition());
  EXPECT_FALSE(E.SplitTable());
  EXPECT_EQ(t->rows(), 2);
}

TEST_F(HtmlEditorInput, CalculationAfterTheEqualsSignOrInPlaceOfTheSelection) {
  // A formula that ends in "=" keeps its text and gets the result appended. Without "=" the
  // formula itself is replaced, so "total 6*7" becomes "total 42" and the word before it stays. A
  // selection limits the work to itself: 2 to 6 in "x 2*21 y" is "2*21".
  struct TCase {
    std::u16string Text;
    int SelFrom, SelTo;  // -1: caret at the end, no selection
    std::u16string Want;
  } cases[] = {
      {u"2*21=", -1, -1, u"2*21=42"},
      {u"sum is 3+4=", -1, -1, u"sum is 3+4=7"},
      {u"x 2*21 y", 2, 6, u"x 42 y"},
      {u"total 6*7", -1, -1, u"total 42"},
      {u"", -1, -1, u""},
  };
  for (const TCase &t : cases) {
    E.SetTextW(t.Text, false);
    if (t.SelFrom >= 0) Select(t.SelFrom, t.SelTo);
    else Caret(static_cast<int>(t.Text.size()));
    E.ProcessCommand(ecmCalculate);
    // The message narrows each UTF-16 unit to a char, which is enough for the ASCII texts in the
    // table.
    EXPECT_EQ(E.GetTextW(false), t.Want) << std::string(t.Text.begin(), t.Text.end());
  }
}

TEST_F(HtmlEditorInput, CaseChangesKeepTheSelection) {
  // All commands start from "hELLO wORLD". Capitalise raises only the first letter of the
  // selection and lowers the rest, while ecmChangeCase swaps the case of each letter.
  struct TCase {
    TEditorCtlCommand Cmd;
    std::u16string Want;
  } cases[] = {
      {ecmCapitalise, u"Hello world"},
      {ecmUpperCase, u"HELLO WORLD"},
      {ecmLowerCase, u"hello world"},
      {ecmChangeCase, u"Hello World"},
  };
  for (const TCase &t : cases) {
    E.SetTextW(u"hELLO wORLD", false);
    Select(0, 11);
    E.ProcessCommand(t.Cmd);
    EXPECT_EQ(E.GetTextW(false), t.Want);
    // The selection must still cover all 11 characters, so a second case command can follow on the
    // same text.
    EXPECT_EQ(E.GetSelectionW(false), t.Want);
  }
  // A selection inside runs of several formats keeps each run's format.
  E.SetTextW(u"", false);
  QTextCursor c(E.Doc().Document());
  TRVTextStyle bold;
  bold.Bold = true;
  E.Doc().AddText(c, QStringLiteral("one "), 0);
  E.Doc().AddText(c, QStringLiteral("tWO tHREE"), E.Doc().FindOrAddTextStyle(bold));
  E.Doc().AddText(c, QStringLiteral(" four"), 0);
  // Takes "e tWO tH", which starts in the first plain run and ends inside the bold one. It becomes
  // "E two th", while "on" before it and "REE" after it stay as they were.
  Select(2, 10);
  E.ProcessCommand(ecmCapitalise);
  EXPECT_EQ(E.GetTextW(false), u"onE two thREE four");
  // One unbroken bold element shows that the changed and unchanged parts of the bold run still
  // share a format.
  EXPECT_NE(E.SaveAsHTML().find("<b>two thREE</b>"), std::string::npos) << E.SaveAsHTML();
  // Without a selection the word at the caret changes and no selection is left.
  E.SetTextW(u"one two", false);
  // Inside "two", which covers positions 4 to 7.
  Caret(5);
  E.ProcessCommand(ecmUpperCase);
  EXPECT_EQ(E.GetTextW(false), u"one TWO");
  EXPECT_FALSE(E.SelectionVisible());
  EXPECT_EQ(E.GetCarretPos(), 5);
}

TEST_F(HtmlEditorInput, AFontCommandEqualToTheStateChangesNothing) {
  E.SetTextW(u"abc", false);
  Select(0, 3);
  bool prop = false;
  // The command takes its target value from this hook and does not toggle. The first call, with
  // false on text that is not bold, would otherwise have made it bold.
  E.PropertyBool = [&](TEditorCtlCommand) { return prop; };
  E.ProcessCommand(ecmFontBold);
  EXPECT_FALSE(E.fBold);
  EXPECT_EQ(E.SaveAsHTML().find("<b>"), std::string::npos);
  prop = true;
  E.ProcessCommand(ecmFontBold);
  EXPECT_TRUE(E.fBold);
  EXPECT_NE(E.SaveAsHTML().find("<b>"), std::string::npos) << E.SaveAsHTML();
}

TEST_F(HtmlEditorInput, AlignmentByThePropertyName) {
  E.SetTextW(u"abc", false);
  // The direction comes from this name, not from the command, which is the same for all
  // alignments.
  E.LastProp = u"alignright";
  E.ProcessCommand(ecmAlignChange);
  // The mask drops the vertical bits so that only the horizontal direction is compared.
  EXPECT_EQ(E.Editor()->textCursor().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

TEST_F(HtmlEditorInput, SearchStepFindsReplacesAndWarnsOnAMiss) {
  std::vector<std::u16string> warnings;
  E.OnWarning = [&](const std::u16string &T) { warnings.push_back(T); };
  E.SetTextW(u"cat Cat cat", false);
  E.LastSearch = u"Cat";
  // With 4 the lower-case "cat" at 0 is passed over and the match is "Cat" at 4. With 0, further
  // down, the same search text matches at 0.
  E.LastSearchOpt = 4;
  EXPECT_EQ(E.SearchStep(false), 0);
  EXPECT_EQ(E.GetSelectionW(false), u"Cat");
  EXPECT_EQ(E.Editor()->textCursor().selectionStart(), 4);
  // "Cat" is still in the document at 4, so this miss shows that the search goes on after the last
  // match and does not wrap round to the start.
  EXPECT_EQ(E.SearchStep(false), -1);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], u"Search string \"Cat\" not found");
  EXPECT_EQ(E.SearchStep(true), -1);
  EXPECT_EQ(warnings.size(), 1u) << "replace all does not warn";
  // Searching starts at the caret, so it has to go back to the start to reach the first word.
  Caret(0);
  E.LastSearchOpt = 0;
  E.LastSearchReplace = true;
  E.LastSearchReplaceText = u"dog";
  EXPECT_EQ(E.SearchStep(false), 0);
  // One step replaces one match only, and the later "Cat" and "cat" stay.
  EXPECT_EQ(E.GetTextW(false), u"dog Cat cat");
}

TEST_F(HtmlEditorInput, PastedHtmlStartsAtItsClipboardOffset) {
  const QString headered = QStringLiteral("application/x-qt-windows-mime;value=\"HTML Format\"");
  const QByteArray body = "<html><body><b>bold</b> text</body></html>";
  QByteArray withHeader = "Version:0.9\r\nStartHTML:0000000064\r\nEndHTML:0000000106\r\n";
  // The three header lines take 55 bytes and are padded with spaces to 64, so the body begins
  // exactly at StartHTML. The body is 42 bytes long, which gives the EndHTML of 106. Changing the
  // body or the header means working these out again.
  withHeader = withHeader.leftJustified(64, ' ') + body;
  struct TCase {
    QString Format;
    QByteArray Data;
    std::u16string Want;
  } cases[] = {
      // Without "StartHTML:" the whole block is HTML.
      {QStringLiteral("text/html"), body, u"bold text"},
      {headered, withHeader, u"bold text"},
      // An offset past the end reads as 0: the header is pasted as text too.
      {headered, "StartHTML:99999 " + body, u"StartHTML:99999 bold text"},
      // An offset of 0x7FFFFFFF or more pastes nothing.
      {headered, "StartHTML:2147483647 " + body, u""},
  };
  for (const TCase &t : cases) {
    E.SetTextW(u"", false);
    QMimeData d;
    d.setData(t.Format, t.Data);
    // Cleared first, so that the check after the paste proves rvePaste raised it, even in the case
    // that pastes nothing.
    E.fCheckPasteUrl = false;
    E.rvePaste(d);
    EXPECT_TRUE(E.fCheckPasteUrl);
    // Trimmed, because only the pasted words matter here and not line breaks or spaces around
    // them.
    EXPECT_EQ(QString::fromStdU16String(E.GetTextW(false)).trimmed().toStdU16String(), t.Want)
        << t.Data.left(30).toStdString();
  }
  // The last case pasted nothing, so the document is empty of bold text at this point. The same
  // body is then pasted once more to show that its bold survives.
  EXPECT_EQ(E.SaveAsHTML().find("<b>"), std::string::npos);
  E.SetTextW(u"", false);
  QMimeData d;
  d.setData(QStringLiteral("text/html"), body);
  E.rvePaste(d);
  EXPECT_NE(E.SaveAsHTML().find("<b>bold</b>"), std::string::npos) << E.SaveAsHTML();
}

TEST_F(HtmlEditorInput, AClipboardPicturePastesAsAPictureAndTextAsText) {
  E.SetTextW(u"", false);
  QMimeData pic;
  QImage img(8, 6, QImage::Format_RGB32);
  img.fill(Qt::red);
  pic.setImageData(img);
  E.rvePaste(pic);
  EXPECT_EQ(Pictures(), 1);
  QMimeData text;
  text.setText(QStringLiteral("plain"));
  E.rvePaste(text);
  // A search, not a comparison, because the picture pasted before is still in the document.
  EXPECT_NE(E.GetTextW(false).find(u"plain"), std::u16string::npos);
}

TEST_F(HtmlEditorInput, OneDroppedPictureIsInsertedOthersAreRefused) {
  const QByteArray png = PngBytes(4, 4, qRgb(0, 128, 0));
  // The upper-case extension is deliberate: the drop further down accepts "a.PNG", so case does
  // not matter.
  const QString a = File(QStringLiteral("a.PNG"), png), b = File(QStringLiteral("b.png"), png);
  const QString emf = File(QStringLiteral("c.EMF"), "not a picture we can decode");
  // Holds valid PNG bytes under a .txt name. Its refusal shows that the extension counts and that
  // good content alone is not enough.
  const QString txt = File(QStringLiteral("d.txt"), png);
  E.SetTextW(u"", false);
  // Two pictures are refused as a whole; the first is not inserted on its own.
  EXPECT_FALSE(E.rveDropFiles({a.toStdU16String(), b.toStdU16String()}));
  EXPECT_EQ(Pictures(), 0);
  EXPECT_FALSE(E.rveDropFiles({emf.toStdU16String()}));
  EXPECT_FALSE(E.rveDropFiles({txt.toStdU16String()}));
  EXPECT_EQ(Pictures(), 0);
  EXPECT_TRUE(E.rveDropFiles({a.toStdU16String()}));
  EXPECT_EQ(Pictures(), 1);
  // Also shows that the refused drops left no entry behind.
  ASSERT_EQ(E.Known.Count(), 1);
  EXPECT_EQ(E.Known.ImgLoadFromPellamName[0], u"a.PNG");
  // The file's own bytes are kept, not a picture encoded again, and the name above is stored
  // without its directory.
  EXPECT_EQ(E.Known.ImgLoadFromPellamStream[0]->DataString(), png.toStdString());
}

TEST_F(HtmlEditorInput, TableCommandsChangeTheTableAtTheCaret) {
  E.SetTextW(u"", false);
  E.ProcessCommand(ecmInsertTable);
  // The caret has to be inside the new table already, because the row and column commands act on
  // the table at the caret.
  QTextTable *t = E.Editor()->textCursor().currentTable();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->rows(), 2);
  E.ProcessCommand(ecmInsertRowD);
  E.ProcessCommand(ecmInsertColR);
  EXPECT_EQ(t->rows(), 3);
  // The new table has 2 rows and 2 columns, and one more of each makes 3 by 3. The pointer stays
  // usable because the same table object is changed in place.
  EXPECT_EQ(t->columns(), 3);
  E.ProcessCommand(ecmDelCol);
  EXPECT_EQ(t->columns(), 2);
  EXPECT_TRUE(E.IsModified());
}

TEST_F(HtmlEditorInput, ALinkIsMadeFromTheSelectionWithTheTargetAskedFor) {
  E.SetTextW(u"see the site now", false);
  Select(8, 12);
  std::u16string seed;
  // The argument goes both ways: it arrives with the selected text and leaves with the target.
  // Returning true accepts it.
  E.OnAskLink = [&](std::u16string &T) {
    seed = T;
    T = u"https://example.org/";
    return true;
  };
  E.ProcessCommand(ecmInsertLink);
  EXPECT_EQ(seed, u"site");
  const std::string h = E.SaveAsHTML();
  EXPECT_NE(h.find("href=\"https://example.org/\""), std::string::npos) << h;
  EXPECT_NE(h.find(">site</a>"), std::string::npos) << h;
  EXPECT_EQ(E.GetTextW(false), u"see the site now");
}

TEST_F(HtmlEditorInput, ADoubleClickFollowsTheLinkAndAsksForItsEnd) {
  std::vector<std::u16string> followed;
  E.OnFollowLink = [&](const std::u16string &T) { followed.push_back(T); };
  E.SetTextW(u"", false);
  QTextCursor c(E.Doc().Document());
  // The spaces around the target are deliberate; the followed address must come without them.
  E.Doc().AddText(c, QStringLiteral("link"), 0, QStringLiteral(" https://example.org/a "));
  c.setPosition(2);
  E.Editor()->setTextCursor(c);
  E.rveDblClick();
  EXPECT_EQ(followed, std::vector<std::u16string>{u"https://example.org/a"});
  EXPECT_EQ(Posted, std::vector<int>{3161});
  // The double click raises the low bit and posts 3161. As the fixture only records the message,
  // the command is run by hand below and brings the value back to 0.
  EXPECT_EQ(E.TimeMess & 1, 1);
  E.ProcessCommand(ecmAfterTime);
  EXPECT_EQ(E.TimeMess, 0);
}

TEST_F(HtmlEditorInput, FollowingALinkTakesItsTextForUnderscoreDecodesReferencesAndScrollsToAnchors) {
  std::vector<std::u16string> followed;
  E.OnFollowLink = [&](const std::u16string &T) { followed.push_back(T); };
  struct Case {
    const char *Label;
    QString Text, Target;
    std::vector<std::u16string> Want;
  } cases[] = {
      {"a plain target", QStringLiteral("site"), QStringLiteral("https://example.org/"), {u"https://example.org/"}},
      {"the text stands for the target", QStringLiteral("www.example.org"), QStringLiteral("_"), {u"www.example.org"}},
      {"references are decoded", QStringLiteral("query"), QStringLiteral("http://a.org/?x=1&amp;y=2"),
       {u"http://a.org/?x=1&y=2"}},
      {"an anchor scrolls and opens nothing", QStringLiteral("up"), QStringLiteral("#top"), {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    followed.clear();
    E.SetTextW(u"", false);
    QTextCursor cur(E.Doc().Document());
    E.Doc().AddText(cur, QStringLiteral("before "), 0, QString());
    E.Doc().AddText(cur, c.Text, 0, c.Target);
    // "before " is 7 characters long, so 9 is in or at the end of each link text; for "up" it is
    // exactly the end. The result is true for the anchor too, although nothing is opened.
    EXPECT_TRUE(E.FollowLinkAt(9));
    EXPECT_EQ(followed, c.Want);
    followed.clear();
    EXPECT_FALSE(E.FollowLinkAt(2)) << "no link there";
    EXPECT_TRUE(followed.empty());
  }
  // Ctrl+click follows; a plain click does not.
  E.SetTextW(u"", false);
  QTextCursor cur(E.Doc().Document());
  E.Doc().AddText(cur, QStringLiteral("clickable link text"), 0, QStringLiteral("https://example.org/c"));
  E.Editor()->resize(400, 200);
  // Starts from the caret rectangle at position 0 and moves 20 pixels right, which lands on the
  // link text. The widget is given a size first so that there is a layout to hit.
  const QPoint at = E.Editor()->cursorRect(QTextCursor(E.Doc().Document())).center() + QPoint(20, 0);
  followed.clear();
  for (Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
    QMouseEvent press(QEvent::MouseButtonPress, at, E.Editor()->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, m);
    QMouseEvent release(QEvent::MouseButtonRelease, at, E.Editor()->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, m);
    QApplication::sendEvent(E.Editor()->viewport(), &press);
    QApplication::sendEvent(E.Editor()->viewport(), &release);
  }
  // A single entry for two clicks.
  EXPECT_EQ(followed, std::vector<std::u16string>{u"https://example.org/c"});
}

TEST_F(HtmlEditorInput, PastingQuotedPrefixesEveryLine) {
  // The command reads the application's clipboard, which is shared by the whole process, unlike
  // the paste tests that hand over a QMimeData of their own.
  QApplication::clipboard()->setText(QStringLiteral("one\r\ntwo"));
  E.SetTextW(u"", false);
  E.ProcessCommand(ecmPasteQuoted);
  EXPECT_EQ(E.GetTextW(false), u"> one\r\n> two");
}

namespace {

int HrLines(QTextDocument &D) {
  int n = 0;
  for (QTextBlock b = D.begin(); b.isValid(); b = b.next()) n += IsHrLineBlock(b);
  return n;
}

}  // namespace

TEST_F(HtmlEditorInput, FontValuesOfThePropertyApplyToTheSelection) {
  THTMLEditCtl::TPropValue v;
  // Captures v by reference, so assigning v before each command is enough to change what the
  // control reads.
  E.PropertyValue = [&](TEditorCtlCommand) { return v; };
  struct TCase {
    TEditorCtlCommand Cmd;
    THTMLEditCtl::TPropValue Value;
    std::function<bool(const TRVTextStyle &)> Check;
  };
  // Each row fills the one field its command reads and leaves the others at 0, -1 or empty. The
  // style command reads the first field, and style 2 sets Arial at 14.
  const TCase cases[] = {
      {ecmFontSelect, {-1, u"Courier New", 0, -1, {}}, [](const TRVTextStyle &S) { return S.FontName == "Courier New"; }},
      {ecmFontSizeChange, {-1, {}, 18, -1, {}}, [](const TRVTextStyle &S) { return S.Size == 18; }},
      {ecmFontColorSelect, {-1, {}, 0, 0x112233, {}}, [](const TRVTextStyle &S) { return S.Color == 0x112233; }},
      {ecmFontBkgColorSelect, {-1, {}, 0, 0x445566, {}}, [](const TRVTextStyle &S) { return S.BackColor == 0x445566; }},
      {ecmFontStyle, {2, {}, 0, -1, {}},
       [](const TRVTextStyle &S) { return S.FontName == "Arial" && S.Size == 14; }},
  };
  for (const TCase &t : cases) {
    E.SetTextW(u"one two", false);
    Select(4, 7);
    v = t.Value;
    E.ProcessCommand(t.Cmd);
    QTextCursor at(E.Doc().Document());
    // charFormat() describes the character before the cursor, so 6 looks at the "w" of "two",
    // inside the selection. Position 2 below looks at the "n" of "one".
    at.setPosition(6);
    EXPECT_TRUE(t.Check(E.Doc().StyleFromFormat(at.charFormat()))) << static_cast<int>(t.Cmd);
    // The text before the selection keeps the normal style.
    at.setPosition(2);
    EXPECT_EQ(TRichTextDoc::StyleOf(at.charFormat()), 0) << static_cast<int>(t.Cmd);
  }
}

TEST_F(HtmlEditorInput, FontValuesChangeTheCaretsFormatAndAreIgnoredWhileHeld) {
  THTMLEditCtl::TPropValue v;
  v.Size = 20;
  E.PropertyValue = [&](TEditorCtlCommand) { return v; };
  E.SetTextW(u"ab", false);
  E.SetCarretPos(2);
  const int caretSize = E.fFontSize;
  // While this is set the command does nothing, although the hook offers 20. The size is compared
  // with the one noted just before.
  E.IgnoreChanges = true;
  E.ProcessCommand(ecmFontSizeChange);
  EXPECT_EQ(E.fFontSize, caretSize);
  E.IgnoreChanges = false;
  E.ProcessCommand(ecmFontSizeChange);
  // Nothing is selected, so the new size only belongs to the caret until text is typed there. The
  // inserted "cd" is what carries it into the HTML.
  E.InsertTextW(u"cd");
  EXPECT_NE(E.SaveAsHTML().find("20pt"), std::string::npos) << E.SaveAsHTML();
  // No background colour chosen removes the one set.
  Select(0, 4);
  v = {};
  v.Color = 0x00FF00;
  E.ProcessCommand(ecmFontBkgColorSelect);
  v.Color = -1;
  E.ProcessCommand(ecmFontBkgColorSelect);
  QTextCursor at(E.Doc().Document());
  at.setPosition(1);
  EXPECT_EQ(E.Doc().StyleFromFormat(at.charFormat()).BackColor, -1);
}

TEST_F(HtmlEditorInput, TheTextStyleReturnsToNoneAndStyleZeroIsTheStandardFont) {
  std::vector<std::intptr_t> reset;
  THTMLEditCtl::TPropValue v;
  E.PropertyValue = [&](TEditorCtlCommand) { return v; };
  E.SetPropertyInt = [&](TEditorCtlCommand C, std::intptr_t I) {
    EXPECT_EQ(C, ecmFontStyle);
    reset.push_back(I);
  };
  E.SetTextW(u"heading", false);
  Select(0, 7);
  v.Int = 1;
  E.ProcessCommand(ecmFontStyle);
  QTextCursor at(E.Doc().Document());
  at.setPosition(3);
  EXPECT_EQ(E.Doc().StyleFromFormat(at.charFormat()).Size, 16);
  v.Int = 0;
  E.ProcessCommand(ecmFontStyle);
  EXPECT_EQ(TRichTextDoc::StyleOf(at.charFormat()), 0);
  at.setPosition(3);
  EXPECT_EQ(TRichTextDoc::StyleOf(at.charFormat()), 0);
  // The reset itself comes back as a change of -1: nothing happens then.
  v.Int = -1;
  E.ProcessCommand(ecmFontStyle);
  // One -1 for each style applied, first 1 and then 0. The third command, with -1, adds none, so a
  // reset does not set off another.
  EXPECT_EQ(reset, (std::vector<std::intptr_t>{-1, -1}));
}

TEST_F(HtmlEditorInput, AHorizontalLineGoesInOnItsOwnParagraphAndSurvivesARoundTrip) {
  E.SetTextW(u"abcdef", false);
  E.SetCarretPos(3);
  E.ProcessCommand(ecmInsertHrLine);
  // The line is a paragraph of its own with empty text, so the split at 3 gives three blocks.
  EXPECT_EQ(Lines(), (QStringList{"abc", "", "def"}));
  EXPECT_EQ(HrLines(*E.Doc().Document()), 1);
  EXPECT_TRUE(IsHrLineBlock(E.Doc().Document()->findBlockByNumber(1)));
  // Typing goes on after the line, not on it.
  E.InsertTextW(u"x");
  EXPECT_EQ(Lines(), (QStringList{"abc", "", "xdef"}));
  const std::string h = E.SaveAsHTML();
  EXPECT_NE(h.find("abc</span></div><hr><div"), std::string::npos) << h;
  THTMLEditCtl other(&H, &Panel);
  // SaveAsHTML gives UTF-8 while SetTextW takes UTF-16, so the HTML is converted before a second
  // control reads it.
  other.SetTextW(Utf8ToUtf16(h), true);
  EXPECT_EQ(HrLines(*other.Doc().Document()), 1) << other.SaveAsHTML();
  EXPECT_EQ(other.GetTextW(false).find(u"abc"), 0u);
  EXPECT_NE(other.SaveAsHTML().find("<hr>"), std::string::npos);
  // A line at the very start of an empty document.
  E.SetTextW(u"", false);
  E.ProcessCommand(ecmInsertHrLine);
  EXPECT_TRUE(IsHrLineBlock(E.Doc().Document()->begin()));
  // The line takes the first block and the caret goes to one after it, so there is an ordinary
  // paragraph to type in.
  EXPECT_FALSE(IsHrLineBlock(E.Editor()->textCursor().block()));
}

TEST_F(HtmlEditorInput, ReceivedHtmlWithRulesReadsThemAsLines) {
  E.SetTextW(u"<html><body><p>one</p><hr><p>two</p><hr><hr></body></html>", true);
  // The two adjacent rules at the end stay separate lines; they are not merged into one.
  EXPECT_EQ(HrLines(*E.Doc().Document()), 3) << E.SaveAsHTML();
  const QString text = QString::fromStdU16String(E.GetTextW(false));
  EXPECT_TRUE(text.startsWith("one")) << text.toStdString();
  EXPECT_TRUE(text.contains("two")) << text.toStdString();
}

TEST_F(HtmlEditorInput, TablePropertiesChangeTheTableAtTheCaretOnly) {
  int asked = 0;
  E.OnTableProperties = [&](THTMLEditCtl::TTableProps &P) {
    ++asked;
    EXPECT_EQ(P.Border, 1);
    // In order: border, cell padding, cell spacing and width in percent. The width of 150 comes
    // out as 100 below.
    P = {3, 4, 2, 150};
    return true;
  };
  E.SetTextW(u"outside", false);
  E.ProcessCommand(ecmTableProp);
  // Without a table at the caret the hook is not called at all.
  EXPECT_EQ(asked, 0);
  E.ProcessCommand(ecmInsertTable);
  QTextTable *t = E.Editor()->textCursor().currentTable();
  ASSERT_NE(t, nullptr);
  // Table formats are values, so the border is changed on a copy that is then set back. It makes
  // sure that the hook is given a border of 1.
  t->setFormat([&] {
    QTextTableFormat f = t->format();
    f.setBorder(1);
    return f;
  }());
  E.ProcessCommand(ecmTableProp);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(t->format().border(), 3);
  EXPECT_EQ(t->format().cellPadding(), 4);
  EXPECT_EQ(t->format().cellSpacing(), 2);
  // A width past the page is the whole page.
  EXPECT_EQ(t->format().width(), QTextLength(QTextLength::PercentageLength, 100));
  // Cancelled: nothing changes.
  E.OnTableProperties = [&](THTMLEditCtl::TTableProps &P) {
    P.Border = 9;
    return false;
  };
  E.ProcessCommand(ecmTableProp);
  // The hook had written 9 into its argument, but its false result means that is dropped.
  EXPECT_EQ(t->format().border(), 3);
}

TEST_F(HtmlEditorInput, TheChosenSuggestionIsInsertedAndNoneInsertsNothing) {
  THTMLEditCtl::TPropValue v;
  E.PropertyValue = [&](TEditorCtlCommand C) {
    EXPECT_EQ(C, ecmSpellWordSelected);
    return v;
  };
  E.SetTextW(u"a  b", false);
  E.SetCarretPos(2);
  // A negative Int means nothing was chosen, and the caption is then ignored even though it has
  // text.
  v.Int = -1;
  v.Caption = u"never";
  E.ProcessCommand(ecmSpellWordSelected);
  EXPECT_EQ(E.GetTextW(false), u"a  b");
  v.Int = 1;
  v.Caption = u"word";
  E.ProcessCommand(ecmSpellWordSelected);
  // Position 2 lies between the two spaces, so the word goes in with one space on each side.
  EXPECT_EQ(E.GetTextW(false), u"a word b");
}

TEST_F(HtmlEditorInput, AfterAPasteTheDocumentIsSearchedForLinks) {
  E.SetTextW(u"", false);
  QMimeData d;
  d.setText(QStringLiteral("see https://example.org/x and mail@example.org now"));
  E.rvePaste(d);
  // The search for links is put off until the event loop runs. Without this call the checks below
  // would come too early.
  QCoreApplication::processEvents();
  EXPECT_FALSE(E.fCheckPasteUrl);
  const std::string h = E.SaveAsHTML();
  EXPECT_NE(h.find("href=\"https://example.org/x\""), std::string::npos) << h;
  EXPECT_NE(h.find("href=\"mailto:mail@example.org\""), std::string::npos) << h;
  // The text after the address begins in a span of its own, so the link ends before " now".
  EXPECT_NE(h.find("> now</span>"), std::string::npos) << h;
  // Without a paste, typed text is not searched again.
  E.InsertTextW(u" www.example.com ");
  QCoreApplication::processEvents();
  EXPECT_EQ(E.SaveAsHTML().find("www.example.com</a>"), std::string::npos);
}

TEST_F(HtmlEditorInput, TheContextMenuShowsAtTheCaretFromTheKeyboardElseAtTheMouse) {
  E.SetTextW(u"some text", false);
  E.SetCarretPos(4);
  QMenu menu;
  menu.addAction(QStringLiteral("entry"));
  std::vector<std::u16string> asked;
  E.OnPopupMenu = [&](const std::u16string &W) {
    asked.push_back(W);
    return &menu;
  };
  Panel.resize(300, 200);
  // Shown first, so that the editor has a real place on the screen from which the menu position
  // can be worked out.
  Panel.show();
  // The keyboard's menu key reaches the control's handler.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
  QApplication::sendEvent(E.Editor(), &key);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], u"");
  EXPECT_TRUE(menu.isVisible());
  // The event itself carried the point (0, 0). For a keyboard request that point is not used and
  // the caret's position takes its place.
  EXPECT_EQ(menu.pos(), E.CaretMenuPoint());
  menu.hide();
  EXPECT_TRUE(E.rveContextPopup(false, QPoint(40, 50)));
  EXPECT_EQ(menu.pos(), QPoint(40, 50));
  menu.hide();
  // Neither a hook nor a window: the control's own menu.
  E.OnPopupMenu = nullptr;
  EXPECT_FALSE(E.rveContextPopup(true, QPoint()));
}
