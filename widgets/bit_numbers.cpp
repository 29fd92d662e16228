#include "widgets/bit_numbers.h"

#include <algorithm>
#include <bit>

int BitLength(std::uint32_t X) { return std::bit_width(X); }

int BitLength64(std::uint64_t X) {
  const auto High = static_cast<std::uint32_t>(X >> 32);
  return High != 0 ? BitLength(High) + 32 : BitLength(static_cast<std::uint32_t>(X));
}

void ReduceToBits(std::uint32_t &A, std::uint32_t &B, int Bits) {
  const int N = std::max(BitLength(A), BitLength(B)) - Bits;
  if (N <= 0) return;
  A >>= N;
  B >>= N;
}

void ReduceToBits64(std::uint64_t &A, std::uint64_t &B, int Bits) {
  const int N = std::max(BitLength64(A), BitLength64(B)) - Bits;
  if (N <= 0) return;
  A >>= N;
  B >>= N;
}
