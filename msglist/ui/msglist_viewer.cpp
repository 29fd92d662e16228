// The separate message list viewer window.

#include "foundation/hook_tables.h"
#include "msglist/ui/msglist_viewer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <mutex>

#include "config/ui/window_sizes_qt.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "widgets/ui/menu_navigator.h"
#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "foundation/message_boxes.h"
#include "foundation/startup_mgr.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_classes.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "model/folder_registry.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/holders/disk_holders.h"
#include "msglist/holders/holder_registry.h"
#include "msglist/holders/msglist_holder.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_navigation.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "msglist/ui/memo_editor.h"
#include "msglist/ui/message_list_frame.h"
#include "msglist/ui/msglist_commands_ui.h"
#include "msglist/ui/msglist_input_ui.h"
#include "platform/message_loop.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/named_ui_texts.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"
#include "viewer/frame/ui/msg_view_frame_widget.h"
#include "viewer/parts/attach_openers.h"

namespace {

// Window message 3021: the window comes to the front once it is shown.
constexpr int kShowInFrontEvent = QEvent::User + 3021;
// The size of a window opened without a remembered one.
constexpr int kFreshViewerWidth = 900, kFreshViewerHeight = 640;

// Commands are looked up and compared by the number UIIdentOf gives for their name, so a name must
// be spelled the same at every place that uses it.
std::uint32_t Id(std::u16string_view Name) { return UIIdentOf(Name); }

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// One settings record serves the open viewers. The split mode is written to it at once and the
// rest on closing, so the window closed last decides the size and position the next one starts
// with.
TViewerSettings &Settings() { return ViewSections().Viewer; }

// A status element: a flat button with the element's text and hint.
QToolButton *Element(QStatusBar *Bar, const char *Name, const std::u16string &Hint, const std::u16string &Caption) {
  // The bar is the button's parent, so Qt deletes the button with it and the window keeps only a
  // plain pointer.
  auto *B = new QToolButton(Bar);
  B->setObjectName(QLatin1String(Name));
  B->setAutoRaise(true);
  B->setToolButtonStyle(Qt::ToolButtonTextOnly);
  B->setToolTip(Q(Hint));
  B->setText(Q(Caption));
  Bar->addWidget(B);
  return B;
}

}  // namespace

PL_HOOK_TABLE(TMsgListViewerHooks, MsgListViewerHooks)

// The window's part as a client of its collection.
class TMsgListViewer::TClient : public IPropertyClient {
public:
  explicit TClient(TMsgListViewer &W) : fW(&W) {}
  // The collection holds this client through a shared pointer, so the client can outlive the
  // window. Once Detach has cleared fW, a change reported late is dropped.
  void PropertyValueChanged(TProperty &P, std::uint32_t) override {
    if (fW) fW->PropertyValueChanged(P);
  }
  void Detach() { fW = nullptr; }

private:
  TMsgListViewer *fW;
};

TGuiController *TMsgListViewer::MenuController = nullptr;

namespace {
// Looked up anew at each use, so a controller set later also serves the popups of windows already
// open. The result can be null, which is why the popup and layout code tests it.
TGuiController *Controller() { return TMsgListViewer::MenuController ? TMsgListViewer::MenuController : GuiController(); }
}  // namespace

// The constructor appends and the destructor erases, which keeps the order of opening. The list
// does not own the windows and has no lock, so it belongs to the main thread.
std::vector<TMsgListViewer *> &TMsgListViewer::OpenViewers() {
  static std::vector<TMsgListViewer *> Viewers;
  return Viewers;
}

