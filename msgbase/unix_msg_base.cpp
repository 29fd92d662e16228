#include "msgbase/unix_msg_base.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>

#include "config/store_files.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/string_container.h"
#include "foundation/text_utils.h"
#include "model/envelope_recipients.h"
#include "model/folder.h"
#include "model/folder_dirs.h"
#include "model/message_record.h"
#include "model/parsed_messages.h"
#include "msgbase/base_names.h"
#include "msgformat/address_lists.h"
#include "msgformat/message_parser.h"
#include "msgformat/rfc_message.h"
#include "platform/utf.h"

namespace {

// The open stores of this process, one per base file, with the number of
// sessions that hold each. A store is closed under the registry lock when
// its last holder lets go, so the next opener never meets its lock.
struct TOpenStore {
  std::shared_ptr<TMsgBaseStore> Store;
  int Users = 0;
  // Held while the store is made (its index read), outside the registry
  // lock: a second opener of the same base waits for that store, while the
  // bases of other folders open meanwhile.
  std::shared_ptr<std::mutex> Making;
};
std::mutex &RegistryLock() {
  static std::mutex m;
  return m;
}
std::map<std::u16string, TOpenStore> &Registry() {
  static std::map<std::u16string, TOpenStore> r;
  return r;
}
// How many stores of each base this process has made (kept while the
// process runs, under the registry lock): a count read from the files is
// set only when none was made since, so that it never overwrites the
// counts a session set after a change.
std::map<std::u16string, std::uint64_t> &StoresMade() {
  static std::map<std::u16string, std::uint64_t> m;
  return m;
}

void ReleaseStore(const std::u16string &Name);

std::shared_ptr<TMsgBaseStore> AcquireStore(const std::u16string &Name) {
  std::shared_ptr<std::mutex> making;
  {
    std::lock_guard<std::mutex> g(RegistryLock());
    TOpenStore &o = Registry()[Name];
    ++o.Users;
    if (o.Store) return o.Store;
    if (!o.Making) o.Making = std::make_shared<std::mutex>();
    making = o.Making;
  }
  std::lock_guard<std::mutex> m(*making);
  {
    // The opener before this one made it meanwhile. The entry stays while
    // this opener is counted among its users.
    std::lock_guard<std::mutex> g(RegistryLock());
    if (const auto &store = Registry()[Name].Store) return store;
  }
  std::shared_ptr<TMsgBaseStore> store;
  try {
    store = std::make_shared<TMsgBaseStore>(Name, MakeRecordFormFromPayload);
  } catch (...) {
    ReleaseStore(Name);
    throw;
  }
  std::lock_guard<std::mutex> g(RegistryLock());
  Registry()[Name].Store = store;
  ++StoresMade()[Name];
  return store;
}

void StoreOfBaseClosing(const std::u16string &Name, TMsgBaseStore &Store);

void ReleaseStore(const std::u16string &Name) {
  std::lock_guard<std::mutex> g(RegistryLock());
  auto it = Registry().find(Name);
  if (it == Registry().end()) return;
  if (--it->second.Users > 0) return;
  if (it->second.Store) StoreOfBaseClosing(Name, *it->second.Store);
  Registry().erase(it);
}

// The store of Name when one is open, counted among its users (ReleaseStore
// after); null when none is: it is not opened for this.
std::shared_ptr<TMsgBaseStore> AcquireOpenStore(const std::u16string &Name) {
  std::lock_guard<std::mutex> g(RegistryLock());
  auto it = Registry().find(Name);
  if (it == Registry().end() || !it->second.Store) return nullptr;
  ++it->second.Users;
  return it->second.Store;
}

// Read (a look at the base's files) while no store of the base is open in
// this process: counted among the base's users and holding its making lock,
// so that an opener on another thread waits for the look rather than meets
// its file lock. Unsure when a store is open (the caller reads through it).
// Made receives how many stores of the base were made before the look.
TFilesRead FromFilesWhileClosed(const std::u16string &Name, const std::function<TFilesRead()> &Read,
                                std::uint64_t *Made = nullptr) {
  std::shared_ptr<std::mutex> making;
  {
    std::lock_guard<std::mutex> g(RegistryLock());
    auto it = Registry().find(Name);
    if (it != Registry().end() && it->second.Store) return TFilesRead::Unsure;
    TOpenStore &o = Registry()[Name];
    ++o.Users;
    if (!o.Making) o.Making = std::make_shared<std::mutex>();
    making = o.Making;
  }
  TFilesRead r = TFilesRead::Unsure;
  try {
    std::lock_guard<std::mutex> m(*making);
    bool open = false;
    {
      std::lock_guard<std::mutex> g(RegistryLock());
      open = Registry()[Name].Store != nullptr;
      if (Made) *Made = StoresMade()[Name];
    }
    if (!open) r = Read();
  } catch (...) {
    ReleaseStore(Name);
    throw;
  }
  ReleaseStore(Name);
  return r;
}

// The stored texts of the messages of one base, read back by base UID for
// the records that left their texts in the base, from any thread:
// - while a store of the base is open, from it (it keeps or reads the form);
// - while none is, from the index file, at the place the entry had when the
//   last store closed (kept then for as long as such records are left);
// - failing both, through a store opened for the read (the registry closes
//   it again), which costs a read of the whole index.
// A store is taken from the registry as a session takes it, so that it is
// never read while it goes.
class TBaseTexts final : public TLazyTextSource {
public:
  explicit TBaseTexts(std::u16string Name) : fName(std::move(Name)) {}

  bool ReadTexts(std::uint32_t Key, std::string &Form) override {
    if (std::shared_ptr<TMsgBaseStore> open = AcquireOpenStore(fName)) return ReadThrough(std::move(open), Key, Form);
    if (const std::int64_t at = PlaceOf(Key); at > 0) {
      const auto read = [&] {
        try {
          const std::unique_ptr<TNewIndexFile> index = TNewIndexFile::OpenForReading(GetNewIndexFileNameOf(fName));
          TIndexEntry e;
          e.Rec.BaseUID = Key;
          e.SetEntryOffset(at);
          return index->ReadForm(e, Form) ? TFilesRead::Read : TFilesRead::Unsure;
        } catch (const std::exception &) {
          // The open below says what is wrong.
          return TFilesRead::Unsure;
        }
      };
      if (FromFilesWhileClosed(fName, read) == TFilesRead::Read) return true;
    }
    return ReadThrough(AcquireStore(fName), Key, Form);
  }

