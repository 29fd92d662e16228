/*
 * Copies or moves queued messages between two folders and picks the class that does it. Messages
 * are queued as records, MainAction sorts these, copies them one by one into the destination and,
 * for a move, frees the sources in a second pass after the commit. The records carry the result:
 * DstBaseIdx and the old and new flags are filled during the run, and the changers broadcast at
 * the end are built from the action itself. Actions come from the registered class list, either
 * singly or through the multi-copier's cache.
 */
#include "filters/msgactions/msg_copy_action.h"

#include <algorithm>

#include "filters/msgactions/msglist_changers.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msgbase/base_names.h"

namespace {

std::vector<TMsgCopyActionClass> &CopyClasses() {
  static std::vector<TMsgCopyActionClass> L;
  return L;
}

bool KeepsBase(TMailFolder *F) { return F && !F->IsVirtual() && F->NeedsBase() && !MsgBaseFileNameOfFolder()(F).empty(); }

}  // namespace

TMsgCopyAction::TMsgCopyAction(TMailFolder *ASource, TMailFolder *ADest)
    : TUpdaterMsgAction(u"copy"), fSource(ASource), fDestination(ADest) {
  // The vector's size is room, not content: fCopyCount says how many records are in use, and loops
  // have to stop there.
  fCopyMessages.resize(4);
}

// Never shrinks. Growing may move the records, so a pointer from GetCopyRecPtr does not survive
// adding messages.
void TMsgCopyAction::Grow(std::size_t AtLeast) {
  if (fCopyMessages.size() >= AtLeast) return;
  fCopyMessages.resize(std::max<std::size_t>(AtLeast, 4));
}

void TMsgCopyAction::FillCopyRec(TMsgCopyActionRec &R, std::int32_t ABaseIdx, std::int32_t ABaseUID,
                                 std::uint32_t ABaseFlags) {
  // Starts from a fresh record, with -1 for "no copy yet" and equal old and new flags, so an
  // untouched record shows no flag change.
  R = TMsgCopyActionRec();
  R.SrcBaseIdx = ABaseIdx;
  R.SrcBaseUID = ABaseUID;
  R.DstBaseIdx = -1;
  R.OldFlags = R.NewFlags = ABaseFlags;
}

void TMsgCopyAction::AddMsgIndirect(std::int32_t ABaseIdx, std::int32_t ABaseUID, std::uint32_t ABaseFlags) {
  // Doubling keeps repeated adding cheap: with 4 records in 4 places, the fifth message makes room
  // for 8.
  if (static_cast<std::size_t>(fCopyCount) >= fCopyMessages.size()) Grow(2 * static_cast<std::size_t>(fCopyCount));
  FillCopyRec(fCopyMessages[static_cast<std::size_t>(fCopyCount)], ABaseIdx, ABaseUID, ABaseFlags);
  ++fCopyCount;
}

bool TMsgCopyAction::AddMsg(TMailMessage *M) {
  // The record keeps an index that is later used in the source's base, so a message of another
  // folder would name the wrong one there.
  if (!M || M->Folder != fSource) return false;
  AddMsgIndirect(M->BaseIdx, static_cast<std::int32_t>(M->BaseUID()), M->BaseFlags());
  return true;
}

int TMsgCopyAction::AddMsgList(std::vector<TMailMessage *> &List, bool ARemove) {
  // Makes room ahead for the list alone; if records are queued already, AddMsgIndirect grows
  // further as needed.
  Grow(List.size());
  return TUpdaterMsgAction::AddMsgList(List, ARemove);
}

TMsgBaseCopyOptions TMsgCopyAction::GetMsgBaseCopyOptions() {
  TMsgBaseCopyOptions o = 0;
  if (GetBool(copyv::Move)) o |= mcoMove;
  // The sense is reversed here: parked messages are moved unless KeepParked is set.
  if (!GetBool(copyv::KeepParked)) o |= mcoMoveParked;
  if (GetBool(copyv::UnmarkParked)) o |= mcoUnmarkParked;
  if (GetBool(copyv::MarkSourceRead)) o |= mcoMarkSourceRead;
  if (GetBool(copyv::RunByFilter)) o |= mcoRunByFilter;
  return o;
}

