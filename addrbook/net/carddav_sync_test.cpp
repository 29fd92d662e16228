#include "addrbook/net/carddav_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "addrbook/book_file_test_support.h"
#include "addrbook/net/radicale_test_support.h"
#include "foundation/date_time.h"
#include "msgformat/mime_coders.h"
#include "net/http/http_test_support.h"
#include "platform/utf.h"

namespace {

// A CardDAV book in a file of its own, synchronised with a private server
// (the parameter: radicale.sh or xandikos.sh).
class CardDavSync : public TBookFileFixture, public ::testing::WithParamInterface<std::string> {
protected:
  void SetUp() override {
    TBookFileFixture::SetUp();
    if (GetParam() == "radicale.sh") {
      PELLAM_NEED_RADICALE();
      fServer = std::make_unique<TRadicale>();
    } else {
      PELLAM_NEED_SERVER("xandikos", "xandikos", "curl");
      fServer = std::make_unique<TXandikos>();
    }
    auto b = Fresh();
    TBookFile::SaveToFile(*b, fFile);
    fBook = Reload();
  }

  std::unique_ptr<TAddressBook> Fresh() {
    auto b = std::make_unique<TAddressBook>([this] { return fNow; });
    b->fBookType = abhCardDAVServer;
    b->fSyncServer = Utf8ToUtf16(fServer->Base + "/");
    b->fAuthUserID = u"test";
    b->fAuthPass = u"secret";
    // The private server listens without TLS.
    b->fLdapAllowClearPassword = true;
    return b;
  }
  // The book as its file holds it now.
  std::unique_ptr<TAddressBook> Reload() {
    auto b = Fresh();
    EXPECT_EQ(TBookFile::LoadFromFile(*b, fFile), 0);
    return b;
  }

  TCardDAVSyncFigures Sync() {
    TCardDAVProto p(*fBook);
    p.OnLog = [this](int Code, const std::u16string &Text) { fLog.push_back(std::to_string(Code) + " " + Utf16ToUtf8(Text)); };
    p.OnLocalDeletions = [this](std::vector<std::unique_ptr<TAddressItem>> Copies) {
      for (auto &c : Copies) fDeletedCopies.push_back(Utf16ToUtf8(c->Name()));
    };
    const TCardDAVSyncFigures f = p.Run();
    fPeak = p.PeakInFlight();
    // Later changes come an hour after the run.
    fNow += 1.0 / 24;
    return f;
  }
  TAddressItem *ByName(TAddressBook &B, const std::u16string &Name) {
    for (int i = 0; i < B.Count(); ++i)
      if (B.GetItem(i)->Name() == Name) return B.GetItem(i);
    return nullptr;
  }
  void ChangeName(const std::u16string &From, const std::u16string &To) {
    TAddressItem *c = ByName(*fBook, From);
    ASSERT_NE(c, nullptr);
    c->SetName(To);
    fBook->ItemModified(c);
  }

  TDateTime fNow = 46000.5;
  std::unique_ptr<TDavServer> fServer;
  std::unique_ptr<TAddressBook> fBook;
  std::vector<std::string> fLog, fDeletedCopies;
  int fPeak = 0;
};

TEST_P(CardDavSync, FirstRunTakesEveryServerCardWithItsCloudFields) {
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(fServer->Put("c" + std::to_string(i) + ".vcf", TRadicale::Card("c" + std::to_string(i), "Card " + std::to_string(i))));
  const TCardDAVSyncFigures f = Sync();
  EXPECT_EQ(f.Downloaded, 50);
  EXPECT_EQ(f.Uploaded, 0);
  auto book = Reload();
  ASSERT_EQ(book->Count(), 50);
  for (int i = 0; i < book->Count(); ++i) {
    TAddressItem *c = book->GetItem(i);
    SCOPED_TRACE(Utf16ToUtf8(c->Name()));
    EXPECT_EQ(Utf16ToUtf8(c->GetIdxAttr(afield::ServerLocation)).rfind(fServer->BookPath + "c", 0), 0u);
    EXPECT_EQ(c->GetIdxAttr(afield::CloudHandle), fBook->fSyncServer);
    EXPECT_FALSE(c->GetIdxAttr(afield::CloudEtag).empty());
    EXPECT_FALSE(c->GetIdxAttr(afield::CloudDownloaded).empty());
  }
  EXPECT_NE(ByName(*book, u"Card 7"), nullptr);
  // Nothing changed on either side: the next run moves nothing.
  const TCardDAVSyncFigures again = Sync();
  EXPECT_EQ(again.Downloaded + again.Uploaded + again.Deleted, 0);
}

// A downloaded card's photo and the card as the server sent it are in the
// book file with the contact, so the book opened again has both.
TEST_P(CardDavSync, DownloadedPhotoAndServerCardAreThereAfterReopening) {
  const std::string photo("\xff\xd8\xff\xe0 a downloaded photo \x01\x02", 26);
  ASSERT_TRUE(fServer->Put("p.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:p\r\nFN:Pictured\r\nN:Pictured;;;;\r\n"
                                    "PHOTO;ENCODING=b;TYPE=JPEG:" + Base64Coder().EncodeStr(photo) + "\r\nEND:VCARD\r\n"));
  ASSERT_EQ(Sync().Downloaded, 1);
  fBook.reset();
  auto book = Reload();
  TAddressItem *c = ByName(*book, u"Pictured");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Photo(), std::optional<std::string>(photo));
  const std::string card = c->VCard().value_or("");
  EXPECT_NE(card.find("UID:p"), std::string::npos) << card;
  EXPECT_NE(card.find("PHOTO"), std::string::npos) << card;
}

