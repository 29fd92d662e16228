#pragma once
// Message identifiers of Message-ID, In-Reply-To and References values.
// TRFCTokenList::GetMsgID (declared with the token list) reads one; this
// routine picks the last one of a whole value.

#include <string>
#include <string_view>

// The last angle-bracketed identifier other than "<>" of S, or empty.
void ExtractMsgID(std::string_view S, std::string &ID);
std::string ExtractMsgID(std::string_view S);
