#include "viewer/parts/rtf_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/charsets.h"
#include "model/attachment_storage.h"
#include "platform/utf.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"
#include "viewer/parts/rtf_viewer.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

// Runs of blanks become one space; the ends are trimmed.
std::string Squeeze(const std::string &S) {
  std::string Out;
  bool Blank = false;
  for (unsigned char c : S) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      Blank = !Out.empty();
      continue;
    }
    if (Blank) Out += ' ';
    Blank = false;
    Out += static_cast<char>(c);
  }
  return Out;
}

std::unique_ptr<TAttachRawStream> RtfPart(const std::string &Data, const char *Sub = "RTF") {
  auto A = std::make_unique<TAttachRawStream>(new TMemoryStream(Data), true);
  A->SetAStr(8, "TEXT");
  A->SetAStr(9, Sub);
  return A;
}

// The text the RTF viewer shows for Data.
std::string ShownText(const std::string &Data, const char *Sub = "RTF") {
  TRecordingFrame F;
  TMsgRTFViewer V(&F);
  V.Activate(F.ViewPanel());
  auto A = RtfPart(Data, Sub);
  std::int64_t Size = 0;
  if (!V.LoadContent(*A, Size)) return "<refused>";
  return Utf16ToUtf8(V.TextW(false));
}

std::string Html(const std::string &Rtf) {
  std::string H, Error;
  EXPECT_TRUE(RtfToHtml(Rtf, H, &Error)) << Error;
  return H;
}

}  // namespace

// The text of each fixture is the text the reference converter finds.
TEST(RtfReader, FixtureTextMatchesUnrtf) {
  if (!peer_tool::HaveTool("unrtf")) {
    if (fixtures::InCI()) FAIL() << "unrtf is missing (scripts/install-deps.sh --test)";
    GTEST_SKIP() << "unrtf is missing";
  }
  for (const char *Name : {"letter.rtf", "table.rtf"}) {
    SCOPED_TRACE(Name);
    const std::string Path = std::string(PELLAM_SOURCE_DIR) + "/testdata/viewer/rtf/" + Name;
    std::string Ref;
    ASSERT_TRUE(peer_tool::RunToolOk({"unrtf", "--text", Path}, Ref));
    // The reference's own header block ends at a line of dashes; its text is Latin-1.
    const std::size_t Dashes = Ref.find("-----------------\n");
    ASSERT_NE(Dashes, std::string::npos);
    Ref = Utf16ToUtf8(CodePageToUnicode(Ref.substr(Dashes + 18), 28591));
    EXPECT_EQ(Squeeze(ShownText(ViewerFixture(std::string("rtf/") + Name))), Squeeze(Ref));
  }
}

// Bold, italic, underline and the colour table's colours become runs of the page.
TEST(RtfReader, FormattingRunsReachTheHtml) {
  const std::string H = Html(ViewerFixture("rtf/letter.rtf"));
  EXPECT_NE(H.find("<span style=\"font-weight:bold;font-family:'Calibri';\">bold words</span>"), std::string::npos) << H;
  EXPECT_NE(H.find("<span style=\"font-style:italic;font-family:'Calibri';\">italic words</span>"), std::string::npos);
  EXPECT_NE(H.find("<span style=\"text-decoration:underline;font-family:'Calibri';\">underlined ones</span>"),
            std::string::npos);
  EXPECT_NE(H.find("<span style=\"color:#ff0000;font-family:'Calibri';\">red</span>"), std::string::npos);
  EXPECT_NE(H.find("<span style=\"color:#0000ff;font-family:'Calibri';\">blue</span>"), std::string::npos);
  EXPECT_NE(H.find("font-family:'Times New Roman';\">A line in another font.</span><br>"), std::string::npos);
  // Neither the document's information nor its generator shows.
  EXPECT_EQ(H.find("Somebody"), std::string::npos);
  EXPECT_EQ(H.find("Riched20"), std::string::npos);
}

// Fields show their result and objects theirs; skipped destinations and the
// header stay out; escaped braces and backslashes are text.
TEST(RtfReader, FieldsObjectsAndDestinations) {
  EXPECT_EQ(Squeeze(ShownText(ViewerFixture("rtf/fields.rtf"))),
            "Visit our site today. An object: shown result. Tab separated words. {braces} and a back\\slash.");
  const std::string H = Html(ViewerFixture("rtf/fields.rtf"));
  EXPECT_EQ(H.find("example.invalid"), std::string::npos);
  EXPECT_EQ(H.find("<a"), std::string::npos);
}