  // Keeps where the store's entries lie as it closes (under the registry
  // lock), while records are left to read from them.
  void StoreClosing(TMsgBaseStore &Store) {
    if (UseCount() <= 1) {
      std::lock_guard<std::mutex> g(fPlacesLock);
      fPlaces.clear();
      fPlaces.shrink_to_fit();
      return;
    }
    std::vector<std::pair<std::uint32_t, std::int64_t>> places;
    const TMsgBaseSnapshot entries = Store.Snapshot();
    places.reserve(entries->size());
    for (const TIndexEntry &e : *entries)
      if (e.EntryOffset() > 0) places.emplace_back(e.Rec.BaseUID, e.EntryOffset());
    std::sort(places.begin(), places.end());
    std::lock_guard<std::mutex> g(fPlacesLock);
    fPlaces.swap(places);
  }

private:
  // Reads through a store taken from the registry, and gives it back: the
  // registry closes it (under its lock) when this was its last user.
  bool ReadThrough(std::shared_ptr<TMsgBaseStore> Store, std::uint32_t Key, std::string &Form) {
    bool read = false;
    try {
      read = Store->ReadForm(Key, Form);
    } catch (...) {
      Store.reset();
      ReleaseStore(fName);
      throw;
    }
    Store.reset();
    ReleaseStore(fName);
    return read;
  }
  std::int64_t PlaceOf(std::uint32_t Key) {
    std::lock_guard<std::mutex> g(fPlacesLock);
    const auto it = std::lower_bound(fPlaces.begin(), fPlaces.end(), std::pair<std::uint32_t, std::int64_t>(Key, 0));
    return it != fPlaces.end() && it->first == Key ? it->second : 0;
  }

  const std::u16string fName;
  std::mutex fPlacesLock;  // taken after the registry lock, never before it
  std::vector<std::pair<std::uint32_t, std::int64_t>> fPlaces;
};

// One source for each base, kept while the process runs (a name and, while
// a closed base has records left to read, the places of its entries). The
// table holds the maker's use of each: a source goes with the table or
// after it, with the last record that reads from it.
struct TTextSources {
  std::mutex Lock;
  std::map<std::u16string, TBaseTexts *> Of;
  ~TTextSources() {
    for (auto &[name, source] : Of) source->DecUse();
  }
};
TTextSources &TextSources() {
  static TTextSources s;
  return s;
}

TLazyTextSource &TextsOfBase(const std::u16string &Name) {
  TTextSources &sources = TextSources();
  std::lock_guard<std::mutex> g(sources.Lock);
  TBaseTexts *&source = sources.Of[Name];
  if (!source) source = new TBaseTexts(Name);
  return *source;
}

// Under the registry lock, as the store of Name closes.
void StoreOfBaseClosing(const std::u16string &Name, TMsgBaseStore &Store) {
  TTextSources &sources = TextSources();
  TBaseTexts *source = nullptr;
  {
    std::lock_guard<std::mutex> g(sources.Lock);
    const auto it = sources.Of.find(Name);
    if (it == sources.Of.end()) return;
    source = it->second;
    // The store's places are taken under the table's lock too: the table
    // never lets the source go meanwhile.
    source->StoreClosing(Store);
  }
}

}  // namespace

TMailMessage *TUnixMsgBase::ThinCopyOfStored(const TMailMessage &R) const {
  return R.ThinCopy(TextsOfBase(FFileName));
}

void TStoredCounts::Add(std::uint32_t Flags) {
  ++Total;
  if (Flags & mmflag::Deleted) {
    ++Deleted;
    return;
  }
  if (Flags & mmflag::Parked) ++Parked;
  if (!(Flags & mmflag::Read)) ++Unread;
}

bool WithBaseFilesLocked(const std::u16string &BaseName, const std::function<bool()> &Fn) {
  // The registry lock keeps every session of this process from opening the
  // base meanwhile; the flock on the base file keeps other processes out.
  std::lock_guard<std::mutex> g(RegistryLock());
  auto it = Registry().find(BaseName);
  if (it != Registry().end() && it->second.Users > 0) return false;
  int fd = -1;
  if (IsExistingFile(BaseName)) {
    fd = open(Utf16ToUtf8(BaseName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return false;
    }
  }
  bool ok = false;
  try {
    ok = Fn();
  } catch (...) {
    if (fd >= 0) close(fd);
    throw;
  }
  if (fd >= 0) close(fd);
  return ok;
}

void FinalizeMBase() {
  // Sessions still open keep their stores until they end; the next open
  // makes a new one.
  std::lock_guard<std::mutex> g(RegistryLock());
  Registry().clear();
}

static TStartupRegistration sFinalizeMBase(FinalizeMBase, slmShutdown, 19920, u"FinalizeMBase");

namespace {

// The header section of a message: up to (without) the first empty line.
std::string_view HeaderSection(std::string_view P) {
  std::size_t pos = 0;
  while (pos < P.size()) {
    std::size_t eol = P.find('\n', pos);
    const std::size_t end = eol == std::string_view::npos ? P.size() : eol;
    std::string_view line = P.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return P.substr(0, pos);
    if (eol == std::string_view::npos) break;
    pos = eol + 1;
  }
  return P;
}

// The unfolded values of every top-level field Name, in order.
std::vector<std::string> HeaderValues(std::string_view Header, std::string_view Name);

// The unfolded value of the first top-level field Name ("" when none).
std::string HeaderValue(std::string_view Header, std::string_view Name, bool *Found = nullptr) {
  std::size_t pos = 0;
  if (Found) *Found = false;
  while (pos < Header.size()) {
    std::size_t eol = Header.find('\n', pos);
    const std::size_t end = eol == std::string_view::npos ? Header.size() : eol;
    std::string_view line = Header.substr(pos, end - pos);
    pos = eol == std::string_view::npos ? Header.size() : eol + 1;
    if (line.size() > Name.size() && line[Name.size()] == ':' && StartsTextA(line, Name)) {
      std::string v(line.substr(Name.size() + 1));
      while (pos < Header.size() && (Header[pos] == ' ' || Header[pos] == '\t')) {
        std::size_t e2 = Header.find('\n', pos);
        const std::size_t end2 = e2 == std::string_view::npos ? Header.size() : e2;
        v += ' ';
        v += Header.substr(pos, end2 - pos);
        pos = e2 == std::string_view::npos ? Header.size() : e2 + 1;
      }
      if (Found) *Found = true;
      return UnfoldHeaderValue(v);
    }
  }
  return {};
}

std::vector<std::string> HeaderValues(std::string_view Header, std::string_view Name) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < Header.size()) {
    // The next line that starts the field; HeaderValue reads it from there.
    std::size_t eol = Header.find('\n', pos);
    const std::size_t next = eol == std::string_view::npos ? Header.size() : eol + 1;
    std::string_view line = Header.substr(pos, next - pos);
    if (line.size() > Name.size() && line[Name.size()] == ':' && StartsTextA(line, Name))
      out.push_back(HeaderValue(Header.substr(pos), Name));
    pos = next;
  }
  return out;
}

