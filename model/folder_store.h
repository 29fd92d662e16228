#pragma once
// The one seam to the message base for everything above it. TFolderStore
// makes a folder's base (a TFolderBase, used in read or write sessions held
// by TFolderSession) and runs folder actions; the message base registers its
// store at start-up with SetFolderStore, and until then a store without
// bases answers (nothing opens, no action runs). Tests register small fakes.
// The readers of the model (content loader, wrappers, message records,
// message makers) and the filters, IMAP, POP3 and SMTP all go through here;
// a store answers a TStoreResult (model/folder_base_types.h).
//
// Commit is the durability point. A message stored in a folder survives the
// end or a crash of the process, but a power cut or a kernel crash may still
// lose it until a Commit of its folder's base returned true. So callers
// commit once at the end of each fetched batch (not once per message), before
// any step that makes a server or a source forget a message the base alone
// now holds (a POP3 DELE, an IMAP EXPUNGE or server-side MOVE, deleting the
// source after a transfer or a move), and at the end of the user's own saves
// into a folder. When Commit answers false, nothing may be deleted.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/streams.h"
#include "model/folder_base_types.h"

class TMailFolder;
class TMailMessage;
class TMBaseDefLoadFilter;
class TUser;

// One stored message as the model reads it from a folder's base: a stream
// over the message, where it lies in the base file, and the index entry's values.
struct TStoredMessageRead {
  std::unique_ptr<TStream> Stream;
  std::int64_t Offset = 0;      // of the message in BaseFileName
  std::u16string BaseFileName;
  bool Encrypted = false;       // the base file is encrypted
  std::uint32_t ServerUID = 0, BaseUID = 0, Flags = 0;
  std::uint64_t UserFlags = 0;
  std::int32_t Priority = 0;
  std::uint32_t XLT = 0;        // charset table index
  std::uint32_t RcvTimeUnix = 0;
  std::u16string TagText;       // the record's tag text when the index flags say it has tags
};

// A folder's message base: the one interface through which everything above
// the message base reads, stores, flags, copies, moves, deletes and commits.
// Sessions nest (TFolderSession holds one); BeginRead answers false when the
// base cannot be opened, and every other call needs an open session. Records
// it hands out are new and uncounted (use count 0) unless a routine says
// otherwise: the caller owns them. Messages are numbered by their position in
// base order; a store appends, so earlier numbers hold until a compression,
// and AdjustIndexByBaseUID finds a message again.
//
// The defaults are those of a base that cannot be opened: every read finds
// nothing and every change answers that it was not made.
class TFolderBase {
public:
  virtual ~TFolderBase() = default;
  virtual TMailFolder *Folder() = 0;
  // The base file (known once the base was opened).
  virtual std::u16string FileName() = 0;
  // Whether the base file is written in clear (not through the cipher stream).
  virtual bool IsPlain() { return true; }
  virtual bool BeginRead() = 0;
  virtual void EndRead() = 0;
  // A write session of the base; a base that cannot be written answers false.
  virtual bool BeginWrite() { return false; }
  virtual void EndWrite() {}
  // Ends the session and refreshes the folder's counters from the index.
  virtual void EndReadEx() { EndRead(); }
  virtual void EndWriteEx() { EndWrite(); }
  // Inside a write session: a command's many changes of flags and the like
  // are handed to the system together when EndChanges returns, instead of
  // one by one; false (the reason in the exception log) when they cannot be.
  virtual void BeginChanges() {}
  [[nodiscard]] virtual bool EndChanges() { return true; }
  // Whether a session holds the base open.
  virtual bool IsOpen() { return false; }

  // The messages of the base (deleted ones too) and the fixed fields of one.
  virtual std::int32_t Count() { return 0; }
  bool ValidIndex(std::int32_t Idx) { return Idx >= 0 && Idx < Count(); }
  virtual TFolderEntry Entry(std::int32_t Idx) {
    (void)Idx;
    return {};
  }
  // The base flags of the message at Idx, 0 for a bad index.
  virtual std::uint32_t GetMsgFlags(std::int32_t Idx) { return Entry(Idx).Flags; }

