#pragma once
// Name hashes and checksums. Names that serve as keys (commands, macros,
// header names, charsets, tags) are known by the table-driven CRC-32 of their
// bytes without the final inversion of the published CRC-32; stored files hold
// these values, so the definitions here must never change.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// CRC-32 steps (reflected polynomial 0xEDB88320) over len bytes from crc; no inversion.
std::uint32_t Crc32Update(const void *data, std::size_t len, std::uint32_t crc);
// 0xFFFFFFFF for an empty text, else the steps over the bytes from 0xFFFFFFFF.
std::uint32_t Crc32OfAnsi(std::string_view s);
// One step with the low byte of the length from seed, then the bytes.
std::uint32_t Crc32OfAnsiSeeded(std::string_view s, std::uint32_t seed);
// ASCII text hashes as its bytes; text with a character above U+007F hashes
// as its UTF-16 little-endian bytes. Empty text answers seed.
std::uint32_t Crc32OfUnicode(std::u16string_view s, std::uint32_t seed);
// Case-insensitive hash: the upper-cased low bytes, or Crc32OfTextFull when
// the text holds a character of U+0402 or above.
std::uint32_t Crc32OfTextCI(std::u16string_view s);
// The UTF-16 little-endian bytes of the upper-cased text, from 0xFFFFFFFF.
std::uint32_t Crc32OfTextFull(std::u16string_view s);
// Case-insensitive hash of 8-bit text (a-z folded to A-Z).
std::uint32_t Crc32OfAnsiCI(std::string_view s);

// CRC-16 steps (reflected polynomial 0x8408) from start.
std::uint16_t Crc16Update(std::string_view s, std::uint16_t start);
// CRC-16/X-25 of the text.
std::uint16_t Crc16X25(std::string_view s);
// True when fcs is the CRC-16/X-25 of the text.
bool CheckCrc16X25(std::string_view s, std::uint16_t fcs);

// The published CRC-32C (Castagnoli) of len bytes, continuing from initial
// (0 for a fresh checksum). Reached through a routine pointer so that another
// routine can be installed; the default is chosen once by the processor: the
// SSE4.2 instruction routine where the processor has it, else the table routine.
using TCrc32CRoutine = std::uint32_t (*)(std::uint32_t initial, const void *data, std::size_t len);
std::uint32_t Crc32CFast(std::uint32_t initial, const void *data, std::size_t len);
void SetCrc32CRoutine(TCrc32CRoutine routine);  // nullptr restores the processor's default
std::uint32_t Crc32CTable(std::uint32_t initial, const void *data, std::size_t len);
// The routine over the processor's CRC-32C instruction; nullptr where the
// processor (or the build's architecture) has none.
TCrc32CRoutine Crc32CInstructionRoutine();
// Crc32CFast, answering initial for no data or a length of 0.
std::uint32_t Crc32C(std::uint32_t initial, const void *data, std::size_t len);

// Test hook: replaces the CRC-32 routine behind Crc32OfAnsi (nullptr restores
// it), so that the start-up self-test can be shown to stop a broken build.
using TCrc32UpdateRoutine = std::uint32_t (*)(const void *data, std::size_t len, std::uint32_t crc);
void SetCrc32UpdateRoutineForTest(TCrc32UpdateRoutine routine);
