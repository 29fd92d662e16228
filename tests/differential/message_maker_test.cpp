// Messages written by the message maker, read back by our parser, by GMime 3
// (gmime_parts, gmime_headers) and by Python's email package (python_parts.py,
// python_maker_view.py). All must see the same leaf parts with the same
// file names and decoded bytes; Python must also read the texts in their
// declared charsets, the Subject and the To addresses as they were given.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/attachment_storage.h"
#include "model/message_maker.h"
#include "msgformat/charset_registry.h"
#include "msgformat/mail_services.h"
#include "msgformat/message_parser.h"
#include "msgformat/new_header_maker.h"
#include "platform/utf.h"
#include "tests/support/message_views.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using message_views::Hex;
using message_views::OurLeaves;

// The unfolded value of the first header Name of a message.
std::string RawHeader(const std::string &Msg, const std::string &Name) {
  // The + 2 keeps the CRLF of the last header line, so the value of that line also ends at a CRLF
  // the inner loop can find.
  const std::string head = Msg.substr(0, Msg.find("\r\n\r\n") + 2);
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    // Stepping over the CRLF puts at on the first character of the next line and lets the next
    // search move on. Behind the last CRLF, at equals head.size(); substr gives an empty string
    // there, nothing matches, and the next find ends the loop.
    at += 2;
    // The colon is part of the comparison, so a search for "To" does not stop at a field whose
    // name only begins with it.
    if (CompareTextA(head.substr(at, Name.size() + 1), Name + ":") != 0) continue;
    std::size_t end = at;
    // A CRLF followed by a blank or a tab is a fold, so the value goes on. The size check stops at
    // the CRLF that ends the head, which has no character behind it.
    while ((end = head.find("\r\n", end)) != std::string::npos && end + 2 < head.size() &&
           (head[end + 2] == ' ' || head[end + 2] == '\t'))
      end += 2;
    std::string v = head.substr(at + Name.size() + 1, end - at - Name.size() - 1);
    // Only the CRLFs go; the blank that began the continuation line stays, so "a,\r\n b" becomes
    // "a, b".
    ReplaceAllA("\r\n", "", v);
    return TrimA(v);
  }
  // The loop looks only behind a CRLF and so misses a field on the very first line. With a CRLF
  // put in front, the second call finds it, and the recursion goes no deeper.
  if (StartsTextA(head, Name + ":")) return RawHeader("\r\n" + Msg, Name);
  return std::string();
}

// One message to build and what the readers must find in it. Build gets a maker whose charset, To
// and Subject are already set. An empty Charset makes no SetCharset call, and empty Leaves skip
// the fixed comparison, though the peers are still compared with our own reading.
struct TMakerCase {
  const char *Name;
  std::function<void(TMessageMaker &)> Build;
  int EightBitOption;
  std::string Charset;
  std::vector<std::string> Leaves;  // type|file name|hex of the decoded bytes
  std::vector<std::u16string> Texts;  // the text parts as the reader decodes them
};

// The sender address and the Message-ID come from process-wide service hooks. They are replaced
// with fixed answers for each test and must be reset afterwards, or later tests in the same
// program would get them too.
class MakerDifferential : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path();
    User = std::make_unique<TUser>();
    User->AfterConstruction();
    User->SetName(u"Work");
    // No case sets a From header. The address that the GMime address check expects there is this
    // one, and its name is not ASCII, so it has to survive encoding.
    TemplateServices().GetUserFromAddress = [](TObject *) {
      return TNameAddress{u"Ann \u00d6stberg", u"ann@example.com"};
    };
    HeaderMakerServices().MakeMessageID = [](TObject *) { return std::string("<m1@example.com>"); };
  }
  void TearDown() override {
    TemplateServices() = TTemplateServices();
    HeaderMakerServices() = THeaderMakerServices();
  }
  TTempDir fTemp{"maker-diff"};
  std::string fDir;
  std::unique_ptr<TUser> User;
};

