#pragma once
// Private CardDAV servers for the tests: Radicale (tests/peers/radicale.sh,
// the book /test/book/ of the user "test", password "secret") and xandikos
// (tests/peers/xandikos.sh, the book /test/contacts/book/, no login), and
// curl to make and read the server's state beside the client under test.

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"
#include "tests/support/peer_server.h"
#include "tests/support/peer_tool.h"

// Fails in CI and skips elsewhere when Radicale or curl is missing.
#define PELLAM_NEED_RADICALE()                                                             \
  do {                                                                                     \
    PELLAM_NEED_SERVER("curl", "curl");                                                    \
    /* The server is a module of the system's Python, not a program. */                    \
    if (access("/usr/lib/python3/dist-packages/radicale/__main__.py", R_OK) != 0) {        \
      const char *pellamMissing_ = "python3-radicale is not installed (scripts/install-deps.sh --test)"; \
      if (fixtures::InCI()) FAIL() << pellamMissing_;                                      \
      GTEST_SKIP() << pellamMissing_;                                                      \
    }                                                                                      \
  } while (0)

class TDavServer {
public:
  TDavServer(const std::string &Script, const std::string &ABookPath, const std::vector<std::string> &Args = {})
      : BookPath(ABookPath), fServer(Script, Args) {
    Base = "http://127.0.0.1:" + fServer.Value("PORT");
    Book = Base + BookPath;
  }
  // A card of that UID and name.
  static std::string Card(const std::string &Uid, const std::string &Name) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + Uid + "\r\nFN:" + Name + "\r\nN:" + Name + ";;;;\r\nEMAIL:" + Uid +
           "@example.org\r\nEND:VCARD\r\n";
  }
  bool Put(const std::string &Name, const std::string &Text) {
    std::string out;
    return peer_tool::RunToolOk({"curl", "-sf", "-u", "test:secret", "-X", "PUT", "-H", "Content-Type: text/vcard",
                                 "--data-binary", "@-", Book + Name},
                                out, {}, Text);
  }
  bool Delete(const std::string &Name) {
    std::string out;
    return peer_tool::RunToolOk({"curl", "-sf", "-u", "test:secret", "-X", "DELETE", Book + Name}, out);
  }
  // The HTTP status of a GET of the card.
  int Status(const std::string &Name) {
    std::string out;
    peer_tool::RunToolOk({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-u", "test:secret", Book + Name},
                         out);
    return std::atoi(out.c_str());
  }
  std::string Get(const std::string &Name) {
    std::string out;
    peer_tool::RunToolOk({"curl", "-sf", "-u", "test:secret", Book + Name}, out);
    return out;
  }
  // The hrefs of the members of a collection of the server ("/test/big/"), sorted.
  std::vector<std::string> Members(const std::string &Collection) {
    std::string out;
    peer_tool::RunToolOk({"curl", "-sf", "-u", "test:secret", "-X", "PROPFIND", "-H", "Depth: 1", "-H",
                          "Content-Type: text/xml", "--data-binary", "@-", Base + Collection},
                         out, {}, "<?xml version=\"1.0\"?><propfind xmlns=\"DAV:\"><prop><getetag/></prop></propfind>");
    std::vector<std::string> hrefs;
    for (std::size_t at = 0; (at = out.find("href>", at)) != std::string::npos;) {
      at += 5;
      const std::size_t end = out.find('<', at);
      if (end == std::string::npos) break;
      const std::string h = out.substr(at, end - at);
      if (h.size() > Collection.size() && h.rfind(Collection, 0) == 0) hrefs.push_back(h);
      at = end;
    }
    std::sort(hrefs.begin(), hrefs.end());
    return hrefs;
  }
  // A card put into another collection of the server ("/test/big/").
  bool PutInto(const std::string &Collection, const std::string &Name, const std::string &Text) {
    std::string out;
    return peer_tool::RunToolOk({"curl", "-sf", "-u", "test:secret", "-X", "PUT", "-H", "Content-Type: text/vcard",
                                 "--data-binary", "@-", Base + Collection + Name},
                                out, {}, Text);
  }

  std::string BookPath;  // "/test/book/"
  std::string Base, Book;
  TPeerServer fServer;
};

class TRadicale : public TDavServer {
public:
  // Books: the names of further address books beside /test/book/.
  explicit TRadicale(const std::vector<std::string> &Books = {}) : TDavServer("radicale.sh", "/test/book/", Books) {}
  std::uint16_t TlsPort() const { return fServer.PortOf("TLS_PORT"); }
};

class TXandikos : public TDavServer {
public:
  TXandikos() : TDavServer("xandikos.sh", "/test/contacts/book/") {}
};
