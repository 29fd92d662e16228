/*
 * Checks the mail-header readers against fixed expected values: dates, header-name hashes,
 * encodings, month names and message ids. Date tests go through ParseRFCDate and compare both
 * outputs, the machine-local TDateTime and the TDateTimeEx with the sender's wall time and offset.
 * They run under a fixture that pins the UTC clock, because invalid dates and dates without a year
 * take their answer from the current time. The other tests need no clock: they hash names or read
 * ids from a token list.
 */
#include "msgformat/mail_dates.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/name_hashes.h"
#include "msgformat/header_names.h"
#include "msgformat/message_ids.h"
#include "msgformat/rfc822_tokens.h"

namespace {

// A fixed "now": 2031-06-15 12:00:00 UTC.
TFileTime FixedNow() {
  TSystemTime st;
  st.wYear = 2031;
  st.wMonth = 6;
  st.wDay = 15;
  st.wHour = 12;
  TFileTime t = 0;
  SystemTimeToFileTime(st, t);
  return t;
}

// Pins the clock for each date test and passes nullptr afterwards, so that a replaced clock does
// not reach later tests in the process.
class MailDates : public ::testing::Test {
protected:
  void SetUp() override { SetUtcClock(&FixedNow); }
  void TearDown() override { SetUtcClock(nullptr); }
};

// Expected wall time as the sender wrote it; off is the zone in minutes east of UTC, so -0500 is
// -300 and +0530 is 330.
struct Wall {
  int y, mo, d, h, mi, s, off;
};

std::string ShowWall(const TDateTimeEx &x) {
  TSystemTime st;
  FileTimeToSystemTime(x.LocalTime, st);
  char b[64];
  snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d %+d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
           st.wSecond, x.UtcOffset);
  return b;
}

std::string ShowWall(const Wall &w) {
  char b[64];
  snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d %+d", w.y, w.mo, w.d, w.h, w.mi, w.s, w.off);
  return b;
}

