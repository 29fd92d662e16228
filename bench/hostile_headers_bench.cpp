// Hostile message headers, parsed by the Pellam message parser and by GMime 3
// on the same inputs in the same run: thousands of repeated To fields and
// References fields, a multipart of 40,000 attachments, and one huge junk
// header (a Date, and a To of many addresses). Both sides read the values
// the header gives (recipients, References, date, part file names); for the
// many parts and once for the repeated To fields the Pellam side also makes
// the message record that a message base keeps, with its recipients and its
// list of attachment names. Each parse runs in a child process over a file,
// so that its time and its own peak memory (the high water mark of the
// resident set above what the child held before) are measured alone. Goals: every case within 2x GMime's time, peak memory under
// 10x the input. PELLAM_BENCH_HOSTILE_MB sets the input size (default 4).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/file_streams.h"
#include "model/message_record.h"
#include "model/parsed_messages.h"
#include "msgformat/message_parser.h"
#include "platform/utf.h"
#include "bench/bench_goals.h"

#ifdef PELLAM_HAVE_GMIME
#include <gmime/gmime.h>
#endif

namespace {

struct TCase {
  const char *Name;
  std::string Path;
  long long Bytes = 0;
  bool Record = false;  // the Pellam side also makes the message record
};

// Writes Text to a new temporary file and answers its path.
std::string WriteTemp(const std::string &Text) {
  const char *dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/pellam-hostile-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) {
    std::perror("mkstemp");
    std::exit(1);
  }
  std::size_t done = 0;
  while (done < Text.size()) {
    ssize_t n = write(fd, Text.data() + done, Text.size() - done);
    if (n <= 0) {
      std::perror("write");
      std::exit(1);
    }
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return path;
}

const char *kHead = "From: sender@example.com\r\nSubject: hostile\r\nMIME-Version: 1.0\r\n";

std::string RepeatedField(const char *Field, std::size_t Size, const std::function<std::string(int)> &Value) {
  std::string m = kHead;
  m.reserve(Size + 256);
  for (int i = 0; m.size() < Size; ++i) m.append(Field).append(": ").append(Value(i)).append("\r\n");
  return m + "\r\nbody\r\n";
}

std::string ManyParts(int Parts) {
  std::string m = std::string(kHead) + "Content-Type: multipart/mixed; boundary=\"=b\"\r\n\r\n";
  for (int i = 0; i < Parts; ++i) {
    const std::string n = "file" + std::to_string(i) + ".bin";
    m += "--=b\r\nContent-Type: application/octet-stream; name=\"" + n +
         "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + n +
         "\"\r\n\r\nQUJD\r\n";
  }
  return m + "--=b--\r\n";
}

// One field of Size bytes of junk that looks a little like a date: atoms,
// numbers, specials, comments and blanks in random order.
std::string HugeJunkField(const char *Field, std::size_t Size) {
  static const char *kPieces[] = {"Mon", ",", " ", "32", "Foo", "99999", ":", "61", "+9999", "(x)", ";",
                                  "\"q\"", ".", "<", ">", "@", "  ", "junk", "-", "[1]"};
  std::mt19937 rng(7);
  std::string m = std::string(kHead) + Field + ": ";
  m.reserve(Size + 256);
  while (m.size() < Size) m += kPieces[rng() % (sizeof kPieces / sizeof *kPieces)];
  return m + "\r\n\r\nbody\r\n";
}

// One To field of Size bytes of addresses with display names.
std::string HugeAddressField(std::size_t Size) {
  std::string m = std::string(kHead) + "To: ";
  m.reserve(Size + 256);
  for (int i = 0; m.size() < Size; ++i) {
    const std::string n = std::to_string(i);
    m.append("\"User ").append(n).append("\" <u").append(n).append("@example.com>, ");
  }
  return m + "last@example.com\r\n\r\nbody\r\n";
}

// The resident set now and its high-water mark, in KiB, from /proc.
long StatusKiB(const char *Key) {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long v = -1;
  const std::size_t n = std::strlen(Key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, Key, n) == 0) v = std::atol(line + n);
  std::fclose(f);
  return v;
}

// Starts a new high-water mark at the current resident set.
bool ResetPeak() {
  int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return false;
  bool ok = write(fd, "5", 1) == 1;
  close(fd);
  return ok;
}

struct TResult {
  double Seconds = -1;
  double PeakMB = -1;
  long long Check = 0;
};

