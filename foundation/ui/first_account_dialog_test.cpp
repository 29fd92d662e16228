/*
 * Tests the way from typed answers to a first account, and the welcome step after it. The
 * parameter tests pass the built text through SplitCmdLineParams and look at the parsed list, so
 * they check quoting and splitting together. The dialog tests run the real dialog with a hook in
 * place of the user, while the fixture replaces the account services with a recorder and a
 * counter. Those services and the hook are process-wide, so the fixture puts the services back and
 * clears the hook after each test.
 */
#include "foundation/ui/first_account_dialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/app_hooker.h"
#include "foundation/cmdline_tasks.h"
#include "foundation/neighbour_services.h"
#include "platform/message_loop.h"

namespace {

// The marker for a missing name keeps it apart from a parameter whose value is empty. Names
// compare exactly and are expected in upper case: Port_Pop_TLS is looked up as PORT_POP_TLS.
std::u16string Value(const std::vector<TCmdLineParam> &Params, const std::u16string &Name) {
  for (const auto &p : Params)
    if (p.Name == Name) return p.Value;
  return u"<none>";
}

// For switches such as IMAP, where being there is the whole message.
bool Has(const std::vector<TCmdLineParam> &Params, const std::u16string &Name) {
  for (const auto &p : Params)
    if (p.Name == Name) return true;
  return false;
}

// Stands in for the account creation: a recorded command raises the count from 0 to 1, which
// RunFirstAccountDialog reads as an account made. No real account is needed.
class FirstAccountTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The copies must be taken before the members below are replaced.
    fOldCmd = CmdLineServices();
    fOldModel = ModelServices();
    CmdLineServices().AddUserTask = [this](const std::u16string &cmd) {
      fAdded.push_back(cmd);
      fAccounts = 1;
    };
    // Reads the member at each call, so a test can change the count at any time.
    ModelServices().AccountCount = [this] { return fAccounts; };
  }
  void TearDown() override {
    FirstAccountDialogAnswerHook() = nullptr;
    // The replaced functions hold this fixture's pointer and must not stay in the services once it
    // is gone.
    CmdLineServices() = fOldCmd;
    ModelServices() = fOldModel;
  }
  TCmdLineServices fOldCmd;
  TModelServices fOldModel;
  std::vector<std::u16string> fAdded;
  int fAccounts = 0;
};

}  // namespace

// The answers survive the way through the command-line parameter list,
// whatever quotes and separators the name holds; a server's port leaves its
// host and goes, with the security it stands for, to the account's ports.
TEST(FirstAccountParams, AnswersReachTheAccountCreationUnchanged) {
  struct TCase {
    TFirstAccountAnswers A;
    std::u16string In, Out;
  };
  // The second name holds an apostrophe, a semicolon and double quotes, and must come back whole.
  // In the third case "[::1]:465" loses its brackets and port, which leaves "::1" as the host.
  const std::vector<TCase> cases = {
      {{u"Ann Example", u"ann@example.org", u"pop.example.org", u"smtp.example.org:587", false},
       u"pop.example.org", u"smtp.example.org"},
      {{u"O'Brien; \"Pat\"", u"pat@example.org", u"imap.example.org", u"smtp.example.org", true},
       u"imap.example.org", u"smtp.example.org"},
      {{u"", u"x@example.org", u"in.example.org:995", u"[::1]:465", false}, u"in.example.org", u"::1"},
  };
  for (const TCase &c : cases) {
    const TFirstAccountAnswers &a = c.A;
    SCOPED_TRACE(std::string(a.Address.begin(), a.Address.end()));
    const auto params = SplitCmdLineParams(FirstAccountAddParams(a));
    EXPECT_EQ(Value(params, u"USER"), a.Address);
    EXPECT_EQ(Value(params, u"FROMADDR"), a.Address);
    EXPECT_EQ(Value(params, u"IN"), c.In);
    EXPECT_EQ(Value(params, u"OUT"), c.Out);
    // An empty name adds no FROMNAME at all, so the marker for a missing name is expected.
    EXPECT_EQ(Value(params, u"FROMNAME"), a.Name.empty() ? u"<none>" : a.Name);
    EXPECT_EQ(Has(params, u"IMAP"), a.Imap);
  }
}

