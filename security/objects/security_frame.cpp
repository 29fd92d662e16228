/*
 * Connects security objects with the frame that shows them and turns a decryption into a page
 * there. SecurityFrameOf wraps an opaque frame object in an adapter that borrows it, and
 * DecryptToFrame decrypts into memory through TStreamAsIStream before handing bytes and flags to
 * that adapter. A signature result met on the way moves into a TEncryptedSignatureStatus, whose
 * menu item shows it through the SecurityObjectServices table. Captions, page flags and statuses
 * all rest on the three codes of VerifyCodeOf.
 */
#include "security/objects/security_frame.h"

#include "foundation/hook_tables.h"

#include "foundation/message_boxes.h"
#include "security/openpgp/pgp_host_gnupg.h"
#include "security/smime/smime_decoder.h"
#include "security/smime/smime_decoder_system.h"
#include "viewer/frame/frame_security.h"
#include "viewer/frame/msg_view_frame.h"

TVerifyResultCode VerifyCodeOf(const TSignatureVerifyResult *R) {
  // The cast gives null both for a null R and for a result class without a code, so both end as
  // svrInvalid. Unknown codes do too: a Code of 7 is treated like 0.
  const auto *C = dynamic_cast<const TCodedVerifyResult *>(R);
  if (!C) return svrInvalid;
  if (C->Code == svrValid) return svrValid;
  if (C->Code == svrExpired) return svrExpired;
  return svrInvalid;
}

TMailSignatureStatus VerifyCodeToStatus(TVerifyResultCode C) {
  switch (C) {
    case svrValid: return mssOK;
    case svrExpired: return mssExpired;
    default: return mssInvalid;
  }
}

namespace {

// The view frame's security part as an object's frame.
class TViewFrameAdapter : public TSecurityObjectFrame {
public:
  explicit TViewFrameAdapter(TVFSecurity &S) : fS(S) {}
  void AddDecodedPage(std::unique_ptr<TMemoryStream> &M, const std::u16string &Title, TMailSecurityObject *Status,
                      bool SaveToBase, bool IsDecrypted, bool VerifiedOK, bool IsVerified) override {
    fS.AddDecodedPage(M, Title, Status, SaveToBase, IsDecrypted, VerifiedOK, IsVerified);
  }
  // The active part is looked up at the time of the call, so the menu follows the part shown then,
  // not the one shown when the adapter was made.
  void RefreshSecurity() override { fS.DoSecurityMenu(fS.ViewFrame().GetActivePart()); }
  TUser *Account() override { return fS.ViewFrame().User(); }

private:
  TVFSecurity &fS;
};

// A frame that is a TSecurityObjectFrame itself (not owned).
class TForwardFrame : public TSecurityObjectFrame {
public:
  explicit TForwardFrame(TSecurityObjectFrame &F) : fF(F) {}
  void AddDecodedPage(std::unique_ptr<TMemoryStream> &M, const std::u16string &Title, TMailSecurityObject *Status,
                      bool SaveToBase, bool IsDecrypted, bool VerifiedOK, bool IsVerified) override {
    fF.AddDecodedPage(M, Title, Status, SaveToBase, IsDecrypted, VerifiedOK, IsVerified);
  }
  void RefreshSecurity() override { fF.RefreshSecurity(); }
  TUser *Account() override { return fF.Account(); }

private:
  TSecurityObjectFrame &fF;
};

}  // namespace

// The caller owns the adapter but not the frame behind it, so the adapter must not outlive the
// frame.
std::unique_ptr<TSecurityObjectFrame> SecurityFrameOf(TObject *Frame) {
  if (!Frame) return nullptr;
  if (auto *S = dynamic_cast<TVFSecurity *>(Frame)) return std::make_unique<TViewFrameAdapter>(*S);
  // TSecurityObjectFrame does not derive from TObject. This cross-cast succeeds for a class that
  // inherits from both, as TRecordingSecurityFrame does.
  if (auto *F = dynamic_cast<TSecurityObjectFrame *>(Frame)) return std::make_unique<TForwardFrame>(*F);
  return nullptr;
}

