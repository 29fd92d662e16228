#pragma once
// The address book window's search of a directory book (TDirectorySearch):
// the text typed into the quick search starts, after a pause of two
// seconds, a search of the book's LDAP server for the entries whose common
// name contains the text; the book is emptied and filled with the entries
// found, and the status line follows the search. The client stays connected
// between searches of one book; a new search abandons the one before.

#include <cstdint>
#include <functional>
#include <string>

#include "addrbook/addr_window_data.h"
#include "addrbook/net/ldap_client.h"

// A book of LDAP kind with a server name.
bool IsDirectorySearchBook(const TAddressBook *Book);

class TDirectorySearch {
public:
  // The pause between the last key and the search.
  static constexpr std::uint32_t kSearchDelayMs = 2000;

  explicit TDirectorySearch(TAddrWindowData &Data);
  TDirectorySearch(const TDirectorySearch &) = delete;
  TDirectorySearch &operator=(const TDirectorySearch &) = delete;

  // The window's one-shot timer: started (or restarted) for Ms, and stopped;
  // the window calls TimerFired when it goes off.
  std::function<void(std::uint32_t Ms)> StartTimer;
  std::function<void()> StopTimer;
  // The warning sound of a failed connection.
  std::function<void()> Beep;
  // A search of the shown book ended: the grid sorts its rows again.
  std::function<void()> OnSearchDone;
  // For a search shown elsewhere than in the window (the address selector):
  // the book shown (none: the window's CurBook), the shown rows to drop
  // before the book is emptied for a new search, and each entry found as a
  // contact of the book (none: the window's grid is told).
  std::function<TAddressBook *()> ShownBook;
  std::function<void()> BeforeClear;
  std::function<void(TAddressItem &Item)> OnItemFound;

  // The quick search's text changed: for a directory book, the timer starts.
  void SearchTextChanged(const std::u16string &Text);
  void TimerFired();
  // Starts (or restarts) the search in the window's current book.
  void StartLdapSearch();
  // The window focused a node of Book (none: no book): another server or
  // port, or no book, ends the connection; another book is forgotten.
  void BookFocused(TAddressBook *Book);

  TLDAPClient &Client() { return LDAP1; }
  const std::u16string &SearchText() const { return fText; }
  int Found() const { return nFound; }
  TAddressBook *CurLdapBook() const { return fCurLdapBook; }

private:
  TAddressBook *Shown() const { return ShownBook ? ShownBook() : fData.CurBook; }
  void ContinueLdapSearch();
  void Status(const std::u16string &Text);

  TAddrWindowData &fData;
  TLDAPClient LDAP1;
  TAddressBook *fCurLdapBook = nullptr;
  int LastLdapSearch = -1;
  int nFound = 0;
  std::u16string fText;
};
