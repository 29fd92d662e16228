#pragma once
// The model's one seam to the message base. TFolderStore makes a folder's
// base (a TFolderBase, opened by read sessions) and runs folder actions; the
// message base registers its store at start-up with SetFolderStore, and until
// then a store without bases answers (nothing opens, no action runs). Tests
// register small fakes. Every reader in the model (content loader, wrappers,
// message records, message makers) goes through here and only reads: a read
// never writes to a base.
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
#include <vector>

#include "foundation/streams.h"

class TMailFolder;
class TMailMessage;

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

// A folder's message base. Read sessions nest; BeginRead answers false when
// the base cannot be opened, and every other call needs an open session.
// Records it hands out are new and uncounted (use count 0): the caller owns them.
class TFolderBase {
public:
  virtual ~TFolderBase() = default;
  virtual TMailFolder *Folder() = 0;
  // The base file (known once the base was opened).
  virtual std::u16string FileName() = 0;
  virtual bool BeginRead() = 0;
  virtual void EndRead() = 0;
  // The message at Idx with its index values; false when missing or unreadable.
  virtual bool ReadMessage(std::int32_t Idx, TStoredMessageRead &Out) = 0;
  virtual void ScanMessagesEx(std::int32_t &Total, std::int32_t &Deleted, std::int32_t &Parked,
                              std::int32_t &Unread) = 0;
  // Appends a record for every message that is not deleted.
  virtual void GetMsgHeaders(std::vector<TMailMessage *> &List) = 0;
  // Appends the records that meet every condition of the fast-search flag set
  // (0: every message that is not deleted).
  virtual void ScanMessageArea(std::vector<TMailMessage *> &List, std::int32_t FastFlags) = 0;
  // Walks the messages that are not deleted and asks Accept of each record;
  // an accepted record belongs to the caller, a refused one is freed.
  virtual void GetFilteredMsgHeaders(const std::function<bool(TMailMessage *M, bool &Stop)> &Accept) = 0;
  // As GetFilteredMsgHeaders, over the messages that the message base's
  // deleted mode lets through (0 the live ones, 1 all, 3 all but those gone
  // from the server, 4 the live ones still on it). The message lists load
  // their folders through it.
  virtual void GetMsgHeadersInMode(std::int32_t DeletedMode,
                                   const std::function<bool(TMailMessage *M, bool &Stop)> &Accept) {
    (void)DeletedMode;
    GetFilteredMsgHeaders(Accept);
  }
  // Ends the read session and brings the folder's counters up to date from the index.
  virtual void EndReadEx() { EndRead(); }
  // A new record, nullptr when there is none.
  virtual TMailMessage *GetMsgHeader(std::int32_t Index) = 0;
  // Index numbers, -1 when absent.
  virtual std::int32_t FindMsgID(const std::string &MsgID) = 0;
  virtual std::int32_t FindBaseUID(std::uint32_t BaseUID) = 0;
  // Makes every message stored and every change made in the folder so far
  // survive a power cut (the base file, then the index, written to the disk);
  // works with or without an open session. False, with the reason in the
  // exception log, when they cannot be written: then nothing may rely on them.
  // A base that cannot make its messages durable answers false.
  [[nodiscard]] virtual bool Commit() { return false; }
  // A write session of the base; a base that cannot be written answers false.
  virtual bool BeginWrite() { return false; }
  virtual void EndWrite() {}
};

class TFolderStore {
public:
  virtual ~TFolderStore() = default;
  // A base over the folder, not yet open; nullptr when the folder keeps none.
  virtual std::unique_ptr<TFolderBase> CreateBase(TMailFolder *Folder) = 0;
  // Starts the folder action named Keyword ("scan", "compress", ...) on the folders in a worker thread.
  virtual void RunFolderAction(const std::string &Keyword, const std::vector<TMailFolder *> &Folders) = 0;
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
// The attachment names of the message, parsed from the base, separated by CR (UTF-16).
bool ReadStoredAttachList(TMailFolder *Folder, std::int32_t BaseIdx, std::u16string &List);
