#pragma once
// Whole-message transformations that write new message files: cutting a
// message that is too large for sending into a series of message/partial
// messages (RFC 2046, 5.2.2), and turning a message whose attachments another
// mail program replaced by "ATTACHMENT CONVERTED:" lines back into a MIME
// multipart message that carries those files.
//
// The new files are temporary files of the private temporary folder, written
// through the message store's stream wrapper (XRFCServices), so they are
// enciphered whenever the store is.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ansi_strings.h"
#include "foundation/streams.h"

// One piece of the source: its offset and length.
struct TSplitPart {
  std::int64_t Pos = 0;
  std::int64_t Len = 0;
};

// The placeholder domain of identifiers made without a Message-ID.
inline constexpr const char *kSplitPlaceholderDomain = "pellam.invalid";

// Cuts the message in Source (read from its start) into pieces of whole
// lines that each fit MaxSize with their outer header, where a line allows
// it, and writes each piece as a message/partial message into a new
// temporary file. A source not larger than MaxSize is copied into one file.
// Answers the file names in order (owned by the caller), nullptr when a file
// could not be written (the files written so far are deleted then).
std::unique_ptr<TStringList> SplitW(TStream &Source, std::int64_t MaxSize);

// The identifier of a series for a Message-ID field value: "split@" with
// four random hexadecimal digits before the message id, or a made-up one at
// kSplitPlaceholderDomain when the field holds none.
std::string MakeSplitIdentifier(const std::string &MessageIDField);

// Rebuilds a message that says it is multipart but holds no parts: its text
// without the "ATTACHMENT CONVERTED:" lines becomes the first part, and each
// existing file those lines name inside AttachmentDir becomes a further part.
// A line naming a file that does not exist is dropped; one naming a file
// outside AttachmentDir stays in the text as it was. FNW receives the new
// file's name. False, with nothing written, when the message does not
// qualify or writing failed.
bool RebuildEudora(TStream &Source, const std::u16string &AttachmentDir, std::u16string &FNW);
