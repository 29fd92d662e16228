#pragma once
// Security objects: one signature, encrypted body or carried public key found
// in a message or one of its parts. The S/MIME and OpenPGP back ends derive
// their objects from TMailSecurityObject and give the answers; the base class
// answers "nothing here". TMsgSecurityWrapper lets one object show in several
// parts without being owned twice. Commands are run on a message tree with
// TTreeDataContainer::ExecSecurityCommand (model/attachments.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/ansi_strings.h"
#include "foundation/data_container.h"
#include "foundation/exceptions.h"
#include "foundation/sequential_streams.h"
#include "foundation/streams.h"

class TUser;  // an account; opaque here
class TForm;  // a window that owns dialogs; opaque here

enum TMailSignatureStatus : std::int32_t {
  mssUnchecked = 0,
  mssCantVerify = 1,
  mssOK = 2,
  mssInvalid = 3,
  mssExpired = 4,
};

enum TMailSignatureFlag : std::int32_t { sflAdministrator = 0 };
// Set of TMailSignatureFlag: bit n for flag n.
using TMailSignatureFlags = std::uint32_t;

enum TVFSecurityCommand : std::int32_t {
  vfscVerify = 0,
  vfscDecrypt = 1,
  vfscImport = 2,
  vfscDecryptToMsgBase = 3,
  vfscHasSignature = 4,
};
// Set of TVFSecurityCommand: bit n for command n.
using TVFSecurityCommands = std::uint32_t;
constexpr TVFSecurityCommands SecurityCommandBit(TVFSecurityCommand C) {
  return TVFSecurityCommands(1) << static_cast<unsigned>(C);
}

// The back ends' result of a signature check; they derive their own.
class TSignatureVerifyResult : public TObject {};

// Value 2002 of a security object: set when a wrapper stands for it.
constexpr std::int32_t kSecurityObjectWrappedID = 2002;

class TMailSecurityObject : public TDataContainer {
public:
  const char *ClassName() const override { return "TMailSecurityObject"; }

  // The viewer frame (opaque) that shows the object; the base only keeps it.
  virtual void SetFrame(TObject *AFrame) { Frame = AFrame; }
  virtual void DecryptToFrame(TObject *AFrame, bool ToBase, TUser *AUser) = 0;
  virtual std::u16string GetDecryptedTitleW() { return u"Decrypted"; }
  // Adds the object's commands to a menu item (opaque here).
  virtual void FillMenu(TObject *ParentMenu) = 0;
  virtual bool IsSignature() { return false; }
  virtual bool IsEncrypted() { return false; }
  virtual bool IsKey() { return false; }
  virtual TMailSignatureStatus SignatureStatus() { return mssUnchecked; }
  virtual TMailSignatureFlags SignatureFlags() { return 0; }
  virtual bool ExportSignatureEx(std::int32_t AExportFormat, TStream *ExportOutStream);
  // Verifies the signature; the back end may hand out the signers and a result.
  virtual bool Check(std::unique_ptr<TStringList> &RetSigners,
                     std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult, bool Silent);
  virtual bool Decrypt(std::unique_ptr<TStringList> &RetSigners,
                       std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult, IStream *OutStream,
                       bool Silent, TUser *AUser);
  virtual bool ImportKey() { return false; }
  virtual std::int32_t GetSecurityType() { return 0; }
  // A stream the object keeps; the caller does not free it.
  virtual TMemoryStream *GetPKCS7BinaryStreamRef() { return nullptr; }
  // The From field of the message the object was found in: an object that
  // checks signatures compares the signer with it. The base ignores it.
  virtual void SetMessageFrom(const std::u16string &From) { (void)From; }

  // vfscImport when a key, vfscVerify when a signature, vfscDecrypt and
  // vfscDecryptToMsgBase when encrypted; never vfscHasSignature.
  TVFSecurityCommands SecurityCommands();
  // The form that owns Frame, else the active form, else the main window.
  TForm *GetOwnerForm();

  TUser *fCtxUser = nullptr;
  TObject *Frame = nullptr;
  // A signed block with unsigned text before or after it in its part: the
  // signature covers the block only, so the part is not signed as a whole.
  bool UnsignedTextBeside = false;
};

