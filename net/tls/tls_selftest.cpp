#include "net/tls/tls_selftest.h"

#include <cstring>
#include <string>

#include "crypto/hashes.h"
#include "crypto/random_gen.h"
#include "foundation/neighbour_services.h"
#include "net/tls/tls_encoder.h"
#include "net/tls/tls_prf.h"

namespace {

std::string Unhex(const char *H) {
  std::string out;
  for (std::size_t i = 0; H[i] && H[i + 1]; i += 2) {
    auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    out.push_back(static_cast<char>(nib(H[i]) * 16 + nib(H[i + 1])));
  }
  return out;
}

std::string Pattern(std::size_t N, unsigned Mul, unsigned Add) {
  std::string s(N, '\0');
  for (std::size_t i = 0; i < N; ++i) s[i] = static_cast<char>((i * Mul + Add) & 255);
  return s;
}

std::string Str(const std::vector<std::uint8_t> &V, std::size_t N) {
  return std::string(reinterpret_cast<const char *>(V.data()), N);
}

}  // namespace

// The stored values of the recorded session. The pre-master secret and the
// randoms are byte patterns; everything derived from them was computed
// independently of this program.
namespace {
const char *const kPrfOut = "99b7a29400b7471f42d15d68";
const char *const kMasterSecret =
    "a0e16ed0c93e6070a13e0a3e9ebaad3f68e1980d579ef5c85ec5c94a0fa0ef2a35e3e930f7de79e4a9f8afc48fe92132";
const char *const kKeyBlock =
    "0e6f1b6fe024747206ef2feac0d18d6c0d1933372555acc239f58b7d7de319c94f27cf5b75ad4a283e50f1cd6d4b778255c85378240aea2c"
    "4dca8fc54af5b162ffa64eb6f2b020167905e8834635e7e77651e32d54cf8190949c31504f0b0bf619d59c8de3cd2d56ccc1d7ced44a2e73";
// MD5 and SHA-1 of the handshake messages after each message.
const char *const kHashStates[3][2] = {
    {"eaacbadef8be711f317398f5937cf0e9", "c7448ec811bad17558fb20f3fc90cbf55a898083"},
    {"d6f0c7e33be7f9d8d3d7a9c2e522247b", "a827754b903a0ec3ea65ee0a0c7351dda57288b2"},
    {"369c8668506de6e4a3a0f9b555aca3b0", "89705d499861fa9f1ae6c84383668e38973a6804"},
};
const char *const kClientFinished = "9d3879097c59648fae4f73d008e8bfdb6cfb942209f63a88ae0e6b3634a6661318d475eb";
const char *const kRecordMac = "fe3f39a68dd794f27e6b48f3c9117bc6";

// A TLS 1.0 session with TLS_RSA_WITH_AES_128_CBC_SHA, recorded from this
// engine (with a fixed random generator) against openssl s_server.
const char *const kReplayHello =
    "0100003503026b26888d0b30557a9fc4e90e33587da2c7ec11365b80a5caef14395e83a8cdf200000e003d003c0035002f0005000a000401"
    "00";
const char *const kReplayPremasterRandom =
    "173c6186abd0f51a3f6489aed3f81d42678cb1d6fb20456a8fb4d9fe23486d92b7dc01264b7095badf04294e7398";
const char *const kReplayClientKeyExchange =
    "10000082008032f595e8d4a6f97d837a7858f8b92e5e6cb12c2b2b8008c207fe35a4437d7463d477dfd3056afc418425c2937c70927dc091"
    "daf960dfb8437a6748b79c2acab17bf9bcbea0e87de4a539def9fd988914c7a6d8c27a1006b1b8658a7cd08fab5ccf133fa7df32599e8ffe"
    "168ff7ae3f0ee00d5a8346b153ae993b207ecfc84824";
const char *const kReplayMD5 =
    "db794948e56c839a7fd9b97bdfdf93de";
const char *const kReplaySHA1 =
    "95217a7cdb92086f6bdd24f95fac56da1860ce5e";
const char *const kReplayFinished =
    "c7cc29f575c4f05a2bf8def0dfd412912065ea66baa6034c38f4c6af389187e138c46752cf6f5807549484bbe291c6d1";
const char *const kReplayFlight[] = {
    "160301004a02000046030114ee8784775fc3215f0f57e84d0b6f0b549b23781ee4b6929b6cba8f7d81ca5120028f682c2bc19bb1cb916bb5"
    "515ba3e6b77236890b6929108bed00ab850e4d23002f00160301020c0b000208000205000202308201fe30820167a003020102021439e98d"
    "1bb5855a7cfe0de48b570c36c98321ac2c300d06092a864886f70d01010b05003011310f300d06035504030c067265706c6179301e170d32"
    "36313231393133333731325a170d3336313231363133333731325a3011310f300d06035504030c067265706c617930819f300d06092a8648"
    "86f70d010101050003818d0030818902818100c3d7367821cdaf37d2109eb4fbe0ea54a297bef34d71b2e716f0ba0237e4dcc66e95574774"
    "4b4ddc6b7e8b422b9c28499f557615c2d6f77390a9567fa69334a3be10a8aaf782bd6af13218c84c81aa2e313050c8252c39f1bff4aed3c4"
    "98e56dfacb98f21a90aab210447aaf1291ee4c01083f07ded171f802567f5f764d38a70203010001a3533051301d0603551d0e04160414fb"
    "98fe0ed825c0d1c9ea358d15b158bff2448467301f0603551d23041830168014fb98fe0ed825c0d1c9ea358d15b158bff2448467300f0603"
    "551d130101ff040530030101ff300d06092a864886f70d01010b050003818100c16dee04b598858aef6b21c74d93ec662bcc2e852aae04c5"
    "3bc6e6f7286bcdc9e745c6525084821713b3d9336b017264c796ae04e39d580ad3949e522b5798f6ae840d11e17f202f90fa8da43acb30b6"
    "93e428decf759a0c4971da9754dc248f53f8587a4996452e3c98be00243a2a088fdebab244d56f791739fb3968ffc7c316030100040e0000"
    "00",
    "14030100010116030100307d7025b89fdb13d64765d594da6b463b0e5a1f95b42a9a729d8c15578d9d62e2b7782638dbf31398b9d96a50a2"
    "3e48e31503010020a88e15e0ec0b5055961830204431e49dae238a15f33e002c03fc0cd5e0f2ef9a",
};

}  // namespace

