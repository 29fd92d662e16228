/*
 * Checks the provider binding, the helpers for profile names and store properties, and whole
 * sessions of an Exchange account against a scripted provider. A session test first scripts the
 * mailbox, then runs a task to its end, and then reads three records of the run: the provider's
 * calls, the log events by number and the task states in order. The script and the settings have
 * to be in place before the run, since the session works from them. The binding tests and the last
 * test call the provider library directly, without a task.
 */
#include "connectors/mapi/mapi_task.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "connectors/mapi/mapi_test_support.h"
#include "connectors/mapi/mapi_account_kind.h"

using namespace mapi_test;

namespace {

// The added line break ties the match to the end of a recorded call, so "CreateProfile A" is not
// found in "CreateProfile AB". The start is not tied: the tail of a longer line matches too.
bool Has(const std::string &Calls, const std::string &Line) { return Calls.find(Line + "\n") != std::string::npos; }

// Tells only that a state occurred, not when; tests that care about the order look at the end of
// States.
bool Contains(const std::vector<TMailConnectionCentreTaskState> &V, TMailConnectionCentreTaskState S) {
  return std::find(V.begin(), V.end(), S) != V.end();
}

}  // namespace

// Loading succeeds although some entry points cannot be resolved, and these stay null. A caller
// therefore has to test an optional function before it calls it; a true result of LoadMapi does
// not promise it.
TEST(MapiBinding, AProviderLackingEntryPointsLoadsWithThoseUnbound) {
  TMapiInterface B(Utf8ToUtf16(FakeLibrary("partial")));
  ASSERT_TRUE(B.LoadMapi());
  EXPECT_NE(B.MAPIInitialize, nullptr);
  EXPECT_NE(B.MAPILogonEx, nullptr);
  EXPECT_NE(B.MAPIFreeBuffer, nullptr);
  EXPECT_EQ(B.HrQueryAllRows, nullptr);
  EXPECT_EQ(B.WrapCompressedRTFStream, nullptr);
  EXPECT_EQ(B.OpenTnefStreamEx, nullptr);
  // Unloading has to reset the bound pointers as well, or they would still point into a library
  // that may no longer be mapped.
  B.UnloadMapi();
  EXPECT_FALSE(B.Loaded());
  EXPECT_EQ(B.MAPIInitialize, nullptr);
}

