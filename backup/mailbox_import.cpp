#include "backup/mailbox_import.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <utility>

#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/lists.h"
#include "foundation/report_except.h"
#include "model/after_store.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "msgformat/encoded_words.h"
#include "msgbase/unix_mailbox.h"
#include "platform/utf.h"

namespace {

constexpr std::size_t kMessageBuffer = 16 * 1024;
constexpr std::int64_t kNotifyEveryMs = 200;

class TFolderStoreDestination : public TImportDestination {
public:
  explicit TFolderStoreDestination(TMailFolder *F) : fFolder(F) {}
  ~TFolderStoreDestination() override {
    if (fPending > 0 && Commit() > 0) WriteExLog(u"MBoxCvt", u"the last imported messages may not be on the disk");
  }
  bool StoreMessage(TStream &S, std::uint32_t Flags, TDateTime Received) override {
    // One write session spans the mailbox: each store appends to the open
    // base, and the index entries go out together at each commit.
    if (!fTriedSession) {
      fTriedSession = true;
      fSession = TFolderSession(fFolder, TSessionKind::Write, true);
      if (fSession) fSession->BeginChanges();
    }
    if (!fSession) return false;
    const std::uint32_t rcv =
        Received > 0 ? LocalDateTimeToUnix(Received) : static_cast<std::uint32_t>(std::time(nullptr));
    const TStoreResult r =
        fSession->StoreMsg(&S, {}, ResolveStoreFlags(S, Flags), kNoCharsetIndex, {}, nullptr, {}, rcv);
    if (!r.Stored()) return false;
    ++fPending;
    return true;
  }
  std::int32_t Commit() override {
    const std::int32_t pending = std::exchange(fPending, 0);
    if (!fSession || pending == 0) return 0;
    const bool entriesOut = fSession->EndChanges();
    const bool durable = entriesOut && fSession->Commit();
    fSession->BeginChanges();
    if (durable) return 0;
    const Exception e(entriesOut ? fSession->CommitError() : u"The folder's index could not be written");
    WriteExLog(u"MBoxCvt", u"the imported messages are not on the disk: " + fFolder->Name(), &e);
    return pending;
  }

private:
  TMailFolder *fFolder;
  TFolderSession fSession;
  bool fTriedSession = false;
  std::int32_t fPending = 0;
};

// Notifies at most every 200 ms; the first and the last notification of a
// mailbox are always given.
class TProgressThrottle {
public:
  TProgressThrottle(const TImportProgressNotify &N, std::int64_t Size) : fNotify(N), fShift(ImportProgressShift(Size)) {
    fTotal = static_cast<std::int32_t>(Size >> fShift);
  }
  void Notify(std::int64_t Pos, bool Force) {
    if (!fNotify) return;
    const auto now = std::chrono::steady_clock::now();
    if (!Force && now - fLast < std::chrono::milliseconds(kNotifyEveryMs)) return;
    fLast = now;
    fNotify(fTotal, static_cast<std::int32_t>(Pos >> fShift));
  }

private:
  const TImportProgressNotify &fNotify;
  int fShift;
  std::int32_t fTotal;
  std::chrono::steady_clock::time_point fLast{};
};

}  // namespace

std::unique_ptr<TImportDestination> ImportFolderDestination(TMailFolder *Folder) {
  return std::make_unique<TFolderStoreDestination>(Folder);
}

int ImportProgressShift(std::int64_t Size) {
  int shift = 0;
  while ((Size >> shift) > 32760) ++shift;
  return shift;
}

// ---- TImportFolder

TImportFolder::TImportFolder(TImportFolder *AOwner, std::u16string AName)
    : Owner(AOwner), DisplayName(std::move(AName)) {}

TImportFolder::~TImportFolder() { CloseMessage(); }

std::unique_ptr<TImportFolder> TImportFolder::Clone() const {
  auto F = std::make_unique<TImportFolder>(nullptr, DisplayName);
  CopyChoiceTo(*F);
  return F;
}

