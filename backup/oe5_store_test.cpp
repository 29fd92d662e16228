#include "backup/oe5_store.h"

#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

#include "backup/import_test_support.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

const fs::path kOE5 = fs::path(PELLAM_TESTDATA_DIR) / "import/oe5";

TImportOEFolder *Child(const TImportFolderList &L, const std::u16string &Name) {
  for (const auto &F : L) {
    if (F->DisplayName == Name) return dynamic_cast<TImportOEFolder *>(F.get());
    if (TImportOEFolder *C = Child(F->Items, Name)) return C;
  }
  return nullptr;
}

TEST(OutlookExpressStore, FoldersWithoutAKnownParentAreTopLevel) {
  bool found = false;
  const TImportFolderList L = ReadOEStore(Utf8ToUtf16(kOE5.string()), found);
  EXPECT_TRUE(found);
  // The description without a file or name entry is no folder.
  EXPECT_EQ(ImportTree(L), "Inbox[Lists;];Orphan;");
  ASSERT_NE(Child(L, u"Inbox"), nullptr);
  EXPECT_EQ(Child(L, u"Inbox")->Messages.size(), 100u);  // two nodes that point at each other, each read once
  ASSERT_NE(Child(L, u"Orphan"), nullptr);
  EXPECT_TRUE(Child(L, u"Orphan")->Messages.empty());  // an item count of 0

  bool none = true;
  EXPECT_TRUE(ReadOEStore(Utf8ToUtf16((kOE5 / "missing").string()), none).empty());
  EXPECT_FALSE(none);
}

TEST(OutlookExpressStore, MessagesAreStoredInIndexOrderWithTheirReadFlag) {
  bool found = false;
  const TImportFolderList L = ReadOEStore(Utf8ToUtf16(kOE5.string()), found);
  struct TCase {
    const char16_t *Folder;
    const char *Expected;
    int Read;
  } cases[] = {
      {u"Inbox", "Inbox.expected", 50},
      // Position 0, a dotted end without a header part and a block claiming
      // 4000 bytes are passed over; a chain back to its first block ends there.
      {u"Lists", "Lists.expected", 1},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Folder));
    TImportOEFolder *F = Child(L, c.Folder);
    ASSERT_NE(F, nullptr);
    const std::unique_ptr<TImportFolder> copy = F->Clone();
    TCollectingDestination D;
    const std::atomic<bool> stop{false};
    TImportCounts C;
    EXPECT_TRUE(copy->Convert(D, stop, {}, C));
    EXPECT_EQ(D.Messages, ExpectedMessages(kOE5 / c.Expected));
    int read = 0;
    for (std::uint32_t f : D.FlagsSeen) {
      EXPECT_EQ(f & ~0x2u, kImportStoreFlags);
      read += (f & 0x2u) ? 1 : 0;
    }
    EXPECT_EQ(read, c.Read);
  }
}

TEST(OutlookExpressStore, CompleteMessageNeedsAHeaderBeforeADottedEnd) {
  struct TCase {
    const char *Text;
    bool Complete;
  } cases[] = {
      {"Subject: a\r\n\r\nbody\r\n", true},
      {"body\r\n.\r\n\r\n", false},
      {"Subject: a\r\n\r\nbody\r\n.\r\n\r\n", true},
      {"\r\n.\r\n\r\n", false},
  };
  for (const TCase &c : cases) EXPECT_EQ(IsCompleteOEMessage(c.Text), c.Complete) << c.Text;
}

TEST(OutlookExpressStore, TruncatedAndHostileBytesReadNothingPastTheFile) {
  const std::string inbox = test_files::ReadFile((kOE5 / "Inbox.dbx").string());
  // Every cut of the file reads without a crash and never finds more.
  for (std::size_t cut : {std::size_t{0}, std::size_t{40}, std::size_t{200}, std::size_t{600}, inbox.size() / 2}) {
    std::unique_ptr<TStoreBytes> S = StoreBytesOf(inbox.substr(0, cut));
    const std::vector<Toe5_MessageInfo> M = ReadDbxMessages(*S);
    EXPECT_LE(M.size(), 100u);
    for (const Toe5_MessageInfo &I : M) {
      std::string text;
      EXPECT_TRUE(ReadDbxMessageText(*S, I.Position, text, 1 << 20));
    }
  }
  // A text longer than the limit is reported as cut.
  std::unique_ptr<TStoreBytes> S = StoreBytesOf(inbox);
  const std::vector<Toe5_MessageInfo> M = ReadDbxMessages(*S);
  ASSERT_EQ(M.size(), 100u);
  std::string text;
  EXPECT_FALSE(ReadDbxMessageText(*S, M[3].Position, text, 100));
}

}  // namespace
