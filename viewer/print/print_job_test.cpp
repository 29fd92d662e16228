// Print jobs: the printable document of a message without parts, of a
// picked or the first part, of plain text with rules, blanks, addresses,
// quotes and the signature, of HTML parts with the header block, of
// pictures and of raw parts; the viewer settings of a job; and what a job
// loads and deletes.

#include "viewer/print/print_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config/config_db.h"
#include "config/config_items_test_support.h"
#include "config/pref_viewer_pages.h"
#include "foundation/files_paths.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "platform/utf.h"
#include "viewer/print/print_settings.h"
#include "viewer/print/print_test_support.h"

namespace viewer {
namespace {


// Ends after the last header with no blank line, so each test adds its own Content-Type, the blank
// line that closes the header, and the body.
const char kHead[] = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Plan\r\nMIME-Version: 1.0\r\n";

// Supplies the rest of the header and the blank line, so Body starts exactly at the first line of
// the message text.
std::string Plain(const std::string &Body) {
  return std::string(kHead) + "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + Body;
}

// The document of a job over the message with the template T.
std::string Document(TMsgContent *M, const std::u16string &T = u"%Text", int Tab = 0, bool Kludges = false) {
  // The template has to be set before ReadData, which runs it while the document is built. The job
  // is freed on return, so the text is handed back as a copy.
  auto J = TPrintMsgData::CreateFromContent(M, Tab, Kludges);
  SetTemplateW(J->PrintControl(), T);
  EXPECT_TRUE(J->ReadData());
  // EXPECT_TRUE does not stop the function, so fText can still be null here after a failed read.
  return J->fText ? J->fText->DataString() : std::string();
}

// The part of a plain-text document after its style head.
std::string PlainBody(const std::string &Doc) {
  // The marker is 13 characters long, 7 for "</HEAD>" and 6 for "<BODY>". A document without it
  // comes back whole, which keeps a failed comparison readable.
  const std::size_t At = Doc.find("</HEAD><BODY>");
  return At == std::string::npos ? Doc : Doc.substr(At + 13);
}

// The balance is counted from the right. "--==--==" runs 1, 2, 1, 0, 1, 2, 1, 0 and stays within
// two, while "---===" reaches 3 at its third "=" and is refused. Nine characters are too few even
// when balanced, and one foreign character spoils the line.
TEST(PrintJob, RuleLines) {
  struct Case {
    const char16_t *Line;
    bool Rule;
  } Cases[] = {
      {u"-=-=-=-=-=", true},           {u"-=--=-=-=-=-=-=-=-=-=", true}, {u"----------", false},
      {u"-=-=-=-=-", false},           {u"==========", false},            {u"-=-=-=-=-x", false},
      {u"--==--==--==--==", true},     {u"---===---===", false},
  };
  for (const auto &C : Cases) EXPECT_EQ(IsRuleLine(C.Line), C.Rule) << Utf16ToUtf8(C.Line);
}

TEST(PrintJob, TextLinesAsAsciiHtml) {
  struct Case {
    const char16_t *Line;
    const char *Html;
  } Cases[] = {
      {u"a  b", "a &nbsp;b"},
      {u"a   b ", "a &nbsp;&nbsp;b "},
      {u"  x", "&nbsp;&nbsp;x"},
      {u"caf\u00e9 \u20ac", "caf&#x00E9; &#x20AC;"},
      {u"<a & \"b\">", "&lt;a &amp; \"b\"&gt;"},
      {u"mail Ann@Example.org now", "mail <A HREF=\"\">Ann@Example.org</A> now"},
      {u"\u00e9a@b.example", "&#x00E9;<A HREF=\"\">a@b.example</A>"},
  };
  for (const auto &C : Cases) EXPECT_EQ(WriteTextLine(C.Line), C.Html) << Utf16ToUtf8(C.Line);
}

TEST(PrintJob, AMessageWithoutPartsPrintsTheTemplateWithAnEmptyBody) {
  TMsgContent *M = new TMsgContent();
  // The test holds its own use of M because each job takes one and drops it when freed, and M has
  // to serve two jobs.
  M->IncUse();
  // The brackets show that the template still runs without any part and that "%Text" then stands
  // for nothing.
  EXPECT_EQ(PlainBody(Document(M, u"[%Text]")), "<P class=norm>[]</body></html>");
  // The default template: rules as <HR>, the header lines, the text.
  const std::string Doc = PlainBody(Document(M, TemplateW(*std::make_unique<TMsgPrintControl>())));
  EXPECT_EQ(Doc.substr(0, 4), "<HR>") << Doc;
  EXPECT_NE(Doc.find("<P class=norm>&nbsp;&nbsp;&nbsp;&nbsp;From:"), std::string::npos) << Doc;
  // 18 is the length of "<HR></body></html>", so the closing rule must be the very last thing
  // before the end tags.
  EXPECT_EQ(Doc.substr(Doc.size() - 18), "<HR></body></html>");
  M->DecUse();
}

// A printed message shows its own sender, recipients and subject, through
// the default template as through the names a template may use.
TEST(PrintJob, TheTemplateShowsTheMessagesOwnFromToAndSubject) {
  // One recipient has a name and the other is a bare address, since the two are printed
  // differently: the bare one gets no angle brackets.
  Message Msg(std::string("From: Ann <ann@example.org>\r\nTo: Bob <bob@example.org>, carl@example.org\r\n"
                          "Subject: Plan for Monday\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=us-ascii\r\n\r\nbody\r\n"));
  ASSERT_NE(Msg.M, nullptr);
  struct Case {
    const char16_t *Template;
    const char *Printed;
  } Cases[] = {
      {u"%FromName|%Subj|%Subject", "<P class=norm>Ann|Plan for Monday|Plan for Monday</body></html>"},
      {u"%FromAddr", "<P class=norm><A HREF=\"\">ann@example.org</A></body></html>"},
      {u"%ToList", "<P class=norm>Bob &lt;<A HREF=\"\">bob@example.org</A>&gt;, <A HREF=\"\">carl@example.org</A></body></html>"},
  };
  // The header values pass through the same line writer as body text, so the angle brackets around
  // an address arrive escaped and the address itself lies in an anchor.
  for (const Case &C : Cases)
    EXPECT_EQ(PlainBody(Document(Msg.M, C.Template)), C.Printed) << Utf16ToUtf8(C.Template);
  // TemplateW on a fresh control gives the default template, because neither template field is
  // stored in it.
  const std::string Doc = PlainBody(Document(Msg.M, TemplateW(*std::make_unique<TMsgPrintControl>())));
  for (const char *Line : {"From: Ann &lt;<A HREF=\"\">ann@example.org</A>&gt;<BR>",
                           "To: Bob &lt;<A HREF=\"\">bob@example.org</A>&gt;, <A HREF=\"\">carl@example.org</A><BR>",
                           "Subject: Plan for Monday<BR>", "body"})
    EXPECT_NE(Doc.find(Line), std::string::npos) << Line << "\n" << Doc;
}

TEST(PrintJob, PlainTextDocumentWithQuotesAndSignature) {
  // Covers each change of block: text to quote, quote to deeper quote, quote back to text, and
  // text to signature. The signature line is "-- " with its trailing blank.
  Message Msg(Plain("Hi\r\n> one\r\n> two\r\n>> deeper\r\nback\r\n\r\n-- \r\nAnn\r\n"));
  ASSERT_NE(Msg.M, nullptr);
  const std::string Doc = Document(Msg.M);
  // The head of the viewer settings with a white page.
  EXPECT_EQ(Doc.substr(0, 12), "<HTML><HEAD>");
  EXPECT_NE(Doc.find("BODY {background-color: #ffffff}"), std::string::npos);
  // Adjacent lines of the same depth share one QUOTES element, and a change of depth opens a new
  // one: depth one is Odd, depth two Even. The last line of a quote has no "<BR>" before the
  // closing tag, whereas the last line of a paragraph keeps it.
  EXPECT_EQ(PlainBody(Doc),
            "<P class=norm>Hi<BR></P>\r\n"
            "<QUOTES PREFIX=\"&gt; \" class=Odd><SPAN class=QOdd>&gt; one<BR>\r\n&gt; two"
            "</SPAN></QUOTES><QUOTES PREFIX=\"&gt;&gt; \" class=Even><SPAN class=QEven>&gt;&gt; deeper"
            "</SPAN></QUOTES><P class=norm>back<BR>\r\n"
            "<BR></P><ADDRESS class=Addr>-- <BR>Ann<BR></body></html>");
}

TEST(PrintJob, KludgesComeBeforeAPlainBodyOrThroughHeadersInHtml) {
  Message Msg(Plain("body\r\n"));
  const std::string Doc = PlainBody(Document(Msg.M, u"%Text", 0, true));
  // Position 0 means that the raw header lines open the body, ahead of anything the template
  // writes.
  EXPECT_EQ(Doc.find("<P class=norm>From: Ann &lt;<A HREF=\"\">ann@example.org</A>&gt;<BR>\r\n"), 0u) << Doc;
  EXPECT_LT(Doc.find("Subject: Plan"), Doc.find("body"));
  // A template that names the headers itself gets them once.
  const std::string Own = PlainBody(Document(Msg.M, u"%HEADERS%Text", 0, true));
  // The same position for the first and the last match rules out a second copy of the headers.
  EXPECT_EQ(Own.find("Subject: Plan"), Own.rfind("Subject: Plan"));

  Message Html(std::string(kHead) + "Content-Type: text/html; charset=us-ascii\r\n\r\n<p>x</p>");
  const std::string H = Document(Html.M, u"Print", 0, true);
  // This template does not name "%HEADERS", yet the raw lines follow its text in the HTML
  // document.
  EXPECT_EQ(H.find("<H4 STYLE=\"{ font-family:Courier New; font-size:10pt; }\">Print<BR>\r\n"), 0u) << H;
  EXPECT_NE(H.find("Subject: Plan<BR>\r\n"), std::string::npos) << H;
}

// The mixed case of "<Body" and "</bodY>" checks that the tags are found whatever their case and
// are copied unchanged, attributes included.
TEST(PrintJob, HtmlPartsGetTheHeaderBlockAtTheirBody) {
  Message Msg(std::string(kHead) +
              "Content-Type: text/html; charset=iso-8859-1\r\n\r\n<html><Body bgcolor=white><p>x</p></bodY></html>");
  auto J = TPrintMsgData::CreateFromContent(Msg.M, 0, false);
  SetTemplateW(J->PrintControl(), u"Top\r\n%Text\r\nEnd");
  SetDefFont(J->PrintControl(), u"Arial");
  SetDefSize(J->PrintControl(), 12);
  ASSERT_TRUE(J->ReadData());
  // The template is split at "%Text". "Top" and its line break go into the H4 block right after
  // the BODY tag, in the font and size set above, and "End" goes into a paragraph just before the
  // closing tag.
  EXPECT_EQ(J->fText->DataString(),
            "<html><Body bgcolor=white><H4 STYLE=\"{ font-family:Arial; font-size:12pt; }\">Top<BR>\r\n<BR>\r\n"
            "</H4></FONT><p>x</p><P><BR>\r\nEnd</P></bodY></html>");
  EXPECT_EQ(J->fCharsetStr, "iso-8859-1");
  // Without a BODY tag the block comes first.
  Message Bare(std::string(kHead) + "Content-Type: text/html\r\n\r\n<p>y</p>");
  // A template without "%Text" has nothing to put behind the message, so the whole of it lands in
  // the front block and no closing paragraph is added.
  EXPECT_EQ(Document(Bare.M, u"H"), "<H4 STYLE=\"{ font-family:Courier New; font-size:10pt; }\">H<BR>\r\n</H4></FONT><p>y</p>");
}

// Begins with the Content-Type header because it is appended to kHead. The first picture has only
// a file name, the second also a Content-ID, and the last part is of a type that is printed raw.
const char kMixed[] =
    "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
    "--B\r\nContent-Type: text/plain\r\n\r\nfirst text\r\n"
    "--B\r\nContent-Type: image/png\r\nContent-Disposition: attachment; filename=\"pic<1>.png\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
    "--B\r\nContent-Type: image/png; name=\"b.png\"\r\nContent-ID: <img1@example.org>\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
    "--B\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n\r\na<b>&c\r\n"
    "--B--\r\n";

TEST(PrintJob, PartsByTabPicturesAndRawData) {
  Message Msg(std::string(kHead) + kMixed);
  ASSERT_NE(Msg.M, nullptr);
  ASSERT_EQ(Msg.M->PartCount(), 4);
  // The tabs are numbered from 1 in part order, so tab 3 below means GetPart(2).
  for (int i = 0; i < 4; ++i) Msg.M->GetPart(i)->SetInt(kPartViewTab, i + 1);
  // A tab no part carries prints the first part.
  EXPECT_NE(Document(Msg.M, u"%Text", 9).find("first text"), std::string::npos);
  EXPECT_EQ(Document(Msg.M, u"%Text", 2), "<html><BODY><center><IMG SRC = url(pic&lt;1&gt;.png)></BODY>");
  // With a Content-ID present the picture is referred to by "cid:" and its name "b.png" is not
  // used. The picture before it has none and is referred to by its escaped file name.
  EXPECT_EQ(Document(Msg.M, u"%Text", 3), "<html><BODY><center><IMG SRC = url(cid:img1@example.org)></BODY>");
  // The line break before a boundary belongs to the boundary in MIME, so the text ends right after
  // "&amp;c".
  EXPECT_EQ(Document(Msg.M, u"%Text", 4), "<html><body><PRE>\r\na&lt;b&gt;&amp;c</body></html>");
  const std::string Kludged = Document(Msg.M, u"%Text", 4, true);
  // Inside PRE the header lines keep plain line breaks instead of "<BR>", and the address is
  // escaped but gets no anchor.
  EXPECT_EQ(Kludged.find("<html><body><PRE>\r\nFrom: Ann &lt;ann@example.org&gt;\r\n"), 0u) << Kludged;
}

class PrintJobProfiles : public ConfigItemsTest {
protected:
  std::uint32_t AddProfile(std::uint32_t Colour, const std::string &Charsets) {
    auto P = std::make_unique<TMsgViewerProfile>();
    TMsgViewerSettings S = BuiltInViewerSettings();
    // The colour is the mark by which a test tells which profile was used; everything else stays
    // as built in.
    S.Fonts[0].Color = Colour;
    P->SetViewSettings(S);
    P->SetCharsets(Charsets);
    GetConfigDB()->UpdateItem(P.get());
    // The id has to be read after UpdateItem has stored the item and before release() empties P.
    const std::uint32_t Id = P->StoredID;
    P.release();  // the database holds it now
    return Id;
  }
};

TEST_F(PrintJobProfiles, ViewerSettingsComeFromTheNamedProfile) {
  // Own names no charset, so the cases reach it only by its id, while Koi is reached only through
  // the charset of the message.
  const std::uint32_t Own = AddProfile(0x111111, "");
  const std::uint32_t Koi = AddProfile(0x222222, "koi8-r");
  const std::uint32_t Generic = GlobalViewerSettings().Fonts[0].Color;
  Message Msg("Subject: x\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\ntext\r\n");
  Message Latin("Subject: x\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\ntext\r\n");
  struct Case {
    std::int32_t Setting, Caller;
    TMsgContent *M;
    std::uint32_t Colour;
  } Cases[] = {
      {0, static_cast<std::int32_t>(Own), Msg.M, Generic},
      {static_cast<std::int32_t>(Own), kNoViewerProfile, Msg.M, 0x111111},
      {-1, static_cast<std::int32_t>(Own), Msg.M, 0x111111},
      {-1, 0, Msg.M, Generic},
      {-1, kNoViewerProfile, Msg.M, 0x222222},
      {-1, kNoViewerProfile, Latin.M, Generic},
      {99999, kNoViewerProfile, Msg.M, 0x222222},  // no such profile: the charset's
  };
  // The print setting decides first: 0 takes the program's settings even when the caller has a
  // profile, and -1 passes the choice to the caller. A caller with kNoViewerProfile leaves it to
  // the charset, and a charset that no profile lists ends at the program's settings.
  for (const auto &C : Cases) {
    auto J = TPrintMsgData::CreateFromContent(C.M, 0, false);
    SetVProfileID(J->PrintControl(), C.Setting);
    // CreateFromContent takes no profile argument, so the caller's profile is set on the job
    // afterwards.
    J->fVProfileID = C.Caller;
    EXPECT_EQ(J->FillViewSettings().Fonts[0].Color, C.Colour) << C.Setting << " " << C.Caller;
  }
  (void)Koi;
}

TEST(PrintJob, WhatAJobLoadsAndDeletes) {
  const std::u16string Dir = MakeTempDir();
  ASSERT_FALSE(Dir.empty());
  const std::u16string File = Dir + u"msg.eml";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // job opens it.
  std::ofstream(Utf16ToUtf8(File), std::ios::binary) << Plain("from a file\r\n");
  {
    // With position -1 and no folder, the file name is the only source of the message.
    TPrintMsgData J(-1, nullptr, File, 0, false, nullptr, kNoViewerProfile);
    EXPECT_EQ(J.fStartPage, 1);
    EXPECT_EQ(J.fLastPage, 2147483647);
    SetTemplateW(J.PrintControl(), u"%Text");
    ASSERT_TRUE(J.ReadData());
    EXPECT_NE(J.fText->DataString().find("from a file"), std::string::npos);
    // Setting the option as late as this is enough, because the file is deleted by the destructor
    // at the end of the block.
    J.Options = PrintOption(pimPrintDelFile);
  }
  EXPECT_FALSE(std::filesystem::exists(Utf16ToUtf8(File)));
  // A name that refers to a stream by number is not followed; a stream object is.
  TPrintMsgData Ref(-1, nullptr, std::u16string(1, u'\0') + u"140737488355328", 0, false, nullptr, 0);
  EXPECT_FALSE(Ref.ReadData());
  EXPECT_EQ(Ref.fText, nullptr);
  // A failed ReadData leaves the job without a message, so the same job can be given a stream and
  // read again.
  Ref.SetSourceStream(std::make_unique<TMemoryStream>(Plain("from a stream\r\n")));
  EXPECT_TRUE(Ref.ReadData());
  EXPECT_NE(Ref.fText->DataString().find("from a stream"), std::string::npos);
  // A copy shares the message.
  auto Copy = TPrintMsgData::CreateFromPrintMsgData(Ref);
  // Comparing pointers shows that the message is shared and not loaded a second time.
  EXPECT_EQ(Copy->M, Ref.M);
  // A file outside the temporary folder stays.
  const std::string Outside = std::filesystem::current_path().string() + "/print_job_keep.tmp";
  // The test relies on the working directory not lying inside the program's temporary folder.
  std::ofstream(Outside) << "x";
  {
    // ReadData is not called here: whether the file goes depends on the option and its place, not
    // on its having been loaded.
    TPrintMsgData J(-1, nullptr, Utf8ToUtf16(Outside), 0, false, nullptr, 0);
    J.Options = PrintOption(pimPrintDelFile);
  }
  EXPECT_TRUE(std::filesystem::exists(Outside));
  std::filesystem::remove(Outside);
  std::filesystem::remove_all(Utf16ToUtf8(Dir));
}

}  // namespace
}  // namespace viewer
