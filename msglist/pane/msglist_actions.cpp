/*
 * Turns commands of a list pane into work on its messages. Most operations first collect the
 * messages in a TPaneMsgList, which holds a use of each until the operation returns. Deleting,
 * copying, moving and changing flags, priority, colour or tags then build actions grouped by
 * folder, and RunActions gives them to the runner. Opening, source view and charset run a single
 * action at once, while printing, filters, spam marking and the tag editor go through the window
 * hooks. Questions come before the actions are built, so a cancelled command changes no message.
 * Runner, clock and confirmation are replaceable functions kept in statics.
 */
#include "msglist/pane/msglist_actions.h"

#include <algorithm>
#include <cmath>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/confirmations.h"
#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/save_as_hooker.h"
#include "filters/msgactions/std_msg_actions.h"
#include "filters/rules/organizer_services.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/event_sounds.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "msgformat/mail_services.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "net/tasks/task_executor.h"
#include "platform/utf.h"

namespace {

// The values of a reminder's open-link action and of its event.
constexpr int kLinkNotify = 506;
constexpr int kEventMessageUrls = 66;

// The runner takes the vector by value, so ownership leaves with the move. Clearing afterwards
// gives the moved-from vector a definite empty state for the caller.
void RunActions(TMsgListPane &P, TMsgActionVector &Actions) {
  if (Actions.empty()) return;
  MsgListActionRunner()(P, std::move(Actions));
  Actions.clear();
}

int AskConfirmation(TMsgListPane &P, std::int32_t Kind, const std::vector<TFormatArg> &Args = {}) {
  return MsgListConfirmation()(P, Kind, Args);
}

// Walks the folder tree with its own stack instead of recursion, starting at the root. The
// subfolder pushed last is visited first: a root with A and B is searched as root, B with its
// subfolders, then A. The first match wins; a null user, no tree or an empty name gives null.
TMailFolder *FolderByFullName(TUser *U, const std::u16string &Name) {
  if (!U || !U->Folders || Name.empty()) return nullptr;
  std::vector<TMailFolder *> Pending{U->Folders};
  while (!Pending.empty()) {
    TMailFolder *F = Pending.back();
    Pending.pop_back();
    if (F->FullNameSearchable() == Name) return F;
    for (int i = 0; i < F->Count(); ++i) Pending.push_back(F->GetSubfolder(i));
  }
  return nullptr;
}

// The pane's own user goes before the owner of the current folder. The result can be null, so
// callers that need an account must check it.
TUser *PaneUser(TMsgListPane &P) {
  if (P.CurUser()) return P.CurUser();
  return P.CurFolder() ? P.CurFolder()->User : nullptr;
}

// A message with BaseIdx 5 and BaseUID 17 gives "mailmsg:", the folder's full name, then
// "?index=5&uid=17". Decimal digits are ASCII, so widening them char by char is enough. A message
// without a folder gives an empty string.
std::u16string MessageUrl(TMailMessage *M) {
  if (!M || !M->Folder) return {};
  const std::string idx = std::to_string(M->BaseIdx), uid = std::to_string(M->BaseUID());
  return u"mailmsg:" + M->Folder->FullUserNameSearchable() + u"?index=" + std::u16string(idx.begin(), idx.end()) +
         u"&uid=" + std::u16string(uid.begin(), uid.end());
}

// One URL per line, in list order, with no line break at the end.
std::u16string MessageUrls(const std::vector<TMailMessage *> &L) {
  std::u16string r;
  for (TMailMessage *M : L) {
    if (!r.empty()) r += u"\r\n";
    r += MessageUrl(M);
  }
  return r;
}

// The time of a reminder's amount of units after Now (units 0 minutes,
// 1 hours, 2 days, 3 weeks, 4 calendar months, 5 years of 365 days).
TDateTime Later(TDateTime Now, std::int32_t Amount, std::int32_t Unit) {
  // TDateTime counts days, so smaller units are fractions: 90 minutes is 90 / 1440.0 = 0.0625. The
  // divisors are floating point because integer division would cut that to 0. Months differ in
  // length and need calendar arithmetic. Unit 5 and any unlisted value take the default branch.
  switch (Unit) {
    case 0: return Now + Amount / 1440.0;
    case 1: return Now + Amount / 24.0;
    case 2: return Now + Amount;
    case 3: return Now + Amount * 7.0;
    case 4: return AddCalendarMonths(Now, Amount);
    default: return Now + Amount * 365.0;
  }
}

}  // namespace

