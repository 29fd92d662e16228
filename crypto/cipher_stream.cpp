#include "crypto/cipher_stream.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <openssl/crypto.h>

#include "crypto/random_gen.h"
#include "foundation/file_streams.h"
#include "foundation/report_except.h"

namespace {

// Whole data units written at once take this many blocks per write to the
// underlying stream; a run of at least two such batches is enciphered by
// helper threads, each with its own copy of the keyed cryptor, while the
// caller's thread writes the batch before.
constexpr std::int64_t kBatchUnits = 512;
constexpr unsigned kMaxHelpers = 4;

// Enciphers the units of one batch in place of disk blocks whose IVs are set:
// block i of Disk is its IV followed by room for unit i of Plain.
class TUnitEncipherer {
public:
  TUnitEncipherer(TCipherStreamAbstractCryptor &Own, unsigned Helpers, std::size_t CipherBlock, std::size_t DiskBlock)
      : fOwn(Own), fB(CipherBlock), fDisk(DiskBlock) {
    for (unsigned i = 0; i < Helpers; ++i) {
      std::unique_ptr<TCipherStreamAbstractCryptor> c = Own.Clone();
      if (!c) break;
      fCryptors.push_back(std::move(c));
    }
    for (std::size_t i = 0; i < fCryptors.size(); ++i) fThreads.emplace_back([this, i] { Serve(i); });
  }
  ~TUnitEncipherer() {
    {
      std::unique_lock lock(fLock);
      fDone.wait(lock, [this] { return fBusy == 0; });
      fStop = true;
    }
    fWake.notify_all();
    for (std::thread &t : fThreads) t.join();
  }
  TUnitEncipherer(const TUnitEncipherer &) = delete;
  TUnitEncipherer &operator=(const TUnitEncipherer &) = delete;

  // Starts on Units units; without helpers they are done before it returns.
  void Start(const std::uint8_t *Plain, std::uint8_t *Disk, std::size_t Units) {
    if (fThreads.empty()) {
      fOk = Encipher(fOwn, Plain, Disk, 0, Units);
      return;
    }
    {
      std::lock_guard lock(fLock);
      fPlain = Plain;
      fOut = Disk;
      fUnits = Units;
      fOk = true;
      fBusy = fThreads.size();
      ++fJob;
    }
    fWake.notify_all();
  }
  // Waits for the batch started last; false when a cryptor failed.
  bool Wait() {
    std::unique_lock lock(fLock);
    fDone.wait(lock, [this] { return fBusy == 0; });
    return fOk;
  }

private:
  bool Encipher(TCipherStreamAbstractCryptor &C, const std::uint8_t *Plain, std::uint8_t *Disk, std::size_t From,
                std::size_t To) const {
    const std::size_t unit = fDisk - fB;
    for (std::size_t i = From; i < To; ++i) {
      std::uint8_t *block = Disk + i * fDisk;
      if (!C.CBC_Encrypt(Plain + i * unit, block + fB, block, unit)) return false;
    }
    return true;
  }
  void Serve(std::size_t Index) {
    std::uint64_t seen = 0;
    for (;;) {
      const std::uint8_t *plain;
      std::uint8_t *out;
      std::size_t units;
      {
        std::unique_lock lock(fLock);
        fWake.wait(lock, [&] { return fStop || fJob != seen; });
        if (fStop) return;
        seen = fJob;
        plain = fPlain;
        out = fOut;
        units = fUnits;
      }
      const std::size_t n = fThreads.size();
      const bool ok = Encipher(*fCryptors[Index], plain, out, units * Index / n, units * (Index + 1) / n);
      {
        std::lock_guard lock(fLock);
        fOk = fOk && ok;
        --fBusy;
      }
      fDone.notify_all();
    }
  }

