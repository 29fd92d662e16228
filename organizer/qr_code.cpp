#include "organizer/qr_code.h"

#include <array>
#include <cstdlib>

#include "foundation/charsets.h"
#include "foundation/messages.h"

namespace {

[[noreturn]] void Fail(const std::string &Message) { throw EQRCodeError(Message.c_str()); }

constexpr int kLevelIndexCount = 4;

// Table rows are L, M, Q, H; the level codes are L 1, M 0, Q 3, H 2.
int LevelIndex(int Level) {
  switch (Level) {
    case QRErrorCorrectLevelL: return 0;
    case QRErrorCorrectLevelM: return 1;
    case QRErrorCorrectLevelQ: return 2;
    case QRErrorCorrectLevelH: return 3;
  }
  Fail("e: " + std::to_string(Level));
}

// Error correction codewords per block, by level and version.
constexpr std::array<std::array<std::int8_t, 41>, kLevelIndexCount> kEcPerBlock = {{
    {-1, 7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
}};

// Error correction blocks, by level and version.
constexpr std::array<std::array<std::int8_t, 41>, kLevelIndexCount> kBlockCount = {{
    {-1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {-1, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {-1, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {-1, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
}};

void CheckTypeNumber(int TypeNumber) {
  if (TypeNumber < 1 || TypeNumber > 40) Fail("type:" + std::to_string(TypeNumber));
}

// The alignment pattern centres of a version (none for version 1).
std::vector<int> AlignmentPositions(int TypeNumber) {
  if (TypeNumber == 1) return {};
  int count = TypeNumber / 7 + 2;
  int size = 17 + 4 * TypeNumber;
  int step = TypeNumber == 32 ? 26 : (TypeNumber * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
  std::vector<int> result(count);
  result[0] = 6;
  for (int i = count - 1, pos = size - 7; i >= 1; --i, pos -= step) result[i] = pos;
  return result;
}

// The modules of a version left for codewords once the function patterns are placed.
int DataModules(int TypeNumber) {
  int result = (16 * TypeNumber + 128) * TypeNumber + 64;
  if (TypeNumber >= 2) {
    int align = TypeNumber / 7 + 2;
    result -= (25 * align - 10) * align - 55;
    if (TypeNumber >= 7) result -= 36;
  }
  return result;
}

// GF(256) over the field polynomial 0x11D.
struct TGaloisField {
  std::array<int, 256> exp{};
  std::array<int, 256> log{};
  TGaloisField() {
    for (int i = 0; i < 8; ++i) exp[i] = 1 << i;
    for (int i = 8; i < 256; ++i) exp[i] = exp[i - 4] ^ exp[i - 5] ^ exp[i - 6] ^ exp[i - 8];
    for (int i = 0; i < 255; ++i) log[exp[i]] = i;
  }
  int glog(int N) const {
    if (N < 1) Fail("log(" + std::to_string(N) + ")");
    return log[N];
  }
  int gexp(int N) const {
    N %= 255;
    if (N < 0) N += 255;
    return exp[N];
  }
};

const TGaloisField &Field() {
  static const TGaloisField field;
  return field;
}

// The product of (x + 2^i) for i below Degree, highest power first.
std::vector<int> GeneratorPolynomial(int Degree) {
  const TGaloisField &gf = Field();
  std::vector<int> poly{1};
  for (int i = 0; i < Degree; ++i) {
    std::vector<int> next(poly.size() + 1, 0);
    for (std::size_t k = 0; k < poly.size(); ++k) {
      next[k] ^= poly[k];
      if (poly[k] != 0) next[k + 1] ^= gf.gexp(gf.glog(poly[k]) + i);
    }
    poly = std::move(next);
  }
  return poly;
}

int AlphaNumCode(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'Z') return C - 'A' + 10;
  if (C >= 'a' && C <= 'z') return C - 'a' + 10;
  switch (C) {
    case ' ': return 36;
    case '$': return 37;
    case '%': return 38;
    case '*': return 39;
    case '+': return 40;
    case '-': return 41;
    case '.': return 42;
    case '/': return 43;
    case ':': return 44;
  }
  Fail("The text contains an invalid character :" + std::string(1, C));
}

int BchDigit(int Data) {
  int digit = 0;
  while (Data != 0) {
    ++digit;
    Data >>= 1;
  }
  return digit;
}

// Data extended by the remainder of its division by the BCH generator G.
int BchCode(int Data, int Bits, int G) {
  int d = Data << Bits;
  while (BchDigit(d) - BchDigit(G) >= 0) d ^= G << (BchDigit(d) - BchDigit(G));
  return (Data << Bits) | d;
}

}  // namespace

void TBitBuffer::put(long long Num, int Leng) {
  unsigned long long value = static_cast<unsigned long long>(Num < 0 ? -Num : Num);
  for (int i = Leng - 1; i >= 0; --i) putBit((value >> i) & 1);
}

void TBitBuffer::putBit(bool Bit) {
  if (length_ / 8 >= static_cast<int>(buffer.size())) buffer.push_back(0);
  if (Bit) buffer[length_ / 8] |= static_cast<std::uint8_t>(0x80 >> (length_ % 8));
  ++length_;
}

int TQRNumber::getLength() const { return static_cast<int>(data_.size()); }

void TQRNumber::write(TBitBuffer &Buffer) const {
  for (char c : data_)
    if (c < '0' || c > '9')
      Fail("The text contains an invalid character :" +
                         std::to_string(static_cast<unsigned char>(c)));
  std::size_t i = 0;
  for (; i + 2 < data_.size(); i += 3) Buffer.put(std::stoi(data_.substr(i, 3)), 10);
  if (data_.size() - i == 2) Buffer.put(std::stoi(data_.substr(i, 2)), 7);
  else if (data_.size() - i == 1) Buffer.put(data_[i] - '0', 4);
}

int TQRAlphaNum::getLength() const { return static_cast<int>(data_.size()); }

void TQRAlphaNum::write(TBitBuffer &Buffer) const {
  std::size_t i = 0;
  for (; i + 1 < data_.size(); i += 2) Buffer.put(AlphaNumCode(data_[i]) * 45 + AlphaNumCode(data_[i + 1]), 11);
  if (i < data_.size()) Buffer.put(AlphaNumCode(data_[i]), 6);
}

int TQR8BitByte::getLength() const { return static_cast<int>(data_.size()); }

void TQR8BitByte::write(TBitBuffer &Buffer) const {
  for (char c : data_) Buffer.put(static_cast<unsigned char>(c), 8);
}

namespace qr {

int detectMode(std::u16string_view Text) {
  auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  bool numeric = !Text.empty();
  for (char16_t c : Text)
    if (!isDigit(c)) numeric = false;
  if (numeric) return QRModeNumber;
  for (char16_t c : Text)
    if (!isDigit(c) && !(c >= u'A' && c <= u'Z') && std::u16string_view(u" $%*+-./:").find(c) == std::u16string_view::npos)
      return QRMode8BitByte;
  return QRModeAlphaNum;
}

int getLengthInBits(int Mode, int TypeNumber) {
  if (TypeNumber > 40) Fail("type:" + std::to_string(TypeNumber));
  int band = TypeNumber < 10 ? 0 : TypeNumber < 27 ? 1 : 2;
  switch (Mode) {
    case QRModeNumber: return std::array{10, 12, 14}[band];
    case QRModeAlphaNum: return std::array{9, 11, 13}[band];
    case QRMode8BitByte: return std::array{8, 16, 16}[band];
  }
  Fail("mode: " + std::to_string(Mode));
}

std::vector<TRSBlock> rsBlocksFor(int TypeNumber, int Level) {
  CheckTypeNumber(TypeNumber);
  int level = LevelIndex(Level);
  int blocks = kBlockCount[level][TypeNumber];
  int ec = kEcPerBlock[level][TypeNumber];
  int total = DataModules(TypeNumber) / 8;
  int shortBlocks = blocks - total % blocks;
  int shortTotal = total / blocks;
  std::vector<TRSBlock> result;
  for (int i = 0; i < blocks; ++i) {
    int blockTotal = shortTotal + (i < shortBlocks ? 0 : 1);
    result.push_back({blockTotal, blockTotal - ec});
  }
  return result;
}

int maxCharacters(int TypeNumber, int Level, int Mode) {
  LevelIndex(Level);
  int dataBits = 0;
  for (const TRSBlock &block : rsBlocksFor(TypeNumber, Level)) dataBits += block.dataCount * 8;
  if (Mode != QRModeNumber && Mode != QRModeAlphaNum && Mode != QRMode8BitByte)
    Fail("m: " + std::to_string(Mode));
  int bits = dataBits - 4 - getLengthInBits(Mode, TypeNumber);
  switch (Mode) {
    case QRModeNumber: return bits / 10 * 3 + (bits % 10 >= 7 ? 2 : bits % 10 >= 4 ? 1 : 0);
    case QRModeAlphaNum: return bits / 11 * 2 + (bits % 11 >= 6 ? 1 : 0);
    default: return bits / 8;
  }
}

std::vector<std::uint8_t> dataCodewords(int TypeNumber, int Level,
                                        const std::vector<std::unique_ptr<TQRData>> &DataList) {
  int capacity = 0;
  for (const TRSBlock &block : rsBlocksFor(TypeNumber, Level)) capacity += block.dataCount * 8;
  TBitBuffer buffer;
  for (const auto &data : DataList) {
    buffer.put(data->getMode(), 4);
    buffer.put(data->getLength(), getLengthInBits(data->getMode(), TypeNumber));
    data->write(buffer);
  }
  if (buffer.getLengthInBits() > capacity) throw EQRCodeError(GetLngString(3375));
  if (buffer.getLengthInBits() + 4 <= capacity) buffer.put(0, 4);
  while (buffer.getLengthInBits() % 8 != 0) buffer.putBit(false);
  for (bool ec = true; buffer.getLengthInBits() < capacity; ec = !ec) buffer.put(ec ? 0xEC : 0x11, 8);
  return buffer.bytes();
}

std::vector<std::uint8_t> errorCorrectionCodewords(const std::vector<std::uint8_t> &Data, int EcCount) {
  const TGaloisField &gf = Field();
  std::vector<int> generator = GeneratorPolynomial(EcCount);
  // The remainder of Data x^EcCount divided by the generator, by long division.
  std::vector<int> rest(Data.begin(), Data.end());
  rest.resize(Data.size() + EcCount, 0);
  for (std::size_t i = 0; i < Data.size(); ++i) {
    int lead = rest[i];
    if (lead == 0) continue;
    int ratio = gf.glog(lead);
    for (std::size_t k = 0; k < generator.size(); ++k)
      if (generator[k] != 0) rest[i + k] ^= gf.gexp(gf.glog(generator[k]) + ratio);
  }
  return std::vector<std::uint8_t>(rest.end() - EcCount, rest.end());
}

std::vector<std::uint8_t> encodeDataCodewords(int TypeNumber, int Level,
                                              const std::vector<std::unique_ptr<TQRData>> &DataList) {
  std::vector<TRSBlock> blocks = rsBlocksFor(TypeNumber, Level);
  std::vector<std::uint8_t> data = dataCodewords(TypeNumber, Level, DataList);
  std::vector<std::vector<std::uint8_t>> dataParts, ecParts;
  std::size_t offset = 0, maxData = 0, maxEc = 0;
  for (const TRSBlock &block : blocks) {
    std::vector<std::uint8_t> part(data.begin() + offset, data.begin() + offset + block.dataCount);
    offset += block.dataCount;
    ecParts.push_back(errorCorrectionCodewords(part, block.totalCount - block.dataCount));
    maxData = std::max(maxData, part.size());
    maxEc = std::max(maxEc, ecParts.back().size());
    dataParts.push_back(std::move(part));
  }
  std::vector<std::uint8_t> result;
  for (std::size_t i = 0; i < maxData; ++i)
    for (const auto &part : dataParts)
      if (i < part.size()) result.push_back(part[i]);
  for (std::size_t i = 0; i < maxEc; ++i)
    for (const auto &part : ecParts)
      if (i < part.size()) result.push_back(part[i]);
  return result;
}

bool maskBit(int MaskPattern, int Row, int Col) {
  int i = Row, j = Col;
  switch (MaskPattern) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    case 7: return ((i * j) % 3 + (i + j) % 2) % 2 == 0;
  }
  Fail("mask:" + std::to_string(MaskPattern));
}

}  // namespace qr

void TQRCode::setTypeNumber(int TypeNumber) {
  CheckTypeNumber(TypeNumber);
  typeNumber = TypeNumber;
}

void TQRCode::setErrorCorrectLevel(int Level) {
  LevelIndex(Level);
  errorCorrectLevelD = Level;
}

void TQRCode::addData(std::u16string_view Text, int Mode) {
  if (Mode == QRModeAuto) Mode = qr::detectMode(Text);
  std::string utf8 = UnicodeToCodePage(Text, CP_UTF8);
  switch (Mode) {
    case QRModeNumber: qrDataList.push_back(std::make_unique<TQRNumber>(utf8)); break;
    case QRModeAlphaNum: qrDataList.push_back(std::make_unique<TQRAlphaNum>(utf8)); break;
    case QRMode8BitByte: qrDataList.push_back(std::make_unique<TQR8BitByte>(utf8)); break;
    default: Fail("mode:" + std::to_string(Mode));
  }
}

void TQRCode::setupPositionProbePattern(int Row, int Col) {
  for (int r = -1; r <= 7; ++r) {
    if (Row + r < 0 || Row + r >= moduleCount) continue;
    for (int c = -1; c <= 7; ++c) {
      if (Col + c < 0 || Col + c >= moduleCount) continue;
      bool dark = (r >= 0 && r <= 6 && (c == 0 || c == 6)) || (c >= 0 && c <= 6 && (r == 0 || r == 6)) ||
                  (r >= 2 && r <= 4 && c >= 2 && c <= 4);
      at(Row + r, Col + c) = dark ? 1 : 2;
    }
  }
}

void TQRCode::setupPositionAdjustPattern() {
  std::vector<int> pos = AlignmentPositions(typeNumber);
  for (int row : pos)
    for (int col : pos) {
      if (at(row, col) != 0) continue;
      for (int r = -2; r <= 2; ++r)
        for (int c = -2; c <= 2; ++c)
          at(row + r, col + c) = (std::abs(r) == 2 || std::abs(c) == 2 || (r == 0 && c == 0)) ? 1 : 2;
    }
}

void TQRCode::setupTimingPattern() {
  for (int i = 8; i < moduleCount - 8; ++i) {
    if (at(i, 6) == 0) at(i, 6) = i % 2 == 0 ? 1 : 2;
    if (at(6, i) == 0) at(6, i) = i % 2 == 0 ? 1 : 2;
  }
}

void TQRCode::setupTypeInfo(bool Test, int MaskPattern) {
  int bits = BchCode(errorCorrectLevelD << 3 | MaskPattern, 10, 0x537) ^ 0x5412;
  for (int i = 0; i < 15; ++i) {
    std::uint8_t value = !Test && ((bits >> i) & 1) ? 1 : 2;
    int row = i < 6 ? i : i < 8 ? i + 1 : moduleCount - 15 + i;
    at(row, 8) = value;
    int col = i < 8 ? moduleCount - i - 1 : i < 9 ? 7 : 14 - i;
    at(8, col) = value;
  }
  at(moduleCount - 8, 8) = Test ? 2 : 1;
}

void TQRCode::setupTypeNumber(bool Test) {
  int bits = BchCode(typeNumber, 12, 0x1F25);
  for (int i = 0; i < 18; ++i) {
    std::uint8_t value = !Test && ((bits >> i) & 1) ? 1 : 2;
    at(i / 3, i % 3 + moduleCount - 11) = value;
    at(i % 3 + moduleCount - 11, i / 3) = value;
  }
}

void TQRCode::mapData(const std::vector<std::uint8_t> &Data, int MaskPattern) {
  int inc = -1;
  int row = moduleCount - 1;
  int bitIndex = 7;
  std::size_t byteIndex = 0;
  for (int col = moduleCount - 1; col > 0; col -= 2) {
    if (col == 6) --col;
    for (;;) {
      for (int c = 0; c < 2; ++c) {
        if (at(row, col - c) != 0) continue;
        bool dark = byteIndex < Data.size() && ((Data[byteIndex] >> bitIndex) & 1);
        if (qr::maskBit(MaskPattern, row, col - c)) dark = !dark;
        at(row, col - c) = dark ? 1 : 2;
        if (--bitIndex < 0) {
          ++byteIndex;
          bitIndex = 7;
        }
      }
      row += inc;
      if (row < 0 || row >= moduleCount) {
        row -= inc;
        inc = -inc;
        break;
      }
    }
  }
}

void TQRCode::makeWithMask(bool Test, int MaskPattern) {
  qr::maskBit(MaskPattern, 0, 0);
  std::vector<std::uint8_t> data = qr::encodeDataCodewords(typeNumber, errorCorrectLevelD, qrDataList);
  moduleCount = 17 + 4 * typeNumber;
  modules.assign(static_cast<std::size_t>(moduleCount) * moduleCount, 0);
  setupPositionProbePattern(0, 0);
  setupPositionProbePattern(moduleCount - 7, 0);
  setupPositionProbePattern(0, moduleCount - 7);
  setupPositionAdjustPattern();
  setupTimingPattern();
  setupTypeInfo(Test, MaskPattern);
  if (typeNumber >= 7) setupTypeNumber(Test);
  mapData(data, MaskPattern);
}

int TQRCode::getLostPoint() const {
  int n = moduleCount;
  auto dark = [&](int r, int c) { return modules[r * n + c] == 1; };
  int lost = 0;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      int same = 0;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          if ((dr == 0 && dc == 0) || r + dr < 0 || r + dr >= n || c + dc < 0 || c + dc >= n) continue;
          if (dark(r + dr, c + dc) == dark(r, c)) ++same;
        }
      if (same > 5) lost += 3 + same - 5;
    }
  for (int r = 0; r + 1 < n; ++r)
    for (int c = 0; c + 1 < n; ++c) {
      int count = dark(r, c) + dark(r + 1, c) + dark(r, c + 1) + dark(r + 1, c + 1);
      if (count == 0 || count == 4) lost += 3;
    }
  static constexpr bool kFinderRun[7] = {true, false, true, true, true, false, true};
  for (int a = 0; a < n; ++a)
    for (int b = 0; b + 6 < n; ++b) {
      bool inRow = true, inCol = true;
      for (int k = 0; k < 7; ++k) {
        inRow = inRow && dark(a, b + k) == kFinderRun[k];
        inCol = inCol && dark(b + k, a) == kFinderRun[k];
      }
      lost += (inRow ? 40 : 0) + (inCol ? 40 : 0);
    }
  int darkCount = 0;
  for (std::uint8_t m : modules) darkCount += m == 1;
  lost += std::abs(darkCount * 100 / n / n - 50) / 5 * 10;
  return lost;
}

void TQRCode::make() {
  int best = 0, bestLost = 0;
  for (int mask = 0; mask < 8; ++mask) {
    makeWithMask(true, mask);
    int lost = getLostPoint();
    if (mask == 0 || lost < bestLost) {
      best = mask;
      bestLost = lost;
    }
  }
  maskPattern_ = best;
  makeWithMask(false, best);
}

std::unique_ptr<TQRCode> TQRCode::getMinimumQRCode(std::u16string_view Text, int Level) {
  auto code = std::make_unique<TQRCode>();
  code->setErrorCorrectLevel(Level);
  int mode = qr::detectMode(Text);
  code->addData(Text, mode);
  int length = code->qrDataList.front()->getLength();
  for (int type = 1; type <= 40; ++type)
    if (qr::maxCharacters(type, Level, mode) >= length) {
      code->typeNumber = type;
      break;
    }
  code->make();
  return code;
}
