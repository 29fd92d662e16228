#include "addrbook/book_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include <zlib.h>

#include "addrbook/address_book.h"
#include "config/damaged_files.h"
#include "config/store_files.h"
#include "crypto/cipher_stream.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "platform/utf.h"

using namespace addrbook;

namespace {

void Put32(std::uint8_t *P, std::uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<std::uint8_t>(V >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t *P) {
  return static_cast<std::uint32_t>(P[0]) | static_cast<std::uint32_t>(P[1]) << 8 |
         static_cast<std::uint32_t>(P[2]) << 16 | static_cast<std::uint32_t>(P[3]) << 24;
}
std::int32_t GetI32(const std::uint8_t *P) { return static_cast<std::int32_t>(Get32(P)); }

// The table CRC-32 started at all bits set, without the final inversion:
// zlib's CRC-32 of the same bytes inverted (zlib takes several bytes a step).
std::uint32_t BodyCrc(const void *Data, std::size_t Size) {
  uLong crc = crc32_z(0L, Z_NULL, 0);
  crc = crc32_z(crc, static_cast<const Bytef *>(Data), Size);
  return ~static_cast<std::uint32_t>(crc);
}

// The first 24 bytes of the header (the rest is reserved and zero).
void EncodeHeader(const RAddrHeader &H, std::uint8_t *P) {
  Put32(P, H.Sign);
  Put32(P + 4, static_cast<std::uint32_t>(H.Size));
  Put32(P + 8, static_cast<std::uint32_t>(H.NextID));
  Put32(P + 12, static_cast<std::uint32_t>(H.LastChange));
  Put32(P + 16, static_cast<std::uint32_t>(H.Count));
  Put32(P + 20, static_cast<std::uint32_t>(H.Capacity));
}

void EncodeSlot(const RAddrSector &S, std::uint8_t *P) {
  Put32(P, S.ID);
  Put32(P + 4, static_cast<std::uint32_t>(S.ChangeID));
  Put32(P + 8, static_cast<std::uint32_t>(S.DataPtr));
  P[12] = S.XType;
}

RAddrSector DecodeSlot(const std::uint8_t *P) {
  RAddrSector s;
  s.ID = Get32(P);
  s.ChangeID = GetI32(P + 4);
  s.DataPtr = GetI32(P + 8);
  s.XType = P[12];
  return s;
}

std::int32_t RoomFor(std::int64_t Size, std::int32_t Granule) {
  return static_cast<std::int32_t>((Size / Granule + 1) * Granule);
}

bool ReadAt(TStream &S, std::int64_t Pos, void *Buf, std::int64_t N) {
  if (Pos < 0 || N < 0 || Pos > S.GetSize() - N) return false;
  S.SetPosition(Pos);
  return S.Read(Buf, N) == N;
}

void WriteAt(TStream &S, std::int64_t Pos, const void *Buf, std::int64_t N) {
  S.SetPosition(Pos);
  S.WriteBuffer(Buf, N);
}

// One record, header and room, as its bytes.
std::string RecordBytes(std::uint32_t ID, std::uint32_t Time, std::int32_t ChangeID, const std::uint8_t *Body,
                        std::int32_t Size, std::int32_t Room) {
  std::string r(static_cast<std::size_t>(kRecordHeaderSize + Room), '\0');
  auto *p = reinterpret_cast<std::uint8_t *>(r.data());
  Put32(p, kRecordSign);
  Put32(p + 4, ID);
  Put32(p + 8, Time);
  Put32(p + 12, static_cast<std::uint32_t>(ChangeID));
  Put32(p + 16, static_cast<std::uint32_t>(Room));
  Put32(p + 20, static_cast<std::uint32_t>(Size));
  Put32(p + 24, BodyCrc(Body, static_cast<std::size_t>(Size)));
  if (Size > 0) std::memcpy(p + kRecordHeaderSize, Body, static_cast<std::size_t>(Size));
  return r;
}

std::string EntryRecord(TBookEntry &E, std::int32_t ChangeID, std::vector<std::uint8_t> &Buf, std::int32_t &Room,
                        std::int32_t KeepRoom = 0) {
  std::int32_t size = 0;
  if (Buf.size() < 1024) Buf.resize(1024);
  E.SaveDataToBuffer(Buf, size);
  Room = KeepRoom >= size && KeepRoom > 0 ? KeepRoom : RoomFor(size, E.ExpansionSize());
  return RecordBytes(E.fBookID, LocalDateTimeToUnix(E.fTimeStamp), ChangeID, Buf.data(), size, Room);
}

std::string LargeValueRecord(const std::string &Data) {
  std::string r = RecordBytes(0, 0, kLargeValueMark, reinterpret_cast<const std::uint8_t *>(Data.data()),
                              static_cast<std::int32_t>(Data.size()), RoomFor(static_cast<std::int64_t>(Data.size()), 1024));
  return r;
}

// Reads records of the plain layout from a stream, each length checked
// against the stream's size before it is used.
struct TRecordReader {
  TStream &S;
  std::int64_t DataOffset;
  int &Errors;
  std::vector<std::uint8_t> Buf;

  // The body of the record a slot names; false when it does not check out.
  bool Body(const RAddrSector &Slot, std::uint32_t &ID, std::int32_t &ChangeID, std::uint32_t &Time,
            std::int32_t &Size) {
    std::uint8_t h[kRecordHeaderSize];
    const std::int64_t pos = DataOffset + Slot.DataPtr;
    if (Slot.DataPtr < 0 || !ReadAt(S, pos, h, kRecordHeaderSize) || Get32(h) != kRecordSign) {
      ++Errors;
      return false;
    }
    ID = Get32(h + 4);
    Time = Get32(h + 8);
    ChangeID = GetI32(h + 12);
    Size = GetI32(h + 20);
    if ((Slot.ID != 0xFFFFFFFFu && Slot.ID != ID) || Size <= 0 ||
        Size > S.GetSize() - pos - kRecordHeaderSize) {
      ++Errors;
      return false;
    }
    if (Buf.size() < static_cast<std::size_t>(Size)) Buf.resize(static_cast<std::size_t>(Size) / 4 * 5 + 4);
    if (S.Read(Buf.data(), Size) != Size || BodyCrc(Buf.data(), static_cast<std::size_t>(Size)) != Get32(h + 24)) {
      ++Errors;
      return false;
    }
    return true;
  }
};

// An entry read from the file before it joins the book.
struct TLoadedEntry {
  std::unique_ptr<TAddressItem> Contact;
  std::unique_ptr<TAddressGroup> Group;
  bool Loaded = false;
};

void LoadBody(TBookEntry &E, const TRecordReader &R, std::uint32_t ID, std::int32_t ChangeID, std::uint32_t Time,
              std::int32_t Size, TAddressBook &Book) {
  E.LoadDataFromBuffer(R.Buf.data(), Size);
  E.fBookID = ID;
  E.fChangeID = ChangeID;
  E.fTimeStamp = Time ? UnixToLocalDateTime(Time) : Book.Now();
}

// Reads the record of a slot: the settings record and the history straight
// into the book, a contact or a group into a new object without a book.
TLoadedEntry ReadEntry(TAddressBook &Book, TRecordReader &R, const RAddrSector &Slot) {
  TLoadedEntry out;
  std::uint32_t id = 0, time = 0;
  std::int32_t change = 0, size = 0;
  if (!R.Body(Slot, id, change, time, size)) return out;
  switch (Slot.XType) {
    case kBookEntryGroup:
      out.Group = std::make_unique<TAddressGroup>();
      LoadBody(*out.Group, R, id, change, time, size, Book);
      break;
    case kBookEntryControl:
      LoadBody(Book.Control(), R, id, change, time, size, Book);
      break;
    case kBookEntrySyncInfo:
      LoadBody(Book.NeedSyncInfo(), R, id, change, time, size, Book);
      break;
    default:
      out.Contact = std::make_unique<TAddressItem>();
      LoadBody(*out.Contact, R, id, change, time, size, Book);
      break;
  }
  out.Loaded = true;
  return out;
}

std::string NativePath(const std::u16string &P) { return Utf16ToUtf8(P); }

const char16_t kUnit[] = u"ABCGrid";

}  // namespace

// ---- the book's side of loading

class TBookLoader {
public:
  static void ClearBook(TAddressBook &B) {
    std::lock_guard lock(B.CS);
    for (TAddressGroup *g : B.fGroups) delete g;
    B.fGroups.clear();
    B.fGroupsIdx.Clear();
    B.fGroupChars.fill(nullptr);
    {
      std::lock_guard tl(B.fItems.TableLock());
      for (const RHashRecord &r : B.fItems.Entries()) delete static_cast<TAddressItem *>(r.Data);
    }
    B.fItems.Clear();
    B.fEmailIdx.Clear();
    B.fHandleList.clear();
  }
  static void AddContact(TAddressBook &B, std::unique_ptr<TAddressItem> C, int Slot) {
    TAddressItem *c = C.release();
    c->fOwner = &B;
    c->fIndex = Slot;
    B.fItems.AddObject(c, c->fBookID);
    if (!c->Handle().empty()) B.fHandleList.emplace(TAddressBook::HandleKey(c->Handle()), c);
  }
  static void AddGroup(TAddressBook &B, std::unique_ptr<TAddressGroup> G, int Slot) {
    TAddressGroup *g = G.release();
    g->fOwner = &B;
    g->fIndex = Slot;
    B.fGroups.push_back(g);
    B.fGroupsIdx.AddObject(g, g->fBookID);
    if (!g->Handle().empty()) B.fHandleList.emplace(TAddressBook::HandleKey(g->Handle()), g);
  }
  static void RemoveContact(TAddressBook &B, TAddressItem *C) {
    for (TAddressGroup *g : B.fGroups) g->RemoveItem(C);
    B.DeregisterItem(C);
    B.fItems.DeleteObject(C, C->fBookID);
    if (!C->Handle().empty()) B.RemoveHandleOf(C->Handle(), C);
    delete C;
  }
  static void FinishLoad(TAddressBook &B) {
    // The e-mail index is built in one pass at its first look-up.
    B.ReindexNeeded = true;
    B.fGroupChars.fill(nullptr);
    int slot = 1;
    for (TAddressGroup *g : B.fGroups) {
      g->fID = static_cast<std::uint8_t>(slot < 256 ? slot : 0);
      if (slot < 256) B.fGroupChars[static_cast<std::size_t>(slot)] = g;
      ++slot;
      g->Reindex(true);
    }
    for (int i = 0; i < B.Count(); ++i) TAddressGroup::RecalcHidden(*B.GetItem(i));
  }
  static void SetCounters(TAddressBook &B, std::int32_t NextID, std::int32_t LastChange) {
    B.fNextID = NextID;
    B.fLastChange = LastChange;
  }
  static std::int32_t &LastChangeRef(TAddressBook &B) { return B.fLastChange; }
  static std::int32_t &NeedReloadRef(TAddressBook &B) { return B.fNeedReload; }
  static const std::vector<TAddressGroup *> &Groups(TAddressBook &B) { return B.fGroups; }
};

namespace {

// Loads the plain layout from a stream into an emptied book.
int LoadStream(TAddressBook &Book, TStream &S, bool LoadDeleted) {
  int errors = 0;
  const std::int64_t size = S.GetSize();
  std::uint8_t h[kHeaderSize] = {};
  if (!ReadAt(S, 0, h, 8) || Get32(h) != kBookSign) return 0;
  Book.fReadOnly = false;
  const std::int32_t hsize = GetI32(h + 4);
  if (hsize < 24 || !ReadAt(S, 0, h, std::min(hsize, kHeaderSize))) return 0;
  TBookLoader::SetCounters(Book, GetI32(h + 8), GetI32(h + 12));
  const std::int32_t count = GetI32(h + 16), capacity = GetI32(h + 20);
  if (size < hsize || count < 0 || capacity < 0 || count > size / kSlotSize || capacity > size / kSlotSize ||
      count > capacity)
    return 0;
  const std::int64_t dataOffset = hsize + std::int64_t{kSlotSize} * capacity;
  std::vector<std::uint8_t> table(static_cast<std::size_t>(count) * kSlotSize);
  if (!ReadAt(S, hsize, table.data(), static_cast<std::int64_t>(table.size()))) return 0;
  TRecordReader reader{S, dataOffset, errors, {}};
  for (int i = 0; i < count; ++i) {
    RAddrSector slot = DecodeSlot(&table[static_cast<std::size_t>(i) * kSlotSize]);
    if (slot.ChangeID == -1) {
      if (!LoadDeleted) continue;
    }
    try {
      TLoadedEntry e = ReadEntry(Book, reader, slot);
      if (slot.ChangeID == -1) {
        if (e.Contact) e.Contact->fChangeID = ++TBookLoader::LastChangeRef(Book);
        if (e.Group) e.Group->fChangeID = ++TBookLoader::LastChangeRef(Book);
      }
      if (e.Contact) {
        if (Book.FindItemByID(e.Contact->fBookID)) {
          ++errors;  // a second slot for one ID
          continue;
        }
        TBookLoader::AddContact(Book, std::move(e.Contact), i);
      } else if (e.Group) {
        if (Book.GroupByBookID(e.Group->fBookID)) {
          ++errors;
          continue;
        }
        TBookLoader::AddGroup(Book, std::move(e.Group), i);
      } else if (e.Loaded && slot.XType == kBookEntryControl) {
        Book.Control().fIndex = i;
      } else if (e.Loaded && slot.XType == kBookEntrySyncInfo) {
        Book.NeedSyncInfo().fIndex = i;
      }
    } catch (const std::exception &ex) {
      WriteExLog(kUnit, u"6", &ex);
      ++errors;
    }
  }
  return errors;
}

}  // namespace

int TBookFile::LoadFromBytes(TAddressBook &Book, const std::uint8_t *Data, std::size_t Size, bool LoadDeleted) {
  TBookLoader::NeedReloadRef(Book) = 0;
  Book.fReadOnly = true;
  Book.MenuModified = true;
  TBookLoader::ClearBook(Book);
  std::lock_guard lock(Book.Lock());
  TMemoryStream s(std::string(reinterpret_cast<const char *>(Data), Size));
  const int errors = LoadStream(Book, s, LoadDeleted);
  TBookLoader::FinishLoad(Book);
  return errors;
}

int TBookFile::LoadFromFile(TAddressBook &Book, const std::u16string &FileName, bool LoadDeleted) {
  auto side = std::make_unique<TBookFile>();
  TBookFile &me = *side;
  Book.SetFileSide(std::move(side));
  TBookLoader::NeedReloadRef(Book) = 0;
  Book.fReadOnly = true;
  Book.MenuModified = true;
  TBookLoader::ClearBook(Book);
  if (Book.fFileName.empty()) Book.fFileName = FileName;
  int errors = 0;
  {
    std::lock_guard lock(Book.Lock());
    if (me.OpenBookFile(Book, false)) {
      try {
        // One read of the whole file, parsed in memory.
        TMemoryStream all;
        const std::int64_t size = me.fStream->GetSize();
        me.fStream->SetPosition(0);
        if (size > 0) {
          all.SetSize(size);
          me.fStream->ReadBuffer(all.Memory(), size);
          all.SetPosition(0);
        }
        me.ReleaseFile();
        errors = LoadStream(Book, all, LoadDeleted);
      } catch (...) {
        me.ReleaseFile();
        TBookLoader::FinishLoad(Book);
        throw;
      }
    }
    TBookLoader::FinishLoad(Book);
  }
  return errors;
}

void TBookFile::SaveToStream(TAddressBook &Book, TStream &Stream, bool CarryValues) {
  std::lock_guard lock(Book.Lock());
  const std::vector<TAddressGroup *> &groups = TBookLoader::Groups(Book);
  const std::int32_t needed = Book.Count() + static_cast<std::int32_t>(groups.size()) + 1;
  const std::int32_t capacity = std::max<std::int32_t>(256, (needed + 255) / 256 * 256);
  RAddrHeader h;
  h.NextID = Book.NextID();
  h.LastChange = Book.LastChange();
  h.Count = needed;
  h.Capacity = capacity;
  std::string head(static_cast<std::size_t>(kHeaderSize + kSlotSize * capacity), '\0');
  EncodeHeader(h, reinterpret_cast<std::uint8_t *>(head.data()));
  const std::int64_t base = Stream.GetPosition();
  Stream.WriteBuffer(head.data(), static_cast<std::int64_t>(head.size()));
  std::vector<std::uint8_t> buf;
  std::int64_t at = 0;  // offset from the data area
  int slot = 0;
  auto put = [&](TBookEntry &E) {
    std::int32_t room = 0;
    const std::string rec = EntryRecord(E, E.fChangeID, buf, room);
    RAddrSector s{E.fBookID, E.fChangeID, static_cast<std::int32_t>(at), static_cast<std::uint8_t>(E.ObjectID())};
    EncodeSlot(s, reinterpret_cast<std::uint8_t *>(head.data()) + kHeaderSize + kSlotSize * slot);
    E.fIndex = slot++;
    Stream.WriteBuffer(rec.data(), static_cast<std::int64_t>(rec.size()));
    at += static_cast<std::int64_t>(rec.size());
  };
  put(Book.Control());
  for (TAddressGroup *g : groups) put(*g);
  for (int i = 0; i < Book.Count(); ++i) {
    TAddressItem *c = Book.GetItem(i);
    if (CarryValues) {
      // Each large value goes just before its contact's record; the record
      // then names the value's new position.
      static constexpr int kPosField[3] = {-91, -92, -94};
      for (int k = 0; k < 3; ++k) {
        const auto kind = static_cast<TAddressItem::TLargeKind>(k);
        std::optional<std::string> v = c->HasLargeValue(kind) ? c->LargeValue(kind) : std::nullopt;
        if (!v) {
          c->SetStrItem(kPosField[k], u"0");
          continue;
        }
        const std::string rec = LargeValueRecord(*v);
        c->SetStrItem(kPosField[k], Utf8ToUtf16(std::to_string(at)));
        Stream.WriteBuffer(rec.data(), static_cast<std::int64_t>(rec.size()));
        at += static_cast<std::int64_t>(rec.size());
      }
    }
    put(*c);
  }
  WriteAt(Stream, base, head.data(), static_cast<std::int64_t>(head.size()));
  Stream.SetPosition(Stream.GetSize());
}

void TBookFile::SaveToFile(TAddressBook &Book, const std::u16string &FileName) {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::path(NativePath(FileName)).parent_path();
  if (!dir.empty() && !ForceDirectoriesLogged(Utf8ToUtf16(dir.string())))
    throw Exception(u"Cannot create folder " + Utf8ToUtf16(dir.string()));
  TBookFile *side = dynamic_cast<TBookFile *>(&Book.FileSide());
  std::unique_ptr<TBookFile> fresh;
  if (!side) {
    fresh = std::make_unique<TBookFile>();
    side = fresh.get();
  }
  TMemoryStream plain;
  // The values are read from the current file while the new one is made.
  SaveToStream(Book, plain, true);
  if (fresh) Book.SetFileSide(std::move(fresh));
  Book.fFileName = FileName;
  side->ReplaceFile(Book, plain);
  side->ReleaseFile();
  // The large values are in the file now: memory holds none of them.
  for (int i = 0; i < Book.Count(); ++i)
    for (int k = 0; k < 3; ++k) Book.GetItem(i)->ReleaseLargeValue(static_cast<TAddressItem::TLargeKind>(k));
}

// ---- the open file

void TBookFile::ReleaseFile() {
  std::unique_ptr<TStream> s = std::move(fStream);
  fFd = -1;
  // Freeing the cipher stream writes its pending block and closes the
  // descriptor, which lets the lock go after the last write.
  if (s) {
    if (auto *c = dynamic_cast<TCipherStream *>(s.get())) c->Flush();
  }
}

bool TBookFile::OpenBookFile(TAddressBook &Book, bool Write) {
  ReleaseFile();
  const std::string path = NativePath(Book.fFileName);
  static std::mutex rngLock;
  static std::minstd_rand rng(static_cast<unsigned>(::getpid()));
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    auto dos = TDosStream::CreateW(Book.fFileName, Write ? foRead | foWrite | foAlways : foRead, emAfterCreation);
    if (!dos || dos->Status() != 0) return false;
    // The lock belongs to this stream's descriptor and goes with it.
    const int fd = dos->Handle();
    if (::flock(fd, (Write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      const int err = errno;
      dos.reset();
      if (err != EWOULDBLOCK && err != EINTR) return false;
      if (attempt + 1 < kOpenAttempts) {
        int extra;
        {
          std::lock_guard l(rngLock);
          extra = static_cast<int>(rng() % 200);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400 + extra));
      }
      continue;
    }
    // Another program may have renamed a new file over the one opened.
    struct stat a {}, b {};
    if (::fstat(fd, &a) != 0 || ::stat(path.c_str(), &b) != 0 || a.st_ino != b.st_ino || a.st_dev != b.st_dev)
      continue;
    fFd = fd;
    fStream = WrapStoreStream(std::move(dos));
    return true;
  }
  return false;
}

void TBookFile::CloseFile(TAddressBook &) { ReleaseFile(); }

bool TBookFile::ReadBookHeader(TAddressBook &Book, TAddrBookUpdate Options) {
  std::uint8_t h[kHeaderSize];
  if (!fStream || !ReadAt(*fStream, 0, h, kHeaderSize) || Get32(h) != kBookSign) return false;
  RAddrHeader hd;
  hd.Size = GetI32(h + 4);
  hd.NextID = GetI32(h + 8);
  hd.LastChange = GetI32(h + 12);
  hd.Count = GetI32(h + 16);
  hd.Capacity = GetI32(h + 20);
  const std::int64_t size = fStream->GetSize();
  if (hd.Size < 24 || hd.Size > size || hd.Count < 0 || hd.Capacity < hd.Count || hd.Capacity > size / kSlotSize)
    return false;
  fHeader = hd;
  fDataOffset = hd.Size + std::int64_t{kSlotSize} * hd.Capacity;
  TBookLoader::SetCounters(Book, hd.NextID, Book.LastChange());
  if (Book.LastChange() < hd.LastChange) MergeFileChanges(Book, Options == abuKillDeleted);
  TBookLoader::SetCounters(Book, hd.NextID, hd.LastChange);
  return true;
}

bool TBookFile::UpdateChanges(TAddressBook &Book, TAddrBookUpdate Options) {
  if (Book.NeedReload()) {
    LoadFromFile(Book, Book.fFileName);
    return false;
  }
  if (Book.fReadOnly) return false;
  if (Book.fFileName.empty()) return true;
  if (Options == abuLock) {
    if (!OpenBookFile(Book, true)) return false;
    if (ReadBookHeader(Book, Options)) return true;
    if (fStream->GetSize() > 0) {
      // A file whose header cannot be read is kept aside, never written over.
      ReportDamagedFile(kUnit, Book.fFileName, u"the header of the address book cannot be read");
      try {
        KeepDamagedFileAside(kUnit, Book.fFileName);
      } catch (const std::exception &e) {
        WriteExLog(kUnit, u"KeepDamagedFileAside", &e);
        ReleaseFile();
        return false;
      }
    }
    TMemoryStream plain;
    SaveToStream(Book, plain, true);
    ReplaceFile(Book, plain);
    return ReadBookHeader(Book, Options);
  }
  if (!OpenBookFile(Book, false)) return false;
  ReadBookHeader(Book, Options);
  return true;
}

void TBookFile::ReplaceFile(TAddressBook &Book, TMemoryStream &Plain) {
  ReleaseFile();
  const std::string path = NativePath(Book.fFileName);
  std::string tmp = path + ".~XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) throw EDosStreamError(u"Cannot write file \"" + Book.fFileName + u"\"", -3, Book.fFileName, errno);
  ::close(fd);
  auto dos = TDosStream::CreateW(Utf8ToUtf16(tmp), foRead | foWrite, emAfterCreation);
  if (!dos || dos->Status() != 0) {
    ::unlink(tmp.c_str());
    throw EDosStreamError(u"Cannot write file \"" + Book.fFileName + u"\"", -3, Book.fFileName, errno);
  }
  const int dfd = dos->Handle();
  // The new file is locked before it takes the book's name, so that no other
  // program writes into it before this one is done.
  ::flock(dfd, LOCK_EX);
  std::unique_ptr<TStream> s = WrapStoreStream(std::move(dos));
  bool done = false;
  try {
    s->WriteBuffer(Plain.Memory(), Plain.GetSize());
    if (auto *c = dynamic_cast<TCipherStream *>(s.get())) c->Flush();
    done = ::fsync(dfd) == 0 && ::rename(tmp.c_str(), path.c_str()) == 0;
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
  if (!done) {
    const int err = errno;
    ::unlink(tmp.c_str());
    throw EDosStreamError(u"Cannot write file \"" + Book.fFileName + u"\"", -3, Book.fFileName,
                          static_cast<std::uint32_t>(err));
  }
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  const int dirfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
  fStream = std::move(s);
  fFd = dfd;
}

void TBookFile::WriteWholeBook(TAddressBook &Book) {
  TMemoryStream plain;
  SaveToStream(Book, plain, true);
  ReplaceFile(Book, plain);
  ReadBookHeader(Book, abuLock);
}

// ---- slots and header

bool TBookFile::ReadSlots(std::vector<RAddrSector> &Slots) {
  Slots.clear();
  if (!fStream || fHeader.Count < 0 || fHeader.Count > fHeader.Capacity) return false;
  std::vector<std::uint8_t> t(static_cast<std::size_t>(fHeader.Count) * kSlotSize);
  if (!ReadAt(*fStream, fHeader.Size, t.data(), static_cast<std::int64_t>(t.size()))) return false;
  Slots.reserve(static_cast<std::size_t>(fHeader.Count));
  for (int i = 0; i < fHeader.Count; ++i) Slots.push_back(DecodeSlot(&t[static_cast<std::size_t>(i) * kSlotSize]));
  return true;
}

bool TBookFile::ReadSlot(int Index, RAddrSector &Slot) {
  std::uint8_t b[kSlotSize];
  if (!fStream || Index < 0 || Index >= fHeader.Count ||
      !ReadAt(*fStream, fHeader.Size + std::int64_t{kSlotSize} * Index, b, kSlotSize))
    return false;
  Slot = DecodeSlot(b);
  return true;
}

void TBookFile::WriteSlot(int Index, const RAddrSector &Slot) {
  std::uint8_t b[kSlotSize];
  EncodeSlot(Slot, b);
  WriteAt(*fStream, fHeader.Size + std::int64_t{kSlotSize} * Index, b, kSlotSize);
}

void TBookFile::WriteHeaderStart() {
  std::uint8_t b[24];
  EncodeHeader(fHeader, b);
  WriteAt(*fStream, 0, b, 24);
}

int TBookFile::FindSlot(TBookEntry &Entry) {
  RAddrSector s;
  if (Entry.fIndex >= 0 && ReadSlot(Entry.fIndex, s) && s.ID == Entry.fBookID) return Entry.fIndex;
  std::vector<RAddrSector> all;
  if (!ReadSlots(all)) return -1;
  // IDs rise along the table; the settings record's slot comes first.
  auto it = std::find_if(all.begin(), all.end(), [&](const RAddrSector &x) { return x.ID == Entry.fBookID; });
  return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}

bool TBookFile::EnsureSectorCapacity(TAddressBook &Book) {
  if (fHeader.Count < fHeader.Capacity) return true;
  // The table grows by at least 256 slots and by half its size, so that
  // filling a book one entry at a time moves the data area a few times only.
  const std::int32_t grow = std::max(256, fHeader.Capacity / 2);
  const std::int64_t newCapacity = std::int64_t{fHeader.Capacity} + grow;
  if (newCapacity > 0x7FFFFFFF / kSlotSize) return false;
  try {
    const std::int64_t size = fStream->GetSize();
    TMemoryStream plain;
    plain.SetSize(size + std::int64_t{kSlotSize} * grow);
    auto *p = reinterpret_cast<std::uint8_t *>(plain.Memory());
    std::memset(p, 0, static_cast<std::size_t>(plain.GetSize()));
    if (!ReadAt(*fStream, 0, p, fDataOffset)) return false;
    const std::int64_t dataSize = size - fDataOffset;
    if (dataSize > 0 && !ReadAt(*fStream, fDataOffset, p + fDataOffset + std::int64_t{kSlotSize} * grow, dataSize))
      return false;
    fHeader.Capacity = static_cast<std::int32_t>(newCapacity);
    EncodeHeader(fHeader, p);
    // The slots past Count were zero and stay so; the data area moved up.
    std::memset(p + fHeader.Size + std::int64_t{kSlotSize} * fHeader.Count, 0,
                static_cast<std::size_t>(fDataOffset - fHeader.Size - std::int64_t{kSlotSize} * fHeader.Count +
                                         std::int64_t{kSlotSize} * grow));
    ReplaceFile(Book, plain);
    fDataOffset = fHeader.Size + std::int64_t{kSlotSize} * fHeader.Capacity;
    return true;
  } catch (const std::exception &e) {
    WriteExLog(kUnit, u"8", &e);
    return false;
  }
}

// ---- changes

void TBookFile::AppendEntry(TAddressBook &Book, TBookEntry &Entry) {
  if (!fStream || !EnsureSectorCapacity(Book)) return;
  std::vector<std::uint8_t> buf;
  std::int32_t room = 0;
  const std::string rec = EntryRecord(Entry, Entry.fChangeID, buf, room);
  const std::int64_t end = fStream->GetSize();
  const RAddrSector s{Entry.fBookID, Entry.fChangeID, static_cast<std::int32_t>(end - fDataOffset),
                      static_cast<std::uint8_t>(Entry.ObjectID())};
  WriteAt(*fStream, end, rec.data(), static_cast<std::int64_t>(rec.size()));
  const int index = fHeader.Count;
  // Only the new slot is read or written: the table before it stays.
  WriteSlot(index, s);
  Entry.fIndex = index;
  ++fHeader.Count;
  fHeader.NextID = Book.NextID();
  fHeader.LastChange = Book.LastChange();
  WriteHeaderStart();
}

void TBookFile::RewriteEntry(TAddressBook &Book, TBookEntry &Entry) {
  if (!fStream) return;
  const int index = FindSlot(Entry);
  RAddrSector s;
  if (index < 0 || !ReadSlot(index, s)) return;
  Entry.fIndex = index;
  std::uint8_t h[kRecordHeaderSize];
  std::int32_t keep = 0;
  const std::int64_t old = fDataOffset + s.DataPtr;
  if (s.DataPtr >= 0 && ReadAt(*fStream, old, h, kRecordHeaderSize) && Get32(h) == kRecordSign &&
      Get32(h + 4) == Entry.fBookID && GetI32(h + 16) > 0 &&
      GetI32(h + 16) <= fStream->GetSize() - old - kRecordHeaderSize)
    keep = GetI32(h + 16);  // a room that lies inside the file
  std::vector<std::uint8_t> buf;
  std::int32_t room = 0;
  const std::string rec = EntryRecord(Entry, Book.LastChange(), buf, room, keep);
  if (keep > 0 && room == keep) {
    WriteAt(*fStream, old, rec.data(), static_cast<std::int64_t>(rec.size()));
  } else {
    const std::int64_t end = fStream->GetSize();
    WriteAt(*fStream, end, rec.data(), static_cast<std::int64_t>(rec.size()));
    s.DataPtr = static_cast<std::int32_t>(end - fDataOffset);
  }
  s.ChangeID = Book.LastChange();
  WriteSlot(index, s);
  fHeader.LastChange = Book.LastChange();
  fHeader.NextID = Book.NextID();
  WriteHeaderStart();
}

void TBookFile::MarkSectorDeleted(TAddressBook &Book, TBookEntry &Entry) {
  if (!fStream) return;
  try {
    const int index = FindSlot(Entry);
    RAddrSector s;
    if (index >= 0 && ReadSlot(index, s)) {
      s.ChangeID = -1;
      WriteSlot(index, s);
    }
    fHeader.LastChange = Book.LastChange();
    WriteHeaderStart();
  } catch (const std::exception &e) {
    WriteExLog(kUnit, u"9", &e);
  }
}

// ---- large values

std::int64_t TBookFile::StoreLargeValue(TAddressBook &Book, const std::string &Data) {
  // Called with the file open (adding, saving) or on its own.
  const bool own = !fStream;
  if (own && !UpdateChanges(Book, abuLock)) return 0;
  std::int64_t pos = 0;
  try {
    if (fStream) {
      const std::string rec = LargeValueRecord(Data);
      const std::int64_t end = fStream->GetSize();
      WriteAt(*fStream, end, rec.data(), static_cast<std::int64_t>(rec.size()));
      pos = end - fDataOffset;
    }
  } catch (const std::exception &e) {
    WriteExLog(kUnit, u"4", &e);
    pos = 0;
  }
  if (own) ReleaseFile();
  return pos;
}

std::optional<std::string> TBookFile::ReadLargeValue(TAddressBook &Book, std::int64_t Pos) {
  if (Pos <= 0) return std::nullopt;
  const bool own = !fStream;
  std::int64_t dataOffset = fDataOffset;
  if (own) {
    // Only the header is read: a merge or a reload here could free the
    // contact that asks for its value.
    if (Book.fFileName.empty() || !OpenBookFile(Book, false)) return std::nullopt;
    std::uint8_t h[24];
    const std::int64_t size = fStream->GetSize();
    if (!ReadAt(*fStream, 0, h, 24) || Get32(h) != kBookSign || GetI32(h + 4) < 24 || GetI32(h + 20) < 0 ||
        GetI32(h + 20) > size / kSlotSize) {
      ReleaseFile();
      return std::nullopt;
    }
    dataOffset = GetI32(h + 4) + std::int64_t{kSlotSize} * GetI32(h + 20);
  }
  std::optional<std::string> out;
  try {
    std::uint8_t h[kRecordHeaderSize];
    const std::int64_t at = fStream && Pos < fStream->GetSize() ? dataOffset + Pos : -1;
    if (fStream && ReadAt(*fStream, at, h, kRecordHeaderSize) && Get32(h) == kRecordSign &&
        GetI32(h + 12) == kLargeValueMark) {
      const std::int32_t size = GetI32(h + 20), room = GetI32(h + 16);
      // The value must fit its room and the file, and check out.
      if (size >= 0 && room >= size && size <= fStream->GetSize() - at - kRecordHeaderSize) {
        std::string v(static_cast<std::size_t>(size), '\0');
        if (fStream->Read(v.data(), size) == size && BodyCrc(v.data(), v.size()) == Get32(h + 24)) out = std::move(v);
      }
    }
  } catch (const std::exception &e) {
    WriteExLog(kUnit, u"3", &e);
    out.reset();
  }
  if (own) ReleaseFile();
  return out;
}

// ---- merging what other programs wrote

void TBookFile::MergeFileChanges(TAddressBook &Book, bool DropVanished) {
  std::vector<RAddrSector> slots;
  if (!ReadSlots(slots)) return;
  Book.BeginUpdate();
  std::vector<TAddressGroup *> rebind;
  try {
    std::lock_guard lock(Book.Lock());
    int errors = 0;
    TRecordReader reader{*fStream, fDataOffset, errors, {}};
    std::vector<TAddressItem *> vanished;
    std::vector<std::uint32_t> seen;
    seen.reserve(slots.size());
    for (int i = 0; i < static_cast<int>(slots.size()); ++i) {
      RAddrSector s = slots[static_cast<std::size_t>(i)];
      seen.push_back(s.ChangeID == -1 ? 0xFFFFFFFFu : s.ID);
      if (s.XType == kBookEntryControl || s.XType == kBookEntrySyncInfo) {
        if (s.ChangeID != -1) ReadEntry(Book, reader, s);
        continue;
      }
      if (s.XType == kBookEntryGroup) {
        TAddressGroup *g = Book.GroupByBookID(s.ID);
        if (!g) continue;
        if (g->fChangeID == s.ChangeID) continue;
        g->fChangeID = s.ChangeID;
        if (s.ChangeID == -1) {
          g->Deleted = true;
          continue;
        }
        g->Deleted = false;
        const int before = errors;
        RAddrSector any = s;
        any.ID = 0xFFFFFFFFu;
        TLoadedEntry e = ReadEntry(Book, reader, any);
        if (e.Group && errors == before) {
          // Detached while copying, so that the copy is not written back.
          TAddressBook *owner = g->fOwner;
          g->fOwner = nullptr;
          g->Assign(*e.Group);
          g->fOwner = owner;
          g->fIndex = i;
          rebind.push_back(g);
        }
        continue;
      }
      TAddressItem *c = Book.FindItemByID(s.ID);
      if (!c) {
        if (s.ChangeID == -1) continue;
        TLoadedEntry e = ReadEntry(Book, reader, s);
        if (e.Contact) {
          TBookLoader::AddContact(Book, std::move(e.Contact), i);
          Book.RegisterItem(Book.FindItemByID(s.ID));
        }
        continue;
      }
      if (c->fChangeID == s.ChangeID) continue;
      c->fChangeID = s.ChangeID;
      if (s.ChangeID == -1) {
        c->SetOption(aioDeleted, true);
        if (DropVanished) vanished.push_back(c);
        continue;
      }
      const int before = errors;
      RAddrSector any = s;
      any.ID = 0xFFFFFFFFu;
      TLoadedEntry e = ReadEntry(Book, reader, any);
      if (e.Contact && errors == before) {
        Book.DeregisterItem(c);
        TAddressBook *owner = c->fOwner;
        c->fOwner = nullptr;
        c->Assign(*e.Contact);
        // The copy has no book to read its large values from: their positions
        // in this file are taken as they are.
        for (int f : {-91, -92, -94}) c->SetStrItem(f, e.Contact->GetStrItem(f));
        c->fOwner = owner;
        c->fChangeID = s.ChangeID;
        c->fTimeStamp = e.Contact->fTimeStamp;
        c->fIndex = i;
        Book.RegisterItem(c);
      }
    }
    // Contacts whose slot is gone altogether.
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < Book.Count(); ++i) {
      TAddressItem *c = Book.GetItem(i);
      if (!std::binary_search(seen.begin(), seen.end(), c->fBookID) && c->fIndex >= 0) {
        c->SetOption(aioDeleted, true);
        if (DropVanished && std::find(vanished.begin(), vanished.end(), c) == vanished.end()) vanished.push_back(c);
      }
    }
    for (TAddressItem *c : vanished) TBookLoader::RemoveContact(Book, c);
  } catch (const std::exception &e) {
    WriteExLog(kUnit, u"7", &e);
  }
  for (TAddressGroup *g : rebind) g->Reindex(true);
  Book.EndUpdate();
}
