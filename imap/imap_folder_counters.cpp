/*
 * Turns the raw numbers that server replies left in a folder into the unread and total counts
 * shown to the user. RefreshImapFolderCounters computes, logs negative results, stores and decides
 * about the announcement under the folder lock, then posts to the main window once the lock is
 * released. The two store functions take the same lock and compare the new value with the one they
 * replace.
 */
#include "imap/imap_folder_counters.h"

#include <mutex>

#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/model_services.h"

// With 12 unseen messages, 2 of them deleted, MESSAGES 40 and 5 deleted in all, this gives Unread
// 10 and Total 35. Without a valid unseen search both Have flags stay false, and the caller leaves
// the folder's counts alone.
TImapDisplayCounters ComputeImapDisplayCounters(TMailFolder *F) {
  TImapDisplayCounters c;
  if (!F->GetBool(imtv::SearchUnseenValid)) return c;
  c.HaveUnread = true;
  c.Unread = F->GetInt(imtv::SearchUnseenAll) - F->GetInt(imtv::SearchDeletedUnseen);
  if (F->GetBool(imtv::StatusMessagesValid)) {
    c.HaveTotal = true;
    c.Total = F->GetInt(imtv::StatusMessagesValue);
  } else if (F->GetBool(imtv::UntaggedExistsValid)) {
    c.HaveTotal = true;
    c.Total = F->GetInt(imtv::UntaggedExistsValue);
  }
  if (c.HaveTotal) c.Total -= F->GetInt(imtv::SearchDeletedAll);
  return c;
}

namespace {

void ReportNegative(TMailFolder *F, const TImapDisplayCounters &C) {
  if (C.Unread >= 0 && (!C.HaveTotal || C.Total >= 0)) return;
  try {
    // Thrown and caught on the spot to have an Exception to hand to WriteExLog; the caller goes on
    // as usual.
    throw Exception(("EImapNegativeCounter: folder " + F->GetImapNameEncodedA() + " unseen " +
                    std::to_string(F->GetInt(imtv::SearchUnseenAll)) + " deleted unseen " +
                    std::to_string(F->GetInt(imtv::SearchDeletedUnseen)) + " total " + std::to_string(C.Total) +
                     " deleted " + std::to_string(F->GetInt(imtv::SearchDeletedAll)))
                        .c_str());
  } catch (const Exception &E) {
    WriteExLog(u"imap", u"RefreshImapFolderCounters", &E);
  }
}

}  // namespace

bool RefreshImapFolderCounters(TMailFolder *F) {
  bool changed = false;
  {
    std::lock_guard<TPellamCriticalSection> g(FolderLock());
    const bool wasScanned = F->Scanned();
    // Read before SetUnread, so that the comparison below is with the former count.
    const std::int32_t oldUnread = F->GetInt(fldv::Unread);
    F->SetBool(imtv::CountChanged, false);
    const TImapDisplayCounters c = ComputeImapDisplayCounters(F);
    ReportNegative(F, c);
    if (c.HaveUnread) F->SetUnread(c.Unread);
    if (c.HaveTotal) F->SetTotal(c.Total);
    if (c.HaveUnread && c.HaveTotal && F->User) F->User->FoldersModified();
    if (!wasScanned && c.HaveUnread && c.HaveTotal) {
      F->SetScanned(true);
      changed = true;
    } else if (c.HaveUnread && c.Unread != oldUnread) {
      changed = true;
    } else if (F->Scanned() && !F->GetBool(imtv::ReportedScanned)) {
      F->SetBool(imtv::ReportedScanned, true);
      changed = true;
    }
  }
  if (changed)
    MainWindowServices().PostToMainWindow(WM_IMAP_FOLDER_COUNTERS_CHANGED, 0, reinterpret_cast<std::uintptr_t>(F));
  return changed;
}

bool StoreImapUidNext(TMailFolder *F, std::uint32_t N) {
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  const auto v = static_cast<std::int32_t>(N == 0 ? 1 : N);
  const std::int32_t old = F->GetInt(imtv::UidNext);  // 0: none known (0 is stored as 1)
  const bool changed = old == 0 || old != v;
  F->SetInt(imtv::UidNext, v);
  return changed;
}

// The first value, say 9 over a stored 0, answers false; 12 over 9 answers true. The value is
// stored in either case, and the casts bring numbers above 2147483647 back unchanged for the
// unsigned comparison.
bool StoreImapUidValidity(TMailFolder *F, std::uint32_t N) {
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  const auto old = static_cast<std::uint32_t>(F->GetInt(imtv::UidValidity));
  F->SetInt(imtv::UidValidity, static_cast<std::int32_t>(N));
  return old != 0 && old != N;
}
