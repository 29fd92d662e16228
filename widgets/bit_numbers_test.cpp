#include "widgets/bit_numbers.h"

#include <gtest/gtest.h>

namespace {

TEST(BitNumbers, LengthsCountSignificantBits) {
  const std::pair<std::uint32_t, int> Cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {0x80000000u, 32},
                                                 {0xFFFFFFFFu, 32}};
  for (const auto &[X, Bits] : Cases) EXPECT_EQ(BitLength(X), Bits) << X;
  EXPECT_EQ(BitLength64(0), 0);
  EXPECT_EQ(BitLength64(0xFFFFFFFFull), 32);
  EXPECT_EQ(BitLength64(0x100000000ull), 33);
  EXPECT_EQ(BitLength64(~0ull), 64);
}

TEST(BitNumbers, ReducingShiftsBothByTheLongerOnesExcess) {
  struct Case {
    std::uint64_t A, B;
    int Bits;
    std::uint64_t RA, RB;
  } Cases[] = {
      {1000000, 500000, 14, 15625, 7812},  // 20 bits: shifted by 6
      {100, 37, 14, 100, 37},              // both fit: unchanged
      {16383, 16383, 14, 16383, 16383},
      {16384, 1, 14, 8192, 0},
      {3, 0xFFFFFFFFu, 8, 0, 255},         // the larger may be the second
  };
  for (const Case &C : Cases) {
    std::uint32_t A = static_cast<std::uint32_t>(C.A), B = static_cast<std::uint32_t>(C.B);
    ReduceToBits(A, B, C.Bits);
    EXPECT_EQ(A, C.RA) << C.A;
    EXPECT_EQ(B, C.RB) << C.B;
  }
  std::uint64_t A = 1ull << 40, B = 1ull << 39;
  ReduceToBits64(A, B, 14);
  EXPECT_EQ(A, 1u << 13);
  EXPECT_EQ(B, 1u << 12);
}

}  // namespace
