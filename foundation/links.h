#pragma once
// E-mail addresses and URLs in running text, found so that viewers and lists
// can show them as links; completion of bare link texts with their scheme;
// and small URL routines: splitting, form encoding, percent decoding and
// reading "name=value&..." lists.

#include <cstdint>
#include <string>

// The mark of a byte that belongs to a link; unmarked bytes keep 1.
constexpr std::uint8_t kLinkMark = 19;

// Marks the addresses and URLs of the zero-terminated Text in Marks (one
// byte per text byte, filled with 1 by the caller): every link byte becomes
// kLinkMark. True when anything was marked. Runs in time linear in the text.
bool MarkEmailAddresses(const char *Text, std::uint8_t *Marks);

// The first address or URL of S (empty when none). A text with line breaks
// loses its blanks, tabs and line breaks first, so a link broken over lines
// is found whole.
void ExtractFirstLinkA(const std::string &S, std::string &Link);
void ExtractFirstLinkW(const std::u16string &S, std::u16string &Link);
// True when the whole of S (no blanks) is one address or one URL.
bool IsWholeEmailAddress(const std::u16string &S);

// A link text completed with its scheme: "http://" for "www.", "ftp://" for
// "ftp.", "mailto:" for an address (letter case of the prefixes ignored).
void MakeUrlFromText(const std::u16string &S, std::u16string &Url);
// Adds a scheme to a text without one: "http://" before "www.", "ftp://"
// before "ftp." (exact case), "mid:" (UseMid) or "mailto:" before an address.
void AddUrlScheme(std::u16string &S, bool UseMid);
// "file:///" + Path with ":" as "|" and "\" as "/".
void FileNameToFileUrl(const std::u16string &Path, std::u16string &Url);

// Splits scheme://host:port/path. Scheme is DefaultScheme without "://";
// Port is written only when the host part holds a ":"; Path is at least "/".
void SplitUrlA(const std::string &Url, const std::string &DefaultScheme, std::string &Scheme, std::string &Host,
               std::string &Port, std::string &Path);
void SplitUrlW(const std::u16string &Url, const std::u16string &DefaultScheme, std::u16string &Scheme,
               std::u16string &Host, std::u16string &Port, std::u16string &Path);

// Form encoding: letters, digits and "$-._" stay, a blank becomes "+", any
// other byte "%XX". The UTF-16 form is encoded in the ANSI code page.
std::string UrlEncodeFormA(const std::string &S);
std::string UrlEncodeFormW(const std::u16string &S);
// Replaces every "%XX"; false (S unchanged) when a "%" lacks two hex digits.
// The UTF-16 form gives the character of the byte value, without UTF-8.
bool UrlDecodeA(std::string &S);
bool UrlDecodeW(std::u16string &S);

// Reads "name=value&name=value" lists pair by pair. Pos and Start are 1-based.
struct TQueryScanner {
  std::string Text;
  int Pos = 1;
  int State = 0;  // 0 reading a name, 1 reading a value, 2 pair complete
  int Start = 1;
  int Len = 0;
};

void InitQueryScanner(TQueryScanner &Scanner, const std::string &Text, int Len);
// The next pair, "+" read as a blank and percent-decoded; false at the end
// (Name and Value then unchanged).
bool NextQueryPair(std::string &Name, std::string &Value, TQueryScanner &Scanner);
