/*
 * Checks how the items of a feed become messages of its folder. Most tests build a feed text with
 * Rss, store it with Read and then look at the folder's messages, its counters and its UID file.
 * Two tests drive TRssMessageBase and TRssMessageComposer themselves, in the order BeginUpdate,
 * GetItems, EndUpdate, to see the state between storing and commit. An item is known again by its
 * UID, which for an item with an identifier is the feed's URL, a bar and that identifier.
 */
#include "connectors/rss/rss_messages.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "connectors/rss/rss_test_support.h"
#include "filters/rules/filter_test_support.h"
#include "tests/support/message_views.h"

namespace {

using rss_test::Rss;

class RssMessagesTest : public rss_test::RssFolderTest {};

// A clock that moves on by one hour at every call.
TRssClock MovingClock() {
  // The time is shared, so copies of the returned function move one clock on together. The first
  // call already gives one hour past the start, 1/24 of a day.
  auto T = std::make_shared<TDateTime>(43831.0);
  return [T] { return *T += 1.0 / 24; };
}

std::string HeaderOf(const std::string &Msg, const std::string &Name) { return message_views::UnfoldedHeader(Msg, Name); }

// Deletes the message that carries the item's UID (as a move to the Trash leaves it).
void DeleteItem(TMailFolder *F, const std::string &UID) {
  TUnixMsgBase MB(F);
  // A failed assertion leaves this helper but not the test that called it.
  ASSERT_TRUE(MB.BeginWrite());
  bool Found = false;
  for (std::int32_t i = 0; i < MB.Count(); ++i) {
    TMailMessagePtr M(MB.fIndex->LoadHeader(i));
    // A header that could not be loaded is passed over.
    if (M && M->ServerStrUID() == UID) Found = MB.FreeChainExP(i, false, false, nullptr, false);
  }
  EXPECT_TRUE(Found);
  // The deletion is committed before EndWrite closes the write.
  EXPECT_TRUE(MB.Commit());
  MB.EndWrite();
}

std::string BodyOf(const std::string &Msg) {
  // The first blank line ends the header. A message without one gives an empty string, the same as
  // an empty body.
  const std::size_t p = Msg.find("\r\n\r\n");
  return p == std::string::npos ? std::string() : Msg.substr(p + 4);
}

// Items without an identifier or a readable date are the hard cases: the clock moves on between
// readings, so a UID made from the time of reading would differ each time and the item would be
// stored again.
TEST_F(RssMessagesTest, EachItemIsStoredOnceAcrossReadings) {
  struct TCase {
    const char *What;
    std::vector<std::string> Items;
    int Readings;
    int Stored;
  } Cases[] = {
      {"an item twice in a feed", {"<guid>a</guid><title>A</title>", "<guid>a</guid><title>A</title>"}, 1, 1},
      {"no identifiers, same date and title",
       {"<title>Same</title><pubDate>Fri, 1 Jul 2005 10:00:00 GMT</pubDate>",
        "<title>Same</title><pubDate>Fri, 1 Jul 2005 10:00:00 GMT</pubDate>"},
       1, 1},
      {"no identifier, unreadable date, three readings",
       {"<title>Undated</title><dc:date>2005-07-01 10:20:30</dc:date>"}, 3, 1},
      {"no identifier, out-of-range date, three readings",
       {"<title>Month 13</title><dc:date>2005-13-01T10:20:30Z</dc:date>"}, 3, 1},
      {"same identifier read again", {"<guid>b</guid><title>B</title>"}, 3, 1},
  };
  int N = 0;
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.What);
    // A new folder for each case, so that messages and UIDs of one case do not count in the next.
    TRssMailFolder *F = NewFeed(u"f" + Utf8ToUtf16(std::to_string(N++)), "http://example.org/feed");
    const TRssClock Clock = MovingClock();
    int Stored = 0;
    // Adds up what each reading reports; the folder's own messages are then counted as well, so a
    // wrong report and a wrong store both show.
    for (int i = 0; i < C.Readings; ++i) Stored += Read(F, Rss(C.Items), Clock);
    EXPECT_EQ(Stored, C.Stored);
    EXPECT_EQ(static_cast<int>(Payloads(F).size()), C.Stored);
  }
}

TEST_F(RssMessagesTest, TheFolderCountersFollowEveryReading) {
  TRssMailFolder *F = NewFeed(u"counted", "http://example.org/feed");
  const TRssClock Clock = MovingClock();
  const std::string Two = Rss({"<guid>a</guid><title>A</title>", "<guid>b</guid><title>B</title>"});
  // The steps build on one another in one folder. The third feed text no longer has b, but its
  // message stays: a, b and c make 3.
  struct TStep {
    const char *What;
    std::string Xml;
    int Stored, Total, Unread;
  } Steps[] = {
      {"two new items", Two, 2, 2, 2},
      {"nothing new", Two, 0, 2, 2},
      {"one more", Rss({"<guid>a</guid><title>A</title>", "<guid>c</guid><title>C</title>"}), 1, 3, 3},
  };
  for (const TStep &S : Steps) {
    SCOPED_TRACE(S.What);
    EXPECT_EQ(Read(F, S.Xml, Clock), S.Stored);
    EXPECT_EQ(F->Total(), S.Total);
    EXPECT_EQ(F->Unread(), S.Unread);
  }
  // Counters gone stale meanwhile are counted again by a reading with nothing new.
  F->ExchangeCounter(0, 0, 0);
  F->ExchangeCounter(1, 0, 0);
  EXPECT_EQ(Read(F, Two, Clock), 0);
  // The text just read lists two items, yet the count is 3, as the folder still holds c.
  EXPECT_EQ(F->Total(), 3);
  EXPECT_EQ(F->Unread(), 3);
}

