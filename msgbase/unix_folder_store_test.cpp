#include "msgbase/unix_folder_store.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "model/content_loader.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "msgbase/base_store.h"
#include "msgbase/base_test_support.h"

namespace {

class WrapperAccessTest : public MsgBaseFolderTest {
protected:
  void SetUp() override {
    MsgBaseFolderTest::SetUp();
    Folder.TDataContainer::SetWStr(209, Utf8ToUtf16(fDir));  // the folder's directory
    InstallUnixFolderStore();
  }
  void TearDown() override {
    RemoveUnixFolderStore();
    for (TMailMessage *M : Got) M->Free();
    MsgBaseFolderTest::TearDown();
  }
  // Message i: unread when i % 3 != 0, with attachments when i % 4 == 0,
  // deleted when i % 10 == 9.
  static std::uint32_t FlagsOf(int i) {
    std::uint32_t f = 0;
    if (i % 3 == 0) f |= mmflag::Read;
    if (i % 4 == 0) f |= mmflag::Attach;
    if (i % 10 == 9) f |= mmflag::Deleted;
    return f;
  }
  void Fill(int N) {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    for (int i = 0; i < N; ++i) {
      TMemoryStream s("From: a@example.org\r\nMessage-ID: <m" + std::to_string(i) + "@x>\r\nSubject: s\r\n\r\nbody\r\n");
      s.Seek(0, soBeginning);
      ASSERT_EQ(mb.StoreMsgExMemo(&s, "", FlagsOf(i), 0, u""), i);
    }
    mb.EndWrite();
  }
  TMailFolder Folder;
  std::vector<TMailMessage *> Got;
};

TEST_F(WrapperAccessTest, FastSearchOverARealBaseMeetsEveryCondition) {
  const int N = 600;
  Fill(N);
  int expected = 0, live = 0;
  for (int i = 0; i < N; ++i) {
    const std::uint32_t f = FlagsOf(i);
    if (f & mmflag::Deleted) continue;
    ++live;
    if (!(f & mmflag::Read) && (f & mmflag::Attach)) ++expected;
  }
  TFileMsgBaseWrapper W(&Folder);
  TMsgFastSearch F(mfsUnread | mfsAttach);
  W.FastMsgSearch(&F, &Got);
  ASSERT_EQ(static_cast<int>(Got.size()), expected);
  for (TMailMessage *M : Got) {
    EXPECT_TRUE(M->Unread() && M->Attach());
    EXPECT_EQ(M->UseCount(), 0);
    EXPECT_EQ(M->Folder, &Folder);
  }
  for (TMailMessage *M : Got) M->Free();
  Got.clear();
  TMsgFastSearch All(0);
  W.FastMsgSearch(&All, &Got);
  EXPECT_EQ(static_cast<int>(Got.size()), live);
  for (TMailMessage *M : Got) M->Free();
  Got.clear();
  W.GetMsgList(&Got);
  EXPECT_EQ(static_cast<int>(Got.size()), live);
  EXPECT_EQ(W.MB, nullptr);
}

TEST_F(WrapperAccessTest, FilteredListAndLookUps) {
  Fill(40);
  struct TEveryFifth : TMsgFastSearch {
    TEveryFifth() : TMsgFastSearch(0) {}
    bool IsMessageOK(TMailMessage *M) override { return M->BaseIdx % 5 == 0; }
  } F;
  TFileMsgBaseWrapper W(&Folder);
  W.GetFilteredMsgList(&F, &Got);
  ASSERT_EQ(Got.size(), 8u);
  for (TMailMessage *M : Got) EXPECT_EQ(M->UseCount(), 0);

  ASSERT_TRUE(W.BeginRead());
  TMailMessage *M = W.GetMsgHeaderByMsgId("<m7@x>");
  ASSERT_TRUE(M);
  Got.push_back(M);
  EXPECT_EQ(M->BaseIdx, 7);
  TMailMessage *H = W.GetMsgHeader(3);
  ASSERT_TRUE(H);
  Got.push_back(H);
  TMailMessage *U = W.GetMsgHeaderByUID(M->BaseUID());
  ASSERT_TRUE(U);
  Got.push_back(U);
  EXPECT_EQ(U->BaseIdx, 7);
  EXPECT_EQ(W.GetMsgHeaderByUID(0xFFFFFF), nullptr);
  EXPECT_EQ(W.ReadCount, 1);
  W.EndRead();
  EXPECT_EQ(W.MB, nullptr);
}

// A record that cannot be made (its stored form is cut short) ends a list's
// load with the error; the records taken before it are the caller's, not
// counted, freed once by the caller (not also by the walk), on one thread
// and on several.
TEST_F(WrapperAccessTest, ARecordThatCannotBeMadeLeavesTheTakenOnesToTheCaller) {
  constexpr int kBad = 20;
  for (const int count : {40, 9000}) {
    SCOPED_TRACE(count);
    std::filesystem::remove_all(fDir);
    std::filesystem::create_directories(fDir);
    Fill(count);
    {
      TMsgBaseStore store(fBase);
      const TIndexEntry e = (*store.Snapshot())[kBad];
      ASSERT_TRUE(store.RewriteHeader(e.Rec.BaseUID, e.Rec, "cut"));
    }
    std::unique_ptr<TFolderBase> B = FolderStore().CreateBase(&Folder);
    ASSERT_TRUE(B && B->BeginRead());
    const std::function<void(std::vector<TMailMessage *> &)> loads[] = {
        [&](std::vector<TMailMessage *> &L) { B->GetAllMsgHeadersInMode(1, &Folder, L); },
        [&](std::vector<TMailMessage *> &L) {
          B->GetMsgHeadersInMode(1, [&](TMailMessage *M, bool &) {
            L.push_back(M);
            return true;
          });
        }};
    for (const auto &load : loads) {
      std::vector<TMailMessage *> got;
      EXPECT_ANY_THROW(load(got));
      ASSERT_EQ(got.size(), static_cast<std::size_t>(kBad));
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i]->BaseIdx, static_cast<std::int32_t>(i));
        EXPECT_EQ(got[i]->UseCount(), 0);
      }
      for (TMailMessage *M : got) M->Free();
    }
    B->EndRead();
  }
}

