#pragma once
// Test support of the TLS engine: TLS peers started by the tests/peers
// scripts, a plain TCP pump that carries the engine's bytes to a peer over a
// socket to 127.0.0.1, and a probe engine whose state the tests can set.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/random_gen.h"
#include "net/tls/tls_encoder.h"
#include "tests/support/peer_server.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace tls_test {

// Whether the tool is here; when it is not, a test fails under CI and is
// skipped elsewhere (the caller returns when this answers false).
inline bool NeedTool(const std::string &Tool) {
  if (peer_server::HaveServer(Tool)) return true;
  if (std::getenv("CI")) ADD_FAILURE() << Tool << " is not installed (scripts/install-deps.sh)";
  return false;
}

// A server started by tests/peers/<Script> in a temporary folder of its own,
// stopped when the object goes.
class TTlsPeer {
public:
  TTlsPeer(const std::string &Script, const std::vector<std::string> &Args)
      : fDir(std::make_unique<TTempDir>("tlspeer")), fScript(std::string(PELLAM_SOURCE_DIR) + "/tests/peers/" + Script) {
    std::vector<std::string> argv = {fScript, "start", fDir->Path()};
    argv.insert(argv.end(), Args.begin(), Args.end());
    int code = -1;
    fOutput = peer_tool::RunTool(argv, std::string(), &code, {}, true);
    const auto at = fOutput.find("PORT=");
    if (code == 0 && at != std::string::npos) fPort = std::atoi(fOutput.c_str() + at + 5);
  }
  ~TTlsPeer() {
    int code = 0;
    peer_tool::RunTool({fScript, "stop", fDir->Path()}, std::string(), &code);
  }
  int Port() const { return fPort; }
  const std::string &Output() const { return fOutput; }
  const std::string &Dir() const { return fDir->Path(); }

private:
  std::unique_ptr<TTempDir> fDir;
  std::string fScript;
  std::string fOutput;
  int fPort = 0;
};

