#pragma once
// The changers the message actions hand to the message lists after they
// changed a folder's base: flags announced before a write, the flag, priority,
// colour, charset, memo, tag and size changes of a multi-message action, and
// the source and destination sides of a copy or move. Each answers the
// questions of the model's changer base for its folder's messages.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "filters/msgactions/message_actions.h"
#include "model/msglist_changers.h"

class TMsgCopyAction;

// Announces a flag change before it is written, so lists show it at once.
class TMsgListFlagPreChanger : public TMsgListChanger {
public:
  struct TMsgUIDrec {
    std::int32_t BaseIdx = 0;
    std::uint32_t BaseUID = 0, ServerUID = 0;
  };
  TMsgListFlagPreChanger(TMailFolder *AFolder, std::uint32_t AFlagsOn, std::uint32_t AFlagsOff)
      : fFolder(AFolder), FlagsOn(AFlagsOn), FlagsOff(AFlagsOff) {}
  void AddMsg(std::int32_t AIdx, std::uint32_t ABaseUID, std::uint32_t AServerUID);
  bool IsPreliminary() override { return true; }
  std::int32_t FolderMessageCount(TMailFolder *F) override;
  std::int32_t FolderMessage(TMailFolder *F, std::int32_t I) override;
  TMailFolder *GetFolder(std::int32_t) override;
  std::int32_t FlagChanged(TMailFolder *F, std::int32_t I, std::uint32_t Flags) override;
  bool PerformChange(TMailFolder *F, std::int32_t I, TMailMessage *M) override;

  TMailFolder *fFolder;
  std::uint32_t FlagsOn, FlagsOff;
  std::vector<TMsgUIDrec> fMsgs;
  bool fSorted = true;

private:
  void Sort();
};

// The flag change of a multi-message action (or an explicit one): applies
// the old or the new values of each record to the lists' records.
class TMsgListFlagChanger : public TMsgListChanger {
public:
  // A copy of the action's records, sorted by index; ASetOld applies the old values.
  TMsgListFlagChanger(TMultiMsgAction &A, bool ASetOld);
  // An empty explicit changer of the folder.
  TMsgListFlagChanger(TMailFolder *AFolder, std::size_t AReservedSize);
  static std::unique_ptr<TMsgListFlagChanger> CreateSingleFlag(TMailFolder *AFolder, std::int32_t AIndex,
                                                               std::uint32_t AOldFlags, std::uint32_t ANewFlags,
                                                               std::int64_t AOldUFlags, std::int64_t ANewUFlags);
  // Appends a record with the flags given and user flags 0.
  void AddMsg(std::int32_t ABaseIndex, std::uint32_t AOldFlags, std::uint32_t ANewFlags);

  std::int32_t FolderMessageCount(TMailFolder *F) override;
  std::int32_t FolderMessage(TMailFolder *F, std::int32_t I) override;
  TMailFolder *GetFolder(std::int32_t) override { return fFolder; }
  bool PerformChange(TMailFolder *F, std::int32_t I, TMailMessage *M) override;
  std::int32_t FlagChanged(TMailFolder *F, std::int32_t I, std::uint32_t Flags) override;
  // Sets the chosen values of record Pos on M; true when M changed.
  virtual bool ApplyToMessage(std::int32_t Pos, TMailMessage *M);

  TMailFolder *fFolder;
  std::vector<TSetMessagePropertiesActionRec> fMsgs;
  std::int32_t fLastIdxInMessages = -1, fLastMsgBaseIndex = -1;
  bool fSetOld = false;

protected:
  const TSetMessagePropertiesActionRec &Rec(std::int32_t Pos) const { return fMsgs[static_cast<std::size_t>(Pos)]; }
};

class TMsgListPriorityChanger : public TMsgListFlagChanger {
public:
  using TMsgListFlagChanger::TMsgListFlagChanger;
  static std::unique_ptr<TMsgListPriorityChanger> CreateSinglePriority(TMailFolder *AFolder, std::int32_t AIndex,
                                                                       std::int32_t AOld, std::int32_t ANew);
  bool ApplyToMessage(std::int32_t Pos, TMailMessage *M) override;
  // Only the priority mark $8000000F is answered.
  std::int32_t FlagChanged(TMailFolder *F, std::int32_t I, std::uint32_t Flags) override;
};

class TMsgListColourChanger : public TMsgListFlagChanger {
public:
  using TMsgListFlagChanger::TMsgListFlagChanger;
  void AddMsg(std::int32_t ABaseIndex, std::uint32_t AOldColor, std::uint32_t ANewColor);
  bool ApplyToMessage(std::int32_t Pos, TMailMessage *M) override;
};

class TMsgListXlatChanger : public TMsgListFlagChanger {
public:
  using TMsgListFlagChanger::TMsgListFlagChanger;
  bool ApplyToMessage(std::int32_t Pos, TMailMessage *M) override;
};

class TMsgListMemoChanger : public TMsgListFlagChanger {
public:
  using TMsgListFlagChanger::TMsgListFlagChanger;
  bool ApplyToMessage(std::int32_t Pos, TMailMessage *M) override;
};

