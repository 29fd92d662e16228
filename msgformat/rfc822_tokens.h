#pragma once
// RFC 822 tokens. Every structured header value (addresses, message
// identifiers, dates, MIME parameters) is first cut into a token list; the
// readers of this list pick addresses, parameters, dates and identifiers out
// of it. Nothing here raises on malformed text.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date_time.h"
#include "platform/object.h"

enum TRFC822TokenType { rttWhiteSpace, rttAtom, rttSpecial, rttQuoted, rttComment, rttDomain };

// One token as the readers see it, made on request from the list's compact
// record. fText points into the list (or into the text the list reads) and
// stays valid as long as the list does.
struct TRFCToken {
  TRFC822TokenType fType = rttWhiteSpace;
  std::string_view fText;            // delimiters stripped, backslash escapes resolved
  std::uint32_t fCRC = 0xFFFFFFFFu;  // Crc32OfAnsiCI of fText
  char fChar = 0;                    // first character of fText, #0 when empty
  std::int32_t fValue = -1;          // signed decimal value of fText, or -1
  std::int32_t fPos = 0;             // offset of the token (its opening delimiter)
  std::int32_t fWSLen = 0;           // white-space characters after the token
};

// The numeric value of a token text: trimmed, one sign, 1 to 18 digits and a
// magnitude up to 2147483647; -1 for anything else.
std::int32_t RFCTokenValue(std::string_view Text);

// The parts of one address as GetAddressInfo reads them.
struct TRFCAddressInfo {
  std::string Name, Path, Mailbox, Domain, Comment;
  bool HadAngle = false;  // the address had a '<'
};

// A list of tokens. Each token is a small record (kind, where its text lies,
// its offset and the white space after it); texts are not copied unless
// escapes had to be resolved. A list may also read a text lazily (Attach):
// tokens are then cut only as far as a reader asks for them, and a reader
// that goes through the text once may let the list forget the tokens behind
// it (Forget), so that a long text is read through a small window of
// tokens. Every reader answers the default token (a white-space token with
// the text " ") for an index out of range or forgotten.
class TRFCTokenList : public TObject {
public:
  TRFCTokenList();
  ~TRFCTokenList() override;
  TRFCTokenList(const TRFCTokenList &) = delete;
  TRFCTokenList &operator=(const TRFCTokenList &) = delete;

  // The number of tokens; on an attached text this cuts the rest of it.
  int Count() const;
  // True when token Idx exists and is not forgotten; on an attached text
  // only the tokens up to it (and the one after, which settles its white
  // space) are cut.
  bool Has(int Idx) const;
  void Clear();
  // Tokens before Idx will not be read again: their records may be freed.
  // Indexes of the later tokens stay as they were.
  void Forget(int Idx) const;
  // Reads Text lazily; Text must stay unchanged while the list is in use.
  // Tokens added before are kept.
  void Attach(std::string_view Text);

  TRFCToken GetToken(int Idx) const;
  TRFC822TokenType GetItemType(int Idx) const;
  char GetItemChar(int Idx) const;
  std::uint32_t GetItemCRC(int Idx) const;
  std::int32_t GetItemValue(int Idx) const;
  std::string_view GetItemText(int Idx) const;
  // The token written back with its delimiters and escapes.
  std::string GetItemFullText(int Idx) const;
  // True when token Idx is the special character C.
  bool IsSpecial(int Idx, char C) const;

  // The next significant token after Idx (white space and comments passed):
  // ' ' for an atom, quoted string or domain literal, the character of a
  // special, #0 at the end. NPos receives its index.
  char NextSpecial(int Idx, int &NPos) const;

  // Reads one address from Idx; answers the index after it.
  int GetAddressInfo(int Idx, std::string &AName, std::string &APath, std::string &ABox,
                     std::string &ADomain, std::string &AComment) const;
  int GetAddressInfo(int Idx, TRFCAddressInfo &Info) const;
  // Reads one MIME parameter from Idx (up to the next ';'); answers the next index.
  int GetMimeParam(int Idx, std::string &AParam) const;
  // The next angle-bracketed identifier at or after Idx and the tokens used.
  void GetMsgID(int Idx, int &Len, std::string &ID) const;
  // Reads a date from Idx into ADT and/or ADTEx (either may be null); answers
  // the index of the first token not used. Only the first tokens from Idx
  // that a date can take are read.
  int GetDate(int Idx, TDateTime *ADT, TDateTimeEx *ADTEx) const;

  // The full texts of the atoms, specials, quoted strings and domain literals
  // from A to B, optionally with the blanks that followed them, trimmed.
  std::string JoinTokens(int A, int B, bool KeepBlanks) const;

  // Cuts the tokens of a whole text into the list (TokenizeRFC822).
  void Tokenize(const char *Text, std::size_t Length, bool &Complete);

  struct TScan;
  struct TRecord {
    const char *Text;
    std::uint32_t Len;
    std::int32_t Pos;
    std::int32_t WSLen;
    std::uint8_t Type;
  };

private:
  const TRecord *Record(int Idx) const;
  // The record of a token that Has answered true for.
  const TRecord &At(int Idx) const { return fItems[static_cast<std::size_t>(Idx) - fBase]; }
  // Cuts tokens of the attached text until Count reaches N or the text ends.
  void CutUntil(std::size_t N) const;
  // Stable storage for copied texts and resolved token texts.
  const char *Keep(std::string_view Text) const;

  mutable std::vector<TRecord> fItems;  // the tokens from index fBase on
  mutable std::size_t fBase = 0;         // the index of fItems[0]
  mutable std::size_t fFirst = 0;        // the first token not forgotten
  mutable std::vector<std::unique_ptr<char[]>> fChunks;
  mutable char *fFree = nullptr;  // the free space of the open block
  mutable std::size_t fChunkLeft = 0;
  mutable std::unique_ptr<TScan> fScan;  // the attached text still to cut
  TRecord fDef;
};

// Appends the tokens of Length bytes at Text to List; Complete is false when a
// quoted string, comment or domain literal is still open at the end.
void TokenizeRFC822(const char *Text, std::int64_t Length, TRFCTokenList &List, bool &Complete);
void TokenizeRFC822(std::string_view Text, TRFCTokenList &List, bool &Complete);

// Backslash before each character of the mode's set: quoted mode the control
// characters, '"' and '\'; comment mode the control characters, '(', ')' and
// '\'; otherwise the control characters and every RFC 822 special. TAB is
// never escaped; in the UTF-16 twin characters above 255 never are.
std::string EscapeSpecials(std::string_view S, bool QuotedMode, bool CommentMode);
std::u16string EscapeSpecialsW(std::u16string_view S, bool QuotedMode, bool CommentMode);

// True for the RFC 822 specials: the double quote and ( ) , . : ; < > @ [ \ ].
bool IsRFC822Special(unsigned C);
