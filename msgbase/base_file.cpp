#include "msgbase/base_file.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace {

constexpr char kBaseMagic[8] = {'P', 'L', 'M', 'B', 'A', 'S', 'E', '1'};
constexpr std::uint32_t kBaseVersion = 1;
constexpr std::uint32_t kUIDMarkTag = 0x4D444955;  // "UIDM"
constexpr std::int64_t kBaseHeaderCrcSpan = 32;
constexpr std::int64_t kChainHeaderCrcSpan = 28;
constexpr std::int64_t kScanChunk = 1 << 20;

bool AllZero(const char *P, std::size_t N) {
  for (std::size_t i = 0; i < N; ++i)
    if (P[i] != 0) return false;
  return true;
}

}  // namespace

std::string EncodeChainHeader(const TChainHeader &Header) {
  std::string h(kChainHeaderSize, '\0');
  PutU32LE(h.data() + 0, kChainMagic);
  PutU32LE(h.data() + 4, static_cast<std::uint32_t>(kChainHeaderSize));
  PutU64LE(h.data() + 8, Header.PayloadSize);
  PutU32LE(h.data() + 16, Header.BaseUID);
  PutU32LE(h.data() + 20, Header.Flags);
  PutU32LE(h.data() + 24, Header.Crc);
  PutU32LE(h.data() + 28, StoreCrc32(std::string_view(h.data(), kChainHeaderCrcSpan)));
  return h;
}

std::string EncodeBaseHeader(std::uint64_t Generation, std::uint32_t UIDMark) {
  std::string h(kBaseHeaderSize, '\0');
  std::memcpy(h.data(), kBaseMagic, 8);
  PutU32LE(h.data() + 8, kBaseVersion);
  PutU32LE(h.data() + 12, static_cast<std::uint32_t>(kBaseHeaderSize));
  PutU64LE(h.data() + 16, Generation);
  PutU32LE(h.data() + 24, kUIDMarkTag);
  PutU32LE(h.data() + 28, UIDMark);
  PutU32LE(h.data() + 32, StoreCrc32(std::string_view(h.data(), kBaseHeaderCrcSpan)));
  return h;
}

std::uint64_t TMsgBaseFile::NewGeneration() {
  std::random_device rd;
  std::uint64_t g = 0;
  while (g == 0) g = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  return g;
}

TMsgBaseFile::TMsgBaseFile(std::unique_ptr<TStoreFile> File, std::uint64_t Generation, std::uint32_t UIDMark)
    : fFile(std::move(File)), fGeneration(Generation), fUIDMark(UIDMark) {
  fFile->KeepIVOnAppend();
  fFile->Truncate(0);
  WriteHeader();
  fFile->Flush();
  fSize = kBaseHeaderSize;
}

TMsgBaseFile::TMsgBaseFile(const std::u16string &FileName)
    : fFile(std::make_unique<TStoreFile>(FileName, TStoreFileMode::OpenAlways)) {
  // Every store appends a chain that begins with its header's magic, and a
  // store's last block goes to the system each time: the block keeps its IV.
  fFile->KeepIVOnAppend();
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
  const bool crcHolds = GetU32LE(h + 24) == kUIDMarkTag &&
                        GetU32LE(h + 32) == StoreCrc32(std::string_view(h, kBaseHeaderCrcSpan)) &&
                        AllZero(h + 36, 28);
  const bool older = AllZero(h + 24, 40);  // written before the header had a mark and a CRC
  if (std::memcmp(h, kBaseMagic, 8) != 0 || (!crcHolds && !older)) {
    fHeaderDamaged = true;
    return;
  }
  if (GetU32LE(h + 8) != kBaseVersion || GetU32LE(h + 12) != kBaseHeaderSize)
    throw EMsgBaseError("Unknown message base file version");
  fGeneration = GetU64LE(h + 16);
  if (crcHolds) fUIDMark = GetU32LE(h + 28);
}

std::unique_ptr<TMsgBaseFile> TMsgBaseFile::CreateNew(const std::u16string &FileName, std::uint64_t Generation,
                                                     std::uint32_t UIDMark) {
  auto file = std::make_unique<TStoreFile>(FileName, TStoreFileMode::CreateNew);
  return std::unique_ptr<TMsgBaseFile>(new TMsgBaseFile(std::move(file), Generation, UIDMark));
}

TMsgBaseFile::TMsgBaseFile(std::unique_ptr<TStoreFile> File) : fFile(std::move(File)) { fSize = fFile->Size(); }

std::unique_ptr<TMsgBaseFile> TMsgBaseFile::OpenForReading(const std::u16string &FileName) {
  auto file = std::make_unique<TStoreFile>(FileName, TStoreFileMode::OpenExisting);
  return std::unique_ptr<TMsgBaseFile>(new TMsgBaseFile(std::move(file)));
}

void TMsgBaseFile::WriteHeader() { fFile->WriteAt(0, EncodeBaseHeader(fGeneration, fUIDMark)); }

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

