#pragma once
// Small routines for texts and files that windows, templates, filters,
// accounts and backup share: byte counts for people, mask lists, mailbox
// separator dates, "Name <address>", numbered files, moving a folder's files,
// splitting names, initials, reply prefixes, folding 8-bit lines, file names
// from subjects, merging line lists, decoding text files by their byte-order
// mark, and the stored form of passwords of older settings.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/ansi_strings.h"
#include "foundation/date_time.h"

// "1,023 bytes", "1 KB", "1.00 MB", "1.00 GB" in the user's number format.
std::u16string FormatByteSize(std::int64_t Size);
// True when Name matches one of the "," or ";" separated masks (case ignored).
bool MatchesMaskList(const std::u16string &Name, const std::u16string &Masks);
// " Tue Mar  5 09:07:03 2024": the date after "From address" in a mailbox separator.
std::string DateTimeToCtimeStr(TDateTime When);
// "Name <address>" with Name quoted where it needs it, or the address alone.
std::u16string FormatNameAddr(const std::u16string &Name, const std::u16string &Address);
// 1 + the greatest number that starts a name matching Mask in Dir, or 1.
int NextFileNumberInDir(const std::u16string &Dir, const std::u16string &Mask);
// Moves (or copies) the files of Source into Dest, then removes Source when
// it is left empty. Sub-folders stay. Failures are not reported.
void MoveDirectoryTree(const std::u16string &Source, const std::u16string &Dest, bool CopyOnly);
// First and last name of a display name or address.
void SplitFirstLastName(const std::u16string &Name, std::u16string &First, std::u16string &Last);
// True when the folder holds no file and no folder other than dot-folders,
// also when it cannot be listed.
bool IsDirectoryEmpty(const std::u16string &Dir);
// Up to ten initials of the words of S.
std::u16string GetInitials(const std::u16string &S);
std::string GetInitialsA(const std::string &S);  // UTF-8 in and out
std::u16string RemoveCRs(const std::u16string &S);
// One long 8-bit line folded at blanks into pieces of about Width bytes,
// joined by CR LF and a blank.
std::string FoldAnsiText(const std::string &S, int Width);
// A file name made from a subject without its reply prefixes, with Ext.
std::u16string SubjectToFileName(const std::u16string &Subject, const std::u16string &Ext);
// The subject after any "Re:", "AW:", "Re[n]:" prefixes.
std::u16string StripReplyPrefix(const std::u16string &Subject);
// Recognises leading reply prefixes: their summed Count and the position just
// past the colon of the last one (1-based). False, 0 and 1 when none.
bool ParseReplyPrefix(const std::u16string &Subject, int &Count, int &Pos);
// The local date and time of a UTC file time; now when T is 0 or invalid.
TDateTime FileTimeToLocalDateTime(TFileTime T);
// Appends B's lines to Out with A's lines that B lacks kept in their places.
void MergeTextLines(const TStrings &A, const TStrings &B, TStrings &Out);
// Text of a file's bytes: UTF-16 and UTF-8 byte-order marks, GB 18030's mark,
// else Charset (when given) or DefaultCodePage. CodePage gets what was used.
std::u16string DecodeTextDetectBom(const std::string &Bytes, int DefaultCodePage, const std::string &Charset,
                                   int &CodePage);
// The file names of a mask ("dir/*.txt"; ">dir/*.txt" for the newest file
// only), or the one path of a spec without wildcards; nullptr when none.
std::unique_ptr<TStringList> ExpandFileMaskList(const std::u16string &Spec);
// The decoded texts of the files of Spec, joined; empty for the charset "HINT".
std::u16string LoadTextFilesForMacro(const std::u16string &Spec, int DefaultCodePage, const std::u16string &Charset);
// A text file decoded by its mark or charset, line breaks made CR LF; a read
// failure gives an error text in place of the file's text.
std::u16string LoadTextFileDecoded(const std::u16string &FileName, int DefaultCodePage, const std::string &Charset);

// Access bits of OpenExistingForWrite besides writing.
constexpr unsigned kOpenAlsoRead = 1;
// Opens an existing file for writing (never creates one); -1 on failure with errno set.
int OpenExistingForWrite(const std::u16string &FileName, unsigned Access);

// The stored password form of older settings: base64 of a length header and
// the UTF-8 bytes reversed and combined with one byte. It hides a password
// from a glance only; new secrets belong in the encrypted store.
std::string ScramblePassword(const std::u16string &Password, bool CheckLength);
// The password of a stored form, or empty for anything that is not one.
std::u16string UnscramblePassword(const std::string &Stored, bool CheckLength);
// The byte the stored form combines with; a setting so that it is not fixed in code.
void SetPasswordScrambleByte(std::uint8_t Value);
std::uint8_t PasswordScrambleByte();

// The template subsystem's text services that these helpers use.
// Name in double quotes, with backslashes before quotes, backslashes and
// control characters other than TAB, when it holds a special character.
std::u16string QuotePhraseIfNeeded(const std::u16string &Name);
// True and Out when S holds a NUL, a lone CR or a lone LF: NULs become
// blanks, TABs blanks up to the next tab stop, every line break CR LF.
bool NormalizeTemplateText(const std::u16string &S, std::u16string &Out);
void SetTemplateTabWidth(int Width);
