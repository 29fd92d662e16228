/*
 * Drives the download manager against local servers and checks what the asking windows are told,
 * what the cache serves and which requests stay waiting or blocked. The fixture owns three message
 * targets: fDone hands finished downloads to Mgr, and the two in Win record what reaches them in
 * Told. A test sets the rules, asks through Ask, lets messages run in WaitTold, then reads Told
 * and the manager's lists. Nothing arrives unless messages are dispatched, because the download
 * threads only post. TNginx serves good files and https, while THttpPeer gives the broken answers.
 */
#include "render/remote/dl_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "net/http/http_test_support.h"
#include "render/remote/remote_test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kImgMsg = 1500;

// The second test finds nginx where the search path of an ordinary user often does not reach.
bool HaveNginx() {
  return peer_tool::HaveTool("nginx") || access("/usr/sbin/nginx", X_OK) == 0;
}

class DlManagerTest : public RemoteTest {
protected:
  // One message as a window received it: Id is the number given to Ask, and State is the TDLState
  // the download ended in.
  struct TTold {
    HWND Wnd;
    WPARAM Id;
    LPARAM State;
  };
  void SetUp() override {
    RemoteTest::SetUp();
    SetMainThread();
    // 3178 must be the ConMsgId Mgr is built with below. The test for Mgr matters in TearDown,
    // where messages of stopped downloads are still dispatched after Mgr has become null.
    fDone = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg == 3178 && Mgr) Mgr->NewFileDownloadInfo(M.WParam);
      return 0;
    });
    for (HWND &w : Win)
      w = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
        if (M.Msg == kImgMsg) Told.push_back({M.Wnd, M.WParam, M.LParam});
        return 0;
      });
    // Mgr keeps a plain pointer to the rules, so they are created before it and TearDown destroys
    // them after it.
    Rules = std::make_unique<TImgRulesMngr>(Dir + u"rules.edt", Clock());
    Mgr = std::make_unique<TDLManager>(3178, fDone, Rules.get(), Dir + u"imgfiles/", Clock());
    Mgr->LoadFilesBD();
    // TNginx overwrites this variable for the whole process. The value is copied into a string
    // because a later setenv may invalidate the pointer that getenv returned.
    const char *old = std::getenv("SSL_CERT_FILE");
    fHadCert = old != nullptr;
    if (old) fOldCert = old;
  }
  void TearDown() override {
    // The order matters: destroying the manager ends its threads, then the messages they posted
    // are drained while their targets still exist, and only then are the targets released.
    Mgr.reset();
    Rules.reset();
    ProcessMessages();
    for (HWND w : Win) DeallocateMessageTarget(w);
    DeallocateMessageTarget(fDone);
    if (fHadCert)
      ::setenv("SSL_CERT_FILE", fOldCert.c_str(), 1);
    else
      ::unsetenv("SSL_CERT_FILE");
    RemoteTest::TearDown();
  }
  // Asks for Url as window W (0: the cache only); the picture when served now.
  std::optional<std::string> Ask(const std::u16string &Url, HWND W, WPARAM Id = 1, bool Force = false,
                                 const std::u16string &Context = u"", const std::u16string &Base = u"") {
    // An empty optional means the cache did not serve the address now, whether the request was
    // queued, blocked, left waiting or refused. The tests tell these apart by the manager's lists.
    std::unique_ptr<TMemoryStream> out;
    if (!Mgr->DownLoadUrl(Url, Context, Base, stDonloadImg, W, kImgMsg, Id, bitOnlyFullLoad, out, Force))
      return std::nullopt;
    return out ? out->DataString() : std::string();
  }
  // Returns as soon as N messages are there, or after 30 seconds. More than N also passes, so a
  // test that needs an exact number calls ProcessMessages and compares the size afterwards.
  bool WaitTold(std::size_t N) {
    DispatchingWait([&] { return Told.size() >= N; }, 30000);
    return Told.size() >= N;
  }
  std::vector<std::string> CacheFiles() const {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(Utf16ToUtf8(Dir + u"imgfiles/")))
      out.push_back(e.path().filename().string());
    return out;
  }

  HWND Win[2] = {0, 0};
  std::vector<TTold> Told;
  std::unique_ptr<TImgRulesMngr> Rules;
  std::unique_ptr<TDLManager> Mgr;

