/*
 * Exercises the message list's columns without a window: the tests call the drawing methods with a
 * cell rectangle and compare the calls a TRecordingCanvas has noted down as strings, or check the
 * returned values directly. Messages are reference-counted records wrapped in a
 * TMsgMessageListItem, while rows that need just counts use a small stub. Expected coordinates
 * follow from the canvas's fixed text size, 6 pixels a character and 13 high, so a change to
 * paddings or gaps shows up here as different numbers. Each test builds its own column set; the
 * default picture drawing is static, and the test that replaces it puts it back.
 */
#include "msglist/list/ml_columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "model/message_record.h"
#include "msglist/model/ml_items.h"
#include "platform/utf.h"
#include "tests/support/recording_canvas.h"

namespace {

// A row with given counts and text.
class TCountRow : public TMsgListItem {
public:
  // AFull picks the role: false gives the thread start of the colour test, true a group row titled
  // by the fixed FullRowText. The counts are simply what the test passes, with no child rows
  // behind them.
  TCountRow(std::int32_t AUnread, std::int32_t ATotal, bool AFull) : Unread(AUnread), Total(ATotal), Full(AFull) {}
  std::int32_t GetUnreadCount() override { return Unread; }
  std::int32_t GetTotalCount() override { return Total; }
  bool IsFullRow() override { return Full; }
  std::u16string FullRowText() override { return u"Today"; }
  std::int32_t Unread, Total;
  bool Full;
};

// Text starts 18 pixels into the cell, so a width of 70 leaves at most 52, under the FooBarWidth
// of 60, and the count is drawn. At 200 the names fit, the CR between them shown as a comma and
// the closing one as a blank. At 26 at most 8 pixels remain and not even the count appears.
TEST(MsgListColumnsTest, AttachmentCellShowsImageOnlyThenTheCountThenTheNames) {
  TMsgListColumns cols;
  cols.FooBarWidth = 60;
  auto *m = new TMailMessage();
  // Held across the setup and paired with the DecUse below. The test goes on using m after that,
  // so row has to outlive the last use of m.
  m->IncUse();
  m->SetAttach(true);
  m->SetItem(1, "a.txt\rb.pdf\r");
  m->SetItem(51, "2");
  TMsgMessageListItem row(m);
  m->DecUse();  // the row keeps the record
  struct TCase {
    int Width;
    const char *Text;  // nullptr: no text drawn
  } cases[] = {{20, nullptr}, {26, nullptr}, {30, "2"}, {70, "2"}, {200, "a.txt,b.pdf "}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Width);
    // A new canvas for each width, so that texts holds the calls of this one cell.
    TRecordingCanvas canvas;
    cols.DrawIndexText(1, &row, TRect{}, 0, TRect{0, 0, c.Width, 18}, canvas, 8);
    const auto texts = canvas.CallsStartingWith("Text ");
    if (!c.Text) {
      EXPECT_TRUE(texts.empty());
      continue;
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].find("Text \"" + std::string(c.Text) + "\""), 0u) << texts[0];
    // The text starts after the 16-pixel image.
    EXPECT_NE(texts[0].find(" 18,0,"), std::string::npos) << texts[0];
  }
  // No attachments: nothing, however wide.
  m->SetAttach(false);
  // The names and the count are still in the record, so the empty result comes from the attachment
  // flag alone.
  TRecordingCanvas canvas;
  cols.DrawIndexText(1, &row, TRect{}, 0, TRect{0, 0, 200, 18}, canvas, 8);
  EXPECT_TRUE(canvas.CallsStartingWith("Text ").empty());
}

// The index is 1 for unread plus 2 or 4 for selection. The two unread replies count just while the
// row has children and is collapsed: selected without focus gives 1 + 4 = 5, and expanding the
// focused selected row drops 3 to 2.
TEST(MsgListColumnsTest, RowColourIndexFollowsUnreadRepliesOfCollapsedThreadsAndSelection) {
  TCountRow thread(2, 3, false);  // a read thread start with unread replies
  struct TCase {
    TXTVDrawState State;
    int Index;
  } cases[] = {
      {xdsHasChildren, 1},
      {xdsHasChildren | xdsExpanded, 0},
      {0, 0},
      {xdsHasChildren | xdsSelected | xdsFocusOn, 3},
      {xdsHasChildren | xdsSelected, 5},
      {xdsHasChildren | xdsExpanded | xdsSelected | xdsFocusOn, 2},
  };
  for (const TCase &c : cases) EXPECT_EQ(TMsgListColumns::RowColorIndex(&thread, c.State), c.Index) << c.State;

  // Without colour groups the unread index draws bold.
  TMsgListColumns cols;
  // One canvas serves both calls on purpose. The second state has index 0, yet the bold set by the
  // first stays, so a caller reusing a canvas must reset the font style itself before a plain row.
  TRecordingCanvas canvas;
  cols.SetupCanvas(1, &thread, xdsHasChildren, canvas);
  EXPECT_TRUE(canvas.Font().Style & cfsBold);
  cols.SetupCanvas(1, &thread, xdsHasChildren | xdsExpanded, canvas);
  EXPECT_TRUE(canvas.Font().Style & cfsBold);  // the style is the row's own, kept from before
}

