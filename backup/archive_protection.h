#pragma once
// Password protection of archive payloads: an 8-byte salt, then RC2-128 in
// CBC mode over the packed form with PKCS#5 padding. Key (16 bytes) and IV
// (8 bytes) come from the PKCS#12 derivation with SHA-1 and 1,000 rounds,
// the scheme every reader of the archives relies on. Each payload has a
// salt of its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/block_ciphers.h"
#include "foundation/streams.h"

class TRandAbstract;

constexpr int kArchivePbeIterations = 1000;

// A write-only stream that encrypts what is written into AStream. The salt
// goes out with the first write; Finish (or the destructor) pads, encrypts
// and writes the rest. Writes to AStream are not checked here: the archive
// stream's own status tells a failed write.
class TBackupEncryptStreamWriter : public TStream {
public:
  // Rand: the salts' generator (the system generator when null); it must
  // outlive the writer.
  TBackupEncryptStreamWriter(TStream *AStream, bool OwnsStream, const std::u16string &Password,
                             TRandAbstract *Rand = nullptr);
  ~TBackupEncryptStreamWriter() override;

  std::int64_t Read(void *, std::int64_t) override { return 0; }
  // Takes every byte; answers Count.
  std::int64_t Write(const void *Buffer, std::int64_t Count) override;
  // The count of plain bytes written so far; the position never moves.
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return fPlainBytes; }
  // Pads, encrypts and writes what is left (once; later calls do nothing).
  void Finish();

private:
  void Start();
  void Flush();

  TStream *fStream;
  bool fOwnsStream;
  std::u16string fPassword;
  TRandAbstract *fRand;
  std::unique_ptr<TRandAbstract> fOwnRand;
  TaRC2cbc fCipher;
  bool fStarted = false, fFinished = false;
  std::vector<std::uint8_t> fPending;  // plain bytes not yet encrypted
  std::int64_t fPlainBytes = 0;
};

// Decrypts the protected payload of Source (from its start) to the end of
// Dest. False when it is short, not whole 8-byte blocks, its last byte is
// not 1 to 8 (only that byte of the padding is checked) or a write fails.
bool DecryptBackupStream(TStream &Source, TStream &Dest, const std::u16string &Password);
