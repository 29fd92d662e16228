/*
 * Checks the mail task classes of model/mail_tasks.h: the states, times and dial-up values of a
 * connection task, the block-stored task log, and the links between mail actions and the commands
 * they wait for. The tests replace the process-wide task clock with a number they set, so a time
 * stamp can be compared exactly. The log tests apply each change to a plain vector as well and
 * expect both to hold the same lines. The ownership tests create actions and commands on the heap,
 * link them in both directions, report commands finished and only then call Destroy, because an
 * unfinished action refuses it.
 */
#include "model/mail_tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "config/workplace_settings.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/model_test_support.h"
#include "platform/utf.h"
#include "tests/support/ex_log.h"
#include "tests/support/temp_dir.h"

namespace {

// A command task that tells when it is freed.
class TFlagCmdTask : public TProtocolCmdTask {
public:
  // AFreed may be null. Otherwise the flag must outlive the command, because the destructor writes
  // through it.
  explicit TFlagCmdTask(bool *AFreed = nullptr) : fFreed(AFreed) {}
  ~TFlagCmdTask() override {
    if (fFreed) *fFreed = true;
  }
  const char *ClassName() const override { return "TFlagCmdTask"; }
  // Reports of the command go here; the base keeps no updater.
  void SetUpdater(TTaskUpdater *U) override { fUpdater = U; }
  TTaskUpdater *GetUpdater() override { return fUpdater; }

private:
  bool *fFreed;
  // Held without a use count and not freed here, so whoever sets an updater must keep it alive as
  // long as the command may report.
  TTaskUpdater *fUpdater = nullptr;
};

// Two action classes that differ in name alone: ClassName appears in exception texts and is what
// the leak report groups by.
class TTestMailAction : public TAbstractMailAction {
public:
  const char *ClassName() const override { return "TTestMailAction"; }
};
class TOtherMailAction : public TAbstractMailAction {
public:
  const char *ClassName() const override { return "TOtherMailAction"; }
};

// Collects the texts reported to it.
class TTextUpdater : public TTaskUpdater {
public:
  // Drops the number and keeps the sender, so a test can tell which of two joined commands a
  // report came from.
  void UpdateStr(TObject *ATask, std::int32_t, const std::u16string &AValue) override {
    Seen.push_back({ATask, AValue});
  }
  std::vector<std::pair<TObject *, std::u16string>> Seen;
  ~TTextUpdater() override = default;
};

// Turns a raise into a value that can be compared. When F returns normally, the marker text comes
// back and the comparison fails with a readable message. Only Exception is caught; anything else
// passes through to the test framework.
std::u16string MessageOf(const std::function<void()> &F) {
  try {
    F();
  } catch (const Exception &e) {
    return e.Message();
  }
  return u"(nothing raised)";
}

// Sets the workplace settings back before and after each test, since they are shared by the
// process and one test's dial-up values would otherwise reach the next.
class MailTasksTest : public ModelTest {
protected:
  void SetUp() override {
    ResetWorkplaceSettings();
    MailTaskClock() = [this] { return Now; };
  }
  void TearDown() override {
    // The clock set in SetUp holds this fixture's address. It has to be replaced before the
    // fixture goes, or a later task would read the time through a dead object.
    MailTaskClock() = [] { return NowLocal(); };
    ResetWorkplaceSettings();
    ModelTest::TearDown();
  }
  // The time that tasks see. A test sets it before the call whose stamp it checks.
  double Now = 100;
};

// Entering mtsConnect stamps Start, and entering mtsFinished or mtsError stamps Finish, even when
// the task is already in that state. The handler is called only when the state differs. So
// mtsError to mtsError moves Finish without a call, while mtsConnect to mtsLogon makes a call and
// moves neither time.
TEST_F(MailTasksTest, StateChangesStampTimesAndCallTheHandlerOnlyForANewState) {
  struct {
    TMailConnectionCentreTaskState From, To;
    bool Called, StartMoved, FinishMoved;
  } cases[] = {
      {mtsWait, mtsWait, false, false, false},     {mtsWait, mtsConnect, true, true, false},
      {mtsConnect, mtsConnect, false, true, false}, {mtsConnect, mtsLogon, true, false, false},
      {mtsLogon, mtsLogged, true, false, false},   {mtsLogged, mtsFinished, true, false, true},
      {mtsLogged, mtsError, true, false, true},    {mtsError, mtsError, false, false, true},
  };
  for (const auto &c : cases) {
    TFakeTask T;
    T.fState = c.From;
    int calls = 0;
    T.fOnStateChange = [&](TMailConnectionCentreTask *S) {
      EXPECT_EQ(S, &T);
      ++calls;
    };
    // Both times start at 1 and the clock stands at 200, so a time that was stamped differs from
    // one left alone.
    T.Start = T.Finish = 1;
    Now = 200;
    T.SetState(c.To);
    // The changed flag is expected even for a repeated state, where the handler stays silent.
    EXPECT_TRUE(T.fChanged) << c.From << "->" << c.To;
    EXPECT_EQ(calls, c.Called ? 1 : 0) << c.From << "->" << c.To;
    EXPECT_EQ(T.Start, c.StartMoved ? 200 : 1) << c.From << "->" << c.To;
    EXPECT_EQ(T.Finish, c.FinishMoved ? 200 : 1) << c.From << "->" << c.To;
    // Ending in mtsError stamps Finish but does not count as finished.
    EXPECT_EQ(T.IsFinished(), c.To == mtsFinished);
  }
}

// The log may grow a quarter of the tail past head plus tail before it drops lines, so dropping
// happens in batches and not with each new line. The four lengths stand exactly at head plus tail,
// one line below the limit, on it, and far enough beyond it for several batches.
TEST_F(MailTasksTest, ALongLogKeepsItsHeadAndItsLastLinesInOrder) {
  constexpr std::size_t head = TMailConnectionCentreTask::kTaskLogHeadLines;
  constexpr std::size_t tail = TMailConnectionCentreTask::kTaskLogTailLines;
  // Short of the bound nothing goes; past it, the lines after the head go and
  // each later line still lands at the end.
  for (const std::size_t written : {head + tail, head + tail + tail / 4 - 1, head + tail + tail / 4,
                                    head + 3 * tail + 7}) {
    TFakeTask T;
    for (std::size_t i = 0; i < written; ++i) T.AddLogLine(u"line " + Utf8ToUtf16(std::to_string(i)));
    // Only a range is asked of the size, because how much of the spare quarter is filled depends
    // on when the last batch went.
    ASSERT_GE(T.fLogW.size(), std::min(written, head + tail)) << written;
    ASSERT_LT(T.fLogW.size(), head + tail + tail / 4) << written;
    const std::size_t dropped = written - T.fLogW.size();
    for (std::size_t i = 0; i < T.fLogW.size(); ++i) {
      const std::size_t line = i < head ? i : i + dropped;
      ASSERT_EQ(T.fLogW[i], u"line " + Utf8ToUtf16(std::to_string(line))) << written << " at " << i;
    }
  }
}

// The log's one text buffer gives back each line exactly as it went in,
// whatever its characters, also after lines in the middle went; a search for
// a part of a line finds it only in the line that holds it.
TEST_F(MailTasksTest, TaskLogLinesComeBackExactlyAsWritten) {
  // The lone surrogates are the hard cases: they are not valid UTF-16 and have no standard UTF-8
  // form, so a plain conversion to bytes and back would lose them. The empty line checks that a
  // line without bytes still counts.
  const std::vector<std::u16string> lines = {
      u"+OK POP3 ready",
      u"",
      u"Received message from J\u00f6rg M\u00fcller, subject \"\u00dcbersicht\", 3 KB",
      u"\u4e2d\u6587\u4e3b\u9898",
      u"emoji \U0001F600 and \U0001F4E7",
      std::u16string(u"lone high ") + char16_t(0xD83D) + u" then text",
      std::u16string(u"lone low ") + char16_t(0xDE00),
      std::u16string(1, char16_t(0xD800)),
      u"last line",
  };
  TTaskLogLines L;
  for (const std::u16string &S : lines) L.push_back(S);
  ASSERT_EQ(L.size(), lines.size());
  EXPECT_EQ(L.Lines(), lines);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(L[i], lines[i]) << i;

  struct TCase {
    std::u16string Part;
    bool Found;
  };
  for (const TCase &C : {TCase{u"\u00dcbersicht", true}, TCase{u"\U0001F4E7", true}, TCase{u"ready", true},
                         TCase{u"readyReceived", false}, TCase{u"line+OK", false}, TCase{u"absent", false}})
    EXPECT_EQ(L.AnyLineHolds(C.Part), C.Found) << Utf16ToUtf8(C.Part);

  // Dropping lines 2..5 moves the later ones up, their texts unchanged.
  L.Erase(2, 4);
  std::vector<std::u16string> rest = {lines[0], lines[1], lines[6], lines[7], lines[8]};
  EXPECT_EQ(L.Lines(), rest);
  L.push_back(u"after");
  rest.push_back(u"after");
  EXPECT_EQ(L.Lines(), rest);
  EXPECT_FALSE(L.AnyLineHolds(u"\u00dcbersicht"));
  // An erase past the end drops only what is there.
  L.Erase(4, 100);
  // Six lines were left, so an erase from 4 takes the last two, although 100 were asked for.
  rest.resize(4);
  EXPECT_EQ(L.Lines(), rest);
  // Assigning a list replaces what the log held and does not add to it.
  L = {u"one"};
  EXPECT_EQ(L.Lines(), std::vector<std::u16string>{u"one"});
  L.clear();
  EXPECT_TRUE(L.empty());
}

// Lines that run from one text block into the next (a character's bytes
// split between two blocks too) come back whole after every change, as a
// plain list of the same lines would hold them, and a search finds a part
// that lies across a block end.
TEST(TaskLogLines, LinesAcrossBlockEndsStayWholeThroughErasesAndClears) {
  constexpr std::size_t B = TTaskLogLines::kBlockBytes;
  auto Text = [](std::size_t Units, char16_t C) { return std::u16string(Units, C); };
  // u'\u4e2d' takes three bytes, so that a block end falls inside it.
  const std::vector<std::u16string> Lines = {
      Text(B - 1, u'a'),     Text(1, u'b'),         Text(B, u'c'),          Text(B / 3 + 1, u'\u4e2d'),
      u"",                   Text(2 * B + 5, u'd'), u"emoji \U0001F600 end", Text(B - 3, u'e'),
      Text(B / 2, u'f') + u"needle" + Text(B / 2, u'g'),
  };
  struct TStep {
    const char *Name;
    std::size_t From, Count;  // an erase; Count 0 with From ~0 clears
  };
  // The steps cover an erase of nothing, counts that run past the last line, and a start past the
  // end, which must change nothing because there are only nine lines.
  const TStep Steps[] = {
      {"nothing", 0, 0},
      {"the first line", 0, 1},
      {"lines across two block ends", 2, 3},
      {"one long line", 5, 1},
      {"all but the first", 1, 100},
      {"past the end", 40, 2},
      {"clear", ~std::size_t(0), 0},
  };
  for (const TStep &St : Steps) {
    SCOPED_TRACE(St.Name);
    // Each step gets a freshly filled log, so a failure belongs to the named step alone.
    TTaskLogLines L;
    std::vector<std::u16string> Want;
    for (const std::u16string &S : Lines) {
      L.push_back(S);
      Want.push_back(S);
    }
    if (St.From == ~std::size_t(0)) {
      L.clear();
      Want.clear();
    } else {
      L.Erase(St.From, St.Count);
      // The vector needs this guard and the clipped end, since iterators past its end would be
      // undefined. The log is expected to clip both by itself.
      if (St.From < Want.size())
        Want.erase(Want.begin() + static_cast<std::ptrdiff_t>(St.From),
                   Want.begin() + static_cast<std::ptrdiff_t>(std::min(Want.size(), St.From + St.Count)));
    }
    ASSERT_EQ(L.size(), Want.size());
    EXPECT_EQ(L.Lines(), Want);
    // The needle stands in the last line, so whether it is found depends on that line surviving
    // the step. "all but the first" and "clear" remove it.
    const bool Needle = std::find(Want.begin(), Want.end(), Lines.back()) != Want.end();
    EXPECT_EQ(L.AnyLineHolds(u"needle"), Needle);
    // This part is more than half a block long, so the match has to go on over a long stretch and
    // not just over a short word.
    EXPECT_EQ(L.AnyLineHolds(Text(B / 2, u'f') + u"needle" + u"g"), Needle);
    // The first line ends in a and the second is b; the pair exists only if the search runs over
    // the line end.
    EXPECT_FALSE(L.AnyLineHolds(u"ab"));
    // New lines after the change land behind the kept ones, across block ends as before.
    for (const std::u16string &S : {Text(B + 1, u'h'), Text(B / 3, u'\u4e2d'), std::u16string(u"tail")}) {
      L.push_back(S);
      Want.push_back(S);
    }
    EXPECT_EQ(L.Lines(), Want);
    // Reading by index is checked apart from Lines(), since it has to find the line's block on its
    // own.
    for (std::size_t I = 0; I < Want.size(); ++I) EXPECT_EQ(L[I], Want[I]) << I;
    EXPECT_FALSE(L.AnyLineHolds(u"h\u4e2d")) << "no part runs from one line into the next";
    EXPECT_FALSE(L.AnyLineHolds(u"\u4e2dtail"));
  }
}

// A long log of a session's lines (alike lines that pack well, lines that
// do not, long and empty ones) gives back every line after each erase of a
// run of erases, as a plain list of the same lines would, also once later
// lines were added behind the joined blocks.
TEST(TaskLogLines, PackedBlocksGiveBackEveryLineThroughRunsOfErases) {
  constexpr std::size_t B = TTaskLogLines::kBlockBytes;
  // A fixed seed makes each run produce the same lines, so a failure can be repeated.
  std::uint32_t Seed = 12345;
  auto Noise = [&Seed](std::size_t Units) {
    std::u16string S;
    for (std::size_t I = 0; I < Units; ++I) {
      Seed = Seed * 1103515245u + 12345u;
      // The characters run from 0x21 to 0x2F20, below the surrogates, so the noise is valid UTF-16
      // that packs badly. The unsigned seed simply wraps on overflow.
      S += static_cast<char16_t>(0x21 + (Seed >> 16) % 0x2F00);
    }
    return S;
  };
  auto LineNo = [&Noise](std::size_t I) -> std::u16string {
    switch (I % 7) {
      case 3: return Noise(20 + I % 50);
      case 5: return I % 2 ? std::u16string() : Noise(B / 2 + I % 3);
      default:
        return u"Received message from Sender " + Utf8ToUtf16(std::to_string(I % 97)) + u" <s" +
               Utf8ToUtf16(std::to_string(I % 97)) + u"@example.org>, size: " +
               Utf8ToUtf16(std::to_string(3000 + I % 40 * 100)) + u" bytes, subject: \"bench message " +
               Utf8ToUtf16(std::to_string(I)) + u"\"";
    }
  };
  struct TStep {
    const char *Name;
    std::size_t From, Count;
  };
  // Each step works on what the steps before it left.
  const TStep Steps[] = {
      {"a run after the head, as a long session drops", 200, 900},
      {"the same place again", 200, 700},
      {"inside one block", 310, 3},
      {"one line", 250, 1},
      {"from the first line", 0, 40},
      {"up to the last line", 1000, 100000},
      {"the last line alone", 999, 1},
      {"everything", 0, 100000},
  };
  // One log goes through all the steps, so damage done by an early erase can still show up later.
  // The first erase leaves 2100 of 3000 lines and 600 are added, so the second one starts with
  // 2700.
  TTaskLogLines L;
  std::vector<std::u16string> Want;
  std::size_t Next = 0;
  auto Add = [&](std::size_t N) {
    for (std::size_t I = 0; I < N; ++I, ++Next) {
      // The text is made once and pushed from Want. Calling LineNo again for the same number would
      // move the seed on and give different noise.
      Want.push_back(LineNo(Next));
      L.push_back(Want.back());
    }
  };
  Add(3000);
  for (const TStep &St : Steps) {
    SCOPED_TRACE(St.Name);
    L.Erase(St.From, St.Count);
    if (St.From < Want.size())
      Want.erase(Want.begin() + static_cast<std::ptrdiff_t>(St.From),
                 Want.begin() + static_cast<std::ptrdiff_t>(std::min(Want.size(), St.From + St.Count)));
    ASSERT_EQ(L.size(), Want.size());
    ASSERT_EQ(L.Lines(), Want);
    // Each 37th line is read by index here to keep the test quick; Lines() has already compared
    // them all.
    for (std::size_t I = 0; I < Want.size(); I += 37) ASSERT_EQ(L[I], Want[I]) << I;
    // The step that erases everything leaves no last line to search for.
    if (!Want.empty()) {
      EXPECT_TRUE(L.AnyLineHolds(Want.back()));
      EXPECT_TRUE(L.AnyLineHolds(Want[Want.size() / 2]));
    }
    Add(600);
    ASSERT_EQ(L.Lines(), Want);
    for (std::size_t I = Want.size() - 600; I < Want.size(); ++I) ASSERT_EQ(L[I], Want[I]) << I;
  }
  EXPECT_FALSE(L.AnyLineHolds(u"bench message 100\""));
  // 3000 lines and eight times 600 make 7800, so the last is number 7799. Its remainder by 7 is 1,
  // which makes it a session message that carries its number.
  EXPECT_TRUE(L.AnyLineHolds(u"bench message " + Utf8ToUtf16(std::to_string(Next - 1)) + u"\""));
}

// A second connect counts as a new start although the state does not change, so the time of the
// first attempt is lost.
TEST_F(MailTasksTest, ConnectingTwiceMovesStartToTheSecondTime) {
  TFakeTask T;
  Now = 10;
  T.SetState(mtsConnect);
  Now = 11.5;
  T.SetState(mtsConnect);
  EXPECT_EQ(T.Start, 11.5);
}

// The account's own values count when it has its own connection, the global ones otherwise. An
// entry name is set only where that side dials, and the tries are the configured redials plus the
// first attempt: 5 gives 6 and 3 gives 4.
TEST_F(MailTasksTest, DialUpValuesComeFromTheAccountOrTheGlobalSettings) {
  WorkplaceSettings().RASDialEntry = u"Global entry";
  WorkplaceSettings().RedialDelay = 45;
  WorkplaceSettings().DialRetries = 3;
  WorkplaceSettings().RASLoginName = u"gname";
  WorkplaceSettings().UseExistingRASConnection = false;
  struct {
    bool Own, Dials;
    int GlobalMode;
    const char16_t *Entry;
    int Delay, Retries;
    const char16_t *LoginName;
    bool AnyRAS;
  } cases[] = {
      {true, true, 0, u"Own entry", 30, 6, u"oname", true},
      {true, false, 1, u"", 30, 6, u"oname", true},
      {false, true, 1, u"Global entry", 45, 4, u"gname", false},
      {false, true, 0, u"", 45, 4, u"gname", false},
  };
  for (const auto &c : cases) {
    // In the two rows with an own connection the global mode says the opposite of the account's
    // flag, so reading the wrong one would change the entry name.
    WorkplaceSettings().InetConnectMode = c.GlobalMode;
    auto U = NewUser(u"A");
    TAccountSettings A(*U);
    A.Set_OwnConnection(c.Own);
    A.Set_Dialup(c.Dials);
    A.Set_DUNUseExisting(true);
    A.SetRAS_Entry(u"Own entry");
    A.SetRASRedialDelay(30);
    A.SetRASRedialTries(5);
    A.SetRASLoginName(u"oname");
    // The task takes its values over while it is constructed, so the settings have to be complete
    // before this line.
    TFakeTask T(U.get());
    EXPECT_EQ(T.RasEntryNameW, c.Entry) << c.Own << c.Dials << c.GlobalMode;
    EXPECT_EQ(T.RedialTime, c.Delay);
    EXPECT_EQ(T.RetryMax, c.Retries);
    EXPECT_EQ(T.RetryLeft, c.Retries);
    EXPECT_EQ(T.RL.Name, c.LoginName);
    EXPECT_EQ(T.UseAnyRAS, c.AnyRAS);
  }
  // Without an account the task uses the global settings.
  TFakeTask none(nullptr);
  EXPECT_FALSE(none.UseAnyRAS);
  EXPECT_EQ(none.RetryMax, 4);
}

TEST_F(MailTasksTest, ADestroyedTaskLeavesTheAccountsOnlineTaskSlot) {
  auto U = NewUser(u"A");
  auto *T = new TFakeTask(U.get());
  U->OnlineTask.reset(T);
  // The slot owns the task, yet the task is deleted directly. Its destructor must empty the slot
  // without a second delete, or the account would keep and later free a dead pointer.
  delete T;
  EXPECT_EQ(U->OnlineTask.get(), nullptr);
  // The account freeing its own task does not free it twice.
  U->OnlineTask = std::make_unique<TFakeTask>(U.get());
  U.reset();
}

TEST_F(MailTasksTest, BaseAddRequestFreesTheRequest) {
  TFakeTask T;
  bool freed = false;
  TProtocolCmdTask *R = new TFlagCmdTask(&freed);
  // The base refuses the request but still takes ownership, and it clears the caller's pointer so
  // that the freed command cannot be used by mistake.
  EXPECT_FALSE(T.AddRequest(R));
  EXPECT_EQ(R, nullptr);
  EXPECT_TRUE(freed);
}

TEST_F(MailTasksTest, AnActionWaitingForTwoCommandsEndsOnlyWhenBothFinished) {
  auto *A = new TTestMailAction();
  auto *C1 = new TFlagCmdTask();
  auto *C2 = new TFlagCmdTask();
  // The link has two sides. The command needs the action in order to report to it, and the action
  // needs the command in order to know what it waits for.
  for (TProtocolCmdTask *C : {C1, C2}) {
    C->AddMailAction(A);
    A->AddProtocolCmdTask(C);
  }
  EXPECT_FALSE(A->Terminated());
  C1->ProtocolCmdTaskFinished();
  EXPECT_FALSE(A->Terminated());
  EXPECT_EQ(MessageOf([&] { A->Destroy(); }),
            u"TTestMailAction.Destroy - Cannot destroy a mail action that is not terminated");
  // A second report of the same action changes nothing; a second completion raises.
  A->CmdTaskFinished(C1);
  EXPECT_EQ(MessageOf([&] { C1->ProtocolCmdTaskFinished(); }),
            u"TFlagCmdTask.ProtocolCmdTaskFinished --- Alerady finished!");
  C2->ProtocolCmdTaskFinished();
  EXPECT_TRUE(A->Terminated());
  A->Destroy();  // frees both commands with it
}

// A command may serve several actions and goes with the last of them. Here shared serves both
// actions and own serves only A.
TEST_F(MailTasksTest, DestroyingAnActionFreesOnlyTheCommandsNoOtherActionWaitsFor) {
  bool sharedFreed = false, ownFreed = false;
  auto *shared = new TFlagCmdTask(&sharedFreed);
  auto *own = new TFlagCmdTask(&ownFreed);
  auto *A = new TTestMailAction();
  auto *B = new TTestMailAction();
  for (TAbstractMailAction *X : {static_cast<TAbstractMailAction *>(A), static_cast<TAbstractMailAction *>(B)}) {
    shared->AddMailAction(X);
    X->AddProtocolCmdTask(shared);
  }
  own->AddMailAction(A);
  A->AddProtocolCmdTask(own);
  shared->ProtocolCmdTaskFinished();
  own->ProtocolCmdTaskFinished();
  // Being finished is not enough: a command still listed by actions refuses to be destroyed, since
  // they hold pointers to it.
  EXPECT_EQ(MessageOf([&] { shared->Destroy(); }), u"TProtocolCmdTask.Destroy -- cannot destroy a CmdTask with actions");
  A->Destroy();
  EXPECT_TRUE(ownFreed);
  EXPECT_FALSE(sharedFreed);
  // A has taken itself off the shared command's list, which leaves B as the one that frees it.
  ASSERT_EQ(shared->Actions().size(), 1u);
  EXPECT_EQ(shared->Actions()[0], B);
  B->Destroy();
  EXPECT_TRUE(sharedFreed);
}

TEST_F(MailTasksTest, AJoinedDuplicateHandsOverItsActionsAndHearsTheSameReports) {
  bool dupFreed = false;
  auto *T = new TFlagCmdTask();
  auto *D = new TFlagCmdTask(&dupFreed);
  auto *A = new TTestMailAction();
  D->AddMailAction(A);
  A->AddProtocolCmdTask(D);
  T->ProtocolCmdTasksJoined(D);
  // The join rewrites both sides: the duplicate loses its action, and the action now waits for T
  // in place of D.
  EXPECT_TRUE(D->Actions().empty());
  ASSERT_EQ(A->CmdTasks().size(), 1u);
  EXPECT_EQ(A->CmdTasks()[0], T);
  auto *UT = new TTextUpdater();
  auto *UD = new TTextUpdater();
  // The test's own use keeps the updaters alive after the commands are freed, until the DecUse
  // calls at the end.
  UT->IncUse();
  UD->IncUse();
  T->SetUpdater(UT);
  D->SetUpdater(UD);
  T->NotifyUpdateStr(414, u"step");
  ASSERT_EQ(UT->Seen.size(), 1u);
  ASSERT_EQ(UD->Seen.size(), 1u);
  // The duplicate's updater gets the report with D as the sender, so a listener that knows only D
  // still recognizes it.
  EXPECT_EQ(UD->Seen[0].first, D);
  EXPECT_EQ(UD->Seen[0].second, u"step");
  T->ProtocolCmdTaskFinished();
  A->Destroy();  // frees T and the duplicate in its chain
  EXPECT_TRUE(dupFreed);
  UT->DecUse();
  UD->DecUse();
}

TEST_F(MailTasksTest, TheLeakReportCountsLiveActionsByClassInOrderOfAppearance) {
  // The list of live actions is shared by the process, so one left by an earlier test would spoil
  // the counts below.
  ASSERT_EQ(MailActionLeakText(), u"");
  // The other class stands between the two of the same class, so the report has to add a2 to the
  // first group and not start a third.
  auto a1 = std::make_unique<TTestMailAction>();
  auto b = std::make_unique<TOtherMailAction>();
  auto a2 = std::make_unique<TTestMailAction>();
  EXPECT_EQ(MailActionLeakText(),
            u"Resource leak: 3 instance(s) of TAbstractMailAction left:\r\nTTestMailAction: 2\r\nTOtherMailAction: 1");
}

TEST_F(MailTasksTest, TheLeakReportGoesToTheExceptionLogOnlyWhenActionsAreLeft) {
  TTempDir dir("mailtasks");
  SetExLogFolderForTest(Utf8ToUtf16(dir.Path()));
  auto exLog = [] { return ExLogText(); };
  // With no action alive nothing may be written, not even an empty report.
  FinalizeMailActionList();
  EXPECT_EQ(exLog(), "");
  {
    // The action lives only inside this block, so it is still listed while the final check runs
    // and is gone afterwards.
    TOtherMailAction left;
    FinalizeMailActionList();
  }
  // The log text is copied before the folder is switched, so the checks below work on what this
  // test wrote.
  const std::string log = exLog();
  SetExLogFolderForTest(u"");
  EXPECT_NE(log.find("MailTask:FinalizeMailActionList EMailActionListLeak Resource leak: 1 instance(s)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("TOtherMailAction: 1"), std::string::npos) << log;
}

TEST_F(MailTasksTest, AnActionWithoutCommandsIsTerminatedWhenItsSmallTaskIs) {
  TTestMailAction A;
  // With no command to wait for, the action counts as terminated from the start.
  EXPECT_TRUE(A.Terminated());
}

}  // namespace
