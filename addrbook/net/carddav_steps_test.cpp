/*
 * Checks the session's single steps: discovery, listing, download, create, change, delete and
 * login. Most tests run against a Radicale server started for each test and look at the result a
 * second way, through the server helper's own Put, Get and Status. The last test uses a scripted
 * HTTP peer to get replies that break off or are refused. Login and certificate tests build their
 * own sessions, since they depend on the password, the leave for plain passwords and the prompt.
 */
#include "addrbook/net/carddav_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "foundation/charsets.h"
#include "addrbook/net/radicale_test_support.h"
#include "net/http/http_test_support.h"

namespace {

// A Radicale of its own per test.
class RadicaleSteps : public ::testing::Test {
protected:
  void SetUp() override {
    PELLAM_NEED_RADICALE();
    fServer = std::make_unique<TRadicale>();
    fBase = fServer->Base;
    fBook = fServer->Book;
  }
  // ASSERT_TRUE in a helper returns from the helper only; the calling test is marked failed but
  // runs on.
  void CurlPut(const std::string &Name, const std::string &Text) { ASSERT_TRUE(fServer->Put(Name, Text)); }
  int CurlStatus(const std::string &Name) { return fServer->Status(Name); }
  std::string CurlGet(const std::string &Name) { return fServer->Get(Name); }
  static std::string Card(const std::string &Uid, const std::string &Name) { return TRadicale::Card(Uid, Name); }

  // The last argument gives leave to send the password over plain HTTP, which fBase needs. The log
  // callback holds this, so a session must not outlive its fixture.
  TCardDAVSession Session(std::u16string Password = u"secret") {
    return TCardDAVSession(TWebDavBasicAuthTask(u"test", std::move(Password), true),
                           [this](int Code, const std::u16string &Text) {
                             fLog.push_back(std::to_string(Code) + " " + UnicodeToCodePage(Text, CP_UTF8));
                           });
  }

  std::unique_ptr<TRadicale> fServer;
  std::string fBase, fBook;
  std::vector<std::string> fLog;
};

TEST_F(RadicaleSteps, DiscoveryFindsPrincipalHomeSetAndCollection) {
  TCardDAVSession s = Session();
  std::vector<TWebDavProfindResult> res;
  ASSERT_TRUE(s.FindProperty(fBase + "/", "D", "current-user-principal", "href", res));
  ASSERT_FALSE(res.empty());
  // Values come back as absolute URLs, here the base with /test/ added, while ListEtags hands out
  // bare paths.
  EXPECT_EQ(res[0].Value, fBase + "/test/");
  EXPECT_TRUE(res[0].HasValue);
  ASSERT_TRUE(s.FindProperty(fBase + "/test/", "C", "addressbook-home-set", "href", res));
  ASSERT_FALSE(res.empty());
  EXPECT_EQ(res[0].Value, fBase + "/test/");
  ASSERT_TRUE(s.FindProperty(fBase + "/test/", "D", "resourcetype", "addressbook", res));
  // The home set may answer for itself as well as for its members; HasValue marks the entries that
  // really have the addressbook type, and just the one book must remain.
  std::vector<std::string> books;
  for (const auto &r : res)
    if (r.HasValue) books.push_back(r.URI);
  EXPECT_EQ(books, std::vector<std::string>{fBook});
  // The log names methods and URLs, never the credentials.
  ASSERT_FALSE(fLog.empty());
  for (const std::string &l : fLog) {
    EXPECT_EQ(l.find("Basic"), std::string::npos) << l;
    EXPECT_EQ(l.find("secret"), std::string::npos) << l;
  }
}

TEST_F(RadicaleSteps, ListsDownloadsCreatesChangesAndDeletes) {
  for (const char *u : {"a", "b", "c"}) CurlPut(std::string(u) + ".vcf", Card(u, std::string("Name ") + u));
  TCardDAVSession s = Session();
  TWebDavEtags tags = s.ListEtags(fBook);
  ASSERT_TRUE(tags.Listed);
  EXPECT_TRUE(tags.Complete);
  std::vector<std::string> ids = tags.ItemIDs;
  // The order of a listing is the server's own, so both sides are sorted before they are compared.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"/test/book/a.vcf", "/test/book/b.vcf", "/test/book/c.vcf"}));
  for (const std::string &t : tags.ItemETags) EXPECT_FALSE(t.empty());

  std::vector<std::string> got;
  ASSERT_TRUE(s.Multiget(fBook, ids, [&](const std::string &Id, const std::string &Etag, const std::string &VCard) {
    EXPECT_FALSE(Etag.empty());
    EXPECT_NE(VCard.find("BEGIN:VCARD"), std::string::npos);
    got.push_back(Id);
  }));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, ids);

  std::string etag;
  // The tag returned here is the precondition for the change below. It is not renewed after that
  // change, which is why the second PutChange with it must fail.
  ASSERT_TRUE(s.PutNew(fBook, "/test/book/new.vcf", Card("new", "New One"), etag));
  EXPECT_FALSE(etag.empty());
  EXPECT_NE(CurlGet("new.vcf").find("FN:New One"), std::string::npos);
  // A second create of the same name is refused by If-None-Match.
  std::string again;
  EXPECT_FALSE(s.PutNew(fBook, "/test/book/new.vcf", Card("new", "Other"), again));

