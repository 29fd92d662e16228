#pragma once
// TUnixMsgBase: a folder's message base for one session of its user. Many
// objects may be open over the same folder at once (on any thread); they
// share the folder's one TMsgBaseStore, which is opened with the first and
// closed with the last. Read and write sessions nest and are counted; each
// begin answers false when the base cannot be opened.
//
// Messages are numbered by their position in base order (the index's
// numbering, see TUNewBaseIndex); storing appends, so earlier numbers hold
// until a compression. AdjustIndexByBaseUID finds a message again.
//
// Durability. A store that answered an index has the message's bytes in the
// base file and its record (memo, server UID and all) in the index file,
// handed to the system; so has every change of flags, colour, priority, tags
// or deletion that returned, in a write session or not: a crash of the
// process loses none of them. A power cut or a
// kernel crash may still lose the message until Commit returns: Commit makes
// the system write the base file, then the index file, to the disk. So a caller
// commits before anything forgets a message that the base alone now holds
// (a POP3 DELE or an IMAP EXPUNGE or move on the server, freeing the source
// of a move or transfer), at the end of each fetched batch and on the user's
// own saves: once per batch, not once per message. A write session's end
// hands the index header and the UID counter to the system, without waiting
// for the disk (an open after a crash catches them up).

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/streams.h"
#include "model/folder_base_types.h"
#include "msgbase/base_index_api.h"
#include "msgbase/base_names.h"

class TFolderBase;
class TMailFolder;
class TMailMessage;
class TUser;

PELLAM_EXCEPTION_CLASS(EMsgFlagsError, Exception);

// Runs Fn while no session of this process has the base of BaseName open
// and other processes are kept out (flock on the base file); false, without
// running Fn, when the base is in use. For moving or deleting its files.
bool WithBaseFilesLocked(const std::u16string &BaseName, const std::function<bool()> &Fn);

// Shutdown step: lets go of the process's open message bases (each closes
// when its last session ends).
void FinalizeMBase();

// Makes the fixed fields and stream form of a record from a stored message
// (used when storing and when the index is rebuilt from the base).
void MakeRecordFromPayload(std::string_view Payload, TMailMessage *R);
void MakeRecordFormFromPayload(std::string_view Payload, TUNewBaseIdxRecord &Rec, std::string &Form);

class TUnixMsgBase {
public:
  explicit TUnixMsgBase(TMailFolder *Folder);
  // A base over an explicit base file (tools and tests); Folder may be nil.
  explicit TUnixMsgBase(const std::u16string &BaseFileName, TMailFolder *Folder = nullptr);
  ~TUnixMsgBase();
  TUnixMsgBase(const TUnixMsgBase &) = delete;
  TUnixMsgBase &operator=(const TUnixMsgBase &) = delete;

  std::u16string FFileName;
  bool Plain = true;
  TMailFolder *fFolder = nullptr;
  std::unique_ptr<TUNewBaseIndex> fIndex;
  // The folder base that wraps this one (its load filters see it), when any.
  TFolderBase *fSeam = nullptr;

  // Sessions
  bool BeginRead();
  bool BeginReadEx(std::uint32_t Flags) {
    (void)Flags;
    return BeginRead();
  }
  void EndRead();
  // Ends reading and refreshes the folder's counters from the index.
  void EndReadEx();
  bool BeginWrite();
  // Ends writing; the last writer's end of a session that changed the base
  // updates the folder's counters (an IMAP folder's come from its server).
  void EndWrite();
  // Ends writing and updates the folder's counters.
  void EndWriteEx();
  // A command's many changes, kept together (TMsgBaseStore::BeginChanges).
  void BeginChanges();
  [[nodiscard]] bool EndChanges();
  // The durability point (see above) for everything stored or changed in
  // this folder so far; false (the reason in the exception log) when the
  // files cannot be written to the disk: then nothing may rely on them, and
  // the base takes no more writes until it is opened again.
  [[nodiscard]] bool Commit();
  // In a write session: drops every message stored since the session began
  // (or since its last Commit), so that the base, its index and the folder's
  // counts are as they were then. False, with nothing dropped, when there is
  // no write session, when the session changed messages it did not store or
  // another session writes the folder beside it, or when the files cannot be
  // cut back (the reason in the exception log).
  [[nodiscard]] bool Rollback();
  // Why the last Commit answered false.
  const std::u16string &CommitError() const { return fCommitError; }
  // Why the last store answered a negative index (empty when the base gave no reason).
  const std::u16string &StoreError() const { return fStoreError; }
  bool IsOpen() const { return fStore != nullptr; }
  // The store's repairs made when it was opened.
  int RepairCount() const;

  std::int32_t Count() const { return fIndex ? fIndex->GetCount() : 0; }

