/*
 * Runs small mail messages through the three search loaders and compares what they write, turned
 * back into UTF-8, with the exact text expected. Messages are written with LF line ends and pass
 * through Crlf before parsing. Most cases go through SearchText, which creates a loader, saves
 * once and answers the text; tests that look at the loader itself or save twice create it
 * directly. The last two tests work on real files in a temporary folder, and the final one also
 * swaps a process-wide service hook and puts it back.
 */
#include "msgformat/search_loaders.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "foundation/streams.h"
#include "msgformat/header_names.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "msgformat/msgformat_test_support.h"

namespace {

namespace fs = std::filesystem;

using msgformat_test::Crlf;

// Joins byte pairs with the low byte first, so AC 20 becomes U+20AC. The casts to unsigned char
// keep bytes from 0x80 up from being sign-extended into the other half. A single byte left over at
// the end is dropped.
std::u16string FromUtf16Le(const std::string &B) {
  std::u16string r;
  for (std::size_t i = 0; i + 1 < B.size(); i += 2)
    r += static_cast<char16_t>(static_cast<unsigned char>(B[i]) | (static_cast<unsigned char>(B[i + 1]) << 8));
  return r;
}

template <class T>
std::string SearchText(const std::string &Message, TXRFCSearchSaveOptions Options, std::u16string AttachDir = {}) {
  // Declared before the loader so that it is destroyed after it: the loader is given only a
  // pointer to this stream.
  TMemoryStream in(Message);
  auto loader = TXRFCParser::CreateFromStream<T>(&in, std::move(AttachDir));
  TMemoryStream out;
  loader->SaveSearchTextW(out, Options);
  return Utf16ToUtf8(FromUtf16Le(out.DataString()));
}

// Gives its bytes in one read; any later read fails.
class TOneReadStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  // The counter is tested before it is raised, so the first call sees 0 and passes; a second call
  // throws, even if it would only have found the end of the data.
  std::int64_t Read(void *Buffer, std::int64_t Count) override {
    if (fReads++ > 0) throw std::runtime_error("read after the header");
    // Only the bytes held: the size claimed below is larger.
    const std::int64_t held = TMemoryStream::GetSize() - GetPosition();
    return TMemoryStream::Read(Buffer, std::min(Count, std::max<std::int64_t>(held, 0)));
  }
  // Claims a million bytes more than are held, so a parser that goes by the size believes there is
  // more to fetch and runs into the throwing second read unless it stops by itself.
  std::int64_t GetSize() override { return TMemoryStream::GetSize() + 1000000; }

private:
  int fReads = 0;
};

TEST(SearchLoaders, HeaderLoaderStopsAtTheFirstEmptyLine) {
  TOneReadStream in(Crlf("Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\nFrom: =?utf-8?q?Jos=C3=A9_Ko=2C_Jr=2E?= <j@x>\n"
                         "X-Raw: caf\xc3\xa9\n\nBody: not a header\n"));
  std::unique_ptr<TXRFCSearchHeaderLoader> loader;
  // The parse runs inside CreateFromStream, so a read too many would throw here and not in the
  // later calls.
  ASSERT_NO_THROW(loader = TXRFCParser::CreateFromStream<TXRFCSearchHeaderLoader>(&in));
  // The line after the empty one looks like a header on purpose: had the parse gone on, the count
  // would be 4.
  ASSERT_EQ(loader->Headers()->Count(), 3);
  // Address headers keep decoded words with specials quoted.
  EXPECT_EQ(loader->Headers()->Text(),
            "Subject: Gr\xc3\xbc\xc3\x9f" "e\r\nFrom: \"Jos\xc3\xa9 Ko, Jr.\" <j@x>\r\nX-Raw: caf\xc3\xa9\r\n");
  TMemoryStream out;
  loader->SaveSearchTextW(out, {ssoHeaders});
  // The saved form has one CR LF more than Text(): an empty line closes the header block.
  EXPECT_EQ(Utf16ToUtf8(FromUtf16Le(out.DataString())), loader->Headers()->Text() + "\r\n");
  // Nothing for the other options.
  TMemoryStream none;
  // Unrelated options must write no bytes at all, not even that closing empty line.
  loader->SaveSearchTextW(none, {ssoText, ssoAttachmentNames});
  EXPECT_EQ(none.GetSize(), 0);
  // Has to come last, since taking the headers moves them out and leaves the loader with a null
  // pointer.
  auto taken = loader->TakeHeaders();
  EXPECT_NE(taken, nullptr);
  EXPECT_EQ(loader->Headers(), nullptr);
}

