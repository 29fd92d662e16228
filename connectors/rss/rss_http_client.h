#pragma once
// Feed download: the body of a feed URL fetched through the program's HTTP
// client (its proxies, certificate checks and redirections), the charset the
// server declares, and a gzip or zlib deflate encoding undone. Only http and
// https are fetched; bodies are capped, the connection and the whole
// download are bounded in time, and a cancel aborts the request.

#include <atomic>
#include <cstdint>
#include <string>

#include "connectors/rss/rss_parser.h"

class ERssHttpClientError : public ERssException {
public:
  using ERssException::ERssException;
  const char *ClassName() const override { return "ERssHttpClientError"; }
};
class ERssHttpClientSesOpenError : public ERssHttpClientError {
public:
  using ERssHttpClientError::ERssHttpClientError;
  const char *ClassName() const override { return "ERssHttpClientSesOpenError"; }
};
class ERssHttpClientUrlOpenError : public ERssHttpClientError {
public:
  using ERssHttpClientError::ERssHttpClientError;
  const char *ClassName() const override { return "ERssHttpClientUrlOpenError"; }
};
class ERssHttpClientReadError : public ERssHttpClientError {
public:
  using ERssHttpClientError::ERssHttpClientError;
  const char *ClassName() const override { return "ERssHttpClientReadError"; }
};
// A compressed body that cannot be inflated (zlib's message).
class EDecompressionError : public Exception {
public:
  using Exception::Exception;
  const char *ClassName() const override { return "EDecompressionError"; }
};

// The most a body may bring, as sent and once inflated.
inline constexpr std::size_t kRssMaxBodyBytes = 20u * 1024 * 1024;
inline constexpr std::uint32_t kRssConnectSeconds = 15;
inline constexpr std::uint32_t kRssDownloadSeconds = 60;

struct TRssPage {
  std::string Charset;     // from Content-Type, empty when none
  std::string Body;        // decoded from its content encoding
  std::string StatusLine;  // the server's status line
  int Status = 0;          // its code
};

class TRssHttpClient {
public:
  // Fetches Url. Cancel (when given) aborts the request as soon as it is set;
  // DownloadSeconds bounds the whole request. Raises ERssHttpClientUrlOpenError
  // (a URL that is not http or https, a connection that failed),
  // ERssHttpClientReadError (a body that failed or passed the cap, the time
  // limit), ERssHttpClientError (an unsupported encoding), EDecompressionError.
  static TRssPage GetPageByUrl(const std::u16string &Url, const std::atomic<bool> *Cancel = nullptr,
                               std::uint32_t DownloadSeconds = kRssDownloadSeconds);
};

// Inflates zlib or gzip data (raw deflate is refused) up to kRssMaxBodyBytes.
std::string InflateBytes(const std::string &In);
// The charset parameter of a Content-Type value, as the server wrote it.
std::string CharsetOfContentType(const std::string &ContentType);
