/*
 * Runs the downloader against servers on the local machine: nginx for gzip and TLS, and a scripted
 * peer for unusual encodings, oversized bodies and slow answers. Most downloads go on to the feed
 * parser, so that the feed's name shows whether body and charset came through intact. The TLS
 * tests change SSL_CERT_FILE for the whole process and put it back afterwards, as later tests
 * would otherwise use the wrong roots.
 */
#include "connectors/rss/rss_http_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "connectors/rss/rss_test_support.h"
#include "net/http/http_test_support.h"

namespace {

bool HaveNginx() {
  // The fixed path is tried too, because /usr/sbin is often not in an ordinary user's PATH.
  return peer_tool::HaveTool("nginx") || access("/usr/sbin/nginx", X_OK) == 0;
}

TEST(RssHttpClient, CharsetOfContentType) {
  // The parameter's name matches in any case, while the value keeps the case it was written in.
  const std::pair<const char *, const char *> Cases[] = {
      {"text/xml; charset=\"UTF-8\"", "UTF-8"},
      {"application/rss+xml; CHARSET=windows-1252", "windows-1252"},
      {"text/xml", ""},
      {"text/xml; charset=", ""},
  };
  for (const auto &[In, Out] : Cases) EXPECT_EQ(CharsetOfContentType(In), Out) << In;
}

TEST(RssHttpClient, OtherSchemesAreRefusedWithoutAConnection) {
  THttpPeer Peer;
  const std::string Port = std::to_string(Peer.Port);
  for (const std::string &Url : std::vector<std::string>{"file:///etc/passwd", "ftp://127.0.0.1:" + Port + "/feed", "gopher://127.0.0.1:" + Port,
                                "127.0.0.1:" + Port + "/feed"}) {
    SCOPED_TRACE(Url);
    EXPECT_THROW(TRssHttpClient::GetPageByUrl(Utf8ToUtf16(Url)), ERssHttpClientUrlOpenError);
  }
  // A failed connection raises the same class, so the exception alone would not prove the point;
  // the empty log shows that no request reached the peer.
  EXPECT_EQ(Peer.Log(), "");
}

// Downloads of nginx (gzip on) and the scripted peer, parsed as the reader does.
TEST(RssHttpClient, DownloadsDecodedAndParsed) {
  if (!HaveNginx()) {
    // On CI a missing nginx is a failure, so that the test cannot drop out unnoticed.
    if (std::getenv("CI")) FAIL() << "nginx is not installed (scripts/install-deps.sh)";
    GTEST_SKIP() << "nginx is not installed";
  }
  TScriptedPeer Nginx("nginx.sh", {"gzip"});
  ASSERT_TRUE(Nginx.Started);
  for (const char *F : {"atom10.xml", "rss_cp1252.xml", "rss20_atomns.xml"})
    std::filesystem::copy_file(std::string(PELLAM_TESTDATA_DIR) + "/feeds/" + F, Nginx.File("www/") + F);
  // The same feed under a second extension: the cases expect a charset for utf.rss and none for
  // the .xml files.
  std::filesystem::copy_file(std::string(PELLAM_TESTDATA_DIR) + "/feeds/rss20_atomns.xml", Nginx.File("www/utf.rss"));
  THttpPeer Peer;
  const std::string N = "http://127.0.0.1:" + std::to_string(Nginx.PortOf("PORT"));
  const std::string P = "http://127.0.0.1:" + std::to_string(Peer.Port);
  // Each case either names a charset and a feed or an error. The length 31457280 is 30 MB, above
  // the cap of 20971520 bytes, and the upper-case GZIP path goes with the comparison of encodings
  // in lower case.
  struct TCase {
    std::string Url;
    const char *Charset;  // expected; nullptr when the download fails
    const char *FeedName;
    const char *Error;    // the exception class, or its message's start
  } Cases[] = {
      {N + "/atom10.xml", "", "Atom Example", nullptr},  // gzip from nginx
      {N + "/rss_cp1252.xml", "", "Caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d", nullptr},
      {N + "/utf.rss", "utf-8", "Example News", nullptr},
      {P + "/enc/GZIP", "", "Encoded", nullptr},
      {P + "/enc/zlib", "", "Encoded", nullptr},
      {P + "/enc/rawdeflate", nullptr, nullptr, "EDecompressionError"},
      {P + "/enc/gzipcut", nullptr, nullptr, "EDecompressionError"},
      {P + "/enc/bomb", nullptr, nullptr, "EDecompressionError"},
      {P + "/enc/br", nullptr, nullptr, "Unsupported Content-Encoding: br"},
      {P + "/len/31457280", nullptr, nullptr, "ERssHttpClientReadError"},
      {P + "/endless", nullptr, nullptr, "ERssHttpClientReadError"},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Url);
    try {
      const TRssPage Page = TRssHttpClient::GetPageByUrl(Utf8ToUtf16(C.Url));
      // Reached when the download succeeded. Stopping here also keeps the next line from comparing
      // a string with a null pointer.
      ASSERT_NE(C.Charset, nullptr) << "downloaded";
      EXPECT_EQ(Page.Charset, C.Charset);
      EXPECT_EQ(Utf16ToUtf8(CreateRssParser(Page.Body, Page.Charset)->GetFeedName()), C.FeedName);
    } catch (const Exception &E) {
      ASSERT_NE(C.Error, nullptr) << Utf16ToUtf8(E.Message());
      // The class name must match in full, the message only at its start.
      EXPECT_TRUE(std::string(E.ClassName()) == C.Error || Utf16ToUtf8(E.Message()).rfind(C.Error, 0) == 0)
          << E.ClassName() << ": " << Utf16ToUtf8(E.Message());
    }
  }
  // Over https with the server's certificate trusted.
  {
    const char *Old = std::getenv("SSL_CERT_FILE");
    // Copied at once, since setenv may invalidate what getenv returned; Old then only tells
    // whether the variable was set.
    const std::string Saved = Old ? Old : "";
    ::setenv("SSL_CERT_FILE", Nginx.File("rsa.crt").c_str(), 1);
    const TRssPage Page = TRssHttpClient::GetPageByUrl(
        Utf8ToUtf16("https://localhost:" + std::to_string(Nginx.PortOf("TLS_PORT")) + "/atom10.xml"));
    EXPECT_EQ(Utf16ToUtf8(CreateRssParser(Page.Body, Page.Charset)->GetFeedName()), "Atom Example");
    if (Old) ::setenv("SSL_CERT_FILE", Saved.c_str(), 1);
    else ::unsetenv("SSL_CERT_FILE");
  }
  // A server slower than the download's bound ends with an error (the
  // bound shortened from its 60 seconds).
  EXPECT_THROW(TRssHttpClient::GetPageByUrl(Utf8ToUtf16(P + "/slow"), nullptr, 2), ERssHttpClientReadError);
  // A cancel aborts the running request.
  std::atomic<bool> Cancel{true};
  // The flag is set before the call, so the wait ends at its first look at it and not at the
  // default limit of 60 seconds.
  EXPECT_THROW(TRssHttpClient::GetPageByUrl(Utf8ToUtf16(P + "/slow"), &Cancel), ERssHttpClientReadError);
}

