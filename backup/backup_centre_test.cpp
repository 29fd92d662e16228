// The maintenance centre's rules without its window: the start pages of the
// opening modes, the options of the ticked boxes, the ends of a run and the
// drive information of a small tmpfs.

#include "backup/backup_centre.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "addrbook/address_book.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// The wizard's mode is the special case: it matches no sheet's tag, yet must open the Restore page
// and show the Restore tab.
TEST(BackupCentreRules, EachModeOpensOneStartPageWhoseTabAloneIsShown) {
  const std::uint32_t sheets[] = {kCentreModeBackup, kCentreModeRestore, kCentreModeSynchronise};
  struct TCase {
    std::uint32_t Mode;
    TCentreStartPage Page;
    std::uint32_t Tab;  // the one sheet whose tab shows
  } cases[] = {
      {kCentreModeBackup, cspBackup, kCentreModeBackup},
      {kCentreModeRestore, cspRestore, kCentreModeRestore},
      {kCentreModeSynchronise, cspSynchronise, kCentreModeSynchronise},
      {kCentreModeWizardRestore, cspRestore, kCentreModeRestore},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Mode);
    EXPECT_EQ(StartPageOfMode(c.Mode), c.Page);
    // Each mode is tried against all three sheets, so an extra visible tab fails just as a missing
    // one does.
    for (std::uint32_t sheet : sheets) EXPECT_EQ(StartTabVisible(sheet, c.Mode), sheet == c.Tab) << sheet;
  }
  // Any other value is the Backup mode's start page.
  EXPECT_EQ(StartPageOfMode(0), cspBackup);
  // An unknown value near zero must fall to the default branch as 0 does.
  EXPECT_EQ(StartPageOfMode(1), cspBackup);
}

TEST(BackupCentreRules, OptionsComeFromTheTickedEnabledBoxesThatExist) {
  // The flags stand in the order Exists, Checked, Enabled, so "disabled" is a ticked box that must
  // still not count.
  const TOptionCheck on{true, true, true}, off{true, false, true}, disabled{true, true, false}, missing{};
  struct TCase {
    const char *Name;
    std::vector<TOptionCheck> Checks;
    std::vector<int> Bits;
    TBackupOptions Expected;
  } cases[] = {
      {"every box", {on, on, on, on}, kBackupCheckBits, 0x000F},
      {"the table's order", {on, off, off, off}, kBackupCheckBits, 0x0001},
      {"messages are bit 2", {off, on, off, off}, kBackupCheckBits, 0x0004},
      {"books are bit 1", {off, off, on, off}, kBackupCheckBits, 0x0002},
      {"disabled and missing boxes", {disabled, missing, on, off}, kBackupCheckBits, 0x0002},
      {"bits of 16 and more", {on, on, on}, {16, 31, 15}, 0x8000},
      {"a box without a bit", {on, on}, {3}, 0x0008},
  };
  // In the case of bits 16, 31 and 15 all three boxes are ticked, but only bit 15 is in range,
  // which leaves 0x8000. In the last case the second box has no partner in Bits and is passed
  // over, so only bit 3 gives 0x0008.
  for (const TCase &c : cases) EXPECT_EQ(OptionsFromChecks(c.Checks, c.Bits), c.Expected) << c.Name;
}

