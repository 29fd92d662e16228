// The openers take a frame pointer of the attachment actions only while
// that frame lives.

#include "viewer/ui/frame_openers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "viewer/frame/frame_parts_test_support.h"

namespace {

TEST(FrameOpeners, OnlyALiveFrameIsTaken) {
  TRecordedFrameControls Controls;
  auto Frame = std::make_unique<TMsgViewFrame>(Controls);
  EXPECT_EQ(LiveViewFrame(Frame.get()), Frame.get());
  IVFOpenerFrame *F = AttachOpenerHooks().FrameOf(Frame.get());
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->Content(), nullptr);
  EXPECT_EQ(F->User(), nullptr);
  // The address alone is kept, as the attachment action keeps it.
  const std::uintptr_t Gone = reinterpret_cast<std::uintptr_t>(Frame.get());
  Frame.reset();
  EXPECT_EQ(LiveViewFrame(reinterpret_cast<void *>(Gone)), nullptr);
  EXPECT_EQ(AttachOpenerHooks().FrameOf(reinterpret_cast<void *>(Gone)), nullptr);
  int NotAFrame = 0;
  EXPECT_EQ(AttachOpenerHooks().FrameOf(&NotAFrame), nullptr);
  EXPECT_EQ(AttachOpenerHooks().FrameOf(nullptr), nullptr);
}

}  // namespace
