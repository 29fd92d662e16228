/*
 * Serves a lone foreign mail file through the message base interface and checks that the whole
 * file counts as one message, at index 0 and offset 0.
 */
#include "msgbase/single_file_base.h"

#include "model/message_record.h"
#include "msgbase/base_test_support.h"
#include "tests/support/fixtures.h"

namespace {

class SingleFileBaseTest : public MsgBaseFolderTest {};

TEST_F(SingleFileBaseTest, OneMessageTheWholeFile) {
  const std::string text = ReadRawFile(PELLAM_TESTDATA_DIR "/mime-messages/simple-multipart.eml");
  ASSERT_FALSE(text.empty());
  {
    std::ofstream f(fDir + "one.eml", std::ios::binary);  // a foreign file, not a store file
    f << text;
  }
  TSingleFileMsgBase mb(Utf8ToUtf16(fDir + "one.eml"));
  ASSERT_TRUE(mb.BeginRead());
  ASSERT_EQ(mb.Count(), 1);
  // Starts at -1, so the later check for 0 proves that the call filled it in.
  std::int64_t off = -1;
  auto s = mb.GetStreamDirectEx(0, off);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->DataString(), text);
  EXPECT_EQ(off, 0);
  EXPECT_FALSE(mb.GetStreamDirect(1));
  TMailMessagePtr m(mb.GetMsgHeader(0));
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->SubjW().empty());
  EXPECT_EQ(m->BaseUID(), 1u);
  // The answer is the flags before the change: the record starts as Read, and adding Flagged
  // leaves both set.
  EXPECT_EQ(mb.SetMsgFlagsLocalBaseEx(0, mmflag::Flagged, 0), mmflag::Read);
  EXPECT_EQ(mb.Record().Flags, mmflag::Read | mmflag::Flagged);
  mb.EndRead();
  EXPECT_EQ(mb.Count(), 0);
  TSingleFileMsgBase missing(Utf8ToUtf16(fDir + "none.eml"));
  EXPECT_FALSE(missing.BeginRead());
}

}  // namespace
