// Opening a folder's base: the writer lock, an interrupted compression, and
// the check of the index against the base with its repairs.
//
// What the repairs hold to: no bytes that may still hold a message are cut.
// The chain walk goes past damaged bytes to the next chain that can be read,
// so one damaged chain never costs the chains after it. Only bytes after the
// last readable chain are cut, and what is cut is first appended to the
// recovery file beside the base ("<base>.recovered"), as are the damaged
// stretches inside the base that a later Compress will leave behind. The
// recovery file goes through the store stream like every data file; it is a
// row of records {"PLMCUT01", u64 generation of the base, u64 offset in the
// base, u64 length, the bytes}.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/report_except.h"
#include "msgbase/base_names.h"
#include "msgbase/base_store.h"
#include "msgbase/base_uids.h"
#include "platform/utf.h"

namespace {

// Opens Path and takes an exclusive flock on it; -1 with errno EWOULDBLOCK
// when another process holds it. Retries when the file was replaced while we
// waited (the lock must sit on the file the name points to now).
int LockFileByName(const std::u16string &Path) {
  const std::string name = Utf16ToUtf8(Path);
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    struct stat a{}, b{};
    if (fstat(fd, &a) == 0 && stat(name.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev)
      return fd;
    close(fd);
  }
  errno = EAGAIN;
  return -1;
}

std::u16string FolderOf(const std::u16string &Path) {
  std::u16string dir, name, ext;
  SplitFileNameW(Path, dir, name, ext);
  return dir;
}

// Syncs the folder of a repair made on open. A repair that a power cut takes
// back is made again by the next open, and the store's first durability
// point syncs the folder once more and fails there: here a failure is
// logged, not raised.
void SyncRepairedFolder(const std::u16string &Path) {
  const std::u16string dir = FolderOf(Path);
  if (!SyncFolder(dir)) {
    const int e = errno;
    WriteExLog(u"MBase", u"The folder of a repair cannot be synced (" + Utf8ToUtf16(std::strerror(e)) + u"): " + dir);
  }
}

constexpr char kCutMagic[8] = {'P', 'L', 'M', 'C', 'U', 'T', '0', '1'};
constexpr std::int64_t kCutRecordHeader = 32;
constexpr std::int64_t kCopyChunk = 1 << 20;

bool IsNoRoom(int Error) { return Error == ENOSPC || Error == EDQUOT; }

// The sentence of a base opened read-only for want of Needed bytes.
std::u16string NoRoomSentence(const std::u16string &BaseName, std::int64_t Needed) {
  std::u16string disk = FolderOf(BaseName);
  if (disk.empty()) disk = u".";
  return FormatW(GetLngString(5902), {BaseName, static_cast<long long>(Needed), disk});
}

void SaveToRecoveryFileNow(TMsgBaseFile &Base, const std::u16string &BaseName, std::int64_t From, std::int64_t To);

// Appends the base bytes [From, To) to the recovery file and syncs it, unless
// the file holds them already (a stretch found again on a later open). Raises
// EMsgBaseNoRoom, with the recovery file as it was, when the disk has no room
// for the copy.
void SaveToRecoveryFile(TMsgBaseFile &Base, const std::u16string &BaseName, std::int64_t From, std::int64_t To) {
  if (To <= From) return;
  const std::u16string name = BaseName + u".recovered";
  const std::int64_t needed = To - From + kCutRecordHeader;
  std::uint64_t total = 0, free = 0;
  if (GetDiskSpace(FolderOf(BaseName).empty() ? std::u16string(u".") : FolderOf(BaseName), total, free) &&
      free < static_cast<std::uint64_t>(needed))
    throw EMsgBaseNoRoom(NoRoomSentence(BaseName, needed));
  const bool existed = IsExistingFile(name);
  struct stat st {};
  const std::int64_t before = existed && stat(Utf16ToUtf8(name).c_str(), &st) == 0 ? st.st_size : -1;
  try {
    SaveToRecoveryFileNow(Base, BaseName, From, To);
  } catch (const EMsgBaseNoRoom &) {
    // What the failed copy left is taken back: the file holds whole records only.
    if (!existed)
      FileDelete(name);
    else if (before >= 0 && truncate(Utf16ToUtf8(name).c_str(), before) != 0)
      WriteExLog(u"MBase", u"The recovery file cannot be cut back to its records: " + name);
    throw;
  }
}

void SaveToRecoveryFileNow(TMsgBaseFile &Base, const std::u16string &BaseName, std::int64_t From, std::int64_t To) {
  const std::u16string name = BaseName + u".recovered";
  const bool existed = IsExistingFile(name);
  TStoreFile out(name, TStoreFileMode::OpenAlways);
  // A write that fails for want of room raises EMsgBaseNoRoom.
  struct TRoomCheck {
    TStoreFile &File;
    const std::u16string &BaseName;
    std::int64_t Needed;
    void operator()(const std::function<void()> &Step) const {
      try {
        Step();
      } catch (const std::exception &) {
        if (IsNoRoom(File.ErrorCode())) throw EMsgBaseNoRoom(NoRoomSentence(BaseName, Needed));
        throw;
      }
      if (IsNoRoom(File.ErrorCode())) throw EMsgBaseNoRoom(NoRoomSentence(BaseName, Needed));
    }
  } step{out, BaseName, To - From + kCutRecordHeader};
  const std::int64_t size = out.Size();
  std::int64_t at = 0;
  char h[kCutRecordHeader];
  while (at + kCutRecordHeader <= size) {
    if (out.ReadAt(at, h, kCutRecordHeader) != kCutRecordHeader || std::memcmp(h, kCutMagic, 8) != 0) break;
    const std::uint64_t length = GetU64LE(h + 24);
    if (GetU64LE(h + 8) == Base.Generation() && GetU64LE(h + 16) == static_cast<std::uint64_t>(From) &&
        length == static_cast<std::uint64_t>(To - From))
      return;
    if (length > static_cast<std::uint64_t>(size - at - kCutRecordHeader)) break;
    at += kCutRecordHeader + static_cast<std::int64_t>(length);
  }
  std::string rec(kCutRecordHeader, '\0');
  std::memcpy(rec.data(), kCutMagic, 8);
  PutU64LE(rec.data() + 8, Base.Generation());
  PutU64LE(rec.data() + 16, static_cast<std::uint64_t>(From));
  PutU64LE(rec.data() + 24, static_cast<std::uint64_t>(To - From));
  std::int64_t w = std::max(at, size);  // after a damaged record nothing is written over
  step([&] { out.WriteAt(w, rec); });
  w += kCutRecordHeader;
  std::string buf;
  for (std::int64_t p = From; p < To; p += kCopyChunk) {
    const std::int64_t n = std::min(kCopyChunk, To - p);
    buf.resize(static_cast<std::size_t>(n));
    buf.resize(static_cast<std::size_t>(std::max<std::int64_t>(Base.ReadBytes(p, buf.data(), n), 0)));
    buf.resize(static_cast<std::size_t>(n), '\0');
    step([&] { out.WriteAt(w, buf); });
    w += n;
  }
  step([&] { out.Sync(); });
  if (!existed) SyncRepairedFolder(BaseName);
}

std::u16string Hex(std::int64_t V) {
  static const char16_t d[] = u"0123456789ABCDEF";
  std::u16string s;
  auto u = static_cast<std::uint64_t>(V);
  do {
    s.insert(s.begin(), d[u & 15]);
    u >>= 4;
  } while (u);
  return u"0x" + s;
}

}  // namespace