// The message without its top-level Bcc field (and its continuation lines).
std::string WithoutBcc(std::string_view P) {
  const std::string_view hdr = HeaderSection(P);
  std::string out;
  out.reserve(P.size());
  std::size_t pos = 0;
  bool skipping = false;
  while (pos < hdr.size()) {
    std::size_t eol = hdr.find('\n', pos);
    const std::size_t end = eol == std::string_view::npos ? hdr.size() : eol + 1;
    std::string_view line = hdr.substr(pos, end - pos);
    const bool cont = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (!cont) skipping = StartsTextA(line, "bcc:");
    if (!skipping) out += line;
    pos = end;
  }
  out += P.substr(hdr.size());
  return out;
}

}  // namespace

std::function<std::u16string(TMailFolder *)> &MsgBaseFileNameOfFolder() {
  static std::function<std::u16string(TMailFolder *)> f = [](TMailFolder *F) -> std::u16string {
    if (!F || F->IsVirtual()) return {};
    const std::u16string own = F->TDataContainer::GetWStr(fldv::BaseFile);
    if (F->IsIMAP()) {
      // IMAP folders keep their bases in the account's "IMAP" directory.
      if (own.empty()) return {};
      return AppendPathW(AppendPathW(HomeDirOf(F), u"IMAP"), own);
    }
    return F->BaseName();
  };
  return f;
}

void MakeRecordFromPayload(std::string_view Payload, TMailMessage *R) {
  TMemoryStream ms{std::string(Payload)};
  ms.Seek(0, soBeginning);
  std::unique_ptr<TRFCMessage> m = ParseRFCMessageFromStream(&ms);
  if (!m) return;
  AssignFromRFCMessage(m.get(), R);
  // The base keeps the date in whole seconds and no zone of it: a record
  // made on arrival carries what one read from the base does (shown and
  // sorted alike), and no block for the zone.
  R->SetDateEx(TDateTimeEx());
  R->_DateUTC = UnixToDateTimeUTC(DateTimeUTCToUnix(R->_DateUTC));
  R->SetAttach(m->HasAttachments());
  R->SetHasPKCS7Sig(m->IsSigned());
  R->SetHasPKCS7Enc(m->IsEncrypted());
}

void MakeRecordFormFromPayload(std::string_view Payload, TUNewBaseIdxRecord &Rec, std::string &Form) {
  TMailMessagePtr r(new TMailMessage());
  try {
    MakeRecordFromPayload(Payload, r.get());
  } catch (const std::exception &) {
    // Not a failure of the base: the bytes are stored as they are and stay
    // readable, only the record stays empty (the list shows the message
    // without subject or sender).
  }
  // The chain header's flags are the ones the message had when stored.
  r->SetBaseFlags(Rec.Flags);
  const TUNewBaseIdxRecord keep = Rec;
  RecordToFields(r.get(), Rec, Form);
  Rec.Flags = keep.Flags;
}

TUnixMsgBase::TUnixMsgBase(TMailFolder *Folder)
    : TUnixMsgBase(MsgBaseFileNameOfFolder()(Folder), Folder) {}

TUnixMsgBase::TUnixMsgBase(const std::u16string &BaseFileName, TMailFolder *Folder)
    : FFileName(BaseFileName), Plain(IsPlainBaseFileName(BaseFileName)), fFolder(Folder) {}

TUnixMsgBase::~TUnixMsgBase() {
  if (fStore) Close();
}

bool TUnixMsgBase::Open() {
  if (fStore) return true;
  if (FFileName.empty()) return false;
  try {
    fStore = AcquireStore(FFileName);
    fIndex = std::make_unique<TUNewBaseIndex>(fStore, fFolder);
    return true;
  } catch (const std::exception &e) {
    // The session's begin answers false; the reason (locked by another
    // process, not a base file, the disk) goes to the log.
    WriteExLog(u"MBase", u"Open " + FFileName, &e);
    if (fStore) {
      fStore.reset();
      ReleaseStore(FFileName);
    }
    fIndex.reset();
    return false;
  }
}

void TUnixMsgBase::Close() {
  if (fWriters > 0 && fStore) {
    // A write session left open ends here, so that the shared store does
    // not keep holding changes back for it.
    fWriters = 0;
    try {
      fStore->EndSession();
    } catch (const std::exception &e) {
      WriteExLog(u"MBase", u"Close " + FFileName, &e);
    }
  }
  fIndex.reset();
  fStore.reset();
  ReleaseStore(FFileName);
}

int TUnixMsgBase::RepairCount() const { return fStore ? fStore->RepairCount() : 0; }

bool TUnixMsgBase::BeginRead() {
  // A new folder has a directory name but no directory until its first
  // write: it holds nothing yet, which is no error worth a log line.
  if (!fStore && !FFileName.empty()) {
    const std::size_t slash = FFileName.find_last_of(u"/\\");
    std::error_code ec;
    if (slash != std::u16string::npos && slash > 0 &&
        !std::filesystem::exists(Utf16ToUtf8(FFileName.substr(0, slash)), ec))
      return false;
  }
  if (!Open()) return false;
  ++fReaders;
  Refresh();
  return true;
}

void TUnixMsgBase::EndRead() {
  if (fReaders > 0) --fReaders;
  if (fReaders == 0 && fWriters == 0 && fStore) Close();
}

void TUnixMsgBase::EndReadEx() {
  UpdateFolderCounters();
  EndRead();
}

bool TUnixMsgBase::BeginWrite() {
  // A new folder has a directory name but no directory yet (the encrypted
  // store makes none when the folder is made): its first write makes it.
  if (!fStore && !FFileName.empty()) {
    const std::size_t slash = FFileName.find_last_of(u"/\\");
    if (slash != std::u16string::npos && slash > 0) ForceDirectoriesLogged(FFileName.substr(0, slash));
  }
  if (!Open()) return false;
  if (fWriters++ == 0 && fStore) {
    fStore->BeginSession();
    fSessionEntries = fStore->Snapshot();
  }
  Refresh();
  return true;
}

