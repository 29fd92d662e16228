/*
 * Runs filters on stored messages and forwards messages without an editor, as three actions
 * registered by keyword. The two filter actions gather messages of one folder, open a session on
 * its base, turn their boolean values into option bits and leave the filtering to MsgActionHooks.
 * The hotkey action passes its indexes in one call, while the manual one takes message after
 * message through a chain of filter stages that stops once one of them settles it. The forward
 * action builds a maker per message and queues it.
 */
#include "filters/msgactions/filter_actions.h"

#include "filters/msgactions/msg_action_hooks.h"
#include "filters/msgactions/std_msg_actions.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/auto_makers.h"
#include "model/folder.h"
#include "model/message_helpers.h"
#include "model/message_record.h"
#include "model/model_startup.h"
#include "model/folder_store.h"

namespace {

constexpr int kMsgFilteredPrefix = 2313;
// Item of a record used as a mark: "+" means that only the folder, index and UIDs given to
// AddFolderIdx are filled in, and MainAction still has to read the header.
constexpr std::int32_t kNotReadFromBase = 55;

// Filter kinds of the sets.
constexpr std::int32_t kKindIncoming = 1, kKindOutgoing = 2, kKindRead = 3, kKindReplied = 4;

bool Marked(TMailMessage *M) { return M->GetItem(kNotReadFromBase) == "+"; }

}  // namespace

// ---- filter.hotkey

void TStdMsgRunFilterAction::MainAction() {
  // The account is looked up by UID at run time, so a missing root user or an account no longer
  // found ends the run with nothing done.
  TUser *U = RootUser() ? RootUser()->FindUserByUID(GetInt64(filterv::AccountUID)) : nullptr;
  if (fMsgs.empty() || !U || !fFolder) return;
  std::uint16_t O = 0;
  if (GetBool(filterv::Hotkey)) O |= filteropt::HotkeyStarted;
  if (GetBool(filterv::ManualOnly)) O |= filteropt::ManualOnly;
  if (GetBool(filterv::ByUser)) O |= filteropt::InvokedManual;
  if (GetBool(filterv::LogOnly)) O |= filteropt::LogOnly;
  TFolderSession B(fFolder, TSessionKind::Read);
  if (!B) return;
  // The indexes keep the order in which the messages were added, as this override does not sort:
  // adding 2 and then 0 passes {2, 0}.
  std::vector<std::int32_t> Indexes;
  for (const auto &R : fMsgs) Indexes.push_back(R.MsgIndex);
  MsgActionHooks().ApplyFilterByUID(U, GetWStr(filterv::FilterUID), B.Base(), fFolder, Indexes, O);
}

// ---- filter.manual

TStdMsgRefilterAction::~TStdMsgRefilterAction() {
  // The list owns one use of each entry, whether it is a copy, a marked record or a header that
  // MainAction put in its place.
  for (TMailMessage *M : fMsgs)
    if (M) M->DecUse();
}

bool TStdMsgRefilterAction::AddMsg(TMailMessage *M) {
  if (!M || (fFolder && M->Folder != fFolder)) return false;
  fFolder = M->Folder;
  fMsgs.push_back(M->_Copy(true));
  return true;
}

bool TStdMsgRefilterAction::AddFolderIdx(TMailFolder *F, std::int32_t Idx, std::int32_t AUID,
                                         std::int32_t AServerUID) {
  if (!F || (fFolder && F != fFolder)) return false;
  fFolder = F;
  auto *M = new TMailMessage();
  M->IncUse();
  M->Folder = F;
  M->BaseIdx = Idx;
  // A UID of zero or less counts as unknown and is left unset.
  if (AUID > 0) M->SetBaseUID(static_cast<std::uint32_t>(AUID));
  M->SetServerDwordUID(false, static_cast<std::uint32_t>(AServerUID));
  M->SetItem(kNotReadFromBase, "+");
  fMsgs.push_back(M);
  return true;
}

