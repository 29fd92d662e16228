/*
 * Runs ComposeMessage against a fake window and examines the message text that comes out.
 * TFakeWindow keeps fields, properties, parts and answers as plain data that a test sets
 * beforehand, and records the questions and warnings it receives. The Compose helper does one
 * whole composition and returns an empty string for a stopped one. MIME structure is mostly judged
 * by independent parsers, Python's email package and a GMime helper, and not by comparing whole
 * messages. The fixture fixes the message identifier and resets the service hooks after each test.
 */
#include "composer/msg_compose.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>
#include <set>

#include "composer/edit_content.h"
#include "composer/edit_ctl.h"
#include "composer/private_temp_stream.h"
#include "composer/security_backend.h"
#include "foundation/message_boxes.h"
#include "model/attachment_storage.h"
#include "msgformat/mail_services.h"
#include "msgformat/new_header_maker.h"
#include "platform/utf.h"
#include "platform/process.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

using namespace peer_tool;

namespace {

// The editor window as composition sees it, with recorded questions.
class TFakeWindow : public IComposeWindow {
public:
  // The defaults make a message that can be sent as it is, with one plain part, so a test sets
  // only what it is about.
  TFakeWindow() {
    Fields = {{u"From", u"Ann Sender <ann@example.test>"}, {u"To", u"bob@example.test"}, {u"Subject", u"Hello"}};
    AddText("text/plain", "Hello Bob,\r\nsee you.\r\n");
  }
  // Appends to the parts already there, the constructor's plain one included; tests that need
  // their own first part clear Parts before.
  void AddText(const std::string &Type, const std::string &Bytes, const std::string &Charset = "") {
    Parts.push_back({Type, Bytes, Charset});
  }
  std::u16string Field(std::u16string_view Name) override {
    auto it = Fields.find(std::u16string(Name));
    return it == Fields.end() ? std::u16string() : it->second;
  }
  std::vector<TFurtherField> FurtherFields() override { return Further; }
  // Builds new parts on each call and appends them, so composition can take the content again, as
  // it does after a charset failure.
  void GetContent(TEditContent &C) override {
    ++ContentCalls;
    // Fails before adding anything and resets the switch, so the first call raises and the second
    // one succeeds.
    if (FailEncodeOnce) {
      FailEncodeOnce = false;
      throw ECannotEncodeEx(u"cannot encode", "utf-8");
    }
    for (const auto &p : Parts) {
      TMemoryStream src(p.Bytes);
      auto part = TEditContentPart::CreateFromStream(&src, false);
      part->SetWStr(ecpContentType, Utf8ToUtf16(p.Type));
      if (!p.Charset.empty()) part->SetAStr(ecpCharset, p.Charset);
      C.Text.push_back(std::move(part));
    }
    for (const auto &pic : Pictures) {
      TMemoryStream src(pic);
      auto part = TEditContentPart::CreateFromStream(&src, false);
      part->SetWStr(ecpContentType, u"image/png");
      part->SetWStr(ecpFileName, u"dot.png");
      part->SetWStr(ecpContentID, u"<dot@example.test>");
      C.AddOns.push_back(std::move(part));
    }
  }
  // No charset is chosen in the window, so the header table follows the content's charset, or
  // index 0 where a part names none.
  TAbstractXLAT *Charset() override { return nullptr; }
  void SetCharsetByName(const std::string &Name) override { SwitchedTo = Name; }
  TUser *Account() override { return nullptr; }
  // A property is true when its name is in the set; inserting u"Sign" is all it takes to ask for
  // signing.
  bool BoolProperty(std::u16string_view Name) override { return Bools.count(std::u16string(Name)) != 0; }
  std::u16string TextProperty(std::u16string_view Name) override {
    auto it = Texts.find(std::u16string(Name));
    return it == Texts.end() ? std::u16string() : it->second;
  }
  std::vector<TAttach *> Attachments() override {
    std::vector<TAttach *> out;
    for (auto &a : Files) out.push_back(a.get());
    return out;
  }
  std::u16string RepliedMessageId() override { return Replied; }
  // Without an Outbox composition makes no delayed-send event, even for a real send with a delay.
  TMailFolder *Outbox() override { return nullptr; }
  void Warning(const std::u16string &Text) override { Warnings.push_back(Text); }
  int ConfirmEmptySubject() override {
    ++SubjectQuestions;
    return SubjectAnswer;
  }
  void FocusSubject() override { SubjectFocused = true; }
  TUnencryptedSendAnswer ConfirmUnencryptedSend(const std::vector<std::u16string> &R) override {
    UnencryptedAsked = R;
    return UnencryptedAnswer;
  }
  bool AntiVirusClean(TStream &) override { return !Infected; }

