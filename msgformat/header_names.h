#pragma once
// Header names, MIME words, month and zone names are compared by their
// case-insensitive name hash (Crc32OfAnsiCI: CRC-32 steps from 0xFFFFFFFF over
// the bytes with a-z taken as A-Z, no final inversion). HeaderNameHash gives
// the same value at compile time, so that the known names are constants.

#include <cstdint>
#include <string>
#include <string_view>

namespace header_names_detail {
constexpr std::uint32_t kCrcTableEntry(std::uint32_t c) {
  for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  return c;
}
}  // namespace header_names_detail

// Crc32OfAnsiCI at compile time.
constexpr std::uint32_t HeaderNameHash(std::string_view Name) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : Name) {
    auto b = static_cast<std::uint8_t>(ch);
    if (b >= 'a' && b <= 'z') b = static_cast<std::uint8_t>(b - 32);
    crc = header_names_detail::kCrcTableEntry((crc ^ b) & 0xFFu) ^ (crc >> 8);
  }
  return crc;
}

// The hash of the prefix "Content-", as GetBufHeadingEx answers it with StopChar '-'.
constexpr std::uint32_t kHashContentPrefix = HeaderNameHash("CONTENT-");

// The hash of the header name at the start of Buf, looking at most at ALen
// bytes: bytes up to 0x20 are skipped, ':' ends the name, a byte equal to
// StopChar ends it too (and is hashed). The message parser's line-buffer
// readers GetFBufHeading/GetFBufHeadingEx are built on it.
std::uint32_t GetBufHeadingEx(const char *Buf, std::int64_t ALen, char StopChar);
inline std::uint32_t GetBufHeading(const char *Buf, std::int64_t ALen) { return GetBufHeadingEx(Buf, ALen, ':'); }

// One of the thirteen MIME content headers (Content-Type ... Content-SGML-Entity).
bool IsContentHeader(std::uint32_t Hash);
// "quoted-printable", "base64", "uuencode", "7bit", "binhex", else "8bit".
void EncodingNameFromHash(std::uint32_t Hash, std::string &Name);
// True for the six names of uuencoding (UUENCODE, X-UUENCODE, UUE, X-UUE, UUCODE, X-UUCODE).
bool IsUUEncodingHash(std::uint32_t Hash);
// 1 to 12 for the English month names and their three-letter forms, else 0.
int MonthFromHash(std::uint32_t Hash);
