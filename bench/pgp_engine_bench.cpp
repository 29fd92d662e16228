// Encrypts and decrypts 20 MB with IDEA, once through the OpenPGP engine
// (PgpEncode and PgpDecode to a 2048-bit RSA key, armour and compression
// included) and once with gpg --symmetric --cipher-algo IDEA (files in a
// temporary folder), and prints both times and their ratio; the goal is at
// most twice gpg's time. Any step that fails ends the run with 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/utf.h"
#include "security/openpgp/engine/pgp_engine.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "bench/bench_goals.h"

namespace {

const std::size_t kSize = bench::Size<std::size_t>(20 * 1024 * 1024, 1024 * 1024);

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "pgp_engine_bench: %s\n", Why.c_str());
  std::exit(1);
}

void Run(const std::vector<std::string> &Args, const std::vector<std::string> &Env) {
  int code = -1;
  std::string out;
  try {
    out = peer_tool::RunTool(Args, std::string(), &code, Env, true);
  } catch (const std::exception &e) {
    Fail(e.what());
  }
  if (code != 0) Fail(Args[0] + " failed: " + out);
}

double Seconds(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// Rings with one key pair (its secret part unprotected) for "bench@example.org".
void MakeRings(const TTempDir &Dir) {
  PGPpubkey_t pub;
  PGPseckey_t sec;
  if (PgpMakeKeyRecords(2048, 0, 1700000000, pub, sec) != 0) Fail("cannot make a key");
  const std::string uid = "Bench <bench@example.org>";
  std::string pubRing, secRing, p;
  PGPsig_t sig;
  if (PgpWritePubKey(pub, p) != 0) Fail("cannot write the public key");
  pubRing += p;
  PgpWriteUserId(uid, p);
  pubRing += p;
  if (PgpCertifyKey(pub, &uid, sig, 1700000000, 0x10, sec) != 0 || PgpWriteSignature(sig, p) != 0)
    Fail("cannot certify the key");
  pubRing += p;
  if (PgpWriteSecKey(sec, p) != 0) Fail("cannot write the secret key");
  secRing += p;
  PgpWriteUserId(uid, p);
  secRing += p;
  test_files::WriteFile(Dir / "pubring.pgp", pubRing);
  test_files::WriteFile(Dir / "secring.pgp", secRing);
  PgpKeyringFiles() = {Utf8ToUtf16(Dir / "pubring.pgp"), Utf8ToUtf16(Dir / "secring.pgp"), std::u16string()};
}

}  // namespace

int main() {
  TTempDir dir("pgp-bench");
  std::string data(kSize, '\0');
  std::mt19937_64 rng(15);
  // Text-like data: lines of words of random letters, as mail is (the
  // decoder gives lines back, each ending with CR LF).
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 72 == 70) {
      data[i] = '\r';
      data[++i] = '\n';
      continue;
    }
    data[i] = (rng() % 7 == 0) ? ' ' : static_cast<char>('a' + rng() % 26);
  }
  data.resize(data.size() / 72 * 72);
  const std::string plain = dir / "plain", enc = dir / "plain.gpg", back = dir / "back";
  test_files::WriteFile(plain, data);

  MakeRings(dir);
  auto start = std::chrono::steady_clock::now();
  std::string armored, decoded;
  if (PgpEncode({"bench@example.org"}, true, false, false, data, armored, "") != 0) Fail("PgpEncode failed");
  if (PgpDecode(armored, nullptr, PgpDecodeNoMessage, decoded) != 0) Fail("PgpDecode failed");
  const double engine = Seconds(start);
  // The empty line after the armour's END line stays in the text.
  if (decoded != data + "\r\n")
    Fail("the engine's round trip changed the data (" + std::to_string(decoded.size()) + " of " + std::to_string(data.size()) + " bytes)");
  PgpEngineShutdown();

  const std::string home = dir / "gnupg";
  Run({"mkdir", "-m", "700", home}, {});
  const std::vector<std::string> env = {"GNUPGHOME=" + home};
  start = std::chrono::steady_clock::now();
  Run({"gpg", "--batch", "--yes", "--no-symkey-cache", "--pinentry-mode", "loopback", "--passphrase", "pw",
       "--symmetric", "--cipher-algo", "IDEA", "--compress-algo", "zip", "-o", enc, plain},
      env);
  Run({"gpg", "--batch", "--yes", "--no-symkey-cache", "--pinentry-mode", "loopback", "--passphrase", "pw", "-o",
       back, "-d", enc},
      env);
  const double gpg = Seconds(start);
  int code = 0;
  peer_tool::RunTool({"gpgconf", "--kill", "gpg-agent"}, std::string(), &code, env);
  if (test_files::ReadFile(back) != data) Fail("gpg's round trip changed the data");

  std::printf("engine %.3f s, gpg %.3f s\n", engine, gpg);
  bench::Goal(engine <= 2 * gpg, "the engine within 2 times gpg's time (%.2f)", engine / gpg);
  return bench::ExitCode();
}
