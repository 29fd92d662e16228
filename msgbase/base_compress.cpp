// Compress: the base and index written anew without the deleted messages;
// and the index alone written anew without its superseded entries.
// The new files are complete and on disk before the marker file says so;
// only then are they renamed over the old ones, so a crash at any moment
// leaves either the old pair or (finished on the next open) the new one.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "msgbase/base_names.h"
#include "msgbase/base_store.h"
#include "platform/utf.h"

namespace {

std::u16string FolderOf(const std::u16string &Path) {
  std::u16string dir, name, ext;
  SplitFileNameW(Path, dir, name, ext);
  return dir;
}

// The error a Compress that could not finish raises (and logs): the base is
// left as it was, and the reason (a full disk, say) is named.
EMsgBaseError CompressFailure(const std::exception &Cause) {
  const auto *ex = dynamic_cast<const Exception *>(&Cause);
  const std::u16string why = ex ? ex->Message() : Utf8ToUtf16(Cause.what());
  EMsgBaseError failure(u"The folder could not be compressed and is left as it was: " + why);
  WriteExLog(u"MBase", u"Compress", &failure);
  return failure;
}

// True when Path names the file open as Fd.
bool IsOpenAs(int Fd, const std::u16string &Path) {
  struct stat open {}, named {};
  return Fd >= 0 && fstat(Fd, &open) == 0 && stat(Utf16ToUtf8(Path).c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

void TMsgBaseStore::Compress() {
  std::lock_guard<std::mutex> w(fWriteLock);
  CheckWritable();
  fRollback.Valid = false;
  const std::u16string baseNew = GetCompressNewFileName(fBaseName);
  const std::u16string indexNew = GetCompressNewFileName(fIndexName);
  const std::u16string marker = GetCompressMarkerFileName(fBaseName);
  const std::u16string folder = FolderOf(fBaseName);

  // What was changed before (deletions above all) is on the disk before the
  // new files take any room: a Compress that cannot finish leaves the base as
  // it was, with those changes. The UID counter is on the disk before any
  // chain goes: the base UID of a message dropped here is never handed out
  // again.
  try {
    WritePending();
    {
      std::lock_guard<std::mutex> io(fBaseIoLock);
      fBase->Sync();
    }
    fIndex->Sync();
    if (fUIDsDirty) fUIDs->SetNextUID(fNextUID.load());
    fUIDs->Sync();
    fUIDsDirty = false;
  } catch (const std::exception &e) {
    // As after any failed sync, the store takes no more writes until an open
    // has checked the files.
    MarkBroken();
    throw CompressFailure(e);
  }

  std::vector<TIndexEntry> kept;
  {
    std::lock_guard<std::mutex> s(fStateLock);
    for (const auto &e : fEntries)
      if (!e.Rec.IsDeleted()) kept.push_back(e);
  }

  int newLock = -1;
  try {
    const std::uint64_t generation = TMsgBaseFile::NewGeneration();
    auto nb = TMsgBaseFile::CreateNew(baseNew, generation, fNextUID.load());
    std::string payload;
    for (auto &e : kept) {
      TChainHeader h;
      TChainCheck c;
      {
        std::lock_guard<std::mutex> io(fBaseIoLock);
        c = fBase->ReadChain(e.Rec.HeaderOffset - kChainHeaderSize, h, &payload);
      }
      if (c == TChainCheck::BadHeader || h.BaseUID != e.Rec.BaseUID ||
          h.PayloadSize != static_cast<std::uint64_t>(e.Rec.Size))
        throw EMsgBaseError("A message of the base cannot be read; the base is not compressed");
      if (c == TChainCheck::BadCrc)
        WriteExLog(u"MBase", u"Compress: chain with a wrong CRC copied, base UID " +
                                 Utf8ToUtf16(std::to_string(e.Rec.BaseUID)) + u": " + fBaseName);
      e.Rec.HeaderOffset = nb->AppendChain(payload, e.Rec.BaseUID, e.Rec.Flags);
    }
    nb->Sync();
    nb.reset();
    TNewIndexFile::CreateWith(indexNew, generation, kept, fNextUID.load(), FormsFromIndex()).reset();
    // The new files must be found after a power cut once the marker is.
    SyncBaseFolder(folder);

    // The lock moves with the new base file: take it before the rename.
    newLock = open(Utf16ToUtf8(baseNew).c_str(), O_RDWR | O_CLOEXEC);
    if (newLock < 0 || flock(newLock, LOCK_EX | LOCK_NB) != 0)
      throw EMsgBaseError("The compressed message base cannot be locked");

    { TStoreFile m(marker, TStoreFileMode::CreateNew); m.Sync(); }
    SyncBaseFolder(folder);
  } catch (const std::exception &e) {
    // The new files go (giving back the room they took); the old ones were
    // not touched.
    if (newLock >= 0) close(newLock);
    FileDelete(baseNew);
    FileDelete(indexNew);
    FileDelete(marker);
    throw CompressFailure(e);
  }

  // From here on the new files are the base; a failure leaves the marker for
  // the next open to finish the renames.
  std::lock_guard<std::mutex> io(fBaseIoLock);
  ++fCompressions;
  fBase.reset();
  {
    std::lock_guard<std::mutex> l(fReadersLock);
    fReaders.clear();
  }
  fIndex.reset();
  try {
    if (!ReplaceFile(baseNew, fBaseName) || !ReplaceFile(indexNew, fIndexName))
      throw EMsgBaseError("The compressed message base cannot be put in place");
    close(fLockFd);
    fLockFd = newLock;
    newLock = -1;
    // The marker goes only once the renames are on the disk; until then a
    // power cut leaves it for the next open to finish them.
    SyncBaseFolder(folder);
    FileDelete(marker);
    // A marker that a power cut brings back finds the renames made: harmless.
    (void)SyncFolder(folder);
    fBase = std::make_unique<TMsgBaseFile>(fBaseName);
    fIndex = std::make_unique<TNewIndexFile>(fIndexName);
  } catch (...) {
    if (newLock >= 0) close(newLock);
    MarkBroken();
    throw;
  }
  fIndexEntryCount = static_cast<std::uint32_t>(kept.size());
  fHeaderDirty = false;
  fSupersededBytes = 0;
  fBaseCovered = kept.empty() ? kBaseHeaderSize : kept.back().Rec.HeaderOffset + kept.back().Rec.Size;
  {
    std::lock_guard<std::mutex> s(fStateLock);
    fSnapshot.reset();
    fEntries = TIndexEntries(std::move(kept));
    ++fIndexFileCount;
    // The entries moved: those a command stored keep their forms.
    fBatchStoresFrom = kNoBatchStores;
  }
}

void TMsgBaseStore::ReclaimIndex(std::int64_t MinBytes, std::int64_t Fraction) {
  // Held changes are keyed by their entries' places in the old file: while
  // a command holds any, the index waits for its end.
  if (fBroken || fReadOnly || !fIndex || !fBase || fChangeBatches > 0 || !fHeldChanges.empty()) return;
  if (fSupersededBytes < std::max(MinBytes, fReclaimAfter) || fSupersededBytes * Fraction < fIndex->Size() - fIndex->PaddingBytes()) return;
  // A folder whose files were deleted or replaced meanwhile gets no index again.
  if (!IsOpenAs(fLockFd, fBaseName) || !IsOpenAs(fIndex->Handle(), fIndexName)) return;
  // The base is not synced for it: the entries point at the chains they
  // pointed at in the old file, which are sure to be on the disk after a
  // Sync, as before.
  std::vector<TIndexEntry> live;
  {
    std::lock_guard<std::mutex> s(fStateLock);
    live.reserve(fEntries.size());
    for (const auto &e : fEntries) live.push_back(e);
  }
  const std::u16string tmp = fIndexName + u".tmp";  // an open deletes one left behind
  std::int64_t written = 0;
  try {
    written = TNewIndexFile::CreateWith(tmp, fBase->Generation(), live, fNextUID.load(), FormsFromIndex())
                  ->BytesWritten();
    if (!ReplaceFile(tmp, fIndexName)) throw EMsgBaseError("The message index cannot be replaced");
  } catch (const std::exception &e) {
    // The old index serves on, superseded entries and all; another try
    // waits until they doubled.
    FileDelete(tmp);
    fReclaimAfter = 2 * fSupersededBytes;
    WriteExLog(u"MBase", u"The index keeps its superseded entries: " + fIndexName, &e);
    return;
  }
  // The new file is the index from here on.
  fRollback.Valid = false;
  try {
    fRetiredIndexBytes += fIndex->BytesWritten() + written;
    fIndex = std::make_unique<TNewIndexFile>(fIndexName);
    fIndexEntryCount = static_cast<std::uint32_t>(live.size());
    fHeaderDirty = false;
    fSupersededBytes = 0;
    fReclaimAfter = 0;
    {
      std::lock_guard<std::mutex> s(fStateLock);
      fSnapshot.reset();
      fEntries = TIndexEntries(std::move(live));
      ++fIndexFileCount;
    }
    SyncBaseFolder(FolderOf(fBaseName));
  } catch (...) {
    MarkBroken();
    throw;
  }
}
