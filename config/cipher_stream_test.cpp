// The store's cipher streams with both cryptors: round trips, random access
// against a plain model, fresh IVs, the disk layout checked with openssl enc.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "config/cipher_cryptors.h"
#include "config/store_files.h"
#include "crypto/cipher_stream.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"

namespace {

struct TCryptorCase {
  const char *Name;
  int Algorithm;  // 1 RC2, 2 AES
  std::size_t KeySize;
};

// The key sizes are in bytes. RC2 derives its effective bits from them, so 5 bytes make the 40-bit
// case and 16 bytes the 128-bit one.
const TCryptorCase kCryptors[] = {{"RC2-128", 1, 16}, {"RC2-40", 1, 5}, {"AES-128", 2, 16}, {"AES-256", 2, 32}};

std::unique_ptr<TCipherStreamAbstractCryptor> MakeCryptor(int Algorithm) {
  if (Algorithm == 1) return std::make_unique<TCipherStreamCryptorRC2>();
  return std::make_unique<TCipherStreamCryptorAES>();
}

// A fixed key, so that separate streams and the openssl runs agree on it. Byte i is 0x11 × (i + 1)
// cut to eight bits: 11, 22 and so on to FF, then 10, 21.
std::string Key(std::size_t Size) {
  std::string k(Size, '\0');
  for (std::size_t i = 0; i < Size; ++i) k[i] = static_cast<char>(0x11 * (i + 1));
  return k;
}

// Random-looking but repeatable bytes: the same size and seed give the same string, so a failure
// can be run again.
std::string Pattern(std::size_t Size, unsigned Seed) {
  std::mt19937 gen(Seed);
  std::string s(Size, '\0');
  for (auto &c : s) c = static_cast<char>(gen());
  return s;
}

// A cipher stream over a memory stream that holds Disk (the stream's
// enciphered bytes are copied back into Disk when it goes).
class TMemCipher {
public:
  // The mode switches and the key are set before the underlying stream is attached. Ownership of
  // the memory stream passes to the cipher stream, so a plain pointer is kept for reading the
  // enciphered bytes.
  TMemCipher(const TCryptorCase &C, std::string &Disk, bool KeepIVOnAppend = false, bool Bulk = false) : fDisk(Disk) {
    fStream = std::make_unique<TCipherStream>(MakeCryptor(C.Algorithm));
    fStream->SetKeepIVOnAppend(KeepIVOnAppend);
    fStream->SetBulkWrites(Bulk);
    const std::string k = Key(C.KeySize);
    EXPECT_TRUE(fStream->SetKey(k.data(), k.size()));
    auto mem = std::make_unique<TMemoryStream>(Disk);
    fMem = mem.get();
    EXPECT_TRUE(fStream->SetUnderlyingStream(std::move(mem)));
  }
  ~TMemCipher() { Close(); }
  // The order matters: the flush brings the pending block into the memory stream, the bytes are
  // copied out, and only then is the cipher stream freed, which takes the memory stream with it. A
  // second call, such as the destructor's after an explicit Close, does nothing.
  void Close() {
    if (!fStream) return;
    fStream->Flush();
    fDisk = fMem->DataString();
    fStream.reset();
  }
  // Valid only until Close, which frees the stream.
  TCipherStream &S() { return *fStream; }
  // The enciphered bytes as they stand (after a flush).
  std::string Disk() const { return fMem->DataString(); }

private:
  // Refers to the caller's string, which must outlive this object and changes only at Close. Tests
  // therefore put the writer in an inner scope, or call Close, before they look at the string.
  std::string &fDisk;
  TMemoryStream *fMem = nullptr;
  std::unique_ptr<TCipherStream> fStream;
};

// Starts from the front whatever the position was, and leaves it at the end. The length comes from
// GetSize, so a stale size in the stream shows up here too.
std::string ReadAll(TStream &S) {
  S.SetPosition(0);
  std::string out(static_cast<std::size_t>(S.GetSize()), '\0');
  if (!out.empty()) S.ReadBuffer(out.data(), static_cast<std::int64_t>(out.size()));
  return out;
}

// Each full data unit takes 4096 bytes on disk, and a rest takes its IV plus its own length
// without padding. With AES, 4081 plain bytes give 4096 + 16 + 1 = 4113. Nothing is added when the
// data ends on a unit boundary, so an empty stream has an empty file.
std::int64_t ExpectedDiskSize(std::int64_t Plain, int CipherBlock) {
  const std::int64_t unit = 4096 - CipherBlock;
  const std::int64_t rest = Plain % unit;
  return Plain / unit * 4096 + (rest ? CipherBlock + rest : 0);
}

std::string Hex(const std::string &S) {
  static const char *d = "0123456789abcdef";
  std::string h;
  // The unsigned type keeps bytes from 0x80 up positive, as both halves serve as indexes into the
  // digits.
  for (unsigned char c : S) {
    h.push_back(d[c >> 4]);
    h.push_back(d[c & 15]);
  }
  return h;
}

int RunProgram(const std::vector<std::string> &Args) { return peer_tool::RunToolStatus(Args); }

}  // namespace

