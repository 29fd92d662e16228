// Feeds arbitrary server output to the HTTP client's reply reading in chunks
// of the sizes the input chooses, as a connection does: the status and header
// lines, the header fields the client keeps, the body by its length or in
// chunks, and the Basic and Digest challenges of a proxy with the answer the
// client would send. Nothing may crash, hang or grow without bound, the body
// never holds more bytes than arrived, and an answer to a challenge stays one
// header line whatever the challenge held.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/streams.h"
#include "net/http/http_client.h"

namespace {

std::string Trim(const std::string &S) {
  std::size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
  return S.substr(b, e - b);
}

std::string Upper(std::string S) {
  for (char &c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

// One header line: no line break, no NUL.
void CheckOneLine(const std::string &S) {
  if (S.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) std::abort();
}

void AnswerChallenge(const std::string &Value) {
  const std::string v = Trim(Value);
  const std::size_t sp = v.find(' ');
  const std::string scheme = Upper(v.substr(0, sp));
  const std::string rest = sp == std::string::npos ? std::string() : Trim(v.substr(sp + 1));
  for (const auto &[name, value] : ReadAuthParams(rest)) {
    if (name.size() > rest.size() || value.size() > rest.size()) std::abort();
    for (char c : name)
      if (std::isupper(static_cast<unsigned char>(c))) std::abort();  // names come lower-case
  }
  THttpRequest request;
  request.RequestString = "/index.html";
  request.Host = "127.0.0.1";
  if (scheme == "BASIC") {
    TProxyAuthenticateBasic basic;
    basic.User = u"tester";
    basic.Password = u"secret";
    if (basic.SetParams(rest)) CheckOneLine(basic.GetAuthorization(request));
  } else if (scheme == "DIGEST") {
    TProxyAuthenticateDigest digest;
    digest.User = u"tester";
    digest.Password = u"secret";
    digest.FixedCNonce = "0a4f113b";
    if (digest.SetParams(rest)) CheckOneLine(digest.GetAuthorization(request));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  if (Size < 1) return 0;
  const std::size_t chunk = 1 + Data[0] % 97;
  const char *in = reinterpret_cast<const char *>(Data) + 1;
  const std::size_t size = Size - 1;

  TCollector collector;
  std::size_t pos = 0;
  TCollector::TResult r = TCollector::crMore;
  while (pos < size && r == TCollector::crMore) {
    const std::size_t n = std::min(chunk, size - pos);
    r = collector.Collect(in + pos, n);
    pos += n;
  }
  if (collector.Lines.size() > kHttpMaxHeaderLines + 1) std::abort();
  if (r != TCollector::crComplete) return 0;

  TEntityHeader header;
  for (std::size_t i = 1; i < collector.Lines.size(); ++i) {
    const std::string &line = collector.Lines[i];
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    header.Filter(Upper(Trim(line.substr(0, colon))), Trim(line.substr(colon + 1)));
  }
  for (const std::string &challenge : header.ProxyAuthList) AnswerChallenge(challenge);
  if (!header.Authenticate.empty()) AnswerChallenge(header.Authenticate);

  // The body: what came with the header, then the rest of the input.
  const std::string te = Upper(Trim(header.TransferEncoding));
  std::unique_ptr<TBodyCollectorAbstract> body;
  if (te.size() >= 7 && te.compare(te.size() - 7, 7, "CHUNKED") == 0)
    body = std::make_unique<TBodyCollectorChunked>();
  else
    body = std::make_unique<TBodyCollectorContentLength>();
  if (!body->SetHeader(header)) return 0;
  TMemoryStream out;
  bool finished = false;
  THttpRequestorState state{};
  std::size_t given = collector.EntityBody.size();
  if (!collector.EntityBody.empty() &&
      !body->TransferBody(collector.EntityBody.data(), collector.EntityBody.size(), &out, finished, state))
    return 0;
  while (!finished && pos < size) {
    const std::size_t n = std::min(chunk, size - pos);
    given += n;
    pos += n;
    if (!body->TransferBody(in + pos - n, n, &out, finished, state)) break;
  }
  if (out.GetSize() > static_cast<std::int64_t>(given)) std::abort();
  if (body->Transferred > static_cast<std::int64_t>(given)) std::abort();
  return 0;
}
