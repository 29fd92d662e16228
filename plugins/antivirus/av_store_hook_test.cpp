/*
 * Drives the anti-virus store hook through real hook lists built for a test account and checks
 * what becomes of a queued message under the actions exercised here. The fixture fills the
 * process-wide settings, checker list and hook registry, and a test then adjusts them before it
 * builds a hook list, because the list and its hooks take their state at construction. Results are
 * read from the queue message (folder, NoProcess, rewritten stream), the deletion flag, the
 * captured account log and a counter kept by a second hook. Two further tests need no fixture: one
 * for the header rules of AVMayNotifySender, one for the start-up registration.
 */
#include "plugins/antivirus/av_store_hook.h"

#include <gtest/gtest.h>

#include "foundation/app_hooker.h"

#include "model/account_services.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "plugins/antivirus/av_settings.h"

namespace {

// A plain message with no MIME fields, so its body is the only part there is. The word in the body
// is what the sample checker reports as infected; kClean differs from this text in the body alone.
const std::string kInfected =
    "From: a@example.org\r\nTo: b@example.org\r\nSubject: hello\r\n\r\nabracadabra\r\n";
// A message of three parts around the one a test puts between them.
const std::string kHead =
    "From: a@example.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\none\r\n--B\r\n";
// kHead stops just after a boundary line, so the inserted text starts with part header fields. It
// must end in CR LF, or the "--B" here would not stand at the start of a line and the parts would
// run together.
const std::string kTail = "--B\r\nContent-Type: text/plain\r\n\r\nthree\r\n--B--\r\n";
const std::string kClean = "From: a@example.org\r\nTo: b@example.org\r\nSubject: hello\r\n\r\nfine\r\n";

// A later store hook that counts the messages it sees, as the anti-spam one would.
int gLaterCalls = 0;
// The inherited constructor is what lets POPStoreHookClass create this hook like the real one.
class TCountingHook : public TPOPStoreHook {
public:
  using TPOPStoreHook::TPOPStoreHook;
  // Above the anti-virus hook's 0, so this hook comes second and its counter shows whether the
  // list went on after the virus check.
  static int Priority() { return 10; }
  void BeforeFiltering(TUser *, TPOPQueueMessage &, bool &) override { ++gLaterCalls; }
};

// A checker whose check raises, as a broken library might.
class TThrowingChecker : public TSampleAVChecker {
public:
  // The store hook works on duplicates of the configured checkers, so the duplicate must be of
  // this type too for the raising check to be reached.
  std::unique_ptr<TAVChecker> Duplicate() override { return std::make_unique<TThrowingChecker>(); }
  int DoCheckStream(TStream &, std::u16string &, const std::u16string &) override {
    throw Exception(u"checker broke");
  }
};

// The settings, checkers, hook registry and log callback set here outlive a test, so TearDown has
// to put them back.
class AVStoreHook : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // Kept for TearDown. The replacement captures this fixture, so leaving it installed would
    // leave a callback into a destroyed object.
    fSavedPost = AccountServicesHooks().PostLogEvent;
    AccountServicesHooks().PostLogEvent = [this](TUser *, const TAccountLogEvent &E) { Logged.push_back(E); };
    AVSettings() = {};
    AVSettings().CheckMail = true;
    TAVCheckerList list;
    list.push_back({u"TSAMPLEAVCHECKER.", std::make_shared<TSampleAVChecker>()});
    SetAVCheckers(std::move(list));
    // Emptied first, so that exactly two hooks are registered and the counts in the tests are
    // exact.
    ClearPOPStoreHooksForTest();
    RegisterAVStoreHook();
    RegisterPOPStoreHook(POPStoreHookClass<TCountingHook>());
    gLaterCalls = 0;
    U = AddWithStdFolders(u"Pop");
  }
  void TearDown() override {
    ClearPOPStoreHooksForTest();
    SetAVCheckers({});
    AVSettings() = {};
    AccountServicesHooks().PostLogEvent = fSavedPost;
    AccountFixture::TearDown();
  }
  // Runs the message through the store hooks of a store session.
  bool Run(TPOPQueueMessage &Q) {
    // Built anew on each call, so the action and checkers a test has set just before take effect,
    // and a second Run in one test uses fresh hooks.
    TPOPStoreHookList hooks(U, nullptr);
    // Starts false and is changed only by a hook, so true means that the anti-virus hook asked for
    // the deletion.
    bool deleteMsg = false;
    hooks.BeforeFiltering(U, Q, deleteMsg);
    return deleteMsg;
  }
  // Id stands for the message's identifier on the server, which the delete action records with the
  // account.
  static std::unique_ptr<TPOPQueueMessage> Queued(const std::string &Text, const std::string &Id) {
    auto q = TPOPQueueMessage::CreateWithStreamW(std::make_unique<TMemoryStream>(Text), u"");
    q->ID = Id;
    return q;
  }
  // Looks only at events with Id 70 and compares the whole first argument, so a partial text does
  // not match. Events without arguments are passed over before Args[0] is read.
  bool LoggedText(const std::u16string &Text) {
    for (const auto &e : Logged)
      if (e.Id == 70 && !e.Args.empty() && e.Args[0] == Text) return true;
    return false;
  }
  TUser *U = nullptr;
  std::vector<TAccountLogEvent> Logged;
  std::function<void(TUser *, const TAccountLogEvent &)> fSavedPost;
};

