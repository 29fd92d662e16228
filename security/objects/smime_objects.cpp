/*
 * Implements the S/MIME objects behind a message part: menu items, certificate import, showing and
 * exporting a signature result, and decryption. A signed object does no verification of its own;
 * it is created with a finished result, and its status, Check and exports all read that. An
 * encrypted object passes its data to the current decoder and writes the plain text, or a wrapped
 * signed-data part, to the caller's stream. DecryptToFrame of the base class then makes a page of
 * it.
 */
#include "security/objects/smime_objects.h"

#include "foundation/file_streams.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "msgformat/encoded_words.h"
#include "platform/utf.h"
#include "security/smime/smime_decoder.h"
#include "security/smime/smime_framing.h"
#include "viewer/frame/frame_security.h"

namespace {

// The UTF-8 byte order mark, put in front of exported signature details.
constexpr char kBom[] = "\xEF\xBB\xBF";

TSecureMailDecoderAbstract *CurrentDecoder() {
  // Null when no decoder is set or when it is of another class; Decrypt then answers false.
  return dynamic_cast<TSecureMailDecoderAbstract *>(MessageSecurityServices().CurrentSMimeDecoder);
}

bool WriteAllOf(TStream *Out, const std::string &Bytes) {
  if (!Out) return false;
  // Nothing to write counts as success without touching the stream. Otherwise a short write, say 5
  // of 8 bytes, gives false.
  if (Bytes.empty()) return true;
  return Out->Write(Bytes.data(), static_cast<std::int64_t>(Bytes.size())) ==
         static_cast<std::int64_t>(Bytes.size());
}

// The details of a result as text: its verdict, then one line per signer.
std::string PlainDetails(const TPKCS7VerifyResultInt &R) {
  std::string T = Utf16ToUtf8(R.DisplayStringW());
  for (const TPKCS7Signer &S : R.Signers) T += "\r\n" + S.Subject;
  return T;
}

}  // namespace

// ---- TSMIMEMsgObject ----

TSMIMEMsgObject::TSMIMEMsgObject(std::unique_ptr<TStream> AData, std::u16string ASender, int ANumCertificates)
    : fData(std::move(AData)), fSender(std::move(ASender)), NumCertificates(ANumCertificates) {}

TMemoryStream *TSMIMEMsgObject::GetPKCS7BinaryStreamRef() {
  // Copies fData on the first call and keeps the copy, so later calls return the same stream. An
  // object created from a finished stream has fObject already and no fData; with neither, the
  // answer is null. The stream stays owned by this object.
  if (!fObject && fData) {
    auto M = std::make_unique<TMemoryStream>();
    fData->SetPosition(0);
    M->CopyFrom(*fData, 0);
    fObject = std::move(M);
  }
  return fObject.get();
}

void TSMIMEMsgObject::FillMenu(TObject *ParentMenu) {
  auto *Menu = dynamic_cast<TVFMenu *>(ParentMenu);
  if (!Menu) return;
  // The three conditions are independent, so one object can add several items, for instance a
  // signature and its certificates.
  if (IsSignature()) {
    const TMailSignatureStatus S = SignatureStatus();
    // The last caption stands for the statuses not named here, such as the mssCantVerify of a
    // signed object without a result.
    const char16_t *Caption = S == mssOK        ? u"View VALID Signature"
                              : S == mssInvalid ? u"View INVALID Signature"
                              : S == mssExpired ? u"View EXPIRED Signature"
                                                : u"Message format is invalid";
    Menu->Add(Caption, [this] { OnSignatureCommand(nullptr); }, true);
  }
  if (IsEncrypted()) Menu->Add(u"Decrypt S/MIME message", [this] { OnDecryptCommand(nullptr); }, true);
  if (IsKey() || HasCertificates()) Menu->Add(u"Import Certificate", [this] { ImportKey(); });
}

bool TSMIMEMsgObject::ImportKey() {
  TMemoryStream *P = GetPKCS7BinaryStreamRef();
  auto &Import = SecurityObjectServices().ImportPKCS7Certificates;
  // The import function is optional: while it is unset, or when there is no PKCS#7 data, nothing
  // happens.
  if (!P || !Import) return false;
  std::string Sender;
  EncodeIDNAddress(fSender, true, Sender);
  Import(P->DataString(), GetOwnerForm(), RootUser(), Sender);
  return false;
}

