#pragma once
// The address book window (TAddrWindow): the tree of books, groups and the
// two special nodes on the left, the contact grid of the focused node on the
// right, the status line below and the menus and toolbar of the "AddrBook"
// commands. Made once at start-up and hidden when closed; it shows the
// program's shared address book data (TAddrWindowData).

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addrbook/addr_tree_objects.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/contacts_store_import.h"
#include "addrbook/favourites.h"
#include "addrbook/grid_type_ahead.h"
#include "addrbook/outlook_contacts_import.h"
#include "addrbook/wab_import.h"
#include "addrbook/ui/mass_mailer.h"
#include "addrbook/ui/transfer_worker.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "widgets/ui/basic_form.h"

class QLineEdit;
class QMainWindow;
class QSplitter;
class QTimer;
class TDirectorySearch;
class TAddressBookGridView;
class TMxVistaStatusBar;
class TMxVistaStatusBarElement;
class TPropertyCollection;
class TProperty;
class TXTreeView;
class TBitmap32;
class TNewMsgToList;
class TQuickTemplateList;
class TQTemplate;
class TUser;

struct TAddrWindowPlacement;

class TAddrWindow : public TBasicForm, public IAddrWindowView {
  Q_OBJECT
public:
  explicit TAddrWindow(TAddrWindowData &Data, QWidget *Owner = nullptr);
  ~TAddrWindow() override;

  // The window's copy of the "AddrBook" commands with its menus and toolbar; raises on a second call.
  void CreatePropertyManager();
  TPropertyCollection *PropCol() const { return FPropCol.get(); }

  // IAddrWindowView.
  void FillTree(TAExpandItem *ToFocus) override;
  void SetStateW(const std::u16string &Text) override;
  void BookClearing(TAddressBook &Book) override;
  void BookClosing(TAddressBook &Book) override;
  void FoundBookChanged() override;
  void GridItemAdded(TAddressItem &Item) override;
  void GridItemRemoved(const TAddressItem *Item) override;
  void BookModified(TAddressBook &Book) override;
  void SearchStarted() override;
  void FoundItemAdded(TAddressItem &Item) override;
  // Starts the synchronisation of a synchronised book with its server; false when none started.
  bool SyncBookNow(TAddressBook &Book);

