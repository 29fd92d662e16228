#include "msglist/pane/msglist_pane.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "config/workplace_settings.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/auto_makers.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/message_maker.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "msgformat/address_lists.h"
#include "msglist/holders/holder_registry.h"
#include "msglist/holders/ml_quick_filters.h"
#include "msglist/holders/multi_folder_holders.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/address_helpers.h"
#include "msglist/pane/list_tabs.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "msglist/pane/quick_search.h"
#include "filters/msgactions/std_msg_actions.h"
#include "model/parsed_messages.h"
#include "model/folder_store.h"
#include "filters/msgactions/msglist_changers.h"
#include "net/tasks/task_executor.h"
#include "platform/utf.h"

namespace {

// The read flag of a stored message and the action value of flags to set.
constexpr std::uint32_t kReadFlag = 2;
constexpr std::int32_t kFlagsOnValue = 420;
// How long a worker waits for the main thread to take a content.
constexpr std::uint32_t kContentSendTimeoutMs = 5000;

// A content on its way from a worker to the pane's window.
class TWMUGotContent : public TObject {
public:
  TMailFolder *Folder = nullptr;
  std::uint32_t UID = 0;
  TMsgContent *Content = nullptr;
  std::function<std::unique_ptr<TMsgContent>(TMsgLoadOptions)> Loader;
};

std::mutex &FramesLock() {
  static std::mutex m;
  return m;
}

// A content loaded by a message action goes to every pane; each takes it
// only for its own focused message.
void ContentToPanes(TMailFolder *F, std::uint32_t UID,
                    const std::function<std::unique_ptr<TMsgContent>(TMsgLoadOptions)> &R) {
  std::vector<HWND> Targets;
  {
    std::lock_guard<std::mutex> g(FramesLock());
    for (TMsgListPane *P : TMsgListPane::AllFrames()) Targets.push_back(P->Handle());
  }
  for (HWND W : Targets) {
    auto Rec = std::make_unique<TWMUGotContent>();
    Rec->Folder = F;
    Rec->UID = UID;
    Rec->Loader = R;
    LRESULT Res = 0;
    // On the main thread this is a direct call; a worker waits a bounded time.
    if (SendMessageTimeout(W, WMU_GOT_CONTENT, 0, 0, std::move(Rec), kContentSendTimeoutMs, &Res) && Res) break;
  }
}

// The selection of a pane's view for the reply actions (the pane as they carry it).
TMsgTextSelection *ViewSelectionOfPane(void *Frame) {
  // The view is a window of the main thread.
  if (!IsMainThread()) return nullptr;
  TMsgListPane *P = TMsgListPane::FindPane(Frame);
  return P && P->VFrame() ? P->VFrame()->Selection() : nullptr;
}

}  // namespace

std::vector<TMsgListPane *> &TMsgListPane::AllFrames() {
  static std::vector<TMsgListPane *> frames;
  return frames;
}

TMsgListCommands &TMsgListPane::Commands() { return *fCommands; }

std::unique_ptr<TXTMessages> TMsgListPane::TakeMessages() { return std::move(fOwnMessages); }

TMsgListPane *TMsgListPane::FindPane(void *Frame) {
  std::lock_guard<std::mutex> g(FramesLock());
  for (TMsgListPane *P : AllFrames())
    if (P == Frame) return P;
  return nullptr;
}