void TMsgBaseStore::Log(const std::u16string &What) {
  ++fRepairs;
  WriteExLog(u"MBase", What + u": " + fBaseName);
}

void TMsgBaseStore::AcquireLock() {
  fLockFd = LockFileByName(fBaseName);
  if (fLockFd < 0) {
    if (errno == EWOULDBLOCK || errno == EAGAIN) throw EMsgBaseLocked("The folder is in use by another process");
    throw EMsgBaseError("The message base cannot be opened");
  }
}

void TMsgBaseStore::FinishOrDiscardCompress() {
  const std::u16string marker = GetCompressMarkerFileName(fBaseName);
  const std::u16string baseNew = GetCompressNewFileName(fBaseName);
  const std::u16string indexNew = GetCompressNewFileName(fIndexName);
  if (!IsExistingFile(marker)) {
    if (IsExistingFile(baseNew) || IsExistingFile(indexNew)) Log(u"unfinished compression discarded");
    FileDelete(baseNew);
    FileDelete(indexNew);
    return;
  }
  // The new files were complete on disk before the marker was written.
  if (IsExistingFile(baseNew)) {
    int newLock = LockFileByName(baseNew);
    if (newLock < 0) throw EMsgBaseLocked("The folder is in use by another process");
    if (!ReplaceFile(baseNew, fBaseName)) {
      close(newLock);
      throw EMsgBaseError("The compressed message base cannot be put in place");
    }
    close(fLockFd);
    fLockFd = newLock;
  }
  if (IsExistingFile(indexNew) && !ReplaceFile(indexNew, fIndexName))
    throw EMsgBaseError("The compressed message index cannot be put in place");
  if (!SyncFolder(FolderOf(fBaseName))) {
    // The marker stays until the renames are on the disk: the next open
    // finishes them again.
    Log(u"interrupted compression finished, its folder cannot be synced (" + Utf8ToUtf16(std::strerror(errno)) + u")");
    return;
  }
  FileDelete(marker);
  // A marker that a power cut brings back finds the renames made: harmless.
  SyncRepairedFolder(fBaseName);
  Log(u"interrupted compression finished");
}

// What the phases of OpenAndRecover find and hand on.
struct TMsgBaseStore::TRecovery {
  std::unique_ptr<TNewIndexFile> Index;
  TIndexLoad Load;
  bool Salvaged = false;         // the base header was damaged and written anew
  std::int64_t BaseSize = 0;
  bool Fresh = false;            // a new base: an empty index and no chain
  bool IndexOfThisBase = false;  // the index header names this base's generation
  bool Rewrite = false;          // the index file is written anew
  bool WalkAll = false;          // every chain is checked against the entries
  TIndexEntryList Live;
  std::size_t IndexEntries = 0;  // the entries the index file held, sound and suspect
  std::vector<const TIndexEntry *> Superseded;  // sound entries that lost to a later one
  std::uint32_t MaxUID = 0;
  std::int64_t Covered = kBaseHeaderSize;  // the base length the live entries cover
  std::uint64_t HighWater = 1;
  bool HighWaterKnown = false;
  struct TRescue {
    std::int64_t ChainOffset;
    std::ptrdiff_t Live;  // its entry in Live, or -1 for a new base UID
    std::uint32_t Flags;
  };
  std::vector<TRescue> Rescues;
  std::uint64_t Next = 0;  // the next base UID
};

