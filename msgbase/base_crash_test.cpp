// Crash safety: a child process works on a folder and is killed with SIGKILL
// at random moments; after each kill the folder must open without error and
// hold every message whose store had returned in the child, byte for byte,
// and every change whose call had returned.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/files_paths.h"
#include "msgbase/base_store.h"
#include "model/message_record.h"
#include "msgbase/base_test_support.h"
#include "msgbase/unix_msg_base.h"

namespace {

void RemadeForm(std::string_view, TUNewBaseIdxRecord &Rec, std::string &Form) {
  Form = "remade:" + std::to_string(Rec.BaseUID);
}

std::size_t SizeOf(std::uint32_t Seed) { return 200 + (Seed * 2654435761u) % 12000; }

// What the child reports through the pipe: a stored message or a deletion
// about to be made.
struct Report {
  char Kind;  // 'O' folder open, 'S' stored, 'D' deletion asked
  std::uint32_t UID;
  std::uint32_t Seed;
};

void Send(int Fd, const Report &R) {
  char b[9];
  b[0] = R.Kind;
  PutU32LE(b + 1, R.UID);
  PutU32LE(b + 5, R.Seed);
  if (write(Fd, b, sizeof b) != sizeof b) _exit(4);
}

std::vector<Report> ReadAll(int Fd, std::string all) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(Fd, buf, sizeof buf);
    if (n <= 0) break;
    all.append(buf, static_cast<std::size_t>(n));
  }
  std::vector<Report> r;
  for (std::size_t i = 0; i + 9 <= all.size(); i += 9)
    if (all[i] != 'O') r.push_back({all[i], GetU32LE(all.data() + i + 1), GetU32LE(all.data() + i + 5)});
  return r;
}

// The seed a generated message was made from (its Subject line).
std::uint32_t SeedOfPayload(const std::string &P) {
  auto at = P.find("Subject: message ");
  if (at == std::string::npos) return 0;
  return static_cast<std::uint32_t>(std::stoul(P.substr(at + 17, 12)));
}

class MsgBaseCrashTest : public MsgBaseFolderTest {
protected:
  // Runs Work in a child, kills it DelayUs after the start (AfterOpen false:
  // the kill may come while the child still opens and repairs the folder) or
  // after its report 'O' that the folder is open, and answers its reports.
  std::vector<Report> RunAndKill(const std::function<void(int Fd)> &Work, int DelayUs, bool AfterOpen) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      try {
        Work(fds[1]);
      } catch (...) {
        _exit(3);
      }
      _exit(0);
    }
    close(fds[1]);
    std::string first;
    if (AfterOpen) {
      char b[9];
      std::size_t got = 0;
      while (got < sizeof b) {
        ssize_t n = read(fds[0], b + got, sizeof b - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      first.assign(b, got);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(DelayUs));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
    std::vector<Report> r = ReadAll(fds[0], first);
    close(fds[0]);
    return r;
  }

  // RunAndKill of Work on the folder's store, which the child opens (and
  // reports open) before it hands it to Work with a generator seeded by Pick.
  std::vector<Report> RunOnStoreAndKill(unsigned Pick,
                                        const std::function<void(TMsgBaseStore &S, std::mt19937 &R, int Fd)> &Work,
                                        int DelayUs, bool AfterOpen) {
    return RunAndKill(
        [&](int Fd) {
          TMsgBaseStore s(fBase, RemadeForm);
          Send(Fd, {'O', 0, 0});
          std::mt19937 r(Pick);
          Work(s, r, Fd);
        },
        DelayUs, AfterOpen);
  }

  // Opens the folder and checks it against what the children reported.
  void Check(const std::map<std::uint32_t, std::uint32_t> &Acked, const std::set<std::uint32_t> &MayBeGone) {
    std::unique_ptr<TMsgBaseStore> s;
    ASSERT_NO_THROW(s = std::make_unique<TMsgBaseStore>(fBase, RemadeForm));
    auto snap = s->Snapshot();
    std::map<std::uint32_t, const TIndexEntry *> byUID;
    for (const auto &e : *snap) byUID[e.Rec.BaseUID] = &e;
    for (const auto &[uid, seed] : Acked) {
      (void)seed;
      auto it = byUID.find(uid);
      if (it == byUID.end()) {
        EXPECT_TRUE(MayBeGone.count(uid)) << "lost base UID " << uid;
        continue;
      }
    }
    // Every message there is intact, also those stored but not yet reported.
    for (const auto &e : *snap) {
      std::string p;
      ASSERT_TRUE(s->ReadPayload(e.Rec, p)) << e.Rec.BaseUID;
      const std::uint32_t seed = SeedOfPayload(p);
      auto acked = Acked.find(e.Rec.BaseUID);
      if (acked != Acked.end()) {
        EXPECT_EQ(seed, acked->second) << e.Rec.BaseUID;
        // An acknowledged store kept its entry: the form is its own, not one made again.
        EXPECT_EQ(*e.Form, MakeForm(seed)) << e.Rec.BaseUID;
      }
      EXPECT_EQ(p, MakeMessage(seed, SizeOf(seed))) << e.Rec.BaseUID;
      EXPECT_TRUE(*e.Form == MakeForm(seed) || *e.Form == "remade:" + std::to_string(e.Rec.BaseUID));
    }
    if (!Acked.empty()) {
      EXPECT_GE(s->NextUID(), Acked.rbegin()->first + 1);
    }
    fRepairs += s->RepairCount() > 0 ? 1 : 0;
    EXPECT_FALSE(std::filesystem::exists(BasePath() + ".new"));
    EXPECT_FALSE(std::filesystem::exists(Path(GetCompressMarkerFileName(fBase))));
  }

  // How often each kind of repair was logged.
  void PrintRepairKinds() {
    const std::string log = ExLog();
    for (const char *kind : {"torn last chain cut", "index entries added", "damaged index entries", "UID counter",
                             "unfinished compression discarded", "interrupted compression finished",
                             "index rebuilt", "moved to later chains"}) {
      std::size_t n = 0;
      for (std::size_t at = log.find(kind); at != std::string::npos; at = log.find(kind, at + 1)) ++n;
      std::printf("  %-34s %zu\n", kind, n);
    }
  }

  int fRepairs = 0;  // opens that had something to repair
};

