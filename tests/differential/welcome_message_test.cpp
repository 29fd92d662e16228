// The first run's welcome message as GMime 3 reads it: a valid To mailbox
// whatever the account's name holds, the body's charset in the Content-Type,
// the body stored in that charset, and no MIME-Version.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "model/welcome_message.h"
#include "platform/utf.h"
#include "tests/differential/reader_forms.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace differential;

// One message to build and what the reader must report. The UTF-16 fields go into the builder;
// ToName is the expected name in UTF-8, and BodyBytes is the expected body in Charset, not in
// UTF-8.
struct TCase {
  const char *What;
  std::u16string Name, Address, Subject, Body;
  std::string ToName, Charset, BodyBytes;
};

}  // namespace

// Works in two passes: every case is built and written to its own file, then one run of the helper
// reads them all and its lines are checked case by case.
TEST(WelcomeMessageDifferential, GMimeReadsTheMailboxCharsetAndBody) {
  const std::string helper = PELLAM_GMIME_WELCOME_HELPER;
  if (helper.empty() || access(helper.c_str(), X_OK) != 0) {
    // With CI set to exactly "true" a missing helper fails the test; elsewhere it is only skipped.
    if (const char *ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "GMime 3 helper not built";
    GTEST_SKIP() << "GMime 3 helper not built";
  }
  // The LF in the first body is expected back as CRLF. The literal "\xdf" "e" is split because a
  // hex escape would otherwise take the "e" as another digit.
  const std::vector<TCase> cases = {
      {"a 7-bit body is us-ascii and kept as it is", u"Ann Example", u"ann@example.org", u"Welcome to Pellam",
       u"Hello,\nthis is line two.", "Ann Example", "us-ascii", "Hello,\r\nthis is line two."},
      {"a name with a comma stays one mailbox", u"Smith, John", u"john@example.org", u"Hi", u"Hi", "Smith, John",
       "us-ascii", "Hi"},
      {"a name with quotes and a backslash", u"A \"B\" \\C", u"abc@example.org", u"Hi", u"Hi", "A \"B\" \\C",
       "us-ascii", "Hi"},
      {"an 8-bit name is one encoded word", u"J\u00f6rg M\u00fcller", u"joerg@example.org", u"Gr\u00fc\u00dfe",
       u"Gr\u00fc\u00dfe", "J\xc3\xb6rg M\xc3\xbcller", "Windows-1250", "Gr\xfc\xdf" "e"},
      {"a Cyrillic body in its own charset", u"\u0418\u0432\u0430\u043d", u"ivan@example.org",
       u"\u041f\u0440\u0438\u0432\u0435\u0442", u"\u041f\u0440\u0438\u0432\u0435\u0442",
       "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd", "Windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2"},
      {"without a name the address alone", u"", u"solo@example.org", u"Hi", u"Hi", "", "us-ascii", "Hi"},
  };
  TTempDir dir("welcome");
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TCase &c = cases[i];
    TWelcomeMessageParts p{"Sat, 19 Dec 2026 14:00:00 +0100", "<1.2@example.org>", c.Name, c.Address, c.Subject,
                           c.Body};
    const std::string text = BuildWelcomeMessage(p);
    // Searches the whole text, body included, so no case may use these header names in its body.
    EXPECT_EQ(text.find("MIME-Version"), std::string::npos) << c.What;
    EXPECT_EQ(text.find("Content-Transfer-Encoding"), std::string::npos) << c.What;
    files.push_back(std::filesystem::path(dir.Path()) / ("m" + std::to_string(i) + ".eml"));
    // Binary mode keeps line ends and 8-bit bytes as built. The temporary stream closes at the end
    // of the statement, so the file is complete before the helper opens it.
    std::ofstream(files.back(), std::ios::binary) << text;
  }
  int rc = 0;
  const std::vector<std::string> lines = PeerLines({helper}, files, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TCase &c = cases[i];
    SCOPED_TRACE(c.What);
    std::vector<std::string> f;
    std::istringstream in(lines[i]);
    for (std::string x; std::getline(in, x, '\t');) f.push_back(x);
    ASSERT_EQ(f.size(), 5u) << lines[i];
    // Name and address are in hex, so the only literal comma is the one between them: the comma in
    // "Smith, John" cannot be mistaken for a separator.
    EXPECT_EQ(f[0], Hex(c.ToName) + "," + Hex(Utf16ToUtf8(c.Address)));
    EXPECT_EQ(f[1], c.Charset);
    EXPECT_EQ(f[2], "0");
    EXPECT_EQ(Unhex(f[3]), Utf16ToUtf8(c.Subject));
    // Compared as raw bytes in the message's charset: the Cyrillic body is six bytes in
    // Windows-1251, where UTF-8 would take twelve.
    EXPECT_EQ(Unhex(f[4]), c.BodyBytes);
  }
}