// Opens the files of the base and repairs what a crash or damage left, one
// phase after the other; each hands on what it found in R.
void TMsgBaseStore::OpenAndRecover() {
  TRecovery R;
  ClearLeftovers();
  LoadFiles(R);
  DecideIndexTrust(R);
  SelectLiveEntries(R);
  FindHighWaterMark(R);
  WalkUnindexedChains(R);
  StoreRescuedChains(R);
  OrderEntries(R);
  WriteRecoveredIndex(R);
  RaiseUIDCounter(R);
}

// An index of an older format and the temporary files of a rebuild or a
// header salvage cut short go.
void TMsgBaseStore::ClearLeftovers() {
  if (DeleteOlderFormatIndex(fBaseName)) Log(u"older-format index deleted");
  FileDelete(fIndexName + u".tmp");  // a rebuild cut short
  FileDelete(fBaseName + u".tmp");   // a header salvage cut short
}

// Opens the index, the base (salvaging a damaged base header) and the UID file.
void TMsgBaseStore::LoadFiles(TRecovery &R) {
  R.Index = std::make_unique<TNewIndexFile>(fIndexName);
  R.Load = R.Index->Load();
  fBase = std::make_unique<TMsgBaseFile>(fBaseName);
  R.Salvaged = fBase->HeaderDamaged();
  if (R.Salvaged) SalvageBaseHeader(R.Load);
  fUIDs = std::make_unique<TBaseUIDFile>(fUIDName);
  R.BaseSize = fBase->Size();
  R.Fresh = R.BaseSize == kBaseHeaderSize && R.Index->Size() == 0;
  R.IndexOfThisBase = R.Load.HeaderOk && R.Load.Header.Generation == fBase->Generation();
}

// How far the index is trusted: an index of another base is dropped, entries
// without a sound header stay when their chains agree, damaged entries make
// the index be written anew.
void TMsgBaseStore::DecideIndexTrust(TRecovery &R) {
  if (!R.IndexOfThisBase || R.Salvaged) {
    R.WalkAll = !R.Fresh;
    R.Rewrite = true;
    if (R.Load.HeaderOk && !R.IndexOfThisBase) {
      if (!R.Fresh) Log(u"index of another base rebuilt");
      R.Load.Entries.clear();
      R.Load.Suspect.clear();
    } else {
      // No sound header vouches for the entries: each is kept when its chain
      // agrees with it (base UID and size), so its flags and tags stay.
      if (!R.Fresh) Log(R.Salvaged ? u"index entries checked against the salvaged base" : u"unreadable index header: entries checked against the base");
      const auto agrees = [&](const TIndexEntry &e) {
        TChainHeader h;
        if (e.Rec.HeaderOffset < kBaseHeaderSize + kChainHeaderSize) return false;
        const TChainCheck c = fBase->ReadChain(e.Rec.HeaderOffset - kChainHeaderSize, h, nullptr);
        return (c == TChainCheck::Ok || c == TChainCheck::BadHeaderCrc) && h.BaseUID == e.Rec.BaseUID &&
               h.PayloadSize == static_cast<std::uint64_t>(e.Rec.Size);
      };
      std::erase_if(R.Load.Entries, [&](const TIndexEntry &e) { return !agrees(e); });
    }
  } else if (R.Load.BadEntries > 0 || R.Load.Unframed || R.Load.GoodEnd != R.Index->Size()) {
    Log(u"damaged index entries repaired after " + Hex(R.Load.GoodEnd));
    R.Rewrite = R.WalkAll = true;
  }
}

// The live entry of each base UID.
void TMsgBaseStore::SelectLiveEntries(TRecovery &R) {
  R.IndexEntries = R.Load.Entries.size() + R.Load.Suspect.size();
  // An entry that does not fit the base is dropped (the index is then written anew).
  const auto fits = [&](const TUNewBaseIdxRecord &r) {
    if (r.BaseUID == 0 || r.BaseUID == kNoBaseUID || r.Size < 0 ||
        r.HeaderOffset < kBaseHeaderSize + kChainHeaderSize || r.HeaderOffset > R.BaseSize ||
        r.Size > R.BaseSize - r.HeaderOffset) {
      Log(u"index entry beyond the base dropped, base UID " + Utf8ToUtf16(std::to_string(r.BaseUID)));
      R.Rewrite = R.WalkAll = true;
      return false;
    }
    return true;
  };
  {
    // The usual index: no suspect entry and every base UID once, rising in
    // file order. Every entry is live, and they stay where they were read.
    bool rising = R.Load.Suspect.empty();
    for (std::size_t i = 1; i < R.Load.Entries.size() && rising; ++i)
      rising = R.Load.Entries[i - 1].Rec.BaseUID < R.Load.Entries[i].Rec.BaseUID;
    if (rising) {
      std::erase_if(R.Load.Entries, [&](const TIndexEntry &e) { return !fits(e.Rec); });
      for (TIndexEntry &e : R.Load.Entries) e.Rec.State &= ~kIdxStateSuperseded;
      R.Live = std::move(R.Load.Entries);
      R.Load.Entries.clear();
      return;
    }
  }
  {
    // A suspect entry (a rewrite of its fixed part cut short) keeps its fixed
    // fields when they agree with its chain: they were true before or after
    // the rewrite. Its form is not trusted and is made again from the payload.
    std::vector<std::pair<TIndexEntry *, bool>> all;
    for (auto &e : R.Load.Entries) all.push_back({&e, true});
    std::string payload;
    for (auto &e : R.Load.Suspect) {
      TChainHeader h;
      if (e.Rec.HeaderOffset >= kBaseHeaderSize + kChainHeaderSize &&
          fBase->ReadChain(e.Rec.HeaderOffset - kChainHeaderSize, h, &payload) == TChainCheck::Ok &&
          h.BaseUID == e.Rec.BaseUID && h.PayloadSize == static_cast<std::uint64_t>(e.Rec.Size)) {
        std::string form;
        if (fMakeForm) {
          TUNewBaseIdxRecord r = e.Rec;
          fMakeForm(payload, r, form);
        }
        e.Form = MakeIndexForm(std::move(form));
        all.push_back({&e, false});
      }
    }
    if (!R.Load.Suspect.empty())
      std::sort(all.begin(), all.end(),
                [](const auto &a, const auto &b) { return a.first->EntryOffset() < b.first->EntryOffset(); });
    // The last entry of each base UID in file order holds the message; an
    // earlier one is superseded (its mark may be missing after a crash).
    std::vector<bool> isLast(all.size(), true);
    bool rising = true;
    for (std::size_t i = 1; i < all.size() && rising; ++i)
      rising = all[i - 1].first->Rec.BaseUID < all[i].first->Rec.BaseUID;
    if (!rising) {
      std::vector<std::pair<std::uint32_t, std::size_t>> order(all.size());
      for (std::size_t i = 0; i < all.size(); ++i) order[i] = {all[i].first->Rec.BaseUID, i};
      std::sort(order.begin(), order.end());
      for (std::size_t k = 0; k + 1 < order.size(); ++k)
        if (order[k].first == order[k + 1].first) isLast[order[k].second] = false;
    }
    R.Live.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      TIndexEntry &e = *all[i].first;
      if (!isLast[i]) {
        if (!e.Rec.IsSuperseded() && all[i].second) R.Superseded.push_back(&e);
        continue;
      }
      if (!fits(e.Rec)) continue;
      e.Rec.State &= ~kIdxStateSuperseded;
      R.Live.push_back(std::move(e));
    }
    // The forms read from the index share one owner: when many entries lost
    // to later ones, the live forms get their own, so that the bytes of the
    // lost ones do not stay as long as the store.
    if (all.size() - R.Live.size() > R.Live.size() / 4)
      for (TIndexEntry &e : R.Live)
        if (e.Form) e.Form = MakeIndexForm(std::string(*e.Form));
  }
}

