#include "msgbase/base_index.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <type_traits>

#include <sys/mman.h>
#include <unistd.h>

#include "foundation/string_container.h"

namespace {

constexpr char kIndexMagic[8] = {'P', 'L', 'M', 'I', 'N', 'D', 'X', '1'};
constexpr std::uint32_t kIndexVersion = 1;
constexpr std::uint32_t kEntryMagic = 0x31584950;
constexpr std::int64_t kFixedPartSize = 8 + TUNewBaseIdxRecord::kSize;  // magic, size, record
constexpr std::int64_t kFormOffsetInEntry = kIndexFormOffsetInEntry;
static_assert(kFormOffsetInEntry == kFixedPartSize + 4);
constexpr std::int64_t kReadChunk = 1 << 20;
constexpr std::uint32_t kUIDMarkTag = 0x4D444955;  // "UIDM"
constexpr std::int64_t kHeaderCrcSpan = 44;

// Reads a file front to back through a window of kReadChunk bytes.
class TSequentialReader {
public:
  TSequentialReader(TStoreFile &File, std::int64_t Size) : fFile(File), fSize(Size) {}

  // The Count bytes at Offset (Offset never goes back before an earlier call's).
  // False when the file ends first.
  bool Get(std::int64_t Offset, std::int64_t Count, const char *&Out, std::string &Big) {
    if (Offset < 0 || Count < 0 || Count > fSize - Offset) return false;
    if (Count > kReadChunk) {
      Big.resize(static_cast<std::size_t>(Count));
      if (fFile.ReadAt(Offset, Big.data(), Count) != Count) return false;
      Out = Big.data();
      return true;
    }
    if (Offset < fStart || Offset + Count > fStart + static_cast<std::int64_t>(fBuf.size())) {
      const std::int64_t n = std::min(kReadChunk, fSize - Offset);
      fBuf.resize(static_cast<std::size_t>(n));
      fStart = Offset;
      const std::int64_t got = fFile.ReadAt(Offset, fBuf.data(), n);
      fBuf.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
      if (Offset + Count > fStart + static_cast<std::int64_t>(fBuf.size())) return false;
    }
    Out = fBuf.data() + (Offset - fStart);
    return true;
  }

private:
  TStoreFile &fFile;
  std::int64_t fSize;
  std::string fBuf;
  std::int64_t fStart = 0;
};

std::string EncodeIndexHeader(const TIndexHeader &Header) {
  std::string h(kIndexHeaderSize, '\0');
  std::memcpy(h.data(), kIndexMagic, 8);
  PutU32LE(h.data() + 8, kIndexVersion);
  PutU32LE(h.data() + 12, static_cast<std::uint32_t>(kIndexHeaderSize));
  PutU64LE(h.data() + 16, Header.Generation);
  PutU64LE(h.data() + 24, Header.BaseCovered);
  PutU32LE(h.data() + 32, Header.EntryCount);
  PutU32LE(h.data() + 36, kUIDMarkTag);
  PutU32LE(h.data() + 40, Header.NextUID);
  PutU32LE(h.data() + 44, StoreCrc32(std::string_view(h.data(), kHeaderCrcSpan)));
  return h;
}

std::string EncodeFixedPart(const TIndexEntry &Entry, std::int64_t Size) {
  std::string b(kFixedPartSize, '\0');
  PutU32LE(b.data(), kEntryMagic);
  PutU32LE(b.data() + 4, static_cast<std::uint32_t>(Size));
  Entry.Rec.Encode(b.data() + 8);
  return b;
}

// The bytes of an entry of Size bytes with the form given (its offsets
// already set).
std::string EncodeEntryBytes(const TIndexEntry &Entry, std::string_view Form, std::int64_t Size) {
  const std::string_view form = Form;
  std::string b = EncodeFixedPart(Entry, Size);
  b.reserve(b.size() + 8 + form.size());
  char len[4];
  PutU32LE(len, static_cast<std::uint32_t>(form.size()));
  b.append(len, 4);
  b += form;
  char crc[4];
  PutU32LE(crc, StoreCrc32(b));
  b.append(crc, 4);
  return b;
}

std::string EncodeEntryBytes(const TIndexEntry &Entry) {
  // An entry whose form the base let go is never written without it: its
  // bytes would be lost from the file.
  if (Entry.FormDropped()) throw EMsgBaseError("An index entry cannot be written without its form");
  return EncodeEntryBytes(Entry, Entry.Form ? *Entry.Form : std::string_view(), Entry.EntrySize());
}

// A form with bytes of its own.
struct TOwnForm {
  std::string Bytes;
  std::string_view View;
};

// Room mapped apart from the heap: its pages go back to the system as soon
// as it is unmapped, and pages never written are never made resident.
class TMappedRoom {
public:
  TMappedRoom() = default;
  TMappedRoom(const TMappedRoom &) = delete;
  TMappedRoom &operator=(const TMappedRoom &) = delete;
  ~TMappedRoom() {
    if (fBase) munmap(fBase, fSize);
  }
  // Maps Bytes (rounded up to whole pages); false when the system refuses.
  bool Map(std::size_t Bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = (Bytes + page - 1) / page * page;
    void *p = size ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                   : MAP_FAILED;
    if (p == MAP_FAILED) return false;
    fBase = static_cast<char *>(p);
    fSize = size;
    return true;
  }
  // N bytes aligned to Align (a power of two), or nullptr when they do not fit.
  void *Take(std::size_t N, std::size_t Align) {
    if (!fBase) return nullptr;
    const std::size_t at = (fUsed + Align - 1) & ~(Align - 1);
    if (at > fSize || fSize - at < N) return nullptr;
    fUsed = at + N;
    return fBase + at;
  }

private:
  char *fBase = nullptr;
  std::size_t fSize = 0;
  std::size_t fUsed = 0;
};

// The forms of one index load: their bytes in blocks, which never move, and
// the views that the entries hold, all kept alive together. A large index
// maps room for all of them at once (the file bounds both): closing its base
// gives the memory back at once, so that the next open of the same base, on
// another thread and in another arena of the heap, does not stack on it.
class TFormBlocks {
public:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  // Below this, the heap's blocks serve (small bases are many).
  static constexpr std::size_t kMappedFrom = 256 * 1024;

