#pragma once
// The packed form of every payload of a maintenance archive: blocks of at
// most 102,400 input bytes, each behind a 12-byte header (raw length, packed
// length or 0 when stored raw, and the CRC-32 steps of the raw bytes from
// 0xFFFFFFFF without the final inversion), compressed with zlib, and an end
// header of three zero words.

#include <cstdint>

#include "foundation/streams.h"

constexpr std::uint32_t kArchiveBlockSize = 102400;

// The zlib level of the backup's payloads: the fastest, as packing is most
// of a backup's time (an archive of any level restores alike).
constexpr int kBackupPackLevel = 1;

// Packs Source from its start to the end of Dest; a source of more than one
// block is packed by several threads while this one reads and writes, the
// bytes the same as packed one block after the other. CheckTime and
// CompressTime, when given, receive the steady-clock nanoseconds spent in
// the checks and in compression. 0 success; 1 a short write; 2 a short read.
int PackBlockStream(TStream &Source, TStream &Dest, int Level, std::uint64_t *CheckTime = nullptr,
                    std::uint64_t *CompressTime = nullptr);

// Unpacks the packed form of Source (from its start) to the end of Dest.
// 0 success (also for a form that ends after a block without the end
// header); 1 a short write; 2 a short or malformed source (a raw length
// above 102,400, a raw length 0 with data, a packed length above zlib's
// bound for the raw length or past the source); 3 a block that does not
// inflate or whose check does not match. No buffer grows before its
// header's lengths were checked.
int UnpackBlockStream(TStream &Source, TStream &Dest);
