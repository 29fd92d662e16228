/*
 * Runs the message savers over small hand-written messages and compares the text they write with
 * the text wanted. Most tests give Save a raw message and a function that sets the saver's
 * options, then take the result apart with HeaderLines and Body. Several results are also read
 * back by GMime and by Python's email package, so that other parsers judge the MIME structure too.
 * The last tests use the original-message parts, first inside a TMessageMaker, whose table of part
 * makers must be filled beforehand, and then alone.
 */
#include "model/part_savers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/workplace_settings.h"
#include "msgformat/encoded_words.h"
#include "foundation/system_info.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "tests/support/message_views.h"
#include "tests/support/peer_tool.h"
#include "tests/support/saver_runs.h"

namespace {

using message_views::GMimeLeaves;
using message_views::Hex;

using saver_runs::Save;
using saver_runs::TMemorySource;

// The header lines of a written message (continuations kept on their own).
std::vector<std::string> HeaderLines(const std::string &Msg) {
  std::vector<std::string> r;
  std::size_t p = 0;
  while (p < Msg.size()) {
    std::size_t e = Msg.find("\r\n", p);
    // The blank line after the header has its CR LF right at p, so e == p ends the loop. A last
    // line without CR LF is left out.
    if (e == std::string::npos || e == p) break;
    r.push_back(Msg.substr(p, e - p));
    p = e + 2;
  }
  return r;
}

// The size test must come first: with a Suffix longer than S the unsigned subtraction would wrap
// and compare would throw.
bool EndsStrA(const std::string &S, const std::string &Suffix) {
  return S.size() >= Suffix.size() && S.compare(S.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
}

// Everything after the first blank line; the 4 skips its two CR LF pairs. A message without a
// blank line gives the same empty string as an empty body.
std::string Body(const std::string &Msg) {
  std::size_t p = Msg.find("\r\n\r\n");
  return p == std::string::npos ? std::string() : Msg.substr(p + 4);
}

int CountPrefix(const std::vector<std::string> &Lines, const std::string &Prefix) {
  int n = 0;
  for (const auto &l : Lines)
    if (StartsTextA(l, Prefix)) ++n;
  return n;
}

// Python's email package reading a message: one line per header as
// "name: decoded value", then "--", then one line per leaf part as
// "type|file name|decoded body".
std::string PythonView(const std::string &Msg) {
  // message/rfc822 is tested before is_multipart because Python counts an embedded message as
  // multipart, and walk would go down into it. A CR LF in a body is printed as a backslash and an
  // n, which keeps such a leaf on one line. Only the defects of the outermost message are listed,
  // after the leaves.
  static const char *script = R"(
import email, email.policy, sys
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)
for k, v in m.items():
    print("%s: %s" % (k, str(v)))
print("--")
def walk(p):
    if p.get_content_type() == "message/rfc822":
        print("message/rfc822||")
    elif p.is_multipart():
        for s in p.get_payload():
            walk(s)
    else:
        b = p.get_payload(decode=True) or b""
        print("%s|%s|%s" % (p.get_content_type(), p.get_filename() or "", b.decode("latin-1").replace("\r\n", "\\n")))
walk(m)
for d in m.defects:
    print("defect: %s" % type(d).__name__)
)";
  std::string out;
  if (!peer_tool::RunToolOk({"python3", "-c", script}, out, {}, Msg)) return "!python failed";
  return out;
}


// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself. The tests use it after their direct checks, so those still run without
// python3.
#define REQUIRE_PYTHON() \
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed"

// Has two To fields, the second one folded, and CC and X-Pellam- fields in different letter case.
// A saver that handled only the first match, one spelling or the first line of a field would leave
// something behind.
const std::string kTwoTo =
    "Return-Path: <bounce@example.org>\r\n"
    "From: Ann <ann@example.org>\r\n"
    "To: first@example.org\r\n"
    "CC: cc1@example.org\r\n"
    "Subject: Hello\r\n"
    "To: second@example.org,\r\n"
    "  third@example.org\r\n"
    "Apparently-To: hidden@example.org\r\n"
    "X-Pellam-Delay: 10\r\n"
    "cc: cc2@example.org\r\n"
    "x-pellam-files: a.txt\r\n"
    "Message-ID: <m1@example.org>\r\n"
    "\r\n"
    "Body line 1\r\n"
    "Body line 2\r\n";

