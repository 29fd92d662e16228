#pragma once
// The message list pane without its widgets: it binds the list model to the
// folder or account chosen in the folder tree, passes the focused message to
// the message view, marks the shown message read after the account's delay,
// and keeps the count hint of the list. The Qt frame embeds one of these and
// forwards the list control's focus changes and the window's timers to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/enum_set.h"
#include "model/content_loader.h"
#include "platform/message_loop.h"

class TMailFolder;
class TMailMessage;
class TMsgListCommands;
class TMsgListHolder;
class TMsgListQuickSearch;
class TMsgListTabs;
class TUser;
class TXTMessages;

// The message view a pane shows its focused message in.
class IMsgViewFrame {
public:
  virtual ~IMsgViewFrame() = default;
  virtual bool Visible() = 0;
  // The content shown, nullptr when the view is empty.
  virtual TMsgContent *Content() = 0;
  // Shows C (taking a use of its own).
  virtual void LoadMessage(TMsgContent *C) = 0;
  virtual void Clear() = 0;
  // The text selected in the view with one use for the caller; nullptr without a selection.
  virtual TMsgTextSelection *Selection() { return nullptr; }

  // ---- reading through messages (msglist_navigation.h)
  // Pages or scrolls the shown message by a msglist::TVFScrollCode; false when it
  // could not go further (the end or the start of the message).
  virtual bool ScrollView(int Code) { (void)Code; return false; }
  // The search bar over the message: shown, shown or hidden, and whether the
  // focus lies in the message or in the bar's text.
  virtual bool SearchBarShown() { return false; }
  virtual void ShowSearchBar(bool Show) { (void)Show; }
  virtual bool FocusInViewOrFindText() { return false; }
  // Shows the next part tab (or the previous one).
  virtual void NextPartTab(bool Previous) { (void)Previous; }
  // The quick-reply setting changed: the view shows or hides its pane again.
  virtual void CheckQuickReply() {}
  // Checks the signatures of the shown message as its security button's
  // Verify does; false when the view shows no message.
  virtual bool VerifyShownMessage() { return false; }
};

// Where the embedding window moves to the next unread message (OnMoveNextUnread).
enum TMoveMode : std::uint8_t { mmFirst, mmPrev, mmNext, mmLast };

// How FocusMessage may find a message: mfoForceHolder shows the message's own
// folder when the list does not hold it, mfoSingleFolder asks only a holder
// of one folder, mfoReleaseMessage is for the caller (it drops its use of the
// message afterwards).
enum TMLFrameFocusOption : std::uint8_t { mfoForceHolder = 1, mfoSingleFolder = 2, mfoReleaseMessage = 4 };
using TMLFrameFocusOptions = std::uint8_t;

// What changed for the panes (UpdateBy).
enum TMsgListFrameUpdateItem : unsigned {
  fuiViewMode, fuiStoreViewMode, fuiLanguage, fuiTabs, fuiInfoView, fuiColors, fuiRowContrast,
  fuiMaxExpandLevel, fuiQuickReply, fuiAutoSummary, fuiTags, fuiRefresh
};
using TMsgListFrameUpdateItems = TEnumSet<TMsgListFrameUpdateItem, std::uint16_t>;

// The folder's values that remember the message viewed last: its base index,
// its base UID + 1 (0: none) and its Message-ID.
constexpr std::int32_t kFolderLastMsgIndex = 219, kFolderLastMsgUID = 274, kFolderLastMsgID = 278;

// The pane's window timers.
constexpr WPARAM kReadTimerId = 22;
constexpr WPARAM kCountsTimerId = 27;
// The message that brings a loaded content from another thread to the pane.
constexpr std::uint32_t WMU_GOT_CONTENT = 3163;

class TMsgListPane;
// UpdateBy of every live pane.
void UpdateAllMessageListFrames(TMsgListFrameUpdateItems AItems);

class TMsgListPane {
public:
  // AViewTag: 0 the main window, 1 the separate list viewer, 2 the message finder.
  explicit TMsgListPane(std::int32_t AViewTag);
  ~TMsgListPane();
  TMsgListPane(const TMsgListPane &) = delete;
  TMsgListPane &operator=(const TMsgListPane &) = delete;

