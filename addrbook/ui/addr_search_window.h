#pragma once
// The address search window (TABSearchWindow, "Search Address"): searches
// the ticked books of its list at once, directories over LDAP, local books
// and the stores of other programs, with the fields of its default page or
// the criteria of its advanced page. Local hits go to the address book
// window's "Search results", directory hits into their books. Modeless and
// single: the address book window's Search command makes it on first use.

#include <QPointer>
#include <array>
#include <memory>
#include <vector>

#include "addrbook/addr_search_criteria.h"
#include "widgets/ui/basic_form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TAddrSearchRun;
class TAddrWindowData;
class TAddressBook;
class TFilterGrid;

class TABSearchWindow : public TBasicForm {
  Q_OBJECT
public:
  explicit TABSearchWindow(TAddrWindowData &Data, QWidget *Owner = nullptr);
  ~TABSearchWindow() override;

  // One row per book, the window's current book ticked.
  void SetServers(const std::vector<TAddressBook *> &Books);
  TAddrSearchRun &Run() { return *fRun; }
  // The book is about to be closed: a search of it stops and its row empties.
  void BookClosing(TAddressBook &Book);

  // The inputs of both pages as they stand.
  TAddrSearchInput Input();

  // The buttons and pages, as the form names them.
  void bOKClick();
  void bStopClick();
  void bNewClick();

  QTabWidget *Book = nullptr;
  QWidget *DefaultPage = nullptr, *AdvancedPage = nullptr;
  QLineEdit *eName = nullptr, *eMail = nullptr, *eOrg = nullptr, *eAddress = nullptr, *ePhone = nullptr;
  QRadioButton *cbALL = nullptr, *cbANY = nullptr, *cb_All = nullptr, *cb_Any = nullptr;
  TFilterGrid *gFilter = nullptr;
  QTreeWidget *lBooks = nullptr;
  QLabel *lbSearch = nullptr;
  QPushButton *bAdvanced = nullptr, *bBasic = nullptr, *bAdd = nullptr, *bDelete = nullptr, *bClear = nullptr,
              *bOK = nullptr, *bStop = nullptr, *bClose = nullptr, *bSelectSrv = nullptr, *bDeselectSrv = nullptr,
              *bNew = nullptr;

protected:
  void closeEvent(QCloseEvent *E) override;
  bool eventFilter(QObject *Watched, QEvent *E) override;

private:
  void RowChanged(int Row);
  void Finished();
  void ShowHeader(bool Searching);
  void SetDefault(QPushButton *B);
  std::array<std::int32_t, 3> ColumnWidths() const;

  TAddrWindowData &fData;
  std::unique_ptr<TAddrSearchRun> fRun;
  bool fFilling = false;
};

// The open search window; nullptr when none.
TABSearchWindow *ABSearchWindow();
// Makes the window once over the address book data, gives it every open
// book and shows it (the address book window's Search command).
TABSearchWindow *ShowAddrSearchWindow(TAddrWindowData &Data, QWidget *Owner);
