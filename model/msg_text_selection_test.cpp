// The use count of a message text selection: holders on any thread, the
// last one frees it, and the two misuses raise.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/exceptions.h"
#include "model/content_loader.h"

namespace {

// A selection that reports its own destruction.
struct TProbeSelection : TMsgTextSelection {
  explicit TProbeSelection(std::atomic<int> *Freed) : fFreed(Freed) {}
  ~TProbeSelection() override { fFreed->fetch_add(1); }
  std::string GetText() override { return "text"; }
  std::u16string GetTextW() override { return u"text"; }
  std::string GetCharset() override { return "utf-8"; }
  TSelRange GetSelection() override { return {2, 6}; }
  std::string GetSelectedHtmlA() override { return "<b>text</b>"; }
  std::atomic<int> *fFreed;
};

std::u16string MessageOf(const std::function<void()> &Fn) {
  try {
    Fn();
  } catch (const Exception &e) {
    return e.Message();
  }
  return u"(nothing raised)";
}

}  // namespace

TEST(MsgTextSelection, MisusesRaiseAndLeaveTheObjectUsable) {
  std::atomic<int> freed{0};
  auto *S = new TProbeSelection(&freed);
  EXPECT_EQ(MessageOf([&] { S->DecUse(); }), u"TMsgTextSelection.DecUse negative reference counter");
  EXPECT_EQ(S->UseCount(), 0);
  S->IncUse();
  EXPECT_EQ(MessageOf([&] { S->Free(); }), u"Multi-use selection cannot be destroyed");
  EXPECT_EQ(freed.load(), 0);
  S->DecUse();  // the last holder frees it
  EXPECT_EQ(freed.load(), 1);

  auto *Unused = new TProbeSelection(&freed);
  Unused->Free();  // never raised: freed directly
  EXPECT_EQ(freed.load(), 2);
}

TEST(MsgTextSelection, BaseOperationsHaveNoImageAndNoURL) {
  std::atomic<int> freed{0};
  auto *S = new TProbeSelection(&freed);
  TMemoryStream out;
  EXPECT_FALSE(S->GetImageStream("img1", out));
  EXPECT_EQ(out.GetSize(), 0);
  EXPECT_EQ(S->GetMessageURL(), u"");
  EXPECT_EQ(S->GetSelection().Y, 6);
  S->Free();
}

TEST(MsgTextSelection, HoldersOnTwoThreadsShareOneSelection) {
  // Run under the sanitizer build this shows the count is changed atomically:
  // the object is freed exactly once, after the last holder let go.
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> freed{0};
    auto *S = new TProbeSelection(&freed);
    S->IncUse();  // the creator's hold
    std::atomic<bool> go{false};
    auto holder = [&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 2000; ++i) {
        S->IncUse();
        EXPECT_EQ(S->GetTextW(), u"text");
        S->DecUse();
      }
    };
    std::thread a(holder), b(holder);
    go.store(true);
    a.join();
    b.join();
    EXPECT_EQ(freed.load(), 0);
    EXPECT_EQ(S->UseCount(), 1);
    S->DecUse();
    EXPECT_EQ(freed.load(), 1);
  }
}