// Builds the widgets first, then applies the settings, ties the pane's events to the window, and
// last binds commands and menus. Later steps use what earlier ones made. The split mode is not
// applied here but on the first show, when the sizes are known.
TMsgListViewer::TMsgListViewer(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("MsgListViewer"));
  setWindowFlags(Qt::Window);
  // Closing also deletes the window. Code that opens a viewer therefore does not delete it, and a
  // pointer it got back is valid only until the window closes.
  setAttribute(Qt::WA_DeleteOnClose);
  auto *Outer = new QVBoxLayout(this);
  Outer->setContentsMargins(0, 0, 0, 0);
  Outer->setSpacing(0);
  fDocks = new QMainWindow(this);
  // A QMainWindow is by default a window of its own, even with a parent. The Widget flag embeds it
  // in the layout, so its menus and toolbars appear inside this form.
  fDocks->setWindowFlags(Qt::Widget);
  fDocks->setObjectName(QStringLiteral("Docks"));
  Outer->addWidget(fDocks);
  pnWindow = new QWidget(fDocks);
  pnWindow->setObjectName(QStringLiteral("pnWindow"));
  fDocks->setCentralWidget(pnWindow);
  auto *WinLayout = new QVBoxLayout(pnWindow);
  WinLayout->setContentsMargins(0, 0, 0, 0);
  fVSplit = new QSplitter(pnWindow);
  fVSplit->setObjectName(QStringLiteral("VSplit"));
  // Dragging the handle cannot shrink the list or the view to nothing; the list disappears only
  // through the mode vsmHidden.
  fVSplit->setChildrenCollapsible(false);
  fVSplit->setHandleWidth(5);
  WinLayout->addWidget(fVSplit);
  fLFrame = new TMessageListFrame(1, fVSplit);
  fLFrame->setObjectName(QStringLiteral("LFrame"));
  // The list frame brings a viewer of its own. It stays hidden because this window shows messages
  // in fVFrame.
  fLFrame->Viewer().hide();
  pnPreview = new QWidget(fVSplit);
  pnPreview->setObjectName(QStringLiteral("pnPreview"));
  auto *PreviewLayout = new QVBoxLayout(pnPreview);
  PreviewLayout->setContentsMargins(0, 0, 0, 0);
  fVFrame = new TMsgViewFrameWidget(pnPreview);
  fVFrame->setObjectName(QStringLiteral("VFrame"));
  PreviewLayout->addWidget(fVFrame);
  // Fixes the starting order, list at index 0 and preview at 1. PlaceSplit later moves only the
  // list.
  fVSplit->addWidget(fLFrame);
  fVSplit->addWidget(pnPreview);
  // The hidden panels whose popup menus the status bar shows.
  pnSBUserPopup = new QWidget(pnWindow);
  // The object name is what the click handlers and the menu navigator pass to Gui->Popup to find
  // the panel's menu, so it must agree with the name the layout uses.
  pnSBUserPopup->setObjectName(QStringLiteral("pnSBUserPopup"));
  pnSBUserPopup->hide();
  pnSBFolderPopup = new QWidget(pnWindow);
  pnSBFolderPopup->setObjectName(QStringLiteral("pnSBFolderPopup"));
  pnSBFolderPopup->hide();

  // Status bar: account, folder, filter (hidden) and counts.
  auto *SBar = new QStatusBar(this);
  SBar->setObjectName(QStringLiteral("SBar"));
  SBar->setSizeGripEnabled(false);
  Outer->addWidget(SBar);
  sbsUser = Element(SBar, "sbsUser", GetNamedUIString(u"ShowAccountMenu"), u"none");
  sbsFolder = Element(SBar, "sbsFolder", GetNamedUIString(u"ShowFolderMenu"), u"none");
  sbsFolder->setMinimumWidth(100);
  sbsFilter = Element(SBar, "sbsFilter", GetNamedUIString(u"FilterStatusHint"), u"0");
  // Hidden until CountsChanged finds, through ViewerFilterVisible, that the filter is worth
  // showing.
  sbsFilter->hide();
  sbsMsgCounts = new QLabel(QStringLiteral("0 / 0"), SBar);
  sbsMsgCounts->setObjectName(QStringLiteral("sbsMsgCounts"));
  sbsMsgCounts->setToolTip(Q(GetNamedUIString(u"CountersStatusHint")));
  // A permanent widget sits at the right end of the bar and is not covered by temporary status
  // messages.
  SBar->addPermanentWidget(sbsMsgCounts);
  // The menu is fetched at each click and opens at the button's top left corner; Qt shifts it
  // where it would leave the screen, as it would at the bottom edge. Without a controller or a
  // menu the click does nothing.
  auto PopAt = [this](QToolButton *B, QWidget *Panel) {
    if (TGuiController *Gui = Controller())
      if (QMenu *M = Gui->Popup(*fDocks, Panel->objectName().toStdString())) M->popup(B->mapToGlobal(QPoint(0, 0)));
  };
  connect(sbsUser, &QToolButton::clicked, this, [this, PopAt] { PopAt(sbsUser, pnSBUserPopup); });
  connect(sbsFolder, &QToolButton::clicked, this, [this, PopAt] { PopAt(sbsFolder, pnSBFolderPopup); });
  connect(sbsFilter, &QToolButton::clicked, this, [this] {
    if (TGuiController *Gui = Controller())
      if (QMenu *M = Gui->Popup(*fDocks, "MLVTabs")) M->popup(sbsFilter->mapToGlobal(QPoint(0, 0)));
  });

  ApplySettings();
  OpenViewers().push_back(this);

  // The pane's events.
  TMsgListPane &P = fLFrame->Pane();
  // These handlers capture the window, so the destructor has to clear each of them before the pane
  // goes.
  P.OnMessageShown = [this](TMsgListPane *, TMailMessage *M) { MessageShown(M); };
  P.OnCountsChanged = [this](TMsgListPane *, int Total, int Shown, int Selected) {
    CountsChanged(Total, Shown, Selected);
  };
  P.OnMoveNextViewed = [this](TMsgListPane *, bool MovePrevious) { MoveNextViewed(MovePrevious); };
  P.OnMoveNextUnread = [this](TMsgListPane *, TMoveMode Mode) { MoveNextUnread(static_cast<int>(Mode)); };
  P.Messages().OnListEmpty = [this](TXTMessages *) {
    // The close is queued because this call comes from inside the list, which must finish its own
    // work before the window that holds it is taken apart.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  };
  P.Messages().OnMessagesDeleted = [this](TXTMessages *, T64HashTable &T) {
    TMailMessage *M = fLFrame->Pane().LastMessage();
    // Only a window without its list closes here, since it would be left with a message that no
    // longer exists. With the list in view the user can pick another one.
    if (fSplitMode != vsmHidden || !M) return;
    // Deleted messages arrive as hash keys, so the shown message is turned into the same kind of
    // key, from its base index and folder, before the search.
    const std::int64_t Key = FolderMsgKey64(M->BaseIdx, M->Folder);
    for (int i = 0; i < T.Count(); ++i)
      if (T.GetHash(i) == Key) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
      }
  };
  // List and view are linked in both directions; the destructor undoes both links.
  P.SetVFrame(fVFrame);
  fVFrame->Frame().SetListPane(&P);
  // StoreSettings saves the header data with the same argument 1, so the two calls must be changed
  // together.
  fVFrame->Frame().LoadHdrData(1);

  // Commands: the window's copy of "MessageListViewer" beside the pane's and the frame's.
  AttachMsgListCommands(*fLFrame, Controller());
  if (TPropertyManager *M = PropertyManager()) {
    // Working on a copy keeps enabled states, visibility and the split mode of one window from
    // affecting another. Without a property manager FPropCol stays null, and later uses test for
    // that.
    FPropCol = M->DuplicatePropertyCollection(Id(u"MessageListViewer"));
    if (FPropCol) {
      fClient = std::make_shared<TClient>(*this);
      FPropCol->RegisterPropertyClient(fClient);
      // No message is shown yet, so there is no account to act on. MessageShown enables these
      // three once a message with an account appears and chooses which of the four hidden ones
      // below to show.
      for (const char16_t *N : {u"AccountFetchMailCurrent", u"AccountSendMailCurrent", u"AccountEdit"})
        FPropCol->EnableProperty(Id(N), false);
      for (const char16_t *N : {u"AccountDispatchSrvAll", u"AccountDispatchSrvNewOnly", u"ImapDisconnect",
                                u"ImapConnect"})
        FPropCol->ShowProperty(Id(N), false);
    }
  }
  if (TGuiController *Gui = Controller(); Gui && FPropCol) {
    // The window's own collection goes first, followed by the pane's if it has one. Without the
    // window's collection no layout is applied.
    std::vector<TPropertyCollection *> Cols{FPropCol.get()};
    if (TPropertyCollection *MsgCtl = P.Commands().PropCol()) Cols.push_back(MsgCtl);
    Gui->ApplyLayoutCollection(*fDocks, Cols, Id(u"NewMessageListViewer"), "Message List Viewer", {"View Frame"});
  }
  fVFrame->ApplyMenus();
  // Locking comes after the layout, which supplies the toolbars it acts on. StoreSettings reads
  // the state back on closing.
  SetToolbarsLocked(*fDocks, Settings().LockToolbars);
  // The menu navigator searches the menu bar and the status bar's popups.
  fMenuNavigator = new TMenuNavigator(this);
  // Runs when the navigator asks, so it sees the menus as they are then; a panel without a menu is
  // left out.
  fMenuNavigator->Popups = [this](QWidget *) {
    std::vector<std::pair<QWidget *, QMenu *>> R;
    if (TGuiController *Gui = Controller())
      for (QWidget *Panel : {pnSBUserPopup, pnSBFolderPopup})
        if (QMenu *M = Gui->Popup(*fDocks, Panel->objectName().toStdString())) R.push_back({Panel, M});
    return R;
  };
  fMenuNavigator->SetVisible(WorkplaceSettings().MenuNavigator);
  setWindowTitle(Q(GetNamedUIString(u"DefMsgListViewCaption")));
  // Installed last, once pnPreview and fLFrame, which the filter reads, exist.
  qApp->installEventFilter(this);
}