TEST(SearchLoaders, AddressHeadersIncludeReturnPath) {
  EXPECT_TRUE(IsXRFCAddressHeader(HeaderNameHash("Return-Path")));
  EXPECT_TRUE(IsXRFCAddressHeader(HeaderNameHash("apparently-to")));
  EXPECT_FALSE(IsXRFCAddressHeader(HeaderNameHash("Subject")));
  // Added after compiling: decoded at once.
  TXRFCHeaders h;
  h.Add(HeaderNameHash("To"), "To: a@b");
  // This first call to Text() compiles the list, which puts the next Add on the path that decodes
  // at once.
  EXPECT_EQ(h.Text(), "To: a@b\r\n");
  h.Add(HeaderNameHash("Subject"), "Subject: =?iso-8859-1?q?=E9t=E9?=");
  EXPECT_EQ(h.Text(), "To: a@b\r\nSubject: \xc3\xa9t\xc3\xa9\r\n");
  // Pos and Len count UTF-8 bytes and Len leaves out the CR LF. "To: a@b" and its line end take 9
  // bytes, so the second line starts at 9; "Subject: " is 9 more, and the decoded word is 2 + 1 +
  // 2, giving 14.
  EXPECT_EQ(h.Item(1).Pos, 9);
  EXPECT_EQ(h.Item(1).Len, 14);
}

// One message covers both transfer encodings, and its third part has a body that must not show up
// in the text. The "=" ending a line in the HTML part is a soft break, so "zwei" and "te" have to
// come out as one word.
const char *kTextMessage =
    "Subject: texts\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\n"
    "\n"
    "--b\n"
    "Content-Type: text/plain; charset=UTF-8\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "R3LDvMOfZSBhdXMgS8O2bG4K\n"
    "--b\n"
    "Content-Type: text/html; charset=iso-8859-1\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "<html><body><p>Caf=E9 <b>au</b> lait</p><p>zwei=\n"
    "te</p></body></html>\n"
    "--b\n"
    "Content-Type: application/octet-stream; name=\"data.bin\"\n"
    "\n"
    "not text\n"
    "--b--\n";

TEST(SearchLoaders, TextLoaderDecodesTextPartsAndHtml) {
  std::string all = SearchText<TXRFCSearchTextLoader>(Crlf(kTextMessage), {ssoALL});
  // Headers of the message and of all parts come first, in message order, before any body text.
  std::string headers = "Subject: texts\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n"
                        "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n"
                        "Content-Type: text/html; charset=iso-8859-1\r\n"
                        "Content-Transfer-Encoding: quoted-printable\r\n"
                        "Content-Type: application/octet-stream; name=\"data.bin\"\r\n\r\n";
  std::string plain = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln\n\r\n";
  std::string html = "<html><body><p>Caf\xc3\xa9 <b>au</b> lait</p><p>zweite</p></body></html>\r\n\r\n";
  // An assertion that ends the test, because substr below would throw if the text were shorter
  // than the expected headers.
  ASSERT_EQ(all.substr(0, headers.size()), headers);
  std::string rest = all.substr(headers.size());
  ASSERT_EQ(rest.substr(0, plain.size()), plain);
  rest = rest.substr(plain.size());
  ASSERT_EQ(rest.substr(0, html.size()), html);
  // Then the plain text of the HTML, its paragraphs on lines of their own.
  std::string text = rest.substr(html.size());
  // Only fragments and their order are checked, which leaves the exact line layout of the
  // converted HTML open.
  EXPECT_NE(text.find("Caf\xc3\xa9 au lait"), std::string::npos) << text;
  EXPECT_NE(text.find("zweite"), std::string::npos) << text;
  EXPECT_LT(text.find("lait"), text.find("zweite"));
  EXPECT_EQ(text.find("<"), std::string::npos);
  EXPECT_EQ(text.find("not text"), std::string::npos);
  // The text alone leaves the headers out.
  EXPECT_EQ(SearchText<TXRFCSearchTextLoader>(Crlf(kTextMessage), {ssoText}), all.substr(headers.size()));
}

