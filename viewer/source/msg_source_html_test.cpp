/*
 * Runs small literal messages through WriteMsgSourceHtml with default settings and looks for exact
 * fragments of the markup. Changing a default colour, a class name or the order of attributes
 * therefore breaks these tests as well.
 */
#include <gtest/gtest.h>

#include "foundation/streams.h"
#include "viewer/source/msg_source_html.h"

namespace {

std::string Html(const std::string &Src) {
  TMemoryStream S(Src);
  std::string H;
  EXPECT_TRUE(WriteMsgSourceHtml(S, TSrcViewSettings(), H));
  return H;
}

// Counts the places where What starts; the search resumes one character on, so overlapping matches
// count too.
int Count(const std::string &H, const std::string &What) {
  int N = 0;
  for (std::size_t P = H.find(What); P != std::string::npos; P = H.find(What, P + 1)) ++N;
  return N;
}

TEST(MsgSourceHtml, SinglePartGivesHeaderAndOnePlainBlock) {
  std::string H = Html("From: a@b.example\r\nSubject: hi\r\n\r\nline one\r\nline two\r\n");
  EXPECT_NE(H.find("*.RFCHeader { color: #000080 }\r\n"), std::string::npos);
  EXPECT_NE(H.find("BODY { background-color: #ffffff }"), std::string::npos);
  EXPECT_EQ(Count(H, "<DIV class=\"RFCHeaderText\">"), 1);
  EXPECT_NE(H.find("<B class=\"RFCHeader\">Subject:</B> hi<BR>"), std::string::npos);
  EXPECT_EQ(Count(H, "<DIV style=\"color: #000000 \" class=\"SrcPlainText\">"), 1);
  EXPECT_NE(H.find("line one<BR>\r\nline two<BR>"), std::string::npos);
  // A message without parts must not reach the multipart code, which alone writes this class.
  EXPECT_EQ(H.find("RFCBoundary"), std::string::npos);
}

// The outer multipart has depth 1 and gets class 1, the inner one depth 2 and class 0. The closing
// boundaries must repeat the class of their own level.
TEST(MsgSourceHtml, NestedBoundariesAlternateByDepth) {
  std::string H = Html(
      "Content-Type: multipart/mixed; boundary=\"OUT\"\r\n\r\n"
      "--OUT\r\nContent-Type: multipart/alternative; boundary=\"IN\"\r\n\r\n"
      "--IN\r\nContent-Type: text/plain\r\n\r\nplain\r\n--IN--\r\n"
      "--OUT--\r\n");
  EXPECT_NE(H.find("<FONT COLOR=#0000ff Class=RFCBoundary1>--OUT</FONT><BR>"), std::string::npos);
  EXPECT_NE(H.find("<FONT COLOR=#008000 Class=RFCBoundary0>--IN</FONT><BR>"), std::string::npos);
  EXPECT_NE(H.find("Class=RFCBoundary0>--IN--</FONT>"), std::string::npos);
  EXPECT_NE(H.find("Class=RFCBoundary1>--OUT--</FONT>"), std::string::npos);
  EXPECT_NE(H.find("<B class=\"MIMERFCHeader\">Content-Type:</B>"), std::string::npos);
}

TEST(MsgSourceHtml, PreambleOnlyWhenMoreThanOneLineBreak) {
  std::string Tail = "--B\r\nContent-Type: text/plain\r\n\r\nx\r\n--B--\r\n";
  std::string Head = "Content-Type: multipart/mixed; boundary=B\r\n\r\n";
  // The lone line break makes the computed gap 6, the last value that is skipped. The class is not
  // in the style sheet, so its absence shows that no block was written.
  EXPECT_EQ(Html(Head + "\r\n" + Tail).find("SrcMimeComment"), std::string::npos);
  std::string With = Html(Head + "This is a MIME message\r\n" + Tail);
  EXPECT_NE(With.find("class=\"SrcMimeComment\">This is a MIME message<BR>"), std::string::npos);
}

// The From line after the identifier header must go back to "mailto:", which shows that the link
// kind is set anew for each header.
TEST(MsgSourceHtml, MessageIdIsLinkedWithMid) {
  std::string H = Html("Message-ID: <abc@host.example>\r\nFrom: x@y.example\r\n\r\nb\r\n");
  EXPECT_NE(H.find("<A class=HR class=MsgIDURLText HREF=\"mid:abc@host.example\">abc@host.example</A>"),
            std::string::npos);
  EXPECT_NE(H.find("<A class=HR class=URLText HREF=\"mailto:x@y.example\">x@y.example</A>"), std::string::npos);
}

TEST(MsgSourceHtml, MarkupInTheSourceIsEscaped) {
  std::string H = Html("Subject: <b>&\"\r\n\r\n<script>x</script>  two\r\n");
  EXPECT_EQ(H.find("<script>"), std::string::npos);
  // Of the two blanks after the tag the first stays plain and the second becomes "&nbsp;".
  EXPECT_NE(H.find("&lt;script&gt;x&lt;/script&gt; &nbsp;two"), std::string::npos);
}

}  // namespace
