#include "msglist/foldertree/folder_drops.h"

#include "model/account.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msglist/foldertree/folder_sets.h"

void TDragOverTester::Test(TMailMessage *M, bool &Stop) {
  if (!M || M->Folder == F) return;
  HasDraggableMessages = true;
  Stop = true;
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
  if (!F || DropMsgDoItSelf(F) || Selection.empty()) return nullptr;
  if (F->IsVirtual() && !F->IsChat()) return nullptr;
  return F;
}

TFileDropDestination FileDropDestination(TFolderTreeItem *Row, TMailFolder *CurrentFolder, TUser *CurrentAccount) {
  TFileDropDestination d;
  TObject *O = Row ? Row->DataObject() : nullptr;
  if (auto *F = dynamic_cast<TMailFolder *>(O)) {
    d.Folder = F;
  } else if (auto *U = dynamic_cast<TUser *>(O)) {
    d.Folder = U->Inbox;
    d.Account = U;
  } else {
    d.Folder = CurrentFolder;
    if (auto *A = dynamic_cast<TFldTreeAddrHistoryItem *>(Row)) d.To = A->ToAddr;
  }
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
  static_cast<TFavouriteFolderHandler *>(Tab)->AddFolder(Row->DataObject());
  return true;
}