// Undoes the constructor's ties while the child widgets still exist. Qt deletes the remaining
// children only afterwards, in the base destructor, when a callback into this class would reach a
// destroyed object.
TMsgListViewer::~TMsgListViewer() {
  qApp->removeEventFilter(this);
  auto &V = OpenViewers();
  V.erase(std::remove(V.begin(), V.end(), this), V.end());
  TMsgListPane &P = fLFrame->Pane();
  P.OnMessageShown = nullptr;
  P.OnCountsChanged = nullptr;
  P.OnMoveNextViewed = nullptr;
  P.OnMoveNextUnread = nullptr;
  P.Messages().OnListEmpty = nullptr;
  P.Messages().OnMessagesDeleted = nullptr;
  // The interface was built from bare pointers to the collections, so it is released before the
  // window's collection is.
  if (TGuiController *Gui = Controller()) Gui->ReleaseInterface(*fDocks);
  // Detached before the collection is touched, so that a change reported during the release does
  // not reach a half-destroyed window.
  if (fClient) fClient->Detach();
  if (FPropCol) {
    FPropCol->UnregisterPropertyClient(fClient);
    if (TPropertyManager *M = PropertyManager()) M->ReleasePropertyCollection(FPropCol);
  }
  // The list lets go of the viewer before the viewer goes, and the viewer of the list.
  P.SetVFrame(nullptr);
  fVFrame->Frame().SetListPane(nullptr);
  // Deleted here and not left to Qt, so that it goes before fVFrame. The members, fDiskCreator
  // among them, are destroyed only after this body and so outlast the list.
  delete fLFrame;
  fLFrame = nullptr;
}

