#pragma once
// Test support for certificate stores: keys, certificates and PKCS#12 files
// made by the openssl command line in a temporary folder, and a message-box
// presenter that answers password boxes from a list.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/crypto_test_support.h"
#include "foundation/message_boxes.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace pki_test {

using crypto_test::ReadFile;
using crypto_test::RunTool;
using crypto_test::WriteFile;

// The PEM blocks of a kind ("CERTIFICATE", "PRIVATE KEY") in a text, in order.
inline std::vector<std::string> PemBlocks(const std::string &Text, const std::string &Kind) {
  std::vector<std::string> out;
  const std::string begin = "-----BEGIN " + Kind + "-----", end = "-----END " + Kind + "-----";
  for (std::size_t at = Text.find(begin); at != std::string::npos; at = Text.find(begin, at + 1)) {
    const std::size_t stop = Text.find(end, at);
    if (stop == std::string::npos) break;
    out.push_back(Text.substr(at, stop + end.size() - at));
  }
  return out;
}

// Answers password boxes with the texts of Answers in turn (cancelled when
// none is left) and counts them; other boxes as the headless presenter.
class TPasswordBoxes : public THeadlessMessageBoxes {
public:
  TPasswordBoxes() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  bool AskInput(const TInputRequest &Request, std::u16string &Answer) override {
    if (Request.Kind != TInputKind::Password) return THeadlessMessageBoxes::AskInput(Request, Answer);
    ++Asked;
    if (Answers.empty()) return false;
    Answer = Utf8ToUtf16(Answers.front());
    Answers.erase(Answers.begin());
    return true;
  }
  int Show(const TMessageBoxRequest &Request) override {
    Shown.push_back(Utf16ToUtf8(Request.Text));
    return DefaultButtonOf(Request.Style);
  }
  std::vector<std::string> Answers;
  std::vector<std::string> Shown;
  int Asked = 0;
};

// A temporary folder with two EC keys and self-signed certificates made by
// openssl: key1.pem/cert1.pem ("Pellam One") and key2.pem/cert2.pem ("Pellam Two").
class TPkiFolder {
public:
  TPkiFolder() {
    Dir = fTemp.Path();
    for (int i = 1; i <= 2; ++i) {
      const std::string n = std::to_string(i);
      int rc = 0;
      Log += RunTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days",
                      "30", "-subj",
                      "/CN=Pellam " + std::string(i == 1 ? "One" : "Two") + "/emailAddress=p" + n + "@example.org",
                      "-keyout", Path("key" + n + ".pem"), "-out", Path("cert" + n + ".pem")},
                     &rc);
      Ok = Ok && rc == 0;
    }
  }
  std::string Path(const std::string &Name) const { return Dir + "/" + Name; }
  // Runs openssl pkcs12 -export with the extra options (separated by blanks)
  // into Name; the file's bytes.
  std::string Export(const std::string &Name, const std::string &Options) {
    std::vector<std::string> command = {"openssl",  "pkcs12", "-export", "-inkey", Path("key1.pem"), "-in",
                                        Path("cert1.pem"), "-certfile", Path("cert2.pem")};
    std::istringstream words(Options);
    for (std::string w; words >> w;) command.push_back(w);
    command.insert(command.end(), {"-out", Path(Name)});
    int rc = 0;
    Log += RunTool(command, &rc);
    return rc == 0 ? ReadFile(Path(Name)) : std::string();
  }
  // The DER form of a PEM certificate file.
  std::string CertDer(const std::string &Pem) {
    RunTool({"openssl", "x509", "-in", Path(Pem), "-outform", "DER", "-out", Path(Pem + ".der")});
    return ReadFile(Path(Pem + ".der"));
  }
  // The public key (PEM) of a key, certificate or PKCS#12 dump file.
  std::string PublicKeyOfKey(const std::string &File) { return RunTool({"openssl", "pkey", "-in", File, "-pubout"}); }

  TTempDir fTemp{"pki"};  // first, so Dir can name it
  std::string Dir, Log;
  bool Ok = true;
};

}  // namespace pki_test
