/*
 * Downloads a feed body on an HTTP thread into a capped memory stream, then undoes its content
 * encoding. GetPageByUrl refuses a bad scheme, port or request before the thread starts, waits for
 * it while watching the cancel flag and the deadline, and turns the state it ended in into an
 * exception or a page. The size cap holds twice: TCappedStream applies it to the bytes as received
 * and InflateBytes to what they inflate to.
 */
#include "connectors/rss/rss_http_client.h"

#include <chrono>
#include <memory>

#include <zlib.h>

#include "foundation/links.h"
#include "foundation/locks.h"
#include "net/http/http_client.h"
#include "platform/utf.h"

namespace {


std::string Lower(std::string S) {
  for (char &c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

std::string Trim(const std::string &S) {
  // Both searches fail together when there is nothing but spaces and tabs, so testing b is enough.
  std::size_t b = S.find_first_not_of(" \t"), e = S.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : S.substr(b, e - b + 1);
}

// A body kept in memory that refuses to grow past the cap.
class TCappedStream : public TStream {
public:
  std::int64_t Read(void *, std::int64_t) override { return 0; }
  std::int64_t Write(const void *Buffer, std::int64_t Count) override {
    // The negative test comes first, as the cast would turn such a count into a huge size. A chunk
    // that does not fit is refused whole: with 20971510 bytes held, 20 more would pass the cap of
    // 20971520 and none of them is kept. Overflow stays set, so that GetPageByUrl can name the
    // cause.
    if (Count < 0 || Data.size() + static_cast<std::size_t>(Count) > kRssMaxBodyBytes) {
      Overflow = true;
      return 0;
    }
    Data.append(static_cast<const char *>(Buffer), static_cast<std::size_t>(Count));
    return Count;
  }
  // Gives the size held, whatever position is asked for; data is only ever appended.
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return static_cast<std::int64_t>(Data.size()); }
  std::string Data;
  bool Overflow = false;
};

const char *StateText(THttpRequestorState S) {
  switch (S) {
    case hrsSocketError: return "connection failed";
    case hrsServerReplyFormatError: return "the server's answer is malformed";
    case hrsServerStatusError: return "the server refused the request";
    case hrsStreamWriteError: return "the body is too large";
    case hrsTooManyRedirections: return "too many redirections";
    case hrsUserAbort: return "aborted";
    case hrsFinishedIncomplete: return "the body ended early";
    case hrsFinishedComplete: return "complete";
    default: return "not finished";
  }
}

// One line on the client's state and the server's last answer.
std::u16string GetInternetErrorText(THTTPThread &T) {
  // A refused certificate names itself rather than a failed connection.
  std::string R = std::string("(") +
                  (T.State() == hrsSocketError && !T.TlsFailure.empty() ? Utf16ToUtf8(T.TlsFailure)
                                                                         : std::string(StateText(T.State()))) +
                  ")";
  if (T.Collector && !T.Collector->StatusLine.empty()) R += " - " + T.Collector->StatusLine;
  // The status line is the server's own text, so its control characters become spaces and cannot
  // break the message into lines.
  for (char &c : R)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return Utf8ToUtf16(R);
}


}  // namespace

std::string CharsetOfContentType(const std::string &ContentType) {
  // The lowered copy serves the search alone. It has the same length, so the position found also
  // fits ContentType, from which the value is cut with its case kept.
  const std::string L = Lower(ContentType);
  std::size_t p = L.find("charset");
  if (p == std::string::npos) return {};
  // Steps over the 7 letters of "charset". In text/xml; charset="UTF-8" the next loop then skips
  // the equals sign and the quote, and the second one stops at the closing quote. With nothing
  // after the equals sign both end at the string's end and the result is empty.
  p += 7;
  auto In = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
  while (p < ContentType.size() && !In(ContentType[p])) ++p;
  std::size_t e = p;
  while (e < ContentType.size() && In(ContentType[e])) ++e;
  return ContentType.substr(p, e - p);
}

std::string InflateBytes(const std::string &In) {
  z_stream Z{};
  // 47 is 15, the largest window, plus 32, which makes zlib accept a zlib or a gzip header. Raw
  // deflate has neither and fails in inflate.
  if (inflateInit2(&Z, 47) != Z_OK) throw EDecompressionError(u"Cannot start the decompressor");
  // Frees zlib's state on every way out, the throws below included.
  struct TEnd {
    z_stream &Z;
    ~TEnd() { inflateEnd(&Z); }
  } End{Z};
  std::string Out;
  Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(In.data()));
  Z.avail_in = static_cast<uInt>(In.size());
  char Buf[65536];
  for (;;) {
    Z.next_out = reinterpret_cast<Bytef *>(Buf);
    Z.avail_out = sizeof Buf;
    const int r = inflate(&Z, Z_NO_FLUSH);
    if (r < 0 && !(r == Z_BUF_ERROR && Z.avail_out == 0))
      throw EDecompressionError(Utf8ToUtf16(std::string("Decompression error: ") + (Z.msg ? Z.msg : zError(r))));
    Out.append(Buf, sizeof Buf - Z.avail_out);
    // Tested after each round of at most 65536 bytes, so a small body that inflates enormously is
    // stopped no more than one buffer past the cap.
    if (Out.size() > kRssMaxBodyBytes) throw EDecompressionError(u"Decompression error: the body inflates beyond 20 MB");
    if (r == Z_STREAM_END) break;
    // Input ran out before the stream's end: the body was cut short.
    if (Z.avail_in == 0 && Z.avail_out != 0)
      throw EDecompressionError(Utf8ToUtf16(std::string("Decompression error: ") + zError(Z_BUF_ERROR)));
  }
  return Out;
}

