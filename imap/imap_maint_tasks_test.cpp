#include "imap/imap_maint_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <thread>
#include <typeinfo>

#include "config/store_files.h"
#include "filters/msgactions/msg_action_registry.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "foundation/message_boxes.h"
#include "model/account_services.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/files_paths.h"
#include "imap/imap_fld_actions.h"
#include "imap/imap_folder_test_support.h"
#include "imap/imap_msg_actions.h"
#include "msgbase/base_names.h"
#include "filters/msgactions/std_msg_actions.h"
#include "msgbase/folder_helpers.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "tests/support/saved_state.h"

namespace {

using namespace imap_folder_test;
using namespace imap_test;

// The message actions of every folder class registered while it lives.
struct TMsgActionsOn {
  TMsgActionsOn() {
    InitMsgActions();
    RegisterMsgActions();
  }
  ~TMsgActionsOn() { FinalizeStdMsgActions(); }
  TMsgActionsOn(const TMsgActionsOn &) = delete;
  TMsgActionsOn &operator=(const TMsgActionsOn &) = delete;
};

// An account against a server on 127.0.0.1, its online task (the account's
// own, as the folder actions find it), IMAP folders with bases of their own,
// and the small tasks posted to the main window.
class ImapMaintTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    fAddToCentre = NetworkTaskServices().AddTaskToConnectionCentre;
    NetworkTaskServices().AddTaskToConnectionCentre = [](TMailConnectionCentreTask *) {};
    InitImapFldActions();
    InitImapMsgActions();
  }
  void TearDown() override {
    Online.reset();
    NetworkTaskServices().AddTaskToConnectionCentre = fAddToCentre;
    fMaintHooks.Restore();
    for (TObject *O : Posted) delete O;
    fFolders.clear();
    Dovecot.reset();
    AccountFixture::TearDown();
  }
  // Runs "combine" of the parts with the partial id Id in F into the folder
  // at TargetPath, the parts to be deleted, until it ended; the run's
  // updater, with one use that the caller lets go.
  TRecUpdater *Combine(TMailFolder *F, const std::u16string &TargetPath, const std::string &Id) {
    auto *Up = new TRecUpdater;
    Up->IncUse();
    TDataContainer params;
    params.SetPtr(kFolderActionTaskUpdaterValue, Up);
    params.SetWStr(kCombineTargetValue, TargetPath);
    params.SetAStr(kCombineIDValue, Id);
    params.SetBool(kCombineDeleteValue, true);
    auto run = RunFolderAction("combine", &params, {F});
    EXPECT_NE(run, nullptr);
    if (run) {
      EXPECT_TRUE(run->Wait(30000));
    }
    return Up;
  }
  // The UIDs of the messages of the server's INBOX flagged deleted.
  std::set<std::string> DeletedParts() {
    std::string out;
    EXPECT_TRUE(Doveadm(1, {"-f", "flow", "fetch", "uid", "mailbox", "INBOX", "DELETED"}, &out));
    std::set<std::string> r;
    for (const std::string &l : peer_tool::SplitLines(out))
      if (l.rfind("uid=", 0) == 0) r.insert(l.substr(4));
    return r;
  }
  // The texts of the messages of Target's base that are not flagged deleted.
  std::vector<std::string> StoredTexts(TMailFolder *Target) {
    std::vector<std::string> r;
    TFolderSession MB(Target, TSessionKind::Read);
    if (!MB) return r;
    for (std::int32_t i = 0; i < MB->Count(); ++i) {
      std::string text;
      if (!(MB->GetMsgFlags(i) & mmflag::Deleted) && MB->ReadMessage(i, text)) r.push_back(text);
    }
    return r;
  }
  // Waits until the tasks post something to the main window; all they posted (empty when nothing came).
  std::vector<TObject *> WaitForPosted() {
    std::vector<TObject *> posted;
    WaitUntil([&] {
      std::vector<TObject *> p = std::exchange(Posted, {});
      posted.insert(posted.end(), p.begin(), p.end());
      return !posted.empty();
    });
    return posted;
  }
  void StartDovecot() {
    Dovecot = std::make_unique<TDovecotPeer>(std::vector<std::string>{"basic"});
    ASSERT_NE(Dovecot->Port, 0);
    Connect(Dovecot->Port);
  }
  void Connect(std::uint16_t Port, std::int32_t ConnectMode = 1) {
    User = AddWithDir(u"Work", uptIMAP);
    TAccountSettings a(*User);
    a.SetReceiveHost(u"127.0.0.1");
    a.SetPort_Imap(Port);
    a.SetTimeout(20);
    a.SetReceiveUser(u"tester");
    a.SetReceivePassword(u"secret");
    // The private Dovecot speaks without TLS on the loopback.
    a.Set_AllowCleartextLogon(true);
    a.SetImapMaxMultiPort(1);
    // The scripted servers answer only what the tests send; no subscription check on going online.
    User->SetBool(accv::ImapCheckSubscriptions, false);
    User->SetInt(accv::ImapConnectMode, ConnectMode);
    AccountFiles(*User).LoadFolders(false);
    ASSERT_TRUE(ForceDirectoriesLogged(ImapBaseDir(*User)));
    // The online task is made on the main thread (a test that connects
    // again in its body finds the answer of its last connection).
    MainWindowServices().IsMainThread = [] { return true; };
    Online = std::make_unique<TImapConnectionCentreMailTask>(User);
    Online->ConnectionTimes.IdleStart = 60000;
    // The account finds this task as its online task (one the main window made).
    MainWindowServices().IsMainThread = [] { return false; };
    MainWindowServices().SendCreateOnlineTask = [this](TUser *) -> TMailConnectionCentreTask * { return Online.get(); };
    MainWindowServices().MainWindowExists = [] { return true; };
    MainWindowServices().PostToMainWindow = [this](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
      if (Msg == WM_MAIN_REQUEST && W == kMainRequestRunSmallTask) {
        std::lock_guard<std::mutex> l(fPostLock);
        Posted.push_back(reinterpret_cast<TObject *>(L));
      }
    };
  }
  TImapMailFolder *Folder(const std::string &Mailbox, const std::u16string &File = {}) {
    fFolders.push_back(std::make_unique<TImapMailFolder>());
    TImapMailFolder *F = fFolders.back().get();
    F->AfterConstruction();
    F->SetData(User, User->Folders, Utf8ToUtf16(Mailbox));
    F->SetAStr(imapv::FullName, Mailbox);
    F->SetWStr(imapv::BaseFile,
               File.empty() ? Utf8ToUtf16("b" + std::to_string(fFolders.size()) + "0000000") + GetMsgBaseExt() : File);
    return F;
  }
  void Run(TImapUpdaterTask *T, TRecUpdater *Up) {
    T->SetUpdater(Up);
    TProtocolCmdTask *r = T;
    ASSERT_TRUE(Online->AddRequest(r));
    Online->GetOnline();
    ASSERT_TRUE(WaitUntil([&] { return Up->IsFinished(); }));
  }
  // doveadm for the test user: Words is the command (one or two words), then its arguments.
  bool Doveadm(std::size_t Words, std::vector<std::string> Args, std::string *Out = nullptr,
               const std::string &In = {}) {
    std::size_t at = Words;
    if (!Args.empty() && Args[0] == "-f") at += 2;
    Args.insert(Args.begin() + static_cast<std::ptrdiff_t>(at), {"-u", "tester"});
    return Dovecot->Doveadm(Args, Out, In);
  }
  std::int32_t LocalCount(TMailFolder *F) {
    TUnixMsgBase MB(F);
    if (!MB.BeginRead()) return -1;
    const std::int32_t n = MB.Count();
    MB.EndRead();
    return n;
  }

  TUser *User = nullptr;
  std::unique_ptr<TDovecotPeer> Dovecot;
  std::unique_ptr<TImapConnectionCentreMailTask> Online;
  std::vector<TObject *> Posted;

