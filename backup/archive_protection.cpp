/*
 * Encrypts backup payloads on their way to a stream and decrypts them again. The writer gathers
 * plain bytes in a pending buffer, encrypts whole blocks once 2 MiB have gathered, and hands them
 * on; Finish pads and sends the rest. Both directions take their key from one helper, so salt
 * length, rounds and key size agree. The two sides may cut the data at different points, so they
 * rely on the cipher carrying its chaining value from one Transform to the next.
 */
#include "backup/archive_protection.h"

#include <cstring>

#include "crypto/pkcs12_derivation.h"
#include "crypto/pkcs_objects.h"
#include "crypto/random_gen.h"

namespace {

// Encrypted blocks are written to the underlying stream 2 MiB at a time.
constexpr std::size_t kOutChunk = 2u << 20;

// Keys the cipher for Mode from the password and salt; false when the
// derivation or the cipher is missing.
bool KeyCipher(TaRC2cbc &C, int Mode, const std::u16string &Password, const std::uint8_t Salt[8]) {
  std::uint8_t key[16], iv[8];
  const bool derived = DerivePbeKeyAndIV(Password, Salt, 8, kArchivePbeIterations, key, sizeof key, iv, sizeof iv);
  // The effective bits shape RC2's key expansion, so they are set before the key.
  C.SetEffectiveBits(128);
  const bool ok = derived && C.SetMode(Mode) && C.SetPrivateKey(key, sizeof key) && C.SetIVEx(iv, sizeof iv);
  // The chain above stops at its first failure without returning, so key and IV are wiped on
  // success and failure alike.
  WipeSecretMemory(key, sizeof key);
  WipeSecretMemory(iv, sizeof iv);
  return ok;
}

}  // namespace

TBackupEncryptStreamWriter::TBackupEncryptStreamWriter(TStream *AStream, bool OwnsStream,
                                                       const std::u16string &Password, TRandAbstract *Rand)
    : fStream(AStream), fOwnsStream(OwnsStream), fPassword(Password), fRand(Rand) {}

TBackupEncryptStreamWriter::~TBackupEncryptStreamWriter() {
  // Finish comes first because it may still have to derive the key from fPassword, when nothing
  // was ever written, and it needs fStream alive.
  Finish();
  WipeString(fPassword);
  WipeSecretMemory(fPending.data(), fPending.size());
  if (fOwnsStream) delete fStream;
}

void TBackupEncryptStreamWriter::Start() {
  fStarted = true;
  if (!fRand) {
    fOwnRand = std::make_unique<TRandAbstract>();
    fRand = fOwnRand.get();
  }
  std::uint8_t salt[8];
  fRand->RandBytes(salt, sizeof salt);
  // The salt goes out unencrypted ahead of the blocks, as the reader needs it to derive the same
  // key.
  fStream->Write(salt, sizeof salt);
  KeyCipher(fCipher, amEncrypt, fPassword, salt);
  // Fewer than kOutChunk bytes are pending when Finish runs, so its 1 to 8 padding bytes fit in
  // the 8 extra.
  fPending.reserve(kOutChunk + 8);
}

// With 13 bytes pending, 8 go out and 5 move to the front of the buffer.
void TBackupEncryptStreamWriter::Flush() {
  // Whole blocks are encrypted in place and written; a partial block waits.
  const std::size_t whole = fPending.size() / 8 * 8;
  if (!whole) return;
  fCipher.Transform(fPending.data(), whole / 8);
  fStream->Write(fPending.data(), static_cast<std::int64_t>(whole));
  fPending.erase(fPending.begin(), fPending.begin() + static_cast<std::ptrdiff_t>(whole));
}

std::int64_t TBackupEncryptStreamWriter::Write(const void *Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  // Nothing may follow the padding, so bytes arriving after Finish are dropped and leave
  // fPlainBytes unchanged.
  if (fFinished) return Count;
  if (!fStarted) Start();
  const auto *p = static_cast<const std::uint8_t *>(Buffer);
  fPending.insert(fPending.end(), p, p + Count);
  fPlainBytes += Count;
  if (fPending.size() >= kOutChunk) Flush();
  return Count;
}

void TBackupEncryptStreamWriter::Finish() {
  if (fFinished) return;
  // Without any write the payload is still the salt and one block of padding, 16 bytes, which the
  // reader accepts as empty data.
  if (!fStarted) Start();
  fFinished = true;
  // PKCS#5 padding: a whole block of 8s when the data fills whole blocks.
  const auto pad = static_cast<std::uint8_t>(8 - fPending.size() % 8);
  // The first pad is the count and the second the value: 13 pending bytes gain three 3s and make
  // 16.
  fPending.insert(fPending.end(), pad, pad);
  Flush();
}

bool DecryptBackupStream(TStream &Source, TStream &Dest, const std::u16string &Password) {
  Source.Seek(0, soBeginning);
  std::uint8_t salt[8];
  if (Source.Read(salt, 8) != 8) return false;
  const std::int64_t left = Source.GetSize() - 8;
  // Padding adds at least one byte, so even empty data leaves one block to read.
  if (left <= 0 || left % 8 != 0) return false;
  TaRC2cbc c;
  if (!KeyCipher(c, amDecrypt, Password, salt)) return false;
  std::vector<std::uint8_t> buf;
  for (std::int64_t done = 0; done < left;) {
    const std::int64_t n = left - done > static_cast<std::int64_t>(kOutChunk) ? static_cast<std::int64_t>(kOutChunk)
                                                                               : left - done;
    buf.resize(static_cast<std::size_t>(n));
    // Chunks reach Dest as they are decrypted, so a false answer may leave earlier ones there.
    if (Source.Read(buf.data(), n) != n || !c.Transform(buf.data(), static_cast<std::size_t>(n / 8))) return false;
    done += n;
    std::int64_t keep = n;
    if (done == left) {
      const std::uint8_t last = buf.back();
      if (last < 1 || last > 8) return false;
      // A last chunk of 8 bytes that is all padding leaves keep at 0, and nothing is written.
      keep -= last;
    }
    if (keep > 0 && Dest.Write(buf.data(), keep) != keep) return false;
  }
  return true;
}
