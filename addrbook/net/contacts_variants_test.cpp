#include <gtest/gtest.h>

#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "addrbook/net/carddav_sync.h"
#include "addrbook/net/oauth_test_support.h"
#include "addrbook/net/radicale_test_support.h"
#include "foundation/date_time.h"

namespace {

// A Google book in a file of its own, synchronised with the peer's
// collection, the user signed in once through the test's browser.
class GoogleBookSync : public TOAuthPeerTest {
protected:
  void SetUp() override {
    TOAuthPeerTest::SetUp();
    if (IsSkipped()) return;
    fServices.Google = fService;
    fServices.GoogleCardDavURL = fBase + "/.well-known/carddav";
    fFile = Utf8ToUtf16(fWork.Path() + "/Book.EBD");
    auto b = Fresh();
    TBookFile::SaveToFile(*b, fFile);
    fBook = Fresh();
    ASSERT_EQ(TBookFile::LoadFromFile(*fBook, fFile), 0);
    // The service's clock is the book's.
    Control({{"clock", std::to_string(LocalDateTimeToUnix(fNow))}});
  }
  std::unique_ptr<TAddressBook> Fresh() {
    auto b = std::make_unique<TAddressBook>([this] { return fNow; });
    b->fBookType = abhGoogleContacts;
    b->fAuthUserID = u"ann@example.test";
    return b;
  }
  TCardDAVSyncFigures Sync() {
    TCardDAVProto p(*fBook, &fServices);
    p.SignInHooks = TestBrowser();
    p.OnLog = [this](int Code, const std::u16string &Text) {
      std::lock_guard lock(fLogLock);
      fLog += std::to_string(Code) + " " + Utf16ToUtf8(Text) + "\n";
    };
    return p.Run();
  }
  // The peer's stamp of a card, as Unix seconds, and the same instant as the book's local time.
  static constexpr std::uint32_t kStamp = 1798000000u;
  static TDateTime Local(std::uint32_t Unix, double Seconds = 0) {
    return UtcToLocalDateTime(UnixToDateTime(Unix)) + Seconds / 86400;
  }
  void PutCard(const std::string &Name, const std::string &Fn, std::uint32_t Stamp) {
    Control({{"card", Name},
             {"stamp", std::to_string(Stamp)},
             {"vcard", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + Name + "\r\nFN:" + Fn + "\r\nN:" + Fn +
                           ";;;;\r\nEMAIL:" + Name + "@example.org\r\nEND:VCARD\r\n"}});
  }
  TAddressItem *ByName(const std::u16string &Name) {
    for (int i = 0; i < fBook->Count(); ++i)
      if (fBook->GetItem(i)->Name() == Name) return fBook->GetItem(i);
    return nullptr;
  }
  std::size_t Requests(const std::string &Method) { return Count(PeerLog(), "{\"method\": \"" + Method + "\""); }

