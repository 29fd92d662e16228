#pragma once
// The page of the HTML text window (plug-in information and the like): a
// plain text becomes an HTML page in the viewer's body font, with its
// blanks, line breaks and markup characters kept as the text shows them.

#include <string>
#include <string_view>

struct TFontDesc;

// The font face as a CSS string that can stand inside a double-quoted
// style attribute: in single quotes, every character other than a letter
// or digit of ASCII, a blank, "-" or "_" written as a CSS escape.
std::string CssQuotedFontFamily(const std::u16string &Face);

// The page of an 8-bit plain text: CR becomes "<BR>\r\n", LF nothing, a blank
// after a blank written as one "&nbsp;" (a run alternates blank and
// "&nbsp;"), and the characters " & < > their entities; in a body styled
// with the font's face and size.
std::string PlainTextPage(std::string_view Text, const TFontDesc &Font);
