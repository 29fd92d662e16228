/*
 * Shows a disk folder as a message list by reading the files anew on every refresh. Refresh hands
 * a TDiskMsgListHolderTask to the registry; its MainAction collects one header per readable file,
 * and TaskDone swaps the result in and tells the viewers. The task and the holder count their uses
 * separately, so the task can be destroyed as soon as the list is loaded.
 */
#include "msglist/holders/disk_holders.h"

#include "config/config_db.h"
#include "foundation/exceptions.h"
#include "model/folder_classes.h"
#include "model/folder_registry.h"
#include "model/message_record.h"
#include "msgbase/single_file_base.h"
#include "msglist/holders/holder_registry.h"

namespace {

// The view tag of the configuration store that every disk list uses.
constexpr std::int32_t kDiskViewTag = 7;

}  // namespace

TDiskMsgListHolder::~TDiskMsgListHolder() {
  DetachViewers();
  FreeData();
  // The folder goes after FreeData has released the messages that belong to it, and only if
  // SetData had it made here.
  if (OwnFolder && fFolder) {
    fFolder->FreeData();
    delete fFolder;
  }
}

void TDiskMsgListHolder::SetData(TObject *AData) {
  if (!AData) throw Exception(u"This type of holder requires a non-NIL data on creation");
  if (auto *F = dynamic_cast<TLocalDiskFolder *>(AData)) {
    fFolder = F;
    OwnFolder = false;
  } else if (auto *C = dynamic_cast<TDiskListFolderCreator *>(AData)) {
    fFolder = C->MakeFolder().release();
    OwnFolder = fFolder != nullptr;
  } else {
    throw EInvalidCast(u"(TDiskMsgListHolder.SetData) The data is neither a disk folder nor its description");
  }
}

bool TDiskMsgListHolder::ItsMe(TObject *AData, bool) { return AData && AData == fFolder; }

std::int32_t TDiskMsgListHolder::HasMessage(TMailFolder *AFolder, std::int32_t, std::uint32_t, const std::string &) {
  return AFolder && AFolder == fFolder ? 1 : 0;
}

TMailFolder *TDiskMsgListHolder::AssociatedFolder() { return fFolder; }

TViewMode *TDiskMsgListHolder::GetDefaultViewMode(std::int32_t) {
  return TMsgListHolder::GetDefaultViewMode(kDiskViewTag);
}

void TDiskMsgListHolder::SetDefaultViewMode(std::int32_t, std::int32_t ViewModeIndex) {
  if (TConfigDB *DB = GetConfigDB()) DB->SetDefViewMode(kDiskViewTag, ViewModeIndex);
}

void TDiskMsgListHolder::InvalidateFolder(TMailFolder *AFolder) {
  if (AFolder && AFolder == fFolder) Refresh(hrtRoutine, false);
}

void TDiskMsgListHolder::Refresh(THolderRefreshType, bool WaitForCompletion) {
  // Set when the read is asked for, not when it ends, so ListValid answers true while the task
  // still runs.
  Scanned = true;
  if (MLHolders && fFolder) MLHolders->ExecuteTask(std::make_unique<TDiskMsgListHolderTask>(this, fFolder), WaitForCompletion);
}

void TDiskMsgListHolder::TaskDone(TMsgListHolderTask *ATask) {
  // A result read for another folder than the present one is not shown.
  if (auto *T = dynamic_cast<TDiskMsgListHolderTask *>(ATask); T && T->Folder == fFolder) {
    // LoadFromObject adds to the tables without looking for held messages, so the old list must go
    // first or each refresh would double it.
    FreeData();
    TMsgList L;
    for (int i = 0; i < T->Msgs.Count(); ++i) L.push_back(static_cast<TMailMessage *>(T->Msgs.GetItem(i)));
    LoadFromObject(L);
    NotifyRefill();
    fGotListOnce = true;
  }
  TMsgListHolder::TaskDone(ATask);
}

TDiskMsgListHolderTask::~TDiskMsgListHolderTask() {
  for (int i = 0; i < Msgs.Count(); ++i) static_cast<TMailMessage *>(Msgs.GetItem(i))->DecUse();
}

void TDiskMsgListHolderTask::MainAction() {
  if (!Folder) return;
  Folder->RequestSingleFolderRescan();
  const std::vector<std::u16string> files = Folder->FileNames();
  // Message i of the folder is its i-th file.
  for (std::size_t i = 0; i < files.size(); ++i) {
    TSingleFileMsgBase B(files[i], Folder);
    // A file that cannot be opened is skipped but keeps its number: if the second of three fails,
    // the list holds BaseIdx 0 and 2.
    if (!B.BeginRead()) continue;
    if (TMailMessage *M = B.GetMsgHeader(0, Folder)) {
      M->BaseIdx = static_cast<std::int32_t>(i);
      // This use belongs to the task, whose destructor gives it back whether or not TaskDone took
      // the list.
      M->IncUse();
      Msgs.Add(M, FolderMsgKey64(M->BaseIdx, Folder));
    }
    B.EndRead();
  }
  Msgs.Sort();
}
