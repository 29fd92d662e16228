#pragma once
// The main window's request message (3071) and its request codes, which the
// command line, the task finisher and the background tasks post.

#include <cstdint>

#include "platform/message_loop.h"

inline constexpr std::uint32_t WM_MAIN_REQUEST = 3071;
// The colour groups were replaced (a restore brought others): the main
// window draws its message lists and folder tree anew.
inline constexpr std::uint32_t WM_MAIN_COLOUR_GROUPS_CHANGED = 3079;
// Request code 28: a folder's message base found its index damaged; the
// main window opens the maintenance window on the folder (LParam).
inline constexpr WPARAM kRequestIndexErrors = 28;
inline constexpr WPARAM kRequestExitWhenIdle = 3, kRequestCheck = 5, kRequestSend = 6, kRequestSmartExit = 7,
                        kRequestRefreshAddrBook = 17, kRequestOpenLink = 33, kRequestFolderOps = 36;
