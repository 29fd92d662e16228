#include "model/folder_store.h"

#include <atomic>

#include "foundation/files_paths.h"
#include "model/message_record.h"
#include "msgformat/message_parser.h"
#include "msgformat/rfc_message.h"

namespace {

// The store before the message base registers one: no folder has a base.
class TNoFolderStore : public TFolderStore {
public:
  std::unique_ptr<TFolderBase> CreateBase(TMailFolder *) override { return nullptr; }
  void RunFolderAction(const std::string &, const std::vector<TMailFolder *> &) override {}
};

TFolderStore &NoFolderStore() {
  static TNoFolderStore S;
  return S;
}

// Registered at start-up and read from any thread.
std::atomic<TFolderStore *> gStore{nullptr};

// The base of a folder that keeps none: it never opens.
class TNoFolderBase : public TFolderBase {
public:
  explicit TNoFolderBase(TMailFolder *Folder) : fFolder(Folder) {}
  TMailFolder *Folder() override { return fFolder; }
  std::u16string FileName() override { return {}; }
  // BeginWrite is inherited and answers false as well, so a session of either kind on this base
  // tests false.
  bool BeginRead() override { return false; }
  void EndRead() override {}
  bool ReadMessage(std::int32_t, TStoredMessageRead &) override { return false; }
  void ScanMessagesEx(std::int32_t &Total, std::int32_t &Deleted, std::int32_t &Parked,
                      std::int32_t &Unread) override {
    Total = Deleted = Parked = Unread = 0;
  }
  void GetMsgHeaders(std::vector<TMailMessage *> &) override {}
  void ScanMessageArea(std::vector<TMailMessage *> &, std::int32_t) override {}
  void GetFilteredMsgHeaders(const std::function<bool(TMailMessage *, bool &)> &) override {}
  TMailMessage *GetMsgHeader(std::int32_t) override { return nullptr; }
  std::int32_t FindMsgID(const std::string &) override { return -1; }
  std::int32_t FindBaseUID(std::uint32_t) override { return -1; }

private:
  TMailFolder *fFolder;
};

}  // namespace

std::vector<std::u16string> TFolderStore::BaseFiles(const std::u16string &BaseName) {
  // The names of the message base's file formats: the index and UID file by
  // extension, the compression's marker and new files beside them.
  const bool plain = BaseName.size() >= 4 && (BaseName.compare(BaseName.size() - 4, 4, u".PLB") == 0 ||
                                              BaseName.compare(BaseName.size() - 4, 4, u".plb") == 0);
  // A BaseName of "Inbox.PLB" is plain and goes with "Inbox.PLN" and "Inbox.UID"; a name with
  // another extension gets .EPN and .EID. The ".new" names are appended to the whole name, as in
  // "Inbox.PLB.new".
  const std::u16string index = SetFileExtension(BaseName, plain ? u".PLN" : u".EPN");
  return {BaseName,
          index,
          SetFileExtension(BaseName, plain ? u".UID" : u".EID"),
          SetFileExtension(BaseName, u".compress"),
          BaseName + u".new",
          index + u".new"};
}

TFolderStore &FolderStore() {
  // Acquire pairs with the release half of the exchange in SetFolderStore, so a thread that sees
  // the pointer also sees the store fully built.
  TFolderStore *S = gStore.load(std::memory_order_acquire);
  return S ? *S : NoFolderStore();
}

TFolderStore *SetFolderStore(TFolderStore *Store) { return gStore.exchange(Store, std::memory_order_acq_rel); }

std::uint32_t TFolderBase::SetOneMsgFlags(std::int32_t Index, std::uint32_t BaseUID, std::uint32_t FlagsOn,
                                          std::uint32_t FlagsOff, std::uint64_t &UserFlags) {
  (void)BaseUID;
  // An open session takes the change as one of its own; otherwise it goes
  // to the system in a write session of its own.
  TFolderSession s;
  // When a session is already open, s stays empty: the batching calls and the final End are then
  // skipped, and the change is left to the session's holder.
  if (!IsOpen()) {
    s = TFolderSession(*this, TSessionKind::Write);
    if (!s) return 0xFFFFFFFFu;
    BeginChanges();
  }
  std::uint32_t old = SetMsgFlagsLocalBaseEx(Index, FlagsOn, FlagsOff);
  if (s && !EndChanges()) old = 0xFFFFFFFFu;
  // Read while the session is still open, because Entry needs one. On failure UserFlags keeps what
  // the caller had in it.
  if (old != 0xFFFFFFFFu) UserFlags = Entry(Index).UserFlags;
  // Ended here, not when s goes, so that an end that throws reaches the caller.
  s.End();
  return old;
}

void TFolderBase::GetAllMsgHeadersInMode(std::int32_t DeletedMode, TMailFolder *AFolder,
                                         std::vector<TMailMessage *> &List) {
  GetMsgHeadersInMode(DeletedMode, [&](TMailMessage *M, bool &) {
    if (!M->Folder) M->Folder = AFolder;
    List.push_back(M);
    // Accepting every record passes its ownership to the caller through List; Stop is left alone,
    // so the walk is not cut short.
    return true;
  });
}

std::unique_ptr<TFolderBase> OpenFolderBase(TMailFolder *Folder) {
  std::unique_ptr<TFolderBase> B = Folder ? FolderStore().CreateBase(Folder) : nullptr;
  // A null Folder skips the store and lands here too, so callers can use the result without a null
  // test.
  if (!B) B = std::make_unique<TNoFolderBase>(Folder);
  return B;
}