// The engine with the self-test's access: it offers 3.0 and lets the test
// set the state that a recorded session would have.
class TTLSEncoderImplementationTest : public TTLSEncoderImplementation {
public:
  explicit TTLSEncoderImplementationTest(TRandAbstract *R) : TTLSEncoderImplementation(R, LegacyOptions()) {
    InitialProtocolVersionMinor = 0;
  }
  bool AcceptsSSL30() const override { return true; }

  // Steps 3 to 5 on the SSL 3.0 class.
  bool RunRecordedSession(const TTLSSelfTestVectors &V, const std::string &Pre, const std::string &Cr, const std::string &Sr) {
    VersionSpecific = TLSVersionClass(0);
    std::memcpy(ClientRandom.data(), Cr.data(), 32);
    ServerHello = std::make_unique<TTLSServerHello>(false);
    std::memcpy(ServerHello->Random.data(), Sr.data(), 32);
    NegotiatedProtocolVersionMajor = 3;
    NegotiatedProtocolVersionMinor = 0;
    if (!VersionSpecific->ComputeMasterSecret(*this, reinterpret_cast<const std::uint8_t *>(Pre.data()), Pre.size()) ||
        std::string(reinterpret_cast<const char *>(MasterSecret.data()), 48) != V.MasterSecret)
      return false;
    std::string kb(112, '\0');
    if (!SSL3Expand(MasterSecret.data(), 48, (Sr + Cr).data(), 64, kb.data(), kb.size()) || kb != V.KeyBlock)
      return false;
    // RC4 with MD5: the key block is cut into two MAC secrets and two keys.
    Suite = FindCipherSuite(0x0004);
    if (!Suite || !CreatePendingObjects() || !VersionSpecific->GenerateKeyBlock(*this)) return false;
    const auto &cm = PendingClient->MACSecretData, &sm = PendingServer->MACSecretData;
    if (std::string(cm.begin(), cm.end()) != kb.substr(0, 16) || std::string(sm.begin(), sm.end()) != kb.substr(16, 16))
      return false;
    // The handshake hashes after each recorded message, peeked from copies.
    ResetHandshakeHashes();
    if (!HandshakeMD5->HashInit() || !HandshakeSHA1->HashInit() || !HandshakeSHA256->HashInit() ||
        !HandshakeSHA384->HashInit())
      return false;
    const std::string msgs[3] = {Unhex("0100000401020304"), Unhex("02000006000102030405"), Unhex("0e000000")};
    for (int i = 0; i < 3; ++i) {
      if (!UpdateHandshakeHashes(reinterpret_cast<const std::uint8_t *>(msgs[i].data()), msgs[i].size())) return false;
      std::vector<std::uint8_t> d;
      std::size_t n = 0;
      if (!HandshakeMD5->HashPeekFinal(d, n) || Str(d, n) != V.HashStates.at(2 * i)) return false;
      if (!HandshakeSHA1->HashPeekFinal(d, n) || Str(d, n) != V.HashStates.at(2 * i + 1)) return false;
    }
    // The client Finished, written as a plain record while no cipher is active.
    OutLower.clear();
    if (!VersionSpecific->SendFinished(*this) || OutLower.size() != 5 + 4 + 36 ||
        std::string(reinterpret_cast<const char *>(OutLower.data()) + 9, 36) != V.ClientFinished)
      return false;
    // The SSL 3.0 MAC of a 40-byte handshake record at sequence number 0.
    TSecurityParameters p;
    p.MACAlgorithm = std::make_unique<TaMD5>();
    p.MACSecretData.assign(kb.begin(), kb.begin() + 16);
    const std::string rec = Pattern(40, 17, 2);
    std::vector<std::uint8_t> mac;
    return VersionSpecific->CalcMAC(*this, p, mac, rec.size(), reinterpret_cast<const std::uint8_t *>(rec.data()), 0,
                                    3, ctHandshake) &&
           Str(mac, mac.size()) == V.RecordMac && p.SequenceNumber == 1;
  }

private:
  static TTLSClientOptions LegacyOptions() {
    TTLSClientOptions o;
    o.LegacyHello = true;
    return o;
  }
};

