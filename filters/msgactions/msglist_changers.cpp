/*
 * Carries changes of stored messages to the message lists as objects that the lists can question
 * and then apply to their own records. BroadcastChange hands a changer to the installed holders. A
 * receiver asks for the number of messages of its folder, turns positions into base indexes, asks
 * whether given flags changed, and lets PerformChange write the new values into a record. The flag
 * changers keep old and new values side by side, so one class can apply either. The copy and move
 * pair splits the work: one changes flags in the source, the other reads the new records of the
 * destination on first demand.
 */
#include "filters/msgactions/msglist_changers.h"

#include <algorithm>

#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/msglist_holders.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "platform/message_loop.h"

// Takes ownership; with no holders installed the changer is simply destroyed when the call ends.
void BroadcastChange(std::unique_ptr<TMsgListChanger> C) {
  if (!C) return;
  if (auto H = GetMsgListHolders()) H->BroadcastChange(std::move(C));
}

namespace {

// 1 when messages only gain a flag of the mask, -1 when they only lose one,
// -100 when some gain and some lose, 0 when none changes.
std::int32_t Summary(bool Gain, bool Lose) {
  if (Gain && Lose) return -100;
  if (Gain) return 1;
  return Lose ? -1 : 0;
}

// For a single message a gain wins over a loss: old 1, new 2 and mask 3 answer 1, while Summary
// over the same change gives -100.
std::int32_t Compare(std::uint32_t Old, std::uint32_t New, std::uint32_t Mask) {
  if ((New & ~Old) & Mask) return 1;
  if ((Old & ~New) & Mask) return -1;
  return 0;
}

}  // namespace

// ---- TMsgListFlagPreChanger

void TMsgListFlagPreChanger::AddMsg(std::int32_t AIdx, std::uint32_t ABaseUID, std::uint32_t AServerUID) {
  // Grows by doubling plus two, so capacities run 0, 2, 6, 14 and a long run of additions does not
  // reallocate each time.
  if (fMsgs.size() == fMsgs.capacity()) fMsgs.reserve(2 * fMsgs.size() + 2);
  fMsgs.push_back({AIdx, ABaseUID, AServerUID});
  // Positions are valid only until the next addition; the next count or folder query sorts again.
  fSorted = false;
}

void TMsgListFlagPreChanger::Sort() {
  if (!fSorted && fMsgs.size() > 1)
    std::sort(fMsgs.begin(), fMsgs.end(), [](const auto &A, const auto &B) { return A.BaseIdx < B.BaseIdx; });
  fSorted = true;
}

// Sorting happens here and in GetFolder, not in FolderMessage, so ask for the count or the folder
// before walking positions.
std::int32_t TMsgListFlagPreChanger::FolderMessageCount(TMailFolder *F) {
  Sort();
  return F == fFolder ? static_cast<std::int32_t>(fMsgs.size()) : 0;
}

std::int32_t TMsgListFlagPreChanger::FolderMessage(TMailFolder *F, std::int32_t I) {
  if (F != fFolder || I < 0 || I >= static_cast<std::int32_t>(fMsgs.size())) return -1;
  return fMsgs[static_cast<std::size_t>(I)].BaseIdx;
}

TMailFolder *TMsgListFlagPreChanger::GetFolder(std::int32_t) {
  Sort();
  return fFolder;
}

// All messages get the same masks, so the answer does not depend on which one is asked about. A
// null folder asks about the whole set and skips the range check. FlagsOn is tested first and wins
// when Flags touches both masks.
std::int32_t TMsgListFlagPreChanger::FlagChanged(TMailFolder *F, std::int32_t I, std::uint32_t Flags) {
  if (F && (I < 0 || I >= static_cast<std::int32_t>(fMsgs.size()))) return 0;
  if (Flags & FlagsOn) return 1;
  if (Flags & FlagsOff) return -1;
  return 0;
}

