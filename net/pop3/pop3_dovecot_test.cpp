// POP3 sessions against Dovecot: the three ways of connecting, each with its
// logon, fetching what a test delivered into the Maildir.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>

#include <sys/inotify.h>
#include <unistd.h>

#include "filters/engine/pop_store_hooks.h"
#include "filters/engine/text_conditions.h"
#include "filters/rules/filter_storage.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/making_actions.h"
#include "filters/rules/message_filters.h"
#include "foundation/text_utils.h"
#include "model/account_filters.h"
#include "model/model_services.h"
#include "net/pop3/pop3_mail_task.h"
#include "net/pop3/pop3_session.h"
#include "net/tasks/connection_centre.h"
#include "net/tasks/mail_checkers.h"
#include "net/pop3/pop3_test_support.h"
#include "net/tls/tls_socket.h"
#include "net/tls/tls_verify.h"
#include "tests/support/cert_files.h"

namespace {

using namespace pop3_test;

class Pop3DovecotTest : public Pop3Test {
protected:
  void SetUp() override {
    Pop3Test::SetUp();
    fOldEngine = TlsVerifyEngineClass();
    SetTlsVerifyEngineClass(tveInternal);
    SetTrustedRootBook(nullptr);
  }
  void TearDown() override {
    SetTrustedRootBook(nullptr);
    SetTlsVerifyEngineClass(fOldEngine);
    Pop3Test::TearDown();
  }
  // Delivers a message (LF line ends) into the user's Maildir.
  void Deliver(TDovecotPeer &P, const std::string &Msg) { ASSERT_EQ(P.Save(Msg), 0); }
  // Delivers the numbered messages 0 to Count - 1 and answers them in order.
  std::vector<std::string> DeliverNumbered(TDovecotPeer &P, int Count);
  std::string MailboxCount(TDovecotPeer &P) { return P.InboxStatus(); }
  // The profile as before its first check: no stored message, nothing known
  // as read (or, with AlsoDeleted, as deleted), and the lists on disk.
  void StartWithAnEmptyProfile(bool AlsoDeleted) {
    for (auto &[F, File] : fFiles) std::remove(Utf16ToUtf8(File).c_str());
    FinalizeMBase();
    AccountFiles(*U).ReadMsgs.Clear();
    if (AlsoDeleted) AccountFiles(*U).DelMsgs.Clear();
    ASSERT_TRUE(AccountFiles(*U).StoreMsgData());
  }
  TTlsVerifyEngineClass fOldEngine{};
};

bool Contains(const std::vector<std::string> &L, const std::string &S) {
  return std::find(L.begin(), L.end(), S) != L.end();
}

std::string Message(int I) {
  std::string M = "From: Sender " + std::to_string(I) + " <s" + std::to_string(I) + "@example.org>\n"
                  "To: tester@example.org\nSubject: message " + std::to_string(I) + "\n"
                  "Message-ID: <m" + std::to_string(I) + "@example.org>\n\n";
  for (int L = 0; L < 5 + I; ++L) M += "line " + std::to_string(L) + " of " + std::to_string(I) + "\n";
  M += ".starts with a dot\n..two dots\n";
  return M;
}

std::vector<std::string> Pop3DovecotTest::DeliverNumbered(TDovecotPeer &P, int Count) {
  std::vector<std::string> Sent;
  for (int I = 0; I < Count; ++I) {
    Sent.push_back(Message(I));
    Deliver(P, Sent.back());
  }
  return Sent;
}

TEST_F(Pop3DovecotTest, FetchesEveryMessageOverEachConnectionKind) {
  PELLAM_NEED_DOVECOT_POP3();
  struct TCase {
    const char *Name;
    int ConnRece;
    TPopAuthMethod Method;
    bool DelMessages;
  };
  const TCase Cases[] = {
      {"plain with APOP", 0, pamApop, false},
      {"STLS with USER/PASS, deleting after fetching", 1, pamUserPass, true},
      {"POP3 over TLS with CRAM-MD5", 2, pamCramMd5, false},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TDovecotPeer Peer;
    ASSERT_NE(Peer.Pop3Port, 0);
    const std::vector<std::uint8_t> Der = PemCertificateDer(Peer.CertFile());
    ASSERT_FALSE(Der.empty());
    SetTrustedRootBook(nullptr);
    TrustedRootBook().AddRoot(Der);
    constexpr int kCount = 50;
    const std::vector<std::string> Sent = DeliverNumbered(Peer, kCount);
    StartWithAnEmptyProfile(true);
    if (HasFatalFailure()) return;
    TAccountSettings A(*U);
    A.SetReceiveHost(u"localhost");
    A.SetAuthMethod(C.Method);
    A.Set_DelMessages(C.DelMessages);
    UsePort(C.ConnRece == 2 ? Peer.Pop3sPort : Peer.Pop3Port, C.ConnRece);

    auto T = Run();
    ASSERT_TRUE(Log.Ended);
    EXPECT_FALSE(T->Error) << EventDump();
    const auto Stored = Payloads(Inbox);
    ASSERT_EQ(Stored.size(), Sent.size()) << EventDump();
    for (int I = 0; I < kCount; ++I) EXPECT_EQ(Stored[static_cast<std::size_t>(I)], WithCrLf(Sent[static_cast<std::size_t>(I)]));
    EXPECT_EQ(Log.Received, kCount);
    const std::vector<std::string> Cmds = T->SentCommands();
    EXPECT_EQ(std::find(Cmds.begin(), Cmds.end(), "PASS") != Cmds.end(), C.Method == pamUserPass)
        << "only USER/PASS sends the password";

    if (C.DelMessages) {
      // Each DELE went out once the message base was durable.
      EXPECT_EQ(T->DeletedMessages, kCount) << EventDump();
      EXPECT_NE(MailboxCount(Peer).find("messages=0"), std::string::npos) << MailboxCount(Peer);
    } else {
      EXPECT_NE(MailboxCount(Peer).find("messages=50"), std::string::npos) << MailboxCount(Peer);
    }

    // The second check finds nothing new.
    T = Run();
    EXPECT_FALSE(T->Error) << EventDump();
    EXPECT_EQ(Payloads(Inbox).size(), Sent.size());
    EXPECT_EQ(Log.Received, 0);

    // Nor does a check after a restart, with the lists read from their files.
    const std::string ReadBefore = AccountFiles(*U).ReadMsgs.Text();
    ASSERT_FALSE(ReadBefore.empty());
    AccountFiles(*U).ReadMsgs.Clear();
    AccountFiles(*U).DelMsgs.Clear();
    AccountFiles(*U).LoadMsgData(false);
    EXPECT_EQ(AccountFiles(*U).ReadMsgs.Text(), ReadBefore);
    T = Run();
    EXPECT_FALSE(T->Error) << EventDump();
    EXPECT_EQ(Payloads(Inbox).size(), Sent.size());
    EXPECT_EQ(Log.Received, 0);
  }
}

// A fresh profile (an empty root book) checks a Dovecot whose certificate
// stands among the system's roots (SSL_CERT_FILE here) without any prompt,
// over TLS and over STLS; the STLS account requires it from then on.
TEST_F(Pop3DovecotTest, AFreshProfileTrustsTheSystemsRootsWithoutAPrompt) {
  PELLAM_NEED_DOVECOT_POP3();
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  const char *old = std::getenv("SSL_CERT_FILE");
  const std::string saved = old ? old : "";
  ::setenv("SSL_CERT_FILE", Peer.CertFile().c_str(), 1);
  SetTrustedRootBook(nullptr);
  auto prompts = std::make_shared<int>(0);
  auto savedPrompt = TlsSocketServices().ShowTlsTrustForm;
  TlsSocketServices().ShowTlsTrustForm = [prompts](TTLSAbstractSocket &, tlsVerifyResult, int) {
    ++*prompts;
    return static_cast<int>(tprCancel);
  };
  for (const int ConnRece : {2, 1}) {
    SCOPED_TRACE(ConnRece == 2 ? "POP3 over TLS" : "STLS");
    Deliver(Peer, Message(ConnRece));
    TAccountSettings A(*U);
    A.SetReceiveHost(u"localhost");
    A.SetAuthMethod(pamUserPass);
    A.Set_ReceiveStartTlsRequired(false);
    UsePort(ConnRece == 2 ? Peer.Pop3sPort : Peer.Pop3Port, ConnRece);
    auto T = Run();
    EXPECT_FALSE(T->Error) << EventDump();
    EXPECT_EQ(Log.Received, 1) << EventDump();
    EXPECT_EQ(TAccountSettings(*U).Get_ReceiveStartTlsRequired(), ConnRece == 1);
  }
  EXPECT_EQ(*prompts, 0);
  TlsSocketServices().ShowTlsTrustForm = savedPrompt;
  if (old)
    ::setenv("SSL_CERT_FILE", saved.c_str(), 1);
  else
    ::unsetenv("SSL_CERT_FILE");
}

// A Dovecot that accepts only TLS 1.3 ends the TLS 1.2 handshake without an
// alert, over STLS and over POP3 over TLS: the check fails with the reason,
// fetches nothing and leaves every message on the server.
TEST_F(Pop3DovecotTest, AServerOfOnlyTls13FailsTheCheckWithTheReason) {
  PELLAM_NEED_DOVECOT_POP3();
  TDovecotPeer Peer({"pop3", "tls13"});
  ASSERT_NE(Peer.Pop3Port, 0);
  TrustedRootBook().AddRoot(PemCertificateDer(Peer.CertFile()));
  for (int I = 0; I < 3; ++I) Deliver(Peer, Message(I));
  for (const int ConnRece : {1, 2}) {
    SCOPED_TRACE(ConnRece == 2 ? "POP3 over TLS" : "STLS");
    fEntries.clear();
    TAccountSettings A(*U);
    A.SetReceiveHost(u"localhost");
    A.SetAuthMethod(pamUserPass);
    A.Set_DelMessages(true);
    A.Set_ReceiveStartTlsRequired(false);
    UsePort(ConnRece == 2 ? Peer.Pop3sPort : Peer.Pop3Port, ConnRece);
    auto T = Run();
    EXPECT_TRUE(T->Error) << EventDump();
    EXPECT_TRUE(HasEvent(70, "closed the connection during the TLS handshake; it may accept only TLS 1.3 or other "
                             "ciphers"))
        << EventDump();
    EXPECT_EQ(Log.Received, 0);
    EXPECT_TRUE(Payloads(Inbox).empty());
    const std::vector<std::string> Cmds = T->SentCommands();
    const std::vector<std::string> Expected =
        ConnRece == 1 ? std::vector<std::string>{"CAPA", "STLS"} : std::vector<std::string>();
    EXPECT_EQ(Cmds, Expected);
    EXPECT_NE(MailboxCount(Peer).find("messages=3"), std::string::npos) << MailboxCount(Peer);
  }
}

// A POP3-over-TLS connection cut in the middle of the messages (a TCP close
// without close_notify): the session ends in error, every message stored
// is whole, and the next check brings the rest once each.
TEST_F(Pop3DovecotTest, AConnectionCutInTheMiddleStoresNothingPartial) {
  PELLAM_NEED_DOVECOT_POP3();
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3sPort, 0);
  SetTrustedRootBook(nullptr);
  TrustedRootBook().AddRoot(PemCertificateDer(Peer.CertFile()));
  constexpr int kCount = 20;
  std::vector<std::string> Sent;
  for (int I = 0; I < kCount; ++I) {
    Sent.push_back(Message(I) + std::string(4000, 'x') + "\n");
    Deliver(Peer, Sent.back());
  }
  TAccountSettings A(*U);
  A.SetReceiveHost(u"localhost");
  A.SetAuthMethod(pamCramMd5);
  A.Set_DelMessages(false);
  TTempDir proxyDir("pop3cut");
  TScriptPeer Proxy("recording_proxy.py", {std::to_string(Peer.Pop3sPort), proxyDir / "record", "40000"});
  ASSERT_NE(Proxy.Port, 0);
  UsePort(Proxy.Port, 2);
  auto T = Run();
  EXPECT_TRUE(T->Error) << EventDump();
  auto Stored = Payloads(Inbox);
  EXPECT_LT(Stored.size(), Sent.size()) << "the cut came before the end";
  for (std::size_t I = 0; I < Stored.size(); ++I) EXPECT_EQ(Stored[I], WithCrLf(Sent[I])) << "message " << I;

