#pragma once
// Header text between its 8-bit wire form and UTF-16: the decoder of RFC 2047
// encoded words ("=?" charset "?" B or Q "?" text "?="), the encoders of the
// message writer, the best charset of a text, the ASCII (Punycode) form of
// international addresses, and conversions to HTML character references.

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/ansi_strings.h"
#include "foundation/streams.h"

class TAbstractXLAT;

// A converter index of the charset registry that names no converter (0 does
// too).
constexpr std::uint32_t kNoCharsetIndex = 0xFFFFFFFFu;

// ---- Decoding

// True when S holds 8-bit bytes and is valid UTF-8 throughout: raw UTF-8
// header text (RFC 6532), read as UTF-8 whatever charset is declared.
bool IsRawUtf8Header(std::string_view S);

// Decodes the encoded words of S into W. When S is raw UTF-8
// (IsRawUtf8Header), the text outside words is UTF-8 and CodePage becomes
// 65001. Otherwise bytes outside words are taken as Latin-1; when S holds no
// "=?" at all, the whole of S is read with the converter of CharsetIndex (the
// ANSI code page for none). A word's charset may carry an RFC 2231 language
// ("utf-8*fr"), which is ignored. CodePage receives the Windows code page of
// the last converter used and is left alone when none was. Quote (address
// mode) puts decoded words holding ',', ';', '<', '>' or an odd number of
// double quotes between double quotes, and decodes Punycode labels. Never
// fails.
void DecodeHeaderWithCodePage(std::string_view S, std::uint32_t CharsetIndex, bool Quote, std::u16string &W,
                              int &CodePage);
void DecodeHeaderXlat(std::string_view S, std::uint32_t CharsetIndex, bool Quote, std::u16string &W);
void DecodeHeaderW(std::string_view S, bool Quote, std::u16string &W);
// Decodes, then converts the result into 8-bit text of the code page reported
// (the ANSI code page when none); WideOut, when given, receives the UTF-16.
void DecodeHeaderA(std::string_view S, std::uint32_t CharsetIndex, bool Quote, std::string &A,
                   std::u16string *WideOut = nullptr);
// A = S, then DecodeHeaderA when S is not empty.
void DecodeHeaderXlatToAnsi(std::string_view S, std::uint32_t CharsetIndex, bool Quote, std::string &A);
void DecodeHeaderToAnsi(std::string_view S, bool Quote, std::string &A);

// ---- Encoding

// 8-bit text S, already in Charset, as encoded words when it holds a control
// byte (or, without Allow8bit, a byte of 128 or above); otherwise S. QP picks
// the Q form (words split at 73 characters unless NoSplit) over B. Words are
// joined by CR LF TAB.
void EncodeHeaderWord(std::string_view S, std::string_view Charset, bool QP, bool Allow8bit, bool NoSplit,
                      std::string &R);
// W converted with the converter of Charset, then EncodeHeaderWord.
void EncodeHeaderWordW(std::u16string_view W, std::string_view Charset, bool QP, bool Allow8bit, bool NoSplit,
                       std::string &R);
// A MIME parameter value (a file name): encoded and quoted as needed.
void EncodeParamValue(std::string_view S, std::string_view Charset, bool QP, bool Allow8bit, bool NoSplit,
                      std::string &R);
// W as one B word in its best charset, or W itself when it is US-ASCII.
void EncodeHeaderWordB(std::u16string_view W, std::string &R);
// The MIME charset of W: the best Windows charset when it holds all of W,
// else "utf-8".
void GetBestCharset(std::u16string_view W, std::string &Name);
// The same, with the bytes of W in that charset.
void EncodeInBestCharset(std::u16string_view W, std::string &Name, std::string &Bytes);

// ---- International names

// An address or host name to its ASCII form: in address mode the part after
// the last '@' goes to EncodePunycodeHost, the part before it is encoded again
// in address mode; otherwise the whole text does. ASCII text is only narrowed.
void EncodeIDNAddress(std::u16string_view W, bool AddressMode, std::string &A);
// The reverse; text with no "--" is read as UTF-8 when valid, else in the ANSI
// code page.
void DecodeIDNAddress(std::string_view A, bool AddressMode, std::u16string &W);
// Every entry of List through EncodeIDNAddress (address mode), added to
// Target; a new list (owned by the caller) when Target is null.
TAnsiStringList *EncodeIDNAddressList(const TStrings &List, TAnsiStringList *Target);

// ---- HTML character references

// The 8-bit characters to be written as references.
using THtmlEscapeSet = std::bitset<256>;

// Characters up to 127 that are not in EscapeSet are copied; every other
// character becomes "&#x" lower-case hexadecimal ";".
void WideToHtmlCharRefs(std::u16string_view W, const THtmlEscapeSet &EscapeSet, std::string &A);
// S read as UTF-8, then WideToHtmlCharRefs.
void Utf8ToHtmlCharRefs(std::string_view S, const THtmlEscapeSet &EscapeSet, std::string &A);
// An HTML byte stream in the converter's charset, from its position to its
// end, to 7-bit text in Target: tags are copied, the text between them is
// decoded and written with references for characters above 126. Source stays
// the caller's.
void ConvertHtmlToCharRefs(TStream &Source, TStream &Target, TAbstractXLAT *Converter);

// The bytes of a memory stream with every #0 byte as a blank (empty for a null
// or empty stream); the second form also frees the stream.
void MemStreamToStr(const TMemoryStream *M, std::string &S);
void MemStreamToStrFree(std::unique_ptr<TMemoryStream> &M, std::string &S);

// The converter index of the Cyrillic charset that best explains the bytes
// (UTF-8 or one of the charsets of code page 1251); 0 when there is no guess.
std::uint32_t GuessCyrillicCharset(const char *Buffer, std::size_t Length);