TEST(MapiBinding, TwoLoadsOpenTheLibraryOnceAndTwoUnloadsFreeIt) {
  const std::string Lib = FakeLibrary("partial");
  // RTLD_NOLOAD gives a handle only when the library is already in the process, so the probe does
  // not load it. A handle it does get counts as one more reference; without the dlclose the probe
  // itself would keep the library mapped and the last check would fail.
  const auto Open = [&] {
    void *H = dlopen(Lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (H) dlclose(H);
    return H != nullptr;
  };
  // The library must not be resident beforehand, or its absence at the end could not be put down
  // to the two unloads.
  ASSERT_FALSE(Open());
  TMapiInterface B(Utf8ToUtf16(Lib));
  // The count starts at -1 for "not loaded", so it is one less than the number of loads in force:
  // two loads give 1, and only the second unload brings it back to -1 and frees the library.
  EXPECT_EQ(B.LoadCount(), -1);
  ASSERT_TRUE(B.LoadMapi());
  auto *First = B.MAPIInitialize;
  ASSERT_TRUE(B.LoadMapi());
  EXPECT_EQ(B.LoadCount(), 1);
  EXPECT_EQ(B.MAPIInitialize, First);
  B.UnloadMapi();
  EXPECT_TRUE(B.Loaded());
  EXPECT_TRUE(Open());
  B.UnloadMapi();
  EXPECT_FALSE(B.Loaded());
  EXPECT_FALSE(Open());
}

TEST(MapiBinding, AMissingLibraryDoesNotLoad) {
  TMapiInterface B(u"/nonexistent/provider.so");
  EXPECT_FALSE(B.LoadMapi());
  EXPECT_FALSE(B.Loaded());
  // An unload after a failed load must leave the count at -1. If it fell to -2, the next
  // successful load would be counted from the wrong base.
  B.UnloadMapi();
  EXPECT_EQ(B.LoadCount(), -1);
}

TEST(MapiProfiles, MakeMapiProfileNameKeepsItsSetAndCutsAt64) {
  // Outer blanks go but inner ones stay: "  Team-Box (old)  " becomes "Team_Box _old_". The signs
  // between "Z" and "a" are all replaced, "_" excepted, so "[x]^`" gives "_x___". A host with an
  // umlaut first takes its ASCII form "xn--bcher-kva", whose hyphens then become "_". Seventy
  // letters are cut to 64, and an empty text stays empty.
  const struct {
    std::u16string In;
    std::string Out;
  } cases[] = {
      {u"Pellam jane@mail.example.org", "Pellam jane@mail_example_org"},
      {u"  Team-Box (old)  ", "Team_Box _old_"},
      {u"a~b|c{d}e", "a_b_c_d_e"},
      {u"[x]^`", "_x___"},
      {u"Pellam jane@b\u00FCcher.example", "Pellam jane@xn__bcher_kva_example"},
      {std::u16string(70, u'q'), std::string(64, 'q')},
      {u"", ""},
  };
  for (const auto &C : cases) EXPECT_EQ(MakeMapiProfileName(C.In), C.Out) << Utf16ToUtf8(C.In);
}

TEST(MapiStore, SupportMaskTextNamesTheBitsInOrder) {
  // The names come in alphabetical order, not in the order of the bits: 0x20021 lists 0x20000,
  // 0x20, 0x1, while the next row lists 0x2, 0x8000, 0x40000. The last row has a bit set that has
  // no name, so "none" means that no named bit is set, not that the mask is zero.
  const struct {
    std::uint32_t Mask;
    const char *Text;
  } cases[] = {
      {0, "none"},
      {0x1, "ENTRYID_UNIQUE"},
      {0x20021, "ANSI_OK, ATTACH_OK, ENTRYID_UNIQUE"},
      {0x40000 | 0x8000 | 0x2, "READONLY, UNCOMPRESSED_RTF, UNICODE_OK"},
      {0x80000000u, "none"},
  };
  for (const auto &C : cases) EXPECT_EQ(StoreSupportMaskText(C.Mask), C.Text) << C.Mask;
}

TEST(MapiStore, TheIpmSentFolderWinsOverTheOtherOne) {
  // Entry identifiers are counted bytes without a terminating zero, hence the length 3 in Bin. The
  // property values only point at these arrays, which must outlive the calls below.
  std::uint8_t a[] = {'i', 'p', 'm'}, b[] = {'o', 'l', 'd'};
  const auto Bin = [](mapi::ULONG Tag, std::uint8_t *P) {
    mapi::SPropValue V{};
    V.ulPropTag = Tag;
    V.Value.bin = {3, P};
    return V;
  };
  // MAPI reports a property it cannot deliver in its usual place, with the same identifier but the
  // type PT_ERROR. A reader that compared the identifier alone would take the error value for an
  // entry identifier.
  mapi::SPropValue Err{};
  Err.ulPropTag = mapi::ChangePropType(mapi::PR_IPM_SENTMAIL_ENTRYID, mapi::PT_ERROR);
  // An error value must not count as a folder already taken: in the second row the older property
  // still fills Sent. With nothing but an error, Sent stays empty.
  const struct {
    std::vector<mapi::SPropValue> Props;
    std::string Sent;
  } cases[] = {
      {{Bin(mapi::PR_IPM_SENTMAIL_ENTRYID, a), Bin(mapi::PR_SENTMAIL_ENTRYID, b)}, "ipm"},
      {{Err, Bin(mapi::PR_SENTMAIL_ENTRYID, b)}, "old"},
      {{Bin(mapi::PR_SENTMAIL_ENTRYID, b)}, "old"},
      {{Err}, ""},
  };
  for (const auto &C : cases)
    EXPECT_EQ(ReadStoreIds(C.Props.data(), static_cast<mapi::ULONG>(C.Props.size())).Sent, C.Sent);
}

TEST_F(MapiTaskTest, WithoutAProviderTheCheckEndsWithEvents109And15) {
  WorkplaceSettings().MapiProviderLibrary = u"/nonexistent/provider.so";
  auto T = std::make_unique<TMapiConnectionCentreTask>(U.get());
  Run(*T);
  const std::vector<int> Ids = EventIds();
  ASSERT_NE(Find(109), nullptr);
  ASSERT_NE(Find(15), nullptr);
  // The two assertions above are needed for this comparison: if 15 were absent, its search would
  // give end() and 109 would seem to come first.
  EXPECT_LT(std::find(Ids.begin(), Ids.end(), 109), std::find(Ids.begin(), Ids.end(), 15));
  EXPECT_NE(Find(109)->Type & kLogEventErrorBits, 0);
  EXPECT_NE(Find(15)->Text.find(u"0 messages"), std::u16string::npos) << Utf16ToUtf8(Find(15)->Text);
  // A failed check passes through mtsError and still ends in mtsFinished, so the last state alone
  // does not tell success from failure.
  EXPECT_TRUE(Contains(States, mtsError));
  EXPECT_EQ(States.back(), mtsFinished);
  // The task's error, its status and the log name the loader's reason and
  // the setting that names the library.
  const std::u16string Why = u"The MAPI provider library \"/nonexistent/provider.so\" could not be loaded: "
                             u"/nonexistent/provider.so: cannot open shared object file: No such file or directory. "
                             u"The setting \"MapiProviderLibrary\" (global.ini, section General) names the library.";
  // The middle of the text is the dynamic loader's own message in the wording of glibc, so this
  // exact comparison depends on the C library as well as on the task.
  EXPECT_EQ(T->FirstErrorW, Why);
  std::u16string Server, Status, Msg, XFer, Time;
  T->GetStatusW(Server, Status, Msg, XFer, Time);
  EXPECT_EQ(Status, Why);
  ASSERT_NE(Find(70), nullptr);
  EXPECT_NE(Find(70)->Text.find(Why), std::u16string::npos) << Utf16ToUtf8(Find(70)->Text);
  // The reason is the account's last line, after the summary: the window's
  // status line shows it.
  ASSERT_FALSE(Events.empty());
  EXPECT_EQ(Events.back().Id, 70);
  EXPECT_NE(Events.back().Text.find(Why), std::u16string::npos) << Utf16ToUtf8(Events.back().Text);
}

// The connection centre may take the missing library's error line as the
// task's first error before the session names the loader's reason: the
// reason wins, as the check's error and as the account's last line.
TEST_F(MapiTaskTest, TheLoadersReasonWinsOverAnErrorLineTakenFirst) {
  WorkplaceSettings().MapiProviderLibrary = u"/nonexistent/provider.so";
  auto T = std::make_unique<TMapiConnectionCentreTask>(U.get());
  T->FirstErrorW = u"Cannot connect to the server. Error loading MAPI Library";
  Run(*T);
  const std::u16string Reason = u"The MAPI provider library \"/nonexistent/provider.so\" could not be loaded: ";
  // A backward search that starts at position 0 can match only there, so this tests that the error
  // begins with the reason. The loader's own words after it are left open.
  EXPECT_EQ(T->FirstErrorW.rfind(Reason, 0), 0u) << Utf16ToUtf8(T->FirstErrorW);
  ASSERT_FALSE(Events.empty());
  EXPECT_NE(Events.back().Text.find(Reason), std::u16string::npos) << Utf16ToUtf8(Events.back().Text);
}

TEST_F(MapiTaskTest, WithoutAProviderNamedTheCheckNamesTheSetting) {
  WorkplaceSettings().MapiProviderLibrary.clear();
  auto T = std::make_unique<TMapiConnectionCentreTask>(U.get());
  Run(*T);
  EXPECT_EQ(T->FirstErrorW, u"No MAPI provider library is named: the setting \"MapiProviderLibrary\" (global.ini, "
                            u"section General) names it.");
}

TEST_F(MapiTaskTest, TheAccountsProfileIsCreatedAtTheFirstCheckAndReusedAtTheSecond) {
  Script(kMailbox);
  RunTask();
  const std::string First = Fake.Calls();
  EXPECT_TRUE(Has(First, "CreateProfile Pellam jane@mail_example_org")) << First;
  EXPECT_TRUE(Has(First, "CreateMsgService MSEMS")) << First;
  // The user and the server travel as two tagged values; the type 001E at the end of both tags
  // marks 8-bit strings.
  EXPECT_NE(First.find("ConfigureMsgService 0123456789ABCDEF 6607001E=jane 6608001E=mail.example.org\n"),
            std::string::npos)
      << First;
  EXPECT_TRUE(Has(First, "MAPILogonEx Pellam jane@mail_example_org 0002103A")) << First;
  EXPECT_NE(Find(101), nullptr);
  EXPECT_NE(Find(101)->Text.find(u"\"mail.example.org\" as user \"jane\""), std::u16string::npos);
  EXPECT_TRUE(Contains(States, mtsLogon));
  EXPECT_TRUE(Contains(States, mtsLogged));
  EXPECT_FALSE(Contains(States, mtsError));
  EXPECT_EQ(States.back(), mtsFinished);
  // Every buffer the provider handed out went back to it.
  EXPECT_EQ(Fake.LiveBuffers(), 0u);

  RunTask();
  // The record of calls goes on growing over both runs, so the length of the first copy is cut off
  // to leave the second run's calls.
  const std::string Second = Fake.Calls().substr(First.size());
  EXPECT_FALSE(Has(Second, "CreateProfile Pellam jane@mail_example_org")) << Second;
  EXPECT_TRUE(Has(Second, "MAPILogonEx Pellam jane@mail_example_org 0002103A")) << Second;
  EXPECT_NE(Find(101), nullptr);
}

TEST_F(MapiTaskTest, AGivenProfileThatDoesNotExistFailsAtLogonAndIsNeverCreatedOrDeleted) {
  TAccountSettings(*U).SetExchangeProfile(u"Office");
  // The script names no profile "Office", so the provider does not know the one the account asks
  // for.
  Script(kMailbox);
  RunTask();
  const std::string Calls = Fake.Calls();
  EXPECT_TRUE(Has(Calls, "MAPILogonEx Office 0002103A")) << Calls;
  // Profile administration is not even opened: a profile named by the user is handed to the logon
  // as it is, and the logon finds out that it does not exist.
  EXPECT_EQ(Calls.find("MAPIAdminProfiles"), std::string::npos) << Calls;
  EXPECT_EQ(Calls.find("CreateProfile"), std::string::npos) << Calls;
  EXPECT_EQ(Calls.find("DeleteProfile"), std::string::npos) << Calls;
  ASSERT_NE(Find(106), nullptr);
  EXPECT_NE(Find(70)->Text.find(u"HResult=80040111"), std::u16string::npos) << Utf16ToUtf8(Find(70)->Text);
  EXPECT_EQ(States.back(), mtsFinished);
}

TEST_F(MapiTaskTest, AFailedServiceConfigurationNamesTheServerAndDeletesTheNewProfile) {
  // The result code chooses the event: the first code blames the server name alone, the general
  // failure blames the server or the account name.
  const struct {
    const char *Result;
    int Event;
    std::u16string Text;
  } cases[] = {
      {"0x80040115", 104, u"Server name \"mail.example.org\" is not accessible"},
      {"0x80004005", 105, u"\"mail.example.org\" or account name \"jane\" were not accepted"},
  };
  for (const auto &C : cases) {
    Script(std::string(kMailbox) + "fail ConfigureMsgService " + C.Result + "\n");
    RunTask();
    const std::string Calls = Fake.Calls();
    EXPECT_TRUE(Has(Calls, "CreateProfile Pellam jane@mail_example_org")) << Calls;
    // The profile made a moment ago has to go again. Left behind, it would be found and reused at
    // the next check, although its service was not configured.
    EXPECT_TRUE(Has(Calls, "DeleteProfile Pellam jane@mail_example_org")) << Calls;
    EXPECT_EQ(Calls.find("MAPILogonEx"), std::string::npos) << Calls;
    ASSERT_NE(Find(C.Event), nullptr) << C.Event;
    EXPECT_NE(Find(C.Event)->Text.find(C.Text), std::u16string::npos) << Utf16ToUtf8(Find(C.Event)->Text);
    ASSERT_NE(Find(70), nullptr);
    EXPECT_NE(Find(70)->Text.find(u"ServiceAdmin.ConfigureMsgService"), std::u16string::npos);
    EXPECT_TRUE(Contains(States, mtsError));
    EXPECT_EQ(States.back(), mtsFinished);
  }
}

TEST_F(MapiTaskTest, AStoreErrorIsEvent125WithAProfileAnd107Without) {
  const struct {
    const char16_t *Profile;
    int Error;
    std::u16string Text;
  } cases[] = {
      {u"Office", 125, u"Profile \"Office\" was not accepted"},
      {u"", 107, u"\"mail.example.org\" or account name \"jane\" were not accepted while opening"},
  };
  for (const auto &C : cases) {
    TAccountSettings(*U).SetExchangeProfile(C.Profile);
    // The script knows "Office" in both rows, so the logon succeeds and the store is the first
    // step to fail. The empty profile name makes the second row use the account's own profile.
    Script(std::string(kMailbox) + "profile Office\nfail OpenMsgStore 0x80004005\n");
    RunTask();
    ASSERT_NE(Find(C.Error), nullptr) << C.Error;
    EXPECT_NE(Find(C.Error)->Text.find(C.Text), std::u16string::npos) << Utf16ToUtf8(Find(C.Error)->Text);
    ASSERT_NE(Find(70), nullptr);
    const std::u16string &F = Find(70)->Text;
    EXPECT_EQ(F.find(u"Session.OpenMsgStore"), 0u) << Utf16ToUtf8(F);
    const auto At = F.find(u" HResult=");
    ASSERT_NE(At, std::u16string::npos);
    // " HResult=" is nine characters long, so the code starts at At + 9. Taking nine characters
    // includes the blank after it, which proves that the code has exactly eight digits.
    EXPECT_EQ(F.substr(At + 9, 9), u"80004005 ");
    EXPECT_EQ(Find(126), nullptr);
    EXPECT_EQ(Find(101), nullptr);
    EXPECT_FALSE(Contains(States, mtsLogged));
    // With fewer than two states the unsigned subtraction below would wrap round and index far
    // outside the vector.
    ASSERT_GE(States.size(), 2u);
    EXPECT_EQ(States[States.size() - 2], mtsError);
    EXPECT_EQ(States.back(), mtsFinished);
  }
}

TEST_F(MapiTaskTest, ALoggedOnStoreIsEvent126WithAProfile) {
  TAccountSettings(*U).SetExchangeProfile(u"Office");
  Script(std::string(kMailbox) + "profile Office\n");
  RunTask();
  ASSERT_NE(Find(126), nullptr);
  EXPECT_NE(Find(126)->Text.find(u"using profile \"Office\""), std::u16string::npos);
  EXPECT_TRUE(Contains(States, mtsLogged));
  EXPECT_EQ(Find(70), nullptr);
  const std::string Calls = Fake.Calls();
  EXPECT_TRUE(Has(Calls, "OpenMsgStore STORE-0 00000018")) << Calls;
  EXPECT_TRUE(Has(Calls, "Store.OpenEntry INBOX-ENTRY")) << Calls;
  // The session has to undo its logon and its initialisation also when all went well; these lines
  // prove that both calls were made, not their order.
  EXPECT_TRUE(Has(Calls, "Logoff")) << Calls;
  EXPECT_TRUE(Has(Calls, "MAPIUninitialize")) << Calls;
  EXPECT_EQ(Fake.LiveBuffers(), 0u);
}

TEST_F(MapiTaskTest, ASecondReceivingTaskIsRefusedAndASendingOneWaits) {
  TMapiConnectionCentreTask Running(U.get());
  // The state is set by hand and the task is not executed, so the rule is tested without a thread.
  Running.SetState(mtsConnect);
  TMapiConnectionCentreTask Receive(U.get());
  // An empty list still makes a sending task: the kind depends on whether a list was given, not on
  // its length.
  TMapiConnectionCentreTask Send(U.get(), std::make_unique<std::vector<std::int32_t>>());
  std::vector<TMailConnectionCentreTask *> Queue{&Running};
  TMailConnectionCentreTask *Blocking = nullptr;
  EXPECT_EQ(Receive.CheckupList(Queue, Blocking), mtcrFail);
  EXPECT_EQ(Blocking, &Running);
  Blocking = nullptr;
  EXPECT_EQ(Send.CheckupList(Queue, Blocking), mtcrWait);
  EXPECT_EQ(Blocking, &Running);
  // The waiting text is a side effect of CheckupList, which tells the user what the task waits
  // for.
  EXPECT_EQ(Send.StatusText(), u"Waiting for another Exchange session with mail.example.org to complete");
  // The finished task stays in the queue; its state alone stops it from blocking others.
  Running.SetState(mtsFinished);
  Blocking = nullptr;
  EXPECT_EQ(Receive.CheckupList(Queue, Blocking), mtcrOK);
}

TEST_F(MapiTaskTest, BeforeTheHierarchyIsReadTheProgressIsUnknown) {
  TMapiConnectionCentreTask T(U.get());
  EXPECT_EQ(T.GetParamW(0), u"mail.example.org / Exchange");
  // The totals of a task that has not run are zero, so the percentage must be answered without
  // dividing by them.
  EXPECT_EQ(T.GetParamW(1), u"0%");
  EXPECT_EQ(T.GetParamW(2), u"?");
  EXPECT_EQ(T.IconIndex(), 0);
  EXPECT_FALSE(T.HasFolders());
}

TEST_F(MapiTaskTest, DisconnectAnswersByState) {
  // A waiting task has nothing to stop and finishes at once, and the two end states stay as they
  // are. The answer is true in all rows because no thread is left to wait for; with a thread, as
  // in the next test, it is false.
  const struct {
    TMailConnectionCentreTaskState State;
    bool Answer;
    TMailConnectionCentreTaskState After;
  } cases[] = {
      {mtsWait, true, mtsFinished},     {mtsError, true, mtsError},       {mtsFinished, true, mtsFinished},
      {mtsConnect, true, mtsError},     {mtsLogon, true, mtsError},       {mtsLogged, true, mtsError},
  };
  for (const auto &C : cases) {
    // Without a thread a running state ends in an error at once.
    TMapiConnectionCentreTask T(U.get());
    T.SetState(C.State);
    EXPECT_EQ(T.Disconnect(mtdGraceful), C.Answer) << C.State;
    EXPECT_EQ(T.State(), C.After) << C.State;
  }
}

TEST_F(MapiTaskTest, DisconnectOfARunningSessionAsksItsThreadToEnd) {
  Script(kMailbox);
  TMapiConnectionCentreTask T(U.get());
  T.TransportLogFileName = Utf8ToUtf16(Dir / "account_exchange.log");
  T.Execute();
  if (T.HasThread()) {
    EXPECT_FALSE(T.Disconnect(mtdGraceful));
  }
  // The wait has to dispatch messages, because the thread hands its jobs to a window of this main
  // thread and blocks until they are taken. The limit of 20000 ms lies below the default job
  // deadline of 30000 ms, so a job that is not taken makes the test fail before the deadline could
  // end the wait.
  ASSERT_TRUE(DispatchingWait([&] { return T.State() == mtsFinished; }, 20000));
}

TEST_F(MapiTaskTest, TheProtocolLogBeginsWithAByteOrderMarkOnce) {
  Script(kMailbox);
  RunTask();
  const std::string Log1 = ReadBytes(Dir / "account_exchange.log");
  ASSERT_GE(Log1.size(), 2u);
  EXPECT_EQ(Log1.substr(0, 2), std::string("\xFF\xFE", 2));
  // The text is UTF-16 with the low byte first, so three dashes and a line end make ten bytes. The
  // length must be given, as the text would otherwise end at its first zero byte.
  const std::string Dashes("-\0-\0-\0\r\0\n\0", 10);
  EXPECT_NE(Log1.find(Dashes), std::string::npos);
  const std::string Mask = "S\0t\0o\0r\0e\0 \0s\0u\0p\0p\0o\0r\0t\0";
  EXPECT_NE(Log1.find(std::string(Mask.data(), Mask.size() + 1)), std::string::npos);
  RunTask();
  const std::string Log2 = ReadBytes(Dir / "account_exchange.log");
  ASSERT_GT(Log2.size(), Log1.size());
  // The second run must append: the whole first log is still there, unchanged, at the start.
  EXPECT_EQ(Log2.substr(0, Log1.size()), Log1);
  // The search starts at 2 to pass over the mark that opens the file.
  EXPECT_EQ(Log2.find(std::string("\xFF\xFE", 2), 2), std::string::npos);
}

TEST_F(MapiTaskTest, ALogThatCannotBeWrittenStopsTheLoggingNotTheSession) {
  Script(kMailbox);
  auto T = std::make_unique<TMapiConnectionCentreTask>(U.get());
  // The folder is not there, so the log file cannot be opened, yet the session must still reach
  // its logon event without an error state.
  T->TransportLogFileName = Utf8ToUtf16(Dir / "missing-folder/account_exchange.log");
  Run(*T);
  EXPECT_NE(Find(101), nullptr);
  EXPECT_FALSE(Contains(States, mtsError));
}

TEST_F(MapiTaskTest, TheAccountsKindMakesTheExchangeTaskOfACheck) {
  std::unique_ptr<TMailConnectionCentreTask> T = TMapiAccountKind(U.get()).CreateCheckTask();
  ASSERT_NE(dynamic_cast<TMapiConnectionCentreTask *>(T.get()), nullptr);
  EXPECT_TRUE(T->IsForMailRece());
}

TEST_F(MapiTaskTest, TheProfileNamesComeFromTheProvider) {
  Script("profile Office\nprofile Home\n");
  auto Names = GetMapiProfileNames();
  ASSERT_NE(Names, nullptr);
  EXPECT_EQ(*Names, (std::vector<std::string>{"Office", "Home"}));
  // A provider without profiles gives a null pointer, not an empty list, and a library that cannot
  // be loaded gives the same. Callers must test the pointer and cannot tell the two cases apart by
  // it.
  Script("");
  EXPECT_EQ(GetMapiProfileNames(), nullptr);
  WorkplaceSettings().MapiProviderLibrary = u"/nonexistent/provider.so";
  EXPECT_EQ(GetMapiProfileNames(), nullptr);
}

TEST_F(MapiTaskTest, TheFakeProviderServesFolderTreesWithShortContentsTables) {
  // The inbox claims three messages but contains one, which imitates a table whose count and rows
  // disagree. The folder "sub" lies one level deeper, to show that a hierarchy table lists direct
  // children only.
  Script(std::string(kMailbox) +
         "profile P\n"
         "message m1\nprop 0037001F One\nend\n"
         "folder inbox root\nprop 3001001E Inbox\nprop 3613001E IPF.Note\ncount 3\ncontains m1\nend\n"
         "folder sub inbox\nprop 3001001E Sub\nend\n");
  TMapiInterface B(Utf8ToUtf16(FakeLibrary()));
  ASSERT_TRUE(B.LoadMapi());
  mapi::IMAPISession *S = nullptr;
  ASSERT_EQ(B.MAPILogonEx(0, "P", nullptr, 0, &S), mapi::S_OK);
  mapi::IMAPITable *Stores = nullptr;
  ASSERT_EQ(S->GetMsgStoresTable(0, &Stores), mapi::S_OK);
  Stores->Release();
  mapi::IMsgStore *Store = nullptr;
  // 7 is the length of "STORE-0"; the identifier is passed as bytes with a count, without its
  // terminating zero.
  ASSERT_EQ(S->OpenMsgStore(0, 7, reinterpret_cast<const mapi::ENTRYID *>("STORE-0"), mapi::IID_IMsgStore, 0, &Store),
            mapi::S_OK);
  // QueryInterface adds a reference of its own, so the first pointer is released here and the
  // caller must release the folder. The result is null if a step fails. EXPECT is used because the
  // fatal ASSERT forms work only in functions that return nothing.
  const auto Open = [&](const std::string &Id) {
    mapi::IMapiUnknown *U = nullptr;
    mapi::ULONG Type = 0;
    EXPECT_EQ(Store->OpenEntry(static_cast<mapi::ULONG>(Id.size()), reinterpret_cast<const mapi::ENTRYID *>(Id.data()),
                               mapi::IID_IUnknown, 0, &Type, &U),
              mapi::S_OK);
    mapi::IMAPIFolder *F = nullptr;
    if (U) U->QueryInterface(mapi::IID_IMAPIFolder, reinterpret_cast<void **>(&F));
    if (U) U->Release();
    return F;
  };
  // Takes over the table and releases it, so a caller must not use it afterwards. Count receives
  // what the table claims, the result what it really delivers.
  const auto Rows = [&](mapi::IMAPITable *T, mapi::ULONG &Count) {
    T->GetRowCount(0, &Count);
    mapi::SRowSet *R = nullptr;
    // An SPropTagArray is a count followed by that many tags, which this plain array imitates.
    const mapi::ULONG Cols[] = {1, mapi::PR_DISPLAY_NAME_A};
    B.HrQueryAllRows(T, reinterpret_cast<const mapi::SPropTagArray *>(Cols), nullptr, nullptr, 0, &R);
    std::vector<std::string> Names;
    // A row without a name carries an error tag in that column, and its value must not be read as
    // a string; it shows as "?". The names are copied, so they outlive the rows freed below.
    for (mapi::ULONG i = 0; R && i < R->cRows; ++i)
      Names.push_back(R->aRow[i].lpProps[0].ulPropTag == mapi::PR_DISPLAY_NAME_A ? R->aRow[i].lpProps[0].Value.lpszA
                                                                                : "?");
    B.FreeRows(R);
    T->Release();
    return Names;
  };
  mapi::IMAPIFolder *Root = Open("root");
  ASSERT_NE(Root, nullptr);
  mapi::IMAPITable *H = nullptr;
  ASSERT_EQ(Root->GetHierarchyTable(0, &H), mapi::S_OK);
  mapi::ULONG Count = 0;
  EXPECT_EQ(Rows(H, Count), std::vector<std::string>{"Inbox"});
  mapi::IMAPIFolder *Inbox = Open("inbox");
  ASSERT_NE(Inbox, nullptr);
  mapi::IMAPITable *C = nullptr;
  ASSERT_EQ(Inbox->GetContentsTable(0, &C), mapi::S_OK);
  // The table counts three messages and holds one.
  EXPECT_EQ(Rows(C, Count).size(), 1u);
  EXPECT_EQ(Count, 3u);
  // The objects' code lies in the provider library, so all of them must be released before it is
  // unloaded.
  Inbox->Release();
  Root->Release();
  Store->Release();
  S->Release();
  B.UnloadMapi();
  EXPECT_EQ(Fake.LiveBuffers(), 0u);
}
