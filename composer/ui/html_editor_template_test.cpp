// The HTML editor takes an executed template: pieces of the expanded text,
// the extension's HTML fragments at their marks, quoted fragments in the
// quote table, pictures from the template message's parts, the caret at the
// cursor mark.

#include <gtest/gtest.h>

#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "composer/ui/html_editor.h"
#include "foundation/streams.h"
#include "model/content_loader.h"
#include "platform/utf.h"
#include "templates/editor_template.h"
#include "templates/rich_text_extender.h"

namespace {

// Gives the editor fixed answers in place of a message window, so the tests need none.
class TFakeHost : public TEditCtlHost {
public:
  std::u16string HeaderGridText() override { return u"To: a@example.org"; }
  TAbstractXLAT *ChosenCharset() override { return nullptr; }
  std::u16string NowText(bool) override { return u"now"; }
};

// A message whose related part "logo1" is a 1x1 PNG.
const char kWithPicture[] =
    "From: John <john@example.org>\r\nSubject: Pics\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/html\r\n\r\n<html><body>x<img src=\"cid:logo1\"></body></html>\r\n"
    "--b\r\nContent-Type: image/png\r\nContent-ID: <logo1>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==\r\n"
    "--b--\r\n";

class HtmlEditorTemplateTest : public ::testing::Test {
protected:
  // An executed template of the expanded text and the extension's fragments.
  void Prepare(const std::u16string &Text, std::vector<std::string> Fragments) {
    // Sets just what SetTemplate reads: the expanded text and the extension's list of fragments.
    // The list is filled directly, without executing a template. The n-th U+0002 in Text takes
    // Fragments[n], so both must be in the same order.
    T.SetWStr(tvResultText, Text);
    auto ext = std::make_unique<TTemplateRichTextExtenderHtmlRtf>(&T, false, "utf-8");
    ext->fwsl = std::move(Fragments);
    T.fRTExtender = std::move(ext);
  }
  // Walks the blocks of the whole document, those in table cells included, so a picture inside the
  // quote table is counted too.
  int Pictures() {
    int n = 0;
    for (QTextBlock b = E.Doc().Document()->begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it) n += it.fragment().charFormat().isImageFormat();
    return n;
  }
  // Counts only tables directly under the root frame; one nested in a cell would not add to the
  // number.
  int Tables() {
    int n = 0;
    for (QTextFrame *f : E.Doc().Document()->rootFrame()->childFrames()) n += qobject_cast<QTextTable *>(f) != nullptr;
    return n;
  }
  std::u16string Text() { return E.GetTextW(false); }
  // E is built with the addresses of H and Panel, so both stand before it: members are made in
  // this order and destroyed in reverse.
  TFakeHost H;
  QWidget Panel;
  THTMLEditCtl E{&H, &Panel};
  TEditorTemplate T;
};

}  // namespace

TEST_F(HtmlEditorTemplateTest, PlainPiecesAndAQuotedFragmentWithItsMessagesPicture) {
  TMemoryStream raw{std::string(kWithPicture)};
  TMsgContentLoader loader;
  std::unique_ptr<TMsgContent> message = loader.LoadFromStream(&raw);
  ASSERT_NE(message, nullptr);
  // CMsg is a plain pointer and the message stays owned by this test, so it has to live through
  // SetTemplate, which looks up "cid:logo1" in its parts.
  T.CMsg = message.get();
  // U+0001 is the cursor mark and U+0002 cuts the text, giving the pieces "Dear John," with the
  // mark on the next line, and "Bye". The fragment's leading \x02 marks it as quoted and is
  // removed before loading. The escape ends at "<" because that is no hex digit; a letter from a
  // to f there would become part of it.
  Prepare(u"Dear John,\r\n\u0001\u0002Bye",
          {"\x02<html><body><p>quoted <b>bold</b> <img src=\"cid:logo1\"></p></body></html>"});
  // Text from before must not survive, since SetTemplate clears the editor first.
  E.InsertTextW(u"old text");
  E.SetTemplate(T);
  const std::u16string text = Text();
  EXPECT_EQ(text.find(u"old text"), std::u16string::npos) << Utf16ToUtf8(text);
  const std::size_t dear = text.find(u"Dear John,"), quoted = text.find(u"quoted bold"), bye = text.find(u"Bye");
  ASSERT_NE(dear, std::u16string::npos) << Utf16ToUtf8(text);
  ASSERT_NE(quoted, std::u16string::npos) << Utf16ToUtf8(text);
  ASSERT_NE(bye, std::u16string::npos) << Utf16ToUtf8(text);
  EXPECT_LT(dear, quoted);
  EXPECT_LT(quoted, bye);
  EXPECT_EQ(text.find(u"~/|"), std::u16string::npos);
  // The quoted fragment sits in the quote table, its picture is the message's part.
  EXPECT_EQ(Tables(), 1);
  EXPECT_EQ(Pictures(), 1);
  EXPECT_NE(E.SaveAsHTML().find("<b>bold</b>"), std::string::npos) << E.SaveAsHTML();
  // The caret stands where the cursor mark was: after the first line.
  QTextCursor c = E.Editor()->textCursor();
  // Once the mark is taken out its line is empty, so the caret's block has no text and the block
  // before it is the greeting.
  EXPECT_EQ(c.block().text(), QString()) << c.block().text().toStdString();
  EXPECT_EQ(c.block().previous().text(), QStringLiteral("Dear John,"));
  // Loading a template must not count as the user's edit: both modified flags are off and there is
  // nothing to undo.
  EXPECT_FALSE(E.IsModified());
  EXPECT_FALSE(E.GetTempModify());
  EXPECT_FALSE(E.Doc().Document()->isUndoAvailable());
}