TFolderSession::TFolderSession(TFolderBase &Base, TSessionKind Kind, bool UpdateCounters)
    : fBase(&Base), fKind(Kind), fUpdateCounters(UpdateCounters) {
  fOpen = Kind == TSessionKind::Write ? fBase->BeginWrite() : fBase->BeginRead();
}

// fOwned is declared before fBase and thus initialised first, which makes fOwned.get() valid here.
TFolderSession::TFolderSession(TMailFolder *Folder, TSessionKind Kind, bool UpdateCounters)
    : fOwned(OpenFolderBase(Folder)), fBase(fOwned.get()), fKind(Kind), fUpdateCounters(UpdateCounters) {
  fOpen = Kind == TSessionKind::Write ? fBase->BeginWrite() : fBase->BeginRead();
}

TFolderSession::TFolderSession(TFolderSession &&O) noexcept
    : fOwned(std::move(O.fOwned)), fBase(O.fBase), fKind(O.fKind), fUpdateCounters(O.fUpdateCounters), fOpen(O.fOpen) {
  // The base object itself does not move, so fBase stays valid; clearing the flag leaves just one
  // of the two sessions to end it.
  O.fOpen = false;
}

TFolderSession &TFolderSession::operator=(TFolderSession &&O) noexcept {
  if (this != &O) {
    // Must come before fOwned is replaced, since that assignment destroys the base the old session
    // may still hold open.
    End();
    fOwned = std::move(O.fOwned);
    fBase = O.fBase;
    fKind = O.fKind;
    fUpdateCounters = O.fUpdateCounters;
    fOpen = O.fOpen;
    O.fOpen = false;
  }
  return *this;
}

void TFolderSession::End() {
  if (!fOpen) return;
  // Cleared before the base is called, so that if the end throws, the destructor does not end the
  // same session again.
  fOpen = false;
  if (fKind == TSessionKind::Write) {
    if (fUpdateCounters)
      fBase->EndWriteEx();
    else
      fBase->EndWrite();
  } else if (fUpdateCounters) {
    fBase->EndReadEx();
  } else {
    fBase->EndRead();
  }
}

bool TFolderBase::ReadOneMessage(std::int32_t Idx, TStoredMessageRead &Out) {
  if (IsOpen()) return ReadMessage(Idx, Out);
  TFolderSession s(*this, TSessionKind::Read);
  return s && ReadMessage(Idx, Out);
}

bool ReadStoredMessage(TMailFolder *Folder, std::int32_t BaseIdx, TStoredMessageRead &Out) {
  if (!Folder) return false;
  TFolderSession s(Folder, TSessionKind::Read);
  // The session, and the base it owns, are gone once this returns, yet callers go on reading
  // Out.Stream; a base must therefore hand out a stream that does not depend on it.
  return s && s->ReadMessage(BaseIdx, Out) && Out.Stream;
}

namespace {

bool HeaderLinesOf(TStoredMessageRead &R, std::vector<std::string> &Lines);

}  // namespace

bool ReadStoredHeaderLines(TMailFolder *Folder, std::int32_t BaseIdx, std::vector<std::string> &Lines) {
  TStoredMessageRead R;
  return ReadStoredMessage(Folder, BaseIdx, R) && HeaderLinesOf(R, Lines);
}

bool ReadStoredHeaderLines(TFolderBase &Base, std::int32_t BaseIdx, std::vector<std::string> &Lines) {
  TStoredMessageRead R;
  // The stream is tested here because ReadMessage may succeed without one, and HeaderLinesOf
  // dereferences it unchecked.
  return Base.ReadMessage(BaseIdx, R) && R.Stream && HeaderLinesOf(R, Lines);
}

namespace {

bool HeaderLinesOf(TStoredMessageRead &R, std::vector<std::string> &Lines) {
  // The header ends at the first empty line; a body is not read.
  std::unique_ptr<TStream> &S = R.Stream;
  S->Seek(0, soBeginning);
  Lines.clear();
  std::string line;
  char buf[4096];
  for (;;) {
    const std::int64_t n = S->Read(buf, sizeof buf);
    // End of data and a failed read both stop the loop, and what was gathered so far still counts
    // as the header.
    if (n <= 0) break;
    for (std::int64_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') {
        line += buf[i];
        continue;
      }
      // The line buffer outlives each read, so a CR ending one 4096-byte block is still removed
      // when its LF starts the next. For "A: 1\r\n\r\nText", "A: 1" is stored, then the lone CR
      // shrinks to an empty line and ends the header.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) return true;
      Lines.push_back(std::move(line));
      // A moved-from string has an unspecified value, so it is emptied before the next line is
      // gathered.
      line.clear();
    }
  }
  // Reached when no empty line was found: a last line without LF is kept, and an empty message
  // gives true with no lines.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty()) Lines.push_back(std::move(line));
  return true;
}

}  // namespace

bool ReadStoredAttachList(TMailFolder *Folder, std::int32_t BaseIdx, std::u16string &List) {
  TStoredMessageRead R;
  if (!ReadStoredMessage(Folder, BaseIdx, R)) return false;
  R.Stream->Seek(0, soBeginning);
  std::unique_ptr<TRFCMessage> m = ParseRFCMessageFromStream(R.Stream.get());
  if (!m) return false;
  // Set only after a successful parse; on every failure List keeps its earlier content.
  List = m->GetAttachListW(u'\r');
  return true;
}
