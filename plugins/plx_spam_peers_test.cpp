// Scoring and feedback against real peers: the test plug-in "spamd" scores
// through SpamAssassin's spamd and teaches bogofilter what it is fed; the
// spam scorer that comes with the program scores through spamd as well.

#include <gtest/gtest.h>

#include <cstdlib>

#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/std_msg_actions.h"
#include "model/message_data_provider.h"
#include "model/message_record.h"
#include "model/model_test_support.h"
#include "platform/utf.h"
#include "plugins/pellam_plugin.h"
#include "plugins/plx_antispam.h"
#include "plugins/plx_feed_spam.h"
#include "tests/support/peer_server.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

std::string Fixture(const char *Name) {
  return test_files::ReadFile(std::string(PELLAM_TESTDATA_DIR) + "/plugins/spam/" + Name);
}

// Gives each test a spamd of its own, an empty folder for bogofilter's words, the "spamd" test
// plug-in as the only one in the list, and a user with the standard folders.
class SpamPeers : public ModelTest {
protected:
  void SetUp() override {
    PELLAM_NEED_SERVER("spamd", "spamd");
    PELLAM_NEED_SERVER("bogofilter", "bogofilter");
    Spamd = std::make_unique<TPeerServer>("spamd.sh", std::vector<std::string>{});
    // The port and the word folder reach the plug-in through the environment, so both variables
    // are set before it is loaded.
    setenv("PELLAM_SPAMD_PORT", std::to_string(Spamd->PortOf()).c_str(), 1);
    setenv("PELLAM_BOGOFILTER_DIR", Words.Path().c_str(), 1);
    InstallMessageDataProvider();
    AntiSpamSettings() = {};
    // Junking is switched on with a threshold of 60; Delete keeps its default, and the tests
    // expect that nothing is deleted.
    AntiSpamSettings().Junk = true;
    AntiSpamSettings().JunkScore = 60;
    AntiSpamSettings().MarkJunkRead = true;
    SetPluginList({std::make_shared<TPellamPlugin>(Utf8ToUtf16(std::string(PELLAM_TEST_PLUGIN_DIR) + "/plx_spamd.so"))});
    User = NewUser(u"Home");
    User->FillStdFolders();
  }
  void TearDown() override {
    // The plug-in leaves the list before the variables meant for it are removed, and the base
    // class cleans up last.
    SetPluginList({});
    AntiSpamSettings() = {};
    unsetenv("PELLAM_SPAMD_PORT");
    unsetenv("PELLAM_BOGOFILTER_DIR");
    ModelTest::TearDown();
  }
  // What bogofilter makes of a message with the word list: "Ham", "Spam" or "Unsure".
  std::string Bogosity(const std::string &Message) {
    int code = -1;
    const std::string out = peer_tool::RunTool({"bogofilter", "-v", "-d", Words.Path()}, Message, &code);
    const auto at = out.find("X-Bogosity: ");
    // Takes the word between the 12-character label and the next comma: in "X-Bogosity: Ham, ..."
    // the comma is at 15, and 15 - 0 - 12 gives the 3 letters of "Ham". Without the label the
    // whole output is returned, so a failed check shows what the tool said.
    return at == std::string::npos ? out : out.substr(at + 12, out.find(',', at) - at - 12);
  }

  // The framework builds a new fixture object for each test, so words taught in one do not reach
  // the next.
  TTempDir Words{"bogofilter"};
  std::unique_ptr<TPeerServer> Spamd;
  std::unique_ptr<TUser> User;
};

TEST_F(SpamPeers, SpamdScoresTheTestLineAsJunkAndLeavesOrdinaryMail) {
  const struct {
    const char *File;
    bool Junk;
  } cases[] = {{"gtube.eml", true}, {"ham.eml", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.File);
    TAntiSpamPOPStoreHook hook(nullptr);
    auto Q = TPOPQueueMessage::CreateWithStreamW(std::make_unique<TMemoryStream>(Fixture(c.File)), u"");
    bool deleted = false;
    hook.BeforeFiltering(User.get(), *Q, deleted);
    EXPECT_FALSE(deleted);
    // Ordinary mail must keep a null Folder: the hook chose no destination for it.
    EXPECT_EQ(Q->Folder, c.Junk ? User->GetJunkFolder(false) : nullptr);
    EXPECT_EQ(Q->ForceRead, c.Junk) << "junk is marked read";
    EXPECT_EQ(Q->NoProcess, c.Junk) << "junk is not filtered";
  }
}

