// Parses a generated mbox of 100,000 messages (PELLAM_BENCH_MESSAGES changes
// the count) with the Pellam message parser and with GMime 3, first headers
// and structure only, then with every leaf part decoded. Each run happens in
// a child process, so that the peak memory printed is that run's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/file_streams.h"
#include "foundation/lists.h"
#include "msgformat/message_parser.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"
#include "bench/bench_corpus.h"
#include "bench/bench_goals.h"

#ifdef PELLAM_HAVE_GMIME
#include <fcntl.h>
#include <gmime/gmime.h>
#endif

namespace {

using bench_corpus::TCountStream;

std::string Words(std::mt19937 &Rng, int N) {
  static const char *const kWords[16] = {"mail", "message", "parser", "the", "of", "and", "boundary", "header",
                                         "body", "quick", "brown", "fox", "jumps", "over", "lazy", "dog"};
  return bench_corpus::Words(Rng, N, kWords);
}

// One message in CR LF form: plain text, alternative, or mixed with a base64 attachment.
std::string MakeMessage(std::mt19937 &Rng, int I) {
  // Senders repeat after 97 messages while the Message-ID differs for each one. The quoted "Other,
  // Name" puts a comma inside a display name, where it must not split the address list.
  std::string h = "From: Sender " + std::to_string(I) + " <s" + std::to_string(I % 97) + "@example.com>\r\n" +
                  "To: r@example.org, \"Other, Name\" <o@example.net>\r\n" + "Subject: " + Words(Rng, 6) +
                  "\r\nDate: Sat, 19 Dec 2026 10:00:00 +0100\r\nMessage-ID: <" + std::to_string(I) +
                  "@bench.example>\r\nMIME-Version: 1.0\r\n";
  // Of the ten values, 0 to 3 give plain text, 4 to 6 alternative and 7 to 9 mixed, so about 40,
  // 30 and 30 percent of the messages.
  unsigned kind = Rng() % 10;
  if (kind < 4) return h + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + Words(Rng, 120) + "\r\n";
  std::string b = "=_b" + std::to_string(I);
  // The first part ends its text with "=" before the line end, a quoted-printable soft break that
  // a decoder has to join with the next line.
  if (kind < 7)
    return h + "Content-Type: multipart/alternative; boundary=\"" + b + "\"\r\n\r\n--" + b +
           "\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + Words(Rng, 80) +
           "=\r\n soft break\r\n--" + b + "\r\nContent-Type: text/html\r\n\r\n<p>" + Words(Rng, 80) + "</p>\r\n--" +
           b + "--\r\n";
  // The attachment holds 1,500 to 5,499 random bytes before encoding.
  std::string bin(1500 + Rng() % 4000, '\0');
  for (char &c : bin) c = static_cast<char>(Rng());
  std::string lines = bench_corpus::Base64Lines(bin);
  // The closing boundary is appended directly to the base64 text, so that text must end with a
  // line break or the boundary would not start a line.
  return h + "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b +
         "\r\nContent-Type: text/plain\r\n\r\n" + Words(Rng, 40) + "\r\n--" + b +
         "\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"a.bin\"\r\n\r\n" +
         lines + "--" + b + "--\r\n";
}

std::string WriteMbox(int Count, long long &Bytes) {
  return bench_corpus::WriteMbox("message_parser_bench", 12345, Count, MakeMessage, Bytes);
}

// Walks the part tree depth first and decodes only leaves, meaning parts with neither children nor
// an embedded message. Parts inside an embedded message are decoded through the outermost M as
// well.
void DecodeAll(TRFCMessage *M, TRFCMessagePart *P, TCountStream &Out) {
  if (P->ChildCount() == 0 && !P->Embedded()) {
    M->DecodePart(P, &Out);
    return;
  }
  for (int i = 0; i < P->ChildCount(); ++i) DecodeAll(M, P->Child(i), Out);
  if (P->Embedded()) DecodeAll(M, P->Embedded()->Structure(), Out);
}

// Works in two passes: the first collects the offset of every "From " line, the second parses the
// bytes between neighbouring offsets. Both passes count towards the measured time.
long long PellamRun(const std::string &Path, bool Decode) {
  TBufStream file(Utf8ToUtf16(Path), foRead | foShareAllowRead, emAlways, 1 << 17);
  const std::int64_t size = file.GetSize();
  // Message starts: "From " at the start of the file or after a line end.
  std::vector<std::int64_t> starts;
  {
    // The file is scanned in chunks of 1 MiB. The match state lives outside the read loop, so a
    // "From " split between two chunks is still found.
    std::vector<char> buf(1 << 20);
    static const char kFrom[] = "From ";
    std::int64_t pos = 0;
    int matched = 0;  // bytes of "From " matched since the last line start; -1 inside a line
    file.Seek(0, soBeginning);
    for (;;) {
      std::int64_t n = file.Read(buf.data(), static_cast<std::int64_t>(buf.size()));
      if (n <= 0) break;
      const char *b = buf.data();
      std::int64_t i = 0;
      while (i < n) {
        if (matched < 0) {
          // Inside a line: jump to its end.
          const void *nl = std::memchr(b + i, '\n', static_cast<std::size_t>(n - i));
          // The line goes on into the next chunk; matched stays -1, so the search for its end
          // resumes there.
          if (!nl) break;
          i = static_cast<const char *>(nl) - b + 1;
          matched = 0;
          continue;
        }
        if (b[i] == kFrom[matched]) {
          if (++matched == 5) {
            // Here i is at the fifth matched byte, so the line began four bytes earlier. With pos
            // 1048576 and i 1 the start is 1048573, in the previous chunk.
            starts.push_back(pos + i - 4);
            matched = -1;
          }
        } else {
          // A line end here closes a short or empty line, so matching restarts at once; another
          // byte rules this line out.
          matched = b[i] == '\n' ? 0 : -1;
        }
        ++i;
      }
      pos += n;
    }
  }
  // The file size serves as the end of the last message. Without any "From " line it is the sole
  // entry and the loop below does not run.
  starts.push_back(size);
  long long messages = 0;
  TCountStream out;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    // The message follows the "From " line.
    std::int64_t s = starts[k], e = starts[k + 1];
    file.Seek(s, soBeginning);
    char line[256];
    // The read is capped at the message's end, so a short last message cannot run past it. The
    // separator line has to fit the buffer for its end to be found.
    std::int64_t n = file.Read(line, std::min<std::int64_t>(sizeof line, e - s));
    std::int64_t skip = 0;
    while (skip < n && line[skip] != '\n') ++skip;
    s += skip + 1;
    // A separator with nothing after it is not counted as a message.
    if (s >= e) continue;
    TPartialStream win(&file, s, e - s, false);
    // The message is declared after its window and so destroyed before it; decoding happens while
    // both exist.
    std::unique_ptr<TRFCMessage> m = ParseRFCMessageFromStream(&win);
    if (Decode) DecodeAll(m.get(), m->Structure(), out);
    ++messages;
  }
  return messages;
}

