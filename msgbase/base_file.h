#pragma once
// The base file of a folder: a 64-byte header, then one chain per stored
// message in store order. A chain is a 32-byte header (size, base UID, base
// flags at store time, CRC-32 of the payload, CRC-32 of the header itself)
// followed by the payload, the message's bytes exactly as stored. Chains are
// only appended, never changed.
//
// Header formats (all integers little-endian):
//   base header  {"PLMBASE1", u32 version 1, u32 header size 64, u64 generation,
//                 u32 "UIDM", u32 next-UID mark, u32 CRC-32 of bytes 0..31,
//                 28 zero bytes}
//   chain header {u32 magic "PLM2", u32 header size 32, u64 payload size,
//                 u32 base UID, u32 flags, u32 CRC-32 of the payload,
//                 u32 CRC-32 of header bytes 0..27}
// Files written before the header CRCs existed are read as they are: a base
// header whose bytes 24..63 are zero has no UID mark and no CRC, and a chain
// with the magic "PLM1" carries a zero in place of its header CRC (its base
// UID is then trusted only within the bounds the recovery sets).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "msgbase/store_file.h"

constexpr std::int64_t kBaseHeaderSize = 64;
constexpr std::int64_t kChainHeaderSize = 32;
constexpr std::uint32_t kChainMagic = 0x324D4C50;    // "PLM2": the header carries its own CRC
constexpr std::uint32_t kChainMagicV1 = 0x314D4C50;  // "PLM1": older chains, no header CRC
// No stored message has this base UID (nor 0): the counter stops below it.
constexpr std::uint32_t kNoBaseUID = 0xFFFFFFFFu;

struct TChainHeader {
  std::uint64_t PayloadSize = 0;
  std::uint32_t BaseUID = 0;
  std::uint32_t Flags = 0;
  std::uint32_t Crc = 0;
  bool HeaderChecked = false;  // the header carried a CRC and it held
};

enum class TChainCheck {
  Ok,
  BadHeader,     // no chain header (wrong magic or header size) or a size beyond the file
  BadHeaderCrc,  // a chain header whose own CRC differs: its fields are as read, the payload unchecked
  BadCrc,        // the payload is all there but its CRC differs
};

class TMsgBaseFile {
public:
  // Opens the base file, creating it (with a new generation) when missing or
  // shorter than its header. A header that is not one of a base file leaves
  // HeaderDamaged() set (generation 0); the caller salvages or refuses the
  // file. Raises EMsgBaseError for a base of an unknown version,
  // EDosStreamError when the file cannot be opened.
  explicit TMsgBaseFile(const std::u16string &FileName);
  // Creates (replacing) a base file that holds only a header of Generation
  // and the next-UID mark UIDMark (every base UID below it was handed out).
  static std::unique_ptr<TMsgBaseFile> CreateNew(const std::u16string &FileName, std::uint64_t Generation,
                                                 std::uint32_t UIDMark = 0);
  // Opens an existing base file only to read payloads from it (ReadPayload),
  // beside the store's own handle: nothing is written, not even a header,
  // and the length is the file's when opened. Raises EDosStreamError when it
  // cannot be opened.
  static std::unique_ptr<TMsgBaseFile> OpenForReading(const std::u16string &FileName);

  const std::u16string &FileName() const { return fFile->FileName(); }
  std::uint64_t Generation() const { return fGeneration; }
  // True when opening found no usable header and wrote a new one.
  bool WasInitialised() const { return fInitialised; }
  // True when the header is damaged or of no base file.
  bool HeaderDamaged() const { return fHeaderDamaged; }
  // The next-UID mark of the header (0 when it has none).
  std::uint32_t UIDMark() const { return fUIDMark; }
  // The file's length (the end of the last chain).
  std::int64_t Size() const { return fSize; }

  // Appends a chain at the end and flushes it to the system; answers the
  // payload's offset. On failure the file is cut back and the error raised.
  std::int64_t AppendChain(std::string_view Payload, std::uint32_t BaseUID, std::uint32_t Flags);
  // Reads and checks the chain that begins at ChainOffset; Payload is read
  // only when ReadPayload is set (and then checked against the CRC, except
  // for BadHeaderCrc, where the caller judges it). With the payload's
  // ExpectedSize the header and the payload are read in one call.
  TChainCheck ReadChain(std::int64_t ChainOffset, TChainHeader &Header, std::string *Payload,
                        std::int64_t ExpectedSize = -1);
  // Reads the payload of a record: Size bytes at PayloadOffset, checked
  // against the chain header before it. False when it does not match.
  bool ReadPayload(std::int64_t PayloadOffset, std::int64_t Size, std::uint32_t BaseUID, std::string &Payload);
  // The first offset at or after From where a chain begins that can be read:
  // a sound header, or a payload whose CRC holds under the header read there.
  // -1 when there is none before the end of the file.
  std::int64_t FindChain(std::int64_t From);
  // Up to Count raw (deciphered) bytes at Offset; answers the number read.
  std::int64_t ReadBytes(std::int64_t Offset, void *Buffer, std::int64_t Count) {
    return fFile->ReadAt(Offset, Buffer, Count);
  }

  void Truncate(std::int64_t NewSize);
  void Flush() { fFile->Flush(); }
  void Sync() { fFile->Sync(); }
  int Handle() const { return fFile->Handle(); }
  // Bytes handed to the file underneath since it was opened.
  std::int64_t BytesWritten() const { return fFile->BytesWritten(); }

  // A new random generation number (never 0).
  static std::uint64_t NewGeneration();

private:
  TMsgBaseFile(std::unique_ptr<TStoreFile> File, std::uint64_t Generation, std::uint32_t UIDMark);
  explicit TMsgBaseFile(std::unique_ptr<TStoreFile> File);  // OpenForReading
  void WriteHeader();

  std::unique_ptr<TStoreFile> fFile;
  std::uint64_t fGeneration = 0;
  std::uint32_t fUIDMark = 0;
  std::int64_t fSize = 0;
  bool fInitialised = false;
  bool fHeaderDamaged = false;
};

// The 32 bytes of a chain header (current format, with its CRC).
std::string EncodeChainHeader(const TChainHeader &Header);
// The 64 bytes of a base header.
std::string EncodeBaseHeader(std::uint64_t Generation, std::uint32_t UIDMark);