TEST(CipherStream, RoundTripsEverySizeWithBothCryptors) {
  // The sizes lie on and beside the edges: one cipher block (8 or 16), one data unit (4080 for
  // AES, 4088 for RC2) and two units (8160 and 8176). The last one runs over many blocks.
  const std::size_t sizes[] = {0, 1, 7, 8, 9, 15, 16, 17, 100, 4079, 4080, 4081, 4087, 4088, 4089, 8160, 8176, 1 << 20};
  for (const auto &c : kCryptors) {
    const int block = c.Algorithm == 1 ? 8 : 16;
    for (std::size_t size : sizes) {
      SCOPED_TRACE(std::string(c.Name) + " size " + std::to_string(size));
      const std::string data = Pattern(size, static_cast<unsigned>(size));
      std::string disk;
      {
        TMemCipher w(c, disk);
        w.S().WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
        EXPECT_EQ(w.S().GetSize(), static_cast<std::int64_t>(size));
      }
      EXPECT_EQ(static_cast<std::int64_t>(disk.size()), ExpectedDiskSize(static_cast<std::int64_t>(size), block));
      // Plain text must not show in the file. Short data is left out because a few bytes could
      // turn up by chance, and the empty string is found in any string.
      if (size >= 64) {
        EXPECT_EQ(disk.find(data.substr(0, 64)), std::string::npos);
      }
      TMemCipher r(c, disk);
      EXPECT_EQ(r.S().GetSize(), static_cast<std::int64_t>(size));
      EXPECT_EQ(ReadAll(r.S()), data);
    }
  }
}

