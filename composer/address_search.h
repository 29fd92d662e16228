#pragma once
// Address completion in the editor's address fields without the grid: the
// split of a field at the caret, the suggestion candidates from the input
// history, the automatic search step that refines finished candidates or
// starts afresh, the background scan of the address books (posting batches
// 1324 and its end 1325 to a window handle) and the texts a chosen entry or
// a stored field becomes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "foundation/data_container.h"
#include "platform/message_loop.h"

class TUser;

inline constexpr std::uint32_t kMsgAddrSearchBatch = 1324, kMsgAddrSearchDone = 1325;

// The field split at the caret: before the current item, the typed part of
// it up to the caret, and from the separator that ends the item on.
struct TAddressSplit {
  std::u16string Before, Typed, After;
};
TAddressSplit GetSplitText(const std::u16string &Text, int Caret, int SelEnd);
// Enter opens the picker: the trimmed text is empty or wholly selected.
bool CheckReturn(const std::u16string &Text, int SelStart, int SelEnd);
// The text stored for an address field: LF removed, CR as ", "; Changed
// when a CR was replaced.
std::u16string StoredAddressText(const std::u16string &Text, bool &Changed);
// The field after a suggestion was chosen: the current item replaced.
std::u16string ReplaceCurrentItem(const TAddressSplit &Split, const std::u16string &Entry);

// Candidates from the history (entries without their marks) that contain
// Typed (compared in upper case): an entry of one address is taken whole,
// one of several gives each of its matching addresses; no duplicates
// (compared without regard to case), in the history's order.
std::vector<std::u16string> HistoryCandidates(const std::vector<std::u16string> &History, const std::u16string &Typed);

// The address books as the search sees them (the address window's scan).
class IAddressBookScanner {
public:
  virtual ~IAddressBookScanner() = default;
  // Reports every entry whose name or address contains Text; Report answers
  // false to stop the scan.
  virtual void ScanAddressPart(const std::u16string &Text, bool DefaultBookOnly,
                               const std::function<bool(const std::u16string &Entry)> &Report) = 0;
  // Completes Typed inline, the next candidate each call (Step < 0: the
  // previous one): Start gets the typed part as the candidate spells it,
  // Ending the rest. Main thread; false when there is none.
  virtual bool CompleteAddress(const std::u16string &Typed, int Step, std::u16string &Start, std::u16string &Ending) {
    (void)Typed, (void)Step, (void)Start, (void)Ending;
    return false;
  }
};

// The address books' scan that new editors take: none until the address
// book registers its own (nullptr goes back to none).
IAddressBookScanner *EditorAddressScanner();
void SetEditorAddressScanner(std::shared_ptr<IAddressBookScanner> Scanner);
// What new editors' "add to address book" gives the addresses to (the
// account's, when the editor has one); empty until the address book sets it.
using TEditorAddressAdder = std::function<void(TUser *Account, const std::vector<std::u16string> &Addresses)>;
TEditorAddressAdder &EditorAddressAdder();

// The settings of address fields (workplace settings).
struct TAddressSearchSettings {
  bool AutocompleteEnabled = true;
  int AutoCompleteSource = 2;
  bool AddressSuggestions = true;
  // 0 history, 1 default book, 2 all books, 3 history + default, 4 history + all.
  int AddressSuggestionSource = 4;
};

// What travels with the search messages: the search it belongs to.
class TWAGSearchData : public TObject {
public:
  TWAGSearchData(std::uint64_t ASerial, std::u16string AText) : Serial(ASerial), Text(std::move(AText)) {}
  std::uint64_t Serial;
  std::u16string Text;
};
// The entries of a batch (message 1324's object).
class TWAGSearchBatch : public TObject {
public:
  std::shared_ptr<TWAGSearchData> Data;
  std::vector<std::u16string> Entries;
};
// The end of a search (message 1325's object).
class TWAGSearchEnd : public TObject {
public:
  std::shared_ptr<TWAGSearchData> Data;
  bool Stopped = false;
};

// The background scan: posts its first 50 entries at once, then what it found
// at least every 500 ms (by the clock given) and at the end, then the end
// message. The stop flag ends the scan at its next report.
class TWAGSearchThread {
public:
  TWAGSearchThread(HWND Target, std::shared_ptr<TWAGSearchData> Data, IAddressBookScanner &Books, bool DefaultOnly,
                   std::function<std::uint64_t()> TickMs);
  ~TWAGSearchThread();
  void Stop() { fStop = true; }
  // Waits for the thread (tests and shutdown).
  void Join();

private:
  void Run(IAddressBookScanner &Books, bool DefaultOnly);
  HWND fTarget;
  std::shared_ptr<TWAGSearchData> fData;
  std::function<std::uint64_t()> fTick;
  std::atomic<bool> fStop{false};
  std::thread fThread;
};

// One address field's search state (the address handler's part that needs
// no window): the automatic step on every change and the results of the
// background scan.
class TAddressSuggester {
public:
  struct TStep {
    bool ShowList = false;                 // show Suggestions (an empty list closes one)
    std::vector<std::u16string> Suggestions;
    bool StartBackground = false;          // scan the books for Typed
    bool DefaultBookOnly = false;
    std::u16string Typed;
  };
  // An automatic search after the user typed: the split field and the history.
  TStep AutomaticStep(const TAddressSplit &Split, const std::vector<std::u16string> &History,
                      const TAddressSearchSettings &S);
  // Starts the background scan of the last step that asked for one; posts to Target.
  void StartBackground(const TStep &Step, HWND Target, IAddressBookScanner &Books,
                       std::function<std::uint64_t()> TickMs);
  // Stops and forgets the running scan.
  void EndSearch();
  // Message 1324: the entries added to the candidates (none for a batch of
  // a search that is not the current one).
  std::vector<std::u16string> NotifySearch(const TWAGSearchBatch &Batch);
  // Message 1325: only the current search's end marks it finished and forgets it.
  void NotifySearchFinish(const TWAGSearchEnd &End);

  const std::vector<std::u16string> &Candidates() const { return LastSearchList; }
  bool Finished() const { return LastSearchFinished; }
  int BackgroundSearches() const { return fStarted; }
  TWAGSearchThread *Running() const { return fThread.get(); }

private:
  std::u16string LastSearchText;
  std::vector<std::u16string> LastSearchList;
  std::unordered_set<std::u16string> fSeen;  // LastSearchList's entries, upper-cased
  bool LastSearchFinished = false, fHaveList = false;
  std::unique_ptr<TWAGSearchThread> fThread;
  std::shared_ptr<TWAGSearchData> fCurrent;
  std::uint64_t fSerial = 0;
  int fStarted = 0;
};

// The From and Reply-To history: the account's address first, then every
// other account's in list order, never the common account's. Each item is
// an account's "Name <address>" text (empty ones are skipped).
struct TAccountAddress {
  const void *Account;
  std::u16string Address;
  bool Common = false;
};
std::vector<std::u16string> AccountAddressHistory(const void *Current, const std::vector<TAccountAddress> &All);