bool TStdMsgRefilterAction::RebindFolders(const TFolderRebind &Rebind) {
  if (!RebindFolder(fFolder, Rebind)) return false;
  // The records have folder pointers of their own, which must follow fFolder or they would go on
  // naming the former folder.
  for (TMailMessage *M : fMsgs)
    if (M) M->Folder = fFolder;
  return true;
}

void TStdMsgRefilterAction::MainAction() {
  if (fMsgs.empty() || !fFolder) return;
  TFolderSession B(fFolder, TSessionKind::Write);
  if (!B) return;
  std::uint16_t O = 0;
  if (!GetBool(filterv::NotByUser)) O |= filteropt::InvokedManual;
  if (GetBool(filterv::LogOnly)) O |= filteropt::LogOnly;
  if (GetBool(filterv::ManualOnly)) O |= filteropt::ManualOnly;
  void *List = GetPtr(filterv::FilterList);
  // The run takes the list over and frees it after the loop. Clearing the value keeps a later
  // reader from picking up a freed pointer.
  SetPtr(filterv::FilterList, nullptr);
  const bool AccountLog = GetBool(filterv::AccountLog) && !GetBool(filterv::LogOnly);
  std::vector<std::u16string> Acted;

  for (std::size_t i = 0; i < fMsgs.size(); ++i) {
    // This leaves the loop and not the method, so the session is still ended and the list still
    // freed after a stop.
    if (CheckCancelled()) break;
    // The first marked record triggers a pass over the whole list, so later turns usually skip it.
    // A record without a readable header takes only its flags and keeps the mark, so its own turn
    // tries again.
    if (Marked(fMsgs[i])) {
      // Every record still marked is filled from the base now.
      for (TMailMessage *&R : fMsgs) {
        if (!Marked(R)) continue;
        if (TMailMessage *H = B->GetMsgHeader(R->BaseIdx, fFolder)) {
          // The header is taken into use before the marked record is let go, and from here the
          // list owns it.
          H->IncUse();
          R->DecUse();
          R = H;
        } else {
          R->SetBaseFlags(B->GetMsgFlags(R->BaseIdx));
        }
      }
    }
    TMailMessage *M = fMsgs[i];
    bool Deleted = false;
    Acted.clear();
    TFilterRunRequest R;
    R.Base = &B.Base();
    R.Folder = fFolder;
    R.Index = M->BaseIdx;
    R.Message = M;
    R.Options = O;
    R.Acted = &Acted;
    auto Run = [&](std::int32_t Kind) {
      // One request serves all stages of a message, so the flag is cleared before each and
      // gathered in the outer Deleted. A deletion by an early stage is then still known when the
      // result is logged.
      R.Deleted = false;
      TMailFolder *Moved = MsgActionHooks().RunFilters(R, Kind);
      Deleted = Deleted || R.Deleted;
      return Moved != nullptr;
    };
    bool Done = false;
    if (List) {
      bool Matched = false;
      R.Deleted = false;
      TMailFolder *Moved = MsgActionHooks().ApplyFilterList(R, List, Matched);
      Deleted = Deleted || R.Deleted;
      // A match in the explicit list ends the chain even without a move, whereas the sets below
      // end it only by moving the message.
      Done = Moved || Matched;
    }
    const bool AnyState = GetBool(filterv::AnyState);
    // The order is incoming, read, replied, outgoing. A read and replied message that nothing
    // moves passes kinds 1, 3, 4, 2 when all four are asked for; an unread one without AnyState
    // skips kind 3.
    if (!Done && GetBool(filterv::Incoming)) Done = Run(kKindIncoming);
    if (!Done && GetBool(filterv::Read) && (!M->Unread() || AnyState)) Done = Run(kKindRead);
    if (!Done && GetBool(filterv::Replied) && (M->Replied() || AnyState)) Done = Run(kKindReplied);
    if (!Done && GetBool(filterv::Outgoing)) Done = Run(kKindOutgoing);

    UpdateInt(filterv::DoneCount, 1);
    // The hooks fill Acted through the request. If it stays empty, the message counts as done but
    // not as acted on, and nothing is logged.
    if (!Acted.empty()) {
      UpdateInt(filterv::ActedCount, 1);
      const std::u16string Prefix =
          FormatW(GetLngString(kMsgFilteredPrefix), {M->FromName(), M->SubjW(), static_cast<double>(M->Size)});
      const std::u16string Line = MsgActionHooks().LogFilterResult(Acted, Prefix, M->ID(), AccountLog,
                                                                   fFolder->User, fFolder, Deleted);
      if (fUpdater) UpdateStr(filterv::ResultLine, Line);
    }
  }
  B.End();
  if (List) MsgActionHooks().FreeFilterList(List);
}