// Runs Job in a child process: its seconds and the peak it added.
TResult Measure(const std::function<long long()> &Job) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (!ResetPeak()) _exit(3);
    const long base = StatusKiB("VmRSS:");
    auto t0 = std::chrono::steady_clock::now();
    long long check = Job();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long peak = StatusKiB("VmHWM:");
    double r[3] = {secs, (peak - base) / 1024.0, static_cast<double>(check)};
    if (base < 0 || peak < 0 || write(fds[1], r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  double r[3] = {-1, -1, 0};
  ssize_t got = read(fds[0], r, sizeof r);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != static_cast<ssize_t>(sizeof r) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {r[0], r[1], static_cast<long long>(r[2])};
}

long long PellamParse(const std::string &Path, bool Record) {
  TBufStream file(Utf8ToUtf16(Path), foRead | foShareAllowRead, emAlways, 1 << 16);
  std::unique_ptr<TRFCMessage> m = ParseRFCMessageFromStream(&file);
  long long n = 0;
  if (auto *to = m->Addresses(TRFCMessage::alTo)) n += to->Count();
  n += static_cast<long long>(m->GetItem(57).size());
  n += static_cast<long long>(m->GetAttachListW(u',').size());
  n += static_cast<long long>(m->fDate != 0);
  if (Record) {
    // What a message base keeps of it: the record with its attachment names.
    TMailMessage *rec = new TMailMessage();
    AssignFromRFCMessage(m.get(), rec);
    n += static_cast<long long>(rec->GetItem(21).size());
    rec->Free();
  }
  return n + m->Structure()->PartCount();
}

#ifdef PELLAM_HAVE_GMIME
// The same work with GMime: the message, its recipients, the References and
// the date read, and every part's file name.
long long GMimeParse(const std::string &Path) {
  g_mime_init();
  GMimeStream *s = g_mime_stream_fs_open(Path.c_str(), O_RDONLY, 0, nullptr);
  GMimeParser *p = g_mime_parser_new_with_stream(s);
  GMimeMessage *m = g_mime_parser_construct_message(p, nullptr);
  long long n = 0;
  if (m) {
    if (InternetAddressList *to = g_mime_message_get_to(m)) n += internet_address_list_length(to);
    if (const char *refs = g_mime_object_get_header(GMIME_OBJECT(m), "References")) n += std::strlen(refs);
    if (GDateTime *d = g_mime_message_get_date(m)) n += d != nullptr;
    GMimePartIter *it = g_mime_part_iter_new(GMIME_OBJECT(m));
    do {
      GMimeObject *o = g_mime_part_iter_get_current(it);
      if (o && GMIME_IS_PART(o)) {
        const char *fn = g_mime_part_get_filename(GMIME_PART(o));
        n += fn ? static_cast<long long>(std::strlen(fn)) + 2 : 0;
      }
      ++n;
    } while (g_mime_part_iter_next(it));
    g_mime_part_iter_free(it);
    g_object_unref(m);
  }
  g_object_unref(p);
  g_object_unref(s);
  g_mime_shutdown();
  return n;
}
#endif

}  // namespace

int main() {
  std::size_t mb = 4;
  if (const char *e = std::getenv("PELLAM_BENCH_HOSTILE_MB")) mb = static_cast<std::size_t>(std::max(1, std::atoi(e)));
  const std::size_t size = mb << 20;
  std::vector<TCase> cases;
  auto add = [&cases](const char *Name, const std::string &Text, bool Record = false) {
    cases.push_back({Name, WriteTemp(Text), static_cast<long long>(Text.size()), Record});
  };
  const auto toValue = [](int i) { return "user" + std::to_string(i) + "@example.com"; };
  add("repeated To fields", RepeatedField("To", size, toValue));
  add("repeated To fields (+ record)", RepeatedField("To", size, toValue), true);
  add("repeated References fields", RepeatedField("References", size, [](int i) {
        return "<" + std::to_string(i) + ".reference@example.com>";
      }));
  add("40,000 parts (+ record)", ManyParts(40000), true);
  add("one huge Date header", HugeJunkField("Date", size));
  add("one huge To header", HugeAddressField(size));

  bool failed = false, missed = false;
  std::printf("%-30s %9s %12s %12s %9s %12s %9s %10s\n", "case", "input MB", "pellam s", "gmime s", "time x",
              "pellam MB", "mem x", "gmime MB");
  for (const TCase &c : cases) {
    TResult ours = Measure([&c] { return PellamParse(c.Path, c.Record); });
    TResult peer;
#ifdef PELLAM_HAVE_GMIME
    peer = Measure([&c] { return GMimeParse(c.Path); });
#endif
    const double input = c.Bytes / 1048576.0;
    if (ours.Seconds < 0 || peer.Seconds < 0) {
      std::printf("%-30s failed (pellam %s, gmime %s)\n", c.Name, ours.Seconds < 0 ? "failed" : "ran",
                  peer.Seconds < 0 ? "failed or not built" : "ran");
      failed = true;
      continue;
    }
    const double timeRatio = ours.Seconds / std::max(peer.Seconds, 1e-6);
    const double memRatio = ours.PeakMB / input;
    const bool ok = timeRatio <= 2.0 && memRatio < 10.0;
    missed = missed || !ok;
    if (!ok) bench::Goal(false, "%s within 2 times GMime's time and 10 times the input in memory", c.Name);
    std::printf("%-30s %9.1f %12.3f %12.3f %9.2f %12.1f %9.2f %10.1f %s\n", c.Name, input, ours.Seconds,
                peer.Seconds, timeRatio, ours.PeakMB, memRatio, peer.PeakMB, ok ? "" : "(goal missed)");
  }
  for (const TCase &c : cases) unlink(c.Path.c_str());
#ifndef PELLAM_HAVE_GMIME
  std::printf("gmime3 not built (gmime-3.0 not found): nothing to compare with\n");
#endif
  if (missed) std::printf("some cases missed the goals (2x GMime's time, 10x the input in memory)\n");
  if (!missed) bench::Goal(true, "every case within 2 times GMime's time and 10 times the input in memory");
  return failed ? 1 : bench::ExitCode();
}
