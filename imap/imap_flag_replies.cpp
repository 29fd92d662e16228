#include "imap/imap_flag_replies.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "filters/msgactions/msglist_changers.h"
#include "foundation/files_paths.h"
#include "filters/msgactions/msglist_holders.h"
#include "imap/imap_msg_record.h"
#include "imap/imap_watcher.h"
#include "model/message_record.h"
#include "model/folder_store.h"
#include "msgbase/base_names.h"

void TFlagRepliesFromServerList::Add(const TImapMessage &M) {
  if (!M.Has(imvUID) || !M.Has(imvFlags) || M.ServerUID() == 0) return;
  fItems.push_back({M.ServerUID(), M.StdFlagsValue(), M.StdFlagsMask(), M.Colour()});
}

namespace {

// The server's answers for the open lists: each record's flags and, where
// the server's colour keyword changed it, the message's colour group.
class TServerFlagsChanger : public TMsgListFlagChanger {
public:
  using TMsgListFlagChanger::TMsgListFlagChanger;
  void AddMsg(std::int32_t ABaseIndex, std::uint32_t AOldFlags, std::uint32_t ANewFlags) {
    TMsgListFlagChanger::AddMsg(ABaseIndex, AOldFlags, ANewFlags);
    fColoured.push_back(false);
  }
  void SetColour(std::uint32_t AOld, std::uint32_t ANew) {
    fMsgs.back().OldColour = AOld;
    fMsgs.back().NewColour = ANew;
    fColoured.back() = true;
  }
  bool ApplyToMessage(std::int32_t Pos, TMailMessage *M) override {
    bool changed = TMsgListFlagChanger::ApplyToMessage(Pos, M);
    if (fColoured[static_cast<std::size_t>(Pos)]) {
      const std::uint32_t v = fSetOld ? Rec(Pos).OldColour : Rec(Pos).NewColour;
      if (M->xColor() != v) {
        M->SetxColor(v);
        changed = true;
      }
    }
    return changed;
  }

private:
  std::vector<bool> fColoured;
};

void Broadcast(std::unique_ptr<TMsgListFlagChanger> C) {
  if (C->fMsgs.empty()) return;
  if (auto h = GetMsgListHolders()) h->BroadcastChange(std::move(C));
}

// Server UID of every entry without the gone mark, by index.
std::vector<std::pair<std::int32_t, std::uint32_t>> LiveEntries(TFolderBase &MB, TMailFolder *F) {
  std::vector<std::pair<std::int32_t, std::uint32_t>> r;
  for (std::int32_t i = 0; i < MB.Count(); ++i) {
    if (MB.GetMsgFlags(i) & kImapGoneFlag) continue;
    TMailMessage *M = MB.GetMsgHeader(i, F);
    if (!M) continue;
    if (M->ServerDwordUID() != 0) r.push_back({i, M->ServerDwordUID()});
    M->Free();
  }
  return r;
}

std::int32_t MarkDuplicates(TFolderBase &MB, TMailFolder *F, TServerFlagsChanger &C) {
  std::unordered_set<std::uint32_t> seen;
  std::int32_t n = 0;
  for (auto [idx, uid] : LiveEntries(MB, F)) {
    if (seen.insert(uid).second) continue;
    const std::uint32_t old = MB.SetMsgFlagsLocalBaseEx(idx, kImapGoneMark, 0);
    if (old == 0xFFFFFFFFu) break;
    C.AddMsg(idx, old, old | kImapGoneMark);
    ++n;
  }
  return n;
}

}  // namespace

std::int32_t MarkImapDuplicateUIDs(TMailFolder *F) {
  TFolderSession MB(F, TSessionKind::Write);
  if (!MB) return 0;
  auto C = std::make_unique<TServerFlagsChanger>(F, 0);
  const std::int32_t n = MarkDuplicates(MB.Base(), F, *C);
  MB.End();
  if (n > 0)
    if (TImapFolderWatcher *W = GetFolderWatcher(F, false)) {
      W->DropUidIndex();
      ReleaseFolderWatcher(W);
    }
  Broadcast(std::move(C));
  return n;
}

