#pragma once
// The S/MIME back end on the program's own CMS code: signs and encrypts a
// whole message with the account's certificates and keys, the address
// books' certificates and the account's e-mail/certificate associations,
// through the message crypto interface; and opens and checks what it and
// other programs send (DecryptSmimeMessage, VerifySmimeMessage).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crypto/msg_crypto_interface.h"
#include "foundation/streams.h"
#include "platform/message_loop.h"
#include "security/smime/smime_account.h"

// The back ends of outgoing S/MIME.
class TSmimeStoreAbstract {
public:
  virtual ~TSmimeStoreAbstract() = default;
  // Signs the message of InS_RFC822 (from its position) into OutS: with
  // AExternalData a multipart/signed with a detached signature, else an
  // application/pkcs7-mime signed-data; ABinaryOutput writes the DER alone.
  virtual bool Sign(TStream &InS_RFC822, TStream &OutS, TSmimeAccount &AUser, HWND AOwner, bool ABinaryOutput,
                    bool AExternalData) = 0;
  // Encrypts the message to its recipients (To and Cc) into OutS as an
  // application/pkcs7-mime enveloped-data; ABinaryInput, when given, is the
  // content instead of the message's entity; ABinaryOutput writes the DER alone.
  virtual bool Encrypt(TStream &InS_RFC822, TStream &OutS, TSmimeAccount &AUser, HWND AOwner, TStream *ABinaryInput,
                       bool ABinaryOutput, bool AForceAdminGost28147Nodes) = 0;
};

class TSmimeStoreInternalImplementation : public TSmimeStoreAbstract {
public:
  bool Sign(TStream &InS_RFC822, TStream &OutS, TSmimeAccount &AUser, HWND AOwner, bool ABinaryOutput,
            bool AExternalData) override;
  bool Encrypt(TStream &InS_RFC822, TStream &OutS, TSmimeAccount &AUser, HWND AOwner, TStream *ABinaryInput,
               bool ABinaryOutput, bool AForceAdminGost28147Nodes) override;
  // Encrypts the input to the recipients (and the senders when the setting
  // asks) as a DER ContentInfo into Output; the content type is dotted.
  bool EncryptStreamToRecipients(TStream &Input, TStream &Output, const std::vector<std::string> &Senders,
                                 const std::vector<std::string> &Recipients, const std::string &ContentType,
                                 HWND AOwner, TSmimeAccount &AUser);
  // The crypto interface with the recipient certificates set; Result 1, or
  // another result code (12 nothing usable, 13 cancelled, 11 error).
  std::unique_ptr<TMsgCryptoInterface> PrepareRecipientCerts(const std::vector<std::string> &Senders,
                                                             const std::vector<std::string> &Recipients,
                                                             TSmimeAccount &AUser, HWND AOwner, int &Result);

private:
  bool EncryptAs(TStream &InS_RFC822, TStream &OutS, TSmimeAccount &AUser, HWND AOwner, TStream *ABinaryInput,
                 bool ABinaryOutput, const std::string &ContentType);
};

// The confirmation shown when encryption failed for named certificates: the
// error text with an extra button (IDYES when it was pressed); by default an
// error box without it.
std::function<int(const std::u16string &Text, const std::u16string &Button, HWND Owner)> &SmimeConfirmCustomButton();

// The back end in use (the internal one unless replaced).
TSmimeStoreAbstract &SmimeStore();

// Opens an application/pkcs7-mime enveloped-data message with the account's
// keys (asking for pass phrases) into Out: the outer header and the
// decrypted entity, or for a signed inner object an application/pkcs7-mime
// signed-data part. The crypto interface's result (1, 2) or an error result;
// ErrorText gets the message for the user on failure.
int DecryptSmimeMessage(TStream &In, TStream &Out, TSmimeAccount &AUser, HWND AOwner, std::u16string &ErrorText);

// Opens the DER EnvelopedData of Der (from its position) into Plain with the
// account's keys: the crypto interface's result (1 data, 2 a nested CMS
// object), or an error result with ErrorText.
int DecryptSmimeDer(TStream &Der, TStream &Plain, TSmimeAccount &AUser, HWND AOwner, std::u16string &ErrorText);

// The outcome of checking a signed message.
struct TSmimeVerifyResult {
  bool Signed = false;         // the message is S/MIME signed
  bool SignatureValid = false; // every signature matches the content with its signer's key
  bool ChainTrusted = false;   // and every signer's certificate leads to a trusted root of TrustedRoots
  std::vector<std::string> SignerAddresses;
  std::string Content;         // the signed entity
};
// Checks a multipart/signed or application/pkcs7-mime signed-data message;
// TrustedRoots are PEM or DER certificates (may be empty).
TSmimeVerifyResult VerifySmimeMessage(TStream &In, const std::vector<std::string> &TrustedRoots);
