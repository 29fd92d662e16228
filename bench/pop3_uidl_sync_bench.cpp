// The synchronisation of a POP3 server's message list with what the account
// remembers: a 100,000-UID LIST and UIDL answer read, then decided against
// (a) an empty read list (every message new), (b) a read list naming every
// message (nothing to fetch), (c) a server that dropped the older half and
// got as many new ones (half to fetch, the read list shrinks by half).
// Prints the seconds of each step and the peak memory; exits non-zero when a
// count is wrong.
// Usage: pop3_uidl_sync_bench [UID count]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/account.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "net/pop3/pop3_msg_list.h"
#include "bench/bench_goals.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point Since) { return std::chrono::duration<double>(Clock::now() - Since).count(); }

// The answers of a server holding messages First to First + Count - 1.
void Answers(int First, int Count, std::string &List, std::string &Uidl) {
  List.clear();
  Uidl.clear();
  char line[64];
  for (int n = 1; n <= Count; ++n) {
    std::snprintf(line, sizeof line, "%d %d\r\n", n, 1000 + (First + n) % 5000);
    List += line;
    std::snprintf(line, sizeof line, "%d %08x.%d\r\n", n, static_cast<unsigned>((First + n) * 2654435761u), First + n);
    Uidl += line;
  }
}

// Reads the answers and decides; answers the seconds and the count to fetch.
double Sync(TUser &U, const std::string &List, const std::string &Uidl, int Count, int &ToFetch) {
  const auto t0 = Clock::now();
  TPopMsgList L;
  L.MaxCapacity = Count;
  L.SetCapacity(Count);
  L.SetSizes(List);
  L.SetUIDs(Uidl);
  L.SyncMessages(&U, u"");
  L.CalcTotals();
  const double s = Seconds(t0);
  ToFetch = L.ToReceive;
  // What the session remembers after fetching: every message it received.
  TAccountFiles &F = AccountFiles(U);
  for (int i = 0; i < L.Count(); ++i)
    if (L.GetFlag(i, pmfReceive)) F.ReadMsgs.Add(L.GetReadID(i));
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : bench::Size(100000, 2000);
  if (count < 2) {
    std::fprintf(stderr, "usage: pop3_uidl_sync_bench [UID count, at least 2]\n");
    return 2;
  }
  TUser U;
  U.AfterConstruction();
  U.SetName(u"Bench");
  U.SetProtocolType(uptPop);
  AccountFiles(U).ReadMsgs.Clear();
  AccountFiles(U).DelMsgs.Clear();

  std::string list, uidl;
  Answers(0, count, list, uidl);
  int fetch = 0, failures = 0;
  const double first = Sync(U, list, uidl, count, fetch);
  if (fetch != count) {
    std::fprintf(stderr, "first check: %d to fetch instead of %d\n", fetch, count);
    ++failures;
  }
  const double again = Sync(U, list, uidl, count, fetch);
  if (fetch != 0) {
    std::fprintf(stderr, "second check: %d to fetch instead of none\n", fetch);
    ++failures;
  }
  Answers(count / 2, count, list, uidl);
  const double shifted = Sync(U, list, uidl, count, fetch);
  if (fetch != count / 2) {
    std::fprintf(stderr, "shifted mailbox: %d to fetch instead of %d\n", fetch, count / 2);
    ++failures;
  }
  if (AccountFiles(U).ReadMsgs.Count() != count) {
    std::fprintf(stderr, "read list holds %d entries instead of %d\n", AccountFiles(U).ReadMsgs.Count(), count);
    ++failures;
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("UIDL synchronisation of %d UIDs: all new %.3f s, all read %.3f s, half new %.3f s; peak memory %.1f MB\n",
              count, first, again, shifted, static_cast<double>(ru.ru_maxrss) / 1024.0);
  // Recorded at 100,000 UIDs: at most 0.033 s a check and 52 MB; the goals
  // leave three times the time and twice the memory, both for that count.
  const double scale = count / 100000.0;
  const double slowest = std::max(first, std::max(again, shifted));
  bench::Goal(slowest <= 0.1 * scale, "each check of %d UIDs under %.3f s (slowest %.3f s)", count, 0.1 * scale, slowest);
  bench::Goal(static_cast<double>(ru.ru_maxrss) / 1024.0 <= 104, "peak memory at most 104 MB (%.1f MB)",
              static_cast<double>(ru.ru_maxrss) / 1024.0);
  return failures ? 1 : bench::ExitCode();
}
