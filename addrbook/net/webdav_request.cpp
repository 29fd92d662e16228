/*
 * Turns an absolute URL and the gathered header lines, parameters and body pieces into a
 * THttpRequest, runs it on a THTTPThread and copies the outcome into the public reply fields. The
 * URL is split once, in the constructor; the Add calls only collect, and MakeRequest assembles
 * everything afresh without changing the object. Execute waits for the thread before it reads any
 * result. Credentials are an ordinary header line, so AddAuthInfo has to run before Execute.
 */
#include "addrbook/net/webdav_request.h"

#include <algorithm>

#include "foundation/charsets.h"
#include "foundation/links.h"
#include "foundation/streams.h"
#include "msgformat/punycode.h"
#include "net/http/http_client.h"
#include "platform/message_loop.h"

namespace {

// The cast matters where char is signed: bytes from 128 up, as in UTF-8 text, would be negative
// and count as blanks.
bool IsCtlOrBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool IsDelim(char c) { return c == '/' || c == ':' || c == '?' || c == '\\'; }

std::string Trim(const std::string &S) {
  std::size_t b = 0, e = S.size();
  while (b < e && IsCtlOrBlank(S[b])) ++b;
  while (e > b && IsCtlOrBlank(S[e - 1])) --e;
  return S.substr(b, e - b);
}

// A memory stream that refuses to grow past the reply limit: the HTTP thread
// then ends with a write error instead of filling the memory, and the
// failure names the limit.
class TBoundedReply : public TMemoryStream {
public:
  std::int64_t Write(const void *Buffer, std::int64_t Count) override {
    // Checked before the write, so a reply of exactly the limit still fits and nothing of the
    // piece that crosses it is stored. Overflowed lets Execute tell this from other write errors.
    if (GetSize() + Count > kWebDavMaxReply) {
      Overflowed = true;
      return 0;
    }
    return TMemoryStream::Write(Buffer, Count);
  }
  bool Overflowed = false;
};

std::u16string StateText(THttpRequestorState S, const std::string &StatusLine) {
  switch (S) {
    case hrsWaiting:
    case hrsSocketError:
    case hrsStreamWriteError: return u"Connection error";
    case hrsServerReplyFormatError: return u"Could not parse server reply";
    case hrsServerStatusError:
    case hrsFinishedIncomplete: return u"Server reports error: \"" + DecodeUtf8OrAnsi(StatusLine) + u"\"";
    case hrsTooManyRedirections: return u"Too many redirections";
    case hrsUserAbort: return u"Aborted by user";
    default: return {};
  }
}

}  // namespace

TWebDavRequest::TWebDavRequest(THttpRequestMethod AMethod, const std::string &AURL) : fMethod(AMethod), fPath(AURL) {
  ParseURL(AURL);
}

void TWebDavRequest::ParseURL(const std::string &AURL) {
  std::size_t i = 0;
  const std::size_t n = AURL.size();
  while (i < n && IsCtlOrBlank(AURL[i])) ++i;
  if (i == n) return;
  std::size_t s = i;
  while (i < n && AURL[i] != '/' && AURL[i] != ':' && AURL[i] != '\\') ++i;
  std::string scheme = Trim(AURL.substr(s, i - s));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::toupper(c); });
  // Only the exact word, in any case, turns TLS on; any other scheme text means plain http.
  fSecure = scheme == "HTTPS";
  while (i < n && (IsCtlOrBlank(AURL[i]) || AURL[i] == '.' || AURL[i] == '/' || AURL[i] == ':' || AURL[i] == '\\')) ++i;
  s = i;
  while (i < n && !IsDelim(AURL[i])) ++i;
  fHost = AURL.substr(s, i - s);
  if (i < n && AURL[i] == ':') {
    s = ++i;
    while (i < n && !IsDelim(AURL[i])) ++i;
    const std::string port = AURL.substr(s, i - s);
    fPort = 0;
    // At most five digits reach stoi, so it cannot overflow. Text such as "port" or "99999" leaves
    // 0, which MakeRequest treats like a URL without a port.
    if (!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos) {
      const int p = std::stoi(port);
      fPort = p <= 65535 ? p : 0;
    }
  }
  fRqString = AURL.substr(i);
}

TWebDavRequest &TWebDavRequest::AddHeader(const std::string &AName, const std::string &AValue, bool CheckDuplicate) {
  if (CheckDuplicate) {
    // The colon belongs to the prefix, so replacing "Authorization" leaves "Authorization-Extra"
    // alone.
    const std::string prefix = AName + ":";
    std::erase_if(fHeaders, [&](const std::string &L) { return L.rfind(prefix, 0) == 0; });
  }
  fHeaders.push_back(AName + ": " + AValue);
  return *this;
}

TWebDavRequest &TWebDavRequest::AddParam(const std::string &AName, const std::string &AValue) {
  // Encoded here, since MakeRequest joins the pairs with '&' as they are; a raw '&' in a value
  // would split it.
  fParams.push_back(UrlEncodeFormA(AName) + "=" + UrlEncodeFormA(AValue));
  return *this;
}