void TUnixMsgBase::EndWrite() {
  if (fWriters > 0) --fWriters;
  if (fWriters == 0 && fStore) {
    try {
      fStore->EndSession();
    } catch (const std::exception &e) {
      // The stored messages are in the base file; what did not reach the
      // index is made again from it on the next open. A later Commit or
      // store reports that the base must be opened again.
      WriteExLog(u"MBase", u"EndWrite " + FFileName, &e);
    }
    // A message stored, read, moved or deleted shows in the folder tree at
    // once, not when the folder is next opened.
    const TMsgBaseSnapshot now = fStore->Snapshot();
    const bool changed = fSessionEntries.owner_before(now) || now.owner_before(fSessionEntries);
    fSessionEntries.reset();
    if (changed && fFolder && !fFolder->IsIMAP()) UpdateFolderCounters();
  }
  if (fReaders == 0 && fWriters == 0 && fStore) Close();
}

void TUnixMsgBase::BeginChanges() {
  if (fStore) fStore->BeginChanges();
}

bool TUnixMsgBase::EndChanges() {
  if (!fStore) return true;
  try {
    fStore->EndChanges();
    return true;
  } catch (const std::exception &e) {
    WriteExLog(u"MBase", u"EndChanges " + FFileName, &e);
    return false;
  }
}

bool TUnixMsgBase::Commit() {
  if (!fStore) return false;
  try {
    fStore->Sync();
    return true;
  } catch (const std::exception &e) {
    WriteExLog(u"MBase", u"Commit " + FFileName, &e);
    fCommitError = ExceptionMessage(e);
    return false;
  }
}

bool TUnixMsgBase::Rollback() {
  if (!fStore || fWriters == 0) return false;
  try {
    if (!fStore->Rollback()) return false;
  } catch (const std::exception &e) {
    WriteExLog(u"MBase", u"Rollback " + FFileName, &e);
    return false;
  }
  Refresh();
  return true;
}

void TUnixMsgBase::EndWriteEx() {
  UpdateFolderCounters();
  // Counted now: the end below need not count again.
  if (fWriters == 1 && fStore) fSessionEntries = fStore->Snapshot();
  EndWrite();
}

void TUnixMsgBase::UpdateFolderCounters() {
  if (!fFolder || !fStore) return;
  // Counted from the base's entries as they are now, not from this
  // session's snapshot: a reader that opened before another session stored
  // or moved messages into the folder (a scan, a store thread's filter)
  // would otherwise set the older counts after the writer set the new ones,
  // and the folder tree would keep them. The lock makes the count and the
  // setting one step, so the last value set is also the latest count.
  std::int32_t total = 0, unread = 0, oldTotal = 0, oldUnread = 0;
  {
    // The folder lock, which the setting takes, comes first: a thread that
    // holds it may end a session of this base, and would wait for the
    // counter lock while this one waited for the folder lock.
    std::lock_guard<TPellamCriticalSection> folders(FolderLock());
    std::lock_guard<std::recursive_mutex> g(fStore->CounterLock());
    // The snapshot is held while it is walked: a writer may publish a newer
    // one meanwhile, which frees this one once nobody holds it.
    const TMsgBaseSnapshot entries = fStore->Snapshot();
    for (const auto &e : *entries) {
      const std::uint32_t f = e.Rec.Flags;
      if (f & mmflag::Deleted) continue;
      ++total;
      if (!(f & mmflag::Read)) ++unread;
    }
    oldTotal = fFolder->ExchangeCounter(0, total, 0);
    oldUnread = fFolder->ExchangeCounter(1, unread, 0);
    fFolder->SetScanned(true);
  }
  // The watchers, the folders above and the folder trees hear of the change
  // once the locks are let go: what they do may wait for other threads (the
  // main window's), which may be ending a session of this base themselves.
  // The change moves up the tree as a difference, so that changes told in
  // another order than they were set still add up to the latest counts.
  fFolder->CounterChanged(0, oldTotal, total, 0);
  fFolder->CounterChanged(1, oldUnread, unread, 0);
}

std::int32_t TUnixMsgBase::StoreWithRecord(std::string_view Payload, TMailMessage *R) {
  fStoreError.clear();
  if (!fStore) return -1;
  TUNewBaseIdxRecord rec;
  std::string form;
  RecordToFields(R, rec, form);
  try {
    const std::uint32_t uid = fStore->Store(Payload, rec, std::move(form));
    Refresh();
    const std::int32_t idx = fIndex->FindBaseUID(uid);
    R->SetBaseUID(uid);
    R->BaseIdx = idx;
    R->Folder = fFolder;
    // From now on the record reads its texts from the form the base keeps
    // of it, made from this very record: a list that keeps the record of a
    // message just stored then holds no second copy of its texts. A base
    // that keeps no form of it (the entry is in the file) leaves the record
    // its own texts.
    if (idx >= 0) {
      const TMsgBaseSnapshot snap = fIndex->Snapshot();
      const TIndexEntry &e = (*snap)[static_cast<std::size_t>(idx)];
      (void)ShareIndexForm(R, e.Form);
    }
    return idx;
  } catch (const std::exception &e) {
    // Nothing was stored (a full disk, a base that must be opened again):
    // the caller hears it from the answer, the log keeps the reason.
    WriteExLog(u"MBase", u"Store " + FFileName, &e);
    fStoreError = ExceptionMessage(e);
    return -1;
  }
}

std::int32_t TUnixMsgBase::StoreMsgExMemo(TStream *S, const std::string &ServerStrUID, std::uint32_t Flags,
                                          std::uint32_t XLT, const std::u16string &Memo, TMailMessage **NewRecord,
                                          const std::string &CustomData, std::uint32_t RcvTimeUnixUTC) {
  if (NewRecord) *NewRecord = nullptr;
  if (!S || !fStore) return -1;
  std::string payload;
  {
    const std::int64_t size = S->GetSize() - S->GetPosition();
    if (size < 0 || size > (std::int64_t(1) << 31)) return -1;
    payload.resize(static_cast<std::size_t>(size));
    if (size > 0 && S->Read(payload.data(), size) != size) return -1;
  }
  TMailMessagePtr r(new TMailMessage());
  try {
    MakeRecordFromPayload(payload, r.get());
  } catch (const std::exception &) {
    // Not a failure: a message is stored as received even when it does not
    // parse; its record keeps what the caller gives.
  }
  r->SetBaseFlags(r->BaseFlags() | Flags);
  if (XLT) r->SetXCode(XLT);
  if (!ServerStrUID.empty()) r->SetServerStrUID(ServerStrUID);
  if (!Memo.empty()) r->SetMemoW(Memo);
  if (!CustomData.empty()) r->SetCustomData(CustomData);
  r->_RcvDateUTC = UnixToDateTimeUTC(RcvTimeUnixUTC ? RcvTimeUnixUTC : static_cast<std::uint32_t>(UnixTimeNow()));
  r->Size = static_cast<std::int32_t>(payload.size());
  const std::int32_t idx = StoreWithRecord(payload, r.get());
  if (idx >= 0 && NewRecord) *NewRecord = r.release();
  return idx;
}

