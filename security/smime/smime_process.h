#pragma once
// Outgoing S/MIME: runs a processing mode over a whole message with the back
// end that the setting "Engine" chooses. Mode 1 encrypts, 2 signs, 3 signs,
// encrypts and signs the result again (callers add 2 for signing and 1 for
// encrypting).

#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "platform/message_loop.h"
#include "security/smime/smime_account.h"

class TUser;

// Copies the S/MIME settings of the configuration into the back end's
// (cipher, hash, compression, encryption to the senders) and of the
// pass-phrase cache.
void ApplySmimeSettings();

// Processes the message of In (from its position) into Out by Mode; false
// on failure, for mode 0 or another mode, and for an "Engine" other than 0 and 1,
// which is logged and reported to the user.
bool SmimeProcessStream(TStream &In, TStream &Out, int Mode, bool ForceAdminGost, HWND Owner, TSmimeAccount &Account);

// The copy of an encrypted message for one Bcc recipient: encrypted to that
// recipient alone, to be sent to that address only.
struct TSmimeBccCopy {
  std::string Recipient;
  std::unique_ptr<TMemoryStream> Message;  // at position 0
};

// Parses the message, writes it again (8-bit parts in base64) and processes
// it: the new message at position 0, or nullptr. Unchanged is true unless
// processing succeeded; mode 0 gives nullptr at once. Signing alone keeps
// the Bcc field in the clear outer header for the envelope (sending leaves
// it out). The encrypting modes never expose a Bcc recipient: the message
// carries no Bcc field and is encrypted for To and Cc only, and each Bcc
// recipient gets a copy of its own in BccCopies; without BccCopies a message
// with Bcc recipients fails.
std::unique_ptr<TMemoryStream> SmimeProcessMessage(TStream &In, int Mode, bool ForceAdminGost, HWND Owner,
                                                   TSmimeAccount &Account, bool &Unchanged,
                                                   std::vector<TSmimeBccCopy> *BccCopies = nullptr);

// The message maker's S/MIME step (the hook SMIMEProcessStream; forms and
// card files too, over the account's certificates): SmimeProcessStream. The
// whole message is one stream there, with no way to send a copy of its own
// to each Bcc recipient, so an encrypting mode refuses a message with Bcc
// recipients (reported to the user) rather than name them to the others.
bool SmimeProcessMakerStream(TStream &In, TStream &Out, int Mode, TSmimeAccount &Account);
