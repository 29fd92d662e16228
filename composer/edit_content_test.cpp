/*
 * Checks how a content part is classified and written as a MIME part. Parts are built from raw
 * bytes, then either queried directly for 8-bit data, long lines, trailing blanks and From lines,
 * or written to a list or stream whose header lines are compared. The expected transfer encoding
 * and charset parameter follow from the content, the signing flag, the 8-bit mode and the charset
 * table passed in. The last test pipes written parts through Python's email package, so the output
 * is also judged by an independent parser.
 */
#include "composer/edit_content.h"

#include <gtest/gtest.h>

#include "model/account_settings.h"
#include "msgformat/charset_converters.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"

namespace {

// src is gone when this returns, so the tests depend on the part keeping its own bytes. Data with
// an embedded NUL needs a std::string built with an explicit length, since a plain literal would
// end at the NUL.
std::unique_ptr<TEditContentPart> TextPart(const std::string &Bytes, bool Translated = false) {
  TMemoryStream src(Bytes);
  return TEditContentPart::CreateFromStream(&src, Translated);
}

// A charset table that only names its charset.
class TNamedXlat : public TAbstractXLAT {
public:
  // The shared record carries only empty strings, so the name under test is put into Charset after
  // the base is constructed.
  explicit TNamedXlat(const char *Name) : TAbstractXLAT(Record()) { Charset = Name; }
  std::string ConvertString(std::string_view S) override { return std::string(S); }
  std::string RevertString(std::string_view S) override { return std::string(S); }
  std::u16string ToUnicodeEx(std::string_view S, bool &) override { return Utf8ToUtf16(S); }
  std::string FromUnicode(std::u16string_view S) override { return Utf16ToUtf8(S); }
  // Answering true for everything keeps encodability out of these tests: a charset is then chosen
  // by the flags and the content alone.
  bool CanEncode(std::u16string_view, int) override { return true; }
  bool CanDecode(std::string_view, int) override { return true; }

private:
  static const TCSetDBRecord &Record() {
    static const TCSetDBRecord rec = [] {
      // The text fields are pointed at empty strings because value-initialisation alone would
      // leave them without any text.
      TCSetDBRecord r{};
      r.ID = r.LngID = r.FAliases = r.WCharSet = "";
      return r;
    }();
    return rec;
  }
};

// Returns the written part line by line. The tests rely on this order: index 0 is Content-Type,
// index 1 is Content-Transfer-Encoding and index 2 is the blank line that ends the headers.
std::vector<std::string> Lines(TEditContentPart &P, bool ForceB8, bool Sign, int Eight, bool Always,
                               TAbstractXLAT *X = nullptr) {
  TAnsiStringList L;
  P.AddToStringsWith(L, ForceB8, Sign, Eight, Always, X);
  std::vector<std::string> r;
  for (int i = 0; i < L.GetCount(); ++i) r.push_back(L.Get(i));
  return r;
}

}  // namespace

// A tab makes Is8Bit answer true, while Analyse neither reports a problem nor sets ecpIs8Bit for
// the same bytes. Form feed and escape do not count in Is8Bit, and a part created as translated
// counts as 8-bit even when it holds plain "abc".
TEST(EditContentPart, EightBitTestAndAnalysisDisagreeOnTabs) {
  auto tab = TextPart("a\tb\r\n");
  EXPECT_TRUE(tab->Is8Bit());
  EXPECT_FALSE(tab->Analyse(false));
  EXPECT_FALSE(tab->GetBool(ecpIs8Bit));
  auto plain = TextPart("abc\r\n\x0c\x1b\r\n");
  EXPECT_FALSE(plain->Is8Bit());
  EXPECT_TRUE(TextPart("abc", true)->Is8Bit());
  EXPECT_TRUE(TextPart("caf\xc3\xa9")->Is8Bit());
  // A null source stream is accepted and gives an empty part.
  EXPECT_TRUE(TEditContentPart::CreateFromStream(nullptr, false)->fDataStream.GetSize() == 0);
}

