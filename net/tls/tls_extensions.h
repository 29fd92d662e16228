#pragma once
// The extensions of the TLS 1.2 hello: server_name, supported_groups,
// ec_point_formats, signature_algorithms, extended_master_secret and
// renegotiation_info, and the check of what the server answers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/tls/tls_types.h"

enum : std::uint16_t {
  extServerName = 0,
  extSupportedGroups = 10,
  extEcPointFormats = 11,
  extSignatureAlgorithms = 13,
  extExtendedMasterSecret = 23,
  extRenegotiationInfo = 0xFF01,
};

// The groups and signature schemes offered, in order of preference.
extern const std::uint16_t kOfferedGroups[3];
extern const std::uint16_t kOfferedSignatureSchemes[9];

// Whether Name may go into server_name: a host name, not an IP literal.
bool IsServerNameSendable(const std::string &Name);
// The extensions block of the ClientHello (with its 16-bit length in front).
std::vector<std::uint8_t> BuildClientHelloExtensions(const std::string &ServerName);

// What the server answered.
struct TServerHelloExtensions {
  bool Present = false;  // an extensions block followed the compression method
  bool ExtendedMasterSecret = false;
  bool RenegotiationInfo = false;
};
// Decodes the extensions block at Data (after the compression method, Size
// bytes to the message's end). Answers 0 or an alert description: 50 for a
// malformed block or a duplicate, 110 for an extension not offered, 47 for
// a renegotiation_info with data or point formats without the uncompressed one.
int ParseServerHelloExtensions(const std::uint8_t *Data, std::size_t Size, TServerHelloExtensions &Out,
                               std::int32_t &Param);