TMsgListPane::TMsgListPane(std::int32_t AViewTag) : fViewTag(AViewTag) {
  fhWnd = AllocateMessageTarget([this](TWindowMessage &M) { return WndProc(M); });
  {
    std::lock_guard<std::mutex> g(FramesLock());
    AllFrames().push_back(this);
  }
  SetMsgListPaneHooks({ContentToPanes, ViewSelectionOfPane});
  AskConfirmation = [](const std::u16string &Sender, const std::u16string &Subject) {
    return AskOkCancel(u"Message Confirmation\r\n" + Sender + u"\r\n" + Subject);
  };
  StartTimer = [this](WPARAM Id, std::uint32_t Ms) { SetTimer(fhWnd, Id, Ms); };
  StopTimer = [this](WPARAM Id) { KillTimer(fhWnd, Id); };
  CreateMLHolders();
  fOwnMessages = std::make_unique<TXTMessages>();
  fMessages = fOwnMessages.get();
  fMessages->SetViewTag(AViewTag);
  fMessages->OnCountsChanged = [this](TXTMessages *) { ScheduleCountsUpdate(); };
  fMessages->OnSelectionChange = [this](TXTMessages *) { ScheduleCountsUpdate(); };
  // A changed custom view mode is saved as the preference says (1 never, 2 always, else asked).
  fMessages->SaveChangedViewModes = [] { return WorkplaceSettings().VMSaveMode; };
  fMessages->AskSaveViewMode = [](const std::u16string &Changes) {
    return AskOkCancelWarning(u"View mode was changed, OK to save changes?\r\n" + Changes);
  };
  fCommands = std::make_unique<TMsgListCommands>(*this);
  fCommands->InitializePropertyCollection();
  fMessages->OnHolderChanged = [this](TXTMessages *) { fCommands->UpdateSortCommands(); };
  fMessages->OnViewModeSet = [this](TXTMessages *, TViewMode *VM) { fCommands->ViewModeSet(VM); };
  // Quick search and list tabs: a search text becomes a tab; the filter
  // commands follow the model's filter.
  fQSearch = std::make_unique<TMsgListQuickSearch>(this);
  fTabs = std::make_unique<TMsgListTabs>(*this);
  fQSearch->StartTimer = [this](WPARAM Id, std::uint32_t Ms) { StartTimer(Id, Ms); };
  fQSearch->StopTimer = [this](WPARAM Id) { StopTimer(Id); };
  fQSearch->OnSearchToTab = [this](const std::u16string &Text) { fTabs->QSearchFilter(Text); };
  fMessages->OnFilterChanged = [this](TXTMessages *) { fTabs->FilterChanged(); };
  // The search text travels in the command "QuickSearch"; the filter and
  // tab commands start with the tabs' states.
  fQSearch->OnCommandText = [this](const std::u16string &Text) { fCommands->QuickSearchTextChanged(Text); };
  fCommands->UpdateTabCommands();
}

namespace {
// The main window's request: show a message in its own folder.
constexpr std::uint32_t kFollowMessageRequest = 0x37;

// The message the main window was last asked to show in its folder: counted
// until the next request or the last pane, so the posted record outlives the post.
TMailMessage *&FollowedMessage() {
  static TMailMessage *M = nullptr;
  return M;
}
void KeepFollowed(TMailMessage *M) {
  if (M) M->IncUse();
  if (TMailMessage *Old = std::exchange(FollowedMessage(), M)) Old->DecUse();
}
}  // namespace

TMsgListPane::~TMsgListPane() {
  CheckRead();
  SetLastMessage(nullptr);
  // Address book: a walk through this pane's messages ends with it.
  EndPaneAddressWalks(*this);
  fCommands->ReleasePropertyCollection();
  // The list model may outlive the pane (the list control owns it).
  fMessages->OnFilterChanged = nullptr;
  fMessages->SetHolder(nullptr);
  {
    std::lock_guard<std::mutex> g(FramesLock());
    auto &all = AllFrames();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    if (all.empty()) {
      SetMsgListPaneHooks({});
      KeepFollowed(nullptr);
    }
  }
  DeallocateMessageTarget(fhWnd);
}

LRESULT TMsgListPane::WndProc(TWindowMessage &M) {
  if (M.Msg == WM_TIMER) {
    TimerFired(M.WParam);
    return 0;
  }
  if (M.Msg == WMU_GOT_CONTENT) {
    auto *R = dynamic_cast<TWMUGotContent *>(M.Object.get());
    if (!R) return 0;
    return DeliverContent(R->Folder, R->UID, R->Loader, R->Content) ? 1 : 0;
  }
  return 0;
}

