// The viewer control over a fake window and the fixed measurer (6 pixels a
// character): loading, charsets, zoom, anchors and clicks, focus and resizing.

#include "render/view/css_viewer.h"

#include "render/layout/form_controls_test_support.h"
#include "render/layout/format_input.h"
#include "tests/support/recording_canvas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "render/view/view_test_support.h"

namespace render {
namespace {

using Viewer = TTestViewer;

// The two refused values leave the zoom at 100 instead of being moved to the nearest limit, and
// one step of Zoom is worth 10 in either direction.
TEST(CssViewer, ZoomStepsAndIgnoresOutOfRangeValues) {
  Viewer T;
  T.Load("<p>text</p>");
  T.V.SetDeltaSize(15);
  EXPECT_EQ(T.V.GetDeltaSize(), 100);
  T.V.SetDeltaSize(20000);
  EXPECT_EQ(T.V.GetDeltaSize(), 100);
  T.V.Zoom(true);
  EXPECT_EQ(T.V.GetDeltaSize(), 110);
  T.V.SetDeltaSize(100);
  T.V.Zoom(false);
  EXPECT_EQ(T.V.GetDeltaSize(), 90);
  // The document is laid out again after a zoom.
  EXPECT_FALSE(T.V.FormatLines().empty());
}

TEST(CssViewer, CharsetsFromMetaUserAndDefault) {
  struct Case {
    const char *Meta;
    TCharSetsCode Doc;
  } Cases[] = {
      {"text/html; charset=koi8-r", csidkoi8r},
      {"text/html", csiddefault},               // no "=": unchanged
      {"text/html; charset=x-unknown", csiddefault},
  };
  // A new viewer for each case, so that koi8-r from the first cannot linger into the two that
  // expect the default.
  for (const auto &C : Cases) {
    Viewer T;
    T.Load(std::string("<html><head><meta http-equiv=\"Content-Type\" content=\"") + C.Meta +
           "\"></head><body>x</body></html>");
    EXPECT_EQ(T.V.DocCharSetID(), C.Doc) << C.Meta;
  }
  {
    // <meta charset> names the charset the same way, for the text after it.
    Viewer T;
    // The eight bytes are four two-byte UTF-8 letters: D7 A9 decodes to U+05E9, D7 9C to U+05DC
    // and so on. Finding them in the text proves that the body was decoded as UTF-8, not just that
    // the id was stored.
    T.Load("<html><head><meta charset=\"utf-8\"></head><body>\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D</body></html>");
    EXPECT_EQ(T.V.DocCharSetID(), csidUTF8);
    EXPECT_NE(T.V.GetAllTextW().find(u"\u05E9\u05DC\u05D5\u05DD"), std::u16string::npos);
  }
  Viewer T;
  T.V.SetDocCharset(csidkoi8r);
  EXPECT_EQ(T.V.CalckCharset(), csidkoi8r);
  T.V.SetUserCharsetStr("windows-1251");
  EXPECT_EQ(T.V.CalckCharset(), csidWin1251);  // the user's beats the document's
  T.V.SetUserCharsetStr("no-such-name");
  EXPECT_EQ(T.V.UserCharSetID(), csidWin1251);
  T.V.SetDefCharSetStr("utf-8");
  EXPECT_EQ(T.V.DefCharSetID(), csidUTF8);
  // An unknown name acts differently here: the user charset above keeps its former value, while
  // the default charset drops from utf-8 to csiddefault.
  T.V.SetDefCharSetStr("no-such-name");
  EXPECT_EQ(T.V.DefCharSetID(), csiddefault);
}

TEST(CssViewer, LoadFromFileOfAMissingFileIsFalseAndEmpty) {
  Viewer T;
  // Something is loaded first, so the empty checks show that a failed load also drops the former
  // document.
  T.Load("<p>something</p>");
  EXPECT_FALSE(T.V.LoadFromFile((std::filesystem::temp_directory_path() / "pellam-no-such-file.html").string()));
  EXPECT_TRUE(T.V.FormatLines().empty());
  EXPECT_EQ(T.V.CharCount(), 0);

  const auto F = std::filesystem::temp_directory_path() / ("pellam-viewer-" + std::to_string(::getpid()) + ".html");
  {
    // The inner block ends the stream's life, which flushes and closes the file before the viewer
    // reads it.
    std::ofstream Out(F);
    Out << "<html><head><base href=\"http://example.org/\"><title>T1</title></head>\n<body><p>one</p>\n"
           "<p>two</p></body></html>\n";
  }
  std::u16string Title;
  T.V.OnTitleChanged = [&](TObject *, const std::u16string &S) { Title = S; };
  EXPECT_TRUE(T.V.LoadFromFile(F.string()));
  std::filesystem::remove(F);
  EXPECT_EQ(Title, u"T1");
  EXPECT_EQ(T.V.BaseHref(), u"http://example.org/");
  EXPECT_EQ(T.V.TextLines(), 2);
}

TEST(CssViewer, LinesGiveGlobalPositionsInReadingOrder) {
  Viewer T;
  T.Load("<p>abc</p><div><p>de</p></div><p>fgh</p>");
  const auto &L = T.V.FormatLines();
  ASSERT_GE(L.size(), 3u);
  EXPECT_EQ(L[0].FirstChar, 0);
  EXPECT_LT(L[0].Y, L[1].Y);
  EXPECT_LT(L[1].Y, L[2].Y);
  // Character positions run on without a gap from line to line, even across the end of the inner
  // div: "fgh" starts where "de" stops.
  EXPECT_EQ(L[2].FirstChar, L[1].FirstChar + L[1].Line->GetCountChars());
  EXPECT_EQ(T.V.LineOfChar(L[2].FirstChar), 2);
  EXPECT_EQ(T.V.CharAtPoint(L[0].X + 7, L[0].Y + 1), 1);  // the second character, 6 pixels each
}

TEST(CssViewer, ClickOnAnInternalAnchorScrollsAndReportsOnlyTheExtendedEvent) {
  Viewer T;
  std::string Html = "<p><a href=\"#far\">go</a> <a href=\"http://x.test/\">out</a></p>";
  // Thirty filler paragraphs push the target out of the window, so that reaching it needs a scroll
  // that TextUpPos can show.
  for (int i = 0; i < 30; ++i) Html += "<p>filler</p>";
  Html += "<p><a name=\"far\">here</a></p>";
  T.Load(Html);
  int Plain = 0;
  std::vector<std::pair<std::u16string, bool>> Ex;
  T.V.OnHotSpotClick = [&](TObject *, const std::u16string &, bool &) { ++Plain; };
  T.V.OnHotSpotClickEx = [&](TObject *, const std::u16string &Target, const std::u16string &, bool Internal,
                             bool &) { Ex.emplace_back(Target, Internal); };
  int Empty = 0;
  T.V.OnEmptyClick = [&](TObject *, int) { ++Empty; };
  const auto &First = T.V.FormatLines().front();
  T.V.ClickAt(First.X + 3, First.Y + 2);
  EXPECT_EQ(Plain, 0);
  ASSERT_EQ(Ex.size(), 1u);
  EXPECT_EQ(Ex[0], std::make_pair(std::u16string(u"#far"), true));
  EXPECT_GT(T.V.TextUpPos(), 0);

  // The first click scrolled the document. Line coordinates match click points only with the text
  // at the top, so it is put back before the next click.
  T.V.SetTextUpPos(0);
  // The two letters of "go" and one blank take 18 pixels; 3 more land in the first letter of the
  // second link.
  T.V.ClickAt(First.X + 6 * 3 + 3, First.Y + 2);  // "out"
  EXPECT_EQ(Plain, 1);
  ASSERT_EQ(Ex.size(), 2u);
  EXPECT_EQ(Ex[1], std::make_pair(std::u16string(u"http://x.test/"), false));
  T.V.ClickAt(First.X + 3, First.Y + 40);  // a filler line
  EXPECT_EQ(Empty, 1);
  EXPECT_FALSE(T.V.GotoAnchor(u"nowhere"));
}

TEST(CssViewer, FocusNavigationOverLinks) {
  Viewer T;
  T.Load("<p>none</p>");
  EXPECT_EQ(T.V.Perform(kMsgFocusEntry, 0, 0), -1);
  T.Load("<p><a href=\"a\">one</a> <a href=\"b\">two</a> <a href=\"b\">two again</a></p>");
  ASSERT_EQ(T.V.FocusCount(), 2);  // the two runs of one link are one entry
  // An index past the end lands on the last entry, so 7 becomes entry 1 of two. The result 1 only
  // says that an entry took the focus; the index is in PerimObj.
  EXPECT_EQ(T.V.Perform(kMsgFocusEntry, 7, 0), 1);
  EXPECT_EQ(T.V.PerimObj, 1);
  EXPECT_EQ(T.V.SelectionLink(), u"b");
  // With -1 as the entry, the last argument is a step from the current one: back from 1 to 0, and
  // then past the front, which gives -1.
  EXPECT_EQ(T.V.Perform(kMsgFocusEntry, static_cast<WPARAM>(-1), -1), 1);
  EXPECT_EQ(T.V.SelectionLink(), u"a");
  EXPECT_EQ(T.V.Perform(kMsgFocusEntry, static_cast<WPARAM>(-1), -1), -1);
}

TEST(CssViewer, ResizeReformatsOnAWidthChangeOnly) {
  Viewer T;
  // Eight words of four letters and seven blanks are 39 characters, or 234 pixels: one line at a
  // width of 300, several at 100.
  T.Load("<p>aaaa bbbb cccc dddd eeee ffff gggg hhhh</p>");
  ASSERT_EQ(T.V.TextLines(), 1);
  T.V.Perform(kMsgResizeSettled, PackSize(300, 60), PackSize(300, 200));
  EXPECT_EQ(T.V.TextLines(), 1);
  T.V.Perform(kMsgResizeSettled, PackSize(300, 200), PackSize(100, 200));
  EXPECT_GT(T.V.TextLines(), 1);
}

TEST(CssViewer, PaintsTheVisibleLines) {
  Viewer T;
  T.Load("<p>first</p><p>second</p>");
  TRecordingCanvas C;
  T.V.PaintDocument(C);
  std::string All;
  for (const auto &S : C.Calls) All += S + "\n";
  EXPECT_NE(All.find("first"), std::string::npos) << All;
  EXPECT_NE(All.find("second"), std::string::npos) << All;
}

}  // namespace
}  // namespace render

