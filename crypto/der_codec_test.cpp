#include "crypto/der_codec.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The dotted form of object identifier contents, and the refusal of contents
// that are not the one DER encoding of an identifier.
TEST(DerOidToText, ReadsTheOneEncodingOfAnIdentifier) {
  struct Case {
    const char *Name;
    std::vector<std::uint8_t> Contents;
    std::string Dotted;  // empty: refused
  };
  const Case cases[] = {
      {"short arcs", {0x2A, 0x01}, "1.2.1"},
      {"a long arc", {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D}, "1.2.840.113549"},
      {"arc 2 above 39", {0x88, 0x37}, "2.999"},
      {"leading 0x80 of a later arc", {0x2A, 0x80, 0x01}, ""},
      {"leading 0x80 of the first arc", {0x80, 0x2A}, ""},
      {"leading 0x80 after a long arc", {0x2A, 0x86, 0x48, 0x80, 0x86, 0x48}, ""},
      {"0x80 inside an arc", {0x2A, 0x81, 0x80, 0x01}, "1.2.16385"},
      {"last arc cut short", {0x2A, 0x86}, ""},
      {"empty", {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DerOidToText(c.Contents.data(), c.Contents.size()), c.Dotted);
  }
}

// Every identifier read back is encoded to the same bytes.
TEST(DerOidToText, WhatIsReadEncodesToTheSameBytes) {
  for (const std::string dotted : {"1.2.1", "1.2.840.113549.1.9.16.1.9", "2.999.3", "0.0"}) {
    SCOPED_TRACE(dotted);
    const std::string der = DerOid(dotted);
    ASSERT_GE(der.size(), 2u);
    const auto *contents = reinterpret_cast<const std::uint8_t *>(der.data()) + 2;
    EXPECT_EQ(DerOidToText(contents, der.size() - 2), dotted);
  }
}

}  // namespace