// Each message is built, read by our parser and saved to a file; then each peer runs once over the
// list of all files. The answers carry no case name and are matched to the cases by position.
TEST_F(MakerDifferential, GMimeAndPythonReadWhatTheMakerWrites) {
  const std::string helper = PELLAM_GMIME_PARTS_HELPER;
  const std::string addrHelper = PELLAM_GMIME_HELPER;
  if (helper.empty() || access(helper.c_str(), X_OK) != 0) GTEST_SKIP() << "GMime 3 parts helper not built";
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 missing";

  // Bare LF line ends, which must come back unchanged: the expected leaf is the hex of exactly
  // these bytes.
  const std::string fileBytes = "line one\nline two\n";
  const std::string filePath = fDir + "/my notes.txt";
  std::ofstream(filePath, std::ios::binary) << fileBytes;
  // The umlaut, the semicolon and the blank all need care in a file name parameter; an unquoted
  // semicolon would end the value.
  const std::string umlautPath = fDir + "/\xc3\x84rger; list.csv";
  std::ofstream(umlautPath, std::ios::binary) << "a;b\n";
  // The length is given because the first byte is NUL, where a plain C string would end: 4 bytes,
  // 8 for " binary " and 2 for the CRLF make 14.
  const std::string binary("\x00\x01\xff\xfe binary \r\n", 14);
  const std::u16string cyrillic = u"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440";
  const std::u16string chinese = u"\u4e2d\u6587 and caf\u00e9";

  const std::vector<TMakerCase> cases = {
      {"text-and-files",
       [&](TMessageMaker &M) {
         M.AddPart(std::make_unique<TMsgMakerTextPart>(u"Gr\u00fc\u00dfe,\r\nsee the files."));
         auto *A = new TAttachRawStream(new TMemoryStream(binary), true);
         A->SetFileNameW(u"R\u00e9sum\u00e9 2024.bin");
         A->SetWStr(attach_id::ContentType, u"application/octet-stream");
         A->SetEncoding(dteBase64);
         M.AddAttachment(std::make_unique<TMsgMakerSinglePart>(A, true));
         M.AddAttachment(std::make_unique<TMsgMakerURLPart>(Utf8ToUtf16(filePath)));
         M.AddAttachment(std::make_unique<TMsgMakerURLPart>(u"file://" + Utf8ToUtf16(umlautPath)));
       },
       0,
       "iso-8859-1",
       // The line end before a boundary line belongs to the boundary.
       {"text/plain||" + Hex("Gr\xfc\xdf" "e,\r\nsee the files."),
        "application/octet-stream|R\xc3\xa9sum\xc3\xa9 2024.bin|" + Hex(binary),
        "text/plain|my notes.txt|" + Hex(fileBytes), "text/csv|\xc3\x84rger; list.csv|" + Hex("a;b\n")},
       {u"Gr\u00fc\u00dfe,\nsee the files."}},
      {"seven-bit",
       [](TMessageMaker &M) { M.AddPart(std::make_unique<TMsgMakerTextPart>(u"Only ASCII here.")); },
       0,
       "",
       {"text/plain||" + Hex("Only ASCII here.\r\n")},
       {u"Only ASCII here."}},
      {"fallback-quoted-printable",
       [&](TMessageMaker &M) { M.AddPart(std::make_unique<TMsgMakerTextPart>(cyrillic)); },
       1,
       "iso-8859-1",
       {},  // bytes in the charset the maker chose: checked through the texts
       {cyrillic}},
      {"utf8-base64-alternative",
       [&](TMessageMaker &M) {
         // The nested multipart does not show in the expected leaves: they are listed flat, in
         // document order, the two alternatives before the second part.
         auto Alt = std::make_unique<TMsgMakerMultiPart>();
         Alt->SetSubType("alternative");
         Alt->AddPart(std::make_unique<TMsgMakerTextPart>(chinese));
         auto Html = std::make_unique<TMsgMakerTextPart>(u"<p>" + chinese + u"</p>");
         Html->SetContentType("text/html");
         Alt->AddPart(std::move(Html));
         M.AddPart(std::move(Alt));
         M.AddPart(std::make_unique<TMsgMakerTextPart>(u"From the second part, with a trailing blank \r\nend"));
       },
       2,
       "utf-8",
       {"text/plain||" + Hex(Utf16ToUtf8(chinese)), "text/html||" + Hex("<p>" + Utf16ToUtf8(chinese) + "</p>"),
        "text/plain||" + Hex("From the second part, with a trailing blank \r\nend")},
       {chinese, u"<p>" + chinese + u"</p>", u"From the second part, with a trailing blank \nend"}},
  };

  // The first name holds a full stop, which calls for quoting, and the second holds umlauts, which
  // call for encoded words.
  const std::u16string to = u"John Q. Public <john@example.org>, J\u00f6rg M\u00fcller <joerg@example.de>";
  // The en dash does not exist in iso-8859-1, the charset two of the cases set, yet the same
  // subject must be read back from every case.
  const std::u16string subject = u"Gr\u00fc\u00dfe aus K\u00f6ln \u2013 a long subject line that needs folding "
                                 u"when it is encoded as words";
  std::string list;
  std::vector<std::string> outputs, ours;
  for (const TMakerCase &c : cases) {
    // User is shared by the cases, so the option is set anew for each one and not carried over
    // from the case before.
    User->SetInt(accv::EightBitEncode, c.EightBitOption);
    TMessageMaker M(User.get());
    if (!c.Charset.empty()) M.SetCharset(c.Charset);
    M.SetHeader("To", to);
    M.SetHeader("Subject", subject);
    c.Build(M);
    TMemoryStream S;
    M.SaveToStream(S);
    const std::string text = S.DataString();
    outputs.push_back(text);
    const fs::path o = fs::path(fDir) / (std::string(c.Name) + ".eml");
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when the peers open it by its path.
    std::ofstream(o, std::ios::binary) << text;
    list += o.string() + "\n";
    ours.push_back(OurLeaves(text));
    if (!c.Leaves.empty()) {
      std::string expected;
      for (const std::string &l : c.Leaves) expected += (expected.empty() ? "" : ";") + l;
      EXPECT_EQ(ours.back(), expected) << c.Name << "\n" << text;
    }
    // Every line of the header is 7-bit and no line is longer than 998 bytes.
    const std::string head = text.substr(0, text.find("\r\n\r\n"));
    // The unsigned type matters: as a signed char, a byte above 127 would be negative and pass the
    // check.
    for (unsigned char ch : head) EXPECT_LT(ch, 128) << c.Name;
    for (const std::string &line : peer_tool::SplitLines(head)) EXPECT_LE(line.size(), 998u) << c.Name;
  }

  int rc = 0;
  const std::vector<std::string> gm = peer_tool::SplitLines(peer_tool::RunTool({helper}, list, &rc));
  ASSERT_EQ(rc, 0);
  const std::vector<std::string> py = peer_tool::SplitLines(
      peer_tool::RunTool({"python3", std::string(PELLAM_DIFFERENTIAL_DIR) + "/python_parts.py"}, list, &rc));
  ASSERT_EQ(rc, 0);
  const std::vector<std::string> view = peer_tool::SplitLines(peer_tool::RunTool(
      {"python3", std::string(PELLAM_DIFFERENTIAL_DIR) + "/python_maker_view.py"}, list, &rc));
  ASSERT_EQ(rc, 0);
  // These sizes must stop the test when they differ, since the loop below indexes all three
  // answers by case number.
  ASSERT_EQ(gm.size(), cases.size());
  ASSERT_EQ(py.size(), cases.size());
  ASSERT_EQ(view.size(), cases.size());
  // The form the address helper and the Python view share: hex name, comma, hex address, with a
  // blank between entries.
  const std::string expectedTo = Hex("John Q. Public") + "," + Hex("john@example.org") + " " +
                                 Hex("J\xc3\xb6rg M\xc3\xbcller") + "," + Hex("joerg@example.de");
  std::string addrInput;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(gm[i], ours[i]) << "GMime, " << cases[i].Name << "\n" << outputs[i];
    EXPECT_EQ(py[i], ours[i]) << "Python, " << cases[i].Name << "\n" << outputs[i];
    std::string texts;
    for (const std::u16string &t : cases[i].Texts) texts += (texts.empty() ? "" : ",") + Hex(Utf16ToUtf8(t));
    EXPECT_EQ(view[i], Hex(Utf16ToUtf8(subject)) + "|" + expectedTo + "|" + texts)
        << "Python view, " << cases[i].Name << "\n" << outputs[i];
    // Two lines for each case, To before From, so the answers for case i stand at 2 * i and 2 * i
    // + 1.
    addrInput += "addr " + Hex(RawHeader(outputs[i], "To")) + "\n";
    addrInput += "addr " + Hex(RawHeader(outputs[i], "From")) + "\n";
  }
  // Without this helper only the address check is left out; without the parts helper the whole
  // test is skipped.
  if (!addrHelper.empty() && access(addrHelper.c_str(), X_OK) == 0) {
    const std::vector<std::string> addrs = peer_tool::SplitLines(peer_tool::RunTool({addrHelper}, addrInput, &rc));
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(addrs.size(), 2 * cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(addrs[2 * i], expectedTo) << cases[i].Name;
      EXPECT_EQ(addrs[2 * i + 1], Hex("Ann \xc3\x96stberg") + "," + Hex("ann@example.com")) << cases[i].Name;
    }
  }
}

}  // namespace