TEST_F(MsgBaseCrashTest, KilledWhileStoringLosesNoAcknowledgedMessage) {
  std::mt19937 rng(20261219);
  std::map<std::uint32_t, std::uint32_t> acked;
  std::uint32_t nextSeed = 1;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const std::uint32_t first = nextSeed;
    auto reports = RunAndKill(
        [&](int Fd) {
          TMsgBaseStore s(fBase, RemadeForm);
          Send(Fd, {'O', 0, 0});
          for (std::uint32_t seed = first;; ++seed) {
            std::uint32_t uid = s.Store(MakeMessage(seed, SizeOf(seed)), MakeFields(seed), MakeForm(seed));
            Send(Fd, {'S', uid, seed});
          }
        },
        500 + static_cast<int>(rng() % 12000), round % 2 == 0);
    for (const auto &r : reports) {
      ASSERT_EQ(acked.count(r.UID), 0u) << "base UID " << r.UID << " handed out twice";
      acked[r.UID] = r.Seed;
    }
    nextSeed = first + 100000;
    Check(acked, {});
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(acked.size(), 100u);
  std::printf("%zu messages acknowledged, %d of 40 opens repaired the folder\n", acked.size(), fRepairs);
  PrintRepairKinds();
}

TEST_F(MsgBaseCrashTest, KilledWhileCompressingLosesNoKeptMessage) {
  std::mt19937 rng(7);
  std::map<std::uint32_t, std::uint32_t> acked;
  std::set<std::uint32_t> deleted;
  std::uint32_t nextSeed = 1;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::uint32_t first = nextSeed;
    const unsigned pick = rng();
    auto reports = RunOnStoreAndKill(
        pick,
        [&](TMsgBaseStore &s, std::mt19937 &r, int Fd) {
          std::uint32_t seed = first;
          for (;;) {
            for (int i = 0; i < 30; ++i, ++seed) {
              std::uint32_t uid = s.Store(MakeMessage(seed, SizeOf(seed)), MakeFields(seed), MakeForm(seed));
              Send(Fd, {'S', uid, seed});
            }
            auto snap = s.Snapshot();
            for (int i = 0; i < 10 && !snap->empty(); ++i) {
              const auto &e = (*snap)[r() % snap->size()];
              Send(Fd, {'D', e.Rec.BaseUID, 0});
              s.ChangeFixedFields(e.Rec.BaseUID, [](TUNewBaseIdxRecord &x) { x.Flags |= kBaseFlagDeleted; });
            }
            s.Compress();
          }
        },
        2000 + static_cast<int>(rng() % 40000), round % 2 == 0);
    for (const auto &r : reports) {
      if (r.Kind == 'D') {
        deleted.insert(r.UID);
        continue;
      }
      ASSERT_EQ(acked.count(r.UID), 0u) << "base UID " << r.UID << " handed out twice";
      acked[r.UID] = r.Seed;
    }
    nextSeed = first + 100000;
    Check(acked, deleted);
    if (HasFatalFailure()) return;
  }
  std::printf("%zu messages acknowledged, %d of 20 opens repaired the folder\n", acked.size(), fRepairs);
  PrintRepairKinds();
}

// A message's full text stored over its header (new bytes under the same
// base UID) while the child is killed: each message shows once, with the
// bytes of its last replacement that returned, or of one in flight.
TEST_F(MsgBaseCrashTest, KilledWhileReplacingShowsEachMessageOnceWithItsLatestBytes) {
  std::mt19937 rng(1219);
  std::map<std::uint32_t, std::uint32_t> acked;    // base UID -> seed of the bytes it must hold
  std::map<std::uint32_t, std::uint32_t> formOf;   // base UID -> seed it was first stored with
  std::uint32_t nextSeed = 1;
  int replaced = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const std::uint32_t first = nextSeed;
    const unsigned pick = rng();
    auto reports = RunOnStoreAndKill(
        pick,
        [&](TMsgBaseStore &s, std::mt19937 &r, int Fd) {
          std::vector<std::uint32_t> mine;
          for (std::uint32_t seed = first;; ++seed) {
            if (mine.empty() || r() % 2 == 0) {
              // A header only at first: a short message of its own seed.
              std::uint32_t uid = s.Store(MakeMessage(seed, 120), MakeFields(seed), MakeForm(seed));
              mine.push_back(uid);
              Send(Fd, {'S', uid, seed});
            } else {
              const std::uint32_t uid = mine[r() % mine.size()];
              TIndexEntry e;
              if (!s.FindBaseUID(uid, e)) _exit(5);
              Send(Fd, {'P', uid, seed});
              if (!s.ReplacePayload(uid, MakeMessage(seed, SizeOf(seed)), e.Rec, FormOf(s, e))) _exit(6);
              Send(Fd, {'R', uid, seed});
            }
          }
        },
        500 + static_cast<int>(rng() % 12000), round % 2 == 0);
    std::map<std::uint32_t, std::uint32_t> pending;
    for (const auto &r : reports) {
      if (r.Kind == 'S') {
        ASSERT_EQ(acked.count(r.UID), 0u) << "base UID " << r.UID << " handed out twice";
        acked[r.UID] = r.Seed;
        formOf[r.UID] = r.Seed;
      } else if (r.Kind == 'P') {
        pending[r.UID] = r.Seed;
      } else {
        acked[r.UID] = r.Seed;
        pending.erase(r.UID);
        ++replaced;
      }
    }
    nextSeed = first + 100000;

    std::unique_ptr<TMsgBaseStore> s;
    ASSERT_NO_THROW(s = std::make_unique<TMsgBaseStore>(fBase, RemadeForm));
    fRepairs += s->RepairCount() > 0 ? 1 : 0;
    auto snap = s->Snapshot();
    std::set<std::uint32_t> seen;
    std::uint32_t last = 0;
    for (const auto &e : *snap) {
      const std::uint32_t uid = e.Rec.BaseUID;
      ASSERT_GT(uid, last) << "base order is not the order of the base UIDs";
      last = uid;
      seen.insert(uid);
      std::string p;
      ASSERT_TRUE(s->ReadPayload(e.Rec, p)) << uid;
      const std::uint32_t seed = SeedOfPayload(p);
      auto a = acked.find(uid);
      if (a == acked.end()) {
        // Stored but not reported before the kill: its first bytes.
        EXPECT_EQ(p, MakeMessage(seed, 120)) << uid;
        formOf[uid] = acked[uid] = seed;
        continue;
      }
      auto pend = pending.find(uid);
      if (pend != pending.end() && seed == pend->second) {
        a->second = seed;  // the replacement in flight reached the base
      }
      EXPECT_EQ(seed, a->second) << uid;
      EXPECT_EQ(p, MakeMessage(seed, seed == formOf[uid] ? 120 : SizeOf(seed))) << uid;
      EXPECT_TRUE(*e.Form == MakeForm(formOf[uid]) || *e.Form == "remade:" + std::to_string(uid)) << uid;
    }
    for (const auto &[uid, seed] : acked) EXPECT_TRUE(seen.count(uid)) << "lost base UID " << uid;
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(replaced, 50);
  std::printf("%zu messages, %d replacements acknowledged, %d of 30 opens repaired the folder\n", acked.size(),
              replaced, fRepairs);
  PrintRepairKinds();
}