bool TUnixMsgBase::AddRemoteMsgEx(std::int32_t Index, TStream *S, TMailMessage **NewRecord, bool Parts,
                                  bool HeaderOnly) {
  if (NewRecord) *NewRecord = nullptr;
  if (!S || !fStore || !fIndex || !fIndex->ValidIndex(Index)) return false;
  std::string payload;
  {
    const std::int64_t size = S->GetSize() - S->GetPosition();
    if (size < 0 || size > (std::int64_t(1) << 31)) return false;
    payload.resize(static_cast<std::size_t>(size));
    if (size > 0 && S->Read(payload.data(), size) != size) return false;
  }
  TMailMessagePtr r(fIndex->LoadHeader(Index, fFolder));
  if (!r) return false;
  const std::uint32_t uid = r->BaseUID();
  // The record keeps what the header gave it (and the user's changes); what
  // only the text shows comes from the new bytes.
  if (!HeaderOnly) {
    try {
      TMemoryStream ms{std::string(payload)};
      ms.Seek(0, soBeginning);
      if (std::unique_ptr<TRFCMessage> m = ParseRFCMessageFromStream(&ms)) {
        r->SetAttach(m->HasAttachments());
        r->SetHasPKCS7Sig(m->IsSigned());
        r->SetHasPKCS7Enc(m->IsEncrypted());
      }
    } catch (const std::exception &) {
      // Not a failure: the text is stored as received even when it does not
      // parse; the record keeps what the header gave it.
    }
  }
  // The addresses the listing kept in the record are read from the stored
  // header once it is the whole message's, as for any message stored whole.
  if (!HeaderOnly && !Parts) r->SetAddressList({});
  std::uint32_t flags = r->BaseFlags() & ~(mmflag::Remote | mmflag::RemoteTxtOnly | mmflag::RemoteHdrOnly);
  if (HeaderOnly) flags |= mmflag::RemoteHdrOnly;
  if (Parts) flags |= mmflag::RemoteTxtOnly;
  r->SetBaseFlags(flags);
  r->Size = static_cast<std::int32_t>(payload.size());
  TUNewBaseIdxRecord rec;
  std::string form;
  RecordToFields(r.get(), rec, form);
  try {
    if (!fStore->ReplacePayload(uid, payload, rec, std::move(form))) return false;
  } catch (const std::exception &e) {
    // The message keeps its earlier bytes; the caller hears it from the answer.
    WriteExLog(u"MBase", u"AddRemoteMsgEx " + FFileName, &e);
    return false;
  }
  Refresh();
  const std::int32_t idx = fIndex->FindBaseUID(uid);
  if (idx < 0) return false;
  r->BaseIdx = idx;
  // A message whose body is still partly on the server keeps the server's
  // size, as its record read from the index has it.
  if (!r->IsLocal())
    if (const std::int64_t server = r->ServerSize(); server > 0)
      r->Size = server > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(server);
  if (NewRecord) *NewRecord = r.release();
  return true;
}

bool TUnixMsgBase::ReadOneMessage(std::int32_t Index, TUNewBaseIdxRecord &Rec, std::string &Form,
                                  std::string &Payload) {
  if (!fStore && !FFileName.empty()) {
    const auto read = [&] { return ReadStoredMessageFromFiles(FFileName, Index, Rec, Form, Payload); };
    switch (FromFilesWhileClosed(FFileName, read)) {
      case TFilesRead::Read:
        return true;
      case TFilesRead::Absent:
        return false;
      case TFilesRead::Unsure:
        break;
    }
  }
  if (!BeginRead()) return false;
  bool ok = false;
  try {
    if (fIndex && fIndex->ValidIndex(Index)) {
      const TIndexEntry &e = (*fIndex->Snapshot())[static_cast<std::size_t>(Index)];
      Rec = e.Rec;
      if (e.FormDropped()) {
        ok = fStore->ReadForm(e.Rec.BaseUID, Form) && fStore->ReadPayload(Rec, Payload);
      } else {
        Form = e.Form ? std::string(*e.Form) : std::string();
        ok = fStore->ReadPayload(Rec, Payload);
      }
    }
  } catch (...) {
    EndRead();
    throw;
  }
  EndRead();
  return ok;
}

bool TUnixMsgBase::ReadFormOf(std::uint32_t BaseUID, std::string &Form) {
  return fStore && fStore->ReadForm(BaseUID, Form);
}

bool TUnixMsgBase::ReadMessage(std::int32_t Index, std::string &Payload) {
  if (!fIndex || !fIndex->ValidIndex(Index)) return false;
  return fStore->ReadPayload(fIndex->GetRecord(Index), Payload);
}

void TUnixMsgBase::ReadMessages(const std::vector<std::int32_t> &Indices,
                                std::vector<std::unique_ptr<TMemoryStream>> &Out) {
  Out.clear();
  Out.resize(Indices.size());
  if (!fIndex) return;
  std::vector<TUNewBaseIdxRecord> recs;
  std::vector<std::size_t> at;
  recs.reserve(Indices.size());
  for (std::size_t i = 0; i < Indices.size(); ++i) {
    if (!fIndex->ValidIndex(Indices[i])) continue;
    recs.push_back(fIndex->GetRecord(Indices[i]));
    at.push_back(i);
  }
  std::vector<std::string> payloads;
  std::vector<char> read;
  fStore->ReadPayloads(recs, payloads, read);
  for (std::size_t k = 0; k < at.size(); ++k)
    if (read[k]) Out[at[k]] = std::make_unique<TMemoryStream>(std::move(payloads[k]));
}

void TUnixMsgBase::ReleaseReadHandles() {
  if (fStore) fStore->ReleaseReaders();
}

