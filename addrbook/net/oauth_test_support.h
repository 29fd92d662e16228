#pragma once
// The contacts service of tests/peers/oauth_carddav_peer.py over TLS for the
// sign-in and Google book tests: the token store in a working directory of
// the test's own (enciphered), and a "browser" that follows the
// authorisation URL to its redirection and then calls the loopback URI, as a
// desktop browser would (optionally with another state).

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "addrbook/auth_db.h"
#include "addrbook/net/oauth_task.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_server.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

inline std::string PeerFileText(const std::string &Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class TOAuthPeerTest : public ::testing::Test {
protected:
  void SetUp() override {
    PELLAM_NEED_SERVER("curl", "curl");
    fPeer = std::make_unique<TPeerServer>("oauth_carddav_peer.py", std::vector<std::string>{});
    fCert = fPeer->Value("CERT");
    fBase = "https://localhost:" + fPeer->Value("PORT");
    const std::string &base = fBase;
    fService = {base + "/o/oauth2/auth", base + "/oauth2/v3/token", base + "/oauth2/v1/tokeninfo",
                "pellam-test-client", "not-so-secret", "https://localhost/auth/carddav"};
    const char *old = std::getenv("SSL_CERT_FILE");
    fSavedCert = old ? old : "";
    ::setenv("SSL_CERT_FILE", fCert.c_str(), 1);
    SetExLogFolderForTest(Utf8ToUtf16(fWork.Path()));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    fSavedHooks = WorkplaceSectionHooks();
    const std::u16string work = Utf8ToUtf16(fWork.Path() + "/");
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
    FinalizeAuthDB();
  }
  void TearDown() override {
    for (std::thread &t : fBrowsers) t.join();
    FinalizeAuthDB();
    WorkplaceSectionHooks() = fSavedHooks;
    ClearStoreKey();
    SetExLogFolderForTest(u"");
    if (fSavedCert.empty())
      ::unsetenv("SSL_CERT_FILE");
    else
      ::setenv("SSL_CERT_FILE", fSavedCert.c_str(), 1);
  }

  std::unique_ptr<TGoogleAuthTask> Task() {
    auto t = std::make_unique<TGoogleAuthTask>(fService, u"ann@example.test", [this](int Code, const std::u16string &S) {
      std::lock_guard lock(fLogLock);
      fLog += std::to_string(Code) + " " + Utf16ToUtf8(S) + "\n";
    });
    t->Hooks = TestBrowser();
    t->SignInTimeout = std::chrono::seconds(20);
    return t;
  }
  // The hooks of a sign-in through the test's browser.
  TOAuthSignInHooks TestBrowser() {
    TOAuthSignInHooks h;
    h.OpenBrowser = [this](const std::string &URL) {
      ++fBrowserRuns;
      fBrowsers.emplace_back([this, URL] {
        std::string to = peer_tool::RunTool(
            {"curl", "-s", "--cacert", fCert, "-o", "/dev/null", "-w", "%{redirect_url}", URL}, "");
        if (!fStateChange.empty()) {
          const std::size_t at = to.find("state=");
          if (at != std::string::npos) to.insert(at + 6, fStateChange);
        }
        if (!to.empty()) peer_tool::RunTool({"curl", "-s", "-o", "/dev/null", "--max-time", "10", to}, "");
      });
      return true;
    };
    return h;
  }
  void Control(const std::vector<std::pair<std::string, std::string>> &Fields) {
    TWebDavRequest r(hrmPOST, fBase + "/control");
    r.fParameterFormat = hfForm;
    for (const auto &[name, value] : Fields) r.AddParam(name, value);
    ASSERT_TRUE(r.Execute(nullptr));
  }
  // The stored tokens of the account (any case of its name), as the store holds them now.
  struct TTokens {
    std::string Access, Refresh;
  };
  TTokens Stored() {
    std::lock_guard lock(AuthDBLock());
    TStoredAuthDC *item = GetAuthDB().GetAuthItem(u"goa2", u"ANN@example.test", false);
    return item ? TTokens{item->AccessToken(), item->RefreshToken()} : TTokens{};
  }
  std::string PeerLog() const { return PeerFileText(fPeer->File("requests.log")); }
  std::size_t Count(const std::string &Text, const std::string &Part) const {
    std::size_t n = 0;
    for (std::size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++n;
    return n;
  }
  // No token of the store in any text the run logged or wrote to the working directory, nor in a URL.
  void ExpectNoTokenLogged(const std::vector<std::string> &Tokens) {
    std::string files;
    for (const auto &e : std::filesystem::recursive_directory_iterator(fWork.Path()))
      if (e.is_regular_file()) files += PeerFileText(e.path().string());
    for (const std::string &t : Tokens) {
      ASSERT_FALSE(t.empty());
      EXPECT_EQ(fLog.find(t), std::string::npos) << "in the run's log";
      EXPECT_EQ(files.find(t), std::string::npos) << "in the working directory (the store is enciphered)";
      EXPECT_EQ(PeerLog().find(t), std::string::npos) << "in a URL";
    }
  }

  TTempDir fWork{"oauth"};
  std::unique_ptr<TPeerServer> fPeer;
  std::string fBase, fCert, fSavedCert, fStateChange;
  TOAuthService fService;
  TWorkplaceSectionHooks fSavedHooks;
  std::mutex fLogLock;
  std::string fLog;
  std::atomic<int> fBrowserRuns{0};
  std::vector<std::thread> fBrowsers;
};
