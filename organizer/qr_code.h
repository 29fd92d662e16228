#pragma once
// The QR code encoder (model 2, versions 1 to 40): one data segment in the
// numeric, alphanumeric or 8-bit byte mode, Reed-Solomon error correction,
// the function patterns, the data placement and the eight masks. The result
// is a square matrix of modules that the QR code window draws.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/exceptions.h"

PELLAM_EXCEPTION_CLASS(EQRCodeError, Exception);

// The error correction levels by their two-bit code in the format information.
enum : int { QRErrorCorrectLevelM = 0, QRErrorCorrectLevelL = 1, QRErrorCorrectLevelH = 2, QRErrorCorrectLevelQ = 3 };
// The mode indicators; 0 asks the encoder to pick the mode from the text.
enum : int { QRModeAuto = 0, QRModeNumber = 1, QRModeAlphaNum = 2, QRMode8BitByte = 4 };

// The bits of the data codewords, most significant bit first.
class TBitBuffer {
public:
  // Appends the lowest Leng bits of Num (of its absolute value when negative).
  void put(long long Num, int Leng);
  void putBit(bool Bit);
  int getLengthInBits() const { return length_; }
  bool get(int Index) const { return (buffer[Index / 8] >> (7 - Index % 8)) & 1; }
  const std::vector<std::uint8_t> &bytes() const { return buffer; }

private:
  std::vector<std::uint8_t> buffer;
  int length_ = 0;
};

// One data segment: the mode and its characters as 8-bit (UTF-8) text.
class TQRData {
public:
  TQRData(int Mode, std::string Data) : mode_(Mode), data_(std::move(Data)) {}
  virtual ~TQRData() = default;
  int getMode() const { return mode_; }
  const std::string &getData() const { return data_; }
  // The character count the count indicator carries.
  virtual int getLength() const = 0;
  virtual void write(TBitBuffer &Buffer) const = 0;

protected:
  int mode_;
  std::string data_;
};

class TQRNumber : public TQRData {
public:
  explicit TQRNumber(std::string Data) : TQRData(QRModeNumber, std::move(Data)) {}
  int getLength() const override;
  void write(TBitBuffer &Buffer) const override;
};

class TQRAlphaNum : public TQRData {
public:
  explicit TQRAlphaNum(std::string Data) : TQRData(QRModeAlphaNum, std::move(Data)) {}
  int getLength() const override;
  void write(TBitBuffer &Buffer) const override;
};

class TQR8BitByte : public TQRData {
public:
  explicit TQR8BitByte(std::string Data) : TQRData(QRMode8BitByte, std::move(Data)) {}
  int getLength() const override;
  void write(TBitBuffer &Buffer) const override;
};

// The data and error correction codewords of one Reed-Solomon block.
struct TRSBlock {
  int totalCount;
  int dataCount;
};

class TQRCode {
public:
  TQRCode() = default;

  int getTypeNumber() const { return typeNumber; }
  void setTypeNumber(int TypeNumber);
  int getErrorCorrectLevel() const { return errorCorrectLevelD; }
  void setErrorCorrectLevel(int Level);
  // Adds a segment of Text (UTF-16, stored as UTF-8) in Mode, QRModeAuto
  // choosing it from the text.
  void addData(std::u16string_view Text, int Mode = QRModeAuto);
  const std::vector<std::unique_ptr<TQRData>> &getDataList() const { return qrDataList; }

  int getModuleCount() const { return moduleCount; }
  bool isDark(int Row, int Col) const { return modules[Row * moduleCount + Col] == 1; }

  // Builds the matrix with the mask of the lowest penalty.
  void make();
  // The mask make() chose (-1 before make()).
  int getMaskPattern() const { return maskPattern_; }
  // Builds the matrix with a given mask; a test build leaves the format and
  // version information light, as the mask choice scores it.
  void makeWithMask(bool Test, int MaskPattern);
  // The penalty of the current matrix.
  int getLostPoint() const;

  // The code of Text in the smallest version whose capacity holds it.
  static std::unique_ptr<TQRCode> getMinimumQRCode(std::u16string_view Text, int Level);

private:
  int typeNumber = 1;
  int errorCorrectLevelD = QRErrorCorrectLevelH;
  std::vector<std::unique_ptr<TQRData>> qrDataList;
  int moduleCount = 0;
  int maskPattern_ = -1;
  std::vector<std::uint8_t> modules;  // 0 not set, 1 dark, 2 light

  std::uint8_t &at(int Row, int Col) { return modules[Row * moduleCount + Col]; }
  void setupPositionProbePattern(int Row, int Col);
  void setupPositionAdjustPattern();
  void setupTimingPattern();
  void setupTypeInfo(bool Test, int MaskPattern);
  void setupTypeNumber(bool Test);
  void mapData(const std::vector<std::uint8_t> &Data, int MaskPattern);
};

namespace qr {
// The mode a text of UTF-16 characters gets: numeric, alphanumeric or 8-bit byte.
int detectMode(std::u16string_view Text);
// The bits of the count indicator for a mode in a version.
int getLengthInBits(int Mode, int TypeNumber);
// The blocks of a version and level, in order.
std::vector<TRSBlock> rsBlocksFor(int TypeNumber, int Level);
// How many characters of a mode a version and level hold.
int maxCharacters(int TypeNumber, int Level, int Mode);
// The data and error correction codewords, interleaved, of the segments.
std::vector<std::uint8_t> encodeDataCodewords(int TypeNumber, int Level,
                                              const std::vector<std::unique_ptr<TQRData>> &DataList);
// The data codewords before error correction (padded to the capacity).
std::vector<std::uint8_t> dataCodewords(int TypeNumber, int Level,
                                        const std::vector<std::unique_ptr<TQRData>> &DataList);
// The error correction codewords of one block's data.
std::vector<std::uint8_t> errorCorrectionCodewords(const std::vector<std::uint8_t> &Data, int EcCount);
bool maskBit(int MaskPattern, int Row, int Col);
}  // namespace qr
