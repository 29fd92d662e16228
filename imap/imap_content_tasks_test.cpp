#include "imap/imap_content_tasks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "filters/msgactions/message_actions.h"
#include "foundation/files_paths.h"
#include "foundation/main_requests.h"
#include "imap/imap_selected_test_support.h"
#include "model/account_settings.h"
#include "net/tasks/task_executor.h"
#include "msgbase/base_names.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"

namespace {

using namespace imap_test;
using namespace imap_selected_test;
using ImapContentDovecot = TSelectedDovecotTest;

// A message of a text part and a PDF attachment of about APdfBytes bytes (base64).
std::string TextAndPdf(const std::string &ASubject, std::size_t APdfBytes) {
  std::string pdf;
  const std::string line = "JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFIvRmlsdGVyIC9GbGF0ZURlY29kZT4+\r\n";
  while (pdf.size() < APdfBytes) pdf += line;
  return "From: a@example.org\r\nTo: b@example.org\r\nSubject: " + ASubject +
         "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
         "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nThe text of " + ASubject +
         ".\r\n\r\n--b1\r\nContent-Type: application/pdf; name=\"doc.pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"doc.pdf\"\r\n\r\n" +
         pdf + "\r\n--b1--\r\n";
}

// Records when the content reached it, and on which thread.
class TRecAction : public TSingleMsgAction {
public:
  explicit TRecAction(std::vector<TRecAction *> *AOrder = nullptr) : TSingleMsgAction(u"load"), fOrder(AOrder) {}
  void GotContent(bool Immediate) override {
    Calls.push_back({std::this_thread::get_id(), Immediate});
    if (fOrder) fOrder->push_back(this);
  }
  std::vector<std::pair<std::thread::id, bool>> Calls;

private:
  std::vector<TRecAction *> *fOrder;
};

// The last progress values of a download.
class TProgress : public TTaskUpdater {
public:
  void UpdateInt(TObject *, std::int32_t AIndex, std::int64_t AValue) override {
    std::lock_guard<std::mutex> l(Lock);
    Last[AIndex] = AValue;
  }
  std::mutex Lock;
  std::map<std::int32_t, std::int64_t> Last;
};

// Catches the loaded tasks posted to the main window.
class TLoadedTasks {
public:
  TLoadedTasks() {
    MainWindowServices().PostToMainWindow = [this](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
      if (Msg != WM_MAIN_REQUEST || W != kMainRequestRunSmallTask) return;
      std::lock_guard<std::mutex> l(fLock);
      fTasks.push_back(reinterpret_cast<TObject *>(L));
    };
  }
  ~TLoadedTasks() {
    MainWindowServices().PostToMainWindow = TMainWindowServices().PostToMainWindow;
    for (TObject *O : Take()) delete O;
  }
  std::vector<TObject *> Take() {
    std::lock_guard<std::mutex> l(fLock);
    return std::exchange(fTasks, {});
  }

private:
  std::mutex fLock;
  std::vector<TObject *> fTasks;
};

// The program's temporary folder lies in a folder of this test while it
// lives, so that files of other programs' runs do not mix with its own.
class TOwnTempFolder {
public:
  TOwnTempFolder() : fHad(std::getenv("TMPDIR") != nullptr), fOld(fHad ? std::getenv("TMPDIR") : "") {
    setenv("TMPDIR", fDir.Path().c_str(), 1);
  }
  ~TOwnTempFolder() {
    if (fHad) setenv("TMPDIR", fOld.c_str(), 1);
    else unsetenv("TMPDIR");
  }

private:
  TTempDir fDir{"imapcontenttmp"};
  bool fHad;
  std::string fOld;
};

std::set<std::string> TempFiles() {
  std::set<std::string> s;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(Utf16ToUtf8(GetTempDir()), ec)) s.insert(e.path().string());
  return s;
}

struct TMessage {
  std::string Text;
  std::uint32_t Uid;
};

