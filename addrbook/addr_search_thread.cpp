#include "addrbook/addr_search_thread.h"

#include <chrono>
#include <utility>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "foundation/posted_objects.h"

namespace {

// After this long in one book a hit also posts the book's running count, at
// most once in this time, so that a search with many hits never fills the
// message queue.
constexpr std::uint64_t kCountAfterMs = 100;

}  // namespace

TAB_SearchThread::TAB_SearchThread(std::vector<TAddressBook *> Books, TAddrSearchCriteria Criteria, HWND Target)
    : L(std::move(Books)), SL(std::move(Criteria)), H(Target) {
  fThread = std::thread([this] { Execute(); });
}

TAB_SearchThread::~TAB_SearchThread() {
  fStop = true;
  if (fThread.joinable()) fThread.join();
}

std::vector<TAddrSearchHit> TAB_SearchThread::TakeHits() {
  std::lock_guard<std::mutex> g(CS);
  return std::exchange(fHits, {});
}

void TAB_SearchThread::Hit(TAddressBook *Book, std::uint32_t ID) {
  bool first = false;
  {
    std::lock_guard<std::mutex> g(CS);
    first = fHits.empty();
    fHits.push_back({Book, ID});
  }
  // One notice per batch: the main thread takes every hit waiting when it
  // comes, so a search with many hits never fills the message queue.
  if (first) PostMessage(H, kAddrSearchMsgFound, 0, 0);
}

void TAB_SearchThread::Execute() {
  for (TAddressBook *book : L) {
    if (fStop) break;
    const std::uint64_t start = GetTickCount64();
    std::uint64_t lastCount = start;
    int count = 0;
    // The book's lock keeps its contacts in place while they are read; the
    // user may go on working with other books meanwhile.
    std::lock_guard lock(book->Lock());
    const int n = book->Count();
    for (int i = 0; i < n && !fStop; ++i) {
      TAddressItem *item = book->GetItem(i);
      if (!item || !MatchesSearchCriteria(*item, SL)) continue;
      ++count;
      Hit(book, item->fBookID);
      const std::uint64_t now = GetTickCount64();
      if (now - lastCount > kCountAfterMs) {
        lastCount = now;
        PostMessage(H, kAddrSearchMsgFound, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(book));
      }
    }
    if (count > 0) PostMessage(H, kAddrSearchMsgFound, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(book));
  }
  // The end must arrive, or the window would wait for ever: a full queue is tried again.
  while (PostMessageEx(H, kAddrSearchMsgDone, kAddrSearchLocalDone, 0) == TPostResult::QueueFull && !fStop)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// ---- outside stores

struct TOutsideSearchThread::TState : IOutsideSearchSink {
  std::unique_ptr<IOutsideSearchSource> Source;
  TAddrSearchCriteria Criteria;
  HWND Target = 0;
  int Row = 0;
  std::atomic<bool> Stop{false};

  void Found(std::unique_ptr<TAddressItem> Item) override {
    auto hits = std::make_unique<TOutsideHits>();
    hits->Items.push_back(std::move(Item));
    PostMessage(Target, kAddrSearchMsgFound, 0, Row, std::move(hits));
  }
  void Status(const std::u16string &Text) override {
    PostMessage(Target, kAddrSearchMsgStatus, 0, Row, std::make_unique<TSentStringW>(Text));
  }
  bool Stopped() const override { return Stop.load(); }
};

TOutsideSearchThread::TOutsideSearchThread(std::unique_ptr<IOutsideSearchSource> Source, TAddrSearchCriteria Criteria,
                                           HWND Target, int Row)
    : fState(std::make_shared<TState>()) {
  fState->Source = std::move(Source);
  fState->Criteria = std::move(Criteria);
  fState->Target = Target;
  fState->Row = Row;
  fThread = std::thread([state = fState] {
    try {
      state->Source->Search(state->Criteria, *state);
    } catch (...) {
      // A failed store ends its search like a finished one; the source tells why by its status.
    }
    while (PostMessageEx(state->Target, kAddrSearchMsgDone, kAddrSearchOutsideDone, state->Row) ==
               TPostResult::QueueFull &&
           !state->Stop)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
}

TOutsideSearchThread::~TOutsideSearchThread() {
  Terminate();
  if (fThread.joinable()) fThread.detach();
}

void TOutsideSearchThread::Terminate() { fState->Stop = true; }
