// The message base at folder scale, through the cipher stream of the
// encrypted store, beside a plain AES-CBC + write of the same bytes in the
// same run on the same disk:
// - the file layer (TMsgBaseStore): store 100,000 messages of 10 KB in one
//   session, the sync that ends the batch, the index load warm and cold,
//   10,000 flag changes, deleting a tenth and compressing;
// - the folder's message base (through the folder base callers use): each message parsed and its
//   record stored, the commit, then "index load" (the folder open) and
//   "records ready for a list" (every record made), warm and cold (the files
//   dropped from the page cache with posix_fadvise), flags and compress.
// Prints each time, the throughput, the index bytes written per store and
// the peak memory, and each goal as met or missed. Exits non-zero when a
// step fails, a count is wrong or a goal is missed.
// Usage: msgbase_bench [message count] [folder]

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include "bench/page_cache.h"
#include "config/store_files.h"
#include "crypto/block_ciphers.h"
#include "model/message_record.h"
#include "msgbase/base_names.h"
#include "msgbase/base_store.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "bench/bench_goals.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kKey[] = "0123456789abcdef";
constexpr std::size_t kMessageSize = 10 * 1024;
// 10,000 flag changes of one command took this long before every change was
// made durable on its own; the goal is to stay within 1.2 times of it.
constexpr double kFlagGoalSeconds = 0.060;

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

int gFailures = 0;

void Fail(const char *What) {
  std::fprintf(stderr, "msgbase_bench: %s\n", What);
  ++gFailures;
}

// A missed goal makes the run end non-zero, as a failed step does (in a full run).
void Goal(const char *What, bool Met) { bench::Goal(Met, "%s", What); }

// Message i of the run: a header naming it, then the shared body, kMessageSize bytes in all.
std::string RawMessage(int I, const std::string &Body) {
  std::string head = "Subject: message " + std::to_string(I) + "\r\n\r\n";
  return head + Body.substr(head.size());
}

std::string ParsedMessage(int I, const std::string &Body) {
  std::string head = "From: sender" + std::to_string(I % 97) + "@example.org\r\nTo: me@example.org\r\nSubject: message " +
                     std::to_string(I) + "\r\nMessage-ID: <" + std::to_string(I) +
                     "@bench>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n";
  return head + Body.substr(head.size());
}

// The same bytes as the store writes, AES-128-CBC with one context and written
// to a file one message at a time: what storing costs at the least.
double BaselineMBs(const std::string &Dir, int Count, const std::string &Body) {
  TCbcEngine aes;
  if (!aes.SetAESKey(kKey, 16)) {
    Fail("the baseline's AES key is refused");
    return 0;
  }
  const std::string file = Dir + "/baseline.bin";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    Fail("the baseline's file cannot be made");
    return 0;
  }
  std::string out(kMessageSize + 16, '\0');
  const unsigned char iv[16] = {};
  std::uint64_t bytes = 0;
  const auto t = Clock::now();
  const double c = CpuSeconds();
  for (int i = 0; i < Count; ++i) {
    const std::string msg = RawMessage(i, Body);
    std::string padded = msg;
    padded.resize((msg.size() + 15) / 16 * 16, '\0');
    if (!aes.Encrypt(padded.data(), out.data(), iv, padded.size()) ||
        write(fd, out.data(), padded.size()) != static_cast<ssize_t>(padded.size())) {
      Fail("the baseline cannot write");
      break;
    }
    bytes += msg.size();
  }
  const double secs = Seconds(t);
  close(fd);
  std::filesystem::remove(file);
  const double mbs = bytes / secs / 1e6;
  std::printf("baseline: %8.3f s (cpu %.3f s)  %7.1f MB/s  AES-128-CBC + write of the same bytes\n", secs,
              CpuSeconds() - c, mbs);
  return mbs;
}

