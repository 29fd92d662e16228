#include "msgbase/base_store.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/files_paths.h"
#include "msgbase/base_file.h"
#include "msgbase/base_index.h"
#include "msgbase/base_names.h"
#include "msgbase/base_test_support.h"
#include "tests/support/fixtures.h"

namespace {

void RemadeForm(std::string_view, TUNewBaseIdxRecord &Rec, std::string &Form) {
  Form = "remade:" + std::to_string(Rec.BaseUID);
}

struct Stored {
  std::string Payload;
  TUNewBaseIdxRecord Fields;
  std::string Form;
};

class MsgBaseStoreTest : public MsgBaseFolderTest {
protected:
  std::unique_ptr<TMsgBaseStore> Open() { return std::make_unique<TMsgBaseStore>(fBase, RemadeForm); }

  // Stores Count generated messages; remembers them by base UID.
  void StoreGenerated(TMsgBaseStore &S, int Count, std::uint32_t FirstSeed = 1, std::size_t Size = 700) {
    for (int i = 0; i < Count; ++i) {
      const std::uint32_t seed = FirstSeed + static_cast<std::uint32_t>(i);
      Stored m{MakeMessage(seed, Size + seed % 500), MakeFields(seed), MakeForm(seed)};
      const std::uint32_t uid = S.Store(m.Payload, m.Fields, m.Form);
      fStored[uid] = m;
    }
  }

  // Every remembered message is there with its bytes, fields and form.
  void ExpectAllThere(TMsgBaseStore &S) {
    auto snap = S.Snapshot();
    ASSERT_EQ(snap->size(), fStored.size());
    for (const TIndexEntry &e : *snap) {
      auto it = fStored.find(e.Rec.BaseUID);
      ASSERT_NE(it, fStored.end()) << e.Rec.BaseUID;
      std::string p;
      ASSERT_TRUE(S.ReadPayload(e.Rec, p)) << e.Rec.BaseUID;
      EXPECT_EQ(p, it->second.Payload) << e.Rec.BaseUID;
      const TUNewBaseIdxRecord &f = it->second.Fields;
      EXPECT_EQ(e.Rec.Flags, f.Flags);
      EXPECT_EQ(e.Rec.UserFlags, f.UserFlags);
      EXPECT_EQ(e.Rec.Color, f.Color);
      EXPECT_EQ(e.Rec.Priority, f.Priority);
      EXPECT_EQ(e.Rec.XLT, f.XLT);
      EXPECT_EQ(e.Rec.ServerUID, f.ServerUID);
      EXPECT_EQ(e.Rec.fTimeUnix, f.fTimeUnix);
      EXPECT_EQ(e.Rec.fRcvTimeUnix, f.fRcvTimeUnix);
      EXPECT_EQ(e.Rec.fModTimeUnix, f.fModTimeUnix);
      EXPECT_EQ(e.Rec.Size, static_cast<std::int64_t>(it->second.Payload.size()));
      EXPECT_EQ(FormOf(S, e), it->second.Form) << e.Rec.BaseUID;
    }
  }

  // Stores the public test messages and generated ones, restarts, reads all back.
  void CorpusRoundTrip();

  std::map<std::uint32_t, Stored> fStored;
};

TEST(MsgBaseRecord, EncodesEveryFieldLittleEndianIn64Bytes) {
  TUNewBaseIdxRecord r;
  r.FileOffset = 0x0102030405060708;
  r.fTimeUnix = 0x11121314;
  r.fRcvTimeUnix = 0x21222324;
  r.fModTimeUnix = 0x31323334;
  r.BaseUID = 0x41424344;
  r.ServerUID = 0x51525354;
  r.XLT = 0x6162;
  r.Color = 0x71;
  r.Priority = 0x72;
  r.Size = 0x0A0B0C0D0E0F1011;
  r.HeaderOffset = 0x1213141516171819;
  r.Flags = 0x81828384;
  r.UserFlags = 0x9192939495969798;
  r.State = 1;
  char b[64];
  r.Encode(b);
  const unsigned char expected[64] = {
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x14, 0x13, 0x12, 0x11, 0x24, 0x23, 0x22, 0x21,
      0x34, 0x33, 0x32, 0x31, 0x44, 0x43, 0x42, 0x41, 0x54, 0x53, 0x52, 0x51, 0x62, 0x61, 0x71, 0x72,
      0x11, 0x10, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x19, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12,
      0x84, 0x83, 0x82, 0x81, 0x98, 0x97, 0x96, 0x95, 0x94, 0x93, 0x92, 0x91, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::string(b, 64), std::string(reinterpret_cast<const char *>(expected), 64));
  TUNewBaseIdxRecord back;
  back.Decode(b);
  EXPECT_EQ(back, r);
}

TEST(MsgBaseNames, OtherFilesFollowTheBaseExtension) {
  struct Case { std::u16string Base, Index, UID, Old; };
  const Case cases[] = {
      {u"/m/f/MESSAGES.EPB", u"/m/f/MESSAGES.EPN", u"/m/f/MESSAGES.EID", u"/m/f/MESSAGES.EPI"},
      {u"/m/f/MESSAGES.PLB", u"/m/f/MESSAGES.PLN", u"/m/f/MESSAGES.UID", u"/m/f/MESSAGES.PLI"},
      {u"/m/f/messages.plb", u"/m/f/messages.PLN", u"/m/f/messages.UID", u"/m/f/messages.PLI"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(GetNewIndexFileNameOf(c.Base), c.Index);
    EXPECT_EQ(GetUIDFileName(c.Base), c.UID);
    EXPECT_EQ(GetOldIndexFileNameOf(c.Base), c.Old);
  }
  EXPECT_EQ(GetCompressMarkerFileName(u"/m/f/MESSAGES.EPB"), u"/m/f/MESSAGES.compress");
}

void MsgBaseStoreTest::CorpusRoundTrip() {
  {
    auto s = Open();
    EXPECT_EQ(s->RepairCount(), 0);
    std::uint32_t seed = 100000;
    const auto corpus = PELLAM_MIME_CORPUS();
    EXPECT_FALSE(corpus.empty()) << "no messages in testdata/mime-messages";
    for (const auto &f : corpus) {
      Stored m{ReadRawFile(f.string()), MakeFields(seed), f.filename().string()};
      fStored[s->Store(m.Payload, m.Fields, m.Form)] = m;
      ++seed;
    }
    // An empty payload, one of a single byte and a large one.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3 << 20}}) {
      Stored m{MakeMessage(seed, size).substr(0, size), MakeFields(seed), ""};
      fStored[s->Store(m.Payload, m.Fields, m.Form)] = m;
      ++seed;
    }
    // Forms that fill the blocks a load reads them into unevenly, one of a
    // block's quarter and those beyond it, which lie apart.
    for (std::size_t size : {std::size_t{10000}, std::size_t{10000}, std::size_t{10000}, std::size_t{10000},
                             std::size_t{10000}, std::size_t{10000}, std::size_t{10000}, std::size_t{16 << 10},
                             std::size_t{(16 << 10) + 1}, std::size_t{70000}, std::size_t{10000}}) {
      Stored m{MakeMessage(seed, 100), MakeFields(seed), std::string(size, static_cast<char>('a' + seed % 26))};
      fStored[s->Store(m.Payload, m.Fields, m.Form)] = m;
      ++seed;
    }
    StoreGenerated(*s, 2000);
    ExpectAllThere(*s);
  }
  auto s = Open();
  EXPECT_EQ(s->RepairCount(), 0) << ExLog();
  ExpectAllThere(*s);
  // Base UIDs were handed out from 1 without gaps.
  std::uint32_t expect = 1;
  for (const auto &[uid, m] : fStored) EXPECT_EQ(uid, expect++);
  EXPECT_EQ(s->NextUID(), expect);
}

TEST_F(MsgBaseStoreTest, CorpusReadsBackByteForByteAfterRestart) {
  CorpusRoundTrip();
  // Nothing of a message is readable in the enciphered files.
  const std::string raw = ReadRawFile(BasePath()) + ReadRawFile(IndexPath());
  EXPECT_EQ(raw.find("Subject: message"), std::string::npos);
  EXPECT_EQ(raw.find("form of"), std::string::npos);
}

TEST_F(MsgBaseStoreTest, PlainStoreCorpusReadsBackByteForByteAfterRestart) {
  UsePlainStore();
  CorpusRoundTrip();
  EXPECT_NE(ReadRawFile(BasePath()).find("Subject: message"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(Path(GetNewIndexFileNameOf(fBase))));
  EXPECT_EQ(Path(GetNewIndexFileNameOf(fBase)).substr(fDir.size()), "MESSAGES.PLN");
}

// Every store hands its chain to the system at once, and no more than that
// beyond a few cipher blocks (a new IV per disk block, the last whole cipher
// block and the stolen one of the block the chain continues): the block
// before it is not enciphered and written again. A base opened afresh reads
// every chain back.
TEST_F(MsgBaseStoreTest, EachStoreWritesItsChainAndLittleMore) {
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain store" : "encrypted store");
    if (plain) UsePlainStore();
    std::vector<std::pair<std::int64_t, std::string>> chains;
    {
      TMsgBaseFile f(fBase);
      for (std::uint32_t i = 1; i <= 80; ++i) {
        const std::string payload = MakeMessage(i, 40 + (i * 397) % 9000);
        const std::int64_t before = f.BytesWritten();
        chains.emplace_back(f.AppendChain(payload, i, 0), payload);
        const std::int64_t chain = kChainHeaderSize + static_cast<std::int64_t>(payload.size());
        const std::int64_t slack = plain ? 0 : 16 * (chain / 4080 + 2) + 2 * 16;
        EXPECT_LE(f.BytesWritten() - before, chain + slack) << "store " << i;
        EXPECT_GE(f.BytesWritten() - before, chain) << "store " << i;
      }
    }
    TMsgBaseFile again(fBase);
    for (std::size_t i = 0; i < chains.size(); ++i) {
      const auto &[offset, payload] = chains[i];
      std::string got;
      ASSERT_TRUE(again.ReadPayload(offset, static_cast<std::int64_t>(payload.size()), static_cast<std::uint32_t>(i + 1), got));
      EXPECT_EQ(got, payload);
    }
  }
}

// A payload is read with its chain's header in one go, and only at the size
// that header gives: a record of another size, within the file or beyond
// it, reads nothing, and the chains around it still read back whole.
TEST_F(MsgBaseStoreTest, APayloadReadsOnlyAtTheSizeOfItsChain) {
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain store" : "encrypted store");
    if (plain) UsePlainStore();
    std::vector<std::pair<std::int64_t, std::string>> chains;
    {
      TMsgBaseFile f(fBase);
      for (std::uint32_t i = 1; i <= 12; ++i) {
        const std::string payload = MakeMessage(i, 40 + (i * 2897) % 20000);
        chains.emplace_back(f.AppendChain(payload, i, 0), payload);
      }
    }
    TMsgBaseFile again(fBase);
    for (std::size_t i = 0; i < chains.size(); ++i) {
      const auto &[offset, payload] = chains[i];
      const auto uid = static_cast<std::uint32_t>(i + 1);
      const auto size = static_cast<std::int64_t>(payload.size());
      std::string got;
      for (std::int64_t wrong : {size - 1, size + 1, size + 40000, std::int64_t{1} << 40}) {
        EXPECT_FALSE(again.ReadPayload(offset, wrong, uid, got)) << i << " at " << wrong;
      }
      EXPECT_FALSE(again.ReadPayload(offset, size, uid + 1, got)) << i;
      ASSERT_TRUE(again.ReadPayload(offset, size, uid, got)) << i;
      EXPECT_EQ(got, payload) << i;
    }
  }
}

