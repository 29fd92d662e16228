// Search speed side by side with peers, over a generated mbox of 10,000
// messages (PELLAM_BENCH_MESSAGES changes the count):
//  - the search text loader (decoded headers, text parts, HTML as text) and
//    GMime 3 constructing the same messages and decoding their headers and
//    text parts to UTF-8;
//  - a regular-expression search counting matching lines, TPcre against
//    pcre2grep -c on the same file.
// Prints MB/s for each. Exits non-zero when a peer is missing or a run does
// not see every message or the same matching lines.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/file_streams.h"
#include "foundation/lists.h"
#include "foundation/regexp.h"
#include "msgformat/mime_coders.h"
#include "msgformat/search_loaders.h"
#include "platform/utf.h"
#include "bench/bench_corpus.h"
#include "bench/bench_goals.h"

#ifdef PELLAM_HAVE_GMIME
#include <gmime/gmime.h>
#endif

// Builds one mbox of varied MIME messages and times up to four jobs on it, one after another. The
// file is the only thing the jobs share: each gets its path and does its own opening and reading
// inside the timed span. Each job returns a count, and main checks these counts before it trusts a
// speed. A step that cannot go on ends the run through Fail, while a wrong count or a missing
// GMime only raises a tally, so the later figures are still printed.
extern char **environ;

