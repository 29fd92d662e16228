// Throughput of the transfer-encoding coders on 100 MB, side by side with
// OpenSSL's block coder on the same data. Each benchmark reports MB/s of
// decoded (binary) bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "msgformat/mime_coders.h"
#include "bench/bench_goals.h"
#include "bench/gbench_goals.h"

namespace {

const std::size_t kSize = bench::Size<std::size_t>(100 * 1000 * 1000, 1000 * 1000);

const std::string &BinaryData() {
  static const std::string data = [] {
    std::string s(kSize, '\0');
    std::mt19937_64 rng(42);
    // One draw fills eight bytes. The loop stops when fewer than eight are left, so a size that is
    // no multiple of 8 would end in zero bytes; 100,000,000 divides evenly.
    for (std::size_t i = 0; i + 8 <= s.size(); i += 8) {
      std::uint64_t v = rng();
      // Taking the bytes by shifts, lowest first, gives the same data whatever the machine's byte
      // order.
      for (int k = 0; k < 8; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
    }
    return s;
  }();
  return data;
}

// Mostly text, as mail bodies are: letters, blanks, CR LF every 60 bytes and
// some 8-bit bytes to escape.
const std::string &TextData() {
  static const std::string data = [] {
    std::string s;
    s.reserve(kSize);
    std::mt19937 rng(7);
    while (s.size() < kSize) {
      unsigned r = rng() % 100;
      // The length is tested before anything is added: at 60 the line end goes in and makes it 62,
      // so the next one comes at 122, again 60 past a multiple of 62.
      if (s.size() % 62 == 60) s += "\r\n";
      else if (r < 15) s += ' ';
      else if (r < 18) s += static_cast<char>(0xC0 + rng() % 64);
      else s += static_cast<char>('a' + rng() % 26);
    }
    // A CR LF added at the very end can make the string one byte too long, so it is cut to the
    // exact size.
    s.resize(kSize);
    return s;
  }();
  return data;
}

// The decoding benchmarks get their input from the coder under test, so a change to its encoding
// also changes what they read.
std::string Encoded(TStreamMimeCoder &Coder) {
  TMemoryStream in(BinaryData()), out;
  Coder.EncodeStream(in, out, true);
  return out.DataString();
}

// The static is filled by the first benchmark that asks for it, ahead of that benchmark's timed
// loop; later callers get the same string.
const std::string &Base64Text() {
  static const std::string s = Encoded(Base64Coder());
  return s;
}

const std::string &QPText() {
  static const std::string s = [] {
    TMemoryStream in(TextData()), out;
    EncodeQuotedPrintableStream(in, out, true);
    return out.DataString();
  }();
  return s;
}

// Callers pass the size of the decoded data even when decoding, where the text read is about a
// third longer in Base64. That keeps the encoding and decoding figures comparable.
void SetMB(benchmark::State &state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["MB"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Base64EncodeStream(benchmark::State &state) {
  const std::string &data = BinaryData();
  TMemoryStream in(data), out;
  // Room for the whole output is set ahead: four characters for three bytes, plus a 27th of the
  // data for line ends. For 100,000,000 bytes that is 133,333,332 + 3,703,703 = 137,037,035.
  out.SetSize(static_cast<std::int64_t>(data.size() / 3 * 4 + data.size() / 27));
  for (auto _ : state) {
    // Both streams are used again in each pass. Without the rewinds the second pass would find no
    // input left and would write behind the first one's output.
    in.SetPosition(0);
    out.SetPosition(0);
    benchmark::DoNotOptimize(Base64Coder().EncodeStream(in, out, true));
  }
  SetMB(state, data.size());
}

void BM_Base64DecodeStream(benchmark::State &state) {
  const std::string &text = Base64Text();
  TMemoryStream in(text), out;
  out.SetSize(static_cast<std::int64_t>(kSize));
  for (auto _ : state) {
    in.SetPosition(0);
    out.SetPosition(0);
    benchmark::DoNotOptimize(Base64Coder().DecodeStream(in, out));
  }
  SetMB(state, kSize);
}

void BM_Base64EncodeStr(benchmark::State &state) {
  const std::string &data = BinaryData();
  // The result is a new string in each pass, so its allocation is timed, whereas the OpenSSL
  // benchmark writes into a buffer made beforehand.
  for (auto _ : state) benchmark::DoNotOptimize(Base64Coder().EncodeStr(data));
  SetMB(state, data.size());
}

void BM_Base64DecodeStr(benchmark::State &state) {
  static const std::string flat = Base64Coder().EncodeStr(BinaryData());
  for (auto _ : state) benchmark::DoNotOptimize(Base64Coder().DecodeStr(flat));
  SetMB(state, kSize);
}

void BM_OpenSSLEncodeBlock(benchmark::State &state) {
  const std::string &data = BinaryData();
  // EVP_EncodeBlock writes four characters for each group of three bytes, a partial group
  // included, and a closing NUL. The division counts whole groups only, so the 5 covers one
  // partial group and the NUL; 100,000,000 bytes leave one over and need both.
  std::vector<unsigned char> out(data.size() / 3 * 4 + 5);
  for (auto _ : state)
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char *>(data.data()),
                                             static_cast<int>(data.size())));
  SetMB(state, data.size());
}

void BM_OpenSSLDecodeBlock(benchmark::State &state) {
  // EVP_DecodeBlock rejects line breaks inside the text, so its input comes from EncodeStr and not
  // from the stream encoder.
  static const std::string flat = Base64Coder().EncodeStr(BinaryData());
  // EVP_DecodeBlock writes three bytes for every four characters, padding included: 133,333,336
  // characters give 100,000,002 bytes, two more than the real data. The rate is therefore reckoned
  // from kSize and not from its result.
  std::vector<unsigned char> out(flat.size() / 4 * 3 + 3);
  for (auto _ : state)
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(flat.data()),
                                             static_cast<int>(flat.size())));
  SetMB(state, kSize);
}

