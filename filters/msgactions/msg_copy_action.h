#pragma once
// Copying and moving messages between folders. Copy-action classes are
// registered in a list; for a pair of folders the class with the highest
// priority that can copy between them is made (the earlier one on equal
// priorities). The local class copies stored messages from one message base
// into another; a move frees the sources only after the destination's
// durability point, so an interruption leaves a message in both folders,
// never in neither. The multi-copier keeps one action per folder pair.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "filters/msgactions/message_actions.h"
#include "model/folder_store.h"

// Values of the copy action.
namespace copyv {
constexpr std::int32_t MarkSourceRead = 433;
constexpr std::int32_t UnmarkParked = 434;
constexpr std::int32_t Move = 439;
constexpr std::int32_t RunByFilter = 491;
constexpr std::int32_t KeepParked = 513;
}  // namespace copyv

// Error codes a copy reports through its updater.
constexpr std::int32_t kCopyErrSourceNotOpened = -1;
constexpr std::int32_t kCopyErrDestNotWritable = -2;
constexpr std::int32_t kCopyErrMessageNotCopied = -4;

class TMsgCopyAction : public TUpdaterMsgAction {
public:
  TMsgCopyAction() : TUpdaterMsgAction(u"copy") {}
  TMsgCopyAction(TMailFolder *ASource, TMailFolder *ADest);
  const char *ClassName() const override { return "TMsgCopyAction"; }

  // Refused for messages of another folder than the source.
  bool AddMsg(TMailMessage *M) override;
  void AddMsgIndirect(std::int32_t ABaseIdx, std::int32_t ABaseUID, std::uint32_t ABaseFlags);
  int AddMsgList(std::vector<TMailMessage *> &List, bool ARemove) override;
  int MessageCount() override { return fCopyCount; }
  std::vector<TMailFolder *> KeptFolders() override { return {fSource, fDestination}; }
  bool RebindFolders(const TFolderRebind &Rebind) override {
    return RebindFolder(fSource, Rebind) && RebindFolder(fDestination, Rebind);
  }
  TMsgBaseCopyOptions GetMsgBaseCopyOptions();
  const TMsgCopyActionRec &GetCopyRec(std::int32_t AIndex) const {
    return fCopyMessages[static_cast<std::size_t>(AIndex)];
  }
  TMsgCopyActionRec *GetCopyRecPtr(std::int32_t AIndex) { return &fCopyMessages[static_cast<std::size_t>(AIndex)]; }
  void MainAction() override;

  virtual void FillCopyRec(TMsgCopyActionRec &R, std::int32_t ABaseIdx, std::int32_t ABaseUID,
                           std::uint32_t ABaseFlags);
  // Before a move: tells the lists at once that the sources go.
  virtual void PreMarkMoved();

  TMailFolder *fSource = nullptr, *fDestination = nullptr;
  std::vector<TMsgCopyActionRec> fCopyMessages;
  std::int32_t fCopyCount = 0;
  std::int32_t fCopyValidCount = 0;

protected:
  // Opens a base on the folder in a read or write session; nullptr when it cannot.
  virtual TFolderSession OpenBase(TMailFolder *F, bool ForWrite);
  // Copies one message (Options without mcoMove: the sources of a move are
  // freed together after the copies were made durable); where the copy went.
  virtual TStoreResult CopyMsg(TFolderBase &Src, TFolderBase &Dst, std::int32_t SrcIndex,
                               TMsgBaseCopyOptions Options, TMsgCopyActionRec &Rec);

private:
  void Grow(std::size_t AtLeast);
};

// A copy-action class: how to make one for a folder pair, its priority and
// whether it can copy between two folders.
struct TMsgCopyActionClass {
  std::function<std::unique_ptr<TMsgCopyAction>(TMailFolder *ASource, TMailFolder *ADest)> CreateWithData;
  std::function<std::int32_t()> Priority;
  std::function<bool(TMailFolder *ASource, TMailFolder *ADest)> CanCopy;
};

// The local class: priority 0, copies between folders that both keep a message base.
TMsgCopyActionClass LocalMsgCopyActionClass();
void RegisterMsgCopyAction(TMsgCopyActionClass AClass);
// Empties the class list (shutdown and tests).
void ClearMsgCopyActions();
// The action of the best class for the pair, nullptr when none can copy.
std::unique_ptr<TMsgCopyAction> CreateMsgCopyAction(TMailFolder *ASource, TMailFolder *ADest);

// One copy action per folder pair while messages are distributed.
class TMultiCopier {
public:
  struct TCopyActionCacheRec {
    TMailFolder *S, *D;
    TMsgCopyAction *A;  // owned until GetActionList hands it out
  };
  ~TMultiCopier();
  // The pair's action (made and cached on the first ask, also when none can copy).
  void GetCopyAction(TMailFolder *ASource, TMailFolder *ADestination, TMsgCopyAction *&AAction, bool &AIsNew);
  // Hands out the cached actions in cache order (nullptr when none was cached) and empties the cache.
  std::unique_ptr<std::vector<std::unique_ptr<TMsgCopyAction>>> GetActionList();

private:
  std::vector<TCopyActionCacheRec> CopyActionsCache;
};
