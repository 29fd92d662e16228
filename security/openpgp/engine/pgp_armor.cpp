#include "security/openpgp/engine/pgp_armor.h"

#include <array>
#include <cstring>

namespace {
constexpr std::uint32_t Generator = 0x864CFB;
const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const std::array<std::uint32_t, 256> &CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    t[0] = 0;
    t[1] = Generator;
    for (int i = 1; i < 128; ++i) {
      std::uint32_t v = t[i] << 1;
      if (t[i] & 0x800000) {
        t[2 * i] = (v ^ Generator) & 0xFFFFFF;
        t[2 * i + 1] = v & 0xFFFFFF;
      } else {
        t[2 * i] = v & 0xFFFFFF;
        t[2 * i + 1] = (v ^ Generator) & 0xFFFFFF;
      }
    }
    return t;
  }();
  return table;
}

const std::array<std::uint8_t, 256> &DecodeTable() {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t;
    t.fill(255);
    for (int i = 0; i < 64; ++i) t[static_cast<std::uint8_t>(Alphabet[i])] = static_cast<std::uint8_t>(i);
    t['='] = 127;
    return t;
  }();
  return table;
}

const char *const AcceptedHeaders[] = {"-----BEGIN PGP PUBLIC KEY BLOCK-----", "-----BEGIN PGP SECRET KEY BLOCK-----",
                                       "-----BEGIN PGP PRIVATE KEY BLOCK-----", "-----BEGIN PGP MESSAGE-----",
                                       "-----BEGIN PGP SIGNATURE-----"};

bool StartsWith(const std::string &S, const char *Prefix) { return S.rfind(Prefix, 0) == 0; }
}  // namespace

std::uint32_t PgpCrc24Update(const std::uint8_t *Bytes, std::size_t Count, std::uint32_t Crc) {
  const auto &t = CrcTable();
  for (std::size_t i = 0; i < Count; ++i) Crc = ((Crc << 8) ^ t[((Crc >> 16) ^ Bytes[i]) & 0xFF]) & 0xFFFFFF;
  return Crc;
}

void Radix64EncodeGroup(const std::uint8_t *B, int Count, char Out[4]) {
  std::uint32_t v = static_cast<std::uint32_t>(B[0]) << 16;
  if (Count > 1) v |= static_cast<std::uint32_t>(B[1]) << 8;
  if (Count > 2) v |= B[2];
  Out[0] = Alphabet[(v >> 18) & 63];
  Out[1] = Alphabet[(v >> 12) & 63];
  Out[2] = Count > 1 ? Alphabet[(v >> 6) & 63] : '=';
  Out[3] = Count > 2 ? Alphabet[v & 63] : '=';
}

int Radix64DecodeLine(const char *C, std::size_t Length, std::string &Out) {
  if (Length < 4) return -1;
  if (Length % 4 != 0) return 1;
  const auto &t = DecodeTable();
  for (std::size_t i = 0; i < Length; i += 4) {
    std::uint8_t v[4];
    for (int k = 0; k < 4; ++k) v[k] = t[static_cast<std::uint8_t>(C[i + k])];
    // Only the last two characters of a group may be the pad.
    if (v[0] > 63 || v[1] > 63 || v[2] == 255 || v[3] == 255) return 1;
    Out.push_back(static_cast<char>((v[0] << 2) | (v[1] >> 4)));
    if (v[2] == 127) continue;
    Out.push_back(static_cast<char>(((v[1] & 15) << 4) | (v[2] >> 2)));
    if (v[3] == 127) continue;
    Out.push_back(static_cast<char>(((v[2] & 3) << 6) | v[3]));
  }
  return 0;
}

std::string PgpArmorLabel(const std::string &Binary) {
  int tag = Binary.empty() ? 0 : (static_cast<std::uint8_t>(Binary[0]) >> 2) & 0x1F;
  // Old-format CTBs carry the tag in bits 2..5.
  tag &= 0x0F;
  switch (tag) {
    case 2: return "SIGNATURE";
    case 5: return "SECRET KEY BLOCK";
    case 6: return "PUBLIC KEY BLOCK";
    default: return "MESSAGE";
  }
}

int PgpArmorEncode(const std::string &Binary, const std::string &Comment, bool FullArmor, std::string &Text) {
  if (Binary.empty()) return 1;
  const std::string label = PgpArmorLabel(Binary);
  std::string out;
  out.reserve(Binary.size() * 4 / 3 + Binary.size() / 24 + 256);
  if (FullArmor) {
    out += "-----BEGIN PGP " + label + "-----\r\nVersion: 2.6\r\n";
    if (!Comment.empty()) out += "Comment: " + Comment + "\r\n";
    out += "\r\n";
  }
  std::uint32_t crc = PgpCrc24Init;
  const auto *b = reinterpret_cast<const std::uint8_t *>(Binary.data());
  std::size_t groups = 0;
  for (std::size_t i = 0; i < Binary.size(); i += 3) {
    int n = static_cast<int>(std::min<std::size_t>(3, Binary.size() - i));
    crc = PgpCrc24Update(b + i, static_cast<std::size_t>(n), crc);
    char g[4];
    Radix64EncodeGroup(b + i, n, g);
    out.append(g, 4);
    if (++groups % 16 == 0) out += "\r\n";
  }
  if (groups % 16 != 0) out += "\r\n";
  const std::uint8_t c[3] = {static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 8),
                             static_cast<std::uint8_t>(crc)};
  char g[4];
  Radix64EncodeGroup(c, 3, g);
  out += '=';
  out.append(g, 4);
  if (FullArmor) out += "\r\n-----END PGP " + label + "-----\r\n\r\n";
  Text = std::move(out);
  return 0;
}

