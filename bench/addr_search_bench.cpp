// A user searches three address books of 100,000 contacts in all from the
// address search window: the search run's local thread tests every contact
// for a part of a name, and then for a part of an address, beside `grep -c
// -i` counting the same text in an LDIF export of the same contacts in the
// same run (its time includes starting grep). The best of three runs counts,
// from the start to the run's end on the main thread, with every hit in the
// search results. Meanwhile a second thread posts a message to the main
// thread every 5 ms, and the longest wait before one was handled is kept.
// Goals: under 300 ms for each search, and no posted message waiting 100 ms
// or more. A smoke run uses 3,000 contacts.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <algorithm>
#include <atomic>
#include <thread>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/book_ldif.h"
#include "addrbook/net/addr_search_run.h"
#include "bench/bench_goals.h"
#include "foundation/streams.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

const char *const kCities[] = {"London", "Leeds", "Springfield", "Hamburg", "Lyon", "Porto", "Tallinn", "Bergen"};

void Fill(TAddressBook &Book, int First, int Count) {
  for (int i = First; i < First + Count; ++i) {
    const std::string n = std::to_string(i);
    TAddressItem t;
    t.SetIdxAttr(afield::FirstName, u"Given");
    t.SetIdxAttr(afield::LastName, Utf8ToUtf16("Surname" + n));
    t.SetName(Utf8ToUtf16("Given Surname" + n));
    t.AddEmail(Utf8ToUtf16("person" + n + "@example.test"));
    t.SetIdxAttr(0, Utf8ToUtf16(n + " High Street"));
    t.SetIdxAttr(1, Utf8ToUtf16(kCities[i % 8]));
    t.SetIdxAttr(5, Utf8ToUtf16("+1 555 " + n));
    t.SetIdxAttr(9, u"Example Company");
    Book.Add(&t);
  }
}

// Runs one search of every row; the hits in the search results, -1 when it
// never ended. MaxWaitMs: the longest a probe message waited meanwhile.
int Search(TAddrWindowData &Data, TAddrSearchRun &Run, const TAddrSearchInput &Input, double &MaxWaitMs) {
  bool done = false;
  Run.OnFinished = [&] { done = true; };
  std::atomic<bool> probing{true};
  std::atomic<std::uint64_t> worstUs{0};
  const HWND probe = AllocateMessageTarget([&](TWindowMessage &M) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const std::uint64_t us = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    const std::uint64_t sent = static_cast<std::uint64_t>(M.LParam);
    if (us > sent) worstUs = std::max<std::uint64_t>(worstUs, us - sent);
    return 0;
  });
  std::thread poster([&] {
    while (probing) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      PostMessage(probe, WM_USER + 1, 0,
                  static_cast<LPARAM>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  Run.SelectAll(true);
  Run.Start(Input);
  const std::uint64_t start = GetTickCount64();
  while (!done && GetTickCount64() - start < 60000) {
    WaitForMessages(50);
    ProcessMessages();
  }
  probing = false;
  poster.join();
  ProcessMessages();
  DeallocateMessageTarget(probe);
  MaxWaitMs = static_cast<double>(worstUs.load()) / 1000.0;
  return done ? static_cast<int>(Data.FoundBook.size()) : -1;
}

// grep's count of lines holding Text (any case) in File, and its time in ms (best of three).
double GrepMs(const std::string &Text, const std::string &File, int &Lines) {
  return bench::BestMs(3, [&] {
    int code = 0;
    const std::string out = peer_tool::RunTool({"grep", "-c", "-i", "-F", Text, File}, std::string(), &code);
    Lines = code == 0 ? std::atoi(out.c_str()) : -1;
  });
}

}  // namespace

int main() {
  SetMainThread();
  const int total = bench::Size(100000, 3000);
  TAddrWindowData data;
  std::vector<TAddressBook *> list;
  const int per = total / 3;
  for (int k = 0; k < 3; ++k) {
    auto book = std::make_unique<TAddressBook>([] { return 46000.5; });
    Fill(*book, k * per, k == 2 ? total - 2 * per : per);
    list.push_back(data.AddAddressBook(std::move(book)));
  }
  TAddrSearchRun run(data);
  run.SetServers(list);
  TTempDir dir("addrsearchbench");
  const std::string file = dir.Path() + "/contacts.ldif";
  {
    TMemoryStream out;
    for (TAddressBook *b : list) {
      std::vector<TAddressItem *> items;
      for (int i = 0; i < b->Count(); ++i) items.push_back(b->GetItem(i));
      ExportLDIF(out, items, *b, false, nullptr, false);
    }
    std::ofstream(file, std::ios::binary) << out.DataString();
  }

  // A part of a name ("Surname1234" and the longer ones it begins), and a city.
  TAddrSearchInput byName, byAddress;
  byName.Name = u"Surname1234";
  byAddress.Address = u"Springfield";
  const struct {
    const char *What;
    const TAddrSearchInput &Input;
    std::string Grep;
  } searches[] = {{"name", byName, "Surname1234"}, {"address", byAddress, "Springfield"}};
  for (const auto &s : searches) {
    int hits = 0;
    double wait = 0, worstWait = 0;
    const double ms = bench::BestMs(3, [&] {
      hits = Search(data, run, s.Input, wait);
      worstWait = std::max(worstWait, wait);
    });
    int lines = 0;
    const double grepMs = GrepMs(s.Grep, file, lines);
    if (hits <= 0) bench::StepFailed("addr_search_bench", std::string("the ") + s.What + " search found nothing");
    if (lines <= 0) bench::StepFailed("addr_search_bench", "grep counted nothing in the export");
    std::printf("%s search of %d contacts in 3 books: %.1f ms, %d hits; grep -c -i over the LDIF export: %.1f ms, "
                "%d lines\n",
                s.What, total, ms, hits, grepMs, lines);
    bench::Goal(ms < 300, "%s search of %d contacts in %.1f ms, under 300 ms", s.What, total, ms);
    bench::Goal(worstWait < 100, "a message posted during the %s search waited at most %.1f ms, under 100 ms", s.What,
                worstWait);
  }
  if (bench::StepFailures()) return 2;
  return bench::ExitCode();
}
