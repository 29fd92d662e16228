/*
 * Tests the application hooker's start-up language choice, help addresses, session-end messages
 * and exit lists. The fixture installs a recording hooker class and frees the current instance, so
 * the hooker the tests get from GetAppHooker is the recording one. Help requests then end in its
 * static list instead of a browser. Language files are written into a temporary directory, and
 * teardown puts the changed globals back for the next test.
 */
#include "foundation/app_hooker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "tests/support/saved_state.h"
#include "tests/support/temp_dir.h"

namespace {

// Appends V low byte first: 14 becomes 0E 00 00 00. The cast to unsigned comes before the shift so
// that a negative V is shifted as a plain bit pattern.
void Int32(std::string &Out, std::int32_t V) {
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<char>(static_cast<std::uint32_t>(V) >> (8 * i) & 0xFF));
}

// A language file of empty sections, one for each number.
std::u16string WriteLanguageFile(const std::string &Dir, const std::vector<int> &Languages) {
  std::string file = "FBPRW2W\r\n";
  for (int l : Languages) {
    std::string body;
    Int32(body, 0);  // no forms
    Int32(body, 0);  // no messages
    body += "\xFF\xFF";
    Int32(file, l);
    // The body is two four-byte counts and two more bytes, 10 in all, so the length written is 14,
    // four more than the bytes that follow it.
    Int32(file, static_cast<std::int32_t>(body.size() + 4));
    file += body;
  }
  const std::string path = Dir + "/pellam.LNG";
  // Binary mode keeps the header's line end as written. The temporary stream closes at the end of
  // the statement, so the file is complete when the path is returned.
  std::ofstream(path, std::ios::binary) << file;
  // Each byte becomes one UTF-16 unit, which gives the right path for ASCII names only.
  return std::u16string(path.begin(), path.end());
}

// The hooker that records the addresses it is asked to open.
class TRecordingHooker : public TApplicationHooker {
public:
  void CreateMainForm() override {}
  void OpenURL(const std::u16string &Address) override { Opened.push_back(Address); }
  // Static, so a test can read the addresses without holding the hooker instance, and they outlive
  // it.
  static std::vector<std::u16string> Opened;
};
std::vector<std::u16string> TRecordingHooker::Opened;

class AppHookerTest : public ::testing::Test {
protected:
  void SetUp() override {
    TRecordingHooker::Opened.clear();
    // The factory is set before the old instance is freed, so that no hooker of another class is
    // left for the test to pick up.
    SetAppHookerClass([] { return std::make_unique<TRecordingHooker>(); });
    FreeAppHooker();
    fOldSite = MakerWebsite();
  }
  void TearDown() override {
    FreeAppHooker();
    SetAppHookerClass(nullptr);
    SetMakerWebsite(fOldSite);
    ResetLanguageForTest();
    fHookerServices.Restore();
  }
  // Keeps the service table as it was before the test. SessionEndQueriesAreAnswered installs
  // lambdas that refer to its own locals, and these must be gone from the table once the test body
  // has returned.
  TSavedState<TAppHookerServices> fHookerServices{AppHookerServices()};
  TTempDir fDir{"hooker"};
  std::u16string fOldSite;
};

}  // namespace

TEST_F(AppHookerTest, StartupLanguageComesFromTheFirstReadableLngParameter) {
  const std::u16string file = WriteLanguageFile(fDir.Path(), {0, 1, 8});  // section 0 serves English (0 and 41)
  struct TCase {
    std::vector<std::u16string> Params;
    int Chosen;
    int Current;  // each case starts with language 1 current
  };
  const std::vector<TCase> cases = {
      {{u"/LNG=8"}, 8, 8},
      {{u"-lng=8"}, 8, 8},
      {{u"/LNG=xx"}, kDefaultLanguage, kDefaultLanguage},  // the default, which the file offers
      {{u"/LNG=xx", u"/LNG=8"}, 8, 8},  // a parameter that is no number resets, and the scan goes on
      {{u"/LNG=8", u"/LNG=1"}, 8, 8},   // the first number wins
      {{u"/LNG= 8"}, 8, 8},             // the two characters are trimmed
      {{u"/LNG=7"}, 7, 1},              // a language the file does not offer changes nothing
      {{u"/LANGUAGE=8", u"x"}, kDefaultLanguage, kDefaultLanguage},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Params[0].begin(), c.Params[0].end()));
    // Reloading language 1 makes each case independent. The case before /LNG=7 leaves 8 current;
    // without the reload, the expected 1 could not show that an unavailable language changes
    // nothing.
    ASSERT_TRUE(LoadLanguageFromFile(file, 1));
    EXPECT_EQ(ChooseStartupLanguage(c.Params, file, kDefaultLanguage), c.Chosen);
    EXPECT_EQ(CurrentLanguage(), c.Current);
  }
}

