// The TLS socket beside libssl on one `openssl s_server -WWW` (TLS 1.2,
// ECDHE-RSA-AES128-GCM-SHA256), in one run, each measured twice with the
// order of the two sides swapped between the rounds:
// - bulk: a large file downloaded through the program's TLS socket (the
//   socket, the engine and the blocking reads a session uses) and through a
//   libssl client in this process; goal: at least 0.8 of libssl's throughput;
// - handshakes: connections checked the way a session checks them, by the
//   verification engine the program uses by default, with 150 roots in its
//   root book besides the server's, beside libssl verifying against the same
//   roots; goal: at least 0.8 of libssl's handshakes a second.
// The goals compare the processor time this process spends (the client's
// work; the server is another process): the wall time on a shared machine
// says more about its other loads, and is printed beside. Both sides
// download the file once before the rounds, so that neither meets a cold
// server. Size in MiB: PELLAM_TLS_BENCH_MIB (default 256 a round);
// handshakes: PELLAM_TLS_BENCH_HANDSHAKES (default 300 a round). A failure to
// do the work or a missed goal exits non-zero.

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/workplace_settings.h"
#include "crypto/random_gen.h"
#include "net/tls/tls_socket.h"
#include "net/tls/tls_verify.h"
#include "bench/bench_goals.h"
#include "bench/spawn.h"

extern char **environ;

namespace {

using bench::Spawn;

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "tls_download_bench: %s\n", Why.c_str());
  std::exit(1);
}

double SelfCpu() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct TRun {
  double Wall = 0, Cpu = 0;
  std::uint64_t Bytes = 0;
};

template <typename F>
TRun Timed(F &&Work) {
  TRun r;
  const double cpu0 = SelfCpu();
  const auto t0 = std::chrono::steady_clock::now();
  r.Bytes = Work();
  r.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.Cpu = SelfCpu() - cpu0;
  return r;
}

// The body length after the HTTP head in Head (the first bytes received).
std::uint64_t BodyBytes(const std::string &Head, std::uint64_t Total) {
  const auto end = Head.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  return Total - (end + 4);
}

// The program's TLS socket, its certificate checked by the engine the
// program uses (the internal one unless the settings choose the system's).
std::unique_ptr<TTLSNonBlockingSocketImplementation> SocketConnect(int Port, TRandAbstract &Rand) {
  std::unique_ptr<TSocket> none;
  TTLSClientOptions o;
  o.ServerName = "localhost";
  auto s = CreateTLSSocket(
      none, &Rand, 30, nullptr,
      [](TTLSAbstractSocket &S, tlsVerifyResult &R) {
        std::u16string info, subject, log;
        std::vector<std::u16string> issuers;
        TlsVerifyEngine().VerifyCertificate(u"localhost", S, R, info, subject, log, issuers);
      },
      o);
  if (!s->ConnectPuny("127.0.0.1", static_cast<std::uint16_t>(Port))) return nullptr;
  return s;
}

// Downloads /big through the TLS socket; answers the body bytes.
std::uint64_t SocketDownload(int Port, std::uint64_t Expected) {
  TRandAbstract rand;
  auto s = SocketConnect(Port, rand);
  if (!s) Fail("the TLS socket did not connect");
  if (!s->WriteStr("GET /big HTTP/1.0\r\n", true) || !s->WriteStr("", true)) Fail("the request was not sent");
  std::vector<char> in(1 << 16);
  std::string head;
  std::uint64_t total = 0;
  // s_server keeps the connection open after the file: stop at its end.
  while (BodyBytes(head, total) < Expected || head.find("\r\n\r\n") == std::string::npos) {
    const std::int64_t n = s->ReadBlocking(in.data(), static_cast<std::int64_t>(in.size()));
    if (n <= 0) break;
    total += static_cast<std::uint64_t>(n);
    if (head.size() < 4096) head.append(in.data(), std::min<std::size_t>(static_cast<std::size_t>(n), 4096));
  }
  return BodyBytes(head, total);
}

int TcpConnect(int Port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(Port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) Fail("cannot connect");
  return fd;
}

SSL_CTX *LibsslContext(const std::string &Roots) {
  SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) Fail("SSL_CTX_new");
  SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(ctx, "ECDHE-RSA-AES128-GCM-SHA256");
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_load_verify_locations(ctx, Roots.c_str(), nullptr) != 1) Fail("cannot load " + Roots);
  return ctx;
}