TEST(MsgListColumnsTest, GroupRowsShowUnreadAndTotalCountsAtTheRight) {
  TCountRow some(3, 10, true), none(0, 10, true);
  EXPECT_EQ(TMsgListColumns::GroupTotalsText(&some), u"[3/10]");
  EXPECT_EQ(TMsgListColumns::GroupTotalsText(&none), u"[10]");

  TMsgListColumns cols;
  TRecordingCanvas canvas;
  cols.DrawRow(1, &some, TRect{}, 0, TRect{0, 0, 300, 20}, canvas);
  const auto texts = canvas.CallsStartingWith("Text ");
  // The indexes below depend on the drawing order: totals first, then the title 2 pixels in from
  // the left edge.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].find("Text \"[3/10]\""), 0u) << texts[0];
  EXPECT_EQ(texts[1].find("Text \"Today\" 2,0,"), 0u) << texts[1];
  EXPECT_EQ(canvas.CallsStartingWith("Gradient ").size(), 1u);
}

TEST(MsgListColumnsTest, SingleColumnViewSwitchesBelowTheThresholdAndRestoresTheColumns) {
  TMsgListColumns cols;
  cols.Add(4, 150);
  cols.Add(1, 26);
  cols.Add(6, 80);
  cols.NarrowForColumns = [](int Width) { return Width < 400; };

  cols.ViewResized(TRect{0, 0, 600, 300});
  EXPECT_FALSE(cols.SingleColumn());
  cols.ViewResized(TRect{0, 0, 300, 300});
  ASSERT_TRUE(cols.SingleColumn());
  ASSERT_EQ(cols.Count(), 1);
  EXPECT_EQ(cols.GetIndex(0), TMsgListColumns::kSummaryColumn);
  // View modes read and write the real layout meanwhile.
  TXTIntegerArray idx, widths;
  cols.GetBulkColumns(idx, widths);
  EXPECT_EQ(idx, (TXTIntegerArray{4, 1, 6}));
  EXPECT_EQ(widths, (TXTIntegerArray{150, 26, 80}));
  // Set while the summary column is showing, so these widths must land in the saved layout.
  // Widening to 700 then brings back 160 and 90, not the 150 and 80 that were there when the view
  // collapsed.
  cols.SetBulkColumns({4, 1, 6}, {160, 26, 90});

  cols.ViewResized(TRect{0, 0, 700, 300});
  EXPECT_FALSE(cols.SingleColumn());
  cols.GetBulkColumns(idx, widths);
  EXPECT_EQ(idx, (TXTIntegerArray{4, 1, 6}));
  EXPECT_EQ(widths, (TXTIntegerArray{160, 26, 90}));

  // A forced view stays on however wide.
  cols.SetForcedSingleColumn(true, 700);
  // 900 is well over the 400 limit of NarrowForColumns, so the forced setting is what keeps the
  // single column.
  cols.ViewResized(TRect{0, 0, 900, 300});
  EXPECT_TRUE(cols.SingleColumn());
}

TEST(MsgListColumnsTest, ColumnTableAndDefaultSetups) {
  TMsgListColumns cols;
  EXPECT_EQ(cols.GetColumnName(4), u"Subject");
  EXPECT_EQ(cols.GetColumnName(1), u"");
  EXPECT_EQ(cols.GetDefaultColumnWidth(1), 24);
  EXPECT_EQ(cols.GetColumnFlags(9), xtcText | xtcRight);
  EXPECT_TRUE(cols.InvertSortArrow(6));
  EXPECT_FALSE(cols.InvertSortArrow(4));

  std::int32_t sort = 0;
  auto flat = GetDefaultColumnSetup(0, sort);
  EXPECT_EQ(sort, 6);
  ASSERT_EQ(flat.size(), 10u);
  EXPECT_EQ(flat[0].Id, 1);
  EXPECT_EQ(flat[0].Width, 26);
  EXPECT_EQ(flat[9].Id, 9);
  EXPECT_EQ(flat[9].Type, 3);
  auto threads = GetDefaultColumnSetup(5, sort);
  EXPECT_EQ(sort, 4);
  EXPECT_EQ(threads.size(), 11u);
  EXPECT_EQ(threads[0].Width, 150);
  // sort still holds 4 from mode 5, so reading 6 afterwards shows that an unknown mode writes the
  // fallback sort column instead of leaving the argument alone.
  GetDefaultColumnSetup(42, sort);
  EXPECT_EQ(sort, 6);
}

