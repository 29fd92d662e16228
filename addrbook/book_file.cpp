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
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "addrbook/address_book.h"
#include "addrbook/book_file_layout.h"
#include "config/damaged_files.h"
#include "config/store_files.h"
#include "crypto/cipher_stream.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "platform/utf.h"

using namespace addrbook;

namespace {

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

// A whole-file write goes to "<book>.~" and six letters or digits (mkstemp's
// pattern) beside the book, locked by its writer until it takes the book's
// name. Such a file nobody holds the lock of was left by a write that died:
// it is removed. Only this user's regular files of that pattern are looked at.
bool IsBookTemporaryName(const std::string &Name, const std::string &Book) {
  if (Name.size() != Book.size() + 8 || Name.compare(0, Book.size(), Book) != 0 ||
      Name.compare(Book.size(), 2, ".~") != 0)
    return false;
  return std::all_of(Name.begin() + static_cast<std::ptrdiff_t>(Book.size()) + 2, Name.end(), [](char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9');
  });
}

void RemoveStaleTemporaries(const std::string &Path) {
  const std::filesystem::path p(Path);
  const std::string book = p.filename().string(), dir = p.parent_path().empty() ? "." : p.parent_path().string();
  if (book.empty()) return;
  const int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return;
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (IsBookTemporaryName(it->path().filename().string(), book)) names.push_back(it->path().filename().string());
  for (const std::string &n : names) {
    const int fd = ::openat(dirfd, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {}, named {};
    // A writer that is alive holds the lock; one that has just made its file
    // and not yet locked it finds the file gone once it has the lock, and
    // makes another.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dirfd, n.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      ::unlinkat(dirfd, n.c_str(), 0);
    ::close(fd);
  }
  ::close(dirfd);
}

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
  // Takes C out of B without freeing it.
  static std::unique_ptr<TAddressItem> TakeContact(TAddressBook &B, TAddressItem *C) {
    for (TAddressGroup *g : B.fGroups) g->RemoveItem(C);
    B.DeregisterItem(C);
    B.fItems.DeleteObject(C, C->fBookID);
    if (!C->Handle().empty()) B.RemoveHandleOf(C->Handle(), C);
    C->fOwner = nullptr;
    return std::unique_ptr<TAddressItem>(C);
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

// Loads the plain layout from a stream into an emptied book. HeaderOk
// tells whether the header and the slot table could be read.
int LoadStream(TAddressBook &Book, TStream &S, bool LoadDeleted, bool &HeaderOk) {
  int errors = 0;
  HeaderOk = false;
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
  HeaderOk = true;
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

// How a record body reads when walked as each kind of entry.
enum class TBodyKind { None, Contact, ContactWithTail, Group, Control };

// A walk over (number, length, bytes) records until Stop; Step gives the
// bytes a length stands for. False at a negative length or the body's end.
template <class TStep>
bool WalkTo(const std::uint8_t *Body, std::int32_t Size, std::int32_t Stop, TStep Step, bool *Tail = nullptr) {
  TBodyReader r(Body, Size);
  std::int32_t n = 0, len = 0;
  while (r.ReadInt(n)) {
    if (n == Stop) {
      if (Tail) *Tail = r.Offset() < Size;
      return true;
    }
    if (!r.ReadInt(len) || len < 0) return false;
    const std::int64_t skip = Step(n, len);
    if (skip > Size - r.Offset() || !r.Skip(static_cast<std::int32_t>(skip))) return false;
  }
  return false;
}

TBodyKind ClassifyBody(const std::uint8_t *Body, std::int32_t Size) {
  const auto plain = [](std::int32_t, std::int32_t Len) { return std::int64_t{Len}; };
  bool tail = false;
  if (WalkTo(Body, Size, afield::BodyEnd, plain, &tail)) return tail ? TBodyKind::ContactWithTail : TBodyKind::Contact;
  // In a group's body the number -1 is followed by a count of member IDs.
  const auto members = [](std::int32_t N, std::int32_t Len) { return N == -1 ? std::int64_t{Len} * 4 : std::int64_t{Len}; };
  if (WalkTo(Body, Size, -10, members)) return TBodyKind::Group;
  if (WalkTo(Body, Size, -1, plain)) return TBodyKind::Control;
  return TBodyKind::None;
}

// An entry found by the scan, kept until every record has been seen: a
// later copy of the same entry (a record rewritten elsewhere) replaces it.
struct TFoundEntry {
  TLoadedEntry Entry;
  std::int32_t ChangeID = 0;
};

// Scans the plain bytes of a damaged file for intact records and fills the
// emptied book with them; answers the number of entries found.
int ScanStream(TAddressBook &Book, TMemoryStream &S, bool LoadDeleted) {
  const auto *p = reinterpret_cast<const std::uint8_t *>(S.Memory());
  const std::int64_t size = S.GetSize();
  int errors = 0;
  std::vector<TFoundEntry> found;
  std::map<std::pair<int, std::uint32_t>, std::size_t> byID;  // (kind, ID) -> index in found
  std::map<std::int64_t, std::pair<std::int64_t, std::int32_t>> values;  // offset -> (body offset, size)
  std::int64_t firstRecord = -1;
  std::int32_t controlChange = std::numeric_limits<std::int32_t>::min();
  std::uint32_t maxID = 0;
  std::int32_t maxChange = 0;
  bool warned = false;
  std::int64_t at = 0;
  while (at <= size - kRecordHeaderSize) {
    const std::uint8_t *h = p + at;
    const std::int32_t n = GetI32(h + 20), room = GetI32(h + 16);
    if (Get32(h) != kRecordSign || n < 4 || n > size - at - kRecordHeaderSize ||
        BodyCrc(h + kRecordHeaderSize, static_cast<std::size_t>(n)) != Get32(h + 24)) {
      ++at;
      continue;
    }
    // The room is stepped over when it lies inside the file.
    const std::int64_t next =
        at + kRecordHeaderSize + (room >= n && room <= size - at - kRecordHeaderSize ? room : n);
    if (firstRecord < 0) firstRecord = at;
    if (GetI32(h + 12) == kLargeValueMark) {
      values[at] = {at + kRecordHeaderSize, n};
      at = next;
      continue;
    }
    const TBodyKind kind = ClassifyBody(h + kRecordHeaderSize, n);
    if (kind == TBodyKind::None) {
      at = next;
      continue;
    }
    if (kind == TBodyKind::ContactWithTail && !warned) {
      warned = true;
      MessageBoxCaption(GetLngString(3184), MB_ICONWARNING | MB_OK, 0, GetLngString(239));
    }
    RAddrSector slot;
    slot.ID = Get32(h + 4);
    slot.ChangeID = GetI32(h + 12);
    slot.DataPtr = 0;
    slot.XType = static_cast<std::uint8_t>(kind == TBodyKind::Group     ? kBookEntryGroup
                                           : kind == TBodyKind::Control ? kBookEntryControl
                                                                        : kBookEntryContact);
    at = next;
    if (slot.ChangeID == -1 && !LoadDeleted) continue;
    if (slot.XType == kBookEntryControl) {
      // The newest copy of the settings record wins.
      if (slot.ChangeID < controlChange) continue;
      controlChange = slot.ChangeID;
    }
    // The slot's ID is taken from the record, so the reader's check holds.
    TRecordReader r{S, static_cast<std::int64_t>(h - p), errors, {}};
    try {
      TLoadedEntry e = ReadEntry(Book, r, slot);
      if (!e.Loaded) continue;
      if (slot.ChangeID == -1) {
        slot.ChangeID = ++TBookLoader::LastChangeRef(Book);
        if (e.Contact) e.Contact->fChangeID = slot.ChangeID;
        if (e.Group) e.Group->fChangeID = slot.ChangeID;
      }
      maxID = std::max(maxID, slot.ID == 0xFFFFFFFFu ? 0u : slot.ID);
      maxChange = std::max(maxChange, slot.ChangeID);
      if (!e.Contact && !e.Group) continue;
      const std::pair<int, std::uint32_t> key{slot.XType, slot.ID};
      auto it = byID.find(key);
      if (it == byID.end()) {
        byID.emplace(key, found.size());
        found.push_back({std::move(e), slot.ChangeID});
      } else if (found[it->second].ChangeID <= slot.ChangeID) {
        found[it->second] = {std::move(e), slot.ChangeID};
      }
    } catch (const std::exception &ex) {
      WriteExLog(kUnit, u"6", &ex);
    }
  }
  // Large values are named by their offset from the data area, which began
  // with the file's first record.
  static constexpr int kPosField[3] = {afield::PhotoPos, afield::CertPos, afield::VCardPos};
  int index = 0;
  for (TFoundEntry &f : found) {
    if (TAddressItem *c = f.Entry.Contact.get()) {
      for (int k = 0; k < 3; ++k) {
        const auto kind = static_cast<TAddressItem::TLargeKind>(k);
        const std::int64_t pos = c->LargeValuePos(kind);
        if (pos <= 0) continue;
        auto v = firstRecord >= 0 && pos <= size ? values.find(firstRecord + pos) : values.end();
        if (v == values.end()) {
          c->SetStrItem(kPosField[k], u"0");
          continue;
        }
        // The contact has no book yet: the value stays in memory with it.
        c->SetLargeValue(kind, std::string(reinterpret_cast<const char *>(p + v->second.first),
                                           static_cast<std::size_t>(v->second.second)));
      }
      TBookLoader::AddContact(Book, std::move(f.Entry.Contact), index++);
    } else if (f.Entry.Group) {
      TBookLoader::AddGroup(Book, std::move(f.Entry.Group), index++);
    }
  }
  // The damaged header's counters are not trusted: new entries and changes
  // go past everything the file holds.
  TBookLoader::SetCounters(Book, static_cast<std::int32_t>(std::min<std::uint32_t>(maxID, 0x7FFFFFFEu)) + 1,
                           std::max(maxChange, TBookLoader::LastChangeRef(Book)) + 1);
  return static_cast<int>(found.size()) + (controlChange != std::numeric_limits<std::int32_t>::min());
}

}  // namespace

namespace {

// What writing the whole book changes in the book's entries (slots, change
// IDs, the positions of large values) and its change counter, taken before
// the write so that a write that fails leaves the book naming its old file.
class TWholeSaveUndo {
public:
  explicit TWholeSaveUndo(TAddressBook &B) : fBook(B), fLastChange(B.LastChange()) {
    std::lock_guard lock(B.Lock());
    fControlIndex = B.Control().fIndex;
    for (TAddressGroup *g : TBookLoader::Groups(B)) fGroups.emplace_back(g, g->fIndex);
    fContacts.reserve(static_cast<std::size_t>(B.Count()));
    for (int i = 0; i < B.Count(); ++i) {
      TAddressItem *c = B.GetItem(i);
      fContacts.push_back({c, c->fIndex, c->fChangeID,
                           {c->LargeValuePos(TAddressItem::lvPhoto), c->LargeValuePos(TAddressItem::lvCert),
                            c->LargeValuePos(TAddressItem::lvVCard)}});
    }
  }
  void Restore() {
    std::lock_guard lock(fBook.Lock());
    static constexpr int kPosField[3] = {afield::PhotoPos, afield::CertPos, afield::VCardPos};
    fBook.Control().fIndex = fControlIndex;
    for (auto &[g, index] : fGroups) g->fIndex = index;
    for (const TContact &c : fContacts) {
      c.Item->fIndex = c.Index;
      c.Item->fChangeID = c.ChangeID;
      for (int k = 0; k < 3; ++k) c.Item->SetStrItem(kPosField[k], Utf8ToUtf16(std::to_string(c.Pos[k])));
    }
    TBookLoader::SetCounters(fBook, fBook.NextID(), fLastChange);
  }

private:
  struct TContact {
    TAddressItem *Item;
    int Index;
    std::int32_t ChangeID;
    std::int64_t Pos[3];
  };
  TAddressBook &fBook;
  std::int32_t fLastChange;
  int fControlIndex = -1;
  std::vector<std::pair<TAddressGroup *, int>> fGroups;
  std::vector<TContact> fContacts;
};

// What every load does first: the book emptied and read-only until its file says otherwise.
void PrepareLoad(TAddressBook &Book) {
  TBookLoader::NeedReloadRef(Book) = 0;
  Book.fReadOnly = true;
  Book.MenuModified = true;
  TBookLoader::ClearBook(Book);
}

// The damaged-header scan starts writable with counters that the scan sets.
int Rebuild(TAddressBook &Book, TMemoryStream &S, bool LoadDeleted) {
  Book.fReadOnly = false;
  TBookLoader::SetCounters(Book, 1, 0);
  return ScanStream(Book, S, LoadDeleted);
}

}  // namespace

int TBookFile::LoadFromBytes(TAddressBook &Book, const std::uint8_t *Data, std::size_t Size, bool LoadDeleted) {
  PrepareLoad(Book);
  std::lock_guard lock(Book.Lock());
  TMemoryStream s(std::string(reinterpret_cast<const char *>(Data), Size));
  bool headerOk = false;
  const int errors = LoadStream(Book, s, LoadDeleted, headerOk);
  TBookLoader::FinishLoad(Book);
  return errors;
}

int TBookFile::LoadFromCorruptedBytes(TAddressBook &Book, const std::uint8_t *Data, std::size_t Size,
                                      bool LoadDeleted) {
  PrepareLoad(Book);
  std::lock_guard lock(Book.Lock());
  TMemoryStream s(std::string(reinterpret_cast<const char *>(Data), Size));
  const int found = Rebuild(Book, s, LoadDeleted);
  TBookLoader::FinishLoad(Book);
  return found;
}

namespace {

// One read of the whole file, parsed in memory.
void ReadAll(TStream &S, TMemoryStream &All) {
  const std::int64_t size = S.GetSize();
  S.SetPosition(0);
  if (size > 0) {
    All.SetSize(size);
    S.ReadBuffer(All.Memory(), size);
    All.SetPosition(0);
  }
}

}  // namespace

TBookFileVersion TBookFile::OpenVersion() const {
  TBookFileVersion v;
  struct stat st {};
  if (fFd < 0 || ::fstat(fFd, &st) != 0) return v;
  v.Dev = st.st_dev;
  v.Ino = st.st_ino;
  v.Size = st.st_size;
  v.MTimeNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  v.CTimeNs = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return v;
}

bool TBookFile::ReadWholeFile(TAddressBook &Book, TMemoryStream &All, TBookFileVersion *Version) {
  if (!OpenBookFile(Book, false)) return false;
  try {
    if (Version) *Version = OpenVersion();
    ReadAll(*fStream, All);
  } catch (...) {
    ReleaseFile();
    throw;
  }
  ReleaseFile();
  return true;
}

bool TBookFile::ReadFileLocked(const std::u16string &FileName, TMemoryStream &All, TBookFileVersion *Version) {
  TAddressBook named;
  named.fFileName = FileName;
  TBookFile side;
  return side.ReadWholeFile(named, All, Version);
}

bool TBookFile::RewriteFileLocked(const std::u16string &FileName,
                                  const std::function<bool(const TMemoryStream &Old, TStream &New)> &Make,
                                  const std::function<void()> &BeforeRename, const TMemoryStream *Known,
                                  const TBookFileVersion *KnownVersion) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(NativePath(FileName), ec)) return false;
  TAddressBook named;
  named.fFileName = FileName;
  TBookFile side;
  if (!side.OpenBookFile(named, true)) return false;
  TMemoryStream old;
  try {
    // The bytes read before stand for the file only while it is the same
    // file, of the same length and change times, and begins with the same
    // header (every change of a book writes its header's change counter).
    const TMemoryStream *bytes = &old;
    std::uint8_t head[kHeaderSize];
    if (Known && KnownVersion && KnownVersion->Size >= 0 && side.OpenVersion() == *KnownVersion &&
        side.fStream->GetSize() == static_cast<std::int64_t>(Known->DataString().size()) &&
        Known->DataString().size() >= kHeaderSize && ReadAt(*side.fStream, 0, head, kHeaderSize) &&
        std::memcmp(head, Known->DataString().data(), kHeaderSize) == 0)
      bytes = Known;
    else
      ReadAll(*side.fStream, old);
    if (!side.ReplaceFileWith(named, [&](TStream &New) { return Make(*bytes, New); }, BeforeRename)) {
      side.ReleaseFile();
      return false;
    }
  } catch (...) {
    side.ReleaseFile();
    throw;
  }
  side.ReleaseFile();
  return true;
}

int TBookFile::LoadWith(TAddressBook &Book, const std::u16string &FileName,
                        const std::function<int(TMemoryStream &)> &Parse) {
  auto side = std::make_unique<TBookFile>();
  TBookFile &me = *side;
  Book.SetFileSide(std::move(side));
  PrepareLoad(Book);
  if (Book.fFileName.empty()) Book.fFileName = FileName;
  // Files that whole-book writes killed before their rename left beside the book go.
  if (!Book.fFileName.empty()) RemoveStaleTemporaries(NativePath(Book.fFileName));
  std::lock_guard lock(Book.Lock());
  TMemoryStream all;
  int result = 0;
  try {
    if (me.ReadWholeFile(Book, all)) result = Parse(all);
  } catch (...) {
    TBookLoader::FinishLoad(Book);
    throw;
  }
  TBookLoader::FinishLoad(Book);
  return result;
}

int TBookFile::LoadFromFile(TAddressBook &Book, const std::u16string &FileName, bool LoadDeleted) {
  return LoadWith(Book, FileName, [&](TMemoryStream &All) {
    bool headerOk = false;
    const int errors = LoadStream(Book, All, LoadDeleted, headerOk);
    if (!headerOk && All.GetSize() > 0) {
      // A damaged header hides the records behind it: the book shows what
      // a scan of the file finds, read-only, so that nothing is written
      // over the file and its contacts can be saved elsewhere.
      ReportDamagedFile(kUnit, Book.fFileName, u"the header of the address book cannot be read");
      TBookLoader::ClearBook(Book);
      Rebuild(Book, All, LoadDeleted);
      Book.fReadOnly = true;
    }
    return errors;
  });
}

int TBookFile::LoadFromCorruptedFile(TAddressBook &Book, const std::u16string &FileName, bool LoadDeleted) {
  return LoadWith(Book, FileName, [&](TMemoryStream &All) { return Rebuild(Book, All, LoadDeleted); });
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
  std::int32_t lastChange = Book.LastChange();
  for (int i = 0; i < Book.Count(); ++i) {
    TAddressItem *c = Book.GetItem(i);
    if (CarryValues) {
      // Each large value goes just before its contact's record; the record
      // then names the value's new position.
      static constexpr int kPosField[3] = {-91, -92, -94};
      bool moved = false;
      for (int k = 0; k < 3; ++k) {
        const auto kind = static_cast<TAddressItem::TLargeKind>(k);
        moved |= c->LargeValuePos(kind) > 0;
        std::optional<std::string> v = c->HasLargeValue(kind) ? c->LargeValue(kind) : std::nullopt;
        if (!v) {
          c->SetStrItem(kPosField[k], u"0");
          continue;
        }
        moved = true;
        const std::string rec = LargeValueRecord(*v);
        c->SetStrItem(kPosField[k], Utf8ToUtf16(std::to_string(at)));
        Stream.WriteBuffer(rec.data(), static_cast<std::int64_t>(rec.size()));
        at += static_cast<std::int64_t>(rec.size());
      }
      // Another program that has the book open knows the contact's values
      // at their old positions: a new change ID makes it read the record
      // again at its next change instead of writing the old positions back.
      if (moved) c->fChangeID = ++lastChange;
    }
    put(*c);
  }
  h.LastChange = lastChange;
  EncodeHeader(h, reinterpret_cast<std::uint8_t *>(head.data()));
  TBookLoader::SetCounters(Book, Book.NextID(), lastChange);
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
  // What other programs wrote into the book's file since this one read it
  // is taken over first. Over the book's own file that happens under the
  // file's writer lock, which is held until the new file has taken its name;
  // a save elsewhere reads the book's file under the readers' lock.
  if (!fresh && !Book.fReadOnly && !Book.fFileName.empty() && std::filesystem::exists(NativePath(Book.fFileName), ec)) {
    const bool over = Book.fFileName == FileName;
    if (side->OpenBookFile(Book, over)) side->ReadBookHeader(Book, abuLock);
    else if (over) throw Exception(u"Cannot write file \"" + FileName + u"\"");
  }
  TWholeSaveUndo undo(Book);
  const std::u16string oldName = Book.fFileName;
  const bool ownSide = !fresh;
  TMemoryStream plain;
  try {
    // The values are read from the current file while the new one is made.
    SaveToStream(Book, plain, true);
    // A file found damaged is kept aside, never written over.
    if (!KeepAsideIfReportedDamaged(kUnit, FileName)) throw Exception(u"Cannot write file \"" + FileName + u"\"");
    if (fresh) Book.SetFileSide(std::move(fresh));
    Book.fFileName = FileName;
    side->ReplaceFile(Book, plain);
  } catch (...) {
    // The book goes on with its old file as it was.
    side->ReleaseFile();
    undo.Restore();
    if (ownSide) Book.fFileName = oldName;
    throw;
  }
  side->ReleaseFile();
  // The large values are in the file now: memory holds none of them.
  for (int i = 0; i < Book.Count(); ++i)
    for (int k = 0; k < 3; ++k) Book.GetItem(i)->ReleaseLargeValue(static_cast<TAddressItem::TLargeKind>(k));
}

// ---- the open file

void TBookFile::ReleaseFile() {
  std::unique_ptr<TStream> s = std::move(fStream);
  fFd = -1;
  fWriting = false;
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
    fWriting = Write;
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
    // A change inside another one (a value and the record that points at
    // it, a group written while a contact is deleted) goes on in the lock
    // session already open: letting the lock go in between would let another
    // program rewrite the file between the two writes.
    if (fStream && fWriting && Book.FileScopeDepth > 0) return true;
    if (!OpenBookFile(Book, true)) return false;
    if (ReadBookHeader(Book, Options)) return true;
    if (fStream->GetSize() > 0) {
      // A file whose header cannot be read is kept aside, never written over.
      ReportDamagedFile(kUnit, Book.fFileName, u"the header of the address book cannot be read");
      // Its records are read first: contacts other programs added since the
      // book last looked go into the new file with the book's own.
      try {
        SalvageNewContacts(Book);
      } catch (const std::exception &e) {
        WriteExLog(kUnit, u"SalvageNewContacts", &e);
      }
      try {
        KeepDamagedFileAside(kUnit, Book.fFileName);
      } catch (const std::exception &e) {
        WriteExLog(kUnit, u"KeepDamagedFileAside", &e);
        ReleaseFile();
        return false;
      }
    }
    WriteWholeBook(Book);
    return ReadBookHeader(Book, Options);
  }
  if (!OpenBookFile(Book, false)) return false;
  ReadBookHeader(Book, Options);
  return true;
}

