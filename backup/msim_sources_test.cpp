#include "backup/msim_sources.h"

#include <atomic>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "backup/import_test_support.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

const fs::path kMsim = fs::path(PELLAM_TESTDATA_DIR) / "import/msim";

TImportCounts ConvertMbx(const fs::path &P, TCollectingDestination &D, bool *Ok = nullptr) {
  TImportMSIMFolder F(nullptr, u"box");
  F.FileNameW = Utf8ToUtf16(P.string());
  const std::atomic<bool> stop{false};
  TImportCounts C;
  const bool ok = F.Convert(D, stop, {}, C);
  if (Ok) *Ok = ok;
  return C;
}

TEST(MsimMailboxes, OnlyFilesWithSignatureAndFirstMarkerAreOffered) {
  const TImportFolderList L = ReadMsimDir(Utf8ToUtf16(kMsim.string()));
  std::vector<std::u16string> names;
  for (const auto &F : L) names.push_back(F->DisplayName);
  // "WrongMarker", "NoSignature" and "Short" are no mailboxes; the extension is matched in any case.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Damaged", u"Inbox"}));
  auto *inbox = dynamic_cast<TImportMSIMFolder *>(L.at(1).get());
  ASSERT_NE(inbox, nullptr);
  EXPECT_EQ(fs::path(Utf16ToUtf8(inbox->FileNameW)), kMsim / "Inbox.mbx");
}

TEST(MsimMailboxes, DamagedRecordsArePassedOverAndTheOthersStoredAsTheyStand) {
  struct TCase {
    const char *Box, *Expected;
  } cases[] = {
      // 50 records, one with a wrong marker and one whose message is as long as its record.
      {"Inbox.mbx", "Inbox.expected"},
      // A message length of 0, a negative record length and a message past the end of the file.
      {"Damaged.MBX", "Damaged.expected"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Box);
    TCollectingDestination D;
    bool ok = false;
    const TImportCounts C = ConvertMbx(kMsim / c.Box, D, &ok);
    EXPECT_TRUE(ok);
    const std::vector<std::string> want = ExpectedMessages(kMsim / c.Expected);
    EXPECT_EQ(D.Messages, want);
    EXPECT_EQ(C.Stored, static_cast<std::int32_t>(want.size()));
    EXPECT_EQ(C.Failed, 0);
    for (std::uint32_t f : D.FlagsSeen) EXPECT_EQ(f, kImportStoreFlags);
  }
  EXPECT_EQ(ExpectedMessages(kMsim / "Inbox.expected").size(), 48u);
}

TEST(MsimMailboxes, AFileWithoutAWholeHeaderIsNotRead) {
  TCollectingDestination D;
  bool ok = true;
  const fs::path tmp = fs::temp_directory_path() / ("pellam-msim-" + std::to_string(::getpid()));
  test_files::WriteFile(tmp.string(), "JMF6 short");
  ConvertMbx(tmp, D, &ok);
  fs::remove(tmp);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(D.Messages.empty());
  ConvertMbx(kMsim / "missing.mbx", D, &ok);
  EXPECT_FALSE(ok);
}

}  // namespace
