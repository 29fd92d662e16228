// The fast flag search of the message-base wrappers over a folder of 100,000
// messages in the encrypted store: the unread messages with attachments, then
// all messages, each found through the folder's wrapper, which opens the base
// the way the program does: from the folder's directory. Prints the times and
// the counts; fails when a count is not the expected one (16,666 and 90,000
// of 100,000) or the base does not open. Removes its temporary folder on
// every way out.
// Usage: msgbase_wrappers_bench [message count]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/store_files.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msgbase/base_store.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "bench/bench_goals.h"

namespace {

using Clock = std::chrono::steady_clock;

// The folder value that names a folder's own directory.
constexpr std::int32_t kFolderDirValue = 209;

// Closes the bases before the bench's folder goes, however main ends.
struct TBenchFolder {
  TTempDir Dir{"wrappers-bench"};
  ~TBenchFolder() { FinalizeMBase(); }
};

double Seconds(Clock::time_point Since) { return std::chrono::duration<double>(Clock::now() - Since).count(); }

// Message i: read when i % 3 == 0, with attachments when i % 4 == 0, deleted when i % 10 == 9.
std::uint32_t FlagsOf(int i) {
  std::uint32_t f = 0;
  if (i % 3 == 0) f |= mmflag::Read;
  if (i % 4 == 0) f |= mmflag::Attach;
  if (i % 10 == 9) f |= mmflag::Deleted;
  return f;
}

int Search(TFileMsgBaseWrapper &W, std::int32_t Flags, double &Time) {
  std::vector<TMailMessage *> got;
  TMsgFastSearch F(Flags);
  const auto t = Clock::now();
  W.FastMsgSearch(&F, &got);
  Time = Seconds(t);
  for (TMailMessage *M : got) M->Free();
  return static_cast<int>(got.size());
}

}  // namespace

int main(int argc, char **argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : bench::Size(100000, 2000);
  const TBenchFolder benchFolder;
  const std::string dir = benchFolder.Dir.Path();
  SetStoreEncrypted(true);
  SetStoreKey("0123456789abcdef", 16, 2);
  const std::u16string base = Utf8ToUtf16(dir + "/" + Utf16ToUtf8(GetMessagesFileName()));

  int unreadAttach = 0, live = 0;
  auto t = Clock::now();
  {
    TMsgBaseStore s(base);
    for (int i = 0; i < count; ++i) {
      const std::string msg = "From: sender" + std::to_string(i % 97) + "@example.org\r\nSubject: message " +
                              std::to_string(i) + "\r\nMessage-ID: <m" + std::to_string(i) +
                              "@example.org>\r\n\r\nbody of message " + std::to_string(i) + "\r\n";
      TUNewBaseIdxRecord r;
      std::string form;
      MakeRecordFormFromPayload(msg, r, form);
      r.Flags |= FlagsOf(i);
      s.Store(msg, r, std::move(form));
      const std::uint32_t f = FlagsOf(i);
      if (f & mmflag::Deleted) continue;
      ++live;
      if (!(f & mmflag::Read) && (f & mmflag::Attach)) ++unreadAttach;
    }
  }
  std::printf("msgbase_wrappers: %d messages stored in %.3f s\n", count, Seconds(t));

  InstallUnixFolderStore();
  TMailFolder folder;
  folder.TDataContainer::SetWStr(kFolderDirValue, Utf8ToUtf16(dir));
  TFileMsgBaseWrapper W(&folder);
  int rc = 0;
  // One outer session, as a virtual folder holds while it gathers its folders.
  for (bool outer : {false, true}) {
    if (outer && !W.BeginRead()) {
      std::fprintf(stderr, "msgbase_wrappers_bench: the folder's base does not open\n");
      return 1;
    }
    double tu = 0, ta = 0;
    const int nu = Search(W, mfsUnread | mfsAttach, tu);
    const int na = Search(W, 0, ta);
    std::printf("%s session: unread with attachments %d in %.4f s; all %d in %.4f s\n",
                outer ? "outer" : "own  ", nu, tu, na, ta);
    // Recorded at 100,000 messages: 0.030 and 0.040 s in a search's own
    // session, 0.004 and 0.021 s in an outer one; the goal leaves 2.5 times
    // the slower, for that count.
    const double limit = 0.1 * count / 100000.0;
    bench::Goal(std::max(tu, ta) <= limit, "%s session: each search of %d messages under %.3f s (slower %.4f s)",
                outer ? "outer" : "own", count, limit, std::max(tu, ta));
    if (nu != unreadAttach || na != live) {
      std::fprintf(stderr, "msgbase_wrappers_bench: expected %d and %d\n", unreadAttach, live);
      rc = 1;
    }
    if (outer) W.EndRead();
  }
  ClearStoreKey();
  return rc ? rc : bench::ExitCode();
}
