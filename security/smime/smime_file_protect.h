#pragma once
// Whole files under S/MIME without windows: signing (a detached signature or
// with the file inside), encrypting, or both, into a binary CMS file; and
// recovering the content of such a file by decrypting and verifying it with
// the decoder in use.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/secure_content.h"
#include "platform/message_loop.h"
#include "security/smime/smime_account.h"
#include "security/smime/smime_decoder.h"

// Signs and/or encrypts InFile into OutFile (DER). The output is written
// only when everything succeeded; failures report themselves.
bool ProtectFile(const std::u16string &InFile, const std::u16string &OutFile, bool Sign, bool Encrypt,
                 bool IncludeSource, const std::vector<std::string> &Signers,
                 const std::vector<std::string> &Recipients, TSmimeAccount &Account, HWND Owner);

// What opening a protected file gave.
enum TRecoverOutcome {
  roNotPkcs7,   // not a binary PKCS #7 object
  roCancelled,  // the content file of a detached signature was not chosen
  roFailed,     // it could not be decrypted
  roVerified,   // a signature was checked (Result); Content is set when there is content to save
  roContent,    // plain or decrypted content without a signature
};

struct TRecoveredFile {
  TRecoverOutcome Outcome = roNotPkcs7;
  std::string Content;  // the content to save (empty when none)
  bool CanSave = false;
  std::unique_ptr<TCodedVerifyResult> Result;
};

// Opens the protected file's data. A detached signature's content is the
// file named like FileName without its last extension when it exists, else
// the file AskContent names (empty: cancelled).
TRecoveredFile RecoverProtectedFile(const std::u16string &FileName, const std::string &Data,
                                    TSecureMailDecoderAbstract &Decoder, TSmimeAccount &Account, HWND Owner,
                                    const std::function<std::u16string()> &AskContent);

// The name a recovered content is proposed under: the protected file's name
// without its folder and last extension.
std::u16string RecoveredContentName(const std::u16string &FileName);
