/*
 * Runs load jobs of EWS accounts against a scripted fake of the bridge library, and checks the
 * calls the library got, the lines in the account's log and the values left in the account. A
 * script is a list of tab-separated lines that give the fake its folders, mails, counts and
 * failures. A test of a load sets the fake or the library path first, then makes the account, then
 * runs the load and waits for it, since the job works on a thread of its own. Two more tests check
 * the display texts and the factory of the load task without running a load.
 */
#include "connectors/ews/ews_connection_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "connectors/ews/ews_mail_folder.h"
#include "connectors/ews/ews_test_support.h"
#include "net/tasks/mail_checker_hooks.h"
#include "tests/support/saved_state.h"

namespace {

using ews_test::EwsTest;

// The third field of a folder line is its parent's key: it is empty for Inbox and "inbox-key" for
// Sub, so the server reports Inbox with Sub below it. A local folder whose key is not listed here
// counts as gone from the server.
const std::vector<std::string> kTwoFolders = {
    "password\tS3cret-Pa55word",
    "folder\tRoots\t\tinbox-key\tInbox\t1/3\t1/4\tck1",
    "folder\tFolders\tinbox-key\tsub-key\tSub\t0\t1\tck2",
};

class EwsLoadTest : public EwsTest {
protected:
  // A folder of the account's tree that came from the server under Key.
  TMailFolder *ServerFolder(TUser *U, const std::u16string &Name, const std::string &Key) {
    auto *F = new ews::TEwsMailFolder();
    F->AfterConstruction();
    F->SetData(U, U->Folders, Name);
    U->Folders->AddSubFolder(F);
    // The key marks the folder as one that came from the server. A folder made without it, like
    // "Local only" below, stays in the tree when the server does not report it.
    F->SetAStr(ews::kEwsFolderKey, Key);
    return F;
  }
  // The start times the runs gave RefreshFoldersContent, from the fake's record.
  std::vector<std::string> RefreshStarts(ews_test::TFakeBridge &B) {
    std::vector<std::string> R;
    for (const std::string &C : B.CallsOf("RefreshFoldersContent start=")) {
      const std::string Rest = C.substr(std::string("RefreshFoldersContent start=").size());
      // Cuts at the first space after the number: "start=1000 options=..." gives "1000". Without a
      // space find returns npos and the whole rest is taken.
      R.push_back(Rest.substr(0, Rest.find(' ')));
    }
    return R;
  }
};

TEST_F(EwsLoadTest, TheFirstLoadReadsTheTreeThenEverythingAndKeepsTheState) {
  ews_test::TFakeBridge &B = Fake(kTwoFolders);
  TUser *U = Account();
  ASSERT_FALSE(U->GetBool(ews::kEwsTreeKnown));
  ASSERT_EQ(U->GetInt64(ews::kEwsLastRefresh), 0);
  // Taken before the run, because the job stores the time its refresh started; the stored value
  // can equal this one but not lie before it.
  const std::int64_t Before = UnixTimeNow();
  RunLoad(U);
  const std::string Calls = B.Calls();
  // Both texts end in the line break, so a call with further options after these would not match.
  // The positions come from one record of calls, which makes them comparable as an order.
  const std::size_t Schema = Calls.find("LoadFoldersSchema mode=1\n"),
                    Refresh = Calls.find("RefreshFoldersContent start=0 options=-1,-1,0,-1,1,1\n");
  // Both calls must be found before their order is compared: npos is the largest value, so a
  // missing refresh would otherwise pass as coming after the schema.
  ASSERT_NE(Schema, std::string::npos) << Calls;
  ASSERT_NE(Refresh, std::string::npos) << Calls;
  EXPECT_LT(Schema, Refresh);
  EXPECT_TRUE(U->GetBool(ews::kEwsTreeKnown));
  EXPECT_GE(U->GetInt64(ews::kEwsLastRefresh), Before);
  EXPECT_EQ(TextsOf(ews::kEvText).front(), "Folders structure refreshed.");
  ExpectNoPasswordLogged();
}

TEST_F(EwsLoadTest, TheTreeLoadsOnRunsOneSixAndElevenAndTheTenthRunLoadsEverything) {
  std::vector<std::string> Script = kTwoFolders;
  Script.insert(Script.end(), {"stats\tinbox-key\t1", "mail\tinbox-key\tm1\tOne"});
  ews_test::TFakeBridge &B = Fake(Script);
  TUser *U = Account();
  // A nonzero newest time makes the two answers distinguishable: 777 in an ordinary run, 0 in a
  // full one.
  ServerFolder(U, u"Inbox", "inbox-key")->SetInt64(ews::kEwsFolderNewest, 777);
  // With the tree already known, the schema call of run 1 can come only from the run count, not
  // from a missing tree.
  U->SetBool(ews::kEwsTreeKnown, true);
  U->SetInt64(ews::kEwsLastRefresh, 1000);
  std::vector<int> SchemaRuns;
  std::vector<std::string> Raw;
  for (int Run = 1; Run <= 11; ++Run) {
    // The fake's record grows over all runs, so a run is judged by what it added to the counts
    // taken here.
    const std::size_t Before = B.CallsOf("LoadFoldersSchema").size(), RawBefore = B.CallsOf("rawtime ").size();
    RunLoad(U);
    if (B.CallsOf("LoadFoldersSchema").size() > Before) SchemaRuns.push_back(Run);
    const std::vector<std::string> All = B.CallsOf("rawtime ");
    ASSERT_EQ(All.size(), RawBefore + 2);  // one question from each of the folder's two threads
    Raw.push_back(All.back());
  }
  EXPECT_EQ(SchemaRuns, (std::vector<int>{1, 6, 11}));
  const std::vector<std::string> Starts = RefreshStarts(B);
  ASSERT_EQ(Starts.size(), 11u);
  // Run 1 starts from the stored 1000. Each later ordinary run starts from the time an earlier run
  // saved, a clock value the test can only bound from below; run 10 starts from 0.
  EXPECT_EQ(Starts[0], "1000");
  for (int Run = 2; Run <= 11; ++Run) {
    SCOPED_TRACE(Run);
    if (Run == 10) EXPECT_EQ(Starts[Run - 1], "0");
    else EXPECT_GT(std::stoll(Starts[Run - 1]), 1000);
  }
  // Every tenth run the folders are loaded from the start as well.
  for (int Run = 1; Run <= 11; ++Run)
    EXPECT_EQ(Raw[Run - 1], Run == 10 ? "rawtime inbox-key=0" : "rawtime inbox-key=777") << Run;
}

TEST_F(EwsLoadTest, ASecondLoadWhileOneRunsFinishesWithoutCallingTheLibrary) {
  // "block" keeps the first load inside its library call until Release, so the second one surely
  // meets a running load.
  ews_test::TFakeBridge &B = Fake({"block", "threads\t2"});
  TUser *U = Account();
  U->SetBool(ews::kEwsTreeKnown, true);
  U->SetInt64(ews::kEwsLastRefresh, 5);
  ews::TEwsConnectionCentreTask &First = Task(U);
  First.Execute();
  // Waits in steps of a millisecond, at most 3000 of them, until callbacks arrive; they show that
  // the first job is inside the refresh and holds the facade's load.
  for (int I = 0; I < 3000 && B.Callbacks() < 10; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(B.Callbacks(), 10);
  const std::string CallsBefore = B.Calls();
  ews::TEwsConnectionCentreTask &Second = Task(U);
  Second.Execute();
  // The first load is still blocked here, so this wait would run out if the second job queued
  // behind it instead of ending at once.
  ASSERT_TRUE(Second.WaitJob(30000));
  EXPECT_EQ(Second.State(), mtsFinished);
  EXPECT_EQ(B.CallsOf("RefreshFoldersContent").size(), 1u);
  EXPECT_EQ(B.CallsOf("ConnectAccount").size(), 1u);
  // Must come before the wait for the first task, whose job cannot end while the fake blocks.
  B.Release();
  ASSERT_TRUE(First.WaitJob(30000));
  EXPECT_EQ(First.State(), mtsFinished);
}

TEST_F(EwsLoadTest, AFolderTheServerNoLongerReportsLeavesTheTreeAndKeepsItsFiles) {
  Fake(kTwoFolders);
  TUser *U = Account();
  TMailFolder *Kept = ServerFolder(U, u"Inbox", "inbox-key");
  TMailFolder *Gone = ServerFolder(U, u"Old projects", "gone-key");
  // Has no server key, so the missing report about it must not remove it.
  TMailFolder *Local = Sub(U, U->Folders, u"Local only");
  const std::string File = fDir.Path() + "/old-projects.PLB";
  std::ofstream(File) << "stored mail";
  RunLoad(U);
  // FindSubfolder gives a position, negative when the folder is not there. Inbox keeps position 0;
  // for the local folder any position will do, as the others around it may change.
  EXPECT_EQ(U->Folders->FindSubfolder(Kept), 0);
  EXPECT_LT(U->Folders->FindSubfolder(Gone), 0);
  EXPECT_GE(U->Folders->FindSubfolder(Local), 0);
  EXPECT_EQ(TextsOf(ews::kEvText).front(), "Folder \"Old projects\" deleted while sync with server.");
  EXPECT_TRUE(std::filesystem::exists(File));
}

TEST_F(EwsLoadTest, FailedSchemaOrRefreshLeaveTheRefreshTimeAsItWas) {
  // The two failures fall on either side of the refresh call: a failed schema ends the run before
  // it (0 calls), a failed refresh comes after it was made (1 call).
  struct TCase {
    std::string Failure;
    bool Refreshed;
    std::string Logged;
  } Cases[] = {
      {"schema\tfail\tThe tree is unavailable.", false, "Cannot load folders. The tree is unavailable."},
      {"refresh\tfail\tThe items are unavailable.", true, "The items are unavailable."},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Failure);
    std::vector<std::string> Script = kTwoFolders;
    Script.push_back(C.Failure);
    ews_test::TFakeBridge &B = Fake(Script);
    TUser *U = Account();
    // Neither 0 nor a current time, so both a reset and an update would show. Keeping the old time
    // lets the next run ask again for the items this one missed.
    U->SetInt64(ews::kEwsLastRefresh, 4242);
    RunLoad(U);
    EXPECT_EQ(U->GetInt64(ews::kEwsLastRefresh), 4242);
    EXPECT_EQ(B.CallsOf("RefreshFoldersContent").size(), C.Refreshed ? 1u : 0u);
    const std::vector<std::string> Texts = TextsOf(ews::kEvText);
    EXPECT_NE(std::find(Texts.begin(), Texts.end(), C.Logged), Texts.end());
    // The log entries are shared by the cases; without this a line of the first case could satisfy
    // the second.
    fEntries.clear();
  }
}

TEST_F(EwsLoadTest, TheSummaryCarriesTheCountsOrSaysFinished) {
  // In the second case the statistics announce 4 items and three mails arrive, which gives "3/4".
  // In the third they announce 0 and one mail arrives, giving "1/0".
  struct TCase {
    std::vector<std::string> Script;
    std::string Summary;  // the start of the last log line
  } Cases[] = {
      // No folder made, no item: the run just finished.
      {{"password\tS3cret-Pa55word"}, "Finished"},
      {{"folder\tRoots\t\tinbox-key\tInbox\t0/3\t1/4\tck1", "threads\t3", "stats\tinbox-key\t4",
        "mail\tinbox-key\tm1\tOne", "mail\tinbox-key\tm2\tTwo", "mail\tinbox-key\tm3\tThree",
        "body\tm1\tbody\tHello", "attachment\ta1\taGVsbG8="},
       "Finished. Elapsed 00:00:"},
      // Mails counted without statistics: the average divides by 1.
      {{"folder\tRoots\t\tinbox-key\tInbox\t0/3\t1/4\tck1", "stats\tinbox-key\t0", "mail\tinbox-key\tm1\tOne"},
       "Finished. Elapsed 00:00:"},
  };
  // The attachment content nobody took is not counted (its mails, without
  // their "flags" property, are not stored).
  const std::string Counts[] = {"", "; 1 folders. Received 3/4 items, stored 0 new items, 0 attachments, ",
                                "; 1 folders. Received 1/0 items, stored 0 new items, 0 attachments, "};
  int I = 0;
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Summary + Counts[I]);
    Fake(C.Script);
    TUser *U = Account();
    RunLoad(U);
    const std::vector<std::string> Texts = TextsOf(ews::kEvText);
    ASSERT_FALSE(Texts.empty());
    const std::string &Last = Texts.back();
    if (Counts[I].empty()) {
      EXPECT_EQ(Last, "Finished");
    } else {
      // rfind with position 0 can match only at the start, so this is a prefix test. The prefix
      // stops after the minutes, since the seconds and the time per entity differ from run to run.
      EXPECT_EQ(Last.rfind(C.Summary, 0), 0u) << Last;
      EXPECT_NE(Last.find(Counts[I]), std::string::npos) << Last;
      EXPECT_NE(Last.find("ms per entity."), std::string::npos) << Last;
    }
    fEntries.clear();
    ++I;
  }
}

