// The viewer's road with GnuPG: a message that gpg signed and encrypted opens
// in the viewer through the GnuPG host, decoded and with its signature state.

#include <gtest/gtest.h>

#include <filesystem>

#include "model/account_dialogs.h"
#include "platform/pipe_runner.h"
#include "platform/process.h"
#include "security/objects/pgp_objects.h"
#include "security/objects/security_objects_test_support.h"
#include "security/openpgp/pgp_host_gnupg.h"
#include "viewer/frame/frame_security.h"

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
  RunWith({"bash", Script, Home, "stop"}, "", Home, Code);
  std::filesystem::remove_all(Home);
}

}  // namespace
