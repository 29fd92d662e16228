// TLS sockets, certificate verification and session threads against real
// servers on 127.0.0.1: openssl s_server presenting good and faulty chains,
// and Dovecot's POP3 over TLS and after STLS; and the protocol log.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <iterator>
#include <sstream>

#include "config/ini_files.h"
#include "config/store_files.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "net/tls/tls_session_test_support.h"
#include "net/tls/tls_test_support.h"
#include "net/tls/tls_verify.h"
#include "platform/message_loop.h"
#include "tests/support/port_peer.h"
#include "platform/utf.h"

namespace {

using tls_session_test::MakeCert;
using tls_session_test::TCertSpec;
using tls_session_test::TEventLog;
using tls_session_test::TTestCert;
using tls_session_test::TTestSession;

// Binary mode keeps the CR LF pairs that the log tests split on. A file that cannot be opened
// reads as an empty string, so tests that look for absent text also look for text that must be
// there.
std::string ReadFile(const std::string &Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Selects a verification engine (and its trusted roots) for one test.
class EngineScope {
public:
  // fOld is initialised before the body runs, so it holds the engine that was selected before this
  // scope changed it. With an empty SystemRoots the SSL_CERT_FILE variable is left as it is.
  EngineScope(TTlsVerifyEngineClass C, const std::string &SystemRoots = "") : fOld(TlsVerifyEngineClass()) {
    SetTlsVerifyEngineClass(C);
    // Roots added by an earlier test would make a later chain trusted, so each scope starts
    // without them and drops its own at the end.
    SetTrustedRootBook(nullptr);
    const char *old = std::getenv("SSL_CERT_FILE");
    // The flag is kept apart from the text because a variable that is set but empty must be
    // restored as set, not removed.
    fHadEnv = old != nullptr;
    // The value is copied before setenv below, which may invalidate the pointer that getenv
    // returned.
    if (old) fOldEnv = old;
    if (!SystemRoots.empty()) setenv("SSL_CERT_FILE", SystemRoots.c_str(), 1);
  }
  // Undoes the constructor and also any setenv a test made in between, as the system roots test
  // does when it changes SSL_CERT_FILE half way through.
  ~EngineScope() {
    SetTlsVerifyEngineClass(fOld);
    SetTrustedRootBook(nullptr);
    if (fHadEnv)
      setenv("SSL_CERT_FILE", fOldEnv.c_str(), 1);
    else
      unsetenv("SSL_CERT_FILE");
  }

private:
  TTlsVerifyEngineClass fOld;
  bool fHadEnv = false;
  std::string fOldEnv;
};

TEST(TlsHostNames, WildcardsCoverOneLeftMostLabelAndIpLiteralsOnlyAddresses) {
  struct TCase {
    const char16_t *Host, *Pattern;
    bool Match;
  } cases[] = {
      {u"a.example.com", u"*.example.com", true},
      {u"A.Example.COM", u"*.example.com", true},
      {u"a.b.example.com", u"*.example.com", false},
      {u"example.com", u"*.example.com", false},
      {u"aexample.com", u"*.example.com", false},
      {u"a.com", u"*.com", false},
      {u"mail.example.com", u"mail.example.com", true},
      {u"mail.example.com", u"MAIL.example.com", true},
      {u"mail.example.com", u"mail.example.org", false},
      {u"a.example.com", u"a*.example.com", false},
      {u"127.0.0.1", u"127.0.0.1", true},
      {u"127.0.0.1", u"*.0.0.1", false},
      {u"::1", u"::1", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Host) + " / " + Utf16ToUtf8(c.Pattern));
    EXPECT_EQ(HostMatches(c.Host, c.Pattern), c.Match);
  }

  // The same rules on certificates, checked the way the engines check them.
  const TTestCert withNames = MakeCert({"cn.example.net", {"DNS:*.example.com", "DNS:mail.example.org", "IP:127.0.0.1"}});
  // Without alternative names the common name decides, the opposite of withNames, whose own common
  // name must be ignored.
  const TTestCert cnOnly = MakeCert({"cn.example.net", {}});
  struct TCertCase {
    const TTestCert *Cert;
    const char16_t *Host;
    bool Match;
  } certCases[] = {
      {&withNames, u"a.example.com", true},
      {&withNames, u"a.b.example.com", false},
      {&withNames, u"example.com", false},
      {&withNames, u"mail.example.org", true},
      // The common name counts only without DNS alternative names.
      {&withNames, u"cn.example.net", false},
      {&withNames, u"127.0.0.1", true},
      {&withNames, u"127.0.0.2", false},
      {&cnOnly, u"cn.example.net", true},
      {&cnOnly, u"other.example.net", false},
  };
  for (const auto &c : certCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Host));
    // The whole DER certificate goes in, so this covers picking the names out of the certificate
    // as well as comparing them.
    EXPECT_EQ(CertificateMatchesHost(c.Cert->Der(), c.Host), c.Match);
  }
}

// The certificates a test server can present, made once per test.
struct TChains {
  // Members are initialised in the order of their declaration, and later ones take the address of
  // Root, Inter or OtherRoot as their issuer. An issuer must therefore stay above everything it
  // signs.
  TTestCert Root = MakeCert({"Pellam Test Root", {}, true});
  TTestCert Inter = MakeCert({"Pellam Test Intermediate", {}, true}, &Root);
  TTestCert Good = MakeCert({"localhost", {"DNS:localhost", "IP:127.0.0.1"}}, &Inter);
  // Both ends of the validity period are negative offsets, so it was over before the test began.
  // Name and issuer are good, which leaves the date as the only reason to refuse.
  TTestCert Expired = MakeCert({"localhost", {"DNS:localhost"}, false, -7200, -3600}, &Inter);
  // Issued by the trusted intermediate like Good, so only the host name is wrong.
  TTestCert WrongHost = MakeCert({"mail.example.org", {"DNS:mail.example.org"}}, &Inter);
  TTestCert SelfSigned = MakeCert({"localhost", {"DNS:localhost"}});
  TTestCert OtherRoot = MakeCert({"Unknown Root", {}, true});
  // The chain is sound in itself; it fails only for want of a trusted OtherRoot, and one test adds
  // that root to show that it then connects.
  TTestCert Untrusted = MakeCert({"localhost", {"DNS:localhost"}}, &OtherRoot);
};

// The results are copied out of the session and its event log, which both end with Handshake.
// Alert means something only when SawAlert is true.
struct TServerRun {
  bool Connected = false;
  bool SawAlert = false;
  TTLSAlert Alert;
  std::string Events;
  bool HasEvent38 = false, HasEvent39 = false;
};

