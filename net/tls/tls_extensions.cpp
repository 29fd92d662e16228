/*
 * Builds the extensions block of the ClientHello and strictly decodes the block a server sends
 * back. Building frames each extension as type, length and body in one buffer, then puts the total
 * length in front; server_name is included only when the name passes the check. Parsing walks the
 * reply entry by entry, notes what it found in the result struct and stops at the first violation.
 * The types it accepts must stay among those the builder can send. The handshake code also reads
 * the two offer tables, to check the server's choice of group and signature scheme.
 */
#include "net/tls/tls_extensions.h"

#include <arpa/inet.h>

#include <set>

const std::uint16_t kOfferedGroups[3] = {29, 23, 24};  // x25519, secp256r1, secp384r1
const std::uint16_t kOfferedSignatureSchemes[9] = {0x0403, 0x0804, 0x0401, 0x0503, 0x0805,
                                                   0x0501, 0x0806, 0x0601, 0x0603};

namespace {

// High byte first, so 0x0403 is appended as 04 03. Bits above the low 16 are dropped, so N must
// not exceed 65535.
void Put16(std::vector<std::uint8_t> &V, std::size_t N) {
  V.push_back(static_cast<std::uint8_t>(N >> 8));
  V.push_back(static_cast<std::uint8_t>(N));
}

void PutExtension(std::vector<std::uint8_t> &V, std::uint16_t Type, const std::vector<std::uint8_t> &Body) {
  Put16(V, Type);
  Put16(V, Body.size());
  V.insert(V.end(), Body.begin(), Body.end());
}

}  // namespace

bool IsServerNameSendable(const std::string &Name) {
  if (Name.empty() || Name.size() > 253) return false;
  std::string host = Name;
  // Brackets mark an IPv6 literal as written in a URL. inet_pton does not accept them, so the test
  // below would miss this form.
  if (host.front() == '[' && host.back() == ']') return false;
  unsigned char buf[16];
  if (inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1) return false;
  // Only printable ASCII without spaces passes, so an internationalised name must arrive already
  // in its ASCII form.
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return false;
  }
  return true;
}

std::vector<std::uint8_t> BuildClientHelloExtensions(const std::string &ServerName) {
  std::vector<std::uint8_t> all;
  if (IsServerNameSendable(ServerName)) {
    std::string host = ServerName;
    if (host.back() == '.') host.pop_back();  // the name is sent without the root's dot
    std::vector<std::uint8_t> b;
    // The list length counts the type byte and the two length bytes too: "example.com" has 11
    // characters, so the list is 14 and the extension body 16.
    Put16(b, host.size() + 3);  // server_name_list
    b.push_back(0);             // host_name
    Put16(b, host.size());
    b.insert(b.end(), host.begin(), host.end());
    PutExtension(all, extServerName, b);
  }
  {
    std::vector<std::uint8_t> b;
    Put16(b, sizeof kOfferedGroups);
    for (auto g : kOfferedGroups) Put16(b, g);
    PutExtension(all, extSupportedGroups, b);
  }
  PutExtension(all, extEcPointFormats, {1, 0});  // uncompressed only
  {
    std::vector<std::uint8_t> b;
    Put16(b, sizeof kOfferedSignatureSchemes);
    for (auto s : kOfferedSignatureSchemes) Put16(b, s);
    PutExtension(all, extSignatureAlgorithms, b);
  }
  PutExtension(all, extExtendedMasterSecret, {});
  PutExtension(all, extRenegotiationInfo, {0});  // an empty renegotiated_connection
  std::vector<std::uint8_t> out;
  Put16(out, all.size());
  out.insert(out.end(), all.begin(), all.end());
  return out;
}

int ParseServerHelloExtensions(const std::uint8_t *Data, std::size_t Size, TServerHelloExtensions &Out,
                               std::int32_t &Param) {
  Out = TServerHelloExtensions{};
  Out.Present = true;
  if (Size < 2) return adDecodeError;
  const std::size_t total = (static_cast<std::size_t>(Data[0]) << 8) | Data[1];
  // The declared length must cover the rest exactly. A block of just 00 00 is valid and leaves
  // both answer flags false.
  if (total != Size - 2) return adDecodeError;
  std::size_t pos = 2;
  std::set<std::uint16_t> seen;
  while (pos < Size) {
    if (Size - pos < 4) return adDecodeError;
    const std::uint16_t type = static_cast<std::uint16_t>((Data[pos] << 8) | Data[pos + 1]);
    const std::size_t len = (static_cast<std::size_t>(Data[pos + 2]) << 8) | Data[pos + 3];
    pos += 4;
    if (len > Size - pos) return adDecodeError;
    const std::uint8_t *body = Data + pos;
    pos += len;
    // Set before the checks, so that a refusal below reports the extension's type.
    Param = type;
    if (!seen.insert(type).second) return adDecodeError;
    switch (type) {
      case extServerName:
        if (len != 0) return adDecodeError;
        break;
      case extEcPointFormats: {
        if (len < 1 || body[0] != len - 1) return adDecodeError;
        bool uncompressed = false;
        for (std::size_t i = 1; i < len; ++i) uncompressed = uncompressed || body[i] == 0;
        if (!uncompressed) return adIllegalParameter;
        break;
      }
      case extExtendedMasterSecret:
        if (len != 0) return adDecodeError;
        Out.ExtendedMasterSecret = true;
        break;
      case extRenegotiationInfo:
        // On a first handshake the server's renegotiated_connection is empty.
        if (len != 1 || body[0] != 0) return adIllegalParameter;
        Out.RenegotiationInfo = true;
        break;
      default:
        return adUnsupportedExtension;
    }
  }
  Param = 0;
  return 0;
}
