#pragma once
// The byte-level pieces of the book file's plain layout that its reader,
// writer, checker and scanner share: little-endian numbers, the body CRC,
// the header and slot encodings, reserved rooms and bounded reads.

#include <cstddef>
#include <cstdint>
#include <string>

#include "addrbook/book_file.h"
#include "foundation/streams.h"

namespace addrbook {

inline void Put32(std::uint8_t *P, std::uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<std::uint8_t>(V >> (8 * i));
}
inline std::uint32_t Get32(const std::uint8_t *P) {
  return static_cast<std::uint32_t>(P[0]) | static_cast<std::uint32_t>(P[1]) << 8 |
         static_cast<std::uint32_t>(P[2]) << 16 | static_cast<std::uint32_t>(P[3]) << 24;
}
inline std::int32_t GetI32(const std::uint8_t *P) { return static_cast<std::int32_t>(Get32(P)); }

// The table CRC-32 started at all bits set, without the final inversion.
std::uint32_t BodyCrc(const void *Data, std::size_t Size);

// The first 24 bytes of the header (the rest is reserved and zero).
void EncodeHeader(const RAddrHeader &H, std::uint8_t *P);
void EncodeSlot(const RAddrSector &S, std::uint8_t *P);
RAddrSector DecodeSlot(const std::uint8_t *P);

// The reserved room of a body of Size bytes: whole granules, always above Size.
std::int32_t RoomFor(std::int64_t Size, std::int32_t Granule);

// N bytes at Pos when they lie inside the stream.
bool ReadAt(TStream &S, std::int64_t Pos, void *Buf, std::int64_t N);
void WriteAt(TStream &S, std::int64_t Pos, const void *Buf, std::int64_t N);

// One record, header and room, as its bytes.
std::string RecordBytes(std::uint32_t ID, std::uint32_t Time, std::int32_t ChangeID, const std::uint8_t *Body,
                        std::int32_t Size, std::int32_t Room);

}  // namespace addrbook
