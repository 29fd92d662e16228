// The folder's maintenance operations (model/folder_files.h) on a real base
// of a thousand messages, through the message base's folder store.

#include <gtest/gtest.h>

#include <set>

#include "foundation/date_time.h"
#include "foundation/streams.h"
#include "model/folder.h"
#include "model/folder_files.h"
#include "model/message_record.h"
#include "msgbase/base_test_support.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"

namespace {

constexpr std::int32_t kDirValue = 209;  // a folder's custom directory

class FolderMaintenanceTest : public MsgBaseFolderTest {
protected:
  void SetUp() override {
    MsgBaseFolderTest::SetUp();
    InstallUnixFolderStore();
    fFolder = std::make_unique<TMailFolder>();
    fFolder->AfterConstruction();
    fFolder->TDataContainer::SetWStr(kDirValue, Utf8ToUtf16(fDir));
  }
  void TearDown() override {
    fFolder.reset();
    RemoveUnixFolderStore();
    MsgBaseFolderTest::TearDown();
  }
  std::set<std::string> LiveIds() {
    TUnixMsgBase mb(fFolder.get());
    EXPECT_TRUE(mb.BeginRead());
    std::vector<TMailMessage *> list;
    mb.GetMsgHeaders(list);
    std::set<std::string> ids;
    for (TMailMessage *M : list) {
      std::string id = M->ID();
      if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
      ids.insert(id);
      M->DecUse();
    }
    mb.EndRead();
    return ids;
  }
  std::unique_ptr<TMailFolder> fFolder;
};

// Message i (0..999) was received 1000 - i days ago, less half a day; those
// below 500 are read, every hundredth from 50 on is parked, and 990..999
// repeat 0..9 exactly.
TEST_F(FolderMaintenanceTest, AThousandMessagesGiveTheExpectedCountsAndReopenWithTheParkedOnes) {
  const std::uint32_t now = static_cast<std::uint32_t>(UnixTimeNow());
  {
    TUnixMsgBase mb(fFolder.get());
    ASSERT_TRUE(mb.BeginWrite());
    for (int i = 0; i < 1000; ++i) {
      const int id = i >= 990 ? i - 990 : i;
      const std::string t = "From: a" + std::to_string(id) + "@x\r\nTo: b@x\r\nSubject: s" + std::to_string(id) +
                            "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <" + std::to_string(id) +
                            "@gen>\r\n\r\nbody\r\n";
      std::uint32_t flags = 0;
      if (i < 500 || i >= 990) flags |= mmflag::Read;
      if (i % 100 == 50) flags |= mmflag::Parked;
      TMemoryStream s(t);
      s.Seek(0, soBeginning);
      ASSERT_GE(mb.StoreMsgExMemo(&s, "", flags, 0, u"", nullptr, {},
                                  now - static_cast<std::uint32_t>(1000 - i) * 86400u + 43200u),
                0);
    }
    mb.EndWrite();
  }
  EXPECT_EQ(fFolder->MarkAllRead(), 490);
  EXPECT_EQ(fFolder->KillDupes(nullptr, nullptr), 10);

  // Purging by age only: received more than 800 days ago, parked ones kept.
  bool alt = false, unread = false;
  std::int32_t days = 0, msgs = 0;
  GetPurgeSettings(fFolder.get(), alt, unread, days, msgs);
  EXPECT_EQ(days, -1);
  EXPECT_EQ(msgs, -1);
  EXPECT_EQ(fFolder->Purge(), 0);
  fFolder->SetBool(fldv::PurgeDays, true);
  fFolder->SetInt(fldv::MaxDays, 800);
  EXPECT_EQ(fFolder->Purge(), 198);

  // Emptying leaves the parked messages, and compressing drops every deleted one.
  EXPECT_EQ(fFolder->Empty(), 782);
  EXPECT_EQ(fFolder->Compress(false, false), 990);
  std::set<std::string> expected;
  for (int i = 50; i < 1000; i += 100) expected.insert(std::to_string(i) + "@gen");
  EXPECT_EQ(LiveIds(), expected);
}

TEST_F(FolderMaintenanceTest, DeletingTheFilesWaitsForTheBaseToBeFree) {
  {
    TUnixMsgBase mb(fFolder.get());
    ASSERT_TRUE(mb.BeginWrite());
    TMemoryStream s(std::string("Subject: x\r\n\r\nbody\r\n"));
    s.Seek(0, soBeginning);
    ASSERT_GE(mb.StoreMsgExMemo(&s, "", 0, 0, u""), 0);
    mb.EndWrite();
  }
  {
    // An open session keeps the files.
    TUnixMsgBase reader(fFolder.get());
    ASSERT_TRUE(reader.BeginRead());
    DeletePhysicallyEx(fFolder.get());
    EXPECT_TRUE(std::filesystem::exists(BasePath()));
    reader.EndRead();
  }
  DeletePhysicallyEx(fFolder.get());
  EXPECT_FALSE(std::filesystem::exists(BasePath()));
  EXPECT_FALSE(std::filesystem::exists(IndexPath()));
  EXPECT_FALSE(std::filesystem::exists(UIDPath()));
  // The directory lies outside the working directory: it stays.
  EXPECT_TRUE(std::filesystem::exists(fDir));
}

}  // namespace
