#pragma once
// The mail commands of the Simple MAPI service: sending a message (at once
// through the Outbox, or in the editor with the dialog flag) and starting a
// new message with documents attached.

#include <cstdint>
#include <string>

#include "plugins/simplemapi/client/mapi_stream.h"

class TMAPISession;
class TUser;

// Code 110: the message after the parent window, then the flags. RequestId
// is the session identifier the request named.
std::uint32_t MapiSendMail(TMAPISession &S, std::int64_t RequestId, TMapiStream &M);
// Codes 108, 107, 105 and 106 over the session account's Inbox. RequestId
// is the session identifier the request named; the commands of a session
// other than the one named answer 19.
std::uint32_t MapiFindNext(TMAPISession &S, std::int64_t RequestId, TMapiStream &M, TMapiStream &Reply);
std::uint32_t MapiReadMail(TMAPISession &S, std::int64_t RequestId, TMapiStream &M, TMapiStream &Reply);
std::uint32_t MapiDeleteMail(TMAPISession &S, std::int64_t RequestId, TMapiStream &M);
std::uint32_t MapiSaveMail(TMAPISession &S, std::int64_t RequestId, TMapiStream &M, TMapiStream &Reply);
// Code 109: the parent window, the delimiter byte, the paths and the names.
std::uint32_t MapiSendDocuments(TMapiStream &M);

// The account of SaveMail and SendMail: the session's, else (for the default
// session or with flag 0x2) GetSessionUser. Result 19 or 3 when there is none.
TUser *MapiMailAccount(TMAPISession &S, std::uint32_t Flags, std::uint32_t &Result);
