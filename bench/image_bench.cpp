// JPEG decoding and Lanczos resampling beside the library's own decoder
// (djpeg -bmp) and ImageMagick (convert -limit thread 1), in one run, on one
// 24-megapixel JPEG made at run time (6000 x 4000, cjpeg at quality 90):
// - decode: DecodeJpegToBmp and the BMP read into a 32-bit bitmap, beside
//   djpeg writing the same BMP and ImageMagick decoding the file;
// - decode and resample: the bitmap scaled with the Lanczos kernel to 1920
//   wide, beside ImageMagick's "-filter Lanczos -resize 1920x".
// Goal: no slower than either. Each figure is the best of three runs; the
// tools' figures include starting them. A missed goal or any failure to do
// the work exits non-zero.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "render/images/bitmap_utils.h"
#include "render/images/bmp_reader.h"
#include "render/images/jpeg_glue.h"
#include "render/images/resamplers.h"
#include "tests/support/temp_dir.h"
#include "bench/bench_goals.h"

extern char **environ;

namespace {

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "image_bench: %s\n", Why.c_str());
  std::exit(1);
}

// Runs Args with standard input from InFile (when given) and standard output
// to OutFile; false when it cannot start or exits with a failure.
bool Spawn(const std::vector<std::string> &Args, const std::string &InFile, const std::string &OutFile) {
  std::vector<char *> argv;
  for (const auto &a : Args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!InFile.empty()) posix_spawn_file_actions_addopen(&fa, 0, InFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The best of three runs of Work, in seconds.
double Best(const std::function<void()> &Work) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    Work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// A photograph's stand-in: smooth gradients with fine texture and edges.
std::string MakePpm(int W, int H) {
  std::string out = "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
  out.reserve(out.size() + static_cast<std::size_t>(W) * H * 3);
  std::uint32_t noise = 12345;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 16) & 15);
      const bool edge = ((x / 97) + (y / 61)) % 2 == 0;
      out += static_cast<char>(std::clamp(x * 255 / W + n, 0, 255));
      out += static_cast<char>(std::clamp(y * 255 / H + n, 0, 255));
      out += static_cast<char>(edge ? 200 - n : 40 + n);
    }
  return out;
}

}  // namespace

int main() {
  const TTempDir dir("image-bench");
  const int width = bench::Size(6000, 600), height = bench::Size(4000, 400);
  const std::string ppm = dir / "photo.ppm", jpeg = dir / "photo.jpg", null = "/dev/null";
  {
    std::ofstream f(ppm, std::ios::binary);
    f << MakePpm(width, height);
    if (!f) Fail("cannot write the picture");
  }
  if (!Spawn({"cjpeg", "-quality", "90", ppm}, "", jpeg)) Fail("cjpeg failed (libjpeg-turbo-progs)");
  std::string data;
  {
    std::ifstream f(jpeg, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(f), {});
  }
  if (data.size() < 1000) Fail("cjpeg made no JPEG");

  TBitmap32 picture;
  const double ours = Best([&] {
    TMemoryStream src(data), bmp;
    TBmpError error;
    if (!DecodeJpegToBmp(src, bmp, 24) || !ReadBmpImage(bmp.DataString(), picture, error)) Fail("our decode failed");
  });
  const double oursBmpOnly = Best([&] {
    TMemoryStream src(data), bmp;
    if (!DecodeJpegToBmp(src, bmp, 24)) Fail("our decode failed");
  });
  if (picture.Width() != width || picture.Height() != height) Fail("the decoded picture has the wrong size");
  const double djpeg = Best([&] {
    if (!Spawn({"djpeg", "-bmp", jpeg}, "", null)) Fail("djpeg failed");
  });
  const double magickDecode = Best([&] {
    if (!Spawn({"convert", "-limit", "thread", "1", jpeg, "ppm:-"}, "", null)) Fail("ImageMagick's convert failed");
  });

  TBitmap32 scaled;
  const double oursResize = Best([&] {
    TMemoryStream src(data), bmp;
    TBitmap32 decoded;
    TBmpError error;
    if (!DecodeJpegToBmp(src, bmp, 24) || !ReadBmpImage(bmp.DataString(), decoded, error)) Fail("our decode failed");
    SetLanczosResampler(decoded);
    ResampleBitmap32(decoded, scaled, 1920, 1280);
  });
  if (scaled.Width() != 1920) Fail("the scaled picture has the wrong size");
  const double magickResize = Best([&] {
    if (!Spawn({"convert", "-limit", "thread", "1", jpeg, "-filter", "Lanczos", "-resize", "1920x", "ppm:-"}, "", null))
      Fail("ImageMagick's convert failed");
  });

  std::printf("24-megapixel JPEG (%zu bytes), best of 3 runs, seconds:\n", data.size());
  std::printf("  decode to BMP:            ours %.3f   djpeg -bmp %.3f\n", oursBmpOnly, djpeg);
  std::printf("  decode to 32-bit bitmap:  ours %.3f   ImageMagick %.3f\n", ours, magickDecode);
  std::printf("  decode + Lanczos to 1920: ours %.3f   ImageMagick %.3f\n", oursResize, magickResize);
  const bool met = oursBmpOnly <= djpeg && ours <= magickDecode && oursResize <= magickResize;
  bench::Goal(met, "no slower than either peer at any step");
  return bench::ExitCode();
}