// The function is created on the first call and returned by reference, so assigning to the result
// replaces the runner for later calls too.
std::function<void(TMsgListPane &, TMsgActionVector)> &MsgListActionRunner() {
  static std::function<void(TMsgListPane &, TMsgActionVector)> Runner = [](TMsgListPane &P, TMsgActionVector A) {
    TTaskList L;
    // The task list holds raw pointers, so each unique_ptr must let go here; otherwise the actions
    // would be destroyed when A goes out of scope.
    for (auto &X : A) L.push_back(X.release());
    RunTaskListInvisible(P.Handle(), std::move(L));
  };
  return Runner;
}

// Counterpart of the list runner for one action. It passes the released pointer to
// ExecuteSmallTask, and the caller must not use the action afterwards.
std::function<void(TMsgListPane &, std::unique_ptr<TMailMessageAction>)> &MsgListImmediateRunner() {
  static std::function<void(TMsgListPane &, std::unique_ptr<TMailMessageAction>)> Runner =
      [](TMsgListPane &, std::unique_ptr<TMailMessageAction> A) { ExecuteSmallTask(A.release()); };
  return Runner;
}

std::function<TDateTime()> &MsgListClock() {
  static std::function<TDateTime()> Clock = [] { return NowLocal(); };
  return Clock;
}

std::function<int(TMsgListPane &, std::int32_t, const std::vector<TFormatArg> &)> &MsgListConfirmation() {
  static std::function<int(TMsgListPane &, std::int32_t, const std::vector<TFormatArg> &)> Ask =
      [](TMsgListPane &P, std::int32_t Kind, const std::vector<TFormatArg> &Args) -> int {
    TConfirmationStorage *S = GetConfigDB() ? GetConfigDB()->Confirmations() : nullptr;
    // Without a configuration the command goes ahead unasked. The answer must fit the kind,
    // because callers compare with one exact value: deleting from the viewer goes on only with
    // IDYES, printing only with IDOK.
    if (!S) return Kind == 5 || Kind == 9 ? IDYES : IDOK;
    if (Kind == 5) return S->YesNoCancel(P.Handle(), Kind, Args);
    if (Kind == 9) return S->YesNo(P.Handle(), Kind, Args) ? IDYES : IDNO;
    return S->OKCancel(P.Handle(), Kind, Args) ? IDOK : IDCANCEL;
  };
  return Ask;
}

// ---- message lists

TPaneMsgList::TPaneMsgList(std::vector<TMailMessage *> L) : fList(std::move(L)) { AddRefMsgList(&fList); }

// Gives back the uses taken by the constructor or by the list this one was moved from. A
// moved-from list is empty and has none to give back.
TPaneMsgList::~TPaneMsgList() { ReleaseMsgList(&fList); }

TPaneMsgList &TPaneMsgList::operator=(TPaneMsgList &&O) noexcept {
  // The uses held so far are released before the new list comes in, since overwriting fList would
  // lose them. Clearing the source keeps its destructor from releasing the same uses again.
  // Assigning to itself must do nothing, or the list would release its own messages.
  if (this != &O) {
    ReleaseMsgList(&fList);
    fList = std::move(O.fList);
    O.fList.clear();
  }
  return *this;
}

// A dropped message loses its use here because the destructor will no longer see it. Kept messages
// carry their use over unchanged, in the same order.
void TPaneMsgList::RemoveIf(const std::function<bool(TMailMessage *)> &Drop) {
  std::vector<TMailMessage *> Kept;
  for (TMailMessage *M : fList) {
    if (Drop(M))
      M->DecUse();
    else
      Kept.push_back(M);
  }
  fList = std::move(Kept);
}