  // The message at Idx with its index values; false when missing or unreadable.
  virtual bool ReadMessage(std::int32_t Idx, TStoredMessageRead &Out) = 0;
  // ReadMessage for one look at a message, in a read session of its own
  // when none is open (a base may then read it without loading its index).
  virtual bool ReadOneMessage(std::int32_t Idx, TStoredMessageRead &Out);
  // The stored bytes of the message at Idx; false when missing or unreadable.
  virtual bool ReadMessage(std::int32_t Idx, std::string &Payload) {
    (void)Idx;
    (void)Payload;
    return false;
  }
  // A stream over the stored message at Idx, nullptr when missing.
  virtual std::unique_ptr<TMemoryStream> GetStreamDirect(std::int32_t Idx) {
    (void)Idx;
    return nullptr;
  }
  // Streams over the stored messages at Indices, one per index (nullptr when
  // missing), which a base may read together; safe from several threads
  // wherever GetStreamDirect is.
  virtual void ReadMessages(const std::vector<std::int32_t> &Indices,
                            std::vector<std::unique_ptr<TMemoryStream>> &Out) {
    Out.clear();
    for (const std::int32_t i : Indices) Out.push_back(GetStreamDirect(i));
  }
  // Closes the file handles that ReadMessages keeps for its next calls.
  virtual void ReleaseReadHandles() {}
  virtual void ScanMessagesEx(std::int32_t &Total, std::int32_t &Deleted, std::int32_t &Parked,
                              std::int32_t &Unread) = 0;
  // Appends a record for every message that is not deleted.
  virtual void GetMsgHeaders(std::vector<TMailMessage *> &List) = 0;
  // Appends the records of the messages the deleted mode shows, each counted
  // once (the caller releases them), for Folder (nil: the base's folder).
  virtual void LoadMsgHeaders(std::vector<TMailMessage *> &List, TMailFolder *Folder, TMBDeletedMode Mode) {
    (void)List;
    (void)Folder;
    (void)Mode;
  }
  // Appends the records that meet every condition of the fast-search flag set
  // (0: every message that is not deleted).
  virtual void ScanMessageArea(std::vector<TMailMessage *> &List, std::int32_t FastFlags) = 0;
  // Walks the messages that are not deleted and asks Accept of each record;
  // an accepted record belongs to the caller, a refused one is freed.
  virtual void GetFilteredMsgHeaders(const std::function<bool(TMailMessage *M, bool &Stop)> &Accept) = 0;
  // Walks the entries the filter's deleted mode (set to Mode) shows whose
  // flags have all of FlagsOn and none of FlagsOff, through the filter's
  // header and message checks; the taken records go into the filter's list
  // (counted). HasPartial (when given) tells whether a taken one is partial.
  // Answers the number taken.
  virtual std::int32_t GetFilteredMsgHeaders(TMBaseDefLoadFilter *Filter, TMBDeletedMode Mode = mbdHide,
                                             std::uint32_t FlagsOn = 0, bool *HasPartial = nullptr) {
    (void)Filter;
    (void)Mode;
    (void)FlagsOn;
    (void)HasPartial;
    return 0;
  }
  // As GetFilteredMsgHeaders, over the messages that the message base's
  // deleted mode lets through (0 the live ones, 1 all, 3 all but those gone
  // from the server, 4 the live ones still on it). The message lists load
  // their folders through it.
  virtual void GetMsgHeadersInMode(std::int32_t DeletedMode,
                                   const std::function<bool(TMailMessage *M, bool &Stop)> &Accept) {
    (void)DeletedMode;
    GetFilteredMsgHeaders(Accept);
  }
  // Appends to List, uncounted and in base order, every record that
  // DeletedMode (as above) shows, each naming AFolder when it names no
  // folder. A message list's load of a whole folder.
  virtual void GetAllMsgHeadersInMode(std::int32_t DeletedMode, TMailFolder *AFolder,
                                      std::vector<TMailMessage *> &List);
  // A new record, nullptr when there is none; Folder (when given) is the one it names.
  virtual TMailMessage *GetMsgHeader(std::int32_t Index) = 0;
  virtual TMailMessage *GetMsgHeader(std::int32_t Index, TMailFolder *AsFolder) {
    (void)AsFolder;
    return GetMsgHeader(Index);
  }
  // Writes the record's stream form as the new entry of its base UID; false when it cannot.
  virtual bool RewriteHeader(TMailMessage *R) {
    (void)R;
    return false;
  }