  // The tree's focus handler: the node's contacts, command states and status line.
  void xTreeFocusItem(TObject *AData);
  // Lists the focused node again and makes the active contact active again.
  void Refresh();
  // Every open book that has a file read again from it (the command line's
  // "/REFRESHAB": another program changed the files), the window showing
  // each anew.
  void ReloadBooks();
  // Opens the contact editor for a contact of an open book (its properties).
  void EditContact(TAddressItem *Item);
  // The File menu's book files and sets: Open Address Book (several files,
  // each opened once), Save Address Book As (the current book, not Deleted
  // items), Recover Entries (every contact of a book file into Deleted
  // items), Save Set of Books (the profile written to a new file that
  // becomes the default) and Load Set of Books (a set refused unless one of
  // its books exists).
  void OpenBooksClick();
  void SaveBookAsClick();
  void RecoverClick();
  void SaveProfileSetClick();
  void LoadProfileSetClick();
  // The contact clipboard. Copy takes, with the tree focused, the focused
  // group with its contacts or the whole book with its groups, else the
  // grid's selection (a beep for none); false when nothing was copied. Cut
  // copies and then deletes as Delete does. Paste imports marked text into
  // the focused book (its loose contacts join the focused group); with the
  // grid's cell editor open the editor takes the text.
  bool CopyClick();
  void CutClick();
  void PasteClick();
  // Properties of several selected contacts: the contact editor over what
  // they share, and on OK each filled field written to all of them.
  void MassEdit();
  // The Import menu: the files of kind Kind (1 LDIF, 2 comma-separated, 3
  // tab-delimited, 4 INI, 5 address list, 6 old book file, 7 Eudora, 8
  // vCard, 9 Pegasus, 10 book file, 11 certificate; the file dialog's filter
  // may choose another) read into the current book, then the count reported
  // and, with a group current, offered for the group.
  void DoImport(int Kind);
  // The Export menu: the current book's contacts (with SelectionOnly the
  // grid's selection; without a book what the grid shows) written as kind
  // Kind (1 LDIF, 2 comma-separated, 3 tab-delimited, 4 INI, 5 address list,
  // 6 vCard 2.1, 7 vCard 3.0, 8 the contacts' certificates).
  void DoExport(int Kind, bool SelectionOnly);
  static constexpr int kImportKindCount = 11;
  // The import commands of the contact stores of other programs: each read
  // on a worker into a book of its own. Those stores do not exist on this
  // system: the Outlook contacts folder answers with the box that it cannot
  // be reached, the other two end at once, and none of them makes a book.
  enum TOtherStore { osOutlook, osOutlookExpress, osWindowsContacts };
  void ImportOtherStore(TOtherStore Store);
  // The stores, from the platform's interfaces: the Outlook contacts folder
  // with the folders below it, the rows of the Windows Address Book, the
  // contacts of Windows Contacts; false when the store cannot be reached.
  // This system has none, so nothing fills them (tests give recorded stores).
  std::function<bool(TOutlookFolder &)> OutlookContactsFolder;
  std::function<bool(std::vector<TWabRow> &)> WabContents;
  std::function<bool(std::vector<TStoreContact> &)> ContactsStoreContents;
  // After a mail import from Outlook or Outlook Express: asks whether that
  // program's contacts are imported too, and on OK shows the window and
  // starts the import.
  void OfferImportAfterMailImport(TOtherStore Store);
  // "Print...": the print dialog over the grid's selection and rows, its
  // header naming the focused group, else the focused book.
  void PrintClick();
  // The Delete command: the grid's selected contacts the focused node's way,
  // or with FromTree the focused book or group itself, each after its
  // questions. Contacts deleted from Deleted items are asked about first:
  // no copy of them is kept anywhere.
  void DeleteClick(bool FromTree);
  // New Group: the group dialog for a new group of the focused book, under
  // the focused group when there is one; the group made, else nullptr.
  TAddressGroup *NewGroup();
  // A new top-level group of Book through the group dialog, its node added
  // to the tree but not selected (the group selector's New...); for nullptr
  // what New Group does.
  TAddressGroup *CreateABGroup(TAddressBook *Book);
  // The recipients of "New Message": with the tree focused the group itself,
  // or every row of a focused book; else the grid's selection.
  std::vector<TBookEntry *> MessageRecipients(bool FromTree);
  // A new message to the entries and groups of L (a beep for none), with
  // the template Template when not empty; false when no editor opened.
  bool WriteMessage(const std::vector<TBookEntry *> &L, const std::u16string &Template,
                    const std::vector<std::u16string> &Files = {});
  // Messages from the quick template Q when the window offers it: with
  // MassMailing the mass-mailing dialog preselecting Q and, on OK, one
  // message per recipient; else one new message to the selection.
  void NewQTClick(TQTemplate *Q, bool MassMailing);
  // One message per recipient of a mass mailing from Template for Account
  // (nullptr: none), each queued, parked as a draft or opened per Action.
  // The recipients: with the tree focused the focused group's or book's
  // contacts, else the grid's selection. Contacts that share an address are
  // skipped after the question; a message that cannot be stored stops the
  // run with a box naming its recipient.
  void RunMassMailing(const std::u16string &Template, TUser *Account, TMsgAutoMakerAction Action);
  // The day's birthday check: the contacts of the open books whose birthday
  // is today (by LocalNow), each offered a greeting after the questions
  // (at start-up first whether to write any). True when the day is done
  // (no birthday, or the user went through the offer); false when it should
  // be offered again (no account, or No at start-up).
  bool CheckBirthdays(bool Startup) override;
  // A greeting editor from Account to Contact with the birthday template.
  void ComposeBirthdayGreeting(TAddressItem &Contact, TUser &Account);
  // Local time now as a file time (tests pass their own clock).
  std::function<std::int64_t()> LocalNow;
  // "Import Google Contacts...": asks for the account and its password, and
  // reads the account's groups, contacts and photos from the contacts
  // service into the account's own book ("ImpGoogle[account].ABD" beside
  // the default book), made and opened on the first import.
  void ImportServiceContacts();
  // "Export to Google Contacts...": the current book's groups, contacts and
  // photos inserted into the account the user names.
  void ExportServiceContacts();
  // The runners of the imports and exports of other programs and services.
  // Read runs on a worker under the progress form captioned Caption and
  // never touches a book; true when it read what a book should take (a
  // cancelled Read that answers true keeps what it read). The import's book
  // is then the open book named BookName, else the file FileName beside the
  // default book, opened or made; it becomes the current book, and the
  // caller puts what was read into it. nullptr when Read answered false.
  // An export's Send runs the same way on what the caller took from the
  // book; whether it ran to its end.
  TAddressBook *RunImportIntoBook(const std::u16string &BookName, const std::u16string &FileName,
                                  const std::u16string &Caption,
                                  const std::function<bool(const TTransferWorker::TProgress &)> &Read);
  bool RunExportFromBook(const std::u16string &Caption,
                         const std::function<void(const TTransferWorker::TProgress &)> &Send);
  // Where the service is: the program's setting (tests pass their own).
  std::function<std::string()> ServiceURL;
  std::u16string fLastServiceAccount;  // the account the last import asked for, this run only
  // Opens the mass-mailing dialog modally (tests replace it).
  std::function<int(TMassMailer &)> ExecMassMailer = [](TMassMailer &D) { return D.exec(); };
  // Files dropped on the window, on the tree's node TreeNode (> 0), else on
  // the grid's row GridRow (-1 outside the rows) when OnGrid: vCard files
  // alone are imported into the node's book and group after the question;
  // other files (or No) go attached to a new message to the contacts under
  // the drop point. A file is never opened but for that import.
  void DropFiles(const std::vector<std::u16string> &Files, std::int32_t TreeNode, bool OnGrid, int GridRow);
  // The favourites menu by menu index, built anew first when a book or the
  // list of books changed; WriteToFav opens a message to the favourite.
  std::u16string GetFavText(int Idx);
  TBookEntry *GetFavObject(int Idx);
  bool WriteToFav(int Idx) override;
  TFavouritesMenu *FavouritesMenu() override;
  // Dropping the grid's selected contacts on the tree's node Target: refused
  // on the node they are shown from; copied with Copy, else moved.
  bool CanDropContacts(std::int32_t Target);
  void DropContacts(std::int32_t Target, bool Copy);
  // Dropping the group node Node on Target: only inside its own book, never
  // on itself, its parent or a node below it; on the book's node it becomes
  // a top-level group.
  bool IsValidGroupDrop(std::int32_t Node, std::int32_t Target);
  void DropGroup(std::int32_t Node, std::int32_t Target);
  // The window's place for the profile: false while it was never shown.
  bool GetPlacement(TAddrWindowPlacement &P);
  // Places the window on the screen that holds most of it (centred for no
  // rectangle), maximised or not, with its tree panel width and toolbar lock.
  void SetPlacement(const TAddrWindowPlacement &P);
  // Shows and raises the window; the hot key's toggle hides it when it is in front.
  void ShowWindow();
  void ToggleWindow();

