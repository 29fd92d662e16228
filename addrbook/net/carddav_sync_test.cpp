/*
 * Runs whole CardDAV synchronisations against real local servers and a scripted peer, and checks
 * the figures, the log, the contacts and the cards on the server afterwards. Three fixtures each
 * build a book with a clock of their own, hand it to a new TCardDAVProto per run and collect the
 * log as "code text" lines. The first two keep the book in a file and mostly prove results by
 * reading it again, while the scripted one works mainly on books in memory. State between runs
 * lives in the book, its file and the server, so a test's order of edits, runs and reloads is part
 * of what it checks.
 */
#include "addrbook/net/carddav_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "addrbook/book_file_test_support.h"
#include "addrbook/net/radicale_test_support.h"
#include "foundation/date_time.h"
#include "msgformat/mime_coders.h"
#include "net/http/http_test_support.h"
#include "net/tls/tls_socket.h"
#include "net/tls/tls_verify.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// A CardDAV book in a file of its own, synchronised with a private server
// (the parameter: radicale.sh or xandikos.sh).
class CardDavSync : public TBookFileFixture, public ::testing::WithParamInterface<std::string> {
protected:
  // The book is saved empty and loaded again, so fBook starts from its file like a book opened by
  // the program. The parameter string decides which server class is started, so a new value in the
  // instantiation needs a branch here too.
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
    // The lambda reads fNow at each call, so moving fNow forward moves the time of a book that
    // exists already.
    auto b = std::make_unique<TAddressBook>([this] { return fNow; });
    b->fBookType = abhCardDAVServer;
    // This is the root of the server and not an address book, so these runs have to discover the
    // collection before they can list it.
    b->fSyncServer = Utf8ToUtf16(fServer->Base + "/");
    b->fAuthUserID = u"test";
    b->fAuthPass = u"secret";
    // The private server listens without TLS.
    b->fLdapAllowClearPassword = true;
    return b;
  }
  // The book as its file holds it now.
  std::unique_ptr<TAddressBook> Reload() {
    // Loading goes into a new book, so a test that looks at the result sees what the run wrote to
    // the file and nothing left over in fBook.
    auto b = Fresh();
    EXPECT_EQ(TBookFile::LoadFromFile(*b, fFile), 0);
    return b;
  }

  // Each call makes a new TCardDAVProto, so nothing but the book carries over from one run to the
  // next. fLog and fDeletedCopies are not cleared here and grow over the runs of a test.
  TCardDAVSyncFigures Sync() {
    TCardDAVProto p(*fBook);
    p.OnLog = [this](int Code, const std::u16string &Text) { fLog.push_back(std::to_string(Code) + " " + Utf16ToUtf8(Text)); };
    p.OnLocalDeletions = [this](std::vector<std::unique_ptr<TAddressItem>> Copies) {
      for (auto &c : Copies) fDeletedCopies.push_back(Utf16ToUtf8(c->Name()));
    };
    const TCardDAVSyncFigures f = p.Run();
    // The peak belongs to p, which ends with this function, so it is copied out for the test.
    fPeak = p.PeakInFlight();
    // Later changes come an hour after the run.
    fNow += 1.0 / 24;
    return f;
  }
  // Answers the first contact of that name, or null. The pointer goes into the book given, so it
  // must not be used once that book is replaced or the contact deleted.
  TAddressItem *ByName(TAddressBook &B, const std::u16string &Name) {
    for (int i = 0; i < B.Count(); ++i)
      if (B.GetItem(i)->Name() == Name) return B.GetItem(i);
    return nullptr;
  }
  // The change has to be announced with ItemModified after SetName, so that the next run sees a
  // local edit. A failed ASSERT leaves this helper only; the calling test goes on.
  void ChangeName(const std::u16string &From, const std::u16string &To) {
    TAddressItem *c = ByName(*fBook, From);
    ASSERT_NE(c, nullptr);
    c->SetName(To);
    fBook->ItemModified(c);
  }

  // A day number with a fraction: .5 is noon, and an hour is 1.0 / 24. It stands before fBook
  // because members are destroyed in reverse order, so the clock the book reads outlives the book.
  TDateTime fNow = 46000.5;
  std::unique_ptr<TDavServer> fServer;
  std::unique_ptr<TAddressBook> fBook;
  std::vector<std::string> fLog, fDeletedCopies;
  int fPeak = 0;
};