// ---- TSMIMESignedObject ----

std::unique_ptr<TSMIMESignedObject> TSMIMESignedObject::CreateSMIMESignedObjectFromAttach(
    std::unique_ptr<TStream> AData, std::u16string ASender, std::unique_ptr<TSignatureVerifyResult> AResult,
    int ANumCertificates) {
  auto O = std::make_unique<TSMIMESignedObject>(std::move(AData), std::move(ASender), ANumCertificates);
  O->fResult = std::move(AResult);
  return O;
}

std::unique_ptr<TSMIMESignedObject> TSMIMESignedObject::CreateSMIMESignedObjectFromStream(
    std::unique_ptr<TMemoryStream> AObject, std::u16string ASender, std::unique_ptr<TSignatureVerifyResult> AResult,
    int ANumCertificates) {
  // There is no raw data here; the given stream goes straight into fObject, where
  // GetPKCS7BinaryStreamRef finds it without copying.
  auto O = std::make_unique<TSMIMESignedObject>(nullptr, std::move(ASender), ANumCertificates);
  O->fObject = std::move(AObject);
  O->fResult = std::move(AResult);
  return O;
}

TMailSignatureStatus TSMIMESignedObject::SignatureStatus() {
  // A missing result is kept apart from a bad signature: mssCantVerify leads to the caption about
  // the message format, mssInvalid to "View INVALID Signature".
  if (!fResult) return mssCantVerify;
  return VerifyCodeToStatus(VerifyCodeOf(fResult.get()));
}

TMailSignatureFlags TSMIMESignedObject::SignatureFlags() {
  // No object identifier for administrator signatures is assigned to this
  // program, so no certificate usage can mark one.
  return 0;
}

// Reports the stored result and leaves both out parameters as they were. Silent returns the
// verdict alone; otherwise the result window or an error box comes first. An expired certificate
// gives false, since only svrValid counts.
bool TSMIMESignedObject::Check(std::unique_ptr<TStringList> &, std::unique_ptr<TSignatureVerifyResult> &,
                               bool Silent) {
  const bool Valid = fResult && VerifyCodeOf(fResult.get()) == svrValid;
  if (Silent) return Valid;
  if (fResult)
    SecurityObjectServices().ShowVerifyResult(*fResult, GetOwnerForm());
  else
    ErrorBox(u"Cannot show certificate because the message format was invalid");
  return Valid;
}

void TSMIMESignedObject::OnSignatureCommand(TObject *) {
  std::unique_ptr<TStringList> Signers;
  std::unique_ptr<TSignatureVerifyResult> Result;
  Check(Signers, Result, false);
}

bool TSMIMESignedObject::ExportSignatureEx(std::int32_t AExportFormat, TStream *ExportOutStream) {
  if (!ExportOutStream) return false;
  // Null for a missing result and for one of another class; format 2 then answers false.
  auto *P = dynamic_cast<TPKCS7VerifyResultInt *>(fResult.get());
  // 1 writes the PKCS#7 bytes, 2 the first certificate, 3 the verdict with the signers' subjects,
  // and 4 the full details. Format 1 needs no result, only the data.
  switch (AExportFormat) {
    case 1: {
      TMemoryStream *O = GetPKCS7BinaryStreamRef();
      return O && WriteAllOf(ExportOutStream, O->DataString());
    }
    case 2: return P && P->GetFirstCertificate(*ExportOutStream);
    case 3:
    case 4: {
      if (!fResult) return false;
      // A result without details exports the byte order mark alone.
      std::string Text;
      if (P) Text = AExportFormat == 4 ? P->GetTextuallDetails() : PlainDetails(*P);
      return WriteAllOf(ExportOutStream, kBom + Text);
    }
    default: return false;
  }
}

// ---- TSMIMECryptedObject ----

std::unique_ptr<TSMIMECryptedObject> TSMIMECryptedObject::CreateSMIMECryptedObjectFromAttach(
    std::unique_ptr<TStream> AData, std::u16string ASender, const std::string &AHeader, int ANumCertificates) {
  auto O = std::make_unique<TSMIMECryptedObject>(std::move(AData), std::move(ASender), ANumCertificates);
  // An empty header leaves fHeader null, and Decrypt then writes nothing ahead of the content.
  if (!AHeader.empty()) O->fHeader = std::make_unique<TMemoryStream>(AHeader);
  return O;
}