TEST_F(HtmlEditorTemplateTest, HtmlPiecesAroundAFragmentKeepTheirOrder) {
  // With true the variable is created if it's missing. SetTemplate looks up the same name with
  // false and reads the value at tvVarValue plus the index.
  const int title = T.GetVarIndex(u"_tile", true);
  T.SetWStr(tvVarValue + title, u"The title");
  // SetTemplate strips the leading "#H" and cuts the HTML at the mark. The second piece has lost
  // its opening tags, so the "<body>" tag found in the text is put in front of it again.
  Prepare(u"#H<HTML><body><p>Hi <i>there</i></p>\u0002<p>the end</p></body></HTML>",
          {"<html><body><p>the <u>original</u></p></body></html>"});
  E.SetTemplate(T);
  const std::u16string text = Text();
  const std::size_t hi = text.find(u"Hi there"), orig = text.find(u"the original"), end = text.find(u"the end");
  ASSERT_NE(hi, std::u16string::npos) << Utf16ToUtf8(text);
  ASSERT_NE(orig, std::u16string::npos) << Utf16ToUtf8(text);
  ASSERT_NE(end, std::u16string::npos) << Utf16ToUtf8(text);
  EXPECT_LT(hi, orig);
  EXPECT_LT(orig, end);
  EXPECT_EQ(Tables(), 0) << "an unquoted fragment has no quote table";
  const std::string html = E.SaveAsHTML();
  EXPECT_NE(html.find("<i>there</i>"), std::string::npos) << html;
  EXPECT_NE(html.find("<u>original</u>"), std::string::npos) << html;
  EXPECT_EQ(E.fTilte, u"The title");
  const std::string body = E.GetBodyW(true)->DataString();
  EXPECT_NE(body.find("<title>The title</title>"), std::string::npos) << body;
}

TEST_F(HtmlEditorTemplateTest, APieceOfOnlyTheCursorMarkIsDropped) {
  // The only piece before the fragment is the cursor mark itself, which is skipped, and nothing
  // follows the fragment. With no mark in the document to search for, the caret isn't moved after
  // the load.
  Prepare(u"\u0001\u0002", {"<html><body><p>only the original</p></body></html>"});
  E.SetTemplate(T);
  EXPECT_EQ(Text().find(u"~/|"), std::u16string::npos);
  EXPECT_NE(Text().find(u"only the original"), std::u16string::npos) << Utf16ToUtf8(Text());
  // The caret stays where the load left it.
  QTextCursor end(E.Doc().Document());
  end.movePosition(QTextCursor::End);
  EXPECT_EQ(E.GetCarretPos(), end.position());
}

TEST_F(HtmlEditorTemplateTest, ASelectionOfTheOriginalReplacesTheFragment) {
  Prepare(u"Above\u0002", {"<html><body><p>whole original</p></body></html>"});
  // Any value above 0 here makes SetTemplate take the HTML stored under 274 in place of the
  // extension's fragment.
  T.SetInt(273, 5);
  // The é shows that a character outside ASCII survives the way through the byte string in which
  // fragments are handled.
  T.SetWStr(274, u"<html><body><p>only the sel\u00e9ction</p></body></html>");
  E.SetTemplate(T);
  EXPECT_EQ(Text().find(u"whole original"), std::u16string::npos) << Utf16ToUtf8(Text());
  EXPECT_NE(Text().find(u"only the sel\u00e9ction"), std::u16string::npos) << Utf16ToUtf8(Text());
}

