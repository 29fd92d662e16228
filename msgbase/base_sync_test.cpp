// The durability point. This test binary puts its own fdatasync in front of
// the system's (the message base calls it by name, so the definition here
// wins at link time): while a test listens, every call records the file it
// syncs and that file's bytes at that moment, and a chosen file can be made
// to fail with EIO. Otherwise the call goes straight to the system.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/files_paths.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/folder_dirs.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "msgbase/base_names.h"
#include "msgbase/base_test_support.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"

namespace {

struct TSyncCall {
  std::string Path;   // the file synced
  std::string Bytes;  // its bytes on the file system when it was synced
};

struct TSyncShim {
  std::mutex Lock;
  bool Listening = false;
  std::vector<TSyncCall> Calls;
  std::string FailName;                          // a file name that fails to sync
  std::function<void(const std::string &)> OnSync;  // hears each file before it is synced
};

TSyncShim &Shim() {
  static TSyncShim s;
  return s;
}

std::string PathOfFd(int Fd) {
  char buf[PATH_MAX];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(Fd)).c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string BytesOfFd(int Fd) {
  std::string all;
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = pread(Fd, buf, sizeof buf, at);
    if (n <= 0) break;
    all.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return all;
}

}  // namespace

extern "C" int fdatasync(int Fd) {
  using TFn = int (*)(int);
  static const TFn real = reinterpret_cast<TFn>(dlsym(RTLD_NEXT, "fdatasync"));
  TSyncShim &s = Shim();
  std::function<void(const std::string &)> hear;
  std::string path;
  bool fail = false;
  {
    std::lock_guard<std::mutex> g(s.Lock);
    if (s.Listening) {
      path = PathOfFd(Fd);
      s.Calls.push_back({path, BytesOfFd(Fd)});
      hear = s.OnSync;
      fail = !s.FailName.empty() && std::filesystem::path(path).filename() == s.FailName;
    }
  }
  if (hear) hear(path);
  if (fail) {
    errno = EIO;
    return -1;
  }
  return real ? real(Fd) : 0;
}

namespace {

class MsgBaseSyncTest : public MsgBaseFolderTest {
protected:
  void SetUp() override {
    MsgBaseFolderTest::SetUp();
    Listen();
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> g(Shim().Lock);
      Shim().Listening = false;
      Shim().Calls.clear();
      Shim().FailName.clear();
      Shim().OnSync = nullptr;
    }
    MsgBaseFolderTest::TearDown();
  }
  void Listen(const std::string &FailName = {}) {
    std::lock_guard<std::mutex> g(Shim().Lock);
    Shim().Calls.clear();
    Shim().FailName = FailName;
    Shim().Listening = true;
  }
  std::vector<TSyncCall> Calls() {
    std::lock_guard<std::mutex> g(Shim().Lock);
    return Shim().Calls;
  }
  static std::string Canon(const std::string &Path) { return std::filesystem::weakly_canonical(Path).string(); }
};

// After Sync returns, the base, the index and the UID file were synced in
// that order, each with the bytes it holds on the file system now; the stores
// before it synced nothing. Both with and without the cipher stream.
TEST_F(MsgBaseSyncTest, SyncWritesBaseThenIndexThenUIDFileToTheDiskAsTheyStand) {
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain store" : "encrypted store");
    if (plain) UsePlainStore();
    {
      TMsgBaseStore s(fBase);
      Listen();  // opening a new folder writes and syncs its empty index
      for (std::uint32_t seed = 1; seed <= 40; ++seed) s.Store(MakeMessage(seed, 300 + seed * 97), MakeFields(seed), MakeForm(seed));
      ASSERT_TRUE(s.ChangeFixedFields(3, [](TUNewBaseIdxRecord &r) { r.Flags |= 0x40; }));
      EXPECT_TRUE(Calls().empty()) << "a store or change synced on its own";
      s.Sync();
      const std::vector<TSyncCall> calls = Calls();
      ASSERT_EQ(calls.size(), 3u);
      EXPECT_EQ(calls[0].Path, Canon(BasePath()));
      EXPECT_EQ(calls[1].Path, Canon(IndexPath()));
      EXPECT_EQ(calls[2].Path, Canon(UIDPath()));
      for (const TSyncCall &c : calls) EXPECT_EQ(c.Bytes, ReadRawFile(c.Path)) << c.Path << " changed after its sync";
      // The synced index holds every entry and a header that says so.
      TNewIndexFile idx(GetNewIndexFileNameOf(fBase));
      const TIndexLoad load = idx.Load();
      EXPECT_EQ(load.Entries.size(), 40u);
      EXPECT_EQ(load.Header.EntryCount, 40u);
      EXPECT_EQ(load.GoodEnd, idx.Size());
      // A second sync with nothing new writes nothing before it syncs.
      Listen();
      s.Sync();
      for (const TSyncCall &c : Calls()) EXPECT_EQ(c.Bytes, ReadRawFile(c.Path)) << c.Path;
    }
    TMsgBaseStore again(fBase);
    EXPECT_EQ(again.RepairCount(), 0) << ExLog();
    EXPECT_EQ(again.Count(), 40u);
    EXPECT_EQ(again.NextUID(), 41u);
  }
}

