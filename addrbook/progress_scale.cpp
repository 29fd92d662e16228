/*
 * Shifts total and count into the bar's 14 bits by one common amount, then reports just the values
 * that differ from those given last.
 */
#include "addrbook/progress_scale.h"

#include "widgets/bit_numbers.h"

namespace {
constexpr int kBarBits = 14;
}

TProgressScale::TBarChange TProgressScale::Update(std::uint32_t Current) {
  fCurrent = Current;
  std::uint32_t Total = fTotal;
  ReduceToBits(Current, Total, kBarBits);
  TBarChange C;
  // The remembered values start at -1, which no count equals, so the first update sets both, even
  // to 0.
  if (Total != fMax) {
    fMax = Total;
    C.SetMax = true;
    C.Max = static_cast<int>(Total);
  }
  if (Current != fPos) {
    fPos = Current;
    C.SetPos = true;
    C.Pos = static_cast<int>(Current);
  }
  return C;
}
