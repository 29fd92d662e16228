/*
 * Runs the message editor window: header grid, original-text pane, body editor and attachments,
 * together with storing, closing and the registry of open editors. A store is started on the
 * window and its result comes back as a message to the window's own handle, where StoreFinished
 * takes over the new message position and runs the action that was waiting for it. Closing first
 * asks about unsaved work and may start such a store, which then closes the window itself.
 * FormClose does the teardown once, whether a close event or the destructor calls it. The list of
 * open editors is shared and is touched only under its lock.
 */
#include "composer/ui/msg_editor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <QMainWindow>
#include <QSplitter>
#include <QThread>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "composer/header_fields.h"
#include "composer/ui/header_grid.h"
#include "composer/ui/msg_editor_send.h"
#include "composer/ui/plain_text_edit_ctl.h"
#include "foundation/exceptions.h"
#include "foundation/hook_tables.h"
#include "foundation/locks.h"
#include "foundation/report_except.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_utils.h"
#include "msgformat/html_text_utils.h"
#include "msgformat/mail_services.h"
#include "config/workplace_settings.h"
#include "widgets/ui/menu_navigator.h"
#include "widgets/ui/vista_status_bar.h"
#include "uidef/model/ident_cache.h"
#include "model/attachments.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "net/smtp/msg_editor_services.h"
#include "platform/message_loop.h"
#include "model/msg_actions.h"
#include "platform/utf.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "config/config_db.h"
#include "config/editor_sections.h"
#include "config/config_db_items.h"
#include "texteditor/spell/spell_centre.h"
#include "texteditor/ui/dizezad_widget.h"
#include "texteditor/ui/search_dialogs.h"
#include "texteditor/ui/spell_dialogs.h"

namespace {

// Private messages to the editor's handle, told apart in the handler set up by the constructor.
// EditorWindowMessage sees each message first, so a number it takes would not reach these cases.
constexpr std::uint32_t kMsgStoreFinished = 1274;
constexpr std::uint32_t kMsgCustomError = 3072;
constexpr std::uint32_t kMsgRefocus = 3078;
constexpr std::uint32_t kMsgDelayChoice = 3174;
// Where the original-text pane's finder last closed, for every editor of the
// run; a left below -10 centres the next one on the screen.
int &PaneFinderLeft() {
  static int left = -100;
  return left;
}
int &PaneFinderTop() {
  static int top = -100;
  return top;
}
// 10 seconds in 100-ns units: the grace after the main window accepted closing.
constexpr std::int64_t kCloseGrace = 100000000;

// Header fields whose change counts as a modification. Editing a field that is not named here does
// not by itself make IsModified true.
const char16_t *const kOriginalFields[] = {u"CC",           u"Subject",    u"BCC",      u"References",
                                           u"To",           u"From",       u"Reply-to", u"Organization",
                                           u"Newsgroups",   u"Comments",   u"Return-path", u"x-message-Tags"};

// Held for every access to Editors(). Both are created at first use, so they do not depend on the
// order in which static objects are built.
TPellamCriticalSection &EditorsLock() {
  static TPellamCriticalSection lock(u"MsgEditors");
  return lock;
}
std::vector<TMsgEditor *> &Editors() {
  static std::vector<TMsgEditor *> list;
  return list;
}

std::int64_t LocalNowFileTime() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // 1601-01-01 to 1970-01-01 in 100-ns units.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100 + 116444736000000000LL;
}

// A finished store on its way to the window. One that is never taken (the
// window's handle had gone, or went with the message still queued) goes to
// the main window instead, so that its outcome is not lost.
struct TStoreFinishedObject : public TObject {
  ~TStoreFinishedObject() override {
    if (!Taken) HandStoreToMainWindow(std::move(R));
  }
  TStoreFinished R;
  // Set by the window's handler as it takes the result; while it is false, the destructor passes
  // the result on to the main window.
  bool Taken = false;
};
// Carries an error text through the message queue, so that the box opens from the editor's own
// message handling and not inside the caller.
struct TErrorObject : public TObject {
  std::u16string Text;
};

}  // namespace

PL_HOOK_TABLE(TMsgEditorStoreHooks, MsgEditorStoreHooks)

