// The engine against real TLS servers on 127.0.0.1: openssl s_server and
// gnutls-serv, with RSA and ECDSA certificates, each of the four GCM suites
// over both groups, the refusals, the older versions and the legacy hello.

#include <gtest/gtest.h>

#include "net/tls/tls_alerts.h"
#include "net/tls/tls_test_support.h"
#include "platform/utf.h"

namespace {

using tls_test::TTlsPeer;
using tls_test::TTlsPump;

// 1 MB of text lines; s_server -rev answers each line reversed.
std::string Lines(std::size_t Total, std::string *Reversed) {
  // Every line is filled to 1000 characters plus a newline, and whole lines are added until Total
  // is reached, so the result may run over: 1 << 20 gives 1048 lines, 1049048 bytes. The running
  // number at the start makes lost or swapped lines show up in the comparison.
  std::string out;
  int n = 0;
  while (out.size() < Total) {
    std::string line = "line " + std::to_string(n++) + " ";
    while (line.size() < 1000) line += static_cast<char>('a' + (line.size() * 7 + n) % 26);
    out += line + "\n";
    // Only the text is reversed; the newline stays at the end, as the server sends it back.
    if (Reversed) *Reversed += std::string(line.rbegin(), line.rend()) + "\n";
  }
  return out;
}

// The outcome of one run. The defaults are what a test sees when not even the connection could be
// made, so Complete is false then.
struct TResult {
  bool Complete = false;
  std::uint16_t Suite = 0;
  int Version = 0;
  TTLSAlert Alert;
};

// Connects an engine with Options to the peer and runs the handshake; with
// Echo it sends 1 MB and compares what comes back.
TResult RunPeer(const TTlsPeer &Peer, TTLSClientOptions Options, bool Reverse, bool Echo = true) {
  TResult r;
  const int fd = tls_test::ConnectLocal(Peer.Port());
  EXPECT_GE(fd, 0);
  if (fd < 0) return r;
  // Declared before the engine, which keeps a pointer to it, so that it is destroyed after the
  // engine.
  TRandAbstract rand;
  TTLSEncoderImplementation engine(&rand, Options);
  TTlsPump pump(engine, fd);
  // The outcome is recorded before any echo, so a refused handshake still hands its alert to the
  // caller.
  r.Complete = pump.Handshake();
  r.Suite = engine.NegotiatedCipherSuite();
  r.Version = engine.NegotiatedVersion();
  r.Alert = pump.LastAlert();
  if (!r.Complete || !Echo) return r;
  std::string expected;
  // The data is larger than one record may carry, so it crosses in at least 65 records each way
  // and exercises the record sequence numbers in both directions.
  const std::string data = Lines(1 << 20, Reverse ? &expected : nullptr);
  if (!Reverse) expected = data;
  EXPECT_TRUE(pump.SendAll(data));
  const std::string got = pump.Receive(expected.size());
  EXPECT_EQ(got.size(), expected.size());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both strings of a megabyte each.
  EXPECT_TRUE(got == expected) << "the echoed data differs";
  return r;
}

// Turns an alert into text for failure messages and marks those the server sent, which tells a
// refusal by the peer from one by the engine.
std::string Describe(const TTLSAlert &A) {
  return Utf16ToUtf8(AlertText(A)) + (A.Remote ? " (from the server)" : "");
}

TTLSClientOptions Named() {
  TTLSClientOptions o;
  o.ServerName = "localhost";
  return o;
}

TEST(TlsPeers, OpensslServerEachAeadSuiteAndGroup) {
  // Without the tool the test returns here and counts as passed, having checked nothing.
  if (!tls_test::NeedTool("openssl")) return;
  struct TCase {
    const char *Cipher, *Groups;
    std::uint16_t Suite;
    bool P384Certificate = false;
  } cases[] = {
      {"ECDHE-ECDSA-AES128-GCM-SHA256", "X25519", 0xC02B},
      {"ECDHE-RSA-AES128-GCM-SHA256", "P-256", 0xC02F},
      {"ECDHE-ECDSA-AES256-GCM-SHA384", "P-256", 0xC02C},
      {"ECDHE-RSA-AES256-GCM-SHA384", "X25519", 0xC030},
      // A server that speaks only P-384, with a P-384 certificate too.
      {"ECDHE-RSA-AES256-GCM-SHA384", "P-384", 0xC030},
      {"ECDHE-ECDSA-AES256-GCM-SHA384", "P-384", 0xC02C, true},
      // Servers that speak only ChaCha20-Poly1305.
      {"ECDHE-RSA-CHACHA20-POLY1305", "X25519", 0xCCA8},
      {"ECDHE-ECDSA-CHACHA20-POLY1305", "P-256", 0xCCA9},
  };
  // Each server is limited to one suite and one group, so a completed handshake shows that the
  // client offered both and that its key exchange and cipher work with them.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Cipher) + " " + c.Groups);
    std::vector<std::string> args = {"-tls1_2", "-groups", c.Groups, "-cipher", c.Cipher, "-rev"};
    // The extra pair is loaded beside the server's usual certificates, which lets the ECDSA case
    // run with a P-384 key.
    if (c.P384Certificate) args.insert(args.end(), {"-dcert", "ec384.crt", "-dkey", "ec384.key"});
    TTlsPeer peer("openssl_s_server.sh", args);
    // A port of zero or less means the server did not start, so the test stops and shows what the
    // script printed.
    ASSERT_GT(peer.Port(), 0) << peer.Output();
    const TResult r = RunPeer(peer, Named(), true);
    EXPECT_TRUE(r.Complete) << Describe(r.Alert);
    EXPECT_EQ(r.Suite, c.Suite);
    EXPECT_EQ(r.Version, 0x0303);
  }
}