  struct TPart {
    std::string Type, Bytes, Charset;
  };
  std::map<std::u16string, std::u16string> Fields, Texts;
  std::set<std::u16string> Bools;
  std::vector<TPart> Parts;
  std::vector<std::string> Pictures;
  std::vector<TFurtherField> Further;
  std::vector<std::unique_ptr<TAttach>> Files;
  std::u16string Replied;
  std::vector<std::u16string> Warnings;
  std::vector<std::u16string> UnencryptedAsked;
  // The default lets composition go on and leaves the flags unchanged; usaConfirmed would add
  // kMsgFlagEncrypted and usaRefused would stop it.
  TUnencryptedSendAnswer UnencryptedAnswer = usaNotAsked;
  int SubjectAnswer = IDYES, SubjectQuestions = 0, ContentCalls = 0;
  bool SubjectFocused = false, Infected = false, FailEncodeOnce = false;
  std::string SwitchedTo;
};

// Rewinds first, so the whole text is returned wherever the position was, and leaves the stream
// read to its end.
std::string ReadAll(TStream &S) {
  S.SetPosition(0);
  return S.ReadString(S.GetSize());
}

// Composes and answers the message text; empty when nothing was made.
std::string Compose(TFakeWindow &W, bool Draft = false, bool Quiet = false, TComposedMessage *Keep = nullptr) {
  // The message and its temporary file go away on return, unless the caller passes Keep to take
  // them over.
  TComposedMessage m;
  if (!ComposeMessage(W, Draft, Quiet, m)) return std::string();
  const std::string text = ReadAll(*m.Message);
  if (Keep) *Keep = std::move(m);
  return text;
}

// The field names of the top header block in order, repeats included. Only the block before the
// first empty line counts, so headers of inner parts never appear.
std::vector<std::string> HeaderNames(const std::string &Msg) {
  std::vector<std::string> names;
  for (const std::string &line : SplitLines(Msg)) {
    // The lines may still carry their CR, so a line holding only "\r" also ends the headers.
    if (line == "\r" || line.empty()) break;
    // Folded lines, such as the one with a boundary, continue the field above and have no name of
    // their own.
    if (line[0] == ' ' || line[0] == '\t') continue;
    names.push_back(line.substr(0, line.find(':')));
  }
  return names;
}

// Python's email package: the tree of content types (indented by depth),
// then "preamble" when there is one, then "charset=<x>" of each text part.
std::string PythonStructure(const std::string &Msg) {
  std::vector<std::string> py;
  // This text equals none of the expected trees, so a machine without Python fails the comparison
  // instead of passing unnoticed.
  if (!FindPython("email", py)) return "no python";
  // The message arrives on standard input as bytes. Defects that the parser reports for the whole
  // message add a line which no expected text contains, so they fail the test too.
  const char *script =
      "import sys, email\n"
      "m = email.message_from_bytes(sys.stdin.buffer.read())\n"
      "def walk(p, d):\n"
      "  print('  ' * d + p.get_content_type())\n"
      "  if p.is_multipart():\n"
      "    for s in p.get_payload(): walk(s, d + 1)\n"
      "walk(m, 0)\n"
      "for p in m.walk():\n"
      "  if p.preamble and p.preamble.strip(): print('preamble')\n"
      "for p in m.walk():\n"
      "  if p.get_content_maintype() == 'text':\n"
      "    print('charset=' + (str(p.get_param('charset')) if 'charset' in p.get('Content-Type', '') else 'None'))\n"
      "if m.defects: print('defects', m.defects)\n";
  std::vector<std::string> args = py;
  args.insert(args.end(), {"-c", script});
  return RunTool(args, Msg);
}

class MsgComposeTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Fixes the identifier, so the header block has a Message-ID that does not vary between runs.
    HeaderMakerServices().MakeMessageID = [](TObject *) { return std::string("<id1@example.test>"); };
  }
  // Puts default tables back. A hook set by a test may capture its local variables by reference
  // and must not survive it.
  void TearDown() override { HeaderMakerServices() = THeaderMakerServices(); OrganizerServices() = TOrganizerServices(); }
};

}  // namespace