TEST(SearchLoaders, DefaultCharsetOverridesTheDeclaredOne) {
  std::string msg = Crlf("Content-Type: text/plain; charset=utf-8\n\n\xe9t\xe9\n");
  TMemoryStream in(msg);
  auto loader = TXRFCParser::CreateFromStream<TXRFCSearchTextLoader>(&in);
  TMemoryStream out;
  loader->SaveSearchTextW(out, {ssoText});
  // Not UTF-8: the converter answers replacement characters.
  EXPECT_NE(Utf16ToUtf8(FromUtf16Le(out.DataString())), "\xc3\xa9t\xc3\xa9\r\n\r\n");
  // Set after the parse and after a first save, yet it must take effect: the charset is applied on
  // each save, not while parsing.
  loader->DefaultCharset = HeaderNameHash("ISO-8859-1");
  TMemoryStream forced;
  loader->SaveSearchTextW(forced, {ssoText});
  EXPECT_EQ(Utf16ToUtf8(FromUtf16Le(forced.DataString())), "\xc3\xa9t\xc3\xa9\r\n\r\n");
}

// A text part without a charset is read as UTF-8 when its bytes are valid
// UTF-8 with 8-bit ones, else with the default table; a declared charset is
// kept whatever the bytes look like.
TEST(SearchLoaders, UndeclaredTextIsReadAsUtf8OnlyWhenItIsValidUtf8) {
  // In the fourth case C3 A7 alone would be valid UTF-8, but the lone E7 at the end spoils the
  // whole body, so each byte goes through the default table and C3 A7 becomes two characters. Byte
  // 80 turning into the euro sign shows that this table is not plain ISO-8859-1. The literals are
  // split before "ade" because a hex escape would swallow the letters a, d and e as further
  // digits.
  struct TCase {
    const char *Type, *Body, *Text;
  } cases[] = {
      {"text/plain", "fa\xc3\xa7" "ade \xe2\x82\xac", "fa\xc3\xa7" "ade \xe2\x82\xac"},
      {"text/plain; format=flowed", "Stra\xc3\x9f" "e", "Stra\xc3\x9f" "e"},
      {"text/plain", "fa\xe7" "ade \x80", "fa\xc3\xa7" "ade \xe2\x82\xac"},      // Latin-1 bytes: the default table
      {"text/plain", "fa\xc3\xa7" "ade \xe7", "fa\xc3\x83\xc2\xa7" "ade \xc3\xa7"},  // not valid UTF-8 as a whole
      {"text/plain", "plain ascii", "plain ascii"},
      {"text/plain; charset=iso-8859-1", "fa\xc3\xa7" "ade", "fa\xc3\x83\xc2\xa7" "ade"},
      {"text/plain; charset=utf-8", "fa\xc3\xa7" "ade", "fa\xc3\xa7" "ade"},
  };
  for (const TCase &c : cases) {
    const std::string msg = Crlf(std::string("Content-Type: ") + c.Type + "\n\n" + c.Body + "\n");
    EXPECT_EQ(SearchText<TXRFCSearchTextLoader>(msg, {ssoText}), std::string(c.Text) + "\r\n\r\n")
        << c.Type << " " << c.Body;
  }
}

TEST(SearchLoaders, AttachmentNamesWithoutPaths) {
  std::string msg = Crlf(
      "Content-Type: multipart/mixed; boundary=x\n\n--x\nContent-Type: text/plain\n\nhi\n"
      "--x\nContent-Type: application/pdf; name=\"C:\\\\docs\\\\report.pdf\"\n\n%PDF\n"
      "--x\nContent-Type: image/png; name*=utf-8''%C3%A9t%C3%A9.png\n\n.\n"
      "--x\nContent-Type: image/gif; name=\"../../up/pic.gif\"\n\n.\n--x--\n");
  // Both backslash and slash paths are cut down to the last component. The text part has no name
  // and leaves no empty line, and CR LF stands only between names, not after the last.
  EXPECT_EQ(SearchText<TXRFCSearchAttachNameLoader>(msg, {ssoAttachmentNames}),
            "report.pdf\r\n\xc3\xa9t\xc3\xa9.png\r\npic.gif");
  EXPECT_EQ(SearchText<TXRFCSearchAttachNameLoader>(msg, {ssoText, ssoHeaders}), "");
}