  UsePort(Peer.Pop3sPort, 2);
  T = Run();
  EXPECT_FALSE(T->Error) << EventDump();
  Stored = Payloads(Inbox);
  ASSERT_EQ(Stored.size(), Sent.size()) << EventDump();
  for (std::size_t I = 0; I < Stored.size(); ++I) EXPECT_EQ(Stored[I], WithCrLf(Sent[I])) << "message " << I;
}

// Dovecot announces PIPELINING: a check of many messages has a window of
// RETRs in flight. A connection cut in the middle of the messages, whether
// the account leaves them on the server or deletes them, stores every whole
// message once and in order, removes nothing from the server, and the next
// check fetches only the messages still missing and ends with the server as
// the account wants it.
TEST_F(Pop3DovecotTest, APipelinedCheckCutInTheMiddleLosesNothing) {
  PELLAM_NEED_DOVECOT_POP3();
  constexpr int kCount = 120;
  for (const bool Delete : {false, true}) {
    SCOPED_TRACE(Delete ? "deleting after storing" : "leaving on the server");
    TDovecotPeer Peer;
    ASSERT_NE(Peer.Pop3Port, 0);
    std::vector<std::string> Sent;
    for (int I = 0; I < kCount; ++I) {
      Sent.push_back(Message(I) + std::string(static_cast<std::size_t>(500 + (I * 37) % 3000), 'x') + "\n");
      Deliver(Peer, Sent.back());
    }
    StartWithAnEmptyProfile(true);
    if (HasFatalFailure()) return;
    TAccountSettings A(*U);
    A.SetReceiveHost(u"localhost");
    A.SetAuthMethod(pamApop);
    A.Set_DelMessages(Delete);
    auto Retrs = [](const std::vector<std::string> &Cmds) {
      return std::count_if(Cmds.begin(), Cmds.end(), [](const std::string &C) { return C.rfind("RETR ", 0) == 0; });
    };
    // The cut falls about a third of the way through the messages.
    TTempDir proxyDir("pop3pipecut");
    TScriptPeer Proxy("recording_proxy.py", {std::to_string(Peer.Pop3Port), proxyDir / "record", "150000"});
    ASSERT_NE(Proxy.Port, 0);
    UsePort(Proxy.Port, 0);
    auto T = Run();
    EXPECT_TRUE(T->Error) << EventDump();
    EXPECT_TRUE(Contains(T->SentCommands(), "CAPA"));
    EXPECT_FALSE(Contains(T->SentCommands(), "QUIT"));
    auto Stored = Payloads(Inbox);
    ASSERT_GT(Stored.size(), 0u) << EventDump();
    ASSERT_LT(Stored.size(), Sent.size()) << "the cut came before the end";
    for (std::size_t I = 0; I < Stored.size(); ++I) EXPECT_EQ(Stored[I], WithCrLf(Sent[I])) << "message " << I;
    EXPECT_NE(MailboxCount(Peer).find("messages=" + std::to_string(kCount)), std::string::npos) << MailboxCount(Peer);
    const std::size_t First = Stored.size();

    UsePort(Peer.Pop3Port, 0);
    T = Run();
    EXPECT_FALSE(T->Error) << EventDump();
    EXPECT_EQ(Retrs(T->SentCommands()), static_cast<long>(kCount - First)) << "only the missing ones";
    Stored = Payloads(Inbox);
    ASSERT_EQ(Stored.size(), Sent.size()) << EventDump();
    for (std::size_t I = 0; I < Stored.size(); ++I) EXPECT_EQ(Stored[I], WithCrLf(Sent[I])) << "message " << I;
    EXPECT_NE(MailboxCount(Peer).find("messages=" + std::to_string(Delete ? 0 : kCount)), std::string::npos)
        << MailboxCount(Peer);
    if (Delete) {
      EXPECT_EQ(T->DeletedMessages, kCount) << "the first check's messages too, once stored";
    }
  }
}

