#pragma once
// What the folder tree accepts besides its own rows (whose rules are the
// rows' CanDropInto and the sets' CanDrop): messages dragged from a message
// list, files from outside, and a row of the tree dropped on a favourite
// set's tab. Qt-free; the tree's drag events (msglist/ui/) ask these.

#include <functional>
#include <string>
#include <vector>

#include "msglist/foldertree/folder_tree_rows.h"

class TFldTabHandler;
class TMailFolder;
class TMailMessage;
class TUser;

// Walks dragged messages and stops at the first one that lies in a folder
// other than F: then HasDraggableMessages is true.
class TDragOverTester : public TObject {
public:
  explicit TDragOverTester(TMailFolder *AF) : F(AF) {}
  void Test(TMailMessage *M, bool &Stop);
  TMailFolder *F;
  bool HasDraggableMessages = false;
};

// A row of the tree dragged over another one: the active set may drag and
// drop it there. With the encrypted store a folder never goes onto an
// account row, only a top-level folder of the root account's display list
// may be reordered next to one (nothing else would move).
bool CanDropTreeRow(TFldTabHandler *ActiveSet, TXTVNodes &T, std::int32_t DragItem, std::int32_t TargetItem,
                    bool DropIn);

// Whether the folder takes dragged messages at all: not a virtual or chat folder.
bool DtagOverTest(TMailFolder *F);
// Whether the folder handles a drop of messages itself (no local folder does).
bool DropMsgDoItSelf(TMailFolder *F);

// Messages dragged over the row object Target (a folder; anything else
// refuses): the folder takes messages and at least one of them lies in
// another folder.
bool CanDropMessages(TObject *Target, const std::vector<TMailMessage *> &Selection);
// The drop of messages on Target: the folder to copy them to, nullptr when
// the drop does nothing (refused as the drag over it is, a folder that
// handles it itself, a virtual folder that is no chat folder). A plain drop moves
// (DeleteAfter), one with Ctrl copies.
TMailFolder *MessageDropDestination(TObject *Target, const std::vector<TMailMessage *> &Selection);
inline bool MessageDropMoves(bool CtrlDown) { return !CtrlDown; }

// A row of an address-history entry: files dropped on it start a message to
// its address. Stands in for the address history's own rows.
class TFldTreeAddrHistoryItem : public TFolderTreeItem {
public:
  TFldTreeAddrHistoryItem(TXTVNodes *ANodes, const std::u16string &AAddr) : TFolderTreeItem(ANodes), ToAddr(AAddr) {}
  const char *ClassName() const override { return "TFldTreeAddrHistoryItem"; }
  TObject *DataObject() override { return this; }
  std::u16string GetName() override { return ToAddr; }
  std::u16string ToAddr;
};

// Where dropped files go: the row's folder; an account row's Inbox; for an
// address-history row or no row the current folder of the main window's
// list, with the entry's address as the recipient. The account is the
// folder's, or CurrentAccount without a folder.
struct TFileDropDestination {
  TUser *Account = nullptr;
  TMailFolder *Folder = nullptr;
  std::u16string To;
};
TFileDropDestination FileDropDestination(TFolderTreeItem *Row, TMailFolder *CurrentFolder, TUser *CurrentAccount);
// The main window's SendFileList (files, account, recipients, folder),
// filled by the main window; empty: the pane's OnFilesDropped takes the drop.
std::function<void(const std::vector<std::u16string> &Files, TUser *U, const std::u16string &To, TMailFolder *F)> &
FolderTreeSendFileList();

// A row of the tree dropped on a tab of the strip: the tab's set is a
// favourite set that does not hold the row's object yet.
bool CanDropOnFolderTab(TFldTabHandler *Tab, TFolderTreeItem *Row);
// Adds the row's object to the tab's set; false when refused.
bool DropOnFolderTab(TFldTabHandler *Tab, TFolderTreeItem *Row);