bool TMsgListFlagPreChanger::PerformChange(TMailFolder *, std::int32_t, TMailMessage *M) {
  // Bits are cleared before they are set, so a bit in both masks ends up set. Flags 5 with
  // FlagsOff 4 and FlagsOn 2 give 2 | (5 & ~4) = 3.
  const std::uint32_t now = FlagsOn | (M->BaseFlags() & ~FlagsOff);
  if (now == M->BaseFlags()) return false;
  M->SetBaseFlags(now);
  return true;
}

// ---- TMsgListFlagChanger

TMsgListFlagChanger::TMsgListFlagChanger(TMultiMsgAction &A, bool ASetOld) : fFolder(A.fFolder), fSetOld(ASetOld) {
  // Copies the action's records, so the changer does not depend on the action's list afterwards.
  fMsgs.reserve(A.fMsgs.capacity());
  for (const auto &R : A.fMsgs) {
    fMsgs.emplace_back();
    fMsgs.back().Assign(R);
  }
  // Puts positions in ascending base index order; records added later by AddMsg go to the end
  // without a new sort.
  if (fMsgs.size() > 1)
    std::sort(fMsgs.begin(), fMsgs.end(), [](const auto &X, const auto &Y) { return X.MsgIndex < Y.MsgIndex; });
}

TMsgListFlagChanger::TMsgListFlagChanger(TMailFolder *AFolder, std::size_t AReservedSize) : fFolder(AFolder) {
  fMsgs.reserve(AReservedSize);
}

std::unique_ptr<TMsgListFlagChanger> TMsgListFlagChanger::CreateSingleFlag(TMailFolder *AFolder, std::int32_t AIndex,
                                                                           std::uint32_t AOldFlags,
                                                                           std::uint32_t ANewFlags,
                                                                           std::int64_t AOldUFlags,
                                                                           std::int64_t ANewUFlags) {
  auto C = std::make_unique<TMsgListFlagChanger>(AFolder, 1);
  C->AddMsg(AIndex, AOldFlags, ANewFlags);
  // Only the low 32 bits of the user flags are kept; ApplyToMessage widens them again with their
  // sign.
  C->fMsgs.back().OldUserFlags = static_cast<std::int32_t>(AOldUFlags);
  C->fMsgs.back().NewUserFlags = static_cast<std::int32_t>(ANewUFlags);
  return C;
}

void TMsgListFlagChanger::AddMsg(std::int32_t ABaseIndex, std::uint32_t AOldFlags, std::uint32_t ANewFlags) {
  TSetMessagePropertiesActionRec R;
  R.MsgIndex = ABaseIndex;
  R.OldFlags = AOldFlags;
  R.NewFlags = ANewFlags;
  fMsgs.push_back(std::move(R));
}

std::int32_t TMsgListFlagChanger::FolderMessageCount(TMailFolder *F) {
  return F == fFolder ? static_cast<std::int32_t>(fMsgs.size()) : 0;
}

std::int32_t TMsgListFlagChanger::FolderMessage(TMailFolder *, std::int32_t I) {
  if (I < 0 || I >= static_cast<std::int32_t>(fMsgs.size())) return -1;
  // Remembers the position just asked for, so that a PerformChange for the same message finds its
  // record without relying on I.
  fLastIdxInMessages = I;
  fLastMsgBaseIndex = Rec(I).MsgIndex;
  return fLastMsgBaseIndex;
}

bool TMsgListFlagChanger::PerformChange(TMailFolder *, std::int32_t I, TMailMessage *M) {
  if (!M) return false;
  if (M->BaseIdx != fLastMsgBaseIndex) {
    if (I < 0 || I >= static_cast<std::int32_t>(fMsgs.size()) || Rec(I).MsgIndex != M->BaseIdx) return false;
    fLastIdxInMessages = I;
    fLastMsgBaseIndex = M->BaseIdx;
  }
  return ApplyToMessage(fLastIdxInMessages, M);
}