class ImapContentFixture : public ImapContentDovecot {
protected:
  // Saves the messages into INBOX.c and makes a local base of their headers.
  void Prepare(const std::vector<std::string> &ATexts) {
    Start();
    ASSERT_TRUE(Doveadm({"mailbox", "create", "INBOX.c"}));
    for (std::size_t i = 0; i < ATexts.size(); ++i) {
      ASSERT_TRUE(Doveadm({"save", "-m", "INBOX.c"}, nullptr, ATexts[i]));
      Messages.push_back({ATexts[i], static_cast<std::uint32_t>(i + 1)});
    }
    F = ServerFolder("INBOX.c");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> recs;
    for (const TMessage &M : Messages) recs.push_back({M.Uid, mmflag::RemoteHdrOnly});
    Base = std::make_unique<TLocalBase>(F.get(), Dir.Path(), recs);
  }
  std::string Stored(std::size_t I) {
    TUnixMsgBase MB(F.get());
    std::string s;
    if (!MB.BeginRead()) return "(no base)";
    MB.ReadMessage(Base->Idx[I], s);
    MB.EndRead();
    return s;
  }
  void SetTextOnly(TUser &U, bool TextOnly, int LimitKB) {
    TAccountSettings a(U);
    a.Set_ImapGetTextOnly(TextOnly);
    a.Set_ImapUseGetTextLimit(LimitKB > 0);
    a.SetImapFullTextLimit(LimitKB);
  }
  TImapCmdTask *Task(std::size_t I, TAbstractMailAction *A = nullptr, bool Force = false) {
    return new TImapGetMessageContentTaskUserClicked(A, Force, static_cast<std::int64_t>(Messages[I].Text.size()),
                                                     Messages[I].Uid, Base->Idx[I], F.get());
  }

  TTempDir Dir{"imapcontent"};
  std::vector<TMessage> Messages;
  std::unique_ptr<TImapMailFolder> F;
  std::unique_ptr<TLocalBase> Base;
};

// Without text only, every download is one FETCH of the whole message, and
// the stored message is the server's byte for byte.
TEST_F(ImapContentFixture, WithoutTextOnlyTheWholeMessageComesInOneFetch) {
  Prepare({TextAndPdf("small", 20000), TextAndPdf("large", 200000)});
  TLoadedTasks loaded;
  TOwnTempFolder ownTemp;
  const std::set<std::string> tempBefore = TempFiles();
  TConnection conn(Dovecot->Port);
  SetTextOnly(conn.User, false, 0);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(conn.Run(Task(i))) << conn.Trace();
    EXPECT_EQ(Stored(i), Messages[i].Text);
    EXPECT_EQ(Base->Flags(i) & (mmflag::RemoteHdrOnly | mmflag::RemoteTxtOnly), 0u);
  }
  const std::string trace = conn.Trace();
  EXPECT_EQ(Occurrences(trace, " UID FETCH "), 2u) << trace;
  EXPECT_EQ(Occurrences(trace, "BODY.PEEK[])"), 2u) << trace;
  EXPECT_FALSE(Has(trace, "BODYSTRUCTURE")) << trace;
  // The body of 200 KB went through a temporary file, which is gone.
  EXPECT_EQ(TempFiles(), tempBefore);
}

// Two listings of one folder queue downloads of the same messages: a message
// an earlier download stored whole is neither fetched nor stored again when
// a later batch names it, and the batch's other message still comes.
TEST_F(ImapContentFixture, AMessageDownloadedAlreadyIsNotFetchedOrStoredAgain) {
  Prepare({TextAndPdf("first", 20000), TextAndPdf("second", 1000)});
  TLoadedTasks loaded;
  TConnection conn(Dovecot->Port);
  SetTextOnly(conn.User, false, 0);
  auto full = [this](std::size_t I) {
    return new TImapGetMessageContentAsFolderContentsFullTask(nullptr, static_cast<std::int64_t>(Messages[I].Text.size()),
                                                              Messages[I].Uid, Base->Idx[I], F.get());
  };
  ASSERT_TRUE(conn.Run(full(0))) << conn.Trace();
  const std::string baseFile = Utf16ToUtf8(MsgBaseFileNameOfFolder()(F.get()));
  const auto before = std::filesystem::file_size(baseFile);
  auto *batch = full(0);
  auto *second = full(1);
  ASSERT_TRUE(batch->AddToBatch(*second));  // the batch keeps the joined task
  ASSERT_TRUE(conn.Run(batch)) << conn.Trace();
  const std::string trace = conn.Trace();
  EXPECT_TRUE(Has(trace, " UID FETCH 2 (UID FLAGS BODY.PEEK[])")) << trace;
  EXPECT_EQ(Occurrences(trace, "BODY.PEEK[])"), 2u) << trace;
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Stored(i), Messages[i].Text) << i;
    EXPECT_EQ(Base->Flags(i) & (mmflag::RemoteHdrOnly | mmflag::RemoteTxtOnly), 0u) << i;
  }
  const auto grown = std::filesystem::file_size(baseFile) - before;
  EXPECT_LT(grown, Messages[0].Text.size()) << "the first message was stored a second time";
}

