#include "composer/security_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/text_utils.h"

extern char **environ;

TMessageSecurity *&MessageSecurity() {
  static TMessageSecurity *security = nullptr;
  return security;
}

namespace {

void CloseFd(int &Fd) {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
}

}  // namespace

int RunFilterProgram(const std::vector<std::string> &Args, TStream &In, TStream &Out,
                     const std::vector<std::string> &Env) {
  if (Args.empty()) return -1;
  int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
  if (::pipe2(toChild, O_CLOEXEC) != 0) return -1;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    CloseFd(toChild[0]);
    CloseFd(toChild[1]);
    return -1;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&fa, fromChild[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char *> argv;
  for (const auto &a : Args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (char **e = environ; e && *e; ++e) envText.push_back(*e);
  for (const auto &e : Env) envText.push_back(e);
  std::vector<char *> envp;
  for (auto &e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  CloseFd(toChild[0]);
  CloseFd(fromChild[1]);
  if (rc != 0) {
    CloseFd(toChild[1]);
    CloseFd(fromChild[0]);
    return -1;
  }
  ::fcntl(toChild[1], F_SETFL, ::fcntl(toChild[1], F_GETFL) | O_NONBLOCK);
  // Feed and drain at once, so that neither side blocks on a full pipe.
  In.SetPosition(0);
  std::vector<char> inBuf(64 * 1024), outBuf(64 * 1024);
  std::size_t inLen = 0, inPos = 0;
  bool inDone = false, failed = false;
  while (fromChild[0] >= 0) {
    if (!inDone && inPos == inLen) {
      const std::int64_t n = In.Read(inBuf.data(), static_cast<std::int64_t>(inBuf.size()));
      inLen = n > 0 ? static_cast<std::size_t>(n) : 0;
      inPos = 0;
      if (inLen == 0) {
        inDone = true;
        CloseFd(toChild[1]);
      }
    }
    pollfd fds[2] = {{fromChild[0], POLLIN, 0}, {toChild[1], POLLOUT, 0}};
    const int nfds = toChild[1] >= 0 ? 2 : 1;
    if (::poll(fds, nfds, -1) < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (nfds == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t w = ::write(toChild[1], inBuf.data() + inPos, inLen - inPos);
      if (w > 0)
        inPos += static_cast<std::size_t>(w);
      else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        // The program stopped reading: it has failed or needs no more.
        inDone = true;
        CloseFd(toChild[1]);
      }
    }
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      const ssize_t r = ::read(fromChild[0], outBuf.data(), outBuf.size());
      if (r > 0)
        Out.WriteBuffer(outBuf.data(), r);
      else if (r == 0 || (errno != EINTR && errno != EAGAIN))
        CloseFd(fromChild[0]);
    }
  }
  CloseFd(toChild[1]);
  CloseFd(fromChild[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (failed || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TGnuPGSecurity::TGnuPGSecurity(std::string Home, std::string Program)
    : fHome(std::move(Home)), fProgram(std::move(Program)) {}

std::vector<std::string> TGnuPGSecurity::CommonArgs() const {
  return {fProgram, "--homedir", fHome, "--batch", "--yes", "--no-tty", "--quiet", "--trust-model", "always",
          "--pinentry-mode", "loopback", "--passphrase", "", "--armor"};
}

bool TGnuPGSecurity::Run(const std::vector<std::string> &Args, TStream &In, TStream &Out) {
  return RunFilterProgram(Args, In, Out) == 0;
}

namespace {

// Addresses become "<addr>" so that gpg matches the address exactly.
void AddKeys(std::vector<std::string> &Args, const char *Option, const std::vector<std::string> &Addresses) {
  for (const auto &a : Addresses)
    if (!a.empty()) {
      Args.push_back(Option);
      Args.push_back("<" + a + ">");
    }
}

}  // namespace

bool TGnuPGSecurity::PgpEncodeStream(TStream &In, TStream &Out, const std::vector<std::string> &Signers, TObject *,
                                     int Mode, const std::vector<std::string> &Recipients, std::string &HashName) {
  const bool sign = (Mode & kPgpSign) != 0, encrypt = (Mode & kPgpEncrypt) != 0;
  if (!sign && !encrypt) return false;
  if (encrypt && Recipients.empty()) return false;
  std::vector<std::string> args = CommonArgs();
  HashName = "sha256";
  args.insert(args.end(), {"--digest-algo", "SHA256"});
  if (sign && !Signers.empty()) AddKeys(args, "--local-user", {Signers.front()});
  if (sign && !encrypt && (Mode & kPgpMimeMode)) {
    args.insert(args.end(), {"--textmode", "--detach-sign"});
  } else {
    if (sign) args.push_back("--sign");
    if (encrypt) {
      args.push_back("--encrypt");
      AddKeys(args, "--recipient", Recipients);
    }
  }
  return Run(args, In, Out);
}

bool TGnuPGSecurity::PgpEncodeLines(TAnsiStringList &Lines, const std::vector<std::string> &Senders,
                                    const std::vector<std::string> &Recipients, TObject *, bool Sign,
                                    bool Encrypt) {
  if (!Sign && !Encrypt) return false;
  if (Encrypt && Recipients.empty()) return false;
  std::vector<std::string> args = CommonArgs();
  args.insert(args.end(), {"--digest-algo", "SHA256"});
  if (Sign && !Senders.empty()) AddKeys(args, "--local-user", {Senders.front()});
  if (Sign && !Encrypt)
    args.push_back("--clearsign");
  else {
    if (Sign) args.push_back("--sign");
    args.push_back("--encrypt");
    AddKeys(args, "--recipient", Recipients);
  }
  TMemoryStream in, out;
  for (int i = 0; i < Lines.Count(); ++i) {
    in.WriteString(Lines.Strings(i));
    in.WriteString("\r\n");
  }
  if (!Run(args, in, out)) return false;
  Lines.Clear();
  for (const std::string &line : SplitLfLines(out.DataString())) Lines.Add(line);
  return true;
}

namespace {

std::vector<std::string> Joined(const std::vector<std::string> &A, const std::vector<std::string> &B) {
  std::vector<std::string> R = A;
  R.insert(R.end(), B.begin(), B.end());
  return R;
}

}  // namespace

bool TMessageSecurity::PgpEncodeLinesBcc(TAnsiStringList &Lines, const std::vector<std::string> &Senders,
                                         const std::vector<std::string> &Recipients,
                                         const std::vector<std::string> &Bcc, TObject *Window, bool Sign,
                                         bool Encrypt) {
  return PgpEncodeLines(Lines, Senders, Joined(Recipients, Bcc), Window, Sign, Encrypt);
}

bool TMessageSecurity::PgpEncodeStreamBcc(TStream &In, TStream &Out, const std::vector<std::string> &Signers,
                                          TObject *Owner, int Mode, const std::vector<std::string> &Recipients,
                                          const std::vector<std::string> &Bcc, std::string &HashName) {
  return PgpEncodeStream(In, Out, Signers, Owner, Mode, Joined(Recipients, Bcc), HashName);
}