void TMsgCopyAction::PreMarkMoved() {
  if (!GetBool(copyv::Move)) return;
  auto C = std::make_unique<TMsgListFlagPreChanger>(fSource, mmflag::Deleted, 0);
  for (std::int32_t i = 0; i < fCopyCount; ++i)
    C->AddMsg(GetCopyRec(i).SrcBaseIdx, static_cast<std::uint32_t>(GetCopyRec(i).SrcBaseUID), 0);
  BroadcastChange(std::move(C));
}

TFolderSession TMsgCopyAction::OpenBase(TMailFolder *F, bool ForWrite) {
  return TFolderSession(F, ForWrite ? TSessionKind::Write : TSessionKind::Read);
}

TStoreResult TMsgCopyAction::CopyMsg(TFolderBase &Src, TFolderBase &Dst, std::int32_t SrcIndex,
                                     TMsgBaseCopyOptions Options, TMsgCopyActionRec &Rec) {
  return Dst.CopyChainEx(Src, SrcIndex, Options, &Rec);
}

void TMsgCopyAction::MainAction() {
  fCopyValidCount = 0;
  if (!fSource || !fDestination) return;
  // The spare records behind fCopyCount stay out of the sort. Sorting changes positions, so a
  // position noted before the run may name another message afterwards.
  auto begin = fCopyMessages.begin(), end = begin + fCopyCount;
  if (fCopyCount > 1)
    std::sort(begin, end, [](const auto &A, const auto &B) { return A.SrcBaseIdx < B.SrcBaseIdx; });
  PreMarkMoved();
  const bool move = GetBool(copyv::Move);
  const TMsgBaseCopyOptions options = GetMsgBaseCopyOptions();
  const std::u16string src = fSource->FullDisplayName(), dst = fDestination->FullDisplayName();
  UpdateStr(mactv::ProgressCaption, move ? u"Move messages" : u"Copy messages");
  UpdateStr(mactv::ProgressText, u"From folder " + src + u" to " + dst);
  // Both sessions end when their blocks are left, also when a step throws.
  if (TFolderSession S = OpenBase(fSource, move)) {
    if (TFolderSession D = OpenBase(fDestination, true)) {
      std::vector<std::int32_t> copied;  // positions whose source a move frees
      for (std::int32_t i = 0; i < fCopyCount; ++i) {
        // Cancelling ends the copying only; messages copied so far still go through the commit
        // and, in a move, the freeing below.
        if (CheckCancelled()) break;
        TMsgCopyActionRec &R = fCopyMessages[static_cast<std::size_t>(i)];
        const TMsgCopyActionRec before = R;
        // The flags may have changed since the message was queued, so the old ones are read again
        // from the base.
        R.OldFlags = S->GetMsgFlags(R.SrcBaseIdx);
        const TStoreResult copy = CopyMsg(S.Base(), D.Base(), R.SrcBaseIdx, options & ~mcoMove, R);
        if (!copy.Stored()) {
          // Undoes whatever the failed attempt wrote into the record; the -1 marks it as not
          // copied.
          R = before;
          R.DstBaseIdx = -1;
          if (fUpdater)
            fUpdater->PostError(this, kCopyErrMessageNotCopied,
                                u"Could not copy from folder\r" + src + u" to\r" + dst);
          continue;
        }
        // One past the last copied position, not a number of copies: if positions 0 and 2 succeed
        // and 1 fails, this is 3, and the record at 1 is told apart by its DstBaseIdx of -1.
        fCopyValidCount = i + 1;
        R.DstBaseIdx = copy.Index;
        copied.push_back(i);
        UpdateInt(mactv::ProgressCompleted, 1);
      }
      // The sources of a move go only once every copy is on the disk.
      if (move && !copied.empty() && D->Commit())
        for (std::int32_t i : copied) {
          TMsgCopyActionRec &R = fCopyMessages[static_cast<std::size_t>(i)];
          S->FreeChainExP(R.SrcBaseIdx, false, false, nullptr, (options & mcoMoveParked) != 0);
          // Read back from the base rather than assumed, so that old and new flags together show
          // what the freeing did.
          R.NewFlags = S->GetMsgFlags(R.SrcBaseIdx);
        }
    } else {
      CommonError = true;
      if (fUpdater) fUpdater->PostError(this, kCopyErrDestNotWritable, u"Could not write into the folder " + dst);
    }
  } else {
    CommonError = true;
    if (fUpdater) fUpdater->PostError(this, kCopyErrSourceNotOpened, u"Could not open the folder " + src);
  }
  // Both sessions have ended by now, so whoever receives the changes does not meet a base held by
  // this run. Nothing is sent when no message was copied.
  if (fCopyValidCount > 0) {
    BroadcastChange(std::make_unique<TCopyMoveChanger>(*this));
    BroadcastChange(std::make_unique<TCopyMoveAdder>(*this));
  }
}

