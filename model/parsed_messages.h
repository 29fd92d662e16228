#pragma once
// Three conversions of the message record: filling it from a parsed message,
// the packed text form in which it keeps string lists (reference lists, notes,
// address lists), and the helpers of its address list.

#include <cstdint>
#include <string>
#include <vector>

class TMailMessage;
class TRFCMessage;

// The longest text a packed form may declare; a longer declaration is refused
// before anything is inflated.
inline constexpr std::uint32_t kMaxPackedTextLength = 16u * 1024u * 1024u;

// Sets the record's items and fields from the parsed message; nothing when either is nil.
void AssignFromRFCMessage(TRFCMessage *M, TMailMessage *R);

// The packed text of the lines (each followed by CR LF): "$" + the length in
// upper-case hexadecimal + "$" + base64 of the zlib data when that saves more
// than a quarter, else a blank + the text. Empties the list; an empty list gives "".
std::string PackStringList(std::vector<std::string> &L);
// Fills L from a packed text; a damaged compressed form (no second "$", a bad
// or too large length, nothing decoded, a failed inflation) leaves L
// unchanged and answers false.
bool UnpackMemoText(const std::string &S, std::vector<std::string> *L);

// The lines of a text, split at CR LF, CR or LF; a final line break ends the last line.
std::vector<std::string> SplitTextLines(const std::string &S);
// The lines joined, each followed by CR LF.
std::string JoinTextLines(const std::vector<std::string> &L);
