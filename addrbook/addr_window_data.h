#pragma once
// What the address book window shares with services and threads
// (TAddrWindowData): the list of open books, the default book, the in-memory
// "Deleted items" book, the "Search results" list, the window's lock CS, the
// books that other threads reported as changed, and the routing of a book's
// log lines to the status line. It exists without a display; the window
// (addrbook/ui) shows it through IAddrWindowView. Reached program-wide
// through AddrWindow().

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addrbook/address_book.h"
#include "foundation/locks.h"
#include "platform/message_loop.h"

// Window message of a log line posted from another thread (a TSentStringW).
constexpr std::uint32_t kAddrMsgStatusLine = WM_USER + 3014;
// Window messages of a contact that an add or a delete puts into the grid or takes out of it.
constexpr std::uint32_t kAddrMsgGridAdd = WM_USER + 2977, kAddrMsgGridDrop = WM_USER + 2978;
// Window messages of a synchronisation run: copies of the contacts it deleted
// because the server no longer has them (for Deleted items), and the end of
// its changes to a book.
constexpr std::uint32_t kAddrMsgCloudDeleted = WM_USER + 2980, kAddrMsgBookModified = WM_USER + 2981;

// What the shared data asks of the window that shows it.
class TUser;
class TFavouritesMenu;

class IAddrWindowView {
public:
  virtual ~IAddrWindowView() = default;
  // Rebuilds the tree; ToFocus is a book or group to focus, nullptr keeps the current one.
  virtual void FillTree(TAExpandItem *ToFocus) = 0;
  // The text in the first element of the status bar.
  virtual void SetStateW(const std::u16string &Text) = 0;
  // The book is about to be emptied: the grid and the tree drop what shows it.
  virtual void BookClearing(TAddressBook &Book) = 0;
  // The book is about to be closed and freed: nothing shown may point to it after this.
  virtual void BookClosing(TAddressBook &) {}
  // Contacts left the search results list.
  virtual void FoundBookChanged() = 0;
  // A contact joins the grid's rows, or leaves them (Item is only compared then).
  virtual void GridItemAdded(TAddressItem &) {}
  virtual void GridItemRemoved(const TAddressItem *) {}
  // Another thread changed the book's contacts and is done with them.
  virtual void BookModified(TAddressBook &) {}
  // A search of several books began (the search results were emptied and
  // take its hits), and a hit joined the search results.
  virtual void SearchStarted() {}
  virtual void FoundItemAdded(TAddressItem &) {}
  // The favourites menu, built anew first when a book or the list of books
  // changed; nullptr when the window keeps none.
  virtual TFavouritesMenu *FavouritesMenu() { return nullptr; }
  // Opens a message to the favourite at a menu index; false when none opened.
  virtual bool WriteToFav(int) { return false; }
  // The day's birthday check (Startup: at the program's start); true when
  // the day is done, false when it should be offered again later.
  virtual bool CheckBirthdays(bool) { return false; }
};

class TAddrWindowData {
public:
  TAddrWindowData();
  ~TAddrWindowData();
  TAddrWindowData(const TAddrWindowData &) = delete;
  TAddrWindowData &operator=(const TAddrWindowData &) = delete;

  void SetView(IAddrWindowView *View) { fView = View; }
  IAddrWindowView *View() const { return fView; }

  // The open books in profile order (the window owns them).
  const std::vector<TAddressBook *> &AddrBooks() const { return fBookList; }
  // Takes the book over and hooks its item-deleted event.
  TAddressBook *AddAddressBook(std::unique_ptr<TAddressBook> Book);
  // Closes and frees an open book; the default book moves on and accounts forget it.
  void DeleteAddressBook(TAddressBook *Book);
  // Empties the book and its file; the window drops what showed it.
  void ClearBook(TAddressBook *Book);
  bool IsOpen(const TAddressBook *Book) const;

