// The archive writer over real accounts, folders and message bases in a
// temporary working directory. The archives are read back by the independent
// Python reader (tests/support/archive_reader.py), whose payloads are
// unpacked with zlib and, in a protected archive, decrypted with openssl; the
// stored bases are opened again as message bases.

#include "backup/backup_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "addrbook/address_book.h"
#include "backup/archive_blocks.h"
#include "backup/backup_leftovers.h"
#include "backup/backup_test_support.h"
#include "backup/book_ldif_transfer.h"
#include "backup/settings_payloads.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "model/account_files.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msgbase/base_names.h"
#include "msgbase/unix_msg_base.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path &P) { return test_files::ReadFile(P.string()); }
void WriteAll(const fs::path &P, const std::string &Data) { test_files::WriteFile(P.string(), Data); }

// The same N and BodySize give the same bytes again, so a test can rebuild the messages it expects
// instead of keeping copies, as the update test does with 105 to 107. Sender, subject and
// Message-ID all carry N, which keeps messages with different numbers distinct. The two body bytes
// E9 FC are not valid UTF-8; a copy that converted the text would not come back equal.
std::string Message(int N, std::size_t BodySize = 0) {
  std::string m = "From: sender" + std::to_string(N) + "@example.org\r\nSubject: message " + std::to_string(N) +
                  "\r\nMessage-ID: <" + std::to_string(N) + "@backup.test>\r\n\r\nbody \xE9\xFC\r\n";
  // BodySize is the length of the whole message, headers included; with 0 nothing is added. The
  // filler steps by 7 letters, so N = 0 begins A, H, O, V, C.
  for (std::size_t i = 0; m.size() < BodySize; ++i) m += static_cast<char>('A' + (i * 7 + N) % 26);
  return m;
}

// Unpacks every payload of an archive with the reader's own routines into
// Out: the file of item "i/j/k" as Out/i_j_k, and a manifest line for each
// item: its path, kind (1), account (11), name (53 or 5), 30 and 9.
constexpr const char *kDumpScript = R"(
import os, sys
sys.path.insert(0, sys.argv[1])
import archive_reader as r
data = open(sys.argv[2], "rb").read()
out, pw = sys.argv[3], sys.argv[4]
import struct
magic, marker, hlen = struct.unpack_from("<III", data, 0)
header = data[12:12 + hlen]
if marker == r.PROTECTED:
    header = r.decrypt(header, pw)
raw = r.unpack(header)
texts, _ = r.read_container(raw, 0, len(raw))
with open(os.path.join(out, "header"), "w") as h:
    for k in sorted(texts):
        h.write("%d\t%s\n" % (k, texts[k].decode("utf-8")))
manifest = open(os.path.join(out, "manifest"), "w")
def walk(items, path, top):
    for n, item in enumerate(items):
        p = path + [str(n)]
        d = item["descriptor"]
        name = d.get("53") or d.get("5", "")
        open(os.path.join(out, "desc_" + "_".join(p)), "w").write(repr(sorted(d.items())))
        manifest.write("\t".join(["/".join(p), d.get("1", ""), d.get("11", ""), name, d.get("30", "?"), d.get("9", "")]) + "\n")
        if "items" in item:
            walk(item["items"], p, top)
        elif item["length"] > 0:
            payload = data[item["offset"]:item["offset"] + item["length"]]
            if marker == r.PROTECTED and d.get("1") != "SYNCLIST":
                payload = r.decrypt(payload, pw)
            open(os.path.join(out, "_".join(p)), "wb").write(r.unpack(payload))
walk(r.read_region(data, 12 + hlen, len(data)), [], None)
)";

// One manifest line of the dump script, all as text. Mark is "?" when the descriptor has no field
// 30, while Update, Account and Name are empty when theirs is absent, so a test can tell a missing
// mark from an empty one.
struct TItem {
  std::string Path, Kind, Account, Name, Mark, Update;
};

// What one call of Dump found in an archive. Items stand in archive order with a parent before its
// children, because the script writes an item's line before it descends. Header is keyed by the
// field number as decimal text, such as "5100". Top and Child return pointers into Items, so the
// dump has to outlive them.
struct TDump {
  fs::path Dir;
  std::map<std::string, std::string> Header;
  std::vector<TItem> Items;
  // Turns the item's path into the name of the script's file: "2/0/1" is read from "2_0_1". The
  // script writes such a file just for an item that has a payload and no nested items, so this is
  // not for markers or for parents.
  std::string Data(const TItem &I) const { return ReadAll(Dir / [&] {
    std::string p = I.Path;
    for (char &c : p)
      if (c == '/') c = '_';
    return p;
  }()); }
  // True for the level directly below Path, not for deeper ones. With Path "1", "1/0" is a child;
  // "10/0" is not, since the slash is compared too, and "1/0/2" is not, since another slash
  // follows. An empty Path stands for the archive itself, whose children have no slash.
  static bool IsChildOf(const TItem &I, const std::string &Path) {
    if (Path.empty()) return I.Path.find('/') == std::string::npos;
    return I.Path.size() > Path.size() + 1 && I.Path.compare(0, Path.size() + 1, Path + "/") == 0 &&
           I.Path.find('/', Path.size() + 1) == std::string::npos;
  }
  // The items directly below Path.
  std::vector<TItem> Below(const std::string &Path) const {
    // The order of Items is kept, and the feed folder test relies on it to check the order in
    // which a folder's files were stored.
    std::vector<TItem> out;
    for (const TItem &i : Items)
      if (IsChildOf(i, Path)) out.push_back(i);
    return out;
  }
  // The descriptor's texts as the reader saw them.
  std::string Desc(const TItem &I) const {
    // The text is Python's repr of the sorted field pairs, so a field is looked for in the form
    // ('55', '+'). Unlike a payload file, this one is written for markers and parents as well.
    std::string p = I.Path;
    for (char &c : p)
      if (c == '/') c = '_';
    return ReadAll(Dir / ("desc_" + p));
  }
  // Finds the first top-level item of a kind, or null. An empty Account accepts whatever account
  // the item names, which serves items such as PREFERENCES that the tests look up by kind alone.
  const TItem *Top(const std::string &Kind, const std::string &Account = {}) const {
    for (const TItem &i : Items)
      if (i.Path.find('/') == std::string::npos && i.Kind == Kind && (Account.empty() || i.Account == Account))
        return &i;
    return nullptr;
  }
  // Matches the kind or the name, so one call finds a "SYNCLIST" by its kind and "ACCOUNT.HIS" by
  // its stored name. The first match in archive order wins; null means there is none directly
  // below Parent.
  const TItem *Child(const TItem &Parent, const std::string &KindOrName) const {
    for (const TItem &i : Items)
      if (IsChildOf(i, Parent.Path) && (i.Kind == KindOrName || i.Name == KindOrName)) return &i;
    return nullptr;
  }
};

