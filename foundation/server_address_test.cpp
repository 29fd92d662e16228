// The server text of the account dialogs: host, port and the errors that
// name what is wrong, and the security each port stands for.

#include <gtest/gtest.h>

#include "foundation/server_address.h"

namespace {

// Runs each text through the parser and compares either host and port or a fragment of the
// message. The fragment shows which check refused the text, so a row also fails when the right
// answer comes for the wrong reason.
TEST(ServerAddressTest, ReadsHostAndPortOrSaysWhatIsWrong) {
  struct TCase {
    std::u16string Text;
    bool Ok;
    std::u16string Host;
    int Port;
    std::u16string ErrorPart;  // a piece of the error text when not Ok
  };
  // The port rows sit on the edges: 1 and 65535 pass, 0 and 65536 fail on range, and 123456 fails
  // on length before any digit is read. In "host: 110" the space is no digit. "::1:993x" has
  // several colons, so it expects the bracket hint and not the port message.
  const TCase cases[] = {
      {u"mail.example.org", true, u"mail.example.org", 0, u""},
      {u"localhost:39625", true, u"localhost", 39625, u""},
      {u"127.0.0.1:110", true, u"127.0.0.1", 110, u""},
      {u"pop.example.org.:995", true, u"pop.example.org.", 995, u""},
      {u"[::1]:993", true, u"::1", 993, u""},
      {u"[::1]", true, u"::1", 0, u""},
      {u"::1", true, u"::1", 0, u""},
      {u"[fe80::1:2]:65535", true, u"fe80::1:2", 65535, u""},
      {u"host:1", true, u"host", 1, u""},
      {u"", false, u"", 0, u"missing"},
      {u":110", false, u"", 0, u"missing"},
      {u"host:", false, u"", 0, u"1 to 65535"},
      {u"host:0", false, u"", 0, u"1 to 65535"},
      {u"host:65536", false, u"", 0, u"1 to 65535"},
      {u"host:123456", false, u"", 0, u"1 to 65535"},
      {u"host:-1", false, u"", 0, u"1 to 65535"},
      {u"host:99x", false, u"", 0, u"1 to 65535"},
      {u"host: 110", false, u"", 0, u"1 to 65535"},
      {u"[::1]:0", false, u"", 0, u"1 to 65535"},
      {u"[::1", false, u"", 0, u"closing"},
      {u"[::1]993", false, u"", 0, u"\":port\""},
      {u"[mail.example.org]:993", false, u"", 0, u"no IPv6"},
      {u"::1:993x", false, u"", 0, u"[address]:port"},
      {u"mail example.org", false, u"", 0, u"letters, digits"},
      {u"-mail.example.org", false, u"", 0, u"letters, digits"},
      {u"mail..example.org", false, u"", 0, u"letters, digits"},
      {u"mail.example.org;IMAP", false, u"", 0, u"letters, digits"},
      {u"m\u00e4il.example.org", false, u"", 0, u"letters, digits"},
  };
  for (const TCase &c : cases) {
    // Narrows each UTF-16 unit to a char for the failure label only; the parser still receives the
    // original text.
    SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()));
    // Fresh variables for each row, so no host or message can carry over from the one before.
    TServerAddress a;
    std::u16string error;
    EXPECT_EQ(ParseServerAddress(c.Text, a, error), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(a.Host, c.Host);
      EXPECT_EQ(a.Port, c.Port);
      EXPECT_TRUE(error.empty());
    } else {
      EXPECT_NE(error.find(c.ErrorPart), std::u16string::npos) << std::string(error.begin(), error.end());
      // Holds for port errors too: in "host:0" the name is already accepted when the port fails,
      // yet it must not reach the result.
      EXPECT_TRUE(a.Host.empty());
    }
  }
}

// 994 lies between two TLS ports and must still give STARTTLS, which rules out a range check. 0
// stands for an address without a port.
TEST(ServerAddressTest, OnlyTheTlsPortsMeanTlsFromTheFirstByte) {
  const std::pair<int, TConnectionMode> cases[] = {
      {995, cmDirectTls}, {993, cmDirectTls}, {465, cmDirectTls}, {110, cmStartTls}, {143, cmStartTls},
      {587, cmStartTls},  {25, cmStartTls},   {0, cmStartTls},    {39625, cmStartTls}, {994, cmStartTls},
  };
  for (const auto &[port, mode] : cases) EXPECT_EQ(ConnectionModeForPort(port), mode) << port;
}

}  // namespace