std::vector<std::string> PgpSplitLines(const std::string &Text) {
  std::vector<std::string> lines;
  std::size_t start = 0, i = 0;
  while (i < Text.size()) {
    if (Text[i] == '\r' || Text[i] == '\n') {
      lines.emplace_back(Text, start, i - start);
      if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < Text.size()) lines.emplace_back(Text, start);
  return lines;
}

std::string PgpJoinLines(const std::vector<std::string> &Lines) {
  std::string out;
  for (const auto &l : Lines) out += l + "\r\n";
  return out;
}

std::string PgpTrimRight(const std::string &Line) {
  std::size_t n = Line.size();
  while (n > 0 && static_cast<std::uint8_t>(Line[n - 1]) <= 32) --n;
  return Line.substr(0, n);
}

int PgpArmorDecode(const std::string &Text, std::string &Binary) {
  const auto lines = PgpSplitLines(Text);
  std::size_t i = 0;
  while (i < lines.size() && !StartsWith(lines[i], "-----BEGIN PGP ")) ++i;
  if (i == lines.size()) return 1;
  bool accepted = false;
  for (const char *h : AcceptedHeaders) accepted = accepted || lines[i] == h;
  if (!accepted) return 1;
  // The header block ends at the first empty line, when one comes before any END line.
  std::size_t body = i + 1;
  for (std::size_t k = i + 1; k < lines.size(); ++k) {
    if (StartsWith(lines[k], "-----END PGP ")) break;
    if (lines[k].empty()) {
      body = k + 1;
      break;
    }
  }
  std::string out;
  std::uint32_t crc = PgpCrc24Init, expected = 0;
  bool seen = false, ended = false;
  for (std::size_t k = body; k < lines.size() && !ended; ++k) {
    const std::string line = PgpTrimRight(lines[k]);
    if (line.empty()) {
      if (!seen) return 1;
      ended = true;
    } else if (seen && StartsWith(line, "-----END PGP")) {
      ended = true;
    } else if (line[0] == '=') {
      std::string c;
      if (seen || line.size() != 5 || Radix64DecodeLine(line.data() + 1, 4, c) != 0 || c.size() != 3) return 1;
      expected = (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[0])) << 16) |
                 (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[1])) << 8) | static_cast<std::uint8_t>(c[2]);
      seen = true;
    } else {
      if (seen) return 1;
      const std::size_t before = out.size();
      if (Radix64DecodeLine(line.data(), line.size(), out) != 0) return 1;
      crc = PgpCrc24Update(reinterpret_cast<const std::uint8_t *>(out.data()) + before, out.size() - before, crc);
    }
  }
  if (!seen || crc != expected) return 1;
  Binary = std::move(out);
  return 0;
}

std::string PgpClearSignedText(const std::string &Text) {
  std::vector<std::string> lines = PgpSplitLines(Text);
  for (auto &l : lines) l = PgpTrimRight(l);
  return PgpJoinLines(lines);
}

std::string PgpClearSignLayout(const std::string &SignedText, const std::string &ArmoredSignature) {
  std::string out = "-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: MD5\r\n\r\n";
  for (const auto &l : PgpSplitLines(SignedText)) {
    if ((!l.empty() && l[0] == '-') || l.rfind("From ", 0) == 0) out += "- ";
    out += l + "\r\n";
  }
  out += "\r\n";
  out += ArmoredSignature;
  return out;
}

void PgpScanArmorBlocks(const std::string &Text, bool SignedOnly, const TPgpScanHandlers &H) {
  enum { Outside, InBlock, InSigned } state = Outside;
  std::vector<std::string> collected, block;
  std::string signedText;
  bool haveSigned = false;
  for (const std::string &raw : PgpSplitLines(Text)) {
    switch (state) {
      case Outside:
        if (raw.compare(0, 15, "-----BEGIN PGP ") == 0) {
          std::size_t a = 0, b = raw.size();
          while (a < b && static_cast<std::uint8_t>(raw[a]) <= 32) ++a;
          while (b > a && static_cast<std::uint8_t>(raw[b - 1]) <= 32) --b;
          if (raw.compare(a, b - a, "-----BEGIN PGP SIGNED MESSAGE-----") == 0) {
            state = InSigned;
            collected.clear();
          } else {
            state = InBlock;
            block.assign(1, raw);
          }
        } else if (!SignedOnly && H.Line) {
          H.Line(raw);
        }
        break;
      case InSigned:
        if (raw.compare(0, 15, "-----BEGIN PGP ") == 0) {
          std::size_t k = 0;
          while (k < collected.size() && !collected[k].empty()) ++k;
          std::vector<std::string> lines;
          // The "Hash:" header block ends at the first empty line.
          std::size_t first = k < collected.size() ? k + 1 : collected.size();
          std::size_t last = collected.size();
          // The writer puts an empty line before the signature; a text from
          // elsewhere may not have one, and keeps its last line then.
          if (last > first && collected[last - 1].empty()) --last;
          for (std::size_t j = first; j < last; ++j) {
            const std::string &l = collected[j];
            lines.push_back(l.rfind("- ", 0) == 0 ? l.substr(2) : l);
          }
          signedText = PgpJoinLines(lines);
          haveSigned = true;
          collected.clear();
          state = InBlock;
          block.assign(1, raw);
        } else {
          collected.push_back(PgpTrimRight(raw));
        }
        break;
      case InBlock: {
        std::string line = PgpTrimRight(raw);
        const bool end = line.compare(0, 13, "-----END PGP ") == 0;
        block.push_back(std::move(line));
        if (end) {
          if (H.Block) H.Block(PgpJoinLines(block), haveSigned ? &signedText : nullptr);
          haveSigned = false;
          signedText.clear();
          block.clear();
          state = Outside;
        }
        break;
      }
    }
  }
}
