/*
 * Checks the key-ring, section, header colour and path-list functions against real files in
 * temporary folders. The code under test keeps process-wide state, so the fixture resets the
 * key-ring paths and the PGPPATH variable around its tests, and the colour test puts the default
 * hooks back itself.
 */
#include "config/other_config_items.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "foundation/files_paths.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

std::string ReadAll(const std::string &Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class KeyringTest : public ::testing::Test {
protected:
  void SetUp() override {
    fWork = fTemp.Path() + "/";
    // The work folder is passed with its trailing slash, the form in which the expected paths
    // below are built.
    DecideWorkDir({u"--workdir=" + Utf8ToUtf16(fWork)});
    ResetFolderCache();
    // GetPgpKeyringFiles fills only empty paths, so those left by an earlier test would otherwise
    // be kept.
    PgpKeyringFiles() = TPgpKeyringFiles();
    if (const char *old = std::getenv("PGPPATH")) fOldPgpPath = old;
  }
  void TearDown() override {
    PgpKeyringFiles() = TPgpKeyringFiles();
    // An empty old value stands for an unset variable; KeyringFolder treats both alike.
    if (fOldPgpPath.empty())
      ::unsetenv("PGPPATH");
    else
      ::setenv("PGPPATH", fOldPgpPath.c_str(), 1);
  }
  TTempDir fTemp{"keyrings"};
  std::string fWork, fOldPgpPath;
};

// The variable names a folder that does not exist, so the lookup moves on to the working
// directory. The ring written beforehand must come through with its bytes unchanged.
TEST_F(KeyringTest, MissingPgpPathFallsBackToTheWorkingDirectoryAndKeepsAnExistingRing) {
  ::setenv("PGPPATH", (fWork + "no-such-folder").c_str(), 1);
  {
    std::ofstream ring(fWork + "pubring.pgp", std::ios::binary);
    ring << "user's own key ring";
  }
  GetPgpKeyringFiles();
  EXPECT_EQ(PgpKeyringFiles().PubRing, Utf8ToUtf16(fWork + "pubring.pgp"));
  EXPECT_EQ(PgpKeyringFiles().SecRing, Utf8ToUtf16(fWork + "secring.pgp"));
  EXPECT_EQ(PgpKeyringFiles().RandSeed, Utf8ToUtf16(fWork + "randseed.bin"));
  EXPECT_EQ(ReadAll(fWork + "pubring.pgp"), "user's own key ring");
}

TEST_F(KeyringTest, OwnPgpPathIsUsedAndAMissingRingIsCreatedEmpty) {
  const std::string pgp = fWork + "pgp";
  ASSERT_EQ(::mkdir(pgp.c_str(), 0700), 0);
  ::setenv("PGPPATH", pgp.c_str(), 1);
  // A path set earlier stays.
  PgpKeyringFiles().SecRing = u"/elsewhere/secring.pgp";
  // The public ring is missing from the new folder, so this call both fills the two empty paths
  // and creates the file.
  GetPgpKeyringFiles();
  EXPECT_EQ(PgpKeyringFiles().PubRing, Utf8ToUtf16(pgp + "/pubring.pgp"));
  EXPECT_EQ(PgpKeyringFiles().SecRing, u"/elsewhere/secring.pgp");
  struct stat st {};
  ASSERT_EQ(::stat((pgp + "/pubring.pgp").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

// The link points to a target that does not exist. Since stat follows links, its failure at the
// end shows that nothing was created at the target.
TEST_F(KeyringTest, ALinkInPlaceOfTheRingIsNotFollowed) {
  const std::string target = fWork + "target";
  ASSERT_EQ(::symlink(target.c_str(), (fWork + "pubring.pgp").c_str()), 0);
  ::unsetenv("PGPPATH");
  GetPgpKeyringFiles();
  struct stat st {};
  EXPECT_NE(::stat(target.c_str(), &st), 0) << "a file was made through the link";
}

TEST(InfoSections, TogglingTwiceLeavesTheSetAsItWas) {
  SetCollapsedInfoSectionsText(u"Mail\nNews\n");
  const std::u16string before = CollapsedInfoSectionsText();
  // The three ids take different ways through the toggle: "Calendar" is added and then removed,
  // "News" is removed and then put back in its sorted place, and the empty id changes nothing.
  for (const char16_t *id : {u"Calendar", u"News", u""}) {
    SCOPED_TRACE(Utf16ToUtf8(id));
    const bool visible = IsInfoSectionVisible(id);
    ToggleInfoSection(id);
    if (*id != 0) {
      EXPECT_NE(IsInfoSectionVisible(id), visible);
    }
    ToggleInfoSection(id);
    EXPECT_EQ(IsInfoSectionVisible(id), visible);
    EXPECT_EQ(CollapsedInfoSectionsText(), before);
  }
  // "Mail" was loaded, so finding it as "MAIL" shows that case is ignored.
  EXPECT_FALSE(IsInfoSectionVisible(u"MAIL"));
  EXPECT_TRUE(IsInfoSectionVisible(u"Calendar"));
}

TEST(HeaderPaneColors, StartUpStepMakesTwentyDefaultColoursAndShutdownFreesThem) {
  InitializeMHColors();
  TDataContainer *c = HeaderPaneColors();
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < kHeaderColorCount; ++i) {
    EXPECT_EQ(c->GetDword(kViewerHeaderColorBase + i), 0x20000000u);
    EXPECT_EQ(c->GetDword(kEditorHeaderColorBase + i), 0x20000000u);
  }
  // Index 10010 is the first one past the viewer's range of 10000 to 10009.
  EXPECT_FALSE(c->HasIndex(kViewerHeaderColorBase + kHeaderColorCount));
  // Without a display there is no touch screen.
  EXPECT_EQ(FolderTreeDefaultFontSize(), 9);
  ConfigItemHooks().TouchScreenReady = [] { return true; };
  // The font size is chosen only inside this step, so it has to run again for the new hook to
  // count.
  InitializeMHColors();
  EXPECT_EQ(FolderTreeDefaultFontSize(), 11);
  ConfigItemHooks() = TConfigItemHooks();
  FinalizeMHColors();
  EXPECT_EQ(HeaderPaneColors(), nullptr);
}

// The input mixes a CR LF end, a blank line and a last line without a break. The path outside the
// work folder passes through unchanged.
TEST(PathLists, EachLineBecomesAPathWithItsMacro) {
  TTempDir temp("pathlists");
  const std::u16string work = Utf8ToUtf16(temp.Path() + "/");
  DecideWorkDir({u"--workdir=" + work});
  ResetFolderCache();
  EXPECT_EQ(PathsToMacroList(work + u"a.txt\r\n/opt/b.txt\n\n" + work + u"c/d.txt"),
            u"%WDIR%/a.txt*/opt/b.txt*%WDIR%/c/d.txt");
  EXPECT_EQ(PathsToMacroList(u""), u"");
}

}  // namespace