TWebDavRequest &TWebDavRequest::AddContent(const std::string &AStr) {
  // An empty piece is ignored altogether, so it brings no stray CR LF between its neighbours.
  if (AStr.empty()) return *this;
  if (fHasContent) fContent += "\r\n";
  fContent += AStr;
  fHasContent = true;
  return *this;
}

const char *TWebDavRequest::MethodText() const {
  // Indexed by the value of THttpRequestMethod: the order must stay that of the enum.
  static const char *const kNames[] = {"POST", "GET",    "PUT",  "PROPFIND", "REPORT",   "OPTIONS", "HEAD",   "DELETE",
                                       "TRACE", "COPY", "MOVE", "MKCOL",    "PROPPATCH", "LOCK",    "UNLOCK", "ACL"};
  return kNames[fMethod];
}

std::unique_ptr<THttpRequest> TWebDavRequest::MakeRequest() const {
  auto R = std::make_unique<THttpRequest>();
  R->Protocol = ProtocolText();
  R->Method = MethodText();
  R->Port = fPort ? fPort : (fSecure ? 443 : 80);
  R->Host = EncodePunycodeHost(CodePageToUnicode(fHost, CP_UTF8));
  R->RequestString = fRqString;
  // A copy, so the content type added for a form stays out of fHeaders and a second call does not
  // add it twice.
  std::vector<std::string> headers = fHeaders;
  std::string form;
  if (fParameterFormat == hfAsLink && !fParams.empty()) {
    std::string joined;
    for (const std::string &p : fParams) joined += (joined.empty() ? "" : "&") + p;
    R->RequestString += "?" + joined;
  } else if (fParameterFormat == hfForm) {
    headers.insert(headers.begin(), "content-type: application/x-www-form-urlencoded");
    for (const std::string &p : fParams) {
      const std::string t = Trim(p);
      // A pair with empty name and empty value was encoded as "=" and is dropped.
      if (t.empty() || t == "=") continue;
      form += (form.empty() ? "" : "&") + t;
    }
  }
  R->Content = form;
  if (fHasContent) R->Content += (form.empty() ? "" : "\r\n") + fContent;
  for (const std::string &h : headers) R->Add(h);
  return R;
}

bool TWebDavRequest::Execute(const TWebDavLog &Log) {
  // Declared before the thread object, so it is destroyed after it: the thread writes into this
  // stream.
  TBoundedReply reply;
  // The line names the method and the URL only: never the header lines,
  // which carry the credentials.
  if (Log) Log(224, u"HTTP request - " + CodePageToUnicode(std::string(MethodText()) + " " + fPath, CP_UTF8));
  auto T = std::make_unique<THTTPThread>(MakeRequest(), nullptr, &reply);
  T->Start();
  // A request may need the main thread (the question about a server's
  // unknown root): waiting there, its messages are served meanwhile.
  if (IsMainThread()) DispatchingWait([&] { return T->Finished(); }, 0xFFFFFFFFu);
  T->WaitFor();
  const THttpRequestorState state = T->State();
  FinishedOK = state == hrsFinishedComplete;
  if (T->Collector) {
    GotStatusLine = T->Collector->GotStatusLine;
    StatusLine = T->Collector->StatusLine;
    StatusCode = T->Collector->StatusCode;
    ServerResponse = T->Collector->ReasonPhrase;
  }
  CertificateRefused = T->CertificateRefused;
  if (T->EntityHeader) {
    fLocation = T->EntityHeader->Location;
    fEtag = T->EntityHeader->ETag;
  }
  if (!FinishedOK && Log)
    Log(223, u"Could not execute request. " +
                 (state == hrsStreamWriteError && reply.Overflowed ? std::u16string(u"the server's answer is larger than 64 MB")
                  : state == hrsSocketError && !T->TlsFailure.empty() ? T->TlsFailure
                                                                       : StateText(state, StatusLine)));
  // A partial body is dropped on failure, but the status fields above stay filled, so the caller
  // can still read the server's code.
  Reply = FinishedOK ? reply.DataString() : std::string();
  return FinishedOK;
}

int WebDavStatus(const TWebDavRequest &R) {
  // The length limit keeps stoi within range; an empty code, as before any reply, gives 0.
  if (R.StatusCode.empty() || R.StatusCode.size() > 3 || R.StatusCode.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::stoi(R.StatusCode);
}

void TWebDavBasicAuthTask::AddAuthInfo(TWebDavRequest &R) const {
  if (fUserID.empty()) return;
  if (!R.Secure() && !fAllowPlain) return;
  // Passing true replaces an earlier line, so signing a request again, even with a new password,
  // leaves one Authorization line.
  R.AddHeader("Authorization",
              "Basic " + HttpBase64Encode(UnicodeToCodePage(fUserID + u":" + fPassword, CP_UTF8)), true);
}
