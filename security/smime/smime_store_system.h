#pragma once
// S/MIME engine 1: signs and encrypts whole messages with the system's
// certificates (the key token's and the system trust store's, see
// smime_system_certs.h) through OpenSSL's CMS code. Each sender's signing
// certificate and each recipient's encryption certificate is found by
// address; the user's choice is remembered per address in the account's
// list of choices (TSCEmailCrAPI) when the settings "CrAPI Def.Sign" and
// "CrAPI Def.Encrypt" ask for it.

#include <string>

#include "security/smime/smime_store_internal.h"
#include "security/smime/smime_system_certs.h"

class TSmimeStoreCryptoAPIImplementation : public TSmimeStoreAbstract {
public:
  bool Sign(TStream &InS_RFC822, TStream &OutS, TSmimeAccount &AUser, HWND AOwner, bool ABinaryOutput,
            bool AExternalData) override;
  bool Encrypt(TStream &InS_RFC822, TStream &OutS, TSmimeAccount &AUser, HWND AOwner, TStream *ABinaryInput,
               bool ABinaryOutput, bool AForceAdminGost28147Nodes) override;
};

// The system engine's back end.
TSmimeStoreAbstract &SystemSmimeStore();

// Finds the certificate of Address for Purpose (cpVerifyMailMessage for a
// sender, cpEncryptMailMessage for a recipient): a remembered choice that
// still verifies, else the user's choice among the candidates, checked
// before it is taken. The certificate is added to Result (and its chain
// without the root to ChainStore when given); false when there is none or
// the user cancelled (told in a box owned by AOwner).
bool FindCryptoAPICertForAddress(TSystemStores &Stores, const std::string &Address, TCertStore &Result,
                                 TCertificatePurpose Purpose, bool Signing, HWND AOwner, TSmimeAccount &AUser,
                                 TCertStore *ChainStore);

// The remembered choice of this kind for the address: its issuer (DER name)
// and serial number (INTEGER contents; the choice keeps it least significant
// byte first). When choices of this kind are not remembered, every one
// of them is removed and nothing is found.
bool FindAssociation(const std::u16string &Address, TSmimeAccount &AUser, bool Signing, std::string &Issuer,
                     std::string &Serial);
// Removes the choices of this address and kind.
void ForgetAssociation(const std::u16string &Address, TSmimeAccount &AUser, bool Signing);
// Remembers the certificate for the address (only when choices of this kind are remembered).
void RememberAssociation(X509 *Cert, const std::u16string &Address, TSmimeAccount &AUser, bool Signing);
