#pragma once
// The holder of a disk folder (a directory of message files, or one message
// file, shown without a base): every refresh reads the files again on a
// task thread and replaces the whole list.

#include <cstdint>
#include <memory>

#include "foundation/hash_tables.h"
#include "msglist/holders/folder_holders.h"

class TLocalDiskFolder;

// Class 13. Its data is a TLocalDiskFolder (kept) or a TDiskListFolderCreator
// (the folder it makes is the holder's, freed with it).
class TDiskMsgListHolder : public TSMLHolder {
public:
  static constexpr std::int32_t kClassID = 13;
  ~TDiskMsgListHolder() override;
  std::int32_t ClassID() const override { return kClassID; }
  // Nil data raises Exception "This type of holder requires a non-NIL data on creation".
  void SetData(TObject *AData) override;
  bool ItsMe(TObject *AData, bool ViewDeleted) override;
  std::int32_t HasMessage(TMailFolder *AFolder, std::int32_t AMsgIndex, std::uint32_t ABaseUID,
                          const std::string &AMsgID) override;
  TMailFolder *AssociatedFolder() override;
  TViewMode *GetDefaultViewMode(std::int32_t AViewTag) override;
  void SetDefaultViewMode(std::int32_t AViewTag, std::int32_t ViewModeIndex) override;
  void InvalidateFolder(TMailFolder *AFolder) override;
  bool ListValid() override { return Scanned; }
  // Disk folders are not changed by broadcasts.
  void ProcessChange(TMsgListChanger &) override {}
  void Refresh(THolderRefreshType RefreshType, bool WaitForCompletion) override;
  void TaskDone(TMsgListHolderTask *ATask) override;

  TLocalDiskFolder *fFolder = nullptr;
  bool OwnFolder = false;
  bool Scanned = false;
};

// Lists the folder's files and reads the header of each (task thread).
class TDiskMsgListHolderTask : public TMsgListHolderTask {
public:
  TDiskMsgListHolderTask(TMsgListHolder *AOwner, TLocalDiskFolder *AFolder) : TMsgListHolderTask(AOwner), Folder(AFolder) {}
  ~TDiskMsgListHolderTask() override;
  const char *ClassName() const override { return "TDiskMsgListHolderTask"; }
  void MainAction() override;

  TLocalDiskFolder *Folder;
  T64HashTable Msgs;  // by 64-bit key, one use each
};
