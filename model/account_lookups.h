#pragma once
// Look-ups an account answers for the editor and the message writer: the
// quick template a handle names (the account's own, the root account's, or a
// common one of another unlocked account), and how header text and
// attachments are encoded for the account.

#include <cstdint>
#include <string>

#include "model/template_stores.h"
#include "msgformat/header_encoding.h"

class TUser;

// The quick template of the handle (trimmed, any case): in U's templates,
// then the root account's, then, among the other unlocked accounts of the
// list in order, the first template marked Common; null when none.
TQTemplate *FindTemplateByHandle(TUser &U, const std::u16string &Handle);
// The text of that template, empty when there is none.
std::u16string FindTemplate(TUser &U, const std::u16string &Handle);
// The quick template whose address a menu entry carries (the "New Message
// with", "Reply with" and "Forward with" lists), looked for in the root
// account's and every account's list; null when no list holds it.
TQTemplate *FindListedQuickTemplate(std::intptr_t Address);

// Header text in U's header encoding mode for the charset (no conversion
// for an unknown one): an address list as an address list, any other text
// as encoded words, folded with "\r\n ".
std::string EncodeHeader(TUser &U, const std::u16string &Text, const std::string &Charset, bool AddressList);

// The editor's encoding of attachments (a TEncodeType of
// msgformat/header_encoding.h): 5 for uuencode, else 1 (base64).
TEncodeType DefaultAttEncoding(TUser &U);
// The attachment files' encoding: dteUUE for uuencode, else dteBase64 (a TDataEncoding).
std::int32_t DefaultEncoding(TUser &U);
// The transfer-encoding key of "UUE" for uuencode, else of "BASE64".
std::uint32_t DefaultEncodingID(TUser &U);