// The high-water mark of base UIDs.
void TMsgBaseStore::FindHighWaterMark(TRecovery &R) {
  // The high-water mark of base UIDs: the UID file, the marks in the base
  // and index headers, and every base UID the index holds. Any one of them
  // may be lost or behind; the greatest counts.
  for (const auto &e : R.Live) {
    R.Covered = std::max(R.Covered, e.Rec.HeaderOffset + e.Rec.Size);
    R.MaxUID = std::max(R.MaxUID, e.Rec.BaseUID);
  }
  if (fUIDs->Loaded()) {
    R.HighWater = std::max<std::uint64_t>(R.HighWater, fUIDs->NextUID());
    R.HighWaterKnown = true;
  }
  if (fBase->UIDMark() != 0) {
    R.HighWater = std::max<std::uint64_t>(R.HighWater, fBase->UIDMark());
    R.HighWaterKnown = true;
  }
  if (R.IndexOfThisBase && R.Load.Header.NextUID != 0) {
    R.HighWater = std::max<std::uint64_t>(R.HighWater, R.Load.Header.NextUID);
    R.HighWaterKnown = true;
  }
  R.HighWater = std::max<std::uint64_t>(R.HighWater, std::uint64_t{R.MaxUID} + 1);
}

// The chains after the last indexed one (or every chain).
void TMsgBaseStore::WalkUnindexedChains(TRecovery &R) {
  // Chains the index does not describe get entries made from their payloads.
  // A message whose bytes were stored again (its full text after its header)
  // has a later chain of the same base UID: the latest chain holds it.
  // A chain whose payload checks but whose header does not (or whose base
  // UID cannot be one) is stored again after the walk, under the base UID of
  // its entry or under a new one.
  const std::int64_t lastLiveEnd = R.Covered;
  std::int64_t pos = R.WalkAll ? kBaseHeaderSize : R.Covered;
  if (pos < R.BaseSize) {
    std::unordered_map<std::int64_t, std::size_t> known;  // payload offset -> index into live
    // Base UID -> its entry: index into live (>= 0) or ~index into added.
    std::unordered_map<std::uint32_t, std::ptrdiff_t> knownUIDs;
    for (std::size_t i = 0; i < R.Live.size(); ++i) {
      known[R.Live[i].Rec.HeaderOffset] = i;
      knownUIDs[R.Live[i].Rec.BaseUID] = static_cast<std::ptrdiff_t>(i);
    }
    std::vector<TIndexEntry> added;
    int replaced = 0;
    std::uint64_t walked = 0;  // chains met so far (bounds the base UIDs of older chains)
    std::string payload;
    const auto chainAt = [&](std::int64_t At) {
      TChainHeader n;
      return At == R.BaseSize || fBase->ReadChain(At, n, nullptr) != TChainCheck::BadHeader;
    };
    while (pos < R.BaseSize) {
      TChainHeader h;
      const auto kn = known.find(pos + kChainHeaderSize);
      const bool isKnown = kn != known.end();
      TChainCheck c = fBase->ReadChain(pos, h, isKnown ? nullptr : &payload);
      const std::int64_t end =
          c == TChainCheck::BadHeader ? R.BaseSize : pos + kChainHeaderSize + static_cast<std::int64_t>(h.PayloadSize);
      bool readable = false;  // the chain at pos is taken and the walk goes on at end
      if (isKnown) {
        const TIndexEntry &ke = R.Live[kn->second];
        if (c == TChainCheck::Ok && h.BaseUID == ke.Rec.BaseUID &&
            h.PayloadSize == static_cast<std::uint64_t>(ke.Rec.Size)) {
          readable = true;
        } else if (c != TChainCheck::BadHeader && h.PayloadSize == static_cast<std::uint64_t>(ke.Rec.Size) &&
                   fBase->ReadChain(pos, h, &payload) != TChainCheck::BadHeader && StoreCrc32(payload) == h.Crc) {
          // The header is damaged, the message's bytes are whole.
          R.Rescues.push_back({pos, static_cast<std::ptrdiff_t>(kn->second), ke.Rec.Flags});
          readable = true;
        }
      } else if (c == TChainCheck::BadHeaderCrc) {
        if (StoreCrc32(payload) == h.Crc) {
          R.Rescues.push_back({pos, -1, h.Flags});
          readable = true;
        }
      } else if (c == TChainCheck::Ok || c == TChainCheck::BadCrc) {
        if (c == TChainCheck::BadCrc && end == R.BaseSize) {
          // A torn last chain: handled as damage below.
        } else if (c == TChainCheck::BadCrc && !h.HeaderChecked && !chainAt(end)) {
          // An older header that nothing vouches for: its size may be wrong.
        } else {
          readable = true;
          ++walked;
          const bool usableUID = h.BaseUID != 0 && h.BaseUID != kNoBaseUID &&
                                 (h.HeaderChecked || !R.HighWaterKnown || h.BaseUID < R.HighWater + walked);
          if (c == TChainCheck::BadCrc) Log(u"chain with a wrong CRC kept at " + Hex(pos));
          auto at = usableUID ? knownUIDs.find(h.BaseUID) : knownUIDs.end();
          TIndexEntry *had = nullptr;
          if (at != knownUIDs.end())
            had = at->second >= 0 ? &R.Live[static_cast<std::size_t>(at->second)]
                                  : &added[static_cast<std::size_t>(~at->second)];
          if (!usableUID) {
            if (c == TChainCheck::Ok)
              R.Rescues.push_back({pos, -1, h.Flags});
            else
              Log(u"chain with a wrong CRC and no usable base UID left at " + Hex(pos));
          } else if (had && had->Rec.HeaderOffset < pos + kChainHeaderSize && c != TChainCheck::Ok) {
            // Later bytes that do not check never replace the message's sound ones.
            Log(u"later chain with a wrong CRC left at " + Hex(pos));
          } else if (had && had->Rec.HeaderOffset < pos + kChainHeaderSize && at->second >= 0) {
            // A later chain of an indexed message: its fixed fields and record
            // stay, the bytes and the flags they were stored with are the chain's.
            had->Rec.HeaderOffset = pos + kChainHeaderSize;
            had->Rec.Size = static_cast<std::int64_t>(h.PayloadSize);
            had->Rec.Flags = h.Flags;
            ++replaced;
          } else if (!had || had->Rec.HeaderOffset < pos + kChainHeaderSize) {
            TIndexEntry e;
            e.Rec.BaseUID = h.BaseUID;
            e.Rec.Flags = h.Flags;
            e.Rec.Size = static_cast<std::int64_t>(h.PayloadSize);
            e.Rec.HeaderOffset = pos + kChainHeaderSize;
            std::string form;
            if (fMakeForm) {
              fMakeForm(payload, e.Rec, form);
              e.Rec.BaseUID = h.BaseUID;
              e.Rec.Size = static_cast<std::int64_t>(h.PayloadSize);
              e.Rec.HeaderOffset = pos + kChainHeaderSize;
              e.Rec.State = 0;
            }
            e.Form = MakeIndexForm(std::move(form));
            R.MaxUID = std::max(R.MaxUID, h.BaseUID);
            if (had) {
              *had = std::move(e);  // a later chain of a message made from the base
              ++replaced;
            } else {
              knownUIDs[h.BaseUID] = ~static_cast<std::ptrdiff_t>(added.size());
              added.push_back(std::move(e));
            }
          }  // else the older bytes of a message stored again: left for Compress
        }
      }
      if (readable) {
        if (isKnown) ++walked;
        pos = end;
        continue;
      }
      // Damaged bytes: the walk goes on at the next chain that can be read.
      const std::int64_t next = fBase->FindChain(pos + 1);
      if (next < 0) {
        if (pos >= lastLiveEnd && fReadOnly) {
          Log(u"torn last chain left as it is (read-only) at " + Hex(pos));
        } else if (pos >= lastLiveEnd) {
          SaveToRecoveryFile(*fBase, fBaseName, pos, R.BaseSize);
          Log(u"torn last chain cut at " + Hex(pos));
          fBase->Truncate(pos);
        } else {
          // Damage inside the base with indexed messages after it: keep the bytes.
          Log(u"unreadable chain left at " + Hex(pos));
        }
        break;
      }
      if (!fReadOnly) SaveToRecoveryFile(*fBase, fBaseName, pos, next);
      Log(u"unreadable bytes from " + Hex(pos) + u" to " + Hex(next) + u" passed over");
      pos = next;
    }
    if (!added.empty() || replaced > 0) {
      if (!R.Rewrite) {
        if (!added.empty()) Log(u"index entries added for " + Utf8ToUtf16(std::to_string(added.size())) + u" chains");
        if (replaced > 0) Log(u"index entries moved to later chains for " + Utf8ToUtf16(std::to_string(replaced)) + u" messages");
      }
      R.Rewrite = true;
      for (auto &e : added) R.Live.push_back(std::move(e));
    }
  }
}