  TContactsServices fServices;
  std::u16string fFile;
  TDateTime fNow = 46000.5;
  std::unique_ptr<TAddressBook> fBook;
};

// The comparison by time stamps: the server's card 1 s newer than the
// contact is the same card, 2 s newer is downloaded; the contact 15 s newer
// is the same, 16 s newer is uploaded.
TEST_F(GoogleBookSync, TimeStampsDecideWhichSideIsNewer) {
  PutCard("a", "Anna", kStamp);
  TCardDAVSyncFigures f = Sync();
  ASSERT_EQ(f.Downloaded, 1) << fLog << PeerLog();
  EXPECT_EQ(fBrowserRuns, 1);
  TAddressItem *anna = ByName(u"Anna");
  ASSERT_NE(anna, nullptr);
  EXPECT_EQ(anna->GetIdxAttr(afield::ServerLocation), u"/carddav/home/default/a");
  EXPECT_EQ(anna->GetIdxAttr(afield::CloudHandle), u"gmail:CardDAV");
  EXPECT_DOUBLE_EQ(anna->fTimeStamp, Local(kStamp));
  const struct {
    double ServerNewer, ContactNewer;
    int Downloaded, Uploaded;
  } cases[] = {{1, 0, 0, 0}, {2, 0, 1, 0}, {0, 15, 0, 0}, {0, 16, 0, 1}};
  for (const auto &c : cases) {
    const std::uint32_t server = kStamp + static_cast<std::uint32_t>(c.ServerNewer);
    PutCard("a", "Anna", server);
    anna = ByName(u"Anna");
    ASSERT_NE(anna, nullptr);
    anna->fTimeStamp = Local(kStamp, c.ContactNewer);
    const std::size_t puts = Requests("PUT");
    f = Sync();
    EXPECT_EQ(f.Downloaded, c.Downloaded) << c.ServerNewer << " " << c.ContactNewer << "\n" << fLog;
    EXPECT_EQ(f.Uploaded, c.Uploaded) << c.ServerNewer << " " << c.ContactNewer;
    EXPECT_EQ(Requests("PUT") - puts, static_cast<std::size_t>(c.Uploaded));
  }
  EXPECT_EQ(fBrowserRuns, 1) << "the stored token serves the later runs";
}

TEST_F(GoogleBookSync, ANewContactIsPostedAndKeepsTheLocationTheServiceGaveIt) {
  TAddressItem item;
  item.SetName(u"Bert");
  ASSERT_NE(fBook->Add(&item, 0), nullptr);
  const TCardDAVSyncFigures f = Sync();
  EXPECT_EQ(f.Uploaded, 1) << fLog;
  EXPECT_NE(PeerLog().find("{\"method\": \"POST\", \"path\": \"/carddav/home/default\", \"auth\": \"Bearer\"}"),
            std::string::npos)
      << PeerLog();
  TAddressItem *bert = ByName(u"Bert");
  ASSERT_NE(bert, nullptr);
  const std::string location = Utf16ToUtf8(bert->GetIdxAttr(afield::ServerLocation));
  EXPECT_EQ(location.rfind("/carddav/home/default/", 0), 0u) << location;
  EXPECT_GT(location.size(), std::string("/carddav/home/default/").size());
  EXPECT_EQ(bert->GetIdxAttr(afield::CloudHandle), u"gmail:CardDAV");
  // The next run finds it listed under that name: nothing to do.
  const TCardDAVSyncFigures again = Sync();
  EXPECT_EQ(again.Downloaded + again.Uploaded + again.Deleted, 0) << fLog;
}

TEST_F(GoogleBookSync, DeletionsAndAFailedListingSendOnlyWhatIsNeeded) {
  PutCard("a", "Anna", kStamp);
  PutCard("b", "Bo", kStamp);
  ASSERT_EQ(Sync().Downloaded, 2) << fLog;
  // Deleted here and no longer on the server either: no request for it.
  Control({{"drop", "a"}});
  fBook->Delete(ByName(u"Anna"));
  TCardDAVSyncFigures f = Sync();
  EXPECT_EQ(Requests("DELETE"), 0u) << PeerLog();
  EXPECT_EQ(f.Deleted, 0);
  // Deleted here, still on the server: deleted there.
  fBook->Delete(ByName(u"Bo"));
  f = Sync();
  EXPECT_EQ(Requests("DELETE"), 1u);
  EXPECT_EQ(f.Deleted, 1);

  // A failed listing changes nothing here and sends nothing more.
  PutCard("c", "Cleo", kStamp);
  ASSERT_EQ(Sync().Downloaded, 1);
  ByName(u"Cleo")->fTimeStamp = Local(kStamp, 3600);
  TAddressItem item;
  item.SetName(u"Dora");
  ASSERT_NE(fBook->Add(&item, 0), nullptr);
  Control({{"fail_listing", "1"}, {"drop", "c"}});
  const std::size_t before = Requests("PUT") + Requests("POST") + Requests("DELETE") + Requests("REPORT");
  f = Sync();
  EXPECT_EQ(f.Downloaded + f.Uploaded + f.Deleted, 0) << fLog;
  EXPECT_EQ(Requests("PUT") + Requests("POST") + Requests("DELETE") + Requests("REPORT"), before + 1)
      << "only the token check's POST";
  EXPECT_NE(ByName(u"Cleo"), nullptr);
  EXPECT_EQ(fBook->Count(), 2);
}

// Without the service's address or a client identifier a Google book sends nothing.
TEST_F(GoogleBookSync, AnUnconfiguredServiceSendsNothing) {
  const std::size_t before = PeerLog().size();
  fServices.GoogleCardDavURL.clear();
  EXPECT_EQ(Sync().Downloaded, 0);
  fServices.GoogleCardDavURL = fBase + "/.well-known/carddav";
  fServices.Google.ClientID.clear();
  EXPECT_EQ(Sync().Downloaded, 0);
  EXPECT_EQ(PeerLog().size(), before);
  EXPECT_EQ(fBrowserRuns, 0);
  EXPECT_EQ(Count(fLog, "not configured"), 2u) << fLog;
}

// An iCloud book against Radicale over TLS: Basic with the book's user and
// password, and a 401 asks through the login prompt.
TEST(ICloudBookSync, BasicWithTheBooksLoginAndA401AsksAgain) {
  PELLAM_NEED_RADICALE();
  TRadicale server;
  ASSERT_TRUE(server.Put("anna.vcf", TRadicale::Card("anna", "Anna Cloud")));
  const std::string cert = server.fServer.File("rsa.crt");
  const char *old = std::getenv("SSL_CERT_FILE");
  const std::string saved = old ? old : "";
  ::setenv("SSL_CERT_FILE", cert.c_str(), 1);
  TContactsServices services;
  services.ICloudCardDavURL = "https://localhost:" + server.fServer.Value("TLS_PORT") + "/";
  TAddressBook book([] { return 46000.5; });
  book.fBookType = abhiCloudContacts;
  book.fAuthUserID = u"test";
  book.fAuthPass = u"wrong";
  TCardDAVProto p(book, &services);
  int asked = 0;
  p.OnAskLogin = [&](std::u16string &User, std::u16string &Password) {
    ++asked;
    EXPECT_EQ(User, u"test");
    Password = u"secret";
    return true;
  };
  const TCardDAVSyncFigures f = p.Run();
  if (saved.empty())
    ::unsetenv("SSL_CERT_FILE");
  else
    ::setenv("SSL_CERT_FILE", saved.c_str(), 1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(f.Downloaded, 1);
  ASSERT_EQ(book.Count(), 1);
  EXPECT_EQ(book.GetItem(0)->GetIdxAttr(afield::CloudHandle), u"icloud:CardDAV");
  EXPECT_EQ(book.GetItem(0)->GetIdxAttr(afield::ServerLocation), u"/test/book/anna.vcf");
}

TEST(EtagToDateTime, ReadsTimeStampTagsAndNothingElse) {
  const TDateTime utc = UtcToLocalDateTime(UnixToDateTime(1798000000u));
  const struct {
    const char *Tag;
    TDateTime Want;
  } cases[] = {
      {"\"2026-12-23T04:26:40.000+00:00\"", utc},
      {"2026-12-23T05:26:40.000+01:00", utc},
      {"2026-12-23T03:56:40.000-00:30", utc},
      {"\"abc\"", 0},
      {"\"2026-12-23T04:26:40\"", 0},
  };
  for (const auto &c : cases) EXPECT_NEAR(EtagToDateTime(c.Tag, true), c.Want, 1e-9) << c.Tag;
  EXPECT_NEAR(EtagToDateTime("2026-12-23T04:26:40.500+00:00", false), utc + 0.5 / 86400, 1e-9);
}

}  // namespace
