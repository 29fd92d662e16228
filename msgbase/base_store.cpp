#include "msgbase/base_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/background_release.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "msgbase/base_names.h"
#include "platform/utf.h"

namespace {

// When superseded entries are written out of the index (ReclaimIndex): at a
// session's end or a Sync once they fill a quarter of the file (the index
// then grows at most by a third over its live entries), on closing once
// they fill a thirty-second of it, so that a folder left alone keeps little.
constexpr std::int64_t kBatchReclaimMin = 256 * 1024;
constexpr std::int64_t kBatchReclaimFraction = 4;
constexpr std::int64_t kCloseReclaimMin = 4096;
constexpr std::int64_t kCloseReclaimFraction = 32;

}  // namespace

void SyncBaseFolder(const std::u16string &Dir) {
  if (!SyncFolder(Dir))
    throw EMsgBaseError(u"The message base folder cannot be synced (" + Utf8ToUtf16(std::strerror(errno)) + u"): " + Dir);
}

TMsgBaseStore::TMsgBaseStore(const std::u16string &BaseFileName, TMakeRecordForm MakeForm)
    : fBaseName(BaseFileName),
      fIndexName(GetNewIndexFileNameOf(BaseFileName)),
      fUIDName(GetUIDFileName(BaseFileName)),
      fMakeForm(std::move(MakeForm)) {
  AcquireLock();
  try {
    FinishOrDiscardCompress();
    try {
      OpenAndRecover();
    } catch (const EMsgBaseNoRoom &e) {
      // Nothing was changed before the failed copy: the base is read as it
      // is, and no repair is made until there is room for it.
      fBase.reset();
      fIndex.reset();
      fUIDs.reset();
      fReadOnly = true;
      fReadOnlyReason = e.Message();
      WriteExLog(u"MBase", fReadOnlyReason);
      OpenAndRecover();
    }
  } catch (...) {
    fBase.reset();
    fIndex.reset();
    fUIDs.reset();
    close(fLockFd);
    fLockFd = -1;
    throw;
  }
}

TMsgBaseStore::~TMsgBaseStore() {
  try {
    std::lock_guard<std::mutex> w(fWriteLock);
    if (!fBroken && !fReadOnly) {
      WritePending();
      // A store that only read closes without writing.
      if (fSupersededHere) ReclaimIndex(kCloseReclaimMin, kCloseReclaimFraction);
    }
  } catch (const std::exception &ex) {
    // A destructor cannot report further: the log keeps the reason, and the
    // next open makes the missing entries again from the chains.
    WriteExLog(u"MBase", u"Close " + fBaseName, &ex);
  }
  fBase.reset();
  fIndex.reset();
  fUIDs.reset();
  if (fLockFd >= 0) close(fLockFd);
  // The entries are memory only, a large folder's many thousand blocks:
  // they are freed in the background, so that the session closing the
  // base (a list's load) is not held up by it.
  ReleaseInBackground(std::move(fSnapshot));
  ReleaseInBackground(std::make_shared<const TIndexEntries>(std::move(fEntries)));
}

std::uint32_t TMsgBaseStore::UIDValidity() const { return fUIDs->UIDValidity(); }

std::uint32_t TMsgBaseStore::NextUID() const { return fNextUID; }

void TMsgBaseStore::CheckWritable() const {
  if (fReadOnly) throw EMsgBaseError(fReadOnlyReason);
  if (fBroken)
    throw EMsgBaseError(u"The message base must be opened again after a write error" +
                        (fBrokenReason.empty() ? std::u16string() : u": " + fBrokenReason));
}

void TMsgBaseStore::MarkBroken() {
  fBroken = true;
  if (!fBrokenReason.empty()) return;
  try {
    throw;
  } catch (const std::exception &e) {
    fBrokenReason = Utf8ToUtf16(e.what());
  } catch (...) {
  }
}

void TMsgBaseStore::WriteIndexHeader() {
  TIndexHeader h;
  h.Generation = fBase->Generation();
  h.EntryCount = fIndexEntryCount;
  h.NextUID = fNextUID.load();
  h.BaseCovered = static_cast<std::uint64_t>(std::max<std::int64_t>(fBaseCovered, kBaseHeaderSize));
  fIndex->WriteHeader(h);
  fHeaderDirty = false;
}