// Records rewritten one per session, killed at random moments while the
// index is written anew without the superseded entries again and again:
// each message keeps the last record it was acknowledged with (or the one
// in flight), never one made again from its bytes.
TEST_F(MsgBaseCrashTest, KilledWhileTheIndexIsWrittenAnewKeepsEveryRecord) {
  constexpr std::uint32_t kMessages = 60;
  const auto formOf = [](std::uint32_t UID, std::uint32_t Generation) {
    std::string f = "record " + std::to_string(UID) + " generation " + std::to_string(Generation) + " ";
    f.resize(3000 + Generation % 7, static_cast<char>('a' + Generation % 26));
    return f;
  };
  std::map<std::uint32_t, std::uint32_t> seeds;  // base UID -> seed of its bytes
  {
    TMsgBaseStore s(fBase, RemadeForm);
    for (std::uint32_t seed = 1; seed <= kMessages; ++seed)
      seeds[s.Store(MakeMessage(seed, SizeOf(seed)), MakeFields(seed), formOf(seed, 0))] = seed;
  }
  std::map<std::uint32_t, std::uint32_t> acked;  // base UID -> generation of its record
  for (const auto &[uid, seed] : seeds) acked[uid] = 0;
  std::mt19937 rng(20270101);
  std::uint32_t generation = 1;
  int writtenAnew = 0;
  // Thirty rounds, and more while too few rewrites of the index were seen:
  // a slow build or a busy machine gets through less work before each kill.
  int rounds = 0;
  for (int round = 0; round < 30 || (writtenAnew <= 15 && round < 300); ++round) {
    SCOPED_TRACE(round);
    ++rounds;
    const std::uint32_t first = generation;
    const unsigned pick = rng();
    auto reports = RunOnStoreAndKill(
        pick,
        [&](TMsgBaseStore &s, std::mt19937 &r, int Fd) {
          for (std::uint32_t g = first;; ++g) {
            const std::uint32_t uid = 1 + r() % kMessages;
            TIndexEntry e;
            if (!s.FindBaseUID(uid, e)) _exit(5);
            Send(Fd, {'P', uid, g});
            const auto before = std::filesystem::file_size(IndexPath());
            s.BeginSession();
            if (!s.RewriteHeader(uid, e.Rec, formOf(uid, g))) _exit(6);
            s.EndSession();
            Send(Fd, {std::filesystem::file_size(IndexPath()) < before ? 'W' : 'R', uid, g});
          }
        },
        1000 + static_cast<int>(rng() % 40000), true);
    std::map<std::uint32_t, std::uint32_t> pending;
    for (const auto &r : reports) {
      if (r.Kind == 'P') {
        pending[r.UID] = r.Seed;
        continue;
      }
      acked[r.UID] = r.Seed;
      pending.erase(r.UID);
      generation = std::max(generation, r.Seed + 1);
      writtenAnew += r.Kind == 'W' ? 1 : 0;
    }
    for (const auto &[uid, g] : pending) generation = std::max(generation, g + 1);

    std::unique_ptr<TMsgBaseStore> s;
    ASSERT_NO_THROW(s = std::make_unique<TMsgBaseStore>(fBase, RemadeForm));
    fRepairs += s->RepairCount() > 0 ? 1 : 0;
    auto snap = s->Snapshot();
    ASSERT_EQ(snap->size(), kMessages);
    for (const auto &e : *snap) {
      const std::uint32_t uid = e.Rec.BaseUID;
      std::string p;
      ASSERT_TRUE(s->ReadPayload(e.Rec, p)) << uid;
      EXPECT_EQ(p, MakeMessage(seeds[uid], SizeOf(seeds[uid]))) << uid;
      auto pend = pending.find(uid);
      if (pend != pending.end() && *e.Form == formOf(uid, pend->second)) acked[uid] = pend->second;
      EXPECT_EQ(*e.Form, formOf(uid, acked[uid])) << uid;
    }
    EXPECT_FALSE(std::filesystem::exists(IndexPath() + ".tmp"));
    if (HasFatalFailure()) return;
  }
  // The index was written anew often enough for kills to land inside it.
  EXPECT_GT(writtenAnew, 15);
  std::printf("%d times the index was written anew, %d of %d opens repaired the folder\n", writtenAnew, fRepairs, rounds);
  PrintRepairKinds();
}

// Changes inside one write session, killed at random moments: besides the
// stores, every change of fixed fields, deletion and tag rewrite that
// returned in the child is found after the kill; one asked and not yet
// answered may be there or not.
class MsgBaseSessionKillTest : public MsgBaseCrashTest, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    MsgBaseCrashTest::SetUp();
    if (!GetParam()) UsePlainStore();
  }
};

