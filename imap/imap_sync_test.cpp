#include "imap/imap_sync.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "filters/msgactions/msglist_holders.h"
#include "imap/imap_content_tasks.h"
#include "imap/imap_folder_counters.h"
#include "imap/imap_folder_list.h"
#include "imap/imap_folder_responses.h"
#include "imap/imap_folder_test_support.h"
#include "imap/imap_watcher.h"
#include "model/account_settings.h"
#include "model/message_record.h"
#include "msgbase/unix_msg_base.h"

namespace {

using namespace imap_folder_test;
using namespace imap_test;

// What the listings of the test tasks ended with.
struct TListingEnd {
  TImapGetFolderContentsKind Kind;
  std::uint32_t HighUID;
  // Local messages marked gone when the listing ended (before any later task ran).
  std::size_t Gone = 0;
  bool operator==(const TListingEnd &O) const { return Kind == O.Kind && HighUID == O.HighUID; }
};

std::size_t GoneIn(TMailFolder *F) {
  std::size_t n = 0;
  TUnixMsgBase MB(F);
  if (!MB.BeginRead()) return n;
  for (std::int32_t i = 0; i < MB.Count(); ++i) n += (MB.GetMsgFlags(i) & kImapGoneFlag) != 0;
  MB.EndRead();
  return n;
}

struct TListingLog {
  std::mutex Lock;
  std::vector<TListingEnd> Ends;
  TListingEnd Last() {
    std::lock_guard<std::mutex> l(Lock);
    return Ends.empty() ? TListingEnd{fcsUndef, 12345} : Ends.back();
  }
};

// A listing task that notes how its listing ended.
template <class Base> class TLoggedListing : public Base {
public:
  template <class... A>
  TLoggedListing(TListingLog &ALog, A &&...Args) : Base(std::forward<A>(Args)...), fLog(ALog) {}
  void ListingFinished() override {
    {
      std::lock_guard<std::mutex> l(fLog.Lock);
      fLog.Ends.push_back({this->GetFolderContentsKind(), this->HighUID(), GoneIn(this->Folder())});
    }
    Base::ListingFinished();
  }

private:
  TListingLog &fLog;
};

// A message-list holder that records the size of every batch of new records.
class TBatchHolders : public IMsgListHolders {
public:
  explicit TBatchHolders(TMailFolder *F) : fFolder(F) {}
  void ContentAvailable(TMailFolder *, std::uint32_t,
                        const std::function<std::unique_ptr<TMsgContent>(TMsgLoadOptions)> &) override {}
  TMsgTextSelection *ViewSelection(void *) override { return nullptr; }
  void AddPreviewText(const std::u16string &, std::uint64_t) override {}
  void BroadcastChange(std::unique_ptr<TMsgListChanger> C) override {
    if (!C || C->ChangeAction() != mlaAdd) return;
    std::lock_guard<std::mutex> l(Lock);
    Batches.push_back(C->FolderMessageCount(fFolder));
  }
  std::vector<std::int32_t> Take() {
    std::lock_guard<std::mutex> l(Lock);
    return std::exchange(Batches, {});
  }

private:
  TMailFolder *fFolder;
  std::mutex Lock;
  std::vector<std::int32_t> Batches;
};

struct TLocalRecord {
  std::uint32_t Flags = 0;
  std::int32_t Size = 0;
  std::string Subject, From;
};

// Selects its folder and ends.
class TSelectOnlyTask : public TImapSelectFolderTask {
public:
  explicit TSelectOnlyTask(TMailFolder *F) : TImapSelectFolderTask(F) {}
  std::u16string Caption() override { return u"select"; }
  std::int32_t Priority() override { return 10; }
  bool CanBeAbortedWithoutConsequences() override { return true; }

protected:
  void FolderSelected(std::int32_t, TImapStdResponse, TImapTokenList *) override { ImapCmdTaskFinished(); }
};

class ImapSyncDovecot : public ImapFolderListDovecot {
public:
  void TearDown() override {
    SetMsgListHolders(nullptr);
    if (fContentHookSet) ImapSyncHooks().CreateFolderContentsContentTask = fContentHook;
    if (fFolderHookSet) ImapFolderListHooks().CreateDownloadFolderContentsTask = fFolderHook;
    ImapFolderListDovecot::TearDown();
  }
  // The server, the account and its INBOX; the account's online task is
  // made the way the program makes it (which marks every folder for a
  // flags refresh).
  void StartSync(bool AMakeInbox = true) {
    Start({"slash"});
    UseProgramOnlineTasks();
    if (AMakeInbox) {
      Inbox = MakeInbox();
      ASSERT_NE(Inbox, nullptr);
    }
    GoOnline();
    std::string home;
    ASSERT_TRUE(Dovecot->Doveadm({"user", "-f", "home", "tester"}, &home));
    while (!home.empty() && (home.back() == '\n' || home.back() == '\r')) home.pop_back();
    Maildir = home + "/Maildir";
  }
  // A new session: a new online task.
  void GoOnline() {
    User->OnlineTask.reset();
    Task = static_cast<TImapConnectionCentreMailTask *>(User->GetOnlineTask());
    ASSERT_NE(Task, nullptr);
    // Every folder's flags are due for a refresh in a new session (the
    // account marks them so when it makes its online task).
    if (Inbox) Inbox->SetBool(fldv::ImapRefetchFlags, true);
  }
  // Writes messages First..Last straight into the Maildir (the server gives
  // them UIDs in the order of their names when it next looks).
  void WriteMessages(int First, int Last, const std::function<std::string(int)> &Text = MessageText) {
    // The files belong to the owner of the mail folder (the server's user when running as root).
    const std::filesystem::path homeDir = std::filesystem::path(Maildir).parent_path();
    struct stat home {};
    ASSERT_EQ(stat(homeDir.parent_path().c_str(), &home), 0);
    for (const std::string &d : {homeDir.string(), Maildir, Maildir + "/new", Maildir + "/cur", Maildir + "/tmp"}) {
      std::filesystem::create_directories(d);
      ASSERT_EQ(chown(d.c_str(), home.st_uid, home.st_gid), 0);
    }
    for (int i = First; i <= Last; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/new/1700000000.M%06dP1.test", i);
      std::ofstream(Maildir + name, std::ios::binary) << Text(i);
      ASSERT_EQ(chown((Maildir + name).c_str(), home.st_uid, home.st_gid), 0);
    }
  }
  static std::string MessageText(int I) {
    const std::string n = std::to_string(I);
    return "From: Sender " + n + " <s" + n + "@example.org>\r\nTo: t@example.org\r\nSubject: Note " + n +
           "\r\nMessage-ID: <m" + n + "@example.org>\r\nDate: Sat, 19 Dec 2026 10:00:00 +0000\r\n\r\nBody " +
           std::string(static_cast<std::size_t>(I % 7) * 10, 'x') + "\r\n";
  }
  // Runs a task on the account's online task until it finished.
  void RunTask(TImapUpdaterTask *T) { RunToEnd(*Task, T); }
  void List(TImapUpdaterTask *T) { RunTask(T); }
  TListingEnd ListManual() {
    List(new TLoggedListing<TImapDownloadFolderContentsUserInterfaceRescan_Task>(Log, nullptr, Inbox));
    return Log.Last();
  }
  // The connection selects another folder and so sees the INBOX afresh when it comes back.
  void ReselectInbox() {
    if (!fOther) {
      ASSERT_TRUE(Doveadm({"mailbox", "create", "Other"}));
      fOther = FindDBImapFolder(*User, u"Other", u"Other", true, User->Folders);
      ASSERT_NE(fOther, nullptr);
    }
    RunTask(new TSelectOnlyTask(fOther));
  }
  // The local base by server UID.
  std::map<std::uint32_t, TLocalRecord> Local() {
    std::map<std::uint32_t, TLocalRecord> r;
    TUnixMsgBase MB(Inbox);
    if (!MB.BeginRead()) return r;
    for (std::int32_t i = 0; i < MB.Count(); ++i) {
      TMailMessage *M = MB.GetMsgHeader(i, Inbox);
      if (!M) continue;
      EXPECT_EQ(r.count(M->ServerDwordUID()), 0u) << "a UID twice: " << M->ServerDwordUID();
      r[M->ServerDwordUID()] = {M->BaseFlags(), M->Size, M->GetItem(13), M->GetItem(5)};
      M->Free();
    }
    MB.EndRead();
    return r;
  }
  // doveadm's view: UID -> (flags, virtual size).
  std::map<std::uint32_t, std::pair<std::string, std::int32_t>> ServerView() {
    std::map<std::uint32_t, std::pair<std::string, std::int32_t>> r;
    std::string out;
    EXPECT_TRUE(Dovecot->Doveadm({"fetch", "-u", "tester", "uid flags size.virtual", "mailbox", "INBOX", "all"}, &out));
    std::uint32_t uid = 0;
    std::string flags;
    for (const std::string &l : peer_tool::SplitLines(out)) {
      if (l.rfind("uid: ", 0) == 0) uid = static_cast<std::uint32_t>(std::stoul(l.substr(5)));
      else if (l.rfind("flags:", 0) == 0) flags = l.size() > 7 ? l.substr(7) : "";
      else if (l.rfind("size.virtual: ", 0) == 0) r[uid] = {flags, std::stoi(l.substr(14))};
    }
    return r;
  }
  // The stored bytes and flags of every message, by server UID.
  std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> Stored() {
    std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> r;
    TUnixMsgBase MB(Inbox);
    if (!MB.BeginRead()) return r;
    for (std::int32_t i = 0; i < MB.Count(); ++i) {
      TMailMessage *M = MB.GetMsgHeader(i, Inbox);
      if (!M) continue;
      std::string text;
      MB.ReadMessage(i, text);
      r[M->ServerDwordUID()] = {M->BaseFlags(), text};
      M->Free();
    }
    MB.EndRead();
    return r;
  }
  // True once no message of the INBOX has its body only on the server.
  bool NoneRemote() {
    const auto stored = Stored();
    return !stored.empty() && std::none_of(stored.begin(), stored.end(), [](const auto &E) {
      return (E.second.first & mmflag::Remote) != 0;
    });
  }
  // The folder's downloads as the program's start-up makes them.
  void InstallContentTasks() {
    fContentHook = ImapSyncHooks().CreateFolderContentsContentTask;
    fContentHookSet = true;
    ImapSyncHooks().CreateFolderContentsContentTask = [](TAbstractMailAction *A, bool ForceFull, std::int64_t Size,
                                                         std::uint32_t UID, std::int32_t BaseIdx,
                                                         TMailFolder *F) -> TImapCmdTask * {
      if (ForceFull) return new TImapGetMessageContentAsFolderContentsFullTask(A, Size, UID, BaseIdx, F);
      return new TImapGetMessageContentAsFolderContentsHeadersAndTextTask(A, false, Size, UID, BaseIdx, F);
    };
  }
  // The check's download of every folder as the program's start-up makes it.
  void InstallFolderDownloads() {
    fFolderHook = ImapFolderListHooks().CreateDownloadFolderContentsTask;
    fFolderHookSet = true;
    ImapFolderListHooks().CreateDownloadFolderContentsTask = [](TMailFolder *F, TAbstractMailAction *A) -> TImapCmdTask * {
      return new TImapDownloadFolderContentsTask(A, F);
    };
  }
  std::size_t GoneCount() {
    std::size_t n = 0;
    for (auto &[uid, rec] : Local()) n += (rec.Flags & kImapGoneFlag) != 0;
    return n;
  }