TPaneMsgList TakeSelection(TMsgListPane &P, std::uint8_t Options) {
  std::vector<TMailMessage *> L;
  P.Messages().GetSelection(L, Options);
  return TPaneMsgList(std::move(L));
}

// Only a null pointer means the selection. A list that is given but empty stays empty, so the
// command then has nothing to work on.
TPaneMsgList MsgListOrSelection(TMsgListPane &P, const std::vector<TMailMessage *> *MsgList, std::uint8_t Options) {
  if (MsgList) return TPaneMsgList(*MsgList);
  return TakeSelection(P, Options);
}

TMsgActionVector &MakeActionList(TMsgListPane &P, const std::u16string &ActionName, TMsgActionVector &AList,
                                 std::uint8_t Options, TDataContainer *ATemplate,
                                 const std::vector<TMailMessage *> *MsgList) {
  TPaneMsgList L = MsgListOrSelection(P, MsgList, Options);
  // The builder gets a copy, so L still has its full list to release on return, whatever happens
  // to Work. New actions are appended, which lets a caller collect several keywords in one vector.
  std::vector<TMailMessage *> Work = L.List();
  MakeMsgActionsByFolder(ActionName, AList, Work, ATemplate);
  return AList;
}

// ---- deleting

void DeleteMessages(TMsgListPane &P, const std::vector<TMailMessage *> *MsgList, bool AltDelete,
                    bool ConfirmInViewer, const std::function<void()> &BeforeDelete) {
  TPaneMsgList L;
  if (MsgList) {
    L = TPaneMsgList(*MsgList);
  } else {
    // The first try asks to be told about groups. When EXMLMsgGroupFound arrives, L is still
    // empty; after an OK the selection is taken again with no options, so the warning isn't
    // requested a second time.
    try {
      L = TakeSelection(P, mlsWarnAboutGroups);
    } catch (const EXMLMsgGroupFound &) {
      if (AskConfirmation(P, 1) != IDOK) return;
      L = TakeSelection(P, 0);
    }
  }
  // Parked messages already marked deleted don't count, because for them this command is an
  // undelete.
  if (std::any_of(L.List().begin(), L.List().end(), [](TMailMessage *M) { return M->Parked() && !M->Deleted(); })) {
    const int R = AskConfirmation(P, 5);
    if (R == IDCANCEL) return;
    // No leaves out just the parked messages and goes on with the rest; Cancel, handled above,
    // ends the command.
    if (R == IDNO) L.RemoveIf([](TMailMessage *M) { return M->Parked() && !M->Deleted(); });
  }
  // The conditions are tested from left to right, so the question appears only for a menu command
  // with a viewer present and the focus in it.
  if (ConfirmInViewer && P.VFrame() && MsgListWindowHooks().FocusInViewer(P) && AskConfirmation(P, 9) != IDYES) return;

  TMsgActionVector Actions;
  try {
    std::vector<TMailMessage *> Work = L.List();
    // Each pass takes the first message left and gathers those with the same folder and the same
    // deleted state. With a1 and a2 live in A, b1 live in B and a3 deleted in A, the list a1, b1,
    // a2, a3 gives a delete action for a1 and a2, one for b1, and a flag action for a3.
    while (!Work.empty()) {
      TMailMessage *First = Work.front();
      Work.erase(Work.begin());
      TMailFolder *F = First->Folder;
      // First has already left Work, so skipping a message without a folder still brings the loop
      // to its end.
      if (!F) continue;
      const bool Deleted = First->Deleted();
      // Starts another action for the folder and state of this pass. Actions owns it; the returned
      // pointer stays valid when the vector grows, because only the unique_ptrs move.
      auto NewAction = [&]() -> TMailMessageAction * {
        std::unique_ptr<TMailMessageAction> A;
        if (Deleted) {
          A = F->GetMessageAction(u"flag");
          if (!A)
            throw ENoActionDefined(
                FormatW(u"No Set Flags action defined for the folder \"%s\"", {F->FullDisplayName()}));
          // Undeleting is a flag change that switches the Deleted flag off; AltDelete has no
          // effect on it.
          A->SetDword(mlact::FlagsOff, mmflag::Deleted);
        } else {
          A = CreateMsgDeleteAction(F, AltDelete ? 1 : 0);
          if (!A)
            throw ENoActionDefined(FormatW(u"No Delete action defined for the folder \"%s\"", {F->FullDisplayName()}));
        }
        Actions.push_back(std::move(A));
        return Actions.back().get();
      };
      TMailMessageAction *Cur = NewAction();
      Cur->AddMsg(First);
      for (std::size_t i = 0; i < Work.size();) {
        TMailMessage *M = Work[i];
        // The index advances only past messages left for a later pass. After an erase the next
        // message has moved to the same index.
        if (M->Folder != F || M->Deleted() != Deleted) {
          ++i;
          continue;
        }
        Work.erase(Work.begin() + static_cast<std::ptrdiff_t>(i));
        // A false answer means the action did not take the message, so another action of the same
        // kind is opened for it and for those that follow.
        if (!Cur->AddMsg(M)) {
          Cur = NewAction();
          Cur->AddMsg(M);
        }
      }
    }
  } catch (const ENoDestinationFolderFound &e) {
    // Nothing has run yet at this point, so leaving here drops the actions built so far and no
    // message is touched. ENoActionDefined isn't caught and goes on to the caller, likewise before
    // anything has run.
    ErrorBox(e.Message(), P.Handle());
    return;
  }
  if (Actions.empty()) return;
  // Called after the questions are answered and only when there is work, just before the actions
  // are handed over.
  if (BeforeDelete) BeforeDelete();
  RunActions(P, Actions);
}

