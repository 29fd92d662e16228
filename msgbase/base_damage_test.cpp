// Damaged files of a folder never cost the messages that are still intact:
// a small fixture for each way a damage used to lose data, then a table of
// power-cut style damages over a base of a few thousand messages.

#include <cerrno>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "foundation/files_paths.h"
#include "msgbase/base_file.h"
#include "msgbase/base_index.h"
#include "msgbase/base_names.h"
#include "msgbase/base_store.h"
#include "msgbase/base_test_support.h"

namespace {

void RemadeForm(std::string_view, TUNewBaseIdxRecord &Rec, std::string &Form) {
  Form = "remade:" + std::to_string(Rec.BaseUID);
}

struct Expected {
  std::string Payload;
  std::uint32_t Flags = 0;
  std::uint64_t UserFlags = 0;
};

class MsgBaseDamageTest : public MsgBaseFolderTest {
protected:
  std::unique_ptr<TMsgBaseStore> Open() { return std::make_unique<TMsgBaseStore>(fBase, RemadeForm); }

  // Stores Count messages, then gives each new flags and tags (so that the
  // index, not the chain header, knows them); remembers them by base UID.
  void StoreTagged(TMsgBaseStore &S, int Count) {
    for (int i = 0; i < Count; ++i) {
      const std::uint32_t seed = static_cast<std::uint32_t>(fExpected.size()) + 1;
      const std::string p = MakeMessage(seed, 300 + seed * 37 % 900);
      const std::uint32_t uid = S.Store(p, MakeFields(seed), MakeForm(seed));
      S.ChangeFixedFields(uid, [&](TUNewBaseIdxRecord &r) {
        r.Flags |= 0x400;
        r.UserFlags = 0xF00D0000ull + uid;
      });
      fExpected[uid] = {p, MakeFields(seed).Flags | 0x400, 0xF00D0000ull + uid};
    }
  }

  // Every remembered message (but those in Except) reads back with its bytes,
  // flags and tags.
  void ExpectKept(TMsgBaseStore &S, const std::set<std::uint32_t> &Except = {}) {
    for (const auto &[uid, m] : fExpected) {
      if (Except.count(uid)) continue;
      TIndexEntry e;
      ASSERT_TRUE(S.FindBaseUID(uid, e)) << "base UID " << uid;
      std::string p;
      ASSERT_TRUE(S.ReadPayload(e.Rec, p)) << "base UID " << uid;
      EXPECT_EQ(p, m.Payload) << "base UID " << uid;
      EXPECT_EQ(e.Rec.Flags, m.Flags) << "base UID " << uid;
      EXPECT_EQ(e.Rec.UserFlags, m.UserFlags) << "base UID " << uid;
    }
  }

  TIndexEntry EntryOf(std::uint32_t UID) {
    auto s = Open();
    TIndexEntry e;
    EXPECT_TRUE(s->FindBaseUID(UID, e));
    return e;
  }

  std::string RecoveryPath() const { return BasePath() + ".recovered"; }
  // A base of its own files again, with no messages expected.
  void StartAfresh() {
    for (const char *f : {"MESSAGES.EPB", "MESSAGES.EPN", "MESSAGES.EID"}) std::filesystem::remove(fDir + f);
    fExpected.clear();
  }
  // Damage done to the index file as it lies, given the base's third entry.
  void DamageIndex(const std::function<void(std::string &Index, const TIndexEntry &Third)> &Damage) {
    const TIndexEntry third = EntryOf(3);
    std::string index = ReadFile(IndexPath());
    Damage(index, third);
    WriteFile(IndexPath(), index);
  }
  void TearDown() override {
    SetFileFaultHook(nullptr);
    MsgBaseFolderTest::TearDown();
  }

