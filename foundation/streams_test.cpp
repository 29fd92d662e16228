#include "foundation/streams.h"

#include <gtest/gtest.h>

// A damaged length read from a file must not become an allocation of that
// size: the reads answer what the stream holds, in bounded pieces.
TEST(StreamReads, HugeCountsReadOnlyWhatTheStreamHolds) {
  TMemoryStream m;
  m.WriteString("0123456789");
  m.Seek(0, soBeginning);
  EXPECT_EQ(m.ReadString(std::int64_t{1} << 40), "0123456789");

  m.Seek(2, soBeginning);
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(ReadFullyBounded(m, out, std::int64_t{1} << 40));
  EXPECT_LE(out.size(), std::size_t{1} << 20);

  m.Seek(2, soBeginning);
  ASSERT_TRUE(ReadFullyBounded(m, out, 8));
  EXPECT_EQ(std::string(out.begin(), out.end()), "23456789");

  char buf[4];
  m.Seek(7, soBeginning);
  EXPECT_FALSE(ReadFully(m, buf, 4));
  m.Seek(6, soBeginning);
  EXPECT_TRUE(ReadFully(m, buf, 4));
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(m.ReadString(0), "");
}
