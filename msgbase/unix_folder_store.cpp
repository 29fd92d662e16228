/*
 * Connects the model's folder-store interface to the message base: calls on a folder base go on to
 * its TUnixMsgBase, and folder-wide calls go to the folder actions and helper functions. Records
 * collected for a caller's list leave with a use count of zero, so that the caller owns and frees
 * them. Store and copy calls end in StoreResultAt, which turns the index they return into a result
 * with a reason. Reads through the index need an open session, while ReadOneMessage and Commit
 * also work without one. A single store object serves the process and is registered at start-up.
 */
#include "msgbase/unix_folder_store.h"

#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "model/message_record.h"
#include "msgbase/base_index_api.h"
#include "msgbase/base_names.h"
#include "msgbase/folder_actions.h"
#include "msgbase/folder_helpers.h"
#include "platform/utf.h"

// Each condition asked for can only rule an entry out, so 0 accepts every entry not marked
// Deleted. With mfsUnread | mfsAttach, an entry that has Read set already fails at the unread
// test, whatever its attachment bits.
bool FastFlagsMatch(std::uint32_t F, std::int32_t FastFlags) {
  if (F & mmflag::Deleted) return false;
  if ((FastFlags & mfsUnread) && (F & mmflag::Read)) return false;
  if ((FastFlags & mfsParked) && !(F & mmflag::Parked)) return false;
  if ((FastFlags & mfsFlagged) && !(F & mmflag::Flagged)) return false;
  if ((FastFlags & mfsNotReplied) && (F & mmflag::Replied)) return false;
  // The bits under AttachMask must equal Attach exactly; a further bit set under the mask makes
  // the entry fail.
  if ((FastFlags & mfsAttach) && (F & mmflag::AttachMask) != mmflag::Attach) return false;
  return true;
}

namespace {

// Records the base hands out counted; the wrappers' callers own them uncounted.
void TakeUncounted(std::vector<TMailMessage *> &From, std::vector<TMailMessage *> *To) {
  for (TMailMessage *M : From) {
    M->ExchangeUseCount(0);
    if (To) To->push_back(M);
  }
  From.clear();
}

// Decides on the fixed fields, so that only matching records are loaded.
class TFastFlagsFilter : public TMBaseDefLoadFilter {
public:
  explicit TFastFlagsFilter(std::int32_t Flags) : fFlags(Flags) {}
  bool IsHeaderOK(TMailFolder *, std::int32_t, const TUNewBaseIdxRecord &Rec) override {
    return FastFlagsMatch(Rec.Flags, fFlags);
  }

private:
  std::int32_t fFlags;
};

class TAcceptFilter : public TMBaseDefLoadFilter {
public:
  explicit TAcceptFilter(const std::function<bool(TMailMessage *, bool &)> &A) : fAccept(A) {}
  bool IsMessageOK(TMailMessage *M, TFolderBase *, bool &Stop) override { return fAccept(M, Stop); }

private:
  // Only a reference: the filter must not outlive the function it was given, which holds because
  // WalkAccepting makes and drops the filter within one call.
  const std::function<bool(TMailMessage *, bool &)> &fAccept;
};

// Walks the base through Accept. The records it took are Accept's, handed
// on uncounted, also when the walk ends with an exception: the filter must
// not free them then, as Accept's caller holds them and frees them itself.
void WalkAccepting(TUnixMsgBase &MB, const std::function<bool(TMailMessage *, bool &)> &Accept, TMBDeletedMode Mode,
                   bool LoadAhead) {
  TAcceptFilter f(Accept);
  f.LoadAhead = LoadAhead;
  try {
    MB.GetFilteredMsgHeaders(&f, Mode);
  } catch (...) {
    TakeUncounted(f.Msgs, nullptr);
    throw;
  }
  // Accept has already kept the pointers it wanted, so the null target only resets the counts and
  // empties the filter's list.
  TakeUncounted(f.Msgs, nullptr);
}

}  // namespace

void TUnixFolderBase::GetMsgHeaders(std::vector<TMailMessage *> &List) {
  // A list of its own, because TakeUncounted resets each record in its source and then empties it;
  // records already in List must keep their counts and places.
  std::vector<TMailMessage *> got;
  fMB->GetMsgHeaders(got);
  TakeUncounted(got, &List);
}

