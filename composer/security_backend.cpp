/*
 * Signs and encrypts message text by running gpg as a filter, with the data on its standard input
 * and the result on its standard output. The stream encoder and the line encoder build an argument
 * vector from shared options and pass it to one runner, where exit code 0 alone counts as success.
 * The Bcc variants of the base class merge both recipient lists and forward to those virtual
 * encoders. Callers reach the current back end through a global pointer slot that starts out null.
 */
#include "composer/security_backend.h"

#include <cstring>

#include "foundation/text_utils.h"
#include "platform/pipe_runner.h"

// Returns a reference to the slot itself, so assigning to the call registers a back end or, with
// nullptr, removes it. Nothing here deletes the object: whoever registers it must clear the slot
// before destroying it.
TMessageSecurity *&MessageSecurity() {
  static TMessageSecurity *security = nullptr;
  return security;
}

int RunFilterProgram(const std::vector<std::string> &Args, TStream &In, TStream &Out,
                     const std::vector<std::string> &Env) {
  if (Args.empty()) return -1;
  // The platform's runner feeds and drains at once, and a program that stops
  // reading early (gpg refusing a key) ends the write, not the process.
  TPipeRunRequest r;
  r.Program = Args[0];
  r.Args.assign(Args.begin() + 1, Args.end());
  r.Env = Env;
  // The input is rewound, so the program gets the whole stream wherever the caller left it. Out is
  // not rewound and is written from its current position.
  In.SetPosition(0);
  r.StdIn = [&In](char *Buffer, std::size_t Size) {
    const std::int64_t n = In.Read(Buffer, static_cast<std::int64_t>(Size));
    // A negative read result must become 0, because the callback answers an unsigned size in which
    // -1 would be a huge count.
    return n > 0 ? static_cast<std::size_t>(n) : std::size_t{0};
  };
  r.StdOut = [&Out](const char *Data, std::size_t Size) { Out.WriteBuffer(Data, static_cast<std::int64_t>(Size)); };
  const TPipeRunResult res = RunWithPipes(r);
  return res.Ran ? res.ExitCode : -1;
}

TGnuPGSecurity::TGnuPGSecurity(std::string Home, std::string Program)
    : fHome(std::move(Home)), fProgram(std::move(Program)) {}

std::vector<std::string> TGnuPGSecurity::CommonArgs() const {
  // The program name must come first, since RunFilterProgram takes Args[0] as the executable.
  // Nobody can answer a prompt here, so the options keep gpg off the terminal and pinentry, and
  // "always" lets it encrypt to keys whose trust was not set.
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

// Mode 6 (sign and MIME) gives a detached signature, and mode 3 one message both signed and
// encrypted; mode 4 asks for neither and fails at once. When gpg fails, Out may already hold part
// of its output.
bool TGnuPGSecurity::PgpEncodeStream(TStream &In, TStream &Out, const std::vector<std::string> &Signers, TObject *,
                                     int Mode, const std::vector<std::string> &Recipients, std::string &HashName) {
  const bool sign = (Mode & kPgpSign) != 0, encrypt = (Mode & kPgpEncrypt) != 0;
  if (!sign && !encrypt) return false;
  if (encrypt && Recipients.empty()) return false;
  std::vector<std::string> args = CommonArgs();
  // This name must agree with the --digest-algo value on the next line, so change both together.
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
    // Encrypt must be true here: the first check excluded asking for neither, and the branch above
    // took signing alone.
    args.push_back("--encrypt");
    AddKeys(args, "--recipient", Recipients);
  }
  TMemoryStream in, out;
  for (int i = 0; i < Lines.Count(); ++i) {
    in.WriteString(Lines.Strings(i));
    in.WriteString("\r\n");
  }
  if (!Run(args, in, out)) return false;
  // The lines are replaced after gpg has succeeded; a failed run leaves the caller's text as it
  // was.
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
  // Joining before the call lets a message with Bcc recipients alone pass the check for an empty
  // recipient list.
  return PgpEncodeLines(Lines, Senders, Joined(Recipients, Bcc), Window, Sign, Encrypt);
}

bool TMessageSecurity::PgpEncodeStreamBcc(TStream &In, TStream &Out, const std::vector<std::string> &Signers,
                                          TObject *Owner, int Mode, const std::vector<std::string> &Recipients,
                                          const std::vector<std::string> &Bcc, std::string &HashName) {
  return PgpEncodeStream(In, Out, Signers, Owner, Mode, Joined(Recipients, Bcc), HashName);
}