void TMsgBaseStore::WriteHeldChanges() {
  if (fHeldChanges.empty() || !fIndex) return;
  for (const auto &[offset, entry] : fHeldChanges) {
    TIndexEntry e = entry;
    WriteChangedEntry(e);
    if (e.EntryOffset() != offset) PublishEntry(e.Rec.BaseUID, e);
  }
  fHeldChanges.clear();
}

TIndexForm TMsgBaseStore::FormNow(const TIndexEntry &Entry) {
  if (Entry.Form || !Entry.FormDropped()) return Entry.Form;
  std::string form;
  if (!fIndex || !fIndex->ReadForm(Entry, form))
    throw EMsgBaseError(u"The index entry of base UID " + Utf8ToUtf16(std::to_string(Entry.Rec.BaseUID)) +
                        u" cannot be read back: " + fIndexName);
  return MakeIndexForm(std::move(form));
}

void TMsgBaseStore::GiveForm(TIndexEntry &Entry) {
  if (Entry.FormDropped()) Entry.Form = FormNow(Entry);
}

TIndexFormSource TMsgBaseStore::FormsFromIndex() {
  return [this](const TIndexEntry &Entry, std::string &Form) {
    if (!fIndex || !fIndex->ReadForm(Entry, Form))
      throw EMsgBaseError(u"The index entry of base UID " + Utf8ToUtf16(std::to_string(Entry.Rec.BaseUID)) +
                          u" cannot be read back: " + fIndexName);
  };
}

void TMsgBaseStore::WriteChangedEntry(TIndexEntry &Entry) {
  // The entry is written whole, its form with it: one the base let go is
  // read back first (and let go again: Entry stays as it came).
  TIndexEntry full = Entry;
  GiveForm(full);
  if (fIndex->RewritesWhole(full)) {
    fIndex->RewriteFixedPart(full);
    return;
  }
  // An entry across two blocks of the file is not rewritten where it is: a
  // kill between the blocks would leave it damaged, and its form (which
  // lives in the index only) would be lost. A copy goes to the end and the
  // old entry is marked superseded after it, as a new form is written.
  // The copy keeps its form in memory: it reaches the system only with
  // the flush after it (ChangeFixedFields lets the form go then).
  const TIndexEntry old = full;
  full.Rec.State &= ~kIdxStateSuperseded;
  AppendSupersedingNow(old, full, -1);
  Entry = std::move(full);
}

void TMsgBaseStore::WritePending() {
  if (!fIndex || !fUIDs) return;
  WriteHeldChanges();
  // The header goes last among the index writes: opening reads the entries
  // whatever it says, so it only has to catch up.
  if (fHeaderDirty) WriteIndexHeader();
  fIndex->Flush();
  if (fUIDsDirty) {
    fUIDs->SetNextUID(fNextUID.load());
    fUIDsDirty = false;
  }
}

void TMsgBaseStore::BeginSession() {
  std::lock_guard<std::mutex> w(fWriteLock);
  // What a second session beside the first stores is not the first's to drop.
  if (fOpenSessions++ == 0) MarkRollbackPoint();
  else fRollback.Valid = false;
}

void TMsgBaseStore::MarkRollbackPoint() {
  fRollback = {};
  if (!fBase || !fIndex || fBroken || fReadOnly || fChangeBatches > 0 || !fHeldChanges.empty()) return;
  fRollback.Valid = true;
  fRollback.FirstUID = fNextUID.load();
  {
    std::lock_guard<std::mutex> s(fStateLock);
    fRollback.Entries = fEntries.size();
  }
  {
    std::lock_guard<std::mutex> io(fBaseIoLock);
    fRollback.BaseSize = fBase->Size();
  }
  fRollback.IndexSize = fIndex->Size();
  fRollback.IndexPadding = fIndex->PaddingBytes();
  fRollback.BaseCovered = fBaseCovered;
  fRollback.SupersededBytes = fSupersededBytes;
  fRollback.IndexEntryCount = fIndexEntryCount;
}

