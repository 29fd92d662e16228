/*
 * Turns one stored message into an editor or an outgoing message. The editor actions share
 * TStdMsgActionReply::MainAction, which picks the account, looks for an editor already on the
 * message, opens a new one if needed and lets the virtual SetupEditor fill it; subclasses supply
 * their own options, purpose or setup. Redirect and the sent quick reply open no editor: they
 * configure a maker, execute it and have the original flagged. fAddOptions and fSelection carry
 * what the editor check found on to SetupEditor.
 */
#include "filters/msgactions/reply_actions.h"

#include "filters/msgactions/msg_action_registry.h"
#include "filters/msgactions/std_msg_actions.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/auto_makers.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/message_helpers.h"
#include "model/message_record.h"
#include "model/folder_store.h"

namespace {

constexpr int kMsgAlreadyReplied = 4750;

HWND OwnerOf(TDataContainer &C) { return static_cast<HWND>(C.GetDword(replyv::OwnerWindow)); }

// The folder's "flag" action on the message, with the flags to set; nullptr when the folder has none.
std::unique_ptr<TMailMessageAction> FlagAction(TMailFolder *F, std::int32_t Index, std::uint32_t BaseUID,
                                               std::uint32_t ServerUID, std::uint32_t Flags) {
  if (!F) return nullptr;
  std::unique_ptr<TMailMessageAction> A = F->GetMessageAction(u"flag");
  if (!A) return nullptr;
  A->SetDword(stdv::FlagsOn, Flags);
  A->AddFolderIdx(F, Index, static_cast<std::int32_t>(BaseUID), static_cast<std::int32_t>(ServerUID));
  return A;
}

}  // namespace

// ---- TStdMsgUserContentAction

void TStdMsgUserContentAction::ResolveUser() {
  // An account set beforehand skips the search. Otherwise the folder's account is used, and only
  // when that is missing or the root user is the message header asked for a more likely one.
  if (!fUser) {
    fUser = fFolder ? fFolder->User : nullptr;
    if ((!fUser || fUser == RootUser()) && fFolder && fBaseIndex >= 0) {
      TFolderSession B(fFolder, TSessionKind::Read);
      if (B) {
        if (TMailMessage *M = B->GetMsgHeader(fBaseIndex, fFolder)) {
          // Holds the record while its account is worked out; the use is returned before the
          // session closes.
          M->IncUse();
          if (TUser *P = M->GetProbableAccount()) fUser = P;
          M->DecUse();
        }
      }
    }
  }
  // Runs on every path, so a preset account goes through the same choice as one found here.
  fUser = ChooseAccount(fUser, kChooseOpen | kChooseAsk);
}

// ---- TStdMsgActionReply

TStdMsgActionReply::TStdMsgActionReply() { SetBool(mactv::ContentInMainThread, true); }

TMsgEditOptions TStdMsgActionReply::EditorOptions() {
  TMsgEditOptions O = MeoBit(meoQuotes);
  if (GetBool(replyv::Kludges)) O |= MeoBit(meoKludges);
  if (GetBool(replyv::ReplySelection)) O |= MeoBit(meoReplySelection);
  return O;
}

void TStdMsgActionReply::MainAction() {
  ResolveUser();
  if (CheckExistingEditor(fIsImmediate)) return;
  IMsgEditor *E = MsgEditorHooks().OpenEditor(fUser, Purpose());
  if (!E) return;
  E->SetUser(fUser);
  E->SetOrganisation(fFolder);
  E->SetReplyTag(GetDword(replyv::ReplyTag));
  E->Show();
  SetupEditor(E);
  // SetupEditor passes fSelection on, so the selection can be dropped only after it.
  SetSelection(nullptr);
  if (RefocusNeeded()) E->Refocus(false);
  const std::u16string Info = GetWStr(replyv::InfoText);
  if (!Info.empty()) InfoBox(Info, E->Handle());
}