SSL *LibsslConnect(SSL_CTX *Ctx, int Fd) {
  SSL *ssl = SSL_new(Ctx);
  SSL_set_fd(ssl, Fd);
  SSL_set_tlsext_host_name(ssl, "localhost");
  SSL_set1_host(ssl, "localhost");
  if (SSL_connect(ssl) != 1) Fail("libssl did not connect");
  return ssl;
}

std::uint64_t LibsslDownload(SSL_CTX *Ctx, int Port, std::uint64_t Expected) {
  const int fd = TcpConnect(Port);
  SSL *ssl = LibsslConnect(Ctx, fd);
  const char req[] = "GET /big HTTP/1.0\r\n\r\n";
  if (SSL_write(ssl, req, sizeof req - 1) <= 0) Fail("libssl write failed");
  std::vector<char> in(1 << 16);
  std::string head;
  std::uint64_t total = 0;
  while (BodyBytes(head, total) < Expected || head.find("\r\n\r\n") == std::string::npos) {
    const int n = SSL_read(ssl, in.data(), static_cast<int>(in.size()));
    if (n <= 0) break;
    total += static_cast<std::uint64_t>(n);
    if (head.size() < 4096) head.append(in.data(), std::min<std::size_t>(static_cast<std::size_t>(n), 4096));
  }
  SSL_free(ssl);
  close(fd);
  return BodyBytes(head, total);
}

std::uint64_t EnvNumber(const char *Name, std::uint64_t Default) {
  const char *v = std::getenv(Name);
  return v && *v ? std::strtoull(v, nullptr, 10) : Default;
}

constexpr double kGoal = 0.8;

// Prints the comparison and reports the goal to the harness.
void Goal(const char *What, double Ours, double Theirs, const char *Unit) {
  const double ratio = Theirs > 0 ? Ours / Theirs : 0;
  std::printf("%s: socket %.1f %s, libssl %.1f %s\n", What, Ours, Unit, Theirs, Unit);
  bench::Goal(ratio >= kGoal, "%s at least %.1f of libssl's (%.2f)", What, kGoal, ratio);
}

// A self-signed P-256 root certificate named N, in PEM and DER.
void MakeRoot(int N, std::string &Pem, std::vector<std::uint8_t> &Der) {
  EVP_PKEY *key = EVP_EC_gen("P-256");
  X509 *x = X509_new();
  if (!key || !x) Fail("cannot make a root");
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), N + 1);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, key);
  const std::string cn = "Bench Root " + std::to_string(N);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, X509_get_subject_name(x));
  X509_sign(x, key, EVP_sha256());
  BIO *bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x);
  char *data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  Pem.assign(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  unsigned char *der = nullptr;
  const int len = i2d_X509(x, &der);
  Der.assign(der, der + (len > 0 ? len : 0));
  OPENSSL_free(der);
  X509_free(x);
  EVP_PKEY_free(key);
}

std::string ReadAll(const std::string &Path) {
  std::string out;
  FILE *f = std::fopen(Path.c_str(), "rb");
  if (!f) Fail("cannot read " + Path);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// The DER of the first certificate of a PEM text.
std::vector<std::uint8_t> PemToDer(const std::string &Pem) {
  BIO *bio = BIO_new_mem_buf(Pem.data(), static_cast<int>(Pem.size()));
  X509 *x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!x) Fail("cannot read the server's certificate");
  unsigned char *der = nullptr;
  const int len = i2d_X509(x, &der);
  std::vector<std::uint8_t> out(der, der + (len > 0 ? len : 0));
  OPENSSL_free(der);
  X509_free(x);
  return out;
}

}  // namespace

