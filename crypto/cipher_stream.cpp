#include "crypto/cipher_stream.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>

#include "crypto/random_gen.h"
#include "foundation/file_streams.h"
#include "foundation/report_except.h"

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
  if (fStream->Seek(Block * fDiskBlock, soBeginning) != Block * fDiskBlock)
    throw ECipherStreamError("Stream read error");
  const std::int64_t want = static_cast<std::int64_t>(B) + len;
  std::int64_t got = 0;
  while (got < want) {
    const std::int64_t r = fStream->Read(fDisk.data() + got, want - got);
    if (r <= 0) break;
    got += r;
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

// ---- stream operations ----

std::int64_t TCipherStream::Read(void *Buffer, std::int64_t Count) {
  Require();
  if (Count <= 0 || fPosition >= fSize) return 0;
  auto *out = static_cast<std::uint8_t *>(Buffer);
  std::int64_t done = 0;
  Count = std::min(Count, fSize - fPosition);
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

std::int64_t TCipherStream::Write(const void *Buffer, std::int64_t Count) {
  Require();
  if (Count <= 0) return 0;
  if (fPosition > fSize) GrowTo(fPosition);
  const auto *in = static_cast<const std::uint8_t *>(Buffer);
  std::int64_t done = 0;
  while (done < Count) {
    const std::int64_t block = fPosition / fDataUnit;
    const std::size_t off = static_cast<std::size_t>(fPosition % fDataUnit);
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

void TCipherStream::Flush() {
  Require();
  StoreBlock();
  if (auto *dos = dynamic_cast<TDosStream *>(fStream.get())) {
    dos->Flush();
    if (dos->Status() != 0) throw ECipherStreamError("Stream write error");
  }
}