TImapFlagApplyResult ApplyImapFlagReplies(TMailFolder *F, const TFlagRepliesFromServerList &L, bool ACommandOK) {
  TImapFlagApplyResult res;
  const bool entire = L.fGettingFlagsForEntireFolder;
  // Answers about some messages (the flags of one downloaded message, or of
  // new messages being listed) are placed through the watcher's UID index,
  // asked before the base is written (the watcher writes the base under its
  // own lock). That index holds every live record that listings and appends
  // stored, so a UID it does not know is not local and its answer changes
  // nothing. It is asked without opening the base (one answer comes per
  // message of a listing): each index it names is checked below against the
  // record's UID. The whole table is made for a listing of the whole folder,
  // or when the index points at a record that no longer holds the UID.
  // Without a base (a folder whose first listing runs) nothing is local.
  const std::u16string baseName = MsgBaseFileNameOfFolder()(F);
  if (!entire && (baseName.empty() || !IsExistingFile(baseName))) return res;
  std::vector<std::int32_t> hinted(L.Items().size(), -1);
  bool hintsKnown = false;
  if (!entire)
    if (TImapFolderWatcher *W = GetFolderWatcher(F, false)) {
      hintsKnown = true;
      std::vector<std::uint32_t> uids;
      uids.reserve(L.Items().size());
      for (const auto &R : L.Items()) uids.push_back(R.UID);
      hinted = W->IndexHintsOf(uids);
      ReleaseFolderWatcher(W);
    }
  if (hintsKnown && std::all_of(hinted.begin(), hinted.end(), [](std::int32_t I) { return I < 0; })) return res;
  TFolderSession MB(F, TSessionKind::Write);
  if (!MB) return res;
  auto C = std::make_unique<TServerFlagsChanger>(F, L.Items().size());
  // A UID held twice is found by the walk over the whole folder.
  if (entire) res.Duplicates = MarkDuplicates(MB.Base(), F, *C);
  std::unordered_map<std::uint32_t, std::int32_t> byUid;
  bool tableMade = false;
  auto table = [&]() -> std::unordered_map<std::uint32_t, std::int32_t> & {
    if (!tableMade) {
      byUid = MB->GetMsgServerIDHash(kImapGoneFlag);
      tableMade = true;
    }
    return byUid;
  };
  if (entire) table();
  std::unordered_set<std::uint32_t> answered;
  for (std::size_t i = 0; i < L.Items().size(); ++i) {
    const auto &R = L.Items()[i];
    answered.insert(R.UID);
    std::int32_t idx = hinted[i];
    if (hintsKnown && idx < 0) continue;
    if (idx < 0 || !MB->AdjustIndexByServerUID(idx, R.UID) || (MB->GetMsgFlags(idx) & kImapGoneFlag)) {
      auto it = table().find(R.UID);
      if (it == byUid.end()) continue;
      idx = it->second;
    }
    const std::uint32_t old = MB->GetMsgFlags(idx);
    const std::uint32_t now = (old & ~R.FlagsMask) | (R.FlagsValue & R.FlagsMask);
    bool changed = false;
    if (now != old) {
      if (MB->SetMsgFlagsLocalBaseEx(idx, now & ~old, old & ~now) == 0xFFFFFFFFu) continue;
      changed = true;
      if ((now ^ old) & (mmflag::Read | mmflag::Deleted)) ++res.CountsMoved;
    }
    std::uint32_t oldColour = 0;
    bool coloured = false;
    if (R.FlagsMask != 0) {
      TMailMessage *M = MB->GetMsgHeader(idx, F);
      if (M) {
        oldColour = M->xColor();
        if (oldColour != R.ColorGroup && MB->SetMsgColorLocalBase(idx, R.ColorGroup)) changed = coloured = true;
        M->Free();
      }
    }
    if (changed) {
      C->AddMsg(idx, old, now);
      if (coloured) C->SetColour(oldColour, R.ColorGroup);
      ++res.Changed;
    }
  }
  if (L.fGettingFlagsForEntireFolder && ACommandOK) {
    for (const auto &[uid, idx] : byUid) {
      if (uid == 0 || answered.count(uid)) continue;
      const std::uint32_t old = MB->SetMsgFlagsLocalBaseEx(idx, kImapGoneMark, 0);
      if (old == 0xFFFFFFFFu) continue;
      C->AddMsg(idx, old, old | kImapGoneMark);
      ++res.Vanished;
    }
  }
  MB.End();
  if (res.Vanished > 0 || res.Duplicates > 0)
    if (TImapFolderWatcher *W = GetFolderWatcher(F, false)) {
      W->DropUidIndex();
      ReleaseFolderWatcher(W);
    }
  Broadcast(std::move(C));
  return res;
}
