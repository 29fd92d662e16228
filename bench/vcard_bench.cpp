// A user imports a large vCard 3.0 file into an address book and exports the
// book again: files of 10,000 and 100,000 contacts (names in several
// scripts, notes with line breaks, commas and semicolons, addresses, phones,
// a small photo on every 50th) imported into an empty book and written back
// as 3.0 cards, beside python3-vobject reading the same files in the same
// run (its parse alone, without the interpreter's start). The best of three
// runs counts for ours, one run for vobject. Goals: linear (the 100,000 at
// most 12 times the 10,000) and at least five times vobject's speed. A smoke
// run uses 500 and 5,000.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/book_vcard.h"
#include "bench/bench_goals.h"
#include "foundation/streams.h"
#include "msgformat/mime_coders.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

std::string MakeCards(int Count) {
  static const char *const names[] = {"Anna", "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd", "\xe6\x9d\x8e\xe9\x9b\xb7",
                                      "J\xc3\xb6rg", "\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1"};
  const std::string photo = Base64Coder().EncodeStr(std::string("\xff\xd8\xff\xe0") + std::string(600, 'p'));
  std::string s;
  s.reserve(static_cast<std::size_t>(Count) * 420);
  for (int i = 0; i < Count; ++i) {
    const std::string n = std::to_string(i), first = names[i % 5];
    s += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    s += "N:Last" + n + ";" + first + ";;;\r\nFN:" + first + " Last" + n + "\r\n";
    s += "EMAIL;TYPE=INTERNET,PREF:p" + n + "@example.test\r\nEMAIL;TYPE=INTERNET:other" + n + "@example.test\r\n";
    s += "TEL;TYPE=WORK,VOICE:+1 555 " + n + "\r\nTEL;TYPE=CELL:+1 666 " + n + "\r\n";
    s += "ORG:Example\\, Inc.;Sales\r\nADR;TYPE=HOME:;;" + n + " Main St\\; Apt 2;Town;;12345;Land\r\n";
    s += "NOTE:First line\\, with a comma\\; and a semicolon\\nsecond line of contact " + n + "\r\n";
    if (i % 50 == 0) {
      s += "PHOTO;ENCODING=b;TYPE=JPEG:\r\n";
      for (std::size_t at = 0; at < photo.size(); at += 72) s += " " + photo.substr(at, 72) + "\r\n";
    }
    s += "END:VCARD\r\n";
  }
  return s;
}

// Milliseconds of the best of three imports and writes (the empty book made
// and freed outside the time), the contacts of the last and its output size.
double ImportWriteMs(const std::string &Cards, int &Contacts, std::size_t &Written) {
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    TAddressBook book([] { return 46000.5; });
    TMemoryStream in(Cards);
    TMemoryStream out;
    const auto start = bench::Clock::now();
    ImportVCards(in, book);
    std::vector<TAddressItem *> all;
    all.reserve(static_cast<std::size_t>(book.Count()));
    for (int i = 0; i < book.Count(); ++i) all.push_back(book.GetItem(i));
    SaveVCards(out, all, true);
    best = std::min(best, bench::SecondsSince(start) * 1000);
    Contacts = book.Count();
    Written = static_cast<std::size_t>(out.GetSize());
  }
  return best;
}

// python3-vobject's parse of File in milliseconds, -1 when it failed.
double VobjectMs(const std::vector<std::string> &Python, const std::string &File, int &Cards) {
  std::vector<std::string> args = Python;
  args.insert(args.end(), {"-c",
                           "import vobject, sys, time\n"
                           "text = open(sys.argv[1], encoding='utf-8').read()\n"
                           "t = time.perf_counter()\n"
                           "n = sum(1 for _ in vobject.readComponents(text))\n"
                           "print(n, (time.perf_counter() - t) * 1000)\n",
                           File});
  std::string out;
  if (!peer_tool::RunToolOk(args, out)) return -1;
  double ms = -1;
  if (std::sscanf(out.c_str(), "%d %lf", &Cards, &ms) != 2) return -1;
  return ms;
}

}  // namespace

int main() {
  const int small = bench::Size(10000, 500), large = bench::Size(100000, 5000);
  std::vector<std::string> python;
  if (!peer_tool::FindPython("vobject", python)) {
    bench::StepFailed("vcard_bench", "python3-vobject is not installed (scripts/install-deps.sh --test)");
    return 2;
  }
  TTempDir dir("vcardbench");
  double ours[2] = {0, 0}, theirs[2] = {0, 0};
  const int sizes[2] = {small, large};
  for (int k = 0; k < 2; ++k) {
    const std::string cards = MakeCards(sizes[k]);
    const std::string file = dir.Path() + "/contacts" + std::to_string(sizes[k]) + ".vcf";
    std::ofstream(file, std::ios::binary) << cards;
    int contacts = 0, parsed = 0;
    std::size_t written = 0;
    ours[k] = ImportWriteMs(cards, contacts, written);
    theirs[k] = VobjectMs(python, file, parsed);
    if (contacts != sizes[k]) bench::StepFailed("vcard_bench", "the import gave " + std::to_string(contacts) + " contacts");
    if (theirs[k] < 0 || parsed != sizes[k]) bench::StepFailed("vcard_bench", "python3-vobject did not parse the file");
    std::printf("%d contacts (%zu bytes): import and write %.1f ms (%zu bytes written), python3-vobject parse %.1f ms\n",
                sizes[k], cards.size(), ours[k], written, theirs[k]);
  }
  bench::Goal(ours[1] <= 12 * ours[0], "%d contacts in %.1f ms, at most 12 times the %.1f ms of %d (%.1f times)",
              large, ours[1], ours[0], small, ours[0] > 0 ? ours[1] / ours[0] : 0.0);
  for (int k = 0; k < 2; ++k)
    bench::Goal(ours[k] * 5 <= theirs[k], "%d contacts imported and written in %.1f ms, at least 5 times faster than "
                "python3-vobject's parse of %.1f ms (%.1f times)", sizes[k], ours[k], theirs[k],
                ours[k] > 0 ? theirs[k] / ours[k] : 0.0);
  if (bench::StepFailures()) return 2;
  return bench::ExitCode();
}
