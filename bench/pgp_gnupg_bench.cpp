// Signs and encrypts 50 MB once through the GnuPG host (Encode with the data
// on a memory stream, the result into another) and once with gpg directly
// (files in a temporary folder), then decrypts and verifies a 10 MB message
// that gpg signed and encrypted, once through the host (Decode, as the
// viewer opens it) and once with gpg directly; it prints the times and their
// ratios, each side's best of a few rounds. The goal is at most 1.2 times
// gpg's time for each; a ratio above
// it, or any step that fails, ends the run with 1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "config/security_settings.h"
#include "model/account_dialogs.h"
#include "security/openpgp/pgp_host_gnupg.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "bench/bench_goals.h"

namespace {

const std::size_t kSize = bench::Size<std::size_t>(50 * 1024 * 1024, 1024 * 1024);
const std::size_t kDecodeSize = bench::Size<std::size_t>(10 * 1024 * 1024, 256 * 1024);
constexpr double kGoal = 1.2;
const int kEncodeRounds = bench::Size(3, 1), kDecodeRounds = bench::Size(7, 1);

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "pgp_gnupg_bench: %s\n", Why.c_str());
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

}  // namespace

int main() {
  TTempDir dir("gnupg-bench");
  const std::string home = dir / "gnupg";
  const std::vector<std::string> env = {"GNUPGHOME=" + home};
  Run({"bash", PELLAM_SOURCE_DIR "/tests/peers/gnupg_home.sh", home}, {});
  std::string data(kSize, '\0');
  std::mt19937_64 rng(15);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = (i % 72 == 71) ? '\n' : static_cast<char>('a' + rng() % 26);
  const std::string plain = dir / "plain", out = dir / "plain.asc";
  test_files::WriteFile(plain, data);

  TPgpHostGnuPG host;
  host.ExtraEnv = env;
  AccountDialogServices().QueryPassword = [](const std::u16string &, const std::u16string &, std::u16string &B, int,
                                             std::uint32_t, HWND) {
    B.clear();  // the key has no pass phrase
    return true;
  };
  if (!host.CheckAvail()) Fail("gpg is not on the search path");
  const TPgpAddressList from = {"ann@example.org"}, to = {"carl@example.org"};
  // Each side's best of a few rounds, the two sides taking turns: the
  // machine is shared, and one slow round says nothing about either.
  double viaHost = 1e9, direct = 1e9;
  for (int round = 0; round < kEncodeRounds; ++round) {
    TMemoryStream in(data), result;
    auto start = std::chrono::steady_clock::now();
    if (!host.Encode(&in, &result, nullptr, &from, &to, peoEncrypt | peoSign, nullptr))
      Fail("the host's Encode failed");
    viaHost = std::min(viaHost, Seconds(start));
    if (result.DataString().rfind("-----BEGIN PGP MESSAGE-----", 0) != 0) Fail("the host wrote no armoured message");

    start = std::chrono::steady_clock::now();
    Run({"gpg", "--batch", "--no-tty", "--yes", "--pinentry-mode", "loopback", "--armor", "--local-user",
         "<ann@example.org>", "--encrypt", "--sign", "--recipient", "<carl@example.org>", "-o", out, plain},
        env);
    direct = std::min(direct, Seconds(start));
  }

  // Decrypt and verify: a message gpg made from 10 MB of the same text.
  const std::string small = dir / "small", message = dir / "small.asc", opened = dir / "small.out";
  test_files::WriteFile(small, data.substr(0, kDecodeSize));
  Run({"gpg", "--batch", "--no-tty", "--yes", "--pinentry-mode", "loopback", "--armor", "--local-user",
       "<ann@example.org>", "--encrypt", "--sign", "--recipient", "<carl@example.org>", "-o", message, small},
      env);
  const std::string armored = test_files::ReadFile(message);
  double decodeViaHost = 1e9, decodeDirect = 1e9;
  for (int round = 0; round < kDecodeRounds; ++round) {
    TMemoryStream encrypted(armored), decoded;
    TPgpDecodeResult verdict;
    auto start = std::chrono::steady_clock::now();
    if (!host.Decode(&encrypted, &decoded, nullptr, &verdict, 0)) Fail("the host's Decode failed");
    decodeViaHost = std::min(decodeViaHost, Seconds(start));
    if (decoded.DataString() != data.substr(0, kDecodeSize)) Fail("the host decoded another text");
    auto *signature = dynamic_cast<TCodedVerifyResult *>(verdict.Signature.get());
    if (!signature || signature->Code != 1) Fail("the host did not find the signature valid");

    start = std::chrono::steady_clock::now();
    Run({"gpg", "--batch", "--no-tty", "--yes", "--pinentry-mode", "loopback", "--decrypt", "-o", opened, message},
        env);
    decodeDirect = std::min(decodeDirect, Seconds(start));
  }
  Run({"bash", PELLAM_SOURCE_DIR "/tests/peers/gnupg_home.sh", home, "stop"}, {});

  const double encodeRatio = viaHost / direct, decodeRatio = decodeViaHost / decodeDirect;
  const double mb = static_cast<double>(kSize) / (1 << 20), decodeMb = static_cast<double>(kDecodeSize) / (1 << 20);
  std::printf("sign+encrypt %.0f MB: host %.3f s, gpg %.3f s\n", mb, viaHost, direct);
  std::printf("decrypt+verify %.1f MB: host %.3f s, gpg %.3f s\n", decodeMb, decodeViaHost, decodeDirect);
  bench::Goal(encodeRatio <= kGoal, "sign+encrypt within %.1f times gpg's time (%.2f)", kGoal, encodeRatio);
  bench::Goal(decodeRatio <= kGoal, "decrypt+verify within %.1f times gpg's time (%.2f)", kGoal, decodeRatio);
  return bench::ExitCode();
}