// The replaying engine: its hello, pre-master random and ClientKeyExchange
// are the recorded ones, and it checks the handshake hashes after the
// ClientKeyExchange and its encrypted Finished against the recording.
class TTLSEncoderImplementationReplay : public TTLSEncoderImplementation {
public:
  TTLSEncoderImplementationReplay(TRandAbstract *R, const TTLSSelfTestVectors &V)
      : TTLSEncoderImplementation(R, Legacy()), fV(V) {}
  bool Matched() const { return fHashesMatched && fFinishedMatched; }

protected:
  bool BuildClientHelloHandshakeLayer(std::vector<std::uint8_t> &Out) override {
    const std::string m = Unhex(kReplayHello);
    if (m.size() < 38) return false;
    Out.assign(m.begin(), m.end());
    std::memcpy(ClientRandom.data(), m.data() + 6, 32);
    return true;
  }
  bool BuildPremasterSecretRandom(std::uint8_t *Random46) override {
    const std::string r = Unhex(kReplayPremasterRandom);
    if (r.size() != 46) return false;
    std::memcpy(Random46, r.data(), 46);
    return true;
  }
  bool BuildClientKeyExchange(const std::uint8_t *, std::size_t, std::vector<std::uint8_t> &Message) override {
    const std::string m = Unhex(kReplayClientKeyExchange);
    Message.assign(m.begin(), m.end());
    return true;
  }
  // The recording's server key is from its day and replays no secret.
  bool ServerKeyAcceptable() const override { return true; }
  bool CheckMacDataLayer(int Step) override {
    if (Step != 16) return true;
    std::vector<std::uint8_t> d;
    std::size_t n = 0;
    fHashesMatched = HandshakeMD5->HashPeekFinal(d, n) && Str(d, n) == fV.ReplayMD5 &&
                     HandshakeSHA1->HashPeekFinal(d, n) && Str(d, n) == fV.ReplaySHA1;
    return fHashesMatched;
  }
  bool CheckEncryptedData(const std::uint8_t *Data, std::size_t Size) override {
    // The first encrypted record is the client Finished.
    if (fSeenEncrypted++) return true;
    fFinishedMatched = std::string(reinterpret_cast<const char *>(Data), Size) == fV.ReplayFinished;
    return fFinishedMatched;
  }

private:
  static TTLSClientOptions Legacy() {
    TTLSClientOptions o;
    o.LegacyHello = true;
    return o;
  }
  const TTLSSelfTestVectors &fV;
  bool fHashesMatched = false, fFinishedMatched = false;
  int fSeenEncrypted = 0;
};

