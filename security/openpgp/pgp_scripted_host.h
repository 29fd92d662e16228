#pragma once
// A host that answers from a script and records what it was asked: it stands
// in for the back ends that are not plugged in yet (tests, and any place of
// the list a back end has not taken) and lets callers be tested without one.

#include <functional>
#include <string>
#include <vector>

#include "security/openpgp/pgp_host.h"

class TScriptedPgpHost : public TPgpHostAbstract {
public:
  // One recorded call.
  struct TCall {
    std::string Op;  // "Decode", "Encode", "CheckAvail", "Init", "AddKeys", "KeyMgr", "Config", "ArmoredPubkeyA"
    std::string Input;  // the rest of the input stream (Decode, Encode, AddKeys) or the ID
    std::uint32_t Options = 0;
    TPgpAddressList Senders, Recipients, Hidden;
  };
  // What a decode answers: the output, the result, the signers and an optional verification result.
  struct TDecodeAnswer {
    bool Result = true;
    std::string Output;
    std::vector<std::string> Signers;
    // Made for each decode; nullptr for none.
    std::function<std::unique_ptr<TSignatureVerifyResult>()> Signature;
  };

  bool Decode(TStream *sIn, TStream *sOut, TForm *AOwner, TPgpDecodeResult *APgpDecodeResult,
              TPgpDecodeOptions Options) override;
  bool Encode(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *SenderEmails,
              const TPgpAddressList *RecipientEmails, TPgpEncodeOptions Options,
              const TPgpAddressList *HiddenRecipientEmails) override;
  bool CheckAvail() override;
  bool Init() override;
  bool AddKeys(TStream *sIn, TForm *AOwner) override;
  bool KeyMgr(TForm *AOwner) override;
  bool Config(TForm *AOwner) override;
  std::string ArmoredPubkeyA(TForm *AOwner, const std::string &AID) override;
  TPgpCapabilities Capabilities() override { return Caps; }

  // The names of the operations called, in order.
  std::vector<std::string> Ops() const;

  TPgpCapabilities Caps = PgpCap(pcGetPubkey);
  bool Available = true;
  bool InitResult = true;
  TDecodeAnswer DecodeAnswer;
  bool EncodeResult = true;
  std::string EncodeOutput = "-----BEGIN PGP MESSAGE-----\r\n\r\nscripted\r\n-----END PGP MESSAGE-----\r\n";
  // Called after each encode has answered (a script of several answers).
  std::function<void()> OnEncode;
  bool AddKeysResult = true;
  std::string PubKey;
  std::vector<TCall> Calls;
};
