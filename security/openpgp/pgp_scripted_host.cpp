/*
 * Answers each call from the script in the public fields and appends a record to Calls before it
 * looks at the answer, so calls scripted to fail are recorded too. The operations that take an
 * input stream read it to its end for the record. A test sets the answers, runs the code that uses
 * the host, then compares Calls or the shorter Ops.
 */
#include "security/openpgp/pgp_scripted_host.h"

#include "model/security_objects.h"

namespace {

// Reads from the current position, not from the start. The second resize cuts the string to what
// Read delivered; a null or used-up stream gives an empty string.
std::string Rest(TStream *S) {
  std::string R;
  if (!S) return R;
  const std::int64_t Left = S->GetSize() - S->GetPosition();
  if (Left <= 0) return R;
  R.resize(static_cast<std::size_t>(Left));
  R.resize(static_cast<std::size_t>(S->Read(R.data(), Left)));
  return R;
}

}  // namespace

bool TScriptedPgpHost::Decode(TStream *sIn, TStream *sOut, TForm *, TPgpDecodeResult *APgpDecodeResult,
                              TPgpDecodeOptions Options) {
  Calls.push_back({"Decode", Rest(sIn), Options, {}, {}, {}});
  if (APgpDecodeResult) {
    APgpDecodeResult->SignersA = DecodeAnswer.Signers;
    if (DecodeAnswer.Signature) APgpDecodeResult->Signature = DecodeAnswer.Signature();
  }
  // The signers and the signature are handed over even when Result is false; the output is written
  // only on success.
  if (DecodeAnswer.Result && sOut && !DecodeAnswer.Output.empty())
    sOut->WriteBuffer(DecodeAnswer.Output.data(), static_cast<std::int64_t>(DecodeAnswer.Output.size()));
  return DecodeAnswer.Result;
}

bool TScriptedPgpHost::Encode(TStream *sIn, TStream *sOut, TForm *, const TPgpAddressList *SenderEmails,
                              const TPgpAddressList *RecipientEmails, TPgpEncodeOptions Options,
                              const TPgpAddressList *HiddenRecipientEmails) {
  TCall C{"Encode", Rest(sIn), Options, {}, {}, {}};
  // A null list is recorded as an empty one.
  if (SenderEmails) C.Senders = *SenderEmails;
  if (RecipientEmails) C.Recipients = *RecipientEmails;
  if (HiddenRecipientEmails) C.Hidden = *HiddenRecipientEmails;
  Calls.push_back(std::move(C));
  // The output goes out before the hook runs, so an EncodeOutput set by OnEncode serves the next
  // call.
  if (EncodeResult && sOut) sOut->WriteBuffer(EncodeOutput.data(), static_cast<std::int64_t>(EncodeOutput.size()));
  if (OnEncode) OnEncode();
  return EncodeResult;
}

bool TScriptedPgpHost::CheckAvail() {
  Calls.push_back({"CheckAvail", {}, 0, {}, {}, {}});
  return Available;
}

bool TScriptedPgpHost::Init() {
  Calls.push_back({"Init", {}, 0, {}, {}, {}});
  return InitResult;
}

bool TScriptedPgpHost::AddKeys(TStream *sIn, TForm *) {
  Calls.push_back({"AddKeys", Rest(sIn), 0, {}, {}, {}});
  return AddKeysResult;
}

bool TScriptedPgpHost::KeyMgr(TForm *) {
  Calls.push_back({"KeyMgr", {}, 0, {}, {}, {}});
  return true;
}

bool TScriptedPgpHost::Config(TForm *) {
  Calls.push_back({"Config", {}, 0, {}, {}, {}});
  return true;
}

std::string TScriptedPgpHost::ArmoredPubkeyA(TForm *, const std::string &AID) {
  Calls.push_back({"ArmoredPubkeyA", AID, 0, {}, {}, {}});
  return PubKey;
}

std::vector<std::string> TScriptedPgpHost::Ops() const {
  std::vector<std::string> R;
  for (const TCall &C : Calls) R.push_back(C.Op);
  return R;
}
