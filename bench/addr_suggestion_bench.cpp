// Suggestions while an address is typed, from three books of 10,000
// contacts each whose addresses all hold the typed text ("user"): the
// editor's background scan of the books and the editor's own steps (the
// automatic step for the typed text and each batch of found entries taken
// into the list), as the message editor runs them. Printed: the time to the
// first entries shown, to the end of the scan, and the longest step of the
// editor's thread.
// Goal: no step of the editor's thread over 100 ms, all 30,000 entries listed.
// A missed goal or a failure to do the work exits non-zero.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_completion.h"
#include "bench/bench_goals.h"
#include "composer/address_search.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

const int kPerBook = bench::Size(10000, 500);

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "addr_suggestion_bench: %s\n", Why.c_str());
  std::exit(1);
}

double MsSince(std::chrono::steady_clock::time_point T) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - T).count();
}

// The books as the address book window offers them to the editors.
class TBooksScanner : public IAddressBookScanner {
public:
  explicit TBooksScanner(TAddrWindowData &D) : fData(D) {}
  void ScanAddressPart(const std::u16string &Text, bool DefaultBookOnly,
                       const std::function<bool(const std::u16string &Entry)> &Report) override {
    ::ScanAddressPart(fData, nullptr, Text, [&Report](const std::u16string &Item, bool &Stop) {
      if (!Item.empty() && !Report(Item)) Stop = true;
    }, DefaultBookOnly ? TFindABOptions(abfDefaultOnly) : TFindABOptions(0));
  }

private:
  TAddrWindowData &fData;
};

}  // namespace

int main() {
  TAddrWindowData data;
  for (int b = 0; b < 3; ++b) {
    auto book = std::make_unique<TAddressBook>();
    book->BeginUpdate();
    for (int i = 0; i < kPerBook; ++i) {
      const std::string n = std::to_string(b * kPerBook + i);
      if (!book->AddAddress(Utf8ToUtf16("Contact " + n), Utf8ToUtf16("user." + n + "@example.test")))
        Fail("a contact was not added");
    }
    book->EndUpdate();
    TAddressBook *opened = data.AddAddressBook(std::move(book));
    if (!data.DefaultBook) data.DefaultBook = opened;
  }
  const std::size_t expected = static_cast<std::size_t>(3 * kPerBook);
  TBooksScanner books(data);
  TAddressSuggester suggester;
  double longest = 0, firstShown = -1;
  bool ended = false;
  std::size_t listed = 0;
  const auto start = std::chrono::steady_clock::now();
  const HWND target = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    const auto t = std::chrono::steady_clock::now();
    if (M.Msg == kMsgAddrSearchBatch) {
      if (auto *b = dynamic_cast<TWAGSearchBatch *>(M.Object.get())) {
        listed += suggester.NotifySearch(*b).size();
        if (firstShown < 0 && listed > 0) firstShown = MsSince(start);
      }
    } else if (M.Msg == kMsgAddrSearchDone) {
      if (auto *e = dynamic_cast<TWAGSearchEnd *>(M.Object.get())) suggester.NotifySearchFinish(*e);
      ended = true;
    }
    longest = std::max(longest, MsSince(t));
    return 0;
  });
  TAddressSearchSettings set;
  set.AddressSuggestionSource = 2;
  auto t = std::chrono::steady_clock::now();
  const TAddressSuggester::TStep step = suggester.AutomaticStep(GetSplitText(u"user", 4, 4), {}, set);
  suggester.StartBackground(step, target, books, [] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  });
  longest = std::max(longest, MsSince(t));
  if (!DispatchingWait([&] { return ended; }, 120000)) Fail("the scan did not end");
  const double all = MsSince(start);
  // A fourth letter refines the finished list on the editor's thread.
  t = std::chrono::steady_clock::now();
  const TAddressSuggester::TStep refined = suggester.AutomaticStep(GetSplitText(u"user.", 5, 5), {}, set);
  const double refine = MsSince(t);
  longest = std::max(longest, refine);
  DeallocateMessageTarget(target);
  std::printf("addr_suggestion_bench: 3 books of %d contacts, \"user\" in every address\n", kPerBook);
  std::printf("  first entries shown %8.2f ms, all %zu listed %8.2f ms, refining %8.2f ms\n", firstShown, listed, all,
              refine);
  std::printf("  longest step of the editor's thread %8.2f ms\n", longest);
  if (listed != expected || suggester.Candidates().size() != expected || refined.Suggestions.size() != expected)
    Fail("not every entry was listed: " + std::to_string(listed) + " of " + std::to_string(expected));
  bench::Goal(longest <= 100, "the longest step of the editor's thread %.2f ms (at most 100 ms)", longest);
  return bench::ExitCode();
}