private:
  std::function<void(TMailConnectionCentreTask *)> fAddToCentre;
  TSavedState<TImapMaintTaskHooks> fMaintHooks{ImapMaintTaskHooks()};
  std::mutex fPostLock;
  std::vector<std::unique_ptr<TImapMailFolder>> fFolders;
};

// Records which folders' lists were asked to be made again, and why.
class TRefreshLog : public TChangerLog {
public:
  void RefreshFolder(TMailFolder *Folder, THolderRefreshType Kind) override {
    std::lock_guard<std::mutex> l(Lock);
    Refreshed.push_back({Folder, Kind});
  }
  std::mutex Lock;
  std::vector<std::pair<TMailFolder *, THolderRefreshType>> Refreshed;
};

// Hands out a memory stream for every message and keeps what was written into
// it by server UID, with the order in which the messages came.
class TExportSink : public TTaskUpdater {
public:
  void TaskRequestStream(TObject *, TObject *AData, std::unique_ptr<TStream> &Out) override {
    if (dynamic_cast<TMailMessage *>(AData)) Out = std::make_unique<TMemoryStream>();
  }
  void TaskGotStream(TObject *, TObject *AData, std::unique_ptr<TStream> &S) override {
    auto *M = dynamic_cast<TMailMessage *>(AData);
    if (!M || !S) return;
    std::string t(static_cast<std::size_t>(S->GetSize()), '\0');
    S->Seek(0, soBeginning);
    S->Read(t.data(), static_cast<std::int64_t>(t.size()));
    std::lock_guard<std::mutex> l(Lock);
    Got[M->ServerDwordUID()] = t;
  }
  bool CheckStop() override { return false; }
  std::map<std::uint32_t, std::string> Snapshot() {
    std::lock_guard<std::mutex> l(Lock);
    return Got;
  }
  std::mutex Lock;
  std::map<std::uint32_t, std::string> Got;
};

// Answers every box with one button and keeps the texts it was shown.
class TBoxAnswer : public TMessageBoxPresenter {
public:
  explicit TBoxAnswer(int AButton) : Button(AButton) {}
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return Button;
  }
  int Button;
  std::vector<std::u16string> Texts;
};

std::string WithoutCR(std::string S) {
  S.erase(std::remove(S.begin(), S.end(), '\r'), S.end());
  return S;
}

const std::string kLogin =
    "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1\nS $T OK done\n"
    "C \\d+ LOGIN \"tester\" \"secret\"\nS $T OK [CAPABILITY IMAP4rev1 UNSELECT] Logged in\n"
    "W \\d+ SELECT .*INBOX.*\n";