namespace {

// 6. Connects the replaying engine and feeds it the recorded server flight
// in its recorded blocks; the handshake must complete without a fatal alert.
bool ReplayRecordedSession(const TTLSSelfTestVectors &V) {
  TRandAbstract rand;
  TTLSEncoderImplementationReplay e(&rand, V);
  tlsFlags f = 0;
  if (!e.Connect(f)) return false;
  std::vector<std::uint8_t> out(4096);
  for (const char *block : kReplayFlight) {
    const std::string b = Unhex(block);
    if (!e.PutLower(b.data(), b.size(), f)) return false;
    if (HasTlsFlag(f, tlsAlert)) {
      // The recorded server says close_notify after its Finished; any
      // other alert, or one of ours, ends the replay.
      std::uint8_t alert[TTLSAlert::PackedSize];
      if (!e.GetLastAlert(alert, sizeof alert, f)) return false;
      const TTLSAlert a = TTLSAlert::Unpack(alert);
      if (!a.Remote || a.AlertType != 1) return false;
    }
    if (HasTlsFlag(f, tlsServerHelloDone) && !e.CertificateVerifyResult(tvrOK, f)) return false;
    std::ptrdiff_t n = 0;
    do {
      e.ReadLower(out.data(), static_cast<std::ptrdiff_t>(out.size()), n, f);
    } while (n > 0);
  }
  return HasTlsFlag(f, tlsHandshakeComplete) && !HasTlsFlag(f, tlsAlert) && e.Matched();
}

}  // namespace

TTLSSelfTestVectors DefaultTLSSelfTestVectors() {
  TTLSSelfTestVectors v;
  v.HmacMD5 = Unhex("750c783e6ab0b503eaa86e310a5db738");
  v.HmacSHA1 = Unhex("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  v.Prf = Unhex(kPrfOut);
  v.MasterSecret = Unhex(kMasterSecret);
  v.KeyBlock = Unhex(kKeyBlock);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) v.HashStates.push_back(Unhex(kHashStates[i][j]));
  v.ClientFinished = Unhex(kClientFinished);
  v.RecordMac = Unhex(kRecordMac);
  v.ReplayMD5 = Unhex(kReplayMD5);
  v.ReplaySHA1 = Unhex(kReplaySHA1);
  v.ReplayFinished = Unhex(kReplayFinished);
  return v;
}

bool DoTLSSelfTest() { return RunTLSSelfTest(DefaultTLSSelfTestVectors()); }

bool RunTLSSelfTest(const TTLSSelfTestVectors &V) {
  // 1. RFC 2202, test case 2.
  const std::string key = "Jefe", data = "what do ya want for nothing?";
  if (HmacOf("MD5", key.data(), key.size(), data.data(), data.size()) != V.HmacMD5 ||
      HmacOf("SHA1", key.data(), key.size(), data.data(), data.size()) != V.HmacSHA1)
    return false;
  // 2. The TLS 1.0 PRF: 12 bytes from a 48-byte secret and a 51-byte seed.
  const std::string secret = Pattern(48, 7, 3), seed = "client finished" + Pattern(36, 13, 5);
  std::string out(12, '\0');
  if (!TLS1PRF(secret.data(), secret.size(), seed.data(), seed.size(), out.data(), out.size()) || out != V.Prf)
    return false;
  // 3 to 5. The recorded SSL 3.0 session.
  TRandAbstract rand;
  TTLSEncoderImplementationTest engine(&rand);
  if (!engine.RunRecordedSession(V, std::string("\x03\x00", 2) + Pattern(46, 11, 1), Pattern(32, 5, 9),
                                 Pattern(32, 3, 17)))
    return false;
  return ReplayRecordedSession(V);
}

namespace {
struct TTlsSelfTestHook {
  TTlsSelfTestHook() { SelfTestServices().TlsSelfTest = DoTLSSelfTest; }
};
TTlsSelfTestHook gTlsSelfTestHook;
}  // namespace