TEST_F(AVStoreHook, QuarantineStoresTheInfectedMessageUnfilteredInAFolderMadeForIt) {
  AVSettings().AVAction = avaQuarantine;
  auto q = Queued(kInfected, "uid-1");
  // False because a quarantined message is still stored; only its folder changes.
  EXPECT_FALSE(Run(*q));
  ASSERT_NE(q->Folder, nullptr);
  EXPECT_EQ(q->Folder->GetSearchableName(), u"$QRNTN$");
  EXPECT_TRUE(q->NoProcess);
  EXPECT_TRUE(LoggedText(u"Stored into the " + q->Folder->DisplayName() + u" folder"));
  // NoProcess does not end the hook list: the later hook still sees a quarantined message, unlike
  // a deleted one.
  EXPECT_EQ(gLaterCalls, 1);
  // A second message finds the same folder.
  auto again = Queued(kInfected, "uid-2");
  Run(*again);
  // The same pointer, so the folder was found again and not made a second time.
  EXPECT_EQ(again->Folder, q->Folder);
}

TEST_F(AVStoreHook, DeleteRecordsTheServerIdAndNoLaterHookSeesTheMessage) {
  AVSettings().AVAction = avaDelete;
  // The notification comes first; whatever becomes of it, the message goes.
  AVSettings().SendNotify = true;
  auto q = Queued(kInfected, "uid-9");
  EXPECT_TRUE(Run(*q));
  EXPECT_TRUE(U->HasDelMessage("uid-9"));
  EXPECT_EQ(gLaterCalls, 0);
  EXPECT_TRUE(LoggedText(u"Message deleted"));
}

TEST_F(AVStoreHook, RemovePartReplacesOnlyTheInfectedPartWithANotice) {
  AVSettings().AVAction = avaRemovePart;
  const std::string infectedHeader =
      "Content-Type: application/octet-stream; name=\"x.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  auto q = Queued(kHead + infectedHeader + "YWJyYWNhZGFicmE=\r\n" + kTail, "uid-5");
  EXPECT_FALSE(Run(*q));
  // The notice is named after the part it replaces: "x.bin" gets the prefix in front and ".txt"
  // behind.
  const std::string name = "Removed by Virus Checker x.bin.txt";
  const std::string notice = "Content-Type: text/plain; charset=utf-8; name=\"" + name +
                             "\"\r\nContent-Disposition: attachment; filename=\"" + name +
                             "\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\nThis part was removed because it was infected.\r\n\r\n" +
                             infectedHeader;
  // Reading starts at the current position, so the stream is rewound first. The limit of 1 << 20
  // bytes is far above the size of these messages, so the comparison covers the whole text,
  // including the neighbouring parts that must stay byte for byte.
  q->Stream()->SetPosition(0);
  EXPECT_EQ(q->Stream()->ReadString(1 << 20), kHead + notice + kTail);
  EXPECT_TRUE(LoggedText(u"Infected parts deleted"));
  EXPECT_EQ(q->Folder, nullptr);

  // Without parts the message itself is the infected part: its own fields stay, the notice's type
  // and encoding are added after them, and the body is replaced.
  auto single = Queued(kInfected, "uid-6");
  Run(*single);
  single->Stream()->SetPosition(0);
  EXPECT_EQ(single->Stream()->ReadString(1 << 20),
            "From: a@example.org\r\nTo: b@example.org\r\nSubject: hello\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\nThis part was removed because it was infected.\r\n");
}