  TMailFolder *Inbox = nullptr;
  TImapConnectionCentreMailTask *Task = nullptr;
  std::string Maildir;
  TListingLog Log;

private:
  decltype(TImapSyncHooks::CreateFolderContentsContentTask) fContentHook;
  bool fContentHookSet = false;
  decltype(TImapFolderListHooks::CreateDownloadFolderContentsTask) fFolderHook;
  bool fFolderHookSet = false;
  TMailFolder *fOther = nullptr;
};

TEST_F(ImapSyncDovecot, AnEmptyBaseGetsOneRecordPerMessageAsTheServerHoldsIt) {
  StartSync();
  WriteMessages(1, 6);
  ASSERT_TRUE(Dovecot->Doveadm({"mailbox", "status", "-u", "tester", "messages", "INBOX"}));  // the server takes the new files
  ASSERT_TRUE(Doveadm({"flags", "add", "\\Seen", "mailbox", "INBOX", "uid", "2"}));
  ASSERT_TRUE(Doveadm({"flags", "add", "\\Flagged \\Answered", "mailbox", "INBOX", "uid", "5"}));

  EXPECT_EQ(ListManual(), (TListingEnd{fcsGetNewMessages, 0}));
  // The account's task counts the new messages for the check's report.
  EXPECT_EQ(Task->NewMessages.load(), 6);
  const auto local = Local();
  const auto server = ServerView();
  ASSERT_EQ(server.size(), 6u);
  ASSERT_EQ(local.size(), server.size());
  for (const auto &[uid, s] : server) {
    SCOPED_TRACE(uid);
    ASSERT_EQ(local.count(uid), 1u);
    const TLocalRecord &l = local.at(uid);
    EXPECT_EQ((l.Flags & mmflag::Read) != 0, s.first.find("\\Seen") != std::string::npos);
    EXPECT_EQ((l.Flags & mmflag::Flagged) != 0, s.first.find("\\Flagged") != std::string::npos);
    EXPECT_EQ((l.Flags & mmflag::Replied) != 0, s.first.find("\\Answered") != std::string::npos);
    EXPECT_TRUE(l.Flags & mmflag::Remote);
    // The record stores no body, but keeps the size the message has on the server.
    EXPECT_EQ(l.Size, s.second);
    // The files were named in order, so UID n holds message n.
    EXPECT_EQ(l.Subject, "Note " + std::to_string(uid));
    EXPECT_EQ(l.From, "s" + std::to_string(uid) + "@example.org");
  }
  EXPECT_FALSE(Inbox->IsLoading());
}

TEST_F(ImapSyncDovecot, AnUnchangedFolderCostsUidsOnlyAndItsFlagsAreRefreshedOncePerSession) {
  StartSync();
  WriteMessages(1, 500);
  EXPECT_EQ(ListManual(), (TListingEnd{fcsGetNewMessages, 0}));
  ASSERT_EQ(Local().size(), 500u);
  // The first listing of old messages in the session refreshes every flag,
  // later ones list UIDs only; nothing is marked gone, nothing doubled.
  ASSERT_TRUE(Doveadm({"flags", "add", "\\Seen", "mailbox", "INBOX", "uid", "7"}));
  EXPECT_EQ(ListManual(), (TListingEnd{fcsUpdateFlags, 500}));
  EXPECT_TRUE(Local().at(7).Flags & mmflag::Read);
  EXPECT_EQ(ListManual(), (TListingEnd{fcsDiscoverExpunged, 500}));
  EXPECT_EQ(ListManual(), (TListingEnd{fcsDiscoverExpunged, 500}));
  EXPECT_EQ(Local().size(), 500u);
  EXPECT_EQ(GoneCount(), 0u);
  // A new session refreshes the flags again.
  GoOnline();
  EXPECT_EQ(ListManual(), (TListingEnd{fcsUpdateFlags, 500}));
  EXPECT_EQ(GoneCount(), 0u);
  // New mail on the server: only it is fetched with its envelope.
  WriteMessages(501, 503);
  ReselectInbox();
  EXPECT_EQ(ListManual(), (TListingEnd{fcsDiscoverExpunged, 500}));
  const auto local = Local();
  EXPECT_EQ(local.size(), 503u);
  EXPECT_EQ(local.at(503).Subject, "Note 503");
}

TEST_F(ImapSyncDovecot, AMessageExpungedUnseenIsMarkedGoneByAFullListingNotByAnIdleRescan) {
  StartSync();
  WriteMessages(1, 6);
  ListManual();
  ListManual();  // the session's flags refresh
  // The connection selects another folder, so it does not hear of the expunge.
  ReselectInbox();
  ASSERT_TRUE(Dovecot->Doveadm({"expunge", "-u", "tester", "mailbox", "INBOX", "uid", "3"}));
  // Only the listings of the test run: the rescan a changed count asks for is left out.
  auto prevRescan = ImapFolderResponseHooks().CreateIdleRescanTask;
  ImapFolderResponseHooks().CreateIdleRescanTask = [](TMailFolder *, bool) -> TImapCmdTask * { return nullptr; };

  // (The counter search that the changed count asks for runs after the
  // listing on the one connection and may find the gap itself: the base is
  // read as each listing ends.)
  List(new TLoggedListing<TImapDownloadFolderContentsAutoIdleRescan_Task>(Log, nullptr, true, Inbox));
  EXPECT_EQ(Log.Last(), (TListingEnd{fcsGetNewMessages, 6}));
  EXPECT_EQ(Log.Last().Gone, 0u);

  EXPECT_EQ(ListManual(), (TListingEnd{fcsDiscoverExpunged, 6}));
  EXPECT_EQ(Log.Last().Gone, 1u);
  const auto local = Local();
  for (const auto &[uid, rec] : local) EXPECT_EQ((rec.Flags & kImapGoneFlag) != 0, uid == 3) << uid;
  ImapFolderResponseHooks().CreateIdleRescanTask = prevRescan;
}

TEST_F(ImapSyncDovecot, NewRecordsAreWrittenInBatchesEveryFiveSeconds) {
  StartSync();
  WriteMessages(1, 12);
  auto holders = std::make_shared<TBatchHolders>(Inbox);
  SetMsgListHolders(holders);
  // Two seconds a clock reading: past five seconds at every third message.
  auto *T = new TImapDownloadFolderContentsUserInterfaceRescan_Task(nullptr, Inbox);
  auto now = std::make_shared<std::int64_t>(1000000000);
  T->Clock = [now] { return *now += 20000000; };
  List(T);
  EXPECT_EQ(holders->Take(), (std::vector<std::int32_t>{3, 3, 3, 3}));
  EXPECT_EQ(Local().size(), 12u);
  // A frozen clock: one batch at the end.
  WriteMessages(13, 17);
  ReselectInbox();
  T = new TImapDownloadFolderContentsUserInterfaceRescan_Task(nullptr, Inbox);
  T->Clock = [] { return std::int64_t(1000000000); };
  List(T);
  EXPECT_EQ(holders->Take(), (std::vector<std::int32_t>{5}));
  EXPECT_EQ(Local().size(), 17u);
}

// A folder downloaded whole after its listing: one download task per
// message, each handed to the connection as the one before it ends. The
// connection's socket waits are made longer than the test may take, so a
// download that waited for the end of a wait (or for the IDLE time) instead
// of starting when it is handed over never ends in time; every message is
// then stored as the server holds it.
// The downloads go in UID ranges, a few hundred messages a command, not one
// round trip a message (the client's side of the wire is recorded).
TEST_F(ImapSyncDovecot, ADownloadOfEveryMessageGoesInUidRangesAndStoresEachOneWhole) {
  StartSync();
  InstallContentTasks();
  TRecordingProxy proxy(Dovecot->Port);
  ASSERT_NE(proxy.Port, 0);
  TAccountSettings(*User).SetPort_Imap(proxy.Port);
  Task->ConnectionTimes.WaitSliceMs = 600000;
  constexpr int kCount = 400;
  WriteMessages(1, kCount);
  Inbox->SetInt(dwnv::Mode, 1);
  Inbox->SetInt(dwnv::Unread, 2);
  Inbox->SetInt(dwnv::Read, 2);
  List(new TImapDownloadFolderContentsTask(nullptr, Inbox));
  ASSERT_TRUE(WaitUntil([&] { return NoneRemote(); }, 120000)) << "the downloads stalled";
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), static_cast<std::size_t>(kCount));
  for (const auto &[uid, rec] : stored) {
    SCOPED_TRACE(uid);
    EXPECT_EQ(rec.first & (mmflag::Remote | mmflag::RemoteTxtOnly | mmflag::RemoteHdrOnly), 0u);
    EXPECT_EQ(rec.second, MessageText(static_cast<int>(uid)));
  }
  const std::string wire = proxy.ClientBytes();
  std::size_t fetches = 0;
  for (std::size_t p = wire.find("BODY.PEEK[])"); p != std::string::npos; p = wire.find("BODY.PEEK[])", p + 1)) ++fetches;
  EXPECT_GE(fetches, 1u);
  EXPECT_LE(fetches, static_cast<std::size_t>(kCount) / 100) << wire.substr(0, 4000);
  EXPECT_TRUE(std::regex_search(wire, std::regex(R"( UID FETCH \d+:\d+ \(UID FLAGS BODY\.PEEK\[\]\)\r\n)")))
      << wire.substr(0, 4000);
}