// Looks first at the message view, then at the open editors. Returning true ends MainAction before
// OpenEditor.
bool TStdMsgActionReply::CheckExistingEditor(bool Immediate) {
  void *Frame = GetPtr(mactv::MsgListFrame);
  TMsgViewState State;
  if (Immediate && Frame && MsgViewerHooks().ViewState(Frame, State) && State.Visible) {
    if (State.PartSecured) {
      SetBool(replyv::Secured, true);
      if (!fSelection) {
        if (TMsgTextSelection *T = MsgViewerHooks().ViewText(Frame)) {
          SetSelection(T);
          T->DecUse();
        }
        fAddOptions = MeoBit(meoReplySelection);
      }
    }
    // The view does the work itself and VFTag tells it which kind: 0 unless overridden, 1 for a
    // forward, 14 for edit as new.
    if (State.HandlesReplyFwd) {
      MsgViewerHooks().HandleReplyFwd(Frame, VFTag());
      return true;
    }
  }

  const std::uint32_t Tag = GetDword(replyv::ReplyTag);
  IMsgEditor *Found = nullptr;
  bool AsReply = false;
  // The first editor matching either way wins. Only a match as reply leads to the question below;
  // an editor holding the message itself is reused unasked.
  for (IMsgEditor *E : MsgEditorHooks().OpenEditors()) {
    if (!E) continue;
    if (E->IsReplyTo(fFolder, fBaseIndex, Tag)) {
      Found = E;
      AsReply = true;
      break;
    }
    if (E->EditsMessage(fFolder, fBaseIndex)) {
      Found = E;
      break;
    }
  }
  if (Found) {
    bool UseFound = true;
    // Yes asks for another reply: UseFound turns false, nothing is brought forward and MainAction
    // opens a new editor. No keeps the found one and returns true.
    if (AsReply)
      UseFound = !AskYesNo(FormatW(GetLngString(kMsgAlreadyReplied),
                                   {GetWStr(replyv::SenderName), GetWStr(replyv::Subject)}),
                           OwnerOf(*this));
    if (UseFound) {
      Found->BringToFront();
      Found->Show();
    }
    return UseFound;
  }
  return false;
}

void TStdMsgActionReply::SetupEditor(IMsgEditor *AEdit) {
  TMsgContent *C = LoadContent();
  std::u16string Template;
  const std::u16string Named = GetWStr(replyv::AccountTemplate);
  // A named account template that is found is forced on the editor; a name that is empty or
  // unknown falls back to the Template value.
  if (!Named.empty() && MsgEditorHooks().FindAccountTemplate(fUser, Named, Template))
    fAddOptions |= MeoBit(meoForceTemplate);
  else
    Template = GetWStr(replyv::Template);
  // Must follow the template lookup, which may add meoForceTemplate to fAddOptions.
  const TMsgEditOptions Options = EditorOptions() | fAddOptions;
  // Loaded content is used when there is any; otherwise the editor gets the base index and UID to
  // find the message.
  if (C)
    AEdit->ReplyFromContent(C, fUser, fFolder, ForceAddress(), fSelection, GetWStr(replyv::QuoteText), Options,
                            Template);
  else
    AEdit->ReplyFromBase(fUser, fFolder, fBaseIndex, fBaseUID, ForceAddress(), fSelection,
                         GetWStr(replyv::QuoteText), Options, Template);
  // Secured may come from the caller or from CheckExistingEditor, which sets it when the view
  // reports PartSecured.
  if (GetBool(replyv::Secured)) AEdit->SetProperty(kEditorEncryptProperty, true);
}

// ---- the other editors

TMsgEditOptions TStdMsgActionReplyNoQuote::EditorOptions() {
  // Starts from the reply options, so a Kludges setting survives while the quotes bit is taken out
  // again.
  return static_cast<TMsgEditOptions>((TStdMsgActionReply::EditorOptions() & ~MeoBit(meoQuotes)) |
                                      MeoBit(meoReplySelection) | MeoBit(meoReplyNoQuotes));
}

TMsgEditOptions TStdMsgActionReplyAllNoQuotes::EditorOptions() {
  return static_cast<TMsgEditOptions>((TStdMsgActionReply::EditorOptions() & ~MeoBit(meoQuotes)) |
                                      MeoBit(meoReplyAll) | MeoBit(meoReplySelection) | MeoBit(meoReplyNoQuotes));
}

void TStdEditMsgAction::SetupEditor(IMsgEditor *AEdit) {
  AEdit->EditExisting(LoadContent(), fFolder, fBaseIndex, fBaseUID, fServerUID);
}

void TStdMsgActionReplyQuick::SetupEditor(IMsgEditor *AEdit) {
  AEdit->QuickReply(LoadContent(), GetWStr(replyv::QuickBody), GetWStr(replyv::Address),
                    GetBool(replyv::QuickToAll));
}

TMsgEditOptions TStdMsgActionForward::EditorOptions() {
  TMsgEditOptions O = MeoBit(meoIsForward);
  if (GetBool(replyv::Kludges)) O |= MeoBit(meoKludges);
  return O;
}

void TStdMsgActionForward::SetupEditor(IMsgEditor *AEdit) {
  AEdit->ForwardFromBase(fUser, fFolder, fBaseIndex, fBaseUID, EditorOptions() | fAddOptions,
                         GetWStr(replyv::Template));
}

void TStdMsgActionEditAsNew::SetupEditor(IMsgEditor *AEdit) {
  TMsgContent *C = LoadContent();
  // There is no fallback to the base as in the reply, so without content the setup ends here.
  if (!C) return;
  AEdit->ForwardFromContent(C, MeoBit(meoEditAsNew));
  AEdit->SetNoForward();
}

// ---- redirect and the quick reply sent at once