// A connection cut in the middle of a message's body: the download fails,
// the message stays a header on the local side, and no temporary file is left.
TEST_F(ImapContentFixture, AConnectionCutInTheBodyStoresNothingPartial) {
  Prepare({TextAndPdf("large", 200000)});
  TLoadedTasks loaded;
  TOwnTempFolder ownTemp;
  const std::set<std::string> tempBefore = TempFiles();
  TRecordingProxy proxy(Dovecot->Port, 100000);
  ASSERT_NE(proxy.Port, 0);
  {
    TConnection conn(proxy.Port);
    SetTextOnly(conn.User, false, 0);
    EXPECT_FALSE(conn.Run(Task(0))) << conn.Trace();
  }
  EXPECT_NE(Base->Flags(0) & mmflag::RemoteHdrOnly, 0u);
  EXPECT_NE(Stored(0), Messages[0].Text);
  EXPECT_EQ(Stored(0).find("JVBERi0xLjQK"), std::string::npos) << "no part of the body was kept";
  EXPECT_EQ(TempFiles(), tempBefore);
}

// Text only: the structure first; a message of a text part and a PDF then
// fetches the header and part 1 only and is stored partly, the PDF kept as
// its headers with its size on the server. With the limit at 100 KB a
// message of 80 KB comes whole and one of 200 KB in parts; a message of
// text alone comes whole after its structure.
TEST_F(ImapContentFixture, TextOnlyLeavesTheAttachmentOnTheServerAsTheLimitSays) {
  Prepare({TextAndPdf("one", 20000), TextAndPdf("eighty", 80000), TextAndPdf("twohundred", 200000),
           "From: a@example.org\r\nSubject: plain\r\n\r\nOnly text.\r\n"});
  TLoadedTasks loaded;
  struct TCase {
    std::size_t Msg;
    int LimitKB;
    bool Whole, AskedStructure;
  } cases[] = {{0, 0, false, true}, {1, 100, true, false}, {2, 100, false, true}, {3, 0, true, true}};
  TOwnTempFolder ownTemp;
  const std::set<std::string> tempBefore = TempFiles();
  TConnection conn(Dovecot->Port);
  for (const TCase &c : cases) {
    SCOPED_TRACE(Messages[c.Msg].Text.substr(0, 120));
    SetTextOnly(conn.User, true, c.LimitKB);
    const std::size_t from = conn.Trace().size();
    ASSERT_TRUE(conn.Run(Task(c.Msg))) << conn.Trace();
    const std::string trace = conn.Trace().substr(from);
    const std::string stored = Stored(c.Msg);
    EXPECT_EQ(Has(trace, "BODYSTRUCTURE"), c.AskedStructure) << trace;
    if (c.Whole) {
      // Every part of a text-only message is needed: it comes whole after its structure.
      EXPECT_EQ(stored, Messages[c.Msg].Text);
      EXPECT_TRUE(Has(trace, "BODY.PEEK[])")) << trace;
      continue;
    }
    EXPECT_TRUE(Has(trace, "(UID FLAGS BODY.PEEK[HEADER] BODY.PEEK[1])")) << trace;
    EXPECT_FALSE(Has(trace, "BODY.PEEK[])")) << trace;
    EXPECT_TRUE(Has(stored, "The text of ")) << stored;
    EXPECT_TRUE(Has(stored, "Subject: ")) << stored;
    EXPECT_TRUE(Has(stored, "doc.pdf")) << stored;
    EXPECT_TRUE(Has(stored, "X-IMAP-Size: ")) << stored;
    EXPECT_FALSE(Has(stored, "JVBERi0xLjQK")) << stored.substr(0, 2000);
    EXPECT_NE(Base->Flags(c.Msg) & mmflag::RemoteTxtOnly, 0u);
  }
  EXPECT_EQ(TempFiles(), tempBefore);
}