  TXTMessages &Messages() { return *fMessages; }
  // Hands the list model to the list control that shows it; the control must
  // outlive the pane, which keeps using the model.
  std::unique_ptr<TXTMessages> TakeMessages();
  HWND Handle() const { return fhWnd; }
  std::int32_t ViewTag() const { return fViewTag; }

  // The pane's command table (the "MsgCtl" commands).
  TMsgListCommands &Commands();
  // The link under the viewer's cursor (for a mail link without a URL given).
  std::function<std::u16string()> ViewerUrl;

  IMsgViewFrame *VFrame() const { return fVFrame; }
  void SetVFrame(IMsgViewFrame *V) { fVFrame = V; }

  // Binding: a folder puts its holder under the list, an account empties it.
  TMailFolder *CurFolder() const { return fCurFolder; }
  void SetCurFolder(TMailFolder *Value);
  TUser *CurUser() const { return fCurUser; }
  void SetCurUser(TUser *Value);
  // An address-history item: the messages from or to Address in every folder.
  void SetCurAddressHistory(const std::u16string &Address);
  TMsgListHolder *Holder() const;
  void SetHolder(TMsgListHolder *H);
  bool ShowDeleted() const { return fShowDeleted; }
  // Switches to the holder's companion with or without deleted messages, keeping the selection.
  void SetShowDeleted(bool Value);

  // The list control's focus moved to a row: its message, nullptr for a group row.
  void FocusItem(TMailMessage *M);
  TMailMessage *LastMessage() const { return fLastMessage; }
  // Moves the focus as the list model does; directions 4, 5 and above 15 are refused.
  bool FocusOn(std::int32_t Direction, bool AExcludeCurrent, bool KeepMove);
  // Focuses a message named by folder, base index, Message-ID or base UID;
  // the list's holder is asked first, and with mfoForceHolder the folder is
  // shown when it does not hold it. True when a row was focused.
  bool FocusMessage(TMailFolder *AFolder, std::int32_t AMsgIndex, TMLFrameFocusOptions Options,
                    const std::string &MsgID, std::uint32_t ABaseUID);
  // Asks the main window to show the message focused last in its own folder
  // (request 0x37); the list of several folders offers it. Nothing without one.
  void FollowMessage();
  // Asked before FocusMessage shows another folder; AllowChange false keeps the list.
  std::function<void(TMsgListPane *, TMailFolder *F, bool &AllowChange)> OnNeedChangeFolder;
  // Set while the main window changes the folder: the folder's last viewed message is focused.
  bool FocusOnLast = false;

  // A loaded content for (folder, base UID); any thread. False when it is not
  // for the message focused now, the view shows it already, or the pane is
  // gone or busy beyond the deadline.
  bool GotMessageContent(TMailFolder *AFolder, std::uint32_t ABaseUID,
                         const std::function<std::unique_ptr<TMsgContent>(TMsgLoadOptions)> &ALoader,
                         TMsgContent *AContent);

  // Read marking.
  void StartReadTimer(TMailMessage *M);
  void KillReadTimer();
  void MarkCurMsgRead();
  // Finishes the shown message before another is focused or the pane closes.
  // WaitForFilters (the pane closes): the read filters it starts have run
  // when it returns, before the shutdown frees what they work on.
  void CheckRead(bool WaitForFilters = false);
  // Makes the read confirmation the shown message asks for, as its folder says.
  void MakeRCR();
  // Asks the user whether to confirm reading (sender, subject); true to confirm.
  std::function<bool(const std::u16string &Sender, const std::u16string &Subject)> AskConfirmation;
  bool WasRead = false;
  bool ReadTimerDisabled = false;

  // Counts: a notice of the model; the fourth within the delay shows them at once.
  void ScheduleCountsUpdate();
  void UpdateCounts();
  const std::u16string &Hint() const { return fHint; }
  std::function<void(TMsgListPane *, int Total, int Shown, int Selected)> OnCountsChanged;
  std::function<void(TMsgListPane *, TMailMessage *)> OnMessageShown;

  // Timers; tests replace these to drive the pane without waiting.
  std::function<void(WPARAM Id, std::uint32_t IntervalMs)> StartTimer;
  std::function<void(WPARAM Id)> StopTimer;
  void TimerFired(WPARAM Id);

