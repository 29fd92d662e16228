#pragma once
// The message base's side of the model's folder store (model/folder_store.h):
// TUnixFolderBase reads a folder's TUnixMsgBase for the content loader and
// the message-base wrappers; TUnixFolderStore makes them and runs folder
// actions. InstallUnixFolderStore registers the store (at start-up).

#include <cstdint>
#include <memory>

#include "model/folder_store.h"
#include "model/msgbase_wrappers.h"
#include "msgbase/unix_msg_base.h"

// True when the base flags of an entry meet every condition of a fast-search flag set.
bool FastFlagsMatch(std::uint32_t BaseFlags, std::int32_t FastFlags);

class TUnixFolderBase : public TFolderBase {
public:
  explicit TUnixFolderBase(TMailFolder *Folder) : fMB(std::make_unique<TUnixMsgBase>(Folder)) {}
  explicit TUnixFolderBase(std::unique_ptr<TUnixMsgBase> MB) : fMB(std::move(MB)) {}
  TMailFolder *Folder() override { return fMB->fFolder; }
  std::u16string FileName() override { return fMB->FFileName; }
  bool BeginRead() override { return fMB->BeginRead(); }
  void EndRead() override { fMB->EndRead(); }
  bool BeginWrite() override { return fMB->BeginWrite(); }
  void EndWrite() override { fMB->EndWrite(); }
  bool ReadMessage(std::int32_t Idx, TStoredMessageRead &Out) override;
  void ScanMessagesEx(std::int32_t &Total, std::int32_t &Deleted, std::int32_t &Parked,
                      std::int32_t &Unread) override {
    fMB->ScanMessagesEx(Total, Deleted, Parked, Unread);
  }
  void GetMsgHeaders(std::vector<TMailMessage *> &List) override;
  void ScanMessageArea(std::vector<TMailMessage *> &List, std::int32_t FastFlags) override;
  void GetFilteredMsgHeaders(const std::function<bool(TMailMessage *M, bool &Stop)> &Accept) override;
  void GetMsgHeadersInMode(std::int32_t DeletedMode,
                           const std::function<bool(TMailMessage *M, bool &Stop)> &Accept) override;
  void EndReadEx() override { fMB->EndReadEx(); }
  TMailMessage *GetMsgHeader(std::int32_t Index) override { return fMB->GetMsgHeader(Index); }
  std::int32_t FindMsgID(const std::string &MsgID) override { return fMB->FindMsgID(MsgID); }
  std::int32_t FindBaseUID(std::uint32_t BaseUID) override { return fMB->FindBaseUID(BaseUID); }
  // TUnixMsgBase::Commit, in a read session of its own when none is open.
  bool Commit() override;
  TUnixMsgBase &Base() { return *fMB; }

private:
  std::unique_ptr<TUnixMsgBase> fMB;
};

class TUnixFolderStore : public TFolderStore {
public:
  std::unique_ptr<TFolderBase> CreateBase(TMailFolder *Folder) override;
  // Through the folder actions of this subsystem (msgbase/folder_actions.h).
  void RunFolderAction(const std::string &Keyword, const std::vector<TMailFolder *> &Folders) override;
  // Through the whole-folder operations of msgbase/folder_helpers.h.
  std::int32_t EmptyFolder(TMailFolder *Folder) override;
  std::int32_t PurgeFolder(TMailFolder *Folder) override;
  std::int32_t KillFolderDupes(TMailFolder *Folder, void (*MB)(void *, TMailMessage *), void *Data) override;
  std::int32_t MarkFolderAllRead(TMailFolder *Folder) override;
  std::int32_t CompressFolder(TMailFolder *Folder) override;
  bool WithBaseFilesLocked(const std::u16string &BaseName, const std::function<bool()> &Fn) override;
  std::vector<std::u16string> BaseFiles(const std::u16string &BaseName) override;
};

// Registers the process's TUnixFolderStore as the model's folder store.
void InstallUnixFolderStore();
// Takes it out again (when it is the one registered).
void RemoveUnixFolderStore();