// The actions that waited for the content hear of it on the main thread,
// through the task posted there, the last one first, and end when it is
// freed; meanwhile the updater saw the bytes come in.
TEST_F(ImapContentFixture, TheWaitingActionsGetTheContentOnTheMainThread) {
  Prepare({TextAndPdf("clicked", 1000)});
  TLoadedTasks loaded;
  std::vector<TRecAction *> order;
  auto *first = new TRecAction(&order), *second = new TRecAction(&order);
  auto *progress = new TProgress;
  progress->IncUse();
  {
    TConnection conn(Dovecot->Port);
    auto *T = static_cast<TImapUpdaterTask *>(Task(0, first));
    second->AddProtocolCmdTask(T);
    T->AddMailAction(second);
    T->SetUpdater(progress);
    ASSERT_TRUE(conn.Run(T)) << conn.Trace();
  }
  {
    std::lock_guard<std::mutex> l(progress->Lock);
    const auto size = static_cast<std::int64_t>(Messages[0].Text.size());
    EXPECT_EQ(progress->Last[481], size);
    EXPECT_EQ(progress->Last[482], size);
  }
  progress->DecUse();
  EXPECT_TRUE(first->Calls.empty());
  std::vector<TObject *> posted = loaded.Take();
  ASSERT_EQ(posted.size(), 1u);
  auto *L = dynamic_cast<TImapMsgLoadedTask *>(posted[0]);
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->Folder(), F.get());
  EXPECT_EQ(L->BaseIndex(), Base->Idx[0]);
  EXPECT_FALSE(first->Terminated());
  L->MainAction();
  EXPECT_EQ(order, (std::vector<TRecAction *>{second, first}));
  for (TRecAction *A : {first, second}) {
    ASSERT_EQ(A->Calls.size(), 1u);
    EXPECT_EQ(A->Calls[0].first, std::this_thread::get_id());
    EXPECT_FALSE(A->Calls[0].second);
  }
  delete L;
  for (TRecAction *A : {first, second}) {
    EXPECT_TRUE(A->Terminated());
    A->Destroy();
  }
}

// A server that announces a body far beyond the size the listing gave ends
// the connection with a clear error before a byte of it is read, and the
// local base keeps its record untouched; a body a little larger than listed
// is stored whole.
TEST(ImapContentScripted, ABodyFarBeyondItsListedSizeEndsTheConnectionUnread) {
  TPlainStore plain;
  TTempDir dir("imapbound");
  const std::string message = "Subject: t\r\n\r\n" + std::string(986, 'x');  // 1000 bytes
  std::string escaped = "Subject: t\\r\\n\\r\\n" + std::string(986, 'x');
  const struct {
    const char *Name;
    std::string Literal;  // the rest of the script from the literal on
    bool Stored;
  } cases[] = {
      // The server would go on sending; the client reads none of it.
      {"300 MiB for a message listed with 873 bytes", "{314572800}\\r\\nxxxxxxxx\nHOLD\n", false},
      {"1000 bytes for a message listed with 873 bytes",
       "{1000}\\r\\n" + escaped + ")\nS $T OK Fetch completed\nHOLD\n", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptPeer peer(std::string(kPreauth) +
                     "C \\d+ SELECT \"Box\"\nS * 1 EXISTS\nS $T OK [READ-WRITE] Select completed\n"
                     "C \\d+ UID FETCH 5 \\(UID FLAGS BODY.PEEK\\[\\]\\)\n"
                     "S * 1 FETCH (UID 5 FLAGS (\\\\Seen) BODY[] " + c.Literal);
    ASSERT_NE(peer.Port, 0);
    auto F = ServerFolder("Box");
    TLocalBase base(F.get(), dir.Path(), {{5, mmflag::RemoteHdrOnly}});
    TLoadedTasks loaded;
    TConnection conn(peer.Port);
    const bool finished =
        conn.Run(new TImapGetMessageContentAsFolderContentsFullTask(nullptr, 873, 5, base.Idx[0], F.get()));
    EXPECT_EQ(finished, c.Stored) << conn.Trace();
    TUnixMsgBase MB(F.get());
    ASSERT_TRUE(MB.BeginRead());
    std::string stored;
    MB.ReadMessage(base.Idx[0], stored);
    const std::uint32_t flags = MB.GetMsgFlags(base.Idx[0]);
    MB.EndRead();
    if (c.Stored) {
      EXPECT_EQ(stored, message);
      EXPECT_EQ(flags & (mmflag::Remote | mmflag::RemoteHdrOnly), 0u);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return conn.Thread->Terminated(); }));
      conn.Thread->WaitForEnd();
      EXPECT_EQ(conn.Thread->CompletionStatus(), itcsUnexpectedImapIrrecoverableError);
      EXPECT_EQ(Utf16ToUtf8(conn.Thread->ErrorText()),
                "The server announced 314572800 bytes for the message of UID 5 in \"Box\", listed with 873 bytes: "
                "the message is not taken");
      EXPECT_NE(flags & mmflag::RemoteHdrOnly, 0u);
      EXPECT_EQ(stored, "Subject: local\r\n\r\nx\r\n");
    }
  }
}