  // Brings the pane up to date after a change of the preferences, colours,
  // tags or view modes; the list control's part goes to UpdateControl.
  void UpdateBy(TMsgListFrameUpdateItems AItems);
  // The control's part of an update: fuiMaxExpandLevel, fuiRowContrast,
  // fuiColors (also for tags), fuiAutoSummary, fuiRefresh.
  std::function<void(TMsgListFrameUpdateItem Item)> UpdateControl;

  // ---- quick search, list tabs and the account information page
  // The pane's quick search (timers 21 and 28 of the pane) and its list tabs
  // with the display filters; an account without a folder shows the page.
  TMsgListQuickSearch &QuickSearch() { return *fQSearch; }
  TMsgListTabs &Tabs() { return *fTabs; }

  // ---- navigation, keys, mouse and links (msglist_navigation.h, msglist_mouse.h, msglist_links.h)
  // The user asked for an unread message (the first, previous, next or last);
  // the embedding window moves inside the folder when it can, else to another
  // folder with unread messages. Unset: nothing. And through the viewed messages.
  std::function<void(TMsgListPane *, TMoveMode)> OnMoveNextUnread;
  std::function<void(TMsgListPane *, bool MovePrevious)> OnMoveNextViewed;
  // The main window comes forward (the mail key of the keyboard).
  std::function<void()> OnBringMainWindow;
  // The send key: U's outgoing queue sent (Send), its new mail fetched
  // (Fetch) or its mail dispatched (Dispatch); U nullptr: every account.
  std::function<void(TUser *U, bool Send, bool Fetch, bool Dispatch)> OnMailRun;
  // Where the last mouse button went down in the list and with which modifiers.
  int TestClickX = 0, TestClickY = 0;
  unsigned TestClickShift = 0;
  // The row (node) and the column kind the button went down on.
  std::int32_t TestClickRow = 0, TestClickColumn = -1;
  // The window every box of the pane names as its owner.
  std::function<HWND()> GetParentHandle;

  // Every live pane, oldest first.
  static std::vector<TMsgListPane *> &AllFrames();
  // The live pane at Frame (a pane as the message actions carry it), nullptr when it is gone. Main thread.
  static TMsgListPane *FindPane(void *Frame);

private:
  // Plug-ins hear that the current account and folder changed.
  void NotifyPluginsOfCurrentObject();
  LRESULT WndProc(TWindowMessage &M);
  void ClearLastMessage();
  // The folder shown remembers M as the message viewed last.
  void RememberLastViewed(TMailMessage *M);
  bool DeliverContent(TMailFolder *AFolder, std::uint32_t ABaseUID,
                      const std::function<std::unique_ptr<TMsgContent>(TMsgLoadOptions)> &ALoader,
                      TMsgContent *AContent);

  std::int32_t fViewTag;
  HWND fhWnd = 0;
  std::unique_ptr<TXTMessages> fOwnMessages;
  TXTMessages *fMessages = nullptr;
  IMsgViewFrame *fVFrame = nullptr;
  TMailFolder *fCurFolder = nullptr;
  TUser *fCurUser = nullptr;
  bool fShowDeleted = false;
  // Held by one use (SetLastMessage).
  TMailMessage *fLastMessage = nullptr;
  void SetLastMessage(TMailMessage *M);
  // The identity of the message focused last: its folder, base UID and server UID.
  TMailFolder *fLastMsgFolder = nullptr;
  std::uint32_t fLastMsgBaseUID = 0, fLastMsgServerUID = 0;
  std::u16string RCR_Addr;
  int fUpdateCounter = 0;
  std::u16string fHint;
  std::unique_ptr<TMsgListCommands> fCommands;
  // Quick search and list tabs.
  std::unique_ptr<TMsgListQuickSearch> fQSearch;
  std::unique_ptr<TMsgListTabs> fTabs;
};

// Re-threads messages of folder F in its base: each takes Target as the
// message it replies to (Target's references followed by Target's
// identifier), or, with Target nullptr, loses its threading references. The
// lists learn of each rewritten record. Main thread.
void RethreadFolderMessages(TMailFolder *F, const std::vector<TMailMessage *> &Msgs, TMailMessage *Target);