// Both with blocks enciphered afresh at every write and with appends keeping
// the IV, block by block and in bulk; flushes come in between, so that
// appends find blocks on the file.
TEST(CipherStream, RandomAccessMatchesAPlainModel) {
  for (int mode = 0; mode < 4; ++mode) {
    const bool keep = (mode & 1) != 0, bulk = (mode & 2) != 0;
    for (const auto &c : kCryptors) {
      SCOPED_TRACE(std::string(c.Name) + (keep ? ", IV kept on append" : "") + (bulk ? ", in bulk" : ""));
      // The same seed for every cryptor and mode gives them all the same run of operations, so a
      // failure in just one of them points at that cryptor or mode.
      std::mt19937 gen(1234);
      std::string model, disk;
      for (int round = 0; round < 6; ++round) {
        TMemCipher cs(c, disk, keep, bulk);  // reopened every round: state must survive on disk
        ASSERT_EQ(cs.S().GetSize(), static_cast<std::int64_t>(model.size()));
        for (int op = 0; op < 60; ++op) {
          // Of twelve kinds, 0 to 4 write, 5 to 7 read, 8 and 9 resize, 10 only flushes, and 11
          // flushes and then appends.
          const int kind = static_cast<int>(gen() % 12);
          if (kind >= 10) {  // flush, then often append a little
            cs.S().Flush();
            if (kind == 11) {
              const std::string piece = Pattern(1 + gen() % 300, gen());
              cs.S().Seek(0, soEnd);
              cs.S().WriteBuffer(piece.data(), static_cast<std::int64_t>(piece.size()));
              model += piece;
            }
            ASSERT_EQ(cs.S().GetSize(), static_cast<std::int64_t>(model.size()));
            continue;
          }
          // Positions may go up to 8999 bytes past the end, which is more than two data units. The
          // sum also keeps the modulus above zero while the model is empty.
          const std::int64_t limit = static_cast<std::int64_t>(model.size()) + 9000;
          if (kind < 5) {  // write somewhere, maybe beyond the end
            const std::int64_t pos = static_cast<std::int64_t>(gen() % static_cast<unsigned>(limit));
            const std::string piece = Pattern(gen() % 9000, gen());
            ASSERT_EQ(cs.S().Seek(pos, soBeginning), pos);
            cs.S().WriteBuffer(piece.data(), static_cast<std::int64_t>(piece.size()));
            // An empty write past the end must not lengthen the stream, so the model stays as it
            // is too.
            if (!piece.empty()) {
              if (static_cast<std::int64_t>(model.size()) < pos) model.resize(static_cast<std::size_t>(pos), '\0');
              // Replaces what overlaps and lets the rest lengthen the model. With 100 bytes in the
              // model, 30 bytes written at 90 replace the last 10 and bring it to 120.
              model.replace(static_cast<std::size_t>(pos), std::min(piece.size(), model.size() - static_cast<std::size_t>(pos)), piece);
            }
          } else if (kind < 8) {  // read somewhere
            const std::int64_t pos = static_cast<std::int64_t>(gen() % static_cast<unsigned>(limit));
            const std::int64_t want = gen() % 9000;
            std::string got(static_cast<std::size_t>(want), '\0');
            cs.S().Seek(pos, soBeginning);
            const std::int64_t n = cs.S().Read(got.data(), want);
            // A read is cut short at the end, and one that starts past the end gives 0, not a
            // negative count.
            const std::int64_t expect = std::max<std::int64_t>(0, std::min<std::int64_t>(want, static_cast<std::int64_t>(model.size()) - pos));
            ASSERT_EQ(n, expect);
            if (n > 0) {
              ASSERT_EQ(got.substr(0, static_cast<std::size_t>(n)),
                        model.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(n)));
            }
          } else {  // truncate or extend
            const std::int64_t size = static_cast<std::int64_t>(gen() % static_cast<unsigned>(limit));
            cs.S().SetSize(size);
            model.resize(static_cast<std::size_t>(size), '\0');
          }
          ASSERT_EQ(cs.S().GetSize(), static_cast<std::int64_t>(model.size()));
        }
        // The enciphered bytes reach the string only on closing, so this must come before the size
        // check.
        cs.Close();
        ASSERT_EQ(static_cast<std::int64_t>(disk.size()), ExpectedDiskSize(static_cast<std::int64_t>(model.size()), c.Algorithm == 1 ? 8 : 16));
      }
      // The reader writes back into its string when it goes, so it works on a copy.
      std::string check = disk;
      TMemCipher r(c, check);
      EXPECT_EQ(ReadAll(r.S()), model);
    }
  }
}

