#include "backup/pegasus_sources.h"

#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

#include "backup/import_test_support.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

const fs::path kPegasus = fs::path(PELLAM_TESTDATA_DIR) / "import/pegasus";

TEST(PegasusMailboxes, UsersAreReadFromTheHierarchyOrFromTheirTrays) {
  const TImportFolderList L = ReadPegasusMailDir(Utf8ToUtf16(kPegasus.string()));
  // ADMIN has no program version: its hierarchy file, where an entry whose
  // parent comes later is still placed under it. JOE (a line without a
  // personal name) is version 2: its trays, the inner one leading back to
  // the first, a member that is gone and a folder of 128 bytes left out.
  EXPECT_EQ(ImportTree(L),
            "User ADMIN[Sub folder[Child of later parent;];Main \"quoted\", folder;];"
            "User JOE[Third;Inner tray[Fourth;];];");
  const TImportFolder &admin = *L.at(0);
  EXPECT_NE(dynamic_cast<const TImportPegasFolder *>(admin.Items.at(0)->Items.at(0).get()), nullptr);
  // An ".MBX" folder is read in the Eudora form.
  EXPECT_NE(dynamic_cast<const TImportEudoraFolder *>(admin.Items.at(1).get()), nullptr);
}

TEST(PegasusMailboxes, ASingleUserDirectoryIsThatUser) {
  const TImportFolderList L = ReadPegasusMailDir(Utf8ToUtf16((kPegasus / "ADMIN/").string()));
  ASSERT_EQ(L.size(), 1u);
  EXPECT_EQ(L[0]->DisplayName, u"User ADMIN");
}

TEST(PegasusMailboxes, MessagesEndAtTheFirstCtrlZAndTheHeaderStartsTheFirst) {
  TImportPegasFolder F(nullptr, u"box");
  F.FileNameW = Utf8ToUtf16((kPegasus / "ADMIN/FOL1.PMM").string());
  const std::unique_ptr<TImportFolder> copy = F.Clone();
  TCollectingDestination D;
  const std::atomic<bool> stop{false};
  TImportCounts C;
  EXPECT_TRUE(copy->Convert(D, stop, {}, C));
  EXPECT_EQ(D.Messages, ExpectedMessages(kPegasus / "ADMIN/FOL1.expected"));
}

TEST(PegasusMailboxes, HierarchyLineFields) {
  struct TCase {
    const char *Line;
    std::vector<std::string> Fields;
  } cases[] = {
      {"0,1,\"A:B\",\"A\",\"Name\"", {"0", "1", "A:B", "A", "Name"}},
      {"0,1,A:B,,\"Comma\\, and \\\\\"", {"0", "1", "A:B", "", "Comma, and \\"}},
      {"0,1", {"0", "1"}},
  };
  for (const TCase &c : cases) EXPECT_EQ(ParseHierarchyLine(c.Line), c.Fields) << c.Line;
}

}  // namespace
