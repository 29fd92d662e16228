/*
 * Turns stored folders into the entries that AnalyzeAccount groups. CollectFolder runs the
 * "scan.filter" action with a TMailCollectMsg as its filter and waits for it, and
 * TInboxAnalysisRun does this for one folder per Step. The walks are kept in pairs, Sent before
 * Inbox, and the final Step relies on that order. Rows point into the collectors' entries, so the
 * run holds its collectors until it is destroyed.
 */
#include "filters/rules/inbox_collector.h"

#include "foundation/data_container.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msgbase/folder_actions.h"

namespace {
// In days, the unit in which a TDateTime counts.
constexpr double kNewDays = 60.0;
}

TMailCollectMsg::TMailCollectMsg(TUser *AUser, bool AEmailByFrom, TDateTime ANow)
    : fUser(AUser), fEmailByFrom(AEmailByFrom), fNow(ANow) {
  DeletedMode = mbdHide;
}

bool TMailCollectMsg::IsHeaderOK(TMailFolder *, std::int32_t, const TUNewBaseIdxRecord &) { return true; }

bool TMailCollectMsg::IsMessageOK(TMailMessage *M, TFolderBase *, bool &) {
  if (!M || (M->BaseFlags() & mmflag::Deleted)) return false;
  TmEmailInfo e;
  e.FromAddr = M->FromAddrW();
  e.ToAddr = M->ToAddrW();
  // An entry without its key address could join no group, so it is left out.
  if ((fEmailByFrom ? e.FromAddr : e.ToAddr).empty()) return false;
  e.FromName = M->FromName();
  e.ToNameW = M->ToNameW();
  e.newmsg = M->_RcvDate() >= fNow - kNewDays;
  e.user = fUser;
  e.Record = M;
  Entries.push_back(std::move(e));
  return true;
}

TMailCollectMsg *CollectFolder(TMailFolder *AFolder, TUser *AUser, bool AEmailByFrom, TDateTime ANow) {
  if (!AFolder) return nullptr;
  auto *c = new TMailCollectMsg(AUser, AEmailByFrom, ANow);
  // This use belongs to the caller; the failure path below gives it back.
  c->IncUse();
  TDataContainer params;
  params.SetPtr(kScanFilterLoadFilterValue, c);
  auto run = RunFolderAction("scan.filter", &params, {AFolder});
  if (!run) {
    c->DecUse();
    return nullptr;
  }
  run->Wait();
  return c;
}

TInboxAnalysisRun::TInboxAnalysisRun(std::vector<TUser *> AUsers, TInboxAnalysisSettings ASettings, TDateTime ANow)
    : fSettings(std::move(ASettings)), fNow(ANow) {
  for (TUser *u : AUsers) {
    if (!u || !u->OKPassword() || !u->Inbox || !u->SentBox) continue;
    // Both walks are added together, Sent first, because the grouping steps through fWalks by
    // twos.
    fWalks.push_back({u, u->SentBox, false});
    fWalks.push_back({u, u->Inbox, true});
  }
  if (fWalks.empty()) fDone = true;
}

TInboxAnalysisRun::~TInboxAnalysisRun() {
  // The rows go first, as their Entries point into the collectors released next.
  fRows.clear();
  for (TWalk &w : fWalks)
    if (w.Collector) w.Collector->DecUse();
}

std::u16string TInboxAnalysisRun::NextFolderText() const {
  if (fNext >= fWalks.size()) return {};
  const TWalk &w = fWalks[fNext];
  return w.User->Name() + u" " + w.Folder->DisplayName();
}

int TInboxAnalysisRun::Progress() const {
  if (fWalks.empty() || fDone) return 100;
  // With two walks, one finished gives 1 * 100 / 2 = 50.
  return static_cast<int>(fNext * 100 / fWalks.size());
}

bool TInboxAnalysisRun::Step() {
  if (fDone) return false;
  if (fNext < fWalks.size()) {
    TWalk &w = fWalks[fNext++];
    w.Collector = CollectFolder(w.Folder, w.User, w.ByFrom, fNow);
    return true;
  }
  // Every walk has ended: group each account's Inbox against its Sent folder.
  for (std::size_t i = 0; i + 1 < fWalks.size(); i += 2) {
    TWalk &sent = fWalks[i];
    TWalk &inbox = fWalks[i + 1];
    // A folder that failed, or was not reached after StopWalking, drops its whole account.
    if (!sent.Collector || !inbox.Collector) continue;
    TAccountSettings a(*inbox.User);
    auto rows = AnalyzeAccount(inbox.User, a.GetFromAddr(), inbox.Collector->Entries, sent.Collector->Entries,
                               fSettings, static_cast<int>(fRows.size()));
    for (auto &r : rows) fRows.push_back(std::move(r));
  }
  fDone = true;
  return false;
}
