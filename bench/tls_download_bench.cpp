// Downloads a large file from `openssl s_server -WWW` over TLS 1.2 with
// ECDHE-RSA-AES128-GCM-SHA256, once through the engine (over a plain socket,
// in this process) and once with curl, and prints the speed and the CPU
// seconds of each. Goal: the engine needs at most twice curl's CPU time.
// Size in MiB: PELLAM_TLS_BENCH_MIB (default 1024). Any failure to do the
// work exits non-zero.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/random_gen.h"
#include "net/tls/tls_encoder.h"

extern char **environ;

namespace {

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "tls_download_bench: %s\n", Why.c_str());
  std::exit(1);
}

// Runs Args, waits, and answers its exit status; Cpu gets its CPU seconds.
int Spawn(const std::vector<std::string> &Args, double *Cpu = nullptr, std::string *Out = nullptr) {
  std::vector<char *> argv;
  for (const auto &a : Args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) Fail("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) Fail("cannot start " + Args[0]);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    if (Out) Out->append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  if (Cpu)
    *Cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double SelfCpu() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Downloads /big with the engine; answers the body bytes received.
std::uint64_t EngineDownload(int Port, std::uint64_t Expected) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(Port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) Fail("cannot connect");
  TRandAbstract rand;
  TTLSClientOptions o;
  o.ServerName = "localhost";
  TTLSEncoderImplementation e(&rand, o);
  tlsFlags f = 0;
  std::vector<char> out(1 << 16), in(1 << 18);
  auto flush = [&] {
    std::ptrdiff_t n = 0;
    for (;;) {
      e.ReadLower(out.data(), static_cast<std::ptrdiff_t>(out.size()), n, f);
      if (n <= 0) return;
      for (std::ptrdiff_t off = 0; off < n;) {
        const ssize_t w = send(fd, out.data() + off, static_cast<std::size_t>(n - off), MSG_NOSIGNAL);
        if (w <= 0) Fail("send failed");
        off += w;
      }
    }
  };
  if (!e.Connect(f)) Fail("connect failed");
  flush();
  bool sent = false;
  std::uint64_t total = 0;
  std::string head;
  std::size_t headEnd = std::string::npos;
  // s_server keeps the connection open after the file: stop at its end.
  while (headEnd == std::string::npos || total - (headEnd + 4) < Expected) {
    const ssize_t r = recv(fd, in.data(), in.size(), 0);
    if (r <= 0) break;
    if (!e.PutLower(in.data(), static_cast<std::size_t>(r), f)) break;
    if (HasTlsFlag(f, tlsServerHelloDone) && !e.CertificateVerifyResult(tvrOK, f)) Fail("handshake failed");
    flush();
    if (HasTlsFlag(f, tlsHandshakeComplete) && !sent) {
      const char req[] = "GET /big HTTP/1.0\r\n\r\n";
      std::ptrdiff_t n = 0;
      if (!e.WriteUpper(req, sizeof req - 1, n, f)) Fail("write failed");
      sent = true;
      flush();
    }
    if (!sent) continue;
    std::ptrdiff_t n = 0;
    for (;;) {
      e.ReadUpper(in.data(), static_cast<std::ptrdiff_t>(in.size()), n, f);
      if (n <= 0) break;
      total += static_cast<std::uint64_t>(n);
      if (head.size() < 4096) head.append(in.data(), std::min<std::size_t>(static_cast<std::size_t>(n), 4096));
    }
    if (headEnd == std::string::npos) headEnd = head.find("\r\n\r\n");
  }
  close(fd);
  const auto end = head.find("\r\n\r\n");
  if (end == std::string::npos) Fail("no HTTP answer from the engine's download");
  return total - (end + 4);
}

}  // namespace

int main() {
  const char *env = std::getenv("PELLAM_TLS_BENCH_MIB");
  const std::uint64_t mib = env ? std::strtoull(env, nullptr, 10) : 1024;
  const std::uint64_t size = mib << 20;
  char tmpl[256];
  const char *tmp = std::getenv("TMPDIR");
  std::snprintf(tmpl, sizeof tmpl, "%s/pellam-tlsbench-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  if (!mkdtemp(tmpl)) Fail("cannot make a temporary folder");
  const std::string dir = tmpl;
  // A sparse file: s_server reads zeros, the disk holds nothing.
  const int big = open((dir + "/big").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  if (big < 0 || ftruncate(big, static_cast<off_t>(size)) != 0) Fail("cannot make the file");
  close(big);
  const std::string script = std::string(PELLAM_SOURCE_DIR) + "/tests/peers/openssl_s_server.sh";
  std::string started;
  if (Spawn({script, "start", dir, "-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256", "-WWW"}, nullptr, &started) != 0)
    Fail("cannot start openssl s_server");
  const auto at = started.find("PORT=");
  if (at == std::string::npos) Fail("no port");
  const int port = std::atoi(started.c_str() + at + 5);
  int rc = 0;
  {
    const double cpu0 = SelfCpu();
    const auto t0 = std::chrono::steady_clock::now();
    const std::uint64_t got = EngineDownload(port, size);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = SelfCpu() - cpu0;
    double curlCpu = 0;
    const auto t1 = std::chrono::steady_clock::now();
    const int curl = Spawn({"curl", "-k", "-s", "-o", "/dev/null", "--tlsv1.2", "--tls-max", "1.2", "--ciphers",
                            "ECDHE-RSA-AES128-GCM-SHA256", "--max-filesize", std::to_string(size), "-m", "600",
                            "https://127.0.0.1:" + std::to_string(port) + "/big"},
                           &curlCpu, &started);
    const double curlWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    if (got != size) {
      std::fprintf(stderr, "engine received %llu of %llu bytes\n", static_cast<unsigned long long>(got),
                   static_cast<unsigned long long>(size));
      rc = 1;
    } else if (curl != 0) {
      std::fprintf(stderr, "curl failed (%d)\n", curl);
      rc = 1;
    } else {
      const double mb = static_cast<double>(size) / 1e6;
      std::printf("engine: %.1f MB/s, %.2f CPU seconds\n", mb / wall, cpu);
      std::printf("curl:   %.1f MB/s, %.2f CPU seconds\n", mb / curlWall, curlCpu);
      std::printf("engine CPU / curl CPU: %.2f (goal: at most 2)\n", curlCpu > 0 ? cpu / curlCpu : 0.0);
    }
  }
  Spawn({script, "stop", dir});
  std::remove((dir + "/big").c_str());
  Spawn({"rm", "-rf", dir});
  return rc;
}
