// The address history's scan of the message base: 100,000 messages (2,000
// in a smoke run) in five folders of the encrypted store, scanned for their
// correspondents as the set-up wizard does. Beside it, in the same run,
// grep -h -i -E '^(from|to|cc):' over the same messages as files of one
// folder. Goal: the scan takes at most three times grep's time. Exits
// non-zero when grep is missing, a step fails, the scan finds other
// correspondents than the messages hold, or the goal is missed.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "addrbook/addr_history_scan.h"
#include "bench/bench_goals.h"
#include "bench/bench_store_folders.h"
#include "bench/notmuch_maildir.h"
#include "bench/run_tool.h"
#include "foundation/streams.h"
#include "model/folder_store.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kFolders = 5;
constexpr const char *kName = "addr_history_scan_bench";

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "%s: %s\n", kName, Why.c_str());
  std::exit(1);
}

std::string Sender(int I) {
  return "user" + std::to_string(I % 997) + "@dom" + std::to_string(I % 41) + ".example";
}

std::string Message(std::mt19937 &Rng, int I) {
  std::string m = "From: User " + std::to_string(I % 997) + " <" + Sender(I) + ">\r\nTo: Me <me@example.org>\r\n";
  if (I % 5 == 0) m += "Cc: \"Team " + std::to_string(I % 13) + "\" <team" + std::to_string(I % 13) + "@example.org>\r\n";
  m += "Subject: message " + std::to_string(I) + "\r\nMessage-ID: <h" + std::to_string(I) +
       "@bench.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
  // 1 to 3 KB of text.
  const std::size_t size = 1000 + Rng() % 2000;
  while (m.size() < size) m += "line " + std::to_string(Rng() % 100000) + " of the message body text\r\n";
  return m;
}

}  // namespace

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const int n = argc > 1 ? std::atoi(argv[1]) : bench::Size(100000, 2000);
  if (n <= 0) Fail("the message count must be positive");
  TTempDir dir("ahscan-bench");
  bench::TStoreFolders store(dir.Path(), kFolders);
  const std::vector<TMailFolder *> scanned = store.List();

  // The same messages in the five bases and as files of one folder.
  const std::string plain = dir.Path() + "/files";
  std::filesystem::create_directories(plain);
  std::set<std::u16string> expected{u"me@example.org"};
  {
    const auto t = bench::Clock::now();
    std::mt19937 rng(1919);
    for (int k = 0; k < kFolders; ++k) {
      TFolderSession MB(scanned[static_cast<std::size_t>(k)], TSessionKind::Write);
      if (!MB) Fail("a folder's base cannot be written");
      for (int i = k; i < n; i += kFolders) {
        const std::string m = Message(rng, i);
        expected.insert(Utf8ToUtf16(Sender(i)));
        if (i % 5 == 0) expected.insert(u"team" + Utf8ToUtf16(std::to_string(i % 13)) + u"@example.org");
        TMemoryStream S(m);
        if (!MB->StoreMsg(&S, {}, 0, 0, u"", nullptr, {}, 1700000000u + static_cast<std::uint32_t>(i)).Stored() ||
            !bench::WriteWholeFile(plain + "/" + std::to_string(i) + ".eml", m))
          Fail("storing failed at " + std::to_string(i));
      }
      if (!MB->Commit()) Fail("a folder's base does not commit");
      MB.End();
    }
    std::printf("fill:  %8.3f s  %d messages in %d folders and as files\n", bench::SecondsSince(t), n, kFolders);
  }

  double grepMs = 1e300;
  for (int round = 0; round < 3; ++round) {
    std::string out;
    const auto t = bench::Clock::now();
    const int status = bench::RunTool({"grep", "-h", "-i", "-E", "-r", "--", "^(from|to|cc):", plain}, &out, true);
    const double ms = bench::SecondsSince(t) * 1000;
    if (status != 0) Fail("grep (package grep) did not run over the files");
    grepMs = std::min(grepMs, ms);
  }
  std::printf("grep:  %8.1f ms\n", grepMs);

  double scanMs = 1e300;
  for (int round = 0; round < 3; ++round) {
    TAddrHistoryScanThread scan(scanned, 0, {}, {});
    const auto t = bench::Clock::now();
    scan.Execute();
    scanMs = std::min(scanMs, bench::SecondsSince(t) * 1000);
    std::unique_ptr<TAddrHistoryCollector> found = scan.TakeResults();
    if (!found) Fail("the scan gave no results");
    found->CreateTimed();
    std::set<std::u16string> got;
    for (const TCollectedAddr *R : found->Timed()) got.insert(R->eMail);
    if (got != expected)
      Fail("the scan found " + std::to_string(got.size()) + " correspondents, the messages hold " +
           std::to_string(expected.size()));
  }
  std::printf("scan:  %8.1f ms  %zu correspondents\n", scanMs, expected.size());
  bench::Goal(scanMs <= 3 * grepMs, "the scan of %d messages takes %.1f ms, at most three times grep's %.1f ms", n,
              scanMs, grepMs);
  ClearStoreKey();
  return bench::ExitCode();
}