// A file that cannot be synced makes Sync raise with the system's reason;
// the store then takes no more writes, and every message is there when the
// folder is opened again.
TEST_F(MsgBaseSyncTest, FailedSyncIsReportedAndStopsWrites) {
  for (const std::string &failing : {std::string("MESSAGES.EPB"), std::string("MESSAGES.EPN")}) {
    SCOPED_TRACE(failing);
    std::filesystem::remove_all(BasePath());
    std::filesystem::remove_all(IndexPath());
    std::filesystem::remove_all(UIDPath());
    Listen(failing);
    {
      TMsgBaseStore s(fBase);
      for (std::uint32_t seed = 1; seed <= 5; ++seed) s.Store(MakeMessage(seed, 2000), MakeFields(seed), MakeForm(seed));
      try {
        s.Sync();
        ADD_FAILURE() << "Sync returned although " << failing << " failed";
      } catch (const EMsgBaseError &e) {
        EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
      }
      EXPECT_THROW(s.Store("after the failure", {}, ""), EMsgBaseError);
      EXPECT_THROW(s.Sync(), EMsgBaseError);
    }
    Listen();
    TMsgBaseStore again(fBase);
    EXPECT_EQ(again.Count(), 5u);
  }
}

// A folder sync that fails (through the seam of files_paths) fails the
// durability point of a new folder with the system's reason and stops its
// writes, and makes a compression give up with the old base whole: no
// message lost, nothing of the compression left behind.
TEST_F(MsgBaseSyncTest, AFailingFolderSyncFailsTheDurabilityPointAndACompression) {
  const auto FailFolderSyncs = [] {
    SetFileFaultHook([](TFileFault K, const std::u16string &) { return K == TFileFault::FolderSync ? EIO : 0; });
  };
  {
    FailFolderSyncs();
    TMsgBaseStore s(fBase);
    for (std::uint32_t seed = 1; seed <= 5; ++seed) s.Store(MakeMessage(seed, 900), MakeFields(seed), MakeForm(seed));
    try {
      s.Sync();
      ADD_FAILURE() << "Sync returned although the folder could not be synced";
    } catch (const EMsgBaseError &e) {
      EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
    }
    EXPECT_THROW(s.Store("after the failure", {}, ""), EMsgBaseError);
    SetFileFaultHook(nullptr);
  }
  {
    TMsgBaseStore s(fBase);
    ASSERT_EQ(s.Count(), 5u);
    for (std::uint32_t seed = 6; seed <= 10; ++seed) s.Store(MakeMessage(seed, 900), MakeFields(seed), MakeForm(seed));
    for (std::uint32_t uid : {2u, 4u, 6u})
      ASSERT_TRUE(s.ChangeFixedFields(uid, [](TUNewBaseIdxRecord &r) { r.Flags |= kBaseFlagDeleted; }));
    s.Sync();
    FailFolderSyncs();
    EXPECT_THROW(s.Compress(), EMsgBaseError);
    SetFileFaultHook(nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(Path(GetCompressMarkerFileName(fBase))));
  EXPECT_FALSE(std::filesystem::exists(Path(GetCompressNewFileName(fBase))));
  TMsgBaseStore again(fBase);
  EXPECT_EQ(again.RepairCount(), 0) << ExLog();
  ASSERT_EQ(again.Count(), 10u) << "the deleted messages are still there, uncompressed";
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    TIndexEntry e;
    ASSERT_TRUE(again.FindBaseUID(seed, e)) << seed;
    std::string p;
    ASSERT_TRUE(again.ReadPayload(e.Rec, p)) << seed;
    EXPECT_EQ(p, MakeMessage(seed, 900)) << seed;
  }
}

