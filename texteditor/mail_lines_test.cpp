/*
 * Checks how TWEmailTextStrings locates the header block and signature of a mail, and how it
 * styles quotes and message ids. Each test fills a list, most of them edit or refill it, and the
 * results are read back as line indexes and run ids, so the upkeep of the indexes after edits is
 * covered too. An index of -1 means that no such line exists.
 */
#include "texteditor/mail_lines.h"

#include <gtest/gtest.h>

namespace {

std::vector<int> RunStyles(TWTextStrings &L, int Index) {
  std::vector<int> out;
  // Run lengths are dropped: the tests pin down which runs a line has and their order, not where
  // they begin.
  for (const auto &r : L.GetTextStyle(Index)) out.push_back(r.ID);
  return out;
}

}  // namespace

TEST(MailLines, HeaderBlockEndsAtTheFirstEmptyLine) {
  TWEmailTextStrings L;
  L.SetShowRfcHeader(true);
  int refreshes = 0;
  L.fOnRefreshNeeded = [&] { ++refreshes; };
  L.Add(u"Subject: hello");
  L.Add(u" folded");
  L.Add(u"body text");
  EXPECT_EQ(L.HeaderStart(), -1);
  EXPECT_EQ(RunStyles(L, 0), (std::vector<int>{wsiHeaderName, wsiHeaderValue}));
  EXPECT_EQ(RunStyles(L, 1), (std::vector<int>{wsiHeaderValue}));
  EXPECT_EQ(RunStyles(L, 2), (std::vector<int>{wsiHeaderValue}));  // no empty line: all header

  L.Insert(2, u"");
  EXPECT_EQ(L.HeaderStart(), 2);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(RunStyles(L, 3), (std::vector<int>{wsiNormal}));
  EXPECT_EQ(RunStyles(L, 0), (std::vector<int>{wsiHeaderName, wsiHeaderValue}));
  L.Insert(0, u"From: a@b.example");
  EXPECT_EQ(L.HeaderStart(), 3);
  L.Delete(3);
  EXPECT_EQ(L.HeaderStart(), -1);
  // Overwrites the Subject line, at index 1 since the From line went in above it.
  L.Put(1, u"");
  EXPECT_EQ(L.HeaderStart(), 1);
}

TEST(MailLines, SignatureStartsAtTheLastSeparator) {
  TWEmailTextStrings L;
  L.SetShowSignature(true);
  EXPECT_EQ(L.GetAfterEndStyleID(), wsiSignature);  // also without a separator
  L.SetTextStr(u"text\r\n-- \r\nfirst\r\n-- \r\nsecond");
  EXPECT_EQ(L.SignatureStart(), 3);
  EXPECT_EQ(RunStyles(L, 2), (std::vector<int>{wsiNormal}));
  EXPECT_EQ(RunStyles(L, 4), (std::vector<int>{wsiSignature}));
  // Leaves text, separator, first, second: the separator at 1 takes over.
  L.Delete(3);
  EXPECT_EQ(L.SignatureStart(), 1);
  EXPECT_EQ(RunStyles(L, 3), (std::vector<int>{wsiSignature}));
  L.Insert(0, u"new top");
  EXPECT_EQ(L.SignatureStart(), 2);
  L.Put(2, u"no longer");
  EXPECT_EQ(L.SignatureStart(), -1);
  EXPECT_EQ(RunStyles(L, 3), (std::vector<int>{wsiNormal}));
  TWEmailTextStrings plain;
  EXPECT_EQ(plain.GetAfterEndStyleID(), wsiNormal);
}

TEST(MailLines, QuotedLinesAreStyledByTheirLevel) {
  TWEmailTextStrings L;
  struct Case {
    std::u16string Line;
    std::vector<int> Styles;
  } cases[] = {
      {u"JD> a", {wsiQuotePrefixOdd, wsiQuoteOdd}},
      {u">> a", {wsiQuotePrefixEven, wsiQuoteEven}},
      {u"<a", {wsiNormal}},
      {u"> see http://example.org/", {wsiQuotePrefixOdd, wsiQuoteOdd, wsiQuoteOddLink}},
      {u">", {wsiQuotePrefixOdd}},
  };
  for (const auto &c : cases) {
    L.Clear();
    L.Add(c.Line);
    EXPECT_EQ(RunStyles(L, 0), c.Styles) << std::string(c.Line.begin(), c.Line.end());
  }
  EXPECT_EQ(TWEmailTextStrings::QuoteLevel(u"> > "), 2);
  // A no-break space between the marks does not end the count; in the next case the letter B does.
  EXPECT_EQ(TWEmailTextStrings::QuoteLevel(u">\u00A0>> "), 3);
  EXPECT_EQ(TWEmailTextStrings::QuoteLevel(u"A>B> "), 1);
}

TEST(MailLines, MessageIdsOfTheHeaderBecomeMsgidLinks) {
  TWEmailTextStrings L;
  L.SetShowRfcHeader(true);
  L.SetTextStr(u"Message-ID: <a1@host.example>\r\nX-References: <b2@host.example>\r\nTo: <c@host.example>\r\n"
               u"\r\n<a1@host.example>");
  EXPECT_EQ(L.GetDefaultURLPrefix(0), u"msgid:");
  EXPECT_EQ(L.GetDefaultURLPrefix(1), u"msgid:");
  EXPECT_EQ(L.GetDefaultURLPrefix(2), u"");
  EXPECT_EQ(L.GetDefaultURLPrefix(4), u"");
  EXPECT_EQ(RunStyles(L, 0), (std::vector<int>{wsiHeaderName, wsiHeaderValue, wsiLink, wsiHeaderValue}));
  EXPECT_EQ(RunStyles(L, 4), (std::vector<int>{wsiNormal, wsiLink, wsiNormal}));
}
