// Envelops and opens 20 MB with AES-256 to an RSA 2048 certificate, once
// through the message crypto interface and once through openssl cms (files
// in a temporary folder), and prints both times and their ratio; the goal is
// at most 1.5 times openssl's time. Any step that fails ends the run with 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <openssl/pem.h>

#include "crypto/msg_crypto_interface.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "bench/bench_goals.h"
#include "bench/bench_tool_runs.h"

namespace {

const std::size_t kSize = bench::Size<std::size_t>(20 * 1024 * 1024, 1024 * 1024);

constexpr const char *kName = "cms_envelope_bench";

// Does not return, so the code after a failed check can rely on what was checked.
[[noreturn]] void Fail(const std::string &Why) { bench::Fail(kName, Why); }
void Run(const std::vector<std::string> &Args) { bench::RunToolOrFail(kName, Args); }

}  // namespace

int main() {
  TTempDir dir("cms-bench");
  const std::string key = dir / "r.key", cert = dir / "r.pem", plain = dir / "plain", env = dir / "env.der",
                    back = dir / "back";
  // With -nodes the key file is written without a passphrase; otherwise reading it below and the
  // openssl decryption would both ask for one.
  Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=Bench",
       "-keyout", key, "-out", cert});
  std::string data(kSize, '\0');
  std::mt19937_64 rng(11);
  for (auto &c : data) c = static_cast<char>(rng());
  test_files::WriteFile(plain, data);

  BIO *b = BIO_new_file(cert.c_str(), "r");
  // A file that cannot be opened leaves b null: the read is skipped, BIO_free accepts null, and
  // the single check of x and k below catches failures of either file.
  X509 *x = b ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(b);
  b = BIO_new_file(key.c_str(), "r");
  EVP_PKEY *k = b ? PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(b);
  if (!x || !k) Fail("cannot read the certificate or key");
  PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(k);
  unsigned char *der = nullptr;
  // With der null, OpenSSL allocates the buffer itself and returns its length. A size of zero or
  // less covers both a failed conversion to PKCS#8 and a failed encoding.
  const int derSize = p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8, &der) : 0;
  if (derSize <= 0) Fail("cannot encode the key");

  // Through the interface: envelop, then open with the recipient's key.
  auto start = std::chrono::steady_clock::now();
  // The streams are declared outside the two blocks because enveloped carries the result of the
  // first into the second, and opened is compared after both.
  TMemoryStream in(data), enveloped, opened;
  {
    auto i = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
    auto list = std::make_unique<TRecipientCertList>();
    list->push_back(std::make_unique<TX509RecipientCert>(x));
    if (i->SetRecipientCerts(std::move(list)) != mcrSuccess) Fail("SetRecipientCerts");
    if (i->EncryptMessage(in, enveloped, 0, smeAES256, "", 0) != mcrSuccess) Fail("EncryptMessage");
  }
  {
    // A second interface object opens the message, so it has only the enveloped bytes and the key
    // given below to work from, nothing kept from the encryption.
    auto i = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
    enveloped.SetPosition(0);
    // Decryption takes two calls. The first must stop with mcrKeyDataNeeded, and any other answer,
    // success included, ends the run; after SetKeyData for index 0 the same call on the same
    // streams finishes the work.
    if (i->DecryptMessage(enveloped, opened) != mcrKeyDataNeeded) Fail("DecryptMessage (first step)");
    if (i->SetKeyData(0, der, static_cast<std::size_t>(derSize), x, kpaPlainPkcs8) != mcrSuccess) Fail("SetKeyData");
    if (i->DecryptMessage(enveloped, opened) != mcrSuccess) Fail("DecryptMessage");
  }
  // The time is taken before the comparison, so checking the bytes is not charged to the
  // interface.
  const double ours = bench::SecondsSince(start);
  if (opened.DataString() != data) Fail("the interface did not give the same bytes back");

  // Through openssl cms.
  start = std::chrono::steady_clock::now();
  // This time includes starting two processes and their file reads and writes. -binary keeps
  // openssl from converting line ends, which would alter the random bytes and fail the comparison.
  Run({"openssl", "cms", "-encrypt", "-aes256", "-binary", "-outform", "DER", "-in", plain, "-out", env, cert});
  Run({"openssl", "cms", "-decrypt", "-binary", "-inform", "DER", "-in", env, "-recip", cert, "-inkey", key, "-out",
       back});
  const double theirs = bench::SecondsSince(start);
  if (test_files::ReadFile(back) != data) Fail("openssl cms did not give the same bytes back");

  std::printf("envelop and open 20 MB, AES-256, RSA 2048\n");
  std::printf("  message crypto interface: %8.3f s\n", ours);
  std::printf("  openssl cms:              %8.3f s\n", theirs);
  bench::Goal(ours / theirs <= 1.5, "the message crypto interface within 1.5 times openssl cms's time (%.2f)", ours / theirs);
  // Wipes the encoded private key before releasing it, for which it needs the length. The key and
  // certificate are released only here, when the interface objects that were given them are gone.
  OPENSSL_clear_free(der, static_cast<std::size_t>(derSize));
  PKCS8_PRIV_KEY_INFO_free(p8);
  EVP_PKEY_free(k);
  X509_free(x);
  return bench::ExitCode();
}
