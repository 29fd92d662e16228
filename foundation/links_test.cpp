/*
 * Checks the link and URL routines with small tables of inputs and expected results. The scanner
 * is tested through a helper that turns its mark bytes into visible brackets, and again on very
 * long inputs that would expose repeated scanning. The remaining tests cover link extraction,
 * scheme completion, URL splitting, encoding and decoding, and the query scanner, with most weight
 * on edge cases.
 */
#include "foundation/links.h"

#include <gtest/gtest.h>

namespace {

// The text with its marked bytes in brackets, e.g. "mail [a@b.cc] now".
std::string Marked(const std::string &Text) {
  // The array must hold ones before the call, because the scanner writes link bytes and leaves the
  // others as they were. A bracket is added wherever the state changes from one byte to the next,
  // and a link that reaches the end of the text is closed after the loop.
  std::string marks(Text.size(), '\1');
  MarkEmailAddresses(Text.c_str(), reinterpret_cast<std::uint8_t *>(marks.data()));
  std::string out;
  bool in = false;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    bool m = static_cast<unsigned char>(marks[i]) > 1;
    if (m != in) out += m ? '[' : ']';
    in = m;
    out += Text[i];
  }
  if (in) out += ']';
  return out;
}

}  // namespace

// The cases come in close pairs around a rule: last domain labels of 2 and 7 characters are
// accepted and one of 8 is refused, and a comma is left out before a path has begun but kept
// within one.
TEST(Links, MarksAddressesAndUrls) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Write to joe@example.com.", "Write to [joe@example.com]."},
      {"(see http://x.org/a).", "(see [http://x.org/a])."},
      {"(www.x.org).", "([www.x.org])."},
      {"mail:joe@example.com", "mail:joe@example.com"},
      {"<joe.doe@example.com>", "<[joe.doe@example.com]>"},
      {"joe@localhost here", "joe@localhost here"},
      {"joe@example.abcdefgh", "joe@example.abcdefgh"},
      {"joe@example.ab", "[joe@example.ab]"},
      {"joe@example.abcdefg", "[joe@example.abcdefg]"},
      {"@example.com", "@example.com"},
      {"HTTP://EXAMPLE.ORG/X", "[HTTP://EXAMPLE.ORG/X]"},
      {"Https://a.b", "[Https://a.b]"},
      {"http:// nothing", "http:// nothing"},
      {"www..x", "www..x"},
      {"http://a.com,b", "[http://a.com],b"},
      {"http://a.com/x,y z", "[http://a.com/x,y] z"},
      {"http://a.com/x, y", "[http://a.com/x], y"},
      {"go to mailto:a@b.cc!", "go to [mailto:a@b.cc]!"},
      {"tel:+4930123", "[tel:+4930123]"},
      {"two a@b.cc and c@d.ee", "two [a@b.cc] and [c@d.ee]"},
      {"plain text only", "plain text only"},
  };
  for (const auto &c : cases) EXPECT_EQ(Marked(c.in), c.out) << c.in;

  // Calls the scanner directly, since Marked drops its return value: without a link the result is
  // false and the ones stay untouched.
  std::string marks(3, '\1');
  EXPECT_FALSE(MarkEmailAddresses("abc", reinterpret_cast<std::uint8_t *>(marks.data())));
  EXPECT_EQ(marks, "\1\1\1");
}

TEST(Links, LongRunsOfPunctuationAndAtSigns) {
  // Each of these must scan once; a quadratic scan would take minutes.
  for (const std::string unit : {".", "@", "a@", ".@", "!", "a.", "/", "http://"}) {
    std::string text;
    while (text.size() < 2000000) text += unit;
    std::string marks(text.size(), '\1');
    MarkEmailAddresses(text.c_str(), reinterpret_cast<std::uint8_t *>(marks.data()));
  }
  // Dots are not stop characters, so the run is a single token of 500000 bytes until the blank
  // ends it. It contains no brackets, so its length is also the offset of the rest in the marked
  // text.
  std::string tail(500000, '.');
  EXPECT_EQ(Marked(tail + " a@b.cc").substr(tail.size()), " [a@b.cc]");
}

TEST(Links, ExtractFirstLinkAndWholeAddress) {
  std::string link;
  // The line break makes the function drop blanks and breaks first, which joins the two halves of
  // the address; "<" and ">" still delimit it.
  ExtractFirstLinkA("Mail: <joe@exa\r\nmple.com> or x@y.zz", link);
  EXPECT_EQ(link, "joe@example.com");
  ExtractFirstLinkA("no link", link);
  EXPECT_EQ(link, "");
  std::u16string wlink;
  // The u with umlaut is two bytes in UTF-8, both of which must be marked for the link to convert
  // back whole.
  ExtractFirstLinkW(u"Seite: http://b\u00FCcher.de/x ok", wlink);
  EXPECT_EQ(wlink, u"http://b\u00FCcher.de/x");

  EXPECT_TRUE(IsWholeEmailAddress(u"joe@example.com"));
  EXPECT_TRUE(IsWholeEmailAddress(u"http://example.com/"));
  // The full stop is not part of the link, so one byte stays unmarked.
  EXPECT_FALSE(IsWholeEmailAddress(u"joe@example.com."));
  EXPECT_FALSE(IsWholeEmailAddress(u"joe @example.com"));
  EXPECT_FALSE(IsWholeEmailAddress(u""));
}

