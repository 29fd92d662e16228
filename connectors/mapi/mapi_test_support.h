#pragma once
// A fixture for the Exchange tests: the scripted provider of tests/mapi_fake
// named in the workplace settings, its script written per test, an Exchange
// account, and a task run to its end with its states and log events.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/workplace_settings.h"
#include "connectors/mapi/mapi_task.h"
#include "foundation/log_events.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/model_test_support.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace mapi_test {

inline std::string FakeLibrary(const std::string &Kind = "full") {
  return std::string(PELLAM_TEST_MAPI_DIR) + "/mapi_fake_" + Kind + ".so";
}

inline std::string ReadBytes(const std::string &File) {
  std::ifstream In(File, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// The control entry points of a loaded fake provider.
class TFakeControl {
public:
  explicit TFakeControl(const std::string &Lib) : fHandle(dlopen(Lib.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~TFakeControl() {
    if (fHandle) dlclose(fHandle);
  }
  TFakeControl(const TFakeControl &) = delete;
  TFakeControl &operator=(const TFakeControl &) = delete;
  bool Ok() const { return fHandle != nullptr; }
  void Load(const std::string &Script) { Fn<void (*)(const char *)>("MapiFakeLoad")(Script.c_str()); }
  std::string Calls() {
    auto F = Fn<std::size_t (*)(char *, std::size_t)>("MapiFakeCalls");
    std::string B(F(nullptr, 0) + 1, '\0');
    F(B.data(), B.size());
    B.resize(B.size() - 1);
    return B;
  }
  std::size_t LiveBuffers() { return Fn<std::size_t (*)()>("MapiFakeLiveBuffers")(); }
  mapi::IMessage *OpenMessage(const std::string &Id) {
    return Fn<mapi::IMessage *(*)(const char *)>("MapiFakeOpenMessage")(Id.c_str());
  }
  mapi::IAddrBook *OpenAddressBook() { return Fn<mapi::IAddrBook *(*)()>("MapiFakeOpenAddressBook")(); }
  // A new message as the Outbox makes it; its keys come with SaveChanges.
  mapi::IMessage *NewMessage() { return Fn<mapi::IMessage *(*)()>("MapiFakeNewMessage")(); }
  // The messages made in the Outbox, as the provider lists them.
  std::string Created() {
    auto F = Fn<std::size_t (*)(char *, std::size_t)>("MapiFakeCreated");
    std::string B(F(nullptr, 0) + 1, '\0');
    F(B.data(), B.size());
    B.resize(B.size() - 1);
    return B;
  }

private:
  template <class F> F Fn(const char *Name) { return reinterpret_cast<F>(dlsym(fHandle, Name)); }
  void *fHandle;
};

struct TEventSeen {
  int Id, Type;
  std::u16string Text;
};

class MapiTaskTest : public ModelTest {
protected:
  void SetUp() override {
    fSavedLibrary = WorkplaceSettings().MapiProviderLibrary;
    WorkplaceSettings().MapiProviderLibrary = Utf8ToUtf16(FakeLibrary());
    ASSERT_TRUE(Fake.Ok());
    U = NewUser(u"Exchange", uptExchange);
    TAccountSettings A(*U);
    A.SetReceiveHost(u"mail.example.org");
    A.SetReceiveUser(u"jane");
    A.SetExchangeLog(true);
  }
  void TearDown() override {
    WorkplaceSettings().MapiProviderLibrary = fSavedLibrary;
    U.reset();
    ModelTest::TearDown();
  }
  // Writes the script and hands it to the provider.
  void Script(const std::string &Text) {
    const std::string File = Dir / "script.txt";
    std::ofstream(File, std::ios::binary) << Text;
    Fake.Load(File);
  }
  // Runs a task of the account to its end.
  void Run(TMapiConnectionCentreTask &T) {
    States.clear();
    Events.clear();
    T.fOnStateChange = [this](TMailConnectionCentreTask *S) { States.push_back(S->State()); };
    std::unique_ptr<TEventWatcher> W = RegisterEventWatcher(U.get(), &T, 0, nullptr, 0, 0, 0);
    T.Execute();
    ASSERT_TRUE(DispatchingWait([&] { return T.State() == mtsFinished; }, 20000));
    for (TLogEvent *E : W->TakeEvents()) {
      Events.push_back({E->FEventID, E->FEventType, E->FormatMessage()});
      E->Release();
    }
    UnregisterEventWatcher(W.get());
  }
  std::unique_ptr<TMapiConnectionCentreTask> RunTask() {
    auto T = std::make_unique<TMapiConnectionCentreTask>(U.get());
    T->TransportLogFileName = Utf8ToUtf16(Dir / "account_exchange.log");
    Run(*T);
    return T;
  }
  std::vector<int> EventIds() const {
    std::vector<int> R;
    for (const TEventSeen &E : Events) R.push_back(E.Id);
    return R;
  }
  const TEventSeen *Find(int Id) const {
    for (const TEventSeen &E : Events)
      if (E.Id == Id) return &E;
    return nullptr;
  }

  TTempDir Dir{"mapi"};
  TFakeControl Fake{FakeLibrary()};
  std::unique_ptr<TUser> U;
  std::vector<TMailConnectionCentreTaskState> States;
  std::vector<TEventSeen> Events;

private:
  std::u16string fSavedLibrary;
};

// A mailbox with one default store and its Inbox.
inline const char *kMailbox =
    "store\n"
    "prop 3400000B 1\n"
    "prop 340D0003 0x30021\n"
    "prop 35E40102 ipm-sent\n"
    "prop 0E0A0102 sentmail\n"
    "end\n"
    "inbox\n"
    "prop 36D10102 contacts\n"
    "end\n";

}  // namespace mapi_test
