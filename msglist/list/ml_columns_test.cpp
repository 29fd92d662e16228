#include "msglist/list/ml_columns.h"

#include <gtest/gtest.h>

#include "model/message_record.h"
#include "msglist/model/ml_items.h"
#include "tests/support/recording_canvas.h"

namespace {

// A row with given counts and text.
class TCountRow : public TMsgListItem {
public:
  TCountRow(std::int32_t AUnread, std::int32_t ATotal, bool AFull) : Unread(AUnread), Total(ATotal), Full(AFull) {}
  std::int32_t GetUnreadCount() override { return Unread; }
  std::int32_t GetTotalCount() override { return Total; }
  bool IsFullRow() override { return Full; }
  std::u16string FullRowText() override { return u"Today"; }
  std::int32_t Unread, Total;
  bool Full;
};

TEST(MsgListColumnsTest, AttachmentCellShowsImageOnlyThenTheCountThenTheNames) {
  TMsgListColumns cols;
  cols.FooBarWidth = 60;
  auto *m = new TMailMessage();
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
  TRecordingCanvas canvas;
  cols.DrawIndexText(1, &row, TRect{}, 0, TRect{0, 0, 200, 18}, canvas, 8);
  EXPECT_TRUE(canvas.CallsStartingWith("Text ").empty());
}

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
  cols.SetBulkColumns({4, 1, 6}, {160, 26, 90});

  cols.ViewResized(TRect{0, 0, 700, 300});
  EXPECT_FALSE(cols.SingleColumn());
  cols.GetBulkColumns(idx, widths);
  EXPECT_EQ(idx, (TXTIntegerArray{4, 1, 6}));
  EXPECT_EQ(widths, (TXTIntegerArray{160, 26, 90}));

  // A forced view stays on however wide.
  cols.SetForcedSingleColumn(true, 700);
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

  // The summary cell draws the name and the subject in the single-column view.
  cols.IsOutbox = false;
  m->SetWStr(47, u"Subject line");
  m->SetFlag(mmf_SubjW, true);
  TMsgMessageListItem row(m);
  m->DecUse();
  TRecordingCanvas canvas;
  cols.DrawIndexText(1, &row, TRect{}, 0, TRect{0, 0, 400, 60}, canvas, TMsgListColumns::kSummaryColumn);
  const auto texts = canvas.CallsStartingWith("Text ");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1].find("Text \"Sender Name\""), 0u) << texts[1];
  EXPECT_EQ(texts[2].find("Text \"Subject line\""), 0u) << texts[2];
}

}  // namespace