TEST_F(ImapMaintTest, CompressCountsTheFreedBytesOfTheMessagesTheServerNamed) {
  struct Case {
    const char *Label;
    bool Report;
    std::string Script;
    std::int64_t Freed;  // -12345: nothing reported
    std::int32_t LocalAfter = -1;  // messages left in the local base, which starts with 2 deleted of 3
  };
  const Case cases[] = {
      {"sequence numbers shift after each expunge", true,
       "S * 3 EXISTS\nS $T OK [READ-WRITE] selected\n"
       "C \\d+ FETCH 1:\\* \\(UID RFC822.SIZE\\)\n"
       "S * 1 FETCH (UID 11 RFC822.SIZE 100)\nS * 2 FETCH (UID 12 RFC822.SIZE 200)\n"
       "S * 3 FETCH (RFC822.SIZE 300 UID 13)\nS $T OK fetched\n"
       "C \\d+ EXPUNGE\nS * 1 EXPUNGE\nS * 1 EXPUNGE\nS $T OK expunged\nHOLD\n",
       300},
      {"numbers past EXISTS are not taken", true,
       "S * 2 EXISTS\nS $T OK [READ-WRITE] selected\n"
       "C \\d+ FETCH 1:\\* \\(UID RFC822.SIZE\\)\n"
       "S * 2 FETCH (UID 12 RFC822.SIZE 200)\nS * 4000000000 FETCH (UID 13 RFC822.SIZE 999)\nS $T OK fetched\n"
       "C \\d+ EXPUNGE\nS * 4000000000 EXPUNGE\nS * 2 EXPUNGE\nS * 2 EXPUNGE\nS $T OK expunged\nHOLD\n",
       200},
      {"a refused FETCH still expunges", true,
       "S * 1 EXISTS\nS $T OK [READ-WRITE] selected\n"
       "C \\d+ FETCH 1:\\* \\(UID RFC822.SIZE\\)\nS $T NO busy\n"
       "C \\d+ EXPUNGE\nS * 1 EXPUNGE\nS $T OK expunged\nHOLD\n",
       -12345},
      {"without reports the EXPUNGE comes at once", false,
       "S * 2 EXISTS\nS $T OK [READ-WRITE] selected\n"
       "C \\d+ EXPUNGE\nS * 1 EXPUNGE\nS $T OK expunged\nHOLD\n",
       -12345},
      {"the local base is compressed also when the server removes nothing", false,
       "S * 3 EXISTS\nS $T OK [READ-WRITE] selected\n"
       "C \\d+ EXPUNGE\nS $T OK nothing to expunge\nHOLD\n",
       -12345, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    TearDown();
    SetUp();
    TScriptPeer peer(kLogin + c.Script);
    ASSERT_NE(peer.Port, 0);
    Connect(peer.Port);
    TImapMailFolder *F = Folder("INBOX");
    if (c.LocalAfter >= 0) {
      TUnixMsgBase MB(F);
      ASSERT_TRUE(MB.BeginWrite());
      for (std::uint32_t u : {3u, 4u, 8u}) {
        TMemoryStream S(TestMessage(u));
        MB.StoreMsgExMemo(&S, std::to_string(u), u == 8 ? 0 : mmflag::Deleted, 0, u"");
      }
      MB.EndWrite();
      ASSERT_EQ(LocalCount(F), 3);
    }
    auto lists = std::make_shared<TRefreshLog>();
    SetMsgListHolders(lists);
    auto *T = new TImapCompressFolderTask(F);
    T->SetBool(maintv::ReportFreed, c.Report);
    auto *Up = new TRecUpdater;
    Up->IncUse();
    Run(T, Up);
    SetMsgListHolders(nullptr);
    // The compressed base is shown anew, once.
    EXPECT_EQ(lists->Refreshed, (std::vector<std::pair<TMailFolder *, THolderRefreshType>>{{F, hrtMajorChange}}));
    EXPECT_EQ(Up->Last(maintv::FreedBytes), c.Freed);
    EXPECT_EQ(Up->Strs[maintv::Heading], u"Compacting Folders");
    EXPECT_NE(Up->Strs[maintv::Line].find(u"\\\\Work\\"), std::u16string::npos)
        << Utf16ToUtf8(Up->Strs[maintv::Line]);
    Up->DecUse();
    if (c.LocalAfter >= 0) {
      EXPECT_EQ(LocalCount(F), c.LocalAfter);
    }
    Online.reset();
    EXPECT_EQ(peer.Wait(), 0);
  }
}

TEST_F(ImapMaintTest, MarkAllReadStoresSeenOnEveryUidAndThenAsksForARescan) {
  TScriptPeer peer(kLogin +
                   "S * 2 EXISTS\nS $T OK [READ-WRITE] selected\n"
                   "C \\d+ UID STORE 1:\\* \\+FLAGS \\(\\\\Seen\\)\n"
                   "S * 1 FETCH (UID 5 FLAGS (\\Seen))\nS * 2 FETCH (UID 9 FLAGS (\\Seen))\nS $T OK stored\nHOLD\n");
  ASSERT_NE(peer.Port, 0);
  Connect(peer.Port);
  TImapMailFolder *F = Folder("INBOX");
  std::vector<TMailFolder *> rescanned;
  ImapMaintTaskHooks().CreateAutoIdleRescanTask = [&](TMailFolder *AF) -> TImapCmdTask * {
    rescanned.push_back(AF);
    return nullptr;
  };
  auto *Up = new TRecUpdater;
  Up->IncUse();
  Run(new TImapMarkAllKnownReadTask(F), Up);
  EXPECT_EQ(rescanned, std::vector<TMailFolder *>{F});
  EXPECT_EQ(Up->Strs[maintv::Heading], u"Marking Messages");
  Up->DecUse();
  Online.reset();
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(ImapMaintTest, MarkAllReadAgainstDovecotLeavesEveryMessageSeen) {
  PELLAM_NEED_DOVECOT();
  StartDovecot();
  for (int i = 1; i <= 4; ++i)
    ASSERT_TRUE(Doveadm(1, {"save", "-m", "INBOX"}, nullptr, TestMessage(static_cast<std::uint32_t>(i))));
  ASSERT_TRUE(Doveadm(2, {"flags", "add", "\\Seen", "mailbox", "INBOX", "uid", "2"}));
  auto *Up = new TRecUpdater;
  Up->IncUse();
  Run(new TImapMarkAllKnownReadTask(Folder("INBOX")), Up);
  Up->DecUse();
  std::string unseen, all;
  ASSERT_TRUE(Doveadm(1, {"search", "mailbox", "INBOX", "UNSEEN"}, &unseen));
  ASSERT_TRUE(Doveadm(1, {"search", "mailbox", "INBOX", "ALL"}, &all));
  EXPECT_TRUE(Lines(unseen).empty()) << unseen;
  EXPECT_EQ(Lines(all).size(), 4u);
}

TEST_F(ImapMaintTest, CompressAgainstDovecotExpungesTheDeletedAndCountsTheirSizes) {
  PELLAM_NEED_DOVECOT();
  StartDovecot();
  for (int i = 1; i <= 50; ++i)
    ASSERT_TRUE(Doveadm(1, {"save", "-m", "INBOX"},
                        nullptr, TestMessage(static_cast<std::uint32_t>(i), 100 + static_cast<std::size_t>(i) * 7)));
  ASSERT_TRUE(Doveadm(2, {"flags", "add", "\\Deleted", "mailbox", "INBOX", "uid", "3:7,20,31,40,44,50"}));
  std::string sizes;
  ASSERT_TRUE(Doveadm(1, {"-f", "flow", "fetch", "size.virtual", "mailbox", "INBOX", "DELETED"}, &sizes));
  std::int64_t expected = 0;
  int deleted = 0;
  for (const std::string &l : peer_tool::SplitLines(sizes)) {
    const auto p = l.find('=');
    if (p == std::string::npos) continue;
    expected += std::stoll(l.substr(p + 1));
    ++deleted;
  }
  ASSERT_EQ(deleted, 10);

  TImapMailFolder *F = Folder("INBOX");
  auto *T = new TImapCompressFolderTask(F);
  T->SetBool(maintv::ReportFreed, true);
  auto *Up = new TRecUpdater;
  Up->IncUse();
  Run(T, Up);
  EXPECT_EQ(Up->Last(maintv::FreedBytes), expected);
  Up->DecUse();
  std::string all;
  ASSERT_TRUE(Doveadm(1, {"search", "mailbox", "INBOX", "ALL"}, &all));
  EXPECT_EQ(Lines(all).size(), 40u);
}

TEST_F(ImapMaintTest, LoadAttachHandsBackThePartDovecotGives) {
  PELLAM_NEED_DOVECOT();
  StartDovecot();
  const std::string msg =
      "From: a@example.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain\r\n\r\nfirst part\r\n"
      "--b1\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "AAECAwQFBgcICQ==\r\n--b1--\r\n";
  ASSERT_TRUE(Doveadm(1, {"save", "-m", "INBOX"}, nullptr, msg));
  TImapMailFolder *F = Folder("INBOX");
  struct Case {
    std::string Part;
    std::string Expected;
  };
  std::string text;
  ASSERT_TRUE(Doveadm(1, {"-f", "pager", "fetch", "body", "mailbox", "INBOX", "uid", "1"}, &text));
  // The pager format: "body:" on a line of its own, then the value up to a form feed.
  const std::string::size_type start = text.find("body:\n");
  ASSERT_NE(start, std::string::npos) << text;
  std::string body = text.substr(start + 6);
  if (const auto ff = body.find('\f'); ff != std::string::npos) body.resize(ff);
  const Case cases[] = {
      {"", body},  // an empty specifier loads TEXT
      {"2", "AAECAwQFBgcICQ=="},  // the line end before the boundary belongs to the boundary
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Part);
    auto A = std::make_unique<TImapLoadAttachAction>(u"load.attach");
    A->SetPtr(imapactv::Folder, F);
    A->SetInt(imapactv::ServerUID, 1);
    A->SetAStr(imapactv::PartID, c.Part);
    A->MainAction();
    std::unique_ptr<TStream> S = A->TakeStream();
    ASSERT_NE(S, nullptr);
    std::string got(static_cast<std::size_t>(S->GetSize()), '\0');
    S->Seek(0, soBeginning);
    S->Read(got.data(), static_cast<std::int64_t>(got.size()));
    // doveadm writes line ends as LF.
    std::string unix = got;
    for (std::size_t p; (p = unix.find("\r\n")) != std::string::npos;) unix.erase(p, 1);
    std::string want = c.Expected;
    for (std::size_t p; (p = want.find("\r\n")) != std::string::npos;) want.erase(p, 1);
    EXPECT_EQ(unix, want);
  }
}

TEST_F(ImapMaintTest, AQueuedPurgeAndCompressAbsorbsALaterPurgeOfItsFolderOnly) {
  Connect(1);
  TImapMailFolder *A = Folder("A"), *B = Folder("B");
  std::vector<TImapCmdTask *> none;
  TImapQueueThread q(*Online, none);
  auto *pc = new TImapPurgeCompressFolderTask(A);
  auto *sameFolder = new TImapPurgeFolderTask(A);
  auto *otherFolder = new TImapPurgeFolderTask(B);
  auto *secondPc = new TImapPurgeCompressFolderTask(A);
  auto *dupes = new TImapDelDupesTask(A);
  EXPECT_EQ(pc->JoinWith(q, otherFolder), nullptr);
  EXPECT_EQ(pc->JoinWith(q, dupes), nullptr);  // another kind of maintenance
  EXPECT_EQ(pc->JoinWith(q, sameFolder), pc);
  // Two of the same kind join, the new one staying on equal priorities.
  EXPECT_EQ(pc->JoinWith(q, secondPc), secondPc);
  // A plain purge absorbs no purge-and-compress.
  auto *pcB = new TImapPurgeCompressFolderTask(B);
  EXPECT_EQ(otherFolder->JoinWith(q, pcB), nullptr);
  for (TImapCmdTask *T : std::initializer_list<TImapCmdTask *>{secondPc, otherFolder, dupes, pcB})
    T->FinishAndRelease();
}

TEST_F(ImapMaintTest, PurgeAndCompressWithNothingToPurgeStillCompresses) {
  PELLAM_NEED_DOVECOT();
  StartDovecot();
  for (int i = 1; i <= 3; ++i)
    ASSERT_TRUE(Doveadm(1, {"save", "-m", "INBOX"}, nullptr, TestMessage(static_cast<std::uint32_t>(i))));
  ASSERT_TRUE(Doveadm(2, {"flags", "add", "\\Deleted", "mailbox", "INBOX", "uid", "2"}));
  auto prevSettings = GetPurgeSettings();
  GetPurgeSettings() = [](TMailFolder *) { return TFolderPurgeSettings{}; };  // nothing to purge
  TImapMailFolder *F = Folder("INBOX");
  auto *Up = new TRecUpdater;
  Up->IncUse();
  auto *T = new TImapPurgeCompressFolderTask(F);
  T->SetBool(maintv::ReportFreed, true);
  Run(T, Up);
  const std::vector<TObject *> posted = WaitForPosted();
  ASSERT_FALSE(posted.empty());
  ASSERT_EQ(posted.size(), 1u);
  auto *carrier = dynamic_cast<TImapActionPurgeCompressTask *>(posted[0]);
  ASSERT_NE(carrier, nullptr);
  EXPECT_EQ(carrier->Action(), nullptr);
  EXPECT_TRUE(carrier->CompressAfter);
  carrier->MainAction();  // as the main window runs it: the folder action "compress"
  delete carrier;
  std::string all;
  ASSERT_TRUE(Doveadm(1, {"search", "mailbox", "INBOX", "ALL"}, &all));
  EXPECT_EQ(Lines(all).size(), 2u);
  Up->DecUse();
  GetPurgeSettings() = prevSettings;
}

TEST_F(ImapMaintTest, UndupeDeletesTheDuplicatesOnTheServerKeepingAReadOneOverAnUnreadOne) {
  PELLAM_NEED_DOVECOT();
  StartDovecot();
  auto msg = [](const std::string &Id) {
    return "From: a@example.org\r\nTo: b@example.org\r\nDate: Mon, 1 Dec 2025 10:00:00 +0000\r\n"
           "Message-ID: <" + Id + "@example.org>\r\nSubject: " + Id + "\r\n\r\nbody\r\n";
  };
  for (const char *id : {"a", "a", "b", "b", "c"}) ASSERT_TRUE(Doveadm(1, {"save", "-m", "INBOX"}, nullptr, msg(id)));
  ASSERT_TRUE(Doveadm(2, {"flags", "add", "\\Seen", "mailbox", "INBOX", "uid", "2"}));
  auto prevMode = FolderDeleteMode();
  FolderDeleteMode() = [](TMailFolder *, bool, TMailFolder *&) { return 1; };  // delete in place
  TImapMailFolder *F = Folder("INBOX");
  auto *Up = new TRecUpdater;
  Up->IncUse();
  Run(new TImapDelDupesTask(F), Up);
  const std::vector<TObject *> posted = WaitForPosted();
  ASSERT_FALSE(posted.empty());
  ASSERT_EQ(posted.size(), 1u);
  auto *carrier = dynamic_cast<TImapActionExecTask *>(posted[0]);
  ASSERT_NE(carrier, nullptr);
  ASSERT_NE(carrier->Action(), nullptr);
  EXPECT_EQ(carrier->Action()->MessageCount(), 2);
  // The delete in place is the IMAP "flag" action on the unread copy of the
  // first pair and the later copy of the second.
  auto *flag = dynamic_cast<TMultiMsgAction *>(carrier->Action());
  ASSERT_NE(flag, nullptr);
  EXPECT_STREQ(flag->ClassName(), "TImapMsgSetFlagsAction");
  std::set<std::uint32_t> uids;
  {
    TUnixMsgBase MB(F);
    ASSERT_TRUE(MB.BeginRead());
    for (const TSetMessagePropertiesActionRec &R : flag->fMsgs) uids.insert(MB.fIndex->GetServerUID(R.MsgIndex));
    MB.EndRead();
  }
  EXPECT_EQ(uids, (std::set<std::uint32_t>{1, 4}));
  delete carrier;
  Up->DecUse();
  FolderDeleteMode() = prevMode;
}

TEST_F(ImapMaintTest, PurgeByCountDeletesTheOldestBeyondTheLimit) {
  PELLAM_NEED_DOVECOT();
  StartDovecot();
  for (int i = 1; i <= 5; ++i) {
    const std::string m = "From: a@example.org\r\nTo: b@example.org\r\nDate: Mon, " + std::to_string(i) +
                          " Dec 2025 10:00:00 +0000\r\nMessage-ID: <p" + std::to_string(i) +
                          "@example.org>\r\nSubject: p\r\n\r\nbody\r\n";
    ASSERT_TRUE(Doveadm(1, {"save", "-m", "INBOX"}, nullptr, m));
  }
  ASSERT_TRUE(Doveadm(2, {"flags", "add", "\\Seen", "mailbox", "INBOX", "ALL"}));
  auto prevSettings = GetPurgeSettings();
  GetPurgeSettings() = [](TMailFolder *) {
    TFolderPurgeSettings s;
    s.Enabled = true;
    s.MaxCount = 2;
    return s;
  };
  auto prevMode = FolderDeleteMode();
  FolderDeleteMode() = [](TMailFolder *, bool, TMailFolder *&) { return 1; };  // delete in place
  TImapMailFolder *F = Folder("INBOX");
  auto *Up = new TRecUpdater;
  Up->IncUse();
  Run(new TImapPurgeFolderTask(F), Up);
  EXPECT_EQ(Up->Last(maintv::PurgedCount), 3);
  const std::vector<TObject *> posted = WaitForPosted();
  ASSERT_FALSE(posted.empty());
  ASSERT_EQ(posted.size(), 1u);
  auto *carrier = dynamic_cast<TImapActionPurgeCompressTask *>(posted[0]);
  ASSERT_NE(carrier, nullptr);
  EXPECT_FALSE(carrier->CompressAfter);
  auto *flag = dynamic_cast<TMultiMsgAction *>(carrier->Action());
  ASSERT_NE(flag, nullptr);
  std::set<std::uint32_t> uids;
  {
    TUnixMsgBase MB(F);
    ASSERT_TRUE(MB.BeginRead());
    for (const TSetMessagePropertiesActionRec &R : flag->fMsgs) uids.insert(MB.fIndex->GetServerUID(R.MsgIndex));
    MB.EndRead();
  }
  EXPECT_EQ(uids, (std::set<std::uint32_t>{1, 2, 3}));
  delete carrier;
  Up->DecUse();
  GetPurgeSettings() = prevSettings;
  FolderDeleteMode() = prevMode;
}

TEST_F(ImapMaintTest, CombineJoinsTheNumberedPartsOfASplitMessageIntoTheTargetFolder) {
  PELLAM_NEED_DOVECOT();
  StartDovecot();
  // The IMAP "store" and "flag" classes of the target and of the parts' folder.
  const TMsgActionsOn actions;
  ASSERT_TRUE(Doveadm(2, {"mailbox", "create", "INBOX.Joined"}));
  // A message cut at line ends into three pieces.
  auto original = [](const std::string &Tag) {
    std::string m = "From: a@example.org\r\nTo: b@example.org\r\nSubject: big " + Tag + "\r\nMessage-ID: <" + Tag +
                    "@example.org>\r\n\r\n";
    for (int i = 0; i < 60; ++i) m += Tag + " line " + std::to_string(i) + " of the long text\r\n";
    return m;
  };
  auto pieces = [](const std::string &M) {
    std::vector<std::string> r;
    std::size_t from = 0;
    for (int k = 1; k <= 2; ++k) {
      const std::size_t cut = M.find("\r\n", M.size() * static_cast<std::size_t>(k) / 3) + 2;
      r.push_back(M.substr(from, cut - from));
      from = cut;
    }
    r.push_back(M.substr(from));
    return r;
  };
  auto part = [](const std::string &Id, int N, bool Total, const std::string &Body) {
    return "From: a@example.org\r\nSubject: part " + std::to_string(N) + "\r\nMessage-ID: <" + Id + std::to_string(N) +
           "." + std::to_string(Body.size()) + "@example.org>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: message/partial; id=\"" + Id + "\"; number=" + std::to_string(N) +
           (Total ? "; total=3" : "") + "\r\n\r\n" + Body;
  };
  struct Case {
    const char *Label;
    std::string Id;
    std::vector<int> Saved;  // the part numbers in the order they reach the server
    bool Total;
    bool Joined;             // the target folder gets the original message
  };
  const Case cases[] = {
      {"a repeated part is taken once", "a@split", {1, 2, 2, 3}, true, true},
      {"a missing part stops the combining", "b@split", {1, 3}, true, false},
      {"parts without a total are joined in number order", "c@split", {3, 1, 2}, false, true},
  };
  TImapMailFolder *Inbox = Folder("INBOX");
  TImapMailFolder *Target = Folder("INBOX.Joined");
  // The account's tree lists the target, so that its path finds it; taken out again at the end.
  User->Folders->AddSubFolder(Target);
  struct TUnlist {
    TMailFolder *Root, *F;
    ~TUnlist() { Root->DeleteSubFolder(F); }
  } unlist{User->Folders, Target};
  const std::u16string targetPath = Target->FullUserNameSearchable();
  ASSERT_EQ((RootUser() ? RootUser() : User)->FindFolder(targetPath), Target) << Utf16ToUtf8(targetPath);
  // Every case's parts are on the server before the first run, so that one listing finds them all.
  std::uint32_t nextUid = 1;
  std::vector<std::map<int, std::uint32_t>> firstUids;  // by case: the UID of the first copy of each part
  for (const Case &c : cases) {
    const std::vector<std::string> cut = pieces(original(c.Id.substr(0, 1)));
    firstUids.emplace_back();
    for (int n : c.Saved) {
      ASSERT_TRUE(Doveadm(1, {"save", "-m", "INBOX"}, nullptr, part(c.Id, n, c.Total, cut[n - 1])));
      firstUids.back().emplace(n, nextUid++);
    }
  }
  std::set<std::string> expectedDeleted;  // over all cases: INBOX keeps the earlier ones
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case &c = cases[k];
    SCOPED_TRACE(c.Label);
    const std::string whole = original(c.Id.substr(0, 1));
    const std::map<int, std::uint32_t> &firstUid = firstUids[k];
    std::string before;
    ASSERT_TRUE(Doveadm(1, {"search", "mailbox", "INBOX.Joined", "ALL"}, &before));
    TRecUpdater *Up = Combine(Inbox, targetPath, c.Id);
    if (!c.Joined) {
      EXPECT_EQ(Up->Strs[maintv::ErrorText], u"Could not find all needed parts to combine the message");
      std::string after;
      ASSERT_TRUE(Doveadm(1, {"search", "mailbox", "INBOX.Joined", "ALL"}, &after));
      EXPECT_EQ(Lines(after), Lines(before));
      Up->DecUse();
      continue;
    }
    EXPECT_EQ(Up->Strs.count(maintv::ErrorText), 0u);
    // The store and the marking of the parts run after the task, on the account's queue.
    std::set<std::string> deleted;
    for (auto [n, uid] : firstUid) expectedDeleted.insert(std::to_string(uid));
    std::string got;
    for (int i = 0; i < 150; ++i) {
      std::string out;
      ASSERT_TRUE(Doveadm(1, {"-f", "flow", "fetch", "uid", "mailbox", "INBOX", "DELETED"}, &out));
      deleted.clear();
      for (const std::string &l : peer_tool::SplitLines(out))
        if (l.rfind("uid=", 0) == 0) deleted.insert(l.substr(4));
      std::string text;
      ASSERT_TRUE(Doveadm(1, {"-f", "pager", "fetch", "text", "mailbox", "INBOX.Joined", "HEADER", "Message-ID",
                              "<" + c.Id.substr(0, 1) + "@example.org>"},
                          &text));
      got = text;
      if (deleted == expectedDeleted && got.find("text:") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Only the parts that made the message are marked (the first of a repeat).
    EXPECT_EQ(deleted, expectedDeleted);
    // The pager format: "text:" on a line of its own, then the value up to a form feed.
    const std::string::size_type start = got.find("text:\n");
    ASSERT_NE(start, std::string::npos) << got;
    std::string joined = got.substr(start + 6);
    if (const auto ff = joined.find('\f'); ff != std::string::npos) joined.resize(ff);
    std::string want = whole;
    for (std::size_t p; (p = want.find("\r\n")) != std::string::npos;) want.erase(p, 1);
    EXPECT_EQ(joined, want);
    Up->DecUse();
  }
}

// Joined into a local folder or an IMAP folder, the message counts as stored
// only once the target's base is on the disk (an IMAP target's after the
// server took it), and only then are the parts marked deleted: a base that
// cannot be synced keeps every part and the run says why.
TEST_F(ImapMaintTest, CombineMarksThePartsOnlyOnceTheJoinedMessageIsOnTheDisk) {
  PELLAM_NEED_DOVECOT();
  StartDovecot();
  const TMsgActionsOn actions;
  ASSERT_TRUE(Doveadm(2, {"mailbox", "create", "INBOX.Joined"}));
  struct Case {
    const char *Label;
    std::string Id;
    bool Imap;    // the target is the server's INBOX.Joined, else a local folder
    bool Synced;  // the target's base can be written to the disk
  };
  const Case cases[] = {
      {"a local target that cannot be synced keeps the parts", "u@split", false, false},
      {"a synced local target takes the message and the parts go", "s@split", false, true},
      {"an IMAP target whose base cannot be synced keeps the parts", "i@split", true, false},
      {"a synced IMAP target takes the message and the parts go", "j@split", true, true},
  };
  auto body = [](const std::string &Tag, int N) { return Tag + " piece " + std::to_string(N) + " of the text\r\n"; };
  auto part = [](const std::string &Id, int N, const std::string &Body) {
    return "From: a@example.org\r\nSubject: part " + std::to_string(N) + "\r\nMessage-ID: <" + Id + std::to_string(N) +
           "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: message/partial; id=\"" + Id +
           "\"; number=" + std::to_string(N) + "; total=2\r\n\r\n" + Body;
  };
  // Part 1 carries the original header, part 2 the rest of its text.
  auto pieceText = [&](const Case &c, int N) {
    const std::string tag = c.Id.substr(0, 1);
    return N == 1 ? "From: a@example.org\r\nSubject: joined " + tag + "\r\n\r\n" + body(tag, 1) : body(tag, 2);
  };
  std::uint32_t nextUid = 1;
  std::vector<std::set<std::string>> uids;
  for (const Case &c : cases) {
    uids.emplace_back();
    for (int n = 1; n <= 2; ++n) {
      ASSERT_TRUE(Doveadm(1, {"save", "-m", "INBOX"}, nullptr, part(c.Id, n, pieceText(c, n))));
      uids.back().insert(std::to_string(nextUid++));
    }
  }
  TImapMailFolder *Inbox = Folder("INBOX");
  // The targets, listed in the account's tree so that their paths find them.
  auto Local = std::make_unique<TMailFolder>();
  Local->SetData(User, User->Folders, u"Local");
  TMailFolder *Remote = Folder("INBOX.Joined");
  struct TUnlist {
    TMailFolder *Root, *A, *B;
    ~TUnlist() {
      Root->DeleteSubFolder(A);
      Root->DeleteSubFolder(B);
    }
  } unlist{User->Folders, Local.get(), Remote};
  for (TMailFolder *Target : {Local.get(), Remote}) {
    User->Folders->AddSubFolder(Target);
    // The folder keeps its base in a directory of its own, which exists
    // before the runs, so that only the commit meets the fault.
    const std::u16string base = Target->BaseName();
    ASSERT_TRUE(ForceDirectoriesLogged(base.substr(0, base.rfind(u'/'))));
    TFolderSession MB(Target, TSessionKind::Write);
    ASSERT_TRUE(MB);
  }
  auto errorText = [](TRecUpdater *Up) {
    std::lock_guard<std::mutex> l(Up->Lock);
    auto it = Up->Strs.find(maintv::ErrorText);
    return it == Up->Strs.end() ? std::u16string() : it->second;
  };
  std::set<std::string> gone;  // over all cases: the parts marked so far
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case &c = cases[k];
    SCOPED_TRACE(c.Label);
    TMailFolder *Target = c.Imap ? Remote : Local.get();
    const std::u16string targetBase = Target->BaseName();
    const std::u16string targetDir = targetBase.substr(0, targetBase.rfind(u'/'));
    if (!c.Synced)
      SetFileFaultHook([targetDir](TFileFault Kind, const std::u16string &Path) {
        return Kind == TFileFault::FileSync && Path.rfind(targetDir, 0) == 0 ? EIO : 0;
      });
    const std::u16string targetPath = Target->FullUserNameSearchable();
    ASSERT_EQ((RootUser() ? RootUser() : User)->FindFolder(targetPath), Target) << Utf16ToUtf8(targetPath);
    TRecUpdater *Up = Combine(Inbox, targetPath, c.Id);
    if (!c.Synced) {
      // An IMAP target's store runs after the task, on the account's queue.
      EXPECT_TRUE(WaitUntil([&] { return !errorText(Up).empty(); }));
      SetFileFaultHook(nullptr);
      EXPECT_NE(errorText(Up).find(u"cannot be written to the disk"), std::u16string::npos)
          << Utf16ToUtf8(errorText(Up));
      EXPECT_EQ(DeletedParts(), gone);
      if (c.Imap) {
        // The server holds the joined message: nothing is lost.
        std::string out;
        ASSERT_TRUE(Doveadm(1, {"search", "mailbox", "INBOX.Joined", "ALL"}, &out));
        EXPECT_EQ(Lines(out).size(), 1u);
      }
    } else {
      SetFileFaultHook(nullptr);
      EXPECT_EQ(Up->Strs.count(maintv::ErrorText), 0u);
      // The marking of the parts runs after the task, on the account's queue.
      std::set<std::string> deleted;
      gone.insert(uids[k].begin(), uids[k].end());
      for (int i = 0; i < 150 && (deleted = DeletedParts()) != gone; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(deleted, gone);
      const std::vector<std::string> texts = StoredTexts(Target);
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts.back(), pieceText(c, 1) + pieceText(c, 2));
    }
    Up->DecUse();
  }
}

// A virus checker of joined messages: "abracadabra" is a virus; the copy it
// hands back has the word replaced, or nothing when Cleans is false.
class TJoinedChecker : public TAntiVirusChecker {
public:
  explicit TJoinedChecker(bool ACleans) : Cleans(ACleans) {}
  int CheckFile(const std::u16string &, std::u16string &) override { return kAVNoChecker; }
  int CheckStream(TStream &, std::u16string &) override { return kAVNoChecker; }
  int CheckJoinedMessage(TStream &S, TStream &Cleaned, std::u16string &Report) override {
    ++Calls;
    std::string text = S.ReadString(1 << 20);
    const std::size_t at = text.find("abracadabra");
    if (at == std::string::npos) return 0;
    Report = u" Sample-Virus ";
    if (Cleans) Cleaned.WriteString(text.replace(at, 11, "cured"));
    return 1;
  }
  bool Cleans;
  std::atomic<int> Calls{0};
};

// The joined message passes the virus check before it is stored: an infected
// one is stored as the check cleaned it and the run says what was found; one
// the check could not clean is not stored and its parts stay.
TEST_F(ImapMaintTest, CombineStoresAnInfectedJoinedMessageOnlyAsTheVirusCheckCleanedIt) {
  PELLAM_NEED_DOVECOT();
  StartDovecot();
  const TMsgActionsOn actions;
  struct Case {
    const char *Label;
    std::string Id;
    std::string Text;  // the second piece's text
    bool Cleans;
    std::string Stored;  // the second piece as stored; empty: nothing stored
  };
  const Case cases[] = {
      {"a clean message is stored as joined", "c@split", "fine words\r\n", true, "fine words\r\n"},
      {"an infected one as the check cleaned it", "v@split", "abracadabra\r\n", true, "cured\r\n"},
      {"one the check cannot clean is not stored", "n@split", "abracadabra here\r\n", false, ""},
  };
  auto part = [](const std::string &Id, int N, const std::string &Body) {
    return "From: a@example.org\r\nSubject: part " + std::to_string(N) + "\r\nMIME-Version: 1.0\r\n"
           "Content-Type: message/partial; id=\"" + Id + "\"; number=" + std::to_string(N) + "; total=2\r\n\r\n" + Body;
  };
  const std::string head = "From: a@example.org\r\nSubject: joined\r\n\r\n";
  std::uint32_t nextUid = 1;
  std::vector<std::set<std::string>> uids;
  for (const Case &c : cases) {
    uids.emplace_back();
    for (int n = 1; n <= 2; ++n) {
      ASSERT_TRUE(Doveadm(1, {"save", "-m", "INBOX"}, nullptr, part(c.Id, n, n == 1 ? head : c.Text)));
      uids.back().insert(std::to_string(nextUid++));
    }
  }
  TImapMailFolder *Inbox = Folder("INBOX");
  auto Local = std::make_unique<TMailFolder>();
  Local->SetData(User, User->Folders, u"Local");
  User->Folders->AddSubFolder(Local.get());
  struct TUnlist {
    TMailFolder *Root, *F;
    ~TUnlist() {
      Root->DeleteSubFolder(F);
      SetAntiVirusChecker(nullptr);
    }
  } unlist{User->Folders, Local.get()};
  const std::u16string base = Local->BaseName();
  ASSERT_TRUE(ForceDirectoriesLogged(base.substr(0, base.rfind(u'/'))));
  std::set<std::string> gone;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case &c = cases[k];
    SCOPED_TRACE(c.Label);
    auto checker = std::make_shared<TJoinedChecker>(c.Cleans);
    SetAntiVirusChecker(checker);
    const std::size_t before = StoredTexts(Local.get()).size();
    TRecUpdater *Up = Combine(Inbox, Local->FullUserNameSearchable(), c.Id);
    EXPECT_EQ(checker->Calls, 1);
    {
      std::lock_guard<std::mutex> l(Up->Lock);
      const bool infected = c.Text.find("abracadabra") != std::string::npos;
      EXPECT_EQ(Up->Strs.count(maintv::ErrorText), infected ? 1u : 0u);
      if (infected) {
        EXPECT_EQ(Up->Strs[maintv::ErrorText], u"Virus detected in this object.\r\nAnti-virus reports: Sample-Virus");
      }
    }
    if (!c.Stored.empty()) {
      gone.insert(uids[k].begin(), uids[k].end());
      std::set<std::string> deleted;
      for (int i = 0; i < 150 && (deleted = DeletedParts()) != gone; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(deleted, gone);
      const std::vector<std::string> texts = StoredTexts(Local.get());
      ASSERT_EQ(texts.size(), before + 1);
      EXPECT_EQ(texts.back(), head + c.Stored);
    } else {
      EXPECT_EQ(StoredTexts(Local.get()).size(), before);
      EXPECT_EQ(DeletedParts(), gone);
    }
    Up->DecUse();
  }
}

TEST_F(ImapMaintTest, ExportWritesLocalMessagesAtOnceAndAServerOnlyOneAfterItsDownload) {
  PELLAM_NEED_DOVECOT();
  StartDovecot();
  for (std::uint32_t i = 1; i <= 3; ++i) ASSERT_TRUE(Doveadm(1, {"save", "-m", "INBOX"}, nullptr, TestMessage(i)));
  TImapMailFolder *F = Folder("INBOX");
  std::vector<TMailMessage *> recs;
  {
    TUnixMsgBase MB(F);
    ASSERT_TRUE(MB.BeginWrite());
    for (std::uint32_t i = 1; i <= 3; ++i) {
      // The third is known by its header only; its body is on the server.
      const std::string text = i < 3 ? TestMessage(i) : "Subject: message 3\r\n\r\n";
      TMemoryStream S(text);
      MB.StoreMsgExMemo(&S, std::to_string(i), i < 3 ? 0 : mmflag::Remote | mmflag::RemoteHdrOnly, 0, u"");
    }
    for (std::int32_t i = 0; i < 3; ++i) recs.push_back(MB.GetMsgHeader(i, F));
    MB.EndWrite();
  }
  auto *Sink = new TExportSink;
  Sink->IncUse();
  auto A = std::make_unique<TImapMsgExportAction>(u"export");
  A->SetUpdater(Sink);
  for (std::size_t i = 0; i < recs.size(); ++i) {
    ASSERT_NE(recs[i], nullptr);
    recs[i]->BaseIdx = static_cast<std::int32_t>(i);
    EXPECT_TRUE(A->AddMsg(recs[i]));
    recs[i]->Free();
  }
  A->MainAction();
  std::map<std::uint32_t, std::string> atOnce = Sink->Snapshot();
  ASSERT_EQ(atOnce.count(3), 0u) << "the server-only message came before its download";
  ASSERT_EQ(atOnce.size(), 2u);
  for (std::uint32_t i : {1u, 2u})
    EXPECT_NE(atOnce[i].find("Subject: message " + std::to_string(i)), std::string::npos) << atOnce[i];
  ASSERT_TRUE(WaitUntil([&] { return Sink->Snapshot().count(3) == 1; }));
  std::string server;
  ASSERT_TRUE(Doveadm(1, {"-f", "pager", "fetch", "text", "mailbox", "INBOX", "uid", "3"}, &server));
  const std::string::size_type start = server.find("text:\n");
  ASSERT_NE(start, std::string::npos) << server;
  std::string want = server.substr(start + 6);
  if (const auto ff = want.find('\f'); ff != std::string::npos) want.resize(ff);
  EXPECT_EQ(WithoutCR(Sink->Snapshot()[3]), want);
  // Its body went to the export only: the local copy still lacks it.
  {
    TUnixMsgBase MB(F);
    ASSERT_TRUE(MB.BeginRead());
    EXPECT_NE(MB.GetMsgFlags(2) & mmflag::RemoteHdrOnly, 0u);
    MB.EndRead();
  }
  ASSERT_TRUE(WaitUntil([&] { return A->PendingDownloads() == 0 && A->Terminated(); }));
  A.reset();
  Sink->DecUse();
}

TEST_F(ImapMaintTest, ViewSourceOfATextOnlyMessageShowsTheLocalTextOrWaitsForTheWholeMessage) {
  PELLAM_NEED_DOVECOT();
  StartDovecot();
  const std::string whole =
      "From: Ann Example <ann@example.org>\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain\r\n\r\nfirst part\r\n"
      "--b1\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "AAECAwQFBgcICQ==\r\n--b1--\r\n";
  ASSERT_TRUE(Doveadm(1, {"save", "-m", "INBOX"}, nullptr, whole));
  std::string server;
  ASSERT_TRUE(Doveadm(1, {"-f", "pager", "fetch", "text", "mailbox", "INBOX", "uid", "1"}, &server));
  const std::string::size_type start = server.find("text:\n");
  ASSERT_NE(start, std::string::npos) << server;
  std::string serverText = server.substr(start + 6);
  if (const auto ff = serverText.find('\f'); ff != std::string::npos) serverText.resize(ff);
  // The local copy holds the text; the attachment stayed on the server.
  const std::string textOnly =
      "From: Ann Example <ann@example.org>\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain\r\n\r\nfirst part\r\n"
      "--b1\r\nContent-Type: application/octet-stream\r\nX-IMAP-Size: 16/1\r\n\r\n--b1--\r\n";
  struct Case {
    int Button;
    bool Whole;  // the viewer gets the server's message, after its download
  };
  for (const Case &c : {Case{IDNO, false}, Case{IDYES, true}}) {
    SCOPED_TRACE(c.Whole ? "Yes" : "No");
    TImapMailFolder *F = Folder("INBOX");
    TMailMessage *M = nullptr;
    {
      TUnixMsgBase MB(F);
      ASSERT_TRUE(MB.BeginWrite());
      TMemoryStream S(textOnly);
      MB.StoreMsgExMemo(&S, "1", mmflag::RemoteTxtOnly, 0, u"");
      M = MB.GetMsgHeader(0, F);
      MB.EndWrite();
    }
    ASSERT_NE(M, nullptr);
    M->BaseIdx = 0;
    std::mutex lock;
    std::vector<std::string> shown;
    std::string raw, file;
    MsgViewerHooks().ShowSource = [&](const std::u16string &File, TMailFolder *) {
      std::string text;
      LoadStoreFileToAnsiString(File, text);
      std::ifstream in(Utf16ToUtf8(File), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      std::lock_guard<std::mutex> l(lock);
      shown.push_back(text);
      raw = ss.str();
      file = Utf16ToUtf8(File);
      DeleteTempFile(File);  // as the source window does once it has read it
    };
    auto answer = std::make_shared<TBoxAnswer>(c.Button);
    SetMessageBoxPresenter(answer);
    auto A = std::make_unique<TImapMsgViewSourceAction>();
    A->AddMsg(M);
    M->Free();
    // The account knows its online task already (one the main window made).
    ASSERT_EQ(User->GetOnlineTask(), Online.get());
    MainWindowServices().IsMainThread = [] { return true; };
    A->MainAction();
    MainWindowServices().IsMainThread = [] { return false; };
    SetMessageBoxPresenter(nullptr);
    ASSERT_EQ(answer->Texts.size(), 1u);
    EXPECT_NE(answer->Texts[0].find(u"Ann Example"), std::u16string::npos) << Utf16ToUtf8(answer->Texts[0]);
    EXPECT_NE(answer->Texts[0].find(u"\"parts\""), std::u16string::npos);
    if (c.Whole) {
      std::lock_guard<std::mutex> l(lock);
      EXPECT_TRUE(shown.empty()) << "shown before the download";
    }
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> l(lock);
      return !shown.empty();
    }));
    ASSERT_TRUE(WaitUntil([&] { return A->Terminated(); }));
    std::lock_guard<std::mutex> l(lock);
    ASSERT_EQ(shown.size(), 1u);
    if (c.Whole) {
      EXPECT_EQ(WithoutCR(shown[0]), serverText);
    } else {
      EXPECT_NE(shown[0].find("first part"), std::string::npos) << shown[0];
      EXPECT_EQ(shown[0].find("AAECAwQFBgcICQ=="), std::string::npos) << shown[0];
    }
    // The file lay in the private temporary folder, ciphered, and is gone now.
    EXPECT_EQ(file.rfind(Utf16ToUtf8(GetTempDir()), 0), 0u) << file;
    EXPECT_EQ(raw.find("Subject: parts"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file));
    A.reset();
  }
  MsgViewerHooks().ShowSource = TMsgViewerHooks().ShowSource;
}