// An account that logs on with USER/PASS and does not allow clear text:
// STARTTLS where Dovecot offers it, CRAM-MD5 on a plain connection where it
// offers that, and no password at all where it offers neither.
TEST_F(Pop3DovecotTest, AUserPassAccountSendsNoPasswordInClearText) {
  PELLAM_NEED_DOVECOT_POP3();
  struct TCase {
    const char *Name;
    std::vector<std::string> Options;
    int ConnRece;
    bool LogsOn;
    std::vector<std::string> Sent, NotSent;
  };
  const TCase Cases[] = {
      {"STARTTLS offered", {"pop3"}, 1, true, {"CAPA", "STLS", "USER tester", "PASS"}, {}},
      {"a plain connection to a server with CRAM-MD5", {"pop3", "apop"}, 0, true, {"CAPA", "AUTH CRAM-MD5"},
       {"USER tester", "PASS"}},
      {"a plain connection to a server with only PLAIN and LOGIN", {"pop3"}, 0, false, {"CAPA"},
       {"USER tester", "PASS", "AUTH PLAIN"}},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TDovecotPeer Peer(C.Options);
    ASSERT_NE(Peer.Pop3Port, 0);
    SetTrustedRootBook(nullptr);
    TrustedRootBook().AddRoot(PemCertificateDer(Peer.CertFile()));
    for (int I = 0; I < 3; ++I) Deliver(Peer, Message(I));
    StartWithAnEmptyProfile(false);
    if (HasFatalFailure()) return;
    TAccountSettings A(*U);
    A.SetReceiveHost(u"localhost");
    A.SetAuthMethod(pamUserPass);
    A.Set_DelMessages(false);
    A.Container().SetBool(kAccAllowPlainPopLogon, false);
    UsePort(Peer.Pop3Port, C.ConnRece);
    TakeEvents();
    fEntries.clear();

    auto T = Run();
    ASSERT_TRUE(Log.Ended);
    EXPECT_EQ(T->Error, !C.LogsOn) << EventDump();
    EXPECT_EQ(Payloads(Inbox).size(), C.LogsOn ? 3u : 0u) << EventDump();
    const std::vector<std::string> Cmds = T->SentCommands();
    for (const std::string &Want : C.Sent)
      EXPECT_NE(std::find(Cmds.begin(), Cmds.end(), Want), Cmds.end()) << Want;
    for (const std::string &Not : C.NotSent)
      EXPECT_EQ(std::find(Cmds.begin(), Cmds.end(), Not), Cmds.end()) << Not;
    if (!C.LogsOn) {
      EXPECT_TRUE(HasEvent(70, "Account \"Pop\": the server localhost offers neither TLS")) << EventDump();
    }
  }
}