TEST_F(MsgBaseStoreTest, FixedFieldChangeRewritesOneEntryAndSurvivesRestart) {
  std::uint32_t validity;
  {
    auto s = Open();
    validity = s->UIDValidity();
    StoreGenerated(*s, 50);
    // The stores' entries reach the file by the session's end.
    s->EndSession();
    const auto indexSize = std::filesystem::file_size(IndexPath());
    for (std::uint32_t uid = 1; uid <= 50; uid += 7) {
      ASSERT_TRUE(s->ChangeFixedFields(uid, [](TUNewBaseIdxRecord &r) {
        r.Flags |= 0x40;
        r.UserFlags ^= 0xFF00;
        r.Color = 9;
        r.Priority = 2;
        r.BaseUID = 999;      // these stay as they are
        r.HeaderOffset = 5;
      }));
      Stored &m = fStored[uid];
      m.Fields.Flags |= 0x40;
      m.Fields.UserFlags ^= 0xFF00;
      m.Fields.Color = 9;
      m.Fields.Priority = 2;
    }
    EXPECT_FALSE(s->ChangeFixedFields(51, [](TUNewBaseIdxRecord &r) { r.Flags = 1; }));
    EXPECT_EQ(std::filesystem::file_size(IndexPath()), indexSize);
    ExpectAllThere(*s);
  }
  auto s = Open();
  EXPECT_EQ(s->RepairCount(), 0) << ExLog();
  EXPECT_EQ(s->UIDValidity(), validity);
  ExpectAllThere(*s);
}

TEST_F(MsgBaseStoreTest, EveryFlagChangeReachesTheSystemBeforeTheCallReturnsInASessionOrNot) {
  const std::uint32_t n = 200;
  {
    auto s = Open();
    StoreGenerated(*s, n);
    s->EndSession();

    // Outside a session and inside one alike, each change is handed to the
    // system before the call returns, also one in the index block just changed.
    std::int64_t before = s->IndexBytesWritten();
    ASSERT_TRUE(s->ChangeFixedFields(1, [](TUNewBaseIdxRecord &r) { r.Color = 3; }));
    fStored[1].Fields.Color = 3;
    EXPECT_GT(s->IndexBytesWritten(), before);
    s->BeginSession();
    for (std::uint32_t uid = 1; uid <= n; ++uid) {
      before = s->IndexBytesWritten();
      ASSERT_TRUE(s->ChangeFixedFields(uid, [](TUNewBaseIdxRecord &r) { r.Flags |= 0x40; }));
      fStored[uid].Fields.Flags |= 0x40;
      ASSERT_GT(s->IndexBytesWritten(), before) << "base UID " << uid;
    }
    s->EndSession();
    ExpectAllThere(*s);
  }
  auto s = Open();
  EXPECT_EQ(s->RepairCount(), 0) << ExLog();
  ExpectAllThere(*s);
}

// A flag change writes its one entry where it is: a single change one block
// of the index (its entry's bytes in a plain file), a command's changes of
// every message no more than the index file holds, and the file does not
// grow, as no entry lies across two blocks to be copied to the end.
TEST_F(MsgBaseStoreTest, AFlagChangeWritesOneIndexEntry) {
  const struct {
    const char *Name;
    bool Enciphered;
    bool InACommand;
  } kCases[] = {
      {"enciphered, one change at a time", true, false},
      {"plain, one change at a time", false, false},
      {"enciphered, a command's changes", true, true},
      {"plain, a command's changes", false, true},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.Name);
    fStored.clear();
    if (c.Enciphered) {
      SetStoreEncrypted(true);
      fBase = Utf8ToUtf16(fDir + std::string(c.InACommand ? "cmd" : "one") + ".EPB");
    } else {
      UsePlainStore();
      fBase = Utf8ToUtf16(fDir + std::string(c.InACommand ? "cmd" : "one") + ".PLB");
    }
    const std::uint32_t n = 300;
    {
      auto s = Open();
      StoreGenerated(*s, n);
      s->EndSession();
      const auto fileSize = static_cast<std::int64_t>(std::filesystem::file_size(IndexPath()));
      const std::int64_t start = s->IndexBytesWritten();
      if (c.InACommand) s->BeginChanges();
      for (std::uint32_t uid = 1; uid <= n; ++uid) {
        TIndexEntry e;
        ASSERT_TRUE(s->FindBaseUID(uid, e));
        const std::int64_t before = s->IndexBytesWritten();
        ASSERT_TRUE(s->ChangeFixedFields(uid, [](TUNewBaseIdxRecord &r) { r.Flags |= 0x40; }));
        fStored[uid].Fields.Flags |= 0x40;
        if (!c.InACommand) {
          // The entry's bytes, or the one disk block (the last one may be short) that holds them.
          const std::int64_t written = s->IndexBytesWritten() - before;
          ASSERT_GE(written, EntrySizeOf(*s, e)) << "base UID " << uid;
          ASSERT_LE(written, c.Enciphered ? 4096 : EntrySizeOf(*s, e)) << "base UID " << uid;
        }
      }
      if (c.InACommand) s->EndChanges();
      EXPECT_LE(s->IndexBytesWritten() - start, c.InACommand ? fileSize : n * 4096);
      EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(IndexPath())), fileSize);
      ExpectAllThere(*s);
    }
    auto s = Open();
    EXPECT_EQ(s->RepairCount(), 0) << ExLog();
    ExpectAllThere(*s);
  }
}