bool TSMIMECryptedObject::Decrypt(std::unique_ptr<TStringList> &, std::unique_ptr<TSignatureVerifyResult> &,
                                  IStream *OutStream, bool, TUser *AUser) {
  TSecureMailDecoderAbstract *Decoder = CurrentDecoder();
  if (!OutStream || !fData || !Decoder) return false;
  // The deleter does nothing because the caller keeps the stream: DecryptToFrame passes an object
  // on its stack, which must not be deleted here.
  TOleStream Out(std::shared_ptr<IStream>(OutStream, [](IStream *) {}));

  // Large envelopes are read from a private temporary file, deleted with the
  // stream; smaller ones (and a spool that fails) from memory.
  TStream *Input = nullptr;
  std::unique_ptr<TTempBufStream> Spool;
  std::unique_ptr<TMemoryStream> Memory;
  const std::int64_t Size = fData->GetSize();
  // A size exactly at the limit is still read from memory.
  if (Size > kSmimeDecryptMemoryLimit) {
    try {
      Spool = std::make_unique<TTempBufStream>(16384, true);
      fData->SetPosition(0);
      if (Spool->CopyFrom(*fData, 0) != Size) throw Exception(u"short copy");
      Spool->Flush();
      // Set last, once the copy is complete and flushed. If an earlier step throws, Input is still
      // null and the memory branch below takes over.
      Input = Spool.get();
    } catch (const std::exception &e) {
      WriteExLog(u"VFSecurity", u"2", &e);
      Spool.reset();
    }
  }
  if (!Input) {
    Memory = std::make_unique<TMemoryStream>();
    // Needed again here, as a failed spool may have left fData part way through.
    fData->SetPosition(0);
    Memory->CopyFrom(*fData, 0);
    Input = Memory.get();
  }
  Input->SetPosition(0);

  // The first account found wins: the caller's, the frame's, the one in fCtxUser, then the root
  // user. The choice matters because the decoder is given this account to work with.
  TUser *User = AUser;
  if (!User)
    if (auto F = SecurityFrameOf(Frame)) User = F->Account();
  if (!User) User = fCtxUser;
  if (!User) User = RootUser();
  if (!User) return false;

  // The header goes out before the content so that the two form one message in the output. A short
  // write leaves by exception instead of returning false.
  if (fHeader) {
    fHeader->SetPosition(0);
    const std::string &H = fHeader->DataString();
    if (!H.empty() && Out.Write(H.data(), static_cast<std::int64_t>(H.size())) != static_cast<std::int64_t>(H.size()))
      throw EAbort(u"");
  }
  TSmimeUserAccount Account(*User);
  TMemoryStream Plain;
  // 1 means plain content and 2 a signed object that was inside the envelope; with any other value
  // Ok stays false.
  const int R = Decoder->DecodePKCS7(*Input, Plain, 0, Account);
  bool Ok = false;
  if (R == 1) {
    Ok = WriteAllOf(&Out, Plain.DataString());
  } else if (R == 2) {
    // A signed object inside: written as a signed-data part, checked when the page loads.
    WritePkcs7MimePart(Out, std::string(), Plain.DataString(), "signed-data");
    Ok = true;
  }
  std::string &P = const_cast<std::string &>(Plain.DataString());
  // Overwrites the decrypted bytes in place, hence the cast from the const reference. This has to
  // follow both writes above, which read the same buffer.
  std::fill(P.begin(), P.end(), '\0');
  return Ok;
}

// Exceptions stop here and are shown in an error box, so they do not escape into the menu code. A
// null account is fine, since Decrypt looks for another one.
void TSMIMECryptedObject::OnDecryptCommand(TObject *) {
  try {
    TUser *User = nullptr;
    if (auto F = SecurityFrameOf(Frame)) User = F->Account();
    DecryptToFrame(Frame, false, User);
  } catch (const std::exception &e) {
    const auto *E = dynamic_cast<const Exception *>(&e);
    // The program's own Exception carries a UTF-16 message; for other exceptions what() is
    // converted as UTF-8.
    ErrorBox(E ? E->Message() : Utf8ToUtf16(e.what()));
  }
}