TMsgEditor::TMsgEditor(QWidget *Owner, const std::u16string &Template) : TBasicForm(Owner), PresetTemplate(Template) {
  // Each editor is a window of its own with its own task-bar entry.
  setParent(nullptr, Qt::Window);
  // A finished close also deletes the editor, so code that runs later holds it through a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumSize(364, 190);
  resize(640, 480);
  OrgCaption = u"Edit Mail Message";
  setWindowTitle(QString::fromStdU16String(OrgCaption));
  MsgEditorStoreHooks().InitSpellCentre();

  auto *box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  // Commands, menus and status bar: the panes sit in a window of docks that
  // the menu bar and toolbars of the command collection are built into.
  fDocks = new QMainWindow(this);
  // A QMainWindow is a top-level window by default; this flag makes it an ordinary child that the
  // layout can hold.
  fDocks->setWindowFlags(Qt::Widget);
  fDocks->setObjectName(QStringLiteral("Docks"));
  Split2 = new QSplitter(Qt::Vertical, fDocks);
  fDocks->setCentralWidget(Split2);
  xtHeader = new TXTreeView(Split2);
  gInfo = &SetupHeaderEditorGrid(*xtHeader);
  gInfo->BeginItemsUpdate();
  gInfo->AddQuick(u"From", u"From", u"");
  gInfo->AddQuick(u"To", u"To", u"");
  gInfo->AddQuick(u"CC", u"CC", u"");
  gInfo->AddQuick(u"Subject", u"Subject", u"");
  gInfo->EndItemsUpdate();
  // Connected before the body editor exists, hence the test of eCtl.
  gInfo->OnFieldChange = [this](TObject *, TXHeaderField *) {
    StartWindowTimer(tmrHeaderHeight);
    if (eCtl) eCtl->ResetHeadersText();
    UpdateCaption();
    UpdateStatus();
  };
  oMsg = CreateOriginalTextPane(Split2);
  oMsg->Editor().OnSelectionChange = [this] { StartWindowTimer(tmrSelection); };
  // The pane's finder "Find text", at the place where the last one closed;
  // the pane is read-only, so a replacement asked of it finds too.
  fPaneSearcher = std::make_unique<TWMESearcher>(this, u"ReplaceText", u"SearchText", &PaneFinderTop(),
                                                 &PaneFinderLeft(), &oMsg->Editor());
  fPaneSearcher->OnUserNeeded = [this] { fPaneSearcher->User = fUser; };
  oMsg->Editor().OnStartSearch = [this](bool, const std::u16string &Value) {
    fPaneSearcher->MsgStartSearch(false, Value);
  };
  // The body and the attachment pane share a splitter; the pane's side comes
  // from the settings (attachments.cpp).
  spAttachments = new QSplitter(Qt::Horizontal, Split2);
  spAttachments->setObjectName(QStringLiteral("spAttachments"));
  pnEditorAlign = new QWidget(spAttachments);
  CreateAttachmentPane();
  Split2->setStretchFactor(0, 0);
  Split2->setStretchFactor(1, 0);
  Split2->setStretchFactor(2, 1);
  box->addWidget(fDocks, 1);
  fStatusBar = new TMxVistaStatusBar(this);
  box->addWidget(fStatusBar);

  // Commands, menus and status bar: the collection, click map and status
  // elements come before the body editor is installed.
  SetupCommands();
  SetupSpellingCommands();
  // The menu navigator: its button in the menu bar's corner while the setting is on.
  fMenuNavigator = new TMenuNavigator(this);
  fMenuNavigator->SetVisible(WorkplaceSettings().MenuNavigator);
  FClickMap.emplace(UIIdentOf(u"ActionMenuNavigator"), [this] { fMenuNavigator->Open(); });
  // Body editor (body_editor_switch.cpp): HTML only for a preset HTML
  // template, else the default kind.
  SetEditor(!TrimW(PresetTemplate).empty() && IsHtmlText(PresetTemplate) ? 3 : MsgEditorFillHooks().DefaultEditorKind());
  InstallFocusCycle();

  tmSave.setSingleShot(false);
  connect(&tmSave, &QTimer::timeout, this, [this] { SaveTimerTick(true); });

  // Handles what other threads and delayed calls post to this window. The object of a message is
  // taken into a unique_ptr, so it is freed however the handling ends.
  fHandle = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
    if (EditorWindowMessage(M)) return 0;
    if (M.Msg == kMsgStoreFinished) {
      std::unique_ptr<TObject> o = std::move(M.Object);
      try {
        if (auto *f = dynamic_cast<TStoreFinishedObject *>(o.get())) {
          // Marked before the call, since StoreFinished moves the result out. Otherwise the
          // destructor would hand an emptied result to the main window.
          f->Taken = true;
          StoreFinished(std::move(f->R));
        }
      } catch (const std::exception &e) {
        WriteExLog(u"MEdit", u"WMActionFinished", &e);
      }
    } else if (M.Msg == kMsgDelayChoice) {
      // A message queued before the window closed can still arrive afterwards and must not touch
      // the closed editor.
      if (!Closed) DelayChosen(static_cast<int>(static_cast<std::intptr_t>(M.WParam)));
    } else if (M.Msg == kMsgRefocus) {
      if (!Closed) RefocusNow(M.WParam != 0);
    } else if (M.Msg == kMsgCustomError) {
      std::unique_ptr<TObject> o = std::move(M.Object);
      if (auto *e = dynamic_cast<TErrorObject *>(o.get())) ShowCustomError(e->Text);
    }
    return 0;
  });

  // Takes the header as it is now for the unmodified state, so the fields filled in above do not
  // count as the user's changes.
  RememberOriginal();
  UpdateStatus();
  ApplyPlacement();
  // The languages a new editor checks in (the system locale's where a dictionary has it).
  if (fSpellLngs.empty())
    if (auto &start = MsgEditorStoreHooks().StartSpellLanguages)
      if (std::vector<std::u16string> codes = start(); !codes.empty()) {
        SetSpellLanguages(codes);
        if (eCtl) HandOverToAdapter();
      }
  // Set up: the editor joins the list of open editors.
  {
    // Joins last, so that whoever walks the list finds editors with a body control. fInList tells
    // FormClose whether there is an entry to remove.
    std::lock_guard<TPellamCriticalSection> g(EditorsLock());
    Editors().push_back(this);
    fInList = true;
  }
}

