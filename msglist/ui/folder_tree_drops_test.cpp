// Drops on the folder tree as the running program gets them: the message
// list's own drag data dropped on a folder row moves the selected messages
// in the real bases (refused over the folder they all come from), and a row
// of the tree dropped next to a sibling reorders the folders.

#include "msglist/ui/folder_tree_drops.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QHBoxLayout>

#include "filters/msgactions/std_msg_actions.h"
#include "widgets/drag_drop.h"
#include "widgets/ui/drag_drop_qt.h"
#include "widgets/ui/vista_tab_set.h"
#include "model/account.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "widgets/treeview/xtview_file_target.h"
#include "msglist/foldertree/folder_drops.h"
#include "msglist/list/xt_messages.h"
#include "msglist/model/ml_drag_drop.h"
#include "msglist/pane/msglist_actions.h"
#include "msglist/ui/folders_frame.h"
#include "msglist/ui/folders_frame_test_support.h"
#include "msglist/ui/message_list_frame.h"
#include "platform/utf.h"

namespace {

class TDropWindow : public QWidget {
public:
  TDropWindow() : Folders(new TFoldersFrame(this)), List(new TMessageListFrame(0, this)) {
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(Folders);
    layout->addWidget(List, 1);
  }
  TFoldersFrame *Folders;
  TMessageListFrame *List;
};

class FolderTreeDropsTest : public FolderTreeHoldersTest {
protected:
  void SetUp() override {
    FolderTreeHoldersTest::SetUp();
    // The list pane's actions run at once, as the task executor would run them.
    MsgListActionRunner() = [](TMsgListPane &, TMsgActionVector A) {
      for (auto &X : A) X->MainAction();
    };
    // Moved messages are marked deleted in their old folder.
    FolderDeleteMode() = [](TMailFolder *, bool, TMailFolder *&) { return 1; };
  }
  void TearDown() override {
    FolderDeleteMode() = fDeleteMode;
    MsgListActionRunner() = nullptr;
    FolderTreeHoldersTest::TearDown();
  }
  std::function<std::int32_t(TMailFolder *, bool, TMailFolder *&)> fDeleteMode = FolderDeleteMode();
  // The middle of the row that shows O.
  TDragPoint PointOf(TDropWindow &W, TObject *O) {
    TXTreeView &T = W.Folders->xtFolders();
    const std::int32_t node = W.Folders->FindData(O);
    const TRect band = T.Core().RowBand(T.Nodes().VisibleIndex(node) - T.Core().TopRow());
    return TDragPoint{band.Left + 30, (band.Top + band.Bottom) / 2};
  }
  // One drag of Data over the tree to the row of O: the effect the tree
  // answers, and with Drop the drop there.
  std::uint32_t DragTo(TDropWindow &W, IDragData &Data, TObject *O, bool Drop) {
    TXTViewFileTarget *target = W.Folders->xtFolders().FileTarget();
    const TDragPoint p = PointOf(W, O);
    std::uint32_t effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    target->DragEnter(&Data, 0, p, effect);
    const std::uint32_t answer = effect;
    if (Drop && answer != DROPEFFECT_NONE) {
      effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
      target->Drop(&Data, 0, p, effect);
    } else {
      target->DragLeave();
    }
    return answer;
  }
};

TEST_F(FolderTreeDropsTest, MessagesDraggedFromTheListOntoAFolderRowMoveInTheBase) {
  LoadControlGlyphs();
  TUser *Work = OpenAccount(u"Work");
  TMailFolder *Inbox = NewTreeFolder(Work, u"Inbox");
  TMailFolder *Lists = NewTreeFolder(Work, u"Lists");
  Fill(Inbox, {1, 2, 3});
  const std::vector<std::string> moved = Payloads(Inbox);
  TDropWindow W;
  std::u16string form = u"DropForm";
  W.Folders->Setup(form);
  W.resize(800, 360);
  W.show();
  W.Folders->SetSelectedObject(Inbox);  // the account's rows open
  TXTMessages &M = W.List->Pane().Messages();
  W.List->Pane().SetCurFolder(Inbox);
  ASSERT_TRUE(PumpUntil([&] { return M.MessagesTotal() == 3; }));
  M.SelectAll();
  ASSERT_EQ(M.GetSelectedMessages().size(), 3u);

  // The list's own drag data, as its drags carry it.
  TXTMsgListDropSource drag;
  drag.SetDataComponent(&M);
  // Not onto the folder they all come from, nor onto the account's row.
  EXPECT_EQ(DragTo(W, drag, Inbox, false), DROPEFFECT_NONE);
  EXPECT_EQ(DragTo(W, drag, Work, false), DROPEFFECT_NONE);
  // A plain drop on another folder moves them.
  EXPECT_EQ(DragTo(W, drag, Lists, true), DROPEFFECT_MOVE);
  EXPECT_EQ(Payloads(Lists), moved);
  EXPECT_TRUE(PumpUntil([&] { return Payloads(Inbox).empty(); }));
}

TEST_F(FolderTreeDropsTest, ARowOfTheTreeDroppedNextToASiblingReordersTheFolders) {
  LoadControlGlyphs();
  TUser *Work = OpenAccount(u"Work");
  TMailFolder *Inbox = NewTreeFolder(Work, u"Inbox");
  TMailFolder *Lists = NewTreeFolder(Work, u"Lists");
  TDropWindow W;
  std::u16string form = u"DropForm";
  W.Folders->Setup(form);
  W.resize(800, 360);
  W.show();
  W.Folders->SetSelectedObject(Lists);
  TDropSource drag;
  drag.SetDataComponent(&W.Folders->xtFolders().DragComponent());
  const int at = Work->Folders->FindSubfolder(Lists);
  ASSERT_EQ(Work->Folders->FindSubfolder(Inbox), at - 1);
  EXPECT_NE(DragTo(W, drag, Inbox, true), DROPEFFECT_NONE);
  EXPECT_EQ(Work->Folders->FindSubfolder(Lists), at - 1);
  EXPECT_EQ(Work->Folders->FindSubfolder(Inbox), at);
  // The refilled tree's focus is on the moved folder.
  TXTVNodes &N = W.Folders->Pane().Nodes();
  ASSERT_GT(N.SelectedItem(), 0);
  EXPECT_EQ(static_cast<TFolderTreeItem *>(N.GetData(N.SelectedItem()))->DataObject(), Lists);
}

TEST_F(FolderTreeDropsTest, FilesDroppedOnAnAccountRowStartAMessageInItsInbox) {
  LoadControlGlyphs();
  TUser *Work = OpenAccount(u"Work");
  TMailFolder *Inbox = NewTreeFolder(Work, u"Inbox");
  Work->Inbox = Inbox;
  TDropWindow W;
  std::u16string form = u"DropForm";
  W.Folders->Setup(form);
  W.resize(800, 360);
  W.show();
  W.Folders->Pane().OnFilesDragOver = [](TFolderTreePane *, bool FromOwnList) { return !FromOwnList; };
  struct TSent {
    std::vector<std::u16string> Files;
    TUser *U;
    std::u16string To;
    TMailFolder *F;
  };
  std::vector<TSent> sent;
  FolderTreeSendFileList() = [&sent](const std::vector<std::u16string> &Files, TUser *U, const std::u16string &To,
                                     TMailFolder *F) { sent.push_back({Files, U, To, F}); };
  TDropFileSource files;
  files.files = {Utf8ToUtf16(fDir + "report.pdf")};
  EXPECT_EQ(DragTo(W, files, Work, true), DROPEFFECT_COPY);
  FolderTreeSendFileList() = nullptr;
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Files, files.files);
  EXPECT_EQ(sent[0].U, Work);
  EXPECT_EQ(sent[0].F, Inbox);
  EXPECT_EQ(sent[0].To, u"");
}

