// A small program for the crash-report tests. CRASH_DEMO_MODE says what it
// does (the command line stays free for the tests' own parameters):
//   throw    throws Exception("boom") and catches it
//   abort    throws EAbort, then a descendant of ESilentException
//   segv     reads through a null pointer
//   threads  starts four named threads, prints the thread ids and waits
//            until its standard input closes
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/exception_logger.h"

PELLAM_EXCEPTION_CLASS(EDemoQuiet, ESilentException);

[[gnu::noinline]] void ThrowBoom() {
  throw Exception("boom");  // the report names this line
}

// The sanitizer build must not stop the read before it faults.
[[gnu::noinline, gnu::no_sanitize_undefined]] int ReadNull(volatile int *P) {
  return *P;  // the fault
}

int main() {
  InitExceptionLogger();
  AddReportItem("ESilentException");
  AddReportItem("EAbort");
  const char *env = std::getenv("CRASH_DEMO_MODE");
  const std::string mode = env ? env : "";
  if (mode == "throw") {
    try {
      ThrowBoom();
    } catch (const Exception &) {
    }
  } else if (mode == "abort") {
    try {
      throw EAbort("quiet");
    } catch (const Exception &) {
    }
    try {
      throw EDemoQuiet("quiet too");
    } catch (const Exception &) {
    }
  } else if (mode == "segv") {
    volatile int *nowhere = nullptr;
    std::printf("%d\n", ReadNull(nowhere));
  } else if (mode == "threads") {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    std::vector<long> ids(4);
    std::atomic<int> started{0};
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&, i] {
        const std::string name = "worker-" + std::to_string(i + 1);
        pthread_setname_np(pthread_self(), name.c_str());
        ids[static_cast<std::size_t>(i)] = syscall(SYS_gettid);
        ++started;
        while (!stop) usleep(1000);
      });
    }
    while (started < 4) usleep(1000);
    std::printf("%ld", static_cast<long>(syscall(SYS_gettid)));
    for (long id : ids) std::printf(" %ld", id);
    std::printf("\n");
    std::fflush(stdout);
    char buf[64];
    while (read(0, buf, sizeof buf) > 0) {
    }
    stop = true;
    for (auto &t : threads) t.join();
  }
  FinalizeExceptionLogger();
  return 0;
}
