/*
 * Stores one message in a folder's base, commits it to the disk and then starts what is to follow
 * the store. StoreAndCommit tells failed, stored and durable apart; SaveMessageInFolder builds on
 * it, turns stored but not durable into a failure and calls the AfterStore service only for a
 * durable message. The message's record passes between them with one use held, which the receiver
 * must let go. Separately, ResolveStoreFlags reads a message's header from a stream and has
 * MozillaStatusFlags turn its status line into message flags.
 */
#include "model/after_store.h"

#include <algorithm>
#include <cctype>

#include "foundation/exceptions.h"
#include "foundation/hook_tables.h"
#include "foundation/report_except.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/msg_actions.h"

PL_HOOK_TABLE(TAfterStoreServices, AfterStoreServices)

TStoreResult StoreAndCommit(TMailFolder *Folder, TStream &S, std::uint32_t Flags, std::uint32_t RcvTimeUnix,
                            const std::string &ServerUID, TMailMessage **NewRecord, std::uint32_t XLT,
                            const std::u16string &Memo, const std::string &CustomData, std::uint64_t UserFlagsOn) {
  // Cleared first, so that each failure path below leaves the caller with nullptr and not a stale
  // pointer.
  if (NewRecord) *NewRecord = nullptr;
  if (!Folder) return TStoreResult::Failed(u"No folder to store the message in");
  TStoreResult r;
  TMailMessage *M = nullptr;
  {
    TFolderSession mb(Folder, TSessionKind::Write, true);
    if (!mb) {
      r = TStoreResult::Failed(u"The folder's message base cannot be written: " + Folder->BaseName());
    } else {
      // The index entry goes out with the store's other changes, before the commit syncs it.
      mb->BeginChanges();
      r = mb->StoreMsg(&S, ServerUID, Flags, XLT, Memo, &M, CustomData, RcvTimeUnix);
      // The use is taken while the session is still open; further down it is either handed over
      // through NewRecord or let go.
      if (M) M->IncUse();
      if (r.Stored() && UserFlagsOn != 0 && mb->SetUserFlagsLocalBaseEx(r.Index, UserFlagsOn, 0) && M)
        M->SetUserFlags(static_cast<std::int64_t>(UserFlagsOn));
      // Runs after a failed store too, so that BeginChanges is matched on both paths.
      const bool entriesOut = mb->EndChanges();
      // An index that was not written skips the commit. Either failure adds a reason but leaves
      // the outcome at stored, so the caller still gets the record.
      if (r.Stored() && (!entriesOut || !mb->Commit()))
        r.Reason = u"The folder's message base cannot be written to the disk: " +
                   (entriesOut ? mb->CommitError() : std::u16string(u"its index could not be written"));
      else if (r.Stored())
        r.Outcome = TStoreOutcome::Durable;
    }
  }
  if (!r.IsDurable()) {
    const Exception e(r.Reason);
    WriteExLog(u"Records", u"the message was not stored in " + Folder->Name(), &e);
  }
  if (NewRecord && r.Stored())
    *NewRecord = M;
  else if (M)
    M->DecUse();
  return r;
}

TStoreResult SaveMessageInFolder(TMailFolder *Folder, TStream &S, std::uint32_t Flags, std::uint32_t RcvTimeUnix,
                                 TAfterStore *After, const std::string &ServerUID) {
  TMailMessage *M = nullptr;
  TStoreResult r = StoreAndCommit(Folder, S, Flags, RcvTimeUnix, ServerUID, &M);
  if (!r.IsDurable()) {
    // A save that is not on the disk counts as not made.
    if (r.Stored()) r = TStoreResult::Failed(r.Reason);
  } else if (M) {
    // Moving takes the follow-ups out of the caller's struct, so they belong to this local one and
    // end with it.
    TAfterStore after = After ? std::move(*After) : TAfterStore();
    after.Record = M;
    AfterStoreServices().AfterStore(after);
  }
  // On the failure paths nothing was moved out, so this is what drops the caller's follow-ups
  // unrun.
  if (After) After->FollowUps.clear();
  if (M) M->DecUse();
  return r;
}

