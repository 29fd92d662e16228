/*
 * Puts one condition to two judges and compares their answers. SetUp sets the clock and time zone,
 * starts the server, logs in, appends the messages of Corpus in order and selects INBOX. A
 * condition then goes to the server as criteria through ServerFinds, and to LocalFinds, which
 * tests it on a TPeerMsgSource for each message. Both sides name a message by its place in the
 * append order, counted from 1, so the two sets compare directly. A derived fixture overrides
 * Corpus to supply other messages.
 */
#pragma once
// A private Dovecot on 127.0.0.1 that holds generated messages, a small IMAP
// client that sends UID SEARCH criteria (with literals), and the local view
// of the same messages: the oracle of the IMAP renderings of conditions and
// searchers. Tests that use it skip without Dovecot.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "filters/engine/filter_conditions.h"
#include "filters/engine/msg_source.h"
#include "filters/engine/search_params.h"
#include "foundation/charsets.h"
#include "foundation/date_time.h"
#include "platform/utf.h"
#include "tests/support/peer_server.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

// "Now" of the whole test: 15 January 2026, 12:00 UTC.
constexpr std::int64_t kNowUnix = 1768478400;
// SetUp installs this as the clock, so that ages and day limits do not depend on the day of the
// run.
TFileTime FixedNow() { return UnixTimeToFileTime(kNowUnix); }

// One generated message with what the server is told about it.
struct TPeerMessage {
  std::string Raw;
  std::string Flags;  // IMAP flags of the APPEND
  int DaysAgo = 0;    // received (and written) this many days before now, at 09:00
};