// Direct TLS on 995, 993 and 465 with the port as the account's TLS port;
// STARTTLS on any other port, which becomes the plain port, required unless
// the user chose to go without TLS where a server offers none.
TEST(FirstAccountParams, PortsChooseTheConnectionSecurity) {
  struct TCase {
    std::u16string In;
    bool Imap;
    std::u16string Out;
    std::vector<std::pair<std::u16string, std::u16string>> Expected;  // name, value ("" for a switch)
    // Names that must not appear; they catch a text that carries parameters of both security
    // branches.
    std::vector<std::u16string> Absent;
    bool AllowWithoutTls = false;
  };
  // The rows cover both servers on STARTTLS, both on direct TLS, and a mix of 993 with 587. The
  // fourth has a port on one side only. The last allows going without TLS, so STARTTLS stays but
  // the two "required" parameters must be gone.
  const std::vector<TCase> cases = {
      {u"localhost:39625", false, u"localhost:2525",
       {{u"STARTTLS", u""}, {u"POPPORT", u"39625"}, {u"SMTPSTARTTLS", u""}, {u"SMTPPORT", u"2525"},
        {u"_RECEIVESTARTTLSREQUIRED", u"1"}, {u"_SENDSTARTTLSREQUIRED", u"1"}},
       {u"TLS", u"SMTPTLS", u"IMAPPORT"}},
      {u"pop.example.org:995", false, u"smtp.example.org:465",
       {{u"TLS", u""}, {u"PORT_POP_TLS", u"995"}, {u"SMTPTLS", u""}, {u"PORT_SMTP_TLS", u"465"}},
       {u"STARTTLS", u"POPPORT", u"SMTPPORT", u"SMTPSTARTTLS", u"_RECEIVESTARTTLSREQUIRED",
        u"_SENDSTARTTLSREQUIRED"}},
      {u"[::1]:993", true, u"smtp.example.org:587",
       {{u"TLS", u""}, {u"PORT_IMAP_TLS", u"993"}, {u"SMTPSTARTTLS", u""}, {u"SMTPPORT", u"587"},
        {u"_SENDSTARTTLSREQUIRED", u"1"}},
       {u"PORT_POP_TLS", u"POPPORT", u"_RECEIVESTARTTLSREQUIRED"}},
      {u"imap.example.org:143", true, u"smtp.example.org",
       {{u"STARTTLS", u""}, {u"IMAPPORT", u"143"}, {u"SMTPSTARTTLS", u""}, {u"_RECEIVESTARTTLSREQUIRED", u"1"}},
       {u"TLS", u"SMTPPORT", u"POPPORT"}},
      {u"pop.example.org", false, u"smtp.example.org",
       {{u"STARTTLS", u""}, {u"SMTPSTARTTLS", u""}},
       {u"POPPORT", u"SMTPPORT", u"TLS", u"_RECEIVESTARTTLSREQUIRED", u"_SENDSTARTTLSREQUIRED"}, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.In.begin(), c.In.end()) + " " + std::string(c.Out.begin(), c.Out.end()));
    const auto params = SplitCmdLineParams(
        FirstAccountAddParams({u"Ann", u"ann@example.org", c.In, c.Out, c.Imap, c.AllowWithoutTls}));
    for (const auto &[name, value] : c.Expected) {
      SCOPED_TRACE(std::string(name.begin(), name.end()));
      EXPECT_TRUE(Has(params, name));
      // An empty expected value marks a switch, for which presence is enough.
      if (!value.empty()) {
        EXPECT_EQ(Value(params, name), value);
      }
    }
    for (const auto &name : c.Absent) EXPECT_FALSE(Has(params, name)) << std::string(name.begin(), name.end());
  }
}

