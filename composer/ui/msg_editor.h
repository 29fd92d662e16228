#pragma once
// The message editor window: the header grid above, the original text of a
// replied message in a read-only pane, the body editor behind its adapter,
// and the status bar. It keeps the list of open editors, asks before a
// changed message is closed, saves drafts automatically and for a restart,
// and answers the editor hooks of the lower folders.

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "composer/edit_ctl.h"
#include "composer/msg_editor_store.h"
#include "composer/ui/msg_fill.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "widgets/status_bar.h"
#include "widgets/ui/basic_form.h"

class QMainWindow;
class TMenuNavigator;
class QListWidget;
class QMenu;
class QSplitter;
class TProperty;
class TPropertyCollection;
class TWAGHandlerBase;
class TWMESearcher;
class IPropertyClient;
class TDizezAdWidget;
class TMxVistaStatusBar;
class TMxVistaStatusBarElement;
class TPlainTextEditCtl;
class TXTHeaderEditorItems;
class TXTreeView;
class TQTemplate;
class TMailMessage;
class TMEditListController;
class TDropTarget;
struct TWindowMessage;

class TMsgEditor : public TBasicForm, public TObject, public TEditCtlHost, public IMsgEditor {
  Q_OBJECT
public:
  explicit TMsgEditor(QWidget *Owner = nullptr, const std::u16string &Template = u"");
  ~TMsgEditor() override;

  // ---- IMsgEditor
  void SetUser(TUser *U) override { fUser = U; }
  void SetOrganisation(TMailFolder *F) override;
  void SetReplyTag(std::uint32_t Tag) override { ReplyTag = Tag; }
  void Show() override;
  void BringToFront() override;
  void Refocus(bool Force) override;
  HWND Handle() override { return fHandle; }
  bool IsReplyTo(TMailFolder *F, std::int32_t Index, std::uint32_t Tag) override;
  bool EditsMessage(TMailFolder *F, std::int32_t Index) override;
  void ReplyFromContent(TMsgContent *C, TUser *U, TMailFolder *F, const std::u16string &Address,
                        TMsgTextSelection *Selection, const std::u16string &Text, TMsgEditOptions Options,
                        const std::u16string &Template) override;
  void ReplyFromBase(TUser *U, TMailFolder *F, std::int32_t Index, std::uint32_t BaseUID,
                     const std::u16string &Address, TMsgTextSelection *Selection, const std::u16string &Text,
                     TMsgEditOptions Options, const std::u16string &Template) override;
  // Takes over the stored message to edit: its copy and its parked mark.
  void EditExisting(TMsgContent *C, TMailFolder *F, std::int32_t Index, std::uint32_t BaseUID,
                    std::uint32_t ServerUID) override;
  void QuickReply(TMsgContent *C, const std::u16string &Body, const std::u16string &Address, bool ToAll) override;
  void ForwardFromBase(TUser *U, TMailFolder *F, std::int32_t Index, std::uint32_t BaseUID, TMsgEditOptions Options,
                       const std::u16string &Template) override;
  void ForwardFromContent(TMsgContent *C, TMsgEditOptions Options) override;
  void SetNoForward() override { DoForward = false; }
  void SetProperty(std::uint32_t Id, bool Value) override { fBoolProps[Id] = Value; }
  void AddAttachments(std::vector<std::unique_ptr<TAttach>> Parts) override;
  void SetSentActions(std::vector<std::unique_ptr<TMailMessageAction>> Actions) override;

  // ---- TEditCtlHost
  std::u16string HeaderGridText() override;
  TAbstractXLAT *ChosenCharset() override { return FXLatIndex; }
  std::u16string QuoteStart() override { return QStart.empty() ? u"> " : QStart; }
  std::u16string NowText(bool Date) override;
  // Enables and shows, or disables and hides, the property of that name in
  // the window's collection (the menus and toolbars follow).
  void EnableProperty(std::u16string_view Name, bool On) override;
  // The shared emoticon store holds emoticons (InsSmile is enabled only then).
  bool HaveEmoticons() override;