TEST_F(ImapMaintTest, AnActionCarrierTellsItsUpdaterOnceAlsoWhenItNeverRuns) {
  for (bool mainWindow : {false, true}) {
    SCOPED_TRACE(mainWindow);
    MainWindowServices().MainWindowExists = [mainWindow] { return mainWindow; };
    std::vector<TObject *> posted;
    MainWindowServices().PostToMainWindow = [&](std::uint32_t, std::uintptr_t, std::uintptr_t L) {
      posted.push_back(reinterpret_cast<TObject *>(L));
    };
    auto *Up = new TRecUpdater;
    Up->IncUse();
    PostImapSmallTask(std::make_unique<TImapActionExecTask>(nullptr, Up));
    EXPECT_EQ(posted.size(), mainWindow ? 1u : 0u);
    EXPECT_EQ(Up->IsFinished(), !mainWindow);  // without a main window it went at once
    for (TObject *O : posted) {
      auto *T = dynamic_cast<TImapActionExecTask *>(O);
      ASSERT_NE(T, nullptr);
      T->MainAction();
      EXPECT_TRUE(Up->IsFinished());
      delete T;  // a second finish tells nobody
    }
    EXPECT_EQ(Up->UseCount(), 1);
    Up->DecUse();
  }
}

TEST_F(ImapMaintTest, FolderActionsOfAnAccountThatMayNotConnectEndAtOnce) {
  Connect(1, 4);  // connects only when told to explicitly
  TImapMailFolder *A = Folder("A"), *B = Folder("B");
  TDataContainer params;
  auto run = RunFolderAction("compress", &params, {A, B});
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(run->Wait(10000));
  EXPECT_EQ(run->Processed(), 2);
  EXPECT_EQ(Online->PendingRequestCount(), 0u);
  EXPECT_EQ(Online->QueueThread(), nullptr);
}

