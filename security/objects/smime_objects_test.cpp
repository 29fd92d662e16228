#include "security/objects/smime_objects.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fstream>

#include <openssl/pem.h>

#include "crypto/smime_cert_services.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "model/account.h"
#include "model/content_loader.h"
#include "model/secure_content.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"
#include "security/objects/security_objects_test_support.h"
#include "security/smime/smime_decoder.h"
#include "security/smime/smime_framing.h"
#include "security/smime/smime_store_internal.h"
#include "viewer/frame/frame_security.h"

namespace {

std::vector<std::u16string> Captions(const TVFMenu &M) {
  std::vector<std::u16string> R;
  for (const auto &I : M.Items) R.push_back(I.Caption);
  return R;
}

std::unique_ptr<TSMIMESignedObject> SignedWith(std::unique_ptr<TSignatureVerifyResult> R, int Certs = 0) {
  return TSMIMESignedObject::CreateSMIMESignedObjectFromAttach(std::make_unique<TMemoryStream>("0\x82pkcs7"),
                                                               u"ann@example.org", std::move(R), Certs);
}

TEST(SmimeObjects, SignatureStateFollowsTheLoadTimeResult) {
  struct Case {
    std::int32_t Code;
    TMailSignatureStatus Status;
    const char16_t *Caption;
    bool SilentCheck;
  };
  const Case Cases[] = {{svrValid, mssOK, u"View VALID Signature", true},
                        {svrExpired, mssExpired, u"View EXPIRED Signature", false},
                        {svrInvalid, mssInvalid, u"View INVALID Signature", false},
                        {7, mssInvalid, u"View INVALID Signature", false}};
  for (const Case &C : Cases) {
    auto S = SignedWith(std::make_unique<TCodedVerifyResult>(C.Code), 1);
    EXPECT_EQ(S->SignatureStatus(), C.Status) << C.Code;
    TVFMenu Menu;
    S->FillMenu(&Menu);
    EXPECT_EQ(Captions(Menu), (std::vector<std::u16string>{C.Caption, u"Import Certificate"})) << C.Code;
    EXPECT_TRUE(Menu.Items[0].Default);
    EXPECT_FALSE(Menu.Items[1].Default);
    std::unique_ptr<TStringList> Signers;
    std::unique_ptr<TSignatureVerifyResult> R;
    EXPECT_EQ(S->Check(Signers, R, true), C.SilentCheck) << C.Code;
    EXPECT_FALSE(R);
    EXPECT_EQ(S->GetSecurityType(), 1);
    EXPECT_EQ(S->SecurityCommands(), SecurityCommandBit(vfscVerify));
  }
}

TEST(SmimeObjects, UncheckedSignatureOffersNoVerificationAndSaysSo) {
  TRecordedBoxes *Boxes = nullptr;
  auto P = std::make_shared<TRecordedBoxes>();
  Boxes = P.get();
  SetMessageBoxPresenter(P);
  auto S = SignedWith(nullptr);
  EXPECT_FALSE(S->IsSignature());
  EXPECT_EQ(S->SignatureStatus(), mssCantVerify);
  TVFMenu Menu;
  S->FillMenu(&Menu);
  EXPECT_TRUE(Menu.Items.empty());
  std::unique_ptr<TStringList> Signers;
  std::unique_ptr<TSignatureVerifyResult> R;
  EXPECT_FALSE(S->Check(Signers, R, false));
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], u"Cannot show certificate because the message format was invalid");
  SetMessageBoxPresenter(nullptr);
}