bool TMsgBaseStore::Rollback() {
  std::lock_guard<std::mutex> w(fWriteLock);
  if (fOpenSessions != 1 || !fRollback.Valid || fBroken || fReadOnly || fChangeBatches > 0) return false;
  const TRollbackPoint p = fRollback;
  {
    std::lock_guard<std::mutex> s(fStateLock);
    // Stores append: the entries since are the last ones, of the base UIDs since.
    if (fEntries.size() < p.Entries) return false;
    for (std::size_t i = p.Entries; i < fEntries.size(); ++i)
      if (fEntries[i].Rec.BaseUID < p.FirstUID) return false;
  }
  // Changes held for the messages stored since go with them.
  fHeldChanges.clear();
  try {
    {
      std::lock_guard<std::mutex> io(fBaseIoLock);
      if (fBase->Size() > p.BaseSize) fBase->Truncate(p.BaseSize);
    }
    if (fIndex->Size() > p.IndexSize) fIndex->CutBack(p.IndexSize, p.IndexPadding);
    fIndexEntryCount = p.IndexEntryCount;
    fBaseCovered = p.BaseCovered;
    fSupersededBytes = p.SupersededBytes;
    {
      std::lock_guard<std::mutex> s(fStateLock);
      std::vector<TIndexEntry> kept;
      kept.reserve(p.Entries);
      for (std::size_t i = 0; i < p.Entries; ++i) kept.push_back(fEntries[i]);
      fSnapshot.reset();
      fEntries = TIndexEntries(std::move(kept));
    }
    // The header counts the entries left; the UID counter keeps the UIDs
    // handed out (a dropped message's UID is never used again).
    WriteIndexHeader();
    fIndex->Flush();
    fUIDsDirty = true;
  } catch (...) {
    MarkBroken();
    throw;
  }
  return true;
}

void TMsgBaseStore::BeginChanges() {
  std::lock_guard<std::mutex> w(fWriteLock);
  ++fChangeBatches;
}

void TMsgBaseStore::EndChanges() {
  std::lock_guard<std::mutex> w(fWriteLock);
  if (fChangeBatches == 0 || --fChangeBatches > 0) return;
  CheckWritable();
  try {
    WriteHeldChanges();
    fIndex->Flush();
  } catch (...) {
    MarkBroken();
    throw;
  }
  DropBatchForms();
}

void TMsgBaseStore::DropBatchForms() {
  const std::size_t from = fBatchStoresFrom;
  fBatchStoresFrom = kNoBatchStores;
  if (from == kNoBatchStores || fKeepWrittenForms) return;
  // Every entry is on the system now: the forms of the entries stored in the
  // command go, all at once (a chunk that a snapshot shares is copied once,
  // not at every store).
  std::lock_guard<std::mutex> s(fStateLock);
  bool changed = false;
  for (std::size_t i = from; i < fEntries.size(); ++i) {
    if (!fEntries[i].Form || fEntries[i].Rec.FileOffset == 0) continue;
    fEntries.Mutable(i).DropForm();
    changed = true;
  }
  if (changed) fSnapshot.reset();
}

void TMsgBaseStore::EndSession() {
  std::lock_guard<std::mutex> w(fWriteLock);
  if (fOpenSessions > 0) --fOpenSessions;
  CheckWritable();
  try {
    WritePending();
  } catch (...) {
    MarkBroken();
    throw;
  }
  if (fOpenSessions == 0) ReclaimIndex(kBatchReclaimMin, kBatchReclaimFraction);
}

void TMsgBaseStore::Sync() {
  std::lock_guard<std::mutex> w(fWriteLock);
  CheckWritable();
  try {
    WritePending();
    // The base first: an index entry on the disk never points at bytes that
    // are not. Chains are flushed to the system when stored; this makes
    // the system write them.
    {
      std::lock_guard<std::mutex> io(fBaseIoLock);
      fBase->Sync();
    }
    fIndex->Sync();
    fUIDs->Sync();
    // What is on the disk now stays: a rollback goes back to here.
    fRollback.Valid = false;
    if (!fFolderSynced) {
      // A file made by this store is only found after a power cut when its
      // folder entry is on the disk too.
      std::u16string dir, name, ext;
      SplitFileNameW(fBaseName, dir, name, ext);
      SyncBaseFolder(dir);
      fFolderSynced = true;
    }
  } catch (...) {
    // After a failed sync the system may have dropped the pages it could not
    // write: nothing more is written until an open checks the files again.
    MarkBroken();
    throw;
  }
  ReclaimIndex(kBatchReclaimMin, kBatchReclaimFraction);
  if (fOpenSessions == 1) MarkRollbackPoint();
}

std::int64_t TMsgBaseStore::IndexBytesWritten() const {
  std::lock_guard<std::mutex> w(fWriteLock);
  return fRetiredIndexBytes + (fIndex ? fIndex->BytesWritten() : 0);
}