TEST_F(Pop3DovecotTest, TheIncomingFiltersSortWhatASessionFetches) {
  PELLAM_NEED_DOVECOT_POP3();
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  // An incoming filter moves the messages whose subject says "[list]" to
  // the account's Lists folder.
  TMailFolder *Lists = NewTreeFolder(U, u"Lists");
  AddListMoveFilter(*U, fDir, u"lists", u"Lists");
  if (HasFatalFailure()) return;

  std::vector<std::uintptr_t> Changed;
  auto OldPost = MainWindowServices().PostToMainWindow;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t, std::uintptr_t L) {
    if (Msg == WM_MODEL_FOLDER_CHANGED) Changed.push_back(L);
  };
  for (int I = 0; I < 10; ++I) {
    std::string M = Message(I);
    if (I == 3 || I == 7) M.replace(M.find("Subject: "), 9, "Subject: [list] ");
    Deliver(Peer, M);
  }
  TAccountSettings(*U).SetAuthMethod(pamApop);
  UsePort(Peer.Pop3Port, 0);
  auto T = Run();
  MainWindowServices().PostToMainWindow = OldPost;
  ASSERT_TRUE(Log.Ended);
  EXPECT_FALSE(T->Error) << EventDump();
  EXPECT_EQ(Payloads(Inbox).size(), 8u) << EventDump();
  const auto Filed = Payloads(Lists);
  ASSERT_EQ(Filed.size(), 2u) << EventDump();
  EXPECT_NE(Filed[0].find("Subject: [list] message 3"), std::string::npos);
  EXPECT_NE(Filed[1].find("Subject: [list] message 7"), std::string::npos);
  // The main window hears of both folders that got mail.
  EXPECT_NE(std::find(Changed.begin(), Changed.end(), reinterpret_cast<std::uintptr_t>(Inbox)), Changed.end());
  EXPECT_NE(std::find(Changed.begin(), Changed.end(), reinterpret_cast<std::uintptr_t>(Lists)), Changed.end());
  // The Inbox lists hear of the messages that stayed there, not of the two
  // that the filter moved on.
  std::vector<std::int32_t> AddedToInbox;
  for (auto &C : fHolders->Changers)
    if (C->ChangeAction() == mlaAdd && C->GetFolder(0) == Inbox)
      for (std::int32_t K = 0; K < C->FolderMessageCount(Inbox); ++K) AddedToInbox.push_back(C->FolderMessage(Inbox, K));
  EXPECT_EQ(AddedToInbox, (std::vector<std::int32_t>{0, 1, 2, 4, 5, 6, 8, 9}));
  AccountFilters(*U).UnloadSorting();
}

// The temporary files of the private temporary folder, sorted.
std::vector<std::string> TempFiles() {
  std::vector<std::string> R;
  for (const auto &E : std::filesystem::directory_iterator(Utf16ToUtf8(GetTempDir())))
    if (E.path().extension() == ".tmp") R.push_back(E.path().string());
  std::sort(R.begin(), R.end());
  return R;
}

