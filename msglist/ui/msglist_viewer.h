#pragma once
// The separate message list viewer ("Message List View"): a window of its
// own with a message list pane and the message view frame side by side, a
// status bar, and the menus and toolbars of the layout "NewMessageListViewer"
// bound to its collection "MessageListViewer". Any number may be open; each
// shows a folder, a holder's list, a disk folder or a message file.

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/ui/basic_form.h"
#include "msglist/views/viewer_layout.h"

class QKeyEvent;
class QLabel;
class QMainWindow;
class QSplitter;
class QToolButton;
class TMailFolder;
class TMailMessage;
class TGuiController;
class TMessageListFrame;
class TMsgListHolder;
class TMsgListPane;
class TMsgViewFrameWidget;
class TPropertyCollection;
class TProperty;
class TUser;
class TObject;
class TMenuNavigator;

// What the viewer's folder and account commands ask of the main window,
// which fills them at start-up; until then each does nothing.
struct TMsgListViewerHooks {
  // The main window's folder action of that name ("FolderEdit",
  // "FolderCompact", ...) on the pane's folder, with Owner as the owner window.
  std::function<void(TMsgListPane &P, const std::u16string &Action, QWidget *Owner)> FolderAction =
      [](TMsgListPane &, const std::u16string &, QWidget *) {};
  // The account commands ("AccountDispatchSrvAll", "AccountSendMailCurrent",
  // "AccountFetchMailCurrent", "AccountEdit", "ImapConnect", "ImapDisconnect")
  // for the pane's account.
  std::function<void(TUser *U, const std::u16string &Command)> AccountCommand = [](TUser *, const std::u16string &) {};
  // The "Sorting Office" window for the account, brought to the front.
  std::function<void(TUser *U)> SortingOffice = [](TUser *) {};
  // The account is an IMAP account.
  std::function<bool(TUser *U)> IsImapAccount = [](TUser *) { return false; };
};
TMsgListViewerHooks &MsgListViewerHooks();

class TMsgListViewer : public TBasicForm {
  Q_OBJECT
public:
  explicit TMsgListViewer(QWidget *Owner = nullptr);
  ~TMsgListViewer() override;

  // Shows the holder's list and focuses the message at Pos of folder F.
  void OpenHolder(TMsgListHolder *H, TMailFolder *F, std::int32_t Pos);
  // Shows folder F and focuses its message at base index Pos.
  void OpenMessage(TMailFolder *F, std::int32_t Pos);
  // A directory of message files, or one message file.
  void OpenDiskFolder(const std::u16string &Path, const std::u16string &DisplayName, TUser *U);
  void OpenFile(const std::u16string &Path, const std::u16string &DisplayName, TUser *U);
  // Shows the window and brings it to the front.
  void ShowInFront();

  std::int32_t SplitMode() const { return fSplitMode; }
  void SetSplitMode(std::int32_t Mode);

  // Runs a command of the window's collection by its name.
  void RunCommand(const std::u16string &Name, std::intptr_t Param = 0);

  TMessageListFrame &LFrame() { return *fLFrame; }
  TMsgViewFrameWidget &VFrame() { return *fVFrame; }
  QSplitter &VSplit() { return *fVSplit; }
  QMainWindow &Docks() { return *fDocks; }
  TPropertyCollection *PropCol() const { return FPropCol.get(); }
  TViewerHistory &History() { return fHistory; }
  QToolButton &UserElement() { return *sbsUser; }
  QToolButton &FolderElement() { return *sbsFolder; }
  QToolButton &FilterElement() { return *sbsFilter; }
  QLabel &CountsElement() { return *sbsMsgCounts; }
  TMenuNavigator &MenuNavigator() { return *fMenuNavigator; }

  // Every open viewer, oldest first.
  static std::vector<TMsgListViewer *> &OpenViewers();
  // The controller that builds the menus (the program's when unset).
  static TGuiController *MenuController;

  bool GetIconHandle(QIcon &Big, QIcon &Small) override;

protected:
  void showEvent(QShowEvent *E) override;
  void closeEvent(QCloseEvent *E) override;
  bool event(QEvent *E) override;
  void XButtonDown(TXButtonEvent &E) override;
  // Key preview: a key typed in the view goes to the list pane first.
  bool eventFilter(QObject *Watched, QEvent *E) override;

private:
  class TClient;
  void PropertyValueChanged(TProperty &P);
  void MessageShown(TMailMessage *M);
  void CountsChanged(int Total, int Shown, int Selected);
  void MoveNextViewed(bool MovePrevious);
  void MoveNextUnread(int Mode);
  void UpdateCaption(TMailMessage *M);
  void SelectFolder();
  void RememberSplitSizes();
  void PlaceSplit(std::int32_t Mode);
  void StoreSettings();
  void ApplySettings();
  void BringToFront();
  bool PreviewKey(QKeyEvent *E);

  QMainWindow *fDocks = nullptr;
  QWidget *pnWindow = nullptr;
  QSplitter *fVSplit = nullptr;
  TMessageListFrame *fLFrame = nullptr;
  QWidget *pnPreview = nullptr;
  TMsgViewFrameWidget *fVFrame = nullptr;
  QWidget *pnSBUserPopup = nullptr, *pnSBFolderPopup = nullptr;
  QToolButton *sbsUser = nullptr, *sbsFolder = nullptr, *sbsFilter = nullptr;
  QLabel *sbsMsgCounts = nullptr;
  TMenuNavigator *fMenuNavigator = nullptr;
  std::shared_ptr<TPropertyCollection> FPropCol;
  std::shared_ptr<TClient> fClient;
  TViewerHistory fHistory;
  std::int32_t fSplitMode = vsmHidden;
  bool SplitUsed = false;
  bool Activated = false;
  int CanChangeProp = 0;
  TUser *LastUser = nullptr;
  bool LastUserKnown = false;
  // A disk folder or file the window opened: its holder owns the folder made from it.
  std::unique_ptr<TObject> fDiskCreator;
  bool fClosed = false;
};

// Opening a viewer window (each a new window brought to the front). Called
// on another thread, ForMessage queues the request and posts 3064 to the
// main window, which calls HandleMsgListViewerRequests on the main thread.
TMsgListViewer *OpenMsgListViewerForHolder(TMsgListHolder *H, TMailFolder *F, std::int32_t Pos);
TMsgListViewer *OpenMsgListViewerForMessage(TMailFolder *F, std::int32_t Pos);
// Nothing for an empty path or one that fails the existence test; a path
// ending in "/" opens a disk folder, anything else a message file.
TMsgListViewer *OpenMsgListViewerForFile(const std::u16string &Path, const std::u16string &DisplayName, TUser *U);
// The main window's answer to 3064: opens the viewers that workers asked for.
void HandleMsgListViewerRequests();
constexpr std::uint32_t WM_OPEN_MSGLIST_VIEWER = 3064;
// Fills the list pane's hooks that open a viewer and close the pane's viewer window.
void InstallMsgListViewerHooks();