TEST_F(WrapperAccessTest, AMissingBaseGivesNothing) {
  Folder.TDataContainer::SetWStr(209, Utf8ToUtf16(fDir + "missing/dir"));
  TFileMsgBaseWrapper W(&Folder);
  TMsgFastSearch F(0);
  W.FastMsgSearch(&F, &Got);
  EXPECT_TRUE(Got.empty());
  EXPECT_EQ(W.GetMsgHeader(0), nullptr);
  EXPECT_EQ(W.ReadCount, 0);
}

// Through the folder base: a store says where the message went and that it
// is not yet durable; a copy from a base of another kind stores nothing and
// says why; a session ends by itself, also when a step throws.
TEST_F(WrapperAccessTest, TheFolderBaseAnswersWhatBecameOfAStoredMessage) {
  Fill(2);
  TUnixFolderBase B(fBase, nullptr);
  {
    TFolderSession S(B, TSessionKind::Write);
    ASSERT_TRUE(S);
    TMemoryStream m("From: b@example.org\r\nSubject: third\r\n\r\nbody\r\n");
    const TStoreResult R = S->StoreMsg(&m, "", 0, 0, u"");
    EXPECT_EQ(R.Outcome, TStoreOutcome::StoredNotDurable);
    EXPECT_EQ(R.Index, 2);
    EXPECT_EQ(R.BaseUID, S->Entry(2).BaseUID);
    EXPECT_NE(R.BaseUID, 0u);
    EXPECT_TRUE(R.Reason.empty());

    // The base of a folder that keeps none is of another kind.
    std::unique_ptr<TFolderBase> Other = OpenFolderBase(nullptr);
    const TStoreResult C = S->CopyChainEx(*Other, 0, 0);
    EXPECT_FALSE(C.Stored());
    EXPECT_EQ(C.Index, -1);
    EXPECT_FALSE(C.Reason.empty());
    EXPECT_TRUE(B.IsOpen());
  }
  EXPECT_FALSE(B.IsOpen());
  EXPECT_THROW(
      {
        TFolderSession S(B, TSessionKind::Read);
        ASSERT_TRUE(B.IsOpen());
        throw std::runtime_error("a step fails");
      },
      std::runtime_error);
  EXPECT_FALSE(B.IsOpen());
  // A folder that keeps no base gets one that never opens.
  TFolderSession None(static_cast<TMailFolder *>(nullptr), TSessionKind::Write);
  EXPECT_FALSE(None);
  EXPECT_FALSE(None->StoreMsg(nullptr, "", 0, 0, u"").Stored());
}

