// A user imports a large comma-separated contact file into an address book:
// files of 10,000 and 100,000 rows (names, addresses, companies with commas
// in quotes, notes with line breaks and quotes) cut into records and added
// to an empty book with the header's own column mapping, beside Python's
// csv module reading the same files in the same run (its reading alone,
// without the interpreter's start). The best of three runs counts; making
// and freeing the book is left out of the time. Goal: linear, the 100,000
// at most 12 times the 10,000. A smoke run uses 1,000 and 10,000.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "addrbook/address_book.h"
#include "addrbook/delimited_contacts.h"
#include "bench/bench_goals.h"
#include "bench/linear_import.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

std::string MakeCsv(int Count) {
  std::string s = "\xEF\xBB\xBFName,E-mail,Company,Phone,B/Phone,City,Notes\r\n";
  s.reserve(static_cast<std::size_t>(Count) * 140);
  for (int i = 0; i < Count; ++i) {
    const std::string n = std::to_string(i);
    s += "Person " + n + ",p" + n + "@example.test,";
    s += i % 3 == 0 ? "\"Example, Inc.\"," : "Example Company,";
    s += "+1 555 " + n + ",+1 555 9" + n + ",Springfield,";
    s += i % 10 == 0 ? "\"A note of \"\"two\"\"\r\nlines\"\r\n" : "\r\n";
  }
  return s;
}

// Milliseconds of the best of three imports, and the contacts of the last.
double ImportMs(const std::string &Csv, int &Contacts) {
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    TAddressBook book([] { return 46000.5; });
    std::vector<TAddressItem *> imported;
    const auto start = bench::Clock::now();
    TDelimitedReader reader(Csv, ',');
    TDelimitedRecord header;
    reader.Next(header);
    const bool hex = HasHexEscapes(Csv);
    ImportDelimitedRows(reader, ColumnFieldsOfRows(ImportFieldRows(header, hex, ImportFieldCaptions())), hex, book, imported);
    best = std::min(best, bench::SecondsSince(start) * 1000);
    Contacts = book.Count();
  }
  return best;
}

// Python's csv reading of File in milliseconds (best of three), -1 when it failed.
double PythonMs(const std::string &File, int &Records) {
  std::string out;
  if (!peer_tool::RunToolOk({"python3", "-c",
                             "import csv, sys, time\n"
                             "best = 1e300\n"
                             "for _ in range(3):\n"
                             "  t = time.perf_counter()\n"
                             "  with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                             "    rows = list(csv.reader(f))\n"
                             "  best = min(best, time.perf_counter() - t)\n"
                             "print(len(rows) - 1, best * 1000)\n",
                             File},
                            out))
    return -1;
  double ms = -1;
  if (std::sscanf(out.c_str(), "%d %lf", &Records, &ms) != 2) return -1;
  return ms;
}

}  // namespace

int main() {
  if (!peer_tool::HaveTool("python3")) {
    bench::StepFailed("csv_import_bench", "python3 is not installed");
    return 2;
  }
  return bench::RunLinearImport({"csv_import_bench", "rows", "delimited import", "Python csv reading", MakeCsv, ImportMs,
                                 PythonMs});
}