// A temporary folder of the session's own while it lives: the private one
// under the usual base is shared with every other test process of the user
// (the server's tools keep the usual one).
struct TOwnTmpDir {
  TTempDir Dir{"pop3tmp"};
  std::string Prev;
  bool Had;
  TOwnTmpDir() : Had(std::getenv("TMPDIR") != nullptr) {
    if (Had) Prev = std::getenv("TMPDIR");
    setenv("TMPDIR", Dir.Path().c_str(), 1);
  }
  ~TOwnTmpDir() {
    if (Had)
      setenv("TMPDIR", Prev.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
};

// Counts the temporary files made in the program's temporary folder while it lives.
class TTempFileCounter {
public:
  TTempFileCounter() : fFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fFd >= 0) inotify_add_watch(fFd, Utf16ToUtf8(GetTempDir()).c_str(), IN_CREATE);
  }
  ~TTempFileCounter() {
    if (fFd >= 0) close(fFd);
  }
  TTempFileCounter(const TTempFileCounter &) = delete;
  TTempFileCounter &operator=(const TTempFileCounter &) = delete;
  bool Watching() const { return fFd >= 0; }
  // The files made since the last call.
  int Made() {
    int N = 0;
    alignas(inotify_event) char Buf[8192];
    for (;;) {
      const ssize_t Got = read(fFd, Buf, sizeof Buf);
      if (Got <= 0) break;
      for (ssize_t At = 0; At < Got;) {
        const auto *E = reinterpret_cast<const inotify_event *>(Buf + At);
        if (E->len > 0 && std::string(E->name).ends_with(".tmp")) ++N;
        At += static_cast<ssize_t>(sizeof(inotify_event) + E->len);
      }
    }
    return N;
  }

private:
  int fFd;
};

// Messages reach the store thread in memory or, above the receive buffer's
// size or when store hooks look at files, through temporary files; either
// way each arrives whole and no temporary file stays behind.
TEST_F(Pop3DovecotTest, SmallAndLargeMessagesArriveWholeWithAndWithoutStoreHooks) {
  PELLAM_NEED_DOVECOT_POP3();
  using HSeesFile = TTestStoreHook<1>;
  std::string Big = Message(1);
  while (Big.size() < (3u << 19)) Big += "a long body line to pass the size of the receive buffer\n";
  const std::vector<std::string> Sent = {Message(0), Big, Message(2)};
  for (bool Hooked : {false, true}) {
    SCOPED_TRACE(Hooked ? "with a store hook" : "without store hooks");
    TDovecotPeer Peer;
    ASSERT_NE(Peer.Pop3Port, 0);
    for (const std::string &M : Sent) Deliver(Peer, M);
    for (auto &[F, File] : fFiles) std::remove(Utf16ToUtf8(File).c_str());
    FinalizeMBase();
    AccountFiles(*U).ReadMsgs.Clear();
    std::vector<bool> HookSawFile;
    std::optional<TRegisteredHooks<HSeesFile>> Registered;
    if (Hooked) {
      Registered.emplace();
      HSeesFile::Before = [&](TUser *, TPOPQueueMessage &Q, bool &) {
        HookSawFile.push_back(!Q.fFileNameW.empty() && IsExistingFile(Q.fFileNameW));
      };
    }
    TAccountSettings(*U).SetAuthMethod(pamApop);
    UsePort(Peer.Pop3Port, 0);
    TOwnTmpDir ownTmp;
    const std::vector<std::string> Before = TempFiles();
    auto T = Run();
    ASSERT_TRUE(Log.Ended);
    EXPECT_FALSE(T->Error) << EventDump();
    const auto Stored = Payloads(Inbox);
    ASSERT_EQ(Stored.size(), Sent.size()) << EventDump();
    for (std::size_t I = 0; I < Sent.size(); ++I) EXPECT_EQ(Stored[I], WithCrLf(Sent[I])) << I;
    if (Hooked) {
      EXPECT_EQ(HookSawFile, std::vector<bool>(Sent.size(), true));
    }
    std::vector<std::string> Left;
    for (const std::string &F : TempFiles())
      if (!std::binary_search(Before.begin(), Before.end(), F)) Left.push_back(F);
    EXPECT_EQ(Left, std::vector<std::string>{});
  }
}

// A check of 50 messages with a store hook class registered: where it
// applies to the account its hook sees every message, as a file, in queue
// order, and the messages are stored as the server has them; where it does
// not, small messages stay in memory and no temporary file is made.
TEST_F(Pop3DovecotTest, AStoreHookSeesEveryFetchedMessageOnlyWhereItsClassApplies) {
  PELLAM_NEED_DOVECOT_POP3();
  using HCounts = TTestStoreHook<1>;
  constexpr int kCount = 50;
  for (bool Applies : {true, false}) {
    SCOPED_TRACE(Applies ? "the class applies" : "the class does not apply");
    TRegisteredHooks<HCounts> Registered;
    HCounts::Applies = [this, Applies](TUser *A) { return Applies && A == U; };
    std::vector<std::string> Seen;
    HCounts::Before = [&Seen](TUser *, TPOPQueueMessage &Q, bool &) {
      const std::string Head = "Subject: ";
      std::string Text(static_cast<std::size_t>(Q.Stream()->GetSize()), '\0');
      Q.Stream()->SetPosition(0);
      Q.Stream()->ReadBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
      const std::size_t At = Text.find(Head);
      Seen.push_back(At == std::string::npos ? "" : Text.substr(At, Text.find('\r', At) - At));
    };
    TDovecotPeer Peer;
    ASSERT_NE(Peer.Pop3Port, 0);
    std::vector<std::string> Sent, Subjects;
    for (int I = 0; I < kCount; ++I) {
      Sent.push_back(Message(I));
      Subjects.push_back("Subject: message " + std::to_string(I));
      Deliver(Peer, Sent.back());
    }
    for (auto &[F, File] : fFiles) std::remove(Utf16ToUtf8(File).c_str());
    FinalizeMBase();
    AccountFiles(*U).ReadMsgs.Clear();
    TAccountSettings(*U).SetAuthMethod(pamApop);
    UsePort(Peer.Pop3Port, 0);
    TOwnTmpDir ownTmp;
    TTempFileCounter Made;
    ASSERT_TRUE(Made.Watching());
    auto T = Run();
    ASSERT_TRUE(Log.Ended);
    EXPECT_FALSE(T->Error) << EventDump();
    EXPECT_EQ(Seen, Applies ? Subjects : std::vector<std::string>{});
    const auto Stored = Payloads(Inbox);
    ASSERT_EQ(Stored.size(), Sent.size()) << EventDump();
    for (std::size_t I = 0; I < Sent.size(); ++I) EXPECT_EQ(Stored[I], WithCrLf(Sent[I])) << I;
    const int Files = Made.Made();
    if (Applies)
      EXPECT_EQ(Files, kCount);
    else
      EXPECT_EQ(Files, 0);
  }
}