// Fifty cards c0.vcf to c49.vcf, with the UIDs c0 to c49, meet an empty book, so each counts as a
// download and none as an upload.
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
    // rfind with position 0 can match at the start only, so the result 0 means "begins with". The
    // href must be a path below the collection, such as BookPath followed by "c7.vcf".
    EXPECT_EQ(Utf16ToUtf8(c->GetIdxAttr(afield::ServerLocation)).rfind(fServer->BookPath + "c", 0), 0u);
    EXPECT_EQ(c->GetIdxAttr(afield::CloudHandle), fBook->fSyncServer);
    // The tag and the download time are what later runs compare with. A contact stored without
    // them could not be recognised as unchanged.
    EXPECT_FALSE(c->GetIdxAttr(afield::CloudEtag).empty());
    EXPECT_FALSE(c->GetIdxAttr(afield::CloudDownloaded).empty());
  }
  EXPECT_NE(ByName(*book, u"Card 7"), nullptr);
  // Nothing changed on either side: the next run moves nothing.
  const TCardDAVSyncFigures again = Sync();
  // The figures only count upwards, so a sum of 0 means that each of them is 0.
  EXPECT_EQ(again.Downloaded + again.Uploaded + again.Deleted, 0);
}

// A downloaded card's photo and the card as the server sent it are in the
// book file with the contact, so the book opened again has both.
TEST_P(CardDavSync, DownloadedPhotoAndServerCardAreThereAfterReopening) {
  // The length is given because the bytes are raw data: 4 escapes, 20 characters of text and 2
  // escapes make 26. The space after \xe0 matters too, since a hex escape takes in each hex digit
  // that follows and would swallow the "a".
  const std::string photo("\xff\xd8\xff\xe0 a downloaded photo \x01\x02", 26);
  ASSERT_TRUE(fServer->Put("p.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:p\r\nFN:Pictured\r\nN:Pictured;;;;\r\n"
                                    "PHOTO;ENCODING=b;TYPE=JPEG:" + Base64Coder().EncodeStr(photo) + "\r\nEND:VCARD\r\n"));
  ASSERT_EQ(Sync().Downloaded, 1);
  // The book in memory goes first, so the photo and the card found below can come from the file
  // alone.
  fBook.reset();
  auto book = Reload();
  TAddressItem *c = ByName(*book, u"Pictured");
  ASSERT_NE(c, nullptr);
  // Comparing with an optional fails both for a contact without a photo and for one whose bytes
  // differ.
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
  // One upload is the new contact Lena and one the changed card of Anna. Both count in the same
  // figure.
  EXPECT_EQ(f.Uploaded, 2);
  EXPECT_NE(fServer->Get("a.vcf").find("Anna Changed"), std::string::npos);

  auto book = Reload();
  TAddressItem *lena = ByName(*book, u"Local Lena");
  ASSERT_NE(lena, nullptr);
  const std::string href = Utf16ToUtf8(lena->GetIdxAttr(afield::ServerLocation));
  // This has to stop the test on failure: the substr below cuts off BookPath by its length and
  // would throw if the href were shorter. With "/test/book/x.vcf" and "/test/book/" it leaves
  // "x.vcf", the name Get expects.
  ASSERT_EQ(href.rfind(fServer->BookPath, 0), 0u);
  EXPECT_EQ(lena->GetIdxAttr(afield::CloudHandle), fBook->fSyncServer);
  const std::string card = fServer->Get(href.substr(fServer->BookPath.size()));
  EXPECT_NE(card.find("Local Lena"), std::string::npos);
  EXPECT_NE(card.find("UID:"), std::string::npos);
}

// Both sides change the same card after a run that left them equal. The local edit is given up:
// the card is downloaded over it and nothing is uploaded, so "Anna Here" is left neither in the
// book nor on the server.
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
  // The new content gives the card another tag. Without the record of the deletion, the run would
  // take it for a card to download and the contact would come back.
  ASSERT_TRUE(fServer->Put("a.vcf", TRadicale::Card("a", "a changed")));
  // Deleted on the server: deleted here, with a copy for Deleted items.
  ASSERT_TRUE(fServer->Delete("b.vcf"));
  const TCardDAVSyncFigures f = Sync();
  // Two deletions in opposite directions share one figure: a.vcf on the server and contact b in
  // the book.
  EXPECT_EQ(f.Deleted, 2);
  EXPECT_EQ(f.Downloaded, 0);
  EXPECT_EQ(fServer->Status("a.vcf"), 404);
  EXPECT_EQ(fServer->Status("c.vcf"), 200);
  // Only b has a copy. Contact a was deleted by the user, so the run has nothing to hand over for
  // it.
  EXPECT_EQ(fDeletedCopies, std::vector<std::string>{"b"});
  auto book = Reload();
  ASSERT_EQ(book->Count(), 1);
  EXPECT_EQ(book->GetItem(0)->Name(), u"c");
}