bool TMsgListViewer::GetIconHandle(QIcon &Big, QIcon &Small) {
  Big = Small = QApplication::windowIcon();
  return true;
}

// ---- settings

void TMsgListViewer::ApplySettings() {
  TViewerSettings &S = Settings();
  // A size counts only if both values are above zero. With Left 100, Top 50 and Width 0 the
  // position is still offered to PlaceFormRect, with Sized false; if that fails, the fresh size is
  // used.
  const bool Sized = S.Width > 0 && S.Height > 0;
  TQtSizedWindow W(this);
  // A remembered position far off (below -10000, or none) is not applied; a
  // placed rectangle is kept on the work area of the monitor that holds it.
  const bool Placed = S.Left > -10000 && S.Top > -10000 && W.PlaceFormRect({S.Left, S.Top, S.Width, S.Height}, Sized);
  if (Placed)
    W.SetDefaultMonitorDesktop();
  else if (Sized)
    resize(S.Width, S.Height);
  else
    // Nothing remembered: room for the list and a message beside it.
    resize(kFreshViewerWidth, kFreshViewerHeight);
  // Set after the normal size, so that leaving the maximized state returns to the remembered
  // rectangle. The flag is added to the present state and does not replace it.
  if (S.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
  fLFrame->MLVTabs().setVisible(S.MsgListTabs);
}

void TMsgListViewer::StoreSettings() {
  TViewerSettings &S = Settings();
  // Called while the mode is still in use, because the sizes are read from the live widgets.
  RememberSplitSizes();
  S.SplitMode = fSplitMode;
  S.LockToolbars = AreToolbarsLocked(*fDocks);
  // Asks isHidden and not isVisible: the tabs count as invisible whenever the list frame around
  // them is hidden, and closing in the mode vsmHidden would then store them as switched off.
  S.MsgListTabs = !fLFrame->MLVTabs().isHidden();
  fVFrame->Frame().SaveHdrData(1);
  S.Maximized = isMaximized();
  // The normal rectangle, taken in work-area coordinates, is kept as a screen rectangle.
  TQtSizedWindow W(this);
  TWindowRect R;
  // If no usable normal rectangle is found, the remembered one stays as it was.
  if (W.NormalRect(R) && R.Width > 0 && R.Height > 0) {
    R = NormalRectToScreen(R, W.PrimaryWorkArea());
    S.Left = R.Left;
    S.Top = R.Top;
    S.Width = R.Width;
    S.Height = R.Height;
  }
}

// ---- split modes

void TMsgListViewer::RememberSplitSizes() {
  // Before the first placement the widths come from the initial layout and not from the user, and
  // in the hidden mode the list has no size worth keeping.
  if (!SplitUsed || fSplitMode == vsmHidden) return;
  // Side by side the list's width counts, stacked its height, each against the same measure of
  // pnWindow. The leading :: picks the free function; without it the name would find this member.
  const bool H = SplitIsHorizontal(fSplitMode);
  ::RememberSplitSizes(Settings(), fSplitMode, H ? fLFrame->width() : fLFrame->height(),
                       H ? pnWindow->width() : pnWindow->height());
}

void TMsgListViewer::SetSplitMode(std::int32_t Mode) {
  if (Mode < vsmHidden || Mode > vsmLeft) return;
  // Must come before fSplitMode changes, since the present sizes belong to the old mode.
  RememberSplitSizes();
  // The first call goes through even when the mode is equal. fSplitMode starts as vsmHidden while
  // the list frame is not yet hidden, so a remembered vsmHidden still has to reach PlaceSplit.
  if (SplitUsed && Mode == fSplitMode) return;
  fSplitMode = Mode;
  Settings().SplitMode = Mode;
  setUpdatesEnabled(false);
  PlaceSplit(Mode);
  setUpdatesEnabled(true);
  SplitUsed = true;
  if (FPropCol) {
    // Setting the property can report back to PropertyValueChanged, whose ShowMsgList branch would
    // call SetSplitMode again. A count above zero makes it skip that.
    ++CanChangeProp;
    if (TProperty *P = FPropCol->FindProperty(Id(u"ShowMsgList"))) P->SetAsInteger(Mode);
    --CanChangeProp;
  }
}

void TMsgListViewer::PlaceSplit(std::int32_t Mode) {
  if (Mode == vsmHidden) {
    fLFrame->hide();
    return;
  }
  fLFrame->show();
  fVSplit->setOrientation(SplitIsHorizontal(Mode) ? Qt::Horizontal : Qt::Vertical);
  // The list before the viewer on top and on the left, after it on the right and at the bottom.
  const bool ListFirst = Mode == vsmTop || Mode == vsmLeft;
  // insertWidget moves a widget that the splitter already holds. With the list taken out the
  // preview is at index 0, so index 1 puts the list behind it.
  fVSplit->insertWidget(ListFirst ? 0 : 1, fLFrame);
  const int W = pnWindow->width(), H = pnWindow->height();
  const int Total = SplitIsHorizontal(Mode) ? W : H;
  const int List = SplitListSize(Settings(), Mode, W, H);
  // With a window 900 wide, a handle of 5 and a list of 300, 595 is left for the view: {300, 595}
  // with the list on the left, {595, 300} on the right. The lower bound of 0 covers a list larger
  // than the window.
  const int Rest = std::max(0, Total - List - fVSplit->handleWidth());
  fVSplit->setSizes(ListFirst ? QList<int>{List, Rest} : QList<int>{Rest, List});
}

// ---- opening

void TMsgListViewer::OpenHolder(TMsgListHolder *H, TMailFolder *F, std::int32_t Pos) {
  // The holder goes in first, so that the message is looked for in its list. Without a folder, as
  // for disk folders and files, no message is focused from here.
  fLFrame->Pane().SetHolder(H);
  if (F) fLFrame->Pane().FocusMessage(F, Pos, 0, std::string(), 0);
}

void TMsgListViewer::OpenMessage(TMailFolder *F, std::int32_t Pos) {
  if (!F) return;
  fLFrame->Pane().FocusMessage(F, Pos, mfoForceHolder, std::string(), 0);
  // If focusing did not bring the pane to F and no holder fills the list, the folder is set
  // directly, so the window still shows it.
  if (fLFrame->Pane().CurFolder() != F && !fLFrame->Pane().Holder()) fLFrame->Pane().SetCurFolder(F);
}

void TMsgListViewer::OpenDiskFolder(const std::u16string &Path, const std::u16string &DisplayName, TUser *U) {
  // GetHolder receives the creator as a bare pointer, so it is kept in a member and not in a local
  // that would end with this call.
  fDiskCreator = std::make_unique<TDiskListFolderCreator>(Path, U, DisplayName);
  TMsgListHolder *H = nullptr;
  WithMLHolders([&](TMLHolders &L) {
    H = L.GetHolder(TDiskMsgListHolder::kClassID, fDiskCreator.get(), false, true);
  });
  if (H) OpenHolder(H, nullptr, 0);
}

void TMsgListViewer::OpenFile(const std::u16string &Path, const std::u16string &DisplayName, TUser *U) {
  // Differs from OpenDiskFolder only in the creator; the holder class is the same.
  fDiskCreator = std::make_unique<TDiskEMLFolderCreator>(Path, U, DisplayName);
  TMsgListHolder *H = nullptr;
  WithMLHolders([&](TMLHolders &L) {
    H = L.GetHolder(TDiskMsgListHolder::kClassID, fDiskCreator.get(), false, true);
  });
  if (H) OpenHolder(H, nullptr, 0);
}

void TMsgListViewer::ShowInFront() {
  show();
  // Posted so that raising and activating run from the event loop, after the show and the caller's
  // remaining work. Qt takes ownership of the event and deletes it.
  QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(kShowInFrontEvent)));
}