TEST(SmimeObjects, ExportFormats) {
  auto S = SignedWith(std::make_unique<TCodedVerifyResult>(svrValid));
  // A result without details: the byte order mark alone.
  for (int Format : {3, 4}) {
    TMemoryStream Out;
    EXPECT_TRUE(S->ExportSignatureEx(Format, &Out)) << Format;
    EXPECT_EQ(Out.DataString(), "\xEF\xBB\xBF") << Format;
  }
  TMemoryStream Whole;
  EXPECT_TRUE(S->ExportSignatureEx(1, &Whole));
  EXPECT_EQ(Whole.DataString(), "0\x82pkcs7");
  TMemoryStream None;
  EXPECT_FALSE(S->ExportSignatureEx(2, &None));  // no certificate in the result
  EXPECT_FALSE(S->ExportSignatureEx(5, &None));
  EXPECT_FALSE(S->ExportSignatureEx(0, &None));
  // Details of the S/MIME decoder's result: its XML after the mark.
  auto P = std::make_unique<TPKCS7VerifyResultInt>(pvrVerified);
  const std::string Xml = P->GetTextuallDetails();
  auto D = SignedWith(std::move(P));
  TMemoryStream X;
  EXPECT_TRUE(D->ExportSignatureEx(4, &X));
  EXPECT_EQ(X.DataString(), "\xEF\xBB\xBF" + Xml);
}

// A decoder that records what it was handed.
class TRecordingDecoder : public TSecureMailDecoderAbstract {
public:
  int DecodePKCS7(TStream &sIn, TStream &sOut, HWND, TSmimeAccount &) override {
    FromMemory = dynamic_cast<TMemoryStream *>(&sIn) != nullptr;
    if (auto *D = dynamic_cast<TDosStream *>(&sIn)) FileName = D->FileName();
    InSize = sIn.GetSize() - sIn.GetPosition();
    if (Throw) throw EMS_CannotDecrypt(u"No key for this message");
    sOut.WriteString("Content-Type: text/plain\r\n\r\nopened\r\n");
    return Answer;
  }
  std::unique_ptr<TCodedVerifyResult> Verify(TStream *, TStream &, HWND, const std::vector<std::string> *,
                                             TStream *) override {
    return nullptr;
  }
  bool FromMemory = false;
  std::u16string FileName;
  std::int64_t InSize = 0;
  int Answer = 1;
  bool Throw = false;
};

class SmimeCrypted : public ::testing::Test {
protected:
  void SetUp() override {
    Saved = MessageSecurityServices().CurrentSMimeDecoder;
    MessageSecurityServices().CurrentSMimeDecoder = &Decoder;
    Boxes = std::make_shared<TRecordedBoxes>();
    SetMessageBoxPresenter(Boxes);
    Frame.User = &User;
  }
  void TearDown() override {
    MessageSecurityServices().CurrentSMimeDecoder = Saved;
    SetMessageBoxPresenter(nullptr);
  }
  std::unique_ptr<TSMIMECryptedObject> Envelope(std::int64_t Size, const std::string &Header = "Subject: s\r\n") {
    auto O = TSMIMECryptedObject::CreateSMIMECryptedObjectFromAttach(
        std::make_unique<TMemoryStream>(std::string(static_cast<std::size_t>(Size), 'E')), u"ann@example.org", Header,
        0);
    O->SetFrame(&Frame);
    return O;
  }
  TSMimeDecoder *Saved = nullptr;
  TRecordingDecoder Decoder;
  TRecordingSecurityFrame Frame;
  TUser User;
  std::shared_ptr<TRecordedBoxes> Boxes;
};

TEST_F(SmimeCrypted, OneMebibyteFromMemoryOneByteMoreFromAPrivateFile) {
  for (std::int64_t Size : {kSmimeDecryptMemoryLimit, kSmimeDecryptMemoryLimit + 1}) {
    auto O = Envelope(Size);
    Frame.Pages.clear();
    O->DecryptToFrame(&Frame, false, nullptr);
    EXPECT_EQ(Decoder.InSize, Size);
    EXPECT_EQ(Decoder.FromMemory, Size <= kSmimeDecryptMemoryLimit) << Size;
    if (Size > kSmimeDecryptMemoryLimit) {
      ASSERT_FALSE(Decoder.FileName.empty());
      EXPECT_EQ(Decoder.FileName.rfind(GetTempDir(), 0), 0u) << "not in the private temporary folder";
      EXPECT_FALSE(std::filesystem::exists(Utf16ToUtf8(Decoder.FileName))) << "the temporary file was left behind";
    }
    ASSERT_EQ(Frame.Pages.size(), 1u);
    EXPECT_EQ(Frame.Pages[0].Title, u"S/MIME Decrypted");
    EXPECT_EQ(Frame.Pages[0].Data, "Subject: s\r\nContent-Type: text/plain\r\n\r\nopened\r\n");
    EXPECT_TRUE(Frame.Pages[0].IsDecrypted);
    EXPECT_FALSE(Frame.Pages[0].IsVerified);
  }
}

