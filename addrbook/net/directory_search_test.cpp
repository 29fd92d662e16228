/*
 * Runs TDirectorySearch against a real slapd, and in one case a scripted peer, with the window,
 * its timer, its sound and the message boxes replaced by recorders. A test types a text, fires the
 * timer by hand and delivers messages until the recorded status line shows the expected end. It
 * then checks the book, the counters and the server's log. The server is shared by the suite, so
 * its log is compared with counts taken earlier in the same test.
 */
#include "addrbook/net/directory_search.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "foundation/message_boxes.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/peer_server.h"
#include "tests/support/peer_tool.h"
#include "tests/support/port_peer.h"

namespace {

// The window as the search sees it: its status line and the grid's rows.
struct TFakeView : IAddrWindowView {
  void FillTree(TAExpandItem *) override {}
  void SetStateW(const std::u16string &Text) override { States.push_back(Utf16ToUtf8(Text)); }
  void BookClearing(TAddressBook &) override {
    ++Clears;
    // Drops the rows as a grid would, so that Rows holds only what came after the last clearing.
    Rows.clear();
  }
  void FoundBookChanged() override {}
  void GridItemAdded(TAddressItem &I) override { Rows.push_back(Utf16ToUtf8(I.Name())); }
  // Looks through the whole history, so a status that was replaced at once is still found. An
  // earlier search's text matches too, so successive searches in a test need different end texts,
  // such as 3 found and then 2 found.
  bool Shown(const std::string &State) const {
    for (const std::string &s : States)
      if (s == State) return true;
    return false;
  }
  std::vector<std::string> States, Rows;
  int Clears = 0;
};

// Counts the message boxes shown: a failed search shows none.
struct TCountedBoxes : TMessageBoxPresenter {
  int Show(const TMessageBoxRequest &) override {
    ++Shown;
    return 1;
  }
  int Shown = 0;
};

// A port on 127.0.0.1 where nothing listens.
std::uint16_t ClosedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which makes the kernel choose a free one; getsockname reads it back, and
  // after the close nothing listens there.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

class DirectorySearchTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Server stays null when a program is missing; SetUp asks for the same programs before a test
    // uses it.
    if (peer_server::MissingServer({"slapd", "slapadd"}, "slapd").empty()) Server = new TPeerServer("slapd.sh", {});
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  void SetUp() override {
    PELLAM_NEED_SERVER("slapd", "slapd", "slapadd");
    Data.SetView(&View);
    // Only records the delay. No real timer runs, and the tests call TimerFired themselves.
    Search.StartTimer = [this](std::uint32_t Ms) { TimerMs.push_back(Ms); };
    Search.StopTimer = [this] { ++TimerStops; };
    Search.Beep = [this] { ++Beeps; };
    Search.OnSearchDone = [this] { ++Sorts; };
    SetMessageBoxPresenter(Boxes);
  }
  void TearDown() override {
    // The presenter is set globally and would outlast the test. The view is detached because View,
    // declared after Data, is destroyed before it.
    SetMessageBoxPresenter(nullptr);
    Data.SetView(nullptr);
  }