TEST(MessageRedirector, OneToLineNoCcAndResentFromAtTheEnd) {
  std::string out = Save<TMessageRedirector>(kTwoTo, [](TMessageRedirector &R) {
    R.SetNewAddress(u"New One <new@example.com>");
    R.SetResender(u"me@example.net");
    R.SetStoreFiles(true);
  });
  // The new To stands where the first one was; the second went together with its continuation
  // line. Four of the eleven original fields remain, and Resent-From makes the fifth line.
  std::vector<std::string> want = {
      "From: Ann <ann@example.org>",
      "To: New One <new@example.com>",
      "Subject: Hello",
      "Message-ID: <m1@example.org>",
      "Resent-From: me@example.net",
  };
  EXPECT_EQ(HeaderLines(out), want);
  EXPECT_EQ(Body(out), "Body line 1\r\nBody line 2\r\n");

  REQUIRE_PYTHON();
  std::string view = PythonView(out);
  EXPECT_NE(view.find("To: New One <new@example.com>\n"), std::string::npos) << view;
  EXPECT_NE(view.find("Resent-From: me@example.net\n"), std::string::npos) << view;
  EXPECT_EQ(view.find("defect"), std::string::npos) << view;
}

TEST(MessageRedirector, ExistingResentFromIsReplacedInPlace) {
  const std::string raw =
      "From: a@example.org\r\n"
      "Resent-From: old@example.org\r\n"
      "Content-Type: text/plain; charset=iso-8859-1\r\n"
      "Resent-From: older@example.org\r\n"
      "Subject: x\r\n"
      "\r\n"
      "b\r\n";
  std::string out = Save<TMessageRedirector>(raw, [](TMessageRedirector &R) {
    R.SetResender(u"J\u00fcrgen <j@example.net>");
    R.SetNewCC(u"c@example.net");
    R.SetStoreFiles(true);
  });
  std::vector<std::string> lines = HeaderLines(out);
  // An ASSERT, since the checks below index up to lines[4]. The five lines are From, the replaced
  // Resent-from, Content-Type, Subject and the added CC; the second Resent-From is dropped.
  ASSERT_EQ(lines.size(), 5u) << out;
  EXPECT_EQ(lines[0], "From: a@example.org");
  // The name is encoded in the original's charset.
  EXPECT_TRUE(StartsStrA("Resent-from: =?iso-8859-1?", lines[1])) << lines[1];
  EXPECT_EQ(lines[3], "Subject: x");
  // The CC that the original lacked comes after the other fields.
  EXPECT_EQ(lines[4], "CC: c@example.net");
  EXPECT_EQ(CountPrefix(lines, "Resent-"), 1);
  EXPECT_EQ(CountPrefix(lines, "To:"), 0);

  REQUIRE_PYTHON();
  std::string view = PythonView(out);
  // Python prints the decoded name in UTF-8, so the single Latin-1 byte FC comes back as the two
  // bytes C3 BC.
  EXPECT_NE(view.find("Resent-from: J\xc3\xbcrgen <j@example.net>\n"), std::string::npos) << view;
}

TEST(MessageRedirector, NewValuesCannotAddHeaderLines) {
  std::string out = Save<TMessageRedirector>(kTwoTo, [](TMessageRedirector &R) {
    R.SetNewAddress(u"a@example.com\r\nBcc: evil@example.com");
    R.SetResender(u"me@example.net\nX-Injected: 1");
    R.SetStoreFiles(true);
  });
  std::vector<std::string> lines = HeaderLines(out);
  EXPECT_EQ(CountPrefix(lines, "Bcc"), 0) << out;
  EXPECT_EQ(CountPrefix(lines, "X-Injected"), 0) << out;
  EXPECT_EQ(CountPrefix(lines, "To:"), 1) << out;
  EXPECT_EQ(out.find('\0'), std::string::npos);
}

