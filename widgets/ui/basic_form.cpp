/*
 * Keeps two main-thread lists, the live forms and the released ones waiting to be freed, and runs
 * the forms' shared life cycle on them. A form joins the live list in its constructor, gets its
 * texts and font in AfterConstruction, its icons at the first show, and leaves both lists in its
 * destructor. The first window shown also records the screen size; a later change of that size
 * walks the live forms to save and reload their placement. Extra mouse buttons become
 * TXButtonEvents that climb from owner to owner until one sets Result.
 */
#include "widgets/ui/basic_form.h"

#include "foundation/hook_tables.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <vector>

#include "config/config_db.h"
#include "foundation/ui/form_localisation.h"
#include "model/security_objects.h"

namespace {

// Main thread only, like the forms themselves.
std::vector<TBasicForm *> &LiveForms() {
  static std::vector<TBasicForm *> forms;
  return forms;
}
std::vector<TBasicForm *> &ReleaseQueue() {
  static std::vector<TBasicForm *> queue;
  return queue;
}
bool gFlushing = false;
int gLastWidth = -1, gLastHeight = -1;
bool gWatchingScreen = false;

// Does nothing when Form is not in the list, so the destructor can call it for both lists without
// asking.
void Erase(std::vector<TBasicForm *> &List, TBasicForm *Form) {
  List.erase(std::remove(List.begin(), List.end(), Form), List.end());
}

// Flushes the release queue for every event of the window it watches.
class TReleaseQueueHook : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject *, QEvent *) override {
    FreeReleasedForms();
    // False lets the event go on to the window; the hook only uses it as an occasion to flush.
    return false;
  }
};

}  // namespace

// The default store answers null without a configuration database, and BasicFormDisplayChange then
// skips that half of its work. Storing does nothing for a container that is not a
// TStoredConfigItem.
TScreenProfileStore &ScreenProfileStore() {
  static TScreenProfileStore store = hook_tables::RegisteredTableOver<TScreenProfileStore>(
      "ScreenProfileStore", &ScreenProfileStore, TScreenProfileStore{
      [](int Width, int Height) -> TDataContainer * {
        TConfigDB *db = GetConfigDB();
        return db ? db->GetScreenProfile(Width, Height, true) : nullptr;
      },
      [](TDataContainer &Profile) {
        if (auto *item = dynamic_cast<TStoredConfigItem *>(&Profile)) item->SaveChanges();
      }});
  return store;
}
PL_REGISTER_HOOK_TABLE(ScreenProfileStore)

TBasicForm::TBasicForm(QWidget *Owner) : QDialog(Owner) {
  LiveForms().push_back(this);
}

// A form may be deleted directly while it waits in the queue; taking it out here keeps
// FreeReleasedForms from deleting it a second time.
TBasicForm::~TBasicForm() {
  Erase(LiveForms(), this);
  Erase(ReleaseQueue(), this);
}

// Kept out of the constructor because LngApplied is virtual: called from there, it would not reach
// a derived class's override. FCreated is set first, so a nested call returns at once.
void TBasicForm::AfterConstruction() {
  if (FCreated) return;
  FCreated = true;
  LocalizeForm(this);
  setFont(QApplication::font());
  setAttribute(Qt::WA_SetFont, false);  // the form follows its parent's font again
  LngApplied();
}

bool TBasicForm::GetIconHandle(QIcon &Big, QIcon &Small) {
  Big = Small = QIcon();
  return false;
}

bool TBasicForm::AllowWheelHelper(QWheelEvent *) {
  auto *combo = qobject_cast<QComboBox *>(focusWidget());
  return !(combo && combo->view() && combo->view()->isVisible());
}

void TBasicForm::showEvent(QShowEvent *E) {
  // Catches forms made with plain new instead of CreateForm, before they become visible.
  AfterConstruction();
  if (!FWindowCreated) WindowCreated();
  QDialog::showEvent(E);
}

