// The restore over real accounts, folders and message bases in a temporary
// working directory: archives written by the backup writer are restored
// into fresh accounts, and crafted archives with hostile names and lengths
// write nothing outside the working directory.

#include "backup/restore_thread.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "addrbook/addr_profile.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "backup/archive_blocks.h"
#include "backup/archive_header.h"
#include "backup/archive_items.h"
#include "backup/backup_writer.h"
#include "backup/book_ldif_transfer.h"
#include "config/config_db.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "model/account_files.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "model/model_startup.h"
#include "model/message_record.h"
#include "msgbase/base_names.h"
#include "msgbase/unix_msg_base.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "config/security_settings.h"
#include "config/workplace_settings.h"
#include "foundation/posted_objects.h"
#include "tests/support/saved_state.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path &P) { return test_files::ReadFile(P.string()); }
void WriteAll(const fs::path &P, const std::string &Data) { test_files::WriteFile(P.string(), Data); }

// The text depends on N alone, so a message stored twice is byte for byte the same and comparisons
// can count copies. The \xE9 byte makes the body 8-bit, so a restore that changed its encoding
// would fail the comparison.
std::string Message(int N) {
  return "From: sender" + std::to_string(N) + "@example.org\r\nSubject: message " + std::to_string(N) +
         "\r\nMessage-ID: <" + std::to_string(N) + "@restore.test>\r\n\r\nbody \xE9\r\n";
}

// Every regular file and link below Dir with its size and a hash of its
// bytes (a link: its target), but for the exception log the fixture keeps.
std::map<std::string, std::string> Listing(const fs::path &Dir, const fs::path &Except = {}) {
  std::map<std::string, std::string> out;
  // A missing directory gives an empty listing; the iterator below would throw on it.
  if (!fs::exists(Dir)) return out;
  for (auto it = fs::recursive_directory_iterator(Dir); it != fs::recursive_directory_iterator(); ++it) {
    // Skipping the entry alone would still let the iterator go down into it. The pending recursion
    // is cancelled first, so nothing below Except is listed either. Except must be spelt exactly
    // as the iterator spells the path.
    if (!Except.empty() && it->path() == Except) {
      it.disable_recursion_pending();
      continue;
    }
    // Failures are logged while a restore runs, so the log may differ between two listings that
    // should be equal.
    if (it->path().filename() == "ex_log.txt") continue;
    // The link test has to come first: is_regular_file follows links, so a link to a file would be
    // listed with its target's bytes, and a link replaced by a copy of that file would go unseen.
    if (it->is_symlink()) {
      out[it->path().string()] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      const std::string data = ReadAll(it->path());
      out[it->path().string()] = std::to_string(data.size()) + " " + std::to_string(std::hash<std::string>()(data));
    }
  }
  return out;
}

// The fixture plays the window of the maintenance centre: a message target records what the thread
// reports and answers its requests, while a hook gives each folder a message base by account and
// path. Errors, Sent and Done grow until a test clears them, so a test that restores more than
// once clears the ones it checks before the next run.
class RestoreThreadTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    SetMainThread();
    SavedBaseName = MsgBaseFileNameOfFolder();
    // The bases lie in the working directory, as the folders' own do.
    MsgBaseFileNameOfFolder() = [this](TMailFolder *F) { return BaseOf(F); };
    // All reports arrive under one message number, with the kind in WParam. The payload's class
    // decides how it is recorded, and one message can match more than one of these tests.
    Wnd = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg != WM_BACKUP_REPORT) return 0;
      if (auto *p = dynamic_cast<TProgressMsg *>(M.Object.get()); p && M.WParam == brcError)
        Errors.push_back(Utf16ToUtf8(p->s));
      if (auto *s = dynamic_cast<TMemoryStream *>(M.Object.get())) Sent.emplace_back(M.WParam, s->DataString());
      // This payload holds a file path. The file is deciphered while the message is handled, and
      // its content is recorded in place of the path.
      if (auto *f = dynamic_cast<TSentStringW *>(M.Object.get())) Sent.emplace_back(M.WParam, Decrypted(f->SW));
      if (M.WParam == brcColoursReplaced) Sent.emplace_back(M.WParam, "");
      if (auto *r = dynamic_cast<TExportABMsg *>(M.Object.get())) {
        if (M.WParam == brcExportBook) HandleExportBookRequest(*r);
        if (M.WParam == brcImportBook) HandleImportBookRequest(*r);
        if (M.WParam == brcCreateBook) HandleCreateBookRequest(*r);
      }
      if (M.WParam == brcRestoreDone || M.WParam == brcBackupDone) Done.push_back(static_cast<long>(M.LParam));
      // The merge's result is the answer the sender gets, so this kind returns from here; the
      // other kinds answer 0. The path has already been recorded in Sent above.
      if (auto *f = dynamic_cast<TSentStringW *>(M.Object.get()); f && M.WParam == brcConfigDB)
        return HandleConfigDBRequest(f->SW);
      return 0;
    });
    // The archive names used throughout are "Work" and "Home"; the account held in Private is the
    // one called "Home".
    Work = MakeAccount(u"Work");
    Private = MakeAccount(u"Home");
  }
  void TearDown() override {
    // The message target and the base name hook both capture this fixture, so both are gone before
    // the base class takes its part down.
    DeallocateMessageTarget(Wnd);
    MsgBaseFileNameOfFolder() = SavedBaseName;
    AccountFixture::TearDown();
  }
  // An account whose folder tree comes from its folder-tree store, as at start-up.
  TUser *MakeAccount(const std::u16string &Name) {
    TUser *U = AddWithDir(Name);
    AccountFiles(*U).LoadFolders(false);
    return U;
  }
  // A folder's base by its account and path, so that a fresh account's
  // folder of the same path finds its own new base.
  std::u16string BaseOf(TMailFolder *F) {
    // Generation is part of the key, so changing it makes each folder of the same account and path
    // resolve to a new, empty base without touching the old ones.
    const std::u16string key = Generation + u"|" + F->User->Name() + u"|" + F->FullNameSearchable();
    auto it = Bases.find(key);
    if (it == Bases.end()) {
      // The directory number is the size of the map before the insertion: 0 for the first folder
      // asked for, then 1, and so on. Entries are never erased, not even by FreshInstallation, so
      // a number is not given out twice.
      const std::string dir = Home("bases/" + std::to_string(Bases.size()));
      fs::create_directories(dir);
      it = Bases.emplace(key, Utf8ToUtf16(dir + "/MESSAGES.EPB")).first;
    }
    return it->second;
  }
  // Stores the messages From up to but not including To. Those whose number divides by 3 stay
  // unread: for 0 to 6, messages 0 and 3 are unread and 1, 2, 4 and 5 are read, which is where the
  // count of four read messages in a later test comes from.
  void Store(TMailFolder *F, int From, int To) {
    TUnixMsgBase MB(BaseOf(F));
    ASSERT_TRUE(MB.BeginWrite());
    for (int i = From; i < To; ++i) {
      TMemoryStream m(Message(i));
      ASSERT_GE(MB.StoreMsgExMemo(&m, {}, i % 3 ? mmflag::Read : 0, 0, u"", nullptr, {}, 1700000000u + i), 0);
    }
    ASSERT_TRUE(MB.Commit());
    MB.EndWrite();
  }
  // The live messages of a folder, each with its synchronised flags.
  std::multiset<std::pair<std::string, std::uint32_t>> Messages(TMailFolder *F) {
    // A multiset keeps equal entries apart, so a message that a restore added a second time makes
    // the result differ. A set would hide it.
    std::multiset<std::pair<std::string, std::uint32_t>> out;
    TUnixMsgBase MB(BaseOf(F));
    // A base that cannot be opened for reading counts as a folder without messages.
    if (!MB.BeginRead()) return out;
    for (std::int32_t i = 0; i < MB.Count(); ++i) {
      if (MB.GetMsgFlags(i) & mmflag::Deleted) continue;
      std::string p;
      EXPECT_TRUE(MB.ReadMessage(i, p));
      // Only these three flags are compared; a difference in any other flag does not fail a test.
      out.emplace(p, MB.GetMsgFlags(i) & (mmflag::Read | mmflag::Replied | mmflag::Flagged));
    }
    MB.EndRead();
    return out;
  }
  // Encrypted is the file's name in the store with a leading "/", because it is appended directly
  // to the home directory. The content is given in plain form and enciphered on writing where the
  // store asks for it.
  void PutAccountFile(TUser *U, const char *Encrypted, const std::string &Content) {
    TMemoryStream m(Content);
    SaveStreamToStoreFile(TAccountFiles(*U).HomeDir() + Utf8ToUtf16(Encrypted), m);
  }
  std::string Decrypted(const std::u16string &Path) {
    std::string s;
    LoadStoreFileToAnsiString(Path, s);
    return s;
  }
  std::string ArchivePath() const { return fDir + "/archive/backup.plk"; }
  // Runs on the calling thread, so the reports it posts are still queued when it returns and
  // ProcessMessages delivers them. Done must be empty on entry: the check expects exactly one
  // code, 0. It is cleared afterwards so that a restore's code stands alone.
  void Backup(TBackupOptions Options, const std::u16string &Password) {
    TBackupThread t(Wnd, nullptr, Options, {Work, Private}, {}, Utf8ToUtf16(ArchivePath()), u"", u"", Password, nullptr,
                    nullptr);
    // A fixed clock keeps the archive independent of the moment the test runs.
    t.Clock = [] { return std::int64_t{1767225600}; };
    t.RunHere();
    ProcessMessages();
    ASSERT_EQ(Done, std::vector<long>{0});
    Done.clear();
  }
  std::unique_ptr<TStringContainer> Header(const std::string &Path, const std::u16string &Password) {
    // The stream is closed on return. The restore opens the archive itself, so the header
    // container is all that callers need to keep.
    TDosStream s(Utf8ToUtf16(Path), foRead);
    return ReadArchiveHeader(s, Utf8ToUtf16(Path), Password, akBackup);
  }
  // Restores Path into the accounts of the map (archive name, account).
  void Restore(const std::string &Path, TBackupOptions Options, const std::vector<std::pair<std::u16string, TUser *>> &Map,
               const std::u16string &Password = {}, std::unique_ptr<std::vector<std::u16string>> Folders = nullptr) {
    auto h = Header(Path, Password);
    ASSERT_TRUE(h);
    // wraps owns the entries and users only points to them. The thread copies both the map and the
    // header, so they need to live no longer than this call.
    std::vector<std::unique_ptr<TUserWrap>> wraps;
    std::vector<TUserWrap *> users;
    for (const auto &[name, u] : Map) {
      wraps.push_back(std::make_unique<TUserWrap>());
      wraps.back()->Name = name;
      wraps.back()->U = u;
      users.push_back(wraps.back().get());
    }
    // Accounts left out of Map are still in the archive: the thread then decides by name and by
    // its options whether they go anywhere. Callers pass an empty map to test just that, or where
    // no account is involved.
    TRestoreThread t(Wnd, nullptr, {h.get()}, {users.begin(), users.end()}, Options, std::move(Folders));
    t.RunHere();
    // Reports that were posted, not sent, are recorded only here, so checks on Done, Errors and
    // Sent belong after this call.
    ProcessMessages();
    LastSkipped = t.Skipped;
  }
  // Runs T on its own thread while this one answers its requests to the window.
  void RunThreaded(TBckProcessThread &T) {
    T.Start();
    // Done must be empty on entry, otherwise the loop ends before a single request is answered.
    // The wait is bounded: 6000 rounds of 5 ms are about 30 seconds.
    for (int i = 0; i < 6000 && Done.empty(); ++i) {
      ProcessMessages();
      SleepMs(5);
    }
    T.WaitFor();
    // Delivers what the thread posted between the last round of the loop and its end.
    ProcessMessages();
  }
  // The accounts gone and a new working directory with two fresh accounts of the same names.
  void FreshInstallation() {
    // Accounts are freed before their directories go. Folder pointers taken earlier are dead after
    // this, so tests look their folders up again by path. The archive lies outside the working
    // directory and survives.
    FreeAllUsers();
    fs::remove_all(Home(""));
    fs::create_directories(Home(""));
    // The longer generation gives the new accounts' folders new bases; the entries of the old
    // accounts still name directories that were just removed.
    Generation += u"'";
    Work = MakeAccount(u"Work");
    Private = MakeAccount(u"Home");
  }

  std::function<std::u16string(TMailFolder *)> SavedBaseName;
  std::map<std::u16string, std::u16string> Bases;
  // A prefix of the keys in Bases, lengthened by one character whenever the same folders should
  // start again with empty bases.
  std::u16string Generation;
  HWND Wnd = 0;
  TUser *Work = nullptr, *Private = nullptr;
  std::vector<std::string> Errors;
  // The kind of each report with its content: a stream's bytes, the deciphered text of a file
  // whose path was sent, or nothing for a change that is only announced.
  std::vector<std::pair<WPARAM, std::string>> Sent;
  // The codes that backups and restores end with: 0 when everything went well, 100 for each part
  // left out.
  std::vector<long> Done;
  std::vector<std::u16string> LastSkipped;
};