  // Index numbers, -1 when absent.
  virtual std::int32_t FindMsgID(const std::string &MsgID) = 0;
  virtual std::int32_t FindBaseUID(std::uint32_t BaseUID) = 0;
  // Keeps Index when it still holds the UID, else sets it to the UID's index
  // (-1 when gone); answers whether the message was found.
  virtual bool AdjustIndexByBaseUID(std::int32_t &Index, std::uint32_t BaseUID) {
    (void)BaseUID;
    Index = -1;
    return false;
  }
  virtual bool AdjustIndexByServerUID(std::int32_t &Index, std::uint32_t ServerUID) {
    (void)ServerUID;
    Index = -1;
    return false;
  }
  // Server UID -> index over the messages with none of SkipFlags.
  virtual std::unordered_map<std::uint32_t, std::int32_t> GetMsgServerIDHash(std::uint32_t SkipFlags) {
    (void)SkipFlags;
    return {};
  }

  // Stores the message of S (from its position) in a write session.
  // NewRecord (when given) receives a new record of it (the caller's, count 0).
  virtual TStoreResult StoreMsg(TStream *S, const std::string &ServerStrUID, std::uint32_t Flags, std::uint32_t XLT,
                                const std::u16string &Memo, TMailMessage **NewRecord = nullptr,
                                const std::string &CustomData = {}, std::uint32_t RcvTimeUnixUTC = 0) {
    (void)S, (void)ServerStrUID, (void)Flags, (void)XLT, (void)Memo, (void)NewRecord, (void)CustomData,
        (void)RcvTimeUnixUTC;
    return TStoreResult::Failed(u"The folder keeps no message base");
  }
  // Stores a payload with a record already made (the record's items and flags kept).
  virtual TStoreResult StoreWithRecord(std::string_view Payload, TMailMessage *R) {
    (void)Payload, (void)R;
    return TStoreResult::Failed(u"The folder keeps no message base");
  }
  // A new record (one use) of R, a message stored in this base, that keeps
  // R's fields but reads its texts back from the base when first asked for:
  // for lists that keep a record of every message stored. Null when the
  // base cannot give one (the caller keeps R itself then).
  virtual TMailMessage *ThinCopyOfStored(const TMailMessage &R) {
    (void)R;
    return nullptr;
  }
  // Writes new bytes for the message at Index, which so far held less (a
  // remote message known by its header): the full text, or with HeaderOnly
  // its header alone, or with Parts its text parts only. The message keeps
  // its base UID, place and record. False when it cannot.
  virtual bool AddRemoteMsgEx(std::int32_t Index, TStream *S, TMailMessage **NewRecord, bool Parts, bool HeaderOnly) {
    (void)Index, (void)S, (void)NewRecord, (void)Parts, (void)HeaderOnly;
    return false;
  }
  // Copies the message at SrcIndex of Src into this base (both in write
  // sessions for a move, Src in a read session for a copy); Rec (when given)
  // receives where it went. A move (mcoMove) commits this base before it
  // frees the source; a caller that moves many messages copies them all,
  // commits once and then frees the sources.
  virtual TStoreResult CopyChainEx(TFolderBase &Src, std::int32_t SrcIndex, TMsgBaseCopyOptions Options,
                                   TMsgCopyActionRec *Rec = nullptr) {
    (void)Src, (void)SrcIndex, (void)Options, (void)Rec;
    return TStoreResult::Failed(u"The folder keeps no message base");
  }
  // Marks the message deleted (it stays in the base until Compress). A parked
  // message is freed only with FreeParked. ID receives its Message-ID when GetID.
  virtual bool FreeChainExP(std::int32_t Index, bool GetID, bool RemoveExternal, std::string *ID, bool FreeParked) {
    (void)Index, (void)GetID, (void)RemoveExternal, (void)ID, (void)FreeParked;
    return false;
  }
  // Answers the old flags, 0xFFFFFFFF when the base cannot be written.
  virtual std::uint32_t SetMsgFlagsLocalBaseEx(std::int32_t Index, std::uint32_t FlagsOn, std::uint32_t FlagsOff) {
    (void)Index, (void)FlagsOn, (void)FlagsOff;
    return 0xFFFFFFFFu;
  }
  virtual bool SetUserFlagsLocalBaseEx(std::int32_t Index, std::uint64_t On, std::uint64_t Off) {
    (void)Index, (void)On, (void)Off;
    return false;
  }
  // One message's base flags changed on their own, with or without a
  // session open (a base may then write its entry without loading its
  // index; BaseUID, when not 0, is the one the caller knows at Index).
  // Answers as SetMsgFlagsLocalBaseEx; UserFlags receives the message's tags.
  virtual std::uint32_t SetOneMsgFlags(std::int32_t Index, std::uint32_t BaseUID, std::uint32_t FlagsOn,
                                       std::uint32_t FlagsOff, std::uint64_t &UserFlags);
  virtual bool SetMsgColorLocalBase(std::int32_t Index, std::uint32_t Color) {
    (void)Index, (void)Color;
    return false;
  }
  virtual bool SetMsgPriorityLocalBase(std::int32_t Index, std::uint8_t Priority) {
    (void)Index, (void)Priority;
    return false;
  }
  virtual bool SetMsgTagsEx(std::int32_t Index, const std::u16string &Tags) {
    (void)Index, (void)Tags;
    return false;
  }
  // Writes the stored message at Index into AStream (the Bcc field only with
  // mcoSaveBCC); Flags receives the composeflag bits. EnvelopeFrom (when
  // given) receives the envelope sender, Recipients (when given) the
  // addresses of the To, Cc and Bcc fields and of CC. False when it cannot.
  virtual bool ComposeMessageToStream(std::int32_t Index, TUser *U, const std::vector<std::string> *CC,
                                      const std::string &AFromAddr, TRFCMsgComposeOptions Options,
                                      std::uint32_t &Flags, TStream &AStream, bool NeedFull = true,
                                      std::string *EnvelopeFrom = nullptr,
                                      std::vector<std::string> *Recipients = nullptr) {
    (void)Index, (void)U, (void)CC, (void)AFromAddr, (void)Options, (void)Flags, (void)AStream, (void)NeedFull,
        (void)EnvelopeFrom, (void)Recipients;
    return false;
  }
  // Drops the deleted messages from the base's files (in a write session).
  virtual void Compress() {}