// ---- copying and moving

void CopyMessages(TMsgListPane &P, bool DeleteAfter, TMailFolder *Destination,
                  const std::vector<TMailMessage *> *MsgList) {
  TPaneMsgList L = MsgListOrSelection(P, MsgList, 0);
  // Besides sparing the user a dialog, this makes the later use of the list's front valid.
  if (L.Empty()) return;
  TMsgListWindowHooks &H = MsgListWindowHooks();
  if (!Destination) {
    constexpr std::int32_t kLastMoveTarget = 625, kLastCopyTarget = 624;
    TMailFolder *Cur = P.CurFolder();
    TUser *U = PaneUser(P);
    TMailFolder *Pre = nullptr;
    if (Cur) {
      // Moves and copies remember their targets apart, and each falls back on the other's. A move
      // looks up the folder named in 625 first, then the one in 624; a copy does it the other way
      // round. A stored name that no longer matches a folder counts as not set.
      const std::int32_t First = DeleteAfter ? kLastMoveTarget : kLastCopyTarget;
      const std::int32_t Second = DeleteAfter ? kLastCopyTarget : kLastMoveTarget;
      Pre = FolderByFullName(Cur->User, Cur->GetWStr(First));
      if (!Pre) Pre = FolderByFullName(Cur->User, Cur->GetWStr(Second));
    }
    // With no remembered target the dialog starts at the folder of the first message.
    if (!Pre) Pre = L.List().front()->Folder;
    std::uint32_t Options = fsoForceSelect | fsoNoVirtual | fsoForceExpand | fsoNoSocialNetwork;
    if (!DeleteAfter) Options |= fsoShowClipBoard | fsoNoOutbox;
    bool ToClipboard = false;
    const std::u16string Caption = DeleteAfter ? GetLngStringDef(1451, u"Move Message(s) To")
                                               : GetLngStringDef(1450, u"Copy Message(s) To");
    Destination = H.SelectFolder(P, Caption, Options, U, Pre, ToClipboard);
    // The clipboard choice, offered only for copying, puts the message URLs there and ends the
    // command. No target is remembered.
    if (ToClipboard) {
      H.CopyToClipboard(MessageUrls(L.List()));
      return;
    }
    if (!Destination) return;
    // Stored by full name, the form FolderByFullName compares with, and on the pane's current
    // folder, so different folders can remember different targets. A destination passed in by the
    // caller is not remembered.
    if (Cur) Cur->SetWStr(DeleteAfter ? kLastMoveTarget : kLastCopyTarget, Destination->FullNameSearchable());
  }
  // Only a move asks, since a copy leaves the parked originals where they are.
  if (DeleteAfter && std::any_of(L.List().begin(), L.List().end(), [](TMailMessage *M) { return M->Parked(); })) {
    const int R = AskYesNoCancelWarningDefNo(
        GetLngStringDef(807, u"Do you want to MOVE parked messages as well?"), P.Handle());
    if (R == IDCANCEL) return;
    if (R == IDNO) L.RemoveIf([](TMailMessage *M) { return M->Parked(); });
  }
  TMsgActionVector Actions;
  std::vector<TMailMessage *> Work = L.List();
  while (!Work.empty()) {
    TMailMessage *First = Work.front();
    Work.erase(Work.begin());
    TMailFolder *F = First->Folder;
    // Messages already in the destination are left out, for a copy as well as for a move.
    if (!F || F == Destination) continue;
    auto NewAction = [&]() -> TMailMessageAction * {
      std::unique_ptr<TMsgCopyAction> A = CreateMsgCopyAction(F, Destination);
      if (!A) return nullptr;
      // The move is a copy action with this value set; there is no separate move action.
      A->SetBool(mlact::DeleteAfter, DeleteAfter);
      Actions.push_back(std::move(A));
      return Actions.back().get();
    };
    TMailMessageAction *Cur = NewAction();
    if (!Cur) continue;
    Cur->AddMsg(First);
    for (std::size_t i = 0; i < Work.size();) {
      TMailMessage *M = Work[i];
      if (M->Folder != F) {
        ++i;
        continue;
      }
      Work.erase(Work.begin() + static_cast<std::ptrdiff_t>(i));
      if (!Cur->AddMsg(M)) {
        if (TMailMessageAction *Next = NewAction()) {
          Cur = Next;
          Cur->AddMsg(M);
        }
      }
    }
  }
  RunActions(P, Actions);
}

