#pragma once
// The bar of the address books' import and export progress: the worker's
// total and current counts fitted together into 14 bits, and which of the
// bar's maximum and position change with an update.

#include <cstdint>

class TProgressScale {
public:
  // What an update changes on the bar.
  struct TBarChange {
    bool SetMax = false, SetPos = false;
    int Max = 0, Pos = 0;
  };
  // The total count (message 1024); the bar takes it with the next update.
  void SetTotal(std::uint32_t Total) { fTotal = Total; }
  // The current count (message 1025): both values shifted right together
  // until the larger keeps at most 14 bits; a value the bar has is not set again.
  TBarChange Update(std::uint32_t Current);
  std::uint32_t Total() const { return fTotal; }
  std::uint32_t Current() const { return fCurrent; }

private:
  std::uint32_t fTotal = 0, fCurrent = 0;
  std::int64_t fMax = -1, fPos = -1;  // what the bar was given last
};
