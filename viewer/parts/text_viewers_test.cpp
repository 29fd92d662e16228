/*
 * Checks the text viewers on messages parsed from literal text, with a recording frame standing
 * for the window around them. The first tests compare the editor route with the HTML route: header
 * lines, character sets and enriched text. PlainEditorViewer then keeps one activated editor
 * viewer on a fake window for searching, scrolling, PGP splitting and the frame's callbacks. The
 * frame and the parsed message belong to the fixture, and viewers keep pointers to both, so a
 * message has to stay as long as its part is in use.
 */
#include "viewer/parts/text_viewers.h"

#include <gtest/gtest.h>

#include <optional>

#include "config/config_items_test_support.h"
#include "model/attachments.h"
#include "platform/utf.h"
#include "render/style/css_values.h"
#include "texteditor/editor_test_support.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

// The last line ends with a line break, so Parse can append further header lines directly. The tab
// in the second line is there for the expansion test.
const std::string kHeaders =
    "From: Alice <alice@example.org>\r\n"
    "X-Tabbed:\tvalue\r\n"
    "Subject: Plain\r\n";

class TextViewers : public ConfigItemsTest {
protected:
  void SetUp() override {
    ConfigItemsTest::SetUp();
    SetMainThread();
  }
  // A one-part message of Body with the content type given.
  TAttach *Parse(const std::string &Type, const std::string &Body, const std::string &Transfer = "8bit") {
    // Replaces the message of the previous call, so a part pointer from an earlier Parse must not
    // be used afterwards. With the default "8bit" the body's bytes pass as they are.
    Message.emplace(kHeaders + "MIME-Version: 1.0\r\nContent-Type: " + Type + "\r\nContent-Transfer-Encoding: " +
                    Transfer + "\r\n\r\n" + Body);
    Frame.Msg = Message->Msg.get();
    return Message->Msg->GetPart(0);
  }
  TRecordingFrame Frame;
  std::optional<TParsedMessage> Message;
};

TEST_F(TextViewers, TheRawHeaderBlockStandsAboveTheTextInBothRoutes) {
  TAttach *A = Parse("text/plain; charset=utf-8", "Hello\r\nsecond line\r\n");
  ASSERT_NE(A, nullptr);
  ASSERT_TRUE(A->GetBool(text_part_id::IsBodyText));
  A->SetBool(text_part_id::WithRawHeader, true);
  // The viewer shows this stored value and not the parsed source, so the MIME lines added by Parse
  // do not appear in the text.
  Message->Msg->SetAStr(content_id::RawHeader, kHeaders);

  TWMEPlainTextViewer Plain(&Frame);
  Plain.Activate(Frame.ViewPanel());
  std::int64_t Size = 0;
  ASSERT_TRUE(Plain.LoadContent(*A, Size));
  const std::u16string Shown = Plain.TextW(false);
  // Searching backwards from position 0 can match only at the start, so this asks whether the text
  // begins with the header.
  EXPECT_EQ(Shown.rfind(u"From: Alice <alice@example.org>\r\n", 0), 0u) << Utf16ToUtf8(Shown);
  // Exactly one empty line must part header and text; the viewer trims the header's own line
  // breaks and adds two.
  EXPECT_NE(Shown.find(u"Subject: Plain\r\n\r\nHello"), std::u16string::npos) << Utf16ToUtf8(Shown);
  EXPECT_TRUE(Plain.WText->ShowRfcHeader()) << "the leading block is the header block";
  EXPECT_EQ(Size, 20) << "the size of the text without the header";
  EXPECT_EQ(Plain.CurAttach, A);

  TMsgHTMLPlainViewer Html(&Frame);
  const TAnsiStringList Lines = Html.TextLines(*A, "Hello\r\nsecond line\r\n");
  // Three header lines and two text lines: this route puts no empty line between them.
  ASSERT_EQ(Lines.Count(), 5);
  EXPECT_EQ(Lines.Strings(0), "From: Alice <alice@example.org>");
  EXPECT_EQ(Lines.Strings(1), "X-Tabbed:       value") << "the tab reaches column 16";
  EXPECT_EQ(Lines.Strings(3), "Hello");
  // Without the frame's wish there is no header.
  A->SetBool(text_part_id::WithRawHeader, false);
  // The same viewer loads the same part again, so the text and the header mark of the line store
  // must both be reset.
  ASSERT_TRUE(Plain.LoadContent(*A, Size));
  EXPECT_EQ(Plain.TextW(false).rfind(u"Hello", 0), 0u);
  EXPECT_FALSE(Plain.WText->ShowRfcHeader());
  EXPECT_EQ(Html.TextLines(*A, "Hello\r\n").Count(), 1);
}