// InsertHtmlFragment remembers the background, loads the fragment, and puts the old colour back
// unless adopting was asked for and the loaded colour isn't white (0xFFFFFF).
TEST_F(HtmlEditorTemplateTest, AFragmentAdoptsItsBackgroundOnlyWhenAskedAndNotWhenWhite) {
  struct Case {
    const char *Label;
    const char16_t *Html;
    bool Adopt;
    int Want;
  } cases[] = {
      {"a coloured fragment adopted", u"<html><body bgcolor=#FFEECC>x</body></html>", true, 0xFFEECC},
      {"a white fragment leaves the colour", u"<html><body bgcolor=#FFFFFF>x</body></html>", true, 0x112233},
      {"not adopted", u"<html><body bgcolor=#FFEECC>x</body></html>", false, 0x112233},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    E.SetTextW(u"text ", false);
    // The starting colour is neither white nor the fragment's, so a restored colour can't be
    // mistaken for an adopted one.
    E.Doc().Background = 0x112233;
    // The caret must be at the end for "x" to come after "text ".
    E.Editor()->moveCursor(QTextCursor::End);
    E.InsertHtmlFragment(c.Html, c.Adopt);
    EXPECT_EQ(E.Doc().Background, c.Want);
    EXPECT_EQ(Text(), u"text x");
    // One editing step: one undo takes the fragment out again.
    E.Doc().Document()->undo();
    EXPECT_EQ(Text(), u"text ");
  }
}

TEST_F(HtmlEditorTemplateTest, AnHtmlSignatureKeepsItsFormattingBelowTheSeparator) {
  E.SetTextW(u"Body text", false);
  // The signature passed in holds no separator, so the "-- " line expected below can only come
  // from InsertQT.
  E.InsertQT(u"<HTML><body><b>Ann</b> <i>Example</i></body></HTML>", true, false);
  const std::u16string text = Text();
  EXPECT_NE(text.find(u"Body text"), std::u16string::npos) << Utf16ToUtf8(text);
  EXPECT_NE(text.find(u"-- \r\nAnn Example"), std::u16string::npos) << Utf16ToUtf8(text);
  const std::string html = E.SaveAsHTML();
  EXPECT_NE(html.find("<b>Ann</b>"), std::string::npos) << html;
  EXPECT_NE(html.find("<i>Example</i>"), std::string::npos) << html;
}

// A piece of HTML copied from the message the main window shows pastes with
// its "cid:" pictures' bytes, taken from that message's parts; without a
// shown message, or for a SRC that is no "cid:", no picture comes.
TEST_F(HtmlEditorTemplateTest, PastedHtmlTakesItsCidPicturesFromTheShownMessage) {
  TMemoryStream raw{std::string(kWithPicture)};
  TMsgContentLoader loader;
  std::unique_ptr<TMsgContent> message = loader.LoadFromStream(&raw);
  ASSERT_NE(message, nullptr);
  std::string partBytes;
  std::u16string partName;
  // The part is read straight from the message as well, to have the bytes that the pasted picture
  // must equal.
  ASSERT_TRUE(MessagePartPicture(message.get(), QStringLiteral("cid:logo1"), partBytes, partName));
  // The hook table is shared by the whole program, so a copy is kept and put back after the last
  // case.
  const THtmlEditorHooks saved = HtmlEditorHooks();
  struct TCase {
    TMsgContent *Shown;
    const char *Src;
    int Pictures;
  } cases[] = {{message.get(), "cid:logo1", 1}, {nullptr, "cid:logo1", 0}, {message.get(), "logo1", 0},
               {message.get(), "cid:other", 0}};
  for (const TCase &c : cases) {
    // The hook refers to this round's c, so it is set anew for each case and must not be called
    // once the loop is over.
    HtmlEditorHooks().ShownMessage = [&c] { return c.Shown; };
    E.SetTextW(u"", false);
    // The first case leaves "cid:logo1" among the known pictures. Without clearing them, the next
    // case could find it there although no message is shown.
    E.Known.Clear();
    QMimeData d;
    d.setHtml(QStringLiteral("<html><body><p>see <img src=\"%1\"> here</p></body></html>").arg(c.Src));
    E.rvePaste(d);
    // The text around the picture must arrive in every case; a picture that can't be found doesn't
    // stop the paste.
    EXPECT_EQ(Pictures(), c.Pictures) << c.Src;
    EXPECT_NE(Text().find(u"see"), std::u16string::npos) << c.Src;
    if (c.Pictures == 0) continue;
    // The picture goes out with the part's bytes under its content identifier.
    const int at = E.Known.IndexOfCode(u"cid:logo1");
    ASSERT_GE(at, 0);
    EXPECT_EQ(E.Known.ImgLoadFromPellamStream[static_cast<std::size_t>(at)]->DataString(), partBytes);
    EXPECT_NE(E.SaveAsHTML().find("cid:logo1"), std::string::npos) << E.SaveAsHTML();
  }
  HtmlEditorHooks() = saved;
}
