/*
 * Checks that private key infos and key bags survive encoding and parsing, and that damaged input
 * is refused. Most tests build an object, call Encode, feed the DER back through SetData or
 * T12pBag::Parse, and compare the fields and the count of consumed bytes. Two tests also hand the
 * DER to the openssl command line through a temporary file and search its asn1parse text, so a
 * mistake made alike in the encoder and the parser still shows. Where the tool is missing, that
 * part is skipped.
 */
#include "crypto/pkcs_objects.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The exit status is dropped: a command that cannot run gives an empty or short text, which the
// callers' searches then fail on.
std::string RunCommand(const std::string &Command) {
  std::string out;
  FILE *p = popen(Command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool HaveOpenssl() { return std::system("openssl version >/dev/null 2>&1") == 0; }

// The process id keeps test processes that run at the same time apart; within one process each
// file needs its own Name.
std::string TempPath(const std::string &Name) {
  return std::string(::testing::TempDir()) + "pkcs_" + std::to_string(::getpid()) + "_" + Name;
}

// The stream is closed on return, so the bytes are on file before a command opens it.
void WriteFile(const std::string &Path, const TSecretBytes &Data) {
  std::ofstream f(Path, std::ios::binary);
  f.write(reinterpret_cast<const char *>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

// A file that cannot be opened gives an empty vector, which the parser then refuses.
TSecretBytes ReadFile(const std::string &Path) {
  std::ifstream f(Path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return TSecretBytes(s.begin(), s.end());
}

T12PkeyBag IdentityBag(const std::string &Name) {
  T12PkeyBag bag;
  bag.PrivateKey.SetAlgorithm(oidRC2cbc);
  bag.PrivateKey.PrivateKeyData.assign(8, 0);
  bag.BagAttributes.push_back(std::make_unique<Ta_friendlyName>(kTagBMPString, Name));
  bag.BagAttributes.push_back(std::make_unique<Tna_commonName>(kTagPrintableString, Name));
  return bag;
}

}  // namespace

TEST(PrivateKeyInfo, RoundTripsEveryKnownAlgorithm) {
  for (TOidType type : {oidRC2cbc, oidAES128cbc, oidAES192cbc, oidAES256cbc}) {
    TPrivateKeyInfo key;
    key.SetAlgorithm(type);
    // The bytes run from 0xA0 to 0xAF, all different, so a lost or swapped byte would fail the
    // comparison below.
    for (int i = 0; i < 16; ++i) key.PrivateKeyData.push_back(static_cast<std::uint8_t>(0xA0 + i));
    TberBlock der;
    ASSERT_TRUE(key.Encode(der));
    TPrivateKeyInfo back;
    std::size_t used = 0;
    ASSERT_TRUE(back.SetData(der.Data.data(), der.Size(), used));
    EXPECT_EQ(used, der.Size());
    ASSERT_TRUE(back.KeyAlgorithm);
    EXPECT_EQ(back.KeyAlgorithm->oidType, type);
    EXPECT_EQ(back.PrivateKeyData, key.PrivateKeyData);
  }
}

// ParametersDer goes into the object as raw DER, so the encoder has to cope with whatever tag it
// starts with. Cases that encode must come back byte for byte.
TEST(PrivateKeyInfo, AlgorithmParametersOfEveryTagEncodeOrAreRefusedWithoutLeaks) {
  struct Case {
    std::vector<std::uint8_t> Der;
    bool Encodes;
  } cases[] = {
      {{0x05, 0x00}, true},              // NULL
      {{0x04, 0x02, 0xAA, 0xBB}, true},  // an octet string
      {{0x02, 0x01, 0x05}, true},        // an integer
      {{0x00, 0x00}, false},             // tag 0: end of contents, no value
      {{0x00, 0x01, 0x07}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Der));
    TPrivateKeyInfo key;
    key.SetAlgorithm(oidAES128cbc);
    // SetAlgorithm has to come first: KeyAlgorithm is null until then, and it leaves the
    // parameters absent.
    key.KeyAlgorithm->ParametersDer = c.Der;
    key.PrivateKeyData.assign(16, 3);
    TberBlock der;
    ASSERT_EQ(key.Encode(der), c.Encodes);
    if (!c.Encodes) continue;
    TPrivateKeyInfo back;
    std::size_t used = 0;
    ASSERT_TRUE(back.SetData(der.Data.data(), der.Size(), used));
    ASSERT_TRUE(back.KeyAlgorithm);
    EXPECT_EQ(back.KeyAlgorithm->ParametersDer, c.Der);
  }
}

TEST(PrivateKeyInfo, NoAlgorithmIsNotEncoded) {
  TPrivateKeyInfo key;
  key.PrivateKeyData.assign(16, 1);
  TberBlock der;
  EXPECT_FALSE(key.Encode(der));
}

TEST(PrivateKeyInfo, OpensslReadsOursAndWeReadOpenssls) {
  if (!HaveOpenssl()) GTEST_SKIP() << "openssl missing";
  TPrivateKeyInfo key;
  key.SetAlgorithm(oidAES128cbc);
  key.PrivateKeyData.assign(16, 0x01);
  TberBlock der;
  ASSERT_TRUE(key.Encode(der));
  std::string path = TempPath("aes.der");
  WriteFile(path, der.Data);
  std::string parsed = RunCommand("openssl asn1parse -inform DER -in " + path);
  // This integer is the version field, 0 for PKCS#8. The blanks in the searched texts follow the
  // column layout of asn1parse.
  EXPECT_NE(parsed.find("INTEGER           :00"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("aes-128-cbc"), std::string::npos) << parsed;
  // asn1parse dumps an octet string as hex when it holds unprintable bytes, as 0x01 is; the 16 key
  // bytes give 32 digits.
  EXPECT_NE(parsed.find("OCTET STRING      [HEX DUMP]:01010101010101010101010101010101"), std::string::npos) << parsed;

  // An RSA key that openssl writes as PKCS#8: an algorithm of no known type, its bytes kept.
  std::string rsa = TempPath("rsa.der");
  // The shell reports the status of the last command in the pipe. If genpkey fails, pkcs8 gets no
  // key and fails too, so this check covers both.
  ASSERT_EQ(std::system(("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 2>/dev/null | "
                         "openssl pkcs8 -topk8 -nocrypt -outform DER -out " +
                         rsa)
                            .c_str()),
            0);
  TSecretBytes bytes = ReadFile(rsa);
  TPrivateKeyInfo other;
  std::size_t used = 0;
  ASSERT_TRUE(other.SetData(bytes.data(), bytes.size(), used));
  EXPECT_EQ(used, bytes.size());
  ASSERT_TRUE(other.KeyAlgorithm);
  EXPECT_EQ(other.KeyAlgorithm->oidType, oidUnknown);
  EXPECT_EQ(other.KeyAlgorithm->Oid, "1.2.840.113549.1.1.1");
  EXPECT_EQ(other.KeyAlgorithm->ParametersDer, (std::vector<std::uint8_t>{0x05, 0x00}));
  // The modulus of a 1024-bit key alone takes 128 bytes, so a smaller result would mean that the
  // key bytes were cut.
  EXPECT_GT(other.PrivateKeySize(), 100u);
  std::remove(path.c_str());
  std::remove(rsa.c_str());
}

TEST(PrivateKeyInfo, DamagedInputIsRefused) {
  TPrivateKeyInfo key;
  key.SetAlgorithm(oidAES128cbc);
  key.PrivateKeyData.assign(16, 7);
  TberBlock der;
  ASSERT_TRUE(key.Encode(der));
  TPrivateKeyInfo back;
  // Starts at a value no case expects, so the zero checked below must have been written by the
  // failing call.
  std::size_t used = 99;
  // Cut short anywhere, a wrong outer tag, an empty buffer.
  for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(2), der.Size() / 2, der.Size() - 1}) {
    EXPECT_FALSE(back.SetData(der.Data.data(), n, used)) << n;
    EXPECT_EQ(used, 0u);
    EXPECT_FALSE(back.KeyAlgorithm);
  }
  TSecretBytes wrong = der.Data;
  // 0x31 is the tag of a SET where a SEQUENCE (0x30) belongs; the length and contents stay valid,
  // so only the tag can cause the refusal.
  wrong[0] = 0x31;
  EXPECT_FALSE(back.SetData(wrong.data(), wrong.size(), used));
  // Trailing bytes are not part of the key info.
  TSecretBytes longer = der.Data;
  longer.push_back(0);
  ASSERT_TRUE(back.SetData(longer.data(), longer.size(), used));
  EXPECT_EQ(used, der.Size());
}

TEST(KeyBag, EncodesAttributesInOrderAndParsesBack) {
  T12PkeyBag bag = IdentityBag("Jane Doe");
  TberBlock der;
  ASSERT_TRUE(bag.Encode(der));
  std::size_t used = 0;
  auto parsed = T12pBag::Parse(der.Data.data(), der.Size(), used);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(used, der.Size());
  EXPECT_TRUE(parsed->IsKeyBag());
  std::string value;
  int tag = 0;
  ASSERT_TRUE(parsed->GetFriendlyName(value, tag));
  EXPECT_EQ(value, "Jane Doe");
  EXPECT_EQ(tag, kTagBMPString);
  ASSERT_TRUE(parsed->GetCommonName(value, tag));
  EXPECT_EQ(value, "Jane Doe");
  EXPECT_EQ(tag, kTagPrintableString);
  TPrivateKeyInfo key;
  ASSERT_TRUE(parsed->GetPrivateKey(key));
  ASSERT_TRUE(key.KeyAlgorithm);
  EXPECT_EQ(key.KeyAlgorithm->oidType, oidRC2cbc);
  EXPECT_EQ(key.PrivateKeyData, TSecretBytes(8, 0));

  // The checks above have already run by now; only the comparison with the command line is
  // skipped.
  if (!HaveOpenssl()) GTEST_SKIP() << "openssl missing";
  std::string path = TempPath("bag.der");
  WriteFile(path, der.Data);
  std::string text = RunCommand("openssl asn1parse -inform DER -in " + path);
  std::remove(path.c_str());
  auto at = [&](const char *s) { return text.find(s); };
  // The presence checks must precede the order checks: find returns npos, the largest value, for a
  // missing text, and EXPECT_LT would accept that on its right side.
  ASSERT_NE(at(":keyBag"), std::string::npos) << text;
  ASSERT_NE(at("rc2-cbc"), std::string::npos) << text;
  ASSERT_NE(at("friendlyName"), std::string::npos) << text;
  ASSERT_NE(at("commonName"), std::string::npos) << text;
  EXPECT_LT(at("rc2-cbc"), at("friendlyName"));
  // Shows that the attributes are not sorted as DER sorts a SET OF. Here friendlyName takes 31
  // content bytes (30 1F) and commonName 17 (30 11), so sorting would put commonName first.
  EXPECT_LT(at("friendlyName"), at("commonName"));
  EXPECT_NE(at("BMPSTRING"), std::string::npos) << text;
  EXPECT_NE(at("PRINTABLESTRING   :Jane Doe"), std::string::npos) << text;
}

TEST(KeyBag, NonAsciiFriendlyNameSurvivesAsBmpString) {
  T12PkeyBag bag;
  bag.PrivateKey.SetAlgorithm(oidAES128cbc);
  bag.PrivateKey.PrivateKeyData.assign(16, 3);
  // The name is UTF-8: C3 BC is U+00FC and E2 82 AC is U+20AC. Its 8 characters take 11 bytes here
  // and 16 as a BMPString, and GetFriendlyName has to turn them back into the same 11.
  bag.BagAttributes.push_back(std::make_unique<Ta_friendlyName>(kTagBMPString, "J\xC3\xBCrgen \xE2\x82\xAC"));
  TberBlock der;
  ASSERT_TRUE(bag.Encode(der));
  std::size_t used = 0;
  auto parsed = T12pBag::Parse(der.Data.data(), der.Size(), used);
  ASSERT_TRUE(parsed);
  std::string value;
  int tag = 0;
  ASSERT_TRUE(parsed->GetFriendlyName(value, tag));
  EXPECT_EQ(value, "J\xC3\xBCrgen \xE2\x82\xAC");
  EXPECT_FALSE(parsed->GetCommonName(value, tag));
  // tag still held the friendly name's tag before the failed lookup, so 0 shows that a miss resets
  // it.
  EXPECT_EQ(tag, 0);
}

TEST(KeyBag, TrailingBytesAndDamageAreSeen) {
  T12PkeyBag bag = IdentityBag("x");
  TberBlock der;
  ASSERT_TRUE(bag.Encode(der));
  TSecretBytes longer = der.Data;
  longer.insert(longer.end(), {0x00, 0x00, 0x30});
  std::size_t used = 0;
  auto parsed = T12pBag::Parse(longer.data(), longer.size(), used);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(used, der.Size());  // the caller sees that bytes are left over
  for (std::size_t n : {std::size_t(0), std::size_t(3), der.Size() - 1})
    EXPECT_FALSE(T12pBag::Parse(der.Data.data(), n, used)) << n;
  // A well-formed OCTET STRING of three bytes: it is refused for its type, not for a wrong length.
  const std::uint8_t junk[] = {0x04, 0x03, 1, 2, 3};
  EXPECT_FALSE(T12pBag::Parse(junk, sizeof junk, used));
  // An attribute whose string type is not a string.
  T12PkeyBag odd = IdentityBag("y");
  // The two attributes before it are valid, so one bad attribute is enough to make the whole bag
  // fail.
  odd.BagAttributes.push_back(std::make_unique<Tna_commonName>(2 /* INTEGER */, "1"));
  EXPECT_FALSE(odd.Encode(der));
}
