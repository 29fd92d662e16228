#pragma once
// The defaults of the protocol handlers (TProtocolHandler, model/model_services.h):
// the folder operations every protocol shares and the check that an account
// names its incoming server before it fetches.

#include <string>

#include "foundation/exceptions.h"
#include "model/model_services.h"

// The account names no incoming server; the user has been told.
PELLAM_EXCEPTION_CLASS(ENoServerSpecified, ESilentException);

// "POP3", "IMAP4", "Exchange", "NNTP", "RSS", "ImapToPOP", "SocialNetwork", "EWS".
std::u16string ProtocolName(TUserProtocolType T);