// The step the derived changers replace with their own property; PerformChange has already matched
// Pos to the message. True means the record really changed.
bool TMsgListFlagChanger::ApplyToMessage(std::int32_t Pos, TMailMessage *M) {
  const auto &R = Rec(Pos);
  const std::uint32_t flags = fSetOld ? R.OldFlags : R.NewFlags;
  const std::int64_t uflags = fSetOld ? R.OldUserFlags : R.NewUserFlags;  // sign-extended
  if (M->BaseFlags() == flags && M->UserFlags() == uflags) return false;
  M->SetBaseFlags(flags);
  M->SetUserFlags(uflags);
  return true;
}

std::int32_t TMsgListFlagChanger::FlagChanged(TMailFolder *F, std::int32_t I, std::uint32_t Flags) {
  // Queries with the top bit set are not about message flags, so a pure flag change answers that
  // nothing changed.
  if (Flags & 0x80000000u) return 0;
  if (F) {
    if (I < 0 || I >= static_cast<std::int32_t>(fMsgs.size())) return 0;
    return Compare(Rec(I).OldFlags, Rec(I).NewFlags, Flags);
  }
  // Without a folder the whole set is summed up: one message gaining a flag of the mask and
  // another losing one give -100.
  bool gain = false, lose = false;
  for (const auto &R : fMsgs) {
    gain = gain || ((R.NewFlags & ~R.OldFlags) & Flags);
    lose = lose || ((R.OldFlags & ~R.NewFlags) & Flags);
  }
  return Summary(gain, lose);
}

// ---- the set changers

std::unique_ptr<TMsgListPriorityChanger> TMsgListPriorityChanger::CreateSinglePriority(TMailFolder *AFolder,
                                                                                       std::int32_t AIndex,
                                                                                       std::int32_t AOld,
                                                                                       std::int32_t ANew) {
  auto C = std::make_unique<TMsgListPriorityChanger>(AFolder, 1);
  // Equal old and new flags keep ordinary flag queries at 0; only the priority fields carry the
  // change.
  C->AddMsg(AIndex, 0, 0);
  C->fMsgs.back().OldPriority = AOld;
  C->fMsgs.back().NewPriority = ANew;
  return C;
}

bool TMsgListPriorityChanger::ApplyToMessage(std::int32_t Pos, TMailMessage *M) {
  const std::int32_t v = fSetOld ? Rec(Pos).OldPriority : Rec(Pos).NewPriority;
  if (M->Priority == v) return false;
  M->Priority = v;
  return true;
}

std::int32_t TMsgListPriorityChanger::FlagChanged(TMailFolder *F, std::int32_t I, std::uint32_t Flags) {
  // Answers this one exact value, which the plain flag changer turns away by its top bit. The
  // result is 1 for any difference, whether the priority rises or falls.
  if (Flags != 0x8000000Fu) return 0;
  if (F) {
    if (I < 0 || I >= static_cast<std::int32_t>(fMsgs.size())) return 0;
    return Rec(I).OldPriority != Rec(I).NewPriority ? 1 : 0;
  }
  for (const auto &R : fMsgs)
    if (R.OldPriority != R.NewPriority) return 1;
  return 0;
}

void TMsgListColourChanger::AddMsg(std::int32_t ABaseIndex, std::uint32_t AOldColor, std::uint32_t ANewColor) {
  // The two values are colours, not flags, so the flags are stored as equal zeros and flag queries
  // see no change.
  TMsgListFlagChanger::AddMsg(ABaseIndex, 0, 0);
  fMsgs.back().OldColour = AOldColor;
  fMsgs.back().NewColour = ANewColor;
}

bool TMsgListColourChanger::ApplyToMessage(std::int32_t Pos, TMailMessage *M) {
  const std::uint32_t v = fSetOld ? Rec(Pos).OldColour : Rec(Pos).NewColour;
  if (M->xColor() == v) return false;
  M->SetxColor(v);
  return true;
}