TEST_F(AVStoreHook, CureRewritesTheInfectedPartEncodedAsBeforeOrPutsANoticeInItsPlace) {
  AVSettings().AVAction = avaCure;
  const std::string partHeader = "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  // "abracadabra" and "abraquakazyabra" in base64.
  const struct {
    std::string Body;
    std::string Cured;
  } cases[] = {
      {"YWJyYWNhZGFicmE=\r\n", partHeader + "IyMjIyMjIyMjIyM=\r\n"},
      {"YWJyYXF1YWthenlhYnJh\r\n",
       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
       "This part was deleted because it was not possible to remove virus from it.\r\n\r\n" +
           partHeader},
  };
  for (const auto &k : cases) {
    // Emptied so that the second case cannot pass on the first one's log entry; the same text is
    // expected whether the part was cured or replaced by a notice.
    Logged.clear();
    auto q = Queued(kHead + partHeader + k.Body + kTail, "uid-7");
    EXPECT_FALSE(Run(*q));
    q->Stream()->SetPosition(0);
    EXPECT_EQ(q->Stream()->ReadString(1 << 20), kHead + k.Cured + kTail) << k.Body;
    EXPECT_TRUE(LoggedText(u"Attachments cured")) << k.Body;
  }
}

TEST_F(AVStoreHook, ForwardSelfPutsAForwardCarryingTheMessageIntoQuarantine) {
  AVSettings().AVAction = avaForwardSelf;
  auto q = Queued(kInfected, "uid-8");
  EXPECT_FALSE(Run(*q));
  ASSERT_NE(q->Folder, nullptr);
  EXPECT_EQ(q->Folder->GetSearchableName(), u"$QRNTN$");
  EXPECT_TRUE(q->NoProcess);
  // The queue message keeps its identity but its stream now holds the forward, with the infected
  // message inside as a message/rfc822 part.
  q->Stream()->SetPosition(0);
  const std::string forward = q->Stream()->ReadString(1 << 20);
  EXPECT_NE(forward.find("Subject: Fwd: hello"), std::string::npos);
  EXPECT_NE(forward.find("forwarded to you as an attachment because it contains a virus"), std::string::npos);
  EXPECT_NE(forward.find("Content-type: message/rfc822"), std::string::npos);
  EXPECT_NE(forward.find("\r\n\r\nabracadabra\r\n"), std::string::npos);
  EXPECT_TRUE(LoggedText(u"Forwarded to self"));
}

TEST_F(AVStoreHook, CleanMessagesUnknownActionsAndUncheckedResultsLeaveTheMessageAlone) {
  struct {
    const char *What;
    std::string Text;
    std::uint8_t Action;
    bool NoChecker;
  } cases[] = {
      {"clean", kClean, avaDelete, false},
      {"action 7", kInfected, 7, false},
      {"no capability (-5)", kInfected, avaDelete, true},
  };
  // Two cases use the delete action, so a message wrongly taken for infected would show up as
  // deleted. The checker swapped in for the last case is not put back within the loop, so that
  // case has to stay last.
  for (const auto &k : cases) {
    AVSettings().AVAction = k.Action;
    if (k.NoChecker) {
      TAVCheckerList list;
      list.push_back({u"TAVDLLPLUGIN.", std::make_shared<TAVDLLPlugin>()});
      SetAVCheckers(std::move(list));
    }
    Logged.clear();
    auto q = Queued(k.Text, "uid-x");
    EXPECT_FALSE(Run(*q)) << k.What;
    EXPECT_EQ(q->Folder, nullptr) << k.What;
    EXPECT_FALSE(q->NoProcess) << k.What;
    EXPECT_FALSE(U->HasDelMessage("uid-x")) << k.What;
    // Other log entries are allowed. The quarantine text is searched for by its beginning because
    // it goes on with the folder's name, while the deletion text is fixed and compared whole.
    for (const auto &e : Logged)
      for (const auto &a : e.Args) {
        EXPECT_EQ(a.find(u"Stored into"), std::u16string::npos) << k.What;
        EXPECT_NE(a, u"Message deleted") << k.What;
      }
  }
}

