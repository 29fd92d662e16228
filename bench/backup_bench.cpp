// A backup of a generated working directory of about 1 GB (two accounts
// with five folders of mail each, notes pads and address-book files, all in
// the encrypted store) beside `tar --zstd -cf` of the same files deciphered,
// in the same run on the same disk; then the restore of the archive's
// accounts and folders into a fresh working directory beside `tar --zstd -xf`
// of the tar file. Prints the times and sizes and the goals: the backup
// within twice tar with zstd, the restore within three times. Exits non-zero when a
// step fails (tar or zstd missing, a backup or restore that fails, restored
// folders short of messages) or a goal is missed.
// Usage: backup_bench [megabytes] [folder]

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "backup/archive_header.h"
#include "backup/backup_writer.h"
#include "backup/restore_thread.h"
#include "bench/bench_goals.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/folder.h"
#include "model/model_startup.h"
#include "msgbase/base_names.h"
#include "msgbase/unix_msg_base.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
constexpr char kKey[] = "0123456789abcdef";
constexpr std::size_t kMessageSize = 24 * 1024;

// Mail-like text: words from a small vocabulary with line breaks, so that it
// packs as mail does.
std::string Body(std::mt19937 &Rng, std::size_t Size) {
  static const char *const words[] = {"the", "meeting", "tomorrow", "invoice", "please", "regards", "project",
                                      "attached", "report", "schedule", "thanks", "office", "review", "budget",
                                      "draft", "quarter", "customer", "delivery", "update", "question"};
  std::string s;
  s.reserve(Size + 16);
  while (s.size() < Size) {
    s += words[Rng() % 20];
    s += (Rng() % 12 == 0) ? "\r\n" : " ";
    if (Rng() % 400 == 0) s += std::to_string(Rng());
  }
  s.resize(Size);
  return s;
}

