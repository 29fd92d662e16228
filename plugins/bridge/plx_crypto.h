#pragma once
// The crypto service of plug-ins (TPLXCrypto) and the root certificates a
// plug-in asks the user to trust (AddTrustedCertificate).

#include <cstdint>
#include <functional>
#include <memory>

#include "plugins/bridge/pellam_plx_bridge.h"
#include "plugins/plx_objects.h"

class TUser;
class TSmimeAccount;
class TPKCS7VerifyResultInt;

// The S/MIME side of an account for the crypto service: its certificates
// and keys as the account keeps them. Tests put an account of their own in.
struct TPLXCryptoServices {
  std::function<std::unique_ptr<TSmimeAccount>(TUser &U)> AccountOf;
};
TPLXCryptoServices &PLXCryptoServices();

// The account a crypto call works for: the program's account behind
// Account; without one the default account, else the first; null when
// there is none (or Account is a plug-in's own object).
TUser *ResolvePLXAccount(IPLXAccountObj *Account);

// The outcome of a signature check, kept for the plug-in to read.
class TVerifyResult : public TPLXObject {
public:
  explicit TVerifyResult(std::unique_ptr<TPKCS7VerifyResultInt> R);
  IPLXVerifyResult *Intf() { return reinterpret_cast<IPLXVerifyResult *>(&fIntf); }
  const TPKCS7VerifyResultInt &Result() const { return *r; }

protected:
  ~TVerifyResult() override;
  void *FindInterface(const PLXGUID &IID) override;

private:
  TPLXInterface<IPLXVerifyResultVtbl> fIntf;
  std::unique_ptr<TPKCS7VerifyResultInt> r;
};

// Signs, verifies, encrypts and decrypts for plug-ins with the account's
// certificates; holds nothing of its own.
class TPLXCrypto : public TPLXObject {
public:
  TPLXCrypto();
  IPLXCrypto *Intf() { return reinterpret_cast<IPLXCrypto *>(&fIntf); }

protected:
  void *FindInterface(const PLXGUID &IID) override;

private:
  TPLXInterface<IPLXCryptoVtbl> fIntf;
};

// A new crypto service object with the caller's reference.
PLXRESULT CreatePLXCrypto(IPLXCrypto **Crypto);

// Adds the DER certificate at Cert to the trusted roots once the user
// confirmed it in the trust dialog (no time-out; without a display the
// dialog counts as cancelled): S_OK when added, S_FALSE when a certificate
// of the same issuer and serial number is known already (without asking),
// E_INVALIDARG when the bytes are no certificate, E_FAIL when the user did
// not confirm.
PLXRESULT AddTrustedCertificate(const void *Cert, std::int32_t Size);
