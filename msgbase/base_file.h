#pragma once
// The base file of a folder: a 64-byte header, then one chain per stored
// message in store order. A chain is a 32-byte header (size, base UID, base
// flags at store time, CRC-32 of the payload) followed by the payload, the
// message's bytes exactly as stored. Chains are only appended, never changed.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "msgbase/store_file.h"

constexpr std::int64_t kBaseHeaderSize = 64;
constexpr std::int64_t kChainHeaderSize = 32;
constexpr std::uint32_t kChainMagic = 0x314D4C50;

struct TChainHeader {
  std::uint64_t PayloadSize = 0;
  std::uint32_t BaseUID = 0;
  std::uint32_t Flags = 0;
  std::uint32_t Crc = 0;
};

enum class TChainCheck {
  Ok,
  BadHeader,  // no chain header (wrong magic or header size) or a size beyond the file
  BadCrc,     // the payload is all there but its CRC differs
};

class TMsgBaseFile {
public:
  // Opens the base file, creating it (with a new generation) when missing or
  // shorter than its header. Raises EMsgBaseError when the header is not one
  // of a base file, EDosStreamError when the file cannot be opened.
  explicit TMsgBaseFile(const std::u16string &FileName);
  // Creates (replacing) a base file that holds only a header of Generation.
  static std::unique_ptr<TMsgBaseFile> CreateNew(const std::u16string &FileName, std::uint64_t Generation);

  const std::u16string &FileName() const { return fFile->FileName(); }
  std::uint64_t Generation() const { return fGeneration; }
  // True when opening found no usable header and wrote a new one.
  bool WasInitialised() const { return fInitialised; }
  // The file's length (the end of the last chain).
  std::int64_t Size() const { return fSize; }

  // Appends a chain at the end and flushes it to the system; answers the
  // payload's offset. On failure the file is cut back and the error raised.
  std::int64_t AppendChain(std::string_view Payload, std::uint32_t BaseUID, std::uint32_t Flags);
  // Reads and checks the chain that begins at ChainOffset; Payload is read
  // only when ReadPayload is set (and then checked against the CRC).
  TChainCheck ReadChain(std::int64_t ChainOffset, TChainHeader &Header, std::string *Payload);
  // Reads the payload of a record: Size bytes at PayloadOffset, checked
  // against the chain header before it. False when it does not match.
  bool ReadPayload(std::int64_t PayloadOffset, std::int64_t Size, std::uint32_t BaseUID, std::string &Payload);

  void Truncate(std::int64_t NewSize);
  void Flush() { fFile->Flush(); }
  void Sync() { fFile->Sync(); }
  int Handle() const { return fFile->Handle(); }

  // A new random generation number (never 0).
  static std::uint64_t NewGeneration();

private:
  TMsgBaseFile(std::unique_ptr<TStoreFile> File, std::uint64_t Generation);
  void WriteHeader();

  std::unique_ptr<TStoreFile> fFile;
  std::uint64_t fGeneration = 0;
  std::int64_t fSize = 0;
  bool fInitialised = false;
};

// The 32 bytes of a chain header.
std::string EncodeChainHeader(const TChainHeader &Header);