TEST(MessageRedirector, WithoutNewRecipientsTheFieldsGo) {
  // No address, CC or resender is set, so both To and both CC fields go without a replacement and
  // no Resent-From is added.
  std::string out = Save<TMessageRedirector>(kTwoTo, [](TMessageRedirector &R) { R.SetStoreFiles(true); });
  std::vector<std::string> want = {"From: Ann <ann@example.org>", "Subject: Hello", "Message-ID: <m1@example.org>"};
  EXPECT_EQ(HeaderLines(out), want);
}

TEST(MessageAttachSaver, StoringFilesCopiesTheMessageUnchanged) {
  const std::string raw =
      "From: a@example.org\r\n"
      "Subject: folded\r\n"
      "\tsecond line\r\n"
      "Content-Type: multipart/mixed; boundary=\"B\"\r\n"
      "\r\n"
      "preamble\r\n"
      "--B\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n"
      "hi\r\n"
      "--B\r\n"
      "Content-Type: application/pdf; name=a.pdf\r\n"
      "Content-Disposition: attachment; filename=a.pdf\r\n"
      "\r\n"
      "PDF\r\n"
      "--B--\r\n";
  // The folded Subject, the preamble and the boundary lines must all survive byte for byte. The
  // header changer gives the same result with no option set.
  EXPECT_EQ(Save<TMessageAttachSaver>(raw, [](TMessageAttachSaver &A) { A.SetStoreFiles(true); }), raw);
  EXPECT_EQ(Save<TMessagePartHeaderChanger>(raw), raw);
}

// Addresses that the sending code would expand into a member list or a
// file's addresses are not carried over from the original.
TEST(MessagePartHeaderChanger, ListAndFileAddressesAreNotCopied) {
  const std::string raw =
      "From: a@example.org\r\n"
      "To: Friends <list>, bob@example.org\r\n"
      "Cc: \"/etc/passwd\" <FILE>\r\n"
      "Reply-To: x@example.org,\r\n"
      " y@example.org\r\n"
      "\r\n"
      "b\r\n";
  // To is written anew with the one address left, and Cc disappears because <FILE> was its only
  // address. Reply-To holds no such address and keeps its folding, which HeaderLines returns as
  // two entries.
  std::vector<std::string> want = {"From: a@example.org", "To: bob@example.org", "Reply-To: x@example.org,",
                                   " y@example.org"};
  EXPECT_EQ(HeaderLines(Save<TMessagePartHeaderChanger>(raw)), want);
  EXPECT_EQ(HeaderLines(Save<TNoAttachSaver>(raw)), want);
}

TEST(MessageHeaderSaver, WritesTheHeaderBlockOnly) {
  const std::string raw = "From: a@example.org\r\nSubject: s\r\n\r\nbody\r\n";
  EXPECT_EQ(Save<TMessageHeaderSaver>(raw), "From: a@example.org\r\nSubject: s\r\n\r\n");
  // A message that begins with a blank line has an empty header: the rest is its body.
  EXPECT_EQ(Save<TMessageHeaderSaver>("\r\n" + raw), "\r\n");
  // LF-only originals come out with CR LF line ends.
  EXPECT_EQ(Save<TMessageHeaderSaver>("From: a@example.org\nSubject: s\n\nbody\n"),
            "From: a@example.org\r\nSubject: s\r\n\r\n");
}

TEST(MessagePartSavers, AnUnreadableSourceWritesNothing) {
  EXPECT_EQ(Save<TMessagePartHeaderChanger>(""), "");
  EXPECT_EQ(Save<TMessageAttachSaver>(""), "");
  EXPECT_EQ(Save<TMessageLinearSaver>(""), "");
  // A null source must be accepted as well. Both savers here write to the same stream, so its size
  // has to stay 0 through both runs.
  TMessageRedirector none(nullptr);
  TMemoryStream out;
  none.SaveToStream(&out);
  EXPECT_EQ(out.GetSize(), 0);
  TMsgMakerEmptySource empty(nullptr, nullptr);
  TNoAttachSaver copy(&empty);
  copy.SaveToStream(&out);
  EXPECT_EQ(out.GetSize(), 0);
}