// ---- Manual spelling check

namespace {
// The centre the check and the dialogs work on, with the stored options when it is made here.
void EnsureSpellCentre() {
  if (SpellCentre()) return;
  TConfigDB *db = GetConfigDB();
  InitSpellCentre(db ? db->SpellConfig() : nullptr);
}
}  // namespace

// Gives -1 when there is no body editor or it offers no checker, else the checker's own result.
// Words and Changed may be null and are written only when a check has run.
int TMsgEditor::RunManualSpellCheck(bool FromCursor, int *Words, int *Changed) {
  if (!eCtl) return -1;
  EnsureSpellCentre();
  std::u16string lngs;
  // Joins the languages with semicolons and none at the ends: "en" and "de" give "en;de".
  for (const std::u16string &c : fSpellLngs) lngs += (lngs.empty() ? u"" : u";") + c;
  eCtl->SetSpellCheckLanguages(lngs);
  std::unique_ptr<TEditManualSpellChecker> checker = eCtl->GetManualSpellChecker();
  if (!checker) return -1;
  const int result = checker->Execute(FromCursor);
  if (Words) *Words = checker->WordCount();
  if (Changed) *Changed = checker->ChangeCount();
  return result;
}

void TMsgEditor::SetupSpellingCommands() {
  // A function set earlier is kept. The default turns the -1 for "no check possible" into 0, so
  // its callers see no negative number.
  if (!ManualSpellCheck) ManualSpellCheck = [](TMsgEditor &E) { return std::max(E.RunManualSpellCheck(false), 0); };
  auto check = [this](bool FromCursor) {
    int words = 0, changed = 0;
    // Result 0 reports the counts and 2 asks for languages; any other result ends without a box.
    const int result = RunManualSpellCheck(FromCursor, &words, &changed);
    if (result == 0)
      InfoBox(FormatW(GetLngStringDef(542, u"Spell checking finished.\r\nWords checked: %d, changed: %d"),
                      {words, changed}),
              fHandle);
    else if (result == 2)
      ErrorBox(GetLngStringDef(2914, u"Please select languages used in the text"), fHandle);
  };
  FClickMap.emplace(UIIdentOf(u"SpellAll"), [check] { check(false); });
  FClickMap.emplace(UIIdentOf(u"SpellFromCursor"), [check] { check(true); });
  FClickMap.emplace(UIIdentOf(u"SpellOpts"), [this] {
    EnsureSpellCentre();
    // The automatic check starts over only if the dialog reports success and there is a body
    // editor.
    if (ShowSpellOptions(this) && eCtl) eCtl->ResetAutoSpellCheck();
  });
  FClickMap.emplace(UIIdentOf(u"SpellDict"), [this] {
    EnsureSpellCentre();
    if (EditSpellDictionaries(this) && eCtl) eCtl->ResetAutoSpellCheck();
  });
}

// FormClose comes first because it still uses the body control. The finder and the control go
// next, before the base class deletes the child widgets they work on.
TMsgEditor::~TMsgEditor() {
  if (!Closed) FormClose();
  // With the handle gone, results that still arrive can no longer reach this object.
  if (fHandle) DeallocateMessageTarget(fHandle);
  fPaneSearcher.reset();
  eCtl.reset();
  // A store still running holds its own use of the updater.
  if (fStoreUpdater) fStoreUpdater->DecUse();
}

void TMsgEditor::Show() { show(); }

void TMsgEditor::BringToFront() {
  raise();
  activateWindow();
}

void TMsgEditor::Refocus(bool Force) {
  auto *plain = dynamic_cast<TPlainTextEditCtl *>(eCtl.get());
  // A plain-text editor that already has the focus is left alone unless Force is set; other kinds
  // of body are given the focus each time.
  if (Force || !plain || !plain->HasFocus()) eCtl->SetFocus();
}