// A folder whose "flag" action records what it is asked to do.
struct TFlagLog {
  int Runs = 0;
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
    InstallUnixFolderStore();
  }
  void TearDown() override {
    RemoveUnixFolderStore();
    MsgBaseFolderTest::TearDown();
  }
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
  std::unique_ptr<TMsgContent> First = L.LoadFromFolderByIndex(&Folder, 0);
  ASSERT_TRUE(First);
  EXPECT_EQ(Folder.Log.Runs, 0);
  EXPECT_EQ(L.LoadFromFolderByIndex(&Folder, 7), nullptr);
}

// The index keeps a priority as a signed byte: a low one reads back low.
TEST_F(ContentLoaderAccess, APriorityReadsBackWithItsSign) {
  const struct {
    const char *Header;
    int Priority;
  } Cases[] = {{"1 (Highest)", 2}, {"2 (High)", 1}, {"3", 0}, {"4 (Low)", -1}, {"5 (Lowest)", -2}};
  TMsgContentLoader L;
  for (const auto &K : Cases) {
    const std::int32_t Idx =
        Store(std::string("From: x@example.org\r\nX-Priority: ") + K.Header + "\r\nSubject: p\r\n\r\nbody\r\n", 0);
    std::unique_ptr<TMsgContent> C = L.LoadFromFolderByIndex(&Folder, Idx);
    ASSERT_TRUE(C) << K.Header;
    EXPECT_EQ(C->GetInt(content_id::Priority), K.Priority) << K.Header;
  }
}

// Size, change time and bytes of a file, to tell whether anything wrote to it.
struct TFileState {
  std::uintmax_t Size = 0;
  std::int64_t MTimeNs = 0;
  std::string Bytes;
  bool operator==(const TFileState &) const = default;
};
TFileState StateOf(const std::string &Path) {
  TFileState st;
  struct stat sb {};
  if (::stat(Path.c_str(), &sb) != 0) return st;
  st.Size = static_cast<std::uintmax_t>(sb.st_size);
  st.MTimeNs = static_cast<std::int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec;
  std::ifstream f(Path, std::ios::binary);
  st.Bytes.assign(std::istreambuf_iterator<char>(f), {});
  return st;
}

TEST_F(ContentLoaderAccess, AttachmentNamesReadFromTheBaseWriteNothing) {
  // A record stored without its attachment names (as an older index holds
  // them): the getter reads them from the message.
  std::int32_t Idx = -1;
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    TMailMessagePtr R(new TMailMessage());
    R->SetAttach(true);
    R->SetItem(2, "stored");
    Idx = mb.StoreWithRecord(kWithAttachment, R.get());
    mb.EndWrite();
  }
  ASSERT_EQ(Idx, 0);
  const std::vector<std::string> files = {BasePath(), IndexPath(), UIDPath()};
  std::vector<TFileState> before;
  for (const std::string &f : files) before.push_back(StateOf(f));
  ASSERT_GT(before[1].Size, 0u);

  std::unique_ptr<TFolderBase> B = FolderStore().CreateBase(&Folder);
  ASSERT_TRUE(B);
  ASSERT_TRUE(B->BeginRead());
  TMailMessagePtr M(B->GetMsgHeader(Idx));
  B->EndRead();
  ASSERT_TRUE(M);
  ASSERT_EQ(M->Folder, &Folder);
  EXPECT_EQ(M->TStringContainer::GetItem(1), "") << "the index holds no names";
  EXPECT_EQ(M->GetItem(1), "d.bin");
  EXPECT_EQ(M->GetItem(51), "1");
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(StateOf(files[i]), before[i]) << files[i];

  // The names stay in the record, not in the index.
  ASSERT_TRUE(B->BeginRead());
  TMailMessagePtr Again(B->GetMsgHeader(Idx));
  B->EndRead();
  EXPECT_EQ(Again->TStringContainer::GetItem(1), "");
}

}  // namespace