namespace {

// A carriage return is dropped at the end only, which is enough to make the blank line of a CRLF
// header come out empty.
std::string_view TrimBlanks(std::string_view V) {
  while (!V.empty() && (V.front() == ' ' || V.front() == '\t')) V.remove_prefix(1);
  while (!V.empty() && (V.back() == ' ' || V.back() == '\t' || V.back() == '\r')) V.remove_suffix(1);
  return V;
}

// The colon must follow the name directly, so X-Mozilla-Status does not match a line of
// X-Mozilla-Status2.
bool HeaderNameIs(std::string_view Line, std::string_view Name) {
  if (Line.size() <= Name.size() || Line[Name.size()] != ':') return false;
  for (std::size_t i = 0; i < Name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(Line[i])) != std::tolower(static_cast<unsigned char>(Name[i])))
      return false;
  return true;
}

}  // namespace

bool MozillaStatusFlags(std::string_view Header, std::uint32_t &Flags) {
  bool present = false, read = false;
  std::uint32_t status = 0;
  for (std::size_t p = 0; p < Header.size();) {
    std::size_t e = Header.find('\n', p);
    if (e == std::string_view::npos) e = Header.size();
    const std::string_view line = Header.substr(p, e - p);
    if (TrimBlanks(line).empty()) break;  // the end of the header
    if (HeaderNameIs(line, "X-Mozilla-Status2")) present = true;
    if (HeaderNameIs(line, "X-Mozilla-Status")) {
      present = true;
      // 17 is the length of the name and its colon; HeaderNameIs has made sure that the line is at
      // least that long.
      const std::string_view v = TrimBlanks(line.substr(17));
      std::uint32_t n = 0;
      // Eight hex digits fill the 32 bits of n. A longer value may wrap in the loop, but its
      // result is not used.
      bool ok = !v.empty() && v.size() <= 8;
      for (const char c : v) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                               : -1;
        if (d < 0) ok = false;
        n = n * 16 + static_cast<std::uint32_t>(d < 0 ? 0 : d);
      }
      // An unreadable value leaves an earlier readable one standing; of several readable ones the
      // last counts.
      if (ok) {
        status = n;
        read = true;
      }
    }
    p = e + 1;
  }
  if (!present || !read) return false;
  // Status 1001 sets 0x0001 and 0x1000 and so gives 0x2 | 0x80 = 0x82. Status bits outside this
  // table are dropped.
  const struct {
    std::uint32_t Status, Flag;
  } map[] = {{0x0001, 0x2}, {0x0002, 0x4}, {0x0004, 0x40}, {0x0008, 0x1}, {0x1000, 0x80}};
  Flags = 0;
  for (const auto &m : map)
    if (status & m.Status) Flags |= m.Flag;
  return true;
}

std::uint32_t ResolveStoreFlags(TStream &S, std::uint32_t Flags) {
  if (!(Flags & kStoreFlagMozillaStatus)) return Flags;
  Flags &= ~kStoreFlagMozillaStatus;
  // The header is read in small steps up to its end (64 KB at most), as
  // imports store many small messages.
  constexpr std::size_t kStep = 4096, kMax = 64 * 1024;
  const std::int64_t at = S.GetPosition();
  std::string head;
  while (head.size() < kMax) {
    const std::size_t had = head.size();
    head.resize(had + kStep);
    const std::int64_t got = S.Read(head.data() + had, static_cast<std::int64_t>(kStep));
    head.resize(had + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    if (got <= 0) break;
    // The search backs up two bytes, as the blank line may be split between reads: with "\n\r" at
    // 4094 and the last "\n" at 4096, it has to start at 4094.
    const std::size_t from = had > 2 ? had - 2 : 0;
    if (head.find("\n\n", from) != std::string::npos || head.find("\n\r\n", from) != std::string::npos) break;
  }
  // Back to the start of the message, so that whoever reads the stream next gets the header as
  // well.
  S.Seek(at, soBeginning);
  std::uint32_t mapped = 0;
  return MozillaStatusFlags(head, mapped) ? mapped : Flags;
}