// ---- forward.direct

void TStdMsgForwardDirectAction::ProcessMsg(std::size_t AIdx, TFolderBase *) {
  const TSetMessagePropertiesActionRec &Rec = fMsgs[AIdx];
  auto Maker = std::make_unique<TFwdMsgMaker>(std::make_unique<TMsgMakerFolderSource>(fFolder, Rec.MsgIndex));
  std::uint32_t Flags = 0;
  if (GetBool(filterv::MarkReplied)) {
    Maker->SetBool(amv::MarkReplied, true);
    Flags |= mmflag::Replied | mmflag::Read;
  }
  if (GetBool(filterv::MarkForwarded)) {
    Maker->SetBool(amv::MarkForwarded, true);
    Flags |= mmflag::Forwarded;
  }
  if (Flags) {
    // The marks are not set here but travel with the maker as a flag action on the source message.
    // If the folder offers no such action, the forward is queued without it.
    if (std::unique_ptr<TMailMessageAction> A = fFolder->GetMessageAction(u"flag")) {
      A->SetDword(stdv::FlagsOn, Flags);
      A->AddFolderIdx(fFolder, Rec.MsgIndex, static_cast<std::int32_t>(Rec.MsgUID), 0);
      auto *List = new TMsgActionList;
      List->push_back(std::move(A));
      Maker->SetPtr(amv::FlagActionList, List);
    }
  }
  Maker->SetBool(amv::IncludeOriginal, GetBool(filterv::AsAttachment));
  Maker->SetBool(3005, GetBool(filterv::IncludeHeaders));
  Maker->SetWStr(amv::OriginalAttachMask, u"*");
  // KeepDraft is asked first and so wins over SendNow; with neither set the message is queued.
  if (GetBool(filterv::KeepDraft)) Maker->SetAfterMake(amaDraft);
  else Maker->SetAfterMake(GetBool(filterv::SendNow) ? amaSend : amaQueue);
  Maker->SetRecipient(fToAddr);
  // A maker without a user, or with the root user, needs a real account: the choice made from the
  // Account value comes first, then the default user, then the first of the list.
  if (Maker->User() == RootUser() || !Maker->User()) {
    TUser *U = ChooseAccount(static_cast<TUser *>(GetPtr(filterv::Account)), kChooseNoRoot);
    if (!U) U = DefaultUser();
    if (!U && !UsersList().empty()) U = UsersList().front();
    Maker->SetUser(U);
  }
  // The maker is given away here, so every setting has to be made before this call.
  TMsgAutoMaker::SendToQueue(std::move(Maker));
}

void RegisterFilterMsgActions() {
  RegisterMsgAction(u"filter.hotkey", fcidStandard,
                    [](const std::u16string &K) { return std::make_unique<TStdMsgRunFilterAction>(K); });
  RegisterMsgAction(u"filter.manual", fcidStandard,
                    [](const std::u16string &K) { return std::make_unique<TStdMsgRefilterAction>(K); });
  RegisterMsgAction(u"forward.direct", fcidStandard,
                    [](const std::u16string &K) { return std::make_unique<TStdMsgForwardDirectAction>(K); });
}
