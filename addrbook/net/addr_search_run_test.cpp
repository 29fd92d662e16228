#include "addrbook/net/addr_search_run.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "addrbook/addr_search_test_support.h"
#include "addrbook/address_item.h"
#include "foundation/messages.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/message_pump.h"
#include "tests/support/peer_server.h"
#include "tests/support/peer_tool.h"
#include "tests/support/port_peer.h"

namespace {

struct TFakeView : IAddrWindowView {
  void FillTree(TAExpandItem *) override {}
  void SetStateW(const std::u16string &) override {}
  void BookClearing(TAddressBook &) override {}
  void FoundBookChanged() override {}
  void SearchStarted() override { ++Started; }
  void FoundItemAdded(TAddressItem &I) override { Found.insert(Utf16ToUtf8(I.Handle())); }
  int Started = 0;
  std::set<std::string> Found;
};

// A socket on 127.0.0.1: listening (a server that takes the connection and
// never answers) or closed at once (a port where nothing listens).
struct TSilentServer {
  explicit TSilentServer(bool Listen) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    Port = ntohs(a.sin_port);
    if (Listen) {
      ::listen(fd, 4);
    } else {
      ::close(fd);
      fd = -1;
    }
  }
  ~TSilentServer() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  std::uint16_t Port = 0;
};

bool Until(const std::function<bool()> &Cond) {
  PumpMessagesUntil(Cond);
  return Cond();
}

std::string Text(int Msg) { return Utf16ToUtf8(GetLngString(Msg)); }

class AddrSearchRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetMainThread();
    Data.SetView(&View);
    Run.OnRowChanged = [this](int Row) {
      auto &seen = Statuses[Row];
      const std::string s = Utf16ToUtf8(Run.Rows()[Row].Status);
      if (!s.empty() && (seen.empty() || seen.back() != s)) seen.push_back(s);
    };
    Run.OnFinished = [this] { ++Finished; };
    Run.Beep = [this] { ++Beeps; };
  }
  TAddressBook *Local(const std::u16string &Name) {
    auto b = std::make_unique<TAddressBook>();
    b->fName = Name;
    return Data.AddAddressBook(std::move(b));
  }
  TAddressBook *Directory(const std::u16string &Name, std::uint16_t Port) {
    TAddressBook *b = Local(Name);
    b->fBookType = abhLdap;
    b->fLdapServer = u"localhost";
    b->fLdapPort = Port;
    b->fLdapSearchBase = u"dc=example,dc=test";
    b->fLdapSearchTime = 10;
    return b;
  }
  TAddressBook *Outside(const std::u16string &Name) {
    TAddressBook *b = Local(Name);
    b->fBookType = abhOutlook;
    return b;
  }
  void SelectAll(const std::vector<TAddressBook *> &Books) {
    Run.SetServers(Books);
    Run.SelectAll(true);
  }

  TFakeView View;
  TAddrWindowData Data;
  TAddrSearchRun Run{Data};
  std::map<int, std::vector<std::string>> Statuses;
  int Finished = 0, Beeps = 0;
};

// The entries a directory gives for the filter as text, counted with ldapsearch.
std::size_t LdapSearchCount(TPeerServer &S, const std::string &Filter) {
  std::string out;
  EXPECT_TRUE(peer_tool::RunToolOk({"ldapsearch", "-x", "-LLL", "-o", "ldif-wrap=no", "-H",
                                    "ldap://127.0.0.1:" + S.Value("PORT"), "-b", "dc=example,dc=test", Filter, "1.1"},
                                   out));
  std::size_t n = 0;
  for (const std::string &line : peer_tool::SplitLines(out))
    if (line.rfind("dn: ", 0) == 0) ++n;
  return n;
}

}  // namespace

// A directory that sends far more entries than the book's size limit asks
// for: the row stops at the limit, abandons the search and says so.
TEST_F(AddrSearchRunTest, ADirectoryThatIgnoresTheSizeLimitGivesTheLimitAndTheRowSaysSo) {
  TPortPeerProcess flood({"python3", std::string(PELLAM_SOURCE_DIR) + "/tests/peers/ldap_script_peer.py", "flood:20000"});
  ASSERT_GT(flood.Port, 0);
  TAddressBook *dir = Directory(u"Flood", flood.Port);
  dir->fLdapServer = u"127.0.0.1";
  dir->fLdapSearchLimit = 50;
  SelectAll({dir});
  TAddrSearchInput in;
  in.Name = u"Flood";
  ASSERT_TRUE(Run.Start(in));
  ASSERT_TRUE(Until([&] { return Finished == 1; }));
  EXPECT_EQ(Run.Rows()[0].Count, 50);
  EXPECT_EQ(dir->Count(), 50);
  ASSERT_FALSE(Statuses[0].empty());
  EXPECT_EQ(Statuses[0].back(), "Finished - the first 50 entries are shown (size limit)");
  EXPECT_EQ(flood.Wait(), 0) << "the search was abandoned";
  EXPECT_EQ(Beeps, 0);
}