// Fills nearly all the header fields and compares the complete list of names, so a lost, repeated
// or moved header shows up.
TEST_F(MsgComposeTest, PlainTextHasNoMultipartAndTheHeaderOrder) {
  TFakeWindow w;
  w.Fields[u"Return-path"] = u"<bounce@example.test>";
  w.Fields[u"Reply-to"] = u"ann@example.test";
  w.Fields[u"CC"] = u"carl@example.test";
  w.Fields[u"BCC"] = u"dora@example.test";
  w.Fields[u"Comments"] = u"a comment";
  w.Fields[u"References"] = u"<old@example.test>";
  w.Texts[u"Organization"] = u"Example";
  w.Bools.insert(u"ReadConfirm");
  // Two of the four survive. "Subject:" loses its colon and matches a standard field, and "Bad
  // Name" contains a blank, which a field name may not have. "X-Also:" is kept without its own
  // colon and goes through the address-list path.
  w.Further = {{u"X-Custom", u"value", false},       {u"Subject:", u"again", false},
               {u"Bad Name", u"dropped", false},     {u"X-Also:", u"Eve <eve@example.test>", true}};
  const std::string msg = Compose(w);
  ASSERT_FALSE(msg.empty());
  // In-Reply-To is expected although the window sets only References, and ReadConfirm alone
  // accounts for the two confirmation headers.
  const std::vector<std::string> expected = {
      "Return-Path", "Date", "From", "Reply-To", "Organization", "X-Priority", "Message-ID", "X-Confirm-Reading-To",
      "Disposition-Notification-To", "To", "CC", "BCC", "Subject", "Comments", "In-Reply-To", "References",
      "X-Custom", "X-Also", "MIME-Version", "Content-Type", "Content-Transfer-Encoding"};
  EXPECT_EQ(HeaderNames(msg), expected);
  EXPECT_EQ(PythonStructure(msg), "text/plain\ncharset=us-ascii\n");
  EXPECT_NE(msg.find("X-Priority: 3 (Normal)\r\n"), std::string::npos);
  // The blank line in the search text also proves that the body directly follows the headers and
  // is not encoded.
  EXPECT_NE(msg.find("\r\n\r\nHello Bob,\r\nsee you.\r\n"), std::string::npos);
}

