#pragma once
// ASCII armour of the OpenPGP engine: CRC-24, radix-64, the armour writer and
// reader, the clear-signed layout and the scanner that splits a text into
// armoured blocks, clear-signed texts and ordinary lines. Texts are 8-bit;
// every line end written is CR LF.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The CRC-24 of OpenPGP armour, continued over Count bytes.
std::uint32_t PgpCrc24Update(const std::uint8_t *Bytes, std::size_t Count, std::uint32_t Crc);
constexpr std::uint32_t PgpCrc24Init = 0xB704CE;

// One group of 1 to 3 bytes as 4 radix-64 characters ("=" padded).
void Radix64EncodeGroup(const std::uint8_t *Bytes, int Count, char Out[4]);
// Appends the bytes of one line: 0, -1 for fewer than 4 characters, 1 for a
// length not a multiple of 4 or a character outside the alphabet.
int Radix64DecodeLine(const char *Chars, std::size_t Length, std::string &Out);

// The armour label of binary data by the tag of its first packet.
std::string PgpArmorLabel(const std::string &Binary);
// Armours Binary: 0 and the text, 1 for empty data. Without full armour only
// the body and the checksum line are written.
int PgpArmorEncode(const std::string &Binary, const std::string &Comment, bool FullArmor, std::string &Text);
// Finds and reads the first armoured block in Text: 0 and the bytes, 1 on any failure.
int PgpArmorDecode(const std::string &Text, std::string &Binary);

// Splits a text into lines at CR, LF or CR LF.
std::vector<std::string> PgpSplitLines(const std::string &Text);
// Lines joined with CR LF after each.
std::string PgpJoinLines(const std::vector<std::string> &Lines);
// Removes trailing bytes of value 32 or less.
std::string PgpTrimRight(const std::string &Line);

// The text a clear signature covers: the lines of Text, trailing blanks
// removed, each ending with CR LF.
std::string PgpClearSignedText(const std::string &Text);
// The whole clear-signed message from the signed text (as made by
// PgpClearSignedText) and the armoured signature.
std::string PgpClearSignLayout(const std::string &SignedText, const std::string &ArmoredSignature);

// The block scanner. Ordinary lines go to Line (unless SignedOnly); each
// complete block goes to Block with the signed text before it (HasSigned).
struct TPgpScanHandlers {
  std::function<void(const std::string &Line)> Line;
  std::function<void(const std::string &Block, const std::string *SignedText)> Block;
};
void PgpScanArmorBlocks(const std::string &Text, bool SignedOnly, const TPgpScanHandlers &Handlers);
