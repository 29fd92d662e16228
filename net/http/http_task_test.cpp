/*
 * Checks the HTTP task from the outside: how it splits a URL, how it translates the thread's
 * states, how it ends before it ever starts, and two real downloads from a scripted peer on
 * 127.0.0.1. The task changes state on the main thread through window messages, so a test that has
 * called Execute must keep dispatching through RunUntil before it looks at the result. The first
 * three tests never call Execute and need no peer.
 */
#include "net/http/http_task.h"

#include <gtest/gtest.h>

#include "config/workplace_settings.h"
#include "net/http/http_test_support.h"
#include "platform/message_loop.h"

namespace {

// Out stays the caller's and must outlive the task. The tests declare the stream before the task,
// so on leaving the scope the task goes first and waits for its thread while the stream still
// exists.
std::unique_ptr<THttpConnectionCentreTask> MakeTask(const std::string &Url, TStream *Out = nullptr) {
  auto P = std::make_unique<THttpConnectionCentreTaskParams>();
  P->URL = Url;
  P->Stream = Out;
  return CreateHttpMailTask(nullptr, std::move(P));
}

// Delivers the thread's announcements until Done answers true.
bool RunUntil(const std::function<bool()> &Done) {
  // A plain sleep would not do: with no messages dispatched, the state Done looks at would never
  // move.
  return DispatchingWait(Done, 30000);
}

TEST(HttpTask, UrlIsSplitWithDefaults) {
  struct {
    const char *Url;
    const char *Scheme, *Host, *Path;
    // What RequestPort answers, not the URL's text: 70000 is above 65535 and gives 0, while the
    // address still shows ":70000".
    std::int32_t Port;
    // The xn-- host stays encoded in Host, and only this shown form is decoded.
    const char16_t *Address;
  } cases[] = {
      {"example.org/a/b?c=1", "http", "example.org", "/a/b?c=1", 0, u"http://example.org/a/b?c=1"},
      {"https://example.org", "https", "example.org", "/", 0, u"https://example.org/"},
      {"http://example.org:8080/x", "http", "example.org", "/x", 8080, u"http://example.org:8080/x"},
      {"http://example.org:0/x", "http", "example.org", "/x", 0, u"http://example.org:0/x"},
      {"http://example.org:70000/x", "http", "example.org", "/x", 0, u"http://example.org:70000/x"},
      {"http://xn--bcher-kva.example/", "http", "xn--bcher-kva.example", "/", 0, u"http://b\u00fccher.example/"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Url);
    auto T = MakeTask(c.Url);
    EXPECT_EQ(T->Scheme, c.Scheme);
    EXPECT_EQ(T->Host, c.Host);
    EXPECT_EQ(T->Path, c.Path);
    EXPECT_EQ(T->RequestPort(), c.Port);
    EXPECT_EQ(T->Address(), c.Address);
    EXPECT_EQ(T->GetParamW(0), c.Address);
  }
}

TEST(HttpTask, ThreadStatesMapToTaskStates) {
  struct {
    THttpRequestorState From;
    TMailConnectionCentreTaskState To;
  } cases[] = {{hrsWaiting, mtsWait},
               {hrsSocketError, mtsError},
               {hrsServerReplyFormatError, mtsError},
               {hrsServerStatusError, mtsError},
               {hrsStreamWriteError, mtsError},
               {hrsUserAbort, mtsError},
               {hrsTooManyRedirections, mtsError},  // a failure, not a result
               {hrsFinishedIncomplete, mtsError},   // a body cut short is no result either
               {hrsConnecting, mtsConnect},
               {hrsTransmittingRequest, mtsLogon},
               {hrsWaitingHeader, mtsLogon},
               {hrsWaitingBody, mtsLogged},
               {hrsFinishedComplete, mtsFinished}};
  // The state is printed because all rows fail on this same line.
  for (const auto &c : cases) EXPECT_EQ(THttpConnectionCentreTask::TaskStateOf(c.From), c.To) << c.From;
}

TEST(HttpTask, DisconnectBeforeTheStart) {
  auto T = MakeTask("http://127.0.0.1:1/");
  EXPECT_TRUE(T->Disconnect(mtdGracefulWhenAllFinished));
  EXPECT_EQ(T->State(), mtsFinished) << "a waiting task just ends";
  EXPECT_EQ(T->GetParamW(5), u"---");
  EXPECT_EQ(T->GetParamW(2), u"1/1");
}

TEST(HttpTask, FetchesThroughTheClientAndShowsProgress) {
  ResetWorkplaceSettings();
  THttpPeer peer;
  ASSERT_GT(peer.Port, 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(peer.Port);

  TMemoryStream out;
  auto T = MakeTask(base + "/len/150000", &out);
  T->Execute();
  // The test has dispatched nothing since Execute, so this state does not wait for RunUntil.
  EXPECT_EQ(T->State(), mtsConnect);
  // Accepting mtsError too lets a failed download show at once instead of after the full wait.
  ASSERT_TRUE(RunUntil([&] { return T->State() == mtsFinished || T->State() == mtsError; }));
  EXPECT_EQ(T->State(), mtsFinished);
  EXPECT_EQ(out.GetSize(), 150000);
  EXPECT_EQ(T->GetParamW(1), u"100%");
  EXPECT_EQ(T->GetParamW(3), u"Done");
  std::int64_t total, cur, tx, ctx;
  ASSERT_TRUE(T->GetProgress(total, cur, tx, ctx));
  EXPECT_EQ(total, 150000);
  EXPECT_EQ(cur, 150000);
  std::u16string server, status, msg, xfer, time;
  T->GetStatusW(server, status, msg, xfer, time);
  EXPECT_EQ(server, u"127.0.0.1 / HTTP");
  EXPECT_EQ(status, u"Finished");
  // 150000 / 1024 is about 146.5, shown as 146K.
  EXPECT_NE(xfer.find(u"146K"), std::u16string::npos) << std::string(xfer.begin(), xfer.end());

  // A body of unknown length: no percentage and no time left while it
  // arrives; a harsh disconnect in the middle ends the task in error.
  TMemoryStream part;
  auto U = MakeTask(base + "/slowclose", &part);
  U->Execute();
  // The state alone may come before any byte, so the size is awaited too; the disconnect below
  // then falls in the middle of the body.
  ASSERT_TRUE(RunUntil([&] { return U->State() == mtsLogged && part.GetSize() == 1000; }));
  EXPECT_EQ(U->GetParamW(1), u"---");
  EXPECT_EQ(U->GetParamW(3), u"---");
  EXPECT_FALSE(U->GetProgress(total, cur, tx, ctx));
  EXPECT_FALSE(U->Disconnect(mtdGracefulWhenAllFinished)) << "a running request is not stopped gracefully";
  EXPECT_THROW(U->Disconnect(static_cast<TMailTaskDisconnectKind>(9)), Exception);
  // False means the task has to stay for now. Its end arrives later as a message, and only then
  // does the same call answer true.
  EXPECT_FALSE(U->Disconnect(mtdHarsh));
  ASSERT_TRUE(RunUntil([&] { return U->State() == mtsError; }));
  EXPECT_TRUE(U->Disconnect(mtdHarsh)) << "an ended task may go";
}

}  // namespace