TEST_F(FolderTreeDropsTest, AFolderRowDroppedOnAFavouriteTabJoinsThatSetOnce) {
  LoadControlGlyphs();
  TUser *Work = OpenAccount(u"Work");
  TMailFolder *Lists = NewTreeFolder(Work, u"Lists");
  TDropWindow W;
  std::u16string form = u"DropForm";
  W.Folders->Setup(form);
  W.resize(800, 360);
  W.show();
  TFolderTreePane &P = W.Folders->Pane();
  TFldTabHandler *all = P.ActiveTab();
  // The frame's own dialog would ask for the new set's name: keep the default.
  P.NewFavouriteSetDialog = [](TFolderTreePane *, TFavouriteFolderHandler &, std::u16string &) { return true; };
  P.NewFavouriteSet();
  auto *fav = dynamic_cast<TFavouriteFolderHandler *>(P.ActiveTab());
  ASSERT_NE(fav, nullptr);
  const int favTab = P.Sets()->VisibleIndexOf(fav);
  P.SetActiveTab(all);
  W.Folders->SetSelectedObject(Lists);
  ASSERT_EQ(W.Folders->SelectedObject(), Lists);
  TMxVistaTabSet &strip = W.Folders->FolderTabs();
  strip.Core().Width = strip.width();
  strip.Core().UpdateLayout();
  ASSERT_LT(favTab, static_cast<int>(strip.Core().Tabs.size()));
  TMxPoint c{0, 0};
  for (const TMxPoint &p : strip.Core().Tabs[static_cast<std::size_t>(favTab)].Polygon) {
    c.X += p.X / 4;
    c.Y += p.Y / 4;
  }
  ASSERT_EQ(strip.Core().TabAtPoint(c), favTab);

  TDropSource drag;
  drag.SetDataComponent(&W.Folders->xtFolders().DragComponent());
  TSourceMimeData mime(&drag);
  auto over = [&] {
    // Qt sends the moves and the drop to the widget that took the drag's entry.
    QDragEnterEvent e(QPoint(c.X, c.Y), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&strip, &e);
    return e.isAccepted();
  };
  EXPECT_TRUE(over());
  EXPECT_EQ(strip.Core().HotTab(), favTab);
  QDropEvent drop(QPointF(c.X, c.Y), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&strip, &drop);
  EXPECT_EQ(fav->FolderEntries(), std::vector<TMailFolder *>{Lists});
  EXPECT_FALSE(over());  // already in the set
  EXPECT_EQ(strip.Core().HotTab(), -1);
  mime.Detach();
}

}  // namespace