// A nested pair of alternative texts, followed by three named parts: a pdf, a picture with a
// Content-ID and a text file. The tests below tell the savers apart by which of the three remain.
const std::string kMixed =
    "From: a@example.org\r\n"
    "Content-Type: multipart/mixed; boundary=\"OUT\"\r\n"
    "\r\n"
    "--OUT\r\n"
    "Content-Type: multipart/alternative; boundary=IN\r\n"
    "\r\n"
    "--IN\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "plain text\r\n"
    "--IN\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<p>html</p>\r\n"
    "--IN--\r\n"
    "--OUT\r\n"
    "Content-Type: application/pdf; name=\"a.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"a.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "UERG\r\n"
    "--OUT\r\n"
    "Content-Type: image/png; name=\"logo.png\"\r\n"
    "Content-Disposition: attachment; filename=\"logo.png\"\r\n"
    "Content-ID: <logo@x>\r\n"
    "\r\n"
    "PNG\r\n"
    "--OUT\r\n"
    "Content-Type: text/plain; name=\"notes.txt\"\r\n"
    "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
    "\r\n"
    "notes\r\n"
    "--OUT--\r\n";

TEST(NoAttachSaver, KeepsTheTextPartWithItsBoundaryLines) {
  const std::string raw =
      "From: a@example.org\r\n"
      "Content-Type: multipart/mixed; boundary=\"B\"\r\n"
      "\r\n"
      "--B\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n"
      "hi\r\n"
      "--B\r\n"
      "Content-Type: application/pdf; name=a.pdf\r\n"
      "Content-Disposition: attachment; filename=a.pdf\r\n"
      "\r\n"
      "PDF\r\n"
      "--B--\r\n";
  // The --B line in front of the pdf goes with the pdf; left behind, it would open an empty part
  // before the closing line.
  const std::string want =
      "From: a@example.org\r\n"
      "Content-Type: multipart/mixed; boundary=\"B\"\r\n"
      "\r\n"
      "--B\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n"
      "hi\r\n"
      "--B--\r\n";
  EXPECT_EQ(Save<TNoAttachSaver>(raw), want);
}

