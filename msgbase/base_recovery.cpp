// Opening a folder's base: the writer lock, an interrupted compression, and
// the check of the index against the base with its repairs.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "msgbase/base_names.h"
#include "msgbase/base_store.h"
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
  SyncFolder(FolderOf(fBaseName));
  FileDelete(marker);
  SyncFolder(FolderOf(fBaseName));
  Log(u"interrupted compression finished");
}

void TMsgBaseStore::OpenAndRecover() {
  if (DeleteOlderFormatIndex(fBaseName)) Log(u"older-format index deleted");
  FileDelete(fIndexName + u".tmp");  // a rebuild cut short

  fBase = std::make_unique<TMsgBaseFile>(fBaseName);
  fUIDs = std::make_unique<TBaseUIDFile>(fUIDName);
  auto index = std::make_unique<TNewIndexFile>(fIndexName);
  TIndexLoad load = index->Load();
  const std::int64_t baseSize = fBase->Size();
  const bool fresh = baseSize == kBaseHeaderSize && index->Size() == 0;

  bool rewrite = false;     // the index file is written anew
  bool walkAll = false;     // every chain is checked against the entries
  std::vector<TIndexEntry> live;
  std::vector<const TIndexEntry *> superseded;  // sound entries that lost to a later one

  if (!load.HeaderOk || load.Header.Generation != fBase->Generation()) {
    if (!fresh) Log(load.HeaderOk ? u"index of another base rebuilt" : u"unreadable index rebuilt");
    walkAll = !fresh;
    rewrite = true;
    load.Entries.clear();
    load.Suspect.clear();
  } else {
    if (load.BadEntries > 0 || load.Unframed || load.GoodEnd != index->Size()) {
      Log(u"damaged index entries repaired after " + Hex(load.GoodEnd));
      rewrite = walkAll = true;
    }
    // A suspect entry (a rewrite of its fixed part cut short) keeps its fixed
    // fields when they agree with its chain: they were true before or after
    // the rewrite. Its form is not trusted and is made again from the payload.
    std::vector<std::pair<TIndexEntry *, bool>> all;
    for (auto &e : load.Entries) all.push_back({&e, true});
    std::string payload;
    for (auto &e : load.Suspect) {
      TChainHeader h;
      if (e.Rec.HeaderOffset >= kBaseHeaderSize + kChainHeaderSize &&
          fBase->ReadChain(e.Rec.HeaderOffset - kChainHeaderSize, h, &payload) == TChainCheck::Ok &&
          h.BaseUID == e.Rec.BaseUID && h.PayloadSize == static_cast<std::uint64_t>(e.Rec.Size)) {
        std::string form;
        if (fMakeForm) {
          TUNewBaseIdxRecord r = e.Rec;
          fMakeForm(payload, r, form);
        }
        e.Form = std::make_shared<const std::string>(std::move(form));
        all.push_back({&e, false});
      }
    }
    if (!load.Suspect.empty())
      std::sort(all.begin(), all.end(),
                [](const auto &a, const auto &b) { return a.first->EntryOffset < b.first->EntryOffset; });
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
    live.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      TIndexEntry &e = *all[i].first;
      if (!isLast[i]) {
        if (!e.Rec.IsSuperseded() && all[i].second) superseded.push_back(&e);
        continue;
      }
      const TUNewBaseIdxRecord &r = e.Rec;
      if (r.BaseUID == 0 || r.Size < 0 || r.HeaderOffset < kBaseHeaderSize + kChainHeaderSize ||
          r.HeaderOffset > baseSize || r.Size > baseSize - r.HeaderOffset) {
        Log(u"index entry beyond the base dropped, base UID " + Utf8ToUtf16(std::to_string(r.BaseUID)));
        rewrite = walkAll = true;
        continue;
      }
      e.Rec.State &= ~kIdxStateSuperseded;
      live.push_back(std::move(e));
    }
  }

  // Chains the index does not describe get entries made from their payloads.
  // A message whose bytes were stored again (its full text after its header)
  // has a later chain of the same base UID: the latest chain holds it.
  std::int64_t covered = kBaseHeaderSize;
  std::uint32_t maxUID = 0;
  for (const auto &e : live) {
    covered = std::max(covered, e.Rec.HeaderOffset + e.Rec.Size);
    maxUID = std::max(maxUID, e.Rec.BaseUID);
  }
  const std::int64_t lastLiveEnd = covered;
  std::int64_t pos = walkAll ? kBaseHeaderSize : covered;
  if (pos < baseSize) {
    std::unordered_set<std::int64_t> known;
    // Base UID -> its entry: index into live (>= 0) or ~index into added.
    std::unordered_map<std::uint32_t, std::ptrdiff_t> knownUIDs;
    for (std::size_t i = 0; i < live.size(); ++i) {
      known.insert(live[i].Rec.HeaderOffset);
      knownUIDs[live[i].Rec.BaseUID] = static_cast<std::ptrdiff_t>(i);
    }
    std::vector<TIndexEntry> added;
    int replaced = 0;
    std::string payload;
    while (pos < baseSize) {
      TChainHeader h;
      const bool isKnown = known.count(pos + kChainHeaderSize) != 0;
      TChainCheck c = fBase->ReadChain(pos, h, isKnown ? nullptr : &payload);
      const std::int64_t end =
          c == TChainCheck::BadHeader ? baseSize : pos + kChainHeaderSize + static_cast<std::int64_t>(h.PayloadSize);
      if (c == TChainCheck::BadHeader || (c == TChainCheck::BadCrc && end == baseSize)) {
        if (pos >= lastLiveEnd) {
          Log(u"torn last chain cut at " + Hex(pos));
          fBase->Truncate(pos);
        } else {
          // Damage inside the base with indexed messages after it: keep the bytes.
          Log(u"unreadable chain left at " + Hex(pos));
        }
        break;
      }
      if (!isKnown) {
        if (c == TChainCheck::BadCrc) Log(u"chain with a wrong CRC kept at " + Hex(pos));
        auto at = h.BaseUID != 0 ? knownUIDs.find(h.BaseUID) : knownUIDs.end();
        TIndexEntry *had = nullptr;
        if (at != knownUIDs.end())
          had = at->second >= 0 ? &live[static_cast<std::size_t>(at->second)]
                                : &added[static_cast<std::size_t>(~at->second)];
        if (had && had->Rec.HeaderOffset < pos + kChainHeaderSize && c != TChainCheck::Ok) {
          // Later bytes that do not check never replace the message's sound ones.
          Log(u"later chain with a wrong CRC left at " + Hex(pos));
        } else if (had && had->Rec.HeaderOffset < pos + kChainHeaderSize && at->second >= 0) {
          // A later chain of an indexed message: its fixed fields and record
          // stay, the bytes and the flags they were stored with are the chain's.
          had->Rec.HeaderOffset = pos + kChainHeaderSize;
          had->Rec.Size = static_cast<std::int64_t>(h.PayloadSize);
          had->Rec.Flags = h.Flags;
          ++replaced;
        } else if (h.BaseUID != 0 && (!had || had->Rec.HeaderOffset < pos + kChainHeaderSize)) {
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
          e.Form = std::make_shared<const std::string>(std::move(form));
          maxUID = std::max(maxUID, h.BaseUID);
          if (had) {
            *had = std::move(e);  // a later chain of a message made from the base
            ++replaced;
          } else {
            knownUIDs[h.BaseUID] = ~static_cast<std::ptrdiff_t>(added.size());
            added.push_back(std::move(e));
          }
        } else if (!had) {
          Log(u"chain without a usable base UID skipped at " + Hex(pos));
        }  // else the older bytes of a message stored again: left for Compress
      }
      pos = end;
    }
    if (!added.empty() || replaced > 0) {
      if (!rewrite) {
        if (!added.empty()) Log(u"index entries added for " + Utf8ToUtf16(std::to_string(added.size())) + u" chains");
        if (replaced > 0) Log(u"index entries moved to later chains for " + Utf8ToUtf16(std::to_string(replaced)) + u" messages");
      }
      rewrite = true;
      for (auto &e : added) live.push_back(std::move(e));
    }
  }
  // Base order is the order of the base UIDs (a message stored again keeps its place).
  const auto byUID = [](const TIndexEntry &a, const TIndexEntry &b) { return a.Rec.BaseUID < b.Rec.BaseUID; };
  if (!std::is_sorted(live.begin(), live.end(), byUID)) std::sort(live.begin(), live.end(), byUID);
  fBaseCovered = kBaseHeaderSize;
  for (const auto &e : live) fBaseCovered = std::max(fBaseCovered, e.Rec.HeaderOffset + e.Rec.Size);

  if (rewrite) {
    const std::u16string tmp = fIndexName + u".tmp";
    index.reset();
    TNewIndexFile::CreateWith(tmp, fBase->Generation(), live).reset();
    if (!ReplaceFile(tmp, fIndexName)) throw EMsgBaseError("The message index cannot be replaced");
    SyncFolder(FolderOf(fBaseName));
    index = std::make_unique<TNewIndexFile>(fIndexName);
    fIndexEntryCount = static_cast<std::uint32_t>(live.size());
  } else {
    // Superseded entries whose mark was not yet written get it now.
    for (const TIndexEntry *s : superseded) {
      TIndexEntry e = *s;
      e.Rec.State |= kIdxStateSuperseded;
      index->RewriteFixedPart(e);
    }
    fIndexEntryCount = static_cast<std::uint32_t>(load.Entries.size() + load.Suspect.size());
  }
  fIndex = std::move(index);
  fEntries = TIndexEntries(std::move(live));
  // Only a header that lags behind is written: opening a sound base to read it writes nothing.
  const bool headerCurrent = !rewrite && load.HeaderOk && load.Header.Generation == fBase->Generation() &&
                             load.Header.EntryCount == fIndexEntryCount &&
                             load.Header.BaseCovered ==
                                 static_cast<std::uint64_t>(std::max<std::int64_t>(fBaseCovered, kBaseHeaderSize));
  if (!headerCurrent) {
    WriteIndexHeader();
    fIndex->Flush();
  } else if (!superseded.empty()) {
    fIndex->Flush();
  }

  // Base UIDs go on from above every one the base has seen.
  std::uint32_t next = std::max(fUIDs->NextUID(), maxUID + 1);
  if (!fUIDs->Loaded() && !fresh) Log(u"UID counter restored");
  if (next != fUIDs->NextUID() || !fUIDs->Loaded()) {
    if (fUIDs->Loaded()) Log(u"UID counter raised");
    fUIDs->SetNextUID(next);
  }
  fNextUID = next;
}
