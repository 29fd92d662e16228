/*
 * Runs the facade against a scripted fake of the bridge library and compares the calls the fake
 * recorded, the log events and the queued sounds with what a connect should leave behind. A test
 * scripts the fake first, then makes an account or none, opens a facade and reads the records
 * back. Those records are shared through the fixture, so loops that count log entries clear them
 * between cases. The last test reaches the library through the dialogs' probe factory instead of
 * opening a facade itself.
 */
#include "connectors/ews/ews_facade.h"

#include <gtest/gtest.h>

#include "connectors/ews/ews_test_support.h"
#include "dialogs/ews_probes.h"
#include "net/tasks/mail_checker_hooks.h"
#include "tests/support/saved_state.h"

namespace {

using ews_test::EwsTest;

class EwsFacadeTest : public EwsTest {
protected:
  // Opens a facade of the account as its first connect does.
  bool Open(TUser *U, ews::TEwsFacade &F, std::int32_t Flags = 1) {
    // The values come from the account at the time of the call, so a host stored by an earlier
    // successful open is what the next one sends. TreatErrors is true here, which is what makes
    // failures reach the account's log.
    TAccountSettings S(*U);
    return F.Open(S.GetReceiveHost(), S.GetReceiveUser(), S.GetReceivePassword(), Flags, true);
  }
};

// Each case connects twice with a fresh facade, because the refusal has to outlast the facade that
// met it: both attempts must log their error, yet the library is asked only once.
TEST_F(EwsFacadeTest, RefusedLibrariesAreLoggedAndLaterConnectsDoNotCallThem) {
  const std::string Missing = fDir.Path() + "/none/libpellam-ews.so";
  struct TCase {
    const char *Kind;       // fake to use, or nullptr for a path
    std::string Path;       // for nullptr
    std::string Expected;   // what the error holds
  } Cases[] = {
      {"version_char", "",
       ". The current version is \"EWS bridge 1.1 for Pellam 0\" but should be \"EWS bridge 1.0 for Pellam 0\"."},
      {"version_case", "",
       ". The current version is \"EWS Bridge 1.0 for Pellam 0\" but should be \"EWS bridge 1.0 for Pellam 0\"."},
      {"no_copymail", "", "CopyMail"},
      {nullptr, Missing, "Unable to load " + Missing + "."},
      {nullptr, "libpellam-ews.so", "Unable to load libpellam-ews.so."},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Kind ? C.Kind : C.Path);
    // Stays null for the path cases, where no fake exists whose calls could be checked.
    ews_test::TFakeBridge *Bridge = nullptr;
    if (C.Kind) Bridge = &Fake({"password\tS3cret-Pa55word"}, C.Kind);
    else ews::SetEwsLibraryPathForTest(C.Path);
    TUser *U = Account();
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
      ews::TEwsFacade F(U);
      EXPECT_FALSE(Open(U, F));
      EXPECT_FALSE(F.Connected());
    }
    const std::vector<std::string> Errors = TextsOf(ews::kEvText);
    ASSERT_EQ(Errors.size(), 2u);
    for (const std::string &E : Errors) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(E.rfind("endpoint: https://ews.test/EWS/Exchange.asmx; userid: user@ews.test; ", 0), 0u) << E;
      EXPECT_NE(E.find(C.Expected), std::string::npos) << E;
    }
    std::vector<TTakenEvent> Failed;
    for (const TTakenEvent &E : Events())
      if (E.Id == ews::kEvConnectFailed) Failed.push_back(E);
    ASSERT_EQ(Failed.size(), 2u);
    EXPECT_EQ(Failed[0].Args[0], "https://ews.test/EWS/Exchange.asmx");
    EXPECT_EQ(Failed[0].Args[1], "user@ews.test");
    ExpectNoPasswordLogged();
    // The refused library was asked for its version once and nothing else.
    if (Bridge) {
      // Comparing the whole call record after two attempts shows that the second failed without
      // any call into the library.
      EXPECT_EQ(Bridge->Calls(), "GetEwsVersion\n");
    }
    // The counts above are per case: with the entries kept, the second case would find four texts
    // instead of two. Unloading makes the next case load its own library rather than meet this
    // one's refusal.
    fEntries.clear();
    fUsers.clear();
    ews::UnloadEwsLibrary();
    fFake.reset();
  }
}

