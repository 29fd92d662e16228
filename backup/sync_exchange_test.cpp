// The synchronisation of two installations through a data exchange folder,
// driven by fake ticks. Two sides in one process pin down how they find each
// other and the timing of the pages; the full runs pair this process (an
// installation with two accounts) with a child process that is a second
// installation with a working directory of its own and the same folder.

#include "backup/sync_exchange.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "backup/archive_header.h"
#include "backup/backup_thread.h"
#include "backup/backup_writer.h"
#include "backup/restore_thread.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "model/folder_registry.h"
#include "model/message_record.h"
#include "msgbase/base_names.h"
#include "msgbase/unix_msg_base.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

std::string Message(int N) {
  return "From: sender" + std::to_string(N) + "@example.org\r\nSubject: message " + std::to_string(N) +
         "\r\nMessage-ID: <" + std::to_string(N) + "@sync.test>\r\n\r\nbody " + std::to_string(N) + "\r\n";
}

std::string LE32(std::uint32_t V) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((V >> (8 * i)) & 0xFF);
  return s;
}

class FakeTicks : public TSyncTickSource {
public:
  void Start(std::function<void()> OnTick) override { fOnTick = std::move(OnTick); }
  void Stop() override { fOnTick = nullptr; }
  bool Running() const { return static_cast<bool>(fOnTick); }
  void Fire() {
    if (fOnTick) fOnTick();
  }

private:
  std::function<void()> fOnTick;
};

// The centre as the exchange sees it: the page shown, the ticked accounts,
// and the workers it was asked to run, run on this thread after the call.
class FakeWindow : public TSyncWindow {
public:
  void ShowSyncStart() override { Page = "sync"; }
  void ShowWaiting(const std::u16string &Text) override {
    Page = "waiting";
    WaitingText = Text;
  }
  void ShowAccounts() override { Page = "accounts"; }
  std::vector<TUser *> CheckedAccounts() override { return Accounts; }
  void CheckAccounts(const std::vector<TUser *> &A) override { Accounts = A; }
  bool ShowFolders() override {
    if (!HasFolders) return false;
    Page = "folders";
    return true;
  }
  std::u16string FolderListText() override { return Folders; }
  bool IncludeSubfolders() override { return SubFolders; }
  void ApplyPartnerFolders(const std::u16string &F, bool Sub) override {
    Folders = F;
    SubFolders = Sub;
  }
  std::unique_ptr<TFolderIDList> FolderSelection() override { return nullptr; }
  void RunWorker(std::unique_ptr<TBckProcessThread> W, const std::u16string &Title, const std::u16string &) override {
    Page = "progress";
    Titles.push_back(Utf16ToUtf8(Title));
    Pending = std::move(W);
  }
  void Finished(std::int64_t StopCode) override {
    Page = "finished";
    Ended.push_back(StopCode);
  }

  std::string Page;
  std::u16string WaitingText;
  bool HasFolders = false;  // the folder page has folders to show
  std::u16string Folders;
  bool SubFolders = false;
  std::vector<TUser *> Accounts;
  std::vector<std::string> Titles;
  std::unique_ptr<TBckProcessThread> Pending;
  std::vector<std::int64_t> Ended;
};

// One installation's centre: its window, ticks and exchange, and the window
// handle its workers report to.
struct TSide {
  FakeWindow Window;
  FakeTicks Ticks;
  HWND Wnd = 0;
  std::unique_ptr<TSyncExchange> Sync;
  std::vector<std::uint32_t> Random;

