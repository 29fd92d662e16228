#pragma once
// The S/MIME security objects of a shown message: a signature checked when
// the message was loaded (its result is shown and exported here) and an
// envelope decrypted on request by the S/MIME decoder in use.

#include <cstdint>
#include <memory>
#include <string>

#include "security/objects/security_frame.h"

class TSMIMEMsgObject : public TVFSecurityDecoder {
public:
  TSMIMEMsgObject(std::unique_ptr<TStream> AData, std::u16string ASender, int ANumCertificates);
  const char *ClassName() const override { return "TSMIMEMsgObject"; }
  std::u16string GetDecryptedTitleW() override { return u"S/MIME Decrypted"; }
  std::int32_t GetSecurityType() override { return 1; }
  // The signature item (default), the decrypt item (default), "Import Certificate".
  void FillMenu(TObject *ParentMenu) override;
  // Hands the certificates to the S/MIME import; always false.
  bool ImportKey() override;
  // The PKCS#7 object, taken from the data on first use.
  TMemoryStream *GetPKCS7BinaryStreamRef() override;

  virtual void OnSignatureCommand(TObject *) {}
  virtual void OnDecryptCommand(TObject *) {}
  virtual bool HasCertificates() { return NumCertificates > 0; }

  std::unique_ptr<TStream> fData;  // the PKCS#7 data as loaded (memory or a temporary file)
  std::u16string fSender;
  std::unique_ptr<TMemoryStream> fObject;
  int NumCertificates = 0;
};

class TSMIMESignedObject : public TSMIMEMsgObject {
public:
  // AResult: the check made at load time, nullptr when the message could not be checked.
  static std::unique_ptr<TSMIMESignedObject> CreateSMIMESignedObjectFromAttach(
      std::unique_ptr<TStream> AData, std::u16string ASender, std::unique_ptr<TSignatureVerifyResult> AResult,
      int ANumCertificates);
  static std::unique_ptr<TSMIMESignedObject> CreateSMIMESignedObjectFromStream(
      std::unique_ptr<TMemoryStream> AObject, std::u16string ASender, std::unique_ptr<TSignatureVerifyResult> AResult,
      int ANumCertificates);
  using TSMIMEMsgObject::TSMIMEMsgObject;
  const char *ClassName() const override { return "TSMIMESignedObject"; }

  bool IsSignature() override { return fResult != nullptr; }
  TMailSignatureStatus SignatureStatus() override;
  TMailSignatureFlags SignatureFlags() override;
  // True only for a valid result; shows the result unless Silent.
  bool Check(std::unique_ptr<TStringList> &RetSigners, std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult,
             bool Silent) override;
  // 1 the PKCS#7 object, 2 the first certificate, 3 the details as text and
  // 4 as XML (both UTF-8 after a byte order mark); other formats false.
  bool ExportSignatureEx(std::int32_t AExportFormat, TStream *ExportOutStream) override;
  void OnSignatureCommand(TObject *) override;

  std::unique_ptr<TSignatureVerifyResult> fResult;
};

// Above this size an envelope is decrypted from a temporary file.
constexpr std::int64_t kSmimeDecryptMemoryLimit = 1048576;

class TSMIMECryptedObject : public TSMIMEMsgObject {
public:
  // AHeader: the message's header lines put before the decrypted content (may be empty).
  static std::unique_ptr<TSMIMECryptedObject> CreateSMIMECryptedObjectFromAttach(std::unique_ptr<TStream> AData,
                                                                                 std::u16string ASender,
                                                                                 const std::string &AHeader,
                                                                                 int ANumCertificates);
  using TSMIMEMsgObject::TSMIMEMsgObject;
  const char *ClassName() const override { return "TSMIMECryptedObject"; }
  bool IsEncrypted() override { return true; }
  // The header, then the content the S/MIME decoder opens; true when it did.
  bool Decrypt(std::unique_ptr<TStringList> &RetSigners, std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult,
               IStream *OutStream, bool Silent, TUser *AUser) override;
  // Decrypts into the frame; an error is shown in a box.
  void OnDecryptCommand(TObject *) override;

  std::unique_ptr<TMemoryStream> fHeader;
};