private:
  HWND fDone = 0;
  bool fHadCert = false;
  std::string fOldCert;
};

// nginx with two pictures in its folder.
struct TNginx {
  // Peer is the first member, so the server script has run before the body asks for its ports and
  // folder. SSL_CERT_FILE is the variable OpenSSL takes its CA file from; the https case depends
  // on it.
  TNginx() : Peer("nginx.sh", {}) {
    Port = Peer.PortOf("PORT");
    TlsPort = Peer.PortOf("TLS_PORT");
    Root = u"http://127.0.0.1:" + Utf8ToUtf16(std::to_string(Port));
    std::ofstream(Peer.File("www/img.png"), std::ios::binary) << Picture;
    std::ofstream(Peer.File("www/b.gif"), std::ios::binary) << "GIF89a-second";
    ::setenv("SSL_CERT_FILE", Peer.File("rsa.crt").c_str(), 1);
  }
  // A constructor cannot use the ASSERT macros, so each test that builds a TNginx asserts this
  // itself before it goes on.
  bool Ok() const { return Peer.Started && Port > 0 && TlsPort > 0; }
  TScriptedPeer Peer;
  int Port = 0, TlsPort = 0;
  std::u16string Root;
  std::string Picture = "\x89PNG\r\n\x1a\n-a-picture-from-nginx";
};

// This has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, so inside a
// helper they would not end the test. With CI set, a missing nginx is a failure and not a skip.
#define NEED_NGINX()                                                          \
  if (!HaveNginx()) {                                                         \
    if (std::getenv("CI")) FAIL() << "nginx is not installed (scripts/install-deps.sh)"; \
    GTEST_SKIP() << "nginx is not installed";                                 \
  }

TEST_F(DlManagerTest, TwoWindowsShareOneDownloadAndAreServedFromTheCache) {
  NEED_NGINX();
  TNginx nginx;
  ASSERT_TRUE(nginx.Ok());
  Rules->AddRuleN(stUrl, uctBegin, u"127.0.0.1");
  const std::u16string url = nginx.Root + u"/img.png";
  EXPECT_FALSE(Ask(url, Win[0], 7));
  EXPECT_FALSE(Ask(url, Win[1], 8));
  EXPECT_FALSE(Ask(url, Win[1], 8)) << "the same request again is listed once";
  EXPECT_EQ(Mgr->Downloading(), 1) << "one thread for both windows";
  ASSERT_TRUE(WaitTold(2));
  // Gives a surplus third message the chance to arrive before the exact count is checked.
  ProcessMessages();
  ASSERT_EQ(Told.size(), 2u);
  for (const TTold &t : Told) EXPECT_EQ(t.State, dlsDone);
  // The order in which the two windows are told is left open, so sums are compared: the ids 7 and
  // 8 give 15 either way.
  EXPECT_EQ(Told[0].Wnd + Told[1].Wnd, Win[0] + Win[1]);
  EXPECT_EQ(Told[0].Id + Told[1].Id, 15u);
  EXPECT_EQ(Ask(url, Win[0]), nginx.Picture);
  EXPECT_EQ(Ask(url, 0), nginx.Picture) << "printing reads the cache";
  // A relative address against the document's base, quoted as it stands in HTML.
  EXPECT_EQ(Ask(u"/img.png", Win[0], 1, false, u"", u"\"" + nginx.Root + u"/\""), nginx.Picture);
  Rules->SetMainRule(mrAllDisable);
  EXPECT_EQ(Ask(url, Win[1]), nginx.Picture) << "cached: served though the rules now deny it";
  EXPECT_TRUE(Mgr->Blocked().empty());
  for (const std::string &f : CacheFiles()) {
    // Reads the bytes as they lie on disk, without the store layer that decodes them.
    const std::string raw = ReadRaw(Dir + u"imgfiles/" + Utf8ToUtf16(f));
    EXPECT_EQ(raw.find("a-picture-from-nginx"), std::string::npos) << f;
    EXPECT_EQ(raw.find("127.0.0.1"), std::string::npos) << f;
    EXPECT_EQ(raw.find("img"), std::string::npos) << f;
  }
  // The next start serves it as well.
  Mgr = std::make_unique<TDLManager>(3178, 0, Rules.get(), Dir + u"imgfiles/", Clock());
  // The assignment builds the new manager first and then destroys the old one, which writes its
  // index as it goes. Loading has to come after both, or it could miss what the old one wrote.
  Mgr->LoadFilesBD();
  EXPECT_EQ(Ask(url, 0), nginx.Picture);
}