bool TImportFolder::Convert(TImportDestination &, const std::atomic<bool> &, const TImportProgressNotify &,
                            TImportCounts &) {
  return false;
}

TImportFolder *TImportFolder::Add(std::unique_ptr<TImportFolder> F) {
  F->Owner = this;
  Items.push_back(std::move(F));
  return Items.back().get();
}

void TImportFolder::CloseMessage() {
  if (fOut) std::fclose(std::exchange(fOut, nullptr));
  if (!fOName.empty()) DeleteTempFile(std::exchange(fOName, {}));
  fMem.clear();
  fOSize = 0;
  fCollecting = fSpilled = fOTooLarge = fWriteFailed = false;
}

bool TImportFolder::StartMessage() {
  fMem.clear();
  fOSize = 0;
  fCollecting = true;
  fSpilled = fOTooLarge = fWriteFailed = false;
  return true;
}

bool TImportFolder::Spill() {
  // The file holds the long messages of the mailbox in turn, each written
  // from its start over the one before: a file made, truncated or deleted
  // for each message costs more than the store itself.
  if (!fOut) {
    if (fOName.empty()) fOName = MakeTempFileName();
    if (fOName.empty()) return false;
    fOut = std::fopen(Utf16ToUtf8(fOName).c_str(), "w+b");
    if (!fOut) return false;
    std::setvbuf(fOut, nullptr, _IOFBF, kMessageBuffer);
  } else if (std::fseek(fOut, 0, SEEK_SET) != 0) {
    return false;
  }
  std::clearerr(fOut);
  fSpilled = true;
  const bool ok = std::fwrite(fMem.data(), 1, fMem.size(), fOut) == fMem.size();
  fMem.clear();
  return ok;
}

void TImportFolder::WriteMessageBytes(const char *Data, std::size_t Size) {
  if (!fCollecting || fOTooLarge || fWriteFailed) return;
  if (fOSize + Size > kMaxMboxMessageSize) {
    // The rest of an oversized message is read past, not written.
    fOTooLarge = true;
    fMem.clear();
    return;
  }
  fOSize += Size;
  if (!fSpilled && fOSize <= kImportInMemory) {
    fMem.append(Data, Size);
    return;
  }
  if (!fSpilled && !Spill()) {
    fWriteFailed = true;
    return;
  }
  if (std::fwrite(Data, 1, Size, fOut) != Size) fWriteFailed = true;
}

bool TImportFolder::CheckupFile(TImportDestination &Dest, bool MakeNew, std::uint32_t Flags, TDateTime DT,
                                TImportCounts &Counts) {
  if (fCollecting) {
    fCollecting = false;
    if (fWriteFailed || (fSpilled && std::fflush(fOut) != 0)) {
      ++Counts.Failed;
    } else if (fOTooLarge) {
      ++Counts.TooLarge;
    } else if (fOSize >= 5) {
      bool stored = false;
      try {
        if (!fSpilled) {
          TMemoryStream S(std::move(fMem));
          stored = StoreCollected(Dest, S, Flags, DT);
        } else {
          // The file may hold an earlier, longer message past this one's end.
          TBufStream F(fOName, foRead | foShareAllowRead, emAfterCreation, kMessageBuffer);
          TPartialStream S(&F, 0, static_cast<std::int64_t>(fOSize), false);
          stored = F.Status() >= 0 && StoreCollected(Dest, S, Flags, DT);
        }
      } catch (const std::exception &E) {
        WriteExLog(u"MBoxCvt", u"1", &E);
      }
      ++(stored ? Counts.Stored : Counts.Failed);
      if (stored && ++fSinceCommit >= kImportCommitEvery) CommitStored(Dest, Counts);
    }
  }
  fMem.clear();
  fOSize = 0;
  fOTooLarge = fWriteFailed = fSpilled = false;
  if (!MakeNew) return true;
  return StartMessage();
}

