#pragma once
// HTML as plain text, for searching, quoting and showing HTML messages as
// text: the tag-soup tree of the HTML parser is walked and its texts written
// with the line breaks that the block elements imply (list items and table
// rows on lines of their own, table cells apart by a TAB), without the
// content of scripts and style sheets, and with character references
// resolved. The conversions never fail; a tree nested deeper than
// the walk allows is reported in the text itself.

#include <string>

#include "msgformat/html_parser.h"

class TAbstractXLAT;

// Deepest element level the walks write; deeper content is replaced by kHtmlNestingMessage.
constexpr int kHtmlMaxNesting = 512;
extern const char kHtmlNestingMessage[];

// UTF-16 text of 8-bit HTML. With Xlat, Source is in that converter's
// charset; without one it is taken as UTF-8. BreakBeforeParagraphs puts a line
// break before BODY and P content that follows other text; StripLeadingBreak
// removes a leading blank, CR, LF, blank.
void HtmlToPlainW(const std::string &Source, TAbstractXLAT *Xlat, bool BreakBeforeParagraphs,
                  std::u16string &Result, bool StripLeadingBreak);
// 8-bit text in the system's ANSI code page of 8-bit HTML in that code page.
// Flags are accepted for the callers and not interpreted.
void HtmlToPlainA(const std::string &Source, int Flags, std::string &Result);
// The charset a META http-equiv Content-Type element of the document declares; empty when none.
void GetHtmlMetaCharset(const std::string &Source, std::string &Charset);

// Feeds the HTML parser from a string.
class THtml2PlainCvt : public TObject {
public:
  explicit THtml2PlainCvt(std::string Str) : FStr(std::move(Str)) {}
  // The read callback: copies the next up-to-BufSize bytes and advances.
  void Read(TObject *Sender, char *Buffer, int BufSize, int &BytesRead);
  // Parses the text into the parser's tree.
  void ParseInto(THtmlParser &Parser);

  std::string FStr;
  std::size_t FPos = 1;  // from 1
};

// The code point of a named character reference of HTML 4.01, or of "apos"
// (case kept); -1 when unknown.
int HtmlNamedReference(const std::string &Name);