// The picture belongs to the HTML, the last alternative, so multipart/related must sit inside
// multipart/alternative around that part, with the plain text outside it.
TEST_F(MsgComposeTest, HtmlWithPicturesIsAlternativeEndingInRelated) {
  TFakeWindow w;
  w.AddText("text/html", "<p>Hello <img src=\"cid:dot@example.test\"></p>\r\n");
  w.Pictures = {std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x')};
  const std::string msg = Compose(w);
  EXPECT_EQ(PythonStructure(msg),
            "multipart/alternative\n  text/plain\n  multipart/related\n    text/html\n    image/png\n"
            "charset=us-ascii\ncharset=us-ascii\n");
  // Pictures without attachments also pass through WriteMixed, which must then add no outer level.
  EXPECT_EQ(msg.find("multipart/mixed"), std::string::npos);
}

// The same attachment is composed with and without signing. The explanatory line before the first
// boundary must be gone as soon as signing is asked for.
TEST_F(MsgComposeTest, AttachmentsMakeMixedWithPreambleUnlessSigned) {
  for (bool sign : {false, true}) {
    TFakeWindow w;
    // Sign without ApplyPGP or ApplySMIME selects no method, so no back end is needed and the
    // message is composed unsigned; the switch by itself removes the preamble.
    if (sign) w.Bools.insert(u"Sign");
    auto *data = new TMemoryStream(std::string("PDF bytes"));
    auto a = std::make_unique<TAttachRawStream>(data, true);
    a->SetBasicsW(u"report.pdf", u"application/pdf", dteBase64);
    w.Files.push_back(std::move(a));
    const std::string msg = Compose(w);
    SCOPED_TRACE(sign);
    EXPECT_EQ(PythonStructure(msg),
              std::string("multipart/mixed\n  text/plain\n  application/pdf\n") + (sign ? "" : "preamble\n") +
                  "charset=us-ascii\n");
    EXPECT_EQ(msg.find(" This is a multipart MIME-coded message") != std::string::npos, !sign);
  }
}

// The HTML part is the same in both rounds, yet its charset changes with the first part.
// Composition asks only the first part whether it is 8-bit and hands the answer to each text part.
TEST_F(MsgComposeTest, TabInTheFirstTextPartPutsTheCharsetOnEveryTextPart) {
  for (const char *first : {"a\tb\r\n", "a b\r\n"}) {
    TFakeWindow w;
    w.Parts.clear();
    w.AddText("text/plain", first, "iso-8859-1");
    w.AddText("text/html", "<p>a b</p>\r\n", "iso-8859-1");
    const std::string charset = std::string(first).find('\t') != std::string::npos ? "iso-8859-1" : "us-ascii";
    EXPECT_EQ(PythonStructure(Compose(w)), "multipart/alternative\n  text/plain\n  text/html\ncharset=" + charset +
                                               "\ncharset=" + charset + "\n");
  }
}

// Stops a composition at different points, each time expecting no message and only the warnings
// that belong to that point.
TEST_F(MsgComposeTest, ChecksStopBeforeAnythingIsMade) {
  struct TCase {
    const char *Name;
    std::function<void(TFakeWindow &)> Setup;
    const char16_t *Warning;
  };
  // The first four cases end in the opening checks; the other three get past them and stop while
  // the message is being built or examined. Replacing Bools in the last one asks for an OpenPGP
  // signature, and inline or PGP/MIME, both routes need a back end.
  const TCase cases[] = {
      {"empty From", [](TFakeWindow &w) { w.Fields[u"From"] = u"  "; }, u"You cannot leave FROM: field blank"},
      {"no recipient", [](TFakeWindow &w) { w.Fields[u"To"] = u" "; }, u"You cannot leave TO: field blank"},
      {"subject No", [](TFakeWindow &w) { w.Fields[u"Subject"] = u""; w.SubjectAnswer = IDNO; }, nullptr},
      {"subject Cancel", [](TFakeWindow &w) { w.Fields[u"Subject"] = u""; w.SubjectAnswer = IDCANCEL; }, nullptr},
      {"virus", [](TFakeWindow &w) { w.Infected = true; }, nullptr},
      {"unencrypted refused", [](TFakeWindow &w) { w.UnencryptedAnswer = usaRefused; }, nullptr},
      {"no security back end", [](TFakeWindow &w) { w.Bools = {u"Sign", u"ApplyPGP"}; }, nullptr},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeWindow w;
    c.Setup(w);
    EXPECT_EQ(Compose(w), "");
    if (c.Warning) {
      ASSERT_EQ(w.Warnings.size(), 1u);
      EXPECT_EQ(w.Warnings[0], c.Warning);
    } else {
      EXPECT_TRUE(w.Warnings.empty());
    }
    // Both No and Cancel stop the composition, but only No may send the user back to the subject
    // field.
    EXPECT_EQ(w.SubjectFocused, std::string(c.Name) == "subject No");
  }
  // A Yes to the empty subject goes on; drafts and quiet saves ask nothing.
  TFakeWindow yes;
  yes.Fields[u"Subject"] = u"";
  EXPECT_NE(Compose(yes), "");
  // The rounds are a draft that is not quiet and a quiet save that is not a draft, so each switch
  // has to suppress the questions by itself.
  for (bool draft : {true, false}) {
    TFakeWindow q;
    // Even From and To are missing here, which would stop a real send at the first check.
    q.Fields = {};
    // If the question were asked after all, this answer would stop the composition and the text
    // would be empty.
    q.UnencryptedAnswer = usaRefused;
    EXPECT_NE(Compose(q, draft, !draft), "");
    EXPECT_EQ(q.SubjectQuestions, 0);
    EXPECT_TRUE(q.UnencryptedAsked.empty());
  }
}

TEST_F(MsgComposeTest, UnencryptedConfirmationListsSortedRecipientsAndMarksTheMessage) {
  TFakeWindow w;
  w.Fields[u"To"] = u"Bob <Bob@Example.test>, carl@example.test";
  w.Fields[u"BCC"] = u"bob@example.test; al@example.test";
  w.UnencryptedAnswer = usaConfirmed;
  TComposedMessage m;
  ASSERT_NE(Compose(w, false, false, &m), "");
  EXPECT_EQ(w.UnencryptedAsked,
            (std::vector<std::u16string>{u"al@example.test", u"bob@example.test", u"carl@example.test"}));
  // Confirming leaves its mark in the flags, 0x2 | 0x2000 = 0x2002, although nothing was
  // encrypted.
  EXPECT_EQ(m.Flags, kMsgFlagRead | kMsgFlagEncrypted);
}

// The failing call and the retry make two content calls, with the switch to the charset named by
// the exception in between.
TEST_F(MsgComposeTest, CharsetFailureSwitchesOnceAndRetries) {
  TFakeWindow w;
  w.FailEncodeOnce = true;
  EXPECT_NE(Compose(w), "");
  EXPECT_EQ(w.SwitchedTo, "utf-8");
  EXPECT_EQ(w.ContentCalls, 2);
}

// The hook counts the events it is asked for. The delay text must be in the message in each case,
// the event header only where an event was made, and the referred-message line only in a draft.
TEST_F(MsgComposeTest, DelayAndReplyHeadersDependOnDraftAndQuiet) {
  int events = 0;
  OrganizerServices().AddDelayedSendEvent = [&](const std::u16string &, const std::u16string &,
                                                const std::u16string &) {
    ++events;
    auto e = std::make_shared<TTimeTemplateRef>();
    e->StoredID = 77;
    return e;
  };
  TFakeWindow w;
  w.Texts[u"Delay"] = u"+1:00";
  w.Replied = u"<orig@example.test>";
  TComposedMessage m;
  // Quiet and draft saves keep the delay text but make no event.
  const std::string quiet = Compose(w, true, true, &m);
  EXPECT_NE(quiet.find("X-Pellam-Delay: +1:00\r\n"), std::string::npos);
  EXPECT_EQ(quiet.find("X-Pellam-Delay-Event"), std::string::npos);
  EXPECT_NE(quiet.find("X-Pellam-Referred-Message: <orig@example.test>\r\n"), std::string::npos);
  // Both the draft and the delay ask for the parked flag, which still appears once: 0x2 | 0x8 |
  // 0x8000 = 0x800A.
  EXPECT_EQ(m.Flags, kMsgFlagRead | kMsgFlagParked | kMsgFlagDelayed);
  EXPECT_EQ(events, 0);
  // Sending has no referred-message line; without an Outbox it makes no event either.
  const std::string sent = Compose(w);
  EXPECT_EQ(sent.find("X-Pellam-Referred-Message"), std::string::npos);
  EXPECT_NE(sent.find("X-Pellam-Delay: +1:00\r\n"), std::string::npos);
}

// Points the temporary directory at an empty one and looks at the files on disk twice: while the
// message is held, and after it has been freed.
TEST_F(MsgComposeTest, NoTemporaryFileHoldsTheTextInClearNorStays) {
  TTempDir tmp("compose");
  const char *old = std::getenv("TMPDIR");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv.
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", tmp.Path().c_str(), 1);
  const std::string marker = "MARKER-7f3e-secret-text";
  std::vector<std::string> seen;
  {
    TFakeWindow w;
    w.Parts.clear();
    // The marker and the long run of one letter are easy to find in a file's bytes; eight z in a
    // row would mean that the text was stored in clear.
    w.AddText("text/plain", marker + "\r\n" + std::string(300000, 'z') + "\r\n");
    TComposedMessage m;
    // Calls ComposeMessage directly and not the helper, so the message and its file are still
    // there for the search below.
    ASSERT_TRUE(ComposeMessage(w, false, false, m));
    // Read through the stream the marker must be there, which shows that its absence from the file
    // is not due to lost text.
    EXPECT_NE(ReadAll(*m.Message).find(marker), std::string::npos);
    for (const auto &e : std::filesystem::recursive_directory_iterator(tmp.Path()))
      if (e.is_regular_file()) {
        std::ifstream f(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        seen.push_back(e.path().string());
        EXPECT_EQ(bytes.find(marker), std::string::npos) << e.path();
        EXPECT_EQ(bytes.find("zzzzzzzz"), std::string::npos) << e.path();
      }
  }
  EXPECT_EQ(seen.size(), 1u);  // the message file itself while it is held
  // The message went out of scope above, and with it the last file must have disappeared.
  for (const auto &e : std::filesystem::recursive_directory_iterator(tmp.Path()))
    EXPECT_FALSE(e.is_regular_file()) << e.path();
  // A variable that was not set before is removed again, since an empty TMPDIR is not the same as
  // none.
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

// GMime 3 reads the same structures, through the differential tests' helper
// beside this binary (tests/differential/gmime_structure).
TEST_F(MsgComposeTest, GMimeReadsTheStructures) {
  const std::string helper = GetProgramDir() + "tests/differential/gmime_structure";
  // Without the helper the test is skipped on a developer's machine but fails in CI, where a skip
  // could hide that the check no longer runs.
  if (::access(helper.c_str(), X_OK) != 0) {
    if (fixtures::InCI()) FAIL() << "the GMime structure helper is not built: " << helper;
    GTEST_SKIP() << "the GMime structure helper is not built";
  }
  TTempDir dir("compose-gmime");
  std::vector<std::string> files;
  auto add = [&](const std::string &Text) {
    files.push_back(dir.Path() + "/m" + std::to_string(files.size()) + ".eml");
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before the helper opens it.
    std::ofstream(files.back(), std::ios::binary) << Text;
  };
  TFakeWindow plain;
  add(Compose(plain));
  TFakeWindow html;
  html.AddText("text/html", "<p>Hello</p>\r\n");
  html.Pictures = {std::string(40, 'x')};
  add(Compose(html));
  TFakeWindow mixed;
  auto a = std::make_unique<TAttachRawStream>(new TMemoryStream(std::string("PDF bytes")), true);
  a->SetBasicsW(u"report.pdf", u"application/pdf", dteBase64);
  mixed.Files.push_back(std::move(a));
  add(Compose(mixed));
  std::string list;
  // The helper gets the paths on its standard input, one per line, and the expected text follows
  // the same order: plain, html, mixed.
  for (const auto &f : files) list += f + "\n";
  EXPECT_EQ(RunTool({helper}, list),
            "text/plain\n"
            "multipart/alternative(text/plain,multipart/related(text/html,image/png))\n"
            "multipart/mixed(text/plain,application/pdf)\n");
}