// A command's many changes show at once to the store's readers and reach
// the system together when the command ends: its changes of flags, a header
// rewritten and messages stored on the way, in the file when EndChanges
// returns and after a restart.
TEST_F(MsgBaseStoreTest, ACommandsChangesShowAtOnceAndReachTheSystemTogetherAtItsEnd) {
  const std::uint32_t n = 200;
  {
    auto s = Open();
    StoreGenerated(*s, n);
    s->EndSession();
    s->BeginSession();
    s->BeginChanges();
    s->BeginChanges();  // nested: the outer end counts
    for (std::uint32_t uid = 1; uid <= n; ++uid) {
      if (uid == n / 2) {
        // Another kind of write in the middle writes the held changes first.
        TUNewBaseIdxRecord f = fStored[7].Fields;
        f.Color = 9;
        ASSERT_TRUE(s->RewriteHeader(7, f, "a rewritten form"));
        fStored[7].Fields = f;
        fStored[7].Form = "a rewritten form";
        StoreGenerated(*s, 3, 1000);
      }
      ASSERT_TRUE(s->ChangeFixedFields(uid, [](TUNewBaseIdxRecord &r) { r.Flags |= 0x40; }));
      fStored[uid].Fields.Flags |= 0x40;
    }
    ExpectAllThere(*s);  // the readers see every change at once
    s->EndChanges();
    const std::int64_t held = s->IndexBytesWritten();
    s->EndChanges();
    EXPECT_GT(s->IndexBytesWritten(), held);
    // In the index file now, while the store is still open.
    TNewIndexFile idx(GetNewIndexFileNameOf(fBase));
    TIndexLoad load = idx.Load();
    std::map<std::uint32_t, std::uint32_t> flags;
    for (const auto &e : load.Entries)
      if (!e.Rec.IsSuperseded()) flags[e.Rec.BaseUID] = e.Rec.Flags;
    for (std::uint32_t uid = 1; uid <= n; ++uid) EXPECT_TRUE(flags[uid] & 0x40) << "base UID " << uid;
    s->EndSession();
  }
  auto s = Open();
  EXPECT_EQ(s->RepairCount(), 0) << ExLog();
  ExpectAllThere(*s);
}

TEST_F(MsgBaseStoreTest, RewriteHeaderSupersedesTheOldEntry) {
  {
    auto s = Open();
    StoreGenerated(*s, 10);
    TUNewBaseIdxRecord f = MakeFields(77);
    ASSERT_TRUE(s->RewriteHeader(4, f, "a new and longer form for four"));
    fStored[4].Fields = f;
    fStored[4].Form = "a new and longer form for four";
    EXPECT_FALSE(s->RewriteHeader(40, f, "x"));
    ExpectAllThere(*s);
  }
  TNewIndexFile idx(GetNewIndexFileNameOf(fBase));
  TIndexLoad load = idx.Load();
  ASSERT_EQ(load.Entries.size(), 11u);
  int superseded = 0;
  for (const auto &e : load.Entries) superseded += e.Rec.IsSuperseded() ? 1 : 0;
  EXPECT_EQ(superseded, 1);
  EXPECT_EQ(load.Header.EntryCount, 11u);
  auto s = Open();
  EXPECT_EQ(s->RepairCount(), 0) << ExLog();
  ExpectAllThere(*s);
}

// Superseded entries leave the index file when it is written anew: at a
// session's end or a Sync once they fill a quarter of it (and 256 KiB), on
// closing once they fill a thirty-second of it (and 4 KiB); a disk without
// room for the new file leaves the old one serving.
TEST_F(MsgBaseStoreTest, SupersededEntriesLeaveTheIndexOnceTheyFillEnoughOfIt) {
  enum class TEnd { Session, Sync, Close };
  const struct {
    const char *Name;
    int Messages;
    int Rewritten;
    std::size_t FormSize;
    TEnd End;
    bool FullDisk;
    bool Written;  // the index was written anew without them
  } kCases[] = {
      {"session end, two fifths superseded", 200, 150, 2000, TEnd::Session, false, true},
      {"session end, under 256 KiB", 200, 60, 2000, TEnd::Session, false, false},
      {"sync, two fifths superseded", 200, 150, 2000, TEnd::Sync, false, true},
      {"close, a twentieth superseded", 200, 10, 2000, TEnd::Close, false, true},
      {"close, under 4 KiB", 200, 1, 2000, TEnd::Close, false, false},
      {"close, under a thirty-second", 1000, 20, 200, TEnd::Close, false, false},
      {"session end, no room for the new index", 200, 150, 2000, TEnd::Session, true, false},
  };
  int n = 0;
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.Name);
    fBase = Utf8ToUtf16(fDir + "case" + std::to_string(++n) + ".EPB");
    fStored.clear();
    const std::string tmp = IndexPath() + ".tmp";
    const auto formOf = [&](std::uint32_t Seed, char Fill) {
      std::string f = MakeForm(Seed);
      f.resize(c.FormSize, Fill);
      return f;
    };
    const auto supersededOnFile = [&] {
      TNewIndexFile idx(GetNewIndexFileNameOf(fBase));
      const TIndexLoad load = idx.Load();
      int superseded = 0;
      for (const auto &e : load.Entries) superseded += e.Rec.IsSuperseded() ? 1 : 0;
      return superseded;
    };
    {
      auto s = Open();
      for (int i = 1; i <= c.Messages; ++i) {
        const std::uint32_t seed = static_cast<std::uint32_t>(i);
        Stored m{MakeMessage(seed, 300 + seed % 200), MakeFields(seed), formOf(seed, 'a')};
        fStored[s->Store(m.Payload, m.Fields, m.Form)] = m;
      }
      if (c.FullDisk)
        SetFileFaultHook([&](TFileFault Kind, const std::u16string &File) {
          return Kind == TFileFault::Write && Utf16ToUtf8(File) == tmp ? ENOSPC : 0;
        });
      if (c.End == TEnd::Session) s->BeginSession();
      for (int i = 1; i <= c.Rewritten; ++i) {
        const std::uint32_t uid = static_cast<std::uint32_t>(i * c.Messages / (c.Rewritten + 1) + 1);
        Stored &m = fStored[uid];
        m.Fields.Flags ^= 0x40;
        m.Form = formOf(uid, 'b');
        ASSERT_TRUE(s->RewriteHeader(uid, m.Fields, m.Form));
      }
      const std::int64_t writtenBefore = s->IndexBytesWritten();
      if (c.End == TEnd::Session) s->EndSession();
      if (c.End == TEnd::Sync) s->Sync();
      if (c.End != TEnd::Close) {
        EXPECT_EQ(supersededOnFile(), c.Written ? 0 : c.Rewritten);
        // The new file's bytes count among those written to the index.
        if (c.Written) {
          EXPECT_GT(s->IndexBytesWritten(), writtenBefore + 200 * 2000);
        }
        ExpectAllThere(*s);
      }
      SetFileFaultHook(nullptr);
      if (c.FullDisk) {
        EXPECT_NE(ExLog().find("keeps its superseded entries"), std::string::npos);
        // The store goes on taking messages.
        Stored m{MakeMessage(9999, 500), MakeFields(9999), MakeForm(9999)};
        fStored[s->Store(m.Payload, m.Fields, m.Form)] = m;
      }
      if (c.End == TEnd::Close) {
        EXPECT_EQ(supersededOnFile(), c.Rewritten);
      }
    }
    if (c.End == TEnd::Close) {
      EXPECT_EQ(supersededOnFile(), c.Written ? 0 : c.Rewritten);
    }
    EXPECT_FALSE(std::filesystem::exists(tmp));
    auto s = Open();
    EXPECT_EQ(s->RepairCount(), 0) << ExLog();
    ExpectAllThere(*s);
  }
}

TEST_F(MsgBaseStoreTest, AFolderDeletedWhileOpenGetsNoIndexAgainOnClosing) {
  {
    auto s = Open();
    StoreGenerated(*s, 200);
    for (std::uint32_t uid = 1; uid <= 100; ++uid)
      ASSERT_TRUE(s->RewriteHeader(uid, fStored[uid].Fields, "a new form for " + std::to_string(uid)));
    for (const std::string &f : {BasePath(), IndexPath(), UIDPath()}) std::filesystem::remove(f);
  }
  EXPECT_FALSE(std::filesystem::exists(IndexPath()));
  EXPECT_FALSE(std::filesystem::exists(IndexPath() + ".tmp"));
}

TEST_F(MsgBaseStoreTest, ReadingAnIndexWithSupersededEntriesWritesNothingOnClosing) {
  {
    auto s = Open();
    StoreGenerated(*s, 200);
    for (std::uint32_t uid = 1; uid <= 100; ++uid) {
      fStored[uid].Form = "a new form for " + std::to_string(uid);
      ASSERT_TRUE(s->RewriteHeader(uid, fStored[uid].Fields, fStored[uid].Form));
    }
    // No room for the new index when this store closes: the entries stay.
    const std::string tmp = IndexPath() + ".tmp";
    SetFileFaultHook([&](TFileFault Kind, const std::u16string &File) {
      return Kind == TFileFault::Write && Utf16ToUtf8(File) == tmp ? ENOSPC : 0;
    });
    s.reset();
    SetFileFaultHook(nullptr);
  }
  const std::string before = ReadRawFile(IndexPath());
  {
    auto s = Open();
    EXPECT_EQ(s->RepairCount(), 0) << ExLog();
    ExpectAllThere(*s);
  }
  EXPECT_EQ(ReadRawFile(IndexPath()), before);
}