int Run(const std::vector<std::string> &Args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char *> argv;
    for (const std::string &a : Args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::int64_t SizeOfTree(const fs::path &P) {
  std::int64_t n = 0;
  for (const auto &e : fs::recursive_directory_iterator(P))
    if (e.is_regular_file()) n += static_cast<std::int64_t>(e.file_size());
  return n;
}

}  // namespace

int main(int argc, char **argv) {
  const std::int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : bench::Size<std::int64_t>(1024, 4);
  TTempDir temp("backup-bench");
  const std::string root = argc > 2 ? std::string(argv[2]) : temp.Path();
  const fs::path work = fs::path(root) / "work", plain = fs::path(root) / "plain";
  fs::create_directories(work);
  fs::create_directories(plain);
  if (Run({"sh", "-c", "command -v tar >/dev/null && command -v zstd >/dev/null"}) != 0) {
    bench::StepFailed("backup_bench", "tar and zstd are needed (the Debian packages tar and zstd)");
    return 1;
  }

  SetMainThread();
  SetStoreEncrypted(true);
  SetStoreKey(kKey, 16, 2);
  const std::u16string workDir = Utf8ToUtf16(work.string() + "/");
  AccountFilesServices().WorkingDir = [workDir] { return workDir; };
  InstallModelHooks();
  MsgBaseFileNameOfFolder() = [](TMailFolder *F) {
    const std::u16string dir = TAccountFiles(*F->User).HomeDir() + u"/" + F->Name();
    ForceDirectoriesLogged(dir);
    return dir + u"/MESSAGES.EPB";
  };

  // Two POP3 accounts Work and Home with their standard folders, homes in Dir.
  auto makeAccounts = [](const std::u16string &Dir) {
    std::vector<TUser *> made;
    for (const char16_t *name : {u"Work", u"Home"}) {
      auto *U = new TUser();
      U->AfterConstruction();
      U->SetName(name);
      U->SetProtocolType(uptPop);
      U->SetDirRelative(Dir + name + u"/");
      ForceDirectoriesLogged(Dir + name);
      UsersList().push_back(U);
      U->CreateFolders();
      U->FillStdFolders();
      made.push_back(U);
    }
    return made;
  };

  // The working directory: mail first, then a tenth of the size in pads and books.
  std::mt19937 rng(11);
  const std::vector<TUser *> users = makeAccounts(workDir);
  const std::int64_t mailBytes = megabytes * 1024 * 1024 * 9 / 10;
  const int folders = 10;
  const auto perFolder = static_cast<int>(mailBytes / folders / static_cast<std::int64_t>(kMessageSize)) + 1;
  const auto made = bench::Clock::now();
  int serial = 0;
  for (TUser *U : users) {
    while (U->Folders->Count() < folders / 2) {
      TMailFolder *F = U->NewFolderObject();
      F->SetData(U, U->Folders, u"Projects " + Utf8ToUtf16(std::to_string(U->Folders->Count())));
      U->Folders->AddSubFolder(F);
    }
    for (int f = 0; f < folders / 2; ++f) {
      TMailFolder *F = U->Folders->GetSubfolder(f);
      TUnixMsgBase MB(MsgBaseFileNameOfFolder()(F));
      if (!MB.BeginWrite()) {
        bench::StepFailed("backup_bench", "a folder's base cannot be made");
        return 1;
      }
      std::ofstream mbox(plain / (std::to_string(serial) + ".mbox"), std::ios::binary);
      for (int i = 0; i < perFolder; ++i, ++serial) {
        std::string m = "From: sender" + std::to_string(serial % 97) + "@example.org\r\nSubject: message " +
                        std::to_string(serial) + "\r\nMessage-ID: <" + std::to_string(serial) + "@bench>\r\n\r\n";
        m += Body(rng, kMessageSize - m.size());
        TMemoryStream s(m);
        if (MB.StoreMsgExMemo(&s, {}, 0, 0, u"", nullptr, {}, 1700000000u) < 0) {
          bench::StepFailed("backup_bench", "a message cannot be stored");
          return 1;
        }
        mbox << m;
      }
      MB.EndWrite();
    }
  }
  // Notes pads and address-book files in the store, and their deciphered copies.
  const std::int64_t otherBytes = megabytes * 1024 * 1024 / 10;
  for (int i = 0; i < 8; ++i) {
    const std::string text = Body(rng, static_cast<std::size_t>(otherBytes / 8));
    const std::u16string name = i < 4 ? u"Pad" + Utf8ToUtf16(std::to_string(i)) + u".EXT"
                                      : u"Book" + Utf8ToUtf16(std::to_string(i)) + u".EBD";
    TMemoryStream m(text);
    SaveStreamToStoreFile(workDir + name, m);
    std::ofstream(plain / Utf16ToUtf8(name), std::ios::binary) << text;
  }
  std::vector<std::pair<std::u16string, bool>> pads;
  for (int i = 0; i < 8; ++i)
    pads.emplace_back(workDir + (i < 4 ? u"Pad" : u"Book") + Utf8ToUtf16(std::to_string(i)) + (i < 4 ? u".EXT" : u".EBD"),
                      true);
  BackupWriterServices().NotePadFiles = [pads] { return pads; };
  const std::int64_t storeBytes = SizeOfTree(work);
  std::printf("working directory: %.0f MB in the store, %.0f MB deciphered, made in %.1f s\n", storeBytes / 1048576.0,
              SizeOfTree(plain) / 1048576.0, bench::SecondsSince(made));

  // The backup: accounts, folders and the notes.
  const std::string archive = root + "/backup.plk";
  std::int64_t done = -1;
  const HWND wnd = AllocateMessageTarget([&done](TWindowMessage &M) -> LRESULT {
    if (M.Msg == WM_BACKUP_REPORT && M.WParam == brcBackupDone) done = static_cast<std::int64_t>(M.LParam);
    return 0;
  });
  const TBackupOptions options =
      BackupOptionSet(bkoAccount) | BackupOptionSet(bkoMessage) | BackupOptionSet(bkoPrefs);
  sync();
  // Each timed step starts with the disk's write-back of the steps before it
  // done, so that none pays for another's files.
  const auto started = bench::Clock::now();
  {
    TBackupThread t(wnd, nullptr, options, users, {}, Utf8ToUtf16(archive), u"", u"bench", u"", nullptr, nullptr);
    t.RunHere();
  }
  ProcessMessages();
  const double backupSecs = bench::SecondsSince(started);
  DeallocateMessageTarget(wnd);
  if (done != 0 || !fs::exists(archive)) {
    bench::StepFailed("backup_bench", "the backup failed (completion " + std::to_string(done) + ")");
    return 1;
  }
  const auto archiveBytes = static_cast<std::int64_t>(fs::file_size(archive));

  // The peer: tar with zstd over the deciphered files.
  const std::string tarFile = root + "/plain.tar.zst";
  sync();
  const auto tarStarted = bench::Clock::now();
  if (Run({"tar", "--zstd", "-cf", tarFile, "-C", plain.string(), "."}) != 0) {
    bench::StepFailed("backup_bench", "tar --zstd failed");
    return 1;
  }
  const double tarSecs = bench::SecondsSince(tarStarted);
  const auto tarBytes = static_cast<std::int64_t>(fs::file_size(tarFile));

  std::printf("backup: %.2f s, %.1f MB (%.0f MB/s of the store)\n", backupSecs, archiveBytes / 1048576.0,
              storeBytes / 1048576.0 / backupSecs);
  std::printf("tar --zstd: %.2f s, %.1f MB\n", tarSecs, tarBytes / 1048576.0);
  FreeAllUsers();

  // The restore of the accounts and folders into fresh accounts of a new working directory.
  const fs::path work2 = fs::path(root) / "work2", plain2 = fs::path(root) / "plain2";
  fs::create_directories(work2);
  fs::create_directories(plain2);
  const std::u16string workDir2 = Utf8ToUtf16(work2.string() + "/");
  AccountFilesServices().WorkingDir = [workDir2] { return workDir2; };
  std::vector<std::unique_ptr<TUserWrap>> map;
  for (TUser *U : makeAccounts(workDir2)) {
    map.push_back(std::make_unique<TUserWrap>());
    map.back()->U = U;
    map.back()->Name = U->Name();
  }
  std::unique_ptr<TStringContainer> header;
  {
    TDosStream s(Utf8ToUtf16(archive), foRead);
    header = ReadArchiveHeader(s, Utf8ToUtf16(archive), u"", akBackup);
  }
  if (!header) {
    bench::StepFailed("backup_bench", "the archive's header does not read");
    return 1;
  }
  sync();
  const auto restoreStarted = bench::Clock::now();
  bool restoreFailed;
  {
    TRestoreThread t(0, nullptr, {header.get()}, {map[0].get(), map[1].get()},
                     BackupOptionSet(bkoAccount) | BackupOptionSet(bkoMessage), nullptr);
    t.RunHere();
    restoreFailed = t.Error;
  }
  const double restoreSecs = bench::SecondsSince(restoreStarted);
  std::int32_t restoredMessages = 0;
  for (TUser *U : UsersList())
    for (int f = 0; U->Folders && f < U->Folders->Count(); ++f) {
      TUnixMsgBase MB(MsgBaseFileNameOfFolder()(U->Folders->GetSubfolder(f)));
      if (MB.BeginRead()) {
        restoredMessages += MB.Count();
        MB.EndRead();
      }
    }
  if (restoreFailed || restoredMessages != serial) {
    bench::StepFailed("backup_bench", "the restore failed (" + std::to_string(restoredMessages) + " of " +
                                          std::to_string(serial) + " messages)");
    return 1;
  }
  sync();
  const auto untarStarted = bench::Clock::now();
  if (Run({"tar", "--zstd", "-xf", tarFile, "-C", plain2.string()}) != 0) {
    bench::StepFailed("backup_bench", "tar --zstd -x failed");
    return 1;
  }
  const double untarSecs = bench::SecondsSince(untarStarted);
  std::printf("restore: %.2f s, %d messages (%.0f MB/s of the archive)\n", restoreSecs, restoredMessages,
              archiveBytes / 1048576.0 / restoreSecs);
  std::printf("tar --zstd -x: %.2f s\n", untarSecs);
  FreeAllUsers();
  ClearStoreKey();
  bench::Goal(backupSecs <= 2 * tarSecs, "backup %.2f s within twice tar with zstd (%.2f s)", backupSecs, tarSecs);
  bench::Goal(restoreSecs <= 3 * untarSecs, "restore %.2f s within three times tar with zstd (%.2f s)", restoreSecs,
              untarSecs);
  return bench::StepFailures() ? 1 : bench::ExitCode();
}