// The chains with a damaged header, and the next base UID.
void TMsgBaseStore::StoreRescuedChains(TRecovery &R) {
  // Base UIDs go on from above every one the base has seen; the counter
  // stops below kNoBaseUID rather than start again.
  R.Next = std::max<std::uint64_t>(R.HighWater, std::uint64_t{R.MaxUID} + 1);
  if (R.Next > kNoBaseUID) R.Next = kNoBaseUID;

  // Messages whose chain header is damaged are stored again: their entry
  // moves to the new chain, or they get a new base UID.
  for (const TRecovery::TRescue &r : R.Rescues) {
    if (fReadOnly) {
      Log(u"chain with a damaged header left unread (read-only) at " + Hex(r.ChainOffset));
      continue;
    }
    TChainHeader h;
    std::string payload;
    if (fBase->ReadChain(r.ChainOffset, h, &payload) == TChainCheck::BadHeader || StoreCrc32(payload) != h.Crc)
      continue;
    if (r.Live >= 0 && R.Live[static_cast<std::size_t>(r.Live)].Rec.HeaderOffset != r.ChainOffset + kChainHeaderSize)
      continue;  // the message has later bytes
    std::uint32_t uid = r.Live >= 0 ? R.Live[static_cast<std::size_t>(r.Live)].Rec.BaseUID : 0;
    if (uid == 0) {
      if (R.Next >= kNoBaseUID) {
        Log(u"no base UID left for the chain at " + Hex(r.ChainOffset));
        continue;
      }
      uid = static_cast<std::uint32_t>(R.Next++);
    }
    const std::int64_t at = fBase->AppendChain(payload, uid, r.Flags);
    if (r.Live >= 0) {
      R.Live[static_cast<std::size_t>(r.Live)].Rec.HeaderOffset = at;
    } else {
      TIndexEntry e;
      e.Rec.Flags = r.Flags;
      e.Rec.Size = static_cast<std::int64_t>(payload.size());
      e.Rec.HeaderOffset = at;
      std::string form;
      if (fMakeForm) fMakeForm(payload, e.Rec, form);
      e.Rec.BaseUID = uid;
      e.Rec.Size = static_cast<std::int64_t>(payload.size());
      e.Rec.HeaderOffset = at;
      e.Rec.State = 0;
      e.Form = MakeIndexForm(std::move(form));
      R.Live.push_back(std::move(e));
    }
    Log(u"chain with a damaged header at " + Hex(r.ChainOffset) + u" stored again as base UID " +
        Utf8ToUtf16(std::to_string(uid)));
    R.Rewrite = true;
  }
  fNextUID = static_cast<std::uint32_t>(R.Next);
}

