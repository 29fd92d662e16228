#include "config/data_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "config/damage_test_support.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

std::uint32_t Rd32(const std::string &S, std::size_t At) {
  if (At + 4 > S.size()) return 0xDEADBEEF;
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(S[At + i])); };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

void Wr32(std::string &S, std::size_t At, std::uint32_t V) {
  for (int i = 0; i < 4; ++i) S[At + static_cast<std::size_t>(i)] = static_cast<char>(V >> (8 * i));
}

// A store whose directory blocks hold only a few entries, so that short files
// have several blocks.
class TSmallBlockStore : public TDCStorageExplicitFilename {
public:
  explicit TSmallBlockStore(std::u16string Name, std::uint32_t DirSize)
      : TDCStorageExplicitFilename(std::move(Name)), fDirSize(DirSize) {}
  std::uint32_t DefaultDirSize() override { return fDirSize; }

private:
  std::uint32_t fDirSize;
};

// Counts the pauses between lock attempts instead of sleeping.
int gSleeps = 0;
void CountSleep(std::uint32_t Ms) {
  EXPECT_GE(Ms, 200u);
  EXPECT_LE(Ms, 690u);
  ++gSleeps;
}

class DataStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    gSleeps = 0;
  }
  void TearDown() override {
    SetFileFaultHook(nullptr);
    SetDCSWriteFailureReport(nullptr);
    TDCStorageAbstract::SetLockSleepForTest(nullptr);
    ClearStoreKey();
    SetExLogFolderForTest(u"");
  }

  std::u16string Path(const std::string &Name = "store.cdb") { return Utf8ToUtf16(fDir + "/" + Name); }
  // Another open file description of the store that holds the bytes 20 to
  // 23, as a writer of another process does; closing it drops the lock.
  int HoldWriteLockElsewhere() {
    const int fd = open((fDir + "/store.cdb").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 20;
    fl.l_len = 4;
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  // The store file's data as the store sees them (deciphered).
  std::string FileData(const std::string &Name = "store.cdb") {
    TMemoryStream m;
    if (!LoadStoreFileToStream(Path(Name), m)) return "";
    return m.DataString();
  }
  void PutFileData(const std::string &Data, const std::string &Name = "store.cdb") {
    TMemoryStream m(Data);
    SaveStreamToStoreFile(Path(Name), m);
  }
  std::string RawFile(const std::string &Name = "store.cdb") {
    std::ifstream in(fDir + "/" + Name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string ExLog() {
    std::ifstream in(fDir + "/ex_log.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string raw = ss.str(), text;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) text.push_back(raw[i]);
    return text;
  }

  // Stores a new item holding Text under value 1 and answers the store's object.
  static TStoredDC *AddText(TDCStorageAbstract &S, const std::string &Text) {
    TStoredDC dc;
    dc.SetAStr(1, Text);
    return S.UpdateItem(&dc);
  }
  static std::vector<std::uint32_t> IDs(TDCStorageAbstract &S) {
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < S.StoredItemCount(); ++i) ids.push_back(S.GetStoredItem(i)->StoredID);
    return ids;
  }

  TTempDir fTemp{"store"};
  std::string fDir;
};

TEST_F(DataStoreTest, NewFileGetsHeaderAndFirstItemIdOneChangeTwo) {
  auto store = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  EXPECT_EQ(store->StoredItemCount(), 0);
  EXPECT_FALSE(store->BeginRead());
  EXPECT_EQ(store->LastChangeID(), DCS_NO_ID);

  TStoredDC dc;
  dc.SetAStr(1, "first");
  bool isNew = false;
  TStoredDC *item = store->UpdateItem(&dc, isNew);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(isNew);
  EXPECT_NE(item, &dc);
  EXPECT_EQ(item->StoredID, 1u);
  EXPECT_EQ(item->StoredChangeID, 2u);
  EXPECT_EQ(dc.StoredID, 1u);
  EXPECT_EQ(dc.Storage, store.get());
  EXPECT_FALSE(item->Modified());
  EXPECT_EQ(store->LastChangeID(), 2u);

  const std::string f = FileData();
  ASSERT_GE(f.size(), 128u + 32u + 512u * 16u + 32u);
  EXPECT_EQ(Rd32(f, 0), DCS_HEADER_MAGIC);
  EXPECT_EQ(Rd32(f, 4), 128u);
  EXPECT_EQ(Rd32(f, 8), 2u);   // last change identifier
  EXPECT_EQ(Rd32(f, 12), 2u);  // next identifier
  EXPECT_EQ(Rd32(f, 16), 0u);  // wasted
  for (std::size_t i = 20; i < 128; ++i) EXPECT_EQ(f[i], 0) << i;
  // One directory block at the origin, its entry array in full.
  EXPECT_EQ(Rd32(f, 128), DCS_DIR_MAGIC);
  EXPECT_EQ(Rd32(f, 132), 512u);
  EXPECT_EQ(Rd32(f, 136), 1u);
  EXPECT_EQ(Rd32(f, 140), 1u);  // lowest
  EXPECT_EQ(Rd32(f, 144), 1u);  // highest
  EXPECT_EQ(Rd32(f, 148), 2u);  // highest change
  EXPECT_EQ(Rd32(f, 152), 0u);  // next block
  const std::size_t e = 128 + 32;
  EXPECT_EQ(Rd32(f, e), 1u);
  EXPECT_EQ(Rd32(f, e + 4), 0u);
  EXPECT_EQ(Rd32(f, e + 8), 2u);
  const std::uint32_t dataPos = Rd32(f, e + 12);
  EXPECT_EQ(dataPos, 32u + 512u * 16u);  // the record follows the block
  const std::size_t r = 128 + dataPos;
  EXPECT_EQ(Rd32(f, r), DCS_RECORD_MAGIC);
  EXPECT_EQ(Rd32(f, r + 4), 1u);
  EXPECT_EQ(Rd32(f, r + 8), 2u);
  const std::uint32_t alloc = Rd32(f, r + 16), len = Rd32(f, r + 20);
  EXPECT_EQ(alloc % 16, 0u);
  EXPECT_GE(alloc, len);
  EXPECT_LT(alloc - len, 16u);
  EXPECT_EQ(f.size(), r + 32 + alloc);

  auto again = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  ASSERT_EQ(again->StoredItemCount(), 1);
  EXPECT_EQ(again->ItemByDwordID(1)->GetAStr(1), "first");
  EXPECT_EQ(again->ItemByDwordID(1)->StoredChangeID, 2u);
  EXPECT_EQ(again->ItemByDwordID(1)->Storage, again.get());
  EXPECT_EQ(again->LastChangeID(), 2u);
}

TEST_F(DataStoreTest, FileIsEncipheredWithEitherCryptorAndNeedsTheKey) {
  for (int algorithm : {1, 2}) {
    SCOPED_TRACE(algorithm);
    SetStoreKey("fedcba9876543210", 16, algorithm);
    std::remove((fDir + "/store.cdb").c_str());
    {
      auto s = CreateDCStorage<TDCStorageExplicitFilename>(Path());
      AddText(*s, "secret value");
    }
    EXPECT_EQ(RawFile().find("secret value"), std::string::npos);
    EXPECT_EQ(RawFile().size() % 4096 != 0 || RawFile().size() > FileData().size(), true);
    auto s = CreateDCStorage<TDCStorageExplicitFilename>(Path());
    ASSERT_EQ(s->StoredItemCount(), 1);
    EXPECT_EQ(s->ItemByDwordID(1)->GetAStr(1), "secret value");
  }
  // Without the key the file is unavailable, quietly.
  ClearStoreKey();
  auto s = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  EXPECT_EQ(s->StoredItemCount(), 0);
  EXPECT_FALSE(s->BeginRead());
  EXPECT_FALSE(s->BeginWrite());
  TStoredDC dc;
  dc.SetAStr(1, "lost");
  s->UpdateItem(&dc);
  EXPECT_FALSE(s->Update());
  SetStoreKey("fedcba9876543210", 16, 2);
  EXPECT_EQ(CreateDCStorage<TDCStorageExplicitFilename>(Path())->StoredItemCount(), 1);
}

TEST_F(DataStoreTest, Item513OpensSecondDirectoryBlockAtEndOfFile) {
  auto store = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  ASSERT_TRUE(store->BeginWrite());
  for (int i = 1; i <= 512; ++i) AddText(*store, "item " + std::to_string(i));
  const std::size_t sizeBefore = FileData().size();
  TStoredDC *last = AddText(*store, "item 513");
  store->EndWrite();
  EXPECT_EQ(last->StoredID, 513u);

  const std::string f = FileData();
  EXPECT_EQ(Rd32(f, 136), 512u);
  const std::uint32_t next = Rd32(f, 152);
  EXPECT_EQ(128u + next, sizeBefore);  // the new block starts at the old end of the file
  const std::size_t b = 128 + next;
  EXPECT_EQ(Rd32(f, b), DCS_DIR_MAGIC);
  EXPECT_EQ(Rd32(f, b + 4), 512u);
  EXPECT_EQ(Rd32(f, b + 8), 1u);
  EXPECT_EQ(Rd32(f, b + 12), 513u);
  EXPECT_EQ(Rd32(f, b + 16), 513u);
  EXPECT_EQ(Rd32(f, b + 24), 0u);
  EXPECT_EQ(Rd32(f, b + 32), 513u);

  auto again = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  ASSERT_EQ(again->StoredItemCount(), 513);
  EXPECT_EQ(again->ItemByDwordID(200)->GetAStr(1), "item 200");
  EXPECT_EQ(again->ItemByDwordID(513)->GetAStr(1), "item 513");

  // Compressed, the items share one block sized to hold them all.
  again->ItemByDwordID(7)->SetAStr(1, std::string(64, 'g'));
  again->StoreModified();
  again->Compress();
  const std::string c = FileData();
  EXPECT_EQ(Rd32(c, 132), 513u);
  EXPECT_EQ(Rd32(c, 136), 513u);
  EXPECT_EQ(Rd32(c, 152), 0u);
  auto compressed = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  ASSERT_EQ(compressed->StoredItemCount(), 513);
  EXPECT_EQ(compressed->ItemByDwordID(7)->GetAStr(1), std::string(64, 'g'));
  EXPECT_EQ(AddText(*compressed, "514")->StoredID, 514u);
}

TEST_F(DataStoreTest, RewriteStaysInPlaceUpToAllocationAndMovesOneByteBeyond) {
  auto store = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  TStoredDC dc;
  dc.SetBinaryData(1, "abc", 3);
  TStoredDC *item = store->UpdateItem(&dc);
  const std::size_t entry = 128 + 32;
  std::string f = FileData();
  const std::uint32_t pos0 = Rd32(f, entry + 12);
  const std::uint32_t alloc = Rd32(f, 128 + pos0 + 16);
  const std::uint32_t len0 = Rd32(f, 128 + pos0 + 20);
  ASSERT_LT(len0, alloc);

  // Data length as a function of the binary value's size.
  auto lengthFor = [](std::size_t n) {
    TStoredDC c;
    std::string v(n, 'x');
    c.SetBinaryData(1, v.data(), static_cast<std::int32_t>(n));
    TMemoryStream m;
    c.SaveToStream(m);
    return static_cast<std::uint32_t>(m.GetSize());
  };
  std::size_t fit = 3;
  while (lengthFor(fit + 1) <= alloc) ++fit;
  ASSERT_EQ(lengthFor(fit), alloc);
  ASSERT_EQ(lengthFor(fit + 1), alloc + 1);

  auto rewrite = [&](std::size_t n) {
    TStoredDC c;
    c.StoredID = item->StoredID;
    std::string v(n, 'y');
    c.SetBinaryData(1, v.data(), static_cast<std::int32_t>(n));
    EXPECT_EQ(store->UpdateItem(&c), item);
  };
  rewrite(fit);  // exactly the allocation: in place, allocation kept
  f = FileData();
  EXPECT_EQ(Rd32(f, entry + 12), pos0);
  EXPECT_EQ(Rd32(f, 128 + pos0 + 16), alloc);
  EXPECT_EQ(Rd32(f, 128 + pos0 + 20), alloc);
  EXPECT_EQ(Rd32(f, 16), 0u);
  EXPECT_EQ(item->StoredChangeID, 3u);

  const std::size_t endBefore = f.size();
  rewrite(fit + 1);  // one byte more: moves to the end, the old space is wasted
  f = FileData();
  const std::uint32_t pos1 = Rd32(f, entry + 12);
  EXPECT_EQ(128u + pos1, endBefore);
  EXPECT_EQ(Rd32(f, 128 + pos1 + 16), alloc + 16);
  EXPECT_EQ(Rd32(f, 16), alloc + 32);
  EXPECT_EQ(Rd32(f, entry + 8), 4u);
  EXPECT_EQ(Rd32(f, 148), 4u);
  EXPECT_EQ(Rd32(f, 8), 4u);

  auto again = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  ASSERT_EQ(again->StoredItemCount(), 1);
  EXPECT_EQ(again->ItemByDwordID(1)->GetBinaryDataSize(1), static_cast<std::int32_t>(fit + 1));
}

TEST_F(DataStoreTest, UpdateFollowsAnotherStoreAndAnswersWhetherTheFileMoved) {
  auto a = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  for (const char *t : {"one", "two", "three", "four"}) AddText(*a, t);
  auto b = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  ASSERT_EQ(b->StoredItemCount(), 4);
  EXPECT_FALSE(b->Update());

  TDCSItemList added, changed, deleted;
  b->OnItemsAdded = [&](TDCStorageAbstract *, const TDCSItemList &L) { added.insert(added.end(), L.begin(), L.end()); };
  b->OnItemsChanged = [&](TDCStorageAbstract *, const TDCSItemList &L) { changed.insert(changed.end(), L.begin(), L.end()); };
  b->OnItemsDeleted = [&](TDCStorageAbstract *, const TDCSItemList &L) { deleted.insert(deleted.end(), L.begin(), L.end()); };
  TStoredDC *bTwo = b->ItemByDwordID(2);
  TStoredDC *bFour = b->ItemByDwordID(4);

  a->ItemByDwordID(2)->SetAStr(1, "TWO");
  a->StoreModified();
  a->RemoveItem(a->ItemByDwordID(3));
  a->RemoveItem(a->ItemByDwordID(4));  // the last entry of the file
  AddText(*a, "five");

  EXPECT_TRUE(b->Update());
  EXPECT_EQ(IDs(*b), (std::vector<std::uint32_t>{1, 2, 5}));
  EXPECT_EQ(b->ItemByDwordID(2), bTwo);  // the same object, new values
  EXPECT_EQ(bTwo->GetAStr(1), "TWO");
  EXPECT_EQ(b->ItemByDwordID(5)->GetAStr(1), "five");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]->StoredID, 5u);
  EXPECT_EQ(changed, TDCSItemList{bTwo});
  ASSERT_EQ(deleted.size(), 2u);
  EXPECT_EQ(deleted[1], bFour);
  // Deleted items stay alive with the store.
  ASSERT_NE(b->GetDeletedItems(), nullptr);
  EXPECT_EQ(b->GetDeletedItems()->size(), 2u);
  EXPECT_EQ(bFour->GetAStr(1), "four");
  EXPECT_EQ(b->LastChangeID(), a->LastChangeID());
  EXPECT_FALSE(b->Update());

  // The deleted entries keep their records, with bit 0 of their flags set.
  const std::string f = FileData();
  EXPECT_EQ(Rd32(f, 128 + 32 + 2 * 16 + 4) & 1, 1u);
  EXPECT_EQ(Rd32(f, 128 + 32 + 3 * 16 + 4) & 1, 1u);
  EXPECT_EQ(Rd32(f, 128 + 32 + 1 * 16 + 4) & 1, 0u);
}

TEST_F(DataStoreTest, UpdateDropsItemsWhenEveryEntryIsDeleted) {
  auto a = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  AddText(*a, "only");
  auto b = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  ASSERT_EQ(b->StoredItemCount(), 1);
  a->RemoveItem(a->ItemByDwordID(1));
  EXPECT_TRUE(b->Update());
  EXPECT_EQ(b->StoredItemCount(), 0);
}

TEST_F(DataStoreTest, UpdateWalksSeveralBlocksAndSkipsUnchangedOnes) {
  auto a = CreateDCStorage<TSmallBlockStore>(Path(), 2);
  for (int i = 1; i <= 7; ++i) AddText(*a, "v" + std::to_string(i));
  auto b = CreateDCStorage<TSmallBlockStore>(Path(), 2);
  ASSERT_EQ(b->StoredItemCount(), 7);
  a->ItemByDwordID(6)->SetAStr(1, "six");
  a->StoreModified();
  a->RemoveItem(a->ItemByDwordID(3));
  AddText(*a, "v8");
  EXPECT_TRUE(b->Update());
  EXPECT_EQ(IDs(*b), (std::vector<std::uint32_t>{1, 2, 4, 5, 6, 7, 8}));
  EXPECT_EQ(b->ItemByDwordID(6)->GetAStr(1), "six");
  EXPECT_EQ(b->ItemByDwordID(8)->GetAStr(1), "v8");
}

TEST_F(DataStoreTest, SecondProcessSeesAddedChangedAndDeletedItems) {
  auto a = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  for (const char *t : {"one", "two", "three"}) AddText(*a, t);
  ASSERT_FALSE(a->Update());

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int code = 0;
    {
      auto c = CreateDCStorage<TDCStorageExplicitFilename>(Path());
      if (c->StoredItemCount() != 3) code = 1;
      TStoredDC *two = c->ItemByDwordID(2);
      if (two == nullptr) _exit(2);
      two->SetAStr(1, "zwei");
      c->StoreModified();
      c->RemoveItem(c->ItemByDwordID(1));
      TStoredDC dc;
      dc.SetAStr(1, "four");
      if (c->UpdateItem(&dc)->StoredID != 4) code = 3;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  EXPECT_TRUE(a->Update());
  EXPECT_EQ(IDs(*a), (std::vector<std::uint32_t>{2, 3, 4}));
  EXPECT_EQ(a->ItemByDwordID(2)->GetAStr(1), "zwei");
  EXPECT_EQ(a->ItemByDwordID(4)->GetAStr(1), "four");
  // This process continues the other's counters.
  EXPECT_EQ(AddText(*a, "five")->StoredID, 5u);
}

TEST_F(DataStoreTest, TwoProcessesAppendingAtOnceNeverShareAnIdentifier) {
  { auto a = CreateDCStorage<TDCStorageExplicitFilename>(Path()); AddText(*a, "seed"); }
  constexpr int kEach = 25;
  std::vector<pid_t> pids;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failed = 0;
      {
        auto c = CreateDCStorage<TDCStorageExplicitFilename>(Path());
        for (int i = 0; i < kEach; ++i) {
          TStoredDC dc;
          dc.SetAStr(1, "p" + std::to_string(p) + "-" + std::to_string(i));
          TStoredDC *item = c->UpdateItem(&dc);
          if (c->ItemByDwordID(item->StoredID) != item) ++failed;
        }
      }
      _exit(failed);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  auto all = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  ASSERT_EQ(all->StoredItemCount(), 1 + 2 * kEach);
  std::set<std::string> texts;
  for (int i = 0; i < all->StoredItemCount(); ++i) {
    EXPECT_EQ(all->GetStoredItem(i)->StoredID, static_cast<std::uint32_t>(i + 1));
    texts.insert(all->GetStoredItem(i)->GetAStr(1));
  }
  EXPECT_EQ(texts.size(), 1u + 2 * kEach);
}

// A reader does not read the file while a writer of another process holds
// it (it could find the writer between its steps): an update waits three
// attempts and leaves the change to the next update, a first load waits as
// long as a write would and then reads what is there. The process's own
// writers are not waited for.
TEST_F(DataStoreTest, ReadersWaitOutAWriterOfAnotherOpenFile) {
  TDCStorageAbstract::SetLockSleepForTest(&CountSleep);
  std::unique_ptr<TDCStorageExplicitFilename> reader;
  {
    auto writer = CreateDCStorage<TDCStorageExplicitFilename>(Path());
    AddText(*writer, "one");
    reader = CreateDCStorage<TDCStorageExplicitFilename>(Path());
    AddText(*writer, "two");
  }
  ASSERT_EQ(gSleeps, 0);
  const int fd = HoldWriteLockElsewhere();
  ASSERT_GE(fd, 0);

  EXPECT_FALSE(reader->Update());
  EXPECT_EQ(gSleeps, 2);  // three attempts
  EXPECT_EQ(IDs(*reader), (std::vector<std::uint32_t>{1}));
  gSleeps = 0;
  auto late = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  EXPECT_EQ(gSleeps, 9);
  EXPECT_EQ(IDs(*late), (std::vector<std::uint32_t>{1, 2}));

  close(fd);
  gSleeps = 0;
  EXPECT_TRUE(reader->Update());
  EXPECT_EQ(gSleeps, 0);
  EXPECT_EQ(IDs(*reader), (std::vector<std::uint32_t>{1, 2}));
  // The readers let the lock go after each pass: a write goes through at once.
  AddText(*reader, "three");
  EXPECT_EQ(gSleeps, 0);
  EXPECT_TRUE(late->Update());
  EXPECT_EQ(IDs(*late), (std::vector<std::uint32_t>{1, 2, 3}));
  // A write session of this process is not waited for by its other stores.
  ASSERT_TRUE(late->BeginWrite());
  auto here = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  EXPECT_EQ(IDs(*here), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(gSleeps, 0);
  late->EndWrite();
}

// The writer of another process that holds a file short of its header: at
// the first pause of a store that waits for it, it writes the whole file
// it was making (when there is one) and lets the lock go, or it keeps holding.
int gShortHolder = -1;
std::string gShortWhole;
bool gShortLetsGo = false;
void WriterLetsGoAtTheFirstPause(std::uint32_t) {
  ++gSleeps;
  if (!gShortLetsGo || gShortHolder < 0) return;
  if (!gShortWhole.empty() &&
      pwrite(gShortHolder, gShortWhole.data(), gShortWhole.size(), 0) != static_cast<ssize_t>(gShortWhole.size()))
    ADD_FAILURE() << "the whole file is not written";
  close(gShortHolder);
  gShortHolder = -1;
}

// A file no longer than a header is damaged only when it is still that
// short once no other process holds the writers' lock: a load meeting one
// that is locked waits as a write would, and reads the file when the writer
// made it whole meanwhile. A file locked through every attempt is not judged.
TEST_F(DataStoreTest, AFileShortOfItsHeaderIsJudgedOnceItsWriterLetsGo) {
  {
    auto good = CreateDCStorage<TDCStorageExplicitFilename>(Path("good.cdb"));
    AddText(*good, "theirs");
  }
  const std::string whole = RawFile("good.cdb");
  struct Case {
    const char *Name;
    bool LetsGo;
    bool MakesItWhole;
    TDCSDamage Damage;
    std::vector<std::string> Texts;
    int Sleeps;
  } cases[] = {
      {"the writer makes the file whole", true, true, dcsIntact, {"theirs"}, 1},
      {"the writer lets go of an empty file", true, false, dcsUnreadable, {}, 1},
      {"the writer holds the file throughout", false, false, dcsIntact, {}, DCS_LOCK_TRIES - 1},
  };
  TDCStorageAbstract::SetLockSleepForTest(&WriterLetsGoAtTheFirstPause);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    std::remove((fDir + "/store.cdb").c_str());
    std::remove((fDir + "/store.cdb.damaged").c_str());
    WriteRawFile(fDir + "/store.cdb", "");
    gShortHolder = HoldWriteLockElsewhere();
    ASSERT_GE(gShortHolder, 0);
    gShortWhole = c.MakesItWhole ? whole : "";
    gShortLetsGo = c.LetsGo;
    gSleeps = 0;
    TBoxRecorderScope boxes;
    auto s = CreateDCStorage<TDCStorageExplicitFilename>(Path());
    EXPECT_EQ(gSleeps, c.Sleeps);
    EXPECT_EQ(s->Damage(), c.Damage);
    EXPECT_EQ(boxes.Boxes->Texts.size(), c.Damage == dcsIntact ? 0u : 1u);
    std::vector<std::string> texts;
    for (int i = 0; i < s->StoredItemCount(); ++i) texts.push_back(s->GetStoredItem(i)->GetAStr(1));
    EXPECT_EQ(texts, c.Texts);
    if (gShortHolder >= 0) {
      // Nothing is written, nor kept aside, while the other writer holds the file.
      EXPECT_EQ(AddText(*s, "mine")->StoredID, DCS_NO_ID);
      EXPECT_FALSE(std::filesystem::exists(fDir + "/store.cdb.damaged"));
      close(gShortHolder);
      gShortHolder = -1;
    }
  }
}

// A store that found its file short of a header looks at it again under the
// lock before its first write: a file another process made whole meanwhile
// is written on, with that process's items, and nothing is kept aside.
TEST_F(DataStoreTest, AFileMadeWholeAfterTheLoadIsWrittenOnAndNotKeptAside) {
  {
    auto good = CreateDCStorage<TDCStorageExplicitFilename>(Path("good.cdb"));
    AddText(*good, "theirs");
  }
  WriteRawFile(fDir + "/store.cdb", "");
  TBoxRecorderScope boxes;
  auto s = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  ASSERT_EQ(s->Damage(), dcsUnreadable);
  {
    // Written into the same file, as its maker does.
    std::ofstream out(fDir + "/store.cdb", std::ios::binary | std::ios::in | std::ios::out);
    out << RawFile("good.cdb");
  }
  AddText(*s, "mine");
  EXPECT_EQ(s->Damage(), dcsIntact);
  EXPECT_FALSE(std::filesystem::exists(fDir + "/store.cdb.damaged"));
  auto again = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  std::vector<std::string> texts;
  for (int i = 0; i < again->StoredItemCount(); ++i) texts.push_back(again->GetStoredItem(i)->GetAStr(1));
  EXPECT_EQ(texts, (std::vector<std::string>{"theirs", "mine"}));
}

TEST_F(DataStoreTest, TenFailedLockAttemptsFailTheWriteAndKeepTheItemModified) {
  TDCStorageAbstract::SetLockSleepForTest(&CountSleep);
  auto store = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  TStoredDC *item = AddText(*store, "before");
  const std::string before = FileData();

  const int fd = HoldWriteLockElsewhere();
  ASSERT_GE(fd, 0);

  EXPECT_FALSE(store->BeginWrite());
  EXPECT_EQ(gSleeps, 9);  // ten attempts, nine pauses
  EXPECT_EQ(store->WriteCount(), 0);

  item->SetAStr(1, "after");
  item->SetModified(true);
  store->StoreModified();
  EXPECT_TRUE(item->Modified());
  EXPECT_EQ(FileData(), before);

  close(fd);  // drops the lock
  gSleeps = 0;
  store->StoreModified();
  EXPECT_FALSE(item->Modified());
  EXPECT_EQ(gSleeps, 0);
  auto again = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  EXPECT_EQ(again->ItemByDwordID(1)->GetAStr(1), "after");
}

// A rewrite, an addition and a deletion that the full disk refuses wait in
// the open store, are tried again with the next change once there is room,
// and only then reach the file.
TEST_F(DataStoreTest, ChangesTheDiskRefusesWaitForTheNextWrite) {
  struct Case {
    const char *Name;
    std::function<void(TDCStorageAbstract &S, TStoredDC *Kept)> Change;
    std::vector<std::string> Before, After;  // the texts a reader of the file finds
  };
  const Case cases[] = {
      {"rewrite",
       [](TDCStorageAbstract &S, TStoredDC *Kept) {
         Kept->SetAStr(1, "changed");
         S.UpdateItem(Kept);
       },
       {"kept", "other"}, {"changed", "other"}},
      {"addition", [](TDCStorageAbstract &S, TStoredDC *) { AddText(S, "added"); }, {"kept", "other"},
       {"kept", "other", "added"}},
      {"deletion", [](TDCStorageAbstract &S, TStoredDC *Kept) { S.RemoveItem(Kept); }, {"kept", "other"}, {"other"}},
  };
  auto texts = [&] {
    std::vector<std::string> t;
    auto reader = CreateDCStorage<TDCStorageExplicitFilename>(Path());
    for (int i = 0; i < reader->StoredItemCount(); ++i) t.push_back(reader->GetStoredItem(i)->GetAStr(1));
    return t;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(fDir + "/store.cdb");
    int told = 0;
    SetDCSWriteFailureReport([&](const TDCSWriteFailure &F) {
      EXPECT_EQ(F.Error, ENOSPC);
      ++told;
    });
    bool full = false;
    SetFileFaultHook([&](TFileFault K, const std::u16string &) { return full && K == TFileFault::Write ? ENOSPC : 0; });
    {
      auto store = CreateDCStorage<TDCStorageExplicitFilename>(Path());
      TStoredDC *kept = AddText(*store, "kept");
      AddText(*store, "other");
      full = true;
      c.Change(*store, kept);
      EXPECT_EQ(store->UnwrittenCount(), 1);
      EXPECT_EQ(told, 1);
      EXPECT_EQ(texts(), c.Before);
      full = false;
      AddText(*store, "later");
      EXPECT_EQ(store->UnwrittenCount(), 0);
    }
    std::vector<std::string> after = c.After;
    after.push_back("later");
    EXPECT_EQ(texts(), after);
    SetFileFaultHook(nullptr);
    SetDCSWriteFailureReport(nullptr);
  }
}

TEST_F(DataStoreTest, CompressKeepsIdentifiersAndLastChangeId) {
  auto store = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  for (int i = 1; i <= 6; ++i) AddText(*store, "value " + std::to_string(i));
  const std::string unchanged = FileData();
  store->Compress();  // nothing wasted: nothing done
  EXPECT_EQ(FileData(), unchanged);

  store->RemoveItem(store->ItemByDwordID(2));
  store->ItemByDwordID(4)->SetAStr(1, std::string(100, 'L'));
  store->StoreModified();
  auto other = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  std::string f = FileData();
  const std::uint32_t lastChange = Rd32(f, 8), nextID = Rd32(f, 12);
  ASSERT_GT(Rd32(f, 16), 0u);
  const std::size_t sizeBefore = f.size();

  store->Compress();
  f = FileData();
  EXPECT_LT(f.size(), sizeBefore);
  EXPECT_EQ(Rd32(f, 8), lastChange);
  EXPECT_EQ(Rd32(f, 12), nextID);
  EXPECT_EQ(Rd32(f, 16), 0u);
  EXPECT_EQ(Rd32(f, 132), 512u);
  EXPECT_EQ(Rd32(f, 136), 5u);
  EXPECT_EQ(Rd32(f, 140), 1u);
  EXPECT_EQ(Rd32(f, 144), 6u);
  EXPECT_EQ(Rd32(f, 148), lastChange);
  EXPECT_EQ(Rd32(f, 152), 0u);
  // Every record is padded with 1 to 16 bytes.
  for (int i = 0; i < 5; ++i) {
    const std::size_t r = 128 + Rd32(f, 128 + 32 + 16 * static_cast<std::size_t>(i) + 12);
    const std::uint32_t alloc = Rd32(f, r + 16), len = Rd32(f, r + 20);
    EXPECT_EQ(alloc % 16, 0u);
    EXPECT_GE(alloc - len, 1u);
    EXPECT_LE(alloc - len, 16u);
  }

  EXPECT_FALSE(other->Update());  // the last change identifier did not move
  auto again = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  EXPECT_EQ(IDs(*again), (std::vector<std::uint32_t>{1, 3, 4, 5, 6}));
  EXPECT_EQ(again->ItemByDwordID(4)->GetAStr(1), std::string(100, 'L'));
  EXPECT_EQ(again->ItemByDwordID(6)->GetAStr(1), "value 6");
  EXPECT_EQ(AddText(*again, "seven")->StoredID, 7u);
  EXPECT_TRUE(other->Update());
  EXPECT_EQ(other->ItemByDwordID(7)->GetAStr(1), "seven");
}

TEST_F(DataStoreTest, DeletingAnUnknownOrDeletedItemWritesNothing) {
  auto store = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  AddText(*store, "a");
  TStoredDC stranger;
  stranger.StoredID = 99;
  const std::string before = FileData();
  store->WriteItem(&stranger, 2);
  EXPECT_EQ(FileData(), before);

  auto other = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  TStoredDC *stale = other->ItemByDwordID(1);
  store->RemoveItem(store->ItemByDwordID(1));
  const std::string deleted = FileData();
  other->RemoveItem(stale);  // already deleted by the first store
  EXPECT_EQ(FileData(), deleted);
  EXPECT_EQ(other->StoredItemCount(), 0);
}

TEST_F(DataStoreTest, WriteSessionInsideReadSessionReturnsToReading) {
  auto store = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  AddText(*store, "x");
  ASSERT_TRUE(store->BeginRead());
  ASSERT_TRUE(store->BeginWrite());
  ASSERT_TRUE(store->BeginWrite());
  AddText(*store, "y");
  store->EndWrite();
  EXPECT_EQ(store->WriteCount(), 1);
  store->EndWrite();
  EXPECT_EQ(store->WriteCount(), 0);
  EXPECT_EQ(store->ReadCount(), 1);
  // Reading goes on through the reopened file.
  EXPECT_FALSE(store->Update());
  store->EndRead();
  EXPECT_EQ(store->ReadCount(), 0);
}

TEST_F(DataStoreTest, UpdateInsideALongReadSessionSeesLaterWrites) {
  auto a = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  for (int i = 0; i < 40; ++i) AddText(*a, std::string(200, static_cast<char>('a' + i % 26)));
  auto b = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  ASSERT_TRUE(b->BeginRead());
  EXPECT_FALSE(b->Update());
  a->ItemByDwordID(3)->SetAStr(1, "changed");
  a->StoreModified();
  AddText(*a, "appended");
  EXPECT_TRUE(b->Update());
  EXPECT_EQ(b->ItemByDwordID(3)->GetAStr(1), "changed");
  EXPECT_EQ(b->ItemByDwordID(41)->GetAStr(1), "appended");
  b->EndRead();
}

TEST_F(DataStoreTest, SetFileNameLoadsTheOtherFile) {
  { auto s = CreateDCStorage<TDCStorageExplicitFilename>(Path("b.cdb")); AddText(*s, "in b"); }
  auto store = CreateDCStorage<TDCStorageExplicitFilename>(u"");
  EXPECT_EQ(store->StoredItemCount(), 0);
  store->SetFileName(Path("b.cdb"));
  ASSERT_EQ(store->StoredItemCount(), 1);
  EXPECT_EQ(store->ItemByDwordID(1)->GetAStr(1), "in b");
}

TEST_F(DataStoreTest, ImportTakesNewerAndUnknownItems) {
  auto dst = CreateDCStorage<TDCStorageExplicitFilename>(Path("dst.cdb"));
  AddText(*dst, "dst one");
  auto src = CreateDCStorage<TDCStorageExplicitFilename>(Path("src.cdb"));
  AddText(*src, "src one");
  src->ItemByDwordID(1)->SetAStr(1, "src one changed");
  src->StoreModified();  // change identifier 3 beats the destination's 2
  AddText(*src, "src two");
  dst->Import(src.get());
  EXPECT_EQ(IDs(*dst), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(dst->ItemByDwordID(1)->GetAStr(1), "src one changed");
  EXPECT_EQ(dst->ItemByDwordID(1)->Storage, dst.get());
  EXPECT_EQ(dst->ItemByDwordID(2)->GetAStr(1), "src two");
  EXPECT_EQ(dst->ItemByDwordID(2)->Storage, dst.get());
}

// Two item classes told apart by their type word; a note refers to its
// parent by identifier and resolves it once all items are in the table.
class TNoteItem : public TStoredConfigItem {
public:
  std::uint32_t GetClassID() const override { return 0x0200; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TNoteItem>(); }
  void SiblingsLoaded(TDCStorageAbstract *AStorage) override {
    Parent = AStorage->ItemByDwordID(GetDword(2));
  }
  TStoredDC *Parent = nullptr;
};
class TFolderItem : public TStoredConfigItem {
public:
  std::uint32_t GetClassID() const override { return 0x0100; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TFolderItem>(); }
};
class TTypedStore : public TDCStorageExplicitFilename {
public:
  using TDCStorageExplicitFilename::TDCStorageExplicitFilename;
  std::unique_ptr<TStoredDC> NewItem(std::uint32_t AFlags) override {
    if (AFlags == 0x0100) return std::make_unique<TFolderItem>();
    if (AFlags == 0x0200) return std::make_unique<TNoteItem>();
    return TDCStorageExplicitFilename::NewItem(AFlags);
  }
  void CheckInItems(const TDCSItemList &AItems, bool Added) override {
    for (TStoredDC *item : AItems) CheckedIn.push_back({item->StoredID, Added});
  }
  std::vector<std::pair<std::uint32_t, bool>> CheckedIn;
};

TEST_F(DataStoreTest, TypedItemsKeepTheirClassAndResolveSiblings) {
  auto store = CreateDCStorage<TTypedStore>(Path());
  TStoredDC *folder = store->CreateItem(0x0100);
  ASSERT_NE(dynamic_cast<TFolderItem *>(folder), nullptr);
  TNoteItem note;
  note.SetDword(2, folder->StoredID);
  note.Storage = nullptr;
  auto *stored = dynamic_cast<TNoteItem *>(store->UpdateItem(&note));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(store->CheckedIn, (std::vector<std::pair<std::uint32_t, bool>>{{1, true}, {2, true}}));

  // SaveChanges hands the item to its store.
  stored->SetAStr(3, "text");
  stored->SaveChanges();
  EXPECT_FALSE(stored->Modified());
  EXPECT_EQ(store->CheckedIn.back(), (std::pair<std::uint32_t, bool>{2, false}));

  const std::string f = FileData();
  EXPECT_EQ(Rd32(f, 128 + 32 + 4), 0x0100u);       // entry flags: the class identifier
  EXPECT_EQ(Rd32(f, 128 + 32 + 16 + 4), 0x0200u);

  auto again = CreateDCStorage<TTypedStore>(Path());
  ASSERT_EQ(again->StoredItemCount(), 2);
  EXPECT_NE(dynamic_cast<TFolderItem *>(again->ItemByDwordID(1)), nullptr);
  auto *loaded = dynamic_cast<TNoteItem *>(again->ItemByDwordID(2));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Parent, again->ItemByDwordID(1));
  EXPECT_EQ(loaded->GetAStr(3), "text");
  EXPECT_EQ(again->CheckedIn, (std::vector<std::pair<std::uint32_t, bool>>{{1, true}, {2, true}}));

  // An item another store adds arrives as its class, its siblings resolved.
  TNoteItem second;
  second.SetDword(2, 1);
  store->UpdateItem(&second);
  EXPECT_TRUE(again->Update());
  auto *arrived = dynamic_cast<TNoteItem *>(again->ItemByDwordID(3));
  ASSERT_NE(arrived, nullptr);
  EXPECT_EQ(arrived->Parent, again->ItemByDwordID(1));
}

TEST(StoredIDsText, RoundTripAndReaderRules) {
  EXPECT_EQ(StoredIDsToText({1, 0x12345, 0x100001}), "10000" "54321" "10000");
  struct Case {
    std::string Text;
    std::vector<std::uint32_t> IDs;
  } cases[] = {
      {"", {}},
      {"1234", {}},
      {"3000070000", {3, 7}},
      {"f0000A0000", {15, 10}},
      {"1000020", {1}},        // a trailing short group is ignored
      {"z000010000", {0, 1}},  // other characters count as 0
      {"FFFFF", {0xFFFFF}},
  };
  for (const Case &c : cases) EXPECT_EQ(TextToStoredIDs(c.Text), c.IDs) << c.Text;
  EXPECT_EQ(TextToStoredIDs(StoredIDsToText({5, 0xABCDE, 77})), (std::vector<std::uint32_t>{5, 0xABCDE, 77}));
}

// Damaged files: what is valid loads, the rest is logged.
TEST_F(DataStoreTest, DamagedFilesLoadWhatIsValid) {
  // Five items in three blocks of two entries.
  {
    auto s = CreateDCStorage<TSmallBlockStore>(Path("good.cdb"), 2);
    for (int i = 1; i <= 5; ++i) AddText(*s, "v" + std::to_string(i));
  }
  const std::string good = FileData("good.cdb");
  const std::size_t b1 = 128, b2 = 128 + Rd32(good, b1 + 24), b3 = 128 + Rd32(good, b2 + 24);
  ASSERT_EQ(Rd32(good, b3), DCS_DIR_MAGIC);
  auto recordOf = [&](int entryInBlock1) { return 128 + Rd32(good, b1 + 32 + 16 * entryInBlock1 + 12); };

  struct Case {
    const char *Name;
    std::function<void(std::string &)> Damage;
    std::vector<std::uint32_t> IDs;
    bool Logged;
  } cases[] = {
      {"intact", [](std::string &) {}, {1, 2, 3, 4, 5}, false},
      {"wrong header magic", [](std::string &f) { Wr32(f, 0, 0x12345678); }, {}, true},
      {"header only", [](std::string &f) { f.resize(20); }, {}, true},
      {"wrong block magic", [&](std::string &f) { Wr32(f, b2, 0); }, {1, 2}, true},
      {"block cut short", [&](std::string &f) { f.resize(b3 + 40); }, {1, 2, 3, 4}, true},
      {"count beyond capacity", [&](std::string &f) { Wr32(f, b1 + 8, 0xFFFFFFF0u); }, {1, 2, 3, 4, 5}, true},
      // The entries that the file holds are read, the real one among them.
      {"capacity beyond file", [&](std::string &f) { Wr32(f, b3 + 4, 0x7FFFFFFF); Wr32(f, b3 + 8, 0x7FFFFFFF); },
       {1, 2, 3, 4, 5}, true},
      {"next block outside file", [&](std::string &f) { Wr32(f, b2 + 24, 0xFFFFFF00u); }, {1, 2, 3, 4}, true},
      {"loop back to the first block", [&](std::string &f) { Wr32(f, b3 + 24, static_cast<std::uint32_t>(b2 - 128)); },
       {1, 2, 3, 4, 5}, true},
      {"block pointing at itself", [&](std::string &f) { Wr32(f, b2 + 24, static_cast<std::uint32_t>(b2 - 128)); },
       {1, 2, 3, 4}, true},
      {"record outside file", [&](std::string &f) { Wr32(f, b1 + 32 + 12, 0xFFFFFFF0u); }, {2, 3, 4, 5}, true},
      {"data longer than allocation", [&](std::string &f) { Wr32(f, recordOf(1) + 20, Rd32(f, recordOf(1) + 16) + 1); },
       {1, 3, 4, 5}, true},
      {"data length beyond file", [&](std::string &f) { Wr32(f, recordOf(1) + 16, 0xFFFFFFF0u); Wr32(f, recordOf(1) + 20, 0xFFFFFFF0u); },
       {1, 3, 4, 5}, true},
      {"damaged container", [&](std::string &f) { Wr32(f, recordOf(0) + 32, 0x7FFFFFFF); }, {2, 3, 4, 5}, true},
      {"next identifier behind the items", [](std::string &f) { Wr32(f, 12, 2); }, {1, 2, 3, 4, 5}, false},
      {"duplicate identifier", [&](std::string &f) { Wr32(f, b2 + 32 + 12 - 12, 1); }, {1, 2, 4, 5}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    std::string f = good;
    c.Damage(f);
    PutFileData(f, "bad.cdb");
    std::remove((fDir + "/ex_log.txt").c_str());
    auto s = CreateDCStorage<TSmallBlockStore>(Path("bad.cdb"), 2);
    EXPECT_EQ(IDs(*s), c.IDs);
    EXPECT_EQ(ExLog().find("DCStorage") != std::string::npos, c.Logged) << ExLog();
    // Updating and writing over the damage neither hangs nor reads out of range.
    s->Update();
    TStoredDC dc;
    dc.SetAStr(1, "new");
    s->UpdateItem(&dc);
    s->StoreModified();
    auto t = CreateDCStorage<TSmallBlockStore>(Path("bad.cdb"), 2);
    t->Update();
    // Whatever was written over the damage, no identifier is there twice.
    for (TDCStorageAbstract *store : {static_cast<TDCStorageAbstract *>(s.get()), static_cast<TDCStorageAbstract *>(t.get())}) {
      const std::vector<std::uint32_t> ids = IDs(*store);
      for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]);
    }
  }
}

// A store of 40 items of some hundred bytes: one directory block and records behind it.
std::map<std::uint32_t, std::string> FillStore(TDCStorageAbstract &S, int N = 40) {
  std::map<std::uint32_t, std::string> values;
  for (int i = 1; i <= N; ++i) {
    TStoredDC dc;
    const std::string v = "item " + std::to_string(i) + " " + std::string(150 + i, static_cast<char>('a' + i % 26));
    dc.SetAStr(1, v);
    values[S.UpdateItem(&dc)->StoredID] = v;
  }
  return values;
}

std::map<std::uint32_t, std::string> Values(TDCStorageAbstract &S) {
  std::map<std::uint32_t, std::string> values;
  for (int i = 0; i < S.StoredItemCount(); ++i) values[S.GetStoredItem(i)->StoredID] = S.GetStoredItem(i)->GetAStr(1);
  return values;
}

TEST_F(DataStoreTest, UnreadableFileIsKeptToldOnceAndChangesGoToANewFile) {
  const std::string key = "0123456789abcdef";
  struct Case {
    const char *Name;
    std::function<void(const std::string &)> Damage;
  } cases[] = {
      {"first page zeroed", [&](const std::string &P) { DamageStoreFile(P, TFileDamage::ZeroFirstPage, key); }},
      {"another key", [&](const std::string &P) { DamageStoreFile(P, TFileDamage::AnotherKey, key); }},
      {"header block flipped", [&](const std::string &P) { DamageStoreFile(P, TFileDamage::FlipByte, key, 20); }},
      {"cut inside the header", [&](const std::string &P) { DamageStoreFile(P, TFileDamage::Truncate, key, 30); }},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = "store" + std::to_string(++n) + ".cdb", path = fDir + "/" + name;
    FillStore(*CreateDCStorage<TDCStorageExplicitFilename>(Path(name)));
    c.Damage(path);
    const std::string damaged = ReadRawFile(path);
    std::remove((fDir + "/ex_log.txt").c_str());
    TBoxRecorderScope boxes;

    auto s = CreateDCStorage<TDCStorageExplicitFilename>(Path(name));
    EXPECT_EQ(s->StoredItemCount(), 0);
    EXPECT_EQ(s->Damage(), dcsUnreadable);
    auto t = CreateDCStorage<TDCStorageExplicitFilename>(Path(name));
    ASSERT_EQ(boxes.Boxes->Texts.size(), 1u);
    EXPECT_NE(boxes.Boxes->Texts[0].find(name), std::string::npos) << boxes.Boxes->Texts[0];
    EXPECT_NE(ExLog().find(name), std::string::npos) << ExLog();
    // Neither a compression nor an update nor a store without changes writes.
    s->Compress();
    s->StoreModified();
    t->Update();
    EXPECT_TRUE(ReadRawFile(path) == damaged);

    // The first change moves the file aside whole and starts a new one.
    TStoredDC *item = AddText(*s, "after the damage");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(s->ItemByDwordID(item->StoredID), item);
    EXPECT_TRUE(ReadRawFile(path + ".damaged") == damaged);
    EXPECT_NE(ExLog().find(name + ".damaged"), std::string::npos) << ExLog();
    auto again = CreateDCStorage<TDCStorageExplicitFilename>(Path(name));
    EXPECT_EQ(again->Damage(), dcsIntact);
    ASSERT_EQ(again->StoredItemCount(), 1);
    EXPECT_EQ(again->GetStoredItem(0)->GetAStr(1), "after the damage");
    t->Update();
    EXPECT_EQ(t->StoredItemCount(), 1);
    EXPECT_EQ(boxes.Boxes->Texts.size(), 1u);
  }
}

TEST_F(DataStoreTest, PartlyReadableFileIsCopiedAsideBeforeItIsWrittenOn) {
  const std::map<std::uint32_t, std::string> all = FillStore(*CreateDCStorage<TDCStorageExplicitFilename>(Path()));
  DamageStoreFile(fDir + "/store.cdb", TFileDamage::Truncate, "0123456789abcdef");
  const std::string damaged = RawFile();
  TBoxRecorderScope boxes;
  auto s = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  EXPECT_EQ(s->Damage(), dcsPartlyReadable);
  std::map<std::uint32_t, std::string> kept = Values(*s);
  ASSERT_GT(kept.size(), 0u);
  ASSERT_LT(kept.size(), all.size());
  for (const auto &[id, v] : kept) EXPECT_EQ(all.at(id), v) << id;
  EXPECT_EQ(boxes.Boxes->Texts.size(), 1u);
  EXPECT_TRUE(RawFile() == damaged);

  TStoredDC *item = AddText(*s, "new");
  kept[item->StoredID] = "new";
  EXPECT_TRUE(RawFile("store.cdb.damaged") == damaged);
  auto again = CreateDCStorage<TDCStorageExplicitFilename>(Path());
  EXPECT_EQ(Values(*again), kept);
  EXPECT_EQ(boxes.Boxes->Texts.size(), 1u);
}

int gKillAtStep = 0;
void KillAtStep(int Step) {
  if (Step == gKillAtStep) raise(SIGKILL);
}

// Items with wasted space behind them: some deleted, some grown out of their records.
std::map<std::uint32_t, std::string> FillWastefulStore(TDCStorageAbstract &S) {
  std::map<std::uint32_t, std::string> values = FillStore(S, 60);
  for (std::uint32_t id = 3; id <= 60; id += 3) {
    S.RemoveItem(S.ItemByDwordID(id));
    values.erase(id);
  }
  for (std::uint32_t id = 5; id <= 60; id += 5) {
    if (!S.ItemByDwordID(id)) continue;
    values[id] = std::string(400, 'G') + std::to_string(id);
    S.ItemByDwordID(id)->SetAStr(1, values[id]);
  }
  S.StoreModified();
  return values;
}

TEST_F(DataStoreTest, CompressKilledAtAnyStepLosesNothing) {
  // Step 0 is a compression that runs to its end.
  for (int step = 0; step <= 4; ++step) {
    SCOPED_TRACE(step);
    const std::string name = "kill" + std::to_string(step) + ".cdb";
    const std::map<std::uint32_t, std::string> values =
        FillWastefulStore(*CreateDCStorage<TDCStorageExplicitFilename>(Path(name)));
    const std::size_t before = FileData(name).size();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      gKillAtStep = step;
      TDCStorageAbstract::SetCompressHookForTest(&KillAtStep);
      CreateDCStorage<TDCStorageExplicitFilename>(Path(name))->Compress();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (step == 0) {
      EXPECT_TRUE(WIFEXITED(status));
      EXPECT_LT(FileData(name).size(), before);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    auto s = CreateDCStorage<TDCStorageExplicitFilename>(Path(name));
    EXPECT_EQ(s->Damage(), dcsIntact);
    EXPECT_EQ(Values(*s), values);
    // The store goes on, and a later compression finishes what was cut short.
    EXPECT_EQ(AddText(*s, "later")->StoredID, 61u);
    s->Compress();
    auto t = CreateDCStorage<TDCStorageExplicitFilename>(Path(name));
    EXPECT_EQ(t->StoredItemCount(), static_cast<int>(values.size()) + 1);
  }
}

TEST_F(DataStoreTest, KillsAtRandomTimesDuringChangesAndCompressionsLoseNothing) {
  const std::map<std::uint32_t, std::string> first =
      FillWastefulStore(*CreateDCStorage<TDCStorageExplicitFilename>(Path()));
  std::minstd_rand random(12345);
  for (int kill = 0; kill < 30; ++kill) {
    SCOPED_TRACE(kill);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto s = CreateDCStorage<TDCStorageExplicitFilename>(Path());
      for (int round = 0;; ++round) {
        // Each item keeps its identifier at the front of its value.
        TStoredDC *item = s->GetStoredItem(round % s->StoredItemCount());
        item->SetAStr(1, std::to_string(item->StoredID) + ":" + std::string(100 + round % 300, 'r'));
        s->StoreModified();
        s->Compress();
      }
    }
    usleep(static_cast<useconds_t>(2000 + random() % 40000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    auto s = CreateDCStorage<TDCStorageExplicitFilename>(Path());
    ASSERT_EQ(s->Damage(), dcsIntact);
    const std::map<std::uint32_t, std::string> now = Values(*s);
    ASSERT_EQ(now.size(), first.size());
    for (const auto &[id, v] : now) {
      ASSERT_TRUE(first.count(id)) << id;
      EXPECT_TRUE(v == first.at(id) || v.rfind(std::to_string(id) + ":", 0) == 0) << id << " " << v;
    }
  }
}

}  // namespace

namespace {

// A new item whose append failed at any of its writes (the record, the
// directory block, the header) waits; removed once the disk has room again,
// the kept append is written first and then deleted, so that no reader of
// the file finds the item.
TEST_F(DataStoreTest, AWaitingItemRemovedOnceThereIsRoomLeavesTheFile) {
  SetDCSWriteFailureReport([](const TDCSWriteFailure &) {});
  for (int failing = 1; failing <= 3; ++failing) {
    SCOPED_TRACE("write " + std::to_string(failing) + " of the append fails");
    std::filesystem::remove(fDir + "/store.cdb");
    int writes = -1;  // counted from the append on
    SetFileFaultHook([&](TFileFault K, const std::u16string &) {
      return K == TFileFault::Write && writes >= 0 && ++writes == failing ? ENOSPC : 0;
    });
    {
      auto store = CreateDCStorage<TDCStorageExplicitFilename>(Path());
      AddText(*store, "kept");
      writes = 0;
      TStoredDC *gone = AddText(*store, "gone");
      writes = -1;
      ASSERT_EQ(store->UnwrittenCount(), 1);
      EXPECT_EQ(gone->StoredID, DCS_NO_ID);
      store->RemoveItem(gone);
      EXPECT_EQ(store->UnwrittenCount(), 0);
      EXPECT_EQ(IDs(*store), (std::vector<std::uint32_t>{1}));
    }
    SetFileFaultHook(nullptr);
    auto reader = CreateDCStorage<TDCStorageExplicitFilename>(Path());
    std::vector<std::string> texts;
    for (int i = 0; i < reader->StoredItemCount(); ++i) texts.push_back(reader->GetStoredItem(i)->GetAStr(1));
    EXPECT_EQ(texts, std::vector<std::string>{"kept"});
  }
}

}  // namespace

namespace {

// A new item whose append failed at one of its writes and which is removed
// while the disk is still full never reaches the file: the entry an append
// leaves when only its header write fails is no item to a later load (nor to
// an update of a store already open), and the next append takes its slot.
TEST_F(DataStoreTest, AWaitingItemRemovedWhileTheDiskIsFullNeverComesBack) {
  SetDCSWriteFailureReport([](const TDCSWriteFailure &) {});
  auto texts = [](TDCStorageAbstract &S) {
    std::vector<std::string> t;
    for (int i = 0; i < S.StoredItemCount(); ++i) t.push_back(S.GetStoredItem(i)->GetAStr(1));
    return t;
  };
  for (int failing = 1; failing <= 3; ++failing) {
    SCOPED_TRACE("the disk is full from write " + std::to_string(failing) + " of the append on");
    std::filesystem::remove(fDir + "/store.cdb");
    int writes = -1;  // counted from the append on
    SetFileFaultHook([&](TFileFault K, const std::u16string &) {
      return K == TFileFault::Write && writes >= 0 && ++writes >= failing ? ENOSPC : 0;
    });
    {
      auto store = CreateDCStorage<TDCStorageExplicitFilename>(Path());
      AddText(*store, "kept");
      auto open = CreateDCStorage<TDCStorageExplicitFilename>(Path());
      writes = 0;
      TStoredDC *gone = AddText(*store, "gone");
      ASSERT_EQ(store->UnwrittenCount(), 1);
      store->RemoveItem(gone);
      EXPECT_EQ(store->UnwrittenCount(), 0);
      writes = -1;
      open->Update();
      EXPECT_EQ(texts(*open), std::vector<std::string>{"kept"});
    }
    SetFileFaultHook(nullptr);
    for (int look = 0; look < 2; ++look) {
      auto reader = CreateDCStorage<TDCStorageExplicitFilename>(Path());
      EXPECT_EQ(texts(*reader), std::vector<std::string>{"kept"}) << "load " << look;
    }
    {
      auto writer = CreateDCStorage<TDCStorageExplicitFilename>(Path());
      AddText(*writer, "later");
    }
    auto reader = CreateDCStorage<TDCStorageExplicitFilename>(Path());
    EXPECT_EQ(texts(*reader), (std::vector<std::string>{"kept", "later"}));
    EXPECT_EQ(IDs(*reader), (std::vector<std::uint32_t>{1, 2}));
  }
}

// An append tried again once there is room, after the disk refused one of
// its writes (the header's among them, with its entry already in the file),
// leaves the item in the file once; the items stored before it stay. The
// store's blocks hold two entries, so that the append also opens a block.
TEST_F(DataStoreTest, AnAppendWrittenAfterItFailedIsLoadedOnce) {
  SetDCSWriteFailureReport([](const TDCSWriteFailure &) {});
  for (int failing = 1; failing <= 5; ++failing) {
    SCOPED_TRACE("the disk is full from write " + std::to_string(failing) + " of the append on");
    std::filesystem::remove(fDir + "/store.cdb");
    int writes = -1;
    SetFileFaultHook([&](TFileFault K, const std::u16string &) {
      return K == TFileFault::Write && writes >= 0 && ++writes >= failing ? ENOSPC : 0;
    });
    {
      auto store = CreateDCStorage<TSmallBlockStore>(Path(), 2);
      AddText(*store, "one");
      AddText(*store, "two");
      writes = 0;
      AddText(*store, "three");
      const bool failed = store->UnwrittenCount() == 1;
      writes = -1;
      auto reader = CreateDCStorage<TSmallBlockStore>(Path(), 2);
      if (failed) {
        EXPECT_EQ(IDs(*reader), (std::vector<std::uint32_t>{1, 2}));
      }
      EXPECT_TRUE(store->WriteUnwritten());
    }
    SetFileFaultHook(nullptr);
    auto reader = CreateDCStorage<TSmallBlockStore>(Path(), 2);
    std::vector<std::string> texts;
    for (int i = 0; i < reader->StoredItemCount(); ++i) texts.push_back(reader->GetStoredItem(i)->GetAStr(1));
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(IDs(*reader), (std::vector<std::uint32_t>{1, 2, 3}));
  }
}

}  // namespace