  // Storing. Answers the new index, negative on failure; NewRecord (when
  // given) receives a new record of the message (the caller's, count 0).
  std::int32_t StoreMsgExMemo(TStream *S, const std::string &ServerStrUID, std::uint32_t Flags, std::uint32_t XLT,
                              const std::u16string &Memo, TMailMessage **NewRecord = nullptr,
                              const std::string &CustomData = {}, std::uint32_t RcvTimeUnixUTC = 0);
  // Writes new bytes for the message at Index, which so far held less (a
  // remote message known by its header): the full text, or with HeaderOnly
  // its header alone, or with Parts its text parts only. The message keeps
  // its base UID, place and record; its flags lose 0x430000 and gain 0x400000
  // for a header only, 0x20000 for text parts only. NewRecord (when given)
  // receives its new record (the caller's, count 0). False when it cannot.
  bool AddRemoteMsgEx(std::int32_t Index, TStream *S, TMailMessage **NewRecord, bool Parts, bool HeaderOnly);
  // Stores a payload with a record already made (the record's items and flags kept).
  std::int32_t StoreWithRecord(std::string_view Payload, TMailMessage *R);
  // A new record (one use) of the message R stored in this base, with R's
  // fields but no texts of its own: they are read back from the base when
  // first asked for, from any thread, whether or not a session of the base
  // is open then. For lists that keep a record of every message stored.
  TMailMessage *ThinCopyOfStored(const TMailMessage &R) const;

  // Reading
  std::unique_ptr<TMemoryStream> GetStreamDirect(std::int32_t Index);
  std::unique_ptr<TMemoryStream> GetStreamDirectEx(std::int32_t Index, std::int64_t &Offset);
  bool ReadMessage(std::int32_t Index, std::string &Payload);
  // The counts of a scan of the folder (TStoredCounts), set as the
  // folder's counters as the end of a read session sets them: from the
  // base's files without loading its index when no store of this process
  // has it open and the files need nothing of an open, else through a read
  // session. False when the base cannot be opened.
  bool ScanFolderCounts(TStoredCounts &Counts);
  // One look at the message at Index, with or without a session: through
  // the store when one of this process has the base open, else from the
  // files without loading the whole index (ReadStoredMessageFromFiles), else
  // through a store opened for it. Rec and Form receive its entry, Payload
  // its stored bytes; false when the base holds none at Index or it cannot
  // be read.
  bool ReadOneMessage(std::int32_t Index, TUNewBaseIdxRecord &Rec, std::string &Form, std::string &Payload);
  // The stream form of the message of BaseUID as the base keeps it or reads
  // it back from its index file (TMsgBaseStore::ReadForm, whose locking
  // holds: callable from any thread, also while another one stores into
  // this folder). False when the folder is not open or holds no live entry
  // of BaseUID; raises EMsgBaseError when its entry on the file is damaged.
  bool ReadFormOf(std::uint32_t BaseUID, std::string &Form);
  // The stored bytes of the messages at Indices, read together (see
  // TMsgBaseStore::ReadPayloads); nullptr for one that is missing or unreadable.
  void ReadMessages(const std::vector<std::int32_t> &Indices, std::vector<std::unique_ptr<TMemoryStream>> &Out);
  // Closes the handles ReadMessages keeps (TMsgBaseStore::ReleaseReaders).
  void ReleaseReadHandles();
  // A new record (the caller's, count 0), nullptr when absent.
  TMailMessage *GetMsgHeader(std::int32_t Index, TMailFolder *Folder = nullptr);
  std::uint32_t GetMsgFlags(std::int32_t Index);
  // Appends the records of the messages the deleted mode shows, counted once
  // each. A record that cannot be read is left out and named in the log.
  void GetMsgHeaders(std::vector<TMailMessage *> &List, TMailFolder *Folder = nullptr,
                     TMBDeletedMode Mode = mbdHide);
  std::int32_t GetFilteredMsgHeaders(TMBaseDefLoadFilter *Filter, TMBDeletedMode Mode = mbdHide);
  // Appends (counted) the records that match any of the scopes; deleted ones never.
  std::int32_t ScanMessageArea(std::vector<TMailMessage *> &List, std::uint32_t Scopes);
  void ScanMessagesEx(std::int32_t &Total, std::int32_t &Deleted, std::int32_t &Parked, std::int32_t &Unread);

  // Look-ups
  std::int32_t FindMsgID(const std::string &MsgID);
  std::int32_t FindBaseUID(std::uint32_t BaseUID) const { return fIndex ? fIndex->FindBaseUID(BaseUID) : -1; }
  // Keeps Index when it still holds the UID, else sets it to the UID's index
  // (-1 when gone); answers whether the message was found.
  bool AdjustIndexByBaseUID(std::int32_t &Index, std::uint32_t BaseUID) const;
  bool AdjustIndexByServerUID(std::int32_t &Index, std::uint32_t ServerUID) const;
  // Server UID -> index over the messages with none of SkipFlags.
  std::unordered_map<std::uint32_t, std::int32_t> GetMsgServerIDHash(std::uint32_t SkipFlags) const;

