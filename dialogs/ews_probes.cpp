/*
 * Works out which Exchange endpoints to try for an address and sends a request to one to learn
 * whether it answers. EwsProbesFor makes the list, EwsEndpointFor turns a probe's port code and
 * host into a URL, and the object made by EwsFacadeFactory connects to it. Connect blocks its
 * caller until the request's thread has ended, while Stop may arrive from another thread; fLock
 * orders the two. A facade serves one probe, since fStopped is not cleared again.
 */
#include "dialogs/ews_probes.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "foundation/links.h"
#include "foundation/text_utils.h"
#include "msgformat/encoded_words.h"
#include "net/http/http_client.h"
#include "platform/utf.h"

std::u16string EwsEndpointFor(int PortCode, const std::u16string &Host) {
  if (Host.empty()) return {};
  switch (PortCode) {
    case epHttp: return u"http://" + Host + u"/ews/exchange.asmx";
    case epHttps: return u"https://" + Host + u"/ews/exchange.asmx";
    default: return Host;
  }
}

std::vector<TEwsProbe> EwsProbesFor(const std::u16string &Address, const std::u16string &UserId,
                                    const std::u16string &Endpoint) {
  const std::u16string address = TrimW(Address);
  std::u16string user = TrimW(UserId);
  if (user.empty()) user = address;
  std::u16string domain;
  const std::size_t userAt = user.find(u'@');
  if (userAt != std::u16string::npos) {
    domain = user.substr(userAt + 1);
  } else {
    const std::size_t at = address.find(u'@');
    domain = TrimW(at == std::u16string::npos ? address : address.substr(at + 1));
  }
  std::vector<TEwsProbe> probes;
  if (user.empty() && domain.empty()) return probes;
  const bool second = !address.empty() && user != address;
  const std::u16string endpoint = TrimW(Endpoint);
  if (!endpoint.empty()) {
    probes.push_back({epEndpoint, endpoint, user, 201});
    if (second) probes.push_back({epEndpoint, endpoint, address, 203});
    return probes;
  }
  // The empty host stands for discovery. THttpEwsFacade does none: the endpoint made of an empty
  // host is empty, and its Connect answers false to that.
  probes.push_back({epHttps, {}, user, 202});
  if (second) probes.push_back({epHttps, {}, address, 203});
  if (domain.empty()) return probes;
  const std::pair<std::u16string, int> hosts[] = {{u"mail." + domain, 0}, {domain, 200}};
  for (const auto &[host, priority] : hosts) {
    probes.push_back({epHttp, host, user, priority});
    probes.push_back({epHttps, host, user, priority + 1});
    // The second user gets no http probe: THttpEwsFacade sends no user name over http, so that
    // request would only repeat the one above.
    if (second) probes.push_back({epHttps, host, address, priority + 3});
  }
  return probes;
}

namespace {

// A request that asks the server for the user's inbox: an EWS server answers
// it only after a log-on, anything else with an error status.
constexpr char kGetInbox[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\""
    " xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\">"
    "<soap:Body><m:GetFolder><m:FolderShape><t:BaseShape>IdOnly</t:BaseShape></m:FolderShape>"
    "<m:FolderIds><t:DistinguishedFolderId Id=\"inbox\"/></m:FolderIds></m:GetFolder></soap:Body>"
    "</soap:Envelope>";

class THttpEwsFacade : public TEwsFacade {
public:
  bool Connect(const std::u16string &Endpoint, int, const std::u16string &Password, const std::u16string &User,
               int TimeoutSecs) override {
    fEndpoint = Endpoint;
    const std::string url = Utf16ToUtf8(Endpoint);
    if (url.find("://") == std::string::npos) return false;
    auto request = std::make_unique<THttpRequest>();
    std::string scheme, host, port;
    SplitUrlA(url, "http", scheme, host, port, request->RequestString);
    for (char &c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    request->Protocol = scheme;
    const bool https = scheme == "https";
    if ((!https && scheme != "http") || host.empty()) return false;
    if (!port.empty()) {
      // Five digits at most keep atoi within range; 70000 passes this test and is refused by the
      // next one, as is 0.
      if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
      request->Port = std::atoi(port.c_str());
      if (request->Port < 1 || request->Port > 65535) return false;
    }
    EncodeIDNAddress(Utf8ToUtf16(host), false, request->Host);
    request->Method = "POST";
    request->Content = kGetInbox;
    request->Timeout = static_cast<std::uint32_t>(TimeoutSecs);
    request->ReadAnyStatusBody = true;
    request->Add("Content-Type: text/xml; charset=utf-8");
    // Over http the password would travel in clear: such a probe only asks
    // whether the host answers.
    if (https) request->Add("Authorization: Basic " + HttpBase64Encode(Utf16ToUtf8(User + u":" + Password)));
    if (!request->IsSafe()) return false;
    {
      // Testing fStopped and making the thread under one lock leaves no gap: an earlier Stop keeps
      // the thread from being made, a later one finds it in fThread.
      std::lock_guard<std::mutex> guard(fLock);
      if (fStopped) return false;
      fThread = std::make_unique<THTTPThread>(std::move(request), nullptr, nullptr);
    }
    // The lock is released before the wait; held any longer, it would make Stop block until the
    // request had ended by itself.
    fThread->Start();
    fThread->WaitFor();
    std::string code = fThread->BodyStatusCode;
    if (code.empty() && fThread->Collector) code = fThread->Collector->StatusCode;
    // With no status at all the text is empty and atoi gives 0, which counts as no answer under
    // either scheme.
    const int status = std::atoi(code.c_str());
    // The https request carried the password, so a 401 means the log-on was refused and only 2xx
    // counts.
    if (https) return status >= 200 && status < 300;
    // An EWS endpoint asks an anonymous request to log in.
    return (status >= 200 && status < 300) || status == 401;
  }

  void Stop() override {
    std::lock_guard<std::mutex> guard(fLock);
    fStopped = true;
    if (fThread) fThread->Stop();
  }

  std::u16string Endpoint() const override { return fEndpoint; }

private:
  std::mutex fLock;
  bool fStopped = false;
  std::unique_ptr<THTTPThread> fThread;
  std::u16string fEndpoint;
};

}  // namespace

// Returns a reference to the one stored factory, so assigning to the result changes what later
// probes use. Only its first construction is guarded by the language; assign it before probes run
// on other threads.
std::function<std::unique_ptr<TEwsFacade>()> &EwsFacadeFactory() {
  static std::function<std::unique_ptr<TEwsFacade>()> factory = [] { return std::make_unique<THttpEwsFacade>(); };
  return factory;
}
