// Differential test of structured header values: address lists, dates and
// message identifiers read by Pellam, by GMime 3 (gmime_headers) and by
// Python's email package (python_headers.py). The corpus is the header fields
// of the shared and the hand-made fixture messages plus generated values. Where Pellam's own
// rules make it read a value differently from a peer, the rule is listed in
// the tables below with the reason; every other difference fails the test.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "msgformat/mail_dates.h"
#include "msgformat/message_ids.h"
#include "platform/utf.h"
#include "tests/differential/reader_forms.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

// Turns header values from fixtures and generators into a list of cases, sends them to a peer
// program as one "<mode> <hex>" line each, and pairs the answer lines with the cases by position.
// Both readings are brought to one text form, so a plain string comparison decides. A difference
// passes only when a rule in the table covers that mode, peer and value; otherwise it is reported
// as a failure. Both tests share the corpus and the comparison and differ in the program they
// start and in how it receives its files.
extern char **environ;

namespace {

using namespace differential;

enum class Mode { Addr, Date, MsgId };
// These words open each line sent to a peer. The GMime helper compares them literally and answers
// "?" to others, so a new mode needs the same word on both sides.
const char *ModeName(Mode m) { return m == Mode::Addr ? "addr" : m == Mode::Date ? "date" : "msgid"; }

// The value is kept raw, including any CR LF of a folded list; origin serves only the failure
// text.
struct Case {
  Mode mode;
  std::string value;
  std::string origin;  // fixture file or "generated"
};

// Runs argv with stdin from In and stdout to Out; true when it exits with 0.
bool RunProgram(const std::vector<std::string> &argv, const std::string &In, const std::string &Out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Both files are opened in the child, so this process's own standard input and output stay as
  // they are.
  posix_spawn_file_actions_addopen(&fa, 0, In.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char *> args;
  // The pointers refer into argv's strings, which outlive the call; the cast is there because
  // posix_spawnp takes non-const char pointers.
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH, which lets "python3" be given by its bare name. It returns the
  // error number itself rather than setting errno.
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // The exit code has a meaning only after a normal exit, so a child killed by a signal counts as
  // failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file that cannot be opened gives an empty list, which the caller notices by the line count.
std::vector<std::string> ReadLines(const std::string &Path) {
  std::ifstream f(Path);
  std::vector<std::string> r;
  for (std::string l; std::getline(f, l);) r.push_back(l);
  return r;
}

// ---- Canonical forms compared between the readers

// Pellam's entries of an address list value, in the form of reader_forms.h.
std::string PellamAddr(const std::string &value, bool decoded) {
  TRFCAddressList l;
  l.AddFromString(std::string_view(value));
  return CanonPellamAddresses(&l, decoded);
}

TFileTime SentinelNow() { return 0x0100000000000000LL; }  // a "now" no header names

// Gives the date in the text form the GMime helper prints, so the two can be compared as strings.
// Numbers are not padded: 10:05:30 at +0100 ends as "10:5:30 60", with the offset in minutes.
std::string PellamDate(const std::string &value) {
  TDateTime dt = 0;
  TDateTimeEx ex;
  if (!ParseRFCDate(value, dt, ex)) return "invalid";
  // The parser may report success and yet hand back the current time. The tests install
  // SentinelNow as the clock, so a result equal to it, moved to local time like ex.LocalTime, is
  // taken as no date.
  if (ex.LocalTime == UtcFileTimeToLocalFileTime(SentinelNow())) return "invalid";
  TSystemTime st;
  FileTimeToSystemTime(ex.LocalTime, st);
  char b[80];
  std::snprintf(b, sizeof b, "%d-%d-%d %d:%d:%d %d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                ex.UtcOffset);
  return b;
}

std::string PellamMsgId(const std::string &value) { return ExtractMsgID(value); }

// The peers write "-" for no identifier, while Pellam's side is compared as an empty string;
// anything else is hex with the angle brackets included.
std::string CanonMsgIdLine(const std::string &line) { return line == "-" ? "" : Unhex(line); }

// ---- Where Pellam differs on purpose

// A piece between commas that holds neither '@' nor '<' (an unquoted comma in a display name).
bool HasBarePiece(const std::string &v) {
  // For "Doe, John <jd@host>" the comma leaves "Doe" as a piece without '@' or '<', so the answer
  // is true. "a@host1, b@host2" has an '@' in both pieces and gives false.
  auto pieces = SplitAddressList(v);
  if (!pieces) return false;
  for (int i = 0; i < pieces->Count(); ++i) {
    std::string p = pieces->Strings(i);
    if (p.find('@') == std::string::npos && p.find('<') == std::string::npos) return true;
  }
  return false;
}

// A '<...>' with text and no '@' in it.
bool HasAngleWithoutAt(const std::string &v) {
  // "<moore>" answers true and "<a@b>" false. An empty "<>" is passed over here because it has a
  // rule of its own, and a '<' that is never closed ends the scan.
  for (std::size_t lt = v.find('<'); lt != std::string::npos; lt = v.find('<', lt + 1)) {
    const std::size_t gt = v.find('>', lt);
    if (gt == std::string::npos) return false;
    const std::string inner = v.substr(lt + 1, gt - lt - 1);
    if (!inner.empty() && inner.find('@') == std::string::npos) return true;
  }
  return false;
}

// An encoded word "=?...?=" whose text holds a ':'.
bool HasEncodedWordWithColon(const std::string &v) {
  // In "=?utf-8?q?a:b?=" the word starts at 0 and its end mark is found at 13, so the 13
  // characters between are searched and the ':' is found.
  for (std::size_t b = v.find("=?"); b != std::string::npos; b = v.find("=?", b + 2)) {
    const std::size_t e = v.find("?=", b + 2);
    if (e == std::string::npos) return false;
    if (v.substr(b, e - b).find(':') != std::string::npos) return true;
  }
  return false;
}

// One excuse for a difference. The predicate sees only the raw value, not the two readings, so it
// excuses whatever difference such a value shows; keep it as narrow as the reason allows.
struct OnPurpose {
  Mode mode;
  const char *peer;  // "gmime", "python" or "*"
  const char *reason;
  std::function<bool(const std::string &)> applies;
};

// The table is built once and lives until the program ends, which keeps the pointers that FindRule
// returns valid. Order matters only for which reason gets counted when several rules fit.
const std::vector<OnPurpose> &OnPurposeRules() {
  static const std::vector<OnPurpose> rules = {
      {Mode::Addr, "*", "an empty '<>' is an address of its own (it reads as Postmaster)",
       [](const std::string &v) { return v.find("<>") != std::string::npos; }},
      {Mode::Addr, "gmime", "an unquoted comma always separates addresses, also inside a display name",
       [](const std::string &v) { return HasBarePiece(v); }},
      {Mode::Date, "*", "two-digit years below 50 are 20xx, from 50 19xx; 50 to 200 add 1900",
       [](const std::string &v) { return v.find(" 49 ") != std::string::npos || v.find(" 50 ") != std::string::npos ||
                                         v.find(" 68 ") != std::string::npos || v.find(" 200 ") != std::string::npos; }},
      {Mode::Date, "*", "dotted dates are read month first, day first in zones from UTC+2 east",
       [](const std::string &v) { return v.find('.') != std::string::npos; }},
      {Mode::Date, "*", "zone names beyond RFC 822 (CET, CEST, MSK) and single letters read by their first letter",
       [](const std::string &v) {
         // Only the end of the value is tested, with the blank before the name: "10:00 CET" fits,
         // while "+0100 (CET)" does not. The size test must come first, because a shorter value
         // would make the start position wrap around and compare would throw.
         for (const char *z : {" CET", " CEST", " MSK", " K", " BST", " N", " Y", " A"})
           if (v.size() >= std::strlen(z) && v.compare(v.size() - std::strlen(z), std::string::npos, z) == 0) return true;
         return false;
       }},
      {Mode::Date, "*", "AM and PM after the time move the hour",
       [](const std::string &v) { return v.find(" AM") != std::string::npos || v.find(" PM") != std::string::npos; }},
      // Limits of the peers rather than rules of ours:
      {Mode::Addr, "python", "Python's getaddresses gives nothing for a value with a domain literal",
       [](const std::string &v) { return v.find('[') != std::string::npos; }},
      {Mode::Addr, "python", "Python's getaddresses drops the inner parentheses of a nested comment",
       [](const std::string &v) { return v.find("((") != std::string::npos || v.find("(a (") != std::string::npos; }},
      {Mode::Date, "python", "Python's parsedate_tz does not check the day against the month",
       [](const std::string &v) {
         TRFCTokenList l;
         bool complete = true;
         TokenizeRFC822(v, l, complete);
         // Looks for a number directly followed by a month name. "31 Feb" and "31 Jun" fit, "31
         // Dec" does not; for February every day from 29 on fits, whatever the year.
         for (int i = 0; i + 1 < l.Count(); ++i) {
           int d = l.GetItemValue(i);
           std::string m = LowerCaseAsciiA(l.GetItemText(i + 1));
           if ((d == 31 && (m == "feb" || m == "apr" || m == "jun" || m == "sep" || m == "nov")) ||
               (d >= 29 && m == "feb"))
             return true;
         }
         return false;
       }},
      {Mode::Date, "python", "Python's parsedate_tz does not pass a comment before the zone",
       [](const std::string &v) { return v.find('(') != std::string::npos; }},
      {Mode::Addr, "python", "Python's getaddresses gives nothing when a display name holds an unquoted '@'",
       [](const std::string &v) {
         auto lt = v.find('<');
         // Limited to values without any quote, where an '@' stands before the first '<', as in
         // "a@b Smith <c@d>".
         return lt != std::string::npos && v.find('"') == std::string::npos && v.substr(0, lt).find('@') != std::string::npos;
       }},
      {Mode::Addr, "python", "Python's getaddresses gives nothing for a group whose name is a quoted string",
       [](const std::string &v) { return v.find("\": ") != std::string::npos; }},
      {Mode::Addr, "*", "an angle-addr without '@' is no address (RFC 5322 3.4)",
       [](const std::string &v) { return HasAngleWithoutAt(v); }},
      {Mode::Addr, "*", "an encoded word is one word, also when its text holds a ':'",
       [](const std::string &v) { return HasEncodedWordWithColon(v); }},
      {Mode::MsgId, "gmime", "an empty '<>' is no identifier",
       [](const std::string &v) { return v.find("<>") != std::string::npos; }},
  };
  return rules;
}

// Answers the first rule for this mode whose peer is the given one or "*" and whose predicate
// accepts the value; null means the difference is unexplained.
const OnPurpose *FindRule(Mode mode, const std::string &peer, const std::string &value) {
  for (const auto &r : OnPurposeRules()) {
    if (r.mode == mode && (std::string(r.peer) == "*" || peer == r.peer) && r.applies(value)) return &r;
  }
  return nullptr;
}

// ---- Corpus

// Unfolded header fields of one message (up to its first empty line).
std::vector<std::pair<std::string, std::string>> HeaderFields(const std::string &path) {
  // Opened as binary so that the bytes arrive unchanged; the CR is removed by hand, which makes CR
  // LF and LF files read alike. Without that, a line holding only CR would not end the header.
  std::ifstream f(path, std::ios::binary);
  std::vector<std::pair<std::string, std::string>> fields;
  for (std::string line; std::getline(f, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    // A continuation joins the field before it with a single blank in place of its own
    // indentation. On the very first line there is no such field, and the line is handled like any
    // other.
    if ((line[0] == ' ' || line[0] == '\t') && !fields.empty()) {
      fields.back().second += " " + TrimA(line);
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    fields.emplace_back(LowerCaseAsciiA(TrimA(line.substr(0, colon))), TrimA(line.substr(colon + 1)));
  }
  return fields;
}

// The header values of the files with the extension ext (bodies alone left out).
void AddFixtureCases(std::vector<Case> &cases, const std::vector<std::filesystem::path> &files, const std::string &ext) {
  for (const auto &file : files) {
    const std::string n = file.filename().string();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (file.extension() != ext || n.rfind("body.", 0) == 0) continue;
    for (const auto &[name, value] : HeaderFields(file.string())) {
      // 4000 bytes become 8000 hex digits, well inside the GMime helper's line buffer. A line
      // longer than the buffer would be read in pieces and answered more than once, shifting the
      // pairing of all later cases.
      if (value.size() > 4000) continue;  // keeps the helper lines short
      if (name == "from" || name == "to" || name == "cc" || name == "bcc" || name == "reply-to" ||
          name == "sender")
        cases.push_back({Mode::Addr, value, n});
      else if (name == "date")
        cases.push_back({Mode::Date, value, n});
      else if (name == "message-id" || name == "references" || name == "in-reply-to")
        cases.push_back({Mode::MsgId, value, n});
    }
  }
}

// Builds values that need no fixture file: seven names, five addresses and three comments give 105
// single addresses, followed by lists, encoded words, edge forms, dates and identifier chains.
void AddGeneratedCases(std::vector<Case> &cases) {
  const std::vector<std::string> names = {"",          "John Doe",           "\"Doe, John\"",     "\"J. \\\"Q\\\" Doe\"",
                                          "Mary-Jane", "\"a (b) c\"",         "John Q. Public"};
  const std::vector<std::string> addrs = {"jd@host", "j.d@sub.host.example", "\"j d\"@host", "jd@[10.0.0.1]",
                                          "first.last+tag@example.org"};
  const std::vector<std::string> comments = {"", " (home)", " (a (nested) one)"};
  std::vector<std::string> singles;
  for (std::size_t n = 0; n < names.size(); ++n)
    for (std::size_t a = 0; a < addrs.size(); ++a)
      for (std::size_t c = 0; c < comments.size(); ++c) {
        if (names[n].empty())
          singles.push_back(addrs[a] + comments[c]);
        else if (c == 0)
          singles.push_back(names[n] + " <" + addrs[a] + ">");
        else
          singles.push_back(names[n] + " <" + addrs[a] + ">" + comments[c]);
      }
  for (const auto &s : singles) cases.push_back({Mode::Addr, s, "generated"});
  // Joins neighbours in threes, 35 lists from the 105 singles, with the second comma followed by a
  // fold so that the peers also meet CR LF and a tab inside a value.
  for (std::size_t i = 0; i + 2 < singles.size(); i += 3)
    cases.push_back({Mode::Addr, singles[i] + ", " + singles[i + 1] + ",\r\n\t" + singles[i + 2], "generated"});
  // The word with "=2C" holds an encoded comma, which must not separate addresses.
  for (const char *v : {"=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>", "=?utf-8?B?SsO2cmc=?= <j@h>",
                        "=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", "jd@host (=?utf-8?q?B=C3=BCro?=)",
                        "=?utf-8?q?Doe=2C_John?= <jd@host>", "=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?= <ab@host>"})
    cases.push_back({Mode::Addr, v, "generated"});
  for (const char *v : {"Doe, John <jd@host>", "<>", "Friends: a@host1, b@host2;", "<@relay:jd@host>",
                        "undisclosed-recipients:;", "a@b,,c@d", "  spaced@host  ", "Team: x@y.z, c@z.z;",
                        "a@h, \"The Team\": Ann <a@t>, b@t; c@h", "John Q. Public: jqp@h;, Empty:;, x@h"})
    cases.push_back({Mode::Addr, v, "generated"});

  const std::vector<std::string> wdays = {"", "Tue, ", "Sun, "};
  const std::vector<std::string> days = {"1", "13", "31", "07"};
  const std::vector<std::string> months = {"Jan", "Feb", "Jun", "Dec", "Sep"};
  const std::vector<std::string> years = {"2026", "1999", "2000", "1970", "2037"};
  const std::vector<std::string> times = {"10:05", "10:05:30", "23:59:59", "00:00:00"};
  const std::vector<std::string> zones = {"+0100", "-0500", "GMT", "UT", "EST", "PDT", "+0000",
                                          "+0100 (CET)", "-0330", "+1345"};
  // Different divisors make the parts change at different speeds, so 300 values sample the
  // combinations instead of listing them all. For i = 37 this gives "Tue, 1 Dec 2026 00:00:00
  // +0100 (CET)". Weekdays are not matched to the dates, and impossible days such as 31 Feb come
  // up at i = 18.
  for (std::size_t i = 0; i < 300; ++i) {
    std::string v = wdays[i % 3] + days[i / 3 % 4] + " " + months[i / 12 % 5] + " " + years[i / 7 % 5] + " " +
                    times[i / 5 % 4] + " " + zones[i % 10];
    cases.push_back({Mode::Date, v, "generated"});
  }

  // Many of these sit on the borders of the rules above: years 49 and 50, and the same dotted date
  // at +0100 and at +0200.
  for (const char *v : {"13 Dec 49 10:00 +0000", "13 Dec 50 10:00 +0000", "13 Dec 68 10:00 +0000",
                        "13 Dec 200 10:00 +0000", "Tue, 13 Dec 2026 10:00 CET", "Tue, 13 Dec 2026 10:00 CEST",
                        "Tue, 13 Dec 2026 10:00 K", "Tue, 13 Dec 2026 10:00 BST", "Tue, 13 Dec 2026 10:00 N",
                        "12.11.2026 10:00 +0100", "12.11.2026 10:00 +0200", "Tue, 13 Dec 2026 10:00 PM EST",
                        "13-Dec-2026 10:05:30 +0100", "Sun Dec 13 10:05:30 2026", "Tue, 13 Dec 2026 10:00:00 +0100 (CET)",
                        "13 December 2026 10:00 -0800", "Tue, 1 Jan 2030 00:00:00 Z"})
    cases.push_back({Mode::Date, v, "generated"});

  std::string refs;
  for (int i = 0; i < 12; ++i) {
    // The string grows with each step and is added each time, giving chains of 1 to 12
    // identifiers. A fold comes before every third one (3, 6 and 9), a blank before the others, so
    // the last identifier has to be found across folds.
    refs += (i ? (i % 3 ? " " : "\r\n ") : "") + std::string("<id") + std::to_string(i) + "." + std::to_string(i * 7) +
            "@host" + std::to_string(i % 4) + ".example>";
    cases.push_back({Mode::MsgId, refs, "generated"});
  }
  for (const char *v : {"<a@b> (comment) <c@d>", "<\"quoted local\"@host>", "<x@[127.0.0.1]>", "<a.b.c@d>"})
    cases.push_back({Mode::MsgId, v, "generated"});
}

// The replaced clock is process-wide and must be in place before any date is read, since
// PellamDate recognises a fallback to the current time only by that value.
class HeaderValuesDifferential : public ::testing::Test {
protected:
  void SetUp() override { SetUtcClock(&SentinelNow); }
  void TearDown() override { SetUtcClock(nullptr); }

  // Writes the corpus, runs one peer and compares; answers the differences that no rule explains.
  void Compare(const std::string &peer, const std::vector<std::string> &argv, const std::vector<Case> &cases,
               bool passInOutAsArgs) {
    const TTempDir temp("diff");
    const std::string in = temp / "in.txt", out = temp / "out.txt";
    {
      // The inner block closes the stream, so the whole corpus is on disk before the peer starts.
      // Hex keeps a value with CR LF on one line, which the pairing by line relies on.
      std::ofstream f(in);
      for (const auto &c : cases) f << ModeName(c.mode) << ' ' << Hex(c.value) << '\n';
    }
    std::vector<std::string> args = argv;
    // Such a peer gets both paths as arguments and writes the output file itself, so its standard
    // output is discarded.
    if (passInOutAsArgs) {
      args.push_back(in);
      args.push_back(out);
    }
    ASSERT_TRUE(RunProgram(args, in, passInOutAsArgs ? "/dev/null" : out)) << peer;
    std::vector<std::string> lines = ReadLines(out);
    // Answers are matched by index alone; with one line missing or extra, every later comparison
    // would be between different values.
    ASSERT_EQ(lines.size(), cases.size()) << peer;
    std::map<std::string, int> explained;
    int compared = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case &c = cases[i];
      std::string mine, theirs;
      switch (c.mode) {
        case Mode::Addr:
          // GMime hands out names with encoded words already decoded and Python's getaddresses
          // leaves them as written, so Pellam's form follows the peer.
          mine = PellamAddr(c.value, peer == "gmime");
          theirs = CanonPeerAddresses(lines[i]);
          break;
        case Mode::Date:
          mine = PellamDate(c.value);
          theirs = lines[i];
          break;
        case Mode::MsgId:
          // A peer answers "?" for what it does not read; such a case is left out before it is
          // counted as compared.
          if (lines[i] == "?") continue;
          mine = PellamMsgId(c.value);
          theirs = CanonMsgIdLine(lines[i]);
          break;
      }
      ++compared;
      if (mine == theirs) continue;
      // Rules are consulted only after a real mismatch, so the printed counts are differences that
      // occurred, not values that merely fit a rule.
      if (const OnPurpose *r = FindRule(c.mode, peer, c.value)) {
        ++explained[r->reason];
        continue;
      }
      ADD_FAILURE() << peer << " " << ModeName(c.mode) << " (" << c.origin << ") value [" << c.value
                    << "]\n  pellam: [" << mine << "]\n  " << peer << ": [" << theirs << "]";
    }
    // Keeps a run in which nearly everything was left out from passing as a success.
    EXPECT_GT(compared, 100) << peer;
    std::printf("%s: %d values compared\n", peer.c_str(), compared);
    for (const auto &[reason, n] : explained) std::printf("%s: %d differences on purpose: %s\n", peer.c_str(), n, reason.c_str());
  }

  std::vector<Case> Corpus() {
    std::vector<Case> cases;
    AddFixtureCases(cases, PELLAM_MIME_CORPUS(), ".txt");
    AddFixtureCases(cases, CorpusFiles({PELLAM_MESSAGES_DIR}), ".eml");
    AddGeneratedCases(cases);
    return cases;
  }
};

TEST_F(HeaderValuesDifferential, AgainstGMime) {
  const std::string helper = PELLAM_GMIME_HELPER;
  if (helper.empty() || access(helper.c_str(), X_OK) != 0) GTEST_SKIP() << "GMime 3 helper not built";
  Compare("gmime", {helper}, Corpus(), false);
}

TEST_F(HeaderValuesDifferential, AgainstPythonEmail) {
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  // The last argument makes Compare append the input and output paths after the script's own path.
  Compare("python", {"python3", std::string(PELLAM_DIFFERENTIAL_DIR) + "/python_headers.py"}, Corpus(),
          true);
}

}  // namespace