TEST_F(ImapMaintTest, AStopEndsTheFolderLoopAndTheWait) {
  // The server never answers the login: the queued task waits.
  TScriptPeer peer("S * OK ready\nSLEEP 20\n");
  ASSERT_NE(peer.Port, 0);
  Connect(peer.Port);
  TImapMailFolder *A = Folder("A"), *B = Folder("B");
  TDataContainer params;
  auto run = RunFolderAction("mark.all.read", &params, {A, B});
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Online->QueueThread() != nullptr; }));
  EXPECT_FALSE(run->Wait(300));
  run->Cancel();
  EXPECT_TRUE(run->Wait(10000));
  EXPECT_EQ(run->Processed(), 1);  // the second folder never came
}

TEST_F(ImapMaintTest, ClearCacheDeletesOnlyTheFolderBaseAndItsIndex) {
  Connect(1);
  const std::string dir = Utf16ToUtf8(ImapBaseDir(*User));
  auto touch = [](const std::string &P) { std::ofstream(P) << "x"; };
  TImapMailFolder *F = Folder("INBOX", u"aaaa0001" + GetMsgBaseExt());
  const std::string base = Utf16ToUtf8(F->BaseName());
  const std::string index = Utf16ToUtf8(GetNewIndexFileNameOf(F->BaseName()));
  const std::string other = dir + "/bbbb0002" + Utf16ToUtf8(GetMsgBaseExt());
  for (const std::string &p : {base, index, other}) touch(p);
  // A folder whose file name climbs out of the IMAP folder touches nothing.
  const std::string outside = Utf16ToUtf8(AccountFiles(*User).HomeDir()) + "/victim";
  touch(outside);
  TImapMailFolder *Bad = Folder("Bad", u"../victim");

  auto run = RunFolderAction("cache.clear", nullptr, {F, Bad});
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(run->Wait(10000));
  EXPECT_FALSE(std::filesystem::exists(base));
  EXPECT_FALSE(std::filesystem::exists(index));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST_F(ImapMaintTest, ImapFoldersGetTheirOwnClassesAndTheStandardOnesOtherwise) {
  InitMsgActions();
  RegisterMsgActions();
  Connect(1);
  TImapMailFolder *F = Folder("INBOX");
  struct Case {
    const char16_t *Keyword;
    const char *Class;
  };
  const Case cases[] = {
      {u"load", "TImapLoadMsgActionUserClicked"},
      {u"flag", "TImapMsgSetFlagsAction"},
      {u"set.Color", "TImapMsgSetColourAction"},
      {u"store", "TImapMsgStoreAction"},
      {u"delete.from.server", "TImapMsgDelFromServerAction"},
      {u"load.attach", "TImapLoadAttachAction"},
      {u"export", "TImapMsgExportAction"},
      {u"viewSource", "TImapMsgViewSourceAction"},
      {u"open.attach", "TStdMsgOpenAttachAction"},
  };
  for (const Case &c : cases) {
    auto A = F->GetMessageAction(c.Keyword);
    ASSERT_NE(A, nullptr) << c.Class;
    EXPECT_STREQ(A->ClassName(), c.Class);
  }
  // No IMAP class for "set.Priority": the generic one.
  auto P = F->GetMessageAction(u"set.Priority");
  auto generic = CreateMsgAction(u"set.Priority", fcidStandard);
  ASSERT_NE(P, nullptr);
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(typeid(*P), typeid(*generic));
  EXPECT_EQ(CreateMsgAction(u"set.Priority", fcidImap), nullptr);
  // The IMAP "scan" claims IMAP folders, so the local scan never runs on them.
  auto h = FindFolderActionHandler("scan", F);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->ProcessesFolder(F), 100);
  TMailFolder local;
  EXPECT_EQ(h->ProcessesFolder(&local), -1);
  FinalizeStdMsgActions();
}

}  // namespace
