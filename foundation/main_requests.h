#pragma once
// The main window's request message (3071) and its request codes, which the
// command line, the task finisher and the background tasks post.

#include <cstdint>

#include "platform/message_loop.h"

inline constexpr std::uint32_t WM_MAIN_REQUEST = 3071;
inline constexpr WPARAM kRequestExitWhenIdle = 3, kRequestCheck = 5, kRequestSend = 6, kRequestSmartExit = 7,
                        kRequestRefreshAddrBook = 17, kRequestOpenLink = 33, kRequestFolderOps = 36;