namespace render {
namespace {

TEST(CssViewerControls, ControlsStandAtTheirLinePlacesAndJoinTheFocusList) {
  TTestViewer T(300, 60);
  FakeFactory F;
  T.V.SetControlFactory(&F);
  T.Load("<p><a href=a>one</a> <input name=t> <input type=checkbox name=c></p>"
         "<p>x</p><p>y</p><p>z</p><p><input name=low></p>");
  T.V.PlaceControls();
  ASSERT_EQ(F.Made.size(), 3u);
  // Made follows the document order: text field, check box, then the field in the last paragraph.
  FakeWindow *Text = F.Made[0], *Low = F.Made[2];
  // At its part of its line, its bottom 4 pixels below the baseline.
  auto Expect = [&](FakeWindow *W) {
    for (const auto &R : T.V.FormatLines())
      for (const auto &P : R.Line->parts)
        if (P.FormatInline == static_cast<TFormatInline *>(W->Owner)) {
          EXPECT_EQ(W->X, R.X + P.X);
          // Lines are placed in the document and windows in the view, so the scroll position is
          // taken off; this lets the check hold again after the scroll below.
          EXPECT_EQ(W->Y + W->H, R.Y + R.Line->BasLine + 4 - T.V.TextUpPos());
          return;
        }
    ADD_FAILURE() << "not on a line";
  };
  Expect(Text);
  EXPECT_GE(Text->X, T.V.FormatLines().front().X + 18);  // after "one"
  EXPECT_TRUE(Text->Shown);
  EXPECT_FALSE(Low->Shown);  // below the window
  // Links and controls take turns in the focus list; a control entry focuses it.
  EXPECT_EQ(T.V.FocusCount(), 4);
  // The list runs link, text field, check box, low field, so two steps from no entry reach the
  // text field, and index 3 is the low one.
  EXPECT_EQ(T.V.Perform(kMsgFocusEntry, static_cast<WPARAM>(-1), 1), 1);
  EXPECT_EQ(T.V.SelectionLink(), u"a");
  EXPECT_EQ(T.V.Perform(kMsgFocusEntry, static_cast<WPARAM>(-1), 1), 1);
  EXPECT_TRUE(Text->HasFocus);
  EXPECT_EQ(T.V.Perform(kMsgFocusEntry, 3, 0), 1);  // scrolls the low control into view
  EXPECT_TRUE(Low->Shown);
  EXPECT_TRUE(Low->HasFocus);
  EXPECT_GT(T.V.TextUpPos(), 0);
  Expect(Low);
}

TEST(CssViewerControls, APrintedPagePaintsPicturesOfTheControls) {
  TTestViewer T(300, 60);
  FakeFactory F;
  T.V.SetControlFactory(&F);
  T.Load("<p><input type=checkbox name=c checked></p>");
  T.V.forprint = true;
  TRecordingCanvas C;
  T.V.PaintDocument(C);
  EXPECT_FALSE(C.CallsStartingWith("Polygon").empty());  // the tick of the checked box
  EXPECT_FALSE(F.Made[0]->Shown);
}

}  // namespace
}  // namespace render