  TSide() {
    Wnd = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg == WM_BACKUP_REPORT &&
          (M.WParam == brcSync1Written || M.WParam == brcSync2Written || M.WParam == brcRestoreDone))
        Sync->WorkerEnded(M.WParam, static_cast<std::int64_t>(M.LParam));
      return 0;
    });
    Open();
  }
  void Open() {
    Sync = std::make_unique<TSyncExchange>(Window, Ticks, Wnd);
    Sync->SyncDoneDelayMs = 0;
  }
  ~TSide() {
    Sync.reset();
    DeallocateMessageTarget(Wnd);
  }
  // The workers the last call asked for, run here, and their reports handled.
  void RunPending() {
    while (auto w = std::move(Window.Pending)) {
      if (auto *b = dynamic_cast<TBackupThread *>(w.get())) b->RunHere();
      if (auto *r = dynamic_cast<TRestoreThread *>(w.get())) r->RunHere();
      w.reset();
      ProcessMessages();
    }
  }
  void Tick() {
    Ticks.Fire();
    RunPending();
  }
  void OK() {
    Sync->OKClick();
    RunPending();
  }
  // Closing the window: the exchange goes with it.
  void Close() {
    Sync.reset();
    Open();
  }
};

TSyncChoice Choice(const fs::path &Folder, const std::u16string &PassPhrase = {}) {
  TSyncChoice c;
  c.Folder = Utf8ToUtf16(Folder.string());
  c.Options = BackupOptionSet(bkoAccount) | BackupOptionSet(bkoMessage);
  c.PassPhrase = PassPhrase;
  return c;
}

// Every folder with messages: account, folder, count and a hash of the
// sorted payloads, one line each in account and folder order.
std::string Snapshot() {
  std::vector<std::string> lines;
  for (TUser *u : UsersList()) {
    std::function<void(TMailFolder *)> walk = [&](TMailFolder *F) {
      for (int i = 0; i < F->Count(); ++i) {
        TMailFolder *sub = F->GetSubfolder(i);
        if (!sub) continue;
        std::multiset<std::string> payloads;
        TUnixMsgBase MB(MsgBaseFileNameOfFolder()(sub));
        if (MB.BeginRead()) {
          for (std::int32_t m = 0; m < MB.Count(); ++m) {
            if (MB.GetMsgFlags(m) & mmflag::Deleted) continue;
            std::string p;
            if (MB.ReadMessage(m, p)) payloads.insert(p);
          }
          MB.EndRead();
        }
        if (!payloads.empty()) {
          std::string all;
          for (const std::string &p : payloads) all += p + '\0';
          lines.push_back(Utf16ToUtf8(u->Name()) + "|" + Utf16ToUtf8(sub->FullNameSearchable()) + "|" +
                          std::to_string(payloads.size()) + "|" + std::to_string(std::hash<std::string>()(all)));
        }
        walk(sub);
      }
    };
    if (u->Folders) walk(u->Folders);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string &l : lines) out += l + ";";
  return out;
}

void StoreMessages(TMailFolder *F, int From, int To) {
  TUnixMsgBase MB(MsgBaseFileNameOfFolder()(F));
  ASSERT_TRUE(MB.BeginWrite());
  for (int i = From; i < To; ++i) {
    TMemoryStream m(Message(i));
    ASSERT_GE(MB.StoreMsgExMemo(&m, {}, 0, 0, u"", nullptr, {}, 1700000000u + i), 0);
  }
  ASSERT_TRUE(MB.Commit());
  MB.EndWrite();
}

class SyncExchangeTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    SetMainThread();
    SetMessageBoxPresenter(std::make_shared<THeadlessMessageBoxes>(
        [this](const std::u16string &Line) { Boxes.push_back(Utf16ToUtf8(Line)); }));
    Shared = fs::path(fDir) / "exchange";
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    AccountFixture::TearDown();
  }
  // The names in the exchange folder.
  std::set<std::string> SharedFiles() const {
    std::set<std::string> out;
    if (fs::exists(Shared))
      for (const auto &e : fs::directory_iterator(Shared)) out.insert(e.path().filename().string());
    return out;
  }
  // Ticks both sides in turn until both found a partner; the ticks each needed.
  int FindEachOther(TSide &A, TSide &B, int Most = 10) {
    for (int t = 1; t <= Most; ++t) {
      A.Tick();
      B.Tick();
      if (A.Sync->PartnerFound() && B.Sync->PartnerFound()) return t;
    }
    return -1;
  }

  // An account whose folder tree comes from its folder-tree store, as at start-up.
  TUser *MakeAccount(const std::u16string &Name) {
    TUser *U = AddWithDir(Name);
    AccountFiles(*U).LoadFolders(false);
    return U;
  }

  fs::path Shared;
  std::vector<std::string> Boxes;
};

