/*
 * OpenPGP blocks of a mail are verified, decrypted or imported here by handing their text to the
 * host layer and turning its answer into a signature state and viewer pages. Text enters through
 * TakeStream or CopyStream into fStream, and FillMenu adds an item whose click comes back through
 * OnMenuCommand. Check and Decrypt meet in PgpDecodeToStream, while a signed part first tries the
 * host's detached check. The sender addresses go along with each of these decodes, so
 * SetMessageFrom has to run before them to have an effect.
 */
#include "security/objects/pgp_objects.h"

#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "platform/utf.h"
#include "security/openpgp/pgp_host.h"
#include "viewer/frame/frame_security.h"

namespace {

// The click handler of an OpenPGP object's menu item: the menu tells the
// items of one class apart by it.
struct TPGPMenuClick {
  // Not owned: the object must outlive the menu item that points to it.
  TPGPMsgSecurity *Obj;
  const void *ClassTag;
  void operator()() const { Obj->OnMenuCommand(nullptr); }
};

// Only the addresses of these variables count. Being separate objects they never compare equal;
// their values are not read.
char kSignedTag, kSignedPartTag, kCryptedTag, kKeyTag;

// The state a check leaves: a host's result tells an expired signature from
// an invalid one, and only a check that passed is OK.
TMailSignatureStatus CheckedStatus(bool Passed, const TSignatureVerifyResult *Result) {
  // The host's code decides when there is a result; without one, Passed alone does.
  const TMailSignatureStatus S = Result ? VerifyCodeToStatus(VerifyCodeOf(Result)) : Passed ? mssOK : mssInvalid;
  // A result that reads as OK is lowered to mssInvalid when the check itself did not pass, while
  // mssExpired stays as it is.
  return S == mssOK && !Passed ? mssInvalid : S;
}

}  // namespace

const void *TPGPSignedMsg::MenuClassTag() const { return &kSignedTag; }
// A signed part inherits its caption from TPGPSignedMsg, but its own tag keeps the two classes
// from being counted together.
const void *TPGPSignedPart::MenuClassTag() const { return &kSignedPartTag; }
const void *TPGPCryptedMsg::MenuClassTag() const { return &kCryptedTag; }
const void *TPGPKeyMsg::MenuClassTag() const { return &kKeyTag; }

void TPGPMsgSecurity::TakeStream(std::unique_ptr<TStream> AStream, bool Own) {
  if (Own) {
    fStream = std::move(AStream);
    return;
  }
  if (AStream) CopyStream(*AStream);
}

void TPGPMsgSecurity::CopyStream(TStream &AStream) {
  try {
    // The copy is built aside and replaces fStream only once complete, so a read that throws
    // halfway cannot leave a truncated text behind.
    auto M = std::make_unique<TMemoryStream>();
    AStream.SetPosition(0);
    M->CopyFrom(AStream, 0);
    fStream = std::move(M);
  } catch (const std::exception &e) {
    WriteExLog(u"VFSecurity", u"1", &e);
    fStream.reset();
  }
}

void TPGPMsgSecurity::FillMenu(TObject *ParentMenu) {
  auto *Menu = dynamic_cast<TVFMenu *>(ParentMenu);
  if (!Menu) return;
  const std::u16string Name = GetMenuNameW();
  const void *Tag = MenuClassTag();
  int n = 0;
  TVFMenu::TItem *First = nullptr;
  for (TVFMenu::TItem &I : Menu->Items) {
    // target() gives nullptr for a handler of another type, so items added by other code are
    // passed over.
    const TPGPMenuClick *C = I.OnClick.target<TPGPMenuClick>();
    if (C && C->ClassTag == Tag) {
      if (!First) First = &I;
      ++n;
    }
  }
  if (n == 1 && First) {
    First->Caption = Name + u" 1";
    n = 2;
  }
  // One item of this class so far: the new one is the second.
  Menu->Add(n == 0 ? Name : Name + u" " + Utf8ToUtf16(std::to_string(n)), TPGPMenuClick{this, Tag});
}