// A new account whose INBOX the server holds unsubscribed (Dovecot's way
// with a new mailbox): its first check, as the mail checker runs it, finds
// the INBOX in the tree and stores every message whole.
TEST_F(ImapSyncDovecot, ANewAccountsFirstCheckDownloadsTheUnsubscribedInbox) {
  StartSync(false);
  InstallContentTasks();
  InstallFolderDownloads();
  User->SetBool(accv::ImapCheckSubscriptions, true);
  constexpr int kCount = 30;
  WriteMessages(1, kCount);
  std::string subscribed;
  ASSERT_TRUE(Doveadm({"mailbox", "list", "-s"}, &subscribed));
  ASSERT_EQ(subscribed, "");
  ASSERT_EQ(FindDBImapFolder(*User, u"INBOX", u"", false, nullptr), nullptr);
  // What the mail checker does at a check by hand.
  Task->GetOnline();
  TProtocolCmdTask *check = TImapDownloadAllFoldersTask::ForCheck(*User, true);
  ASSERT_TRUE(Task->AddRequest(check));
  Inbox = FindDBImapFolder(*User, u"INBOX", u"", false, nullptr);
  ASSERT_NE(Inbox, nullptr);
  EXPECT_EQ(User->Inbox, Inbox);
  EXPECT_EQ(Inbox->Owner, User->Folders);
  ASSERT_TRUE(WaitUntil([&] { return Stored().size() == kCount && NoneRemote(); }, 60000)) << Stored().size();
  for (const auto &[uid, rec] : Stored()) EXPECT_EQ(rec.second, MessageText(static_cast<int>(uid))) << uid;
  // An automatic check takes it too.
  EXPECT_EQ(TImapDownloadAllFoldersTask::FoldersToDownload(*User, false), std::vector<TMailFolder *>{Inbox});
}

