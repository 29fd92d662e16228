#include "msgbase/unix_folder_store.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// A long folder's records are made on several threads, a walk's a window at
// a time: whatever the entries that cannot be made and wherever they lie
// (the first thread's run, the last, a later window, one the mode hides), a
// list's load and a filtered walk give the records of exactly the entries
// shown before the first bad one, in base order, after what the list held
// already, and raise only for a bad entry that is shown.
TEST_F(WrapperAccessTest, LongLoadsGiveTheShownRecordsInBaseOrderUpToTheFirstBadOne) {
  constexpr int kCount = 40000;  // more than one window of a walk
  Fill(kCount);
  struct TCase {
    const char *Name;
    std::vector<int> Bad;
    TMBDeletedMode Mode;
  };
  const TCase cases[] = {
      {"none bad", {}, mbdShow},
      {"none bad, deleted hidden", {}, mbdHide},
      {"in the first run", {5}, mbdShow},
      {"in the last run", {kCount - 3}, mbdShow},
      {"two, in the second window", {36001, 33000}, mbdShow},
      {"hidden by the mode", {19, 25009}, mbdHide},
      {"a hidden one before a shown one", {29, 31000}, mbdHide},
  };
  const auto shown = [](int I, TMBDeletedMode Mode) { return Mode != mbdHide || (FlagsOf(I) & mmflag::Deleted) == 0; };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::pair<TIndexEntry, std::string>> kept;
    {
      TMsgBaseStore store(fBase);
      for (const int b : c.Bad) {
        const TIndexEntry e = (*store.Snapshot())[static_cast<std::size_t>(b)];
        kept.emplace_back(e, std::string(*e.Form));
        ASSERT_TRUE(store.RewriteHeader(e.Rec.BaseUID, e.Rec, "cut"));
      }
    }
    int firstBad = kCount;
    for (const int b : c.Bad)
      if (shown(b, c.Mode)) firstBad = std::min(firstBad, b);
    std::unique_ptr<TFolderBase> B = FolderStore().CreateBase(&Folder);
    ASSERT_TRUE(B && B->BeginRead());
    struct TLoad {
      const char *Name;
      bool (*Takes)(int);
    };
    const TLoad loads[] = {{"the list's load", [](int) { return true; }},
                           {"a walk that keeps one in seven", [](int I) { return I % 7 == 0; }}};
    for (const TLoad &load : loads) {
      SCOPED_TRACE(load.Name);
      std::vector<TMailMessage *> got;
      auto *before = new TMailMessage();
      got.push_back(before);
      bool raised = false;
      try {
        if (load.Takes(1))
          B->GetAllMsgHeadersInMode(c.Mode, &Folder, got);
        else
          B->GetMsgHeadersInMode(c.Mode, [&](TMailMessage *M, bool &) {
            if (!load.Takes(M->BaseIdx)) return false;
            got.push_back(M);
            return true;
          });
      } catch (const std::exception &) {
        raised = true;
      }
      EXPECT_EQ(raised, firstBad < kCount);
      std::vector<std::int32_t> want;
      for (int i = 0; i < firstBad; ++i)
        if (shown(i, c.Mode) && load.Takes(i)) want.push_back(i);
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got.front(), before);
      std::vector<std::int32_t> seen;
      for (std::size_t k = 1; k < got.size(); ++k) {
        seen.push_back(got[k]->BaseIdx);
        EXPECT_EQ(got[k]->UseCount(), 0);
      }
      EXPECT_EQ(seen, want);
      for (TMailMessage *M : got) M->Free();
    }
    B->EndRead();
    TMsgBaseStore store(fBase);
    for (const auto &[e, form] : kept) ASSERT_TRUE(store.RewriteHeader(e.Rec.BaseUID, e.Rec, form));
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