TEST_F(TextViewers, TheSyntheticHeaderPartEndsWithAnEmptyLine) {
  TAttach *A = Parse("text/rfc822-headers", "Received: by mx\r\nX-A: b\r\n");
  A->SetBool(text_part_id::RawHeaderPart, true);
  TMsgHTMLHeaderViewer V(&Frame);
  const TAnsiStringList Lines = V.TextLines(*A, "Received: by mx\r\nX-A: b\r\n");
  // The two lines of the part and the empty one added for the synthetic part. WithRawHeader is not
  // set, so nothing is put in front.
  ASSERT_EQ(Lines.Count(), 3);
  EXPECT_EQ(Lines.Strings(2), "");
  EXPECT_EQ(V.GetHVLoadFlags(), 1);
  EXPECT_EQ(TMsgHTMLPlainViewer(&Frame).GetHVLoadFlags(), 0);
  V.Activate(Frame.ViewPanel());
  std::int64_t Size = 0;
  ASSERT_TRUE(V.LoadContent(*A, Size));
  EXPECT_NE(V.TextW(false).find(u"Received: by mx"), std::u16string::npos);
}

TEST_F(TextViewers, TheHtmlRouteTakesTheWindowsCodePageAsDefaultAndUtf8AsTheUsersCharset) {
  struct {
    std::string Type;
    // What the viewer must report as its default: the declared code page, or the plain default
    // when the part names no character set.
    TCharSetsCode Default;
  } Cases[] = {{"text/plain; charset=windows-1251", render::CharsetByName("windows-1251")},
               {"text/plain", csiddefault}};
  for (const auto &C : Cases) {
    TAttach *A = Parse(C.Type, "\xcf\xf0\xe8\xe2\xe5\xf2\r\n");
    // A new viewer for each case, so a default left over from the case before cannot make the
    // check pass.
    TMsgHTMLPlainViewer V(&Frame);
    V.Activate(Frame.ViewPanel());
    std::int64_t Size = 0;
    ASSERT_TRUE(V.LoadContent(*A, Size)) << C.Type;
    EXPECT_EQ(V.Viewer()->DefCharSetID(), C.Default) << C.Type;
    EXPECT_EQ(V.Viewer()->UserCharSetID(), render::CharsetByName("utf-8")) << C.Type;
    EXPECT_TRUE(V.IsActuallyPlain());
    EXPECT_EQ(V.ViewType(), vtText);
  }
  // The 1251 text reaches the view as its own letters.
  TAttach *A = Parse("text/plain; charset=windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2\r\n");
  TMsgHTMLPlainViewer V(&Frame);
  V.Activate(Frame.ViewPanel());
  std::int64_t Size = 0;
  ASSERT_TRUE(V.LoadContent(*A, Size));
  EXPECT_NE(V.TextW(false).find(u"\u041f\u0440\u0438\u0432\u0435\u0442"), std::u16string::npos);
  // With true the text is asked for quoting and must equal the part's own text, not the text as
  // the view lays it out.
  EXPECT_EQ(V.TextW(true), A->TextW()) << "a reply quotes the part's own text";
}

TEST_F(TextViewers, EnrichedTextShowsThroughItsConversionToHtml) {
  TAttach *A = Parse("text/enriched; charset=utf-8", "<bold>Hello</bold> <italic>world</italic>\r\n");
  TMsgEnrichedPlainViewer V(&Frame);
  V.Activate(Frame.ViewPanel());
  std::int64_t Size = 0;
  ASSERT_TRUE(V.LoadContent(*A, Size));
  const std::u16string Shown = V.TextW(false);
  // The blank between the two formatted words must survive the conversion, and the tags must not
  // show up as text.
  EXPECT_NE(Shown.find(u"Hello world"), std::u16string::npos) << Utf16ToUtf8(Shown);
  EXPECT_EQ(Shown.find(u"<bold>"), std::u16string::npos);
  // This viewer derives directly from the HTML viewer, so unlike the text/plain one it counts as
  // HTML and not as plain.
  EXPECT_EQ(V.ViewType(), vtHTML);
  EXPECT_FALSE(V.IsActuallyPlain());
  EXPECT_EQ(V.CurAttach, A);
  // Without data the HTML route refuses the part.
  TAttach *Empty = Parse("text/enriched", "");
  EXPECT_FALSE(V.LoadContent(*Empty, Size));
  // The refused load must also drop the part shown before, which CurAttach named until then.
  EXPECT_EQ(V.CurAttach, nullptr);
}

