#pragma once
// One WebDAV request (TWebDavRequest): the URL split into scheme, host, port
// and request text, the header lines, parameters and body, run on the HTTP
// client's thread; and the Basic authorisation that signs the requests of a
// synchronisation run (TWebDavBasicAuthTask).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class THttpRequest;

enum THttpRequestMethod {
  hrmPOST, hrmGET, hrmPUT, hrmPROPFIND, hrmREPORT, hrmOPTIONS, hrmHEAD, hrmDELETE,
  hrmTRACE, hrmCOPY, hrmMOVE, hrmMKCOL, hrmPROPPATCH, hrmLOCK, hrmUNLOCK, hrmACL,
};
enum THttpRequestParameterFormat { hfAsLink, hfJSON, hfForm };

// Progress and error texts of a run: 224 a logged line, 220 a status line, 223 an error.
using TWebDavLog = std::function<void(int Code, const std::u16string &Text)>;

// The most a DAV reply may bring; a larger one fails as a request error.
inline constexpr std::int64_t kWebDavMaxReply = 64 * 1024 * 1024;

class TWebDavRequest {
public:
  // AURL is absolute ("https://host:8443/dav/").
  TWebDavRequest(THttpRequestMethod AMethod, const std::string &AURL);

  // Appends "Name: Value"; with CheckDuplicate earlier lines of the same name go first.
  TWebDavRequest &AddHeader(const std::string &AName, const std::string &AValue, bool CheckDuplicate = false);
  TWebDavRequest &AddParam(const std::string &AName, const std::string &AValue);
  // Appends a piece of body; pieces are joined with CR LF.
  TWebDavRequest &AddContent(const std::string &AStr);
  // Replaces the request text (host, port and scheme stay those of the URL).
  void ChangeRqString(const std::string &ANewRq) { fRqString = ANewRq; }

  const std::string &Host() const { return fHost; }
  std::int32_t Port() const { return fPort; }
  bool Secure() const { return fSecure; }
  const std::string &RqString() const { return fRqString; }
  const std::string &Path() const { return fPath; }
  const std::string &Content() const { return fContent; }
  const std::vector<std::string> &Headers() const { return fHeaders; }
  // The URL's port as text, empty when it named none.
  std::string PortStr() const { return fPort ? std::to_string(fPort) : std::string(); }
  const char *MethodText() const;
  // "https" or "http".
  std::string ProtocolText() const { return fSecure ? "https" : "http"; }

  // The client's request for this one.
  std::unique_ptr<THttpRequest> MakeRequest() const;
  // Runs the request and waits for its end; true on success. The reply's
  // body, status and tags are in the fields below afterwards.
  bool Execute(const TWebDavLog &Log);

  THttpRequestParameterFormat fParameterFormat = hfAsLink;
  // The reply.
  std::string Reply, StatusCode, StatusLine, ServerResponse, fLocation, fEtag;
  bool FinishedOK = false;
  bool GotStatusLine = false;
  // Set by the run when the request is to be sent again with new credentials.
  bool CanRepeat = false;
  // The connection failed on the server's certificate (refused by the check or by the user).
  bool CertificateRefused = false;

private:
  void ParseURL(const std::string &AURL);

  THttpRequestMethod fMethod;
  std::string fPath, fHost, fRqString, fContent;
  std::int32_t fPort = 0;
  bool fSecure = false;
  bool fHasContent = false;
  std::vector<std::string> fParams, fHeaders;
};

// The status code of a reply as a number, 0 when it is not one.
int WebDavStatus(const TWebDavRequest &R);

// Basic authorisation: the user and password of the book. The credentials
// go over https only, or over plain http when the book allows it.
class TWebDavBasicAuthTask {
public:
  TWebDavBasicAuthTask(std::u16string AUser, std::u16string APassword, bool AAllowPlain)
      : fUserID(std::move(AUser)), fPassword(std::move(APassword)), fAllowPlain(AAllowPlain) {}
  void SetUserInfo(const std::u16string &AUser, const std::u16string &APassword) {
    fUserID = AUser;
    fPassword = APassword;
  }
  // Adds the Authorization line once; nothing without a user, or on plain http when not allowed.
  void AddAuthInfo(TWebDavRequest &R) const;
  const std::u16string &User() const { return fUserID; }
  // Whether the password may go over plain http.
  bool AllowPlain() const { return fAllowPlain; }
  const std::u16string &Password() const { return fPassword; }

private:
  std::u16string fUserID, fPassword;
  bool fAllowPlain;
};