  TUser *User() const { return fUser; }
  TXTHeaderEditorItems &Header() { return *gInfo; }
  TEditCtl &Body();
  TDizezAdWidget *OriginalPane() const { return oMsg; }
  // The original-text pane's finder "Find text" (made on its first search).
  TWMESearcher *PaneSearcher() const { return fPaneSearcher.get(); }
  TMxVistaStatusBar *StatusBar() const { return fStatusBar; }
  // Shows the original text of a replied message above the body.
  void ShowOriginalText(const std::u16string &Text);
  void SetCharset(TAbstractXLAT *Table) { FXLatIndex = Table; }

  // The body, a header field or an attachment changed since the values were remembered.
  bool IsModified();
  // Remembers the header values and attachments as the unmodified state.
  void RememberOriginal();
  void UpdateCaption();

  // Starts a store unless one runs; false when none started (an error box
  // shows a failure).
  bool StartStore(bool MarkUnmodified, bool Draft, std::unique_ptr<TPostStoreAction> Post, bool Quiet);
  // Message 1274: the store has finished. Raises after the window has closed.
  void StoreFinished(TStoreFinished R);
  // Posts message 1274 to the window from any thread; false when it is gone.
  static bool PostStoreFinished(TMsgEditor *Editor, TStoreFinished R);
  bool StoreRunning() const { return fStoreRunning; }
  // The updater every store of the window reports through; made with the
  // first store and kept, by one use, until the window goes.
  TMEditStoreUpdater *StoreUpdater();
  // Blanks the modified element of the status bar, keeping its width, or
  // shows it again as IsModified asks (timer 16 blanks it while a store runs).
  void SetModifiedImageVisible(bool Visible);
  bool ModifiedImageVisible() const { return !fModifiedImageHidden; }

  // The auto-save period in seconds (0 none) and one tick of its timer.
  void SetAutoSavePeriod(int Seconds);
  int AutoSaveInterval() const { return tmSave.isActive() ? tmSave.interval() : 0; }
  void SaveTimerTick(bool ByTimer = true);

  // Stores the message as a quiet draft and waits until the store has
  // finished (dispatching messages on the main thread, up to 60 s elsewhere).
  bool SaveForRestart(std::uint32_t &ServerUID, std::u16string &SaveData);
  bool SavedForRestart = false;

  // Listeners of event 0 (attachments changed) and 1 (the editor closes);
  // -1 for any other event.
  int RegisterNotifier(int Event, std::function<void(TMsgEditor *)> Handler);
  void UnRegisterNotifier(int Event, int Id);

  // Message 1045: focuses the header field of that name, or the body for an
  // empty name (the grid's editor loses the focus then); ignored after closing.
  void PostFocusRequest(const std::u16string &Field);
  void FocusRequest(const std::u16string &Field);
  // Message 3145: refreshes the quick-template list (posted after an account change).
  void PostUpdateTemplates();
  // The window timers; each fires once after it was started: 11 (500 ms,
  // showing) refreshes the quick templates, 12 (200 ms, a header field
  // change) fits the header pane to the grid, 13 (250 ms, a selection change)
  // updates the selection commands, 15 (200 ms, the body's modified state)
  // enables Undo and Redo, 16 (250 ms, a store started) blanks the modified
  // element while the store still runs.
  enum TEditorTimer {
    tmrTemplates = 11, tmrHeaderHeight = 12, tmrSelection = 13, tmrUndoRedo = 15, tmrStoreRunning = 16
  };
  void StartWindowTimer(TEditorTimer Id);
  bool WindowTimerRunning(TEditorTimer Id) const { return fTimers.count(Id) > 0; }
  void WindowTimer(int Id);

  // The remembered window placement: position (when the setting StorePos is
  // on and both coordinates are -99999 or more, on a screen), size when not
  // 0, maximized, and the original-text pane's height; taken when the window
  // is made and kept when it may close.
  void ApplyPlacement();
  void RememberPlacement();

