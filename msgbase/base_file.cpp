#include "msgbase/base_file.h"

#include <cstring>
#include <random>

namespace {

constexpr char kBaseMagic[8] = {'P', 'L', 'M', 'B', 'A', 'S', 'E', '1'};
constexpr std::uint32_t kBaseVersion = 1;

}  // namespace

std::string EncodeChainHeader(const TChainHeader &Header) {
  std::string h(kChainHeaderSize, '\0');
  PutU32LE(h.data() + 0, kChainMagic);
  PutU32LE(h.data() + 4, static_cast<std::uint32_t>(kChainHeaderSize));
  PutU64LE(h.data() + 8, Header.PayloadSize);
  PutU32LE(h.data() + 16, Header.BaseUID);
  PutU32LE(h.data() + 20, Header.Flags);
  PutU32LE(h.data() + 24, Header.Crc);
  return h;
}

std::uint64_t TMsgBaseFile::NewGeneration() {
  std::random_device rd;
  std::uint64_t g = 0;
  while (g == 0) g = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  return g;
}

TMsgBaseFile::TMsgBaseFile(std::unique_ptr<TStoreFile> File, std::uint64_t Generation)
    : fFile(std::move(File)), fGeneration(Generation) {
  fFile->Truncate(0);
  WriteHeader();
  fFile->Flush();
  fSize = kBaseHeaderSize;
}

TMsgBaseFile::TMsgBaseFile(const std::u16string &FileName)
    : fFile(std::make_unique<TStoreFile>(FileName, TStoreFileMode::OpenAlways)) {
  fSize = fFile->Size();
  if (fSize < kBaseHeaderSize) {
    // A new file, or one whose creation was cut short before any chain.
    fInitialised = true;
    fGeneration = NewGeneration();
    fFile->Truncate(0);
    WriteHeader();
    fFile->Flush();
    fSize = kBaseHeaderSize;
    return;
  }
  char h[kBaseHeaderSize];
  fFile->ReadExactAt(0, h, kBaseHeaderSize);
  if (std::memcmp(h, kBaseMagic, 8) != 0) throw EMsgBaseError("Not a message base file");
  if (GetU32LE(h + 8) != kBaseVersion || GetU32LE(h + 12) != kBaseHeaderSize)
    throw EMsgBaseError("Unknown message base file version");
  fGeneration = GetU64LE(h + 16);
}

std::unique_ptr<TMsgBaseFile> TMsgBaseFile::CreateNew(const std::u16string &FileName, std::uint64_t Generation) {
  auto file = std::make_unique<TStoreFile>(FileName, TStoreFileMode::CreateNew);
  return std::unique_ptr<TMsgBaseFile>(new TMsgBaseFile(std::move(file), Generation));
}

void TMsgBaseFile::WriteHeader() {
  std::string h(kBaseHeaderSize, '\0');
  std::memcpy(h.data(), kBaseMagic, 8);
  PutU32LE(h.data() + 8, kBaseVersion);
  PutU32LE(h.data() + 12, static_cast<std::uint32_t>(kBaseHeaderSize));
  PutU64LE(h.data() + 16, fGeneration);
  fFile->WriteAt(0, h);
}

std::int64_t TMsgBaseFile::AppendChain(std::string_view Payload, std::uint32_t BaseUID, std::uint32_t Flags) {
  TChainHeader ch;
  ch.PayloadSize = Payload.size();
  ch.BaseUID = BaseUID;
  ch.Flags = Flags;
  ch.Crc = StoreCrc32(Payload);
  const std::int64_t at = fSize;
  try {
    fFile->WriteAt(at, EncodeChainHeader(ch));
    fFile->WriteAt(at + kChainHeaderSize, Payload);
    fFile->Flush();
  } catch (...) {
    // Leave no half chain behind: a later chain after it would be cut with it.
    try {
      fFile->Truncate(at);
    } catch (...) {
      // The write's own failure is the one raised below; a half chain that
      // cannot be cut now is cut as a torn last chain on the next open, and
      // the store takes no more writes until then.
    }
    throw;
  }
  fSize = at + kChainHeaderSize + static_cast<std::int64_t>(Payload.size());
  return at + kChainHeaderSize;
}

TChainCheck TMsgBaseFile::ReadChain(std::int64_t ChainOffset, TChainHeader &Header, std::string *Payload) {
  if (ChainOffset < kBaseHeaderSize || ChainOffset > fSize - kChainHeaderSize) return TChainCheck::BadHeader;
  char h[kChainHeaderSize];
  if (fFile->ReadAt(ChainOffset, h, kChainHeaderSize) != kChainHeaderSize) return TChainCheck::BadHeader;
  if (GetU32LE(h) != kChainMagic || GetU32LE(h + 4) != kChainHeaderSize) return TChainCheck::BadHeader;
  Header.PayloadSize = GetU64LE(h + 8);
  Header.BaseUID = GetU32LE(h + 16);
  Header.Flags = GetU32LE(h + 20);
  Header.Crc = GetU32LE(h + 24);
  // The size is checked against what the file holds before it sizes anything.
  const std::uint64_t room = static_cast<std::uint64_t>(fSize - ChainOffset - kChainHeaderSize);
  if (Header.PayloadSize > room) return TChainCheck::BadHeader;
  if (!Payload) return TChainCheck::Ok;
  Payload->resize(Header.PayloadSize);
  const auto n = static_cast<std::int64_t>(Header.PayloadSize);
  if (fFile->ReadAt(ChainOffset + kChainHeaderSize, Payload->data(), n) != n) return TChainCheck::BadHeader;
  return StoreCrc32(*Payload) == Header.Crc ? TChainCheck::Ok : TChainCheck::BadCrc;
}

bool TMsgBaseFile::ReadPayload(std::int64_t PayloadOffset, std::int64_t Size, std::uint32_t BaseUID,
                               std::string &Payload) {
  TChainHeader h;
  if (Size < 0 || ReadChain(PayloadOffset - kChainHeaderSize, h, &Payload) != TChainCheck::Ok) return false;
  return h.PayloadSize == static_cast<std::uint64_t>(Size) && h.BaseUID == BaseUID;
}

void TMsgBaseFile::Truncate(std::int64_t NewSize) {
  fFile->Truncate(NewSize);
  fFile->Flush();
  fSize = NewSize;
}
