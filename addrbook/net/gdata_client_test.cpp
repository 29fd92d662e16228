// The GData client against tests/peers/gdata_peer.py on 127.0.0.1 over TLS.
#include "addrbook/net/gdata_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "addrbook/addrbook_test_support.h"
#include "addrbook/net/gdata_feed.h"
#include "platform/utf.h"
#include "tests/support/peer_server.h"
#include "tests/support/test_files.h"

namespace {

// A fixed time, so that results do not depend on the clock.
constexpr TDateTime kNowUtc = 46000.25;

// Gives each test its own peer server and a client connected to it. Tests judge the client both by
// its results and by the requests the peer wrote to its logs.
class GDataPeerTest : public ::testing::Test {
protected:
  void SetUp() override {
    fPeer = std::make_unique<TPeerServer>("gdata_peer.py",
                                          std::vector<std::string>{PELLAM_TESTDATA_DIR "/addrbook/gdata"});
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive a change of the environment. An unset variable is kept as an empty string.
    const char *old = std::getenv("SSL_CERT_FILE");
    fSavedCert = old ? old : "";
    ::setenv("SSL_CERT_FILE", fPeer->Value("CERT").c_str(), 1);
    fPort = fPeer->PortOf("PORT");
    fOther = fPeer->PortOf("OTHER");
    fClient = std::make_unique<TGDataClient>("localhost", fPort);
  }
  // The environment belongs to the whole process, so the variable is put back for the tests that
  // follow. One that was set but empty ends up unset.
  void TearDown() override {
    if (fSavedCert.empty())
      ::unsetenv("SSL_CERT_FILE");
    else
      ::setenv("SSL_CERT_FILE", fSavedCert.c_str(), 1);
  }
  // The file is read anew at each call, so a copy kept in a variable lacks the requests made after
  // it.
  std::string Log() const { return test_files::ReadFile(fPeer->File("requests.log")); }
  std::string OtherLog() const { return test_files::ReadFile(fPeer->File("other.log")); }
  // The "&" in the password shows that the form encoding works: sent raw, it would cut the
  // password at "s3cret". A failed login is recorded but does not stop the test, which goes on
  // with an empty token.
  std::string Login() {
    std::string token;
    EXPECT_TRUE(fClient->ClientLogin(u"ann@example.test", u"s3cret&more", token)) << Log();
    return token;
  }

