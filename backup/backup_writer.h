#pragma once
// TBackupThread: writes one maintenance archive in a worker thread (the
// accounts' files, their folders with the messages, attachment files, address
// books and the global settings, as its options ask), also as an update
// backup against an earlier archive and as the two synchronisation files.
//
// The archive is written under a new name beside the target ("name.$N", or a
// name of mkstemp's when those are used up), flushed to the disk and renamed
// over the target only when it is whole: a stopped or failed run leaves the
// old archive as it was and no part of the new one. Everything the run writes
// (archive, temporary bases, temporary files) is created with mode 0600, the
// temporary files inside a private folder beside the archive that goes with
// the run. The source mail is only read, through the bases' own sessions.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup/archive_header.h"
#include "backup/backup_thread.h"
#include "foundation/hook_tables.h"

class TAddressBook;
class TFolderIDList;
class TMailFolder;
class TUser;

// What the writer needs of higher folders, each filled by its owner.
struct TBackupWriterServices {
  // The address book window's columns written to a new file in Dir; its
  // path, or empty when there is no window.
  std::function<std::u16string(const std::u16string &Dir)> StoreBookColumns = [](const std::u16string &) {
    return std::u16string();
  };
  // The further pad files of the notes pad, in the pad list's order, each
  // with whether it passes through the store cipher.
  std::function<std::vector<std::pair<std::u16string, bool>>()> NotePadFiles = [] {
    return std::vector<std::pair<std::u16string, bool>>();
  };
};
TBackupWriterServices &BackupWriterServices();

// The window's side of a worker's request to export a book (code 10): the
// book's contacts as LDIF into the request's stream, then its event.
void HandleExportBookRequest(TExportABMsg &Request);

class TBackupThread : public TBckProcessThread {
public:
  // A thread that is not started yet; the lists are copied, AUD (the header
  // of the previous archive or of the partner's step-1 file) is kept.
  TBackupThread(HWND aWH, TPellamEvent *aStopEvent, TBackupOptions AOptions, const std::vector<TUser *> &AUserList,
                const std::vector<TAddressBook *> &ABookList, const std::u16string &AFileNameW,
                const std::u16string &ASrcFileW, const std::u16string &ACommentW, const std::u16string &APasswordW,
                std::unique_ptr<TStringContainer> AUD, TFolderIDList *AFolderList);
  ~TBackupThread() override;

  // Packs Source into Dest at ALevel and adds the time spent to the counters.
  int CompressStreamBenchmark(TStream &Source, TStream &Dest, int ALevel);

  // Runs the work on the calling thread (what Start runs on a thread of its own).
  void RunHere() { Execute(); }

  std::u16string FileNameW;
  std::vector<TUser *> UserList;
  std::vector<TAddressBook *> BookList;
  std::vector<TMailFolder *> FolderList;  // empty: every folder
  bool HasFolderList = false;
  std::unique_ptr<TStringContainer> UD;
  std::u16string PasswordW;
  // The pass phrase that protects a synchronisation file (the archive's
  // password never does); empty: the file is not protected.
  std::u16string SyncPassPhraseW;
  std::u16string CommentW;
  std::u16string SrcFileW;
  bool OK = true;
  std::int32_t SlightErrors = 0;
  // The header's time (UTC seconds since 1970); the system clock unless set.
  std::function<std::int64_t()> Clock;
  // The wait before the completion of a synchronisation file, in ms.
  std::uint32_t SyncDoneDelayMs = 1100;
  // Where the archive was written before its rename (for tests and logs).
  std::u16string WrittenAs;

  // Time spent packing (time-stamp counter cycles), in zlib and in the block
  // checks (ns, summed over the packing threads), for the timing log.
  std::uint64_t FTimeElapsedInCompressStream = 0, FTimeElapsedInCompress2 = 0, FTimeElapsedInCRC32 = 0;

protected:
  void Execute() override;

private:
  struct TPrevSyncList {
    std::int64_t Offset, Length;
  };

  void WriteArchive(TArchiveKind Kind);
  bool OpenNewArchiveFile();
  void FinishArchive();
  void DeleteRunFiles();
  std::u16string NewTempPath(const std::u16string &Name);

  std::int64_t BeginItem(TStringContainer &D, const std::u16string &Comment);
  void EndItem(std::int64_t DataStart);
  void WriteMarker(TStringContainer &D);
  void CheckArchive(const std::u16string &Comment);
  void PackInto(TStream &Source, const std::u16string &SourcePath, const std::u16string &Comment, bool Encrypt);
  enum TFileItemResult { fiWritten, fiMissing, fiUnreadable };
  TFileItemResult WriteFileItem(const std::u16string &Path, const std::u16string &StoredName, bool Decrypt,
                                bool SkipExistTest = false);
  void WriteStreamItem(TStream &Data, const std::u16string &StoredName);
  void ReportSlightError(const std::u16string &Text, std::int32_t Total);

  void WriteAccountItem(TUser &U);
  void WriteFoldersItem(TUser &U);
  void WriteFolderItem(TUser &U, TMailFolder &F, int Number, int Total);
  // The files beside a folder's base that the folder needs to go on where
  // it was (a feed's item UIDs), each stored as the folder's stem and its
  // extension.
  struct TFolderSideFile {
    std::u16string Path;
    std::u16string Extension;
  };
  static std::vector<TFolderSideFile> FolderSideFiles(const std::u16string &BaseFile);
  void WriteFolderSideFiles(const std::vector<TFolderSideFile> &Files, const std::u16string &Stem);
  void WriteSyncListItem(const std::string &List);
  void WriteAttachmentsItem(TUser &U);
  void WriteAddressBookItems(const std::vector<TAddressBook *> &Books, TUser *Owner);
  void WritePreferencesItem();
  void WriteColoursItem();
  void WriteSettingsStreamItem(const char *Kind);

  bool OpenUpdateSource();
  void BuildPreviousFolderMap(TUser &U);
  // Unpacks a payload of the previous archive; Protected: it was encrypted
  // under that archive's password (id 27 of its header).
  bool ReadPrevious(std::int64_t Offset, std::int64_t Length, std::string &Unpacked, bool Protected = false);
  std::vector<std::unique_ptr<TStringContainer>> ListPrevious(TStringContainer &Item);

  std::unique_ptr<TDosStream> fArchive;
  std::u16string fTempDir;
  std::unique_ptr<TDosStream> fPrev;
  std::vector<std::unique_ptr<TStringContainer>> fPrevItems;
  bool fPrevOpened = false;
  std::map<std::u16string, std::vector<TPrevSyncList>> fPrevFolders;  // upper-cased keys
  std::map<std::u16string, std::unique_ptr<TStringContainer>> fPartnerFolders;
  int fTempNumber = 0;
  std::uint64_t fStartNs = 0, fStartCycles = 0;
  bool fFinished = false;  // the archive is whole under its name
};
