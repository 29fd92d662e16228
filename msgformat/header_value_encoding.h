#pragma once
// One header value of a new message, from UTF-16 text to the 8-bit text that
// is written into the header, in a character set given by its MIME name and
// with a transfer-encoding code: the two entries through which the header
// writer reaches the address-list and the encoded-word encoders.

#include <string>
#include <string_view>

#include "msgformat/header_encoding.h"

// An address or identifier header (From, To, References ...): the names of
// the list in Q words for etQuoted, B words for etBase64, and in the shorter
// of the two for any other code; the addresses joined by ", " without breaks.
std::string EncodeAddressListByCharsetName(std::u16string_view Value, TEncodeType Code, std::string_view Charset);
// A free-text header (Subject, Comments, Organization): unchanged when its
// bytes in the charset are printable 7-bit text, otherwise encoded words
// (Q for etQuoted, B for every other code) joined by CR LF TAB.
std::string EncodeHeaderTextByCharsetName(std::u16string_view Value, TEncodeType Code, std::string_view Charset);