#ifdef PELLAM_HAVE_GMIME
// The getters return borrowed references, so nothing is released here. Writing a leaf's data
// wrapper to the stream undoes its transfer encoding, which is the work being timed.
void GMimeDecodeAll(GMimeObject *O, GMimeStream *Null) {
  if (!O) return;
  if (GMIME_IS_MULTIPART(O)) {
    GMimeMultipart *mp = GMIME_MULTIPART(O);
    for (int i = 0; i < g_mime_multipart_get_count(mp); ++i) GMimeDecodeAll(g_mime_multipart_get_part(mp, i), Null);
  } else if (GMIME_IS_MESSAGE_PART(O)) {
    GMimeMessage *m = g_mime_message_part_get_message(GMIME_MESSAGE_PART(O));
    if (m) GMimeDecodeAll(g_mime_message_get_mime_part(m), Null);
  } else if (GMIME_IS_PART(O)) {
    GMimeDataWrapper *w = g_mime_part_get_content(GMIME_PART(O));
    if (w) g_mime_data_wrapper_write_to_stream(w, Null);
  }
}

long long GMimeRun(const std::string &Path, bool Decode) {
  g_mime_init();
  GMimeStream *s = g_mime_stream_fs_open(Path.c_str(), O_RDONLY, 0, nullptr);
  GMimeParser *p = g_mime_parser_new_with_stream(s);
  // In mbox format GMime finds the "From " lines itself, so its time includes message splitting,
  // as PellamRun's does.
  g_mime_parser_set_format(p, GMIME_FORMAT_MBOX);
  GMimeStream *null = g_mime_stream_null_new();
  long long messages = 0;
  while (!g_mime_parser_eos(p)) {
    GMimeMessage *m = g_mime_parser_construct_message(p, nullptr);
    if (!m) break;
    if (Decode) GMimeDecodeAll(g_mime_message_get_mime_part(m), null);
    g_object_unref(m);
    ++messages;
  }
  g_object_unref(null);
  g_object_unref(p);
  g_object_unref(s);
  g_mime_shutdown();
  return messages;
}
#endif

