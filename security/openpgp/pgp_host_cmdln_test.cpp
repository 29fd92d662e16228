/*
 * Checks the command-line host against a shell script that takes the place of the PGP program. The
 * fixture points the host at the script, names a log file in the environment and replaces the
 * message box, the ID dialog and the output window by recorders. A test calls the host, mostly
 * through the fixture's Encode and Decode, and compares the log, the output and the recorded
 * texts; an empty log means that no program ran. PGP_STANDIN_EXIT and PGP_STANDIN_NO_OUTPUT change
 * how the script ends, and TearDown unsets them so that they do not reach the next test.
 */
#include "security/openpgp/pgp_host_cmdln.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "foundation/message_boxes.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

// Keeps the text of each box for comparison and answers OK at once, so a failing call does not
// wait for a user.
class TBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(Utf16ToUtf8(R.Text));
    return IDOK;
  }
  std::vector<std::string> Texts;
};

const std::string kMessage = "-----BEGIN PGP MESSAGE-----\r\n\r\nhQEM\r\n-----END PGP MESSAGE-----\r\n";

// The host runs the stand-in of tests/peers, which logs what it was given.
class PgpCmdLnHost : public ::testing::Test {
protected:
  void SetUp() override {
    Host.ProgramName = PELLAM_SOURCE_DIR "/tests/peers/pgp_standin.sh";
    Log = GetSystemTempDir() + "/pellam-pgp-standin-XXXXXX";
    // mkstemp only serves to find a unique name. The file is removed again, so that Logged() stays
    // empty until the script has run.
    const int Fd = mkstemp(Log.data());
    ASSERT_GE(Fd, 0);
    ::close(Fd);
    ::unlink(Log.c_str());
    setenv("PGP_STANDIN_LOG", Log.c_str(), 1);
    Boxes = std::make_shared<TBoxes>();
    SetMessageBoxPresenter(Boxes);
    // The proposed ID is noted before Answer is looked at, so a cancelled dialog is recorded as
    // well. On OK the ID is replaced by a fixed one and Pass supplies the pass phrase of the
    // current case.
    PgpIdAndPasswordDialog() = [this](TForm *, std::u16string &ID, std::u16string &Password) {
      Proposed.push_back(Utf16ToUtf8(ID));
      if (!Answer) return false;
      ID = u"Ann <ann@example.org>";
      Password = Utf8ToUtf16(Pass);
      return true;
    };
    PgpOutputWindow() = [this](TForm *, const std::u16string &Title, const std::u16string &) {
      Titles.push_back(Utf16ToUtf8(Title));
    };
  }
  void TearDown() override {
    unsetenv("PGP_STANDIN_LOG");
    unsetenv("PGP_STANDIN_EXIT");
    unsetenv("PGP_STANDIN_NO_OUTPUT");
    SetMessageBoxPresenter(nullptr);
    ::unlink(Log.c_str());
  }
  // The stand-in's log: its arguments one a line; empty when it did not run.
  std::string Logged() {
    std::ifstream F(Log);
    return std::string((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
  }
  // One recipient has a name and the other is a bare address, so that both forms can be looked for
  // in the list file.
  bool Encode(const std::string &Text, TPgpEncodeOptions Options, std::string &Out) {
    TMemoryStream In(Text), O;
    const TPgpAddressList From = {"Ann <ann@example.org>"}, To = {"Bob <bob@example.org>", "carl@example.org"};
    const bool R = Host.Encode(&In, &O, nullptr, &From, &To, Options, nullptr);
    Out = O.DataString();
    return R;
  }
  bool Decode(const std::string &Text, TPgpDecodeOptions Options, std::string &Out) {
    TMemoryStream In(Text), O;
    const bool R = Host.Decode(&In, &O, nullptr, nullptr, Options);
    Out = O.DataString();
    return R;
  }

  TPgpHostCmdLn Host;
  std::string Log, Pass;
  bool Answer = true;
  std::shared_ptr<TBoxes> Boxes;
  std::vector<std::string> Proposed, Titles;
};

TEST_F(PgpCmdLnHost, TextWithoutArmourRunsNothing) {
  std::string Out;
  // A public key block is armour but not a message, so it must be refused like plain text. The
  // wording of the box depends on pdoReqSig.
  EXPECT_FALSE(Decode("just text\r\n-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n", pdoReqSig | pdoNoOutput, Out));
  EXPECT_FALSE(Decode("just text\r\n", 0, Out));
  EXPECT_EQ(Boxes->Texts, (std::vector<std::string>{"This message is not OpenPGP signed", "This is not a OpenPGP message"}));
  EXPECT_EQ(Logged(), "");
}

TEST_F(PgpCmdLnHost, ACancelledIdDialogRunsNothing) {
  Answer = false;
  std::string Out;
  EXPECT_FALSE(Decode(kMessage, 0, Out));
  EXPECT_FALSE(Encode("text\r\n", peoSign, Out));
  // Decoding proposes an empty ID and encoding the first sender. Both cancels come before the
  // program would be started.
  EXPECT_EQ(Proposed, (std::vector<std::string>{"", "Ann <ann@example.org>"}));
  EXPECT_EQ(Logged(), "");
}

TEST_F(PgpCmdLnHost, SigningModesListFileAndThePassPhrasePipe) {
  // The second pass phrase holds a blank and quotes, which would come out changed if anything on
  // the way split or unquoted it. The first is empty and must not be announced to the script at
  // all.
  struct Case {
    TPgpEncodeOptions Options;
    std::string Pass;
    std::string Mode;
    bool List;
  } Cases[] = {{peoSign, "", "-sa", false}, {peoSign | peoEncrypt, "secret \"pass\"", "-sea", true}};
  for (const Case &C : Cases) {
    Pass = C.Pass;
    std::string Out;
    ASSERT_TRUE(Encode("body\r\n", C.Options, Out)) << C.Mode;
    EXPECT_EQ(Out, "-----BEGIN PGP MESSAGE-----\r\n\r\nbody\r\n-----END PGP MESSAGE-----\r\n");
    const std::string L = Logged();
    // rfind with position 0 can match only at the very start, so this asks whether the log begins
    // with the mode.
    EXPECT_EQ(L.rfind(C.Mode + "\n", 0), 0u) << L;
    EXPECT_NE(L.find("\n-t\n-u\nAnn <ann@example.org>\n-o\n"), std::string::npos) << L;
    EXPECT_NE(L.find("+batchmode\n"), std::string::npos);
    // The recipients as written, one a line, in the list file.
    EXPECT_EQ(L.find("\n-@\n") != std::string::npos, C.List) << L;
    EXPECT_EQ(L.find("list:\nBob <bob@example.org>\r\ncarl@example.org\r\n") != std::string::npos, C.List) << L;
    // No pass phrase on the command line (no argument -z, which a file's
    // path may hold): an empty one makes no pipe at all.
    EXPECT_EQ(("\n" + L).find("\n-z"), std::string::npos) << L;
    EXPECT_EQ(L.find("pass="), C.Pass.empty() ? std::string::npos : L.find("pass=" + C.Pass + "\n")) << L;
  }
}

TEST_F(PgpCmdLnHost, EncryptingAloneDecryptingAndVerifying) {
  std::string Out;
  ASSERT_TRUE(Encode("body\r\n", peoEncrypt, Out));
  EXPECT_EQ(Logged().rfind("-t\n-ea\n", 0), 0u);
  EXPECT_TRUE(Proposed.empty());  // encrypting alone asks nothing
  // pdoReqSig without pdoNoOutput is an ordinary decryption, so the dialog is asked once and text
  // comes out. Adding pdoNoOutput makes it a check.
  ASSERT_TRUE(Decode(kMessage, pdoReqSig, Out));
  EXPECT_EQ(Out, "plain of " + kMessage);
  EXPECT_EQ(Proposed, (std::vector<std::string>{""}));
  ASSERT_TRUE(Decode(kMessage, pdoReqSig | pdoNoOutput, Out));
  EXPECT_EQ(Titles, (std::vector<std::string>{"OpenPGP Signature verified OK"}));
  // With exit code 1 the check fails, yet the program's output is still shown, under the other
  // title.
  setenv("PGP_STANDIN_EXIT", "1", 1);
  EXPECT_FALSE(Decode(kMessage, pdoReqSig | pdoNoOutput, Out));
  EXPECT_EQ(Titles.back(), "OpenPGP Verification Error");
}

TEST_F(PgpCmdLnHost, ExitCodeZeroWithoutAnOutputFile) {
  setenv("PGP_STANDIN_NO_OUTPUT", "1", 1);
  std::string Out;
  // A signature without an output file opens the window once; the two silent calls below must
  // leave Titles at that one entry.
  EXPECT_FALSE(Encode("body\r\n", peoSign, Out));
  EXPECT_EQ(Titles, (std::vector<std::string>{"OpenPGP Error"}));
  // Decrypting and encrypting alone answer false silently.
  EXPECT_FALSE(Decode(kMessage, 0, Out));
  EXPECT_FALSE(Encode("body\r\n", peoEncrypt, Out));
  EXPECT_EQ(Titles.size(), 1u);
}

TEST_F(PgpCmdLnHost, KeysAndAMissingProgram) {
  EXPECT_EQ(Host.ArmoredPubkeyA(nullptr, "Ann <ann@example.org>"),
            "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\nkey\r\n-----END PGP PUBLIC KEY BLOCK-----\r\n");
  EXPECT_EQ(Logged().rfind("-t\n-kxa\nAnn <ann@example.org>\n", 0), 0u);
  TMemoryStream Keys("-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n");
  EXPECT_TRUE(Host.AddKeys(&Keys, nullptr));
  EXPECT_EQ(Titles, (std::vector<std::string>{"OpenPGP Public Keys Imported OK"}));
  // A program named with a folder is never searched: missing means unavailable.
  TPgpHostCmdLn Missing;
  Missing.ProgramName = PELLAM_SOURCE_DIR "/tests/peers/no-such-pgp";
  EXPECT_FALSE(Missing.CheckAvail());
  // Quotes around a name are dropped, and a bare address gets no angle brackets.
  EXPECT_EQ(TPgpHostCmdLn::ProposedId(u"\"Ann\" <ann@example.org>"), u"Ann <ann@example.org>");
  EXPECT_EQ(TPgpHostCmdLn::ProposedId(u"ann@example.org"), u"ann@example.org");
}

}  // namespace
