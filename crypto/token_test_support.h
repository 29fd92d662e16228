#pragma once
// Test support: a fresh SoftHSM2 token in a temporary folder, and message
// boxes that record what they were asked. Used by the tests of the key token
// and of the master key only.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "crypto/crypto_test_support.h"
#include "crypto/token_api.h"
#include "foundation/message_boxes.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace token_test {

using crypto_test::RunTool;

inline bool HaveSoftHsm() {
  return !DefaultTokenModulePath().empty() && peer_tool::RunToolStatus({"softhsm2-util", "--version"}) == 0;
}

// Boxes answered by the test: every text shown is kept; message boxes answer
// NextButton (else their default), text boxes TextAnswers in turn and then
// TextAnswer (their default texts kept in Defaults), choice boxes
// ChoiceAnswer, PIN boxes the headless way (PELLAM_TOKEN_PIN).
class TRecordingBoxes : public THeadlessMessageBoxes {
public:
  TRecordingBoxes() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &Request) override {
    Texts.push_back(Utf16ToUtf8(Request.Text));
    Styles.push_back(Request.Style);
    if (!Buttons.empty()) {
      int b = Buttons.front();
      Buttons.erase(Buttons.begin());
      return b;
    }
    return DefaultButtonOf(Request.Style);
  }
  bool AskInput(const TInputRequest &Request, std::u16string &Answer) override {
    Prompts.push_back(Utf16ToUtf8(Request.Prompt));
    if (Request.Kind == TInputKind::Text) {
      Defaults.push_back(Utf16ToUtf8(Request.Default));
      if (!TextAnswers.empty()) {
        Answer = Utf8ToUtf16(TextAnswers.front());
        TextAnswers.erase(TextAnswers.begin());
        return true;
      }
      Answer = Utf8ToUtf16(TextAnswer);
      return !TextAnswer.empty();
    }
    return THeadlessMessageBoxes::AskInput(Request, Answer);
  }
  int ChooseItem(const TInputRequest &Request) override {
    Prompts.push_back(Utf16ToUtf8(Request.Prompt));
    Captions.push_back(Utf16ToUtf8(Request.Caption));
    Choices.clear();
    for (const auto &i : Request.Items) Choices.push_back(Utf16ToUtf8(i));
    return ChoiceAnswer < static_cast<int>(Request.Items.size()) ? ChoiceAnswer : -1;
  }
  bool Saw(const std::string &Part) const {
    for (const auto &t : Texts)
      if (t.find(Part) != std::string::npos) return true;
    return false;
  }
  std::string All() const {
    std::string s;
    for (const auto &t : Texts) s += "[" + t + "] ";
    return s;
  }

  std::vector<std::string> Texts, Prompts, Captions, Choices, Defaults, TextAnswers;
  std::vector<std::uint32_t> Styles;
  std::vector<int> Buttons;
  std::string TextAnswer = "Test ID";
  int ChoiceAnswer = 0;
};

// A SoftHSM2 configuration of its own in a folder (its tokens in "tokens",
// the token interface's working directory "work"), for as long as it lives;
// InitToken makes a token (label "t" unless told) with user PIN 1234 and SO
// PIN 0000. The PIN environment variable and the token interface are reset
// at both ends. For fixtures that are not TSoftHsmFixture.
class TSoftHsmToken {
public:
  explicit TSoftHsmToken(const std::string &ADir) : Dir(ADir) {
    std::filesystem::create_directories(Dir + "/tokens");
    Conf = Dir + "/softhsm2.conf";
    std::ofstream(Conf) << "directories.tokendir = " << Dir << "/tokens/\nobjectstore.backend = file\nlog.level = ERROR\n";
    ::setenv("SOFTHSM2_CONF", Conf.c_str(), 1);
    ::setenv("PELLAM_TOKEN_PIN", "1234", 1);
    Work = Dir + "/work/";
    std::filesystem::create_directory(Work);
    SetTokenWorkDir(Utf8ToUtf16(Work));
    TokenModuleSetting().clear();
    SetTokenAPI(nullptr);
  }
  ~TSoftHsmToken() {
    SetTokenAPI(nullptr);
    SetTokenWorkDir(u"");
    TokenModuleSetting().clear();
    ::unsetenv("PELLAM_TOKEN_PIN");
    ::unsetenv("SOFTHSM2_CONF");
  }
  TSoftHsmToken(const TSoftHsmToken &) = delete;
  TSoftHsmToken &operator=(const TSoftHsmToken &) = delete;