  void Reserve(std::size_t FormBytes, std::size_t Views) {
    if (FormBytes < kMappedFrom) return;
    if (!fRoom.Map(FormBytes + Views * sizeof(std::string_view))) return;
    void *views = fRoom.Take(Views * sizeof(std::string_view), alignof(std::string_view));
    fMappedViews = static_cast<std::string_view *>(views);
    fMappedViewRoom = fMappedViews ? Views : 0;
  }

  ~TFormBlocks() {
    // The views in the mapped room are trivially destructible: the room just goes.
    static_assert(std::is_trivially_destructible_v<std::string_view>);
  }

  const std::string_view *Add(const char *P, std::size_t N) {
    char *to = static_cast<char *>(fRoom.Take(N, 1));
    if (!to && N > kBlockSize / 4) {
      fLarge.push_back(std::make_unique<char[]>(N));
      to = fLarge.back().get();
    } else if (!to) {
      if (fBlocks.empty() || kBlockSize - fUsed < N) {
        fBlocks.push_back(std::make_unique<char[]>(kBlockSize));
        fUsed = 0;
      }
      to = fBlocks.back().get() + fUsed;
      fUsed += N;
    }
    if (N) std::memcpy(to, P, N);
    if (fMappedViewCount < fMappedViewRoom) return new (fMappedViews + fMappedViewCount++) std::string_view(to, N);
    return &fViews.emplace_back(to, N);
  }

private:
  // Declared first, so that it goes last.
  TMappedRoom fRoom;
  std::string_view *fMappedViews = nullptr;
  std::size_t fMappedViewRoom = 0, fMappedViewCount = 0;
  std::vector<std::unique_ptr<char[]>> fBlocks, fLarge;
  std::size_t fUsed = 0;
  std::deque<std::string_view> fViews;
};

}  // namespace

TIndexForm MakeIndexForm(std::string Bytes) {
  auto own = std::make_shared<TOwnForm>();
  own->Bytes = std::move(Bytes);
  own->View = own->Bytes;
  return TIndexForm(own, &own->View);
}

// The bytes are a room that counts its readers: a record reading a form of
// the block keeps a use of the room, not of the block.
struct TIndexFormBlocks::TBlock {
  static constexpr std::size_t kSize = 32 * 1024;
  TBlock() = default;
  TBlock(const TBlock &) = delete;
  TBlock &operator=(const TBlock &) = delete;
  ~TBlock() { Room->DecUse(); }
  TSharedFormRoom *Room = TSharedFormRoom::Make(kSize);
  std::size_t Used = 0;
  std::deque<std::string_view> Views;  // never moved as more are added
};

namespace {
// Frees a block of forms; the forms' owners carry it, so that a form tells
// that it lies in a block's room.
struct TFormBlockRelease {
  TSharedFormRoom *Room = nullptr;
  template <class TBlockType>
  void operator()(TBlockType *B) const {
    delete B;
  }
};
}  // namespace

