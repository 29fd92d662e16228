/*
 * Builds an HTML page from plain text and a font. The face is first turned into a quoted CSS
 * string, which the page then places inside its double-quoted style attribute.
 */
#include "dialogs/html_text_page.h"

#include "config/config_db_items.h"

std::string CssQuotedFontFamily(const std::u16string &Face) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string Out = "'";
  for (std::size_t i = 0; i < Face.size(); ++i) {
    char32_t C = Face[i];
    // A surrogate pair is one code point; a lone surrogate stands for U+FFFD.
    if (C >= 0xD800 && C <= 0xDBFF && i + 1 < Face.size() && Face[i + 1] >= 0xDC00 && Face[i + 1] <= 0xDFFF) {
      // The low half is consumed here as well. For D83D DE00 the sum is 10000 + F400 + 200 =
      // 1F600, in hexadecimal.
      C = 0x10000 + ((C - 0xD800) << 10) + (Face[++i] - 0xDC00);
    } else if (C >= 0xD800 && C <= 0xDFFF) {
      C = 0xFFFD;
    }
    const bool Plain = (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') ||
                       C == u' ' || C == u'-' || C == u'_';
    if (Plain) {
      Out += static_cast<char>(C);
      continue;
    }
    if (C == 0) C = 0xFFFD;  // CSS reads a NUL escape as U+FFFD too
    std::string Digits;
    // Digits come out lowest first and are put in front, so a quote gives "22". Zero would give no
    // digits, which is why it is replaced before.
    for (char32_t V = C; V; V >>= 4) Digits.insert(Digits.begin(), kHex[V & 15]);
    // The escape ends at the blank after it.
    Out += "\\" + Digits + " ";
  }
  return Out + "'";
}

std::string PlainTextPage(std::string_view Text, const TFontDesc &Font) {
  std::string Out = "<HTML><BODY STYLE=\"{ font-family:" + CssQuotedFontFamily(Font.Name) +
                    "; font-size:" + std::to_string(Font.Size) + "pt;}\">";
  bool BlankBefore = false;
  for (char C : Text) {
    // True only for a blank written as it is. After an "&nbsp;" it is false again, so the next
    // blank is plain and a run alternates.
    const bool Blank = C == ' ' && !BlankBefore;
    switch (C) {
      case '\n': break;
      case '\r': Out += "<BR>\r\n"; break;
      case ' ': Out += Blank ? " " : "&nbsp;"; break;
      case '"': Out += "&quot;"; break;
      case '&': Out += "&amp;"; break;
      case '<': Out += "&lt;"; break;
      case '>': Out += "&gt;"; break;
      default: Out += C; break;
    }
    BlankBefore = Blank;
  }
  return Out + "</HTML>";
}
