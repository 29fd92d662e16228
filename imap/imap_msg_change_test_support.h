#pragma once
// The fixture of the message-change tests (flags, colour groups, copies,
// appends): an IMAP account against a private Dovecot with its protocol
// trace on, folders whose local bases hold the server's messages under
// their UIDs, doveadm as the second client and the oracle.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/ini_files.h"
#include "config/store_files.h"
#include "platform/utf.h"
#include "imap/imap_folder_test_support.h"
#include "model/imap_folders.h"
#include "msgbase/unix_msg_base.h"
#include "tests/support/folder_payloads.h"

namespace imap_change_test {

using namespace imap_folder_test;
using namespace imap_test;

// A small message whose text names N (CR LF line ends, as the server keeps it).
inline std::string Message(int N, const std::string &MsgId = {}) {
  std::string id = MsgId.empty() ? "<m" + std::to_string(N) + "@pellam.test>" : MsgId;
  return "From: a@pellam.test\r\nTo: b@pellam.test\r\nSubject: message " + std::to_string(N) +
         "\r\nMessage-ID: " + id + "\r\nDate: Tue, 01 Dec 2026 10:00:00 +0000\r\n\r\nBody " + std::to_string(N) +
         "\r\n";
}

// Holds the account's one connection: sends NOOP and ends only when
// released, so that tasks queued meanwhile meet in the queue.
class TBlockerTask : public TImapCmdTask {
public:
  TBlockerTask(std::atomic<bool> &ARunning, std::atomic<bool> &AReleased)
      : fRunning(ARunning), fReleased(AReleased) {}
  std::u16string Caption() override { return u"Hold"; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
  std::int32_t Priority() override { return 1000; }
  void Start(TImapThread &AThread) override {
    TImapCmdTask::Start(AThread);
    LastCmd = SendCommand(std::make_unique<TImapNoopRfcCommand>());
  }
  void CommandCompleted(std::int32_t N, TImapStdResponse, TImapTokenList &) override {
    if (N != LastCmd) return;
    fRunning = true;
    WaitUntil([&] { return fReleased.load(); }, 20000);
    ImapCmdTaskFinished();
  }

private:
  std::atomic<bool> &fRunning, &fReleased;
};

inline std::string WithCrLf(const std::string &S) {
  std::string r;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == '\n' && (i == 0 || S[i - 1] != '\r')) r += '\r';
    r += S[i];
  }
  return r;
}

class ImapChangeDovecot : public ImapFolderListDovecot {
public:
  void SetUp() override {
    ImapFolderListDovecot::SetUp();
    fPrevName = MsgBaseFileNameOfFolder();
    MsgBaseFileNameOfFolder() = [this](TMailFolder *F) {
      auto it = fFiles.find(F);
      if (it == fFiles.end()) return fPrevName(F);
      if (FailStoreAt && ++fOpens[F] == FailStoreAt) return Unwritable("MESSAGES");
      return it->second;
    };
  }
  void TearDown() override {
    Release();
    if (User) User->OnlineTask.reset();
    if (User2) User2->OnlineTask.reset();
    ImapFolderListDovecot::TearDown();
    User2 = nullptr;
    MsgBaseFileNameOfFolder() = fPrevName;
  }
  // A local folder of the account with a base of its own; Unwritable: its base cannot be opened.
  TMailFolder *LocalFolder(const std::string &Name, bool Unwritable = false) {
    fLocal.push_back(std::make_unique<TMailFolder>());
    TMailFolder *F = fLocal.back().get();
    F->User = User;
    fFiles[F] = Unwritable ? this->Unwritable(Name) : Utf8ToUtf16(Home(Name + ".PLB"));
    return F;
  }
  // A base file name below a plain file, which no base can be made at.
  std::u16string Unwritable(const std::string &Name) {
    std::ofstream(Home("plain-file")) << "x";
    return Utf8ToUtf16(Home("plain-file") + "/" + Name + ".PLB");
  }
  // Occupies the connection until Release (the account must be started).
  void Hold() {
    fRunning = false;
    fReleased = false;
    TProtocolCmdTask *r = new TBlockerTask(fRunning, fReleased);
    ASSERT_TRUE(User->OnlineTask->AddRequest(r));
    User->OnlineTask->GetOnline();
    ASSERT_TRUE(WaitUntil([&] { return fRunning.load(); })) << Trace();
  }
  void Release() { fReleased = true; }
  // A second account of the same server, user tester2, with its own queue.
  TMailFolder *SecondAccountInbox() {
    User2 = Add(u"Other", uptIMAP);
    TAccountSettings a(*User2);
    a.SetReceiveHost(u"127.0.0.1");
    a.SetPort_Imap(Dovecot->Port);
    a.SetTimeout(20);
    a.SetReceiveUser(u"tester2");
    a.SetReceivePassword(u"secret");
    // The private Dovecot speaks without TLS on the loopback.
    a.Set_AllowCleartextLogon(true);
    a.SetImapMaxMultiPort(1);
    AccountFiles(*User2).LoadFolders(false);
    User2->OnlineTask = std::make_unique<TImapConnectionCentreMailTask>(User2);
    static_cast<TImapConnectionCentreMailTask *>(User2->OnlineTask.get())->ConnectionTimes.IdleStart = 60000;
    return FindDBImapFolder(*User2, u"INBOX", u"INBOX", true, nullptr);
  }
  // The stored payloads of a folder by index (deleted ones too).
  std::vector<std::string> Payloads(TMailFolder *F) { return FolderPayloads(F, false); }

