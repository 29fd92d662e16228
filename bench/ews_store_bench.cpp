// Stores 20,000 new items into one folder of an EWS account through the fake
// bridge library of the tests (the bodies of each item before it, as the
// library sends them), and prints the time per 1,000 items at 5,000, 10,000
// and 20,000 stored items. Goal: the storing stays linear, the last 1,000
// items within 1.5 times the time of the first 1,000. Any failure to do the
// work exits non-zero.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_goals.h"
#include "config/store_files.h"
#include "connectors/ews/ews_connection_task.h"
#include "connectors/ews/ews_facade.h"
#include "connectors/ews/ews_library.h"
#include "connectors/ews/ews_mail_folder.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "msgbase/base_names.h"
#include "msgbase/unix_folder_store.h"
#include "net/tasks/mail_checkers.h"
#include "platform/utf.h"

namespace {

namespace fs = std::filesystem;
constexpr const char *kName = "ews_store_bench";

}  // namespace

int main() {
  const int Items = bench::Size(20000, 2000), Step = Items / 20;
  const char *TmpEnv = std::getenv("TMPDIR");
  std::string DirTemplate = std::string(TmpEnv && *TmpEnv ? TmpEnv : "/tmp") + "/ews-store-bench-XXXXXX";
  std::vector<char> DirBuf(DirTemplate.begin(), DirTemplate.end());
  DirBuf.push_back(0);
  if (!mkdtemp(DirBuf.data())) {
    bench::StepFailed(kName, "no temporary folder");
    return 1;
  }
  const std::string Dir = DirBuf.data();

  // The script of the fake: one Inbox and every item with its properties.
  {
    std::ofstream S(Dir + "/script.txt");
    S << "folder\tRoots\t\tinbox-key\tInbox\t0/0\t1/4\tck-inbox\nthreads\t2\nstats\tinbox-key\t" << Items << "\n";
    for (int I = 0; I < Items; ++I) {
      const std::string Id = "item-" + std::to_string(100000 + I);
      S << "mail\tinbox-key\t" << Id << "\tMail " << I << "\n"
        << "body\t" << Id << "\tsubject\tMail number " << I << "\n"
        << "body\t" << Id << "\tfrom\tSender " << (I % 50) << " <sender" << (I % 50) << "@example.org>\n"
        << "body\t" << Id << "\tbody\tThe text of mail " << I << ", a line or two long.\tSecond line.\n"
        << "body\t" << Id << "\tflags\tIsRead\n";
    }
  }
  setenv("PELLAM_EWS_FAKE_SCRIPT", (Dir + "/script.txt").c_str(), 1);
  ews::SetEwsLibraryPathForTest(PELLAM_EWS_FAKE_LIBRARY);

  SetStoreEncrypted(true);
  SetStoreKey("0123456789abcdef", 16, 2);
  InstallUnixFolderStore();
  const std::u16string BaseFile = Utf8ToUtf16(Dir + "/inbox" + Utf16ToUtf8(GetMsgBaseExt()));
  MsgBaseFileNameOfFolder() = [&](TMailFolder *F) {
    return dynamic_cast<ews::TEwsMailFolder *>(F) ? BaseFile : std::u16string();
  };

  RegisterMailCheckers();
  TUser U;
  U.AfterConstruction();
  U.SetName(u"bench");
  U.SetProtocolType(uptEws);
  U.CreateFolders();
  TAccountSettings Settings(U);
  Settings.SetReceiveHost(u"https://ews.bench/EWS/Exchange.asmx");
  Settings.SetReceiveUser(u"bench@ews.bench");
  Settings.SetReceivePassword(u"bench");
  if (!U.EnsureProtocolHandler()) {
    bench::StepFailed(kName, "no protocol handler for the account");
    return 1;
  }

  // The times at which every Step-th item was stored.
  std::vector<double> At(Items / Step + 1, -1);
  std::atomic<bool> Done{false};
  const auto T0 = bench::Clock::now();
  At[0] = 0;
  std::thread Watch([&] {
    while (!Done) {
      ews::TEwsFacade *F = ews::TEwsFacadeView(U.ProtocolHandler()).get();
      const int Stored = F ? F->NumStoredItems.load() : 0;
      for (int K = 1; K <= Stored / Step && K < static_cast<int>(At.size()); ++K)
        if (At[K] < 0) At[K] = bench::SecondsSince(T0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  {
    ews::TEwsConnectionCentreTask Task(&U);
    Task.Execute();
    if (!Task.WaitJob(600000)) bench::StepFailed(kName, "the load did not end");
  }
  Done = true;
  Watch.join();
  ews::TEwsFacade *F = ews::TEwsFacadeView(U.ProtocolHandler()).get();
  const int Stored = F ? F->NumStoredItems.load() : 0;
  const double Total = bench::SecondsSince(T0);
  if (Stored != Items) {
    bench::StepFailed(kName, "stored " + std::to_string(Stored) + " of " + std::to_string(Items) + " items");
  } else {
    for (int K = 1; K < static_cast<int>(At.size()); ++K)
      if (At[K] < 0) At[K] = Total;
    // The time of the Step items that end at item N, scaled to 1,000 items.
    auto Per1000 = [&](int N) { return (At[N / Step] - At[N / Step - 1]) * 1000.0 / Step; };
    std::printf("EWS items stored into one folder: %d in %.2f s\n", Items, Total);
    for (int N : {Items / 4, Items / 2, Items})
      std::printf("  at %6d items: %.1f ms per 1,000 items\n", N, Per1000(N) * 1000.0);
    std::printf("  the first %d items: %.1f ms per 1,000 items\n", Step, Per1000(Step) * 1000.0);
    const double First = Per1000(Step), Last = Per1000(Items);
    bench::Goal(Last <= 1.5 * First, "the last 1,000 items took %.1f ms, within 1.5 times the first %.1f ms",
                Last * 1000.0, First * 1000.0);
  }
  ews::UnloadEwsLibrary();
  std::error_code Ec;
  fs::remove_all(Dir, Ec);
  ClearStoreKey();
  if (bench::StepFailures()) return 1;
  return bench::ExitCode();
}
