#pragma once
// The displayed counters of an IMAP folder, derived from the temporary
// values that STATUS, SEARCH and untagged counts leave in the folder, and
// the helpers that store UIDNEXT and UIDVALIDITY and say whether they
// changed. Everything here runs under the global folder lock.

#include <cstdint>

class TMailFolder;

// Temporary IMAP values of a folder (not stored with it).
namespace imtv {
constexpr std::int32_t SearchDeletedAll = 328, SearchDeletedUnseen = 329, StatusMessagesValue = 330,
                       StatusMessagesValid = 331, StatusRecentValue = 332, StatusRecentValid = 333,
                       StatusUnseenValue = 334, StatusUnseenValid = 335, UidNext = 336, UidValidity = 337,
                       UntaggedExistsValue = 338, UntaggedExistsValid = 339, UntaggedRecentValue = 340,
                       UntaggedRecentValid = 341, CountChanged = 344, SearchUnseenAll = 345,
                       SearchUnseenValid = 346, ReportedScanned = 348;
}  // namespace imtv

// Main-window messages: a folder's counters changed (second parameter the
// folder), and its no-select state changed.
inline constexpr std::uint32_t WM_IMAP_FOLDER_COUNTERS_CHANGED = 3002;
inline constexpr std::uint32_t WM_IMAP_FOLDER_NOSELECT_CHANGED = 3179;

struct TImapDisplayCounters {
  bool HaveUnread = false, HaveTotal = false;
  std::int32_t Unread = 0, Total = 0;
};

// Unread = unseen less deleted unseen; total = MESSAGES (else EXISTS) less
// deleted; both only after a search. Caller holds the folder lock.
TImapDisplayCounters ComputeImapDisplayCounters(TMailFolder *F);
// Computes and stores the counters; a folder that became scanned, whose
// unread count moved, or that was not yet reported scanned is announced to
// the main window. Answers whether it was announced.
bool RefreshImapFolderCounters(TMailFolder *F);
// Store the value; true when it changed (UIDNEXT also when none was known,
// UIDVALIDITY only when a non-zero value was known and differs).
bool StoreImapUidNext(TMailFolder *F, std::uint32_t N);
bool StoreImapUidValidity(TMailFolder *F, std::uint32_t N);