  TXTreeView &Tree() { return *xTree; }
  // The search of a directory book's server, which the quick search starts.
  TDirectorySearch &DirectorySearch() { return *fDirSearch; }
  TAddressBookGridView &GridView() { return *gAddr; }
  TAddressBookGrid &Grid();
  QString StatusText() const;
  // The quick-search field's text, and the field itself (nullptr without toolbars).
  std::u16string QuickSearchText() const;
  QLineEdit *QuickSearchEdit() const;
  TAddrTreeObject *CurObject = nullptr;
  TAddressGroup *CurGroup = nullptr;
  bool FirstShown = false;

protected:
  void showEvent(QShowEvent *E) override;
  void changeEvent(QEvent *E) override;
  void closeEvent(QCloseEvent *E) override;
  void dragEnterEvent(QDragEnterEvent *E) override;
  void dragMoveEvent(QDragMoveEvent *E) override;
  void dropEvent(QDropEvent *E) override;
  bool event(QEvent *E) override;

private:
  class TClient;
  void PropertyValueChanged(TProperty &P);
  void UpdateCommandStates();
  void LoadTreeImages();
  void ReselectNode();
  // The node of the book itself (-1 when it has none).
  std::int32_t BookNode(const TAddressBook &Book);
  // Deletes Node with every node below it and frees their tree objects.
  void DropNode(std::int32_t Node);
  // The focus handler on the selected node, and the tree repainted.
  void RefocusSelected();
  // The contacts Copy takes, and the whole-book mark or the group that go with them.
  std::vector<TAddressItem *> ClipboardEntries(bool &WholeBook, TAddressGroup *&Group);
  // Writes the program's profile after a change the user made (only for the program's own data).
  void ProfileChanged();
  // The column setup for the grid; on OK the profile keeps the columns.
  void ColumnsClick();
  // "Message To" follows the grid's active contact (Force: built anew).
  void UpdateLastEntry(bool Force);
  // "Message To"'s entry Value: a message to the contact at that address.
  // "Address History With": the chosen address of the last entry goes into the address history.
  void AddressHistoryWithClick(std::intptr_t Value);
  void NewMsgToClick(std::intptr_t Value);
  TAddressBook *CurBook() const { return fData.CurBook; }
  // The account's template for new messages: its Inbox's, else the account's own.
  static std::u16string AccountNewTemplate(TUser &U);
  // A new editor for the account, filled from D (its account and folder set here) and shown.
  bool OpenNewMessage(TUser &U, TCreateMsgEditPurpose Purpose, TNewMessageData D);
  bool CertificateDatabaseShown() const;
  // Tree nodes for the groups an import made in Book.
  void UpdateTree(const std::vector<TAddressGroup *> &Groups, TAddressBook &Book);
  // The delimited text Text after the field mapping dialog, into Book.
  void ImportDelimitedFile(const std::string &Text, char Separator, TAddressBook &Book,
                           std::vector<TAddressItem *> &Imported);
  std::vector<TAddressItem *> ExportedContacts(bool SelectionOnly);