void TMsgListViewer::BringToFront() {
  raise();
  activateWindow();
  // With the list hidden the view is the only useful place for the keyboard; otherwise the list
  // gets it.
  if (fSplitMode == vsmHidden)
    fVFrame->setFocus();
  else
    fLFrame->XMLV().setFocus();
}

bool TMsgListViewer::event(QEvent *E) {
  if (E->type() == static_cast<QEvent::Type>(kShowInFrontEvent)) {
    BringToFront();
    return true;
  }
  // The pane's commands hear of the activation, and the event still goes on to the base class.
  if (E->type() == QEvent::WindowActivate) fLFrame->Pane().Commands().FormActivated();
  return TBasicForm::event(E);
}

void TMsgListViewer::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  // Only the first show applies the remembered mode; hiding and showing the window again keeps the
  // one chosen meanwhile.
  if (!Activated) {
    Activated = true;
    // The layout has its size once shown: the remembered split mode applies now.
    if (layout()) layout()->activate();
    SetSplitMode(Settings().SplitMode);
  }
}

void TMsgListViewer::closeEvent(QCloseEvent *E) {
  // A window can be asked to close more than once, for example by a queued close after the user's
  // own. The settings are stored only the first time, while the widgets still have their sizes.
  if (!fClosed) {
    fClosed = true;
    StoreSettings();
  }
  TBasicForm::closeEvent(E);
}