  // Closes without the questions (a posted close request).
  void PostCloseUnasked();
  // Its close query (the questions on an unsaved message): whether it may
  // close; asked by its own close and by the main window's.
  bool FormCloseQuery();
  // Shows an error text (message 3072); the same text is not shown twice while its box is open.
  void ShowCustomError(const std::u16string &Text);

  // The open editors, in window order; under the editors' lock.
  static std::vector<TMsgEditor *> OpenEditorList();
  static bool CloseMsgEditorsFor(TUser *Account, std::int32_t BaseIndex);

  // The state of the stored copies (read by composition and the tests).
  TMailFolder *CurMessageFolder = nullptr;
  std::int32_t CurMessageIndex = -1;
  std::uint32_t CurMessageBaseUID = 0, CurMessageServerUID = 0;
  std::int32_t fStartMessageIdx = -1;
  std::uint32_t fStartMessageBaseUID = 0, fStartMessageServerUID = 0;
  TMailFolder *fEditedMessageFolder = nullptr;
  std::int32_t fEditedMessageIdx = -1;
  TMailFolder *RepliedFolder = nullptr;
  std::int32_t RepliedMsgBaseIndex = -1;
  std::uint32_t ReplyTag = 0;
  bool MarkedInReply = false, NeedRestoreDraft = false, WasAutoSave = false, Cancelled = false, Closed = false;
  bool DoReply = false, DoForward = false, DoEditAsNew = false;
  int fLastCloseCmd = 0, fLastCheckAutoSave = 0;
  std::u16string OrgCaption, QStart;
  // The template given at creation, expanded when the editor is filled.
  std::u16string PresetTemplate;

