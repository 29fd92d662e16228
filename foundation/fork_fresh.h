#pragma once
// A process-wide object of the background threads' own kind: never
// destroyed (its threads may still use it while the process ends, and what
// it holds then stays reachable), and made anew in a child made by fork,
// which has none of the parent's threads and may have been made while they
// held its lock or waited on its condition (the copy of the parent's object
// stays in the child's memory, unused).

#include <pthread.h>

template <class T> T *&ForkFreshPointer() {
  static T *p = [] {
    pthread_atfork(nullptr, nullptr, [] { ForkFreshPointer<T>() = new T; });
    return new T;
  }();
  return p;
}

template <class T> T &ForkFresh() { return *ForkFreshPointer<T>(); }
