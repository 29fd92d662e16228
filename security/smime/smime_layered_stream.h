#pragma once
// Signing, encrypting and signing again (processing mode 3) in one pass over
// the message: each layer takes what the layer before it writes as it is
// made and passes its own output on at once, so that no layer keeps a whole
// copy of the message and the time grows with the size alone.

#include "foundation/streams.h"
#include "platform/message_loop.h"
#include "security/smime/smime_account.h"

// Whether the current settings let the internal back end do mode 3 in one
// pass: compression needs the whole content first, and IDEA is written by
// code of our own over the whole content.
bool CanLayerSmimeStream();

// Signs the message of In (from its position) as multipart/signed, encrypts
// that to the recipients and signs the encrypted part again into Out, as the
// internal back end's Sign, Encrypt and Sign do one after the other (the
// envelope is BER with indefinite lengths). False on failure (reported to
// the user as those steps report it), Out then cut back to where it began
// when it can be.
bool SignEncryptSignLayered(TStream &In, TStream &Out, TSmimeAccount &Account, HWND Owner);