// A Tag of 0 matches any reply tag; any other value must equal the remembered one.
bool TMsgEditor::IsReplyTo(TMailFolder *F, std::int32_t Index, std::uint32_t Tag) {
  return DoReply && RepliedFolder == F && RepliedMsgBaseIndex == Index && (Tag == 0 || Tag == ReplyTag);
}

// Matches either the copy stored last or the message opened for editing, as the two can differ. A
// null folder matches neither.
bool TMsgEditor::EditsMessage(TMailFolder *F, std::int32_t Index) {
  return (F && F == CurMessageFolder && Index == CurMessageIndex) ||
         (F && F == fEditedMessageFolder && Index == fEditedMessageIdx);
}

void TMsgEditor::SetSentActions(std::vector<std::unique_ptr<TMailMessageAction>> Actions) {
  FlagActions = std::move(Actions);
}

TEditCtl &TMsgEditor::Body() { return *eCtl; }

std::u16string TMsgEditor::HeaderGridText() { return gInfo->FullText(); }

std::u16string TMsgEditor::NowText(bool Date) {
  const QLocale l;
  return (Date ? l.toString(QDate::currentDate(), QLocale::LongFormat)
               : l.toString(QTime::currentTime(), QLocale::ShortFormat))
      .toStdU16String();
}

void TMsgEditor::ShowOriginalText(const std::u16string &Text) {
  SetOriginalPaneText(oMsg, Text);
}

// Asks the body first, then compares header fields and attachments with what RememberOriginal
// kept. A field missing from the remembered set counts as empty.
bool TMsgEditor::IsModified() {
  if (eCtl->GetTempModify()) return true;
  if (fHaveOrigFields)
    for (const char16_t *name : kOriginalFields) {
      auto it = FOrigFields.find(name);
      if (gInfo->GetField(name) != (it == FOrigFields.end() ? std::u16string() : it->second)) return true;
    }
  if (fOrigAttachments.size() != Files.size()) return true;
  // Attachments are compared by object and position, so replacing one by an equal file or changing
  // the order counts as a change.
  for (std::size_t i = 0; i < Files.size(); ++i)
    if (Files[i].get() != fOrigAttachments[i]) return true;
  return false;
}

void TMsgEditor::RememberOriginal() {
  FOrigFields.clear();
  // Reads the same list of names that IsModified compares, so both stay in step when a field is
  // added to it.
  for (const char16_t *name : kOriginalFields) FOrigFields[name] = gInfo->GetField(name);
  fHaveOrigFields = true;
  // Attachments the user added keep the message modified.
  if (Fill.AttachmentAddedByUser) return;
  // Raw pointers used only for comparison; Files keeps the ownership.
  fOrigAttachments.clear();
  for (auto &f : Files) fOrigAttachments.push_back(f.get());
}

// Shows the trimmed recipients behind the basic caption, so a To field of " list " gives "Edit
// Mail Message -> list". A field of nothing but blanks gives the basic caption, and the text is
// cut at 1000 characters.
void TMsgEditor::UpdateCaption() {
  std::u16string to = gInfo->GetField(u"To");
  const auto b = to.find_first_not_of(u" \t"), e = to.find_last_not_of(u" \t");
  to = b == std::u16string::npos ? u"" : to.substr(b, e - b + 1);
  if (to.size() > 1000) to.resize(1000);
  setWindowTitle(QString::fromStdU16String(to.empty() ? OrgCaption : OrgCaption + u" -> " + to));
}

void TMsgEditor::UpdateStatus() {
  // Commands, menus and status bar: the numbered elements (msg_editor_commands.cpp).
  UpdateSBar();
}

// Lets one store run at a time. While one is running the call returns false and the action in Post
// is destroyed without being run. True means only that the store was started; its outcome arrives
// in StoreFinished.
bool TMsgEditor::StartStore(bool MarkUnmodified, bool Draft, std::unique_ptr<TPostStoreAction> Post, bool Quiet) {
  if (fStoreRunning) return false;
  try {
    // Set before the hook is called, so that a second store asked for during the call is refused.
    // It is taken back if nothing was started or an Exception came; otherwise StoreFinished clears
    // it.
    fStoreRunning = true;
    const bool started =
        MsgEditorStoreHooks().ComposeAndStoreMessage(*this, MarkUnmodified, Draft, std::move(Post), Quiet);
    if (!started)
      fStoreRunning = false;
    else
      StartWindowTimer(tmrStoreRunning);
    return started;
  } catch (const Exception &e) {
    fStoreRunning = false;
    MsgBox(e.Message(), MB_OK | MB_ICONERROR, fHandle);
    return false;
  }
}

