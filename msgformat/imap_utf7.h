#pragma once
// The modified UTF-7 of IMAP mailbox names (RFC 3501): ASCII as it stands,
// '&' as "&-", runs of other characters as '&', their UTF-16 big-endian bytes
// in base64 with ',' for '/' and no padding, and '-'.

#include <string>
#include <string_view>

// Characters up to 127 are copied (control characters too), '&' becomes "&-".
void EncodeImapUTF7(std::u16string_view W, std::string &A);
// The reverse. Text outside runs is read in the ANSI code page. A run with a
// byte outside the base64 alphabet, or without its closing '-', makes the
// whole input come back unchanged (read in the ANSI code page).
void DecodeImapUTF7(std::string_view A, std::u16string &W);
// The same, answering the converted name.
std::string EncodedImapUTF7(std::u16string_view W);
std::u16string DecodedImapUTF7(std::string_view A);