TEST_F(SyncExchangeTest, TwoSidesFindEachOtherAndIgnoreStaleAndForgedSignalFiles) {
  fs::create_directories(Shared);
  // Left behind by an earlier run: valid, but its word never changes.
  const std::uint32_t stale = 0x1a2b3c4d;
  test_files::WriteFile((Shared / "1a2b3c4d.bsn").string(), LE32(stale ^ kSyncPulseWords[0]) + LE32(0));
  // Forged ones that pulse: a name of seven digits, and words that XOR no pulse word.
  auto forge = [&](int Tick) {
    test_files::WriteFile((Shared / "1a2b3c4.bsn").string(),
                          LE32(0x1a2b3c4u ^ kSyncPulseWords[Tick & 3]) + LE32(0));
    test_files::WriteFile((Shared / "0badf00d.bsn").string(), LE32(0x0badf00du ^ (0x01010101u * (Tick + 1))) + LE32(0));
    test_files::WriteFile((Shared / "notes.bsn").string(), LE32(static_cast<std::uint32_t>(Tick)) + LE32(0));
  };
  forge(0);
  TSide A, B;
  ASSERT_TRUE(A.Sync->StartSyncWait(Choice(Shared)));
  ASSERT_TRUE(B.Sync->StartSyncWait(Choice(Shared)));
  EXPECT_EQ(A.Window.Page, "waiting");
  EXPECT_NE(A.Sync->SyncNumber(), B.Sync->SyncNumber());
  int ticks = 0;
  for (int t = 1; t <= 3 && !(A.Sync->PartnerFound() && B.Sync->PartnerFound()); ++t) {
    forge(t);
    A.Tick();
    B.Tick();
    ticks = t;
  }
  ASSERT_TRUE(A.Sync->PartnerFound() && B.Sync->PartnerFound()) << "not found within three ticks";
  EXPECT_LE(ticks, 3);
  EXPECT_EQ(A.Sync->RemoteName(), B.Sync->SignalPath());
  EXPECT_EQ(B.Sync->RemoteName(), A.Sync->SignalPath());
  EXPECT_EQ(A.Sync->PartnerNumber(), B.Sync->SyncNumber());
  // The waiting page shows both numbers; nothing goes on before the user confirms.
  for (TSide *s : {&A, &B}) {
    EXPECT_NE(s->Window.WaitingText.find(SyncNumberText(s->Sync->SyncNumber())), std::u16string::npos);
    EXPECT_NE(s->Window.WaitingText.find(SyncNumberText(s->Sync->PartnerNumber())), std::u16string::npos);
  }
  for (int t = 0; t < 5; ++t) {
    forge(10 + t);
    A.Tick();
    B.Tick();
  }
  EXPECT_EQ(A.Sync->State(), bckSyncWait1);
  EXPECT_EQ(A.Sync->RemoteName(), B.Sync->SignalPath());
  EXPECT_FALSE(A.Sync->PartnerConfirmed());
}