void TStdMsgActionRedirect::MainAction() {
  if (!fFolder) return;
  auto Maker = std::make_unique<TAutoRedirectMaker>(std::make_unique<TMsgMakerFolderSource>(fFolder, fBaseIndex));
  Maker->SetRecipient(GetWStr(replyv::Address));
  Maker->SetWStr(amv::CC, GetWStr(replyv::RedirectCC));
  Maker->SetWStr(amv::BCC, GetWStr(replyv::RedirectBCC));
  Maker->SetUser(static_cast<TUser *>(GetPtr(replyv::Account)));
  // Any value other than 1, 2 or 3, such as 0, takes the default way of sending.
  switch (GetInt(replyv::RedirectMode)) {
    case 1: Maker->SetAfterMake(amaSend); break;
    case 2: Maker->SetAfterMake(amaQueue); break;
    case 3: Maker->SetAfterMake(amaDraft); break;
    default: Maker->SetAfterMake(amaSendDefault); break;
  }
  Maker->_Execute();
  if (std::unique_ptr<TMailMessageAction> A =
          FlagAction(fFolder, fBaseIndex, fBaseUID, fServerUID, mmflag::Forwarded))
    StdActionRunner()(A.release(), 0);
}

void TStdMsgActionReplyQuickSend::MainAction() {
  ResolveUser();
  if (!fFolder) return;
  auto Maker = std::make_unique<TAutoReplyMaker>(std::make_unique<TMsgMakerFolderSource>(fFolder, fBaseIndex));
  Maker->CopyFrom(this, {mactv::MsgListFrame, replyv::Kludges, replyv::SenderName, replyv::Subject,
                         mactv::TakeSelection});
  Maker->SetTemplate(QReplyTemplateW(fFolder));
  Maker->SetUser(fUser);
  Maker->CheckOptions();
  // The quick reply's values change ids on the way: 532, 418 and 541 here become 426, 427 and 428
  // in the maker's options.
  Maker->Options()->SetWStr(426, GetWStr(replyv::QuickBody));
  Maker->Options()->SetWStr(427, GetWStr(replyv::Address));
  Maker->Options()->SetBool(428, GetBool(replyv::QuickToAll));
  Maker->SetAfterMake(GetBool(replyv::KeepDraft) ? amaDraft : amaSend);
  std::uint32_t Flags = mmflag::Replied;
  // The folder's account decides whether replied mail is also marked read; the chosen account
  // counts only for a folder without one.
  TUser *Owner = fFolder->User ? fFolder->User : fUser;
  if (Owner && TAccountSettings(*Owner).Get_MarkRepliedRead()) Flags |= mmflag::Read;
  if (std::unique_ptr<TMailMessageAction> A = FlagAction(fFolder, fBaseIndex, fBaseUID, fServerUID, Flags)) {
    A->SetBool(stdv::RunReplied, true);
    // The maker's value holds a bare pointer, so ownership is manual until the list is handed
    // over.
    auto *List = new TMsgActionList;
    List->push_back(std::move(A));
    Maker->SetPtr(amv::FlagActionList, List);
    Maker->SetBool(amv::MarkReplied, true);
  }
  Maker->_Execute();
  // A list the maker did not hand to the store is freed here.
  delete static_cast<TMsgActionList *>(Maker->GetPtr(amv::FlagActionList));
  // Clears the freed pointer so that nothing reached through the maker can use it again.
  Maker->SetPtr(amv::FlagActionList, nullptr);
}

void RegisterReplyContentActions() {
  // The registry gets factories, so each request can have an action object with state of its own,
  // such as fUser and fAddOptions.
  auto reg = [](const char16_t *Name, auto Make) { RegisterMsgContentAction(Name, Make); };
  reg(u"edit", [] { return std::make_unique<TStdEditMsgAction>(); });
  reg(u"reply", [] { return std::make_unique<TStdMsgActionReplyStd>(); });
  reg(u"reply.all", [] { return std::make_unique<TStdMsgActionReplyAll>(); });
  reg(u"reply.no-quote", [] { return std::make_unique<TStdMsgActionReplyNoQuote>(); });
  reg(u"reply.all.no-quote", [] { return std::make_unique<TStdMsgActionReplyAllNoQuotes>(); });
  reg(u"reply.sender", [] { return std::make_unique<TStdMsgActionReplyOriginator>(); });
  reg(u"reply.selection", [] { return std::make_unique<TStdMsgActionReplySelection>(); });
  reg(u"reply.all.selection", [] { return std::make_unique<TStdMsgActionReplyAllSelected>(); });
  reg(u"reply.link", [] { return std::make_unique<TStdMsgActionReplyURL>(); });
  reg(u"forward.text", [] { return std::make_unique<TStdMsgActionForward>(); });
  reg(u"redirect", [] { return std::make_unique<TStdMsgActionRedirect>(); });
  reg(u"edit.as.new", [] { return std::make_unique<TStdMsgActionEditAsNew>(); });
  reg(u"reply.quick", [] { return std::make_unique<TStdMsgActionReplyQuick>(); });
  reg(u"reply.quick.send", [] { return std::make_unique<TStdMsgActionReplyQuickSend>(); });
}
