// Throughput of the store's cipher stream (write and read of 16 MB through
// each cryptor, over memory) beside plain EVP CBC on the same data, to show
// the cost of the disk-block layout and fresh IVs.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>

#include "config/cipher_cryptors.h"
#include "crypto/cipher_stream.h"
#include "bench/gbench_goals.h"

namespace {

constexpr std::size_t kSize = 16 * 1024 * 1024;

// The buffer is built on the first call and then handed out by reference, so the benchmarks here
// share one set of bytes, and the fixed seed makes those bytes the same from run to run.
const std::string &Data() {
  static const std::string data = [] {
    std::string s(kSize, '\0');
    std::mt19937_64 rng(7);
    for (auto &c : s) c = static_cast<char>(rng());
    return s;
  }();
  return data;
}

// Only 1 selects RC2; any other number falls through to AES, which is how the benchmarks' argument
// 2 gets it. Each call makes a new cryptor because the stream it goes to takes it over.
std::unique_ptr<TCipherStreamAbstractCryptor> Cryptor(int Algorithm) {
  if (Algorithm == 1) return std::make_unique<TCipherStreamCryptorRC2>();
  return std::make_unique<TCipherStreamCryptorAES>();
}

void BM_CipherStreamWrite(benchmark::State &state) {
  const std::string &data = Data();
  for (auto _ : state) {
    // A new stream is made in each pass, so setting the key and filling an empty memory stream
    // count in the time along with the enciphering.
    TCipherStream cs(Cryptor(static_cast<int>(state.range(0))));
    cs.SetKey("0123456789abcdef", 16);
    cs.SetUnderlyingStream(std::make_unique<TMemoryStream>());
    cs.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    cs.Flush();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
}

void BM_CipherStreamRead(benchmark::State &state) {
  const std::string &data = Data();
  std::string disk;
  {
    TCipherStream cs(Cryptor(static_cast<int>(state.range(0))));
    cs.SetKey("0123456789abcdef", 16);
    auto mem = std::make_unique<TMemoryStream>();
    // cs takes over the memory stream, so this plain pointer is the way back to its contents. It
    // is good only while cs lives, hence the copy into disk inside the block, after Flush has
    // passed on whatever cs still held.
    auto *m = mem.get();
    cs.SetUnderlyingStream(std::move(mem));
    cs.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    cs.Flush();
    disk = m->DataString();
  }
  std::string out(kSize, '\0');
  for (auto _ : state) {
    // The reader must use the algorithm and key that the prepared image was written with; the
    // image itself is made once, outside the timed loop.
    TCipherStream cs(Cryptor(static_cast<int>(state.range(0))));
    cs.SetKey("0123456789abcdef", 16);
    cs.SetUnderlyingStream(std::make_unique<TMemoryStream>(disk));
    cs.ReadBuffer(out.data(), static_cast<std::int64_t>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
}

void BM_EvpAes128Cbc(benchmark::State &state) {
  const std::string &data = Data();
  // EVP_EncryptUpdate may need room for up to a block beyond its input, so one AES block of 16
  // bytes is added.
  std::string out(kSize + 16, '\0');
  const unsigned char iv[16] = {};
  for (auto _ : state) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char *>("0123456789abcdef"), iv);
    // Without padding the data must be a whole number of blocks: 16,777,216 bytes are 1,048,576
    // blocks of 16. EVP_EncryptUpdate then puts out all of them and no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int len = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len,
                      reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()));
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
}

}  // namespace

// The arguments reach Cryptor through state.range(0). ArgName makes them part of the run's name,
// as in "BM_CipherStreamWrite/algorithm:2", and the goals in main use those exact names, so both
// must change together.
BENCHMARK(BM_CipherStreamWrite)->Arg(1)->Arg(2)->ArgName("algorithm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CipherStreamRead)->Arg(1)->Arg(2)->ArgName("algorithm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvpAes128Cbc)->Unit(benchmark::kMillisecond);
int main(int argc, char **argv) {
  return bench::RunWithGoals(argc, argv, [](const bench::TRunTimes &T) {
    // Algorithm 2 (AES) beside plain EVP CBC on the same data; algorithm 1
    // (RC2) has no peer here and keeps within twice its recorded times.
    bench::GoalBeside(T, "BM_CipherStreamWrite/algorithm:2", "BM_EvpAes128Cbc", 4);
    bench::GoalBeside(T, "BM_CipherStreamRead/algorithm:2", "BM_EvpAes128Cbc", 1);
    bench::GoalRecorded(T, "BM_CipherStreamWrite/algorithm:1", 284e6, 2);
    bench::GoalRecorded(T, "BM_CipherStreamRead/algorithm:1", 114e6, 2);
  });
}