// Binary mode keeps the CR LF in the text as given; the file is flushed and closed when f goes out
// of scope.
void WriteFile(const fs::path &P, const std::string &Text) {
  std::ofstream f(P, std::ios::binary);
  f << Text;
}

TEST(SearchLoaders, ExternalFilesOnlyFromTheAttachmentFolder) {
  const TTempDir temp("xrfc");
  const fs::path dir = temp.Path();
  fs::create_directory(dir / "att");
  fs::create_directory(dir / "other");
  WriteFile(dir / "att" / "note.txt", "text from the attachment file\r\n");
  WriteFile(dir / "other" / "secret.txt", "secret\r\n");
  // The link lies inside the attachment folder but its target does not, so comparing the path as
  // written would not be enough to refuse it.
  fs::create_symlink(dir / "other" / "secret.txt", dir / "att" / "link.txt");
  std::u16string att = Utf8ToUtf16((dir / "att").string());

  auto msg = [](const std::string &File) {
    return Crlf("Content-Type: text/plain\nX-Content-File: " + File + "\n\nthe part's own line\n");
  };
  // A file replaces the part's body only if it is a regular file that resolves to a place inside
  // AttachDir; a bare name is looked up there. With an empty AttachDir even an existing file is
  // left alone. Each refusal falls back to the part's own line instead of failing.
  struct {
    std::string File;
    std::u16string AttachDir;
    bool FromFile;
  } cases[] = {
      {"/etc/passwd", att, false},
      {"/etc/passwd", u"", false},
      {(dir / "att" / "note.txt").string(), att, true},
      {"note.txt", att, true},
      {(dir / "att" / "note.txt").string(), u"", false},
      {(dir / "att" / ".." / "other" / "secret.txt").string(), att, false},
      {(dir / "att" / "link.txt").string(), att, false},
      {(dir / "att").string(), att, false},
      {(dir / "att" / "missing.txt").string(), att, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.File);
    std::string text = SearchText<TXRFCSearchTextLoader>(msg(c.File), {ssoText}, c.AttachDir);
    if (c.FromFile) {
      EXPECT_EQ(text, "text from the attachment file\r\n\r\n");
    } else {
      EXPECT_EQ(text, "the part's own line\r\n\r\n");
    }
  }
}

TEST(SearchLoaders, FilesAreReadThroughTheStoreWrapperWhenAsked) {
  const TTempDir temp("xrfc");
  const fs::path dir = temp.Path();
  WriteFile(dir / "m.eml", Crlf("Subject: stored\n\nbody\n"));
  int wrapped = 0;
  // The hook is shared by the whole process, so the old one is kept to be restored below.
  auto saved = XRFCServices().WrapStoreStream;
  XRFCServices().WrapStoreStream = [&wrapped](std::unique_ptr<TStream> &&S) {
    ++wrapped;
    return std::move(S);
  };
  std::u16string name = Utf8ToUtf16((dir / "m.eml").string());
  auto plain = TXRFCParser::CreateFromFileW<TXRFCSearchHeaderLoader>(name, false);
  EXPECT_EQ(wrapped, 0);
  auto viaStore = TXRFCParser::CreateFromFileW<TXRFCSearchHeaderLoader>(name, true);
  EXPECT_EQ(wrapped, 1);
  // Restored before the assertion that can leave the test early: the lambda refers to the local
  // counter, which is gone once the test returns.
  XRFCServices().WrapStoreStream = saved;
  ASSERT_NE(viaStore, nullptr);
  EXPECT_EQ(viaStore->Headers()->Text(), "Subject: stored\r\n");
  // A file that does not exist is answered with a null pointer, not an exception.
  EXPECT_EQ(TXRFCParser::CreateFromFileW(name + u".missing", false), nullptr);
}

}  // namespace
