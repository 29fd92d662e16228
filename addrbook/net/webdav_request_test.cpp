/*
 * Checks how a request is split, assembled and signed, mostly through its accessors and
 * MakeRequest without any connection. The XML bodies are compared with golden files. Only the last
 * test calls Execute, against a local TLS peer whose certificate must be refused, and it changes
 * SSL_CERT_FILE for the process while it runs.
 */
#include "addrbook/net/webdav_request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "addrbook/net/carddav_steps.h"
#include "net/http/http_client.h"
#include "net/http/http_test_support.h"
#include "platform/utf.h"
#include "tests/support/test_files.h"

namespace {

TEST(WebDavRequest, SplitsTheUrl) {
  struct Case {
    const char *URL, *Host;
    // Port is what the URL named, 0 for none or an unusable one; SentPort is what MakeRequest puts
    // in its place, 443 or 80 by the scheme.
    int Port, SentPort;
    bool Secure;
    const char *Rq;
  } cases[] = {
      {"https://host:8443/dav/", "host", 8443, 8443, true, "/dav/"},
      {"http://host", "host", 0, 80, false, ""},
      {"HTTPS://host/a?b=c", "host", 0, 443, true, "/a?b=c"},
      {"http://host:port/x", "host", 0, 80, false, "/x"},
      {"https://host:99999/x", "host", 0, 443, true, "/x"},
      {"  \thttp://h.example:8080", "h.example", 8080, 8080, false, ""},
      {"", "", 0, 80, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.URL);
    TWebDavRequest r(hrmGET, c.URL);
    EXPECT_EQ(r.Host(), c.Host);
    EXPECT_EQ(r.Port(), c.Port);
    EXPECT_EQ(r.Secure(), c.Secure);
    EXPECT_EQ(r.RqString(), c.Rq);
    EXPECT_EQ(r.MakeRequest()->Port, c.SentPort);
  }
}

TEST(WebDavRequest, DuplicateCheckMatchesTheWholeName) {
  TWebDavRequest r(hrmGET, "https://h/");
  r.AddHeader("Authorization-Extra", "x");
  r.AddHeader("Authorization", "Basic a", true);
  r.AddHeader("Authorization", "Basic b", true);
  // "Basic a" gave way to "Basic b", while the longer name that starts the same stayed.
  EXPECT_EQ(r.Headers(), (std::vector<std::string>{"Authorization-Extra: x", "Authorization: Basic b"}));
  // Without the check a line is simply added.
  r.AddHeader("Authorization", "Bearer t");
  EXPECT_EQ(r.Headers().size(), 3u);
}

TEST(WebDavRequest, FormParametersSkipEmptyOnesAndJoinTheBody) {
  TWebDavRequest r(hrmPOST, "https://h/token");
  r.fParameterFormat = hfForm;
  r.AddParam("grant type", "a&b").AddParam("", "").AddParam("x", "1");
  r.AddContent("piece 1").AddContent("").AddContent("piece 2");
  const auto req = r.MakeRequest();
  // The pair of empty texts is gone, and the empty piece left no second CR LF between its
  // neighbours.
  EXPECT_EQ(req->Content, "grant+type=a%26b&x=1\r\npiece 1\r\npiece 2");
  ASSERT_FALSE(req->Lines.empty());
  EXPECT_EQ(req->Lines.front(), "content-type: application/x-www-form-urlencoded");
  EXPECT_EQ(req->RequestString, "/token");

  // Without a format set, parameters go into the URL after a '?', with the same form encoding.
  TWebDavRequest link(hrmGET, "https://h/check");
  link.AddParam("access_token", "t t");
  EXPECT_EQ(link.MakeRequest()->RequestString, "/check?access_token=t+t");
}

TEST(WebDavRequest, BodiesEqualTheGoldenFiles) {
  const std::string dir = std::string(PELLAM_TESTDATA_DIR) + "/addrbook/carddav/";
  EXPECT_EQ(PropfindBody("C", "addressbook-home-set"), test_files::ReadFile(dir + "propfind_home_set.xml"));
  EXPECT_EQ(EtagsBody(), test_files::ReadFile(dir + "propfind_etags.xml"));
  // The second href holds an '&', which XML text cannot carry unescaped.
  EXPECT_EQ(MultigetBody({"/test/book/a.vcf", "/test/book/b&c.vcf"}), test_files::ReadFile(dir + "report_multiget.xml"));
}

TEST(WebDavBasicAuth, SendsCredentialsOnlyOverTlsUnlessAllowed) {
  struct Case {
    const char *URL;
    bool AllowPlain, Expect;
  } cases[] = {
      {"https://h/", false, true},
      {"http://h/", false, false},
      {"http://h/", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.URL);
    TWebDavBasicAuthTask auth(u"user", u"p\u00e4ss", c.AllowPlain);
    TWebDavRequest r(hrmGET, c.URL);
    auth.AddAuthInfo(r);
    // Signed twice on purpose: the expected list still has a single line.
    auth.AddAuthInfo(r);
    if (c.Expect)
      EXPECT_EQ(r.Headers(), (std::vector<std::string>{"Authorization: Basic " + HttpBase64Encode("user:p\xc3\xa4ss")}));
    else
      EXPECT_TRUE(r.Headers().empty());
  }
  // Without a user nothing is added, although both https and the plain flag would permit it.
  TWebDavBasicAuthTask none(u"", u"x", true);
  TWebDavRequest r(hrmGET, "https://h/");
  none.AddAuthInfo(r);
  EXPECT_TRUE(r.Headers().empty());
}

// A CardDAV server whose certificate is refused is named in the failure with
// what was wrong, rather than "connection failed".
TEST(WebDavRequest, ARefusedCertificateNamesTheHostAndWhatWasWrong) {
  TTempDir certs("davcerts");
  ASSERT_TRUE(MakeLocalhostCertificate(certs.Path()));
  // An empty list of roots, so no issuer is known and the first case fails even with the right
  // host name.
  std::ofstream(certs / "none.pem") << "";
  THttpPeer peer({"--tls", certs / "rsa.crt", certs / "rsa.key"});
  ASSERT_GT(peer.Port, 0);
  const char *old = std::getenv("SSL_CERT_FILE");
  // Copied at once, because a later setenv may invalidate the pointer from getenv; afterwards old
  // serves only to tell unset from set.
  const std::string saved = old ? old : "";
  struct {
    const char *Name;
    std::string Roots, Host, Want;
  } cases[] = {
      {"unknown issuer", certs / "none.pem", "localhost", "Could not execute request. The certificate of localhost is refused: Invalid server certificate (root not trusted)."},
      {"name mismatch", certs / "rsa.crt", "127.0.0.1", "Could not execute request. The certificate of 127.0.0.1 is refused: The server host name (\"127.0.0.1\") does not match the "
       "certificate."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    ::setenv("SSL_CERT_FILE", c.Roots.c_str(), 1);
    TWebDavRequest r(hrmGET, "https://" + c.Host + ":" + std::to_string(peer.Port) + "/len/10");
    // Takes the text logged with code 223 alone; the 224 line that announces the request is passed
    // over.
    std::string failure;
    EXPECT_FALSE(r.Execute([&](int Code, const std::u16string &Text) {
      if (Code == 223) failure = Utf16ToUtf8(Text);
    }));
    EXPECT_EQ(failure, c.Want);
  }
  // Puts the variable back for later tests, and removes it if it was not set before. The EXPECT
  // checks in the loop do not return early, so this is reached after a mismatch too.
  if (old)
    ::setenv("SSL_CERT_FILE", saved.c_str(), 1);
  else
    ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