  TCipherStreamAbstractCryptor &fOwn;
  const std::size_t fB, fDisk;
  std::vector<std::unique_ptr<TCipherStreamAbstractCryptor>> fCryptors;
  std::vector<std::thread> fThreads;
  std::mutex fLock;
  std::condition_variable fWake, fDone;
  std::uint64_t fJob = 0;
  std::size_t fBusy = 0;
  bool fStop = false, fOk = true;
  const std::uint8_t *fPlain = nullptr;
  std::uint8_t *fOut = nullptr;
  std::size_t fUnits = 0;
};

}  // namespace

TCipherStream::TCipherStream(std::unique_ptr<TCipherStreamAbstractCryptor> Cryptor) : fCryptor(std::move(Cryptor)) {
  if (!fCryptor) throw ECipherStreamError("No cryptor for the cipher stream");
  fCipherBlock = fCryptor->CipherBlockSize();
  fDiskBlock = fCryptor->DiskBlockSize();
  fDataUnit = fCryptor->DataUnitSize();
  if (fCipherBlock <= 0 || fCipherBlock > 64 || fDiskBlock <= fCipherBlock || fDataUnit != fDiskBlock - fCipherBlock ||
      fDataUnit % fCipherBlock != 0)
    throw ECipherStreamError("Bad block sizes of the cipher stream's cryptor");
  fPlain.assign(static_cast<std::size_t>(fDataUnit), 0);
  fDisk.assign(static_cast<std::size_t>(fDiskBlock), 0);
  fWork.assign(static_cast<std::size_t>(fDiskBlock), 0);
}

TCipherStream::~TCipherStream() {
  try {
    if (fStream && fKeySet) StoreBlock();
  } catch (const std::exception &e) {
    WriteExLog(u"CiphStrm", u"TCipherStream.Destroy", &e);
  }
  OPENSSL_cleanse(fPlain.data(), fPlain.size());
  OPENSSL_cleanse(fDisk.data(), fDisk.size());
  OPENSSL_cleanse(fWork.data(), fWork.size());
}

bool TCipherStream::SetKey(const void *KeyData, std::size_t KeySize) {
  fKeySet = fCryptor->SetKey(KeyData, KeySize);
  return fKeySet;
}

bool TCipherStream::SetUnderlyingStream(std::unique_ptr<TStream> &&Stream) {
  if (fStream || !Stream || dynamic_cast<TCipherStream *>(Stream.get()) != nullptr) return false;
  fStream = std::move(Stream);
  fSize = PlainSizeOf(std::max<std::int64_t>(0, fStream->GetSize()), fDiskBlock, fCipherBlock);
  fPosition = 0;
  fBlock = -1;
  fPlainLen = 0;
  fDirty = false;
  fSealedLen = 0;
  return true;
}

std::int64_t TCipherStream::DiskSizeOf(std::int64_t PlainSize) const {
  const std::int64_t full = PlainSize / fDataUnit, rest = PlainSize % fDataUnit;
  return full * fDiskBlock + (rest > 0 ? fCipherBlock + rest : 0);
}

std::int64_t TCipherStream::PlainSizeOf(std::int64_t FileSize, int DiskBlock, int CipherBlock) {
  if (FileSize <= 0 || DiskBlock <= CipherBlock || CipherBlock <= 0) return 0;
  const std::int64_t full = FileSize / DiskBlock, rest = FileSize % DiskBlock;
  return full * (DiskBlock - CipherBlock) + (rest > CipherBlock ? rest - CipherBlock : 0);
}

void TCipherStream::Require() const {
  if (!fStream) throw ECipherStreamError("The cipher stream has no underlying stream");
  if (!fKeySet) throw ECipherStreamError("The cipher stream has no key");
}

std::int64_t TCipherStream::BlockLength(std::int64_t Block) const {
  const std::int64_t start = Block * fDataUnit;
  return start >= fSize ? 0 : std::min<std::int64_t>(fDataUnit, fSize - start);
}

// ---- block encoding ----

