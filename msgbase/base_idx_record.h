#pragma once
// The fixed part of a message's entry in the new index file: 64 bytes,
// stored field by field little-endian.

#include <cstdint>

// State bits of an index entry.
constexpr std::uint32_t kIdxStateSuperseded = 0x1;  // a later entry of the same base UID holds the message
// Base flags: bit 0 marks a deleted message (kept in the base until Compress).
constexpr std::uint32_t kBaseFlagDeleted = 0x1;

struct TUNewBaseIdxRecord {
  static constexpr int kSize = 64;

  std::int64_t FileOffset = 0;       // offset of this entry's form within the index file
  std::uint32_t fTimeUnix = 0;       // the message's date
  std::uint32_t fRcvTimeUnix = 0;    // when it was received (UTC)
  std::uint32_t fModTimeUnix = 0;    // last change of the record
  std::uint32_t BaseUID = 0;         // the folder's own number of the message, from 1
  std::uint32_t ServerUID = 0;       // the server's number of the message, 0 when none
  std::uint16_t XLT = 0;             // charset table index
  std::uint8_t Color = 0;
  std::uint8_t Priority = 0;
  std::int64_t Size = 0;             // payload length in the base file
  std::int64_t HeaderOffset = 0;     // offset of the payload in the base file
  // In memory State sits beside Flags, where it fills the room padding would
  // take; the stored order is Encode's.
  std::uint32_t Flags = 0;           // base flags
  std::uint32_t State = 0;           // kIdxState* bits
  std::uint64_t UserFlags = 0;       // tags

  // Writes the 64 bytes at Out.
  void Encode(char *Out) const;
  // Reads the 64 bytes at In.
  void Decode(const char *In);
  bool IsDeleted() const { return (Flags & kBaseFlagDeleted) != 0; }
  bool IsSuperseded() const { return (State & kIdxStateSuperseded) != 0; }
  bool operator==(const TUNewBaseIdxRecord &) const = default;
};