// The user opened a new account's INBOX before its first check: the list
// made the folder's base of headers. The check still fetches every message
// whole, each body once (the UIDs of the client's body fetches on the wire),
// and a second check fetches the new message's body alone.
TEST_F(ImapSyncDovecot, AnInboxOpenedBeforeTheFirstCheckStillGetsEveryBodyOnce) {
  StartSync();
  InstallContentTasks();
  InstallFolderDownloads();
  TRecordingProxy proxy(Dovecot->Port);
  ASSERT_NE(proxy.Port, 0);
  TAccountSettings(*User).SetPort_Imap(proxy.Port);
  constexpr int kCount = 12;
  WriteMessages(1, kCount);
  ListManual();
  ASSERT_EQ(Stored().size(), static_cast<std::size_t>(kCount));
  ASSERT_FALSE(NoneRemote()) << "the list stored the headers only";
  auto check = [&] {
    TProtocolCmdTask *T = TImapDownloadAllFoldersTask::ForCheck(*User, true);
    ASSERT_TRUE(Task->AddRequest(T));
  };
  check();
  ASSERT_TRUE(WaitUntil([&] { return NoneRemote(); }, 60000)) << "the check left messages without their bodies";
  for (const auto &[uid, rec] : Stored()) EXPECT_EQ(rec.second, MessageText(static_cast<int>(uid))) << uid;
  // Every UID of the body fetches, ranges expanded.
  auto bodyFetches = [&] {
    std::map<std::uint32_t, int> n;
    const std::string wire = proxy.ClientBytes();
    const std::regex fetch(R"( UID FETCH ([0-9:,]+) \(UID FLAGS BODY\.PEEK\[\]\)\r\n)");
    for (auto it = std::sregex_iterator(wire.begin(), wire.end(), fetch); it != std::sregex_iterator(); ++it) {
      std::stringstream set((*it)[1].str());
      for (std::string item; std::getline(set, item, ',');) {
        const std::size_t colon = item.find(':');
        const std::uint32_t a = static_cast<std::uint32_t>(std::stoul(item.substr(0, colon)));
        const std::uint32_t b = colon == std::string::npos ? a : static_cast<std::uint32_t>(std::stoul(item.substr(colon + 1)));
        for (std::uint32_t u = std::min(a, b); u <= std::max(a, b); ++u) ++n[u];
      }
    }
    return n;
  };
  std::map<std::uint32_t, int> once;
  for (int i = 1; i <= kCount; ++i) once[static_cast<std::uint32_t>(i)] = 1;
  EXPECT_EQ(bodyFetches(), once);
  // A second check with one new message on the server fetches that body alone.
  WriteMessages(kCount + 1, kCount + 1);
  ReselectInbox();
  check();
  ASSERT_TRUE(WaitUntil([&] { return Stored().size() == kCount + 1 && NoneRemote(); }, 60000)) << Stored().size();
  once[kCount + 1] = 1;
  EXPECT_EQ(bodyFetches(), once);
}