void TCipherStream::Encipher(const std::uint8_t *IV, const std::uint8_t *Plain, std::uint8_t *Out,
                             std::size_t Length) {
  const std::size_t B = static_cast<std::size_t>(fCipherBlock);
  std::uint8_t *work = fWork.data();
  bool ok = true;
  if (Length % B == 0) {
    ok = fCryptor->CBC_Encrypt(Plain, Out, IV, Length);
  } else if (Length < B) {
    // Too short for a block: XOR with E(IV), which is CBC of the IV under a zero IV.
    std::memset(work, 0, B);
    ok = fCryptor->CBC_Encrypt(IV, work + B, work, B);
    for (std::size_t i = 0; i < Length; ++i) Out[i] = Plain[i] ^ work[B + i];
  } else {
    // Ciphertext stealing: C1 .. Cn of the whole blocks, then E(Cn ^ P*0),
    // then the first t bytes of Cn.
    const std::size_t n = Length / B, t = Length % B, whole = n * B;
    ok = fCryptor->CBC_Encrypt(Plain, work, IV, whole);
    std::uint8_t *last = work + whole;  // zero-padded tail, then its cipher block
    std::memset(last, 0, B);
    std::memcpy(last, Plain + whole, t);
    ok = ok && fCryptor->CBC_Encrypt(last, last + B, work + whole - B, B);
    std::memcpy(Out, work, whole - B);
    std::memcpy(Out + whole - B, last + B, B);
    std::memcpy(Out + whole, work + whole - B, t);
  }
  if (!ok) throw ECipherStreamError("Stream write error");
}

void TCipherStream::Decipher(const std::uint8_t *IV, const std::uint8_t *In, std::uint8_t *Plain,
                             std::size_t Length) {
  const std::size_t B = static_cast<std::size_t>(fCipherBlock);
  std::uint8_t *work = fWork.data();
  bool ok = true;
  if (Length % B == 0) {
    ok = fCryptor->CBC_Decrypt(In, Plain, IV, Length);
  } else if (Length < B) {
    std::memset(work, 0, B);
    ok = fCryptor->CBC_Encrypt(IV, work + B, work, B);
    for (std::size_t i = 0; i < Length; ++i) Plain[i] = In[i] ^ work[B + i];
  } else {
    const std::size_t n = Length / B, t = Length % B, whole = n * B;
    // D(X) of the stolen block X gives Cn ^ P*0: its head XOR the t stored
    // bytes of Cn is the tail P*, its rest completes Cn.
    std::uint8_t *d = work + whole;
    std::memset(d, 0, B);
    ok = fCryptor->CBC_Decrypt(In + whole - B, d, d, B);
    std::memcpy(work, In, whole - B);
    std::memcpy(work + whole - B, In + whole, t);
    std::memcpy(work + whole - B + t, d + t, B - t);
    std::uint8_t tail[64];
    for (std::size_t i = 0; i < t; ++i) tail[i] = d[i] ^ In[whole + i];
    ok = ok && fCryptor->CBC_Decrypt(work, Plain, IV, whole);
    std::memcpy(Plain + whole, tail, t);
    OPENSSL_cleanse(tail, sizeof tail);
  }
  if (!ok) throw ECipherStreamError("Stream read error");
}

// ---- the cached block ----

void TCipherStream::LoadBlock(std::int64_t Block) {
  const std::size_t B = static_cast<std::size_t>(fCipherBlock);
  const std::int64_t len = BlockLength(Block);
  fBlock = Block;
  fPlainLen = static_cast<std::size_t>(len);
  fDirty = false;
  fSealedLen = 0;
  if (len == 0) return;
  const std::int64_t want = static_cast<std::int64_t>(B) + len;
  std::int64_t got = 0;
  if (fAheadUnits > 0 && Block >= fAheadFirst && Block < fAheadFirst + fAheadUnits) {
    std::memcpy(fDisk.data(), fAhead.data() + (Block - fAheadFirst) * fDiskBlock, static_cast<std::size_t>(want));
    got = want;
  } else {
    if (fStream->Seek(Block * fDiskBlock, soBeginning) != Block * fDiskBlock)
      throw ECipherStreamError("Stream read error");
    while (got < want) {
      const std::int64_t r = fStream->Read(fDisk.data() + got, want - got);
      if (r <= 0) break;
      got += r;
    }
  }
  if (got != want) {
    fBlock = -1;
    fPlainLen = 0;
    throw ECipherStreamError("Stream read error");
  }
  Decipher(fDisk.data(), fDisk.data() + B, fPlain.data(), static_cast<std::size_t>(len));
  if (fKeepIVOnAppend) fSealedLen = fPlainLen;
}