// The options of a whole account. Address books, colours and global preferences are not among
// them; tests that need those add them or use them alone.
constexpr TBackupOptions kFull = BackupOptionSet(bkoAccount) | BackupOptionSet(bkoMessage) |
                                 BackupOptionSet(bkoAttach) | BackupOptionSet(bkoHotkeys) |
                                 BackupOptionSet(bkoEditorSet);

// The round trip is made once without a password and once with one. Each pass ends with a fresh
// installation, so the second does not find messages or files of the first.
TEST_F(RestoreThreadTest, ABackupRestoredIntoAFreshInstallationGivesTheSameFilesAndMessages) {
  for (const std::u16string &pw : {std::u16string(), std::u16string(u"s\u00e9cret")}) {
    SCOPED_TRACE(Utf16ToUtf8(pw));
    TMailFolder *sub = Sub(Work, Work->Folders, u"Archiv \u65e5");
    // The tree is written to the account's files before the backup. The new installation knows the
    // subfolder only from those files once they are restored.
    AccountFiles(*Work).StoreFolders();
    Store(Work->Inbox, 0, 30);
    Store(sub, 100, 103);
    Store(Private->Inbox, 200, 240);
    PutAccountFile(Work, "/ACCOUNT.EIS", "[History]\r\nA=1\r\n");
    PutAccountFile(Private, "/Protocol.ENI", "[Protocol]\r\nX=\xE9\r\n");
    const fs::path attach = Utf16ToUtf8(TAccountFiles(*Work).AttachDir());
    fs::create_directories(attach);
    WriteAll(attach / "report.pdf", std::string(70000, '\x01'));
    fs::remove_all(fs::path(ArchivePath()).parent_path());
    Backup(kFull, pw);

    // Keyed by account name and path because the folder pointers do not outlive FreshInstallation;
    // sameMessages builds the same key from the new folders.
    std::map<std::u16string, std::multiset<std::pair<std::string, std::uint32_t>>> before;
    for (TMailFolder *f : {Work->Inbox, sub, Private->Inbox}) before[f->User->Name() + f->FullNameSearchable()] = Messages(f);
    const std::string his = Decrypted(TAccountFiles(*Work).HomeDir() + u"/ACCOUNT.EIS");
    const std::string proto = Decrypted(TAccountFiles(*Private).HomeDir() + u"/Protocol.ENI");
    const std::string cfn = Decrypted(TAccountFiles(*Work).HomeDir() + u"/ACCOUNT.EFN");

    FreshInstallation();
    Restore(ArchivePath(), kFull, {{u"Work", Work}, {u"Home", Private}}, pw);
    EXPECT_EQ(Done, std::vector<long>{0});
    EXPECT_TRUE(Errors.empty()) << Errors.front();
    EXPECT_EQ(Decrypted(TAccountFiles(*Work).HomeDir() + u"/ACCOUNT.EIS"), his);
    EXPECT_EQ(Decrypted(TAccountFiles(*Private).HomeDir() + u"/Protocol.ENI"), proto);
    EXPECT_EQ(Decrypted(TAccountFiles(*Work).HomeDir() + u"/ACCOUNT.EFN"), cfn);
    const fs::path restored = Utf16ToUtf8(TAccountFiles(*Work).AttachDir());
    EXPECT_EQ(ReadAll(restored / "report.pdf"), std::string(70000, '\x01'));
    struct stat st {};
    ASSERT_EQ(::stat((restored / "report.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The folder tree came back with the account's files, the messages with their flags.
    auto sameMessages = [&] {
      // The lookup also proves that the tree was loaded again after its file was restored: the
      // fresh account had no such folder.
      TMailFolder *sub2 = Work->FindFolder(u"Archiv \u65e5");
      ASSERT_NE(sub2, nullptr);
      for (TMailFolder *f : {Work->Inbox, sub2, Private->Inbox})
        EXPECT_EQ(Messages(f), before[f->User->Name() + f->FullNameSearchable()])
            << Utf16ToUtf8(f->FullNameSearchable());
    };
    sameMessages();
    // The hot keys and the editor settings went to the window as their payloads.
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[0].first, static_cast<WPARAM>(brcHotKeys));
    EXPECT_EQ(Sent[1].first, static_cast<WPARAM>(brcEditorSettings));
    // Only the editor settings must have content here; the hot keys' payload may be empty.
    EXPECT_FALSE(Sent[1].second.empty());

    // The same archive again adds no message.
    Done.clear();
    // Sent and Done are cleared so that the second run is judged on its own. Messages are compared
    // as a multiset, so a single duplicate in any of the three folders would fail.
    Sent.clear();
    Restore(ArchivePath(), kFull, {{u"Work", Work}, {u"Home", Private}}, pw);
    EXPECT_EQ(Done, std::vector<long>{0});
    sameMessages();
    FreshInstallation();
    Done.clear();
    Sent.clear();
    Errors.clear();
  }
}

// An Exchange key file of record keys (kind 0).
std::string XidOf(const std::vector<std::string> &Keys) {
  // The count goes into the first of four bytes, then each key has a kind byte, a length byte, a
  // zero byte and its text. {"key"} gives 01 00 00 00, 00, 03 00 and the three letters, ten bytes
  // in all. Both the number of keys and a key's length have to stay below 256.
  std::string out(4, '\0');
  out[0] = static_cast<char>(Keys.size());
  for (const std::string &k : Keys) out += std::string(1, '\0') + static_cast<char>(k.size()) + '\0' + k;
  return out;
}

TEST_F(RestoreThreadTest, AFeedFoldersItemUidsAndTheAccountsKeyListsComeBackWithTheMessages) {
  // A feed folder's messages carry their items' UIDs; its UID file beside
  // the base names the latest reading's, among them one whose message was
  // deleted. The account keeps the server's key lists in its home.
  TMailFolder *feed = Sub(Work, Work->Folders, u"News");
  AccountFiles(*Work).StoreFolders();
  {
    TUnixMsgBase MB(BaseOf(feed));
    ASSERT_TRUE(MB.BeginWrite());
    for (int i = 1; i <= 3; ++i) {
      TMemoryStream m(Message(500 + i));
      ASSERT_GE(MB.StoreMsgExMemo(&m, "http://example.org/n|" + std::to_string(i), 0, 0, u""), 0);
    }
    ASSERT_TRUE(MB.Commit());
    MB.EndWrite();
  }
  // The path is worked out on every call, since both the folder pointer and its base change with
  // each fresh installation.
  auto uidFile = [&] { return GetFeedUIDFileNameOf(BaseOf(feed)); };
  auto uidLines = [&] {
    std::string s;
    // A missing file reads as empty text, which is what the case without the file in its archive
    // expects.
    if (fs::exists(Utf16ToUtf8(uidFile()))) LoadStoreFileToAnsiString(uidFile(), s);
    return s;
  };
  auto putUids = [&](const std::string &Lines) {
    TMemoryStream m(Lines);
    SaveStreamToStoreFile(uidFile(), m);
  };
  putUids("http://example.org/n|1\r\nhttp://example.org/n|2\r\nhttp://example.org/n|deleted\r\n");
  PutAccountFile(Work, "/ACCOUNT.EID", XidOf({"key"}));
  PutAccountFile(Work, "/ACCOUNT.EMR", "pop-uidl-1\r\npop-uidl-2\r\n");
  PutAccountFile(Work, "/ACCOUNT.EMD", "pop-uidl-0\r\n");
  const std::string fid = uidLines();
  const auto messages = Messages(feed);
  fs::remove_all(fs::path(ArchivePath()).parent_path());
  Backup(kFull, u"");
  const std::string withUids = ArchivePath() + ".with";
  // Moved aside so that the second backup can write its archive under the usual path while this
  // one is kept.
  fs::rename(ArchivePath(), withUids);
  // The archive of a folder without its UID file, as older archives are.
  const std::u16string kept = uidFile() + u".kept";
  fs::rename(Utf16ToUtf8(uidFile()), Utf16ToUtf8(kept));
  Backup(kFull, u"");
  fs::rename(Utf16ToUtf8(kept), Utf16ToUtf8(uidFile()));

  // The cases run in this order and depend on it: the last two restore into the home the case
  // before them left. Merged text lists keep the present lines first and append what is new: 2 and
  // 4 present with 1, 2 and "deleted" archived give 2, 4, 1, "deleted". In the merged Exchange
  // list the archived "key" stands before the present "new".
  struct TCase {
    const char *What;
    bool Fresh;
    std::string Archive;
    std::string Before;  // the folder's UID file before the restore (none: empty)
    std::string After;
    std::string ReadBefore, ReadAfter;  // the account's read list
    std::vector<std::string> KeysBefore, KeysAfter;  // its Exchange record keys
  } cases[] = {
      {"into a fresh home", true, withUids, "", fid, "", "pop-uidl-1\r\npop-uidl-2\r\n", {}, {"key"}},
      {"into a fresh home from an archive without the file", true, ArchivePath(), "", "", "",
       "pop-uidl-1\r\npop-uidl-2\r\n", {}, {"key"}},
      {"into the same home, whose files have newer items", false, withUids,
       "http://example.org/n|2\r\nhttp://example.org/n|4\r\n",
       "http://example.org/n|2\r\nhttp://example.org/n|4\r\nhttp://example.org/n|1\r\nhttp://example.org/n|deleted\r\n",
       "pop-uidl-2\r\npop-uidl-3\r\n", "pop-uidl-2\r\npop-uidl-3\r\npop-uidl-1\r\n", {"new"}, {"key", "new"}},
      {"into the same home, whose files know them all", false, withUids, fid, fid, "pop-uidl-1\r\npop-uidl-2\r\n",
       "pop-uidl-1\r\npop-uidl-2\r\n", {"key", "new"}, {"key", "new"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Fresh) FreshInstallation();
    // A fresh account has no News folder until its tree is restored, so the pointer may be null
    // here. A case with a non-empty Before must therefore not be a fresh one, since putUids works
    // on this folder's base.
    feed = Work->FindFolder(u"News");
    // An empty field means that the file is left as it is, not that an empty one is written.
    if (!c.Before.empty()) putUids(c.Before);
    if (!c.ReadBefore.empty()) PutAccountFile(Work, "/ACCOUNT.EMR", c.ReadBefore);
    if (!c.KeysBefore.empty()) PutAccountFile(Work, "/ACCOUNT.EID", XidOf(c.KeysBefore));
    Errors.clear();
    Done.clear();
    Restore(c.Archive, kFull, {{u"Work", Work}, {u"Home", Private}});
    EXPECT_EQ(Done, std::vector<long>{0});
    EXPECT_TRUE(Errors.empty()) << Errors.front();
    feed = Work->FindFolder(u"News");
    ASSERT_NE(feed, nullptr);
    // Holds for the cases without a fresh home too: the messages are already there, and restoring
    // them again must neither add nor lose one.
    EXPECT_EQ(Messages(feed), messages);
    EXPECT_EQ(uidLines(), c.After);
    EXPECT_EQ(Decrypted(TAccountFiles(*Work).HomeDir() + u"/ACCOUNT.EID"), XidOf(c.KeysAfter));
    EXPECT_EQ(Decrypted(TAccountFiles(*Work).HomeDir() + u"/ACCOUNT.EMR"), c.ReadAfter);
    // The restored messages keep the items' UIDs the next reading looks for.
    TUnixMsgBase MB(BaseOf(feed));
    ASSERT_TRUE(MB.BeginRead());
    std::set<std::string> ids;
    for (std::int32_t i = 0; i < MB.Count(); ++i) {
      TMailMessagePtr m(MB.fIndex->LoadHeader(i));
      ids.insert(m->ServerStrUID());
    }
    MB.EndRead();
    EXPECT_EQ(ids, (std::set<std::string>{"http://example.org/n|1", "http://example.org/n|2", "http://example.org/n|3"}));
  }
}

// ---- crafted archives ----

std::string Packed(const std::string &Raw) {
  // Packs raw bytes into the block form that file items carry. EXPECT is used in these builders
  // because a gtest ASSERT needs a function that returns void.
  TMemoryStream in(Raw), out;
  in.Seek(0, soBeginning);
  EXPECT_EQ(PackBlockStream(in, out, 6), 0);
  return out.DataString();
}

// An item is its head, made from the descriptor and the data's length, followed by the data. As
// the data may itself be a run of items, archives are built by nesting and joining these strings:
// top item, folder item, file item.
std::string Item(TStringContainer &D, const std::string &Data) {
  TMemoryStream m;
  EXPECT_TRUE(WriteItemHead(m, D, static_cast<std::int64_t>(Data.size())));
  return m.DataString() + Data;
}

// The length in the head is that of the packed bytes, not of Raw. Name goes into both name fields
// unchanged, so hostile names reach the restore as they are. The two halves of the file time are
// zero.
std::string FileItem(const std::string &Name, const std::string &Raw) {
  TStringContainer d;
  d.SetItem(5, Name);
  d.SetItem(53, Name);
  d.SetItem(7, "0");
  d.SetItem(8, "0");
  return Item(d, Packed(Raw));
}

// The kind is in field 1 and the account in field 11. The account field is absent, not empty, for
// kinds that belong to no account, such as preferences and colours.
std::string TopItem(const char *Kind, const std::string &Account, const std::string &Region) {
  TStringContainer d;
  d.SetItem(1, Kind);
  if (!Account.empty()) d.SetItem(11, Account);
  return Item(d, Region);
}

// The header lists only the account Work, whatever accounts the items name, and has no password.
// The items follow it directly.
void WriteArchive(const std::string &Path, const std::string &Items) {
  TMemoryStream s;
  TArchiveHeaderInfo info;
  info.Accounts = {u"Work"};
  WriteArchiveHeader(s, Utf8ToUtf16(Path), info, u"", akBackup);
  WriteAll(Path, s.DataString() + Items);
}

TEST_F(RestoreThreadTest, HostileArchivesWriteNothingOutsideTheWorkingDirectory) {
  const fs::path outside = fs::path(fDir) / "outside";
  fs::create_directories(outside);
  WriteAll(outside / "victim", "keep");
  const fs::path attach = Utf16ToUtf8(TAccountFiles(*Work).AttachDir());
  fs::create_directories(attach);
  // Writing through this link would change the victim's "keep". The restore has to refuse the name
  // and leave the link itself in place too.
  fs::create_symlink(outside / "victim", attach / "planted.pdf");
  // A block that claims 4 GB of raw bytes.
  std::string huge(12, '\0');
  huge[0] = huge[1] = huge[2] = huge[3] = '\xFF';
  TStringContainer hd;
  hd.SetItem(5, "ACCOUNT.HIS");
  const std::string claimed = Item(hd, huge);
  // An item whose length runs past the end of the file.
  TStringContainer ld;
  ld.SetItem(5, "long.pdf");
  TMemoryStream head;
  // The head promises 1048576 bytes, but only five follow it, and they are the last of the
  // archive.
  ASSERT_TRUE(WriteItemHead(head, ld, 1 << 20));
  const std::string pastEnd = head.DataString() + "short";

  // A null pointer means nothing to check. An empty Skipped is a real expectation, that of the
  // item whose name is empty, so the checks below test the pointer and not the text.
  struct TCase {
    const char *Name;
    std::string Items;
    const char *Skipped;   // the name reported as skipped
    const char *Error;     // a report that must be among the errors
  } cases[] = {
      {"parent folders", TopItem("ATTACHMENTS", "Work", FileItem("../../.bashrc", "x")), "../../.bashrc", nullptr},
      {"absolute path", TopItem("ATTACHMENTS", "Work", FileItem("/etc/x", "x")), "/etc/x", nullptr},
      {"backslashes", TopItem("ATTACHMENTS", "Work", FileItem("a\\..\\b", "x")), "a\\..\\b", nullptr},
      {"empty name", TopItem("ATTACHMENTS", "Work", FileItem("", "x")), "", nullptr},
      {"account file outside the table", TopItem("ACCOUNT", "Work", FileItem("evil.sh", "x")), "evil.sh", nullptr},
      {"account file with a path", TopItem("ACCOUNT", "Work", FileItem("../Account.CFN", "x")), "../Account.CFN",
       nullptr},
      {"unknown preference", TopItem("PREFERENCES", "", FileItem("random.txt", "x")), "random.txt", nullptr},
      {"planted link", TopItem("ATTACHMENTS", "Work", FileItem("planted.pdf", "overwritten")), "planted.pdf",
       nullptr},
      {"length past the file", TopItem("ATTACHMENTS", "Work", pastEnd), nullptr, "Reading behind the file end"},
      {"block of 4 GB", TopItem("ACCOUNT", "Work", claimed), nullptr, "Error reading file"},
  };
  // Without the preferences option the case with the unknown preference file would not be looked
  // at, and nothing would be reported as skipped.
  const TBackupOptions options = kFull | BackupOptionSet(bkoPrefs);
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Errors.clear();
    Done.clear();
    const std::string path = fDir + "/crafted.plk";
    WriteArchive(path, c.Items);
    // Dropping the trailing "/" gives the spelling the directory iterator uses; otherwise Listing
    // would not recognise the directory it should leave out.
    const fs::path work = fs::path(Home("")).parent_path();
    // Taken after the crafted archive was written, so that file is in both listings. This one
    // covers everything but the working directory, and the next one covers the inside of it.
    const auto before = Listing(fDir, work);
    const auto inWork = Listing(Home(""));
    Restore(path, options, {{u"Work", Work}});
    EXPECT_EQ(Listing(fDir, work), before);
    EXPECT_EQ(ReadAll(outside / "victim"), "keep");
    EXPECT_TRUE(fs::is_symlink(attach / "planted.pdf"));
    // However bad the archive is, the window hears of the end exactly once.
    EXPECT_EQ(Done.size(), 1u);
    if (c.Skipped) {
      EXPECT_EQ(LastSkipped, std::vector<std::u16string>{Utf8ToUtf16(c.Skipped)});
      // The link is listed by its target, so this would also catch a link that was replaced by a
      // regular file.
      EXPECT_EQ(Listing(Home("")), inWork) << "a skipped name writes nothing";
    }
    if (c.Error) {
      bool found = false;
      for (const std::string &e : Errors) found |= e.find(c.Error) != std::string::npos;
      EXPECT_TRUE(found) << (Errors.empty() ? std::string("no error") : Errors.front());
    }
  }

  // An attachment folder that is a link to another folder is not written through.
  fs::path folder = attach;
  if (!folder.has_filename()) folder = folder.parent_path();  // the path without its trailing "/"
  fs::remove_all(folder);
  fs::create_symlink(outside, folder);
  Errors.clear();
  const std::string path = fDir + "/linked.plk";
  WriteArchive(path, TopItem("ATTACHMENTS", "Work", FileItem("new.pdf", "x")));
  const auto before = Listing(outside);
  Restore(path, options, {{u"Work", Work}});
  EXPECT_EQ(Listing(outside), before);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("Cannot create the directory"), std::string::npos) << Errors[0];
}

}  // namespace