  TUser *User2 = nullptr;
  // The open of a local folder's base that fails (1 the first), 0 for none.
  int FailStoreAt = 0;
  // Starts the server with Profile plus "slash", the account with its trace,
  // and makes the account's online task the fixture's queue.
  void StartAccount(std::vector<std::string> Profile) {
    Profile.push_back("slash");
    Start(Profile);
    TraceOn();
    User->OnlineTask = std::move(Online);
  }
  // The account against a server on Port (a scripted one), with its trace.
  void StartAccountOn(std::uint16_t Port) {
    User = Add(u"Work", uptIMAP);
    TAccountSettings a(*User);
    a.SetReceiveHost(u"127.0.0.1");
    a.SetPort_Imap(Port);
    a.SetTimeout(20);
    a.SetReceiveUser(u"tester");
    a.SetReceivePassword(u"secret");
    // The private Dovecot speaks without TLS on the loopback.
    a.Set_AllowCleartextLogon(true);
    a.SetImapMaxMultiPort(1);
    // The scripted server answers only what the tests send; no subscription check on going online.
    User->SetBool(accv::ImapCheckSubscriptions, false);
    AccountFiles(*User).LoadFolders(false);
    TraceOn();
    auto T = std::make_unique<TImapConnectionCentreMailTask>(User);
    T->ConnectionTimes.IdleStart = 60000;
    User->OnlineTask = std::move(T);
  }
  // Gives the account a folder of its own in the test's folder and turns its protocol trace on.
  void TraceOn() {
    ForceDirectoriesLogged(Utf8ToUtf16(Home("account") + "/"));
    ForceDirectoriesLogged(Utf8ToUtf16(Home("trace") + "/"));
    User->SetDirRelative(Utf8ToUtf16(Home("account")));
    TBigIniFile ini(User->DirExpanded() + GetProtocolIniFileName(), IsStoreEncrypted());
    ini.WriteString("IMAP", "Logging", "1");
    ini.WriteString("IMAP", "Log Relative", Home("trace") + "/IMAP.log");
  }
  // The first connection's trace.
  std::string Trace() {
    std::ifstream in(Home("trace") + "/IMAP_1.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The commands the client sent that begin with Word, without their tags;
  // with Task only those sent while a task of that class ran. Without it,
  // the counts and rescans that the server's answers queue on their own
  // (when they run depends on timing) are left out.
  std::vector<std::string> Sent(const std::string &Word, const std::string &Task = {}) {
    static const char *const kOwnWork[] = {"TImapFolderCounterSearchTask", "TImapDownloadFolderContentsAutoIdleRescan_Task"};
    std::vector<std::string> r;
    bool inTask = Task.empty();
    for (std::string l : peer_tool::SplitLines(Trace())) {
      while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.pop_back();
      if (!Task.empty() && l.find("------ " + Task + " started") != std::string::npos) inTask = true;
      if (!Task.empty() && l.find("------ " + Task + " finished") != std::string::npos) inTask = false;
      if (Task.empty())
        for (const char *own : kOwnWork) {
          if (l.find(std::string("------ ") + own + " started") != std::string::npos) inTask = false;
          if (l.find(std::string("------ ") + own + " finished") != std::string::npos) inTask = true;
        }
      if (!inTask) continue;
      const auto at = l.find(" C: ");
      if (at == std::string::npos || l.size() < at + 10) continue;
      std::string cmd = l.substr(at + 4);
      const auto sp = cmd.find(' ');
      // A command starts with its tag; lines of a message literal do not.
      if (sp == std::string::npos || sp == 0 || cmd.find_first_not_of("0123456789") != sp) continue;
      cmd = cmd.substr(sp + 1);
      if (cmd.rfind(Word, 0) == 0) r.push_back(cmd);
    }
    return r;
  }
  TMailFolder *Folder(const std::u16string &Name) { return FindDBImapFolder(*User, Name, Name, true, nullptr); }
  bool Doveadm2(const std::vector<std::string> &Args, std::string *Out = nullptr, const std::string &In = {},
                const std::string &AUser = "tester") {
    std::vector<std::string> a = Args;
    // "-u" follows the command's words ("flags add", "mailbox create", "fetch").
    const bool twoWords = a[0] == "flags" || a[0] == "mailbox";
    a.insert(a.begin() + (twoWords ? 2 : 1), {"-u", AUser});
    return Dovecot->Doveadm(a, Out, In);
  }
  // Saves a message on the server; its UID.
  std::uint32_t SaveOnServer(const std::string &Mailbox, const std::string &Text) {
    EXPECT_TRUE(Doveadm2({"save", "-m", Mailbox}, nullptr, Text));
    std::string out;
    EXPECT_TRUE(Doveadm2({"search", "mailbox", Mailbox, "all"}, &out));
    std::uint32_t last = 0;
    for (const std::string &l : peer_tool::SplitLines(out)) {
      const auto sp = l.rfind(' ');
      if (sp != std::string::npos) last = static_cast<std::uint32_t>(std::stoul(l.substr(sp + 1)));
    }
    return last;
  }
  // Server flags by UID ("\Seen \Flagged ..." as doveadm prints them).
  std::map<std::uint32_t, std::string> ServerFlags(const std::string &Mailbox) {
    std::string out;
    EXPECT_TRUE(Doveadm2({"fetch", "uid flags", "mailbox", Mailbox}, &out));
    std::map<std::uint32_t, std::string> r;
    std::uint32_t uid = 0;
    for (const std::string &l : peer_tool::SplitLines(out)) {
      if (l.rfind("uid: ", 0) == 0) uid = static_cast<std::uint32_t>(std::stoul(l.substr(5)));
      if (l.rfind("flags:", 0) != 0) continue;
      // \Recent belongs to the session, not to the message.
      std::string flags;
      std::istringstream in(l.substr(6));
      for (std::string w; in >> w;)
        if (w != "\\Recent") flags += (flags.empty() ? "" : " ") + w;
      r[uid] = flags;
    }
    return r;
  }
  // The whole text of every message on the server, by UID.
  std::map<std::uint32_t, std::string> ServerTexts(const std::string &Mailbox) {
    std::map<std::uint32_t, std::string> r;
    std::string out;
    EXPECT_TRUE(Doveadm2({"search", "mailbox", Mailbox, "all"}, &out));
    for (const std::string &l : peer_tool::SplitLines(out)) {
      const auto sp = l.rfind(' ');
      if (sp == std::string::npos) continue;
      const std::uint32_t uid = static_cast<std::uint32_t>(std::stoul(l.substr(sp + 1)));
      std::string text;
      EXPECT_TRUE(Doveadm2({"fetch", "text", "mailbox", Mailbox, "uid", std::to_string(uid)}, &text));
      // doveadm prints "text:" and a line end before the message, and the
      // message as the Maildir file holds it (LF); IMAP serves it with CR LF.
      const auto nl = text.find('\n');
      r[uid] = WithCrLf(nl == std::string::npos ? text : text.substr(nl + 1));
    }
    return r;
  }
  // Stores messages in F's local base under the server UIDs (0: none); their indexes.
  std::vector<std::int32_t> StoreLocal(TMailFolder *F, const std::vector<std::pair<std::uint32_t, std::string>> &Msgs,
                                       std::uint32_t Flags = 0) {
    std::vector<std::int32_t> r;
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    for (const auto &[uid, text] : Msgs) {
      TMemoryStream S;
      S.WriteString(text);
      S.SetPosition(0);
      r.push_back(MB.StoreMsgExMemo(&S, uid ? std::to_string(uid) : std::string(), Flags, 0, u""));
    }
    MB.EndWriteEx();
    return r;
  }
  std::uint32_t LocalFlags(TMailFolder *F, std::int32_t Idx) {
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginRead());
    const std::uint32_t f = MB.GetMsgFlags(Idx);
    MB.EndRead();
    return f;
  }
  std::function<std::u16string(TMailFolder *)> fPrevName;
  std::map<TMailFolder *, std::u16string> fFiles;
  std::map<TMailFolder *, int> fOpens;
  std::vector<std::unique_ptr<TMailFolder>> fLocal;
  std::atomic<bool> fRunning{false}, fReleased{false};

  // Runs an action's MainAction (releasing a held connection) and waits until its tasks finished.
  void RunAction(TMailMessageAction *A) {
    A->MainAction();
    Release();
    ASSERT_TRUE(WaitUntil([&] { return A->CmdTasks().empty() || A->Terminated(); })) << Trace();
  }
};

}  // namespace imap_change_test