TEST_P(CardDavSync, NewAndChangedLocalContactsReachTheServer) {
  ASSERT_TRUE(fServer->Put("a.vcf", TRadicale::Card("a", "Anna")));
  Sync();
  TAddressItem t;
  t.SetName(u"Local Lena");
  t.AddEmail(u"lena@example.org");
  ASSERT_NE(fBook->Add(&t), nullptr);
  ChangeName(u"Anna", u"Anna Changed");
  const TCardDAVSyncFigures f = Sync();
  EXPECT_EQ(f.Uploaded, 2);
  EXPECT_NE(fServer->Get("a.vcf").find("Anna Changed"), std::string::npos);

  auto book = Reload();
  TAddressItem *lena = ByName(*book, u"Local Lena");
  ASSERT_NE(lena, nullptr);
  const std::string href = Utf16ToUtf8(lena->GetIdxAttr(afield::ServerLocation));
  ASSERT_EQ(href.rfind(fServer->BookPath, 0), 0u);
  EXPECT_EQ(lena->GetIdxAttr(afield::CloudHandle), fBook->fSyncServer);
  const std::string card = fServer->Get(href.substr(fServer->BookPath.size()));
  EXPECT_NE(card.find("Local Lena"), std::string::npos);
  EXPECT_NE(card.find("UID:"), std::string::npos);
}

TEST_P(CardDavSync, ServerChangeWinsOverLocalChange) {
  ASSERT_TRUE(fServer->Put("a.vcf", TRadicale::Card("a", "Anna")));
  Sync();
  ChangeName(u"Anna", u"Anna Here");
  ASSERT_TRUE(fServer->Put("a.vcf", TRadicale::Card("a", "Anna There")));
  const TCardDAVSyncFigures f = Sync();
  EXPECT_EQ(f.Downloaded, 1);
  EXPECT_EQ(f.Uploaded, 0);
  auto book = Reload();
  EXPECT_NE(ByName(*book, u"Anna There"), nullptr);
  EXPECT_EQ(ByName(*book, u"Anna Here"), nullptr);
  EXPECT_NE(fServer->Get("a.vcf").find("Anna There"), std::string::npos);
}

TEST_P(CardDavSync, DeletionsTravelBothWays) {
  for (const char *n : {"a", "b", "c"}) ASSERT_TRUE(fServer->Put(std::string(n) + ".vcf", TRadicale::Card(n, n)));
  Sync();
  // Deleted here while the server changed it: deleted there all the same.
  fBook->Delete(ByName(*fBook, u"a"));
  ASSERT_TRUE(fServer->Put("a.vcf", TRadicale::Card("a", "a changed")));
  // Deleted on the server: deleted here, with a copy for Deleted items.
  ASSERT_TRUE(fServer->Delete("b.vcf"));
  const TCardDAVSyncFigures f = Sync();
  EXPECT_EQ(f.Deleted, 2);
  EXPECT_EQ(f.Downloaded, 0);
  EXPECT_EQ(fServer->Status("a.vcf"), 404);
  EXPECT_EQ(fServer->Status("c.vcf"), 200);
  EXPECT_EQ(fDeletedCopies, std::vector<std::string>{"b"});
  auto book = Reload();
  ASSERT_EQ(book->Count(), 1);
  EXPECT_EQ(book->GetItem(0)->Name(), u"c");
}