TEST_F(DlManagerTest, DeniedAddressesAreBlockedUnknownOnesWaitForTheUser) {
  NEED_NGINX();
  TNginx nginx;
  ASSERT_TRUE(nginx.Ok());
  // One rule denies /img.png and none covers /b.gif, so the same main rule gives one blocked and
  // one waiting address.
  Rules->AddRuleN(stUrl, uctSubstr, u"/img.png")->fPermit = false;
  const std::u16string denied = nginx.Root + u"/img.png", unknown = nginx.Root + u"/b.gif";
  const std::u16string ctx = MakeImgRequestContext(u"Inbox", u"a@example.com", u"Hi");
  EXPECT_FALSE(Ask(denied, Win[0], 1, false, ctx));
  EXPECT_EQ(Mgr->Blocked().size(), 1u);
  EXPECT_EQ(Mgr->Storage().FindFidByUrl(denied), nullptr) << "no entry for a blocked address";
  EXPECT_FALSE(Ask(unknown, Win[0], 2, false, ctx));
  EXPECT_FALSE(Ask(unknown, Win[1], 3, false, u"other"));
  EXPECT_EQ(Mgr->Downloading(), 0);
  // Two windows asked, but the count is of addresses. Their two contexts are kept under the one
  // address, in the order of asking.
  EXPECT_EQ(Mgr->GetUnknownUrlsCount(), 1);
  const auto waiting = Mgr->GetUnknownUrls();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].Url, unknown);
  EXPECT_EQ(waiting[0].Contexts, (std::vector<std::u16string>{ctx, u"other"}));
  std::vector<std::u16string> urls;
  EXPECT_TRUE(Mgr->HaveInfo(ctx, &urls));
  EXPECT_EQ(urls, std::vector<std::u16string>{unknown});
  EXPECT_FALSE(Mgr->HaveInfo(u"nobody"));

  // The user lets it come: both waiting windows are told.
  EXPECT_TRUE(Mgr->ForceDownloadUrl(unknown, 0));
  ASSERT_TRUE(WaitTold(2));
  EXPECT_EQ(Told[0].State, dlsDone);
  EXPECT_EQ(Mgr->GetUnknownUrlsCount(), 0);
  EXPECT_EQ(Ask(unknown, Win[0]), "GIF89a-second");

  // The force flag downloads a denied address.
  Told.clear();
  // Force passes over the deny rule for this request. Once the file is cached, the plain Ask below
  // is served although the rule still stands.
  EXPECT_FALSE(Ask(denied, Win[1], 9, true));
  ASSERT_TRUE(WaitTold(1));
  EXPECT_EQ(Told[0].State, dlsDone);
  EXPECT_EQ(Ask(denied, Win[1]), nginx.Picture);

  // A waiting address the user refuses is forgotten; so are the blocked requests.
  EXPECT_FALSE(Ask(nginx.Root + u"/c.png", Win[0], 4, false, ctx));
  EXPECT_EQ(Mgr->GetUnknownUrlsCount(), 1);
  // The different case is intended: entries are found without regard to case, so /C.PNG removes
  // the one made for /c.png. The second attempt returns false because nothing is left.
  EXPECT_TRUE(Mgr->ForceDeleteUrl(nginx.Root + u"/C.PNG"));
  EXPECT_EQ(Mgr->GetUnknownUrlsCount(), 0);
  EXPECT_EQ(Mgr->Storage().FindFidByUrl(nginx.Root + u"/c.png"), nullptr);
  EXPECT_FALSE(Mgr->ForceDeleteUrl(nginx.Root + u"/c.png"));
  Mgr->ForceDeleteAll();
  EXPECT_TRUE(Mgr->Blocked().empty());
}

