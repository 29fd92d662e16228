#pragma once
// The generated mbox corpus that the message benchmarks share: random words,
// base64 body lines, writing Count messages to a temporary mbox, and a sink
// that counts the bytes decoded into it. Each benchmark makes its own messages.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "foundation/streams.h"
#include "msgformat/mime_coders.h"

namespace bench_corpus {

[[noreturn]] inline void Fail(const char *Bench, const std::string &Why) {
  std::fprintf(stderr, "%s: %s\n", Bench, Why.c_str());
  std::exit(1);
}

// N words of the 16 given, a CR LF after every twelfth.
inline std::string Words(std::mt19937 &Rng, int N, const char *const (&Vocabulary)[16]) {
  std::string s;
  for (int i = 0; i < N; ++i) {
    if (i) s += (i % 12 == 0) ? "\r\n" : " ";
    s += Vocabulary[Rng() % 16];
  }
  return s;
}

// Data base64-encoded in lines of 76 characters, each ending in CR LF.
inline std::string Base64Lines(const std::string &Data) {
  std::string enc = Base64Coder().EncodeStr(Data), lines;
  for (std::size_t i = 0; i < enc.size(); i += 76) lines += enc.substr(i, 76) + "\r\n";
  return lines;
}

// Writes Count messages made by Make (from a generator seeded with Seed) to a
// new mbox in the temporary folder, each after a "From " line; its path. Bytes
// gets the file's size. Ends the benchmark (named Bench) when it cannot write.
inline std::string WriteMbox(const char *Bench, unsigned Seed, int Count,
                             const std::function<std::string(std::mt19937 &, int)> &Make, long long &Bytes) {
  std::string path = (std::filesystem::temp_directory_path() / "pellam-bench-XXXXXX").string();
  int fd = mkstemp(path.data());
  if (fd < 0) Fail(Bench, "cannot create the mbox");
  FILE *f = fdopen(fd, "wb");
  if (!f) Fail(Bench, "cannot open the mbox");
  std::mt19937 rng(Seed);
  Bytes = 0;
  for (int i = 0; i < Count; ++i) {
    std::string m = "From s@example.com Sat Dec 19 10:00:00 2026\r\n" + Make(rng, i) + "\r\n";
    if (std::fwrite(m.data(), 1, m.size(), f) != m.size()) Fail(Bench, "cannot write the mbox");
    Bytes += static_cast<long long>(m.size());
  }
  if (std::fclose(f) != 0) Fail(Bench, "cannot write the mbox");
  return path;
}

// A sink that counts what is written.
class TCountStream : public TStream {
public:
  std::int64_t Read(void *, std::int64_t) override { return 0; }
  std::int64_t Write(const void *, std::int64_t Count) override {
    fBytes += Count;
    return Count;
  }
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
  std::int64_t fBytes = 0;
};

}  // namespace bench_corpus