  std::unique_ptr<TPeerServer> fPeer;
  std::unique_ptr<TGDataClient> fClient;
  std::string fSavedCert;
  int fPort = 0, fOther = 0;
};

TEST_F(GDataPeerTest, LoginGroupsAndContactsAreReadIntoABook) {
  std::string token;
  EXPECT_FALSE(fClient->ClientLogin(u"ann@example.test", u"wrong", token));
  EXPECT_TRUE(token.empty());
  token = Login();
  EXPECT_EQ(token, "tok-ann-1");

  TRecordedBook rb;
  std::string groups, contacts;
  ASSERT_TRUE(fClient->GetAllGroups(token, groups));
  // Groups go in before contacts, the order GDataStoreFeeds keeps.
  ASSERT_TRUE(GDataParseGroups(groups, rb.Book, kNowUtc));
  ASSERT_TRUE(fClient->GetAllContacts(token, contacts));
  ASSERT_TRUE(GDataParseContacts(contacts, rb.Book, kNowUtc));
  EXPECT_EQ(rb.Book.GroupCount(), 2);
  ASSERT_EQ(rb.Book.Count(), 2);
  // The groups are looked up by the full URL the feed gives them, which includes the port the peer
  // reported.
  const std::string base = "https://localhost:" + std::to_string(fPort) + "/m8/feeds/";
  TAddressGroup *friends = rb.Book.GroupByHandle(Utf8ToUtf16(base + "groups/ann%40example.test/base/g1"), true);
  TAddressGroup *work = rb.Book.GroupByHandle(Utf8ToUtf16(base + "groups/ann%40example.test/base/g2"), true);
  ASSERT_TRUE(friends && work);
  EXPECT_EQ(Utf16ToUtf8(friends->fName), "Friends");
  TAddressItem *carla = nullptr, *dirk = nullptr;
  // Whatever is not Carla lands in dirk, which is enough because the book was just found to hold
  // two contacts.
  for (auto &[id, item] : rb.Book.GetCloudContacts(kGDataCloudHandle))
    (Utf16ToUtf8(item->Name()) == "Carla Dahl" ? carla : dirk) = item;
  ASSERT_TRUE(carla && dirk);
  EXPECT_EQ(Utf16ToUtf8(carla->MainEmail()), "carla@example.test");
  EXPECT_TRUE(friends->HasMember(carla->fBookID));
  // A membership the service marks deleted is not taken.
  EXPECT_FALSE(work->HasMember(dirk->fBookID));
  // Reading the same feed again adds nothing.
  ASSERT_TRUE(GDataParseContacts(contacts, rb.Book, kNowUtc));
  EXPECT_EQ(rb.Book.Count(), 2);

  // Every feed request carried the version and the token; the query asked for everything.
  const std::string log = Log();
  EXPECT_NE(log.find("\"path\": \"/m8/feeds/contacts/default/full\", \"query\": \"max-results=2147483647\", "
                     "\"gdata\": true, \"token\": true"),
            std::string::npos)
      << log;
  std::istringstream lines(log);
  // Only GET lines are checked, as the login is a POST that carries no token.
  for (std::string line; std::getline(lines, line);)
    if (line.find("\"GET\"") != std::string::npos) {
      EXPECT_NE(line.find("\"gdata\": true, \"token\": true"), std::string::npos) << line;
    }

  // The photo on the service's host comes; the one on another host is not
  // fetched, and that host sees no request and so no token.
  std::string photo;
  EXPECT_TRUE(fClient->GetPhoto(token, Utf16ToUtf8(carla->GetIdxAttr(38)), photo));
  EXPECT_EQ(photo, "PHOTO:c1");
  const std::string elsewhere = Utf16ToUtf8(dirk->GetIdxAttr(38));
  // Makes sure the link really points at the other port; otherwise the refusals below would prove
  // nothing.
  ASSERT_NE(elsewhere.find(":" + std::to_string(fOther) + "/"), std::string::npos) << elsewhere;
  EXPECT_FALSE(fClient->GetPhoto(token, elsewhere, photo));
  // photo still held Carla's bytes before the refused call, so this shows that GetPhoto clears its
  // output even when it sends no request.
  EXPECT_TRUE(photo.empty());
  EXPECT_FALSE(fClient->PutPhoto(token, elsewhere, "JPEG"));
  EXPECT_EQ(OtherLog(), "");
  EXPECT_TRUE(fClient->PutPhoto(token, Utf16ToUtf8(carla->GetIdxAttr(38)), "JPEG"));
  EXPECT_NE(Log().find("\"method\": \"PUT\", \"path\": \"/m8/feeds/photos/media/default/c1\""), std::string::npos);
}

TEST_F(GDataPeerTest, ABatchWithMarkupInANameIsParsedByTheService) {
  const std::string token = Login();
  TRecordedBook rb;
  TAddressItem *a = rb.AddContact(u"Anna & <Bert>", u"anna@example.test");
  // The groups are created from the innermost outwards, so the path "a/b/c" expected below can
  // come only from the parent links, not from the order of creation.
  TAddressGroup *c = rb.Book.AddGroup(u"c", u"gc");
  TAddressGroup *b = rb.Book.AddGroup(u"b", u"gb");
  TAddressGroup *top = rb.Book.AddGroup(u"a", u"ga");
  ASSERT_TRUE(a && b && c && top);
  b->fParentBookID = top->fBookID;
  c->fParentBookID = b->fBookID;
  std::string reply;
  ASSERT_TRUE(fClient->PostContactBatch(token, "", GDataContactFeed(GDataContactEntry(*a, 0)), reply));
  ASSERT_TRUE(fClient->PostGroupBatch(token, "", GDataGroupFeed(GDataGroupEntry(*c, 0)), reply));
  // reply now holds the answer to the group post, which replaced that of the contact post.
  EXPECT_NE(reply.find("code='201'"), std::string::npos) << reply;
  // The log lists the names as the peer read them from the XML. Finding "Anna & <Bert>" there in
  // plain form means the markup characters were escaped on the way out and restored by the parser.
  const std::string log = Log();
  EXPECT_NE(log.find("\"entries\": 1, \"names\": [\"Anna & <Bert>\"], \"well_formed\": true"), std::string::npos)
      << log;
  EXPECT_NE(log.find("\"entries\": 1, \"names\": [\"a/b/c\"], \"well_formed\": true"), std::string::npos) << log;
}

TEST_F(GDataPeerTest, AnImportBringsContactsAndPhotosOnceAndAWrongTokenNothing) {
  TRecordedBook rb;
  // The groups are requested first, so a refused token shows up as gfGroups, before anything
  // reaches the book.
  TGDataImportResult r = GDataImport(*fClient, "tok-other", rb.Book, kNowUtc);
  EXPECT_EQ(r.Failed, TGDataImportResult::gfGroups);
  EXPECT_EQ(rb.Book.Count(), 0);
  EXPECT_EQ(rb.Book.GroupCount(), 0);
  const std::string token = Login();
  r = GDataImport(*fClient, token, rb.Book, kNowUtc);
  EXPECT_EQ(r.Failed, TGDataImportResult::gfNone) << Log();
  EXPECT_EQ(r.Contacts, 2);
  EXPECT_EQ(r.Photos, 1);  // the photo on the other host stays behind
  for (auto &[id, item] : rb.Book.GetCloudContacts(kGDataCloudHandle))
    EXPECT_EQ(item->Photo().value_or(""), Utf16ToUtf8(item->Name()) == "Carla Dahl" ? "PHOTO:c1" : "");
  EXPECT_EQ(OtherLog(), "");
  // Nothing is gained the second time. The contacts are already known and Carla has her photo, so
  // it is not listed again; Dirk still lacks one, so his link is tried once more and refused for
  // its host.
  r = GDataImport(*fClient, token, rb.Book, kNowUtc);
  EXPECT_EQ(r.Contacts, 0);
  EXPECT_EQ(r.Photos, 0);
  EXPECT_EQ(rb.Book.Count(), 2);
  EXPECT_EQ(rb.Book.GroupCount(), 2);
}

TEST_F(GDataPeerTest, AnExportPostsTheGroupsAndTheContactsInBatchesOfAHundred) {
  const std::string token = Login();
  TRecordedBook rb;
  TAddressGroup *top = rb.Book.AddGroup(u"a", u"ga");
  TAddressGroup *sub = rb.Book.AddGroup(u"b", u"gb");
  ASSERT_TRUE(top && sub);
  sub->fParentBookID = top->fBookID;
  // 250 contacts make two full batches and one of 50, so both the cut and the remainder are
  // covered.
  for (int i = 0; i < 250; ++i)
    ASSERT_NE(rb.AddContact(u"Contact " + Utf8ToUtf16(std::to_string(i)), u""), nullptr);
  // Index 120 lies in the second batch, at place 120 - 100 = 20. A photo looked up without
  // subtracting the batch's First would be missed or mixed up.
  rb.Book.GetItem(120)->SetLargeValue(TAddressItem::lvPhoto, std::string("JPEG"));
  const TGDataExportResult r = GDataExport(*fClient, token, rb.Book);
  EXPECT_FALSE(r.Failed);
  EXPECT_EQ(r.Groups, 2);
  EXPECT_EQ(r.Contacts, 250);
  EXPECT_EQ(r.Photos, 1);
  const std::string log = Log();
  // Both groups fit into one post, and the nested one is titled with its path.
  EXPECT_NE(log.find("\"entries\": 2, \"names\": [\"a\", \"a/b\"]"), std::string::npos) << log;
  std::vector<int> batches;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find("contacts/default/full/batch") != std::string::npos) {
      // The text searched for is 11 characters long, so at + 11 is the first digit of the count,
      // and atoi stops at the character after the number. Group batches have another path and are
      // left out.
      const std::size_t at = line.find("\"entries\": ");
      ASSERT_NE(at, std::string::npos) << line;
      batches.push_back(std::atoi(line.c_str() + at + 11));
    }
  EXPECT_EQ(batches, (std::vector<int>{100, 100, 50}));
  EXPECT_NE(log.find("\"method\": \"PUT\", \"path\": \"/m8/feeds/photos/media/default/x20\""), std::string::npos)
      << log;
}

