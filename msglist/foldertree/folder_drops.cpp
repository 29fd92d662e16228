/*
 * Decides whether a drag over a tree row or a set's tab is accepted, and where dropped messages or
 * files go. Apart from adding an object to a favourite set it changes nothing; moving and sending
 * are left to the caller. The message and tab drops run the drag's own test again, so both give
 * the same answer for the same input. Targets are told apart by dynamic_cast, so null takes the
 * refusing or default branch.
 */
#include "msglist/foldertree/folder_drops.h"

#include <algorithm>

#include "config/store_files.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msglist/foldertree/folder_sets.h"

void TDragOverTester::Test(TMailMessage *M, bool &Stop) {
  // Null entries are skipped. A message without a folder counts as lying elsewhere, because
  // CanDropMessages only builds the tester with a non-null F.
  if (!M || M->Folder == F) return;
  HasDraggableMessages = true;
  Stop = true;
}

bool CanDropTreeRow(TFldTabHandler *ActiveSet, TXTVNodes &T, std::int32_t DragItem, std::int32_t TargetItem,
                    bool DropIn) {
  if (!ActiveSet || DragItem <= 0 || TargetItem <= 0 || DragItem == TargetItem || !ActiveSet->CanDrag() ||
      !ActiveSet->CanDrop(T, DragItem, TargetItem, DropIn))
    return false;
  if (!IsStoreEncrypted()) return true;
  auto *drag = dynamic_cast<TFolderTreeItem *>(T.GetData(DragItem));
  auto *target = dynamic_cast<TFolderTreeItem *>(T.GetData(TargetItem));
  TMailFolder *F = drag ? drag->AssociatedFolder() : nullptr;
  // The extra rule of the encrypted store concerns only a folder over an account row; for other
  // pairs the set's answer stands.
  if (!F || !target || !dynamic_cast<TUser *>(target->DataObject())) return true;
  TUser *root = RootUser();
  const bool rootEntry = !DropIn && root && root->XList &&
                         std::find(root->XList->begin(), root->XList->end(), static_cast<TObject *>(F)) !=
                             root->XList->end();
  return rootEntry;
}

bool DtagOverTest(TMailFolder *F) { return F && !F->IsVirtual() && !F->IsChat(); }
bool DropMsgDoItSelf(TMailFolder *) { return false; }

bool CanDropMessages(TObject *Target, const std::vector<TMailMessage *> &Selection) {
  auto *F = dynamic_cast<TMailFolder *>(Target);
  if (!F || !DtagOverTest(F)) return false;
  TDragOverTester t(F);
  bool stop = false;
  for (TMailMessage *M : Selection) {
    t.Test(M, stop);
    if (stop) break;
  }
  return t.HasDraggableMessages;
}

TMailFolder *MessageDropDestination(TObject *Target, const std::vector<TMailMessage *> &Selection) {
  auto *F = dynamic_cast<TMailFolder *>(Target);
  // The drop repeats the drag's test: the drag may have ended elsewhere than its last answer.
  if (!F || DropMsgDoItSelf(F) || !CanDropMessages(F, Selection)) return nullptr;
  if (F->IsVirtual() && !F->IsChat()) return nullptr;
  return F;
}

TFileDropDestination FileDropDestination(TFolderTreeItem *Row, TMailFolder *CurrentFolder, TUser *CurrentAccount) {
  TFileDropDestination d;
  TObject *O = Row ? Row->DataObject() : nullptr;
  if (auto *F = dynamic_cast<TMailFolder *>(O)) {
    d.Folder = F;
  } else if (auto *U = dynamic_cast<TUser *>(O)) {
    // Account is set here too, so an account without an Inbox still receives the files, with a
    // null Folder.
    d.Folder = U->Inbox;
    d.Account = U;
  } else {
    d.Folder = CurrentFolder;
    if (auto *A = dynamic_cast<TFldTreeAddrHistoryItem *>(Row)) d.To = A->ToAddr;
  }
  // The folder's own account wins over CurrentAccount, which may belong to another selection.
  if (!d.Account) d.Account = d.Folder && d.Folder->User ? d.Folder->User : CurrentAccount;
  return d;
}

std::function<void(const std::vector<std::u16string> &, TUser *, const std::u16string &, TMailFolder *)> &
FolderTreeSendFileList() {
  static std::function<void(const std::vector<std::u16string> &, TUser *, const std::u16string &, TMailFolder *)> f;
  return f;
}

bool CanDropOnFolderTab(TFldTabHandler *Tab, TFolderTreeItem *Row) {
  auto *set = dynamic_cast<TFavouriteFolderHandler *>(Tab);
  return set && Row && set->AcceptObject(Row->DataObject());
}

bool DropOnFolderTab(TFldTabHandler *Tab, TFolderTreeItem *Row) {
  if (!CanDropOnFolderTab(Tab, Row)) return false;
  // The static_cast relies on the dynamic_cast that CanDropOnFolderTab has just passed.
  static_cast<TFavouriteFolderHandler *>(Tab)->AddFolder(Row->DataObject());
  return true;
}