TEST_F(EwsLoadTest, TheDisplayShowsTheAccountsOwnCounts) {
  Fake({});
  TUser *U = Account();
  ews::TEwsFacade *F = ews::AttachFacade(U->ProtocolHandler(), std::make_unique<ews::TEwsFacade>(U));
  ASSERT_NE(F, nullptr);
  // AttachFacade counted the caller as a job. Without giving that back, the facade's destructor
  // would wait for it without end.
  F->RemoveJob();
  ews::TEwsConnectionCentreTask &T = Task(U);
  // The item part appears once items or a total is known, with "?" for an unknown total: 2 of 0
  // reads "2/?". The message needs a total: 2 of 5 gives "[ 2 / 5 ]", 0 of 5 gives "[Total: 5]".
  struct TCase {
    int Folders, Items, Total, Attachments;
    std::string Param2, Msg;
  } Cases[] = {
      {0, 0, 0, 0, "", ""},
      {0, 0, 0, 2, "2 attachments", ""},
      {3, 0, 0, 2, "3 folders, 2 attachments", ""},
      {3, 2, 5, 1, "3 folders, 2/5 items, 1 attachments", "[ 2 / 5 ]"},
      {0, 0, 5, 0, "0/5 items, 0 attachments", "[Total: 5]"},
      {0, 2, 0, 1, "2/? items, 1 attachments", ""},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Param2);
    F->NumFolders = C.Folders;
    F->NumItems = C.Items;
    F->NumTotalItems = C.Total;
    F->NumAttachments = C.Attachments;
    EXPECT_EQ(Utf16ToUtf8(T.GetParamW(2)), C.Param2);
    // Msg starts with a text so that the cases expecting an empty message prove it is overwritten,
    // not just left alone.
    std::u16string Server, Status, Msg = u"old", XFer, Time;
    T.GetStatusW(Server, Status, Msg, XFer, Time);
    EXPECT_EQ(Utf16ToUtf8(Msg), C.Msg);
    EXPECT_EQ(Server, u"https://ews.test/EWS/Exchange.asmx");
    EXPECT_EQ(Time, u"");
  }
  EXPECT_EQ(T.GetParamW(0), u"Work EWS - Exchange Web Services");
  EXPECT_EQ(T.GetParamW(1), u"0%");
  EXPECT_EQ(T.GetParamW(4), u"");
}