// The program's own scorer, loaded from the build's plug-in folder, offers
// scoring and feedback and takes the test line for junk through spamd.
TEST_F(SpamPeers, TheProgramsSpamdScorerScoresTheTestLineAsJunkAndLeavesOrdinaryMail) {
  auto scorer = std::make_shared<TPellamPlugin>(
      Utf8ToUtf16(std::string(PELLAM_PROGRAM_PLUGIN_DIR) + "/plx_spamd_scorer.so"));
  EXPECT_EQ(scorer->GetName(), u"spamd Spam Scorer");
  EXPECT_EQ(scorer->GetStatus(), 0);
  EXPECT_TRUE(scorer->Capa & PLXC_ANTISPAM);
  EXPECT_TRUE(scorer->Capa & PLXC_FEEDSPAM);
  // Replaces the list from SetUp, so the verdicts below come from this scorer and not from the
  // test plug-in.
  SetPluginList({scorer});
  const struct {
    const char *File;
    bool Junk;
  } cases[] = {{"gtube.eml", true}, {"ham.eml", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.File);
    TAntiSpamPOPStoreHook hook(nullptr);
    auto Q = TPOPQueueMessage::CreateWithStreamW(std::make_unique<TMemoryStream>(Fixture(c.File)), u"");
    bool deleted = false;
    hook.BeforeFiltering(User.get(), *Q, deleted);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(Q->Folder, c.Junk ? User->GetJunkFolder(false) : nullptr);
  }
}

TEST_F(SpamPeers, NotSpamTeachesBogofilterAndMovesTheMessagesBackToTheInbox) {
  // A word list that knows some spam already, as a user's would.
  int code = -1;
  // The -s option registers the message as spam.
  peer_tool::RunTool({"bogofilter", "-s", "-d", Words.Path()}, Fixture("seed_spam.eml"), &code);
  ASSERT_EQ(code, 0);
  const std::string gtube = Fixture("gtube.eml");
  // "Spam" and "Unsure" both pass. What matters is that the rating is not "Ham" yet, so that the
  // change at the end can be put down to the feedback.
  EXPECT_NE(Bogosity(gtube), "Ham");
  TMailFolder *junk = User->GetJunkFolder(true);
  TFakeFolderStore store;
  // Returns the same text for any folder and index, so both records below teach the same message.
  store.Read = [&](TMailFolder *, std::int32_t, TStoredMessageRead &Out) {
    Out.Stream = std::make_unique<TMemoryStream>(gtube);
    return true;
  };
  RegisterMsgCopyAction(LocalMsgCopyActionClass());
  const auto prevRunner = StdActionRunner();
  std::vector<std::pair<TMailFolder *, int>> moves;
  // Records the destination and message count of each copy action instead of running it. The
  // lambda refers to the local moves, so the previous runner must be back before this test ends.
  StdActionRunner() = [&](TMailMessageAction *A, std::uint32_t) {
    if (auto *c = dynamic_cast<TMsgCopyAction *>(A)) moves.emplace_back(c->fDestination, c->MessageCount());
  };
  std::vector<TMailMessagePtr> records;
  for (int i = 0; i < 2; ++i) {
    records.emplace_back(new TMailMessage());
    records.back()->Folder = junk;
    records.back()->BaseIdx = i;
  }
  // False means "not spam"; the result counts the messages fed, here both.
  EXPECT_EQ(FeedSelectedAsSpam({records[0].get(), records[1].get()}, false), 2);
  StdActionRunner() = prevRunner;
  ClearMsgCopyActions();
  EXPECT_EQ(Bogosity(gtube), "Ham") << "a third copy rates as ham";
  // Both messages go in one action with a count of 2, not in one action each.
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].first, User->Inbox);
  EXPECT_EQ(moves[0].second, 2);
}

}  // namespace