// Gives each test two accounts with standard folders, real message bases and a message target that
// stands in for the backup window. The target sorts the writer's reports into Errors and Done, and
// Run and RunThreaded empty the message loop before they return, so both lists can be checked
// right afterwards. A test that runs more than one backup clears them itself.
class BackupWriterTest : public AccountFixture {
protected:
  void SetUp() override {
    // The base fixture is set up first, since the paths below are built on its fDir.
    AccountFixture::SetUp();
    SetMainThread();
    Bases = std::make_unique<TTestFolderBases>(fDir + "/bases");
    // The hook is shared by the whole program and the replacement below captures this fixture, so
    // the old value is kept and put back in TearDown. Left in place, it would point to a destroyed
    // object in the next test.
    SavedBaseName = MsgBaseFileNameOfFolder();
    MsgBaseFileNameOfFolder() = [this](TMailFolder *F) {
      // Called before the path is handed out, so a test can act in the middle of a run, for
      // instance when the second folder is asked for. BaseOf does not pass through the hook, so a
      // test's own calls of it are not counted.
      if (OnBaseName) OnBaseName(F);
      return BaseOf(F);
    };
    Wnd = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg != WM_BACKUP_REPORT) return 0;
      // Of the progress messages just the errors are kept, each with its text and its value; the
      // others are dropped.
      if (auto *p = dynamic_cast<TProgressMsg *>(M.Object.get())) {
        if (M.WParam == brcError) Errors.push_back({Utf16ToUtf8(p->s), p->Value});
      }
      // The answer to a worker that needs a book exported comes from this handler, which runs when
      // messages are processed. Run processes them after the work has ended, so a run with address
      // books has to use RunThreaded.
      if (M.WParam == brcExportBook)
        if (auto *r = dynamic_cast<TExportABMsg *>(M.Object.get())) HandleExportBookRequest(*r);
      // The three completion codes tell which kind of file was written; LParam carries the result.
      // The tests expect 0 for a whole archive, 1 for a stopped or failed run, and 100 for each
      // slight error in a run that still finished, so two unreadable folders give 200.
      if (M.WParam == brcBackupDone || M.WParam == brcSync1Written || M.WParam == brcSync2Written)
        Done.push_back({static_cast<int>(M.WParam), static_cast<long>(M.LParam)});
      return 0;
    });
    Work = AddWithStdFolders(u"Work");
    Home = AddWithStdFolders(u"Home");
    Out = fs::path(fDir) / "out";
    fs::create_directories(Out);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the target and the hook both refer to this fixture and go before
    // the base fixture is taken down.
    DeallocateMessageTarget(Wnd);
    MsgBaseFileNameOfFolder() = SavedBaseName;
    AccountFixture::TearDown();
  }
  std::u16string BaseOf(TMailFolder *F) { return Bases->Of(F); }
  // Stores the messages From up to but not including To, so Store(F, 6, 10) adds 6, 7, 8 and 9.
  // Repeated calls append to the same base.
  void Store(TMailFolder *F, int From, int To, std::size_t BodySize = 0) {
    TUnixMsgBase MB(BaseOf(F));
    ASSERT_TRUE(MB.BeginWrite());
    for (int i = From; i < To; ++i) {
      TMemoryStream m(Message(i, BodySize));
      // Numbers divisible by three are stored without the Read flag and the rest with it, so a
      // base holds both sorts.
      ASSERT_GE(MB.StoreMsgExMemo(&m, {}, i % 3 ? mmflag::Read : 0, 0, u"", nullptr, {}, 1700000000u + i), 0);
    }
    MB.EndWrite();
  }
  // The payloads of the live messages of a base.
  static std::multiset<std::string> Messages(const std::u16string &Base) {
    // A multiset leaves the order of the messages out of a comparison but still counts duplicates,
    // so a message stored twice shows up. A base that does not open for reading gives an empty
    // set, just as a base without live messages does.
    std::multiset<std::string> out;
    TUnixMsgBase MB(Base);
    if (!MB.BeginRead()) return out;
    for (std::int32_t i = 0; i < MB.Count(); ++i) {
      // A deleted message still has an index below Count, so it has to be passed over here.
      if (MB.GetMsgFlags(i) & mmflag::Deleted) continue;
      std::string p;
      EXPECT_TRUE(MB.ReadMessage(i, p));
      out.insert(p);
    }
    MB.EndRead();
    return out;
  }
  // A data file of the account's home directory through the store.
  void PutAccountFile(TUser *U, const char *Encrypted, const std::string &Content) {
    // Encrypted is the name on the disk with a leading slash, and the content goes through the
    // store's own routine. The archive shows the same file deciphered under its plain name:
    // "/ACCOUNT.EIS" comes back as "ACCOUNT.HIS".
    TMemoryStream m(Content);
    SaveStreamToStoreFile(TAccountFiles(*U).HomeDir() + Utf8ToUtf16(Encrypted), m);
  }
  // The archive has a folder of its own, and the dumps go to Out, so a test can list this folder
  // to see what a run left behind. Several tests delete the folder before a run, which leaves it
  // to the writer to create it.
  std::string Archive() const { return fDir + "/archive/backup.plk"; }
  std::unique_ptr<TBackupThread> Writer(TBackupOptions Options, std::vector<TUser *> Users,
                                        const std::u16string &Password = {},
                                        std::unique_ptr<TStringContainer> UD = nullptr) {
    // Builds a run that has no stop event, no address books and no folder list, and does not start
    // it. Tests that need one of the first two construct the thread themselves.
    auto t = std::make_unique<TBackupThread>(Wnd, nullptr, Options, Users, std::vector<TAddressBook *>(),
                                             Utf8ToUtf16(Archive()), u"", u"a comment", Password, std::move(UD),
                                             nullptr);
    // A fixed time keeps the header independent of the system clock.
    t->Clock = [] { return std::int64_t{1767225600}; };
    // Without this a synchronisation run would wait 1100 ms before it reports its completion.
    t->SyncDoneDelayMs = 0;
    return t;
  }
  void Run(TBackupThread &T) {
    // The work runs on the test's own thread, so hooks such as OnBaseName may touch the test's
    // locals without locking. The reports still queued at its end are handled by the second call.
    T.RunHere();
    ProcessMessages();
  }
  // Runs T on its own thread while this one handles its requests.
  void RunThreaded(TBackupThread &T) {
    T.Start();
    // Waits up to 6000 rounds of at least 5 ms, about 30 seconds, and stops at the first
    // completion. Done has to be empty on entry: with an entry left from an earlier run the loop
    // would not turn at all, and a request from the worker would find nobody handling it before
    // WaitFor.
    for (int i = 0; i < 6000 && Done.empty(); ++i) {
      ProcessMessages();
      SleepMs(5);
    }
    T.WaitFor();
    // Handles what was still queued when the loop ended or the thread finished.
    ProcessMessages();
  }
  // The header of an archive as an update source.
  std::unique_ptr<TStringContainer> UpdateSource(const std::string &Path, TArchiveKind Kind) {
    // Reads just the header, with an empty password, so the source must be an unprotected archive
    // of the given kind. The stream closes on return; the file itself has to stay at Path, because
    // an update run reads the earlier lists and items from it.
    TDosStream s(Utf8ToUtf16(Path), foRead);
    return ReadArchiveHeader(s, Utf8ToUtf16(Path), u"", Kind);
  }
  TDump Dump(const std::string &Path, const std::string &Password = {}) {
    TDump d;
    // Each dump gets a numbered folder of its own, so two archives read in one test do not mix
    // their files.
    d.Dir = Out / std::to_string(++fDumps);
    fs::create_directories(d.Dir);
    const fs::path script = d.Dir / "dump.py";
    WriteAll(script, kDumpScript);
    std::string out;
    // The script, the folder of the reader module, the archive, the output folder and the password
    // are passed in the order the script reads them from sys.argv. If the tool fails, its output
    // appears in the failure message.
    EXPECT_TRUE(peer_tool::RunToolOk({"python3", script.string(), std::string(PELLAM_SOURCE_DIR) + "/tests/support",
                                      Path, d.Dir.string(), Password},
                                     out))
        << out;
    for (const std::string &line : peer_tool::SplitLines(ReadAll(d.Dir / "header"))) {
      // Splits at the first tab only, so a value may itself contain tabs.
      const std::size_t tab = line.find('\t');
      if (tab != std::string::npos) d.Header[line.substr(0, tab)] = line.substr(tab + 1);
    }
    for (const std::string &line : peer_tool::SplitLines(ReadAll(d.Dir / "manifest"))) {
      std::vector<std::string> f;
      std::size_t p = 0;
      // Keeps empty fields, which most items have. A line with "0/1", "SYNCLIST", two empty
      // fields, "?" and an empty last field holds five tabs: the loop pushes five fields and the
      // statement after it pushes the empty sixth.
      for (std::size_t t; (t = line.find('\t', p)) != std::string::npos; p = t + 1) f.push_back(line.substr(p, t - p));
      f.push_back(line.substr(p));
      // A line that does not split into exactly six fields is not taken as an item.
      if (f.size() == 6) d.Items.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
    }
    return d;
  }
  // The messages of a folder item's stored base, opened again as a base.
  std::multiset<std::string> StoredMessages(const TDump &D, const TItem &Folder) {
    // Lays the folder's files out again as a message base, in a numbered folder, and reads its
    // messages. The base's files are found through their common stem, so each is written as
    // MESSAGES plus its own extension. Other items, such as the list or a feed's .FID file, are
    // left out.
    fs::path base = D.Dir / ("base_" + std::to_string(++fBases));
    fs::create_directories(base);
    for (const TItem &i : D.Below(Folder.Path)) {
      // The last four characters serve as the extension; a name of four characters or fewer gets
      // an empty one and is skipped.
      const std::string ext = i.Name.size() > 4 ? i.Name.substr(i.Name.size() - 4) : "";
      if (ext == ".PLB" || ext == ".PLN" || ext == ".UID") WriteAll(base / ("MESSAGES" + ext), D.Data(i));
    }
    // The archive holds the base deciphered, so it can be opened only with the store cipher off.
    // The switch is shared by the whole program and must be on again before a test reads a source
    // base or stores another file.
    SetStoreEncrypted(false);
    auto m = Messages(Utf8ToUtf16((base / "MESSAGES.PLB").string()));
    SetStoreEncrypted(true);
    return m;
  }
  std::string Decrypted(const std::u16string &Path) {
    std::string s;
    LoadStoreFileToAnsiString(Path, s);
    return s;
  }

  std::function<std::u16string(TMailFolder *)> SavedBaseName;
  // Empty unless a test sets it. Tests that let it capture locals clear it once the run is over.
  std::function<void(TMailFolder *)> OnBaseName;
  std::unique_ptr<TTestFolderBases> Bases;
  HWND Wnd = 0;
  TUser *Work = nullptr, *Home = nullptr;
  fs::path Out;
  // Text and value of each error report, in order of arrival.
  std::vector<std::pair<std::string, int>> Errors;
  // Completion code and result of each finished run; the tests expect exactly one entry per run.
  std::vector<std::pair<int, long>> Done;
  int fDumps = 0, fBases = 0;
};

