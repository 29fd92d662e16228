#pragma once
// The welcome message of the first run: a short plain-text message that the
// first account's Inbox gets once its account was made.

#include <cstdint>
#include <string>

class TUser;

// The fixed sender of the welcome message, at a reserved domain.
inline constexpr const char *kWelcomeSender = "Pellam <welcome@pellam.invalid>";

struct TWelcomeMessageParts {
  std::string Date;       // RFC 822 date with the local zone
  std::string MessageId;  // in angle brackets
  std::u16string ToName, ToAddress;
  std::u16string Subject, Body;
};

// The message as 8-bit text with CR LF line ends: Date, Message-Id, From,
// To (the name as one encoded word, or quoted when it is plain text that
// needs quotes, and the address in angle brackets), Subject (one encoded
// word), a text/plain Content-Type with the body's best charset, and the
// body in that charset. No MIME-Version and no transfer encoding.
std::string BuildWelcomeMessage(const TWelcomeMessageParts &Parts);

// Builds the welcome message for the account and stores it unread in its
// Inbox (stored, committed, the lists told). Does nothing after the first
// call of the process, and nothing when the account has no Inbox; true when
// the message was stored.
bool CreateWelcomeMessage(TUser *Account);
// For tests: lets the next call create a message again.
void ResetWelcomeMessageForTest();