TEST_F(SyncExchangeTest, SignalFileNamesAndWordsAreCheckedExactly) {
  fs::create_directories(Shared);
  const struct {
    const char *Name;
    std::string Data;
    bool Valid;
  } cases[] = {
      {"0a0b0c0d.bsn", LE32(0x0a0b0c0du ^ kSyncPulseWords[2]) + LE32(0), true},
      {"0A0B0C0D.BSN", LE32(0x0a0b0c0du ^ kSyncPulseWords[3]), true},
      {"0a0b0c0d0.bsn", LE32(0xa0b0c0d0u ^ kSyncPulseWords[2]) + LE32(0), false},
      {"0a0b0c0.bsn", LE32(0x0a0b0c0u ^ kSyncPulseWords[2]) + LE32(0), false},
      {"0a0b0c0x.bsn", LE32(0x0a0b0c00u ^ kSyncPulseWords[2]) + LE32(0), false},
      // The step form holds the number itself: no pulse.
      {"0a0b0c0e.bsn", LE32(0x0a0b0c0eu) + LE32(1), false},
      {"0a0b0c0f.bsn", std::string("\x01\x02", 2), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path p = Shared / c.Name;
    test_files::WriteFile(p.string(), c.Data);
    std::uint32_t word = 0;
    EXPECT_EQ(CheckSignalFile(Utf8ToUtf16(p.string()), word), c.Valid);
    fs::remove(p);
  }
}

// Both sides found each other and confirmed the partner's number.
class SyncPairTest : public SyncExchangeTest {
protected:
  void Pair(bool SelectFolders = false) {
    TSyncChoice c = Choice(Shared);
    c.SelectFolders = SelectFolders;
    ASSERT_TRUE(A.Sync->StartSyncWait(c));
    ASSERT_TRUE(B.Sync->StartSyncWait(c));
    ASSERT_GT(FindEachOther(A, B), 0);
    A.OK();
    B.OK();
    ASSERT_EQ(A.Window.Page, "accounts");
    ASSERT_EQ(B.Sync->State(), bckSyncSelect);
  }
  void SetUp() override {
    SyncExchangeTest::SetUp();
    Work = AddWithStdFolders(u"Work");
    Private = AddWithStdFolders(u"Home");
  }
  std::vector<std::u16string> Written(TSide &S) {
    std::vector<std::u16string> out;
    for (const std::string &t : S.Window.Titles) out.push_back(Utf8ToUtf16(t));
    return out;
  }
  TSide A, B;
  TUser *Work = nullptr, *Private = nullptr;
};

TEST_F(SyncPairTest, OKWithoutAnAccountDoesNothingVisible) {
  Pair();
  const std::string before = test_files::ReadFile(Utf16ToUtf8(A.Sync->SignalPath()));
  A.OK();
  EXPECT_EQ(A.Sync->State(), bckSyncSelect);
  EXPECT_EQ(A.Window.Page, "accounts");
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(test_files::ReadFile(Utf16ToUtf8(A.Sync->SignalPath())).size(), before.size());
  B.Tick();
  EXPECT_EQ(B.Sync->State(), bckSyncSelect);
}

TEST_F(SyncPairTest, TheFirstToConfirmImposesItsAccountsAndBothConfirmingKeepTheirOwn) {
  Pair();
  // Both confirm before either reads the other: each writes its own choice.
  A.Window.Accounts = {Work};
  B.Window.Accounts = {Private};
  A.Sync->OKClick();
  auto *a = dynamic_cast<TBackupThread *>(A.Window.Pending.get());
  B.Sync->OKClick();
  auto *b = dynamic_cast<TBackupThread *>(B.Window.Pending.get());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->UserList, std::vector<TUser *>{Work});
  EXPECT_EQ(b->UserList, std::vector<TUser *>{Private});
  EXPECT_EQ(A.Sync->State(), bckSync1);
  EXPECT_EQ(B.Sync->State(), bckSync1);
  A.Window.Pending.reset();
  B.Window.Pending.reset();
}

TEST_F(SyncPairTest, APartnersAccountChoiceIsFollowed) {
  Pair();
  A.Window.Accounts = {Private, Work};
  A.Sync->OKClick();
  A.Window.Pending.reset();
  B.Ticks.Fire();
  auto *b = dynamic_cast<TBackupThread *>(B.Window.Pending.get());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::set<TUser *>(b->UserList.begin(), b->UserList.end()), (std::set<TUser *>{Work, Private}));
  EXPECT_EQ(B.Sync->State(), bckSync1);
  B.Window.Pending.reset();
}