// One value of a message as the child's reports tell it: what the last
// answered call left, and what a call asked and not answered would leave.
template <class T>
struct TReported {
  T Value{};
  std::optional<T> Asked;
  void Ask(T V) { Asked = std::move(V); }
  void Answer(T V) {
    Value = std::move(V);
    Asked.reset();
  }
  bool Allows(const T &Found) const { return Found == Value || (Asked && Found == *Asked); }
  // After a check the file decides what was left in flight.
  void Settle(T Found) { Answer(std::move(Found)); }
};

struct MessageState {
  std::uint32_t Seed = 0;
  TReported<std::uint64_t> Fields;  // the UserFlags value, which carries the colour too
  TReported<bool> Deleted;
  TReported<std::string> Form;
};

std::uint64_t FieldsValue(std::uint32_t V) { return 0x5A5A000000000000ull | V; }
std::string TagForm(std::uint32_t V) { return "tags " + std::to_string(V); }

TEST_P(MsgBaseSessionKillTest, KilledInsideASessionKeepsEveryAnsweredChange) {
  std::mt19937 rng(GetParam() ? 20261229 : 1229);
  std::map<std::uint32_t, MessageState> state;
  std::uint32_t nextSeed = 1;
  int fields = 0, deletions = 0, tags = 0, stores = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const std::uint32_t first = nextSeed;
    const unsigned pick = rng();
    auto reports = RunAndKill(
        [&](int Fd) {
          TMsgBaseStore s(fBase, RemadeForm);
          s.BeginSession();
          Send(Fd, {'O', 0, 0});
          std::mt19937 r(pick);
          std::vector<std::uint32_t> mine;  // stored and answered in this child
          std::set<std::uint32_t> gone;
          for (std::uint32_t seed = first;; ++seed) {
            const unsigned what = mine.size() < 3 ? 0 : r() % 10;
            if (what < 3) {
              const std::uint32_t uid = s.Store(MakeMessage(seed, SizeOf(seed)), MakeFields(seed), MakeForm(seed));
              Send(Fd, {'S', uid, seed});
              mine.push_back(uid);
              continue;
            }
            const std::uint32_t uid = mine[r() % mine.size()];
            if (what < 7) {
              Send(Fd, {'f', uid, seed});
              s.ChangeFixedFields(uid, [&](TUNewBaseIdxRecord &x) {
                x.UserFlags = FieldsValue(seed);
                x.Color = static_cast<std::uint8_t>(seed % 8);
              });
              Send(Fd, {'F', uid, seed});
            } else if (what < 8) {
              if (gone.count(uid)) continue;
              gone.insert(uid);
              Send(Fd, {'d', uid, 0});
              s.ChangeFixedFields(uid, [](TUNewBaseIdxRecord &x) { x.Flags |= kBaseFlagDeleted; });
              Send(Fd, {'D', uid, 0});
            } else {
              TIndexEntry e;
              if (!s.FindBaseUID(uid, e)) _exit(5);
              Send(Fd, {'t', uid, seed});
              if (!s.RewriteHeader(uid, e.Rec, TagForm(seed))) _exit(6);
              Send(Fd, {'T', uid, seed});
            }
          }
        },
        500 + static_cast<int>(rng() % 12000), true);
    for (const auto &r : reports) {
      MessageState &m = state[r.UID];
      switch (r.Kind) {
        case 'S':
          ASSERT_EQ(m.Seed, 0u) << "base UID " << r.UID << " handed out twice";
          m.Seed = r.Seed;
          m.Fields.Answer(MakeFields(r.Seed).UserFlags);
          m.Form.Answer(MakeForm(r.Seed));
          ++stores;
          break;
        case 'f': m.Fields.Ask(FieldsValue(r.Seed)); break;
        case 'F': m.Fields.Answer(FieldsValue(r.Seed));
          ++fields;
          break;
        case 'd': m.Deleted.Ask(true); break;
        case 'D': m.Deleted.Answer(true);
          ++deletions;
          break;
        case 't': m.Form.Ask(TagForm(r.Seed)); break;
        case 'T': m.Form.Answer(TagForm(r.Seed));
          ++tags;
          break;
        default: FAIL() << "unknown report " << r.Kind;
      }
    }
    nextSeed = first + 100000;

    std::unique_ptr<TMsgBaseStore> s;
    ASSERT_NO_THROW(s = std::make_unique<TMsgBaseStore>(fBase, RemadeForm));
    for (auto &[uid, m] : state) {
      TIndexEntry e;
      ASSERT_TRUE(s->FindBaseUID(uid, e)) << "lost base UID " << uid;
      EXPECT_TRUE(m.Fields.Allows(e.Rec.UserFlags))
          << "base UID " << uid << " lost a field change: " << std::hex << e.Rec.UserFlags;
      if (e.Rec.UserFlags != MakeFields(m.Seed).UserFlags) {
        EXPECT_EQ(e.Rec.Color, (e.Rec.UserFlags & 0xFFFFFFFFu) % 8) << uid;
      }
      EXPECT_TRUE(m.Deleted.Allows(e.Rec.IsDeleted())) << "base UID " << uid << " lost its deletion";
      const std::string form(*e.Form);
      EXPECT_TRUE(m.Form.Allows(form)) << "base UID " << uid << " lost its tags: " << form;
      m.Fields.Settle(e.Rec.UserFlags);
      m.Deleted.Settle(e.Rec.IsDeleted());
      m.Form.Settle(form);
    }
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(fields, 0);
  EXPECT_GT(deletions, 0);
  EXPECT_GT(tags, 0);
  std::printf("%d stores, %d field changes, %d deletions, %d tag rewrites acknowledged; none lost\n", stores, fields,
              deletions, tags);
}

INSTANTIATE_TEST_SUITE_P(Stores, MsgBaseSessionKillTest, ::testing::Values(true, false),
                         [](const auto &Info) { return std::string(Info.param ? "EncipheredBase" : "PlainBase"); });

