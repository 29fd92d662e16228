/*
 * Turns an editor window into a composed message, stores it in the Outbox and queues it for
 * sending. TEditorComposeWindow answers what ComposeMessage asks about the window;
 * ComposeAndStoreMessage moves the result into a store request and starts the store. Send and
 * SaveStore run the checks and questions first and attach the action that is to follow the store.
 * Once a message to be sent is stored, SendStored builds the network task from its index and UIDs.
 * ComposeForExport composes in the same way but only hands back a copy. A static object at the end
 * registers both composing functions in the editor's hooks.
 */
#include "composer/ui/msg_editor_send.h"

#include <QDateTime>
#include <QLocale>

#include "composer/edit_content.h"
#include "composer/header_fields.h"
#include "composer/msg_compose.h"
#include "composer/msg_send.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_editor_commands.h"
#include "composer/ui/plain_text_edit_ctl.h"
#include "config/config_db.h"
#include "config/confirmations.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/message_boxes.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_services.h"
#include "model/account_settings.h"
#include "model/message_helpers.h"
#include "model/message_maker.h"
#include "config/workplace_settings.h"
#include "model/model_services.h"
#include "msgformat/mail_services.h"
#include "msgformat/charset_registry.h"
#include "foundation/main_requests.h"
#include "net/smtp/smtp_task.h"
#include "net/tasks/connection_centre.h"
#include "net/tasks/task_executor.h"
#include "net/tasks/postpone_text.h"
#include "platform/utf.h"

