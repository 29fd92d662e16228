/*
 * Holds the fast body scan to the content loader, which serves as the reference. A table of raw
 * messages says for each one whether the scan must accept it and which word the loader's text must
 * hold. Every message goes through both readers, and the two texts must be equal whenever the scan
 * accepts. The accepted flag is checked as well, since a scan that declined everything would
 * otherwise pass.
 */
#include "filters/engine/search_body_text.h"

#include <gtest/gtest.h>

#include "foundation/streams.h"
#include "model/content_loader.h"
#include "platform/utf.h"

namespace {

// Builds its own stream from the raw bytes, so nothing the scan did to its stream can affect the
// reference. A message the loader cannot read counts as empty text.
std::u16string LoaderText(const std::string &Raw) {
  TMemoryStream S(Raw);
  TMsgContentLoader L(mloForceHTML);
  auto C = L.LoadFromStream(&S);
  return C ? C->TextW() : std::u16string();
}

// Has no blank line at its end: each case adds its remaining fields and closes the header itself.
const std::string kHead = "From: a@example.test\r\nSubject: s\r\nMIME-Version: 1.0\r\n";

// TextPart brings its own header and blank line; the line end added after it belongs to the next
// boundary, not to the body. Tail follows the image: the default closes the multipart, an empty
// one leaves it unclosed so that SplitParts fails, and one with a further text part makes Read
// decline, as only skipped leaves may follow the first part.
std::string Mixed(const std::string &TextPart, const std::string &Tail = "--M--\r\n") {
  return kHead + "Content-Type: multipart/mixed; boundary=\"M\"\r\n\r\n--M\r\n" + TextPart +
         "\r\n--M\r\nContent-Type: image/png; name=\"p.png\"\r\nContent-Disposition: attachment\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nZmHDp2FkZS1pbWFnZQ==\r\n" + Tail;
}

}  // namespace

// The shapes the scan reads itself give the loader's text, and the text
// holds the word only where the message's text does; the others are left
// to the loader.
TEST(SearchBodyReader, ReadsCommonShapesAsTheLoaderAndLeavesTheRest) {
  // Ends with the blank line, so a body can follow directly, both after kHead and inside a
  // multipart.
  const std::string qp = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
  // Literals are split after \xA7 and \x87 because the letters that follow are hex digits and
  // would be taken into the escape. The first case cuts a character in two: =C3 and =A7 join
  // across the soft break to the bytes C3 A7. In the "wide" case F0 9F 98 80 is code point 1F600,
  // which WidenUtf8 writes as the pair D83D DE00.
  const struct {
    std::string Raw;
    bool Scanned;
    const char *Word;  // in the text (UTF-8), or nullptr when it must not be
  } cases[] = {
      {kHead + qp + "a fa=C3=\r\n=A7ade split by a soft break\r\n", true, "fa\xC3\xA7" "ade split"},
      {kHead + "Content-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n\r\nundeclared fa\xC3\xA7" "ade\r\n",
       true, "fa\xC3\xA7" "ade"},
      {kHead + "Content-Type: text/plain\r\n\r\nlatin caf\xE9\r\n", true, "caf\xC3\xA9"},
      {kHead + "Content-Type: text/plain; charset=utf-8\r\n\r\nwide \xF0\x9F\x98\x80 \xE2\x82\xAC \xC3\xA9 and a "
               "line long enough to fill several blocks of sixteen bytes\r\n",
       true, "\xF0\x9F\x98\x80 \xE2\x82\xAC"},
      {kHead + "Content-Type: text/plain; charset=utf-8\r\n\r\noverlong \xC0\xAF surrogate \xED\xA0\x80 high "
               "\xF4\x90\x80\x80 cut \xE2\x82\r\n",
       true, "surrogate"},
      {Mixed("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
             "dGV4dCBpbiBiYXNlNjQNCg=="),
       true, "text in base64"},
      {Mixed("Content-Type: text/plain\r\n\r\nthe word is only in the image"), true, nullptr},
      {kHead + "Content-Type: multipart/alternative; boundary=A\r\n\r\n--A\r\n" + qp + "plain words\r\n--A\r\n"
           "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>html &amp; <b>FA\xC3\x87" "ADE</b></p>"
           "</body></html>\r\n--A--\r\n",
       true, "FA\xC3\x87" "ADE"},
      {Mixed("Content-Type: multipart/alternative; boundary=A\r\n\r\n--A\r\nContent-Type: text/plain\r\n\r\n"
             "nested plain\r\n--A\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>nested html</p>\r\n--A--"),
       true, "nested html"},
      // Left to the loader.
      {Mixed("Content-Type: text/plain\r\n\r\nno closing boundary", ""), false, "no closing boundary"},
      {Mixed("Content-Type: text/plain\r\n\r\none", "--M\r\nContent-Type: text/plain\r\n\r\ntwo\r\n--M--\r\n"), false,
       "one"},
      {Mixed("Content-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner text"), false, nullptr},
      {kHead + "Content-Type: multipart/signed; boundary=S; protocol=\"application/pgp-signature\"\r\n\r\n--S\r\n"
           "Content-Type: text/plain\r\n\r\nsigned\r\n--S--\r\n",
       false, nullptr},
      {kHead + "Content-Type: text/plain; format=flowed\r\n\r\nflowed \r\ntext\r\n", false, "flowed"},
      {kHead + "Content-Type: text/plain\r\n\r\n<html><body>html-like</body></html>\r\n", false, "html-like"},
      {kHead + "Content-Type: text/plain\r\n\r\n-----BEGIN PGP MESSAGE-----\r\nx\r\n", false, nullptr},
      {"Subject: no MIME\r\n\r\nplain words\r\n", false, "plain words"},
      {kHead + "Content-Type: text/plain\r\nCONTENT-LOCATION: a.txt\r\n\r\nanother content field\r\n", false,
       "another"},
      {kHead + "X-RSS-Item-Link: http://example.test/\r\nContent-Type: text/plain\r\n\r\na feed item\r\n", false,
       "feed item"},
      {kHead + "content-TYPE: text/plain\r\nContent-ID: <a@b>\r\n\r\nfield names in any case\r\n", true,
       "any case"},
  };
  // One reader serves all cases, so text left in its kept buffers by an earlier message would show
  // up as a difference.
  TSearchBodyReader reader;
  for (const auto &c : cases) {
    TMemoryStream S(c.Raw);
    std::u16string text;
    const bool scanned = reader.Read(S, text);
    EXPECT_EQ(scanned, c.Scanned) << c.Raw;
    const std::u16string want = LoaderText(c.Raw);
    // After a refusal the output is undefined, so it is compared only when the scan accepted.
    if (scanned) {
      EXPECT_EQ(text, want) << c.Raw;
    }
    if (c.Word) {
      EXPECT_NE(want.find(Utf8ToUtf16(c.Word)), std::u16string::npos) << c.Raw;
    } else {
      // A null Word rules out just this one word, not text as such: the signed case, for example,
      // still has a readable body.
      EXPECT_EQ(want.find(u"fa\u00e7ade"), std::u16string::npos) << c.Raw;
    }
  }
}
