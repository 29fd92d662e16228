#pragma once
// Work split into parts that run side by side on a pool of threads that
// stay for the life of the process. Threads that stay keep their allocator
// arenas, so that what one run allocates (a large folder's records) reuses
// the memory the last run's records freed instead of faulting in new pages.

#include <functional>

// Runs Part(0) ... Part(Count - 1) side by side, Part(0) on the calling
// thread, and returns when every part has ended. Parts must not throw. Parts
// that no pool thread has taken when the caller's own part ends are run by
// the caller (so a call from within a part cannot wait on itself); without
// any pool thread to be had, the caller runs them all.
void RunSideBySide(unsigned Count, const std::function<void(unsigned)> &Part);