// An https feed whose certificate is refused says so, with the host and
// what was wrong, rather than "connection failed".
TEST(RssHttpClient, ARefusedCertificateNamesTheHostAndWhatWasWrong) {
  TTempDir Certs("rsscerts");
  ASSERT_TRUE(MakeLocalhostCertificate(Certs.Path()));
  // A root file with nothing in it, so that no issuer is known.
  std::ofstream(Certs / "none.pem") << "";
  THttpPeer Peer({"--tls", Certs / "rsa.crt", Certs / "rsa.key"});
  ASSERT_GT(Peer.Port, 0);
  const char *Old = std::getenv("SSL_CERT_FILE");
  const std::string Saved = Old ? Old : "";
  // Each case breaks one check: the first has the matching host without its root, the second the
  // root with another host name.
  struct {
    const char *Name;
    std::string Roots, Host, Want;
  } Cases[] = {
      {"unknown issuer", Certs / "none.pem", "localhost", "(The certificate of localhost is refused: Invalid server certificate (root not trusted).)"},
      {"name mismatch", Certs / "rsa.crt", "127.0.0.1", "(The certificate of 127.0.0.1 is refused: The server host name (\"127.0.0.1\") does not match the "
       "certificate.)"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    ::setenv("SSL_CERT_FILE", C.Roots.c_str(), 1);
    // Stays empty when the download succeeds, which then fails the comparison below.
    std::string Message;
    try {
      TRssHttpClient::GetPageByUrl(Utf8ToUtf16("https://" + C.Host + ":" + std::to_string(Peer.Port) + "/len/10"));
    } catch (const Exception &E) {
      Message = Utf16ToUtf8(E.Message());
    }
    // The whole text is compared. The parentheses come from GetInternetErrorText, and no status
    // line follows them, since the handshake failed before any answer.
    EXPECT_EQ(Message, C.Want);
  }
  if (Old)
    ::setenv("SSL_CERT_FILE", Saved.c_str(), 1);
  else
    ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
