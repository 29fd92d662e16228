#pragma once
// The search behind the address search window (TAddrSearchRun): one row per
// address book; a run searches the selected rows at once, each directory book
// with a directory client of its own, the local books together in one
// TAB_SearchThread and each store of another program in a
// TOutsideSearchThread. Local and outside hits land in the address book
// window's "Search results", directory hits in their books. Every part of a
// run reports by events on the main thread, and nothing waits there for a
// thread: the run is over when CheckFinish finds no client and no thread left.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addrbook/addr_search_thread.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/net/ldap_client.h"

// One row of the window's list of books.
struct TSearchItem {
  TAddressBook *Book = nullptr;  // not owned
  std::unique_ptr<TLDAPClient> LDAP;
  std::unique_ptr<TOutsideSearchThread> Outside;
  int Count = 0;
  std::u16string Status;
  bool Selected = false;
};

class TAddrSearchRun {
public:
  // Rows beyond this position cannot be selected.
  static constexpr int kMaxSelectable = 256;

  explicit TAddrSearchRun(TAddrWindowData &Data);
  ~TAddrSearchRun();
  TAddrSearchRun(const TAddrSearchRun &) = delete;
  TAddrSearchRun &operator=(const TAddrSearchRun &) = delete;

  // One row per book, none selected but the first of the window's current book.
  void SetServers(const std::vector<TAddressBook *> &Books);
  std::vector<TSearchItem> &Rows() { return fRows; }
  void SetSelected(int Row, bool On);
  void SelectAll(bool On);
  bool AnySelected() const;

  // Starts searching the selected rows; false (and nothing started) with none selected.
  bool Start(const TAddrSearchInput &Input);
  // Ends the local search, tells the outside searches to stop and
  // disconnects every client; the rows keep their clients until NewSearch.
  void Stop();
  // Back to idle: clients freed, counts and statuses emptied.
  void NewSearch();
  // A client or a thread of the run still works.
  bool Running() const;
  // The book is about to be closed and freed: a run that searches it stops
  // (the local thread may be reading it), and its rows forget it.
  void BookClosing(TAddressBook &Book);

  // The store of another program behind a book of such a kind; none (the
  // default) searches the book's own contacts like a local book.
  std::function<std::unique_ptr<IOutsideSearchSource>(TAddressBook &)> OutsideSource;
  // A row's status or count changed.
  std::function<void(int Row)> OnRowChanged;
  // The run is over (CheckFinish found nothing left running).
  std::function<void()> OnFinished;
  // The warning sound of a failed connection or login.
  std::function<void()> Beep;

private:
  LRESULT HandleMessage(TWindowMessage &M);
  void StartDirectory(int Row, TAddressBook &Book);
  void DirectoryBound(int Row);
  // Ends the row's client after the event it is reporting (never inside it).
  void EndClient(int Row, const std::u16string &Status, bool Failed);
  void SetStatus(int Row, const std::u16string &Status);
  void AddLocalHits();
  void CheckFinish();

  TAddrWindowData &fData;
  HWND fHandle = 0;
  std::vector<TSearchItem> fRows;
  TAddrSearchInput fInput;
  std::unique_ptr<TAB_SearchThread> ABT;
  std::vector<int> fLocalRows;
  std::vector<std::unique_ptr<TLDAPClient>> fEnded;  // freed once their event returned
  bool fStarted = false;
};
