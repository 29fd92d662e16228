#include "msglist/pane/msglist_compose.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "config/workplace_settings.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "filters/msgactions/save_as_hooker.h"
#include "filters/msgactions/std_msg_actions.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_lookups.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "model/url_containers.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_actions.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "net/tasks/task_executor.h"
#include "platform/utf.h"

namespace {

// The values of the forward-direct action set of the multiple-forward dialog.
constexpr std::int32_t kFwdAddress = 526, kFwdKludges = 527, kFwdOption6 = 528, kFwdOption7 = 535,
                       kFwdDirect = 451, kFwdAccount = 499;
// The files a mail URL names.
constexpr std::int32_t kUrlFiles = 33;

bool StartsWithNoCase(const std::u16string &S, std::u16string_view Prefix) {
  if (S.size() < Prefix.size()) return false;
  return UpperCaseW(S.substr(0, Prefix.size())) == UpperCaseW(std::u16string(Prefix));
}

std::u16string WithoutMailto(const std::u16string &S) {
  return StartsWithNoCase(S, u"MAILTO:") ? S.substr(7) : S;
}

// The menu entry carries the quick template's address; the macro names the
// template by its handle.
std::u16string QTIncludeText(std::intptr_t QTHandle) {
  TQTemplate *T = FindListedQuickTemplate(QTHandle);
  return T ? u"%QINCLUDE=\"" + T->Handle() + u"\"" : std::u16string();
}

bool ShowsAllHeaders(TMsgListPane &P) {
  TPropertyCollection *C = P.Commands().PropCol();
  TProperty *Prop = C ? C->FindProperty(MsgCtlId(u"ViewKludges")) : nullptr;
  return Prop && Prop->GetAsBoolean();
}

TUser *FolderUser(TMailFolder *F) { return F ? F->User : nullptr; }

bool IsRootOrNone(TUser *U) { return !U || U == RootUser() || U->IsRoot(); }

// The account of the pane: its current account, else the account of its folder.
TUser *PaneUser(TMsgListPane &P) {
  if (P.CurUser()) return P.CurUser();
  return FolderUser(P.CurFolder());
}

// Each line of Text (CR LF or LF separated), without empty lines.
std::vector<std::u16string> Lines(const std::u16string &Text) {
  std::vector<std::u16string> r;
  std::u16string cur;
  for (char16_t c : Text) {
    if (c == u'\r' || c == u'\n') {
      if (!cur.empty()) r.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) r.push_back(cur);
  return r;
}

bool AllFilesExist(const std::vector<std::u16string> &Files) {
  if (Files.empty()) return false;
  for (const std::u16string &F : Files)
    if (std::error_code ec; !std::filesystem::is_regular_file(Utf16ToUtf8(F), ec)) return false;
  return true;
}

}  // namespace

namespace {
// After a reply, forward or editing as new: the separate viewer window
// that holds the pane closes when the preference asks for it (the window
// is closed later from its own loop, not under the pane's feet).
void CloseViewerAfterComposing(TMsgListPane &P, bool Composed) {
  if (Composed && P.ViewTag() == 1 && WorkplaceSettings().CloseViewOnReply) MsgListWindowHooks().CloseOwnerWindow(P);
}
}  // namespace

std::u16string &FeedbackMailbox() {
  static std::u16string Mailbox;
  return Mailbox;
}

std::u16string ReplyKeyword(std::uint32_t ATag, bool Shown) {
  if (ATag == MsgCtlId(u"MsgReply") || ATag == MsgCtlId(u"MsgReplyStraight")) return u"reply";
  if (ATag == MsgCtlId(u"MsgReplyAll")) return u"reply.all";
  if (ATag == MsgCtlId(u"MsgReplyOriginator")) return u"reply.sender";
  if (ATag == MsgCtlId(u"MsgReplyNoQuotes")) return u"reply.no-quote";
  if (ATag == MsgCtlId(u"MsgReplyAllNoQuotes")) return u"reply.all.no-quote";
  if (ATag == MsgCtlId(u"MsgReplySelection")) return Shown ? u"reply.selection" : u"reply";
  if (ATag == MsgCtlId(u"MsgReplyAllSelected")) return Shown ? u"reply.all.selection" : u"reply.all";
  if (ATag == kMsgReplyQuick) return u"reply.quick";
  if (ATag == kMsgReplyURL) return u"reply";
  return {};
}

std::uint32_t ReplyViewerCode(std::uint32_t ATag) {
  if (ATag == MsgCtlId(u"MsgReplyAll")) return 2;
  if (ATag == MsgCtlId(u"MsgReplyOriginator")) return 300;
  if (ATag == MsgCtlId(u"MsgReplyNoQuotes")) return 200;
  if (ATag == MsgCtlId(u"MsgReplyAllNoQuotes")) return 202;
  if (ATag == MsgCtlId(u"MsgReplySelection")) return 100;
  if (ATag == MsgCtlId(u"MsgReplyAllSelected")) return 102;
  return 0;
}

bool GetMsgListData(TMsgListPane &P, std::vector<TMailMessage *> &MsgList, TMailFolder *&CFolder, TUser *&CUser) {
  CFolder = nullptr;
  CUser = nullptr;
  if (MsgList.empty()) P.Messages().GetSelection(MsgList, mlsNoGroups);
  if (MsgList.empty()) return false;
  CFolder = MsgList.front()->Folder;
  for (TMailMessage *M : MsgList)
    if (TUser *U = FolderUser(M->Folder); U && !IsRootOrNone(U)) {
      CUser = U;
      break;
    }
  if (!CUser) CUser = MsgList.front()->GetProbableAccount();
  if (!CFolder && CUser) CFolder = CUser->Inbox;
  return true;
}

void CreateNewMessageW(TMsgListPane &P, TNewMessageMode AMode, const std::u16string &ATemplate,
                       const std::u16string &DefTplW, const std::u16string &DefURLW) {
  TMsgListWindowHooks &H = MsgListWindowHooks();
  TUser *Current = PaneUser(P);
  TUser *U = nullptr;
  if (AMode == nmMailtoURL || AMode == nmMailListCmd) {
    U = Current;
    if (IsRootOrNone(U)) {
      TUser *Probable = P.LastMessage() ? P.LastMessage()->GetProbableAccount() : nullptr;
      U = Probable && Probable->OKPassword() ? Probable : nullptr;
    }
  } else if (!IsRootOrNone(Current)) {
    U = Current;
  }
  if (!U || !U->OKPassword()) U = H.SelectAccount(AMode != nmMailtoURL);
  if (!U) return;
  TMailFolder *F = (U == Current || AMode == nmNew) ? P.CurFolder() : U->Inbox;
  if (F && F->User != U) F = U->Inbox;

  IMsgEditor *E = MsgEditorHooks().OpenEditor(U, cemNewMessage);
  if (!E) return;
  try {
    TNewMessageData D;
    D.Mode = AMode;
    D.User = U;
    D.Folder = F;
    if (AMode == nmFeedbackBug || AMode == nmFeedbackInfo) {
      if (FeedbackMailbox().empty()) return;
      D.Template = u"%To=\"" + FeedbackMailbox() + u"\"\r\n" +
                   GetLngStringDef(AMode == nmFeedbackBug ? 1654 : 1655,
                                   AMode == nmFeedbackBug ? u"Please describe the problem you met, the steps that lead to it and what you expected instead:" :
                                                            u"Please write your question:");
    } else {
      D.Template = DefTplW;
    }
    std::u16string Address;
    if (ATemplate.empty()) {
      if (AMode == nmMailtoURL || AMode == nmExternalURL || AMode == nmMailListCmd) {
        std::u16string Url = DefURLW;
        if (Url.empty() && P.ViewerUrl) Url = P.ViewerUrl();
        if (!Url.empty()) {
          TURLMailTo URL;
          URL.Parse(WithoutMailto(Url));
          Address = URL.GetWStr(urlv::To);
          if (Address == u"@") Address.clear();
          D.Subject = URL.GetWStr(urlv::Subject);
          D.CC = URL.GetWStr(urlv::CC);
          D.BCC = URL.GetWStr(urlv::BCC);
          D.Body = URL.GetWStr(urlv::Body);
          D.References = URL.GetWStr(urlv::InReplyTo);
          if (!D.Body.empty())
            D.Template.clear();
          else if (AMode == nmMailListCmd)
            D.Template = u"%blank";
        }
      }
    } else {
      Address = WithoutMailto(ATemplate);
    }
    D.Address = Address;
    // Files named by a URL from outside are attached only after the user saw
    // and confirmed the list; a link followed from a message never attaches.
    if (AMode == nmParseFileURL && !DefURLW.empty()) {
      std::vector<std::u16string> Files = Lines(DefURLW);
      if (!AllFilesExist(Files)) {
        TURLMailTo URL;
        URL.Parse(WithoutMailto(DefURLW));
        Files = Lines(URL.GetWStr(kUrlFiles));
        if (Address.empty()) D.Address = URL.GetWStr(urlv::To);
      }
      if (!Files.empty() && H.ConfirmAttachFiles(Files)) D.Files = Files;
    }
    E->SetUser(U);
    if (F) E->SetOrganisation(F);
    H.FillNewEditor(E, D);
    E->Show();
    E->Refocus(true);
    E->BringToFront();
  } catch (const std::exception &e) {
    WriteExLog(u"MsgLFrame", u"5", &e);
  }
}

void ReplyMessages(TMsgListPane &P, std::uint32_t ATag, const std::vector<TMailMessage *> *MsgList,
                   std::intptr_t QTHandle, const std::u16string &ForceTo) {
  TPaneMsgList L;
  if (ATag == kMsgReplyURL) {
    if (TMailMessage *Last = P.LastMessage()) L = TPaneMsgList({Last});
  } else {
    L = MsgListOrSelection(P, MsgList, mlsNoGroups);
    if (L.Size() > 10 &&
        !AskOkCancelDefCancel(FormatW(GetLngStringDef(2498, u"You are about to open %d message editors at once.\r"
                                                            u"This operation may require sufficient system "
                                                            u"resources.\rOK to proceed?"),
                                      {static_cast<int>(L.Size())}),
                              P.Handle()))
      return;
  }
  TMsgViewerHooks &V = MsgViewerHooks();
  bool Composed = false;
  for (TMailMessage *M : L.List()) {
    const bool Shown = M == P.LastMessage();
    if (M == P.Messages().CurrentMessage() && P.VFrame() && P.VFrame()->Visible()) {
      TMsgViewState State;
      if (V.ViewState(&P, State) && State.HandlesReplyFwd) {
        V.HandleReplyFwd(&P, ReplyViewerCode(ATag));
        continue;
      }
    }
    const std::u16string Keyword = ReplyKeyword(ATag, Shown);
    if (Keyword.empty() || !M->Folder) continue;
    std::unique_ptr<TMailMessageAction> A = M->Folder->GetMessageAction(Keyword);
    if (!A) continue;
    A->SetPtr(mlcmp::Pane, &P);
    A->SetBool(mlcmp::AllHeaders, ShowsAllHeaders(P));
    if (!ForceTo.empty()) A->SetWStr(mlcmp::ForceTo, WithoutMailto(ForceTo));
    if (QTHandle) {
      A->SetInt64(mlcmp::QTHandle, QTHandle);
      A->SetWStr(mlcmp::QTInclude, QTIncludeText(QTHandle));
    }
    A->SetWStr(mlcmp::SenderName, M->FromName());
    A->SetWStr(mlcmp::Subject, M->SubjW());
    A->SetBool(mlcmp::IsShown, Shown);
    A->AddMsg(M);
    MsgListImmediateRunner()(P, std::move(A));
    Composed = true;
  }
  CloseViewerAfterComposing(P, Composed);
}

void ReplyMessagesWithStr(TMsgListPane &P, TMsgContent *AContent, const std::u16string &ABody, bool ReplyAll,
                          int AAction, const std::u16string &ATo) {
  if (!AContent) return;
  constexpr std::int32_t kReplyAll = 541, kSendQuietly = 528;
  const std::u16string Keyword = AAction != 0 ? u"reply.quick.send" : u"reply.quick";
  auto Fill = [&](TMailMessageAction &A, TMailMessage *M) {
    A.SetWStr(mlcmp::QuickBody, ABody);
    if (!ATo.empty()) A.SetWStr(mlcmp::ForceTo, WithoutMailto(ATo));
    A.SetPtr(mlcmp::Pane, &P);
    A.SetBool(mlcmp::AllHeaders, ShowsAllHeaders(P));
    A.SetBool(kReplyAll, ReplyAll);
    if (M) {
      A.SetWStr(mlcmp::SenderName, M->FromName());
      A.SetWStr(mlcmp::Subject, M->SubjW());
      A.SetBool(mlcmp::IsShown, M == P.LastMessage());
    }
    if (AAction == 2) A.SetBool(kSendQuietly, true);
  };
  TPaneMsgList Sel = TakeSelection(P, mlsNoGroups);
  auto IsContents = [&](TMailMessage *M) {
    if (M->Folder != AContent->Folder) return false;
    return AContent->BaseUID == 0 ? M->BaseIdx == AContent->BaseIndex : M->BaseUID() == AContent->BaseUID;
  };
  TMsgActionVector Actions;
  if (std::any_of(Sel.List().begin(), Sel.List().end(), IsContents)) {
    for (TMailMessage *M : Sel.List()) {
      if (!M->Folder) continue;
      std::unique_ptr<TMailMessageAction> A = M->Folder->GetMessageAction(Keyword);
      if (!A) continue;
      Fill(*A, M);
      A->AddMsg(M);
      Actions.push_back(std::move(A));
    }
  } else {
    TMailFolder *F = AContent->Folder;
    if (!F && AContent->User) F = AContent->User->Inbox;
    if (!F) return;
    std::unique_ptr<TMailMessageAction> A = F->GetMessageAction(Keyword);
    if (!A) return;
    TMailMessage *M = P.Messages().FindMessage(AContent->BaseIndex, AContent->BaseUID, F, AContent->GetAStr(7));
    Fill(*A, M);
    if (M)
      A->AddMsg(M);
    else
      A->AddFolderIdx(F, AContent->BaseIndex, 0, 0);
    Actions.push_back(std::move(A));
  }
  MsgListActionRunner()(P, std::move(Actions));
}

void ForwardMessages(TMsgListPane &P, std::uint32_t ATag, const std::vector<TMailMessage *> *MsgList,
                     std::intptr_t QTHandle, const std::u16string &ForceTo) {
  TMsgListWindowHooks &H = MsgListWindowHooks();
  TPaneMsgList L = MsgListOrSelection(P, MsgList, mlsNoGroups);
  TMailFolder *CFolder = nullptr;
  TUser *U = nullptr;
  if (!GetMsgListData(P, L.List(), CFolder, U)) return;
  const std::u16string QT = QTIncludeText(QTHandle);
  const bool MimeDefault = U && U->GetBool(accv::UseMimeForward);
  const std::uint32_t Mime = MsgCtlId(u"ForwardMIME"), Text = MsgCtlId(u"ForwardText");
  const std::uint32_t Default = MimeDefault ? Mime : Text, Opposite = MimeDefault ? Text : Mime;
  std::uint32_t Form = Default;
  if (ATag == Mime || ATag == Text)
    Form = ATag;
  else if (ATag == MsgCtlId(u"MsgAltForward"))
    Form = Opposite;
  else if (ATag == MsgCtlId(u"MsgForwardButton")) {
    if (H.AltDown())
      Form = Opposite;
    else if (H.CtrlDown())
      Form = Mime;
    else if (H.ShiftDown())
      Form = Text;
  }
  if (Form == Mime) {
    TTaskList Tasks;
    std::vector<TMailMessage *> Work = L.List();
    TMsgActionVector Actions;
    MakeMsgActionsByFolder(u"export", Actions, Work, nullptr);
    for (auto &A : Actions) Tasks.push_back(A.release());
    if (Tasks.empty()) return;
    TMailMessage *Cur = P.Messages().CurrentMessage();
    if (!Cur) Cur = L.List().front();
    auto *Hooker = new TMsgMimeForwardHooker(nullptr, Tasks);
    Hooker->SetBool(mimefwdv::Kludges, ShowsAllHeaders(P));
    Hooker->SetPtr(mimefwdv::Folder, Cur->Folder);
    Hooker->SetPtr(mimefwdv::Account, U);
    Hooker->SetInt(mimefwdv::Index, Cur->BaseIdx);
    Hooker->SetDword(mimefwdv::BaseUID, Cur->BaseUID());
    Hooker->SetWStr(mimefwdv::Template, QT);
    RunHookerInvisible(P.Handle(), Hooker);
    CloseViewerAfterComposing(P, true);
    return;
  }
  if (L.Size() > 1 && U) {
    std::u16string Address = ForceTo;
    const int Options = H.AskMultiForward(U, Address);
    if (Options == 0) return;
    if (!(Options & 3)) {
      std::vector<TMailMessage *> Work = L.List();
      TMsgActionVector Actions;
      TDataContainer Template;
      Template.SetWStr(kFwdAddress, Address);
      Template.SetBool(kFwdKludges, ShowsAllHeaders(P));
      Template.SetBool(kFwdOption6, (Options & 64) != 0);
      Template.SetBool(kFwdOption7, (Options & 128) != 0);
      Template.SetBool(kFwdDirect, true);
      Template.SetPtr(kFwdAccount, L.List().front()->GetProbableAccount());
      MakeMsgActionsByFolder(u"forward.direct", Actions, Work, &Template);
      MsgListActionRunner()(P, std::move(Actions));
      return;
    }
    if (Options & 2) {
      ForwardMessages(P, Mime, &L.List(), QTHandle, ForceTo);
      return;
    }
  }
  bool Composed = false;
  for (TMailMessage *M : L.List()) {
    if (!M->Folder) continue;
    std::unique_ptr<TMailMessageAction> A = M->Folder->GetMessageAction(u"forward.text");
    if (!A) continue;
    A->SetPtr(mlcmp::Pane, &P);
    A->SetBool(mlcmp::AllHeaders, ShowsAllHeaders(P));
    if (!QT.empty()) A->SetWStr(mlcmp::QTInclude, QT);
    if (!ForceTo.empty()) A->SetWStr(mlcmp::ForceTo, WithoutMailto(ForceTo));
    A->AddMsg(M);
    MsgListImmediateRunner()(P, std::move(A));
    Composed = true;
  }
  CloseViewerAfterComposing(P, Composed);
}

void EditAsNew(TMsgListPane &P, const std::vector<TMailMessage *> *MsgList) {
  TPaneMsgList L = MsgListOrSelection(P, MsgList, mlsNoGroups);
  bool Composed = false;
  for (TMailMessage *M : L.List()) {
    if (!M->Folder) continue;
    std::unique_ptr<TMailMessageAction> A = M->Folder->GetMessageAction(u"edit.as.new");
    if (!A) continue;
    A->SetPtr(mlcmp::Pane, &P);
    A->AddMsg(M);
    MsgListImmediateRunner()(P, std::move(A));
    Composed = true;
  }
  CloseViewerAfterComposing(P, Composed);
}

void RedirectMessages(TMsgListPane &P, const std::vector<TMailMessage *> *MsgList) {
  TPaneMsgList L = MsgListOrSelection(P, MsgList, mlsNoGroups);
  TMailFolder *F = nullptr;
  TUser *U = nullptr;
  if (!GetMsgListData(P, L.List(), F, U)) return;
  MsgListWindowHooks().ShowRedirector(L.List());
}

void ResendMessages(TMsgListPane &P, const std::vector<TMailMessage *> *MsgList) {
  TPaneMsgList L = MsgListOrSelection(P, MsgList, mlsNoGroups);
  if (L.Empty()) return;
  auto A = std::make_unique<TMsgResendAction>();
  for (TMailMessage *M : L.List()) A->AddMsg(M);
  MsgListImmediateRunner()(P, std::move(A));
}
