/*
 * Checks a queued message entry against real files in a temporary folder, from first read to
 * deletion. The fixture switches on an encrypted store with a fixed key, so the messages written
 * here and the streams the entry opens must go through the same cipher. Both tests run their steps
 * once per value of a flag and end by destroying the entry, because the fate of the file is
 * settled there.
 */
#include "filters/engine/pop_store_hooks.h"

#include <gtest/gtest.h>

#include "config/store_files.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "model/content_loader.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

// Message files as the POP3 session writes them: through the cipher of an
// encrypted store.
class POPQueueMessageTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetExLogFolderForTest(Utf8ToUtf16(fTemp.Path()));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
  }
  void TearDown() override {
    ClearStoreKey();
    SetExLogFolderForTest(u"");
  }
  // The stream W is destroyed on return, so the file is closed before a test hands its name to an
  // entry.
  std::u16string WriteMessage(const std::string &Name, const std::string &Text) {
    const std::u16string F = Utf8ToUtf16(fTemp / Name);
    std::unique_ptr<TStream> W = WrapStoreStream(TDosStream::CreateW(F, foWrite | foNew));
    W->WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
    return F;
  }
  // Rewinds first, because loading the content has already moved the position of the same stream.
  static std::string ReadAll(TStream &S) {
    S.SetPosition(0);
    std::string R(static_cast<std::size_t>(S.GetSize()), '\0');
    if (!R.empty()) S.ReadBuffer(R.data(), static_cast<std::int64_t>(R.size()));
    return R;
  }
  TTempDir fTemp{"popqueue"};
};

const std::string kFirst = "Subject: first\r\nFrom: a@example.org\r\n\r\nbody one\r\n";
// Twelve bytes longer than kFirst, so a size or stream kept from the old file would show in the
// comparison.
const std::string kCured = "Subject: cured\r\nFrom: a@example.org\r\n\r\nanother, longer body\r\n";

TEST_F(POPQueueMessageTest, OpensItsFileOnFirstUseAndDeletesItWithTheEntryWhileDoDeleteIsSet) {
  EXPECT_TRUE(TPOPQueueMessage().IsEmpty()) << "the stop marker";
  for (bool DoDelete : {true, false}) {
    SCOPED_TRACE(DoDelete ? "DoDelete" : "DoDelete cleared");
    const std::u16string F = WriteMessage("m.tmp", kFirst);
    EXPECT_NE(test_files::ReadFile(Utf16ToUtf8(F)), kFirst) << "the file is enciphered";
    auto Q = TPOPQueueMessage::CreateW(F);
    EXPECT_TRUE(Q->DoDelete);
    EXPECT_FALSE(Q->IsEmpty());
    EXPECT_FALSE(Q->HasStream());
    // Content comes before any call of Stream, so it has to open the file by itself.
    ASSERT_NE(Q->Content(), nullptr);
    EXPECT_EQ(Q->Content()->GetStdFieldW(1), u"first");
    ASSERT_NE(Q->Stream(), nullptr);
    EXPECT_EQ(ReadAll(*Q->Stream()), kFirst);
    Q->ReleaseStream();
    EXPECT_FALSE(Q->HasStream());
    EXPECT_TRUE(IsExistingFile(F)) << "releasing the stream keeps the file";
    // The flag is read only when the entry is destroyed, so changing it this late still decides
    // whether the file stays.
    Q->DoDelete = DoDelete;
    Q.reset();
    EXPECT_EQ(IsExistingFile(F), !DoDelete);
  }
}

TEST_F(POPQueueMessageTest, ReplaceWithFileReopensAnOpenStreamAndTheNewFileGoesWithTheEntry) {
  for (bool Open : {true, false}) {
    SCOPED_TRACE(Open ? "stream open" : "stream never opened");
    const std::u16string Old = WriteMessage("old.tmp", kFirst);
    const std::u16string New = WriteMessage("new.tmp", kCured);
    auto Q = TPOPQueueMessage::CreateW(Old);
    if (Open) {
      ASSERT_NE(Q->Stream(), nullptr);
      // Loads the old message on purpose: a parsed content that survived the replacement would
      // still give "first" below.
      ASSERT_NE(Q->Content(), nullptr);
    }
    Q->ReplaceWithFileW(New);
    EXPECT_FALSE(IsExistingFile(Old));
    EXPECT_EQ(Q->fFileNameW, New);
    // An entry that was never opened must stay unopened; the Stream call below then opens the new
    // file for the first time.
    EXPECT_EQ(Q->HasStream(), Open);
    ASSERT_NE(Q->Stream(), nullptr);
    EXPECT_EQ(ReadAll(*Q->Stream()), kCured);
    ASSERT_NE(Q->Content(), nullptr);
    EXPECT_EQ(Q->Content()->GetStdFieldW(1), u"cured") << "the content is read from the new file";
    Q.reset();
    EXPECT_FALSE(IsExistingFile(New));
  }
}

}  // namespace