// Appends with a flush after each (as the message base stores): with
// SetKeepIVOnAppend a block that only grows keeps its IV and the cipher
// blocks before its last whole one, and the file reads back, without the
// setting, as if written at once. A block shorter than one cipher block, a
// change below a block's end, or a stream that did not ask, takes a new IV.
TEST(CipherStream, AppendsKeepTheIVOnlyWhenAskedAndOnlyWhileTheBlockGrows) {
  for (const auto &c : kCryptors) {
    const std::size_t B = c.Algorithm == 1 ? 8 : 16, unit = 4096 - B;
    for (bool keep : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (keep ? ", IV kept on append" : ""));
      std::string disk, data, before;
      TMemCipher w(c, disk, keep);
      std::mt19937 gen(9);
      int keptSeen = 0;
      auto append = [&](const std::string &Piece) {
        const std::size_t oldLen = data.size();
        w.S().Seek(0, soEnd);
        w.S().WriteBuffer(Piece.data(), static_cast<std::int64_t>(Piece.size()));
        data += Piece;
        w.S().Flush();
        const std::string now = w.Disk();
        // Finds the disk block that held the old end. For AES and 5000 old bytes, the block starts
        // at 4096 on disk and holds 920 data bytes. When nothing is left over, the append began a
        // new block and there is no old IV to compare.
        const std::size_t at = oldLen / unit * 4096, inBlock = oldLen % unit;
        if (inBlock > 0) {  // the block that held the old end grew
          // A disk block begins with its IV, so comparing its first B bytes tells whether the IV
          // stayed.
          const bool kept = now.compare(at, B, before, at, B) == 0;
          EXPECT_EQ(kept, keep && inBlock >= B) << "after " << oldLen << " bytes";
          if (kept) {
            ++keptSeen;
            // The last whole cipher block is left out, since ciphertext stealing changes how it is
            // stored once the data grows. With AES and 920 bytes there are 57 whole blocks, so the
            // first 56, or 896 bytes, must be unchanged.
            const std::size_t whole = (inBlock / B - 1) * B;
            EXPECT_EQ(now.substr(at + B, whole), before.substr(at + B, whole)) << "after " << oldLen << " bytes";
          }
        }
        before = now;
      };
      // Most appends are small and stay in one block; every tenth may be up to 9000 bytes and run
      // across several.
      for (int i = 0; i < 120; ++i) append(Pattern(1 + gen() % (i % 10 == 0 ? 9000 : 700), gen()));
      while (data.size() % unit < 2 * B) append("x");
      if (keep) {
        // Guards against passing without having tested anything: enough appends must really have
        // kept their IV.
        EXPECT_GT(keptSeen, 50);
      }
      std::string copy = w.Disk();
      TMemCipher r(c, copy);
      EXPECT_EQ(ReadAll(r.S()), data);

      // A changed byte below the end of the last block: a new IV for it.
      const std::size_t last = (data.size() - 1) / unit * 4096;
      // Flipping one bit makes sure the byte differs from what is stored.
      data.back() = static_cast<char>(data.back() ^ 1);
      w.S().Seek(-1, soEnd);
      w.S().WriteBuffer(&data.back(), 1);
      w.S().Flush();
      // The variable still holds the file as it was after the last append, so only the one-byte
      // rewrite lies between the two IVs.
      EXPECT_NE(w.Disk().substr(last, B), before.substr(last, B));
      copy = w.Disk();
      TMemCipher again(c, copy);
      EXPECT_EQ(ReadAll(again.S()), data);
    }
  }
}

TEST(CipherStream, SeekWriteInTheMiddleAndTruncate) {
  for (const auto &c : kCryptors) {
    SCOPED_TRACE(c.Name);
    std::string disk, data = Pattern(10000, 7);
    {
      TMemCipher w(c, disk);
      w.S().WriteBuffer(data.data(), 10000);
      EXPECT_EQ(w.S().Seek(-10, soEnd), 9990);
      EXPECT_EQ(w.S().Seek(0, soCurrent), 9990);
      // A target before the start is refused with -1.
      EXPECT_EQ(w.S().Seek(-1, soBeginning), -1);
      w.S().Seek(4075, soBeginning);  // across the first block boundary
      // With AES these bytes cover 4075 to 4084 and so lie on both sides of the unit boundary at
      // 4080.
      w.S().WriteBuffer("ABCDEFGHIJ", 10);
      data.replace(4075, 10, "ABCDEFGHIJ");
      // With AES this leaves a single byte in the second block, less than one cipher block, which
      // is stored differently from longer rests.
      w.S().SetSize(4081);
      data.resize(4081);
      w.S().Seek(5000, soBeginning);  // past the end: the gap reads as zeros
      w.S().WriteBuffer("Z", 1);
      data.resize(5000, '\0');
      data += "Z";
    }
    TMemCipher r(c, disk);
    EXPECT_EQ(ReadAll(r.S()), data);
    r.S().SetSize(3);
    EXPECT_EQ(ReadAll(r.S()), data.substr(0, 3));
    r.S().SetSize(0);
    EXPECT_EQ(r.S().GetSize(), 0);
    // Cutting to nothing must leave no lone IV behind, so the file has to end up with no bytes at
    // all.
    r.Close();
    EXPECT_TRUE(disk.empty());
  }
}

