#pragma once
// The scripted HTTP peer of tests/peers/http_peer.py for the HTTP tests: an
// origin server or a proxy on 127.0.0.1, with its request log, and a
// self-signed certificate for "localhost" made by tests/peers/tls_certs.sh.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/peer_tool.h"
#include "tests/support/port_peer.h"
#include "tests/support/temp_dir.h"

extern char **environ;

class THttpPeer {
public:
  explicit THttpPeer(const std::vector<std::string> &Options = {}) : fDir("httppeer") {
    LogPath = fDir / "requests.log";
    std::vector<std::string> args = {"python3", std::string(PELLAM_SOURCE_DIR) + "/tests/peers/http_peer.py", "--log",
                                     LogPath};
    args.insert(args.end(), Options.begin(), Options.end());
    fPeer.Start(args);
    Port = fPeer.Port;
  }
  THttpPeer(const THttpPeer &) = delete;
  THttpPeer &operator=(const THttpPeer &) = delete;

  // The logged requests, one JSON text a line.
  std::string Log() const {
    std::ifstream f(LogPath);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  int Port = 0;
  std::string LogPath;

private:
  TTempDir fDir;
  TPortPeerProcess fPeer;
};

// rsa.crt / rsa.key for "localhost" in Dir.
inline bool MakeLocalhostCertificate(const std::string &Dir) {
  std::string out;
  int code = -1;
  out = peer_tool::RunTool({"bash", "-c",
                            ". \"$0\"/tests/peers/tls_certs.sh && make_tls_certs \"$1\"",
                            PELLAM_SOURCE_DIR, Dir},
                           "", &code);
  return code == 0;
}

// A server started by a tests/peers script ("start DIR ..." printing
// NAME=port lines, "stop DIR"), stopped when it goes.
class TScriptedPeer {
public:
  TScriptedPeer(const std::string &Script, const std::vector<std::string> &Args) : fDir("httpscripted") {
    fScript = std::string(PELLAM_SOURCE_DIR) + "/tests/peers/" + Script;
    std::vector<std::string> args = {fScript, "start", fDir.Path()};
    args.insert(args.end(), Args.begin(), Args.end());
    Started = peer_tool::RunToolOk(args, fOut);
  }
  ~TScriptedPeer() {
    std::string out;
    peer_tool::RunToolOk({fScript, "stop", fDir.Path()}, out);
  }
  TScriptedPeer(const TScriptedPeer &) = delete;
  TScriptedPeer &operator=(const TScriptedPeer &) = delete;

  int PortOf(const std::string &Name) const {
    const std::size_t at = fOut.find(Name + "=");
    if (at == std::string::npos || (at > 0 && fOut[at - 1] != '\n')) return 0;
    return std::atoi(fOut.c_str() + at + Name.size() + 1);
  }
  std::string File(const std::string &Name) const { return fDir / Name; }

  bool Started = false;

private:
  TTempDir fDir;
  std::string fScript, fOut;
};