class TMsgListTagChanger : public TMsgListFlagChanger {
public:
  using TMsgListFlagChanger::TMsgListFlagChanger;
  bool ApplyToMessage(std::int32_t Pos, TMailMessage *M) override;
};

class TMsgListSizeChanger : public TMsgListFlagChanger {
public:
  using TMsgListFlagChanger::TMsgListFlagChanger;
  static std::unique_ptr<TMsgListSizeChanger> CreateSingleSize(TMailFolder *AFolder, std::int32_t AIndex,
                                                               std::int32_t AOld, std::int32_t ANew);
  bool ApplyToMessage(std::int32_t Pos, TMailMessage *M) override;
};

// The source side of a copy or move: the source flags that the copy changed.
class TCopyMoveChanger : public TMsgListChanger {
public:
  struct TCMMsgFlagRec {
    std::int32_t MsgIndex = 0;
    std::uint32_t OldFlags = 0, NewFlags = 0;
  };
  explicit TCopyMoveChanger(TMsgCopyAction &AAction);
  std::int32_t FolderMessageCount(TMailFolder *F) override;
  std::int32_t FolderMessage(TMailFolder *F, std::int32_t I) override;
  TMailFolder *GetFolder(std::int32_t) override { return fFolder; }
  std::int32_t FlagChanged(TMailFolder *F, std::int32_t I, std::uint32_t Flags) override;
  bool PerformChange(TMailFolder *F, std::int32_t I, TMailMessage *M) override;

  TMailFolder *fFolder;
  std::vector<TCMMsgFlagRec> fMsgs;
};

// The destination side of a copy or move: the new messages, whose records
// are read from the destination's base on the first question that needs them.
class TCopyMoveAdder : public TMsgListChanger {
public:
  explicit TCopyMoveAdder(TMsgCopyAction &AAction);
  ~TCopyMoveAdder() override;
  TMLChangeAction ChangeAction() override { return mlaAdd; }
  TMailFolder *GetFolder(std::int32_t Index) override { return Index == 0 ? fFolder : nullptr; }
  std::int32_t FolderMessageCount(TMailFolder *F) override;
  std::int32_t FolderMessage(TMailFolder *F, std::int32_t I) override;
  std::vector<TMailMessage *> *GetFolderMessageList(bool UseRefCount, TMailFolder *F, std::vector<TMailMessage *> *AList,
                                                    void *AFilter) override;
  // Takes in a following add of the same destination while this one holds fewer than 30 messages.
  bool Assign(TMsgListChanger *B) override;
  void Clear() override;
  // Messages listed (indexes before loading, records after).
  std::size_t PendingCount();

  // Accepts a record for GetFolderMessageList; nullptr takes all.
  using TFilter = bool (*)(TMailMessage *);

  TMailFolder *fFolder;

private:
  void Load();
  std::vector<std::int32_t> fIndexes;
  std::vector<TMailMessage *> fRecords;  // one use each
  std::int32_t fLoaded = 0;
  std::recursive_mutex fLoadedCS;
};

// One message's record replaced by a new one (after its stored text changed).
class TReplaceMsgChanger : public TMsgListChanger {
public:
  // Holds a copy of AMsg with a use of its own.
  TReplaceMsgChanger(TMailMessage *AMsg, std::int32_t AOldIndex);
  ~TReplaceMsgChanger() override;
  TMLChangeAction ChangeAction() override { return mlaReplace; }
  TMailFolder *GetFolder(std::int32_t) override;
  std::int32_t FolderMessageCount(TMailFolder *F) override { return F && F == GetFolder(0) ? 1 : 0; }
  std::int32_t FolderMessage(TMailFolder *, std::int32_t) override { return OldIdx; }
  TMailMessage *GetReplacement(TMailFolder *F, std::int32_t I, std::int32_t &OldIndex) override;
  TMailMessage *LoadMessage(TMailFolder *F, std::int32_t I, bool AIncUse) override;
  bool PerformChange(TMailFolder *F, std::int32_t I, TMailMessage *AMsg) override;

  std::int32_t OldIdx;
  TMailMessage *M;
};

// Preview texts of messages of one folder.
class TMsgAnnounceChanger : public TMsgListChanger {
public:
  struct TMsgAnnounceChangeRec {
    std::int32_t Idx = -1;
    std::uint32_t UID = 0;
    std::int64_t ServerUID = 0, Hash = 0;
    std::u16string Announce;
  };
  TMsgAnnounceChanger();
  // Hash is the message's 64-bit hash (kept for the preview cache).
  void AddMsg(TMailMessage *AM, const std::u16string &AText, std::int64_t AHash = 0);
  TMailFolder *GetFolder(std::int32_t) override { return F; }
  std::int32_t FolderMessageCount(TMailFolder *AF) override;
  std::int32_t FolderMessage(TMailFolder *AF, std::int32_t I) override;
  // Sets the preview text of M when item I is M's; answers False always.
  bool PerformChange(TMailFolder *AF, std::int32_t I, TMailMessage *AMsg) override;

  TMailFolder *F = nullptr;
  std::uint64_t Ticks;
  std::vector<TMsgAnnounceChangeRec> fItems;
};

// Hands a changer to the message lists (see msglist_holders.h); dropped when none listens.
void BroadcastChange(std::unique_ptr<TMsgListChanger> C);
