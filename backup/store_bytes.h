#pragma once
// The bytes of another program's store file, read at absolute offsets with
// every read checked against the file's size.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TStoreBytes {
public:
  virtual ~TStoreBytes() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads Count bytes at Offset; false when they are not all in the file.
  virtual bool ReadAt(std::uint64_t Offset, void *Buf, std::size_t Count) = 0;
};
// The file FileName; nullptr when it does not open.
std::unique_ptr<TStoreBytes> OpenStoreBytes(const std::u16string &FileName);
// Bytes held in memory (tests, fuzzing).
std::unique_ptr<TStoreBytes> StoreBytesOf(std::string Data);

// The little-endian 32-bit value at P.
inline std::uint32_t StoreLe32(const unsigned char *P) {
  return static_cast<std::uint32_t>(P[0]) | static_cast<std::uint32_t>(P[1]) << 8 |
         static_cast<std::uint32_t>(P[2]) << 16 | static_cast<std::uint32_t>(P[3]) << 24;
}