// An empty listing must pass as a normal run: it ends with the finishing text and without an
// error.
TEST_P(CardDavSync, EmptyCollectionMovesNothing) {
  const TCardDAVSyncFigures f = Sync();
  std::string log;
  for (const std::string &l : fLog) log += l + "\n";
  SCOPED_TRACE(log);
  EXPECT_EQ(f.Downloaded + f.Uploaded + f.Deleted, 0);
  ASSERT_FALSE(fLog.empty());
  EXPECT_EQ(fLog.back(), "220 CardDAV - Synchronisation finished (0 downloaded, 0 uploaded, 0 deleted)");
  // The time of the run is in the file even though no contact was moved.
  EXPECT_GT(Reload()->LastSync(), 0);
}

// Seven is one more than the limit, so at least one upload has to wait. The peak is checked from
// above only, because how many requests overlap depends on the timing of the threads.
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
  // Eight contacts have a place on the server: the seven uploaded and "a", which the same run
  // downloaded.
  EXPECT_EQ(stored, 8);
}

// The generator turns the parameters into test names. It is needed because names in GoogleTest may
// not contain the dot of "radicale.sh".
INSTANTIATE_TEST_SUITE_P(Servers, CardDavSync, ::testing::Values("radicale.sh", "xandikos.sh"),
                         [](const ::testing::TestParamInfo<std::string> &I) {
                           return I.param == "radicale.sh" ? "Radicale" : "Xandikos";
                         });

}  // namespace

namespace {

// A CardDAV book of Radicale's /test/book/ beside a second address book
// /test/big/ of the same user, with a password. Every run is a new
// synchronisation of the book as its file holds it: the program started again.
class CardDavCollections : public TBookFileFixture {
protected:
  // The cards in /test/big/ are bait: a run that strays from the configured book would download
  // them or change that collection. Save comes last because it needs the address of the running
  // server.
  void SetUp() override {
    TBookFileFixture::SetUp();
    PELLAM_NEED_RADICALE();
    fServer = std::make_unique<TRadicale>(std::vector<std::string>{"big"});
    for (const char *z : {"z1", "z2", "z3"}) ASSERT_TRUE(fServer->PutInto("/test/big/", std::string(z) + ".vcf", TRadicale::Card(z, std::string("Zed ") + z)));
    Save(fServer->Book);
  }
  // Replaces the file and fBook with an empty book for URL. Tests that call it again do so before
  // they add contacts, since those would be lost.
  void Save(const std::string &URL) {
    auto b = std::make_unique<TAddressBook>([this] { return fNow; });
    b->fBookType = abhCardDAVServer;
    b->fSyncServer = Utf8ToUtf16(URL);
    b->fAuthUserID = u"test";
    b->fAuthPass = u"secret";
    b->fLdapAllowClearPassword = true;
    TBookFile::SaveToFile(*b, fFile);
    fBook = Reload();
  }
  // Unlike the fixture above, this sets no account on the new book, so the address, the login and
  // the leave to send the password in clear have to come from the file.
  std::unique_ptr<TAddressBook> Reload() {
    auto b = std::make_unique<TAddressBook>([this] { return fNow; });
    EXPECT_EQ(TBookFile::LoadFromFile(*b, fFile), 0);
    return b;
  }
  // A restart: the book read again from its file, without the server cards kept with its contacts.
  void Restart() {
    fBook = Reload();
    for (int i = 0; i < fBook->Count(); ++i) {
      TAddressItem *c = fBook->GetItem(i);
      // Taken before the card is removed and handed back afterwards. With a newer time, the
      // contact would look edited and the next run would upload it.
      const TDateTime stamp = c->fTimeStamp;
      c->SetLargeValue(TAddressItem::lvVCard, std::nullopt);
      // Gone unnoticed: the contact keeps its time.
      fBook->ItemModifiedEx(c, stamp);
    }
  }
  TCardDAVSyncFigures Sync() {
    // Logged and Log therefore speak of the last run only, which lets a test expect exact counts
    // after each run.
    fLog.clear();
    TCardDAVProto p(*fBook);
    p.OnLog = [this](int Code, const std::u16string &Text) { fLog.push_back(std::to_string(Code) + " " + Utf16ToUtf8(Text)); };
    const TCardDAVSyncFigures f = p.Run();
    fNow += 1.0 / 24;
    return f;
  }
  std::string Log() const {
    std::string all;
    for (const std::string &l : fLog) all += l + "\n";
    return all;
  }
  // Counts the lines that contain Part anywhere, each line once. Part may be a code with its
  // space, such as "223 " for the errors.
  int Logged(const std::string &Part) const {
    return static_cast<int>(std::count_if(fLog.begin(), fLog.end(), [&](const std::string &L) { return L.find(Part) != std::string::npos; }));
  }
  TAddressItem *ByName(const std::u16string &Name) {
    for (int i = 0; i < fBook->Count(); ++i)
      if (fBook->GetItem(i)->Name() == Name) return fBook->GetItem(i);
    return nullptr;
  }
  // Sorted, so that the tests do not depend on the order in which the book holds its contacts.
  std::vector<std::string> Names() {
    std::vector<std::string> n;
    for (int i = 0; i < fBook->Count(); ++i) n.push_back(Utf16ToUtf8(fBook->GetItem(i)->Name()));
    std::sort(n.begin(), n.end());
    return n;
  }
  void AddLocal(const std::u16string &Name, const std::u16string &UID = u"") {
    TAddressItem t;
    t.SetName(Name);
    // Attribute 65 holds the UID that goes into the card. Without one given here it stays unset,
    // and the upload has to make one.
    if (!UID.empty()) t.SetIdxAttr(65, UID);
    ASSERT_NE(fBook->Add(&t), nullptr);
  }
  void Change(TAddressItem *C, const std::u16string &Name) {
    ASSERT_NE(C, nullptr);
    C->SetName(Name);
    fBook->ItemModified(C);
  }
  std::vector<std::string> BigMembers() { return fServer->Members("/test/big/"); }

