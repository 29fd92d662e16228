/*
 * Checks the built-in actions from the expansion of a command line to the messages that reach the
 * main window. The pure functions run over tables of cases; the program tests start real shell
 * commands; the delayed-send tests use an event list on disk with a model whose folders are faked.
 * In both fixtures a message target takes the main window's place and records what it gets, so a
 * test must call ProcessMessages before it looks at posted messages. The action registry, window
 * hook and other global services are set up for a test and put back afterwards.
 */
#include "organizer/builtin_actions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/editor_sections.h"
#include "config/store_files.h"
#include "filters/msgactions/std_msg_actions.h"
#include "foundation/log_window_services.h"
#include "foundation/main_requests.h"
#include "foundation/report_except.h"
#include "model/message_record.h"
#include "model/model_test_support.h"
#include "model/msg_actions.h"
#include "model/store_action_keys.h"
#include "msgformat/mail_services.h"
#include "organizer/events_file.h"
#include "organizer/file_times.h"
#include "organizer/time_template.h"
#include "platform/message_loop.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr TFileTime kNowUtc = 133500000000000000;  // 2024-01-15 00:00 (a Monday)
// Does not move, so a delay can be compared with the time the event was made.
TFileTime FixedClock() { return kNowUtc; }

// The registry as the program holds it, whatever other tests left in it.
void RegisterBuiltinActions() {
  // Empties the registry first, so the list that follows is all it holds.
  TimeActFinalizer();
  RegisterTimeActions({TimeActionClass<TZeroAction>(), TimeActionClass<TAppStartAction>(),
                       TimeActionClass<TSendMsgsAction>(), TimeActionClass<TAnalyzeMsgsAction>()});
}
void RestoreActions() {
  TimeActFinalizer();
  RegisterTimeActions({TimeActionClass<TZeroAction>()});
}

const std::u16string kDocs = u"/docs/first.txt\r\n/docs/second file.txt";
// The name is percent-encoded, so the expected results also show that its blank is decoded.
const std::u16string kAnn = u"pladdr:ann@example.test?name=Ann%20Lee";