// A server that answers a download without the body, with an empty one or
// with NIL stores nothing: the record stays on the server's side, to be
// fetched again; a body that comes in a later FETCH answer of the same
// command is stored. In a download of two messages together, the one whose
// body came is stored and the other is left as it was.
TEST(ImapContentScripted, ADownloadWithoutItsBodyStoresNoEmptyMessage) {
  TPlainStore plain;
  TTempDir dir("imapnobody");
  const std::string message = "Subject: t\r\n\r\nthe body\r\n";
  const std::string escaped = "Subject: t\\r\\n\\r\\nthe body\\r\\n";
  const std::string literal = "{" + std::to_string(message.size()) + "}\\r\\n" + escaped;
  const std::string local = "Subject: local\r\n\r\nx\r\n";
  const struct {
    const char *Name;
    std::string Fetch;   // the client's command
    std::string Answer;  // the server's untagged answers
    std::vector<bool> Stored;
  } cases[] = {
      {"flags only", "UID FETCH 5 \\(UID FLAGS BODY.PEEK\\[\\]\\)", "S * 1 FETCH (UID 5 FLAGS (\\\\Seen))\n", {false}},
      {"an empty literal", "UID FETCH 5 \\(UID FLAGS BODY.PEEK\\[\\]\\)",
       "S * 1 FETCH (UID 5 FLAGS (\\\\Seen) BODY[] {0}\\r\\n)\n", {false}},
      {"NIL", "UID FETCH 5 \\(UID FLAGS BODY.PEEK\\[\\]\\)", "S * 1 FETCH (UID 5 FLAGS (\\\\Seen) BODY[] NIL)\n",
       {false}},
      {"the body in a later answer", "UID FETCH 5 \\(UID FLAGS BODY.PEEK\\[\\]\\)",
       "S * 1 FETCH (UID 5 FLAGS (\\\\Seen))\nS * 1 FETCH (UID 5 BODY[] " + literal + ")\n", {true}},
      {"two together, the first empty", "UID FETCH 5:6 \\(UID FLAGS BODY.PEEK\\[\\]\\)",
       "S * 1 FETCH (UID 5 FLAGS (\\\\Seen) BODY[] {0}\\r\\n)\nS * 2 FETCH (UID 6 FLAGS (\\\\Seen) BODY[] " + literal +
           ")\n",
       {false, true}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptPeer peer(std::string(kPreauth) +
                     "C \\d+ SELECT \"Box\"\nS * 2 EXISTS\nS $T OK [READ-WRITE] Select completed\nC \\d+ " + c.Fetch +
                     "\n" + c.Answer + "S $T OK Fetch completed\nHOLD\n");
    ASSERT_NE(peer.Port, 0);
    auto F = ServerFolder("Box");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> recs;
    for (std::size_t i = 0; i < c.Stored.size(); ++i) recs.push_back({5 + static_cast<std::uint32_t>(i), mmflag::RemoteHdrOnly});
    TLocalBase base(F.get(), dir.Path(), recs);
    TLoadedTasks loaded;
    TConnection conn(peer.Port);
    auto *task = new TImapGetMessageContentAsFolderContentsFullTask(nullptr, 100, 5, base.Idx[0], F.get());
    if (c.Stored.size() > 1) {
      auto *other = new TImapGetMessageContentAsFolderContentsFullTask(nullptr, 100, 6, base.Idx[1], F.get());
      ASSERT_TRUE(task->AddToBatch(*other));
    }
    EXPECT_TRUE(conn.Run(task)) << conn.Trace();
    for (std::size_t i = 0; i < c.Stored.size(); ++i) {
      SCOPED_TRACE(i);
      TUnixMsgBase MB(F.get());
      ASSERT_TRUE(MB.BeginRead());
      std::string stored;
      MB.ReadMessage(base.Idx[i], stored);
      const std::uint32_t flags = MB.GetMsgFlags(base.Idx[i]);
      MB.EndRead();
      EXPECT_EQ(stored, c.Stored[i] ? message : local);
      EXPECT_EQ((flags & mmflag::RemoteHdrOnly) != 0, !c.Stored[i]);
    }
  }
}

// A click and a preference download of one message stay two tasks, the
// click first; two preference downloads of one message become one.
TEST(ImapContentQueue, AClickAndAPreferenceDownloadStayTwoTasks) {
  TScriptPeer peer("SLEEP 5\n");
  ASSERT_NE(peer.Port, 0);
  TQueueAccount acc(peer.Port);
  TMailFolder *F = acc.AddFolder("INBOX.c", u"c");
  auto task = acc.MakeTask();
  task->GetOnline();
  auto *click = new TRecAction;
  click->fFolder = F;
  click->fMsgIndex = 3;
  click->fServerDwordUID = 7;
  click->fMsgSize = 1234;
  Add(*task, new TImapGetMessageContentAsFolderContentsHeadersAndTextTask(nullptr, false, 1234, 7, 3, F));
  Add(*task, new TImapGetMessageContentAsFolderContentsHeadersAndTextTask(nullptr, false, 1234, 7, 3, F));
  auto *clicked = static_cast<TImapCmdTask *>(task->AddMsgContentRequestUserClicked(click));
  ASSERT_NE(clicked, nullptr);
  EXPECT_EQ(task->AddMsgContentRequestUserClicked(static_cast<TAbstractMailAction *>(nullptr)), nullptr);
  std::vector<std::pair<std::string, std::int32_t>> queued;
  for (TImapCmdTask *t : task->QueueThread()->QueuedTasks()) {
    auto *c = dynamic_cast<TImapGetMessageContentTaskAbstract *>(t);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ServerUID(), 7u);
    EXPECT_EQ(c->BaseIndex(), 3);
    EXPECT_EQ(c->Size(), 1234);
    queued.emplace_back(c->ClassName(), c->Priority());
  }
  EXPECT_EQ(queued, (std::vector<std::pair<std::string, std::int32_t>>{
                        {"TImapGetMessageContentTaskUserClicked", 85},
                        {"TImapGetMessageContentAsFolderContentsHeadersAndTextTask", 5}}));
  EXPECT_THROW(delete new TImapGetMessageContentTaskUserClicked(nullptr, false, 1, 1, -1, F), Exception);
  task.reset();
  EXPECT_TRUE(click->Terminated());
  click->Destroy();
}