  // Compared as a whole with what Members answers, so a missing, an added and a renamed card all
  // show.
  const std::vector<std::string> kBig = {"/test/big/z1.vcf", "/test/big/z2.vcf", "/test/big/z3.vcf"};
  TDateTime fNow = 46000.5;
  std::unique_ptr<TRadicale> fServer;
  std::unique_ptr<TAddressBook> fBook;
  std::vector<std::string> fLog;
};

TEST_F(CardDavCollections, TheConfiguredCollectionIsSynchronisedBothWaysOverRestarts) {
  for (const char *n : {"a", "b", "c"}) ASSERT_TRUE(fServer->Put(std::string(n) + ".vcf", TRadicale::Card(n, std::string("Card ") + n)));
  AddLocal(u"Local Lena");
  TCardDAVSyncFigures f = Sync();
  SCOPED_TRACE(Log());
  EXPECT_EQ(f.Downloaded, 3);
  EXPECT_EQ(f.Uploaded, 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Card a", "Card b", "Card c", "Local Lena"}));
  // Three cards that were there before and Lena's new one make four.
  EXPECT_EQ(fServer->Members(fServer->BookPath).size(), 4u);
  // The other book of the user is never asked.
  EXPECT_EQ(Logged("/test/big/"), 0);

  // After a restart: a local edit and a new contact, a change and a deletion on the server.
  Restart();
  Change(ByName(u"Card a"), u"Anna Here");
  AddLocal(u"Nina New");
  ASSERT_TRUE(fServer->Put("b.vcf", TRadicale::Card("b", "Bert There")));
  ASSERT_TRUE(fServer->Delete("c.vcf"));
  f = Sync();
  SCOPED_TRACE(Log());
  // The one download is b.vcf, changed on the server. The two uploads are the edited Anna and the
  // new Nina, and the deletion is c.vcf, gone from the server.
  EXPECT_EQ(f.Downloaded, 1);
  EXPECT_EQ(f.Uploaded, 2);
  EXPECT_EQ(f.Deleted, 1);
  EXPECT_EQ(f.Refused, 0);
  EXPECT_EQ(Logged("223 "), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Anna Here", "Bert There", "Local Lena", "Nina New"}));
  const std::string anna = fServer->Get("a.vcf");
  EXPECT_NE(anna.find("Anna Here"), std::string::npos) << anna;
  // The line end is part of the text searched, so a longer UID that merely begins with "a" does
  // not pass.
  EXPECT_NE(anna.find("UID:a\r\n"), std::string::npos) << "the card keeps its UID: " << anna;
  // Each card made here carries the UID its contact keeps.
  std::set<std::string> uids;
  for (const char16_t *n : {u"Local Lena", u"Nina New"}) {
    TAddressItem *c = ByName(n);
    ASSERT_NE(c, nullptr);
    const std::string href = Utf16ToUtf8(c->GetIdxAttr(afield::ServerLocation));
    ASSERT_EQ(href.rfind(fServer->BookPath, 0), 0u) << href;
    const std::string uid = Utf16ToUtf8(c->GetIdxAttr(65));
    ASSERT_FALSE(uid.empty());
    uids.insert(uid);
    EXPECT_NE(fServer->Get(href.substr(fServer->BookPath.size())).find("UID:" + uid + "\r\n"), std::string::npos);
  }
  // A set keeps equal values once, so the size 2 proves that the two new contacts got different
  // UIDs.
  EXPECT_EQ(uids.size(), 2u);

  // Nothing changed since: the next start moves nothing and sends no card.
  Restart();
  f = Sync();
  SCOPED_TRACE(Log());
  EXPECT_EQ(f.Downloaded + f.Uploaded + f.Deleted + f.Refused, 0);
  // The figures alone would not show a card sent without being counted, so the log is searched for
  // requests as well.
  EXPECT_EQ(Logged("HTTP request - PUT"), 0);
  EXPECT_EQ(fLog.back(), "220 CardDAV - Synchronisation finished (0 downloaded, 0 uploaded, 0 deleted)");
  EXPECT_EQ(BigMembers(), kBig);
}

TEST_F(CardDavCollections, AFirstRunIntoAnEmptyCollectionUploadsTheBook) {
  // The address may lack the slash at its end: the collection is no member of its own.
  Save(fServer->Base + "/test/book");
  for (const char16_t *n : {u"One", u"Two", u"Three"}) AddLocal(n);
  TCardDAVSyncFigures f = Sync();
  SCOPED_TRACE(Log());
  // Nothing else may count: if the listing took the collection itself for a card because of the
  // missing slash, the figures of the finishing text would not come out as expected.
  EXPECT_EQ(f.Uploaded, 3);
  EXPECT_EQ(fLog.back(), "220 CardDAV - Synchronisation finished (0 downloaded, 3 uploaded, 0 deleted)");
  EXPECT_EQ(fServer->Members(fServer->BookPath).size(), 3u);
  Restart();
  f = Sync();
  EXPECT_EQ(f.Downloaded + f.Uploaded + f.Deleted, 0) << Log();
  EXPECT_EQ(Names(), (std::vector<std::string>{"One", "Three", "Two"}));
  EXPECT_EQ(BigMembers(), kBig);
}

TEST_F(CardDavCollections, ARefusedCardIsReportedAndNotSentAgainUnchanged) {
  ASSERT_TRUE(fServer->Put("a.vcf", TRadicale::Card("a", "Anna")));
  // A contact whose UID the server's card has already: the server refuses it (409).
  AddLocal(u"Twin", u"a");
  TCardDAVSyncFigures f = Sync();
  SCOPED_TRACE(Log());
  EXPECT_EQ(f.Downloaded, 1);
  EXPECT_EQ(f.Uploaded, 0);
  EXPECT_EQ(f.Refused, 1);
  EXPECT_EQ(Logged("223 CardDAV - the server refused the contact \"Twin\": HTTP/1."), 1);
  // The server may answer with either HTTP version. The two counts add up to 1 when exactly one
  // line names the conflict.
  EXPECT_EQ(Logged("\"Twin\": HTTP/1.0 409 Conflict") + Logged("\"Twin\": HTTP/1.1 409 Conflict"), 1);
  // The finishing text names refusals only when there are some; runs without any end after
  // "deleted".
  EXPECT_EQ(fLog.back(), "220 CardDAV - Synchronisation finished (1 downloaded, 0 uploaded, 0 deleted, 1 refused by the server)");

  // Unchanged, it is not sent again, but still counted.
  for (int run = 0; run < 2; ++run) {
    // The refusal has to be kept in the file, or the restarted book would send the card again. The
    // second pass shows that a run which skips the contact does not forget the refusal.
    Restart();
    f = Sync();
    SCOPED_TRACE(Log());
    EXPECT_EQ(f.Refused, 1);
    EXPECT_EQ(f.Uploaded, 0);
    EXPECT_EQ(Logged("HTTP request - PUT"), 0);
    EXPECT_EQ(Logged("223 "), 0);
    EXPECT_EQ(Logged("224 CardDAV - the contact \"Twin\" is not sent again"), 1);
  }

  // Changed, it goes again: refused while its UID is taken, taken with its own.
  Change(ByName(u"Twin"), u"Twin Two");
  // A new name is enough to have the card sent again, but its UID is still "a", so the server
  // refuses it once more.
  f = Sync();
  EXPECT_EQ(f.Refused, 1) << Log();
  EXPECT_EQ(Logged("HTTP request - PUT"), 1) << Log();
  TAddressItem *twin = ByName(u"Twin Two");
  ASSERT_NE(twin, nullptr);
  // With a UID of its own the same contact is accepted. ItemModified must follow, as the contact
  // is remembered as refused until it changes.
  twin->SetIdxAttr(65, u"twin-own");
  fBook->ItemModified(twin);
  f = Sync();
  EXPECT_EQ(f.Uploaded, 1) << Log();
  EXPECT_EQ(f.Refused, 0) << Log();
  // Anna's card and Twin's: the refused attempts left nothing behind in the collection.
  EXPECT_EQ(fServer->Members(fServer->BookPath).size(), 2u);
  Restart();
  EXPECT_EQ(Sync().Uploaded, 0) << Log();
}

TEST_F(CardDavCollections, AnAddressNamingNoCollectionSynchronisesTheFirstBookFound) {
  ASSERT_TRUE(fServer->Put("a.vcf", TRadicale::Card("a", "Anna")));
  // The root of the server names no address book, so discovery chooses. It finds /test/big/ first,
  // and Anna's card in /test/book/ stays out of the book.
  Save(fServer->Base + "/");
  const TCardDAVSyncFigures f = Sync();
  SCOPED_TRACE(Log());
  // One collection, whole: its cards are downloaded from where they are.
  EXPECT_EQ(f.Downloaded, 3);
  EXPECT_EQ(Logged("223 "), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Zed z1", "Zed z2", "Zed z3"}));
  EXPECT_EQ(Logged("224 CardDAV - the address book " + fServer->Base + "/test/big/ is synchronised"), 1);
}

TEST_F(CardDavCollections, APasswordNotAllowedOverHttpStopsTheRunWithoutAskingAgain) {
  fBook->fLdapAllowClearPassword = false;
  AddLocal(u"One");
  int asked = 0;
  TCardDAVProto p(*fBook);
  p.OnLog = [this](int Code, const std::u16string &Text) { fLog.push_back(std::to_string(Code) + " " + Utf16ToUtf8(Text)); };
  // Would agree to 99 questions and then decline, so a run that kept asking would end and show its
  // count instead of looping for ever.
  p.OnAskLogin = [&asked](std::u16string &, std::u16string &) { return ++asked < 100; };
  // Run is called directly and not through Sync, because the test needs OnAskLogin set and the
  // number of requests read from p.
  const TCardDAVSyncFigures f = p.Run();
  SCOPED_TRACE(Log());
  EXPECT_EQ(asked, 0);
  // OPTIONS goes without a login; the first request that needs one ends the run.
  EXPECT_EQ(p.RequestsSent(), 2);
  EXPECT_EQ(f.Uploaded, 0);
  EXPECT_EQ(Logged("223 CardDAV - the password is not sent over a connection without TLS"), 1);
  EXPECT_TRUE(fServer->Members(fServer->BookPath).empty());
}

TEST_F(CardDavCollections, TheTrustQuestionNamesTheServerAndComesOncePerRun) {
  // No root is trusted: the server's own certificate is unknown.
  TTempDir roots("davroots");
  std::ofstream(roots / "none.pem") << "";
  const char *was = std::getenv("SSL_CERT_FILE");
  // Copied at once, since the pointer getenv answers may become invalid with the setenv that
  // follows.
  const std::string wasFile = was ? was : "";
  ::setenv("SSL_CERT_FILE", (roots / "none.pem").c_str(), 1);
  // Answers are kept for the life of the process, so one given earlier could keep the question
  // from coming.
  ForgetServerCertificates();
  EnsureTlsSocketSync();
  std::string fingerprint;
  ASSERT_TRUE(peer_tool::RunToolOk(
      {"openssl", "x509", "-in", fServer->fServer.File("rsa.crt"), "-noout", "-fingerprint", "-sha256"}, fingerprint));
  // openssl prints a label, "=" and the fingerprint with a line end, so "X=AB:CD\n" becomes
  // "AB:CD" once the loop below has cut the white space.
  fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
  while (!fingerprint.empty() && std::isspace(static_cast<unsigned char>(fingerprint.back()))) fingerprint.pop_back();
  // Kept for the end of the test. The replacement refers to local variables, so it must not stay
  // in place after the function returns.
  const auto saved = TlsSocketServices().ShowTlsTrustForm;
  std::vector<std::string> questions;
  // The hook reads this variable when it is called, so assigning to it changes the answer for the
  // runs after that.
  int answer = tprCancel;
  TlsSocketServices().ShowTlsTrustForm = [&](TTLSAbstractSocket &S, tlsVerifyResult, int) {
    questions.push_back(Utf16ToUtf8(TrustQuestionServerText(S)));
    return answer;
  };
  Save("https://localhost:" + std::to_string(fServer->TlsPort()) + "/test/book/");
  for (int i = 0; i < 7; ++i) AddLocal(u"New " + Utf8ToUtf16(std::to_string(i)));
  // As in the program: the run on a thread of its own, the question on the main thread.
  auto run = [&] {
    // Written by the run's thread and read here only after join. The flag done is set after f, and
    // it is atomic because the waiting thread polls it.
    TCardDAVSyncFigures f;
    std::atomic<bool> done{false};
    std::thread t([&] {
      f = Sync();
      done = true;
    });
    // The main thread has to go on dispatching while it waits. A plain join would leave nobody to
    // show the question that the run's thread is waiting for.
    EXPECT_TRUE(DispatchingWait([&] { return done.load(); }, 600000));
    t.join();
    return f;
  };
  const std::string text = "Server: localhost:" + std::to_string(fServer->TlsPort()) + "\nSHA-256 fingerprint: " +
                           fingerprint + "\n\n";

  // Cancel: asked once, and the run stops.
  TCardDAVSyncFigures f = run();
  EXPECT_EQ(questions, std::vector<std::string>{text}) << Log();
  EXPECT_EQ(f.Uploaded, 0);
  EXPECT_EQ(Logged("223 CardDAV - the server's certificate was not accepted"), 1) << Log();
  // The run ended with its first request: no further connection was tried after the refusal.
  EXPECT_EQ(Logged("HTTP request - "), 1) << Log();

  // OK: asked once again for the new run, whose many connections go on with the answer.
  answer = tprOK;
  f = run();
  // The second element is the question of this run. The seven uploads over several connections
  // added no more.
  EXPECT_EQ(questions, (std::vector<std::string>{text, text})) << Log();
  // The cancelled run left the contacts as they were, so all seven still count as new.
  EXPECT_EQ(f.Uploaded, 7) << Log();
  // The answer holds for the program's run.
  Change(ByName(u"New 3"), u"New Three");
  f = run();
  EXPECT_EQ(f.Uploaded, 1) << Log();
  // The third run has a new TCardDAVProto and still asks nothing, so the answer is held outside of
  // it.
  EXPECT_EQ(questions.size(), 2u);

  // Hook, remembered answers and environment are put back, so that later tests in the process
  // start as this one did.
  TlsSocketServices().ShowTlsTrustForm = saved;
  ForgetServerCertificates();
  if (wasFile.empty())
    ::unsetenv("SSL_CERT_FILE");
  else
    ::setenv("SSL_CERT_FILE", wasFile.c_str(), 1);
}

}  // namespace

namespace {

// A CardDAV book against the scripted DAV peer (tests/peers/http_peer.py /dav/), for failing and hostile replies.
class CardDavScripted : public TBookFileFixture {
protected:
  // Path: below the scenario's root (a collection of its home set: "home/a/").
  std::unique_ptr<TAddressBook> Book(const std::string &Scenario, const std::string &Path = "") {
    auto b = std::make_unique<TAddressBook>([this] { return fNow; });
    b->fBookType = abhCardDAVServer;
    // The scenario is part of the address: Start("fail2") with "home/b/" ends in
    // "/dav/fail2/home/b/", and the peer chooses its replies by it.
    b->fSyncServer = Utf8ToUtf16(Start(Scenario) + Path);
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
    // The download time and the time stamp below are both fNow, so the contact does not count as
    // edited and a run has no reason to upload it.
    t.SetIdxAttr(afield::CloudDownloaded, Utf8ToUtf16(DateTimeToIsoBasicUtc(fNow)));
    t.fTimeStamp = fNow;
    // The contact must enter the book with the attributes set above, hence aaoKeepCloudInfo:
    // without them it would be a new local contact.
    ASSERT_NE(B.Add(&t, aaoKeepCloudInfo | aaoSilent), nullptr);
  }
  // Neither moves the clock nor clears the log, unlike the Sync methods of the other fixtures.
  TCardDAVSyncFigures Sync(TAddressBook &B) {
    TCardDAVProto p(B);
    p.OnLog = [this](int Code, const std::u16string &Text) { fLog.push_back(std::to_string(Code) + " " + Utf16ToUtf8(Text)); };
    return p.Run();
  }
  // Looks for a line that begins with the text, not one that merely contains it. The parameter
  // hides the method Start in here.
  bool Logged(const std::string &Start) const {
    for (const std::string &l : fLog)
      if (l.rfind(Start, 0) == 0) return true;
    return false;
  }

  TDateTime fNow = 46000.5;
  THttpPeer fPeer;
  std::vector<std::string> fLog;
};

// A contact missing from a listing is deleted locally only when that listing is complete. A failed
// or broken one would otherwise wipe contacts that are still on the server.
TEST_F(CardDavScripted, LocalContactsGoOnlyAfterEveryListingWasReadWhole) {
  struct Case {
    const char *Scenario, *Path;
    bool KeepsUnlisted;
  } cases[] = {
      {"fail2", "home/b/", true},  // the book configured answers 500
      {"xmlcut", "", true},        // the listing breaks off inside its XML
      {"noetag", "", false},       // a whole listing: the contact it lacks goes
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Scenario);
    auto b = Book(c.Scenario, c.Path);
    const std::string home = "/dav/" + std::string(c.Scenario) + "/home/";
    AddLinked(*b, u"Listed", home + "a/x.vcf", "\"t1\"");
    // No listing shows this href, so what happens to the contact depends only on whether the
    // listing was read whole.
    AddLinked(*b, u"Unlisted", home + "b/y.vcf", "\"t2\"");
    const TCardDAVSyncFigures f = Sync(*b);
    bool unlisted = false, partial = false;
    for (int i = 0; i < b->Count(); ++i) {
      unlisted |= b->GetItem(i)->Name() == u"Unlisted";
      // The response cut short is not taken for a member.
      partial |= b->GetItem(i)->GetIdxAttr(afield::ServerLocation) == u"/dav/xmlcut/home/a/y.vcf";
    }
    EXPECT_EQ(unlisted, c.KeepsUnlisted);
    // In the "noetag" case the listing is complete, so the unlisted contact is the one deletion.
    EXPECT_EQ(f.Deleted, c.KeepsUnlisted ? 0 : 1);
    EXPECT_FALSE(partial);
  }
}

TEST_F(CardDavScripted, BrokenDownloadEndsTheRunButItsTimeIsStored) {
  // The file has to exist first, because the run is expected to store its time there even when it
  // ends with an error.
  TBookFile::SaveToFile(*Book("badreport"), fFile);
  auto b = Book("badreport");
  ASSERT_EQ(TBookFile::LoadFromFile(*b, fFile), 0);
  Sync(*b);
  EXPECT_TRUE(Logged("223 CardDAV - the synchronisation stopped: XML error")) << testing::PrintToString(fLog);
  // A reply that breaks off as XML must not leave half of its cards in the book.
  EXPECT_EQ(b->Count(), 0);
  auto again = Book("badreport");
  ASSERT_EQ(TBookFile::LoadFromFile(*again, fFile), 0);
  EXPECT_GT(again->LastSync(), 0);
}

TEST_F(CardDavScripted, PrincipalOnAnotherPlainServerIsNotFollowed) {
  THttpPeer elsewhere;
  // The scenario's name carries the other peer's port, which the reply then points to. Both peers
  // run on the same host, so the port alone makes it another server.
  auto b = Book("foreign-" + std::to_string(elsewhere.Port));
  Sync(*b);
  EXPECT_TRUE(Logged("223 CardDAV - \"http://127.0.0.1:" + std::to_string(elsewhere.Port) + "/p/\" is on another server"));
  // The error text would not prove that nothing was sent; the empty log of the second peer does.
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
  // The upload still counts, and the contact has its place and handle. Only the tag is empty, as
  // the server gave none.
  EXPECT_EQ(n->GetIdxAttr(afield::CloudEtag), u"");
}

TEST_F(CardDavScripted, ListingAndPropertyEdgeCases) {
  TCardDAVSession s(TWebDavBasicAuthTask(u"test", u"secret", true), {});
  const TWebDavEtags self = s.ListEtags(Start("onlyself") + "home/a/");
  // A listing that holds nothing but the collection itself has no members, and Listed stays false
  // for it.
  EXPECT_FALSE(self.Listed);
  EXPECT_TRUE(self.ItemIDs.empty());

  const TWebDavEtags partial = s.ListEtags(Start("noetag") + "home/a/");
  ASSERT_EQ(partial.ItemIDs.size(), 2u);
  // The two lists run in parallel: a member without a tag gets an empty one, so the second tag
  // stays with the second member. Tags keep their double quotes.
  EXPECT_EQ(partial.ItemETags[0], "");
  EXPECT_EQ(partial.ItemETags[1], "\"t2\"");

  std::vector<TWebDavProfindResult> res;
  ASSERT_TRUE(s.FindProperty(Start("noetag") + "home/", "D", "resourcetype", "addressbook", res));
  ASSERT_EQ(res.size(), 2u);
  // The home collection comes first and is no address book. It is still in the result, so a caller
  // has to look at HasValue and not just at the number of entries.
  EXPECT_FALSE(res[0].HasValue);
  EXPECT_TRUE(res[1].HasValue);
  // The URI comes back as a full address with scheme and port, ready for the next request.
  EXPECT_EQ(res[1].URI, Start("noetag") + "home/a/");
  EXPECT_EQ(res[1].Status, "HTTP/1.1 200 OK");
}

}  // namespace

namespace {

// The peer answers /len/N with N bytes. The cases sit on both sides of the limit: a reply of
// exactly kWebDavMaxReply bytes is accepted, one byte more fails.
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
    std::u16string failure;
    EXPECT_EQ(r.Execute([&](int Code, const std::u16string &Text) {
      codes.push_back(Code);
      if (Code == 223) failure = Text;
    }),
              c.OK);
    // A reply over the limit leaves Reply empty and not cut off, so a caller cannot take a part of
    // it for the whole.
    EXPECT_EQ(r.Reply.size(), c.OK ? static_cast<std::size_t>(c.Size) : 0u);
    // A failure is reported as an error that names the limit.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 223), c.OK ? 0 : 1);
    EXPECT_EQ(Utf16ToUtf8(failure),
              c.OK ? std::string() : std::string("Could not execute request. the server's answer is larger than 64 MB"));
  }
}

}  // namespace