TEST_F(AppHookerTest, HelpOpensTheOnlineAddressWithLanguageAndTopic) {
  const std::u16string file = WriteLanguageFile(fDir.Path(), {0, 8});
  SetMakerWebsite(u"https://help.example.org/");
  struct TCase {
    int Language;
    std::uint16_t Command;
    std::intptr_t Data;
    std::vector<std::u16string> Opened;
  };
  const std::vector<TCase> cases = {
      {41, HELP_CONTEXT, 1234, {u"https://help.example.org/pellamhelp.php?lang=ENG&topic=1234"}},
      {8, HELP_CONTEXT, 77, {u"https://help.example.org/pellamhelp.php?lang=GER&topic=77"}},
      {41, HELP_CONTENTS, 0, {u"https://help.example.org/pellamhelp.php?lang=ENG&topic=0"}},
      {41, HELP_QUIT, 0, {}},
  };
  for (const TCase &c : cases) {
    // Language and topic share one number in the trace: language 41 with topic 1234 reads 4101234.
    SCOPED_TRACE(c.Language * 100000 + c.Data);
    ASSERT_TRUE(LoadLanguageFromFile(file, c.Language));
    TRecordingHooker::Opened.clear();
    // Starts as true so that the false checked below must come from FormHelp. That holds for
    // HELP_QUIT too, which is answered although it opens nothing.
    bool callHelp = true;
    EXPECT_TRUE(GetAppHooker()->FormHelp(c.Command, c.Data, callHelp));
    EXPECT_FALSE(callHelp);
    EXPECT_EQ(TRecordingHooker::Opened, c.Opened);
  }
  // Without a web-site address and without local help nothing opens.
  SetMakerWebsite(u"");
  TRecordingHooker::Opened.clear();
  bool callHelp = true;
  GetAppHooker()->FormHelp(HELP_CONTEXT, 1234, callHelp);
  EXPECT_TRUE(TRecordingHooker::Opened.empty());
}

TEST_F(AppHookerTest, SessionEndQueriesAreAnswered) {
  bool mayClose = false, closed = false;
  AppHookerServices().HasMainForm = [] { return true; };
  // Captured by reference, so setting mayClose later in the test changes the answer without
  // installing the service again.
  AppHookerServices().MainFormCloseQuery = [&mayClose] { return mayClose; };
  AppHookerServices().CloseMainForm = [&closed] { closed = true; };
  struct TCase {
    const char *What;
    std::uint32_t Msg;
    WPARAM W;
    LPARAM L;
    bool Handled;
    LRESULT Result;
  };
  // The first two cases differ only in LParam. With mayClose false, the 1 of the first shows that
  // the close query did not decide it, while the 0 of the second is that query's answer.
  const std::vector<TCase> cases = {
      {"only this program is to end: it may", WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, true, 1},
      {"the session ends: the main form's close query answers", WM_QUERYENDSESSION, 0, 0, true, 0},
      {"another message is not handled", WM_CLOSE, 0, 0, false, -7},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TWindowMessage m;
    m.Msg = c.Msg;
    m.WParam = c.W;
    m.LParam = c.L;
    // No handled case expects -7, so finding it afterwards shows that an unhandled message left
    // the result alone.
    LRESULT result = -7;
    EXPECT_EQ(GetAppHooker()->MainWindowMsgHook(m, result), c.Handled);
    EXPECT_EQ(result, c.Result);
  }
  // Taken after the loop because the loop sends queries of its own; only the rise of one from the
  // next query is checked.
  const int queries = QueryEndSessionCount();
  mayClose = true;
  TWindowMessage query;
  query.Msg = WM_QUERYENDSESSION;
  LRESULT result = 0;
  EXPECT_TRUE(GetAppHooker()->MainWindowMsgHook(query, result));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(QueryEndSessionCount(), queries + 1);

  TWindowMessage end;
  end.Msg = WM_ENDSESSION;
  // A nonzero WParam says that the session really is ending; zero would mean that the shutdown was
  // called off.
  end.WParam = 1;
  EXPECT_TRUE(GetAppHooker()->MainWindowMsgHook(end, result));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(SessionEnding());

  // Without a main form the query is not the hooker's.
  AppHookerServices().HasMainForm = [] { return false; };
  EXPECT_FALSE(GetAppHooker()->MainWindowMsgHook(query, result));
}

TEST_F(AppHookerTest, ExitListsRunTheirProceduresThenFreeTheirObjects) {
  std::vector<std::string> log;
  struct TLogged : TObject {
    TLogged(std::vector<std::string> &L, std::string N) : Log(L), Name(std::move(N)) {}
    // Writes to the test's log through a reference, so the log is declared outside the block in
    // which the hooker lives and dies.
    ~TLogged() override { Log.push_back("free " + Name); }
    std::vector<std::string> &Log;
    std::string Name;
  };
  {
    TRecordingHooker h;
    h.fProcToCallOnExitBeforeFinalize.push_back({[&log] { log.push_back("before 1"); }});
    // An entry without a procedure has to be passed over: the expected log goes straight from
    // "before 1" to "before 2".
    h.fProcToCallOnExitBeforeFinalize.push_back({nullptr});
    h.fProcToCallOnExitBeforeFinalize.push_back({[&log] { log.push_back("before 2"); }});
    h.fObjectsToFreeOnExitBeforeFinalize.push_back(std::make_unique<TLogged>(log, "b"));
    h.fProcToCallOnExitAfterFinalize.push_back({[&log] { log.push_back("after"); }});
    h.fObjectsToFreeOnExitAfterFinalize.push_back(std::make_unique<TLogged>(log, "a"));
    h.BeforeFinalize();
    // The list must be empty by now, so the hooker's destructor has nothing of it left to free;
    // "free b" appears in the log once.
    EXPECT_TRUE(h.fObjectsToFreeOnExitBeforeFinalize.empty());
  }  // the destructor runs the "after" lists
  EXPECT_EQ(log, (std::vector<std::string>{"before 1", "before 2", "free b", "after", "free a"}));
}