TSharedFormRoom *TIndexFormBlocks::RoomOf(const TIndexForm &Form) {
  const auto *release = std::get_deleter<TFormBlockRelease>(Form);
  return release ? release->Room : nullptr;
}

TIndexForm TIndexFormBlocks::Add(std::string Bytes) {
  const std::size_t n = Bytes.size();
  // A large form keeps bytes of its own rather than leave much of a block unused.
  if (n == 0 || n > TBlock::kSize / 8) return MakeIndexForm(std::move(Bytes));
  if (!fBlock || TBlock::kSize - fBlock->Used < n) {
    auto block = std::make_unique<TBlock>();
    TSharedFormRoom *room = block->Room;
    fBlock = std::shared_ptr<TBlock>(block.release(), TFormBlockRelease{room});
  }
  char *to = fBlock->Room->Bytes() + fBlock->Used;
  std::memcpy(to, Bytes.data(), n);
  fBlock->Used += n;
  return TIndexForm(fBlock, &fBlock->Views.emplace_back(to, n));
}

std::string EncodeIndexEntry(TIndexEntry &Entry, std::int64_t Offset) {
  if (!Entry.Form && !Entry.FormDropped()) Entry.Form = MakeIndexForm();
  Entry.SetEntryOffset(Offset);
  return EncodeEntryBytes(Entry);
}

TNewIndexFile::TNewIndexFile(std::unique_ptr<TStoreFile> File) : fFile(std::move(File)) {
  // Every append is an entry beginning with its magic, and each store and
  // change goes to the system at once: the block being filled keeps its IV,
  // so a store enciphers and writes only its own entry.
  fFile->KeepIVOnAppend();
  fSize = fFile->Size();
}

TNewIndexFile::TNewIndexFile(const std::u16string &FileName)
    : TNewIndexFile(std::make_unique<TStoreFile>(FileName, TStoreFileMode::OpenAlways)) {}

std::unique_ptr<TNewIndexFile> TNewIndexFile::OpenForReading(const std::u16string &FileName) {
  return std::unique_ptr<TNewIndexFile>(
      new TNewIndexFile(std::make_unique<TStoreFile>(FileName, TStoreFileMode::OpenExisting)));
}

std::unique_ptr<TNewIndexFile> TNewIndexFile::CreateWith(const std::u16string &FileName, std::uint64_t Generation,
                                                         std::span<TIndexEntry> Entries, std::uint32_t NextUID,
                                                         const TIndexFormSource &Forms) {
  std::unique_ptr<TNewIndexFile> f(
      new TNewIndexFile(std::make_unique<TStoreFile>(FileName, TStoreFileMode::CreateNew)));
  TIndexHeader h;
  h.Generation = Generation;
  h.EntryCount = static_cast<std::uint32_t>(Entries.size());
  h.NextUID = NextUID;
  std::string buf, form;
  std::int64_t at = kIndexHeaderSize;
  std::int64_t flushedTo = kIndexHeaderSize;
  for (TIndexEntry &e : Entries) {
    // A form the base let go is read from the old file before the entry
    // takes its new place; the entry goes on without it.
    const bool dropped = e.FormDropped();
    if (dropped) {
      if (!Forms) throw EMsgBaseError("An index entry cannot be written without its form");
      Forms(e, form);
    }
    const std::int64_t size =
        dropped ? kIndexEntryOverhead + static_cast<std::int64_t>(form.size()) : e.EntrySize();
    const std::int64_t place = f->PlaceOf(at, size);
    buf.append(static_cast<std::size_t>(place - at), '\0');
    f->fPadding += place - at;
    if (dropped) {
      e.SetEntryOffset(place);
      buf += EncodeEntryBytes(e, form, size);
    } else {
      buf += EncodeIndexEntry(e, place);
    }
    at = place + size;
    h.BaseCovered = std::max<std::uint64_t>(h.BaseCovered, static_cast<std::uint64_t>(e.Rec.HeaderOffset + e.Rec.Size));
    if (buf.size() >= static_cast<std::size_t>(kReadChunk)) {
      f->fFile->WriteAt(flushedTo, buf);
      flushedTo = at;
      buf.clear();
    }
  }
  if (!buf.empty()) f->fFile->WriteAt(flushedTo, buf);
  f->fFile->WriteAt(0, EncodeIndexHeader(h));
  f->fFile->Sync();
  f->fSize = at;
  return f;
}

void TNewIndexFile::WriteHeader(const TIndexHeader &Header) {
  fFile->WriteAt(0, EncodeIndexHeader(Header));
  if (fSize < kIndexHeaderSize) fSize = kIndexHeaderSize;
}

