#pragma once
// Shared pieces of the engine's tests: small RSA keys made once per run, key
// rings written into a temporary folder, and a host of fakes with a clock.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/utf.h"
#include "security/openpgp/engine/pgp_engine.h"
#include "tests/support/temp_dir.h"

namespace pgp_test {

constexpr std::int64_t Now = 1700000000;  // the fake clock's time

struct TKeyPair {
  PGPpubkey_t Pub;
  PGPseckey_t Sec;  // unprotected
};

// A 1024-bit key, made once per run for each index.
inline const TKeyPair &Key(int Index) {
  static std::vector<std::unique_ptr<TKeyPair>> keys;
  while (static_cast<int>(keys.size()) <= Index) {
    auto k = std::make_unique<TKeyPair>();
    EXPECT_EQ(PgpMakeKeyRecords(1024, 0, static_cast<std::uint32_t>(Now - 86400 * 30), k->Pub, k->Sec), 0);
    keys.push_back(std::move(k));
  }
  return *keys[static_cast<std::size_t>(Index)];
}

inline void Digest(const std::string &PassPhrase, std::uint8_t D[16]) { PgpPassPhraseDigest(PassPhrase, D); }

// The packets of a key for a ring: key, trust, user ID, trust, self-signature, trust.
inline std::string PublicRingEntry(const TKeyPair &K, const std::string &UserId, std::uint16_t ValidDays = 0,
                                   std::uint32_t Created = 0) {
  PGPpubkey_t pub = K.Pub;
  if (ValidDays) pub.valid = ValidDays;
  if (Created) pub.created = Created;
  std::string out, p;
  EXPECT_EQ(PgpWritePubKey(pub, p), 0);
  out += p;
  PgpWriteTrust(0x87, p);
  out += p;
  EXPECT_EQ(PgpWriteUserId(UserId, p), 0);
  out += p;
  PgpWriteTrust(3, p);
  out += p;
  PGPsig_t sig;
  EXPECT_EQ(PgpCertifyKey(pub, &UserId, sig, static_cast<std::uint32_t>(Now - 86400), 0x10, K.Sec), 0);
  EXPECT_EQ(PgpWriteSignature(sig, p), 0);
  out += p;
  PgpWriteTrust(0x67, p);
  out += p;
  return out;
}

inline std::string SecretRingEntry(const TKeyPair &K, const std::string &UserId, const std::string &PassPhrase) {
  PGPseckey_t sec;
  if (PassPhrase.empty()) {
    sec = K.Sec;
  } else {
    std::uint8_t d[16];
    Digest(PassPhrase, d);
    EXPECT_EQ(PgpEncryptSecKey(K.Sec, d, sec), 0);
  }
  std::string out, p;
  EXPECT_EQ(PgpWriteSecKey(sec, p), 0);
  out += p;
  EXPECT_EQ(PgpWriteUserId(UserId, p), 0);
  out += p;
  PgpWriteTrust(3, p);
  out += p;
  return out;
}

inline void WriteFile(const std::string &Path, const std::string &Data) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f.write(Data.data(), static_cast<std::streamsize>(Data.size()));
}

inline std::string ReadFile(const std::string &Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A fresh engine over rings in a temporary folder, with fake dialogs that
// answer from PassPhrases (in turn; "" past the end is Cancel) and record
// what the engine showed.
class TEngineFixture : public ::testing::Test {
protected:
  TTempDir Dir{"pgp"};
  std::vector<std::string> PassPhrases;
  std::vector<TPgpPassPhraseRequest> Prompts, Infos;
  std::vector<std::string> Errors, Warnings;
  std::vector<std::vector<std::string>> LogRows;
  std::int64_t Clock = Now;

  void SetUp() override {
    PgpEngineShutdown();
    ResetSecuritySettings();
    PgpKeyringFiles() = {Utf8ToUtf16(Dir / "pubring.pgp"), Utf8ToUtf16(Dir / "secring.pgp"),
                         Utf8ToUtf16(Dir / "randseed.bin")};
    PgpHost() = TPgpEngineHost();
    PgpHost().Now = [this] { return Clock; };
    PgpHost().PassPhraseDialog = [this](const TPgpPassPhraseRequest &R, std::string &P) {
      if (!R.Input) {
        Infos.push_back(R);
        return true;
      }
      Prompts.push_back(R);
      if (Prompts.size() > PassPhrases.size() || PassPhrases[Prompts.size() - 1].empty()) return false;
      P = PassPhrases[Prompts.size() - 1];
      return true;
    };
    PgpHost().ErrorBox = [this](const std::string &T) { Errors.push_back(T); };
    PgpHost().WarningBox = [this](const std::string &T) { Warnings.push_back(T); };
    PgpHost().LogAdd = [this](int I, const std::string &S, const std::string &V, const std::string &C) {
      LogRows.push_back({std::to_string(I), S, V, C});
    };
  }
  void TearDown() override {
    PgpEngineShutdown();
    PgpHost() = TPgpEngineHost();
    ResetSecuritySettings();
    PgpKeyringFiles() = TPgpKeyringFiles();
  }
  void WriteRings(const std::string &Pub, const std::string &Sec) {
    WriteFile(PgpPubringPath(), Pub);
    WriteFile(PgpSecringPath(), Sec);
    PgpFreeKeyLists();
  }
};

}  // namespace pgp_test
