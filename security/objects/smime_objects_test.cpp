#include "security/objects/smime_objects.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "model/account.h"
#include "platform/utf.h"
#include "security/objects/security_objects_test_support.h"
#include "security/smime/smime_decoder.h"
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

}  // namespace