  ASSERT_TRUE(s.PutChange(fBook, "/test/book/new.vcf", etag, Card("new", "Changed")));
  EXPECT_NE(CurlGet("new.vcf").find("FN:Changed"), std::string::npos);
  // The old tag no longer matches.
  EXPECT_FALSE(s.PutChange(fBook, "/test/book/new.vcf", etag, Card("new", "Stale")));

  ASSERT_TRUE(s.Delete(fBook, "/test/book/new.vcf"));
  EXPECT_EQ(CurlStatus("new.vcf"), 404);
}

TEST_F(RadicaleSteps, OverTlsTheCertificateIsCheckedAndCredentialsGo) {
  const std::string tls = "https://localhost:" + fServer->fServer.Value("TLS_PORT");
  const char *old = std::getenv("SSL_CERT_FILE");
  // Copied at once, because a later setenv may overwrite the text that getenv points to.
  const std::string saved = old ? old : "";
  struct Case {
    bool Trusted;
    bool Listed;
  } cases[] = {{false, false}, {true, true}};
  ASSERT_TRUE(fServer->Put("a.vcf", TRadicale::Card("a", "A")));
  // The variable is set before the session is made. With missing.crt the server's certificate has
  // no root to check against and the listing must fail; with rsa.crt the same request succeeds.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Trusted);
    ::setenv("SSL_CERT_FILE", fServer->fServer.File(c.Trusted ? "rsa.crt" : "missing.crt").c_str(), 1);
    // Without leave for plain passwords: they go over TLS all the same.
    TCardDAVSession s(TWebDavBasicAuthTask(u"test", u"secret", false), {});
    const TWebDavEtags tags = s.ListEtags(tls + "/test/book/");
    EXPECT_EQ(tags.Listed, c.Listed);
    if (c.Listed) {
      EXPECT_EQ(tags.ItemIDs, std::vector<std::string>{"/test/book/a.vcf"});
    }
  }
  if (old)
    ::setenv("SSL_CERT_FILE", saved.c_str(), 1);
  else
    ::unsetenv("SSL_CERT_FILE");
  // Over plain HTTP without that leave the password stays home, and the server refuses.
  TCardDAVSession plain(TWebDavBasicAuthTask(u"test", u"secret", false), {});
  // Same user and password as over TLS; only the scheme differs, so a listing here would mean the
  // password had been sent in the clear.
  EXPECT_FALSE(plain.ListEtags(fBook).Listed);
}

TEST_F(RadicaleSteps, WrongPasswordAsksAndSendsOnceMore) {
  int asked = 0;
  TCardDAVSession s(TWebDavBasicAuthTask(u"test", u"wrong", true), {},
                    [&](std::u16string &User, std::u16string &Password) {
                      ++asked;
                      // The prompt receives the user name already in use, and writes its answer
                      // through the references.
                      EXPECT_EQ(User, u"test");
                      Password = u"secret";
                      return true;
                    });
  std::vector<TWebDavProfindResult> res;
  EXPECT_TRUE(s.FindProperty(fBase + "/", "D", "current-user-principal", "href", res));
  EXPECT_EQ(asked, 1);
  // One request with the wrong password and one with the password from the prompt; a third would
  // mean that discovery was started afresh or the login repeated.
  EXPECT_EQ(s.RequestsSent(), 2);
  EXPECT_FALSE(res.empty());
}

TEST_F(RadicaleSteps, CancelledPromptStopsEveryFurtherRequest) {
  TCardDAVSession s(TWebDavBasicAuthTask(u"test", u"wrong", true), {},
                    [](std::u16string &, std::u16string &) { return false; });
  std::vector<TWebDavProfindResult> res;
  EXPECT_FALSE(s.FindProperty(fBase + "/", "D", "current-user-principal", "href", res));
  EXPECT_TRUE(s.Cancelled());
  EXPECT_FALSE(s.ListEtags(fBook).Listed);
  // The count is still 1 after ListEtags: once the prompt is cancelled, later steps fail without
  // sending.
  EXPECT_EQ(s.RequestsSent(), 1);
}

// A listing whose XML is refused (a document type declaration) or breaks off
// is used as far as it was read, and the log says so with the reason.
TEST(CardDavScriptedSteps, AListingReadOnlyInPartIsLoggedWithItsReason) {
  THttpPeer peer;
  ASSERT_GT(peer.Port, 0);
  struct {
    const char *Scenario;
    bool Complete;
    const char *Reason;  // nullptr: no line
  } cases[] = {
      {"doctype", false, "a document type declaration, which is refused"},
      {"xmlcut", false, "unclosed token"},
      {"noetag", true, nullptr},
  };
  // The scenario name travels in the URL path, so each case asks for a different scripted reply.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Scenario);
    std::vector<std::string> log;
    TCardDAVSession s(TWebDavBasicAuthTask(u"", u"", false), [&](int Code, const std::u16string &Text) {
      log.push_back(std::to_string(Code) + " " + UnicodeToCodePage(Text, CP_UTF8));
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.Port) + "/dav/" + c.Scenario + "/home/a/";
    const TWebDavEtags tags = s.ListEtags(url);
    EXPECT_EQ(tags.Complete, c.Complete);
    const std::string want =
        c.Reason ? "223 The server's reply for " + url + " was read only in part: " + c.Reason : std::string();
    // Stays empty when no line has code 223, which is just what a case with a null Reason expects.
    std::string got;
    for (const std::string &l : log)
      if (l.rfind("223 ", 0) == 0) got = l;
    EXPECT_EQ(got, want);
  }
}

}  // namespace
