#pragma once
// Unix mailbox files (mbox): reading one into a folder's message base and
// writing stored messages into one. The two make a round trip: the writer
// gives every line that begins with any number of ">" followed by "From "
// (in any letter case) one more ">", and the reader takes one ">" from every
// line that begins with one or more ">" and "From ". Lines keep their bytes;
// the file's lines end in LF, the stored messages' lines in CR LF, and every
// message in the file ends with an empty line, which is not the message's.

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/date_time.h"

class TMailFolder;
class TUnixMsgBase;

// Splits the mailbox file at its "From " lines and stores each message in the
// folder's base (read flag 2 when MarkRead), committing the base before it
// returns, so that a caller may delete the file once Count is above 0.
// False, with Count 0, when the file or the base cannot be opened. Found,
// when given, counts the messages the file holds, stored or not.
bool ImportUnixMailbox(TMailFolder *Folder, const std::u16string &FileName, std::int32_t &Count, bool MarkRead,
                       std::int32_t *Found = nullptr);
// The same into an open base object (tools and tests).
bool ImportUnixMailboxToBase(TUnixMsgBase &Base, const std::u16string &FileName, std::int32_t &Count,
                             bool MarkRead, std::int32_t *Found = nullptr);

// What an import of mailboxes or message files into the folder FolderName
// says when Missing of the Total messages it found did not get into the base.
std::u16string UnfinishedImportText(const std::u16string &FolderName, std::size_t Missing, std::size_t Total);

// Whether an 8-bit line (without its line end) starts a message of a
// mailbox: longer than 5 characters, beginning with "From " in any letter
// case, and then an empty address in angle brackets, or a word with exactly
// one "@" and more than 10 characters after it, or a date that reads with
// day, month, year, hour, minute and second. The reader of mailboxes splits
// by this rule, so that a body line "From here on" stays in its message.
bool IsUMboxSeparator(std::string_view Line);
// The date and time written in a separator line ("From a@b Thu Jan  1
// 00:00:00 2026", a zone such as "+0100" before the year or after the time
// is passed over); 0 when it holds none.
TDateTime GetUMboxDate(std::string_view Line);

// The separator line "From <address> Www Mmm dd hh:mm:ss yyyy" with its LF,
// the day padded with a blank to two places.
std::string MboxSeparatorLine(const std::string &Address, TDateTime When);
// A message line (without its line end) as the mailbox holds it.
std::string QuoteMboxLine(std::string_view Line);
// A mailbox line (without its line end) as the message holds it.
std::string UnquoteMboxLine(std::string_view Line);

// The most bytes one message of a mailbox may have; a longer one is skipped.
inline constexpr std::size_t kMaxMboxMessageSize = 256u << 20;