int main() {
  const std::uint64_t size = EnvNumber("PELLAM_TLS_BENCH_MIB", bench::Size(256, 8)) << 20;
  const std::uint64_t handshakes = EnvNumber("PELLAM_TLS_BENCH_HANDSHAKES", bench::Size(300, 20));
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
  if (Spawn({script, "start", dir, "-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256", "-WWW"}, &started) != 0)
    Fail("cannot start openssl s_server");
  const auto at = started.find("PORT=");
  if (at == std::string::npos) Fail("no port");
  const int port = std::atoi(started.c_str() + at + 5);
  // Both sides trust the server's own certificate and 150 other roots: the
  // root book holds them all, and libssl and the system's roots read them
  // from one file.
  const std::string serverPem = ReadAll(dir + "/rsa.crt");
  std::string rootsPem = serverPem;
  TrustedRootBook().AddRoot(PemToDer(serverPem));
  for (int i = 0; i < 150; ++i) {
    std::string pem;
    std::vector<std::uint8_t> der;
    MakeRoot(i, pem, der);
    rootsPem += pem;
    TrustedRootBook().AddRoot(der);
  }
  const std::string roots = dir + "/roots.pem";
  {
    FILE *f = std::fopen(roots.c_str(), "wb");
    if (!f || std::fwrite(rootsPem.data(), 1, rootsPem.size(), f) != rootsPem.size()) Fail("cannot write the roots");
    std::fclose(f);
  }
  setenv("SSL_CERT_FILE", roots.c_str(), 1);
  setenv("SSL_CERT_DIR", dir.c_str(), 1);
  SSL_CTX *ctx = LibsslContext(roots);
  // The program's limit of new connections a second is a policy, not the
  // cost of a handshake: off here.
  WorkplaceSettings().MaxConnectionsPerSecond = 0;
  int rc = 0;

  // Two rounds, the second in the other order, so that neither side always
  // meets a warm or a cold machine first.
  TRun ours, theirs;
  auto add = [](TRun &Sum, const TRun &R) {
    Sum.Wall += R.Wall;
    Sum.Cpu += R.Cpu;
    Sum.Bytes += R.Bytes;
  };
  if (SocketDownload(port, size) != size || LibsslDownload(ctx, port, size) != size) Fail("the warm-up failed");
  for (int round = 0; round < 2; ++round) {
    auto socketRun = [&] { add(ours, Timed([&] { return SocketDownload(port, size); })); };
    auto libsslRun = [&] { add(theirs, Timed([&] { return LibsslDownload(ctx, port, size); })); };
    if (round == 0) {
      socketRun();
      libsslRun();
    } else {
      libsslRun();
      socketRun();
    }
  }
  if (ours.Bytes != 2 * size || theirs.Bytes != 2 * size) {
    std::fprintf(stderr, "received %llu (socket) and %llu (libssl) of %llu bytes\n",
                 static_cast<unsigned long long>(ours.Bytes), static_cast<unsigned long long>(theirs.Bytes),
                 static_cast<unsigned long long>(2 * size));
    rc = 1;
  } else {
    const double mb = 2 * static_cast<double>(size) / 1e6;
    std::printf("bulk 2 x %.0f MB: socket %.2f s (%.2f CPU s), libssl %.2f s (%.2f CPU s)\n", mb / 2, ours.Wall,
                ours.Cpu, theirs.Wall, theirs.Cpu);
    std::printf("bulk by wall time: socket %.1f MB/s, libssl %.1f MB/s\n", mb / ours.Wall, mb / theirs.Wall);
    Goal("bulk by processor time", mb / ours.Cpu, mb / theirs.Cpu, "MB per CPU s");
  }

  TRun oursHs, theirsHs;
  for (int round = 0; round < 2; ++round) {
    auto socketRun = [&] {
      add(oursHs, Timed([&] {
            TRandAbstract rand;
            std::uint64_t done = 0;
            for (std::uint64_t i = 0; i < handshakes; ++i)
              if (SocketConnect(port, rand)) ++done;
            return done;
          }));
    };
    auto libsslRun = [&] {
      add(theirsHs, Timed([&] {
            std::uint64_t done = 0;
            for (std::uint64_t i = 0; i < handshakes; ++i) {
              const int fd = TcpConnect(port);
              SSL *ssl = LibsslConnect(ctx, fd);
              SSL_shutdown(ssl);
              SSL_free(ssl);
              close(fd);
              ++done;
            }
            return done;
          }));
    };
    if (round == 0) {
      socketRun();
      libsslRun();
    } else {
      libsslRun();
      socketRun();
    }
  }
  if (oursHs.Bytes != 2 * handshakes || theirsHs.Bytes != 2 * handshakes) {
    std::fprintf(stderr, "handshakes completed: %llu (socket), %llu (libssl) of %llu\n",
                 static_cast<unsigned long long>(oursHs.Bytes), static_cast<unsigned long long>(theirsHs.Bytes),
                 static_cast<unsigned long long>(2 * handshakes));
    rc = 1;
  } else {
    const double n = 2.0 * static_cast<double>(handshakes);
    std::printf("handshakes by wall time: socket %.1f a second, libssl %.1f a second\n", n / oursHs.Wall,
                n / theirsHs.Wall);
    Goal("handshakes with the default engine and 151 roots, by processor time", n / oursHs.Cpu, n / theirsHs.Cpu,
         "per CPU s");
  }

  SSL_CTX_free(ctx);
  Spawn({script, "stop", dir});
  std::remove((dir + "/big").c_str());
  Spawn({"rm", "-rf", dir});
  return rc != 0 ? rc : bench::ExitCode();
}