// A message of a text part and an attachment, of about ABytes bytes.
std::string TextAndAttachment(int I, std::size_t ABytes) {
  std::string data;
  while (data.size() < ABytes) data += "JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFIvRmlsdGVyIC9GbGF0ZURlY29kZT4+\r\n";
  const std::string n = std::to_string(I);
  return "From: s" + n + "@example.org\r\nTo: t@example.org\r\nSubject: Doc " + n +
         "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
         "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nThe text of " + n +
         ".\r\n\r\n--b1\r\nContent-Type: application/pdf; name=\"doc.pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"doc.pdf\"\r\n\r\n" +
         data + "\r\n--b1--\r\n";
}

// The downloads a listing queues are given the size the server reported
// (the stored record holds no body), so the text-only limit of 100 KB lets
// a message of 80 KB come whole and keeps the attachment of one of 200 KB
// on the server.
TEST_F(ImapSyncDovecot, DownloadsAfterAListingKeepToTheTextLimitByTheServerSize) {
  StartSync();
  InstallContentTasks();
  struct {
    int Uid;
    std::size_t Bytes;
    bool Whole;
  } cases[] = {{1, 80000, true}, {2, 200000, false}, {3, 20000, true}, {4, 150000, false}};
  WriteMessages(1, 4, [&](int I) { return TextAndAttachment(I, cases[I - 1].Bytes); });
  {
    TAccountSettings a(*User);
    a.Set_ImapGetTextOnly(true);
    a.Set_ImapUseGetTextLimit(true);
    a.SetImapFullTextLimit(100);
  }
  Inbox->SetInt(dwnv::Mode, 1);
  Inbox->SetInt(dwnv::Unread, 1);
  Inbox->SetInt(dwnv::Read, 1);
  List(new TImapDownloadFolderContentsTask(nullptr, Inbox));
  ASSERT_TRUE(WaitUntil([&] { return NoneRemote(); }, 60000)) << "the downloads did not end";
  const auto stored = Stored();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Uid);
    ASSERT_EQ(stored.count(static_cast<std::uint32_t>(c.Uid)), 1u);
    const auto &[flags, text] = stored.at(static_cast<std::uint32_t>(c.Uid));
    const std::string original = TextAndAttachment(c.Uid, c.Bytes);
    if (c.Whole) {
      EXPECT_EQ(flags & (mmflag::RemoteTxtOnly | mmflag::RemoteHdrOnly), 0u);
      EXPECT_EQ(text, original);
    } else {
      EXPECT_NE(flags & mmflag::RemoteTxtOnly, 0u);
      EXPECT_NE(text.find("The text of " + std::to_string(c.Uid)), std::string::npos);
      EXPECT_NE(text.find("X-IMAP-Size: "), std::string::npos);
      EXPECT_EQ(text.find("JVBERi0xLjQK"), std::string::npos);
    }
  }
  // A record whose attachment stayed on the server still tells its size there.
  EXPECT_EQ(Local().at(2).Size, ServerView().at(2).second);
}