// Neighbouring preference downloads share one task, never with itself or a
// click; a queued download of its first message never absorbs that task
// (its other messages would be lost).
TEST(ImapContentQueue, ABatchOfDownloadsIsNeverAbsorbedByADownloadOfItsFirstMessage) {
  TScriptPeer peer("SLEEP 5\n");
  ASSERT_NE(peer.Port, 0);
  TQueueAccount acc(peer.Port);
  TMailFolder *F = acc.AddFolder("INBOX.c", u"c");
  F->User = &acc.User;
  auto task = acc.MakeTask();
  task->GetOnline();
  auto full = [F](std::uint32_t Uid) {
    return new TImapGetMessageContentAsFolderContentsFullTask(nullptr, 100, Uid, static_cast<std::int32_t>(Uid), F);
  };
  auto *batch = full(7);
  auto *second = full(8);
  ASSERT_TRUE(batch->AddToBatch(*second));
  auto *alone = full(9);
  EXPECT_FALSE(batch->AddToBatch(*batch));
  auto *click = new TImapGetMessageContentTaskUserClicked(nullptr, true, 100, 9, 9, F);
  EXPECT_FALSE(alone->AddToBatch(*click));  // another class
  delete click;
  Add(*task, full(7));
  Add(*task, batch);
  Add(*task, full(8));
  std::vector<std::pair<std::uint32_t, std::size_t>> queued;
  for (TImapCmdTask *t : task->QueueThread()->QueuedTasks()) {
    auto *c = dynamic_cast<TImapGetMessageContentTaskAbstract *>(t);
    ASSERT_NE(c, nullptr);
    queued.emplace_back(c->ServerUID(), c->BatchSize());
  }
  EXPECT_EQ(queued, (std::vector<std::pair<std::uint32_t, std::size_t>>{{7, 0}, {7, 1}, {8, 0}}));
  EXPECT_EQ(batch->FindBaseIndexByServerUID(8), 8);
  delete alone;
  task.reset();
}

}  // namespace