// The expected sets are sums of groups: 0x000F for the four boxes, 0x0380 for the settings that
// come with the global options, 0x0030 for the attachments and 0x0040 for the update method.
// Without the global options box, 0x0007 remains of the first group and 0x0380 is absent.
TEST(BackupCentreRules, TheBackupRoadAddsTheSettingsOfTheGlobalOptionsAndLeavesAttachmentsToAPlainStore) {
  const TOptionCheck on{true, true, true}, off{true, false, true};
  const std::vector<TOptionCheck> all{on, on, on, on}, noPrefs{on, on, on, off};
  // Both attachment boxes are ticked in every case, so only the store's kind decides whether their
  // bits appear.
  const std::vector<TOptionCheck> attach{on, on};
  struct TCase {
    const char *Name;
    std::vector<TOptionCheck> Checks;
    bool Encrypted, Update;
    TBackupOptions Expected;
  } cases[] = {
      {"encrypted store", all, true, false, 0x038F},
      {"plain store", all, false, false, 0x03BF},
      {"no global options", noPrefs, true, false, 0x0007},
      {"update method", noPrefs, true, true, 0x0047},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(BackupRoadOptions(c.Checks, attach, c.Encrypted, c.Update), c.Expected) << c.Name;
}

// The codes 101 and 201 carry errors as well as a stop, and the stop must win.
TEST(BackupCentreRules, AStopCodeTellsAStopFromAnEndWithOrWithoutErrors) {
  struct TCase {
    std::int64_t Code;
    TCentreRunEnd End;
  } cases[] = {{0, creFinished}, {200, creFinishedWithErrors}, {100, creFinishedWithErrors},
               {1, creStopped},  {201, creStopped},             {101, creStopped}};
  for (const TCase &c : cases) EXPECT_EQ(RunEndOfStopCode(c.Code), c.End) << c.Code;
}

TEST(BackupCentreRules, TheDefaultBookIsOfferedFirstAndTheCertificateBooksLast) {
  TAddressBook personal, work, intermediate, root, friends;
  intermediate.fCA = 2;
  root.fCA = 1;
  // The intermediate book stands before the root book here, so the expected order can come only
  // from sorting by kind, not from the list.
  const std::vector<TAddressBook *> all = {&intermediate, &work, &root, &personal, &friends};
  EXPECT_EQ(BooksToOffer(&personal, all), (std::vector<TAddressBook *>{&personal, &work, &friends, &root, &intermediate}));
  // Without a default, personal loses its lead and takes its place from the list, after work.
  EXPECT_EQ(BooksToOffer(nullptr, all), (std::vector<TAddressBook *>{&work, &personal, &friends, &root, &intermediate}));
}

TEST(BackupCentreRules, TheFreeLabelOfASmallTmpfsGivesTheFreeSpaceAndItsPercentage) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  TTempDir temp("centre-drive");
  const fs::path mount = fs::path(temp.Path()) / "drive";
  const fs::path report = fs::path(temp.Path()) / "report";
  fs::create_directories(mount);
  // The mount is made in a child process with a mount namespace of its own, so it vanishes with
  // the child and the parent's mounts stay as they were.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The mounts are made private before the tmpfs is added; on a shared root the new mount could
    // otherwise spread back to the parent's namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0)
      ::_exit(77);
    // One MiB taken from the 4 MiB drive leaves 3 MiB, the 75% expected below.
    test_files::WriteFile((mount / "taken").string(), std::string(1u << 20, 'x'));
    // The archive and its folder are not made yet: the drive is still the tmpfs's.
    const TDriveInfoTexts t = DriveInfoOf(Utf8ToUtf16((mount / "later" / "backup.plk").string()));
    // The report lies beside the mount point, because the parent cannot see into the child's
    // tmpfs. The temporary stream closes at the end of this statement, which matters since _exit
    // would not flush it.
    std::ofstream(report) << (t.Ok ? "ok" : "failed") << "\n" << Utf16ToUtf8(t.Size) << "\n" << Utf16ToUtf8(t.Free);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child ended by a signal has no exit status to read, so that is ruled out before the status
  // is used.
  ASSERT_TRUE(WIFEXITED(status));
  // The child leaves with 77 when the namespace or a mount is refused, which skips the test
  // instead of failing it.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(test_files::ReadFile(report.string()), "ok\n4.00 MB\n3.00 MB (75%)");
}

TEST(BackupCentreRules, ADriveThatCannotBeAskedLeavesTheLabelsAlone) {
  // An empty path skips the climb and returns before the disk is asked.
  EXPECT_FALSE(DriveInfoOf(u"").Ok);
}

}  // namespace