TEST(EditContentPart, AnalyseStoresItsFlags) {
  // One text triggers three flags at once: a line starting with "From ", the same line ending in a
  // blank, and a line of 1001 characters. All of it is ASCII, so Analyse returns true while
  // ecpIs8Bit stays false.
  auto p = TextPart("From here \r\n" + std::string(1001, 'x') + "\r\n");
  EXPECT_TRUE(p->Analyse(false));
  EXPECT_FALSE(p->GetBool(ecpIs8Bit));
  EXPECT_TRUE(p->GetBool(ecpLongLine));
  EXPECT_TRUE(p->GetBool(ecpTrailingBlank));
  EXPECT_TRUE(p->GetBool(ecpFromLine));
}

TEST(EditContentPart, TransferEncodingFollowsContentAndSigning) {
  // Neighbouring rows differ in one input, so a failure points at the rule. The 77-character line
  // stays 7bit unsigned but becomes quoted-printable when signed; "café" goes from 8bit to
  // quoted-printable in the same way. A 1001-character line, a From line or a bell character
  // forces quoted-printable even without signing.
  struct Case {
    std::string Text;
    bool Sign;
    int Eight;
    const char *Encoding;
  } cases[] = {
      {"plain text\r\n", false, u8eNone, "7bit"},
      {"caf\xc3\xa9\r\n", false, u8eNone, "8bit"},
      {"caf\xc3\xa9\r\n", true, u8eNone, "quoted-printable"},
      {"caf\xc3\xa9\r\n", false, u8eQP, "quoted-printable"},
      {"caf\xc3\xa9\r\n", false, u8eBase64, "base64"},
      {std::string(77, 'a') + "\r\n", false, u8eNone, "7bit"},
      {std::string(77, 'a') + "\r\n", true, u8eNone, "quoted-printable"},
      {std::string(1001, 'a') + "\r\n", false, u8eNone, "quoted-printable"},
      {"From me\r\n", false, u8eNone, "quoted-printable"},
      {"trailing \r\n", true, u8eNone, "quoted-printable"},
      {"bell\x07\r\n", false, u8eNone, "quoted-printable"},
  };
  for (const Case &c : cases) {
    auto p = TextPart(c.Text);
    const auto l = Lines(*p, false, c.Sign, c.Eight, false);
    // An assertion rather than an expectation, because the next lines index l[1] and l[2] and
    // would read past the end of a shorter list.
    ASSERT_GE(l.size(), 3u);
    // The message shows the first 20 characters of the text, which keeps the 1001-character case
    // readable.
    EXPECT_EQ(l[1], std::string("Content-Transfer-Encoding: ") + c.Encoding) << c.Text.substr(0, 20);
    EXPECT_EQ(l[2], "");
  }
}

TEST(EditContentPart, CharsetParameterChoice) {
  TNamedXlat blank("x weird name"), latin("iso-8859-1");
  auto p = TextPart("abc\r\n");
  p->SetWStr(ecpContentType, u"text/html");
  // Pure ASCII content is labelled us-ascii although a latin table is supplied; with ForceB8 the
  // table's own name is used for the same bytes.
  EXPECT_EQ(Lines(*p, false, false, u8eNone, false, &latin)[0], "Content-Type: text/html; charset=us-ascii");
  EXPECT_EQ(Lines(*p, true, false, u8eNone, false, &latin)[0], "Content-Type: text/html; charset=iso-8859-1");
  // Always names the table's charset even for ASCII content, and a name containing spaces has to
  // be quoted to be a valid parameter value.
  EXPECT_EQ(Lines(*p, false, false, u8eNone, true, &blank)[0],
            "Content-Type: text/html; charset=\"x weird name\"");
  // Without a table there is no name to write, so the parameter is left out altogether.
  EXPECT_EQ(Lines(*p, true, false, u8eNone, false, nullptr)[0], "Content-Type: text/html");
  EXPECT_TRUE(TextPart("")->IsPlain());
  // IsPlain ignores case and surrounding blanks, and a part with no content type set also counts
  // as plain.
  p->SetWStr(ecpContentType, u" Text/Plain ");
  EXPECT_TRUE(p->IsPlain());
}

