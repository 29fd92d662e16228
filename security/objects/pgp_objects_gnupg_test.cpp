// The viewer's road with GnuPG: a message that gpg signed and encrypted opens
// in the viewer through the GnuPG host, decoded and with its signature state.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/account_dialogs.h"
#include "model/content_loader.h"
#include "model/inline_blocks.h"
#include "security/objects/object_makers.h"
#include "platform/pipe_runner.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "security/objects/pgp_objects.h"
#include "security/objects/security_objects_test_support.h"
#include "security/openpgp/pgp_host_gnupg.h"
#include "viewer/frame/frame_security.h"
#include "tests/support/temp_dir.h"

namespace {

std::string RunWith(const std::vector<std::string> &Args, const std::string &In, const std::string &Home, int &Code) {
  TPipeRunRequest Q;
  Q.Program = Args[0];
  Q.Args.assign(Args.begin() + 1, Args.end());
  Q.Env = {"GNUPGHOME=" + Home};
  std::size_t Pos = 0;
  Q.StdIn = [&](char *b, std::size_t n) {
    const std::size_t k = std::min(n, In.size() - Pos);
    std::copy(In.data() + Pos, In.data() + Pos + k, b);
    Pos += k;
    return k;
  };
  std::string Out;
  Q.StdOut = [&](const char *p, std::size_t n) { Out.append(p, n); };
  const TPipeRunResult R = RunWithPipes(Q);
  Code = R.Ran ? R.ExitCode : -1;
  return Out;
}

TEST(PgpObjectsGnuPG, MessageThatGpgSignedAndEncryptedShowsDecodedWithAValidSignature) {
  if (SearchExeOnPath("gpg").empty()) GTEST_SKIP() << "gpg missing";
  std::string Home = GetSystemTempDir() + "/pellam-gpg-XXXXXX";
  ASSERT_NE(mkdtemp(Home.data()), nullptr);
  const std::string Script = PELLAM_SOURCE_DIR "/tests/peers/gnupg_home.sh";
  int Code = -1;
  RunWith({"bash", Script, Home}, "", Home, Code);
  ASSERT_EQ(Code, 0);
  const std::string Message =
      RunWith({"gpg", "--batch", "--armor", "--local-user", "<ann@example.org>", "--recipient", "<carl@example.org>",
           "--sign", "--encrypt"},
          "Subject: inner\r\n\r\nFrom Ann to Carl\r\n", Home, Code);
  ASSERT_EQ(Code, 0);

  TScriptedHostGuard G;  // chooses place 4 and records message boxes
  auto H = std::make_unique<TPgpHostGnuPG>();
  H->ExtraEnv = {"GNUPGHOME=" + Home};
  SetPgpHost(4, std::move(H));
  AccountDialogServices().QueryPassword = [](const std::u16string &, const std::u16string &, std::u16string &B, int,
                                             std::uint32_t, HWND) {
    B.clear();  // Carl's key has no pass phrase
    return true;
  };
  TRecordingSecurityFrame F;
  auto E = TPGPMsgSecurity::CreateFromStream<TPGPCryptedMsg>(std::make_unique<TMemoryStream>(Message), true);
  E->SetFrame(&F);
  E->DecryptToFrame(&F, false, nullptr);
  ResetAccountDialogServices();
  ASSERT_EQ(F.Pages.size(), 1u);
  EXPECT_EQ(F.Pages[0].Data, "Subject: inner\r\n\r\nFrom Ann to Carl\r\n");
  EXPECT_TRUE(F.Pages[0].IsDecrypted && F.Pages[0].IsVerified && F.Pages[0].VerifiedOK);
  ASSERT_NE(F.Pages[0].Status, nullptr);
  TVFMenu StatusMenu;
  F.Pages[0].Status->FillMenu(&StatusMenu);
  ASSERT_EQ(StatusMenu.Items.size(), 1u);
  EXPECT_EQ(StatusMenu.Items[0].Caption, u"View VALID Signature");
  // Choosing it shows GnuPG's own report of the signature.
  std::vector<std::u16string> Shown;
  auto SavedWindow = PgpOutputWindow();
  PgpOutputWindow() = [&](TForm *, const std::u16string &Title, const std::u16string &Text) {
    Shown.push_back(Title);
    Shown.push_back(Text);
  };
  StatusMenu.Items[0].OnClick();
  PgpOutputWindow() = SavedWindow;
  ASSERT_EQ(Shown.size(), 2u);
  EXPECT_EQ(Shown[0], u"OpenPGP Signature verified OK");
  EXPECT_NE(Shown[1].find(u"GOODSIG"), std::u16string::npos) << Utf16ToUtf8(Shown[1]);
  EXPECT_TRUE(G.Boxes->Texts.empty()) << "the result went to a message box";
  RunWith({"bash", Script, Home, "stop"}, "", Home, Code);
  std::filesystem::remove_all(Home);
}

// The GnuPG host as a host that signs only by clear-signing (like the other
// back ends): PGP/MIME signing takes its signature out of the clear-signed text.
class TClearSigningOnlyHost : public TPgpHostAbstract {
public:
  explicit TClearSigningOnlyHost(std::unique_ptr<TPgpHostGnuPG> H) : G(std::move(H)) {}
  bool Decode(TStream *sIn, TStream *sOut, TForm *AOwner, TPgpDecodeResult *R, TPgpDecodeOptions O) override {
    return G->Decode(sIn, sOut, AOwner, R, O);
  }
  bool Encode(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *S, const TPgpAddressList *R,
              TPgpEncodeOptions O, const TPgpAddressList *H) override {
    return G->Encode(sIn, sOut, AOwner, S, R, O, H);
  }
  bool CheckAvail() override { return G->CheckAvail(); }
  bool Init() override { return G->Init(); }
  bool AddKeys(TStream *sIn, TForm *AOwner) override { return G->AddKeys(sIn, AOwner); }
  bool KeyMgr(TForm *AOwner) override { return G->KeyMgr(AOwner); }
  bool Config(TForm *AOwner) override { return G->Config(AOwner); }
  std::string ArmoredPubkeyA(TForm *AOwner, const std::string &AID) override { return G->ArmoredPubkeyA(AOwner, AID); }
  TPgpCapabilities Capabilities() override {
    return G->Capabilities() & ~(PgpCap(pcDetachSign) | PgpCap(pcVerifyDetached));
  }
  std::unique_ptr<TPgpHostGnuPG> G;
};

// A PGP/MIME signed message as composition writes it, signed through the host
// layer, loads in the viewer as a signed part whose signature checks valid:
// with GnuPG's own detached signature and with one taken from a clear-signed
// text; and a text-mode signature over lines that end in blanks, which are
// signed as they are and checked as they are.
TEST(PgpObjectsGnuPG, PgpMimeSignatureFromTheHostLayerShowsValidInTheViewer) {
  if (SearchExeOnPath("gpg").empty()) GTEST_SKIP() << "gpg missing";
  std::string Home = GetSystemTempDir() + "/pellam-gpg-XXXXXX";
  ASSERT_NE(mkdtemp(Home.data()), nullptr);
  const std::string Script = PELLAM_SOURCE_DIR "/tests/peers/gnupg_home.sh";
  int Code = -1;
  RunWith({"bash", Script, Home}, "", Home, Code);
  ASSERT_EQ(Code, 0);
  SecureContentHooks() = TSecureContentHooks();
  InstallSecureContentHooks();
  AccountDialogServices().QueryPassword = [](const std::u16string &, const std::u16string &, std::u16string &B, int,
                                             std::uint32_t, HWND) {
    B.clear();  // Ann's key has no pass phrase
    return true;
  };
  const std::string Plain = "Content-Type: text/plain; charset=us-ascii\r\n\r\n- a dashed line\r\nFrom Ann\r\n";
  const std::string Blanks = "Content-Type: text/plain; charset=us-ascii\r\n\r\nFrom Ann   \r\n\tand a tab\t\r\n";
  const struct {
    bool Native;
    const std::string &Body;
  } cases[] = {{true, Plain}, {false, Plain}, {true, Blanks}};
  for (const auto &c : cases) {
    const bool Native = c.Native;
    const std::string &Body = c.Body;
    TScriptedHostGuard G;
    auto H = std::make_unique<TPgpHostGnuPG>();
    H->ExtraEnv = {"GNUPGHOME=" + Home};
    if (Native)
      SetPgpHost(4, std::move(H));
    else
      SetPgpHost(4, std::make_unique<TClearSigningOnlyHost>(std::move(H)));
    TMemoryStream In(Body), Sig;
    std::string Hash;
    const TPgpAddressList Senders = {"Ann <ann@example.org>"};
    ASSERT_TRUE(PgpDetachSignStream(&In, &Sig, &Senders, Hash, nullptr)) << Native;
    EXPECT_EQ(Hash.rfind("sha", 0), 0u) << Hash;
    const std::string Src = "From: ann@example.org\r\nSubject: pgp/mime\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; micalg=\"pgp-" +
                            Hash + "\";\r\n  boundary=\"SIG\"\r\n\r\n--SIG\r\n" + Body +
                            "\r\n--SIG\r\nContent-Type: application/pgp-signature\r\n\r\n" + Sig.DataString() +
                            "\r\n--SIG--\r\n";
    TMemoryStream Stream(Src);
    TMsgContentLoader L;
    std::unique_ptr<TMsgContent> M = L.LoadFromStream(&Stream);
    ASSERT_TRUE(M);
    TPGPSignedPart *Part = nullptr;
    for (int i = 0; i < M->PartCount() && !Part; ++i)
      for (auto &S : M->GetPart(i)->SecurityData)
        if (!Part) Part = dynamic_cast<TPGPSignedPart *>(S.get());
    for (auto &S : M->SecurityData)
      if (!Part) Part = dynamic_cast<TPGPSignedPart *>(S.get());
    ASSERT_NE(Part, nullptr) << Native;
    TRecordingSecurityFrame F;
    Part->SetFrame(&F);
    std::unique_ptr<TStringList> Signers;
    std::unique_ptr<TSignatureVerifyResult> R;
    EXPECT_TRUE(Part->Check(Signers, R, true)) << Native << [&] {
      std::string T(static_cast<std::size_t>(Part->fStream->GetSize()), '\0');
      Part->fStream->SetPosition(0);
      Part->fStream->ReadBuffer(T.data(), static_cast<std::int64_t>(T.size()));
      for (auto &B : G.Boxes->Texts) T += "\nBOX: " + Utf16ToUtf8(B);
      return T;
    }();
    EXPECT_EQ(Part->SignatureStatus(), mssOK) << Native;
    ASSERT_TRUE(Signers) << Native;
    EXPECT_EQ(Signers->Strings(0), u"Ann <ann@example.org>");
  }
  ResetAccountDialogServices();
  SecureContentHooks() = TSecureContentHooks();
  RunWith({"bash", Script, Home, "stop"}, "", Home, Code);
  std::filesystem::remove_all(Home);
}

std::string Fixture(const std::string &Name) {
  std::ifstream F(PELLAM_SOURCE_DIR "/testdata/openpgp/" + Name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
}

// A reader's GnuPG home from the fixtures of testdata/openpgp (their script
// says who is who) and the GnuPG host over it in place 4.
class PgpObjectsVerdicts : public ::testing::Test {
protected:
  void SetUp() override {
    if (SearchExeOnPath("gpg").empty()) GTEST_SKIP() << "gpg missing";
    Home = GetSystemTempDir() + "/pellam-gpgo-XXXXXX";
    ASSERT_NE(mkdtemp(Home.data()), nullptr);
    // The secret key's import starts the home's agent, which a loaded
    // machine may not have up within GnuPG's own wait: the step is tried
    // again then. The trust database is brought up to date here, once, so
    // that no check verifies while GnuPG rebuilds it.
    auto Step = [&](const std::vector<std::string> &Args, const std::string &In) {
      int Code = -1;
      for (int Try = 0; Try < 3 && Code != 0; ++Try) RunWith(Args, In, Home, Code);
      return Code;
    };
    ASSERT_EQ(Step({"gpg", "--batch", "--import"}, Fixture("keys.asc") + Fixture("rhea.sec.asc")), 0);
    ASSERT_EQ(Step({"gpg", "--batch", "--import"}, Fixture("rita.rev")), 0);
    ASSERT_EQ(Step({"gpg", "--batch", "--import-ownertrust"}, Fixture("ownertrust.txt")), 0);
    ASSERT_EQ(Step({"gpg", "--batch", "--check-trustdb"}, ""), 0);
    Guard = std::make_unique<TScriptedHostGuard>();
    auto H = std::make_unique<TPgpHostGnuPG>();
    H->ExtraEnv = {"GNUPGHOME=" + Home};
    SetPgpHost(4, std::move(H));
    AccountDialogServices().QueryPassword = [](const std::u16string &, const std::u16string &, std::u16string &B,
                                               int, std::uint32_t, HWND) {
      B.clear();  // Rhea's key has no pass phrase
      return true;
    };
    SavedWindow = PgpOutputWindow();
    PgpOutputWindow() = [this](TForm *, const std::u16string &Title, const std::u16string &) {
      Titles.push_back(Title);
    };
  }
  void TearDown() override {
    if (Home.empty()) return;
    PgpOutputWindow() = SavedWindow;
    ResetAccountDialogServices();
    Guard.reset();
    int Code = -1;
    RunWith({"gpgconf", "--kill", "gpg-agent"}, "", Home, Code);
    RemoveTree(Home);
  }
  std::string Home;
  std::vector<std::u16string> Titles;  // of the windows that showed GnuPG's report
  std::unique_ptr<TScriptedHostGuard> Guard;
  std::function<void(TForm *, const std::u16string &, const std::u16string &)> SavedWindow;
};

// A clear-signed block in a message's text is checked against the message's
// From, and text beside it keeps the message from counting as signed.
TEST_F(PgpObjectsVerdicts, AnInlineSignatureIsOKOnlyForTheSendersKeyAndTheBlockAlone) {
  struct Case {
    const char *File;
    std::string From;
    std::string Before;  // unsigned text before the block
    TMailSignatureStatus Status;
    std::u16string Title;
    bool MessageSigned;  // what Verify says of the message
  } Cases[] = {
      {"dora.asc", "Dora <dora@example.org>", "", mssOK, u"OK - PGP Verified", true},
      {"mallory.asc", "Dora <dora@example.org>", "", mssInvalid, u"FAIL - PGP Verified", false},
      {"mallory.asc", "Mallory <mallory@example.org>", "", mssOK, u"OK - PGP Verified", true},
      {"eric.asc", "eric@example.org", "", mssExpired, u"FAIL - PGP Verified", false},
      {"rita.asc", "rita@example.org", "", mssInvalid, u"FAIL - PGP Verified", false},
      {"dora.asc", "Dora <dora@example.org>", "Pay to account 666.\r\n\r\n", mssOK,
       u"OK - PGP Verified (only this text is signed)", false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.File) + " from " + C.From + (C.Before.empty() ? "" : " with text before"));
    const std::string Src = "From: " + C.From + "\r\nSubject: inline\r\nContent-Type: text/plain\r\n\r\n" + C.Before +
                            Fixture(C.File);
    TMemoryStream Stream(Src);
    TMsgContentLoader L;
    std::unique_ptr<TMsgContent> M = L.LoadFromStream(&Stream);
    ASSERT_TRUE(M);
    ASSERT_GE(M->PartCount(), 1);
    TAttach &A = *M->GetPart(0);
    CheckPGPStuff(A, nullptr);
    TPGPSignedMsg *Signed = nullptr;
    for (auto &O : A.SecurityData)
      if (!Signed) Signed = dynamic_cast<TPGPSignedMsg *>(O.get());
    ASSERT_NE(Signed, nullptr);
    TRecordingSecurityFrame F;
    Signed->SetFrame(&F);
    Signed->OnMenuCommand(nullptr);
    EXPECT_EQ(Signed->SignatureStatus(), C.Status);
    ASSERT_EQ(F.Pages.size(), 1u);
    EXPECT_EQ(F.Pages[0].Title, C.Title);
    bool Has = false, Ok = false;
    M->Verify(Has, Ok);
    EXPECT_TRUE(Has);
    EXPECT_EQ(Ok, C.MessageSigned);
  }
}

// Signed and encrypted by a stranger whose key the reader lacks: the text
// is shown, its signature not valid.
TEST_F(PgpObjectsVerdicts, SignedAndEncryptedByAStrangerShowsTheTextWithAnInvalidSignature) {
  auto E = MakeSecurityObject(sokPGPCrypted, std::make_unique<TMemoryStream>(Fixture("zed-to-rhea.asc")), 0,
                              u"Zed <zed@example.org>", {});
  ASSERT_NE(E, nullptr);
  TRecordingSecurityFrame F;
  E->SetFrame(&F);
  E->DecryptToFrame(&F, false, nullptr);
  ASSERT_EQ(F.Pages.size(), 1u);
  EXPECT_EQ(F.Pages[0].Data, "From zed: the meeting is at nine.\n");
  EXPECT_TRUE(F.Pages[0].IsDecrypted && F.Pages[0].IsVerified);
  EXPECT_FALSE(F.Pages[0].VerifiedOK);
  ASSERT_NE(F.Pages[0].Status, nullptr);
  TVFMenu StatusMenu;
  F.Pages[0].Status->FillMenu(&StatusMenu);
  ASSERT_EQ(StatusMenu.Items.size(), 1u);
  EXPECT_EQ(StatusMenu.Items[0].Caption, u"View INVALID Signature");
}

// Every signer of the fixtures on every road a signature takes to the viewer:
// clear-signed text checked as a signed part, a PGP/MIME part with its
// detached signature, a clear-signed block in a text/plain message, and text
// signed and encrypted to the reader. Only Dora's good signature from Dora is
// valid, and each case's window bears the same title on every road.
TEST_F(PgpObjectsVerdicts, OnlyAGoodSignatureByTheSendersValidUserIdIsValidOnEveryRoad) {
  struct Case {
    const char *Signer;  // names the fixtures: <Signer>.asc, .sig, -to-rhea.asc
    std::string From;
    bool Valid;
    enum { Shown, NotShown, NoFixture } Encrypted;  // the text signed and encrypted to the reader
  } Cases[] = {
      {"dora", "Dora <dora@example.org>", true, Case::Shown},
      {"rita", "rita@example.org", false, Case::Shown},                  // revoked key
      {"eric", "eric@example.org", false, Case::Shown},                  // expired key
      // An expired signature ends GnuPG's run before the decryption's
      // integrity check: the text is not shown.
      {"sam", "sam@example.org", false, Case::NotShown},                 // expired signature
      {"una", "una@example.org", false, Case::Shown},                    // key nobody trusted certifies
      {"mallory", "Dora <dora@example.org>", false, Case::Shown},        // signer not the sender
      {"peer", "Peer Other <pother@example.org>", false, Case::Shown},  // sender's user ID of unknown validity
      {"bad", "Dora <dora@example.org>", false, Case::NoFixture},        // text changed after signing
      {"zed", "zed@example.org", false, Case::Shown},                    // key the reader lacks
  };
  const std::string Part = Fixture("part.txt");
  SecureContentHooks() = TSecureContentHooks();
  InstallSecureContentHooks();  // PGP/MIME parts load as signed parts
  struct TResetHooks {
    ~TResetHooks() { SecureContentHooks() = TSecureContentHooks(); }
  } ResetHooks;
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.Signer) + " from " + C.From);
    std::vector<std::u16string> Seen;
    auto Title = [&](const char *Road) {
      EXPECT_FALSE(Titles.empty()) << Road;
      if (Titles.empty()) return;
      Seen.push_back(Titles.back());
      EXPECT_EQ(Titles.back() == u"OpenPGP Signature verified OK", C.Valid) << Road << ": " << Utf16ToUtf8(Titles.back());
      Titles.clear();
    };
    auto Expect = [&](TMailSignatureStatus S, const char *Road) {
      if (C.Valid) EXPECT_EQ(S, mssOK) << Road;
      else EXPECT_NE(S, mssOK) << Road;
      EXPECT_NE(S, mssUnchecked) << Road;
    };
    {  // clear-signed text as a signed part
      auto O = MakeSecurityObject(sokPGPSigned, std::make_unique<TMemoryStream>(Fixture(std::string(C.Signer) + ".asc")),
                                  0, Utf8ToUtf16(C.From), {});
      auto *P = dynamic_cast<TPGPSignedPart *>(O.get());
      ASSERT_NE(P, nullptr);
      TRecordingSecurityFrame F;
      P->SetFrame(&F);
      std::unique_ptr<TStringList> Signers;
      std::unique_ptr<TSignatureVerifyResult> R;
      EXPECT_EQ(P->Check(Signers, R, false), C.Valid) << "clear-signed part";
      Expect(P->SignatureStatus(), "clear-signed part");
      EXPECT_GT(F.Refreshes, 0);
      Title("clear-signed part");
    }
    {  // PGP/MIME: the part and its detached signature
      const std::string &Body = Part;  // bad.sig signs another text
      const std::string Src = "From: " + C.From +
                              "\r\nSubject: pgp/mime\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; "
                              "micalg=\"pgp-sha256\";\r\n  boundary=\"SIG\"\r\n\r\n--SIG\r\n" +
                              Body + "\r\n--SIG\r\nContent-Type: application/pgp-signature\r\n\r\n" +
                              Fixture(std::string(C.Signer) + ".sig") + "\r\n--SIG--\r\n";
      TMemoryStream Stream(Src);
      TMsgContentLoader L;
      std::unique_ptr<TMsgContent> M = L.LoadFromStream(&Stream);
      ASSERT_TRUE(M);
      TPGPSignedPart *P = nullptr;
      for (int i = 0; i < M->PartCount() && !P; ++i)
        for (auto &S : M->GetPart(i)->SecurityData)
          if (!P) P = dynamic_cast<TPGPSignedPart *>(S.get());
      for (auto &S : M->SecurityData)
        if (!P) P = dynamic_cast<TPGPSignedPart *>(S.get());
      ASSERT_NE(P, nullptr);
      TRecordingSecurityFrame F;
      P->SetFrame(&F);
      P->OnMenuCommand(nullptr);  // the viewer's Verify on the part
      Expect(P->SignatureStatus(), "PGP/MIME part");
      Title("PGP/MIME part");
      bool Has = false, Ok = false;
      M->Verify(Has, Ok);
      EXPECT_TRUE(Has);
      EXPECT_EQ(Ok, C.Valid) << "PGP/MIME message";
      Titles.clear();
    }
    {  // a clear-signed block in a message's text
      const std::string Src = "From: " + C.From + "\r\nSubject: inline\r\nContent-Type: text/plain\r\n\r\n" +
                              Fixture(std::string(C.Signer) + ".asc");
      TMemoryStream Stream(Src);
      TMsgContentLoader L;
      std::unique_ptr<TMsgContent> M = L.LoadFromStream(&Stream);
      ASSERT_TRUE(M);
      ASSERT_GE(M->PartCount(), 1);
      TAttach &A = *M->GetPart(0);
      CheckPGPStuff(A, nullptr);
      TPGPSignedMsg *Signed = nullptr;
      for (auto &O : A.SecurityData)
        if (!Signed) Signed = dynamic_cast<TPGPSignedMsg *>(O.get());
      ASSERT_NE(Signed, nullptr);
      TRecordingSecurityFrame F;
      Signed->SetFrame(&F);
      Signed->OnMenuCommand(nullptr);
      Expect(Signed->SignatureStatus(), "inline");
      ASSERT_EQ(F.Pages.size(), 1u);
      EXPECT_EQ(F.Pages[0].VerifiedOK, C.Valid) << "inline page";
      EXPECT_EQ(F.Pages[0].Title, C.Valid ? u"OK - PGP Verified" : u"FAIL - PGP Verified");
      Title("inline");
      bool Has = false, Ok = false;
      M->Verify(Has, Ok);
      EXPECT_TRUE(Has);
      EXPECT_EQ(Ok, C.Valid) << "inline message";
      Titles.clear();
    }
    if (C.Encrypted != Case::NoFixture) {  // signed and encrypted to the reader
      auto E = MakeSecurityObject(sokPGPCrypted,
                                  std::make_unique<TMemoryStream>(Fixture(std::string(C.Signer) + "-to-rhea.asc")), 0,
                                  Utf8ToUtf16(C.From), {});
      ASSERT_NE(E, nullptr);
      TRecordingSecurityFrame F;
      E->SetFrame(&F);
      E->DecryptToFrame(&F, false, nullptr);
      if (C.Encrypted == Case::NotShown) {
        EXPECT_TRUE(F.Pages.empty());
      } else {
        ASSERT_EQ(F.Pages.size(), 1u);
        EXPECT_EQ(F.Pages[0].Data, "From " + std::string(C.Signer) + ": the meeting is at nine.\n");
        EXPECT_TRUE(F.Pages[0].IsDecrypted && F.Pages[0].IsVerified);
        EXPECT_EQ(F.Pages[0].VerifiedOK, C.Valid) << "signed and encrypted page";
        ASSERT_NE(F.Pages[0].Status, nullptr);
        TVFMenu StatusMenu;
        F.Pages[0].Status->FillMenu(&StatusMenu);
        ASSERT_EQ(StatusMenu.Items.size(), 1u);
        EXPECT_EQ(StatusMenu.Items[0].Caption == u"View VALID Signature", C.Valid)
            << Utf16ToUtf8(StatusMenu.Items[0].Caption);
        Titles.clear();
        StatusMenu.Items[0].OnClick();  // the signature's report, titled by its verdict
        Title("signed and encrypted");
      }
    }
    for (const std::u16string &T : Seen) EXPECT_EQ(T, Seen.front()) << "the same title on every road";
  }
}

}  // namespace