// A scripted server that refuses the UID listing of the old messages.
class ImapSyncScripted : public AccountFixture {
public:
  void SetUp() override {
    AccountFixture::SetUp();
    fAddToCentre = NetworkTaskServices().AddTaskToConnectionCentre;
    NetworkTaskServices().AddTaskToConnectionCentre = [](TMailConnectionCentreTask *) {};
  }
  void TearDown() override {
    Online.reset();
    NetworkTaskServices().AddTaskToConnectionCentre = fAddToCentre;
    AccountFixture::TearDown();
  }
  std::unique_ptr<TImapConnectionCentreMailTask> Online;
  std::function<void(TMailConnectionCentreTask *)> fAddToCentre;
};

TEST_F(ImapSyncScripted, ARefusedUidListingMarksNothingGone) {
  TScriptPeer peer(
      "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1\nS $T OK done\n"
      "C \\d+ LOGIN \"tester\" \"secret\"\nS $T OK logged in\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1\nS $T OK done\n"
      "W \\d+ SELECT .*\nS * 3 EXISTS\nS * OK [UIDVALIDITY 7] ok\nS $T OK [READ-WRITE] selected\n"
      "C \\d+ UID FETCH 4:\\* \\(.*\\)\nS $T OK nothing new\n"
      "C \\d+ UID FETCH 1:3 \\(UID\\)\nS $T NO [SERVERBUG] cannot list\nHOLD\n");
  ASSERT_NE(peer.Port, 0);
  TUser *U = Add(u"Work", uptIMAP);
  TAccountSettings a(*U);
  a.SetReceiveHost(u"127.0.0.1");
  a.SetPort_Imap(peer.Port);
  a.SetTimeout(20);
  a.SetReceiveUser(u"tester");
  a.SetReceivePassword(u"secret");
  // The private Dovecot speaks without TLS on the loopback.
  a.Set_AllowCleartextLogon(true);
  a.SetImapMaxMultiPort(1);
  a.Set_ImapIgnoreFilters(true);
  AccountFiles(*U).LoadFolders(false);
  TMailFolder *F = FindDBImapFolder(*U, u"INBOX", u"INBOX", true, U->Folders);
  ASSERT_NE(F, nullptr);
  StoreImapUidValidity(F, 7);
  {
    TImapFolderWatcher *W = GetFolderWatcher(F, true);
    std::vector<TMailMessage *> L;
    for (std::uint32_t uid : {1u, 2u, 3u}) {
      auto *M = new TMailMessage();
      M->SetServerDwordUID(false, uid);
      M->SetBaseFlags(mmflag::Remote);
      L.push_back(M);
    }
    ASSERT_EQ(W->SetMessages(L, false), 3);
    ReleaseFolderWatcher(W);
  }
  Online = std::make_unique<TImapConnectionCentreMailTask>(U);
  Online->ConnectionTimes.IdleStart = 60000;
  TListingLog log;
  auto *T = new TLoggedListing<TImapDownloadFolderContentsUserInterfaceRescan_Task>(log, nullptr, F);
  auto *Up = new TRecUpdater;
  Up->IncUse();
  T->SetUpdater(Up);
  TProtocolCmdTask *r = T;
  ASSERT_TRUE(Online->AddRequest(r));
  Online->GetOnline();
  EXPECT_TRUE(WaitUntil([&] { return Up->IsFinished(); }));
  Up->DecUse();
  EXPECT_EQ(log.Last(), (TListingEnd{fcsDiscoverExpunged, 3}));
  TUnixMsgBase MB(F);
  ASSERT_TRUE(MB.BeginRead());
  ASSERT_EQ(MB.Count(), 3);
  for (std::int32_t i = 0; i < MB.Count(); ++i) EXPECT_FALSE(MB.GetMsgFlags(i) & kImapGoneFlag) << i;
  MB.EndRead();
}

