#include "foundation/packed_hex.h"

namespace {

int DigitOf(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace

THexCase PackableHex(std::string_view Text) {
  if (Text.empty() || Text.size() % 2 != 0) return THexCase::None;
  bool Lower = false, Upper = false;
  for (const char C : Text) {
    if (C >= 'a' && C <= 'f') Lower = true;
    else if (C >= 'A' && C <= 'F') Upper = true;
    else if (C < '0' || C > '9') return THexCase::None;
  }
  if (Lower && Upper) return THexCase::None;
  return Upper ? THexCase::Upper : THexCase::Lower;
}

void PackHex(std::string_view Text, char *Out) {
  for (std::size_t I = 0; I + 1 < Text.size(); I += 2)
    *Out++ = static_cast<char>(static_cast<unsigned char>(DigitOf(Text[I]) << 4 | DigitOf(Text[I + 1])));
}

void UnpackHex(std::string_view Bytes, THexCase C, char *Out) {
  const char *Digits = C == THexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (const char B : Bytes) {
    const auto U = static_cast<unsigned char>(B);
    *Out++ = Digits[U >> 4];
    *Out++ = Digits[U & 0x0F];
  }
}
