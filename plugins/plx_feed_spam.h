#pragma once
// The feedback of the message list's spam commands to the learning plug-ins:
// every chosen message is handed to each plug-in that learns; a message
// marked as spam moves to its account's junk folder (MarkJunkToJunk), one
// marked as not spam leaves that junk folder for the account's Inbox.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/streams.h"

class TMailMessage;

// Messages below this size are handed over from memory; the others through
// a temporary file in the private temporary folder, deleted with the stream.
constexpr std::int64_t kFeedInMemoryBelow = 40961;

// The stream a stored message of Size bytes is copied to for feedback.
std::unique_ptr<TStream> FeedSpamStream(std::int64_t Size);

// Feeds the messages as spam (IsSpam) or as not spam to every learning
// plug-in, then moves them. Without a learning plug-in, says so (message
// 1838) and changes nothing. Answers the number of messages fed.
int FeedSelectedAsSpam(const std::vector<TMailMessage *> &Messages, bool IsSpam);