std::unique_ptr<TMemoryStream> TUnixMsgBase::GetStreamDirect(std::int32_t Index) {
  std::string p;
  if (!ReadMessage(Index, p)) return nullptr;
  return std::make_unique<TMemoryStream>(std::move(p));
}

std::unique_ptr<TMemoryStream> TUnixMsgBase::GetStreamDirectEx(std::int32_t Index, std::int64_t &Offset) {
  auto s = GetStreamDirect(Index);
  if (s) Offset = fIndex->GetRecord(Index).HeaderOffset;
  return s;
}

TMailMessage *TUnixMsgBase::GetMsgHeader(std::int32_t Index, TMailFolder *Folder) {
  return fIndex ? fIndex->LoadHeader(Index, Folder ? Folder : fFolder) : nullptr;
}

std::uint32_t TUnixMsgBase::GetMsgFlags(std::int32_t Index) {
  if (!fIndex || !fIndex->ValidIndex(Index)) return 0;
  // The may-split flag is the one its maker stored; having attachments does
  // not make a message one that may be split.
  return fIndex->GetFlags(Index);
}

void TUnixMsgBase::GetMsgHeaders(std::vector<TMailMessage *> &List, TMailFolder *Folder, TMBDeletedMode Mode) {
  if (!fIndex) return;
  const TMsgBaseSnapshot snap = fIndex->Snapshot();
  List.reserve(List.size() + snap->size());
  for (std::int32_t i = 0; i < fIndex->GetCount(); ++i) {
    const TIndexEntry &e = (*snap)[static_cast<std::size_t>(i)];
    if (!DeletedModeAccepts(Mode, e.Rec.Flags)) continue;
    TMailMessage *m = nullptr;
    try {
      m = fIndex->LoadHeader(i, Folder ? Folder : fFolder);
    } catch (const EStrContReadError &ex) {
      // One damaged record costs only itself: the others are listed, and
      // the log names the one left out.
      WriteExLog(u"MBase", u"GetMsgHeaders: the record of base UID " + Utf8ToUtf16(std::to_string(e.Rec.BaseUID)) +
                               u" cannot be read and is not listed: " + FFileName, &ex);
      continue;
    }
    m->IncUse();
    List.push_back(m);
  }
}

std::int32_t TUnixMsgBase::GetFilteredMsgHeaders(TMBaseDefLoadFilter *Filter, TMBDeletedMode Mode) {
  if (!fIndex || !Filter) return 0;
  Filter->DeletedMode = Mode;
  bool partial = false;
  return fIndex->GetFilteredMessageHeaders(Filter, partial, 0, -1, 0, 0, fSeam);
}

std::int32_t TUnixMsgBase::ScanMessageArea(std::vector<TMailMessage *> &List, std::uint32_t Scopes) {
  if (!fIndex) return 0;
  std::int32_t n = 0;
  const TMsgBaseSnapshot snap = fIndex->Snapshot();
  for (std::int32_t i = 0; i < fIndex->GetCount(); ++i) {
    const std::uint32_t f = (*snap)[static_cast<std::size_t>(i)].Rec.Flags;
    if (f & mmflag::Deleted) continue;
    const bool take = (Scopes & ssAll) || ((Scopes & ssUnread) && !(f & mmflag::Read)) ||
                      ((Scopes & ssParked) && (f & mmflag::Parked)) || ((Scopes & ssFlagged) && (f & mmflag::Flagged)) ||
                      ((Scopes & ssNotReplied) && !(f & mmflag::Replied)) ||
                      ((Scopes & ssAttach) && (f & mmflag::AttachMask) == mmflag::Attach);
    if (!take) continue;
    TMailMessage *m = fIndex->LoadHeader(i, fFolder);
    m->IncUse();
    List.push_back(m);
    ++n;
  }
  return n;
}

void TUnixMsgBase::ScanMessagesEx(std::int32_t &Total, std::int32_t &Deleted, std::int32_t &Parked,
                                  std::int32_t &Unread) {
  TStoredCounts c;
  if (fIndex)
    for (const auto &e : *fIndex->Snapshot()) c.Add(e.Rec.Flags);
  Total = c.Total;
  Deleted = c.Deleted;
  Parked = c.Parked;
  Unread = c.Unread;
}

bool TUnixMsgBase::SetCountersFromFiles(const TStoredCounts &C, std::uint64_t Made) {
  if (!fFolder) return true;
  // Set as UpdateFolderCounters sets them, unless a store of the base was
  // made since the files were read (its sessions set newer counts).
  std::int32_t oldTotal = 0, oldUnread = 0;
  const std::int32_t total = C.Total - C.Deleted, unread = C.Unread;
  {
    std::lock_guard<TPellamCriticalSection> folders(FolderLock());
    {
      std::lock_guard<std::mutex> g(RegistryLock());
      auto it = Registry().find(FFileName);
      if ((it != Registry().end() && it->second.Store) || StoresMade()[FFileName] != Made) return false;
    }
    oldTotal = fFolder->ExchangeCounter(0, total, 0);
    oldUnread = fFolder->ExchangeCounter(1, unread, 0);
    fFolder->SetScanned(true);
  }
  fFolder->CounterChanged(0, oldTotal, total, 0);
  fFolder->CounterChanged(1, oldUnread, unread, 0);
  return true;
}

bool TUnixMsgBase::ScanFolderCounts(TStoredCounts &Counts) {
  if (!fStore && !FFileName.empty()) {
    TStoredCounts c;
    std::uint64_t made = 0;
    if (FromFilesWhileClosed(FFileName, [&] { return CountStoredMessagesFromFiles(FFileName, c); }, &made) ==
            TFilesRead::Read &&
        SetCountersFromFiles(c, made)) {
      Counts = c;
      return true;
    }
  }
  if (!BeginRead()) return false;
  try {
    ScanMessagesEx(Counts.Total, Counts.Deleted, Counts.Parked, Counts.Unread);
  } catch (...) {
    EndReadEx();
    throw;
  }
  EndReadEx();
  return true;
}

std::int32_t TUnixMsgBase::FindMsgID(const std::string &MsgID) {
  // Compared without the angle brackets, which callers give or leave out.
  auto bare = [](std::string_view S) {
    while (!S.empty() && (S.front() == '<' || S.front() == ' ')) S.remove_prefix(1);
    while (!S.empty() && (S.back() == '>' || S.back() == ' ')) S.remove_suffix(1);
    return std::string(S);
  };
  const std::string want = bare(MsgID);
  if (!fIndex || want.empty()) return -1;
  for (std::int32_t i = 0; i < fIndex->GetCount(); ++i) {
    TMailMessagePtr m(fIndex->LoadHeader(i));
    if (m && bare(m->ID()) == want) return i;
  }
  return -1;
}

