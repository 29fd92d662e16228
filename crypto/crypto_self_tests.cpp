/*
 * Checks the ciphers and hashes against fixed inputs with known outputs, and turns result codes
 * into messages. The vectors are written in hex: DigestIs compares a digest with one, and
 * CipherVector runs a cipher in both directions. A static object enters the test functions in the
 * SelfTestServices record during static initialisation, so a caller can reach them through that
 * record alone.
 */
#include "crypto/crypto_self_tests.h"

#include <cstring>
#include <vector>

#include "crypto/block_ciphers.h"
#include "crypto/hashes.h"
#include "foundation/neighbour_services.h"

namespace {

// Two digits make one byte: "4b" gives 4 << 4 | 11, which is 0x4b. OR-ing 0x20 folds capital
// letters to small ones. The input must consist of hex digits; an odd last digit is dropped.
std::string Unhex(const char *Hex) {
  std::string out;
  auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; Hex[i] && Hex[i + 1]; i += 2) out.push_back(static_cast<char>(nib(Hex[i]) << 4 | nib(Hex[i + 1])));
  return out;
}

bool DigestIs(const char *Name, const std::string &Data, const char *Expected) {
  // DigestOf answers an empty string when the digest cannot be fetched or computed, and that
  // counts as a failed test.
  const std::string d = DigestOf(Name, Data.data(), Data.size());
  return !d.empty() && d == Unhex(Expected);
}

// Encrypts and decrypts one vector with a cipher object.
bool CipherVector(TsmBlockCipher &&C, const char *Key, const char *IV, const char *Plain, const char *Cipher) {
  const std::string k = Unhex(Key), iv = Unhex(IV), p = Unhex(Plain), c = Unhex(Cipher);
  std::vector<std::uint8_t> out;
  std::size_t size = 0;
  // The mode is set first, then the key, then the IV; an empty IV skips SetIVEx. The output must
  // equal the expected bytes in length too, so an added padding block would fail the vector.
  if (!C.SetMode(amEncrypt) || !C.SetPrivateKey(k.data(), k.size()) || (!iv.empty() && !C.SetIVEx(iv.data(), iv.size())) ||
      !C.Apply(p.data(), p.size(), out, size) || std::string(out.begin(), out.end()) != c)
    return false;
  // No key is set here, so this pass also tests that the key given for encryption still serves
  // after the change of mode. The IV is set afresh, because decryption has to start from the same
  // one.
  if (!C.SetMode(amDecrypt) || (!iv.empty() && !C.SetIVEx(iv.data(), iv.size())) ||
      !C.Apply(c.data(), c.size(), out, size))
    return false;
  return std::string(out.begin(), out.end()) == p;
}

struct TSelfTestHook {
  TSelfTestHook() {
    auto &t = SelfTestServices();
    t.Sha224SelfTest = Sha224SelfTest;
    t.Sha256SelfTest = Sha256SelfTest;
    t.Sha384SelfTest = Sha384SelfTest;
    t.Sha512SelfTest = Sha512SelfTest;
    t.RunCryptoSelfTests = RunCryptoSelfTests;
  }
};
// Its construction does the registration. Nothing else refers to it, so the services are filled in
// only in a program that links this object file.
TSelfTestHook gSelfTestHook;

}  // namespace

// The SHA-2 tests are not part of RunCryptoSelfTests; a caller has to run each of them itself.
bool Sha224SelfTest() { return DigestIs("SHA2-224", "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"); }
bool Sha256SelfTest() {
  return DigestIs("SHA2-256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
bool Sha384SelfTest() {
  return DigestIs("SHA2-384", "abc",
                  "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
}
bool Sha512SelfTest() {
  return DigestIs("SHA2-512", "abc",
                  "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

bool RunCryptoSelfTests() {
  bool ok = DigestIs("MD5", "abc", "900150983cd24fb0d6963f7d28e17f72") &&
            DigestIs("SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Every further check is guarded by ok, so after a failure the remaining ciphers are not run and
  // the result stays false.
  ok = ok && HMACMD5Hex("Jefe", "what do ya want for nothing?") == "750c783e6ab0b503eaa86e310a5db738";
  const std::string sha1 = HmacOf("SHA1", "Jefe", 4, "what do ya want for nothing?", 28);
  ok = ok && sha1 == Unhex("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  ok = ok && CipherVector(TaAES128cbc(), "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
                          "6bc1bee22e409f96e93d7e117393172a", "7649abac8119b246cee98e9b12e9197d");
  ok = ok && CipherVector(TaAES256cbc(), "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
                          "000102030405060708090a0b0c0d0e0f", "6bc1bee22e409f96e93d7e117393172a",
                          "f58c4c04d6e5f1ba779eabfb5f7bfbd6");
  // RFC 2268: a 16-byte key with 128 effective bits, one block under a zero IV.
  ok = ok && CipherVector(TaRC2cbc(), "88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "0000000000000000",
                          "2269552ab0f85ca6");
  // Nine bytes in and nine out: a stream cipher needs no whole blocks.
  ok = ok && CipherVector(TaRC4(), "4b6579", "", "506c61696e74657874", "bbf316e8d940af0ad3");
  // Triple DES with three equal keys is single DES: FIPS 81's "Now is the time for all ".
  ok = ok && CipherVector(TaDesEde3Cbc(), "0123456789abcdef0123456789abcdef0123456789abcdef", "0000000000000000",
                          "4e6f772069732074", "3fa40e8a984d4815");
  return ok;
}

// A new result code needs its own case here, or its message is the default one.
std::u16string SecurityResultText(int Code) {
  switch (Code) {
    case srOK: return u"OK";
    case srWrongMasterPassword: return u"Wrong master password";
    case srNoTokenInserted: return u"No token inserted";
    case srInvalidKeyMaterial: return u"Invalid key material";
    case srBadPkcs7Data: return u"Cannot parse PKCS#7 data";
    case srStreamReadError: return u"Stream read error";
    case srStreamWriteError: return u"Stream write error";
    case srUnsupportedAlgorithm: return u"Unsupported algorithm";
    case srInvalidAlgorithmParameter: return u"Invalid algorithm parameter";
    case srInternalError: return u"Internal error";
    case srCannotEncryptToKey: return u"Cannot encrypt to this key";
    case srKeyTooSmall: return u"Key too small";
    default: return u"???";
  }
}