  // Makes every message stored and every change made in the folder so far
  // survive a power cut (the base file, then the index, written to the disk);
  // works with or without an open session. False, with the reason in
  // CommitError and the exception log, when they cannot be written: then
  // nothing may rely on them. A base that cannot make its messages durable answers false.
  [[nodiscard]] virtual bool Commit() { return false; }
  virtual std::u16string CommitError() { return {}; }
  // In a write session: drops what the session stored since it began (or
  // since its last Commit); the base is as it was then. False, with nothing
  // dropped, when it cannot (then the caller undoes its stores otherwise).
  [[nodiscard]] virtual bool Rollback() { return false; }
};

// The folder's base from the registered store; never nullptr: a folder that
// keeps no base (or none registered) gets a base that never opens.
std::unique_ptr<TFolderBase> OpenFolderBase(TMailFolder *Folder);

enum class TSessionKind : std::uint8_t { Read, Write };

// One read or write session of a folder's base, ended when the session goes
// (also when a step throws). Test it before use: a session that did not begin
// is false. With UpdateCounters its end refreshes the folder's counters.
class TFolderSession {
public:
  // No session (false).
  TFolderSession() : fBase(nullptr), fKind(TSessionKind::Read), fUpdateCounters(false) {}
  // A session on a base the caller keeps.
  TFolderSession(TFolderBase &Base, TSessionKind Kind, bool UpdateCounters = false);
  // A session on the folder's own base (see OpenFolderBase), which it keeps.
  TFolderSession(TMailFolder *Folder, TSessionKind Kind, bool UpdateCounters = false);
  ~TFolderSession() { End(); }
  TFolderSession(TFolderSession &&O) noexcept;
  // Ends this session, then takes O's.
  TFolderSession &operator=(TFolderSession &&O) noexcept;
  TFolderSession(const TFolderSession &) = delete;
  TFolderSession &operator=(const TFolderSession &) = delete;

