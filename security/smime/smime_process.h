#pragma once
// Outgoing S/MIME: runs a processing mode over a whole message with the back
// end that the setting "Engine" chooses. Mode 1 encrypts, 2 signs, 3 signs,
// encrypts and signs the result again (callers add 2 for signing and 1 for
// encrypting).

#include <memory>
#include <string>

#include "foundation/streams.h"
#include "platform/message_loop.h"
#include "security/smime/smime_account.h"

class TUser;

// Copies the S/MIME settings of the configuration into the back end's
// (cipher, hash, compression, encryption to the senders) and of the
// pass-phrase cache.
void ApplySmimeSettings();

// Processes the message of In (from its position) into Out by Mode; false
// on failure, for mode 0 or another mode, and for an "Engine" other than 0,
// which is logged and reported to the user.
bool SmimeProcessStream(TStream &In, TStream &Out, int Mode, bool ForceAdminGost, HWND Owner, TSmimeAccount &Account);

// Parses the message, writes it again (Bcc kept for the envelope, 8-bit
// parts in base64) and processes it: the new message at position 0, or
// nullptr. Unchanged is true unless processing succeeded; mode 0 gives
// nullptr at once.
std::unique_ptr<TMemoryStream> SmimeProcessMessage(TStream &In, int Mode, bool ForceAdminGost, HWND Owner,
                                                   TSmimeAccount &Account, bool &Unchanged);