std::ptrdiff_t TMsgBaseStore::FindPos(std::uint32_t BaseUID) const {
  // Entries are in base order, which is the order of their base UIDs.
  std::size_t lo = 0, hi = fEntries.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (fEntries[mid].Rec.BaseUID < BaseUID)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < fEntries.size() && fEntries[lo].Rec.BaseUID == BaseUID) return static_cast<std::ptrdiff_t>(lo);
  // A base whose chains are out of UID order (written elsewhere): look through all.
  for (std::size_t i = 0; i < fEntries.size(); ++i)
    if (fEntries[i].Rec.BaseUID == BaseUID) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

std::uint32_t TMsgBaseStore::Store(std::string_view Payload, const TUNewBaseIdxRecord &Fields, std::string Form) {
  std::lock_guard<std::mutex> w(fWriteLock);
  CheckWritable();
  if (Form.size() > static_cast<std::size_t>(kMaxRecordFormSize)) throw EMsgBaseError("Message record too large");
  const std::uint32_t uid = fNextUID.load();
  if (uid == 0 || uid == 0xFFFFFFFFu) throw EMsgBaseError("The folder has no base UIDs left");

  TIndexEntry e;
  e.Rec = Fields;
  e.Rec.BaseUID = uid;
  e.Rec.Size = static_cast<std::int64_t>(Payload.size());
  e.Rec.State = 0;
  e.Form = fStoreForms.Add(std::move(Form));
  {
    std::lock_guard<std::mutex> io(fBaseIoLock);
    try {
      e.Rec.HeaderOffset = fBase->AppendChain(Payload, uid, Fields.Flags);
    } catch (...) {
      MarkBroken();
      throw;
    }
  }
  // The message is stored from here on; its UID is never handed out again
  // (the chain carries it: an open raises a lagging UID file above it).
  fNextUID = uid + 1;
  fUIDsDirty = true;
  try {
    // The entry goes to the system before the store answers, so a crash of
    // the process keeps its fields and form; the header and the UID file wait
    // for the session's end (an open catches them up from the entries).
    // Inside a command's changes the entry goes with them at the command's
    // end (until then a crash costs it no more than its form: the next open
    // makes it again from the chain, which is on the system already).
    WriteHeldChanges();
    fIndex->AppendEntry(e);
    if (fChangeBatches == 0) fIndex->Flush();
    ++fIndexEntryCount;
    fHeaderDirty = true;
    // An entry handed to the system keeps no form in memory: the index file
    // holds it, and FormOf reads it back. Inside a command's changes the
    // entry waits in the file's stream until the command ends: it keeps its
    // form until then (DropBatchForms).
    TIndexEntry kept = e;
    if (fChangeBatches == 0 && !fKeepWrittenForms) kept.DropForm();
    {
      std::lock_guard<std::mutex> s(fStateLock);
      fSnapshot.reset();
      if (fChangeBatches > 0 && fBatchStoresFrom == kNoBatchStores) fBatchStoresFrom = fEntries.size();
      fEntries.push_back(std::move(kept));
    }
    fBaseCovered = std::max(fBaseCovered, e.Rec.HeaderOffset + e.Rec.Size);
  } catch (const std::exception &ex) {
    // The next open makes the entry again from the chain.
    MarkBroken();
    WriteExLog(u"MBase", u"Store " + fBaseName, &ex);
    std::lock_guard<std::mutex> s(fStateLock);
    if (fEntries.empty() || fEntries.back().Rec.BaseUID != uid) {
      fSnapshot.reset();
      fEntries.push_back(e);
    }
  }
  return uid;
}

TMsgBaseSnapshot TMsgBaseStore::Snapshot() {
  std::lock_guard<std::mutex> s(fStateLock);
  if (!fSnapshot) fSnapshot = std::make_shared<const TIndexEntries>(fEntries);
  return fSnapshot;
}

std::size_t TMsgBaseStore::Count() {
  std::lock_guard<std::mutex> s(fStateLock);
  return fEntries.size();
}

bool TMsgBaseStore::FindBaseUID(std::uint32_t BaseUID, TIndexEntry &Entry) {
  std::lock_guard<std::mutex> s(fStateLock);
  std::ptrdiff_t i = FindPos(BaseUID);
  if (i < 0) return false;
  Entry = fEntries[static_cast<std::size_t>(i)];
  return true;
}