TEST_F(EwsLoadTest, CheckMailOfAnEwsAccountMakesItsLoadTask) {
  // Registers the class of EWS accounts, so it has to run before the account makes its protocol
  // handler.
  ews::InstallEwsHooks();
  TUser *U = Account();
  ASSERT_TRUE(U->EnsureProtocolHandler());
  std::unique_ptr<TMailConnectionCentreTask> T = U->ProtocolHandler()->CreateCheckTask();
  // The factories return the base class, so the cast is what shows which task was really made.
  EXPECT_NE(dynamic_cast<ews::TEwsConnectionCentreTask *>(T.get()), nullptr);
  T = U->ProtocolHandler()->CreateOnlineTask();
  EXPECT_NE(dynamic_cast<ews::TEwsConnectionCentreTask *>(T.get()), nullptr);
}

TEST_F(EwsLoadTest, WithoutALibraryTheLoadEndsAndTheLogSaysWhy) {
  ews::SetEwsLibraryPathForTest(fDir.Path() + "/lib/libpellam-ews.so");
  TUser *U = Account();
  RunLoad(U, mtsError);
  const std::vector<std::string> Texts = TextsOf(ews::kEvText);
  ASSERT_EQ(Texts.size(), 1u);
  EXPECT_NE(Texts[0].find("Unable to load " + fDir.Path() + "/lib/libpellam-ews.so."), std::string::npos);
  // A facade whose connect failed does not stay with the protocol handler, which leaves the place
  // free for the next attempt.
  EXPECT_EQ(Facade(U), nullptr);
  ExpectNoPasswordLogged();
}

