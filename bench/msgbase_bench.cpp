// The message base at folder scale, through the cipher stream of the
// encrypted store: store 100,000 messages of 10 KB, open the folder (every
// record loaded, ready for a list), change 10,000 flags, delete a tenth and
// compress. Prints each time, the throughput and the peak memory.
// Then the same at the level of the folder's message base (TUnixMsgBase):
// each message parsed and its record stored, the folder opened with every
// record made, flags changed through the base, compressed.
// Usage: msgbase_bench [message count] [folder]

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "config/store_files.h"
#include "msgbase/base_names.h"
#include "msgbase/base_store.h"
#include "model/message_record.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point Since) { return std::chrono::duration<double>(Clock::now() - Since).count(); }

// Processor time of the process (user and system), in seconds.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::optional<TTempDir> temp;  // only when no folder is named; the named one is kept
  std::string dir;
  if (argc > 2) {
    dir = argv[2];
  } else {
    temp.emplace("mbase-bench");
    dir = temp->Path();
  }
  SetStoreEncrypted(true);
  SetStoreKey("0123456789abcdef", 16, 2);
  const std::u16string base = Utf8ToUtf16(dir + "/MESSAGES.EPB");

  std::string body(10 * 1024, '\0');
  std::mt19937_64 rng(1);
  for (auto &c : body) c = static_cast<char>('a' + rng() % 26);
  const std::string form(200, 'f');

  std::printf("msgbase: %d messages of 10 KB in %s (AES cipher stream)\n", count, dir.c_str());
  std::uint64_t bytes = 0;
  auto t = Clock::now();
  double c = CpuSeconds();
  {
    TMsgBaseStore s(base);
    for (int i = 0; i < count; ++i) {
      std::string head = "Subject: message " + std::to_string(i) + "\r\n\r\n";
      std::string msg = head + body.substr(head.size());
      TUNewBaseIdxRecord r;
      r.fRcvTimeUnix = 1700000000 + static_cast<std::uint32_t>(i);
      s.Store(msg, r, form);
      bytes += msg.size();
    }
  }
  double store = Seconds(t);
  std::printf("store:    %8.3f s (cpu %.3f s)  %7.1f MB/s  %8.0f messages/s\n", store, CpuSeconds() - c,
              bytes / store / 1e6, count / store);

  t = Clock::now();
  c = CpuSeconds();
  auto s = std::make_unique<TMsgBaseStore>(base);
  auto snap = s->Snapshot();
  double open = Seconds(t);
  std::printf("open:     %8.3f s (cpu %.3f s)  %zu records\n", open, CpuSeconds() - c, snap->size());

  const std::int64_t indexSize = std::filesystem::file_size(Utf16ToUtf8(GetNewIndexFileNameOf(base)));
  const int flags = std::min(10000, count);
  t = Clock::now();
  c = CpuSeconds();
  for (int i = 0; i < flags; ++i) {
    const std::uint32_t uid = (*snap)[static_cast<std::size_t>(rng() % snap->size())].Rec.BaseUID;
    s->ChangeFixedFields(uid, [](TUNewBaseIdxRecord &r) { r.Flags ^= 0x2; });
  }
  double flag = Seconds(t);
  std::printf("flags:    %8.3f s (cpu %.3f s)  %d changes, %.1f us each, index grew by %lld bytes\n", flag,
              CpuSeconds() - c, flags, flag / flags * 1e6,
              static_cast<long long>(std::filesystem::file_size(Utf16ToUtf8(GetNewIndexFileNameOf(base))) - indexSize));

  for (std::size_t i = 0; i < snap->size(); i += 10)
    s->ChangeFixedFields((*snap)[i].Rec.BaseUID, [](TUNewBaseIdxRecord &r) { r.Flags |= kBaseFlagDeleted; });
  snap.reset();
  t = Clock::now();
  c = CpuSeconds();
  s->Compress();
  double compress = Seconds(t);
  std::printf("compress: %8.3f s (cpu %.3f s)  %zu records kept\n", compress, CpuSeconds() - c, s->Count());
  s.reset();
  std::printf("peak memory: %ld KiB\n", PeakKiB());

  // The folder's message base: parsing, records and sessions included.
  std::filesystem::create_directories(dir + "/unix");
  const std::u16string ubase = Utf8ToUtf16(dir + "/unix/MESSAGES.EPB");
  bytes = 0;
  t = Clock::now();
  c = CpuSeconds();
  {
    TUnixMsgBase mb(ubase);
    if (!mb.BeginWrite()) return 1;
    for (int i = 0; i < count; ++i) {
      std::string head = "From: sender" + std::to_string(i % 97) + "@example.org\r\nTo: me@example.org\r\nSubject: message " +
                         std::to_string(i) + "\r\nMessage-ID: <" + std::to_string(i) +
                         "@bench>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n";
      TMemoryStream ms(head + body.substr(head.size()));
      ms.Seek(0, soBeginning);
      bytes += static_cast<std::uint64_t>(ms.GetSize());
      if (mb.StoreMsgExMemo(&ms, "", 0, 0, u"", nullptr, {}, 1700000000u + static_cast<std::uint32_t>(i)) < 0) return 1;
    }
    mb.EndWrite();
  }
  store = Seconds(t);
  std::printf("base store:    %8.3f s (cpu %.3f s)  %7.1f MB/s  %8.0f messages/s\n", store, CpuSeconds() - c,
              bytes / store / 1e6, count / store);

  t = Clock::now();
  c = CpuSeconds();
  {
    TUnixMsgBase mb(ubase);
    if (!mb.BeginWrite()) return 1;
    std::vector<TMailMessage *> list;
    mb.GetMsgHeaders(list);
    open = Seconds(t);
    std::printf("base open:     %8.3f s (cpu %.3f s)  %zu records made\n", open, CpuSeconds() - c, list.size());
    ReleaseMsgList(&list);

    const std::string idx = Utf16ToUtf8(GetNewIndexFileNameOf(ubase));
    const auto before = std::filesystem::file_size(idx);
    t = Clock::now();
    c = CpuSeconds();
    for (int i = 0; i < flags; ++i) mb.SetMsgFlagsLocalBaseEx(static_cast<std::int32_t>(rng() % mb.Count()), mmflag::Read, 0);
    flag = Seconds(t);
    std::printf("base flags:    %8.3f s (cpu %.3f s)  %d changes, %.1f us each, index grew by %lld bytes\n", flag,
                CpuSeconds() - c, flags, flag / flags * 1e6,
                static_cast<long long>(std::filesystem::file_size(idx) - before));
    for (int i = 0; i < mb.Count(); i += 10) mb.FreeChainExP(i, false, false, nullptr, true);
    t = Clock::now();
    c = CpuSeconds();
    mb.Compress();
    compress = Seconds(t);
    std::printf("base compress: %8.3f s (cpu %.3f s)  %d records kept\n", compress, CpuSeconds() - c, mb.Count());
    mb.EndWrite();
  }
  std::printf("peak memory: %ld KiB\n", PeakKiB());
  return 0;
}