// What one run measured (Ok false when it failed).
struct TFigures {
  bool Ok = false;
  double MBPerSecond = 0;
  double PeakMB = 0;
};

// Runs Job in a child process and prints its speed and peak memory.
TFigures Measure(const char *Name, long long Bytes, const std::function<long long()> &Job) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  // Pending output is written before the fork, and the child leaves through _exit, which flushes
  // no stdio buffers, so earlier lines are not printed twice.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The clock starts inside the child, which keeps the cost of the fork out of the figure.
    auto t0 = std::chrono::steady_clock::now();
    long long n = Job();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double r[2] = {static_cast<double>(n), secs};
    if (write(fds[1], r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(2);
    _exit(0);
  }
  // The parent must drop its write end: if the child dies without reporting, read then returns 0
  // instead of blocking forever.
  close(fds[1]);
  double r[2] = {0, 0};
  ssize_t got = read(fds[0], r, sizeof r);
  close(fds[0]);
  int status = 0;
  struct rusage ru {};
  // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would give the largest peak
  // among all children so far.
  wait4(pid, &status, 0, &ru);
  // Success is judged by the 16 result bytes arriving, not by the exit status. A failed fork also
  // ends here, as the read finds no writer.
  if (got != static_cast<ssize_t>(sizeof r)) {
    std::printf("%-34s failed\n", Name);
    return {};
  }
  // Speed counts millions of bytes: 250,000,000 bytes in 0.5 s give 500 MB/s. Linux reports
  // ru_maxrss in KiB, so 51,200 becomes 50.
  const TFigures f{true, Bytes / 1e6 / r[1], ru.ru_maxrss / 1024.0};
  std::printf("%-34s %8.0f messages %8.1f MB/s %8.1f MB peak\n", Name, r[0], f.MBPerSecond, f.PeakMB);
  return f;
}

// Our run beside GMime's: at least its throughput, at most twice its peak
// memory (recorded: about three times the throughput, 1.1 times the memory).
void GoalsBeside(const char *What, const TFigures &Own, const TFigures &Peer) {
  // A failed run leaves zero figures, which would make the comparison meaningless, so no goal is
  // judged.
  if (!Own.Ok || !Peer.Ok) return;
  bench::Goal(Own.MBPerSecond >= Peer.MBPerSecond, "%s: at least GMime's throughput (%.1f MB/s beside %.1f)", What,
              Own.MBPerSecond, Peer.MBPerSecond);
  bench::Goal(Own.PeakMB <= 2 * Peer.PeakMB, "%s: peak memory at most twice GMime's (%.1f MB beside %.1f)", What,
              Own.PeakMB, Peer.PeakMB);
}

}  // namespace

int main() {
  int count = bench::Size(100000, 2000);
  // Text that is not a number reads as 0 and is raised to one message.
  if (const char *e = std::getenv("PELLAM_BENCH_MESSAGES")) count = std::max(1, std::atoi(e));
  long long bytes = 0;
  std::string path = WriteMbox(count, bytes);
  std::printf("mbox: %d messages, %.1f MB\n", count, bytes / 1e6);
  const TFigures structure = Measure("pellam headers+structure", bytes, [&] { return PellamRun(path, false); });
#ifdef PELLAM_HAVE_GMIME
  const TFigures peerStructure = Measure("gmime3 headers+structure", bytes, [&] { return GMimeRun(path, false); });
#endif
  const TFigures decoding = Measure("pellam full decoding", bytes, [&] { return PellamRun(path, true); });
#ifdef PELLAM_HAVE_GMIME
  const TFigures peerDecoding = Measure("gmime3 full decoding", bytes, [&] { return GMimeRun(path, true); });
  GoalsBeside("headers and structure", structure, peerStructure);
  GoalsBeside("full decoding", decoding, peerDecoding);
#else
  std::printf("gmime3: not built (gmime-3.0 not found)\n");
#endif
  // The children open the file by its path, so it can go only after the last run.
  unlink(path.c_str());
  // Only a failure of Pellam's own runs gives exit code 1 here; a failed GMime run merely skips
  // its goals.
  if (!structure.Ok || !decoding.Ok) return 1;
  return bench::ExitCode();
}
