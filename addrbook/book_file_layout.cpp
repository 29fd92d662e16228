/*
 * Turns header, slot and record values into little-endian bytes, reads slots back, and moves
 * blocks to and from a stream at given positions. RecordBytes stamps a body with its BodyCrc and
 * pads it to the room the caller passes. No state is kept between calls, but ReadAt and WriteAt
 * move the stream's position.
 */
#include "addrbook/book_file_layout.h"

#include <cstring>

#include <zlib.h>

namespace addrbook {

// zlib's CRC-32 of the same bytes, inverted (zlib takes several bytes a step).
std::uint32_t BodyCrc(const void *Data, std::size_t Size) {
  uLong crc = crc32_z(0L, Z_NULL, 0);
  crc = crc32_z(crc, static_cast<const Bytef *>(Data), Size);
  // Cancels zlib's own final inversion, so an empty body gives 0xFFFFFFFF.
  return ~static_cast<std::uint32_t>(crc);
}

void EncodeHeader(const RAddrHeader &H, std::uint8_t *P) {
  Put32(P, H.Sign);
  Put32(P + 4, static_cast<std::uint32_t>(H.Size));
  Put32(P + 8, static_cast<std::uint32_t>(H.NextID));
  Put32(P + 12, static_cast<std::uint32_t>(H.LastChange));
  Put32(P + 16, static_cast<std::uint32_t>(H.Count));
  Put32(P + 20, static_cast<std::uint32_t>(H.Capacity));
}

void EncodeSlot(const RAddrSector &S, std::uint8_t *P) {
  Put32(P, S.ID);
  Put32(P + 4, static_cast<std::uint32_t>(S.ChangeID));
  Put32(P + 8, static_cast<std::uint32_t>(S.DataPtr));
  P[12] = S.XType;
}

RAddrSector DecodeSlot(const std::uint8_t *P) {
  RAddrSector s;
  s.ID = Get32(P);
  s.ChangeID = GetI32(P + 4);
  s.DataPtr = GetI32(P + 8);
  s.XType = P[12];
  return s;
}

std::int32_t RoomFor(std::int64_t Size, std::int32_t Granule) {
  // An exact multiple still gains a granule: with Granule 128, Size 127 gives 128 and Size 128
  // gives 256.
  return static_cast<std::int32_t>((Size / Granule + 1) * Granule);
}

bool ReadAt(TStream &S, std::int64_t Pos, void *Buf, std::int64_t N) {
  // Subtracting N from the size avoids overflow in Pos + N; an N beyond the size makes the limit
  // negative, refusing every Pos.
  if (Pos < 0 || N < 0 || Pos > S.GetSize() - N) return false;
  S.SetPosition(Pos);
  return S.Read(Buf, N) == N;
}

void WriteAt(TStream &S, std::int64_t Pos, const void *Buf, std::int64_t N) {
  S.SetPosition(Pos);
  S.WriteBuffer(Buf, N);
}

std::string RecordBytes(std::uint32_t ID, std::uint32_t Time, std::int32_t ChangeID, const std::uint8_t *Body,
                        std::int32_t Size, std::int32_t Room) {
  // Room must be at least Size, or the copy below overruns the string; bytes past the body stay
  // zero.
  std::string r(static_cast<std::size_t>(kRecordHeaderSize + Room), '\0');
  auto *p = reinterpret_cast<std::uint8_t *>(r.data());
  Put32(p, kRecordSign);
  Put32(p + 4, ID);
  Put32(p + 8, Time);
  Put32(p + 12, static_cast<std::uint32_t>(ChangeID));
  Put32(p + 16, static_cast<std::uint32_t>(Room));
  Put32(p + 20, static_cast<std::uint32_t>(Size));
  Put32(p + 24, BodyCrc(Body, static_cast<std::size_t>(Size)));
  if (Size > 0) std::memcpy(p + kRecordHeaderSize, Body, static_cast<std::size_t>(Size));
  return r;
}

}  // namespace addrbook
