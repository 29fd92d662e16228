#pragma once
// Waiting in a test for something that messages or timers of the platform
// message loop bring about, with a bound instead of a fixed sleep.

#include "platform/message_loop.h"

// Dispatches messages and due timers until Done answers true or about five
// seconds passed.
template <typename F>
void PumpMessagesUntil(F Done) {
  for (int i = 0; i < 500 && !Done(); ++i) {
    WaitForMessages(10);
    ProcessMessages();
  }
}
