/*
 * Turns mouse events, already resolved to row, column kind, cell item and message, into actions on
 * a list pane. A press is stored in the pane's TestClick fields and the release is judged against
 * them, so XMLVMouseDown has to run before XMLVMouseUp. State toggles go through the folder's
 * "flag" action and the immediate runner, while popups and re-threading leave through replaceable
 * hooks whose defaults do nothing. Re-threading works on the list's selection, asks first, and
 * hands the messages on folder by folder.
 */
#include "msglist/pane/msglist_mouse.h"

#include <algorithm>

#include "foundation/hook_tables.h"
#include "foundation/message_boxes.h"
#include "foundation/text_format.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "msgformat/mail_text_helpers.h"
#include "msglist/holders/ml_quick_filters.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/address_helpers.h"
#include "msglist/pane/msglist_actions.h"
#include "msglist/pane/msglist_links.h"
#include "msglist/pane/msglist_navigation.h"
#include "msglist/pane/msglist_pane.h"
#include "uidef/model/named_ui_texts.h"

namespace {

// The row the tree/list control reports for a point on its header.
constexpr std::int32_t kHeaderRow = -100;

// Builds the filter empty and lets AssignMessage take the value from M. M is not checked here;
// MakeColumnQuickFilter has turned away nullptr before.
template <class T>
std::unique_ptr<TXTMLFilter> Assigned(TMailMessage *M) {
  auto F = std::make_unique<T>();
  F->AssignMessage(M);
  return F;
}

// Toggles Flag on M through its folder's "flag" action, run at once.
void ToggleFlag(TMsgListPane &P, TMailMessage *M, std::uint32_t Flag) {
  // Without a folder there is no action to ask for, so nothing changes, though XMLVItemClick still
  // reports the click as used.
  if (!M || !M->Folder) return;
  std::unique_ptr<TMailMessageAction> A = M->Folder->GetMessageAction(u"flag");
  if (!A) return;
  const bool IsSet = (M->BaseFlags() & Flag) != 0;
  // The state before the click picks the key: a message with Read set gets FlagsOff = Read, one
  // without it gets FlagsOn = Read. Other bits are not named and so not asked to change.
  A->SetDword(IsSet ? mlact::FlagsOff : mlact::FlagsOn, Flag);
  A->AddMsg(M);
  MsgListImmediateRunner()(P, std::move(A));
}

// Threading by references: the thread-by modes 1 and 5.
bool ThreadsByReferences(TMsgListPane &P) {
  const std::int32_t T = P.Messages().Threading();
  return T == 1 || T == 5;
}

std::u16string UIText(const char16_t *Name, const char16_t *Default) {
  std::u16string S = GetNamedUIString(Name);
  return S.empty() ? std::u16string(Default) : S;
}

}  // namespace

// Returned by reference, so a handler is installed by assigning to the result. The empty default
// lets RethreadDragDrop call it with none installed.
std::function<void(TMailFolder *, const std::vector<TMailMessage *> &, TMailMessage *)> &MsgListRethreader() {
  static std::function<void(TMailFolder *, const std::vector<TMailMessage *> &, TMailMessage *)> R =
      [](TMailFolder *, const std::vector<TMailMessage *> &, TMailMessage *) {};
  return R;
}

PL_HOOK_TABLE(TMsgListMouseHooks, MsgListMouseHooks)

bool XMLVMouseDown(TMsgListPane &P, TShiftState Shift, int X, int Y, std::int32_t Row, int Column,
                   bool RightButton) {
  // Stored for both buttons and for header and empty rows too; XMLVMouseUp compares the row and
  // column and opens its popups at this X and Y.
  P.TestClickX = X;
  P.TestClickY = Y;
  P.TestClickShift = Shift;
  P.TestClickRow = Row;
  P.TestClickColumn = Column;
  return RightButton && Row == kHeaderRow && MsgListMouseHooks().HeaderPopup(P, X, Y);
}

