/*
 * Changes or lists many messages of one folder in a single session on its message base. Each
 * operation opens the base, picks messages from the index, acts on them by index and closes the
 * session; if the base cannot be opened it does nothing. ChoosePurge makes the selection for both
 * PurgeFolderMessagesWith and TFolderPurgeLister, so a listing and a purge follow the same rules.
 */
#include "msgbase/folder_helpers.h"

#include "model/folder_files.h"

#include <algorithm>

#include "foundation/date_time.h"
#include "model/folder_files.h"
#include "model/message_record.h"
#include "msgbase/dupe_finder.h"
#include "msgbase/unix_msg_base.h"

namespace {

// Changes the flags of every message that Pick takes; answers how many it took.
std::int32_t ChangeEach(TMailFolder *Folder, const std::function<bool(std::uint32_t)> &Pick, std::uint32_t On,
                        std::uint32_t Off) {
  TUnixMsgBase mb(Folder);
  if (!mb.BeginWrite()) return 0;
  std::int32_t n = 0;
  // Taken inside the write session, so that position i is also the index the flag change needs.
  const TMsgBaseSnapshot snap = mb.fIndex->Snapshot();
  for (std::size_t i = 0; i < snap->size(); ++i) {
    if (!Pick((*snap)[i].Rec.Flags)) continue;
    // Counts what Pick took; the result of the flag change is not looked at.
    ++n;
    mb.SetMsgFlagsLocalBaseEx(static_cast<std::int32_t>(i), On, Off);
  }
  mb.EndWriteEx();
  return n;
}

}  // namespace

std::int32_t EmptyFolderMessages(TMailFolder *Folder) {
  return ChangeEach(
      Folder, [](std::uint32_t F) { return !(F & (mmflag::Deleted | mmflag::Parked)); }, mmflag::Deleted, 0);
}

// Deleted messages are left alone and not counted, even when unread.
std::int32_t MarkFolderAllRead(TMailFolder *Folder) {
  return ChangeEach(
      Folder, [](std::uint32_t F) { return !(F & (mmflag::Read | mmflag::Deleted)); }, mmflag::Read, 0);
}

std::function<TFolderPurgeSettings(TMailFolder *)> &GetPurgeSettings() {
  // The folder's own answer (model/folder_files.h): a limit of -1 is off.
  static std::function<TFolderPurgeSettings(TMailFolder *)> f = [](TMailFolder *F) {
    TFolderPurgeSettings s;
    std::int32_t days = -1, msgs = -1;
    ::GetPurgeSettings(F, s.AltDel, s.PurgeUnread, days, msgs);
    // Zero and negative limits both mean off: days -1 with msgs 500 gives Days 0, MaxCount 500 and
    // Enabled true.
    s.Days = days > 0 ? days : 0;
    s.MaxCount = msgs > 0 ? msgs : 0;
    s.Enabled = s.Days > 0 || s.MaxCount > 0;
    return s;
  };
  return f;
}

std::int32_t PurgeFolderMessages(TMailFolder *Folder) {
  const TFolderPurgeSettings s = GetPurgeSettings()(Folder);
  if (!s.Enabled) return 0;
  return PurgeFolderMessagesWith(Folder, s, static_cast<std::uint32_t>(UnixTimeNow()));
}

namespace {

// The messages a purge deletes, oldest received first: those older than the
// day limit, then the oldest while more than MaxCount live messages remain.
// Deleted and parked messages never, unread ones only with PurgeUnread.
std::vector<std::int32_t> ChoosePurge(const TMsgBaseSnapshot &Snap, const TFolderPurgeSettings &S,
                                      std::uint32_t NowUnix, std::int32_t Live) {
  struct TCand {
    std::uint32_t Rcv;
    std::int32_t Idx;
  };
  std::vector<TCand> cands;
  std::int32_t counted = 0;
  for (std::size_t i = 0; i < Snap->size(); ++i) {
    const TUNewBaseIdxRecord &r = (*Snap)[i].Rec;
    if (r.Flags & mmflag::Deleted) continue;
    // Parked and protected unread messages count as live though they cannot be chosen, so a folder
    // may stay above MaxCount after a purge.
    ++counted;
    if (r.Flags & mmflag::Parked) continue;
    if (!(r.Flags & mmflag::Read) && !S.PurgeUnread) continue;
    cands.push_back({r.fRcvTimeUnix, static_cast<std::int32_t>(i)});
  }
  // A negative Live asks for the count made here.
  if (Live < 0) Live = counted;
  std::stable_sort(cands.begin(), cands.end(), [](const TCand &A, const TCand &B) { return A.Rcv < B.Rcv; });
  // 30 days give 2592000 seconds. The product is 64-bit because 50000 days, 4320000000 seconds,
  // would not fit in 32.
  const std::uint64_t limit = S.Days > 0 ? static_cast<std::uint64_t>(S.Days) * 86400u : 0;
  std::vector<std::int32_t> out;
  for (const TCand &c : cands) {
    // The test NowUnix > c.Rcv keeps a receive time in the future from wrapping round to a huge
    // age. A message exactly at the limit stays.
    const bool tooOld = limit && NowUnix > c.Rcv && NowUnix - c.Rcv > limit;
    const bool tooMany = S.MaxCount > 0 && Live > S.MaxCount;
    if (!tooOld && !tooMany) break;  // oldest first: nothing later is older
    out.push_back(c.Idx);
    // Deletions by age count towards MaxCount. With 5 live messages aged 40, 35, 10, 5 and 1 days,
    // Days 30 and MaxCount 3, the first two go by age, Live is then 3, and the loop stops at the
    // third.
    --Live;
  }
  return out;
}

}  // namespace