TEST(TlsPeers, GnutlsServerEachAeadSuiteAndGroup) {
  if (!tls_test::NeedTool("gnutls-serv")) return;
  struct TCase {
    const char *Priority;
    std::uint16_t Suite;
  } cases[] = {
      {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+AES-128-GCM:-KX-ALL:+ECDHE-ECDSA:-GROUP-ALL:+GROUP-X25519", 0xC02B},
      {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+AES-128-GCM:-KX-ALL:+ECDHE-RSA:-GROUP-ALL:+GROUP-SECP256R1", 0xC02F},
      {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+AES-256-GCM:-KX-ALL:+ECDHE-ECDSA:-GROUP-ALL:+GROUP-SECP256R1", 0xC02C},
      {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+AES-256-GCM:-KX-ALL:+ECDHE-RSA:-GROUP-ALL:+GROUP-X25519", 0xC030},
      {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+AES-256-GCM:-KX-ALL:+ECDHE-ECDSA:-GROUP-ALL:+GROUP-SECP384R1", 0xC02C},
      {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+CHACHA20-POLY1305:-KX-ALL:+ECDHE-RSA:-GROUP-ALL:+GROUP-X25519", 0xCCA8},
      {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+CHACHA20-POLY1305:-KX-ALL:+ECDHE-ECDSA:-GROUP-ALL:+GROUP-SECP384R1",
       0xCCA9},
  };
  // Each priority string clears the versions, ciphers, key exchanges and groups of NORMAL and adds
  // back a single one of each. The key exchange, ECDHE-RSA or ECDHE-ECDSA, also decides which kind
  // of certificate the server must use.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Priority);
    TTlsPeer peer("gnutls_serv.sh", {c.Priority});
    ASSERT_GT(peer.Port(), 0) << peer.Output();
    // This server echoes the data unchanged, hence no reversal.
    const TResult r = RunPeer(peer, Named(), false);
    EXPECT_TRUE(r.Complete) << Describe(r.Alert);
    EXPECT_EQ(r.Suite, c.Suite);
  }
}

TEST(TlsPeers, GnutlsWithoutSessionHashIsRefused) {
  if (!tls_test::NeedTool("gnutls-serv")) return;
  // The option turns off the extended master secret extension, leaving a server that is otherwise
  // able to speak TLS 1.2.
  TTlsPeer peer("gnutls_serv.sh", {"NORMAL:-VERS-ALL:+VERS-TLS1.2:%NO_SESSION_HASH"});
  ASSERT_GT(peer.Port(), 0) << peer.Output();
  const TResult r = RunPeer(peer, Named(), false, false);
  EXPECT_FALSE(r.Complete);
  // The refusal must come from the engine itself: a local alert 40, handshake_failure, with the
  // reason that names the missing extension.
  EXPECT_FALSE(r.Alert.Remote);
  EXPECT_EQ(r.Alert.AlertDescription, 40);
  EXPECT_EQ(r.Alert.InternalErrorMessage, te_TLSServerHello_NoExtendedMasterSecret);
}

TEST(TlsPeers, CertificateRequestGetsAnEmptyCertificate) {
  if (!tls_test::NeedTool("openssl")) return;
  // -verify asks for a client certificate but goes on without one.
  TTlsPeer peer("openssl_s_server.sh", {"-tls1_2", "-verify", "1", "-rev"});
  ASSERT_GT(peer.Port(), 0) << peer.Output();
  // No echo here, as reaching the end of the handshake already shows that the server went on
  // without a client certificate.
  const TResult r = RunPeer(peer, Named(), true, false);
  EXPECT_TRUE(r.Complete) << Describe(r.Alert);
}

TEST(TlsPeers, OlderVersionsWhenTheAccountAllowsThem) {
  if (!tls_test::NeedTool("openssl")) return;
  struct TCase {
    const char *Name;
    std::vector<std::string> Args;
    TTLSClientOptions Options;
    bool Complete;
    int Version;
    int Description, Error;
  };
  TTLSClientOptions legacy, low, stock;
  legacy.LegacyHello = true;
  // Minor version 1 is TLS 1.0, so this client accepts 3.1 up to 3.3, while stock keeps the
  // default minimum.
  low.MinimumVersionMinor = 1;
  const TCase cases[] = {
      {"the legacy hello against TLS 1.1", {"-tls1_1", "-cipher", "ALL:@SECLEVEL=0", "-rev"}, legacy, true, 0x0302, 0, 0},
      // The server refuses (its alert names no common version or suite).
      {"the legacy hello against a stock server", {"-rev"}, legacy, false, 0, 0, 0},
      {"TLS 1.0 allowed", {"-tls1", "-cipher", "ALL:@SECLEVEL=0", "-rev"}, low, true, 0x0301, 0, 0},
      {"TLS 1.1 allowed", {"-tls1_1", "-cipher", "ALL:@SECLEVEL=0", "-rev"}, low, true, 0x0302, 0, 0},
      // Without the RSA suites a TLS 1.1 server finds nothing to choose.
      {"TLS 1.1 not allowed", {"-tls1_1", "-cipher", "ALL:@SECLEVEL=0", "-rev"}, stock, false, 0, 40, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TTlsPeer peer("openssl_s_server.sh", c.Args);
    ASSERT_GT(peer.Port(), 0) << peer.Output();
    // Data is echoed only where the handshake is expected to complete.
    const TResult r = RunPeer(peer, c.Options, true, c.Complete);
    EXPECT_EQ(r.Complete, c.Complete) << Describe(r.Alert);
    // A zero Version, Description or Error in the table means that the value is not checked for
    // that case.
    if (c.Version) {
      EXPECT_EQ(r.Version, c.Version);
    }
    if (!c.Complete && c.Description) {
      EXPECT_EQ(r.Alert.AlertDescription, c.Description) << Describe(r.Alert);
      if (c.Error) {
        EXPECT_EQ(r.Alert.InternalErrorMessage, c.Error) << Describe(r.Alert);
      }
    }
  }
}

TEST(TlsPeers, WriteUpperTakesAtMostOneRecord) {
  if (!tls_test::NeedTool("openssl")) return;
  TTlsPeer peer("openssl_s_server.sh", {"-tls1_2", "-rev"});
  ASSERT_GT(peer.Port(), 0) << peer.Output();
  const int fd = tls_test::ConnectLocal(peer.Port());
  ASSERT_GE(fd, 0);
  TRandAbstract rand;
  TTLSEncoderImplementation engine(&rand, Named());
  TTlsPump pump(engine, fd);
  // WriteUpper refuses data until the handshake is complete, so going on without it would prove
  // nothing.
  ASSERT_TRUE(pump.Handshake());
  const std::string big(20000, 'w');
  std::ptrdiff_t n = 0;
  tlsFlags f = 0;
  EXPECT_TRUE(engine.WriteUpper(big.data(), 20000, n, f));
  // Of the 20000 bytes one record takes 2^14 = 16384; a caller has to offer the other 3616 again.
  EXPECT_EQ(n, 16384);
}

}  // namespace