namespace {

// Confirmation numbers of the configuration.
constexpr std::int32_t kConfirmEmptySubject = 2;
constexpr std::int32_t kConfirmDelayedSend = 10;

// FurtherFields leaves these out and returns any other field of the grid. Names are compared
// without regard to case, so "Reply-To" matches "Reply-to".
const char16_t *const kStandardGridFields[] = {u"From", u"To", u"CC", u"BCC", u"Subject", u"Reply-to",
                                               u"Return-path", u"References", u"Comments", u"Organization"};

// The editor window as composition sees it.
class TEditorComposeWindow : public IComposeWindow {
public:
  // Only a reference is kept, so answers reflect the window at the moment of the call, and the
  // object must not outlive the editor. Both users create it on the stack for one composition.
  explicit TEditorComposeWindow(TMsgEditor &AE) : E(AE) {}
  std::u16string Field(std::u16string_view Name) override { return E.Header().GetField(std::u16string(Name)); }
  std::vector<TFurtherField> FurtherFields() override {
    std::vector<TFurtherField> out;
    TXTHeaderEditorItems &h = E.Header();
    for (int i = 0; i < h.FieldCount(); ++i) {
      TXHeaderField *f = h.GetFObject(i);
      if (!f) continue;
      const std::u16string id = f->RfcID();
      bool standard = false;
      for (const char16_t *n : kStandardGridFields) standard = standard || LowerCaseW(id) == LowerCaseW(n);
      if (!standard) out.push_back({id, f->Text(), f->IsAddrList()});
    }
    return out;
  }
  void GetContent(TEditContent &Content) override { E.Body().GetContent(Content); }
  TAbstractXLAT *Charset() override { return E.ChosenCharset(); }
  void SetCharsetByName(const std::string &Name) override {
    // A name without a known charset leaves the chosen one as it is.
    if (TAbstractXLAT *x = GetXlatByName(Name)) E.SetCharset(x);
  }
  TUser *Account() override { return E.User(); }
  // A property set by name wins; otherwise the switches, priority and delay
  // that filling the editor set (from the replied message, a template).
  bool BoolProperty(std::u16string_view Name) override {
    auto it = E.ComposeProperties.find(std::u16string(Name));
    if (it == E.ComposeProperties.end()) return E.PropertyOn(Name);
    // Only "1" and "on", in any case, switch a property on. An entry "0" gives false even where
    // PropertyOn would give true.
    return it->second == u"1" || LowerCaseW(it->second) == u"on";
  }
  std::u16string TextProperty(std::u16string_view Name) override {
    auto it = E.ComposeProperties.find(std::u16string(Name));
    // An entry wins even when its text is empty, so an empty "Delay" set by name overrides the
    // delay in Fill.
    if (it != E.ComposeProperties.end()) return it->second;
    if (Name == u"Delay") return E.Fill.fSendDelay;
    // Only the sign counts: 2 gives "High", -1 gives "Low" and 0 gives an empty text.
    if (Name == u"Priority") return E.Fill.Priority > 0 ? u"High" : E.Fill.Priority < 0 ? u"Low" : u"";
    return std::u16string();
  }
  std::vector<TAttach *> Attachments() override { return E.AttachmentList(); }
  std::u16string RepliedMessageId() override {
    if (!E.DoReply) return std::u16string();
    return E.RepliedMessageId.empty() ? E.Fill.RepliedMsgID : E.RepliedMessageId;
  }
  TMailFolder *Outbox() override {
    TUser *u = E.User();
    if (!u) return nullptr;
    // The standard folders are filled in on first need. The result can still be null, which
    // ComposeAndStoreMessage checks.
    if (!u->Outbox) u->FillStdFolders();
    return u->Outbox;
  }
  bool UseXMailer() override {
    return MessageMakerServices().UseXMailer ? MessageMakerServices().UseXMailer() : WorkplaceSettings().UseXMailerNew;
  }
  void Warning(const std::u16string &Text) override { MsgBox(Text, MB_OK | MB_ICONWARNING, E.Handle()); }
  int ConfirmEmptySubject() override {
    TConfigDB *db = GetConfigDB();
    if (!db || !db->Confirmations()) {
      TConfirmationDlgRequest q;
      q.Message = ConfirmationText(931);
      q.Flags = 3;  // Yes, No and Cancel
      q.Owner = E.Handle();
      return ConfirmationDialogHooks().ShowWith(q);
    }
    return db->Confirmations()->YesNoCancel(E.Handle(), kConfirmEmptySubject);
  }
  void FocusSubject() override { E.Header().FocusOnField(u"Subject"); }
  TUnencryptedSendAnswer ConfirmUnencryptedSend(const std::vector<std::u16string> &Recipients) override {
    TUser *u = E.User();
    // Without an account, or with the account's setting off, the answer is "not asked", which
    // differs from a confirmation by the user.
    if (!u || !TAccountSettings(*u).Get_ConfirmUnencryptedSend()) return usaNotAsked;
    return ConfirmUnencryptedRecipients(E.Handle(), Recipients) ? usaConfirmed : usaRefused;
  }
  bool AntiVirusClean(TStream &Message) override {
    if (!ComposeAntiVirusOptions().CheckOutgoing()) return true;
    std::u16string report;
    const int code = AVCheckMessageStream(Message, report);
    // The check may have read the stream to its end, so it is rewound for whoever reads the
    // message next.
    Message.SetPosition(0);
    // Zero and kAVNoChecker let the message pass. Of the other codes, a positive one reports an
    // infection and a negative one a failed check, and both stop the message.
    if (code == 0 || code == kAVNoChecker) return true;
    const std::u16string text = code > 0 ? u"The message from " + Field(u"From") + u" to " + Field(u"To") +
                                               u" with the subject \"" + Field(u"Subject") + u"\" is infected: " + report
                                         : u"The anti-virus check of the message failed: " + report;
    MsgBox(text, MB_OK | MB_ICONERROR, E.Handle());
    return false;
  }
  void AddContentID(const std::u16string &CID) override { E.ContentIDs.push_back(CID); }
  TObject *SecurityOwner() override { return &E; }

private:
  TMsgEditor &E;
};

}  // namespace

