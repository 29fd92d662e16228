/*
 * Loads and saves a 20-byte record of little-endian numbers: magic, version, validity and next UID
 * at offsets 0, 8, 12 and 16.
 */
#include "msgbase/base_uids.h"

#include <cstring>
#include <random>

namespace {

constexpr char kUIDMagic[8] = {'P', 'L', 'M', 'U', 'I', 'D', 'S', '1'};
constexpr std::uint32_t kUIDVersion = 1;
constexpr std::int64_t kUIDFileSize = 20;

}  // namespace

TBaseUIDFile::TBaseUIDFile(const std::u16string &FileName)
    : fFile(std::make_unique<TStoreFile>(FileName, TStoreFileMode::OpenAlways)) {
  char b[kUIDFileSize];
  // A short read, foreign magic, another version or a next UID of 0 all count as no counter.
  if (fFile->ReadAt(0, b, kUIDFileSize) == kUIDFileSize && std::memcmp(b, kUIDMagic, 8) == 0 &&
      GetU32LE(b + 8) == kUIDVersion && GetU32LE(b + 16) != 0) {
    fValidity = GetU32LE(b + 12);
    fNext = GetU32LE(b + 16);
    fLoaded = true;
    return;
  }
  // Drawn again while it is 0. The new validity reaches the file only with the first SetNextUID.
  std::random_device rd;
  while (fValidity == 0) fValidity = rd();
  fNext = 1;
}

void TBaseUIDFile::SetNextUID(std::uint32_t Next) {
  fNext = Next;
  Write();
  fFile->Flush();
  fLoaded = true;
}

void TBaseUIDFile::Write() {
  std::string b(kUIDFileSize, '\0');
  std::memcpy(b.data(), kUIDMagic, 8);
  PutU32LE(b.data() + 8, kUIDVersion);
  PutU32LE(b.data() + 12, fValidity);
  PutU32LE(b.data() + 16, fNext);
  fFile->WriteAt(0, b);
}
