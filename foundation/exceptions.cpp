/*
 * Keeps an exception's text in UTF-16 and UTF-8, and reads names and messages from other
 * exceptions through a dynamic cast.
 */
#include "foundation/exceptions.h"

#include "platform/utf.h"

Exception::Exception(std::u16string message) { SetMessage(std::move(message)); }

Exception::Exception(const char *message) { SetMessage(Utf8ToUtf16(message ? message : "")); }

void Exception::SetMessage(std::u16string message) {
  fMessage = std::move(message);
  // Converted now, because what() is noexcept and only returns the stored bytes.
  fUtf8 = Utf16ToUtf8(fMessage);
}

const char *ExceptionClassName(const std::exception &e) {
  if (auto *own = dynamic_cast<const Exception *>(&e)) return own->ClassName();
  return "std::exception";
}

std::u16string ExceptionMessage(const std::exception &e) {
  if (auto *own = dynamic_cast<const Exception *>(&e)) return own->Message();
  return Utf8ToUtf16(e.what());
}