// Runs one session's handshake to Peer on a session thread.
TServerRun Handshake(const tls_test::TTlsPeer &Peer) {
  TServerRun out;
  EXPECT_GT(Peer.Port(), 0) << Peer.Output();
  // EXPECT does not leave the function, so a server that did not start returns here with Connected
  // false and no events.
  if (Peer.Port() <= 0) return out;
  // Declared before the session and so destroyed after it, the log still exists while the session
  // is being taken down.
  TEventLog events;
  TTestSession session;
  session.DestinationHost = u"localhost";
  std::atomic<bool> done{false};
  // The body captures locals by reference. That holds because WaitFor below returns only after the
  // session thread has finished with them.
  session.Body = [&](TTestSession &S) {
    // An empty socket asks for a TLS socket that makes its own connection. The STLS case further
    // down passes a connected one instead.
    std::unique_ptr<TSocket> none;
    auto tls = S.TLSSocket(none);
    // The pointer stays good after the move, since S.Socket then owns the same object.
    auto *raw = tls.get();
    S.Socket = std::move(tls);
    out.Connected = raw->ConnectPuny("127.0.0.1", static_cast<std::uint16_t>(Peer.Port()));
    // Set on success and on failure alike: the main loop waits for this flag alone and would spin
    // for good without it.
    done = true;
  };
  session.Start();
  // The trust prompt's question comes to this (the main) thread.
  while (!done.load()) {
    // A trust question is answered only while this thread handles its messages. Calling WaitFor
    // first would leave the session waiting for the answer and this thread waiting for the
    // session.
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  session.WaitFor();
  // Read only after WaitFor, when the session thread no longer writes these fields.
  out.SawAlert = session.SawAlert;
  out.Alert = session.LastAlert;
  out.HasEvent38 = events.Has(38);
  out.HasEvent39 = events.Has(39);
  out.Events = events.Dump();
  return out;
}

// Starts s_server with Leaf and Chain (and Extra options) and runs one
// session's handshake to it.
TServerRun RunServer(const TTestCert &Leaf, const std::vector<const TTestCert *> &Chain, const std::string &Dir,
                     const std::vector<std::string> &Extra = {}) {
  // The counter runs on over all calls, so no server's files are overwritten by the next one in
  // the same folder.
  static int n = 0;
  const std::string base = Dir + "/srv" + std::to_string(++n);
  tls_session_test::WritePem(base + ".crt", {&Leaf});
  tls_session_test::WritePem(base + ".key", {&Leaf}, true);
  // The same leaf and key fill both certificate slots of s_server, so the client is shown this
  // leaf whichever slot the server picks.
  std::vector<std::string> args = {"-cert", base + ".crt", "-key", base + ".key", "-dcert", base + ".crt",
                                   "-dkey", base + ".key"};
  // An empty chain sends the leaf alone. The missing intermediate cases depend on that, so the
  // chain options must be left out and not given an empty file.
  if (!Chain.empty()) {
    tls_session_test::WritePem(base + ".chain", Chain);
    args.insert(args.end(), {"-cert_chain", base + ".chain", "-dcert_chain", base + ".chain"});
  }
  args.insert(args.end(), Extra.begin(), Extra.end());
  tls_test::TTlsPeer peer("openssl_s_server.sh", args);
  // The server process belongs to peer and lives only for this one handshake. A test that needs
  // the same port twice must hold its own TTlsPeer.
  return Handshake(peer);
}

// The same with gnutls-serv presenting Leaf and Chain.
TServerRun RunGnutlsServer(const TTestCert &Leaf, const std::vector<const TTestCert *> &Chain, const std::string &Dir) {
  static int n = 0;
  const std::string base = Dir + "/gnutls" + std::to_string(++n);
  // gnutls-serv reads leaf and chain from one file, and the leaf must come first because TLS sends
  // the server's own certificate at the head of the list.
  std::vector<const TTestCert *> all = {&Leaf};
  all.insert(all.end(), Chain.begin(), Chain.end());
  tls_session_test::WritePem(base + ".crt", all);
  tls_session_test::WritePem(base + ".key", {&Leaf}, true);
  // The priority string removes all protocol versions and puts back TLS 1.2 alone, the version
  // this client offers.
  tls_test::TTlsPeer peer("gnutls_serv.sh", {"NORMAL:-VERS-ALL:+VERS-TLS1.2", base + ".crt", base + ".key"});
  return Handshake(peer);
}

TEST(TlsServerCertificates, SystemEngineRefusesFaultyChainsWithTheirAlerts) {
  // Without the tool the test ends here and checks nothing further.
  if (!tls_test::NeedTool("openssl")) return;
  TTempDir dir("tlscerts");
  TChains c;
  // Only the root is trusted; the intermediate must come from the server. Adding it to this file
  // would make the missing intermediate case connect.
  tls_session_test::WritePem(dir.Path() + "/roots.pem", {&c.Root});
  EngineScope engine(tveCryptoApi, dir.Path() + "/roots.pem");

  // The good chain completes, so the refusals below are the certificates' doing.
  const TServerRun good = RunServer(c.Good, {&c.Inter}, dir.Path());
  EXPECT_TRUE(good.Connected) << good.Events;
  EXPECT_TRUE(good.HasEvent38 && good.HasEvent39) << good.Events;
  // Its name stands in the alternative names and the common name: listed once.
  EXPECT_NE(good.Events.find("for 1 host(s): localhost."), std::string::npos) << good.Events;

  struct TCase {
    const char *Name;
    const TTestCert *Leaf;
    std::vector<const TTestCert *> Chain;
    // The TLS alert numbers: 45 is certificate_expired, 48 unknown_ca and 49 access_denied, which
    // this client sends for a certificate of another host.
    int Alert;
  } cases[] = {
      {"expired", &c.Expired, {&c.Inter}, 45},
      {"wrong host", &c.WrongHost, {&c.Inter}, 49},
      {"self-signed", &c.SelfSigned, {}, 48},
      {"untrusted root", &c.Untrusted, {&c.OtherRoot}, 48},
      {"missing intermediate", &c.Good, {}, 48},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.Name);
    const TServerRun r = RunServer(*k.Leaf, k.Chain, dir.Path());
    EXPECT_FALSE(r.Connected);
    ASSERT_TRUE(r.SawAlert) << r.Events;
    // A local alert shows that the client refused the certificate. An alert from the server would
    // mean that the handshake broke for another reason.
    EXPECT_FALSE(r.Alert.Remote);
    EXPECT_EQ(r.Alert.AlertType, 2);
    EXPECT_EQ(r.Alert.AlertDescription, k.Alert) << r.Events;
    // The refusal is explained in the account log.
    EXPECT_NE(r.Events.find("\n90: "), std::string::npos) << r.Events;
  }
}

