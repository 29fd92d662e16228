#include "foundation/regex_literal.h"

std::string QuotePcreLiteral(std::string_view Text) {
  static constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}#-/";
  std::string out;
  out.reserve(Text.size() * 2);
  for (char c : Text) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}
