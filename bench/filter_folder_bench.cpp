// The wait of a user while a filter folder fills: the first scan of a filter
// folder "unread with attachments" over five folders of the encrypted store
// holding 100,000 generated messages, then the reload of its list from the
// folder's index (as when the folder is shown again after its viewers left).
// Beside it, in the same run, notmuch count "tag:unread and tag:attachment"
// over a Maildir of the same messages with the same flags (its index built
// before any timing; the indexing time is printed apart). Each step is timed
// five times and its best time counts (the machine is shared). Goals: the scan within three times
// notmuch's count, the reload under 0.3 s. Exits non-zero when notmuch is
// missing, a step fails, or the scan lists another number of messages than
// the generator made.
// Usage: filter_folder_bench [message count]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_goals.h"
#include "bench/notmuch_maildir.h"
#include "bench/run_tool.h"
#include "config/store_files.h"
#include "foundation/streams.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "msgbase/folder_actions.h"
#include "msgbase/unix_folder_store.h"
#include "platform/utf.h"
#include "search/virtual/vf_tasks.h"
#include "search/virtual/virtual_folders.h"
#include "tests/support/temp_dir.h"

namespace {

using bench::Clock;

void Fail(const std::string &What) { bench::StepFailed("filter_folder_bench", What); }

constexpr int kFolders = 5;
bool IsUnread(int I) { return I % 3 == 0; }
bool HasAttachment(int I) { return I % 10 == 4; }

const char *const kWords[] = {"meeting", "report", "budget", "travel", "office", "project", "review", "lunch"};

std::string Message(std::mt19937 &Rng, int I) {
  std::string text;
  while (text.size() < 800 + Rng() % 1600) text += std::string(kWords[Rng() % 8]) + (Rng() % 12 ? " " : "\r\n");
  std::string m = "From: User " + std::to_string(I % 997) + " <user" + std::to_string(I % 997) +
                  "@example.org>\r\nTo: Me <me@example.org>\r\nSubject: " + kWords[I % 8] + " " + std::to_string(I) +
                  "\r\nDate: Mon, 2 Jun 2025 10:00:00 +0000\r\nMessage-ID: <f" + std::to_string(I) +
                  "@bench.example>\r\nMIME-Version: 1.0\r\n";
  if (!HasAttachment(I)) return m + "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + text;
  return m + "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
             "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + text +
         "\r\n--b1\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
         "Content-Disposition: attachment; filename=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "JVBERi0xLjQKJcfsj6IKMSAwIG9iago8PC9UeXBlL0NhdGFsb2c+PgplbmRvYmoK\r\n--b1--\r\n";
}

// The best of five timings of Step; negative when a run failed.
template <class F>
double BestOfFive(F &&Step) {
  double best = -1;
  for (int round = 0; round < 5; ++round) {
    const auto t = Clock::now();
    if (!Step()) return -1;
    const double took = bench::SecondsSince(t);
    if (best < 0 || took < best) best = took;
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const int n = argc > 1 ? std::atoi(argv[1]) : bench::Size(100000, 2000);
  if (n <= 0) {
    Fail("the message count must be positive");
    return 1;
  }
  TTempDir dir("filter-folder-bench");
  SetStoreEncrypted(true);
  SetStoreKey("0123456789abcdef", 16, 2);
  InitializeFldActions();
  TUser U;
  U.AfterConstruction();
  U.SetName(u"bench");
  U.SetOKPassword(true);
  U.CreateFolders();
  UsersList().push_back(&U);
  std::vector<TMailFolder *> folders;
  std::map<TMailFolder *, std::u16string> files;
  for (int k = 0; k < kFolders; ++k) {
    TMailFolder *F = U.NewFolderObject();
    F->SetData(&U, U.Folders, u"folder" + Utf8ToUtf16(std::to_string(k)));
    U.Folders->AddSubFolder(F);
    folders.push_back(F);
    files[F] = Utf8ToUtf16(dir.Path() + "/folder" + std::to_string(k) + ".EPB");
  }
  MsgBaseFileNameOfFolder() = [&](TMailFolder *F) { return files.count(F) ? files[F] : std::u16string(); };
  InstallUnixFolderStore();

  // The same messages in the five bases and in one Maildir, with the same flags.
  const std::string mailRoot = dir.Path() + "/mail";
  for (const char *sub : {"/cur", "/new", "/tmp"}) std::filesystem::create_directories(mailRoot + sub);
  long expected = 0;
  {
    const auto t = Clock::now();
    std::mt19937 rng(1944);
    for (int k = 0; k < kFolders; ++k) {
      TFolderSession MB(folders[static_cast<std::size_t>(k)], TSessionKind::Write);
      if (!MB) {
        Fail("a folder's base cannot be written");
        return 1;
      }
      for (int i = k; i < n; i += kFolders) {
        const std::string m = Message(rng, i);
        const std::uint32_t flags = (IsUnread(i) ? 0 : mmflag::Read) | (HasAttachment(i) ? mmflag::Attach : 0);
        expected += IsUnread(i) && HasAttachment(i) ? 1 : 0;
        TMemoryStream S(m);
        const std::string file = mailRoot + "/cur/" + std::to_string(i) + ".bench:2," + (IsUnread(i) ? "" : "S");
        if (!MB->StoreMsg(&S, {}, flags, 0, u"", nullptr, {}, 0).Stored() || !bench::WriteWholeFile(file, m)) {
          Fail("storing failed at " + std::to_string(i));
          return 1;
        }
      }
      if (!MB->Commit()) {
        Fail("a folder's base does not commit");
        return 1;
      }
    }
    std::printf("fill:           %8.3f s  %d messages in %d folders and in the Maildir\n", bench::SecondsSince(t), n,
                kFolders);
  }

  // notmuch's index of the Maildir, built before any timing.
  const std::string config = dir.Path() + "/notmuch-config";
  if (!bench::WriteNotmuchConfig(config, mailRoot)) {
    Fail("the notmuch configuration cannot be written");
    return 1;
  }
  setenv("NOTMUCH_CONFIG", config.c_str(), 1);
  {
    const auto t = Clock::now();
    if (bench::RunTool({"notmuch", "new", "--quiet"}, nullptr, true) != 0) {
      Fail("notmuch (package notmuch) did not index the Maildir; see scripts/install-deps.sh");
      return 1;
    }
    std::printf("notmuch new:    %8.3f s  (indexing, apart from the timings)\n", bench::SecondsSince(t));
  }

  // The filter folder: unread messages with attachments of the five folders.
  std::unique_ptr<TMailFolder> owned = NewFilterMailFolder();
  auto *V = static_cast<TFilterMailFolder *>(owned.get());
  V->SetData(&U, U.Folders, u"Unread with attachments");
  U.Folders->AddSubFolder(V);
  std::vector<TMailFolder *> handled = folders;
  bool resync = false;
  V->SetHandledFolders(handled, resync);
  V->SetPreSearchFlags(vfpre::Unread | vfpre::Attachments);

  long listed = 0;
  auto *index = new TVFMessageIndex();
  index->IncUse();
  const double scan = BestOfFive([&] {
    TVFFilterScanner scanner(nullptr, V);
    scanner.MainAction();
    listed = scanner.Msgs.Count();
    index->FillFromList(scanner.Msgs);
    return scanner.Complete;
  });
  std::printf("scan            pellam  %8.3f s  %6ld listed\n", scan, listed);
  if (scan < 0) Fail("the scan did not walk every folder");
  if (listed != expected) Fail("the scan listed " + std::to_string(listed) + ", not " + std::to_string(expected));

  long reloaded = 0;
  const double reload = BestOfFive([&] {
    TVFListLoader loader(nullptr, index);
    loader.MainAction();
    reloaded = loader.Msgs.Count();
    return !loader.Stale;
  });
  std::printf("reload          pellam  %8.3f s  %6ld loaded\n", reload, reloaded);
  if (reload < 0) Fail("the reload found its index stale");
  if (reloaded != listed) Fail("the reload loaded " + std::to_string(reloaded) + ", not " + std::to_string(listed));
  index->DecUse();

  std::string counted;
  const double nm = BestOfFive([&] {
    counted.clear();
    return bench::RunTool({"notmuch", "count", "tag:unread and tag:attachment"}, &counted, true) == 0;
  });
  if (nm < 0) {
    Fail("notmuch count did not run");
    return 1;
  }
  std::printf("count           notmuch %8.3f s  %6ld counted\n", nm, std::atol(counted.c_str()));
  if (std::atol(counted.c_str()) != expected) std::printf("  (notmuch counts another set: its tags are not our flags)\n");

  bench::Goal(scan >= 0 && scan <= 3 * nm, "the first scan within three times notmuch's count (%.3f against %.3f s)",
              scan, nm);
  bench::Goal(reload >= 0 && reload < 0.3, "the reload from the index under 0.3 s (%.3f s)", reload);

  U.Folders->DeleteSubFolder(V);
  owned.reset();
  UsersList().clear();
  RemoveUnixFolderStore();
  FinalizeFldActions();
  FinalizeMBase();
  ClearStoreKey();
  return bench::StepFailures() ? 1 : bench::ExitCode();
}