  TAddressBook *DirectoryBook(std::int32_t Port) {
    auto b = std::make_unique<TAddressBook>([] { return 46000.5; });
    b->fName = u"Directory";
    b->fBookType = abhLdap;
    b->fLdapServer = u"127.0.0.1";
    b->fLdapPort = Port;
    b->fLdapSearchBase = u"dc=example,dc=test";
    // Serves as the client's timeout and as the search's time limit; 10 s lies within the 20 s
    // that Until waits.
    b->fLdapSearchTime = 10;
    // Data takes over the book; the returned pointer is for use only.
    return Data.AddAddressBook(std::move(b));
  }
  // Delivers messages until Cond holds (at most 20 s).
  static bool Until(const std::function<bool()> &Cond) { return DispatchingWait(Cond, 20000); }
  static std::size_t LogCount(const std::string &Needle) {
    // Reads the log afresh on each call. The server writes it in its own time, so a count that
    // follows a disconnect is awaited with Until.
    std::ifstream in(Server->File("slapd.log"), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string log = s.str();
    std::size_t n = 0;
    for (std::size_t p = log.find(Needle); p != std::string::npos; p = log.find(Needle, p + 1)) ++n;
    return n;
  }
  static std::set<std::u16string> Names(TAddressBook &B) {
    // A set, because the order of the entries does not matter here; it would also hide duplicates,
    // which a check of a count has to catch.
    std::set<std::u16string> names;
    for (int i = 0; i < B.Count(); ++i) names.insert(B.GetItem(i)->Name());
    return names;
  }
  // Types Text and lets the timer go off.
  void Type(const std::u16string &Text) {
    Search.SearchTextChanged(Text);
    Search.TimerFired();
  }

  static TPeerServer *Server;
  TAddrWindowData Data;
  TFakeView View;
  std::shared_ptr<TCountedBoxes> Boxes = std::make_shared<TCountedBoxes>();
  // Declared after Data, to which it keeps a reference, and so destroyed before it.
  TDirectorySearch Search{Data};
  std::vector<std::uint32_t> TimerMs;
  int TimerStops = 0, Beeps = 0, Sorts = 0;
};
TPeerServer *DirectorySearchTest::Server = nullptr;

TEST_F(DirectorySearchTest, TypedTextSearchesTheServerAfterThePauseAndFillsTheBook) {
  TAddressBook *book = DirectoryBook(Server->PortOf());
  Data.CurBook = book;
  // The baseline: earlier tests may have connected to the same server.
  const std::size_t accepts = LogCount(" ACCEPT from");

  Search.SearchTextChanged(u"mit");
  EXPECT_EQ(TimerMs, std::vector<std::uint32_t>{2000});
  EXPECT_EQ(Search.Client().State(), lcsDisconnected) << "nothing happens before the timer";
  Search.TimerFired();
  EXPECT_EQ(TimerStops, 1);
  EXPECT_TRUE(View.Shown("Connecting to 127.0.0.1..."));
  // Started again while it connects: no second connection.
  Search.StartLdapSearch();
  // The second start finds the same book and a client that is already connecting, so it only
  // copies the settings again. One bind then leads to one search, and the accepts rise by exactly
  // one.
  ASSERT_TRUE(Until([&] { return View.Shown("Search finished - 3 found"); })) << ::testing::PrintToString(View.States);
  EXPECT_EQ(LogCount(" ACCEPT from"), accepts + 1);
  EXPECT_TRUE(View.Shown("Searching LDAP directory 127.0.0.1..."));
  EXPECT_TRUE(View.Shown("Searching LDAP directory 127.0.0.1 (3 found)..."));
  // The tagged name wins whether it comes after the plain one or before it.
  EXPECT_EQ(Names(*book), (std::set<std::u16string>{u"Anna Schmidt", u"Bernd Schmitt", u"Carla Mittler"}));
  // The rows arrive through posted grid messages, one for each contact; the count shows that none
  // came twice.
  EXPECT_EQ(View.Rows.size(), 3u);
  EXPECT_EQ(Sorts, 1);

  // A second search abandons the first and empties the book before it fills it.
  const std::size_t abandons = LogCount(" ABANDON ");
  const int clears = View.Clears;
  Type(u"Smith");
  ASSERT_TRUE(Until([&] { return View.Shown("Search finished - 2 found"); })) << ::testing::PrintToString(View.States);
  // The first search had already finished, yet it is abandoned, because LastLdapSearch still holds
  // its number.
  EXPECT_EQ(LogCount(" ABANDON "), abandons + 1);
  EXPECT_EQ(View.Clears, clears + 1);
  // Neither name contains "Smith": the filter tests the cn values on the server, while the book
  // shows the name that AddFound gave the contact.
  EXPECT_EQ(Names(*book), (std::set<std::u16string>{u"Anna Schmidt", u"Bernd Schmitt"}));
  EXPECT_EQ(LogCount(" ACCEPT from"), accepts + 1) << "the connection stays for the same book";
  EXPECT_EQ(Beeps, 0);

  // Focusing the same book keeps the connection; a node without a book ends it.
  const std::size_t unbinds = LogCount(" UNBIND");
  Search.BookFocused(book);
  EXPECT_EQ(Search.CurLdapBook(), book);
  EXPECT_EQ(Search.Client().State(), lcsBinded);
  // Without a book there is no same server, so the client disconnects, and both the current book
  // and its search are forgotten.
  Search.BookFocused(nullptr);
  EXPECT_EQ(Search.CurLdapBook(), nullptr);
  EXPECT_EQ(Search.Client().State(), lcsDisconnected);
  EXPECT_TRUE(Until([&] { return LogCount(" UNBIND") == unbinds + 1; }));
}

TEST_F(DirectorySearchTest, AnotherBookOnAStoppedServerDisconnectsFirstAndFailsInTheStatusLine) {
  TAddressBook *first = DirectoryBook(Server->PortOf());
  Data.CurBook = first;
  Type(u"Carla");
  ASSERT_TRUE(Until([&] { return View.Shown("Search finished - 1 found"); })) << ::testing::PrintToString(View.States);
  const std::size_t unbinds = LogCount(" UNBIND");

  // A different book on a different port: StartLdapSearch has to drop the bound connection before
  // it connects with the new settings.
  TAddressBook *stopped = DirectoryBook(ClosedPort());
  Data.CurBook = stopped;
  Type(u"mit");
  ASSERT_TRUE(Until([&] { return Beeps > 0; }));
  EXPECT_TRUE(Until([&] { return LogCount(" UNBIND") == unbinds + 1; })) << "the first server's connection ended";
  EXPECT_EQ(Beeps, 1);
  // The last status, so nothing has overwritten the failure; the text ends after the server's name
  // because the suffix is empty here.
  EXPECT_EQ(View.States.back(), "Could not connect to the server 127.0.0.1");
  EXPECT_EQ(Boxes->Shown, 0) << "the status line says it, no box";
  EXPECT_EQ(stopped->Count(), 0);
  // A book is emptied only after a bind and only while it is the shown one, so the failed
  // connection touches neither book.
  EXPECT_EQ(first->Count(), 1) << "the other book keeps what it found";
}

TEST_F(DirectorySearchTest, AnEntryWithThreeMailValuesGivesAContactWithThreeAddresses) {
  PELLAM_NEED_SERVER("slapd", "ldapadd");
  // A server of its own, since the added entry would otherwise stay in the directory that the
  // other tests search.
  TPeerServer own("slapd.sh", {"0"});
  std::string out;
  ASSERT_TRUE(peer_tool::RunToolOk({"ldapadd", "-x", "-H", "ldap://127.0.0.1:" + own.Value("PORT"), "-D",
                                    own.Value("ADMIN_DN"), "-w", own.Value("ADMIN_PW")},
                                   out, {},
                                   "dn: cn=Mona Many,ou=directory,dc=example,dc=test\n"
                                   "objectClass: inetOrgPerson\ncn: Mona Many\nsn: Many\n"
                                   "mail: mona@directory.test\nmail: mona.two@directory.test\n"
                                   "mail: mona.three@directory.test\n"))
      << out;
  TAddressBook *book = DirectoryBook(own.PortOf());
  Data.CurBook = book;
  Type(u"Mona");
  ASSERT_TRUE(Until([&] { return View.Shown("Search finished - 1 found"); })) << ::testing::PrintToString(View.States);
  ASSERT_EQ(book->Count(), 1);
  TAddressItem &mona = *book->GetItem(0);
  // The main address is the first mail value, and the others follow in the order in which they
  // were added.
  EXPECT_EQ(mona.MainEmail(), u"mona@directory.test");
  EXPECT_EQ(mona.Emails(), (std::vector<std::u16string>{u"mona@directory.test", u"mona.two@directory.test",
                                                         u"mona.three@directory.test"}));
}

TEST_F(DirectorySearchTest, ASearchStopsAtTheBooksSizeLimitAndSaysSo) {
  // A server that keeps to the limit, and one that sends far more than
  // asked and goes on after the abandon: either way the book holds the
  // first entries up to the limit.
  struct TCase {
    const char *Case;
    std::int32_t Limit;
    bool Scripted;
  } cases[] = {{"slapd", 5, false}, {"a server that ignores the limit", 100, true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Case);
    // Started only for the scripted case; the other case uses the suite's server, and flood.Port
    // is not read.
    TPortPeerProcess flood;
    if (c.Scripted)
      flood.Start({"python3", std::string(PELLAM_SOURCE_DIR) + "/tests/peers/ldap_script_peer.py", "flood:20000"});
    // Each case has its own window data, view and search, so no rows, states or connection carry
    // over from the one before.
    TAddrWindowData data;
    TFakeView view;
    data.SetView(&view);
    TDirectorySearch search{data};
    auto b = std::make_unique<TAddressBook>([] { return 46000.5; });
    b->fBookType = abhLdap;
    b->fLdapServer = u"127.0.0.1";
    b->fLdapPort = c.Scripted ? flood.Port : Server->PortOf();
    b->fLdapSearchBase = u"dc=example,dc=test";
    b->fLdapSearchTime = 10;
    b->fLdapSearchLimit = c.Limit;
    TAddressBook *book = data.AddAddressBook(std::move(b));
    data.CurBook = book;
    search.SearchTextChanged(c.Scripted ? u"Flood" : u"Person");
    search.TimerFired();
    // This text appears only for the result code kLdapSizeLimitExceeded; any other end of the
    // search gives the plain "Search finished" text.
    const std::string shown =
        "Search finished - the size limit was reached: the first " + std::to_string(c.Limit) + " entries are shown";
    ASSERT_TRUE(Until([&] {
      for (const std::string &s : view.States)
        if (s == shown) return true;
      return false;
    })) << ::testing::PrintToString(view.States);
    EXPECT_EQ(book->Count(), c.Limit);
    // Found counts answers and Count the contacts kept; equal figures show that each counted entry
    // became a contact.
    EXPECT_EQ(search.Found(), c.Limit);
    if (c.Scripted) {
      // The flood goes on after the abandon: the client ends the connection.
      EXPECT_TRUE(Until([&] { return search.Client().State() == lcsDisconnected; }));
      EXPECT_EQ(flood.Wait(), 0) << "the search was abandoned";
      EXPECT_EQ(book->Count(), c.Limit) << "nothing came after the limit";
    }
    // view is destroyed before data at the end of the pass, so data must not keep its pointer.
    data.SetView(nullptr);
  }
}

TEST(DirectorySearchBooks, OnlyDirectoryBooksSearch) {
  TAddrWindowData Data;
  TDirectorySearch Search{Data};
  std::vector<std::uint32_t> TimerMs;
  Search.StartTimer = [&](std::uint32_t Ms) { TimerMs.push_back(Ms); };
  // A default book is not of LDAP kind: typing starts no timer, and StartLdapSearch returns before
  // it touches the client.
  Data.CurBook = Data.AddAddressBook(std::make_unique<TAddressBook>());
  Search.SearchTextChanged(u"mit");
  EXPECT_TRUE(TimerMs.empty());
  Search.StartLdapSearch();
  EXPECT_EQ(Search.Client().State(), lcsDisconnected);
  EXPECT_FALSE(IsDirectorySearchBook(nullptr));
  // Of LDAP kind but with an empty server name, which alone is enough to rule it out.
  TAddressBook noServer;
  noServer.fBookType = abhLdap;
  EXPECT_FALSE(IsDirectorySearchBook(&noServer));
}

}  // namespace
