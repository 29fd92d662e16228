#include "foundation/cmdline_tasks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "foundation/cmdline_test_target.h"
#include "foundation/running_jobs.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

std::string TempDir() { return ProcessTempDir("cmdline-test"); }

// Binary mode keeps "\r\n" and "\n" exactly as given, so batch files with either line ending can
// be tested. The stream closes on return, so the text is written out before a command names the
// file.
void WriteFile(const std::string &Path, const std::string &Text) {
  std::ofstream out(Path, std::ios::binary);
  out << Text;
}

// Gives each test the same five accounts, an error box that collects its texts in Errors, and a
// process state without leftovers from the test before.
class CmdLineTasks : public ::testing::Test {
protected:
  void SetUp() override {
    ResetCmdLineFlagsForTest();
    // Assigning a fresh table drops all hooks at once. Some tests install lambdas that refer to
    // their own local variables, and those must not outlive the test.
    CmdLineServices() = TCmdLineServices();
    // Only the five distinct addresses matter, as account identities; the numbers are not read
    // here. Static storage lets the lambda below use them without a capture and keeps them valid
    // between tests.
    static int accounts[5];
    CmdLineServices().Accounts = [] {
      // The last field marks accounts that "*" alone leaves out, here Homework and Archive. The
      // name with a star in it is there for the escaped pattern "STAR\*MAIL".
      return std::vector<TCmdLineAccount>{{&accounts[0], u"Work", false},
                                          {&accounts[1], u"Home", false},
                                          {&accounts[2], u"Homework", true},
                                          {&accounts[3], u"Archive", true},
                                          {&accounts[4], u"Star*Mail", false}};
    };
    FoundationServices().ErrorBox = [this](const std::u16string &text) { Errors.push_back(text); };
    while (HasRunningImports()) RemoveRunningImport(kSendCheckJob);
  }
  void TearDown() override {
    // The wait has to come first: a task still running could otherwise call the error box or a
    // hook while it is being replaced, or reach this fixture after its end.
    WaitCmdLineQueueIdle(5000);
    FoundationServices().ErrorBox = nullptr;
    CmdLineServices() = TCmdLineServices();
  }
  std::vector<std::u16string> Errors;
};

// "/sendall" begins with both "/SENDALL" and "/SEND". As the first match wins, the longer switch
// must stand earlier in the table, or the command would be taken for "/SEND" with the text "all".
// A slash right after the switch word, as in "/check/work/x.eml", makes the text a path and not a
// command, while "/SEND /x" stays a command because of the blank. "/BATCH:" is handled outside the
// table and so gives -1.
TEST(CmdLineSwitches, MatchIgnoringCaseInTableOrder) {
  const struct {
    const char16_t *Text;
    const char16_t *Switch;  // nullptr: no command
  } cases[] = {
      {u"/sendall", u"/SENDALL"},        {u"/SEND Work", u"/SEND"},          {u"/CHECKME", u"/CHECK"},
      {u"/checkall", u"/CHECKALL"},      {u" /CHECK", nullptr},              {u"CHECK", nullptr},
      {u"/o:file.eml", u"/O:"},          {u"/OPEN:file.eml", u"/OPEN:"},     {u"mailto:a@b.example", u"MAILTO:"},
      {u"/ldifimport x", u"/LDIFIMPORT"}, {u"/LDIFNOUTF", u"/LDIFNOUTF"},     {u"/OP:COMPRESS:Work", u"/OP:"},
      {u"/msgid:<a@b>", u"/MsgID:"},     {u"PLVARS:VALUES x", u"PLvars:values"}, {u"/BATCH:x", nullptr},
      {u"/EXITNOW", u"/EXIT"},           {u"/TERMINATE", u"/TERMINATE"},      {u"x.eml", nullptr},
      {u"/check/work/x.eml", nullptr},   {u"/OPEN:/check/x.eml", u"/OPEN:"}, {u"/SEND /x", u"/SEND"},
  };
  for (const auto &c : cases) {
    const int index = FindCmdLineSwitch(c.Text);
    if (c.Switch == nullptr) {
      EXPECT_EQ(index, -1) << Utf16ToUtf8(c.Text);
    } else {
      // This must stop the test on failure, since the index is used as a subscript next and -1
      // would become a huge unsigned number.
      ASSERT_GE(index, 0) << Utf16ToUtf8(c.Text);
      EXPECT_EQ(CmdLineSwitchTexts()[static_cast<std::size_t>(index)], c.Switch) << Utf16ToUtf8(c.Text);
    }
  }
  // Pins the size of the table, so adding or removing a switch means changing this number too.
  EXPECT_EQ(CmdLineSwitchTexts().size(), 31u);
}