  explicit operator bool() const { return fOpen; }
  TFolderBase *operator->() const { return fBase; }
  TFolderBase &Base() const { return *fBase; }
  // Ends the session now (once); with UpdateCounters (when given) refreshing
  // the folder's counters or not, whatever the session was begun with.
  void End();
  void End(bool UpdateCounters) {
    fUpdateCounters = UpdateCounters;
    End();
  }

private:
  std::unique_ptr<TFolderBase> fOwned;
  TFolderBase *fBase;
  TSessionKind fKind;
  bool fUpdateCounters;
  bool fOpen = false;
};

class TFolderStore {
public:
  virtual ~TFolderStore() = default;
  // A base over the folder, not yet open; nullptr when the folder keeps none.
  virtual std::unique_ptr<TFolderBase> CreateBase(TMailFolder *Folder) = 0;
  // Starts the folder action named Keyword ("scan", "compress", ...) on the folders in a worker thread.
  virtual void RunFolderAction(const std::string &Keyword, const std::vector<TMailFolder *> &Folders) = 0;
  // The folder is being freed (any thread): actions started on it and not yet
  // begun pass it over, and one working on it ends before this returns.
  virtual void ForgetFolder(TMailFolder *) {}
  // Maintenance of a folder's base, each in a write session of its own; the
  // store without bases does nothing and answers 0. Compress answers the
  // number of deleted messages it dropped.
  virtual std::int32_t EmptyFolder(TMailFolder *) { return 0; }
  virtual std::int32_t PurgeFolder(TMailFolder *) { return 0; }
  virtual std::int32_t KillFolderDupes(TMailFolder *, void (*)(void *, TMailMessage *), void *) { return 0; }
  virtual std::int32_t MarkFolderAllRead(TMailFolder *) { return 0; }
  virtual std::int32_t CompressFolder(TMailFolder *) { return 0; }
  // Runs Fn while no session of this process has the base of BaseName open
  // and other processes are kept out of it (the base's write lock); false,
  // without running Fn, when the base is in use.
  virtual bool WithBaseFilesLocked(const std::u16string &BaseName, const std::function<bool()> &Fn) {
    (void)BaseName;
    return Fn();
  }
  // Every file that belongs to the base of BaseName: the base, its index, its
  // UID file, a pending compression's marker and its ".new" files.
  virtual std::vector<std::u16string> BaseFiles(const std::u16string &BaseName);
  // The file of its own in which the folder keeps the message at BaseIdx;
  // empty when the message lies in the base.
  virtual std::u16string MsgFileName(TMailFolder *Folder, std::int32_t BaseIdx) {
    (void)Folder;
    (void)BaseIdx;
    return {};
  }
};

// The registered store, or the store without bases when none is.
TFolderStore &FolderStore();
// Registers Store (not owned; it must outlive its registration; nullptr
// restores the store without bases) and answers the one registered before.
TFolderStore *SetFolderStore(TFolderStore *Store);

// Reads through one read session of the folder's base. Each answers false
// when the folder has no base, the base cannot be opened or the message read.
bool ReadStoredMessage(TMailFolder *Folder, std::int32_t BaseIdx, TStoredMessageRead &Out);
// The header lines of the message, from its first line up to (without) the first empty line.
bool ReadStoredHeaderLines(TMailFolder *Folder, std::int32_t BaseIdx, std::vector<std::string> &Lines);
// The same through a read session the caller holds on the base.
bool ReadStoredHeaderLines(TFolderBase &Base, std::int32_t BaseIdx, std::vector<std::string> &Lines);
// The attachment names of the message, parsed from the base, separated by CR (UTF-16).
bool ReadStoredAttachList(TMailFolder *Folder, std::int32_t BaseIdx, std::u16string &List);