void TMsgListViewer::XButtonDown(TXButtonEvent &E) {
  // The mouse's back and forward buttons walk the viewed messages.
  const unsigned Button = static_cast<unsigned>(E.WParam >> 16) & 0xFFFF;
  // The button number is in the high word: a WParam of 0x00010000 gives 1 and steps back,
  // 0x00020000 gives 2 and steps forward. For other values Result is left alone.
  if (Button == 1 || Button == 2) {
    MoveNextViewed(Button == 1);
    E.Result = 1;
  }
}

// Returns true if the key was used up, which keeps it from the view. Application command keys are
// tried first; a key without a virtual key code goes on to the view.
bool TMsgListViewer::PreviewKey(QKeyEvent *E) {
  TMsgListPane &P = fLFrame->Pane();
  const TShiftState Shift = ShiftOfQtModifiers(E->modifiers());
  try {
    if (const int Cmd = AppCommandOfQtKey(E->key())) return HandleAppCommand(P, Cmd, Shift);
    std::uint16_t Key = VirtualKeyOfQtKey(E->key());
    if (!Key) return false;
    TNavFocus Focus;
    if (QWidget *W = QApplication::focusWidget()) {
      auto *TE = qobject_cast<QTextEdit *>(W);
      auto *PE = qobject_cast<QPlainTextEdit *>(W);
      // Typing fields are marked so that the navigation can leave their keys alone. A read-only
      // text view does not count as one, unless its object name begins with two underscores.
      Focus.EditControl = qobject_cast<QLineEdit *>(W) || qobject_cast<QComboBox *>(W) || (TE && !TE->isReadOnly()) ||
                          (PE && !PE->isReadOnly()) || W->objectName().startsWith(QStringLiteral("__"));
      if (QWidget *Parent = W->parentWidget()) Focus.ParentName = Parent->objectName().toStdU16String();
    }
    FormKeyDown(P, Key, Shift, Focus);
    // FormKeyDown sets Key to 0 to say that it handled the key.
    return Key == 0;
  } catch (const std::exception &e) {
    // An exception must not pass through Qt's event delivery, so it is logged and the key goes on
    // to the view.
    WriteExLog(u"MsgListViewer", u"KeyPreview", &e);
  }
  return false;
}

// As a filter on the application it also sees events of other windows; the ancestor test limits it
// to this window's view. A key its widget ignores is offered to the parents in turn, and the focus
// test keeps it from being previewed again for them. isWidgetType must come before the cast.
bool TMsgListViewer::eventFilter(QObject *Watched, QEvent *E) {
  // Keys of the list itself reach the pane through the list frame; those of
  // the view (the widget with the focus, once) are previewed here.
  if (E->type() == QEvent::KeyPress && Watched->isWidgetType() && Watched == QApplication::focusWidget() &&
      pnPreview->isAncestorOf(static_cast<QWidget *>(Watched)))
    if (PreviewKey(static_cast<QKeyEvent *>(E))) return true;
  return TBasicForm::eventFilter(Watched, E);
}

// ---- the pane's events

void TMsgListViewer::UpdateCaption(TMailMessage *M) {
  TMsgListHolder *H = fLFrame->Pane().Holder();
  // Without a holder or message the text stays empty and the default caption is used, as it is
  // when the holder returns nothing.
  std::u16string C = H && M ? H->GetMsgViewCaption(M) : std::u16string();
  if (C.empty()) C = GetNamedUIString(u"DefMsgListViewCaption");
  setWindowTitle(Q(C));
}

void TMsgListViewer::MessageShown(TMailMessage *M) {
  UpdateCaption(M);
  // Only the current pane moves the memo, so a message change in a viewer in the background does
  // not take it over.
  if (&fLFrame->Pane() == TMsgListCommands::CurrentPane()) MemoFollowsFocus(M);
  TUser *U = M && M->Folder ? M->Folder->User : nullptr;
  if (FPropCol) {
    for (const char16_t *N : {u"AccountFetchMailCurrent", u"AccountSendMailCurrent", u"AccountEdit"})
      FPropCol->EnableProperty(Id(N), U != nullptr);
    // Visibility changes only with the account. LastUserKnown is needed because LastUser starts as
    // null, which would otherwise look like no change if the first message had no account.
    if (!LastUserKnown || U != LastUser) {
      const bool Imap = U && !U->IsRoot() && MsgListViewerHooks().IsImapAccount(U);
      FPropCol->ShowProperty(Id(u"ImapConnect"), Imap);
      FPropCol->ShowProperty(Id(u"ImapDisconnect"), Imap);
      // IMAP accounts get connect and disconnect, other accounts the two dispatch commands. For
      // the root account, or none, both flags are false and all four commands are hidden.
      const bool Other = U && !U->IsRoot() && !Imap;
      FPropCol->ShowProperty(Id(u"AccountDispatchSrvAll"), Other);
      FPropCol->ShowProperty(Id(u"AccountDispatchSrvNewOnly"), Other);
    }
  }
  // Kept only for comparison with the next message's account; it is not dereferenced.
  LastUser = U;
  LastUserKnown = true;
  if (!M) {
    sbsUser->setText(QStringLiteral("none"));
    sbsFolder->setText(QStringLiteral("none"));
    return;
  }
  // Reached only with a message, so a cleared view leaves no entry in the history.
  fHistory.Add({M->Folder, M->BaseIdx});
  sbsUser->setText(!U ? QStringLiteral("none")
                      : U->IsRoot() ? Q(GetNamedUIString(u"CommonFoldersAccount")) : Q(U->Name()));
  sbsFolder->setText(M->Folder ? Q(M->Folder->FullDisplayName()) : QStringLiteral("none"));
}