// The parts most tests ask for: account files, folders with their messages, and attachment files.
constexpr TBackupOptions kFull = BackupOptionSet(bkoAccount) | BackupOptionSet(bkoMessage) |
                                 BackupOptionSet(bkoAttach);

// Writes the same two accounts twice, first without and then with a password, and checks both
// archives against the sources through the independent reader. It covers names outside ASCII, an
// empty folder, a very large message and files whose names change between disk and archive.
TEST_F(BackupWriterTest, TwoAccountsReadBackByTheIndependentReaderGiveEveryFileAndMessage) {
  if (!peer_tool::HaveTool("python3") || !peer_tool::HaveTool("openssl")) GTEST_SKIP() << "python3 or openssl missing";
  TMailFolder *drafts = Sub(Work, Work->Folders, u"Entw\u00fcrfe \u65e5\u672c");
  TMailFolder *empty = Sub(Home, Home->Folders, u"Empty");
  (void)empty;
  // The folders use separate ranges of numbers, so a message that landed in the wrong folder would
  // make the comparison of that folder fail.
  Store(Work->Inbox, 0, 500);
  Store(drafts, 1000, 1003);
  Store(Home->Inbox, 2000, 2500);
  // A message with a 20 MB attachment.
  Store(Home->SentBox, 3000, 3001, 20u << 20);
  PutAccountFile(Work, "/ACCOUNT.EIS", "[History]\r\nA=1\r\n");
  PutAccountFile(Work, "/Protocol.ENI", "[Protocol]\r\nX=\xE9\r\n");
  PutAccountFile(Home, "/ACCOUNT.EID", std::string(300000, 'x'));
  PutAccountFile(Work, "/ACCOUNT.EMS", "pending");
  const fs::path attach = Utf16ToUtf8(TAccountFiles(*Work).AttachDir());
  fs::create_directories(attach);
  WriteAll(attach / "report.pdf", std::string(70000, '\x01'));

  for (const std::u16string &pw : {std::u16string(), std::u16string(u"s\u00e9cret")}) {
    Errors.clear();
    Done.clear();
    // The second round starts without an archive, so what it reads back cannot come from the
    // first.
    fs::remove_all(fs::path(Archive()).parent_path());
    ::umask(0);
    auto t = Writer(kFull, {Work, Home}, pw);
    Run(*t);
    ::umask(022);
    ASSERT_EQ(Done.size(), 1u);
    EXPECT_EQ(Done[0], std::make_pair(static_cast<int>(brcBackupDone), 0L));
    EXPECT_TRUE(Errors.empty()) << Errors.front().first;
    struct stat st {};
    ASSERT_EQ(::stat(Archive().c_str(), &st), 0);
    // The umask was 0 during the run, so a file created with wider rights would show them here;
    // 0600 can only come from the writer itself.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the archive is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(Archive()).parent_path()), fs::directory_iterator()), 1);

    const TDump d = Dump(Archive(), Utf16ToUtf8(pw));
    // Account names stand in the header from field 5100 on, in the order of the user list. The
    // address book test finds the books' names from 1100 on in the same way.
    EXPECT_EQ(d.Header.at("5100"), "Work");
    EXPECT_EQ(d.Header.at("5101"), "Home");
    EXPECT_EQ(d.Header.at("13"), "a comment");

    // Every account file byte-equal to the deciphered store file.
    for (TUser *u : {Work, Home}) {
      const TItem *acc = d.Top("ACCOUNT", Utf16ToUtf8(u->Name()));
      ASSERT_NE(acc, nullptr);
      const auto files = d.Below(acc->Path);
      EXPECT_FALSE(files.empty());
      for (const TItem &f : files) {
        // Names are stored without any folder part.
        EXPECT_EQ(f.Name.find('/'), std::string::npos) << f.Name;
        EXPECT_NE(f.Name, "ACCOUNT.PFX") << "a missing file is left out";
      }
    }
    const TItem *his = d.Child(*d.Top("ACCOUNT", "Work"), "ACCOUNT.HIS");
    ASSERT_NE(his, nullptr);
    EXPECT_EQ(d.Data(*his), "[History]\r\nA=1\r\n");
    const TItem *proto = d.Child(*d.Top("ACCOUNT", "Work"), "Protocol.INI");
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(d.Data(*proto), "[Protocol]\r\nX=\xE9\r\n");
    const TItem *xid = d.Child(*d.Top("ACCOUNT", "Home"), "ACCOUNT.XID");
    ASSERT_NE(xid, nullptr);
    EXPECT_EQ(d.Data(*xid), std::string(300000, 'x'));
    // The values the account saved before its files were stored, and a file
    // of the store's table beyond the usual list (the pending stores).
    const TItem *cfn = d.Child(*d.Top("ACCOUNT", "Work"), "Account.CFN");
    ASSERT_NE(cfn, nullptr);
    EXPECT_EQ(d.Data(*cfn), Decrypted(TAccountFiles(*Work).HomeDir() + u"/ACCOUNT.EFN"));
    const TItem *pending = d.Child(*d.Top("ACCOUNT", "Work"), "ACCOUNT.M_S");
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(d.Data(*pending), "pending");

    // The folders hold the same messages; a folder without any is a marker.
    struct {
      TUser *U;
      TMailFolder *F;
    } folders[] = {{Work, Work->Inbox}, {Work, drafts}, {Home, Home->Inbox}, {Home, Home->SentBox}};
    // Each stored base is opened again and compared with its source as a set of whole messages, so
    // neither the layout of the base nor the order of its messages matters here.
    for (const auto &c : folders) {
      const TItem *top = d.Top("FOLDERS", Utf16ToUtf8(c.U->Name()));
      ASSERT_NE(top, nullptr);
      const TItem *item = d.Child(*top, Utf16ToUtf8(c.F->FullNameSearchable()));
      ASSERT_NE(item, nullptr) << Utf16ToUtf8(c.F->FullNameSearchable());
      EXPECT_NE(item->Mark, "+");
      EXPECT_EQ(StoredMessages(d, *item), Messages(BaseOf(c.F))) << Utf16ToUtf8(c.F->FullNameSearchable());
      // The list is not encrypted even in a protected archive; the dump script leaves this one
      // kind undeciphered, so the second round of the loop checks that as well. It must equal the
      // list that the source base gives itself.
      const TItem *list = d.Child(*item, "SYNCLIST");
      ASSERT_NE(list, nullptr);
      TUnixMsgBase src(BaseOf(c.F));
      ASSERT_TRUE(src.BeginRead());
      EXPECT_EQ(d.Data(*list), src.SyncList());
      src.EndRead();
    }
    const TItem *emptyItem = d.Child(*d.Top("FOLDERS", "Home"), "Empty");
    ASSERT_NE(emptyItem, nullptr);
    EXPECT_EQ(emptyItem->Mark, "+");
    EXPECT_TRUE(d.Below(emptyItem->Path).empty());

    const TItem *att = d.Top("ATTACHMENTS", "Work");
    ASSERT_NE(att, nullptr);
    const TItem *pdf = d.Child(*att, "report.pdf");
    ASSERT_NE(pdf, nullptr);
    EXPECT_EQ(d.Data(*pdf), std::string(70000, '\x01'));
  }
  // The source was only read.
  EXPECT_EQ(Messages(BaseOf(Work->Inbox)).size(), 500u);
}