// The text holds five items. The ";" between the double quotes does not split, the apostrophes
// inside them stay as ordinary characters, and the empty item between the two semicolons is left
// out.
TEST(CmdLineParams, SplitAtSemicolonsOutsideQuotes) {
  const std::vector<TCmdLineParam> got =
      SplitCmdLineParams(u" to = a@b ; subject=\"x; 'y'\";;'q\"uoted' ;flag ; body= two words ");
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].Name, u"TO");
  // The item " to = a@b " is trimmed as a whole before it is split at "=". The blank at its end is
  // therefore gone, while the one after "=" belongs to the value.
  EXPECT_EQ(got[0].Value, u" a@b");
  EXPECT_EQ(got[1].Name, u"SUBJECT");
  EXPECT_EQ(got[1].Value, u"x; 'y'");
  // Inside apostrophes a double quote is plain text. Without "=" the whole item is the name, and
  // is put in upper case.
  EXPECT_EQ(got[2].Name, u"Q\"UOTED");
  EXPECT_EQ(got[3].Name, u"FLAG");
  EXPECT_EQ(got[3].Value, u"");
  EXPECT_EQ(got[4].Name, u"BODY");
  EXPECT_EQ(got[4].Value, u" two words") << "values keep their blanks after the item is trimmed";
  EXPECT_TRUE(SplitCmdLineParams(u" ; ;").empty());
}

TEST(CmdLineParams, HelpersTable) {
  EXPECT_EQ(StripEnclosingQuotes(u"\"\"a b\"\""), u"a b");
  // A lone quote is both the first and the last character but not a pair, so it must stay.
  EXPECT_EQ(StripEnclosingQuotes(u"\""), u"\"");
  EXPECT_EQ(StripEnclosingQuotes(u"\"a"), u"\"a");

  // Each recognised word is paired with the opposite default, so the expected result cannot come
  // from the default by accident. "maybe" is tried with both defaults to show that it passes
  // through.
  const struct {
    const char16_t *Value;
    bool Default;
    bool Expected;
  } bools[] = {{u"yes", false, true},   {u"Checked", false, true}, {u"-1", true, false}, {u"off", true, false},
               {u"maybe", true, true},  {u"maybe", false, false},  {u"", true, true},   {u"TRUE", false, true}};
  for (const auto &b : bools) EXPECT_EQ(ParseCmdLineBool(b.Value, b.Default), b.Expected) << Utf16ToUtf8(b.Value);

  // Names must match as a whole, so PASSWORDS and INPUT are left alone. A switch in front of the
  // first name does not hide it: "/REFILTER PWD = x y" loses everything after "=" up to the ";",
  // the leading blank included.
  const struct {
    const char16_t *In;
    const char16_t *Out;
  } redactions[] = {
      {u"FOLDER=Inbox;PASSWORD=secret;USER=Work", u"FOLDER=Inbox;PASSWORD=***;USER=Work"},
      {u"p=abc", u"p=***"},
      {u"/REFILTER PWD = x y;NOREAD", u"/REFILTER PWD =***;NOREAD"},
      {u"PATH=/tmp;PASSWORDS", u"PATH=/tmp;PASSWORDS"},
      {u"/ADD U=a;INPASSWORD=in1;OUTPWD=out2;INPUT=keep", u"/ADD U=a;INPASSWORD=***;OUTPWD=***;INPUT=keep"},
  };
  for (const auto &r : redactions) EXPECT_EQ(RedactCmdLineSecrets(r.In), r.Out) << Utf16ToUtf8(r.In);

  // Blanks around the URL go and "%20" is decoded. An empty host or "localhost" means this
  // machine; a URL naming another host gives an empty text.
  EXPECT_EQ(ExpandCmdLineFileName(u" file:///tmp/a%20b.eml "), u"/tmp/a b.eml");
  EXPECT_EQ(ExpandCmdLineFileName(u"file://localhost/tmp/x"), u"/tmp/x");
  EXPECT_EQ(ExpandCmdLineFileName(u"file://elsewhere/tmp/x"), u"");
  EXPECT_EQ(ExpandCmdLineFileName(u"/abs/x.eml"), u"/abs/x.eml");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(ExpandCmdLineFileName(u"x.eml"), Utf8ToUtf16(cwd) + u"/x.eml");
}

