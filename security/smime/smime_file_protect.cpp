/*
 * Turns a file into a signed, encrypted or signed-then-encrypted CMS file, and gets the content
 * back out of one. Protecting reads the whole input, builds the result in memory and writes it as
 * the last step, so a failed signing or encryption leaves the output path alone. Recovering
 * classifies the data first and then hands it to the decoder. Content whose signature was checked
 * is released only when ResultCode gives 1.
 */
#include "security/smime/smime_file_protect.h"

#include <unistd.h>

#include "crypto/smime_cert_services.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "platform/utf.h"
#include "security/smime/smime_cert_files.h"
#include "security/smime/smime_decoder_system.h"
#include "security/smime/smime_store_internal.h"

namespace {

// These name what a CMS layer holds. An envelope around a SignedData carries kIdSignedData, which
// tells a reader that a signature remains to be checked after decryption.
const char *const kIdData = "1.2.840.113549.1.7.1";
const char *const kIdSignedData = "1.2.840.113549.1.7.2";

// The decoders' result code: 1 valid, 2 valid with an expired certificate, 0 otherwise.
int ResultCode(const TCodedVerifyResult *R) {
  // No result counts as not valid, so the callers leave CanSave false. The two known result
  // classes compute their code themselves; any other class falls back to its Code field.
  if (!R) return 0;
  if (auto *i = dynamic_cast<const TPKCS7VerifyResultInt *>(R)) return i->GetResultCode();
  if (auto *c = dynamic_cast<const TPKCS7VerifyResultCryptoAPI *>(R)) return c->GetResultCode();
  return R->Code;
}

bool Exists(const std::u16string &Path) { return ::access(Utf16ToUtf8(Path).c_str(), F_OK) == 0; }

bool ReadWhole(const std::u16string &Path, std::string &Data) {
  TMemoryStream m;
  if (!LoadFileToMemStream(Path, m)) return false;
  Data = m.DataString();
  return true;
}

}  // namespace

bool ProtectFile(const std::u16string &InFile, const std::u16string &OutFile, bool Sign, bool Encrypt,
                 bool IncludeSource, const std::vector<std::string> &Signers,
                 const std::vector<std::string> &Recipients, TSmimeAccount &Account, HWND Owner) {
  // With neither operation asked for, it returns before either file is touched.
  if (!Sign && !Encrypt) return false;
  std::string input;
  if (!ReadWhole(InFile, input)) {
    ErrorBox(u"Cannot open file " + InFile, Owner);
    return false;
  }
  TMemoryStream in(input), out;
  const TSmimeAccountCerts certs = SmimeAccountCerts(Account, Owner);
  std::string micalg;
  bool ok = false;
  if (Sign && !Encrypt) {
    // Without IncludeSource the detached flag is added, and the reader then needs the source file
    // beside the signature.
    ok = CreateSignedDataStream(in, out, Signers, micalg, sdfContentInfo | (IncludeSource ? 0 : sdfDetached), kIdData,
                                Owner, certs);
  } else if (Encrypt && !Sign) {
    TSmimeStoreInternalImplementation store;
    ok = store.EncryptStreamToRecipients(in, out, Signers, Recipients, kIdData, Owner, Account);
  } else {
    // A bare SignedData with the content inside, then enveloped as signedData.
    TMemoryStream signedData;
    // Flags of 0 leave out both sdfContentInfo and sdfDetached, since the envelope names the type
    // itself. IncludeSource has no effect on this path: the content always travels inside.
    if (CreateSignedDataStream(in, signedData, Signers, micalg, 0, kIdData, Owner, certs)) {
      // Rewound so that the encryption reads the SignedData from its first byte.
      signedData.SetPosition(0);
      TSmimeStoreInternalImplementation store;
      ok = store.EncryptStreamToRecipients(signedData, out, Signers, Recipients, kIdSignedData, Owner, Account);
    }
  }
  if (!ok) return false;
  int error = 0;
  if (!WriteFileAtomically(OutFile, out.DataString(), error)) {
    ErrorBox(u"Cannot write file " + OutFile, Owner);
    return false;
  }
  return true;
}

TRecoveredFile RecoverProtectedFile(const std::u16string &FileName, const std::string &Data,
                                    TSecureMailDecoderAbstract &Decoder, TSmimeAccount &Account, HWND Owner,
                                    const std::function<std::u16string()> &AskContent) {
  TRecoveredFile r;
  std::string content;
  bool hasContent = false;
  // Besides the kind, this fills content, used for pfkData, and hasContent, which tells an
  // embedded signature from a detached one.
  const TPkcs7FileKind kind = ClassifyPkcs7File(Data, content, hasContent);
  switch (kind) {
    case pfkEnveloped: {
      TMemoryStream in(Data), plain;
      const int decoded = Decoder.DecodePKCS7(in, plain, Owner, Account);
      if (decoded == 1) {
        r.Outcome = roContent;
        r.Content = plain.DataString();
        r.CanSave = true;
      } else if (decoded == 2) {
        // Signed data inside: verified, its content saved when the signature holds.
        TMemoryStream sig(plain.DataString()), recovered;
        r.Result = Decoder.VerifyFile(nullptr, sig, Owner, &recovered);
        r.Outcome = roVerified;
        // Code 2, an expired certificate, is not enough here: the outcome is still roVerified, but
        // Content stays empty.
        r.CanSave = ResultCode(r.Result.get()) == 1;
        if (r.CanSave) r.Content = recovered.DataString();
      } else {
        r.Outcome = roFailed;
      }
      return r;
    }
    case pfkSigned: {
      TMemoryStream sig(Data);
      if (hasContent) {
        TMemoryStream recovered;
        r.Result = Decoder.VerifyFile(nullptr, sig, Owner, &recovered);
        r.CanSave = ResultCode(r.Result.get()) == 1;
        if (r.CanSave) r.Content = recovered.DataString();
      } else {
        std::u16string body = WithoutLastExtension(FileName);
        // A name without an extension comes back unchanged, and the signature would then be
        // checked against itself, so that case asks too. A null AskContent acts like an empty
        // answer.
        if (body == FileName || !Exists(body)) body = AskContent ? AskContent() : std::u16string();
        std::string bodyData;
        if (body.empty() || !ReadWhole(body, bodyData)) {
          r.Outcome = roCancelled;
          return r;
        }
        TMemoryStream bodyStream(bodyData);
        // CanSave stays false, because the content already exists as a file of its own.
        r.Result = Decoder.VerifyFile(&bodyStream, sig, Owner, nullptr);
      }
      r.Outcome = roVerified;
      return r;
    }
    case pfkData:
      r.Outcome = roContent;
      r.Content = content;
      r.CanSave = true;
      return r;
    // Any other kind returns the defaults: roNotPkcs7, no content and a null Result.
    default: return r;
  }
}

std::u16string RecoveredContentName(const std::u16string &FileName) {
  // Both separators are accepted, so "in/report.pdf.p7m" gives "report.pdf".
  const std::size_t slash = FileName.find_last_of(u"/\\");
  return WithoutLastExtension(slash == std::u16string::npos ? FileName : FileName.substr(slash + 1));
}