void TUnixFolderBase::ScanMessageArea(std::vector<TMailMessage *> &List, std::int32_t FastFlags) {
  // The base's scopes select messages meeting any of them; a fast search wants
  // every condition, so the walk decides on the entries' flags itself.
  TFastFlagsFilter f(FastFlags);
  fMB->GetFilteredMsgHeaders(&f, mbdHide);
  TakeUncounted(f.Msgs, &List);
}

void TUnixFolderBase::GetFilteredMsgHeaders(const std::function<bool(TMailMessage *, bool &)> &Accept) {
  WalkAccepting(*fMB, Accept, mbdHide, false);
}

std::int32_t TUnixFolderBase::GetFilteredMsgHeaders(TMBaseDefLoadFilter *Filter, TMBDeletedMode Mode,
                                                   std::uint32_t FlagsOn, bool *HasPartial) {
  // On this early return HasPartial is not written, so a caller that reads it must set it first.
  if (!fMB->fIndex || !Filter) return 0;
  Filter->DeletedMode = Mode;
  bool partial = false;
  // Unlike in the overload above, no TakeUncounted follows: what was taken stays with the caller's
  // Filter, with its counts unchanged.
  const std::int32_t n = fMB->fIndex->GetFilteredMessageHeaders(Filter, partial, 0, -1, FlagsOn, 0, this);
  if (HasPartial) *HasPartial = partial;
  return n;
}

TFolderEntry TUnixFolderBase::Entry(std::int32_t Idx) {
  TFolderEntry E;
  if (!fMB->fIndex || !fMB->fIndex->ValidIndex(Idx)) return E;
  const TUNewBaseIdxRecord R = fMB->fIndex->GetRecord(Idx);
  E.Flags = R.Flags;
  E.ServerUID = R.ServerUID;
  E.BaseUID = R.BaseUID;
  E.UserFlags = R.UserFlags;
  E.Priority = R.Priority;
  E.Color = R.Color;
  E.XLT = R.XLT;
  E.Size = R.Size;
  E.TimeUnix = R.fTimeUnix;
  E.RcvTimeUnix = R.fRcvTimeUnix;
  return E;
}

namespace {
// The answer of a store at Index (negative: not stored).
TStoreResult StoreResultAt(TUnixMsgBase &MB, std::int32_t Index) {
  // Must run right after the store it answers for, since StoreError is asked of the base only now.
  // An empty reason is replaced by a text naming the base file, so that a failure still says
  // something.
  if (Index < 0) {
    const std::u16string &why = MB.StoreError();
    return TStoreResult::Failed(why.empty() ? u"The message cannot be stored in " + MB.FFileName : why);
  }
  return TStoreResult::StoredAt(Index, MB.fIndex ? MB.fIndex->GetBaseUID(Index) : 0);
}
}  // namespace

TStoreResult TUnixFolderBase::StoreMsg(TStream *S, const std::string &ServerStrUID, std::uint32_t Flags,
                                       std::uint32_t XLT, const std::u16string &Memo, TMailMessage **NewRecord,
                                       const std::string &CustomData, std::uint32_t RcvTimeUnixUTC) {
  return StoreResultAt(*fMB,
                       fMB->StoreMsgExMemo(S, ServerStrUID, Flags, XLT, Memo, NewRecord, CustomData, RcvTimeUnixUTC));
}

TStoreResult TUnixFolderBase::StoreWithRecord(std::string_view Payload, TMailMessage *R) {
  return StoreResultAt(*fMB, fMB->StoreWithRecord(Payload, R));
}

TMailMessage *TUnixFolderBase::ThinCopyOfStored(const TMailMessage &R) { return fMB->ThinCopyOfStored(R); }

TStoreResult TUnixFolderBase::CopyChainEx(TFolderBase &Src, std::int32_t SrcIndex, TMsgBaseCopyOptions Options,
                                          TMsgCopyActionRec *Rec) {
  auto *U = dynamic_cast<TUnixFolderBase *>(&Src);
  // The copy works between two TUnixMsgBase objects, so a source of another class is refused
  // before anything is read or written.
  if (!U) return TStoreResult::Failed(u"The source folder keeps no message base of this kind");
  return StoreResultAt(*fMB, fMB->CopyChainEx(*U->fMB, SrcIndex, Options, Rec));
}

