#include "config/data_store.h"

#include "foundation/little_endian.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "config/damaged_files.h"
#include "config/store_files.h"
#include "crypto/cipher_stream.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "platform/utf.h"

namespace {

PELLAM_EXCEPTION_CLASS(EDCStorageDamaged, Exception);

void DefaultLockSleep(std::uint32_t Milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

std::atomic<TDCStorageAbstract::TLockSleepFunc> gLockSleep{&DefaultLockSleep};
std::atomic<TDCStorageAbstract::TCompressHook> gCompressHook{nullptr};

void CompressStep(int Step) {
  if (auto hook = gCompressHook.load()) hook(Step);
}

bool SameFile(int Handle, const std::u16string &Name) {
  struct stat open {}, named {};
  if (fstat(Handle, &open) != 0 || stat(Utf16ToUtf8(Name).c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// 0 to 49, for the spread of the pauses between lock attempts.
std::uint32_t LockJitter() {
  static std::mutex m;
  static std::minstd_rand gen{std::random_device{}()};
  std::lock_guard<std::mutex> lock(m);
  return static_cast<std::uint32_t>(gen() % 50);
}

bool ReadAtS(TStream &S, std::int64_t Pos, void *Buffer, std::int64_t Count) {
  try {
    if (Pos < 0 || S.Seek(Pos, soBeginning) != Pos) return false;
    return Count == 0 || S.Read(Buffer, Count) == Count;
  } catch (const std::exception &e) {
    WriteExLog(u"DCStorage", u"ReadAt", &e);
    return false;
  }
}

bool WriteAtS(TStream &S, std::int64_t Pos, const void *Buffer, std::int64_t Count) {
  try {
    if (Pos < 0 || S.Seek(Pos, soBeginning) != Pos) return false;
    return Count == 0 || S.Write(Buffer, Count) == Count;
  } catch (const std::exception &e) {
    WriteExLog(u"DCStorage", u"WriteAt", &e);
    return false;
  }
}

std::int64_t SizeOfS(TStream &S) {
  try {
    return S.GetSize();
  } catch (const std::exception &e) {
    WriteExLog(u"DCStorage", u"SizeOf", &e);
    return -1;
  }
}

bool FileExistsW(const std::u16string &Name) {
  struct stat st {};
  return stat(Utf16ToUtf8(Name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes what the stream still holds to the file. The cipher stream keeps
// the last block it touched in memory: records and directory blocks must be
// in the file before the header that makes other processes read them.
bool FlushS(TStream &S) {
  try {
    if (auto *c = dynamic_cast<TCipherStream *>(&S))
      c->Flush();
    else if (auto *d = dynamic_cast<TDosStream *>(&S))
      d->Flush();
    return true;
  } catch (const std::exception &e) {
    WriteExLog(u"DCStorage", u"Flush", &e);
    return false;
  }
}

// The container's stream form.
std::string SerializeItem(TStoredDC *Item) {
  TMemoryStream m;
  Item->SaveToStream(m);
  return m.DataString();
}

std::uint32_t PaddedLength(std::size_t Len, bool AlwaysPad) {
  std::size_t padded = (Len + 15) & ~static_cast<std::size_t>(15);
  if (AlwaysPad && padded == Len) padded += 16;
  return static_cast<std::uint32_t>(padded);
}

// A copy of DC as an item of the store (the class's own NewInstance when it has one).
std::unique_ptr<TStoredDC> CloneStored(TDCStorageAbstract *Store, TStoredDC *DC) {
  std::unique_ptr<TDataContainer> copy = DC->Clone();
  if (auto *stored = dynamic_cast<TStoredDC *>(copy.get())) {
    copy.release();
    return std::unique_ptr<TStoredDC>(stored);
  }
  std::unique_ptr<TStoredDC> item = Store->NewItem(DC->GetStorageFlags());
  item->Assign(DC);
  return item;
}

}  // namespace

// ---- TStoredDC ----------------------------------------------------------------------------

void TStoredDC::Assign(const TObject *O) {
  TDataContainer::Assign(O);
  if (const auto *src = dynamic_cast<const TStoredDC *>(O); src != nullptr && src != this) {
    StoredID = src->StoredID;
    Storage = src->Storage;
  }
}

void TStoredDC::SiblingsLoaded(TDCStorageAbstract *) {}
std::uint32_t TStoredDC::GetStorageFlags() { return 0; }
void TStoredDC::SetStorageFlags(std::uint32_t) {}

void TStoredConfigItem::SaveChanges() {
  SetModified(true);
  if (Storage != nullptr) Storage->UpdateItem(this);
}

// ---- file structures --------------------------------------------------------------------

struct TDCStorageAbstract::THeader {
  std::uint32_t Magic = 0;
  std::uint32_t Origin = 0;
  std::uint32_t LastChangeID = 0;
  std::uint32_t NextID = 0;
  std::uint32_t Wasted = 0;
};

struct TDCStorageAbstract::TDirBlock {
  std::int64_t Pos = 0;  // absolute offset of the block
  std::uint32_t Magic = DCS_DIR_MAGIC;
  std::uint32_t Capacity = 0;
  std::uint32_t Count = 0;
  std::uint32_t LowID = 0;
  std::uint32_t HighID = 0;
  std::uint32_t HighChangeID = 0;
  std::uint32_t Next = 0;
  std::vector<TDCSDirEntry> Entries;
};

class TDCStorageAbstract::TWriteState {
public:
  bool Failed = false;
  bool AddToTable = false;       // an append that goes into the table once the header is written
  bool RemoveFromTable = false;  // a deletion
};

namespace {

// Closes a session when the scope ends.
template <class Store> struct TReadSession {
  Store *S;
  ~TReadSession() { S->EndRead(); }
};
template <class Store> struct TWriteSession {
  Store *S;
  ~TWriteSession() { S->EndWrite(); }
};

}  // namespace

// ---- TDCStorageAbstract -----------------------------------------------------------------

TDCStorageAbstract::TDCStorageAbstract()
    : fUpdatingCS(std::make_unique<TPellamCriticalSection>(u"TDCStorageAbstract:")) {}

TDCStorageAbstract::~TDCStorageAbstract() {
  FreeItems();
  if (DeletedItems) {
    for (TStoredDC *item : *DeletedItems) delete item;
    DeletedItems.reset();
  }
  CloseStream();
}

void TDCStorageAbstract::AfterConstruction() {
  InitStorage();
  fUpdatingCS = std::make_unique<TPellamCriticalSection>(GetLockName());
}

void TDCStorageAbstract::SetLockSleepForTest(TLockSleepFunc Func) {
  gLockSleep.store(Func != nullptr ? Func : &DefaultLockSleep);
}

void TDCStorageAbstract::SetCompressHookForTest(TCompressHook Hook) { gCompressHook.store(Hook); }

void TDCStorageAbstract::ItemsAdded(const TDCSItemList &AItems) {
  CheckInItems(AItems, true);
  if (OnItemsAdded) OnItemsAdded(this, AItems);
}

void TDCStorageAbstract::ItemsDeleted(const TDCSItemList &AItems) {
  if (OnItemsDeleted) OnItemsDeleted(this, AItems);
}

void TDCStorageAbstract::ItemsChanged(const TDCSItemList &AItems) {
  CheckInItems(AItems, false);
  if (OnItemsChanged) OnItemsChanged(this, AItems);
}

void TDCStorageAbstract::CheckInItems(const TDCSItemList &, bool) {}
void TDCStorageAbstract::InitStorage() {}
void TDCStorageAbstract::ClearStorage() {}
void TDCStorageAbstract::BeforeCheckIn() {}
bool TDCStorageAbstract::CanImport(TStoredDC *) { return true; }
std::uint32_t TDCStorageAbstract::DefaultDirSize() { return 512; }

std::u16string TDCStorageAbstract::GetLockName() { return Utf8ToUtf16(ClassName()) + u":" + GetFileName(); }

std::unique_ptr<TStoredDC> TDCStorageAbstract::NewItem(std::uint32_t) { return std::make_unique<TStoredDC>(); }

TStoredDC *TDCStorageAbstract::ItemByDwordID(std::uint32_t AStoredID) {
  return static_cast<TStoredDC *>(ObjectByHash(AStoredID));
}

TStoredDC *TDCStorageAbstract::GetStoredItem(int Idx) {
  const int n = Count();
  if (Idx >= n && Idx - n < static_cast<int>(fUnstored.size())) return fUnstored[static_cast<std::size_t>(Idx - n)].get();
  return static_cast<TStoredDC *>(_GetItem(Idx));
}

void TDCStorageAbstract::KeepDeleted(TStoredDC *Item) {
  if (!DeletedItems) DeletedItems = std::make_unique<TDCSItemList>();
  if (std::find(DeletedItems->begin(), DeletedItems->end(), Item) == DeletedItems->end())
    DeletedItems->push_back(Item);
}

void TDCStorageAbstract::LogDamage(const std::u16string &Place, const std::u16string &What) {
  ++fDamageLogged;
  EDCStorageDamaged e(GetFileName() + u": " + What);
  WriteExLog(u"DCStorage:" + Utf8ToUtf16(ClassName()), Place, &e);
}

// ---- stream access ------------------------------------------------------------------------

std::unique_ptr<TStream> TDCStorageAbstract::OpenStoreStream(const std::u16string &FileName, bool ForWrite,
                                                             bool Lock, int &Handle) {
  const TFileOpenFlags mode = ForWrite ? foRead | foWrite | foAlways | foShareAllowRead | foShareAllowWrite
                                       : foRead | foShareAllowRead | foShareAllowWrite;
  std::unique_ptr<TDosStream> file;
  int handle = -1;
  // A compression renames a new file over the store: a file opened before
  // that and locked after it is no longer the store, and is opened again.
  for (int attempt = 0;; ++attempt) {
    file = std::make_unique<TDosStream>(FileName, mode, emAlways);
    if (file->Status() != 0 || file->Handle() < 0) return nullptr;
    handle = file->Handle();
    // Locked before the cipher stream goes over the file: it takes the file's
    // length when it is set up, and only under the lock is that length final.
    if (Lock && !LockFile(handle)) return nullptr;
    if (!Lock || SameFile(handle, FileName)) break;
    if (attempt == DCS_LOCK_TRIES) return nullptr;
  }
  std::unique_ptr<TStream> plain = std::move(file);
  std::unique_ptr<TStream> wrapped = WrapStoreStream(std::move(plain));
  Handle = handle;
  return wrapped;
}

void TDCStorageAbstract::RefreshStream() {
  // Under our own write lock nobody else changed the file.
  if (fWriteCount > 0) return;
  try {
    if (auto *c = dynamic_cast<TCipherStream *>(fStream.get())) c->Refresh();
  } catch (const std::exception &) {
    // Not logged here: the reads that follow fail on their own and log why.
  }
}

namespace {

// The files this process holds the write lock of, with how many of its
// stores hold it (a compression's new file and the old one are two files).
std::mutex gWriteLocksLock;
std::map<std::pair<std::uint64_t, std::uint64_t>, int> &WriteLocksHere() {
  static std::map<std::pair<std::uint64_t, std::uint64_t>, int> locks;
  return locks;
}

bool FileKey(int Handle, std::uint64_t &Dev, std::uint64_t &Ino) {
  struct stat st {};
  if (Handle < 0 || fstat(Handle, &st) != 0) return false;
  Dev = static_cast<std::uint64_t>(st.st_dev);
  Ino = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

}  // namespace

void TDCStorageAbstract::NoteWriteLock(int Handle) {
  if (fWriteLockNoted || !FileKey(Handle, fWriteLockDev, fWriteLockIno)) return;
  std::lock_guard<std::mutex> g(gWriteLocksLock);
  ++WriteLocksHere()[{fWriteLockDev, fWriteLockIno}];
  fWriteLockNoted = true;
}

void TDCStorageAbstract::CloseStream() {
  // Closing the file also drops its lock.
  fStream.reset();
  fHandle = -1;
  if (fWriteLockNoted) {
    std::lock_guard<std::mutex> g(gWriteLocksLock);
    auto &locks = WriteLocksHere();
    if (auto it = locks.find({fWriteLockDev, fWriteLockIno}); it != locks.end() && --it->second <= 0) locks.erase(it);
    fWriteLockNoted = false;
  }
}

bool TDCStorageAbstract::ReadAt(std::int64_t Pos, void *Buffer, std::int64_t Count) {
  return fStream && ReadAtS(*fStream, Pos, Buffer, Count);
}

bool TDCStorageAbstract::WriteAt(std::int64_t Pos, const void *Buffer, std::int64_t Count) {
  return fStream && WriteAtS(*fStream, Pos, Buffer, Count);
}

std::int64_t TDCStorageAbstract::StreamSize() { return fStream ? SizeOfS(*fStream) : -1; }

bool TDCStorageAbstract::ReadHeader(THeader &H) {
  std::uint8_t b[DCS_HEADER_READ];
  if (!ReadAt(0, b, sizeof b)) return false;
  H.Magic = GetU32LE(b);
  H.Origin = GetU32LE(b + 4);
  H.LastChangeID = GetU32LE(b + 8);
  H.NextID = GetU32LE(b + 12);
  H.Wasted = GetU32LE(b + 16);
  return true;
}

namespace {
void FillHeader(std::uint8_t *b, std::uint32_t Origin, std::uint32_t LastChangeID, std::uint32_t NextID,
                std::uint32_t Wasted) {
  PutU32LE(b, DCS_HEADER_MAGIC);
  PutU32LE(b + 4, Origin);
  PutU32LE(b + 8, LastChangeID);
  PutU32LE(b + 12, NextID);
  PutU32LE(b + 16, Wasted);
}

void FillDirHeader(std::uint8_t *b, std::uint32_t Capacity, std::uint32_t Count, std::uint32_t LowID,
                   std::uint32_t HighID, std::uint32_t HighChangeID, std::uint32_t Next) {
  PutU32LE(b, DCS_DIR_MAGIC);
  PutU32LE(b + 4, Capacity);
  PutU32LE(b + 8, Count);
  PutU32LE(b + 12, LowID);
  PutU32LE(b + 16, HighID);
  PutU32LE(b + 20, HighChangeID);
  PutU32LE(b + 24, Next);
  PutU32LE(b + 28, 0);
}

void FillEntry(std::uint8_t *b, const TDCSDirEntry &E) {
  PutU32LE(b, E.ID);
  PutU32LE(b + 4, E.Flags);
  PutU32LE(b + 8, E.ChangeID);
  PutU32LE(b + 12, E.DataPos);
}

// The record header followed by the data and its zero padding up to Padded bytes.
std::string BuildRecord(std::uint32_t ID, std::uint32_t ChangeID, std::uint32_t TypeWord, std::uint32_t Alloc,
                        const std::string &Data, std::uint32_t Padded) {
  std::string out(DCS_RECORD_HEADER_SIZE + static_cast<std::size_t>(Padded), '\0');
  auto *b = reinterpret_cast<std::uint8_t *>(out.data());
  PutU32LE(b, DCS_RECORD_MAGIC);
  PutU32LE(b + 4, ID);
  PutU32LE(b + 8, ChangeID);
  PutU32LE(b + 12, TypeWord);
  PutU32LE(b + 16, Alloc);
  PutU32LE(b + 20, static_cast<std::uint32_t>(Data.size()));
  PutU32LE(b + 24, Crc32Update(Data.data(), Data.size(), 0xFFFFFFFFu));
  std::copy(Data.begin(), Data.end(), out.begin() + DCS_RECORD_HEADER_SIZE);
  return out;
}
}  // namespace

bool TDCStorageAbstract::OriginInFile(const THeader &H) {
  // Blocks are written at the origin: one beyond the end of the file (or
  // inside the header) would scatter a damaged file over the disk.
  if (H.Origin >= DCS_HEADER_READ && static_cast<std::int64_t>(H.Origin) <= StreamSize()) return true;
  LogDamage(u"3", u"the origin " + Utf8ToUtf16(std::to_string(H.Origin)) + u" lies outside the file");
  return false;
}

bool TDCStorageAbstract::WriteHeader(const THeader &H, std::uint32_t Length) {
  std::uint8_t b[DCS_HEADER_SIZE] = {};
  FillHeader(b, H.Origin, H.LastChangeID, H.NextID, H.Wasted);
  return WriteAt(0, b, std::min<std::uint32_t>(Length, DCS_HEADER_SIZE));
}

bool TDCStorageAbstract::ReadDirHeader(std::int64_t Pos, TDirBlock &B) {
  std::uint8_t b[DCS_DIR_HEADER_SIZE];
  if (!ReadAt(Pos, b, sizeof b)) return false;
  B.Pos = Pos;
  B.Magic = GetU32LE(b);
  B.Capacity = GetU32LE(b + 4);
  B.Count = GetU32LE(b + 8);
  B.LowID = GetU32LE(b + 12);
  B.HighID = GetU32LE(b + 16);
  B.HighChangeID = GetU32LE(b + 20);
  B.Next = GetU32LE(b + 24);
  B.Entries.clear();
  return true;
}

bool TDCStorageAbstract::WriteDirBlock(const TDirBlock &B, std::uint32_t EntryCount) {
  if (EntryCount > B.Entries.size()) return false;
  std::vector<std::uint8_t> b(DCS_DIR_HEADER_SIZE + static_cast<std::size_t>(EntryCount) * DCS_ENTRY_SIZE);
  FillDirHeader(b.data(), B.Capacity, B.Count, B.LowID, B.HighID, B.HighChangeID, B.Next);
  for (std::uint32_t i = 0; i < EntryCount; ++i)
    FillEntry(b.data() + DCS_DIR_HEADER_SIZE + static_cast<std::size_t>(i) * DCS_ENTRY_SIZE, B.Entries[i]);
  return WriteAt(B.Pos, b.data(), static_cast<std::int64_t>(b.size()));
}

bool TDCStorageAbstract::ReadEntries(TDirBlock &B, std::uint32_t N) {
  const std::int64_t size = StreamSize();
  const std::int64_t first = B.Pos + DCS_DIR_HEADER_SIZE;
  if (size < 0 || first + static_cast<std::int64_t>(N) * DCS_ENTRY_SIZE > size) return false;
  std::vector<std::uint8_t> b(static_cast<std::size_t>(N) * DCS_ENTRY_SIZE);
  if (!ReadAt(first, b.data(), static_cast<std::int64_t>(b.size()))) return false;
  B.Entries.resize(N);
  for (std::uint32_t i = 0; i < N; ++i) {
    const std::uint8_t *p = b.data() + static_cast<std::size_t>(i) * DCS_ENTRY_SIZE;
    B.Entries[i] = {GetU32LE(p), GetU32LE(p + 4), GetU32LE(p + 8), GetU32LE(p + 12)};
  }
  return true;
}

bool TDCStorageAbstract::ReadLoadableEntries(TDirBlock &B, const std::u16string &Place) {
  std::uint32_t n = B.Count;
  bool complete = true;
  if (n > B.Capacity) {
    LogDamage(Place, u"directory block at " + Utf8ToUtf16(std::to_string(B.Pos)) + u" counts more entries than it holds");
    n = B.Capacity;
  }
  const std::int64_t size = StreamSize();
  const std::int64_t room = std::max<std::int64_t>(0, (size - B.Pos - DCS_DIR_HEADER_SIZE) / DCS_ENTRY_SIZE);
  if (n > room) {
    LogDamage(Place, u"directory block at " + Utf8ToUtf16(std::to_string(B.Pos)) + u" is cut short");
    n = static_cast<std::uint32_t>(room);
    complete = false;
  }
  if (!ReadEntries(B, n)) {
    B.Entries.clear();
    return false;
  }
  return complete;
}

bool TDCStorageAbstract::WalkBlocks(std::uint32_t Origin, const std::u16string &Place,
                                    const std::function<bool(TDirBlock &)> &Visit) {
  const std::int64_t size = StreamSize();
  std::int64_t pos = Origin;
  for (bool first = true;; first = false) {
    TDirBlock b;
    if (!ReadDirHeader(pos, b)) {
      // A file with a header and no block yet is an empty store.
      if (first && pos == size) return true;
      LogDamage(Place, u"directory block at " + Utf8ToUtf16(std::to_string(pos)) + u" cannot be read");
      return false;
    }
    if (b.Magic != DCS_DIR_MAGIC) {
      LogDamage(Place, u"directory block at " + Utf8ToUtf16(std::to_string(pos)) + u" has a wrong magic");
      return false;
    }
    if (!Visit(b)) return true;
    if (b.Next == 0) return true;
    // Blocks are only ever chained on at the end of the file: a next block
    // inside this one or before it is damage (and may form a loop).
    const std::int64_t next = static_cast<std::int64_t>(Origin) + b.Next;
    const std::int64_t used = std::min(b.Count, b.Capacity);
    if (next < b.Pos + DCS_DIR_HEADER_SIZE + used * DCS_ENTRY_SIZE || next >= size) {
      LogDamage(Place, u"directory block at " + Utf8ToUtf16(std::to_string(pos)) + u" points to " +
                           Utf8ToUtf16(std::to_string(next)));
      return false;
    }
    pos = next;
  }
}

bool TDCStorageAbstract::EntryIsWhole(const THeader &H, const TDCSDirEntry &Entry, std::uint32_t Ahead, bool Last) {
  return Entry.ID < H.NextID || !Last || (Ahead != DCS_NO_ID && Ahead >= H.NextID);
}

std::unique_ptr<TStoredDC> TDCStorageAbstract::ReadRecord(std::uint32_t Origin, const TDCSDirEntry &Entry,
                                                          bool CheckMagic, bool TypeFromRecord) {
  const std::int64_t pos = static_cast<std::int64_t>(Origin) + Entry.DataPos;
  const std::u16string id = Utf8ToUtf16(std::to_string(Entry.ID));
  std::uint8_t h[DCS_RECORD_HEADER_SIZE];
  if (!ReadAt(pos, h, sizeof h)) throw EDCStorageDamaged(u"record of item " + id + u" lies outside the file");
  if (CheckMagic && GetU32LE(h) != DCS_RECORD_MAGIC) throw EDCStorageDamaged(u"record of item " + id + u" has a wrong magic");
  const std::uint32_t alloc = GetU32LE(h + 16);
  const std::uint32_t len = GetU32LE(h + 20);
  if (len > alloc) throw EDCStorageDamaged(u"data of item " + id + u" are longer than their allocation");
  if (pos + DCS_RECORD_HEADER_SIZE + static_cast<std::int64_t>(len) > StreamSize())
    throw EDCStorageDamaged(u"data of item " + id + u" run past the end of the file");
  std::string data(len, '\0');
  if (!ReadAt(pos + DCS_RECORD_HEADER_SIZE, data.data(), len))
    throw EDCStorageDamaged(u"data of item " + id + u" cannot be read");
  std::unique_ptr<TStoredDC> item = NewItem(TypeFromRecord ? GetU32LE(h + 12) : Entry.Flags);
  if (!item) throw EDCStorageDamaged(u"no item class for item " + id);
  item->Storage = this;
  item->StoredID = Entry.ID;
  item->StoredChangeID = Entry.ChangeID;
  TMemoryStream m(std::move(data));
  if (!item->LoadFromStream(m)) throw EDCStorageDamaged(u"data of item " + id + u" are damaged");
  return item;
}

// ---- sessions -----------------------------------------------------------------------------

bool TDCStorageAbstract::BeginRead() {
  if (fStream) {
    ++fReadCount;
    return true;
  }
  try {
    const std::u16string name = GetFileName();
    if (name.empty() || !FileExistsW(name)) return false;
    int handle = -1;
    std::unique_ptr<TStream> s = OpenStoreStream(name, false, false, handle);
    if (!s || SizeOfS(*s) <= static_cast<std::int64_t>(DCS_HEADER_READ)) return false;
    fStream = std::move(s);
    fHandle = handle;
  } catch (const std::exception &e) {
    WriteExLog(u"DCStorage:" + Utf8ToUtf16(ClassName()), u"BeginRead", &e);
    return false;
  }
  ++fReadCount;
  return true;
}

void TDCStorageAbstract::EndRead() {
  if (fReadCount <= 0) return;
  if (--fReadCount == 0 && fWriteCount == 0) CloseStream();
}

namespace {

// Sets (F_WRLCK, F_RDLCK) or drops (F_UNLCK) this open file's lock on the
// bytes writers lock, without waiting; errno tells why it failed.
bool SetRegionLock(int Handle, int Type) {
  struct flock fl {};
  fl.l_type = static_cast<short>(Type);
  fl.l_whence = SEEK_SET;
  fl.l_start = DCS_LOCK_OFFSET;
  fl.l_len = DCS_LOCK_LENGTH;
  return fcntl(Handle, F_OFD_SETLK, &fl) == 0;
}

// Only a lock held elsewhere is worth waiting for.
bool HeldElsewhere() { return errno == EAGAIN || errno == EACCES || errno == EINTR; }

}  // namespace

bool TDCStorageAbstract::LockFile(int Handle) {
  for (int attempt = 0; attempt < DCS_LOCK_TRIES; ++attempt) {
    if (attempt > 0) gLockSleep.load()(200 + 10 * LockJitter());
    if (SetRegionLock(Handle, F_WRLCK)) return true;
    if (!HeldElsewhere()) return false;
  }
  return false;
}

bool TDCStorageAbstract::BeginPassLock(int Tries) {
  // Under our own write lock nobody else writes; a shared lock taken on the
  // same open file would replace it.
  if (fWriteCount > 0 || fHandle < 0 || fPassLockHandle >= 0) return true;
  {
    std::uint64_t dev = 0, ino = 0;
    if (FileKey(fHandle, dev, ino)) {
      std::lock_guard<std::mutex> g(gWriteLocksLock);
      if (WriteLocksHere().count({dev, ino}) != 0) return true;
    }
  }
  for (int attempt = 0; attempt < Tries; ++attempt) {
    if (attempt > 0) gLockSleep.load()(200 + 10 * LockJitter());
    if (SetRegionLock(fHandle, F_RDLCK)) {
      fPassLockHandle = fHandle;
      return true;
    }
    if (!HeldElsewhere()) return true;
  }
  return false;
}

void TDCStorageAbstract::EndPassLock() {
  if (fPassLockHandle < 0) return;
  // The read stream that took the lock is still the store's: a write session
  // opened meanwhile closed it, and its lock with it.
  if (fPassLockHandle == fHandle && fWriteCount == 0) SetRegionLock(fHandle, F_UNLCK);
  fPassLockHandle = -1;
}

TDCSDamage TDCStorageAbstract::CheckRefusedFile(bool &Grown) {
  Grown = false;
  const std::u16string name = GetFileName();
  if (name.empty() || !FileExistsW(name) || (IsStoreEncrypted() && !StoreKeyIsSet())) return dcsIntact;
  try {
    int handle = -1;
    std::unique_ptr<TStream> s = OpenStoreStream(name, false, false, handle);
    if (!s) return dcsIntact;
    std::int64_t size = SizeOfS(*s);
    if (size > static_cast<std::int64_t>(DCS_HEADER_READ)) {
      Grown = true;
      return dcsIntact;
    }
    if (size < 0) return dcsIntact;
    // A file short of its header may be one a writer has just made and holds
    // locked while it writes the header: it is damaged only when it is still
    // short once that writer let go. A writer of this process cannot be
    // waited for here, and a file locked through every try is not judged.
    std::uint64_t dev = 0, ino = 0;
    if (FileKey(handle, dev, ino)) {
      std::lock_guard<std::mutex> g(gWriteLocksLock);
      if (WriteLocksHere().count({dev, ino}) != 0) return dcsIntact;
    }
    bool shared = false;
    for (int attempt = 0; attempt < DCS_LOCK_TRIES; ++attempt) {
      if (attempt > 0) gLockSleep.load()(200 + 10 * LockJitter());
      if (SetRegionLock(handle, F_RDLCK)) {
        shared = true;
        break;
      }
      if (!HeldElsewhere()) break;
      if (attempt + 1 == DCS_LOCK_TRIES) return dcsIntact;
    }
    if (auto *c = dynamic_cast<TCipherStream *>(s.get())) c->Refresh();
    size = SizeOfS(*s);
    if (shared) SetRegionLock(handle, F_UNLCK);
    if (size > static_cast<std::int64_t>(DCS_HEADER_READ)) {
      Grown = true;
      return dcsIntact;
    }
    if (size >= 0 && SameFile(handle, name)) return dcsUnreadable;
  } catch (const std::exception &) {
    // A file that cannot be opened here is left to the real open, which reports why: this check only finds files cut short before their header.
  }
  return dcsIntact;
}

bool TDCStorageAbstract::KeepDamagedFile() {
  if (fDamage == dcsIntact) return true;
  const std::u16string unit = u"DCStorage:" + Utf8ToUtf16(ClassName());
  try {
    if (fDamage == dcsUnreadable) {
      KeepDamagedFileAside(unit, GetFileName());
      fDamage = dcsIntact;
    } else if (!fDamageCopied) {
      // Rewritten once the write session holds the file.
      KeepDamagedFileCopy(unit, GetFileName());
      fDamageCopied = true;
    }
  } catch (const std::exception &e) {
    WriteExLog(unit, u"5", &e);
    return false;
  }
  return true;
}

namespace {

// Whether the stream begins with a whole header whose origin lies in it.
bool HeaderIsWhole(TStream &S) {
  const std::int64_t size = SizeOfS(S);
  std::uint8_t b[DCS_HEADER_READ];
  if (size <= static_cast<std::int64_t>(DCS_HEADER_READ) || !ReadAtS(S, 0, b, sizeof b)) return false;
  const std::uint32_t origin = GetU32LE(b + 4);
  return GetU32LE(b) == DCS_HEADER_MAGIC && origin >= DCS_HEADER_READ && static_cast<std::int64_t>(origin) <= size;
}

// Distinguishes the new files of the threads of one process.
std::atomic<unsigned> gNewFileCounter{0};

}  // namespace

bool TDCStorageAbstract::MakeStoreFile(const std::u16string &Name, bool &Made) {
  Made = false;
  // Another process that opens the store meanwhile must never find a file
  // without its header: that would be taken for a damaged file. The header
  // goes into a new file beside the store, which is then linked in under the
  // store's name; a link never replaces a file another process made first,
  // and that file is used instead.
  const std::string path = Utf16ToUtf8(Name);
  const std::string tempPath = path + ".new-" + std::to_string(getpid()) + "-" + std::to_string(++gNewFileCounter);
  const std::u16string tempName = Utf8ToUtf16(tempPath);
  struct TTempFile {
    std::string Path;
    ~TTempFile() { unlink(Path.c_str()); }
  } tempFile{tempPath};
  // What a crash left under this process's name is of no use.
  unlink(tempPath.c_str());
  {
    auto file = std::make_unique<TDosStream>(tempName, foRead | foWrite | foNew | foFailExist, emAlways);
    if (file->Status() != 0 || file->Handle() < 0) return false;
    const int handle = file->Handle();
    std::unique_ptr<TStream> plain = std::move(file);
    std::unique_ptr<TStream> s = WrapStoreStream(std::move(plain));
    std::uint8_t b[DCS_HEADER_SIZE] = {};
    FillHeader(b, DCS_HEADER_SIZE, 1, 1, 0);
    if (!s || !WriteAtS(*s, 0, b, sizeof b) || !FlushS(*s) || fdatasync(handle) != 0) return false;
  }
  if (link(tempPath.c_str(), path.c_str()) == 0) {
    Made = true;
    return true;
  }
  if (errno == EEXIST) return true;
  if (renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    Made = true;
    return true;
  }
  // A file system without either makes the file in place: it gets its
  // header under the write lock, for which readers of a short file wait.
  return true;
}

bool TDCStorageAbstract::BeginWrite() {
  if (fWriteCount > 0) {
    ++fWriteCount;
    return true;
  }
  const std::u16string unit = u"DCStorage:" + Utf8ToUtf16(ClassName());
  try {
    const std::u16string name = GetFileName();
    if (name.empty()) return false;
    int handle = -1;
    std::unique_ptr<TStream> s;
    bool created = false;
    for (int pass = 0; pass < 2; ++pass) {
      bool made = false;
      if (!FileExistsW(name) && !MakeStoreFile(name, made)) return false;
      created = created || made;
      s = OpenStoreStream(name, true, true, handle);
      if (!s) return false;
      if (fDamage != dcsUnreadable) break;
      // The load found no whole header; under the lock the file is looked
      // at again, as another process may have made it meanwhile: only a file
      // that is still damaged is kept aside, and it is moved while no other
      // process can be writing it.
      if (HeaderIsWhole(*s)) {
        fDamage = dcsIntact;
        break;
      }
      if (pass == 1 || !KeepDamagedFile()) return false;
      s.reset();
    }
    // A partly readable file is copied aside under the lock.
    if (fDamage == dcsPartlyReadable && !KeepDamagedFile()) return false;
    if (SizeOfS(*s) < 24) {
      // A file made in place (by a file system without links, or left empty
      // by a crash) gets its header under the lock.
      std::uint8_t b[DCS_HEADER_SIZE] = {};
      FillHeader(b, DCS_HEADER_SIZE, 1, 1, 0);
      if (!WriteAtS(*s, 0, b, sizeof b) || !FlushS(*s)) return false;
      created = true;
    }
    // The read session, if any, goes on through the write stream.
    fStream = std::move(s);
    fHandle = handle;
    NoteWriteLock(handle);
    if (created) fLastChangeID = 1;
  } catch (const std::exception &e) {
    WriteExLog(unit, u"BeginWrite", &e);
    return false;
  }
  fWriteCount = 1;
  if (fDamage == dcsPartlyReadable) {
    // Entries that pointed into the lost part of the file would read what
    // later writes put there: the file is rewritten from the loaded items.
    THeader h;
    if (ReadHeader(h) && h.Magic == DCS_HEADER_MAGIC && OriginInFile(h) && RewriteFile(h)) {
      fDamage = dcsIntact;
      fDamageCopied = false;
    } else {
      EndWrite();
      return false;
    }
  }
  return true;
}

void TDCStorageAbstract::EndWrite() {
  if (fWriteCount <= 0) return;
  if (--fWriteCount > 0) return;
  CloseStream();
  if (fReadCount > 0) {
    const int keep = fReadCount;
    fReadCount = 0;
    BeginRead();
    fReadCount = keep;
  }
  // A change that failed inside a longer session is told now.
  ReportWriteFailure(false);
}

// ---- loading and updating ---------------------------------------------------------------

void TDCStorageAbstract::LoadData() {
  const std::u16string place = u"1";
  const int loggedBefore = fDamageLogged;
  bool skipped = false;
  TDCSDamage damage = dcsIntact;
  std::u16string what;
  bool opened = BeginRead();
  if (!opened) {
    // A file that got its header while it was looked at is read after all.
    bool grown = false;
    damage = CheckRefusedFile(grown);
    what = u"the file ends before its header does";
    opened = grown && BeginRead();
  }
  if (opened) {
    TReadSession<TDCStorageAbstract> session{this};
    // The first load waits for a writer as long as a write would, then reads
    // what is there.
    BeginPassLock(DCS_LOCK_TRIES);
    TPassEnd passEnd{this};
    RefreshStream();
    THeader h;
    if (!ReadHeader(h) || h.Magic != DCS_HEADER_MAGIC || !OriginInFile(h)) {
      damage = dcsUnreadable;
      what = u"its header cannot be read";
    } else {
      fLastChangeID = h.LastChangeID;
      std::set<std::uint32_t> ids;
      for (int i = 0, n = Count(); i < n; ++i) ids.insert(_GetHash(i));
      std::uint32_t ahead = DCS_NO_ID;
      WalkBlocks(h.Origin, place, [&](TDirBlock &b) {
        const bool complete = ReadLoadableEntries(b, place);
        for (std::size_t i = 0; i < b.Entries.size(); ++i) {
          const TDCSDirEntry &e = b.Entries[i];
          const bool whole = EntryIsWhole(h, e, ahead, complete && b.Next == 0 && i + 1 == b.Entries.size());
          ahead = e.ID;
          if ((e.Flags & 1) || !whole) continue;
          if (!ids.insert(e.ID).second) {
            LogDamage(place, u"item " + Utf8ToUtf16(std::to_string(e.ID)) + u" is listed twice");
            continue;
          }
          try {
            std::unique_ptr<TStoredDC> item = ReadRecord(h.Origin, e, false, true);
            AddUnsorted(item.get(), e.ID);
            item.release();
          } catch (const std::exception &ex) {
            WriteExLog(u"DCStorage:" + Utf8ToUtf16(ClassName()), place, &ex);
            skipped = true;
          }
        }
        return complete;
      });
      EndPassLock();
      if (skipped || fDamageLogged != loggedBefore) {
        damage = dcsPartlyReadable;
        what = u"some of its items cannot be read";
      }
      // Sorted first, so that items can look their siblings up by identifier.
      Reindex();
      for (int i = 0, n = Count(); i < n; ++i) GetStoredItem(i)->SiblingsLoaded(this);
    }
  }
  // Reported once, when the damage is first seen; it stays until a write keeps the file.
  if (damage != dcsIntact && fDamage == dcsIntact)
    ReportDamagedFile(u"DCStorage:" + Utf8ToUtf16(ClassName()), GetFileName(), what);
  if (damage > fDamage) fDamage = damage;
  if (damage > fDamageFound) fDamageFound = damage;
  Reindex();
  BeforeCheckIn();
  TDCSItemList all;
  for (int i = 0, n = Count(); i < n; ++i) all.push_back(GetStoredItem(i));
  CheckInItems(all, true);
}

bool TDCStorageAbstract::Update() {
  std::lock_guard<TPellamCriticalSection> guard(*fUpdatingCS);
  if (fLastChangeID == DCS_NO_ID) {
    LoadData();
    return false;
  }
  const std::uint32_t old = fLastChangeID;
  if (!BeginRead()) return false;
  TReadSession<TDCStorageAbstract> session{this};
  // While a writer of another process holds the file, its changes are read
  // by a later update.
  if (!BeginPassLock(3)) return false;
  TPassEnd passEnd{this};
  // A read session opened earlier may hold the file as it was then.
  RefreshStream();
  THeader h;
  if (!ReadHeader(h) || h.Magic != DCS_HEADER_MAGIC || h.LastChangeID == old) return false;

  const std::u16string place = u"2";
  TDCSItemList added, changed, dropped;
  std::set<std::uint32_t> addedIDs;
  int cursor = 0;
  // Takes the items at the cursor below Limit (or up to it) out of the table.
  auto dropBelow = [&](std::uint32_t Limit, bool Inclusive) {
    while (cursor < Count()) {
      const std::uint32_t key = _GetHash(cursor);
      if (key > Limit || (key == Limit && !Inclusive)) break;
      dropped.push_back(GetStoredItem(cursor));
      AtDelete(cursor, 1);
    }
  };
  auto readRecord = [&](const TDCSDirEntry &e) -> std::unique_ptr<TStoredDC> {
    try {
      return ReadRecord(h.Origin, e, true, false);
    } catch (const std::exception &ex) {
      WriteExLog(u"DCStorage", place, &ex);
      return nullptr;
    }
  };

  std::uint32_t lastSeen = DCS_NO_ID, lastLive = DCS_NO_ID;
  std::uint32_t ahead = DCS_NO_ID;  // the identifier of the entry before the one looked at
  WalkBlocks(h.Origin, place, [&](TDirBlock &b) {
    if (b.HighChangeID <= old) {
      // Nothing in this block changed since the last look.
      dropBelow(b.LowID, false);
      while (cursor < Count() && _GetHash(cursor) <= b.HighID) ++cursor;
      if (b.Count > 0) ahead = b.HighID;
      return true;
    }
    const bool complete = ReadLoadableEntries(b, place);
    for (std::size_t i = 0; i < b.Entries.size(); ++i) {
      const TDCSDirEntry &e = b.Entries[i];
      const bool whole = EntryIsWhole(h, e, ahead, complete && b.Next == 0 && i + 1 == b.Entries.size());
      ahead = e.ID;
      lastSeen = e.ID;
      if (e.Flags & 1) continue;
      lastLive = e.ID;
      dropBelow(e.ID, false);
      if (cursor < Count() && _GetHash(cursor) == e.ID) {
        TStoredDC *item = GetStoredItem(cursor++);
        if (e.ChangeID > item->StoredChangeID && IsUnwritten(item)) {
          // A change the file could not take yet stays: it is written over
          // the other process's version with the next write.
          item->StoredChangeID = e.ChangeID;
        } else if (e.ChangeID > item->StoredChangeID) {
          if (std::unique_ptr<TStoredDC> fresh = readRecord(e)) {
            item->Assign(fresh.get());
            item->Storage = this;
            item->StoredChangeID = e.ChangeID;
            changed.push_back(item);
          }
        }
        continue;
      }
      // An identifier out of order (a damaged file) may still be in the table.
      if (addedIDs.count(e.ID) != 0 || IndexOfHash(e.ID) >= 0) continue;
      // What an append whose header write failed left is no item.
      if (!whole) continue;
      if (std::unique_ptr<TStoredDC> fresh = readRecord(e)) {
        addedIDs.insert(e.ID);
        added.push_back(fresh.release());
      }
    }
    return complete;
  });
  EndPassLock();
  // Entries deleted at the end of the file: "no live entry" counts as below every identifier.
  if (lastSeen != DCS_NO_ID && (lastLive == DCS_NO_ID || lastSeen > lastLive)) dropBelow(lastSeen, true);

  fLastChangeID = h.LastChangeID;
  const bool moved = fLastChangeID != old;

  if (!added.empty()) {
    for (TStoredDC *item : added) AddUnsorted(item, item->StoredID);
    Reindex();
    for (auto it = added.rbegin(); it != added.rend(); ++it) (*it)->SiblingsLoaded(this);
    ItemsAdded(added);
  }
  if (!changed.empty()) {
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) (*it)->SiblingsLoaded(this);
    ItemsChanged(changed);
  }
  if (!dropped.empty()) {
    for (TStoredDC *item : dropped) KeepDeleted(item);
    ItemsDeleted(dropped);
  }
  return moved;
}

// ---- writing ----------------------------------------------------------------------------

bool TDCStorageAbstract::WriteRecord(std::int64_t Pos, TStoredDC *Item, const std::string &Data,
                                     std::uint32_t Alloc, std::uint32_t Padded) {
  const std::string rec = BuildRecord(Item->StoredID, Item->StoredChangeID, Item->GetStorageFlags(),
                                      Alloc, Data, Padded);
  return WriteAt(Pos, rec.data(), static_cast<std::int64_t>(rec.size()));
}

void TDCStorageAbstract::AppendItem(TStoredDC *Item, THeader &H, TWriteState &W) {
  const std::u16string place = u"3";
  TDirBlock last;
  bool haveLast = false;
  WalkBlocks(H.Origin, place, [&](TDirBlock &b) {
    last = b;
    haveLast = true;
    return true;
  });
  // Entries at the end of the last block with an identifier the header has
  // not handed out yet, which no item of the table holds, are what an append
  // whose header write failed left: their slots are taken again, so that the
  // append tried again does not leave the item twice in the file.
  if (haveLast && last.Count > 0 && last.Count <= last.Capacity) {
    TDirBlock probe = last;
    if (ReadEntries(probe, probe.Count)) {
      std::uint32_t keep = probe.Count;
      while (keep > 0 && probe.Entries[keep - 1].ID >= H.NextID && IndexOfHash(probe.Entries[keep - 1].ID) < 0)
        --keep;
      if (keep != probe.Count) {
        last.Count = keep;
        last.HighID = keep > 0 ? probe.Entries[keep - 1].ID : 0;
      }
    }
  }

  // Identifiers are never handed out twice, even when a damaged header's
  // next identifier lags behind the items already there.
  std::uint32_t highest = 0;
  if (haveLast) highest = last.HighID;
  if (const int n = Count(); n > 0) highest = std::max(highest, _GetHash(n - 1));
  if (highest >= H.NextID) {
    if (highest >= DCS_NO_ID - 1) {
      W.Failed = true;
      return;
    }
    H.NextID = highest + 1;
  }
  if (H.NextID == 0 || H.NextID == DCS_NO_ID) {
    W.Failed = true;
    return;
  }

  TDirBlock blk;
  if (haveLast && last.Count < last.Capacity) {
    blk = last;
    if (!ReadEntries(blk, blk.Count)) {
      W.Failed = true;
      return;
    }
  } else {
    const std::int64_t end = StreamSize();
    if (end < 0) {
      W.Failed = true;
      return;
    }
    blk.Pos = haveLast ? end : static_cast<std::int64_t>(H.Origin);
    if (blk.Pos - H.Origin > 0xFFFFFFFFll) {
      W.Failed = true;
      return;
    }
    blk.Capacity = DefaultDirSize();
    blk.LowID = H.NextID;
    blk.Entries.assign(blk.Capacity, TDCSDirEntry{});
    if (!WriteDirBlock(blk, blk.Capacity)) {
      W.Failed = true;
      return;
    }
    blk.Entries.clear();
    if (haveLast) {
      last.Next = static_cast<std::uint32_t>(blk.Pos - H.Origin);
      if (!WriteDirBlock(last, 0)) {
        W.Failed = true;
        return;
      }
    }
  }

  ++H.LastChangeID;
  Item->StoredID = H.NextID;
  Item->Storage = this;
  Item->StoredChangeID = H.LastChangeID;
  blk.HighID = H.NextID;
  blk.HighChangeID = H.LastChangeID;

  const std::string data = SerializeItem(Item);
  const std::uint32_t padded = PaddedLength(data.size(), false);
  const std::int64_t recPos = StreamSize();
  if (recPos < 0 || recPos - H.Origin > 0xFFFFFFFFll || !WriteRecord(recPos, Item, data, padded, padded)) {
    W.Failed = true;
    return;
  }
  blk.Entries.push_back({Item->StoredID, Item->GetStorageFlags(), Item->StoredChangeID,
                         static_cast<std::uint32_t>(recPos - H.Origin)});
  ++blk.Count;
  if (!WriteDirBlock(blk, blk.Count)) {
    W.Failed = true;
    return;
  }
  ++H.NextID;
  W.AddToTable = true;
}

bool TDCStorageAbstract::LocateEntry(const THeader &H, std::uint32_t ID, TDirBlock &Block, std::size_t &Index,
                                     TWriteState &W) {
  bool found = false;
  WalkBlocks(H.Origin, u"3", [&](TDirBlock &b) {
    if (b.LowID > ID || ID > b.HighID) return true;
    // Only this block can hold the identifier.
    if (b.Count > b.Capacity || !ReadEntries(b, b.Count)) {
      W.Failed = true;
      return false;
    }
    for (std::size_t i = 0; i < b.Entries.size(); ++i) {
      if (b.Entries[i].ID == ID) {
        Block = b;
        Index = i;
        found = true;
        break;
      }
    }
    return false;
  });
  return found;
}

void TDCStorageAbstract::RewriteEntry(TStoredDC *Item, THeader &H, TDirBlock &B, std::size_t Index,
                                      TWriteState &W) {
  TDCSDirEntry &e = B.Entries[Index];
  const std::int64_t oldPos = static_cast<std::int64_t>(H.Origin) + e.DataPos;
  std::uint8_t rh[DCS_RECORD_HEADER_SIZE];
  if (!ReadAt(oldPos, rh, sizeof rh) || GetU32LE(rh) != DCS_RECORD_MAGIC) {
    W.Failed = true;
    return;
  }
  const std::uint32_t oldAlloc = GetU32LE(rh + 16);
  ++H.LastChangeID;
  Item->StoredChangeID = H.LastChangeID;
  const std::string data = SerializeItem(Item);
  const std::uint32_t padded = PaddedLength(data.size(), false);
  std::int64_t pos = oldPos;
  std::uint32_t alloc = oldAlloc;
  if (padded > oldAlloc) {
    // The old record's space is wasted until the file is compressed.
    H.Wasted += oldAlloc + DCS_RECORD_HEADER_SIZE;
    pos = StreamSize();
    alloc = padded;
    if (pos < 0 || pos - H.Origin > 0xFFFFFFFFll) {
      W.Failed = true;
      return;
    }
  }
  if (!WriteRecord(pos, Item, data, alloc, padded)) {
    W.Failed = true;
    return;
  }
  e.DataPos = static_cast<std::uint32_t>(pos - H.Origin);
  const std::uint32_t flags = Item->GetStorageFlags();
  if (e.Flags != flags) e.Flags = flags;
  e.ChangeID = H.LastChangeID;
  B.HighChangeID = H.LastChangeID;
  if (!WriteDirBlock(B, B.Count)) W.Failed = true;
}

void TDCStorageAbstract::DeleteEntry(THeader &H, TDirBlock &B, std::size_t Index, TWriteState &W) {
  TDCSDirEntry &e = B.Entries[Index];
  e.Flags |= 1;
  ++H.LastChangeID;
  B.HighChangeID = H.LastChangeID;
  if (!WriteDirBlock(B, B.Count)) {
    W.Failed = true;
    return;
  }
  std::uint8_t rh[DCS_RECORD_HEADER_SIZE];
  if (ReadAt(static_cast<std::int64_t>(H.Origin) + e.DataPos, rh, sizeof rh))
    H.Wasted += GetU32LE(rh + 16) + DCS_RECORD_HEADER_SIZE;
  W.RemoveFromTable = true;
}

void TDCStorageAbstract::WriteItem(TStoredDC *Item, int Mode) {
  // A store without a file keeps its items in memory only.
  if (Item == nullptr || GetFileName().empty()) return;
  if (!BeginWrite()) {
    NoteWriteFailed(Item, Mode);
    ReportWriteFailure(false);
    return;
  }
  // The user hears of a failure once the file and its lock are let go.
  struct TReportAfter {
    TDCStorageAbstract *Store;
    ~TReportAfter() { Store->ReportWriteFailure(false); }
  } reportAfter{this};
  TWriteSession<TDCStorageAbstract> session{this};
  Update();
  THeader h;
  if (!ReadHeader(h) || h.Magic != DCS_HEADER_MAGIC) {
    LogDamage(u"3", u"the header cannot be read; a change is not written");
    NoteWriteFailed(Item, Mode);
    return;
  }
  if (!OriginInFile(h)) {
    NoteWriteFailed(Item, Mode);
    return;
  }

  const std::uint32_t oldID = Item->StoredID;
  const std::uint32_t oldChangeID = Item->StoredChangeID;
  TDCStorageAbstract *const oldStorage = Item->Storage;
  TWriteState w;
  if (Mode == 1) {
    AppendItem(Item, h, w);
  } else {
    TDirBlock blk;
    std::size_t idx = 0;
    bool found = LocateEntry(h, Item->StoredID, blk, idx, w);
    // An entry already marked deleted (by another process) is not written
    // again: neither brought back by a rewrite nor counted twice as waste.
    if (found && (blk.Entries[idx].Flags & 1)) {
      NoteWritten(Item);
      return;
    }
    if (found) {
      if (Mode == 0)
        RewriteEntry(Item, h, blk, idx, w);
      else
        DeleteEntry(h, blk, idx, w);
    } else if (!w.Failed) {
      if (Mode != 0) {
        NoteWritten(Item);
        return;
      }
      AppendItem(Item, h, w);
    }
  }
  if (!w.Failed && FlushS(*fStream) && WriteHeader(h, DCS_HEADER_SIZE) && FlushS(*fStream)) {
    fLastChangeID = h.LastChangeID;
    Item->SetModified(false);
    if (w.AddToTable) {
      // An item appended again moves to its new identifier.
      if (ObjectByHash(oldID) == Item) DeleteObject(Item, oldID);
      AddObject(Item, Item->StoredID);
    }
    if (w.RemoveFromTable && DeleteObject(Item, Item->StoredID)) KeepDeleted(Item);
    NoteWritten(Item);
    return;
  }
  // Nothing of a failed write counts: the item keeps its identity and its
  // modified mark, and the change waits for the next write. What the cipher
  // stream still holds of it (the header, say) must not reach the file
  // later, or the change would be in the file and written a second time.
  if (auto *c = dynamic_cast<TCipherStream *>(fStream.get())) {
    try {
      c->Discard();
    } catch (const std::exception &e) {
      WriteExLog(u"DCStorage", u"Discard", &e);
    }
  }
  Item->StoredID = oldID;
  Item->StoredChangeID = oldChangeID;
  Item->Storage = oldStorage;
  NoteWriteFailed(Item, Mode);
}

// ---- changes the file could not take --------------------------------------------------------

namespace {

std::mutex gFailureReportLock;
TDCSWriteFailureReport &FailureReport() {
  static TDCSWriteFailureReport report;
  return report;
}
std::atomic<bool> gWriteFailed{false};
std::atomic<bool> gFailureBoxes{false};

void DefaultFailureReport(const TDCSWriteFailure &F) {
  const std::u16string text = DCSWriteFailureText(F);
  const std::string line = Utf16ToUtf8(text) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  if (gFailureBoxes.load()) ErrorBox(text);
}

}  // namespace

void SetDCSWriteFailureReport(TDCSWriteFailureReport Report) {
  std::lock_guard<std::mutex> g(gFailureReportLock);
  FailureReport() = std::move(Report);
}

void ReportDCSWriteFailure(const TDCSWriteFailure &F) {
  TDCSWriteFailureReport report;
  {
    std::lock_guard<std::mutex> g(gFailureReportLock);
    report = FailureReport();
  }
  if (report)
    report(F);
  else
    DefaultFailureReport(F);
}

void NoteDCSWriteFailed() { gWriteFailed = true; }

bool DCSWriteFailed() { return gWriteFailed.load(); }

void ShowDCSWriteFailureBoxes(bool Show) { gFailureBoxes = Show; }

std::u16string DCSWriteFailureText(const TDCSWriteFailure &F) {
  const std::u16string reason =
      F.Error != 0 ? Utf8ToUtf16(std::strerror(F.Error)) : std::u16string(u"the file cannot be written");
  // 5900: kept for a later write; 5901: lost at close.
  return FormatW(GetLngString(F.Closing ? 5901 : 5900), {F.FileName, reason, F.Unwritten});
}

bool TDCStorageAbstract::IsUnwritten(const TStoredDC *Item) const {
  return std::any_of(fUnwritten.begin(), fUnwritten.end(), [&](const TUnwritten &u) { return u.Item == Item; });
}

int TDCStorageAbstract::StreamErrorCode() const {
  TStream *s = fStream.get();
  if (auto *c = dynamic_cast<TCipherStream *>(s)) s = c->UnderlyingStream();
  auto *file = dynamic_cast<TDosStream *>(s);
  return file != nullptr ? static_cast<int>(file->ErrorCode()) : 0;
}

void TDCStorageAbstract::NoteWriteFailed(TStoredDC *Item, int Mode) {
  if (const int e = StreamErrorCode(); e != 0) fUnwrittenError = e;
  NoteDCSWriteFailed();
  if (fUnwritten.empty()) fFailureReportDue = true;
  for (TUnwritten &u : fUnwritten) {
    if (u.Item != Item) continue;
    // A deletion replaces a rewrite; an addition stays one.
    if (Mode == 2 || u.Mode == 0) u.Mode = Mode;
    return;
  }
  fUnwritten.push_back({Item, Mode});
}

void TDCStorageAbstract::NoteWritten(TStoredDC *Item) {
  fUnwritten.erase(std::remove_if(fUnwritten.begin(), fUnwritten.end(),
                                  [&](const TUnwritten &u) { return u.Item == Item; }),
                   fUnwritten.end());
  if (fUnwritten.empty()) {
    fFailureReportDue = false;
    fUnwrittenError = 0;
  }
}

void TDCStorageAbstract::ReportWriteFailure(bool Closing) {
  if (fWriteCount > 0 || fUnwritten.empty() || (!fFailureReportDue && !Closing)) return;
  fFailureReportDue = false;
  TDCSWriteFailure f{GetFileName(), fUnwrittenError, UnwrittenCount(), Closing};
  {
    EDCStorageDamaged e(DCSWriteFailureText(f));
    WriteExLog(u"DCStorage:" + Utf8ToUtf16(ClassName()), Closing ? u"Close" : u"Write", &e);
  }
  ReportDCSWriteFailure(f);
}

void TDCStorageAbstract::AdoptAppended(TStoredDC *Item) {
  for (auto it = fUnstored.begin(); it != fUnstored.end(); ++it) {
    if (it->get() != Item) continue;
    it->release();
    fUnstored.erase(it);
    if (!Item->KeyName().empty()) fWaitedBefore.emplace_back(Item, Item->StoredID);
    return;
  }
}

bool TDCStorageAbstract::IsWaiting(const TStoredDC *Item) const {
  return std::any_of(fUnstored.begin(), fUnstored.end(), [&](const auto &p) { return p.get() == Item; });
}

TStoredDC *TDCStorageAbstract::FindWaiting(TStoredDC *DC) {
  if (IsWaiting(DC)) return DC;
  if (DC->StoredID != DCS_NO_ID && DC->StoredID != 0) return nullptr;
  const std::u16string name = DC->KeyName();
  if (name.empty()) return nullptr;
  const std::uint32_t kind = DC->GetStorageFlags();
  auto same = [&](TStoredDC *Item) {
    return std::strcmp(Item->ClassName(), DC->ClassName()) == 0 && Item->GetStorageFlags() == kind &&
           Item->KeyName() == name;
  };
  for (const auto &p : fUnstored)
    if (same(p.get())) return p.get();
  for (const auto &[item, id] : fWaitedBefore)
    if (ObjectByHash(id) == item && same(item)) return item;
  return nullptr;
}

void TDCStorageAbstract::WriteUnwrittenAtClose() {
  if (fUnwritten.empty()) return;
  // The store's owner is going away: nobody is told of the items any more.
  OnItemsAdded = nullptr;
  OnItemsChanged = nullptr;
  OnItemsDeleted = nullptr;
  fFailureReportDue = false;
  try {
    if (!WriteUnwritten()) ReportWriteFailure(true);
  } catch (const std::exception &e) {
    WriteExLog(u"DCStorage:" + Utf8ToUtf16(ClassName()), u"Close", &e);
  }
}

bool TDCStorageAbstract::WriteUnwritten() {
  if (fUnwritten.empty()) return true;
  if (fWritingUnwritten) return false;
  fWritingUnwritten = true;
  const std::vector<TUnwritten> pending = fUnwritten;
  const bool opened = BeginWrite();
  for (const TUnwritten &u : pending) {
    WriteItem(u.Item, u.Mode);
    if (u.Mode == 1 && ObjectByHash(u.Item->StoredID) == u.Item) AdoptAppended(u.Item);
    // With no room the first failure tells for the rest.
    if (IsUnwritten(u.Item)) break;
  }
  if (opened) EndWrite();
  fWritingUnwritten = false;
  ReportWriteFailure(false);
  return fUnwritten.empty();
}

// ---- item operations ----------------------------------------------------------------------

TStoredDC *TDCStorageAbstract::UpdateItem(TStoredDC *DC) {
  bool isNew;
  return UpdateItem(DC, isNew);
}

TStoredDC *TDCStorageAbstract::UpdateItem(TStoredDC *DC, bool &IsNew) {
  IsNew = false;
  if (DC == nullptr) return nullptr;
  // A copy of a new item that has no identifier yet changes that item: it
  // takes the copy's values before the kept changes are written, so that the
  // file gets one record of it.
  TStoredDC *waiting = FindWaiting(DC);
  if (waiting != nullptr && waiting != DC) {
    const std::uint32_t id = waiting->StoredID, changeID = waiting->StoredChangeID;
    waiting->Assign(DC);
    waiting->StoredID = id;
    waiting->StoredChangeID = changeID;
    waiting->Storage = this;
    waiting->SetModified(true);
  }
  // What earlier writes could not write goes first, in its order.
  WriteUnwritten();
  if (waiting != nullptr && IsWaiting(waiting)) {
    // A new item still waiting for its first write takes the change with it.
    IsNew = true;
    waiting->SetModified(true);
    if (!IsUnwritten(waiting)) {
      WriteItem(waiting, 1);
      if (ObjectByHash(waiting->StoredID) == waiting) AdoptAppended(waiting);
    }
    CheckInItems({waiting}, !IsUnwritten(waiting));
    if (waiting != DC && ObjectByHash(waiting->StoredID) == waiting) {
      DC->StoredID = waiting->StoredID;
      DC->Storage = this;
    }
    return waiting;
  }
  if (waiting != nullptr && waiting != DC && ObjectByHash(waiting->StoredID) == waiting) {
    // It was appended meanwhile (with the copy's values); the copy now names it.
    DC->StoredID = waiting->StoredID;
    DC->Storage = this;
    if (waiting->Modified()) WriteItem(waiting, 0);
    CheckInItems({waiting}, false);
    return waiting;
  }
  if (TStoredDC *own = ItemByDwordID(DC->StoredID)) {
    if (own != DC) {
      own->Assign(DC);
      own->Storage = this;
    }
    own->SetModified(true);
    WriteItem(own, 0);
    CheckInItems({own}, false);
    return own;
  }
  std::unique_ptr<TStoredDC> clone = CloneStored(this, DC);
  clone->Storage = this;
  clone->SetModified(true);
  TStoredDC *item = clone.get();
  WriteItem(item, 1);
  IsNew = true;
  if (ObjectByHash(item->StoredID) == item) {
    clone.release();
    CheckInItems({item}, true);
    DC->StoredID = item->StoredID;
    DC->Storage = this;
    return item;
  }
  // The append failed: the caller still gets a live object, which the store
  // keeps outside the table, modified, and appends with a later write; the
  // kinds' lists know it meanwhile.
  fUnstored.push_back(std::move(clone));
  if (IsUnwritten(item)) CheckInItems({item}, true);
  return item;
}

TStoredDC *TDCStorageAbstract::CreateItem(std::uint32_t AFlags) {
  std::unique_ptr<TStoredDC> temp = NewItem(AFlags);
  if (!temp) return nullptr;
  return UpdateItem(temp.get());
}

bool TDCStorageAbstract::RemoveItem(TStoredDC *DC) {
  if (DC == nullptr) return false;
  TStoredDC *waiting = FindWaiting(DC);
  WriteUnwritten();
  if (waiting != nullptr && IsWaiting(waiting)) {
    // A new item the file never took leaves without a write; it stays alive
    // with the deleted ones, out of the walk over the items.
    NoteWritten(waiting);
    for (auto it = fUnstored.begin(); it != fUnstored.end(); ++it)
      if (it->get() == waiting) {
        it->release();
        fUnstored.erase(it);
        break;
      }
    KeepDeleted(waiting);
    TDCSItemList list{DC};
    if (waiting != DC) list.push_back(waiting);
    ItemsDeleted(list);
    return false;
  }
  TStoredDC *stored =
      waiting != nullptr && ObjectByHash(waiting->StoredID) == waiting ? waiting : ItemByDwordID(DC->StoredID);
  if (stored == nullptr) return false;
  DeleteObject(stored, stored->StoredID);
  KeepDeleted(stored);
  TDCSItemList list{DC};
  if (stored != DC) list.push_back(stored);
  ItemsDeleted(list);
  WriteItem(stored, 2);
  return false;
}

void TDCStorageAbstract::StoreModified() {
  WriteUnwritten();
  std::vector<TStoredDC *> items;
  for (int i = 0, n = Count(); i < n; ++i) items.push_back(GetStoredItem(i));
  bool opened = false;
  for (TStoredDC *item : items) {
    // An update inside an earlier write may have taken the item out of the table.
    if (!item->Modified() || ObjectByHash(item->StoredID) != item) continue;
    if (!opened) opened = BeginWrite();
    WriteItem(item, 0);
  }
  if (opened) EndWrite();
}

void TDCStorageAbstract::Import(TDCStorageAbstract *Source) {
  if (Source == nullptr || Source == this) return;
  TDCSItemList collected;
  for (int i = 0, n = Source->Count(); i < n; ++i) {
    TStoredDC *src = Source->GetStoredItem(i);
    if (src == nullptr || !CanImport(src)) continue;
    if (TStoredDC *own = ItemByDwordID(src->StoredID)) {
      if (own->StoredChangeID < src->StoredChangeID) {
        own->Assign(src);
        own->Storage = this;
        own->SetModified(true);
        WriteItem(own, 0);
      }
      continue;
    }
    std::unique_ptr<TStoredDC> clone = CloneStored(this, src);
    clone->Storage = this;
    clone->SetModified(true);
    TStoredDC *item = clone.get();
    WriteItem(item, 1);
    if (ObjectByHash(item->StoredID) == item) {
      clone.release();
      collected.push_back(item);
    }
    // A clone whose append failed is freed here.
  }
  if (!collected.empty()) CheckInItems(collected, true);
}

// ---- compression ------------------------------------------------------------------------

void TDCStorageAbstract::Compress() {
  // A damaged file stays as it is until a write keeps it aside.
  if (fDamage != dcsIntact) return;
  if (!BeginWrite()) return;
  TWriteSession<TDCStorageAbstract> session{this};
  Update();
  THeader h;
  if (!ReadHeader(h) || h.Magic != DCS_HEADER_MAGIC || h.Wasted == 0 || !OriginInFile(h)) return;
  RewriteFile(h);
}

bool TDCStorageAbstract::RewriteFile(THeader h) {
  // The new file is written beside the store, synced and renamed over it: a
  // crash at any point leaves either the old file or the new one whole.
  const std::u16string name = GetFileName();
  const std::u16string tempName = name + u".compress";
  const std::string tempPath = Utf16ToUtf8(tempName);
  struct TTempFile {
    std::string Path;
    bool Renamed = false;
    ~TTempFile() {
      if (!Renamed) unlink(Path.c_str());
    }
  } tempFile{tempPath};
  // What an earlier crash left of a compression is of no use.
  unlink(tempPath.c_str());
  std::unique_ptr<TStream> temp;
  int tempHandle = -1;
  try {
    temp = OpenStoreStream(tempName, true, false, tempHandle);
  } catch (const std::exception &e) {
    WriteExLog(u"DCStorage:" + Utf8ToUtf16(ClassName()), u"PackTemp", &e);
    return false;
  }
  if (!temp) return false;
  CompressStep(1);

  const int count = Count();
  const std::uint32_t n = std::max<std::uint32_t>(static_cast<std::uint32_t>(count), DefaultDirSize());
  std::string head(h.Origin, '\0');
  if (!ReadAt(0, head.data(), h.Origin) || !WriteAtS(*temp, 0, head.data(), h.Origin)) return false;

  std::uint8_t dh[DCS_DIR_HEADER_SIZE];
  const std::uint32_t low = count > 0 ? _GetHash(0) : h.NextID;
  const std::uint32_t high = count > 0 ? _GetHash(count - 1) : h.NextID - 1;
  FillDirHeader(dh, n, static_cast<std::uint32_t>(count), low, high, fLastChangeID, 0);
  std::vector<std::uint8_t> entries(static_cast<std::size_t>(n) * DCS_ENTRY_SIZE, 0);
  if (!WriteAtS(*temp, h.Origin, dh, sizeof dh) ||
      !WriteAtS(*temp, h.Origin + DCS_DIR_HEADER_SIZE, entries.data(), static_cast<std::int64_t>(entries.size())))
    return false;

  std::int64_t pos = static_cast<std::int64_t>(h.Origin) + DCS_DIR_HEADER_SIZE + entries.size();
  for (int i = 0; i < count; ++i) {
    if (i == count / 2) CompressStep(2);
    TStoredDC *item = GetStoredItem(i);
    if (h.NextID <= item->StoredID) h.NextID = item->StoredID + 1;
    item->TDataContainer::Compress();
    const std::string data = SerializeItem(item);
    const std::uint32_t padded = PaddedLength(data.size(), true);
    const std::string rec = BuildRecord(item->StoredID, item->StoredChangeID, item->GetStorageFlags(), padded,
                                        data, padded);
    if (pos - h.Origin > 0xFFFFFFFFll || !WriteAtS(*temp, pos, rec.data(), static_cast<std::int64_t>(rec.size())))
      return false;
    FillEntry(entries.data() + static_cast<std::size_t>(i) * DCS_ENTRY_SIZE,
              {item->StoredID, item->GetStorageFlags(), item->StoredChangeID,
               static_cast<std::uint32_t>(pos - h.Origin)});
    pos += static_cast<std::int64_t>(rec.size());
  }

  std::uint8_t hb[DCS_HEADER_READ];
  FillHeader(hb, h.Origin, h.LastChangeID, h.NextID, 0);
  if (!WriteAtS(*temp, 0, hb, sizeof hb) ||
      !WriteAtS(*temp, h.Origin + DCS_DIR_HEADER_SIZE, entries.data(), static_cast<std::int64_t>(entries.size())))
    return false;
  struct stat st {};
  if (fstat(fHandle, &st) == 0) fchmod(tempHandle, st.st_mode & 07777);
  if (!FlushS(*temp) || fsync(tempHandle) != 0) return false;
  temp.reset();
  CompressStep(3);

  if (rename(tempPath.c_str(), Utf16ToUtf8(name).c_str()) != 0) {
    const int error = errno;
    EDCStorageDamaged e(name + u": the compressed file cannot replace it (" + Utf8ToUtf16(std::strerror(error)) + u")");
    WriteExLog(u"DCStorage:" + Utf8ToUtf16(ClassName()), u"4", &e);
    return false;
  }
  tempFile.Renamed = true;
  if (!SyncFolderOf(name)) {
    // Both files are whole: after a power cut the store is the old one or
    // the compressed one, and holds the same entries either way.
    EDCStorageDamaged e(name + u": its folder cannot be synced after the compression (" +
                        Utf8ToUtf16(std::strerror(errno)) + u")");
    WriteExLog(u"DCStorage:" + Utf8ToUtf16(ClassName()), u"4", &e);
  }
  CompressStep(4);

  // The session goes on over the new file, under its lock.
  CloseStream();
  try {
    int handle = -1;
    if (std::unique_ptr<TStream> s = OpenStoreStream(name, true, true, handle)) {
      fStream = std::move(s);
      fHandle = handle;
      NoteWriteLock(handle);
    }
  } catch (const std::exception &ex) {
    WriteExLog(u"DCStorage:" + Utf8ToUtf16(ClassName()), u"4", &ex);
  }
  return true;
}

// ---- TDCStorageExplicitFilename ----------------------------------------------------------

TDCStorageExplicitFilename::~TDCStorageExplicitFilename() { WriteUnwrittenAtClose(); }

void TDCStorageExplicitFilename::AfterConstruction() {
  TDCStorageAbstract::AfterConstruction();
  if (!fFileName.empty()) LoadData();
}

void TDCStorageExplicitFilename::SetFileName(const std::u16string &Value) {
  if (Value == fFileName) return;
  fFileName = Value;
  fDamage = fDamageFound = dcsIntact;
  if (fReadCount == 0 && fWriteCount == 0) {
    Update();
    return;
  }
  const int reads = fReadCount, writes = fWriteCount;
  CloseStream();
  fReadCount = fWriteCount = 0;
  if (writes > 0)
    BeginWrite();
  else
    BeginRead();
  fReadCount = reads;
  fWriteCount = writes;
}

// ---- identifier lists ---------------------------------------------------------------------

std::string StoredIDsToText(const std::vector<std::uint32_t> &IDs) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(IDs.size() * 5);
  for (std::uint32_t id : IDs)
    for (int k = 0; k < 5; ++k) out.push_back(kHex[(id >> (4 * k)) & 0xF]);
  return out;
}

std::vector<std::uint32_t> TextToStoredIDs(const std::string &Text) {
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i + 5 <= Text.size(); i += 5) {
    std::uint32_t id = 0;
    for (int k = 0; k < 5; ++k) {
      const char c = Text[i + static_cast<std::size_t>(k)];
      std::uint32_t d = 0;
      if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
      else if (c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
      else if (c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
      id |= d << (4 * k);
    }
    ids.push_back(id);
  }
  return ids;
}