// With the program's chain check in place the system engine asks it, with
// the server's own certificate, the others it sent and the security level,
// and follows its verdict: the alert of its trust bits, its texts in the
// account log, and the host name check after a good chain.
TEST(TlsServerCertificates, SystemEngineFollowsTheProgramsChainCheck) {
  if (!tls_test::NeedTool("openssl")) return;
  TTempDir dir("tlshook");
  TChains c;
  // No roots are given, because the check installed below decides about the chain. Good connects
  // here although its root was never made known.
  EngineScope engine(tveCryptoApi);
  struct TCall {
    std::string Leaf;
    std::size_t Others = 0;
    int Level = 0;
  };
  // Filled during the handshake and read only after RunServer has returned, when the session
  // thread has ended.
  std::vector<TCall> calls;
  TTlsSystemChainVerdict verdict;
  TlsSystemChainCheck() = [&](X509 *Leaf, const std::vector<X509 *> &Others, int Level) {
    char cn[128] = {0};
    // The buffer is zeroed first, so a subject without a common name gives an empty string and not
    // leftover bytes.
    X509_NAME_get_text_by_NID(X509_get_subject_name(Leaf), NID_commonName, cn, sizeof cn);
    calls.push_back({cn, Others.size(), Level});
    // The lambda refers to the variable and returns a copy of its present value, so each case only
    // assigns verdict and need not install the check again.
    return verdict;
  };
  struct TCase {
    const char *Name;
    const TTestCert *Leaf;
    TTlsSystemChainVerdict Verdict;
    bool Connects;
    // Alert and Log are not looked at for a case that connects. In the expired case two trust bits
    // are set together, 0x1 and 0x20, and the one alert sent must be 45.
    int Alert;
    const char *Log;
  } cases[] = {
      {"valid", &c.Good, {7, 0, 0, u""}, true, 0, ""},
      {"valid for another host", &c.WrongHost, {7, 0, 0, u""}, false, 49, "does not match the certificate"},
      {"incomplete chain", &c.Good, {2, 0x10000, 0, u"The certificate chain is not complete."}, false, 48,
       "Invalid server certificate. The certificate chain is not complete."},
      {"expired", &c.Good, {2, 0x1 | 0x20, 0, u"not time valid."}, false, 45, "not time valid."},
      {"wrong purpose", &c.Good, {5, 0, 0, u""}, false, 43, "The certificate cannot be used for this purpose"},
      {"weak key", &c.Good, {4, 0, X509_V_ERR_EE_KEY_TOO_SMALL, u""}, false, 43, "EE certificate key too weak"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.Name);
    verdict = k.Verdict;
    // Cleared for each case, so that the size of 1 below means the check was asked exactly once in
    // this handshake.
    calls.clear();
    const TServerRun r = RunServer(*k.Leaf, {&c.Inter}, dir.Path());
    EXPECT_EQ(r.Connected, k.Connects) << r.Events;
    // Must be an ASSERT, as the next lines index the first element.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Leaf, k.Leaf == &c.Good ? "localhost" : "mail.example.org");
    // The server sends leaf and intermediate; the leaf is handed over separately, so one other
    // certificate remains.
    EXPECT_EQ(calls[0].Others, 1u);
    EXPECT_EQ(calls[0].Level, kTlsChainSecurityLevel);
    if (k.Connects) continue;
    ASSERT_TRUE(r.SawAlert) << r.Events;
    EXPECT_EQ(r.Alert.AlertDescription, k.Alert) << r.Events;
    EXPECT_NE(r.Events.find(k.Log), std::string::npos) << r.Events;
  }
  // The installed lambda refers to calls and verdict, which end with this test, and later tests of
  // the system engine need its own chain check back.
  TlsSystemChainCheck() = nullptr;
}

// Weak keys and signatures anywhere below the trust anchor are refused by
// both engines, against both servers, each with a text that says why; the
// sound chains beside them connect.
TEST(TlsServerCertificates, WeakKeysAndSignaturesAreRefusedWithTheirReasons) {
  if (!tls_test::NeedTool("openssl") || !tls_test::NeedTool("gnutls-serv")) return;
  TTempDir dir("tlsweak");
  TCertSpec rootSpec{"Pellam Weak Test Root", {}, true};
  rootSpec.RsaBits = 2048;
  const TTestCert root = MakeCert(rootSpec);
  TCertSpec weakRootSpec{"Pellam 1024 Test Root", {}, true};
  weakRootSpec.RsaBits = 1024;
  const TTestCert weakRoot = MakeCert(weakRootSpec);
  // Bits of 0 asks for an elliptic curve key, as used for ec; any other value is the RSA key
  // length. Name and validity are the same for all leaves made here.
  auto leaf = [&](int Bits, const char *Digest, const TTestCert &Issuer) {
    TCertSpec spec{"localhost", {"DNS:localhost"}};
    spec.RsaBits = Bits;
    spec.Digest = Digest;
    return MakeCert(spec, &Issuer);
  };
  const TTestCert rsa2048 = leaf(2048, "SHA256", root), ec = leaf(0, "SHA256", root);
  // Each leaf is weak in one respect only: the short keys are signed with SHA-256, and the SHA-1
  // and MD5 signatures cover a 2048-bit key. underWeakRoot is sound itself and fails through its
  // issuer's 1024-bit key.
  const TTestCert rsa512 = leaf(512, "SHA256", root), rsa768 = leaf(768, "SHA256", root),
                  rsa1024 = leaf(1024, "SHA256", root), sha1 = leaf(2048, "SHA1", root),
                  md5 = leaf(2048, "MD5", root), underWeakRoot = leaf(2048, "SHA256", weakRoot);
  // The key is strong and the root trusted, so the key usage extension alone causes the refusal.
  // Marked critical, it permits key encipherment but no signatures.
  TCertSpec encipherOnlySpec{"localhost", {"DNS:localhost"}};
  encipherOnlySpec.RsaBits = 2048;
  encipherOnlySpec.KeyUsage = "critical,keyEncipherment";
  const TTestCert encipherOnly = MakeCert(encipherOnlySpec, &root);
  // Both roots are trusted, the weak one too. The leaf under it is then refused for the key length
  // and not for an unknown root.
  tls_session_test::WritePem(dir.Path() + "/roots.pem", {&root, &weakRoot});

  struct TCase {
    const char *Name;
    const TTestCert *Leaf;
    // The engines word their reasons differently, so each case carries both texts and the loop
    // picks the one of the running engine.
    const char *Internal, *System;  // what the refusal's log says
  } cases[] = {
      {"RSA-512 leaf", &rsa512, "key too short", "EE certificate key too weak"},
      {"RSA-768 leaf", &rsa768, "key too short", "EE certificate key too weak"},
      {"RSA-1024 leaf", &rsa1024, "key too short", "EE certificate key too weak"},
      {"RSA-1024 root", &underWeakRoot, "key too short", "CA certificate key too weak"},
      {"SHA-1 signature", &sha1, "signature algorithm too weak", "CA signature digest algorithm too weak"},
      {"MD5 signature", &md5, "signature algorithm too weak", "CA signature digest algorithm too weak"},
  };
  // The weak certificates need a server that does not judge its own.
  const std::vector<std::string> lax = {"-cipher", "DEFAULT:@SECLEVEL=0"};
  for (const TTlsVerifyEngineClass engine : {tveInternal, tveCryptoApi}) {
    // One scope for each engine: the root book is emptied between the two, and the internal engine
    // gets its roots anew below.
    EngineScope scope(engine, dir.Path() + "/roots.pem");
    if (engine == tveInternal) {
      TrustedRootBook().AddRoot(root.Der());
      TrustedRootBook().AddRoot(weakRoot.Der());
    }
    const char *engineName = engine == tveInternal ? "internal engine" : "system engine";
    // The sound leaves run without the lax option, which shows that they need no concession from
    // the server.
    for (const TTestCert *sound : {&rsa2048, &ec}) {
      SCOPED_TRACE(std::string(engineName) + (sound == &ec ? ", ECDSA leaf" : ", RSA-2048 leaf"));
      const TServerRun s = RunServer(*sound, {}, dir.Path());
      EXPECT_TRUE(s.Connected) << s.Events;
      const TServerRun g = RunGnutlsServer(*sound, {}, dir.Path());
      EXPECT_TRUE(g.Connected) << g.Events;
    }
    {
      // A key that may not sign cannot sign the ECDHE parameters (RFC 5246).
      SCOPED_TRACE(std::string(engineName) + ", key usage without digitalSignature");
      const TServerRun g = RunServer(encipherOnly, {}, dir.Path(), lax);
      EXPECT_FALSE(g.Connected);
      // Alert 43 is unsupported_certificate.
      EXPECT_EQ(g.Alert.AlertDescription, 43) << g.Events;
      EXPECT_FALSE(g.Alert.Remote) << g.Events;
    }
    for (const auto &c : cases) {
      // Connected is false as well when a server did not start or the handshake broke elsewhere.
      // Only the logged reason proves that the weakness was what the client refused.
      const std::string text = engine == tveInternal ? c.Internal : c.System;
      SCOPED_TRACE(std::string(engineName) + ", " + c.Name);
      const TServerRun s = RunServer(*c.Leaf, {}, dir.Path(), lax);
      EXPECT_FALSE(s.Connected);
      EXPECT_NE(s.Events.find(text), std::string::npos) << s.Events;
      const TServerRun g = RunGnutlsServer(*c.Leaf, {}, dir.Path());
      EXPECT_FALSE(g.Connected);
      EXPECT_NE(g.Events.find(text), std::string::npos) << g.Events;
    }
  }
}