void RunStoreLayer(const std::string &Dir, int Count, const std::string &Body, double Baseline) {
  const std::u16string base = Utf8ToUtf16(Dir + "/MESSAGES.EPB");
  const std::string form(200, 'f');
  std::mt19937_64 rng(2);
  std::uint64_t bytes = 0;
  std::int64_t indexBytes = 0;
  auto t = Clock::now();
  double c = CpuSeconds();
  double store = 0;
  try {
    TMsgBaseStore s(base);
    // One command's stores (a fetch): their index entries reach the system
    // together at its end, each message's bytes with its store.
    s.BeginChanges();
    for (int i = 0; i < Count; ++i) {
      const std::string msg = RawMessage(i, Body);
      TUNewBaseIdxRecord r;
      r.fRcvTimeUnix = 1700000000 + static_cast<std::uint32_t>(i);
      s.Store(msg, r, form);
      bytes += msg.size();
    }
    s.EndChanges();
    s.EndSession();
    store = Seconds(t);
    std::printf("store:    %8.3f s (cpu %.3f s)  %7.1f MB/s  %8.0f messages/s  %.2fx the baseline\n", store,
                CpuSeconds() - c, bytes / store / 1e6, Count / store, bytes / store / 1e6 / Baseline);
    t = Clock::now();
    s.Sync();
    std::printf("sync:     %8.3f s  (base, index and UID file on the disk)\n", Seconds(t));
    indexBytes = s.IndexBytesWritten();
  } catch (const std::exception &e) {
    Fail(e.what());
    return;
  }
  const double entry = static_cast<double>(kIndexEntryOverhead + static_cast<std::int64_t>(form.size()));
  const double perStore = static_cast<double>(indexBytes) / Count;
  std::printf("index:    %.0f bytes written per store for entries of %.0f bytes (%.2fx)\n", perStore, entry,
              perStore / entry);
  Goal("store at least 0.8x the baseline", bytes / store / 1e6 >= 0.8 * Baseline);
  Goal("index bytes written per store at most 2x the entry", perStore <= 2 * entry);

  for (bool cold : {false, true}) {
    if (cold) DropFromCache(base);
    t = Clock::now();
    c = CpuSeconds();
    TMsgBaseStore s(base);
    auto snap = s.Snapshot();
    std::printf("index load (%s): %8.3f s (cpu %.3f s)  %zu entries\n", cold ? "cold" : "warm", Seconds(t),
                CpuSeconds() - c, snap->size());
    if (snap->size() != static_cast<std::size_t>(Count)) Fail("the store lost messages");
  }

  auto s = std::make_unique<TMsgBaseStore>(base);
  auto snap = s->Snapshot();
  const std::int64_t indexSize = std::filesystem::file_size(Utf16ToUtf8(GetNewIndexFileNameOf(base)));
  const int flags = std::min(10000, Count);
  t = Clock::now();
  c = CpuSeconds();
  // One command's changes (marking a selection read): handed to the system
  // together at the command's end.
  s->BeginChanges();
  for (int i = 0; i < flags; ++i) {
    const std::uint32_t uid = (*snap)[static_cast<std::size_t>(rng() % snap->size())].Rec.BaseUID;
    s->ChangeFixedFields(uid, [](TUNewBaseIdxRecord &r) { r.Flags ^= 0x2; });
  }
  s->EndChanges();
  const double flag = Seconds(t);
  std::printf("flags:    %8.3f s (cpu %.3f s)  %d changes in one command, %.1f us each, index grew by %lld bytes\n",
              flag, CpuSeconds() - c, flags, flag / flags * 1e6,
              static_cast<long long>(std::filesystem::file_size(Utf16ToUtf8(GetNewIndexFileNameOf(base))) - indexSize));
  // The goal stands for 10,000 changes; fewer are measured against their share of it.
  const double flagGoal = 1.2 * kFlagGoalSeconds * flags / 10000.0;
  std::printf("flags goal: %.3f s (1.2x %.3f s for 10,000 changes)\n", flagGoal, kFlagGoalSeconds);
  Goal("10,000 flag changes within 1.2x of 0.060 s", flag <= flagGoal);

  for (std::size_t i = 0; i < snap->size(); i += 10)
    s->ChangeFixedFields((*snap)[i].Rec.BaseUID, [](TUNewBaseIdxRecord &r) { r.Flags |= kBaseFlagDeleted; });
  snap.reset();
  t = Clock::now();
  c = CpuSeconds();
  s->Compress();
  std::printf("compress: %8.3f s (cpu %.3f s)  %zu records kept\n", Seconds(t), CpuSeconds() - c, s->Count());
  if (s->Count() != static_cast<std::size_t>(Count - (Count + 9) / 10)) Fail("compress kept a wrong count");
}

