#pragma once
// Opening files and links that the user asked to open, with the desktop's
// opener (xdg-open) run from an argument vector, never through a shell; and
// the program's short sounds.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/message_loop.h"

constexpr int SW_SHOWNORMAL = 1;
constexpr std::uint32_t SEE_MASK_FLAG_NO_UI = 0x400;

// Offers the user another way to open File when no program is known for it
// (its context is captured by the function); true when it took care of it.
using TShellFallback = std::function<bool(HWND Owner, const std::u16string &File)>;

// Opens File (or a link) with the verb "open", the empty verb (the type's
// default action) or "explore" (a folder). Other verbs, and parameters for a
// program, are refused: the opener only opens. On failure Error is a system
// error number or ERROR_NO_ASSOCIATION when no program opens the file.
bool ShellExecuteRaw(HWND Owner, const std::u16string &Verb, const std::u16string &File,
                     const std::u16string &Parameters, const std::u16string &Directory, int ShowCmd,
                     std::uint32_t &Error, std::uint32_t Mask);
// ShellExecuteRaw in the temporary folder under the busy cursor; without a
// program for an "open", the fallback, else the default verb. A failure goes to
// *Error when it is given, else into an error box.
bool ShellExecuteOrAsk(HWND Owner, const std::u16string &Verb, const std::u16string &File,
                       const std::u16string &Parameters, int ShowCmd, const TShellFallback &Fallback,
                       std::uint32_t Mask, std::uint32_t *Error);
// Opens a file or link; errors are shown in a box.
bool ShellOpenW(HWND Owner, const std::u16string &File);
bool ShellOpen(HWND Owner, const std::u16string &File);

// The opener program ("xdg-open" on the search path unless replaced; tests
// put a recording script in its place).
void SetShellOpenProgram(std::string Program);

// Flags of PlaySoundDyn: a file name, played synchronously unless SND_ASYNC.
constexpr std::uint32_t SND_SYNC = 0x0000, SND_ASYNC = 0x0001, SND_FILENAME = 0x20000;
// Plays a sound file, waiting for its end unless Flags has SND_ASYNC; false
// when no player is available.
bool PlaySoundDyn(const std::u16string &Sound, std::uint32_t Flags);
// Kind -1: a short tone; any other kind: the desktop's attention sound.
void PlayBeep(int Kind);