// The live entries in base order, and the base length they cover.
void TMsgBaseStore::OrderEntries(TRecovery &R) {
  // Base order is the order of the base UIDs (a message stored again keeps its place).
  const auto byUID = [](const TIndexEntry &a, const TIndexEntry &b) { return a.Rec.BaseUID < b.Rec.BaseUID; };
  if (!std::is_sorted(R.Live.begin(), R.Live.end(), byUID)) std::sort(R.Live.begin(), R.Live.end(), byUID);
  fBaseCovered = kBaseHeaderSize;
  for (const auto &e : R.Live) fBaseCovered = std::max(fBaseCovered, e.Rec.HeaderOffset + e.Rec.Size);
}

// The index file and its header, where they lag behind.
void TMsgBaseStore::WriteRecoveredIndex(TRecovery &R) {
  if (fReadOnly) {
    // The entries serve from memory; the files stay as they are.
    fIndexEntryCount = static_cast<std::uint32_t>(R.IndexEntries);
    fIndex = std::move(R.Index);
    fEntries = TIndexEntries(std::move(R.Live));
    return;
  }
  if (R.Rewrite) {
    const std::u16string tmp = fIndexName + u".tmp";
    R.Index.reset();
    TNewIndexFile::CreateWith(tmp, fBase->Generation(), R.Live, fNextUID.load()).reset();
    if (!ReplaceFile(tmp, fIndexName)) throw EMsgBaseError("The message index cannot be replaced");
    SyncRepairedFolder(fBaseName);
    R.Index = std::make_unique<TNewIndexFile>(fIndexName);
    fIndexEntryCount = static_cast<std::uint32_t>(R.Live.size());
  } else {
    // Superseded entries whose mark was not yet written get it now.
    for (const TIndexEntry *s : R.Superseded) {
      TIndexEntry e = *s;
      e.Rec.State |= kIdxStateSuperseded;
      R.Index->RewriteFixedPart(e);
    }
    fIndexEntryCount = static_cast<std::uint32_t>(R.IndexEntries);
  }
  fIndex = std::move(R.Index);
  fEntries = TIndexEntries(std::move(R.Live));
  // What the live entries and the padding between entries do not hold:
  // superseded entries and damaged stretches.
  std::int64_t live = kIndexHeaderSize + fIndex->PaddingBytes();
  for (const TIndexEntry &e : fEntries) live += e.EntrySize();
  fSupersededBytes = std::max<std::int64_t>(0, fIndex->Size() - live);
  // Only a header that lags behind is written: opening a sound base to read it writes nothing.
  const bool headerCurrent = !R.Rewrite && R.Load.HeaderOk && R.Load.Header.Generation == fBase->Generation() &&
                             R.Load.Header.EntryCount == fIndexEntryCount &&
                             R.Load.Header.BaseCovered ==
                                 static_cast<std::uint64_t>(std::max<std::int64_t>(fBaseCovered, kBaseHeaderSize));
  if (!headerCurrent) {
    WriteIndexHeader();
    fIndex->Flush();
  } else if (!R.Superseded.empty()) {
    fIndex->Flush();
  }
}

