/*
 * Converts an index entry's fixed part to its 64 stored bytes and back, field by field, so struct
 * padding and machine byte order never reach the file; both directions must keep the same offsets.
 */
#include "msgbase/base_idx_record.h"

#include "msgbase/store_file.h"

void TUNewBaseIdxRecord::Encode(char *Out) const {
  PutU64LE(Out + 0, static_cast<std::uint64_t>(FileOffset));
  PutU32LE(Out + 8, fTimeUnix);
  PutU32LE(Out + 12, fRcvTimeUnix);
  PutU32LE(Out + 16, fModTimeUnix);
  PutU32LE(Out + 20, BaseUID);
  PutU32LE(Out + 24, ServerUID);
  PutU16LE(Out + 28, XLT);
  Out[30] = static_cast<char>(Color);
  Out[31] = static_cast<char>(Priority);
  PutU64LE(Out + 32, static_cast<std::uint64_t>(Size));
  PutU64LE(Out + 40, static_cast<std::uint64_t>(HeaderOffset));
  PutU32LE(Out + 48, Flags);
  // Bytes 52 to 59 are not aligned to eight, so copying the struct whole would not give this
  // layout.
  PutU64LE(Out + 52, UserFlags);
  PutU32LE(Out + 60, State);
}

// Checks no values: the index loader also decodes entries whose CRC fails.
void TUNewBaseIdxRecord::Decode(const char *In) {
  FileOffset = static_cast<std::int64_t>(GetU64LE(In + 0));
  fTimeUnix = GetU32LE(In + 8);
  fRcvTimeUnix = GetU32LE(In + 12);
  fModTimeUnix = GetU32LE(In + 16);
  BaseUID = GetU32LE(In + 20);
  ServerUID = GetU32LE(In + 24);
  XLT = GetU16LE(In + 28);
  Color = static_cast<std::uint8_t>(In[30]);
  Priority = static_cast<std::uint8_t>(In[31]);
  Size = static_cast<std::int64_t>(GetU64LE(In + 32));
  HeaderOffset = static_cast<std::int64_t>(GetU64LE(In + 40));
  Flags = GetU32LE(In + 48);
  UserFlags = GetU64LE(In + 52);
  State = GetU32LE(In + 60);
}
