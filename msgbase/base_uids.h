#pragma once
// The UID file of a folder: its UID validity (random, set at creation) and
// the next base UID. Base UIDs start at 1, rise with every store and are
// never handed out twice.

#include <cstdint>
#include <memory>
#include <string>

#include "msgbase/store_file.h"

class TBaseUIDFile {
public:
  // Opens the file, creating it when missing. Loaded() is false when it held
  // no readable counter (then a new validity was chosen and Next is 1).
  explicit TBaseUIDFile(const std::u16string &FileName);

  bool Loaded() const { return fLoaded; }
  std::uint32_t UIDValidity() const { return fValidity; }
  std::uint32_t NextUID() const { return fNext; }
  // Writes Next as the next base UID and flushes the file to the system.
  void SetNextUID(std::uint32_t Next);
  void Sync() { fFile->Sync(); }

private:
  void Write();

  std::unique_ptr<TStoreFile> fFile;
  std::uint32_t fValidity = 0;
  std::uint32_t fNext = 1;
  bool fLoaded = false;
};
