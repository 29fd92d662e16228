// The message list pane over a real message base with the program's own
// glyphs: status, state and header images, tags and the sorted column in the
// columns view, then the summary view with the previews the preview cache
// loads from the base. PELLAM_WRITE_REFERENCE keeps both grabs in
// testdata/screenshots/.

#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>

#include <cstdlib>

#include "foundation/ui/qt_test_main.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/holders/holders_test_support.h"
#include "msglist/list/announce_manager.h"
#include "msglist/list/ml_columns.h"
#include "msglist/list/ml_images.h"
#include "msglist/list/xt_messages.h"
#include "msglist/ui/message_list_frame.h"
#include "uidef/glyphs/glyph_manager.h"

namespace {

class MessageListScreenshot : public HoldersTest {
protected:
  void TearDown() override {
    ResetAnnounceManagerForTest();
    DoneMsgListImages();
    FreeGlyphResources();
    HoldersTest::TearDown();
  }
  // Stores one message with the flags; answers its index.
  std::int32_t Store(TMailFolder *F, const std::string &From, const std::string &Subject, int Day,
                     const std::string &Body, std::uint32_t Flags) {
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    TMemoryStream S("From: " + From + "\r\nTo: Me <me@example.org>\r\nSubject: " + Subject +
                    "\r\nDate: Mon, " + std::to_string(Day) + " Jun 2026 09:30:00 +0000\r\nMessage-ID: <" +
                    std::to_string(Day) + "@example.org>\r\n\r\n" + Body + "\r\n");
    const std::int32_t I = MB.StoreMsgExMemo(&S, "s" + std::to_string(Day), Flags, 0, u"");
    MB.EndWrite();
    return I;
  }
};

TEST_F(MessageListScreenshot, ColumnsAndSummaryViewOverARealBase) {
  CheckResources();
  TUser *U = NewUser(u"Acc");
  TMailFolder *Inbox = NewFolder(U, "inbox");
  using namespace mmflag;
  Store(Inbox, "Ann Other <ann@example.org>", "Quarterly figures", 1,
        "Here are the figures for the quarter. The totals are on the second sheet.", Flagged | Attach);
  Store(Inbox, "Bob Builder <bob@example.org>", "Re: Scaffolding on Monday", 2,
        "Monday works for us. We start at eight and need the yard clear.", Read | Replied);
  Store(Inbox, "Carla Jones <carla@example.org>", "Lunch on Friday?", 3,
        "Shall we try the new place by the station? I can book a table for one o'clock.", Read | Forwarded | Parked);
  Store(Inbox, "CI Robot <ci@example.org>", "Build failed on main", 4,
        "The nightly build failed in the message list tests. See the log for details.", 0);
  Store(Inbox, "Dan Smith <dan@example.org>", "Holiday pictures", 5,
        "A few pictures from the coast, the big ones follow tomorrow.", Read | Attach);

  TMessageListFrame Frame(0);
  TXTMessages &M = Frame.Pane().Messages();
  TMsgListColumns &Cols = Frame.Columns();
  M.SetAutoViewMode(false);
  M.SetThreading(0);
  Cols.SetBulkColumns({1, 7, 8, 12, 14, 2, 4, 22, 6, 9}, {24, 20, 20, 20, 20, 120, 180, 110, 150, 50});
  Frame.resize(760, 420);
  Frame.show();
  Frame.Pane().SetCurFolder(Inbox);
  ASSERT_TRUE(PumpUntil([&] { return M.MessagesTotal() == 5; }));
  M.SetSorting({-6});
  // The header shows the model's sorting.
  EXPECT_EQ(Cols.SortingIndex(), -6);
  // Priorities and tags as the list's records carry them.
  for (std::int32_t i = 0; i < M.MessageCount(); ++i) {
    TMailMessage *R = M.GetIdxMsg(i);
    if (R->Flagged()) R->Priority = 1;
    if (!R->Unread() && R->Attach()) R->SetTags(u"family; photos");
    if (R->Replied()) R->SetTags(u"work");
    if (!R->Flagged() && R->Unread()) R->Priority = -1;
  }
  ASSERT_GT(M.FocusOn(12, false, false), 0);
  ASSERT_TRUE(PumpUntil([&] { return Frame.Pane().LastMessage() != nullptr; }));
  const QImage Columns = Frame.grab().toImage();

  // The summary view; the previews arrive from the base in the background.
  Cols.SetForcedSingleColumn(true, Frame.XMLV().viewport()->width());
  ASSERT_TRUE(Cols.SingleColumn());
  for (std::int32_t i = 0; i < M.MessageCount(); ++i) GetAnnounceManager()->GetMsgAnnounce(M.GetIdxMsg(i));
  ASSERT_TRUE(PumpUntil([&] {
    for (std::int32_t i = 0; i < M.MessageCount(); ++i)
      if (GetAnnounceManager()->GetMsgAnnounce(M.GetIdxMsg(i)).empty()) return false;
    return true;
  }));
  Frame.XMLV().viewport()->update();
  // One summary column as wide as the list leaves it, without the header.
  EXPECT_FALSE(Frame.XMLV().horizontalScrollBar()->isVisible());
  EXPECT_EQ(Frame.XMLV().Core().HeaderHeight(), 0);
  const QImage Summary = Frame.grab().toImage();
  Cols.SetForcedSingleColumn(false, Frame.XMLV().viewport()->width());
  EXPECT_EQ(Cols.Count(), 10);

  ASSERT_FALSE(Columns.isNull());
  EXPECT_EQ(Columns.size(), QSize(760, 420));
  EXPECT_NE(Columns, Summary);
  // With the built-in glyphs the status images are drawn.
  if (MsgListImageWidth() > 0) {
    EXPECT_NE(MsgListImage(mliRead), nullptr);
  }
  if (std::getenv("PELLAM_WRITE_REFERENCE")) {
    Columns.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/message_list_base_columns.png"), "PNG");
    Summary.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/message_list_base_summary.png"), "PNG");
  }
  Frame.Pane().SetCurFolder(nullptr);
}

}  // namespace