// Year 49 becomes 2049 and 50 becomes 1950, 200 is added to 1900, and a missing year comes from
// the pinned clock. The zone can decide a dotted date: 12.11.2026 is 11 December with +0100 but 12
// November with +0200. A lone comment gives 1980-01-01, not the current time.
TEST_F(MailDates, FormsZonesAndYears) {
  struct Case {
    const char *in;
    Wall want;
  } cases[] = {
      {"Tue, 13 Dec 2026 10:05:30 +0100", {2026, 12, 13, 10, 5, 30, 60}},
      {"Tue, 13 Dec 2026 10:05:30 -0500", {2026, 12, 13, 10, 5, 30, -300}},
      {"Tue, 13 Dec 2026 10:05:30 +0100 (CET)", {2026, 12, 13, 10, 5, 30, 60}},
      {"Sun Dec 13 10:05:30 2026", {2026, 12, 13, 10, 5, 30, 0}},
      {"Sun Dec 13 10:05:30 2026 +0200", {2026, 12, 13, 10, 5, 30, 120}},
      {"13-Dec-2026 10:05", {2026, 12, 13, 10, 5, 0, 0}},
      {"13-Dec-2026 10:05:30 +0530", {2026, 12, 13, 10, 5, 30, 330}},
      {"12.11.2026 10:00 +0100", {2026, 12, 11, 10, 0, 0, 60}},
      {"12.11.2026 10:00 +0200", {2026, 11, 12, 10, 0, 0, 120}},
      {"25.11.2026", {2026, 11, 25, 0, 0, 0, 0}},
      {"13 Dec 49 10:00", {2049, 12, 13, 10, 0, 0, 0}},
      {"13 Dec 50 10:00", {1950, 12, 13, 10, 0, 0, 0}},
      {"13 Dec 200 10:00", {2100, 12, 13, 10, 0, 0, 0}},
      {"13-Dec-12000 10:00", {2000, 12, 13, 10, 0, 0, 0}},
      {"Tue, 13 Dec 2026 10:00 PM EST", {2026, 12, 13, 22, 0, 0, -300}},
      {"Tue, 13 Dec 2026 12:30 AM", {2026, 12, 13, 0, 30, 0, 0}},
      {"Tue, 13 Dec 2026 12:30 PM", {2026, 12, 13, 12, 30, 0, 0}},
      {"()", {1980, 1, 1, 0, 0, 0, 0}},
      {"Tue, 13 Dec 2026 10:00 K", {2026, 12, 13, 10, 0, 0, -600}},
      {"Tue, 13 Dec 2026 10:00 BST", {2026, 12, 13, 10, 0, 0, -120}},
      {"Tue, 13 Dec 2026 10:00 N", {2026, 12, 13, 10, 0, 0, 60}},
      {"Tue, 13 Dec 2026 10:00 Z", {2026, 12, 13, 10, 0, 0, 0}},
      {"Tue, 13 Dec 2026 10:00 CEST", {2026, 12, 13, 10, 0, 0, 60}},
      {"Tue, 13 Dec 2026 10:00 MSK", {2026, 12, 13, 10, 0, 0, 240}},
      {"Tue, 13 Dec 2026 10:00 PDT", {2026, 12, 13, 10, 0, 0, -420}},
      {"Tue, 13 December 2026 1005 GMT", {2026, 12, 13, 10, 5, 0, 0}},
      {"13 Dec 2026 100530 +0000", {2026, 12, 13, 10, 5, 30, 0}},
      {"Feb 13 2026", {2026, 2, 13, 0, 0, 0, 0}},
      {"Tue, 13 Dec 10:00", {2031, 12, 13, 10, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    TDateTime dt = 0;
    TDateTimeEx ex;
    ASSERT_TRUE(ParseRFCDate(c.in, dt, ex)) << c.in;
    EXPECT_EQ(ShowWall(ex), ShowWall(c.want)) << c.in;
    TSystemTime st;
    st.wYear = c.want.y, st.wMonth = c.want.mo, st.wDay = c.want.d;
    st.wHour = c.want.h, st.wMinute = c.want.mi, st.wSecond = c.want.s;
    TDateTime wall = SystemTimeToDateTime(st);
    // The plain result is machine-local, so the expected wall time first loses its offset:
    // 10:05:30 at +60 is 09:05:30 UTC, which is then converted. A day has 1440 minutes, and 1e-6
    // of a day allows about 0.09 seconds of rounding.
    EXPECT_NEAR(dt, UtcToLocalDateTime(wall - c.want.off / 1440.0), 1e-6) << c.in;
  }
}

TEST_F(MailDates, InvalidDatesGiveNowAndEmptyTextsNothing) {
  TDateTime dt = 1.0;
  TDateTimeEx ex;
  ex.LocalTime = 7;
  EXPECT_FALSE(ParseRFCDate("  \t ", dt, ex));
  EXPECT_EQ(dt, 1.0);
  EXPECT_EQ(ex.LocalTime, 7);
  // Each of these has a recognisable form but an impossible part, such as day 30 of February or
  // minute 61.
  for (const char *bad : {"Feb 30 2026", "13 Dec 2026 25:00", "31.31.2026", "13 Dec 2026 10:61"}) {
    ASSERT_TRUE(ParseRFCDate(bad, dt, ex)) << bad;
    EXPECT_EQ(ex.LocalTime, UtcFileTimeToLocalFileTime(FixedNow())) << bad;
    // File times count 100-nanosecond units, so 600000000 of them make a minute and the quotient
    // is the machine's own offset.
    EXPECT_EQ(ex.UtcOffset, (UtcFileTimeToLocalFileTime(FixedNow()) - FixedNow()) / 600000000LL) << bad;
    EXPECT_NEAR(dt, FileTimeToDateTime(UtcFileTimeToLocalFileTime(FixedNow())), 1e-6) << bad;
  }
}

TEST_F(MailDates, GetDateAnswersTheIndexBehindTheDate) {
  TRFCTokenList l;
  bool c = true;
  TokenizeRFC822("13 Dec 2026 10:05 +0100 rest", l, c);
  TDateTimeEx ex;
  // The index returned must lie past the zone, not just past the time, so that a caller can go on
  // reading at "rest".
  int next = l.GetDate(0, nullptr, &ex);
  EXPECT_EQ(l.GetItemText(next), "rest");
  EXPECT_EQ(ex.UtcOffset, 60);
}

// Only the true result is asserted; a reader whose work grew with the square of the length would
// show here as a test that hardly ends.
TEST_F(MailDates, LongAndHostileValuesEndQuickly) {
  std::string junk;
  for (int i = 0; i < 20000; ++i) junk += "1:";
  TDateTime dt;
  TDateTimeEx ex;
  EXPECT_TRUE(ParseRFCDate(junk, dt, ex));
  EXPECT_TRUE(ParseRFCDate(std::string(100000, '.'), dt, ex));
  EXPECT_TRUE(ParseRFCDate("((((((((" + std::string(100000, '(') , dt, ex));
}

TEST(HeaderNames, HashesOfBufferedLines) {
  EXPECT_EQ(HeaderNameHash("BASE64"), 1853820517u);
  EXPECT_EQ(HeaderNameHash("QUOTED-PRINTABLE"), 608755579u);
  EXPECT_EQ(HeaderNameHash(""), 0xFFFFFFFFu);
  EXPECT_EQ(HeaderNameHash("Content-Type"), Crc32OfAnsiCI("Content-Type"));
  // The hash covers the name alone: case and the blank before the colon make no difference, and
  // the length argument cuts the name, so seven characters of Content-Type hash as CONTENT.
  const std::string a = "Subject :", b = "SUBJECT:", c = "Content-Type: text/plain";
  EXPECT_EQ(GetBufHeading(a.data(), a.size()), GetBufHeading(b.data(), b.size()));
  EXPECT_EQ(GetBufHeading(a.data(), a.size()), HeaderNameHash("SUBJECT"));
  EXPECT_EQ(GetBufHeadingEx(c.data(), c.size(), '-'), 0x3A8B2EFFu);
  EXPECT_EQ(kHashContentPrefix, 0x3A8B2EFFu);
  EXPECT_EQ(GetBufHeading(c.data(), 7), HeaderNameHash("CONTENT"));
  EXPECT_EQ(GetBufHeading(c.data(), 0), 0xFFFFFFFFu);
  EXPECT_EQ(GetBufHeading(nullptr, 10), 0xFFFFFFFFu);
  // Lower-case letters are folded before hashing and never stop the name.
  const std::string lower = "content-type:";
  EXPECT_EQ(GetBufHeadingEx(lower.data(), lower.size(), 'C'), HeaderNameHash("CONTENT-TYPE"));
}

TEST(HeaderNames, ContentHeadersEncodingsAndMonths) {
  for (const char *h : {"Content-Type", "content-transfer-encoding", "Content-Disposition", "Content-ID",
                        "Content-Description", "Content-Base", "Content-Location", "Content-Length", "Content-MD5",
                        "Content-Duration", "Content-Identifier", "Content-Return", "Content-SGML-Entity"})
    EXPECT_TRUE(IsContentHeader(Crc32OfAnsiCI(h))) << h;
  for (const char *h : {"Content-Language", "Subject", "MIME-Version", "Content"})
    EXPECT_FALSE(IsContentHeader(Crc32OfAnsiCI(h))) << h;

  // The three uu spellings share one name, and the empty encoding gives 8bit just as binary does.
  struct Enc {
    const char *in, *out;
  } encs[] = {{"quoted-printable", "quoted-printable"}, {"Base64", "base64"}, {"x-uue", "uuencode"},
              {"UUCODE", "uuencode"}, {"x-uuencode", "uuencode"}, {"7bit", "7bit"}, {"BinHex", "binhex"},
              {"binary", "8bit"}, {"", "8bit"}};
  for (const auto &e : encs) {
    std::string n;
    EncodingNameFromHash(Crc32OfAnsiCI(e.in), n);
    EXPECT_EQ(n, e.out) << e.in;
  }
  EXPECT_EQ(MonthFromHash(Crc32OfAnsiCI("jan")), 1);
  EXPECT_EQ(MonthFromHash(Crc32OfAnsiCI("September")), 9);
  EXPECT_EQ(MonthFromHash(Crc32OfAnsiCI("MAY")), 5);
  EXPECT_EQ(MonthFromHash(Crc32OfAnsiCI("dec")), 12);
  EXPECT_EQ(MonthFromHash(Crc32OfAnsiCI("SEPT")), 0);
  EXPECT_EQ(MonthFromHash(Crc32OfAnsiCI("Mai")), 0);
}

TEST(MessageIds, GetMsgIDAndExtract) {
  TRFCTokenList l;
  bool c = true;
  TokenizeRFC822("x <jd@host> y", l, c);
  int len = 0;
  std::string id;
  l.GetMsgID(0, len, id);
  EXPECT_EQ(id, "<jd@host>");
  EXPECT_EQ(len, 6);

  TRFCTokenList l2;
  TokenizeRFC822("no id", l2, c);
  l2.GetMsgID(0, len, id);
  EXPECT_EQ(id, "<>");
  EXPECT_EQ(len, 1);

  TRFCTokenList l3;
  // Quoted and bracketed parts are kept as written, while the comment and the blanks around it
  // drop out of the id.
  TokenizeRFC822("<\"a b\"@[1.2] (c) x>", l3, c);
  l3.GetMsgID(0, len, id);
  EXPECT_EQ(id, "<\"a b\"@[1.2]x>");

  // The last non-empty id wins, so "<a@b> <>" gives the first; a missing closing bracket is
  // supplied.
  struct Case {
    const char *in, *out;
  } cases[] = {{"<one@host> <two@host>", "<two@host>"}, {"<>", ""}, {"<a@b> <>", "<a@b>"}, {"", ""},
               {"junk <a@b", "<a@b>"}, {"<a@b>\r\n\t<c@d> (comment)", "<c@d>"}};
  for (const auto &k : cases) EXPECT_EQ(ExtractMsgID(k.in), k.out) << k.in;

  std::string longRefs;
  for (int i = 0; i < 5000; ++i) longRefs += "<id" + std::to_string(i) + "@host> ";
  EXPECT_EQ(ExtractMsgID(longRefs), "<id4999@host>");
  EXPECT_EQ(ExtractMsgID(std::string(100000, 'x') + " " + std::string(100000, '.')), "");
}

}  // namespace