namespace {

// The older base form: each message starts with a "From " line, has bare LF line ends and is
// followed by an empty line. Mailbox(100, 120) holds the twenty messages 100 to 119.
std::string Mailbox(int From, int To) {
  std::string m;
  for (int i = From; i < To; ++i) {
    std::string msg = Message(i);
    std::string lf;
    for (char c : msg)
      if (c != '\r') lf += c;
    m += "From sender@example.org Thu Jan  1 00:00:00 2026\n" + lf + "\n";
  }
  return m;
}

std::string FolderItem(const std::string &Path, const std::string &Account, const std::string &Region,
                       bool Unchanged = false) {
  TStringContainer d;
  d.SetItem(1, Path);
  d.SetItem(11, Account);
  // Field 30 is "+" for a folder whose content was not stored again because it had not changed;
  // such an item carries only a list.
  d.SetItem(30, Unchanged ? "+" : "");
  return Item(d, Region);
}

std::string SyncListItem(const std::string &List) {
  TStringContainer d;
  // The list is recognised by this word in field 1; a base file has its name in field 5 instead.
  d.SetItem(1, "SYNCLIST");
  return Item(d, Packed(List));
}

std::string AttachmentItem(const std::string &Name, const std::string &Raw, std::uint64_t Time, bool Marker) {
  TStringContainer d;
  d.SetItem(5, Name);
  d.SetItem(53, Name);
  // The 64-bit time is stored as two decimal numbers, the low 32 bits in field 7 and the high ones
  // in field 8: 0x100000005 gives "5" and "1".
  d.SetItem(7, std::to_string(Time & 0xFFFFFFFFu));
  d.SetItem(8, std::to_string(Time >> 32));
  if (Marker) {
    // A marker records that the attachment exists but has no data: its head gives the length 0 and
    // Raw is ignored.
    d.SetItem(30, "+");
    TMemoryStream m;
    EXPECT_TRUE(WriteItemHead(m, d, 0));
    return m.DataString();
  }
  return Item(d, Packed(Raw));
}

}  // namespace