// The groups go in batches of a hundred as the contacts do.
TEST(GDataClient, AnExportsGroupsAndContactsAreCutIntoBatchesOfAHundred) {
  struct TCase {
    int Groups, Contacts;
    std::size_t GroupBatches, ContactBatches;
  };
  // An empty book gives no batches at all, exactly 100 groups give one and no empty second, 150
  // give 100 + 50, and 201 contacts give 100 + 100 + 1.
  const TCase cases[] = {{0, 0, 0, 0}, {100, 1, 1, 1}, {150, 201, 2, 3}};
  for (const TCase &c : cases) {
    TRecordedBook rb;
    for (int i = 0; i < c.Groups; ++i) {
      const std::u16string name = u"g" + Utf8ToUtf16(std::to_string(i));
      ASSERT_NE(rb.Book.AddGroup(name, name), nullptr);
    }
    for (int i = 0; i < c.Contacts; ++i)
      ASSERT_NE(rb.AddContact(u"Contact " + Utf8ToUtf16(std::to_string(i)), u""), nullptr);
    const TGDataExportBatches b = GDataExportBatches(rb.Book);
    EXPECT_EQ(b.Groups.size(), c.GroupBatches) << c.Groups;
    ASSERT_EQ(b.Contacts.size(), c.ContactBatches) << c.Contacts;
    // Only the last case has three batches. Its third starts at index 200 and holds one contact,
    // whose missing photo still takes a place in Photos.
    if (c.ContactBatches == 3) {
      EXPECT_EQ(b.Contacts[2].First, 200);
      EXPECT_EQ(b.Contacts[2].Photos.size(), 1u);
    }
  }
}

