#pragma once
// The OpenPGP security objects of a shown message: a clear-signed block or
// OpenPGP/MIME signed part (verify), an encrypted block or part (decrypt and
// verify), a public key block (import). Each holds its OpenPGP text and does
// its work through the host layer (security/openpgp/pgp_host.h).

#include <memory>
#include <string>
#include <vector>

#include "security/objects/security_frame.h"

class TPGPMsgSecurity : public TVFSecurityDecoder {
public:
  // With Own the object takes AStream; otherwise it copies the whole stream
  // (from position 0). A failed copy is logged and leaves no stream.
  template <class T>
  static std::unique_ptr<T> CreateFromStream(std::unique_ptr<TStream> AStream, bool Own) {
    auto O = std::make_unique<T>();
    O->TakeStream(std::move(AStream), Own);
    return O;
  }
  template <class T>
  static std::unique_ptr<T> CreateFromStream(TStream &AStream) {
    auto O = std::make_unique<T>();
    O->CopyStream(AStream);
    return O;
  }
  const char *ClassName() const override { return "TPGPMsgSecurity"; }

  std::u16string GetDecryptedTitleW() override { return u"PGP Decrypted"; }
  // One item per object; two or more objects of one class are numbered 1, 2, ...
  void FillMenu(TObject *ParentMenu) override;
  bool Check(std::unique_ptr<TStringList> &RetSigners, std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult,
             bool Silent) override;
  bool Decrypt(std::unique_ptr<TStringList> &RetSigners, std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult,
               IStream *OutStream, bool Silent, TUser *AUser) override;
  bool ImportKey() override;
  // The sender addresses a good signature's key must hold.
  void SetMessageFrom(const std::u16string &From) override;

  virtual void OnMenuCommand(TObject *Sender) = 0;
  virtual std::u16string GetMenuNameW() = 0;

  // The OpenPGP text; nullptr when it could not be taken.
  std::unique_ptr<TStream> fStream;
  // The message's sender addresses (lower-case); empty when unknown.
  std::vector<std::string> fSenderEmails;

protected:
  // The host layer's decode of fStream into OutStream (nullptr: none).
  bool PgpDecodeToStream(IStream *OutStream, std::unique_ptr<TStringList> &RetSigners, bool VerifyOnly, bool Silent,
                         std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult);
  // The frame's security display anew.
  void RefreshFrame();
  // A tag per class: menu items of one class are numbered together.
  virtual const void *MenuClassTag() const = 0;

private:
  void TakeStream(std::unique_ptr<TStream> AStream, bool Own);
  void CopyStream(TStream &AStream);
};

class TPGPSignedMsg : public TPGPMsgSecurity {
public:
  const char *ClassName() const override { return "TPGPSignedMsg"; }
  bool IsSignature() override { return true; }
  TMailSignatureStatus SignatureStatus() override { return fSignStatus; }
  std::u16string GetMenuNameW() override { return u"Verify OpenPGP Signature"; }
  // The inherited check; records the outcome and refreshes the frame.
  bool Check(std::unique_ptr<TStringList> &RetSigners, std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult,
             bool Silent) override;
  // Verifies once: a page "OK - PGP Verified" with the verified text, or
  // "FAIL - PGP Verified" with the text as received.
  void OnMenuCommand(TObject *Sender) override;

  TMailSignatureStatus fSignStatus = mssUnchecked;

protected:
  const void *MenuClassTag() const override;
};

// An OpenPGP/MIME signed part: its command checks and refreshes, no page.
class TPGPSignedPart : public TPGPSignedMsg {
public:
  const char *ClassName() const override { return "TPGPSignedPart"; }
  // The signature over the part's bytes as they are, blanks at line ends
  // included, where the host checks detached signatures; else as the
  // clear-signed text the object holds.
  bool Check(std::unique_ptr<TStringList> &RetSigners, std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult,
             bool Silent) override;
  void OnMenuCommand(TObject *Sender) override;

protected:
  const void *MenuClassTag() const override;
};

// The signed bytes and the armoured signature of the clear-signed text that
// stands for a PGP/MIME signed part: the lines undone of their dash escapes
// with CR LF ends, less the line end before the signature. False when the
// text is not one.
bool SplitPgpClearSigned(const std::string &Text, std::string &Signed, std::string &Signature);

class TPGPCryptedMsg : public TPGPMsgSecurity {
public:
  const char *ClassName() const override { return "TPGPCryptedMsg"; }
  bool IsEncrypted() override { return true; }
  std::u16string GetMenuNameW() override { return u"Decrypt/Verify OpenPGP Message"; }
  void OnMenuCommand(TObject *) override { DecryptToFrame(Frame, false, nullptr); }

protected:
  const void *MenuClassTag() const override;
};

class TPGPKeyMsg : public TPGPMsgSecurity {
public:
  const char *ClassName() const override { return "TPGPKeyMsg"; }
  bool IsKey() override { return true; }
  std::u16string GetMenuNameW() override { return u"Import OpenPGP Public Key"; }
  void OnMenuCommand(TObject *) override { ImportKey(); }

protected:
  const void *MenuClassTag() const override;
};
