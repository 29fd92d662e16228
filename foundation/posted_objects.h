#pragma once
// Small objects that carry values in posted window messages (the receiver
// takes and frees them), and taking a shared pointer out of its variable.
// AtomicFreeAndNil, which also frees it, is in foundation/lists.h.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/object.h"

// One 8-bit string.
class TSentStringA : public TObject {
public:
  explicit TSentStringA(std::string S) : SA(std::move(S)) {}
  std::string SA;
};

// One UTF-16 string.
class TSentStringW : public TObject {
public:
  explicit TSentStringW(std::u16string S) : SW(std::move(S)) {}
  std::u16string SW;
};

// Two 32-bit integers.
class TSentDoubleInt : public TObject {
public:
  TSentDoubleInt(std::int32_t AI1, std::int32_t AI2) : I1(AI1), I2(AI2) {}
  std::int32_t I1;
  std::int32_t I2;
};

// Takes the pointer out of P, leaving nullptr; answers what was there.
template <class T>
T *TakePointer(std::atomic<T *> &P) {
  return P.exchange(nullptr);
}