void TBasicForm::WindowCreated() {
  FWindowCreated = true;
  QIcon big, small;
  if (GetIconHandle(big, small)) {
    FBigIcon = big;
    FSmallIcon = small;
    QIcon both;
    // Merges the pixmaps of both icons into one window icon with several sizes; a null icon has no
    // sizes and adds nothing.
    for (const QIcon *icon : {&FBigIcon, &FSmallIcon})
      for (const QSize &size : icon->availableSizes()) both.addPixmap(icon->pixmap(size));
    if (!both.isNull()) setWindowIcon(both);
  }
  // Otherwise the window shows the application's icon, which the desktop takes.
  if (gLastWidth < 0) {
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
      gLastWidth = screen->geometry().width();
      gLastHeight = screen->geometry().height();
      if (!gWatchingScreen) {
        gWatchingScreen = true;
        QObject::connect(screen, &QScreen::geometryChanged, qApp,
                         [](const QRect &R) { BasicFormDisplayChange(R.width(), R.height()); });
      }
    }
  }
}

// Outside a modal dialog or a running flush the form is deleted before this returns, so the caller
// must not touch it afterwards. Hiding comes first: a form that is itself the modal widget stops
// being so and does not hold up its own release.
void TBasicForm::Release() {
  if (std::find(ReleaseQueue().begin(), ReleaseQueue().end(), this) != ReleaseQueue().end()) return;
  hide();
  ReleaseQueue().push_back(this);
  FreeReleasedForms();
}

void TBasicForm::SaveToScreenProfile(TDataContainer &Profile) {
  // Without a native window the form was never shown, and its geometry is not worth keeping.
  if (!windowHandle()) return;
  const int b = GetScreenProfileBase();
  const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
  Profile.SetInt(b + 8, normal.left());
  Profile.SetInt(b + 9, normal.top());
  Profile.SetInt(b + 10, normal.width());
  Profile.SetInt(b + 11, normal.height());
  Profile.SetBool(b + 22, isMaximized());
  std::array<QWidget *, 5> controls{};
  GetProfileControls(controls);
  for (int i = 0; i < 5; ++i)
    if (controls[i]) {
      // With the base 500, control 0 takes ids 512 and 513, and control 4 takes 520 and 521, just
      // below 522 for the maximised state. An empty slot leaves its two ids as they were.
      Profile.SetInt(b + 12 + 2 * i, controls[i]->width());
      Profile.SetInt(b + 13 + 2 * i, controls[i]->height());
    }
}

void TBasicForm::PassToOwner(TXButtonEvent &Message) {
  if (Message.Result != 0) return;
  QWidget *owner = parentWidget();
  if (!owner) return;
  // Each level gets a new event with Result 0. sendEvent returns only after the owner and its own
  // owners have had their turn, so the answer can be copied back down the chain.
  TXButtonEvent up(Message.Message, Message.WParam, Message.LParam);
  QCoreApplication::sendEvent(owner, &up);
  Message.Result = up.Result;
}

bool TBasicForm::event(QEvent *E) {
  const int type = static_cast<int>(E->type());
  if (type == WMU_XBUTTONDOWN || type == WMU_XBUTTONUP || type == WMU_XBUTTONDBLCLK) {
    // The cast relies on the type number alone: whoever sends one of these three types must send a
    // TXButtonEvent.
    auto &m = static_cast<TXButtonEvent &>(*E);
    XButtonMessage(m);
    PassToOwner(m);
    return true;
  }
  if (E->type() == QEvent::MouseButtonPress || E->type() == QEvent::MouseButtonRelease ||
      E->type() == QEvent::MouseButtonDblClick) {
    auto *mouse = static_cast<QMouseEvent *>(E);
    const Qt::MouseButton button = mouse->button();
    if (button == Qt::BackButton || button == Qt::ForwardButton) {
      const int message = E->type() == QEvent::MouseButtonPress     ? WMU_XBUTTONDOWN
                          : E->type() == QEvent::MouseButtonRelease ? WMU_XBUTTONUP
                                                                    : WMU_XBUTTONDBLCLK;
      const QPoint p = mouse->position().toPoint();
      // Back gives 0x10000 and forward 0x20000. A point (3, 4) packs to 0x40003; the masks keep a
      // negative x from spilling into y's half.
      const std::uintptr_t w = static_cast<std::uintptr_t>(button == Qt::BackButton ? 1 : 2) << 16;
      const std::intptr_t l = (p.x() & 0xFFFF) | ((p.y() & 0xFFFF) << 16);
      TXButtonEvent m(message, w, l);
      if (message == WMU_XBUTTONDOWN) XButtonDown(m);
      else if (message == WMU_XBUTTONUP) XButtonUp(m);
      else XButtonDblClk(m);
      PassToOwner(m);
      // The button counts as handled even when Result stayed 0, so QDialog does not see it.
      E->setAccepted(true);
      return true;
    }
  }
  return QDialog::event(E);
}