TEST(CipherStream, RewritingTheSameDataDrawsFreshIVs) {
  for (const auto &c : kCryptors) {
    SCOPED_TRACE(c.Name);
    const std::string data = Pattern(9000, 3);
    std::string a, b;
    {
      TMemCipher w(c, a);
      w.S().WriteBuffer(data.data(), 9000);
    }
    {
      TMemCipher w(c, b);
      w.S().WriteBuffer(data.data(), 9000);
    }
    ASSERT_EQ(a.size(), b.size());
    // The data and key are equal in both files, so only a different IV can make the blocks differ.
    // For RC2, the 16 bytes compared are the IV and the first cipher block.
    for (std::size_t at = 0; at < a.size(); at += 4096) EXPECT_NE(a.substr(at, 16), b.substr(at, 16)) << at;
    const std::string before = a;
    {
      TMemCipher w(c, a);  // the same bytes written over the first block
      w.S().WriteBuffer(data.data(), 10);
    }
    // Even an unchanged rewrite enciphers its block anew, but the blocks it didn't touch must stay
    // the same byte for byte.
    EXPECT_NE(a.substr(0, 4096), before.substr(0, 4096));
    EXPECT_EQ(a.substr(4096), before.substr(4096));
  }
}

TEST(CipherStream, FullDiskBlockIsPlainCbcAsOpensslEncSees) {
  if (RunProgram({"openssl", "version"}) != 0) GTEST_SKIP() << "openssl is missing";
  const std::u16string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string d = Utf16ToUtf8(dir);
  struct TPeer {
    TCryptorCase C;
    // RC2 sits in OpenSSL's legacy provider. Naming a provider stops the default one from loading
    // by itself, so both are listed.
    std::vector<std::string> Cipher;
  } peers[] = {{{"AES-128", 2, 16}, {"-aes-128-cbc"}},
               {{"AES-256", 2, 32}, {"-aes-256-cbc"}},
               {{"RC2-128", 1, 16}, {"-rc2-cbc", "-provider", "legacy", "-provider", "default"}}};
  for (const auto &p : peers) {
    SCOPED_TRACE(p.C.Name);
    const int block = p.C.Algorithm == 1 ? 8 : 16;
    const int unit = 4096 - block;
    // Two full units are compared below; the 100 bytes after them make sure that a short last
    // block follows.
    const std::string data = Pattern(static_cast<std::size_t>(unit) * 2 + 100, 11);
    std::string disk;
    {
      TMemCipher w(p.C, disk);
      w.S().WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    }
    for (int blk = 0; blk < 2; ++blk) {
      const std::string iv = disk.substr(static_cast<std::size_t>(blk) * 4096, static_cast<std::size_t>(block));
      const std::string ct = disk.substr(static_cast<std::size_t>(blk) * 4096 + static_cast<std::size_t>(block), static_cast<std::size_t>(unit));
      // The temporary file stream closes at the end of this statement, so the data is on the file
      // before openssl reads it.
      std::ofstream(d + "/plain", std::ios::binary) << data.substr(static_cast<std::size_t>(blk * unit), static_cast<std::size_t>(unit));
      std::vector<std::string> args = {"openssl", "enc"};
      args.insert(args.end(), p.Cipher.begin(), p.Cipher.end());
      // Padding is turned off because a data unit is a whole number of cipher blocks: 255 × 16 for
      // AES, 511 × 8 for RC2. With padding, openssl would add one more block.
      args.insert(args.end(), {"-nopad", "-K", Hex(Key(p.C.KeySize)), "-iv", Hex(iv), "-in", d + "/plain", "-out", d + "/ct"});
      ASSERT_EQ(RunProgram(args), 0);
      std::ifstream in(d + "/ct", std::ios::binary);
      const std::string peer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(Hex(peer), Hex(ct)) << "block " << blk;
    }
  }
  std::filesystem::remove_all(d);
}