namespace {

using bench_corpus::Base64Lines;
using bench_corpus::TCountStream;

// Never returns, so callers use a pointer or a result right after the check that may call it.
[[noreturn]] void Fail(const std::string &Why) { bench_corpus::Fail("search_loaders_bench", Why); }

// Grüße and Köln put non-ASCII bytes into the texts, and "quick" and "brown" can meet the search
// pattern in main, so a change to this list also changes the number of matching lines.
std::string Words(std::mt19937 &Rng, int N) {
  static const char *const kWords[16] = {"mail",  "message", "search", "the",   "of",   "and",  "Grüße", "header",
                                         "body",  "quick",   "brown",  "fox",   "jumps", "over", "lazy",  "Köln"};
  return bench_corpus::Words(Rng, N, kWords);
}

// One message: plain UTF-8 text, base64 text, alternative with QP HTML, or
// mixed with a binary attachment.
std::string MakeMessage(std::mt19937 &Rng, int I) {
  // The raw From line matters to the line search: its encoded word is followed by a space and the
  // message number, which the second half of main's pattern looks for.
  std::string h = "From: =?utf-8?q?J=C3=B6rg?= " + std::to_string(I) + " <s" + std::to_string(I % 97) +
                  "@example.com>\r\nTo: r@example.org, \"Other, Name\" <o@example.net>\r\nSubject: =?utf-8?b?" +
                  Base64Coder().EncodeStr(Words(Rng, 5)) + "?=\r\nDate: Sat, 19 Dec 2026 10:00:00 +0100\r\n" +
                  "Message-ID: <" + std::to_string(I) + "@bench.example>\r\nMIME-Version: 1.0\r\n";
  // Of ten equally likely values, 0 to 2 give plain text, 3 and 4 base64 text, 5 to 7 the
  // alternative and 8 and 9 the attachment: about 30, 20, 30 and 20 percent. Adding or moving a
  // draw from Rng changes everything generated after it.
  unsigned kind = Rng() % 10;
  if (kind < 3) return h + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + Words(Rng, 150) + "\r\n";
  if (kind < 5)
    return h + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64Lines(Words(Rng, 150));
  // Quoted-printable and base64 data cannot contain "=_", so the boundary cannot turn up inside an
  // encoded body. The number makes it differ between messages.
  std::string b = "=_b" + std::to_string(I);
  // The first part needs two decoding steps, quoted-printable and then ISO-8859-1: "Gr=FC=DFe"
  // becomes "Grüße". Its soft break vanishes in decoding and joins the two lines.
  if (kind < 8)
    return h + "Content-Type: multipart/alternative; boundary=\"" + b + "\"\r\n\r\n--" + b +
           "\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
           "Gr=FC=DFe " + Words(Rng, 80) + "=\r\n soft break\r\n--" + b +
           "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>" + Words(Rng, 80) +
           "</p><p>quick <b>brown</b> fox</p></body></html>\r\n--" + b + "--\r\n";
  // Between 1500 and 5499 bytes. The closing boundary below follows the encoded bytes directly, so
  // Base64Lines has to end its result with a line break.
  std::string bin(1500 + Rng() % 4000, '\0');
  for (char &c : bin) c = static_cast<char>(Rng());
  return h + "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b +
         "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + Words(Rng, 40) + "\r\n--" + b +
         "\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         Base64Lines(bin) + "--" + b + "--\r\n";
}

std::string WriteMbox(int Count, long long &Bytes) {
  return bench_corpus::WriteMbox("search_loaders_bench", 4711, Count, MakeMessage, Bytes);
}

// Reads the whole file into memory. The string starts out filled with zero bytes, so a short read
// must fail here or the unread rest would pass for data.
std::string ReadAll(const std::string &Path) {
  TBufStream file(Utf8ToUtf16(Path), foRead | foShareAllowRead, emAlways, 1 << 17);
  std::string data(static_cast<std::size_t>(file.GetSize()), '\0');
  if (file.Read(data.data(), static_cast<std::int64_t>(data.size())) != static_cast<std::int64_t>(data.size()))
    Fail("cannot read the mbox");
  return data;
}

// The offsets of the messages' "From " lines, and the end.
std::vector<std::size_t> MessageStarts(const std::string &Data) {
  std::vector<std::size_t> starts;
  if (Data.compare(0, 5, "From ") == 0) starts.push_back(0);
  for (std::size_t p = Data.find("\nFrom "); p != std::string::npos; p = Data.find("\nFrom ", p + 1))
    starts.push_back(p + 1);
  starts.push_back(Data.size());
  return starts;
}

// The copy in memory only serves to find the offsets; the loader reads each message from the file
// through a window on it.
long long PellamTextRun(const std::string &Path, long long &TextBytes) {
  TBufStream file(Utf8ToUtf16(Path), foRead | foShareAllowRead, emAlways, 1 << 17);
  std::string data = ReadAll(Path);
  std::vector<std::size_t> starts = MessageStarts(data);
  long long messages = 0;
  TCountStream out;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    // Skips the "From " line, which is no part of the message. If no newline follows, find gives
    // npos and adding 1 wraps to 0, which the next line catches. A skipped message is missing from
    // the count, and main reports that.
    std::size_t s = data.find('\n', starts[k]) + 1, e = starts[k + 1];
    if (s == 0 || s >= e) continue;
    TPartialStream win(&file, static_cast<std::int64_t>(s), static_cast<std::int64_t>(e - s), false);
    win.Seek(0, soBeginning);
    // Declared after the window it was created on, so it is destroyed first.
    auto loader = TXRFCParser::CreateFromStream<TXRFCSearchTextLoader>(&win);
    loader->SaveSearchTextW(out, {ssoALL});
    ++messages;
  }
  TextBytes = out.fBytes;
  return messages;
}

#ifdef PELLAM_HAVE_GMIME
// Adds up the decoded sizes of a part and, by recursion, of the parts below it. An attachment that
// is not text adds only its headers.
void GMimeTexts(GMimeObject *O, long long &Bytes) {
  if (!O) return;
  GMimeHeaderList *hl = g_mime_object_get_header_list(O);
  for (int i = 0; hl && i < g_mime_header_list_get_count(hl); ++i) {
    const char *v = g_mime_header_get_value(g_mime_header_list_get_header_at(hl, i));
    if (v) Bytes += static_cast<long long>(std::strlen(v));
  }
  if (GMIME_IS_MULTIPART(O)) {
    GMimeMultipart *mp = GMIME_MULTIPART(O);
    for (int i = 0; i < g_mime_multipart_get_count(mp); ++i) GMimeTexts(g_mime_multipart_get_part(mp, i), Bytes);
  } else if (GMIME_IS_TEXT_PART(O)) {
    // The text is a new string that the caller frees; the header values above belong to their
    // headers and must not be freed.
    char *t = g_mime_text_part_get_text(GMIME_TEXT_PART(O));
    if (t) {
      Bytes += static_cast<long long>(std::strlen(t));
      g_free(t);
    }
  }
}