class PlainEditorViewer : public TextViewers {
protected:
  void SetUp() override {
    TextViewers::SetUp();
    Viewer.emplace(&Frame);
    Viewer->Activate(Frame.ViewPanel());
    // 300 by 60 is far too low for the 40 lines of the scrolling test, so there is something to
    // scroll.
    Window.Client = {0, 0, 300, 60};
    Viewer->Editor()->SetWindow(&Window);
  }
  // The editor lets go of the fake window first. The viewer then goes before the base class cleans
  // up, since it still refers to the frame. Editor() is null when no control was made.
  void TearDown() override {
    if (Viewer->Editor()) Viewer->Editor()->SetWindow(nullptr);
    Viewer.reset();
    TextViewers::TearDown();
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on after it.
  void Show(const std::string &Body) {
    TAttach *A = Parse("text/plain; charset=utf-8", Body);
    std::int64_t Size = 0;
    ASSERT_TRUE(Viewer->LoadContent(*A, Size));
  }
  TFakeEditorWindow Window;
  std::optional<TWMEPlainTextViewer> Viewer;
};

TEST_F(PlainEditorViewer, SearchMapsTheFiveOptionsAndLastSearchesFromTheEnd) {
  Show("cat one\r\nCat two\r\nthe category\r\ncat three\r\n");
  EXPECT_EQ(Viewer->SearchCapabilities(),
            (TVFViewSearchCapabilities{vfscSearch, vfscSelectAll, vfscWholeWords, vfscUseCase, vfscRegEx}));
  TDizezAdW &E = *Viewer->Editor();
  ASSERT_TRUE(Viewer->Search(u"cat", {vfscSearch, vfscWholeWords, vfscUseCase}));
  EXPECT_EQ(E.Caret().LineIndex(), 0);
  EXPECT_TRUE(Viewer->SearchNext(vfscLast));
  EXPECT_EQ(E.Caret().LineIndex(), 3) << "vfscLast searches from the end";
  EXPECT_TRUE(Viewer->SearchNext(vfscFirst));
  EXPECT_EQ(E.Caret().LineIndex(), 0);
  EXPECT_TRUE(Viewer->SearchNext(vfscForward));
  EXPECT_EQ(E.Caret().LineIndex(), 3) << "whole words with case skip Cat and category";
  ASSERT_TRUE(Viewer->Search(u"C.t", {vfscSearch, vfscRegEx, vfscUseCase}));
  EXPECT_EQ(E.Caret().LineIndex(), 1) << "the expression with case finds Cat only";
  EXPECT_FALSE(Viewer->HasSelection()) << "hits are not the selection";
  EXPECT_EQ(Viewer->_SelectedTextW(), u"");
  EXPECT_FALSE(Viewer->Search(u"dog", {vfscSearch}));
  Viewer->ClearSearch();
}

TEST_F(PlainEditorViewer, ScrollingAnswersWhetherTheViewMoved) {
  std::string Body;
  for (int i = 0; i < 40; ++i) Body += "line " + std::to_string(i) + "\r\n";
  Show(Body);
  TDizezAdW &E = *Viewer->Editor();
  // Lets the editor take up the size of the fake window; without visible lines the page steps
  // would prove nothing.
  E.Resized();
  ASSERT_GT(E.VisibleLines(), 0);
  EXPECT_FALSE(Viewer->ScrollContent(vfscLeft)) << "offset 0";
  // One step right moves by the whole width, and one step left takes back a quarter of it, so the
  // later step left still has room to move.
  EXPECT_TRUE(Viewer->ScrollContent(vfscRight));
  EXPECT_GT(E.LeftOffset(), 0);
  EXPECT_TRUE(Viewer->ScrollContent(vfscRight)) << "right always answers true";
  EXPECT_TRUE(Viewer->ScrollContent(vfscLeft));
  EXPECT_FALSE(Viewer->ScrollContent(vfscUp)) << "at the top";
  EXPECT_TRUE(Viewer->ScrollContent(vfscDown));
  EXPECT_EQ(E.TopLine(), 1);
  EXPECT_TRUE(Viewer->ScrollContent(vfscSpace));
  EXPECT_GT(E.TopLine(), 1);
  EXPECT_TRUE(Viewer->ScrollContent(vfscPgUp));
  // Far enough down that top line plus visible lines reaches the line count, so the two downward
  // commands must answer false.
  E.SetTopLine(40);
  EXPECT_FALSE(Viewer->ScrollContent(vfscSpace)) << "nothing below the window";
  EXPECT_FALSE(Viewer->ScrollContent(vfscDown));
}

TEST_F(PlainEditorViewer, InlinePgpIsSplitOffOncePerPart) {
  // A signed block and a uuencoded file: the file becomes a part of the message when split.
  const std::string Text =
      "Before\r\n-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n\r\nSigned text\r\n"
      "-----BEGIN PGP SIGNATURE-----\r\n\r\niQEzBAEBCAAdFiEE\r\n=abcd\r\n-----END PGP SIGNATURE-----\r\n"
      "begin 644 a.txt\r\n#86)C\r\n`\r\nend\r\nAfter\r\n";
  TAttach *A = Parse("text/plain; charset=utf-8", Text);
  ASSERT_FALSE(A->GetBool(attach_id::InlineBlocksSearched));
  // Counted before the first showing, since loading the part may add parts to the message.
  const int Parts = Message->Msg->PartCount();
  std::int64_t Size = 0;
  ASSERT_TRUE(Viewer->LoadContent(*A, Size));
  EXPECT_TRUE(A->GetBool(attach_id::InlineBlocksSearched));
  EXPECT_EQ(Message->Msg->PartCount(), Parts + 1) << "the uuencoded file became a part";
  const std::u16string First = Viewer->TextW(false);
  EXPECT_EQ(First.find(u"begin 644"), std::u16string::npos);
  EXPECT_EQ(First.find(u"-----BEGIN PGP SIGNATURE"), std::u16string::npos);
  // The part is now marked as searched, so the split runs over a copy: the text must lose the same
  // blocks while the message gains no further part.
  ASSERT_TRUE(Viewer->LoadContent(*A, Size));
  EXPECT_EQ(Message->Msg->PartCount(), Parts + 1) << "the second showing does not split again";
  EXPECT_EQ(Viewer->TextW(false), First) << "and shows the same text";
  // A text without an armour line is not searched.
  TAttach *B = Parse("text/plain", "begin 644 a.txt\r\n#86)C\r\n`\r\nend\r\n");
  const int Before = Message->Msg->PartCount();
  // The uuencoded file alone does not start the split; the text must contain "-----BEGIN PGP". So
  // the part count stays the same.
  ASSERT_TRUE(Viewer->LoadContent(*B, Size));
  EXPECT_EQ(Message->Msg->PartCount(), Before);
}

TEST_F(PlainEditorViewer, AnEmptyPartShowsAnEmptyTextAndLinksGoToTheFramesCommand) {
  TAttach *A = Parse("text/plain", "");
  // Starts at 5 so that the 0 expected below must have been written by LoadContent.
  std::int64_t Size = 5;
  EXPECT_TRUE(Viewer->LoadContent(*A, Size));
  EXPECT_EQ(Size, 0);
  EXPECT_EQ(Viewer->TextW(false), u"");
  EXPECT_EQ(Viewer->GetSelection(), nullptr);
  // The handlers set in Activate are called directly, as the editor would on a click or a typed
  // search, and the frame records what reaches it.
  Viewer->Editor()->OnLinkClick(u"https://example.org/");
  EXPECT_EQ(Frame.LinkCommands, std::vector<std::u16string>{u"https://example.org/"});
  Viewer->Editor()->OnStartSearch(false, u"word");
  EXPECT_EQ(Frame.FindBar, std::vector<std::u16string>{u"word"});
  EXPECT_TRUE(Viewer->Editor()->ReadOnly());
  EXPECT_EQ(Viewer->Editor()->SelectionSeparator, u"\r\n");
  EXPECT_EQ(Frame.Host.LastText->Popup, &Frame.Popup);
}

}  // namespace
