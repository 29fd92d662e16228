// Completing addresses from 100,000 contacts in three books: one completion
// step (FindNext) for typed prefixes of one to four letters and a full
// ScanAddressPart for a text that most contacts do not hold, beside
// `grep -i -m1` and `grep -c -i` over the same addresses written as a text
// file, in the same run. Each figure is the best of three.
// Goals: each completion step under 10 ms, the full scan under 50 ms. A
// missed goal or a failure to do the work exits non-zero.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_completion.h"
#include "bench/bench_goals.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

const int kContacts = bench::Size(100000, 3000);
constexpr int kRounds = 3;

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "addr_completion_bench: %s\n", Why.c_str());
  std::exit(1);
}

template <class F>
double Best(F Work) {
  return bench::BestMs(kRounds, Work);
}

// Names from syllables, so that prefixes of every length have hits spread over the books.
std::string NameOf(int I) {
  static const char *const syl[] = {"ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "jo", "he", "pa", "di"};
  std::string s;
  for (int n = I * 7919 + 13, k = 0; k < 4; ++k, n /= 12) s += syl[n % 12];
  s[0] = static_cast<char>(s[0] - 32);
  return s + " " + std::to_string(I);
}

}  // namespace

int main() {
  TAddrWindowData data;
  TTempDir dir("addr-completion-bench");
  const std::string file = dir.Path() + "/addresses.txt";
  std::ofstream out(file);
  for (int b = 0; b < 3; ++b) {
    auto book = std::make_unique<TAddressBook>();
    book->BeginUpdate();
    for (int i = b; i < kContacts; i += 3) {
      const std::string name = NameOf(i);
      std::string mail = name.substr(0, name.find(' ')) + "." + std::to_string(i) + "@example.test";
      std::transform(mail.begin(), mail.end(), mail.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
      if (!book->AddAddress(Utf8ToUtf16(name), Utf8ToUtf16(mail))) Fail("a contact was not added");
      out << name << " <" << mail << ">\n";
    }
    book->EndUpdate();
    TAddressBook *opened = data.AddAddressBook(std::move(book));
    if (!data.DefaultBook) data.DefaultBook = opened;
  }
  out.close();

  std::printf("addr_completion_bench: %d contacts in 3 books, best of %d\n", kContacts, kRounds);
  double worstStep = 0;
  for (const char16_t *prefix : {u"j", u"jo", u"jok", u"joka"}) {
    std::unique_ptr<TAddrBookScanner> scanner;
    bool found = false;
    // Each round is one step further from the last hit, as the user steps through the candidates.
    const double step = Best([&] {
      std::u16string start = prefix, ending;
      found = FindNextAddress(data, nullptr, 1, start, ending, scanner, abfIgnoreEmptyAddr) || found;
    });
    if (!found) Fail("no completion for " + Utf16ToUtf8(prefix));
    int code = -1;
    const double grep = Best([&] {
      peer_tool::RunTool({"grep", "-i", "-m1", Utf16ToUtf8(prefix), file}, "", &code);
    });
    std::printf("  FindNext \"%-4s\" %8.3f ms   grep -i -m1 %8.3f ms\n", Utf16ToUtf8(prefix).c_str(), step, grep);
    worstStep = std::max(worstStep, step);
  }
  int hits = 0;
  const double scan = Best([&] {
    hits = 0;
    ScanAddressPart(data, nullptr, u"vipa", [&](const std::u16string &Item, bool &) { hits += !Item.empty(); }, 0);
  });
  int code = -1;
  std::string counted;
  const double grepCount = Best([&] { counted = peer_tool::RunTool({"grep", "-c", "-i", "vipa", file}, "", &code); });
  std::printf("  ScanAddressPart \"vipa\" %8.3f ms (%d hits)   grep -c -i %8.3f ms (%s hits)\n", scan, hits, grepCount,
              counted.substr(0, counted.find('\n')).c_str());
  if (hits == 0 || std::to_string(hits) != counted.substr(0, counted.find('\n'))) Fail("the scan and grep disagree");
  bench::Goal(worstStep < 10, "each completion step in %.3f ms at the most (under 10 ms)", worstStep);
  bench::Goal(scan < 50, "the full scan in %.2f ms (under 50 ms)", scan);
  return bench::ExitCode();
}
