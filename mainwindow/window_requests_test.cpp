/*
 * Feeds messages straight into HandleWindowRequest, without a message loop, and checks its answers
 * and what the actions did. The fixture swaps the actions for ones that append a line to Log, and
 * puts two accounts into the global list at positions 0 and 1. Since the action table, the closing
 * hook, the account list and the window handle outlive a test, they are restored or cleared after
 * each one.
 */
#include "mainwindow/window_requests.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "composer/editor_calls.h"
#include "mainwindow/main_form.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/auto_makers.h"
#include "model/model_services.h"
#include "platform/utf.h"

namespace {

class WindowRequests : public ::testing::Test {
protected:
  void SetUp() override {
    // Copied before the lambdas below go in: they capture this fixture, and would point to a
    // destroyed object if the table kept them after the test.
    fSaved = WindowRequestActions();
    fSavedClosing = MainWindowServices().ProgramClosing;
    WindowRequestActions().Fetch = [this](TUser *U) { Log.push_back("fetch " + Name(U)); };
    WindowRequestActions().SendQueue = [this](TUser *U) { Log.push_back("send " + Name(U)); };
    WindowRequestActions().SendOne = [this](TUser *U, std::int32_t I) {
      Log.push_back("send " + Name(U) + " #" + std::to_string(I));
    };
    WindowRequestActions().ActivateMain = [this] { Log.push_back("activate"); };
    WindowRequestActions().RunEditorCall = [this](std::unique_ptr<TMsgEditorCall> C) {
      Log.push_back("editor to " + Utf16ToUtf8(C->GetField(u"to")));
    };
    WindowRequestActions().OpenExisting = [this](std::unique_ptr<TMsgEditOpenExisting> R) {
      Log.push_back("reopen #" + std::to_string(R->Index));
    };
    for (int i = 0; i < 2; ++i) fUsers.push_back(std::make_unique<TUser>());
    ReplaceUsersList({fUsers[0].get(), fUsers[1].get()});
  }
  void TearDown() override {
    // The list holds plain pointers to accounts that fUsers owns, so it is emptied before the
    // fixture destroys them.
    ReplaceUsersList({});
    WindowRequestActions() = fSaved;
    MainWindowServices().ProgramClosing = fSavedClosing;
    PublishMainWindowHandle(0);
  }
  std::string Name(TUser *U) { return U == fUsers[0].get() ? "first" : U == fUsers[1].get() ? "second" : "?"; }
  LRESULT Handle(std::uint32_t Msg, WPARAM W, LPARAM L, bool Handled = true) {
    TWindowMessage M{};
    M.Msg = Msg;
    M.WParam = W;
    M.LParam = L;
    // Starts at -1 so that a handled case that forgets to set Result differs from the expected 0.
    LRESULT r = -1;
    EXPECT_EQ(HandleWindowRequest(M, r), Handled) << Msg;
    return r;
  }
  LPARAM Of(int I) { return reinterpret_cast<LPARAM>(fUsers[I].get()); }

