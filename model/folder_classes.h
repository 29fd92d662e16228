#pragma once
// Folder classes. The folder-tree store holds folders of several kinds; each
// stored item carries its class's storage flags, and TFolderCreator makes the
// object of the class registered for them. Three kinds live here: the
// temporary folder TTmpMailFolder, which shows one message file outside any
// tree; the disk folder TLocalDiskFolder, which shows the message files of a
// directory, made from its creators; and the contacts folder
// TMyContactsFolder, a folder without a base.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/folder.h"

class TMsgBaseWrapper;

// A folder class: makes a new, constructed object of the class.
using TMailFolderClass = std::unique_ptr<TMailFolder> (*)();

// Storage flags of the folder classes.
constexpr std::uint32_t kContactsFolderFlags = 0x48444484;
constexpr std::uint32_t kImapFolderFlags = 0x14941494;

class TFolderCreator {
public:
  // Registers AClass under AHash; a second registration of the same flags is
  // logged and refused (the first class stays).
  bool RegisterFldClassByFlags(std::uint32_t AHash, TMailFolderClass AClass);
  TMailFolderClass GetFolderClassByFlags(std::uint32_t Flags) const;
  // A new folder of the registered class; else a plain folder when
  // CouldUseDefault, else nullptr.
  std::unique_ptr<TMailFolder> CreateFolderByFlags(std::uint32_t Flags, bool CouldUseDefault) const;

private:
  std::unordered_map<std::uint32_t, TMailFolderClass> fItems;
};

// The process's creator: made by the model's start-up step, freed at its
// end; nullptr outside that time.
TFolderCreator *FolderCreator();
void CreateFolderCreator();
void FreeFolderCreator();

// A folder over one message file. It frees itself at its last UnregisterUse;
// a file it made itself (no name given), or one in the program's temporary
// folder, goes with it together with its index; a file of the user's stays.
class TTmpMailFolder : public TMailFolder {
public:
  // Placed in AUser below AOwner; with AOwner it takes the owner's values and
  // identity (it is Equal to the owner). AFName empty: a new temporary file.
  static TTmpMailFolder *CreateW(TUser *AUser, TMailFolder *AOwner, const std::u16string &AName,
                                 const std::u16string &AFName);
  ~TTmpMailFolder() override;
  const char *ClassName() const override { return "TTmpMailFolder"; }
  TMailFolder *MasterFolder() override { return Owner; }
  std::u16string BaseName() override { return fFileNameW; }
  std::int32_t GetHolderID() const override { return 12; }
  void RegisterUse();
  void UnregisterUse();
  std::int32_t UseCount() const { return fUseCount; }

  std::u16string fFileNameW;
  std::u16string fTitle;

protected:
  TTmpMailFolder() = default;

private:
  std::int32_t fUseCount = 0;
  bool fOwnFile = false;  // made here, not the user's
};

// A folder that shows the message files (".eml") of a directory on disk,
// without a base of its own: message i is the i-th file of the last rescan,
// in name order. Made by a creator below; its holder frees it.
class TLocalDiskFolder : public TTmpMailFolder {
public:
  // ADirectory: the directory listed; AFile, when not empty, the one file
  // shown instead of the directory's files.
  static std::unique_ptr<TLocalDiskFolder> Create(TUser *AUser, const std::u16string &ADirectory,
                                                  const std::u16string &AFile, const std::u16string &ADisplayName);
  const char *ClassName() const override { return "TLocalDiskFolder"; }
  std::int32_t GetHolderID() const override { return 13; }
  std::u16string DisplayName() override { return fTitle; }
  bool NeedsBase() override { return false; }
  // Lists the directory again (any thread).
  void RequestSingleFolderRescan() override;
  // The files of the last rescan, full paths in name order (a copy).
  std::vector<std::u16string> FileNames();
  // Forgets the list of files.
  void FreeData();

  const std::u16string fDirectory, fFile;

private:
  TLocalDiskFolder(const std::u16string &ADirectory, const std::u16string &AFile)
      : fDirectory(ADirectory), fFile(AFile) {}
  std::vector<std::u16string> fFiles;
};

// The description of a disk folder that the holders registry turns into a
// disk holder: a directory of message files, or (TDiskEMLFolderCreator) one file.
class TDiskListFolderCreator : public TObject {
public:
  TDiskListFolderCreator(const std::u16string &APath, TUser *AUser, const std::u16string &ADisplayName)
      : Path(APath), User(AUser), DisplayName(ADisplayName) {}
  // A new folder of the description (the caller's).
  virtual std::unique_ptr<TLocalDiskFolder> MakeFolder();
  const std::u16string Path;
  TUser *const User;
  const std::u16string DisplayName;
};

class TDiskEMLFolderCreator : public TDiskListFolderCreator {
public:
  using TDiskListFolderCreator::TDiskListFolderCreator;
  std::unique_ptr<TLocalDiskFolder> MakeFolder() override;
};

// The contacts folder of the root account ("$$CONTACT$$"): no base, no upkeep.
class TMyContactsFolder : public TMailFolder {
public:
  const char *ClassName() const override { return "TMyContactsFolder"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TMyContactsFolder>(); }
  std::uint32_t GetStorageFlags() override { return kContactsFolderFlags; }
  std::u16string DisplayName() override;
  std::int32_t Empty() override { return 0; }
  std::int32_t Purge() override { return 0; }
  std::int32_t Compress(bool, bool) override { return 0; }
  std::int32_t KillDupes(void (*)(void *, TMailMessage *), void *) override { return 0; }
  std::int32_t ClearCache() override { return 0; }
  std::u16string BaseName() override { return {}; }
  bool NeedsBase() override { return false; }
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtHistory; }
  // A wrapper without a base: empty lists, no headers.
  std::unique_ptr<TMsgBaseWrapper> GetMsgBaseWrapper();
};

// Registers the creator's start-up and shutdown hooks.
void InstallFolderClassHooks();