// The short last block: ciphertext stealing in the CS3 order (the stolen
// block before the partial one), which is openssl's CS1 output with its last
// two pieces swapped; below one cipher block, the bytes XORed with E(IV).
TEST(CipherStream, ShortLastBlockAgreesWithOpensslCtsAndEcb) {
  if (RunProgram({"openssl", "version"}) != 0) GTEST_SKIP() << "openssl is missing";
  const std::u16string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string d = Utf16ToUtf8(dir);
  const TCryptorCase aes{"AES-128", 2, 16};
  const std::string keyHex = Hex(Key(16));
  // The lengths cover less than a cipher block (5), exactly one (16), one or two and a part (20
  // and 40), and the longest short block (4079). The 4080 bytes before them fill the first disk
  // block.
  for (std::size_t tail : {5u, 16u, 20u, 40u, 4079u}) {
    SCOPED_TRACE(tail);
    const std::string data = Pattern(4080 + tail, static_cast<unsigned>(tail));
    std::string disk;
    {
      TMemCipher w(aes, disk);
      w.S().WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    }
    ASSERT_EQ(disk.size(), 4096 + 16 + tail);
    const std::string iv = disk.substr(4096, 16), ct = disk.substr(4096 + 16);
    const std::string plain = data.substr(4080);
    std::vector<std::string> args = {"openssl", "enc", "-nopad", "-K", keyHex, "-in", d + "/p", "-out", d + "/c"};
    std::string expect;
    if (tail < 16) {
      // For a rest below 16 bytes, openssl enciphers the IV itself as one ECB block, which gives
      // the E(IV) that is XORed with the data below.
      std::ofstream(d + "/p", std::ios::binary) << iv;
      args.insert(args.begin() + 2, "-aes-128-ecb");
    } else {
      std::ofstream(d + "/p", std::ios::binary) << plain;
      args.insert(args.begin() + 2, {"-aes-128-cbc-cts", "-iv", Hex(iv)});
    }
    ASSERT_EQ(RunProgram(args), 0);
    std::ifstream in(d + "/c", std::ios::binary);
    std::string peer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (tail < 16) {
      expect = plain;
      for (std::size_t i = 0; i < tail; ++i) expect[i] = static_cast<char>(expect[i] ^ peer[i]);
    } else if (tail % 16 == 0) {
      expect = peer;  // whole blocks: plain CBC
    } else {
      // For a tail of 40, t is 8 and head is 16. The peer's output holds 16 bytes, then the 8-byte
      // piece, then the last full block; the expected order puts that full block before the piece.
      const std::size_t t = tail % 16, head = tail - t - 16;
      expect = peer.substr(0, head) + peer.substr(head + t, 16) + peer.substr(head, t);
    }
    EXPECT_EQ(Hex(ct), Hex(expect));
  }
  std::filesystem::remove_all(d);
}

TEST(CipherStream, RefreshSeesWhatAnotherStreamWroteToTheFile) {
  const std::u16string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::u16string path = AppendPathW(dir, u"shared.dat");
  const std::string k = Key(16);
  // Each call opens the same file with its own cipher stream, so the two share the file but
  // neither the cached block nor the position.
  auto open = [&] {
    auto cs = std::make_unique<TCipherStream>(std::make_unique<TCipherStreamCryptorAES>());
    cs->SetKey(k.data(), k.size());
    cs->SetUnderlyingStream(TDosStream::CreateW(path, foRead | foWrite | foAlways));
    return cs;
  };
  auto first = open(), second = open();
  first->WriteBuffer("version one", 11);
  first->Flush();
  second->Refresh();
  EXPECT_EQ(ReadAll(*second), "version one");
  first->SetPosition(0);
  first->WriteBuffer("VERSION TWO and more", 20);
  first->Flush();
  EXPECT_EQ(ReadAll(*second), "version one");  // the cached block until told
  second->Refresh();
  EXPECT_EQ(ReadAll(*second), "VERSION TWO and more");
  EXPECT_EQ(second->Seek(INT64_MAX, soBeginning), -1);
  // Both streams must let go of the file before its directory is removed.
  first.reset();
  second.reset();
  std::filesystem::remove_all(Utf16ToUtf8(dir));
}