TEST(FirstAccountParams, OnlyUsableAnswersAreAccepted) {
  // Each case alters a fresh copy of these valid answers in at most one field, so a wrong verdict
  // points to one rule.
  const TFirstAccountAnswers good{u"Ann", u"ann@example.org", u"pop.example.org", u"smtp.example.org", false};
  struct TCase {
    const char *What;
    void (*Change)(TFirstAccountAnswers &);
    bool Valid;
  };
  // The port cases mark the limits: 70000 is above the highest port 65535, 0 is refused, and so is
  // a colon with nothing after it, although a server without a colon is fine.
  const std::vector<TCase> cases = {
      {"complete", [](TFirstAccountAnswers &) {}, true},
      {"no @", [](TFirstAccountAnswers &a) { a.Address = u"ann.example.org"; }, false},
      {"two @", [](TFirstAccountAnswers &a) { a.Address = u"a@b@example.org"; }, false},
      {"a blank in the address", [](TFirstAccountAnswers &a) { a.Address = u"a n@example.org"; }, false},
      {"a separator in the address", [](TFirstAccountAnswers &a) { a.Address = u"a;IMAP@example.org"; }, false},
      {"no incoming server", [](TFirstAccountAnswers &a) { a.IncomingServer.clear(); }, false},
      {"a server with a blank", [](TFirstAccountAnswers &a) { a.SmtpServer = u"smtp example"; }, false},
      {"a server with a port", [](TFirstAccountAnswers &a) { a.SmtpServer = u"smtp.example.org:465"; }, true},
      {"a port out of range", [](TFirstAccountAnswers &a) { a.SmtpServer = u"smtp.example.org:70000"; }, false},
      {"a port of 0", [](TFirstAccountAnswers &a) { a.IncomingServer = u"pop.example.org:0"; }, false},
      {"an empty port", [](TFirstAccountAnswers &a) { a.IncomingServer = u"pop.example.org:"; }, false},
      {"an IPv6 server with a port", [](TFirstAccountAnswers &a) { a.IncomingServer = u"[::1]:993"; }, true},
      {"a line break in the name", [](TFirstAccountAnswers &a) { a.Name = u"A\nB"; }, false},
  };
  for (const TCase &c : cases) {
    TFirstAccountAnswers a = good;
    c.Change(a);
    EXPECT_EQ(FirstAccountAnswersValid(a), c.Valid) << c.What;
  }
}

TEST_F(FirstAccountTest, AcceptedDialogMakesTheAccountThroughTheAddCommand) {
  FirstAccountDialogAnswerHook() = [](TFirstAccountDlg &D) {
    // The hook gets the dialog before anything is filled in, so this also checks that empty fields
    // cannot be accepted.
    EXPECT_FALSE(D.CanAccept());  // empty at first
    D.SetAnswers({u"Ann", u"ann@example.org", u"imap.example.org", u"smtp.example.org", true});
    return true;
  };
  EXPECT_TRUE(RunFirstAccountDialog());
  // An ASSERT, because the next line indexes the first entry and must not run on an empty list.
  ASSERT_EQ(fAdded.size(), 1u);
  EXPECT_EQ(Value(SplitCmdLineParams(fAdded[0]), u"IN"), u"imap.example.org");
}

// A bad port keeps OK disabled and the line under the fields names the field
// and what is wrong with it; a good one clears the line.
TEST_F(FirstAccountTest, ABadPortIsNamedInTheDialog) {
  struct TCase {
    std::u16string In, Out;
    bool CanAccept;
    const char *ErrorPart;
  };
  // The third server lacks its closing bracket. Only the start of each message is compared: the
  // field name and the first words of the parser's reason.
  const TCase cases[] = {
      {u"localhost:99999", u"localhost", false, "Incoming server: The port"},
      {u"localhost", u"localhost:x", false, "SMTP server: The port"},
      {u"[::1:993", u"localhost", false, "Incoming server: An address in brackets"},
      {u"localhost:39625", u"[::1]:2525", true, ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.ErrorPart);
    TFirstAccountDlg dialog;
    // The dialog is never shown: setting the texts fires the change signals, which already refresh
    // the error line.
    dialog.SetAnswers({u"Ann", u"ann@example.org", c.In, c.Out, false});
    EXPECT_EQ(dialog.CanAccept(), c.CanAccept);
    if (c.CanAccept) {
      EXPECT_TRUE(dialog.ErrorText().isEmpty());
    } else {
      EXPECT_TRUE(dialog.ErrorText().startsWith(QString::fromUtf8(c.ErrorPart))) << dialog.ErrorText().toStdString();
    }
  }
}