// A kill inside a write: the system takes a write into its cache a page at a
// time and a killed process stops between two pages, so the index may hold
// the first pages of a write and the old bytes of the rest. Every change of
// every entry of a folder whose index spans several blocks is cut after each
// of its writes and after each page of each write; every state opens with
// the entry old or new and its own form, never one made again.
struct TornChangeCase {
  const char *Name;
  bool Enciphered;
  // Changes the entry of BaseUID; answers the form the entry then has.
  std::function<std::string(TMsgBaseStore &, std::uint32_t BaseUID)> Change;
};

void PrintTo(const TornChangeCase &Case, std::ostream *Out) { *Out << Case.Name; }

constexpr std::size_t kSmallestPage = 4096;

std::string ChangeFlagsOf(TMsgBaseStore &S, std::uint32_t BaseUID) {
  TIndexEntry e;
  EXPECT_TRUE(S.FindBaseUID(BaseUID, e));
  EXPECT_TRUE(S.ChangeFixedFields(BaseUID, [&](TUNewBaseIdxRecord &x) { x.UserFlags = FieldsValue(BaseUID); }));
  return std::string(*e.Form);
}

// The fixed fields of the live entry of BaseUID with the changed tags, and its form.
TUNewBaseIdxRecord ChangedFieldsOf(TMsgBaseStore &S, std::uint32_t BaseUID, std::string &Form) {
  TIndexEntry e;
  EXPECT_TRUE(S.FindBaseUID(BaseUID, e));
  TUNewBaseIdxRecord r = e.Rec;
  r.UserFlags = FieldsValue(BaseUID);
  Form = e.Form ? std::string(*e.Form) : std::string();
  return r;
}

const TornChangeCase kTornChangeCases[] = {
    {"EncipheredChange", true, ChangeFlagsOf},
    {"PlainChange", false, ChangeFlagsOf},
    {"EncipheredCommandsChanges", true,
     [](TMsgBaseStore &S, std::uint32_t BaseUID) {
       S.BeginChanges();
       std::string form = ChangeFlagsOf(S, BaseUID);
       S.EndChanges();
       return form;
     }},
    {"EncipheredTagRewrite", true,
     [](TMsgBaseStore &S, std::uint32_t BaseUID) {
       std::string form;
       const TUNewBaseIdxRecord r = ChangedFieldsOf(S, BaseUID, form);
       EXPECT_TRUE(S.RewriteHeader(BaseUID, r, TagForm(BaseUID)));
       return TagForm(BaseUID);
     }},
    // A download of the whole text: its entry has the header entry's length,
    // so it takes the old one's place where a kill cannot cut it.
    {"EncipheredDownload", true,
     [](TMsgBaseStore &S, std::uint32_t BaseUID) {
       std::string form;
       const TUNewBaseIdxRecord r = ChangedFieldsOf(S, BaseUID, form);
       form[0] = 'F';
       // The command's end hands the entry to the system.
       S.BeginChanges();
       EXPECT_TRUE(S.ReplacePayload(BaseUID, MakeMessage(BaseUID + 5000, 900), r, form));
       S.EndChanges();
       return form;
     }},
};

class MsgBaseTornWriteTest : public MsgBaseFolderTest, public ::testing::WithParamInterface<TornChangeCase> {};

// Writes the index at Index again with its entries one after another, as
// folders written before entries were kept inside blocks hold them: some lie
// across the end of a block.
void WriteEntriesBackToBack(const std::string &Index) {
  std::string header(static_cast<std::size_t>(kIndexHeaderSize), '\0');
  TIndexLoad load;
  {
    TNewIndexFile idx(Utf8ToUtf16(Index));
    load = idx.Load();
    TStoreFile f(Utf8ToUtf16(Index), TStoreFileMode::OpenExisting);
    f.ReadExactAt(0, header.data(), kIndexHeaderSize);
  }
  ASSERT_TRUE(load.HeaderOk);
  ASSERT_EQ(load.BadEntries, 0);
  const std::string tmp = Index + ".back-to-back";
  {
    TStoreFile f(Utf8ToUtf16(tmp), TStoreFileMode::CreateNew);
    f.WriteAt(0, header);
    std::int64_t at = kIndexHeaderSize;
    for (TIndexEntry &e : load.Entries) {
      f.WriteAt(at, EncodeIndexEntry(e, at));
      at += e.EntrySize();
    }
    f.Sync();
  }
  std::filesystem::rename(tmp, Index);
}

// The states a kill can leave between From and To, the file after the next
// write: From with the first 1, 2, ... changed pages of To.
std::vector<std::string> CutsBetween(const std::string &From, const std::string &To) {
  std::vector<std::string> r;
  std::string now = From;
  for (std::size_t at = 0; at < To.size(); at += kSmallestPage) {
    const std::size_t end = std::min(To.size(), at + kSmallestPage);
    if (at < now.size() && now.compare(at, end - at, To, at, end - at) == 0 && end <= now.size()) continue;
    if (now.size() < end) now.resize(end);
    now.replace(at, end - at, To, at, end - at);
    r.push_back(now);
  }
  return r;
}

