/*
 * Checks which stream feedback copies a message to, and what feeding chosen messages as spam or
 * not spam teaches and moves. A test plug-in is the learner, a fake store supplies the message
 * texts, and a replaced action runner records each move without carrying it out. What the learner
 * received is read from functions the plug-in library exports, so a test loads the learner before
 * it asks for them.
 */
#include "plugins/plx_feed_spam.h"

#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/std_msg_actions.h"
#include "foundation/file_streams.h"
#include "foundation/message_boxes.h"
#include "model/message_data_provider.h"
#include "model/message_record.h"
#include "model/model_test_support.h"
#include "platform/utf.h"
#include "plugins/pellam_plugin.h"
#include "tests/support/recording_boxes.h"

namespace {

std::string PluginPath(const char *Kind) { return std::string(PELLAM_TEST_PLUGIN_DIR) + "/plx_" + Kind + ".so"; }

// RTLD_NOLOAD gives a handle only when the library is already loaded, so this reads the state of
// the very copy the plug-in list uses. The dlclose gives back just the reference taken here; the
// pointer stays usable while the plug-in list keeps the library loaded. Answers nullptr when the
// learner is not loaded, and the helpers below call the result at once.
template <class F>
F LearnerExport(const char *Name) {
  void *h = dlopen(PluginPath("spam1").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return nullptr;
  void *p = dlsym(h, Name);
  dlclose(h);
  return reinterpret_cast<F>(p);
}

int FeedCalls() { return LearnerExport<int (*)()>("test_feed_calls")(); }
int FedAsSpam() { return LearnerExport<std::int32_t (*)()>("test_feed_is_spam")(); }
std::string LastTaught() {
  std::string raw(65536, '\0');
  const std::int32_t n = LearnerExport<std::int32_t (*)(char *, std::int32_t)>("test_spam_raw")(
      raw.data(), static_cast<std::int32_t>(raw.size()));
  // A negative count from the plug-in becomes an empty string.
  raw.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return raw;
}

// The two sizes sit on either side of the limit: 40960 is below kFeedInMemoryBelow and stays in
// memory, 40961 is not and gets a file.
TEST(FeedSpamStream, Below40961BytesInMemoryFromThenOnATemporaryFileThatGoesWithTheStream) {
  EXPECT_NE(dynamic_cast<TMemoryStream *>(FeedSpamStream(40960).get()), nullptr);
  std::u16string name;
  {
    std::unique_ptr<TStream> S = FeedSpamStream(40961);
    auto *file = dynamic_cast<TDosStream *>(S.get());
    ASSERT_NE(file, nullptr);
    name = file->FileName();
    const std::string raw(40961, 'x');
    S->WriteBuffer(raw.data(), static_cast<std::int64_t>(raw.size()));
    EXPECT_EQ(S->GetSize(), 40961);
    EXPECT_EQ(access(Utf16ToUtf8(name).c_str(), F_OK), 0);
  }
  EXPECT_NE(access(Utf16ToUtf8(name).c_str(), F_OK), 0) << "the temporary file is gone with the stream";
}

// An account with an Inbox and a junk folder whose messages the fake store
// reads, the learning test plug-in loaded and the moves recorded.
class FeedSpam : public ModelTest {
protected:
  void SetUp() override {
    InstallMessageDataProvider();
    AntiSpamSettings() = {};
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
    // The text is made from folder and index alone, so a test can rebuild with Text() exactly what
    // the learner should have received.
    Store.Read = [this](TMailFolder *F, std::int32_t Idx, TStoredMessageRead &Out) {
      Out.Stream = std::make_unique<TMemoryStream>(Text(F, Idx));
      return true;
    };
    RegisterMsgCopyAction(LocalMsgCopyActionClass());
    fPrevRunner = StdActionRunner();
    // Copies the values out at once, because FeedSelectedAsSpam destroys the action soon after the
    // runner returns.
    StdActionRunner() = [this](TMailMessageAction *A, std::uint32_t) {
      auto *c = dynamic_cast<TMsgCopyAction *>(A);
      ASSERT_NE(c, nullptr);
      Moves.push_back({c->fSource, c->fDestination, c->GetBool(copyv::Move), c->GetBool(copyv::MarkSourceRead),
                       c->MessageCount()});
    };
    User = NewUser(u"Home");
    User->FillStdFolders();
    Junk = User->GetJunkFolder(true);
  }
  void TearDown() override {
    SetPluginList({});
    AntiSpamSettings() = {};
    // The recording runner captures this fixture, so it must not outlive it.
    StdActionRunner() = fPrevRunner;
    ClearMsgCopyActions();
    SetMessageBoxPresenter(nullptr);
    ModelTest::TearDown();
  }
  static std::string Text(TMailFolder *F, std::int32_t Idx) {
    return "Subject: " + Utf16ToUtf8(F->Name()) + " " + std::to_string(Idx) + "\r\n\r\nbody\r\n";
  }
  // Sets only the folder and index, which is what feedback needs to read the message and choose
  // its target.
  TMailMessagePtr Record(TMailFolder *F, std::int32_t Idx) {
    TMailMessage *M = new TMailMessage();
    M->Folder = F;
    M->BaseIdx = Idx;
    return TMailMessagePtr(M);
  }
  void LoadLearner() { SetPluginList({std::make_shared<TPellamPlugin>(Utf8ToUtf16(PluginPath("spam1")))}); }

  struct TMove {
    TMailFolder *From, *To;
    bool Move, MarkRead;
    int Count;
  };
  TFakeFolderStore Store;
  std::shared_ptr<TRecordingBoxes> Boxes;
  std::function<void(TMailMessageAction *, std::uint32_t)> fPrevRunner;
  std::vector<TMove> Moves;
  std::unique_ptr<TUser> User;
  TMailFolder *Junk = nullptr;
};

TEST_F(FeedSpam, NotSpamFromTheJunkFolderIsTaughtAndMovesBackToTheInbox) {
  LoadLearner();
  AntiSpamSettings().MarkJunkRead = true;
  // The count is compared as a difference, so it need not start at zero.
  const int before = FeedCalls();
  auto a = Record(Junk, 0), b = Record(Junk, 1);
  EXPECT_EQ(FeedSelectedAsSpam({a.get(), b.get()}, false), 2);
  EXPECT_EQ(FeedCalls(), before + 2);
  EXPECT_EQ(FedAsSpam(), 0);
  // Messages are fed in the order given, so the second is the last one taught.
  EXPECT_EQ(LastTaught(), Text(Junk, 1));
  ASSERT_EQ(Moves.size(), 1u) << "one move for the junk folder";
  EXPECT_EQ(Moves[0].From, Junk);
  EXPECT_EQ(Moves[0].To, User->Inbox);
  EXPECT_TRUE(Moves[0].Move);
  EXPECT_TRUE(Moves[0].MarkRead);
  EXPECT_EQ(Moves[0].Count, 2);
  EXPECT_TRUE(Boxes->Texts.empty());
}

// First pass: one Inbox message as not spam, which has no junk folder to leave. Second pass: an
// Inbox and a junk message as spam, with no target while the setting is off.
TEST_F(FeedSpam, OutsideAJunkFolderOrAsSpamAMessageIsTaughtAndStays) {
  LoadLearner();
  for (bool IsSpam : {false, true}) {
    SCOPED_TRACE(IsSpam);
    const int before = FeedCalls();
    auto m = Record(User->Inbox, 3);
    auto j = Record(Junk, 4);
    std::vector<TMailMessage *> list{m.get()};
    if (IsSpam) list.push_back(j.get());
    EXPECT_EQ(FeedSelectedAsSpam(list, IsSpam), static_cast<int>(list.size()));
    EXPECT_EQ(FeedCalls(), before + static_cast<int>(list.size()));
    EXPECT_EQ(FedAsSpam(), IsSpam ? 1 : 0);
    EXPECT_TRUE(Moves.empty()) << "MarkJunkToJunk is off";
  }
}

TEST_F(FeedSpam, SpamMovesToTheJunkFolderWhenTheSettingsAskForIt) {
  LoadLearner();
  AntiSpamSettings().MarkJunkToJunk = true;
  auto m = Record(User->Inbox, 3);
  auto j = Record(Junk, 4);
  // Both are taught, but the target of j is the folder it is already in, so the move counts one
  // message.
  EXPECT_EQ(FeedSelectedAsSpam({m.get(), j.get()}, true), 2);
  ASSERT_EQ(Moves.size(), 1u) << "what is in the junk folder already stays";
  EXPECT_EQ(Moves[0].From, User->Inbox);
  EXPECT_EQ(Moves[0].To, Junk);
  EXPECT_FALSE(Moves[0].MarkRead);
  EXPECT_EQ(Moves[0].Count, 1);
}

TEST_F(FeedSpam, WithoutALearningPlugInItSaysSoAndNothingMoves) {
  SetPluginList({std::make_shared<TPellamPlugin>(Utf8ToUtf16(PluginPath("spam2")))});  // scores, does not learn
  // With a learner this message would go to the Inbox, so the empty Moves shows that the early
  // return comes before any move.
  auto a = Record(Junk, 0);
  EXPECT_EQ(FeedSelectedAsSpam({a.get()}, false), 0);
  EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{u"No plug-ins with learning facilities installed"});
  EXPECT_TRUE(Moves.empty());
}

}  // namespace
