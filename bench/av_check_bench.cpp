// The virus check of fetched mail, as a user waits for it: 1,000 messages,
// each with two base64 attachments of about 60 KB in all and every tenth
// carrying the EICAR test file, checked part by part through the test
// anti-virus library over ClamAV's, beside clamscan (Debian clamav) scanning
// the same messages as files with the same signature file, in the same run.
// clamscan's time is taken after its database load (its run over an empty
// folder is subtracted). Goal: within 1.5 times clamscan's time. Exits
// non-zero when the goal is missed or a step fails (the library or clamscan
// missing, an infected message not found, a clean one reported).
// Usage: av_check_bench

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "bench/bench_goals.h"
#include "bench/run_tool.h"
#include "foundation/streams.h"
#include "platform/utf.h"
#include "plugins/antivirus/av_checkers.h"
#include "plugins/antivirus/av_message_check.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char *kBench = "av_check_bench";
const int kMessages = bench::Size(1000, 20);
constexpr std::size_t kAttachmentBytes = 30 * 1024;

std::string ReadWhole(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Message N: a text part and two attachments of random bytes, the second
// holding the EICAR file instead when Infected.
std::string Message(int N, bool Infected, const std::string &Eicar, std::mt19937 &Rng) {
  std::string m = "From: Sender <s" + std::to_string(N % 97) + "@example.test>\r\nTo: reader@example.test\r\n"
                  "Subject: files " + std::to_string(N) + "\r\nMessage-ID: <av" + std::to_string(N) +
                  "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"=b=\"\r\n\r\n"
                  "--=b=\r\nContent-Type: text/plain\r\n\r\nThe files you asked for.\r\n";
  for (int p = 0; p < 2; ++p) {
    std::string data(kAttachmentBytes + static_cast<std::size_t>(p) * 700, '\0');
    for (char &c : data) c = static_cast<char>(Rng());
    if (Infected && p == 1) data = Eicar;
    const std::string name = "m" + std::to_string(N) + "-" + std::to_string(p) + ".bin";
    m += "--=b=\r\nContent-Type: application/octet-stream; name=\"" + name +
         "\"\r\nContent-Disposition: attachment; filename=\"" + name +
         "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + bench_corpus::Base64Lines(data);
  }
  return m + "--=b=--\r\n";
}

// clamscan over Dir with the signature folder Db: its seconds, the count of
// files it reported found; -1 seconds when it could not run.
double Clamscan(const std::string &Db, const std::string &Dir, int &Found) {
  std::string out;
  const auto t0 = bench::Clock::now();
  const int rc = bench::RunTool({"clamscan", "--no-summary", "--infected", "-d", Db, "-r", Dir}, &out, true);
  const double s = bench::SecondsSince(t0);
  if (rc != 0 && rc != 1) return -1;
  Found = 0;
  for (std::size_t at = out.find(" FOUND"); at != std::string::npos; at = out.find(" FOUND", at + 1)) ++Found;
  return s;
}

}  // namespace

int main() {
  const std::string library = std::string(PELLAM_TEST_PLUGIN_DIR) + "/pav_clamav.so";
  if (access(library.c_str(), F_OK) != 0) bench_corpus::Fail(kBench, "the ClamAV test library is not built (libclamav-dev)");
  std::string version;
  if (bench::RunTool({"clamscan", "--version"}, &version, true) != 0)
    bench_corpus::Fail(kBench, "clamscan is missing (Debian clamav)");
  const std::string eicar = ReadWhole(std::string(PELLAM_SOURCE_DIR) + "/testdata/antivirus/eicar.com");
  if (eicar.empty()) bench_corpus::Fail(kBench, "the EICAR fixture cannot be read");

  TTempDir work("av-bench");
  const std::string db = work.Path() + "/db", mail = work.Path() + "/mail", empty = work.Path() + "/empty";
  for (const std::string &d : {db, mail, empty}) std::filesystem::create_directories(d);
  {
    std::string hex;
    for (unsigned char c : eicar) {
      static const char *digits = "0123456789abcdef";
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    std::ofstream(db + "/eicar.ndb") << "Pellam.Test.EICAR:0:*:" << hex << "\n";
  }
  std::mt19937 rng(11);
  std::vector<std::string> files;
  long long bytes = 0;
  int infected = 0;
  for (int i = 0; i < kMessages; ++i) {
    const bool bad = i % 10 == 3;
    infected += bad;
    const std::string m = Message(i, bad, eicar, rng);
    bytes += static_cast<long long>(m.size());
    files.push_back(mail + "/" + std::to_string(i) + ".eml");
    std::ofstream(files.back(), std::ios::binary) << m;
  }

  // Ours: the library with its database loaded, then every message read from
  // its file and checked part by part, as the store hook checks fetched mail.
  std::vector<std::unique_ptr<TAVChecker>> list;
  list.push_back(std::make_unique<TAVDLLPlugin>());
  list.back()->Initialize(Utf8ToUtf16(library));
  if (list.back()->SetCfgData(db.data(), static_cast<std::int32_t>(db.size())) != 0)
    bench_corpus::Fail(kBench, "the library did not load the signature folder");
  int ourFound = 0, ourErrors = 0;
  const double ours = bench::BestMs(3, [&] {
                        ourFound = ourErrors = 0;
                        for (const std::string &f : files) {
                          TMemoryStream s(ReadWhole(f));
                          std::u16string report;
                          const int r = AVCheckMessageStream(s, report, u"", &list);
                          ourFound += r == kAVInfected || r == kAVInfectedCurable;
                          ourErrors += r < 0;
                        }
                      }) / 1000.0;
  if (ourFound != infected || ourErrors != 0)
    bench::StepFailed(kBench, "the library found " + std::to_string(ourFound) + " infected messages of " +
                                  std::to_string(infected) + ", " + std::to_string(ourErrors) + " checks failed");

  double load = 1e300, scan = 1e300;
  int found = 0, none = 0;
  for (int round = 0; round < 3; ++round) {
    const double l = Clamscan(db, empty, none), s = Clamscan(db, mail, found);
    if (l < 0 || s < 0) bench_corpus::Fail(kBench, "clamscan failed");
    load = std::min(load, l);
    scan = std::min(scan, s);
  }
  if (found != infected)
    bench::StepFailed(kBench, "clamscan found " + std::to_string(found) + " of " + std::to_string(infected));
  const double theirs = std::max(scan - load, 1e-3);
  std::printf("%d messages (%.1f MB, %d infected): checked in %.3f s; clamscan %.3f s after its %.3f s database load\n",
              kMessages, static_cast<double>(bytes) / 1e6, infected, ours, theirs, load);
  bench::Goal(ours <= 1.5 * theirs, "%d messages checked within 1.5 times clamscan's time: %.3f s beside %.3f s",
              kMessages, ours, theirs);
  return bench::StepFailures() ? 1 : bench::ExitCode();
}
