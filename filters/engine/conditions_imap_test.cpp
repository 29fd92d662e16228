// The IMAP search criteria of conditions against a real server: Dovecot on
// 127.0.0.1 holds generated messages, a small client sends each condition's
// criteria in UID SEARCH, and the UIDs it answers must be the messages whose
// local test holds.

#include "filters/engine/dovecot_search_test_support.h"

TEST_F(DovecotSearch, ServerFindsWhatTheLocalTestHolds) {
  // Each case is a condition tree in its text form (lines without the group's braces).
  const char16_t *cases[] = {
      u"0`2`0`invoice",                        // subject contains
      u"0`2`1`invoice",                        // subject does not contain
      u"0`2`0`caf\u00e9",                      // a literal
      u"0`2`1`caf\u00e9",
      u"0`2`0`news: zebra",                    // quoted
      u"0`2`10`zebra/0D/0Alunch",              // contains any of
      u"0`2`11`meeting/0D/0Acaf\u00e9",        // contains all, one word a literal
      u"0`2`12`invoice/0D/0Anews",             // contains none of
      u"0`2`13`invoice/0D/0A42",               // at least one is absent
      u"0`0`0`ann",                            // sender
      u"0`0`1`example.org",
      u"0`0`0`eve@example.com",
      u"0`1`0`bob",                            // recipients: To, Cc and Bcc
      u"0`1`1`ann",
      u"0`1`0`frank",
      u"0`3`0`urgent",                         // comment
      u"0`3`1`urgent",
      u"0`4`0`zebra",                          // body, decoded
      u"0`4`1`zebra",
      u"0`4`0`caf\u00e9",
      u"0`7`X-Category`0`bill",                // header field
      u"0`7`X-Category`1`notes",
      u"0`8`0`zebra",                          // memo
      u"0`10`0`8",                             // size
      u"0`10`1`8",
      u"0`10`2`10",
      u"0`24`0`0`20260110",                    // received before, after, on
      u"0`24`0`1`20260110",
      u"0`24`0`2`20260110",
      u"0`24`1`0`20260110",                    // written before, after, on
      u"0`24`1`1`20260110",
      u"0`24`1`2`20260112",
      u"0`16`0`0",                             // read
      u"0`16`1`0",                             // unread
      u"0`16`0`1",                             // flagged
      u"0`16`1`1",
      u"0`16`0`4",                             // replied
      u"0`16`0`5",                             // parked
      u"0`2`0`invoice\r\n1`16`0`1",           // OR
      u"0`0`0`ann\r\n2`16`0`0",               // AND NOT
      u"0`16`0`0\r\n1`2`0`zebra\r\n1`10`0`12",  // OR of three
      u"0`16`0`0\r\n0`24`0`1`20260106\r\n0`0`0`ann",  // AND of three
      u"0`4`0`zebra\r\n{1\r\n0`0`0`ann\r\n0`16`0`1\r\n}",  // OR with a nested group
  };
  for (const char16_t *c : cases) {
    ExpectSameOnServerAndLocally(c);
    if (HasFatalFailure()) return;
  }
}

