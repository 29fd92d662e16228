#include "addrbook/net/oauth_task.h"

#include <gtest/gtest.h>

#include "addrbook/net/oauth_test_support.h"

namespace {

using OAuthTaskTest = TOAuthPeerTest;

TEST_F(OAuthTaskTest, AFirstRunSignsInInTheBrowserAndALaterRunChecksTheStoredToken) {
  ASSERT_TRUE(Task()->CheckAuth(false)) << fLog << PeerLog();
  EXPECT_EQ(fBrowserRuns, 1);
  const std::string log = PeerLog();
  EXPECT_NE(log.find("\"grant\": \"authorization_code\", \"pkce\": true"), std::string::npos) << log;
  EXPECT_NE(log.find("\"login_hint\": \"ann@example.test\""), std::string::npos) << log;
  const std::string access = Stored().Access, refresh = Stored().Refresh;
  EXPECT_EQ(access.rfind("at-", 0), 0u);
  EXPECT_EQ(refresh.rfind("rt-", 0), 0u);

  // A later run: the stored token is checked (in a form body) and used, no browser.
  FinalizeAuthDB();
  auto later = Task();
  TWebDavRequest r(hrmGET, "https://localhost/x");
  ASSERT_TRUE(later->AddAuthInfo(r));
  EXPECT_EQ(r.Headers(), std::vector<std::string>{"Authorization: Bearer " + access});
  EXPECT_EQ(fBrowserRuns, 1);
  EXPECT_NE(PeerLog().find("{\"method\": \"POST\", \"path\": \"/oauth2/v1/tokeninfo\", \"auth\": \"\", \"fields\": "
                           "[\"access_token\"]}"),
            std::string::npos)
      << PeerLog();
  ExpectNoTokenLogged({access, refresh});
}

TEST_F(OAuthTaskTest, AnExpiredTokenIsRefreshedAndTheTurnedOverRefreshTokenKept) {
  ASSERT_TRUE(Task()->CheckAuth(false)) << fLog;
  const std::string oldAccess = Stored().Access, oldRefresh = Stored().Refresh;
  Control({{"expire", "1"}});
  auto later = Task();
  ASSERT_TRUE(later->CheckAuth(false)) << fLog;
  EXPECT_EQ(fBrowserRuns, 1);
  const TTokens now = Stored();
  EXPECT_NE(now.Access, oldAccess);
  EXPECT_NE(now.Refresh, oldRefresh);
  // The refresh after that takes the new refresh token: the peer has spent the old one.
  Control({{"expire", "1"}});
  ASSERT_TRUE(Task()->CheckAuth(false)) << fLog;
  EXPECT_EQ(fBrowserRuns, 1);
  EXPECT_EQ(Count(PeerLog(), "\"grant\": \"refresh_token\""), 2u);
  ExpectNoTokenLogged({oldAccess, oldRefresh, now.Access, now.Refresh});
}

TEST_F(OAuthTaskTest, AFailedRefreshSignsInAgainWithTheAccountAsLoginHint) {
  ASSERT_TRUE(Task()->CheckAuth(false));
  Control({{"expire", "1"}, {"fail_refresh", "1"}});
  ASSERT_TRUE(Task()->CheckAuth(false)) << fLog;
  EXPECT_EQ(fBrowserRuns, 2);
  EXPECT_EQ(Count(PeerLog(), "\"login_hint\": \"ann@example.test\""), 2u);
}

// A browser that comes back with another state, a token reply too long to
// be one, and a service without a client identifier: no token, and the run stops.
TEST_F(OAuthTaskTest, ASignInThatCannotBeTrustedOrReadGivesNoToken) {
  fStateChange = "x";
  EXPECT_FALSE(Task()->CheckAuth(false));
  EXPECT_EQ(PeerLog().find("authorization_code"), std::string::npos) << "the code is not exchanged";
  EXPECT_NE(fLog.find("another sign-in"), std::string::npos) << fLog;

  // A code taken on its way back is no use without this run's verifier: the
  // service refuses it, and spent, it gives this run nothing either.
  fStateChange.clear();
  auto task = Task();
  task->Hooks.OpenBrowser = [this](const std::string &URL) {
    ++fBrowserRuns;
    fBrowsers.emplace_back([this, URL] {
      const std::string to = peer_tool::RunTool(
          {"curl", "-s", "--cacert", fCert, "-o", "/dev/null", "-w", "%{redirect_url}", URL}, "");
      const std::size_t at = to.find("code="), end = to.find('&', at);
      TWebDavRequest stolen(hrmPOST, fService.TokenEndpoint);
      stolen.fParameterFormat = hfForm;
      stolen.AddParam("code", at == std::string::npos ? "" : to.substr(at + 5, end - at - 5))
          .AddParam("client_id", fService.ClientID)
          .AddParam("code_verifier", "a-verifier-of-another-run-a-verifier-of-another-run")
          .AddParam("grant_type", "authorization_code");
      stolen.Execute(nullptr);
      peer_tool::RunTool({"curl", "-s", "-o", "/dev/null", "--max-time", "10", to}, "");
    });
    return true;
  };
  EXPECT_FALSE(task->CheckAuth(false));
  // The taken code with another verifier, then the run's own exchange of the spent code.
  EXPECT_EQ(Count(PeerLog(), "\"pkce\": false"), 2u) << PeerLog();
  EXPECT_EQ(Count(PeerLog(), "\"pkce\": true"), 0u);

  Control({{"big_reply", "32768"}});
  EXPECT_FALSE(Task()->CheckAuth(false));
  EXPECT_EQ(Count(PeerLog(), "\"pkce\": true"), 1u);
  EXPECT_EQ(Stored().Access, "");

  const std::size_t before = PeerLog().size();
  fService.ClientID.clear();
  auto unconfigured = Task();
  TWebDavRequest r(hrmGET, "https://localhost/x");
  EXPECT_FALSE(unconfigured->AddAuthInfo(r));
  EXPECT_EQ(PeerLog().size(), before) << "nothing was sent";
  EXPECT_NE(fLog.find("not configured"), std::string::npos) << fLog;
}

TEST(OAuthPkce, TheChallengeIsTheBase64UrlOfTheVerifiersSha256) {
  // RFC 7636, appendix B.
  EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

}  // namespace