// Stands for another object in a second part; never owns or frees Wrapped.
class TMsgSecurityWrapper : public TMailSecurityObject {
public:
  explicit TMsgSecurityWrapper(TMailSecurityObject *AWrapped = nullptr) : Wrapped(AWrapped) {}
  // A wrapper for O; marks O as wrapped (value 2002) when O is given.
  static std::unique_ptr<TMsgSecurityWrapper> CreateWrapped(TMailSecurityObject *O);
  const char *ClassName() const override { return "TMsgSecurityWrapper"; }

  void SetFrame(TObject *AFrame) override;
  void DecryptToFrame(TObject *AFrame, bool ToBase, TUser *AUser) override;
  std::u16string GetDecryptedTitleW() override;
  void FillMenu(TObject *ParentMenu) override;
  bool IsSignature() override { return Wrapped && Wrapped->IsSignature(); }
  bool IsEncrypted() override { return Wrapped && Wrapped->IsEncrypted(); }
  bool IsKey() override { return Wrapped && Wrapped->IsKey(); }
  TMailSignatureStatus SignatureStatus() override { return Wrapped ? Wrapped->SignatureStatus() : mssCantVerify; }
  bool Check(std::unique_ptr<TStringList> &RetSigners, std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult,
             bool Silent) override;
  bool Decrypt(std::unique_ptr<TStringList> &RetSigners, std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult,
               IStream *OutStream, bool Silent, TUser *AUser) override;
  bool ImportKey() override { return Wrapped && Wrapped->ImportKey(); }
  std::int32_t GetSecurityType() override { return Wrapped ? Wrapped->GetSecurityType() : -1; }

  TMailSecurityObject *Wrapped = nullptr;
};

// Decrypts an object for the viewer (for viewing, or into the message base).
class TDecryptor : public TObject {
public:
  virtual bool Decrypt(TMailSecurityObject *Obj) = 0;
};

PELLAM_EXCEPTION_CLASS(EMsgSecurityError, Exception);
PELLAM_EXCEPTION_CLASS(EMSSignatureError, EMsgSecurityError);
PELLAM_EXCEPTION_CLASS(EMSNoSignature, EMSSignatureError);
PELLAM_EXCEPTION_CLASS(EMSInvalidSignature, EMSSignatureError);
PELLAM_EXCEPTION_CLASS(EMS_NotEncrypted, EMsgSecurityError);
PELLAM_EXCEPTION_CLASS(EMS_CannotDecrypt, EMsgSecurityError);

// What the model needs of the main window: the owners of security dialogs.
// The window subsystem fills the hooks when it starts; until then there is no
// form and dialogs get no owner.
struct TSecurityFormServices {
  // The form that owns a viewer frame, or nullptr.
  std::function<TForm *(TObject *Frame)> FrameOwnerForm = [](TObject *) -> TForm * { return nullptr; };
  std::function<TForm *()> ActiveForm = []() -> TForm * { return nullptr; };
  std::function<TForm *()> MainForm = []() -> TForm * { return nullptr; };
};
TSecurityFormServices &SecurityFormServices();

// What the model needs of the message-security back ends. The security
// subsystem fills the hooks when it starts; until then no object is made.
enum TPGPMsgClass : std::int32_t { pgpKeyMsg = 0, pgpSignedMsg = 1, pgpCryptedMsg = 2 };
// The S/MIME decoder a back end offers (the settings choose it); opaque here.
class TSMimeDecoder : public TObject {};
struct TMessageSecurityServices {
  // An OpenPGP object of the class over an armoured block; takes the stream.
  std::function<std::unique_ptr<TMailSecurityObject>(TPGPMsgClass, std::unique_ptr<TMemoryStream>)>
      PGPCreateFromStream = [](TPGPMsgClass, std::unique_ptr<TMemoryStream>) {
        return std::unique_ptr<TMailSecurityObject>();
      };
  // The S/MIME decoder in use, or nullptr.
  TSMimeDecoder *CurrentSMimeDecoder = nullptr;
};
TMessageSecurityServices &MessageSecurityServices();
