#pragma once
// Random generators. Every random value comes from the operating system's
// generator through OpenSSL's RAND_bytes; seed files are still read (their
// bytes are mixed into OpenSSL's pool) and written (fresh random bytes, mode
// 0600), so that the files keep their formats, but no output depends on a
// seed alone.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/object.h"

class TRandAbstract : public TObject {
public:
  // Whether RandSeed, LoadFileW and WriteFileW do anything.
  virtual bool SeedSupported() const { return false; }
  // Fills Count bytes; false when the system generator fails.
  virtual bool RandBytes(void *Buffer, std::size_t Count);
  // Mixes Count bytes in.
  virtual void RandSeed(const void *, std::size_t) {}
  // Feeds up to Count bytes of a seed file in (-1: the whole file); answers
  // the bytes fed, -1 on failure.
  virtual std::int64_t LoadFileW(const std::u16string &, std::int64_t) { return -1; }
  // Writes fresh seed data to the file; answers the bytes written, -1 on failure.
  virtual std::int64_t WriteFileW(const std::u16string &) { return -1; }
};

// The generator class with seed files (the MD5-based generator of the older
// program): seed bytes go into OpenSSL's pool through RAND_add.
class TMD5Random : public TRandAbstract {
public:
  // The size of the seed files it writes.
  static constexpr std::size_t SeedFileSize = 1024;
  // Seed files larger than this are read only this far.
  static constexpr std::int64_t MaxSeedRead = 1 << 20;

  bool SeedSupported() const override { return true; }
  void RandSeed(const void *Buffer, std::size_t Count) override;
  std::int64_t LoadFileW(const std::u16string &FileName, std::int64_t Count) override;
  std::int64_t WriteFileW(const std::u16string &FileName) override;
};

// Count random bytes from the system generator; false on failure.
bool SystemRandBytes(void *Buffer, std::size_t Count);

// The process-wide generator of the cipher streams: the first call creates it
// (under its own lock) and loads the seed file into it; later calls do nothing.
void InitCipherStreamRandom(const std::u16string &SeedFileName);
// Random bytes for the cipher streams: from that generator when it exists,
// else straight from the system generator. Thread-safe. Small requests (IVs)
// are served from a buffer of the generator's output that hands out each
// byte once, also across fork (a child never gets the parent's buffered bytes).
bool CipherStreamRandBytes(void *Buffer, std::size_t Count);
// Frees the cipher streams' generator and wipes its buffer (the shutdown step
// "FinalizeCiphStrm").
void FinalizeCiphStrm();
