/*
 * Splits a server text into host and port and checks both by form alone, without any name lookup.
 * The first character and the number of colons decide the route: brackets, bare IPv6, or a name
 * with an optional port. Each route fills local variables, and the result is written only after
 * every check has passed. A separate function maps a port number to its connection mode.
 */
#include "foundation/server_address.h"

#include <arpa/inet.h>

#include "platform/utf.h"

namespace {

bool IsLabelChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
}

// A host name: dot-separated labels of letters, digits and inner hyphens.
bool ValidHostName(const std::u16string &H) {
  // 253 and 63 are the DNS limits for a whole name and for one label. A trailing dot counts
  // towards the 253 here.
  if (H.empty() || H.size() > 253) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = H.find(u'.', start);
    const std::u16string label = H.substr(start, dot == std::u16string::npos ? std::u16string::npos : dot - start);
    // The empty-label test catches a leading dot and doubled dots: "mail..example.org" yields
    // "mail" and then "", which is refused.
    if (label.empty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-') return false;
    for (char16_t c : label)
      if (!IsLabelChar(c)) return false;
    if (dot == std::u16string::npos) return true;
    start = dot + 1;
    // One trailing dot names the root and is allowed.
    if (start == H.size()) return true;
  }
}

bool ValidIPv6(const std::u16string &H) {
  // Only ASCII goes on to inet_pton, which does the real parsing, including the "::" short form.
  for (char16_t c : H)
    if (c > 0x7F) return false;
  unsigned char buf[16];
  return inet_pton(AF_INET6, Utf16ToUtf8(H).c_str(), buf) == 1;
}

bool ReadPort(const std::u16string &P, int &Port, std::u16string &Error) {
  // Set in advance so that every early return carries the same message; success clears it.
  Error = u"The port after \":\" must be a number from 1 to 65535.";
  // Five digits at most keep n at 99999 or below, so the sum cannot overflow before the range
  // check. Leading zeros pass within that length: "00110" gives 110.
  if (P.empty() || P.size() > 5) return false;
  int n = 0;
  for (char16_t c : P) {
    if (c < u'0' || c > u'9') return false;
    n = n * 10 + (c - u'0');
  }
  if (n < 1 || n > 65535) return false;
  Port = n;
  Error.clear();
  return true;
}

}  // namespace

bool ParseServerAddress(const std::u16string &Text, TServerAddress &Out, std::u16string &Error) {
  // Clearing the result first means a refused text leaves an empty host and port 0, never values
  // from an earlier call.
  Out = TServerAddress();
  Error.clear();
  if (Text.empty()) {
    Error = u"The server name is missing.";
    return false;
  }
  std::u16string host;
  int port = 0;
  if (Text.front() == u'[') {
    const std::size_t close = Text.find(u']');
    if (close == std::u16string::npos) {
      Error = u"An address in brackets needs its closing \"]\".";
      return false;
    }
    host = Text.substr(1, close - 1);
    if (!ValidIPv6(host)) {
      Error = u"The address in brackets is no IPv6 address.";
      return false;
    }
    const std::u16string rest = Text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != u':') {
        Error = u"Only \":port\" may follow the closing \"]\".";
        return false;
      }
      if (!ReadPort(rest.substr(1), port, Error)) return false;
    }
  } else {
    const std::size_t colon = Text.find(u':');
    // Two colons rule out host:port. "::1" is read whole as an address, while "::1:993x" fails as
    // one and gets the hint about brackets.
    if (colon != std::u16string::npos && Text.find(u':', colon + 1) != std::u16string::npos) {
      // More than one colon: an IPv6 address without a port.
      if (!ValidIPv6(Text)) {
        Error = u"Write an IPv6 address with a port as [address]:port.";
        return false;
      }
      host = Text;
    } else {
      // Without a colon the length is npos, so the whole text is the host.
      host = Text.substr(0, colon);
      if (host.empty()) {
        Error = u"The server name is missing.";
        return false;
      }
      if (!ValidHostName(host)) {
        Error = u"The server name may hold only letters, digits, dots and hyphens.";
        return false;
      }
      if (colon != std::u16string::npos && !ReadPort(Text.substr(colon + 1), port, Error)) return false;
    }
  }
  Out.Host = host;
  Out.Port = port;
  return true;
}

// Looks at the number alone and never answers cmRegular; an unencrypted connection has to be
// chosen elsewhere.
TConnectionMode ConnectionModeForPort(int Port) {
  switch (Port) {
    case 995:
    case 993:
    case 465: return cmDirectTls;
    default: return cmStartTls;
  }
}