TEST_F(AVStoreHook, NoHookWhileIncomingMailIsNotChecked) {
  AVSettings().CheckMail = false;
  AVSettings().AVAction = avaDelete;
  TPOPStoreHookList hooks(U, nullptr);
  // Only the counting hook is left: the anti-virus hook is refused when the list is built, so
  // CheckMail must be cleared before that.
  EXPECT_EQ(hooks.Count(), 1u);
  auto q = Queued(kInfected, "uid-3");
  bool deleteMsg = false;
  hooks.BeforeFiltering(U, *q, deleteMsg);
  EXPECT_FALSE(deleteMsg);
  EXPECT_EQ(gLaterCalls, 1);
}

TEST_F(AVStoreHook, AFailedCheckStoresTheMessageAndTellsTheAccountLog) {
  // The harshest action, so that treating a failed check as an infection would lose the message
  // and fail the test.
  AVSettings().AVAction = avaDelete;
  TAVCheckerList list;
  list.push_back({u"TTHROWING.", std::make_shared<TThrowingChecker>()});
  SetAVCheckers(std::move(list));
  auto q = Queued(kInfected, "uid-4");
  EXPECT_FALSE(Run(*q));
  EXPECT_FALSE(U->HasDelMessage("uid-4"));
  bool told = false;
  // The failure is reported under the same Id 70 as the other outcomes and is told apart by Type
  // 1.
  for (const auto &e : Logged) told = told || (e.Id == 70 && e.Type == 1);
  EXPECT_TRUE(told);
  EXPECT_EQ(gLaterCalls, 1);
}

}  // namespace

namespace {

// The cases also fix how fields are read: names and values match in any letter case, a folded
// value counts, and a missing Return-Path is fine where an empty one is not.
TEST(AVNotifySender, AutomaticMailAndEmptyReturnPathsAreNotAnswered) {
  const struct {
    const char *Head;
    bool May;
  } cases[] = {
      {"From: a@example.org\r\nReturn-Path: <a@example.org>\r\n", true},
      {"From: a@example.org\r\n", true},
      {"From: a@example.org\r\nAuto-Submitted: no\r\n", true},
      {"From: a@example.org\r\nAuto-Submitted: auto-generated\r\n", false},
      {"From: a@example.org\r\nauto-submitted:\r\n auto-replied\r\n", false},
      {"From: a@example.org\r\nPrecedence: bulk\r\n", false},
      {"From: a@example.org\r\nPrecedence: List\r\n", false},
      {"From: a@example.org\r\nPrecedence: junk\r\n", false},
      {"From: a@example.org\r\nReturn-Path: <>\r\n", false},
      {"From: a@example.org\r\nReturn-Path:\r\n", false},
      // Fields of the body are not the message's.
      {"From: a@example.org\r\n\r\nPrecedence: bulk\r\n", true},
  };
  for (const auto &k : cases) {
    // The appended text ends the header, except in the last case, where Head already holds the
    // blank line and both Precedence and Subject fall into the body.
    TMemoryStream s(std::string(k.Head) + "Subject: x\r\n\r\nabracadabra\r\n");
    EXPECT_EQ(AVMayNotifySender(s), k.May) << k.Head;
  }
}

// The hooker's store-hook step registers the anti-virus check and, after it,
// the plug-ins' anti-spam scoring, each once.
TEST(AVStoreHookStep, RegistersTheVirusCheckAndThenTheSpamScoring) {
  ClearPOPStoreHooksForTest();
  AppHookerServices().RegisterPopStoreHooks();
  std::vector<int> priorities;
  for (const CPOPStoreHook &c : POPStoreHookClasses()) priorities.push_back(c.Priority());
  ClearPOPStoreHooksForTest();
  // Exactly two entries in this order: 0 is the anti-virus hook and 100 the scoring, so a double
  // registration would fail here as well.
  EXPECT_EQ(priorities, (std::vector<int>{0, 100}));
}

}  // namespace