TEST(EditContentPart, PictureWithoutFileNameHasNoName) {
  // The bytes are a PNG signature, yet the expected type is application/octet-stream: without a
  // file name the content is not used to find a better one.
  auto p = TextPart(std::string("\x89PNG\r\n\x1a\n", 8));
  TMemoryStream out;
  p->SaveMimePart(out, true);
  const std::string s = out.DataString();
  // rfind with position 0 can match only at the start, so this is a prefix test on the headers.
  EXPECT_EQ(s.rfind("Content-Type: application/octet-stream\r\nContent-Disposition: inline\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\n",
                    0),
            0u);
  EXPECT_EQ(s.find("name="), std::string::npos);
}

TEST(EditContent, FindCharsetTakesTheFirstNamed) {
  TEditContent c;
  c.Text.push_back(TextPart("a"));
  c.Text.push_back(TextPart("b"));
  c.Text.push_back(TextPart("c"));
  EXPECT_EQ(c.FindCharset(), "");
  // The first part stays unnamed, so the search has to skip it and stop at the second part without
  // reaching koi8-r.
  c.Text[1]->SetAStr(ecpCharset, "utf-8");
  c.Text[2]->SetAStr(ecpCharset, "koi8-r");
  EXPECT_EQ(c.FindCharset(), "utf-8");
}

// Every written part parses with Python's email package and decodes to the part's bytes.
TEST(EditContentPart, PythonEmailDecodesEveryWrittenPart) {
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  // The input is a series of records: the written message, a "-----" line, the expected bytes in
  // hex, and a "=====" line. Line ends are normalised on both sides before comparing. A mismatch
  // prints an extra line, so the output equals "ok" alone only when every record decodes
  // correctly.
  const std::string script = R"PY(
import email, email.policy, sys
data = sys.stdin.buffer.read().split(b'\n=====\n')
for chunk in data:
    if not chunk.strip():
        continue
    head, _, want = chunk.partition(b'\n-----\n')
    msg = email.message_from_bytes(head, policy=email.policy.compat32)
    got = msg.get_payload(decode=True)
    if got.replace(b'\r\n', b'\n') != bytes.fromhex(want.decode()).replace(b'\r\n', b'\n'):
        print('mismatch', msg['Content-Transfer-Encoding'], got[:40])
print('ok')
)PY";
  // Hex keeps binary data and the separator lines apart; byte 0xC3 becomes "c3". Reading through
  // unsigned char keeps the shifted index between 0 and 15.
  auto hex = [](const std::string &s) {
    static const char *d = "0123456789abcdef";
    std::string r;
    for (unsigned char c : s) { r += d[c >> 4]; r += d[c & 15]; }
    return r;
  };
  std::string input;
  const std::string texts[] = {"plain\r\n", "caf\xc3\xa9 cr\xc3\xa8me\r\n", std::string(1001, 'z') + "\r\n",
                               "From the top\r\nline \r\n"};
  // Four texts, three 8-bit modes and two signing states give 24 messages.
  for (const std::string &t : texts)
    for (int eight : {u8eNone, u8eQP, u8eBase64})
      for (bool sign : {false, true}) {
        auto p = TextPart(t);
        TAnsiStringList l;
        p->AddToStringsWith(l, false, sign, eight, false, nullptr);
        input += l.Text() + "\n-----\n" + hex(t) + "\n=====\n";
      }
  // 202 bytes in total. The last two are given with an explicit length because the first of them
  // is NUL.
  auto pic = TextPart(std::string(200, '\xff') + std::string("\x00\x01", 2));
  pic->SetWStr(ecpFileName, u"pic.png");
  pic->SetWStr(ecpContentID, u"<a@b>");
  TMemoryStream out;
  pic->SaveMimePart(out, false);
  input += out.DataString() + "\n-----\n" + hex(pic->fDataStream.DataString()) + "\n=====\n";
  // Starting at -1 means that a run which never reports an exit code fails the check for 0.
  int code = -1;
  EXPECT_EQ(peer_tool::RunTool({"python3", "-c", script}, input, &code), "ok\n");
  EXPECT_EQ(code, 0);
  // Here the .png file name does decide the type, and the name parameter is written on a folded
  // continuation line.
  EXPECT_NE(out.DataString().find("Content-Type: image/png;\r\n name=pic.png\r\n"), std::string::npos);
  EXPECT_NE(out.DataString().find("Content-ID: <a@b>\r\n"), std::string::npos);
}
