// Known-answer vectors of the ciphers and hashes the store and the protocols
// use: RFC 2268 (RC2), SP 800-38A (AES-CBC), RFC 2202 (HMAC-MD5, HMAC-SHA-1)
// and the FIPS 180 "abc" digests, in one table.

#include <gtest/gtest.h>

#include "crypto/block_ciphers.h"
#include "crypto/hashes.h"

namespace {

// Decodes two digits at a time, so "88" becomes the single byte 0x88 and an empty string gives an
// empty result. The bound i + 1 < size drops a lone last digit, and std::stoi throws when it finds
// no hex digit in a pair.
std::string Unhex(const std::string &Hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < Hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(Hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The result is lower case, so the Expected texts must be lower case too: the test compares
// strings, not bytes.
std::string Hex(const std::string &S) { return BytesToHexLower(S.data(), S.size()); }

enum TKind { kRC2, kAES, kHMAC, kDigest };

// Rows fill this by position, so the order of the fields is part of the table's format. Name must
// point to a string even where it has no meaning, because the test appends it to the trace text;
// the cipher rows pass "". Bits is 0 in rows that are not RC2.
struct TVector {
  TKind Kind;
  const char *Name;  // digest name for kHMAC / kDigest
  unsigned Bits;     // RC2 effective key bits
  std::string Key, IV, Input, Expected;  // Input and Key in hex, except as noted
};

// Count is in bytes, not digits: Rep("0b", 16) gives 32 digits, which Unhex turns into a 16-byte
// key.
std::string Rep(const char *Byte, int Count) {
  std::string s;
  for (int i = 0; i < Count; ++i) s += Byte;
  return s;
}

// Lets a row state its message as readable text: "abc" becomes "616263" here, and Unhex in the
// test turns it back into the same three bytes.
std::string AsHex(const std::string &Text) { return Hex(Text); }

// 128 digits are 64 bytes, four AES blocks. The three AES rows share this text and the IV, so they
// differ only in key length (16, 24 and 32 bytes) and result.
const std::string kAesPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const std::string kAesIV = "000102030405060708090a0b0c0d0e0f";

// The RC2 rows vary key length and effective bits independently: the same 16-byte key gives one
// result at 64 bits and another at 128, so an engine that derived the bits from the key length
// would fail. The 80-byte HMAC keys exceed the 64-byte block of MD5 and SHA-1, which takes the
// path where the key is hashed first.
std::vector<TVector> Vectors() {
  return {
      // RFC 2268, section 5: single blocks (CBC with a zero IV is ECB).
      {kRC2, "", 63, "0000000000000000", "0000000000000000", "0000000000000000", "ebb773f993278eff"},
      {kRC2, "", 64, "ffffffffffffffff", "0000000000000000", "ffffffffffffffff", "278b27e42e2f0d49"},
      {kRC2, "", 64, "3000000000000000", "0000000000000000", "1000000000000001", "30649edf9be7d2c2"},
      {kRC2, "", 64, "88", "0000000000000000", "0000000000000000", "61a8a244adacccf0"},
      {kRC2, "", 64, "88bca90e90875a", "0000000000000000", "0000000000000000", "6ccf4308974c267f"},
      {kRC2, "", 64, "88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "0000000000000000", "1a807d272bbe5db1"},
      {kRC2, "", 128, "88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "0000000000000000", "2269552ab0f85ca6"},
      {kRC2, "", 129, "88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", "0000000000000000",
       "0000000000000000", "5b78d3a43dfff1f1"},
      // SP 800-38A F.2.1, F.2.3, F.2.5: CBC over four blocks.
      {kAES, "", 0, "2b7e151628aed2a6abf7158809cf4f3c", kAesIV, kAesPlain,
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {kAES, "", 0, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", kAesIV, kAesPlain,
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
       "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
      {kAES, "", 0, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", kAesIV, kAesPlain,
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
      // RFC 2202: test cases 1, 2, 3 and 6 of HMAC-MD5 and HMAC-SHA-1.
      {kHMAC, "MD5", 0, Rep("0b", 16), "", AsHex("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
      {kHMAC, "MD5", 0, AsHex("Jefe"), "", AsHex("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738"},
      {kHMAC, "MD5", 0, Rep("aa", 16), "", Rep("dd", 50), "56be34521d144c88dbb8c733f0e8b3f6"},
      {kHMAC, "MD5", 0, Rep("aa", 80), "", AsHex("Test Using Larger Than Block-Size Key - Hash Key First"),
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {kHMAC, "SHA1", 0, Rep("0b", 20), "", AsHex("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {kHMAC, "SHA1", 0, AsHex("Jefe"), "", AsHex("what do ya want for nothing?"),
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {kHMAC, "SHA1", 0, Rep("aa", 20), "", Rep("dd", 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {kHMAC, "SHA1", 0, Rep("aa", 80), "", AsHex("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      // FIPS 180 and RFC 1321/1320 digests of "abc".
      {kDigest, "MD4", 0, "", "", AsHex("abc"), "a448017aaf21d8525fc10ae87aa6729d"},
      {kDigest, "MD5", 0, "", "", AsHex("abc"), "900150983cd24fb0d6963f7d28e17f72"},
      {kDigest, "SHA1", 0, "", "", AsHex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {kDigest, "SHA2-224", 0, "", "", AsHex("abc"), "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {kDigest, "SHA2-256", 0, "", "", AsHex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {kDigest, "SHA2-384", 0, "", "", AsHex("abc"),
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {kDigest, "SHA2-512", 0, "", "", AsHex("abc"),
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
  };
}

}  // namespace

// Runs each row through more than one interface where there is one, against the same expected
// text. A failed EXPECT lets the remaining rows run, while a failed ASSERT leaves the test at
// once, so later rows are then not checked.
TEST(CryptoKnownAnswers, EveryVectorPasses) {
  int n = 0;
  for (const TVector &v : Vectors()) {
    // The index counts from 0 in table order. The key is included because Name is empty for the
    // cipher rows.
    SCOPED_TRACE("vector " + std::to_string(n++) + " " + v.Name + " " + v.Key);
    const std::string key = Unhex(v.Key), iv = Unhex(v.IV), in = Unhex(v.Input);
    switch (v.Kind) {
      case kRC2:
      case kAES: {
        // The CBC engine of the store cryptors, both ways.
        TCbcEngine engine;
        // Only RC2 takes the effective bits; for AES the key length alone selects the variant.
        ASSERT_TRUE(v.Kind == kRC2 ? engine.SetRC2Key(key.data(), key.size(), v.Bits)
                                   : engine.SetAESKey(key.data(), key.size()));
        std::string out(in.size(), '\0'), back(in.size(), '\0');
        ASSERT_TRUE(engine.Encrypt(in.data(), out.data(), iv.data(), in.size()));
        EXPECT_EQ(Hex(out), v.Expected);
        // The same IV goes in again and the same engine is reused, so this also shows that the
        // encryption left nothing behind that disturbs a later call.
        ASSERT_TRUE(engine.Decrypt(out.data(), back.data(), iv.data(), out.size()));
        EXPECT_EQ(back, in);
        // The algorithm objects, where they take this key.
        std::unique_ptr<TsmBlockCipher> obj;
        // A 24-byte AES key matches no branch and leaves obj null, so the AES-192 row is checked
        // through the engine alone.
        if (v.Kind == kRC2) {
          auto rc2 = std::make_unique<TaRC2cbc>();
          // The bits have to be set before the move, which leaves rc2 null.
          rc2->SetEffectiveBits(v.Bits);
          obj = std::move(rc2);
        } else if (key.size() == 16) {
          obj = std::make_unique<TaAES128cbc>();
        } else if (key.size() == 32) {
          obj = std::make_unique<TaAES256cbc>();
        }
        if (obj) {
          std::vector<std::uint8_t> res;
          std::size_t size = 0;
          // Mode, key and IV are all in place before Apply, which fills res with the ciphertext.
          ASSERT_TRUE(obj->SetMode(amEncrypt));
          ASSERT_TRUE(obj->SetPrivateKey(key.data(), key.size()));
          ASSERT_TRUE(obj->SetIVEx(iv.data(), iv.size()));
          ASSERT_TRUE(obj->Apply(in.data(), in.size(), res, size));
          EXPECT_EQ(Hex(std::string(res.begin(), res.end())), v.Expected);
        }
        break;
      }
      case kHMAC: {
        EXPECT_EQ(Hex(HmacOf(v.Name, key.data(), key.size(), in.data(), in.size())), v.Expected);
        std::unique_ptr<THashPrimitive> h;
        // Any name other than "MD5" selects SHA-1 here, so an HMAC row for a third digest needs
        // its own branch.
        if (std::string(v.Name) == "MD5") h = std::make_unique<TaMD5>();
        else h = std::make_unique<TaSHA1>();
        std::vector<std::uint8_t> out;
        std::size_t size = 0;
        ASSERT_TRUE(h->HMACInitEx(key.data(), key.size()));
        // In two pieces: the MAC runs across updates.
        ASSERT_TRUE(h->HMACUpdateEx(in.data(), in.size() / 2));
        // The second piece takes the remainder, so an odd length loses no byte: 50 bytes split
        // into 25 and 25, 7 would split into 3 and 4.
        ASSERT_TRUE(h->HMACUpdateEx(in.data() + in.size() / 2, in.size() - in.size() / 2));
        ASSERT_TRUE(h->HMACFinal(out, size));
        EXPECT_EQ(Hex(std::string(out.begin(), out.end())), v.Expected);
        break;
      }
      case kDigest:
        EXPECT_EQ(Hex(DigestOf(v.Name, in.data(), in.size())), v.Expected);
        break;
    }
  }
}
