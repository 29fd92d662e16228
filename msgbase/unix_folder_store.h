/*
 * Adapts the message base to the interfaces the model works with, so that model code handles
 * folders without knowing TUnixMsgBase. A caller gets a base from CreateBase, begins a read or
 * write session, works by index and ends the session; when Begin answers false there is no session
 * to end. Many calls pass straight through to the one TUnixMsgBase inside, which holds the session
 * and the index. An index is a position that compaction can change, while a base UID serves to
 * find the same message again.
 */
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

// Keeps no state besides the base it owns. ReadOneMessage, SetOneMsgFlags and Commit work without
// an open session; Entry and ReadMessage need the session's index and answer with a default entry
// or false when there is none.
class TUnixFolderBase : public TFolderBase {
public:
  explicit TUnixFolderBase(TMailFolder *Folder) : TUnixFolderBase(std::make_unique<TUnixMsgBase>(Folder)) {}
  // The other constructors end here, so fSeam is set for every base. MB must not be null; it has
  // been moved from by the time the body runs, hence the use of fMB. fSeam is a plain pointer back
  // to this object and owns nothing.
  explicit TUnixFolderBase(std::unique_ptr<TUnixMsgBase> MB) : fMB(std::move(MB)) { fMB->fSeam = this; }
  // A base over an explicit base file (tools and benchmarks); Folder may be nil.
  TUnixFolderBase(const std::u16string &BaseFileName, TMailFolder *Folder)
      : TUnixFolderBase(std::make_unique<TUnixMsgBase>(BaseFileName, Folder)) {}
  TMailFolder *Folder() override { return fMB->fFolder; }
  std::u16string FileName() override { return fMB->FFileName; }
  bool IsPlain() override { return fMB->Plain; }
  bool BeginRead() override { return fMB->BeginRead(); }
  void EndRead() override { fMB->EndRead(); }
  bool BeginWrite() override { return fMB->BeginWrite(); }
  void EndWrite() override { fMB->EndWrite(); }
  void EndReadEx() override { fMB->EndReadEx(); }
  void EndWriteEx() override { fMB->EndWriteEx(); }
  void BeginChanges() override { fMB->BeginChanges(); }
  bool EndChanges() override { return fMB->EndChanges(); }
  bool IsOpen() override { return fMB->IsOpen(); }
  std::int32_t Count() override { return fMB->Count(); }
  // The answer is a copy, so it stays usable after the session has ended or the index has changed.
  TFolderEntry Entry(std::int32_t Idx) override;
  std::uint32_t GetMsgFlags(std::int32_t Idx) override { return fMB->GetMsgFlags(Idx); }
  // Idx runs from 0 to Count() - 1; anything else, or a base without an index, gives false with
  // Out untouched.
  bool ReadMessage(std::int32_t Idx, TStoredMessageRead &Out) override;
  // Without a session, the base's files are read for the one entry (TUnixMsgBase::ReadOneMessage).
  bool ReadOneMessage(std::int32_t Idx, TStoredMessageRead &Out) override;
  bool ReadMessage(std::int32_t Idx, std::string &Payload) override { return fMB->ReadMessage(Idx, Payload); }
  std::unique_ptr<TMemoryStream> GetStreamDirect(std::int32_t Idx) override { return fMB->GetStreamDirect(Idx); }
  void ReadMessages(const std::vector<std::int32_t> &Indices,
                    std::vector<std::unique_ptr<TMemoryStream>> &Out) override {
    fMB->ReadMessages(Indices, Out);
  }
  void ReleaseReadHandles() override { fMB->ReleaseReadHandles(); }
  void ScanMessagesEx(std::int32_t &Total, std::int32_t &Deleted, std::int32_t &Parked,
                      std::int32_t &Unread) override {
    fMB->ScanMessagesEx(Total, Deleted, Parked, Unread);
  }
  void GetMsgHeaders(std::vector<TMailMessage *> &List) override;
  // Unlike GetMsgHeaders, this hands List straight to the base and does not reset the records' use
  // counts afterwards.
  void LoadMsgHeaders(std::vector<TMailMessage *> &List, TMailFolder *AsFolder, TMBDeletedMode Mode) override {
    fMB->GetMsgHeaders(List, AsFolder, Mode);
  }
  void ScanMessageArea(std::vector<TMailMessage *> &List, std::int32_t FastFlags) override;
  // Accept answers true to take a record, which then belongs to its caller with a use count of 0,
  // and can set Stop to end the walk. Messages marked Deleted are hidden. Over 40 live messages,
  // taking each index divisible by 5 gives 8 records.
  void GetFilteredMsgHeaders(const std::function<bool(TMailMessage *M, bool &Stop)> &Accept) override;
  // The records taken stay with Filter, whose DeletedMode is overwritten with Mode and keeps that
  // value after the call.
  std::int32_t GetFilteredMsgHeaders(TMBaseDefLoadFilter *Filter, TMBDeletedMode Mode, std::uint32_t FlagsOn,
                                     bool *HasPartial) override;
  // DeletedMode is cast to TMBDeletedMode without a range check, so it must be the value of one of
  // that type's members.
  void GetMsgHeadersInMode(std::int32_t DeletedMode,
                           const std::function<bool(TMailMessage *M, bool &Stop)> &Accept) override;
  void GetAllMsgHeadersInMode(std::int32_t DeletedMode, TMailFolder *AFolder,
                              std::vector<TMailMessage *> &List) override;
  TMailMessage *GetMsgHeader(std::int32_t Index) override { return fMB->GetMsgHeader(Index); }
  TMailMessage *GetMsgHeader(std::int32_t Index, TMailFolder *AsFolder) override {
    return fMB->GetMsgHeader(Index, AsFolder);
  }
  // The index is tested first, as a base may have none; the answer is then false and nothing is
  // written.
  bool RewriteHeader(TMailMessage *R) override { return fMB->fIndex && fMB->fIndex->RewriteHeader(R); }
  std::int32_t FindMsgID(const std::string &MsgID) override { return fMB->FindMsgID(MsgID); }
  std::int32_t FindBaseUID(std::uint32_t BaseUID) override { return fMB->FindBaseUID(BaseUID); }
  // Index is passed by reference so that the base can correct a position that no longer fits the
  // message with this BaseUID. When compaction takes message 0 out of five, for example, message 2
  // moves from index 2 to index 1.
  bool AdjustIndexByBaseUID(std::int32_t &Index, std::uint32_t BaseUID) override {
    return fMB->AdjustIndexByBaseUID(Index, BaseUID);
  }
  bool AdjustIndexByServerUID(std::int32_t &Index, std::uint32_t ServerUID) override {
    return fMB->AdjustIndexByServerUID(Index, ServerUID);
  }
  std::unordered_map<std::uint32_t, std::int32_t> GetMsgServerIDHash(std::uint32_t SkipFlags) override {
    return fMB->GetMsgServerIDHash(SkipFlags);
  }
  TStoreResult StoreMsg(TStream *S, const std::string &ServerStrUID, std::uint32_t Flags, std::uint32_t XLT,
                        const std::u16string &Memo, TMailMessage **NewRecord, const std::string &CustomData,
                        std::uint32_t RcvTimeUnixUTC) override;
  TStoreResult StoreWithRecord(std::string_view Payload, TMailMessage *R) override;
  TMailMessage *ThinCopyOfStored(const TMailMessage &R) override;
  bool AddRemoteMsgEx(std::int32_t Index, TStream *S, TMailMessage **NewRecord, bool Parts, bool HeaderOnly) override {
    return fMB->AddRemoteMsgEx(Index, S, NewRecord, Parts, HeaderOnly);
  }
  TStoreResult CopyChainEx(TFolderBase &Src, std::int32_t SrcIndex, TMsgBaseCopyOptions Options,
                           TMsgCopyActionRec *Rec) override;
  bool FreeChainExP(std::int32_t Index, bool GetID, bool RemoveExternal, std::string *ID, bool FreeParked) override {
    return fMB->FreeChainExP(Index, GetID, RemoveExternal, ID, FreeParked);
  }
  std::uint32_t SetMsgFlagsLocalBaseEx(std::int32_t Index, std::uint32_t FlagsOn, std::uint32_t FlagsOff) override {
    return fMB->SetMsgFlagsLocalBaseEx(Index, FlagsOn, FlagsOff);
  }
  // Without a session, the base's files take the one entry's change (TUnixMsgBase::SetOneMsgFlags).
  std::uint32_t SetOneMsgFlags(std::int32_t Index, std::uint32_t BaseUID, std::uint32_t FlagsOn,
                               std::uint32_t FlagsOff, std::uint64_t &UserFlags) override {
    return fMB->SetOneMsgFlags(Index, BaseUID, FlagsOn, FlagsOff, UserFlags);
  }
  bool SetUserFlagsLocalBaseEx(std::int32_t Index, std::uint64_t On, std::uint64_t Off) override {
    return fMB->SetUserFlagsLocalBaseEx(Index, On, Off);
  }
  bool SetMsgColorLocalBase(std::int32_t Index, std::uint32_t Color) override {
    return fMB->SetMsgColorLocalBase(Index, Color);
  }
  bool SetMsgPriorityLocalBase(std::int32_t Index, std::uint8_t Priority) override {
    return fMB->SetMsgPriorityLocalBase(Index, Priority);
  }
  bool SetMsgTagsEx(std::int32_t Index, const std::u16string &Tags) override { return fMB->SetMsgTagsEx(Index, Tags); }
  bool ComposeMessageToStream(std::int32_t Index, TUser *U, const std::vector<std::string> *CC,
                              const std::string &AFromAddr, TRFCMsgComposeOptions Options, std::uint32_t &Flags,
                              TStream &AStream, bool NeedFull, std::string *EnvelopeFrom,
                              std::vector<std::string> *Recipients) override {
    return fMB->ComposeMessageToStream(Index, U, CC, AFromAddr, Options, Flags, AStream, NeedFull, EnvelopeFrom,
                                       Recipients);
  }
  void Compress() override { fMB->Compress(); }
  // TUnixMsgBase::Commit, in a read session of its own when none is open.
  bool Commit() override;
  std::u16string CommitError() override { return fMB->CommitError(); }
  bool Rollback() override { return fMB->Rollback(); }
  TUnixMsgBase &Base() { return *fMB; }

private:
  std::unique_ptr<TUnixMsgBase> fMB;
};