std::int64_t TNewIndexFile::PlaceOf(std::int64_t At, std::int64_t Size) const {
  // Only small entries move: the padding then costs at most an eighth of a
  // block. A larger entry across two blocks is copied when it changes.
  const std::int64_t unit = fFile->WholeWriteUnit();
  if (unit <= 0 || Size > unit / 8 || fFile->WritesWhole(At, Size)) return At;
  return (At / unit + 1) * unit;
}

void TNewIndexFile::CutBack(std::int64_t Size, std::int64_t Padding) {
  fFile->Truncate(Size);
  fFile->Flush();
  fSize = Size;
  fPadding = Padding;
}

void TNewIndexFile::AppendEntry(TIndexEntry &Entry) {
  const std::int64_t at = std::max(fSize, kIndexHeaderSize);
  const std::int64_t place = PlaceOf(at, Entry.EntrySize());
  // The padding and the entry go in one write: the file never ends in padding
  // but where that write was cut short.
  std::string b(static_cast<std::size_t>(place - at), '\0');
  b += EncodeIndexEntry(Entry, place);
  fFile->WriteAt(at, b);
  fPadding += place - at;
  fSize = at + static_cast<std::int64_t>(b.size());
}

bool TNewIndexFile::ReadForm(const TIndexEntry &Entry, std::string &Form, bool Fresh) {
  const std::int64_t at = Entry.EntryOffset();
  if (at < kIndexHeaderSize) return false;
  if (Fresh) fFile->ReadAgain();
  // The frame tells the entry's size; the entry follows in the same block
  // of the file when it is small (the cipher stream reads that block once).
  char frame[8];
  if (fFile->ReadAt(at, frame, 8) != 8 || GetU32LE(frame) != kEntryMagic) return false;
  const std::int64_t size = GetU32LE(frame + 4);
  if (size < kIndexEntryOverhead || size > kIndexEntryOverhead + kMaxRecordFormSize) return false;
  std::string b(static_cast<std::size_t>(size), '\0');
  if (fFile->ReadAt(at, b.data(), size) != size) return false;
  const char *p = b.data();
  if (GetU32LE(p) != kEntryMagic || GetU32LE(p + 4) != static_cast<std::uint32_t>(size) ||
      GetU32LE(p + kFixedPartSize) != static_cast<std::uint32_t>(size - kIndexEntryOverhead) ||
      StoreCrc32(std::string_view(p, static_cast<std::size_t>(size - 4))) != GetU32LE(p + size - 4))
    return false;
  TUNewBaseIdxRecord rec;
  rec.Decode(p + 8);
  if (rec.BaseUID != Entry.Rec.BaseUID) return false;
  Form.assign(p + kFormOffsetInEntry, static_cast<std::size_t>(size - kIndexEntryOverhead));
  return true;
}

void TNewIndexFile::RewriteFixedPart(const TIndexEntry &Entry) {
  // The whole entry in one write, its unchanged form included: the file
  // streams hand one run of bytes to the system in one call, so a process
  // killed around the change of an entry inside one block leaves it old or
  // new (see RewritesWhole for one across two blocks).
  fFile->WriteAt(Entry.EntryOffset(), EncodeEntryBytes(Entry));
}

namespace {

bool AllZero(const char *P, std::size_t N) {
  for (std::size_t i = 0; i < N; ++i)
    if (P[i] != 0) return false;
  return true;
}

// The size of the entry whose first 8 bytes are at P (at Pos of the file),
// or 0 when no entry frames there.
std::int64_t FramedSize(const char *P, std::int64_t Pos, std::int64_t FileSize) {
  const std::int64_t size = GetU32LE(P + 4);
  if (GetU32LE(P) != kEntryMagic || size < kIndexEntryOverhead || size > kIndexEntryOverhead + kMaxRecordFormSize ||
      size > FileSize - Pos)
    return 0;
  return size;
}

}  // namespace

TIndexLoad TNewIndexFile::Load() { return Read(nullptr); }

TIndexLoad TNewIndexFile::Scan(const TIndexVisit &Visit) { return Read(&Visit); }