// A base that runs out of room says why: each refused store, change and
// sync of it names the system's reason, also those after the first.
TEST_F(MsgBaseSyncTest, AFullDiskIsNamedInEveryFailureItCauses) {
  TMsgBaseStore s(fBase);
  for (std::uint32_t seed = 1; seed <= 3; ++seed) s.Store(MakeMessage(seed, 900), MakeFields(seed), MakeForm(seed));
  SetFileFaultHook([](TFileFault K, const std::u16string &) { return K == TFileFault::Write ? ENOSPC : 0; });
  const std::string reason = "No space left on device";
  const struct {
    const char *Name;
    std::function<void()> Call;
  } calls[] = {
      {"store", [&] { s.Store(MakeMessage(4, 900), MakeFields(4), MakeForm(4)); }},
      {"a second store", [&] { s.Store(MakeMessage(5, 900), MakeFields(5), MakeForm(5)); }},
      {"a change", [&] { s.ChangeFixedFields(1, [](TUNewBaseIdxRecord &r) { r.Flags |= 0x40; }); }},
      {"the durability point", [&] { s.Sync(); }},
  };
  for (const auto &c : calls) {
    try {
      c.Call();
      ADD_FAILURE() << c.Name << " returned on a full disk";
    } catch (const std::exception &e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << c.Name << ": " << e.what();
    }
  }
  SetFileFaultHook(nullptr);
}

// A move frees its source only after the copy's base and index are on the
// disk; when they cannot be, the source stays, the move answers a failure
// and the log says why.
TEST_F(MsgBaseSyncTest, MoveFreesTheSourceOnlyOnceTheCopyIsOnTheDisk) {
  std::filesystem::create_directories(fDir + "target");
  const std::u16string target = Utf8ToUtf16(fDir + "target/MESSAGES.EPB");
  TUnixMsgBase src(fBase), dst(target);
  ASSERT_TRUE(src.BeginWrite());
  ASSERT_TRUE(dst.BeginWrite());
  for (int i = 0; i < 3; ++i) {
    TMemoryStream m(MakeMessage(static_cast<std::uint32_t>(i + 1), 3000));
    m.Seek(0, soBeginning);
    ASSERT_GE(src.StoreMsgExMemo(&m, "", 0, 0, u"", nullptr, {}, 1700000000), 0);
  }
  ASSERT_TRUE(src.Commit());

  std::vector<std::string> synced;
  std::vector<bool> sourceGoneAtSync;
  {
    std::lock_guard<std::mutex> g(Shim().Lock);
    Shim().OnSync = [&](const std::string &Path) {
      synced.push_back(std::filesystem::path(Path).filename().string());
      sourceGoneAtSync.push_back((src.GetMsgFlags(0) & mmflag::Deleted) != 0);
    };
  }
  Listen();
  ASSERT_GE(dst.CopyChainEx(src, 0, mcoMove), 0);
  EXPECT_TRUE(src.GetMsgFlags(0) & mmflag::Deleted);
  ASSERT_GE(synced.size(), 2u);
  EXPECT_EQ(synced[0], "MESSAGES.EPB");
  EXPECT_EQ(synced[1], "MESSAGES.EPN");
  for (bool gone : sourceGoneAtSync) EXPECT_FALSE(gone) << "the source was freed before the copy was synced";

  Listen("MESSAGES.EPN");
  EXPECT_LT(dst.CopyChainEx(src, 1, mcoMove), 0);
  EXPECT_FALSE(src.GetMsgFlags(1) & mmflag::Deleted);
  EXPECT_NE(ExLog().find("Input/output error"), std::string::npos) << ExLog();
  dst.EndWrite();
  src.EndWrite();
}

// A folder over the test's folder directory whose "store" action stores into
// its base, as the program's store action does, without committing.
class TStoreAction : public TMailMessageAction {
public:
  TStoreAction() : TMailMessageAction(u"store") {}
  void MainAction() override {
    auto *msg = static_cast<TStream *>(GetPtr(441));
    TUnixMsgBase mb(static_cast<TMailFolder *>(GetPtr(403)));
    ASSERT_TRUE(mb.BeginWrite());
    Stored = mb.StoreMsgExMemo(msg, "", static_cast<std::uint32_t>(GetInt(443)), 0, u"");
    mb.EndWrite();
  }
  static inline std::int32_t Stored = -1;
};