TEST_P(MsgBaseTornWriteTest, AChangeCutAtAnyPageLeavesTheEntryOldOrNewWithItsForm) {
  if (!GetParam().Enciphered) UsePlainStore();
  const std::string index = IndexPath();
  std::vector<std::string> writes;  // the index before each of its writes
  SetFileFaultHook([&](TFileFault Kind, const std::u16string &File) {
    if (Kind == TFileFault::Write && Utf16ToUtf8(File) == index) writes.push_back(ReadRawFile(index));
    return 0;
  });
  // Each state is opened in a folder of its own, beside a copy of the base and UID files.
  TTempDir copy("mbase-cut");
  const auto inCopy = [&](const std::string &Path) {
    return copy.Path() + "/" + std::filesystem::path(Path).filename().string();
  };
  const auto openCut = [&](const std::string &Index) {
    for (const std::string &f : {BasePath(), UIDPath()})
      std::filesystem::copy_file(f, inCopy(f), std::filesystem::copy_options::overwrite_existing);
    std::ofstream(inCopy(index), std::ios::binary | std::ios::trunc) << Index;
    return std::make_unique<TMsgBaseStore>(Utf8ToUtf16(inCopy(BasePath())), RemadeForm);
  };
  {
    std::vector<std::uint32_t> uids;
    {
      TMsgBaseStore first(fBase, RemadeForm);
      for (std::uint32_t seed = 1; seed <= 150; ++seed)
        uids.push_back(first.Store(MakeMessage(seed, 300), MakeFields(seed), MakeForm(seed)));
      first.Sync();
    }
    WriteEntriesBackToBack(index);
    if (HasFatalFailure()) return;
    TMsgBaseStore s(fBase, RemadeForm);
    ASSERT_EQ(s.RepairCount(), 0);
    bool cutInsideAWrite = false;  // some write spanned pages (an entry across a block's end)
    for (std::size_t i = 0; i < uids.size(); ++i) {
      const std::uint32_t uid = uids[i], seed = static_cast<std::uint32_t>(i + 1);
      writes.clear();
      const std::string before = ReadRawFile(index);
      TIndexEntry was;
      ASSERT_TRUE(s.FindBaseUID(uid, was));
      const std::string oldForm(*was.Form);
      const std::string newForm = GetParam().Change(s, uid);
      std::vector<std::string> states{before};
      writes.push_back(ReadRawFile(index));
      for (std::size_t w = 0; w + 1 < writes.size(); ++w) {
        std::vector<std::string> cuts = CutsBetween(writes[w], writes[w + 1]);
        cutInsideAWrite = cutInsideAWrite || cuts.size() > 1;
        for (std::string &cut : cuts) states.push_back(std::move(cut));
      }
      for (std::size_t k = 0; k < states.size(); ++k) {
        SCOPED_TRACE("base UID " + std::to_string(uid) + ", cut " + std::to_string(k) + " of " +
                     std::to_string(states.size()));
        std::unique_ptr<TMsgBaseStore> back;
        ASSERT_NO_THROW(back = openCut(states[k]));
        TIndexEntry e;
        ASSERT_TRUE(back->FindBaseUID(uid, e));
        const bool isNew = e.Rec.UserFlags == FieldsValue(uid);
        EXPECT_TRUE(isNew || e.Rec.UserFlags == MakeFields(seed).UserFlags) << std::hex << e.Rec.UserFlags;
        EXPECT_EQ(std::string(*e.Form), isNew ? newForm : oldForm);
        if (k + 1 == states.size()) {
          EXPECT_TRUE(isNew) << "the answered change is not in the file";
        }
      }
      if (HasFailure()) break;
    }
    EXPECT_TRUE(cutInsideAWrite);
  }
  SetFileFaultHook(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Stores, MsgBaseTornWriteTest, ::testing::ValuesIn(kTornChangeCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A write session cut at every page of every write it makes: stores, field
// changes, deletions and tag rewrites on a folder that was opened again
// after a cut of the session before. Every state a kill can leave opens with
// every change whose call returned, and the call under way done or not.
class MsgBaseSessionCutTest : public MsgBaseFolderTest, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    MsgBaseFolderTest::SetUp();
    if (!GetParam()) UsePlainStore();
  }
};

TEST_P(MsgBaseSessionCutTest, EveryCutOfASessionKeepsEveryAnsweredChange) {
  const std::string index = IndexPath(), base = BasePath();
  struct TCall {
    char Kind;  // 'S' store, 'F' fields, 'D' deletion, 'T' tag rewrite
    std::uint32_t UID, Seed;
  };
  std::vector<TCall> calls;  // every answered call, then the one under way
  // The files before each write of either, and how many calls had answered.
  struct TBefore {
    std::string Index, Base;
    std::size_t Answered;
    bool OfIndex;
  };
  std::vector<TBefore> before;
  const auto watch = [&] {
    SetFileFaultHook([&](TFileFault Kind, const std::u16string &File) {
      const std::string f = Utf16ToUtf8(File);
      if (Kind == TFileFault::Write && (f == index || f == base))
        before.push_back({ReadRawFile(index), ReadRawFile(base), calls.size() - 1, f == index});
      return 0;
    });
  };
  // What the first Answered calls left, with the one after them under way.
  const auto reported = [&](std::size_t Answered) {
    std::map<std::uint32_t, MessageState> r;
    for (std::size_t k = 0; k < calls.size() && k <= Answered; ++k) {
      const TCall &c = calls[k];
      if (k == Answered && c.Kind == 'S') break;
      MessageState &m = r[c.UID];
      const bool asked = k == Answered;
      switch (c.Kind) {
        case 'S':
          m.Seed = c.Seed;
          m.Fields.Answer(MakeFields(c.Seed).UserFlags);
          m.Form.Answer(MakeForm(c.Seed));
          break;
        case 'F': asked ? m.Fields.Ask(FieldsValue(c.Seed)) : m.Fields.Answer(FieldsValue(c.Seed)); break;
        case 'D': asked ? m.Deleted.Ask(true) : m.Deleted.Answer(true); break;
        default: asked ? m.Form.Ask(TagForm(c.Seed)) : m.Form.Answer(TagForm(c.Seed)); break;
      }
    }
    return r;
  };
  TTempDir copy("mbase-cut");
  const auto inCopy = [&](const std::string &Path) {
    return copy.Path() + "/" + std::filesystem::path(Path).filename().string();
  };
  std::mt19937 rng(GetParam() ? 20270101 : 101);
  std::vector<std::uint32_t> mine;
  std::set<std::uint32_t> gone;
  std::uint32_t seed = 1;
  int cutsInsideWrites = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    before.clear();
    auto s = std::make_unique<TMsgBaseStore>(fBase, RemadeForm);
    s->BeginSession();
    const std::string uidsAtStart = ReadRawFile(UIDPath());
    watch();
    for (int n = 0; n < 50; ++n, ++seed) {
      const unsigned what = mine.size() < 3 ? 0 : rng() % 10;
      if (what < 3) {
        calls.push_back({'S', 0, seed});
        calls.back().UID = s->Store(MakeMessage(seed, SizeOf(seed)), MakeFields(seed), MakeForm(seed));
        mine.push_back(calls.back().UID);
        continue;
      }
      const std::uint32_t uid = mine[rng() % mine.size()];
      if (what < 7) {
        calls.push_back({'F', uid, seed});
        ASSERT_TRUE(s->ChangeFixedFields(uid, [&](TUNewBaseIdxRecord &x) { x.UserFlags = FieldsValue(seed); }));
      } else if (what < 8) {
        if (!gone.insert(uid).second) continue;
        calls.push_back({'D', uid, 0});
        ASSERT_TRUE(s->ChangeFixedFields(uid, [](TUNewBaseIdxRecord &x) { x.Flags |= kBaseFlagDeleted; }));
      } else {
        TIndexEntry e;
        ASSERT_TRUE(s->FindBaseUID(uid, e));
        calls.push_back({'T', uid, seed});
        ASSERT_TRUE(s->RewriteHeader(uid, e.Rec, TagForm(seed)));
      }
    }
    SetFileFaultHook(nullptr);
    before.push_back({ReadRawFile(index), ReadRawFile(base), calls.size(), true});

    // Every state: the files before a write, and before it with the first
    // pages of the write.
    std::vector<std::pair<std::string, std::string>> kept;  // one state, which the next round starts from
    std::size_t keptAnswered = 0;
    const std::size_t pick = rng() % before.size();
    for (std::size_t i = 0; i < before.size(); ++i) {
      std::vector<std::pair<std::string, std::string>> states{{before[i].Index, before[i].Base}};
      if (i + 1 < before.size()) {
        const bool ofIndex = before[i].OfIndex;
        std::vector<std::string> cuts = CutsBetween(ofIndex ? before[i].Index : before[i].Base,
                                                    ofIndex ? before[i + 1].Index : before[i + 1].Base);
        cutsInsideWrites += cuts.size() > 1 ? 1 : 0;
        for (std::string &c : cuts)
          states.push_back(ofIndex ? std::make_pair(std::move(c), before[i].Base) : std::make_pair(before[i].Index, std::move(c)));
      }
      std::map<std::uint32_t, MessageState> want = reported(before[i].Answered);
      for (std::size_t k = 0; k < states.size(); ++k) {
        SCOPED_TRACE("write " + std::to_string(i) + " of " + std::to_string(before.size()) + ", cut " +
                     std::to_string(k) + " of " + std::to_string(states.size()));
        std::filesystem::remove(inCopy(index) + ".tmp");
        std::ofstream(inCopy(index), std::ios::binary | std::ios::trunc) << states[k].first;
        std::ofstream(inCopy(base), std::ios::binary | std::ios::trunc) << states[k].second;
        std::ofstream(inCopy(UIDPath()), std::ios::binary | std::ios::trunc) << uidsAtStart;
        std::unique_ptr<TMsgBaseStore> back;
        ASSERT_NO_THROW(back = std::make_unique<TMsgBaseStore>(Utf8ToUtf16(inCopy(base)), RemadeForm));
        for (const auto &[uid, m] : want) {
          TIndexEntry e;
          ASSERT_TRUE(back->FindBaseUID(uid, e)) << "lost base UID " << uid;
          EXPECT_TRUE(m.Fields.Allows(e.Rec.UserFlags)) << "base UID " << uid << " lost a field change";
          EXPECT_TRUE(m.Deleted.Allows(e.Rec.IsDeleted())) << "base UID " << uid << " lost its deletion";
          EXPECT_TRUE(m.Form.Allows(std::string(*e.Form))) << "base UID " << uid << " lost its tags: " << *e.Form;
        }
        if (HasFailure()) return;
      }
      if (i == pick) {
        kept = {states[rng() % states.size()]};
        keptAnswered = before[i].Answered;
      }
    }

    // The kill: the folder holds the picked state, and the next session
    // goes on from what it opens with.
    s.reset();
    std::ofstream(index, std::ios::binary | std::ios::trunc) << kept[0].first;
    std::ofstream(base, std::ios::binary | std::ios::trunc) << kept[0].second;
    std::ofstream(UIDPath(), std::ios::binary | std::ios::trunc) << uidsAtStart;
    TMsgBaseStore back(fBase, RemadeForm);
    if (keptAnswered < calls.size()) {
      const TCall c = calls[keptAnswered];
      TIndexEntry e;
      const bool done = c.Kind != 'S' && back.FindBaseUID(c.UID, e) &&
                        (c.Kind == 'F'   ? e.Rec.UserFlags == FieldsValue(c.Seed)
                         : c.Kind == 'D' ? e.Rec.IsDeleted()
                                         : std::string(*e.Form) == TagForm(c.Seed));
      calls.resize(keptAnswered + (done ? 1 : 0));
    }
    mine.clear();
    gone.clear();
    for (const TCall &c : calls) {
      if (c.Kind == 'S') mine.push_back(c.UID);
      if (c.Kind == 'D') gone.insert(c.UID);
    }
  }
  EXPECT_GT(cutsInsideWrites, 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, MsgBaseSessionCutTest, ::testing::Values(true, false),
                         [](const auto &Info) { return std::string(Info.param ? "EncipheredBase" : "PlainBase"); });

// The folder's message base: three messages, then one write session that
// tags, marks, colours, deletes and stores with a server UID and a memo; the
// process is killed before the session ends. Every change is there.
class FolderSessionKillTest : public MsgBaseFolderTest, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    MsgBaseFolderTest::SetUp();
    if (!GetParam()) UsePlainStore();
  }
};

