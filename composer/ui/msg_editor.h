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
#include <string>
#include <vector>

#include "composer/edit_ctl.h"
#include "composer/msg_editor_store.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "mainwindow/controls/ui/basic_form.h"

class QSplitter;
class TDizezAdWidget;
class TMxVistaStatusBar;
class TPlainTextEditCtl;
class TXTHeaderEditorItems;
class TXTreeView;

class TMsgEditor : public TBasicForm, public TObject, public TEditCtlHost, public IMsgEditor {
  Q_OBJECT
public:
  explicit TMsgEditor(QWidget *Owner = nullptr, const std::u16string &Template = u"");
  ~TMsgEditor() override;

  // ---- IMsgEditor
  void SetUser(TUser *U) override { fUser = U; }
  void SetOrganisation(TMailFolder *) override {}
  void SetReplyTag(std::uint32_t) override {}
  void Show() override;
  void BringToFront() override;
  void Refocus(bool Force) override;
  HWND Handle() override { return fHandle; }
  bool IsReplyTo(TMailFolder *F, std::int32_t Index, std::uint32_t Tag) override;
  bool EditsMessage(TMailFolder *F, std::int32_t Index) override;
  void ReplyFromContent(TMsgContent *, TUser *, TMailFolder *, const std::u16string &, TMsgTextSelection *,
                        const std::u16string &, TMsgEditOptions, const std::u16string &) override {}
  void ReplyFromBase(TUser *, TMailFolder *, std::int32_t, std::uint32_t, const std::u16string &, TMsgTextSelection *,
                     const std::u16string &, TMsgEditOptions, const std::u16string &) override {}
  // Takes over the stored message to edit: its copy and its parked mark.
  void EditExisting(TMsgContent *C, TMailFolder *F, std::int32_t Index, std::uint32_t BaseUID,
                    std::uint32_t ServerUID) override;
  void QuickReply(TMsgContent *, const std::u16string &, const std::u16string &, bool) override {}
  void ForwardFromBase(TUser *, TMailFolder *, std::int32_t, std::uint32_t, TMsgEditOptions,
                       const std::u16string &) override {}
  void ForwardFromContent(TMsgContent *, TMsgEditOptions) override {}
  void SetNoForward() override { DoForward = false; }
  void SetProperty(std::uint32_t Id, bool Value) override { fBoolProps[Id] = Value; }
  void AddAttachments(std::vector<std::unique_ptr<TAttach>> Parts) override;
  void SetSentActions(std::vector<std::unique_ptr<TMailMessageAction>> Actions) override;

  // ---- TEditCtlHost
  std::u16string HeaderGridText() override;
  TAbstractXLAT *ChosenCharset() override { return FXLatIndex; }
  std::u16string QuoteStart() override { return QStart.empty() ? u"> " : QStart; }
  std::u16string NowText(bool Date) override;

  TUser *User() const { return fUser; }
  TXTHeaderEditorItems &Header() { return *gInfo; }
  TEditCtl &Body();
  TDizezAdWidget *OriginalPane() const { return oMsg; }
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

  // Closes without the questions (a posted close request).
  void PostCloseUnasked();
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
  void SendStored();

protected:
  void closeEvent(QCloseEvent *E) override;
  void showEvent(QShowEvent *E) override;

private:
  bool FormCloseQuery();
  void FormClose();
  void UpdateStatus();
  bool WithinCloseGrace();

  TUser *fUser = nullptr;
  HWND fHandle = 0;
  TXTreeView *xtHeader = nullptr;
  TXTHeaderEditorItems *gInfo = nullptr;
  QSplitter *Split2 = nullptr;
  TDizezAdWidget *oMsg = nullptr;
  QWidget *pnEditorAlign = nullptr;
  TMxVistaStatusBar *fStatusBar = nullptr;
  std::unique_ptr<TPlainTextEditCtl> eCtl;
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
};

// A new editor window for the account; the caller fills and shows it.
TMsgEditor *CreateMsgEditorWindow(QWidget *Owner, TUser *Account, TCreateMsgEditPurpose Purpose,
                                  const std::u16string &Template);