TEST(NoAttachSaver, NestedPartsAndEmbeddedPicturesStay) {
  // logo.png stays although it is marked as an attachment; it is the one named part with a
  // Content-ID. notes.txt goes although its type is text/plain.
  std::string out = Save<TNoAttachSaver>(kMixed);
  EXPECT_NE(out.find("<p>html</p>\r\n--IN--\r\n--OUT\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("logo.png"), std::string::npos);
  EXPECT_EQ(out.find("a.pdf"), std::string::npos);
  EXPECT_EQ(out.find("notes.txt"), std::string::npos);

  std::string gm = GMimeLeaves(out);
  if (!gm.empty()) {
    EXPECT_EQ(gm, "text/plain||" + Hex("plain text") + ";text/html||" + Hex("<p>html</p>") + ";image/png|logo.png|" +
                      Hex("PNG"));
  }

  REQUIRE_PYTHON();
  std::string view = PythonView(out);
  // The 3 skips the marker line, so leaves starts at the first part. Without a marker, npos + 3
  // wraps to 2 and the comparison fails, with view printed. A defect line would break the equality
  // too, since the script prints those last.
  std::string leaves = view.substr(view.find("--\n") + 3);
  EXPECT_EQ(leaves, "text/plain||plain text\ntext/html||<p>html</p>\nimage/png|logo.png|PNG\n") << view;
}

TEST(MessageAttachSaver, DropsAttachmentsButKeepsATextFirstPart) {
  // Stricter than TNoAttachSaver on the same message: logo.png goes too, in spite of its
  // Content-ID. The inner closing line is then followed directly by the outer one.
  std::string out = Save<TMessageAttachSaver>(kMixed);
  EXPECT_EQ(out.find("a.pdf"), std::string::npos);
  EXPECT_EQ(out.find("logo.png"), std::string::npos);
  EXPECT_EQ(out.find("notes.txt"), std::string::npos);
  EXPECT_NE(out.find("--IN--\r\n--OUT--\r\n"), std::string::npos) << out;

  // A message that is one named text part keeps it.
  const std::string one =
      "From: a@example.org\r\n"
      "Content-Type: text/plain; name=\"n.txt\"\r\n"
      "Content-Disposition: inline; filename=\"n.txt\"\r\n"
      "\r\n"
      "text\r\n";
  EXPECT_EQ(Save<TMessageAttachSaver>(one), one);
}

TEST(MessageAttachSaver, ASingleAttachmentBecomesAnEmptyTextMessage) {
  const std::string raw =
      "From: a@example.org\r\n"
      "Content-Type: application/pdf; name=a.pdf\r\n"
      "Content-Disposition: attachment;\r\n"
      "  filename=a.pdf\r\n"
      "Content-ID: <c@x>\r\n"
      "Content-MD5: abc\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n"
      "UERG\r\n";
  // Content-Disposition goes together with its continuation line, and Content-ID and Content-MD5
  // go with the content they described. Content-Transfer-Encoding stays as it was.
  EXPECT_EQ(Save<TMessageAttachSaver>(raw),
            "From: a@example.org\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n");
  // Only attachments: no body is left at all.
  const std::string only =
      "From: a@example.org\r\n"
      "Content-Type: multipart/mixed; boundary=B\r\n"
      "\r\n"
      "--B\r\n"
      "Content-Type: application/zip; name=z.zip\r\n"
      "\r\n"
      "ZIP\r\n"
      "--B--\r\n";
  // The zip has a name but no Content-Disposition and still counts as an attachment. The boundary
  // lines go as well, so not even --B-- is left.
  EXPECT_EQ(Body(Save<TMessageAttachSaver>(only)), "");
}

TEST(MessageAttachSaver, ADamagedMultipartStillEndsCleanly) {
  // The inner multipart has no closing line and the outer ends without one.
  const std::string raw =
      "Content-Type: multipart/mixed; boundary=OUT\r\n"
      "\r\n"
      "--OUT\r\n"
      "Content-Type: multipart/alternative; boundary=IN\r\n"
      "\r\n"
      "--IN\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n"
      "one\r\n"
      "--OUT\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n"
      "two";
  std::string out = Save<TNoAttachSaver>(raw);
  EXPECT_NE(out.find("one\r\n--IN--\r\n--OUT\r\n"), std::string::npos) << out;
  // The last body has no line end, so a CR LF must be added before the closing line; otherwise
  // --OUT-- would continue the line "two" and not count as a boundary.
  EXPECT_TRUE(EndsStrA(out, "two\r\n--OUT--\r\n")) << out;
  std::string gm = GMimeLeaves(out);
  if (!gm.empty()) { EXPECT_EQ(gm, "text/plain||" + Hex("one") + ";text/plain||" + Hex("two")); }

  REQUIRE_PYTHON();
  std::string view = PythonView(out);
  EXPECT_NE(view.find("text/plain||one\ntext/plain||two\n"), std::string::npos) << view;
}

TEST(MessageLinearSaver, WritesMatchingNamedAttachmentsAfterBoundaryLines) {
  // Letter case does not matter, and masks are separated by semicolons with the blanks around them
  // ignored. Names are in message order, not filter order: the fourth filter lists txt first, yet
  // logo.png comes out first. A filter without a match gives an empty text, with no boundary line
  // either.
  struct {
    std::u16string Filter;
    std::vector<std::string> Names;
  } cases[] = {
      {u"*", {"a.pdf", "logo.png", "notes.txt"}},
      {u"*.*", {"a.pdf", "logo.png", "notes.txt"}},
      {u"*.PDF", {"a.pdf"}},
      {u" *.txt ; *.png", {"logo.png", "notes.txt"}},
      {u"*.doc", {}},
  };
  for (const auto &c : cases) {
    std::string out = Save<TMessageLinearSaver>(kMixed, [&](TMessageLinearSaver &L) {
      L.SetFilter(c.Filter);
      L.SetBoundary("NEW");
    });
    std::string want;
    for (const auto &n : c.Names) {
      // The first name= of a part is in its Content-Type line, so rfind goes back to the --OUT
      // line that opens the part; 7 is the length of that line with its CR LF. The piece runs up
      // to the next boundary line and keeps the CR LF after the body. No closing --NEW-- line is
      // expected.
      std::size_t at = kMixed.rfind("--OUT\r\n", kMixed.find("name=\"" + n + "\"")) + 7;
      std::size_t end = kMixed.find("--OUT", at);
      want += "--NEW\r\n" + kMixed.substr(at, end - at);
    }
    EXPECT_EQ(out, want) << Utf16ToUtf8(c.Filter);
  }
}

TEST(MessageReadConfirmationSender, DispositionLine) {
  // Status 0 to 5 give Displayed, Dispatched, Processed, Deleted, Denied and Failed; 7 falls back
  // to Displayed. AutoCreation chooses the words before the first slash, AutoSend those after it.
  // Modifiers come out in a fixed order, however the row lists them, with the X text last; when
  // there are none, their slash is missing too.
  struct {
    std::uint32_t Status;
    bool AutoCreation, AutoSend;
    TMDNModifiers Mods;
    std::u16string X;
    const char *Want;
  } cases[] = {
      {2, true, false, {mdnError}, u"", "automatic-action/MDN-sent-manually;Processed/error"},
      {0, false, true, {}, u"", "manual-action/MDN-sent-automatically;Displayed"},
      {7, false, false, {}, u"", "manual-action/MDN-sent-manually;Displayed"},
      {1, false, false, {}, u"x-one", "manual-action/MDN-sent-manually;Dispatched/x-one"},
      {5, true, true, {mdnMboxTerminated, mdnWarning, mdnExpired, mdnSuperseded, mdnError}, u"x-a",
       "automatic-action/MDN-sent-automatically;Failed/error,warning,superseded,expired,mailbox-terminated,x-a"},
      {3, false, false, {}, u"", "manual-action/MDN-sent-manually;Deleted"},
      {4, false, false, {mdnWarning}, u"", "manual-action/MDN-sent-manually;Denied/warning"},
  };
  for (const auto &c : cases) {
    // The text comes from the properties alone, so no source message is needed.
    TMessageReadConfirmationSender r(nullptr);
    r.SetStatus(c.Status);
    r.SetAutoCreation(c.AutoCreation);
    r.SetAutoSend(c.AutoSend);
    r.SetModifiers(c.Mods);
    r.SetXModifiers(c.X);
    EXPECT_EQ(r.DispositionText(), c.Want);
  }
}

TEST(MessageReadConfirmationSender, WritesTheReportFields) {
  const std::string raw =
      "From: a@example.org\r\n"
      "Original-Recipient: rfc822;orig@example.org\r\n"
      "Message-ID: <id1@example.org>\r\n"
      "\r\n"
      "b\r\n";
  const std::string ua = Utf16ToUtf8(GetProgramNameVersionAscii());
  std::string out = Save<TMessageReadConfirmationSender>(raw, [](TMessageReadConfirmationSender &R) {
    R.SetSenderAddr(u"me@example.net");
    // The line break is taken out and the rest joined to the address, so the X-Bad text ends up
    // inside the Final-Recipient value and not in a field of its own.
    R.SetFinalRcpt(u"me@example.net\r\nX-Bad: 1");
    R.SetStatus(2);
  });
  EXPECT_EQ(out,
            "Reporting-UA: me@example.net; " + ua +
                "\r\n"
                "Original-Recipient: rfc822;orig@example.org\r\n"
                "Final-Recipient: rfc822;me@example.netX-Bad: 1\r\n"
                "Original-Message-ID: <id1@example.org>\r\n"
                "Disposition: manual-action/MDN-sent-manually;Processed\r\n");

  // Without an original or a final recipient only the first and last lines remain.
  out = Save<TMessageReadConfirmationSender>("", [](TMessageReadConfirmationSender &) {});
  EXPECT_EQ(out, "Reporting-UA: ; " + ua + "\r\nDisposition: manual-action/MDN-sent-manually;Displayed\r\n");
}

// The maker core adds the three original-message parts through the table
// this unit fills; the original-files part writes its parts between the
// maker's own boundary lines.
TEST(OriginalMessageParts, AMakerCarriesHeaderMessageAndFiles) {
  // Other tests of this binary may have emptied the table.
  RegisterOriginalPartMakers();
  TMessageMaker maker(nullptr, std::make_unique<TMemorySource>(kMixed));
  maker.AddPart(std::make_unique<TMsgMakerTextPart>(u"See below."));
  maker.SetIncludeOriginalHeader(true);
  maker.SetIncludeOriginal(true);
  // Drops the attachments from the embedded copy only. The filter set next still finds a.pdf in
  // the original, which then goes out as a part of its own.
  maker.SetSkipOriginalAttachments(true);
  maker.SetAttachOriginalFiles(u"*.pdf");
  TMemoryStream out;
  maker.SaveToStream(out);
  const std::string msg = out.DataString();
  const std::string b = maker.Boundary();
  EXPECT_NE(msg.find("--" + b + "\r\nContent-Type: text/rfc822-header\r\n\r\nFrom: a@example.org\r\n"),
            std::string::npos)
      << msg;
  EXPECT_NE(msg.find("--" + b + "\r\nContent-Type: application/pdf; name=\"a.pdf\""), std::string::npos) << msg;
  EXPECT_TRUE(EndsStrA(msg, "UERG\r\n--" + b + "--\r\n")) << msg;

  // Our parser, GMime and Python's email all see the four parts.
  std::unique_ptr<TRFCMessage> parsed = ParseRFCMessageFromStream(&out);
  // The four are the text, the header block, the embedded message and the pdf. The ASSERT stops
  // the test before Child(3), the fourth, is asked for when fewer were parsed.
  ASSERT_EQ(parsed->Structure()->ChildCount(), 4) << msg;
  EXPECT_EQ(parsed->Structure()->Child(3)->GetFileNameW(false, kNoCharsetIndex), u"a.pdf");
  std::string gm = GMimeLeaves(msg);
  if (!gm.empty()) {
    // The CR LF before a boundary line belongs to the boundary, so the header part's value ends
    // with just one. The embedded message is a single leaf without a body here, and the pdf is
    // compared after its base64 is decoded.
    EXPECT_EQ(gm, "text/plain||" + Hex("See below.") + ";text/rfc822-header||" +
                      Hex("From: a@example.org\r\nContent-Type: multipart/mixed; boundary=\"OUT\"\r\n") +
                      ";message/rfc822||;application/pdf|a.pdf|" + Hex("PDF"));
  }
  REQUIRE_PYTHON();
  std::string view = PythonView(msg);
  std::string leaves = view.substr(view.find("--\n") + 3);
  EXPECT_EQ(leaves,
            "text/plain||See below.\n"
            "text/rfc822-header||From: a@example.org\\nContent-Type: multipart/mixed; boundary=\"OUT\"\\n\n"
            "message/rfc822||\n"
            "application/pdf|a.pdf|PDF\n")
      << view;
}

TEST(OriginalMessageParts, TheEmbeddedOriginalLosesItsAttachmentsWhenAsked) {
  // With store true the part is the original byte for byte; with false a.pdf must be gone from it.
  // The MIME header, with its fixed name 1.eml, is the same both times.
  for (bool store : {false, true}) {
    TMemorySource src(kMixed);
    TMsgMakerOrigMessage part(&src, store);
    EXPECT_EQ(part.MIMEHeader(),
              "Content-type: message/rfc822; name=1.eml\r\nContent-Disposition: attachment; filename=1.eml\r\n");
    TMemoryStream out;
    part.SaveToStream(out);
    if (store) EXPECT_EQ(out.DataString(), kMixed);
    else EXPECT_EQ(out.DataString().find("a.pdf"), std::string::npos);
  }
  TMemorySource src(kMixed);
  TMsgMakerOrigFiles files(&src, u"*");
  // This part writes a run of parts that bring their own headers and boundary lines, so there is
  // no single MIME header to give and asking for one throws.
  EXPECT_TRUE(files.IsRawStream());
  EXPECT_THROW(files.MIMEHeader(), EMsgMakerRawStream);
}

}  // namespace