void TUnixFolderBase::GetMsgHeadersInMode(std::int32_t DeletedMode,
                                          const std::function<bool(TMailMessage *, bool &)> &Accept) {
  // A folder's list takes nearly every record it walks.
  WalkAccepting(*fMB, Accept, static_cast<TMBDeletedMode>(DeletedMode), true);
}

void TUnixFolderBase::GetAllMsgHeadersInMode(std::int32_t DeletedMode, TMailFolder *AFolder,
                                             std::vector<TMailMessage *> &List) {
  if (fMB->fIndex) fMB->fIndex->LoadShownHeaders(static_cast<TMBDeletedMode>(DeletedMode), AFolder, List);
}

bool TUnixFolderBase::ReadMessage(std::int32_t Idx, TStoredMessageRead &Out) {
  TUnixMsgBase &mb = *fMB;
  if (!mb.fIndex || Idx < 0 || Idx >= mb.Count()) return false;
  std::int64_t Off = 0;
  std::unique_ptr<TMemoryStream> S = mb.GetStreamDirectEx(Idx, Off);
  if (!S) return false;
  const TUNewBaseIndex &Ix = *mb.fIndex;
  // Out is filled only from here on, once the stream is there, so a failed read leaves it
  // untouched.
  Out.Stream = std::move(S);
  Out.Offset = Off;
  Out.BaseFileName = mb.FFileName;
  Out.Encrypted = !mb.Plain;
  Out.ServerUID = Ix.GetServerUID(Idx);
  Out.BaseUID = Ix.GetBaseUID(Idx);
  Out.Flags = Ix.GetFlags(Idx);
  Out.UserFlags = Ix.GetUserFlags(Idx);
  // A priority of -2 is held as 254 in an unsigned byte; the cast brings back -2, where widening
  // alone would give 254.
  Out.Priority = static_cast<std::int8_t>(Ix.GetPriority(Idx));  // stored as a signed byte (-2 ... 2)
  Out.XLT = Ix.GetXLT(Idx);
  Out.RcvTimeUnix = Ix.GetMsgRcvTimeUnixUTC(Idx);
  // Bit 0x10000000 of the flags: the record carries tags (its item 60).
  if (Out.Flags & 0x10000000u) {
    if (TMailMessage *M = mb.GetMsgHeader(Idx)) {
      M->IncUse();
      Out.TagText = Utf8ToUtf16(M->GetItem(60));
      M->DecUse();
    }
  }
  return true;
}

bool TUnixFolderBase::ReadOneMessage(std::int32_t Idx, TStoredMessageRead &Out) {
  TUNewBaseIdxRecord rec;
  std::string form, payload;
  if (Idx < 0 || !fMB->ReadOneMessage(Idx, rec, form, payload)) return false;
  Out.Stream = std::make_unique<TMemoryStream>(std::move(payload));
  Out.Offset = rec.HeaderOffset;
  Out.BaseFileName = fMB->FFileName;
  Out.Encrypted = !fMB->Plain;
  Out.ServerUID = rec.ServerUID;
  Out.BaseUID = rec.BaseUID;
  Out.Flags = rec.Flags;
  Out.UserFlags = rec.UserFlags;
  Out.Priority = static_cast<std::int8_t>(rec.Priority);  // stored as a signed byte (-2 ... 2)
  Out.XLT = rec.XLT;
  Out.RcvTimeUnix = rec.fRcvTimeUnix;
  // Bit 0x10000000 of the flags: the record carries tags (its item 60).
  if (Out.Flags & 0x10000000u) {
    TMailMessagePtr m(new TMailMessage());
    // With no session to ask for the record, a temporary one is filled from the fields and form
    // just read, only to get at item 60.
    FieldsToRecord(rec, std::string_view(form), m.get());
    Out.TagText = Utf8ToUtf16(m->GetItem(60));
  }
  return true;
}