TEST_F(RestoreThreadTest, FolderItemsOfEveryKindAreMergedOrSkippedAsTheirKindSays) {
  Store(Work->Inbox, 0, 6);
  std::string list;
  {
    TUnixMsgBase mb(BaseOf(Work->Inbox));
    ASSERT_TRUE(mb.BeginRead());
    // The list is taken while messages 1, 2, 4 and 5 are read. It still fits later bases, because
    // Store makes the same six messages each time.
    list = mb.SyncList();
    mb.EndRead();
  }
  auto count = [&](TMailFolder *F) { return Messages(F).size(); };
  auto readFlags = [&] {
    std::size_t read = 0;
    for (const auto &m : Messages(Work->Inbox)) read += (m.second & mmflag::Read) ? 1 : 0;
    return read;
  };
  // Twenty messages, none of them in the Inbox, so SentCount is 20 when the item is restored and 0
  // when it is ignored.
  const std::string older = FileItem("F1.PLB", Mailbox(100, 120));
  struct TCase {
    const char *Name;
    const char *Kind;
    std::string Folders;
    std::size_t SentCount;  // messages in Sent afterwards
    const char *Error;      // a report among the errors, or none at all
  } cases[] = {
      {"a step-1 list is no backup", "FOLDERSYNC", FolderItem("Sent", "Work", older), 0, nullptr},
      {"a step-2 file is restored", "FOLDERSYNC2", FolderItem("Sent", "Work", older), 20, nullptr},
      {"an older base read as a mailbox", "FOLDERS", FolderItem("Sent", "Work", older), 20, nullptr},
      {"a base of unknown bytes is reported, the next folder restored", "FOLDERS",
       FolderItem("Trash", "Work", FileItem("F1.PLB", "\x01\x02 not a base")) + FolderItem("Sent", "Work", older),
       20, "Could not restore folder"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Errors.clear();
    Done.clear();
    Generation += u"+";  // every case starts with empty bases
    Store(Work->Inbox, 0, 6);
    const std::string path = fDir + "/folders.plk";
    WriteArchive(path, TopItem(c.Kind, "Work", c.Folders));
    Restore(path, BackupOptionSet(bkoMessage), {{u"Work", Work}});
    // A folder left out makes the run one that finished with errors.
    EXPECT_EQ(Done, std::vector<long>{c.Error ? 100 : 0});
    EXPECT_EQ(count(Work->SentBox), c.SentCount);
    if (c.Error) {
      ASSERT_EQ(Errors.size(), 1u);
      EXPECT_NE(Errors[0].find(c.Error), std::string::npos) << Errors[0];
    } else {
      EXPECT_TRUE(Errors.empty()) << Errors.front();
    }
  }

  // An unchanged folder's list alone sets the flags and adds nothing.
  Generation += u"+";
  Store(Work->Inbox, 0, 6);
  {
    TUnixMsgBase mb(BaseOf(Work->Inbox));
    ASSERT_TRUE(mb.BeginWrite());
    // Clears the read flag of all six messages, so any read flag found after the restore can only
    // come from the list.
    for (std::int32_t i = 0; i < mb.Count(); ++i) mb.SetMsgFlagsLocalBaseEx(i, 0, mmflag::Read);
    ASSERT_TRUE(mb.Commit());
    mb.EndWrite();
  }
  ASSERT_EQ(readFlags(), 0u);
  const std::string path = fDir + "/list.plk";
  WriteArchive(path, TopItem("FOLDERS", "Work", FolderItem("Inbox", "Work", SyncListItem(list), true)));
  Restore(path, BackupOptionSet(bkoMessage), {{u"Work", Work}});
  EXPECT_EQ(count(Work->Inbox), 6u);
  // Four of the six: Store leaves messages 0 and 3 unread.
  EXPECT_EQ(readFlags(), 4u) << "the list's read flags are back";

  // Only the folders chosen, by their keys "\\Account\Path" in any case.
  Generation += u"+";
  const std::string chosen = fDir + "/chosen.plk";
  WriteArchive(chosen, TopItem("FOLDERS", "Work",
                               FolderItem("Inbox", "Work", FileItem("F1.PLB", Mailbox(300, 303))) +
                                   FolderItem("Sent", "Work", FileItem("F2.PLB", Mailbox(400, 402)))));
  Restore(chosen, BackupOptionSet(bkoMessage), {{u"Work", Work}}, u"",
          std::make_unique<std::vector<std::u16string>>(std::vector<std::u16string>{u"\\\\work\\SENT"}));
  // The bases are new in this generation, so 0 shows that the Inbox item, though present in the
  // archive, was passed over.
  EXPECT_EQ(count(Work->Inbox), 0u);
  EXPECT_EQ(count(Work->SentBox), 2u);
}

TEST_F(RestoreThreadTest, AttachmentsAreReplacedOnlyByNewerCopiesAndMarkersWriteNothing) {
  const fs::path attach = Utf16ToUtf8(TAccountFiles(*Work).AttachDir());
  fs::create_directories(attach);
  WriteAll(attach / "same.pdf", "on the disk");
  WriteAll(attach / "older.pdf", "on the disk");
  std::int64_t onDisk = 0;
  // One time serves as the reference for all four items. older.pdf was written after same.pdf, so
  // its own time is not below t.
  FindFileSizeAndTime(Utf8ToUtf16((attach / "same.pdf").string()), onDisk);
  const auto t = static_cast<std::uint64_t>(onDisk);
  const std::string path = fDir + "/attach.plk";
  // The archive has a copy of the same time as the file on the disk, one that is earlier, one
  // whose name the disk does not have, and a marker. Only the third may be written: a copy with an
  // equal time does not replace the file.
  WriteArchive(path, TopItem("ATTACHMENTS", "Work",
                             AttachmentItem("same.pdf", "from the archive", t, false) +
                                 AttachmentItem("older.pdf", "from the archive", t - 10000000, false) +
                                 AttachmentItem("newer.pdf", "from the archive", t + 10000000, false) +
                                 AttachmentItem("marker.pdf", "", t, true)));
  Restore(path, BackupOptionSet(bkoAttach), {{u"Work", Work}});
  EXPECT_EQ(Done, std::vector<long>{0});
  EXPECT_EQ(ReadAll(attach / "same.pdf"), "on the disk");
  EXPECT_EQ(ReadAll(attach / "older.pdf"), "on the disk");
  EXPECT_EQ(ReadAll(attach / "newer.pdf"), "from the archive");
  EXPECT_FALSE(fs::exists(attach / "marker.pdf"));
  // The restored file carries the archive's time.
  std::int64_t restored = 0;
  FindFileSizeAndTime(Utf8ToUtf16((attach / "newer.pdf").string()), restored);
  // Both times are divided by the step used above, so anything finer than that step is not
  // compared.
  EXPECT_EQ(static_cast<std::uint64_t>(restored) / 10000000, (t + 10000000) / 10000000);
}

TEST_F(RestoreThreadTest, ASynchronisationFileCreatesItsAccountsOnlyInAnInstallationWithoutTwo) {
  const std::string path = fDir + "/sync.plk";
  // Neither account is in the map, and the second one's name is a path, so its home's name cannot
  // be taken from it as it stands.
  WriteArchive(path, TopItem("ACCOUNT", "Neu", FileItem("ACCOUNT.HIS", "[History]\r\n")) +
                         TopItem("ACCOUNT", "../..", FileItem("ACCOUNT.HIS", "x")));
  const TBackupOptions options = BackupOptionSet(bkoAccount) | BackupOptionSet(bkoSync3);
  // With two accounts present, the archive's unknown account is left out.
  Restore(path, options, {});
  EXPECT_EQ(FindUserByName(u"Neu"), nullptr);
  EXPECT_FALSE(fs::exists(Home("Neu")));

  // With no account left, the count is below two and the synchronisation option alone allows
  // accounts to be made; CreateMissingAccounts stays false throughout.
  FreeAllUsers();
  Restore(path, options, {});
  TUser *made = FindUserByName(u"Neu");
  ASSERT_NE(made, nullptr);
  // The file is called ACCOUNT.HIS in the archive and ACCOUNT.EIS in an enciphered home; the
  // restore translates the name.
  EXPECT_EQ(Decrypted(TAccountFiles(*made).HomeDir() + u"/ACCOUNT.EIS"), "[History]\r\n");
  // A name with a path gets a home of one folder name inside the working directory.
  TUser *odd = FindUserByName(u"../..");
  // The account keeps the archive's name unchanged; only its folder is renamed, here to "_".
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(fs::path(Utf16ToUtf8(TAccountFiles(*odd).HomeDir())).lexically_normal(), fs::path(Home("_")));
  EXPECT_FALSE(fs::exists(fs::path(fDir) / "ACCOUNT.EIS"));
  // Two dot parts with a separator between them come down to one "_", while ".." alone leaves
  // nothing, so a caller has to handle an empty result.
  EXPECT_EQ(SafeFolderName(u"..\\.."), u"_");
  EXPECT_EQ(SafeFolderName(u".."), u"");
}

TEST_F(RestoreThreadTest, PreferencesLandUnderTheStoreNamesAndDictionariesAndNotesAreMerged) {
  // Hooks, services and PGP settings are global. They are saved because the functions set below
  // capture this test's local variables and must not stay behind.
  TSavedState<TWorkplaceSectionHooks> saved(WorkplaceSectionHooks());
  TSavedState<TRestoreServices> savedServices(RestoreServices());
  TSavedState<TPgpSettings> savedPgp(PgpSettings());
  const std::u16string settings = Utf8ToUtf16(Home("settings/"));
  // The notes pad's settings name one pad inside the working directory and one outside it.
  const std::u16string outsidePad = Utf8ToUtf16(fDir + "/elsewhere.txt");
  std::vector<std::u16string> asked;
  // Records which pads are asked for. The item's number and suffix are cut off first, so
  // "Ideas.txt.1.SMARTPELLAM" asks for "Ideas.txt"; the main pad does not come through here.
  RestoreServices().PadFile = [&](const std::u16string &Name) {
    asked.push_back(Name);
    return Name == u"Ideas.txt" ? std::make_pair(settings + u"Ideas.ext", true) : std::make_pair(outsidePad, false);
  };
  fs::create_directories(Home("settings"));
  WorkplaceSectionHooks().WorkingDirectory = [settings] { return settings; };
  // The word beta is in both dictionaries and must appear once in the result: beta and gamma here
  // with alpha and beta from the archive give alpha, beta, gamma.
  WriteAll(Home("settings/user.dic"), "beta\r\ngamma\r\n");
  {
    TMemoryStream notes(std::string("first\r\nsecond\r\n"));
    SaveStreamToStoreFile(settings + u"SmartPellam.EXT", notes);
  }
  // Made last, so the list is Work, Home, Third before the restore, and Third comes directly after
  // Home.
  TUser *third = MakeAccount(u"Third");
  const std::string path = fDir + "/prefs.plk";
  TStringContainer order;
  order.SetItem(1, "PREFERENCES");
  // The order is stored in the fields of the PREFERENCES item itself, from 5100 upwards. The
  // archive puts Home before Work and does not name Third, which stays behind Home: Home, Third,
  // Work.
  order.SetItem(5100, "Home");
  order.SetItem(5101, "Work");
  WriteArchive(path, Item(order,
                             FileItem("pluser.DEF", "[Menus]\r\n") + FileItem("PGP.INI", "[PGP]\r\nMinutes Dec=42\r\n") +
                                 FileItem("user.dic", "alpha\r\nbeta\r\n") +
                                 FileItem("new.dic", "one\r\n") +
                                 FileItem("SmartPellam.TXT.0.SMARTPELLAM", "first\r\nfrom the archive\r\nsecond\r\n") +
                                 FileItem("Ideas.txt.1.SMARTPELLAM", "an idea\r\n") +
                                 FileItem("elsewhere.txt.2.SMARTPELLAM", "planted\r\n")));
  Restore(path, BackupOptionSet(bkoPrefs), {});
  // The pad outside the working directory is the one part left out.
  EXPECT_EQ(Done, std::vector<long>{100});
  // The archive's order, the account it does not name after its predecessor.
  EXPECT_EQ(UsersList(), (std::vector<TUser *>{Private, third, Work}));
  EXPECT_EQ(Decrypted(settings + u"pluser.EEF"), "[Menus]\r\n");
  // A restored settings file is read again.
  EXPECT_EQ(PgpSettings().MinutesDec, 42);
  // The file must exist only under its store name; a copy under the archive's name would lie there
  // in plain form.
  EXPECT_FALSE(fs::exists(Home("settings/pluser.DEF")));
  EXPECT_EQ(ReadAll(Home("settings/user.dic")), "alpha\r\nbeta\r\ngamma\r\n");
  EXPECT_EQ(ReadAll(Home("settings/new.dic")), "one\r\n");
  // The notes merged in both orders, written as UTF-16.
  TStringList notes;
  ASSERT_TRUE(LoadStringsFromStoreFile(settings + u"SmartPellam.EXT", notes));
  // The two shared lines are not repeated, and the archive's own line stands between them as it
  // did in the archived pad.
  ASSERT_EQ(notes.Count(), 3);
  EXPECT_EQ(notes.Strings(1), u"from the archive");
  // A further pad goes to the file the settings give, one outside the working directory is never written.
  EXPECT_EQ(asked, (std::vector<std::u16string>{u"Ideas.txt", u"elsewhere.txt"}));
  TStringList idea;
  ASSERT_TRUE(LoadStringsFromStoreFile(settings + u"Ideas.ext", idea));
  ASSERT_EQ(idea.Count(), 1);
  EXPECT_EQ(idea.Strings(0), u"an idea");
  EXPECT_FALSE(fs::exists(Utf16ToUtf8(outsidePad)));
}

TEST_F(RestoreThreadTest, WithoutAWindowTheRestorePostsNothing) {
  Store(Work->Inbox, 0, 3);
  const std::string path = fDir + "/quiet.plk";
  WriteArchive(path, TopItem("FOLDERS", "Work", FolderItem("Sent", "Work", FileItem("F1.PLB", Mailbox(50, 52)))) +
                         TopItem("ATTACHMENTS", "Work", FileItem("../bad", "x")));
  // Empties the queue, so the length checked after the run counts only what the restore itself
  // posted.
  ProcessMessages();
  auto h = Header(path, u"");
  ASSERT_TRUE(h);
  TUserWrap w;
  w.Name = u"Work";
  w.U = Work;
  TRestoreThread mapped(0, nullptr, {h.get()}, {&w}, BackupOptionSet(bkoMessage) | BackupOptionSet(bkoAttach),
                        nullptr);
  mapped.RunHere();
  EXPECT_EQ(MessageQueueLength(), 0u);
  // The silent run still does its work, and the refused name is kept in Skipped, the one place
  // left to read it without a window.
  EXPECT_EQ(Messages(Work->SentBox).size(), 2u);
  EXPECT_EQ(mapped.Skipped, std::vector<std::u16string>{u"../bad"});
}

// Address books exported as their names; an import keeps the text it got.
class TRecordingLdif : public TBookLdifTransfer {
public:
  // The text depends only on the book's name, so the test can tell which book an import came from.
  // Success means that every byte was written.
  bool ExportLDIF(TAddressBook &Book, const std::vector<TAddressItem *> &, TStream &Out) override {
    const std::string text = "dn: cn=" + Utf16ToUtf8(Book.fName) + "\n";
    return Out.Write(text.data(), static_cast<std::int64_t>(text.size())) == static_cast<std::int64_t>(text.size());
  }
  bool ImportLDIF(TAddressBook &Book, TStream &In) override {
    std::string text(static_cast<std::size_t>(In.GetSize()), '\0');
    In.Read(text.data(), In.GetSize());
    // The text is appended, so a book imported twice would show it twice.
    Imported[Utf16ToUtf8(Book.fName)] += text;
    return true;
  }
  std::map<std::string, std::string> Imported;
};

TEST_F(RestoreThreadTest, AddressBooksAreImportedByTheWindowIntoTheirBookOrANewOne) {
  TSavedState<TRestoreServices> saved(RestoreServices());
  auto ldif = std::make_unique<TRecordingLdif>();
  // The registry owns the transfer; this pointer stays valid until it is replaced by null at the
  // end of the test.
  TRecordingLdif *recorder = ldif.get();
  SetBookLdifTransfer(std::move(ldif));
  TAddressBook friends, team;
  friends.fName = u"Friends";
  friends.fFileName = Utf8ToUtf16(Home("Friends.EBD"));
  team.fName = u"Team";
  team.fFileName = Utf8ToUtf16(Home("Team.EBD"));
  team.fLdapPassword = u"directory secret";
  for (const std::u16string &pw : {std::u16string(), std::u16string(u"pw")}) {
    SCOPED_TRACE(Utf16ToUtf8(pw));
    recorder->Imported.clear();
    fs::remove_all(fs::path(ArchivePath()).parent_path());
    {
      TBackupThread t(Wnd, nullptr, BackupOptionSet(bkoAddress), {}, {&friends, &team}, Utf8ToUtf16(ArchivePath()),
                      u"", u"", pw, nullptr, nullptr);
      // Books are exported and imported by the window's side on this thread while the worker asks
      // for them, so the worker gets a thread of its own and this one keeps handling messages.
      RunThreaded(t);
    }
    ASSERT_EQ(Done, std::vector<long>{0});
    Done.clear();

    // The window holds Friends under another file name; Team is made anew.
    TAddressBook open;
    // Same name, different file: the import has to find the open book by its name, since the
    // archive's file name would not lead to it.
    open.fName = u"Friends";
    open.fFileName = Utf8ToUtf16(Home("elsewhere/Friends.EBD"));
    std::vector<std::unique_ptr<TAddressBook>> made;
    std::string madeFrom, madePassword;
    RestoreServices().AddressBooks = [&open] { return std::vector<TAddressBook *>{&open}; };
    // Stands in for the address book window. The vector keeps ownership and the restore only gets
    // a pointer, so made has to outlive the thread.
    RestoreServices().CreateAddressBook = [&](TStringContainer &D) {
      made.push_back(std::make_unique<TAddressBook>());
      made.back()->fName = Utf8ToUtf16(D.GetItem(5));
      madeFrom = D.GetItem(12);
      madePassword = D.GetItem(39);
      return made.back().get();
    };
    auto h = Header(ArchivePath(), pw);
    ASSERT_TRUE(h);
    TRestoreThread t(Wnd, nullptr, {h.get()}, {}, BackupOptionSet(bkoAddress), nullptr);
    RunThreaded(t);
    EXPECT_EQ(Done, std::vector<long>{0});
    Done.clear();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->fName, u"Team");
    // The archive gives the plain name Team.ABD although the book's file is Team.EBD; whoever
    // makes the book chooses the store's name again.
    EXPECT_NE(madeFrom.find("Team.ABD"), std::string::npos) << madeFrom;
    EXPECT_EQ(madePassword, "directory secret");
    // Each text arrived once and in its own book: Friends in the open one, Team in the one made
    // for it.
    EXPECT_EQ(recorder->Imported, (std::map<std::string, std::string>{{"Friends", "dn: cn=Friends\n"},
                                                                    {"Team", "dn: cn=Team\n"}}));
  }
  SetBookLdifTransfer(nullptr);
}