// The cases with %0 show the difference between a marker that is the whole argument, giving one
// argument per document, and one inside "--all=", which joins them with a blank. "%3" with two
// documents leaves an empty argument. Blanks, quotes and markers in a linked text come through
// unchanged.
TEST(CommandLineExpansion, MarkersAreReplacedInsideTheirArguments) {
  struct Case {
    std::u16string Line, Docs, Persons;
    std::vector<std::u16string> Args;
  } cases[] = {
      {u"viewer %1", kDocs, u"", {u"viewer", u"/docs/first.txt"}},
      {u"viewer %2", kDocs, u"", {u"viewer", u"/docs/second file.txt"}},
      {u"viewer %0", kDocs, u"", {u"viewer", u"/docs/first.txt", u"/docs/second file.txt"}},
      {u"viewer --all=%0", kDocs, u"", {u"viewer", u"--all=/docs/first.txt /docs/second file.txt"}},
      {u"viewer %3", kDocs, u"", {u"viewer", u""}},
      {u"echo 100%% @@home", u"", u"", {u"echo", u"100%", u"@home"}},
      {u"mail @1", u"", kAnn, {u"mail", u"mailto:Ann Lee <ann@example.test>"}},
      {u"mail @0", u"", kAnn + u"\r\nbob@example.test",
       {u"mail", u"mailto:Ann Lee <ann@example.test>", u"bob@example.test"}},
      {u"open %1", u"a b;rm x", u"", {u"open", u"a b;rm x"}},
      {u"open %1", u"\"quoted\" %2 text", u"", {u"open", u"\"quoted\" %2 text"}},
      {u"\"/opt/my tool/run\" \"-t %1\"", u"x", u"", {u"/opt/my tool/run", u"-t x"}},
      {u"", kDocs, u"", {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ExpandCommandLine(c.Line, c.Docs, c.Persons), c.Args) << Utf16ToUtf8(c.Line);
}

// One bad field empties the whole result: "1,,2" does not give 1 and 2. The last case has eleven
// digits and is refused for its size.
TEST(ResultLists, OnlyCommaSeparatedIntegersAreAccepted) {
  struct Case {
    const char16_t *Text;
    std::vector<std::int32_t> Numbers;
  } cases[] = {
      {u"0, 1", {0, 1}}, {u" -3 , +4", {-3, 4}}, {u"7", {7}},   {u"1,,2", {}}, {u"1,", {}},
      {u"a1", {}},       {u"", {}},               {u" , ", {}}, {u"1-2", {}},  {u"99999999999", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(ParseResultList(c.Text), c.Numbers) << Utf16ToUtf8(c.Text);
}

TEST(ResultLists, TheExitCodeIsComparedByTheCondition) {
  struct Case {
    int Code;
    std::int32_t StopIf;
    const char16_t *List;
    bool Stops;
  } cases[] = {
      {1, siEqual, u"1", true},       {2, siEqual, u"1", false},     {2, siNotEqual, u"1", true},
      {3, siGreater, u"2", true},     {1, siSmaller, u"2", true},    {2, siOneOf, u"0,1", false},
      {1, siOneOf, u"0,1", true},     {2, siNotOneOf, u"0,1", true}, {0, siNotOneOf, u"0,1", false},
      // A list that is no single number compares with -10,000.
      {0, siGreater, u"x", true},     {0, siEqual, u"0,1", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ExitCodeStops(c.Code, c.StopIf, c.List), c.Stops) << c.Code << " " << c.StopIf << " " << Utf16ToUtf8(c.List);
}

class AppStartActionTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterBuiltinActions();
    SetMainThread();
    fSaved = LogWindowServices().MainWindow;
    fWindow = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      // Records the process id without collecting the child, which leaves that step to the test.
      if (M.Msg == WM_MAIN_REQUEST && M.WParam == kRequestReapChild) fHanded.push_back(static_cast<long>(M.LParam));
      return 0;
    });
    LogWindowServices().MainWindow = [this] { return fWindow; };
  }
  void TearDown() override {
    LogWindowServices().MainWindow = fSaved;
    DeallocateMessageTarget(fWindow);
    RestoreActions();
  }
  // Runs an action with the settings and the linked documents; answers Stop.
  static bool Run(const TRunSettings &S, const std::u16string &Docs = u"") {
    // A fresh action for each run, filled through SetSettings as after the dialog. The links are
    // set by hand because Execute reads them from the action's own values.
    TAppStartAction a;
    a.SetSettings(S);
    a.SetWStr(taLinkDocs, Docs);
    bool stop = false;
    a.Execute(stop);
    return stop;
  }
  HWND fWindow = 0;
  std::function<HWND()> fSaved;
  std::vector<long> fHanded;
  TTempDir fTemp{"appstart"};
};

// With the list "0,1" under siOneOf, exit code 2 lets the next actions run while 0 and 1 stop
// them. The last case exits with 1 but has StopOthers off, so Stop stays false.
TEST_F(AppStartActionTest, TheExitCodeOfAWaitedProgramDecidesWhetherTheNextActionsRun) {
  struct Case {
    const char16_t *Line;
    bool StopOthers;
    bool Stops;
  } cases[] = {
      {u"/bin/sh -c \"exit 2\"", true, false},
      {u"/bin/sh -c \"exit 1\"", true, true},
      {u"/bin/sh -c \"exit 0\"", true, true},
      {u"/bin/sh -c \"exit 1\"", false, false},
  };
  for (const Case &c : cases) {
    TRunSettings s;
    s.CommandLine = c.Line;
    s.WaitCompletion = true;
    s.StopOthers = c.StopOthers;
    s.StopIf = siOneOf;
    s.StopList = u"0,1";
    EXPECT_EQ(Run(s), c.Stops) << Utf16ToUtf8(c.Line);
  }
  // A waited program is collected by the action itself, so no process id may reach the window.
  EXPECT_TRUE(fHanded.empty());
}

TEST_F(AppStartActionTest, ADocumentArrivesAsOneArgumentAndNeverNamesTheProgram) {
  const std::string out = fTemp.Path() + "/args.txt";
  const std::string script = fTemp.Path() + "/record.sh";
  {
    std::ofstream f(script);
    // Writes one line per argument in brackets, so a wrongly split or joined argument shows in the
    // file.
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" << out << "\"\n";
  }
  // The script is started directly as a program and so needs the execute permission.
  chmod(script.c_str(), 0700);
  TRunSettings s;
  s.WaitCompletion = true;
  // The quotes go when the line is split and "%%x" becomes "%x". The second document has no marker
  // and must not turn up.
  s.CommandLine = Utf8ToUtf16(script) + u" %1 \"%%x\"";
  Run(s, u"a b;rm x\r\nsecond");
  std::ifstream got(out);
  const std::string text((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "[a b;rm x]\n[%x]\n");

  // A command line whose program is a marker starts nothing.
  std::remove(out.c_str());
  s.CommandLine = u"%1";
  // The linked document is the working script itself: had the marker named the program, it would
  // have run and written its file.
  Run(s, Utf8ToUtf16(script));
  EXPECT_NE(access(out.c_str(), F_OK), 0);
}

TEST_F(AppStartActionTest, AProgramStartedWithoutWaitingIsHandedToTheMainWindowAndLeavesNoZombie) {
  TRunSettings s;
  s.CommandLine = u"/bin/sh -c \"exit 3\"";
  s.Detached = true;
  EXPECT_FALSE(Run(s));
  // The process id was posted, not sent, so it arrives when the queue is handled.
  ProcessMessages();
  ASSERT_EQ(fHanded.size(), 1u);
  const long pid = fHanded.front();
  ReapChildProcess(pid);
  // A zombie still answers the signal test; a collected child is gone.
  bool gone = false;
  // Allows up to five seconds (500 times 10 ms), since the child may still be running or be
  // collected a little later.
  for (int i = 0; i < 500 && !gone; ++i) {
    // Signal 0 checks that the process exists without disturbing it. The error must be ESRCH, as
    // kill also fails when it merely lacks permission.
    gone = kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST_F(AppStartActionTest, TheCommandLineIsStoredAsUtf7AndOlderFormsAreStillRead) {
  TAppStartAction a;
  a.Init();
  TRunSettings s;
  // The accented letters lie outside ASCII, so the encoding has something to encode.
  s.CommandLine = u"viewer \u00e9t\u00e9 %1";
  s.WaitCompletion = true;
  s.StopIf = siOneOf;
  s.StopList = u"0,1";
  a.SetSettings(s);
  const std::u16string line = TimeActionLine(a);
  std::unique_ptr<TTimeAction> back = ReadTimeActionLine(line);
  auto *b = dynamic_cast<TAppStartAction *>(back.get());
  ASSERT_NE(b, nullptr) << Utf16ToUtf8(line);
  EXPECT_EQ(b->CommandLine(), s.CommandLine);
  // Every stored character is ASCII, and yet the command line above came back with its accents.
  for (char16_t c : b->GetWStr(asvCommandLineUTF7)) EXPECT_LT(c, 0x80);
  EXPECT_EQ(b->Settings().StopIf, siOneOf);
  EXPECT_TRUE(b->NeedsNewThread());

  // Holds just the older pair of values, as no UTF-7 value is set. The blank at the end of the
  // arguments is trimmed away.
  TAppStartAction old;
  old.SetWStr(asvProgram, u"viewer");
  old.SetWStr(asvCommandLine, u"%1 ");
  EXPECT_EQ(old.CommandLine(), u"viewer %1");
}

// A folder base over a list of stored messages, found by their Message-IDs.
class TListedBase : public TFakeFolderBase {
public:
  struct TItem {
    std::string MsgID;
    TFolderEntry Entry;
  };
  TListedBase(TMailFolder *F, std::vector<TItem> &Items)
      : TFakeFolderBase(F,
                        [](TMailFolder *, std::int32_t, TStoredMessageRead &R) {
                          // All messages share this small text; the tests tell them apart by their
                          // ids and positions.
                          R.Stream = std::make_unique<TMemoryStream>(std::string("Subject: s\r\n\r\nbody\r\n"));
                          return true;
                        }),
        fItems(Items) {}
  std::int32_t Count() override { return static_cast<std::int32_t>(fItems.size()); }
  // Has no range check, so Idx must be a position that a search has found.
  TFolderEntry Entry(std::int32_t Idx) override { return fItems[static_cast<std::size_t>(Idx)].Entry; }
  std::int32_t FindMsgID(const std::string &Id) override {
    for (std::size_t i = 0; i < fItems.size(); ++i)
      if (fItems[i].MsgID == Id) return static_cast<std::int32_t>(i);
    return -1;
  }
  bool ReadMessage(std::int32_t Idx, TStoredMessageRead &Out) override {
    return Idx >= 0 && Idx < Count() && TFakeFolderBase::ReadMessage(Idx, Out);
  }

private:
  // A reference to the test's own list, so a message added or removed there shows at once in a
  // base that is already open.
  std::vector<TItem> &fItems;
};

class DelayedSendTest : public ModelTest {
protected:
  void SetUp() override {
    RegisterBuiltinActions();
    fDir = fTemp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(false);
    SetUtcClock(FixedClock);
    fSavedAnalyze = AnalyzeSettings();
    AnalyzeSettings().AnalyzeSheduler = false;
    SetMainThread();
    fSavedWindow = LogWindowServices().MainWindow;
    fWindow = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg == kMsgSendQueuedMessage) fSends.emplace_back(M.WParam, M.LParam);
      return 0;
    });
    LogWindowServices().MainWindow = [this] { return fWindow; };
    fSavedRunner = StdActionRunner();
    // Notes the flags to clear but changes no message, so an entry stays parked in fOutbox even
    // after its release.
    StdActionRunner() = [this](TMailMessageAction *A, std::uint32_t) {
      fFlagsOff.push_back(A->GetDword(stdv::FlagsOff));
    };
    fSavedOrganizer = OrganizerServices();
    // The folders' own "flag" action, as the program registers it.
    if (!CreateMsgAction(u"flag", fcidStandard)) {
      RegisterStdMsgKeywordActions();
      fRegisteredActions = true;
    }

    fRoot = std::make_unique<TUser>();
    fRoot->AfterConstruction();
    fRoot->XList = std::make_unique<std::vector<TObject *>>();
    RootUser() = fRoot.get();
    fOther = NewUser(u"Other");
    fHome = NewUser(u"Home");
    // Home is put second so that its position is 1; a wrong answer of 0 would show in the send
    // request.
    UsersList() = {fOther.get(), fHome.get()};
    fHome->FillStdFolders();
    // Every folder opened gets a base over the same list, fOutbox, whichever folder it is.
    fStore.Create = [this](TMailFolder *F) -> std::unique_ptr<TFolderBase> {
      return std::make_unique<TListedBase>(F, fOutbox);
    };
    fList = CreateDCStorage<TEventList>(Utf8ToUtf16(fDir + "/") + GetEventsCfgFileName());
    // The send action and the delayed-send services find their list here and not through a
    // parameter.
    SetGlobalEventList(fList.get());
  }
  void TearDown() override {
    // Taken away before the list is destroyed, so the global pointer never points at a freed list.
    SetGlobalEventList(nullptr);
    fList.reset();
    OrganizerServices() = fSavedOrganizer;
    if (fRegisteredActions) FreeMsgActionRegistry();
    StdActionRunner() = fSavedRunner;
    LogWindowServices().MainWindow = fSavedWindow;
    DeallocateMessageTarget(fWindow);
    AnalyzeSettings() = fSavedAnalyze;
    SetUtcClock(nullptr);
    SetExLogFolderForTest(u"");
    RestoreActions();
    ModelTest::TearDown();
  }
  void Park(const std::string &Id) {
    TFolderEntry e;
    e.Flags = mmflag::Parked;
    // Base ids count from 1, one above the position: the second parked message has position 1 and
    // id 2.
    e.BaseUID = static_cast<std::uint32_t>(fOutbox.size() + 1);
    fOutbox.push_back({"<" + Id + ">", e});
  }
  // Runs the start actions of an event as the watcher does: on a copy, with its links.
  void RunStart(TTimeTemplate &E) {
    // The actions in this list belong to the loop, so setting the links on them leaves the event
    // unchanged.
    for (std::unique_ptr<TTimeAction> &a : E.GetActionList(false)) {
      a->SetWStr(taLinkDocs, E.LinkDocs());
      bool stop = false;
      a->Execute(stop);
    }
    ProcessMessages();
  }
  // The folder path is percent-encoded, with %5C for a backslash: it names the Outbox of the
  // account Home.
  static std::u16string Link(const std::u16string &Id) { return DelayedSendUrl(Id, u"%5C%5CHome%5COutbox"); }

  TTempDir fTemp{"delayed"};
  std::string fDir;
  TAnalyzeSettings fSavedAnalyze;
  HWND fWindow = 0;
  std::function<HWND()> fSavedWindow;
  std::function<void(TMailMessageAction *, std::uint32_t)> fSavedRunner;
  TOrganizerServices fSavedOrganizer;
  std::unique_ptr<TUser> fRoot, fOther, fHome;
  TFakeFolderStore fStore;
  std::vector<TListedBase::TItem> fOutbox;
  std::unique_ptr<TEventList> fList;
  std::vector<std::pair<WPARAM, LPARAM>> fSends;
  std::vector<std::uint32_t> fFlagsOff;
  bool fRegisteredActions = false;
};

TEST_F(DelayedSendTest, APostponedMessageGetsAOneShotEventAtItsTime) {
  InstallDelayedSendServices();
  const TDateTime now = FTToDateTime(LocalNowFT());
  TTimeTemplate *e = CreateDelayedSendEvent(*fList, Link(u"a@x"), u"10m", u"Send later", now);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->GetBool(ttvOneShot));
  // Ten minutes on, to the second (the time travels as days in a double).
  EXPECT_LT(std::llabs(e->Start() - (LocalNowFT() + 10LL * 60 * 10000000)), 10000000);
  EXPECT_EQ(e->LinkDocs(), Link(u"a@x"));
  std::vector<std::unique_ptr<TTimeAction>> actions = e->GetActionList(false);
  // ASSERT ends the test here if the list is empty, before front() would be called on it.
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions.front()->ID(), 12);

  // Through the services the editors call: made, then taken away again.
  const int before = fList->EventCount();
  // Goes through the slots that InstallDelayedSendServices filled. These use the global list,
  // which is the same fList, so its count shows both steps.
  std::shared_ptr<TTimeTemplateRef> ref = OrganizerServices().AddDelayedSendEvent(Link(u"b@x"), u"1h", u"t");
  ASSERT_TRUE(ref);
  EXPECT_EQ(fList->EventCount(), before + 1);
  OrganizerServices().RemoveDelayedSendEvent(ref->StoredID);
  EXPECT_EQ(fList->EventCount(), before);
}

