/*
 * Checks the charset conversions against two references: the uconv program, run as a child process
 * for each code page and sample, and ICU's UTF-8 reader, called in process. RunChild supplies
 * uconv's output, ToUtf16LeBytes and Hex bring both sides into a comparable form, and the
 * UconvAgreement suite crosses kCodePages with kTexts and kByteStrings. The other tests compare
 * with fixed tables. The legacy ANSI and OEM pages are settings that outlive a test, so a test
 * that needs particular values holds a TCodePageScope while it runs.
 */
#include "foundation/charsets.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

// Sets the legacy code pages for one test and restores them afterwards.
class TCodePageScope {
public:
  // The initializers read both current pages before the body overwrites them, so the destructor
  // has the earlier values to put back. Naming only the ANSI page still changes the OEM page, to
  // 850.
  TCodePageScope(int ansi, int oem = 850) : fAnsi(LegacyAnsiCodePage()), fOem(LegacyOemCodePage()) {
    SetLegacyAnsiCodePage(ansi);
    SetLegacyOemCodePage(oem);
  }
  ~TCodePageScope() {
    SetLegacyAnsiCodePage(fAnsi);
    SetLegacyOemCodePage(fOem);
  }

private:
  int fAnsi, fOem;
};

// started stays false when a pipe or the spawn failed. exitCode is -1 then, and also for a child
// that was ended by a signal.
struct TChildResult {
  bool started = false;
  int exitCode = -1;
  std::string out;
};