// A maintenance listing of a kind of its own.
class TPurgeLikeTask : public TImapGetFolderContentsTaskAbstract {
public:
  using TImapGetFolderContentsTaskAbstract::TImapGetFolderContentsTaskAbstract;
  std::u16string Caption() override { return u"purge"; }
  std::int32_t Priority() override { return 5; }
  bool CanBeAbortedWithoutConsequences() override { return true; }
  std::uint8_t DownloadsContent() override { return 2; }
};

class ImapSyncJoin : public AccountFixture {};

TEST_F(ImapSyncJoin, TheKindCodesAndPrioritiesDecideWhichTaskStays) {
  TUser *U = AddWithDir(u"Work", uptIMAP);
  TMailFolder *F = FindDBImapFolder(*U, u"INBOX", u"INBOX", true, U->Folders);
  TMailFolder *G = FindDBImapFolder(*U, u"Other", u"Other", true, U->Folders);
  ASSERT_TRUE(F && G);
  TImapConnectionCentreMailTask online(U);
  enum TKind { Rescan, Download, CopyUid, Purge, Idle, DownloadOther };
  auto make = [&](TKind K) -> TImapCmdTask * {
    switch (K) {
      case Rescan: return new TImapDownloadFolderContentsUserInterfaceRescan_Task(nullptr, F);
      case Download: return new TImapDownloadFolderContentsTask(nullptr, F);
      case CopyUid: return new TImapGetFolderContentsGetCopyUid_Task(nullptr, F);
      case Purge: return new TPurgeLikeTask(nullptr, F);
      case Idle: return new TImapDownloadFolderContentsAutoIdleRescan_Task(nullptr, true, F);
      case DownloadOther: return new TImapDownloadFolderContentsTask(nullptr, G);
    }
    return nullptr;
  };
  enum TOutcome { KeepQueued, KeepNew, Both };
  struct TCase {
    TKind Queued, New;
    TOutcome Outcome;
  };
  const TCase cases[] = {
      {Rescan, Rescan, KeepNew},       // equal kinds and priorities: the newer one
      {Rescan, Download, KeepQueued},  // a mail-check download joins a queued manual rescan
      {Download, Rescan, KeepNew},     // and a manual rescan absorbs a queued download
      {CopyUid, Download, Both},       // a copy-UID listing outranks the download: both run
      {Download, CopyUid, Both},
      {Purge, Download, Both},         // two different content kinds never join
      {Download, Purge, Both},
      {Idle, CopyUid, Both},
      {CopyUid, CopyUid, KeepNew},
      {Download, DownloadOther, Both},  // another folder
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Queued << " then " << c.New);
    TImapCmdTask *q = make(c.Queued), *n = make(c.New);
    std::vector<TImapCmdTask *> pending = {q, n};
    {
      TImapQueueThread queue(online, pending);
      const std::vector<TImapCmdTask *> left = queue.QueuedTasks();
      switch (c.Outcome) {
        case KeepQueued: EXPECT_EQ(left, std::vector<TImapCmdTask *>{q}); break;
        case KeepNew: EXPECT_EQ(left, std::vector<TImapCmdTask *>{n}); break;
        case Both: EXPECT_EQ(left.size(), 2u); break;
      }
      EXPECT_TRUE(F->IsLoading());
    }
    // The queue released the survivor and with it the absorbed task.
    EXPECT_FALSE(F->IsLoading());
    EXPECT_FALSE(G->IsLoading());
  }
}