// The trust prompt's answers: a certificate for another host is refused
// without a question whatever the user would answer; an answer holds for the
// host, port and certificate it was given for; "Add to Trusted" pins the
// server's certificate, never its root.
TEST(TlsServerCertificates, TrustAnswersHoldForOneHostPortAndCertificateOnly) {
  if (!tls_test::NeedTool("openssl")) return;
  TTempDir dir("tlstrust");
  TChains c;
  // The same names as c.SelfSigned but another key, so only the fingerprint tells the two apart.
  const TTestCert otherSelf = MakeCert({"localhost", {"DNS:localhost"}});
  const TTestCert wrongHostSelf = MakeCert({"mail.example.org", {"DNS:mail.example.org"}});
  EngineScope engine(tveInternal);
  // Answers are kept for the whole process. One left by an earlier test would suppress a question
  // that is counted here.
  ForgetServerCertificates();
  // This thread answers the sessions' trust questions.
  EnsureTlsSocketSync();
  // The form is shared by the whole process, so it is put back at the end.
  auto saved = TlsSocketServices().ShowTlsTrustForm;
  int asked = 0, answer = tprOK;
  std::u16string askedHost;
  std::string askedFingerprint;
  // Stands in for the form the user sees. Host and fingerprint are copied, since the socket is
  // gone by the time the test compares them. For tprYes the form does the pinning itself before it
  // returns; the other answers store nothing here.
  TlsSocketServices().ShowTlsTrustForm = [&](TTLSAbstractSocket &S, tlsVerifyResult, int) {
    ++asked;
    askedHost = S.VerifiedHost;
    askedFingerprint = S.Fingerprint;
    if (answer == tprYes) PinServerCertificate(S);
    return answer;
  };
  // Returns the running server instead of a finished handshake, because an answer is tied to the
  // port and the test must connect to the same port again.
  auto serve = [&](const TTestCert &Leaf) {
    static int n = 0;
    const std::string base = dir.Path() + "/trust" + std::to_string(++n);
    tls_session_test::WritePem(base + ".crt", {&Leaf});
    tls_session_test::WritePem(base + ".key", {&Leaf}, true);
    return std::make_unique<tls_test::TTlsPeer>(
        "openssl_s_server.sh",
        std::vector<std::string>{"-cert", base + ".crt", "-key", base + ".key", "-dcert", base + ".crt", "-dkey",
                                 base + ".key"});
  };

  // Both accepting answers are tried. If the question were put, either would let the certificate
  // for another host through, so the refusal shows that it never reached the form.
  for (const int a : {tprOK, tprYes}) {
    SCOPED_TRACE(a == tprOK ? "OK" : "Add to Trusted");
    answer = a;
    asked = 0;
    const auto wrong = serve(wrongHostSelf);
    const TServerRun r = Handshake(*wrong);
    EXPECT_FALSE(r.Connected);
    EXPECT_EQ(r.Alert.AlertDescription, 49) << r.Events;
    EXPECT_EQ(asked, 0) << "a name mismatch is never put to the user";
  }

  // "OK" is asked once for this server and certificate.
  answer = tprOK;
  asked = 0;
  const auto first = serve(c.SelfSigned);
  EXPECT_TRUE(Handshake(*first).Connected);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(askedHost, u"localhost");
  // A fingerprint of 32 bytes is written as two hex digits each with a separator between them: 64
  // + 31 = 95 characters.
  EXPECT_EQ(askedFingerprint.size(), 32u * 3 - 1) << askedFingerprint;
  // first is still running on its port, so host, port and certificate all equal those of the
  // stored answer.
  const TServerRun again = Handshake(*first);
  EXPECT_TRUE(again.Connected);
  EXPECT_EQ(asked, 1) << "the answer holds for the same server and certificate";
  // In the dump each event starts a line with its number. The leading line break keeps the search
  // from matching inside another event's text or a longer number.
  EXPECT_EQ(again.Events.find("\n90: "), std::string::npos) << again.Events;
  // The same certificate on another port, and another certificate, are new questions.
  const auto second = serve(c.SelfSigned);
  EXPECT_TRUE(Handshake(*second).Connected);
  EXPECT_EQ(asked, 2);
  answer = tprCancel;
  const auto changed = serve(otherSelf);
  // Cancel is the answer now, so a connection here would mean that the earlier OK had been applied
  // to a different certificate.
  const TServerRun refused = Handshake(*changed);
  EXPECT_FALSE(refused.Connected);
  EXPECT_EQ(asked, 3);

  // "Add to Trusted" pins the server's own certificate for its host and port.
  answer = tprYes;
  asked = 0;
  // The leaf is sent without its root and the root is trusted nowhere. Both connections therefore
  // rest on the pinned leaf alone, and the second must not ask.
  const auto pinned = serve(c.Untrusted);
  EXPECT_TRUE(Handshake(*pinned).Connected);
  EXPECT_TRUE(Handshake(*pinned).Connected);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(TrustedRootBook().Roots().empty()) << "no root is trusted for every host under it";

  // The store itself: host (in any case), port and fingerprint must all match.
  ForgetServerCertificates();
  // Stored in mixed case while the table below asks in lower and upper case. Each refused row
  // changes a single part of the key: the port, the host or the last digit of the fingerprint.
  RememberServerCertificate(u"Mail.Example.org", 993, "AA:BB", false);
  struct {
    const char16_t *Host;
    std::uint16_t Port;
    const char *Fingerprint;
    bool Accepted;
  } cases[] = {
      {u"mail.example.org", 993, "AA:BB", true},  {u"MAIL.EXAMPLE.ORG", 993, "AA:BB", true},
      {u"mail.example.org", 995, "AA:BB", false}, {u"other.example.org", 993, "AA:BB", false},
      {u"mail.example.org", 993, "AA:BC", false}, {u"", 993, "AA:BB", false},
  };
  // The last row shows that an empty host is not a wildcard: it matches no stored answer.
  for (const auto &k : cases) EXPECT_EQ(ServerCertificateAccepted(k.Host, k.Port, k.Fingerprint), k.Accepted);
  ForgetServerCertificates();
  TlsSocketServices().ShowTlsTrustForm = saved;
}