// Runs a program found on PATH with an argument vector (no shell), feeds it
// input on stdin and collects its stdout (or, with errorsOnly, its stderr,
// discarding stdout).
TChildResult RunChild(const std::vector<std::string> &args, const std::string &input, bool errorsOnly = false) {
  TChildResult result;
  int inPipe[2], outPipe[2];
  if (pipe(inPipe) != 0) return result;
  if (pipe(outPipe) != 0) {
    close(inPipe[0]);
    close(inPipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order they are added, so the pipe ends are duplicated onto
  // the standard descriptors before the closes below.
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], errorsOnly ? 2 : 1);
  posix_spawn_file_actions_addopen(&actions, errorsOnly ? 1 : 2, "/dev/null", O_WRONLY, 0);
  // If the child kept this write end of its own stdin, it would never see end of input after the
  // parent closes the other copy.
  posix_spawn_file_actions_addclose(&actions, inPipe[1]);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  std::vector<char *> argv;
  // The pointers refer to the strings in args, which must therefore stay alive and unchanged until
  // posix_spawnp returns.
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // A failure comes back as the return value, not through errno.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends. With outPipe[1] still open here, read would never report
  // the end of the output after the child exits.
  close(inPipe[0]);
  close(outPipe[1]);
  if (rc != 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    return result;
  }
  result.started = true;
  // A child that exits before reading all its input would otherwise kill the test process at the
  // next write; now write fails and the loop closes the pipe. The setting stays in force after the
  // call.
  std::signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  int inFd = inPipe[1];
  // With nothing to send, stdin is closed at once so the child sees end of input, and the loop
  // polls the output pipe alone.
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  // Writing and reading share one loop. Sending all input first could deadlock: the child blocks
  // on a full output pipe while the parent blocks on a full input pipe.
  for (;;) {
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    int nfds = inFd >= 0 ? 2 : 1;
    // Five seconds without an event on either pipe, or a poll error, ends the exchange with the
    // output gathered so far.
    if (poll(fds, nfds, 5000) <= 0) break;
    if (nfds == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = write(inFd, input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      // Closing after the last byte is what tells the child that its input is complete. A failed
      // write also ends the sending, but the output is still collected.
      if (w < 0 || written == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
    // A hang-up can arrive with output still in the pipe, so it leads to a read too; only a read
    // of zero bytes or an error ends the loop.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t r = read(outPipe[0], buf, sizeof buf);
      if (r <= 0) break;
      result.out.append(buf, static_cast<std::size_t>(r));
    }
  }
  // When the loop ended before all input was sent, the child may still be waiting for more;
  // closing its stdin lets it finish so that waitpid can return.
  if (inFd >= 0) close(inFd);
  close(outPipe[0]);
  int status = 0;
  // A signal can interrupt the wait, which then has to be repeated or the child would not be
  // reaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Splits each unit by arithmetic, low byte first, so the result does not depend on the host's byte
// order: U+20AC gives AC 20. Unpaired surrogates pass through unchanged, which the samples rely
// on.
std::string ToUtf16LeBytes(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// The loop variable is unsigned so that bytes from 80 up give indexes 0 to 15: E9 is split into 14
// and 9 and becomes "E9 ". A signed char would give a negative index.
std::string Hex(std::string_view s) {
  static const char *digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : s) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
    out.push_back(' ');
  }
  return out;
}

struct TCodePageCase {
  int codePage;
  const char *icuName;  // the name uconv is given, written independently of the code
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// messages instead of the raw bytes of the struct.
void PrintTo(const TCodePageCase &c, std::ostream *os) { *os << c.codePage << " (" << c.icuName << ")"; }

// Each code page number may appear only once, because the instantiated test names are built from
// it and GoogleTest requires them to be unique.
const TCodePageCase kCodePages[] = {
    {1250, "windows-1250"}, {1251, "windows-1251"}, {1252, "windows-1252"}, {1253, "windows-1253"},
    {1254, "windows-1254"}, {1255, "windows-1255"}, {1256, "windows-1256"}, {1257, "windows-1257"},
    {1258, "windows-1258"}, {874, "windows-874-2000"}, {932, "ibm-943_P15A-2003"},
    {936, "windows-936-2000"}, {949, "windows-949-2000"}, {950, "windows-950-2000"}, {437, "ibm-437"},
    {850, "ibm-850"}, {866, "ibm-866"}, {20866, "koi8-r"}, {28591, "iso-8859-1"},
    {28605, "iso-8859-15"}, {10000, "macintosh"}, {54936, "gb18030"}, {65001, "utf-8"},
    {51932, "euc-jp"}, {50220, "iso-2022-jp"}, {65000, "utf-7"},
};

const std::u16string kTexts[] = {
    u"",
    u"plain ASCII, with\ttab and CR LF\r\n",
    u"Gr\u00FC\u00DFe \u20AC 5 \u2013 \u201Cquoted\u201D \u00A0nbsp",
    u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440 \u0451\u0401",
    u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC \u05E2\u05D1\u05E8\u05D9\u05EA \u0639\u0631\u0628\u064A",
    u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 Ti\u1EBFng Vi\u1EC7t \u0170\u0151",
    u"\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8 \u3072\u3089\u304C\u306A \uFF76\uFF80\uFF76\uFF85",
    u"\u4E2D\u6587\u6587\u672C \u7E41\u9AD4 \uD55C\uAD6D\uC5B4",
    u"emoji \U0001F600 and \U0001F4E7 mail",
    u"lone high \xD83D end",
    u"lone low \xDE00 end",
    u"high at end \xD83D",
    u"\xDE00\xD83D reversed pair",
    u"fullwidth \uFF21\uFF22 and \uFFFD replacement, \u0100 macron",
    u"+ plus and ~ tilde \\ backslash",
};

// Zero is left out, so the string has 255 bytes. Because they ascend, a double-byte page can also
// read neighbours as pairs, such as 81 82 in page 932.
std::string AllBytes() {
  std::string s;
  for (int b = 1; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// Covers unassigned bytes, double-byte pairs, sequences cut off at the end, ill-formed UTF-8 and
// the stateful encodings. An entry with a zero byte inside needs the constructor with an explicit
// length, since a plain literal would end at that byte.
const std::string kByteStrings[] = {
    "",
    "plain text\r\n",
    AllBytes(),
    "\x81\x8D\x8F\x90\x9D",
    "\x82\xA0\x82\xA2 \x93\xFA\x96\x7B",  // Shift-JIS hiragana and kanji
    "trailing lead byte \x82",
    "lead then NUL \x82",
    std::string("lead then NUL \x82\x00 z", 17),
    "\xC4\xE3\xBA\xC3 \xB0\xA1",
    "utf-8 \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
    "bad utf-8 \xC0\xAF \xE0\x80\x80 \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x82 x \x80",
    "\x1B$B$3$s\x1B(B",       // ISO-2022-JP escape sequence
    "\x1B$B$3",               // ISO-2022-JP ending inside a double-byte run
    "+AGEAYgBj- +ZeVnLIqe-",  // UTF-7
    "+AGE",
};

class UconvAgreement : public ::testing::TestWithParam<TCodePageCase> {};

// The substitute callback makes uconv replace what the target page cannot express instead of
// stopping, so exit code 0 is required even for the unpaired surrogates.
TEST_P(UconvAgreement, FromUnicodeMatchesUconv) {
  const TCodePageCase &cp = GetParam();
  for (const auto &text : kTexts) {
    TChildResult ref = RunChild({"uconv", "--callback", "substitute", "-f", "utf-16le", "-t", cp.icuName},
                                ToUtf16LeBytes(text));
    ASSERT_TRUE(ref.started) << "uconv (package icu-devtools) is needed for this test";
    // Without a usable reference, comparing has no point, so this ends the test for the page. A
    // mismatch below is only recorded and the next text still runs.
    ASSERT_EQ(ref.exitCode, 0) << cp.icuName;
    std::string ours = UnicodeToCodePage(text, cp.codePage);
    // Both sides are compared as hex because the output can hold zero bytes and control characters
    // that a message would not show.
    EXPECT_EQ(Hex(ours), Hex(ref.out)) << cp.icuName << " text " << Hex(ToUtf16LeBytes(text));
  }
}

TEST_P(UconvAgreement, ToUnicodeMatchesUconv) {
  const TCodePageCase &cp = GetParam();
  for (const auto &bytes : kByteStrings) {
    TChildResult ref = RunChild({"uconv", "--callback", "substitute", "-f", cp.icuName, "-t", "utf-16le"}, bytes);
    ASSERT_TRUE(ref.started) << "uconv (package icu-devtools) is needed for this test";
    ASSERT_EQ(ref.exitCode, 0) << cp.icuName;
    std::u16string ours = CodePageToUnicode(bytes, cp.codePage);
    EXPECT_EQ(Hex(ToUtf16LeBytes(ours)), Hex(ref.out)) << cp.icuName << " bytes " << Hex(bytes);

    // Without a callback uconv stops at the first invalid or unassigned byte
    // and says so on stderr.
    TChildResult strict = RunChild({"uconv", "-f", cp.icuName, "-t", "utf-16le"}, bytes, true);
    // Starts as true so that a conversion which forgot to write the flag would fail on the
    // well-formed samples.
    bool invalid = true;
    std::u16string checked = CodePageToUnicodeChecked(bytes, cp.codePage, invalid);
    // Either sign counts as a refusal by uconv: a non-zero exit code or any text on stderr, which
    // is why this run collects stderr.
    EXPECT_EQ(invalid, strict.exitCode != 0 || !strict.out.empty()) << cp.icuName << " bytes " << Hex(bytes);
    // The checked conversion must give the same text as the unchecked one even when it reports
    // invalid input.
    EXPECT_EQ(checked, ours);
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, UconvAgreement, ::testing::ValuesIn(kCodePages),
                         [](const ::testing::TestParamInfo<TCodePageCase> &info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the number is used, as in "cp1252", and not the ICU name
                           // with its hyphens.
                           return "cp" + std::to_string(info.param.codePage);
                         });

TEST(CodePages, SpecialNumbersAndUnknownPages) {
  // The two pages encode the same letter differently, so each result below shows whether the ANSI
  // or the OEM setting was consulted.
  TCodePageScope scope(1251, 866);
  std::u16string ye = u"\u0401";  // Cyrillic capital IO: A8 in 1251, F0 in 866
  EXPECT_EQ(UnicodeToCodePage(ye, CP_UTF16), "\xA8");  // 1200 means ANSI, not UTF-16
  EXPECT_EQ(UnicodeToCodePage(ye, CP_ACP), "\xA8");
  EXPECT_EQ(UnicodeToCodePage(ye, CP_OEMCP), "\xF0");
  EXPECT_EQ(CodePageToUnicode("\xF0", CP_OEMCP), ye);
  EXPECT_EQ(UnicodeToCodePage(u"\u00E9", CP_MACCP), "\x8E");
  EXPECT_EQ(UnicodeToCodePage(u"\u00E9", CP_UTF8), "\xC3\xA9");
  EXPECT_EQ(UnicodeToCodePage(u"", 1252), "");

  // For an unsupported page the conversions give an empty result, and the checked form also
  // reports the input as invalid.
  EXPECT_FALSE(IsCodePageSupported(12345));
  EXPECT_EQ(UnicodeToCodePage(u"abc", 12345), "");
  EXPECT_EQ(CodePageToUnicode("abc", 12345), u"");
  // The flag starts as false and must become true, then goes into the next call as true and must
  // become false, so both outcomes have to be written.
  bool invalid = false;
  EXPECT_EQ(CodePageToUnicodeChecked("abc", 12345, invalid), u"");
  EXPECT_TRUE(invalid);
  EXPECT_EQ(CodePageToUnicodeChecked("abc", 1252, invalid), u"abc");
  EXPECT_FALSE(invalid);
}

TEST(CodePages, LeadBytes) {
  EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x82));
  EXPECT_TRUE(IsDBCSLeadByteEx(932, 0xE0));
  EXPECT_FALSE(IsDBCSLeadByteEx(932, 0xA1));  // half-width katakana stand alone
  EXPECT_FALSE(IsDBCSLeadByteEx(932, 'A'));
  EXPECT_TRUE(IsDBCSLeadByteEx(936, 0xC4));
  // A single-byte page has no lead bytes, which is checked for all 256 values.
  for (int b = 0; b < 256; ++b) EXPECT_FALSE(IsDBCSLeadByteEx(1252, static_cast<unsigned char>(b)));
  {
    // IsDBCSLeadByte takes no page and answers for the current legacy ANSI page. The inner block
    // ends the scope early, so the same byte must stop being a lead byte once the former page is
    // back.
    TCodePageScope scope(949);
    EXPECT_TRUE(IsDBCSLeadByte(0xB0));
  }
  EXPECT_FALSE(IsDBCSLeadByte(0xB0));
}

TEST(CodePages, FontCharsets) {
  // The answers 1 and 2 are the special numbers CP_OEMCP and CP_MACCP rather than actual pages.
  // The last three inputs, 130, 1 and -1, give 0, which is CP_ACP.
  const std::pair<int, int> table[] = {{0, 1252},   {77, 2},     {128, 932},  {129, 949},  {134, 936},
                                       {136, 950},  {161, 1253}, {162, 1254}, {177, 1255}, {178, 1256},
                                       {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}, {255, 1},
                                       {130, 0},    {1, 0},      {-1, 0}};
  for (auto [charset, cp] : table) EXPECT_EQ(FontCharsetToCodePage(charset), cp) << charset;
}

// The cases sit on both sides of each limit. E0 A0 80 is U+0800, the first character that needs
// three bytes, while E0 9F BF would decode to U+07FF, which fits in two, and is refused. Likewise
// F4 8F BF BF is U+10FFFF and F4 90 80 80 would be U+110000.
TEST(Utf8Test, AcceptsWellFormedAndRefusesTheRest) {
  struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"ascii", true},
      {std::string("nul\0inside", 10), true},
      {"\xC2\x80", true},
      {"\xDF\xBF", true},
      {"\xE0\xA0\x80", true},
      {"\xE2\x82\xAC", true},
      {"\xED\x9F\xBF", true},          // U+D7FF
      {"\xEE\x80\x80", true},          // U+E000
      {"\xEF\xBF\xBF", true},
      {"\xF0\x90\x80\x80", true},      // U+10000
      {"\xF0\x9F\x98\x80", true},      // emoji
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {"\xC0\x80", false},             // overlong NUL
      {"\xC1\xBF", false},             // overlong
      {"\xE0\x9F\xBF", false},         // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", false},     // overlong four-byte form
      {"\xED\xA0\x80", false},         // high surrogate
      {"\xED\xBF\xBF", false},         // low surrogate
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false},                 // stray continuation
      {"a\xC3", false},                // truncated at the end
      {"\xE2\x82", false},
      {"\xF0\x9F\x98", false},
      {"\xE2\x82x", false},            // continuation missing
      {std::string("\xC3\0", 2), false},
      {std::string("ok\0\xE9", 4), false},  // bytes after a zero byte count too
  };
  for (const auto &c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << Hex(c.bytes);
}

// ICU's strict UTF-8 reader as the reference: it refuses exactly the
// ill-formed sequences (overlong forms, surrogates, values above U+10FFFF,
// truncations).
bool IcuAcceptsUtf8(const std::string &s) {
  // Sixteen units are ample for the sequences of at most four bytes passed here. Input that needs
  // more would be reported as a buffer overflow and so count as refused.
  UChar buf[16];
  int32_t len = 0;
  // ICU functions return at once when they are handed a failure code, so this has to start as
  // U_ZERO_ERROR.
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8(buf, 16, &len, s.data(), static_cast<int32_t>(s.size()), &err);
  return U_SUCCESS(err);
}

TEST(Utf8Test, AgreesWithIcuOnEveryShortSequence) {
  // Trying all values for the third and fourth byte would take too long, so these stand for them:
  // both ends of the continuation range 80 to BF, the inner limits 8F/90 and 9F/A0, and bytes
  // outside the range.
  const unsigned char tails[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xF4, 0xFF};
  std::string s;
  std::size_t mismatches = 0;
  auto check = [&](const std::string &bytes) {
    // The counter moves only when the two disagree, and only the first ten disagreements are
    // printed. The loops make 864512 checks, so a general fault would otherwise flood the log.
    if (IsValidUtf8(bytes) != IcuAcceptsUtf8(bytes) && ++mismatches <= 10) ADD_FAILURE() << Hex(bytes);
  };
  for (int a = 0; a < 256; ++a) {
    check(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) {
      // Assigning a braced list of chars keeps zero bytes as content, which assigning a C string
      // would not.
      s = {static_cast<char>(a), static_cast<char>(b)};
      check(s);
      // Lead bytes below E0 start sequences of at most two bytes, so longer ones are tried from E0
      // up, and four-byte ones from F0 up.
      if (a < 0xE0) continue;
      for (unsigned char c : tails) {
        s = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        check(s);
        if (a < 0xF0) continue;
        for (unsigned char d : tails) {
          s = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
          check(s);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(DecodeUtf8OrAnsiTest, ChoosesWideningUtf8OrLegacyCodePage) {
  // Fixes the legacy page so that the fallback results are known: bytes that are not valid UTF-8
  // are read one by one in 1251, where CF is U+041F.
  TCodePageScope scope(1251);
  struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"", u""},
      {"plain\r\n\x0C\x1B\x7F", u"plain\r\n\x0C\x1B\x7F"},    // widened
      {"tab\there", u"tab\there"},                             // through the UTF-8 branch
      {"caf\xC3\xA9", u"caf\u00E9"},                           // UTF-8
      {"smile \xF0\x9F\x98\x80", u"smile \U0001F600"},         // four-byte UTF-8 stays UTF-8
      {"\xCF\xF0\xE8\xE2\xE5\xF2", u"\u041F\u0440\u0438\u0432\u0435\u0442"},  // 1251
      {"\xED\xA0\x80", u"\u043D\u00A0\u0402"},                 // encoded surrogate: legacy
      {"\xC0\xAF", u"\u0410\u0407"},                           // overlong: legacy
  };
  for (const auto &c : cases) EXPECT_EQ(DecodeUtf8OrAnsi(c.bytes), c.text) << Hex(c.bytes);
  // A tab and a zero byte count as non-plain, while CR, LF, form feed, escape and DEL do not. That
  // is why the tab sample above goes through UTF-8 validation although it is pure ASCII.
  EXPECT_TRUE(HasNonPlainBytes("\t"));
  EXPECT_TRUE(HasNonPlainBytes(std::string("a\0", 2)));
  EXPECT_FALSE(HasNonPlainBytes("\r\n\x0C\x1B ~\x7F"));
}

TEST(MarkedForms, RoundTripsAndPrefixes) {
  // Unmarked bytes are read in the legacy page, so the page is fixed: in 1252, E9 is U+00E9.
  TCodePageScope scope(1252);
  EXPECT_EQ(WideToMarkedUtf8(u""), "");
  EXPECT_EQ(WideToMarkedUtf8(u"plain"), "plain");
  EXPECT_EQ(MarkedUtf8ToWide("plain"), u"plain");
  // The mark FE FF is added only when the text is not plain ASCII. The literal is split after \xFF
  // because the letters "caf" are hex digits and would be taken into the escape.
  EXPECT_EQ(WideToMarkedUtf8(u"caf\u00E9 \U0001F600"), "\xFE\xFF" "caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(MarkedUtf8ToWide("\xFE\xFF" "caf\xC3\xA9 \xF0\x9F\x98\x80"), u"caf\u00E9 \U0001F600");
  EXPECT_EQ(MarkedUtf8ToWide("\xFE\xFF"), u"\u00FE\u00FF");   // too short for the mark
  EXPECT_EQ(MarkedUtf8ToWide("\xFE\xFF\xC3"), u"");            // undecodable rest
  EXPECT_EQ(MarkedUtf8ToWide("caf\xE9"), u"caf\u00E9");

  // The prefix is matched exactly: all four characters are needed and the case counts.
  EXPECT_TRUE(HasW8Prefix(":w8:"));
  EXPECT_FALSE(HasW8Prefix(":w8"));
  EXPECT_FALSE(HasW8Prefix(":W8:x"));
  EXPECT_EQ(W8ToWide(":w8:\xC3\xA9"), u"\u00E9");
  EXPECT_EQ(W8ToWide("\xC3\xA9"), u"\u00C3\u00A9");
  // An undecodable rest becomes U+FFFD here, whereas the FE FF form above gives an empty string.
  EXPECT_EQ(W8ToWide(":w8:\xC3"), u"\uFFFD");
}

TEST(RawForms, WideningNarrowingAndByteOrders) {
  // Bytes are paired low byte first: 61 00 gives "a" and AC 20 gives U+20AC. The fifth byte has no
  // partner and is dropped; a single byte therefore gives an empty string.
  EXPECT_EQ(BytesAsWide(std::string("a\0\xAC\x20\x7F", 5)), u"a\u20AC");
  EXPECT_EQ(BytesAsWide("x"), u"");
  EXPECT_EQ(Utf16BeToWide(std::string("\0a\x20\xAC\x01", 5)), u"a\u20AC");
  EXPECT_EQ(Utf16BeToWide("x"), u"");
  EXPECT_EQ(WidenBytes("a\xE9\xFF"), u"a\u00E9\u00FF");
  // Only the low byte of each unit is kept, so U+0141 becomes 41, the letter "A".
  EXPECT_EQ(NarrowLowBytes(u"a\u00E9\u0141"), "a\xE9\x41");

  // The default character also decides what is kept: with '?' the E9 is replaced, with 80 it stays
  // and only U+0141 is replaced. The no-break space becomes an ordinary space in both cases.
  EXPECT_EQ(NarrowToAsciiA(u"caf\u00E9\u00A0x\u0141", '?'), "caf? x?");
  EXPECT_EQ(NarrowToAsciiA(u"caf\u00E9\u00A0x\u0141", '\x80'), "caf\xE9 x\x80");
  EXPECT_EQ(NarrowToAsciiA(u"", '?'), "");

  EXPECT_EQ(CharBelowCyrillicOrDef(u'\u044F', u'?'), u'\u044F');
  EXPECT_EQ(CharBelowCyrillicOrDef(u'\u0450', u'?'), u'?');
  // Both functions must give the same answers. The non-ASCII character stands once at the start
  // and once at the end, so a scan from either direction has to cross the whole string.
  for (auto f : {HasNonAsciiW, HasNonAsciiFromEndW}) {
    EXPECT_FALSE(f(u""));
    EXPECT_FALSE(f(u"abc\x7F"));
    EXPECT_TRUE(f(u"\u0080abc"));
    EXPECT_TRUE(f(u"abc\u00E9"));
  }
  EXPECT_FALSE(HasHighBitA("abc\x7F"));
  EXPECT_TRUE(HasHighBitA("abc\x80"));
}

TEST(CharScript, ClassesAndGaps) {
  // Class 0 means that the character belongs to no class. Many entries are neighbours across a
  // limit, such as U+9FA5 in class 25 and U+9FA6 in none.
  const std::pair<char16_t, int> table[] = {
      {u'0', 1},      {u'9', 1},      {u'A', 2},      {u'z', 2},      {u'@', 0},      {u'\u00C0', 3},
      {u'\u00D7', 0}, {u'\u00F8', 3}, {u'\u0384', 4}, {u'\u0385', 0}, {u'\u0401', 5}, {u'\u0450', 0},
      {u'\u0451', 5}, {u'\u0531', 6}, {u'\u10D0', 7}, {u'\u05D0', 8}, {u'\u0621', 9}, {u'\u0905', 10},
      {u'\u09B2', 11}, {u'\u0A5E', 12}, {u'\u0AE0', 13}, {u'\u0B05', 14}, {u'\u0B9C', 15},
      {u'\u0C60', 16}, {u'\u0CE1', 17}, {u'\u0D61', 18}, {u'\u0E01', 19}, {u'\u0E31', 0},
      {u'\u0EC6', 20}, {u'\u3041', 21}, {u'\u30FE', 22}, {u'\u3105', 23}, {u'\u11F9', 24},
      {u'\u4E00', 25}, {u'\u9FA5', 25}, {u'\u9FA6', 0}, {u'\uFE73', 0}, {u'\uFFDC', 25},
      {u'\uFFDD', 0}, {u'\uFFFF', 0},  {u'\0', 0},
  };
  for (auto [ch, cls] : table) EXPECT_EQ(GetCharScript(ch), cls) << std::hex << int(ch);
}

}  // namespace

// The byte-order mark decides before the name; a converter tells whether the
// bytes were its own; an unknown name (or one naming a file) widens the bytes.
TEST(DecodeTextByCharset, MarkThenConverterThenBytes) {
  struct TCase {
    std::string Bytes;
    std::u16string Charset, Text, Found;
    bool Valid;
  };
  // Charset is the name passed in and Found the name expected afterwards. A mark overrides the
  // name, so FF FE under "iso-8859-1" comes back as "unicode", and the mark itself is not part of
  // the text.
  const TCase cases[] = {
      {std::string("\xFF\xFE" "a\0b\0", 6), u"iso-8859-1", u"ab", u"unicode", true},
      {std::string("\xFE\xFF\0a\0b", 6), u"", u"ab", u"unicodeFFFE", true},
      {"\xEF\xBB\xBF" "caf\xC3\xA9", u"koi8-r", u"caf\u00e9", u"utf-8", true},
      {"\x84\x31\x95\x33" "a", u"", u"a", u"gb-18030", true},
      {"caf\xE9", u"iso-8859-1", u"caf\u00e9", u"iso-8859-1", true},
      {"caf\xE9", u"utf-8", u"caf\uFFFD", u"utf-8", false},
      {"caf\xE9", u"no-such-charset", u"caf\u00e9", u"no-such-charset", false},
      {"ab", u"../../tmp/evil", u"ab", u"../../tmp/evil", false},
      {std::string("a\0\xAC\x20", 4), u"unicode", u"a\u20AC", u"unicode", true},
      {std::string("\0a\x20\xAC", 4), u"unicodeFFFE", u"a\u20AC", u"unicodeFFFE", true},
  };
  for (const TCase &c : cases) {
    // The names here are pure ASCII, so copying unit by unit into a narrow string loses nothing.
    SCOPED_TRACE(std::string(c.Charset.begin(), c.Charset.end()));
    // The call rewrites the name in place, so it gets a copy of the table entry.
    std::u16string charset = c.Charset;
    // Starts as the opposite of the expected answer, so a call that leaves the flag alone fails.
    bool valid = !c.Valid;
    EXPECT_EQ(DecodeTextByCharset(c.Bytes, charset, valid), c.Text);
    EXPECT_EQ(charset, c.Found);
    EXPECT_EQ(valid, c.Valid);
  }
}
