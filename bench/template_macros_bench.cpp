// Template expansion against GNU m4 in the same run: a 1 MB template of
// 20,000 macro calls (address parts, %IF chains, variables, line
// continuations) expanded by the template processor, and a macro file of the
// same size and call count expanded by m4. Each side runs in a child process
// so that its time and its own peak memory are measured alone. Then %QUOTES
// of a 1 MB original: the first quote and a cached one.
// Goals: at least m4's throughput; a first quote under 50 ms, a cached one under 1 ms.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "foundation/charsets.h"
#include "templates/builtin_macros.h"
#include "bench/bench_goals.h"

namespace {

const int kCalls = bench::Size(20000, 500);
constexpr std::size_t kTargetBytes = 1 << 20;

long StatusKiB(const char *Key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(Key, 0) == 0) return std::strtol(line.c_str() + std::string(Key).size(), nullptr, 10);
  return -1;
}

struct TResult {
  double Seconds = -1;
  double PeakMB = -1;
};

// Runs Job in a child: its seconds and the resident-set peak it added.
TResult Measure(const std::function<bool()> &Job) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0 || write(fd, "5", 1) != 1) _exit(3);
    close(fd);
    const long base = StatusKiB("VmRSS:");
    auto t0 = std::chrono::steady_clock::now();
    bool ok = Job();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long peak = StatusKiB("VmHWM:");
    double r[2] = {secs, (peak - base) / 1024.0};
    if (!ok || base < 0 || peak < 0 || write(fds[1], r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  double r[2] = {-1, -1};
  ssize_t got = read(fds[0], r, sizeof r);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != static_cast<ssize_t>(sizeof r) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {r[0], r[1]};
}

// m4 over a file, its output thrown away; time and peak of the child.
TResult RunM4(const std::string &Path) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    execlp("m4", "m4", Path.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {secs, ru.ru_maxrss / 1024.0};
}

// Four calls a unit, padded with plain text to reach the target size.
std::u16string MakeTemplate() {
  const std::u16string unit = u"Dear %TONAME, %IF:'%TOADDR':'known':'new' %_n('v')%VARn%-\r\n";
  const int units = kCalls / 5;  // five macro calls in each unit (TONAME, IF, TOADDR, _n, VARn)
  std::size_t pad = kTargetBytes / units > unit.size() ? kTargetBytes / units - unit.size() : 0;
  std::u16string filler(pad > 2 ? pad - 2 : 0, u'x');
  std::u16string t;
  t.reserve(kTargetBytes + 1024);
  for (int k = 0; k < units; ++k) t += unit + filler + u"\r\n";
  return t;
}

std::string MakeM4File(std::size_t Bytes) {
  std::string head =
      "define(`TONAME',`John Smith')define(`TOADDR',`js@example.org')define(`SETN',`define(`N',`$1')')"
      "define(`N',`')dnl\n";
  const std::string unit = "Dear TONAME, ifelse(TOADDR,`',`new',`known') SETN(`v')N\\\n";
  const int units = kCalls / 5;
  std::size_t pad = Bytes / units > unit.size() ? Bytes / units - unit.size() : 0;
  std::string filler(pad > 1 ? pad - 1 : 0, 'x');
  std::string t = head;
  for (int k = 0; k < units; ++k) t += unit + filler + "\n";
  return t;
}

}  // namespace

int main() {
  const std::u16string tmpl = MakeTemplate();
  const double mb = static_cast<double>(tmpl.size()) / (1 << 20);

  TResult own = Measure([&] {
    TTemplateProcessor p;
    p.SetWStr(tvTo, u"John Smith <js@example.org>");
    std::u16string out = p.Parse(tmpl);
    return out.find(u"Dear John Smith, known v") != std::u16string::npos;
  });

  const char *tmp = std::getenv("TMPDIR");
  std::string tmpl4 = std::string(tmp && *tmp ? tmp : "/tmp") + "/pellam-m4-XXXXXX";
  std::string made = tmpl4;
  if (!mkdtemp(made.data())) {
    std::fprintf(stderr, "cannot make a temporary folder\n");
    return 1;
  }
  const std::string m4path = made + "/calls.m4";
  {
    std::ofstream out(m4path, std::ios::binary);
    out << MakeM4File(tmpl.size());
  }
  TResult m4 = RunM4(m4path);
  std::remove(m4path.c_str());
  rmdir(made.c_str());

  if (own.Seconds < 0) {
    std::fprintf(stderr, "template expansion failed\n");
    return 1;
  }
  if (m4.Seconds < 0) {
    std::fprintf(stderr, "GNU m4 is missing or failed (scripts/install-deps.sh installs it)\n");
    return 1;
  }
  std::printf("template  %d calls, %.2f MB: %8.1f MB/s  peak %6.1f MB\n", kCalls, mb, mb / own.Seconds, own.PeakMB);
  std::printf("GNU m4    %d calls, %.2f MB: %8.1f MB/s  peak %6.1f MB\n", kCalls, mb, mb / m4.Seconds, m4.PeakMB);

  // %QUOTES of a 1 MB original, first and cached.
  std::u16string original;
  while (original.size() < kTargetBytes) original += u"A line of the original message, quoted in the reply.\r\n";
  templates::QuoteCacheClear();
  double first = 0, cached = 0;
  for (int round = 0; round < 2; ++round) {
    TTemplateProcessor p;
    p.SetWStr(tvOrigText, original);
    auto t0 = std::chrono::steady_clock::now();
    std::u16string q = p.Parse(u"%QUOTES");
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (q.size() < original.size()) {
      std::fprintf(stderr, "quoting failed\n");
      return 1;
    }
    (round == 0 ? first : cached) = ms;
  }
  std::printf("%%QUOTES of 1 MB: first %.2f ms, cached %.3f ms\n", first, cached);
  bench::Goal(own.Seconds <= m4.Seconds, "template expansion at least GNU m4's throughput (%.1f MB/s beside %.1f)",
              mb / own.Seconds, mb / m4.Seconds);
  bench::Goal(first < 50, "a first quote of 1 MB under 50 ms (%.2f ms)", first);
  bench::Goal(cached < 1, "a cached quote of 1 MB under 1 ms (%.3f ms)", cached);
  return bench::ExitCode();
}