bool TMsgBaseStore::ReadForm(std::uint32_t BaseUID, std::string &Form) {
  std::lock_guard<std::mutex> r(fFormReadLock);
  return ReadFormLocked(BaseUID, Form);
}

TNewIndexFile *TMsgBaseStore::FormReader(std::uint64_t File) {
  if (!fFormReader || fFormReaderFile != File) {
    fFormReader.reset();
    fFormReader = TNewIndexFile::OpenForReading(fIndexName);
    fFormReaderFile = File;
  }
  return fFormReader.get();
}

bool TMsgBaseStore::ReadFormLocked(std::uint32_t BaseUID, std::string &Form) {
  // A read that does not check is tried again: the entry may have moved (a
  // change copied it, a compression wrote the index anew) or a write of its
  // block may have been under way. An entry whose place and file stay and
  // that still does not check is damaged.
  constexpr int kTries = 8;
  std::int64_t lastPlace = -1;
  std::uint64_t lastFile = 0;
  int sameTries = 0;
  for (;;) {
    TIndexEntry e;
    std::uint64_t file = 0;
    {
      std::lock_guard<std::mutex> s(fStateLock);
      const std::ptrdiff_t i = FindPos(BaseUID);
      if (i < 0) return false;
      e = fEntries[static_cast<std::size_t>(i)];
      file = fIndexFileCount;
    }
    if (!e.FormDropped()) {
      Form = e.Form ? std::string(*e.Form) : std::string();
      return true;
    }
    if (e.EntryOffset() == lastPlace && file == lastFile) {
      if (++sameTries >= kTries)
        throw EMsgBaseError(u"The index entry of base UID " + Utf8ToUtf16(std::to_string(BaseUID)) +
                            u" cannot be read: " + fIndexName);
      if (sameTries > 2) std::this_thread::sleep_for(std::chrono::milliseconds(sameTries));
      else std::this_thread::yield();
    } else {
      sameTries = 0;
      lastPlace = e.EntryOffset();
      lastFile = file;
    }
    try {
      if (FormReader(file)->ReadForm(e, Form, true)) return true;
    } catch (const std::exception &) {
      // The file being put in place, or a read that failed: tried again
      // through a new handle.
      fFormReader.reset();
    }
  }
}

bool TMsgBaseStore::FormOf(const TIndexEntry &Entry, TIndexForm &Form) {
  if (!Entry.FormDropped()) {
    Form = Entry.Form;
    return true;
  }
  std::lock_guard<std::mutex> r(fFormReadLock);
  std::string bytes;
  // The entry's own place first: an entry of a snapshot that a later one of
  // its base UID superseded is read there while the file keeps it. Where
  // the file holds no entry of that base UID any more (written anew since),
  // the live entry answers.
  std::uint64_t file = 0;
  {
    std::lock_guard<std::mutex> s(fStateLock);
    file = fIndexFileCount;
  }
  bool read = false;
  try {
    read = FormReader(file)->ReadForm(Entry, bytes, true);
  } catch (const std::exception &) {
    fFormReader.reset();
  }
  if (!read && !ReadFormLocked(Entry.Rec.BaseUID, bytes)) return false;
  Form = MakeIndexForm(std::move(bytes));
  return true;
}

bool TMsgBaseStore::ReadPayload(const TUNewBaseIdxRecord &Rec, std::string &Payload) {
  {
    std::lock_guard<std::mutex> io(fBaseIoLock);
    if (!fBase) return false;
    if (fBase->ReadPayload(Rec.HeaderOffset, Rec.Size, Rec.BaseUID, Payload)) return true;
  }
  // The record may come from before a Compress moved the message.
  TIndexEntry now;
  if (!FindBaseUID(Rec.BaseUID, now) || now.Rec.HeaderOffset == Rec.HeaderOffset) return false;
  std::lock_guard<std::mutex> io(fBaseIoLock);
  return fBase && fBase->ReadPayload(now.Rec.HeaderOffset, now.Rec.Size, now.Rec.BaseUID, Payload);
}