class TStoringFolder : public TMailFolder {
public:
  std::unique_ptr<TMailMessageAction> GetMessageAction(const std::u16string &K) override {
    return K == u"store" ? std::make_unique<TStoreAction>() : nullptr;
  }
};

class FolderCommitTest : public MsgBaseSyncTest {
protected:
  void SetUp() override {
    MsgBaseSyncTest::SetUp();
    fFolder.TDataContainer::SetWStr(fldv::FolderDir, Utf8ToUtf16(fDir));
    InstallUnixFolderStore();
  }
  void TearDown() override {
    RemoveUnixFolderStore();
    MsgBaseSyncTest::TearDown();
  }
  // The files synced, by name, in order.
  std::vector<std::string> SyncedNames() {
    std::vector<std::string> names;
    for (const TSyncCall &c : Calls()) {
      names.push_back(std::filesystem::path(c.Path).filename().string());
      EXPECT_EQ(c.Bytes, ReadRawFile(c.Path)) << c.Path << " changed after its sync";
    }
    return names;
  }
  TStoringFolder fFolder;
};

// A model caller commits through the folder store: the base, then the index
// are synced, whether a write session is still open on the folder or all have
// ended; a failed sync answers false with the reason in the log.
TEST_F(FolderCommitTest, CommitThroughTheModelsFolderStoreSyncsBaseThenIndex) {
  std::unique_ptr<TFolderBase> base = FolderStore().CreateBase(&fFolder);
  ASSERT_TRUE(base);
  auto store = [&](TUnixMsgBase &Mb, std::uint32_t Seed) {
    TMemoryStream m(MakeMessage(Seed, 2500));
    m.Seek(0, soBeginning);
    ASSERT_GE(Mb.StoreMsgExMemo(&m, "", 0, 0, u""), 0);
  };
  {
    TUnixMsgBase writer(&fFolder);
    ASSERT_TRUE(writer.BeginWrite());
    store(writer, 1);
    store(writer, 2);
    Listen();
    EXPECT_TRUE(base->Commit());
    std::vector<std::string> names = SyncedNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "MESSAGES.EPB");
    EXPECT_EQ(names[1], "MESSAGES.EPN");
    store(writer, 3);
    writer.EndWrite();
  }
  Listen();
  EXPECT_TRUE(base->Commit());  // no session open: it opens one
  std::vector<std::string> names = SyncedNames();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "MESSAGES.EPB");
  EXPECT_EQ(names[1], "MESSAGES.EPN");
  {
    TUnixMsgBase check(&fFolder);
    ASSERT_TRUE(check.BeginRead());
    EXPECT_EQ(check.Count(), 3);
    check.EndRead();
  }

  Listen("MESSAGES.EPN");
  EXPECT_FALSE(base->Commit());
  EXPECT_NE(ExLog().find("Input/output error"), std::string::npos) << ExLog();
}

// The user's own save of a decrypted message into a folder is on the disk
// when it returns: the store, then one commit (base, then index).
TEST_F(FolderCommitTest, SavingADecryptedMessageIntoAFolderCommitsIt) {
  TMemoryStream src("From: a@example.org\r\nSubject: secret\r\nContent-Type: application/pkcs7-mime\r\n\r\nAAAA\r\n");
  TMsgContentLoader loader;
  std::unique_ptr<TMsgContent> content = loader.LoadFromStream(&src);
  ASSERT_TRUE(content);
  TMemoryStream plain("the decrypted words\r\n"), out;
  {
    TUnixMsgBase made(&fFolder);  // the folder exists (a new one syncs its first files)
    ASSERT_TRUE(made.BeginWrite());
    made.EndWrite();
  }
  Listen();
  content->SaveDecrypted(plain, &fFolder, &out);
  std::vector<std::string> names = SyncedNames();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "MESSAGES.EPB");
  EXPECT_EQ(names[1], "MESSAGES.EPN");
  TUnixMsgBase check(&fFolder);
  ASSERT_TRUE(check.BeginRead());
  ASSERT_EQ(check.Count(), 1);
  std::string stored;
  ASSERT_TRUE(check.ReadMessage(0, stored));
  EXPECT_EQ(stored, out.DataString());
  check.EndRead();
}

}  // namespace