// A session that fetches faster than its messages are stored (a store hook
// slows the store down) waits for room in the store queue: every message of
// a mailbox longer than the queue arrives whole and in the server's order,
// and each is counted once.
TEST_F(Pop3DovecotTest, AFetchLongerThanTheStoreQueueLosesNothingAndKeepsOrder) {
  PELLAM_NEED_DOVECOT_POP3();
  using HSlow = TTestStoreHook<1>;
  constexpr int kCount = 300;
  TRegisteredHooks<HSlow> Registered;
  HSlow::Applies = [this](TUser *A) { return A == U; };
  int Before = 0;
  HSlow::Before = [&Before](TUser *, TPOPQueueMessage &, bool &) {
    ++Before;
    usleep(2000);
  };
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  const std::vector<std::string> Sent = DeliverNumbered(Peer, kCount);
  StartWithAnEmptyProfile(true);
  if (HasFatalFailure()) return;
  TAccountSettings(*U).SetAuthMethod(pamApop);
  UsePort(Peer.Pop3Port, 0);
  auto T = Run();
  ASSERT_TRUE(Log.Ended);
  EXPECT_FALSE(T->Error) << EventDump();
  EXPECT_EQ(Before, kCount);
  const auto Stored = Payloads(Inbox);
  ASSERT_EQ(Stored.size(), Sent.size()) << EventDump();
  for (std::size_t I = 0; I < Sent.size(); ++I) EXPECT_EQ(Stored[I], WithCrLf(Sent[I])) << I;
  EXPECT_EQ(Log.Received, kCount);
  EXPECT_EQ(AccountFiles(*U).ReadMsgs.Count(), kCount);
}

// Messages whose sizes go up and down in one pipelined check (small ones,
// ones that fill much of the receive buffer, one beyond it that goes through
// a file) arrive whole and in order, each logged once as it arrives; the
// read list then holds each message's UID once, under the day it was first
// seen. A second check sees the same UIDs again and fetches nothing; an
// account that deletes on the server ends with an empty mailbox and, once
// the next check finds the messages gone, an empty read list.
TEST_F(Pop3DovecotTest, MessagesOfChangingSizesArriveWholeAndAreMarkedReadOnce) {
  PELLAM_NEED_DOVECOT_POP3();
  const std::vector<std::size_t> Fill = {0, 700000, 10, 1500000, 200, 900000, 0};
  for (const bool Delete : {false, true}) {
    SCOPED_TRACE(Delete ? "deleting after storing" : "leaving on the server");
    TDovecotPeer Peer;
    ASSERT_NE(Peer.Pop3Port, 0);
    std::vector<std::string> Sent;
    for (std::size_t I = 0; I < Fill.size(); ++I) {
      std::string M = Message(static_cast<int>(I));
      while (M.size() < Fill[I]) M += "a body line that makes the message as long as it has to be\n";
      Sent.push_back(M);
      Deliver(Peer, M);
    }
    StartWithAnEmptyProfile(true);
    if (HasFatalFailure()) return;
    TakeEvents();
    fEntries.clear();
    TAccountSettings A(*U);
    A.SetAuthMethod(pamApop);
    A.Set_DelMessages(Delete);
    UsePort(Peer.Pop3Port, 0);
    const auto Arrivals = [this] {
      std::vector<std::string> Subjects;
      for (const auto &E : TakeEvents())
        if (E.Id == 26 && E.Args.size() >= 3) Subjects.push_back(E.Args[2]);
      return Subjects;
    };
    auto T = Run();
    ASSERT_TRUE(Log.Ended);
    EXPECT_FALSE(T->Error) << EventDump();
    const auto Stored = Payloads(Inbox);
    ASSERT_EQ(Stored.size(), Sent.size()) << EventDump();
    for (std::size_t I = 0; I < Sent.size(); ++I) EXPECT_EQ(Stored[I], WithCrLf(Sent[I])) << I;
    std::vector<std::string> Expected;
    for (std::size_t I = 0; I < Sent.size(); ++I) Expected.push_back("message " + std::to_string(I));
    EXPECT_EQ(Arrivals(), Expected);
    EXPECT_EQ(Log.Received, static_cast<int>(Sent.size()));
    const auto ReadUids = [this] {
      std::vector<std::string> Uids;
      const TArenaAnsiStrings &R = AccountFiles(*U).ReadMsgs;
      for (int I = 0; I < R.Count(); ++I) {
        const std::string E = R.Get(I);
        EXPECT_GT(E.size(), 15u) << E;
        EXPECT_EQ(E[14], ' ') << E;
        if (E.size() > 15) Uids.emplace_back(E.substr(15));
      }
      std::sort(Uids.begin(), Uids.end());
      return Uids;
    };
    const std::vector<std::string> First = ReadUids();
    ASSERT_EQ(First.size(), Sent.size());
    EXPECT_EQ(std::adjacent_find(First.begin(), First.end()), First.end()) << "each UID once";
    EXPECT_NE(MailboxCount(Peer).find("messages=" + std::to_string(Delete ? 0 : Sent.size())), std::string::npos)
        << MailboxCount(Peer);
    if (Delete) {
      EXPECT_EQ(T->DeletedMessages, static_cast<int>(Sent.size()));
    }

    // One more message: the second check fetches it alone.
    Sent.push_back(Message(static_cast<int>(Sent.size())));
    Deliver(Peer, Sent.back());
    Expected.push_back("message " + std::to_string(Sent.size() - 1));
    T = Run();
    EXPECT_FALSE(T->Error) << EventDump();
    const std::vector<std::string> Again = T->SentCommands();
    EXPECT_EQ(std::count_if(Again.begin(), Again.end(), [](const std::string &C) { return C.rfind("RETR ", 0) == 0; }),
              1);
    const auto Now = Payloads(Inbox);
    ASSERT_EQ(Now.size(), Sent.size());
    EXPECT_EQ(Now.back(), WithCrLf(Sent.back()));
    EXPECT_EQ(Arrivals(), Expected) << "each arrival logged once";
    const std::vector<std::string> Second = ReadUids();
    EXPECT_EQ(std::adjacent_find(Second.begin(), Second.end()), Second.end()) << "each UID once";
    std::vector<std::string> Added;
    std::set_difference(Second.begin(), Second.end(), First.begin(), First.end(), std::back_inserter(Added));
    EXPECT_EQ(Added.size(), 1u);
    // The read list forgets the messages the server no longer has.
    EXPECT_EQ(Second.size(), Delete ? 1u : Sent.size());
    EXPECT_NE(MailboxCount(Peer).find("messages=" + std::to_string(Delete ? 0 : Sent.size())), std::string::npos)
        << MailboxCount(Peer);
  }
}