// Has no fields, so one object can serve every folder; what a call needs comes in through its
// arguments.
class TUnixFolderStore : public TFolderStore {
public:
  // A null Folder gives a null pointer, so the answer has to be tested before a session is begun.
  // Each call for a folder makes a separate base object.
  std::unique_ptr<TFolderBase> CreateBase(TMailFolder *Folder) override;
  // Through the folder actions of this subsystem (msgbase/folder_actions.h).
  void RunFolderAction(const std::string &Keyword, const std::vector<TMailFolder *> &Folders) override;
  void ForgetFolder(TMailFolder *Folder) override;
  // Through the whole-folder operations of msgbase/folder_helpers.h.
  std::int32_t EmptyFolder(TMailFolder *Folder) override;
  std::int32_t PurgeFolder(TMailFolder *Folder) override;
  std::int32_t KillFolderDupes(TMailFolder *Folder, void (*MB)(void *, TMailMessage *), void *Data) override;
  std::int32_t MarkFolderAllRead(TMailFolder *Folder) override;
  std::int32_t CompressFolder(TMailFolder *Folder) override;
  bool WithBaseFilesLocked(const std::u16string &BaseName, const std::function<bool()> &Fn) override;
  // Includes the marker and the new files that a compression uses, so the list can name files that
  // do not exist at the moment.
  std::vector<std::u16string> BaseFiles(const std::u16string &BaseName) override;
};

// Registers the process's TUnixFolderStore as the model's folder store.
void InstallUnixFolderStore();
// Takes it out again (when it is the one registered).
void RemoveUnixFolderStore();
