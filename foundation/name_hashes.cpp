/*
 * Runs bytes through 256-entry tables built at compile time to get CRC-32, CRC-16 and CRC-32C
 * values. The CRC-32 text hashes differ in the bytes they feed to Step: raw, with a-z folded, or
 * UTF-16 low byte first. CRC-32C calls go through an atomic routine pointer and fall back to a
 * default picked once from the processor's features. A second atomic pointer can replace the byte
 * loop behind Crc32OfAnsi alone.
 */
#include "foundation/name_hashes.h"

#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include <unicode/ustring.h>

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Eight one-bit steps, low bit first. For i = 0x80 seven plain shifts bring the bit down to 1,
    // and the eighth yields 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> MakeCrc16Table() {
  std::array<std::uint16_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Both i and the polynomial fit in 16 bits, so the narrowing below loses nothing.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x8408u : c >> 1;
    table[i] = static_cast<std::uint16_t>(c);
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> MakeCrc32CTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // This must stay the polynomial of the SSE4.2 instruction, or the two CRC-32C routines would
    // disagree.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr auto kCrc32Table = MakeCrc32Table();
constexpr auto kCrc16Table = MakeCrc16Table();
constexpr auto kCrc32CTable = MakeCrc32CTable();

inline std::uint32_t Step(std::uint32_t crc, std::uint8_t b) {
  // The low byte of crc, mixed with b, picks the entry. Step(0xFFFFFFFF, 0xFF) picks entry 0,
  // which is 0, and gives 0x00FFFFFF.
  return kCrc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

std::atomic<TCrc32CRoutine> gCrc32C{nullptr};
std::atomic<TCrc32UpdateRoutine> gCrc32UpdateOverride{nullptr};

std::uint32_t AnsiUpdate(const void *data, std::size_t len, std::uint32_t crc) {
  // Loaded once into a local, so the pointer tested is the pointer called even if another thread
  // resets it meanwhile.
  if (auto routine = gCrc32UpdateOverride.load()) return routine(data, len, crc);
  return Crc32Update(data, len, crc);
}

std::uint32_t Utf16LeUpdate(std::u16string_view s, std::uint32_t crc) {
  for (char16_t ch : s) {
    // Shifts rather than memory order split the character, so the host's byte order has no effect:
    // U+0416 feeds 0x16, then 0x04.
    crc = Step(crc, static_cast<std::uint8_t>(ch & 0xFF));
    crc = Step(crc, static_cast<std::uint8_t>(ch >> 8));
  }
  return crc;
}

// Folds towards upper case: 0x61 becomes 0x41, and bytes outside a-z pass unchanged.
inline std::uint8_t FoldAsciiLower(std::uint8_t b) { return (b >= 0x61 && b <= 0x7A) ? b - 0x20 : b; }

}  // namespace

std::uint32_t Crc32Update(const void *data, std::size_t len, std::uint32_t crc) {
  auto *p = static_cast<const std::uint8_t *>(data);
  for (std::size_t i = 0; i < len; ++i) crc = Step(crc, p[i]);
  return crc;
}

std::uint32_t Crc32OfAnsi(std::string_view s) {
  // Answered before AnsiUpdate, so an installed replacement is not called for empty text.
  if (s.empty()) return 0xFFFFFFFFu;
  return AnsiUpdate(s.data(), s.size(), 0xFFFFFFFFu);
}

std::uint32_t Crc32OfAnsiSeeded(std::string_view s, std::uint32_t seed) {
  // Only the low byte of the length counts: a text of 258 bytes starts with a step of 2.
  std::uint32_t crc = Step(seed, static_cast<std::uint8_t>(s.size() & 0xFF));
  return Crc32Update(s.data(), s.size(), crc);
}

std::uint32_t Crc32OfUnicode(std::u16string_view s, std::uint32_t seed) {
  std::uint32_t crc = seed;
  for (char16_t ch : s) {
    // The steps made so far are dropped and the whole text is hashed again from seed, ASCII
    // characters now giving two bytes each.
    if (ch > 0x7F) return Utf16LeUpdate(s, seed);
    crc = Step(crc, static_cast<std::uint8_t>(ch));
  }
  return crc;
}

std::uint32_t Crc32OfTextCI(std::u16string_view s) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char16_t ch : s) {
    // Tested before the step, because below this limit only the low byte is kept: U+0141 hashes
    // like "A".
    if (ch >= 0x0402) return Crc32OfTextFull(s);
    crc = Step(crc, FoldAsciiLower(static_cast<std::uint8_t>(ch & 0xFF)));
  }
  return crc;
}

std::uint32_t Crc32OfTextFull(std::u16string_view s) {
  if (s.empty()) return 0xFFFFFFFFu;
  // Upper-casing may change the length (ß becomes SS); ask ICU for the size.
  std::vector<UChar> upper(s.size() * 3 + 1);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()),
                           reinterpret_cast<const UChar *>(s.data()), static_cast<int32_t>(s.size()), "", &status);
  // On overflow ICU still reports the full length, so n + 1 units suffice for the second call. The
  // status must be cleared first, since ICU functions do nothing when handed a failure code.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    upper.resize(static_cast<std::size_t>(n) + 1);
    status = U_ZERO_ERROR;
    n = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()),
                     reinterpret_cast<const UChar *>(s.data()), static_cast<int32_t>(s.size()), "", &status);
  }
  // If ICU fails, the text is hashed as it stands, so the result then depends on its case.
  if (U_FAILURE(status)) return Utf16LeUpdate(s, 0xFFFFFFFFu);
  return Utf16LeUpdate(std::u16string_view(reinterpret_cast<const char16_t *>(upper.data()), static_cast<std::size_t>(n)),
                       0xFFFFFFFFu);
}