TIndexLoad TNewIndexFile::Read(const TIndexVisit *Visit) {
  TIndexLoad r;
  fSize = fFile->Size();
  TSequentialReader in(*fFile, fSize);
  std::string big;
  const char *p = nullptr;
  if (!in.Get(0, kIndexHeaderSize, p, big)) return r;
  const bool crcHolds = GetU32LE(p + 36) == kUIDMarkTag &&
                        GetU32LE(p + 44) == StoreCrc32(std::string_view(p, kHeaderCrcSpan)) && AllZero(p + 48, 16);
  const bool older = AllZero(p + 36, 28);  // written before the mark and its CRC
  if (std::memcmp(p, kIndexMagic, 8) == 0 && GetU32LE(p + 8) == kIndexVersion &&
      GetU32LE(p + 12) == kIndexHeaderSize && (crcHolds || older)) {
    r.HeaderOk = true;
    r.Header.Generation = GetU64LE(p + 16);
    r.Header.BaseCovered = GetU64LE(p + 24);
    r.Header.EntryCount = GetU32LE(p + 32);
    if (crcHolds) r.Header.NextUID = GetU32LE(p + 40);
  }

  // The forms read here share one owner and lie in its blocks: no
  // allocation for each form's bytes nor for the counts that keep it. A
  // sound header tells how many entries to expect (no more than the file
  // can hold).
  auto forms = std::make_shared<TFormBlocks>();
  if (fSize > kIndexHeaderSize && !Visit)
    forms->Reserve(static_cast<std::size_t>(fSize - kIndexHeaderSize),
                   static_cast<std::size_t>((fSize - kIndexHeaderSize) / kIndexEntryOverhead));
  if (r.HeaderOk && !Visit)
    r.Entries.reserve(static_cast<std::size_t>(
        std::min<std::int64_t>(r.Header.EntryCount, (fSize - kIndexHeaderSize) / kIndexEntryOverhead)));

  std::int64_t pos = kIndexHeaderSize;
  // Goes on at the first sound entry after the damaged bytes at pos.
  const auto resync = [&]() {
    r.Unframed = true;
    ++r.BadEntries;
    std::int64_t q = pos + 1;
    while (q <= fSize - kIndexEntryOverhead) {
      const std::int64_t n = std::min(kReadChunk, fSize - q);
      if (!in.Get(q, n, p, big)) break;
      const char *hit = nullptr;
      for (std::int64_t i = 0; i + 4 <= n && !hit; ++i)
        if (GetU32LE(p + i) == kEntryMagic) hit = p + i;
      if (!hit) {
        q += std::max<std::int64_t>(n - 3, 1);
        continue;
      }
      const std::int64_t at = q + (hit - p);
      std::int64_t size = 0;
      if (in.Get(at, 8, p, big) && (size = FramedSize(p, at, fSize)) > 0 && in.Get(at, size, p, big) &&
          GetU32LE(p + kFixedPartSize) == size - kIndexEntryOverhead &&
          StoreCrc32(std::string_view(p, static_cast<std::size_t>(size - 4))) == GetU32LE(p + size - 4)) {
        pos = at;
        return;
      }
      q = at + 1;
    }
    pos = fSize;
  };
  const std::int64_t unit = fFile->WholeWriteUnit();
  fPadding = 0;
  while (pos < fSize) {
    // Zero bytes up to the next block, where an entry follows, are padding.
    if (const std::int64_t next = unit > 0 ? (pos / unit + 1) * unit : 0; unit > 0 && pos % unit != 0 && next < fSize) {
      if (in.Get(pos, next - pos, p, big) && AllZero(p, static_cast<std::size_t>(next - pos))) {
        fPadding += next - pos;
        pos = next;
        continue;
      }
    }
    if (!in.Get(pos, 8, p, big)) {
      resync();
      continue;
    }
    const std::int64_t size = FramedSize(p, pos, fSize);
    if (size == 0 || !in.Get(pos, size, p, big)) {
      resync();
      continue;
    }
    const std::int64_t formLen = GetU32LE(p + kFixedPartSize);
    const std::uint32_t crc = GetU32LE(p + size - 4);
    if (formLen != size - kIndexEntryOverhead) {
      // The frame does not agree with itself: its size is not to be trusted.
      resync();
      continue;
    }
    const bool sound = StoreCrc32(std::string_view(p, static_cast<std::size_t>(size - 4))) == crc;
    TIndexEntry e;
    e.Rec.Decode(p + 8);
    e.SetEntryOffset(pos);
    if (Visit) {
      // A scan keeps nothing: the form is the visitor's to copy.
      (*Visit)(e, std::string_view(p + kFormOffsetInEntry, static_cast<std::size_t>(formLen)), sound);
      pos += size;
      if (!sound) {
        ++r.BadEntries;
        continue;
      }
      r.GoodEnd = pos;
      continue;
    }
    e.Form = TIndexForm(forms, forms->Add(p + kFormOffsetInEntry, static_cast<std::size_t>(formLen)));
    pos += size;
    if (!sound) {
      ++r.BadEntries;
      r.Suspect.push_back(std::move(e));
      continue;
    }
    r.Entries.push_back(std::move(e));
    r.GoodEnd = pos;
  }
  return r;
}
