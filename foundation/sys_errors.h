#pragma once
// Failed system calls as texts and exceptions, and the exception classes that
// every unit raises or passes over.

#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "platform/message_loop.h"

// A failed system call; ErrorCode is the system's error number (0 when the call gave none).
class EOSErrorW : public Exception {
public:
  EOSErrorW(std::u16string Message, std::uint32_t AErrorCode) : Exception(std::move(Message)), ErrorCode(AErrorCode) {}
  const char *ClassName() const override { return "EOSErrorW"; }
  std::uint32_t ErrorCode;
};

// The base of exceptions that handlers pass over. It is no Exception on purpose:
// handlers that report failures never see it as one.
class EIgnoredExcepion : public TObject {
public:
  virtual const char *ClassName() const { return "EIgnoredExcepion"; }
};

// Error numbers of our own for opening files (beside the system's errno values).
constexpr std::uint32_t ERROR_NO_ASSOCIATION = 1155;  // no program opens this kind of file
constexpr std::uint32_t ERROR_DDE_FAIL = 1156;
constexpr std::uint32_t ERROR_DLL_NOT_FOUND = 1157;

// The system's text for an error number, without trailing full stops and
// blanks; never empty.
std::u16string GetWin32ErrorText(std::uint32_t Code);

// Raises EOSErrorW "System Error. Code: %d. Message: %s. Location: %s", or
// "A call to the OS function failed. Location: %s" for code 0.
[[noreturn]] void RaiseOSErrorW(std::uint32_t Code, const std::u16string &Location);

// KillTimer, raising EOSErrorW ("KillTimer") when the timer does not exist.
void KillTimerChecked(HWND Window, WPARAM Id);
// When Id is not 0: KillTimerChecked, then Id := 0.
void KillTimerAndZero(HWND Window, WPARAM &Id);
