#pragma once
// The exchanges of CardDAV synchronisation, each one request: a property
// search (discovery of principal, home set and collections), the listing of
// a collection's entity tags, the download of cards by href, and the create,
// change and delete of one card. A TCardDAVSession signs every request,
// asks for a new login when the server answers 401, and stops sending once
// the user refused. Its requests may run on several threads at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "addrbook/net/webdav_request.h"

// The request bodies (exact bytes, also for the tests' golden files).
std::string PropfindBody(const std::string &PropClass, const std::string &PropName);
std::string EtagsBody();
std::string MultigetBody(const std::vector<std::string> &Hrefs);

struct TWebDavProfindResult {
  std::string URI, Value, Status;
  bool HasValue = false;
};

// The members of a collection; Answered is false when the request failed or
// its reply was no listing, Listed false when it held no member either,
// Complete false when an XML error cut it short.
struct TWebDavEtags {
  bool Answered = false, Listed = false, Complete = false;
  std::vector<std::string> ItemIDs, ItemETags;
};

// An XML error in a download reply: it ends the run.
struct EWebDavXml : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The answer to a card sent: its new entity tag, or how the server failed it.
struct TWebDavPutAnswer {
  std::string Etag;
  int Status = 0;  // 0: no status line came
  std::string StatusLine;
  // The server refused the card itself (a client error other than a login,
  // a lock, a stale tag or a time-out): sent again unchanged, it is refused again.
  bool Refused() const;
};

// Asks for a new login; false when the user cancelled.
using TWebDavAskLogin = std::function<bool(std::u16string &User, std::u16string &Password)>;

// A run's authorisation other than Basic (the bearer tokens of OAuth 2.0).
class IWebDavAuth {
public:
  virtual ~IWebDavAuth() = default;
  // Adds the request's credentials; false when there are none to be had (the run stops).
  virtual bool AddAuthInfo(TWebDavRequest &R) = 0;
  // After a 401: true when new credentials are on R and it may go again.
  virtual bool AuthFailure(TWebDavRequest &R) = 0;
};

class TCardDAVSession {
public:
  TCardDAVSession(TWebDavBasicAuthTask Auth, TWebDavLog Log, TWebDavAskLogin Ask = {})
      : fAuth(std::move(Auth)), fLog(std::move(Log)), fAsk(std::move(Ask)) {}
  // A session that signs its requests through Auth instead.
  TCardDAVSession(std::shared_ptr<IWebDavAuth> Auth, TWebDavLog Log)
      : fAuth(u"", u"", false), fLog(std::move(Log)), fOther(std::move(Auth)) {}

  // Signs and runs R, again after each new login a 401 brought; false
  // unsent once the run is cancelled.
  bool ExecRequest(TWebDavRequest &R);
  bool Cancelled() const { return fCancelled.load(); }
  const TWebDavLog &Log() const { return fLog; }
  // How many requests went out (the tests' check that a cancel stops them).
  int RequestsSent() const { return fSent.load(); }

  // OPTIONS; its answer does not steer the run.
  void Options(const std::string &URL);
  // PROPFIND (Depth 1 unless told) of one property; false when no result list was made.
  // With PropValueName the element expected inside the property gives Value and HasValue.
  bool FindProperty(const std::string &URL, const std::string &PropClass, const std::string &PropName,
                    const std::string &PropValueName, std::vector<TWebDavProfindResult> &Results,
                    const char *Depth = "1");
  TWebDavEtags ListEtags(const std::string &URL);
  // REPORT addressbook-multiget; OnCard gets href, tag and card bytes.
  // Raises EWebDavXml on an XML error in the reply.
  bool Multiget(const std::string &URL, const std::vector<std::string> &Hrefs,
                const std::function<void(const std::string &Id, const std::string &Etag, const std::string &VCard)> &OnCard);
  // PUT of a new card at Href (If-None-Match: *); Etag gets the reply's tag
  // (empty when none), Answer (when given) the server's answer.
  bool PutNew(const std::string &URL, const std::string &Href, const std::string &Card, std::string &Etag,
              TWebDavPutAnswer *Answer = nullptr);
  // POST of a new card to the collection, which names it: Location gets the
  // path of its answer's Location, Etag its tag.
  bool PostNew(const std::string &URL, const std::string &Card, std::string &Location, std::string &Etag);
  // PUT of a changed card at Href with If-Match Etag; Answer gets the new tag or the failure.
  bool PutChange(const std::string &URL, const std::string &Href, const std::string &Etag, const std::string &Card,
                 TWebDavPutAnswer *Answer = nullptr);
  bool Delete(const std::string &URL, const std::string &Href);

  // An href of a reply made absolute against the request's scheme, host and port.
  static std::string AbsoluteHref(const TWebDavRequest &R, const std::string &Href);

private:
  bool ExecOtherAuth(TWebDavRequest &R);
  // A request that failed on the server's certificate stops the run: the
  // user was asked once, or the certificate is not to be had.
  bool StopsOnCertificate(const TWebDavRequest &R);

  TWebDavBasicAuthTask fAuth;
  TWebDavLog fLog;
  TWebDavAskLogin fAsk;
  std::shared_ptr<IWebDavAuth> fOther;
  // Requests may run side by side: the login changes under the lock.
  std::mutex fAuthLock;
  std::atomic<bool> fCancelled{false}, fToldPlain{false}, fToldCertificate{false};
  std::atomic<int> fSent{0};
};
