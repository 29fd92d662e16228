#include "composer/private_temp_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "foundation/streams.h"

namespace {

std::string Bytes(std::size_t N, std::mt19937 &Rng) {
  std::string s(N, '\0');
  for (char &c : s) c = static_cast<char>(Rng());
  return s;
}

std::string ReadAll(TStream &S) {
  S.Seek(0, soBeginning);
  std::string r(static_cast<std::size_t>(S.GetSize()), '\0');
  EXPECT_EQ(S.Read(r.data(), static_cast<std::int64_t>(r.size())), static_cast<std::int64_t>(r.size()));
  return r;
}

// One step done to both streams.
struct TStep {
  enum { Write, SeekSet, SeekEnd, Read, Resize } Kind;
  std::int64_t N;  // bytes written or read, or the position or size
};

// Gathered writes reach the file at their place: every sequence of writes,
// seeks, reads and size changes leaves the same bytes, positions and sizes as
// a stream in memory, around and across the size of a gathered run.
TEST(PrivateTempStream, GatheredWritesKeepEveryByteInItsPlace) {
  const std::int64_t Run = 1024 * 4080;  // the bytes gathered before they are enciphered
  const std::vector<std::vector<TStep>> cases = {
      {{TStep::Write, 10}, {TStep::Write, 8192}, {TStep::Write, 3}},
      {{TStep::Write, Run - 1}, {TStep::Write, 2}, {TStep::Write, 4079}},
      {{TStep::Write, Run + 5}, {TStep::Write, 100}},
      {{TStep::Write, 9000}, {TStep::SeekSet, 4000}, {TStep::Write, 300}, {TStep::Read, 50}, {TStep::Write, 7}},
      {{TStep::Write, 5000}, {TStep::SeekSet, 20000}, {TStep::Write, 10}, {TStep::SeekEnd, 0}, {TStep::Write, 4}},
      {{TStep::Write, 70000}, {TStep::Resize, 30001}, {TStep::Write, 9}, {TStep::SeekSet, 0}, {TStep::Read, 30010}},
      {{TStep::Write, 8160}, {TStep::SeekSet, 4080}, {TStep::Read, 4080}, {TStep::Write, 8160}, {TStep::Resize, 100}},
  };
  std::mt19937 rng(29);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    auto file = TPrivateTempStream::Create("pts-");
    TMemoryStream model;
    for (const TStep &s : cases[c]) {
      switch (s.Kind) {
        case TStep::Write: {
          // Written in pieces of many sizes, as the composition writes.
          const std::string data = Bytes(static_cast<std::size_t>(s.N), rng);
          std::size_t at = 0;
          while (at < data.size()) {
            const std::size_t n = std::min<std::size_t>(data.size() - at, 1 + rng() % 9000);
            EXPECT_EQ(file->Write(data.data() + at, static_cast<std::int64_t>(n)), static_cast<std::int64_t>(n));
            model.Write(data.data() + at, static_cast<std::int64_t>(n));
            at += n;
          }
          break;
        }
        case TStep::SeekSet: EXPECT_EQ(file->Seek(s.N, soBeginning), model.Seek(s.N, soBeginning)); break;
        case TStep::SeekEnd: EXPECT_EQ(file->Seek(s.N, soEnd), model.Seek(s.N, soEnd)); break;
        case TStep::Read: {
          std::string a(static_cast<std::size_t>(s.N), '\0'), b = a;
          EXPECT_EQ(file->Read(a.data(), s.N), model.Read(b.data(), s.N));
          EXPECT_TRUE(a == b) << "the bytes read differ";
          break;
        }
        case TStep::Resize:
          // Where the position goes when the size shrinks under it is the
          // cipher stream's own matter: both go on from the new end.
          file->SetSize(s.N);
          model.SetSize(s.N);
          file->Seek(0, soEnd);
          model.Seek(0, soEnd);
          break;
      }
      EXPECT_EQ(file->GetPosition(), model.GetPosition());
      EXPECT_EQ(file->GetSize(), model.GetSize());
    }
    const std::string got = ReadAll(*file), plain = ReadAll(model);
    EXPECT_EQ(got.size(), plain.size());
    EXPECT_TRUE(got == plain) << "the bytes read back differ";
    // The file holds none of the bytes in clear.
    std::ifstream f(file->FileName(), std::ios::binary);
    const std::string disk((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_GE(disk.size(), plain.size());
    if (plain.size() >= 64) {
      EXPECT_EQ(disk.find(plain.substr(plain.size() / 2, 32)), std::string::npos);
    }
  }
}

}  // namespace