  std::map<std::uint32_t, Expected> fExpected;
};

// With the index gone and one chain header damaged, the walk goes on at the
// next chain: the chains after it stay, nothing inside the base is cut, and
// what is cut at the end is kept in the recovery file first.
TEST_F(MsgBaseDamageTest, ADamagedChainCostsOnlyItselfAndCutBytesAreKeptAside) {
  { auto s = Open(); StoreTagged(*s, 6); }
  const TIndexEntry second = EntryOf(2);
  std::string base = ReadFile(BasePath());
  const std::size_t soundSize = base.size();
  for (int i = 0; i < 12; ++i) base[static_cast<std::size_t>(second.Rec.HeaderOffset) - kChainHeaderSize + i] = 0;
  const std::string garbage = "no chain here, only the rest of a torn write";
  WriteFile(BasePath(), base + garbage);
  std::filesystem::remove(IndexPath());

  auto s = Open();
  EXPECT_EQ(s->Count(), 5u);
  for (std::uint32_t uid : {1u, 3u, 4u, 5u, 6u}) {
    TIndexEntry e;
    ASSERT_TRUE(s->FindBaseUID(uid, e)) << uid;
    std::string p;
    ASSERT_TRUE(s->ReadPayload(e.Rec, p));
    EXPECT_EQ(p, fExpected[uid].Payload);
  }
  EXPECT_EQ(ReadFile(BasePath()).size(), soundSize);  // only the garbage tail went
  const std::string kept = ReadFile(RecoveryPath());
  EXPECT_NE(kept.find(fExpected[2].Payload), std::string::npos);
  EXPECT_NE(kept.find(garbage), std::string::npos);
  EXPECT_NE(ExLog().find("passed over"), std::string::npos);
  EXPECT_EQ(s->NextUID(), 7u);
  // A second open finds nothing more to do and keeps no second copy.
  s.reset();
  s = Open();
  EXPECT_EQ(s->RepairCount(), 0) << ExLog();
  EXPECT_EQ(ReadFile(RecoveryPath()), kept);
}

// A torn tail that the disk has no room to copy aside: the folder opens
// read-only and unrepaired, its messages readable and every write refused
// with the sentence for the user; the first open with room repairs it.
TEST_F(MsgBaseDamageTest, ATornTailWithoutRoomForItsCopyOpensReadOnlyUntilThereIsRoom) {
  { auto s = Open(); StoreTagged(*s, 4); }
  const std::string sound = ReadFile(BasePath());
  const std::string garbage = "the rest of a store that ran out of room";
  WriteFile(BasePath(), sound + garbage);
  SetFileFaultHook([](TFileFault K, const std::u16string &) { return K == TFileFault::Write ? ENOSPC : 0; });
  {
    auto s = Open();
    ASSERT_TRUE(s->ReadOnly());
    const std::string reason = Utf16ToUtf8(s->ReadOnlyReason());
    EXPECT_NE(reason.find(BasePath()), std::string::npos) << reason;
    EXPECT_NE(reason.find("read-only"), std::string::npos) << reason;
    EXPECT_NE(reason.find(std::to_string(garbage.size() + 32) + " bytes"), std::string::npos) << reason;
    EXPECT_NE(reason.find(fDir.substr(0, fDir.size() - 1)), std::string::npos) << reason;
    ExpectKept(*s);
    try {
      s->Store("not taken", MakeFields(9), "");
      ADD_FAILURE() << "a read-only base took a message";
    } catch (const EMsgBaseError &e) {
      EXPECT_EQ(Utf16ToUtf8(e.Message()), reason);
    }
    EXPECT_EQ(ReadFile(BasePath()), sound + garbage);
    EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
    EXPECT_NE(ExLog().find(reason), std::string::npos);
  }
  SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(BasePath()), sound + garbage);  // closing wrote nothing

  auto s = Open();
  EXPECT_FALSE(s->ReadOnly());
  EXPECT_EQ(ReadFile(BasePath()), sound);
  EXPECT_NE(ReadFile(RecoveryPath()).find(garbage), std::string::npos);
  ExpectKept(*s);
  EXPECT_EQ(s->Store("taken", MakeFields(9), ""), 5u);
}