// Made at first need and counted: the editor holds one use, which its destructor gives back. Do
// not delete the object directly, as a running store may hold another use.
TMEditStoreUpdater *TMsgEditor::StoreUpdater() {
  if (!fStoreUpdater) {
    fStoreUpdater = new TMEditStoreUpdater(this);
    fStoreUpdater->IncUse();
  }
  return fStoreUpdater;
}

// Ends the running-store display by stopping its timer, forgetting it and bringing the modified
// image back in case it was hidden at that moment.
void TMsgEditor::StoreIndicatorDone() {
  if (fHandle) KillTimer(fHandle, static_cast<WPARAM>(tmrStoreRunning));
  fTimers.erase(tmrStoreRunning);
  SetModifiedImageVisible(true);
}

void TMsgEditor::SetModifiedImageVisible(bool Visible) {
  // Nothing to do if the image is already in the wanted state. Without this, hiding twice would
  // save the empty index -1 as the image to restore.
  if (Visible == !fModifiedImageHidden) return;
  TMxVistaStatusBarElement *el = StatusElement(1);
  if (!Visible) {
    fModifiedImageHidden = true;
    if (!el) return;
    // Kept for showing it again, together with the limits that are replaced by a fixed width
    // below.
    fOldModIndex = el->ImageIndex();
    fOldModLimits = el->PixelLimits;
    // The element keeps the width it has while it shows nothing.
    if (const int w = el->Width(); w > 0) el->PixelLimits = MakeSizeLimits(w, w);
    el->SetCaption(u"");
    el->SetImageIndex(-1);
    return;
  }
  fModifiedImageHidden = false;
  if (el) {
    el->PixelLimits = fOldModLimits;
    el->SetImageIndex(fOldModIndex);
  }
  // The modified state may have changed while the image was hidden, so the elements are worked out
  // afresh.
  UpdateSBar();
}

bool TMsgEditor::PostStoreFinished(TMsgEditor *Editor, TStoreFinished R) {
  auto o = std::make_unique<TStoreFinishedObject>();
  o->R = std::move(R);
  // Without an editor the object is destroyed on return, and its destructor hands the result to
  // the main window.
  return Editor && PostMessageEx(Editor->fHandle, kMsgStoreFinished, 0, 0, std::move(o)) == TPostResult::Posted;
}

// Composing, storing and sending: the store's worker holds only the handle,
// which stays safe to post to after the window has gone.
bool TMsgEditor::PostStoreFinishedTo(HWND Target, TStoreFinished R) {
  auto o = std::make_unique<TStoreFinishedObject>();
  o->R = std::move(R);
  return Target && PostMessageEx(Target, kMsgStoreFinished, 0, 0, std::move(o)) == TPostResult::Posted;
}

// Runs in the window's message handling once for each finished store: it clears the running state,
// takes over the message's new place and then does what the store was started for.
void TMsgEditor::StoreFinished(TStoreFinished R) {
  if (Closed) {
    // The result is passed on before the throw, so the exception only reports the case; the
    // message handler writes it to the log.
    StoreFinishedWithoutEditor(std::move(R));
    throw Exception("WMActionFinished when the editor window is already closed");
  }
  std::unique_ptr<TPostStoreAction> post = std::move(R.PostAction);
  // Cleared before the action runs, since the action may itself lead to another store.
  fStoreRunning = false;
  StoreIndicatorDone();
  // A negative index means that nothing was stored. The editor keeps its old message position and
  // stays open even if the store was meant to close it.
  if (R.Index < 0) {
    // No stored message waits for a delayed-send event made for it.
    if (R.DelayEventId) OrganizerServices().RemoveDelayedSendEvent(R.DelayEventId);
    // The post-store action does not run; a waiting restart save still ends.
    if (post && post->SetEvent) post->SetEvent(false, 0);
    return;
  }
  CurMessageIndex = R.Index;
  CurMessageBaseUID = R.BaseUID;
  CurMessageServerUID = R.ServerUID;
  CurMessageFolder = R.Folder;
  if (R.MarkUnmodified) eCtl->SetModified(false);
  if (post) switch (post->Kind) {
      case pskClose:
        // The close was already decided before the store, so closeEvent must not ask again. The
        // return follows because the window is on its way out.
        fCloseUnasked = true;
        close();
        return;
      // Composing, storing and sending: the store and draft commands close, Send sends.
      case pskSaveStore:
        // With NeedRestoreDraft off, FormClose does not put the parked flag back on the message
        // the editor started with.
        WasAutoSave = NeedRestoreDraft = false;
        fCloseUnasked = true;
        close();
        return;
      case pskSend:
        SendStored(R.Copies);
        break;
      case pskAutoSave:
        // Only a save made by the timer counts as automatic. Any other makes the stored copy the
        // editor's starting message, and closing then no longer asks whether to keep it.
        WasAutoSave = post->ByTimer;
        if (!post->ByTimer) {
          fStartMessageIdx = R.Index;
          fStartMessageBaseUID = R.BaseUID;
          fStartMessageServerUID = R.ServerUID;
        }
        // Clears the body's change mark that IsModified looks at first, so an untouched body does
        // not cause another save at the next tick.
        eCtl->SetTempModify(false);
        break;
      case pskSetEvent:
        if (post->SetEvent) post->SetEvent(true, R.ServerUID);
        break;
      case pskPrint:
        if (post->Print) post->Print(R.Folder, R.Index);
        break;
      case pskNone: break;
    }
  UpdateStatus();
}