  TAddrWindowData &fData;
  QMainWindow *fDocks = nullptr;
  QSplitter *spContact = nullptr;
  // The tree width the profile gave before the window was shown.
  int fPendingSeparator = 0;
  void ApplyPendingSeparator();
  TXTreeView *xTree = nullptr;
  TAddressBookGridView *gAddr = nullptr;
  TMxVistaStatusBar *sBar = nullptr;
  TMxVistaStatusBarElement *fState = nullptr;
  std::shared_ptr<TPropertyCollection> FPropCol;
  std::shared_ptr<TClient> fClient;
  std::vector<std::shared_ptr<TBitmap32>> fImages;
  std::unique_ptr<TDirectorySearch> fDirSearch;
  QTimer *tmLdapSearch = nullptr;  // the pause after the last key of a directory search
  QTimer *tmSearch = nullptr;      // the pause after the last key typed into the grid
  TGridTypeAhead fTypeAhead;
  TFavouritesMenu fFavourites;
  std::shared_ptr<TNewMsgToList> fNewMsgTo;
  std::shared_ptr<TQuickTemplateList> fQuickTemplates;
  QPointer<QWidget> fPrevWindow;  // the window active before ShowWindow
  bool fImagesLoaded = false;
  std::int32_t fDraggedGroup = 0;  // the group node of the tree's running drag
};

// The program's address book window; nullptr before start-up made it.
TAddrWindow *AddrBookWindow();
// Makes the window over the program's address book data (once), and frees both.
TAddrWindow *CreateAddressBookWindow();
void FreeAddressBookWindow();
// Shows the window (the main window's command), and the hot key's toggle.
void ShowAddressBookWindow();
void ToggleAddressBookWindow();