TEST_F(RssMessagesTest, UidFileKeepsTheLatestStoringReadingOnly) {
  TRssMailFolder *F = NewFeed(u"uids", "http://example.org/u");
  ASSERT_EQ(Read(F, Rss({"<guid>1</guid>", "<guid>2</guid>"})), 2);
  // Kept to compare bytes, which shows a change that a look at the UIDs might miss.
  const std::string First = rss_test::ReadBytes(UIDFile(F));
  ASSERT_FALSE(First.empty());
  // Nothing new: the file stays byte for byte.
  ASSERT_EQ(Read(F, Rss({"<guid>1</guid>", "<guid>2</guid>"})), 0);
  EXPECT_EQ(rss_test::ReadBytes(UIDFile(F)), First);
  // One new item: the file holds this reading's UIDs only (1 dropped out).
  ASSERT_EQ(Read(F, Rss({"<guid>2</guid>", "<guid>3</guid>"})), 1);
  // Each line is the feed's URL, a bar and the identifier, ended by CR LF.
  EXPECT_EQ(rss_test::ReadBytes(UIDFile(F)), "http://example.org/u|2\r\nhttp://example.org/u|3\r\n");
  // An item that dropped out and comes back is not stored twice while the
  // folder holds its message, and is new again once that is deleted.
  EXPECT_EQ(Read(F, Rss({"<guid>1</guid>"})), 0);
  DeleteItem(F, "http://example.org/u|1");
  // Deleting item 1 makes no other item new: the message of item 3 is still there.
  EXPECT_EQ(Read(F, Rss({"<guid>3</guid>"})), 0);
  EXPECT_EQ(Read(F, Rss({"<guid>1</guid>"})), 1);
  // Items 2 and 3 were never deleted and item 1 was stored a second time, which makes three.
  EXPECT_EQ(Payloads(F).size(), 3u);
}

TEST_F(RssMessagesTest, ItemsStoredWhoseUidsWereNotKeptAreNotStoredAgain) {
  // The UID file is written after the base's commit: a crash between the
  // two leaves the file of the reading before (here: none), a failed write
  // the same. The next reading finds the items in the folder.
  struct TCase {
    const char *What;
    bool FailTheWrite;
  } Cases[] = {{"a crash before the UID file was written", false}, {"the UID file could not be written", true}};
  int N = 0;
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Url = "http://example.org/c" + std::to_string(N);
    TRssMailFolder *F = NewFeed(u"c" + Utf8ToUtf16(std::to_string(N++)), Url);
    const std::string Xml = Rss({"<guid>1</guid><title>One</title>", "<guid>2</guid><title>Two</title>"});
    const std::string Uids = Url + "|1\r\n" + Url + "|2\r\n";
    {
      // Done step by step instead of with Read, so that the UID file's place can be blocked after
      // the items are stored and before EndUpdate writes the file.
      TRssMessageBase Base(F);
      TRssMessageComposer Composer(Base);
      Composer.FFeedUrl = F->FeedUrl();
      Base.BeginUpdate();
      CreateRssParser(Xml, "", RssSystemClock())->GetItems(Composer);
      // A folder in the file's place: its rewrite cannot rename over it.
      if (C.FailTheWrite) {
        ASSERT_TRUE(std::filesystem::create_directory(Utf16ToUtf8(UIDFile(F))));
        // The exception concerns the UID file alone: the messages are committed by then, as the
        // counts below show.
        EXPECT_THROW(Base.EndUpdate(), ERssException);
      } else {
        Base.EndUpdate();
      }
      EXPECT_EQ(Base.StoredCount(), 2);
    }
    // Removes the file written in the first case and the folder put there in the second, so both
    // go on without a UID file.
    std::filesystem::remove_all(Utf16ToUtf8(UIDFile(F)));
    ASSERT_EQ(Payloads(F).size(), 2u);
    // With no UID file, the messages in the folder are all that can show these items as known.
    EXPECT_EQ(Read(F, Xml), 0);
    EXPECT_EQ(Payloads(F).size(), 2u);
    // The reading wrote the file anew: it names both items again.
    EXPECT_EQ(rss_test::ReadBytes(UIDFile(F)), Uids);
    // Item 2 is known and item 3 is new, so one is stored and the folder grows from 2 to 3.
    EXPECT_EQ(Read(F, Rss({"<guid>2</guid><title>Two</title>", "<guid>3</guid><title>Three</title>"})), 1);
    EXPECT_EQ(Payloads(F).size(), 3u);
  }
}