// True means that the store has started, not that it has finished; the outcome arrives later
// through r.Report. Each exit with false after composing also removes the delayed-send event, so
// no event is left for a message that was never stored.
bool ComposeAndStoreMessage(TMsgEditor &Editor, bool ResetModified, bool Draft, std::unique_ptr<TPostStoreAction> Post,
                            bool Quiet) {
  // Read first, because closing the grid's field editor and the questions asked while composing
  // can move the focus.
  const bool bodyFocused = Editor.BodyHasFocus();
  // A header value still open in the grid's field editor belongs to the message.
  if (Editor.Header().Host) Editor.Header().Host->StoreEditor();
  TEditorComposeWindow w(Editor);
  TComposedMessage m;
  if (!ComposeMessage(w, Draft, Quiet, m)) return false;
  // Copied out because m is moved into the store below, while dropEvent must still know the event
  // if the store does not start. Zero means that there is none.
  const std::int32_t delayEvent = m.DelayEventId;
  const auto dropEvent = [delayEvent] {
    if (delayEvent) OrganizerServices().RemoveDelayedSendEvent(delayEvent);
  };
  TOutboxStoreRequest r;
  r.Outbox = w.Outbox();
  if (!r.Outbox) {
    dropEvent();
    return false;
  }
  r.ResetModified = ResetModified;
  r.Draft = Draft;
  // The window was opened on a stored message. The fEdited fields decide only whether that is so;
  // index and UIDs are taken from the CurMessage fields.
  if (Editor.fEditedMessageFolder && Editor.fEditedMessageIdx >= 0) {
    r.EditedFolder = Editor.CurMessageFolder ? Editor.CurMessageFolder : Editor.fEditedMessageFolder;
    r.EditedIdx = Editor.CurMessageIndex;
    r.EditedBaseUID = Editor.CurMessageBaseUID;
    r.EditedServerUID = Editor.CurMessageServerUID;
  } else if (Editor.CurMessageFolder && Editor.CurMessageIndex >= 0) {
    // An automatically saved copy is replaced by the next store.
    r.EditedFolder = Editor.CurMessageFolder;
    r.EditedIdx = Editor.CurMessageIndex;
    r.EditedBaseUID = Editor.CurMessageBaseUID;
    r.EditedServerUID = Editor.CurMessageServerUID;
  }
  // Index 0 is a valid message, so only a negative one means none. The folder and index go along
  // only for a reply, whereas the ID below is filled in regardless.
  if (Editor.DoReply && Editor.RepliedFolder && Editor.RepliedMsgBaseIndex >= 0) {
    r.RepliedFolder = Editor.RepliedFolder;
    r.RepliedIdx = Editor.RepliedMsgBaseIndex;
  }
  r.RepliedId = Editor.RepliedMessageId.empty() ? Editor.Fill.RepliedMsgID : Editor.RepliedMessageId;
  r.MarkReplied = Editor.DoReply;
  r.MarkForwarded = Editor.DoForward;
  // The actions on the source message belong to the message that is sent, not to a draft of it.
  if (!Draft) r.FlagActions = Editor.TakeFlagActions();
  r.Post = std::move(Post);
  r.DelayEventId = delayEvent;
  r.Updater = Editor.StoreUpdater();
  // A result the window can no longer take goes to the main window (the
  // message's own object does that when it is not delivered).
  r.Report = [h = Editor.Handle()](TStoreFinished R) { return TMsgEditor::PostStoreFinishedTo(h, std::move(R)); };
  // Only a store that is both quiet and a draft leaves the focus alone; otherwise it returns to
  // the body if it was there at the start.
  const bool quietDraft = Quiet && Draft;
  if (!StartOutboxStore(std::move(m), std::move(r))) {
    dropEvent();
    return false;
  }
  if (bodyFocused && !quietDraft) Editor.Refocus(false);
  return true;
}

// ---- the window's commands

std::vector<std::unique_ptr<TMailMessageAction>> TMsgEditor::TakeFlagActions() { return std::move(FlagActions); }

bool TMsgEditor::BodyHasFocus() { return eCtl && eCtl->HasFocus(); }

// The pointers still belong to Files, so the list is usable only as long as those attachments stay
// there.
std::vector<TAttach *> TMsgEditor::AttachmentList() const {
  std::vector<TAttach *> out;
  for (const auto &f : Files) out.push_back(f.get());
  return out;
}

// True means that the caller must stop. Drafts are not checked, and the check needs both a
// "CheckComplete" entry of exactly "1" and an installed ManualSpellCheck.
bool TMsgEditor::AutoCheckMsgFailed(bool IsDraft) {
  if (IsDraft) return false;
  auto it = ComposeProperties.find(u"CheckComplete");
  if (it == ComposeProperties.end() || it->second != u"1") return false;
  if (!ManualSpellCheck) return false;
  const int result = ManualSpellCheck(*this);
  if (result == 0) return false;
  // Missing languages are reported, but the message still goes on. Any result other than 0 and 2
  // leads to the question below, where only OK continues.
  if (result == 2) {
    MsgBox(u"Please select languages used in the text", MB_OK | MB_ICONERROR, fHandle);
    return false;
  }
  return MsgBox(u"Spell checking cancelled. Would you like to continue anyway?", MB_OKCANCEL | MB_ICONQUESTION,
                fHandle) != IDOK;
}