// The program's own way to make an archive's book: in the profile's folder
// under the bare name the archive gives, with the directory's settings (their
// defaults where the archive has none), once.
TEST_F(RestoreThreadTest, AnArchivesBookIsMadeOnceInTheProfilesFolderUnderItsBareName) {
  const std::string books = fDir + "/books";
  fs::create_directories(books);
  // Starts without a window left by an earlier test, so the count of books at the end covers only
  // those made here.
  FreeAddrWindow();
  TAddrWindowData &data = CreateAddrWindow();
  SetProgramProfileName(Utf8ToUtf16(books + "/ADDRBOOK.ENI"));
  TStringContainer d;
  d.SetItem(5, "Team");
  // Only the last part of this path may be used: Team.ABD, which becomes Team.EBD in the folder of
  // the profile.
  d.SetItem(12, "/somewhere/else/../Team.ABD");
  d.SetItem(31, "the team's book");
  d.SetItem(32, "+");
  d.SetItem(34, "ldap.example.test");
  d.SetItem(kItemDirectoryPassword, "directory secret");
  TAddressBook *made = CreateBookFromDescriptor(d);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Utf16ToUtf8(made->fFileName), books + "/Team.EBD") << "the store is encrypted";
  EXPECT_TRUE(fs::exists(books + "/Team.EBD"));
  EXPECT_EQ(made->fName, u"Team");
  EXPECT_EQ(made->fMemo, u"the team's book");
  EXPECT_EQ(made->fBookType, abhLdap);
  // The descriptor names a server but neither a port nor a search limit, so this value and the
  // next are the defaults.
  EXPECT_EQ(made->fLdapPort, 389);
  EXPECT_EQ(made->fLdapSearchLimit, 100);
  EXPECT_EQ(made->fLdapPassword, u"directory secret");
  EXPECT_FALSE(made->BookUID().empty());
  EXPECT_EQ(CreateBookFromDescriptor(d), made) << "the second restore finds it";
  // A name that climbs out of the folder stays in it.
  d.SetItem(12, "..");
  d.SetItem(5, "Odd");
  TAddressBook *odd = CreateBookFromDescriptor(d);
  ASSERT_NE(odd, nullptr);
  // ".." has no bare file name in it, so the book gets the substitute name Restored, still inside
  // the profile's folder.
  EXPECT_EQ(Utf16ToUtf8(odd->fFileName), books + "/Restored.EBD");
  // Three calls but two books: the second call for Team returned the one that was there.
  EXPECT_EQ(data.AddrBooks().size(), 2u);
  // The restore's service finds them among the window's books.
  EXPECT_EQ(RestoreServices().AddressBooks().size(), 2u);
  SetProgramProfileName(u"");
  FreeAddrWindow();
}