TEST(Links, SchemesForBareLinks) {
  struct Case {
    std::u16string in, made;
  } made[] = {
      {u"www.x.org", u"http://www.x.org"},
      {u"WWW.x.org", u"http://WWW.x.org"},
      {u"ftp.x.org", u"ftp://ftp.x.org"},
      {u"URL:www.x.org", u"http://www.x.org"},
      {u"joe@x.org", u"mailto:joe@x.org"},
      {u"news:comp.lang", u"news:comp.lang"},
      {u"plain", u"plain"},
  };
  for (const auto &c : made) {
    std::u16string url;
    MakeUrlFromText(c.in, url);
    EXPECT_EQ(url, c.made);
  }

  struct AddCase {
    std::u16string in;
    bool useMid;
    std::u16string out;
  } added[] = {
      {u"www.x.org", false, u"http://www.x.org"},
      {u"WWW.x.org", false, u"WWW.x.org"},
      {u"ftp.x.org/pub", false, u"ftp://ftp.x.org/pub"},
      {u"url:www.x.org", false, u"http://www.x.org"},
      {u"joe@x.org", false, u"mailto:joe@x.org"},
      {u"id123@x.org", true, u"mid:id123@x.org"},
      {u"joe@x.org:25", false, u"mailto:joe@x.org:25"},
      {u"http://x.org", false, u"http://x.org"},
      {u"mailto:joe@x.org", false, u"mailto:joe@x.org"},
      {u"joe@x.org/a", false, u"joe@x.org/a"},
  };
  for (const auto &c : added) {
    std::u16string s = c.in;
    AddUrlScheme(s, c.useMid);
    EXPECT_EQ(s, c.out);
  }

  std::u16string fileUrl;
  FileNameToFileUrl(u"C:\\Mail\\a b.txt", fileUrl);
  EXPECT_EQ(fileUrl, u"file:///C|/Mail/a b.txt");
}

TEST(Links, SplitUrl) {
  // The value "unset" shows whether Port was written: the first URL has a port and replaces it,
  // the second has none and must leave it.
  std::string scheme, host, port = "unset", path;
  SplitUrlA("imap://mail.example.com:143", "http", scheme, host, port, path);
  EXPECT_EQ(scheme, "imap");
  EXPECT_EQ(host, "mail.example.com");
  EXPECT_EQ(port, "143");
  EXPECT_EQ(path, "/");

  port = "unset";
  SplitUrlA("example.com/a/b?c", "http", scheme, host, port, path);
  EXPECT_EQ(scheme, "http");
  EXPECT_EQ(host, "example.com");
  EXPECT_EQ(port, "unset");
  EXPECT_EQ(path, "/a/b?c");

  std::u16string ws, wh, wp, wpath;
  SplitUrlW(u"https://h/", u"http", ws, wh, wp, wpath);
  EXPECT_EQ(ws, u"https");
  EXPECT_EQ(wh, u"h");
  EXPECT_EQ(wpath, u"/");
}

TEST(Links, FormEncodingAndPercentDecoding) {
  // The tilde is encoded, unlike the four punctuation characters that stay.
  EXPECT_EQ(UrlEncodeFormA("a b&c~$-._Z9"), "a+b%26c%7E$-._Z9");
  EXPECT_EQ(UrlEncodeFormA("\xFF"), "%FF");
  // The three special characters show a letter and the euro sign with their Windows-1252 bytes,
  // and one without a byte there, which becomes an encoded question mark.
  EXPECT_EQ(UrlEncodeFormW(u"caf\u00E9 \u20AC\u4E00"), "caf%E9+%80%3F");

  std::string s = "a%41%62%2f";
  EXPECT_TRUE(UrlDecodeA(s));
  EXPECT_EQ(s, "aAb/");
  // One digit missing, both missing, a wrong first digit and a wrong second digit; the string must
  // survive each failure.
  for (std::string bad : {"abc%4", "abc%", "%zz1", "%4g"}) {
    std::string t = bad;
    EXPECT_FALSE(UrlDecodeA(t)) << bad;
    EXPECT_EQ(t, bad);
  }
  std::u16string w = u"%C3%A9";
  EXPECT_TRUE(UrlDecodeW(w));
  EXPECT_EQ(w, u"\u00C3\u00A9");  // bytes, not UTF-8
}

TEST(Links, QueryPairs) {
  TQueryScanner sc;
  std::string text = "a=1&b=x+y%21";
  InitQueryScanner(sc, text, static_cast<int>(text.size()));
  std::string name, value;
  ASSERT_TRUE(NextQueryPair(name, value, sc));
  EXPECT_EQ(name, "a");
  EXPECT_EQ(value, "1");
  ASSERT_TRUE(NextQueryPair(name, value, sc));
  EXPECT_EQ(name, "b");
  EXPECT_EQ(value, "x y!");
  EXPECT_FALSE(NextQueryPair(name, value, sc));

  // The "b" has no "=", so the second call reaches the end without a complete pair.
  text = "a=1&b";
  InitQueryScanner(sc, text, static_cast<int>(text.size()));
  ASSERT_TRUE(NextQueryPair(name, value, sc));
  EXPECT_FALSE(NextQueryPair(name, value, sc));
  EXPECT_EQ(name, "a");  // unchanged by the failed call
  EXPECT_EQ(value, "1");

  // Both ways to an empty value: "k=" is closed by the "&", and "z=" by the end of the text right
  // behind its "=".
  text = "k=&z=";
  InitQueryScanner(sc, text, static_cast<int>(text.size()));
  ASSERT_TRUE(NextQueryPair(name, value, sc));
  EXPECT_EQ(name, "k");
  EXPECT_EQ(value, "");
  ASSERT_TRUE(NextQueryPair(name, value, sc));
  EXPECT_EQ(name, "z");
  EXPECT_EQ(value, "");
  EXPECT_FALSE(NextQueryPair(name, value, sc));
}
