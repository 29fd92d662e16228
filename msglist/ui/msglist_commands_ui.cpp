#include "msglist/ui/msglist_commands_ui.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QUrl>

#include "msglist/control/ui/xtree_view.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "msglist/ui/message_list_frame.h"
#include "uidef/ui/gui_controller.h"

namespace {

bool ModifierDown(Qt::KeyboardModifier M) { return (QGuiApplication::queryKeyboardModifiers() & M) != 0; }

void FillMsgListWindowHooks() {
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
}

}  // namespace

void AttachMsgListCommands(TMessageListFrame &Frame, TGuiController *Gui) {
  // The first frame brings the window hooks (frames live on the main thread).
  static const bool HooksFilled = (FillMsgListWindowHooks(), true);
  (void)HooksFilled;
  TMsgListCommands &C = Frame.Pane().Commands();
  C.InitializePropertyCollection();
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
  if (Host->isAncestorOf(&Frame)) return;  // the controller bound the list's popup itself
  TXTreeView *List = &Frame.XMLV();
  List->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(List, &QWidget::customContextMenuRequested, List, [Gui, Host, List](const QPoint &At) {
    if (QMenu *M = Gui->Popup(*Host, "XMLV")) M->popup(List->mapToGlobal(At));
  });
}
