// A user's first synchronisation of a CardDAV book: the client against a
// private Radicale (tests/peers/radicale.sh) holding 1,000 and then 5,000
// cards, beside curl in the same run doing what the transfer needs: the
// PROPFIND of the entity tags and one multiget REPORT of every card. The
// local store's part (reading the cards into contacts of the book) is timed
// on its own from the same reply. Each side's best of three runs counts.
// Goals: the first synchronisation takes at most twice curl's time plus the
// local store's, and it grows linearly: Radicale's own time per card grows
// with the book (curl shows it), so the client's time beyond curl's is what
// is judged, its time per card at 5,000 within 1.5 times that at 1,000 (or
// of 0.02 ms, below which the difference is noise). A smoke run uses 100
// and 500 cards.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "addrbook/address_book.h"
#include "addrbook/carddav_vcard.h"
#include "addrbook/net/carddav_steps.h"
#include "addrbook/net/carddav_sync.h"
#include "addrbook/vobject.h"
#include "bench/bench_goals.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "carddav_sync_bench: %s\n", Why.c_str());
  std::exit(2);
}

std::string CardText(int I) {
  const std::string n = std::to_string(I);
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-" + n + "\r\nFN:Person " + n + "\r\nN:" + n +
         ";Person;;;\r\nEMAIL;TYPE=INTERNET:person" + n + "@example.org\r\nTEL;TYPE=WORK:+49 30 " + n +
         "\r\nORG:Example " + n + "\r\nEND:VCARD\r\n";
}

// A Radicale with Count cards in its book, stopped when it goes.
struct TServer {
  explicit TServer(int Count) : Dir("carddavbench") {
    Script = std::string(PELLAM_SOURCE_DIR) + "/tests/peers/radicale.sh";
    int code = -1;
    const std::string out = peer_tool::RunTool({Script, "start", Dir.Path()}, {}, &code);
    if (code != 0) Fail("Radicale did not start: " + out);
    for (const std::string &line : peer_tool::SplitLines(out))
      if (line.rfind("PORT=", 0) == 0) Port = line.substr(5);
    if (Port.empty()) Fail("Radicale printed no port");
    // The cards go straight into the storage, which the server reads as it finds it.
    const std::string book = Dir.Path() + "/collections/collection-root/test/book/";
    for (int i = 0; i < Count; ++i) {
      std::ofstream f(book + "p" + std::to_string(i) + ".vcf", std::ios::binary);
      f << CardText(i);
      if (!f) Fail("cannot write the cards into the storage");
    }
  }
  ~TServer() {
    int code = 0;
    peer_tool::RunTool({Script, "stop", Dir.Path()}, {}, &code);
  }
  std::string Base() const { return "http://127.0.0.1:" + Port; }
  TTempDir Dir;
  std::string Script, Port;
};

// curl's PROPFIND and multiget of every card; the multiget's reply.
std::string CurlTransfer(const TServer &S, int Count) {
  const std::string book = S.Base() + "/test/book/";
  std::string out;
  if (!peer_tool::RunToolOk({"curl", "-sf", "-u", "test:secret", "-X", "PROPFIND", "-H", "Depth: 1", "-H",
                             "Content-type: text/xml; charset=\"utf-8\"", "--data-binary", "@-", book},
                            out, {}, EtagsBody()))
    Fail("curl's PROPFIND failed");
  if (static_cast<int>(out.size()) < Count * 40) Fail("curl's listing is short");
  std::vector<std::string> hrefs;
  for (int i = 0; i < Count; ++i) hrefs.push_back("/test/book/p" + std::to_string(i) + ".vcf");
  if (!peer_tool::RunToolOk({"curl", "-sf", "-u", "test:secret", "-X", "REPORT", "-H",
                             "Content-type: text/xml; charset=\"utf-8\"", "--data-binary", "@-", book},
                            out, {}, MultigetBody(hrefs)))
    Fail("curl's REPORT failed");
  return out;
}

// The local store's part: the cards of the reply read into contacts of a fresh book.
void StoreCards(const std::string &Reply) {
  TAddressBook book;
  std::size_t at = 0;
  int stored = 0;
  for (;;) {
    const std::size_t b = Reply.find("BEGIN:VCARD", at);
    if (b == std::string::npos) break;
    const std::size_t e = Reply.find("END:VCARD", b);
    if (e == std::string::npos) break;
    at = e + 9;
    TVParser p;
    p.AddData(std::string_view(Reply).substr(b, at - b));
    if (!p.Root() || p.Root()->Children.empty()) continue;
    TAddressItem item;
    ReadCardDAVContact(*p.Root()->Children[0], item);
    if (book.Add(&item, aaoKeepCloudInfo | aaoSilent)) ++stored;
  }
  if (stored == 0) Fail("no card of the reply was stored");
}

struct TFigures {
  double Sync, Curl, Store;
};

TFigures Measure(int Count) {
  TServer server(Count);
  TFigures f{};
  std::string reply;
  f.Curl = bench::BestMs(3, [&] { reply = CurlTransfer(server, Count); });
  f.Store = bench::BestMs(3, [&] { StoreCards(reply); });
  f.Sync = bench::BestMs(3, [&] {
    TAddressBook book;
    book.fBookType = abhCardDAVServer;
    book.fSyncServer = Utf8ToUtf16(server.Base() + "/");
    book.fAuthUserID = u"test";
    book.fAuthPass = u"secret";
    book.fLdapAllowClearPassword = true;
    TCardDAVProto p(book);
    const TCardDAVSyncFigures r = p.Run();
    if (r.Downloaded != Count || book.Count() != Count)
      Fail("the synchronisation took " + std::to_string(r.Downloaded) + " of " + std::to_string(Count) + " cards");
  });
  std::printf("%d cards: synchronisation %.1f ms, curl %.1f ms, local store %.1f ms\n", Count, f.Sync, f.Curl, f.Store);
  return f;
}

}  // namespace

int main() {
  if (!peer_tool::HaveTool("curl")) Fail("curl is not installed");
  SetMainThread();
  const int small = bench::Size(1000, 100), large = bench::Size(5000, 500);
  const TFigures a = Measure(small), b = Measure(large);
  for (const auto &[n, f] : {std::pair{small, a}, std::pair{large, b}})
    bench::Goal(f.Sync <= 2 * f.Curl + f.Store, "first synchronisation of %d cards in %.1f ms, at most twice curl's %.1f ms plus the local store's %.1f ms",
                n, f.Sync, f.Curl, f.Store);
  const double perSmall = std::max(a.Sync - a.Curl, 0.0) / small, perLarge = std::max(b.Sync - b.Curl, 0.0) / large;
  bench::Goal(perLarge <= 1.5 * std::max(perSmall, 0.02),
              "linear: beyond curl's time %.3f ms a card at %d, %.3f ms at %d (at most 1.5 times)", perSmall, small,
              perLarge, large);
  return bench::StepFailures() ? 1 : bench::ExitCode();
}