// The ignore mark counts only for "*" alone. "HOME*" still finds Homework, and "**" is a contains
// pattern with nothing between its stars, so it selects all five accounts.
TEST_F(CmdLineTasks, AccountPatternsSelectByNameAndLeaveIgnoredOutOfAll) {
  const struct {
    const char16_t *Pattern;
    std::vector<std::u16string> Expected;
  } cases[] = {
      {u"*", {u"Work", u"Home", u"Star*Mail"}},
      {u"WORK", {u"Work"}},
      {u"HOME*", {u"Home", u"Homework"}},
      {u"*WORK", {u"Work", u"Homework"}},
      {u"*WORK*", {u"Work", u"Homework"}},
      {u"*", {u"Work", u"Home", u"Star*Mail"}},
      {u"STAR\\*MAIL", {u"Star*Mail"}},
      {u"**", {u"Work", u"Home", u"Homework", u"Archive", u"Star*Mail"}},
      {u"NONE", {}},
  };
  for (const auto &c : cases) {
    std::vector<TCmdLineAccount> found;
    AddAccountsMatching(c.Pattern, found);
    std::vector<std::u16string> names;
    for (const auto &a : found) names.push_back(a.Name);
    EXPECT_EQ(names, c.Expected) << Utf16ToUtf8(c.Pattern);
  }
  // Accounts already listed are not added again.
  std::vector<TCmdLineAccount> found;
  // "*WORK" matches Work and Homework, but Work is already listed, so the total is two and not
  // three.
  AddAccountsMatching(u"WORK", found);
  AddAccountsMatching(u"*WORK", found);
  EXPECT_EQ(found.size(), 2u);
}

TEST_F(CmdLineTasks, CheckAndSendPostTheirRequestsWithTheAccounts) {
  TRecordingMainWindow window;
  EXPECT_TRUE(QueueCmdLineCommand(u"/CHECK Work"));
  ASSERT_TRUE(window.WaitFor(1));
  EXPECT_EQ(window.Messages[0].Msg, WM_CMDLINE_REQUEST);
  EXPECT_EQ(window.Messages[0].W, kRequestCheck);
  EXPECT_EQ(window.Messages[0].Accounts, (std::vector<std::u16string>{u"Work"}));
  EXPECT_TRUE(HasRunningImports()) << "the job stays until the main window is done";
  // The job is still registered at this point, so the test ends it in place of the main window.
  RemoveRunningImport(kSendCheckJob);

  // /CHECKME is "/CHECK" with ME, which names no account: the main window
  // hears of it, to report it. "/CHECK" alone names nothing and posts nothing.
  EXPECT_TRUE(QueueCmdLineCommand(u"/CHECKME"));
  EXPECT_TRUE(QueueCmdLineCommand(u"/CHECK"));
  EXPECT_TRUE(QueueCmdLineCommand(u"/check *;*WORK*;nobody*"));
  ASSERT_TRUE(window.WaitFor(3));
  EXPECT_EQ(window.Messages[1].Accounts, (std::vector<std::u16string>{}));
  EXPECT_EQ(window.Messages[1].Unknown, (std::vector<std::u16string>{u"ME"}));
  RemoveRunningImport(kSendCheckJob);
  // The items are worked through from left to right: "*" gives Work, Home and Star*Mail, then
  // "*WORK*" finds Work again and adds only Homework at the end. "nobody*" selects nothing and is
  // reported, in upper case.
  EXPECT_EQ(window.Messages[2].Accounts, (std::vector<std::u16string>{u"Work", u"Home", u"Star*Mail", u"Homework"}));
  EXPECT_EQ(window.Messages[2].Unknown, (std::vector<std::u16string>{u"NOBODY*"}));

  EXPECT_TRUE(QueueCmdLineCommand(u"/sendall"));
  ASSERT_TRUE(window.WaitFor(5));
  EXPECT_EQ(window.Messages[3].W, kRequestSend);
  EXPECT_EQ(window.Messages[3].Accounts, (std::vector<std::u16string>{u"Work", u"Home", u"Star*Mail"}));
  EXPECT_TRUE(window.Messages[3].Unknown.empty());
  EXPECT_EQ(window.Messages[4].W, kRequestSmartExit);
  window.Settle();
  // One message each from "/CHECK Work", "/CHECKME" and the pattern list, and two from "/sendall",
  // make five. An extra one would mean that "/CHECK" alone had posted something.
  EXPECT_EQ(window.Messages.size(), 5u);
}