std::uint32_t Crc32OfAnsiCI(std::string_view s) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : s) crc = Step(crc, FoldAsciiLower(static_cast<std::uint8_t>(c)));
  return crc;
}

std::uint16_t Crc16Update(std::string_view s, std::uint16_t start) {
  std::uint16_t crc = start;
  for (char c : s) {
    crc = static_cast<std::uint16_t>(kCrc16Table[(crc ^ static_cast<std::uint8_t>(c)) & 0xFF] ^ ((crc >> 8) & 0xFF));
  }
  return crc;
}

// The inversion works on a promoted int, and the cast drops its upper bits. Empty text gives 0.
std::uint16_t Crc16X25(std::string_view s) { return static_cast<std::uint16_t>(~Crc16Update(s, 0xFFFF)); }

bool CheckCrc16X25(std::string_view s, std::uint16_t fcs) {
  // The checksum follows the text low byte first, 0x906E as 6E 90. Running the CRC over a text and
  // its own checksum leaves the constant 0xF0B8 whatever the text.
  char tail[2] = {static_cast<char>(fcs & 0xFF), static_cast<char>(fcs >> 8)};
  std::uint16_t crc = Crc16Update(s, 0xFFFF);
  crc = Crc16Update(std::string_view(tail, 2), crc);
  return crc == 0xF0B8;
}

std::uint32_t Crc32CTable(std::uint32_t initial, const void *data, std::size_t len) {
  auto *p = static_cast<const std::uint8_t *>(data);
  // Inverting on entry undoes the inversion on exit of an earlier call, which lets a checksum
  // continue across pieces.
  std::uint32_t crc = ~initial;
  for (std::size_t i = 0; i < len; ++i) crc = kCrc32CTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Single bytes up to an 8-byte boundary, then 8 bytes (two 32-bit steps on a
// 32-bit build) per instruction, then the rest byte by byte.
__attribute__((target("sse4.2"))) std::uint32_t Crc32CSse42(std::uint32_t initial, const void *data,
                                                             std::size_t len) {
  auto *p = static_cast<const std::uint8_t *>(data);
  std::uint32_t crc = ~initial;
  while (len > 0 && reinterpret_cast<std::uintptr_t>(p) % 8 != 0) {
    crc = __builtin_ia32_crc32qi(crc, *p++);
    --len;
  }
#if defined(__x86_64__)
  std::uint64_t crc64 = crc;
  for (; len >= 8; len -= 8, p += 8) {
    std::uint64_t word;
    // memcpy reads the word without breaking aliasing rules. On little-endian x86 its lowest byte
    // is the first in memory, as the table routine's order requires.
    std::memcpy(&word, p, 8);
    crc64 = __builtin_ia32_crc32di(crc64, word);
  }
  crc = static_cast<std::uint32_t>(crc64);
#endif
  // After the 8-byte loop this runs at most once. An aligned 43-byte buffer takes five 8-byte
  // steps, none here and three single bytes.
  for (; len >= 4; len -= 4, p += 4) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    crc = __builtin_ia32_crc32si(crc, word);
  }
  while (len-- > 0) crc = __builtin_ia32_crc32qi(crc, *p++);
  return ~crc;
}
#endif

TCrc32CRoutine DefaultCrc32C() {
  // A local static is initialised once even when threads race, so the processor is tested on first
  // use only.
  static const TCrc32CRoutine chosen = [] {
    TCrc32CRoutine r = Crc32CInstructionRoutine();
    return r ? r : &Crc32CTable;
  }();
  return chosen;
}

}  // namespace

TCrc32CRoutine Crc32CInstructionRoutine() {
#if defined(__x86_64__) || defined(__i386__)
  // The feature test may run before the constructors that would set it up.
  __builtin_cpu_init();
  // Executing the instruction on a processor without it would raise an illegal-instruction fault,
  // hence the test at run time.
  if (__builtin_cpu_supports("sse4.2")) return &Crc32CSse42;
#endif
  return nullptr;
}

std::uint32_t Crc32CFast(std::uint32_t initial, const void *data, std::size_t len) {
  TCrc32CRoutine routine = gCrc32C.load();
  return (routine ? routine : DefaultCrc32C())(initial, data, len);
}

std::uint32_t Crc32C(std::uint32_t initial, const void *data, std::size_t len) {
  // Returns before any routine is looked up, so an installed one never sees null data or a zero
  // length from here.
  if (!data || len == 0) return initial;
  return Crc32CFast(initial, data, len);
}

// Takes effect for later calls; a call that has already loaded the old pointer finishes with it.
void SetCrc32CRoutine(TCrc32CRoutine routine) { gCrc32C = routine; }

void SetCrc32UpdateRoutineForTest(TCrc32UpdateRoutine routine) { gCrc32UpdateOverride = routine; }