TEST_F(FirstAccountTest, CancelledOrInvalidDialogMakesNothing) {
  // Two ways to no account: the hook refuses, or it agrees but leaves an address without @, which
  // RunFirstAccountDialog turns down through CanAccept.
  const std::vector<std::function<bool(TFirstAccountDlg &)>> answers = {
      [](TFirstAccountDlg &) { return false; },
      [](TFirstAccountDlg &D) {
        D.SetAnswers({u"Ann", u"not an address", u"in", u"out", false});
        return true;
      },
  };
  for (const auto &answer : answers) {
    FirstAccountDialogAnswerHook() = answer;
    EXPECT_FALSE(RunFirstAccountDialog());
    EXPECT_FALSE(FirstAccountDialogWasAccepted());
  }
  // Looked at after both runs, so neither may have sent a command.
  EXPECT_TRUE(fAdded.empty());
}

// Accepted, but the account creation made nothing: the start failed.
TEST_F(FirstAccountTest, AnAcceptedDialogWithoutAnAccountIsAFailure) {
  // Replaces the fixture's version and leaves the count at 0, so the command is recorded but no
  // account appears.
  CmdLineServices().AddUserTask = [this](const std::u16string &cmd) { fAdded.push_back(cmd); };
  FirstAccountDialogAnswerHook() = [](TFirstAccountDlg &D) {
    D.SetAnswers({u"Ann", u"ann@example.org", u"pop.example.org", u"smtp.example.org", false});
    return true;
  };
  EXPECT_FALSE(RunFirstAccountDialog());
  EXPECT_EQ(fAdded.size(), 1u);
  // This flag is what separates the case from a cancelled dialog, which returns false as well.
  EXPECT_TRUE(FirstAccountDialogWasAccepted());
}

// The edition's first run: the account's welcome message, then the folder
// tree rebuilt and the Inbox selected in the main window.
TEST_F(FirstAccountTest, WelcomeMessageThenFolderTreeAndInboxRequests) {
  struct TPost {
    std::uint32_t Msg;
    WPARAM W;
    LPARAM L;
  };
  std::vector<TPost> posts;
  // The handler writes to the local list by reference, so the target has to be freed before the
  // test ends.
  HWND target = AllocateMessageTarget([&posts](TWindowMessage &m) -> LRESULT {
    posts.push_back({m.Msg, m.WParam, m.LParam});
    return 0;
  });
  // The fixture does not save these hooks, so the test keeps its own copy.
  const auto oldHooks = MainWindowHooks();
  MainWindowHooks().MessageTarget = [target] { return target; };
  int inbox = 0, made = 0;
  // The hooker asks for a welcome message only when there is an account; with 0 the second post
  // would be missing.
  fAccounts = 1;
  // The address of a local int serves as the Inbox pointer; the test only compares it and never
  // uses it as a folder.
  ModelServices().CreateWelcomeMessage = [&inbox, &made]() -> void * {
    ++made;
    return &inbox;
  };
  GetAppHooker()->CreateWelcomeMessageAndFocusInbox();
  // The requests are posted, not sent, so they reach the handler only when the queue is run.
  ProcessMessages();
  EXPECT_EQ(made, 1);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].Msg, 3051u);
  EXPECT_EQ(posts[0].W, 111u);
  // The order counts: the tree is rebuilt first, then the Inbox is selected in it.
  EXPECT_EQ(posts[1].Msg, 3071u);
  EXPECT_EQ(posts[1].W, 8u);
  EXPECT_EQ(posts[1].L, reinterpret_cast<LPARAM>(&inbox));
  // The hooks go back first, so that nothing is directed to the target once it is freed.
  MainWindowHooks() = oldHooks;
  DeallocateMessageTarget(target);
}