  // ---- Filling the editor: new messages, replies, forwards and stored
  // messages, their templates, attachments, body-editor kinds and editor
  // calls (msg_fill.cpp, editor_templates.cpp, attachments.cpp,
  // body_editor_switch.cpp, editor_calls.cpp in this folder).
  void SetDataW(TMsgContent *Source, TUser *U, bool ExpandNow, TMsgEditOptions Options,
                const std::u16string &ReplyTo, const std::u16string &From, const std::u16string &To,
                const std::u16string &BodyText, const std::u16string &Template, TMailFolder *F);
  // Template: nullptr takes the folder's or account's template.
  void ReplyMIW(TUser *U, TMailFolder *F, const std::u16string *Template, TMsgEditOptions Options,
                const std::u16string &ReplyAddress, TMsgContent *Source);
  void ReplyQuick(TMsgContent *Source, const std::u16string &QuickBody, bool ToAll, const std::u16string &ForceTo);
  void ReplyMessageFromLocalBase(TUser *U, TMailFolder *F, const std::u16string *Template, TMsgEditOptions Options,
                                 const std::u16string &Text, TMsgTextSelection *Selection,
                                 const std::u16string &ReplyAddress, std::int32_t BaseIndex);
  void ReplyMessageFileW(TUser *U, const std::u16string &FileName, const std::u16string *Template, TMailFolder *F,
                         TMsgEditOptions Options, TMsgTextSelection *Selection, const std::u16string &ReplyAddress);
  void ForwardMIW(TUser *U, TMailFolder *F, const std::u16string *Template, TMsgEditOptions Options,
                  TMsgContent *Source);
  void ForwardMessageFromLocalBase(TUser *U, TMailFolder *F, const std::u16string *Template, TMsgEditOptions Options,
                                   std::int32_t BaseIndex);
  void ForwardMessageFileW(TUser *U, const std::u16string &FileName, const std::u16string *Template, TMailFolder *F,
                           TMsgEditOptions Options);
  // Binds the editor to the stored message so that saving replaces it.
  void SetEditMessage(TMailFolder *F, std::int32_t Index, std::uint32_t ServerUID, std::uint32_t BaseUID);
  void SetMsgInfo(TMsgContent *Source);
  // Opens a message file for editing; the window closes when it cannot be read.
  void LoadFromFileW(const std::u16string &FileName, TUser *U);
  // The same for a whole message in a stream (a message another program hands over).
  void LoadFromMessageStream(TStream &S, TUser *U);
  // The loaded message in the editor; nullptr closes the window.
  void LoadContent(std::unique_ptr<TMsgContent> C, TUser *U);
  // Priority: positive high, 0 normal, negative low; the property Priority and status element 15 follow.
  void SetMailPriority(int Value);
  // Postponed sending: the delay text (empty none); the menus and status
  // element 21 follow through message 3174.
  void SetSendDelay(const std::u16string &Delay);
  const std::u16string &SendDelay() const { return Fill.fSendDelay; }
  // The captions of the account's postponed sendings, as the delay menus list them.
  const std::vector<std::u16string> &DelayCaptions() const { return fDelayCaptions; }
  // The window's run-time menu lists.
  TMEditListController *ListController() const { return MEditCtl.get(); }
  // Message 3174: the delay choice to show (kDelayNone, kDelayUser,
  // kDelayUserRestore or an index of the account's list).
  void DelayChosen(int Choice);
  // The user's delay choices: none, an entry of the account's list, or the
  // dialog (OK sets its text, Cancel puts the menus back); SendAfter sends then.
  void ChooseListedDelay(int Index, bool SendAfter);
  void ChooseUserDelay(bool SendAfter);
  // Templates.
  void SetTemplate(const std::u16string &Text) { Fill.fTemplateW = Text; }
  void SetDocument();
  // The template the address book assigns to the To recipients.
  void ApplyTemplateByRecipient();
  void InsertTemplate(TQTemplate *T);
  void UpdateTemplates();
  void InvalidateTemplates() { Fill.TemplatesUpdated = false; }
  void QuickCommand();
  void InsertCookie();
  void ClearCookies() { Fill.ModifiedHeaders.clear(); }
  // The body editor got the focus (message 3144): the template again while the body is unmodified.
  void BodyEntered();
  // Attachments.
  void AddNewAttachment(std::unique_ptr<TAttach> A);
  bool DoAttachFiles(const std::vector<std::u16string> &Names, TEncodeType Encoding, bool CopyNow, bool ReportToLog);
  bool AttachDroppedFiles(const std::vector<std::u16string> &Names);
  // The plain-text body's drop target takes dropped messages (before its
  // text) and files (before the text they may carry) as attachments.
  void AddBodyDropProcessors(TDropTarget &Target);
  // The add-file dialog's files with the encoding (commands AddMIME, AddQuoted, AddUUE).
  void AddFilesByDialog(const std::vector<std::u16string> &Names, TEncodeType Encoding);
  void FillFiles();
  void AttachVCard();
  void AttachMsgs(const std::vector<TMailMessage *> &Messages);
  // Command atDel on the attachments at these positions.
  void DeleteAttachments(const std::vector<int> &Selected);
  void SetFiles(TMsgContent *Source);
  // The attachment pane beside the body: shown or hidden, and its side (0
  // left, 1 bottom, 2 right, 3 top; a visible pane moves at once).
  void ShowAttachments(bool On);
  void SetAttachPaneSide(int Side);
  int AttachPaneSide() const { return fAttachSide; }
  bool AttachmentsShown() const;
  QListWidget *AttachmentListView() const { return fList; }
  // Positions of the attachments selected in the list.
  std::vector<int> SelectedAttachments() const;
  // Commands atView, atSave, atPrint and the add-file dialog (AddMIME, AddQuoted, AddUUE).
  void ViewAttachments();
  void SaveAttachments();
  void PrintAttachments();
  void AddFilesCommand(TEncodeType Encoding);
  const std::vector<std::unique_ptr<TAttach>> &Attachments() const { return Files; }
  // Body editors.
  void SetEditor(int Kind);
  void ChangeEditorType(int Kind);
  int EditorKind() const { return Fill.Messageformat; }
  // The current kind becomes the default kind of the preferences (the command EdSetDefault).
  void SetEditorKindAsDefault();
  // The organisation of the message: the "Organization" header field.
  std::u16string Org() const;
  void SetOrg(const std::u16string &Text);
  // Moves the focus from part From (0 grid, 1 original text, 2 body, 3 attachments).
  void NextControl(int From, bool Backward);
  int FocusedPart();
  // Gives the focus back after a command that opened a dialog (message 3078).
  void PostRefocus(bool Force);
  void RefocusNow(bool Force);
  // A Boolean property of the window by name ("Crypt", "ApplySMIME", "AttachvCard").
  bool PropertyOn(std::u16string_view Name);
  TMsgEditorFill Fill;

