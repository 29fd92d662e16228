/*
 * Keeps copies of viewed messages in order and moves a position among them. AddMessage looks for
 * an entry with SameHistoryMessage, refreshes it or appends a copy, then trims; SetPtr changes
 * only Index. The TUser methods create the history on first use and forward to these two.
 */
#include "model/view_history.h"

#include "foundation/report_except.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_record.h"

namespace {
void FreeEntry(TMailMessage *M) {
  TMailMessageFree()(M);
}
}  // namespace

bool SameHistoryMessage(TMailMessage *A, TMailMessage *B) {
  if (!A || !B || A->Folder != B->Folder) return false;
  if (A->BaseUID() == B->BaseUID()) return true;
  return A->Folder && A->Folder->IsIMAP() && B->ServerDwordUID() != 0 && A->ServerDwordUID() == B->ServerDwordUID();
}

TMsgViewHistory::~TMsgViewHistory() {
  for (TMailMessage *M : fItems) FreeEntry(M);
}

int TMsgViewHistory::AddMessage(const TMailMessage *M) {
  if (!M) return Index;
  TMailMessage *C = M->Duplicate();
  for (std::size_t i = 0; i < fItems.size(); ++i) {
    TMailMessage *E = fItems[i];
    bool same = false;
    try {
      same = SameHistoryMessage(E, C);
    } catch (const std::exception &e) {
      WriteExLog(u"Records", u"MVHistory", &e);
      continue;
    }
    if (!same) continue;
    // Copied before Assign so that the entry keeps its own mark, whatever mark the message viewed
    // again has.
    C->SetHistoryParked(E->HistoryParked());
    E->Assign(C);
    FreeEntry(C);
    C = E;
    // The current inner entry is refreshed in place: with entries 1, 2, 3 and Index 1, viewing 2
    // again changes neither order nor position.
    if (Index == static_cast<int>(i) && i + 1 != fItems.size()) return Index;
    fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  fItems.push_back(C);
  // The newest entry is never dropped; parked ones stay even above the limit.
  for (std::size_t i = 0; fItems.size() > kMaxEntries && i + 1 < fItems.size();) {
    if (fItems[i]->HistoryParked()) {
      ++i;
      continue;
    }
    FreeEntry(fItems[i]);
    fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(i));
  }
  Index = Count() - 1;
  return Index;
}

int TMsgViewHistory::SetPtr(TMVHistoryOrigin Origin, int Offset) {
  // Wide enough that Index + Offset cannot overflow before the clamping.
  long long p = Index;
  switch (Origin) {
    case vhoFromStart: p = Offset; break;
    case vhoRelative: p = static_cast<long long>(Index) + Offset; break;
    case vhoFromEnd: p = static_cast<long long>(Count()) - Offset; break;
  }
  if (p < 0) p = 0;
  // Follows the lower bound so that an empty history ends at -1.
  if (p >= Count()) p = Count() - 1;
  Index = static_cast<int>(p);
  return Index;
}

int TUser::AddMVHistory(TMailMessage *M) {
  if (!MVHistory) MVHistory = std::make_unique<TMsgViewHistory>();
  return MVHistory->AddMessage(M);
}

int TUser::SetMVHistoryPtr(TMVHistoryOrigin Origin, int Offset) {
  if (!MVHistory) MVHistory = std::make_unique<TMsgViewHistory>();
  return MVHistory->SetPtr(Origin, Offset);
}