TRssPage TRssHttpClient::GetPageByUrl(const std::u16string &Url, const std::atomic<bool> *Cancel,
                                      std::uint32_t DownloadSeconds) {
  const std::string U = Utf16ToUtf8(Url);
  std::string Scheme, Host, Port, Path;
  const std::size_t sep = U.find("://");
  // Without "://" Scheme stays empty and the URL is refused below, before SplitUrlA is given
  // "http" as its scheme.
  if (sep != std::string::npos) Scheme = Lower(U.substr(0, sep));
  // Only the web's own schemes: a file:, ftp: or other URL never reaches a connection.
  if (Scheme != "http" && Scheme != "https")
    throw ERssHttpClientUrlOpenError(u"Only http and https feed URLs are read: " + Url);
  SplitUrlA(U, "http", Scheme, Host, Port, Path);
  auto R = std::make_unique<THttpRequest>();
  R->Protocol = Lower(Scheme);
  R->Host = Host;
  R->RequestString = Path.empty() ? "/" : Path;
  if (!Port.empty()) {
    // Five digits at most keep std::stoi from overflowing, and the digit test keeps out signs and
    // blanks, which it would accept.
    if (Port.size() > 5 || Port.find_first_not_of("0123456789") != std::string::npos)
      throw ERssHttpClientUrlOpenError(u"Invalid port in " + Url);
    R->Port = std::stoi(Port);
  }
  R->Timeout = kRssConnectSeconds;
  R->ReadAnyStatusBody = true;
  R->Add("User-Agent: Pellam RSS Reader");
  R->Add("Accept-Charset: utf-8");
  R->Add("Accept-Encoding: gzip, deflate");
  R->Add("Cache-Control: no-cache");
  R->Add("Pragma: no-cache");
  if (!R->IsSafe()) throw ERssHttpClientUrlOpenError(u"Invalid URL " + Url);
  // Done and Body are declared before T, which holds pointers to both, so they are destroyed after
  // it.
  TPellamEvent Done(true, false);
  TCappedStream Body;
  THTTPThread T(std::move(R), &Done, &Body);
  T.Start();
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(DownloadSeconds);
  bool TimedOut = false, Cancelled = false;
  // Waits in short slices, so that a cancel or the deadline is noticed while the server is silent.
  // Cancel is looked at first and wins when both apply.
  while (!Done.WaitFor(50)) {
    if (Cancel && Cancel->load()) {
      Cancelled = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= Deadline) {
      TimedOut = true;
      break;
    }
  }
  if (TimedOut || Cancelled) {
    T.Stop();
    // The throws below destroy Body and Done, so the thread must have ended before them.
    T.WaitFor();
    if (Cancelled) throw ERssHttpClientReadError(u"The download was aborted");
    throw ERssHttpClientReadError(u"The download took longer than " + Utf8ToUtf16(std::to_string(DownloadSeconds)) +
                                  u" seconds");
  }
  // Done may be signalled while the thread is still finishing; after the join its state, headers
  // and Body no longer change.
  T.WaitFor();
  const THttpRequestorState S = T.State();
  // Comes before the state tests, so that a refused write is reported as the size limit.
  if (Body.Overflow) throw ERssHttpClientReadError(u"The feed is larger than 20 MB");
  if (S == hrsSocketError || S == hrsTooManyRedirections || (S == hrsServerStatusError && !T.Collector))
    throw ERssHttpClientUrlOpenError(GetInternetErrorText(T));
  if (S != hrsFinishedComplete) throw ERssHttpClientReadError(GetInternetErrorText(T));
  TRssPage P;
  P.StatusLine = T.BodyStatusLine;
  // The code is handed on without being judged, and an empty one gives 0.
  P.Status = std::atoi(T.BodyStatusCode.c_str());
  const std::string Enc = T.EntityHeader ? Trim(T.EntityHeader->ContentEncoding) : std::string();
  if (T.EntityHeader) P.Charset = CharsetOfContentType(T.EntityHeader->ContentType);
  if (Enc.empty()) {
    P.Body = std::move(Body.Data);
  } else if (Lower(Enc) == "gzip" || Lower(Enc) == "deflate") {
    P.Body = InflateBytes(Body.Data);
  } else {
    throw ERssHttpClientError(u"Unsupported Content-Encoding: " + Utf8ToUtf16(Enc));
  }
  return P;
}
