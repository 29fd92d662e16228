// The user's road for a PGP/MIME signed message with GnuPG: written and
// signed in the editor (signing alone), then opened in the viewer, where its
// signed part checks valid with the sender's user ID.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "composer/edit_content.h"
#include "composer/msg_compose.h"
#include "config/security_settings.h"
#include "model/account_dialogs.h"
#include "model/account_test_support.h"
#include "model/content_loader.h"
#include "model/secure_content.h"
#include "platform/pipe_runner.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "security/objects/pgp_objects.h"
#include "security/openpgp/pgp_host.h"
#include "security/openpgp/pgp_host_gnupg.h"
#include "tests/support/temp_dir.h"

namespace {

// A compose window without a user interface: it hands ComposeMessage fixed fields, one text part
// and the signing choices, and answers each question without asking. Account() returns User, which
// the test sets before composing and which this class does not own.
class TPgpWindow : public IComposeWindow {
public:
  std::u16string Field(std::u16string_view Name) override {
    auto it = Fields.find(std::u16string(Name));
    return it == Fields.end() ? std::u16string() : it->second;
  }
  std::vector<TFurtherField> FurtherFields() override { return {}; }
  void GetContent(TEditContent &C) override {
    // The leading dash is deliberate test data: a clear-text signature would escape it as "- - a
    // line", while PGP/MIME signs the part as it is, so the check covers text that is sensitive to
    // the format.
    TMemoryStream src(std::string("- a line that starts with a dash\r\nSigned in the editor.\r\n"));
    auto part = TEditContentPart::CreateFromStream(&src, false);
    part->SetWStr(ecpContentType, u"text/plain");
    C.Text.push_back(std::move(part));
  }
  TAbstractXLAT *Charset() override { return nullptr; }
  void SetCharsetByName(const std::string &) override {}
  TUser *Account() override { return User; }
  // Just these two are on; any other switch, encryption included, reads as off.
  bool BoolProperty(std::u16string_view Name) override {
    return Name == u"ApplyPGP" || Name == u"Sign";
  }
  std::u16string TextProperty(std::u16string_view Name) override { return Name == u"GPMIME" ? u"on" : u""; }
  std::vector<TAttach *> Attachments() override { return {}; }
  TMailFolder *Outbox() override { return nullptr; }
  void Warning(const std::u16string &Text) override { Warnings.push_back(Text); }
  int ConfirmEmptySubject() override { return IDYES; }
  void FocusSubject() override {}
  TUnencryptedSendAnswer ConfirmUnencryptedSend(const std::vector<std::u16string> &) override { return usaNotAsked; }

  // The sender matches the user ID that the signature check is expected to report at the end.
  std::map<std::u16string, std::u16string> Fields = {{u"From", u"Ann <ann@example.org>"},
                                                     {u"To", u"Carl <carl@example.org>"},
                                                     {u"Subject", u"PGP/MIME signed"}};
  std::vector<std::u16string> Warnings;
  TUser *User = nullptr;
};

class PgpMimeRoundTrip : public AccountFixture {};

TEST_F(PgpMimeRoundTrip, SignedInTheEditorShowsValidInTheViewer) {
  if (SearchExeOnPath("gpg").empty()) GTEST_SKIP() << "gpg missing";
  // mkdtemp replaces the six X characters in place, so the string has to be writable.
  std::string Home = GetSystemTempDir() + "/pellam-gpg-XXXXXX";
  ASSERT_NE(mkdtemp(Home.data()), nullptr);
  const std::string Script = PELLAM_SOURCE_DIR "/tests/peers/gnupg_home.sh";
  // Returns the script's exit code, or -1 when bash could not be run, so a failed start is not
  // mistaken for success.
  auto Bash = [&](std::vector<std::string> Args) {
    TPipeRunRequest Q;
    Q.Program = "bash";
    Q.Args = std::move(Args);
    Q.Env = {"GNUPGHOME=" + Home};
    const TPipeRunResult R = RunWithPipes(Q);
    return R.Ran ? R.ExitCode : -1;
  };
  ASSERT_EQ(Bash({Script, Home}), 0);
  ResetSecuritySettings();
  TPgpWindow Window;
  Window.User = AddWithDir(u"Ann");
  FreePgpHosts();
  auto H = std::make_unique<TPgpHostGnuPG>();
  // Points the host at the same home the script prepared, so signing and checking use the test's
  // keys and not the user's.
  H->ExtraEnv = {"GNUPGHOME=" + Home};
  SetPgpHost(4, std::move(H));
  // The mode has to be the number under which the host was registered above.
  PgpModeSource() = [] { return 4; };
  AccountDialogServices().QueryPassword = [](const std::u16string &, const std::u16string &, std::u16string &B, int,
                                             std::uint32_t, HWND) {
    B.clear();  // Ann's key has no pass phrase
    return true;
  };
  TComposedMessage m;
  const bool Composed = ComposeMessage(Window, false, false, m);
  ASSERT_TRUE(Composed) << (Window.Warnings.empty() ? "" : Utf16ToUtf8(Window.Warnings[0]));

  SecureContentHooks() = TSecureContentHooks();
  InstallSecureContentHooks();
  // The loader reads from the stream's current position, so the composed message is rewound first.
  m.Message->SetPosition(0);
  TMsgContentLoader L;
  std::unique_ptr<TMsgContent> M = L.LoadFromStream(m.Message.get());
  ASSERT_TRUE(M);
  TPGPSignedPart *Part = nullptr;
  // The signed part may hang on the message itself or on one of its parts; the first one found is
  // kept. M owns it, so Part is valid while M lives.
  for (auto &S : M->SecurityData)
    if (!Part) Part = dynamic_cast<TPGPSignedPart *>(S.get());
  for (int i = 0; i < M->PartCount() && !Part; ++i)
    for (auto &S : M->GetPart(i)->SecurityData)
      if (!Part) Part = dynamic_cast<TPGPSignedPart *>(S.get());
  ASSERT_NE(Part, nullptr);
  // Loading leaves the signature unchecked; the status changes with the explicit Check below.
  EXPECT_EQ(Part->SignatureStatus(), mssUnchecked);
  std::unique_ptr<TStringList> Signers;
  std::unique_ptr<TSignatureVerifyResult> R;
  EXPECT_TRUE(Part->Check(Signers, R, true));
  EXPECT_EQ(Part->SignatureStatus(), mssOK);
  ASSERT_TRUE(Signers);
  EXPECT_EQ(Signers->Strings(0), u"Ann <ann@example.org>");

  // The hooks, hosts and mode are global and would otherwise carry over into later tests.
  ResetAccountDialogServices();
  SecureContentHooks() = TSecureContentHooks();
  FreePgpHosts();
  PgpModeSource() = [] { return 0; };
  // Asks the script to stop what it started in Home before the directory is removed.
  Bash({Script, Home, "stop"});
  RemoveTree(Home);  // the stopping agent may still be taking its sockets away
}

}  // namespace