bool TMsgListXlatChanger::ApplyToMessage(std::int32_t Pos, TMailMessage *M) {
  const std::uint32_t v = fSetOld ? Rec(Pos).OldXLT : Rec(Pos).NewXLT;
  if (M->XCode() == v) return false;
  M->SetXCode(v);
  return true;
}

bool TMsgListMemoChanger::ApplyToMessage(std::int32_t Pos, TMailMessage *M) {
  const auto &R = Rec(Pos);
  // Compares the record's own two memos, not the message's: if they differ, the memo is written
  // and a change reported even when the message already holds it.
  if (R.OldMemoW == R.NewMemoW) return false;
  M->SetMemoW(fSetOld ? R.OldMemoW : R.NewMemoW);
  return true;
}

bool TMsgListTagChanger::ApplyToMessage(std::int32_t Pos, TMailMessage *M) {
  const auto &R = Rec(Pos);
  // As with memos, the old and new tags of the record decide, not the tags the message holds now.
  if (R.OldTags == R.NewTags) return false;
  M->SetTags(fSetOld ? R.OldTags : R.NewTags);
  return true;
}

std::unique_ptr<TMsgListSizeChanger> TMsgListSizeChanger::CreateSingleSize(TMailFolder *AFolder, std::int32_t AIndex,
                                                                           std::int32_t AOld, std::int32_t ANew) {
  auto C = std::make_unique<TMsgListSizeChanger>(AFolder, 1);
  C->AddMsg(AIndex, 0, 0);
  C->fMsgs.back().OldSize = AOld;
  C->fMsgs.back().NewSize = ANew;
  return C;
}

bool TMsgListSizeChanger::ApplyToMessage(std::int32_t Pos, TMailMessage *M) {
  const std::int32_t v = fSetOld ? Rec(Pos).OldSize : Rec(Pos).NewSize;
  if (M->Size == v) return false;
  M->Size = v;
  return true;
}

// ---- TCopyMoveChanger

TCopyMoveChanger::TCopyMoveChanger(TMsgCopyAction &AAction) : fFolder(AAction.fSource) {
  for (std::int32_t i = 0; i < AAction.fCopyValidCount; ++i) {
    const TMsgCopyActionRec &R = AAction.GetCopyRec(i);
    // Copied messages whose source flags stay the same are left out, as are those without a source
    // index, so the source list hears only of real flag changes.
    if (R.SrcBaseIdx >= 0 && R.NewFlags != R.OldFlags) fMsgs.push_back({R.SrcBaseIdx, R.OldFlags, R.NewFlags});
  }
}

std::int32_t TCopyMoveChanger::FolderMessageCount(TMailFolder *F) {
  return F == fFolder ? static_cast<std::int32_t>(fMsgs.size()) : 0;
}

std::int32_t TCopyMoveChanger::FolderMessage(TMailFolder *F, std::int32_t I) {
  if (F != fFolder || I < 0 || I >= static_cast<std::int32_t>(fMsgs.size())) return -1;
  return fMsgs[static_cast<std::size_t>(I)].MsgIndex;
}

std::int32_t TCopyMoveChanger::FlagChanged(TMailFolder *F, std::int32_t I, std::uint32_t Flags) {
  if (Flags & 0x80000000u) return 0;
  if (F) {
    if (I < 0 || I >= static_cast<std::int32_t>(fMsgs.size())) return 0;
    const auto &R = fMsgs[static_cast<std::size_t>(I)];
    return Compare(R.OldFlags, R.NewFlags, Flags);
  }
  bool gain = false, lose = false;
  for (const auto &R : fMsgs) {
    gain = gain || ((R.NewFlags & ~R.OldFlags) & Flags);
    lose = lose || ((R.OldFlags & ~R.NewFlags) & Flags);
  }
  return Summary(gain, lose);
}

bool TCopyMoveChanger::PerformChange(TMailFolder *, std::int32_t I, TMailMessage *M) {
  if (!M || I < 0 || I >= static_cast<std::int32_t>(fMsgs.size())) return false;
  const std::uint32_t v = fMsgs[static_cast<std::size_t>(I)].NewFlags;
  if (M->BaseFlags() == v) return false;
  M->SetBaseFlags(v);
  return true;
}