void BM_QuotedPrintableEncode(benchmark::State &state) {
  const std::string &data = TextData();
  TMemoryStream in(data), out;
  // An escaped byte takes three characters, but only about 3 in 100 bytes of the text are 8-bit,
  // so half as much again leaves ample room for them and for soft line breaks.
  out.SetSize(static_cast<std::int64_t>(data.size() * 3 / 2));
  for (auto _ : state) {
    in.SetPosition(0);
    out.SetPosition(0);
    benchmark::DoNotOptimize(EncodeQuotedPrintableStream(in, out, true));
  }
  SetMB(state, data.size());
}

void BM_QuotedPrintableDecode(benchmark::State &state) {
  const std::string &text = QPText();
  TMemoryStream in(text), out;
  out.SetSize(static_cast<std::int64_t>(kSize + kSize / 10));
  for (auto _ : state) {
    in.SetPosition(0);
    out.SetPosition(0);
    benchmark::DoNotOptimize(DecodeQuotedPrintableStream(in, out));
  }
  SetMB(state, kSize);
}

}  // namespace

// A fixed count of passes makes the library add "/iterations:3" to the run's name. The goals in
// main spell that suffix out, so changing the count here means changing it there.
BENCHMARK(BM_Base64EncodeStream)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenSSLEncodeBlock)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Base64EncodeStr)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Base64DecodeStream)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Base64DecodeStr)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenSSLDecodeBlock)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QuotedPrintableEncode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QuotedPrintableDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv) {
  return bench::RunWithGoals(argc, argv, [](const bench::TRunTimes &T) {
    // Base64 beside OpenSSL's block coder on the same data; quoted-printable
    // has no peer here and keeps within twice its recorded times.
    bench::GoalBeside(T, "BM_Base64EncodeStream/iterations:3", "BM_OpenSSLEncodeBlock/iterations:3", 3);
    bench::GoalBeside(T, "BM_Base64DecodeStream/iterations:3", "BM_OpenSSLDecodeBlock/iterations:3", 2);
    bench::GoalBeside(T, "BM_Base64EncodeStr/iterations:3", "BM_OpenSSLEncodeBlock/iterations:3", 4);
    bench::GoalBeside(T, "BM_Base64DecodeStr/iterations:3", "BM_OpenSSLDecodeBlock/iterations:3", 4);
    bench::GoalRecorded(T, "BM_QuotedPrintableEncode/iterations:3", 261e6, 2);
    bench::GoalRecorded(T, "BM_QuotedPrintableDecode/iterations:3", 129e6, 2);
  });
}