  std::vector<std::string> Log;
  std::vector<std::unique_ptr<TUser>> fUsers;
  TWindowRequestActions fSaved;
  std::function<bool()> fSavedClosing;
};

TEST_F(WindowRequests, OneAccountFetchesOrSendsItsQueueOrOneMessage) {
  Handle(WM_MAIN_FETCH_ACCOUNT, 0, Of(1));
  Handle(WM_MAIN_SEND_ACCOUNT, 0, Of(0));
  // WParam 1 is the account's position and 7 the message index. The replaced SendOne does not look
  // into an Outbox, so no message has to be queued.
  Handle(WM_MAIN_SEND_MESSAGE, 1, 7);
  Handle(WM_MAIN_FETCH_ACCOUNT, 0, 0);  // no account: nothing
  EXPECT_EQ(Log, (std::vector<std::string>{"fetch second", "send first", "send second #7"}));
}

// With two accounts, index 2 is the first to fail the size check, and 32768 is the first above the
// limit of 32767. Both still count as handled and answer 0.
TEST_F(WindowRequests, AnAccountIndexBeyondTheListOrTheLimitSendsNothing) {
  EXPECT_EQ(Handle(WM_MAIN_SEND_MESSAGE, 2, 0), 0);
  EXPECT_EQ(Handle(WM_MAIN_SEND_MESSAGE, 32768, 0), 0);
  EXPECT_EQ(Handle(WM_MAIN_SEND_MESSAGE, 32768 + 1, 0), 0);
  EXPECT_TRUE(Log.empty());
}

TEST_F(WindowRequests, NothingActsWhileTheProgramCloses) {
  MainWindowServices().ProgramClosing = [] { return true; };
  Handle(WM_MAIN_FETCH_ACCOUNT, 0, Of(0));
  Handle(WM_MAIN_SEND_ACCOUNT, 0, Of(0));
  Handle(WM_MAIN_SEND_MESSAGE, 0, 0);
  EXPECT_TRUE(Log.empty());
}

TEST_F(WindowRequests, TheMailLibraryGetsTheWindowOnlyFor112) {
  // The handler only hands this number back, so no real window is needed.
  PublishMainWindowHandle(4242);
  EXPECT_EQ(Handle(WM_MAIN_MAPI_WINDOW, 112, 0), 4242);
  EXPECT_EQ(Log, std::vector<std::string>{"activate"});
  EXPECT_EQ(Handle(WM_MAIN_MAPI_WINDOW, 111, 0), 1122);
  Handle(3999, 0, 0, false);
}

}  // namespace

namespace {

// A request that counts its destruction, to see that each one is freed.
class TCountedCall : public TMsgEditorCall {
public:
  explicit TCountedCall(int &Freed) : fFreed(Freed) {}
  ~TCountedCall() override { ++fFreed; }

private:
  int &fFreed;
};

}  // namespace

TEST_F(WindowRequests, TheTwoEditorRequestsOnOneNumberAreToldApartAndFreed) {
  int freed = 0;
  auto post = [&](const char16_t *To) {
    auto *c = new TCountedCall(freed);
    // Set as " To " and read back by the logging action as "to", so the test also relies on field
    // names matching without regard to case or outer spaces.
    c->SetField(u" To ", To);
    // Cast to the base first, because the handler turns LParam back into a TMsgEditorCall pointer
    // and the address must be that of the base part.
    return reinterpret_cast<LPARAM>(static_cast<TMsgEditorCall *>(c));
  };
  Handle(WM_MAIN_OPEN_EDITOR, kMsgEditorCallRequest, post(u"ann@example.org"));
  Handle(WM_MAIN_OPEN_EDITOR, 0, reinterpret_cast<LPARAM>(new TMsgEditOpenExisting{nullptr, 4}));
  EXPECT_EQ(Log, (std::vector<std::string>{"editor to ann@example.org", "reopen #4"}));
  // Only TCountedCall counts, so the reopen request does not show here. The logging action took
  // the call by value, which freed it on return.
  EXPECT_EQ(freed, 1);
  // While the program closes neither runs, and each is still freed.
  MainWindowServices().ProgramClosing = [] { return true; };
  Handle(WM_MAIN_OPEN_EDITOR, kMsgEditorCallRequest, post(u"bob@example.org"));
  Handle(WM_MAIN_OPEN_EDITOR, 0, reinterpret_cast<LPARAM>(new TMsgEditOpenExisting{nullptr, 5}));
  EXPECT_EQ(Log.size(), 2u);
  EXPECT_EQ(freed, 2);
  // Without the editor wired in, a request is only freed.
  MainWindowServices().ProgramClosing = [] { return false; };
  WindowRequestActions().RunEditorCall = nullptr;
  Handle(WM_MAIN_OPEN_EDITOR, kMsgEditorCallRequest, post(u"carl@example.org"));
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(Log.size(), 2u);
}
