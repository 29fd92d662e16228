#include "foundation/packed_hex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Text packs only where its bytes read back exactly, case included; packed
// text reads back byte for byte, and the bytes are two digits each.
TEST(PackedHex, PacksOnlyWhatReadsBackExactly) {
  struct TCase {
    const char *Name;
    std::string Text;
    THexCase Want;
    std::string Bytes;  // the packed form, when it packs
  } Cases[] = {
      {"empty", "", THexCase::None, ""},
      {"one digit", "7", THexCase::None, ""},
      {"odd length", "abc", THexCase::None, ""},
      {"digits only", "0123456789", THexCase::Lower, "\x01\x23\x45\x67\x89"},
      {"lower case", "00000001a1b2c3d4", THexCase::Lower, std::string("\x00\x00\x00\x01\xa1\xb2\xc3\xd4", 8)},
      {"upper case", "00000001A1B2C3D4", THexCase::Upper, std::string("\x00\x00\x00\x01\xa1\xb2\xc3\xd4", 8)},
      {"all letters", "ffFF", THexCase::None, ""},
      {"mixed case", "aBcD", THexCase::None, ""},
      {"beyond f", "0g", THexCase::None, ""},
      {"beyond F", "G0", THexCase::None, ""},
      {"punctuation", "ab:cd", THexCase::None, ""},
      {"a blank", "ab cd ", THexCase::None, ""},
      {"a NUL", std::string("ab\0d", 4), THexCase::None, ""},
      {"the bytes next to the digits", "/0:9@A`a", THexCase::None, ""},
      {"eight bits", "\xe4\xf6", THexCase::None, ""},
      {"every lower digit", "0123456789abcdef", THexCase::Lower, "\x01\x23\x45\x67\x89\xab\xcd\xef"},
      {"every upper digit", "0123456789ABCDEF", THexCase::Upper, "\x01\x23\x45\x67\x89\xab\xcd\xef"},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_EQ(PackableHex(C.Text), C.Want);
    if (C.Want == THexCase::None) continue;
    std::string Packed(C.Text.size() / 2, '\x55');
    PackHex(C.Text, Packed.data());
    EXPECT_EQ(Packed, C.Bytes);
    std::string Back(C.Text.size(), '?');
    UnpackHex(Packed, C.Want, Back.data());
    EXPECT_EQ(Back, C.Text);
  }
  // Every byte value reads back in either case.
  std::string All;
  for (int B = 0; B < 256; ++B) All.push_back(static_cast<char>(B));
  for (const THexCase C : {THexCase::Lower, THexCase::Upper}) {
    std::string Text(All.size() * 2, '?');
    UnpackHex(All, C, Text.data());
    ASSERT_EQ(PackableHex(Text), C);
    std::string Bytes(All.size(), '\0');
    PackHex(Text, Bytes.data());
    EXPECT_EQ(Bytes, All);
  }
}

}  // namespace