  // Changes (in place, one entry's write each)
  // Answers the old flags, 0xFFFFFFFF when the base cannot be written; a
  // mask of all ones raises EMsgFlagsError.
  std::uint32_t SetMsgFlagsLocalBaseEx(std::int32_t Index, std::uint32_t FlagsOn, std::uint32_t FlagsOff);
  // One message's base flags changed on their own, with or without a
  // session: through the store when one of this process has the base open,
  // else in the files without loading the whole index
  // (ChangeStoredFlagsInFiles; the folder's counters then set as the end of
  // a write session sets them), else in a write session of its own. A
  // BaseUID (not 0) that the files do not hold at Index sends it to the
  // session. Answers the old flags as SetMsgFlagsLocalBaseEx does; UserFlags
  // receives the message's tags.
  std::uint32_t SetOneMsgFlags(std::int32_t Index, std::uint32_t BaseUID, std::uint32_t FlagsOn,
                               std::uint32_t FlagsOff, std::uint64_t &UserFlags);
  bool SetUserFlagsLocalBaseEx(std::int32_t Index, std::uint64_t On, std::uint64_t Off);
  // A colour group above 255 (or a record holding one) rewrites the entry:
  // the full ID is an item of the record, the entry's byte its low byte.
  bool SetMsgColorLocalBase(std::int32_t Index, std::uint32_t Color);
  bool SetMsgPriorityLocalBase(std::int32_t Index, std::uint8_t Priority);
  // Tags are a text of the record: its entry is rewritten.
  bool SetMsgTagsEx(std::int32_t Index, const std::u16string &Tags);

  // Copies the message at SrcIndex of Src into this base; answers the new
  // index or a negative number. Rec (when given) receives where it went.
  // A move (mcoMove) commits this base before it frees the source; a caller
  // that moves many messages copies them all, commits once and then frees
  // the sources.
  std::int32_t CopyChainEx(TUnixMsgBase &Src, std::int32_t SrcIndex, TMsgBaseCopyOptions Options,
                           TMsgCopyActionRec *Rec = nullptr);
  // Marks the message deleted (it stays in the base until Compress). A parked
  // message is freed only with FreeParked. ID receives its Message-ID when GetID.
  bool FreeChainExP(std::int32_t Index, bool GetID, bool RemoveExternal, std::string *ID, bool FreeParked);

  // Writes the stored message at Index into AStream (the Bcc field only with
  // mcoSaveBCC); Flags receives the composeflag bits. EnvelopeFrom (when
  // given) receives the envelope sender: AFromAddr when set, else the first
  // From address. Recipients (when given) receives the addresses of the To,
  // Cc and Bcc fields and of CC, each once (compared without case). False
  // when it cannot.
  bool ComposeMessageToStream(std::int32_t Index, TUser *U, const std::vector<std::string> *CC,
                              const std::string &AFromAddr, TRFCMsgComposeOptions Options, std::uint32_t &Flags,
                              TStream &AStream, bool NeedFull = true, std::string *EnvelopeFrom = nullptr,
                              std::vector<std::string> *Recipients = nullptr);

  void Compress();

  // The synchronisation list: one sorted line per live message, its key
  // (the payload's size, the CRC-32 of the payload and the Message-ID, so
  // that the same message gives the same key in two installations), a tab
  // and its status flags (read, replied, flagged, forwarded) in hexadecimal.
  // The base is open for reading or writing. SaveSyncInfo writes it into S;
  // false after an error (logged).
  bool SaveSyncInfo(TStream &S);
  std::string SyncList();
  // Copies into Dest (open for writing) the messages whose keys OldList
  // lacks (every message without a list); Count receives their number and
  // NewList this base's list. False on failure.
  bool BackupMsgs2(TUnixMsgBase &Dest, const std::string *OldList, std::int32_t &Count, std::string &NewList);
  // Copies into Dest the messages whose keys List lacks; false after an error (logged).
  bool CreateSyncBase(const std::string &List, TUnixMsgBase &Dest, std::int32_t &Count);
  // Adds the messages of Source (may be null) whose keys this base (open
  // for writing) lacks, then gives the messages whose keys List holds the
  // list's status flags. Never deletes. False on failure.
  bool RestoreMsgs2(TUnixMsgBase *Source, const std::string &List);

private:
  bool Open();
  void Close();
  void Refresh() {
    if (fIndex) fIndex->Refresh();
  }
  void UpdateFolderCounters();
  // Sets the folder's counters from counts read from the files, unless a
  // store of the base is open or was made since (Made: how many were made
  // before the files were read); answers whether it set them.
  bool SetCountersFromFiles(const TStoredCounts &C, std::uint64_t Made);

  std::shared_ptr<TMsgBaseStore> fStore;
  int fReaders = 0;
  int fWriters = 0;
  // The entries as the first writer of the session found them: a newer set
  // at the session's end means the base changed.
  std::weak_ptr<const TIndexEntries> fSessionEntries;
  std::u16string fCommitError;
  std::u16string fStoreError;
};
