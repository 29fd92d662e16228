#pragma once
// The holder of a fixed list of messages handed over by another component (a
// window of chosen messages): it holds what it was given, follows removals
// and flag changes of those messages, and never gains messages.

#include <cstdint>
#include <functional>
#include <memory>

#include "msglist/holders/folder_holders.h"

class TMailMessageAction;

// A message action that did not finish at once, handed to the main thread to
// be finished there, with what it still writes into: Cleanup runs once the
// action is freed.
class TPendingMsgAction : public TSmallTask {
public:
  TPendingMsgAction(std::unique_ptr<TMailMessageAction> A, std::function<void()> ACleanup);
  ~TPendingMsgAction() override;
  const char *ClassName() const override { return "TPendingMsgAction"; }
  bool Terminated() override;

private:
  std::unique_ptr<TMailMessageAction> fAction;
  std::function<void()> fCleanup;
};

// A fixed list (class 9). Every request makes a new holder (the base ItsMe).
class TSimpleListMsgHolder : public TSMLHolder {
public:
  static constexpr std::int32_t kClassID = 9;
  std::int32_t ClassID() const override { return kClassID; }
  // AData: a TList or T64HashTable of messages, held as counted copies;
  // with a list given (even an empty one) the holder has its list.
  void SetData(TObject *AData) override;
  bool ListValid() override { return true; }
  bool IsFolderViewed(TMailFolder *AFolder) override;
  // Checks the held messages of AFolder against the folder (without waiting).
  void InvalidateFolder(TMailFolder *AFolder) override;
  // Checks the held messages of every folder.
  void Refresh(THolderRefreshType RefreshType, bool WaitForCompletion) override;
  // A checker's changed messages go to the viewers as changed, its deleted ones as deleted.
  void TaskDone(TMsgListHolderTask *ATask) override;
  // Removals and flag changes of held messages; other changes are ignored.
  void ProcessChange(TMsgListChanger &C) override;

private:
  void Check(TFolderHashTable &T, bool WaitForCompletion);
};

// Checks messages of a fixed list against their folder through the folder's
// "refresh.list" action (value 403 the folder, 436 the messages by base UID;
// it leaves the changed messages in 437 and the deleted ones in 438, tables
// handed over with one use per entry). Without such an action it finds nothing.
class TSimpleMsgListUpdateChecker : public TMsgListHolderTask {
public:
  TSimpleMsgListUpdateChecker(TMsgListHolder *AOwner, TMailFolder *AFolder, const TMsgList &AMsgs);
  ~TSimpleMsgListUpdateChecker() override;
  const char *ClassName() const override { return "TSimpleMsgListUpdateChecker"; }
  void MainAction() override;

  TMailFolder *Folder;
  std::unique_ptr<THashTable> Msgs;  // by base UID, one use each
  std::unique_ptr<T64HashTable> Updated, Deleted;
};