void RunFolderBase(const std::string &Dir, int Count, const std::string &Body) {
  std::filesystem::create_directories(Dir + "/unix");
  const std::u16string ubase = Utf8ToUtf16(Dir + "/unix/MESSAGES.EPB");
  std::uint64_t bytes = 0;
  auto t = Clock::now();
  double c = CpuSeconds();
  {
    TUnixFolderBase base(ubase, nullptr);
    TFolderSession mb(base, TSessionKind::Write);
    if (!mb) return Fail("the folder's base does not open");
    for (int i = 0; i < Count; ++i) {
      TMemoryStream ms(ParsedMessage(i, Body));
      ms.Seek(0, soBeginning);
      bytes += static_cast<std::uint64_t>(ms.GetSize());
      if (!mb->StoreMsg(&ms, "", 0, 0, u"", nullptr, {}, 1700000000u + static_cast<std::uint32_t>(i)).Stored())
        return Fail("a store into the folder's base failed");
    }
    const double store = Seconds(t);
    std::printf("base store:    %8.3f s (cpu %.3f s)  %7.1f MB/s  %8.0f messages/s\n", store, CpuSeconds() - c,
                bytes / store / 1e6, Count / store);
    t = Clock::now();
    if (!mb->Commit()) return Fail("the folder's base does not commit");
    std::printf("base commit:   %8.3f s\n", Seconds(t));
    mb.End();
  }

  for (bool cold : {false, true}) {
    if (cold) DropFromCache(ubase);
    t = Clock::now();
    c = CpuSeconds();
    TUnixFolderBase base(ubase, nullptr);
    TFolderSession mb(base, TSessionKind::Read);
    if (!mb) return Fail("the folder's base does not open");
    const double load = Seconds(t);
    std::vector<TMailMessage *> list;
    mb->LoadMsgHeaders(list, nullptr, mbdHide);
    const double ready = Seconds(t);
    std::printf("base index load (%s):         %8.3f s\n", cold ? "cold" : "warm", load);
    std::printf("base records ready for a list (%s): %8.3f s (cpu %.3f s)  %zu records\n", cold ? "cold" : "warm",
                ready, CpuSeconds() - c, list.size());
    if (list.size() != static_cast<std::size_t>(Count)) Fail("the folder's base lost messages");
    if (Count == 100000)
      Goal(cold ? "100,000 records ready for a list cold under 0.4 s" : "100,000 records ready for a list warm under 0.15 s",
           ready < (cold ? 0.4 : 0.15));
    ReleaseMsgList(&list);
    mb.End();
  }

  TUnixFolderBase base(ubase, nullptr);
  TFolderSession mb(base, TSessionKind::Write);
  if (!mb) return Fail("the folder's base does not open");
  std::mt19937_64 rng(3);
  const int flags = std::min(10000, Count);
  const std::string idx = Utf16ToUtf8(GetNewIndexFileNameOf(ubase));
  const auto before = std::filesystem::file_size(idx);
  t = Clock::now();
  c = CpuSeconds();
  for (int i = 0; i < flags; ++i) mb->SetMsgFlagsLocalBaseEx(static_cast<std::int32_t>(rng() % mb->Count()), mmflag::Read, 0);
  const double flag = Seconds(t);
  std::printf("base flags:    %8.3f s (cpu %.3f s)  %d changes, %.1f us each, index grew by %lld bytes\n", flag,
              CpuSeconds() - c, flags, flag / flags * 1e6,
              static_cast<long long>(std::filesystem::file_size(idx) - before));
  for (int i = 0; i < mb->Count(); i += 10) mb->FreeChainExP(i, false, false, nullptr, true);
  t = Clock::now();
  c = CpuSeconds();
  mb->Compress();
  std::printf("base compress: %8.3f s (cpu %.3f s)  %d records kept\n", Seconds(t), CpuSeconds() - c, mb->Count());
  if (mb->Count() != Count - (Count + 9) / 10) Fail("compress kept a wrong count");
  mb.End();
}

}  // namespace

int main(int argc, char **argv) {
  const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : bench::Size(100000, 2000);
  std::optional<TTempDir> temp;  // only when no folder is named; a named one is kept
  std::string dir;
  if (argc > 2) {
    dir = argv[2];
  } else {
    temp.emplace("mbase-bench");
    dir = temp->Path();
  }
  SetStoreEncrypted(true);
  SetStoreKey(kKey, 16, 2);

  std::string body(kMessageSize, '\0');
  std::mt19937_64 rng(1);
  for (auto &c : body) c = static_cast<char>('a' + rng() % 26);

  std::printf("msgbase: %d messages of 10 KB in %s (AES cipher stream)\n", count, dir.c_str());
  const double baseline = BaselineMBs(dir, count, body);
  if (baseline > 0) RunStoreLayer(dir, count, body, baseline);
  std::printf("peak memory: %ld KiB\n", PeakKiB());
  RunFolderBase(dir, count, body);
  std::printf("peak memory: %ld KiB\n", PeakKiB());
  FinalizeMBase();
  ClearStoreKey();
  return gFailures == 0 ? bench::ExitCode() : 1;
}