void TMsgBaseStore::ReadPayloads(const std::vector<TUNewBaseIdxRecord> &Recs, std::vector<std::string> &Payloads,
                                 std::vector<char> &Read) {
  Payloads.resize(Recs.size());
  Read.assign(Recs.size(), 0);
  const std::uint64_t compressions = fCompressions.load();
  std::unique_ptr<TMsgBaseFile> reader;
  {
    std::lock_guard<std::mutex> l(fReadersLock);
    while (!reader && !fReaders.empty()) {
      if (fReaders.back().Compressions == compressions) reader = std::move(fReaders.back().File);
      fReaders.pop_back();
    }
  }
  if (!reader) {
    try {
      reader = TMsgBaseFile::OpenForReading(fBaseName);
    } catch (const Exception &) {
      reader.reset();  // the store's own handle reads them all
    }
  }
  // A handle that missed a record is not kept: it lags behind the file.
  bool keep = reader != nullptr;
  for (std::size_t i = 0; i < Recs.size(); ++i) {
    const TUNewBaseIdxRecord &rec = Recs[i];
    try {
      if (reader && reader->ReadPayload(rec.HeaderOffset, rec.Size, rec.BaseUID, Payloads[i])) {
        Read[i] = 1;
        continue;
      }
    } catch (const Exception &) {
      reader.reset();
    }
    keep = false;
    Read[i] = ReadPayload(rec, Payloads[i]) ? 1 : 0;
  }
  // A Compress that began meanwhile may have put a new file in place while
  // the handle read the old one: what it read is read again the store's way.
  if (fCompressions.load() != compressions) {
    for (std::size_t i = 0; i < Recs.size(); ++i) Read[i] = ReadPayload(Recs[i], Payloads[i]) ? 1 : 0;
    return;
  }
  if (keep) {
    std::lock_guard<std::mutex> l(fReadersLock);
    constexpr std::size_t kKeptReaders = 16;
    if (fReaders.size() < kKeptReaders) fReaders.push_back({compressions, std::move(reader)});
  }
}

void TMsgBaseStore::ReleaseReaders() {
  std::vector<TReader> gone;
  {
    std::lock_guard<std::mutex> l(fReadersLock);
    gone.swap(fReaders);
  }
  std::lock_guard<std::mutex> r(fFormReadLock);
  fFormReader.reset();
}

bool TMsgBaseStore::ChangeFixedFields(std::uint32_t BaseUID, const std::function<void(TUNewBaseIdxRecord &)> &Change) {
  std::lock_guard<std::mutex> w(fWriteLock);
  CheckWritable();
  TIndexEntry e;
  {
    std::lock_guard<std::mutex> s(fStateLock);
    std::ptrdiff_t i = FindPos(BaseUID);
    if (i < 0) return false;
    e = fEntries[static_cast<std::size_t>(i)];
  }
  const TUNewBaseIdxRecord old = e.Rec;
  if (BaseUID < fRollback.FirstUID) fRollback.Valid = false;
  Change(e.Rec);
  e.Rec.FileOffset = old.FileOffset;
  e.Rec.BaseUID = old.BaseUID;
  e.Rec.Size = old.Size;
  e.Rec.HeaderOffset = old.HeaderOffset;
  e.Rec.State = old.State;
  if (e.Rec == old) return true;
  try {
    // Handed to the system before the change answers, in a session too;
    // a command's changes at the command's end.
    if (fChangeBatches > 0) {
      fHeldChanges[e.EntryOffset()] = e;
    } else {
      const bool dropped = e.FormDropped();
      WriteChangedEntry(e);
      fIndex->Flush();
      // A copy of an entry whose form the base had let go is on the system now.
      if (dropped && !fKeepWrittenForms) e.DropForm();
    }
  } catch (...) {
    MarkBroken();
    throw;
  }
  // The entry as written: its place in the index moves when it was copied.
  PublishEntry(BaseUID, e);
  return true;
}

void TMsgBaseStore::AppendSuperseding(TIndexEntry Old, TIndexEntry &New, std::int64_t CoveredTo, bool Flush) {
  WriteHeldChanges();
  AppendSupersedingNow(std::move(Old), New, CoveredTo);
  if (Flush) fIndex->Flush();
}

void TMsgBaseStore::AppendSupersedingNow(TIndexEntry Old, TIndexEntry &New, std::int64_t CoveredTo) {
  // The index file's stream writes its blocks in the order they are changed,
  // so the new entry never reaches the file after the old one's mark. The
  // mark may be cut by a kill when the old entry lies across two blocks:
  // opening then takes the later entry of the base UID all the same. The
  // mark rewrites the old entry whole: a form the base let go is read back
  // before anything is written.
  GiveForm(Old);
  fIndex->AppendEntry(New);
  ++fIndexEntryCount;
  fHeaderDirty = true;
  if (CoveredTo >= 0) fBaseCovered = std::max(fBaseCovered, CoveredTo);
  Old.Rec.State |= kIdxStateSuperseded;
  fIndex->RewriteFixedPart(Old);
  fSupersededBytes += Old.EntrySize();
  fSupersededHere = true;
}

