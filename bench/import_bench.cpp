// The import of other programs' mailboxes: mbox files of 10,000 and 100,000
// messages read by the import's mbox reader and stored through the import's
// folder destination (one write session, committed in batches) into an
// encrypted message base, beside the message base's own mailbox import
// (ImportUnixMailbox) of the same files and Python's mailbox module copying
// them into a Maildir, all in the same run. Goals:
// linear (100,000 messages within 11 times the time of 10,000) and within
// twice the base's own import. Exits non-zero when a goal is missed or a
// step fails or loses a message.
// Usage: import_bench

#include <unistd.h>

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "backup/mailbox_import.h"
#include "bench/bench_folders.h"
#include "bench/bench_goals.h"
#include "config/store_files.h"
#include "model/account.h"
#include "model/folder.h"
#include "msgbase/unix_mailbox.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point Since) { return std::chrono::duration<double>(Clock::now() - Since).count(); }

int gFailures = 0;
void Fail(const std::string &What) {
  std::fprintf(stderr, "import_bench: %s\n", What.c_str());
  ++gFailures;
}

// A mailbox of N messages of about 2 KB, some bodies with quoted From lines.
void WriteMbox(const std::string &Path, int N) {
  std::ofstream out(Path, std::ios::binary);
  for (int i = 0; i < N; ++i) {
    out << "From sender" << i % 97 << "@example.test Thu Jan  1 00:00:00 2026\n"
        << "From: sender" << i % 97 << "@example.test\nTo: reader@example.test\nSubject: message " << i
        << "\nMessage-ID: <m" << i << "@example.test>\nX-Mozilla-Status: 000" << (i % 2) << "\n\n";
    for (int l = 0; l < 30; ++l) out << "body line " << l << " of message " << i << " with some text to read\n";
    if (i % 10 == 0) out << ">From an earlier message\n";
    out << "\n";
  }
}


int LiveCount(TMailFolder *F) {
  TFolderSession MB(F, TSessionKind::Read);
  if (!MB) return -1;
  const int n = MB->Count();
  MB.End();
  return n;
}

// Python's mailbox module copying the file into a Maildir; seconds, or -1.
double PythonMaildirCopy(const std::string &Mbox, const std::string &Maildir) {
  const char *script =
      "import mailbox, sys\n"
      "src = mailbox.mbox(sys.argv[1])\n"
      "dst = mailbox.Maildir(sys.argv[2], create=True)\n"
      "for m in src:\n"
      "    dst.add(m)\n";
  std::vector<std::string> args{"python3", "-c", script, Mbox, Maildir};
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  sync();
  const auto t = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Seconds(t);
}

}  // namespace

int main() {
  const std::vector<int> sizes{bench::Size(10000, 200), bench::Size(100000, 2000)};
  TTempDir dir("import-bench");
  SetStoreEncrypted(true);
  SetStoreKey("0123456789abcdef", 16, 2);
  TUser U;
  U.AfterConstruction();
  std::map<TMailFolder *, std::u16string> files;
  bench::InstallBenchFolders(files);

  std::vector<double> ours, base;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const int n = sizes[k];
    const std::string mbox = dir.Path() + "/box" + std::to_string(n) + ".mbox";
    WriteMbox(mbox, n);

    // Each import runs three times into fresh folders and the fastest counts:
    // a run of 0.15 s moves by a tenth with a moment of load.
    double bestOurs = 1e9, bestBase = 1e9;
    for (int rep = 0; rep < 3; ++rep) {
      const std::string tag = std::to_string(n) + "-" + std::to_string(rep);
      TMailFolder Imported, Own;
      Imported.User = Own.User = &U;
      files[&Imported] = Utf8ToUtf16(dir.Path() + "/imported" + tag + ".EPB");
      files[&Own] = Utf8ToUtf16(dir.Path() + "/own" + tag + ".EPB");

      TImportUnixFolder Box(nullptr, u"box");
      Box.FileNameW = Utf8ToUtf16(mbox);
      std::unique_ptr<TImportDestination> D = ImportFolderDestination(&Imported);
      std::atomic<bool> stop{false};
      TImportCounts counts;
      // Each timed step starts with the disk's write-back of the steps before
      // it done (the mailbox just written, the other imports), so that none
      // pays for another's files.
      sync();
      auto t = Clock::now();
      if (!Box.Convert(*D, stop, {}, counts)) Fail("the import cannot read " + mbox);
      bestOurs = std::min(bestOurs, Seconds(t));
      if (counts.Stored != n || LiveCount(&Imported) != n)
        Fail("the import stored " + std::to_string(counts.Stored) + " of " + std::to_string(n) + " messages");
      D.reset();

      std::int32_t count = 0;
      sync();
      t = Clock::now();
      if (!ImportUnixMailbox(&Own, Utf8ToUtf16(mbox), count, false) || count != n)
        Fail("the base's own import stored " + std::to_string(count) + " of " + std::to_string(n));
      bestBase = std::min(bestBase, Seconds(t));
      files.erase(&Imported);
      files.erase(&Own);
      std::error_code ec;
      std::filesystem::remove(dir.Path() + "/imported" + tag + ".EPB", ec);
    }
    ours.push_back(bestOurs);
    base.push_back(bestBase);

    const double py = PythonMaildirCopy(mbox, dir.Path() + "/maildir" + std::to_string(n));
    if (py < 0) Fail("Python's mailbox module could not copy " + mbox);
    std::printf("%7d messages: import %8.3f s, base's own import %8.3f s, Python mbox to Maildir %8.3f s\n", n,
                ours.back(), base.back(), py);
  }
  const double ratio = ours[1] / ours[0];
  bench::Goal(ratio <= 11.0 * sizes[1] / sizes[0] / 10.0, "linear: %d messages in %.2f times the time of %d",
              sizes[1], ratio, sizes[0]);
  for (std::size_t k = 0; k < sizes.size(); ++k)
    bench::Goal(ours[k] <= 2 * base[k], "%d messages within twice the base's own import: %.3f s beside %.3f s",
                sizes[k], ours[k], base[k]);
  return gFailures ? 1 : bench::ExitCode();
}
