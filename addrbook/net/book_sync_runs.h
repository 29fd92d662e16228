#pragma once
// The synchronisation runs of CardDAV books, each on a thread of its own and
// one at a time per book: the run's texts go to the book's log (and, but for
// the logged-only lines, to the window's status line), the contacts it
// deleted to Deleted items, a 401's login prompt to the main thread, and
// the window hears when the book's contacts changed.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TAddressBook;
class TAddrWindowData;

class TBookSyncRuns {
public:
  static TBookSyncRuns &Instance();
  ~TBookSyncRuns();

  // Starts a run of the book; false when it is no synchronised book (a CardDAV
  // server book without its server) or a run of it is under way.
  bool SyncBookNow(TAddrWindowData &Data, TAddressBook &Book);
  bool Running(const TAddressBook &Book);
  // Waits for every run to end (tests). At the end of the program a run
  // waiting for a login answer is told Cancel: the main thread answers no more.
  void WaitAll();
  void StopAll();

private:
  struct TRun {
    std::thread Thread;
    bool Done = false;
  };
  // Answers a run's login prompt on the main thread; Cancel once the program ends.
  bool AskLogin(std::u16string &User, std::u16string &Password);

  std::mutex fLock;
  std::atomic<bool> fStopping{false};
  std::map<const TAddressBook *, std::unique_ptr<TRun>> fRuns;
};