long long GMimeTextRun(const std::string &Path, long long &TextBytes) {
  g_mime_init();
  GMimeStream *s = g_mime_stream_fs_open(Path.c_str(), O_RDONLY, 0, nullptr);
  if (!s) Fail("GMime cannot open the mbox");
  GMimeParser *p = g_mime_parser_new_with_stream(s);
  g_mime_parser_set_format(p, GMIME_FORMAT_MBOX);
  long long messages = 0;
  TextBytes = 0;
  while (!g_mime_parser_eos(p)) {
    GMimeMessage *m = g_mime_parser_construct_message(p, nullptr);
    // Stops at a message that cannot be built; the count then falls short and main records a
    // failure.
    if (!m) break;
    // The message's own headers are counted here because GMimeTexts starts at the MIME part below
    // it.
    GMimeHeaderList *hl = g_mime_object_get_header_list(GMIME_OBJECT(m));
    for (int i = 0; hl && i < g_mime_header_list_get_count(hl); ++i) {
      const char *v = g_mime_header_get_value(g_mime_header_list_get_header_at(hl, i));
      if (v) TextBytes += static_cast<long long>(std::strlen(v));
    }
    GMimeTexts(g_mime_message_get_mime_part(m), TextBytes);
    g_object_unref(m);
    ++messages;
  }
  // The parser holds its own reference to the stream, so both have to be released.
  g_object_unref(p);
  g_object_unref(s);
  g_mime_shutdown();
  return messages;
}
#endif

// Lines of the file in which the pattern matches, as grep counts them.
long long PellamGrepRun(const std::string &Path, const char *Pattern) {
  std::string data = ReadAll(Path);
  TPcre re;
  re.SetPattern(Pattern);
  if (!re.Study()) Fail("the bench pattern does not compile: " + re.ErrMsg());
  long long lines = 0;
  std::size_t p = 0;
  // Each line is matched once, without its newline, so several matches in it count as one. For
  // "ab\ncd" the ranges are 0 to 2 and 3 to 5, then p is 6 and the loop ends. A final newline adds
  // no empty line.
  while (p < data.size()) {
    const void *nl = std::memchr(data.data() + p, '\n', data.size() - p);
    std::size_t e = nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - data.data()) : data.size();
    int rc = re.MatchAtBuf(data.data() + p, static_cast<std::ptrdiff_t>(e - p));
    // A result of -1 means no match; anything lower is an error of the matcher and must not pass
    // for a line without a match.
    if (rc > 0) ++lines;
    else if (rc < -1) Fail("match error " + std::to_string(rc));
    p = e + 1;
  }
  return lines;
}

long long Pcre2GrepRun(const std::string &Path, const char *Pattern) {
  std::string outPath = Path + ".count";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Sends the child's standard output to a file next to the mbox.
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {"pcre2grep", "-c", Pattern, Path};
  std::vector<char *> argv;
  // The pointers lead into the strings of args, so args must stay unchanged until the child is
  // started.
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "pcre2grep", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) Fail("pcre2grep cannot be started (package pcre2-utils)");
  int status = 0;
  waitpid(pid, &status, 0);
  // pcre2grep exits with 1 when no line matches, which is a valid count of 0; 2 and above are
  // errors.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) Fail("pcre2grep failed");
  FILE *f = std::fopen(outPath.c_str(), "r");
  long long n = -1;
  if (!f || std::fscanf(f, "%lld", &n) != 1) Fail("no count from pcre2grep");
  std::fclose(f);
  unlink(outPath.c_str());
  return n;
}