void TPGPMsgSecurity::SetMessageFrom(const std::u16string &From) {
  fSenderEmails.clear();
  auto List = SplitAddressList(Utf16ToUtf8(From));
  for (int i = 0; List && i < List->Count(); ++i) {
    std::string Name, Addr;
    SplitAddress(List->Strings(i), Name, Addr);
    // Entries without an @ are dropped, so a From holding only a name leaves the list empty.
    if (Addr.find('@') != std::string::npos) fSenderEmails.push_back(LowerCaseAsciiA(Addr));
  }
}

bool TPGPMsgSecurity::PgpDecodeToStream(IStream *OutStream, std::unique_ptr<TStringList> &RetSigners, bool VerifyOnly,
                                        bool Silent, std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult) {
  if (!fStream) return false;
  TPgpDecodeResult Result;
  Result.SenderEmails = fSenderEmails;
  TPgpDecodeOptions Options = 0;
  if (VerifyOnly) {
    Options |= pdoReqSig | pdoVerifyOnly;
    if (Silent) Options |= pdoNoOutput;
  }
  // The stream is kept for repeated use, and an earlier decode or copy may have left it at its
  // end.
  fStream->SetPosition(0);
  std::unique_ptr<TOleStream> Out;
  // The deleter does nothing because the caller keeps ownership of OutStream; the shared_ptr only
  // satisfies TOleStream.
  if (OutStream) Out = std::make_unique<TOleStream>(std::shared_ptr<IStream>(OutStream, [](IStream *) {}));
  const bool R = PgpDecodeStream(fStream.get(), Out.get(), &Result, Options, GetOwnerForm());
  // RetSigners is created only when there are names to add, so it can still be null after a
  // successful decode.
  if (!Result.SignersA.empty()) {
    if (!RetSigners) RetSigners = std::make_unique<TStringList>();
    for (const std::string &S : Result.SignersA) RetSigners->Add(Utf8ToUtf16(S));
  }
  if (Result.Signature) SignatureVerifyResult = std::move(Result.Signature);
  return R;
}

bool TPGPMsgSecurity::Check(std::unique_ptr<TStringList> &RetSigners,
                            std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult, bool Silent) {
  if (!IsSignature() && !IsEncrypted()) return false;
  return PgpDecodeToStream(nullptr, RetSigners, true, Silent, SignatureVerifyResult);
}

bool TPGPMsgSecurity::Decrypt(std::unique_ptr<TStringList> &RetSigners,
                              std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult, IStream *OutStream,
                              bool Silent, TUser *) {
  if (!IsSignature() && !IsEncrypted()) return false;
  // A signed block is decoded as a verification that still writes its text to OutStream; an
  // encrypted one runs with no options set.
  return PgpDecodeToStream(OutStream, RetSigners, IsSignature(), Silent, SignatureVerifyResult);
}

bool TPGPMsgSecurity::ImportKey() {
  if (!IsKey() || !fStream) return false;
  fStream->SetPosition(0);
  return PgpImportKeys(fStream.get(), GetOwnerForm());
}

void TPGPMsgSecurity::RefreshFrame() {
  if (auto F = SecurityFrameOf(Frame)) F->RefreshSecurity();
}

bool TPGPSignedMsg::Check(std::unique_ptr<TStringList> &RetSigners,
                          std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult, bool Silent) {
  const bool R = TPGPMsgSecurity::Check(RetSigners, SignatureVerifyResult, Silent);
  // The state is stored before the refresh, so a display that asks for SignatureStatus gets the
  // new one.
  fSignStatus = CheckedStatus(R, SignatureVerifyResult.get());
  RefreshFrame();
  return R;
}

void TPGPSignedMsg::OnMenuCommand(TObject *) {
  // Once any check has recorded a state, a further click does nothing and adds no second page.
  if (SignatureStatus() != mssUnchecked) return;
  auto M = std::make_unique<TMemoryStream>();
  std::unique_ptr<TStringList> Signers;
  std::unique_ptr<TSignatureVerifyResult> Result;
  TStreamAsIStream Out(*M);
  // Decrypt is used instead of Check because the page needs the verified text, and Check passes no
  // output stream.
  const bool R = Decrypt(Signers, Result, &Out, false, nullptr);
  fSignStatus = CheckedStatus(R, Result.get());
  std::unique_ptr<TSecurityObjectFrame> F = SecurityFrameOf(Frame);
  if (R) {
    // Without a frame there is nothing to show, but the state above is already recorded.
    if (!F) return;
    F->RefreshSecurity();
    // With unsigned text beside the block the page says that only its text is signed.
    if (M->GetSize() > 0)
      F->AddDecodedPage(M, UnsignedTextBeside ? u"OK - PGP Verified (only this text is signed)" : u"OK - PGP Verified",
                        nullptr, false, false, true, true);
    return;
  }
  // The signed text as received, marked verified but not valid.
  M->Clear();
  if (fStream) {
    fStream->SetPosition(0);
    M->CopyFrom(*fStream, 0);
  }
  if (F) F->AddDecodedPage(M, u"FAIL - PGP Verified", nullptr, false, false, false, true);
}

