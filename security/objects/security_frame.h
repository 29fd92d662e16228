#pragma once
// What the viewer's security objects share: the frame they report to (the
// view frame's security part, or a test's recording frame), the decoder base
// that turns an object's decryption into a new page of the frame, and the
// status object a decryption that also checked a signature leaves behind.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/sequential_streams.h"
#include "foundation/streams.h"
#include "model/secure_content.h"
#include "model/security_objects.h"

// The result codes of a verification (a TCodedVerifyResult's Code).
enum TVerifyResultCode : std::int32_t { svrInvalid = 0, svrValid = 1, svrExpired = 2 };
// The code of a result: its Code when it carries one, else svrInvalid.
TVerifyResultCode VerifyCodeOf(const TSignatureVerifyResult *R);
// svrValid mssOK, svrExpired mssExpired, anything else mssInvalid.
TMailSignatureStatus VerifyCodeToStatus(TVerifyResultCode C);

// What a security object asks of the frame that shows it.
class TSecurityObjectFrame {
public:
  virtual ~TSecurityObjectFrame() = default;
  // Takes M (when it takes it, M is empty afterwards) as a new page titled
  // Title; StatusObject, when given, stays with the page.
  virtual void AddDecodedPage(std::unique_ptr<TMemoryStream> &M, const std::u16string &Title,
                              TMailSecurityObject *StatusObject, bool SaveToBase, bool IsDecrypted, bool VerifiedOK,
                              bool IsVerified) = 0;
  // Shows the security button and its menu anew for the active part.
  virtual void RefreshSecurity() = 0;
  // The account of the shown message, or nullptr.
  virtual TUser *Account() = 0;
};

// The frame behind an object's opaque Frame: the view frame's security part
// or a TSecurityObjectFrame itself; nullptr for none.
std::unique_ptr<TSecurityObjectFrame> SecurityFrameOf(TObject *Frame);

// What the objects show (the windows fill these; the defaults use message boxes).
struct TSecurityObjectServices {
  // Shows a verification result (the signature window).
  std::function<void(TSignatureVerifyResult &R, TForm *AOwner)> ShowVerifyResult;
  // Hands a PKCS#7 object's certificates to the S/MIME certificate import;
  // unset: certificates cannot be imported here.
  std::function<void(const std::string &PKCS7, TForm *AOwner, TUser *Root, const std::string &SenderAscii)>
      ImportPKCS7Certificates;
};
TSecurityObjectServices &SecurityObjectServices();

// An IStream over one of our streams (not owned).
class TStreamAsIStream : public IStream {
public:
  explicit TStreamAsIStream(TStream &S) : fS(S) {}
  TStreamStatus Read(void *pv, std::uint32_t cb, std::uint32_t *pcbRead) override;
  TStreamStatus Write(const void *pv, std::uint32_t cb, std::uint32_t *pcbWritten) override;
  TStreamStatus Seek(std::int64_t Move, std::uint32_t Origin, std::uint64_t *NewPosition) override;

private:
  TStream &fS;
};

// The objects that can decrypt into a frame.
class TVFSecurityDecoder : public TMailSecurityObject {
public:
  // Decrypts into memory and hands the result to the frame as a new page,
  // with a status object when a signature was checked on the way.
  void DecryptToFrame(TObject *AFrame, bool ToBase, TUser *AUser) override;

  // The status objects handed to pages: the pages refer to them, this object keeps them.
  std::vector<std::unique_ptr<TMailSecurityObject>> fStatusObjects;
};

// The signature state left by a decryption that also checked a signature.
class TEncryptedSignatureStatus : public TMailSecurityObject {
public:
  TEncryptedSignatureStatus(std::unique_ptr<TSignatureVerifyResult> AResult, std::unique_ptr<TStringList> ASigners)
      : SignatureVerifyResult(std::move(AResult)), RetSigners(std::move(ASigners)) {}
  const char *ClassName() const override { return "TEncryptedSignatureStatus"; }
  void DecryptToFrame(TObject *, bool, TUser *) override {}
  // One item named by the result's code; a click shows the result.
  void FillMenu(TObject *ParentMenu) override;
  bool IsSignature() override { return true; }
  TMailSignatureStatus SignatureStatus() override {
    return VerifyCodeToStatus(VerifyCodeOf(SignatureVerifyResult.get()));
  }

  std::unique_ptr<TSignatureVerifyResult> SignatureVerifyResult;
  std::unique_ptr<TStringList> RetSigners;
};
