// AES-GCM against published vectors, ECDH key agreement, X.509 decoding and
// signature checks against keys and signatures made by the openssl tool.

#include <gtest/gtest.h>

#include "crypto/aead_ciphers.h"
#include "crypto/hashes.h"
#include "crypto/key_agreement.h"
#include "crypto/signature_checks.h"
#include "crypto/x509_certificates.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

// Takes two digits at a time, so "0aff" gives the bytes 0A and FF; an odd last digit is dropped.
std::string Unhex(const std::string &H) {
  std::string out;
  for (std::size_t i = 0; i + 1 < H.size(); i += 2) out.push_back(static_cast<char>(std::stoi(H.substr(i, 2), nullptr, 16)));
  return out;
}
// Only a view of the string's bytes: the string must outlive the pointer.
const std::uint8_t *U(const std::string &S) { return reinterpret_cast<const std::uint8_t *>(S.data()); }

TEST(AesGcm, PublishedVectorsAndTampering) {
  // The published GCM test cases 2 and 3 of McGrew and Viega (AES-128, no additional data).
  struct TCase {
    const char *Key, *Iv, *Plain, *Cipher, *Tag;
  } cases[] = {
      {"00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000",
       "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
      {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
       "ba637b391aafd255",
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac97"
       "3d58e091473f5985",
       "4d5c2af327cd64a62cf35abd2ba6fab4"},
  };
  for (const auto &c : cases) {
    TaAES128gcm g;
    const std::string key = Unhex(c.Key), iv = Unhex(c.Iv), plain = Unhex(c.Plain);
    ASSERT_TRUE(g.SetPrivateKey(key.data(), key.size()));
    std::string out(plain.size() + TaAESgcm::TagSize, '\0');
    ASSERT_TRUE(g.Seal(U(iv), nullptr, 0, plain.data(), plain.size(), reinterpret_cast<std::uint8_t *>(out.data())));
    // Seal puts the tag right behind the ciphertext, so both are compared in one go.
    EXPECT_EQ(out, Unhex(c.Cipher) + Unhex(c.Tag));
    std::string back(plain.size(), '\0');
    // The same object opens what it has just sealed, which shows that the two directions don't
    // disturb each other.
    ASSERT_TRUE(g.Open(U(iv), nullptr, 0, out.data(), out.size(), reinterpret_cast<std::uint8_t *>(back.data())));
    EXPECT_EQ(back, plain);
    // A changed byte of the ciphertext, the tag or the additional data fails.
    for (std::size_t at : {std::size_t{0}, out.size() - 1}) {
      std::string bad = out;
      // One flipped bit is enough. Index 0 hits the ciphertext and the last index hits the tag.
      bad[at] = static_cast<char>(bad[at] ^ 1);
      EXPECT_FALSE(g.Open(U(iv), nullptr, 0, bad.data(), bad.size(), reinterpret_cast<std::uint8_t *>(back.data())));
    }
    const char aad = 'x';
    // Ciphertext and tag are intact here, but the message was sealed without additional data, so a
    // single added byte must break the tag.
    EXPECT_FALSE(g.Open(U(iv), &aad, 1, out.data(), out.size(), reinterpret_cast<std::uint8_t *>(back.data())));
  }
  TaAES256gcm wrong;
  // The size must match exactly: 16 bytes are a key for the AES-128 class, not for this one.
  EXPECT_FALSE(wrong.SetPrivateKey("0123456789abcdef", 16));
}

TEST(KeyAgreement, BothSidesAgreeAndBadPointsAreRefused) {
  for (TKeyAgreementGroup g : {kagX25519, kagSecp256r1, kagSecp384r1}) {
    TKeyAgreement a(g), b(g);
    ASSERT_TRUE(a.GenerateKey());
    ASSERT_TRUE(b.GenerateKey());
    const auto pa = a.PublicValue(), pb = b.PublicValue();
    // An X25519 value is 32 bytes. The other two are uncompressed points, a marker byte and two
    // coordinates: 1 + 2 * 32 = 65 and 1 + 2 * 48 = 97.
    EXPECT_EQ(pa.size(), g == kagX25519 ? 32u : g == kagSecp256r1 ? 65u : 97u);
    TSecretBytes sa, sb;
    ASSERT_TRUE(a.DeriveShared(pb.data(), pb.size(), sa));
    ASSERT_TRUE(b.DeriveShared(pa.data(), pa.size(), sb));
    EXPECT_EQ(sa, sb);
    // A value one byte short must be refused before it is used as a point.
    EXPECT_FALSE(a.DeriveShared(pb.data(), pb.size() - 1, sa));
    // X25519 is left out because it takes 32-byte strings without a check that they lie on the
    // curve. For the other groups an x has at most two matching y values, so changing the last
    // byte of y leaves the curve.
    if (g != kagX25519) {
      std::vector<std::uint8_t> off = pb;
      off.back() = static_cast<std::uint8_t>(off.back() ^ 1);
      EXPECT_FALSE(a.DeriveShared(off.data(), off.size(), sa)) << "a point off the curve";
    }
  }
  // X25519 with a point of small order gives zero and is refused.
  TKeyAgreement x(kagX25519);
  ASSERT_TRUE(x.GenerateKey());
  const std::vector<std::uint8_t> zero(32, 0);
  TSecretBytes s;
  EXPECT_FALSE(x.DeriveShared(zero.data(), zero.size(), s));
}

TEST(SignatureChecks, AgainstOpensslSignatures) {
  if (!peer_tool::HaveTool("openssl")) {
    // Both macros return from the test body, so nothing below runs without the tool. On CI its
    // absence is a failure, so that the checks can't drop out unnoticed.
    if (std::getenv("CI")) FAIL() << "openssl is not installed (scripts/install-deps.sh)";
    GTEST_SKIP();
  }
  const TTempDir dir("sigs");
  const std::string data = "client random, server random and the parameters";
  test_files::WriteFile(dir / "data", data);
  // WrongScheme is one the same signature must fail under: the other padding for the RSA keys, and
  // an RSA scheme for the EC key. The PSS salt is made as long as the digest, as the TLS PSS
  // schemes require.
  struct TCase {
    const char *Name, *KeyArgs;
    std::uint16_t Scheme;
    std::vector<std::string> SignOpts;
    std::uint16_t WrongScheme;
  } cases[] = {
      {"rsa-pss", "rsa:2048", ssRsaPssRsaeSha256, {"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:digest"},
       ssRsaPkcs1Sha256},
      {"rsa-pkcs1", "rsa:2048", ssRsaPkcs1Sha384, {}, ssRsaPssRsaeSha384},
      {"ecdsa", "ec", ssEcdsaSecp256r1Sha256, {}, ssRsaPkcs1Sha256},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string key = dir / (std::string(c.Name) + ".key"), crt = dir / (std::string(c.Name) + ".der"),
                      sig = dir / (std::string(c.Name) + ".sig");
    // "-nodes" leaves the key unencrypted, so the signing step below needs no passphrase. DER is
    // the form the decoder is given.
    std::vector<std::string> req = {"openssl", "req", "-x509", "-newkey", c.KeyArgs, "-nodes", "-keyout", key,
                                    "-outform", "DER", "-out", crt, "-days", "1", "-subj", "/CN=signer/O=Pellam Test"};
    // Index 5 is just behind the "-newkey" argument, so the curve option follows the key type it
    // belongs to.
    if (std::string(c.KeyArgs) == "ec") req.insert(req.begin() + 5, {"-pkeyopt", "ec_paramgen_curve:P-256"});
    ASSERT_EQ(peer_tool::RunToolStatus(req), 0);
    // The digest has to fit the scheme: only the rsa-pkcs1 case signs with SHA-384.
    const char *digest = c.Scheme == ssRsaPkcs1Sha384 ? "-sha384" : "-sha256";
    std::vector<std::string> sign = {"openssl", "dgst", digest, "-sign", key, "-out", sig};
    // The options must come before the data file, which openssl dgst expects last.
    sign.insert(sign.end(), c.SignOpts.begin(), c.SignOpts.end());
    sign.push_back(dir / "data");
    ASSERT_EQ(peer_tool::RunToolStatus(sign), 0);
    const std::string der = test_files::ReadFile(crt), signature = test_files::ReadFile(sig);
    std::size_t pos = 0;
    auto cert = DecodeX509Certificate(der.data(), der.size(), pos);
    ASSERT_TRUE(cert);
    // The decoder moves the position past the certificate, here to the end of the file.
    EXPECT_EQ(pos, der.size());
    EXPECT_EQ(cert->subject, (std::vector<std::string>{"CN=signer", "O=Pellam Test"}));
    EXPECT_EQ(cert->CurveGroup(), std::string(c.KeyArgs) == "ec" ? 23 : 0);
    EXPECT_TRUE(VerifySignature(*cert, c.Scheme, data.data(), data.size(), signature.data(), signature.size()));
    const std::string other = data + ".";
    // Key, scheme and signature stay the same, so the added character alone must make the check
    // fail.
    EXPECT_FALSE(VerifySignature(*cert, c.Scheme, other.data(), other.size(), signature.data(), signature.size()));
    EXPECT_FALSE(VerifySignature(*cert, c.WrongScheme, data.data(), data.size(), signature.data(), signature.size()));
  }
  // Bytes that are no certificate leave the position alone.
  const std::string junk = "\x30\x03\x02\x01\x01";
  std::size_t pos = 0;
  EXPECT_FALSE(DecodeX509Certificate(junk.data(), junk.size(), pos));
  EXPECT_EQ(pos, 0u);
}

}  // namespace
