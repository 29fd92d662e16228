#include "connectors/rss/rss_parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/utf.h"

namespace {

std::string Fixture(const std::string &Name) {
  std::ifstream In(std::string(PELLAM_TESTDATA_DIR) + "/feeds/" + Name, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// 2020-01-02 03:04:05 UTC, the time of every unreadable date below.
TDateTime FixedNow() {
  TDateTime D = 0, T = 0;
  TryEncodeDate(2020, 1, 2, D);
  TryEncodeTime(3, 4, 5, 0, T);
  return D + T;
}
constexpr char kFixedNowText[] = "Thu, 2 Jan 2020 03:04:05 +0000";

// Writes every call as one line, in order.
class TRecorder : public IRssItemReceiver {
public:
  void SetAuthor(const std::u16string &N, const std::u16string &E, const std::u16string &U) override {
    Add("author=" + U8(N) + "|" + U8(E) + "|" + U8(U));
  }
  void SetDate(const std::u16string &D, const std::u16string &Unread) override {
    Add("date=" + U8(D) + (Unread.empty() ? "" : " unread=" + U8(Unread)));
  }
  void SetTitle(const std::u16string &T) override { Add("title=" + U8(T)); }
  void SetId(const std::u16string &I) override { Add("id=" + U8(I)); }
  void SetLink(const std::u16string &L) override { Add("link=" + U8(L)); }
  void SetText(const std::u16string &T, TRssTextType Ty) override {
    Add(std::string(Ty == rttContent ? "content=" : "summary=") + U8(T));
  }
  void CommitItem() override { Add("commit"); }
  std::string Log;

private:
  static std::string U8(const std::u16string &S) { return Utf16ToUtf8(S); }
  void Add(const std::string &S) { Log += S + "\n"; }
};

struct TFeedCase {
  const char *File;
  const char *Charset;
  const char *Name;  // nullptr when the document is refused
  const char *Calls;
  const char *Error;  // the exception class when refused
};

TEST(RssParser, FixturesReadByTheirFormat) {
  const TFeedCase Cases[] = {
      // RSS 2.0 that also declares the Atom namespace; description and
      // content:encoded give two texts in document order; an escaped HTML
      // description stays text.
      {"rss20_atomns.xml", "", "Example News",
       "title=First\nid=id-1\nlink=http://example.org/1\ndate=Fri, 01 Jul 2005 10:20:30 GMT\n"
       "summary=Summary one\ncontent=<p>Content one</p>\ncommit\n"
       "title=Second\nid=id-2\nsummary=<b>bold</b> text\ncommit\n",
       nullptr},
      {"rss091.xml", "", "Old 0.91", "title=A\nlink=http://example.org/a\nsummary=one\ncommit\n", nullptr},
      // A description with child elements gives their texts joined by blanks.
      {"rss092.xml", "", "Old 0.92", "title=B\nsummary=two  parts  here\ncommit\n", nullptr},
      {"rss093.xml", "", nullptr, "", "ERssParserUnsupportedFormat"},
      {"rss_noversion.xml", "", nullptr, "", "ERssParserUnsupportedFormat"},
      // RSS 1.0: the title from Dublin Core when the own one is empty; a
      // fraction of one digit and a +02:00 zone.
      {"rss10.xml", "", "RDF Site",
       "id=http://example.org/r1\ntitle=R1\nlink=http://example.org/r1\n"
       "date=Fri, 1 Jul 2005 10:20:30 +0200\nauthor=Ann||\nsummary=r one\ncommit\n",
       nullptr},
      {"rss10_prefix.xml", "", nullptr, "", "ERssParserUnsupportedFormat"},
      // Two links without rel give two links, an enclosure none.
      {"atom10.xml", "", "Atom Example",
       "title=Entry one\nid=urn:e1\ndate=Fri, 1 Jul 2005 10:20:30 +0000\nauthor=Bob|bob@example.org|\n"
       "link=http://example.org/e1\nlink=http://example.org/e1-mirror\nsummary=short\ncontent=long content\ncommit\n",
       nullptr},
      // Titles of type "html" lose their tags and have their references
      // decoded once; text titles stay as they are.
      {"atom_html_titles.xml", "", "Pellam & friends",
       "title=Breaking <live>\nid=urn:h1\ncommit\n"
       "title=Caf\xc3\xa9 \xe2\x80\x94 open\nid=urn:h2\ncommit\n"
       "title=<kept> &amp; as is\nid=urn:h3\ncommit\n"
       "title=a < b\nid=urn:h4\ncommit\n",
       nullptr},
      {"atom_prefix.xml", "", nullptr, "", "ERssParserUnsupportedFormat"},
      // Entities are refused before anything expands.
      {"entity_bomb.xml", "", nullptr, "", "ERssParserInvalidXml"},
      {"notfound.html", "", nullptr, "", "ERssParserUnsupportedFormat"},
      // Without a charset the declaration decides; a known charset decides over it.
      {"rss_cp1252.xml", "", "Caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d", "title=\xe2\x82\xac price\ncommit\n", nullptr},
      {"rss_cp1252.xml", "windows-1252", "Caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d", "title=\xe2\x82\xac price\ncommit\n",
       nullptr},
      {"rss_cp1252.xml", "no-such-charset", "Caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d",
       "title=\xe2\x82\xac price\ncommit\n", nullptr},
  };
  for (const TFeedCase &C : Cases) {
    SCOPED_TRACE(std::string(C.File) + " charset " + C.Charset);
    const std::string Bytes = Fixture(C.File);
    ASSERT_FALSE(Bytes.empty());
    if (!C.Name) {
      try {
        CreateRssParser(Bytes, C.Charset, FixedNow);
        ADD_FAILURE() << "accepted";
      } catch (const ERssParserError &E) {
        EXPECT_STREQ(E.ClassName(), C.Error);
      }
      continue;
    }
    std::unique_ptr<IRssParser> P = CreateRssParser(Bytes, C.Charset, FixedNow);
    EXPECT_EQ(Utf16ToUtf8(P->GetFeedName()), C.Name);
    TRecorder R;
    P->GetItems(R);
    EXPECT_EQ(R.Log, C.Calls);
  }
}

// The feed check parses several feeds at once, each on a thread of its own,
// and the first parses of a process are where the XML library sets itself up:
// every thread reads its feed whole, and under the sanitizers nothing the
// library set up is left unreachable at exit.
TEST(RssParser, FeedsParsedOnSeveralThreadsAtOnceReadWhole) {
  const std::string Bytes = Fixture("atom10.xml");
  ASSERT_FALSE(Bytes.empty());
  constexpr int kThreads = 8;
  std::latch Start(kThreads);
  std::vector<std::string> Names(kThreads), Logs(kThreads);
  std::vector<std::thread> Threads;
  for (int I = 0; I < kThreads; ++I)
    Threads.emplace_back([&, I] {
      Start.arrive_and_wait();
      std::unique_ptr<IRssParser> P = CreateRssParser(Bytes, "", FixedNow);
      Names[I] = Utf16ToUtf8(P->GetFeedName());
      TRecorder R;
      P->GetItems(R);
      Logs[I] = R.Log;
    });
  for (std::thread &T : Threads) T.join();
  for (int I = 0; I < kThreads; ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(Names[I], "Atom Example");
    EXPECT_EQ(Logs[I], Logs[0]);
  }
  EXPECT_NE(Logs[0].find("title=Entry one"), std::string::npos);
}

TEST(RssParser, BrokenXmlIsInvalidWithTheLibrarysMessage) {
  for (const char *Doc : {"<rss version=\"2.0\"><channel>", "", "not xml at all"}) {
    SCOPED_TRACE(Doc);
    try {
      CreateRssParser(Doc, "", FixedNow);
      ADD_FAILURE() << "accepted";
    } catch (const ERssParserInvalidXml &E) {
      EXPECT_FALSE(E.Message().empty());
      EXPECT_EQ(E.Message().find(u'\n'), std::u16string::npos);
    }
  }
}

TEST(RssParser, W3CDatesAndTheirFallback) {
  struct TCase {
    const char *In;
    const char *Rfc822;  // nullptr: the clock's time
  } Cases[] = {
      {"2005-07-01T10:20:30Z", "Fri, 1 Jul 2005 10:20:30 +0000"},
      {"2005-07-01T10:20:30.5+02:00", "Fri, 1 Jul 2005 10:20:30 +0200"},
      {"2005-07-01T10:20:30,25-05:30", "Fri, 1 Jul 2005 10:20:30 -0530"},
      {"2005-07-01T10:20:30.1234Z", nullptr},  // a fourth digit of fraction
      {"2005-07-01T10:20:30", nullptr},        // no zone
      {"2005-07-01 10:20:30Z", nullptr},       // a blank for the T
      {"2005-07-01T10:20:30Z ", nullptr},      // a trailing blank
      {"2005-07-01T10:20:30.Z", nullptr},      // a separator without digits
      {"2005-13-01T10:20:30Z", nullptr},       // month 13: in the grammar, out of range
      {"2005-07-01T24:00:00Z", nullptr},       // hour 24
      {"2005-07-01T10:20:60Z", nullptr},       // second 60
      {"", nullptr},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.In);
    bool Readable = true;
    const std::u16string R = W3CDateToRfc822(Utf8ToUtf16(C.In), FixedNow, &Readable);
    EXPECT_EQ(Utf16ToUtf8(R), C.Rfc822 ? C.Rfc822 : kFixedNowText);
    EXPECT_EQ(Readable, C.Rfc822 != nullptr);
  }
  TW3CDateTime D;
  ASSERT_TRUE(ParseW3CDateTime("2005-07-01T10:20:30.5+02:00", D));
  EXPECT_EQ(D.MilliSecond, 500);
  EXPECT_TRUE(D.OffsetPositive);
  EXPECT_EQ(D.OffsetHours, 2);
  EXPECT_TRUE(ParseW3CDateTimeEx("20050701T102030Z", D, true));
  EXPECT_FALSE(ParseW3CDateTime("20050701T102030Z", D));
}

}  // namespace
