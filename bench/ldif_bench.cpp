// A user imports a large LDIF file into an address book: files of 10,000
// and 100,000 contacts (names with commas and accents, addresses, phones,
// a folded comment of every tenth one) read into an empty book, beside
// python3-ldap's LDIF parser reading the same files in the same run (its
// parse alone, without the interpreter's start). The best of three runs
// counts, of five for the import, whose time leaves out making and freeing
// the book. Goal: linear, the 100,000 at most 12 times the 10,000. A smoke
// run uses 1,000 and 10,000.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "addrbook/address_book.h"
#include "addrbook/book_ldif.h"
#include "bench/bench_goals.h"
#include "bench/linear_import.h"
#include "foundation/streams.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

std::string MakeLdif(int Count) {
  std::string s;
  s.reserve(static_cast<std::size_t>(Count) * 260);
  for (int i = 0; i < Count; ++i) {
    const std::string n = std::to_string(i);
    const bool comma = i % 3 == 0;
    const std::string name = comma ? "Smith\\, Person " + n : "Person " + n;
    s += "dn: cn=" + name + ",mail=p" + n + "@example.test\r\n";
    if (i % 5 == 0)
      s += "cn:: " + std::string("UMOpcnNvbg==") + "\r\n";  // "Pérson"
    else
      s += "cn: " + std::string(comma ? "Smith, Person " : "Person ") + n + "\r\n";
    s += "mail: p" + n + "@example.test\r\n";
    s += "otherMailbox: other" + n + "@example.test\r\n";
    s += "givenName: Person\r\nsn: Number " + n + "\r\n";
    s += "telephoneNumber: +1 555 " + n + "\r\n";
    s += "o: Example Company\r\nmodifyTimeStamp: 20251209T120000Z\r\n";
    if (i % 10 == 0) s += "comment: A longer comment of the contact that the writer\r\n  folded over two lines\r\n";
    s += "objectclass: top\r\nobjectclass: person\r\n\r\n";
  }
  return s;
}

// Milliseconds of the best of five imports (the empty book made and freed
// outside the time), and the contacts of the last.
double ImportMs(const std::string &Ldif, int &Contacts) {
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    TAddressBook book([] { return 46000.5; });
    TMemoryStream in(Ldif);
    const auto start = bench::Clock::now();
    ImportLDIF(in, book);
    best = std::min(best, bench::SecondsSince(start) * 1000);
    Contacts = book.Count();
  }
  return best;
}

// python3-ldap's parse of File in milliseconds (best of three), -1 when it failed.
double PythonMs(const std::vector<std::string> &Python, const std::string &File, int &Records) {
  std::vector<std::string> args = Python;
  args.insert(args.end(), {"-c",
                           "import ldif, sys, time\n"
                           "best = 1e300\n"
                           "for _ in range(3):\n"
                           "  t = time.perf_counter()\n"
                           "  p = ldif.LDIFRecordList(open(sys.argv[1], 'rb'))\n"
                           "  p.parse()\n"
                           "  best = min(best, time.perf_counter() - t)\n"
                           "print(len(p.all_records), best * 1000)\n",
                           File});
  std::string out;
  if (!peer_tool::RunToolOk(args, out)) return -1;
  double ms = -1;
  if (std::sscanf(out.c_str(), "%d %lf", &Records, &ms) != 2) return -1;
  return ms;
}

}  // namespace

int main() {
  std::vector<std::string> python;
  if (!peer_tool::FindPython("ldif", python)) {
    bench::StepFailed("ldif_bench", "python3-ldap is not installed (scripts/install-deps.sh --test)");
    return 2;
  }
  return bench::RunLinearImport({"ldif_bench", "contacts", "ImportLDIF", "python3-ldap parse", MakeLdif, ImportMs,
                                 [&python](const std::string &File, int &Records) { return PythonMs(python, File, Records); }});
}