TEST_P(CardDavSync, EmptyCollectionMovesNothing) {
  const TCardDAVSyncFigures f = Sync();
  std::string log;
  for (const std::string &l : fLog) log += l + "\n";
  SCOPED_TRACE(log);
  EXPECT_EQ(f.Downloaded + f.Uploaded + f.Deleted, 0);
  ASSERT_FALSE(fLog.empty());
  EXPECT_EQ(fLog.back(), "220 CardDAV - Synchronisation finished (0 downloaded, 0 uploaded, 0 deleted)");
  EXPECT_GT(Reload()->LastSync(), 0);
}

TEST_P(CardDavSync, SevenUploadsKeepAtMostSixRequestsInFlight) {
  ASSERT_TRUE(fServer->Put("a.vcf", TRadicale::Card("a", "a")));
  for (int i = 0; i < 7; ++i) {
    TAddressItem t;
    t.SetName(u"New " + Utf8ToUtf16(std::to_string(i)));
    ASSERT_NE(fBook->Add(&t), nullptr);
  }
  const TCardDAVSyncFigures f = Sync();
  EXPECT_EQ(f.Uploaded, 7);
  EXPECT_LE(fPeak, 6);
  auto book = Reload();
  int stored = 0;
  for (int i = 0; i < book->Count(); ++i)
    if (!book->GetItem(i)->GetIdxAttr(afield::ServerLocation).empty()) ++stored;
  EXPECT_EQ(stored, 8);
}

INSTANTIATE_TEST_SUITE_P(Servers, CardDavSync, ::testing::Values("radicale.sh", "xandikos.sh"),
                         [](const ::testing::TestParamInfo<std::string> &I) {
                           return I.param == "radicale.sh" ? "Radicale" : "Xandikos";
                         });

}  // namespace

namespace {

// A CardDAV book against the scripted DAV peer (tests/peers/http_peer.py /dav/), for failing and hostile replies.
class CardDavScripted : public TBookFileFixture {
protected:
  std::unique_ptr<TAddressBook> Book(const std::string &Scenario) {
    auto b = std::make_unique<TAddressBook>([this] { return fNow; });
    b->fBookType = abhCardDAVServer;
    b->fSyncServer = Utf8ToUtf16(Start(Scenario));
    b->fAuthUserID = u"test";
    b->fAuthPass = u"secret";
    b->fLdapAllowClearPassword = true;
    return b;
  }
  std::string Start(const std::string &Scenario) const {
    return "http://127.0.0.1:" + std::to_string(fPeer.Port) + "/dav/" + Scenario + "/";
  }
  // A contact stored from the server earlier: its href, tag and download time.
  void AddLinked(TAddressBook &B, const std::u16string &Name, const std::string &Href, const std::string &Tag) {
    TAddressItem t;
    t.SetName(Name);
    t.SetIdxAttr(afield::ServerLocation, Utf8ToUtf16(Href));
    t.SetIdxAttr(afield::CloudHandle, B.fSyncServer);
    t.SetIdxAttr(afield::CloudEtag, Utf8ToUtf16(Tag));
    t.SetIdxAttr(afield::CloudDownloaded, Utf8ToUtf16(DateTimeToIsoBasicUtc(fNow)));
    t.fTimeStamp = fNow;
    ASSERT_NE(B.Add(&t, aaoKeepCloudInfo | aaoSilent), nullptr);
  }
  TCardDAVSyncFigures Sync(TAddressBook &B) {
    TCardDAVProto p(B);
    p.OnLog = [this](int Code, const std::u16string &Text) { fLog.push_back(std::to_string(Code) + " " + Utf16ToUtf8(Text)); };
    return p.Run();
  }
  bool Logged(const std::string &Start) const {
    for (const std::string &l : fLog)
      if (l.rfind(Start, 0) == 0) return true;
    return false;
  }

  TDateTime fNow = 46000.5;
  THttpPeer fPeer;
  std::vector<std::string> fLog;
};

TEST_F(CardDavScripted, LocalContactsGoOnlyAfterEveryListingWasReadWhole) {
  struct Case {
    const char *Scenario;
    bool KeepsUnlisted;
  } cases[] = {
      {"fail2", true},    // the second book answers 500
      {"xmlcut", true},   // the listing breaks off inside its XML
      {"noetag", false},  // a whole listing: the contact it lacks goes
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Scenario);
    auto b = Book(c.Scenario);
    const std::string home = "/dav/" + std::string(c.Scenario) + "/home/";
    AddLinked(*b, u"Listed", home + "a/x.vcf", "\"t1\"");
    AddLinked(*b, u"Unlisted", home + "b/y.vcf", "\"t2\"");
    const TCardDAVSyncFigures f = Sync(*b);
    bool unlisted = false, partial = false;
    for (int i = 0; i < b->Count(); ++i) {
      unlisted |= b->GetItem(i)->Name() == u"Unlisted";
      // The response cut short is not taken for a member.
      partial |= b->GetItem(i)->GetIdxAttr(afield::ServerLocation) == u"/dav/xmlcut/home/a/y.vcf";
    }
    EXPECT_EQ(unlisted, c.KeepsUnlisted);
    EXPECT_EQ(f.Deleted, c.KeepsUnlisted ? 0 : 1);
    EXPECT_FALSE(partial);
  }
}

