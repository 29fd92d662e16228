// The objects in the view frame itself: the security button's menu, a
// verification run from it and the page it adds.

#include <gtest/gtest.h>

#include "config/config_items_test_support.h"
#include "model/attachments.h"
#include "model/inline_blocks.h"
#include "security/objects/pgp_objects.h"
#include "security/objects/smime_objects.h"
#include "security/smime/smime_decoder.h"
#include "security/objects/security_objects_test_support.h"
#include "viewer/frame/frame_parts_test_support.h"
#include "viewer/frame/frame_security.h"
#include "viewer/frame/msg_view_frame.h"

namespace {

// The signature block holds a scrap of base64, so a good result can't come from this text itself;
// the test that verifies it scripts the host's answer. The blank lines count: the first ends the
// mail headers, the next ends the Hash header of the signed block.
const std::string kMsg =
    "From: Alice <alice@example.org>\r\nSubject: signed\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
    "-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n\r\nsigned text\r\n-----BEGIN PGP SIGNATURE-----\r\n\r\n"
    "iQEzBAEBCAAdFiEE\r\n-----END PGP SIGNATURE-----\r\n";

class FrameBinding : public ConfigItemsTest {
protected:
  // The order matters: Sec is built on *Frame, so the frame has to exist and be set up first, and
  // the message is loaded into it last.
  void SetUp() override {
    ConfigItemsTest::SetUp();
    SetMainThread();
    Frame = std::make_unique<TMsgViewFrame>(Controls);
    Frame->Setup(false, 0, nullptr);
    Sec = std::make_unique<TVFSecurity>(*Frame);
    C = Msgs.Load(kMsg);
    Frame->LoadMessage(C);
  }
  // Reverse of SetUp: Sec was built on the frame and goes before it, and both go before the base
  // fixture is torn down.
  void TearDown() override {
    Sec.reset();
    Frame.reset();
    ConfigItemsTest::TearDown();
  }
  TRecordedFrameControls Controls;
  TParsedMessages Msgs;
  std::unique_ptr<TMsgViewFrame> Frame;
  std::unique_ptr<TVFSecurity> Sec;
  TMsgContent *C = nullptr;
};

TEST_F(FrameBinding, VerifyingFromTheButtonAddsAPageAndTurnsTheStateValid) {
  TScriptedHostGuard G;
  G.Host->DecodeAnswer.Output = "signed text\r\n";
  // The loader found the clear-signed block of the text part.
  TPGPSignedMsg *Obj = nullptr;
  // Runs the OpenPGP check on each part and keeps the last clear-signed object found; the message
  // has one such block.
  for (int i = 0; i < C->PartCount(); ++i) {
    CheckPGPStuff(*C->GetPart(i), nullptr);
    for (auto &O : C->GetPart(i)->SecurityData)
      if (auto *S = dynamic_cast<TPGPSignedMsg *>(O.get())) Obj = S;
  }
  ASSERT_NE(Obj, nullptr);
  TAttach *Part = nullptr;
  for (int i = 0; i < C->PartCount(); ++i)
    if (!C->GetPart(i)->SecurityData.empty()) Part = C->GetPart(i);
  Sec->DoSecurityMenu(Part);
  ASSERT_EQ(Sec->Menu().Items.size(), 1u);
  EXPECT_EQ(Sec->Menu().Items[0].Caption, u"Verify OpenPGP Signature");
  EXPECT_EQ(Sec->Seen().Statuses, (std::vector<TMailSignatureStatus>{mssUnchecked}));
  // Taken before the click, because the click adds its page to this same message.
  const int Parts = C->PartCount();
  EXPECT_TRUE(Sec->Click());
  EXPECT_EQ(Obj->SignatureStatus(), mssOK);
  EXPECT_EQ(C->PartCount(), Parts + 1);
  EXPECT_EQ(C->GetPart(C->PartCount() - 1)->GetFileNameW(), u"OK - PGP Verified");
  // Opening the menu a second time reads the object's status afresh: mssUnchecked before the
  // click, mssOK now.
  Sec->DoSecurityMenu(Part);
  EXPECT_EQ(Sec->Seen().Statuses, (std::vector<TMailSignatureStatus>{mssOK}));
}

TEST_F(FrameBinding, TheSignatureItemOfASignedSmimeMessageOpensTheSignatureWindow) {
  TScriptedHostGuard G;
  std::vector<std::int32_t> Shown;
  auto Saved = SmimeShowVerifyResult();
  // Records the result's code in place of opening a window, so the test sees which result was
  // shown and how often.
  SmimeShowVerifyResult() = [&Shown](const TPKCS7VerifyResultInt &R, HWND) { Shown.push_back(R.FCode); };
  // Replaces the clear-signed message from SetUp, so that no OpenPGP object stands in the menu
  // ahead of the S/MIME one added below.
  C = Msgs.Load("From: Alice <alice@example.org>\r\nSubject: signed\r\nContent-Type: text/plain\r\n\r\nplain text\r\n");
  Frame->LoadMessage(C);
  TAttach *Part = C->GetPart(0);
  ASSERT_NE(Part, nullptr);
  // The object gets a finished result, so it counts as checked from the start: the menu offers to
  // view the signature, and the click shows this stored result.
  auto Result = std::make_unique<TPKCS7VerifyResultInt>(pvrVerified);
  Result->Signers.emplace_back();
  Part->AddSecurityObject(TSMIMESignedObject::CreateSMIMESignedObjectFromAttach(
      std::make_unique<TMemoryStream>("0\x82pkcs7"), u"alice@example.org", std::move(Result), 0));
  Sec->DoSecurityMenu(Part);
  ASSERT_FALSE(Sec->Menu().Items.empty());
  EXPECT_EQ(Sec->Menu().Items[0].Caption, u"View VALID Signature");
  EXPECT_TRUE(Sec->Click());
  EXPECT_EQ(Shown, (std::vector<std::int32_t>{pvrVerified}));
  EXPECT_TRUE(G.Boxes->Texts.empty()) << "the result went to a message box";
  SmimeShowVerifyResult() = Saved;
}

}  // namespace