  // ---- Composing, storing and sending (msg_editor_send.cpp)
  // The properties that composition reads: "Sign", "Crypt", "ApplyPGP",
  // "ApplySMIME", "ReadConfirm", "RcptConfirm", "Split", "CheckComplete"
  // ("1" is on), "GPMIME", "Priority", "Organization", "Delay".
  std::map<std::u16string, std::u16string> ComposeProperties;
  // The replied message's identifier; the content identifiers of the pictures last written.
  std::u16string RepliedMessageId;
  std::vector<std::u16string> ContentIDs;
  // The manual spelling check before sending (0 done, 2 no languages, else
  // cancelled); none when empty. The clock of the sending delay.
  std::function<int(TMsgEditor &)> ManualSpellCheck;
  std::function<double()> SendClock;
  std::vector<TAttach *> AttachmentList() const;
  std::vector<std::unique_ptr<TMailMessageAction>> TakeFlagActions();
  // Posts message 1274 to the window's handle from any thread; false when the window is gone.
  static bool PostStoreFinishedTo(HWND Target, TStoreFinished R);
  bool BodyHasFocus();
  // The store and draft commands: composes and stores, then closes the window.
  void SaveStore(bool IsDraft, bool SpellCheck);
  // True when sending must not go on after the spelling check.
  bool AutoCheckMsgFailed(bool IsDraft);
  // The Send command; true when a store started.
  bool Send();
  // After a sent store: the window hides and the account's sending task takes the message.
  // Sends the stored message, and the copies stored with it, in one task.
  void SendStored(const std::vector<TStoredCopy> &Copies = {});