TEST_F(MsgBaseStoreTest, ASnapshotKeepsItsEntriesWhileStoresChangesAndDeletesGoOn) {
  auto s = Open();
  StoreGenerated(*s, 1000);
  const auto before = s->Snapshot();
  const std::map<std::uint32_t, Stored> then = fStored;
  // Stores that fill the snapshot's last chunk and start new ones, then a
  // flag change, a deletion and a rewritten header of entries it holds.
  StoreGenerated(*s, 1100, 1001, 200);
  const auto middle = s->Snapshot();
  ASSERT_TRUE(s->ChangeFixedFields(1, [](TUNewBaseIdxRecord &r) { r.Flags |= 0x40; }));
  fStored[1].Fields.Flags |= 0x40;
  ASSERT_TRUE(s->ChangeFixedFields(1000, [](TUNewBaseIdxRecord &r) { r.Flags |= kBaseFlagDeleted; }));
  fStored[1000].Fields.Flags |= kBaseFlagDeleted;
  ASSERT_TRUE(s->RewriteHeader(500, fStored[500].Fields, "rewritten"));
  fStored[500].Form = "rewritten";
  ASSERT_TRUE(s->ChangeFixedFields(2050, [](TUNewBaseIdxRecord &r) { r.Color = 3; }));
  fStored[2050].Fields.Color = 3;

  ASSERT_EQ(before->size(), then.size());
  auto it = then.begin();
  for (const TIndexEntry &e : *before) {
    ASSERT_EQ(e.Rec.BaseUID, it->first);
    EXPECT_EQ(e.Rec.Flags, it->second.Fields.Flags) << e.Rec.BaseUID;
    EXPECT_EQ(e.Rec.Color, it->second.Fields.Color) << e.Rec.BaseUID;
    EXPECT_EQ(FormOf(*s, e), it->second.Form) << e.Rec.BaseUID;
    std::string p;
    ASSERT_TRUE(s->ReadPayload(e.Rec, p)) << e.Rec.BaseUID;
    EXPECT_EQ(p, it->second.Payload) << e.Rec.BaseUID;
    ++it;
  }
  ASSERT_EQ(middle->size(), 2100u);
  EXPECT_EQ((*middle)[0].Rec.Flags & 0x40, 0u);
  EXPECT_EQ((*middle)[999].Rec.Flags & kBaseFlagDeleted, 0u);
  EXPECT_EQ((*middle)[2049].Rec.Color, MakeFields(2050).Color);
  EXPECT_EQ(middle->back().Rec.BaseUID, 2100u);
  // A snapshot taken now lists every message with its changes.
  ExpectAllThere(*s);
  s.reset();
  s = Open();
  EXPECT_EQ(s->RepairCount(), 0) << ExLog();
  ExpectAllThere(*s);
}

// Every live entry, after each kind of write and on every open, is found
// in the index file where the base says it begins, with the very record
// (its form's offset included) and form the base keeps; a snapshot taken
// before the write keeps its entries as they were.
TEST_F(MsgBaseStoreTest, EveryEntryLiesInTheIndexWhereTheBaseSaysAfterEachWrite) {
  struct Step {
    const char *Name;
    std::function<void(TMsgBaseStore &S)> Write;
    bool Reopen = false;  // the store is opened anew after the write
  };
  const auto flag = [this](TMsgBaseStore &S, std::uint32_t UID, std::uint32_t Bits) {
    ASSERT_TRUE(S.ChangeFixedFields(UID, [Bits](TUNewBaseIdxRecord &r) { r.Flags |= Bits; }));
    fStored[UID].Fields.Flags |= Bits;
  };
  const auto rewrite = [this](TMsgBaseStore &S, std::uint32_t UID, const std::string &Form) {
    TUNewBaseIdxRecord f = fStored[UID].Fields;
    f.Color = 5;
    ASSERT_TRUE(S.RewriteHeader(UID, f, Form));
    fStored[UID].Fields = f;
    fStored[UID].Form = Form;
  };
  const Step steps[] = {
      {"stores", [this](TMsgBaseStore &S) { StoreGenerated(S, 40); }},
      {"reopen", [](TMsgBaseStore &) {}, true},
      {"flag changes", [&](TMsgBaseStore &S) {
         for (std::uint32_t uid = 1; uid <= 40; uid += 3) flag(S, uid, 0x40);
       }},
      {"rewrite in place", [&](TMsgBaseStore &S) { rewrite(S, 6, std::string(MakeForm(6).size(), 'r')); }},
      {"rewrite appended", [&](TMsgBaseStore &S) { rewrite(S, 9, "a longer form that takes a new entry"); }},
      {"held changes of a command", [&](TMsgBaseStore &S) {
         S.BeginChanges();
         for (std::uint32_t uid = 2; uid <= 40; uid += 5) flag(S, uid, 0x80);
         rewrite(S, 12, "rewritten inside a command, longer than it was");
         flag(S, 12, 0x100);
         S.EndChanges();
       }},
      {"deletions and compress", [&](TMsgBaseStore &S) {
         for (std::uint32_t uid : {3u, 9u, 20u}) {
           flag(S, uid, kBaseFlagDeleted);
           fStored.erase(uid);
         }
         S.Compress();
       }},
      {"stores after compress", [this](TMsgBaseStore &S) { StoreGenerated(S, 5, 300); }, true},
      {"repair of a cut index", [this](TMsgBaseStore &S) {
         S.EndSession();
         std::string index = ReadFile(IndexPath());
         index.resize(index.size() - 30);
         WriteFile(IndexPath(), index);
       }, true},
  };
  auto s = Open();
  for (const auto &step : steps) {
    SCOPED_TRACE(step.Name);
    const auto held = s->Snapshot();
    std::vector<std::pair<TUNewBaseIdxRecord, std::string>> then;
    for (const TIndexEntry &e : *held) then.emplace_back(e.Rec, FormOf(*s, e));
    step.Write(*s);
    ASSERT_EQ(held->size(), then.size());
    for (std::size_t i = 0; i < then.size(); ++i) {
      EXPECT_EQ((*held)[i].Rec, then[i].first) << i;
      // A form comes from the base now: a snapshot's entry whose form the
      // base let go reads the one its place holds, or the live entry's; one
      // gone with a compression has none.
      TIndexForm form;
      if (s->FormOf((*held)[i], form)) {
        EXPECT_EQ(form ? std::string(*form) : std::string(), then[i].second) << i;
      } else {
        EXPECT_EQ(fStored.count((*held)[i].Rec.BaseUID), 0u) << i;
      }
    }
    if (step.Reopen) {
      s.reset();
      s = Open();
      if (std::string_view(step.Name).starts_with("repair")) {
        EXPECT_GT(s->RepairCount(), 0);
        // The entry cut off is made again from its chain: its flags from the
        // chain header, its form made again from the payload.
        auto &[uid, last] = *fStored.rbegin();
        auto now = s->Snapshot();
        ASSERT_EQ(now->back().Rec.BaseUID, uid);
        EXPECT_EQ(now->back().Rec.Flags, last.Fields.Flags);
        last.Fields = now->back().Rec;
        last.Form = "remade:" + std::to_string(uid);
      } else {
        EXPECT_EQ(s->RepairCount(), 0) << ExLog();
      }
    }
    s->EndSession();
    ExpectAllThere(*s);
    const std::string index = ReadFile(IndexPath());
    auto snap = s->Snapshot();
    ASSERT_EQ(snap->size(), fStored.size());
    for (const TIndexEntry &e : *snap) {
      SCOPED_TRACE("base UID " + std::to_string(e.Rec.BaseUID));
      const std::int64_t at = e.EntryOffset();
      ASSERT_GE(at, kIndexHeaderSize);
      ASSERT_LE(at + EntrySizeOf(*s, e), static_cast<std::int64_t>(index.size()));
      EXPECT_EQ(e.Rec.FileOffset, at + kIndexFormOffsetInEntry);
      const char *p = index.data() + at;
      EXPECT_EQ(GetU32LE(p), 0x31584950u);
      EXPECT_EQ(GetU32LE(p + 4), static_cast<std::uint32_t>(EntrySizeOf(*s, e)));
      TUNewBaseIdxRecord inFile;
      inFile.Decode(p + 8);
      EXPECT_EQ(inFile, e.Rec);
      const std::string form = FormOf(*s, e);
      EXPECT_EQ(index.substr(static_cast<std::size_t>(e.Rec.FileOffset), form.size()), form);
    }
  }
}

