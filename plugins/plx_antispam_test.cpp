/*
 * Checks the score arithmetic and the store hook, the latter with two real scoring libraries whose
 * answers are set through their test exports. A hook test sets scores and settings, builds a queue
 * message from kMessage, calls BeforeFiltering and then looks at the delete flag, the message's
 * folder and flags, and the logged events. The libraries must be in the plug-in list before their
 * exports can be reached. List, settings and hooks are shared by the process, so the fixture sets
 * them up anew for its tests.
 */
#include "plugins/plx_antispam.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "foundation/app_hooker.h"
#include "model/account_services.h"
#include "model/message_data_provider.h"
#include "model/model_test_support.h"
#include "platform/utf.h"
#include "plugins/pellam_plugin.h"
#include "tests/support/saved_state.h"

namespace {

// The log text quotes these three headers, and the raw text is compared byte for byte with what
// the plug-in read.
const std::string kMessage = "Subject: cheap pills\r\nFrom: a@example.org\r\nTo: b@example.org\r\n\r\nbuy now\r\n";

std::string PluginPath(const char *Kind) { return std::string(PELLAM_TEST_PLUGIN_DIR) + "/plx_" + Kind + ".so"; }

// An export of a test plug-in that the plug-in list has loaded.
template <class F>
F Export(const char *Kind, const char *Name) {
  // Finds the copy the list has loaded, so a score set through the export is the one the hook
  // receives. The result is null when the library is not resident.
  void *h = dlopen(PluginPath(Kind).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return nullptr;
  void *p = dlsym(h, Name);
  dlclose(h);  // the plug-in list keeps its own reference
  return reinterpret_cast<F>(p);
}

void SetScore(const char *Kind, std::int32_t Score) {
  auto fn = Export<void (*)(std::int32_t)>(Kind, "test_set_spam_score");
  // A failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_NE(fn, nullptr) << Kind;
  fn(Score);
}

std::int32_t LastId(const char *Kind) { return Export<std::int32_t (*)()>(Kind, "test_spam_last_id")(); }

std::string RawSeen(const char *Kind) {
  auto fn = Export<std::int32_t (*)(char *, std::int32_t)>(Kind, "test_spam_raw");
  std::string raw(65536, '\0');
  const std::int32_t n = fn(raw.data(), static_cast<std::int32_t>(raw.size()));
  raw.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return n < 0 ? "<none>" : raw;
}

// Two scoring plug-ins loaded for real, an account with an Inbox and the
// account log events the hook posts.
class AntiSpamHook : public ModelTest {
protected:
  void SetUp() override {
    InstallMessageDataProvider();
    AntiSpamSettings() = {};
    SetPluginList({std::make_shared<TPellamPlugin>(Utf8ToUtf16(PluginPath("spam1"))),
                   std::make_shared<TPellamPlugin>(Utf8ToUtf16(PluginPath("spam2")))});
    AccountServicesHooks().PostLogEvent = [this](TUser *, const TAccountLogEvent &E) { Logged.push_back(E); };
    User = NewUser(u"Home");
    User->FillStdFolders();
  }
  void TearDown() override {
    SetPluginList({});
    AntiSpamSettings() = {};
    ModelTest::TearDown();
  }
  std::unique_ptr<TPOPQueueMessage> Fetched() {
    return TPOPQueueMessage::CreateWithStreamW(std::make_unique<TMemoryStream>(kMessage), u"");
  }

  TFakeFolderStore Store;
  // Built before SetUp runs, so it takes the hooks as they were before PostLogEvent is replaced by
  // a lambda that refers to this fixture.
  TSavedState<TAccountServicesHooks> fAccountHooks{AccountServicesHooks()};
  std::vector<TAccountLogEvent> Logged;
  // Declared last and so destroyed first, while the store and the log still exist.
  std::unique_ptr<TUser> User;
};

// The average is an integer division: (30 + 91) / 2 gives 60. Capping comes before it, so 150 and
// 30 give (100 + 30) / 2 = 65, not 90. A negative answer leaves the count too, so -1 and 30
// average 30. An answer of 0 counts, unlike -1.
TEST(AntiSpamScores, CombineByScoreTypeCappingAndIgnoringNegativeAnswers) {
  const struct {
    std::vector<std::int32_t> Scores;
    int ScoreType, Want;
  } cases[] = {
      {{30, 91}, 0, 60},  {{30, 91}, 1, 91},  {{30, 91}, 2, 30},   {{150, 30}, 1, 100}, {{150, 30}, 0, 65},
      {{-1, 30}, 0, 30},  {{-1, 30}, 2, 30},  {{-1, -1}, 0, -1},   {{}, 1, -1},         {{0}, 2, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Scores) + " type " + std::to_string(c.ScoreType));
    EXPECT_EQ(CombineSpamScores(c.Scores, c.ScoreType), c.Want);
  }
}

TEST(AntiSpamScores, AThresholdIsPassedOnlyByAHigherScore) {
  TAntiSpamSettings s;
  s.Delete = true;
  s.DeleteScore = 80;
  s.Junk = true;
  s.JunkScore = 60;
  EXPECT_EQ(SpamVerdict(80, s), TSpamVerdict::Junk) << "exactly the delete score goes on to the junk test";
  EXPECT_EQ(SpamVerdict(81, s), TSpamVerdict::Delete);
  EXPECT_EQ(SpamVerdict(60, s), TSpamVerdict::Keep);
  EXPECT_EQ(SpamVerdict(-1, s), TSpamVerdict::Keep);
  s.Junk = false;
  // With junk off, the score that just fails the delete test has no second rule to fall to.
  EXPECT_EQ(SpamVerdict(80, s), TSpamVerdict::Keep);
  s.Delete = false;
  // A rule that is switched off ignores its threshold, even for the highest score.
  EXPECT_EQ(SpamVerdict(100, s), TSpamVerdict::Keep);
}

TEST_F(AntiSpamHook, DeletesMovesToJunkOrKeepsByTheCombinedScore) {
  const struct {
    const char *Name;
    std::int32_t A, B;
    bool Delete, Junk, MarkRead;
    bool WantDeleted, WantJunk;
  } cases[] = {
      {"average 60 above junk 50", 30, 91, false, true, true, false, true},
      {"junk unread", 30, 91, false, true, false, false, true},
      {"delete beats junk", 95, 91, true, true, true, true, false},
      {"exactly the delete score", 80, 80, true, true, false, false, true},
      {"below both", 10, 20, true, true, false, false, false},
      {"no plug-in answers", -1, -1, true, true, true, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The events pile up in the fixture, so they are cleared to let a case count its own.
    Logged.clear();
    // ScoreType keeps its default, the average: 95 and 91 give 93, above 80; 80 and 80 give 80,
    // which fails the delete test but passes 50; 10 and 20 give 15.
    auto &s = AntiSpamSettings();
    s.Delete = c.Delete;
    s.DeleteScore = 80;
    s.Junk = c.Junk;
    s.JunkScore = 50;
    s.MarkJunkRead = c.MarkRead;
    SetScore("spam1", c.A);
    SetScore("spam2", c.B);
    ASSERT_TRUE(TAntiSpamPOPStoreHook::CanCreate(User.get(), nullptr));
    TAntiSpamPOPStoreHook hook(nullptr);
    // A fresh message per case, because the hook leaves its decision in Folder, NoProcess and
    // ForceRead.
    auto Q = Fetched();
    // The hook sets this flag to true but never back to false, so it has to start as false.
    bool deleted = false;
    hook.BeforeFiltering(User.get(), *Q, deleted);
    EXPECT_EQ(deleted, c.WantDeleted);
    EXPECT_EQ(RawSeen("spam1"), kMessage) << "the plug-in reads the raw message during the call";
    EXPECT_EQ(GetDataByObjectID(LastId("spam1"), msg_data_id::RawMessage, nullptr, 0), -1) << "released after the call";
    if (c.WantJunk) {
      ASSERT_NE(User->Junk, nullptr);
      EXPECT_EQ(Q->Folder, User->Junk);
      EXPECT_TRUE(Q->NoProcess) << "junk is stored unfiltered";
      EXPECT_EQ(Q->ForceRead, c.MarkRead);
    } else {
      // This covers deleted messages too: deletion sets the flag alone and leaves folder and marks
      // untouched.
      EXPECT_EQ(Q->Folder, nullptr);
      EXPECT_FALSE(Q->NoProcess);
      EXPECT_FALSE(Q->ForceRead);
    }
    if (c.WantDeleted || c.WantJunk) {
      ASSERT_EQ(Logged.size(), 1u);
      ASSERT_EQ(Logged[0].Args.size(), 1u);
      const std::u16string about = u"Message from a@example.org to b@example.org with subject cheap pills scored ";
      EXPECT_EQ(Logged[0].Args[0], about + (c.WantDeleted ? u"93, DELETED"
                                                           : (c.A == 80 ? u"80, qualified as JUNK MAIL"
                                                                        : u"60, qualified as JUNK MAIL")));
    } else {
      EXPECT_TRUE(Logged.empty()) << "nothing is logged of a message that stays";
    }
  }
}

TEST_F(AntiSpamHook, AMessageAnEarlierHookExemptedIsNotScored) {
  AntiSpamSettings().Junk = true;
  SetScore("spam1", 100);
  SetScore("spam2", 100);
  // With both scores at 100 and junk on, scoring would move the message. An unchanged identifier
  // shows that the plug-in was not even called.
  const std::int32_t before = LastId("spam1");
  TAntiSpamPOPStoreHook hook(nullptr);
  auto Q = Fetched();
  Q->NoProcess = true;
  bool deleted = false;
  hook.BeforeFiltering(User.get(), *Q, deleted);
  EXPECT_EQ(LastId("spam1"), before);
  EXPECT_EQ(Q->Folder, nullptr);
  EXPECT_FALSE(deleted);
}

TEST_F(AntiSpamHook, TheGlobalJunkFolderIsTheRootAccounts) {
  auto root = std::make_unique<TUser>();
  root->AfterConstruction();
  // RootUser holds a plain pointer to the local object, so it is cleared below before root is
  // destroyed.
  RootUser() = root.get();
  auto &s = AntiSpamSettings();
  s.Junk = true;
  // The junk folder hook reads this setting when it is asked, so setting it here is enough.
  s.GlobalJunkFolder = true;
  SetScore("spam1", 90);
  SetScore("spam2", 90);
  TAntiSpamPOPStoreHook hook(nullptr);
  auto Q = Fetched();
  bool deleted = false;
  hook.BeforeFiltering(User.get(), *Q, deleted);
  ASSERT_NE(root->Junk, nullptr);
  EXPECT_EQ(Q->Folder, root->Junk);
  // The account's own junk folder is not created as a by-product.
  EXPECT_EQ(User->Junk, nullptr);
  RootUser() = nullptr;
}

TEST_F(AntiSpamHook, AppliesOnlyWithAScoringPlugIn) {
  EXPECT_TRUE(TAntiSpamPOPStoreHook::CanCreate(User.get(), nullptr));
  // CanCreate looks at the current list on every call, so the change counts at once.
  SetPluginList({});
  EXPECT_FALSE(TAntiSpamPOPStoreHook::CanCreate(User.get(), nullptr));
}

TEST_F(AntiSpamHook, TheStoreHookStepRegistersTheClassAtPriority100) {
  // Starts from an empty register, so a match can come only from the call below.
  ClearPOPStoreHooksForTest();
  RegisterAntiSpamPOPStoreHook();
  bool found = false;
  // The pair of priority and CanCreate address identifies the class among the registered ones.
  for (const CPOPStoreHook &c : POPStoreHookClasses())
    if (c.Priority() == 100 && c.CanCreate == &TAntiSpamPOPStoreHook::CanCreate) found = true;
  EXPECT_TRUE(found);
  ClearPOPStoreHooksForTest();
}

}  // namespace