bool TImportFolder::StoreCollected(TImportDestination &Dest, TStream &S, std::uint32_t Flags, TDateTime DT) {
  return Dest.StoreMessage(S, Flags, DT);
}

void TImportFolder::CommitStored(TImportDestination &Dest, TImportCounts &Counts) {
  fSinceCommit = 0;
  const std::int32_t lost = Dest.Commit();
  Counts.Stored -= lost;
  Counts.Failed += lost;
}

// ---- TImportUnixFolder

std::unique_ptr<TImportFolder> TImportUnixFolder::Clone() const {
  auto F = std::make_unique<TImportUnixFolder>(nullptr, DisplayName);
  CopyChoiceTo(*F);
  F->FileNameW = FileNameW;
  return F;
}

bool TImportUnixFolder::CheckStr(std::string_view Line, std::string_view &Before, std::string_view &After,
                                 TDateTime &DT) const {
  Before = After = {};
  if (!IsUMboxSeparator(Line)) return false;
  DT = GetUMboxDate(Line);
  return true;
}

bool TImportUnixFolder::Convert(TImportDestination &Dest, const std::atomic<bool> &Stop,
                                const TImportProgressNotify &Notify, TImportCounts &Counts) {
  std::FILE *In = std::fopen(Utf16ToUtf8(FileNameW).c_str(), "rb");
  if (!In) return false;
  std::setvbuf(In, nullptr, _IOFBF, kMessageBuffer);
  std::fseek(In, 0, SEEK_END);
  const std::int64_t size = std::ftell(In);
  std::fseek(In, 0, SEEK_SET);
  TProgressThrottle progress(Notify, size);
  progress.Notify(0, true);

  bool ok = !StartFromStart() || CheckupFile(Dest, true, kImportStoreFlags, 0, Counts);
  TDateTime date = NowLocal();
  std::string line;
  std::int64_t pos = 0;
  // The empty line before a separator belongs to the separator: it is held
  // back until the next line shows whether one follows.
  bool heldEmpty = false;
  char *buf = nullptr;
  std::size_t cap = 0;
  for (;;) {
    const ssize_t got = ::getline(&buf, &cap, In);
    if (got <= 0) break;
    pos += got;
    std::size_t len = static_cast<std::size_t>(got);
    if (len && buf[len - 1] == '\n') --len;
    if (len && buf[len - 1] == '\r') --len;
    const std::string_view text(buf, len);
    std::string_view before, after;
    TDateTime d = 0;
    if (CheckStr(text, before, after, d)) {
      if (!before.empty() && MessageOpen()) {
        if (heldEmpty) WriteMessageBytes("\r\n", 2);
        WriteMessageBytes(before.data(), before.size());
        WriteMessageBytes("\r\n", 2);
      }
      heldEmpty = false;
      // A stop ends the mailbox at a message boundary, so that the message
      // being read is stored whole.
      if (Stop.load(std::memory_order_relaxed)) break;
      if (!CheckupFile(Dest, true, kImportStoreFlags, date, Counts)) {
        ok = false;
        break;
      }
      date = d > 0 ? d : NowLocal();
      progress.Notify(pos, false);
      if (after.empty()) continue;
      WriteMessageBytes(after.data(), after.size());
      WriteMessageBytes("\r\n", 2);
      continue;
    }
    if (!MessageOpen()) continue;
    if (heldEmpty) WriteMessageBytes("\r\n", 2);
    heldEmpty = text.empty();
    if (heldEmpty) continue;
    WriteMessageBytes(text.data(), text.size());
    WriteMessageBytes("\r\n", 2);
  }
  std::free(buf);
  std::fclose(In);
  if (ok && CheckupFile(Dest, false, kImportStoreFlags, date, Counts)) progress.Notify(size, true);
  CloseMessage();
  // Whether the mailbox ended, was stopped or failed: what was stored is committed.
  CommitStored(Dest, Counts);
  return ok;
}
