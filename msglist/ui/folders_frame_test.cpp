// The folder tree pane as a widget beside the message list pane, bound as the
// main window binds them: focusing a folder in the tree lists its messages,
// focusing an account empties the list. PELLAM_WRITE_REFERENCE keeps the
// grab of both panes in testdata/screenshots/.

#include "msglist/ui/folders_frame.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>

#include <cstdlib>

#include "widgets/ui/vista_tab_set.h"
#include "model/account.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/list/xt_messages.h"
#include "msglist/ui/folders_frame_test_support.h"
#include "msglist/ui/message_list_frame.h"
#include "foundation/program_resources.h"
#include "platform/utf.h"
#include "uidef/glyphs/glyph_manager.h"

namespace {

class FoldersFrameTest : public FolderTreeHoldersTest {
protected:
  TUser *Account(const std::u16string &Name) { return OpenAccount(Name); }
};

// The two panes side by side, the tree's focus handed to the list as the main window does.
class TTestWindow : public QWidget {
public:
  TTestWindow() : Folders(new TFoldersFrame(this)), List(new TMessageListFrame(0, this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Folders);
    layout->addWidget(List, 1);
    Folders->OnTreeFocus() = [this](TFolderTreePane *, TFolderTreeItem *Item, bool) {
      TObject *O = Item ? Item->DataObject() : nullptr;
      if (auto *F = dynamic_cast<TMailFolder *>(O))
        List->Pane().SetCurFolder(F);
      else
        List->Pane().SetCurUser(dynamic_cast<TUser *>(O));
    };
  }
  TFoldersFrame *Folders;
  TMessageListFrame *List;
};

TEST_F(FoldersFrameTest, FocusingAFolderListsItsMessagesAndAnAccountClearsTheList) {
  // The program's own glyphs, so the rows show the folder icons the running program draws.
  CheckResources();
  struct Release {
    ~Release() { FreeGlyphResources(); }
  } release;
  LoadControlGlyphs();
  if (FindProgramResource(u"PELLAMSKIN_XML")) {
    const TFolderGlyphIndexes &glyphs = LoadFolderGlyphIndexes();
    EXPECT_EQ(glyphs.Width, 16);
    EXPECT_GE(glyphs.IndexOf(u"FolderClosed"), 0);
    EXPECT_GE(glyphs.IndexOf(u"ovrInboxSign"), 0);
  }
  TUser *Work = Account(u"Work");
  TMailFolder *Inbox = NewTreeFolder(Work, u"Inbox");
  TMailFolder *Lists = NewTreeFolder(Work, u"Lists");
  Fill(Inbox, {1, 2, 3, 4});
  Fill(Lists, {5, 6});
  Inbox->SetTotal(4);
  Inbox->SetUnread(2);
  Lists->SetTotal(2);
  TTestWindow W;
  TXTMessages &M = W.List->Pane().Messages();
  M.SetAutoViewMode(false);
  M.SetThreading(0);
  std::u16string form = u"TestForm";
  W.Folders->Setup(form);
  W.resize(800, 360);
  W.show();
  // The all-folders tab is active and the tree shows the account with its folders.
  ASSERT_NE(W.Folders->Pane().ActiveTab(), nullptr);
  EXPECT_EQ(W.Folders->Pane().ActiveTab()->Tag(), 6);
  EXPECT_GE(W.Folders->FolderTabs().Core().Tabs.size(), 1u);
  EXPECT_GT(W.Folders->FindData(Work), 0);
  ASSERT_GT(W.Folders->FindData(Inbox), 0);

  W.Folders->SetSelectedItemPath(Inbox->FullUserNameSearchable());
  EXPECT_EQ(W.Folders->CurrentFolder(), Inbox);
  ASSERT_TRUE(PumpUntil([&] { return W.List->Pane().CurFolder() == Inbox && M.MessagesTotal() == 4; }));
  EXPECT_EQ(W.Folders->SelectedItemPath(), Inbox->FullUserNameSearchable());

  // Clicking another folder's row moves the list too.
  W.Folders->SetSelectedObject(Lists);
  ASSERT_TRUE(PumpUntil([&] { return W.List->Pane().CurFolder() == Lists && M.MessagesTotal() == 2; }));

  W.Folders->SetSelectedItemPath(u"\\\\Work");
  EXPECT_EQ(W.Folders->SelectedObject(), Work);
  ASSERT_TRUE(PumpUntil([&] { return W.List->Pane().CurFolder() == nullptr && M.MessagesTotal() == 0; }));
  EXPECT_EQ(W.List->Pane().CurUser(), Work);

  W.Folders->SetSelectedObject(Inbox);
  ASSERT_TRUE(PumpUntil([&] { return M.MessagesTotal() == 4; }));
  const QImage Shot = W.grab().toImage();
  EXPECT_FALSE(Shot.isNull());
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/folder_tree_and_list.png"), "PNG");
}

}  // namespace
