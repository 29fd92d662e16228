#include "msglist/ui/msglist_commands_ui.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QUrl>

#include <map>
#include <memory>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "filters/ui/filter_creator.h"
#include "filters/ui/refilter_window.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/holders/msglist_holder.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_mouse.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "msglist/ui/folder_selector.h"
#include "msglist/ui/message_list_frame.h"
#include "msglist/ui/view_mode_dialog.h"
#include "uidef/ui/gui_controller.h"

namespace {

// Whether the last input the application saw was a key rather than a mouse
// button. The commands read Shift, Ctrl and Alt as variants of a click (Ctrl
// with the reply button replies without quotes); a command given by its
// shortcut (Ctrl+R) holds its own modifiers down and is not such a variant.
class TLastInputWatch : public QObject {
public:
  bool LastWasKey = false;

protected:
  bool eventFilter(QObject *O, QEvent *E) override {
    switch (E->type()) {
      case QEvent::KeyPress:
      case QEvent::ShortcutOverride: LastWasKey = true; break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease: LastWasKey = false; break;
      default: break;
    }
    return QObject::eventFilter(O, E);
  }
};

TLastInputWatch *InputWatch() {
  static TLastInputWatch *watch = [] {
    auto *w = new TLastInputWatch;
    if (QCoreApplication *app = QCoreApplication::instance()) {
      w->setParent(app);
      app->installEventFilter(w);
    }
    return w;
  }();
  return watch;
}

bool ModifierDown(Qt::KeyboardModifier M) {
  if (InputWatch()->LastWasKey) return false;
  return (QGuiApplication::queryKeyboardModifiers() & M) != 0;
}

// A frame whose commands were attached, with the window and the controller of its menus.
struct TAttachedFrame {
  QPointer<TMessageListFrame> Frame;
  QPointer<QMainWindow> Host;
  QPointer<TGuiController> Gui;
};

// The frames whose commands were attached, by their panes (main thread).
std::map<TMsgListPane *, TAttachedFrame> &AttachedFrames() {
  static std::map<TMsgListPane *, TAttachedFrame> Frames;
  return Frames;
}

// Opens the frame's popup of the control name at (X, Y) of the list's rows; false when there is none.
bool OpenFramePopup(TMsgListPane &P, const char *Control, int X, int Y) {
  auto It = AttachedFrames().find(&P);
  if (It == AttachedFrames().end() || !It->second.Frame || !It->second.Host || !It->second.Gui) return false;
  QMenu *M = It->second.Gui->Popup(*It->second.Host, Control);
  if (M) M->popup(It->second.Frame->XMLV().viewport()->mapToGlobal(QPoint(X, Y)));
  return M != nullptr;
}

// The window that holds the pane's frame, for the dialogs it opens.
QWidget *OwnerOf(TMsgListPane &P) {
  auto It = AttachedFrames().find(&P);
  return It != AttachedFrames().end() && It->second.Frame ? It->second.Frame->window() : nullptr;
}

}  // namespace

void SetupPaneColumns(TMsgListPane &P) {
  TXTMessages &L = P.Messages();
  TViewMode *VM = L.ViewMode();
  TConfigDB *DB = GetConfigDB();
  if (!VM && DB) VM = DB->GetDefViewMode(L.ViewTag());
  if (!VM) return;
  // A stored mode is edited whole and stored again; the list's own columns alone otherwise.
  const bool Stored = VM->StoredID != DCS_NO_ID && VM->StoredID != 0;
  if (!EditViewModeEx(OwnerOf(P), VM, !Stored, 1)) return;
  L.ApplyViewMode(VM, true);
  if (TMsgListHolder *H = L.Holder()) H->UpdateViewMode(L.ViewTag(), *VM);
}

void SavePaneViewModeAsNew(TMsgListPane &P) {
  TConfigDB *DB = GetConfigDB();
  if (!DB) return;
  TXTMessages &L = P.Messages();
  auto VM = std::make_unique<TViewMode>();
  L.GetViewModeData(*VM);
  VM->SetName(GetLngString(2194) + FormatW(u"%d", {DB->ViewModeCount()}));
  if (TViewMode *R = EditViewModeEx(OwnerOf(P), VM.get(), false, 1); R && R != VM.get()) L.SetViewMode(R);
}

void OpenPaneRefilter(TMsgListPane &P, const std::vector<TMailMessage *> &Messages, bool TestMode,
                      std::intptr_t Profile) {
  // Testing filters must not move anything; this window only re-filters for real.
  if (TestMode) return;
  QPointer<TMsgHunter> H = new TMsgHunter(OwnerOf(P));
  H->setAttribute(Qt::WA_DeleteOnClose);
  H->SetData(P.CurFolder(), Messages);
  // The menu's profile is the configuration's by place; the window lists them by name.
  TConfigDB *DB = GetConfigDB();
  if (DB && Profile >= 0 && static_cast<std::size_t>(Profile) < DB->MHunterProfiles().size())
    if (TMsgHunterProfile *Chosen = DB->MHunterProfiles()[static_cast<std::size_t>(Profile)]; Chosen)
      if (const int I = H->ProfileBox()->findText(QString::fromStdU16String(Chosen->Name())); I >= 0) {
        H->ProfileBox()->setCurrentIndex(I);
        H->ChooseProfile(I);
      }
  H->exec();
}

