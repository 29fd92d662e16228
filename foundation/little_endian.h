#pragma once
// Little-endian fields of stored records, read and written byte by byte so
// that no struct layout or host byte order ever reaches a file.

#include <cstdint>
#include <string>

template <class B> inline std::uint16_t GetU16LE(const B *p) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(p[0]) | (static_cast<std::uint8_t>(p[1]) << 8));
}
// Written out byte by byte, the compiler makes one load of these (a loop it did not).
template <class B> inline std::uint32_t GetU32LE(const B *p) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[0])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[3])) << 24;
}
template <class B> inline std::uint64_t GetU64LE(const B *p) {
  return static_cast<std::uint64_t>(GetU32LE(p)) | static_cast<std::uint64_t>(GetU32LE(p + 4)) << 32;
}
template <class B> inline void PutU16LE(B *p, std::uint16_t v) {
  p[0] = static_cast<B>(v);
  p[1] = static_cast<B>(v >> 8);
}
template <class B> inline void PutU32LE(B *p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<B>(v >> (8 * i));
}
template <class B> inline void PutU64LE(B *p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<B>(v >> (8 * i));
}
inline void AppendU32LE(std::string &Out, std::uint32_t v) {
  char b[4];
  PutU32LE(b, v);
  Out.append(b, 4);
}
