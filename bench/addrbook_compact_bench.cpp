// Compacting an address book file while the user waits: a book of 100,000
// contacts with photos, every twentieth rewritten past its room so that the
// file holds dead records, is checked (its figures gathered) and compacted,
// with the old file kept as its backup. In the same run the same file is
// copied with cp and read through the cipher stream alone: the yardstick.
// Goal: checking and compacting take at most three times the deciphering
// read plus the copy (each the best of three). Every step starts after a
// sync(), so that none waits for the disk writes of the one before, and
// reads files the page cache holds. Fails (exit 1) when the compacted book
// lacks a contact or a photo, or its figures show damage.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "addrbook/book_file_health.h"
#include "bench/bench_goals.h"
#include "bench/run_tool.h"
#include "config/store_files.h"
#include "foundation/data_container.h"
#include "foundation/file_streams.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

std::string PhotoOf(int I) {
  std::string p(900, '\0');
  for (std::size_t k = 0; k < p.size(); ++k) p[k] = static_cast<char>((I * 131 + static_cast<int>(k) * 7) & 0xFF);
  return p;
}

// The book file with dead space; false when it could not be made.
bool MakeBook(const std::u16string &File, int N) {
  {
    TAddressBook book([] { return 46000.5; });
    TAddressItem tmpl;
    for (int i = 0; i < N; ++i) {
      tmpl.ClearEmails();
      tmpl.SetName(u"Contact " + IntToStrW(i));
      tmpl.AddEmail(u"contact." + IntToStrW(i) + u"@mail.example.test");
      TAddressItem *c = book.Add(&tmpl, aaoSilent);
      if (!c) return false;
      c->SetLargeValue(TAddressItem::lvPhoto, PhotoOf(i));
    }
    TBookFile::SaveToFile(book, File);
  }
  TAddressBook loaded([] { return 46000.5; });
  if (TBookFile::LoadFromFile(loaded, File) != 0 || loaded.Count() != N) return false;
  for (int i = 0; i < N; i += 20) {
    loaded.GetItem(i)->SetIdxAttr(7, std::u16string(300, u'x'));
    loaded.ItemModified(loaded.GetItem(i));
  }
  return true;
}

// Every contact and its photo are in the compacted book.
bool Whole(const std::u16string &File, int N) {
  TAddressBook book([] { return 46000.5; });
  if (TBookFile::LoadFromFile(book, File) != 0 || book.Count() != N) return false;
  for (int i = 0; i < N; i += 97)
    if (book.GetItem(i)->Photo() != std::optional<std::string>(PhotoOf(i))) return false;
  return true;
}

// The time of Work in milliseconds, started once earlier writes are on disk.
template <class F>
double AfterSyncMs(F Work) {
  ::sync();
  return bench::BestMs(1, Work);
}

}  // namespace

int main() {
  SetStoreEncrypted(true);
  SetStoreKey("0123456789abcdef", 16, 2);
  TTempDir dir("addrbook-compact-bench");
  SetExLogFolderForTest(Utf8ToUtf16(dir.Path()));
  const int n = bench::Size(100000, 2000);
  const std::u16string file = Utf8ToUtf16(dir.Path() + "/Book.EBD");
  const std::string original = dir.Path() + "/Original.EBD";
  bool ok = MakeBook(file, n);
  std::error_code ec;
  ok = ok && std::filesystem::copy_file(Utf16ToUtf8(file), original, ec);
  const auto bytes = static_cast<long long>(std::filesystem::file_size(original, ec));

  double compactMs = 0, checkMs = 0, copyMs = 0, readMs = 0;
  long long compactedBytes = 0;
  for (int round = 0; ok && round < 3; ++round) {
    std::filesystem::copy_file(original, Utf16ToUtf8(file), std::filesystem::copy_options::overwrite_existing, ec);
    std::unique_ptr<TDataContainer> before, after;
    // As the dialog does: the figures' read serves the compaction. The
    // bytes are let go before the yardstick's steps, which then find the
    // memory as the compaction found it.
    auto image = std::make_unique<TBookFileImage>();
    const double gms = AfterSyncMs([&] { before = GatherBookFileInfo(file, image.get()); });
    const double ms = gms + AfterSyncMs([&] { after = CompactBookFile(file, nullptr, image.get()); });
    image.reset();
    if (round == 0 || gms < checkMs) checkMs = gms;
    if (before->GetInt(kBookInfoErrors) != 0 || after->GetInt(kBookInfoErrors) != 0 ||
        after->GetInt64(kBookInfoDataSize) != after->GetInt64(kBookInfoFileSize) ||
        before->GetInt64(kBookInfoDataSize) >= before->GetInt64(kBookInfoFileSize)) {
      std::printf("  the figures show damage or no dead space: %d and %d errors, %lld of %lld bytes before, %lld of %lld "
                  "after %s\n",
                  before->GetInt(kBookInfoErrors), after->GetInt(kBookInfoErrors),
                  static_cast<long long>(before->GetInt64(kBookInfoDataSize)),
                  static_cast<long long>(before->GetInt64(kBookInfoFileSize)),
                  static_cast<long long>(after->GetInt64(kBookInfoDataSize)),
                  static_cast<long long>(after->GetInt64(kBookInfoFileSize)),
                  Utf16ToUtf8(after->GetWStr(kBookInfoErrorText)).c_str());
      ok = false;
    }
    compactedBytes = after->GetInt64(kBookInfoFileSize);
    if (round == 0 || ms < compactMs) compactMs = ms;

    const std::string copy = dir.Path() + "/copy.EBD";
    std::filesystem::remove(copy, ec);
    const double cms = AfterSyncMs([&] {
      if (bench::RunTool({"cp", original, copy}, nullptr, true) != 0) ok = false;
    });
    if (round == 0 || cms < copyMs) copyMs = cms;

    // The yardstick's read: the whole file through the cipher stream.
    const double rms = AfterSyncMs([&] {
      std::unique_ptr<TStream> s = WrapStoreStream(TDosStream::CreateW(Utf8ToUtf16(original), foRead));
      TMemoryStream all;
      all.SetSize(s->GetSize());
      s->ReadBuffer(all.Memory(), all.GetSize());
    });
    if (round == 0 || rms < readMs) readMs = rms;
  }
  ok = ok && Whole(file, n);
  ClearStoreKey();
  std::printf("%9s %12s %12s %10s %14s %8s %8s\n", "contacts", "bytes", "compacted", "check ms", "check+compact", "cp ms",
              "read ms");
  std::printf("%9d %12lld %12lld %10.1f %14.1f %8.1f %8.1f\n", n, bytes, compactedBytes, checkMs, compactMs, copyMs,
              readMs);
  if (!ok) {
    std::printf("the benchmark could not do its work\n");
    return 1;
  }
  const double ratio = compactMs / (readMs + copyMs);
  bench::Goal(ratio <= 3.0,
              "checking and compacting %d contacts take %.2f times as long as a deciphering read plus cp (at most 3)",
              n, ratio);
  return bench::ExitCode();
}