// ---- TCopyMoveAdder

TCopyMoveAdder::TCopyMoveAdder(TMsgCopyAction &AAction) : fFolder(AAction.fDestination) {
  // Only indexes are gathered here; the destination base is not opened until somebody asks for its
  // messages.
  for (std::int32_t i = 0; i < AAction.fCopyValidCount; ++i) fIndexes.push_back(AAction.GetCopyRec(i).DstBaseIdx);
}

TCopyMoveAdder::~TCopyMoveAdder() { Clear(); }

// Turns the indexes into records once. The lock is recursive because GetFolderMessageList and
// Assign lock it as well, and Assign calls PendingCount and Load, which take it themselves.
void TCopyMoveAdder::Load() {
  std::lock_guard<std::recursive_mutex> lock(fLoadedCS);
  if (fLoaded != 0) return;
  fLoaded = 1;
  std::unique_ptr<TFolderBase> B = fFolder ? FolderStore().CreateBase(fFolder) : nullptr;
  if (!B || !B->BeginRead()) {
    // fLoaded is already 1, so a base that cannot be opened is not tried again and the adder
    // reports no messages.
    fIndexes.clear();
    return;
  }
  for (std::int32_t idx : fIndexes)
    if (TMailMessage *M = idx >= 0 ? B->GetMsgHeader(idx) : nullptr) {
      M->Folder = fFolder;
      // Each record is held by a use of the adder, which Clear gives back.
      M->IncUse();
      fRecords.push_back(M);
    }
  B->EndRead();
  fIndexes.clear();
}

std::size_t TCopyMoveAdder::PendingCount() {
  std::lock_guard<std::recursive_mutex> lock(fLoadedCS);
  // Before loading the indexes are counted, negative ones included; after it only the records that
  // were found.
  return fLoaded == 1 ? fRecords.size() : fIndexes.size();
}

std::int32_t TCopyMoveAdder::FolderMessageCount(TMailFolder *F) {
  if (F != fFolder) return 0;
  Load();
  return static_cast<std::int32_t>(fRecords.size());
}

std::int32_t TCopyMoveAdder::FolderMessage(TMailFolder *F, std::int32_t I) {
  if (F != fFolder) return -1;
  Load();
  if (I < 0 || I >= static_cast<std::int32_t>(fRecords.size())) return -1;
  return fRecords[static_cast<std::size_t>(I)]->BaseIdx;
}

// A null AList gets a new list that the caller must delete. For another folder AList comes back
// untouched, possibly null. A null filter accepts all records.
std::vector<TMailMessage *> *TCopyMoveAdder::GetFolderMessageList(bool UseRefCount, TMailFolder *F,
                                                                  std::vector<TMailMessage *> *AList, void *AFilter) {
  if (F != fFolder) return AList;
  Load();
  if (!AList) AList = new std::vector<TMailMessage *>();
  auto accept = reinterpret_cast<TFilter>(AFilter);
  std::lock_guard<std::recursive_mutex> lock(fLoadedCS);
  for (TMailMessage *M : fRecords)
    if (!accept || accept(M)) {
      // With UseRefCount the caller owes a DecUse for each record; without it the pointers rest on
      // the adder's own uses.
      if (UseRefCount) M->IncUse();
      AList->push_back(M);
    }
  return AList;
}

bool TCopyMoveAdder::Assign(TMsgListChanger *B) {
  // Merges another addition to the same folder into this one. The limit looks only at what is
  // already here: 29 pending messages still take in a batch of any size, 30 take none.
  if (!B || B == this || B->ChangeAction() != mlaAdd || PendingCount() >= 30 || B->FolderCount() != 1 ||
      B->GetFolder(0) != fFolder)
    return false;
  Load();
  std::lock_guard<std::recursive_mutex> lock(fLoadedCS);
  std::unique_ptr<std::vector<TMailMessage *>> L(B->GetFolderMessageList(true, fFolder, nullptr, nullptr));
  if (L) fRecords.insert(fRecords.end(), L->begin(), L->end());  // the uses taken are ours now
  // Comes after the records were taken with uses of their own, so B giving up its uses does not
  // release them.
  B->Clear();
  return true;
}