void TCipherStream::StoreBlock() {
  if (!fDirty || fBlock < 0) return;
  const std::size_t B = static_cast<std::size_t>(fCipherBlock);
  if (fPlainLen > 0) {
    // An append to a block on the file (of one cipher block or more, below
    // which the bytes are XORed with E(IV) and cannot grow into CBC safely)
    // enciphers again from its last whole cipher block on, chained to the
    // cipher block before it, under the IV it has; else a new IV.
    const bool append = fKeepIVOnAppend && fSealedLen >= B && fPlainLen > fSealedLen;
    const std::size_t from = append ? (fSealedLen / B - 1) * B : 0;
    fSealedLen = 0;
    if (!append && !CipherStreamRandBytes(fDisk.data(), B)) throw ECipherStreamError("Stream write error");
    std::uint8_t chain[64];
    std::memcpy(chain, fDisk.data() + from, B);  // the IV, or the cipher block before `from`
    Encipher(chain, fPlain.data() + from, fDisk.data() + B + from, fPlainLen - from);
    const std::size_t first = append ? B + from : 0;
    const std::int64_t at = fBlock * fDiskBlock + static_cast<std::int64_t>(first);
    if (fStream->Seek(at, soBeginning) != at) throw ECipherStreamError("Stream write error");
    const std::int64_t want = static_cast<std::int64_t>(B + fPlainLen - first);
    if (fStream->Write(fDisk.data() + first, want) != want) throw ECipherStreamError("Stream write error");
    if (fKeepIVOnAppend) fSealedLen = fPlainLen;
  }
  fDirty = false;
}

void TCipherStream::DropCache() {
  fBlock = -1;
  fPlainLen = 0;
  fDirty = false;
  fSealedLen = 0;
}

void TCipherStream::CacheBlock(std::int64_t Block, bool Load) {
  if (fBlock == Block) return;
  StoreBlock();
  if (Load) {
    LoadBlock(Block);
  } else {
    fBlock = Block;
    fPlainLen = static_cast<std::size_t>(BlockLength(Block));
    fDirty = false;
    fSealedLen = 0;
  }
}

void TCipherStream::ReadAhead(std::int64_t First, std::int64_t Last) {
  fAheadUnits = 0;
  const std::int64_t want = (Last - First) * fDiskBlock + fCipherBlock + BlockLength(Last);
  fAhead.resize(static_cast<std::size_t>(want));
  if (fStream->Seek(First * fDiskBlock, soBeginning) != First * fDiskBlock) return;
  std::int64_t got = 0;
  while (got < want) {
    const std::int64_t r = fStream->Read(fAhead.data() + got, want - got);
    if (r <= 0) break;
    got += r;
  }
  if (got != want) return;
  fAheadFirst = First;
  fAheadUnits = Last - First + 1;
}

// ---- stream operations ----

