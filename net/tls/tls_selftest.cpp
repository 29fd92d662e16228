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
  return engine.RunRecordedSession(V, std::string("\x03\x00", 2) + Pattern(46, 11, 1), Pattern(32, 5, 9), Pattern(32, 3, 17));
}

namespace {
struct TTlsSelfTestHook {
  TTlsSelfTestHook() { SelfTestServices().TlsSelfTest = DoTLSSelfTest; }
};
TTlsSelfTestHook gTlsSelfTestHook;
}  // namespace