void ForEachBasicForm(const std::function<void(TBasicForm *)> &Proc) {
  // A copy: Proc may close forms.
  const std::vector<TBasicForm *> forms = LiveForms();
  // Each pointer of the copy is looked up in the live list before use, since an earlier call may
  // have destroyed that form. Forms created meanwhile are not visited.
  for (TBasicForm *f : forms)
    if (std::find(LiveForms().begin(), LiveForms().end(), f) != LiveForms().end()) Proc(f);
}

void FreeReleasedForms() {
  if (gFlushing || QApplication::activeModalWidget()) return;
  gFlushing = true;
  // The queue is read afresh each round because a destructor can change it: an owned form that
  // dies with its owner leaves it, and a form released there joins its end, as gFlushing turns the
  // nested call away. The entry is removed before the delete for the same reason.
  while (!ReleaseQueue().empty()) {
    TBasicForm *form = ReleaseQueue().front();
    ReleaseQueue().erase(ReleaseQueue().begin());
    delete form;
  }
  gFlushing = false;
}

int ReleasedFormCount() { return static_cast<int>(ReleaseQueue().size()); }

// The window is the hook's parent and frees it.
void InstallReleaseQueueHook(QObject *Window) { Window->installEventFilter(new TReleaseQueueHook(Window)); }

void LastScreenSize(int &Width, int &Height) {
  Width = gLastWidth;
  Height = gLastHeight;
}

void BasicFormDisplayChange(int Width, int Height) {
  if (Width == gLastWidth && Height == gLastHeight) return;
  const int oldWidth = gLastWidth, oldHeight = gLastHeight;
  TScreenProfileStore &store = ScreenProfileStore();
  if (oldWidth > 0) {
    if (TDataContainer *old = store.Get(oldWidth, oldHeight)) {
      // The flag is cleared so that Modified() afterwards tells of the forms' writes alone. If
      // they changed nothing, the earlier flag is put back and nothing is stored.
      const bool wasModified = old->Modified();
      old->SetModified(false);
      ForEachBasicForm([&](TBasicForm *F) { F->SaveToScreenProfile(*old); });
      if (old->Modified())
        store.Store(*old);
      else
        old->SetModified(wasModified);
    }
  }
  // Set before loading, so a form that asks LastScreenSize while it restores itself gets the new
  // size; the old one comes as arguments.
  gLastWidth = Width;
  gLastHeight = Height;
  if (TDataContainer *now = store.Get(Width, Height))
    ForEachBasicForm([&](TBasicForm *F) { F->LoadFromScreenProfile(*now, oldWidth, oldHeight); });
}

// The handle is the form's own address under another type; it must go back through FormOf before
// use.
TForm *AsForm(TBasicForm *Form) { return reinterpret_cast<TForm *>(Form); }
TBasicForm *FormOf(TForm *Form) { return reinterpret_cast<TBasicForm *>(Form); }

namespace {
// The initialiser runs at program start and installs the service. An active window that is no
// TBasicForm, or none at all, gives null.
const bool gInstalled = [] {
  SecurityFormServices().ActiveForm = []() -> TForm * {
    return AsForm(qobject_cast<TBasicForm *>(QApplication::activeWindow()));
  };
  return true;
}();
}  // namespace