TEST_F(CardDavScripted, BrokenDownloadEndsTheRunButItsTimeIsStored) {
  TBookFile::SaveToFile(*Book("badreport"), fFile);
  auto b = Book("badreport");
  ASSERT_EQ(TBookFile::LoadFromFile(*b, fFile), 0);
  Sync(*b);
  EXPECT_TRUE(Logged("223 CardDAV - the synchronisation stopped: XML error")) << testing::PrintToString(fLog);
  EXPECT_EQ(b->Count(), 0);
  auto again = Book("badreport");
  ASSERT_EQ(TBookFile::LoadFromFile(*again, fFile), 0);
  EXPECT_GT(again->LastSync(), 0);
}

TEST_F(CardDavScripted, PrincipalOnAnotherPlainServerIsNotFollowed) {
  THttpPeer elsewhere;
  auto b = Book("foreign-" + std::to_string(elsewhere.Port));
  Sync(*b);
  EXPECT_TRUE(Logged("223 CardDAV - \"http://127.0.0.1:" + std::to_string(elsewhere.Port) + "/p/\" is on another server"));
  EXPECT_EQ(elsewhere.Log(), "");
}

TEST_F(CardDavScripted, CreateAnsweredWithoutETagStoresAnEmptyTag) {
  auto b = Book("noetag");
  TAddressItem t;
  t.SetName(u"New");
  ASSERT_NE(b->Add(&t), nullptr);
  EXPECT_EQ(Sync(*b).Uploaded, 1);
  TAddressItem *n = nullptr;
  for (int i = 0; i < b->Count(); ++i)
    if (b->GetItem(i)->Name() == u"New") n = b->GetItem(i);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(Utf16ToUtf8(n->GetIdxAttr(afield::ServerLocation)).rfind("/dav/noetag/home/a/", 0), 0u);
  EXPECT_EQ(n->GetIdxAttr(afield::CloudHandle), b->fSyncServer);
  EXPECT_EQ(n->GetIdxAttr(afield::CloudEtag), u"");
}

TEST_F(CardDavScripted, ListingAndPropertyEdgeCases) {
  TCardDAVSession s(TWebDavBasicAuthTask(u"test", u"secret", true), {});
  const TWebDavEtags self = s.ListEtags(Start("onlyself") + "home/a/");
  EXPECT_FALSE(self.Listed);
  EXPECT_TRUE(self.ItemIDs.empty());

  const TWebDavEtags partial = s.ListEtags(Start("noetag") + "home/a/");
  ASSERT_EQ(partial.ItemIDs.size(), 2u);
  EXPECT_EQ(partial.ItemETags[0], "");
  EXPECT_EQ(partial.ItemETags[1], "\"t2\"");

  std::vector<TWebDavProfindResult> res;
  ASSERT_TRUE(s.FindProperty(Start("noetag") + "home/", "D", "resourcetype", "addressbook", res));
  ASSERT_EQ(res.size(), 2u);
  EXPECT_FALSE(res[0].HasValue);
  EXPECT_TRUE(res[1].HasValue);
  EXPECT_EQ(res[1].URI, Start("noetag") + "home/a/");
  EXPECT_EQ(res[1].Status, "HTTP/1.1 200 OK");
}

}  // namespace

namespace {

TEST(WebDavReplyLimit, RepliesAbove64MegabytesFail) {
  THttpPeer peer;
  const std::string base = "http://127.0.0.1:" + std::to_string(peer.Port) + "/len/";
  struct Case {
    std::int64_t Size;
    bool OK;
  } cases[] = {{1000, true}, {kWebDavMaxReply, true}, {kWebDavMaxReply + 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Size);
    TWebDavRequest r(hrmGET, base + std::to_string(c.Size));
    std::vector<int> codes;
    EXPECT_EQ(r.Execute([&](int Code, const std::u16string &) { codes.push_back(Code); }), c.OK);
    EXPECT_EQ(r.Reply.size(), c.OK ? static_cast<std::size_t>(c.Size) : 0u);
    // A failure is reported as an error.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 223), c.OK ? 0 : 1);
  }
}

}  // namespace
