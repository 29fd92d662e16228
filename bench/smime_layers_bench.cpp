// Signs, encrypts and signs again (S/MIME processing mode 3) a message with
// a 50 MB attachment, once through SmimeProcessStream with the internal back
// end and once as openssl cms -sign | -encrypt -aes256 | -sign with the same
// key, certificate and cipher, and prints both times and the peak memory of
// ours. Ours runs in a child process that reads and writes files, so that
// its peak resident size (getrusage) is the processing's own. The goals: at
// most 1.2 times openssl's time and a peak under 100 MB. Any step that fails
// ends the run with 1.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/pem.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "config/security_settings.h"
#include "crypto/cert_wrappers.h"
#include "foundation/message_boxes.h"
#include "msgformat/mime_coders.h"
#include "security/smime/smime_account.h"
#include "security/smime/smime_process.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "bench/bench_goals.h"
#include "bench/bench_tool_runs.h"

namespace {

const std::size_t kSize = bench::Size<std::size_t>(50 * 1024 * 1024, 1024 * 1024);

constexpr const char *kName = "smime_layers_bench";

[[noreturn]] void Fail(const std::string &Why) { bench::Fail(kName, Why); }
void Run(const std::vector<std::string> &Args) { bench::RunToolOrFail(kName, Args); }

// A file read or written in order, through a descriptor.
class TFdStream : public TStream {
public:
  explicit TFdStream(int Fd) : fFd(Fd) {}
  ~TFdStream() override { close(fFd); }
  std::int64_t Read(void *Buffer, std::int64_t Count) override {
    const ssize_t n = read(fFd, Buffer, static_cast<std::size_t>(Count));
    return n < 0 ? 0 : n;
  }
  std::int64_t Write(const void *Buffer, std::int64_t Count) override {
    const char *p = static_cast<const char *>(Buffer);
    std::int64_t done = 0;
    while (done < Count) {
      const ssize_t n = write(fFd, p + done, static_cast<std::size_t>(Count - done));
      if (n <= 0) break;
      done += n;
    }
    return done;
  }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    return lseek(fFd, Offset, whence);
  }
  void SetSize(std::int64_t NewSize) override {
    if (ftruncate(fFd, NewSize) != 0) throw std::runtime_error("cannot cut the file");
  }

private:
  int fFd;
};

class TBenchAccount : public TSmimeAccount {
public:
  TCertWrapperList *CertWrappers(HWND) override { return &Wrappers; }
  TEmailCertAssociationList *EmailCertAssociations() override { return &Associations; }
  TCertWrapperList Wrappers;
  TEmailCertAssociationList Associations;
};

// Mode 3 from In to Out with the certificate and key of the files; in the child.
int Ours(const std::string &Cert, const std::string &Key, const std::string &In, const std::string &Out) {
  BIO *b = BIO_new_file(Cert.c_str(), "r");
  X509 *x = b ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(b);
  b = BIO_new_file(Key.c_str(), "r");
  EVP_PKEY *k = b ? PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(b);
  if (!x || !k) return 2;
  ResetSecuritySettings();
  SetMessageBoxPresenter(std::make_shared<THeadlessMessageBoxes>(
      [](const std::u16string &Line) { std::fprintf(stderr, "%s\n", std::string(Line.begin(), Line.end()).c_str()); }));
  TBenchAccount account;
  auto w = std::make_unique<TCertWrapper>();
  w->SetCert(x);
  w->SetKey(k);
  account.Wrappers.push_back(std::move(w));
  const int in = open(In.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (in < 0 || out < 0) return 3;
  TFdStream input(in), output(out);
  return SmimeProcessStream(input, output, 3, false, 0, account) ? 0 : 1;
}

}  // namespace

int main() {
  TTempDir dir("smime-layers-bench");
  const std::string conf = dir / "req.cnf", key = dir / "b.key", cert = dir / "b.pem", msg = dir / "msg.eml",
                    ours = dir / "ours.eml", s1 = dir / "s1.eml", e1 = dir / "e1.eml", s2 = dir / "s2.eml";
  test_files::WriteFile(conf,
                        "[req]\ndistinguished_name=dn\nx509_extensions=ext\nprompt=no\n"
                        "[dn]\nCN=Bench\nemailAddress=bench@example.org\n"
                        "[ext]\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                        "extendedKeyUsage=emailProtection\nsubjectAltName=email:bench@example.org\n");
  Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-config", conf, "-keyout", key,
       "-out", cert});
  {
    // A message with an attachment of random bytes in base64 lines, written
    // in pieces so that the parent stays small for the child it forks.
    std::FILE *f = std::fopen(msg.c_str(), "wb");
    if (!f) Fail("cannot write the message");
    std::fputs("From: Bench <bench@example.org>\r\nTo: bench@example.org\r\nSubject: Layers\r\n"
               "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
               "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nSee the attachment.\r\n\r\n"
               "--b1\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n",
               f);
    std::mt19937_64 rng(11);
    std::string raw(57 * 1024, '\0');
    for (std::size_t written = 0; written < kSize; written += raw.size()) {
      for (auto &c : raw) c = static_cast<char>(rng());
      const std::string text = Base64Coder().Encode(raw.data(), raw.size());
      for (std::size_t at = 0; at < text.size(); at += 76) {
        std::fwrite(text.data() + at, 1, std::min<std::size_t>(76, text.size() - at), f);
        std::fputs("\r\n", f);
      }
    }
    std::fputs("--b1--\r\n", f);
    std::fclose(f);
  }

  auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) _exit(Ours(cert, key, msg, ours));
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) Fail("wait4");
  const double oursTime = bench::SecondsSince(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("SmimeProcessStream failed");
  const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (test_files::ReadFile(ours).find("multipart/signed") == std::string::npos) Fail("ours is no multipart/signed");

  start = std::chrono::steady_clock::now();
  Run({"openssl", "cms", "-sign", "-binary", "-md", "sha256", "-in", msg, "-signer", cert, "-inkey", key, "-out", s1});
  Run({"openssl", "cms", "-encrypt", "-aes256", "-binary", "-in", s1, "-out", e1, cert});
  Run({"openssl", "cms", "-sign", "-binary", "-md", "sha256", "-in", e1, "-signer", cert, "-inkey", key, "-out", s2});
  const double theirs = bench::SecondsSince(start);

  std::printf("sign, encrypt and sign again %zu MB, AES-256, RSA 2048, SHA-256\n", kSize >> 20);
  std::printf("  SmimeProcessStream mode 3: %8.3f s, peak %.1f MB\n", oursTime, peakMb);
  std::printf("  openssl cms (3 steps):     %8.3f s\n", theirs);
  bench::Goal(oursTime / theirs <= 1.2, "mode 3 within 1.2 times openssl cms's time (%.2f)", oursTime / theirs);
  bench::Goal(peakMb < 100.0, "mode 3's peak memory under 100 MB (%.1f MB)", peakMb);
  return bench::ExitCode();
}