// Nothing is returned, so a caller that needs to know whether the store started asks StoreRunning,
// as Send does.
void TMsgEditor::SaveStore(bool IsDraft, bool SpellCheck) {
  PresetTemplate.clear();
  if (SpellCheck && AutoCheckMsgFailed(IsDraft)) return;
  auto post = std::make_unique<TPostStoreAction>();
  post->Kind = pskSaveStore;
  StartStore(true, IsDraft, std::move(post), false);
}

// With a delay the message is only stored, with its post action set to pskSaveStore; without one
// the action is pskSend. False means that the user declined or the store did not start.
bool TMsgEditor::Send() {
  if (AutoCheckMsgFailed(false)) return false;
  // The delay set by name, else the one filling the editor took from a stored message.
  const auto named = ComposeProperties.find(u"Delay");
  // Trimming makes a delay of blanks count as none, so such a message takes the immediate path.
  const std::u16string delay = TrimW(named != ComposeProperties.end() ? named->second : Fill.fSendDelay);
  if (!delay.empty()) {
    // SendClock, when set, replaces the local time as the starting point. In the conversion below,
    // the cast cuts towards zero, so half a millisecond is added first, or subtracted for negative
    // values, to round to the nearest one: 999.7 becomes 1000, not 999.
    const TDateTime due = CalcPostponeTime(delay, SendClock ? SendClock() : NowLocal());
    // TDateTime counts days from 1899-12-30.
    const QDateTime at = QDateTime(QDate(1899, 12, 30), QTime(0, 0))
                             .addMSecs(static_cast<qint64>(due * 86400000.0 + (due >= 0 ? 0.5 : -0.5)));
    const QLocale l;
    // The arguments refer to their texts, which must outlive them.
    const std::u16string dateText = l.toString(at.date(), QLocale::ShortFormat).toStdU16String();
    const std::u16string timeText = l.toString(at.time(), QLocale::ShortFormat).toStdU16String();
    const std::vector<TFormatArg> args = {dateText, timeText};
    bool check = true;
    TConfigDB *db = GetConfigDB();
    if (db && db->Confirmations()) {
      if (!db->Confirmations()->OKCancelCheck(fHandle, kConfirmDelayedSend, args, check)) return false;
    } else {
      // Without the configuration's store the question is asked all the same.
      TConfirmationDlgRequest q;
      q.Message = FormatW(ConfirmationText(3058), args);
      q.Flags = 1;  // OK and Cancel
      q.Owner = fHandle;
      if (ConfirmationDialogHooks().ShowWith(q) != IDOK) return false;
    }
    // The spelling check already ran at the top of Send, so it is switched off here to keep it
    // from running twice.
    SaveStore(false, false);
    // True only when the store started (a refusal in composing stops it).
    return StoreRunning();
  }
  PresetTemplate.clear();
  if (fUser && TAccountSettings(*fUser).Get_ConfirmSendEditor()) {
    bool check = true;
    TConfirmationDlgRequest q;
    q.Caption = u"Send a message";
    q.Message = u"Send the message?";
    q.Check = &check;
    q.CheckText = u"Always confirm immediate sending";
    q.Flags = 4 | kConfirmShowCheck;  // Yes and No with the check box
    q.Owner = fHandle;
    const int answer = ConfirmationDialogHooks().ShowWith(q);
    // Clearing the box takes effect with No as well: the question is switched off for next time
    // although this message is not sent. Leaving the dialog in any other way keeps the setting.
    if (!check && (answer == IDYES || answer == IDNO)) {
      TAccountSettings(*fUser).Set_ConfirmSendEditor(false);
      fUser->SetModified(true);
    }
    if (answer != IDYES) return false;
  }
  auto post = std::make_unique<TPostStoreAction>();
  post->Kind = pskSend;
  return StartStore(true, false, std::move(post), false);
}