// ---- flags, priority, colour, tags

void FlagMessages(TMsgListPane &P, std::uint32_t OnFlags, std::uint32_t OffFlags,
                  const std::vector<TMailMessage *> *MsgList) {
  // The template carries the values to the actions of every folder. Both masks are written, so a
  // single command can switch some flags on and others off.
  TDataContainer T;
  T.SetDword(mlact::FlagsOn, OnFlags);
  T.SetDword(mlact::FlagsOff, OffFlags);
  TMsgActionVector A;
  MakeActionList(P, u"flag", A, 0, &T, MsgList);
  RunActions(P, A);
}

void SetMessagePriority(TMsgListPane &P, std::uint32_t PriorityID, const std::vector<TMailMessage *> *MsgList) {
  // High priority is 1 and low is 255; any other control ID gives 0. Each level is known under two
  // control names.
  std::int32_t V = 0;
  if (PriorityID == MsgCtlId(u"LowPty") || PriorityID == MsgCtlId(u"LowPriority"))
    V = 255;
  else if (PriorityID == MsgCtlId(u"HighPty") || PriorityID == MsgCtlId(u"HighPriority"))
    V = 1;
  TDataContainer T;
  T.SetInt(mlact::Priority, V);
  TMsgActionVector A;
  MakeActionList(P, u"set.Priority", A, 0, &T, MsgList);
  RunActions(P, A);
}

void SetMessageColor(TMsgListPane &P, std::int32_t AColor, const std::vector<TMailMessage *> *MsgList) {
  TDataContainer T;
  T.SetInt(mlact::ColorGroup, AColor);
  TMsgActionVector A;
  MakeActionList(P, u"set.Color", A, 0, &T, MsgList);
  RunActions(P, A);
}