bool TUnixFolderBase::Commit() {
  TUnixMsgBase &mb = *fMB;
  if (mb.IsOpen()) return mb.Commit();
  // The folder's store opens again (or is shared with the sessions open
  // elsewhere): its sync writes whatever earlier sessions handed to the system.
  if (!mb.BeginRead()) {
    const EMsgBaseError e(u"The folder's message base cannot be opened to commit it");
    WriteExLog(u"MBase", u"Commit " + mb.FFileName, &e);
    return false;
  }
  // The answer is kept until the session opened here has been closed again.
  const bool ok = mb.Commit();
  mb.EndRead();
  return ok;
}

std::unique_ptr<TFolderBase> TUnixFolderStore::CreateBase(TMailFolder *Folder) {
  if (!Folder) return nullptr;
  return std::make_unique<TUnixFolderBase>(Folder);
}

void TUnixFolderStore::RunFolderAction(const std::string &Keyword, const std::vector<TMailFolder *> &Folders) {
  StartFolderAction(Keyword, Folders);
}

void TUnixFolderStore::ForgetFolder(TMailFolder *Folder) { ForgetFolderInActions(Folder); }

std::int32_t TUnixFolderStore::EmptyFolder(TMailFolder *Folder) { return ::EmptyFolderMessages(Folder); }
std::int32_t TUnixFolderStore::PurgeFolder(TMailFolder *Folder) { return ::PurgeFolderMessages(Folder); }
std::int32_t TUnixFolderStore::KillFolderDupes(TMailFolder *Folder, void (*MB)(void *, TMailMessage *), void *Data) {
  return ::KillFolderDupes(Folder, nullptr, MB, Data);
}
// Without the leading :: the name would find this member and the call would never end; the same
// goes for WithBaseFilesLocked below.
std::int32_t TUnixFolderStore::MarkFolderAllRead(TMailFolder *Folder) { return ::MarkFolderAllRead(Folder); }

std::int32_t TUnixFolderStore::CompressFolder(TMailFolder *Folder) {
  if (!Folder) return 0;
  TUnixMsgBase mb(Folder);
  // The existence test comes before BeginWrite, so a folder without a base file is left alone. A
  // null folder, a missing file and a refused session all answer 0, just as a base with nothing
  // deleted does.
  if (mb.FFileName.empty() || !IsExistingFile(mb.FFileName) || !mb.BeginWrite()) return 0;
  std::int32_t total = 0, deleted = 0, parked = 0, unread = 0;
  try {
    // The deleted messages must be counted before Compress removes them: with six stored and two
    // marked Deleted, the answer is 2.
    mb.ScanMessagesEx(total, deleted, parked, unread);
    mb.Compress();
  } catch (...) {
    mb.EndWriteEx();
    throw;
  }
  mb.EndWriteEx();
  return deleted;
}

bool TUnixFolderStore::WithBaseFilesLocked(const std::u16string &BaseName, const std::function<bool()> &Fn) {
  return ::WithBaseFilesLocked(BaseName, Fn);
}

std::vector<std::u16string> TUnixFolderStore::BaseFiles(const std::u16string &BaseName) {
  // Computed once because it is listed itself and also gives the name of the new index file of a
  // compression.
  const std::u16string index = GetNewIndexFileNameOf(BaseName);
  return {BaseName,
          index,
          GetUIDFileName(BaseName),
          GetCompressMarkerFileName(BaseName),
          GetCompressNewFileName(BaseName),
          GetCompressNewFileName(index)};
}

namespace {
// Made on the first call, so it is ready even when the static initialisation of another unit asks
// for it first.
TUnixFolderStore &TheStore() {
  // Never destroyed: a model object may read a folder during shutdown.
  static auto *S = new TUnixFolderStore;
  return *S;
}
}  // namespace

void InstallUnixFolderStore() { SetFolderStore(&TheStore()); }

void RemoveUnixFolderStore() {
  // Another store (a test's) stays registered.
  if (&FolderStore() == &TheStore()) SetFolderStore(nullptr);
}

namespace {
TStartupRegistration gInstallUnixFolderStore(InstallUnixFolderStore, slmStartImmediately, 0,
                                             u"InstallUnixFolderStore");
}  // namespace