bool TUnixMsgBase::AdjustIndexByBaseUID(std::int32_t &Index, std::uint32_t BaseUID) const {
  if (fIndex && fIndex->ValidIndex(Index) && fIndex->GetBaseUID(Index) == BaseUID) return true;
  Index = FindBaseUID(BaseUID);
  return Index >= 0;
}

bool TUnixMsgBase::AdjustIndexByServerUID(std::int32_t &Index, std::uint32_t ServerUID) const {
  if (fIndex && fIndex->ValidIndex(Index) && fIndex->GetServerUID(Index) == ServerUID) return true;
  Index = fIndex ? fIndex->FindServerUID(ServerUID) : -1;
  return Index >= 0;
}

std::unordered_map<std::uint32_t, std::int32_t> TUnixMsgBase::GetMsgServerIDHash(std::uint32_t SkipFlags) const {
  std::unordered_map<std::uint32_t, std::int32_t> h;
  if (!fIndex) return h;
  const TMsgBaseSnapshot snap = fIndex->Snapshot();
  for (std::size_t i = 0; i < snap->size(); ++i) {
    const TUNewBaseIdxRecord &r = (*snap)[i].Rec;
    if (r.ServerUID == 0 || (r.Flags & SkipFlags)) continue;
    h.emplace(r.ServerUID, static_cast<std::int32_t>(i));
  }
  return h;
}

std::uint32_t TUnixMsgBase::SetMsgFlagsLocalBaseEx(std::int32_t Index, std::uint32_t FlagsOn, std::uint32_t FlagsOff) {
  if (FlagsOn == 0xFFFFFFFFu || FlagsOff == 0xFFFFFFFFu) throw EMsgFlagsError(u"SetMsgFlagsEx msfInvalidFlags");
  if (!fIndex || !fIndex->ValidIndex(Index)) return 0xFFFFFFFFu;
  const std::uint32_t old = fIndex->GetFlags(Index);
  const std::uint32_t now = (old | FlagsOn) & ~FlagsOff;
  if (now == old) return old;
  try {
    if (!fIndex->SetFlagsLocalBaseEx(Index, now)) return 0xFFFFFFFFu;
  } catch (const std::exception &e) {
    WriteExLog(u"MBase", u"SetMsgFlagsLocalBaseEx " + FFileName, &e);
    return 0xFFFFFFFFu;
  }
  return old;
}

std::uint32_t TUnixMsgBase::SetOneMsgFlags(std::int32_t Index, std::uint32_t BaseUID, std::uint32_t FlagsOn,
                                           std::uint32_t FlagsOff, std::uint64_t &UserFlags) {
  if (FlagsOn == 0xFFFFFFFFu || FlagsOff == 0xFFFFFFFFu) throw EMsgFlagsError(u"SetMsgFlagsEx msfInvalidFlags");
  if (fStore) {
    const std::uint32_t old = SetMsgFlagsLocalBaseEx(Index, FlagsOn, FlagsOff);
    if (old != 0xFFFFFFFFu) UserFlags = fIndex->GetUserFlags(Index);
    return old;
  }
  if (!FFileName.empty() && Index >= 0) {
    TUNewBaseIdxRecord old;
    TStoredCounts c;
    std::uint64_t made = 0;
    const auto change = [&] {
      return ChangeStoredFlagsInFiles(FFileName, Index, BaseUID, FlagsOn, FlagsOff, old, c);
    };
    TFilesRead r = TFilesRead::Unsure;
    try {
      r = FromFilesWhileClosed(FFileName, change, &made);
    } catch (const std::exception &e) {
      // The entry's write failed: as a store's failed change, no flags changed.
      WriteExLog(u"MBase", u"SetOneMsgFlags " + FFileName, &e);
      return 0xFFFFFFFFu;
    }
    if (r == TFilesRead::Absent) return 0xFFFFFFFFu;
    if (r == TFilesRead::Read) {
      // As the end of a write session that changed the base sets them.
      // A store made since the write holds the change: its entries count.
      if (((old.Flags | FlagsOn) & ~FlagsOff) != old.Flags && fFolder && !fFolder->IsIMAP() &&
          !SetCountersFromFiles(c, made) && BeginRead())
        EndReadEx();
      UserFlags = old.UserFlags;
      return old.Flags;
    }
  }
  if (!BeginWrite()) return 0xFFFFFFFFu;
  std::uint32_t old = 0xFFFFFFFFu;
  try {
    BeginChanges();
    old = SetMsgFlagsLocalBaseEx(Index, FlagsOn, FlagsOff);
    if (!EndChanges()) old = 0xFFFFFFFFu;
    if (old != 0xFFFFFFFFu) UserFlags = fIndex->GetUserFlags(Index);
  } catch (...) {
    EndWrite();
    throw;
  }
  EndWrite();
  return old;
}

bool TUnixMsgBase::SetUserFlagsLocalBaseEx(std::int32_t Index, std::uint64_t On, std::uint64_t Off) {
  if (!fIndex || !fIndex->ValidIndex(Index)) return false;
  const std::uint64_t old = fIndex->GetUserFlags(Index);
  const std::uint64_t now = (old | On) & ~Off;
  return now == old || fIndex->SetUserFlagsLocalBaseEx(Index, now);
}

bool TUnixMsgBase::SetMsgColorLocalBase(std::int32_t Index, std::uint32_t Color) {
  return fIndex && fIndex->SetColorLocalBaseEx(Index, Color);
}

bool TUnixMsgBase::SetMsgPriorityLocalBase(std::int32_t Index, std::uint8_t Priority) {
  return fIndex && fIndex->SetPriorityLocalBaseEx(Index, Priority);
}

bool TUnixMsgBase::SetMsgTagsEx(std::int32_t Index, const std::u16string &Tags) {
  if (!fIndex) return false;
  TMailMessagePtr m(fIndex->LoadHeader(Index));
  if (!m) return false;
  m->SetTags(Tags);
  return fIndex->RewriteHeader(m.get());
}