TEST_F(SmimeCrypted, MenuAndFailures) {
  auto O = Envelope(10);
  TVFMenu Menu;
  O->FillMenu(&Menu);
  EXPECT_EQ(Captions(Menu), (std::vector<std::u16string>{u"Decrypt S/MIME message"}));
  EXPECT_EQ(O->SecurityCommands(), SecurityCommandBit(vfscDecrypt) | SecurityCommandBit(vfscDecryptToMsgBase));
  // A failed decryption adds no page.
  Decoder.Answer = 0;
  Menu.Items[0].OnClick();
  EXPECT_TRUE(Frame.Pages.empty());
  // The decoder's error ends in the error box.
  Decoder.Throw = true;
  Menu.Items[0].OnClick();
  EXPECT_TRUE(Frame.Pages.empty());
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], u"No key for this message");
  // Without a decoder nothing is tried.
  MessageSecurityServices().CurrentSMimeDecoder = nullptr;
  std::unique_ptr<TStringList> S;
  std::unique_ptr<TSignatureVerifyResult> R;
  TMemoryStream Out;
  TStreamAsIStream IOut(Out);
  EXPECT_FALSE(O->Decrypt(S, R, &IOut, false, &User));
}

std::string SmimeFixture(const std::string &Name) {
  std::ifstream F(std::string(PELLAM_TESTDATA_DIR) + "/" + Name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
}

// The reader of the GCM fixtures: the certificate of testdata/smime/make_gcm.sh
// with its key.
class TGcmReader : public TSmimeAccount {
public:
  TGcmReader() {
    auto W = std::make_unique<TCertWrapper>();
    W->SetCert(Cert());
    const std::string Pem = SmimeFixture("cms/rsa.key");
    BIO *B = BIO_new_mem_buf(Pem.data(), static_cast<int>(Pem.size()));
    W->SetKey(PEM_read_bio_PrivateKey(B, nullptr, nullptr, nullptr));
    BIO_free(B);
    Wrappers.push_back(std::move(W));
  }
  static X509 *Cert() {
    const std::string Pem = SmimeFixture("smime/gcm-rcpt.pem");
    BIO *B = BIO_new_mem_buf(Pem.data(), static_cast<int>(Pem.size()));
    X509 *X = PEM_read_bio_X509(B, nullptr, nullptr, nullptr);
    BIO_free(B);
    return X;
  }
  TCertWrapperList *CertWrappers(HWND) override { return &Wrappers; }
  TEmailCertAssociationList *EmailCertAssociations() override { return &Associations; }
  TCertWrapperList Wrappers;
  TEmailCertAssociationList Associations;
};

// The internal decoder's decryption over the reader's certificates instead
// of a stored account's.
class TGcmReaderDecoder : public TSecureMailDecoderAbstract {
public:
  int DecodePKCS7(TStream &sIn, TStream &sOut, HWND AOwner, TSmimeAccount &) override {
    std::u16string Error;
    sIn.SetPosition(0);
    const int R = DecryptSmimeDer(sIn, sOut, Reader, AOwner, Error);
    if (R == mcrSuccess) return 1;
    if (R == mcrError) throw EMS_CannotDecrypt(Error.empty() ? u"Cannot decrypt the message" : Error);
    return 0;
  }
  std::unique_ptr<TCodedVerifyResult> Verify(TStream *, TStream &, HWND, const std::vector<std::string> *,
                                             TStream *) override {
    return nullptr;
  }
  TGcmReader Reader;
};

// AES-GCM mail (authEnvelopedData) through the content loader: openssl's
// AES-128-GCM and AES-256-GCM and one this program encrypted open in the
// viewer's decryption; a changed byte of the authentication tag is refused
// with the decoder's error and no page.
TEST(SmimeGcmMail, AuthEnvelopedMailOpensThroughTheContentLoader) {
  TGcmReaderDecoder Decoder;
  TSMimeDecoder *Saved = MessageSecurityServices().CurrentSMimeDecoder;
  MessageSecurityServices().CurrentSMimeDecoder = &Decoder;
  auto Boxes = std::make_shared<TRecordedBoxes>();
  SetMessageBoxPresenter(Boxes);
  InstallSecureContentHooks();
  // The one this program writes, to the reader whose certificate lists AES-256-GCM.
  AddrBookCertLookup() = [](const std::string &Address) {
    std::vector<std::unique_ptr<TX509RecipientCert>> Found;
    if (Address == "gcm@example.org") {
      X509 *X = TGcmReader::Cert();
      Found.push_back(std::make_unique<TX509RecipientCert>(X));
      X509_free(X);
    }
    return Found;
  };
  TMemoryStream Plain("From: gcm@example.org\r\nTo: GCM Reader <gcm@example.org>\r\nSubject: sealed\r\n"
                      "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nSealed with GCM.\r\n"),
      Own;
  TSmimeStoreInternalImplementation Store;
  ASSERT_TRUE(Store.Encrypt(Plain, Own, Decoder.Reader, 0, nullptr, false, false)) << Boxes->Texts.size();
  EXPECT_NE(Own.DataString().find("smime-type=authEnveloped-data"), std::string::npos) << Own.DataString();
  auto Wrap = [](const std::string &Der) {
    return "From: gcm@example.org\r\nTo: gcm@example.org\r\nSubject: sealed\r\nMIME-Version: 1.0\r\n"
           "Content-Type: application/pkcs7-mime; smime-type=authEnveloped-data; name=\"smime.p7m\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           Base64Lines(Der);
  };
  std::string Tampered = SmimeFixture("smime/gcm256.der");
  ASSERT_FALSE(Tampered.empty());
  Tampered.back() = static_cast<char>(Tampered.back() ^ 0x01);  // the tag ends the DER
  const struct {
    const char *Name;
    std::string Message;
    bool Opens;
  } Cases[] = {
      {"openssl AES-128-GCM", Wrap(SmimeFixture("smime/gcm128.der")), true},
      {"openssl AES-256-GCM", Wrap(SmimeFixture("smime/gcm256.der")), true},
      {"our own", Own.DataString(), true},
      {"changed tag", Wrap(Tampered), false},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    Boxes->Texts.clear();
    TMemoryStream In(C.Message);
    TMsgContentLoader L;
    std::unique_ptr<TMsgContent> M = L.LoadFromStream(&In);
    ASSERT_TRUE(M);
    EXPECT_EQ(M->SecurityFlags() & msgsfEncrypted, std::uint32_t(msgsfEncrypted));
    TSMIMECryptedObject *E = nullptr;
    for (int i = 0; i < M->PartCount() && !E; ++i)
      for (auto &S : M->GetPart(i)->SecurityData)
        if (!E) E = dynamic_cast<TSMIMECryptedObject *>(S.get());
    for (auto &S : M->SecurityData)
      if (!E) E = dynamic_cast<TSMIMECryptedObject *>(S.get());
    ASSERT_NE(E, nullptr);
    TRecordingSecurityFrame F;
    TUser User;
    F.User = &User;
    E->SetFrame(&F);
    E->OnDecryptCommand(nullptr);  // the viewer's Decrypt
    if (C.Opens) {
      ASSERT_EQ(F.Pages.size(), 1u) << (Boxes->Texts.empty() ? std::string() : Utf16ToUtf8(Boxes->Texts[0]));
      EXPECT_TRUE(F.Pages[0].IsDecrypted);
      EXPECT_NE(F.Pages[0].Data.find("\r\n\r\nSealed with GCM.\r\n"), std::string::npos) << F.Pages[0].Data;
      EXPECT_TRUE(Boxes->Texts.empty());
    } else {
      EXPECT_TRUE(F.Pages.empty());
      ASSERT_EQ(Boxes->Texts.size(), 1u);
      EXPECT_FALSE(Boxes->Texts[0].empty());
    }
  }
  AddrBookCertLookup() = nullptr;
  SetMessageBoxPresenter(nullptr);
  MessageSecurityServices().CurrentSMimeDecoder = Saved;
}

}  // namespace