std::int32_t StoreText(TUnixMsgBase &MB, const std::string &Text, const std::string &ServerUID = {},
                       const std::u16string &Memo = {}) {
  TMemoryStream s(Text);
  s.Seek(0, soBeginning);
  return MB.StoreMsgExMemo(&s, ServerUID, 0, 0, Memo, nullptr, {}, 1700000000);
}

TEST_P(FolderSessionKillTest, EveryAnsweredChangeOfTheSessionSurvivesTheKill) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    try {
      TUnixMsgBase mb(fBase);
      if (!mb.BeginWrite()) _exit(2);
      for (int i = 1; i <= 3; ++i)
        if (StoreText(mb, MakeMessage(static_cast<std::uint32_t>(i), 300)) != i - 1) _exit(3);
      mb.EndWrite();
      if (!mb.BeginWrite()) _exit(2);
      // The tags first: their rewrite hands over all before it.
      if (!mb.SetMsgTagsEx(2, u"work,home")) _exit(4);
      if (mb.SetMsgFlagsLocalBaseEx(0, mmflag::Read | mmflag::Flagged, 0) == 0xFFFFFFFFu) _exit(4);
      if (!mb.SetMsgColorLocalBase(0, 5)) _exit(4);
      if (!mb.FreeChainExP(1, false, false, nullptr, false)) _exit(4);
      if (StoreText(mb, MakeMessage(4, 300), "4004", u"call back on Monday") != 3) _exit(4);
      // Every call has answered; the session is still open.
      if (write(fds[1], "K", 1) != 1) _exit(5);
      for (;;) pause();
    } catch (...) {
      _exit(6);
    }
  }
  close(fds[1]);
  char b = 0;
  const bool ready = read(fds[0], &b, 1) == 1;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[0]);
  ASSERT_TRUE(ready) << "the child ended with " << WEXITSTATUS(status);
  ASSERT_TRUE(WIFSIGNALED(status));

  TUnixMsgBase mb(fBase);
  ASSERT_TRUE(mb.BeginRead());
  ASSERT_EQ(mb.Count(), 4);
  EXPECT_EQ(mb.fIndex->GetFlags(0) & (mmflag::Read | mmflag::Flagged), mmflag::Read | mmflag::Flagged);
  EXPECT_EQ(mb.fIndex->GetColor(0), 5);
  EXPECT_TRUE(mb.fIndex->GetFlags(1) & mmflag::Deleted);
  EXPECT_FALSE(mb.fIndex->GetFlags(2) & mmflag::Deleted);
  TMailMessagePtr tagged(mb.GetMsgHeader(2));
  ASSERT_TRUE(tagged);
  EXPECT_EQ(tagged->TagsW(), u"work,home");
  TMailMessagePtr fourth(mb.GetMsgHeader(3));
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->ServerStrUID(), "4004");
  EXPECT_EQ(fourth->MemoW(), u"call back on Monday");
  std::string p;
  ASSERT_TRUE(mb.ReadMessage(3, p));
  EXPECT_EQ(p, MakeMessage(4, 300));
  mb.EndRead();
}