// Measures elapsed time rather than processor time, so the work of the pcre2grep child is
// included.
template <class F> double Timed(F &&Job) {
  auto t0 = std::chrono::steady_clock::now();
  Job();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Bytes is the size of the mbox in every call, not of the text produced, so the rates compare
// directly: 60,000,000 bytes in 0.5 s give 120.0 MB/s.
void Report(const char *Name, long long Bytes, double Secs, const std::string &Extra) {
  std::printf("%-30s %8.1f MB/s  (%.3f s)  %s\n", Name, Bytes / 1e6 / Secs, Secs, Extra.c_str());
}

}  // namespace

int main() {
  int count = bench::Size(10000, 500);
  // Takes precedence over the built-in sizes. Text that is no number reads as 0 and is raised to
  // 1.
  if (const char *e = std::getenv("PELLAM_BENCH_MESSAGES")) count = std::max(1, std::atoi(e));
  long long bytes = 0;
  std::string path = WriteMbox(count, bytes);
  std::printf("mbox: %d messages, %.1f MB\n", count, bytes / 1e6);
  int failures = 0;

  long long pellamText = 0, pellamMessages = 0;
  double tp = Timed([&] { pellamMessages = PellamTextRun(path, pellamText); });
  Report("pellam search text loader", bytes, tp,
         std::to_string(pellamMessages) + " messages, " + std::to_string(pellamText / 1000) + " KB of text");
  // The text size is checked too, as a loader that delivers nothing would look fast.
  if (pellamMessages != count || pellamText <= 0) {
    std::fprintf(stderr, "the text loader saw %lld of %d messages\n", pellamMessages, count);
    ++failures;
  }
#ifdef PELLAM_HAVE_GMIME
  long long gmimeText = 0, gmimeMessages = 0;
  double tg = Timed([&] { gmimeMessages = GMimeTextRun(path, gmimeText); });
  Report("gmime3 headers and text parts", bytes, tg,
         std::to_string(gmimeMessages) + " messages, " + std::to_string(gmimeText / 1000) + " KB of text");
  if (gmimeMessages != count) {
    std::fprintf(stderr, "GMime saw %lld of %d messages\n", gmimeMessages, count);
    ++failures;
  }
  // Time of the peer over our time, so 2.00 means the loader is twice as fast.
  std::printf("text loader / GMime speed: %.2f\n", tg / tp);
  bench::Goal(tp <= tg, "the search text loader at least GMime's speed (%.2f times)", tg / tp);
#else
  std::fprintf(stderr, "GMime 3 is not built in (gmime-3.0 not found): no peer to compare with\n");
  ++failures;
#endif

  // The first half finds "quick brown" and the HTML's "quick <b>brown"; the second finds From
  // lines numbered 900 to 999. Number 9000 fails at the word boundary, and 1900 because the 9 must
  // follow the space.
  const char *pattern = "qu[a-z]+k\\s+(<b>)?br\\w+|J=C3=B6rg\\?= 9\\d\\d\\b";
  long long ours = 0, theirs = 0;
  double tr = Timed([&] { ours = PellamGrepRun(path, pattern); });
  Report("pellam TPcre line search", bytes, tr, std::to_string(ours) + " matching lines");
  double tq = Timed([&] { theirs = Pcre2GrepRun(path, pattern); });
  Report("pcre2grep -c", bytes, tq, std::to_string(theirs) + " matching lines");
  // With 1.0 s for ours and 0.9 s for pcre2grep this prints 0.90, and the goal below holds since
  // 0.75 is not above 0.9.
  std::printf("TPcre / pcre2grep speed: %.2f\n", tq / tr);
  // The same engine underneath: recorded 0.92 times, the goal leaves a margin.
  bench::Goal(tr * 0.75 <= tq, "the line search at least 0.75 times pcre2grep's speed (%.2f times)", tq / tr);
  // Two counts of 0 would agree without showing that anything was matched, so 0 fails as well.
  if (ours != theirs || ours == 0) {
    std::fprintf(stderr, "matching lines differ: %lld against pcre2grep's %lld\n", ours, theirs);
    ++failures;
  }
  unlink(path.c_str());
  // A failed check gives 1 whatever the goals say; otherwise bench::ExitCode decides.
  return failures ? 1 : bench::ExitCode();
}
