// Address books in their files: 10,000 and 100,000 contacts added one by one
// to an enciphered book file, each change its own open, lock, merge check,
// write and close (as an import does), then the book loaded from the file.
// In the same run the same number of bytes is enciphered and written to a
// file through the cipher stream alone: the yardstick of the load.
// Goals: adding grows linearly (100,000 take at most 12 times as long as
// 10,000) and loading takes at most twice the yardstick (each the best of three). Fails (exit 1) when
// the loaded book lacks a contact.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "bench/bench_goals.h"
#include "config/store_files.h"
#include "foundation/file_streams.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point T) { return std::chrono::duration<double, std::milli>(Clock::now() - T).count(); }

struct TResult {
  double AddMs = 0, LoadMs = 0, CipherMs = 0;
  long long Bytes = 0;
  bool Ok = true;
};

TResult Run(const std::string &Dir, int N) {
  TResult r;
  const std::u16string file = Utf8ToUtf16(Dir + "/Book" + std::to_string(N) + ".EBD");
  {
    TAddressBook book([] { return 46000.5; });
    TBookFile::SaveToFile(book, file);
    TAddressItem tmpl;
    const auto t0 = Clock::now();
    for (int i = 0; i < N; ++i) {
      tmpl.ClearEmails();
      tmpl.SetName(u"Contact " + IntToStrW(i));
      tmpl.AddEmail(u"contact." + IntToStrW(i) + u"@mail.example.test");
      if (!book.Add(&tmpl, aaoSilent)) r.Ok = false;
    }
    r.AddMs = MsSince(t0);
  }
  TMemoryStream plain;
  if (!LoadStoreFileToStream(file, plain)) r.Ok = false;
  r.Bytes = plain.GetSize();

  // Loading and the yardstick are each timed as the best of three: the
  // machine is shared, and one run says more about its load than the code.
  for (int round = 0; round < 3; ++round) {
    TAddressBook loaded([] { return 46000.5; });
    auto t0 = Clock::now();
    const int errors = TBookFile::LoadFromFile(loaded, file);
    const double ms = MsSince(t0);
    if (round == 0 || ms < r.LoadMs) r.LoadMs = ms;
    if (loaded.Count() != N || errors != 0) {
      std::printf("  the loaded book holds %d of %d contacts (%d bad records)\n", loaded.Count(), N, errors);
      r.Ok = false;
    }

    // The yardstick: the same bytes through the cipher stream into a file.
    t0 = Clock::now();
    {
      std::unique_ptr<TStream> s =
          WrapStoreStream(TDosStream::CreateW(Utf8ToUtf16(Dir + "/plain.bin"), foRead | foWrite | foNew));
      s->WriteBuffer(plain.Memory(), plain.GetSize());
    }
    const double cms = MsSince(t0);
    if (round == 0 || cms < r.CipherMs) r.CipherMs = cms;
  }
  return r;
}

}  // namespace

int main() {
  SetStoreEncrypted(true);
  SetStoreKey("0123456789abcdef", 16, 2);
  TTempDir dir("addrbook-file-bench");
  const int small = bench::Size(10000, 500), large = bench::Size(100000, 5000);
  std::printf("%9s %10s %10s %12s %12s\n", "contacts", "add ms", "load ms", "cipher ms", "bytes");
  TResult rows[2];
  const int sizes[2] = {small, large};
  bool ok = true;
  for (int k = 0; k < 2; ++k) {
    rows[k] = Run(dir.Path(), sizes[k]);
    ok = ok && rows[k].Ok;
    std::printf("%9d %10.1f %10.1f %12.1f %12lld\n", sizes[k], rows[k].AddMs, rows[k].LoadMs, rows[k].CipherMs,
                rows[k].Bytes);
  }
  ClearStoreKey();
  if (!ok) {
    std::printf("the benchmark could not do its work\n");
    return 1;
  }
  const double ratio = rows[1].AddMs / rows[0].AddMs;
  bench::Goal(ratio <= 12.0, "adding %d contacts one by one takes %.1f times as long as %d (at most 12)", large, ratio,
              small);
  const double load = rows[1].LoadMs / rows[1].CipherMs;
  bench::Goal(load <= 2.0, "loading %d contacts takes %.2f times as long as enciphering and writing the file (at most 2)",
              large, load);
  return bench::ExitCode();
}