TEST_F(SyncPairTest, OnTheFolderPageOnlyTheOwnOKStartsAndThePartnersFoldersAndReturnAreFollowed) {
  Pair(true);
  A.Window.HasFolders = B.Window.HasFolders = true;
  A.Window.Accounts = {Work};
  A.OK();
  EXPECT_EQ(A.Sync->State(), bckSyncFolderSelect);
  // The partner's choice asks for the folder list: the other side's folder page too.
  B.Tick();
  EXPECT_EQ(B.Sync->State(), bckSyncFolderSelect);
  EXPECT_EQ(B.Window.Page, "folders");
  EXPECT_EQ(B.Window.Accounts, std::vector<TUser *>{Work});
  // Back to the account page on one side takes the other there too.
  A.Sync->CancelClick();
  EXPECT_EQ(A.Sync->State(), bckSyncSelect);
  B.Tick();
  EXPECT_EQ(B.Sync->State(), bckSyncSelect);
  EXPECT_EQ(B.Window.Page, "accounts");
  // Again; now A confirms its folders, which B ticks but does not start on.
  A.OK();
  B.Tick();
  ASSERT_EQ(B.Sync->State(), bckSyncFolderSelect);
  A.Window.Folders = u"1:2:\\\\Work\\Inbox";
  A.Window.SubFolders = true;
  A.Sync->OKClick();
  EXPECT_EQ(A.Sync->State(), bckSync1);
  A.Window.Pending.reset();
  for (int i = 0; i < 3; ++i) B.Tick();
  EXPECT_EQ(B.Sync->State(), bckSyncFolderSelect);
  EXPECT_EQ(B.Window.Folders, A.Window.Folders);
  EXPECT_TRUE(B.Window.SubFolders);
  EXPECT_TRUE(B.Window.Titles.empty());
  B.Sync->OKClick();
  EXPECT_EQ(B.Sync->State(), bckSync1);
  B.Window.Pending.reset();
}

TEST_F(SyncPairTest, AVanishedPartnerIsGivenUpAfterSixMissesThatAnUnchangedFileDoesNotReset) {
  Pair();
  // B goes first; A follows through its steps 1 and 2 and waits for B's step 2.
  B.Window.Accounts = {Work};
  B.OK();
  A.Tick();
  A.Tick();
  ASSERT_EQ(A.Sync->State(), bckSyncWaitPL2);
  const std::string own = Utf16ToUtf8(SyncNumberText(A.Sync->SyncNumber()));
  const fs::path partner = Utf16ToUtf8(A.Sync->RemoteName()), aside = Shared / "aside";
  fs::rename(partner, aside);
  for (int i = 0; i < 3; ++i) A.Tick();
  // Back unchanged for a while: nothing new is read, so the misses stand.
  fs::rename(aside, partner);
  for (int i = 0; i < 4; ++i) A.Tick();
  fs::rename(partner, aside);
  for (int i = 0; i < 2; ++i) A.Tick();
  EXPECT_EQ(A.Sync->State(), bckSyncWaitPL2);
  A.Tick();
  EXPECT_EQ(A.Sync->State(), bckSelect);
  EXPECT_EQ(A.Window.Page, "sync");
  EXPECT_FALSE(A.Ticks.Running());
  EXPECT_TRUE(Boxes.empty());
  // Its own signal and data files are gone; the partner's are left to it.
  for (const std::string &f : SharedFiles()) EXPECT_NE(f.rfind(own, 0), 0u) << f;
  EXPECT_TRUE(fs::exists(Shared / (Utf16ToUtf8(SyncNumberText(B.Sync->SyncNumber())) + ".PL1")));
}