void TMsgEditor::SendStored(const std::vector<TStoredCopy> &Copies) {
  WasAutoSave = false;
  fStartMessageIdx = CurMessageIndex;
  fStartMessageBaseUID = CurMessageBaseUID;
  fStartMessageServerUID = CurMessageServerUID;
  // The window is hidden, not deleted, because the SMTP task below is given both the editor and
  // its handle.
  hide();
  if (!fUser) return;
  // The three lists run in parallel: entry 0 is the window's own message and the copies follow in
  // order. With two copies each list has three entries, and entry n describes the same message in
  // all of them.
  std::vector<std::int32_t> idx = {CurMessageIndex};
  std::vector<std::uint32_t> baseUIDs = {CurMessageBaseUID}, serverUIDs = {CurMessageServerUID};
  for (const TStoredCopy &c : Copies) {
    idx.push_back(c.Index);
    baseUIDs.push_back(c.BaseUID);
    serverUIDs.push_back(c.ServerUID);
  }
  // The flag stays set until the function returns, so it covers both creating the task and handing
  // it over.
  TUserSendScope byUser;
  TMailConnectionCentreTask *task = nullptr;
  switch (fUser->ProtocolType()) {
    // The connector kinds send through their own task.
    case uptExchange:
    case uptEws:
      // The connector's task is given only the indexes. Without a protocol handler task stays
      // null, and nothing is queued.
      if (fUser->EnsureProtocolHandler()) task = fUser->ProtocolHandler()->CreateSendTask(idx);
      break;
    default:
      task = new TSMTPConnectionCentreTask(fUser, idx, baseUIDs, serverUIDs, this, fHandle);
      break;
  }
  if (task) NetworkTaskServices().AddTaskToConnectionCentre(task);
}

namespace {

// A finished store on the main thread after its window went.
class TStoreWithoutEditorTask : public TSmallTask {
public:
  explicit TStoreWithoutEditorTask(TStoreFinished AR) : R(std::move(AR)) {}
  const char *ClassName() const override { return "TStoreWithoutEditorTask"; }
  // R is moved out, so the task can deliver its result only once.
  void MainAction() override { StoreFinishedWithoutEditor(std::move(R)); }

private:
  TStoreFinished R;
};

}  // namespace

// The posted message carries the task as a plain integer, and release gives up ownership with it.
// The cast to TObject comes first because the address of a base can differ from that of the full
// object, and the receiver must turn the number back into the same type.
void HandStoreToMainWindow(TStoreFinished R) {
  auto task = std::make_unique<TStoreWithoutEditorTask>(std::move(R));
  MainWindowServices().PostToMainWindow(WM_MAIN_REQUEST, kMainRequestRunSmallTask,
                                        reinterpret_cast<std::uintptr_t>(static_cast<TObject *>(task.release())));
}

// The destructor sets false rather than the earlier value, so scopes must not be nested: the end
// of the inner one would clear the flag for the outer one.
TUserSendScope::TUserSendScope() { UserSendFlag() = true; }
TUserSendScope::~TUserSendScope() { UserSendFlag() = false; }

// Save As: the message composed as a store would make it, with the checks
// and questions of a send, but never stored; a delayed-send event made for
// it is removed again, since no stored message waits for it.
bool ComposeForExport(TMsgEditor &Editor, std::unique_ptr<TMemoryStream> &Message) {
  if (Editor.Header().Host) Editor.Header().Host->StoreEditor();
  TEditorComposeWindow w(Editor);
  TComposedMessage m;
  // On false the caller's Message is left untouched, since it is assigned only after the copy is
  // complete.
  if (!ComposeMessage(w, false, false, m)) return false;
  if (m.DelayEventId) OrganizerServices().RemoveDelayedSendEvent(m.DelayEventId);
  auto copy = std::make_unique<TMemoryStream>();
  m.Message->SetPosition(0);
  // An empty message skips the copy and yields an empty stream, not a null pointer. Both streams
  // are set to position 0 around this step, the source so that all of it is copied, the copy so
  // that the caller reads from its start.
  if (const std::int64_t n = m.Message->GetSize(); n > 0) copy->CopyFrom(*m.Message, n);
  copy->SetPosition(0);
  Message = std::move(copy);
  return true;
}

namespace {

// The object holds no data and exists for its constructor, which sets both hooks during static
// initialisation. It does so only once, so code that resets the hook structs has to set the
// functions again.
struct TComposeHookFiller {
  TComposeHookFiller() {
    MsgEditorStoreHooks().ComposeAndStoreMessage = ComposeAndStoreMessage;
    MsgEditorCommandHooks().ComposeForExport = ComposeForExport;
  }
} gComposeHookFiller;

}  // namespace