// "Add to Trusted" outlives the run: the pinned answers go to their file in
// the encrypted store and are read at the next start, while "OK" holds for
// the run only; a pinned answer the user removes is asked about again.
TEST(TlsServerCertificates, PinnedAnswersAreKeptInTheEncryptedStoreUntilRemoved) {
  TTempDir dir("tlspins");
  SetStoreEncrypted(true);
  // The key must be set before the first pin, because pins are written to the enciphered file as
  // they are made.
  SetStoreKey("0123456789abcdef", 16, 2);
  const std::u16string file = Utf8ToUtf16(dir.Path() + "/" + Utf16ToUtf8(GetTrustedServersFileName()));
  // Imitates a new run of the program: the answers in memory are dropped, then the file is read.
  // In the reverse order the answers just read would be thrown away.
  auto restart = [&] {
    ForgetServerCertificates();
    SetPinnedCertificatesFile(file);
  };
  restart();
  // The last argument says whether the answer is pinned. True sends it to the file, false keeps it
  // in memory for this run.
  RememberServerCertificate(u"Mail.Example.org", 993, "AA:BB", true);
  RememberServerCertificate(u"smtp.example.org", 465, "CC:DD", false);
  RememberServerCertificate(u"news.example.org", 563, "EE:FF", false);
  RememberServerCertificate(u"news.example.org", 563, "EE:FF", true);  // OK first, pinned later
  restart();
  const struct {
    const char16_t *Host;
    std::uint16_t Port;
    const char *Fingerprint;
    bool Accepted;
  } afterRestart[] = {
      {u"mail.example.org", 993, "AA:BB", true},
      {u"news.example.org", 563, "EE:FF", true},
      {u"smtp.example.org", 465, "CC:DD", false},  // OK was for the run
      {u"mail.example.org", 995, "AA:BB", false},
  };
  for (const auto &k : afterRestart)
    EXPECT_EQ(ServerCertificateAccepted(k.Host, k.Port, k.Fingerprint), k.Accepted) << Utf16ToUtf8(k.Host);
  const std::vector<TPinnedServerCertificate> listed = PinnedServerCertificates();
  // Three servers were remembered but two are listed: smtp was never pinned, and news counts once
  // although it was remembered twice.
  ASSERT_EQ(listed.size(), 2u);
  // The host was given as Mail.Example.org and comes back in lower case, the form in which it is
  // stored.
  EXPECT_EQ(listed[0].Host, u"mail.example.org");
  EXPECT_EQ(listed[0].Port, 993);
  EXPECT_EQ(listed[0].Fingerprint, "AA:BB");
  // The file is enciphered: the host names are not in it.
  std::ifstream raw(Utf16ToUtf8(file), std::ios::binary);
  // The extra parentheses around the first argument are needed; without them the line would
  // declare a function.
  const std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  // A missing or empty file would pass the search below, so there must be something in it first.
  EXPECT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find("example.org"), std::string::npos);

  // Removal ignores the case of the host, just as the lookup does.
  UnpinServerCertificate(u"MAIL.example.org", 993, "AA:BB");
  EXPECT_FALSE(ServerCertificateAccepted(u"mail.example.org", 993, "AA:BB"));
  // The check before this restart saw only memory. Reading the file again proves that the removal
  // was written, and that the other pin was not lost with it.
  restart();
  EXPECT_FALSE(ServerCertificateAccepted(u"mail.example.org", 993, "AA:BB"));
  EXPECT_TRUE(ServerCertificateAccepted(u"news.example.org", 563, "EE:FF"));
  ForgetServerCertificates();
  // The key is shared by the whole process and must not stay set for later tests.
  ClearStoreKey();
}

TEST(TlsServerCertificates, InternalEngineTrustsASelfSignedServerOnlyFromTheRootBook) {
  if (!tls_test::NeedTool("openssl")) return;
  TTempDir dir("tlscerts");
  TChains c;
  EngineScope engine(tveInternal);
  // Unknown: the prompt (left at its default, Cancel) refuses it.
  const TServerRun unknown = RunServer(c.SelfSigned, {}, dir.Path());
  EXPECT_FALSE(unknown.Connected);
  // Alert 48 is unknown_ca, the same refusal the system engine gives for a self-signed server.
  EXPECT_EQ(unknown.Alert.AlertDescription, 48);
  EXPECT_NE(unknown.Events.find("This certificate is self-issued."), std::string::npos) << unknown.Events;

  // A self-signed certificate is its own issuer, so putting the server's certificate itself in the
  // book completes the chain.
  TrustedRootBook().AddRoot(c.SelfSigned.Der());
  const TServerRun trusted = RunServer(c.SelfSigned, {}, dir.Path());
  EXPECT_TRUE(trusted.Connected) << trusted.Events;
  // A chain whose intermediate is missing is incomplete, not untrusted.
  TrustedRootBook().AddRoot(c.Root.Der());
  // The root is now trusted but the server sends only the leaf, so the link between them is
  // missing. The next run differs only in sending the intermediate and must connect.
  const TServerRun partial = RunServer(c.Good, {}, dir.Path());
  EXPECT_FALSE(partial.Connected);
  EXPECT_NE(partial.Events.find("Missing issuer"), std::string::npos) << partial.Events;
  const TServerRun chained = RunServer(c.Good, {&c.Inter}, dir.Path());
  EXPECT_TRUE(chained.Connected) << chained.Events;
  EXPECT_NE(chained.Events.find("Root: "), std::string::npos) << chained.Events;
}

// A fresh profile has an empty root book: the internal engine trusts the
// system's roots (SSL_CERT_FILE here) without asking, and asks for a root
// that is neither the system's nor the book's.
TEST(TlsServerCertificates, InternalEngineTrustsTheSystemRootsWithoutAPrompt) {
  if (!tls_test::NeedTool("openssl")) return;
  TTempDir dir("tlssysroots");
  TChains c;
  tls_session_test::WritePem(dir.Path() + "/roots.pem", {&c.Root});
  EngineScope engine(tveInternal, dir.Path() + "/roots.pem");
  // A stored acceptance of one of these servers would hide a question and upset the count below.
  ForgetServerCertificates();
  EnsureTlsSocketSync();
  auto saved = TlsSocketServices().ShowTlsTrustForm;
  int asked = 0;
  TlsSocketServices().ShowTlsTrustForm = [&](TTLSAbstractSocket &, tlsVerifyResult, int) {
    ++asked;
    return static_cast<int>(tprCancel);
  };
  // With nothing in the book, the first connection can only rest on the roots in SSL_CERT_FILE.
  ASSERT_TRUE(TrustedRootBook().Roots().empty());
  const TServerRun good = RunServer(c.Good, {&c.Inter}, dir.Path());
  EXPECT_TRUE(good.Connected) << good.Events;
  EXPECT_NE(good.Events.find("Root: "), std::string::npos) << good.Events;
  const TServerRun unknown = RunServer(c.Untrusted, {&c.OtherRoot}, dir.Path());
  EXPECT_FALSE(unknown.Connected);
  EXPECT_EQ(unknown.Alert.AlertDescription, 48) << unknown.Events;
  // One question for two servers: the chain under the system root connected without one.
  EXPECT_EQ(asked, 1);
  // Roots of the system and of the book count together, and other system
  // roots replace the first as soon as SSL_CERT_FILE names them.
  TrustedRootBook().AddRoot(c.OtherRoot.Der());
  EXPECT_TRUE(RunServer(c.Untrusted, {&c.OtherRoot}, dir.Path()).Connected);
  EXPECT_TRUE(RunServer(c.Good, {&c.Inter}, dir.Path()).Connected);
  tls_session_test::WritePem(dir.Path() + "/other.pem", {&c.SelfSigned});
  // Changed while the scope is active, to show that the engine notices the new file without being
  // selected again. The scope restores the old value at the end.
  setenv("SSL_CERT_FILE", (dir.Path() + "/other.pem").c_str(), 1);
  EXPECT_FALSE(RunServer(c.Good, {&c.Inter}, dir.Path()).Connected);
  // Good lost its root with the old file, so it brings the second question, which is answered with
  // Cancel. The two connections before it asked nothing.
  EXPECT_EQ(asked, 2);
  TlsSocketServices().ShowTlsTrustForm = saved;
}

