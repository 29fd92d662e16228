// Reads 50 feeds of 200 items each from nginx into an empty feed account,
// and a second time with nothing new, beside curl fetching the same 50 URLs
// in the same run, printing the wall-clock seconds of each. Goals: the first
// reading within three times curl's time plus the time the message base
// takes to store the same messages; the second within twice curl's time.
// Any failure to do the work exits non-zero.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_goals.h"
#include "bench/spawn.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "connectors/rss/rss_reader.h"
#include "filters/msgactions/msg_action_registry.h"
#include "model/account.h"
#include "model/folder.h"
#include "msgbase/base_names.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"

extern char **environ;

namespace {

using bench::Spawn;

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "feeds_bench: %s\n", Why.c_str());
  std::exit(1);
}

double Seconds(const std::chrono::steady_clock::time_point &Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

std::string Item(int Feed, int I) {
  std::string Body;
  for (int k = 0; k < 8; ++k) Body += "Paragraph " + std::to_string(k) + " of item " + std::to_string(I) + ". ";
  return "<item><guid>feed" + std::to_string(Feed) + "-item" + std::to_string(I) + "</guid><title>Item " +
         std::to_string(I) + " of feed " + std::to_string(Feed) +
         "</title><link>http://example.org/" + std::to_string(I) + "</link>"
         "<pubDate>Fri, 01 Jul 2005 10:20:30 GMT</pubDate><description>&lt;p&gt;" + Body +
         "&lt;/p&gt;</description></item>\n";
}

std::map<TMailFolder *, std::u16string> gFiles;

}  // namespace

int main() {
  const int FeedCount = bench::Size(50, 4), ItemCount = bench::Size(200, 10);
  const std::string Work = fs::temp_directory_path() / ("pellam-feeds-bench-" + std::to_string(getpid()));
  fs::create_directories(Work + "/nginx");
  std::string Out;
  const std::string Script = std::string(PELLAM_SOURCE_DIR) + "/tests/peers/nginx.sh";
  if (Spawn({"bash", Script, "start", Work + "/nginx"}, &Out) != 0) Fail("nginx did not start");
  struct TStop {
    std::string Script, Dir;
    ~TStop() {
      Spawn({"bash", Script, "stop", Dir});
      std::error_code Ec;
      fs::remove_all(fs::path(Dir).parent_path(), Ec);
    }
  } Stop{Script, Work + "/nginx"};
  const std::size_t At = Out.find("PORT=");
  if (At == std::string::npos) Fail("nginx printed no port");
  const std::string Base = "http://127.0.0.1:" + std::to_string(std::atoi(Out.c_str() + At + 5));

  std::vector<std::string> Urls;
  for (int f = 0; f < FeedCount; ++f) {
    std::string Doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>Feed " +
                      std::to_string(f) + "</title>\n";
    for (int i = 0; i < ItemCount; ++i) Doc += Item(f, i);
    Doc += "</channel></rss>\n";
    const std::string Name = "feed" + std::to_string(f) + ".xml";
    std::ofstream(Work + "/nginx/www/" + Name, std::ios::binary) << Doc;
    Urls.push_back(Base + "/" + Name);
  }

  // curl: the same URLs, each to a file.
  std::vector<std::string> Curl = {"curl", "-s", "-f", "--compressed"};
  for (int f = 0; f < FeedCount; ++f) {
    Curl.push_back("-o");
    Curl.push_back(Work + "/curl" + std::to_string(f) + ".xml");
    Curl.push_back(Urls[static_cast<std::size_t>(f)]);
  }
  // Each timed step starts with the disk's write-back of the steps before it
  // done, so that none pays for another's files.
  sync();
  auto T0 = std::chrono::steady_clock::now();
  if (Spawn(Curl) != 0) Fail("curl failed");
  const double CurlSeconds = Seconds(T0);

  // The program's limit of new connections per second (10 by default) would
  // set the pace of 50 feeds instead of the reading itself; curl has none.
  WorkplaceSettings().MaxConnectionsPerSecond = 0;
  SetStoreEncrypted(false);
  InstallUnixFolderStore();
  InitMsgActions();
  RegisterMsgActions();
  MsgBaseFileNameOfFolder() = [](TMailFolder *F) {
    auto It = gFiles.find(F);
    return It == gFiles.end() ? std::u16string() : It->second;
  };

  // The message base alone storing messages of the same size.
  {
    TMailFolder Plain;
    gFiles[&Plain] = Utf8ToUtf16(Work + "/plain.PLB");
    TUnixMsgBase MB(&Plain);
    if (!MB.BeginWrite()) Fail("cannot open the plain base");
    const std::string Msg = "Subject: x\r\nContent-Type: text/html\r\n\r\n" + Item(0, 0);
    sync();
    T0 = std::chrono::steady_clock::now();
    for (int i = 0; i < FeedCount * ItemCount; ++i) {
      TMemoryStream S(Msg);
      if (MB.StoreMsgExMemo(&S, "u" + std::to_string(i), 0, 0, u"") < 0) Fail("the base refused a message");
    }
    if (!MB.Commit()) Fail("the base did not commit");
    MB.EndWrite();
  }
  const double StoreSeconds = Seconds(T0);

  auto U = std::make_unique<TUser>();
  U->AfterConstruction();
  U->SetName(u"Feeds");
  std::vector<std::unique_ptr<TRssMailFolder>> Feeds;
  for (int f = 0; f < FeedCount; ++f) {
    Feeds.push_back(std::make_unique<TRssMailFolder>());
    TRssMailFolder *F = Feeds.back().get();
    F->AfterConstruction();
    F->SetData(U.get(), U->Folders, u"Feed " + Utf8ToUtf16(std::to_string(f)));
    U->Folders->AddSubFolder(F);
    F->SetFeedUrl(Utf8ToUtf16(Urls[static_cast<std::size_t>(f)]));
    gFiles[F] = Utf8ToUtf16(Work + "/feed" + std::to_string(f) + ".PLB");
  }
  double Reading[2] = {0, 0};
  for (int Pass = 0; Pass < 2; ++Pass) {
    sync();
    T0 = std::chrono::steady_clock::now();
    TRssConnectionCentreTask T(U.get());
    T.Execute();
    if (!T.WaitFinished(600000)) Fail("the reading did not finish");
    Reading[Pass] = Seconds(T0);
  }
  for (auto &F : Feeds) {
    TUnixMsgBase MB(F.get());
    if (!MB.BeginRead()) Fail("cannot read a feed folder");
    const int N = MB.Count();
    MB.EndRead();
    if (N != ItemCount) Fail("a feed folder holds " + std::to_string(N) + " messages, not " + std::to_string(ItemCount));
  }
  U->Folders->GetFolderList().Clear();

  std::printf("%d feeds of %d items: curl %.3f s, the base storing them alone %.3f s\n", FeedCount, ItemCount,
              CurlSeconds, StoreSeconds);
  std::printf("first reading %.3f s, second reading (nothing new) %.3f s\n", Reading[0], Reading[1]);
  bench::Goal(Reading[0] <= 3 * CurlSeconds + StoreSeconds,
              "the first reading within three times curl's time plus the store's (%.3f s of %.3f s)", Reading[0],
              3 * CurlSeconds + StoreSeconds);
  bench::Goal(Reading[1] <= 2 * CurlSeconds, "the second reading within twice curl's time (%.3f s of %.3f s)",
              Reading[1], 2 * CurlSeconds);
  return bench::ExitCode();
}