void ChangeMessageTags(TMsgListPane &P, const std::vector<std::u16string> &Added,
                       const std::vector<std::u16string> &Removed) {
  // Empty names are skipped without leaving a separator: "a", "" and "b" become "a; b".
  auto Joined = [](const std::vector<std::u16string> &L) {
    std::u16string r;
    for (const std::u16string &N : L) {
      if (N.empty()) continue;
      if (!r.empty()) r += u"; ";
      r += N;
    }
    return r;
  };
  TMsgActionVector A;
  for (const auto &[Keyword, Names] : {std::pair<const char16_t *, std::u16string>{u"set.Tags.add", Joined(Added)},
                                       std::pair<const char16_t *, std::u16string>{u"set.Tags.clear", Joined(Removed)}}) {
    // An empty side makes no action, so a call with nothing to add or remove ends in RunActions
    // doing nothing. Both sides append to the same vector, additions first, and go to the runner
    // together.
    if (Names.empty()) continue;
    TDataContainer T;
    T.SetWStr(mlact::TagNames, Names);
    MakeActionList(P, Keyword, A, 0, &T, nullptr);
  }
  RunActions(P, A);
}

void EditMsgTags(TMsgListPane &P) {
  TPaneMsgList L = TakeSelection(P, mlsNoGroups);
  // With no messages selected the tag editor doesn't open.
  if (!L.Empty()) MsgListWindowHooks().EditTags(L.List());
}

// ---- opening, export, printing

void OpenMessage(TMsgListPane &P) {
  if (!P.LastMessage()) return;
  TPaneMsgList L = TakeSelection(P, mlsNoGroups | mlsForceCurrent);
  for (TMailMessage *M : L.List()) {
    TMailFolder *F = M->Folder;
    // Messages in the Outbox of their account open for editing through the folder's "edit" action,
    // the others in a viewer. If the folder has no such action, nothing opens for that message and
    // the loop goes on.
    if (F && F->User && F->User->Outbox == F) {
      if (std::unique_ptr<TMailMessageAction> A = F->GetMessageAction(u"edit")) {
        A->AddMsg(M);
        MsgListImmediateRunner()(P, std::move(A));
      }
    } else {
      MsgListWindowHooks().OpenListViewerForMessage(M);
    }
  }
}

void SourceView(TMsgListPane &P) {
  // Works on the list's current message, not on the pane's last message as the charset command
  // does.
  TMailMessage *M = P.Messages().CurrentMessage();
  if (!M || !M->Folder) return;
  if (std::unique_ptr<TMailMessageAction> A = M->Folder->GetMessageAction(u"viewSource")) {
    A->AddMsg(M);
    MsgListImmediateRunner()(P, std::move(A));
  }
}

void SetMessageCharset(TMsgListPane &P, std::int32_t CodePageIndex) {
  TMailMessage *M = P.LastMessage();
  if (!M || !M->Folder) return;
  if (std::unique_ptr<TMailMessageAction> A = M->Folder->GetMessageAction(u"set.Charset")) {
    // The value and the message must be in the action before it goes to the runner, which owns it
    // from then on.
    A->SetInt(mlact::CodePage, CodePageIndex);
    A->AddMsg(M);
    MsgListImmediateRunner()(P, std::move(A));
  }
}

void MassExport(TMsgListPane &P, int AMode, const std::vector<TMailMessage *> *MsgList) {
  TMsgActionVector A;
  MakeActionList(P, u"export", A, mlsNoGroups, nullptr, MsgList);
  // Checked before the hooker is made, so an empty selection starts no export.
  if (A.empty()) return;
  TTaskList Tasks;
  for (auto &X : A) Tasks.push_back(X.release());
  auto *H = new TMsgSaveAsHooker(P.Handle(), nullptr, Tasks);
  // Set before the run starts, so that the hooker has the mode from the beginning. SaveMessages
  // passes 0.
  H->ForceMode = AMode;
  RunHookerInvisible(P.Handle(), H);
}

void SaveMessages(TMsgListPane &P, const std::vector<TMailMessage *> *MsgList) { MassExport(P, 0, MsgList); }

