#pragma once
// Hexadecimal text kept two digits to a byte, for long lists of identifiers
// such as the UIDs of a POP3 mailbox. Only text that reads back exactly
// packs: an even number of the digits 0-9 and the letters of one case (a-f
// or A-F); the case is kept beside the bytes.

#include <cstddef>
#include <string_view>

enum class THexCase : unsigned char { None, Lower, Upper };

// The case Text packs with, or None when it does not pack: empty, of odd
// length, with a byte that is no hex digit, or with letters of both cases.
// Text of digits only packs as Lower.
THexCase PackableHex(std::string_view Text);

// Writes the Text.size() / 2 bytes of Text, which PackableHex accepts, to Out.
void PackHex(std::string_view Text, char *Out);

// Writes the 2 * Bytes.size() digits of Bytes in case C to Out.
void UnpackHex(std::string_view Bytes, THexCase C, char *Out);
