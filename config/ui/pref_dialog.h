#pragma once
// The frame of the preferences dialog: a tree of pages beside a page control
// whose tabs are hidden, the removal of pages a restricted log-on may not
// see, the start page, lazy loading of pages, and the order in which OK
// validates, stores and applies. The pages' own controls come from their
// page handlers.

#include <QDialog>

#include <map>
#include <memory>
#include <set>

#include "config/pref_neighbours.h"

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TGlobalPrefDlg;
class TTreePageLink;

// When a page's controls are filled.
enum class TPrefLoadTime { Activation, FirstShow, EveryShow };

// The controls of one page: filled from the settings, and written back on OK
// only when they were filled (a page never shown keeps what is stored).
class TPrefPageHandler {
public:
  virtual ~TPrefPageHandler() = default;
  virtual void Load(TGlobalPrefDlg &Dialog) = 0;
  virtual void Store(TGlobalPrefDlg &Dialog) = 0;
};

class TGlobalPrefDlg : public QDialog {
  Q_OBJECT
public:
  TGlobalPrefDlg(QWidget *Owner, int StartFrom, std::set<int> Restrictions, TPrefNeighbours Neighbours = {});
  ~TGlobalPrefDlg() override;

  // Installs the handler of a page (by object name) before the dialog is shown.
  void SetPageHandler(const QString &Page, TPrefLoadTime When, std::unique_ptr<TPrefPageHandler> Handler);

  QTreeWidget *tvTree = nullptr;
  QTabWidget *Book = nullptr;
  QLineEdit *edVFolderTempl = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr, *bHelp = nullptr;

  int FStartFrom = 0;
  bool Activated = false;
  bool Closed = false;
  int HiPage = 0;
  std::u16string fInitVFolderTempl;
  // The viewer settings of the Profile Layout page were edited.
  bool ViewSetChange = false;

  // Whether the current log-on holds that restriction.
  bool Restricted(int Restriction) const { return fRestrictions.contains(Restriction); }
  // The page with that object name, nullptr when there is none.
  QWidget *Page(const QString &Name) const;
  // Ctrl+Tab (Back: Ctrl+Shift+Tab) as the keyboard does it.
  void SwitchPage(bool Back);
  // The form's help context (the active page's when it has one).
  int HelpContext() const { return fHelpContext; }

  void FormShow();
  void FormActivate();
  void BookChange();
  void bOKClick();

protected:
  void showEvent(QShowEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void done(int Result) override;

private:
  void tvTreeChange();
  void SelectPage(int Index);
  struct THandler {
    TPrefLoadTime When;
    std::unique_ptr<TPrefPageHandler> Handler;
    bool Loaded = false;
  };
  std::map<QString, THandler> fHandlers;
  std::set<int> fRestrictions;
  TPrefNeighbours fNeighbours;
  TPrefStores fRealStores;
  std::unique_ptr<TTreePageLink> fLink;
  bool fShown = false;
  bool fChangingPage = false;
  int fHelpContext = 0;
};

// Creates the dialog, shows it modally and answers its result (1 OK, 2 Cancel).
int ShowGlobalPreferences(int StartFrom, QWidget *Owner, std::set<int> Restrictions = {},
                          TPrefNeighbours Neighbours = {});