TEST_F(MsgBaseStoreTest, CompressDropsDeletedMessagesAndKeepsUIDsAndFields) {
  auto s = Open();
  StoreGenerated(*s, 40);
  auto before = s->Snapshot();
  for (std::uint32_t uid = 2; uid <= 40; uid += 2) {
    ASSERT_TRUE(s->ChangeFixedFields(uid, [](TUNewBaseIdxRecord &r) { r.Flags |= kBaseFlagDeleted; }));
    fStored.erase(uid);
  }
  // The last messages go too: their UIDs must not come back.
  for (std::uint32_t uid : {39u}) {
    ASSERT_TRUE(s->ChangeFixedFields(uid, [](TUNewBaseIdxRecord &r) { r.Flags |= kBaseFlagDeleted; }));
    fStored.erase(uid);
  }
  const auto baseSize = std::filesystem::file_size(BasePath());
  s->Compress();
  EXPECT_LT(std::filesystem::file_size(BasePath()), baseSize);
  ExpectAllThere(*s);
  // A snapshot from before still reads the messages that stayed.
  for (const auto &e : *before) {
    std::string p;
    EXPECT_EQ(s->ReadPayload(e.Rec, p), fStored.count(e.Rec.BaseUID) == 1) << e.Rec.BaseUID;
    if (fStored.count(e.Rec.BaseUID)) {
      EXPECT_EQ(p, fStored[e.Rec.BaseUID].Payload);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(Path(GetCompressMarkerFileName(fBase))));
  EXPECT_FALSE(std::filesystem::exists(BasePath() + ".new"));
  Stored m{MakeMessage(500, 300), MakeFields(500), "after"};
  const std::uint32_t uid = s->Store(m.Payload, m.Fields, m.Form);
  EXPECT_EQ(uid, 41u);
  fStored[uid] = m;
  s.reset();
  s = Open();
  EXPECT_EQ(s->RepairCount(), 0) << ExLog();
  ExpectAllThere(*s);
  EXPECT_EQ(s->NextUID(), 42u);
}

// The records of a snapshot read together give what each reads alone: the
// handle the reads go through lags behind messages stored after it was
// opened, and a Compress replaces the file it reads, and neither may show.
TEST_F(MsgBaseStoreTest, RecordsReadTogetherGiveWhatEachReadsAlone) {
  auto s = Open();
  StoreGenerated(*s, 30);
  auto first = s->Snapshot();
  auto expectSame = [&](const TMsgBaseSnapshot &Snap, const char *Step) {
    std::vector<TUNewBaseIdxRecord> recs;
    for (const TIndexEntry &e : *Snap) recs.push_back(e.Rec);
    // A record of a base UID that the base never gave reads nothing.
    TUNewBaseIdxRecord wrong = recs.front();
    wrong.BaseUID = 9999;
    recs.push_back(wrong);
    std::vector<std::string> got;
    std::vector<char> read;
    s->ReadPayloads(recs, got, read);
    ASSERT_EQ(got.size(), recs.size()) << Step;
    ASSERT_EQ(read.size(), recs.size()) << Step;
    for (std::size_t i = 0; i < recs.size(); ++i) {
      std::string alone;
      const bool ok = s->ReadPayload(recs[i], alone);
      EXPECT_EQ(read[i] != 0, ok) << Step << ": base UID " << recs[i].BaseUID;
      if (ok) {
        EXPECT_EQ(got[i], alone) << Step << ": base UID " << recs[i].BaseUID;
      }
    }
    EXPECT_EQ(read.back(), 0) << Step;
  };
  const auto openFiles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
  };
  const auto filesBefore = openFiles();
  expectSame(first, "first");
  // The handle kept for the next reads goes when asked to, and reads go on.
  s->ReleaseReaders();
  EXPECT_EQ(openFiles(), filesBefore);
  expectSame(first, "after the handles were closed");
  StoreGenerated(*s, 12, 100);
  expectSame(s->Snapshot(), "after more stores");
  for (std::uint32_t uid = 1; uid <= 42; uid += 3)
    ASSERT_TRUE(s->ChangeFixedFields(uid, [](TUNewBaseIdxRecord &r) { r.Flags |= kBaseFlagDeleted; }));
  s->Compress();
  expectSame(first, "a snapshot from before a compression");
  expectSame(s->Snapshot(), "after a compression");
}

TEST_F(MsgBaseStoreTest, InterruptedCompressIsFinishedWithItsMarkerAndDiscardedWithout) {
  std::string oldBase, oldIndex, newBase, newIndex;
  {
    auto s = Open();
    StoreGenerated(*s, 12);
    for (std::uint32_t uid = 1; uid <= 12; uid += 3)
      s->ChangeFixedFields(uid, [](TUNewBaseIdxRecord &r) { r.Flags |= kBaseFlagDeleted; });
    oldBase = ReadFile(BasePath());
    oldIndex = ReadFile(IndexPath());
    s->Compress();
    newBase = ReadFile(BasePath());
    newIndex = ReadFile(IndexPath());
  }
  for (bool withMarker : {false, true}) {
    SCOPED_TRACE(withMarker);
    WriteFile(BasePath(), oldBase);
    WriteFile(IndexPath(), oldIndex);
    WriteFile(BasePath() + ".new", newBase);
    WriteFile(IndexPath() + ".new", newIndex);
    if (withMarker) WriteFile(Path(GetCompressMarkerFileName(fBase)), "");
    auto s = Open();
    EXPECT_EQ(s->Count(), withMarker ? 8u : 12u);
    EXPECT_GT(s->RepairCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(BasePath() + ".new"));
    EXPECT_FALSE(std::filesystem::exists(IndexPath() + ".new"));
    EXPECT_FALSE(std::filesystem::exists(Path(GetCompressMarkerFileName(fBase))));
    EXPECT_EQ(ReadFile(BasePath()), withMarker ? newBase : oldBase);
  }
  // The marker after the base was already renamed: only the index is left to move.
  WriteFile(BasePath(), newBase);
  WriteFile(IndexPath(), oldIndex);
  WriteFile(IndexPath() + ".new", newIndex);
  WriteFile(Path(GetCompressMarkerFileName(fBase)), "");
  auto s = Open();
  EXPECT_EQ(s->Count(), 8u);
  EXPECT_EQ(ReadFile(IndexPath()), newIndex);
}