TEST_F(DovecotSearch, ServerFindsWhatTheSearchQueriesFindLocally) {
  // Day intervals that the server can take ("ON" a day).
  for (const char16_t *c : {u"0`29`0`0", u"0`29`1`0", u"0`29`1`1", u"0`29`0`1"}) {
    ExpectSameOnServerAndLocally(c);
    if (HasFatalFailure()) return;
  }
  struct TQueryCase {
    const char16_t *Query;
    bool Web;  // a web-like query, else a search parameter
  } cases[] = {
      {u"8:invoice", true},        {u"8:-invoice lunch", true},  {u"8:invoice|lunch", true},
      {u"8:zebra OR holiday", true}, {u"2:ann", true},           {u"2:-ann", true},
      {u"4:bob", true},            {u"4:-bob", true},           {u"A:zebra", true},
      {u"8:caf\u00e9", true},      {u"8:\"weekly news\"", true}, {u"8:-\"weekly news\" zebra", true},
      {u"3:invoice", false},       {u"31:invoice", false},      {u"1:ann", false},
      {u"11:ann", false},          {u"2:bob", false},           {u"21:bob", false},
      {u"2:frank", false},         {u"31:caf\u00e9", false},
  };
  for (const auto &c : cases) {
    bool multi = false, ok = false;
    std::vector<std::string> pieces;
    std::string criteria;
    std::set<int> local;
    if (c.Web) {
      TAdvWebLikeParams q(c.Query, true, false, false);
      criteria = q.ImapSearchText(multi, pieces);
      for (std::size_t i = 0; i < fMessages.size(); ++i) {
        TPeerMsgSource src(fMessages[i]);
        if (q.Test(src)) local.insert(static_cast<int>(i) + 1);
      }
    } else {
      TAdvSearchParam p(c.Query, true, false);
      criteria = p.IMAPText(multi, pieces);
      for (std::size_t i = 0; i < fMessages.size(); ++i) {
        TPeerMsgSource src(fMessages[i]);
        if (p.Test(src)) local.insert(static_cast<int>(i) + 1);
      }
    }
    ASSERT_FALSE(criteria.empty() && pieces.empty()) << Utf16ToUtf8(c.Query);
    const std::set<int> server = ServerFinds(criteria, pieces, ok);
    ASSERT_TRUE(ok) << Utf16ToUtf8(c.Query) << ": " << criteria << " " << fClient.LastError;
    EXPECT_EQ(Show(server), Show(local)) << Utf16ToUtf8(c.Query) << "  criteria: " << criteria
                                         << (pieces.empty() ? "" : pieces.front() + " ...");
  }
}

namespace {

// Forty messages that vary in sender, subject, flags, day of receipt, size
// and the encoding of their text, so that groups mixing AND and OR, dates on
// a boundary day and encoded words tell one meaning from another.
std::vector<TPeerMessage> FortyMessages() {
  const char *const senders[] = {"Ann Lee <ann@example.org>", "carl@example.net", "\"Eve\" <eve@example.com>",
                                 "news@lists.example.org", "dan@example.org"};
  const char *const subjects[] = {"Invoice 42", "Lunch", "Meeting notes", "Weekly news", "Holiday pictures",
                                  "=?UTF-8?Q?Caf=C3=A9_meeting?=", "Re: invoice 42"};
  std::vector<TPeerMessage> r;
  for (int i = 0; i < 40; ++i) {
    TPeerMessage m;
    m.DaysAgo = i % 12;
    const std::int64_t when = ReceivedUnix(m.DaysAgo);
    std::string head = std::string("From: ") + senders[i % 5] + "\r\nTo: " + (i % 4 == 0 ? "bob@example.com" : "ann@example.org") +
                       "\r\nSubject: " + subjects[i % 7] + "\r\nDate: " + Rfc822Date(when) + "\r\nMessage-ID: <mixed" +
                       std::to_string(i) + "@example.org>\r\n";
    std::string body;
    switch (i % 5) {
      case 0:  // "Zebra crossing ahead" in base64: the word is not in the source
        head += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: base64\r\n";
        body = "WmVicmEgY3Jvc3NpbmcgYWhlYWQ=\r\n";
        break;
      case 1:  // "café zebra" in quoted-printable: "caf=C3=A9" in the source
        head += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n";
        body = "Meet at the caf=C3=A9, zebra.\r\n";
        break;
      case 2: body = "Plain words about lunch.\r\n"; break;
      case 3: body = "Nothing new, zebra.\r\n"; break;
      default: body = "Pictures follow.\r\n"; break;
    }
    m.Raw = head + "\r\n" + body;
    for (int k = 0; i % 3 == 2 && m.Raw.size() < 9000u + 500u * static_cast<unsigned>(i); ++k)
      m.Raw += "filler line " + std::to_string(k) + "\r\n";
    std::string flags;
    if (i % 2 == 1) flags += "\\Seen ";
    if (i % 3 == 0) flags += "\\Flagged ";
    if (i % 7 == 0) flags += "\\Answered ";
    if (i % 11 == 0) flags += "\\Draft ";
    if (!flags.empty()) flags.pop_back();
    m.Flags = flags;
    r.push_back(m);
  }
  return r;
}

class DovecotMixedFilters : public DovecotSearch {
protected:
  std::vector<TPeerMessage> Corpus() override { return FortyMessages(); }
};

}  // namespace

