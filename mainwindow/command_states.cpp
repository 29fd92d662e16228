/*
 * Turns the current folder and account into lists of named on/off states, and applies such lists
 * to the property collections in batches. Deciding and applying are separate steps, so the
 * decisions can be checked without a window. The remaining functions answer the folder tree's
 * questions in the same way, from the row's object or its move bits.
 */
#include "mainwindow/command_states.h"

#include "mainwindow/main_form.h"
#include "model/account.h"
#include "model/folder.h"
#include "uidef/model/propcol_helpers.h"

namespace {

// The operations that apply states take many identifiers but one flag, so the states are split by
// flag first.
std::vector<std::uint32_t> IdsOf(const std::vector<TCommandState> &States, bool On) {
  std::vector<std::uint32_t> ids;
  for (const TCommandState &s : States)
    if (s.On == On) ids.push_back(CommandId(s.Name));
  return ids;
}

}  // namespace

TMainCommandStates MainCommandStates(TMailFolder *CurFolder, TUser *CurAccount) {
  const bool folder = CurFolder != nullptr, account = CurAccount != nullptr;
  TMainCommandStates s;
  for (const char16_t *name : {u"FolderDelete", u"FolderColourGroup", u"FolderViewMode", u"FolderBrowse",
                               u"FolderDistributeColumns", u"FolderRefresh", u"FolderReset"})
    s.Enabled.push_back({name, folder});
  s.ListEnabled = {{u"FolderColourGroup", folder}, {u"FolderViewMode", folder}};
  // The root account is left out even when its own protocol is uptRSS.
  const bool feed = account && CurAccount->ProtocolType() == uptRSS && !CurAccount->IsRoot();
  s.Shown.push_back({u"FolderAggregateNew", feed});
  s.Enabled.push_back({u"MessageFollow", folder && CurFolder->IsVirtual()});
  s.Enabled.push_back({u"MessageImport", account});
  s.Enabled.push_back({u"MessageWizardImport", account});
  s.Enabled.push_back({u"FolderAction", folder && !CurFolder->IsVirtual()});
  return s;
}

void ApplyCommandStates(const TMainCommandStates &States, TMainFormCommands &Window, TPropertyCollection *List) {
  // The off pass comes last, and a group with no identifiers in a pass makes no call.
  for (bool on : {true, false}) {
    if (auto ids = IdsOf(States.Enabled, on); !ids.empty()) Window.EnableProps(ids, on);
    if (auto ids = IdsOf(States.Shown, on); !ids.empty()) Window.ShowProps(ids, on);
    if (auto ids = IdsOf(States.ListEnabled, on); List && !ids.empty()) PropColEnableProps(List, ids, on);
  }
}

std::vector<TCommandState> FolderMoveStates(std::uint8_t MoveBits) {
  // For 0b0101, bits 0 and 2 are set, so Up and In are on while Down and Out are off.
  auto bit = [MoveBits](int N) { return (MoveBits >> N & 1) != 0; };
  return {{u"FolderTreeMoveUp", bit(0)},
          {u"FolderTreeMoveDown", bit(1)},
          {u"FolderTreeMoveIn", bit(2)},
          {u"FolderTreeMoveOut", bit(3)}};
}

TTreePopupKind TreePopupKind(TObject *Data) {
  // A null Data fails both casts and ends as tpkNone.
  if (dynamic_cast<TMailFolder *>(Data)) return tpkFolder;
  if (auto *U = dynamic_cast<TUser *>(Data)) return U->ProtocolType() == uptIMAP ? tpkImapAccount : tpkAccount;
  return tpkNone;
}

const char *TreePopupControl(TTreePopupKind Kind) {
  switch (Kind) {
    case tpkFolder: return "pnFldPopup";
    case tpkImapAccount: return "pnIMAPpopup";
    case tpkAccount: return "pnPOPpopup";
    default: return "";
  }
}

bool FolderMarkReadEnabled(TMailFolder *CurFolder, TUser *CurAccount) {
  // A current folder decides alone; the account's count is not consulted, even if it is above
  // zero.
  if (CurFolder) return CurFolder->Unread() > 0 || CurFolder->SubUnread() > 0;
  return CurAccount && CurAccount->UnreadMsgs() > 0;
}
