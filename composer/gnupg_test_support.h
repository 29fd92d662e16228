#pragma once
// A GnuPG home of its own for a test suite, holding Ann's key
// ("Ann <ann@example.test>") without a pass phrase, and gpg run on it.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

class TGnuPGTestHome {
public:
  // The home with Ann's key where gpg is installed, else null.
  static std::unique_ptr<TGnuPGTestHome> Make() {
    if (!peer_tool::HaveTool("gpg")) return nullptr;
    std::unique_ptr<TGnuPGTestHome> home(new TGnuPGTestHome());
    std::string out;
    home->fReady = peer_tool::RunToolOk({"gpg", "--homedir", home->Path(), "--batch", "--pinentry-mode", "loopback",
                                         "--passphrase", "", "--quick-gen-key", "Ann <ann@example.test>",
                                         "future-default", "default", "never"},
                                        out);
    return home;
  }
  // Stops the home's agent before its folder goes.
  ~TGnuPGTestHome() { peer_tool::RunToolStatus({"gpgconf", "--homedir", Path(), "--kill", "all"}); }
  TGnuPGTestHome(const TGnuPGTestHome &) = delete;
  TGnuPGTestHome &operator=(const TGnuPGTestHome &) = delete;

  const std::string &Path() const { return fDir.Path(); }
  // Whether Ann's key was made.
  bool Ready() const { return fReady; }
  // gpg's exit status and output for Args on this home.
  int Gpg(std::vector<std::string> Args, const std::string &Input, std::string *Out = nullptr) const {
    Args.insert(Args.begin(),
                {"gpg", "--homedir", Path(), "--batch", "--pinentry-mode", "loopback", "--passphrase", ""});
    int code = -1;
    const std::string o = peer_tool::RunTool(Args, Input, &code);
    if (Out) *Out = o;
    return code;
  }

private:
  TGnuPGTestHome() : fDir("gnupg") {}
  TTempDir fDir;
  bool fReady = false;
};