TEST_F(EwsLoadTest, AFailedConnectEndsTheTaskInErrorWithTheReasonAndHoldsThePasswordBackFromHttp) {
  const std::string Missing = fDir.Path() + "/lib/libpellam-ews.so";
  struct TCase {
    const char *Name;
    bool Library;               // the fake bridge, or a path with no library
    std::string Password;       // the one the fake expects
    std::u16string Endpoint;
    bool AllowClearText;
    bool Connects;              // the bridge is given the password
    std::string Reason;         // what the task's error holds; empty on success
  } Cases[] = {
      {"no library", false, "", u"https://ews.test/EWS/Exchange.asmx", false, false,
       "The EWS bridge library \"" + Missing + "\" could not be loaded: " + Missing +
           ": cannot open shared object file"},
      {"refused login", true, "Other-Pa55word", u"https://ews.test/EWS/Exchange.asmx", false, true,
       "The request failed with HTTP status 401: Unauthorized."},
      {"http without the choice", true, "S3cret-Pa55word", u"http://ews.test/EWS/Exchange.asmx", false, false,
       Utf16ToUtf8(std::u16string(ews::kPasswordHeldBack))},
      {"HTTP in capitals", true, "S3cret-Pa55word", u"HTTP://ews.test/EWS/Exchange.asmx", false, false,
       Utf16ToUtf8(std::u16string(ews::kPasswordHeldBack))},
      {"http with the choice", true, "S3cret-Pa55word", u"http://ews.test/EWS/Exchange.asmx", true, true, ""},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    ews_test::TFakeBridge *B = nullptr;
    if (C.Library) B = &Fake({"password\t" + C.Password});
    else ews::SetEwsLibraryPathForTest(Missing);
    TUser *U = Account(C.Endpoint);
    // Set before the load, because the facade reads the choice when it opens the account.
    TAccountSettings(*U).Set_AllowCleartextLogon(C.AllowClearText);
    ews::TEwsConnectionCentreTask &T = RunLoad(U, C.Reason.empty() ? mtsFinished : mtsError);
    const std::string Error = Utf16ToUtf8(T.FirstErrorW);
    if (C.Reason.empty()) {
      EXPECT_EQ(Error, "");
    } else {
      // Searched for rather than compared, as the facade puts the endpoint and user id in front of
      // the reason.
      EXPECT_NE(Error.find(C.Reason), std::string::npos) << Error;
      // The account's log says the same.
      const std::vector<std::string> Texts = TextsOf(ews::kEvText);
      EXPECT_TRUE(std::any_of(Texts.begin(), Texts.end(),
                              [&](const std::string &L) { return L.find(C.Reason) != std::string::npos; }));
      // It is the account's last line, which the window's status line shows.
      const std::vector<TTakenEvent> All = Events();
      ASSERT_FALSE(All.empty());
      EXPECT_NE(All.back().Text.find(C.Reason), std::string::npos) << All.back().Text;
      std::u16string Server, Status, Msg, XFer, Time;
      T.GetStatusW(Server, Status, Msg, XFer, Time);
      EXPECT_NE(Utf16ToUtf8(Status).find(C.Reason), std::string::npos) << Utf16ToUtf8(Status);
    }
    if (B) {
      // ConnectAccount is the call that carries the password, so a count of 0 shows it was held
      // back. The refused login still counts 1: there the server's answer is the failure.
      EXPECT_EQ(B->CallsOf("ConnectAccount").size(), C.Connects ? 1u : 0u) << B->Calls();
    }
    ExpectNoPasswordLogged();
    fTasks.clear();
    fEntries.clear();
    // The accounts go before the library is unloaded, since a facade's destructor still calls the
    // library to close its account. The fake goes last, and the next case sets up its own.
    fUsers.clear();
    ews::UnloadEwsLibrary();
    fFake.reset();
  }
}

}  // namespace