// Zero or a negative period switches automatic saving off. A new period starts counting from now.
void TMsgEditor::SetAutoSavePeriod(int Seconds) {
  fSavePeriod = Seconds;
  tmSave.stop();
  if (Seconds > 0) tmSave.start(Seconds * 1000);
}

void TMsgEditor::SaveTimerTick(bool ByTimer) {
  if (!isVisible() || Closed) return;
  // Stopped during the work and started again at the end, so the next period counts from here and
  // a long save is not followed at once by another tick.
  tmSave.stop();
  if (IsModified()) {
    auto post = std::make_unique<TPostStoreAction>();
    post->Kind = pskAutoSave;
    post->ByTimer = ByTimer;
    StartStore(false, true, std::move(post), true);
  }
  if (fSavePeriod > 0) tmSave.start(fSavePeriod * 1000);
}

// Stores the message as a draft and waits for the store to end. ServerUID receives the stored
// copy's number, or 0 when there is none; SaveData is emptied and nothing is put into it.
bool TMsgEditor::SaveForRestart(std::uint32_t &ServerUID, std::u16string &SaveData) {
  ServerUID = 0;
  SaveData.clear();
  struct TWait {
    std::mutex M;
    std::condition_variable C;
    bool Done = false;
    std::uint32_t UID = 0;
  };
  // Shared with the callback, which can still run after this function has given up waiting.
  auto wait = std::make_shared<TWait>();
  try {
    auto start = [this, wait] {
      auto post = std::make_unique<TPostStoreAction>();
      post->Kind = pskSetEvent;
      // Called for a failed store as well, then with UID 0, so that the wait ends either way.
      post->SetEvent = [wait](bool, std::uint32_t UID) {
        std::lock_guard<std::mutex> g(wait->M);
        wait->Done = true;
        wait->UID = UID;
        wait->C.notify_all();
      };
      return StartStore(false, true, std::move(post), true);
    };
    const bool onMain = QThread::currentThread() == thread();
    bool started = false;
    // A blocking queued call from the window's own thread would wait for itself forever, so there
    // the store is started directly.
    if (onMain)
      started = start();
    else
      QMetaObject::invokeMethod(this, [&] { started = start(); }, Qt::BlockingQueuedConnection);
    if (!started) return false;
    std::unique_lock<std::mutex> lock(wait->M);
    if (onMain) {
      // Handling events can close and delete the editor, so this has to be looked at before the
      // loop goes on.
      QPointer<TMsgEditor> self(this);
      while (!wait->Done) {
        // The callback runs inside processEvents on this same thread and takes the same mutex,
        // which would deadlock if it were still locked here.
        lock.unlock();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        lock.lock();
        // Sleeps at most 10 ms between rounds, so the loop neither spins nor leaves the window
        // without events for long.
        if (!wait->Done) wait->C.wait_for(lock, std::chrono::milliseconds(10));
        if (!self) return wait->Done;
      }
    } else {
      // Another thread can simply sleep, because the window's thread goes on handling the result.
      // It gives up after 60 seconds and then returns false.
      wait->C.wait_for(lock, std::chrono::seconds(60), [&] { return wait->Done; });
    }
    ServerUID = wait->UID;
    return wait->Done;
  } catch (const std::exception &e) {
    WriteExLog(u"MEdit", u"SaveForRestart", &e);
    return false;
  }
}

// Events are 0 and 1, and others give -1. Both draw their ids from one counter, so an id is not
// used twice in one editor. Handlers of event 1 run when the window closes.
int TMsgEditor::RegisterNotifier(int Event, std::function<void(TMsgEditor *)> Handler) {
  if (Event < 0 || Event > 1) return -1;
  const int id = fNextNotifierId++;
  fNotifiers[Event][id] = std::move(Handler);
  return id;
}

void TMsgEditor::UnRegisterNotifier(int Event, int Id) {
  if (Event >= 0 && Event <= 1) fNotifiers[Event].erase(Id);
}