TEST_F(RestoreThreadTest, OlderSettingsWithoutTheNewerOnesPutTheNewerOnesAside) {
  struct TCase {
    const char *Name;
    bool WithCfn;
    const char *Cfn;   // the deciphered ACCOUNT.EFN afterwards ("" unchecked)
    bool Aside;        // the old one kept as ACCOUNT.~CFN
  } cases[] = {
      {"both restored: the archive's newer settings stay", true, "archived", false},
      {"the older alone: the newer go aside", false, "", true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::u16string home = TAccountFiles(*Work).HomeDir() + u"/";
    ::unlink(Utf16ToUtf8(home + u"ACCOUNT.~CFN").c_str());
    // Each case starts with newer settings present in the home; what becomes of them depends on
    // whether the archive brings its own.
    PutAccountFile(Work, "/ACCOUNT.EFN", "present");
    const std::string path = fDir + "/cfg.plk";
    WriteArchive(path, TopItem("ACCOUNT", "Work",
                               FileItem("ACCOUNT.CFG", "older") + (c.WithCfn ? FileItem("Account.CFN", "archived") : "")));
    Restore(path, BackupOptionSet(bkoAccount), {{u"Work", Work}});
    EXPECT_EQ(Decrypted(home + u"ACCOUNT.EFG"), "older");
    // With both files in the archive, ACCOUNT.EFN is simply replaced and nothing is set aside.
    // With the older file alone, the present newer settings are renamed and not deleted, and the
    // next check reads their content there.
    EXPECT_EQ(fs::exists(Utf16ToUtf8(home + u"ACCOUNT.~CFN")), c.Aside);
    if (c.Aside) {
      EXPECT_EQ(Decrypted(home + u"ACCOUNT.~CFN"), "present");
    }
    if (*c.Cfn) {
      EXPECT_EQ(Decrypted(home + u"ACCOUNT.EFN"), c.Cfn);
    }
  }
}

TEST_F(RestoreThreadTest, ColoursEventsAndAddressBookColumnsGoToTheirOwners) {
  TSavedState<TRestoreServices> saved(RestoreServices());
  std::string colours;
  RestoreServices().LoadColourGroups = [&](const std::u16string &File) {
    // The file is read inside the call and only its text is kept, so the test does not rely on the
    // file being there after the restore. The events' service below does the same.
    colours = Decrypted(File);
    return true;
  };
  // The scheduler's event list is not built: a fake takes its import.
  std::string events;
  RestoreServices().ImportEvents = [&](const std::u16string &File) {
    events = Decrypted(File);
    return true;
  };
  const std::string path = fDir + "/colours.plk";
  WriteArchive(path, TopItem("COLOURS", "", FileItem("COLORS.INI", "[Hot]\r\nColor=255\r\n")) +
                         TopItem("PREFERENCES", "", FileItem("ABCOLUMNS", "[Columns]\r\n") +
                                                        FileItem("Events.CFG", "event list")));
  Restore(path, BackupOptionSet(bkoColours) | BackupOptionSet(bkoPrefs), {});
  EXPECT_EQ(Done, std::vector<long>{0});
  EXPECT_TRUE(Errors.empty()) << Errors.front();
  EXPECT_EQ(colours, "[Hot]\r\nColor=255\r\n");
  EXPECT_EQ(events, "event list");
  // The columns are sent and the colours' change posted: the order they arrive in is not the archive's.
  std::sort(Sent.begin(), Sent.end());
  EXPECT_EQ(Sent, (std::vector<std::pair<WPARAM, std::string>>{{brcColoursReplaced, ""},
                                                               {brcBookColumns, "[Columns]\r\n"}}));
}

namespace {

TEST(RestoreHomeName, AnArchiveAccountGetsAFreeHomeOfOneFolderName) {
  struct TCase {
    const char16_t *Name;
    std::vector<std::u16string> Taken;
    const char16_t *Home;
  };
  // A valid name is used as it is while it is free. A name that is no folder name gets a suffix
  // even when its reduced form is free: "/etc/passwd" keeps its first eight letters, "etcpassw",
  // and becomes "etcpassw.000".
  const TCase cases[] = {
      {u"Work", {}, u"Work"},
      {u"Work", {u"Work"}, u"Work.000"},
      {u"Work", {u"Work", u"Work.000", u"Work.001"}, u"Work.002"},
      // A name that is no folder name keeps its letters and digits, with the first free suffix.
      {u"Work: home", {}, u"Workhome.000"},
      {u"Work: home", {u"Workhome.000"}, u"Workhome.001"},
      {u"../../x", {}, u"x.000"},
      {u"/etc/passwd", {}, u"etcpassw.000"},
      {u"..", {}, u""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Name));
    const std::u16string home = RestoreHomeName(c.Name, [&c](const std::u16string &F) {
      return std::find(c.Taken.begin(), c.Taken.end(), F) == c.Taken.end();
    });
    EXPECT_EQ(home, c.Home);
  }
  // A series used up gives nothing.
  EXPECT_EQ(RestoreHomeName(u"Work", [](const std::u16string &) { return false; }), u"");
}

}  // namespace

