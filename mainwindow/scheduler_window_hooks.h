#pragma once
// The scheduler's messages to the main window: 3118 (an event was stored),
// 3119 (an occurrence started, a reminder is due, an occurrence ended) and
// 3120 (delete an event). The organizer handles them; the program's start-up
// fills the hook.

#include <functional>

#include "platform/message_loop.h"

struct TSchedulerWindowHooks {
  // True when the message was the scheduler's and is handled.
  std::function<bool(TWindowMessage &M)> HandleMessage = [](TWindowMessage &) { return false; };
};
TSchedulerWindowHooks &SchedulerWindowHooks();

// The scheduler's message numbers.
inline constexpr std::uint32_t kSchedulerFirstMessage = 3118;
inline constexpr std::uint32_t kSchedulerLastMessage = 3120;