std::string ImapDateTime(std::int64_t Unix) {
  // An own table of names, since IMAP wants English months whatever the locale.
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = static_cast<std::time_t>(Unix);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d-%s-%04d %02d:%02d:%02d +0000", tm.tm_mday, months[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string Rfc822Date(std::int64_t Unix) {
  const std::time_t t = static_cast<std::time_t>(Unix);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

// The integer division drops the time of day, then 9 hours are added: for DaysAgo 5, 20468 - 5 =
// 20463 days, which is 10 January 2026, 09:00 UTC.
std::int64_t ReceivedUnix(int DaysAgo) { return (kNowUnix / 86400 - DaysAgo) * 86400 + 9 * 3600; }

std::vector<TPeerMessage> Messages() {
  // Headers hold neither Date nor Message-ID, which the loop below adds, and must end in CRLF
  // without the blank line that closes a header.
  struct Shape {
    const char *Headers;
    const char *Body;
    const char *Flags;
    int DaysAgo;
    std::size_t PadTo;  // body lines added up to this size
  } shapes[] = {
      {"From: Ann Lee <ann@example.org>\r\nTo: bob@example.com\r\nSubject: Invoice 42\r\n"
       "X-Category: billing\r\nComments: urgent\r\n",
       "Please pay the invoice.\r\n", "\\Seen", 2, 0},
      {"From: carl@example.net\r\nTo: dan@example.org\r\nCc: ann@example.org\r\n"
       "Subject: =?UTF-8?Q?Caf=C3=A9_meeting?=\r\nMIME-Version: 1.0\r\n"
       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n",
       "Meet at the caf=C3=A9 tomorrow, zebra.\r\n", "\\Flagged", 5, 0},
      {"From: \"Eve\" <eve@example.com>\r\nTo: bob@example.com\r\nSubject: Re: invoice 42\r\nMIME-Version: 1.0\r\n"
       "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: base64\r\n",
       "WmVicmEgY3Jvc3NpbmcgYWhlYWQ=\r\n", "\\Answered \\Seen", 20, 0},
      {"From: bob@example.com\r\nTo: ann@example.org\r\nBcc: frank@example.org\r\nSubject: Holiday pictures\r\n",
       "Pictures follow.\r\n", "\\Draft", 40, 14000},
      {"From: news@lists.example.org\r\nTo: all@lists.example.org\r\nSubject: Weekly news: zebra edition\r\n",
       "Nothing new.\r\n", "", 10, 0},
      {"From: Ann Lee <ann@example.org>\r\nTo: carl@example.net\r\nSubject: Lunch\r\nComments: later\r\n",
       "Lunch at noon?\r\n", "\\Seen \\Flagged", 3, 10240},
      {"From: dan@example.org\r\nTo: bob@example.com, eve@example.com\r\nSubject: Meeting notes\r\n"
       "X-Category: notes\r\n",
       "zebra\r\nlion\r\n", "\\Seen", 1, 0},
      {"From: =?UTF-8?Q?Jos=C3=A9?= <jose@example.org>\r\nTo: ann@example.org\r\nSubject: =?UTF-8?Q?Ol=C3=A1?=\r\n"
       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n",
       "Ol\xc3\xa1 mundo, caf\xc3\xa9.\r\n", "", 7, 0},
  };
  std::vector<TPeerMessage> r;
  int n = 0;
  for (const auto &s : shapes) {
    TPeerMessage m;
    const std::int64_t when = ReceivedUnix(s.DaysAgo);
    m.Raw = std::string(s.Headers) + "Date: " + Rfc822Date(when) + "\r\nMessage-ID: <peer" + std::to_string(++n) +
            "@example.org>\r\n\r\n" + s.Body;
    // Whole lines are added, so the size can pass PadTo by part of a line; with 0 nothing is
    // added, as Raw is never empty here.
    for (int i = 0; m.Raw.size() < s.PadTo; ++i) m.Raw += "filler line " + std::to_string(i) + "\r\n";
    m.Flags = s.Flags;
    m.DaysAgo = s.DaysAgo;
    r.push_back(m);
  }
  return r;
}

// The message as the conditions see it locally; the memo of a message on a
// server travels as its text, so it is the body here.
class TPeerMsgSource : public TMemContentMsgSource {
public:
  explicit TPeerMsgSource(const TPeerMessage &M) : fMsg(M) { SetData(M.Raw); }
  std::u16string GetEntireMsgW() override { return DecodeUtf8OrAnsi(fMsg.Raw); }
  std::u16string GetMemoW() override { return GetMsgBodyW(); }
  std::int64_t Size() override { return static_cast<std::int64_t>(fMsg.Raw.size()); }
  // The same instant that SetUp gives the server in APPEND, so received dates agree on both sides.
  TDateTime ReceivedTime() override { return UnixToLocalDateTime(static_cast<std::uint32_t>(ReceivedUnix(fMsg.DaysAgo))); }
  // Counts full days of 24 hours: from 09:00 five days ago to noon today is 5.125 days, which
  // gives 5.
  int Age() override { return static_cast<int>(std::trunc(NowLocal() - ReceivedTime())); }
  bool TestFlag(TFilterMsgFlag AFlag) override {
    switch (AFlag) {
      case fmfRead: return Has("\\Seen");
      case fmfFlagged: return Has("\\Flagged");
      case fmfReplied: return Has("\\Answered");
      case fmfParked: return Has("\\Draft");
      default: return false;
    }
  }

private:
  // A plain text search is enough, as none of the four flag names asked for is contained in
  // another.
  bool Has(const char *F) const { return fMsg.Flags.find(F) != std::string::npos; }
  TPeerMessage fMsg;
};

// A minimal IMAP client: one connection, tagged commands, literals.
class TImapClient {
public:
  bool Connect(int Port) {
    fFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fFd < 0) return false;
    // A server silent for 20 seconds ends the read, and ReadLine then returns an empty line
    // instead of blocking the test.
    timeval tv{20, 0};
    ::setsockopt(fFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fFd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return false;
    // The server speaks first; a greeting other than "* OK" counts as a failed connection.
    return ReadLine().rfind("* OK", 0) == 0;
  }
  ~TImapClient() {
    if (fFd >= 0) ::close(fFd);
  }

  // Sends the pieces with the literal protocol between them; answers the
  // untagged lines and sets Ok from the tagged answer.
  std::vector<std::string> Command(const std::vector<std::string> &Pieces, bool &Ok) {
    // A new tag for each command tells its closing answer from the untagged lines before it.
    const std::string tag = "t" + std::to_string(++fTag);
    std::vector<std::string> untagged;
    Ok = false;
    for (std::size_t i = 0; i < Pieces.size(); ++i) {
      // Only the first piece carries the tag. Each piece but the last must end in a literal's byte
      // count in braces, and the next one begins with exactly those bytes.
      Send((i == 0 ? tag + " " : std::string()) + Pieces[i] + "\r\n");
      if (i + 1 == Pieces.size()) break;
      // Wait for the server's go-ahead for the literal that this piece announced.
      while (true) {
        const std::string l = ReadLine();
        // A tagged answer at this point means that the server refused the command, so the
        // remaining pieces must not be sent; Ok stays false.
        if (l.empty() || l.rfind(tag + " ", 0) == 0) return untagged;
        if (l[0] == '+') break;
        untagged.push_back(l);
      }
    }
    while (true) {
      const std::string l = ReadLine();
      // An empty line stands for a timeout or a closed connection; Ok stays false.
      if (l.empty()) return untagged;
      if (l.rfind(tag + " ", 0) == 0) {
        // With tag "t3" and answer "t3 OK done", the comparison starts at index 3, just after the
        // space.
        Ok = l.compare(tag.size() + 1, 2, "OK") == 0;
        if (!Ok) LastError = l;
        return untagged;
      }
      untagged.push_back(l);
    }
  }
  std::string LastError;

private:
  void Send(const std::string &S) {
    std::size_t off = 0;
    while (off < S.size()) {
      // send may take just a part, hence the loop. MSG_NOSIGNAL turns a closed connection into an
      // error return instead of a SIGPIPE that would end the test program.
      const ssize_t n = ::send(fFd, S.data() + off, S.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }
  std::string ReadLine() {
    while (true) {
      const std::size_t eol = fBuf.find("\r\n");
      if (eol != std::string::npos) {
        std::string l = fBuf.substr(0, eol);
        // One recv can bring several lines or half of one, so what follows this line stays in fBuf
        // for the next call.
        fBuf.erase(0, eol + 2);
        return l;
      }
      char b[4096];
      const ssize_t n = ::recv(fFd, b, sizeof b, 0);
      if (n <= 0) return {};
      fBuf.append(b, static_cast<std::size_t>(n));
    }
  }
  int fFd = -1;
  int fTag = 0;
  std::string fBuf;
};

// A set is ordered, so equal sets give equal text, and a failed comparison prints the UIDs
// themselves.
std::string Show(const std::set<int> &S) {
  std::string r;
  for (int i : S) r += std::to_string(i) + " ";
  return r;
}

class DovecotSearch : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    SetUtcClock(&FixedNow);
    PELLAM_NEED_SERVER("dovecot-imapd", "dovecot");
    // The server gets the same zone as this process, so that both put a day's boundary at the same
    // instant.
    fServer = std::make_unique<TPeerServer>("dovecot.sh", std::vector<std::string>{}, std::vector<std::string>{"TZ=UTC"});
    const int port = fServer->PortOf("PORT");
    ASSERT_NE(port, 0) << fServer->Output();
    ASSERT_TRUE(fClient.Connect(port));
    bool ok = false;
    fClient.Command({"LOGIN tester secret"}, ok);
    ASSERT_TRUE(ok) << fClient.LastError;
    fMessages = Corpus();
    for (const auto &m : fMessages) {
      // The count in braces must be the exact number of bytes in Raw, as the server reads that
      // many and takes what follows as the rest of the command.
      fClient.Command({"APPEND INBOX (" + m.Flags + ") \"" + ImapDateTime(ReceivedUnix(m.DaysAgo)) + "\" {" +
                           std::to_string(m.Raw.size()) + "}",
                       m.Raw},
                      ok);
      ASSERT_TRUE(ok) << fClient.LastError;
    }
    // UID SEARCH works on the selected mailbox, so this has to come before any search.
    fClient.Command({"SELECT INBOX"}, ok);
    ASSERT_TRUE(ok) << fClient.LastError;
  }
  // The messages the server and the local tests see.
  virtual std::vector<TPeerMessage> Corpus() { return Messages(); }
  void TearDown() override {
    // gtest calls TearDown even after SetUp failed or skipped; fServer may then be empty, and
    // reset does nothing.
    fServer.reset();
    SetUtcClock(nullptr);
  }

  // The UIDs the server finds for the criteria (UIDs follow the order of the APPENDs).
  std::set<int> ServerFinds(const std::string &Text, std::vector<std::string> Pieces, bool &Ok) {
    // Criteria without literals come in Text alone. Otherwise the pieces hold the whole criteria
    // and Text is not sent.
    if (Pieces.empty()) Pieces.push_back(Text);
    // The charset is named because search words may hold non-ASCII letters, sent as UTF-8.
    Pieces.front() = "UID SEARCH CHARSET UTF-8 " + Pieces.front();
    std::set<int> uids;
    for (const std::string &l : fClient.Command(Pieces, Ok)) {
      if (l.rfind("* SEARCH", 0) != 0) continue;
      // Index 8 is just past "* SEARCH". For "* SEARCH 3 12" the first cut is " 3", whose space
      // atoi skips, and the second is "12"; a bare "* SEARCH" leaves the set empty.
      std::size_t pos = 8;
      while (pos < l.size()) {
        const std::size_t next = l.find(' ', pos + 1);
        const std::string n = l.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        if (!n.empty() && n != " ") uids.insert(std::atoi(n.c_str()));
        if (next == std::string::npos) break;
        pos = next + 1;
      }
    }
    return uids;
  }
  // Runs the condition lines (a group's lines without its braces) on the
  // server and locally and expects the same UIDs.
  void ExpectSameOnServerAndLocally(const char16_t *Lines) {
    TMsgComplexFilter g;
    g.SetText(std::u16string(u"{0\r\n") + Lines + u"\r\n}");
    // Without this check, lines that the parser did not take would compare an empty group and
    // prove nothing.
    ASSERT_GT(g.Count(), 0) << Utf16ToUtf8(Lines);
    bool multi = false, ok = false;
    std::vector<std::string> pieces;
    const std::string criteria = g.GetIMAPText(multi, pieces);
    // Both empty means that the condition has no server form, so there would be nothing to send.
    ASSERT_FALSE(criteria.empty() && pieces.empty()) << Utf16ToUtf8(Lines);
    const std::set<int> server = ServerFinds(criteria, pieces, ok);
    ASSERT_TRUE(ok) << Utf16ToUtf8(Lines) << ": " << criteria << " " << fClient.LastError;
    EXPECT_EQ(Show(server), Show(LocalFinds(g))) << Utf16ToUtf8(Lines) << "  criteria: " << criteria
                                                 << (pieces.empty() ? "" : pieces.front() + " ...");
  }
  std::set<int> LocalFinds(TBasicMsgFilter &F) {
    std::set<int> uids;
    for (std::size_t i = 0; i < fMessages.size(); ++i) {
      TPeerMsgSource src(fMessages[i]);
      // Index 0 is UID 1, as the server numbers a new mailbox from 1 in the order of the APPENDs.
      if (F.Test(src)) uids.insert(static_cast<int>(i) + 1);
    }
    return uids;
  }

  std::unique_ptr<TPeerServer> fServer;
  TImapClient fClient;
  // The order must stay as appended, since the index gives the UID.
  std::vector<TPeerMessage> fMessages;
};

}  // namespace
