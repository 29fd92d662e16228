#pragma once
// The message writer: turns a message in the program's stored form (address
// fields that may name address-book groups, attachments kept as files outside
// the text, private fields) into the RFC 822 / MIME text that goes on the
// wire, collecting the envelope recipients on the way. Also the body encoder
// shared with the message makers, the transfer-encoding detector, the header
// folder and the replacement-part holder.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/ansi_strings.h"
#include "foundation/streams.h"
#include "msgformat/header_encoding.h"
#include "msgformat/message_parser.h"
#include "msgformat/rfc_message.h"

enum TRFCMsgComposeOption : unsigned {
  mcoSaveBCC = 0,
  mcoIgnoreErrors = 1,
  mcoAllow8bit = 2,
  mco8bitHeader = 3,
  mcoEncode64 = 4,
  mcoEncodeUUE = 5,
  mcoEncodeBinHex = 6,
  mcoEncode8bit = 7,
  mcoEncodeQP = 8,
  mcoCheckOutDate = 9,
  mcoIgnoreLists = 10,
  mcoReserved03 = 11,
};

// A set of TRFCMsgComposeOption, one bit each.
class TRFCMsgComposeOptions {
public:
  constexpr TRFCMsgComposeOptions() = default;
  constexpr TRFCMsgComposeOptions(std::initializer_list<TRFCMsgComposeOption> L) {
    for (auto o : L) fBits |= 1u << o;
  }
  constexpr bool Has(TRFCMsgComposeOption O) const { return (fBits >> O) & 1u; }
  constexpr TRFCMsgComposeOptions &operator+=(TRFCMsgComposeOption O) {
    fBits |= 1u << O;
    return *this;
  }
  constexpr std::uint32_t Bits() const { return fBits; }

private:
  std::uint32_t fBits = 0;
};

namespace mime_hash {
constexpr std::uint32_t BIT7 = HeaderNameHash("7BIT");
constexpr std::uint32_t BIT8 = HeaderNameHash("8BIT");
constexpr std::uint32_t BINARY = HeaderNameHash("BINARY");
constexpr std::uint32_t UUE = HeaderNameHash("UUE");
}  // namespace mime_hash

// The transfer encoding for binary content under the options.
std::uint32_t DefaultEncodingForOptions(TRFCMsgComposeOptions Options);
// The header encoding mode of address fields under the options.
THeaderEncodingMode HeaderEncodingForOptions(TRFCMsgComposeOptions Options);

// Encodes Source from its position to its end into Target. True when both
// are nil-free and everything was written; encoder exceptions are logged and
// answer false.
bool EncodeTransferEncoding(std::uint32_t EncodingHash, TStream *Source, TStream *Target, bool AddCRLF,
                            const std::u16string &Name);
// The hash of 7BIT, 8BIT or BINARY; the stream is left at position 0.
std::uint32_t DetectTransferEncoding(TStream *Stream);
// Writes a header line folded to 76 columns, ended by CR LF.
void WriteFoldedHeader(std::string_view Text, TStream &Target);

// A part whose body is to be replaced by M (encoded) and, when H is set, its
// header by H.
class TRFCReplacePartObject : public TObject {
public:
  TRFCReplacePartObject(TRFCMessagePart *AP, TMemoryStream *AM, bool AddCRLF);
  // Frees the old M, encodes AM (from its start) into a new one with the
  // part's transfer encoding.
  void DoEncode(TMemoryStream *AM, bool AddCRLF);

  TRFCMessagePart *P = nullptr;
  std::unique_ptr<TMemoryStream> M;
  std::unique_ptr<TStream> H;
};

// The address-book group lookup: given a group's display name, adds to
// Members the texts (name and address) of its members. Filled at start-up by
// the address book; by default it adds nothing.
using TGroupLookupHook = std::function<void(const std::u16string &GroupName, TStringList &Members)>;
TGroupLookupHook &GroupLookupHook();

// Writes the parsed message Msg (read from Msg.Stream()) to O. Every
// recipient (To, Cc, Bcc, groups expanded) is added to CC when given; when
// AFromAddr is given it receives the envelope sender. Files named by the
// private fields and FILE address members are read only for messages of
// local origin (Msg.fLocalOrigin).
bool ComposeMsg(TRFCMessage &Msg, TStream *O, TStringList *CC, std::u16string *AFromAddr,
                TRFCMsgComposeOptions AOptions);
// Parses the parser's stream and composes its message.
bool ComposeMsg(TRFCMessageParser &Parser, TStream *O, TStringList *CC, std::u16string *AFromAddr,
                TRFCMsgComposeOptions AOptions);