// A record changed on the way fails its check: the engine's fatal alert
// makes the read an error, never the end of the data, so that a download
// read to its end (without a length to compare) learns it is not whole.
TEST(TlsSessionEvents, ATamperedRecordIsAReadErrorNotTheEndOfTheData) {
  if (!tls_test::NeedTool("openssl")) return;
  TTempDir dir("tlsflip");
  TChains c;
  tls_session_test::WritePem(dir.Path() + "/roots.pem", {&c.Root});
  EngineScope engine(tveCryptoApi, dir.Path() + "/roots.pem");
  tls_session_test::WritePem(dir.Path() + "/srv.crt", {&c.Good});
  tls_session_test::WritePem(dir.Path() + "/srv.key", {&c.Good}, true);
  tls_session_test::WritePem(dir.Path() + "/srv.chain", {&c.Inter});
  const std::string crt = dir.Path() + "/srv.crt", key = dir.Path() + "/srv.key", chain = dir.Path() + "/srv.chain";
  // With -WWW the server answers a GET with a file from its own directory, which is why data.bin
  // is written to server.Dir() below.
  tls_test::TTlsPeer server("openssl_s_server.sh", {"-cert", crt, "-key", key, "-dcert", crt, "-dkey", key,
                                                    "-cert_chain", chain, "-dcert_chain", chain, "-tls1_2", "-WWW"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  // A TLS record holds at most 16384 bytes, so the file takes at least seven records. The change
  // near byte 60000 thus hits one in the middle, with good data before it and more to come.
  constexpr std::size_t kSize = 102400;
  {
    std::ofstream f(server.Dir() + "/data.bin", std::ios::binary);
    for (std::size_t i = 0; i < kSize; ++i) f.put(static_cast<char>('a' + i % 26));
  }
  struct TCase {
    const char *Name;
    const char *Option;  // of the proxy
    bool Whole;
  } cases[] = {{"untouched", nullptr, true}, {"one bit changed in the data", "flip:60000", false}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.Name);
    std::vector<std::string> args = {"python3", std::string(PELLAM_SOURCE_DIR) + "/tests/peers/recording_proxy.py",
                                     std::to_string(server.Port()), dir.Path() + "/client.bin"};
    if (k.Option) args.push_back(k.Option);
    TPortPeerProcess proxy(args);
    ASSERT_NE(proxy.Port, 0);
    TEventLog events;
    TTestSession session;
    session.DestinationHost = u"localhost";
    std::size_t got = 0;
    // Starts at -1 so that a session which gives up before the read loop is not taken for an
    // orderly end, which leaves 0.
    int lastError = -1;
    bool connected = false;
    session.Body = [&](TTestSession &S) {
      std::unique_ptr<TSocket> none;
      S.Socket = S.TLSSocket(none);
      connected = S.Socket->ConnectPuny("127.0.0.1", proxy.Port);
      // Send adds a line end of its own, so the one in the text produces the empty line that
      // closes the HTTP request.
      if (!connected || !S.Send("GET /data.bin HTTP/1.0\r\n")) return;
      char buf[4096];
      // The loop stops at 0 and on a negative result alike. Only LastError, read straight
      // afterwards, tells the end of the data from a failure.
      for (std::int64_t n; (n = S.Socket->ReadBlocking(buf, sizeof buf)) > 0;) got += static_cast<std::size_t>(n);
      lastError = S.Socket->LastError();
    };
    session.Start();
    session.WaitFor();
    ASSERT_TRUE(connected) << events.Dump();
    if (k.Whole) {
      EXPECT_EQ(lastError, 0) << events.Dump();
      // The count includes the HTTP response header, so a whole download is larger than the file.
      EXPECT_GT(got, kSize);
    } else {
      EXPECT_NE(lastError, 0) << events.Dump();
      EXPECT_LT(got, kSize);
      ASSERT_TRUE(session.SawAlert) << events.Dump();
      // The client itself found the bad record and raised the fatal alert; it did not come from
      // the server.
      EXPECT_FALSE(session.LastAlert.Remote);
      EXPECT_EQ(session.LastAlert.AlertType, 2);
    }
  }
}

// A server that speaks only TLS 1.3 refuses the TLS 1.2 hello; the account
// log says what that refusal means instead of a bare alert name.
TEST(TlsSessionEvents, AServerOfOnlyTls13IsNamedInTheRefusal) {
  if (!tls_test::NeedTool("openssl") || !tls_test::NeedTool("gnutls-serv")) return;
  // No roots are given, as these servers refuse the hello before any certificate is judged.
  EngineScope engine(tveCryptoApi);
  tls_test::TTlsPeer openssl("openssl_s_server.sh", {"-tls1_3"});
  tls_test::TTlsPeer gnutls("gnutls_serv.sh", {"NORMAL:-VERS-ALL:+VERS-TLS1.3"});
  for (const tls_test::TTlsPeer *peer : {&openssl, &gnutls}) {
    SCOPED_TRACE(peer == &openssl ? "openssl s_server" : "gnutls-serv");
    const TServerRun r = Handshake(*peer);
    EXPECT_FALSE(r.Connected);
    ASSERT_TRUE(r.SawAlert) << r.Events;
    // Here the server must be the one that sent the alert, which sets this refusal apart from the
    // client's own ones.
    EXPECT_TRUE(r.Alert.Remote) << r.Events;
    EXPECT_NE(r.Events.find("only TLS 1.3"), std::string::npos) << r.Events;
  }
}

TEST(TlsSessionEvents, AlertsBecomeTheirAccountLogEvents) {
  auto alert = [](bool Remote, int Level, int Description) {
    TTLSAlert a;
    a.Remote = Remote;
    a.AlertType = static_cast<std::uint8_t>(Level);
    a.AlertDescription = static_cast<std::uint8_t>(Description);
    a.RemoteVersionMajor = 3;
    a.RemoteVersionMinor = 0;
    return a;
  };
  struct TCase {
    const char *Name;
    std::vector<TTLSAlert> Alerts;
    // A whole list, so that an extra event fails too. After a fatal alert the server's close adds
    // no event of its own: the second case expects 36 alone. The client's own alert 70,
    // protocol_version, is logged as 96, and its other fatal alert as 37.
    std::vector<int> Events;
    bool WasError;
  } cases[] = {
      {"orderly close", {alert(true, 1, 0)}, {35}, false},
      {"close after a fatal alert", {alert(true, 2, 40), alert(true, 1, 0)}, {36}, true},
      {"server's fatal alert", {alert(true, 2, 48)}, {36}, true},
      {"outdated version", {alert(false, 2, 70)}, {96}, true},
      {"own fatal alert", {alert(false, 2, 42)}, {37}, true},
  };
  std::unique_ptr<TSocket> none;
  TRandAbstract rand;
  // Never connected; it is there only because TLSLog wants the socket an alert belongs to.
  auto socket = CreateTLSSocket(none, &rand, 5, {}, {});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TEventLog events;
    // A new session for each case, since TLSWasError would otherwise carry over from the one
    // before.
    TTestSession s;
    for (const auto &a : c.Alerts) s.TLSLog(*socket, tetAlert, &a);
    std::vector<int> ids;
    for (const auto &e : events.Take()) ids.push_back(e.Id);
    EXPECT_EQ(ids, c.Events);
    EXPECT_EQ(s.TLSWasError, c.WasError);
  }
}

