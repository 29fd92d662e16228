/*
 * Converts between UTF-16 text and the length-prefixed ANSI buffer. Encoding proves itself by a
 * round trip before the buffer is touched, and the working copies of the text are overwritten
 * before they are released.
 */
#include "dialogs/password_buffer.h"

#include <openssl/crypto.h>

#include <string>

#include "foundation/charsets.h"
#include "foundation/messages.h"

namespace {

void Cleanse(std::string &S) {
  if (!S.empty()) OPENSSL_cleanse(S.data(), S.size());
  S.clear();
}

void Cleanse(std::u16string &S) {
  if (!S.empty()) OPENSSL_cleanse(S.data(), S.size() * sizeof(char16_t));
  S.clear();
}

}  // namespace

// With code page 850, "café" gives length 4 and 0x82 in Buf[4], while a euro sign comes back
// different and is refused.
void AnsiStrToPasswordBuf(const std::u16string &S, TPasswordBuf &Buf) {
  const int cp = LegacyAnsiCodePage();
  std::string bytes = UnicodeToCodePage(S, cp);
  std::u16string back = CodePageToUnicode(bytes, cp);
  const bool fits = back == S && bytes.size() <= 255;
  Cleanse(back);
  if (!fits) {
    Cleanse(bytes);
    throw EPasswordNotInCodePage(GetLngStringDef(
        5840, u"The password holds a character that the legacy code page lacks, or is longer than 255 bytes in it. "
              u"Choose another password."));
  }
  // Clears the tail of a longer earlier content.
  WipePasswordBuf(Buf);
  Buf[0] = static_cast<std::uint8_t>(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) Buf[1 + i] = static_cast<std::uint8_t>(bytes[i]);
  Cleanse(bytes);
}

std::u16string AnsiPasswordBufToStr(const TPasswordBuf &Buf) {
  std::string bytes(reinterpret_cast<const char *>(Buf.data() + 1), Buf[0]);
  std::u16string s = CodePageToUnicode(bytes, LegacyAnsiCodePage());
  Cleanse(bytes);
  return s;
}