TEST_F(ImapSyncJoin, DownloadPreferencesComeFromTheFirstFolderUpTheTreeThatDecides) {
  TUser *U = AddWithDir(u"Work", uptIMAP);
  TMailFolder *A = FindDBImapFolder(*U, u"A", u"A", true, U->Folders);
  TMailFolder *B = FindDBImapFolder(*U, u"A/B", u"B", true, A);
  TMailFolder *C = FindDBImapFolder(*U, u"A/B/C", u"C", true, B);
  ASSERT_TRUE(A && B && C);
  ASSERT_EQ(C->Owner, B);
  ASSERT_EQ(B->Owner, A);
  struct TCase {
    std::int32_t ModeA, ModeB, ModeC;
    TDataContainer *ForC, *ForB, *InheritedC;
  };
  const TCase cases[] = {
      {0, 0, 0, U, U, U},
      {2, 0, 0, A, A, A},
      {2, 1, 0, A, B, B},  // B's own preferences apply to B alone (and C sees them as its owner's)
      {0, 1, 1, C, B, B},
      {1, 2, 0, B, B, B},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.ModeA << c.ModeB << c.ModeC);
    A->SetInt(dwnv::Mode, c.ModeA);
    B->SetInt(dwnv::Mode, c.ModeB);
    C->SetInt(dwnv::Mode, c.ModeC);
    EXPECT_EQ(GetImapFldDwnOptions(C), c.ForC);
    EXPECT_EQ(GetImapFldDwnOptions(B), c.ForB);
    EXPECT_EQ(GetImapFldDwnOptionsInherited(C), c.InheritedC);
  }
  B->SetInt(dwnv::Mode, 7);
  EXPECT_THROW(GetImapFldDwnOptions(C), Exception);
}

}  // namespace
