// The import of a mailbox into a real encrypted message base through the
// program's destination: its batches are committed, and a stop or a failure
// midway leaves every message it counted as stored on the disk.
#include "backup/mailbox_import.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/files_paths.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "msgbase/base_names.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

// The import into a real encrypted message base: the program's destination.
class ImportIntoBaseTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    fSavedName = MsgBaseFileNameOfFolder();
    MsgBaseFileNameOfFolder() = [this](TMailFolder *) { return fBase; };
    fSavedStore = SetFolderStore(nullptr);
    InstallUnixFolderStore();
    fBase = Utf8ToUtf16(Home("import.EPB"));
    fFolder.User = Add(u"Work");
  }
  void TearDown() override {
    SetFileFaultHook(nullptr);
    SetFolderStore(fSavedStore);
    MsgBaseFileNameOfFolder() = fSavedName;
    AccountFixture::TearDown();
  }
  static std::string Body(int I) { return "Subject: message " + std::to_string(I) + "\r\n\r\nbody\r\n"; }
  // A mailbox of N small messages.
  fs::path WriteMbox(int N) {
    const fs::path P = Home("box.mbox");
    std::ofstream out(P, std::ios::binary);
    for (int i = 0; i < N; ++i) out << "From a@example.test Thu Jan  1 00:00:00 2026\nSubject: message " << i << "\n\nbody\n\n";
    return P;
  }
  // The messages the base holds, read from a fresh session.
  std::vector<std::string> Stored() {
    std::vector<std::string> out;
    TUnixMsgBase MB(fBase);
    if (!MB.BeginRead()) return out;
    for (std::int32_t i = 0; i < MB.Count(); ++i) {
      std::string p;
      if (MB.ReadMessage(i, p)) out.push_back(p);
    }
    MB.EndRead();
    return out;
  }
  std::u16string fBase;
  TMailFolder fFolder;
  std::function<std::u16string(TMailFolder *)> fSavedName;
  TFolderStore *fSavedStore = nullptr;
};

// Hands each message on to the real destination and calls After with the
// number stored so far.
class TWatchedDestination : public TImportDestination {
public:
  explicit TWatchedDestination(std::unique_ptr<TImportDestination> D) : fReal(std::move(D)) {}
  bool StoreMessage(TStream &S, std::uint32_t Flags, TDateTime Received) override {
    const bool r = fReal->StoreMessage(S, Flags, Received);
    if (r && After) After(++fStored);
    return r;
  }
  std::int32_t Commit() override { return fReal->Commit(); }
  std::function<void(int)> After;

private:
  std::unique_ptr<TImportDestination> fReal;
  int fStored = 0;
};

}  // namespace

TEST_F(ImportIntoBaseTest, ACancelOrAFailureMidwayKeepsEveryMessageCountedAsStoredOnTheDisk) {
  const int total = 2 * kImportCommitEvery + 500, at = kImportCommitEvery + 300;
  const fs::path box = WriteMbox(total);
  enum class TWhat { Nothing, Cancel, DiskFull };
  const struct {
    TWhat What;
    std::int32_t Stored, Failed;
  } cases[] = {
      {TWhat::Nothing, total, 0},
      // The stop comes while the next message is read: it is stored whole.
      {TWhat::Cancel, at + 1, 0},
      // From then on no write reaches the base: the messages since the last
      // commit count as not stored, with the ones after them.
      {TWhat::DiskFull, kImportCommitEvery, total - kImportCommitEvery},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.What));
    std::filesystem::remove(Utf16ToUtf8(fBase));
    std::atomic<bool> stop{false};
    std::atomic<int> syncs{0};
    int syncsAtLastStore = -1;
    SetFileFaultHook([&](TFileFault Kind, const std::u16string &) {
      if (Kind == TFileFault::FileSync) ++syncs;
      return 0;
    });
    TImportCounts counts;
    {
      TWatchedDestination D(ImportFolderDestination(&fFolder));
      D.After = [&](int n) {
        syncsAtLastStore = syncs;
        if (n != at) return;
        if (c.What == TWhat::Cancel) stop = true;
        if (c.What == TWhat::DiskFull)
          SetFileFaultHook([](TFileFault Kind, const std::u16string &) {
            return Kind == TFileFault::Write || Kind == TFileFault::FileSync ? ENOSPC : 0;
          });
      };
      TImportUnixFolder F(nullptr, u"box");
      F.FileNameW = Utf8ToUtf16(box.string());
      EXPECT_TRUE(F.Convert(D, stop, {}, counts));
      if (c.What != TWhat::DiskFull) {
        EXPECT_GT(syncs, syncsAtLastStore) << "the last messages were not committed before the import ended";
      }
    }
    SetFileFaultHook(nullptr);
    EXPECT_EQ(counts.Stored, c.Stored);
    EXPECT_EQ(counts.Failed, c.Failed);
    const std::vector<std::string> held = Stored();
    ASSERT_GE(held.size(), static_cast<std::size_t>(c.Stored));
    for (int i = 0; i < c.Stored; ++i) ASSERT_EQ(held[static_cast<std::size_t>(i)], Body(i)) << i;
  }
}