TEST_F(DelayedSendTest, AtItsTimeTheMessageIsUnparkedAndItsAccountSendsIt) {
  // Parked but not linked. It moves the wanted message to position 1 and must itself stay
  // untouched.
  Park("first@x");
  Park("a@x");
  TTimeTemplate *e = CreateDelayedSendEvent(*fList, Link(u"a@x"), u"10m", u"Send later", FTToDateTime(LocalNowFT()));
  ASSERT_NE(e, nullptr);
  RunStart(*e);
  // One entry and no more: the flag action ran for the linked message alone.
  EXPECT_EQ(fFlagsOff, std::vector<std::uint32_t>{mmflag::Parked});
  // Home is the second account; the message the second of its Outbox.
  EXPECT_EQ(fSends, (std::vector<std::pair<WPARAM, LPARAM>>{{1, 1}}));
  EXPECT_EQ(fList->ReSendMailEvent()->LinkDocs(), Link(u"a@x"));
}

TEST_F(DelayedSendTest, AMessageDeletedBeforeItsTimeIsDroppedAndNothingIsSent) {
  Park("a@x");
  TTimeTemplate *e = CreateDelayedSendEvent(*fList, Link(u"a@x"), u"10m", u"Send later", FTToDateTime(LocalNowFT()));
  ASSERT_NE(e, nullptr);
  RunStart(*e);
  // The first run must have sent the message, so that the empty lists at the end tell about the
  // second run alone.
  ASSERT_EQ(fSends.size(), 1u);
  fSends.clear();
  fFlagsOff.clear();
  // The message left the Outbox; the re-send event's next run forgets it.
  fOutbox.clear();
  // The first run put the link into the re-send event, so running that event tries the same
  // message again, now with an empty folder.
  RunStart(*fList->ReSendMailEvent());
  EXPECT_TRUE(fSends.empty());
  EXPECT_TRUE(fFlagsOff.empty());
  EXPECT_EQ(fList->ReSendMailEvent()->LinkDocs(), u"");
}

TEST(AnalyzeMsgsAction, AsksTheMainWindowToStartTheAnalysis) {
  SetMainThread();
  std::vector<std::pair<std::uint32_t, WPARAM>> got;
  // Records whatever arrives without filtering, so the comparison below also proves that nothing
  // else was posted.
  HWND w = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    got.emplace_back(M.Msg, M.WParam);
    return 0;
  });
  const std::function<HWND()> saved = LogWindowServices().MainWindow;
  LogWindowServices().MainWindow = [w] { return w; };
  TAnalyzeMsgsAction a;
  bool stop = false;
  a.Execute(stop);
  ProcessMessages();
  EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, WPARAM>>{{kMsgAnalysisRequest, kAnalysisStart}}));
  // The hook is put back before the target goes, so it does not answer a window that no longer
  // exists.
  LogWindowServices().MainWindow = saved;
  DeallocateMessageTarget(w);
}

}  // namespace