void TMsgListPane::TimerFired(WPARAM Id) {
  // Every timer of the pane is one-shot.
  StopTimer(Id);
  // Quick search: its typing and search delays.
  if (fQSearch && fQSearch->TimerFired(Id)) return;
  if (Id == kReadTimerId) MarkCurMsgRead();
  else if (Id == kCountsTimerId) UpdateCounts();
}

// ---- binding

TMsgListHolder *TMsgListPane::Holder() const { return fMessages->Holder(); }

void TMsgListPane::SetHolder(TMsgListHolder *H) {
  if (H == fMessages->Holder()) return;
  ClearLastMessage();
  fMessages->SetHolder(H);
  UpdateCounts();
}

void TMsgListPane::SetCurFolder(TMailFolder *Value) {
  if (Value == fCurFolder) return;
  fCurFolder = Value;
  // The display filter is each folder's own.
  if (fTabs) fTabs->FolderShown(Value);
  if (Value) {
    fCurUser = Value->User;
    TMsgListHolder *H = nullptr;
    if (MLHolders) H = MLHolders->GetHolder(Value->GetHolderID(), Value, fShowDeleted, true);
    SetHolder(H);
    if (FocusOnLast) {
      // The message viewed last in this folder, focused once the list has it.
      const std::uint32_t UID = Value->GetDword(kFolderLastMsgUID);
      fMessages->FocusMessage(Value->GetInt(kFolderLastMsgIndex), UID > 0 ? UID - 1 : 0, Value,
                              Utf16ToUtf8(Value->GetWStr(kFolderLastMsgID)));
      FocusOnLast = false;
    }
  }
  UpdateCounts();
  fCommands->ControlFolderColorsMenu();
  // Information page: a folder shows its list.
  if (Value) fTabs->SetFolderInfoView(false);
  NotifyPluginsOfCurrentObject();
}

void TMsgListPane::NotifyPluginsOfCurrentObject() {
  PluginServices().NotifyEvent(pweCurAccountChanged);
  PluginServices().NotifyEvent(pweCurFolderChanged);
}

void TMsgListPane::SetCurUser(TUser *Value) {
  fCurUser = Value;
  fCurFolder = nullptr;
  if (fTabs) fTabs->FolderShown(nullptr);
  ClearLastMessage();
  fMessages->SetHolder(nullptr);
  UpdateCounts();
  fCommands->ControlFolderColorsMenu();
  // Information page: an account without a folder shows it instead of the list.
  fTabs->SetFolderInfoView(Value != nullptr);
  NotifyPluginsOfCurrentObject();
}

void TMsgListPane::SetCurAddressHistory(const std::u16string &Address) {
  fCurUser = nullptr;
  fCurFolder = nullptr;
  if (fTabs) fTabs->FolderShown(nullptr);
  TMsgListHolder *H = nullptr;
  if (MLHolders) {
    TMultiFldFltRecord *R = GetMultiFldFltRecord(u"<>", Address, false);
    H = MLHolders->GetHolder(TAddrHistoryMLHolder::kClassID, R, fShowDeleted, true);
    R->UnregisterUse();  // the holder keeps its own
  }
  SetHolder(H);
  // Information page: the address's messages show in the list.
  fTabs->SetFolderInfoView(false);
  NotifyPluginsOfCurrentObject();
}

void TMsgListPane::SetShowDeleted(bool Value) {
  if (Value == fShowDeleted) return;
  fShowDeleted = Value;
  TMsgListHolder *H = fMessages->Holder();
  if (!H) return;
  TMsgListHolder *Mirror = H->GetDeletedMirror(Value);
  if (!Mirror || Mirror == H) return;
  // The companion lists the same messages (once it has loaded them): they stay selected.
  ClearLastMessage();
  fMessages->SetHolderKeepingSelection(Mirror);
  UpdateCounts();
}

// The pane holds the last message's record itself: a refill of the list
// frees the rows it no longer shows, and the read timer, the commands and the
// follow request still use the record afterwards.
void TMsgListPane::SetLastMessage(TMailMessage *M) {
  if (M == fLastMessage) return;
  if (M) M->IncUse();
  TMailMessage *Old = std::exchange(fLastMessage, M);
  if (Old) Old->DecUse();
}

