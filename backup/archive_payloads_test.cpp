/*
 * Checks the block packing and the password protection of payloads, both by round trips and
 * against outside tools: Python's zlib for the block checks, openssl for key derivation and
 * decryption. Small helpers pack, unpack and build headers by hand, so that a test can walk a
 * packed form block by block or claim lengths that do not fit the data. Failing streams and
 * patched bytes drive the result codes 1, 2 and 3. For protected payloads the tests take the first
 * 8 bytes as the salt and the rest as RC2-CBC blocks of 8 bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "backup/archive_blocks.h"
#include "backup/archive_protection.h"
#include "crypto/pkcs12_derivation.h"
#include "foundation/text_utils.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Pack(const std::string &In) {
  TMemoryStream src(In), dst;
  EXPECT_EQ(PackBlockStream(src, dst, 6), 0);
  return dst.DataString();
}

// Out is filled even when unpacking fails, so that a test can look at what was written before the
// failure.
int Unpack(const std::string &Packed, std::string &Out) {
  TMemoryStream src(Packed), dst;
  const int r = UnpackBlockStream(src, dst);
  Out = dst.DataString();
  return r;
}

// Goes from the highest byte down, shifting as it goes: the bytes 01 02 00 00 give 0x0201 = 513.
std::uint32_t LE32(const std::string &S, std::size_t At) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(S[At + static_cast<std::size_t>(i)]);
  return v;
}

// A block header made by hand, with lengths and check that need not match any data.
std::string Header(std::uint32_t Raw, std::uint32_t Packed, std::uint32_t Check) {
  std::string h;
  for (const std::uint32_t v : {Raw, Packed, Check})
    for (int i = 0; i < 4; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF);
  return h;
}

// Bytes that compress poorly and differ from run to run of the generator's seed only.
std::string Noise(std::size_t N, unsigned Seed) {
  // The standard fixes this generator's output for a given seed, so a failure can be repeated with
  // the same bytes.
  std::mt19937 g(Seed);
  std::string s(N, '\0');
  for (char &c : s) c = static_cast<char>(g());
  return s;
}

void WriteFile(const std::string &Path, const std::string &Data) {
  std::ofstream(Path, std::ios::binary) << Data;
}

std::string ReadFile(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ArchivePayloadsTest, PackingCutsBlocksAt102400BytesAndEndsWithAZeroHeader) {
  const struct {
    std::size_t Size;
    // The expected cuts: 250,000 bytes make two full blocks and a rest of 45,200, while exactly
    // 102,400 must not leave an empty block behind.
    std::vector<std::uint32_t> RawLengths;
  } cases[] = {{0, {}}, {1, {1}}, {102400, {102400}}, {102401, {102400, 1}}, {250000, {102400, 102400, 45200}}};
  for (const auto &c : cases) {
    const std::string in = Noise(c.Size, static_cast<unsigned>(c.Size));
    const std::string packed = Pack(in);
    std::vector<std::uint32_t> raws;
    std::size_t at = 0;
    for (;;) {
      ASSERT_LE(at + 12, packed.size()) << c.Size;
      const std::uint32_t raw = LE32(packed, at), pk = LE32(packed, at + 4);
      // Both words are tested, since a packed length of 0 alone marks a block stored raw, not the
      // end.
      if (raw == 0 && pk == 0) break;
      raws.push_back(raw);
      // A block takes its packed length in the form, or its raw length when it is stored raw.
      at += 12 + (pk ? pk : raw);
    }
    EXPECT_EQ(raws, c.RawLengths) << c.Size;
    EXPECT_EQ(at + 12, packed.size()) << "the end header closes the form";
    if (c.Size == 0) {
      EXPECT_EQ(packed, std::string(12, '\0'));
    }
    std::string back;
    EXPECT_EQ(Unpack(packed, back), 0) << c.Size;
    EXPECT_EQ(back, in) << c.Size;
  }
}

// A stream that claims more bytes than it holds, or takes only so many.
class TShortStream : public TStream {
public:
  // A negative claimed size or write limit switches that restriction off, leaving a plain memory
  // stream.
  TShortStream(std::string Data, std::int64_t ClaimedSize, std::int64_t WriteLimit)
      : fMem(std::move(Data)), fClaimed(ClaimedSize), fLimit(WriteLimit) {}
  std::int64_t Read(void *Buffer, std::int64_t Count) override { return fMem.Read(Buffer, Count); }
  std::int64_t Write(const void *Buffer, std::int64_t Count) override {
    // A write that would pass the limit is refused whole, so the caller sees 0 bytes taken and the
    // data stays at its earlier size.
    if (fLimit >= 0 && fMem.GetSize() + Count > fLimit) return 0;
    return fMem.Write(Buffer, Count);
  }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override { return fMem.Seek(Offset, Origin); }
  // The claimed size can exceed what Read delivers, which is how a source that ends early is
  // imitated.
  std::int64_t GetSize() override { return fClaimed >= 0 ? fClaimed : fMem.GetSize(); }

private:
  TMemoryStream fMem;
  std::int64_t fClaimed, fLimit;
};

TEST(ArchivePayloadsTest, ALongPayloadIsPackedBlockByBlockInItsOrderAndStopsAtAShortReadOrWrite) {
  // Far more blocks than are packed at once, some packing well and some not.
  std::string in;
  // At least 45 * 102,400 + 777 bytes, hence 46 blocks or more. The pieces do not line up with the
  // block size, so blocks mix letters and noise and take different times to pack.
  for (int i = 0; in.size() < 45 * std::size_t{kArchiveBlockSize} + 777; ++i)
    in += i % 3 ? std::string(70000, static_cast<char>('a' + i % 26)) + std::to_string(i) : Noise(50000, i);
  std::string each;
  for (std::size_t at = 0; at < in.size(); at += kArchiveBlockSize) {
    // Each piece of one block is packed alone, and the 12-byte end header that Pack adds is cut
    // off so that the pieces can be joined.
    const std::string one = Pack(in.substr(at, kArchiveBlockSize));
    each += one.substr(0, one.size() - 12);
  }
  const std::string packed = Pack(in);
  EXPECT_EQ(packed, each + std::string(12, '\0')) << "the blocks are those packed one by one, in their order";
  std::string back;
  EXPECT_EQ(Unpack(packed, back), 0);
  EXPECT_EQ(back, in);

  const struct {
    std::int64_t Claimed, WriteLimit;
    int Result;
  } cases[] = {
      {static_cast<std::int64_t>(in.size()) + 5 * kArchiveBlockSize, -1, 2},  // the source ends early
      {-1, static_cast<std::int64_t>(packed.size() / 2), 1},                 // the disk fills halfway
  };
  // Both failures come in the middle of a long form, while further blocks may still be in work;
  // the call must return with the right code all the same.
  for (const auto &c : cases) {
    TShortStream src(in, c.Claimed, -1), dst({}, -1, c.WriteLimit);
    EXPECT_EQ(PackBlockStream(src, dst, 6), c.Result);
  }
}

TEST(ArchivePayloadsTest, ALongFormIsUnpackedInItsOrderAndStopsAtTheFirstDamagedBlock) {
  std::string in;
  for (int i = 0; in.size() < 30 * std::size_t{kArchiveBlockSize} + 99; ++i)
    in += i % 2 ? std::string(60000, static_cast<char>('a' + i % 26)) : Noise(40000, i);
  const std::string packed = Pack(in);
  // Where each block's header starts.
  std::vector<std::size_t> heads;
  // Walks the headers up to and including the end header, whose position is recorded before the
  // loop stops.
  for (std::size_t at = 0; at + 12 <= packed.size();) {
    heads.push_back(at);
    const std::uint32_t raw = LE32(packed, at), stored = LE32(packed, at + 4) ? LE32(packed, at + 4) : raw;
    if (!raw) break;
    at += 12 + stored;
  }
  // The cases below use the 20th block and the cut uses heads[25]; 30 full blocks and a rest give
  // at least 32 entries.
  ASSERT_GT(heads.size(), 20u);
  struct {
    const char *What;
    std::size_t Block, Offset;
    // Damage to the data or its check gives 3, while a length that breaks the format's limit gives
    // 2.
    int Result;
  } cases[] = {
      {"a byte of the 20th block's packed bytes", 19, 12 + 100, 3},
      {"the 20th block's check", 19, 8, 3},
      {"the 20th block's length beyond one block", 19, 0, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    std::string bad = packed;
    // Offset 0 stands for the raw length. Setting its third byte to 7F makes it at least 0x7F0000
    // = 8,323,072, far above the limit of 102,400.
    if (c.Offset == 0)
      bad[heads[c.Block] + 2] = '\x7f';
    else
      bad[heads[c.Block] + c.Offset] ^= 0x5a;
    std::string back;
    EXPECT_EQ(Unpack(bad, back), c.Result);
    // Nothing of the damaged block or after it is written; what came before is whole.
    EXPECT_LE(back.size(), std::size_t{19} * kArchiveBlockSize);
    EXPECT_EQ(back, in.substr(0, back.size()));
  }
  // A long form cut short ends as damaged.
  std::string back;
  // The cut leaves the whole 12-byte header of the 26th block but only 28 bytes after it, so its
  // packed length runs past the source.
  EXPECT_EQ(Unpack(packed.substr(0, heads[25] + 40), back), 2);
  EXPECT_EQ(back, in.substr(0, back.size()));
}

TEST(ArchivePayloadsTest, EveryBlockCheckIsTheComplementOfZlibsCrc32) {
  TTempDir dir("blocks");
  // 210,000 bytes make three blocks: letters only, letters followed by noise, and a short one.
  const std::string in = std::string(150000, 'a') + Noise(60000, 7);
  const std::string packed = Pack(in);
  WriteFile(dir / "raw", in);
  std::string out;
  // zlib inverts its CRC at the end; the XOR with 0xFFFFFFFF undoes this and gives the value the
  // block header stores.
  ASSERT_TRUE(peer_tool::RunToolOk(
      {"python3", "-c",
       "import sys, zlib\nd = open(sys.argv[1], 'rb').read()\n"
       "print(' '.join(str(zlib.crc32(d[i:i + 102400]) ^ 0xFFFFFFFF) for i in range(0, len(d), 102400)))",
       dir / "raw"},
      out));
  std::string mine;
  // The step uses the packed length alone, which holds only while no block is stored raw; the
  // assertion in the loop guards that.
  for (std::size_t at = 0; LE32(packed, at) != 0; at += 12 + LE32(packed, at + 4)) {
    if (!mine.empty()) mine += ' ';
    mine += std::to_string(LE32(packed, at + 8));
    ASSERT_NE(LE32(packed, at + 4), 0u) << "every block goes through zlib";
  }
  // The line break is the one Python's print adds.
  EXPECT_EQ(mine + "\n", out);
}

TEST(ArchivePayloadsTest, DamagedAndHostileFormsAreRefusedBeforeAnyBufferGrows) {
  const std::string good = Pack("hello, archive");
  std::string flipped = good;
  // Index 14 is the third data byte after the 12-byte block header, just behind zlib's own
  // two-byte header.
  flipped[14] = static_cast<char>(flipped[14] ^ 0x55);
  std::string badCheck = good;
  badCheck[8] = static_cast<char>(badCheck[8] ^ 1);
  // Without the end header the form stops cleanly after a block, which counts as success.
  const std::string noEnd = good.substr(0, good.size() - 12);
  // The codes tell where a form is refused: 2 for lengths that cannot be right or data that is
  // missing, 3 for a block that fails to inflate or to match its check. The block of 10 raw bytes
  // has all its 100 packed bytes present, so only zlib's bound can refuse it.
  const struct {
    const char *Name;
    std::string Form;
    int Want;
  } cases[] = {
      {"whole", good, 0},
      {"no end header after a block", noEnd, 0},
      {"flipped data byte", flipped, 3},
      {"wrong check", badCheck, 3},
      {"a block claiming 4 GB", Header(0xFFFFFFFFu, 0, 0), 2},
      {"a raw length of 102,401", Header(102401, 10, 0) + std::string(10, 'x'), 2},
      {"raw length 0 with data", Header(0, 5, 0) + "xxxxx", 2},
      {"packed length beyond zlib's bound", Header(10, 100, 0) + std::string(100, 'x'), 2},
      {"packed length past the source", Header(1000, 200, 0) + "short", 2},
      {"raw block past the source", Header(100, 0, 0) + "short", 2},
      {"cut header", good.substr(0, 7), 2},
      {"cut in the data", good.substr(0, 16), 2},
  };
  for (const auto &c : cases) {
    std::string out;
    EXPECT_EQ(Unpack(c.Form, out), c.Want) << c.Name;
  }
}

// Key and IV as openssl kdf derives them (hexadecimal, upper case).
std::string OpensslKdf(const std::string &Pass, const std::string &SaltHex, int Id, int Len) {
  // Id chooses what is derived from the same password and salt: 1 gives the key and 2 the IV.
  std::string out;
  std::vector<std::string> args = {"openssl", "kdf", "-keylen", std::to_string(Len), "-kdfopt", "digest:SHA1",
                                   "-kdfopt", "hexsalt:" + SaltHex, "-kdfopt", "iter:1000", "-kdfopt",
                                   "id:" + std::to_string(Id)};
  args.push_back("-kdfopt");
  // The password bytes hold zeros, which would end a command-line argument, so they go in as
  // hexadecimal; an empty password is passed as an empty text.
  args.push_back(Pass.empty() ? std::string("pass:") : "hexpass:" + BytesToHexA(Pass));
  args.push_back("PKCS12KDF");
  EXPECT_TRUE(peer_tool::RunToolOk(args, out)) << out;
  std::string hex;
  // Keeps only the digits, dropping separators and the line break, in upper case to compare with
  // BytesToHexA.
  for (const char c : out)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::toupper(c));
  return hex;
}

TEST(ArchivePayloadsTest, DerivationMatchesOpensslsPkcs12Kdf) {
  const std::uint8_t salt[8] = {1, 2, 3, 4, 0xFA, 0xFB, 0xFC, 0xFD};
  const std::string saltHex = BytesToHexA(std::string(reinterpret_cast<const char *>(salt), 8));
  // The passwords cover plain ASCII, characters beyond it and the empty password, which has an
  // encoding of its own.
  for (const std::u16string &pw : {std::u16string(u"s3cret"), std::u16string(u"p\u00e4ss \u20ac"), std::u16string()}) {
    std::uint8_t key[16], iv[8];
    ASSERT_TRUE(DerivePbeKeyAndIV(pw, salt, 8, 1000, key, 16, iv, 8));
    const std::string pass = Pkcs12PasswordBytes(pw);
    EXPECT_EQ(BytesToHexA(std::string(reinterpret_cast<char *>(key), 16)), OpensslKdf(pass, saltHex, 1, 16));
    EXPECT_EQ(BytesToHexA(std::string(reinterpret_cast<char *>(iv), 8)), OpensslKdf(pass, saltHex, 2, 8));
  }
  EXPECT_EQ(Pkcs12PasswordBytes(u""), "") << "an empty password derives as the empty string";
  // Two bytes per character with the high byte first, then two zero bytes as the end; the euro
  // sign is U+20AC.
  EXPECT_EQ(BytesToHexA(Pkcs12PasswordBytes(u"a\u20ac")), "0061" "20AC" "0000");
}

// Answers the salt followed by the encrypted blocks. The stream outlives the writer, which was
// told not to own it, and is read only after the writer's destructor has added the padding.
std::string Protect(const std::string &Packed, const std::u16string &Password) {
  auto *out = new TMemoryStream;
  std::string bytes;
  {
    TBackupEncryptStreamWriter w(out, false, Password);
    EXPECT_EQ(w.Write(Packed.data(), static_cast<std::int64_t>(Packed.size())),
              static_cast<std::int64_t>(Packed.size()));
    // The writer's position counts the plain bytes taken so far, without the salt.
    EXPECT_EQ(w.Seek(0, soCurrent), static_cast<std::int64_t>(Packed.size()));
  }
  bytes = out->DataString();
  delete out;
  return bytes;
}

TEST(ArchivePayloadsTest, AProtectedPayloadDecryptsWithOpensslToThePackedForm) {
  TTempDir dir("protect");
  const std::u16string pw = u"backup pass";
  for (const std::string &plain : {std::string("short text"), Noise(30000, 3)}) {
    const std::string packed = Pack(plain);
    const std::string prot = Protect(packed, pw);
    // Behind the salt there are whole cipher blocks only.
    ASSERT_EQ((prot.size() - 8) % 8, 0u);
    const std::string saltHex = BytesToHexA(prot.substr(0, 8));
    const std::string pass = Pkcs12PasswordBytes(pw);
    WriteFile(dir / "body", prot.substr(8));
    std::string out;
    // RC2 belongs to openssl's legacy provider, so that one is loaded beside the default one.
    ASSERT_TRUE(peer_tool::RunToolOk({"openssl", "enc", "-d", "-rc2-cbc", "-provider", "legacy", "-provider",
                                      "default", "-K", OpensslKdf(pass, saltHex, 1, 16), "-iv",
                                      OpensslKdf(pass, saltHex, 2, 8), "-in", dir / "body", "-out", dir / "plain"},
                                     out))
        << out;
    // openssl removes the padding itself, so equality also shows that the padding has the standard
    // form.
    EXPECT_EQ(ReadFile(dir / "plain"), packed);
    TMemoryStream src(prot), dst;
    ASSERT_TRUE(DecryptBackupStream(src, dst, pw));
    EXPECT_EQ(dst.DataString(), packed);
  }
}

TEST(ArchivePayloadsTest, PaddingSaltsAndRefusedPayloads) {
  const std::u16string pw = u"pw";
  // A packed form that fills whole blocks ends with a whole block of 8s.
  const std::string sixteen(16, 'z');
  const std::string prot = Protect(sixteen, pw);
  // 8 bytes of salt, 16 of data and 8 of padding: data that already fills its blocks still gets a
  // full block more.
  ASSERT_EQ(prot.size(), 8u + 24u);
  {
    // Decrypted with the bare cipher, which leaves the padding in place to be looked at.
    TaRC2cbc c;
    std::uint8_t key[16], iv[8];
    ASSERT_TRUE(DerivePbeKeyAndIV(pw, reinterpret_cast<const std::uint8_t *>(prot.data()), 8, 1000, key, 16, iv, 8));
    // RC2 uses the effective key bits when it expands the key, so they are set before it.
    c.SetEffectiveBits(128);
    ASSERT_TRUE(c.SetMode(amDecrypt) && c.SetPrivateKey(key, 16) && c.SetIVEx(iv, 8));
    std::string body = prot.substr(8);
    // The count is in blocks, not bytes: 24 / 8 = 3.
    ASSERT_TRUE(c.Transform(body.data(), body.size() / 8));
    EXPECT_EQ(body.substr(16), std::string(8, '\x08'));
  }
  // Two payloads never share a salt.
  EXPECT_NE(Protect(sixteen, pw).substr(0, 8), prot.substr(0, 8));

  // Payloads whose last plain byte is set: made by encrypting chosen blocks.
  auto withLast = [&](std::uint8_t Last) {
    const std::string salt = "\x11\x22\x33\x44\x55\x66\x77\x88";
    std::uint8_t key[16], iv[8];
    DerivePbeKeyAndIV(pw, reinterpret_cast<const std::uint8_t *>(salt.data()), 8, 1000, key, 16, iv, 8);
    TaRC2cbc c;
    c.SetEffectiveBits(128);
    c.SetMode(amEncrypt);
    c.SetPrivateKey(key, 16);
    c.SetIVEx(iv, 8);
    // Seven letters and the chosen byte fill exactly one block, so that byte is the padding count
    // the decryption reads.
    std::string body = "abcdefg";
    body += static_cast<char>(Last);
    c.Transform(body.data(), 1);
    return salt + body;
  };
  // Counts 1 to 8 are accepted: 1 leaves the seven letters and 8 leaves nothing, although the
  // other bytes are letters and not 8s. The values 0 and 9 are refused, as are a body that is
  // empty or not made of whole blocks and a payload shorter than its salt.
  const struct {
    const char *Name;
    std::string Payload;
    std::u16string Password;
    bool Ok;
    std::string Plain;
  } cases[] = {
      {"last byte 1", withLast(1), pw, true, "abcdefg"},
      {"last byte 8 whatever the others hold", withLast(8), pw, true, ""},
      {"last byte 0", withLast(0), pw, false, ""},
      {"last byte 9", withLast(9), pw, false, ""},
      {"not whole blocks", withLast(1) + "x", pw, false, ""},
      {"salt only", withLast(1).substr(0, 8), pw, false, ""},
      {"short salt", "\x01\x02", pw, false, ""},
  };
  for (const auto &c : cases) {
    TMemoryStream src(c.Payload), dst;
    EXPECT_EQ(DecryptBackupStream(src, dst, c.Password), c.Ok) << c.Name;
    // The output is compared only for accepted payloads; nothing is asked of it after a refusal.
    if (c.Ok) {
      EXPECT_EQ(dst.DataString(), c.Plain) << c.Name;
    }
  }
}

}  // namespace