// A blocking TCP connection to 127.0.0.1:Port, -1 on failure.
inline int ConnectLocal(int Port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(Port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Carries an engine's bytes over a socket: network output is written out,
// received bytes are fed in, the certificate verdict is given when asked.
class TTlsPump {
public:
  TTlsPump(TTLSEncoderInterface &E, int Fd) : fE(E), fFd(Fd) {}
  ~TTlsPump() {
    if (fFd >= 0) ::close(fFd);
  }

  // Runs the handshake with Verdict; true when the server's Finished was verified.
  bool Handshake(tlsVerifyResult Verdict = tvrOK, int TimeoutMs = 15000) {
    tlsFlags f = 0;
    if (!fE.Connect(f)) return false;
    for (int waited = 0; waited < TimeoutMs;) {
      if (!Flush()) return false;
      fE.GetFlags(f);
      if (HasTlsFlag(f, tlsHandshakeComplete)) return true;
      if (HasTlsFlag(f, tlsServerHelloDone)) {
        if (!fE.CertificateVerifyResult(Verdict, f)) {
          Flush();
          return false;
        }
        if (!Flush()) return false;
        if (Verdict != tvrOK) return false;
        continue;
      }
      if (HasTlsFlag(f, tlsAlert) && Failed()) return false;
      const int r = ReadSome(200);
      if (r < 0) return false;
      if (r == 0) waited += 200;
    }
    return false;
  }

  // Sends all of Data through WriteUpper.
  bool SendAll(const std::string &Data) {
    std::size_t done = 0;
    tlsFlags f = 0;
    while (done < Data.size()) {
      std::ptrdiff_t n = 0;
      if (!fE.WriteUpper(Data.data() + done, static_cast<std::ptrdiff_t>(Data.size() - done), n, f) || n <= 0)
        return false;
      done += static_cast<std::size_t>(n);
      if (!Flush()) return false;
      // Take in what the server sends meanwhile, so that neither side blocks.
      while (ReadSome(0) > 0) {
      }
    }
    return true;
  }

  // Reads decrypted data until Want bytes are in (or the time is up).
  std::string Receive(std::size_t Want, int TimeoutMs = 30000) {
    std::string out;
    tlsFlags f = 0;
    for (int waited = 0; waited < TimeoutMs;) {
      TakeUpper(out);
      if (out.size() >= Want) break;
      fE.GetFlags(f);
      if (HasTlsFlag(f, tlsAlert) && Failed()) break;
      const int r = ReadSome(200);
      if (r < 0) break;
      if (r == 0) waited += 200;
    }
    TakeUpper(out);
    return out;
  }

  // Writes the waiting network output to the socket.
  bool Flush() {
    tlsFlags f = 0;
    std::ptrdiff_t waiting = 0;
    fE.ReadLower(nullptr, 0, waiting, f);
    if (waiting == 0) return true;
    std::vector<char> buf(static_cast<std::size_t>(waiting));
    std::ptrdiff_t n = 0;
    if (!fE.ReadLower(buf.data(), waiting, n, f)) return false;
    std::size_t off = 0;
    while (off < static_cast<std::size_t>(n)) {
      const ssize_t w = ::send(fFd, buf.data() + off, static_cast<std::size_t>(n) - off, MSG_NOSIGNAL);
      if (w <= 0) return false;
      off += static_cast<std::size_t>(w);
    }
    return true;
  }

  // Feeds what arrives within TimeoutMs: the count, 0 for none, -1 when the
  // connection ended or the engine refused the bytes.
  int ReadSome(int TimeoutMs) {
    pollfd p{fFd, POLLIN, 0};
    if (::poll(&p, 1, TimeoutMs) <= 0) return 0;
    char buf[65536];
    const ssize_t n = ::recv(fFd, buf, sizeof buf, 0);
    if (n <= 0) return -1;
    tlsFlags f = 0;
    if (!fE.PutLower(buf, static_cast<std::size_t>(n), f)) return -1;
    return static_cast<int>(n);
  }

  // The last alert (and whether it was fatal).
  TTLSAlert LastAlert() {
    std::uint8_t buf[TTLSAlert::PackedSize];
    tlsFlags f = 0;
    if (fE.GetLastAlert(buf, sizeof buf, f)) fAlert = TTLSAlert::Unpack(buf);
    return fAlert;
  }

private:
  bool Failed() {
    const TTLSAlert a = LastAlert();
    return a.AlertType == 2 || !a.Remote || a.AlertDescription == 0;
  }
  void TakeUpper(std::string &Out) {
    tlsFlags f = 0;
    std::ptrdiff_t waiting = 0;
    if (!fE.ReadUpper(nullptr, 0, waiting, f) || waiting == 0) return;
    const std::size_t at = Out.size();
    Out.resize(at + static_cast<std::size_t>(waiting));
    std::ptrdiff_t n = 0;
    fE.ReadUpper(Out.data() + at, waiting, n, f);
    Out.resize(at + static_cast<std::size_t>(n));
  }

  TTLSEncoderInterface &fE;
  int fFd;
  TTLSAlert fAlert;
};

// An engine whose cipher state a test can set directly.
class TTlsProbe : public TTLSEncoderImplementation {
public:
  explicit TTlsProbe(TRandAbstract *R, TTLSClientOptions O = {}) : TTLSEncoderImplementation(R, std::move(O)) {}
  using TTLSEncoderImplementation::CurrentClient;
  using TTLSEncoderImplementation::CurrentServer;
  using TTLSEncoderImplementation::PendingClient;
  using TTLSEncoderImplementation::PendingServer;
  using TTLSEncoderImplementation::MasterSecret;
  using TTLSEncoderImplementation::ClientRandom;
  using TTLSEncoderImplementation::ServerHello;
  using TTLSEncoderImplementation::Suite;
  using TTLSEncoderImplementation::VersionSpecific;
  using TTLSEncoderImplementation::CreatePendingObjects;

  // Puts the engine into the state after a completed handshake of version
  // 3.Minor with the suite: both directions keyed from the same key block.
  bool Established(int Minor, std::uint16_t SuiteNumber, const std::string &KeyBlock) {
    VersionSpecific = TLSVersionClass(Minor);
    Suite = FindCipherSuite(SuiteNumber);
    NegotiatedProtocolVersionMajor = 3;
    NegotiatedProtocolVersionMinor = static_cast<std::uint8_t>(Minor);
    if (!VersionSpecific || !Suite || !CreatePendingObjects()) return false;
    auto block = reinterpret_cast<const std::uint8_t *>(KeyBlock.data());
    if (!VersionSpecific->LoadKeyBlock(*this, block, KeyBlock.size())) return false;
    CurrentClient = std::move(PendingClient);
    CurrentServer = std::move(PendingServer);
    PendingClient = std::make_unique<TSecurityParameters>();
    PendingServer = std::make_unique<TSecurityParameters>();
    HandshakeComplete = true;
    return true;
  }
  std::size_t KeyBlockSize() const { return VersionSpecific->KeyBlockSize(*this); }
};

}  // namespace tls_test