namespace {

// The offset and length of the biggest file's data in the FOLDERS item of
// Account of the archive Path: the base of its fullest folder.
std::pair<std::int64_t, std::int64_t> FullestBaseData(const std::string &Path, const std::string &Account) {
  // A length of -1 lets any file win the first comparison, even an empty one. The pair comes back
  // unchanged when the header cannot be read or nothing matches, so the caller checks the length
  // before using it.
  std::pair<std::int64_t, std::int64_t> out{-1, -1};
  TDosStream s(Utf8ToUtf16(Path), foRead);
  auto header = ReadArchiveHeader(s, Utf8ToUtf16(Path), u"", akBackup);
  if (!header) return out;
  // Never started; it only lends its GetDataListW, the same reader the restore goes through.
  TBckProcessThread reader;
  // Lists the items from At up to End. The seek is needed because the listing before it left the
  // stream somewhere else; a region that gives no list counts as empty.
  auto list = [&](std::int64_t At, std::int64_t End) {
    s.Seek(At, soBeginning);
    auto l = reader.GetDataListW(s, Utf8ToUtf16(Path), End);
    return l ? std::move(*l) : std::vector<std::unique_ptr<TStringContainer>>();
  };
  auto number = [](const std::string &V) { return static_cast<std::int64_t>(std::stoll(V)); };
  // Field 26 is where an item's data starts and field 29 how long it is; in the header, field 26
  // is where the items start. The walk goes down three levels: top items, the folders of one
  // account, the files of a folder.
  for (const auto &top : list(number(header->GetItem(26)), s.GetSize())) {
    if (top->GetItem(1) != "FOLDERS" || top->GetItem(11) != Account) continue;
    const std::int64_t at = number(top->GetItem(26));
    for (const auto &folder : list(at, at + number(top->GetItem(29)))) {
      const std::int64_t fat = number(folder->GetItem(26));
      // The folder's list is left out, since it could be longer than a small base.
      for (const auto &file : list(fat, fat + number(folder->GetItem(29))))
        if (file->GetItem(1) != "SYNCLIST" && number(file->GetItem(29)) > out.second)
          out = {number(file->GetItem(26)), number(file->GetItem(29))};
    }
  }
  return out;
}

// Where each top-level item of the archive Path ends (its data's end).
std::vector<std::int64_t> TopItemEnds(const std::string &Path) {
  std::vector<std::int64_t> out;
  TDosStream s(Utf8ToUtf16(Path), foRead);
  auto header = ReadArchiveHeader(s, Utf8ToUtf16(Path), u"", akBackup);
  if (!header) return out;
  TBckProcessThread reader;
  // Items lie one behind the other, so the end of one item's data is also where the next one's
  // descriptor begins. The caller relies on that to cut a descriptor in two.
  s.Seek(std::stoll(header->GetItem(26)), soBeginning);
  if (auto l = reader.GetDataListW(s, Utf8ToUtf16(Path), s.GetSize()))
    for (const auto &item : *l) out.push_back(std::stoll(item->GetItem(26)) + std::stoll(item->GetItem(29)));
  return out;
}

// The exception log (UTF-16) as 8-bit text, for the English lines it holds.
std::string LogText(const std::string &Path) {
  const std::string bytes = ReadAll(Path);
  std::string out;
  // Each character takes two bytes, low byte first: 41 00 gives "A", and a character with a
  // non-zero high byte gives "?". An odd byte at the end is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) out += bytes[i + 1] ? '?' : bytes[i];
  return out;
}

// Writes to files below Dir fail as on a full disk while it lives.
struct TFullDisk {
  explicit TFullDisk(const std::string &Dir) {
    // rfind from position 0 tests whether the path begins with Dir. Returning 0 lets the operation
    // go on; ENOSPC makes the write fail as a full disk would.
    SetFileFaultHook([Dir](TFileFault Kind, const std::u16string &Path) {
      return Kind == TFileFault::Write && Utf16ToUtf8(Path).rfind(Dir, 0) == 0 ? ENOSPC : 0;
    });
  }
  // The hook is global, so it is removed when the scope ends and later writes succeed again.
  ~TFullDisk() { SetFileFaultHook(nullptr); }
};

}  // namespace