TSecurityObjectServices &SecurityObjectServices() {
  // Built on the first call and returned by reference, so a function assigned to the table is seen
  // by later callers.
  static TSecurityObjectServices S = hook_tables::RegisteredTableOver<TSecurityObjectServices>(
      "SecurityObjectServices", &SecurityObjectServices, TSecurityObjectServices{
      [](TSignatureVerifyResult &R, TForm *AOwner) {
        // The decoders' results show themselves: the internal one in the
        // signature window, the system engine's in its certificate dialog.
        if (auto *P = dynamic_cast<TPKCS7VerifyResultInt *>(&R)) return P->Show(0);
        if (auto *C = dynamic_cast<TPKCS7VerifyResultCryptoAPI *>(&R)) return C->Show(0);
        // GnuPG's result shows its status lines in the program output window.
        if (auto *G = dynamic_cast<TSignVerifyResultGnuPG *>(&R)) return G->Show(AOwner);
        // Other result classes have no window of their own and get a message box worded by their
        // code.
        std::u16string Text;
        if (VerifyCodeOf(&R) == svrValid) Text = u"The signature is valid.";
        else if (VerifyCodeOf(&R) == svrExpired) Text = u"The signature is valid, but its certificate has expired.";
        else Text = u"The signature is not valid.";
        InfoBox(Text);
      },
      nullptr});
  return S;
}
PL_REGISTER_HOOK_TABLE(SecurityObjectServices)

TStreamStatus TStreamAsIStream::Read(void *pv, std::uint32_t cb, std::uint32_t *pcbRead) {
  // Fewer bytes than asked for is no error: with cb 10 and 4 bytes left, pcbRead gets 4 and the
  // answer is S_FALSE. A negative count is reported as 0, as the out value is unsigned.
  const std::int64_t N = fS.Read(pv, cb);
  if (pcbRead) *pcbRead = static_cast<std::uint32_t>(N < 0 ? 0 : N);
  return N == static_cast<std::int64_t>(cb) ? S_OK : S_FALSE;
}

TStreamStatus TStreamAsIStream::Write(const void *pv, std::uint32_t cb, std::uint32_t *pcbWritten) {
  // Unlike a short read, a short write is a failure: the caller gets STG_E_CANTSAVE along with the
  // count that did go through.
  const std::int64_t N = fS.Write(pv, cb);
  if (pcbWritten) *pcbWritten = static_cast<std::uint32_t>(N < 0 ? 0 : N);
  return N == static_cast<std::int64_t>(cb) ? S_OK : STG_E_CANTSAVE;
}

TStreamStatus TStreamAsIStream::Seek(std::int64_t Move, std::uint32_t Origin, std::uint64_t *NewPosition) {
  // 0 and 1 select the beginning and the current position; any other origin counts from the end.
  const TSeekOrigin O = Origin == 0 ? soBeginning : Origin == 1 ? soCurrent : soEnd;
  const std::int64_t P = fS.Seek(Move, O);
  if (NewPosition) *NewPosition = static_cast<std::uint64_t>(P < 0 ? 0 : P);
  return S_OK;
}

void TVFSecurityDecoder::DecryptToFrame(TObject *AFrame, bool ToBase, TUser *AUser) {
  auto M = std::make_unique<TMemoryStream>();
  const std::u16string Title = GetDecryptedTitleW();
  std::unique_ptr<TStringList> Signers;
  std::unique_ptr<TSignatureVerifyResult> Result;
  TStreamAsIStream Out(*M);
  // A failed decryption ends here, before the frame is touched, and M goes away with whatever was
  // written to it.
  if (!Decrypt(Signers, Result, &Out, false, AUser)) return;
  std::unique_ptr<TSecurityObjectFrame> F = SecurityFrameOf(AFrame);
  if (!F) return;
  // Both flags must be taken before Result is moved into the status object below. Without a result
  // both are false, as VerifyCodeOf answers svrInvalid for null.
  const bool IsVerified = Result != nullptr;
  const bool VerifiedOK = VerifyCodeOf(Result.get()) == svrValid;
  TMailSecurityObject *Status = nullptr;
  if (Result) {
    // The status object lives as long as this object: the page only refers to it.
    auto S = std::make_unique<TEncryptedSignatureStatus>(std::move(Result), std::move(Signers));
    // The raw pointer is taken before the move. It stays valid when the vector grows, since only
    // the owning pointers are relocated and not the objects.
    Status = S.get();
    fStatusObjects.push_back(std::move(S));
  }
  F->AddDecodedPage(M, Title, Status, ToBase, true, VerifiedOK, IsVerified);
}

void TEncryptedSignatureStatus::FillMenu(TObject *ParentMenu) {
  auto *Menu = dynamic_cast<TVFMenu *>(ParentMenu);
  if (!Menu) return;
  const TVerifyResultCode C = VerifyCodeOf(SignatureVerifyResult.get());
  const char16_t *Caption = C == svrValid     ? u"View VALID Signature"
                            : C == svrExpired ? u"View EXPIRED Signature"
                                              : u"View INVALID Signature";
  // The item keeps a plain pointer to this object, so the object has to outlive the menu. The
  // caption is fixed now, while the result is read at the click.
  Menu->Add(Caption, [this] {
    if (SignatureVerifyResult) SecurityObjectServices().ShowVerifyResult(*SignatureVerifyResult, GetOwnerForm());
  });
}
