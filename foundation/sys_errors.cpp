#include "foundation/sys_errors.h"

#include <cerrno>
#include <cstring>

#include <netdb.h>

#include "platform/utf.h"

namespace {

std::u16string Number(long long n) { return Utf8ToUtf16(std::to_string(n)); }

// Texts of the error numbers that are ours rather than the system's.
const char *OwnErrorText(std::uint32_t Code) {
  switch (Code) {
    case ERROR_NO_ASSOCIATION: return "No application is associated with the specified file for this operation.";
    case ERROR_DDE_FAIL: return "An error occurred in sending the command to the application.";
    case ERROR_DLL_NOT_FOUND: return "One of the library files needed to run this application cannot be found.";
    default: return nullptr;
  }
}

// The resolver's text of one of its (negative) codes, nullptr for another number.
const char *ResolverErrorText(int Code) {
  if (Code >= 0) return nullptr;
  const char *text = gai_strerror(Code);
  return text && std::strcmp(text, "Unknown error") != 0 ? text : nullptr;
}

}  // namespace

std::u16string GetWin32ErrorText(std::uint32_t Code) {
  std::string text;
  int formatError = 0;
  if (const char *own = OwnErrorText(Code)) {
    text = own;
  } else if (Code <= 0x7FFFFFFF && strerrorname_np(static_cast<int>(Code)) != nullptr) {
    char buffer[256];
    text = strerror_r(static_cast<int>(Code), buffer, sizeof buffer);
  } else if (const char *resolver = ResolverErrorText(static_cast<int>(Code))) {
    // The name resolver's codes (EAI_*) are negative; a socket keeps them as its error.
    text = resolver;
  } else {
    formatError = EINVAL;  // the number is unknown to the system
  }
  // Trailing control characters, blanks and full stops go, then the text is trimmed.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= ' ') ++start;
  text.erase(0, start);
  if (text.empty())
    return u"Unable to get error message for Win32.Error=" + Number(Code) + u" (FormatError=" + Number(formatError) + u")";
  return Utf8ToUtf16(text);
}

void RaiseOSErrorW(std::uint32_t Code, const std::u16string &Location) {
  if (Code == 0) throw EOSErrorW(u"A call to the OS function failed. Location: " + Location, 0);
  throw EOSErrorW(u"System Error. Code: " + Number(Code) + u". Message: " + GetWin32ErrorText(Code) +
                      u". Location: " + Location,
                  Code);
}

void KillTimerChecked(HWND Window, WPARAM Id) {
  // The message loop gives no error number: a failure means no such timer.
  if (!KillTimer(Window, Id)) RaiseOSErrorW(EINVAL, u"KillTimer");
}

void KillTimerAndZero(HWND Window, WPARAM &Id) {
  if (Id == 0) return;
  KillTimerChecked(Window, Id);
  Id = 0;
}
