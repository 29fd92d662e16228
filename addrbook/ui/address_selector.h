#pragma once
// The address selector "Pick e-mail addresses" (TAddressSelector): the books
// of the address book window in a drop-down list, the contacts of the chosen
// book or group in a contact grid, and the TO, CC and BCC lists the user
// fills from the grid or by typing. The entry routines below open it for the
// rest of the program: over address texts, for one contact, or for links.

#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "addrbook/address_picking.h"
#include "widgets/ui/basic_form.h"

class QCheckBox;
class QComboBox;
class QDropEvent;
class QLineEdit;
class QMenu;
class QListWidget;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QWidget;
class TAddressBook;
class TAddressBookGrid;
class TAddressBookGridView;
class TADBGrid;
class QStackedWidget;
class TDBAddrBook;
class TDirectorySearch;
class TAddressItem;
class TAddrWindowData;
class TUser;

class TAddressSelector : public TBasicForm {
  Q_OBJECT
public:
  explicit TAddressSelector(QWidget *Owner = nullptr);
  ~TAddressSelector() override;

  // Fills the book list with the books of L that Mask offers and the grid's
  // columns and order from Grid (nullptr: the grid keeps its own), then
  // chooses the first entry. AU's last choice becomes the one to find again.
  void SetData(TUser *AU, const std::vector<TAddressBook *> &L, int Mask, const TAddressBookGrid *Grid);
  // The window placement, the book pane's width and the grid's order kept
  // between calls; saving also gives the account its last choice.
  void LoadSelectorSettings();
  void SaveSelectorSettings();

  // The list of a page (0 TO, 1 CC, 2 BCC) and of the active tab.
  TRecipientList &List(int Page) { return fLists[Page < 0 || Page > 2 ? 0 : Page]; }
  int CurPage() const;
  void SetCurPage(int Page);
  // Kind below 0: only the TO list (captioned "Addresses" for -2).
  void SetSingleList(bool Generic);
  // The plain chooser of one contact that has a main address.
  void SetSingleContact();
  // Shows the list's entries again after a change.
  void ListChanged(int Page);

  // The book list's entries and the one shown.
  const std::vector<TPickEntry> &Entries() const { return fEntries; }
  void ChooseEntry(int Index);
  TAddressBookGrid &Grid();
  TAddressItem *ActiveItem();

  // The grid's pop-up menu: Add, for one contact of several addresses "Add
  // address" with each of them, the sort fields (the kept code checked),
  // Reverse order and Select All; built anew each time it opens.
  QMenu *GridPopup();
  // Sorts the grid by a field, keeping the reverse flag; Reverse flips the flag.
  void SortBy(int Code);
  void ToggleReverse();

  // The buttons' work: the grid's selection into a list, ">>", "<", "<<",
  // "<<<", "Add" of the typed text, and OK.
  void AddGridSelection(int Page);
  void AddAllClick();
  void RemoveSelected();
  void RemoveAll();
  void RemoveAllLists();
  void AddTyped();
  void OKClick();
  // A drop on the list of Page (or its tab) from Source: from a grid its
  // selection is added, from another list its selected entries move there.
  void DropOnPage(int Page, QObject *Source);
  // A drag over or a drop on Target (a list's viewport or the tab strip):
  // taken when it comes from the grid or a list; true when taken.
  bool HandleDrop(QObject *Target, QDropEvent &E);

  // Page "DBpage": a database book's grid, with the columns of gAddr; ">>" is off there.
  void ShowDBBook(TDBAddrBook *Book);
  bool DBPageShown() const;

  QComboBox *cbBook = nullptr;
  QStackedWidget *nBook = nullptr;
  TAddressBookGridView *gAddr = nullptr;
  TADBGrid *dbGrid = nullptr;
  QLineEdit *eSearch = nullptr;
  QPushButton *b_Add = nullptr, *b_AddAll = nullptr, *b_Del = nullptr, *b_DelAll = nullptr, *b_Del_All = nullptr;
  QTabWidget *xPages = nullptr;
  QListWidget *l_To = nullptr, *l_CC = nullptr, *l_BCC = nullptr;
  QLineEdit *eAdd = nullptr;
  QPushButton *bAddToList = nullptr;
  QCheckBox *cbAddAll = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr;
  bool OKEmpty = false;
  bool MustHaveEmail = false;

  // The search of a directory book's server: typed text that the grid does
  // not find starts it when tmLdapSearch (2000 ms) goes off. Closing the
  // dialog ends its connection. None without the address book data.
  TDirectorySearch *DirectorySearch() const { return fDirSearch.get(); }
  QTimer *tmLdapSearch = nullptr;
  void LdapTimerFired();
  // The quick search's pause ended: the newest step that finds a row is
  // kept, else the last text that found one comes back into the box.
  void QuickSearchTimer() { SearchTimer(); }
  // The search box's commands ("?" and its keys): Filter (Enter; a
  // directory book asks its server at once, an empty text lists the entry
  // again), Filter Column (Shift+Enter), Find Next and Find Previous
  // (Ctrl+Enter, Ctrl+Shift+Enter).
  QMenu *SearchMenu() const { return pmSearch; }
  void FilterClick(bool InColumn);
  bool FindClick(int Step);
  QPushButton *b_Menu = nullptr;

protected:
  void showEvent(QShowEvent *E) override;
  void done(int Result) override;
  bool eventFilter(QObject *O, QEvent *E) override;

private:
  QListWidget *ListBox(int Page) const;
  void UpdateSingleOK();
  void SearchTimer();
  // The quick search's steps waiting for the pause, newest last: each
  // typed text with the search box's cursor and selection.
  struct TSearchStep {
    std::u16string Text;
    int Start = 0, Length = 0;
  };
  std::vector<TSearchStep> fPendingSearch;
  TSearchStep fLastFound;

  TUser *U = nullptr;
  std::vector<TPickEntry> fEntries;
  TRecipientList fLists[3];
  QSplitter *fSplitter = nullptr;
  QWidget *fRight = nullptr, *fButtons = nullptr;
  QTimer *tmSearch = nullptr;
  QMenu *fGridPopup = nullptr;
  QMenu *pmSearch = nullptr;
  std::unique_ptr<TDirectorySearch> fDirSearch;
  bool fShownOnce = false;
};

// The selector over three address texts; Kind -1 and -2 show the TO list
// only (and give CC and BCC back empty), 1 opens on CC, 2 on BCC, others on
// TO. True on OK, the texts then rebuilt from the lists.
bool PickAddresses(TUser *U, int Kind, std::u16string &ToText, std::u16string &CcText, std::u16string &BccText,
                   QWidget *Owner, int BookMask);
// The same over lists of texts with the contacts or groups they came from
// (CC and BCC may be null, and are with a negative Kind); on OK each given
// list holds the entries of its page, with their objects.
using TPickedEntries = std::vector<TRecipientList::TEntry>;
bool PickAddressLists(TUser *U, int Kind, TPickedEntries *To, QWidget *Owner, TPickedEntries *Cc,
                      TPickedEntries *Bcc);
// One contact that has a main address; nullptr when none was chosen.
TAddressItem *PickSingleAddress(TUser *AU, QWidget *Owner, int BookMask);
// The TO list's contacts and groups as address-book links, CR LF between
// them; false when cancelled.
bool PickAddressURLs(QWidget *Owner, std::u16string &Text);
// Gives the address book data the selector as its PickAddresses (the
// address book window does so when it is made).
void InstallAddressSelector(TAddrWindowData &Data);