int XMLVMouseMoveHotItem(TShiftState Shift, int Column, int CellItem) {
  // Item 0 counts as an item, hence >= 0: with Alt over the combined column, item 14 gives 14 and
  // item -1 stays -1.
  return (Shift & ssAlt) && Column == mlcol::Combined && CellItem >= 0 ? CellItem : -1;
}

void XMLVMouseUp(TMsgListPane &P, bool LeftButton, TShiftState Shift, std::int32_t Row, int Column) {
  // Row <= 0 drops both the empty area (0) and the header (-100), even when press and release
  // agree.
  if (!LeftButton || Row <= 0 || Row != P.TestClickRow || Column != P.TestClickColumn) return;
  // Modifiers of the press and of the release are joined, so a Ctrl let go before the button still
  // keeps the popup closed.
  if ((Shift | P.TestClickShift) & (ssShift | ssCtrl | ssAlt)) return;
  if (Column == mlcol::Status) return MsgListMouseHooks().FlagPopup(P, P.TestClickX, P.TestClickY);
  if (Column == mlcol::Attachments) {
    IMsgViewFrame *V = P.VFrame();
    if (V && V->Content() && P.LastMessage() && P.LastMessage()->Attach())
      MsgListMouseHooks().AttachmentsPopup(P, P.TestClickX, P.TestClickY);
  }
}

// The caller owns the result. The combined column's own number, 25, has no case, which is why
// AltClickQuickFilter passes its cell item instead.
std::unique_ptr<TXTMLFilter> MakeColumnQuickFilter(int Column, TMailMessage *M) {
  if (!M) return nullptr;
  switch (Column) {
    case 1: return Assigned<TXTMLUnreadFilter>(M);
    case 2: return Assigned<TXTMLWFromFilter>(M);
    case 3: return Assigned<TXTMLWToFilter>(M);
    case 4: return Assigned<TXTMLWSubjFilter>(M);
    case 5: return Assigned<TXTMLDateFilter>(M);
    case 6: return Assigned<TXTMLRcvDateFilter>(M);
    case 7: return Assigned<TXTMLParkFilter>(M);
    case 8: return Assigned<TXTMLAttachmentFilter>(M);
    case 9: return Assigned<TXTMLSizeFilter>(M);
    case 12: return Assigned<TXTMLPriorityFilter>(M);
    case 14: return Assigned<TXTMLFlagFilter>(M);
    case 15: return Assigned<TXTMLColorFilter>(M);
    case 16: return Assigned<TXTMLWMemoFilter>(M);
    case 19: return Assigned<TXTMLFromAddrFilter>(M);
    case 20: return Assigned<TXTMLToAddrFilter>(M);
    default: return nullptr;
  }
}

bool AltClickQuickFilter(TMsgListPane &P, TMailMessage *M, int Column, int CellItem) {
  std::unique_ptr<TXTMLFilter> F = MakeColumnQuickFilter(Column == mlcol::Combined ? CellItem : Column, M);
  if (!F) return false;
  // Set before release(), after which F is empty and can no longer be used to reach the filter.
  F->Layer = flManual;
  P.Messages().AddFilter(F.release(), true);
  return true;
}

bool XMLVItemClick(TMsgListPane &P, TMailMessage *M, int Column, int CellItem, TShiftState Shift) {
  if ((Shift & ssAlt) || !M) return false;
  std::uint32_t Flag = 0;
  if (Column == mlcol::Parked) Flag = mmflag::Parked;
  else if (Column == mlcol::Flag) Flag = mmflag::Flagged;
  else if (Column == mlcol::Combined) {
    if (CellItem == mlcol::ItemParked) Flag = mmflag::Parked;
    else if (CellItem == mlcol::ItemFlag) Flag = mmflag::Flagged;
    else if (CellItem == mlcol::ItemRead) Flag = mmflag::Read;
  }
  // Zero stands for a cell without a state to toggle; false lets the click go on.
  if (!Flag) return false;
  ToggleFlag(P, M, Flag);
  return true;
}