// A store hook that puts a file that is not there in place of a message,
// on an account that deletes on the server: that message is neither stored
// (not even empty) nor deleted, the reason is logged, the others arrive;
// the next check, without the hook, fetches it once.
TEST_F(Pop3DovecotTest, AStoreHookNamingAMissingFileKeepsTheMessageOnTheServer) {
  PELLAM_NEED_DOVECOT_POP3();
  using HReplaces = TTestStoreHook<1>;
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  const std::vector<std::string> Sent = DeliverNumbered(Peer, 3);
  TAccountSettings A(*U);
  A.SetAuthMethod(pamApop);
  A.Set_DelMessages(true);
  UsePort(Peer.Pop3Port, 0);
  {
    TRegisteredHooks<HReplaces> Registered;
    int Seen = 0;
    HReplaces::Before = [&Seen](TUser *, TPOPQueueMessage &Q, bool &) {
      if (Seen++ == 1) Q.ReplaceWithFileW(MakeTempFileName() + u".missing");
    };
    auto T = Run();
    ASSERT_TRUE(Log.Ended);
    EXPECT_TRUE(T->Error) << "a message that could not be stored fails the check";
    EXPECT_TRUE(HasEvent(70, "does not exist")) << EventDump();
  }
  EXPECT_EQ(Payloads(Inbox), (std::vector<std::string>{WithCrLf(Sent[0]), WithCrLf(Sent[2])}));
  EXPECT_NE(MailboxCount(Peer).find("messages=1"), std::string::npos) << MailboxCount(Peer);

  FinalizeMBase();
  auto T = Run();
  EXPECT_FALSE(T->Error) << EventDump();
  EXPECT_EQ(Payloads(Inbox), (std::vector<std::string>{WithCrLf(Sent[0]), WithCrLf(Sent[2]), WithCrLf(Sent[1])}));
  EXPECT_NE(MailboxCount(Peer).find("messages=0"), std::string::npos) << MailboxCount(Peer);
}

// A filter of the account's store whose condition is "the subject holds Text".
TMessageFilter *AddSubjectFilter(TFilterStorage &Store, TUser *U, const std::u16string &Name,
                                 const std::u16string &Text) {
  TMsgComplexFilter Group;
  auto Subject = std::make_unique<TMsgSubjectFilter>();
  Subject->SetSearchType(tfsContain);
  Subject->SetMatchTextW(Text);
  Group.Add(std::move(Subject));
  const std::u16string Lines = u"beginFilter\r\nName: " + Name + u"\r\nFilter: " + EscapeSpecialW(Group.GetText()) +
                               u"\r\nIsActive\r\nendFilter";
  TMessageFilter F(U);
  int Pos = 1;
  F.SetText(Lines, Pos);
  return dynamic_cast<TMessageFilter *>(Store.UpdateItem(&F));
}