INSTANTIATE_TEST_SUITE_P(Stores, FolderSessionKillTest, ::testing::Values(true, false),
                         [](const auto &Info) { return std::string(Info.param ? "EncipheredBase" : "PlainBase"); });

}  // namespace

namespace {

// A store that fails for want of room (the file-size limit stands in for a
// full disk) reports the failure and leaves the earlier messages intact;
// when the index is the file that runs full, the message whose store
// returned is made an entry again on the next open.
struct FullDiskCase {
  const char *Name;
  bool Enciphered;
  std::size_t FormSize;  // large forms make the index run full first
};

class MsgBaseFullDiskTest : public MsgBaseFolderTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(MsgBaseFullDiskTest, AFailedStoreKeepsEveryEarlierMessage) {
  if (!GetParam().Enciphered) UsePlainStore();
  const bool indexFirst = GetParam().FormSize > 0;
  auto sizeOf = [&](std::uint32_t Seed) -> std::size_t { return indexFirst ? 100 + Seed : 7000 + Seed * 13; };
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = 300000;
    setrlimit(RLIMIT_FSIZE, &lim);
    try {
      TMsgBaseStore s(fBase);
      for (std::uint32_t seed = 1;; ++seed) {
        std::uint32_t uid;
        try {
          uid = s.Store(MakeMessage(seed, sizeOf(seed)), MakeFields(seed),
                        indexFirst ? std::string(GetParam().FormSize, 'f') : MakeForm(seed));
        } catch (const EMsgBaseError &) {
          _exit(10);  // refused: the base must be opened again
        } catch (const EStreamError &) {
          _exit(10);
        }
        char b[8];
        PutU32LE(b, uid);
        PutU32LE(b + 4, seed);
        if (write(fds[1], b, 8) != 8) _exit(4);
      }
    } catch (...) {
      _exit(3);
    }
  }
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 10);
  ASSERT_GE(all.size(), 8u * 10);

  TMsgBaseStore s(fBase);
  auto snap = s.Snapshot();
  for (std::size_t i = 0; i + 8 <= all.size(); i += 8) {
    const std::uint32_t uid = GetU32LE(all.data() + i), seed = GetU32LE(all.data() + i + 4);
    TIndexEntry e;
    ASSERT_TRUE(s.FindBaseUID(uid, e)) << uid;
    std::string p;
    ASSERT_TRUE(s.ReadPayload(e.Rec, p)) << uid;
    EXPECT_EQ(p, MakeMessage(seed, sizeOf(seed))) << uid;
  }
  // A half-written chain left behind is cut on open; a missing entry is made again.
  if (indexFirst) {
    EXPECT_GT(s.RepairCount(), 0);
  }
  const std::uint32_t uid = s.Store("after the disk was full", {}, "");
  TIndexEntry e;
  std::string p;
  ASSERT_TRUE(s.FindBaseUID(uid, e));
  ASSERT_TRUE(s.ReadPayload(e.Rec, p));
  EXPECT_EQ(p, "after the disk was full");
}

INSTANTIATE_TEST_SUITE_P(Stores, MsgBaseFullDiskTest,
                         ::testing::Values(FullDiskCase{"EncipheredBase", true, 0}, FullDiskCase{"PlainBase", false, 0},
                                           FullDiskCase{"EncipheredIndex", true, 5000},
                                           FullDiskCase{"PlainIndex", false, 5000}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace
