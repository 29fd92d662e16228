#pragma once
// Values measured in bits, and two values (a position and its maximum)
// fitted together into a number of bits so that their ratio stays: progress
// bars whose range is limited, counters of any size.

#include <cstdint>

// The number of significant bits: 0 for 0, 1 for 1, 2 for 2 and 3, 32 with the top bit set.
int BitLength(std::uint32_t X);
int BitLength64(std::uint64_t X);
// Shifts A and B right together by the bits by which the longer one exceeds
// Bits; nothing when both fit.
void ReduceToBits(std::uint32_t &A, std::uint32_t &B, int Bits);
void ReduceToBits64(std::uint64_t &A, std::uint64_t &B, int Bits);
