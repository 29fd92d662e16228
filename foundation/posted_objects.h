#pragma once
// Small objects that carry values in posted window messages (the receiver
// takes and frees them), and the interlocked release of shared pointers.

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

// Takes the object out of Obj (leaving nullptr) and frees it. Any number of
// threads may call it on one variable; only one of them frees.
template <class T>
void AtomicFreeAndNil(std::atomic<T *> &Obj) {
  delete Obj.exchange(nullptr);
}

// Takes the pointer out of P, leaving nullptr; answers what was there.
template <class T>
T *TakePointer(std::atomic<T *> &P) {
  return P.exchange(nullptr);
}