TEST(CipherStream, UnderlyingStreamIsTakenOnceAndNeverACipherStream) {
  TCipherStream cs(std::make_unique<TCipherStreamCryptorAES>());
  std::unique_ptr<TStream> inner = std::make_unique<TCipherStream>(std::make_unique<TCipherStreamCryptorAES>());
  EXPECT_FALSE(cs.SetUnderlyingStream(std::move(inner)));
  // A refused stream is not moved from, so the caller keeps it and may use it elsewhere.
  EXPECT_NE(inner, nullptr);  // still the caller's
  std::unique_ptr<TStream> mem = std::make_unique<TMemoryStream>();
  EXPECT_TRUE(cs.SetUnderlyingStream(std::move(mem)));
  std::unique_ptr<TStream> second = std::make_unique<TMemoryStream>();
  EXPECT_FALSE(cs.SetUnderlyingStream(std::move(second)));
  EXPECT_NE(second, nullptr);
  // No key yet: data cannot pass.
  EXPECT_THROW(cs.Write("x", 1), ECipherStreamError);
  EXPECT_FALSE(cs.SetKey("short", 5));  // AES takes 16, 24 or 32 bytes
}

TEST(CipherStream, PlainLengthFollowsFromTheFileLength) {
  // A block counts only from the first byte after its IV. For AES, the lengths 4097 and 4112 both
  // give 4080, because the second block holds no more than its IV, and 4113 gives 4081.
  struct {
    std::int64_t File;
    int Cipher;
    std::int64_t Plain;
  } cases[] = {{0, 16, 0},      {16, 16, 0},     {17, 16, 1},        {4095, 16, 4079}, {4096, 16, 4080},
               {4097, 16, 4080}, {4112, 16, 4080}, {4113, 16, 4081}, {8, 8, 0},        {9, 8, 1},
               {4096, 8, 4088}, {8192, 8, 8176}};
  for (const auto &c : cases) EXPECT_EQ(TCipherStream::PlainSizeOf(c.File, 4096, c.Cipher), c.Plain) << c.File;
}

TEST(CipherStream, DamagedTailTooShortForDataIsIgnored) {
  const TCryptorCase aes{"AES-128", 2, 16};
  std::string disk;
  {
    TMemCipher w(aes, disk);
    w.S().WriteBuffer(std::string(4080, 'q').data(), 4080);
  }
  disk += std::string(10, '\x01');  // a stray partial IV
  TMemCipher r(aes, disk);
  EXPECT_EQ(r.S().GetSize(), 4080);
  EXPECT_EQ(ReadAll(r.S()), std::string(4080, 'q'));
  r.S().Seek(0, soEnd);
  r.S().WriteBuffer("tail", 4);
  r.Close();
  // The new block starts at 4096 with a full IV, so it replaces the 10 stray bytes instead of
  // following them.
  EXPECT_EQ(disk.size(), 4096u + 16 + 4);
  TMemCipher again(aes, disk);
  EXPECT_EQ(ReadAll(again.S()), std::string(4080, 'q') + "tail");
}