  // The "Deleted items" book: never stored, gone when the program ends.
  TAddressBook &DeletedBook() { return *fDeletedBook; }
  // The "Search results" list: contacts of any book, not owned.
  std::vector<TAddressItem *> FoundBook;
  // Where new senders and new contacts go.
  TAddressBook *DefaultBook = nullptr;
  // The book and group of the window's focused node (no book for the search results).
  TAddressBook *CurBook = nullptr;
  TAddressGroup *CurGroup = nullptr;
  // Books that synchronisations reported as changed since the window last
  // showed their changes: the window hears of them together, half a second
  // after the first (kBookModifiedDelay), so runs that end close together
  // refresh it once.
  std::vector<TAddressBook *> UpdatedBooks;
  static constexpr std::uint32_t kBookModifiedDelay = 500;
  static constexpr WPARAM kBookModifiedTimer = 12;
  // The list of books changed since the favourites menu was built.
  bool AddrBooksModified = false;

  // A book's log line for the status line, from any thread: on the main
  // thread shown when the book is CurBook, from another thread posted to
  // the main thread and shown there.
  void AddLog(TAddressBook *Book, const std::u16string &Text);
  // The target that takes posted log lines (0 before the first AddLog on the main thread).
  HWND Handle() const { return fHandle; }
  // Makes the target; main thread.
  void AllocateHandle();
  // Tells the grid of a contact added (kAddrMsgGridAdd) or going
  // (kAddrMsgGridDrop): at once on the main thread, else through a posted message.
  void PostGridChange(std::uint32_t Msg, TAddressItem &Item);
  // From a synchronisation thread: the copies go to Deleted items, and the
  // window hears that the book changed (kAddrMsgCloudDeleted, kAddrMsgBookModified).
  void PostCloudDeleted(std::vector<std::unique_ptr<TAddressItem>> Copies);
  void PostBookModified(TAddressBook &Book);

  // The window's lock of this shared state: taken before a book's own lock.
  TPellamCriticalSection CS;

  // Told when a contact of an open book is deleted (after it left the search results).
  std::function<void(TAddressItem &)> OnItemDeleted;
  // The property dialogs of a book and of a group (true on OK), and hiding
  // the certificate-authority books; the window gives them.
  std::function<bool(TAddressBook &)> EditBookProperties;
  std::function<bool(TAddressGroup &)> EditGroup;
  std::function<void()> HideCertificateDatabases;
  // Starts a synchronisation run of the book (the window gives it); false when none started.
  std::function<bool(TAddressBook &)> SyncBookNow;
  // The address selector over three address texts (Kind -1 and -2: one
  // list; 1 opens on CC, 2 on BCC), true on OK; the selector gives it with
  // the window, none before.
  std::function<bool(TUser *U, int Kind, std::u16string &To, std::u16string &CC, std::u16string &BCC, int BookMask)>
      PickAddresses;

private:
  void BookItemDeleted(TAddressBook &Book, TAddressItem &Item);
  LRESULT HandleMessage(TWindowMessage &M);

  std::vector<std::unique_ptr<TAddressBook>> fBooks;
  std::vector<TAddressBook *> fBookList;
  std::unique_ptr<TAddressBook> fDeletedBook;
  IAddrWindowView *fView = nullptr;
  HWND fHandle = 0;
};

// The program-wide address book data; nullptr before it is made.
TAddrWindowData *AddrWindow();
// Makes it (once) and frees it at the end.
TAddrWindowData &CreateAddrWindow();
void FreeAddrWindow();

// The open book that is the account's default book, else the window's
// default book when it is open; none without either.
TAddressBook *AccountDefaultBook(TAddrWindowData &Data, TUser *AUser);
// The name of the account's own default book when that book stands in the
// list of books after the first; empty otherwise (the account then takes
// the window's default).
std::u16string AccountDefaultBookName(TAddrWindowData &Data, TUser *AUser);

// The RFC forms of the members with an address of the first book's group of the handle.
void GetListMembers(TAddrWindowData &Data, const std::u16string &Handle, std::vector<std::u16string> &L);

// A certificate-authority book (root or intermediate).
inline bool IsCABook(const TAddressBook &Book) { return Book.fCA == 1 || Book.fCA == 2; }
// The order of books in the tree: by type, then by name ignoring case.
int CompareBooks(TAddressBook *A, TAddressBook *B);
// The order of groups of one book: a parent before its children, siblings
// by name then handle ignoring case. Never raises: a group whose parent is
// missing counts as top level, and a cycle of parents stops where it repeats.
int CompareGroups(TAddressGroup *A, TAddressGroup *B);
