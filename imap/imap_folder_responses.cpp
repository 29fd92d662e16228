/*
 * Turns parsed untagged IMAP answers into changes of a folder's counters, its watcher's sequence
 * table and the local messages, and asks the caller's callbacks for a count or a rescan when the
 * folder may have changed. For a connection, ApplyConnectionFolderResponse finds or takes the
 * watcher, passes the answer to ApplySelectedFolderResponse and applies the flags of a returned
 * FETCH record. STATUS answers take a separate path that needs no selected folder. The folder's
 * fields are set here under FolderLock and the callbacks are called after it is released; the
 * table of held watchers has its own mutex.
 */
#include "imap/imap_folder_responses.h"

#include "foundation/hook_tables.h"

#include <map>
#include <mutex>

#include "imap/imap_flag_replies.h"
#include "imap/imap_folder_counters.h"
#include "imap/imap_watcher.h"
#include "model/folder.h"
#include "model/folder_files.h"
#include "model/folder_store.h"

namespace {

const TImapAnswerToken *Item(const TImapTokenList &R, int I) { return I < R.GetCount() ? R.GetSubItem(I) : nullptr; }

// Accepts null, so one call tests both that an item is present and that it is a list.
bool IsList(const TImapAnswerToken *T) { return T && (T->TokenType == ttList || T->TokenType == ttOptionalList); }

// The index of the keyword after an optional "*" and an optional number.
int KeywordIndex(const TImapTokenList &R) {
  // "* 2 EXPUNGE" gives 2, "2 EXPUNGE" gives 1 and "OK [UIDNEXT 50]" gives 0. When nothing follows
  // the number the result equals the item count, so callers fetch the keyword through Item and
  // check for null.
  int i = 0;
  if (Item(R, i) && Item(R, i)->TokenType == ttAtom && Item(R, i)->GetTextA() == "*") ++i;
  if (Item(R, i) && Item(R, i)->TokenType == ttNumber) ++i;
  return i;
}

// Kw must come from KeywordIndex on the same list, which guarantees that item Kw - 1 exists. The
// result -1 means no number and is kept apart from 0, because "0 EXISTS" is a valid count.
std::int64_t NumberBefore(const TImapTokenList &R, int Kw) {
  return Kw > 0 && Item(R, Kw - 1)->TokenType == ttNumber ? Item(R, Kw - 1)->GetNumber() : -1;
}

}  // namespace

PL_HOOK_TABLE(TImapFolderResponseHooks, ImapFolderResponseHooks)

std::unique_ptr<TImapMessage> ImapMessageFromFetch(const TImapTokenList &R) {
  const int kw = KeywordIndex(R);
  const TImapAnswerToken *k = Item(R, kw), *attrs = Item(R, kw + 1);
  if (!k || ImapStdResponseOf(k->GetTextA()) != isrFetch || !IsList(attrs)) return nullptr;
  auto M = std::make_unique<TImapMessage>();
  // The attributes come as name and value pairs; a last name without a value is left out by the
  // bound.
  for (int i = 0; i + 1 < attrs->GetCount(); i += 2) {
    const TImapAnswerToken *name = attrs->GetSubItem(i), *value = attrs->GetSubItem(i + 1);
    switch (name->GetAtom()) {
      case iaUID: M->SetUID(static_cast<std::uint32_t>(value->GetNumber())); break;
      case iaRfcSize: M->SetSize(value->GetNumber()); break;
      case iaIntlDate: M->SetInternalDate(value->GetTextA()); break;
      case iaFlags:
        // A value that is no list, such as NIL, leaves the record without flags instead of being
        // read as an empty set of them. Envelope and structure follow the same rule.
        if (IsList(value)) M->AddFlags(*value);
        break;
      case iaEnvelope:
        if (IsList(value)) M->AddEnvelope(*value);
        break;
      case iaBody:
      case iaBodyStructure:
        if (IsList(value)) M->AddStructure(*value);
        break;
      default: break;
    }
  }
  return M;
}

