/*
 * Checks how classified message lines become styled runs and which look each style gets.
 * StyleSrcLine is given single lines together with a kind, while one case sends a whole message
 * through TXRFCParser and AssignRFCLines, so that the parser's kinds are covered too. Runs and
 * ExpectRuns turn offsets into texts, which lets a case list its expected runs in order.
 */
#include <gtest/gtest.h>

#include "foundation/streams.h"
#include "viewer/source/src_view_lines.h"
#include "viewer/source/src_view_settings.h"

namespace {

struct TRunText {
  int Style;
  std::u16string Text;
};

// Cuts each run's text out of the line, so a wrong Start or Length shows up as a wrong text.
std::vector<TRunText> Runs(const TSrcViewLine &L) {
  std::vector<TRunText> R;
  for (const TSrcStyleRun &Run : L.Runs)
    R.push_back({Run.Style, L.Text.substr(static_cast<std::size_t>(Run.Start), static_cast<std::size_t>(Run.Length))});
  return R;
}

void ExpectRuns(const TSrcViewLine &L, const std::vector<TRunText> &Want) {
  std::vector<TRunText> Got = Runs(L);
  // The sizes must agree before the loop indexes both lists; on a mismatch ASSERT_EQ leaves this
  // helper, not the test that called it.
  ASSERT_EQ(Got.size(), Want.size());
  for (std::size_t I = 0; I < Want.size(); ++I) {
    EXPECT_EQ(Got[I].Style, Want[I].Style) << I;
    EXPECT_EQ(Got[I].Text, Want[I].Text) << I;
  }
}

TEST(SrcViewLines, EachKindGetsItsStyles) {
  ExpectRuns(StyleSrcLine("Subject: hello", rftHeader), {{ssHeaderName, u"Subject:"}, {ssHeaderValue, u" hello"}});
  ExpectRuns(StyleSrcLine("References: <a@b.example>", rftRefHeader),
             {{ssHeaderName, u"References:"}, {ssHeaderValue, u" <"}, {ssMsgIDLink, u"a@b.example"}, {ssHeaderValue, u">"}});
  ExpectRuns(StyleSrcLine("Content-Type: text/plain", rftPartHeader),
             {{ssPartHeaderName, u"Content-Type:"}, {ssPartHeaderValue, u" text/plain"}});
  ExpectRuns(StyleSrcLine("--b1", rftOddBoundary), {{ssOddBoundary, u"--b1"}});
  ExpectRuns(StyleSrcLine("--b2", rftEvenBoundary), {{ssEvenBoundary, u"--b2"}});
  ExpectRuns(StyleSrcLine("This is MIME", rftPreamble), {{ssPreamble, u"This is MIME"}});
  ExpectRuns(StyleSrcLine("bye", rftPostAmble), {{ssPostamble, u"bye"}});
  ExpectRuns(StyleSrcLine("see www.example.org now", rftBody),
             {{ssText, u"see "}, {ssLink, u"www.example.org"}, {ssText, u" now"}});
}

TEST(SrcViewLines, FieldLineWithoutColonIsAllName) {
  ExpectRuns(StyleSrcLine("NoColonHere", rftHeader), {{ssHeaderName, u"NoColonHere"}});
}

TEST(SrcViewLines, ContinuationIsValueWithLinksAndTabsExpand) {
  // The tab becomes 8 blanks before the first character is looked at, so the line begins with a
  // blank, counts as a continuation and gets no name run.
  ExpectRuns(StyleSrcLine("\tx@y.example", rftHeader), {{ssHeaderValue, u"        "}, {ssLink, u"x@y.example"}});
  // No link is sought in a field's name.
  ExpectRuns(StyleSrcLine("www.example.org: x", rftHeader), {{ssHeaderName, u"www.example.org:"}, {ssHeaderValue, u" x"}});
  EXPECT_TRUE(StyleSrcLine("", rftBody).Runs.empty());
}

TEST(SrcViewLines, ClassifiedMessageLines) {
  TMemoryStream S(
      "From: a@b.example\r\nReferences: <r@x.example>\r\nContent-Type: multipart/mixed; boundary=\"BB\"\r\n\r\n"
      "pre\r\n--BB\r\nContent-Type: text/plain\r\n\r\nbody\r\n--BB--\r\n");
  TXRFCParser P;
  ASSERT_TRUE(P.Parse(S));
  std::vector<TSrcViewLine> L = AssignRFCLines(P.Lines);
  ASSERT_GE(L.size(), 9u);
  EXPECT_EQ(L[0].Runs[0].Style, ssHeaderName);
  // The line splits into the name, " <", the identifier and ">", so the link is run 2 and the last
  // run is value text again.
  EXPECT_EQ(Runs(L[1]).back().Style, ssHeaderValue);
  EXPECT_EQ(Runs(L[1])[2].Style, ssMsgIDLink);
  EXPECT_EQ(L[4].Runs[0].Style, ssPreamble);
  EXPECT_EQ(L[5].Runs[0].Style, ssOddBoundary);
  EXPECT_EQ(L[6].Runs[0].Style, ssPartHeaderName);
}

TEST(SrcViewLines, StyleTable) {
  struct {
    int Style, Color;
    bool Bold, Under;
  } Cases[] = {{0, 3, false, false},  {5, 9, false, true},   {7, 1, true, false},   {8, 2, false, false},
               {12, 8, false, false}, {13, 7, false, false}, {14, 6, false, false}, {15, 6, false, false},
               {16, 5, false, false}, {17, 4, true, false},  {18, 10, false, true}, {99, 3, false, false}};
  // Style 99 belongs to no enumerator and must take the plain text look, colour 3.
  for (auto &C : Cases) {
    TSrcStyleLook L = SrcStyleLook(C.Style);
    EXPECT_EQ(L.ColorIndex, C.Color) << C.Style;
    EXPECT_EQ(L.Bold, C.Bold) << C.Style;
    EXPECT_EQ(L.Underline, C.Under) << C.Style;
  }
}

TEST(SrcViewLines, MissingFileRaises) {
  std::int64_t Size = 0;
  EXPECT_THROW(LoadSrcViewFile(u"no-such-dir/none.eml", Size), Exception);
}

}  // namespace