  // ---- Commands, menus, toolbar and status bar (msg_editor_commands.cpp):
  // the window's copy of the command collection "mEdit", its click map, the
  // header fields offered and the numbered status elements.
  TPropertyCollection *PropCol() const { return FPropCol.get(); }
  QMainWindow *Docks() const { return fDocks; }
  // The menu navigator over the editor's menus (its button shown by the setting).
  TMenuNavigator *MenuNavigator() const { return fMenuNavigator; }
  // Runs a command of the click map by name, as a menu or toolbar would.
  void HandleCommand(std::u16string_view Name);
  // The window's reaction to a changed property of its collection.
  void PropertyChanged(TProperty &Property);
  // A click on status element No (the element numbers of the status bar).
  void StatusElementClick(int No);
  TMxVistaStatusBarElement *StatusElement(int No);
  // The pop-up menu built for a control name ("pnSecurityPop"...); nullptr before the interface is built.
  QMenu *PopupMenu(const char *Control);
  // Refreshes the account, text format, character set and switch elements.
  void UpdateSBar();
  // Shows in the menus what filling the editor set (switches, priority, format).
  void SyncPropertiesFromFill();
  // The header fields: offered from the shown list, hidden or shown, stored back.
  void BuildHeaders();
  void StoreHeaders();
  void XHeaderClick(int HeaderIndex, bool On);
  // The header pane after the display settings changed: colours and height again.
  void RedrawHeader();
  // The address picker for the grid's field; the first page follows the field.
  void CallABPicker(const std::u16string &Field);
  // Command InsSmile: the emoticon picker with the window's options; a
  // chosen emoticon goes in as its picture file when not asked as text and
  // the body takes pictures, else as its smiley text.
  void ShowEmoticons();
  void InsertEmoticon(const std::u16string &Picture, const std::u16string &Smile, bool LikeText);
  bool SmileLikeText = true, SmileAttachFile = false;
  // Account, charset, security and spelling state (editor_state.cpp).
  // The charset table; "US-ASCII" and nullptr are automatic.
  void SetXlatIndex(TAbstractXLAT *Table);
  // The user chose another account: false when its password was refused
  // (the editor keeps its account and the menus go back to it).
  bool UserChanged(TUser *Account);
  // The account's security defaults: they turn Sign and Crypt on, never off.
  void UpdateUserCrypto();
  void UpdateSecurityStatus();
  // OpenPGP on the body's text (commands gpSignBlock, GPSignText,
  // GPEncryptText, gpSignCrypt): the selected block or the whole plain text
  // signed and/or encrypted in the window's charset; encrypting needs a
  // recipient in To, CC or BCC ("No recipients stated" otherwise). A failure
  // leaves the body as it was.
  void PgpOnText(bool Block, bool Sign, bool Encrypt);
  // The spelling languages by code; none shows "no language" and keeps automatic checking off.
  void SetSpellLanguages(const std::vector<std::u16string> &Codes);
  // The body adapter and the original-text pane take the viewer profile (0 the generic one).
  void ApplyViewerProfile(int Profile);
  const std::vector<std::u16string> &SpellLanguages() const { return fSpellLngs; }
  // An adapter asks for its context menu: the misspelled-word menu for a
  // word (its suggestions filled), the editor menu without one, none without a sender.
  QMenu *SetMisspelledWord(TEditCtl *Sender, const std::u16string &Word);
  // The user dictionaries offered for the window's languages.
  int UserDictionaryCount();
  std::u16string LastMisSpell;
  std::vector<std::u16string> fSpellSuggestions;
  // Save As: the message composed as a store would, written by the save-as hooker (editor_export.cpp).
  void ExportMessage();
  // The HTML text's colours at the caret (0xRRGGBB), as the HTML body last
  // reported them; setting them only stores the colour.
  void SetHTTextColor(int Color) { fHTTextColor = Color; }
  void SetHTBkColor(int Color) { fHTBkColor = Color; }
  int HTTextColor() const { return fHTTextColor; }
  int HTBkColor() const { return fHTBkColor; }
  // Feedback guards: while CanChangeProp is above 0 the property reactions do nothing.
  int CanChangeProp = 0;
  bool DontSetPropSingle = false, DontSetPropHard = false;

protected:
  void closeEvent(QCloseEvent *E) override;
  void showEvent(QShowEvent *E) override;
  // Dropped files ("text/uri-list") and messages of a message list of this
  // process become attachments (attachments.cpp).
  void dragEnterEvent(QDragEnterEvent *E) override;
  void dropEvent(QDropEvent *E) override;
  // Tab that the body's control leaves to the window moves on from the body
  // (backward with Shift held).
  bool focusNextPrevChild(bool Next) override;

private:
  friend class TEditorTemplateBridge;
  void InstallAdapter(std::unique_ptr<TEditCtl> New, int Kind);
  // What every installed adapter is handed: the account's input history,
  // its text parameters, the spelling languages and the viewer profile.
  void HandOverToAdapter();
  // A source shown as HTML by the viewer asks for the HTML editor.
  void ReplyInHtmlByViewer(TMsgContent *Source);
  void CreateAttachmentPane();
  void InstallFocusCycle();
  void RememberAttachmentPane();
  void EnableAttachmentCommands();
  void UpdateDelayStatus();
  void PostDelayChoice(int Choice);
  // The caller's message as the source: an own copy when it can be loaded
  // again, else borrowed until the handing-over call ends.
  void TakeSource(TMsgContent *C, std::uint32_t LoadOptions);
  void DropBorrowedSource();
  void FormClose();
  void UpdateStatus();
  bool WithinCloseGrace();