TEST_F(SyncPairTest, AStepDoneSignalThatCannotBeWrittenSaysSoAndReturnsToTheStartRemovingTheOwnFiles) {
  Pair();
  A.Window.Accounts = {Work};
  A.Sync->OKClick();
  ASSERT_NE(A.Window.Pending, nullptr);
  // A folder in the signal file's place: the whole-file rewrite cannot rename over it.
  const fs::path own = Utf16ToUtf8(A.Sync->SignalPath());
  fs::remove(own);
  fs::create_directories(own / "in the way");
  A.RunPending();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_NE(Boxes[0].find(Utf16ToUtf8(GetLngString(3018))), std::string::npos) << Boxes[0];
  EXPECT_EQ(A.Sync->State(), bckSelect);
  EXPECT_EQ(A.Window.Page, "sync");
  EXPECT_FALSE(fs::exists(fs::path(own).replace_extension(".PL1")));
  EXPECT_FALSE(A.Ticks.Running());
}

TEST_F(SyncExchangeTest, APlantedPartnerWhoseNumberIsNotConfirmedIsNeverRead) {
  fs::create_directories(Shared);
  const std::uint32_t planted = 0x2c2c2c2c;
  const fs::path signal = Shared / "2c2c2c2c.bsn";
  // A step-2 file beside it that would make an account when restored.
  {
    TMemoryStream s;
    TArchiveHeaderInfo info;
    info.Accounts = {u"Intruder"};
    WriteArchiveHeader(s, u"planted", info, u"", akSyncStep2);
    test_files::WriteFile((Shared / "2c2c2c2c.PL2").string(), s.DataString());
  }
  TSide A;
  ASSERT_TRUE(A.Sync->StartSyncWait(Choice(Shared)));
  for (int t = 0; t < 12; ++t) {
    // It pulses, then claims every step at once.
    if (t < 4)
      test_files::WriteFile(signal.string(), LE32(planted ^ kSyncPulseWords[t & 3]) + LE32(0));
    else
      test_files::WriteFile(signal.string(), LE32(planted) + LE32(t < 8 ? 1 : 4) + std::string(20, '\0'));
    A.Tick();
  }
  EXPECT_TRUE(A.Sync->PartnerFound());
  EXPECT_EQ(A.Sync->PartnerNumber(), planted);
  EXPECT_EQ(A.Sync->State(), bckSyncWait1);
  EXPECT_TRUE(A.Window.Titles.empty());
  EXPECT_EQ(FindUserByName(u"Intruder"), nullptr);
}

// ---- two installations ----

constexpr const char *kChildEnv = "PELLAM_SYNC_CHILD";