TEST_F(MsgBaseStoreTest, DamagedIndexIsRepairedFromTheBase) {
  struct Case {
    const char *Name;
    std::function<void(std::string &Index)> Damage;
    bool FieldsKept;  // all stored fields and forms survive
    bool Repair = true;  // a repair is made and logged
  };
  const Case cases[] = {
      {"empty index", [](std::string &i) { i.clear(); }, false},
      {"cut in its header", [](std::string &i) { i.resize(30); }, false},
      {"cut inside the last entry", [](std::string &i) { i.resize(i.size() - 9); }, false},
      {"garbage after the last entry", [](std::string &i) { i += "garbage!"; }, true},
      {"form byte of a middle entry flipped", [](std::string &i) { i[64 + 80 * 3 + 20 * 2 + 2] ^= 0x20; }, false},
      // The header's CRC catches the count; the entries, checked against their chains, keep every field.
      {"entry count beyond the file", [](std::string &i) { i[32] = '\xFF'; i[33] = '\xFF'; }, true},
      {"hostile entry size", [](std::string &i) { i[64 + 4] = '\xFF'; i[64 + 7] = '\x7F'; }, false},
      {"generation of another base", [](std::string &i) { i[16] ^= 1; }, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(BasePath());
    std::filesystem::remove(IndexPath());
    std::filesystem::remove(UIDPath());
    fStored.clear();
    {
      auto s = Open();
      StoreGenerated(*s, 8);
      s->ChangeFixedFields(2, [](TUNewBaseIdxRecord &r) { r.Flags |= 0x100; });
      fStored[2].Fields.Flags |= 0x100;
    }
    std::string index = ReadFile(IndexPath());
    c.Damage(index);
    WriteFile(IndexPath(), index);
    auto s = Open();
    EXPECT_EQ(s->RepairCount() > 0, c.Repair);
    if (c.FieldsKept) {
      ExpectAllThere(*s);
    } else {
      // Every message is there byte for byte; a rebuilt entry has the flags
      // of its chain and a form made again from the payload.
      auto snap = s->Snapshot();
      ASSERT_EQ(snap->size(), fStored.size());
      for (const auto &e : *snap) {
        std::string p;
        ASSERT_TRUE(s->ReadPayload(e.Rec, p));
        EXPECT_EQ(p, fStored[e.Rec.BaseUID].Payload);
        const std::string form = FormOf(*s, e);
        EXPECT_TRUE(form == fStored[e.Rec.BaseUID].Form || form == "remade:" + std::to_string(e.Rec.BaseUID));
      }
    }
    EXPECT_EQ(s->NextUID(), 9u);
    // The repaired index opens cleanly.
    s.reset();
    s = Open();
    EXPECT_EQ(s->RepairCount(), 0);
  }
  EXPECT_NE(ExLog().find("MBase"), std::string::npos);
}

TEST_F(MsgBaseStoreTest, TornLastChainIsCutAndLogged) {
  {
    auto s = Open();
    StoreGenerated(*s, 5);
  }
  const std::string sound = ReadFile(BasePath());
  const std::string index = ReadFile(IndexPath());
  TChainHeader h;
  h.PayloadSize = 5000;
  h.BaseUID = 6;
  h.Crc = 1;
  const std::string tails[] = {
      EncodeChainHeader(h) + std::string(100, 'x'),  // payload cut short
      EncodeChainHeader(h).substr(0, 20),            // chain header cut short
      [&] {                                          // whole payload, wrong CRC
        TChainHeader w = h;
        w.PayloadSize = 10;
        return EncodeChainHeader(w) + std::string(10, 'y');
      }(),
  };
  for (const auto &tail : tails) {
    WriteFile(BasePath(), sound + tail);
    WriteFile(IndexPath(), index);
    auto s = Open();
    EXPECT_EQ(s->RepairCount(), 1) << ExLog();
    EXPECT_EQ(ReadFile(BasePath()).size(), sound.size());
    ExpectAllThere(*s);
    s->Store("next", MakeFields(1), "");
    s.reset();
    WriteFile(BasePath(), sound);
  }
  EXPECT_NE(ExLog().find("torn last chain cut"), std::string::npos);
}

TEST_F(MsgBaseStoreTest, ChainsAfterTheIndexGetEntriesAndRaiseTheUIDCounter) {
  std::string index, uids;
  {
    auto s = Open();
    StoreGenerated(*s, 4);
    index = ReadFile(IndexPath());
    uids = ReadFile(UIDPath());
    StoreGenerated(*s, 3, 50);
  }
  // As after a crash between the base flush and the index write.
  WriteFile(IndexPath(), index);
  WriteFile(UIDPath(), uids);
  auto s = Open();
  EXPECT_GT(s->RepairCount(), 0);
  EXPECT_EQ(s->Count(), 7u);
  EXPECT_EQ(s->NextUID(), 8u);
  TIndexEntry e;
  ASSERT_TRUE(s->FindBaseUID(6, e));
  EXPECT_EQ(e.Rec.Flags, fStored[6].Fields.Flags);  // from the chain header
  EXPECT_EQ(FormOf(*s, e), "remade:6");
  std::string p;
  ASSERT_TRUE(s->ReadPayload(e.Rec, p));
  EXPECT_EQ(p, fStored[6].Payload);
}

TEST_F(MsgBaseStoreTest, UIDsAreNeverReusedAfterRebuildOrLostUIDFile) {
  {
    auto s = Open();
    StoreGenerated(*s, 6);
  }
  std::filesystem::remove(IndexPath());
  {
    auto s = Open();
    EXPECT_EQ(s->Count(), 6u);
    EXPECT_EQ(s->Store("x", {}, ""), 7u);
  }
  std::filesystem::remove(UIDPath());
  std::filesystem::remove(IndexPath());
  auto s = Open();
  EXPECT_EQ(s->NextUID(), 8u);
  EXPECT_EQ(s->Store("y", {}, ""), 8u);
}

TEST_F(MsgBaseStoreTest, SecondWriterIsKeptOut) {
  auto s = Open();
  EXPECT_THROW(TMsgBaseStore second(fBase), EMsgBaseLocked);
  pid_t child = fork();
  if (child == 0) {
    try {
      TMsgBaseStore other(fBase);
      _exit(1);
    } catch (const EMsgBaseLocked &) {
      _exit(0);
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  s.reset();
  EXPECT_NO_THROW(TMsgBaseStore again(fBase));
}

TEST_F(MsgBaseStoreTest, ForeignBaseFileIsRefusedAndLeftAlone) {
  const std::string foreign = "From someone@example.org Mon Jan  1 00:00:00 2024\nSubject: not a base\n\n" +
                              std::string(200, 'z');
  WriteFile(BasePath(), foreign);
  EXPECT_THROW(Open(), EMsgBaseError);
  EXPECT_EQ(ReadFile(BasePath()), foreign);
}

TEST_F(MsgBaseStoreTest, OlderFormatIndexIsDeleted) {
  WriteFile(Path(GetOldIndexFileNameOf(fBase)), "old index");
  auto s = Open();
  EXPECT_FALSE(std::filesystem::exists(Path(GetOldIndexFileNameOf(fBase))));
}


// The index bytes the tests compare, but for what a new generation of the
// base changes (the header's generation and CRC).
std::string IndexBytesButGeneration(const std::string &Path) {
  std::string b = ReadFile(Path);
  if (b.size() >= 48) {
    std::fill_n(b.begin() + 16, 8, '\0');
    std::fill_n(b.begin() + 44, 4, '\0');
  }
  return b;
}

// The form of every live entry of the index file at Path as a fresh open
// reads it: the last sound entry of each base UID not marked superseded.
std::map<std::uint32_t, std::string> FormsOnFile(const std::string &Path) {
  TNewIndexFile idx(Utf8ToUtf16(Path));
  const TIndexLoad load = idx.Load();
  std::map<std::uint32_t, std::string> forms;
  for (const TIndexEntry &e : load.Entries)
    if (!e.Rec.IsSuperseded()) forms[e.Rec.BaseUID] = std::string(*e.Form);
  return forms;
}

// A base that lets go of the forms it wrote writes the very bytes of one
// that keeps them all, through stores, changes in place and copied, a
// command's held changes, replaced payloads, a rollback, a compression, the
// index written anew on closing and the repair of a cut index; and every
// form it reads back is the one a fresh open of its files reads.
TEST_F(MsgBaseStoreTest, ABaseThatLetsItsFormsGoWritesTheBytesOfOneThatKeepsThemAndReadsThemBack) {
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "enciphered");
    if (plain) UsePlainStore();
    std::filesystem::create_directories(fDir + "kept");
    const std::u16string keptBase = Utf8ToUtf16(fDir + "kept/") + fBase.substr(fBase.rfind(u'/') + 1);
    const std::string dropIndex = IndexPath(), keptIndex = Path(GetNewIndexFileNameOf(keptBase));
    const auto openDrop = [&] { return std::make_unique<TMsgBaseStore>(fBase, RemadeForm); };
    const auto openKept = [&] {
      auto s = std::make_unique<TMsgBaseStore>(keptBase, RemadeForm);
      s->KeepWrittenFormsForTesting(true);
      return s;
    };
    // A form now and then too large to be moved into one block of the file:
    // a change of its entry copies it to the index's end.
    const auto formOf = [](std::uint32_t Seed) {
      return Seed % 7 == 3 ? MakeForm(Seed) + std::string(900 + Seed, 'x') : MakeForm(Seed);
    };
    const auto store = [&](TMsgBaseStore &S, std::uint32_t First, int Count) {
      for (std::uint32_t seed = First; seed < First + static_cast<std::uint32_t>(Count); ++seed)
        S.Store(MakeMessage(seed, 300 + seed % 400), MakeFields(seed), formOf(seed));
    };
    // Base UIDs a rollback dropped, or a compression, have no entry: their
    // changes answer false on both bases alike.
    const auto flag = [](TMsgBaseStore &S, std::uint32_t UID, std::uint32_t Bits) {
      (void)S.ChangeFixedFields(UID, [Bits](TUNewBaseIdxRecord &r) { r.Flags |= Bits; });
    };
    const auto rewrite = [](TMsgBaseStore &S, std::uint32_t UID, const std::string &Form) {
      TIndexEntry e;
      ASSERT_TRUE(S.FindBaseUID(UID, e));
      e.Rec.Color = 4;
      ASSERT_TRUE(S.RewriteHeader(UID, e.Rec, Form));
    };
    struct Step {
      const char *Name;
      std::function<void(TMsgBaseStore &S)> Write;
      bool Reopen = false;
      bool Cut = false;  // the index loses its last bytes before the reopen
    };
    const Step steps[] = {
        {"stores", [&](TMsgBaseStore &S) { store(S, 1, 60); }},
        {"flag changes", [&](TMsgBaseStore &S) {
           for (std::uint32_t uid = 1; uid <= 60; uid += 4) flag(S, uid, 0x40);
         }},
        {"rewritten headers", [&](TMsgBaseStore &S) {
           rewrite(S, 5, std::string(MakeForm(5).size(), 'r'));
           rewrite(S, 8, "a longer form that takes a new entry");
         }},
        {"a command's held changes", [&](TMsgBaseStore &S) {
           S.BeginChanges();
           for (std::uint32_t uid = 2; uid <= 60; uid += 5) flag(S, uid, 0x80);
           store(S, 61, 4);
           rewrite(S, 17, "rewritten inside a command");
           flag(S, 17, 0x100);
           flag(S, 62, 0x100);
           S.EndChanges();
         }},
        {"replaced payloads", [&](TMsgBaseStore &S) {
           for (std::uint32_t uid : {10u, 24u, 31u}) {
             TIndexEntry e;
             ASSERT_TRUE(S.FindBaseUID(uid, e));
             ASSERT_TRUE(S.ReplacePayload(uid, MakeMessage(900 + uid, 2000), e.Rec,
                                          uid == 31 ? "grown form" : FormOf(S, e)));
           }
         }},
        {"a rolled back session", [&](TMsgBaseStore &S) {
           S.BeginSession();
           store(S, 70, 3);
           flag(S, S.NextUID() - 2, 0x40);
           ASSERT_TRUE(S.Rollback());
           S.EndSession();
         }},
        {"closing writes the index anew", [](TMsgBaseStore &) {}, true},
        {"changes after the reopen", [&](TMsgBaseStore &S) {
           store(S, 80, 10);
           for (std::uint32_t uid = 1; uid <= 90; uid += 6) flag(S, uid, 0x200);
         }},
        {"deletions and compress", [&](TMsgBaseStore &S) {
           for (std::uint32_t uid : {3u, 8u, 24u, 70u}) flag(S, uid, kBaseFlagDeleted);
           S.Compress();
         }},
        {"stores and changes after compress", [&](TMsgBaseStore &S) {
           store(S, 100, 12);
           for (std::uint32_t uid = 2; uid <= 110; uid += 7) flag(S, uid, 0x400);
           rewrite(S, S.NextUID() - 3, "rewritten after compress");
         }},
        {"repair of a cut index", [](TMsgBaseStore &S) { S.EndSession(); }, true, true},
        {"changes after the repair", [&](TMsgBaseStore &S) {
           store(S, 120, 5);
           for (std::uint32_t uid = 1; uid <= 120; uid += 9) flag(S, uid, 0x800);
         }},
    };
    auto drop = openDrop();
    auto kept = openKept();
    for (const Step &step : steps) {
      SCOPED_TRACE(step.Name);
      step.Write(*drop);
      step.Write(*kept);
      if (::testing::Test::HasFatalFailure()) return;
      // Everything handed to the system, for a fresh read of the files.
      drop->EndSession();
      kept->EndSession();
      if (step.Reopen) {
        drop.reset();
        kept.reset();
        if (step.Cut) {
          for (const std::string &p : {dropIndex, keptIndex}) {
            std::string index = ReadFile(p);
            index.resize(index.size() - 30);
            WriteFile(p, index);
          }
        }
        drop = openDrop();
        kept = openKept();
        EXPECT_EQ(drop->RepairCount() > 0, step.Cut) << ExLog();
      }
      EXPECT_EQ(IndexBytesButGeneration(dropIndex), IndexBytesButGeneration(keptIndex));
      const auto onFile = FormsOnFile(dropIndex);
      const auto snap = drop->Snapshot(), keptSnap = kept->Snapshot();
      ASSERT_EQ(snap->size(), keptSnap->size());
      ASSERT_EQ(snap->size(), onFile.size());
      for (std::size_t i = 0; i < snap->size(); ++i) {
        const TIndexEntry &e = (*snap)[i];
        SCOPED_TRACE("base UID " + std::to_string(e.Rec.BaseUID));
        const TIndexEntry &k = (*keptSnap)[i];
        ASSERT_EQ(e.Rec, k.Rec);
        ASSERT_TRUE(k.Form);
        const auto file = onFile.find(e.Rec.BaseUID);
        ASSERT_NE(file, onFile.end());
        std::string form;
        ASSERT_TRUE(drop->ReadForm(e.Rec.BaseUID, form));
        EXPECT_EQ(form, file->second);
        EXPECT_EQ(form, std::string(*k.Form));
        EXPECT_EQ(FormOf(*drop, e), form);
      }
      // A message stored in this process, alone or in a command, keeps no
      // form in memory once its entry is on the system.
      const std::string_view name = step.Name;
      if (name == "stores" || name == "a command's held changes") {
        EXPECT_TRUE(snap->back().FormDropped());
      }
      if (::testing::Test::HasFailure()) return;
    }
    drop.reset();
    kept.reset();
    std::filesystem::remove_all(fDir + "kept");
    for (const std::u16string &name : {fBase, GetNewIndexFileNameOf(fBase), GetUIDFileName(fBase)})
      std::filesystem::remove(Path(name));
  }
}

// ReadForm answers from another thread while this one stores, deletes and
// compresses: the right form, or false for a message not stored yet or
// deleted, and never a wait for the writer.
TEST_F(MsgBaseStoreTest, FormsAreReadFromAnotherThreadWhileStoresAndACompressionGoOn) {
  constexpr std::uint32_t kMessages = 2000;
  auto s = Open();
  std::atomic<std::uint32_t> stored{0};
  std::vector<std::atomic<bool>> deleted(kMessages + 1);
  std::atomic<bool> done{false};
  std::string failure;
  std::atomic<int> reads{0};
  // A failed assertion below ends the test: the reader is stopped first.
  struct TJoin {
    std::atomic<bool> &Done;
    std::thread &Thread;
    ~TJoin() {
      Done.store(true);
      if (Thread.joinable()) Thread.join();
    }
  };
  std::thread reader;
  TJoin join{done, reader};
  reader = std::thread([&] {
    std::mt19937 rng(7);
    try {
      while (!done.load() && failure.empty()) {
        const std::uint32_t before = stored.load();
        const std::uint32_t uid = 1 + rng() % (kMessages + 100);
        std::string form;
        const bool got = s->ReadForm(uid, form);
        if (got && form != MakeForm(uid)) failure = "base UID " + std::to_string(uid) + " read " + form;
        if (!got && uid <= before && !deleted[uid].load()) failure = "base UID " + std::to_string(uid) + " not found";
        reads.fetch_add(1);
      }
    } catch (const std::exception &e) {
      failure = e.what();
    }
  });
  for (std::uint32_t seed = 1; seed <= kMessages; ++seed) {
    ASSERT_EQ(s->Store(MakeMessage(seed, 200), MakeFields(seed), MakeForm(seed)), seed);
    stored.store(seed);
    if (seed % 3 == 0 && !deleted[seed / 3].load()) {
      ASSERT_TRUE(s->ChangeFixedFields(seed / 3, [](TUNewBaseIdxRecord &r) { r.Flags |= 0x40; }));
    }
    if (seed == kMessages / 2 || seed == kMessages) {
      for (std::uint32_t uid = seed / 10; uid <= seed; uid += 97) {
        deleted[uid].store(true);
        ASSERT_TRUE(s->ChangeFixedFields(uid, [](TUNewBaseIdxRecord &r) { r.Flags |= kBaseFlagDeleted; }));
      }
      s->Compress();
    }
  }
  // The reader goes on a little after the last compression.
  const int at = reads.load();
  while (reads.load() < at + 200 && failure.empty()) std::this_thread::yield();
  done.store(true);
  reader.join();
  EXPECT_EQ(failure, "");
  EXPECT_GT(reads.load(), 0);
}

// An entry damaged on the file behind the base's back is an error when its
// form is read, not an empty form; the next open repairs it as usual.
TEST_F(MsgBaseStoreTest, AFormDamagedOnTheFileIsAnErrorAndTheNextOpenRepairsIt) {
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain" : "enciphered");
    if (plain) UsePlainStore();
    TIndexEntry e;
    {
      auto s = Open();
      for (std::uint32_t seed = 1; seed <= 10; ++seed) s->Store(MakeMessage(seed, 500), MakeFields(seed), MakeForm(seed));
      s->EndSession();
      ASSERT_TRUE(s->FindBaseUID(5, e));
      ASSERT_TRUE(e.FormDropped());
      // One byte of the fifth entry flipped where the file holds it (in an
      // enciphered file, after the first block's IV: the cipher block that
      // holds it no longer deciphers).
      {
        std::fstream f(IndexPath(), std::ios::in | std::ios::out | std::ios::binary);
        const std::int64_t at = plain ? e.Rec.FileOffset + 2 : 16 + e.EntryOffset() + 20;
        f.seekg(at);
        char c = 0;
        f.read(&c, 1);
        c = static_cast<char>(c ^ 0x20);
        f.seekp(at);
        f.write(&c, 1);
      }
      std::string form = "untouched";
      EXPECT_THROW(s->ReadForm(5, form), EMsgBaseError);
      EXPECT_EQ(form, "untouched");
      TIndexForm shared;
      EXPECT_THROW(s->FormOf(e, shared), EMsgBaseError);
      EXPECT_FALSE(s->ReadForm(11, form));
    }
    auto s = Open();
    EXPECT_GT(s->RepairCount(), 0);
    ASSERT_EQ(s->Count(), 10u);
    for (const TIndexEntry &r : *s->Snapshot()) {
      std::string form;
      ASSERT_TRUE(s->ReadForm(r.Rec.BaseUID, form));
      EXPECT_TRUE(form == MakeForm(r.Rec.BaseUID) || form == "remade:" + std::to_string(r.Rec.BaseUID)) << form;
      if (r.Rec.BaseUID == 5) {
        EXPECT_EQ(form, "remade:5");
      }
      std::string p;
      ASSERT_TRUE(s->ReadPayload(r.Rec, p));
      EXPECT_EQ(p, MakeMessage(r.Rec.BaseUID, 500));
    }
    s.reset();
    for (const std::u16string &name : {fBase, GetNewIndexFileNameOf(fBase), GetUIDFileName(fBase)})
      std::filesystem::remove(Path(name));
  }
}

}  // namespace

