// Behaviour of the hash, cipher, random and RSA objects beyond their vectors;
// RSA against openssl pkeyutl.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "crypto/block_ciphers.h"
#include "crypto/crypto_providers.h"
#include "crypto/crypto_self_tests.h"
#include "crypto/hashes.h"
#include "crypto/public_keys.h"
#include "crypto/random_gen.h"
#include "foundation/files_paths.h"
#include "foundation/neighbour_services.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"

namespace {

// Takes the whole vector, so a check on an output buffer also catches surplus bytes left in it.
std::string Hex(const std::vector<std::uint8_t> &V) { return BytesToHexLower(V.data(), V.size()); }

int RunProgram(const std::vector<std::string> &Args) { return peer_tool::RunToolStatus(Args); }

// A file that cannot be opened reads as an empty string, so a caller sees a missing file as a
// failed comparison and not as an error. Binary mode keeps the bytes unchanged.
std::string ReadFile(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// MD4, RC2, RC4 and single DES live in OpenSSL's legacy provider, so a failure here explains
// failures of those algorithms in the other tests.
TEST(CryptoPrimitives, LegacyProviderIsLoaded) { EXPECT_TRUE(LoadCryptoProviders()); }

// Peeking must give the digest so far without closing the hash, and loading must bring back the
// state saved after "ab". The order matters: the context is stored before "c" is added, so a load
// that did nothing would leave "abc" and the last digest would be that of "abcc".
TEST(CryptoPrimitives, HashPeekAndStoredContextKeepTheRunningState) {
  TaSHA256 h;
  EXPECT_TRUE(h.SetMode(amHash));
  EXPECT_FALSE(h.SetMode(amEncrypt));
  EXPECT_EQ(h.HashSize(), 32);
  ASSERT_TRUE(h.HashInit());
  ASSERT_TRUE(h.HashUpdate("ab", 2));
  ASSERT_TRUE(h.HashStoreContext());
  std::vector<std::uint8_t> d;
  std::size_t size = 0;
  ASSERT_TRUE(h.HashPeekFinal(d, size));
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(Hex(d), "fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603");  // "ab"
  ASSERT_TRUE(h.HashUpdate("c", 1));
  ASSERT_TRUE(h.HashPeekFinal(d, size));
  EXPECT_EQ(Hex(d), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");  // "abc"
  ASSERT_TRUE(h.HashLoadContext());  // back to "ab"
  ASSERT_TRUE(h.HashUpdate("c", 1));
  ASSERT_TRUE(h.HashFinal(d, size));
  EXPECT_EQ(Hex(d), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The one-shot, buffer and incremental forms must agree. The context gets "abc" as one byte and
// then two, and must reach the digest that MD5Buffer gives for all three at once.
TEST(CryptoPrimitives, Md5Helpers) {
  EXPECT_EQ(MD5HexStr(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(MD5RawStr("abc").size(), 16u);
  EXPECT_EQ(MD5DigestToHex(MD5Buffer("abc", 3)), "900150983cd24fb0d6963f7d28e17f72");
  TMD5Context ctx;
  ctx.MD5Update("a", 1);
  ctx.MD5Update("bc", 2);
  EXPECT_EQ(MD5DigestToHex(ctx.MD5Final()), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(HMACMD5Hex("Jefe", "what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738");
  EXPECT_EQ(MD5DigestToHex(HMACMD5Buf("Jefe", "what do ya want for nothing?")), "750c783e6ab0b503eaa86e310a5db738");
}

// The result of CBC depends on the previous ciphertext block, so splitting a message gives the
// same output only if the object carries that block from one call to the next.
TEST(CryptoPrimitives, CipherObjectsChainAcrossCallsAndCheckLengths) {
  const std::string key = "0123456789abcdef", iv(16, '\x42');
  std::string data(64, 'x');
  TaAES128cbc whole, parts;
  for (auto *c : {&whole, &parts}) {
    ASSERT_TRUE(c->SetMode(amEncrypt));
    ASSERT_TRUE(c->SetPrivateKey(key.data(), key.size()));
    ASSERT_TRUE(c->SetIVEx(iv.data(), iv.size()));
  }
  std::string a = data, b = data;
  // Transform counts blocks, not bytes: 4 blocks are the 64 bytes of data. The other object does 1
  // block and then 3 from offset 16, and must give the same text.
  ASSERT_TRUE(whole.Transform(a.data(), 4));
  ASSERT_TRUE(parts.Transform(b.data(), 1));
  ASSERT_TRUE(parts.Transform(b.data() + 16, 3));
  EXPECT_EQ(a, b);
  std::vector<std::uint8_t> out;
  std::size_t size = 0;
  EXPECT_FALSE(whole.Apply(data.data(), 15, out, size));  // not whole blocks
  EXPECT_FALSE(whole.SetIVEx(iv.data(), 8));
  EXPECT_EQ(whole.BlockSizeBytes(), 16);
  EXPECT_EQ(whole.KeySizeBytes(), 16);
  EXPECT_FALSE(whole.IsStream());

  TaRC4 rc4;
  EXPECT_TRUE(rc4.IsStream());
  ASSERT_TRUE(rc4.SetMode(amEncrypt));
  ASSERT_TRUE(rc4.SetPrivateKey("Key", 3));
  ASSERT_TRUE(rc4.Apply("Plain", 5, out, size));
  ASSERT_TRUE(rc4.Apply("text", 4, out, size));  // the key stream runs on
  // Only the four bytes of the second call are expected, so Apply replaces the contents of out and
  // does not append. They are the tail of the nine-byte ciphertext of "Plaintext"; a key stream
  // restarted for "text" would give other bytes.
  EXPECT_EQ(Hex(out), "40af0ad3");
}

// DesEcbBuffer works in place and its last argument chooses encryption (true) or decryption
// (false), so the second call must restore the starting bytes. A length of 7 is no whole 8-byte
// block and is refused.
TEST(CryptoPrimitives, DesHelpers) {
  std::uint8_t key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  std::uint8_t buf[8] = {0x4e, 0x6f, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74};
  ASSERT_TRUE(DesEcbBuffer(buf, 8, key, true));
  EXPECT_EQ(BytesToHexLower(buf, 8), "3fa40e8a984d4815");
  ASSERT_TRUE(DesEcbBuffer(buf, 8, key, false));
  EXPECT_EQ(BytesToHexLower(buf, 8), "4e6f772069732074");
  EXPECT_FALSE(DesEcbBuffer(buf, 7, key, true));
  std::uint8_t k[8] = {0x00, 0x01, 0x02, 0x03, 0xfe, 0xff, 0x10, 0x11};
  DesSetOddParity(k);
  // The lowest bit of each byte is set so that the count of one bits is odd: 0x00 becomes 0x01,
  // 0x03 (two ones) becomes 0x02 and 0xff (eight) becomes 0xfe, while 0x02 and 0xfe are odd
  // already and stay.
  EXPECT_EQ(BytesToHexLower(k, 8), "01010202fefe1010");
}

TEST(CryptoPrimitives, SelfTestsPassAndAreHookedIn) {
  EXPECT_TRUE(RunCryptoSelfTests());
  EXPECT_TRUE(Sha224SelfTest() && Sha256SelfTest() && Sha384SelfTest() && Sha512SelfTest());
  // The same tests must also be reachable through the service table, which lets callers run them
  // without naming the crypto code.
  EXPECT_TRUE(SelfTestServices().RunCryptoSelfTests());
  EXPECT_EQ(SecurityResultText(srStreamReadError), u"Stream read error");
  // A code without a text of its own gives a placeholder, not an empty string.
  EXPECT_EQ(SecurityResultText(999), u"???");
}

// A seed file goes through its whole life here: absent, written, read in full, read in part,
// rewritten. The steps build on each other, since the load calls after the first need the file
// that WriteFileW made.
TEST(CryptoPrimitives, SeedFilesAreReadAndWrittenPrivately) {
  const std::u16string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::u16string seed = AppendPathW(dir, u"ikey.rnd");
  TMD5Random gen;
  EXPECT_TRUE(gen.SeedSupported());
  EXPECT_EQ(gen.LoadFileW(seed, -1), -1);  // no file yet
  EXPECT_EQ(gen.WriteFileW(seed), static_cast<std::int64_t>(TMD5Random::SeedFileSize));
  struct stat st {};
  ASSERT_EQ(stat(Utf16ToUtf8(seed).c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type, which st_mode also holds. Only the
  // owner may read or write the seed.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string first = ReadFile(Utf16ToUtf8(seed));
  // A limit of -1 reads the whole file; a limit of 10 stops after 10 bytes, and the return value
  // is the count read.
  EXPECT_EQ(gen.LoadFileW(seed, -1), static_cast<std::int64_t>(first.size()));
  EXPECT_EQ(gen.LoadFileW(seed, 10), 10);
  gen.WriteFileW(seed);
  // Each write must store new generator output, as a repeated seed would give later runs the same
  // starting material.
  EXPECT_NE(ReadFile(Utf16ToUtf8(seed)), first);
  std::uint8_t a[32] = {}, b[32] = {};
  ASSERT_TRUE(gen.RandBytes(a, sizeof a));
  ASSERT_TRUE(gen.RandBytes(b, sizeof b));
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  InitCipherStreamRandom(seed);
  InitCipherStreamRandom(seed);  // once only
  ASSERT_TRUE(CipherStreamRandBytes(a, sizeof a));
  // Drawing must still work after the stream generator has been shut down, so the order is init,
  // draw, finalize, draw.
  FinalizeCiphStrm();
  ASSERT_TRUE(CipherStreamRandBytes(b, sizeof b));  // falls back to the system generator
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  std::filesystem::remove_all(Utf16ToUtf8(dir));
}

// One engine used for many calls under changing IVs, lengths and directions,
// in place and not, with the IV in the output buffer or not, gives what a
// fresh engine gives for each call alone.
TEST(CryptoPrimitives, CbcEngineCallsUnderChangingIVsMatchFreshEngines) {
  // The fixed seed makes each run use the same sequence of calls, so the call number in a
  // failure's trace leads back to the same case.
  std::mt19937 rng(5);
  for (bool aes : {true, false}) {
    SCOPED_TRACE(aes ? "AES-128" : "RC2");
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Both engines must get their key through this one function; a difference in the key or the
    // effective bits would make every comparison fail.
    auto setKey = [&](TCbcEngine &E) { return aes ? E.SetAESKey(key, 16) : E.SetRC2Key(key, 16, 128); };
    TCbcEngine shared;
    ASSERT_TRUE(setKey(shared));
    // The block size comes from the engine, since it is 16 bytes for AES but 8 for RC2, and the IV
    // and input lengths follow from it.
    const std::size_t B = static_cast<std::size_t>(shared.BlockSize());
    for (int call = 0; call < 300; ++call) {
      SCOPED_TRACE(call);
      // The IV is placed in the output buffer only when the call is not in place: in place, that
      // buffer holds the input and the IV would overwrite its first block.
      const bool encrypt = rng() % 2 == 0, inPlace = rng() % 3 == 0, ivInOut = !inPlace && rng() % 3 == 0;
      // Lengths run from 1 to 40 whole blocks, so up to 640 bytes for AES and 320 for RC2.
      std::vector<std::uint8_t> iv(B), in(B * (1 + rng() % 40));
      for (auto &b : iv) b = static_cast<std::uint8_t>(rng());
      for (auto &b : in) b = static_cast<std::uint8_t>(rng());
      TCbcEngine fresh;
      ASSERT_TRUE(setKey(fresh));
      // The shared engine works on the copy in got, so an in-place call cannot alter the input
      // from which the fresh engine computes want.
      std::vector<std::uint8_t> want(in.size()), got = in;
      ASSERT_TRUE(encrypt ? fresh.Encrypt(in.data(), want.data(), iv.data(), in.size())
                          : fresh.Decrypt(in.data(), want.data(), iv.data(), in.size()));
      std::vector<std::uint8_t> out(in.size());
      std::uint8_t *to = inPlace ? got.data() : out.data();
      // With ivec pointing at the start of the output, the engine has to take in the IV before it
      // writes the first block there.
      if (ivInOut) std::memcpy(to, iv.data(), B);
      const std::uint8_t *ivec = ivInOut ? to : iv.data();
      ASSERT_TRUE(encrypt ? shared.Encrypt(got.data(), to, ivec, in.size())
                          : shared.Decrypt(got.data(), to, ivec, in.size()));
      ASSERT_EQ(std::vector<std::uint8_t>(to, to + in.size()), want);
    }
    // A refused call (a length that is no multiple of the block) changes nothing after it.
    std::vector<std::uint8_t> iv(B, 7), in(B * 3, 9), a(in.size()), b(in.size());
    // One byte over a block, 17 for AES or 9 for RC2. The valid call that follows must match a
    // fresh engine, which shows that the refusal left no partial state.
    EXPECT_FALSE(shared.Encrypt(in.data(), a.data(), iv.data(), B + 1));
    TCbcEngine fresh;
    ASSERT_TRUE(setKey(fresh));
    ASSERT_TRUE(shared.Encrypt(in.data(), a.data(), iv.data(), in.size()));
    ASSERT_TRUE(fresh.Encrypt(in.data(), b.data(), iv.data(), in.size()));
    EXPECT_EQ(a, b);
  }
}

// The cipher streams' IVs come from a buffer of generator output: no two
// requests may get the same bytes, whichever threads ask.
TEST(CryptoPrimitives, CipherStreamRandomHandsOutEachByteOnceAcrossThreads) {
  // The outer vector gets its full size before the threads start and each thread appends only to
  // its own element, so the lists need no lock.
  constexpr int kThreads = 8, kDraws = 3000;
  std::vector<std::vector<std::string>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kDraws; ++i) {
        // Sizes that do not divide the buffer, so that draws straddle refills.
        std::string b(i % 3 == 0 ? 13 : 16, '\0');
        // A failed draw just ends the thread; its list stays short, and the length check after the
        // join reports it.
        if (!CipherStreamRandBytes(b.data(), b.size())) return;
        drawn[static_cast<std::size_t>(t)].push_back(b);
      }
    });
  for (auto &th : threads) th.join();
  std::set<std::string> seen;
  for (const auto &d : drawn) {
    ASSERT_EQ(d.size(), static_cast<std::size_t>(kDraws)) << "a draw failed";
    // Even the shorter draws have 13 bytes (104 bits), so a chance match among 24,000 of them is
    // out of the question and a repeat means shared buffer contents.
    for (const auto &b : d) EXPECT_TRUE(seen.insert(b).second) << "bytes handed out twice";
  }
}

// A child made by fork must not get the bytes the parent still has buffered:
// it and the parent would write the same IVs. Both through fork() (which runs
// the fork handlers) and through the raw system call (which does not: the
// buffer's memory itself is emptied in the child).
TEST(CryptoPrimitives, ForkedChildNeverReusesTheParentsBufferedRandomBytes) {
  std::vector<std::pair<const char *, std::function<pid_t()>>> forks = {{"fork()", [] { return fork(); }}};
#ifdef SYS_fork
  // Some platforms, such as 64-bit ARM Linux, have no fork system call number, hence the guard;
  // there only fork() is tried.
  forks.emplace_back("raw fork system call", [] { return static_cast<pid_t>(syscall(SYS_fork)); });
#endif
  for (const auto &[name, doFork] : forks) {
    SCOPED_TRACE(name);
    std::uint8_t first[16];
    // Without this draw the buffer could be empty at the fork, and the child would have nothing to
    // inherit.
    ASSERT_TRUE(CipherStreamRandBytes(first, sizeof first));  // the buffer is filled now
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = doFork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::uint8_t b[64];
      const bool ok = CipherStreamRandBytes(b, 16) && CipherStreamRandBytes(b + 16, 16) &&
                      CipherStreamRandBytes(b + 32, 32);
      // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent, so
      // the child cannot print test output twice. The 64 bytes fit in the pipe, so the write does
      // not wait for the parent.
      _exit(ok && write(fds[1], b, sizeof b) == static_cast<ssize_t>(sizeof b) ? 0 : 1);
    }
    // The parent's write end must be closed before the loop: while it stays open, read would wait
    // forever if the child died without writing.
    close(fds[1]);
    std::uint8_t child[64] = {}, parent[64] = {};
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so the loop collects until all 64 are there,
    // or stops at end of file or an error.
    while (got < sizeof child) {
      const ssize_t n = read(fds[0], child + got, sizeof child - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, sizeof child);
    ASSERT_TRUE(CipherStreamRandBytes(parent, 16) && CipherStreamRandBytes(parent + 16, 16) &&
                CipherStreamRandBytes(parent + 32, 32));
    // Each child block is compared with each parent block, 16 pairs, so reuse shows even when the
    // two sides are one or more 16-byte blocks apart.
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        EXPECT_NE(std::memcmp(child + 16 * i, parent + 16 * j, 16), 0) << "child block " << i << ", parent block " << j;
  }
}

// PKCS #1 v1.5 encryption padding is random, so the ciphertext has no fixed value to compare; the
// check is that openssl, holding the private key, gets the plaintext back.
TEST(CryptoPrimitives, RsaPkcs1EncryptionDecryptsWithOpenssl) {
  if (RunProgram({"openssl", "version"}) != 0) GTEST_SKIP() << "openssl is missing";
  const std::u16string udir = MakeTempDir();
  ASSERT_FALSE(udir.empty());
  const std::string dir = Utf16ToUtf8(udir);
  ASSERT_EQ(RunProgram({"openssl", "genpkey", "-quiet", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                        dir + "/key.pem"}),
            0);
  // The key is exported as a bare DER RSAPublicKey, the form that SetPublicKeyBitString is given
  // below.
  ASSERT_EQ(RunProgram({"openssl", "rsa", "-in", dir + "/key.pem", "-RSAPublicKey_out", "-outform", "DER", "-out",
                        dir + "/pub.der"}),
            0);
  const std::string pub = ReadFile(dir + "/pub.der");
  TPublicKeyAlgorithm rsa;
  std::vector<std::uint8_t> out;
  std::size_t size = 0;
  EXPECT_FALSE(rsa.Apply("x", 1, out, size));  // no key, no mode
  ASSERT_TRUE(rsa.SetMode(amPublicKeyEncrypt));
  ASSERT_TRUE(rsa.SetPublicKeyBitString(pub.data(), pub.size()));
  EXPECT_EQ(rsa.PublicKeyBits(), 2048);
  const std::string secret(48, '\x03');
  // This padding needs at least 11 bytes, so a 256-byte modulus takes at most 245 bytes of data;
  // 48 fit. The output is as long as the modulus: 2048 / 8 = 256.
  ASSERT_TRUE(rsa.Apply(secret.data(), secret.size(), out, size));
  EXPECT_EQ(size, 256u);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before openssl reads it.
  std::ofstream(dir + "/ct.bin", std::ios::binary).write(reinterpret_cast<const char *>(out.data()), static_cast<std::streamsize>(size));
  ASSERT_EQ(RunProgram({"openssl", "pkeyutl", "-decrypt", "-inkey", dir + "/key.pem", "-pkeyopt", "rsa_padding_mode:pkcs1",
                        "-in", dir + "/ct.bin", "-out", dir + "/pt.bin"}),
            0);
  EXPECT_EQ(ReadFile(dir + "/pt.bin"), secret);
  // Damaged key data is refused.
  EXPECT_FALSE(rsa.SetPublicKeyBitString(pub.data(), pub.size() - 1));
  // The header announces 3 bytes of content but only 2 follow.
  EXPECT_FALSE(rsa.SetPublicKeyBitString("\x30\x03\x02\x01", 4));
  std::filesystem::remove_all(dir);
}

TEST(CryptoPrimitives, RsaKeyFromNumbersAndRawMode) {
  // A toy key is enough to see the numbers reach the key: n = 3233 (61 × 53), e = 17.
  TPublicKeyAlgorithm rsa;
  ASSERT_TRUE(rsa.SetMode(amPublicKeyEncrypt));
  // The numbers are big-endian bytes: 0x0c 0xa1 is 12 * 256 + 161 = 3233.
  ASSERT_TRUE(rsa.SetPublicKeyNumbers(std::string("\x0c\xa1", 2), std::string("\x11", 1)));
  // The size counts from the highest set bit, not in whole bytes: 3233 lies between 2048 and 4096,
  // so it is 12 and not 16.
  EXPECT_EQ(rsa.PublicKeyBits(), 12);
  EXPECT_FALSE(rsa.SetPublicKeyNumbers("", "\x11"));
}