TEST_F(RssMessagesTest, TheListsHearOfNewItemsOnlyAfterTheCommit) {
  TRssMailFolder *F = NewFeed(u"told", "http://example.org/t");
  // The update is opened and closed by hand, since Read would leave no moment between storing and
  // commit to look at the lists.
  TRssMessageBase Base(F);
  TRssMessageComposer Composer(Base);
  Composer.FFeedUrl = F->FeedUrl();
  Base.BeginUpdate();
  CreateRssParser(Rss({"<guid>1</guid>", "<guid>2</guid>", "<guid>3</guid>"}), "", RssSystemClock())->GetItems(Composer);
  // Stored, not yet durable: no list has heard of them.
  EXPECT_TRUE(fHolders->Of<TSingleMsgAdder>().empty());
  Base.EndUpdate();
  const std::vector<TSingleMsgAdder *> Told = fHolders->Of<TSingleMsgAdder>();
  // One adder for each of the three items. The size is asserted before the loop, which would pass
  // over an empty list without a failure.
  ASSERT_EQ(Told.size(), 3u);
  for (TSingleMsgAdder *A : Told) EXPECT_EQ(A->GetFolder(0), F);
}

TEST_F(RssMessagesTest, MessageTextOfAnItem) {
  // Worked values: the three UTF-8 bytes E2 98 95 of the first title encode to 4piV. The five
  // bytes of the second body give w6l0w6k=, whose line ends with CR LF, while a 7bit body gets no
  // line end added. In header values each line break character becomes one space, so CR LF leaves
  // two spaces in the Subject and a lone LF leaves one.
  struct TCase {
    const char *What;
    std::string Item;
    const char *Header;
    std::string Value;
    std::string Body;
  } Cases[] = {
      {"a title outside ASCII is an encoded word", "<guid>1</guid><title>\xe2\x98\x95</title>", "Subject",
       "=?utf-8?B?4piV?=", ""},
      {"a body outside ASCII is base64 of UTF-8", "<guid>2</guid><description>\xc3\xa9t\xc3\xa9</description>",
       "Content-Transfer-Encoding", "base64", "w6l0w6k=\r\n"},
      {"an ASCII body is 7bit as it stands", "<guid>3</guid><description>plain</description>",
       "Content-Transfer-Encoding", "7bit", "plain"},
      {"summary before content gives the content",
       "<guid>4</guid><description>sum</description><content:encoded>full</content:encoded>", "Content-Type",
       "text/html; charset=us-ascii", "full"},
      {"content before summary gives the content",
       "<guid>5</guid><content:encoded>full</content:encoded><description>sum</description>", "Content-Type",
       "text/html; charset=us-ascii", "full"},
      {"a title with CR LF and a header stays one Subject line", "<guid>6</guid><title>Hi&#13;&#10;Bcc: x</title>",
       "Subject", "Hi  Bcc: x", ""},
      {"an identifier with a line break stays in its header", "<guid>7&#10;Bcc: y</guid>", "X-RSS-Item-ID",
       "7 Bcc: y", ""},
      {"a date with a line break stays in its header", "<guid>8</guid><pubDate>Fri&#10;Bcc: z</pubDate>", "Date",
       "Fri Bcc: z", ""},
  };
  int N = 0;
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.What);
    TRssMailFolder *F = NewFeed(u"m" + Utf8ToUtf16(std::to_string(N++)), "http://example.org/m");
    // Every case stores exactly one item, which makes P[0] below the message in question.
    ASSERT_EQ(Read(F, Rss({C.Item})), 1);
    const std::vector<std::string> P = Payloads(F);
    ASSERT_EQ(P.size(), 1u);
    EXPECT_EQ(HeaderOf(P[0], C.Header), C.Value);
    EXPECT_EQ(BodyOf(P[0]), C.Body);
    // No value of the feed starts a header line of its own.
    EXPECT_EQ(P[0].find("\r\nBcc:"), std::string::npos);
    EXPECT_EQ(HeaderOf(P[0], "X-RSS-Feed-URL"), "http://example.org/m");
  }
}

TEST_F(RssMessagesTest, IncomingFiltersRunOnEveryStoredItem) {
  TMailFolder *Lists = NewTreeFolder(U, u"Lists");
  AddListMoveFilter(*U, fDir, u"lists", u"Lists");
  TRssMailFolder *F = NewFeed(u"filtered", "http://example.org/f");
  // The moved item counts as stored too: the reading reports 2, although one message is left in
  // the feed's folder.
  ASSERT_EQ(Read(F, Rss({"<guid>1</guid><title>[list] moved</title>", "<guid>2</guid><title>stays</title>"})), 2);
  const std::vector<std::string> Here = Payloads(F), There = Payloads(Lists);
  // One message in each folder shows that the item was moved and not copied.
  ASSERT_EQ(Here.size(), 1u);
  ASSERT_EQ(There.size(), 1u);
  EXPECT_EQ(HeaderOf(Here[0], "Subject"), "stays");
  EXPECT_EQ(HeaderOf(There[0], "Subject"), "[list] moved");
}

}  // namespace