TEST(MsgListColumnsTest, SummaryOfAnOutboxMessageNamesTheRecipient) {
  TMsgListColumns cols;
  TMailMessage *m = new TMailMessage();
  m->IncUse();
  m->SetWStr(46, u"Sender Name");
  m->SetFlag(mmf_FromW, true);
  m->SetWStr(45, u"Recipient Name");
  m->SetFlag(mmf_ToW, true);
  EXPECT_EQ(cols.SummaryName(m), u"Sender Name");
  cols.IsOutbox = true;
  EXPECT_EQ(cols.SummaryName(m), u"Recipient Name");

  // The summary cell: the name, the subject below it and the preview lines below that.
  cols.IsOutbox = false;
  // The CR splits the text into two paragraphs, which fill the default two SummaryRows with one
  // line each.
  cols.PreviewText = [](TMailMessage *) { return std::u16string(u"First line of the body\rSecond paragraph"); };
  m->SetWStr(47, u"Subject line");
  m->SetFlag(mmf_SubjW, true);
  TMsgMessageListItem row(m);
  m->DecUse();
  TRecordingCanvas canvas;
  cols.DrawIndexText(1, &row, TRect{}, 0, TRect{0, 0, 400, 70}, canvas, TMsgListColumns::kSummaryColumn);
  std::vector<std::string> shown;
  // The prefix up to and including the opening quote is 6 characters long, so this cuts out the
  // drawn string up to the next quote.
  for (const std::string &t : canvas.CallsStartingWith("Text ")) shown.push_back(t.substr(6, t.find('"', 6) - 6));
  // Gives the position in drawing order, or shown.size() for a text that was not drawn; hence the
  // name is asserted to be present before positions are compared.
  auto at = [&](const std::string &T) { return std::find(shown.begin(), shown.end(), T) - shown.begin(); };
  ASSERT_LT(at("Sender Name"), static_cast<long>(shown.size()));
  EXPECT_LT(at("Sender Name"), at("Subject line"));
  EXPECT_LT(at("Subject line"), at("First line of the body"));
  EXPECT_LT(at("First line of the body"), at("Second paragraph"));
  // A dotted line closes the cell.
  EXPECT_NE(canvas.CallsStartingWith("FillRect 398,69,399,70").size(), 0u);
}

TEST(MsgListColumnsTest, ASummaryDrawsItsPictureThroughTheProgramsDefaultUnlessTheListHasItsOwn) {
  TMsgListColumns cols;
  TMailMessage *m = new TMailMessage();
  m->IncUse();
  m->SetWStr(46, u"Sender Name");
  m->SetFlag(mmf_FromW, true);
  TMsgMessageListItem row(m);
  m->DecUse();
  std::vector<std::string> drawn;
  auto recorder = [&drawn](const char *Who) {
    // An empty rectangle adds a suffix to the entry, so the final comparison also proves that the
    // picture was given room.
    return [&drawn, Who](TCanvas &, const TRect &R, const std::u16string &, const std::u16string &Name) {
      drawn.push_back(std::string(Who) + " " + Utf16ToUtf8(Name) + (R.IsEmpty() ? " empty" : ""));
    };
  };
  // The default is shared by every list in the process, and the recorder put there refers to the
  // local vector drawn. It must be restored before this test returns, or a later summary would
  // call into a dead variable.
  const TMsgListColumns::TDrawPicture saved = TMsgListColumns::DefaultDrawPicture();
  TRecordingCanvas canvas;
  const TRect cell{0, 0, 400, 70};
  cols.DrawIndexText(1, &row, TRect{}, 0, cell, canvas, TMsgListColumns::kSummaryColumn);
  EXPECT_TRUE(drawn.empty());
  TMsgListColumns::DefaultDrawPicture() = recorder("default");
  cols.DrawIndexText(1, &row, TRect{}, 0, cell, canvas, TMsgListColumns::kSummaryColumn);
  cols.DrawPicture = recorder("own");
  cols.DrawIndexText(1, &row, TRect{}, 0, cell, canvas, TMsgListColumns::kSummaryColumn);
  TMsgListColumns::DefaultDrawPicture() = saved;
  EXPECT_EQ(drawn, (std::vector<std::string>{"default Sender Name", "own Sender Name"}));
}

