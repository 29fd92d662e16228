#pragma once
// The check before an attachment is opened with the program registered for
// its kind: names with two extensions are questioned, kinds on the never-open
// list are refused, and kinds outside the always-open list ask whether to save
// the file instead. The lists are the Protect* keys of the workplace settings.

#include <functional>
#include <string>

#include "platform/message_loop.h"

// Answers of ConfirmOpenAttachment.
constexpr int kOpenAttachCancel = 0;  // do nothing
constexpr int kOpenAttachOpen = 1;    // open it
constexpr int kOpenAttachSave = 2;    // save it to disk instead

// Asks about opening FileName (boxes owned by Owner) and answers one of the
// three values above. Holding Shift skips the last question, never a refusal.
int ConfirmOpenAttachment(const std::u16string &FileName, HWND Owner);

// What the check needs of the windows; the main window fills it.
struct TOpenProtectionServices {
  // Whether the Shift key is held down now.
  std::function<bool()> ShiftKeyDown = [] { return false; };
};
TOpenProtectionServices &OpenProtectionServices();