void TMsgListPane::ClearLastMessage() {
  CheckRead();
  fLastMsgFolder = nullptr;
  fLastMsgBaseUID = fLastMsgServerUID = 0;
  SetLastMessage(nullptr);
  KillReadTimer();
  if (fVFrame) fVFrame->Clear();
  UpdateCounts();
}

// ---- focus and content

void TMsgListPane::FocusItem(TMailMessage *M) {
  // The message commands follow every focus change.
  struct TAfterFocus {
    TMsgListCommands &C;
    ~TAfterFocus() {
      C.ControlFlagMenu();
      C.CheckMailListMenu();
    }
  } After{*fCommands};
  TMailFolder *F = M ? M->Folder : nullptr;
  const std::uint32_t UID = M ? M->BaseUID() : 0, SUID = M ? M->ServerDwordUID() : 0;
  const bool Same = F == fLastMsgFolder && UID == fLastMsgBaseUID && SUID == fLastMsgServerUID;
  if (!Same) {
    CheckRead();
    KillReadTimer();
    fLastMsgFolder = F;
    fLastMsgBaseUID = UID;
    fLastMsgServerUID = SUID;
  }
  SetLastMessage(M);
  if (Same) return;
  PluginServices().NotifyEvent(pweCurMessageChanged);
  if (fVFrame && fVFrame->Visible() && M && F) {
    if (std::unique_ptr<TMailMessageAction> A = F->GetMessageAction(u"load")) {
      A->AddMsg(M);
      A->SetPtr(431, this);
      A->_Execute();
      if (A->Terminated()) return;
      FinishSmallTask(A.release());
    }
  }
  if (fVFrame) fVFrame->Clear();
}

bool TMsgListPane::FocusOn(std::int32_t Direction, bool AExcludeCurrent, bool KeepMove) {
  if (Direction == 4 || Direction == 5 || Direction > 15) return false;
  return fMessages->FocusOn(Direction, AExcludeCurrent, KeepMove) > 0;
}

void TMsgListPane::FollowMessage() {
  TMailMessage *M = fLastMessage;
  if (!M || !M->Folder) return;
  KeepFollowed(M);
  MsgListWindowHooks().PostMainWindowRequest(kFollowMessageRequest, reinterpret_cast<std::intptr_t>(M), u"");
}

bool TMsgListPane::FocusMessage(TMailFolder *AFolder, std::int32_t AMsgIndex, TMLFrameFocusOptions Options,
                                const std::string &MsgID, std::uint32_t ABaseUID) {
  auto HolderHas = [&] {
    TMsgListHolder *H = fMessages->Holder();
    if (!H || ((Options & mfoSingleFolder) && H->IsMultiFolder())) return false;
    return H->HasMessage(AFolder, AMsgIndex, ABaseUID, MsgID) == 100;
  };
  bool Found = HolderHas();
  if (!Found) {
    if (!(Options & mfoForceHolder)) return false;
    bool Allow = true;
    if (OnNeedChangeFolder) OnNeedChangeFolder(this, AFolder, Allow);
    if (!Allow) return false;
    Found = HolderHas();
    if (!Found) {
      SetCurFolder(AFolder);
      Found = HolderHas();
    }
  }
  if (fMessages->FocusMessage(AMsgIndex, ABaseUID, AFolder, MsgID) > 0) return true;
  // A quick filter may hide it: the list's own filters go, as on the first tab.
  TXTMLFilter *F = fMessages->GetFilter();
  const TFilterLayers Quick{flManual, flQSearch, flTab};
  bool Filtered = false;
  for (; F; F = F->Next)
    if (Quick.Has(F->Layer)) Filtered = true;
  if (!Found || !Filtered) return false;
  fMessages->RemoveFilterLayers(Quick);
  return fMessages->FocusMessage(AMsgIndex, ABaseUID, AFolder, MsgID) > 0;
}

