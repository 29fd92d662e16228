#pragma once
// OAuth 2.0 sign-in of a contacts service (TGoogleAuthTask): the stored
// access token is checked before use, renewed with the refresh token, and
// otherwise the user signs in in the desktop's browser. The browser comes
// back to a listener on 127.0.0.1 (one request, on a random port, for a
// limited time) with the authorisation code; PKCE (S256) binds the code to
// this run and a random state is checked on its return. The code may also be
// pasted into the sign-in dialog. The tokens live in the token store
// (TAuthDB) only and never reach a log.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "addrbook/net/carddav_steps.h"

// The service's end points and the program's registration with it: settings
// of the deployment (section [Contacts Services] of global.ini).
struct TOAuthService {
  std::string AuthEndpoint, TokenEndpoint, TokenInfoEndpoint, ClientID, ClientSecret, Scope;
};

// What the sign-in dialog and the run share while the user signs in: the
// dialog sets a pasted code or Cancelled; Done tells it the wait is over.
struct TSignInWait {
  std::string URL, LoginHint;
  std::mutex Lock;
  std::string PastedCode;
  bool Cancelled = false;
  bool Done = false;
};

struct TOAuthSignInHooks {
  // Opens the URL in the desktop's browser (xdg-open); false when it could not.
  std::function<bool(const std::string &URL)> OpenBrowser;
  // Shows the sign-in dialog (the URL, "Open in browser", a field for a
  // pasted code); none without a window.
  std::function<void(std::shared_ptr<TSignInWait> Wait)> ShowSignIn;
};
// The program's hooks: the browser by default, the dialog once the address book window is there.
TOAuthSignInHooks &OAuthSignInHooks();

// A token reply of this size or more is not read.
inline constexpr std::size_t kOAuthMaxReply = 32768;

class TGoogleAuthTask : public IWebDavAuth {
public:
  // LoginHint: the book's service account, the key of its tokens in the store.
  TGoogleAuthTask(TOAuthService AService, std::u16string ALoginHint, TWebDavLog ALog);

  // True when an access token is at hand afterwards: the stored one when the
  // service still accepts it, else a refreshed one, else one from a sign-in.
  // Forced drops the token at hand and the stored access token first.
  bool CheckAuth(bool Forced);
  // Adds "Authorization: Bearer"; false (the run stops) when no token can be had.
  bool AddAuthInfo(TWebDavRequest &R) override;
  // A 401: a new token, and true when R may go again with it.
  bool AuthFailure(TWebDavRequest &R) override;
  // Signs in in the browser whatever is stored ("Sign in" of the book's
  // properties) and stores the new tokens; true when the service gave them.
  bool SignInNow();
  // Ends a sign-in under way (the run was stopped).
  void Cancel();

  TOAuthSignInHooks Hooks = OAuthSignInHooks();
  // How long the listener waits for the browser.
  std::chrono::milliseconds SignInTimeout{std::chrono::minutes(5)};

private:
  // Posts a form to the token endpoint; answers the reply's tokens (empty when none).
  bool TokenRequest(const std::vector<std::pair<std::string, std::string>> &Params, std::string &Access,
                    std::string &Refresh);
  bool TokenAccepted(const std::string &Token);
  // The browser sign-in: the code and the redirect URI it was sent to; false when cancelled.
  bool SignIn(std::string &Code, std::string &RedirectURI, const std::string &Challenge);
  // The browser sign-in and the code's exchange; the tokens go to the store.
  bool SignInAndStore();
  // Stores the tokens of a reply (a refresh token only when the reply had one).
  void StoreTokens(const std::string &Access, const std::string &Refresh);

  TOAuthService fService;
  std::u16string fLoginHint;
  TWebDavLog fLog;
  std::mutex fLock;
  std::string fAuthorization;
  bool fCancelled = false;
  std::shared_ptr<TSignInWait> fWait;
};

// The PKCE challenge (S256) of a verifier: base64url of its SHA-256, no padding.
std::string PkceChallenge(const std::string &Verifier);