// One look at a message while the base is closed in this process reads the
// base's files for its one entry; the answer is always the one an open base
// gives now, whatever became of the folder since the list was loaded.
class OneMessageReadTest : public MsgBaseFolderTest {
protected:
  static std::string Text(int I) {
    return "From: a@example.org\r\nMessage-ID: <m" + std::to_string(I) + "@x>\r\nSubject: s" + std::to_string(I) +
           "\r\n\r\nbody " + std::to_string(I) + "\r\n";
  }
  static void StoreText(TUnixMsgBase &MB, int I) {
    TMemoryStream s(Text(I));
    s.Seek(0, soBeginning);
    ASSERT_GE(MB.StoreMsgExMemo(&s, std::to_string(100 + I), I % 2 ? mmflag::Read : 0u, 0, u""), 0);
  }
  void Fill(const std::u16string &Base, int N) {
    TUnixMsgBase mb(Base);
    ASSERT_TRUE(mb.BeginWrite());
    for (int i = 0; i < N; ++i) StoreText(mb, i);
    mb.EndWrite();
  }
  // What an open base holds at each index now: payload, base UID, flags.
  struct TSeen {
    std::string Payload;
    std::uint32_t BaseUID = 0, Flags = 0, ServerUID = 0;
    bool operator==(const TSeen &) const = default;
  };
  static std::vector<TSeen> OpenRead(const std::u16string &Base) {
    std::vector<TSeen> out;
    TUnixMsgBase mb(Base);
    EXPECT_TRUE(mb.BeginRead());
    for (std::int32_t i = 0; i < mb.Count(); ++i) {
      TSeen s;
      EXPECT_TRUE(mb.ReadMessage(i, s.Payload));
      s.BaseUID = mb.fIndex->GetBaseUID(i);
      s.Flags = mb.fIndex->GetFlags(i);
      s.ServerUID = mb.fIndex->GetServerUID(i);
      out.push_back(s);
    }
    mb.EndRead();
    return out;
  }
  static bool OneRead(const std::u16string &Base, std::int32_t I, TSeen &S, TStoredMessageRead *Got = nullptr) {
    TUnixFolderBase B(Base, nullptr);
    TStoredMessageRead R;
    if (!B.ReadOneMessage(I, R) || !R.Stream) return false;
    EXPECT_FALSE(B.IsOpen());
    auto *ms = dynamic_cast<TMemoryStream *>(R.Stream.get());
    if (!ms) return false;
    S.Payload = ms->DataString();
    S.BaseUID = R.BaseUID;
    S.Flags = R.Flags;
    S.ServerUID = R.ServerUID;
    if (Got) *Got = std::move(R);
    return true;
  }
  // Runs Fn in a child process (a second program over the same folder).
  static void InSecondProcess(const std::function<void()> &Fn) {
    const pid_t child = fork();
    if (child == 0) {
      try {
        Fn();
        _exit(0);
      } catch (...) {
        _exit(2);
      }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
};

TEST_F(OneMessageReadTest, ReadsWhatTheBaseHoldsNowAfterEveryChange) {
  struct TCase {
    const char *Name;
    std::function<void(const std::u16string &Base)> Change;
    // The Message-ID number found at index 1 afterwards.
    int AtOne;
  };
  const std::vector<TCase> cases = {
      {"unchanged", [](const std::u16string &) {}, 1},
      {"stored after the load",
       [](const std::u16string &Base) {
         TUnixMsgBase mb(Base);
         ASSERT_TRUE(mb.BeginWrite());
         StoreText(mb, 7);
         mb.EndWrite();
       },
       1},
      {"deleted",
       [](const std::u16string &Base) {
         TUnixMsgBase mb(Base);
         ASSERT_TRUE(mb.BeginWrite());
         ASSERT_TRUE(mb.FreeChainExP(1, false, false, nullptr, false));
         mb.EndWrite();
       },
       1},
      {"moved to another folder",
       [](const std::u16string &Base) {
         const std::u16string other = Base.substr(0, Base.size() - 12) + u"MOVED.EPB";
         TUnixMsgBase src(Base), dst(other);
         ASSERT_TRUE(src.BeginWrite());
         ASSERT_TRUE(dst.BeginWrite());
         ASSERT_GE(dst.CopyChainEx(src, 1, mcoMove), 0);
         dst.EndWrite();
         src.EndWrite();
       },
       1},
      {"flags changed",
       [](const std::u16string &Base) {
         TUnixMsgBase mb(Base);
         ASSERT_TRUE(mb.BeginWrite());
         mb.SetMsgFlagsLocalBaseEx(1, mmflag::Flagged, mmflag::Read);
         mb.EndWrite();
       },
       1},
      {"compressed by a second process",
       [](const std::u16string &Base) {
         InSecondProcess([&] {
           TUnixMsgBase mb(Base);
           if (!mb.BeginWrite()) throw std::runtime_error("not opened");
           mb.FreeChainExP(0, false, false, nullptr, false);
           mb.Compress();
           mb.EndWrite();
         });
       },
       2},
      {"stored by a second process",
       [](const std::u16string &Base) {
         InSecondProcess([&] {
           TUnixMsgBase mb(Base);
           if (!mb.BeginWrite()) throw std::runtime_error("not opened");
           StoreText(mb, 8);
           mb.EndWrite();
         });
       },
       1},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = fDir + "case" + std::to_string(n++) + "/";
    std::filesystem::create_directories(dir);
    const std::u16string base = Utf8ToUtf16(dir + "MESSAGES.EPB");
    Fill(base, 5);
    // The list's load, then the change, then the pane's look at each message.
    const std::vector<TSeen> before = OpenRead(base);
    ASSERT_EQ(before.size(), 5u);
    c.Change(base);
    const std::vector<TSeen> now = OpenRead(base);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(now.size()); ++i) {
      SCOPED_TRACE(i);
      // Read from the files, not through a store opened for it.
      TUNewBaseIdxRecord rec;
      std::string form, payload;
      EXPECT_EQ(ReadStoredMessageFromFiles(base, i, rec, form, payload), TFilesRead::Read);
      TSeen one;
      ASSERT_TRUE(OneRead(base, i, one));
      EXPECT_EQ(one, now[static_cast<std::size_t>(i)]);
    }
    TSeen one;
    ASSERT_TRUE(OneRead(base, 1, one));
    EXPECT_NE(one.Payload.find("<m" + std::to_string(c.AtOne) + "@x>"), std::string::npos);
    const auto past = static_cast<std::int32_t>(now.size());
    EXPECT_FALSE(OneRead(base, past, one));
    EXPECT_FALSE(OneRead(base, -1, one));
  }
}

TEST_F(OneMessageReadTest, WhatAnOpenMustMendFirstIsReadThroughTheOpen) {
  struct TCase {
    const char *Name;
    std::function<void(const std::u16string &Base)> Change;
    // The open mends it, so that the next look reads the files (a superseded
    // entry stays until the index is written anew).
    bool Mended = true;
  };
  const std::vector<TCase> cases = {
      {"a record rewritten (tags)",
       [](const std::u16string &Base) {
         TUnixMsgBase mb(Base);
         ASSERT_TRUE(mb.BeginWrite());
         ASSERT_TRUE(mb.SetMsgTagsEx(2, u"work"));
         mb.EndWrite();
       },
       false},
      {"a compression marker left",
       [](const std::u16string &Base) { std::ofstream(Utf16ToUtf8(GetCompressMarkerFileName(Base))) << ""; }},
      {"the index missing", [](const std::u16string &Base) { FileDelete(GetNewIndexFileNameOf(Base)); }},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = fDir + "mend" + std::to_string(n++) + "/";
    std::filesystem::create_directories(dir);
    const std::u16string base = Utf8ToUtf16(dir + "MESSAGES.EPB");
    Fill(base, 4);
    c.Change(base);
    TUNewBaseIdxRecord rec;
    std::string form, payload;
    EXPECT_EQ(ReadStoredMessageFromFiles(base, 2, rec, form, payload), TFilesRead::Unsure);
    TSeen one;
    TStoredMessageRead got;
    ASSERT_TRUE(OneRead(base, 2, one, &got));
    EXPECT_EQ(one, OpenRead(base)[2]);
    EXPECT_NE(one.Payload.find("<m2@x>"), std::string::npos);
    {
      // The entry's texts read as a session reads them.
      TUnixFolderBase B(base, nullptr);
      ASSERT_TRUE(B.BeginRead());
      TStoredMessageRead inSession;
      ASSERT_TRUE(B.ReadMessage(2, inSession));
      B.EndRead();
      EXPECT_EQ(got.TagText, inSession.TagText);
      EXPECT_EQ(got.UserFlags, inSession.UserFlags);
      EXPECT_EQ(got.RcvTimeUnix, inSession.RcvTimeUnix);
      EXPECT_EQ(got.Offset, inSession.Offset);
    }
    EXPECT_EQ(ReadStoredMessageFromFiles(base, 2, rec, form, payload),
              c.Mended ? TFilesRead::Read : TFilesRead::Unsure);
  }
}

TEST_F(OneMessageReadTest, AnOpenBaseOfThisProcessIsSharedAndAnotherProcessKeepsItClosed) {
  Fill(fBase, 3);
  {
    // A session of this process holds the base (and its lock): the look
    // goes through its store and sees what it stored.
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    StoreText(mb, 3);
    TSeen one;
    ASSERT_TRUE(OneRead(fBase, 3, one));
    EXPECT_NE(one.Payload.find("<m3@x>"), std::string::npos);
    EXPECT_EQ(one.BaseUID, mb.fIndex->GetBaseUID(3));
    mb.EndWrite();
  }
  // Another process holding the base: the look fails, as an open does.
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t child = fork();
  if (child == 0) {
    try {
      TMsgBaseStore held(fBase);
      char c = 'x';
      if (write(toParent[1], &c, 1) != 1 || read(toChild[0], &c, 1) != 1) _exit(3);
      _exit(0);
    } catch (...) {
      _exit(2);
    }
  }
  char c = 0;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  TSeen one;
  EXPECT_FALSE(OneRead(fBase, 0, one));
  ASSERT_EQ(write(toChild[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
  ASSERT_TRUE(OneRead(fBase, 0, one));
  EXPECT_NE(one.Payload.find("<m0@x>"), std::string::npos);
}

}  // namespace