bool TMsgListPane::GotMessageContent(TMailFolder *AFolder, std::uint32_t ABaseUID,
                                          const std::function<std::unique_ptr<TMsgContent>(TMsgLoadOptions)> &ALoader,
                                          TMsgContent *AContent) {
  if (IsMainThread()) return DeliverContent(AFolder, ABaseUID, ALoader, AContent);
  // A worker waits a bounded time, so that a busy or closing pane never holds a loader.
  auto R = std::make_unique<TWMUGotContent>();
  R->Folder = AFolder;
  R->UID = ABaseUID;
  R->Content = AContent;
  R->Loader = ALoader;
  LRESULT Res = 0;
  if (!SendMessageTimeout(fhWnd, WMU_GOT_CONTENT, 0, 0, std::move(R), kContentSendTimeoutMs, &Res)) return false;
  return Res != 0;
}

bool TMsgListPane::DeliverContent(TMailFolder *AFolder, std::uint32_t ABaseUID,
                                       const std::function<std::unique_ptr<TMsgContent>(TMsgLoadOptions)> &ALoader,
                                       TMsgContent *AContent) {
  if (!fLastMessage || AFolder != fLastMessage->Folder || ABaseUID != fLastMessage->BaseUID()) return false;
  if (!fVFrame) return false;
  if (TMsgContent *Shown = fVFrame->Content())
    if (Shown->Folder == AFolder && Shown->BaseUID == ABaseUID) return false;
  RememberLastViewed(fLastMessage);
  if (fCurUser) fCurUser->AddMVHistory(fLastMessage);
  std::unique_ptr<TMsgContent> Loaded;
  TMsgContent *C = AContent;
  if (!C && ALoader) {
    Loaded = ALoader(0);
    C = Loaded.get();
  }
  // A content made here holds one use while the view takes its own.
  if (Loaded) Loaded.release()->IncUse();
  RCR_Addr = C ? C->GetStdFieldW(49) : std::u16string();
  fVFrame->LoadMessage(C);
  fCommands->CheckMailListMenu();
  if (C && C != AContent) C->DecUse();
  StartReadTimer(fLastMessage);
  if (OnMessageShown) OnMessageShown(this, fLastMessage);
  return true;
}

void TMsgListPane::RememberLastViewed(TMailMessage *M) {
  if (!fCurFolder) return;
  // An ordinary folder remembers its own message; a virtual one only the
  // identity, since its base indexes are not the message's.
  const bool Ordinary = !(fCurFolder->ClassMetaInfo() & 1);
  TMailFolder *F = Ordinary && M->Folder ? M->Folder : fCurFolder;
  F->SetInt(kFolderLastMsgIndex, Ordinary ? M->BaseIdx : -1);
  if (M->BaseUID() != 0xFFFFFFFFu) F->SetInt(kFolderLastMsgUID, static_cast<std::int32_t>(M->BaseUID() + 1));
  F->SetWStr(kFolderLastMsgID, Utf8ToUtf16(M->ID()));
}

// ---- read marking

void TMsgListPane::StartReadTimer(TMailMessage *M) {
  if (ReadTimerDisabled) return;
  try {
    if (!M) M = fMessages->CurrentMessage();
    std::uint32_t Interval = 0;
    if (M && M->Unread()) {
      TUser *U = M->Folder ? M->Folder->User : nullptr;
      if (!U) U = RootUser();
      if (U) {
        if (U->GetBool(33063)) Interval = fViewTag == 1 ? 10 : 0;
        else if (U->GetBool(33064))
          Interval = static_cast<std::uint32_t>(std::max<std::int32_t>(0, U->GetInt(33160))) * 1000 + 10;
      }
    }
    if (Interval) StartTimer(kReadTimerId, Interval);
    else StopTimer(kReadTimerId);
  } catch (...) {
    // A message that went away while the delay was set up is left unread.
  }
}

void TMsgListPane::KillReadTimer() { StopTimer(kReadTimerId); }