// The comparison is strict: 30 percent of a 1000-pixel form is 300, so 299 is narrow and 300 is
// not. With no form width the screen's 2000 gives a limit of 600, and 500 is narrow. A reference
// width of 0 gives false even for a 10-pixel list.
TEST(MsgListColumnsTest, NarrowForColumnsByPixelsOrPercentOfTheFormOrScreen) {
  struct TCase {
    int Width, Form, Screen, Threshold, Units;
    bool Narrow;
  } cases[] = {
      {100, 1000, 2000, 0, 0, false},   {100, 1000, 2000, -5, 0, false}, {399, 1000, 2000, 400, 0, true},
      {400, 1000, 2000, 400, 0, false}, {299, 1000, 2000, 30, 1, true},  {300, 1000, 2000, 30, 1, false},
      {500, 0, 2000, 30, 1, true},      {500, 1000, 2000, 30, 2, true},  {700, 1000, 2000, 30, 2, false},
      {10, 0, 0, 30, 1, false},         {10, 1000, 0, 30, 2, false},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(MsgListNarrowForColumns(c.Width, c.Form, c.Screen, c.Threshold, c.Units), c.Narrow)
        << c.Width << " " << c.Form << " " << c.Screen << " " << c.Threshold << " " << c.Units;
}

// A width of 60 holds 10 characters. "three four" fits exactly, but when "five" is left over the
// ellipsis takes 3 of the 10, leaving "three f...". CR LF counts as one break, so no blank line
// comes between the paragraphs.
TEST(MsgListColumnsTest, PreviewLinesWrapParagraphsAndEndInAnEllipsisWhenTextIsLeft) {
  TRecordingCanvas canvas;  // 6 pixels a character
  struct TCase {
    const char16_t *Text;
    int Width, Lines;
    std::vector<std::u16string> Out;
  } cases[] = {
      {u"short", 60, 2, {u"short"}},
      {u"one two three four", 60, 2, {u"one two", u"three four"}},
      {u"one two three four five", 60, 2, {u"one two", u"three f..."}},
      {u"first\r\nsecond\rthird", 60, 2, {u"first", u"second..."}},
      {u"first\r\nsecond", 60, 2, {u"first", u"second"}},
      {u"anything", 60, 0, {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Text));
    EXPECT_EQ(TMsgListColumns::PreviewLines(canvas, c.Text, c.Width, c.Lines), c.Out);
  }
}

TEST(MsgListColumnsTest, TagLabelsAndTheSortedColumnTint) {
  TMsgListColumns cols;
  cols.TagColors = [](int, const std::u16string &Tag, TColor &Back, TColor &Text) {
    Back = Tag == u"work" ? 0x0000FFu : 0x00FF00u;
    Text = 0x000001u;
  };
  auto *m = new TMailMessage();
  m->IncUse();
  m->SetTags(u"work; home ");
  TMsgMessageListItem row(m);
  m->DecUse();
  TRecordingCanvas canvas;  // text 13 high, 6 a character
  cols.DrawIndexText(1, &row, TRect{}, 0, TRect{10, 0, 200, 20}, canvas, 22);
  // Each label: the text width plus 8, 3 higher than the text, 2 apart; the name 4 in and 1 down.
  const auto fills = canvas.CallsStartingWith("FillRect");
  // Two fills per label, so entries 0 and 2 open the two labels. "work" is 24 wide, plus 8 makes
  // 32: the label spans 12 to 44, and its first fill is one pixel in on either side. The next
  // label starts at 46, two further on.
  ASSERT_EQ(fills.size(), 4u);
  EXPECT_EQ(fills[0], "FillRect 13,2,43,18 #000000FF");
  EXPECT_EQ(fills[2], "FillRect 47,2,77,18 #0000FF00");
  const auto texts = canvas.CallsStartingWith("Text ");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].find("Text \"work\" 16,3,44,18"), 0u) << texts[0];
  EXPECT_EQ(texts[1].find("Text \"home\" 50,3,78,18"), 0u) << texts[1];
  // A narrow cell stops after what fits.
  TRecordingCanvas narrow;
  // The first label spans 2 to 34; the second would run from 36 to 68, past the cell's 40, and is
  // left out.
  cols.DrawIndexText(1, &row, TRect{}, 0, TRect{0, 0, 40, 20}, narrow, 22);
  EXPECT_EQ(narrow.CallsStartingWith("Text ").size(), 1u);

  // Only the cells of the main sort key's column are tinted, and not on selected rows.
  cols.SetSortingSilent({-6});
  // The stored key is -6 and the cells of column 6 are tinted, so the key's sign plays no part in
  // matching the column.
  for (const auto &[index, state, tinted] :
       std::vector<std::tuple<std::int32_t, TXTVDrawState, bool>>{{6, 0, true}, {4, 0, false}, {6, xdsSelected, false}}) {
    TRecordingCanvas c;
    cols.DrawIndexBackground(1, &row, TRect{}, state, TRect{0, 0, 50, 18}, c, index);
    EXPECT_EQ(c.CallsStartingWith("FillRect").size(), tinted ? 1u : 0u) << index;
  }
}

}  // namespace