// The account starts with an empty host, so the address checked afterwards can only have come from
// the library. The fake records a password comparison as "match", which lets the call be checked
// without the password's text.
TEST_F(EwsFacadeTest, AConnectGivesThePasswordToTheLibraryAloneAndTakesItsEndpoint) {
  ews_test::TFakeBridge &B =
      Fake({"password\tS3cret-Pa55word", "endpoint\thttps://found.test/EWS/Exchange.asmx", "displayname\tAnn Example"});
  TUser *U = Account(u"");
  ews::TEwsFacade F(U);
  ASSERT_TRUE(Open(U, F));
  EXPECT_TRUE(F.Connected());
  EXPECT_EQ(B.CallsOf("ConnectAccount"),
            (std::vector<std::string>{"ConnectAccount endpoint= user=user@ews.test password=match flags=1 reserved=0"}));
  EXPECT_EQ(TAccountSettings(*U).GetReceiveHost(), u"https://found.test/EWS/Exchange.asmx");
  EXPECT_EQ(F.DisplayName(), u"Ann Example");
  EXPECT_EQ(B.CallsOf("SetSerializerInfo1"),
            (std::vector<std::string>{"SetSerializerInfo1 base64=1 asap=1 bydate=0 ascending=1 vcf=1 reserved=0"}));
  EXPECT_TRUE(B.CallsOf("UnregisterResourceWithAccount unknown").empty());
  EXPECT_EQ(Sounds, (std::vector<std::string>{"AccountLogon/3"}));
  ExpectNoPasswordLogged();
  // Closed explicitly so that the disconnect can be checked while the facade still lives; the
  // destructor would close it only after the last check.
  F.CloseAccount();
  EXPECT_EQ(B.CallsOf("DisconnectAccount"), (std::vector<std::string>{"DisconnectAccount"}));
}

// Calls Connect rather than Open because Connect returns the error text itself, prefix included.
// The account's password differs from the one scripted in the third case, which gives the 401.
TEST_F(EwsFacadeTest, FailedConnectsGiveTheirReasonAfterTheEndpointAndUser) {
  const std::string Prefix = "endpoint: https://ews.test/EWS/Exchange.asmx; userid: user@ews.test; ";
  struct TCase {
    std::vector<std::string> Script;
    std::string Error;
  } Cases[] = {
      {{"connect\tfail"}, Prefix + "Unable to create account."},
      {{"testconnect\tfail\tThe server said no."}, Prefix + "The server said no."},
      {{"password\tanother"}, Prefix + "The request failed with HTTP status 401: Unauthorized."},
      // A library that fills the whole buffer is read up to its end.
      {{"testerror\t400"}, Prefix + std::string(EWS_ERROR_BUFFER_SIZE, 'e')},
  };
  for (const TCase &C : Cases) {
    // Drops the shared prefix and keeps at most 40 characters, so the buffer-filling case has a
    // short trace. An Error shorter than Prefix would make substr throw.
    SCOPED_TRACE(C.Error.substr(Prefix.size(), 40));
    Fake(C.Script);
    TUser *U = Account();
    ews::TEwsFacade F(U);
    TAccountSettings S(*U);
    EXPECT_EQ(F.Connect(S.GetReceiveHost(), S.GetReceiveUser(), S.GetReceivePassword(), 1, true), C.Error);
    EXPECT_FALSE(F.Connected());
    EXPECT_TRUE(Sounds.empty());
  }
}

TEST_F(EwsFacadeTest, LibraryErrorsReachTheLogExceptNoResults) {
  struct TCase {
    std::string Delegate;
    std::vector<std::string> Logged;
  } Cases[] = {
      {"The folder is busy.", {"EWS:TreatErrors1: The folder is busy."}},
      {"x EwsFacade::ParseSimpleResponse: Error 252 fault:  [No results were found.] y", {}},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Delegate);
    Fake({"delegate\t" + C.Delegate});
    TUser *U = Account();
    ews::TEwsFacade F(U);
    // The open must succeed in both cases: an error the library reports through its callback is
    // logged or dropped, but does not fail the connect.
    ASSERT_TRUE(Open(U, F));
    EXPECT_EQ(TextsOf(ews::kEvText), C.Logged);
    fEntries.clear();
  }
}