void TMsgListPane::MarkCurMsgRead() {
  if (!fVFrame || !fVFrame->Visible()) return;
  TMsgContent *C = fVFrame->Content();
  if (!C || !C->Folder) return;
  WasRead = !(C->BaseFlags & kReadFlag);
  if (!WasRead) return;
  std::unique_ptr<TMailMessageAction> A = C->Folder->GetMessageAction(u"flag");
  WasRead = A != nullptr;
  if (!A) return;
  A->SetDword(kFlagsOnValue, kReadFlag);
  if (fLastMessage && fLastMessage->Folder == C->Folder && fLastMessage->BaseUID() == C->BaseUID)
    A->AddMsg(fLastMessage);
  else
    A->AddFolderIdx(C->Folder, C->BaseIndex, static_cast<std::int32_t>(C->BaseUID),
                    static_cast<std::int32_t>(C->ServerUID));
  C->BaseFlags |= kReadFlag;
  StdActionRunner()(A.release(), 0);
}

// Whether the confirmation may go without asking: only to the address the
// message came back from, so that a forged Disposition-Notification-To
// cannot learn that the mail was read.
static bool ConfirmsToReturnPath(TMsgContent &C, const std::u16string &Addr) {
  auto Lower = [](std::u16string S) {
    for (char16_t &Ch : S)
      if (Ch >= u'A' && Ch <= u'Z') Ch = static_cast<char16_t>(Ch - u'A' + u'a');
    return S;
  };
  const std::u16string To = Lower(ExtractAddressW(Addr));
  const std::u16string Back = Lower(ExtractAddressW(C.GetFieldW(u"Return-Path", u", ")));
  return !To.empty() && To == Back;
}

void TMsgListPane::MakeRCR() {
  TMsgContent *C = fVFrame ? fVFrame->Content() : nullptr;
  if (!C || !C->Folder) return;
  TMailFolder *F = C->Folder;
  TUser *U = F->User;
  if (!U || U == RootUser()) return;
  const std::u16string Addr = RCR_Addr;
  RCR_Addr.clear();
  const TRCRAction Action = GetRCRAction(F);
  const bool Ask = GetRCRAsk(F) || !ConfirmsToReturnPath(*C, Addr);
  if (Ask && !AskConfirmation(C->GetStdFieldW(74), C->GetStdFieldW(1))) return;
  if (Action >= rcraIgnore) return;
  auto Maker = std::make_unique<TAutoRCRMaker>(std::make_unique<TMsgMakerFolderSource>(F, C->BaseIndex));
  Maker->SetTemplate(GetConfirmTemplateW(F));
  Maker->AutoCreation = !Ask;
  switch (Action) {
    case rcraSend:
      Maker->SetAfterMake(amaSend);
      Maker->AutoSend = true;
      break;
    case rcraEdit:
      Maker->SetAfterMake(amaEdit);
      Maker->AutoSend = false;
      break;
    default:
      Maker->SetAfterMake(amaQueue);
      Maker->AutoSend = true;
      break;
  }
  Maker->Status = 0;
  TMsgAutoMaker::SendToQueue(std::move(Maker));
}

void TMsgListPane::CheckRead(bool WaitForFilters) {
  if (WasRead && fVFrame && !RCR_Addr.empty())
    if (TMsgContent *C = fVFrame->Content(); C && C->Folder && C->Folder->User && GetRCRAction(C->Folder) != rcraIgnore)
      MakeRCR();
  if (WasRead && fVFrame)
    if (TMsgContent *C = fVFrame->Content())
      if (C->Folder && C->Folder->User)
        if (std::unique_ptr<TMailMessageAction> A = C->Folder->GetMessageAction(u"filter.manual")) {
          A->SetBool(507, true);
          A->SetBool(537, true);
          A->SetBool(538, true);
          A->AddFolderIdx(C->Folder, C->BaseIndex, static_cast<std::int32_t>(C->BaseUID),
                          static_cast<std::int32_t>(C->ServerUID));
          StdActionRunner()(A.release(), WaitForFilters ? std::uint32_t{emaWait} : 0);
        }
  RCR_Addr.clear();
  WasRead = false;
}

// ---- update notices

