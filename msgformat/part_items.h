#pragma once
// The numbers of the string items of a MIME part.

#include <cstdint>

// The string items of a part (TRFCMessagePart::GetItem / SetItem); an
// attachment made from a part keeps them under the same numbers.
namespace part_item {
constexpr std::int32_t MainType = 8;             // media type, upper-cased
constexpr std::int32_t SubType = 9;              // media subtype, upper-cased
constexpr std::int32_t ContentID = 12;
constexpr std::int32_t ContentMD5 = 13;
constexpr std::int32_t ContentLocation = 16;
constexpr std::int32_t TransferEncoding = 17;    // upper-cased
constexpr std::int32_t Charset = 18;             // upper-cased
constexpr std::int32_t Boundary = 19;
constexpr std::int32_t Name = 21;                // Content-Type name or filename
constexpr std::int32_t DispositionName = 22;     // Content-Disposition filename or name
constexpr std::int32_t ReportType = 23;
constexpr std::int32_t Description = 25;
constexpr std::int32_t Disposition = 26;         // disposition type, upper-cased
constexpr std::int32_t PartialID = 29;           // message/partial id
constexpr std::int32_t AccessType = 30;          // upper-cased
constexpr std::int32_t Expiration = 31;          // upper-cased
constexpr std::int32_t Size = 32;
constexpr std::int32_t Permission = 33;          // upper-cased
constexpr std::int32_t Site = 34;
constexpr std::int32_t Directory = 35;
constexpr std::int32_t Mode = 36;                // upper-cased
constexpr std::int32_t Server = 37;
constexpr std::int32_t Subject = 38;
constexpr std::int32_t PartialNumber = 52;       // message/partial number
constexpr std::int32_t PartialTotal = 53;        // message/partial total
constexpr std::int32_t ContentFile = 54;         // X-Content-File, still RFC 2047 encoded
constexpr std::int32_t MicAlg = 58;
constexpr std::int32_t SMIMEType = 59;
constexpr std::int32_t Protocol = 60;            // trimmed
constexpr std::int32_t ProtocolType = 61;        // the protocol's type
constexpr std::int32_t ProtocolSubType = 62;     // the protocol's subtype
constexpr std::int32_t HashOnlyField = 81;       // the field known by its name hash only
constexpr std::int32_t Format = 84;              // upper-cased
constexpr std::int32_t ParamType = 85;
constexpr std::int32_t ParamMin = 86;
constexpr std::int32_t ParamMax = 87;
constexpr std::int32_t ParamMandatory = 88;
constexpr std::int32_t RemoteSize = 89;          // X-IMAP-Size: the body is kept on the server
constexpr std::int32_t ParamExternal = 90;
constexpr std::int32_t ParamExValName = 91;
constexpr std::int32_t ParamDefault = 92;
constexpr std::int32_t ParamInternData = 94;
constexpr std::int32_t ParamCspScope = 95;
constexpr std::int32_t ParamCLoadFrom = 96;
constexpr std::int32_t ParamCSavePartO = 97;
constexpr std::int32_t ParamSpScope = 98;
constexpr std::int32_t ParamLoadFrom = 99;
constexpr std::int32_t ParamSavePartO = 100;
constexpr std::int32_t ParamCCalcK = 101;
constexpr std::int32_t ParamSCalcK = 102;
constexpr std::int32_t ParamCDecimal = 110;
constexpr std::int32_t ParamSDecimal = 111;
}  // namespace part_item
