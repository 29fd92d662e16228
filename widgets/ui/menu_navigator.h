#pragma once
// The menu navigator of a window: a button in the corner of the window's menu
// bar that opens the "Menu Navigator" window over the window's menus, shown
// while the "Menu Navigator" setting is on. (The title bar belongs to the
// window manager here, so the button cannot sit there.) Every live navigator
// is in one list, which the preferences switch through TMenuNavigators.

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "widgets/ui/search_form.h"

class QMenu;
class QMenuBar;
#include <QToolButton>
class QWidget;

class TMenuNavigator : public QObject {
  Q_OBJECT
public:
  // Owner: the form that shows the button; its menu bar carries it.
  explicit TMenuNavigator(QWidget *Owner);
  ~TMenuNavigator() override;

  bool Visible() const { return fVisible; }
  void SetVisible(bool Value);
  // Opens the navigator window (made on the first use) and shows it.
  void Open();
  // The popup menus of the owner's controls that the window searches too.
  std::function<std::vector<std::pair<QWidget *, QMenu *>>(QWidget *Form)> Popups;

  QToolButton *Button() const { return fButton; }
  TSearchForm *Window() const { return SF.data(); }

private:
  QPointer<QWidget> fOwner;
  bool fVisible = false;
  QPointer<QToolButton> fButton;
  QPointer<TSearchForm> SF;
};

// Visible on every live navigator.
void SetAllMenuNavigatorsVisible(bool Value);
// Every live navigator (main thread; the list is guarded for other threads).
std::vector<TMenuNavigator *> MenuNavigatorList();
// The "Menu Navigator" command of a window without a navigator: the window
// is made once per form, remembered in Watcher (cleared when it goes), with
// the separator "->".
TSearchForm *OpenMenuNavigatorWindow(QWidget *Form, QPointer<TSearchForm> &Watcher,
                                     std::function<std::vector<std::pair<QWidget *, QMenu *>>(QWidget *)> Popups = {});
// Puts the navigators behind the preferences' switch.
void InstallMenuNavigators();
