#include "msgbase/store_file.h"

#include <zlib.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

std::uint32_t ZlibCrc(std::string_view B, std::uint32_t Crc = 0) {
  return static_cast<std::uint32_t>(crc32(Crc, reinterpret_cast<const Bytef *>(B.data()), static_cast<uInt>(B.size())));
}

// The store's CRC-32 is zlib's, for every length around the fast path's
// limits (64 bytes, 16-byte steps), at every alignment, continued from an
// earlier CRC, and on a known value.
TEST(MsgBaseCrc, MatchesZlibForEveryLengthAlignmentAndStart) {
  std::mt19937 rng(5);
  std::string data(70000, '\0');
  for (auto &c : data) c = static_cast<char>(rng());
  EXPECT_EQ(StoreCrc32("123456789"), 0xCBF43926u);
  for (std::size_t len = 0; len <= 300; ++len)
    for (std::size_t at = 0; at < 16; ++at) {
      const std::string_view b(data.data() + at, len);
      ASSERT_EQ(StoreCrc32(b), ZlibCrc(b)) << len << " at " << at;
      ASSERT_EQ(StoreCrc32(b, 0x12345678u), ZlibCrc(b, 0x12345678u)) << len << " at " << at;
    }
  for (std::size_t len : {4095u, 4096u, 10240u, 65536u, 69999u}) {
    const std::string_view b(data.data() + 1, len);
    EXPECT_EQ(StoreCrc32(b), ZlibCrc(b)) << len;
    // In two pieces, the second continuing from the first.
    EXPECT_EQ(StoreCrc32(b.substr(777), StoreCrc32(b.substr(0, 777))), ZlibCrc(b)) << len;
  }
}

}  // namespace