// Closes later, from the event loop. CloseMsgEditorsFor needs this because it walks the list under
// its lock, and a direct close would remove the entry during the walk.
void TMsgEditor::PostCloseUnasked() {
  QPointer<TMsgEditor> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self || self->Closed) return;
        self->fCloseUnasked = true;
        self->close();
      },
      Qt::QueuedConnection);
}

void TMsgEditor::ShowCustomError(const std::u16string &Text) {
  // While a box is open its message loop can deliver the same error again; the text remembered
  // below keeps a second box from opening. It is forgotten afterwards, so a later repeat is shown.
  if (Text.empty() || Text == fShownError) return;
  fShownError = Text;
  MsgBox(Text, MB_OK | MB_ICONERROR, fHandle);
  fShownError.clear();
}

bool TMsgEditor::WithinCloseGrace() {
  const TMsgEditorStoreHooks &h = MsgEditorStoreHooks();
  // Zero means that the main window has not accepted a close. Otherwise the grace lasts less than
  // 10 seconds: 99999999 units after the accepted close are inside it, 100000000 are not.
  if (h.MailerCloseAcceptedAt == 0) return false;
  const std::int64_t now = h.NowFT ? h.NowFT() : LocalNowFileTime();
  return now - h.MailerCloseAcceptedAt < kCloseGrace;
}

// Returns true when the window may close now. Within the grace no box opens and the last answers
// are used again, so the user is not asked twice for one shutdown.
bool TMsgEditor::FormCloseQuery() {
  TMsgEditorStoreHooks &h = MsgEditorStoreHooks();
  if (h.MailerClosingQuietly) return true;
  const bool grace = WithinCloseGrace();
  if (IsModified()) {
    int answer = fLastCloseCmd;
    if (!grace) answer = fLastCloseCmd = MsgBox(u"Save the message?", MB_YESNOCANCEL | MB_ICONQUESTION, fHandle);
    if (answer == IDYES) {
      // "Yes" does not close at once: the store is started and the close refused. StoreFinished
      // closes the window when the store succeeds, and a failed store leaves the text on the
      // screen.
      auto post = std::make_unique<TPostStoreAction>();
      post->Kind = pskClose;
      StartStore(true, true, std::move(post), false);
      return false;
    }
    if (answer != IDNO) return false;
  }
  // Asked only for a message that had no stored copy when the editor opened and got one from the
  // timer. Without the question an unwanted draft would stay in the folder.
  if (WasAutoSave && fStartMessageIdx < 0 && CurMessageIndex >= 0) {
    int answer = fLastCheckAutoSave;
    if (!grace)
      answer = fLastCheckAutoSave =
          MsgBox(u"This message was automatically saved\rWould you like to keep the saved copy?",
                 MB_YESNOCANCEL | MB_ICONQUESTION, fHandle);
    if (answer == IDNO) {
      h.DeleteStoredCopy(CurMessageFolder, CurMessageIndex, CurMessageBaseUID);
      Cancelled = true;
    } else if (answer != IDYES) {
      return false;
    }
  } else if (CurMessageIndex < 0) {
    Cancelled = true;
  }
  // From here on closing is settled. The replied message loses its "being replied" flag, which an
  // earlier return with false leaves in place.
  if (MarkedInReply && RepliedMsgBaseIndex >= 0) h.FlagMessage(RepliedFolder, RepliedMsgBaseIndex, kFlagClearBeingReplied);
  eCtl->Deactivated();
  RememberPlacement();
  return true;
}

void TMsgEditor::FormClose() {
  if (Closed) return;
  // Set first, so that timer ticks, queued messages and a second call arriving during the teardown
  // find the editor closed and do nothing to it.
  Closed = true;
  StopWindowTimers();
  tmSave.stop();
  RememberAttachmentPane();
  ReleaseCommands();  // commands, menus and status bar
  eCtl->BefoDestroy();
  if (NeedRestoreDraft && fStartMessageIdx >= 0)
    MsgEditorStoreHooks().FlagMessage(fEditedMessageFolder, fStartMessageIdx, kFlagSetParked);
  // The lock covers just the removal and is released before the close handlers run, as they may
  // ask for the list of editors.
  if (fInList) {
    std::lock_guard<TPellamCriticalSection> g(EditorsLock());
    auto &l = Editors();
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
    fInList = false;
  }
  // Moved out first, so that a handler may unregister itself without disturbing the loop.
  auto closing = std::move(fNotifiers[1]);
  for (auto &[id, handler] : closing) handler(this);
  fNotifiers[0].clear();
}

void TMsgEditor::closeEvent(QCloseEvent *E) {
  // FormClose is already done, so a repeated close event is simply accepted.
  if (Closed) {
    E->accept();
    return;
  }
  if (!fCloseUnasked && !FormCloseQuery()) {
    E->ignore();
    return;
  }
  FormClose();
  E->accept();
}

