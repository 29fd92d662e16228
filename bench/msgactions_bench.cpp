// Message actions on real bases of the encrypted store: the "flag" action
// marking 10,000 messages read in one run, and a move of 10,000 messages
// between two folders. Prints the time of each, the index bytes the flag
// change wrote per message beside the size of one index entry, and whether
// the goal (one entry's write per message) was met. Exits non-zero when a
// step fails or a count is wrong.
// Usage: msgactions_bench [message count]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/store_files.h"
#include "filters/msgactions/msg_action_registry.h"
#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/std_msg_actions.h"
#include "foundation/streams.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msgbase/base_index.h"
#include "msgbase/base_names.h"
#include "msgbase/base_store.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "bench/bench_folders.h"
#include "bench/bench_goals.h"

namespace {

using Clock = std::chrono::steady_clock;
int gFailures = 0;

double Seconds(Clock::time_point Since) { return std::chrono::duration<double>(Clock::now() - Since).count(); }

void Fail(const std::string &What) {
  std::fprintf(stderr, "msgactions_bench: %s\n", What.c_str());
  ++gFailures;
}

std::string Message(int I) {
  std::string m = "From: a" + std::to_string(I % 13) + "@example.org\r\nTo: b@example.org\r\nSubject: message " +
                  std::to_string(I) + "\r\nMessage-ID: <b" + std::to_string(I) + "@example.org>\r\n\r\n";
  while (m.size() < 2048) m += "body line of message " + std::to_string(I) + "\r\n";
  return m;
}

// Live messages of the folder, and how many of them carry all of Flags.
std::pair<int, int> Count(TMailFolder *F, std::uint32_t Flags) {
  TFolderSession MB(F, TSessionKind::Read);
  if (!MB) return {-1, -1};
  int live = 0, with = 0;
  for (std::int32_t i = 0; i < MB->Count(); ++i) {
    const std::uint32_t f = MB->Entry(i).Flags;
    if (f & mmflag::Deleted) continue;
    ++live;
    if ((f & Flags) == Flags) ++with;
  }
  MB.End();
  return {live, with};
}

}  // namespace

int main(int argc, char **argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : bench::Size(10000, 500);
  if (n <= 0) {
    Fail("the message count must be positive");
    return 1;
  }
  TTempDir dir("msgactions-bench");
  SetStoreEncrypted(true);
  SetStoreKey("0123456789abcdef", 16, 2);
  TUser U;
  U.AfterConstruction();
  TMailFolder A, B;
  A.User = B.User = &U;
  std::map<TMailFolder *, std::u16string> files{{&A, Utf8ToUtf16(dir.Path() + "/A.EPB")},
                                                 {&B, Utf8ToUtf16(dir.Path() + "/B.EPB")}};
  bench::InstallBenchFolders(files);

  {
    auto t = Clock::now();
    TFolderSession MB(&A, TSessionKind::Write);
    if (!MB) {
      Fail("folder A cannot be written");
      return 1;
    }
    for (int i = 0; i < n; ++i) {
      TMemoryStream S(Message(i));
      if (!MB->StoreMsg(&S, {}, 0, 0, u"").Stored()) {
        Fail("store failed at " + std::to_string(i));
        return 1;
      }
    }
    if (!MB->Commit()) {
      Fail("the folder's base does not commit");
      return 1;
    }
    MB.End();
    std::printf("fill:     %8.3f s  %d messages of 2 KB\n", Seconds(t), n);
  }

  // The flag change, with the index bytes the shared store of the folder wrote meanwhile.
  {
    // The message base's own store, for its count of index bytes written.
    TUnixFolderBase WatchBase(&A);
    TFolderSession Watch(WatchBase, TSessionKind::Read);
    if (!Watch) {
      Fail("folder A cannot be opened");
      return 1;
    }
    const double entry = static_cast<double>(
        std::filesystem::file_size(Utf16ToUtf8(GetNewIndexFileNameOf(files[&A])))) / n;
    const std::int64_t before = WatchBase.Base().fIndex->Store().IndexBytesWritten();
    std::unique_ptr<TMailMessageAction> F = CreateMsgAction(u"flag", fcidStandard);
    for (int i = 0; i < n; ++i) F->AddFolderIdx(&A, i, 0, 0);
    F->SetDword(stdv::FlagsOn, mmflag::Read);
    auto t = Clock::now();
    F->MainAction();
    const double flag = Seconds(t);
    const double perMsg = static_cast<double>(WatchBase.Base().fIndex->Store().IndexBytesWritten() - before) / n;
    Watch.End();
    std::printf("flag:     %8.3f s  %8.0f messages/s  %.0f index bytes written per message, entries of about %.0f bytes\n",
                flag, n / flag, perMsg, entry);
    bench::Goal(perMsg <= entry, "a flag change costs one index entry's write (%.0f bytes for entries of %.0f)", perMsg, entry);
    if (Count(&A, mmflag::Read) != std::make_pair(n, n)) Fail("the flag change did not reach every message");
  }

  {
    TMsgCopyAction C(&A, &B);
    for (int i = 0; i < n; ++i) C.AddMsgIndirect(i, 0, mmflag::Read);
    C.SetBool(copyv::Move, true);
    auto t = Clock::now();
    C.MainAction();
    const double move = Seconds(t);
    std::printf("move:     %8.3f s  %8.0f messages/s\n", move, n / move);
    if (C.fCopyValidCount != n) Fail("the move stopped early");
    if (Count(&A, 0).first != 0 || Count(&B, 0).first != n) Fail("the folders do not hold what the move should leave");
  }

  FinalizeStdMsgActions();
  FreeMsgActionRegistry();
  RemoveUnixFolderStore();
  FinalizeMBase();
  ClearStoreKey();
  return gFailures ? 1 : bench::ExitCode();
}
