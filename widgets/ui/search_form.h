#pragma once
// The "Menu Navigator" window: finds the commands of a form's menu bar and
// popup menus by words of their captions and hints, shows their paths (as
// text lines or as a tree), and opens the menus at the chosen item
// ("Navigate") or runs it ("Execute").

#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/menu_store.h"
#include "widgets/ui/basic_form.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

// The menu objects of a Qt form as the store walks them, kept alive while the store lives.
class TQtMenuTree;

// Opens Qt menus along recorded moves: Right between the entries of the
// menu bar (or into a submenu), Down into an entry's menu and down its items.
class TQtMenuOpener : public TMenuOpener {
public:
  explicit TQtMenuOpener(QWidget *Form) : fForm(Form) {}
  void ShowForm() override;
  void PopupAt(void *Control, IMenuSource *Popup, int X, int Y) override;
  void ActivateMenuBar() override;
  void SetKeyTimer(bool On) override;
  void PressMove(bool Right) override;
  // The key timer (200 ms): started with On, stopped without; the store's
  // ReplayMoves runs when it fires. Tests replace it.
  std::function<void(bool On)> KeyTimer;
  QMenu *OpenMenu() const { return fMenu; }

private:
  std::vector<QAction *> Walkable(const QList<QAction *> &Actions) const;
  QPointer<QWidget> fForm;
  QPointer<QMenuBar> fBar;
  QPointer<QMenu> fMenu;
  int fIndex = -1;
};

// The form's menus for the store: its menu bar, and each child control's
// popup menu as Popups names them (in creation order).
struct TQtMenuFormSource {
  QWidget *Form = nullptr;
  std::function<std::vector<std::pair<QWidget *, QMenu *>>(QWidget *Form)> Popups;
};

class TSearchForm : public TBasicForm {
  Q_OBJECT
public:
  explicit TSearchForm(QWidget *Owner = nullptr);
  ~TSearchForm() override;

  // Binds the window to the form whose menus it searches, the separator of
  // the paths and the variable that holds it (cleared when it goes); places
  // it at the form's top edge, 10 pixels from the screen's right edge.
  void SetParams(QWidget *Mform, const std::u16string &rsw, QPointer<TSearchForm> *Watcher);
  // The holder of the watcher variable goes before the window: nothing is cleared then.
  void ForgetWatcher() { fWatcher = nullptr; }

  // The buttons.
  void Find();
  void Navigate();
  void Execute();
  // The designated node: the caret's line and level, or the selected tree node.
  TAbstrMenuItem *GetSelectedItem();
  // The timer fired: a pending search runs, else the window closes.
  void TimerFired();

  // The popup menus of the form's controls (by default the GUI controller's).
  std::function<std::vector<std::pair<QWidget *, QMenu *>>(QWidget *Form)> Popups;
  // The window's timer: started with a delay, or stopped. Tests replace both.
  std::function<void(int Ms)> StartTimer;
  std::function<void()> StopTimer;

  QLineEdit &SearchBox() { return *eSearch; }
  QPlainTextEdit &ResultMemo() { return *mResult; }
  QTreeWidget &ResultTree() { return *trResult; }
  QCheckBox &TreeView() { return *cbTree; }
  QCheckBox &FastNavigate() { return *cbFastNavigate; }
  QCheckBox &FastSearch() { return *cbFastSearch; }
  QCheckBox &AutoHide() { return *cbAutoHide; }
  TMenuStore *Store() const { return mmm.get(); }
  TQtMenuOpener &Opener() { return *fOpener; }
  const std::vector<TAbstrMenuItem *> &Found() const { return fl; }

protected:
  bool event(QEvent *E) override;
  bool eventFilter(QObject *Watched, QEvent *E) override;

private:
  QLineEdit *eSearch = nullptr;
  QPushButton *btFind = nullptr, *btNavigate = nullptr, *btExecute = nullptr;
  QCheckBox *cbTree = nullptr, *cbFastNavigate = nullptr, *cbFastSearch = nullptr, *cbAutoHide = nullptr;
  QPlainTextEdit *mResult = nullptr;
  QTreeWidget *trResult = nullptr;
  QTimer *fTimer = nullptr;

  std::vector<TAbstrMenuItem *> fl;
  std::vector<QTreeWidgetItem *> trv;
  std::vector<TAbstrMenuItem *> trmmi;
  bool Search = false;
  QPointer<TSearchForm> *fWatcher = nullptr;
  QPointer<QWidget> F;
  std::unique_ptr<TQtMenuTree> fTree;
  std::unique_ptr<TMenuStore> mmm;
  std::unique_ptr<TQtMenuOpener> fOpener;
  std::u16string razdw = u"->";
};
