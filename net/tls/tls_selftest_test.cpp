// The known answers of the pseudo-random functions and the self-test, which
// must fail when any stored answer is wrong.

#include <gtest/gtest.h>

#include "crypto/hashes.h"
#include "foundation/neighbour_services.h"
#include "net/tls/tls_prf.h"
#include "net/tls/tls_selftest.h"

namespace {

std::string Hex(const std::string &S) { return BytesToHexLower(S.data(), S.size()); }
// The range excludes To, so Range(1, 14) gives 13 bytes, 0x01 to 0x0d.
std::string Range(int From, int To) {
  std::string s;
  for (int i = From; i < To; ++i) s.push_back(static_cast<char>(i));
  return s;
}
std::string Unhex(const std::string &H) {
  std::string out;
  // A trailing odd digit is dropped by the i + 1 bound, and std::stoi throws on a pair that does
  // not start with a hex digit, so a mistyped vector of that kind stops the test.
  for (std::size_t i = 0; i + 1 < H.size(); i += 2) out.push_back(static_cast<char>(std::stoi(H.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(TlsPrf, KnownAnswers) {
  // Computed independently in python (hmac, hashlib).
  struct TCase {
    const char *Digest;  // nullptr: the TLS 1.0 PRF
    std::string Secret, Seed;
    std::size_t Size;
    const char *Out;
  } cases[] = {
      // A 13-byte secret: both halves take the middle byte.
      {nullptr, Range(1, 14), "test label" + Range(0, 20), 40,
       "36c5bb61cb82bd259f7034905409442ae6c99281e79e30cfdd81f97810ddda5c6ccaa9932165ad74"},
      {"SHA2-256", Unhex("9bbe436ba940f017b17652849a71db35"),
       "test label" + Unhex("a0ba9f936cda311827a6f796ffd5198c"), 100,
       "e3f229ba727be17b8d122620557cd453c2aab21d07c3d495329b52d4e61edb5a6b301791e90d35c9c9a46b4e14baf9af0fa022f7077def"
       "17abfd3797c0564bab4fbc91666e9def9b97fce34f796789baa48082d122ee42c5a72e5a5110fff70187347b66"},
      {"SHA2-384", Unhex("b80b733d6ceefcdc71566ea48e5567df"),
       "test label" + Unhex("cd665cf6a8447dd6ff8b27555edb7465"), 148,
       "7b0c18e9ced410ed1804f2cfa34a336a1c14dffb4900bb5fd7942107e81c83cde9ca0faa60be9fe34f82b1233c9146a0e534cb400fed27"
       "00884f9dc236f80edd8bfa961144c9e8d792eca722a7b32fc3d416d473ebc2c5fd4abfdad05d9184259b5bf8cd4d90fa0d31e2dec479e4"
       "f1a26066f2eea9a69236a3e52655c9e9aee691c8f3a26854308d5eaa3be85e0990703d73e56f"},
  };
  for (const auto &c : cases) {
    std::string out(c.Size, '\0');
    // Size is part of the vector: both functions fill exactly the buffer they are given, so each
    // case also fixes how the output runs on past one digest length.
    const bool ok = c.Digest ? TLS12PRF(c.Digest, c.Secret.data(), c.Secret.size(), c.Seed.data(), c.Seed.size(),
                                        out.data(), out.size())
                             : TLS1PRF(c.Secret.data(), c.Secret.size(), c.Seed.data(), c.Seed.size(), out.data(),
                                       out.size());
    ASSERT_TRUE(ok);
    EXPECT_EQ(Hex(out), c.Out);
  }
}

// The hook is filled in by the constructor of a static object in tls_selftest.cpp. The second call
// therefore also proves that this object was linked in and constructed.
TEST(TlsSelfTest, PassesAndIsTheStartUpHook) {
  EXPECT_TRUE(DoTLSSelfTest());
  EXPECT_TRUE(SelfTestServices().TlsSelfTest());
}

TEST(TlsSelfTest, FailsOnAnyBrokenVector) {
  using TField = std::string TTLSSelfTestVectors::*;
  // HashStates is missing here because it is a vector and cannot be named by a pointer to a string
  // member; the second loop covers it.
  const TField fields[] = {&TTLSSelfTestVectors::HmacMD5,      &TTLSSelfTestVectors::HmacSHA1,
                           &TTLSSelfTestVectors::Prf,          &TTLSSelfTestVectors::MasterSecret,
                           &TTLSSelfTestVectors::KeyBlock,     &TTLSSelfTestVectors::ClientFinished,
                           &TTLSSelfTestVectors::RecordMac,    &TTLSSelfTestVectors::ReplayMD5,
                           &TTLSSelfTestVectors::ReplaySHA1,   &TTLSSelfTestVectors::ReplayFinished};
  for (TField f : fields) {
    // Fresh vectors on each pass leave one broken answer at a time, so a failure can only come
    // from the field under test.
    TTLSSelfTestVectors v = DefaultTLSSelfTestVectors();
    std::string &s = v.*f;
    // back() on an empty string is undefined, so the test must stop here instead of going on.
    ASSERT_FALSE(s.empty());
    // One flipped bit in the last byte keeps the length, so a comparison that looked at sizes or
    // leading bytes alone would be caught.
    s.back() = static_cast<char>(s.back() ^ 0x40);
    EXPECT_FALSE(RunTLSSelfTest(v));
  }
  for (std::size_t i = 0; i < DefaultTLSSelfTestVectors().HashStates.size(); ++i) {
    TTLSSelfTestVectors v = DefaultTLSSelfTestVectors();
    // The states alternate MD5 and SHA-1 for each message, so a failure reported as "hash state 3"
    // is the SHA-1 after the second message.
    v.HashStates[i][0] = static_cast<char>(v.HashStates[i][0] ^ 1);
    EXPECT_FALSE(RunTLSSelfTest(v)) << "hash state " << i;
  }
}

}  // namespace
