/*
 * Feeds small messages to the parser through a memory stream and checks the two things it builds:
 * the list of lines, with kind, text and byte offset, and the tree of parts under Root. Several
 * tests write their text with bare line feeds and pass it through Crlf before parsing. Offsets tie
 * the two results together, since a part's DataEnd equals the Position of the boundary line that
 * ends it. The last tests parse no message: they check the quoted-printable decoder and the order
 * of the text filters.
 */
#include "msgformat/xrfc_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/streams.h"
#include "msgformat/rfc_message.h"
#include "msgformat/msgformat_test_support.h"

namespace {

using msgformat_test::Crlf;

// The stream is destroyed on return while the parser lives on, so callers can use just what the
// parser holds itself.
std::unique_ptr<TXRFCParser> Parse(const std::string &Text) {
  TMemoryStream s(Text);
  return TXRFCParser::CreateFromStream(&s);
}

using TKinds = std::vector<std::pair<TXRFCRecordType, std::string>>;

TKinds Kinds(const TXRFCParser &P) {
  TKinds r;
  for (const auto &l : P.Lines) r.emplace_back(l.RType, l.Text);
  return r;
}

TEST(XRFCParser, PlainMessageLineKinds) {
  auto p = Parse(Crlf("From: a@b\nSubject: one\n two\nReferences: <1@x>\n <2@x>\nMessage-ID: <3@x>\n"
                      "To: c@d\n\nbody\n\n--not a boundary\n"));
  // A folded line takes the kind of the header it continues, so " <2@x>" is a reference header
  // too. The blank line that ends the headers already counts as body, and the dashed line is body
  // because no multipart is open. The final line end adds no empty line.
  TKinds want = {{rftHeader, "From: a@b"},      {rftHeader, "Subject: one"}, {rftHeader, " two"},
                 {rftRefHeader, "References: <1@x>"}, {rftRefHeader, " <2@x>"}, {rftRefHeader, "Message-ID: <3@x>"},
                 {rftHeader, "To: c@d"},        {rftBody, ""},               {rftBody, "body"},
                 {rftBody, ""},                 {rftBody, "--not a boundary"}};
  EXPECT_EQ(Kinds(*p), want);
  // Positions are the offsets of the lines' first bytes.
  EXPECT_EQ(p->Lines[0].Position, 0);
  // "From: a@b" is 9 bytes and its CRLF 2, so the next line starts at 11.
  EXPECT_EQ(p->Lines[1].Position, 11);
  EXPECT_EQ(p->Lines[8].Position, static_cast<std::int64_t>(Crlf("From: a@b\nSubject: one\n two\nReferences: <1@x>\n"
                                                                 " <2@x>\nMessage-ID: <3@x>\nTo: c@d\n\n")
                                                               .size()));
  EXPECT_EQ(p->Root()->PartCount(), 0);
  EXPECT_FALSE(p->Root()->HasContentType);
}

TEST(XRFCParser, LinePositionsFollowMixedLineEnds) {
  // CR, LF and CRLF each end one line: 4 bytes plus 1 gives 5, 5 more give 10, and 6 more give 16.
  // The lone CR at 16 is then an empty line, which ends the headers and leaves "x" at 17.
  std::string text = "A: 1\rB: 2\nC: 3\r\n\rx\n";
  auto p = Parse(text);
  std::vector<std::int64_t> pos;
  for (const auto &l : p->Lines) pos.push_back(l.Position);
  EXPECT_EQ(pos, (std::vector<std::int64_t>{0, 5, 10, 16, 17}));
  EXPECT_EQ(p->Lines[3].RType, rftBody);
}

const char *kNested =
    "Content-Type: multipart/mixed; boundary=\"outer\"\n"
    "\n"
    "preamble\n"
    "--outer\n"
    "Content-Type: text/plain\n"
    "\n"
    "first\n"
    "--outer\n"
    "Content-Type: multipart/alternative;\n"
    " boundary=inner\n"
    "\n"
    "inner preamble\n"
    "--inner\n"
    "\n"
    "alt one\n"
    "--inner--\n"
    "inner postamble\n"
    "--outer--  \n"
    "postamble\n";

TEST(XRFCParser, MultipartLineKindsAlternateWithDepth) {
  auto p = Parse(Crlf(kNested));
  // The outer multipart is depth 1 and uses the odd boundary kind, the inner one is depth 2 and
  // uses the even kind. Text after a closing delimiter is postamble of that multipart until the
  // enclosing boundary appears. Blanks after "--outer--" do not stop it from matching, and they
  // stay in the line's text.
  TKinds want = {{rftHeader, "Content-Type: multipart/mixed; boundary=\"outer\""},
                 {rftBody, ""},
                 {rftPreamble, "preamble"},
                 {rftOddBoundary, "--outer"},
                 {rftPartHeader, "Content-Type: text/plain"},
                 {rftBody, ""},
                 {rftBody, "first"},
                 {rftOddBoundary, "--outer"},
                 {rftPartHeader, "Content-Type: multipart/alternative;"},
                 {rftPartHeader, " boundary=inner"},
                 {rftBody, ""},
                 {rftPreamble, "inner preamble"},
                 {rftEvenBoundary, "--inner"},
                 {rftBody, ""},
                 {rftBody, "alt one"},
                 {rftEvenBoundary, "--inner--"},
                 {rftPostAmble, "inner postamble"},
                 {rftOddBoundary, "--outer--  "},
                 {rftPostAmble, "postamble"}};
  EXPECT_EQ(Kinds(*p), want);

  TXRFCPart *root = p->Root();
  ASSERT_TRUE(root->IsMultiPart);
  EXPECT_TRUE(root->IsClosed);
  ASSERT_EQ(root->PartCount(), 2);
  EXPECT_EQ(root->SubPart(0)->GetAStr(9), "PLAIN");
  // The part ends where the next boundary line starts, so the line break before that boundary
  // still lies inside the range.
  EXPECT_EQ(root->SubPart(0)->DataEnd, p->Lines[7].Position);
  TXRFCPart *alt = root->SubPart(1);
  // Boundaries are case-sensitive, so the value is kept as written, while the subtype above is
  // upper-cased.
  EXPECT_EQ(alt->GetAStr(19), "inner");
  ASSERT_EQ(alt->PartCount(), 1);
  EXPECT_TRUE(alt->IsClosed);
  // A blank line directly after "--inner" means the part has no headers.
  EXPECT_FALSE(alt->SubPart(0)->HasContentType);
  EXPECT_EQ(alt->SubPart(0)->DataEnd, p->Lines[15].Position);
}

TEST(XRFCParser, OuterBoundaryEndsAnUnclosedInnerMultipart) {
  auto p = Parse(Crlf("Content-Type: multipart/mixed; boundary=A\n\n--A\n"
                      "Content-Type: multipart/related; boundary=B\n\n--B\n\ninner text\n"
                      "--A\nContent-Type: text/plain\n\nsecond\n--B\nstill second\n--A--\n"));
  TXRFCPart *root = p->Root();
  ASSERT_EQ(root->PartCount(), 2);
  TXRFCPart *related = root->SubPart(0);
  ASSERT_EQ(related->PartCount(), 1);
  // The outer boundary line at "--A" (the second one) ends both the inner part and its multipart.
  std::int64_t outerLine = -1;
  // The count rises on lines equal to "--A": the first opens the related part, the second ends it,
  // and "--A--" does not match.
  int seen = 0;
  for (const auto &l : p->Lines)
    if (l.Text == "--A" && ++seen == 2) outerLine = l.Position;
  ASSERT_GT(outerLine, 0);
  EXPECT_EQ(related->SubPart(0)->DataEnd, outerLine);
  EXPECT_EQ(related->DataEnd, outerLine);
  // No "--B--" line came, so the multipart has an end but does not count as closed.
  EXPECT_FALSE(related->IsClosed);
  // The inner boundary is no longer open: its line is text of the second part.
  bool found = false;
  for (const auto &l : p->Lines)
    if (l.Text == "--B" && l.Position > outerLine) {
      found = true;
      EXPECT_EQ(l.RType, rftBody);
    }
  EXPECT_TRUE(found);
}

TEST(XRFCParser, ContentTypeValuesAreStoredByIdentifier) {
  auto p = Parse(Crlf("Content-Type: Application/PKCS7-Signature; charset=utf-8; name*0=\"re\";\n"
                      " name*1=\"port.p7s\"; protocol=\"application/pgp-signature\"; micalg=sha-256;\n"
                      " access-type=anon-ftp; format=flowed; x-unknown=1\n"
                      "Content-Transfer-Encoding:  Base64 \n\n"));
  TXRFCPart *r = p->Root();
  // Type, subtype, charset, access type and format are stored in upper case; name, protocol and
  // micalg keep their case.
  EXPECT_EQ(r->GetAStr(8), "APPLICATION");
  EXPECT_EQ(r->GetAStr(9), "PKCS7-SIGNATURE");
  EXPECT_EQ(r->ContentTypeID, mime_hash::APPLICATION);
  EXPECT_EQ(r->ContentSubTypeID, mime_hash::PKCS7_SIGNATURE);
  EXPECT_EQ(r->GetAStr(18), "UTF-8");
  EXPECT_EQ(r->fCharsetID, HeaderNameHash("UTF-8"));
  // The numbered pieces name*0 and name*1 are joined in order: "re" and "port.p7s".
  EXPECT_EQ(r->GetAStr(21), "report.p7s");
  // The protocol is stored whole and also split at the slash into values 61 and 62.
  EXPECT_EQ(r->GetAStr(60), "application/pgp-signature");
  EXPECT_EQ(r->GetAStr(61), "application");
  EXPECT_EQ(r->GetAStr(62), "pgp-signature");
  EXPECT_EQ(r->GetAStr(58), "sha-256");
  EXPECT_EQ(r->GetAStr(30), "ANON-FTP");
  EXPECT_EQ(r->GetAStr(84), "FLOWED");
  // The blanks around the encoding and its letter case do not affect the identifier.
  EXPECT_EQ(r->EncodingID, mime_hash::BASE64);
  EXPECT_FALSE(r->IsMultiPart);
}

TEST(XRFCParser, HostileStructuresStayBounded) {
  // Multiparts nested far deeper than the limit: the tree stops at it.
  std::string deep;
  // Each round puts a multipart in the first part of the one before, so an unlimited tree would
  // give a depth of 300 below.
  for (int i = 0; i < 300; ++i)
    deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" + std::to_string(i) + "\n";
  deep += "\ntext\n";
  auto p = Parse(Crlf(deep));
  int depth = 0;
  for (TXRFCPart *x = p->Root(); x->PartCount() > 0; x = x->SubPart(0)) ++depth;
  EXPECT_EQ(depth, kXRFCMaxOpenBoundaries);

  // A header of a million continuation lines is cut, its lines still recorded.
  std::string longHeader = "Subject: x\n";
  for (int i = 0; i < 20000; ++i) longHeader += " continued text\n";
  longHeader += "\nbody\n";
  p = Parse(longHeader);
  // The three extra lines are the subject, the blank line and the body.
  EXPECT_EQ(p->LineCount(), 20000 + 3);

  // A multipart without a boundary is one leaf.
  p = Parse("Content-Type: multipart/mixed\n\n--\n--x\n");
  // With no boundary to compare against, "--" and "--x" open no parts.
  EXPECT_FALSE(p->Root()->IsMultiPart);
  EXPECT_EQ(p->Root()->PartCount(), 0);
}

TEST(XRFCParser, EmptyStreamParsesNothing) {
  TMemoryStream s("");
  TXRFCParser p;
  // Empty input is a success, and Root still exists although no line was recorded.
  EXPECT_TRUE(p.Parse(s));
  EXPECT_EQ(p.LineCount(), 0);
  ASSERT_NE(p.Root(), nullptr);
}

TEST(XRFCParser, QuotedPrintableLines) {
  // A final "=" is a soft break and suppresses the CRLF. An "=" without a hex digit after it is
  // dropped; with one digit and then another character, the digit goes too, so "a=3zb" gives
  // "azb". A single digit at the line's end is used as the value, and in "==41" the first "=" is
  // dropped before "=41" gives "A".
  struct {
    const char *Line, *Want;
  } cases[] = {
      {"plain", "plain\r\n"},
      {"caf=C3=A9", "caf\xc3\xa9\r\n"},
      {"lower=c3=a9", "lower\xc3\xa9\r\n"},
      {"soft=", "soft"},
      {"a=zb", "azb\r\n"},
      {"a=3zb", "azb\r\n"},
      {"end=4", "end\x04\r\n"},
      {"=", ""},
      {"==41", "A\r\n"},
  };
  for (const auto &c : cases) {
    TXRFCQPContent q;
    q.AddLine(c.Line);
    EXPECT_EQ(q.RawText(), c.Want) << c.Line;
  }
}

TEST(XRFCParser, FiltersAreTriedHeaviestFirst) {
  const auto &list = XRFCTextFilters();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0]->Weight(), 10);
  EXPECT_EQ(list.back()->Weight(), 0);
}

}  // namespace