// The other installation, a child process that answers one line per command.
class TChild {
public:
  explicit TChild(const fs::path &SharedDir, const fs::path &Log) {
    int toChild[2], fromChild[2];
    EXPECT_EQ(::pipe(toChild), 0);
    EXPECT_EQ(::pipe(fromChild), 0);
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
      if (std::strncmp(*e, "GTEST_", 6) != 0 && std::strncmp(*e, kChildEnv, std::strlen(kChildEnv)) != 0)
        env.emplace_back(*e);
    env.push_back(std::string(kChildEnv) + "=" + std::to_string(toChild[0]) + "," + std::to_string(fromChild[1]) +
                  "," + SharedDir.string());
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=SyncExchangeTest.DISABLED_TheOtherInstallation",
                also = "--gtest_also_run_disabled_tests";
    std::string exeArg = exe;
    char *argv[] = {exeArg.data(), filter.data(), also.data(), nullptr};
    fPid = ::fork();
    if (fPid == 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      const int out = ::open(Log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      ::execve(exe.c_str(), argv, envp.data());
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    fOut = toChild[1];
    fIn = fromChild[0];
  }
  ~TChild() {
    Ask("quit");
    ::close(fOut);
    ::close(fIn);
    int status = 0;
    ::waitpid(fPid, &status, 0);
  }
  // The child's answer to one command line.
  std::string Ask(const std::string &Command) {
    const std::string line = Command + "\n";
    if (::write(fOut, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
    std::string answer;
    char c;
    while (::read(fIn, &c, 1) == 1 && c != '\n') answer += c;
    return answer;
  }
  // The child's state after a command ("<state> <page>").
  int State(const std::string &Answer) { return std::atoi(Answer.c_str()); }

private:
  pid_t fPid = -1;
  int fOut = -1, fIn = -1;
};

std::string StateLine(TSide &S) { return std::to_string(static_cast<int>(S.Sync->State())) + " " + S.Window.Page; }

// The second installation: no account, its own working directory, the
// folder it was given. It runs only as the child of the test below.
TEST_F(SyncExchangeTest, DISABLED_TheOtherInstallation) {
  const char *spec = std::getenv(kChildEnv);
  if (!spec) GTEST_SKIP() << "runs as the child of TwoInstallations...";
  int in = -1, out = -1;
  char shared[4096] = {0};
  ASSERT_EQ(std::sscanf(spec, "%d,%d,%4095[^\n]", &in, &out, shared), 3);
  auto side = std::make_unique<TSide>();
  FILE *commands = ::fdopen(in, "r");
  ASSERT_NE(commands, nullptr);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, commands)) {
    std::istringstream words(buffer);
    std::string command, arg;
    words >> command;
    std::getline(words >> std::ws, arg);
    std::string answer;
    if (command == "start") {
      answer = side->Sync->StartSyncWait(Choice(shared, Utf8ToUtf16(arg))) ? "ok" : "failed";
    } else if (command == "tick") {
      side->Tick();
      answer = StateLine(*side) + (side->Sync->State() == bckSyncWait1 && side->Sync->PartnerFound() ? " found" : "");
    } else if (command == "ok") {
      side->OK();
      answer = StateLine(*side);
    } else if (command == "close") {
      side->Close();
      answer = "closed";
    } else if (command == "snapshot") {
      answer = Snapshot();
    } else if (command == "store") {
      // "store ACCOUNT FROM TO": messages into the account's Inbox.
      std::istringstream a(arg);
      std::string name;
      int from = 0, to = 0;
      a >> name >> from >> to;
      TUser *u = FindUserByName(Utf8ToUtf16(name));
      if (u && u->Inbox) StoreMessages(u->Inbox, from, to);
      answer = u ? "stored" : "no account";
    } else if (command == "boxes") {
      for (const std::string &b : Boxes) answer += b + "|";
      Boxes.clear();
    } else if (command == "accounts") {
      for (TUser *u : UsersList()) answer += Utf16ToUtf8(u->Name()) + ",";
    } else if (command == "quit") {
      break;
    }
    answer += "\n";
    if (::write(out, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) break;
  }
  side.reset();
  std::fclose(commands);
}

class TwoInstallationsTest : public SyncExchangeTest {
protected:
  void SetUp() override {
    SyncExchangeTest::SetUp();
    Work = MakeAccount(u"Work");
    Private = MakeAccount(u"Home");
    fs::create_directories(Shared);
    Child = std::make_unique<TChild>(Shared, fs::path(fDir) / "child.log");
  }
  void TearDown() override {
    Child.reset();
    SyncExchangeTest::TearDown();
  }
  // One run: both sides start, find each other, confirm the numbers; this
  // side chooses both accounts; then ticks until both ended or stopped.
  // Answers the child's last state line.
  std::string RunSync(const std::u16string &OwnPhrase, const std::string &ChildPhrase) {
    EXPECT_TRUE(A.Sync->StartSyncWait(Choice(Shared, OwnPhrase)));
    EXPECT_EQ(Child->Ask("start " + ChildPhrase), "ok");
    std::string child;
    for (int t = 0; t < 10 && !(A.Sync->PartnerFound() && child.find("found") != std::string::npos); ++t) {
      A.Tick();
      child = Child->Ask("tick");
    }
    EXPECT_TRUE(A.Sync->PartnerFound()) << child;
    A.OK();
    child = Child->Ask("ok");
    A.Window.Accounts = {Work, Private};
    A.OK();
    for (int t = 0; t < 40; ++t) {
      A.Tick();
      child = Child->Ask("tick");
      const bool ownDone = A.Sync->State() == bckWaitFinish || A.Sync->State() == bckSelect;
      const int c = Child->State(child);
      if (ownDone && (c == bckWaitFinish || c == bckSelect)) break;
    }
    return child;
  }

  TSide A;
  TUser *Work = nullptr, *Private = nullptr;
  std::unique_ptr<TChild> Child;
};

TEST_F(TwoInstallationsTest, AnEmptyInstallationGetsEverythingAndLaterOnlyWhatEachSideLacks) {
  StoreMessages(Work->Inbox, 0, 12);
  StoreMessages(Private->Inbox, 100, 105);
  const std::string before = Snapshot();

  // The same pass phrase on both sides: the files are protected and read.
  std::string child = RunSync(u"a shared phrase", "a shared phrase");
  EXPECT_EQ(A.Sync->State(), bckWaitFinish);
  EXPECT_EQ(child, std::to_string(bckWaitFinish) + " finished");
  EXPECT_EQ(A.Window.Ended, std::vector<std::int64_t>{0});
  EXPECT_EQ(Child->Ask("accounts"), "Work,Home,");
  EXPECT_EQ(Child->Ask("snapshot"), before);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Child->Ask("boxes"), "");
  EXPECT_TRUE(Boxes.empty()) << Boxes.front();
  // Both sides' data files are there until the windows close, then none is.
  std::size_t dataFiles = 0;
  for (const std::string &f : SharedFiles()) {
    if (f.size() <= 4 || f.substr(f.size() - 4, 3) != ".PL") continue;
    ++dataFiles;
    EXPECT_EQ(test_files::ReadFile((Shared / f).string()).substr(4, 4), LE32(kProtectedArchiveMarker)) << f;
  }
  EXPECT_EQ(dataFiles, 4u);
  A.Close();
  EXPECT_EQ(Child->Ask("close"), "closed");
  EXPECT_TRUE(SharedFiles().empty()) << *SharedFiles().begin();

  // Each side gets what the other added, once.
  StoreMessages(Work->Inbox, 300, 303);
  EXPECT_EQ(Child->Ask("store Home 400 402"), "stored");
  RunSync(u"", "");
  EXPECT_EQ(A.Sync->State(), bckWaitFinish);
  const std::string both = Snapshot();
  EXPECT_NE(both, before);
  EXPECT_EQ(Child->Ask("snapshot"), both);
  EXPECT_NE(both.find("Work|Inbox|15|"), std::string::npos) << both;
  EXPECT_NE(both.find("Home|Inbox|7|"), std::string::npos) << both;
  A.Close();
  Child->Ask("close");

  // A second run has nothing to copy.
  RunSync(u"", "");
  EXPECT_EQ(A.Sync->State(), bckWaitFinish);
  EXPECT_EQ(Snapshot(), both);
  EXPECT_EQ(Child->Ask("snapshot"), both);
  A.Close();
  Child->Ask("close");
  EXPECT_TRUE(SharedFiles().empty());
}

TEST_F(TwoInstallationsTest, APassPhraseOnOneSideOnlyRestoresNothingOnEither) {
  StoreMessages(Work->Inbox, 0, 4);
  const std::string before = Snapshot();
  const std::string child = RunSync(u"only here", "");
  EXPECT_EQ(A.Sync->State(), bckSelect);
  EXPECT_EQ(Child->State(child), bckSelect);
  // This side refuses the unprotected file, the other cannot open the protected one.
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_NE(Boxes[0].find("is not protected with a pass phrase"), std::string::npos) << Boxes[0];
  EXPECT_NE(Child->Ask("boxes").find(Utf16ToUtf8(GetLngString(1173))), std::string::npos);
  EXPECT_EQ(Child->Ask("accounts"), "");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(A.Window.Ended.empty());
  A.Close();
  Child->Ask("close");
  EXPECT_TRUE(SharedFiles().empty());
}

}  // namespace