void XMLVDblClick(TMsgListPane &P, TMailMessage *M, int Column, int CellItem) {
  if (!M) return;
  if (Column == mlcol::Combined && CellItem == mlcol::ItemPicture) {
    // The correspondent: the recipients of sent and outgoing mail, else the sender.
    const std::int32_t Type = M->Folder ? M->Folder->GetFolderType() : 0;
    const bool Outgoing = Type == 2 || Type == 4;
    const std::u16string Text =
        Outgoing ? FormatNameAddr(M->ToNameW(), M->ToAddrW()) : FormatNameAddr(M->FromName(), M->FromAddrW());
    // With no name or address nothing is added, but the double click still ends here and does not
    // open the message.
    if (!Text.empty()) AddSenders(P, Outgoing, nullptr, Text);
    return;
  }
  OpenMessage(P);
}

void XMLVLinkClick(TMsgListPane &P, TShiftState Shift, const std::u16string &Link) {
  if (Shift & ssCtrl) OpenURL(P, Link);
}

bool RethreadDragOver(TMsgListPane &P, TMailMessage *Target, TShiftState Shift) {
  if (!ThreadsByReferences(P) || !(Shift & ssShift)) return false;
  std::vector<TMailMessage *> Thread;
  P.Messages().GetCurrentThread(Thread, -1, true);
  if (Thread.empty()) return false;
  // A target inside the dragged thread is refused: with thread {A, B}, B gives false and C gives
  // true. No target at all is accepted.
  return !Target || std::find(Thread.begin(), Thread.end(), Target) == Thread.end();
}

void RethreadDragDrop(TMsgListPane &P, TMailMessage *Target, TShiftState Shift) {
  if (!ThreadsByReferences(P)) return;
  // From here a null Target means removing the references. A drop without Shift comes to that, and
  // so does a drop onto one of the selected messages.
  if (!(Shift & ssShift)) Target = nullptr;
  std::vector<TMailMessage *> Dragged;
  P.Messages().GetSelection(Dragged, mlsNoGroups);
  if (Dragged.empty()) return;
  if (Target && std::find(Dragged.begin(), Dragged.end(), Target) != Dragged.end()) Target = nullptr;
  const int Count = static_cast<int>(Dragged.size());
  const std::u16string Text =
      Target ? FormatW(UIText(u"RethreadQuery", u"OK to re-thread %d message(s)?"), {Count})
             : FormatW(UIText(u"CancelThreadQuery", u"OK to remove threading references from %d message(s)?"), {Count});
  if (!AskOkCancel(Text, PaneParentHandle(P))) return;
  // Grouped by folder in list order, each group gathered from the end of the list.
  std::vector<std::pair<TMailFolder *, std::vector<TMailMessage *>>> Groups;
  std::vector<TMailMessage *> Rest = Dragged;
  // Each pass takes the folder of the first message left, so at least that one goes and the loop
  // ends. With a1, b1, a2 from folders A and B, the first pass yields {a2, a1} and the second
  // {b1}.
  while (!Rest.empty()) {
    TMailFolder *F = Rest.front()->Folder;
    std::vector<TMailMessage *> G;
    // Counting down lets erase() shift just the entries already visited, so none is skipped.
    for (std::size_t i = Rest.size(); i-- > 0;)
      if (Rest[i]->Folder == F) {
        G.push_back(Rest[i]);
        Rest.erase(Rest.begin() + static_cast<std::ptrdiff_t>(i));
      }
    Groups.emplace_back(F, std::move(G));
  }
  for (auto &[F, G] : Groups) MsgListRethreader()(F, G, Target);
  // Refilled once, after the last group, so the list shows the new threading of every folder
  // together.
  if (TMsgListRoot *R = P.Messages().Root()) R->FillItems(true, false);
}