TEST(TlsSessionEvents, HandshakeEndsOnARefusedOrStallingServer) {
  // A port that refuses, and one that accepts and then never answers.
  auto listener = [](bool Listen, int &Port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at zero, so the system picks a free one and getsockname reads it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    Port = ntohs(a.sin_port);
    // A port that is bound but not listening refuses connections, and nothing else can take it
    // while the descriptor is open. With listen the system completes the TCP connection by itself,
    // but no one accepts it, so the client's hello is never answered.
    if (Listen) ::listen(fd, 4);
    return fd;
  };
  struct TCase {
    const char *Name;
    bool Listen;
    bool Started;
  } cases[] = {
      {"refused", false, false},
      {"stalling", true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    int port = 0;
    const int fd = listener(c.Listen, port);
    TEventLog events;
    TTestSession s;
    // Starts as true, so that false at the end proves the connection was tried and failed.
    bool connected = true;
    s.Body = [&](TTestSession &S) {
      std::unique_ptr<TSocket> none;
      // The time-out of 1 keeps the stalling case short; nothing else would end its wait.
      auto tls = S.TLSSocket(none, 1);
      auto *raw = tls.get();
      S.Socket = std::move(tls);
      connected = raw->ConnectPuny("127.0.0.1", static_cast<std::uint16_t>(port));
    };
    s.Start();
    s.WaitFor();
    ::close(fd);
    EXPECT_FALSE(connected);
    EXPECT_EQ(s.TLSHandshakeStarted, c.Started);
    // Event 38 belongs to the start of the handshake, so it must be missing when the TCP
    // connection was already refused.
    EXPECT_EQ(events.Has(38), c.Started);
    // The stalled handshake ends by the socket's time-out, as a socket error.
    EXPECT_EQ(s.TLSSocketError, c.Started);
  }
}

// ---- protocol log ----

class ProtocolLogTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    fUser = Add(u"logs");
    fHome = Home("logs");
    // The folder must exist before the settings file and the log are written into it.
    ForceDirectoriesLogged(Utf8ToUtf16(fHome));
    fUser->SetDirRelative(Utf8ToUtf16(fHome));
  }
  // Must run before InitProtoLog, which picks up these settings. The flush puts them on disk for
  // the session to read.
  void WriteSettings(bool Logging, const std::string &Log) {
    TBigIniFile ini(Utf8ToUtf16(fHome) + GetProtocolIniFileName(), true);
    ini.WriteBool("POP", "Logging", Logging);
    ini.WriteString("POP", "Log", Log);
    ini.FlushFile();
  }
  TUser *fUser = nullptr;
  std::string fHome;
};

