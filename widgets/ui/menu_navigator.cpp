// The menu navigator button and the list of live navigators.

#include "widgets/ui/menu_navigator.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QToolButton>

#include <algorithm>
#include <mutex>

#include "config/config_db.h"
#include "config/pref_neighbours.h"
#include "config/ui/pref_program_services.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/startup_mgr.h"

namespace {

// A function-local static is built on first use, so it is ready whatever the order of static
// initialisation. The list below is touched under this lock.
TPellamCriticalSection &NavigatorsLock() {
  static TPellamCriticalSection L;
  return L;
}

std::vector<TMenuNavigator *> &Navigators() {
  static std::vector<TMenuNavigator *> N;
  return N;
}

// QMainWindow::menuBar() creates an empty bar when there is none, whereas another kind of form can
// yield nullptr.
QMenuBar *MenuBarOf(QWidget *Form) {
  if (!Form) return nullptr;
  if (auto *W = qobject_cast<QMainWindow *>(Form)) return W->menuBar();
  return Form->findChild<QMenuBar *>();
}

}  // namespace

TMenuNavigator::TMenuNavigator(QWidget *Owner) : QObject(Owner), fOwner(Owner) {
  std::lock_guard<TPellamCriticalSection> G(NavigatorsLock());
  Navigators().push_back(this);
}

TMenuNavigator::~TMenuNavigator() {
  {
    std::lock_guard<TPellamCriticalSection> G(NavigatorsLock());
    auto &N = Navigators();
    N.erase(std::remove(N.begin(), N.end(), this), N.end());
  }
  delete fButton.data();
  // The window stays with the form; its watcher variable goes with this navigator.
  if (SF) SF->ForgetWatcher();
}

// The wish is recorded even when the form has no menu bar; a later call can then make the button.
void TMenuNavigator::SetVisible(bool Value) {
  fVisible = Value;
  QMenuBar *Bar = MenuBarOf(fOwner);
  if (Value && Bar) {
    if (!fButton) {
      fButton = new QToolButton(Bar);
      fButton->setObjectName(QStringLiteral("MenuNavigatorButton"));
      fButton->setAutoRaise(true);
      fButton->setText(QStringLiteral("->"));
      fButton->setToolTip(QString::fromStdU16String(GetLngStringDef(2298, u"Menu Navigator")));
      connect(fButton, &QToolButton::clicked, this, [this] { Open(); });
      Bar->setCornerWidget(fButton, Qt::TopRightCorner);
    }
    fButton->show();
  } else if (fButton) {
    // The corner is cleared only while this button still holds it, so another widget placed there
    // stays. Deleting the button resets fButton, and the next showing builds a new one.
    if (Bar && Bar->cornerWidget(Qt::TopRightCorner) == fButton) Bar->setCornerWidget(nullptr, Qt::TopRightCorner);
    delete fButton.data();
  }
}

void TMenuNavigator::Open() { OpenMenuNavigatorWindow(fOwner, SF, Popups); }

// Popups is used only when the window is made; a call that finds a live window ignores it.
// Watcher's address goes to the window, so a Watcher that dies first must call ForgetWatcher, as
// the navigator's destructor does.
TSearchForm *OpenMenuNavigatorWindow(QWidget *Form, QPointer<TSearchForm> &Watcher,
                                     std::function<std::vector<std::pair<QWidget *, QMenu *>>(QWidget *)> Popups) {
  if (!Watcher) {
    // Owned by the form, so that it stays above it and goes with it.
    Watcher = new TSearchForm(Form);
    Watcher->SetParams(Form, u"->", &Watcher);
    Watcher->Popups = std::move(Popups);
  }
  Watcher->show();
  Watcher->raise();
  Watcher->activateWindow();
  return Watcher.data();
}

std::vector<TMenuNavigator *> MenuNavigatorList() {
  // The copy is made under the lock and walked without it, so SetVisible runs unlocked. It holds
  // bare pointers, valid only while the navigators live.
  std::lock_guard<TPellamCriticalSection> G(NavigatorsLock());
  return Navigators();
}

void SetAllMenuNavigatorsVisible(bool Value) {
  for (TMenuNavigator *N : MenuNavigatorList()) N->SetVisible(Value);
}

namespace {

class TProgramMenuNavigators : public TMenuNavigators {
public:
  void SetNavigatorsVisible(bool Visible) override { SetAllMenuNavigatorsVisible(Visible); }
};

}  // namespace

void InstallMenuNavigators() {
  // Static because the preferences keep a pointer to it after this function returns.
  static TProgramMenuNavigators Navigators;
  ProgramPrefNeighbours().MenuNavigators = &Navigators;
}

namespace {

TStartupRegistration gInstallMenuNavigators(InstallMenuNavigators, slmAppCreated, 433, u"InstallMenuNavigators");

}  // namespace