TEST_F(DlManagerTest, ForcingAllRetriesTheWindowsBlockedRequestsAndRecheckingFollowsTheRules) {
  NEED_NGINX();
  TNginx nginx;
  ASSERT_TRUE(nginx.Ok());
  Rules->SetMainRule(mrAllDisable);
  EXPECT_FALSE(Ask(nginx.Root + u"/img.png", Win[0], 5));
  EXPECT_FALSE(Ask(nginx.Root + u"/b.gif", Win[1], 6));
  // Both requests are blocked, one for each window. Only the one of Win[0] is retried, so one
  // message is expected.
  Mgr->ForceDownloadAll(Win[0]);
  ASSERT_TRUE(WaitTold(1));
  ProcessMessages();
  ASSERT_EQ(Told.size(), 1u) << "only the blocked request of that window";
  EXPECT_EQ(Told[0].Wnd, Win[0]);
  EXPECT_EQ(Told[0].State, dlsDone);
  EXPECT_EQ(Mgr->Blocked().size(), 2u) << "blocked requests stay listed";

  Rules->SetMainRule(mrDenyUnknown);
  EXPECT_FALSE(Ask(nginx.Root + u"/b.gif?a", Win[0], 1));
  EXPECT_FALSE(Ask(nginx.Root + u"/b.gif?b", Win[0], 2));
  EXPECT_EQ(Mgr->GetUnknownUrlsCount(), 2);
  // After the recheck ?a is permitted and downloads, which tells the request with id 1. ?b is
  // denied and loses its entry. Neither waits for the user any longer, so the count falls from 2
  // to 0.
  Rules->AddRuleN(stUrl, uctSubstr, u"?a");
  Rules->AddRuleN(stUrl, uctSubstr, u"?b")->fPermit = false;
  Told.clear();
  Mgr->ReCheckWaitedUrls();
  EXPECT_EQ(Mgr->GetUnknownUrlsCount(), 0);
  ASSERT_TRUE(WaitTold(1));
  EXPECT_EQ(Told[0].Id, 1u);
  EXPECT_EQ(Mgr->Storage().FindFidByUrl(nginx.Root + u"/b.gif?b"), nullptr);
}

TEST_F(DlManagerTest, ErrorsHttpsAndRefusedSchemes) {
  NEED_NGINX();
  TNginx nginx;
  ASSERT_TRUE(nginx.Ok());
  Rules->SetMainRule(mrAllEnable);
  const std::u16string tls = u"https://localhost:" + Utf8ToUtf16(std::to_string(nginx.TlsPort));
  // The same server and port as tls, reached by a name its certificate does not cover.
  const std::u16string wrongName = u"https://127.0.0.1:" + Utf8ToUtf16(std::to_string(nginx.TlsPort));
  struct {
    const char *Name;
    std::u16string Url;
    TDLState State;
  } cases[] = {
      {"https", tls + u"/img.png", dlsDone},
      {"a redirection", nginx.Root + u"/moved", dlsDone},
      {"a certificate for another host", wrongName + u"/img.png", dlsErrorConnect},
      {"not found", nginx.Root + u"/none.png", dlsErrorConnect},
      {"nobody listens", u"http://127.0.0.1:1/x.png", dlsErrorConnect},
  };
  WPARAM id = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    Told.clear();
    EXPECT_FALSE(Ask(c.Url, Win[0], ++id));
    ASSERT_TRUE(WaitTold(1));
    EXPECT_EQ(Told[0].State, c.State);
    // The entry outlives a failed download, and ReadyForSave tells whether it has a stored file. A
    // redirected picture is found under the address that was asked for.
    TFileInfoData *fid = Mgr->Storage().FindFidByUrl(c.Url);
    ASSERT_NE(fid, nullptr);
    EXPECT_EQ(fid->ReadyForSave(), c.State == dlsDone) << "a failure caches nothing";
  }
  // Two of the five cases succeed, https and the redirection, which with the index makes three
  // files.
  EXPECT_EQ(CacheFiles().size(), 3u) << "the index and the two pictures";
  // Even with everything permitted these must leave no trace: no waiting entry, no thread and no
  // blocked request. The address holding CR LF would otherwise break into the header lines of the
  // request.
  for (const char16_t *refused :
       {u"file:///etc/passwd", u"ftp://127.0.0.1/x.png", u"gopher://127.0.0.1/", u"javascript:alert(1)",
        u"http://127.0.0.1/a\r\nHost: b", u"/relative-without-base.png"}) {
    SCOPED_TRACE(Utf16ToUtf8(refused));
    EXPECT_FALSE(Ask(refused, Win[0], 99));
    EXPECT_EQ(Mgr->GetUnknownUrlsCount(), 0);
    EXPECT_EQ(Mgr->Downloading(), 0);
    EXPECT_TRUE(Mgr->Blocked().empty());
  }
  EXPECT_EQ(ResolveImageUrl(u"http://user:pw@127.0.0.1:8080/p.png", u""), u"http://127.0.0.1:8080/p.png");
  EXPECT_EQ(ResolveImageUrl(u"www.example.com/p.png", u""), u"http://www.example.com/p.png");
  // The quotes around the base are dropped and the path is added after its folder, so /dir/ stays
  // in the result.
  EXPECT_EQ(ResolveImageUrl(u"/p.png", u"'https://h.example/dir/'"), u"https://h.example/dir/p.png");
  // 99999 is above 65535, the highest port number, so the result is empty.
  EXPECT_EQ(ResolveImageUrl(u"http://h.example:99999/p.png", u""), u"");
}

