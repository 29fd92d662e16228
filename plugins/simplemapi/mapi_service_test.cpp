#include "plugins/simplemapi/mapi_service.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "foundation/locks.h"
#include "plugins/simplemapi/client/mapi_channel.h"
#include "plugins/simplemapi/mapi_listener.h"
#include "plugins/simplemapi/mapi_test_support.h"

namespace {

TEST_F(MapiServiceTest, LogonsAnswerTheDefaultSessionOrNewOnes) {
  Add(u"Work");
  std::int32_t id = 0;
  EXPECT_EQ(LogOn("Work", 0, &id), 0);
  EXPECT_EQ(id, 100);
  EXPECT_EQ(LogOn("Work", MAPI_NEW_SESSION, &id), 0);
  EXPECT_EQ(id, 200);
  EXPECT_EQ(LogOn("Work", MAPI_NEW_SESSION, &id), 0);
  EXPECT_EQ(id, 201);
  ASSERT_NE(FindMapiSession(201), nullptr);
  EXPECT_EQ(FindMapiSession(201)->ID64, 201);
  EXPECT_EQ(FindMapiSession(202), nullptr);
  // Every identifier up to 100 names the default session.
  EXPECT_EQ(FindMapiSession(100), &MapiDefaultSession());
  EXPECT_EQ(FindMapiSession(7), &MapiDefaultSession());
  // Logging off a new session closes it; later requests naming it are
  // served by the default session.
  TMapiStream off = Request(mapiLogOff, 201);
  EXPECT_EQ(Perform(off), 0);
  EXPECT_EQ(FindMapiSession(201), nullptr);
  EXPECT_TRUE(Codes.empty());
  // Each logon brings the main window to the front.
  EXPECT_EQ(Activations, 3);
}

TEST_F(MapiServiceTest, LogoffOfTheDefaultSessionKeepsItsFiles) {
  Add(u"Work");
  ASSERT_EQ(LogOn("Work", 0), 0);
  const std::string file = Home("kept.txt");
  std::ofstream(file) << "x";
  MapiDefaultSession().AddTmpFile(file);
  EXPECT_EQ(Perform(Request(mapiLogOff, 100)), 0);
  EXPECT_EQ(access(file.c_str(), F_OK), 0);
  EXPECT_EQ(MapiDefaultSession().TmpFiles().size(), 1u);
  EXPECT_NE(MapiDefaultSession().U, nullptr);
  // A new session's files go with its logoff.
  std::int32_t id = 0;
  ASSERT_EQ(LogOn("Work", MAPI_NEW_SESSION, &id), 0);
  const std::string own = Home("own.txt");
  std::ofstream(own) << "y";
  FindMapiSession(id)->AddTmpFile(own);
  EXPECT_EQ(Perform(Request(mapiLogOff, id)), 0);
  EXPECT_NE(access(own.c_str(), F_OK), 0);
}

TEST_F(MapiServiceTest, UnknownProfiles) {
  Add(u"Work");
  TUser *chosen = nullptr;
  MapiRequestUi().SelectAccount = [&chosen](TUser *) { return chosen; };
  EXPECT_EQ(LogOn("Nobody", 0), 3);
  EXPECT_TRUE(Codes.empty());
  // With the logon interface allowed the user chooses; cancelling answers 1.
  EXPECT_EQ(LogOn("Nobody", MAPI_LOGON_UI), 1);
  EXPECT_EQ(Codes, std::vector<int>{4});
  chosen = UsersList().front();
  std::int32_t id = 0;
  EXPECT_EQ(LogOn("Nobody", MAPI_LOGON_UI, &id), 0);
  EXPECT_EQ(id, 100);
  EXPECT_EQ(MapiDefaultSession().U, chosen);
}

TEST_F(MapiServiceTest, ResolvingNamesWithoutASingleContact) {
  int answer = 0;
  MapiRequestUi().ResolveName = [&answer](TMapiAutoMsg &R) {
    R.ResultPtr = nullptr;
    R.Result = answer;
  };
  struct Case {
    int AddressBook;  // what the address book answers
    const char *Name;
    std::int32_t Result;
    const char *RName, *RAddress;
  } const cases[] = {
      {21, "jane@example.org", 0, "", "jane@example.org"},
      {21, "Jane", 21, "", ""},
      {14, "Jane <jane@example.org>", 0, "Jane", "jane@example.org"},
      {14, "jane@example.org <jane@example.org>", 0, "", "jane@example.org"},
      {1, "jane@example.org", 1, "", ""},
  };
  for (const Case &c : cases) {
    answer = c.AddressBook;
    std::string name, address, eid;
    EXPECT_EQ(Resolve(c.Name, 0, name, address, eid), c.Result) << c.Name;
    EXPECT_EQ(name, c.RName) << c.Name;
    EXPECT_EQ(address, c.RAddress) << c.Name;
    // The address stands as the entry identifier.
    EXPECT_EQ(eid, c.RAddress) << c.Name;
  }
}

TEST_F(MapiServiceTest, DetailsOpenTheContactThatResolvingNamed) {
  TAddressBook book;
  book.SetBookUID(u"main");
  TAddressItem item(&book);
  item.SetName(u"Jane Doe");
  item.AddEmail(u"jane@example.org");
  item.fBookID = 5;
  MapiRequestUi().ResolveName = [&item](TMapiAutoMsg &R) {
    R.ResultPtr = &item;
    R.Result = 0;
  };
  std::u16string shown;
  MapiRequestUi().ShowDetails = [&shown](TMapiAutoMsg &R) {
    R.Result = R.AddresseeW == u"MAIN\\5" ? 0 : 14;
    if (R.Result == 0) shown = R._ABNm;
  };
  std::string name, address, eid;
  ASSERT_EQ(Resolve("jane", MAPI_DIALOG, name, address, eid), 0);
  EXPECT_EQ(name, "Jane Doe");
  EXPECT_EQ(address, "jane@example.org");
  EXPECT_EQ(eid, "MAIN\\5");
  for (const std::string &id : {eid, std::string("MAIN\\6")}) {
    MapiRecipDesc r{0, MAPI_TO, const_cast<char *>(name.c_str()), const_cast<char *>(address.c_str()),
                    static_cast<std::uint32_t>(id.size()), const_cast<char *>(id.c_str())};
    TMapiStream req = Request(mapiDetails);
    req.WriteInt64(0);
    req.WriteMapiRecip(&r, 1);
    req.WriteInt32(0);
    EXPECT_EQ(Perform(req), id == eid ? 0 : 14) << id;
  }
  EXPECT_EQ(shown, u"Jane Doe");
}

TEST_F(MapiServiceTest, MalformedAndUnknownRequests) {
  // Nothing is answered for a request of 8 bytes or fewer.
  EXPECT_EQ(HandleMapiCall(std::string(8, '\0')), "");
  // An unknown code is served by the default session and answered 26 alone.
  const std::string reply = HandleMapiCall(Request(113).Bytes());
  EXPECT_EQ(reply.size(), 4u);
  EXPECT_EQ(TMapiStream(reply).ReadInt32(), 26);
  // A list claiming 2^31 recipients, and a text past the end, answer 2.
  TMapiStream many = Request(mapiDetails);
  many.WriteInt64(0);
  many.WriteInt32(INT32_MIN);
  many.WriteInt32(0);
  EXPECT_EQ(Perform(many), 2);
  TMapiStream cut = Request(mapiResolveName);
  cut.WriteInt64(0);
  cut.WriteInt32(1 << 30);
  EXPECT_EQ(Perform(cut), 2);
  EXPECT_TRUE(Codes.empty());
  EXPECT_EQ(Perform(Request(mapiFreeBuffer)), 0);
}

TEST(MapiListener, ServesOnlyPeersOfItsOwnUser) {
  EXPECT_TRUE(MapiPeerAllowed(1000, 1000));
  EXPECT_FALSE(MapiPeerAllowed(0, 1000));
  EXPECT_FALSE(MapiPeerAllowed(1000, 0));
}

// A request claiming more than 64 MB is refused before any of it is read;
// a request cut short is never queued either.
TEST(MapiListener, RefusesOversizedAndCutRequests) {
  TTempDir temp("mapi-size");
  const std::string path = temp.Path() + "/simplemapi";
  std::atomic<int> queued{0};
  TMapiListener listener(path, [&queued](std::unique_ptr<TMapiCall> Call) {
    ++queued;
    Call->Answer(std::string(4, '\0'));
  });
  ASSERT_TRUE(listener.Start());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto header = [](std::uint64_t N) {
    std::string h(4, '\0');
    for (int i = 0; i < 4; ++i) h[i] = static_cast<char>((N >> (8 * i)) & 0xFF);
    return h;
  };
  for (const std::string &bytes : {header(kMapiRequestMax + 1), header(100) + "short"}) {
    const int fd = ConnectMapiSocket(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    if (bytes.size() > 4) shutdown(fd, SHUT_WR);
    std::string reply;
    EXPECT_NE(ReadMapiFrame(fd, reply, 100, 10000), 1);
    close(fd);
  }
  EXPECT_EQ(queued.load(), 0);
}

// A peer of another user that reaches the socket (made reachable for the
// test) is closed without its request being queued.
TEST(MapiListener, RefusesAConnectionOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
  TTempDir temp("mapi-peer");
  chmod(temp.Path().c_str(), 0755);
  const std::string path = temp.Path() + "/simplemapi";
  std::atomic<int> queued{0};
  TMapiListener listener(path, [&queued](std::unique_ptr<TMapiCall> Call) {
    ++queued;
    Call->Answer(std::string(4, '\0'));
  });
  ASSERT_TRUE(listener.Start());
  chmod(path.c_str(), 0666);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) _exit(4);
    WriteMapiFrame(fd, TMapiStream::CreateCmd(mapiLogOn).Bytes());
    std::string reply;
    // Closed unanswered (a reset, as the request was left unread).
    _exit(ReadMapiFrame(fd, reply, 100, 10000) != 1 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The same request from this user is queued and answered.
  const int fd = ConnectMapiSocket(path);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WriteMapiFrame(fd, TMapiStream::CreateCmd(mapiLogOn).Bytes()));
  std::string reply;
  EXPECT_EQ(ReadMapiFrame(fd, reply, 100, 10000), 1);
  close(fd);
  EXPECT_EQ(queued.load(), 1);
}

}  // namespace
