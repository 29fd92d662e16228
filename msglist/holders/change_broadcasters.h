#pragma once
// The changers that announce additions and cleared folders to the message
// lists: a list of messages of one folder (which merges further additions to
// that folder, up to 30 messages), one stored message read only when a holder
// asks for it, and a folder emptied. They travel through
// MLHolders.BroadcastChange (msglist/holders/holder_registry.h).

#include <cstdint>
#include <mutex>

#include "msglist/holders/msglist_holder.h"

// Additions of messages of one folder (the folder of the first message);
// each entry holds one use.
class TMessageAddBroadcaster : public TMsgListChanger {
public:
  static std::unique_ptr<TMessageAddBroadcaster> CreateFromList(const TMsgList &L);
  static std::unique_ptr<TMessageAddBroadcaster> CreateFromMsg(TMailMessage *M);
  ~TMessageAddBroadcaster() override;

  TMLChangeAction ChangeAction() override { return mlaAdd; }
  std::int32_t FolderCount() override { return 1; }
  TMailFolder *GetFolder(std::int32_t) override { return fFolder; }
  std::int32_t FolderMessageCount(TMailFolder *AFolder) override;
  std::int32_t FolderMessage(TMailFolder *AFolder, std::int32_t AIndex) override;
  TMsgList *GetFolderMessageList(bool UseRefCount, TMailFolder *AFolder, TMsgList *AList, void *AFilter) override;
  // Takes B's messages when B adds to this folder only and this holds fewer than 30.
  bool Assign(TMsgListChanger *B) override;
  void Clear() override;

  TMailFolder *fFolder = nullptr;
  TMsgList fMsgs;

private:
  TMessageAddBroadcaster() = default;
};

// The addition of one stored message, read from its folder's base on first need.
class TSingleMsgAddBroadcaster : public TMsgListChanger {
public:
  TSingleMsgAddBroadcaster(TMailFolder *AFolder, std::int32_t AIdx, std::uint32_t AUID, bool AIsIncoming)
      : IsIncoming(AIsIncoming), fFolder(AFolder), fIdx(AIdx), fUID(AUID) {}
  ~TSingleMsgAddBroadcaster() override;

  TMLChangeAction ChangeAction() override { return mlaAdd; }
  TMailFolder *GetFolder(std::int32_t) override { return fFolder; }
  std::int32_t FolderMessageCount(TMailFolder *AFolder) override { return AFolder == fFolder ? 1 : 0; }
  std::int32_t FolderMessage(TMailFolder *AFolder, std::int32_t AIndex) override {
    return AFolder == fFolder && AIndex == 0 ? fIdx : -1;
  }
  TMsgList *GetFolderMessageList(bool UseRefCount, TMailFolder *AFolder, TMsgList *AList, void *AFilter) override;

  const bool IsIncoming;

private:
  TMailMessage *Message();
  TMailFolder *fFolder;
  std::int32_t fIdx;
  std::uint32_t fUID;
  TMailMessage *fMsg = nullptr;
  bool fRead = false;
  std::mutex fReadLock;
};

// A folder emptied: its lists are replaced with nothing.
class TMsgListClearBroadcaster : public TMsgListChanger {
public:
  explicit TMsgListClearBroadcaster(TMailFolder *AFolder) : fFolder(AFolder) {}
  TMLChangeAction ChangeAction() override { return mlaEntireFolder; }
  TMailFolder *GetFolder(std::int32_t) override { return fFolder; }
  // An empty list for the folder: the holders empty theirs.
  TMsgList *GetFolderMessageList(bool UseRefCount, TMailFolder *AFolder, TMsgList *AList, void *AFilter) override;

private:
  TMailFolder *fFolder;
};
