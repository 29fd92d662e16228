#include "backup/eudora_sources.h"

#include <atomic>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "backup/import_test_support.h"
#include "config/store_files.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

const fs::path kEudora = fs::path(PELLAM_TESTDATA_DIR) / "import/eudora";

std::vector<std::string> Convert(TImportEudoraFolder &F) {
  TCollectingDestination D;
  const std::atomic<bool> stop{false};
  TImportCounts C;
  EXPECT_TRUE(F.Convert(D, stop, {}, C));
  EXPECT_EQ(C.Failed, 0);
  return D.Messages;
}

TEST(EudoraMailboxes, DescMapListsMailboxesAndSubFoldersThatHoldAny) {
  const TImportFolderList L = ReadEudoraDescMap(Utf8ToUtf16(kEudora.string()), u"attach");
  // An empty type field is a mailbox; "Empty" lists only a mailbox that is
  // gone; a file that is gone, one outside the folder and a line of one
  // comma are passed over; names are read in the ANSI code page.
  EXPECT_EQ(ImportTree(L), "In;Out;Work[Proj\xc3\xa9" "cts;];");
  auto *in = dynamic_cast<TImportEudoraFolder *>(L.at(0).get());
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(fs::path(Utf16ToUtf8(in->FileNameW)), kEudora / "In.mbx");
  EXPECT_EQ(in->AttachDir, u"attach");
}

TEST(EudoraMailboxes, SeparatorGluedToALineStartsTheNextMessage) {
  TImportEudoraFolder F(nullptr, u"In");
  F.FileNameW = Utf8ToUtf16((kEudora / "In.mbx").string());
  const std::unique_ptr<TImportFolder> copy = F.Clone();
  EXPECT_EQ(Convert(dynamic_cast<TImportEudoraFolder &>(*copy)), ExpectedMessages(kEudora / "In.expected"));
}

TEST(EudoraMailboxes, OnlyAttachmentsOfTheAttachmentFolderBecomeParts) {
  // The rebuilt copy goes through the store's cipher, as in the program.
  SetStoreKey("0123456789abcdef", 16, 2);
  const fs::path dir = fs::temp_directory_path() / ("pellam-eudora-" + std::to_string(::getpid()));
  fs::create_directories(dir / "Attach");
  fs::create_directories(dir / "elsewhere");
  test_files::WriteFile((dir / "Attach/report.txt").string(), "The report's own text.\r\n");
  test_files::WriteFile((dir / "elsewhere/secret.txt").string(), "Not to be taken.\r\n");
  const std::string outside = "Attachment Converted: \"" + (dir / "elsewhere/secret.txt").string() + "\"";
  test_files::WriteFile((dir / "box.mbx").string(),
                        "From ???@??? Thu Jan 01 10:00:00 2026\r\n"
                        "From: one@example.test\r\nSubject: Report\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: multipart/mixed; boundary=\"=====b\"\r\n\r\n"
                        "See the report.\r\n"
                        "Attachment Converted: \"" + (dir / "Attach/report.txt").string() + "\"\r\n" +
                            outside + "\r\n");
  TImportEudoraFolder F(nullptr, u"box");
  F.FileNameW = Utf8ToUtf16((dir / "box.mbx").string());
  F.AttachDir = EudoraAttachDir(Utf8ToUtf16(dir.string()));
  const std::vector<std::string> got = Convert(F);
  ClearStoreKey();
  fs::remove_all(dir);
  ASSERT_EQ(got.size(), 1u);
  const std::string &m = got[0];
  EXPECT_NE(m.find("--=====b\r\nContent-Type: text/plain"), std::string::npos) << m;
  EXPECT_NE(m.find("name=\"report.txt\""), std::string::npos) << m;
  EXPECT_NE(m.find("The report's own text."), std::string::npos) << m;
  EXPECT_NE(m.find(outside), std::string::npos) << m;
  EXPECT_EQ(m.find("Not to be taken."), std::string::npos) << m;
  EXPECT_EQ(m.find("Attachment Converted: \"" + (dir / "Attach").string()), std::string::npos) << m;
}

}  // namespace