TEST_F(AddrSearchRunTest, StartWithNoRowSelectedStartsNothing) {
  TAddressBook *a = Local(u"A");
  Run.SetServers({a});
  ASSERT_FALSE(Run.Rows()[0].Selected);  // no current book in the window
  EXPECT_FALSE(Run.Start(TAddrSearchInput{}));
  EXPECT_FALSE(Run.Running());
  EXPECT_EQ(View.Started, 0);
  EXPECT_TRUE(Statuses.empty());
  // The window's current book is selected on SetServers, and only its first row.
  Data.CurBook = a;
  Run.SetServers({a, a});
  EXPECT_TRUE(Run.Rows()[0].Selected);
  EXPECT_FALSE(Run.Rows()[1].Selected);
}

// Two directories, two local books and a recorded outside store in one run.
TEST_F(AddrSearchRunTest, OneRunOverDirectoriesLocalBooksAndAnOutsideStore) {
  PELLAM_NEED_SERVER("slapd", "slapd", "slapadd", "ldapsearch");
  TPeerServer one("slapd.sh", {"20"}), two("slapd.sh", {"30"});
  TAddressBook *dirA = Directory(u"Directory one", one.PortOf("PORT"));
  TAddressBook *dirB = Directory(u"Directory two", two.PortOf("PORT"));
  TAddressBook *people = Local(u"People");
  LoadSearchPeople(*people);
  TAddressBook *more = Local(u"More");
  TAddressItem t;
  t.SetName(u"Ann Smithers");
  t.SetHandle(u"asmithers");
  more->Add(&t);
  TAddressBook *store = Outside(u"Store");
  Run.OutsideSource = [](TAddressBook &) { return std::make_unique<TRecordedOutsideSource>(); };
  SelectAll({dirA, dirB, people, more, store});

  TAddrSearchInput in;
  in.Name = u"Smith";
  ASSERT_TRUE(Run.Start(in));
  ASSERT_TRUE(Until([&] { return Finished == 1; }));
  EXPECT_FALSE(Run.Running());

  const std::string filter = LdapFilterText(*DirectorySearchFilter(in, false));
  EXPECT_EQ(filter, "(&(|(cn=*Smith*)(display-name=*Smith*)))");
  const std::size_t want = LdapSearchCount(one, filter);
  EXPECT_EQ(want, 2u);  // Anna Smith and Bernd Smith
  for (int row : {0, 1}) {
    EXPECT_EQ(Statuses[row], (std::vector<std::string>{Text(283), Text(810), Text(383)})) << row;
    EXPECT_EQ(Run.Rows()[row].Count, static_cast<int>(want)) << row;
    EXPECT_EQ(Run.Rows()[row].Book->Count(), static_cast<int>(want)) << row;  // the hits land in the directory book
  }
  EXPECT_EQ(Statuses[2], (std::vector<std::string>{Text(810), Text(383)}));
  EXPECT_EQ(Run.Rows()[2].Count, 1);
  EXPECT_EQ(Run.Rows()[3].Count, 1);
  EXPECT_EQ(Statuses[4], (std::vector<std::string>{Text(810), "Reading store...", Text(383)}));
  EXPECT_EQ(Run.Rows()[4].Count, 1);
  EXPECT_EQ(View.Found, (std::set<std::string>{"jsmith", "asmithers", "osmith"}));
  EXPECT_EQ(Data.FoundBook.size(), 3u);
  EXPECT_EQ(Beeps, 0);

  // The two words of a name are both required, in slapd's answer as in ldapsearch's.
  in.Name = u"Anna Smith";
  ASSERT_TRUE(Run.Start(in));
  ASSERT_TRUE(Until([&] { return Finished == 2; }));
  const std::string words = LdapFilterText(*DirectorySearchFilter(in, false));
  EXPECT_EQ(LdapSearchCount(two, words), 1u);
  EXPECT_EQ(Run.Rows()[1].Count, 1);
  EXPECT_EQ(Data.FoundBook.size(), 0u);  // the earlier hits left with the new start

  Run.NewSearch();
  for (const TSearchItem &r : Run.Rows()) {
    EXPECT_EQ(r.Count, 0);
    EXPECT_TRUE(r.Status.empty());
    EXPECT_FALSE(r.LDAP);
  }
}