void TMsgListViewer::CountsChanged(int Total, int Shown, int Selected) {
  // The counts element shows the total and the selection; the number shown goes to the filter
  // element, whose text is kept current even while it is hidden.
  sbsMsgCounts->setText(Q(ViewerCountsText(Total, Selected)));
  sbsFilter->setText(Q(ViewerFilterText(Shown)));
  sbsFilter->setVisible(ViewerFilterVisible(Total, Shown));
}

void TMsgListViewer::MoveNextViewed(bool MovePrevious) {
  // Step chooses the entry and this callback focuses it, handing back the result of FocusMessage.
  fHistory.Step(MovePrevious, [this](const TViewedMessage &M) {
    return fLFrame->Pane().FocusMessage(M.Folder, M.Index, 0, std::string(), 0);
  });
}

void TMsgListViewer::MoveNextUnread(int Mode) {
  static constexpr std::int32_t Modes[] = {12, 3, 2, 13};
  // Guards the table index. Mode 1, for instance, becomes FocusOn code 3.
  if (Mode < 0 || Mode > 3) return;
  // A result of zero or below means nothing was focused, which the user hears as a beep.
  if (fLFrame->Pane().Messages().FocusOn(Modes[Mode], true, false) <= 0) QApplication::beep();
}

// ---- commands

void TMsgListViewer::RunCommand(const std::u16string &Name, std::intptr_t Param) {
  if (!FPropCol) return;
  // An unknown name is ignored. A trigger is fired with Param and another property takes it as its
  // value; the window's own commands are then carried out in PropertyValueChanged.
  if (TProperty *P = FPropCol->FindProperty(Id(Name))) {
    if (P->PropertyType() == ptTrigger)
      P->Trigger(Param);
    else
      P->SetAsInteger(Param);
  }
}

void TMsgListViewer::SelectFolder() {
  TMsgListPane &P = fLFrame->Pane();
  TMailFolder *Cur = P.CurFolder();
  TUser *U = Cur ? Cur->User : P.CurUser();
  bool ToClipboard = false;
  TMailFolder *F =
      MsgListWindowHooks().SelectFolder(P, GetNamedUIString(u"mChangeFolder"), fsoForceSelect, U, Cur, ToClipboard);
  // Nothing changes when the choice is cancelled or the same folder is picked again.
  if (!F || F == Cur) return;
  P.SetCurFolder(F);
  UpdateCaption(P.LastMessage());
}

// Carries out the window's commands, matched by ident. Errors end here in a message box and do not
// travel back into the code that reported the change.
void TMsgListViewer::PropertyValueChanged(TProperty &Prop) {
  const std::uint32_t I = Prop.Id();
  TMsgListPane &P = fLFrame->Pane();
  auto Is = [I](std::u16string_view N) { return I == Id(N); };
  // The current folder's account goes before the pane's own; it is null if there is neither.
  TUser *U = P.CurFolder() ? P.CurFolder()->User : P.CurUser();
  try {
    if (Is(u"Exit") || Is(u"CloseWindow")) {
      // Queued, since this runs inside a notification from the collection that the destructor
      // releases.
      QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    } else if (Is(u"ShowMsgList")) {
      if (CanChangeProp == 0) SetSplitMode(static_cast<std::int32_t>(Prop.GetAsInteger()));
    } else if (Is(u"ActionMenuNavigator")) {
      fMenuNavigator->Open();
    } else if (Is(u"SelectFolder")) {
      SelectFolder();
    } else if (Is(u"FolderDistributeColumns") || Is(u"FolderManage") || Is(u"FolderBrowse") ||
               Is(u"FolderVirusCheck") || Is(u"FolderEmpty")) {
      // The hook takes a name and only the ident is at hand, so the loop finds the name again.
      for (const char16_t *N : {u"FolderDistributeColumns", u"FolderManage", u"FolderBrowse", u"FolderVirusCheck",
                                u"FolderEmpty"})
        if (Is(N)) MsgListViewerHooks().FolderAction(P, N, this);
    } else if (Is(u"FolderAction")) {
      // Here the action is not the property itself but its value, which holds the ident of one of
      // the four names.
      const std::uint32_t V = static_cast<std::uint32_t>(Prop.GetAsInteger());
      for (const char16_t *N : {u"FolderCompact", u"FolderRefilter", u"FolderKillDupes", u"FolderPurgeCompact"})
        if (V == Id(N)) MsgListViewerHooks().FolderAction(P, N, this);
    } else if (Is(u"FolderMarkRead")) {
      // The hook's action name differs from the command's here and in the next branch.
      MsgListViewerHooks().FolderAction(P, u"FolderMarkAllRead", this);
    } else if (Is(u"FolderEditAction")) {
      MsgListViewerHooks().FolderAction(P, u"FolderEdit", this);
    } else if (Is(u"AccountMsgSort")) {
      MsgListViewerHooks().SortingOffice(U);
    } else {
      // An ident that matches none of these names passes through the loop without effect.
      for (const char16_t *N : {u"AccountDispatchSrvNewOnly", u"AccountDispatchSrvAll", u"AccountSendMailCurrent",
                                u"AccountFetchMailCurrent", u"AccountEdit", u"ImapConnect", u"ImapDisconnect"})
        if (Is(N)) MsgListViewerHooks().AccountCommand(U, N);
    }
  } catch (const Exception &E) {
    MsgBox(E.Message(), MB_OK | MB_ICONERROR, 0);
  } catch (const std::exception &E) {
    MsgBox(std::u16string(E.what(), E.what() + std::char_traits<char>::length(E.what())), MB_OK | MB_ICONERROR, 0);
  }
}