// One damaged index entry costs only its own fields: the entries after it
// keep their flags and tags, and so do all when the index header is gone.
TEST_F(MsgBaseDamageTest, ADamagedIndexEntryOrHeaderCostsOnlyItsOwnFields) {
  struct Case {
    const char *Name;
    std::function<void(std::string &Index, const TIndexEntry &Third)> Damage;
    std::set<std::uint32_t> FieldsLost;
  };
  const Case cases[] = {
      {"size of the third entry", [](std::string &i, const TIndexEntry &t) { i[t.EntryOffset() + 5] ^= 0x11; }, {3}},
      {"magic of the third entry", [](std::string &i, const TIndexEntry &t) { i[t.EntryOffset()] = 'X'; }, {3}},
      {"third entry zeroed", [](std::string &i, const TIndexEntry &t) {
         std::fill_n(i.begin() + t.EntryOffset(), t.EntrySize(), '\0');
       }, {3}},
      {"index header zeroed", [](std::string &i, const TIndexEntry &) { std::fill_n(i.begin(), 64, '\0'); }, {}},
      {"index header flipped", [](std::string &i, const TIndexEntry &) { i[20] ^= 0x40; }, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    StartAfresh();
    {
      auto s = Open();
      StoreTagged(*s, 8);
      s->ChangeFixedFields(6, [](TUNewBaseIdxRecord &r) { r.Flags |= kBaseFlagDeleted; });
      fExpected[6].Flags |= kBaseFlagDeleted;
    }
    DamageIndex(c.Damage);
    auto s = Open();
    EXPECT_GT(s->RepairCount(), 0);
    EXPECT_EQ(s->Count(), 8u);
    ExpectKept(*s, c.FieldsLost);
    for (std::uint32_t uid : c.FieldsLost) {
      TIndexEntry e;
      ASSERT_TRUE(s->FindBaseUID(uid, e));
      EXPECT_EQ(e.Rec.Flags, MakeFields(uid).Flags);  // as the chain was stored
      std::string p;
      ASSERT_TRUE(s->ReadPayload(e.Rec, p));
      EXPECT_EQ(p, fExpected[uid].Payload);
    }
    EXPECT_EQ(s->NextUID(), 9u);
  }
}

// A look at one message straight from the files never reads past damage:
// whatever an open would mend sends the look through the open, and once
// mended every message reads from the files as the store holds it. A scan
// of the index finds what a load finds.
TEST_F(MsgBaseDamageTest, AOneMessageReadFromTheFilesLeavesDamageToTheOpen) {
  struct Case {
    const char *Name;
    std::function<void(std::string &Index, const TIndexEntry &Third)> Damage;
  };
  const Case cases[] = {
      {"size of the third entry", [](std::string &i, const TIndexEntry &t) { i[t.EntryOffset() + 5] ^= 0x11; }},
      {"form of the third entry", [](std::string &i, const TIndexEntry &t) { i[t.EntryOffset() + 80] ^= 0x01; }},
      {"third entry zeroed", [](std::string &i, const TIndexEntry &t) {
         std::fill_n(i.begin() + t.EntryOffset(), t.EntrySize(), '\0');
       }},
      {"last entry torn", [](std::string &i, const TIndexEntry &) { i.resize(i.size() - 9); }},
      {"index header flipped", [](std::string &i, const TIndexEntry &) { i[20] ^= 0x40; }},
      {"a chain after the last entry", [](std::string &, const TIndexEntry &) {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    StartAfresh();
    {
      auto s = Open();
      StoreTagged(*s, 8);
    }
    DamageIndex(c.Damage);
    if (std::string_view(c.Name) == "a chain after the last entry") {
      TMsgBaseFile base(fBase);
      base.AppendChain(MakeMessage(99, 400), 9, 0);
    }
    {
      // The scan of the damaged index reports what a load of it does.
      TNewIndexFile file(GetNewIndexFileNameOf(fBase));
      const TIndexLoad load = file.Load();
      std::size_t sound = 0, unsound = 0;
      const TIndexLoad scan =
          file.Scan([&](const TIndexEntry &, std::string_view, bool Sound) { ++(Sound ? sound : unsound); });
      EXPECT_EQ(scan.HeaderOk, load.HeaderOk);
      EXPECT_EQ(scan.BadEntries, load.BadEntries);
      EXPECT_EQ(scan.GoodEnd, load.GoodEnd);
      EXPECT_EQ(scan.Unframed, load.Unframed);
      EXPECT_EQ(sound, load.Entries.size());
      EXPECT_EQ(unsound, load.Suspect.size());
      EXPECT_TRUE(scan.Entries.empty() && scan.Suspect.empty());
    }
    TUNewBaseIdxRecord rec;
    std::string form, payload;
    for (std::int32_t i : {0, 2, 7})
      EXPECT_EQ(ReadStoredMessageFromFiles(fBase, i, rec, form, payload), TFilesRead::Unsure) << i;
    std::vector<TIndexEntry> held;
    std::vector<std::string> payloads;
    {
      auto s = Open();
      EXPECT_GT(s->RepairCount(), 0);
      for (const auto &e : *s->Snapshot()) {
        held.push_back(e);
        std::string p;
        ASSERT_TRUE(s->ReadPayload(e.Rec, p));
        payloads.push_back(p);
      }
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(ReadStoredMessageFromFiles(fBase, static_cast<std::int32_t>(i), rec, form, payload), TFilesRead::Read);
      EXPECT_EQ(payload, payloads[i]);
      EXPECT_EQ(rec.BaseUID, held[i].Rec.BaseUID);
      EXPECT_EQ(rec.Flags, held[i].Rec.Flags);
      EXPECT_EQ(rec.UserFlags, held[i].Rec.UserFlags);
      EXPECT_EQ(form, std::string(held[i].Form ? *held[i].Form : std::string_view()));
    }
    EXPECT_EQ(ReadStoredMessageFromFiles(fBase, static_cast<std::int32_t>(held.size()), rec, form, payload),
              TFilesRead::Absent);
  }
}

// A chain's base UID cannot claim the end of the counter: a damaged header
// is caught by its CRC, an older header without one is bounded, and the
// message is kept under a new base UID either way; UID 1 stays message 1.
TEST_F(MsgBaseDamageTest, AChainHeaderClaimingTheLastBaseUIDNeitherWrapsNorReuses) {
  struct Case {
    const char *Name;
    bool OlderFormat;  // the chain header has no CRC of its own
    bool KeepUIDFile;
  };
  const Case cases[] = {
      {"flipped bit, current header", false, false},
      {"older header claiming 0xFFFFFFFF", true, false},
      {"older header far above the UID file", true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    for (const char *f : {"MESSAGES.EPB", "MESSAGES.EPN", "MESSAGES.EID", "MESSAGES.EPB.recovered"})
      std::filesystem::remove(fDir + f);
    fExpected.clear();
    { auto s = Open(); StoreTagged(*s, 5); }
    const TIndexEntry fifth = EntryOf(5);
    std::string base = ReadFile(BasePath());
    char *h = base.data() + fifth.Rec.HeaderOffset - kChainHeaderSize;
    if (c.OlderFormat) {
      PutU32LE(h, kChainMagicV1);
      PutU32LE(h + 16, c.KeepUIDFile ? 0x80000005u : kNoBaseUID);
      PutU32LE(h + 28, 0);
    } else {
      PutU32LE(h + 16, GetU32LE(h + 16) | 0xFFFFFFF0u);  // as bit flips would leave it
    }
    WriteFile(BasePath(), base);
    std::filesystem::remove(IndexPath());
    if (!c.KeepUIDFile) std::filesystem::remove(UIDPath());

    // With the UID file, UID 5 is known to be handed out; without it and the
    // index, the chains are all that is left to say which UIDs were.
    const std::uint32_t newUID = c.KeepUIDFile ? 6 : 5;
    auto s = Open();
    EXPECT_EQ(s->Count(), 5u);
    EXPECT_EQ(s->NextUID(), newUID + 1);
    TIndexEntry e;
    ASSERT_TRUE(s->FindBaseUID(newUID, e));  // message 5, stored again
    std::string p;
    ASSERT_TRUE(s->ReadPayload(e.Rec, p));
    EXPECT_EQ(p, fExpected[5].Payload);
    ASSERT_TRUE(s->FindBaseUID(1, e));
    ASSERT_TRUE(s->ReadPayload(e.Rec, p));
    EXPECT_EQ(p, fExpected[1].Payload);
    EXPECT_EQ(s->Store("next", {}, ""), newUID + 1);
    s.reset();
    s = Open();
    EXPECT_EQ(s->RepairCount(), 0) << ExLog();
    EXPECT_EQ(s->NextUID(), newUID + 2);
  }
}

// The high-water mark of base UIDs lives in the UID file, the index header
// and the base header: losing one or two never hands out a UID again, also
// when the highest messages were compressed away.
TEST_F(MsgBaseDamageTest, CompressedAwayUIDsAreNotHandedOutAfterALostUIDFile) {
  struct Case {
    const char *Name;
    bool DeleteIndex;
  };
  const Case cases[] = {{"UID file lost", false}, {"UID file and index lost", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    for (const char *f : {"MESSAGES.EPB", "MESSAGES.EPN", "MESSAGES.EID"}) std::filesystem::remove(fDir + f);
    fExpected.clear();
    {
      auto s = Open();
      StoreTagged(*s, 10);
      for (std::uint32_t uid = 8; uid <= 10; ++uid)
        s->ChangeFixedFields(uid, [](TUNewBaseIdxRecord &r) { r.Flags |= kBaseFlagDeleted; });
      s->Compress();
      EXPECT_EQ(s->Count(), 7u);
    }
    std::filesystem::remove(UIDPath());
    if (c.DeleteIndex) std::filesystem::remove(IndexPath());
    auto s = Open();
    EXPECT_EQ(s->NextUID(), 11u);
    EXPECT_EQ(s->Store("after", {}, ""), 11u);
  }
}

// A damaged base header no longer shuts the folder: the chains are found,
// the header is made again (with the generation the index knows, so its
// entries keep every field) and the repair is logged. A file without chains
// is still refused and left alone.
TEST_F(MsgBaseDamageTest, ADamagedBaseHeaderIsSalvagedWithEveryChain) {
  struct Case {
    const char *Name;
    std::function<void(std::string &Base)> Damage;
    bool DeleteIndex;
  };
  const Case cases[] = {
      {"header zeroed", [](std::string &b) { std::fill_n(b.begin(), 64, '\0'); }, false},
      {"generation flipped", [](std::string &b) { b[18] ^= 0x08; }, false},
      {"magic damaged, index lost", [](std::string &b) { b[3] = 'X'; }, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    for (const char *f : {"MESSAGES.EPB", "MESSAGES.EPN", "MESSAGES.EID", "MESSAGES.EPB.recovered"})
      std::filesystem::remove(fDir + f);
    fExpected.clear();
    { auto s = Open(); StoreTagged(*s, 6); }
    std::string base = ReadFile(BasePath());
    c.Damage(base);
    WriteFile(BasePath(), base);
    if (c.DeleteIndex) std::filesystem::remove(IndexPath());

    std::unique_ptr<TMsgBaseStore> s;
    ASSERT_NO_THROW(s = Open());
    EXPECT_EQ(s->Count(), 6u);
    if (c.DeleteIndex) {
      for (auto &[uid, m] : fExpected) m.Flags = MakeFields(uid).Flags, m.UserFlags = 0;
    }
    ExpectKept(*s);
    EXPECT_EQ(s->NextUID(), 7u);
    EXPECT_NE(ExLog().find("damaged base header rebuilt"), std::string::npos);
    EXPECT_NE(ReadFile(RecoveryPath()).find(base.substr(0, 64)), std::string::npos);
    EXPECT_EQ(ReadFile(BasePath()).substr(64), base.substr(64));
    s.reset();
    s = Open();
    EXPECT_EQ(s->RepairCount(), 0) << ExLog();
  }
  const std::string foreign(5000, 'z');
  WriteFile(BasePath(), foreign);
  EXPECT_THROW(Open(), EMsgBaseError);
  EXPECT_EQ(ReadFile(BasePath()), foreign);
}

// Files written before the headers carried CRCs and UID marks open as they
// are, without a repair, and take new chains in the current format.
TEST_F(MsgBaseDamageTest, BasesWrittenBeforeTheHeaderCRCsOpenAsTheyAre) {
  std::vector<std::int64_t> chains;
  {
    auto s = Open();
    StoreTagged(*s, 5);
    for (const auto &e : *s->Snapshot()) chains.push_back(e.Rec.HeaderOffset - kChainHeaderSize);
  }
  std::string base = ReadFile(BasePath()), index = ReadFile(IndexPath());
  std::fill(base.begin() + 24, base.begin() + 64, '\0');
  for (std::int64_t at : chains) {
    PutU32LE(base.data() + at, kChainMagicV1);
    PutU32LE(base.data() + at + 28, 0);
  }
  std::fill(index.begin() + 36, index.begin() + 64, '\0');
  WriteFile(BasePath(), base);
  WriteFile(IndexPath(), index);
  {
    auto s = Open();
    EXPECT_EQ(s->RepairCount(), 0) << ExLog();
    ExpectKept(*s);
    EXPECT_EQ(s->Store("Subject: new\r\n\r\n", {}, ""), 6u);
  }
  // Rebuilt from the older chains alone, every message is there again.
  std::filesystem::remove(IndexPath());
  auto s = Open();
  EXPECT_EQ(s->Count(), 6u);
  EXPECT_EQ(s->NextUID(), 7u);
  for (const auto &[uid, m] : fExpected) {
    TIndexEntry e;
    ASSERT_TRUE(s->FindBaseUID(uid, e));
    std::string p;
    ASSERT_TRUE(s->ReadPayload(e.Rec, p));
    EXPECT_EQ(p, m.Payload);
  }
}

// ---- Power-cut style damage over a base of a few thousand messages --------

constexpr std::uint32_t kMessages = 3000;
constexpr std::uint32_t kCompressedAway = 25;  // the highest base UIDs, gone before the damage

class MsgBaseDamageTableTest : public MsgBaseDamageTest {
protected:
  struct Span {
    std::int64_t Begin, End;
  };
  std::map<std::uint32_t, Span> fChains, fEntries;  // by base UID, in the deciphered files
  std::map<std::uint32_t, std::uint32_t> fChainFlags;  // flags in each chain header
  std::map<std::string, std::uint32_t> fUIDOfPayload;
  std::string fRawBase, fRawIndex, fRawUIDs, fPlainBase, fPlainIndex;

  void BuildBase() {
    {
      auto s = Open();
      for (std::uint32_t seed = 1; seed <= kMessages; ++seed)
        s->Store(MakeMessage(seed, 100 + seed * 7919 % 1400), MakeFields(seed), MakeForm(seed));
      for (std::uint32_t uid = kMessages - kCompressedAway + 1; uid <= kMessages; ++uid)
        s->ChangeFixedFields(uid, [](TUNewBaseIdxRecord &r) { r.Flags |= kBaseFlagDeleted; });
      s->Compress();
      // Flags and tags changed after the compression live in the index only.
      for (std::uint32_t uid = 1; uid <= kMessages - kCompressedAway; ++uid) {
        Expected m{MakeMessage(uid, 100 + uid * 7919 % 1400), MakeFields(uid).Flags, MakeFields(uid).UserFlags};
        fChainFlags[uid] = m.Flags;
        if (uid % 3 == 0) m.Flags ^= 0x400, m.UserFlags = 0xF00D0000ull + uid;
        if (uid % 97 == 0) m.Flags |= kBaseFlagDeleted;
        if (m.Flags != fChainFlags[uid] || m.UserFlags != MakeFields(uid).UserFlags)
          s->ChangeFixedFields(uid, [&](TUNewBaseIdxRecord &r) {
            r.Flags = m.Flags;
            r.UserFlags = m.UserFlags;
          });
        fUIDOfPayload[m.Payload] = uid;
        fExpected[uid] = std::move(m);
      }
      for (const auto &e : *s->Snapshot()) {
        fChains[e.Rec.BaseUID] = {e.Rec.HeaderOffset - kChainHeaderSize, e.Rec.HeaderOffset + e.Rec.Size};
        fEntries[e.Rec.BaseUID] = {e.EntryOffset(), e.EntryOffset() + EntrySizeOf(*s, e)};
      }
    }
    fRawBase = ReadRawFile(BasePath());
    fRawIndex = ReadRawFile(IndexPath());
    fRawUIDs = ReadRawFile(UIDPath());
    fPlainBase = ReadFile(BasePath());
    fPlainIndex = ReadFile(IndexPath());
  }

  void PutRaw(const std::string &Path, const std::string &Data) {
    std::ofstream(Path, std::ios::binary | std::ios::trunc).write(Data.data(), static_cast<std::streamsize>(Data.size()));
  }

  static bool Same(const std::string &Now, const std::string &Was, const Span &S) {
    return S.End <= static_cast<std::int64_t>(Now.size()) &&
           Now.compare(static_cast<std::size_t>(S.Begin), static_cast<std::size_t>(S.End - S.Begin), Was,
                       static_cast<std::size_t>(S.Begin), static_cast<std::size_t>(S.End - S.Begin)) == 0;
  }
};

TEST_F(MsgBaseDamageTableTest, EveryIntactMessageKeepsItsBytesFlagsAndTagsAndNoUIDIsReused) {
  BuildBase();
  enum class File { Base, Index, UIDs };
  struct Case {
    const char *Name;
    File Target;
    std::function<void(std::string &Raw, std::mt19937 &Rng)> Damage;  // null: the file is deleted
    int Trials;
    bool IndexLost = false;  // the index is deleted too: every chain is walked
  };
  const auto pick = [](std::mt19937 &r, std::size_t Below) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, Below - 1)(r));
  };
  // Cuts keep the first two disk blocks, so that some messages stay.
  const auto truncate = [&](std::string &f, std::mt19937 &r) { f.resize(8192 + pick(r, f.size() - 8192)); };
  const auto zeroPage = [&](std::string &f, std::mt19937 &r) {
    const std::size_t page = pick(r, f.size() / 4096) * 4096;
    std::fill(f.begin() + static_cast<std::ptrdiff_t>(page),
              f.begin() + static_cast<std::ptrdiff_t>(std::min(page + 4096, f.size())), '\0');
  };
  const auto flipBytes = [&](std::string &f, std::mt19937 &r) {
    for (int i = 0; i < 8; ++i) f[pick(r, f.size())] ^= static_cast<char>(1 + pick(r, 255));
  };
  const auto garbageTail = [&](std::string &f, std::mt19937 &r) {
    const std::size_t n = 1 + pick(r, 9000);
    for (std::size_t i = 0; i < n; ++i) f += static_cast<char>(pick(r, 256));
  };
  const Case cases[] = {
      {"truncate the base", File::Base, truncate, 3},
      {"truncate the index", File::Index, truncate, 3},
      {"zero a page of the base", File::Base, zeroPage, 3},
      {"zero a page of the index", File::Index, zeroPage, 3},
      {"flip bytes in the base", File::Base, flipBytes, 3},
      {"flip bytes in the index", File::Index, flipBytes, 3},
      {"garbage tail on the base", File::Base, garbageTail, 2},
      {"garbage tail on the index", File::Index, garbageTail, 2},
      {"delete the index", File::Index, nullptr, 1},
      {"delete the UID file", File::UIDs, nullptr, 1},
      {"zero the base header", File::Base, [](std::string &f, std::mt19937 &) { std::fill_n(f.begin(), 64, '\0'); }, 1},
      {"zero a page of the base, index lost", File::Base, zeroPage, 3, true},
      {"flip bytes in the base, index lost", File::Base, flipBytes, 3, true},
      {"garbage tail on the base, index lost", File::Base, garbageTail, 1, true},
      {"delete the index and the UID file", File::UIDs, nullptr, 1, true},
  };
  std::mt19937 rng(28);
  for (const auto &c : cases) {
    for (int trial = 0; trial < c.Trials; ++trial) {
      SCOPED_TRACE(std::string(c.Name) + ", trial " + std::to_string(trial));
      std::filesystem::remove(RecoveryPath());
      std::string base = fRawBase, index = fRawIndex, uids = fRawUIDs;
      std::string &target = c.Target == File::Base ? base : c.Target == File::Index ? index : uids;
      if (c.Damage) c.Damage(target, rng);
      PutRaw(BasePath(), base);
      PutRaw(IndexPath(), index);
      PutRaw(UIDPath(), uids);
      if (!c.Damage) std::filesystem::remove(c.Target == File::Index ? IndexPath() : UIDPath());
      if (c.IndexLost) std::filesystem::remove(IndexPath());
      const std::string plainBase = ReadFile(BasePath());
      const std::string plainIndex = std::filesystem::exists(IndexPath()) ? ReadFile(IndexPath()) : std::string();

      std::unique_ptr<TMsgBaseStore> s;
      ASSERT_NO_THROW(s = Open()) << ExLog();
      int kept = 0;
      for (const auto &[uid, m] : fExpected) {
        if (!Same(plainBase, fPlainBase, fChains[uid])) continue;  // the message itself was hit
        TIndexEntry e;
        ASSERT_TRUE(s->FindBaseUID(uid, e)) << "intact message lost, base UID " << uid;
        std::string p;
        ASSERT_TRUE(s->ReadPayload(e.Rec, p)) << uid;
        EXPECT_EQ(p, m.Payload) << uid;
        if (Same(plainIndex, fPlainIndex, fEntries[uid])) {
          EXPECT_EQ(e.Rec.Flags, m.Flags) << uid;
          EXPECT_EQ(e.Rec.UserFlags, m.UserFlags) << uid;
        } else if (plainIndex.empty()) {
          EXPECT_EQ(e.Rec.Flags, fChainFlags[uid]) << uid;  // as the chain was stored
        }
        ++kept;
      }
      EXPECT_GT(kept, 0);
      // Nothing appears that was not stored; a message stored again after a
      // damaged chain header has a new base UID above all others.
      std::set<std::uint32_t> uidsNow;
      for (const auto &e : *s->Snapshot()) {
        uidsNow.insert(e.Rec.BaseUID);
        if (fExpected.count(e.Rec.BaseUID)) continue;
        EXPECT_GT(e.Rec.BaseUID, kMessages);
        std::string p;
        ASSERT_TRUE(s->ReadPayload(e.Rec, p));
        EXPECT_TRUE(fUIDOfPayload.count(p)) << "unknown message under base UID " << e.Rec.BaseUID;
      }
      // No base UID is handed out twice, also not those compressed away.
      EXPECT_GT(s->NextUID(), kMessages);
      const std::uint32_t next = s->Store("Subject: after the damage\r\n\r\n", {}, "");
      EXPECT_GT(next, kMessages);
      EXPECT_EQ(uidsNow.count(next), 0u);
      EXPECT_GT(next, *uidsNow.rbegin());
      s.reset();
      ASSERT_NO_THROW(s = Open());
      EXPECT_EQ(s->RepairCount(), 0) << ExLog();
      EXPECT_EQ(s->Count(), uidsNow.size() + 1);
    }
  }
}

}  // namespace