TEST_F(DlManagerTest, HostileServersEndInErrorStatesAndLeaveNothingCached) {
  THttpPeer peer;
  ASSERT_GT(peer.Port, 0);
  Rules->SetMainRule(mrAllEnable);
  const std::u16string root = u"http://127.0.0.1:" + Utf8ToUtf16(std::to_string(peer.Port));
  // Each case lowers the limit it is about and leaves the others wide. For /slowclose a single
  // wait may last 30 seconds but the whole download only 1500 ms, so the total ends it first.
  struct {
    const char *Name;
    const char16_t *Path;
    TDLLimits Limits;
    TDLState State;
  } cases[] = {
      {"an endless body stops at the cap", u"/endless", {1024 * 1024, 15, 60000}, dlsErrorDownloadSaveToFile},
      {"a server that stops sending", u"/slow", {20 * 1024 * 1024, 1, 60000}, dlsErrorDownloadSocket},
      {"the whole download takes too long", u"/slowclose", {20 * 1024 * 1024, 30, 1500}, dlsErrorDownloadSocket},
      {"a body cut short", u"/chunkcut", {20 * 1024 * 1024, 15, 60000}, dlsErrorDownloadSocket},
      {"the answer is not HTTP", u"/badchunk", {20 * 1024 * 1024, 15, 60000}, dlsErrorDownloadSocket},
      {"a small body under the cap", u"/len/5000", {10000, 15, 60000}, dlsDone},
  };
  WPARAM id = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // Has to be set before Ask, since a download gets its limits when its thread is created.
    Mgr->Limits = c.Limits;
    Told.clear();
    const std::u16string url = root + c.Path;
    EXPECT_FALSE(Ask(url, Win[0], ++id));
    EXPECT_FALSE(Ask(url, Win[1], id));
    ASSERT_TRUE(WaitTold(2));
    EXPECT_EQ(Told[0].State, c.State);
    EXPECT_EQ(Told[1].State, c.State) << "every requester is told";
    EXPECT_EQ(Mgr->Storage().FindFidByUrl(url)->ReadyForSave(), c.State == dlsDone);
  }
  EXPECT_EQ(CacheFiles().size(), 2u) << "the index and the one good body";

  // Many endless pictures of one message: only a few run at once.
  Mgr->Limits = {1024 * 1024, 15, 60000, 2};
  Told.clear();
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(Ask(root + u"/endless?" + Utf8ToUtf16(std::to_string(i)), Win[0], 100 + i));
  EXPECT_EQ(Mgr->Downloading(), 2);
  EXPECT_EQ(Mgr->Pending(), 3);
  EXPECT_EQ(Mgr->GetUnknownUrlsCount(), 0) << "they wait for a place, not for the user";
  ASSERT_TRUE(WaitTold(5));
  for (const TTold &t : Told) EXPECT_EQ(t.State, dlsErrorDownloadSaveToFile);
  EXPECT_EQ(Mgr->Downloading() + Mgr->Pending(), 0);
}

}  // namespace