  void InitToken(const std::string &Label = "t") {
    int rc = 0;
    std::string out = RunTool(
        {"softhsm2-util", "--init-token", "--free", "--label", Label, "--pin", "1234", "--so-pin", "0000"}, &rc);
    ASSERT_EQ(rc, 0) << out;
  }
  // The serial numbers of the initialised tokens, in slot order, as pkcs11-tool lists them.
  std::vector<std::string> TokenSerials() {
    std::vector<std::string> serials;
    const std::string listing = Pkcs11Tool({"--list-slots"});
    for (std::size_t at = listing.find("serial num"); at != std::string::npos; at = listing.find("serial num", at + 1)) {
      const std::size_t colon = listing.find(':', at), end = listing.find('\n', at);
      std::string s = listing.substr(colon + 1, end - colon - 1);
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(" \r") + 1);
      if (!s.empty()) serials.push_back(s);
    }
    return serials;
  }
  // Runs pkcs11-tool on the token's module with the arguments.
  std::string Pkcs11Tool(const std::vector<std::string> &Args, int *Status = nullptr) {
    std::vector<std::string> command = {"pkcs11-tool", "--module", Utf16ToUtf8(DefaultTokenModulePath())};
    command.insert(command.end(), Args.begin(), Args.end());
    return RunTool(command, Status);
  }

  std::string Dir, Conf, Work;
};

// A temporary folder with its own SoftHSM2 configuration (TSoftHsmToken)
// and message boxes that record what they were asked.
class TSoftHsmFixture : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveSoftHsm()) GTEST_SKIP() << "softhsm2 missing";
    Temp = std::make_unique<TTempDir>("token");
    Hsm = std::make_unique<TSoftHsmToken>(Temp->Path());
    Dir = Hsm->Dir;
    Conf = Hsm->Conf;
    Work = Hsm->Work;
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    Hsm.reset();
    Temp.reset();
  }
  void InitToken(const std::string &Label = "t") { Hsm->InitToken(Label); }
  // Makes the token "t" as the only one; its serial number (empty, with a
  // failure, when the tool lists another count).
  std::string InitOnlyToken() {
    InitToken();
    const std::vector<std::string> serials = TokenSerials();
    EXPECT_EQ(serials.size(), 1u);
    return serials.size() == 1 ? serials[0] : std::string();
  }
  std::vector<std::string> TokenSerials() { return Hsm->TokenSerials(); }
  std::string Pkcs11Tool(const std::vector<std::string> &Args, int *Status = nullptr) {
    return Hsm->Pkcs11Tool(Args, Status);
  }
  // Writes a data object as the token interface keeps identities.
  void WriteIdentity(const std::string &Label, const TSecretBytes &Value) {
    std::string file = Dir + "/object.der";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(Value.data()), static_cast<std::streamsize>(Value.size()));
    int rc = 0;
    std::string out = Pkcs11Tool({"--login", "--pin", "1234", "--write-object", file, "--type", "data", "--private",
                                  "--label", Label, "--application-label", kTokenApplication},
                                 &rc);
    ASSERT_EQ(rc, 0) << out;
  }

  std::unique_ptr<TTempDir> Temp;  // made only when the token tool is there
  std::unique_ptr<TSoftHsmToken> Hsm;
  std::string Dir, Conf, Work;
  std::shared_ptr<TRecordingBoxes> Boxes;
};

}  // namespace token_test