TEST_F(RestoreThreadTest, AStartUpRestoreIntoTheInstallationsAccountsAddsWhatTheyLackAndNothingTwice) {
  Store(Work->Inbox, 0, 20);
  Backup(kFull, u"");
  const auto before = Messages(Work->Inbox);
  ASSERT_EQ(before.size(), 20u);
  // The installation has the archive's accounts; its Inbox holds five of the messages.
  FreshInstallation();
  // Messages 0 to 4 are the same as in the archive, bytes and flags, so the restore has to
  // recognise them and add only the other fifteen.
  Store(Work->Inbox, 0, 5);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    // No account map is given at start-up: the archive's accounts find those of the same name. The
    // second run has to succeed as well, although there is nothing left to add.
    EXPECT_TRUE(RestoreBackupAtStartup(Utf8ToUtf16(ArchivePath()), kFull));
    EXPECT_EQ(UsersList(), (std::vector<TUser *>{Work, Private}));
    EXPECT_EQ(Messages(Work->Inbox), before);
  }
}

TEST_F(RestoreThreadTest, AStartUpRestoreOnAFullDiskFailsAndTheNextOneWithRoomAddsTheMessages) {
  Store(Work->Inbox, 0, 20);
  Backup(kFull, u"");
  const auto before = Messages(Work->Inbox);
  // An installation without accounts, whose message bases lie on a full disk.
  FreeAllUsers();
  fs::remove_all(Home(""));
  // Only the bases' directory is hit by the full disk. The accounts' own files can still be
  // written, so the accounts themselves come into being.
  fs::create_directories(Home("bases"));
  Generation += u"'";
  // The accounts are freed, so the old pointers are dropped; the ones the restore makes are looked
  // up by name.
  Work = Private = nullptr;
  {
    TFullDisk full(Home("bases"));
    // The result has to be false even though accounts and their files were restored: one folder
    // that could not be filled is enough.
    EXPECT_FALSE(RestoreBackupAtStartup(Utf8ToUtf16(ArchivePath()), kFull));
  }
  // The accounts were made; the Inbox is empty, and the log says what is missing.
  TUser *work = FindUserByName(u"Work");
  ASSERT_NE(work, nullptr);
  ASSERT_NE(FindUserByName(u"Home"), nullptr);
  ASSERT_NE(work->Inbox, nullptr);
  EXPECT_TRUE(Messages(work->Inbox).empty());
  const std::string log = LogText(ExLog());
  EXPECT_NE(log.find("Could not restore folder"), std::string::npos) << log;
  EXPECT_NE(log.find("parts out"), std::string::npos) << log;

  // With room, the same archive fills the accounts made the first time.
  EXPECT_TRUE(RestoreBackupAtStartup(Utf8ToUtf16(ArchivePath()), kFull));
  EXPECT_EQ(UsersList().size(), 2u);
  // The same object, so the second run reused the account made by the first and did not make
  // another one of that name.
  EXPECT_EQ(FindUserByName(u"Work"), work);
  EXPECT_EQ(Messages(work->Inbox), before);
}

TEST_F(RestoreThreadTest, ADamagedArchiveIsReportedAsARestoreThatFailed) {
  Store(Work->Inbox, 0, 20);
  Backup(kFull, u"");
  const std::string whole = ReadAll(ArchivePath());
  const auto [at, length] = FullestBaseData(ArchivePath(), "Work");
  ASSERT_GT(length, 100);
  std::string flipped = whole;
  // Changes a single bit in the middle of the packed base; the archive keeps its length and its
  // structure, so only the check of the data itself can notice.
  flipped[static_cast<std::size_t>(at + length / 2)] ^= 0x10;
  // The last item's descriptor starts where the one before it ends.
  const std::vector<std::int64_t> ends = TopItemEnds(ArchivePath());
  // The end of the last item but one is needed, which takes at least two items. The next check
  // makes sure that nothing follows the last item, so the cut below falls inside it.
  ASSERT_GE(ends.size(), 2u);
  ASSERT_EQ(ends.back(), static_cast<std::int64_t>(whole.size()));
  const auto lastDescriptor = static_cast<std::size_t>(ends[ends.size() - 2]);
  struct TCase {
    const char *Name;
    std::string Bytes;
    long Done;         // what the window hears at the end: 100 x the parts left out or failed
    bool InboxLeftOut; // the Inbox's base is in the damaged part
  } cases[] = {
      {"cut inside the Inbox's base", whole.substr(0, static_cast<std::size_t>(at + length / 2)), 100, true},
      {"a flipped byte inside the Inbox's base", flipped, 100, true},
      {"cut inside the last item's descriptor", whole.substr(0, lastDescriptor + 2), 100,
       at > static_cast<std::int64_t>(lastDescriptor)},
  };
  const std::string path = fDir + "/damaged.plk";
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteAll(path, c.Bytes);
    FreshInstallation();
    EXPECT_FALSE(RestoreBackupAtStartup(Utf8ToUtf16(path), kFull));
    // All or nothing: a damaged base gives none of its messages, and damage elsewhere does not
    // keep the Inbox from being restored whole.
    EXPECT_EQ(Messages(Work->Inbox).size(), c.InboxLeftOut ? 0u : 20u);
    // The maintenance centre's restore says so in its window.
    FreshInstallation();
    Errors.clear();
    Done.clear();
    Restore(path, kFull, {{u"Work", Work}, {u"Home", Private}});
    // One part was left out in each case, hence 100. Account files and the other items that are
    // intact do not add to it.
    EXPECT_EQ(Done, std::vector<long>{c.Done});
    EXPECT_FALSE(Errors.empty());
  }
}

TEST_F(RestoreThreadTest, TheArchivesGlobalOptionsAreMergedAndTheInstallationKeepsItsOwn) {
  TSavedState<TPgpSettings> savedPgp(PgpSettings());
  // Points the running configuration database at a file of this test. On leaving, the database is
  // freed first and the file name reset after it, so the open database never belongs to another
  // file than the one named.
  struct TOwnConfigDB {
    explicit TOwnConfigDB(const std::u16string &File) { SetConfigDBFileNameForTest(File); }
    ~TOwnConfigDB() {
      FreeConfigDB();
      SetConfigDBFileNameForTest(u"");
    }
  } own(Utf8ToUtf16(Home("CONFIG.EDB")));
  // The options as the backed-up installation had them, in the archive as the backup writes them.
  const std::u16string archived = Utf8ToUtf16(fDir + "/ARCHIVED.EDB");
  {
    // The database is closed at the end of this block, before its file is read into the archive.
    std::unique_ptr<TConfigDB> db = CreateConfigDB(archived);
    db->EnsureMiscOptions();
    db->MiscOptions()->SetExtendDelay(true);
    db->MiscOptions()->SetPrevFolderEditTab(3);
    db->MiscOptions()->SaveChanges();
  }
  TStringContainer prefs;
  prefs.SetItem(1, "PREFERENCES");
  const std::string path = fDir + "/options.plk";
  // The archive carries the database in plain form under the name CONFIG.CDB, while on the disk it
  // is enciphered; hence the file is deciphered before it is packed.
  WriteArchive(path, Item(prefs, FileItem("CONFIG.CDB", Decrypted(archived))));
  // The installation set one of the two itself.
  GetConfigDB()->MiscOptions()->SetPrevFolderEditTab(1);
  GetConfigDB()->MiscOptions()->SaveChanges();
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    Done.clear();
    Errors.clear();
    Restore(path, BackupOptionSet(bkoPrefs), {});
    EXPECT_EQ(Done, std::vector<long>{0});
    EXPECT_TRUE(Errors.empty()) << Errors.front();
    // Freeing the database makes the next call load it from the file, so the checks see what was
    // stored and not what was still in memory.
    FreeConfigDB();
    EXPECT_TRUE(GetConfigDB()->MiscOptions()->ExtendDelay());
    // The archive says 3, the installation had set 1 and keeps it. The other option was not set
    // here, so it takes the archive's value; the second run changes neither.
    EXPECT_EQ(GetConfigDB()->MiscOptions()->PrevFolderEditTab(), 1);
  }
  EXPECT_EQ(LogText(ExLog()).find("CONFIG.CDB is left out"), std::string::npos);
}
