#pragma once
// The password buffer that the prompts and their callers exchange: 256 bytes,
// byte 0 the length of the content in bytes, then the content. Unicode mode
// holds UTF-16LE (at most 125 characters), ANSI mode the text in the ANSI
// code page (LegacyAnsiCodePage, at most 255 bytes).

#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/text_utils.h"

// The most characters a Unicode-mode buffer holds.
inline constexpr std::size_t kMaxUnicodePassword = 125;

PELLAM_EXCEPTION_CLASS(EPasswordNotInCodePage, Exception);

// Overwrites all 256 bytes with zeros. Unicode mode is the foundation's
// StrToPasswordBuf and PasswordBufToStr ("Password is too long" past 125
// characters).
inline void WipePasswordBuf(TPasswordBuf &Buf) { ClearPasswordBuf(Buf.data(), Buf.size() - 1); }

// ANSI mode: the text in the ANSI code page. A character the code page lacks
// or more than 255 bytes raise EPasswordNotInCodePage and leave Buf as it
// was: a cut or substituted text would make different passwords equal.
void AnsiStrToPasswordBuf(const std::u16string &S, TPasswordBuf &Buf);
std::u16string AnsiPasswordBufToStr(const TPasswordBuf &Buf);