bool SplitPgpClearSigned(const std::string &Text, std::string &Signed, std::string &Signature) {
  Signed.clear();
  Signature.clear();
  std::size_t P = 0;
  auto nextLine = [&](std::string &Line) {
    if (P >= Text.size()) return false;
    std::size_t E = Text.find('\n', P);
    Line = Text.substr(P, E == std::string::npos ? std::string::npos : E - P);
    P = E == std::string::npos ? Text.size() : E + 1;
    // Both LF and CR LF input are accepted, since the CR is dropped here and CR LF is put back
    // when lines are joined.
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    return true;
  };
  std::string Line;
  if (!nextLine(Line) || Line != "-----BEGIN PGP SIGNED MESSAGE-----") return false;
  // The armour headers ("Hash: ...") end with an empty line.
  while (nextLine(Line) && !Line.empty()) {
  }
  bool first = true;
  for (;;) {
    // Remembered before reading, so that Signature starts with its own BEGIN line.
    const std::size_t At = P;
    if (!nextLine(Line)) return false;
    // Compared before the dash escape is removed: a signed line "- -----BEGIN PGP SIGNATURE-----"
    // is text and does not end the block.
    if (Line == "-----BEGIN PGP SIGNATURE-----") {
      Signature = Text.substr(At);
      return true;
    }
    if (Line.rfind("- ", 0) == 0) Line.erase(0, 2);
    // The separator goes before each line except the first, which leaves none before the
    // signature. The flag is needed because the first line may be empty: lines "" and "x" give CR
    // LF "x", which a test for an empty Signed would lose.
    if (!first) Signed += "\r\n";
    Signed += Line;
    first = false;
  }
}

bool TPGPSignedPart::Check(std::unique_ptr<TStringList> &RetSigners,
                           std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult, bool Silent) {
  std::string Text;
  if (fStream) {
    Text.resize(static_cast<std::size_t>(fStream->GetSize()));
    fStream->SetPosition(0);
    fStream->ReadBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  }
  std::string Signed, Signature;
  // With no stream Text is empty, the split fails and the inherited check below gives the answer.
  if (SplitPgpClearSigned(Text, Signed, Signature)) {
    TMemoryStream In(Signed);
    TPgpDecodeResult Result;
    // The detached check weighs the signer's key against the message's From,
    // as the check of a clear-signed text does.
    Result.SenderEmails = fSenderEmails;
    bool Supported = false;
    const bool R = PgpVerifyDetachedStream(&In, Signature, &Result, GetOwnerForm(), Supported);
    // If the host cannot check detached signatures, its answer is ignored and the whole
    // clear-signed text is checked below.
    if (Supported) {
      if (!Result.SignersA.empty()) {
        if (!RetSigners) RetSigners = std::make_unique<TStringList>();
        for (const std::string &S : Result.SignersA) RetSigners->Add(Utf8ToUtf16(S));
      }
      // This must precede the move on the next line: with the result gone, an expired signature
      // would be recorded as mssInvalid.
      fSignStatus = CheckedStatus(R, Result.Signature.get());
      if (Result.Signature) SignatureVerifyResult = std::move(Result.Signature);
      RefreshFrame();
      return R;
    }
  }
  return TPGPSignedMsg::Check(RetSigners, SignatureVerifyResult, Silent);
}

// Unlike the inherited command this one does not look at the earlier state, so each click checks
// again.
void TPGPSignedPart::OnMenuCommand(TObject *) {
  std::unique_ptr<TStringList> Signers;
  std::unique_ptr<TSignatureVerifyResult> Result;
  // Check records the outcome and refreshes the display.
  Check(Signers, Result, false);
}