// The UID file, caught up with the next base UID.
void TMsgBaseStore::RaiseUIDCounter(TRecovery &R) {
  if (fReadOnly) return;
  if (!fUIDs->Loaded() && !R.Fresh) Log(u"UID counter restored");
  if (fNextUID.load() != fUIDs->NextUID() || !fUIDs->Loaded()) {
    if (fUIDs->Loaded()) Log(u"UID counter raised");
    fUIDs->SetNextUID(fNextUID.load());
  }
}

void TMsgBaseStore::SalvageBaseHeader(const TIndexLoad &Load) {
  // Only a file that holds chains is a base with a damaged header; any other
  // file is left as it is.
  const std::int64_t size = fBase->Size();
  if (size > kBaseHeaderSize && fBase->FindChain(kBaseHeaderSize) < 0)
    throw EMsgBaseError("Not a message base file");
  // The index header knows the generation; then its entries can still serve.
  const std::uint64_t generation =
      Load.HeaderOk && Load.Header.Generation != 0 ? Load.Header.Generation : TMsgBaseFile::NewGeneration();
  const std::uint32_t mark = Load.HeaderOk ? Load.Header.NextUID : 0;
  // Without its header the base cannot be read, not even read-only.
  if (fReadOnly) throw EMsgBaseError(fReadOnlyReason);
  SaveToRecoveryFile(*fBase, fBaseName, 0, kBaseHeaderSize);
  // The chains are copied behind a new header into a new file, which then
  // replaces the base: the old file stays whole until the rename.
  const std::u16string tmp = fBaseName + u".tmp";
  {
    TStoreFile out(tmp, TStoreFileMode::CreateNew);
    out.WriteAt(0, EncodeBaseHeader(generation, mark));
    std::string buf;
    for (std::int64_t p = kBaseHeaderSize; p < size; p += kCopyChunk) {
      const std::int64_t n = std::min(kCopyChunk, size - p);
      buf.resize(static_cast<std::size_t>(n));
      if (fBase->ReadBytes(p, buf.data(), n) != n) {
        FileDelete(tmp);
        throw EMsgBaseError("Message base read error");
      }
      out.WriteAt(p, buf);
    }
    out.Sync();
  }
  const int newLock = LockFileByName(tmp);
  if (newLock < 0) {
    FileDelete(tmp);
    throw EMsgBaseLocked("The folder is in use by another process");
  }
  fBase.reset();
  if (!ReplaceFile(tmp, fBaseName)) {
    close(newLock);
    FileDelete(tmp);
    throw EMsgBaseError("The salvaged message base cannot be put in place");
  }
  close(fLockFd);
  fLockFd = newLock;
  SyncRepairedFolder(fBaseName);
  fBase = std::make_unique<TMsgBaseFile>(fBaseName);
  Log(u"damaged base header rebuilt");
}

namespace {

// What a walk of the files found besides the entries: the index file (open,
// for a change in place), its header, and the entries' count and the base
// bytes they cover.
struct TFilesWalk {
  TNewIndexFile &Index;
  TIndexHeader Header;
  std::int32_t Entries = 0;
  std::int64_t Covered = 0;
};

// Walks the entries of the base over BaseFileName straight from its files,
// under the lock an open takes, handing each to Visit with its number as an
// open store numbers its live entries (with the entry's place in the index
// file); then After runs, the base file still locked, and answers the walk.
// Unsure whenever an open would have something to do first: what Visit was
// handed is then to be thrown away.
using TFilesEntryVisit = std::function<void(std::int32_t At, const TIndexEntry &Entry, std::string_view Form)>;
TFilesRead WalkStoredEntriesFromFiles(const std::u16string &BaseFileName, const TFilesEntryVisit &Visit,
                                      const std::function<TFilesRead(TMsgBaseFile &Base, TFilesWalk &Walk)> &After) {
  const std::u16string indexName = GetNewIndexFileNameOf(BaseFileName);
  // Whatever an open would finish, discard or delete first is left to it.
  if (!IsExistingFile(BaseFileName) || !IsExistingFile(indexName) ||
      IsExistingFile(GetCompressMarkerFileName(BaseFileName)) ||
      IsExistingFile(GetCompressNewFileName(BaseFileName)) || IsExistingFile(GetCompressNewFileName(indexName)) ||
      IsExistingFile(GetOldIndexFileNameOf(BaseFileName)) || IsExistingFile(indexName + u".tmp") ||
      IsExistingFile(BaseFileName + u".tmp"))
    return TFilesRead::Unsure;
  // The lock an open takes: no other process writes the files meanwhile.
  const int lock = LockFileByName(BaseFileName);
  if (lock < 0) return TFilesRead::Unsure;
  struct TUnlock {
    int Fd;
    ~TUnlock() { close(Fd); }
  } unlock{lock};
  try {
    TMsgBaseFile base(BaseFileName);
    if (base.WasInitialised() || base.HeaderDamaged()) return TFilesRead::Unsure;
    const std::int64_t baseSize = base.Size();
    TNewIndexFile index(indexName);
    // The usual index, which an open keeps as it is: every entry sound, fits
    // the base and has a base UID above the one before, so that every entry
    // is live and the N-th one is the message at N.
    bool usual = true;
    std::uint32_t prevUID = 0;
    std::int64_t covered = kBaseHeaderSize;
    std::int32_t at = 0;
    const TIndexLoad load = index.Scan([&](const TIndexEntry &E, std::string_view EntryForm, bool Sound) {
      if (!usual) return;
      const TUNewBaseIdxRecord &r = E.Rec;
      if (!Sound || r.BaseUID <= prevUID || r.BaseUID == kNoBaseUID || r.Size < 0 ||
          r.HeaderOffset < kBaseHeaderSize + kChainHeaderSize || r.HeaderOffset > baseSize ||
          r.Size > baseSize - r.HeaderOffset) {
        usual = false;
        return;
      }
      prevUID = r.BaseUID;
      covered = std::max(covered, r.HeaderOffset + r.Size);
      Visit(at++, E, EntryForm);
    });
    // An index of another base, damage, or chains after the last entry: an
    // open repairs them, and may number the messages otherwise.
    if (!usual || !load.HeaderOk || load.Header.Generation != base.Generation() || load.BadEntries > 0 ||
        load.Unframed || load.GoodEnd != index.Size() || covered != baseSize)
      return TFilesRead::Unsure;
    TFilesWalk walk{index, load.Header, at, covered};
    return After(base, walk);
  } catch (const std::exception &) {
    // The open says what is wrong (and logs it).
    return TFilesRead::Unsure;
  }
}

}  // namespace