// ---- the class list

TMsgCopyActionClass LocalMsgCopyActionClass() {
  TMsgCopyActionClass C;
  C.CreateWithData = [](TMailFolder *S, TMailFolder *D) { return std::make_unique<TMsgCopyAction>(S, D); };
  C.Priority = [] { return 0; };
  C.CanCopy = [](TMailFolder *S, TMailFolder *D) { return KeepsBase(S) && KeepsBase(D); };
  return C;
}

// Appending keeps the order of registration, which decides between equal priorities.
void RegisterMsgCopyAction(TMsgCopyActionClass AClass) { CopyClasses().push_back(std::move(AClass)); }

void ClearMsgCopyActions() { CopyClasses().clear(); }

std::unique_ptr<TMsgCopyAction> CreateMsgCopyAction(TMailFolder *ASource, TMailFolder *ADest) {
  const TMsgCopyActionClass *best = nullptr;
  std::int32_t bestPriority = 0;
  for (const auto &C : CopyClasses()) {
    const std::int32_t p = C.Priority ? C.Priority() : 0;
    // CanCopy is asked only of a class that would win. With priorities 0, 0, 5 and 1, where the 5
    // cannot copy, the first 0 is taken, the second is no higher, the 5 is refused and leaves
    // bestPriority at 0, and the 1 wins.
    if ((!best || p > bestPriority) && C.CanCopy && C.CanCopy(ASource, ADest)) {
      best = &C;
      bestPriority = p;
    }
  }
  if (!best || !best->CreateWithData) return nullptr;
  return best->CreateWithData(ASource, ADest);
}

// ---- TMultiCopier

TMultiCopier::~TMultiCopier() {
  // Deletes just what was not handed out, because GetActionList empties the cache.
  for (auto &R : CopyActionsCache) delete R.A;
}

// The pair is ordered, so copying back from D to S gets its own action. The cache keeps ownership
// of the returned pointer, and a pair that cannot be copied yields nullptr again with AIsNew
// false.
void TMultiCopier::GetCopyAction(TMailFolder *ASource, TMailFolder *ADestination, TMsgCopyAction *&AAction,
                                 bool &AIsNew) {
  for (auto &R : CopyActionsCache)
    if (R.S == ASource && R.D == ADestination) {
      AAction = R.A;
      AIsNew = false;
      return;
    }
  AAction = CreateMsgCopyAction(ASource, ADestination).release();
  CopyActionsCache.push_back({ASource, ADestination, AAction});
  AIsNew = true;
}

std::unique_ptr<std::vector<std::unique_ptr<TMsgCopyAction>>> TMultiCopier::GetActionList() {
  if (CopyActionsCache.empty()) return nullptr;
  auto L = std::make_unique<std::vector<std::unique_ptr<TMsgCopyAction>>>();
  // Ownership passes to the list here, and clearing the cache afterwards keeps the destructor from
  // deleting the actions again. Pairs without an action appear as null entries.
  for (auto &R : CopyActionsCache) L->emplace_back(R.A);
  CopyActionsCache.clear();
  return L;
}
