/*
 * Drives the text tests and payload builders with tables of inputs and expected results, then
 * proves one Wi-Fi payload by a round trip. In the tables a failing row is reported with its text
 * or name, and the rows after it still run. The round trip draws a QR code, saves it as a PNG in a
 * temporary directory, has zbarimg read it back and splits the output into fields with a small
 * parser. It is skipped where zbarimg is not installed, so the tables carry the checks on such a
 * machine.
 */
#include "organizer/qr_payloads.h"

#include <gtest/gtest.h>

#include <map>

#include "foundation/charsets.h"
#include "organizer/qr_code.h"
#include "tests/support/peer_tool.h"
#include "tests/support/qr_png.h"
#include "tests/support/temp_dir.h"

namespace {

// Turns UTF-16 into UTF-8 so that gtest prints readable text when a row fails.
std::string Utf8(std::u16string_view S) { return UnicodeToCodePage(S, CP_UTF8); }

TEST(QRPayloads, PhoneSamples) {
  struct {
    const char16_t *Text;
    bool Phone;
  } cases[] = {
      {u"8-12", false},
      {u"8-123", true},
      {u"8-12345678901234567890", false},
      {u"8-123-456-7890", true},
      {u"(123)123-456-7", true},
      {u"(123)123-456--7", false},
      {u"+123(45)678-90-12", true},
      {u"+123 (45) 678-90-12", true},
      {u"+123 (45)  678-90-12", false},
      {u"+123 (45)   678-90-12", false},
      {u"+123)45(678-90-12", false},
      {u"81234567890", true},
      {u"812.345.67.890", true},
      {u"812.345.67-890", false},
      {u"+123456789012", true},
      {u"+123()456789012", false},
      {u"+123(4)567890123", true},
      {u"call me", false},
      {u"81234567890 call me", false},
      // Beyond the samples: trimming, the "+" only first, the empty text.
      {u"  +1 234 567  ", true},
      {u"1+234567", false},
      {u"", false},
      {u"(1234", false},
  };
  for (const auto &c : cases) EXPECT_EQ(qr::IsPhoneText(c.Text), c.Phone) << Utf8(c.Text);
}

TEST(QRPayloads, UrlAndEmailTexts) {
  struct {
    const char16_t *Text;
    bool Url, Email;
  } cases[] = {
      {u"https://www.example.test/a?b=1", true, false},
      {u"  www.example.test  ", true, false},
      {u"ftp://files.example.test:21/pub", true, false},
      // The blanks bind to the first alternative of the first number only: an address
      // beginning 250 to 255 is no URL, other bare addresses are.
      {u"192.168.0.1", true, false},
      {u"255.1.1.1", false, false},
      {u"a.b@example.test", true, true},  // the URL pattern allows a user part before "@"
      {u"a.b@example", false, false},
      {u"plain words", false, false},
      {u"", false, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(qr::IsURLText(c.Text), c.Url) << Utf8(c.Text);
    EXPECT_EQ(qr::IsEmailText(c.Text), c.Email) << Utf8(c.Text);
  }
  // A single blank counts as text here, since this test does not trim as the URL, e-mail and phone
  // tests do.
  EXPECT_TRUE(qr::IsNonEmptyText(u" "));
  EXPECT_FALSE(qr::IsNonEmptyText(u""));
}

TEST(QRPayloads, PayloadForms) {
  // The thirteen values all differ, so two fields swapped in the MECARD text would show.
  qr::TMeCardFields me{u"Ann", u"Lee", u"123", u"456", u"a@x.test", u"http://x.test", u"hi", u"19800101",
                       u"Main St 1", u"North", u"Town", u"12345", u"Land"};
  struct {
    const char *Name;
    std::u16string Got, Expected;
  } cases[] = {
      {"phone", qr::PhonePayload(u"+1 (234) 567-89"), u"TEL:+123456789"},
      {"url", qr::UrlPayload(u"  http://x.test/a  "), u"http://x.test/a"},
      {"e-mail", qr::EmailPayload(u"a@x.test"), u"EMAIL:a@x.test"},
      {"vcard", qr::VCardPayload(u"Ann", u"Lee", u"123", u"http://x.test", u"Org", u"a@x.test"),
       u"BEGIN:VCARD\r\nN:Ann Lee; \r\nTEL:123; \r\nEMAIL:a@x.test; \r\nORG:Org; \r\nURL:http://x.test\r\nEND:VCARD"},
      {"bookmark", qr::BookmarkPayload(u"http://x.test", u"Home"), u"MEBKM:TITLE:Home; URL:http\\://x.test;"},
      {"bookmark plain", qr::BookmarkPayload(u"x.test", u"Home"), u"MEBKM:TITLE:Home; URL:x.test;"},
      {"message", qr::SendEmailPayload(u"a@x.test", u"Hi", u"Body"), u"MATMSG:TO:a@x.test; SUB:Hi; BODY:Body;"},
      {"sms", qr::SmsPayload(u"123", u"Hello"), u"SMSTO:123:Hello"},
      {"mecard", qr::MeCardPayload(me),
       u"MECARD:\r\nN:Lee,Ann\r\nTEL-AV:456;\r\nTEL:123;\r\nEMAIL:a@x.test;\r\nURL:http\\://x.test;\r\nNOTE:hi;\r\n"
       u"BDAY:19800101;\r\nADR:,,Main St 1,North,Town,12345,Land;\r\n;"},
      {"geo", qr::GeoPayload(u"Here", u"52.1", u"4.3"), u"BEGIN:VCARD\r\nN:;Here\r\nGEO:52.1;4.3\r\nEND:VCARD"},
      {"wifi", qr::WiFiPayload(u"home", u"secret", u"WPA"), u"WIFI:\r\nS:home;\r\nT:WPA;\r\nP:secret;\r\n;"},
      {"wifi typed type", qr::WiFiPayload(u"home", u"secret", u"nopass"),
       u"WIFI:\r\nS:home;\r\nT:nopass;\r\nP:secret;\r\n;"},
      {"wifi escaped", qr::WiFiPayload(u"a;b", u"p:1", u"WPA"), u"WIFI:\r\nS:a\\;b;\r\nT:WPA;\r\nP:p\\:1;\r\n;"},
      {"escapes", qr::EscapeFieldValue(u"\\;,:\"x"), u"\\\\\\;\\,\\:\\\"x"},
  };
  for (const auto &c : cases) EXPECT_EQ(Utf8(c.Got), Utf8(c.Expected)) << c.Name;
}

// The fields of a WIFI payload as a scanner reads them: "K:value;" with
// backslash escapes.
std::map<std::string, std::string> WiFiFields(const std::string &Payload) {
  std::map<std::string, std::string> fields;
  // Starts after the "WIFI:" prefix, whose own colon would otherwise be read as the end of a key.
  std::size_t i = Payload.find(':') + 1;
  while (i < Payload.size()) {
    while (i < Payload.size() && (Payload[i] == '\r' || Payload[i] == '\n')) ++i;
    std::size_t colon = Payload.find(':', i);
    // The lone ";" that closes the payload has no colon after it, which ends the loop here.
    if (colon == std::string::npos) break;
    std::string key = Payload.substr(i, colon - i), value;
    for (i = colon + 1; i < Payload.size() && Payload[i] != ';'; ++i) {
      // Drops the backslash and takes the next character as it is, so "a\;b" gives "a;b" and does
      // not end at the escaped ";".
      if (Payload[i] == '\\' && i + 1 < Payload.size()) ++i;
      value += Payload[i];
    }
    fields[key] = value;
    ++i;
  }
  return fields;
}

// The SSID holds ";" and the password ":", the characters that would break the fields if they went
// out unescaped.
TEST(QRPayloads, EscapedWiFiFieldsDecodeWithZbar) {
  if (!peer_tool::HaveTool("zbarimg")) GTEST_SKIP() << "zbarimg is not installed";
  std::unique_ptr<TQRCode> code = TQRCode::getMinimumQRCode(qr::WiFiPayload(u"a;b", u"p:1", u"WPA"), QRErrorCorrectLevelL);
  const TTempDir dir("qr");
  ASSERT_TRUE(SaveQrPng(*code, dir / "wifi.png"));
  // Starts at a failing value, so a run that never sets the exit code does not pass.
  int exit = -1;
  std::string out = peer_tool::RunTool({"zbarimg", "--quiet", "--raw", "-Sbinary", dir / "wifi.png"}, "", &exit);
  ASSERT_EQ(exit, 0);
  std::map<std::string, std::string> fields = WiFiFields(out);
  // A field missing from the output reads as an empty string from the map and fails the
  // comparison.
  EXPECT_EQ(fields["S"], "a;b");
  EXPECT_EQ(fields["P"], "p:1");
  EXPECT_EQ(fields["T"], "WPA");
}

}  // namespace