TFilesRead ReadStoredMessageFromFiles(const std::u16string &BaseFileName, std::int32_t Index, TUNewBaseIdxRecord &Rec,
                                      std::string &Form, std::string &Payload) {
  bool found = false;
  return WalkStoredEntriesFromFiles(
      BaseFileName,
      [&](std::int32_t At, const TIndexEntry &E, std::string_view EntryForm) {
        if (At != Index) return;
        Rec = E.Rec;
        Rec.State &= ~kIdxStateSuperseded;
        Form.assign(EntryForm);
        found = true;
      },
      [&](TMsgBaseFile &Base, TFilesWalk &) {
        if (!found) return TFilesRead::Absent;
        if (!Base.ReadPayload(Rec.HeaderOffset, Rec.Size, Rec.BaseUID, Payload)) return TFilesRead::Unsure;
        return TFilesRead::Read;
      });
}

TFilesRead CountStoredMessagesFromFiles(const std::u16string &BaseFileName, TStoredCounts &Counts) {
  TStoredCounts c;
  const TFilesRead r = WalkStoredEntriesFromFiles(
      BaseFileName, [&](std::int32_t, const TIndexEntry &E, std::string_view) { c.Add(E.Rec.Flags); },
      [](TMsgBaseFile &, TFilesWalk &) { return TFilesRead::Read; });
  if (r == TFilesRead::Read) Counts = c;
  return r;
}

TFilesRead ChangeStoredFlagsInFiles(const std::u16string &BaseFileName, std::int32_t Index, std::uint32_t BaseUID,
                                    std::uint32_t FlagsOn, std::uint32_t FlagsOff, TUNewBaseIdxRecord &Old,
                                    TStoredCounts &Counts) {
  TIndexEntry target;
  bool found = false;
  std::uint32_t maxUID = 0;
  bool marked = false;  // an entry carries the superseded mark: the open judges it
  TStoredCounts c;
  const TFilesRead r = WalkStoredEntriesFromFiles(
      BaseFileName,
      [&](std::int32_t At, const TIndexEntry &E, std::string_view EntryForm) {
        maxUID = E.Rec.BaseUID;
        if (E.Rec.State & kIdxStateSuperseded) marked = true;
        if (At != Index) {
          c.Add(E.Rec.Flags);
          return;
        }
        target = E;
        target.Form = MakeIndexForm(std::string(EntryForm));
        found = true;
        c.Add((E.Rec.Flags | FlagsOn) & ~FlagsOff);
      },
      [&](TMsgBaseFile &Base, TFilesWalk &Walk) {
        if (!found) return TFilesRead::Absent;
        if (marked || (BaseUID != 0 && target.Rec.BaseUID != BaseUID)) return TFilesRead::Unsure;
        // An open would write a header that lags behind, or a UID file that
        // lags behind the marks and entries: then it does the change too.
        if (Walk.Header.EntryCount != static_cast<std::uint32_t>(Walk.Entries) ||
            Walk.Header.BaseCovered != static_cast<std::uint64_t>(Walk.Covered))
          return TFilesRead::Unsure;
        const std::u16string uidName = GetUIDFileName(BaseFileName);
        if (!IsExistingFile(uidName)) return TFilesRead::Unsure;
        const TBaseUIDFile uids(uidName);
        std::uint64_t next = std::max<std::uint64_t>({std::uint64_t{Base.UIDMark()}, Walk.Header.NextUID,
                                                      std::uint64_t{maxUID} + 1});
        if (next > kNoBaseUID) next = kNoBaseUID;
        if (!uids.Loaded() || uids.NextUID() < next) return TFilesRead::Unsure;
        // A change in place only where a kill cannot cut it (the entry lies
        // in one block of the file); an open copies any other to the end.
        if (!Walk.Index.RewritesWhole(target)) return TFilesRead::Unsure;
        Old = target.Rec;
        const std::uint32_t now = (target.Rec.Flags | FlagsOn) & ~FlagsOff;
        if (now != target.Rec.Flags) {
          target.Rec.Flags = now;
          Walk.Index.RewriteFixedPart(target);
          Walk.Index.Flush();
        }
        return TFilesRead::Read;
      });
  if (r == TFilesRead::Read) Counts = c;
  return r;
}