void OpenPaneFilterCreator(TMailMessage *M, const std::u16string &Sender, const std::u16string &Recipients) {
  if (!M) return;
  TFilterCreator D(QApplication::activeWindow());
  D.ChooseFolder = [&D](TUser *U) { return SelectFolder(U, &D, nullptr, std::u16string()); };
  D.SetData(M, Sender, Recipients);
  D.exec();
}

namespace {

void FillMsgListWindowHooks() {
  InputWatch();
  TMsgListWindowHooks &H = MsgListWindowHooks();
  H.ShiftDown = [] { return ModifierDown(Qt::ShiftModifier); };
  H.CtrlDown = [] { return ModifierDown(Qt::ControlModifier); };
  H.AltDown = [] { return ModifierDown(Qt::AltModifier); };
  H.CopyToClipboard = [](const std::u16string &Text) {
    if (QClipboard *C = QGuiApplication::clipboard()) C->setText(QString::fromStdU16String(Text));
  };
  // Only web and mail links go to the desktop's handler.
  H.ShellOpen = [](const std::u16string &Url) {
    const QUrl U(QString::fromStdU16String(Url));
    const QString Scheme = U.scheme().toLower();
    if (Scheme == QLatin1String("https") || Scheme == QLatin1String("http") || Scheme == QLatin1String("mailto"))
      QDesktopServices::openUrl(U);
  };
  // The window that holds the frame closes from its own event loop, after
  // the command that asked for it has returned.
  H.CloseOwnerWindow = [](TMsgListPane &P) {
    auto It = AttachedFrames().find(&P);
    if (It == AttachedFrames().end() || !It->second.Frame) return;
    QWidget *W = It->second.Frame->window();
    if (!W || W == It->second.Frame.data()) return;
    QMetaObject::invokeMethod(W, &QWidget::close, Qt::QueuedConnection);
  };
  H.Refilter = OpenPaneRefilter;
  H.CreateFilter = OpenPaneFilterCreator;
  H.SetupColumns = SetupPaneColumns;
  H.SaveNewViewMode = SavePaneViewModeAsNew;
  // A click on the status column opens the flag popup, one on the attachment column the attachments popup.
  TMsgListMouseHooks &M = MsgListMouseHooks();
  M.FlagPopup = [](TMsgListPane &P, int X, int Y) { OpenFramePopup(P, "pnFlagMenu", X, Y); };
  M.AttachmentsPopup = [](TMsgListPane &P, int X, int Y) { OpenFramePopup(P, "pnAttachMenu", X, Y); };
  M.HeaderPopup = [](TMsgListPane &P, int X, int Y) { return OpenFramePopup(P, "pnMLVHdrPopup", X, Y); };
}

}  // namespace

void AttachMsgListCommands(TMessageListFrame &Frame, TGuiController *Gui) {
  // Every frame brings the window hooks again (frames live on the main thread).
  FillMsgListWindowHooks();
  TMsgListCommands &C = Frame.Pane().Commands();
  C.InitializePropertyCollection();
  // Frames that are gone leave the map as another frame comes.
  for (auto It = AttachedFrames().begin(); It != AttachedFrames().end();)
    It = It->second.Frame ? std::next(It) : AttachedFrames().erase(It);
  TAttachedFrame &Entry = AttachedFrames()[&Frame.Pane()];
  Entry = {&Frame, nullptr, nullptr};
  if (!Gui) Gui = GuiController();
  if (!Gui || !C.PropCol()) return;
  Frame.XMLV().setObjectName(QStringLiteral("XMLV"));
  // The window of the frame's menus: the main window's nested list window,
  // else a window of the frame's own that is never shown (its popup menus
  // are windows of their own).
  QMainWindow *Host = qobject_cast<QMainWindow *>(Frame.parentWidget());
  if (!Host) {
    Host = new QMainWindow(&Frame);
    Host->setObjectName(QStringLiteral("MsgCtlHost"));
    Host->hide();
  }
  Gui->ApplyLayoutCollection(*Host, {C.PropCol()}, MsgCtlId(u"MsgCtl"), "Message List");
  Entry.Host = Host;
  Entry.Gui = Gui;
  if (Host->isAncestorOf(&Frame)) return;  // the controller bound the list's popup itself
  TXTreeView *List = &Frame.XMLV();
  List->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(List, &QWidget::customContextMenuRequested, List, [Gui, Host, List](const QPoint &At) {
    if (QMenu *M = Gui->Popup(*Host, "XMLV")) M->popup(List->mapToGlobal(At));
  });
}
