#include "filters/rules/inbox_collector.h"

#include "foundation/data_container.h"
#include "model/message_record.h"
#include "msgbase/folder_actions.h"

namespace {
constexpr double kNewDays = 60.0;
}

TMailCollectMsg::TMailCollectMsg(TUser *AUser, bool AEmailByFrom, TDateTime ANow)
    : fUser(AUser), fEmailByFrom(AEmailByFrom), fNow(ANow) {
  DeletedMode = mbdHide;
}

bool TMailCollectMsg::IsHeaderOK(TMailFolder *, std::int32_t, const TUNewBaseIdxRecord &) { return true; }

bool TMailCollectMsg::IsMessageOK(TMailMessage *M, TUnixMsgBase *, bool &) {
  if (!M || (M->BaseFlags() & mmflag::Deleted)) return false;
  TmEmailInfo e;
  e.FromAddr = M->FromAddrW();
  e.ToAddr = M->ToAddrW();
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
