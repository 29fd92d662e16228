/*
 * Runs the OpenPGP security objects against a scripted host and a recording frame, so verdicts
 * come from the script rather than from real keys. A test builds an object from a memory stream,
 * drives it through its menu item or a direct call, then reads the host's call log, the frame's
 * pages and refresh count, and the object's status. The guard installs the host in program-wide
 * settings and removes it on destruction, so it stands first in the tests that reach the host. An
 * answer has to be set in DecodeAnswer before the click or call that uses it.
 */
#include "security/objects/pgp_objects.h"

#include <gtest/gtest.h>

#include "model/attachments.h"
#include "model/inline_blocks.h"
#include "security/objects/security_objects_test_support.h"
#include "viewer/frame/frame_security.h"

namespace {

// The tests below get both mssOK and mssInvalid from this same text, because the scripted answer
// decides the outcome and not the signature bytes.
const std::string kClearSigned =
    "-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n\r\nsigned text\r\n-----BEGIN PGP SIGNATURE-----\r\n\r\n"
    "iQEzBAEBCAAdFiEE\r\n-----END PGP SIGNATURE-----\r\n";

// Builds a new object on each call, so a status recorded in one test cannot reach another.
std::unique_ptr<TPGPSignedMsg> Signed(const std::string &Text = kClearSigned) {
  return TPGPMsgSecurity::CreateFromStream<TPGPSignedMsg>(std::make_unique<TMemoryStream>(Text), true);
}

// Collects the captions in menu order; comparing the whole vector also catches an extra, missing
// or misplaced item.
std::vector<std::u16string> Captions(const TVFMenu &M) {
  std::vector<std::u16string> R;
  for (const auto &I : M.Items) R.push_back(I.Caption);
  return R;
}

TEST(PgpObjects, TwoClearSignedBlocksOfATextAreNumbered) {
  // The attachment model cuts the blocks out of the part and asks for the objects.
  std::string Text = "Hello\r\n" + kClearSigned + "between\r\n" + kClearSigned;
  auto A = std::make_unique<TAttachRawStream>(new TMemoryStream(Text), true);
  A->SetBasicsW(u"", u"text/plain", dteNone);
  CheckPGPStuff(*A, nullptr);
  ASSERT_EQ(A->SecurityData.size(), 2u);
  TVFMenu Menu;
  // Both objects fill the same menu, which is what brings the numbers in: two items read "1" and
  // "2", while the lone signature item in the menu further down has no number.
  for (auto &O : A->SecurityData) {
    ASSERT_NE(dynamic_cast<TPGPSignedMsg *>(O.get()), nullptr);
    O->FillMenu(&Menu);
  }
  EXPECT_EQ(Captions(Menu),
            (std::vector<std::u16string>{u"Verify OpenPGP Signature 1", u"Verify OpenPGP Signature 2"}));

  TVFMenu One;
  auto S = Signed();
  S->FillMenu(&One);
  // Another class in the menu does not count.
  auto K = TPGPMsgSecurity::CreateFromStream<TPGPKeyMsg>(std::make_unique<TMemoryStream>("k"), true);
  K->FillMenu(&One);
  EXPECT_EQ(Captions(One), (std::vector<std::u16string>{u"Verify OpenPGP Signature", u"Import OpenPGP Public Key"}));
}

TEST(PgpObjects, VerificationRunsOnceAndAddsTheVerifiedPage) {
  TScriptedHostGuard G;
  G.Host->DecodeAnswer.Output = "signed text\r\n";
  TRecordingSecurityFrame F;
  auto S = Signed();
  S->SetFrame(&F);
  TVFMenu Menu;
  S->FillMenu(&Menu);
  // The second click must find the outcome of the first. Host calls, pages and refreshes are all
  // counted after both clicks, so a repeated check would show up as a second Decode, a second page
  // or a Refreshes of 2.
  Menu.Items[0].OnClick();
  Menu.Items[0].OnClick();
  EXPECT_EQ(G.Host->Ops(), (std::vector<std::string>{"CheckAvail", "Init", "Decode"}));
  EXPECT_EQ(G.Host->Calls.back().Input, kClearSigned);
  // Without pdoNoOutput the host returns the signed text, which becomes the data of the page.
  EXPECT_EQ(G.Host->Calls.back().Options, pdoReqSig | pdoVerifyOnly);
  EXPECT_EQ(S->SignatureStatus(), mssOK);
  ASSERT_EQ(F.Pages.size(), 1u);
  EXPECT_EQ(F.Pages[0].Title, u"OK - PGP Verified");
  EXPECT_EQ(F.Pages[0].Data, "signed text\r\n");
  EXPECT_TRUE(F.Pages[0].IsVerified && F.Pages[0].VerifiedOK);
  EXPECT_FALSE(F.Pages[0].IsDecrypted || F.Pages[0].SaveToBase);
  EXPECT_EQ(F.Refreshes, 1);
}

TEST(PgpObjects, FailedVerificationShowsTheTextAsReceived) {
  TScriptedHostGuard G;
  // With Result false and no Output scripted, the page has to take its data from the message
  // itself, armor lines included.
  G.Host->DecodeAnswer.Result = false;
  TRecordingSecurityFrame F;
  auto S = Signed();
  S->SetFrame(&F);
  S->OnMenuCommand(nullptr);
  EXPECT_EQ(S->SignatureStatus(), mssInvalid);
  ASSERT_EQ(F.Pages.size(), 1u);
  EXPECT_EQ(F.Pages[0].Title, u"FAIL - PGP Verified");
  EXPECT_EQ(F.Pages[0].Data, kClearSigned);
  // IsVerified says that a check took place, VerifiedOK that it succeeded; a failed check
  // therefore sets the first and clears the second.
  EXPECT_TRUE(F.Pages[0].IsVerified);
  EXPECT_FALSE(F.Pages[0].VerifiedOK || F.Pages[0].IsDecrypted || F.Pages[0].SaveToBase);
}

TEST(PgpObjects, SilentCheckAsksForNoOutputAndRecordsTheOutcome) {
  TScriptedHostGuard G;
  G.Host->DecodeAnswer.Signers = {"Ann <ann@example.org>"};
  TRecordingSecurityFrame F;
  auto S = TPGPMsgSecurity::CreateFromStream<TPGPSignedPart>(std::make_unique<TMemoryStream>(kClearSigned), true);
  S->SetFrame(&F);
  std::unique_ptr<TStringList> Signers;
  std::unique_ptr<TSignatureVerifyResult> R;
  // The silent check adds pdoNoOutput to the two options of the menu's verification, as only the
  // verdict and the signers are wanted.
  EXPECT_TRUE(S->Check(Signers, R, true));
  EXPECT_EQ(G.Host->Calls.back().Options, pdoReqSig | pdoVerifyOnly | pdoNoOutput);
  ASSERT_TRUE(Signers);
  EXPECT_EQ(Signers->Strings(0), u"Ann <ann@example.org>");
  EXPECT_EQ(S->SignatureStatus(), mssOK);
  // A silent check refreshes the frame too, so the count goes from 0 to 1 here and to 2 after the
  // command.
  EXPECT_EQ(F.Refreshes, 1);
  // The signed part's command checks and refreshes; it adds no page.
  S->OnMenuCommand(nullptr);
  EXPECT_TRUE(F.Pages.empty());
  EXPECT_EQ(F.Refreshes, 2);
  EXPECT_EQ(S->SecurityCommands(), SecurityCommandBit(vfscVerify));
}

TEST(PgpObjects, DecryptingASignedMessageLeavesAStatusObject) {
  struct Case {
    std::int32_t Code;
    const char16_t *Caption;
    bool VerifiedOK;
  };
  // The expired case separates the caption from the flag: code 2 gets its own caption but still
  // counts as not OK on the page.
  const Case Cases[] = {{svrValid, u"View VALID Signature", true},
                        {svrExpired, u"View EXPIRED Signature", false},
                        {svrInvalid, u"View INVALID Signature", false}};
  for (const Case &C : Cases) {
    // Host, frame and message are made anew for each case, so the page count of 1 and the last
    // host call belong to this case alone.
    TScriptedHostGuard G;
    G.Host->DecodeAnswer.Output = "Subject: inner\r\n\r\nplain\r\n";
    // A factory, not a finished result: the host can make the result when it decodes. The lambda
    // refers to C, which stays valid because the click happens within the same pass of the loop.
    G.Host->DecodeAnswer.Signature = [&] { return std::make_unique<TCodedVerifyResult>(C.Code); };
    TRecordingSecurityFrame F;
    auto E = TPGPMsgSecurity::CreateFromStream<TPGPCryptedMsg>(
        std::make_unique<TMemoryStream>("-----BEGIN PGP MESSAGE-----\r\n\r\nhQEM\r\n-----END PGP MESSAGE-----\r\n"),
        true);
    E->SetFrame(&F);
    TVFMenu Menu;
    E->FillMenu(&Menu);
    ASSERT_EQ(Captions(Menu), (std::vector<std::u16string>{u"Decrypt/Verify OpenPGP Message"}));
    Menu.Items[0].OnClick();
    EXPECT_EQ(G.Host->Calls.back().Options, 0u);  // not a signature object: decrypt, with output
    ASSERT_EQ(F.Pages.size(), 1u);
    EXPECT_EQ(F.Pages[0].Title, u"PGP Decrypted");
    EXPECT_EQ(F.Pages[0].Data, "Subject: inner\r\n\r\nplain\r\n");
    // IsVerified holds for all three codes, the invalid one included, since a signature was found
    // and checked in each.
    EXPECT_TRUE(F.Pages[0].IsDecrypted && F.Pages[0].IsVerified);
    EXPECT_EQ(F.Pages[0].VerifiedOK, C.VerifiedOK);
    ASSERT_NE(F.Pages[0].Status, nullptr);
    TVFMenu StatusMenu;
    F.Pages[0].Status->FillMenu(&StatusMenu);
    EXPECT_EQ(Captions(StatusMenu), (std::vector<std::u16string>{C.Caption}));
    EXPECT_EQ(E->SecurityCommands(), SecurityCommandBit(vfscDecrypt) | SecurityCommandBit(vfscDecryptToMsgBase));
  }
}

TEST(PgpObjects, FailedDecryptionAddsNoPageAndUnsignedDecryptionNoStatus) {
  TScriptedHostGuard G;
  TRecordingSecurityFrame F;
  auto E = TPGPMsgSecurity::CreateFromStream<TPGPCryptedMsg>(std::make_unique<TMemoryStream>("x"), true);
  G.Host->DecodeAnswer.Result = false;
  E->DecryptToFrame(&F, false, nullptr);
  EXPECT_TRUE(F.Pages.empty());
  // Replaces the whole answer: success, the text "plain", no signers and no signature factory. The
  // same object is used again, which also shows that a failed attempt does not block a later one.
  G.Host->DecodeAnswer = {true, "plain", {}, nullptr};
  E->DecryptToFrame(&F, true, nullptr);
  ASSERT_EQ(F.Pages.size(), 1u);
  EXPECT_EQ(F.Pages[0].Status, nullptr);
  // The true passed as the second argument of DecryptToFrame arrives at the page as SaveToBase.
  EXPECT_TRUE(F.Pages[0].SaveToBase);
  EXPECT_FALSE(F.Pages[0].IsVerified);
}

TEST(PgpObjects, KeyBlockIsImportedThroughTheHost) {
  TScriptedHostGuard G;
  const std::string Key = "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\nmQEN\r\n-----END PGP PUBLIC KEY BLOCK-----\r\n";
  auto K = TPGPMsgSecurity::CreateFromStream<TPGPKeyMsg>(std::make_unique<TMemoryStream>(Key), true);
  TVFMenu Menu;
  K->FillMenu(&Menu);
  Menu.Items[0].OnClick();
  // Looks at the last operation only, so calls the object makes before the import do not matter.
  ASSERT_EQ(G.Host->Ops().back(), "AddKeys");
  EXPECT_EQ(G.Host->Calls.back().Input, Key);
  EXPECT_EQ(K->SecurityCommands(), SecurityCommandBit(vfscImport));
  // Keys are neither checked nor decrypted.
  std::unique_ptr<TStringList> S;
  std::unique_ptr<TSignatureVerifyResult> R;
  EXPECT_FALSE(K->Check(S, R, true));
}

TEST(PgpObjects, ObjectWithoutAStreamAnswersFalse) {
  TScriptedHostGuard G;
  auto S = TPGPMsgSecurity::CreateFromStream<TPGPSignedMsg>(nullptr, true);
  auto K = TPGPMsgSecurity::CreateFromStream<TPGPKeyMsg>(nullptr, true);
  std::unique_ptr<TStringList> Signers;
  std::unique_ptr<TSignatureVerifyResult> R;
  EXPECT_FALSE(S->Check(Signers, R, true));
  EXPECT_FALSE(K->ImportKey());
  // An empty call log shows that the missing stream is noticed before the host is asked for
  // anything, even its availability.
  EXPECT_TRUE(G.Host->Calls.empty());
  // A copied stream is the object's own.
  TMemoryStream Src("abc");
  // Position 2 of 3 would leave one byte if copying began there; the size of 3 below shows that
  // the whole source is copied.
  Src.SetPosition(2);
  auto C = TPGPMsgSecurity::CreateFromStream<TPGPCryptedMsg>(Src);
  ASSERT_TRUE(C->fStream);
  EXPECT_EQ(C->fStream->GetSize(), 3);
}

}  // namespace