TChainCheck TMsgBaseFile::ReadChain(std::int64_t ChainOffset, TChainHeader &Header, std::string *Payload,
                                    std::int64_t ExpectedSize) {
  if (ChainOffset < kBaseHeaderSize || ChainOffset > fSize - kChainHeaderSize) return TChainCheck::BadHeader;
  char h[kChainHeaderSize];
  // An expected size no larger than what the file holds after the header is
  // read with the header; the header still decides what the payload is.
  const bool together = Payload && ExpectedSize >= 0 && ExpectedSize <= fSize - ChainOffset - kChainHeaderSize;
  if (together) {
    const std::int64_t n = kChainHeaderSize + ExpectedSize;
    Payload->resize(static_cast<std::size_t>(n));
    if (fFile->ReadAt(ChainOffset, Payload->data(), n) != n) return TChainCheck::BadHeader;
    std::memcpy(h, Payload->data(), kChainHeaderSize);
  } else if (fFile->ReadAt(ChainOffset, h, kChainHeaderSize) != kChainHeaderSize) {
    return TChainCheck::BadHeader;
  }
  const std::uint32_t magic = GetU32LE(h);
  if ((magic != kChainMagic && magic != kChainMagicV1) || GetU32LE(h + 4) != kChainHeaderSize)
    return TChainCheck::BadHeader;
  Header.PayloadSize = GetU64LE(h + 8);
  Header.BaseUID = GetU32LE(h + 16);
  Header.Flags = GetU32LE(h + 20);
  Header.Crc = GetU32LE(h + 24);
  Header.HeaderChecked =
      magic == kChainMagic && GetU32LE(h + 28) == StoreCrc32(std::string_view(h, kChainHeaderCrcSpan));
  // The size is checked against what the file holds before it sizes anything.
  const std::uint64_t room = static_cast<std::uint64_t>(fSize - ChainOffset - kChainHeaderSize);
  if (Header.PayloadSize > room) return TChainCheck::BadHeader;
  const bool headerOk = magic == kChainMagicV1 || Header.HeaderChecked;
  if (!Payload) return headerOk ? TChainCheck::Ok : TChainCheck::BadHeaderCrc;
  if (together && Header.PayloadSize == static_cast<std::uint64_t>(ExpectedSize)) {
    Payload->erase(0, static_cast<std::size_t>(kChainHeaderSize));
  } else {
    Payload->resize(Header.PayloadSize);
    const auto n = static_cast<std::int64_t>(Header.PayloadSize);
    if (fFile->ReadAt(ChainOffset + kChainHeaderSize, Payload->data(), n) != n) return TChainCheck::BadHeader;
  }
  if (!headerOk) return TChainCheck::BadHeaderCrc;
  return StoreCrc32(*Payload) == Header.Crc ? TChainCheck::Ok : TChainCheck::BadCrc;
}

std::int64_t TMsgBaseFile::FindChain(std::int64_t From) {
  From = std::max(From, kBaseHeaderSize);
  std::string window, payload;
  // Windows overlap by three bytes so that a magic across their border is seen.
  for (std::int64_t at = From; at <= fSize - kChainHeaderSize; at += kScanChunk) {
    const std::int64_t n = std::min<std::int64_t>(kScanChunk + 3, fSize - at);
    window.resize(static_cast<std::size_t>(n));
    if (fFile->ReadAt(at, window.data(), n) != n) return -1;
    for (std::size_t i = 0; i + 4 <= window.size() && static_cast<std::int64_t>(i) < kScanChunk; ++i) {
      if (window[i] != 'P' || window[i + 1] != 'L' || window[i + 2] != 'M' ||
          (window[i + 3] != '1' && window[i + 3] != '2'))
        continue;
      const std::int64_t q = at + static_cast<std::int64_t>(i);
      TChainHeader h;
      TChainCheck c = ReadChain(q, h, nullptr);
      if (c == TChainCheck::BadHeader) continue;
      if (h.HeaderChecked) return q;
      // Without a header CRC the payload's CRC has to vouch for the header;
      // first the cheap test that its end is the file's or another chain's.
      const std::int64_t end = q + kChainHeaderSize + static_cast<std::int64_t>(h.PayloadSize);
      char next[4];
      if (end != fSize && (fFile->ReadAt(end, next, 4) != 4 || next[0] != 'P' || next[1] != 'L' || next[2] != 'M'))
        continue;
      c = ReadChain(q, h, &payload);
      if (c != TChainCheck::BadHeader && StoreCrc32(payload) == h.Crc) return q;
    }
  }
  return -1;
}

bool TMsgBaseFile::ReadPayload(std::int64_t PayloadOffset, std::int64_t Size, std::uint32_t BaseUID,
                               std::string &Payload) {
  TChainHeader h;
  if (Size < 0 || ReadChain(PayloadOffset - kChainHeaderSize, h, &Payload, Size) != TChainCheck::Ok) return false;
  return h.PayloadSize == static_cast<std::uint64_t>(Size) && h.BaseUID == BaseUID;
}

void TMsgBaseFile::Truncate(std::int64_t NewSize) {
  fFile->Truncate(NewSize);
  fFile->Flush();
  fSize = NewSize;
}
