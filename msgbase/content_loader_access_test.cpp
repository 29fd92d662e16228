/*
 * Loads messages through the content loader from a base written by the test, and checks the parts,
 * the index values and the correction of a lost attachment flag. The fixture stores messages with
 * chosen flags in the base the folder points at. The folder hands out a recording action, so a
 * test sees whether the loader ran it and with which values. The service table is shared by the
 * whole program, so SetUp saves it before installing the hook and TearDown puts it back.
 */
#include "msgbase/content_loader_access.h"

#include <gtest/gtest.h>

#include "model/content_loader.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "msgbase/base_test_support.h"

namespace {

// A folder whose "flag" action records what it is asked to do.
struct TFlagLog {
  int Runs = 0;
  // -1 means nothing was recorded, since 0 is a valid index.
  std::int32_t Value420 = -1, Idx = -1, P1 = -1, P2 = -1;
};

class TRecordingFlagAction : public TMailMessageAction {
public:
  explicit TRecordingFlagAction(TFlagLog *L) : TMailMessageAction(u"flag"), fLog(L) {}
  bool AddFolderIdx(TMailFolder *, std::int32_t Idx, std::int32_t P1, std::int32_t P2) override {
    fLog->Idx = Idx;
    fLog->P1 = P1;
    fLog->P2 = P2;
    return true;
  }
  void MainAction() override {
    ++fLog->Runs;
    fLog->Value420 = GetInt(420);
  }

private:
  // Points into the folder's Log, so the results can still be read once the action is gone.
  TFlagLog *fLog;
};

class TFlagFolder : public TMailFolder {
public:
  std::unique_ptr<TMailMessageAction> GetMessageAction(const std::u16string &K) override {
    if (K == u"flag") return std::make_unique<TRecordingFlagAction>(&Log);
    return nullptr;
  }
  TFlagLog Log;
};

class ContentLoaderAccess : public MsgBaseFolderTest {
protected:
  void SetUp() override {
    MsgBaseFolderTest::SetUp();
    Folder.TDataContainer::SetWStr(209, Utf8ToUtf16(fDir));  // the folder's directory
    Saved = MsgBaseServices();
    InstallContentLoaderAccess();
  }
  void TearDown() override {
    MsgBaseServices() = Saved;
    MsgBaseFolderTest::TearDown();
  }
  // Returns the new record's index: 0 for the first message in an empty base, 1 for the second.
  std::int32_t Store(const std::string &Msg, std::uint32_t Flags) {
    TUnixMsgBase mb(fBase);
    EXPECT_TRUE(mb.BeginWrite());
    TMemoryStream s(Msg);
    s.Seek(0, soBeginning);
    std::int32_t I = mb.StoreMsgExMemo(&s, "", Flags, 0, u"");
    mb.EndWrite();
    return I;
  }
  TFlagFolder Folder;
  TMsgBaseServices Saved;
};

const char kWithAttachment[] =
    "From: a@example.org\r\nSubject: stored\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
    "--B\r\nContent-Type: text/plain\r\n\r\nthe body\r\n"
    "--B\r\nContent-Type: application/octet-stream; name=d.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "AAECAwQ=\r\n--B--\r\n";

TEST_F(ContentLoaderAccess, PartsComeFromTheEncryptedBaseAndWrongFlagsAreMended) {
  Store("From: x@example.org\r\nSubject: first\r\n\r\nplain\r\n", 0);
  // The index loses the attachment bit although the message has one.
  const std::int32_t Idx = Store(kWithAttachment, mmflag::Read);
  ASSERT_EQ(Idx, 1);
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    // The 0 adds no bit and the last argument names the one to take away, so Read stays set, as
    // the check of BaseFlags below expects.
    mb.SetMsgFlagsLocalBaseEx(Idx, 0, mmflag::Attach);
    mb.EndWrite();
  }
  TMsgContentLoader L;
  std::unique_ptr<TMsgContent> C = L.LoadFromFolderByIndex(&Folder, Idx);
  ASSERT_TRUE(C);
  EXPECT_EQ(C->Folder, &Folder);
  EXPECT_EQ(C->BaseIndex, Idx);
  EXPECT_EQ(C->GetAStr(1), "stored");
  ASSERT_EQ(C->PartCount(), 2);
  TAttach *A = C->GetPart(1);
  EXPECT_STREQ(A->ClassName(), "TAttachEncodedPart");
  // The length 5 is given because the data begins with a zero byte, which would otherwise end the
  // string at once and leave it empty.
  EXPECT_EQ(A->RawSourceA(), std::string("\x00\x01\x02\x03\x04", 5));
  EXPECT_EQ(C->GetPart(0)->RawSourceA(), "the body");
  // The attachment bit was missing: the flag action sets it, the content shows it.
  EXPECT_EQ(Folder.Log.Runs, 1);
  EXPECT_EQ(Folder.Log.Value420, 0x10);
  EXPECT_EQ(Folder.Log.Idx, Idx);
  EXPECT_EQ(C->BaseFlags & 0x10u, 0x10u);
  EXPECT_EQ(C->BaseFlags & static_cast<std::uint32_t>(mmflag::Read), static_cast<std::uint32_t>(mmflag::Read));

  // Flags that agree with the parts run nothing.
  Folder.Log = TFlagLog();
  // Without the reset the run from the first load would still be counted. Record 0 is plain text
  // stored with flags 0, so there is nothing to mend.
  std::unique_ptr<TMsgContent> First = L.LoadFromFolderByIndex(&Folder, 0);
  ASSERT_TRUE(First);
  EXPECT_EQ(Folder.Log.Runs, 0);
  // The base holds only indexes 0 and 1, so ReadMessage refuses 7 by its range check.
  EXPECT_EQ(L.LoadFromFolderByIndex(&Folder, 7), nullptr);
}

}  // namespace
