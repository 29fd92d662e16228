/*
 * Sets up an EWS account whose server side is a scripted shared library, so that connection tasks
 * run without a network. A test usually writes a script with Fake, makes a user with Account, runs
 * a task with RunLoad, and then looks at the recorded bridge calls, the logon sounds and the log
 * events. The bridge holds its own dlopen reference to the library that the program code loads by
 * path, and so reaches the same script and call record. TearDown undoes the process-wide settings
 * in an order that lets blocked jobs end before their objects go.
 */
#pragma once
// The fixture of the EWS tests: an EWS account over the fake bridge library
// of tests/ews_fake, whose script each test writes, with the account's log
// events collected by a watcher.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "connectors/ews/ews_account_kind.h"
#include "connectors/ews/ews_connection_task.h"
#include "connectors/ews/ews_facade.h"
#include "connectors/ews/ews_library.h"
#include "foundation/log_events.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/model_test_support.h"
#include "net/tasks/mail_checkers.h"
#include "platform/utf.h"
#include "tests/support/taken_events.h"
#include "tests/support/temp_dir.h"

namespace ews_test {

inline std::string FakePath(const std::string &Kind) { return std::string(PELLAM_EWS_FAKE_DIR) + "/ews_fake_" + Kind + ".so"; }

// The test's own reference to a fake library, with its control functions.
class TFakeBridge {
public:
  // Opens the library and looks up its control functions. A library that cannot be opened leaves
  // the pointers null, which Ok reports.
  explicit TFakeBridge(const std::string &Kind) : fHandle(dlopen(FakePath(Kind).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!fHandle) return;
    fLoad = reinterpret_cast<int (*)(const char *)>(dlsym(fHandle, "EwsFakeLoadScript"));
    fCalls = reinterpret_cast<const char *(*)()>(dlsym(fHandle, "EwsFakeCalls"));
    fRelease = reinterpret_cast<void (*)()>(dlsym(fHandle, "EwsFakeRelease"));
    fCallbacks = reinterpret_cast<int (*)()>(dlsym(fHandle, "EwsFakeCallbacks"));
  }
  ~TFakeBridge() {
    if (fHandle) dlclose(fHandle);
  }
  TFakeBridge(const TFakeBridge &) = delete;
  TFakeBridge &operator=(const TFakeBridge &) = delete;
  // Must hold before any of the calls below, since they use the function pointers without a check.
  bool Ok() const { return fHandle && fLoad && fCalls && fRelease && fCallbacks; }
  bool Load(const std::string &Path) { return fLoad(Path.c_str()) == 1; }
  std::string Calls() { return fCalls(); }
  void Release() { fRelease(); }
  int Callbacks() { return fCallbacks(); }
  // The recorded calls that begin with Prefix.
  std::vector<std::string> CallsOf(const std::string &Prefix) {
    // Cuts the record at line ends. A last line without a newline is taken up to the end of the
    // text, so "a\nb" gives the lines a and b; an empty record gives none.
    std::vector<std::string> R;
    std::string Text = Calls(), Line;
    for (std::size_t Start = 0, End; Start < Text.size(); Start = End + 1) {
      End = Text.find('\n', Start);
      if (End == std::string::npos) End = Text.size();
      Line = Text.substr(Start, End - Start);
      // rfind from position 0 can match only at the start, which makes it a prefix test.
      if (Line.rfind(Prefix, 0) == 0) R.push_back(Line);
    }
    return R;
  }

private:
  void *fHandle;
  int (*fLoad)(const char *) = nullptr;
  const char *(*fCalls)() = nullptr;
  void (*fRelease)() = nullptr;
  int (*fCallbacks)() = nullptr;
};

// The same password in two encodings: the wide one goes into the account settings, the narrow one
// is searched for in the log. Both must be changed together.
inline constexpr char16_t kPassword[] = u"S3cret-Pa55word";
inline constexpr char kPasswordUtf8[] = "S3cret-Pa55word";

class EwsTest : public ModelTest {
protected:
  void SetUp() override {
    RegisterMailCheckers();
    ews::RegisterEwsAccountKind();
    fEvents = RegisterEventWatcher(nullptr, nullptr, 0, TEventHandle(), 0, 0, 0);
    // This setting lives outside the fixture, so it is put into a known state before a test
    // starts.
    ews::SetEwsShuttingDown(false);
    // The previous sound handler is kept, because the one set next captures this fixture and must
    // not outlive it.
    fSound = ews::EwsLogonSound();
    ews::EwsLogonSound() = [this](TUser *, const std::u16string &Name, std::uint32_t Flags) {
      Sounds.push_back(Utf16ToUtf8(Name) + "/" + std::to_string(Flags));
    };
  }
  void TearDown() override {
    // A blocked fake lets its callers go, so that the jobs can end.
    if (fFake) fFake->Release();
    // Waits up to 30 seconds for each job, and must come after Release, or a job held in a blocked
    // fake would run into the limit.
    for (auto &T : fTasks) EXPECT_TRUE(T->WaitJob(30000));
    // Tasks go before users, as each task was built on a raw pointer to its user.
    fTasks.clear();
    fUsers.clear();
    // Comes after the jobs have ended, because they call into the library.
    ews::UnloadEwsLibrary();
    ews::SetEwsLibraryPathForTest("");
    ews::EwsLogonSound() = fSound;
    fFake.reset();
    UnregisterEventWatcher(fEvents.get());
    fEvents.reset();
    ModelTest::TearDown();
  }
  // Uses the fake of Kind with the script's lines.
  TFakeBridge &Fake(const std::vector<std::string> &Script, const std::string &Kind = "good") {
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the fake reads it.
    std::ofstream(fDir.Path() + "/script.txt") << Join(Script);
    // The bridge is made once per test; a later call only loads a new script into it.
    if (!fFake) fFake = std::make_unique<TFakeBridge>(Kind);
    EXPECT_TRUE(fFake->Ok()) << FakePath(Kind);
    EXPECT_TRUE(fFake->Load(fDir.Path() + "/script.txt"));
    ews::SetEwsLibraryPathForTest(FakePath(Kind));
    return *fFake;
  }
  static std::string Join(const std::vector<std::string> &L) {
    std::string S;
    for (const std::string &Line : L) S += Line + "\n";
    return S;
  }
  // Makes a user with folders and receive settings, and stores the settings before the protocol
  // handler is created. The fixture owns the user, so the pointer holds until TearDown.
  TUser *Account(const std::u16string &Endpoint = u"https://ews.test/EWS/Exchange.asmx") {
    fUsers.push_back(NewUser(u"Work", uptEws));
    TUser *U = fUsers.back().get();
    U->CreateFolders();
    TAccountSettings S(*U);
    S.SetReceiveHost(Endpoint);
    S.SetReceiveUser(u"user@ews.test");
    S.SetReceivePassword(kPassword);
    EXPECT_TRUE(U->EnsureProtocolHandler());
    return U;
  }
  ews::TEwsConnectionCentreTask &Task(TUser *U) {
    // The vector holds pointers, so a returned reference stays valid when later tasks make the
    // vector grow.
    fTasks.push_back(std::make_unique<ews::TEwsConnectionCentreTask>(U));
    return *fTasks.back();
  }
  // One load of the account, run to its end.
  // One load of the account, run to its end in state Ends; the task.
  ews::TEwsConnectionCentreTask &RunLoad(TUser *U, TMailConnectionCentreTaskState Ends = mtsFinished) {
    ews::TEwsConnectionCentreTask &T = Task(U);
    T.Execute();
    EXPECT_TRUE(T.WaitJob(30000));
    EXPECT_EQ(T.State(), Ends);
    return T;
  }
  ews::TEwsFacade *Facade(TUser *U) { return ews::TEwsFacadeView(U->ProtocolHandler()).get(); }
  std::vector<TTakenEvent> Events() {
    TakeEventsInto(*fEvents, fEntries);
    return fEntries;
  }
  std::vector<std::string> TextsOf(int Id) {
    std::vector<std::string> R;
    for (const TTakenEvent &E : Events())
      if (E.Id == Id) R.push_back(E.Text);
    return R;
  }
  // No event's text or argument holds the password.
  void ExpectNoPasswordLogged() {
    for (const TTakenEvent &E : Events()) {
      EXPECT_EQ(E.Text.find(kPasswordUtf8), std::string::npos) << E.Text;
      for (const std::string &A : E.Args) EXPECT_EQ(A.find(kPasswordUtf8), std::string::npos) << A;
    }
  }

  // One entry per logon sound in the order played, as name, slash and flags.
  std::vector<std::string> Sounds;
  TTempDir fDir{"ews"};
  std::unique_ptr<TFakeBridge> fFake;
  std::vector<std::unique_ptr<ews::TEwsConnectionCentreTask>> fTasks;
  std::vector<std::unique_ptr<TUser>> fUsers;
  std::unique_ptr<TEventWatcher> fEvents;
  std::vector<TTakenEvent> fEntries;
  std::function<void(TUser *, const std::u16string &, std::uint32_t)> fSound;
};

}  // namespace ews_test