void MarkSpamMessages(TMsgListPane &P, bool IsSpam) {
  TPaneMsgList L = TakeSelection(P, mlsNoGroups);
  if (!L.Empty()) MsgListWindowHooks().FeedSpam(P, L.List(), IsSpam);
}

void PrintMessages(TMsgListPane &P, const std::vector<TMailMessage *> *MsgList, bool Preview) {
  TPaneMsgList L = MsgListOrSelection(P, MsgList, mlsNoGroups);
  if (L.Empty()) return;
  // A single message prints without a question. From two on the user confirms, and the number of
  // messages is passed for the text of the question.
  if (L.Size() >= 2 && AskConfirmation(P, 11, {static_cast<int>(L.Size())}) != IDOK) return;
  MsgListWindowHooks().PrintMessages(P, L.List(), Preview);
}

// ---- attachments, filters

void ExtractAttachments(TMsgListPane &P, bool SingleDir) {
  TPaneMsgList L = TakeSelection(P, mlsNoGroups);
  TMsgListWindowHooks &H = MsgListWindowHooks();
  // With one message or none the viewer saves what it shows, provided it is visible; otherwise
  // nothing happens. From two messages on the list itself goes to the extraction hook.
  if (L.Size() <= 1) {
    if (P.VFrame() && P.VFrame()->Visible()) H.ViewerSaveAttachments(P, SingleDir ? 4 : 1);
    return;
  }
  H.ExtractAttachments(L.List(), SingleDir);
}

void MakeFilter(TMsgListPane &P) {
  TMailMessage *M = P.LastMessage();
  if (!M || !PaneUser(P)) return;
  std::u16string Sender, Rcpt;
  // The addresses come from the message loaded in the viewer. Without a viewer or content both
  // strings stay empty, and the filter is still created from the message.
  if (TMsgContent *C = P.VFrame() ? P.VFrame()->Content() : nullptr) {
    Sender = C->GetStdFieldW(74);
    Rcpt = C->GetStdFieldW(75);
    if (std::u16string Cc = C->GetStdFieldW(76); !Cc.empty()) Rcpt += u"," + Cc;
  }
  MsgListWindowHooks().CreateFilter(M, Sender, Rcpt);
}

void TestFilters(TMsgListPane &P) {
  if (!P.CurFolder()) return;
  TPaneMsgList L = TakeSelection(P, mlsNoGroups);
  // Fewer than two selected messages means testing on the last message instead. With no last
  // message the hook gets an empty list.
  if (L.Size() < 2) L = P.LastMessage() ? TPaneMsgList({P.LastMessage()}) : TPaneMsgList();
  MsgListWindowHooks().Refilter(P, L.List(), true, 0);
}

void RefilterWithProfile(TMsgListPane &P, std::intptr_t Profile) {
  if (!P.Holder()) return;
  TPaneMsgList L = TakeSelection(P, mlsNoGroups);
  MsgListWindowHooks().Refilter(P, L.List(), false, Profile);
}

void SubmitCardFile(TMsgListPane &P, std::intptr_t Index) {
  TConfigDB *DB = GetConfigDB();
  TMailMessage *M = P.LastMessage();
  // The index comes from outside, so it is checked against both ends before the cast to int.
  if (!DB || !M || Index < 0 || Index >= DB->CardFileCount()) return;
  TCardFileLink *L = DB->GetCardFile(static_cast<int>(Index));
  TUser *U = PaneUser(P);
  if (!U && M->Folder) U = M->Folder->User;
  if (!L || !U) return;
  TSubmitCardFileCommand Cmd;
  // The card file's name is UTF-8 and the command wants UTF-16.
  Cmd.CardFileName = Utf8ToUtf16(L->Name());
  Cmd.User = U->Name();
  // The queue outlives the list: the message goes by its URL, not by pointer.
  Cmd.MessageURL = MessageUrl(M);
  Cmd.OwnerWindow = P.Handle();
  TemplateServices().AddCardFileCommand(Cmd);
}

// ---- reminders