// Groups that mix AND and OR, negations, nested groups and day boundaries:
// the server's UID SEARCH and the local test pick the same messages.
TEST_F(DovecotMixedFilters, MixedGroupsSelectTheSameMessagesOnTheServerAndLocally) {
  const char16_t *cases[] = {
      u"0`2`0`invoice\r\n1`0`0`ann\r\n0`16`0`0",                  // x OR (y AND w)
      u"0`16`0`1\r\n0`2`0`lunch\r\n1`4`0`zebra",                  // (x AND y) OR w
      u"0`0`0`eve\r\n1`2`0`meeting\r\n2`16`0`0\r\n1`10`0`8",      // x OR (y AND NOT w) OR z
      u"0`2`0`invoice\r\n3`16`0`1\r\n0`0`0`ann",                  // x OR (NOT y AND w)
      u"2`16`0`0\r\n0`2`0`news",                                  // NOT x AND y: the first item negated
      u"3`16`0`1\r\n1`16`0`0\r\n0`0`0`carl",                      // NOT x OR (y AND z)
      u"0`4`0`zebra\r\n{1\r\n0`0`0`ann\r\n1`16`0`1\r\n0`16`0`4\r\n}\r\n0`10`1`20",  // nested, mixed inside
      u"0`24`0`1`20260110\r\n1`2`0`lunch\r\n0`16`0`0",            // received from 10 January on, the day included
      u"0`24`0`0`20260110\r\n0`16`0`0\r\n1`24`0`2`20260107",      // before 10 January AND read, OR on 7 January
      u"0`24`1`1`20260108\r\n0`1`0`bob\r\n1`0`0`news",            // written from 8 January on
      u"0`4`0`caf\u00e9\r\n1`2`0`holiday\r\n0`16`1`0",            // a literal in a mixed group
      u"0`16`0`1\r\n0`21`\r\n1`2`0`lunch",                        // an item that holds for every message
      u"0`24`2`1`20260110\r\n0`16`0`5",                           // the evaluation day: all, AND parked
      u"0`2`10`lunch/0D/0Anews\r\n1`2`12`invoice/0D/0Ameeting\r\n0`16`1`0",  // word lists in a mixed group
  };
  for (const char16_t *c : cases) {
    ExpectSameOnServerAndLocally(c);
    if (HasFatalFailure()) return;
  }
}

// What no SEARCH key can say has no server form, alone or in a group, and is
// tested locally: an age in whole days of 24 hours, and the message's source
// as stored (the server's TEXT searches it decoded: it finds the base64
// "zebra" that the source does not hold).
TEST_F(DovecotMixedFilters, ConditionsTheServerCannotSayAreLeftToTheLocalTest) {
  const char16_t *cases[] = {
      u"0`13`1`5\r\n1`2`0`invoice",
      u"0`13`0`3",
      u"0`6`0`zebra\r\n1`16`0`1",
      u"0`2`0`lunch\r\n0`6`1`caf=C3=A9",
  };
  for (const char16_t *c : cases) {
    TMsgComplexFilter g;
    g.SetText(std::u16string(u"{0\r\n") + c + u"\r\n}");
    ASSERT_GT(g.Count(), 0) << Utf16ToUtf8(c);
    bool multi = false;
    std::vector<std::string> pieces;
    EXPECT_EQ(g.GetIMAPText(multi, pieces), "") << Utf16ToUtf8(c);
    EXPECT_TRUE(pieces.empty()) << Utf16ToUtf8(c);
    EXPECT_TRUE(g.MsgPartsRequired().Has(fmpNoImap)) << Utf16ToUtf8(c);
  }
  // The two meanings differ on these messages: decoded, the server finds
  // "zebra" in every base64 body too; the source holds it in fewer.
  bool ok = false;
  const std::set<int> decoded = ServerFinds("TEXT zebra", {}, ok);
  ASSERT_TRUE(ok) << fClient.LastError;
  TMsgComplexFilter g;
  g.SetText(u"{0\r\n0`6`0`zebra\r\n}");
  EXPECT_NE(Show(decoded), Show(LocalFinds(g)));
}
