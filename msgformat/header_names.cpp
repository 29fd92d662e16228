/*
 * Reduces the name at the start of a header line to a 32-bit hash and sorts such hashes into
 * content headers, transfer encodings and months. The switches compare against HeaderNameHash
 * constants, so a hash has to be built with the same folding and CRC steps or nothing matches. No
 * state is kept: each function works from its arguments alone.
 */
#include "msgformat/header_names.h"

#include "foundation/name_hashes.h"

std::uint32_t GetBufHeadingEx(const char *Buf, std::int64_t ALen, char StopChar) {
  // This start value is also the answer for a null buffer or an empty name.
  std::uint32_t crc = 0xFFFFFFFFu;
  if (Buf == nullptr) return crc;
  for (std::int64_t i = 0; i < ALen; ++i) {
    auto b = static_cast<std::uint8_t>(Buf[i]);
    // Blanks are skipped anywhere, not just in front: "Subject :" hashes like "Subject:".
    if (b <= 0x20) continue;
    if (b == ':') break;
    if (b >= 'a' && b <= 'z') {
      b = static_cast<std::uint8_t>(b - 32);
      crc = Crc32Update(&b, 1, crc);
      // A lower-case letter skips the stop test below, so a letter as StopChar can end the name at
      // its upper-case form alone.
      continue;
    }
    // With StopChar '-' the text "content-type" ends after CONTENT- has been hashed, which gives
    // kHashContentPrefix.
    crc = Crc32Update(&b, 1, crc);
    // Bytes other than the folded lower-case letters may stop the name ('-' for the "Content-" prefix).
    if (static_cast<char>(b) == StopChar) break;
  }
  return crc;
}

bool IsContentHeader(std::uint32_t Hash) {
  // Two equal labels in a switch don't compile, so the build itself proves that these names have
  // different hashes.
  switch (Hash) {
    case HeaderNameHash("CONTENT-TYPE"):
    case HeaderNameHash("CONTENT-TRANSFER-ENCODING"):
    case HeaderNameHash("CONTENT-DISPOSITION"):
    case HeaderNameHash("CONTENT-ID"):
    case HeaderNameHash("CONTENT-DESCRIPTION"):
    case HeaderNameHash("CONTENT-BASE"):
    case HeaderNameHash("CONTENT-LOCATION"):
    case HeaderNameHash("CONTENT-LENGTH"):
    case HeaderNameHash("CONTENT-MD5"):
    case HeaderNameHash("CONTENT-DURATION"):
    case HeaderNameHash("CONTENT-IDENTIFIER"):
    case HeaderNameHash("CONTENT-RETURN"):
    case HeaderNameHash("CONTENT-SGML-ENTITY"): return true;
    default: return false;
  }
}

bool IsUUEncodingHash(std::uint32_t Hash) {
  switch (Hash) {
    case HeaderNameHash("UUENCODE"):
    case HeaderNameHash("X-UUENCODE"):
    case HeaderNameHash("UUE"):
    case HeaderNameHash("X-UUE"):
    case HeaderNameHash("UUCODE"):
    case HeaderNameHash("X-UUCODE"): return true;
    default: return false;
  }
}

void EncodingNameFromHash(std::uint32_t Hash, std::string &Name) {
  if (IsUUEncodingHash(Hash)) {
    Name = "uuencode";
    return;
  }
  switch (Hash) {
    case HeaderNameHash("QUOTED-PRINTABLE"): Name = "quoted-printable"; break;
    case HeaderNameHash("BASE64"): Name = "base64"; break;
    case HeaderNameHash("7BIT"): Name = "7bit"; break;
    case HeaderNameHash("BINHEX"): Name = "binhex"; break;
    // There is no case for 8BIT; it comes here together with unknown names.
    default: Name = "8bit"; break;
  }
}

int MonthFromHash(std::uint32_t Hash) {
  switch (Hash) {
    case HeaderNameHash("JAN"):
    case HeaderNameHash("JANUARY"): return 1;
    case HeaderNameHash("FEB"):
    case HeaderNameHash("FEBRUARY"): return 2;
    case HeaderNameHash("MAR"):
    case HeaderNameHash("MARCH"): return 3;
    case HeaderNameHash("APR"):
    case HeaderNameHash("APRIL"): return 4;
    // May is its own short form, and a second equal label would not compile.
    case HeaderNameHash("MAY"): return 5;
    case HeaderNameHash("JUN"):
    case HeaderNameHash("JUNE"): return 6;
    case HeaderNameHash("JUL"):
    case HeaderNameHash("JULY"): return 7;
    case HeaderNameHash("AUG"):
    case HeaderNameHash("AUGUST"): return 8;
    case HeaderNameHash("SEP"):
    case HeaderNameHash("SEPTEMBER"): return 9;
    case HeaderNameHash("OCT"):
    case HeaderNameHash("OCTOBER"): return 10;
    case HeaderNameHash("NOV"):
    case HeaderNameHash("NOVEMBER"): return 11;
    case HeaderNameHash("DEC"):
    case HeaderNameHash("DECEMBER"): return 12;
    default: return 0;
  }
}