namespace {

// The stream a new book file is written through: small writes in a row are
// gathered into pieces of kPiece bytes, and each full piece goes to the
// cipher stream below (which enciphers it on several threads) on a thread of
// its own while the next one is gathered; then the disk is asked to start
// writing the file (Fd) out. A large write goes below at once.
class TBookFileWriter : public TStream {
public:
  static constexpr std::int64_t kPiece = 8 << 20;

  TBookFileWriter(TStream &Below, int Fd) : fBelow(Below), fFd(Fd) {
    fBuf.reserve(static_cast<std::size_t>(kPiece));
    fSpare.reserve(static_cast<std::size_t>(kPiece));
  }
  // A piece still being written is waited for; its failure is lost here, so
  // callers end with Drain.
  ~TBookFileWriter() override {
    if (fPending.valid()) fPending.wait();
  }

  std::int64_t Read(void *, std::int64_t) override { return 0; }
  std::int64_t Write(const void *Buffer, std::int64_t Count) override {
    if (Count <= 0) return 0;
    if (fPos != fBufAt + static_cast<std::int64_t>(fBuf.size())) {
      Drain();
      fBufAt = fPos;
    }
    const auto *p = static_cast<const char *>(Buffer);
    std::int64_t left = Count;
    while (left > 0) {
      if (fBuf.empty() && left >= kPiece) {
        Settle();
        Pass(p, left, fBufAt);
        fBufAt += left;
        break;
      }
      const std::int64_t n = std::min<std::int64_t>(left, kPiece - static_cast<std::int64_t>(fBuf.size()));
      fBuf.append(p, static_cast<std::size_t>(n));
      p += n;
      left -= n;
      if (static_cast<std::int64_t>(fBuf.size()) == kPiece) HandOff();
    }
    fPos += Count;
    return Count;
  }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    const std::int64_t to = (Origin == soBeginning ? 0 : Origin == soCurrent ? fPos : GetSize()) + Offset;
    if (to < 0) return -1;
    fPos = to;
    return fPos;
  }
  std::int64_t GetSize() override {
    Settle();
    return std::max(fBelow.GetSize(), fBufAt + static_cast<std::int64_t>(fBuf.size()));
  }
  void SetSize(std::int64_t NewSize) override {
    Drain();
    fBelow.SetSize(NewSize);
  }
  // Writes everything gathered to the stream below; raises what a write raised.
  void Drain() {
    Settle();
    if (fBuf.empty()) return;
    Pass(fBuf.data(), static_cast<std::int64_t>(fBuf.size()), fBufAt);
    fBufAt += static_cast<std::int64_t>(fBuf.size());
    fBuf.clear();
  }

private:
  void Pass(const char *P, std::int64_t N, std::int64_t At) {
    fBelow.SetPosition(At);
    fBelow.WriteBuffer(P, N);
  }
  // Waits for the piece being written.
  void Settle() {
    if (fPending.valid()) fPending.get();
  }
  void HandOff() {
    Settle();
    std::swap(fBuf, fSpare);
    fBuf.clear();
    const std::int64_t at = fBufAt;
    fBufAt += static_cast<std::int64_t>(fSpare.size());
    fPending = std::async(std::launch::async, [this, at] {
      Pass(fSpare.data(), static_cast<std::int64_t>(fSpare.size()), at);
      // Starts the disk writes of what the file holds so far, so that the
      // closing fsync (which alone makes them sure) finds little left.
      if (fFd >= 0) ::sync_file_range(fFd, 0, 0, SYNC_FILE_RANGE_WRITE);
    });
  }