void FillReminderEvent(filters::TTimeTemplate &T, TMessageReminder *R, TDateTime NowTime) {
  TDateTime Start = NowTime + 1;
  if (R) {
    // Without a reminder the event starts one day from now. With one, value 5 is the amount and
    // value 6 the unit: 3 and 1 give three hours from now.
    Start = Later(NowTime, R->GetInt(5), R->GetInt(6));
    // For a repeating reminder the time just worked out becomes the end of the series, and the
    // start is set anew from the repeat unit. An amount of 2 weeks repeating by unit 3 stops at
    // now + 14 and starts at now + 7.
    if (R->GetBool(2)) {
      T.StopDate = Start;
      T.StopType = 2;
      T.Recur = true;
      T.RepeatInc = R->GetInt(3);
      const std::int32_t Unit = R->GetInt(4);
      T.RepeatBy = Unit + 1;
      switch (Unit) {
        case 1: Start = NowTime + 1 / 24.0; break;
        case 2: Start = NowTime + 1; break;
        case 3:
          Start = NowTime + 7;
          // The weekday of today (bit 0 Sunday), as the event's weekly days.
          T.WeeklyDays = 1u << (DateTimeToSysTime(NowTime).wDayOfWeek % 7);
          break;
        // Units without a case of their own start one second before now, as a day has 86400
        // seconds.
        default: Start = NowTime - 1 / 86400.0; break;
      }
    }
  }
  T.Start = Start;
  // The fraction of a TDateTime is the time of day. With now at 45000.75 (18:00), a single event
  // 90 minutes later has 0.8125 (19:30) in both fields. An hourly series keeps 0.75 in TimeAt
  // while StartAt is 19:00. Recur must be settled before this line.
  T.TimeAt = T.Recur ? NowTime - std::floor(NowTime) : Start - std::floor(Start);
  T.StartAt = Start - std::floor(Start);
  T.Duration = 1;
  T.DurationType = 0;
}

void AddMsgReminder(TMsgListPane &P, TMessageReminder *R, bool OKEdit) {
  try {
    filters::TOpenLinkAction Link;
    Link.Values[kLinkNotify] = 1;
    Link.Values[14] = 2;
    Link.Values[13] = 1;
    TMsgListWindowHooks &H = MsgListWindowHooks();
    // Cancelling here leaves before an event exists.
    if (!H.EditReminderAction(Link)) return;
    filters::TTimeTemplate T;
    T.SetHandle();
    if (TMailMessage *M = P.LastMessage())
      T.Description = FormatW(GetLngString(1835), {M->FromName(), M->ToNameW()}) + u" \"" + M->SubjW() + u"\"";
    else
      T.Description = GetLngString(1836);
    // Looked at again after the dialog, so the notification follows the value the link has then.
    if (Link.Values[kLinkNotify]) {
      T.Notification = true;
      T.NotifyBefore = 1;
      T.NotifyTimeType = 0;
    }
    T.Values[80] = u"1";
    T.Values[81] = u"1";
    T.Values[82] = u"1";
    // The clock is read only now, after the dialog has closed, so time spent in it doesn't shorten
    // the reminder.
    FillReminderEvent(T, R, MsgListClock()());
    TPaneMsgList L = TakeSelection(P, mlsNoGroups | mlsForceCurrent);
    // The event keeps URLs instead of pointers, as the uses held by L end with this block.
    T.Values[kEventMessageUrls] = MessageUrls(L.List());
    T.AddAction(Link);
    if (OKEdit)
      H.EditEvent(T);
    else if (EventListUpdateHook())
      EventListUpdateHook()(T);
  } catch (const std::exception &e) {
    // Failures are logged and stop here; the caller isn't told that no reminder was made.
    WriteExLog(u"MsgCtl", u"3", &e);
  }
}

void AdvMsgReminderAction(TMsgListPane &P) {
  // Amount 1 of unit 2 is one day, offered in the event editor as the starting value. Nothing sets
  // the repeat value.
  TMessageReminder R;
  R.SetInt(5, 1);
  R.SetInt(6, 2);
  AddMsgReminder(P, &R, true);
}