TImapFlagApplyResult ApplyImapMessageFlags(TMailFolder *F, const TImapMessage &M) {
  TFlagRepliesFromServerList L;
  L.Add(M);
  // A record that yields no entry, such as one without a UID, returns before the local folder is
  // touched.
  if (L.Items().empty()) return {};
  return ApplyImapFlagReplies(F, L, true);
}

std::unique_ptr<TImapMessage> ApplySelectedFolderResponse(TImapFolderWatcher &W, TImapStdResponse Kind,
                                                          const TImapTokenList &R, const TImapFolderRequests &Req) {
  TMailFolder *F = W.Folder();
  const int kw = KeywordIndex(R);
  const std::int64_t n = NumberBefore(R, kw);
  if (Kind == isrFetch) {
    auto M = ImapMessageFromFetch(R);
    // Sequence numbers start at 1, so a missing number (-1) or 0 cannot be placed in the table and
    // the record goes back as it was parsed.
    if (!M || n <= 0) return M;
    // A FETCH with a UID teaches the watcher the pair, and a later one without a UID is resolved
    // from it: after "2 FETCH (UID 41 ...)", "2 FETCH (FLAGS ...)" gets UID 41. A lookup result of
    // 0 means unknown and leaves the record without a UID.
    if (M->Has(imvUID)) W.AddSeq(static_cast<std::uint32_t>(n), M->ServerUID());
    else if (std::uint32_t uid = W.FindUidBySeq(static_cast<std::uint32_t>(n))) M->SetUID(uid);
    return M;
  }
  if (Kind == isrExpunge) {
    if (n <= 0) return nullptr;
    if (W.OnCounterSearchNeeded || !Req.CounterSearch) {
      W.Expunged(static_cast<std::uint32_t>(n));
    } else {
      // An EXPUNGE the watcher cannot place asks this answer's requester for the recount.
      struct TLend {
        TImapFolderWatcher &W;
        // Clearing to null restores the earlier state, since this branch is entered only when the
        // watcher had no requester. The destructor does it even if Expunged throws; otherwise the
        // watcher would keep a callback that outlives this answer.
        ~TLend() { W.OnCounterSearchNeeded = nullptr; }
      } lend{W};
      W.OnCounterSearchNeeded = Req.CounterSearch;
      W.Expunged(static_cast<std::uint32_t>(n));
    }
    return nullptr;
  }
  bool existsChanged = false, uidNextChanged = false, first = false, reported = false;
  if (Kind == isrExists && n >= 0) {
    W.UpdateCounter("EXISTS", n);
    std::lock_guard<TPellamCriticalSection> g(FolderLock());
    const bool known = F->GetBool(imtv::UntaggedExistsValid);
    // The old state has to be read before the fields below are overwritten. A first count is a
    // change even if it equals the stored value.
    first = !known;
    existsChanged = !known || F->GetInt(imtv::UntaggedExistsValue) != n;
    F->SetInt(imtv::UntaggedExistsValue, static_cast<std::int32_t>(n));
    F->SetBool(imtv::UntaggedExistsValid, true);
    // The newer EXISTS replaces the count from an earlier STATUS answer, which is therefore no
    // longer valid.
    F->SetBool(imtv::StatusMessagesValid, false);
    F->SetBool(imtv::CountChanged, true);
    reported = true;
  } else if (Kind == isrRecent && n >= 0) {
    std::lock_guard<TPellamCriticalSection> g(FolderLock());
    // RECENT does not count as a change of the folder, so on a folder already scanned it is stored
    // and asks for nothing.
    first = !F->GetBool(imtv::UntaggedRecentValid);
    F->SetInt(imtv::UntaggedRecentValue, static_cast<std::int32_t>(n));
    F->SetBool(imtv::UntaggedRecentValid, true);
    reported = true;
  } else if (Kind == isrOK) {
    const TImapAnswerToken *code = Item(R, kw + 1);
    // An OK without a code of at least two items, such as "OK still here", ends here and asks for
    // nothing, even if the folder was never scanned.
    if (!code || code->TokenType != ttOptionalList || code->GetCount() < 2) return nullptr;
    const TImapAnswerToken *atom = code->GetSubItem(0), *num = code->GetSubItem(1);
    if (num->TokenType != ttNumber) return nullptr;
    const auto v = static_cast<std::uint32_t>(num->GetNumber());
    switch (atom->GetAtom()) {
      case iaUIDValidity:
        W.UpdateCounter("UIDVALIDITY", v);
        // True means that a known value was replaced by a different one, so the local UIDs no
        // longer name the same messages. The first value ever stored does not clear anything.
        if (StoreImapUidValidity(F, v)) {
          W.ClearLocalCache();
          return nullptr;
        }
        reported = true;
        break;
      case iaUIDNext:
        W.UpdateCounter("UIDNEXT", v);
        uidNextChanged = StoreImapUidNext(F, v);
        reported = true;
        break;
      default: return nullptr;
    }
  }
  if (!reported) return nullptr;
  bool scanned;
  {
    std::lock_guard<TPellamCriticalSection> g(FolderLock());
    // Copied out under the lock so that the callbacks below can run without it.
    scanned = F->Scanned();
    if (existsChanged || uidNextChanged || !scanned) F->SetBool(imtv::SearchUnseenValid, false);
  }
  if (existsChanged || uidNextChanged || !scanned) {
    if (Req.CounterSearch) Req.CounterSearch(F);
    // The first "10 EXISTS" passes false, so expunged messages are checked too; a later "13
    // EXISTS" or a new UIDNEXT passes true.
    if (Req.Rescan) Req.Rescan(F, !first);
  }
  return nullptr;
}

