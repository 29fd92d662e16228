// Saving the attachments of many messages, as a user waits for it: 1,000
// messages of an encrypted message base, each with three base64 parts of
// about 200 KB in all, extracted into an empty folder by the extraction's
// worker (the rule "increment"), beside munpack (Debian mpack) unpacking the
// same messages from files into another folder, in the same run on the same
// disk. Goal: within twice munpack's time. Exits non-zero when a goal is
// missed or a step fails (munpack missing, a message that cannot be stored,
// files missing or of the wrong size afterwards).
// Usage: extract_bench

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "backup/extract_files_thread.h"
#include "bench/bench_folders.h"
#include "bench/bench_goals.h"
#include "config/store_files.h"
#include "model/account.h"
#include "model/folder.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

// Generates one set of messages and gives it to both sides: each text is stored in the base and
// also written as an .eml file. While generating, Message collects the names and decoded sizes of
// the attachments, and AllThere checks both output folders against that one list. The steps run
// strictly in turn: fill, extraction, check, munpack, check, goal. A step that fails returns 1 at
// once, so the goal is only judged on two complete sets of files.
extern char **environ;

namespace {

namespace fs = std::filesystem;
constexpr int kParts = 3;
// This is the encoded size of a message's attachments together; Message works out the decoded
// sizes from it.
constexpr std::size_t kMessageBytes = 200 * 1024;

std::string Base64Lines(const std::string &Data) {
  static const char *const Abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out, Line;
  for (std::size_t i = 0; i < Data.size(); i += 3) {
    // Bytes missing at the end count as zero, and the casts keep bytes above 127 from spreading
    // their sign over the other bits. The single byte "M" (77) gives 0x4D0000, hence the indexes
    // 19 and 16 and the text "TQ==".
    const std::uint32_t n = (static_cast<unsigned char>(Data[i]) << 16) |
                            (i + 1 < Data.size() ? static_cast<unsigned char>(Data[i + 1]) << 8 : 0) |
                            (i + 2 < Data.size() ? static_cast<unsigned char>(Data[i + 2]) : 0);
    Line += Abc[(n >> 18) & 63];
    Line += Abc[(n >> 12) & 63];
    Line += i + 1 < Data.size() ? Abc[(n >> 6) & 63] : '=';
    Line += i + 2 < Data.size() ? Abc[n & 63] : '=';
    // A line grows by four characters at a time, so it is cut at exactly 76, which is 57 bytes of
    // input.
    if (Line.size() >= 76) {
      Out += Line + "\r\n";
      Line.clear();
    }
  }
  // Writes the last, shorter line; empty input yields an empty string without a line break.
  if (!Line.empty()) Out += Line + "\r\n";
  return Out;
}

// Message N with its three parts' names and decoded sizes.
std::string Message(int N, std::mt19937 &Rng, std::vector<std::pair<std::string, std::size_t>> &Files) {
  // The boundary cannot turn up inside a part, because base64 lines hold no hyphen.
  std::string M = "From: Sender " + std::to_string(N % 97) + " <s" + std::to_string(N % 97) +
                  "@example.test>\r\nTo: reader@example.test\r\nSubject: files " + std::to_string(N) +
                  "\r\nMessage-ID: <x" + std::to_string(N) +
                  "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"=b=\"\r\n\r\n"
                  "--=b=\r\nContent-Type: text/plain\r\n\r\nThe files.\r\n";
  // 204,800 encoded bytes make 153,600 decoded ones, or 51,200 for each part.
  const std::size_t Raw = kMessageBytes * 3 / 4 / kParts;
  for (int p = 0; p < kParts; ++p) {
    // The parts of a message differ in size (51,200, 51,712 and 52,224 bytes), so one part saved
    // under another's name fails the size check.
    std::string Data(Raw + static_cast<std::size_t>(p) * 512, '\0');
    for (char &c : Data) c = static_cast<char>(Rng());
    // Message number and part number make the name unique in the run, as in "m7-part2.bin", so one
    // folder can hold all the files.
    const std::string Name = "m" + std::to_string(N) + "-part" + std::to_string(p) + ".bin";
    Files.emplace_back(Name, Data.size());
    M += "--=b=\r\nContent-Type: application/octet-stream; name=\"" + Name +
         "\"\r\nContent-Disposition: attachment; filename=\"" + Name +
         "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(Data);
  }
  return M + "--=b=--\r\n";
}

// munpack over the files into Dir; seconds, or -1 when it failed.
double Munpack(const std::vector<std::string> &Files, const std::string &Dir) {
  // All messages go into a single command, so the start of the process is paid for once.
  std::vector<std::string> Args{"munpack", "-q", "-f", "-C", Dir};
  Args.insert(Args.end(), Files.begin(), Files.end());
  std::vector<char *> Argv;
  // Argv only points into the strings of Args, which must stay unchanged until the process has
  // been spawned.
  for (std::string &a : Args) Argv.push_back(a.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  const auto t = bench::Clock::now();
  pid_t Pid = 0;
  const int rc = posix_spawnp(&Pid, "munpack", &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  // posix_spawnp returns its error instead of setting errno; the actions are already freed on this
  // path too.
  if (rc != 0) return -1;
  int Status = 0;
  // A death by signal counts as a failure, as does any exit code but 0.
  if (waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return -1;
  return bench::SecondsSince(t);
}

bool AllThere(const fs::path &Dir, const std::vector<std::pair<std::string, std::size_t>> &Files) {
  for (const auto &[Name, Size] : Files) {
    std::error_code ec;
    // Compares sizes, not contents, and stops at the first mismatch. Files in Dir that are not in
    // the list go unnoticed.
    if (fs::file_size(Dir / Name, ec) != Size || ec) {
      std::fprintf(stderr, "extract_bench: %s is missing or of the wrong size in %s\n", Name.c_str(),
                   Dir.string().c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main() {
  const int Count = bench::Size(1000, 20);
  TTempDir Temp("extract-bench");
  SetStoreEncrypted(true);
  SetStoreKey("0123456789abcdef", 16, 2);
  TUser U;
  U.AfterConstruction();
  std::map<TMailFolder *, std::u16string> Bases;
  bench::InstallBenchFolders(Bases);
  TMailFolder F;
  F.User = &U;
  Bases[&F] = Utf8ToUtf16(Temp.Path() + "/files.EPB");

  // The same messages into the base and as files for munpack.
  const fs::path Mail = fs::path(Temp.Path()) / "mail";
  fs::create_directories(Mail);
  // The fixed seed gives the same attachments in every run; the generator is passed by reference,
  // so each message continues where the last one stopped.
  std::mt19937 Rng(5);
  std::vector<std::pair<std::string, std::size_t>> Files;
  std::vector<std::string> MailFiles;
  std::vector<TExtractMsgRef> Refs;
  {
    // The block destroys the writing object before the extraction starts on the same base.
    TUnixMsgBase MB(Bases[&F]);
    if (!MB.BeginWrite()) {
      bench::StepFailed("extract_bench", "the folder's base cannot be made");
      return 1;
    }
    for (int i = 0; i < Count; ++i) {
      const std::string M = Message(i, Rng, Files);
      TMemoryStream S(M);
      const std::int32_t Index = MB.StoreMsgExMemo(&S, {}, 0, 0, u"", nullptr, {}, 1700000000u);
      if (Index < 0) {
        bench::StepFailed("extract_bench", "a message cannot be stored");
        return 1;
      }
      // The reference holds the address of F, so F has to outlive the extraction.
      Refs.push_back({&F, Index});
      MailFiles.push_back((Mail / (std::to_string(i) + ".eml")).string());
      // The temporary stream closes at the end of the statement, so munpack later finds the whole
      // file.
      std::ofstream(MailFiles.back(), std::ios::binary) << M;
    }
    MB.EndWrite();
  }

  const fs::path Ours = fs::path(Temp.Path()) / "ours", Theirs = fs::path(Temp.Path()) / "munpack";
  fs::create_directories(Ours);
  fs::create_directories(Theirs);
  auto Info = std::make_shared<TEAInformer>();
  // Stays at -2 unless a finish command arrives, so a worker that never reports its end fails the
  // count below.
  int Found = -2;
  Info->OnProcessCommand = [&](const TInformCommand &C) {
    if (C.Cmd == kEAFinished) Found = C.DataId;
  };
  // The time covers the making and the destruction of the worker as well as its run.
  const auto Started = bench::Clock::now();
  {
    TExtractFilesThread T(Info, aemIncrement, Utf8ToUtf16(Ours.string()), Refs, nullptr);
    T.FinishDelayMs = 0;
    T.Execute();
  }
  const double OurSecs = bench::SecondsSince(Started);
  // Comes after the clock is read and before Found is used.
  Info->CheckCommands();
  if (Found != Count * kParts) {
    bench::StepFailed("extract_bench", "the extraction found " + std::to_string(Found) + " of " +
                                           std::to_string(Count * kParts) + " attachments");
    return 1;
  }
  if (!AllThere(Ours, Files)) {
    bench::StepFailed("extract_bench", "the extraction left files out");
    return 1;
  }
  const double TheirSecs = Munpack(MailFiles, Theirs.string());
  // Has to be caught before the goal: a time of -1 would pass for a missed goal instead of a
  // failed step.
  if (TheirSecs < 0) {
    bench::StepFailed("extract_bench", "munpack failed or is missing (the Debian package mpack)");
    return 1;
  }
  if (!AllThere(Theirs, Files)) {
    bench::StepFailed("extract_bench", "munpack left files out");
    return 1;
  }
  std::printf("%d messages, %d attachments: extraction %.3f s, munpack %.3f s\n", Count, Count * kParts, OurSecs,
              TheirSecs);
  // If munpack takes 1.5 s, the extraction may take up to 3.0 s.
  bench::Goal(OurSecs <= 2 * TheirSecs, "%d messages' attachments within twice munpack's time: %.3f s beside %.3f s",
              Count, OurSecs, TheirSecs);
  return bench::ExitCode();
}