std::int64_t TCipherStream::Read(void *Buffer, std::int64_t Count) {
  Require();
  if (Count <= 0 || fPosition >= fSize) return 0;
  auto *out = static_cast<std::uint8_t *>(Buffer);
  std::int64_t done = 0;
  Count = std::min(Count, fSize - fPosition);
  // Two or more blocks to load come from the underlying stream in one call
  // (at most 64 at a time), once the cached block is on it; what was read
  // ahead serves this call only.
  constexpr std::int64_t kMaxAhead = 64;
  const std::int64_t firstUnit = fPosition / fDataUnit, lastUnit = (fPosition + Count - 1) / fDataUnit;
  const std::int64_t aheadFrom = firstUnit == fBlock ? firstUnit + 1 : firstUnit;
  struct TAheadEnd {
    std::int64_t &Units;
    ~TAheadEnd() { Units = 0; }
  } aheadEnd{fAheadUnits};
  if (lastUnit > aheadFrom) {
    StoreBlock();
    ReadAhead(aheadFrom, std::min(lastUnit, aheadFrom + kMaxAhead - 1));
  }
  while (done < Count) {
    const std::int64_t block = fPosition / fDataUnit;
    const std::size_t off = static_cast<std::size_t>(fPosition % fDataUnit);
    CacheBlock(block, true);
    if (off >= fPlainLen) break;
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(Count - done, static_cast<std::int64_t>(fPlainLen - off)));
    std::memcpy(out + done, fPlain.data() + off, n);
    done += static_cast<std::int64_t>(n);
    fPosition += static_cast<std::int64_t>(n);
  }
  return done;
}

void TCipherStream::WriteWholeUnits(const std::uint8_t *Plain, std::int64_t First, std::int64_t Units) {
  // The cached block, when among them, is written over whole; another one
  // goes to the file first, so that blocks reach it in the order they were
  // written (a block that grew is whole on the file before any block after
  // it makes the file longer).
  if (fBlock >= First && fBlock < First + Units) DropCache();
  else StoreBlock();
  const std::size_t B = static_cast<std::size_t>(fCipherBlock), D = static_cast<std::size_t>(fDiskBlock),
                    U = static_cast<std::size_t>(fDataUnit);
  const std::int64_t batches = (Units + kBatchUnits - 1) / kBatchUnits;
  const unsigned helpers =
      batches >= 2 ? std::min(kMaxHelpers, std::max(1u, std::thread::hardware_concurrency()) - 1) : 0;
  const std::size_t most = static_cast<std::size_t>(std::min(Units, kBatchUnits));
  // One batch is enciphered into one buffer while the other is written.
  std::vector<std::uint8_t> disk[2] = {std::vector<std::uint8_t>(most * D),
                                       std::vector<std::uint8_t>(batches > 1 ? most * D : 0)};
  std::vector<std::uint8_t> ivs(most * B);
  const auto unitsOf = [&](std::int64_t K) {
    return static_cast<std::size_t>(std::min(kBatchUnits, Units - K * kBatchUnits));
  };
  TUnitEncipherer crew(*fCryptor, helpers, B, D);
  const auto start = [&](std::int64_t K) {
    const std::size_t n = unitsOf(K);
    std::uint8_t *out = disk[K % 2].data();
    if (!CipherStreamRandBytes(ivs.data(), n * B)) throw ECipherStreamError("Stream write error");
    for (std::size_t i = 0; i < n; ++i) std::memcpy(out + i * D, ivs.data() + i * B, B);
    crew.Start(Plain + static_cast<std::size_t>(K) * kBatchUnits * U, out, n);
  };
  start(0);
  for (std::int64_t k = 0; k < batches; ++k) {
    if (!crew.Wait()) throw ECipherStreamError("Stream write error");
    if (k + 1 < batches) start(k + 1);
    const std::int64_t at = (First + k * kBatchUnits) * fDiskBlock;
    const auto want = static_cast<std::int64_t>(unitsOf(k) * D);
    if (fStream->Seek(at, soBeginning) != at || fStream->Write(disk[k % 2].data(), want) != want) {
      crew.Wait();
      throw ECipherStreamError("Stream write error");
    }
  }
}