namespace {

std::mutex &HeldLock() {
  static std::mutex m;
  return m;
}

// Each entry holds one use of its watcher, taken with GetFolderWatcher and given back with
// ReleaseFolderWatcher. The map may only be touched under HeldLock. The key serves for comparison
// alone and is not dereferenced.
std::map<const void *, TImapFolderWatcher *> &Held() {
  static std::map<const void *, TImapFolderWatcher *> h;
  return h;
}

}  // namespace

void ReleaseConnectionWatcher(const void *AConnection) {
  TImapFolderWatcher *W = nullptr;
  {
    std::lock_guard<std::mutex> g(HeldLock());
    auto it = Held().find(AConnection);
    if (it == Held().end()) return;
    W = it->second;
    // The entry leaves the map under the lock and the watcher is released after it, so a second
    // call for the same connection finds nothing and cannot release twice.
    Held().erase(it);
  }
  ReleaseFolderWatcher(W);
}

void ApplyConnectionFolderResponse(const void *AConnection, TMailFolder *ASelected, TImapStdResponse Kind,
                                   const TImapTokenList &R, const TImapFolderRequests &Req) {
  TImapFolderWatcher *W = nullptr, *old = nullptr;
  {
    std::lock_guard<std::mutex> g(HeldLock());
    auto it = Held().find(AConnection);
    // The connection has moved to another folder or to none. The old watcher is only set aside
    // here and released once the lock is free.
    if (it != Held().end() && it->second->Folder() != ASelected) {
      old = it->second;
      Held().erase(it);
      it = Held().end();
    }
    if (ASelected) {
      if (it == Held().end()) {
        W = GetFolderWatcher(ASelected, true);
        // A watcher that already existed may hold numbers from an earlier selection; with those, a
        // FETCH without a UID could change the wrong message.
        W->ClearServerSequences();
        Held()[AConnection] = W;
      } else {
        W = it->second;
      }
    }
  }
  if (old) ReleaseFolderWatcher(old);
  if (!W) return;
  // The watcher stays held by this connection while it is used here.
  std::unique_ptr<TImapMessage> M = ApplySelectedFolderResponse(*W, Kind, R, Req);
  // Only a FETCH hands back a record, so EXPUNGE and the counters end here.
  if (!M || !M->Has(imvFlags)) return;
  // The counts are asked of the server, not moved here: a search already
  // under way may have counted this change (many answers in a row ask for
  // one search, which joins the waiting one). Flags of a message whose
  // sequence number the watcher cannot place are left to that search,
  // which lists every flag when the local ones disagree.
  const bool moved = !M->Has(imvUID) || ApplyImapMessageFlags(ASelected, *M).CountsMoved > 0;
  if (moved && Req.CounterSearch) Req.CounterSearch(ASelected);
}