// \uN with its \ucN replacements, and bytes in the document's or the font's code page.
TEST(RtfReader, UnicodeAndCodePages) {
  struct TCase {
    const char *Rtf;
    const char *Text;
  } Cases[] = {
      {"{\\rtf1 a\\u8364?b}", "a\u20ACb"},
      {"{\\rtf1\\uc2 a\\u8364\\'80\\'80b}", "a\u20ACb"},
      {"{\\rtf1\\uc0 a\\u-4064 b}", "a\uF020b"},
      {"{\\rtf1 {\\uc2 x\\u1046??}y\\u1046?z}", "x\u0416y\u0416z"},
      {"{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}", "\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}}\\f0 \\'e9 \\f1 \\'e9}",
       "\u00E9 \u0439"},
      {"{\\rtf1\\ansi\\ansicpg1252 \\'e9t\\'e9}", "\u00E9t\u00E9"},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Rtf);
    EXPECT_EQ(Squeeze(ShownText(C.Rtf)), C.Text);
  }
}

// PNG and JPEG pictures become data URLs; metafiles and oversized pictures do not.
TEST(RtfReader, PicturesAsDataUrls) {
  const std::string H =
      Html("{\\rtf1 {\\pict\\pngblip\\picwgoal300\\pichgoal150 89504e470d0a1a0a}"
           "{\\pict\\jpegblip\\bin3 \xFF\xD8\xFF}{\\pict\\wmetafile8 0100}}");
  EXPECT_NE(H.find("<img src=\"data:image/png;base64,iVBORw0KGgo=\" width=\"20\" height=\"10\">"), std::string::npos)
      << H;
  EXPECT_NE(H.find("<img src=\"data:image/jpeg;base64,/9j/\">"), std::string::npos) << H;
  EXPECT_EQ(H.find("wmetafile"), std::string::npos);
  EXPECT_EQ(H.find("0100"), std::string::npos);
}

// Depth and lengths from the data are bounded: the document is refused, not followed.
TEST(RtfReader, HostileDocumentsFailCleanly) {
  std::string Deep = "{\\rtf1 ";
  Deep += std::string(100000, '{') + "x" + std::string(100000, '}') + "}";
  std::string H, Error;
  EXPECT_FALSE(RtfToHtml(Deep, H, &Error));
  EXPECT_FALSE(Error.empty());
  EXPECT_TRUE(H.empty());
  EXPECT_FALSE(RtfToHtml("{\\rtf1 {\\pict\\pngblip\\bin2147483648 abc}}", H, &Error));
  EXPECT_FALSE(RtfToHtml("{\\rtf1 \\bin99999999999999999999999 abc}", H, &Error));
  EXPECT_FALSE(RtfToHtml("{\\rtf1 \\bin-5 abc}", H, &Error));
  // Just under the bound the document reads.
  std::string Ok = "{\\rtf1 " + std::string(kMaxRtfGroupDepth - 1, '{') + "deep" + std::string(kMaxRtfGroupDepth - 1, '}') + "}";
  EXPECT_TRUE(RtfToHtml(Ok, H, &Error)) << Error;
  EXPECT_NE(H.find("deep"), std::string::npos);
  // A viewer given such a part refuses the tab.
  EXPECT_EQ(ShownText(Deep), "<refused>");
}

// Text that is HTML in the document stays text.
TEST(RtfReader, TextIsEscaped) {
  const std::string H = Html("{\\rtf1 <script>alert(1)</script> & \"q\"}");
  EXPECT_NE(H.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;q&quot;"), std::string::npos) << H;
  // A font name cannot leave its style attribute.
  const std::string F = Html("{\\rtf1{\\fonttbl{\\f0 Evil';\"><img src=x>;}}\\f0 t}");
  EXPECT_EQ(F.find("<img"), std::string::npos) << F;
}

// Rich text that is not RTF (the older text/richtext) goes through the
// enriched-text converter and shows its text.
TEST(RtfReader, RichTextThatIsNotRtf) {
  EXPECT_EQ(Squeeze(ShownText("<bold>Hello</bold> world", "RICHTEXT")), "Hello world");
}

// Documents made of random pieces of RTF (a fixed seed) are read or refused
// within the bounds the reader promises.
TEST(RtfReader, RandomDocumentsStayWithinBounds) {
  static const char *const kPieces[] = {"{", "}", "\\b ", "\\b0 ", "\\u1046?", "\\uc2 ", "\\'e9", "\\*",
                                        "\\pict", "\\pngblip ", "\\bin3 ", "ab", "\\fonttbl", "\\f1 ",
                                        "\\colortbl;\\red9;", ";", "\\par ", "\\bin-1 ", "\\", "89504e"};
  std::uint32_t Seed = 12345;
  auto Next = [&] { return Seed = Seed * 1103515245u + 12345u, (Seed >> 16) & 0x7FFF; };
  for (int i = 0; i < 3000; ++i) {
    std::string Doc = "{\\rtf1 ";
    for (unsigned k = 0, n = Next() % 40; k < n; ++k) Doc += kPieces[Next() % 20];
    if (Next() % 4 == 0) Doc += static_cast<char>(Next() & 0xFF);
    std::string H, Error;
    const bool Ok = RtfToHtml(Doc, H, &Error);
    ASSERT_EQ(Ok, Error.empty()) << Doc;
    if (Ok) ASSERT_LE(H.size(), 200 + Doc.size() * 64) << Doc;
    else ASSERT_TRUE(H.empty()) << Doc;
  }
}