// Selective download: the filters see the headers (fetched with TOP) of
// the messages to receive; a killing filter has its messages deleted on the
// server unfetched, an ignoring one leaves them there, and a filter that
// fails is logged while the others go on.
TEST_F(Pop3DovecotTest, SelectiveDownloadFiltersKillAndSkipByHeader) {
  PELLAM_NEED_DOVECOT_POP3();
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  AccountFilters(*U).CreateFilterDB(Utf8ToUtf16(fDir + "Pop.ERB"));
  TFilterStorage *Store = AccountFilterStore(*U);
  ASSERT_NE(Store, nullptr);
  TMsgFilterList *Selective = Store->GetFilterSet(kFilterKindSelectiveDownload);
  ASSERT_NE(Selective, nullptr);
  TMessageFilter *Broken = AddSubjectFilter(*Store, U, u"broken", u"message");
  TMessageFilter *Kill = AddSubjectFilter(*Store, U, u"no spam", u"[spam]");
  TMessageFilter *Skip = AddSubjectFilter(*Store, U, u"later", u"[later]");
  ASSERT_TRUE(Broken && Kill && Skip);
  Broken->SetLoadListFromFile(true);
  Broken->SetListFile(Utf8ToUtf16(fDir + "no-such-signal-list.txt"));
  Kill->SetKillAction(fkaKill);
  Skip->SetKillAction(fkaIgnore);
  for (TMessageFilter *F : {Broken, Kill, Skip}) Selective->AddFilter(F);
  Store->UpdateItem(Selective);

  for (int I = 0; I < 6; ++I) {
    std::string M = Message(I);
    if (I == 1) M.replace(M.find("Subject: "), 9, "Subject: [spam] ");
    if (I == 4) M.replace(M.find("Subject: "), 9, "Subject: [later] ");
    Deliver(Peer, M);
  }
  TAccountSettings A(*U);
  A.SetAuthMethod(pamApop);
  A.SetTopLines(0);
  UsePort(Peer.Pop3Port, 0);
  auto T = Run();
  ASSERT_TRUE(Log.Ended);
  EXPECT_FALSE(T->Error) << EventDump();

  const auto Stored = Payloads(Inbox);
  ASSERT_EQ(Stored.size(), 4u) << EventDump();
  for (const std::string &M : Stored) {
    EXPECT_EQ(M.find("[spam]"), std::string::npos);
    EXPECT_EQ(M.find("[later]"), std::string::npos);
  }
  const std::vector<std::string> Cmds = T->SentCommands();
  for (int N = 1; N <= 6; ++N)
    EXPECT_NE(std::find(Cmds.begin(), Cmds.end(), "TOP " + std::to_string(N) + " 0"), Cmds.end()) << N;
  EXPECT_NE(std::find(Cmds.begin(), Cmds.end(), "DELE 2"), Cmds.end());
  EXPECT_EQ(std::find(Cmds.begin(), Cmds.end(), "RETR 2"), Cmds.end());
  EXPECT_EQ(std::find(Cmds.begin(), Cmds.end(), "RETR 5"), Cmds.end());
  EXPECT_EQ(std::find(Cmds.begin(), Cmds.end(), "DELE 5"), Cmds.end());
  // The skipped message stays on the server, the killed one is gone.
  EXPECT_NE(MailboxCount(Peer).find("messages=5"), std::string::npos) << MailboxCount(Peer);

  const std::vector<std::string> Killed = EventArgs(110);
  // The arguments, then the account's name.
  ASSERT_EQ(Killed.size(), 7u) << EventDump();
  EXPECT_EQ(Killed[0], "Sender 1 <s1@example.org>");
  EXPECT_EQ(Killed[1], "tester@example.org");
  EXPECT_EQ(Killed[2], "[spam] message 1");
  EXPECT_EQ(Killed[3], "<m1@example.org>");
  EXPECT_EQ(Killed[4], std::to_string(WithCrLf(Message(1)).size() + 7));
  EXPECT_EQ(Killed[5], "no spam");
  const std::vector<std::string> Skipped = EventArgs(111);
  ASSERT_EQ(Skipped.size(), 7u) << EventDump();
  EXPECT_EQ(Skipped[2], "[later] message 4");
  EXPECT_EQ(Skipped[5], "later");
  const std::vector<std::string> Failed = EventArgs(130);
  ASSERT_EQ(Failed.size(), 3u) << EventDump();
  EXPECT_EQ(Failed[0], "broken");
  EXPECT_NE(Failed[1].find(Utf16ToUtf8(GetLngString(3115))), std::string::npos) << Failed[1];
  AccountFilters(*U).UnloadSorting();
}

// A mail check as the program makes it: the account asks its checker, the
// checker hands a POP3 task to the Connection Centre, the centre runs it
// against Dovecot, the store thread files and filters what came, and the
// ended task leaves the centre's queue.
TEST_F(Pop3DovecotTest, AMailCheckOfTheAccountRunsThroughTheConnectionCentre) {
  PELLAM_NEED_DOVECOT_POP3();
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  for (int I = 0; I < 5; ++I) Deliver(Peer, Message(I));
  RegisterMailCheckers();
  InstallPop3TaskHooks();
  U->SetProtocolType(uptPop);
  TAccountSettings(*U).SetAuthMethod(pamApop);
  UsePort(Peer.Pop3Port, 0);
  std::vector<std::uintptr_t> Changed;
  auto OldPost = MainWindowServices().PostToMainWindow;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t, std::uintptr_t L) {
    if (Msg == WM_MODEL_FOLDER_CHANGED) Changed.push_back(L);
  };

  U->Fetch(true);
  TConnectMonitor *M = ConnectMonitor();
  ASSERT_NE(M, nullptr) << "the check reached the Connection Centre";
  ASSERT_EQ(M->RequestQueue().size(), 1u);
  EXPECT_NE(dynamic_cast<TPOPMailTask *>(M->RequestQueue().front()), nullptr);
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!M->RequestQueue().empty() && std::chrono::steady_clock::now() < Until) {
    ProcessMessages();
    WaitForMessages(20);
  }
  MainWindowServices().PostToMainWindow = OldPost;
  EXPECT_TRUE(M->RequestQueue().empty()) << "the finished task left the queue";
  EXPECT_EQ(Payloads(Inbox).size(), 5u) << EventDump();
  EXPECT_NE(std::find(Changed.begin(), Changed.end(), reinterpret_cast<std::uintptr_t>(Inbox)), Changed.end());
  FreeConnectMonitor();
}

}  // namespace