// "/CHECKALL" and "/SENDALL" of the program's own command line ask for the
// smart exit after their request; handed over by a second start (also from a
// "/BATCH" file it names) they leave the running program open.
TEST_F(CmdLineTasks, HandedOverCheckOrSendAllAsksForNoSmartExit) {
  const std::string batch = TempDir() + "/handed.txt";
  WriteFile(batch, "/SENDALL\r\n");
  const struct {
    std::u16string Command;
    bool HandedOver;
    WPARAM Request;
    bool SmartExit;
  } cases[] = {
      {u"/CHECKALL", false, kRequestCheck, true},
      {u"/SENDALL", false, kRequestSend, true},
      {u"/CHECKALL", true, kRequestCheck, false},
      {u"/SENDALL", true, kRequestSend, false},
      {u"/BATCH:" + Utf8ToUtf16(batch), true, kRequestSend, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Command) + (c.HandedOver ? " handed over" : " own"));
    // A new window for each case, so that the counts and indexes below start from an empty list.
    TRecordingMainWindow window;
    EXPECT_TRUE(QueueCmdLineCommand(c.Command, nullptr, c.HandedOver));
    ASSERT_TRUE(window.WaitFor(1));
    // WaitFor returns once the first message is there, but the smart exit comes second. Settling
    // gives an unexpected second message the time to show up before the count.
    window.Settle();
    RemoveRunningImport(kSendCheckJob);
    ASSERT_EQ(window.Messages.size(), c.SmartExit ? 2u : 1u);
    EXPECT_EQ(window.Messages[0].W, c.Request);
    if (c.SmartExit) {
      EXPECT_EQ(window.Messages[1].W, kRequestSmartExit);
    }
  }
}

// The job is normally removed once the main window has finished the request. When the post fails
// nobody would do that, so the task has to take the job back, or HasRunningImports would stay
// true.
TEST_F(CmdLineTasks, ARequestThatCannotBeDeliveredLeavesNoJobBehind) {
  // No main window: the post fails.
  EXPECT_TRUE(QueueCmdLineCommand(u"/SEND Home"));
  ASSERT_TRUE(WaitCmdLineQueueIdle(3000));
  EXPECT_FALSE(HasRunningImports());
}

