#pragma once
// A process-wide object of the background threads' own kind: never
// destroyed (its threads may still use it while the process ends, and what
// it holds then stays reachable), and safe across fork. Before a fork T's
// BeforeFork waits until its threads have started and rest (none inside the
// allocator or holding a lock a child would need) and keeps them resting;
// AfterForkInParent lets them go on. The child, which has none of the
// parent's threads, gets a new T (the copy of the parent's object stays in
// its memory, unused).

#include <pthread.h>

template <class T> T *&ForkFreshPointer() {
  static T *p = [] {
    pthread_atfork([] { ForkFreshPointer<T>()->BeforeFork(); }, [] { ForkFreshPointer<T>()->AfterForkInParent(); },
                   [] { ForkFreshPointer<T>() = new T; });
    return new T;
  }();
  return p;
}

template <class T> T &ForkFresh() { return *ForkFreshPointer<T>(); }