void TCopyMoveAdder::Clear() {
  std::lock_guard<std::recursive_mutex> lock(fLoadedCS);
  for (TMailMessage *M : fRecords) M->DecUse();
  fRecords.clear();
  fIndexes.clear();
  // Leaves the state non-zero, so Load does nothing from now on: clearing an unloaded adder goes
  // from 0 to 1, a loaded one from 1 to 2, and both count as empty.
  ++fLoaded;
}

// ---- TReplaceMsgChanger

TReplaceMsgChanger::TReplaceMsgChanger(TMailMessage *AMsg, std::int32_t AOldIndex)
    : OldIdx(AOldIndex), M(AMsg ? AMsg->_Copy(true) : nullptr) {}

TReplaceMsgChanger::~TReplaceMsgChanger() {
  // Gives up only the changer's own use; a use taken through LoadMessage is the caller's to let
  // go.
  if (M) M->DecUse();
}

TMailFolder *TReplaceMsgChanger::GetFolder(std::int32_t) { return M ? M->Folder : nullptr; }

// Holds one message, at position 0. The pointer comes without an extra use, unlike that of
// LoadMessage, and OldIndex is -1 when there is no match.
TMailMessage *TReplaceMsgChanger::GetReplacement(TMailFolder *F, std::int32_t I, std::int32_t &OldIndex) {
  if (M && F == M->Folder && I == 0) {
    OldIndex = OldIdx;
    return M;
  }
  OldIndex = -1;
  return nullptr;
}

TMailMessage *TReplaceMsgChanger::LoadMessage(TMailFolder *F, std::int32_t I, bool) {
  if (!M || F != M->Folder || I != 0) return nullptr;
  M->IncUse();
  return M;
}

bool TReplaceMsgChanger::PerformChange(TMailFolder *, std::int32_t, TMailMessage *AMsg) {
  // The lists may already show M itself, which needs no copying; the answer is true in that case
  // too.
  if (M && AMsg && AMsg != M) {
    AMsg->Assign(M);
    AMsg->BaseIdx = M->BaseIdx;
    AMsg->Folder = M->Folder;
  }
  return true;
}

// ---- TMsgAnnounceChanger

TMsgAnnounceChanger::TMsgAnnounceChanger() : Ticks(GetTickCount64()) {}

void TMsgAnnounceChanger::AddMsg(TMailMessage *AM, const std::u16string &AText, std::int64_t AHash) {
  if (!AM) return;
  // One folder stands for all items, and the last message added sets it, so add messages of a
  // single folder only.
  F = AM->Folder;
  fItems.push_back({AM->BaseIdx, AM->BaseUID(), static_cast<std::int64_t>(AM->ServerDwordUID()), AHash, AText});
}

std::int32_t TMsgAnnounceChanger::FolderMessageCount(TMailFolder *AF) {
  return AF == F ? static_cast<std::int32_t>(fItems.size()) : 0;
}

std::int32_t TMsgAnnounceChanger::FolderMessage(TMailFolder *AF, std::int32_t I) {
  if (AF != F || I < 0 || I >= static_cast<std::int32_t>(fItems.size())) return -1;
  return fItems[static_cast<std::size_t>(I)].Idx;
}

bool TMsgAnnounceChanger::PerformChange(TMailFolder *, std::int32_t I, TMailMessage *AMsg) {
  if (AMsg && I >= 0 && I < static_cast<std::int32_t>(fItems.size()) &&
      fItems[static_cast<std::size_t>(I)].Idx == AMsg->BaseIdx)
    AMsg->SetAnnounce(fItems[static_cast<std::size_t>(I)].Announce);
  return false;
}