std::int32_t TUnixMsgBase::CopyChainEx(TUnixMsgBase &Src, std::int32_t SrcIndex, TMsgBaseCopyOptions Options,
                                       TMsgCopyActionRec *Rec) {
  if (!fStore || !Src.fIndex || !Src.fIndex->ValidIndex(SrcIndex)) return -1;
  if (Rec) {
    *Rec = TMsgCopyActionRec();
    Rec->SrcBaseIdx = SrcIndex;
    Rec->SrcBaseUID = static_cast<std::int32_t>(Src.fIndex->GetBaseUID(SrcIndex));
    Rec->OldFlags = Rec->NewFlags = Src.fIndex->GetFlags(SrcIndex);
  }
  std::string payload;
  if (!Src.ReadMessage(SrcIndex, payload)) return -2;
  TMailMessagePtr r(Src.fIndex->LoadHeader(SrcIndex));
  std::uint32_t f = r->BaseFlags() & ~mmflag::Deleted;
  if (Options & mcoClearIMAP) {
    f &= ~kClearIMAPFlags;
    r->SetServerDwordUID(true, 0);
  }
  if (Options & mcoRunByFilter) f |= kFlagRunByFilter;
  if (Options & mcoMarkSourceRead) f |= mmflag::Read;
  if (Options & mcoUnmarkParked) f &= ~mmflag::Parked;
  r->SetBaseFlags(f);
  const std::int32_t idx = StoreWithRecord(payload, r.get());
  if (idx < 0) return -3;
  if (Options & mcoMove) {
    // The source goes only once the copy is on the disk; a copy that is not
    // leaves the message in both folders rather than in neither.
    if (!Commit()) return -4;
    Src.FreeChainExP(SrcIndex, false, false, nullptr, (Options & mcoMoveParked) != 0);
  }
  if (Rec) {
    Rec->DstBaseIdx = idx;
    Rec->DstBaseUID = static_cast<std::int32_t>(fIndex->GetBaseUID(idx));
    Rec->DstFlags = fIndex->GetFlags(idx);
    Rec->NewFlags = Src.fIndex->ValidIndex(SrcIndex) ? Src.fIndex->GetFlags(SrcIndex) : Rec->OldFlags;
  }
  return idx;
}

bool TUnixMsgBase::FreeChainExP(std::int32_t Index, bool GetID, bool RemoveExternal, std::string *ID,
                                bool FreeParked) {
  (void)RemoveExternal;
  if (!fIndex || !fIndex->ValidIndex(Index)) return false;
  const std::uint32_t f = fIndex->GetFlags(Index);
  if ((f & mmflag::Parked) && !FreeParked) return false;
  if (GetID && ID) {
    TMailMessagePtr m(fIndex->LoadHeader(Index));
    *ID = m ? m->ID() : std::string();
  }
  if (f & mmflag::Deleted) return true;
  return fIndex->SetFlagsLocalBaseEx(Index, f | mmflag::Deleted);
}

bool TUnixMsgBase::ComposeMessageToStream(std::int32_t Index, TUser *U, const std::vector<std::string> *CC,
                                          const std::string &AFromAddr, TRFCMsgComposeOptions Options,
                                          std::uint32_t &Flags, TStream &AStream, bool NeedFull,
                                          std::string *EnvelopeFrom, std::vector<std::string> *Recipients) {
  // The stored message is written as stored: the account and the text-only
  // choice change nothing here, and without an address book there are no
  // lists to expand (mcoIgnoreLists).
  (void)U;
  (void)NeedFull;
  Flags = 0;
  std::string p;
  if (!ReadMessage(Index, p)) return false;
  const std::string_view hdr = HeaderSection(p);
  if (EnvelopeFrom) {
    *EnvelopeFrom = AFromAddr;
    if (EnvelopeFrom->empty()) {
      TRFCAddressList from;
      from.AddFromString(std::string_view(HeaderValue(hdr, "From")));
      if (from.Count() > 0) *EnvelopeFrom = from.GetAddr(0);
    }
  }
  if (Recipients) {
    Recipients->clear();
    auto add = [&](const std::string &A) {
      if (A.empty()) return;
      for (const auto &r : *Recipients)
        if (CompareTextA(r, A) == 0) return;
      Recipients->push_back(A);
    };
    // A message kept for some of its recipients only lists them in its record.
    std::vector<std::string> envelope;
    TMailMessagePtr record(fIndex->LoadHeader(Index, fFolder));
    if (record && ParseEnvelopeRecipientsData(record->CustomData(), envelope)) {
      for (const std::string &a : envelope) add(a);
    } else {
      for (const char *field : {"To", "Cc", "Bcc"})
        for (const std::string &v : HeaderValues(hdr, field)) {
          TRFCAddressList l;
          l.AddFromString(std::string_view(v));
          for (int i = 0; i < l.Count(); ++i) add(l.GetAddr(i));
        }
    }
    if (CC)
      for (const std::string &extra : *CC) {
        TRFCAddressList l;
        l.AddFromString(std::string_view(extra));
        for (int i = 0; i < l.Count(); ++i) add(l.GetAddr(i));
      }
  }
  bool found = false;
  HeaderValue(hdr, "Disposition-Notification-To", &found);
  if (!found) HeaderValue(hdr, "Return-Receipt-To", &found);
  if (found) Flags |= composeflag::ReceiptRequested;
  const std::string ct = LowerCaseAsciiA(HeaderValue(hdr, "Content-Type"));
  if (ct.find("application/pkcs7-mime") != std::string::npos ||
      ct.find("application/x-pkcs7-mime") != std::string::npos)
    Flags |= composeflag::Pkcs7Mime;
  if (ct.rfind("multipart/signed", 0) == 0) Flags |= composeflag::MultipartSigned;
  if (ct.rfind("multipart/encrypted", 0) == 0) Flags |= composeflag::Encrypted;
  if (ct.find("application/pgp-encrypted") != std::string::npos ||
      (ct.rfind("multipart/encrypted", 0) == 0 && ct.find("pgp-encrypted") != std::string::npos))
    Flags |= composeflag::PgpEncrypted;
  if (fIndex->GetFlags(Index) & mmflag::Attach) Flags |= composeflag::Attachments;
  const std::string out = (Options & mcoSaveBCC) ? p : WithoutBcc(p);
  try {
    if (AStream.Write(out.data(), static_cast<std::int64_t>(out.size())) != static_cast<std::int64_t>(out.size()))
      return false;
  } catch (const std::exception &e) {
    // The target stream failed (the base is only read here).
    WriteExLog(u"MBase", u"ComposeMessageToStream " + FFileName, &e);
    return false;
  }
  return true;
}

void TUnixMsgBase::Compress() {
  if (!fStore) return;
  fStore->Compress();
  Refresh();
}
