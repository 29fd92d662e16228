#pragma once
// The threads of the address search window. TAB_SearchThread tests the
// contacts of local books against the criteria; a TOutsideSearchThread runs
// one search of a store kept by another program or service (an
// IOutsideSearchSource). Both report only by messages posted to the
// window's target and never touch the window; the window stops them
// without waiting on its own thread for more than the current contact.
//
// Messages to the target:
//   kAddrSearchMsgFound, WParam 0: hits are waiting (TakeHits, or the
//     TOutsideHits payload of an outside search, LParam its row);
//   kAddrSearchMsgFound, WParam N > 0, LParam the TAddressBook: the book's running hit count;
//   kAddrSearchMsgStatus, LParam the row: an outside search's status text (a TSentStringW);
//   kAddrSearchMsgDone, WParam 1: the local search ended; WParam 2, LParam
//     the row: an outside search ended.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "addrbook/addr_search_criteria.h"
#include "platform/message_loop.h"
#include "platform/object.h"

class TAddressBook;
class TAddressItem;

constexpr std::uint32_t kAddrSearchMsgDone = WM_USER + 3033;
constexpr std::uint32_t kAddrSearchMsgStatus = WM_USER + 3034;
constexpr std::uint32_t kAddrSearchMsgFound = WM_USER + 3036;
constexpr WPARAM kAddrSearchLocalDone = 1, kAddrSearchOutsideDone = 2;

// One contact the local search found: its book and ID, looked up again on
// the main thread (the contact may be gone by then).
struct TAddrSearchHit {
  TAddressBook *Book = nullptr;
  std::uint32_t ID = 0;
};

class TAB_SearchThread {
public:
  // Starts searching the books (in their order) on a thread of its own.
  TAB_SearchThread(std::vector<TAddressBook *> Books, TAddrSearchCriteria Criteria, HWND Target);
  // Stops the search and waits for the thread (it ends after the current contact).
  ~TAB_SearchThread();
  TAB_SearchThread(const TAB_SearchThread &) = delete;
  TAB_SearchThread &operator=(const TAB_SearchThread &) = delete;

  void Terminate() { fStop = true; }
  // The hits found since the last call, in the order they were found.
  std::vector<TAddrSearchHit> TakeHits();

private:
  void Execute();
  void Hit(TAddressBook *Book, std::uint32_t ID);

  const std::vector<TAddressBook *> L;
  const TAddrSearchCriteria SL;
  const HWND H;
  std::atomic<bool> fStop{false};
  std::mutex CS;
  std::vector<TAddrSearchHit> fHits;
  std::thread fThread;
};

// ---- outside stores

// Contacts an outside search found, carried by kAddrSearchMsgFound.
class TOutsideHits : public TObject {
public:
  std::vector<std::unique_ptr<TAddressItem>> Items;
};

// What an outside search reports to; called from its thread.
class IOutsideSearchSink {
public:
  virtual ~IOutsideSearchSink() = default;
  // A contact that satisfies the criteria (the sink tests nothing).
  virtual void Found(std::unique_ptr<TAddressItem> Item) = 0;
  // A short status text for the window's row.
  virtual void Status(const std::u16string &Text) = 0;
  // The user stopped the search: the source returns as soon as it can.
  virtual bool Stopped() const = 0;
};

// A store kept by another program or service that can be searched.
class IOutsideSearchSource {
public:
  virtual ~IOutsideSearchSource() = default;
  // Reads the store and reports each contact that satisfies the criteria
  // (MatchesSearchCriteria); runs on the search's own thread.
  virtual void Search(const TAddrSearchCriteria &Criteria, IOutsideSearchSink &Sink) = 0;
};

// One outside search on a thread of its own. The thread owns everything it
// uses, so that a stopped search that does not return at once is left to
// end by itself: its posts then find no target.
class TOutsideSearchThread {
public:
  TOutsideSearchThread(std::unique_ptr<IOutsideSearchSource> Source, TAddrSearchCriteria Criteria, HWND Target,
                       int Row);
  // Stops the search; a thread still running is left to end on its own.
  ~TOutsideSearchThread();
  TOutsideSearchThread(const TOutsideSearchThread &) = delete;
  TOutsideSearchThread &operator=(const TOutsideSearchThread &) = delete;

  void Terminate();

private:
  struct TState;
  std::shared_ptr<TState> fState;
  std::thread fThread;
};
