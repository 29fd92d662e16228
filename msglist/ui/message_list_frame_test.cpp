// The pane as a widget over a real base in a temporary folder: the list shows
// the folder's messages, focusing a row puts the message's text into the
// stand-in view, and the view never fetches what a message links to.
// PELLAM_WRITE_REFERENCE keeps the grab in testdata/screenshots/.

#include "msglist/ui/message_list_frame.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTextCursor>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "config/workplace_settings.h"
#include "foundation/ui/qt_test_main.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/holders/holders_test_support.h"
#include "filters/msgactions/msglist_holders.h"
#include "msglist/list/ml_columns.h"
#include "msglist/list/xt_messages.h"

namespace {

class MessageListFrameTest : public HoldersTest {};

TEST_F(MessageListFrameTest, ListsTheFolderAndShowsTheFocusedMessage) {
  LoadControlGlyphs();
  TUser *U = NewUser(u"Acc");
  TMailFolder *Inbox = NewFolder(U, "inbox");
  const std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2, 3, 4});
  TMessageListFrame Frame(0);
  TXTMessages &M = Frame.Pane().Messages();
  M.SetAutoViewMode(false);
  M.SetThreading(0);
  Frame.resize(640, 400);
  Frame.show();
  Frame.Pane().SetCurFolder(Inbox);
  ASSERT_TRUE(PumpUntil([&] { return M.MessagesTotal() == 4; }));
  ASSERT_EQ(M.FocusOn(12, false, false) > 0, true);
  // The control tells of the focus once it has settled.
  ASSERT_TRUE(PumpUntil([&] { return Frame.Pane().LastMessage() != nullptr; }));
  TMailMessage *Top = Frame.Pane().LastMessage();
  ASSERT_NE(Top, nullptr);
  const auto Seed = std::find(Idx.begin(), Idx.end(), Top->BaseIdx) - Idx.begin() + 1;
  ASSERT_LE(Seed, 4);
  const QString Text = Frame.Viewer().toPlainText();
  EXPECT_TRUE(Text.startsWith(QStringLiteral("line %1").arg(Seed * 31))) << Text.toStdString();
  EXPECT_TRUE(Frame.Viewer().isReadOnly());
  EXPECT_FALSE(Frame.Viewer().openExternalLinks());
  // A group row or nothing focused empties the view.
  Frame.Pane().FocusItem(nullptr);
  EXPECT_TRUE(Frame.Viewer().toPlainText().isEmpty());
  Frame.Pane().FocusItem(Top);
  const QImage Shot = Frame.grab().toImage();
  EXPECT_FALSE(Shot.isNull());
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/message_list_pane.png"), "PNG");
}

// The reply actions take the text selected in the view of the pane they were started from.
TEST_F(MessageListFrameTest, TheViewsSelectionGoesToTheMessageActions) {
  TMessageListFrame Frame(0);
  auto Holders = GetMsgListHolders();
  ASSERT_NE(Holders, nullptr);
  Frame.Viewer().setPlainText(QStringLiteral("first line\nsecond line"));
  EXPECT_EQ(Holders->ViewSelection(&Frame.Pane()), nullptr) << "nothing selected";
  QTextCursor C = Frame.Viewer().textCursor();
  C.setPosition(6);
  C.setPosition(17, QTextCursor::KeepAnchor);
  Frame.Viewer().setTextCursor(C);
  TMsgTextSelection *S = Holders->ViewSelection(&Frame.Pane());
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->GetTextW(), u"line\r\nsecond");
  EXPECT_EQ(S->GetSelection().X, 6);
  EXPECT_EQ(S->GetSelection().Y, 17);
  EXPECT_EQ(S->UseCount(), 1);
  S->DecUse();  // the last use frees it
  int Other = 0;
  EXPECT_EQ(Holders->ViewSelection(&Other), nullptr) << "not a pane";
}

// Below the preferences' width the list shows one summary column, and the
// columns it had come back when it is widened again.
TEST_F(MessageListFrameTest, ANarrowListShowsTheSummaryViewAndAWideOneItsColumns) {
  WorkplaceSettings().AutoSummary = 500;
  WorkplaceSettings().AutoSummaryUnits = 0;
  TMessageListFrame Frame(0);
  TMsgListColumns &Cols = Frame.Columns();
  const std::int32_t Count = Cols.Count();
  Frame.resize(900, 400);
  Frame.show();
  ASSERT_TRUE(PumpUntil([&] { return Frame.XMLV().viewport()->width() > 500; }));
  EXPECT_FALSE(Cols.SingleColumn());
  Frame.resize(400, 400);
  ASSERT_TRUE(PumpUntil([&] { return Cols.SingleColumn(); }));
  EXPECT_EQ(Cols.Count(), 1);
  EXPECT_EQ(Cols.GetIndex(0), TMsgListColumns::kSummaryColumn);
  Frame.resize(900, 400);
  ASSERT_TRUE(PumpUntil([&] { return !Cols.SingleColumn(); }));
  EXPECT_EQ(Cols.Count(), Count);
  ResetWorkplaceSettings();
}

// The row contrast and the expansion limit follow the preferences, at the
// start and with each update notice.
TEST_F(MessageListFrameTest, RowContrastAndExpansionLimitFollowThePreferences) {
  WorkplaceSettings().MsgRowContrast = 12;
  WorkplaceSettings().AutoColumnLimit = 3;
  TMessageListFrame Frame(0);
  EXPECT_EQ(Frame.XMLV().Core().RowContrast, 12);
  EXPECT_EQ(Frame.XMLV().Core().MaxAutoLevel(), 3);
  WorkplaceSettings().MsgRowContrast = 30;
  WorkplaceSettings().AutoColumnLimit = -3;
  UpdateAllMessageListFrames({fuiRowContrast, fuiMaxExpandLevel});
  EXPECT_EQ(Frame.XMLV().Core().RowContrast, 30);
  EXPECT_EQ(Frame.XMLV().Core().MaxAutoLevel(), std::numeric_limits<int>::max());
  ResetWorkplaceSettings();
}

}  // namespace