  TUser *fUser = nullptr;
  HWND fHandle = 0;
  TXTreeView *xtHeader = nullptr;
  TXTHeaderEditorItems *gInfo = nullptr;
  QSplitter *Split2 = nullptr;
  TDizezAdWidget *oMsg = nullptr;
  std::unique_ptr<TWMESearcher> fPaneSearcher;
  QWidget *pnEditorAlign = nullptr;
  // The attachment pane and its list beside the body, in the splitter spAttachments.
  QSplitter *spAttachments = nullptr;
  QWidget *pnAttachments = nullptr;
  QListWidget *fList = nullptr;
  int fAttachSide = 0, fAttachSize = 100;
  // The control that had the focus before a command's dialog.
  QPointer<QWidget> fSaveActiveCtrl;
  TMxVistaStatusBar *fStatusBar = nullptr;
  std::unique_ptr<TEditCtl> eCtl;
  TAbstractXLAT *FXLatIndex = nullptr;
  QTimer tmSave;
  int fSavePeriod = 0;
  bool fStoreRunning = false, fCloseUnasked = false, fInList = false, fShownOnce = false;
  std::map<std::u16string, std::u16string> FOrigFields;
  bool fHaveOrigFields = false;
  std::vector<std::unique_ptr<TAttach>> Files;
  std::vector<TAttach *> fOrigAttachments;
  std::vector<std::unique_ptr<TMailMessageAction>> FlagActions;
  std::map<std::uint32_t, bool> fBoolProps;
  std::map<int, std::function<void(TMsgEditor *)>> fNotifiers[2];
  int fNextNotifierId = 1;
  std::u16string fShownError;
  std::set<int> fTimers;
  int fHTTextColor = 0, fHTBkColor = 0xFFFFFF;
  bool fLastIsModified = false;
  TMEditStoreUpdater *fStoreUpdater = nullptr;
  // The modified element while timer 16 blanks it: its image and width limits.
  bool fModifiedImageHidden = false;
  int fOldModIndex = -1;
  TSizeLimits fOldModLimits;
  // The store has finished: timer 16 stops, the modified element shows again.
  void StoreIndicatorDone();
  void StopWindowTimers();
  // Handles the window messages 1045, 3144, 3145 and the timers; false for others.
  bool EditorWindowMessage(TWindowMessage &M);
  // Commands, menus, toolbar and status bar (msg_editor_commands.cpp).
  void SetupCommands();
  // ---- Manual spelling check (msg_editor.cpp): the commands "SpellAll",
  // "SpellFromCursor", "SpellOpts" and "SpellDict", and the check before
  // sending; RunManualSpellCheck answers the checker's result (0 finished,
  // 1 cancelled, 2 no languages; -1 when the body has no checker).
  void SetupSpellingCommands();
  int RunManualSpellCheck(bool FromCursor, int *Words = nullptr, int *Changed = nullptr);
  void ReleaseCommands();
  void SetupStatusBar();
  void AssignProp(std::u16string_view Name, bool Value);
  void AssignPropInt(std::u16string_view Name, std::intptr_t Value);
  // HTML formatting values: the HTML body reads the font, size, paragraph
  // style, colour and suggestion properties of the window's collection.
  void WireHtmlBodyProperties();
  void ShowStatusMenu(int No, const char *Control);
  // Element No shows its image of the status image set for State (EditorStatusImage).
  void SetStatusImage(int No, int State);
  QMainWindow *fDocks = nullptr;
  TMenuNavigator *fMenuNavigator = nullptr;
  std::shared_ptr<TPropertyCollection> FPropCol;
  std::shared_ptr<IPropertyClient> fPropClient;
  // The provider of the window's run-time menu lists (editor_lists.h).
  std::shared_ptr<TMEditListController> MEditCtl;
  // The click map: command identifier (name hash) to handler.
  std::map<std::uint32_t, std::function<void()>> FClickMap;
  QTimer AddrTimer;
  std::vector<std::u16string> fShownHeaders;
  std::vector<std::u16string> fSpellLngs;
  // The captions of the account's postponed sendings (the list GetMessageDelays).
  std::vector<std::u16string> fDelayCaptions;
  void RefreshDelayList();
  // The header fields' handlers (header_handlers.h).
  std::shared_ptr<TWAGHandlerBase> fHandlers;

public:
  TWAGHandlerBase *FieldHandlers() const { return fHandlers.get(); }
};

// A new editor window for the account; the caller fills and shows it.
TMsgEditor *CreateMsgEditorWindow(QWidget *Owner, TUser *Account, TCreateMsgEditPurpose Purpose,
                                  const std::u16string &Template);