TEST_F(ProtocolLogTest, ServerLinesShareOneStampAndABareNameLandsInTheAccountFolder) {
  WriteSettings(true, "pop.txt");
  {
    TTestSession s;
    s.Account = fUser;
    s.InitProtoLog("POP");
    s.AddProtoLog(true, std::string("+OK first\r\nsecond\r\n"));
    s.AddProtoLog(false, std::string("QUIT\r\n"));
    // An empty client line is still logged, as a bare "C: ". The session then ends with this
    // block, before the file is read.
    s.AddProtoLog(false, std::string());
  }
  const std::string path = fHome + "/pop.txt";
  const std::string text = ReadFile(path);
  std::vector<std::string> lines;
  for (std::size_t at = 0;;) {
    const auto next = text.find("\r\n", at);
    lines.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    // The text after the last line break is kept as a piece of its own, so a file that does not
    // end in CR LF loses nothing.
    if (next == std::string::npos) break;
    at = next + 2;
  }
  // Each line: "[hh:mm:ss]  S: " or "C: " and the text; no empty third server line.
  ASSERT_EQ(lines.size(), 5u) << text;
  // Each entry is written with its line break in front, which makes the first piece empty. With
  // two server and two client lines that gives the five pieces asserted above.
  EXPECT_EQ(lines[0], "");
  // "[hh:mm:ss]" is 10 characters. Both server lines came in one call and must share the stamp;
  // the client lines are compared from position 10 on, as the clock may have moved.
  const std::string stamp = lines[1].substr(0, 10);
  EXPECT_EQ(stamp.size(), 10u);
  EXPECT_EQ(stamp.front(), '[');
  EXPECT_EQ(lines[1], stamp + "  S: +OK first");
  EXPECT_EQ(lines[2], stamp + "  S: second");
  EXPECT_EQ(lines[3].substr(10), "  C: QUIT");
  EXPECT_EQ(lines[4].substr(10), "  C: ");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read or write the log, since it holds the mail dialogue.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each case has exactly one reason not to log and is otherwise set up to do so; the file must not
// even be created.
TEST_F(ProtocolLogTest, NothingIsWrittenWithoutAPathOrWhenOnlyTesting) {
  struct TCase {
    const char *Name;
    bool Logging;
    const char *Log;
    bool TestOnly;
  } cases[] = {
      {"no path", true, "", false},
      {"logging off", false, "pop.txt", false},
      {"test only", true, "pop.txt", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteSettings(c.Logging, c.Log);
    TTestSession s;
    s.Account = fUser;
    s.TestOnly = c.TestOnly;
    s.InitProtoLog("POP");
    s.AddProtoLog(false, std::string("USER tester\r\n"));
    EXPECT_FALSE(s.FProtoLogging);
    struct stat st{};
    EXPECT_NE(::stat((fHome + "/pop.txt").c_str(), &st), 0) << fHome;
  }
}

TEST_F(ProtocolLogTest, CredentialsAreWrittenAsStars) {
  WriteSettings(true, "pop.txt");
  {
    TTestSession s;
    s.Account = fUser;
    s.InitProtoLog("POP");
    // The line after the CRAM-MD5 challenge has no command word, so it can be hidden only by
    // remembering that an AUTH is under way. STAT comes after the +OK that ends the exchange and
    // must be readable again.
    const char *dialogue[][2] = {
        {"C", "USER tester"},   {"S", "+OK"},        {"C", "PASS s3cret-one"}, {"S", "+OK Logged in."},
        {"C", "APOP tester 0123456789abcdef0123456789abcdef"}, {"S", "-ERR"},
        {"C", "AUTH PLAIN AHJul6AvupLeM3BxDPBfpUkd"}, {"S", "+OK"},
        {"C", "AUTH CRAM-MD5"}, {"S", "+ PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2U+"},
        {"C", "dGOknRGwFPXmNtZ3YzFjZWIyYjJkMzJjY2JjMTBmNTI4NzNlYjgy"}, {"S", "+OK"},
        {"C", "STAT"},
    };
    for (const auto &d : dialogue) s.AddProtoLog(d[0][0] == 'S', std::string(d[1]) + "\r\n");
  }
  const std::string text = ReadFile(fHome + "/pop.txt");
  for (const char *secret : {"s3cret-one", "0123456789abcdef", "AHJul6AvupLeM3BxDPBfpUkd", "dGOknRGwFPXmNtZ3"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
  // The checks for what stays keep an empty log from passing the search above. The CR after
  // CRAM-MD5 shows that a mechanism name without credentials gets no stars.
  for (const char *kept : {"C: USER tester", "C: PASS ***", "C: APOP ***", "C: AUTH PLAIN ***", "C: AUTH CRAM-MD5\r",
                           "C: ***", "C: STAT"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
}

TEST_F(ProtocolLogTest, TheAccountsLowestVersionReachesTheEngine) {
  if (!tls_test::NeedTool("openssl")) return;
  // Offers TLS 1.1 alone. The security level is lowered because current OpenSSL refuses that
  // version at its default level.
  tls_test::TTlsPeer peer("openssl_s_server.sh", {"-tls1_1", "-cipher", "ALL:@SECLEVEL=0"});
  ASSERT_GT(peer.Port(), 0) << peer.Output();
  EngineScope engine(tveInternal);
  {
    FILE *f = std::fopen((peer.Dir() + "/rsa.crt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    X509 *x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    ASSERT_NE(x, nullptr);
    // With a null pointer i2d_X509 allocates the buffer itself, which must then be released with
    // OPENSSL_free.
    unsigned char *p = nullptr;
    const int n = i2d_X509(x, &p);
    // The server's own certificate is trusted, so whether a case connects depends on the protocol
    // version alone.
    TrustedRootBook().AddRoot(std::vector<std::uint8_t>(p, p + n));
    OPENSSL_free(p);
    X509_free(x);
  }
  // The values are not a plain ascending scale: against this TLS 1.1 server 0 refuses just as 3
  // does, while 1 and 2 let it through.
  struct TCase {
    std::int32_t Value;
    bool Connected;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Value);
    // Set before the session starts, since the socket takes its lowest version from the account
    // when the session makes it.
    TAccountSettings(*fUser).SetTlsMinimumVersion(c.Value);
    TTestSession s;
    s.Account = fUser;
    s.DestinationHost = u"localhost";
    bool connected = false;
    s.Body = [&](TTestSession &S) {
      std::unique_ptr<TSocket> none;
      auto tls = S.TLSSocket(none);
      auto *raw = tls.get();
      S.Socket = std::move(tls);
      connected = raw->ConnectPuny("127.0.0.1", static_cast<std::uint16_t>(peer.Port()));
    };
    s.Start();
    s.WaitFor();
    EXPECT_EQ(connected, c.Connected);
  }
}

// ---- Dovecot ----

class DovecotTlsTest : public ProtocolLogTest {};

TEST_F(DovecotTlsTest, Pop3sAndStlsSessionsReadTheGreetingAndLogNoPassword) {
  PELLAM_NEED_SERVER("dovecot-pop3d", "dovecot", "/usr/lib/dovecot/pop3");
  const TPeerServer server("dovecot.sh", {"pop3"});
  const int pop3 = server.PortOf("POP3_PORT"), pop3s = server.PortOf("POP3S_PORT");
  ASSERT_GT(pop3, 0) << server.Output();
  ASSERT_GT(pop3s, 0) << server.Output();
  EngineScope engine(tveInternal);
  std::vector<std::uint8_t> der;
  {
    FILE *f = std::fopen(server.File("rsa.crt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    X509 *x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    ASSERT_NE(x, nullptr);
    unsigned char *p = nullptr;
    const int n = i2d_X509(x, &p);
    der.assign(p, p + n);
    OPENSSL_free(p);
    X509_free(x);
  }
  TrustedRootBook().AddRoot(der);
  WriteSettings(true, "pop.txt");

  struct TCase {
    const char *Name;
    bool Stls;
    // A null entry ends the list early, as AUTH PLAIN needs one line where USER and PASS need two.
    const char *Logon[2];
  } cases[] = {
      {"pop3s, USER and PASS", false, {"USER tester", "PASS secret"}},
      {"STLS, AUTH PLAIN", true, {"AUTH PLAIN AHRlc3RlcgBzZWNyZXQ=", nullptr}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TEventLog events;
    std::string greeting, afterTls, logon;
    TTestSession s;
    s.Account = fUser;
    s.DestinationHost = u"localhost";
    s.InitProtoLog("POP");
    s.Body = [&](TTestSession &S) {
      if (c.Stls) {
        auto plain = std::make_unique<TSocket>(10);
        if (!plain->ConnectPuny("127.0.0.1", static_cast<std::uint16_t>(pop3))) return;
        S.Socket = std::move(plain);
        // The server speaks first, so its greeting must be read before STLS is sent; otherwise it
        // would be taken for the answer to STLS.
        greeting = S.ReadLine();
        S.Send("STLS");
        if (S.ReadLine().rfind("+OK", 0) != 0) return;
        // Passing the connected socket puts TLS on top of the existing connection, and the result
        // then takes its place in S.Socket.
        auto tls = S.TLSSocket(S.Socket);
        auto *raw = tls.get();
        S.Socket = std::move(tls);
        // Only the handshake runs here, with no new TCP connection. If it fails, afterTls stays
        // empty and the check below reports it.
        if (!raw->StartTLSConnect()) return;
        // No second greeting follows STLS, so a command is needed to show that the encrypted
        // connection carries data.
        S.Send("CAPA");
        afterTls = S.ReadLine();
        // The answer to CAPA has many lines and ends with a single dot. Lines left unread would be
        // taken for the replies to the logon.
        while (S.ReadLine() != ".") {
        }
      } else {
        std::unique_ptr<TSocket> none;
        auto tls = S.TLSSocket(none);
        auto *raw = tls.get();
        S.Socket = std::move(tls);
        if (!raw->ConnectPuny("127.0.0.1", static_cast<std::uint16_t>(pop3s))) return;
        greeting = S.ReadLine();
        afterTls = greeting;
      }
      for (const char *line : c.Logon) {
        if (!line) break;
        S.Send(line);
        // Overwritten for each line, so it ends up holding the reply to the last one, the PASS in
        // the first case.
        logon = S.ReadLine();
      }
      S.Send("QUIT");
      S.ReadLine();
    };
    s.Start();
    s.WaitFor();
    EXPECT_EQ(greeting.rfind("+OK", 0), 0u) << greeting;
    EXPECT_EQ(afterTls.rfind("+OK", 0), 0u) << afterTls;
    EXPECT_EQ(logon.rfind("+OK", 0), 0u) << logon;
    EXPECT_TRUE(events.Has(38)) << events.Dump();
    EXPECT_TRUE(events.Has(39)) << events.Dump();
    EXPECT_NE(events.Dump().find("70: Certificate S/N: "), std::string::npos) << events.Dump();
    EXPECT_NE(events.Dump().find("70: Owner: "), std::string::npos) << events.Dump();
  }
  // Read once after both sessions, so the search for the password covers the USER and PASS logon
  // and the AUTH PLAIN one together.
  const std::string text = ReadFile(fHome + "/pop.txt");
  EXPECT_NE(text.find("S: +OK"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("AHRlc3RlcgBzZWNyZXQ="), std::string::npos) << text;
}

}  // namespace
