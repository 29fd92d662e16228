// A POP3 check with deletion on while the disk fails: a folder sync that
// fails, or a disk that fills up half-way. Nothing may be deleted on the
// server, the reason reaches the account's log, the exception log and the
// task's error, nothing stored before is lost, and a later check with a
// working disk completes with every message stored once.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

#include "config/damage_test_support.h"
#include "config/file_write_failures.h"
#include "config/store_files.h"
#include "net/pop3/pop3_mail_task.h"
#include "net/pop3/pop3_test_support.h"

namespace {

using namespace pop3_test;

std::string FaultMessage(int I) {
  std::string M = "From: Sender <s@example.org>\nTo: tester@example.org\nSubject: disk " + std::to_string(I) +
                  "\nMessage-ID: <d" + std::to_string(I) + "@example.org>\n\n";
  for (int L = 0; L < 4 + I; ++L) M += "line " + std::to_string(L) + " of " + std::to_string(I) + "\n";
  return M;
}

class Pop3DiskFaultsTest : public Pop3Test {
protected:
  void TearDown() override {
    SetFileFaultHook(nullptr);
    Pop3Test::TearDown();
  }
  // How often each message is in the Inbox (by its number), each one
  // byte-equal to the message delivered.
  std::map<int, int> Inboxed() {
    FinalizeMBase();
    std::map<int, int> R;
    for (const std::string &P : Payloads(Inbox)) {
      const std::size_t At = P.find("Subject: disk ");
      if (At == std::string::npos) continue;
      const int I = std::atoi(P.c_str() + At + 14);
      EXPECT_EQ(P, WithCrLf(FaultMessage(I)));
      ++R[I];
    }
    return R;
  }
  // A new start of the program: the lists come from their files.
  std::unique_ptr<TPopThread> CheckAfterRestart(TMailConnectionCentreTask *Task = nullptr) {
    FinalizeMBase();
    AccountFiles(*U).ReadMsgs.Clear();
    AccountFiles(*U).DelMsgs.Clear();
    return Run({}, Task);
  }
};

TEST_F(Pop3DiskFaultsTest, AFailingDiskStopsTheDeletionsAndALaterCheckCompletes) {
  PELLAM_NEED_DOVECOT_POP3();
  struct TCase {
    const char *Name;
    TFileFault Kind;
    int Errno;
    int Spared;  // calls of that kind that still succeed
    bool IndexOnly = false;  // only the writes of the folders' index files fail
  };
  const TCase Cases[] = {
      {"the folder sync fails", TFileFault::FolderSync, EIO, 0},
      {"the disk is full from the start", TFileFault::Write, ENOSPC, 0},
      {"the disk fills up half-way", TFileFault::Write, ENOSPC, 12},
      {"the index cannot take the batch's entries", TFileFault::Write, ENOSPC, 0, true},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TDovecotPeer Peer;
    ASSERT_NE(Peer.Pop3Port, 0);
    for (auto &[F, File] : fFiles) std::remove(Utf16ToUtf8(File).c_str());
    ASSERT_TRUE(AccountFiles(*U).StoreMsgData());
    TAccountSettings A(*U);
    A.SetAuthMethod(pamApop);
    A.Set_DelMessages(true);
    UsePort(Peer.Pop3Port, 0);

    // A first check stores and deletes ten messages.
    std::map<int, int> Expected;
    for (int I = 0; I < 10; ++I) {
      ASSERT_EQ(Peer.Save(FaultMessage(I)), 0);
      Expected[I] = 1;
    }
    auto T = CheckAfterRestart();
    ASSERT_FALSE(T->Error) << EventDump();
    ASSERT_EQ(Inboxed(), Expected);
    ASSERT_NE(Peer.InboxStatus().find("messages=0"), std::string::npos) << Peer.InboxStatus();

    // The next one meets the failing disk (the exception log stays writable).
    for (int I = 10; I < 30; ++I) {
      ASSERT_EQ(Peer.Save(FaultMessage(I)), 0);
      Expected[I] = 1;
    }
    const std::string Where = fDir;
    auto Calls = std::make_shared<std::atomic<int>>(0);
    SetFileFaultHook([C, Where, Calls](TFileFault Kind, const std::u16string &Path) {
      const std::string P = Utf16ToUtf8(Path);
      if (Kind != C.Kind || P.rfind(Where, 0) != 0 || P.find("ex_log") != std::string::npos) return 0;
      const std::string Ext = P.size() > 4 ? P.substr(P.size() - 4) : "";
      if (C.IndexOnly && Ext != ".PLN" && Ext != ".EPN") return 0;
      return ++*Calls > C.Spared ? C.Errno : 0;
    });
    const std::size_t LogAt = ReadExLogText(fDir + "ex_log.txt").size();
    T = CheckAfterRestart();
    SetFileFaultHook(nullptr);
    ASSERT_TRUE(Log.Ended);
    EXPECT_TRUE(T->Error) << "the task ends with an error";
    const std::string Reason = std::strerror(C.Errno);
    EXPECT_TRUE(HasEvent(70, Reason)) << EventDump();
    EXPECT_NE(ReadExLogText(fDir + "ex_log.txt").find(Reason, LogAt), std::string::npos);
    const std::vector<std::string> Cmds = T->SentCommands();
    EXPECT_TRUE(std::none_of(Cmds.begin(), Cmds.end(), [](const std::string &S) { return S.rfind("DELE", 0) == 0; }))
        << "nothing is deleted on the server";
    EXPECT_NE(Peer.InboxStatus().find("messages=20"), std::string::npos) << Peer.InboxStatus();
    // What the first check stored is still there.
    const std::map<int, int> During = Inboxed();
    for (int I = 0; I < 10; ++I) EXPECT_EQ(During.count(I), 1u) << I;

    // With a working disk the next check stores the rest once and empties the server.
    T = CheckAfterRestart();
    EXPECT_FALSE(T->Error) << EventDump();
    EXPECT_EQ(Inboxed(), Expected);
    EXPECT_NE(Peer.InboxStatus().find("messages=0"), std::string::npos) << Peer.InboxStatus();
  }
}

// A disk that fills up while a check is under way: the account's own
// files (the pending stores, the read and delete lists) or every file of
// the check is refused from some write on, after some messages went into
// the base. Whatever write the disk refuses first, no message is stored
// twice over the failed check and the one after it, the failed check says
// that it could not finish its bookkeeping, and the check after it stores
// the rest once and empties the server.
TEST_F(Pop3DiskFaultsTest, AFullDiskDuringTheBookkeepingStoresNothingTwice) {
  PELLAM_NEED_DOVECOT_POP3();
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  TAccountSettings A(*U);
  A.SetAuthMethod(pamApop);
  A.Set_DelMessages(true);
  UsePort(Peer.Pop3Port, 0);
  const std::string Home = fDir + "home/";
  enum TScope { kPendingStores, kAccountFiles, kEveryFile };
  struct TWindow {
    TScope Scope;  // the files that fail
    int Spared;    // writes of those that still succeed
  };
  std::vector<TWindow> Windows{{kPendingStores, 0}, {kPendingStores, 1}};
  for (int Spared = 0; Spared < 15; ++Spared) {
    Windows.push_back({kAccountFiles, Spared});
    Windows.push_back({kEveryFile, Spared * 3});
  }
  const char *const ScopeNames[] = {"the pending stores", "the account's files", "every file"};
  const std::string Journal = Utf16ToUtf8(GetAccountPendingStoresFileName());
  std::map<int, int> Expected;
  int Next = 0;
  for (const TWindow &W : Windows) {
    SCOPED_TRACE(std::string(ScopeNames[W.Scope]) + ", spared " + std::to_string(W.Spared));
    for (int I = 0; I < 3; ++I) {
      ASSERT_EQ(Peer.Save(FaultMessage(Next)), 0);
      Expected[Next++] = 1;
    }
    const std::string Where = W.Scope == kEveryFile ? fDir : Home;
    auto Calls = std::make_shared<std::atomic<int>>(0);
    auto Failed = std::make_shared<std::atomic<bool>>(false);
    SetFileFaultHook([W, Where, Journal, Calls, Failed](TFileFault Kind, const std::u16string &Path) {
      const std::string P = Utf16ToUtf8(Path);
      if (Kind != TFileFault::Write || P.rfind(Where, 0) != 0 || P.find("ex_log") != std::string::npos) return 0;
      if (W.Scope == kPendingStores && !P.ends_with(Journal)) return 0;
      if (++*Calls <= W.Spared) return 0;
      *Failed = true;
      return ENOSPC;
    });
    TakeEvents();
    fEntries.clear();
    // The task's own log: its first error is the answer of the command
    // line's check (which then fails, and the start exits with 1).
    TPOPMailTask Task(U, 0, false, false, false);
    std::unique_ptr<TEventWatcher> TaskLog = RegisterEventWatcher(nullptr, &Task, 0, TEventHandle(), 0, 0, 0);
    auto T = CheckAfterRestart(&Task);
    SetFileFaultHook(nullptr);
    ASSERT_TRUE(Log.Ended);
    std::vector<TTakenEvent> TaskEvents;
    TakeEventsInto(*TaskLog, TaskEvents);
    UnregisterEventWatcher(TaskLog.get());
    if (W.Spared == 0) {
      EXPECT_TRUE(*Failed) << "the window reaches the full disk";
    }
    if (*Failed) {
      EXPECT_TRUE(T->Error) << "a check whose writes failed does not end as done";
      EXPECT_TRUE(std::any_of(TaskEvents.begin(), TaskEvents.end(), [](const TTakenEvent &E) {
        return E.Type == 1 && E.Text.find("could not finish its bookkeeping") != std::string::npos;
      })) << EventDump();
      EXPECT_TRUE(DCSWriteFailed());
    }
    for (const auto &[N, Count] : Inboxed()) EXPECT_EQ(Count, 1) << "message " << N << " is stored twice";

    T = CheckAfterRestart();
    EXPECT_FALSE(T->Error) << EventDump();
    EXPECT_EQ(Inboxed(), Expected);
    EXPECT_NE(Peer.InboxStatus().find("messages=0"), std::string::npos) << Peer.InboxStatus();
  }
}

}  // namespace
