/*
 * Turns a command on a list of attachments into a mail message action and starts it.
 * ProcessAttachments asks for confirmation before a deletion, gets the action for the command's
 * keyword, fills in its values and hands it to Ctx.Start or, without one, to ExecMailAction.
 */
#include "viewer/frame/attach_commands.h"

#include "filters/msgactions/attach_actions.h"
#include "filters/msgactions/message_actions.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/msg_actions.h"
#include "net/tasks/task_executor.h"

namespace {

// Values of a part handed to the action.
constexpr std::int32_t kPartSourceSize = 3061;
constexpr std::int32_t kPartNumber = 3064;
// The base flag of a parked message.
constexpr std::uint32_t kBaseFlagParked = 0x8;

// The lines of a question box break at "\n" here.
std::u16string Lines(std::u16string S) {
  for (char16_t &c : S)
    if (c == u'\r') c = u'\n';
  return S;
}

}  // namespace

// Both save commands share one keyword; ProcessAttachments tells them apart through
// attachv::Multiple. A command not listed throws.
std::u16string AttachCommandKeyword(TVFAttachCommand Cmd) {
  switch (Cmd) {
    case vfacOpen: return u"open.attach";
    case vfacSave:
    case vfacSaveToDir: return u"save.attach";
    case vfacPrint: return u"print.attach";
    case vfacDelete: return u"delete.attachment";
    case vfacResend: return u"resend.attach";
    default: throw Exception(u"Unexpected attach command: " + FormatW(u"%d", {static_cast<int>(Cmd)}));
  }
}

// A single null entry gives an empty name between the quotes.
std::u16string AttachDeleteQuestion(const std::vector<TAttach *> &L, bool Parked) {
  const bool One = L.size() == 1;
  const std::u16string Name = One && L[0] ? L[0]->GetDisplayNameW() : std::u16string();
  if (Parked) {
    if (One)
      return Lines(FormatW(u"You are about to delete the attachment \"%s\"\rfrom a PARKED message.\r\rDo you wish to continue?",
                           {Name}));
    return Lines(FormatW(u"You are about to delete %d attachments\rfrom a PARKED message.\r\rDo you wish to continue?",
                         {static_cast<int>(L.size())}));
  }
  if (One) return FormatW(u"Delete the attachment \"%s\"?", {Name});
  return FormatW(u"Delete %d attachments?", {static_cast<int>(L.size())});
}

bool ProcessAttachments(TVFAttachContext &Ctx, std::vector<TAttach *> *L, TVFAttachCommand Cmd, bool DoFreeList) {
  // Frees a handed-over list on every early return and on an exception; without DoFreeList it
  // holds nothing and the caller keeps the list.
  std::unique_ptr<std::vector<TAttach *>> Owned(DoFreeList ? L : nullptr);
  if (!Ctx.Content || !L) return false;
  if (Cmd == vfacDelete) {
    if (!Ctx.DeletionAllowed || L->empty()) return false;
    const bool Parked = (Ctx.Content->BaseFlags & kBaseFlagParked) != 0;
    const std::u16string Q = AttachDeleteQuestion(*L, Parked);
    // A missing callback counts as a no, so nothing is deleted unasked.
    const bool Yes = Parked ? (Ctx.WarnDefaultNo ? Ctx.WarnDefaultNo(Q) : false) : (Ctx.Confirm ? Ctx.Confirm(Q) : false);
    if (!Yes) return false;
  }
  const std::u16string Keyword = AttachCommandKeyword(Cmd);
  if (!Ctx.User) return false;
  TMailFolder *Folder = Ctx.Folder ? Ctx.Folder : Ctx.User->Inbox;
  std::unique_ptr<TMailMessageAction> A =
      Folder ? Folder->GetMessageAction(Keyword) : CreateMsgAction(Keyword, fcidStandard);
  if (!A) return false;

  A->SetPtr(attachv::Account, Ctx.User);
  A->SetPtr(attachv::Folder, Folder);
  // The use is taken only after the last early return, so a refused command leaves the count
  // unchanged.
  Ctx.Content->IncUse();
  A->SetPtr(attachv::Content, Ctx.Content);
  A->SetDword(attachv::OwnerForm, static_cast<std::uint32_t>(Ctx.Owner));
  // The action's dialogs read their owner here.
  A->SetDword(mactv::OwnerWindow, static_cast<std::uint32_t>(Ctx.Owner));
  // The action frees the list with itself from here on.
  Owned.release();
  // The copy holds the same TAttach pointers; only the vector is new.
  std::vector<TAttach *> *List = DoFreeList ? L : new std::vector<TAttach *>(*L);
  A->SetPtr(attachv::List, List);
  A->SetBool(attachv::Multiple, Cmd == vfacSaveToDir);
  A->SetPtr(attachv::ViewFrame, Ctx.Frame);
  std::int32_t n = 0;
  for (TAttach *P : *List) {
    // Skipped parts leave no gap in the numbering: if the second of three cannot be deleted, the
    // others get slots 0 and 1 and the count is 2.
    if (!P || !P->CanBeDeleted()) continue;
    A->SetInt64(attachv::DeletePos + n, P->GetInt64(attach_id::SourcePosition));
    A->SetInt64(attachv::DeleteSize + n, P->GetInt64(kPartSourceSize));
    A->SetWStr(420100 + n, FormatW(u"%d", {static_cast<long long>(P->GetInt64(kPartNumber))}));
    ++n;
  }
  A->SetInt(attachv::DeleteCount, n);
  TMsgContent &C = *Ctx.Content;
  // The content's own folder takes precedence over the one that supplied the action.
  A->AddFolderIdx(C.Folder ? C.Folder : Folder, C.BaseIndex, static_cast<std::int32_t>(C.BaseUID),
                  static_cast<std::int32_t>(C.ServerUID));
  if (Ctx.Start)
    Ctx.Start(std::move(A));
  else
    ExecMailAction(A.release(), 0);
  // True means the action was handed over, not that it succeeded.
  return true;
}
