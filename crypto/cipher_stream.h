#pragma once
// The cipher stream of the encrypted store. The file under it is a row of
// disk blocks of DiskBlockSize bytes; each holds a fresh random IV of one
// cipher block followed by one data unit of DataUnitSize bytes enciphered in
// CBC mode under that IV. The last disk block may be short: an IV and the
// remaining bytes, enciphered with CBC and ciphertext stealing when they fill
// one cipher block or more (CBC-CS3: the last whole cipher block comes before
// the stolen partial one), else XORed with the encryption of the IV. So the
// deciphered length follows exactly from the file length. Reading, writing,
// seeking and truncating work anywhere; a block is re-enciphered under a new
// IV whenever it is written. Every block stands alone, so a long write may
// encipher its blocks on several threads at once (SetBulkWrites).
//
// One exception, for the owner of a file to ask for (SetKeepIVOnAppend): a
// block that was written and since then only grew at its end keeps its IV
// and the cipher blocks before its last whole one, and only the rest is
// enciphered and written again. The file is then exactly what enciphering
// the whole block under that IV gives (CBC chains forward), so readers see no
// difference; a file flushed after every small append (the message base
// after each store) avoids enciphering the same bytes again with every
// flush. It is meant for files whose every
// append starts with at least one cipher block of a record header that the
// program writes and whose first byte is not zero (a record magic): then no
// one who sees the file before and after an append can choose the block that
// is chained to a cipher block they saw, nor make a new cipher block repeat
// the stolen one of the shorter version.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/streams.h"

// A block cipher in CBC mode as the cipher stream needs it. The sizes are in
// bytes; DataUnitSize is DiskBlockSize less one cipher block and a multiple of
// it. CBC_Encrypt and CBC_Decrypt work on whole cipher blocks (Length is a
// multiple of CipherBlockSize), In and Out may be the same buffer, IVec holds
// one cipher block and is not changed; they answer false on failure.
class TCipherStreamAbstractCryptor : public TObject {
public:
  virtual int CipherBlockSize() const = 0;
  virtual int DiskBlockSize() const = 0;
  virtual int DataUnitSize() const = 0;
  virtual bool SetKey(const void *KeyData, std::size_t KeySize) = 0;
  virtual bool CBC_Encrypt(const void *In, void *Out, const void *IVec, std::size_t Length) = 0;
  virtual bool CBC_Decrypt(const void *In, void *Out, const void *IVec, std::size_t Length) = 0;
  // A copy under the same key for another thread to use, or nullptr when
  // the cryptor cannot be copied (then one thread does all the work).
  virtual std::unique_ptr<TCipherStreamAbstractCryptor> Clone() const { return nullptr; }
};

PELLAM_EXCEPTION_CLASS(ECipherStreamError, EStreamError);

class TCipherStream : public TStream {
public:
  // Takes ownership of the cryptor.
  explicit TCipherStream(std::unique_ptr<TCipherStreamAbstractCryptor> Cryptor);
  // Writes a pending block (failures go to the exception log), wipes the
  // buffers and frees the underlying stream and the cryptor.
  ~TCipherStream() override;
  TCipherStream(const TCipherStream &) = delete;
  TCipherStream &operator=(const TCipherStream &) = delete;

  // Passes the key to the cryptor; false when it refuses it.
  bool SetKey(const void *KeyData, std::size_t KeySize);
  // Takes the stream the data is enciphered into and reads its length. Refused
  // (false, Stream left with the caller) when one is set already or Stream is
  // itself a cipher stream.
  bool SetUnderlyingStream(std::unique_ptr<TStream> &&Stream);
  TStream *UnderlyingStream() const { return fStream.get(); }
  // Appends to a block written before keep its IV (see above). Off by default.
  void SetKeepIVOnAppend(bool Keep) {
    fKeepIVOnAppend = Keep;
    fSealedLen = 0;
  }
  // On: a write of many whole blocks goes to the underlying stream in large
  // writes, a long one enciphered by a few threads, for an owner that writes
  // a whole file while the user waits. Off (the default): block by block on
  // the caller's thread.
  void SetBulkWrites(bool On) { fBulkWrites = On; }
  // The sizes of a disk block and of the data unit it holds.
  int DiskBlockSize() const { return fDiskBlock; }
  int DataUnitSize() const { return fDataUnit; }
  // Marks the stream failed: nothing to do in this build.
  void SetError() {}