// All commands are queued before the first check. They run one after another on one thread, so
// message i belongs to case i. Note that "/URL:" is cut from the text passed on while "MsgID:"
// stays, and that "/OPEN:" strips the enclosing quotes.
TEST_F(CmdLineTasks, PostingTasksTable) {
  TRecordingMainWindow window;
  const struct {
    const char16_t *Command;
    std::uint32_t Msg;
    WPARAM W;
    LPARAM L;
    const char16_t *Text;
  } cases[] = {
      {u"/TERMINATE", WM_CMDLINE_TERMINATE, 0, 0, u""},
      {u"/EXIT", WM_CMDLINE_REQUEST, kRequestExitWhenIdle, 1, u""},
      {u"/SMARTEXIT", WM_CMDLINE_REQUEST, kRequestSmartExit, 0, u""},
      {u"/ACTIVATE", WM_CMDLINE_ACTIVATE, 0, 0, u""},
      {u"/MIN", WM_CMDLINE_MINIMIZE, 0, 0, u""},
      {u"/REFRESHAB", WM_CMDLINE_REQUEST, kRequestRefreshAddrBook, 0, u""},
      {u"/MsgID:<a@b.example>", WM_CMDLINE_REQUEST, kRequestOpenLink, 0, u"MsgID:<a@b.example>"},
      {u"/URL:https://example.org/", WM_CMDLINE_REQUEST, kRequestOpenLink, 0, u"https://example.org/"},
      {u"mailto:a@b.example?subject=x", WM_CMDLINE_OPEN_FILES, 5, 0, u"mailto:a@b.example?subject=x"},
      {u"/OPEN:\"/tmp/some file.eml\"", WM_CMDLINE_OPEN, 100, 0, u"/tmp/some file.eml"},
      {u"/O:x.eml", WM_CMDLINE_OPEN, 100, 0, u"x.eml"},
      {u"PLvars:values a=1", WM_CMDLINE_VARS, 0, 0, u"PLvars:values a=1"},
  };
  for (const auto &c : cases) ASSERT_TRUE(QueueCmdLineCommand(c.Command)) << Utf16ToUtf8(c.Command);
  ASSERT_TRUE(window.WaitFor(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TRecordedMessage &m = window.Messages[i];
    EXPECT_EQ(m.Msg, cases[i].Msg) << Utf16ToUtf8(cases[i].Command);
    EXPECT_EQ(m.W, cases[i].W) << Utf16ToUtf8(cases[i].Command);
    EXPECT_EQ(m.L, cases[i].L) << Utf16ToUtf8(cases[i].Command);
    EXPECT_EQ(m.Text, cases[i].Text) << Utf16ToUtf8(cases[i].Command);
  }
  EXPECT_TRUE(CmdLineMailRequested());
  EXPECT_TRUE(QueueCmdLineCommand(u"/LDIFNOUTF"));
  EXPECT_TRUE(QueueCmdLineCommand(u"/IMAPTRACE"));
  window.Settle();
  EXPECT_TRUE(LdifNoUtf8());
  // "/LDIFNOUTF" and "/IMAPTRACE" post nothing to the main window, so the count is still that of
  // the table.
  EXPECT_EQ(window.Messages.size(), std::size(cases));
}

TEST_F(CmdLineTasks, DataAndAccountTasksGoToTheirHooks) {
  std::vector<std::u16string> calls;
  // The hook gets the switch in the table's spelling and the rest of the text untouched: "/import
  // folder=Inbox" arrives as "/IMPORT" and " folder=Inbox", with its leading blank. The "/ADD"
  // hook gets only the rest.
  CmdLineServices().DataTask = [&calls](const std::u16string &sw, const std::u16string &cmd) {
    calls.push_back(sw + u"|" + cmd);
  };
  CmdLineServices().AddUserTask = [&calls](const std::u16string &cmd) { calls.push_back(u"ADD|" + cmd); };
  for (const char16_t *c : {u"/MAIL to=a@b", u"/import folder=Inbox", u"/LDIFEXPORT x", u"/FOCUS F=Sent",
                            u"/ADD NAME=New"})
    ASSERT_TRUE(QueueCmdLineCommand(c));
  // The tasks fill the list from the queue thread, so it may be read only after the queue has gone
  // idle.
  ASSERT_TRUE(WaitCmdLineQueueIdle(3000));
  EXPECT_EQ(calls, (std::vector<std::u16string>{u"/MAIL| to=a@b", u"/IMPORT| folder=Inbox", u"/LDIFEXPORT| x",
                                                u"/FOCUS| F=Sent", u"ADD| NAME=New"}));
}

TEST_F(CmdLineTasks, BatchFilesRunInPlaceAndASelfIncludingOneEnds) {
  const std::string dir = TempDir();
  WriteFile(dir + "/inner.txt", "/EXIT\n");
  // The nested reference stands between two other commands to show the order of running, and its
  // path is quoted. The last line is no command and must post nothing.
  WriteFile(dir + "/outer.txt", "/ACTIVATE\r\n/BATCH:\"" + dir + "/inner.txt\"\r\n/MIN\r\nnot a command\r\n");
  TRecordingMainWindow window;
  EXPECT_TRUE(QueueCmdLineCommand(Utf8ToUtf16("/BATCH:" + dir + "/outer.txt")));
  ASSERT_TRUE(window.WaitFor(3));
  EXPECT_EQ(window.Messages[0].Msg, WM_CMDLINE_ACTIVATE);
  EXPECT_EQ(window.Messages[1].W, kRequestExitWhenIdle) << "the inner file runs at its place";
  EXPECT_EQ(window.Messages[2].Msg, WM_CMDLINE_MINIMIZE);

  // The return value tells that the text was recognised, not that it could be carried out.
  EXPECT_TRUE(QueueCmdLineCommand(u"/BATCH:/no/such/file")) << "a missing file still counts as taken";

  WriteFile(dir + "/self.txt", "/BATCH:" + dir + "/self.txt\n/ACTIVATE\n");
  window.Messages.clear();
  EXPECT_TRUE(QueueCmdLineCommand(Utf8ToUtf16("/BATCH:" + dir + "/self.txt")));
  window.Settle(5000);
  EXPECT_TRUE(WaitCmdLineQueueIdle(0));
  // Each level meets the reference to itself before its own "/ACTIVATE", so the activations are
  // posted only as the levels end, from the innermost outwards. The depth limit of 16 ends the
  // nesting and gives 16 messages.
  EXPECT_EQ(window.Messages.size(), static_cast<std::size_t>(kMaxBatchDepth)) << "one activation per level";
}

// An inbox selects incoming mail by default, while Notes, which is no inbox, starts with neither
// incoming nor outgoing. NOREAD and NORP or NOREPLIED switch off read and replied; in the row with
// OUT, read is off even without NOREAD. "F=Notes;NOREAD;NOREPLIED" leaves no kind at all, so
// nothing is posted.
TEST_F(CmdLineTasks, RefilterChoosesTheFilterKinds) {
  CmdLineServices().ResolveRefilterFolder = [](const std::u16string &folder, const std::u16string &,
                                               const std::u16string &password) {
    static int inbox, notes;
    // Returned unchanged, this means that no folder was found, and the task then posts nothing.
    // The plain "/REFILTER" rows reach the inbox branch, so the task asks for "Inbox" when no
    // folder is named.
    TCmdLineFolder f;
    if (password == u"wrong") return f;
    if (folder == u"Inbox") {
      f.Folder = &inbox;
      f.Kind = TCmdLineFolder::fkInbox;
    } else if (folder == u"Notes") {
      f.Folder = &notes;
    }
    return f;
  };
  TRecordingMainWindow window;
  // incoming, outgoing, read, replied, manual only
  const struct {
    const char16_t *Command;
    std::vector<bool> Expected;  // empty: nothing posted
  } cases[] = {
      {u"/REFILTER NOREAD", {true, false, false, true, false}},
      {u"/REFILTER FOLDER=Notes;MANUAL", {false, false, true, true, true}},
      {u"/REFILTER", {true, false, true, true, false}},
      {u"/REFILTER F=Notes;OUT;NORP", {false, true, false, false, false}},
      {u"/REFILTER F=Notes;NOREAD;NOREPLIED", {}},
      {u"/REFILTER FOLDER=Missing", {}},
      {u"/REFILTER P=wrong", {}},
  };
  for (const auto &c : cases) {
    window.Messages.clear();
    ASSERT_TRUE(QueueCmdLineCommand(c.Command));
    // Some rows expect no message, so the test cannot wait for a count and lets the window settle.
    window.Settle();
    if (c.Expected.empty()) {
      EXPECT_TRUE(window.Messages.empty()) << Utf16ToUtf8(c.Command);
      continue;
    }
    ASSERT_EQ(window.Messages.size(), 1u) << Utf16ToUtf8(c.Command);
    EXPECT_EQ(window.Messages[0].Msg, WM_CMDLINE_REFILTER);
    EXPECT_EQ(window.Messages[0].W, 1u);
    EXPECT_EQ(window.Messages[0].Refilter, c.Expected) << Utf16ToUtf8(c.Command);
  }
}

TEST_F(CmdLineTasks, WaitedRequestsNeverStallTheQueue) {
  // Without a main window the post fails and the task goes on at once.
  EXPECT_TRUE(QueueCmdLineCommand(u"/OP:COMPRESS:Work"));
  // Serves as a marker behind the "/OP:" command: with a single queue thread its flag can be set
  // only after the waiting task has gone on.
  EXPECT_TRUE(QueueCmdLineCommand(u"/LDIFNOUTF"));
  ASSERT_TRUE(WaitCmdLineQueueIdle(3000));
  EXPECT_TRUE(LdifNoUtf8());

  // A main window that drops the request without signalling releases it too.
  TRecordingMainWindow window;
  EXPECT_TRUE(QueueCmdLineCommand(u"/OP:PURGE;EMPTY:Work"));
  EXPECT_TRUE(QueueCmdLineCommand(u"/ACTIVATE"));
  ASSERT_TRUE(window.WaitFor(2));
  EXPECT_EQ(window.Messages[0].W, kRequestFolderOps);
  EXPECT_EQ(window.Messages[0].OpCmd, u"PURGE;EMPTY:Work");
  EXPECT_EQ(window.Messages[1].Msg, WM_CMDLINE_ACTIVATE);
}

TEST_F(CmdLineTasks, DepModeTakesZeroToTwoAndShowsTheMessageOtherwise) {
  for (const char16_t *bad : {u"/SIMULATE_DEP_MODE:3", u"/SIMULATE_DEP_MODE:x"}) ASSERT_TRUE(QueueCmdLineCommand(bad));
  ASSERT_TRUE(WaitCmdLineQueueIdle(3000));
  ASSERT_EQ(Errors.size(), 2u);
  // Searching backwards from position 0 matches only at the start of the text, so whatever follows
  // the first line of the message is left open.
  EXPECT_EQ(Errors[0].rfind(u"\"3\" is an invalid argument for /SIMULATE_DEP_MODE\r\n", 0), 0u);
  EXPECT_EQ(Errors[1].rfind(u"\"x\" is an invalid argument", 0), 0u);
  EXPECT_EQ(SimulatedDepMode(), -1) << "nothing changed";
  ASSERT_TRUE(QueueCmdLineCommand(u"/simulate_dep_mode:2"));
  ASSERT_TRUE(WaitCmdLineQueueIdle(3000));
  EXPECT_EQ(SimulatedDepMode(), 2);
}

TEST_F(CmdLineTasks, ASimulatedFaultIsReportedAndLaterCommandsStillRun) {
  TRecordingMainWindow window;
  ASSERT_TRUE(QueueCmdLineCommand(u"/SIMULATE_EXCEPTION:ACCESS_VIOLATION"));
  ASSERT_TRUE(WaitCmdLineQueueIdle(3000));
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find(u"Access violation"), std::u16string::npos);
  ASSERT_TRUE(QueueCmdLineCommand(u"/SIMULATE_EXCEPTION:division_by_zero"));
  ASSERT_TRUE(QueueCmdLineCommand(u"/SIMULATE_EXCEPTION:OTHER"));
  ASSERT_TRUE(WaitCmdLineQueueIdle(3000));
  // Three faults were asked for but only two are reported: "OTHER" is accepted as a command and
  // shows no error.
  ASSERT_EQ(Errors.size(), 2u);
  EXPECT_EQ(Errors[1], u"Division by zero");
  // Shows that the queue still takes and runs commands after the faults.
  ASSERT_TRUE(QueueCmdLineCommand(u"/ACTIVATE"));
  EXPECT_TRUE(window.WaitFor(1));
}

TEST_F(CmdLineTasks, ACommandQueuedDuringTheThreadsWaitRunsOnThatThread) {
  TRecordingMainWindow window;
  ASSERT_TRUE(QueueCmdLineCommand(u"/ACTIVATE"));
  ASSERT_TRUE(window.WaitFor(1));
  // Read after the first message has arrived, so the thread that ran the command is already
  // counted.
  const std::uint32_t starts = CmdLineQueueThreadStarts();
  // Must stay well below the three seconds. With a longer sleep the thread could end first, and
  // the next command would start a new one.
  SleepMs(1500);  // inside the thread's three-second wait
  ASSERT_TRUE(QueueCmdLineCommand(u"/MIN"));
  ASSERT_TRUE(window.WaitFor(2));
  EXPECT_EQ(CmdLineQueueThreadStarts(), starts) << "no new queue thread started";
}

}  // namespace