std::int64_t TCipherStream::Write(const void *Buffer, std::int64_t Count) {
  Require();
  if (Count <= 0) return 0;
  if (fPosition > fSize) GrowTo(fPosition);
  const auto *in = static_cast<const std::uint8_t *>(Buffer);
  std::int64_t done = 0;
  while (done < Count) {
    const std::int64_t block = fPosition / fDataUnit;
    const std::size_t off = static_cast<std::size_t>(fPosition % fDataUnit);
    if (fBulkWrites && off == 0 && Count - done >= 2 * std::int64_t{fDataUnit}) {
      const std::int64_t units = (Count - done) / fDataUnit, n = units * fDataUnit;
      WriteWholeUnits(in + done, block, units);
      done += n;
      fPosition += n;
      fSize = std::max(fSize, fPosition);
      continue;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(Count - done, fDataUnit - static_cast<std::int64_t>(off)));
    const bool whole = off == 0 && n == static_cast<std::size_t>(fDataUnit);
    CacheBlock(block, !whole && block * fDataUnit < fSize);
    if (off < fSealedLen) fSealedLen = 0;  // a change, not an append
    std::memcpy(fPlain.data() + off, in + done, n);
    fPlainLen = std::max(fPlainLen, off + n);
    fDirty = true;
    done += static_cast<std::int64_t>(n);
    fPosition += static_cast<std::int64_t>(n);
    fSize = std::max(fSize, fPosition);
  }
  return done;
}

std::int64_t TCipherStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? fPosition : fSize;
  // Positions whose disk block would lie beyond the largest file offset are refused.
  const std::int64_t limit = INT64_MAX / fDiskBlock * fDataUnit;
  if ((Offset > 0 && base > limit - Offset) || base + Offset < 0 || base + Offset > limit) return -1;
  fPosition = base + Offset;
  return fPosition;
}

void TCipherStream::GrowTo(std::int64_t NewSize) {
  while (fSize < NewSize) {
    const std::int64_t block = fSize / fDataUnit;
    const std::size_t off = static_cast<std::size_t>(fSize % fDataUnit);
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(NewSize - fSize, fDataUnit - static_cast<std::int64_t>(off)));
    CacheBlock(block, off > 0);
    // Zeros appended right after a stolen block could repeat it: a new IV.
    fSealedLen = 0;
    std::memset(fPlain.data() + off, 0, n);
    fPlainLen = off + n;
    fDirty = true;
    fSize += static_cast<std::int64_t>(n);
  }
}

void TCipherStream::SetSize(std::int64_t NewSize) {
  Require();
  if (NewSize < 0) throw ECipherStreamError("Stream write error");
  if (NewSize == fSize) return;
  if (NewSize > fSize) {
    GrowTo(NewSize);
    return;
  }
  const std::int64_t block = NewSize / fDataUnit;
  const std::size_t off = static_cast<std::size_t>(NewSize % fDataUnit);
  if (fBlock > block || (fBlock == block && off == 0)) DropCache();
  if (off == 0) {
    StoreBlock();
    fSize = NewSize;
    fStream->SetSize(block * fDiskBlock);
  } else {
    CacheBlock(block, true);
    fPlainLen = off;
    fSealedLen = 0;
    fDirty = true;
    fSize = NewSize;
    StoreBlock();
    fStream->SetSize(block * fDiskBlock + fCipherBlock + static_cast<std::int64_t>(off));
  }
  if (fStream->GetSize() != DiskSizeOf(fSize)) throw ECipherStreamError("Stream write error");
}

void TCipherStream::Refresh() {
  Require();
  StoreBlock();
  DropCache();
  fSize = PlainSizeOf(std::max<std::int64_t>(0, fStream->GetSize()), fDiskBlock, fCipherBlock);
}

void TCipherStream::Discard() {
  Require();
  DropCache();
  fSize = PlainSizeOf(std::max<std::int64_t>(0, fStream->GetSize()), fDiskBlock, fCipherBlock);
}

void TCipherStream::Flush() {
  Require();
  StoreBlock();
  if (auto *dos = dynamic_cast<TDosStream *>(fStream.get())) {
    dos->Flush();
    if (dos->Status() != 0) throw ECipherStreamError("Stream write error");
  }
}
