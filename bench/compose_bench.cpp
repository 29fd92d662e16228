// Composes an outgoing message of a 1 MB plain-text body and a 100 MB file
// attachment (PELLAM_BENCH_ATTACH_MB changes the size) with the message
// editor's composition, and the same multipart/mixed structure with GMime 3
// (text part plus a base64 part streamed from the file). Each run happens in
// a child process, so that the peak memory printed is that run's own.
// Composition writes through the enciphered private temporary file; GMime
// writes a plain file. Goals: GMime's throughput or better, peak memory at
// most the attachment plus 32 MB.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "bench/bench_goals.h"
#include "composer/edit_content.h"
#include "composer/msg_compose.h"
#include "foundation/message_boxes.h"
#include "model/attachment_storage.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

#ifdef PELLAM_HAVE_GMIME
#include <fcntl.h>
#include <gmime/gmime.h>
#endif

namespace {

// Adds whole lines until the size is reached, so the text ends in CR LF and can exceed Bytes by
// less than one line. The word that was to begin the next line is dropped.
std::string MakeBody(std::size_t Bytes) {
  static const char *const kWords[] = {"mail", "message", "the", "of", "and", "composer", "body", "quick",
                                       "brown", "fox", "jumps", "over", "lazy", "dog", "attachment", "part"};
  std::mt19937 rng(7);
  std::string body, line;
  while (body.size() < Bytes) {
    const std::string w = kWords[rng() % 16];
    // The 1 stands for the blank before the word. After 62 characters "composer" would make 71 and
    // starts a new line, while "quick" makes 68 and stays.
    if (line.size() + w.size() + 1 > 70) {
      body += line + "\r\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += w;
  }
  return body;
}

// Stands in for the compose window so that ComposeMessage can run without a user: fixed header
// fields, one plain-text part, one file attachment, and null for the account, character set and
// outbox.
class TBenchWindow : public IComposeWindow {
public:
  TBenchWindow(const std::string &ABody, const std::string &AFile) : Body(ABody) {
    Attach = TAttachDiskFile::CreateW(Utf8ToUtf16(AFile), u"data.bin", nullptr);
    // Base64 is set explicitly because the GMime run encodes its attachment that way too; with
    // another encoding the two would not do the same work.
    Attach->SetBasicsW(u"data.bin", u"application/octet-stream", dteBase64);
    Attach->SetWStr(attach_id::SourceFile, Utf8ToUtf16(AFile));
  }
  std::u16string Field(std::u16string_view Name) override {
    if (Name == u"From") return u"Bench <bench@example.test>";
    if (Name == u"To") return u"peer@example.test";
    if (Name == u"Subject") return u"A large attachment";
    // A field this window does not know is answered as empty, not as an error.
    return u"";
  }
  std::vector<TFurtherField> FurtherFields() override { return {}; }
  void GetContent(TEditContent &C) override {
    TMemoryStream src(Body);
    auto part = TEditContentPart::CreateFromStream(&src, false);
    part->SetWStr(ecpContentType, u"text/plain");
    C.Text.push_back(std::move(part));
  }
  TAbstractXLAT *Charset() override { return nullptr; }
  void SetCharsetByName(const std::string &) override {}
  TUser *Account() override { return nullptr; }
  bool BoolProperty(std::u16string_view) override { return false; }
  std::u16string TextProperty(std::u16string_view) override { return u""; }
  // The pointer is only lent: the window owns the attachment, so the list must not be used after
  // the window is gone.
  std::vector<TAttach *> Attachments() override { return {Attach.get()}; }
  TMailFolder *Outbox() override { return nullptr; }
  void Warning(const std::u16string &) override {}
  int ConfirmEmptySubject() override { return IDYES; }
  void FocusSubject() override {}
  TUnencryptedSendAnswer ConfirmUnencryptedSend(const std::vector<std::u16string> &) override { return usaNotAsked; }

  // Only a reference is kept, so the string given to the constructor must outlive the window; in
  // main it is a local that lasts through both runs.
  const std::string &Body;
  std::unique_ptr<TAttachDiskFile> Attach;
};

// What one run measured: bytes written per second and the child's peak memory.
struct TRunFigures {
  bool Ok = false;
  double MBPerSecond = 0;
  double PeakMB = 0;
};

// Runs Job in a child; prints bytes written per second and the child's peak memory.
TRunFigures Run(const char *Name, const std::function<long long()> &Job) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  // Text still in the buffer would be copied into the child by fork and could be printed a second
  // time there.
  std::fflush(stdout);
  const pid_t pid = fork();
  // If fork fails, control goes on to the parent's side: with the write end closed there, the read
  // finds no data and the run is reported as failed.
  if (pid == 0) {
    close(fds[0]);
    const auto t0 = std::chrono::steady_clock::now();
    const long long n = Job();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double r[2] = {static_cast<double>(n), secs};
    if (write(fds[1], r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(2);
    // _exit skips the exit handlers and static destructors inherited from the parent, whose state
    // is not the child's to clean up. Status 2 means the figures could not be sent, 3 that Job
    // produced nothing.
    _exit(n > 0 ? 0 : 3);
  }
  // The parent must close its own write end before reading; otherwise a child that died without
  // writing would leave the read waiting for ever.
  close(fds[1]);
  double r[2] = {0, 0};
  const ssize_t got = read(fds[0], r, sizeof r);
  close(fds[0]);
  int status = 0;
  struct rusage ru {};
  // wait4 is used because it returns the resource usage of this one child, so the peak of an
  // earlier run cannot show up in a later one.
  wait4(pid, &status, 0, &ru);
  if (got != static_cast<ssize_t>(sizeof r) || r[0] <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("%-28s FAILED\n", Name);
    return {};
  }
  // Linux gives ru_maxrss in units of 1024 bytes, so 51,200 becomes 50 MB. The rate uses millions
  // of bytes: 137,000,000 bytes in 0.5 s are 274 MB/s.
  const TRunFigures f{true, r[0] / 1e6 / r[1], ru.ru_maxrss / 1024.0};
  std::printf("%-28s %10.1f MB written %8.1f MB/s %8.1f MB peak\n", Name, r[0] / 1e6, f.MBPerSecond, f.PeakMB);
  return f;
}

}  // namespace

int main() {
  long long attachMB = 100;
  // Text that is no number becomes 0 in atoi and is raised to 1, so there is at least one block to
  // attach.
  if (const char *e = std::getenv("PELLAM_BENCH_ATTACH_MB")) attachMB = std::max(1, std::atoi(e));
  TTempDir dir("compose-bench");
  ::setenv("TMPDIR", dir.Path().c_str(), 1);
  const std::string file = dir.Path() + "/data.bin";
  {
    std::ofstream f(file, std::ios::binary);
    std::mt19937_64 rng(11);
    // The file is written from one 1 MB block filled anew each time. The parent thus never holds
    // the whole attachment, which the forked children would otherwise inherit in their memory.
    std::string block(1 << 20, '\0');
    for (long long i = 0; i < attachMB; ++i) {
      for (std::size_t j = 0; j + 8 <= block.size(); j += 8) {
        const std::uint64_t v = rng();
        std::memcpy(&block[j], &v, 8);
      }
      f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!f) {
      std::fprintf(stderr, "cannot write the attachment file\n");
      return 1;
    }
  }
  const std::string body = MakeBody(1 << 20);
  std::printf("1 MB body, %lld MB attachment (base64)\n", attachMB);
  const TRunFigures own = Run("Pellam composition", [&]() -> long long {
    TBenchWindow w(body, file);
    TComposedMessage m;
    // A failed composition returns 0, which Run turns into a failed run.
    if (!ComposeMessage(w, false, false, m)) return 0;
    return m.Message->GetSize();
  });
  bool ok = own.Ok;
  // The memory goal is judged only on a run that worked; for a 100 MB attachment the limit is 132
  // MB. A failed run is already recorded in ok.
  if (own.Ok)
    bench::Goal(own.PeakMB <= static_cast<double>(attachMB) + 32, "peak memory at most the attachment plus 32 MB (%.1f MB)",
                own.PeakMB);
#ifdef PELLAM_HAVE_GMIME
  const TRunFigures peer = Run("GMime 3", [&]() -> long long {
         g_mime_init();
         GMimeMessage *msg = g_mime_message_new(TRUE);
         g_mime_message_add_mailbox(msg, GMIME_ADDRESS_TYPE_FROM, "Bench", "bench@example.test");
         g_mime_message_add_mailbox(msg, GMIME_ADDRESS_TYPE_TO, nullptr, "peer@example.test");
         g_mime_message_set_subject(msg, "A large attachment", nullptr);
         GMimeMultipart *mixed = g_mime_multipart_new_with_subtype("mixed");
         GMimeTextPart *text = g_mime_text_part_new_with_subtype("plain");
         g_mime_text_part_set_text(text, body.c_str());
         g_mime_multipart_add(mixed, GMIME_OBJECT(text));
         GMimePart *part = g_mime_part_new_with_type("application", "octet-stream");
         g_mime_part_set_filename(part, "data.bin");
         GMimeStream *in = g_mime_stream_fs_open(file.c_str(), O_RDONLY, 0, nullptr);
         if (!in) return 0;
         // The default encoding tells GMime that the file's bytes are not encoded yet; the Base64
         // set on the part below is applied while the message is written.
         GMimeDataWrapper *wrapper = g_mime_data_wrapper_new_with_stream(in, GMIME_CONTENT_ENCODING_DEFAULT);
         g_mime_part_set_content(part, wrapper);
         g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
         g_mime_multipart_add(mixed, GMIME_OBJECT(part));
         g_mime_message_set_mime_part(msg, GMIME_OBJECT(mixed));
         const std::string outPath = dir.Path() + "/gmime.eml";
         GMimeStream *out = g_mime_stream_fs_open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600, nullptr);
         if (!out) return 0;
         GMimeFormatOptions *fmt = g_mime_format_options_new();
         g_mime_format_options_set_newline_format(fmt, GMIME_NEWLINE_FORMAT_DOS);
         const ssize_t n = g_mime_object_write_to_stream(GMIME_OBJECT(msg), fmt, out);
         // The stream is flushed and released before stat, so that the size read from the file
         // includes everything written.
         g_mime_stream_flush(out);
         g_object_unref(out);
         // GMime answers the bytes before its filters; the file holds what was written.
         struct stat st {};
         const long long size = n < 0 || stat(outPath.c_str(), &st) != 0 ? 0 : static_cast<long long>(st.st_size);
         unlink(outPath.c_str());
         return size;
       });
  // The peer run is made even if the first failed, and a failure of either one leaves ok false.
  ok = peer.Ok && ok;
  if (own.Ok && peer.Ok)
    bench::Goal(own.MBPerSecond >= peer.MBPerSecond, "GMime's throughput or better (%.1f MB/s beside %.1f)",
                own.MBPerSecond, peer.MBPerSecond);
#else
  std::printf("GMime 3 not found: the peer run is left out\n");
#endif
  // A failed run gives 1 whatever the goals say; otherwise the goals decide the exit code.
  return ok ? bench::ExitCode() : 1;
}