// Writes of many whole blocks, which several threads encipher: over old data
// and past the end, from a block boundary and from inside a block, and over a
// block that a small write left pending. The file reads back as the plain
// model and no two blocks share an IV.
TEST(CipherStream, LongWritesReadBackAndDrawAnIVPerBlock) {
  for (const auto &c : kCryptors) {
    SCOPED_TRACE(c.Name);
    const std::size_t B = c.Algorithm == 1 ? 8 : 16, unit = 4096 - B;
    std::string disk, model = Pattern(unit * 700 + 5, 21);
    {
      TMemCipher w(c, disk, false, true);
      w.S().WriteBuffer(model.data(), static_cast<std::int64_t>(model.size()));
      w.S().Seek(static_cast<std::int64_t>(unit * 300 + 9), soBeginning);
      w.S().WriteBuffer("pending", 7);  // left in the cached block, then written over
      model.replace(unit * 300 + 9, 7, "pending");
      // The first piece starts on a boundary, covers the pending block and runs past the end, from
      // 705 units' space to 1103 units. The second starts and ends inside blocks, and the third
      // starts on a boundary and ends one byte into a block.
      struct TPiece {
        std::size_t At, Size;
      } pieces[] = {{unit * 3, unit * 1100}, {unit * 200 + 17, unit * 300 + 99}, {unit * 1000, unit * 40 + 1}};
      unsigned seed = 40;
      for (const TPiece &p : pieces) {
        const std::string data = Pattern(p.Size, ++seed);
        w.S().Seek(static_cast<std::int64_t>(p.At), soBeginning);
        w.S().WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
        if (model.size() < p.At + p.Size) model.resize(p.At + p.Size, '\0');
        model.replace(p.At, p.Size, data);
        ASSERT_EQ(w.S().GetSize(), static_cast<std::int64_t>(model.size()));
      }
    }
    ASSERT_EQ(static_cast<std::int64_t>(disk.size()),
              ExpectedDiskSize(static_cast<std::int64_t>(model.size()), static_cast<int>(B)));
    std::set<std::string> ivs;
    for (std::size_t at = 0; at < disk.size(); at += 4096) ivs.insert(disk.substr(at, B));
    // A repeated IV would make the set smaller than the number of disk blocks, which is rounded up
    // to count a short last one.
    EXPECT_EQ(ivs.size(), (disk.size() + 4095) / 4096);
    TMemCipher r(c, disk);
    // Compared as a plain truth value, so that a failure doesn't print megabytes of data.
    EXPECT_TRUE(ReadAll(r.S()) == model);
  }
}

// A long append after a short one: the block the short append left pending
// reaches the file before the blocks after it, so that a crash between the
// two never leaves the file longer than a block that is not whole on it.
TEST(CipherStream, BlocksReachTheFileInTheOrderTheyWereWritten) {
  // Notes where each write to the underlying stream starts, then passes it on unchanged. The list
  // must outlive the stream, as it is held by reference.
  class TRecording : public TMemoryStream {
  public:
    explicit TRecording(std::vector<std::int64_t> &Starts) : fStarts(Starts) {}
    std::int64_t Write(const void *Buffer, std::int64_t Count) override {
      fStarts.push_back(GetPosition());
      return TMemoryStream::Write(Buffer, Count);
    }

  private:
    std::vector<std::int64_t> &fStarts;
  };
  for (const auto &c : kCryptors) {
    SCOPED_TRACE(c.Name);
    for (bool keep : {false, true}) {
      std::vector<std::int64_t> starts;
      auto cs = std::make_unique<TCipherStream>(MakeCryptor(c.Algorithm));
      cs->SetKeepIVOnAppend(keep);
      cs->SetBulkWrites(true);
      const std::string k = Key(c.KeySize);
      ASSERT_TRUE(cs->SetKey(k.data(), k.size()));
      ASSERT_TRUE(cs->SetUnderlyingStream(std::make_unique<TRecording>(starts)));
      const std::string head = Pattern(100, 1), body = Pattern(4096 * 600, 2);
      cs->WriteBuffer(head.data(), static_cast<std::int64_t>(head.size()));
      cs->Flush();
      cs->WriteBuffer(body.data(), static_cast<std::int64_t>(body.size()));
      cs->Flush();
      // Leaves at least two entries after the first, without which the order check would have
      // nothing to compare.
      ASSERT_GE(starts.size(), 3u);
      // The first entry comes from flushing the 100-byte head. The long append then goes back to
      // that block, and from there on the starts may not go backwards.
      EXPECT_TRUE(std::is_sorted(starts.begin() + 1, starts.end())) << (keep ? "IV kept on append" : "");
      EXPECT_EQ(ReadAll(*cs), head + body);
    }
  }
}