namespace {

class MsgBaseReplaceTest : public MsgBaseStoreTest {
protected:
  // Stores 6 messages, then new bytes for base UIDs 2 and 5 (their full
  // texts; 2's record form keeps its length, 5's grows); fStored holds what
  // each UID must read as afterwards.
  void StoreAndReplace(TMsgBaseStore &S) {
    StoreGenerated(S, 6);
    Replace(S);
  }
  void Replace(TMsgBaseStore &S) {
    for (std::uint32_t uid : {2u, 5u}) {
      Stored m{MakeMessage(1000 + uid, 5000), MakeFields(uid), MakeForm(uid) + (uid == 5 ? " and more" : "")};
      m.Fields.Flags = fStored[uid].Fields.Flags ^ 0x40;
      ASSERT_TRUE(S.ReplacePayload(uid, m.Payload, m.Fields, m.Form));
      fStored[uid] = m;
    }
  }

  // The messages in base order are UIDs 1..6, each read as fStored says.
  void ExpectInUIDOrder(TMsgBaseStore &S, bool FieldsKept) {
    auto snap = S.Snapshot();
    ASSERT_EQ(snap->size(), 6u);
    for (std::size_t i = 0; i < snap->size(); ++i) {
      const TIndexEntry &e = (*snap)[i];
      EXPECT_EQ(e.Rec.BaseUID, i + 1);
      std::string p;
      ASSERT_TRUE(S.ReadPayload(e.Rec, p));
      EXPECT_EQ(p, fStored[e.Rec.BaseUID].Payload) << e.Rec.BaseUID;
      EXPECT_EQ(e.Rec.Flags, fStored[e.Rec.BaseUID].Fields.Flags) << e.Rec.BaseUID;
      if (FieldsKept) {
        EXPECT_EQ(FormOf(S, e), fStored[e.Rec.BaseUID].Form);
      }
      TIndexEntry f;
      ASSERT_TRUE(S.FindBaseUID(e.Rec.BaseUID, f));
      EXPECT_EQ(f.Rec.HeaderOffset, e.Rec.HeaderOffset);
    }
  }
};

TEST_F(MsgBaseReplaceTest, NewBytesKeepTheUIDAndPlaceAndSurviveRestartAndCompress) {
  {
    auto s = Open();
    StoreAndReplace(*s);
    EXPECT_FALSE(s->ReplacePayload(40, "x", {}, ""));
    ExpectAllThere(*s);
    ExpectInUIDOrder(*s, true);
    EXPECT_EQ(s->NextUID(), 7u);
    // A store after the replacement comes last and takes the next UID.
    StoreGenerated(*s, 1, 60);
  }
  TNewIndexFile idx(GetNewIndexFileNameOf(fBase));
  TIndexLoad load = idx.Load();
  // The entry of the same length took the old one's place; the longer one
  // was appended and the old one marked superseded.
  ASSERT_EQ(load.Entries.size(), 8u);
  int superseded = 0;
  for (const auto &e : load.Entries) superseded += e.Rec.IsSuperseded() ? 1 : 0;
  EXPECT_EQ(superseded, 1);
  {
    auto s = Open();
    EXPECT_EQ(s->RepairCount(), 0) << ExLog();
    ExpectAllThere(*s);
    const auto sizeBefore = std::filesystem::file_size(BasePath());
    s->Compress();
    EXPECT_LT(std::filesystem::file_size(BasePath()), sizeBefore);
    ExpectAllThere(*s);
    EXPECT_EQ(s->NextUID(), 8u);
  }
  auto s = Open();
  EXPECT_EQ(s->RepairCount(), 0) << ExLog();
  ExpectAllThere(*s);
  auto snap = s->Snapshot();
  for (std::size_t i = 0; i < snap->size(); ++i) EXPECT_EQ((*snap)[i].Rec.BaseUID, i + 1);
}

// The states a crash can leave between the steps of a replacement; each
// open shows the message once, with its newest bytes where they reached the
// base, and the old ones where they did not.
TEST_F(MsgBaseReplaceTest, EveryCrashPointShowsTheMessageOnce) {
  std::string baseBefore, indexBefore, uidsBefore, indexAfterEntry;
  {
    auto s = Open();
    StoreGenerated(*s, 6);
    s->EndSession();
    baseBefore = ReadFile(BasePath());
    indexBefore = ReadFile(IndexPath());
    uidsBefore = ReadFile(UIDPath());
  }
  std::map<std::uint32_t, Stored> old = fStored;
  std::string baseAfter, indexAfter;
  {
    auto s = Open();
    Replace(*s);
    s->EndSession();
    baseAfter = ReadFile(BasePath());
    indexAfter = ReadFile(IndexPath());
  }
  // The index with both new entries appended but neither old one marked
  // superseded: the old entries' bytes as they were before.
  {
    TNewIndexFile idx(GetNewIndexFileNameOf(fBase));
    TIndexLoad load = idx.Load();
    indexAfterEntry = indexAfter;
    for (const auto &e : load.Entries) {
      if (!e.Rec.IsSuperseded()) continue;
      const auto from = static_cast<std::size_t>(e.EntryOffset());
      const std::size_t len = static_cast<std::size_t>(e.EntrySize());
      indexAfterEntry.replace(from, len, indexBefore.substr(from, len));
    }
  }
  struct Case {
    const char *Name;
    std::string Base, Index;
    int NewBytes;     // how many of the new chains reached the base (-1: only the second is sound)
    bool FieldsKept;  // fixed fields and forms as stored
    bool Repair;
  };
  const std::size_t oneChain = baseBefore.size() + 32 + fStored[2].Payload.size();
  const Case cases[] = {
      {"chain half written", baseAfter.substr(0, baseBefore.size() + 100), indexBefore, 0, true, true},
      {"second chain half written", baseAfter.substr(0, oneChain + 50), indexBefore, 1, false, true},
      {"chains written, no entries", baseAfter, indexBefore, 2, false, true},
      {"entries written, old ones not marked", baseAfter, indexAfterEntry, 2, true, false},
      {"index lost", baseAfter, "", 2, false, true},
      {"done", baseAfter, indexAfter, 2, true, false},
      {"first new chain damaged, no entries", [&] {
         std::string b = baseAfter;
         b[baseBefore.size() + 32 + 10] ^= 0x5A;
         return b;
       }(), indexBefore, -1, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(BasePath(), c.Base);
    WriteFile(IndexPath(), c.Index);
    WriteFile(UIDPath(), uidsBefore);
    std::map<std::uint32_t, Stored> want = old;
    if (c.NewBytes >= 1) want[2] = fStored[2];
    if (c.NewBytes >= 2 || c.NewBytes == -1) want[5] = fStored[5];  // -1: only the second
    std::swap(want, fStored);
    {
      auto s = Open();
      EXPECT_EQ(s->RepairCount() > 0, c.Repair) << ExLog();
      ExpectInUIDOrder(*s, c.FieldsKept);
      if (c.FieldsKept) ExpectAllThere(*s);
      EXPECT_EQ(s->NextUID(), 7u);
    }
    // What the repair wrote opens cleanly and the same.
    {
      auto s = Open();
      EXPECT_EQ(s->RepairCount(), 0) << ExLog();
      ExpectInUIDOrder(*s, c.FieldsKept);
    }
    std::swap(want, fStored);
  }
}

}  // namespace
