#pragma once
// The disk cache of downloaded remote files: one folder ("imgfiles/" in the
// working directory) with an index "FilesDB.info" of the addresses it holds.
// The index and every cached file pass the store cipher; a cached file is
// named by the SHA-256 of its address and a short extension, so that neither
// the names nor the contents show an address or a picture.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/streams.h"
#include "render/remote/stored_fields.h"

enum TStorageType { sterror, stDonloadImg, stHintHtml, stInfoHtml, stServerInfo, stFilesConfigBd, stUserPhoto };
enum TChecked { tcTrue, tcFalse, tcUnknown };
enum TCheckTimes { ctOk, ctOld, ctNotUsed };

// The stored names of the storage types ("ImgForHtml" ...; sterror: empty).
const char16_t *StorageTypeName(TStorageType Type);
// How long a file of the type may lie unused, in days: 5 for images, 30 for
// server information, 0 (no limit) for the others.
TDateTime NotUsedLifeTime(TStorageType Type);
// The file name of an address in the cache: the SHA-256 of its UTF-8 form in
// hexadecimal and the extension of the address's path (its last "." and at
// most three letters or digits after it; none when others follow).
std::u16string CacheFileName(const std::u16string &Url);

class TFileStorage;

// One cached or expected file.
class TFileInfoData : public TObject {
public:
  explicit TFileInfoData(TFileStorage *Storage) : fFileStorage(Storage) {}

  bool ReadyForSave() const { return !ffilename.empty(); }
  // Tests the file and records the answer in fFileOnDisk.
  bool CheckFilePresent();
  TCheckTimes CheckTimes(TDateTime Now) const;
  void DelFile();
  // Writes Data as the entry's file (a new one, or over its earlier file)
  // and the index; false, with a line in the exception log, on failure.
  bool DoSaveStream(TMemoryStream &Data);
  // The deciphered file (nullptr when it cannot be read); sets the last use.
  std::unique_ptr<TMemoryStream> Stream();
  void SetLoadInfo(const std::u16string &Url, TStorageType Type);
  // The index line, and back; false for a line that is not one.
  std::u16string GetWstrInfo() const;
  bool SetWStrInfo(const std::u16string &Line);

  TFileStorage *fFileStorage;
  std::u16string furl;
  std::u16string ffilename;
  TDateTime fcreatedata = 0;
  TDateTime flastuseedata = 0;
  TDateTime flivetime = 0;
  TChecked fFileOnDisk = tcUnknown;
  TStorageType fStorageType = sterror;
  bool fNeedToReload = false;
  bool fSleep = false;
};

// The cache index: the entries by address, letter case ignored.
class TFileStorage : public TObject {
public:
  // Dir: the cache folder with a trailing "/".
  TFileStorage(std::u16string Dir, TRemoteClock Clock = {});
  // Writes the index when it has unsaved changes.
  ~TFileStorage() override;

  TFileInfoData *FindFidByUrl(const std::u16string &Url) const;
  TFileInfoData *CreateFIDByUrl(const std::u16string &Url, TStorageType Type, bool Sleep);
  void DeleteFidsByUrl(const std::u16string &Url);

  // Reads the index, drops entries without a file or unused too long
  // (deleting their files), deletes every file of the folder that no entry
  // names, and writes the index.
  void LoadBD();
  void SaveBD();

  // The cache folder, made when missing; empty when it cannot be.
  std::u16string Dir();
  std::u16string IndexFile() const { return fDir + u"FilesDB.info"; }
  TDateTime Now() const { return RemoteNow(fClock); }
  std::size_t Count() const { return futls.size(); }
  void Changed() { ++flowchangescount; }

private:
  std::u16string fDir;
  TRemoteClock fClock;
  std::map<std::u16string, std::unique_ptr<TFileInfoData>> futls;  // by upper-case address
  int flowchangescount = 0;
};