// A server that never answers stays connecting until Stop; a stopped server
// fails at once; the main thread keeps handling messages while an outside
// search waits, and Stop ends it without waiting for it.
TEST_F(AddrSearchRunTest, SilentAndStoppedServersAndStop) {
  TSilentServer silent(true), stopped(false);
  TAddressBook *never = Directory(u"Never", silent.Port);
  TAddressBook *gone = Directory(u"Gone", stopped.Port);
  TAddressBook *people = Local(u"People");
  LoadSearchPeople(*people);
  TAddressBook *store = Outside(u"Store");
  auto gate = std::make_shared<TOutsideGate>();
  Run.OutsideSource = [gate](TAddressBook &) { return std::make_unique<TRecordedOutsideSource>(gate); };
  SelectAll({never, gone, people, store});

  ASSERT_TRUE(Run.Start(TAddrSearchInput{}));
  // Start returned while the outside search is still held at its gate.
  ASSERT_TRUE(Until([&] { return gate->Waiting.load(); }));
  bool handled = false;
  const HWND probe = AllocateMessageTarget([&](TWindowMessage &) {
    handled = true;
    return 0;
  });
  PostMessage(probe, WM_USER + 1, 0, 0);
  ASSERT_TRUE(Until([&] { return handled; }));
  DeallocateMessageTarget(probe);
  ASSERT_TRUE(Until([&] { return Statuses[1].size() == 2 && Statuses[2].size() == 2; }));
  EXPECT_EQ(Statuses[1], (std::vector<std::string>{Text(283), Text(381)}));
  EXPECT_EQ(Beeps, 1);
  EXPECT_EQ(Run.Rows()[2].Count, 3);  // an empty default page matches every local contact
  EXPECT_TRUE(Run.Running());
  EXPECT_EQ(Finished, 0);
  EXPECT_EQ(Statuses[0], (std::vector<std::string>{Text(283)}));

  Run.Stop();
  EXPECT_FALSE(Run.Running());
  EXPECT_EQ(Finished, 1);
  ASSERT_TRUE(Run.Rows()[0].LDAP);  // disconnected, kept until a new search
  EXPECT_EQ(Run.Rows()[0].LDAP->State(), lcsDisconnected);
  EXPECT_FALSE(Run.Rows()[3].Outside);
  ASSERT_TRUE(Until([&] { return gate->SawStop.load(); }));
  ProcessMessages();
  EXPECT_EQ(Run.Rows()[3].Count, 0);
  EXPECT_EQ(Finished, 1);
}

// A Windows directory is asked for its users only: without criteria the
// filter is (objectClass=user) alone, as the server's log shows.
TEST_F(AddrSearchRunTest, AnActiveDirectoryBookWithoutCriteriaAsksForItsUsersOnly) {
  PELLAM_NEED_SERVER("slapd", "slapd", "slapadd", "ldapsearch");
  TPeerServer ad("slapd.sh", {"10", "ad"});
  TAddressBook *users = Directory(u"Windows", ad.PortOf("PORT"));
  users->fBookType = abhActiveDirectory;
  SelectAll({users});
  ASSERT_TRUE(Run.Start(TAddrSearchInput{}));
  ASSERT_TRUE(Until([&] { return Finished == 1; }));
  EXPECT_EQ(Run.Rows()[0].Count, 3);
  EXPECT_EQ(static_cast<std::size_t>(Run.Rows()[0].Count), LdapSearchCount(ad, "(&(objectClass=user))"));
  std::ifstream log(ad.File("slapd.log"));
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("filter=\"(&(objectClass=user))\""), std::string::npos);

  TAddrSearchInput in;
  in.Name = u"Dana Windows";
  ASSERT_TRUE(Run.Start(in));
  ASSERT_TRUE(Until([&] { return Finished == 2; }));
  EXPECT_EQ(Run.Rows()[0].Count, 1);
  EXPECT_EQ(users->Count(), 1);
}

// A book closed while it is searched ends the run before it is freed, and its row forgets it.
TEST_F(AddrSearchRunTest, ClosingASearchedBookStopsTheRun) {
  TSilentServer silent(true);
  TAddressBook *never = Directory(u"Never", silent.Port);
  TAddressBook *people = Local(u"People");
  LoadSearchPeople(*people);
  SelectAll({never, people});
  ASSERT_TRUE(Run.Start(TAddrSearchInput{}));
  ASSERT_TRUE(Run.Running());
  Run.BookClosing(*people);
  Data.DeleteAddressBook(people);
  EXPECT_FALSE(Run.Running());
  EXPECT_EQ(Finished, 1);
  EXPECT_EQ(Run.Rows()[1].Book, nullptr);
  EXPECT_FALSE(Run.Rows()[1].Selected);
  ProcessMessages();  // hits posted before the close find no book
  EXPECT_TRUE(Data.FoundBook.empty());
}

// Stop ends the local search where it is: a book still held by another
// thread (a synchronisation writing it) is not searched once Stop came.
TEST_F(AddrSearchRunTest, StopEndsTheLocalSearchBeforeItGoesOn) {
  TAddressBook *people = Local(u"People");
  LoadSearchPeople(*people);
  SelectAll({people});
  std::atomic<bool> holding{false};
  std::thread writer([&] {
    std::lock_guard lock(people->Lock());
    holding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  while (!holding) std::this_thread::yield();
  ASSERT_TRUE(Run.Start(TAddrSearchInput{}));
  ASSERT_TRUE(Run.Running());
  Run.Stop();
  writer.join();
  EXPECT_FALSE(Run.Running());
  EXPECT_EQ(Finished, 1);
  ProcessMessages();
  EXPECT_TRUE(Data.FoundBook.empty());
  EXPECT_EQ(Run.Rows()[0].Count, 0);
}