TEST_F(EwsFacadeTest, UnverifiedCertificatesAreUsedOnlyWhenTheAccountSaysSoWithOneWarningEach) {
  ews_test::TFakeBridge &B = Fake({});
  TUser *U = Account();
  {
    // An account that never stored the flags verifies.
    TAccountSettings S(*U);
    // A negative index means the account has no stored value, and 1 is then used; a stored 0 is
    // kept as it is.
    const std::int32_t Flags = U->FindType(ews::kEwsSslFlags) < 0 ? 1 : U->GetInt(ews::kEwsSslFlags);
    ews::TEwsFacade F(U);
    ASSERT_TRUE(F.Open(S.GetReceiveHost(), S.GetReceiveUser(), S.GetReceivePassword(), Flags, true));
  }
  // Checked before the loop, so that the warnings counted later belong to the two opens with flags
  // 0.
  EXPECT_TRUE(TextsOf(ews::kEvText).empty());
  for (int I = 0; I < 2; ++I) {
    ews::TEwsFacade F(U);
    ASSERT_TRUE(Open(U, F, 0));
  }
  const std::vector<std::string> Calls = B.CallsOf("ConnectAccount");
  ASSERT_EQ(Calls.size(), 3u);
  // The space after the digit ends the match, so a value such as 10 would not pass for 1.
  EXPECT_NE(Calls[0].find("flags=1 "), std::string::npos);
  EXPECT_NE(Calls[2].find("flags=0 "), std::string::npos);
  int Warnings = 0;
  // The condition adds 1 for an event that has both the id and type 2; two opens with flags 0 must
  // therefore give exactly 2.
  for (const TTakenEvent &E : Events()) Warnings += E.Id == ews::kEvText && E.Type == 2;
  EXPECT_EQ(Warnings, 2);
}

// The script makes the library report an error, "noise", yet no event may appear: there is no
// account to log to and TreatErrors is false.
TEST_F(EwsFacadeTest, ATestFacadeWithoutAccountReportsWhatTheLibraryFound) {
  Fake({"endpoint\thttps://found.test/EWS/Exchange.asmx", "displayname\tAnn Example", "delegate\tnoise"});
  ews::TEwsFacade F(nullptr);
  ASSERT_TRUE(F.Open(u"", u"ann@found.test", u"pw", 1, false));
  EXPECT_EQ(F.Endpoint(), u"https://found.test/EWS/Exchange.asmx");
  EXPECT_EQ(F.DisplayName(), u"Ann Example");
  EXPECT_EQ(F.DebugDiscover(), u"discovered by the fake");
  EXPECT_TRUE(Events().empty());
}

}  // namespace

namespace {

TEST_F(EwsFacadeTest, TheAccountDialogsTestTheServerThroughTheBridge) {
  // Installing the hooks replaces program-wide state, so the factory and the mail checker's hooks
  // are saved first and put back when the test ends, even after a failed assertion.
  TSavedState<std::function<std::unique_ptr<::TEwsFacade>()>> Saved{EwsFacadeFactory()};
  TSavedState<TMailCheckerHooks> SavedHooks{MailCheckerHooks()};
  ews::InstallEwsHooks();
  struct TCase {
    std::vector<std::string> Script;
    std::u16string Endpoint;
    bool Connects;
    std::u16string Found, Name, Report;
  } Cases[] = {
      {{"endpoint\thttps://found.test/EWS/Exchange.asmx", "displayname\tAnn Example"}, u"", true,
       u"https://found.test/EWS/Exchange.asmx", u"Ann Example", u"discovered by the fake"},
      {{"displayname\tAnn Example"}, u"https://given.test/EWS/Exchange.asmx", true,
       u"https://fake.invalid/EWS/Exchange.asmx", u"Ann Example", u""},
      {{"testconnect\tfail\tNo such user."}, u"https://given.test/EWS/Exchange.asmx", false, u"", u"", u""},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(C.Endpoint));
    ews_test::TFakeBridge &B = Fake(C.Script);
    std::unique_ptr<::TEwsFacade> Probe = EwsFacadeFactory()();
    // This is the dialogs' global interface, not ews::TEwsFacade: here the password comes before
    // the user, and both are strings, so a swap would compile.
    EXPECT_EQ(Probe->Connect(C.Endpoint, 1, ews_test::kPassword, u"ann@found.test", 5), C.Connects);
    // The address is the one the library reports, not the one passed in: the second case gives
    // given.test and gets fake.invalid back. After a failed connect all three texts are empty.
    EXPECT_EQ(Probe->Endpoint(), C.Found);
    EXPECT_EQ(Probe->DisplayName(), C.Name);
    EXPECT_EQ(Probe->DiscoverReport(), C.Report);
    EXPECT_EQ(B.CallsOf("ConnectAccount").size(), 1u);
    // The probe is still alive here, so the disconnect does not wait for its destructor. The
    // failed connect in the third case must also be closed once.
    EXPECT_EQ(B.CallsOf("DisconnectAccount").size(), 1u);
  }
  EXPECT_TRUE(Events().empty());
}

}  // namespace