std::string ImapStatusMailbox(const TImapTokenList &R) {
  const int kw = KeywordIndex(R);
  const TImapAnswerToken *k = Item(R, kw), *name = Item(R, kw + 1);
  if (!k || ImapStdResponseOf(k->GetTextA()) != isrStatus || !name || IsList(name)) return std::string();
  return name->GetTextA();
}

void ApplyImapStatusResponse(TMailFolder *F, const TImapTokenList &R, const TImapFolderRequests &Req) {
  const int kw = KeywordIndex(R);
  // In "STATUS INBOX (MESSAGES 3)" the items are two places after the keyword. The keyword itself
  // is not checked, so the caller has to pass a STATUS answer.
  const TImapAnswerToken *items = Item(R, kw + 2);
  if (!F || !IsList(items)) return;
  bool haveMessages = false, haveValidity = false, haveNext = false;
  std::int64_t messages = 0;
  std::uint32_t validity = 0, next = 0;
  {
    std::lock_guard<TPellamCriticalSection> g(FolderLock());
    for (int i = 0; i + 1 < items->GetCount(); i += 2) {
      const TImapAnswerToken *v = items->GetSubItem(i + 1);
      if (v->TokenType != ttNumber) continue;
      const std::int64_t n = v->GetNumber();
      switch (items->GetSubItem(i)->GetAtom()) {
        case iaMessages:
          F->SetInt(imtv::StatusMessagesValue, static_cast<std::int32_t>(n));
          F->SetBool(imtv::StatusMessagesValid, true);
          haveMessages = true;
          messages = n;
          break;
        case iaRecent:
          F->SetInt(imtv::StatusRecentValue, static_cast<std::int32_t>(n));
          F->SetBool(imtv::StatusRecentValid, true);
          break;
        case iaUnseen:
          F->SetInt(imtv::StatusUnseenValue, static_cast<std::int32_t>(n));
          F->SetBool(imtv::StatusUnseenValid, true);
          F->SetBool(343, false);  // the selected folder's own UNSEEN count is no longer current
          break;
        case iaUIDNext:
          // UIDNEXT and UIDVALIDITY are only collected here; they are stored after the lock is
          // released, through functions that also tell whether the value changed.
          haveNext = true;
          next = static_cast<std::uint32_t>(n);
          break;
        case iaUIDValidity:
          haveValidity = true;
          validity = static_cast<std::uint32_t>(n);
          break;
        default: break;
      }
    }
  }
  const bool nextChanged = haveNext && StoreImapUidNext(F, next);
  if (haveValidity && StoreImapUidValidity(F, validity)) {
    DeletePhysicallyEx(F);
    // With false, only a watcher that already exists is returned. It has to forget its UID index,
    // which described the messages just deleted.
    if (TImapFolderWatcher *W = GetFolderWatcher(F, false)) {
      W->DropUidIndex();
      ReleaseFolderWatcher(W);
    }
    return;
  }
  // If the folder cannot be opened this stays 0, so any message on the server leads to a count.
  std::int32_t local = 0;
  {
    TFolderSession MB(F, TSessionKind::Read);
    if (MB) {
      local = MB->Count();
      MB.End();
    }
  }
  bool scanned;
  {
    std::lock_guard<TPellamCriticalSection> g(FolderLock());
    scanned = F->Scanned();
  }
  const bool outbox = F->GetFolderType() == fldtOutbox;
  // With 12 messages on the server and 10 here a count is asked for; with 10 on both sides, the
  // same UIDNEXT and a scanned folder it is not. An outbox asks whenever the server holds any
  // message at all.
  if (nextChanged || !scanned || !haveMessages || messages > local || (outbox && messages > 0)) {
    {
      std::lock_guard<TPellamCriticalSection> g(FolderLock());
      F->SetBool(imtv::SearchUnseenValid, false);
    }
    if (Req.CounterSearch) Req.CounterSearch(F);
  }
}
