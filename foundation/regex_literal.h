#pragma once
// Quoting of literal text for a PCRE2 pattern.

#include <string>
#include <string_view>

// The text with a backslash before every character that PCRE2 gives a
// meaning outside a class, so that a pattern built from it matches it
// literally (a quoted non-alphanumeric character is always itself).
std::string QuotePcreLiteral(std::string_view Text);
