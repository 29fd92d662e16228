#pragma once
// A private Dovecot for a benchmark: a fresh temporary folder, the server
// started in it by the peers' script (tests/peers/dovecot.sh, which listens on
// 127.0.0.1 only), the ports it printed, and the user "tester"'s Maildir.

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/run_tool.h"

namespace bench {

class TPrivateDovecot {
public:
  // Makes a folder Prefix + "XXXXXX" under $TMPDIR (or /tmp) and starts the
  // server in its "dovecot" with the script's Options ("pop3", "apop",
  // "slash"...). False with Why when either fails.
  bool Start(const std::string &Prefix, const std::vector<std::string> &Options, std::string &Why) {
    const char *TmpRoot = std::getenv("TMPDIR");
    std::string Tmpl = std::string(TmpRoot && *TmpRoot ? TmpRoot : "/tmp") + "/" + Prefix + "XXXXXX";
    if (!mkdtemp(Tmpl.data())) return Why = "mkdtemp", false;
    Folder = Tmpl;
    // The server's own users reach the mail below it when running as root.
    if (getuid() == 0) chmod(Folder.c_str(), 0755);
    std::vector<std::string> Args = {Script(), "start", Folder + "/dovecot"};
    Args.insert(Args.end(), Options.begin(), Options.end());
    if (RunTool(Args, &Printed) != 0) return Why = "dovecot did not start", false;
    Started = true;
    return true;
  }

  // The temporary folder (the server sits in its "dovecot").
  const std::string &Dir() const { return Folder; }
  // The mailbox of the user "tester".
  std::string Maildir() const { return Folder + "/dovecot/mail/tester/Maildir"; }

  // The port the script printed as Key=<port> ("PORT", "POP3_PORT",
  // "POP3S_PORT", "IMAPS_PORT"); 0 when it printed none.
  int Port(const std::string &Key) const {
    std::size_t At = 0;
    while (At < Printed.size()) {
      const std::size_t End = std::min(Printed.find('\n', At), Printed.size());
      if (Printed.compare(At, Key.size() + 1, Key + "=") == 0) return std::atoi(Printed.c_str() + At + Key.size() + 1);
      At = End + 1;
    }
    return 0;
  }

  // Gives the mail below Maildir's parent to the server's user when running
  // as root (after files were written into it); false with Why on failure.
  bool GiveMailToServer(std::string &Why) const {
    if (getuid() != 0) return true;
    const passwd *Pw = getpwnam("dovecot");
    if (!Pw) return Why = "no dovecot user", false;
    const std::string Top = std::filesystem::path(Maildir()).parent_path().string();
    for (const auto &E : std::filesystem::recursive_directory_iterator(Top))
      if (chown(E.path().c_str(), Pw->pw_uid, Pw->pw_gid) != 0) return Why = "chown", false;
    if (chown(Top.c_str(), Pw->pw_uid, Pw->pw_gid) != 0) return Why = "chown", false;
    return true;
  }

  // Lets the server index the Inbox, so that no client pays for it.
  bool IndexInbox() const {
    return RunTool({Script(), "doveadm", Folder + "/dovecot", "index", "-u", "tester", "INBOX"}) == 0;
  }

  // Stops the server and removes the folder.
  void Stop() {
    if (Started) RunTool({Script(), "stop", Folder + "/dovecot"});
    Started = false;
    if (!Folder.empty()) {
      std::error_code Ec;
      std::filesystem::remove_all(Folder, Ec);
    }
  }

private:
  static std::string Script() { return std::string(PELLAM_SOURCE_DIR) + "/tests/peers/dovecot.sh"; }

  std::string Folder, Printed;
  bool Started = false;
};

}  // namespace bench