std::int32_t PurgeFolderMessagesWith(TMailFolder *Folder, const TFolderPurgeSettings &S, std::uint32_t NowUnix) {
  TUnixMsgBase mb(Folder);
  if (!mb.BeginWrite()) return 0;
  std::int32_t deleted = 0;
  // The whole choice is made before the first deletion, and its indices stay valid because
  // deleting does not move entries. Only deletions that succeed are counted.
  for (std::int32_t idx : ChoosePurge(mb.fIndex->Snapshot(), S, NowUnix, -1))
    if (mb.FreeChainExP(idx, false, S.AltDel, nullptr, false)) ++deleted;
  mb.EndWriteEx();
  return deleted;
}

TFolderPurgeLister::TFolderPurgeLister(TMailFolder *Folder, std::int32_t LiveCount)
    : TFolderPurgeLister(Folder, LiveCount, GetPurgeSettings()(Folder), static_cast<std::uint32_t>(UnixTimeNow())) {}

TFolderPurgeLister::TFolderPurgeLister(TMailFolder *Folder, std::int32_t LiveCount, const TFolderPurgeSettings &S,
                                       std::uint32_t NowUnix) {
  // Set ahead of the early returns, so a disabled purge or a base that cannot be read reports
  // nothing to delete and an unchanged live count.
  LiveAfter = LiveCount;
  AltDel = S.AltDel;
  // These masks mirror what ChoosePurge passes over: deleted, parked and, unless PurgeUnread is
  // set, unread messages.
  FlagsOff = mmflag::Deleted | mmflag::Parked;
  FlagsOn = S.PurgeUnread ? 0 : mmflag::Read;
  if (!S.Enabled || !Folder) return;
  TUnixMsgBase mb(Folder);
  if (!mb.BeginRead()) return;
  for (std::int32_t idx : ChoosePurge(mb.fIndex->Snapshot(), S, NowUnix, LiveCount))
    fChosen.push_back(mb.fIndex->GetBaseUID(idx));
  mb.EndRead();
  // IsHeaderOK searches by bisection, which needs the UIDs in order; ChoosePurge gave them by
  // receive time.
  std::sort(fChosen.begin(), fChosen.end());
  ToDeleteCount = static_cast<std::int32_t>(fChosen.size());
  LiveAfter = LiveCount - ToDeleteCount;
}

bool TFolderPurgeLister::IsHeaderOK(TMailFolder *, std::int32_t, const TUNewBaseIdxRecord &Rec) {
  // Matches by UID and ignores folder and index, so the walk must be over the folder the lister
  // was made for.
  return std::binary_search(fChosen.begin(), fChosen.end(), Rec.BaseUID);
}

std::int32_t KillFolderDupes(TMailFolder *Folder, const std::vector<TMailMessage *> *List, TDupeProgress Progress,
                             void *Arg) {
  TUnixMsgBase mb(Folder);
  if (!mb.BeginWrite()) return 0;
  auto *finder = new TDupeFinder();
  finder->IncUse();
  bool stop = false;
  if (List) {
    for (TMailMessage *m : *List)
      if (m && !m->Deleted()) finder->IsMessageOK(m, mb.fSeam, stop);
  } else {
    bool partial = false;
    mb.fIndex->GetFilteredMessageHeaders(finder, partial, 0, -1, 0, 0, mb.fSeam);
  }
  // Taken before the deletions, so the answer includes duplicates that could not be deleted.
  const std::int32_t found = static_cast<std::int32_t>(finder->Dupes.size());
  for (TMailMessage *d : finder->Dupes) {
    // A local copy, checked against the message's UID, so a stale index does not delete another
    // message; if no match is found the duplicate is passed over.
    std::int32_t idx = d->BaseIdx;
    if (!mb.AdjustIndexByBaseUID(idx, d->BaseUID())) continue;
    if (mb.FreeChainExP(idx, false, false, nullptr, false) && Progress) Progress(Arg, d);
  }
  // Released after the loop, which still reads the finder's Dupes and hands them to Progress.
  finder->DecUse();
  mb.EndWriteEx();
  return found;
}