void TMsgBaseStore::PublishEntry(std::uint32_t BaseUID, const TIndexEntry &New) {
  std::lock_guard<std::mutex> s(fStateLock);
  fSnapshot.reset();
  std::ptrdiff_t i = FindPos(BaseUID);
  if (i >= 0) fEntries.Mutable(static_cast<std::size_t>(i)) = New;
}

bool TMsgBaseStore::RewriteHeader(std::uint32_t BaseUID, const TUNewBaseIdxRecord &Fields, std::string Form) {
  std::lock_guard<std::mutex> w(fWriteLock);
  CheckWritable();
  if (Form.size() > static_cast<std::size_t>(kMaxRecordFormSize)) throw EMsgBaseError("Message record too large");
  TIndexEntry old;
  if (!FindBaseUID(BaseUID, old)) return false;
  if (BaseUID < fRollback.FirstUID) fRollback.Valid = false;
  TIndexEntry e;
  e.Rec = Fields;
  e.Rec.BaseUID = old.Rec.BaseUID;
  e.Rec.Size = old.Rec.Size;
  e.Rec.HeaderOffset = old.Rec.HeaderOffset;
  e.Rec.State = 0;
  e.Form = MakeIndexForm(std::move(Form));
  try {
    // The new entry goes first: until the old one is marked, loading takes
    // the later of the two. The new form lives only in the index: it goes
    // to the system at once.
    AppendSuperseding(old, e, -1, true);
  } catch (...) {
    MarkBroken();
    throw;
  }
  // Handed to the system: the index file holds the new form.
  if (!fKeepWrittenForms) e.DropForm();
  PublishEntry(BaseUID, e);
  return true;
}

bool TMsgBaseStore::ReplacePayload(std::uint32_t BaseUID, std::string_view Payload, const TUNewBaseIdxRecord &Fields,
                                   std::string Form) {
  std::lock_guard<std::mutex> w(fWriteLock);
  CheckWritable();
  if (Form.size() > static_cast<std::size_t>(kMaxRecordFormSize)) throw EMsgBaseError("Message record too large");
  TIndexEntry old;
  if (!FindBaseUID(BaseUID, old)) return false;
  if (BaseUID < fRollback.FirstUID) fRollback.Valid = false;
  TIndexEntry e;
  e.Rec = Fields;
  e.Rec.BaseUID = old.Rec.BaseUID;
  e.Rec.Size = static_cast<std::int64_t>(Payload.size());
  e.Rec.State = 0;
  e.Form = MakeIndexForm(std::move(Form));
  {
    std::lock_guard<std::mutex> io(fBaseIoLock);
    try {
      e.Rec.HeaderOffset = fBase->AppendChain(Payload, BaseUID, Fields.Flags);
    } catch (...) {
      MarkBroken();
      throw;
    }
  }
  // The new bytes are in the base: an open from here on finds the later chain
  // of the base UID and takes it, with or without the entries below.
  try {
    // A held change of the old entry goes first: it may move the entry.
    WriteHeldChanges();
    if (TIndexEntry now; FindBaseUID(BaseUID, now)) old = std::move(now);
    GiveForm(old);
    if (e.EntrySize() == old.EntrySize() && fIndex->RewritesWhole(old)) {
      // The new entry takes the old one's place, which a kill leaves old or
      // new as a whole: the index keeps one entry per message.
      e.SetEntryOffset(old.EntryOffset());
      fIndex->RewriteFixedPart(e);
      fHeaderDirty = true;
      fBaseCovered = std::max(fBaseCovered, e.Rec.HeaderOffset + e.Rec.Size);
    } else {
      AppendSupersedingNow(old, e, e.Rec.HeaderOffset + e.Rec.Size);
    }
  } catch (const std::exception &ex) {
    MarkBroken();
    WriteExLog(u"MBase", u"Replace " + fBaseName, &ex);
  }
  PublishEntry(BaseUID, e);
  return true;
}