// The archive's folder: each name and its bytes.
std::map<std::string, std::string> FolderContents(const fs::path &Dir) {
  // A snapshot whose comparison shows added, missing and changed files at once. A subfolder
  // appears as a fixed text and is not entered, so changes inside it do not show.
  std::map<std::string, std::string> out;
  for (const auto &e : fs::directory_iterator(Dir))
    out[e.path().filename().string()] = e.is_regular_file() ? ReadAll(e.path()) : std::string("<folder>");
  return out;
}

// Looks at the archive's folder at three moments: before the run, while the second folder is being
// copied, and afterwards. The four cases combine a run that finishes or is stopped with numbered
// names that are free or all taken.
TEST_F(BackupWriterTest, AnOldArchiveStaysWholeUntilTheNewOneReplacesItAtTheEnd) {
  Store(Work->Inbox, 0, 20);
  Store(Work->SentBox, 100, 110);
  const fs::path dir = fs::path(Archive()).parent_path();
  struct TCase {
    const char *Name;
    int NumberedTaken;  // "backup.$1" and so on made before the run
    bool Stop;          // stopped while the second folder is copied
  } cases[] = {
      {"first free number", 0, false},
      {"stopped halfway", 0, true},
      {"every number taken", 1000, false},
      {"every number taken, stopped", 1000, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteAll(Archive(), "the old archive");
    // With 1000, the names "backup.$1" to "backup.$1000" all exist, so the writer has to find
    // another name. Their contents are part of the snapshot, which shows that none was
    // overwritten.
    for (int n = 1; n <= c.NumberedTaken; ++n) WriteAll(dir / ("backup.$" + std::to_string(n)), "taken");
    const auto before = FolderContents(dir);
    TPellamEvent stop(true, false);
    // Constructed directly because Writer passes no stop event.
    auto t = std::make_unique<TBackupThread>(Wnd, &stop, kFull, std::vector<TUser *>{Work},
                                             std::vector<TAddressBook *>(), Utf8ToUtf16(Archive()), u"", u"", u"",
                                             nullptr, nullptr);
    int folders = 0;
    std::map<std::string, std::string> during;
    std::u16string writtenAs;
    // The second request for a base's path is taken as the middle of the run: the new file must
    // exist by then, and the old archive must still be whole. The stop is set from here as well,
    // so the run is always interrupted at the same point.
    OnBaseName = [&](TMailFolder *) {
      if (++folders != 2) return;
      during = FolderContents(dir);
      writtenAs = t->WrittenAs;
      struct stat st {};
      EXPECT_EQ(::stat(Utf16ToUtf8(writtenAs).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      if (c.Stop) stop.SetEvent();
    };
    Done.clear();
    Run(*t);
    // The hook refers to locals of this round and must not outlive them.
    OnBaseName = nullptr;
    ASSERT_EQ(Done.size(), 1u);
    EXPECT_EQ(Done[0].second, c.Stop ? 1 : 0);
    // While the run writes, the old archive is as it was, and the new file
    // lies under a name of its own.
    EXPECT_EQ(during.at("backup.plk"), "the old archive");
    const std::string name = fs::path(Utf16ToUtf8(writtenAs)).filename().string();
    // With free numbers the first one is used. With all of them taken the name still begins with
    // "backup.$" but must not be one that existed before the run.
    if (c.NumberedTaken == 0)
      EXPECT_EQ(name, "backup.$1");
    else
      EXPECT_TRUE(name.rfind("backup.$", 0) == 0 && !before.count(name)) << name;
    EXPECT_TRUE(during.count(name));
    // Afterwards: the old archive untouched when stopped, else replaced by
    // the new one; nothing else of the run is left.
    auto after = FolderContents(dir);
    // A stopped run has to leave the folder exactly as the first snapshot shows it, names and
    // bytes alike. A finished one may differ in the archive alone, so that entry is checked by
    // itself and removed from both maps before the rest is compared.
    if (c.Stop) {
      EXPECT_EQ(after, before);
    } else {
      EXPECT_NE(after.at("backup.plk"), "the old archive");
      EXPECT_EQ(after.at("backup.plk").substr(0, 4), std::string("\x01\x06\x50\x19", 4));
      after.erase("backup.plk");
      auto rest = before;
      rest.erase("backup.plk");
      EXPECT_EQ(after, rest);
    }
  }
}

// The next run has to tell the remains of a dead run from three other things: files a live run
// still holds, files of the user's with similar names, and folders that are not private. The test
// sets up all of them in one folder and compares the whole folder after the run.
TEST_F(BackupWriterTest, AKilledRunsPartAndTemporaryFolderGoWithTheNextRunWhileOthersFilesStay) {
  Store(Work->Inbox, 0, 20);
  Store(Work->SentBox, 100, 110);
  const fs::path dir = fs::path(Archive()).parent_path();
  fs::create_directories(dir);
  WriteAll(Archive(), "the old archive");
  // A run killed while it copies the second folder: its part and its folder
  // of temporary bases stay behind.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int folders = 0;
    // SIGKILL gives the child no chance to clean up, which is how a part and its temporary folder
    // come to be left. The child gets past Run only if the signal was not raised, and the parent
    // then fails on its exit status.
    OnBaseName = [&](TMailFolder *) {
      if (++folders == 2) ::kill(::getpid(), SIGKILL);
    };
    Run(*Writer(kFull, {Work}));
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const auto killed = FolderContents(dir);
  ASSERT_TRUE(killed.count("backup.$1"));
  std::string killedFolder;
  // The folder's name ends in characters the test cannot foresee, so it is found by its beginning.
  for (const auto &[name, data] : killed)
    if (name.rfind("backup.$1.tmp", 0) == 0) killedFolder = name;
  ASSERT_FALSE(killedFolder.empty());
  // A run that is still writing holds its part; its folder goes with it.
  const std::string live = (dir / "backup.$7").string();
  const int held = ::open(live.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  // The same first bytes as a real archive, with mode 0600, so the part looks just like the one
  // the killed run left. The hold alone sets it apart, and it lasts until the descriptor is closed
  // further down.
  ASSERT_EQ(::write(held, "\x01\x06\x50\x19", 4), 4);
  ASSERT_TRUE(HoldBackupPart(held));
  ASSERT_EQ(::mkdir((live + ".tmpLive01").c_str(), 0700), 0);
  // Files of the user's that look alike: other text, other rights, other
  // names, and a folder that is not private.
  WriteAll(dir / "backup.$2", "my notes");
  // The right first bytes under a right name, but mode 0644 set after it, which the writer's own
  // files do not have.
  WriteAll(dir / "backup.$3", std::string("\x01\x06\x50\x19", 4) + "a shared copy");
  ::chmod((dir / "backup.$3").c_str(), 0644);
  WriteAll(dir / "backup.$4.txt", "");
  WriteAll(dir / "other.$5", "");
  // Named like a run's temporary folder but with mode 0755, whereas the live run's folder above
  // has 0700.
  ASSERT_EQ(::mkdir((dir / "backup.$6.tmpShared").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "backup.$9.tmpMine01").c_str(), 0755), 0);
  // Taken after all the files are in place; just the killed run's part and folder are struck out,
  // so the comparison also fails if anything else disappears.
  auto expected = FolderContents(dir);
  expected.erase("backup.$1");
  expected.erase(killedFolder);

  Done.clear();
  Run(*Writer(kFull, {Work}));
  ASSERT_EQ(Done.size(), 1u);
  EXPECT_EQ(Done[0].second, 0);
  auto after = FolderContents(dir);
  EXPECT_EQ(after.at("backup.plk").substr(0, 4), std::string("\x01\x06\x50\x19", 4));
  after.erase("backup.plk");
  expected.erase("backup.plk");
  EXPECT_EQ(after, expected);
  // Once the live run has ended without finishing, the next run takes its files too.
  ::close(held);
  // Closing the descriptor released the hold, so "backup.$7" is now the same as a dead run's part
  // and goes together with its folder. The user's files have to survive this second run too.
  Run(*Writer(kFull, {Work}));
  EXPECT_FALSE(fs::exists(live));
  EXPECT_FALSE(fs::exists(live + ".tmpLive01"));
  EXPECT_TRUE(fs::exists(dir / "backup.$2"));
  EXPECT_TRUE(fs::exists(dir / "backup.$9.tmpMine01"));
}

// Backs up, changes one folder and the attachments, and runs an update against the first archive.
// The inbox stays as it was, so the test sees an unchanged and a grown folder side by side.
TEST_F(BackupWriterTest, AnUpdateBackupStoresOnlyWhatThePreviousArchiveLacks) {
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  Store(Work->Inbox, 0, 10);
  Store(Work->SentBox, 100, 105);
  const fs::path attach = Utf16ToUtf8(TAccountFiles(*Work).AttachDir());
  fs::create_directories(attach);
  WriteAll(attach / "gone.txt", "deleted later");
  WriteAll(attach / "kept.txt", "unchanged");
  Run(*Writer(kFull, {Work}));
  const std::string first = fDir + "/first.plk";
  // Moved away so that the update does not replace the archive it has to read from.
  fs::rename(Archive(), first);

  Store(Work->SentBox, 105, 108);
  fs::remove(attach / "gone.txt");
  WriteAll(attach / "new.txt", "added");
  Done.clear();
  Run(*Writer(kFull | BackupOptionSet(bkoUpdate), {Work}, u"", UpdateSource(first, akBackup)));
  ASSERT_EQ(Done.size(), 1u);
  EXPECT_EQ(Done[0].second, 0);
  const TDump d = Dump(Archive());
  const TItem *folders = d.Top("FOLDERS", "Work");
  ASSERT_NE(folders, nullptr);

  // The unchanged folder: "+" and its list alone.
  const TItem *inbox = d.Child(*folders, Utf16ToUtf8(Work->Inbox->FullNameSearchable()));
  ASSERT_NE(inbox, nullptr);
  EXPECT_EQ(inbox->Mark, "+");
  EXPECT_EQ(inbox->Update, "+");
  const auto inboxItems = d.Below(inbox->Path);
  // Exactly one item: an unchanged folder carries its list forward without a copy of its base.
  ASSERT_EQ(inboxItems.size(), 1u);
  EXPECT_EQ(inboxItems[0].Kind, "SYNCLIST");
  // Three new messages: a base of exactly those three.
  const TItem *sent = d.Child(*folders, Utf16ToUtf8(Work->SentBox->FullNameSearchable()));
  ASSERT_NE(sent, nullptr);
  // Sent mail held 100 to 104 in the first archive and 100 to 107 now, so the update's base must
  // hold 105, 106 and 107 and none of the older ones.
  std::multiset<std::string> three;
  for (int i = 105; i < 108; ++i) three.insert(Message(i));
  EXPECT_EQ(StoredMessages(d, *sent), three);

  // The attachments: a marker for the deleted and the unchanged file, the new one stored.
  const TItem *att = d.Top("ATTACHMENTS", "Work");
  ASSERT_NE(att, nullptr);
  const TItem *gone = d.Child(*att, "gone.txt");
  const TItem *kept = d.Child(*att, "kept.txt");
  const TItem *added = d.Child(*att, "new.txt");
  // Stops the test before the pointers are used; each of the three files must have an item, even
  // the one no longer on the disk.
  ASSERT_TRUE(gone && kept && added);
  EXPECT_EQ(gone->Mark, "-");
  EXPECT_EQ(kept->Mark, "+");
  EXPECT_EQ(d.Data(*added), "added");
  EXPECT_FALSE(fs::exists(d.Dir / kept->Path));
}

// Checks that a feed's UID file travels with its folder, ahead of the base's files, both in a full
// backup and in an update that stores no base at all.
TEST_F(BackupWriterTest, AFeedFoldersUidFileGoesWithTheFolderBeforeItsBase) {
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  Store(Work->Inbox, 0, 3);
  Store(Work->SentBox, 100, 102);
  const std::string uids = "http://example.org/f|1\r\nhttp://example.org/f|2\r\n";
  TMemoryStream m(uids);
  // Saved beside the inbox's base through the store, so finding the same text in the archive shows
  // it was deciphered on the way.
  SaveStreamToStoreFile(GetFeedUIDFileNameOf(BaseOf(Work->Inbox)), m);
  Run(*Writer(kFull, {Work}));
  const std::string first = fDir + "/first.plk";
  fs::rename(Archive(), first);
  // An update with no new message in the folder keeps the file with the folder's list.
  Done.clear();
  Run(*Writer(kFull | BackupOptionSet(bkoUpdate), {Work}, u"", UpdateSource(first, akBackup)));
  struct TCase {
    const char *What;
    std::string Archive;
    std::vector<std::string> Kinds;  // the inbox item's items: their extensions or kinds, in order
  } cases[] = {
      {"a full backup: the UID file, then the base's files", first, {".FID", ".PLB", ".PLN", ".UID", "SYNCLIST"}},
      {"an update without new messages: the UID file and the list", Archive(), {".FID", "SYNCLIST"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    const TDump d = Dump(c.Archive);
    const TItem *folders = d.Top("FOLDERS", "Work");
    ASSERT_NE(folders, nullptr);
    const TItem *inbox = d.Child(*folders, Utf16ToUtf8(Work->Inbox->FullNameSearchable()));
    ASSERT_NE(inbox, nullptr);
    std::vector<std::string> kinds;
    for (const TItem &i : d.Below(inbox->Path)) {
      // The kind is looked at first because a name without a dot would make substr throw. Other
      // items are reduced to their extension, since the stem of the stored name is not what this
      // test is about.
      kinds.push_back(i.Kind == "SYNCLIST" ? i.Kind : i.Name.substr(i.Name.rfind('.')));
      if (kinds.back() == ".FID") {
        EXPECT_EQ(d.Data(i), uids) << "stored deciphered";
      }
    }
    EXPECT_EQ(kinds, c.Kinds);
    // A folder without the file has no such item.
    const TItem *sent = d.Child(*folders, Utf16ToUtf8(Work->SentBox->FullNameSearchable()));
    ASSERT_NE(sent, nullptr);
    for (const TItem &i : d.Below(sent->Path)) EXPECT_EQ(i.Name.find(".FID"), std::string::npos);
  }
}

// Runs both steps of a synchronisation over one base that plays both sides: step 1 lists what it
// holds, then it grows, and step 2 has to contain just the difference.
TEST_F(BackupWriterTest, SynchronisationFilesHoldTheListsAndThenWhatThePartnerLacks) {
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  Store(Work->Inbox, 0, 6);
  PutAccountFile(Work, "/ACCOUNT.EIS", "history");
  // Asks for far more than a step-1 file may hold; the check of the kinds below shows that account
  // files, books and settings are left out in spite of the options.
  const TBackupOptions all = kFull | BackupOptionSet(bkoAddress) | BackupOptionSet(bkoPrefs) |
                             BackupOptionSet(bkoColours) | BackupOptionSet(bkoHotkeys) | BackupOptionSet(bkoEditorSet);
  Run(*Writer(all | BackupOptionSet(bkoSync1), {Work}, u"a password the partner does not know"));
  ASSERT_EQ(Done.size(), 1u);
  EXPECT_EQ(Done[0], std::make_pair(static_cast<int>(brcSync1Written), 0L));
  const std::string step1 = fDir + "/step1.plk";
  fs::rename(Archive(), step1);
  // The magic of a step-1 file, and no protection.
  EXPECT_EQ(ReadAll(step1).substr(0, 8), std::string("\x05\x06\x51\x19\0\0\0\0", 8));
  // Read without a password although the run was given one: the archive's password does not
  // protect a synchronisation file.
  const TDump d1 = Dump(step1);
  std::set<std::string> kinds;
  for (const TItem &i : d1.Below("")) kinds.insert(i.Kind);
  EXPECT_EQ(kinds, (std::set<std::string>{"FOLDERSYNC", "ATTACHMENTS"}));

  // The partner holds messages 0-5; this side now 0-9.
  Store(Work->Inbox, 6, 10);
  Done.clear();
  // The header of the step-1 file goes in as the previous archive. Its list knows messages 0 to 5,
  // so the answer must hold 6 to 9.
  Run(*Writer(BackupOptionSet(bkoMessage) | BackupOptionSet(bkoSync2), {Work}, u"",
              UpdateSource(step1, akSyncStep1)));
  ASSERT_EQ(Done.size(), 1u);
  EXPECT_EQ(Done[0], std::make_pair(static_cast<int>(brcSync2Written), 0L));
  const TDump d2 = Dump(Archive());
  const TItem *top = d2.Top("FOLDERSYNC2", "Work");
  ASSERT_NE(top, nullptr);
  const TItem *inbox = d2.Child(*top, Utf16ToUtf8(Work->Inbox->FullNameSearchable()));
  ASSERT_NE(inbox, nullptr);
  std::multiset<std::string> lacking;
  for (int i = 6; i < 10; ++i) lacking.insert(Message(i));
  EXPECT_EQ(StoredMessages(d2, *inbox), lacking);
}

// A file or folder that cannot be read is a slight error: it is reported, the run goes on, and the
// result counts 100 for each. The cases run in order on the same account, and the second one first
// removes the obstacle of the first.
TEST_F(BackupWriterTest, FilesAndFoldersThatCannotBeReadAreReportedAndTheRestIsWritten) {
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  Store(Work->Inbox, 0, 5);
  TMailFolder *a = Sub(Work, Work->Folders, u"Broken A");
  TMailFolder *b = Sub(Work, Work->Folders, u"Broken B");
  PutAccountFile(Work, "/ACCOUNT.EID", "later file");
  const std::u16string home = TAccountFiles(*Work).HomeDir();
  struct TCase {
    const char *Name;
    std::function<void()> Break;
    std::vector<std::string> Reports;  // the start of each report
    long Completion;
  } cases[] = {
      {"a folder in place of the history file",
       [&] { fs::create_directories(Utf16ToUtf8(home + u"/ACCOUNT.EIS")); },
       {Utf16ToUtf8(FormatLngMessage(1158, {home + u"/ACCOUNT.EIS"}))},
       100},
      {"two folders whose bases cannot be read",
       [&] {
         fs::remove(Utf16ToUtf8(home + u"/ACCOUNT.EIS"));
         // A folder in place of the base cannot be read as a file by any user, root included,
         // which taking away the read permission would not ensure.
         fs::create_directories(Utf16ToUtf8(BaseOf(a)));
         fs::create_directories(Utf16ToUtf8(BaseOf(b)));
       },
       {Utf16ToUtf8(FormatLngMessage(6701, {a->FullDisplayName()})),
        Utf16ToUtf8(FormatLngMessage(6701, {b->FullDisplayName()}))},
       200},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    c.Break();
    Errors.clear();
    Done.clear();
    fs::remove_all(fs::path(Archive()).parent_path());
    Run(*Writer(kFull, {Work}));
    ASSERT_EQ(Done.size(), 1u);
    EXPECT_EQ(Done[0].second, c.Completion);
    // Must stop the test when the numbers differ, because the loop below uses one index for both
    // lists.
    ASSERT_EQ(Errors.size(), c.Reports.size());
    for (std::size_t i = 0; i < Errors.size(); ++i) {
      EXPECT_EQ(Errors[i].first, c.Reports[i]);
      EXPECT_EQ(Errors[i].second, -1);
    }
    // The account's later files and the readable folder are in the archive.
    const TDump d = Dump(Archive());
    // A file that comes after the failed one, present to show that the account's item was carried
    // on. The missing ACCOUNT.PFX, by contrast, is neither stored nor reported.
    EXPECT_NE(d.Child(*d.Top("ACCOUNT", "Work"), "ACCOUNT.XID"), nullptr);
    EXPECT_EQ(d.Child(*d.Top("ACCOUNT", "Work"), "ACCOUNT.PFX"), nullptr);
    const TItem *inbox = d.Child(*d.Top("FOLDERS", "Work"), Utf16ToUtf8(Work->Inbox->FullNameSearchable()));
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(StoredMessages(d, *inbox).size(), 5u);
  }
}

// What a run left: its completion, its reports and the archive's folder.
struct TRunOutcome {
  std::vector<std::pair<int, long>> Done;
  std::vector<std::string> Reports;
  std::map<std::string, std::string> Folder;
};

// Tries a disk that fills up in two ways: a real one of 1 MB where the system lets the test mount
// it, and a simulated write failure that needs no special rights. Both must end in the same
// outcome, so they share runBackup and check.
TEST_F(BackupWriterTest, AFullDiskEndsTheRunWithNoNewFileAndTheOldArchiveUntouched) {
  // Messages that do not pack: more than the small disk holds.
  std::mt19937 rng(7);
  {
    TUnixMsgBase MB(BaseOf(Work->Inbox));
    ASSERT_TRUE(MB.BeginWrite());
    // Three messages of at least 700 KB make about 2.1 MB of random bytes, which compression
    // cannot bring below the 1 MB disk. The generator has a fixed seed, so the bytes are the same
    // each time.
    for (int i = 0; i < 3; ++i) {
      std::string m = Message(i);
      while (m.size() < (700u << 10)) m += static_cast<char>(rng());
      TMemoryStream s(m);
      ASSERT_GE(MB.StoreMsgExMemo(&s, {}, 0, 0, u"", nullptr, {}, 1700000000u), 0);
    }
    MB.EndWrite();
  }
  const fs::path dir = fs::path(Archive()).parent_path();
  // Puts the old archive in place, runs the backup and collects all that check needs, including
  // the folder's contents. In the tmpfs case these have to be read by the child, as the mount is
  // not visible to the parent.
  auto runBackup = [&] {
    TRunOutcome o;
    WriteAll(Archive(), "the old archive");
    Errors.clear();
    Done.clear();
    Run(*Writer(kFull, {Work}));
    o.Done = Done;
    for (const auto &e : Errors) o.Reports.push_back(e.first);
    o.Folder = FolderContents(dir);
    return o;
  };
  auto check = [&](const TRunOutcome &o) {
    ASSERT_EQ(o.Done.size(), 1u);
    EXPECT_EQ(o.Done[0], std::make_pair(static_cast<int>(brcBackupDone), 1L));
    ASSERT_EQ(o.Reports.size(), 2u);
    // A test for the beginning only: the report may go on after the text of message 1159.
    EXPECT_EQ(o.Reports[0].rfind(Utf16ToUtf8(FormatLngMessage(1159, {Utf8ToUtf16(Archive())})), 0), 0u) << o.Reports[0];
    EXPECT_EQ(o.Reports[1], "Could not write to file \"" + Archive() + "\"");
    EXPECT_EQ(o.Folder, (std::map<std::string, std::string>{{"backup.plk", "the old archive"}}));
  };

  // A real full disk: a small tmpfs in a mount namespace of a child process
  // (root only).
  if (::geteuid() == 0) {
    // Lies outside the small disk, so the parent can read it after the child and its mount are
    // gone.
    const std::string report = fDir + "/outcome";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      fs::create_directories(dir);
      // The child leaves the shared mount namespace and makes its mounts private before it mounts
      // the tmpfs, so the mount does not spread to the rest of the system and ends with the child.
      // If one of the steps is refused, the exit code 77 tells the parent that the case could not
      // be run.
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
        ::_exit(77);
      const TRunOutcome o = runBackup();
      // Failed expectations in the child would not count in the parent's test, so the child only
      // writes down the outcome and the parent checks it.
      std::ofstream f(report, std::ios::binary);
      for (const auto &d : o.Done) f << "done\t" << d.first << "\t" << d.second << "\n";
      for (const auto &r : o.Reports) f << "report\t" << r << "\n";
      for (const auto &[name, data] : o.Folder) f << "file\t" << name << "\t" << data << "\n";
      // Closed by hand because _exit runs no destructors, and buffered lines would be lost.
      f.close();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 0) {
      SCOPED_TRACE("a small tmpfs");
      TRunOutcome o;
      for (const std::string &line : peer_tool::SplitLines(ReadAll(report))) {
        std::vector<std::string> f;
        std::size_t p = 0;
        for (std::size_t t; (t = line.find('\t', p)) != std::string::npos; p = t + 1) f.push_back(line.substr(p, t - p));
        f.push_back(line.substr(p));
        if (f[0] == "done" && f.size() == 3) o.Done.push_back({std::stoi(f[1]), std::stol(f[2])});
        // Takes the whole rest of the line after the seven characters of "report" and its tab, so
        // a tab inside the message does not cut it short.
        if (f[0] == "report" && f.size() >= 2) o.Reports.push_back(line.substr(7));
        if (f[0] == "file" && f.size() == 3) o.Folder[f[1]] = f[2];
      }
      check(o);
    } else {
      std::cout << "the tmpfs case was not run: no mount namespace here\n";
    }
  }

  // A write of the archive that the platform layer fails as a full disk would.
  SCOPED_TRACE("a failed write");
  fs::create_directories(dir);
  int writes = 0;
  SetFileFaultHook([&](TFileFault Kind, const std::u16string &Path) {
    // The counter moves only for writes to the new archive, since the earlier conditions must hold
    // first. Three of them succeed and from the fourth on each fails with ENOSPC, so the file
    // already has content when the run breaks off.
    if (Kind == TFileFault::Write && Utf16ToUtf8(Path) == (dir / "backup.$1").string() && ++writes > 3) return ENOSPC;
    return 0;
  });
  const TRunOutcome o = runBackup();
  // Removed before the checks, because the hook refers to the local counter and a failed check
  // could leave the function early.
  SetFileFaultHook(nullptr);
  check(o);
}

// Stores the settings files under their on-disk names, backs them up with a password and looks for
// each under its plain name with its content deciphered.
TEST_F(BackupWriterTest, PreferencesAndColoursAreStoredDecipheredUnderTheirPlainNames) {
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  // File names are appended to this directly, so it has to end with a separator.
  const std::u16string work = Utf8ToUtf16(AccountFixture::Home(""));
  auto savedDir = WorkplaceSectionHooks().WorkingDirectory;
  auto savedPads = BackupWriterServices().NotePadFiles;
  WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
  const std::u16string pad = work + u"Ideas.EXT";
  // The flag true says that this pad passes through the store cipher, which matches the way put
  // saves it.
  BackupWriterServices().NotePadFiles = [pad] { return std::vector<std::pair<std::u16string, bool>>{{pad, true}}; };
  auto put = [&](const std::u16string &Name, const std::string &Content) {
    TMemoryStream m(Content);
    SaveStreamToStoreFile(work + Name, m);
  };
  // Stored name and content of each file: the encrypted names become plain ones.
  const std::pair<std::u16string, std::string> files[] = {
      {u"pluser.EEF", "menu definitions"},   {u"Shortcut.EFG", "[Keys]"},
      {u"AddrHistory.EDB", "address history"}, {u"FolderTabs.EDB", "tabs"},
      {u"AddrDontTrack.ETX", "nobody@example.org"}, {u"dwnloadrules.edt", "rules"},
      {u"TagStat.ETX", "tag statistics"},   {u"SmartPellam.EXT", "the main pad"},
      {u"Ideas.EXT", "a further pad"},       {u"CONFIG.EDB", "configuration"},
      {u"COLORS.ENI", "[Colors]"}};
  for (const auto &[name, content] : files) put(name, content);
  // Written without the store cipher, unlike the files above, and expected under an unchanged
  // name.
  WriteAll(Utf16ToUtf8(work) + "en_GB.dic", "dictionary words");

  const TBackupOptions prefs = BackupOptionSet(bkoPrefs) | BackupOptionSet(bkoColours) |
                               BackupOptionSet(bkoHotkeys) | BackupOptionSet(bkoEditorSet);
  Run(*Writer(prefs, {Work, Home}, u"pw"));
  // Both hooks are put back right after the run and before the first assertion, since an assertion
  // that ends the test early would leave them set for later tests.
  WorkplaceSectionHooks().WorkingDirectory = savedDir;
  BackupWriterServices().NotePadFiles = savedPads;
  ASSERT_EQ(Done.size(), 1u);
  EXPECT_EQ(Done[0].second, 0);
  EXPECT_TRUE(Errors.empty()) << Errors.front().first;

  const TDump d = Dump(Archive(), "pw");
  const TItem *p = d.Top("PREFERENCES");
  ASSERT_NE(p, nullptr);
  // Pads get a suffix of their own besides the name: the main pad's file name becomes the plain
  // one first, while the further pad keeps "Ideas.EXT" in front of it.
  const std::pair<std::string, std::string> expected[] = {
      {"pluser.DEF", "menu definitions"},       {"Shortcut.CFG", "[Keys]"},
      {"AddrHistory.CDB", "address history"},   {"FolderTabs.CDB", "tabs"},
      {"AddrDontTrack.TXT", "nobody@example.org"}, {"dwnloadrules.dat", "rules"},
      {"TagStat.TXT", "tag statistics"},       {"SmartPellam.TXT.0.SMARTPELLAM", "the main pad"},
      {"Ideas.EXT.0.SMARTPELLAM", "a further pad"}, {"CONFIG.CDB", "configuration"},
      {"en_GB.dic", "dictionary words"}};
  for (const auto &[name, content] : expected) {
    const TItem *f = d.Child(*p, name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(d.Data(*f), content) << name;
  }
  EXPECT_NE(d.Child(*p, "ALLPREFS"), nullptr);
  const TItem *colours = d.Top("COLOURS");
  ASSERT_NE(colours, nullptr);
  const TItem *ini = d.Child(*colours, "COLORS.INI");
  ASSERT_NE(ini, nullptr);
  EXPECT_EQ(d.Data(*ini), "[Colors]");
  // The hot keys and the editor settings as their payloads.
  TMemoryStream hotKeys, editor;
  // The expected payloads are built here from the same current settings, so the test does not
  // depend on what those settings are.
  WriteHotKeys(hotKeys, HotkeyConfigList());
  WriteEditorSettings(editor);
  for (const auto &[kind, payload] : {std::pair<std::string, std::string>{"HOTKEYS", hotKeys.DataString()},
                                      {"EDITOR", editor.DataString()}}) {
    const TItem *top = d.Top(kind);
    ASSERT_NE(top, nullptr) << kind;
    // The item and the payload below it answer to the same word. Child looks only below top, so it
    // cannot return top itself.
    const TItem *file = d.Child(*top, kind);
    ASSERT_NE(file, nullptr) << kind;
    EXPECT_EQ(d.Data(*file), payload) << kind;
  }
}

// Address books exported as the contacts' names and addresses, one line each.
class TFakeLdif : public TBookLdifTransfer {
public:
  // Writes a single line with the book's name and ignores the list of contacts, which is enough to
  // tell which book was exported. A short write counts as a failed export.
  bool ExportLDIF(TAddressBook &Book, const std::vector<TAddressItem *> &, TStream &Out) override {
    const std::string text = "dn: cn=" + Utf16ToUtf8(Book.fName) + "\n";
    return Out.Write(text.data(), static_cast<std::int64_t>(text.size())) == static_cast<std::int64_t>(text.size());
  }
  bool ImportLDIF(TAddressBook &, TStream &) override { return false; }
};

// Runs the backup on a thread of its own, with this thread playing the window that exports the
// books. The second round takes the export away: the run must then fail with one report and leave
// no file behind.
TEST_F(BackupWriterTest, AddressBooksAreExportedByTheWindowAndRefusedWithoutTheExport) {
  if (!peer_tool::HaveTool("python3") || !peer_tool::HaveTool("openssl")) GTEST_SKIP() << "python3 or openssl missing";
  TAddressBook friends, directory;
  friends.fName = u"Fr\u00fcnde";
  friends.fFileName = Utf8ToUtf16(fDir + "/Friends.EBD");
  directory.fName = u"Directory";
  // The directory book has a server password, which gives the last checks something to look for in
  // the archive.
  directory.fBookType = abhLdap;
  directory.fLdapServer = u"ldap.example.org";
  directory.fLdapPassword = u"directory secret";
  const std::vector<TAddressBook *> books = {&friends, &directory};
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "with the books' export" : "without it");
    SetBookLdifTransfer(installed ? std::make_unique<TFakeLdif>() : nullptr);
    Done.clear();
    Errors.clear();
    fs::remove_all(fs::path(Archive()).parent_path());
    // Constructed directly because Writer passes no address books. The user list is empty, so the
    // archive holds nothing but the books.
    TBackupThread t(Wnd, nullptr, BackupOptionSet(bkoAddress), {}, books, Utf8ToUtf16(Archive()), u"", u"", u"pw",
                    nullptr, nullptr);
    RunThreaded(t);
    // RunThreaded has waited for the worker by now, so nothing uses the transfer any more. It is
    // shared by the whole program and is cleared before an assertion can end the test.
    SetBookLdifTransfer(nullptr);
    ASSERT_EQ(Done.size(), 1u);
    if (!installed) {
      EXPECT_EQ(Done[0].second, 1);
      EXPECT_EQ(Errors.size(), 1u);
      // Passes when the archive's folder was never made or is empty.
      EXPECT_FALSE(fs::exists(fs::path(Archive()).parent_path()) &&
                   !fs::is_empty(fs::path(Archive()).parent_path()));
      continue;
    }
    EXPECT_EQ(Done[0].second, 0);
    const TDump d = Dump(Archive(), "pw");
    EXPECT_EQ(d.Header.at("1100"), "Fr\xc3\xbcnde");
    EXPECT_EQ(d.Header.at("1101"), "Directory");
    std::vector<TItem> tops = d.Below("");
    ASSERT_EQ(tops.size(), 2u);
    // The items follow the order of the list given to the thread, so one index serves for both.
    // The exported text names the book, which would expose a swap.
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(tops[i].Kind, "ADDRESS");
      const auto files = d.Below(tops[i].Path);
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(d.Data(files[0]), "dn: cn=" + Utf16ToUtf8(books[i]->fName) + "\n");
    }
    // The directory's password is not in clear text in a protected archive.
    const std::string desc = d.Desc(tops[1]);
    EXPECT_NE(desc.find("('55', '+')"), std::string::npos) << desc;
    EXPECT_EQ(desc.find("directory secret"), std::string::npos) << desc;
    EXPECT_NE(desc.find("('32', '+')"), std::string::npos) << desc;
    // The file on the disk is Friends.EBD, but the descriptor gives its plain name.
    EXPECT_NE(d.Desc(tops[0]).find("Friends.ABD"), std::string::npos) << d.Desc(tops[0]);
  }
}

}  // namespace
