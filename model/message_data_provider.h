#pragma once
// The process-wide answer of TRFCMessage::GetDataByID: views of a message by
// number (raw header and message, text, attachment names, receive date,
// sender, subject) for callers that hold only the data-provider interface.
// Every other number is the message's own string item.

#include <cstdint>

class TRFCMessage;

// The numbers served here; any other number reads the message's own item.
namespace msg_data_id {
constexpr std::int32_t RawHeader = 100000;
constexpr std::int32_t TextA = 100001;
constexpr std::int32_t AttachListA = 100002;
constexpr std::int32_t SenderA = 100003;
constexpr std::int32_t SubjectA = 100004;
constexpr std::int32_t RawMessage = 100005;
constexpr std::int32_t ReceiveDate = 100006;
constexpr std::int32_t AttachListW = 100007;
constexpr std::int32_t TextW = 100008;
constexpr std::int32_t SenderHeaderW = 100009;
constexpr std::int32_t SubjectW = 100010;
}  // namespace msg_data_id

// B nullptr: the size of the data; else copies at most BSize bytes into B.
// What each number answers is listed with the numbers in the source.
std::int32_t MessageDataProvider(TRFCMessage &Message, std::int32_t ID, void *B, std::int32_t BSize);

// Makes MessageDataProvider the handler of TRFCMessage::GetDataByID (the
// start-up step "InstallMessageDataProvider" calls it).
void InstallMessageDataProvider();