void TMsgEditor::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  if (!fShownOnce) {
    fShownOnce = true;
    // The height is read at the first show, when the window has been laid out; later shows leave
    // the sizes as the user set them.
    const int h = Split2->height();
    // The original-text pane keeps the height it had in the last editor.
    const int pane = EditorSettings().OrgTextHeight > 10 ? EditorSettings().OrgTextHeight : h / 4;
    // A hidden pane gets no height. With a remembered height of 10 or less and a splitter 400
    // high, a visible pane asks for 100; the splitter then scales the three values to the room it
    // has.
    Split2->setSizes({92, Split2->widget(1)->isVisible() ? pane : 0, h});
    // Put off until the new sizes are in effect, because scrolling to the caret depends on the
    // final height of the body.
    QMetaObject::invokeMethod(
        this, [self = QPointer<TMsgEditor>(this)] {
          if (!self) return;
          if (auto *plain = dynamic_cast<TPlainTextEditCtl *>(self->eCtl.get())) plain->ScrollToCaret();
        },
        Qt::QueuedConnection);
  }
  UpdateCaption();
  RedrawHeader();  // the header grid's font and colours of the settings
  SyncPropertiesFromFill();  // commands, menus and status bar
  StartWindowTimer(tmrTemplates);
}

// Returns a copy, so the lock is not held while the caller works and editors may close during the
// walk.
std::vector<TMsgEditor *> TMsgEditor::OpenEditorList() {
  std::lock_guard<TPellamCriticalSection> g(EditorsLock());
  return Editors();
}

bool TMsgEditor::CloseMsgEditorsFor(TUser *Account, std::int32_t BaseIndex) {
  bool found = false;
  std::lock_guard<TPellamCriticalSection> g(EditorsLock());
  for (TMsgEditor *e : Editors())
    if (e->fUser == Account && e->CurMessageIndex == BaseIndex) {
      // Marked unmodified and closed without a question, so that no new store is started for this
      // message. Other editors of the same account are untouched.
      e->eCtl->SetModified(false);
      e->PostCloseUnasked();
      found = true;
    }
  return found;
}

TMsgEditor *CreateMsgEditorWindow(QWidget *Owner, TUser *Account, TCreateMsgEditPurpose, const std::u16string &Template) {
  // Not owned by the caller: the window deletes itself once it has been closed.
  auto *e = new TMsgEditor(Owner, Template);
  e->SetUser(Account);
  return e;
}

namespace {

bool IsOpenEditor(TObject *Form) {
  auto *e = dynamic_cast<TMsgEditor *>(Form);
  if (!e) return false;
  // Being of the right type is not enough. An editor that has gone through FormClose has left the
  // list and counts as not open.
  const auto list = TMsgEditor::OpenEditorList();
  return std::find(list.begin(), list.end(), e) != list.end();
}

// Fills the hooks from the constructor of a static object, so that other modules can open, list
// and close editors without knowing this class.
struct THookFiller {
  THookFiller() {
    MsgEditorHooks().OpenEditor = [](TUser *U, TCreateMsgEditPurpose P) -> IMsgEditor * {
      return CreateMsgEditorWindow(nullptr, U, P, u"");
    };
    MsgEditorHooks().OpenEditors = [] {
      std::vector<IMsgEditor *> out;
      for (TMsgEditor *e : TMsgEditor::OpenEditorList()) out.push_back(e);
      return out;
    };
    MsgEditorServices().CloseMsgEditorsFor = TMsgEditor::CloseMsgEditorsFor;
    MsgEditorServices().IsMsgEditor = IsOpenEditor;
    MsgEditorServices().ReopenMsgEditor = [](TObject *Editor, const std::u16string &Error) {
      // The form may have closed while its message was being sent; then there is nothing to show
      // again and the error is not displayed here.
      if (!IsOpenEditor(Editor)) return;
      auto *e = static_cast<TMsgEditor *>(dynamic_cast<TMsgEditor *>(Editor));
      e->Show();
      e->BringToFront();
      if (!Error.empty()) {
        auto o = std::make_unique<TErrorObject>();
        o->Text = Error;
        // Posted instead of shown directly, so this call returns without waiting for the user to
        // dismiss the box.
        PostMessageEx(e->Handle(), kMsgCustomError, 0, 0, std::move(o));
      }
    };
    InterfaceServices().SaveUnfinishedWork = [] {
      for (TMsgEditor *e : TMsgEditor::OpenEditorList()) {
        std::uint32_t uid = 0;
        std::u16string data;
        // Editors are saved one after another, each call waiting for its own store before the next
        // begins.
        if (e->SaveForRestart(uid, data)) e->SavedForRestart = true;
      }
    };
  }
} gHookFiller;

}  // namespace