  TStream &fBelow;
  const int fFd;
  std::string fBuf, fSpare;  // gathering; being written
  std::future<void> fPending;
  std::int64_t fBufAt = 0;  // where fBuf goes in the stream below
  std::int64_t fPos = 0;
};

}  // namespace

void TBookFile::ReplaceFile(TAddressBook &Book, TMemoryStream &Plain, const std::function<void()> &BeforeRename) {
  ReplaceFileWith(
      Book,
      [&](TStream &S) {
        S.WriteBuffer(Plain.Memory(), Plain.GetSize());
        return true;
      },
      BeforeRename);
}

bool TBookFile::ReplaceFileWith(TAddressBook &Book, const std::function<bool(TStream &)> &Write,
                                const std::function<void()> &BeforeRename) {
  // The old file stays open, and locked when it was, until the new one has
  // taken its name: no other program writes a change into it that the
  // rename would lose.
  const std::string path = NativePath(Book.fFileName);
  // What writes killed before their rename left behind goes first.
  RemoveStaleTemporaries(path);
  std::string tmp;
  const auto fail = [&](bool Unlink) {
    const auto err = static_cast<std::uint32_t>(errno);
    if (Unlink) ::unlink(tmp.c_str());
    ReleaseFile();
    throw EDosStreamError(u"Cannot write file \"" + Book.fFileName + u"\"", -3, Book.fFileName, err);
  };
  std::unique_ptr<TDosStream> dos;
  for (int attempt = 0; !dos; ++attempt) {
    tmp = path + ".~XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) fail(false);
    ::close(fd);
    // The new file is locked before it takes the book's name, so that no
    // other program writes into it before this one is done, and so that no
    // other program takes it for one left by a killed write. One that did so
    // before the lock was taken has removed it, even before it could be
    // opened here: then another one is made.
    dos = TDosStream::CreateW(Utf8ToUtf16(tmp), foRead | foWrite, emAfterCreation);
    if (!dos || dos->Status() != 0) {
      const int err = errno;
      struct stat gone {};
      dos.reset();
      if (::stat(tmp.c_str(), &gone) != 0 && errno == ENOENT && attempt < 10) continue;
      errno = err;
      fail(true);
    }
    ::flock(dos->Handle(), LOCK_EX);
    struct stat held {}, named {};
    if (::fstat(dos->Handle(), &held) != 0 || ::stat(tmp.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
      dos.reset();
      if (attempt >= 10) fail(false);
    }
  }
  const int dfd = dos->Handle();
  std::unique_ptr<TStream> s = WrapStoreStream(std::move(dos));
  auto *cipher = dynamic_cast<TCipherStream *>(s.get());
  if (cipher) cipher->SetBulkWrites(true);
  bool done = false;
  try {
    bool made;
    {
      TBookFileWriter writer(*s, dfd);
      made = Write(writer);
      if (made) writer.Drain();
    }  // a piece still being written is waited for
    if (!made) {
      s.reset();
      ::unlink(tmp.c_str());
      return false;
    }
    if (cipher) {
      cipher->Flush();
      cipher->SetBulkWrites(false);  // the book's own changes later are small
    }
    done = ::fsync(dfd) == 0;
    if (done && BeforeRename) BeforeRename();
    done = done && ::rename(tmp.c_str(), path.c_str()) == 0;
  } catch (...) {
    ::unlink(tmp.c_str());
    ReleaseFile();
    throw;
  }
  if (!done) fail(true);
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  const int dirfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
  ReleaseFile();
  fStream = std::move(s);
  fFd = dfd;
  fWriting = true;
  return true;
}

void TBookFile::WriteWholeBook(TAddressBook &Book) {
  TWholeSaveUndo undo(Book);
  try {
    TMemoryStream plain;
    SaveToStream(Book, plain, true);
    ReplaceFile(Book, plain);
  } catch (...) {
    undo.Restore();
    throw;
  }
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
  // The new file is made from the file as it is now: what another program
  // wrote since this session read the header is taken over first.
  if (!TakeOverFileChanges(Book)) return false;
  if (fHeader.Count < fHeader.Capacity) return true;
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

bool TBookFile::TakeOverFileChanges(TAddressBook &Book) {
  std::uint8_t h[24];
  if (!fStream || !ReadAt(*fStream, 0, h, sizeof h) || Get32(h) != kBookSign) return false;
  RAddrHeader hd;
  hd.Size = GetI32(h + 4);
  hd.NextID = GetI32(h + 8);
  hd.LastChange = GetI32(h + 12);
  hd.Count = GetI32(h + 16);
  hd.Capacity = GetI32(h + 20);
  if (hd.LastChange == fHeader.LastChange && hd.Count == fHeader.Count && hd.Capacity == fHeader.Capacity &&
      hd.Size == fHeader.Size)
    return true;
  const std::int64_t size = fStream->GetSize();
  if (hd.Size < 24 || hd.Size > size || hd.Count < 0 || hd.Capacity < hd.Count || hd.Capacity > size / kSlotSize)
    return false;
  // The book's own counters may already be past the file's (an entry being
  // added): they stay where they are, or move up to the file's.
  const std::int32_t nextID = std::max(Book.NextID(), hd.NextID), lastChange = std::max(Book.LastChange(), hd.LastChange);
  fHeader = hd;
  fDataOffset = hd.Size + std::int64_t{kSlotSize} * hd.Capacity;
  MergeFileChanges(Book, false);
  TBookLoader::SetCounters(Book, nextID, lastChange);
  return true;
}

void TBookFile::SalvageNewContacts(TAddressBook &Book) {
  TMemoryStream all;
  ReadAll(*fStream, all);
  TAddressBook found;
  {
    std::lock_guard lock(found.Lock());
    Rebuild(found, all, false);
  }
  std::lock_guard lock(Book.Lock());
  // Identifiers below the book's next one are contacts the book knows, or
  // knew and deleted: only those past it are new.
  const std::int32_t known = Book.NextID();
  std::vector<TAddressItem *> taken;
  for (int i = 0; i < found.Count(); ++i)
    if (TAddressItem *c = found.GetItem(i);
        static_cast<std::int64_t>(c->fBookID) >= known && !Book.FindItemByID(c->fBookID))
      taken.push_back(c);
  for (TAddressItem *c : taken) {
    std::unique_ptr<TAddressItem> item = TBookLoader::TakeContact(found, c);
    TAddressItem *added = item.get();
    TBookLoader::AddContact(Book, std::move(item), -1);
    Book.RegisterItem(added);
  }
  TBookLoader::SetCounters(Book, std::max(Book.NextID(), found.NextID()),
                           std::max(Book.LastChange(), found.LastChange()));
  if (!taken.empty()) Book.ReindexNeeded = true;
}

// ---- changes

bool TBookFile::AppendEntry(TAddressBook &Book, TBookEntry &Entry) {
  if (!fStream || !EnsureSectorCapacity(Book)) return false;
  const RAddrHeader before = fHeader;
  try {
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
    ++fHeader.Count;
    fHeader.NextID = Book.NextID();
    fHeader.LastChange = Book.LastChange();
    // The header that counts the new slot is written last: until it is, the
    // file holds the book as it was.
    WriteHeaderStart();
    Entry.fIndex = index;
  } catch (const std::exception &e) {
    WriteExLog(kUnit, u"AppendEntry", &e);
    fHeader = before;
    return false;
  }
  return true;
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
        // A slot of all bits set lets a record of any ID through: only the
        // record of the slot's own ID, not yet in the book, joins it.
        if (e.Contact && e.Contact->fBookID == s.ID) {
          TAddressItem *added = e.Contact.get();
          TBookLoader::AddContact(Book, std::move(e.Contact), i);
          Book.RegisterItem(added);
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
