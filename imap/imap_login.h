#pragma once
// Logging on and off: every connection starts with a TImapLoginTask, which
// asks for the capabilities, identifies the client when the server supports
// ID, and authenticates with LOGIN or an AUTHENTICATE exchange driven by a
// mechanism chosen from the account's setting. A connection without TLS
// first goes under TLS with STARTTLS when the server offers it; without TLS
// no password leaves in clear text (LOGIN, AUTHENTICATE LOGIN or PLAIN)
// unless the account allows it: the LOGIN command then gives way to
// CRAM-MD5 when the server offers it, else the login fails.
// TImapLogoutTask ends a session.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imap/imap_cmd_tasks.h"
#include "platform/message_loop.h"

class TUser;
class TNTLM_Client;

// What the login needs of the account's online task.
class IImapLoginHost {
public:
  virtual ~IImapLoginHost() = default;
  // The user name and password (8-bit), asking the user when needed; false
  // when there is no user name or the prompt was cancelled.
  virtual bool TaskRequestLoginData(std::string &UserName, std::string &Password) = 0;
  // The login succeeded: the account is logged on.
  virtual void LoginSucceeded() = 0;
  // The server refused the login: a fatal error went to the account's log.
  virtual void SetFatalErrorLogged() = 0;
  // The window that owns prompts of the key token (0 for none).
  virtual HWND OwnerWindow() { return 0; }
};

// Stands for an empty password where an account stores one.
extern const char kImapEmptyPasswordMarker[6];

// The base of the authentication mechanisms. The login data are asked once
// per exchange and wiped when the mechanism goes.
class TImapAuthMechanism {
public:
  TImapAuthMechanism(IImapLoginHost &ATask, TUser *AUser) : fTask(ATask), fUser(AUser) {}
  virtual ~TImapAuthMechanism();
  // The answer to one continuation request, base64-encoded; empty for nothing.
  virtual std::string GetNextToken(const std::string &ServerText) = 0;
  virtual std::string GetFirstToken() { return std::string(); }
  // True with the user name and password, asking the account task once.
  bool MechRequestLoginData(std::string &UserName, std::string &Password);

protected:
  IImapLoginHost &fTask;
  TUser *fUser;
  std::string fUserName, fPassword;
  bool fHaveData = false;
};

// One entry of the mechanism table: the class-level answers and a maker.
struct TImapAuthMechanismClass {
  const char *ID;      // the name under which the account setting selects it
  const char *AuthID;  // the SASL name sent and looked for in AUTH=
  int OAuthVersion;
  std::function<bool(TUser &)> IsValidFor;
  std::function<std::unique_ptr<TImapAuthMechanism>(IImapLoginHost &, TUser *)> Create;
  // The exchange carries the password (or a token) readable by anyone on
  // the way: sent only under TLS unless the account allows clear text.
  bool ClearText = false;
};
// LOGIN, PLAIN, XOAUTH2, CRAM-MD5, CRAM-MD5-TOKEN, MSN (NTLM), in lookup order.
const std::vector<TImapAuthMechanismClass> &ImapAuthMechanisms();
// The name an AuthMethod setting seeks; empty for the LOGIN command.
std::string ImapAuthMethodName(std::int32_t AAuthMethod);

class TImapLoginAuth : public TImapAuthMechanism {
public:
  using TImapAuthMechanism::TImapAuthMechanism;
  std::string GetNextToken(const std::string &ServerText) override;
};

class TImapPlainAuth : public TImapAuthMechanism {
public:
  using TImapAuthMechanism::TImapAuthMechanism;
  std::string GetNextToken(const std::string &ServerText) override;
};

class TImapGoogleOAuth2Mechanism : public TImapAuthMechanism {
public:
  using TImapAuthMechanism::TImapAuthMechanism;
  std::string GetNextToken(const std::string &) override { return std::string(); }
};

class TImapCramMD5Auth : public TImapAuthMechanism {
public:
  using TImapAuthMechanism::TImapAuthMechanism;
  std::string GetNextToken(const std::string &ServerText) override;
};

// CRAM-MD5 answered by the account's key token; no password is asked.
class TImapCramMD5AuthToken : public TImapAuthMechanism {
public:
  using TImapAuthMechanism::TImapAuthMechanism;
  std::string GetNextToken(const std::string &ServerText) override;
};

class TImapMSN_NTLMAuth : public TImapAuthMechanism {
public:
  TImapMSN_NTLMAuth(IImapLoginHost &ATask, TUser *AUser);
  ~TImapMSN_NTLMAuth() override;
  std::string GetNextToken(const std::string &ServerText) override;

  std::int32_t Step = 0;

private:
  std::unique_ptr<TNTLM_Client> NTLM_Client;
};

enum TImapLoginCmdState { lstUndef, lstGetCapability, lstStartTls, lstGetID, lstAuthenticate, lstLogin };

// The text of the refusal to send a password in clear text.
std::u16string ImapClearTextRefusedText();

class TImapLoginTask : public TImapCmdTask {
public:
  explicit TImapLoginTask(IImapLoginHost &AHost) : fHost(AHost) {}
  ~TImapLoginTask() override;
  const char *ClassName() const override { return "TImapLoginTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 1; }
  bool CanBeAbortedWithoutConsequences() override { return true; }
  void Start(TImapThread &AThread) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  void ProcessResponse(TImapStdResponse AResponse, TImapTokenList &Tokens) override;
  std::unique_ptr<TImapRfcCommand> GetContinuationCmd(const std::string &ServerText) override;

  TImapLoginCmdState LoginState = lstUndef;
  std::unique_ptr<TImapAuthMechanism> CurrentAuth;

private:
  void Authenticate();
  void StartAuthExchange(const TImapAuthMechanismClass &ACls, TUser *AUser);
  void Authenticated(const std::u16string &AServerText);
  // The connection is under TLS, or the account lets passwords go in clear.
  bool ClearTextAllowed();
  void RememberStartTlsOffered();
  IImapLoginHost &fHost;
  // The capabilities are asked again after the login unless the OK carried them.
  bool fRecheckingCapabilities = false;
};

class TImapLogoutTask : public TImapCmdTask {
public:
  const char *ClassName() const override { return "TImapLogoutTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 1; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
  void Start(TImapThread &AThread) override;
  void ProcessResponse(TImapStdResponse AResponse, TImapTokenList &Tokens) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
};