  // Read, write, seek and size act on the deciphered data. Read answers fewer
  // bytes only at the end of the data; Write raises ECipherStreamError when
  // the underlying stream fails or no key or stream is set.
  std::int64_t Read(void *Buffer, std::int64_t Count) override;
  std::int64_t Write(const void *Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override { return fSize; }
  void SetSize(std::int64_t NewSize) override;
  // Writes the pending block and flushes a file stream under it; raises on failure.
  void Flush();
  // Writes the pending block, forgets the cached one and takes the length
  // again from the underlying stream: call it after another process may have
  // changed the file (for instance once its lock is held).
  void Refresh();
  // Forgets the cached block unwritten and takes the length again from the
  // underlying stream: after a write that failed, whose bytes must not reach
  // the file later with another block's write or at close.
  void Discard();

  // The deciphered length of an underlying stream of FileSize bytes with
  // the given block sizes (trailing bytes too few to hold data are ignored).
  static std::int64_t PlainSizeOf(std::int64_t FileSize, int DiskBlock, int CipherBlock);

private:
  void Require() const;
  std::int64_t BlockLength(std::int64_t Block) const;
  // The length of the underlying stream that holds PlainSize bytes.
  std::int64_t DiskSizeOf(std::int64_t PlainSize) const;
  // Makes Block the cached block; loads its data unless Load is false.
  void CacheBlock(std::int64_t Block, bool Load);
  void LoadBlock(std::int64_t Block);
  // Takes the disk blocks First to Last from the underlying stream in one
  // call for the loads of the running Read (nothing when that falls short:
  // the loads then read block by block).
  void ReadAhead(std::int64_t First, std::int64_t Last);
  void StoreBlock();
  void DropCache();
  void Encipher(const std::uint8_t *IV, const std::uint8_t *Plain, std::uint8_t *Out, std::size_t Length);
  void Decipher(const std::uint8_t *IV, const std::uint8_t *In, std::uint8_t *Plain, std::size_t Length);
  // Extends the data with zero bytes up to NewSize.
  void GrowTo(std::int64_t NewSize);
  // Writes Units whole data units from Plain as the blocks from First on,
  // each under a new IV, in large writes; a large run is enciphered by a few
  // threads while the blocks before it go to the underlying stream.
  void WriteWholeUnits(const std::uint8_t *Plain, std::int64_t First, std::int64_t Units);

  std::unique_ptr<TCipherStreamAbstractCryptor> fCryptor;
  std::unique_ptr<TStream> fStream;
  bool fKeySet = false;
  int fCipherBlock = 0;
  int fDiskBlock = 0;
  int fDataUnit = 0;
  std::int64_t fSize = 0;
  std::int64_t fPosition = 0;
  // The cached block: its number (-1 none), its deciphered bytes, their
  // count, and whether they still have to be written.
  std::int64_t fBlock = -1;
  std::vector<std::uint8_t> fPlain;
  std::size_t fPlainLen = 0;
  bool fDirty = false;
  // With fKeepIVOnAppend: how many of the cached block's first bytes are,
  // enciphered as fDisk holds them, on the file unchanged since (0: none).
  bool fKeepIVOnAppend = false;
  bool fBulkWrites = false;
  std::size_t fSealedLen = 0;
  std::vector<std::uint8_t> fDisk;
  std::vector<std::uint8_t> fWork;
  // During one Read: the disk blocks from fAheadFirst on that it took from
  // the underlying stream in one call, for the blocks it loads next.
  std::vector<std::uint8_t> fAhead;
  std::int64_t fAheadFirst = 0, fAheadUnits = 0;
};