TEST(GDataClient, OnlyAnHttpsServiceUrlGivesAClient) {
  EXPECT_EQ(GDataClientFor(""), nullptr);
  EXPECT_EQ(GDataClientFor("http://contacts.example.test"), nullptr);
  auto c = GDataClientFor("https://contacts.example.test:8443");
  ASSERT_NE(c, nullptr);
  // Host names match whatever their case. The three links after it each differ in one thing: no
  // port, which means 443 and not 8443; http in place of https; and a host that only begins with
  // the right name.
  EXPECT_TRUE(c->OnServiceHost("https://CONTACTS.example.test:8443/m8/feeds/photos/media/default/c1"));
  EXPECT_FALSE(c->OnServiceHost("https://contacts.example.test/m8/feeds/photos/media/default/c1"));
  EXPECT_FALSE(c->OnServiceHost("http://contacts.example.test:8443/m8/feeds/photos/media/default/c1"));
  EXPECT_FALSE(c->OnServiceHost("https://contacts.example.test.evil.test:8443/x"));
}

TEST(GDataClient, TheImportFileNameStaysInItsFolder) {
  struct TCase {
    const char16_t *Account;
    const char16_t *File;
  };
  // In "../../etc/passwd" the first dot stays, the second becomes "_" because it follows a dot,
  // and the slash becomes "_" too. The next dot follows that "_" and stays, which gives
  // ".__.__etc_passwd".
  const TCase cases[] = {
      {u"ann@example.test", u"ImpGoogle[ann@example.test].ABD"},
      {u"../../etc/passwd", u"ImpGoogle[.__.__etc_passwd].ABD"},
      {u"a..b", u"ImpGoogle[a._b].ABD"},
      {u"x\\y", u"ImpGoogle[x_y].ABD"},
  };
  // Both sides are turned into UTF-8 so that a mismatch prints as readable text.
  for (const TCase &c : cases) EXPECT_EQ(Utf16ToUtf8(GDataImportFileName(c.Account)), Utf16ToUtf8(c.File));
}

}  // namespace