void TMsgListPane::UpdateBy(TMsgListFrameUpdateItems AItems) {
  auto Control = [&](TMsgListFrameUpdateItem Item) {
    if (UpdateControl) UpdateControl(Item);
  };
  if (AItems.Has(fuiMaxExpandLevel)) Control(fuiMaxExpandLevel);
  if (AItems.Has(fuiRowContrast)) Control(fuiRowContrast);
  if (AItems.Has(fuiColors) || AItems.Has(fuiTags)) Control(fuiColors);
  if (AItems.Has(fuiStoreViewMode)) fMessages->StoreViewModeChanges();
  if (AItems.Has(fuiViewMode)) fMessages->ApplyViewMode(fMessages->ViewMode(), false);
  if (AItems.Has(fuiAutoSummary)) Control(fuiAutoSummary);
  if (AItems.Has(fuiRefresh)) Control(fuiRefresh);
  if (AItems.Has(fuiQuickReply) && fVFrame) fVFrame->CheckQuickReply();
  // List tabs and the information page.
  if (AItems.Has(fuiTabs)) fTabs->UpdateTabs();
  if (AItems.Has(fuiInfoView) && fTabs->FolderInfoView() && fTabs->OnShowInfoView) fTabs->OnShowInfoView(true);
}

void UpdateAllMessageListFrames(TMsgListFrameUpdateItems AItems) {
  // Main thread: the list of panes changes only there.
  const std::vector<TMsgListPane *> Panes = TMsgListPane::AllFrames();
  for (TMsgListPane *P : Panes) P->UpdateBy(AItems);
}

// ---- counts

void TMsgListPane::ScheduleCountsUpdate() {
  if (++fUpdateCounter < 4) StartTimer(kCountsTimerId, 300);
  else {
    StopTimer(kCountsTimerId);
    UpdateCounts();
  }
}

void TMsgListPane::UpdateCounts() {
  fUpdateCounter = 0;
  const int Total = fMessages->MessagesTotal(), Shown = fMessages->MessagesShown(),
            Selected = fMessages->SelCount();
  std::u16string H;
  if (Total != 0 && !(Total == Shown && Selected < 2)) {
    H = FormatW(GetLngStringDef(875, u"%d messages total"), {Total});
    if (Shown != Total) H += u"\r\n" + FormatW(GetLngStringDef(876, u"%d messages shown"), {Shown});
    if (Selected > 1) H += u"\r\n" + FormatW(GetLngStringDef(877, u"%d messages selected"), {Selected});
  }
  if (H != fHint) fHint = H;
  if (OnCountsChanged) OnCountsChanged(this, Total, Shown, Selected);
}

void RethreadFolderMessages(TMailFolder *F, const std::vector<TMailMessage *> &Msgs, TMailMessage *Target) {
  if (!F || Msgs.empty()) return;
  std::string ref, refs;
  if (Target) {
    ref = Target->ID();
    if (ref.empty()) return;  // a message without an identifier cannot be replied to
    std::vector<std::string> chain;
    UnpackMemoText(Target->RefList(), &chain);
    if (chain.empty() && !Target->Ref().empty()) chain.push_back(Target->Ref());
    chain.push_back(ref);
    refs = PackStringList(chain);
  }
  std::vector<TMailMessagePtr> rewritten;
  {
    TFolderSession B(F, TSessionKind::Write);
    if (!B) return;
    for (TMailMessage *M : Msgs) {
      if (!M || M->Folder != F || M == Target) continue;
      TMailMessagePtr H(B->GetMsgHeader(M->BaseIdx));
      // The list's record may be older than the base: only the same stored message is changed.
      if (!H || H->BaseUID() != M->BaseUID()) continue;
      H->SetRef(ref);
      H->SetRefList(refs);
      if (!B->RewriteHeader(H.get())) continue;
      H->Folder = F;
      H->BaseIdx = M->BaseIdx;
      rewritten.push_back(std::move(H));
    }
  }
  for (TMailMessagePtr &H : rewritten) BroadcastChange(std::make_unique<TReplaceMsgChanger>(H.get(), H->BaseIdx));
}