// ---- opening viewers

namespace {

// Created without a parent, the viewer is a window of its own; closing it frees it.
TMsgListViewer *NewViewer() {
  auto *V = new TMsgListViewer(nullptr);
  return V;
}

struct TViewerRequest {
  TMailFolder *Folder;
  std::int32_t Pos;
};

// Guards Requests(), which other threads fill and the main thread empties.
std::mutex gRequestsLock;
std::deque<TViewerRequest> &Requests() {
  static std::deque<TViewerRequest> R;
  return R;
}

}  // namespace

TMsgListViewer *OpenMsgListViewerForHolder(TMsgListHolder *H, TMailFolder *F, std::int32_t Pos) {
  TMsgListViewer *V = NewViewer();
  // The content is loaded before the window appears; showing it then applies the split mode.
  V->OpenHolder(H, F, Pos);
  V->ShowInFront();
  return V;
}

TMsgListViewer *OpenMsgListViewerForMessage(TMailFolder *F, std::int32_t Pos) {
  if (!IsMainThread()) {
    // Windows live on the main thread: the main window opens it from its queue.
    {
      std::lock_guard<std::mutex> L(gRequestsLock);
      Requests().push_back({F, Pos});
    }
    // Posted after the lock is released, so the main thread does not have to wait for it.
    MainWindowServices().PostToMainWindow(WM_OPEN_MSGLIST_VIEWER, 0, 0);
    // Null here means that the request is queued, not that it failed.
    return nullptr;
  }
  TMsgListViewer *V = NewViewer();
  V->OpenMessage(F, Pos);
  V->ShowInFront();
  return V;
}

void HandleMsgListViewerRequests() {
  std::deque<TViewerRequest> R;
  {
    std::lock_guard<std::mutex> L(gRequestsLock);
    // Taking the whole queue keeps the lock short and leaves it free while windows are built. If
    // two requests wait when the first message arrives, it opens both and the second message finds
    // the queue empty.
    R.swap(Requests());
  }
  for (const TViewerRequest &Q : R) OpenMsgListViewerForMessage(Q.Folder, Q.Pos);
}

TMsgListViewer *OpenMsgListViewerForFile(const std::u16string &Path, const std::u16string &DisplayName, TUser *U) {
  const TViewerPathKind K = ClassifyViewerPath(Path);
  // Tested before a window is made, so a path that cannot be used leaves no empty viewer behind.
  if (K == vpkNone) return nullptr;
  TMsgListViewer *V = NewViewer();
  if (K == vpkDiskFolder)
    V->OpenDiskFolder(Path, DisplayName, U);
  else
    V->OpenFile(Path, DisplayName, U);
  V->ShowInFront();
  return V;
}

void InstallMsgListViewerHooks() {
  MsgListWindowHooks().OpenListViewerForMessage = [](TMailMessage *M) {
    // A message without a folder cannot be located, so it is ignored.
    if (M && M->Folder) OpenMsgListViewerForMessage(M->Folder, M->BaseIdx);
  };
  // An attached message opened from the viewer: its temporary folder in a list window.
  AttachOpenerHooks().OpenMsgListViewerForMessage = [](TTmpMailFolder *F, std::int32_t Index) {
    return OpenMsgListViewerForMessage(F, Index) != nullptr;
  };
}

namespace {

// A static object, so the registration is in place before main runs and no other code has to call
// the installer by name.
TStartupRegistration gInstallMsgListViewer(InstallMsgListViewerHooks, slmAppCreated, 431,
                                           u"InstallMsgListViewerHooks");

}  // namespace
